// Where "Open folder…" starts: beside the project opened last (its parent folder), else in the home folder, never
// in whatever folder the application happened to be started from.

#include "Mirvel/Chrome/LauncherView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include "support/EnvGuard.h"
#include "support/ModalDialog.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;

TEST(FolderChooserStart, TheChooserStartsBesideTheLastProjectElseAtHome) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath("home");
    // This folder becomes the working directory, so a chooser that fell back on the current
    // directory would show it and fail the comparison.
    const QString elsewhere = dir.filePath("started-here");
    for (const QString& folder : {home, elsewhere, dir.filePath("work/older"), dir.filePath("code/latest")})
        QDir().mkpath(folder);
    testsupport::EnvGuard homeGuard("HOME");
    qputenv("HOME", QFile::encodeName(home));
    const QString workingBefore = QDir::currentPath();
    // The working directory belongs to the whole process, which is why the old one is kept above
    // and set again at the end.
    QDir::setCurrent(elsewhere);

    struct Case {
        const char* name;
        QList<std::pair<QString, int>> recent;  // path, opened that many minutes ago
        QString expected;
    };
    // The trailing slash in "code/latest/" must not count as a level: the expected parent is
    // "code", not "code/latest". "gone/project" is never created and neither is its parent, so
    // only the home folder remains.
    const Case cases[] = {
        {"no project yet", {}, home},
        {"the latest of two", {{dir.filePath("work/older"), 60}, {dir.filePath("code/latest/"), 5}}, dir.filePath("code")},
        {"a project whose folder is gone", {{dir.filePath("gone/project"), 5}}, home},
    };
    for (const Case& c : cases) {
        auto defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
        ThemeStore theme{defaults, [] { return true; }};
        // Each case has its own data folder, so projects noted by one case can't show up in the
        // next.
        const QString data = dir.filePath(QStringLiteral("data-") + c.name);
        auto store = std::make_shared<WorkspaceStore>(data);
        for (const auto& [path, minutes] : c.recent)
            store->noteOpened(path, QDateTime::currentDateTimeUtc().addSecs(-60 * minutes));
        AppModelSetup setup;
        setup.environment = Environment{{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
        setup.theme = &theme;
        AppModel model(store, setup);
        LauncherView view(model, theme);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        QString shownFolder;
        // The handler is registered before the click because the click doesn't return while the
        // modal dialog is open. It rejects whatever dialog appears, which lets the click finish.
        // If that wasn't a file chooser, shownFolder stays empty and the check fails.
        testsupport::whenModalShown([&](QDialog* dialog) {
            if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) shownFolder = chooser->directory().absolutePath();
            dialog->reject();
        });
        QTest::mouseClick(view.openButton(), Qt::LeftButton);
        EXPECT_EQ(shownFolder, QDir(c.expected).absolutePath()) << c.name;
    }
    QDir::setCurrent(workingBefore);
}
