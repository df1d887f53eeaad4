#include "Mirvel/Accounts/TokenSignInSheet.h"

#include "Mirvel/Accounts/SignInSession.h"
#include "Mirvel/Accounts/SignInTerminal.h"
#include "Mirvel/Accounts/TokenSignInModel.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "support/AccountPrinting.h"
#include "support/FakeAgentBin.h"
#include "support/FakeClaudeToken.h"
#include "support/SignInFakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace std::chrono_literals;
using mirvel::SignInServices;
using mirvel::TokenSignInModel;
using mirvel::TokenSignInSheet;
using testsupport::CountingSpawner;
using testsupport::fakeClaudeToken;
using testsupport::pumpUntil;
using testsupport::shownTexts;

namespace {

const QString notFound = QStringLiteral("Claude Code was not found on your PATH.");
const QString implausible = QStringLiteral("That isn't a Claude token (it starts with sk-ant-oat01-).");

struct TokenSheetTest : ::testing::Test {
    QTemporaryDir data;
    QTemporaryDir empty;  // a search path without claude
    std::shared_ptr<ClaudeAccountStore> store = std::make_shared<ClaudeAccountStore>(
        data.path(), std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel accounts{store};
    std::shared_ptr<CountingSpawner> spawner = std::make_shared<CountingSpawner>();
    testsupport::FakeAgentBin bin;
    int done = 0;

    std::unique_ptr<TokenSignInSheet> shown(TokenSignInModel& model, SignInServices services) {
        auto sheet = std::make_unique<TokenSignInSheet>(&model, std::move(services));
        sheet->onDone = [this] { ++done; };
        sheet->show();
        return sheet;
    }
    static QLineEdit* pasteField(const TokenSignInSheet& sheet) {
        return sheet.findChild<QLineEdit*>(QStringLiteral("token-paste"));
    }
    static QPushButton* button(const TokenSignInSheet& sheet, const QString& text) {
        for (QPushButton* b : sheet.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    static bool shows(const QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }
};

}  // namespace

TEST_F(TokenSheetTest, ClosingWhileFindingClaudeStartsNoProcess) {
    struct Case {
        const char* name;
        bool destroyed;  // the presenter deleted the sheet before the search path came
    };
    const QList<Case> cases = {{"the sheet is gone", true}, {"the sheet is closed but still there", false}};
    bin.install("claude", "exec sleep 600", false);
    for (const Case& c : cases) {
        SignInServices::SearchPathAnswer pending;
        SignInServices services = testsupport::signInServices({}, spawner);
        services.searchPath = [&](SignInServices::SearchPathAnswer answer) { pending = std::move(answer); };
        TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
        done = 0;
        auto sheet = shown(model, services);
        ASSERT_TRUE(pending) << c.name;
        EXPECT_TRUE(model.findingClaude()) << c.name;
        EXPECT_TRUE(shownTexts(sheet.get()).contains("Finding Claude Code…")) << c.name;
        EXPECT_EQ(sheet->doneButton()->text(), "Cancel") << c.name;
        EXPECT_EQ(sheet->doneButton()->objectName(), "token-sign-in-done") << c.name;

        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        EXPECT_EQ(done, 1) << c.name;
        if (c.destroyed) sheet.reset();
        pending(testsupport::searchPathWith(bin));
        testsupport::pumpFor(100ms);
        EXPECT_EQ(spawner->spawns, 0) << c.name;
        EXPECT_FALSE(bin.ran()) << c.name;
    }
}

TEST_F(TokenSheetTest, TheTerminalComesFromTheThemeStoreAndLeavesItsFanOutOnClose) {
    bin.install("claude", "exec sleep 600", false);
    QTemporaryDir prefs;
    mirvel::ThemeStore theme(UserDefaults::open(prefs.filePath("preferences.json")), [] { return true; });
    SignInServices services = SignInServices::fromTheme(
        theme, [this](SignInServices::SearchPathAnswer answer) { answer(testsupport::searchPathWith(bin)); });
    services.spawner = spawner;
    TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
    auto sheet = shown(model, services);
    ASSERT_TRUE(pumpUntil([&] { return sheet->session().pty() != nullptr; }));
    const int pid = sheet->session().pty()->pid();
    QPointer<TerminalHost> host = sheet->session().host();
    EXPECT_EQ(theme.terminals().liveHosts(false), 1) << "the sign-in terminal follows the terminal look";
    ASSERT_TRUE(host->appearance().has_value());
    EXPECT_TRUE(*host->appearance() == theme.terminalLook()) << "not the user's terminal look";

    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(host.isNull()) << "the terminal, its screen and scrollback outlived the closing";
    EXPECT_EQ(theme.terminals().liveHosts(false), 0);
    EXPECT_TRUE(pumpUntil([&] { return testsupport::processGone(pid); }, 5s));
}

TEST_F(TokenSheetTest, WithoutClaudeThePasteFieldShowsAtOnce) {
    TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
    auto sheet = shown(model, testsupport::signInServices(empty.path(), spawner));
    EXPECT_FALSE(model.findingClaude());
    EXPECT_TRUE(shownTexts(sheet.get()).contains(notFound));
    EXPECT_FALSE(shownTexts(sheet.get()).contains("Finding Claude Code…"));
    EXPECT_TRUE(shows(pasteField(*sheet)));
    EXPECT_EQ(pasteField(*sheet)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pasteField(*sheet)->placeholderText(), "Paste the token the terminal printed");
    EXPECT_FALSE(shows(sheet->findChild<QPushButton*>("token-paste-instead")));
    EXPECT_EQ(spawner->spawns, 0);
    EXPECT_EQ(sheet->findChild<mirvel::SignInTerminal*>(), nullptr);
}

TEST_F(TokenSheetTest, SaveTokenTakesAnyTextAndEmptiesTheField) {
    const QString token = fakeClaudeToken('p');
    struct Case {
        const char* name;
        QString typed;
        bool enabled;
        TokenSignInModel::Phase phase;
    };
    const QList<Case> cases = {
        {"an empty field", "", false, {}},
        {"spaces only", "   ", true, TokenSignInModel::Phase::failed(implausible)},
        {"not a token", "hello", true, TokenSignInModel::Phase::failed(implausible)},
        {"a token with spaces around it", "  " + token + "  ", true, TokenSignInModel::Phase::saved("Work")},
    };
    for (const Case& c : cases) {
        const QList<ClaudeAccount> before = store->accounts();
        for (const ClaudeAccount& account : before) store->remove(account.id);
        TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
        auto sheet = shown(model, testsupport::signInServices(empty.path(), spawner));
        QPushButton* save = button(*sheet, "Save token");
        ASSERT_NE(save, nullptr) << c.name;
        pasteField(*sheet)->setText(c.typed);
        EXPECT_EQ(save->isEnabled(), c.enabled) << c.name;
        if (c.enabled) QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_TRUE(pasteField(*sheet)->text().isEmpty() || !c.enabled) << c.name << ": the field is emptied on save";
        EXPECT_TRUE(pumpUntil([&] { return model.phase() == c.phase; })) << c.name;
        if (c.phase.kind == TokenSignInModel::Phase::Kind::failed) {
            EXPECT_TRUE(shownTexts(sheet.get()).contains(c.phase.text)) << c.name;
        }
        if (c.phase.kind == TokenSignInModel::Phase::Kind::saved) {
            EXPECT_TRUE(shownTexts(sheet.get()).contains("Token saved for Work.")) << c.name;
            EXPECT_EQ(sheet->doneButton()->text(), "Done") << c.name;
            EXPECT_FALSE(shows(pasteField(*sheet))) << c.name;
            EXPECT_FALSE(shows(sheet->findChild<QPushButton*>("token-paste-instead"))) << c.name;
            ASSERT_EQ(store->accounts().size(), 1) << c.name;
            EXPECT_TRUE(store->credential(store->accounts().first().id) == ClaudeCredentialLookup::token(token))
                << c.name << ": not the pasted token";
        }
    }
}

TEST_F(TokenSheetTest, APastedTokenWithLineBreaksInsideIsJoined) {
    const QString token = fakeClaudeToken('n');
    TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
    auto sheet = shown(model, testsupport::signInServices(empty.path(), spawner));
    QLineEdit* field = pasteField(*sheet);
    field->setFocus();
    QApplication::clipboard()->setText(token.left(60) + "\n  " + token.mid(60) + "\n");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_FALSE(field->text().isEmpty());
    QTest::mouseClick(button(*sheet, "Save token"), Qt::LeftButton);
    QApplication::clipboard()->clear();
    ASSERT_TRUE(pumpUntil([&] { return model.phase() == TokenSignInModel::Phase::saved("Work"); }));
    EXPECT_TRUE(store->credential(store->accounts().first().id) == ClaudeCredentialLookup::token(token))
        << "not the pasted token";
}

TEST_F(TokenSheetTest, RenewingAnAccountRemovedMeanwhileSaysSoAndTitlesMain) {
    const ClaudeAccount work = store->add("Work", fakeClaudeToken('w')).value();
    accounts.reload();
    TokenSignInModel model(TokenSignInModel::Renew{work.id}, &accounts);
    auto sheet = shown(model, testsupport::signInServices(empty.path(), spawner));
    EXPECT_TRUE(shownTexts(sheet.get()).contains("Renew the token for Work"));
    ASSERT_EQ(store->remove(work.id), std::nullopt);
    pasteField(*sheet)->setText(fakeClaudeToken('r'));
    QTest::mouseClick(button(*sheet, "Save token"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return model.phase().kind == TokenSignInModel::Phase::Kind::failed; }));
    EXPECT_TRUE(shownTexts(sheet.get()).contains("That account no longer exists."));
    EXPECT_TRUE(shownTexts(sheet.get()).contains("Renew the token for Main"));
    EXPECT_TRUE(store->accounts().isEmpty());
}

TEST_F(TokenSheetTest, ARunThatEndsWithoutATokenOffersThePasteField) {
    bin.install("claude", "printf 'Something went wrong\\r\\n'; exit 1", false);
    TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
    auto sheet = shown(model, testsupport::signInServices(testsupport::searchPathWith(bin), spawner));
    EXPECT_TRUE(shows(sheet->findChild<QPushButton*>("token-paste-instead")));
    ASSERT_TRUE(pumpUntil([&] { return model.needsPaste(); }));
    EXPECT_EQ(bin.arguments(), QStringList{"setup-token"});
    EXPECT_TRUE(shows(pasteField(*sheet)));
    EXPECT_TRUE(shows(sheet->findChild<mirvel::SignInTerminal*>())) << "the terminal keeps the run's last words";
    EXPECT_EQ(model.phase(), TokenSignInModel::Phase{});
    EXPECT_EQ(sheet->session().exitCode(), 1);
    EXPECT_EQ(sheet->doneButton()->text(), "Cancel");
}

TEST_F(TokenSheetTest, PasteATokenInsteadSwapsTheLinkForTheFieldForGood) {
    bin.install("claude", "exec sleep 600", false);
    TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
    auto sheet = shown(model, testsupport::signInServices(testsupport::searchPathWith(bin), spawner));
    ASSERT_TRUE(pumpUntil([&] { return bin.ran(); }));
    auto* link = sheet->findChild<QPushButton*>("token-paste-instead");
    EXPECT_FALSE(shows(pasteField(*sheet)));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(shows(pasteField(*sheet)));
    EXPECT_FALSE(shows(link));
    EXPECT_TRUE(shows(sheet->findChild<mirvel::SignInTerminal*>()));
    const int pid = sheet->session().pty()->pid();
    sheet.reset();
    EXPECT_TRUE(pumpUntil([&] { return testsupport::processGone(pid); }, 5s)) << "the sheet going away ends the run";
    EXPECT_EQ(done, 0);
}
