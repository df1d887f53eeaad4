// Live Claude consoles on the user's Claude accounts in the whole application: the token each console starts
// with, the account labels of the cards, the limit toast raised by real StopFailure hook frames, moving a console
// to another account, and the notices of a switch that can't go ahead. Tokens are compared, never printed.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBook.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/Accounts/UsagePillView.h"
#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Cards/LimitToastView.h"
#include "Mirvel/Widgets/IconItem.h"
#include "Mirvel/Shell/RootView.h"
#include "Mirvel/Widgets/LabelItem.h"

#include "support/FakeClaudeToken.h"
#include "support/RefusingSecrets.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPushButton>

#include <mutex>

using namespace liveconsoles;
using testsupport::fakeClaudeToken;
using testsupport::pumpFor;

namespace {

// The error text decides what the application does: rate_limit becomes the usageLimit kind and
// raises the toast, authentication_failed brings the token notice, and server_error falls under
// the kind `other`, which shows neither.
const char* const kRateLimit = R"({"hook_event_name":"StopFailure","error":"rate_limit"})";
const char* const kAuthFailed = R"({"hook_event_name":"StopFailure","error":"authentication_failed"})";
const char* const kOtherFailure = R"({"hook_event_name":"StopFailure","error":"server_error"})";
const char* const kWorking = R"({"hook_event_name":"UserPromptSubmit","session_id":"session-7"})";

// Every message of the application's log categories while it lives, debug included.
class LogCapture {
public:
    // The list is put in place before the handler is installed, so the first message already has
    // somewhere to go. Qt takes a plain function as handler, which is why the list is reached
    // through a static pointer and one capture may live at a time.
    LogCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("mirvel.*=true"));
        s_messages = &m_messages;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        // The previous handler comes back before the pointer is cleared. The empty rules at the
        // end remove the filter set by the constructor.
        qInstallMessageHandler(m_previous);
        s_messages = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList messages() {
        // Qt calls the handler on whichever thread logs, so the list is copied under the lock and
        // the caller gets its own copy.
        std::lock_guard lock(s_mutex);
        return m_messages;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        // Messages of other categories are dropped while the capture lives. They aren't passed on
        // to the previous handler.
        if (!context.category || !QByteArray(context.category).startsWith("mirvel.")) return;
        std::lock_guard lock(s_mutex);
        if (s_messages) s_messages->append(message);
    }

    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList* s_messages = nullptr;
};

class ClaudeAccountConsoles : public LiveConsoleTest {
protected:
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
    // The time the cards' notices see. It moves when noticeSeconds moves it, so a slow test can't
    // make a notice run out by itself.
    std::chrono::milliseconds noticeNow{0};
    // What the confirmation gives back when the application asks; `questions` collects what was
    // asked, so an empty list proves that no question came up.
    bool answer = false;
    QStringList questions;

    void SetUp() override {
        LiveConsoleTest::SetUp();
        // The fake agents also record how they were started.
        const QByteArray agent =
            "printf '%s\\n' \"$@\" > \"$HOME/record/$COBALTINE_CONSOLE_ID.args\"\n"
            "env > \"$HOME/record/$COBALTINE_CONSOLE_ID.env\"\n"
            "printf 'fake agent ready\\r\\n'\n"
            "exec sleep 600\n";
        // Both agents get the same script. It writes one argument to a line, which childArguments
        // splits again, and exec turns the shell into sleep, so the process the console started is
        // the one that keeps running.
        for (const char* name : {"claude", "codex"})
            testsupport::writeScript(home + QStringLiteral("/bin/") + QLatin1String(name), agent);
        // A test that needs other secrets replaces this before start(), because the application is
        // launched with what is set here.
        secrets = memory;
    }

    // Kept apart from SetUp so that a test can first set its environment and secrets. The
    // confirmer answers at once with `answer`, so no dialog waits for a click.
    void start() {
        ASSERT_NO_FATAL_FAILURE(launch());
        model().setConfirmer([this](const QString& message, const QString& button) {
            questions << message + " [" + button + "]";
            return answer;
        });
    }

