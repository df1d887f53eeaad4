#include "Mirvel/Shell/AppDelegate.h"

#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Desktop/QuitSignals.h"
#include "Mirvel/Settings/UpdateController.h"
#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Shell/SettingsWindow.h"
#include "Mirvel/Widgets/DestructiveAlert.h"

#include "support/EnvGuard.h"
#include "support/ModalDialog.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace cobaltine;
using namespace mirvel;
using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

// The shell's pieces around the delegate, wired as the entry wires them, with doubles for the model's quit
// check, the notes and the end of the process.
class QuitRoadTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};
    UpdateController updates;
    MainWindow window;
    MainMenus menus{window.menuBar(), updates};
    QuitSignals quitSignals;
    std::unique_ptr<AppDelegate> delegate;

    QList<bool> checks;       // the `ask` of every quit check
    bool checkAnswer = true;  // what the model's check answers
    int terminations = 0;
    int willTerminate = 0;

    void SetUp() override { makeDelegate(QProcessEnvironment()); }

    void makeDelegate(const QProcessEnvironment& environment) {
        delegate = std::make_unique<AppDelegate>(theme, environment);
        delegate->terminate = [this] { ++terminations; };
        QObject::connect(delegate.get(), &AppDelegate::willTerminate, [this] { ++willTerminate; });
        delegate->setQuitCheck([this](bool ask) {
            checks << ask;
            return checkAnswer;
        });
        delegate->setUpdates(&updates);
        delegate->setMainWindow(&window);
        delegate->connectQuitSources(menus.quitAction(), &window, &quitSignals);
        delegate->askToQuitAnyway = [](const QString& error) {
            ADD_FAILURE() << "asked about notes: " << error.toStdString();
            return false;
        };
    }
};

}  // namespace

TEST_F(QuitRoadTest, NothingBusyQuitsAtOnceWithoutAQuestion) {
    EXPECT_TRUE(delegate->requestQuit());
    EXPECT_EQ(checks, QList<bool>{true});
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(delegate->isQuitting());
    EXPECT_TRUE(delegate->requestQuit()) << "a later request finds the road already taken";
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitRoadTest, TheQuitCommandTheCloseButtonAndTheSignalsTakeTheSameRoad) {
    struct Case {
        const char* name;
        std::function<void(QuitRoadTest&)> request;
    };
    const Case cases[] = {
        {"the Quit command", [](QuitRoadTest& t) { t.menus.quitAction()->trigger(); }},
        {"the close button", [](QuitRoadTest& t) { t.window.close(); }},
        {"SIGTERM", [](QuitRoadTest&) { ::raise(SIGTERM); }},
        {"SIGINT", [](QuitRoadTest&) { ::raise(SIGINT); }},
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case& c : cases) {
        // Declined first: nothing ends, the window stays.
        checks.clear();
        checkAnswer = false;
        c.request(*this);
        ASSERT_TRUE(pumpUntil([&] { return !checks.isEmpty(); })) << c.name;
        pumpFor(20ms);
        EXPECT_EQ(checks, QList<bool>{true}) << c.name;
        EXPECT_EQ(terminations, 0) << c.name;
        EXPECT_TRUE(window.isVisible()) << c.name;
    }
    for (const Case& c : cases) {
        makeDelegate(QProcessEnvironment());
        terminations = 0;
        checkAnswer = true;
        c.request(*this);
        EXPECT_TRUE(pumpUntil([&] { return terminations == 1; })) << c.name;
    }
}

TEST_F(QuitRoadTest, RestartingToUpdateSkipsTheQuestionButNotTheRest) {
    updates.setRestartingToUpdate(true);
    EXPECT_TRUE(delegate->requestQuit());
    EXPECT_EQ(checks, QList<bool>{false});
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitRoadTest, ARequestWhileTheQuestionIsOpenIsIgnored) {
    int nested = 0;
    delegate->setQuitCheck([&](bool) {
        ++nested;
        // What a second signal or a click on Quit behind the question would do.
        EXPECT_FALSE(delegate->requestQuit());
        return true;
    });
    EXPECT_TRUE(delegate->requestQuit());
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitRoadTest, NotesThatCouldNotBeSavedAskFirst) {
    struct Case {
        const char* name;
        std::optional<QString> flushError;
        bool quitAnyway;
        bool quits;
    };
    const Case cases[] = {
        {"saved", std::nullopt, false, true},
        {"not saved, the user cancels", QStringLiteral("Disk full"), false, false},
        {"not saved, the user quits anyway", QStringLiteral("Disk full"), true, true},
    };
    for (const Case& c : cases) {
        makeDelegate(QProcessEnvironment());
        checks.clear();
        terminations = 0;
        int flushes = 0;
        QStringList asked;
        delegate->setNotesFlush([&]() -> std::optional<QString> {
            ++flushes;
            return c.flushError;
        });
        delegate->askToQuitAnyway = [&](const QString& error) {
            asked << error;
            return c.quitAnyway;
        };
        EXPECT_EQ(delegate->requestQuit(), c.quits) << c.name;
        EXPECT_EQ(asked, c.flushError ? QStringList{*c.flushError} : QStringList()) << c.name;
        EXPECT_EQ(checks.size(), c.quits ? 1 : 0) << c.name << ": the model is asked only after the notes";
        EXPECT_EQ(terminations, c.quits ? 1 : 0) << c.name;
        EXPECT_EQ(flushes, c.quits ? 2 : 1) << c.name << ": once more just before the end";
    }
}

