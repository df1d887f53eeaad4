#include "ProjectsFixture.h"

// ---- Opening

TEST_F(AppModelTest, OpeningBeforeTheSearchPathIsKnownOpensOnlyTheLatestRequest) {
    auto model = makeModel();
    const QString first = temp.filePath("first");
    const QString second = temp.filePath("second");
    QDir().mkpath(first);
    QDir().mkpath(second);
    // The test depends on this state: nothing has run the event loop yet, so both requests below
    // arrive while the search path is still unknown.
    ASSERT_FALSE(model->searchPath());
    model->openProject(first);
    model->openProject(second);
    EXPECT_EQ(model->projectPath(), std::nullopt) << "nothing opens before the search path is known";
    // The second request replaces the first rather than queueing behind it.
    EXPECT_EQ(model->pendingProject(), second);
    ASSERT_TRUE(pumpUntil([&] { return model->projectPath().has_value(); }, 15s));
    EXPECT_EQ(model->projectPath(), second);
    EXPECT_EQ(model->pendingProject(), std::nullopt);
    // Gives a leftover first request time to open late and displace the second.
    pumpFor(100ms);
    EXPECT_EQ(model->projectPath(), second);
    const QList<RecentProject> recent = store->recentProjects();
    // A single entry shows that the first folder wasn't opened even briefly, since opening a
    // project records it here.
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent.first().path, second);
}

TEST_F(ProjectsTest, CopiedWorkspaceFilesKeepTheLaterSaveAndConsolesStayInTheFirstWorkspace) {
    const QDateTime early = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QDateTime late = early.addSecs(30);
    struct Case {
        const char* name;
        QDateTime firstSavedAt;   // of the file loaded first ("a.json")
        QDateTime secondSavedAt;  // of the copy loaded second ("b.json")
        // The name of the workspace that survives; the other one is expected in the notice.
        const char* keptName;
    };
    const Case cases[] = {
        {"later copy loaded second", early, late, "Second"},
        {"later copy loaded first", late, early, "First"},
        {"equal stamps keep the first loaded", early, early, "First"},
    };
    for (const Case& c : cases) {
        // Each case gets a folder of its own, so files from the case before aren't loaded again.
        // "later copy loaded first" becomes "copies-later-copy-loaded-first".
        const QString folder = temp.filePath(QStringLiteral("copies-%1").arg(c.name).replace(' ', '-'));
        QDir().mkpath(folder);
        Workspace first = workspaceNamed("First", folder, c.firstSavedAt);
        // Copying keeps the id, and the shared id is what makes the second file a duplicate. Only
        // the name and the save time differ.
        Workspace second = first;
        second.name = "Second";
        second.savedAt = c.secondSavedAt;
        writeWorkspace(first, "a.json");
        writeWorkspace(second, "b.json");
        // The model is shared by the cases, so the old notice is cleared to make sure the one
        // checked below comes from this opening.
        model->setNotice(std::nullopt);
        model->openProject(folder);
        ASSERT_EQ(model->workspaces().size(), 1) << c.name;
        EXPECT_EQ(model->workspaces().first().name, c.keptName) << c.name;
        const QString dropped = QString::fromUtf8(c.keptName) == "First" ? "Second" : "First";
        EXPECT_EQ(model->notice(), "Skipped duplicates (a copied workspace file?): " + dropped) << c.name;
        EXPECT_EQ(filesOf(folder), (QStringList{"a.json", "b.json"})) << c.name << ": a copy is never deleted";
    }

    // A console in two workspaces stays in the first; its name is reported.
    Workspace one = workspaceNamed("One", project, early);
    Workspace two = workspaceNamed("Two", project, early);
    // Both workspaces get the same record, and so the same console id.
    const ConsoleRecord shared = consoleNamed("Zarnel", project);
    one.consoles = {shared};
    two.consoles = {shared, consoleNamed("Quillon", project)};
    // The two workspaces have different ids, so both stay. One keeps "Zarnel"; Two arrives with
    // "Zarnel" and "Quillon" and leaves with "Quillon" alone. The dropped list mixes in console
    // names where a duplicate workspace would give its own name.
    const AppModel::KeptWorkspaces kept = AppModel::dropDuplicateWorkspaces({one, two});
    ASSERT_EQ(kept.kept.size(), 2);
    EXPECT_EQ(kept.kept[0].consoles.size(), 1);
    ASSERT_EQ(kept.kept[1].consoles.size(), 1);
    EXPECT_EQ(kept.kept[1].consoles[0].name, "Quillon");
    EXPECT_EQ(kept.dropped, QStringList{"Zarnel"});
}