    ClaudeAccountStore& accounts() { return *model().accounts().claudeAccountStore(); }
    // The account goes straight into the store, so the model has to reload before cards and toasts
    // can show it. The letter in `fill` picks the token, and the same letter given to
    // startedWithToken recognises it later. A failed add gives a null id.
    QUuid addAccount(const QString& name, char fill) {
        const auto added = accounts().add(name, fakeClaudeToken(fill));
        EXPECT_TRUE(added.ok()) << name.toStdString();
        model().accounts().claudeAccounts().reload();
        return added.ok() ? added->id : QUuid();
    }

    std::optional<QUuid> spawn(AgentKind agent,
                               ClaudeAccountSelection selection = ClaudeAccountSelection::defaultAccount()) {
        const std::optional<QUuid> id =
            model().spawnConsole(agent, std::nullopt, std::nullopt, std::nullopt, selection);
        // The notice clock is replaced as soon as the card exists, so later notices are timed by
        // noticeNow. When no console was made there is no card to ask.
        if (id) card(*id)->notice()->setClock([this] { return noticeNow; });
        return id;
    }

    // The agents name their files after COBALTINE_CONSOLE_ID, which is the id in capitals without
    // braces. The same spelling is needed here because file names can be case-sensitive.
    QString recordFile(const QUuid& id, const char* suffix) const {
        return home + "/record/" + id.toString(QUuid::WithoutBraces).toUpper() + suffix;
    }
    // Forgets what the child recorded, so the next start's record can be waited for.
    void forgetChild(const QUuid& id) {
        QFile::remove(recordFile(id, ".env"));
        QFile::remove(recordFile(id, ".args"));
    }
    QStringList childArguments(const QUuid& id) {
        // A record that doesn't appear within 10 seconds isn't reported here: the list comes back
        // empty and the caller's check fails.
        pumpUntil([&] { return QFile(recordFile(id, ".args")).exists(); }, 10s);
        return QString::fromUtf8(testsupport::readBytes(recordFile(id, ".args"))).split('\n', Qt::SkipEmptyParts);
    }
    bool startedWithToken(const QUuid& id, char fill) {
        const QMap<QString, QString> env = childEnvironment(id);
        return !env.isEmpty() && env.value("CLAUDE_CODE_OAUTH_TOKEN") == fakeClaudeToken(fill);
    }
    // An empty environment means that the child recorded nothing. Without that test a console that
    // never started would count as started without a token.
    bool startedWithoutToken(const QUuid& id) {
        const QMap<QString, QString> env = childEnvironment(id);
        return !env.isEmpty() && !env.contains("CLAUDE_CODE_OAUTH_TOKEN");
    }

    // No value means that the title bar shows no account at all, which differs from a label
    // reading Main.
    std::optional<QString> label(const QUuid& id) {
        CardTitleBar* bar = card(id)->titleBar();
        if (!bar->hasAccount()) return std::nullopt;
        return bar->accountField()->text();
    }
    LimitToastView* toast(const QUuid& id) { return dynamic_cast<LimitToastView*>(card(id)->limitToast()); }
    // A hidden notice reads as empty text even if the view still holds its last words, so the
    // tests can compare what the user sees.
    QString notice(const QUuid& id) {
        CardNoticeView* view = card(id)->notice();
        return view->isVisible() ? view->text() : QString();
    }
    // How many seconds the card's notice stays, on its own clock, from now.
    double noticeSeconds(const QUuid& id) {
        CardNoticeView* view = card(id)->notice();
        const std::chrono::milliseconds shownAt = noticeNow;
        // The clock moves on in tenths of a second, up to 30 seconds. A notice that is due after 6
        // seconds is hidden at step 60, which gives 60 / 10.0 = 6. One that was hidden from the
        // start, or still shows after step 300, gives -1. Afterwards the clock stays where it
        // stopped and the notice is gone, which later checks build on.
        for (int tenth = 1; tenth <= 300 && view->isVisible(); ++tenth) {
            noticeNow = shownAt + std::chrono::milliseconds(100 * tenth);
            view->hideIfDue();
            if (!view->isVisible()) return tenth / 10.0;
        }
        return -1;
    }
    // ASSERT returns from the function it stands in, so this helper has to return void, and the
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void waitForChild(const QUuid& id) { ASSERT_FALSE(childEnvironment(id).isEmpty()); }
};

}  // namespace

