/*
 * Drives the application model from outside and checks what it stores, signals and saves. Board
 * tests hand the model a `FakeBoard`, call `start()`, and then fire the callbacks the model
 * installed, so the test plays the part of the user. Other tests write state straight through the
 * model's setters, or queue a save and flush it, so that no debounce delay has to pass. The last
 * ones check the rules for finding the helper and for the practice sandbox, using plain `TEST`
 * with folders of their own where they need files.
 */
#include "AppModelFixture.h"

TEST_F(AppModelTest, TheSearchPathArrivesOnTheMainThreadWithoutANestedLoop) {
    auto model = makeModel();
    std::vector<QString> answers;
    // An answer is tied to its context object and is dropped if that object dies first. This one
    // lives through the whole test, while `gone` below is destroyed before the event loop has run.
    auto context = std::make_unique<QObject>();
    int lateAnswers = 0;
    model->resolvedSearchPath(context.get(), [&](const QString& path) { answers.push_back(path); });
    model->resolvedSearchPath(context.get(), [&](const QString& path) {
        answers.push_back(path);
        // Asked again while the answer is handed out: served at once.
        model->resolvedSearchPath(nullptr, [&](const QString&) { ++lateAnswers; });
    });
    auto gone = std::make_unique<QObject>();
    int goneAnswers = 0;
    model->resolvedSearchPath(gone.get(), [&](const QString&) { ++goneAnswers; });
    // Destroyed while its answer is still outstanding, so `goneAnswers` must stay 0 even after the
    // others were served.
    gone.reset();
    EXPECT_TRUE(answers.empty()) << "never answered inside the call";
    // The lookup is already running here although nobody has been answered, which shows that the
    // call starts the work and returns without waiting for it.
    EXPECT_TRUE(model->searchPathLookupStarted());

    // Both waiting callers are served by the one lookup. The assert also keeps `answers[0]` and
    // `answers[1]` below within range if the wait times out.
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }, 15s));
    ASSERT_TRUE(model->searchPath().has_value());
    EXPECT_EQ(answers[0], *model->searchPath());
    EXPECT_EQ(answers[1], *model->searchPath());
    EXPECT_TRUE(model->searchPath()->contains("/usr/bin")) << model->searchPath()->toStdString();
    EXPECT_EQ(goneAnswers, 0);
    // The question asked from inside an answer passed a null context and was still answered,
    // exactly once.
    EXPECT_EQ(lateAnswers, 1);

    QString known;
    // With the path known, the callback runs inside the call. Nothing pumps events between this
    // line and the check, so a queued answer would leave `known` empty.
    model->resolvedSearchPath(context.get(), [&](const QString& path) { known = path; });
    EXPECT_EQ(known, *model->searchPath());
}

// ---- Board events

TEST_F(AppModelTest, CameraChangesUpdateTheZoomAndSaveTheActiveBoardsCameraOnlyWhenItMoved) {
    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    model->start();
    // Calling an empty `std::function` throws, so the test stops here if `start()` did not install
    // the callback.
    ASSERT_TRUE(board.cameraChange);

    // No workspace active: only the zoom.
    board.zoom = 1.254;
    // A zoom of 1.254 is reported as 125 percent. With no active workspace there is no camera to
    // write to, so nothing may be queued for saving.
    board.cameraChange();
    EXPECT_EQ(model->zoomPercent(), 125);
    EXPECT_EQ(model->project().saver().pendingCount(), 0u);

    Workspace workspace = Workspace::create("Main", temp.filePath("project"));
    // An extra entry beside x, y and zoom. A camera update has to carry it over instead of
    // building a fresh camera, which the comparison of `extra` below would catch.
    workspace.camera.extra.insert("tilt", JSONValue::number(2.0));
    Workspace other = Workspace::create("Other", temp.filePath("project"));
    model->project().setWorkspaces({workspace, other});
    model->project().setActiveWorkspaceId(workspace.id);
    int changes = 0;
    QObject::connect(model.get(), &AppModel::workspacesChanged, [&] { ++changes; });

    board.centre = QPointF(120, -40);
    board.cameraChange();
    // The centre and the zoom both differ from the new workspace's camera, yet they arrive as one
    // change notice.
    ASSERT_EQ(changes, 1);
    const Camera stored = model->workspaces().first().camera;
    EXPECT_EQ(stored.x, 120);
    EXPECT_EQ(stored.y, -40);
    // Compared exactly: the stored zoom keeps 1.254 and is not rebuilt from the rounded 125
    // percent, which would give 1.25.
    EXPECT_EQ(stored.zoom, 1.254);
    EXPECT_EQ(stored.extra, workspace.camera.extra);
    EXPECT_EQ(model->workspaces()[1], other);
    EXPECT_EQ(model->project().saver().pendingCount(), 1u);
    // Runs the queued save now. It writes the file read back below and brings the pending count to
    // 0, so that the next camera callback can be shown to queue nothing.
    model->project().saver().flush();

    // Same centre and zoom as before: no second notice and no new save.
    board.cameraChange();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model->project().saver().pendingCount(), 0u);
    ASSERT_EQ(store->load(workspace.projectPath).workspaces.size(), 1);
    EXPECT_EQ(store->load(workspace.projectPath).workspaces.first().camera, stored);
}

