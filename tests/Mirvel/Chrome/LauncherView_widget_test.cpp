/*
 * Drives the start screen with real mouse clicks, against a real model and a store of recent
 * projects in a temporary folder. Tests that need recent projects note them in the store before
 * the view is shown, because showing is what makes it read the list. A click on a row, or a folder
 * that was chosen, goes on to the model, and its project path tells the outcome. Model and tests
 * share one store, so what a test notes is what the view lists.
 */
#include "Mirvel/Chrome/LauncherView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include "support/Files.h"
#include "support/ModalDialog.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;
using testsupport::pumpUntil;

namespace {

class LauncherTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};
    // Kept beside the model, which shares it, so that tests can note projects directly. It has to
    // be declared after the folder it lives in.
    std::shared_ptr<WorkspaceStore> store = std::make_shared<WorkspaceStore>(dir.filePath(QStringLiteral("data")));
    std::unique_ptr<AppModel> model;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        AppModelSetup setup;
        setup.environment = Environment{{"HOME", dir.filePath("home")}, {"PATH", "/usr/bin:/bin"}};
        setup.theme = &theme;
        model = std::make_unique<AppModel>(store, setup);
        model->adoptSearchPath(QStringLiteral("/usr/bin:/bin"));
    }

    // Creates the folder as well as naming it. A test that wants a missing folder takes
    // dir.filePath() alone.
    QString folder(const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Labels without text are left out, which skips the mark: it is a label that holds only a
    // pixmap.
    QStringList texts(const QWidget& view) {
        QStringList found;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (!label->text().isEmpty()) found << label->text();
        return found;
    }
};

}  // namespace

TEST_F(LauncherTest, WithoutRecentProjectsItShowsTheHeaderTheTextAndTheButtonOnly) {
    struct Case {
        const char* name;
        std::optional<QByteArray> recentFile;
    };
    // A damaged file must look just like no file. The case without one has to run first, because
    // both use the same store and the second leaves its file there.
    const Case cases[] = {{"no file", std::nullopt}, {"unreadable file", QByteArray("[{ not json")}};
    for (const Case& c : cases) {
        if (c.recentFile) testsupport::writeBytes(store->recentProjectsURL(), *c.recentFile);
        LauncherView view(*model, theme);
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view)) << c.name;
        // The whole list is compared, so an extra label, such as a heading over an empty list,
        // would fail here.
        EXPECT_EQ(texts(view), (QStringList{"Mirvel", "Open a project folder. Its agents work side by side here."}))
            << c.name;
        EXPECT_TRUE(view.rows().isEmpty()) << c.name;
        EXPECT_EQ(view.openButton()->text(), "Open folder…") << c.name;
        EXPECT_TRUE(view.openButton()->isVisible()) << c.name;
        auto* title = view.findChild<QLabel*>("start-title");
        ASSERT_NE(title, nullptr) << c.name;
        EXPECT_EQ(title->font().pixelSize(), 34) << c.name;
        EXPECT_TRUE(title->font().bold()) << c.name;
        EXPECT_EQ(title->textFormat(), Qt::PlainText) << c.name;
        auto* mark = view.findChild<QLabel*>("start-mark");
        ASSERT_NE(mark, nullptr) << c.name;
        EXPECT_EQ(mark->size(), QSize(40, 40)) << c.name;
        // (20, 20) is the middle of the 40 by 40 mark. A transparent pixel there would mean that
        // the pixmap has the right size but no drawing.
        EXPECT_FALSE(mark->pixmap().toImage().pixelColor(20, 20).alpha() == 0) << c.name << ": the mark is drawn";
    }
}