// ---- Tokens at start

TEST_F(ClaudeAccountConsoles, ConsolesStartOnTheTokenOfTheirAccount) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid work = addAccount("Work", 'W');
    // Within this test the name hides the fixture's home folder.
    const QUuid home = addAccount("Home", 'H');

    const std::optional<QUuid> onWork = spawn(AgentKind::claude, ClaudeAccountSelection::specific(work));
    ASSERT_TRUE(onWork);
    EXPECT_EQ(stored(*onWork)->claudeAccountId, work);
    EXPECT_TRUE(startedWithToken(*onWork, 'W'));

    // The default account is read when the console is made.
    ASSERT_EQ(accounts().setDefaultAccount(home), std::nullopt);
    model().accounts().claudeAccounts().reload();
    const std::optional<QUuid> byDefault = spawn(AgentKind::claude);
    // The console's record holds Home's own id, not a mark for "the default", so it names the
    // account it was started on.
    EXPECT_EQ(stored(*byDefault)->claudeAccountId, home);
    EXPECT_TRUE(startedWithToken(*byDefault, 'H'));

    const std::optional<QUuid> codex = spawn(AgentKind::codex);
    // Home is still the default account at this point, so this shows that a Codex console takes
    // neither the account nor its token.
    EXPECT_EQ(stored(*codex)->claudeAccountId, std::nullopt);
    EXPECT_TRUE(startedWithoutToken(*codex));

    // An account removed before the console starts: it runs on Main, and says so.
    const QUuid gone = addAccount("Gone", 'G');
    ASSERT_EQ(accounts().remove(gone), std::nullopt);
    model().accounts().claudeAccounts().reload();
    // The selection still carries the id of the removed account. The console starts without a
    // token instead of failing, and the stored id is cleared a little later, so the last check
    // waits for it.
    const std::optional<QUuid> orphan = spawn(AgentKind::claude, ClaudeAccountSelection::specific(gone));
    EXPECT_TRUE(startedWithoutToken(*orphan));
    EXPECT_EQ(notice(*orphan), "That Claude account was removed — this console now uses Main.");
    EXPECT_TRUE(pumpUntil([&] { return stored(*orphan)->claudeAccountId == std::nullopt; }));
}

// ---- Labels

TEST_F(ClaudeAccountConsoles, ClaudeCardsNameTheirAccountOnceTheUserHasOne) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::optional<QUuid> claude = spawn(AgentKind::claude);
    const std::optional<QUuid> codex = spawn(AgentKind::codex);
    const std::optional<QUuid> shell = spawn(AgentKind::zsh);
    ASSERT_TRUE(claude && codex && shell);
    // While the user has no accounts there is nothing to tell apart, so even the Claude card
    // carries no label.
    for (const QUuid& id : {*claude, *codex, *shell}) EXPECT_EQ(label(id), std::nullopt);

    const QUuid work = addAccount("Work", 'W');
    // This console was started before the account existed. Its card gains the label without a
    // restart, and a console without an account id reads Main.
    EXPECT_EQ(label(*claude), "· Main");
    EXPECT_EQ(card(*claude)->property("accessibleDescription").toString(), "Main");
    EXPECT_EQ(label(*codex), std::nullopt);
    EXPECT_EQ(label(*shell), std::nullopt);
    EXPECT_EQ(card(*codex)->property("accessibleDescription").toString(), "");

    const std::optional<QUuid> onWork = spawn(AgentKind::claude, ClaudeAccountSelection::specific(work));
    EXPECT_EQ(label(*onWork), "· Work");
    ASSERT_EQ(accounts().rename(work, "Office"), std::nullopt);
    model().accounts().claudeAccounts().reload();
    EXPECT_EQ(label(*onWork), "· Office");

    // Deleted while other accounts remain: the console's record still names it, and it reads Main.
    addAccount("Home", 'H');
    // Home has to exist before Work is removed. With no account left the labels would go away
    // altogether, and the fallback to Main couldn't be seen.
    ASSERT_EQ(accounts().remove(work), std::nullopt);
    model().accounts().claudeAccounts().reload();
    EXPECT_EQ(label(*onWork), "· Main");
    EXPECT_EQ(label(*claude), "· Main");
}

