#include "Mirvel/Accounts/TokenSignInModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

#include "support/AccountPrinting.h"
#include "support/FakeClaudeToken.h"
#include "support/RefusingSecrets.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace cobaltine;
using mirvel::TokenSignInModel;
using testsupport::fakeClaudeToken;
using Kind = TokenSignInModel::Phase::Kind;

namespace {

const QString implausible = QStringLiteral("That isn't a Claude token (it starts with sk-ant-oat01-).");

class SignInModelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<testsupport::RefusingSecrets> secrets = std::make_shared<testsupport::RefusingSecrets>();
    std::shared_ptr<ClaudeAccountStore> store =
        std::make_shared<ClaudeAccountStore>(dir.path(), secrets, [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel accounts{store};

    bool holds(const QUuid& id, const QString& token) {
        return store->credential(id) == ClaudeCredentialLookup::token(token);
    }
    // Lets the model's own save task run.
    static void settle() { testsupport::pumpFor(std::chrono::milliseconds(20)); }
};

}  // namespace

TEST_F(SignInModelTest, SavingCleansChecksAndStoresByPurpose) {
    const ClaudeAccount work = store->add("Work", fakeClaudeToken('w')).value();
    const ClaudeAccount gone = store->add("Gone", fakeClaudeToken('g')).value();
    ASSERT_EQ(store->remove(gone.id), std::nullopt);
    const QString fresh = fakeClaudeToken('f');
    const QString wrapped = fresh.left(40) + "\n  " + fresh.mid(40, 40) + "\r\n\t" + fresh.mid(80) + QChar(0x2028);
    struct Case {
        const char* name;
        TokenSignInModel::Purpose purpose;
        QString text;
        TokenSignInModel::Phase phase;
        QString title;
        int accountsAfter;
    };
    const QList<Case> cases = {
        {"a new account", TokenSignInModel::Add{"Home"}, fresh, TokenSignInModel::Phase::saved("Home"), "Add Home", 2},
        {"a paste with spaces and line breaks inside is joined", TokenSignInModel::Add{"Spare"}, wrapped,
         TokenSignInModel::Phase::saved("Spare"), "Add Spare", 3},
        {"renewing an account", TokenSignInModel::Renew{work.id}, fresh, TokenSignInModel::Phase::saved("Work"),
         "Renew the token for Work", 3},
        {"white space only", TokenSignInModel::Add{"Blank"}, " \n\t ", TokenSignInModel::Phase::failed(implausible),
         "Add Blank", 3},
        {"nothing", TokenSignInModel::Add{"Blank"}, "", TokenSignInModel::Phase::failed(implausible), "Add Blank", 3},
        {"not a token", TokenSignInModel::Renew{work.id}, "sk-ant-api03-" + fresh.mid(13),
         TokenSignInModel::Phase::failed(implausible), "Renew the token for Work", 3},
        {"renewing an account removed meanwhile", TokenSignInModel::Renew{gone.id}, fresh,
         TokenSignInModel::Phase::failed("That account no longer exists."), "Renew the token for Main", 3},
        {"adding under a name taken meanwhile", TokenSignInModel::Add{"work"}, fresh,
         TokenSignInModel::Phase::failed("There is already an account named Work."), "Add work", 3},
    };
    for (const Case& c : cases) {
        TokenSignInModel model(c.purpose, &accounts);
        model.save(c.text);
        EXPECT_EQ(model.phase(), c.phase) << c.name;
        EXPECT_EQ(model.needsPaste(), c.phase.kind == Kind::failed) << c.name;
        EXPECT_EQ(model.title(), c.title) << c.name;
        EXPECT_EQ(store->accounts().size(), c.accountsAfter) << c.name;
        EXPECT_EQ(accounts.accounts(), store->accounts()) << c.name << ": the accounts model follows every save";
    }
    EXPECT_TRUE(holds(work.id, fresh)) << "the renewed token";
    EXPECT_TRUE(holds(store->accounts().at(2).id, fresh)) << "the joined paste";
}

TEST_F(SignInModelTest, ACapturedTokenIsSavedOnceAndLaterOutputIsDropped) {
    const ClaudeAccount work = store->add("Work", fakeClaudeToken('w')).value();
    TokenSignInModel model(TokenSignInModel::Renew{work.id}, &accounts);
    const QByteArray first = fakeClaudeToken('1').toLatin1();
    const QByteArray second = fakeClaudeToken('2').toLatin1();
    model.feed("Your OAuth token:\r\n\r\n" + first.left(60));
    model.feed(first.mid(60) + "\r\n");
    EXPECT_EQ(model.phase().kind, Kind::waiting) << "saved from a task of its own";
    settle();
    EXPECT_EQ(model.phase(), TokenSignInModel::Phase::saved("Work"));
    EXPECT_TRUE(holds(work.id, QString::fromLatin1(first)));

    model.feed(second + "\r\n");
    settle();
    EXPECT_TRUE(model.capture().text().isEmpty()) << "output after the save is not kept";
    EXPECT_TRUE(holds(work.id, QString::fromLatin1(first))) << "a second token is not saved";
    model.requestPaste();
    model.runEnded();
    EXPECT_FALSE(model.needsPaste()) << "nothing asks for the paste field once saved";
}

TEST_F(SignInModelTest, OutputWhileSavingOrSavedIsNotFed) {
    TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
    model.feed("Paste code here if prompted > ");
    const qsizetype before = model.capture().text().size();
    ASSERT_GT(before, 0);
    qsizetype keptDuringSave = -1;
    Kind phaseDuringSave = Kind::waiting;
    secrets->onWrite = [&] {
        phaseDuringSave = model.phase().kind;
        model.feed("more output while the keyring works\r\n");
        keptDuringSave = model.capture().text().size();
    };
    model.save(fakeClaudeToken('w'));
    EXPECT_EQ(phaseDuringSave, Kind::saving);
    EXPECT_EQ(keptDuringSave, before);
    EXPECT_EQ(model.phase(), TokenSignInModel::Phase::saved("Work"));
    model.feed("and after it\r\n");
    EXPECT_EQ(model.capture().text().size(), before);
}

TEST_F(SignInModelTest, AfterAFailedSaveOutputIsFedButNoSecondTokenComes) {
    secrets->writeError = KeychainError(KeychainError::accessDenied);
    TokenSignInModel model(TokenSignInModel::Add{"Work"}, &accounts);
    model.feed(fakeClaudeToken('1').toLatin1() + "\r\n");
    settle();
    EXPECT_EQ(model.phase(), TokenSignInModel::Phase::failed("Keyring error 4: the keyring is locked"));
    EXPECT_TRUE(model.needsPaste());

    secrets->writeError.reset();
    model.feed("still running\r\n");
    EXPECT_TRUE(model.capture().done());
    model.feed(fakeClaudeToken('2').toLatin1() + "\r\n");
    settle();
    EXPECT_EQ(model.phase().kind, Kind::failed) << "the capture yields one token per run";
    EXPECT_TRUE(store->accounts().isEmpty());
}

TEST_F(SignInModelTest, PasteFieldIsAskedForOnceAndForGood) {
    struct Case {
        const char* name;
        std::function<void(TokenSignInModel&)> act;
        bool needsPaste;
    };
    const QList<Case> cases = {
        {"a fresh sign-in", [](TokenSignInModel&) {}, false},
        {"the link", [](TokenSignInModel& m) { m.requestPaste(); }, true},
        {"the run ended while waiting", [](TokenSignInModel& m) { m.runEnded(); }, true},
        {"a failed paste", [](TokenSignInModel& m) { m.save(" "); }, true},
        {"the run ended after a save",
         [](TokenSignInModel& m) {
             m.save(fakeClaudeToken('s'));
             m.runEnded();
         },
         false},
        {"a good paste after a bad one keeps the field",
         [](TokenSignInModel& m) {
             m.save("x");
             m.save(fakeClaudeToken('t'));
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        TokenSignInModel model(TokenSignInModel::Add{QStringLiteral("Account %1").arg(++n)}, &accounts);
        int changes = 0;
        QObject::connect(&model, &TokenSignInModel::needsPasteChanged, [&] { ++changes; });
        c.act(model);
        EXPECT_EQ(model.needsPaste(), c.needsPaste) << c.name;
        model.requestPaste();
        EXPECT_EQ(model.needsPaste(), c.needsPaste || model.phase().kind != Kind::saved)
            << c.name << ": once asked for, it stays";
        EXPECT_LE(changes, 1) << c.name;
        EXPECT_TRUE(model.findingClaude()) << c.name << ": until the sheet has the search path";
    }
}
