/*
 * Checks that a save action writes a board through its store and turns a failed save into a single
 * notice, but only while its owner object lives. Each test builds the action on a root inside a
 * temporary folder, calls it with a board, then looks at the files on disk and at the collected
 * notices.
 */
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Store/WorkspaceSaveAction.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace cobaltine;

namespace {

struct SaveActionTest : ::testing::Test {
    QTemporaryDir temp;
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    QStringList notices;

    std::function<void(const Workspace&)> action(const QString& root) {
        return workspaceSaveAction(owner.get(), std::make_shared<WorkspaceStore>(root),
                                   [this](const QString& notice) { notices << notice; });
    }
    QString fileOf(const WorkspaceStore& store, const Workspace& workspace) const {
        return store.directory(workspace.projectPath) + '/' + formatUuid(workspace.id) + ".json";
    }
};

}  // namespace

TEST_F(SaveActionTest, WritesTheBoardThroughTheStore) {
    const Workspace board = Workspace::create("Board", "/p");
    action(temp.path())(board);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(fileOf(WorkspaceStore(temp.path()), board)));
}

TEST_F(SaveActionTest, AFailureBecomesTheOwnersNotice) {
    const QString root = temp.filePath("data");
    // A plain file where the root folder belongs makes folder creation fail with "Not a
    // directory".
    QFile blocker(root);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    action(root)(Workspace::create("My board", "/p"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], "Couldn't save My board: The folder “" + WorkspaceStore(root).directory("/p") +
                              "” couldn't be created: Not a directory.");
}

TEST_F(SaveActionTest, DoesNothingOnceTheOwnerIsGone) {
    const QString root = temp.filePath("data");
    // The action is built while the owner is still alive, since building it takes the owner's
    // pointer; afterwards not even the root folder may appear.
    auto save = action(root);
    owner.reset();
    save(Workspace::create("Board", "/p"));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(notices.isEmpty());
}