// ---- Limit toast

TEST_F(ClaudeAccountConsoles, ARateLimitFrameOffersTheOtherAccountsOnceUntilItIsClearedAndReportedAgain) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid work = addAccount("Work", 'W');
    const QUuid home = addAccount("Home", 'H');
    const std::optional<QUuid> id = spawn(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(waitForChild(*id));

    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kRateLimit));
    ASSERT_TRUE(pumpUntil([&] { return toast(*id) != nullptr; }, 5s));
    LimitToastView* first = toast(*id);
    EXPECT_EQ(first->title(), "Limit reached on Main");
    ASSERT_EQ(first->buttons().size(), 2);
    EXPECT_EQ(first->buttons()[0]->text(), "Continue on Work");
    EXPECT_EQ(first->buttons()[1]->text(), "Continue on Home");
    // The targets follow the order in which the accounts were added and leave out the one in use.
    // This console runs on Main, so Work and Home remain.
    EXPECT_EQ(first->targets(), (QList<std::optional<QUuid>>{work, home}));

    // The same failure again: no second toast.
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kRateLimit));
    // A different frame follows the repeated one. That no second toast appears can't be waited
    // for, so the test gives both frames a short while and then looks.
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, R"({"hook_event_name":"Notification","message":"marker"})"));
    pumpFor(200ms);
    // Comparing the pointers shows that the toast was left in place, not replaced by one with the
    // same words.
    EXPECT_EQ(toast(*id), first);

    // Another kind after the limit leaves the toast.
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kOtherFailure));
    // The toast is checked only once the status shows the new kind; before that, an unchanged
    // toast would prove nothing.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return slot(*id).controller->status().lastStopFailure &&
                   slot(*id).controller->status().lastStopFailure->kind == StopFailureKind::Kind::other;
        },
        5s));
    EXPECT_EQ(toast(*id), first);

    // Dismissed: the limit reported again after another kind brings it back; the same kind doesn't.
    const QPointer<LimitToastView> replaced(first);
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kRateLimit));
    ASSERT_TRUE(pumpUntil([&] { return replaced.isNull() && toast(*id) != nullptr; }, 5s));
    toast(*id)->closeButton()->click();
    EXPECT_EQ(toast(*id), nullptr);
    // The kind was usageLimit before this frame and is usageLimit after it. Without a change of
    // kind the closed toast stays away.
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kRateLimit));
    pumpFor(300ms);
    EXPECT_EQ(toast(*id), nullptr) << "dismissed until the failure is cleared";
    // Closing the toast doesn't clear the failure: it is still on record, and that is what keeps a
    // repeated report quiet.
    EXPECT_EQ(model().accounts().lastStopFailures().at(*id),
              (StopFailureKind{StopFailureKind::Kind::usageLimit, QString()}));

    // A restart clears the failure; reported again, the toast is back.
    slot(*id).controller->start(ConsoleController::StartMode::fresh);
    // The record has to be empty before the next frame is sent, or that frame would count as a
    // repeat and raise no toast.
    ASSERT_TRUE(pumpUntil([&] { return !model().accounts().lastStopFailures().count(*id); }, 5s));
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kRateLimit));
    EXPECT_TRUE(pumpUntil([&] { return toast(*id) != nullptr; }, 5s));
}

