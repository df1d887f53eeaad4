/*
 * Takes an AppModel through start, hook delivery and quitting with real sockets, child processes
 * and files in a temporary folder. start() either serves the hook socket, runs without a relay
 * because the socket path is too long, or hands over to an instance that already serves the same
 * data folder. Hook frames travel through the socket and the relay to the console whose id they
 * carry, provided `consoleSlots()` holds it. prepareToQuit() asks when agents are busy; a yes
 * saves the boards, stops the consoles and removes the socket. Much of this runs from the event
 * loop, so tests pump events before they look.
 */
#include "AppModelFixture.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"

#include <QPromise>

// ---- Start-up

TEST_F(AppModelTest, StartServesTheSocketWritesTheSettingsAndASecondStartChangesNothing) {
    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    // setBoard() alone wires nothing; the single wiring is made by start(), and the second start()
    // below must not repeat it.
    EXPECT_EQ(board.wirings, 0);
    model->start();

    ASSERT_NE(model->relay(), nullptr);
    EXPECT_TRUE(model->relay()->isRunning());
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_FALSE(model->handingOver());
    EXPECT_TRUE(model->searchPathLookupStarted());
    EXPECT_EQ(board.wirings, 1);
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store->socketURL()), ::getpid());
    const QByteArray settings = readBytes(store->claudeSettingsURL());
    // The quote before the space closes the quoted helper path, so a path with spaces stays one
    // word in the command, and the agent's name follows as its argument.
    EXPECT_TRUE(settings.contains(QByteArray(MIRVEL_TQ_HOOK) + "' claude")) << settings.toStdString();

    // An equal relay pointer and an equal snapshot of the data folder show that the second start()
    // built no new relay and rewrote no file.
    const HookRelayServer* relay = model->relay();
    const auto files = snapshot(store->root());
    model->start();
    EXPECT_EQ(model->relay(), relay);
    EXPECT_EQ(board.wirings, 1);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(snapshot(store->root()), files);

    // The search path is found in the background after start() has returned, hence the generous
    // limit.
    ASSERT_TRUE(pumpUntil([&] { return model->searchPath().has_value(); }, 15s));
    EXPECT_FALSE(model->searchPath()->isEmpty());
    model->stopRelay();
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
}

TEST_F(AppModelTest, ASearchPathLookupBroughtByTheSetupIsTheOneUsed) {
    // The entry starts the lookup before the window exists; the model waits for that one and starts no other.
    QPromise<QString> lookup;
    // A QPromise has to be started before it takes results. Until finish() is called its future
    // stays open, so the test decides when the path becomes known.
    lookup.start();
    AppModelSetup setup = setupIn(temp.filePath("home"));
    setup.searchPathLookup = lookup.future();
    auto model = std::make_unique<AppModel>(store, std::move(setup));
    EXPECT_TRUE(model->searchPathLookupStarted());
    model->start();
    QString resolved;
    // Asked before the path is known, the model keeps the callback and runs it once the lookup
    // finishes; `resolved` stays empty during the pause.
    model->resolvedSearchPath(model.get(), [&](const QString& path) { resolved = path; });
    pumpFor(50ms);
    EXPECT_FALSE(model->searchPath().has_value());
    EXPECT_TRUE(resolved.isEmpty());

    lookup.addResult(QStringLiteral("/early/bin:/usr/bin"));
    lookup.finish();
    ASSERT_TRUE(pumpUntil([&] { return model->searchPath().has_value(); }));
    EXPECT_EQ(*model->searchPath(), "/early/bin:/usr/bin");
    EXPECT_EQ(resolved, "/early/bin:/usr/bin");
    // Asking again hands back a future with the same path instead of a fresh lookup. result()
    // blocks on an unfinished future, so this comes after finish().
    EXPECT_EQ(model->startSearchPathLookup().result(), "/early/bin:/usr/bin");
}

TEST_F(AppModelTest, ASocketPathOf104BytesTurnsHooksOffWritesNoSettingsAndBoardsStillSave) {
    const QString base = temp.path() + '/';
    // The socket path is the base, a filler folder and the 12 bytes of "/run/tq.sock". With a base
    // of 20 bytes, `fixed` is 32 and the filler gets 72 letters, which makes 104, one more than
    // the limit. Sizes are taken in UTF-8 because the limit counts bytes, not characters.
    const qsizetype fixed = base.toUtf8().size() + QByteArray("/run/tq.sock").size();
    // Leaves room for at least five filler letters, so the folder name cannot come out empty or
    // the count negative.
    ASSERT_LT(fixed, 100);
    store = std::make_shared<WorkspaceStore>(base + QString(104 - fixed, QLatin1Char('d')));
    ASSERT_EQ(store->socketURL().toUtf8().size(), 104);

    auto model = makeModel();
    model->start();
    EXPECT_EQ(model->relay(), nullptr);
    EXPECT_FALSE(model->handingOver());
    EXPECT_EQ(model->notice(),
              "Status hooks are off: The hook socket path “" + store->socketURL() + "” is longer than 103 bytes.");
    EXPECT_FALSE(QFileInfo::exists(store->claudeSettingsURL()));
    EXPECT_TRUE(model->searchPathLookupStarted());

    Workspace board = Workspace::create("Main", temp.filePath("project"));
    model->project().scheduleSave(board);
    // No flush here: the delayed save has to fire by itself, which shows that boards are stored
    // without a relay.
    ASSERT_TRUE(pumpUntil([&] { return !store->load(board.projectPath).workspaces.isEmpty(); }));
    EXPECT_EQ(store->load(board.projectPath).workspaces.first().id, board.id);
    EXPECT_FALSE(QFileInfo::exists(store->claudeSettingsURL()));
}

