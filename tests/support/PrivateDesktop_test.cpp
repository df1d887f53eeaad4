// Sessions of a test's own run their bus with the test's private desktop, so that services the bus starts on
// demand (the keyring, a notification daemon) never write into the real home.

#include "support/KeyringHarness.h"
#include "support/PrivateDesktop.h"
#include "support/QtPrinting.h"
#include "support/XSession.h"

#include <gtest/gtest.h>

namespace {

const char* const sessionChild = "MIRVEL_PRIVATE_DESKTOP_SESSION";

}  // namespace

TEST(PrivateDesktop, AnXSessionsBusRunsWithThePrivateHomeAndFolders) {
    // The check itself is part of entering the child.
    if (!testsupport::inXSession(sessionChild)) return testsupport::runInXSession(sessionChild);
    SUCCEED();
}

TEST(PrivateDesktop, AKeyringSessionsBusRunsWithThePrivateHomeAndFolders) {
    if (!testsupport::KeyringHarness::inChild())
        return testsupport::KeyringHarness::runInChild(testsupport::KeyringHarness::Bus::own);
    testsupport::expectPrivateSessionBus();
}

TEST(PrivateDesktop, OutsideOfNamesEveryFolderNotInsideTheRoot) {
    const testsupport::PrivateDesktop desktop;
    ASSERT_TRUE(desktop.isValid());
    QProcessEnvironment environment = desktop.environment(QProcessEnvironment());
    EXPECT_EQ(testsupport::outsideOf(environment, desktop.root()), QStringList());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/root/.local/share"));
    environment.remove(QStringLiteral("XDG_STATE_HOME"));
    EXPECT_EQ(testsupport::outsideOf(environment, desktop.root()),
              (QStringList{"XDG_DATA_HOME=/root/.local/share", "XDG_STATE_HOME="}));
}