TEST_F(ClaudeAccountConsoles, TheToastOffersTheFirstThreeOtherAccountsAndNoneWithoutAny) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::optional<QUuid> alone = spawn(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(waitForChild(*alone));
    ASSERT_NO_FATAL_FAILURE(sendHook(*alone, kRateLimit));
    // The recorded failure shows that the frame has been handled, so the missing toast below is a
    // decision and not a delay.
    ASSERT_TRUE(pumpUntil([&] { return model().accounts().lastStopFailures().count(*alone) == 1; }, 5s));
    EXPECT_EQ(toast(*alone), nullptr) << "no other account to offer";

    const QUuid a = addAccount("A", 'A');
    const QUuid b = addAccount("B", 'B');
    const QUuid c = addAccount("C", 'C');
    addAccount("D", 'D');
    const std::optional<QUuid> onA = spawn(AgentKind::claude, ClaudeAccountSelection::specific(a));
    ASSERT_NO_FATAL_FAILURE(waitForChild(*onA));
    ASSERT_NO_FATAL_FAILURE(sendHook(*onA, kRateLimit));
    ASSERT_TRUE(pumpUntil([&] { return toast(*onA) != nullptr; }, 5s));
    EXPECT_EQ(toast(*onA)->title(), "Limit reached on A");
    // The console on A has four other choices: Main, B, C and D. Main comes first, written as an
    // absent id, B and C fill the other two places and D is left out.
    EXPECT_EQ(toast(*onA)->targets(), (QList<std::optional<QUuid>>{std::nullopt, b, c}));
    EXPECT_EQ(toast(*onA)->buttons()[0]->objectName(), "limit-continue-main");
}

// ---- Switching

TEST_F(ClaudeAccountConsoles, AWorkingConsoleIsAskedThenResumesItsConversationOnTheNewAccount) {
    const QString projects = dir.filePath("claude-projects");
    // The folder in which transcripts are looked up is passed through the environment, so it has
    // to be set before start().
    extraEnvironment.insert("TQ_CLAUDE_PROJECTS_DIR", projects);
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid work = addAccount("Work", 'W');
    addAccount("Home", 'H');
    const std::optional<QUuid> id = spawn(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(waitForChild(*id));
    const QString name = stored(*id)->name;
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, R"({"hook_event_name":"SessionStart","session_id":"session-7"})"));
    // The first frame gave the console its session id and this one makes it working. Both are
    // waited for below, because the switch depends on them: the state decides whether to ask, and
    // the id what to resume.
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kWorking));
    ASSERT_TRUE(pumpUntil([&] { return slot(*id).controller->status().state == ConsoleState::working; }, 5s));
    ASSERT_TRUE(pumpUntil([&] { return stored(*id)->sessionId == QStringLiteral("session-7"); }, 5s));
    // The transcript is named after the session id and lies in a project's subfolder. It is what
    // lets the switch resume; the next test has none and starts fresh.
    testsupport::writeBytes(projects + "/-some-project/session-7.jsonl", "{}\n");

    // Through the card menu's entry, as the user picks it.
    ASSERT_TRUE(card(*id)->continueTargets);
    const QList<ClaudeAccountChoice> targets = card(*id)->continueTargets();
    // Main is missing from the targets because the console is on it already, which leaves Work and
    // Home.
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].name, "Work");
    const std::optional<int> pidBefore = slot(*id).controller->pid();
    answer = false;
    // The menu entry carries the account's id as text in capitals without braces, so the test
    // passes it in that form.
    card(*id)->continueItem(QVariant(work.toString(QUuid::WithoutBraces).toUpper()));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Continue " + name + " on Work? Its current turn will stop. [Continue]");
    // The controller's own record is read here, not the stored one, so a change that hadn't been
    // saved yet would show too. The same pid below means that the turn wasn't stopped.
    EXPECT_EQ(slot(*id).controller->record().claudeAccountId, std::nullopt) << "cancel changes nothing";
    EXPECT_EQ(slot(*id).controller->pid(), pidBefore);
    EXPECT_EQ(label(*id), "· Main");

    answer = true;
    // The first start's record has to go before the switch. Otherwise the wait below would find it
    // at once and compare the old environment.
    forgetChild(*id);
    // The capture begins just before the switch, so it covers the restart that hands over the
    // token.
    LogCapture log;
    card(*id)->continueItem(QVariant(work.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(startedWithToken(*id, 'W'));
    const QStringList arguments = childArguments(*id);
    const qsizetype resume = arguments.indexOf("--resume");
    ASSERT_GE(resume, 0) << arguments.join(' ').toStdString();
    // value() gives empty text when nothing follows --resume, so a missing session id fails the
    // comparison and doesn't read past the end.
    EXPECT_EQ(arguments.value(resume + 1), "session-7");
    EXPECT_EQ(label(*id), "· Work");
    EXPECT_EQ(notice(*id), "Now on Work — type to continue");
    EXPECT_EQ(noticeSeconds(*id), 6);
    ASSERT_TRUE(pumpUntil([&] { return stored(*id)->claudeAccountId == work; }, 5s));
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(fakeClaudeToken('W'))) << "a log line carries the token";
    // Without this the loop above would also pass when no line had been captured at all.
    EXPECT_FALSE(log.messages().isEmpty()) << "the restart is logged";
}

