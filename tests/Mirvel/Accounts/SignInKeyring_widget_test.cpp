// Adding an account through the settings with the token caught from a terminal, stored in a real keyring
// (a gnome-keyring-daemon on a session bus of the test's own) and read back by a new store.

#include "Mirvel/Accounts/ClaudeAccountSheet.h"
#include "Mirvel/Accounts/ClaudeAccountsSection.h"
#include "Mirvel/Accounts/ClaudeAccountsSettings.h"
#include "Mirvel/Desktop/KeychainSecretStore.h"

#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"

#include "support/AccountPrinting.h"
#include "support/FakeAgentBin.h"
#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/KeyringHarness.h"
#include "support/SignInFakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using testsupport::KeyringDaemon;
using testsupport::pumpUntil;
using testsupport::shownTexts;
namespace KeyringHarness = testsupport::KeyringHarness;

namespace {

// Both stores in the test are built with this one name, so the second looks for the token where
// the first put it.
const QString service = QStringLiteral("com.ferrolumine.Mirvel.test");

// Gives the first button whose text matches exactly, or null. The callers click the result
// unchecked, so the text must agree to the character, the single "…" included. Visibility is
// judged relative to the window, which skips buttons on hidden pages.
QPushButton* shownButton(const QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root->window())) return b;
    return nullptr;
}

}  // namespace

TEST(SignInKeyring, ACapturedTokenIsInTheKeyringAndNotInTheFile) {
    // The parent process only starts the child and returns; everything below runs in the child, on
    // its own bus.
    if (!KeyringHarness::inChild()) return KeyringHarness::runInChild(KeyringHarness::Bus::own);
    QTemporaryDir home, data;
    KeyringDaemon daemon(home.path(), KeyringDaemon::Start::unlocked);
    if (!daemon.waitUntilServing()) return daemon.skipOrFail();

    const QString token = testsupport::fakeClaudeToken('k');
    testsupport::FakeAgentBin bin;
    // Prints the token in colour and broken after 60 characters, with the rest on an indented
    // line, so the capture must drop the escape codes and join both pieces. The sleep keeps the
    // command alive: the token has to be taken from the output, not at the command's end.
    bin.install("claude",
                "printf 'Your OAuth token (valid for 1 year):\\r\\n\\r\\n\\033[33m%s\\r\\n  %s\\033[39m\\r\\n' '" +
                    token.left(60).toLatin1() + "' '" + token.mid(60).toLatin1() + "'\nexec sleep 600",
                false);
    auto store =
        std::make_shared<ClaudeAccountStore>(data.path(), std::make_shared<mirvel::KeychainSecretStore>(service),
                                             [] { return QDateTime::currentDateTimeUtc(); });
    ClaudeAccountsModel accounts(store);
    mirvel::ClaudeAccountsSettings settings(
        &accounts, testsupport::signInServices(testsupport::searchPathWith(bin),
                                               std::make_shared<testsupport::CountingSpawner>()));
    settings.show();
    EXPECT_FALSE(shownTexts(&settings).contains(mirvel::ClaudeAccountsSection::temporaryText));

    QTest::mouseClick(shownButton(&settings, "Add account…"), Qt::LeftButton);
    ASSERT_NE(settings.sheet(), nullptr);
    QTest::keyClicks(settings.sheet()->findChild<QLineEdit*>("claude-account-name"), "Work");
    QTest::mouseClick(shownButton(settings.sheet(), "Continue"), Qt::LeftButton);
    // The sheet pointer is asked for again on each round, because the sheet could close while
    // events are pumped.
    ASSERT_TRUE(
        pumpUntil([&] { return settings.sheet() && shownTexts(settings.sheet()).contains("Token saved for Work."); }));
    QTest::mouseClick(shownButton(settings.sheet(), "Done"), Qt::LeftButton);
    EXPECT_EQ(settings.sheet(), nullptr);

    ASSERT_EQ(accounts.accounts().size(), 1);
    const QUuid id = accounts.accounts().first().id;
    // Looking for the prefix instead of the whole token also finds a shortened copy.
    EXPECT_FALSE(testsupport::readBytes(store->filePath()).contains("sk-ant")) << "the file holds no token";
    // A second store shares no memory with the first. With the same directory and service name,
    // and no token in the file, the token it returns must have come from the keyring.
    ClaudeAccountStore again(data.path(), std::make_shared<mirvel::KeychainSecretStore>(service),
                             [] { return QDateTime::currentDateTimeUtc(); });
    EXPECT_TRUE(again.credential(id) == ClaudeCredentialLookup::token(token))
        << "the keyring did not give the token back";
}
