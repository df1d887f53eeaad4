/*
 * Drives the Claude accounts part of the agents settings as a user would, with real widgets,
 * clicks and key presses. The fixture builds a store in a temporary folder, a model over it and
 * the settings pane on top, with a fake keyring, a fixed clock and a fake claude command
 * underneath. A test calls open() first, acts through the section or its sheet, then compares what
 * is shown with what the store and model hold. The last two tests run the sign-in in a real
 * terminal process, so they wait for results by pumping events instead of checking at once.
 */
#include "Mirvel/Accounts/ClaudeAccountsSection.h"

#include "Mirvel/Accounts/ClaudeAccountSheet.h"
#include "Mirvel/Accounts/ClaudeAccountsSettings.h"
#include "Mirvel/Accounts/SignInSession.h"
#include "Mirvel/Accounts/TokenSignInModel.h"
#include "Mirvel/Accounts/TokenSignInSheet.h"
#include "Mirvel/Settings/AgentsSettingsView.h"
#include "Mirvel/Widgets/DestructiveAlert.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "support/AccountPrinting.h"
#include "support/FakeAgentBin.h"
#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/ModalDialog.h"
#include "support/RefusingSecrets.h"
#include "support/SignInFakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace std::chrono_literals;
using mirvel::ClaudeAccountSheet;
using mirvel::ClaudeAccountsSection;
using mirvel::ClaudeAccountsSettings;
using testsupport::fakeClaudeToken;
using testsupport::pumpUntil;
using testsupport::shownTexts;

namespace {

// Shown when the accounts file exists but can't be parsed. Kept here because one test needs it
// shown and another needs it absent.
const QString unreadable =
    QStringLiteral("claude-accounts.json can't be read — consoles on a token account won't start until it can.");
const QString temporary = QStringLiteral("No keyring is running — tokens added now last only until Mirvel quits.");

// Claude Code's token command as far as the sheet sees it: the token in colour, wrapped after 60 characters,
// and the command still running.
QByteArray setupTokenPrinting(const QString& token) {
    // The script refuses other arguments with status 3. It breaks the token with a line end and
    // two blanks, so whoever reads the screen has to join the pieces. The final exec replaces the
    // shell with sleep, so the process id the tests watch stays the same and the command does not
    // end by itself in time.
    return "[ \"$1\" = setup-token ] || exit 3\n"
           "printf '\\033[32mLong-lived authentication token created successfully!\\033[39m\\r\\n\\r\\n'\n"
           "printf 'Your OAuth token (valid for 1 year):\\r\\n\\r\\n\\033[33m%s\\r\\n  %s\\033[39m\\r\\n' '" +
           token.left(60).toLatin1() + "' '" + token.mid(60).toLatin1() +
           "'\n"
           "printf '\\r\\nStore this token securely.\\r\\n'\n"
           "exec sleep 600";
}

// The members build on each other: the store uses the folder, the secrets and the clock, the model
// uses the store, and the pane shows the model. None of the last three exists until open() is
// called.
struct SectionTest : ::testing::Test {
    QTemporaryDir data;
    // Stands in for the keyring. Tests set keeps to say whether it is running and deleteError to
    // make a deletion fail.
    std::shared_ptr<testsupport::RefusingSecrets> secrets = std::make_shared<testsupport::RefusingSecrets>();
    // Noon UTC on a fixed day, so the texts about a token's age can be compared word for word.
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
    std::shared_ptr<ClaudeAccountStore> store;
    std::unique_ptr<ClaudeAccountsModel> accounts;
    testsupport::FakeAgentBin bin;
    std::shared_ptr<testsupport::CountingSpawner> spawner = std::make_shared<testsupport::CountingSpawner>();
    std::unique_ptr<mirvel::AgentsSettingsView> pane;
    // Made by open() and handed to the pane. A second open() replaces it, so widgets fetched
    // through it earlier must not be used afterwards.
    ClaudeAccountsSettings* settings = nullptr;