TEST_F(ClaudeAccountConsoles, AReadyConsoleSwitchesWithoutAQuestionAndStartsFreshWithoutATranscript) {
    extraEnvironment.insert("TQ_CLAUDE_PROJECTS_DIR", dir.filePath("empty-projects"));
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid work = addAccount("Work", 'W');
    const std::optional<QUuid> withSession = spawn(AgentKind::claude, ClaudeAccountSelection::specific(work));
    const std::optional<QUuid> without = spawn(AgentKind::claude, ClaudeAccountSelection::specific(work));
    ASSERT_NO_FATAL_FAILURE(waitForChild(*withSession));
    ASSERT_NO_FATAL_FAILURE(waitForChild(*without));
    ASSERT_NO_FATAL_FAILURE(sendHook(*withSession, R"({"hook_event_name":"SessionStart","session_id":"gone-1"})"));
    ASSERT_TRUE(pumpUntil([&] { return stored(*withSession)->sessionId == QStringLiteral("gone-1"); }, 5s));

    // The two consoles start fresh for different reasons: one has a session id but no transcript
    // for it, the other never had a session id.
    for (const QUuid& id : {*withSession, *without}) {
        // A ready console has no turn to lose, and the empty list of questions at the end depends
        // on this state.
        ASSERT_EQ(slot(id).controller->status().state, ConsoleState::ready);
        forgetChild(id);
        model().accounts().switchClaudeAccount(id, std::nullopt);
        EXPECT_TRUE(startedWithoutToken(id));
        EXPECT_FALSE(childArguments(id).contains("--resume"));
        EXPECT_EQ(label(id), "· Main");
        EXPECT_EQ(notice(id), "Now on Main — type to continue");
    }
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ClaudeAccountConsoles, ATargetWithoutAUsableTokenOnlySaysWhyForTenSeconds) {
    // Work and Home are known from an earlier run; this run's keyring holds only Home's token and can't read.
    {
        // The token goes into a store that is dropped with this scope, while the account list
        // stays behind in the data folder. The application later finds Work by name but without a
        // token.
        auto earlier = std::make_shared<MemorySecretStore>();
        ClaudeAccountStore before(data, earlier, [] { return QDateTime::currentDateTimeUtc(); });
        ASSERT_TRUE(before.add("Work", fakeClaudeToken('W')).ok());
    }
    auto refusing = std::make_shared<testsupport::RefusingSecrets>();
    // The application and the test share this object, so a case can set readError while the
    // application runs.
    secrets = refusing;
    ASSERT_NO_FATAL_FAILURE(start());
    // Work was added before the application started, so its id is taken from the list the model
    // loaded.
    const QUuid work = model().accounts().claudeAccounts().accounts().at(0).id;
    const std::optional<QUuid> id = spawn(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(waitForChild(*id));
    ASSERT_NO_FATAL_FAILURE(sendHook(*id, kRateLimit));
    ASSERT_TRUE(pumpUntil([&] { return toast(*id) != nullptr; }, 5s));
    LimitToastView* shown = toast(*id);
    const std::optional<int> pid = slot(*id).controller->pid();

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QUuid target;
        QString text;
    };
    const QUuid removed = QUuid::createUuid();
    // The order counts, since the read error set by the second case is still set in the third. The
    // removed account must therefore be refused for being gone, not for the locked keyring.
    const Case cases[] = {
        {"no token", [] {}, work, "Work has no token on this computer — Settings ▸ Agents ▸ Renew token"},
        {"locked keyring", [&] { refusing->readError = KeychainError(4); }, work,
         "Couldn't read the token for Work (Keyring error 4: the keyring is locked)"},
        {"removed", [] {}, removed, "That Claude account was removed."},
    };
    for (const Case& c : cases) {
        c.arrange();
        model().accounts().switchClaudeAccount(*id, c.target);
        EXPECT_EQ(notice(*id), c.text) << c.name;
        // Measuring also runs the notice out, so the next case starts with none showing and can't
        // pass on an old text.
        EXPECT_EQ(noticeSeconds(*id), 10) << c.name;
        EXPECT_EQ(slot(*id).controller->record().claudeAccountId, std::nullopt) << c.name;
        // The running console is left alone, and its toast stays up so that the user can still
        // choose another account.
        EXPECT_EQ(slot(*id).controller->pid(), pid) << c.name;
        EXPECT_EQ(toast(*id), shown) << c.name;
    }
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ClaudeAccountConsoles, AFailedTokenNamesTheAccountOnceAndNothingOnMain) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid work = addAccount("Work", 'W');
    const std::optional<QUuid> onWork = spawn(AgentKind::claude, ClaudeAccountSelection::specific(work));
    const std::optional<QUuid> onMain = spawn(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(waitForChild(*onWork));
    ASSERT_NO_FATAL_FAILURE(waitForChild(*onMain));

    ASSERT_NO_FATAL_FAILURE(sendHook(*onWork, kAuthFailed));
    ASSERT_TRUE(pumpUntil([&] { return !notice(*onWork).isEmpty(); }, 5s));
    EXPECT_EQ(notice(*onWork), "Work's token no longer works — Settings ▸ Agents ▸ Renew token");
    // Measuring the 12 seconds also hides the notice. The second frame below can then show whether
    // a repeat brings it back.
    EXPECT_EQ(noticeSeconds(*onWork), 12);
    ASSERT_NO_FATAL_FAILURE(sendHook(*onWork, kAuthFailed));
    pumpFor(300ms);
    EXPECT_EQ(notice(*onWork), "") << "once per change of kind";

    ASSERT_NO_FATAL_FAILURE(sendHook(*onMain, kAuthFailed));
    // Nothing is going to appear on this card, so the test waits for the failure to be recorded
    // and then checks that there is neither a notice nor a toast.
    ASSERT_TRUE(pumpUntil([&] { return model().accounts().lastStopFailures().count(*onMain) == 1; }, 5s));
    EXPECT_EQ(notice(*onMain), "");
    EXPECT_EQ(toast(*onMain), nullptr);
}