TEST_F(ProjectsTest, ADamagedFileAndACopyAreNamedInOneNoticeAndTheRestOpens) {
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-10);
    Workspace main = workspaceNamed("Main", project, stamp);
    main.consoles = {consoleNamed("Zarnel", project, AgentKind::zsh)};
    Workspace copy = main;
    copy.name = "Main copy";
    writeWorkspace(main, main.id.toString(QUuid::WithoutBraces).toUpper() + ".json");
    // Both files carry the same save time, so the first one loaded is kept. "zz" sorts after the
    // hex digits that start the other file's name, which leaves "Main" as the survivor.
    writeWorkspace(copy, "zz-copy.json");
    const QString damaged = QDir(store->directory(project)).filePath("broken.json");
    writeBytes(damaged, "{ not json");

    model->openProject(project);
    ASSERT_EQ(model->projectPath(), project);
    ASSERT_EQ(model->workspaces().size(), 1);
    EXPECT_EQ(model->workspaces().first().name, "Main");
    EXPECT_EQ(model->activeWorkspaceId(), main.id);
    // Anchored, so the notice has to hold these two parts and nothing else. The time in the new
    // file name changes from run to run and is matched by its shape: eight digits, a dash, six
    // digits.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QStringLiteral("A damaged workspace file was set aside: broken\\.corrupt-\\d{8}-\\d{6}\\.json · "
                       "Skipped duplicates \\(a copied workspace file\\?\\): Main copy")));
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(expected.match(*model->notice()).hasMatch()) << model->notice()->toStdString();
    // Set aside, never rewritten.
    EXPECT_FALSE(QFileInfo::exists(damaged));
    const QStringList setAside = QDir(store->directory(project)).entryList({"broken.corrupt-*.json"}, QDir::Files);
    ASSERT_EQ(setAside.size(), 1);
    // The damaged content survives byte for byte under the new name, so it can still be recovered
    // by hand.
    EXPECT_EQ(readBytes(QDir(store->directory(project)).filePath(setAside.first())), "{ not json");
}

TEST_F(ProjectsTest, AnEmptyFolderOpensWorkspace1WithoutOffersAndWritesNoBoard) {
    model->openProject(project);
    ASSERT_EQ(model->workspaces().size(), 1);
    EXPECT_EQ(model->workspaces().first().name, "Workspace 1");
    EXPECT_EQ(model->activeWorkspaceId(), model->workspaces().first().id);
    EXPECT_NE(model->activeWorkspace(), nullptr);
    EXPECT_EQ(signalsOf(BoardSignal::Kind::resumeOffered), 0);
    EXPECT_TRUE(model->resumeOffers().isEmpty());
    EXPECT_EQ(model->notice(), std::nullopt);
    // A board created by opening an empty folder isn't a change worth a file, though the project
    // and the board's id are still remembered by the store.
    EXPECT_TRUE(filesOf(project).isEmpty());
    ASSERT_EQ(store->recentProjects().size(), 1);
    EXPECT_EQ(store->recentProjects().first().path, project);
    EXPECT_EQ(store->lastWorkspaceId(project), model->workspaces().first().id);
}

TEST_F(ProjectsTest, AVanishedProjectFolderKeepsItsBoardsAndSaysSo) {
    Workspace main = workspaceNamed("Main", project, QDateTime::currentDateTimeUtc().addSecs(-5));
    ASSERT_FALSE(store->save(main));
    const QString file =
        QDir(store->directory(project)).filePath(main.id.toString(QUuid::WithoutBraces).toUpper() + ".json");
    const QByteArray before = readBytes(file);
    // Only the project folder goes. The store keeps its workspace files in a directory of its own,
    // so the board can still be loaded.
    ASSERT_TRUE(QDir(project).removeRecursively());

    model->openProject(project);
    EXPECT_EQ(model->projectPath(), project);
    ASSERT_EQ(model->workspaces().size(), 1);
    EXPECT_EQ(model->workspaces().first().id, main.id);
    EXPECT_EQ(model->notice(), "The project folder is missing: " + project +
                                   ". Its boards are kept; consoles can't start until it is back.");
    // Waits 200 ms past the save delay, so a save wrongly scheduled by the opening would have
    // rewritten the file by now.
    pumpFor(std::chrono::milliseconds(OpenProject::saveDelayMs + 200));
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(filesOf(project).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(project)) << "the folder is not made again";
}