    // Month names and date order depend on the default locale, which applies to the whole process.
    // It is therefore put back in TearDown.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Can be called more than once in a test: it builds a new store over the same folder, much
    // like a restart. Files and keyring settings that should matter at the start have to be in
    // place before the call.
    void open(const QStringList& names = {}) {
        // The clock is read through the fixture at each call, not copied when the store is made.
        store = std::make_shared<ClaudeAccountStore>(data.path(), secrets, [this] { return now; });
        for (const QString& name : names) ASSERT_TRUE(store->add(name, fakeClaudeToken('a')).ok());
        accounts = std::make_unique<ClaudeAccountsModel>(store);
        settings = new ClaudeAccountsSettings(accounts.get(),
                                              testsupport::signInServices(testsupport::searchPathWith(bin), spawner));
        pane = std::make_unique<mirvel::AgentsSettingsView>(settings, UserDefaults::open(QString()), std::nullopt);
        pane->resize(720, 600);
        pane->show();
        // Key presses and focus checks need an active window.
        pane->activateWindow();
    }
    ClaudeAccountsSection* section() const { return settings->section(); }
    ClaudeAccountSheet* sheet() const { return settings->sheet(); }
    // Returns a null id for an unknown name. Passed on to button() or click(), a null id means any
    // row, so a misspelt name would press the first button with that text.
    QUuid idOf(const QString& name) const {
        for (const ClaudeAccount& account : store->accounts())
            if (account.name == name) return account.id;
        return {};
    }
    // A button on show under `root` with this text, in the row of `account` when one is named.
    static QPushButton* button(const QWidget* root, const QString& text, const QUuid& account = {}) {
        for (QPushButton* b : root->findChildren<QPushButton*>()) {
            // Several widgets can carry the same text, so hidden ones are passed over. Visibility
            // is judged relative to the window, which also works before the window itself is on
            // screen.
            if (b->text() != text || !b->isVisibleTo(root->window())) continue;
            // Buttons such as "Remove" repeat in every row. The row is recognised by the accountId
            // property on the button's parent widget, so moving a button into a nested container
            // would break this lookup.
            if (account.isNull() || b->parentWidget()->property("accountId").toUuid() == account) return b;
        }
        return nullptr;
    }
    // A failed assertion here leaves only this helper and not the test that called it. That is why
    // tests assert again that a sheet is open before using it.
    void click(const QWidget* root, const QString& text, const QUuid& account = {}) {
        QPushButton* b = button(root, text, account);
        ASSERT_NE(b, nullptr) << text.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Opens the name step and types `name` into its field.
    void nameStep(const QString& name) {
        click(section(), "Add account…");
        ASSERT_NE(sheet(), nullptr);
        // The sheet may appear only after more events are handled, and typing before that could be
        // lost.
        ASSERT_TRUE(pumpUntil([&] { return sheet()->isVisible(); }));
        auto* field = sheet()->findChild<QLineEdit*>("claude-account-name");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->placeholderText(), "Cont 2");
        QTest::keyClicks(field, name);
    }
    // Runs the removal alert of `name`, answering it with `act`.
    void removeAnswering(const QString& name, std::function<void(mirvel::DestructiveAlert*)> act) {
        // The handler has to be registered before the click. The alert is modal, so the click does
        // not return until something has answered it.
        testsupport::whenModalShown([act, name](QDialog* dialog) {
            auto* alert = qobject_cast<mirvel::DestructiveAlert*>(dialog);
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->text(), "Remove " + name + "?");
            EXPECT_EQ(alert->informativeText(),
                      "Its token is deleted from this computer; its consoles use Main at their next start.");
            // Must close the alert in one way or another, or the click below would never return.
            act(alert);
        });
        click(section(), "Remove", idOf(name));
    }
    // Moves through the list with the arrow keys, as a user does. Setting the index from code
    // would not emit the combo box's activated signal. At most one of the two loops runs,
    // depending on where the choice lies.
    void choose(const QString& name) {
        QComboBox* picker = section()->picker();
        const int index = picker->findText(name);
        // findText gives -1 for a missing name, and the second loop would then press Up forever.
        ASSERT_GE(index, 0);
        picker->setFocus();
        while (picker->currentIndex() < index) QTest::keyClick(picker, Qt::Key_Down);
        while (picker->currentIndex() > index) QTest::keyClick(picker, Qt::Key_Up);
    }
};

}  // namespace