TEST_F(ClaudeAccountConsoles, APendingResumeOfferIsTakenUpOnTheNewAccount) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid work = addAccount("Work", 'W');
    const std::optional<QUuid> offered = spawn(AgentKind::claude);
    const std::optional<QUuid> other = spawn(AgentKind::claude);
    ASSERT_NO_FATAL_FAILURE(waitForChild(*offered));
    ASSERT_NO_FATAL_FAILURE(waitForChild(*other));
    // Each offer pairs a console with the session it could resume. The second console's offer is
    // there to show that a switch touches its own offer and no other.
    model().setResumeOffers({{*offered, QStringLiteral("offered-1")}, {*other, QStringLiteral("offered-2")}});

    forgetChild(*offered);
    model().accounts().switchClaudeAccount(*offered, work);
    EXPECT_TRUE(startedWithToken(*offered, 'W'));
    const QStringList arguments = childArguments(*offered);
    const qsizetype resume = arguments.indexOf("--resume");
    ASSERT_GE(resume, 0) << arguments.join(' ').toStdString();
    // The console had reported no session of its own, so the id can only come from the offer. The
    // stored record takes it over further down.
    EXPECT_EQ(arguments.value(resume + 1), "offered-1");
    EXPECT_EQ(model().resumeOffers(), (QHash<QUuid, QString>{{*other, QStringLiteral("offered-2")}}));
    EXPECT_EQ(label(*offered), "· Work");
    EXPECT_TRUE(pumpUntil([&] { return stored(*offered)->sessionId == QStringLiteral("offered-1"); }, 5s));
}