TEST_F(AppModelTest, GesturesTellThePartsTheUserTookTheCameraAndReportPannedOrZoomed) {
    struct Case {
        const char* name;
        BoardGesture gesture;
        BoardSignal::Kind expected;
    };
    const Case cases[] = {
        {"pan", BoardGesture::pan, BoardSignal::Kind::panned},
        {"zoom", BoardGesture::zoom, BoardSignal::Kind::zoomed},
    };
    for (const Case& c : cases) {
        // Shared with the part, which the model creates through the factory, so the test can read
        // the list without reaching into the model.
        const auto told = std::make_shared<QStringList>();
        // A new model, board and list for each case, so the counts of one gesture cannot leak into
        // the next.
        auto model = makeModel({RecordingPart::factory(QStringLiteral("live"), told)});
        FakeBoard board;
        model->setBoard(&board);
        model->start();
        std::vector<BoardSignal> reported;
        model->onSignal = [&](const BoardSignal& signal) { reported.push_back(signal); };
        ASSERT_TRUE(board.gesture) << c.name;
        board.gesture(c.gesture);
        // One gesture gives exactly one signal. The assert also guards the read of `reported[0]`.
        ASSERT_EQ(reported.size(), 1u) << c.name;
        EXPECT_EQ(reported[0].kind(), c.expected) << c.name;
        EXPECT_EQ(*told, QStringList{"live cameraTakenByUser"}) << c.name;
    }
}

TEST_F(AppModelTest, TypingIntoAMountedCardHidesItsNoticeAndAnyOtherCardIsIgnored) {
    auto model = makeModel();
    FakeBoard board;
    model->setBoard(&board);
    model->start();
    FakeCard mounted;
    FakeCard stray;
    // The model finds the card through its slot. `mounted` gets one under a random id, `stray`
    // gets none, so typing into `stray` must not hide anything.
    model->consoleSlots()[QUuid::createUuid()] = ConsoleSlot{nullptr, ViewHandle<ConsoleCardHandle>(&mounted), {}, {}};
    ASSERT_TRUE(board.typed);
    board.typed(&mounted);
    board.typed(&stray);
    // A null card has to be tolerated, and it must not match the slot either.
    board.typed(nullptr);
    EXPECT_EQ(mounted.hides, 1);
    EXPECT_EQ(stray.hides, 0);
}

// ---- State

TEST_F(AppModelTest, AnEqualWriteIsStoredWithoutNotice) {
    auto model = makeModel();
    // Counts by signal name. The keys must equal the `name` of the cases below: a misspelt one
    // would be read as 0 and fail its check.
    std::map<std::string, int> heard;
    QObject::connect(model.get(), &AppModel::projectPathChanged, [&] { ++heard["projectPath"]; });
    QObject::connect(model.get(), &AppModel::workspacesChanged, [&] { ++heard["workspaces"]; });
    QObject::connect(model.get(), &AppModel::activeWorkspaceIdChanged, [&] { ++heard["activeWorkspaceId"]; });
    QObject::connect(model.get(), &AppModel::liveCountChanged, [&] { ++heard["liveCount"]; });
    QObject::connect(model.get(), &AppModel::needsYouCountChanged, [&] { ++heard["needsYouCount"]; });
    QObject::connect(model.get(), &AppModel::zoomPercentChanged, [&] { ++heard["zoomPercent"]; });
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] { ++heard["notice"]; });
    QObject::connect(model.get(), &AppModel::resumeOffersChanged, [&] { ++heard["resumeOffers"]; });

    const Workspace workspace = Workspace::create("Main", "/p");
    const QUuid console = QUuid::createUuid();
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"projectPath", [&] { model->project().setProjectPath(QStringLiteral("/p")); }},
        {"workspaces", [&] { model->project().setWorkspaces({workspace}); }},
        {"activeWorkspaceId", [&] { model->project().setActiveWorkspaceId(workspace.id); }},
        {"liveCount", [&] { model->consoleSlots().setLiveCount(3); }},
        {"needsYouCount", [&] { model->consoleSlots().setNeedsYouCount(1); }},
        {"zoomPercent", [&] { model->setZoomPercent(80); }},
        {"notice", [&] { model->setNotice(QStringLiteral("Couldn't save Main: disk full")); }},
        {"resumeOffers",
         [&] {
             model->setResumeOffers({{console, QStringLiteral("S")}});
         }},
    };
    // The first write changes the value and notifies, the second is equal and stays silent, so the
    // count is 1. Counting began before the first case, so an earlier write that also raised a
    // later case's signal would show up as 2.
    for (const Case& c : cases) {
        c.write();
        c.write();
        EXPECT_EQ(heard[c.name], 1) << c.name;
    }
    EXPECT_EQ(model->projectPath(), "/p");
    EXPECT_EQ(model->zoomPercent(), 80);
    model->setNotice(std::nullopt);
    // Clearing the notice is a real change: one from the case above plus this one makes 2.
    EXPECT_EQ(heard["notice"], 2);
}