TEST_F(LauncherTest, RecentProjectsAreListedNewestFirstEvenWhenTheFolderIsGoneAndOpenOnAClick) {
    const QString older = folder("older");
    const QString gone = dir.filePath("gone-away");
    // The times are given explicitly and lie a minute apart, so the order doesn't depend on how
    // fast the two calls follow each other.
    store->noteOpened(older, QDateTime::currentDateTimeUtc().addSecs(-60));
    store->noteOpened(gone, QDateTime::currentDateTimeUtc());
    LauncherView view(*model, theme);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.rows()[0]->path(), gone);
    EXPECT_EQ(view.rows()[0]->accessibleName(), "gone-away");
    EXPECT_EQ(view.rows()[1]->path(), older);

    // A missing folder is handed over unchanged: opening it says it is missing.
    QTest::mouseClick(view.rows()[0], Qt::LeftButton);
    // The project may open only after the click has returned, so events are processed until the
    // model has a path.
    ASSERT_TRUE(pumpUntil([&] { return model->projectPath().has_value(); }));
    EXPECT_EQ(model->projectPath(), gone);
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->startsWith("The project folder is missing: " + gone));

    // The list is read again when the screen shows: the opened project comes first.
    ASSERT_TRUE(model->closeProject());
    // A time five seconds ahead is later than any entry made so far, including one made by the
    // click above.
    store->noteOpened(older, QDateTime::currentDateTimeUtc().addSecs(5));
    view.hide();
    view.show();
    // Still two rows: noting a known path again moves it to the front and adds no duplicate. The
    // rows are checked right after show(), without waiting for events.
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.rows()[0]->path(), older);
}

TEST_F(LauncherTest, ALongPathIsShortenedInTheMiddleOnOneLine) {
    // This makes 14 + 20 * 22 + 15 = 469 characters, far too many for the column at its widest.
    const QString longPath = "/home/someone/" + QString("very-long-folder-name/").repeated(20) + "the-project-end";
    store->noteOpened(longPath, QDateTime::currentDateTimeUtc());
    store->noteOpened("/short", QDateTime::currentDateTimeUtc().addSecs(-5));
    LauncherView view(*model, theme);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.rows().size(), 2);
    RecentProjectRow* row = view.rows()[0];
    const QString shown = row->shownPath();
    // Where the path is cut depends on the font, so only its two ends, the ellipsis (U+2026)
    // between them and the shorter length are checked.
    EXPECT_LT(shown.size(), longPath.size());
    EXPECT_TRUE(shown.startsWith("/home/some")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("the-project-end")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The short path can't wrap, so its row gives the height of one line to compare with.
    EXPECT_EQ(row->height(), view.rows()[1]->height()) << "one line high";
    EXPECT_EQ(view.rows()[1]->shownPath(), "/short");
    EXPECT_LE(row->width(), LauncherView::maxColumnWidth);
}

TEST_F(LauncherTest, TheFolderChooserAcceptsFoldersOnlyWithOpenAndCancellingChangesNothing) {
    LauncherView view(*model, theme);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QStringList before = texts(view);

    QString acceptText;
    // Starts with a mode other than the expected one, so the check below fails if the handler
    // never ran.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // Has to be registered before the click, which blocks until the dialog is closed.
    testsupport::whenModalShown([&](QDialog* dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(chooser, nullptr);
        mode = chooser->fileMode();
        if (auto* buttons = chooser->findChild<QDialogButtonBox*>())
            if (QPushButton* accept = buttons->button(QDialogButtonBox::Open)) acceptText = accept->text();
        // When the button box yields no text for its Open button, the label the dialog itself
        // reports is used instead.
        if (acceptText.isEmpty()) acceptText = chooser->labelText(QFileDialog::Accept);
        dialog->reject();
    });
    QTest::mouseClick(view.openButton(), Qt::LeftButton);
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_EQ(acceptText, "Open");
    EXPECT_EQ(model->projectPath(), std::nullopt);
    EXPECT_EQ(model->pendingProject(), std::nullopt);
    EXPECT_TRUE(store->recentProjects().isEmpty());
    EXPECT_EQ(texts(view), before);

    // A chosen folder is opened.
    const QString chosen = folder("chosen");
    // Replaces the dialog with a fixed answer, so no modal window opens and the click runs
    // straight through to the model.
    view.chooseFolder = [&](QWidget*, const QString&) { return std::optional<QString>(chosen); };
    QTest::mouseClick(view.openButton(), Qt::LeftButton);
    EXPECT_EQ(model->projectPath(), chosen);
}