TEST_F(AppModelTest, AnUnwritableSettingsFileKeepsTheRelayAndSaysWhy) {
    // A folder where the settings file belongs cannot be replaced by a file.
    writeBytes(store->claudeSettingsURL() + "/inside", "x");
    auto model = makeModel();
    model->start();
    ASSERT_NE(model->relay(), nullptr);
    EXPECT_TRUE(model->relay()->isRunning());
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store->socketURL()), ::getpid());
    const QString prefix = QStringLiteral("Couldn't write Claude hook settings: ");
    ASSERT_TRUE(model->notice().has_value());
    EXPECT_TRUE(model->notice()->startsWith(prefix)) << model->notice()->toStdString();
    // Something must follow the prefix, so the notice carries a reason and not just the bare
    // statement.
    EXPECT_GT(model->notice()->size(), prefix.size());
    EXPECT_EQ(readBytes(store->claudeSettingsURL() + "/inside"), "x");
}

// Runs only as a child of the test below: a first instance that serves the data folder until stdin closes.
TEST(AppModelChild, ServesUntilStdinCloses) {
    // An ordinary run does not set this variable, so the test skips itself there; the parent sets
    // it to its own data folder.
    const QString dataDir = qEnvironmentVariable(kChildDataDir);
    if (dataDir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    AppModel model(std::make_shared<WorkspaceStore>(dataDir), setupIn(dataDir + "/../home"));
    model.start();
    ASSERT_NE(model.relay(), nullptr);
    std::printf("RUNNING %d\n", int(::getpid()));
    // Standard output is buffered in blocks when it goes to a pipe, so without the flush the
    // parent would wait for a line that is still in memory.
    std::fflush(stdout);
    char byte;
    // read() returns 0 once the parent closes its end of the pipe, even when the parent ends
    // early, so the child does not stay behind.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {}
}

TEST_F(AppModelTest, WithAnotherInstanceServingTheSocketItHandsOverAndTouchesNothing) {
    QProcess first;
    // Starts this same test program with a filter for the child test. A separate process is used
    // so that the socket's owner has a pid different from this one.
    testsupport::startThisProgram(first, "AppModelChild.*", {{kChildDataDir, store->root()}});
    ASSERT_TRUE(first.waitForStarted());
    // The announcement may arrive in pieces, so the output is gathered until it contains the word
    // or nothing more comes.
    QByteArray output;
    while (!output.contains("RUNNING") && first.waitForReadyRead(30000)) output += first.readAllStandardOutput();
    ASSERT_TRUE(output.contains("RUNNING")) << output.toStdString() << first.readAllStandardError().toStdString();
    const qint64 firstPid = first.processId();
    // Taken after the child has announced itself, when its start() has already returned. Later
    // differences in the folder would therefore come from the second model.
    const auto files = snapshot(store->root());
    ASSERT_TRUE(files.count(store->socketURL()));
    ASSERT_TRUE(files.count(store->claudeSettingsURL()));

    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    int handOvers = 0;
    QObject::connect(model.get(), &AppModel::handOverRequested, [&] { ++handOvers; });
    model->start();
    EXPECT_TRUE(model->handingOver());
    EXPECT_EQ(model->relay(), nullptr);
    EXPECT_EQ(model->otherInstance(), firstPid);
    EXPECT_FALSE(model->searchPathLookupStarted());
    EXPECT_EQ(model->accounts().usageRoot(), std::nullopt) << "usage is left to the running instance";
    EXPECT_EQ(board.wirings, 0);
    EXPECT_EQ(handOvers, 0) << "reported from the event loop, after start returned";
    ASSERT_TRUE(pumpUntil([&] { return handOvers == 1; }));
    // One more round of events shows that the request to hand over is not repeated.
    pumpFor(50ms);
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(snapshot(store->root()), files);
    EXPECT_EQ(HookRelayServer::socketOwnerPid(store->socketURL()), firstPid);

    first.closeWriteChannel();
    EXPECT_TRUE(first.waitForFinished(30000));
}

// ---- Hooks

TEST_F(AppModelTest, HookFramesReachOnlyMountedConsoles) {
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    world.writeAgent("claude", "exec sleep 30\n");
    auto model = makeModel();
    model->start();
    ASSERT_NE(model->relay(), nullptr);

    ConsoleEnvironment environment = world.environment();
    environment.socketPath = store->socketURL();
    auto output = std::make_shared<testsupport::RecordingOutput>();
    auto controller = std::make_shared<ConsoleController>(
        world.record(AgentKind::claude), environment, model->spawner(), output, model->matcher(), model->consoleSlots().retiring());
    const QUuid id = controller->record().id;
    const QUuid workspaceId = QUuid::createUuid();
    // Entering the controller here is what makes the console mounted: hooks are matched against
    // these slots by id. The workspace id belongs to no open tab and need not.
    model->consoleSlots()[id] = ConsoleSlot{controller, {}, {}, workspaceId};
    controller->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(pumpUntil([&] { return controller->isRunning(); }));
    // The console starts out ready, so the later change to working can only come from the frame
    // sent below.
    ASSERT_EQ(controller->status().state, ConsoleState::ready);

    int modelSignals = 0;
    // A hook concerns one console, so none of these model-wide signals may fire, either for the
    // delivered frame or for the dropped ones.
    for (auto signal : {&AppModel::workspacesChanged, &AppModel::noticeChanged, &AppModel::projectPathChanged,
                        &AppModel::activeWorkspaceIdChanged, &AppModel::resumeOffersChanged})
        QObject::connect(model.get(), signal, [&] { ++modelSignals; });
    const std::string socket = store->socketURL().toStdString();
    const std::string unknown = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string known = id.toString(QUuid::WithoutBraces).toStdString();

    // The unknown console's frame goes first; once the known one has arrived, the first was handled too.
    ASSERT_TRUE(hooktest::sendOnce(socket, hooktest::frame(hooktest::hookBody(unknown, "UserPromptSubmit"))));
    ASSERT_TRUE(hooktest::sendOnce(socket, hooktest::frame(hooktest::hookBody(known, "UserPromptSubmit"))));
    ASSERT_TRUE(pumpUntil([&] { return controller->status().state == ConsoleState::working; }));
    EXPECT_EQ(model->consoleSlots().size(), 1u);
    EXPECT_EQ(modelSignals, 0);
    EXPECT_EQ(model->notice(), std::nullopt);

    // Once the console is closed its frames are dropped.
    model->consoleSlots().erase(id);
    ASSERT_TRUE(hooktest::sendOnce(socket, hooktest::frame(hooktest::hookBody(known, "Stop"))));
    // The same event is also handed straight to the model, so the check does not rest on the
    // socket alone.
    model->receiveHook(HookMessage{id, QStringLiteral("claude"), hookEvent("Stop")});
    // Nothing is expected to happen, so there is no condition to wait for, only a fixed time in
    // which a wrong delivery would show. The local pointer keeps the erased controller alive for
    // the check.
    pumpFor(300ms);
    EXPECT_EQ(controller->status().state, ConsoleState::working);
    EXPECT_EQ(modelSignals, 0);
    // The model no longer holds this console, so the test stops the child itself.
    controller->stop();
}

// ---- Quitting

TEST_F(AppModelTest, QuittingAsksAboutBusyAgentsThenStopsEverythingAndRemovesTheSocket) {
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    // The script ignores both the hang-up and the polite termination signal and starts its sleep
    // again in a loop, so only a kill that cannot be caught ends it.
    world.writeAgent("claude", "trap '' HUP TERM\nwhile :; do sleep 1; done\n");
    auto model = makeModel();
    model->start();
    ASSERT_NE(model->relay(), nullptr);

    std::vector<std::shared_ptr<ConsoleController>> consoles;
    auto output = std::make_shared<testsupport::RecordingOutput>();
    for (int i = 0; i < 2; ++i) {
        auto controller =
            std::make_shared<ConsoleController>(world.record(AgentKind::claude), world.environment(), model->spawner(),
                                                output, model->matcher(), model->consoleSlots().retiring());
        model->consoleSlots()[controller->record().id] = ConsoleSlot{controller, {}, {}, QUuid::createUuid()};
        controller->start(ConsoleController::StartMode::fresh);
        consoles.push_back(controller);
    }
    ASSERT_TRUE(pumpUntil([&] { return consoles[0]->isRunning() && consoles[1]->isRunning(); }));
    // The pids are noted while both children run, because they are needed after quitting, when the
    // consoles have let go of them.
    const int pid0 = *consoles[0]->pid();
    const int pid1 = *consoles[1]->pid();

    QStringList questions;
    bool answer = false;
    QList<AppModel::QuitReply> nested;
    // The confirmer runs inside prepareToQuit(), so its own call to prepareToQuit() arrives while
    // the outer one still waits for the answer. That inner call must return without asking, or the
    // two would call each other without end.
    model->setConfirmer([&](const QString& message, const QString& button) {
        questions << message + " / " + button;
        // A second request while the question is open (the close button, SIGTERM) is folded into this one.
        nested << model->prepareToQuit(true);
        return answer;
    });
    // Idle consoles never cause the question.
    EXPECT_EQ(model->consoleSlots().busyConsoleCount(), 0);
    consoles[0]->receiveHook(hookEvent("UserPromptSubmit"));
    consoles[1]->receiveHook(hookEvent("UserPromptSubmit"));
    ASSERT_EQ(model->consoleSlots().busyConsoleCount(), 2);
    EXPECT_EQ(model->consoleStates().size(), 2);

    // Leaves a save pending, so the test can tell a cancelled quit, which keeps it waiting, from a
    // real one, which writes it.
    Workspace board = Workspace::create("Main", temp.filePath("project"));
    model->project().scheduleSave(board);
    EXPECT_EQ(model->prepareToQuit(true), AppModel::QuitReply::cancel);
    EXPECT_EQ(questions, QStringList{"2 agents are working. Quit anyway? / Quit"});
    EXPECT_EQ(nested, QList<AppModel::QuitReply>{AppModel::QuitReply::cancel});
    EXPECT_TRUE(consoles[0]->isRunning());
    EXPECT_TRUE(model->relay()->isRunning());
    EXPECT_EQ(model->project().saver().pendingCount(), 1u);
    EXPECT_TRUE(store->load(board.projectPath).workspaces.isEmpty()) << "a cancelled quit writes nothing";

    answer = true;
    EXPECT_EQ(model->prepareToQuit(true), AppModel::QuitReply::now);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(nested.size(), 2);
    // The inner request gets cancel even though the outer one ends with now: only the call that
    // asked the question decides.
    EXPECT_EQ(nested.last(), AppModel::QuitReply::cancel);
    EXPECT_EQ(model->project().saver().pendingCount(), 0u);
    EXPECT_EQ(store->load(board.projectPath).workspaces.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
    // Children that ignore the hang-up are killed after the grace: no agent outlives the application.
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return testsupport::processState(pid0) == '?' && testsupport::processState(pid1) == '?'; }, 5s));
}