// With no accounts there is nothing to choose between, so the picker exists but is hidden. Main
// has a row all the same, since it is the user's own sign-in and not an entry in the store.
TEST_F(SectionTest, WithoutAccountsItShowsMainAddAndTheFootnoteButNoPicker) {
    open();
    const QStringList texts = shownTexts(section());
    EXPECT_EQ(section()->title(), "Claude accounts");
    EXPECT_TRUE(texts.contains("Main"));
    EXPECT_TRUE(texts.contains("Your Claude sign-in"));
    EXPECT_TRUE(texts.contains(ClaudeAccountsSection::footnoteText));
    EXPECT_TRUE(ClaudeAccountsSection::footnoteText.endsWith(
        "Accounts added here can't use claude.ai connectors or Remote Control."));
    EXPECT_NE(section()->findChild<QPushButton*>("claude-account-add"), nullptr);
    EXPECT_FALSE(section()->picker()->isVisibleTo(section()));
    EXPECT_FALSE(texts.contains(unreadable));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(pane->accountsSection(), settings);
}

TEST_F(SectionTest, WarningsFollowTheFileAndTheKeyring) {
    struct Case {
        const char* name;
        QByteArray file;  // empty: none
        bool keyring;
        bool unreadableShown, temporaryShown;
    };
    // Each case triggers at most one of the two warnings, so a mix-up between them shows.
    const QList<Case> cases = {
        {"a healthy file and a keyring", {}, true, false, false},
        {"a corrupt file", "{ not json", true, true, false},
        {"no keyring running", {}, false, false, true},
    };
    for (const Case& c : cases) {
        // The folder is shared by the cases, so the file of the one before is removed, and the new
        // one written, before open() makes the store that reads it.
        QFile::remove(data.filePath(ClaudeAccountStore::fileName));
        if (!c.file.isEmpty()) testsupport::writeBytes(data.filePath(ClaudeAccountStore::fileName), c.file);
        secrets->keeps = c.keyring;
        open();
        const QStringList texts = shownTexts(section());
        EXPECT_EQ(texts.contains(unreadable), c.unreadableShown) << c.name;
        EXPECT_EQ(texts.contains(temporary), c.temporaryShown) << c.name;
        // The label is found even when the warning is not shown, so its text format can be checked
        // in each case.
        auto* warning = section()->findChild<QLabel*>("claude-accounts-unreadable");
        ASSERT_NE(warning, nullptr) << c.name;
        // Plain text keeps Qt from guessing that a message is rich text and interpreting markup in
        // it.
        EXPECT_EQ(warning->textFormat(), Qt::PlainText) << c.name;
    }
}

TEST_F(SectionTest, TheNameStepRefusesNamesThatCantBeUsed) {
    struct Case {
        const char* name;
        QString typed;
        Qt::Key press;  // Return, or none to click "Continue"
        QString error;
    };
    // Blanks alone count as no name. "Main" is reserved in any case although it is not in the
    // store, and "work" clashes with "Work" because case is ignored there too. The error quotes
    // the existing spelling, not the typed one.
    const QList<Case> cases = {
        {"nothing", "", Qt::Key_unknown, "Give the account a name."},
        {"blanks", "   ", Qt::Key_Return, "Give the account a name."},
        {"main", "main", Qt::Key_unknown, "There is already an account named Main."},
        {"MAIN", "MAIN", Qt::Key_Return, "There is already an account named Main."},
        {"another account's name in other case", "work", Qt::Key_Return, "There is already an account named Work."},
    };
    open({"Work"});
    for (const Case& c : cases) {
        nameStep(c.typed);
        // Return and the Continue button are two ways to submit, and both must go through the same
        // check.
        if (c.press == Qt::Key_Return)
            QTest::keyClick(sheet()->findChild<QLineEdit*>("claude-account-name"), Qt::Key_Return);
        else
            click(sheet(), "Continue");
        ASSERT_NE(sheet(), nullptr) << c.name;
        EXPECT_EQ(sheet()->error(), c.error) << c.name;
        EXPECT_TRUE(shownTexts(sheet()).contains(c.error)) << c.name;
        EXPECT_TRUE(shownTexts(sheet()).contains("Name the account")) << c.name;
        // The sheet must remain on the name step, so that a refused name can be corrected without
        // starting again.
        EXPECT_EQ(settings->accountSheet()->kind, ClaudeAccountSheet::Step::Kind::name) << c.name;
        // Closes the sheet, so the next case can open a fresh one with an empty field.
        QTest::keyClick(sheet()->findChild<QLineEdit*>("claude-account-name"), Qt::Key_Escape);
        EXPECT_EQ(sheet(), nullptr) << c.name << ": Escape is Cancel";
        EXPECT_FALSE(settings->accountSheet().has_value()) << c.name;
    }
    EXPECT_EQ(store->accounts().size(), 1);
}