TEST_F(ProjectsTest, TheInitialWorkspaceIsTheOneShownLastAndItsCameraComesBack) {
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-5);
    Workspace a = workspaceNamed("A", project, stamp);
    Workspace b = workspaceNamed("B", project, stamp);
    // Three different numbers, so a mix-up of x, y and zoom would show in the recorded camera
    // move.
    b.camera.x = 300;
    b.camera.y = -120;
    b.camera.zoom = 0.5;
    ASSERT_FALSE(store->save(a));
    ASSERT_FALSE(store->save(b));
    store->noteOpened(project, QDateTime::currentDateTimeUtc());
    store->setLastWorkspaceId(b.id, project);
    // Kept to compare with the file after the save delay has passed.
    const QByteArray stored =
        readBytes(QDir(store->directory(project)).filePath(b.id.toString(QUuid::WithoutBraces).toUpper() + ".json"));

    model->openProject(project);
    EXPECT_EQ(model->activeWorkspaceId(), b.id);
    ASSERT_FALSE(board->cameras.isEmpty());
    // The board records the zoom first and the position second.
    EXPECT_EQ(board->cameras.last(), (std::pair<double, QPointF>{0.5, QPointF(300, -120)}));
    EXPECT_EQ(model->zoomPercent(), 50);
    pumpFor(std::chrono::milliseconds(OpenProject::saveDelayMs + 200));
    EXPECT_EQ(
        readBytes(QDir(store->directory(project)).filePath(b.id.toString(QUuid::WithoutBraces).toUpper() + ".json")),
        stored)
        << "putting the camera back saves nothing";

    // Switching remembers the board; an unknown id shows nothing and keeps the camera.
    model->selectWorkspace(a.id);
    EXPECT_EQ(store->lastWorkspaceId(project), a.id);
    // Counted just before the unknown id is selected, because the switch to the other workspace
    // may move the camera itself.
    const qsizetype moves = board->cameras.size();
    model->selectWorkspace(QUuid::createUuid());
    EXPECT_EQ(model->activeWorkspace(), nullptr);
    EXPECT_EQ(board->cameras.size(), moves);
}

TEST_F(ProjectsTest, ResumableConversationsAreOfferedOnceAndReported) {
    const QString transcripts = temp.filePath("claude-projects");
    Workspace main = workspaceNamed("Main", project, QDateTime::currentDateTimeUtc().addSecs(-5));
    ConsoleRecord resumable = consoleNamed("Zarnel", project);
    // Three situations side by side: a session whose transcript exists, one whose transcript is
    // gone, and a shell without a session. Only the first may become an offer.
    resumable.sessionId = "session-one";
    ConsoleRecord gone = consoleNamed("Quillon", project);
    gone.sessionId = "session-gone";
    ConsoleRecord shell = consoleNamed("Shell", project, AgentKind::zsh);
    main.consoles = {resumable, gone, shell};
    ASSERT_FALSE(store->save(main));
    QStringList asked;
    // Replaces the lookup on disk and notes which sessions were asked about. It refers to a local
    // list, so it has to be taken off the model before this test ends.
    model->transcriptExistsOverride = [&](const QString& session) {
        asked << session;
        return session == "session-one";
    };

    model->openProject(project);
    EXPECT_EQ(model->resumeOffers(), (QHash<QUuid, QString>{{resumable.id, "session-one"}}));
    // The order of the lookups doesn't matter here. The exact comparison after sorting still shows
    // that each session was looked up once.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"session-gone", "session-one"})) << "a shell is never asked about";
    ASSERT_EQ(signalsOf(BoardSignal::Kind::resumeOffered), 1);
    // The number in the signal is the count of offers, 1 here, not the count of consoles.
    EXPECT_EQ(boardSignals.last(), BoardSignal{BoardSignal::ResumeOffered{1}});
    EXPECT_FALSE(model->acceptedSinceOffers());

    // Without the override the transcript is looked for in the Claude projects folder.
    model->transcriptExistsOverride = nullptr;
    EXPECT_FALSE(model->transcriptExists(AgentKind::claude, "session-one"));
}