TEST_F(AppModelTest, ASaveThatFailsNamesTheBoardInTheNotice) {
    auto model = makeModel();
    Workspace workspace = Workspace::create("Backend", temp.filePath("project"));
    // A file where the project's folder of boards belongs.
    writeBytes(store->directory(workspace.projectPath), "not a folder");
    model->project().scheduleSave(workspace);
    // Runs the save at once, so the failure has set the notice by the time the call returns.
    model->project().saver().flush();
    ASSERT_TRUE(model->notice().has_value());
    // Only the beginning is fixed. The reason after the colon is left open, so the test does not
    // depend on its wording.
    EXPECT_TRUE(model->notice()->startsWith("Couldn't save Backend: ")) << model->notice()->toStdString();
}

TEST(AppModelHelper, TheHelperIsFoundBesideTheExecutableThenInLibexec) {
    struct Case {
        const char* name;
        bool beside;
        bool installed;
        const char* expected;
    };
    // The copy beside the executable wins when both exist. With neither present the libexec path
    // is still returned, so a result is no proof that the file is there.
    const Case cases[] = {
        {"build tree", true, false, "bin/tq-hook"},
        {"both", true, true, "bin/tq-hook"},
        {"install tree", false, true, "libexec/mirvel/tq-hook"},
        {"neither", false, false, "libexec/mirvel/tq-hook"},
    };
    for (const Case& c : cases) {
        QTemporaryDir temp;
        QDir(temp.path()).mkpath("bin");
        if (c.beside) writeBytes(temp.filePath("bin/tq-hook"), "#!/bin/sh\n");
        if (c.installed) writeBytes(temp.filePath("libexec/mirvel/tq-hook"), "#!/bin/sh\n");
        // Compared as text, so the way from `bin` to its sibling `libexec` must come back without
        // a `..` in it.
        EXPECT_EQ(AppModel::helperPath(temp.filePath("bin")), temp.filePath(c.expected)) << c.name;
    }
}

TEST(AppModelPractice, TheSandboxHoldsOnlyPathsBelowItFolderByFolder) {
    struct Case {
        const char* name;
        const char* path;
        bool inside;
    };
    // "/tmp/practiceX/data" begins with the root as text, so a plain prefix test would wrongly
    // accept it. Dots must be resolved before comparing: "/tmp/practice/../elsewhere" becomes
    // "/tmp/elsewhere" and is outside, while "/tmp/practice/data/../more" becomes
    // "/tmp/practice/more" and is inside.
    const Case cases[] = {
        {"the root itself", "/tmp/practice", true},
        {"a folder inside", "/tmp/practice/data", true},
        {"a trailing slash", "/tmp/practice/data/", true},
        {"a longer name beside it", "/tmp/practiceX/data", false},
        {"a parent", "/tmp", false},
        {"up and out", "/tmp/practice/../elsewhere", false},
        {"up and back in", "/tmp/practice/data/../more", true},
        {"empty", "", false},
    };
    const PracticeSandbox sandbox{QStringLiteral("/tmp/practice"), {}};
    for (const Case& c : cases) EXPECT_EQ(sandbox.contains(QString::fromUtf8(c.path)), c.inside) << c.name;
    // An empty root needs a case of its own, because as a prefix it would match any path.
    EXPECT_FALSE((PracticeSandbox{QString(), {}}).contains("/tmp")) << "no root holds nothing";
}

TEST(AppModelPractice, APracticeModelKnowsItsSearchPathAtOnceAndStartsNoRelay) {
    QTemporaryDir temp;
    auto store = std::make_shared<WorkspaceStore>(temp.filePath("data"));
    AppModelSetup setup = setupIn(temp.filePath("home"));
    // The sandbox root is the test's own folder, and the expected search path is the `bin` folder
    // directly below it.
    setup.practice = PracticeSandbox{temp.path(), {}};
    AppModel model(store, setup);
    EXPECT_TRUE(model.isPractice());
    EXPECT_EQ(model.searchPath(), temp.filePath("bin"));
    FakeBoard board;
    model.setBoard(&board);
    model.start();
    // `wirings` counts how often the camera callback was installed: once over `setBoard()` and
    // `start()` together.
    EXPECT_EQ(board.wirings, 1);
    EXPECT_EQ(model.relay(), nullptr);
    EXPECT_FALSE(model.searchPathLookupStarted());
    // Starting must leave no trace of the relay on disk either, neither a settings file nor a
    // socket.
    EXPECT_FALSE(QFileInfo::exists(store->claudeSettingsURL()));
    EXPECT_FALSE(QFileInfo::exists(store->socketURL()));
    // Nothing to ask on the practice board.
    EXPECT_TRUE(model.confirm("Close?", "Close"));
}