// ---- Usage

TEST_F(ClaudeAccountConsoles, StatusLinesOfLiveClaudeConsolesReachThePillUnderTheirAccount) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto* pill = app->rootView().findChild<UsagePillView*>("usage-pill");
    ASSERT_NE(pill, nullptr);
    const std::optional<QUuid> claude = spawn(AgentKind::claude);
    const std::optional<QUuid> codex = spawn(AgentKind::codex);
    ASSERT_NO_FATAL_FAILURE(waitForChild(*claude));
    // The line goes through the real hook program, which gets the console's id and the socket from
    // its environment. The five-hour value varies and the weekly one is fixed at 7, so 42 has to
    // show as "42% 5h · 7% wk".
    const auto statusLine = [&](const QUuid& id, int fiveHour) {
        const hooktest::RunResult run =
            hooktest::runProgram({MIRVEL_TQ_HOOK, "claude", "statusline"},
                                 {{"COBALTINE_CONSOLE_ID", id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                                  {"COBALTINE_SOCKET", model().store()->socketURL().toStdString()},
                                  {"COBALTINE_STATUSLINE_COMMAND", std::nullopt}},
                                 R"({"rate_limits":{"five_hour":{"used_percentage":)" + std::to_string(fiveHour) +
                                     R"(},"seven_day":{"used_percentage":7}}})");
        ASSERT_EQ(run.exitStatus, 0);
    };

    // A Codex console's line is filed nowhere; the Claude console's line shows under Main.
    ASSERT_NO_FATAL_FAILURE(statusLine(*codex, 90));
    ASSERT_NO_FATAL_FAILURE(statusLine(*claude, 42));
    ASSERT_TRUE(pumpUntil([&] { return pill->isVisible(); }, 5s));
    EXPECT_EQ(pill->accessibleName(), "Main 42% 5h · 7% wk");
    // One entry, and it is Main: the Codex line was sent first, so had it been filed it would have
    // left a trace here or put 90% into the pill.
    EXPECT_EQ(model().accounts().usage().order, (std::vector<std::optional<QUuid>>{std::nullopt}));
    EXPECT_TRUE(QFileInfo::exists(data + "/usage.json"));

    // Switched to Work, its next line is Work's; Main keeps its values.
    const QUuid work = addAccount("Work", 'W');
    model().accounts().switchClaudeAccount(*claude, work);
    // The console's id is the same as before, so only its current account can send these values to
    // Work. Main keeps 42% and stays first in the order.
    ASSERT_NO_FATAL_FAILURE(statusLine(*claude, 12));
    ASSERT_TRUE(pumpUntil([&] { return model().accounts().usage().order.size() == 2; }, 5s));
    EXPECT_EQ(pill->accessibleName(), "Main 42% 5h · 7% wk, Work 12% 5h · 7% wk");
}