TEST_F(ProjectsTest, SettlingOffersReportsResumedAllOnceAndOnlyAfterAnAcceptance) {
    using Ids = std::array<QUuid, 3>;
    struct Case {
        const char* name;
        // Settles all three offers in the way the case describes.
        std::function<void(AppModel&, const Ids&)> settle;
        int resumedAll;  // with live consoles; without, accepting reports nothing
    };
    const Case cases[] = {
        {"dismiss all", [](AppModel& m, const Ids&) { m.dismissAllResumeOffers(); }, 0},
        {"accept all", [](AppModel& m, const Ids&) { m.acceptAllResumeOffers(); }, 1},
        {"dismiss two, accept the last",
         [](AppModel& m, const Ids& ids) {
             m.dismissResumeOffer(ids[0]);
             m.dismissResumeOffer(ids[1]);
             m.acceptResumeOffer(ids[2]);
         },
         1},
        {"accept one, dismiss the rest",
         [](AppModel& m, const Ids& ids) {
             m.acceptResumeOffer(ids[1]);
             m.dismissResumeOffer(ids[0]);
             m.dismissResumeOffer(ids[2]);
         },
         1},
    };
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    world.writeAgent("claude", "exec sleep 30\n");
    // The cases run first with ids that belong to no console, where accepting can't resume
    // anything, and then with running consoles.
    for (const bool live : {false, true}) {
        for (const Case& c : cases) {
            // Model and signal list are shared by all eight runs, so a signal left from an earlier
            // run would be counted again.
            boardSignals.clear();
            Ids ids{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
            QList<std::shared_ptr<ConsoleController>> consoles;
            if (live) {
                for (QUuid& id : ids) {
                    consoles << runConsole(world, QUuid::createUuid());
                    // The offers have to carry the ids of real consoles, so the random id is
                    // replaced by the one from the console's record.
                    id = consoles.last()->record().id;
                }
            }
            // Offers are placed directly and the flag is lowered, so a run doesn't depend on
            // opening a project or on the run before.
            model->setResumeOffers({{ids[0], "s-a"}, {ids[1], "s-b"}, {ids[2], "s-c"}});
            model->setAcceptedSinceOffers(false);
            c.settle(*model, ids);
            EXPECT_TRUE(model->resumeOffers().isEmpty()) << c.name << live;
            // The report comes when the last offer is settled, if one was accepted on the way. In
            // "accept one, dismiss the rest" two offers are still open after the acceptance, so it
            // has to be remembered until the second dismissal empties the list and reports once.
            EXPECT_EQ(signalsOf(BoardSignal::Kind::resumedAll), live ? c.resumedAll : 0) << c.name << live;
            EXPECT_FALSE(model->acceptedSinceOffers()) << c.name << live;
            // Stops the processes and frees their slots before the next run. The local list still
            // holds the controller while its slot is erased, so reading the id from it there is
            // valid.
            for (auto& console : consoles) {
                console->stop();
                model->consoleSlots().erase(console->record().id);
            }
        }
    }
    // Accepting an id without an offer changes nothing.
    model->setAcceptedSinceOffers(true);
    // The flag is raised beforehand because settling the last offer lowers it. Finding it still up
    // shows that an unknown id doesn't count as settling, even with no offers left.
    model->acceptResumeOffer(QUuid::createUuid());
    EXPECT_TRUE(model->acceptedSinceOffers());
}

// ---- Closing

TEST_F(ProjectsTest, ClosingAsksOnceAboutRunningConsolesOfEveryWorkspace) {
    model->openProject(project);
    model->newWorkspace();
    ASSERT_EQ(model->workspaces().size(), 2);
    testsupport::FakeAgentFolder world;
    ASSERT_TRUE(world.isValid());
    world.writeAgent("claude", "exec sleep 30\n");
    // One console goes in each workspace, so the count of 2 in the question has to include the
    // board that isn't shown.
    auto first = runConsole(world, model->workspaces()[0].id);
    auto second = runConsole(world, model->workspaces()[1].id);
    // The question counts running consoles, so closing before both have started could ask about
    // fewer.
    ASSERT_TRUE(pumpUntil([&] { return first->isRunning() && second->isRunning(); }));

    answer = false;
    EXPECT_FALSE(model->closeProject());
    // The fixture records the question and its button label as one string. Declining has to leave
    // the project, the slots and the processes as they were.
    EXPECT_EQ(questions, QStringList{"2 consoles running. Close the project? / Close"});
    EXPECT_EQ(model->projectPath(), project);
    EXPECT_EQ(model->consoleSlots().size(), 2u);
    EXPECT_TRUE(first->isRunning());

    // Opening another folder is declined the same way.
    model->openProject(temp.filePath("home"));
    EXPECT_EQ(model->projectPath(), project);

    answer = true;
    // Read while the console still runs, so that the process can be followed after the model has
    // let go of its slots.
    const int pid = *first->pid();
    EXPECT_TRUE(model->closeProject());
    EXPECT_EQ(model->projectPath(), std::nullopt);
    EXPECT_EQ(model->activeWorkspaceId(), std::nullopt);
    EXPECT_TRUE(model->workspaces().isEmpty());
    EXPECT_TRUE(model->consoleSlots().empty());
    // Asks the system rather than the model whether the process is gone, and allows it five
    // seconds to end.
    EXPECT_TRUE(testsupport::pollUntil([&] { return testsupport::processState(pid) == '?'; }, 5s));
    // The tab added was written; the empty "Workspace 1" of the open never changed, so it never was.
    EXPECT_EQ(filesOf(project).size(), 1) << "closing flushes the boards and deletes none";
    EXPECT_TRUE(model->closeProject()) << "nothing open: nothing to ask";
    // The three are the declined close, the declined opening of another folder and the accepted
    // close. The last call adds none.
    EXPECT_EQ(questions.size(), 3);
}

// ---- Search path and start-up

TEST_F(ProjectsTest, AnAdoptedSearchPathReplacesTheKnownOneUnlessEmpty) {
    model->adoptSearchPath("/opt/found/bin:/usr/bin");
    EXPECT_EQ(model->searchPath(), "/opt/found/bin:/usr/bin");
    // An empty path is ignored instead of stored, so a failed search can't wipe out a path that is
    // already known.
    model->adoptSearchPath("");
    EXPECT_EQ(model->searchPath(), "/opt/found/bin:/usr/bin");
}

TEST_F(AppModelTest, TheOpenProjectSwitchOpensItsFolderAtStartAndAnEmptyOneOpensNothing) {
    const QString folder = temp.filePath("opened");
    QDir().mkpath(folder);
    struct Case {
        const char* name;
        // nullopt leaves the variable out of the environment, while an empty string sets it to
        // nothing. Both have to open no project.
        std::optional<QString> value;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"set", folder, folder},
        {"empty", QString(), std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh data folder and store per case, so the count of recent projects starts at zero.
        QTemporaryDir data;
        auto caseStore = std::make_shared<WorkspaceStore>(data.filePath("data"));
        AppModelSetup setup = setupIn(temp.filePath("home"));
        // Has to be in the environment before start(), which is when the switch takes effect.
        if (c.value) setup.environment->insert("TQ_OPEN_PROJECT", *c.value);
        AppModel model(caseStore, setup);
        model.start();
        // A project asked for at start waits for the search path, so checking earlier would find
        // nothing open in any case.
        ASSERT_TRUE(pumpUntil([&] { return model.searchPath().has_value(); }, 15s)) << c.name;
        // Leaves a little more time, so that an unwanted opening in the "empty" and "absent" cases
        // would be seen.
        pumpFor(50ms);
        EXPECT_EQ(model.projectPath(), c.expected) << c.name;
        EXPECT_EQ(caseStore->recentProjects().size(), c.expected ? 1 : 0) << c.name;
        model.stopRelay();
    }
}
