// The keys the README lists are the keys that work: each one is the key of a menu command of that name in the
// real entry's menus (or the board's own key out of a terminal), so the README never promises a key that does
// nothing.

#include "Mirvel/Shell/CobaltineApp.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Shell/AppDelegate.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

using namespace cobaltine;
using namespace mirvel;

namespace {

// One key of the README paired with the command its table row gives for it. The key is already
// spelled out in full, so it can be parsed on its own.
struct ReadmeKey {
    QString key;
    QString command;
};

// The rows of the README's "| Keys | Command |" table, one per key: "Ctrl+Shift+0 / 1 / 2" with
// "Actual Size / Fit All / Arrange in Grid" gives three.
QList<ReadmeKey> readmeKeys(QString& problem) {
    // MIRVEL_SOURCE_DIR is a string the build defines. It is joined to the literal at compile
    // time, so the README of the source tree is read wherever the test runs.
    const QString readme = QString::fromUtf8(testsupport::readBytes(QStringLiteral(MIRVEL_SOURCE_DIR "/README.md")));
    const QStringList lines = readme.split(QLatin1Char('\n'));
    // The whole line has to match, spaces included. Rewording the header in the README makes this
    // -1, and the test stops with "no keys table".
    const qsizetype header = lines.indexOf(QStringLiteral("| Keys | Command |"));
    if (header < 0) {
        problem = QStringLiteral("no keys table");
        return {};
    }
    QList<ReadmeKey> rows;
    // Two lines on from the header skips the separator row under it. The table ends at the first
    // line that does not begin with a bar.
    for (qsizetype i = header + 2; i < lines.size() && lines[i].startsWith(QLatin1Char('|')); ++i) {
        // The bar that opens a row leaves an empty cell 0, so the keys are in cell 1 and the
        // commands in cell 2. value() gives an empty string for a cell that is absent, where
        // indexing would assert.
        const QStringList cells = lines[i].split(QLatin1Char('|'));
        const QStringList keys = cells.value(1).trimmed().split(QStringLiteral(" / "));
        const QStringList commands = cells.value(2).trimmed().split(QStringLiteral(" / "));
        if (keys.size() != commands.size()) {
            problem = QStringLiteral("keys and commands do not pair up: ") + lines[i];
            return {};
        }
        // The prefix starts empty on each row, so modifiers do not carry over from the row above.
        // A key without a plus sign that comes first in its row stays as written.
        QString prefix;
        for (qsizetype k = 0; k < keys.size(); ++k) {
            QString key = keys[k];
            // "1" after "Ctrl+Shift+0" means "Ctrl+Shift+1".
            if (key.contains(QLatin1Char('+')))
                prefix = key.left(key.lastIndexOf(QLatin1Char('+')) + 1);
            else
                key = prefix + key;
            rows.append({key, commands[k]});
        }
    }
    return rows;
}

// Walks the menus depth first. The action that opens a submenu is listed as well as the actions
// inside it, so nested commands are found at any depth.
void collectActions(const QList<QAction*>& actions, QList<QAction*>& into) {
    for (QAction* action : actions) {
        into.append(action);
        if (QMenu* menu = action->menu()) collectActions(menu->actions(), into);
    }
}

}  // namespace

TEST(ReadmeKeys, EveryKeyTheReadmeListsRunsTheCommandItNames) {
    QString problem;
    const QList<ReadmeKey> rows = readmeKeys(problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // Guards against an empty pass: with no rows the loop below would check nothing and still
    // succeed.
    ASSERT_GE(rows.size(), 10);

    QTemporaryDir dir;
    ThemeStore theme{UserDefaults::open(QString()), [] { return true; }};
    QProcessEnvironment env;
    env.insert("TQ_DATA_DIR", dir.filePath("data"));
    env.insert("HOME", dir.filePath("home"));
    env.insert("PATH", "/usr/bin:/bin");
    AppModel::Setup setup;
    setup.helperPath = QStringLiteral(MIRVEL_TQ_HOOK);
    auto app = std::make_unique<CobaltineApp>(std::make_shared<WorkspaceStore>(dir.filePath("data")), theme, env,
                                              std::move(setup));
    // Replaced before launch, so that nothing the application does through this hook can end the
    // test process.
    app->delegate().terminate = [] {};
    app->launch();
    // The menus are collected after start-up has finished, since the checks below work on this one
    // list of actions.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return app->model().isBootstrapped(); }));
    QList<QAction*> actions;
    collectActions(app->mainWindow().menuBar()->actions(), actions);

    for (const ReadmeKey& row : rows) {
        // PortableText reads names such as "Ctrl+Shift+0" the same way in every locale. The lookup
        // below takes the first chord of the sequence.
        const QKeySequence key = QKeySequence::fromString(row.key, QKeySequence::PortableText);
        const auto command = Shortcuts::commandFor(key[0]);
        ASSERT_TRUE(command.has_value()) << row.key.toStdString() << " is no key of the application";
        // The board's own key, in no menu.
        if (*command == ShortcutCommand::leaveTerminal) {
            EXPECT_TRUE(row.command.contains(QLatin1String("out of a terminal"))) << row.command.toStdString();
            continue;
        }
        const bool inMenus = std::any_of(actions.cbegin(), actions.cend(), [&](const QAction* action) {
            // The ampersand marks the mnemonic letter in a menu text and is no part of the name
            // the README gives.
            const QString text = QString(action->text()).remove(QLatin1Char('&'));
            // A command may carry more words after its name: "Undo" also matches "Undo Arrange in
            // Grid". The added space keeps a longer word that merely begins the same from
            // matching.
            const bool named = text == row.command || text.startsWith(row.command + QLatin1Char(' '));
            // An action can have several shortcuts, and the README may list any of them.
            return named && action->shortcuts().contains(key);
        });
        // An expectation and not an assertion, so one run reports all rows whose command is
        // missing from the menus.
        EXPECT_TRUE(inMenus) << row.key.toStdString() << " (" << row.command.toStdString()
                             << ") is the key of no menu command of that name";
    }
    app->model().prepareToQuit(false);
}