TEST_F(AppModelTest, QuittingWithoutAskingOrWithNothingBusyAsksNothing) {
    auto model = makeModel();
    model->start();
    int questions = 0;
    // Counts the call and then answers no, so an unwanted question would show twice: in the
    // counter and as a cancelled quit.
    model->setConfirmer([&](const QString&, const QString&) { return ++questions, false; });
    EXPECT_EQ(model->prepareToQuit(true), AppModel::QuitReply::now);
    EXPECT_EQ(questions, 0);
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
    EXPECT_EQ(model->consoleStates(), QList<ConsoleState>{});
}

// ---- Signals and the children's signals

TEST_F(AppModelTest, BrokenPipesAreIgnoredButChildrenGetEverySignalAtItsDefault) {
    // Sets the default first, so that the ignored state found below must have been set by the
    // model and not inherited from the test runner.
    std::signal(SIGPIPE, SIG_DFL);
    auto model = makeModel();
    model->start();
    // With a null new action, sigaction() only reads the present handler.
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);

    const QString report = temp.filePath("sigign");
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    // Ignored signals stay ignored across exec, so a child would inherit the application's setting
    // unless the spawner resets it. grep reads its own status entry, passed down from the shell.
    // "sh" fills $0 and the report path $1, which spares quoting the path in the script.
    spec.arguments = {"-c", "grep '^SigIgn' /proc/self/status > \"$1\"", "sh", report};
    spec.environment = {{"PATH", "/usr/bin:/bin"}};
    spec.cwd = temp.path();
    std::atomic<bool> exited = false;
    auto child = model->spawner()->spawn(
        spec, PTYSize{80, 24}, [](QByteArrayView) {}, [&](int) { exited = true; });
    ASSERT_TRUE(testsupport::pollUntil([&] { return exited.load(); }));
    const QByteArray line = readBytes(report).trimmed();
    ASSERT_TRUE(line.startsWith("SigIgn:")) << line.toStdString();
    bool ok = false;
    // Skips the 7 characters of "SigIgn:" and reads a hexadecimal mask in which bit n-1 stands for
    // signal n. SIGPIPE is 13, so a mask of 1000 would mean that the child still ignores it.
    const qulonglong ignored = line.mid(7).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << line.toStdString();
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line.toStdString();
}

// ---- Search path