TEST_F(SectionTest, ANameIsTrimmedBeforeTheSignInStarts) {
    open();
    nameStep("  Home \t");
    QTest::keyClick(sheet()->findChild<QLineEdit*>("claude-account-name"), Qt::Key_Return);
    ASSERT_NE(sheet(), nullptr);
    ASSERT_NE(sheet()->signInSheet(), nullptr);
    const auto& purpose = sheet()->signInSheet()->model()->purpose();
    // The name is compared inside the sign-in's purpose, since that is the value later used to
    // create the account. Trimming only the title would not be enough.
    EXPECT_EQ(purpose, mirvel::TokenSignInModel::Purpose(mirvel::TokenSignInModel::Add{"Home"}));
    EXPECT_TRUE(shownTexts(sheet()).contains("Add Home"));
    EXPECT_TRUE(store->accounts().isEmpty()) << "made only once a token is saved";
}

TEST_F(SectionTest, RenamingChecksTheNameAndClosesOnSuccess) {
    struct Case {
        const char* name;
        QString typed;  // replaces the field's text; none: keep the account's own name
        std::optional<QString> error;
        QStringList namesAfter;
    };
    // The account being renamed is left out of the duplicate check, or keeping its own name would
    // be refused. Renaming must also leave its place in the list unchanged, so Office stands where
    // Work was.
    const QList<Case> cases = {
        {"its own name", {}, std::nullopt, {"Work", "Home"}},
        {"another account's name", "home", "There is already an account named Home.", {"Work", "Home"}},
        {"Main", "Main", "There is already an account named Main.", {"Work", "Home"}},
        {"a new name with blanks around it", " Office ", std::nullopt, {"Office", "Home"}},
    };
    open({"Work", "Home"});
    for (const Case& c : cases) {
        // Looked up again for each case through its position, as a rename changes the name but not
        // the order.
        const QUuid id = store->accounts().first().id;
        click(section(), "Rename…", id);
        ASSERT_NE(sheet(), nullptr) << c.name;
        auto* field = sheet()->findChild<QLineEdit*>("claude-account-rename");
        EXPECT_EQ(field->text(), store->accounts().first().name) << c.name;
        EXPECT_TRUE(shownTexts(sheet()).contains("Rename " + store->accounts().first().name)) << c.name;
        // A null string means leave the field alone. An empty but non-null one would clear it.
        if (!c.typed.isNull()) {
            field->selectAll();
            QTest::keyClicks(field, c.typed);
        }
        QTest::keyClick(field, Qt::Key_Return);
        QStringList names;
        // Read from the model and not the store, which shows that the rename also reached what the
        // interface displays.
        for (const ClaudeAccount& account : accounts->accounts()) names << account.name;
        EXPECT_EQ(names, c.namesAfter) << c.name;
        // The sheet closes exactly when there was no error, and stays open with the message
        // otherwise.
        EXPECT_EQ(sheet() == nullptr, !c.error.has_value()) << c.name;
        if (c.error) {
            EXPECT_EQ(sheet()->error(), *c.error) << c.name;
            click(sheet(), "Cancel");
            EXPECT_EQ(sheet(), nullptr) << c.name;
        }
    }
}

TEST_F(SectionTest, ThePickerSetsTheDefaultAccount) {
    open({"Work", "Home"});
    QComboBox* picker = section()->picker();
    EXPECT_TRUE(picker->isVisibleTo(section()));
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i) + "=" + picker->itemData(i).toString();
    // Each item carries the value that identifies its account: "main" for Main, and the id in
    // upper case without braces for the others.
    EXPECT_EQ(items, (QStringList{"Main=main", "Work=" + idOf("Work").toString(QUuid::WithoutBraces).toUpper(),
                                  "Home=" + idOf("Home").toString(QUuid::WithoutBraces).toUpper()}));
    struct Case {
        const char* name;
        QString choice;
        std::optional<QUuid> defaultAfter;
    };
    // The cases build on each other. The default goes from Main to Home, to Work and back to Main,
    // so each choice really changes something. Main is stored as no default at all.
    const QList<Case> cases = {
        {"an account becomes the default", "Home", idOf("Home")},
        {"another account replaces it", "Work", idOf("Work")},
        {"Main clears it", "Main", std::nullopt},
    };
    for (const Case& c : cases) {
        choose(c.choice);
        EXPECT_EQ(store->defaultAccountId(), c.defaultAfter) << c.name;
        EXPECT_EQ(accounts->defaultAccountId(), c.defaultAfter) << c.name;
        EXPECT_EQ(picker->currentText(), c.choice) << c.name;
    }
    EXPECT_FALSE(section()->error().has_value());
}