TEST_F(QuitRoadTest, TheNotesAlertNamesTheErrorAndOffersQuitAnyway) {
    for (const bool quitAnyway : {false, true}) {
        QString text, informative;
        QStringList buttons;
        testsupport::whenModalShown([&](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            text = box->text();
            informative = box->informativeText();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            auto* alert = qobject_cast<DestructiveAlert*>(box);
            ASSERT_NE(alert, nullptr);
            (quitAnyway ? alert->destructiveButton() : alert->cancelButton())->click();
        });
        EXPECT_EQ(AppDelegate::askToQuitAnywayAlert(QStringLiteral("No space left on device"), &window), quitAnyway);
        EXPECT_EQ(text, QStringLiteral("Notes could not be saved"));
        EXPECT_EQ(informative,
                  QStringLiteral("No space left on device\n\nQuitting now loses the latest changes to the note."));
        EXPECT_TRUE(buttons.contains(QStringLiteral("Quit Anyway"))) << buttons.join(',').toStdString();
        EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel"))) << buttons.join(',').toStdString();
    }
}

TEST_F(QuitRoadTest, WithoutTheModelYetTheRoadStillEnds) {
    AppDelegate bare(theme, QProcessEnvironment());
    int ended = 0;
    bare.terminate = [&] { ++ended; };
    EXPECT_TRUE(bare.requestQuit());
    EXPECT_EQ(ended, 1);
}

TEST_F(QuitRoadTest, OpenSettingsSwitchOpensTheSettingsWindowAfterASecond) {
    struct Case {
        const char* name;
        std::optional<const char*> value;
        bool opens;
    };
    const Case cases[] = {
        {"1", "1", true},        {"unset", std::nullopt, false}, {"0", "0", false},
        {"true", "true", false}, {"empty", "", false},           {"1 with a space", " 1", false},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        if (c.value) environment.insert(QStringLiteral("TQ_OPEN_SETTINGS"), QString::fromLatin1(*c.value));
        makeDelegate(environment);
        SettingsWindow settings(theme);
        QObject::connect(&menus, &MainMenus::settingsChosen, &settings, &SettingsWindow::open);
        const auto started = std::chrono::steady_clock::now();
        delegate->applicationDidFinishLaunching();
        if (c.opens) {
            ASSERT_TRUE(pumpUntil([&] { return settings.isVisible(); }, 5s)) << c.name;
            const auto after = std::chrono::steady_clock::now() - started;
            EXPECT_GE(after, 900ms) << c.name;
        } else {
            pumpFor(1300ms);
            EXPECT_FALSE(settings.isVisible()) << c.name;
        }
        QObject::disconnect(&menus, &MainMenus::settingsChosen, &settings, &SettingsWindow::open);
    }
}

TEST(ThemeSwitchAtLaunch, SwitchesTheIsolatedLookAfterTheDelayAndNeverTheStandardOne) {
    QTemporaryDir dir;
    testsupport::EnvGuard config("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    struct Case {
        const char* name;
        bool isolated;
        const char* value;
        bool switches;
    };
    const Case cases[] = {
        {"isolated", true, "1:appearance.mode=dark", true},
        {"standard", false, "1:appearance.mode=dark", false},
        {"isolated, no delay", true, "appearance.mode=dark", false},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        if (c.isolated) environment.insert(QStringLiteral("TQ_DATA_DIR"), dir.filePath(QString::fromLatin1(c.name)));
        environment.insert(QStringLiteral("TQ_PREFS"), QStringLiteral("appearance.mode=light"));
        environment.insert(QStringLiteral("TQ_SWITCH_THEME"), QString::fromLatin1(c.value));
        auto defaults = c.isolated ? PreferencesStorage::defaults(environment)
                                   : UserDefaults::open(PreferencesStorage::standardPath());
        if (!c.isolated) PreferencesStorage::seed(*defaults, QStringLiteral("appearance.mode=light"));
        ThemeStore theme(defaults, [] { return false; });
        ASSERT_FALSE(theme.resolved().chrome.isDark) << c.name;
        AppDelegate delegate(theme, environment);
        const auto started = std::chrono::steady_clock::now();
        delegate.applicationDidFinishLaunching();
        if (c.switches) {
            ASSERT_TRUE(pumpUntil([&] { return theme.resolved().chrome.isDark; }, 5s)) << c.name;
            EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms) << c.name;
        } else {
            pumpFor(1300ms);
            EXPECT_FALSE(theme.resolved().chrome.isDark) << c.name;
        }
    }
}