TEST_F(SectionTest, RemovingAsksAndOnlyTheRemoveButtonRemoves) {
    struct Case {
        const char* name;
        std::function<void(mirvel::DestructiveAlert*)> answer;
        bool removed;
    };
    // Return and Escape go to whichever widget the alert has focused, and both must leave the
    // account in place. The case that removes comes last, because the others need the account to
    // exist.
    const QList<Case> cases = {
        {"Cancel", [](mirvel::DestructiveAlert* a) { QTest::mouseClick(a->cancelButton(), Qt::LeftButton); }, false},
        {"Return", [](mirvel::DestructiveAlert*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
         false},
        {"Escape", [](mirvel::DestructiveAlert*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
         false},
        {"Remove", [](mirvel::DestructiveAlert* a) { QTest::mouseClick(a->destructiveButton(), Qt::LeftButton); },
         true},
    };
    open({"Work"});
    // Set directly on the store, so the model has to be reloaded before the picker can show it.
    ASSERT_EQ(store->setDefaultAccount(idOf("Work")), std::nullopt);
    accounts->reload();
    EXPECT_EQ(section()->picker()->currentText(), "Work");
    for (const Case& c : cases) {
        removeAnswering("Work", c.answer);
        // Store and model are both checked: the account must be gone from the saved data and from
        // what is shown, or from neither.
        EXPECT_EQ(store->accounts().isEmpty(), c.removed) << c.name;
        EXPECT_EQ(accounts->accounts().isEmpty(), c.removed) << c.name;
        if (!c.removed) {
            EXPECT_EQ(section()->picker()->currentText(), "Work") << c.name;
        }
    }
    EXPECT_EQ(store->defaultAccountId(), std::nullopt);
    EXPECT_FALSE(section()->picker()->isVisibleTo(section())) << "no accounts, no picker";
    EXPECT_EQ(section()->picker()->currentText(), "Main");
    EXPECT_FALSE(section()->error().has_value());
}

// A second account remains, so the picker stays in use and has to be moved off the removed one.
// The default must not pass to Work.
TEST_F(SectionTest, RemovingTheDefaultLeavesThePickerOnMain) {
    open({"Work", "Home"});
    choose("Home");
    removeAnswering("Home",
                    [](mirvel::DestructiveAlert* a) { QTest::mouseClick(a->destructiveButton(), Qt::LeftButton); });
    EXPECT_EQ(section()->picker()->currentText(), "Main");
    EXPECT_EQ(store->defaultAccountId(), std::nullopt);
}

TEST_F(SectionTest, AFailedRemovalStaysOnShowAfterALaterSuccess) {
    open({"Work", "Home"});
    // Only the deletion of the token fails. The account is removed even so, and the message has to
    // tell the user that its secret was left behind.
    secrets->deleteError = KeychainError(KeychainError::accessDenied);
    removeAnswering("Work",
                    [](mirvel::DestructiveAlert* a) { QTest::mouseClick(a->destructiveButton(), Qt::LeftButton); });
    const QString error =
        "Work was removed, but its token is still in the keyring (Keyring error 4: the keyring is locked).";
    EXPECT_EQ(section()->error(), error);
    EXPECT_TRUE(shownTexts(section()).contains(error));
    EXPECT_EQ(store->accounts().size(), 1) << "the account itself is gone";

    // A successful action would be an easy moment to clear old errors. This one must stay, because
    // the token is still in the keyring.
    choose("Home");
    EXPECT_EQ(store->defaultAccountId(), idOf("Home"));
    EXPECT_TRUE(shownTexts(section()).contains(error));
}

TEST_F(SectionTest, RowsShowTheTokensAge) {
    open({"Work"});
    // The token was saved at the fixture's fixed time, and the renewal date is one year after
    // that.
    EXPECT_TRUE(shownTexts(section()).contains("Token saved Mar 4, 2026 · renew by Mar 4, 2027"));
    const QDateTime leap(QDate(2028, 2, 29), QTime(12, 0), Qt::UTC);
    struct Case {
        const char* name;
        QLocale locale;
        QDateTime moment;
        QString text;
    };
    // The locale is passed explicitly, so the default set in SetUp plays no part. It decides the
    // order of day and month and whether there is a comma.
    const QList<Case> cases = {
        {"United States", QLocale(QLocale::English, QLocale::UnitedStates), now, "Mar 4, 2026"},
        {"Britain", QLocale(QLocale::English, QLocale::UnitedKingdom), now, "4 Mar 2026"},
        {"a leap day", QLocale(QLocale::English, QLocale::UnitedStates), leap, "Feb 29, 2028"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClaudeAccountsSection::abbreviatedDate(c.moment, c.locale), c.text) << c.name;
}

TEST_F(SectionTest, AddingAnAccountCapturesItsTokenFromTheTerminal) {
    const QString token = fakeClaudeToken('T');
    // Installed before the sign-in step starts, because that step runs the claude command found on
    // the search path.
    bin.install("claude", setupTokenPrinting(token), false);
    // Says the keyring is running, which is why the warning about temporary tokens must be absent
    // at the end.
    secrets->keeps = true;
    open();
    nameStep("Work");
    EXPECT_TRUE(shownTexts(sheet()).contains("Name the account"));
    click(sheet(), "Continue");
    ASSERT_NE(sheet(), nullptr);
    mirvel::TokenSignInSheet* signIn = sheet()->signInSheet();
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(shownTexts(sheet()).contains("Add Work"));
    EXPECT_TRUE(shownTexts(sheet()).contains(mirvel::TokenSignInSheet::explanation));
    // A QPointer becomes null when its object is destroyed, which lets the test see below that the
    // terminal is gone without touching freed memory.
    QPointer<TerminalHost> host = signIn->session().host();
    EXPECT_TRUE(pumpUntil([&] { return host->view()->engine().screenText().contains("Your OAuth token"); }))
        << "the run shows in the terminal";
    // Saved without any click: the sheet finds the token in the command's output by itself while
    // the command is still running.
    ASSERT_TRUE(pumpUntil([&] { return shownTexts(sheet()).contains("Token saved for Work."); }));
    EXPECT_EQ(signIn->doneButton()->text(), "Done");
    ASSERT_NE(signIn->session().pty(), nullptr) << "saving does not stop the command";
    // Noted now, because the session can no longer be asked once Done has closed the sheet.
    const int pid = signIn->session().pty()->pid();

    click(sheet(), "Done");
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_FALSE(settings->accountSheet().has_value());
    // The command sleeps for 600 seconds, so if it is gone within 5, closing the sheet ended it.
    EXPECT_TRUE(pumpUntil([&] { return testsupport::processGone(pid); }, 5s)) << "the command outlived the sheet";
    EXPECT_TRUE(pumpUntil([&] { return host.isNull(); })) << "the terminal, which showed the token, is gone";

    EXPECT_TRUE(shownTexts(section()).contains("Work"));
    EXPECT_TRUE(shownTexts(section()).contains("Token saved Mar 4, 2026 · renew by Mar 4, 2027"));
    EXPECT_TRUE(section()->picker()->isVisibleTo(section()));
    EXPECT_FALSE(shownTexts(section()).contains(temporary));

    // The raw file is read, and not the store, to see what really lies on disk. It may name the
    // account, but the token belongs in the keyring.
    const QByteArray file = testsupport::readBytes(data.filePath(ClaudeAccountStore::fileName));
    const QJsonArray list = QJsonDocument::fromJson(file).object().value("accounts").toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toObject().value("name").toString(), "Work");
    EXPECT_FALSE(file.contains("sk-ant")) << "the file holds no token";
    // Compares the complete token, which fails if the line end or the two blanks of the wrapped
    // output had stayed in it. It is compared as a bool, so a failure does not print the token.
    EXPECT_TRUE(store->credential(idOf("Work")) == ClaudeCredentialLookup::token(token)) << "not the printed token";
}

// The same key means different things depending on where the focus is: input for the command,
// nothing, Cancel or Done.
TEST_F(SectionTest, KeysInTheSignInStep) {
    const QString token = fakeClaudeToken('K');
    // In raw mode the terminal passes each key on as it is and echoes nothing. The empty file
    // "raw" signals that this mode is set, then dd stores a single byte in "key". The sleep keeps
    // the command alive, so that it doesn't end by itself.
    const QByteArray readsOneKey =
        "stty raw -echo; : > \"$REC/raw\"; dd bs=1 count=1 of=\"$REC/key\" 2>/dev/null; exec sleep 600";
    struct Case {
        const char* name;
        QByteArray behaviour;
        std::function<void(mirvel::TokenSignInSheet*)> focus;  // none: the terminal keeps it
        Qt::Key key;
        QByteArray received;  // what the command read
        bool closes;
    };
    // Types a complete, valid token first, so that Return in this field would have something to
    // save if it wrongly pressed a button.
    const auto pasteField = [token](mirvel::TokenSignInSheet* s) {
        QTest::mouseClick(s->findChild<QPushButton*>("token-paste-instead"), Qt::LeftButton);
        auto* field = s->findChild<QLineEdit*>("token-paste");
        field->setFocus();
        QTest::keyClicks(field, token);
    };
    // Escape must reach the command while it runs, since terminal programs use it. Once the token
    // is saved, the same key closes the sheet although the command is still running.
    const QList<Case> cases = {
        {"Escape in the terminal goes to the command", readsOneKey, nullptr, Qt::Key_Escape, "\x1b", false},
        {"Return in the terminal goes to the command", readsOneKey, nullptr, Qt::Key_Return, "\r", false},
        {"Return in the paste field presses nothing", readsOneKey, pasteField, Qt::Key_Return, {}, false},
        {"Escape in the paste field is Cancel", readsOneKey, pasteField, Qt::Key_Escape, {}, true},
        {"Escape once the token is saved is Done",
         setupTokenPrinting(fakeClaudeToken('S')),
         nullptr,
         Qt::Key_Escape,
         {},
         true},
    };
    open();
    for (const Case& c : cases) {
        bin.install("claude", c.behaviour, false);
        nameStep(QStringLiteral("Account"));
        click(sheet(), "Continue");
        ASSERT_NE(sheet(), nullptr) << c.name;
        mirvel::TokenSignInSheet* signIn = sheet()->signInSheet();
        // The terminal takes the focus by itself when the step opens. Waiting for that makes sure
        // the key below goes where the case says.
        ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == signIn->session().host()->view(); }))
            << c.name;
        const int pid = signIn->session().pty()->pid();
        // The one case with a different script is the one that prints a token, so comparing
        // scripts is enough to tell them apart.
        const bool saves = c.behaviour != readsOneKey;
        if (saves) {
            ASSERT_TRUE(pumpUntil([&] { return shownTexts(sheet()).contains("Token saved for Account."); })) << c.name;
            ASSERT_NE(QApplication::focusWidget(), nullptr) << c.name;
        }
        if (!saves) {
            // A key sent before the terminal is raw would be cooked (Return read as a line feed).
            ASSERT_TRUE(pumpUntil([&] { return QFile::exists(bin.recordDir() + "/raw"); })) << c.name;
            // Removed so that the next case waits for the marker of its own command and does not
            // find this one.
            QFile::remove(bin.recordDir() + "/raw");
        }
        if (c.focus) c.focus(signIn);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        // The byte travels through another process and a file, so the test waits for it. Cases
        // that expect nothing skip this step and rely on the checks below.
        if (!c.received.isEmpty()) {
            EXPECT_TRUE(pumpUntil([&] { return bin.recorded("key") == c.received; })) << c.name;
        }
        EXPECT_EQ(sheet() == nullptr, c.closes) << c.name;
        if (!saves) {
            EXPECT_TRUE(store->accounts().isEmpty()) << c.name << ": Return saved the pasted token";
        }
        // If the key closed the sheet, the command must end with it. Otherwise the sheet is
        // cancelled here, so that the next case can open its own.
        if (c.closes) {
            EXPECT_TRUE(pumpUntil([&] { return testsupport::processGone(pid); }, 5s)) << c.name;
        } else {
            click(sheet(), "Cancel");
            EXPECT_EQ(sheet(), nullptr) << c.name;
        }
        // The last case saves an account directly in the store's care. Removing it keeps the cases
        // independent, since a second "Account" would be refused as a duplicate, and the reload
        // brings the model in line.
        for (const ClaudeAccount& account : store->accounts()) store->remove(account.id);
        accounts->reload();
    }
}
