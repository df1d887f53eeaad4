// The settings window of the real application under an X server, as a person uses it: panes picked in the
// sidebar, the transparency slider dragged, switches flipped, the font size stepped with a console on the board;
// what is stored afterwards, and that the last pane is remembered over a restart.

#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Records/Workspace.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/Files.h"
#include "support/OutsideSession.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QImage>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::Accessible;
using testsupport::OutsideApp;
using testsupport::pollUntil;

namespace {

// The centre is in the same screen coordinates that app.click takes, so the result can be passed
// to it directly.
QPoint middleOf(const Accessible& object) { return object.rect.center(); }

// The tallest band of rows with text on them in `picture` (a line of glyphs, or the caret): pixels far from
// the picture's commonest colour. Grows with the font's line height.
int tallestInkBand(const QImage& picture) {
    // The background is taken to be the colour that occurs most often, so the measure works on
    // dark and light themes without knowing their palettes.
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
    QRgb background = 0;
    // Starting below zero lets the first colour win whatever its count. An empty picture, such as
    // the crop of a screenshot that could not be read, has no colours and no rows, so the function
    // returns 0 for it.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    int tallest = 0;
    int band = 0;
    for (int y = 0; y < picture.height(); ++y) {
        bool inked = false;
        for (int x = 0; x < picture.width() && !inked; ++x) {
            const QRgb p = picture.pixel(x, y);
            // The differences of the three channels are added up, at most 765, and only a sum
            // above 150 counts as ink. On a background of 30, 30, 30 a pixel of 200, 200, 200
            // gives 510 and counts; a faint glyph edge of 70, 70, 70 gives 120 and does not.
            inked = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                        std::abs(qBlue(p) - qBlue(background)) >
                    150;
        }
        // A row without ink ends the band, so separate lines of text are not added together: 3
        // inked rows, a blank one and 5 more give 5, not 8.
        band = inked ? band + 1 : 0;
        tallest = std::max(tallest, band);
    }
    return tallest;
}

// Drives the running application from outside: it finds objects in the accessibility tree, sends
// mouse and key input to their screen positions, and opens the preference files once the
// application has ended. Each test first checks for the outside session; without one it hands over
// to runInOutsideSession and skips the rest of its body.
class SettingsOutside : public ::testing::Test {
protected:
    OutsideApp app;

    void SetUp() override {
        // SetUp also runs for a test that is about to hand over to the outside session, and
        // nothing needs preparing then.
        if (!testsupport::inOutsideSession()) return;
        // This has to be in app.extra before a test calls start(). The tests then wait for the
        // settings window without clicking anything to open it.
        app.extra.insert(QStringLiteral("TQ_OPEN_SETTINGS"), QStringLiteral("1"));
    }

    // The first object of that role and name that is on the screen now.
    std::optional<Accessible> onScreen(const QString& role, const QString& name) const {
        // An empty role matches any role. Objects in the tree without the "showing" state are
        // passed over, so a test can use this to tell which pane is in front. The result is a
        // snapshot: its rectangle and states do not follow later changes, so look the object up
        // again after an action.
        for (const Accessible& object : app.accessibleTree())
            if ((role.isEmpty() || object.role == role) && object.name == name &&
                object.states.contains(QStringLiteral("showing")))
                return object;
        return std::nullopt;
    }
    std::optional<Accessible> waitOnScreen(const QString& role, const QString& name, int seconds = 15) const {
        std::optional<Accessible> found;
        // Each round overwrites `found`, so after a timeout it holds the last failed lookup,
        // nullopt. That is why the result of pollUntil is not needed here.
        pollUntil([&] { return (found = onScreen(role, name)).has_value(); }, std::chrono::seconds(seconds));
        return found;
    }
    // The settings window is up, with its sidebar.
    bool settingsShown() const {
        // The sidebar stands for the whole window. It gets 20 seconds instead of the usual 15,
        // because this wait comes right after the launch.
        return waitOnScreen(QStringLiteral("filler"), QStringLiteral("Settings panes"), 20).has_value();
    }
    bool clickNamed(const QString& role, const QString& name) const {
        // The position is read just before the click, so a layout that moved since an earlier
        // lookup does no harm. An object that never shows gives false, and nothing is clicked.
        const auto found = waitOnScreen(role, name);
        return found && app.click(middleOf(*found));
    }
    // What the tree holds, for a failure's message.
    std::string tree() const {
        // One line per object, indented by its depth, with role, name and states: the very values
        // onScreen compares.
        QString text;
        for (const Accessible& object : app.accessibleTree())
            text += QString(object.depth, QLatin1Char(' ')) + object.role + QStringLiteral(" \"") + object.name +
                    QStringLiteral("\" ") + object.states.join(QLatin1Char(',')) + QLatin1Char('\n');
        return text.toStdString();
    }
    // Isolated preferences live in the data folder, standard ones in the config folder under
    // app.dir. A test opens both to show which of the two was written.
    QString isolatedFile() const { return QDir(app.data).filePath(PreferencesStorage::isolatedFileName); }
    QString standardFile() const {
        return QDir(app.dir.filePath(QStringLiteral("config")))
            .filePath(QStringLiteral("Mirvel/") + PreferencesStorage::standardFileName);
    }
};

}  // namespace

// One launch goes through three panes, and the stored values are checked together at the end, so
// each step relies on the choices made before it.
TEST_F(SettingsOutside, TheBoardAppearanceAndAgentsPanesStoreWhatIsChosenInTheIsolatedPreferences) {
    if (!testsupport::inOutsideSession()) return testsupport::runInOutsideSession(testsupport::personTools());
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(settingsShown()) << app.screenshot(QStringLiteral("no-settings.png")).toStdString();
    EXPECT_TRUE(onScreen(QStringLiteral("filler"), QStringLiteral("Settings")).has_value()) << tree();
    ASSERT_TRUE(onScreen(QStringLiteral("check box"), QStringLiteral("Keep terminals dark")).has_value())
        << "opens on Appearance\n"
        << tree();
    // Sidebar rows appear in the tree as check boxes, like the switches inside the panes, and the
    // selected row is the checked one.
    const auto appearanceRow = onScreen(QStringLiteral("check box"), QStringLiteral("Appearance"));
    ASSERT_TRUE(appearanceRow.has_value());
    EXPECT_TRUE(appearanceRow->states.contains(QStringLiteral("checked"))) << "the selected row";

    // Light with terminals following the theme: the hint shows; terminals kept dark: it goes.
    const QString hint = QStringLiteral("Using a light terminal? In Claude Code run /theme and pick a light theme.");
    // The hint has to be absent first, or finding it after the click on Light would prove nothing.
    EXPECT_FALSE(onScreen(QStringLiteral("label"), hint).has_value());
    ASSERT_TRUE(clickNamed(QStringLiteral("check box"), QStringLiteral("Light")));
    EXPECT_TRUE(waitOnScreen(QStringLiteral("label"), hint, 10).has_value())
        << app.screenshot(QStringLiteral("light.png")).toStdString();
    ASSERT_TRUE(clickNamed(QStringLiteral("check box"), QStringLiteral("Keep terminals dark")));
    // A disappearance cannot be awaited with waitOnScreen, so the poll runs until the lookup comes
    // back empty.
    EXPECT_TRUE(pollUntil([&] { return !onScreen(QStringLiteral("label"), hint); }, 10s))
        << app.screenshot(QStringLiteral("kept-dark.png")).toStdString();

    // Agents: YOLO allowed for Codex.
    ASSERT_TRUE(clickNamed(QStringLiteral("check box"), QStringLiteral("Agents")));
    ASSERT_TRUE(clickNamed(QStringLiteral("check box"), QStringLiteral("Allow YOLO mode for Codex")));
    // The click and the tree belong to another process, so the new state may show up late. Each
    // round looks the switch up again instead of using an old snapshot.
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto yolo = onScreen(QStringLiteral("check box"), QStringLiteral("Allow YOLO mode for Codex"));
            return yolo && yolo->states.contains(QStringLiteral("checked"));
        },
        10s))
        << app.screenshot(QStringLiteral("agents.png")).toStdString();
    app.screenshot(QStringLiteral("agents.png"));

    // Board: the transparency slider dragged past its end.
    ASSERT_TRUE(clickNamed(QStringLiteral("check box"), QStringLiteral("Board")));
    const auto slider = waitOnScreen(QStringLiteral("slider"), QStringLiteral("Window transparency"));
    ASSERT_TRUE(slider.has_value()) << app.screenshot(QStringLiteral("board.png")).toStdString();
    // The press lands 4 pixels inside the left end, at half height, so it surely hits the slider.
    const QPoint start(slider->rect.left() + 4, slider->rect.center().y());
    ASSERT_TRUE(
        OutsideApp::xdotool({QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y())}));
    ASSERT_TRUE(OutsideApp::xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // The pointer moves in steps of 20 so that the application sees a drag and not one jump. The
    // last position is more than 40 pixels past the right end: for a slider from 100 to 300 it
    // runs from 104 to 344.
    for (int x = start.x(); x <= slider->rect.right() + 60; x += 20)
        ASSERT_TRUE(OutsideApp::xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(start.y())}));
    ASSERT_TRUE(OutsideApp::xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    // The overshoot is held at the slider's maximum, shown as 50% and stored below as 0.5.
    EXPECT_TRUE(waitOnScreen(QStringLiteral("label"), QStringLiteral("50%")).has_value())
        << app.screenshot(QStringLiteral("dragged.png")).toStdString();
    const QString picture = app.screenshot(QStringLiteral("board-pane.png"));
    EXPECT_FALSE(QImage(picture).isNull());
    // The application has to end before its files are opened, so that the test reads what it
    // finally left on disk.
    ASSERT_TRUE(app.terminate()) << app.log().toStdString();

    const auto isolated = UserDefaults::open(isolatedFile());
    EXPECT_EQ(isolated->get<QString>(QStringLiteral("settings.lastPane")), QStringLiteral("board"));
    // 0.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(isolated->get<double>(QStringLiteral("board.transparency")), 0.5) << "stored as a double";
    EXPECT_EQ(isolated->get<QString>(QStringLiteral("appearance.mode")), QStringLiteral("light"));
    EXPECT_EQ(isolated->get<bool>(QStringLiteral("appearance.keepTerminalsDark")), true);
    EXPECT_EQ(isolated->get<bool>(QStringLiteral("allowCodexYolo")), true);
    // The same keys must be absent from the standard file: a run on isolated preferences may not
    // change the user's own.
    const auto standard = UserDefaults::open(standardFile());
    EXPECT_EQ(standard->value(QStringLiteral("settings.lastPane")), std::nullopt);
    EXPECT_EQ(standard->value(QStringLiteral("board.transparency")), std::nullopt);
    EXPECT_EQ(standard->value(QStringLiteral("allowCodexYolo")), std::nullopt);
}

// Both launches use the same fixture and so the same folders; only the preference file carries the
// choice from one to the other.
TEST_F(SettingsOutside, TheNextStartOpensOnThePaneLastPicked) {
    if (!testsupport::inOutsideSession()) return testsupport::runInOutsideSession(testsupport::personTools());
    // The standard preferences (in this session's private config folder): the isolated ones start empty at
    // every launch.
    app.extra.insert(QStringLiteral("TQ_DATA_DIR"), QString());
    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(settingsShown()) << app.screenshot(QStringLiteral("first.png")).toStdString();
    // Proves that the first launch does not open on Board already. Otherwise the second launch
    // would show nothing about remembering.
    EXPECT_FALSE(onScreen(QStringLiteral("slider"), QStringLiteral("Window transparency")).has_value());
    ASSERT_TRUE(clickNamed(QStringLiteral("check box"), QStringLiteral("Board")));
    // Waiting for the pane makes sure the click has taken effect before the application is told to
    // end.
    ASSERT_TRUE(waitOnScreen(QStringLiteral("slider"), QStringLiteral("Window transparency")).has_value());
    ASSERT_TRUE(app.terminate()) << app.log().toStdString();
    EXPECT_EQ(UserDefaults::open(standardFile())->get<QString>(QStringLiteral("settings.lastPane")),
              QStringLiteral("board"));

    // The second launch gets its own log, so a failure prints the output of this run and not of
    // the first.
    ASSERT_TRUE(app.start(QStringLiteral("second.log"))) << app.log(QStringLiteral("second.log")).toStdString();
    ASSERT_TRUE(settingsShown());
    EXPECT_TRUE(waitOnScreen(QStringLiteral("slider"), QStringLiteral("Window transparency")).has_value())
        << app.screenshot(QStringLiteral("second.png")).toStdString();
    const auto boardRow = onScreen(QStringLiteral("check box"), QStringLiteral("Board"));
    ASSERT_TRUE(boardRow.has_value());
    EXPECT_TRUE(boardRow->states.contains(QStringLiteral("checked")));
    // Appearance is the pane shown when nothing is remembered, so its switch must not be on the
    // screen now.
    EXPECT_FALSE(onScreen(QStringLiteral("check box"), QStringLiteral("Keep terminals dark")).has_value());
    ASSERT_TRUE(app.terminate()) << app.log(QStringLiteral("second.log")).toStdString();
}

// The font size is judged from pixels: the height of the tallest line of text in the card is
// measured before and after the change.
TEST_F(SettingsOutside, ALargerFontReachesThePreviewAndThenTheConsole) {
    if (!testsupport::inOutsideSession()) return testsupport::runInOutsideSession(testsupport::personTools());
    const QString project = app.openAtStart();
    app.useAgent(QStringLiteral("TQ_CLAUDE_BIN"), QStringLiteral("claude"),
                 "printf 'alpha\\r\\nbravo\\r\\ncharlie\\r\\ndelta\\r\\n'\nexec sleep 600\n");
    // A still caret, so two pictures of an unchanged terminal are the same.
    app.extra.insert(QStringLiteral("TQ_PREFS"), QStringLiteral("terminal.cursorBlink=false"));
    // The card left of the middle, where the settings window (centred on the main window) leaves it visible.
    const QRectF card(0, 0, 300, 220);
    // The card's centre is (150, 110), which puts the camera at (570, 110), 420 to the right of
    // it. The same camera is given to boardToScreen below, so the two must stay in step.
    const QPointF camera(card.center().x() + 420, card.center().y());
    Workspace board = Workspace::create(QStringLiteral("Workspace 1"), project);
    board.camera.x = camera.x();
    board.camera.y = camera.y();
    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = AgentKind::claude;
    record.name = QStringLiteral("Writer");
    record.frame = BoardRect::fromRect(card);
    record.cwd = project;
    record.createdAt = QDateTime::currentDateTimeUtc();
    board.consoles.append(record);
    // save returns a value only on failure. The board has to be stored before start(), so that the
    // application finds the card when it launches.
    ASSERT_FALSE(WorkspaceStore(app.data).save(board).has_value());

    ASSERT_TRUE(app.start()) << app.log().toStdString();
    ASSERT_TRUE(settingsShown()) << app.screenshot(QStringLiteral("no-settings.png")).toStdString();
    // The left end of the card's body, below its title bar: the first letters of each line, where no notice
    // bubble of the card reaches.
    const QRect body(app.boardToScreen(card.topLeft() + QPointF(4, 40), camera),
                     app.boardToScreen(card.bottomLeft() + QPointF(40, -10), camera));
    // The cropped strip runs from (4, 40) to (40, 210) in board coordinates. A screenshot that
    // cannot be read measures 0, which the poll below treats as not ready.
    const auto consoleInk = [&](const QString& name) {
        return tallestInkBand(QImage(app.screenshot(name)).copy(body));
    };
    // No measurement is negative, so the first round can never count as still.
    int before = -1;
    // Two equal measurements in a row, above 0, mean the text has arrived and settled: 0, 9, 9
    // succeeds in the third round. `before` then holds 9, the baseline for the comparison at the
    // end.
    ASSERT_TRUE(pollUntil(
        [&] {
            const int now = consoleInk(QStringLiteral("console-before.png"));
            const bool still = now > 0 && now == before;
            before = now;
            return still;
        },
        20s))
        << "the console shows its lines";

    ASSERT_TRUE(clickNamed(QStringLiteral("check box"), QStringLiteral("Terminal")));
    // Looked up before the font changes, because its rectangle is the old height that the enlarged
    // preview is compared with.
    const auto preview = waitOnScreen(QStringLiteral("filler"), QStringLiteral("Terminal preview"));
    ASSERT_TRUE(preview.has_value()) << tree();
    const auto size = waitOnScreen(QStringLiteral("spin button"), QStringLiteral("Size"));
    ASSERT_TRUE(size.has_value());
    // The click gives the spin button the keyboard, which the key presses below depend on.
    ASSERT_TRUE(app.click(middleOf(*size)));
    // Six presses of one point each take the size from the default 12 to 18, the value expected in
    // the file at the end.
    for (int step = 12; step < 18; ++step) ASSERT_TRUE(app.key(QStringLiteral("Up")));

    // The preview grows at once to rows of the new height; the console's text follows.
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto now = onScreen(QStringLiteral("filler"), QStringLiteral("Terminal preview"));
            return now && now->rect.height() > preview->rect.height();
        },
        10s))
        << app.screenshot(QStringLiteral("preview.png")).toStdString();
    EXPECT_TRUE(waitOnScreen(QStringLiteral("spin button"), QStringLiteral("Size")).has_value());
    // The console follows later than the preview, hence the poll. The margin keeps a small
    // difference in rendering from passing as growth: from 9 the band has to reach at least 13.
    EXPECT_TRUE(pollUntil([&] { return consoleInk(QStringLiteral("console-after.png")) > before + 3; }, 10s))
        << "before " << before << ", now " << consoleInk(QStringLiteral("console-after.png"));
    ASSERT_TRUE(app.terminate()) << app.log().toStdString();
    EXPECT_EQ(UserDefaults::open(isolatedFile())->get<double>(QStringLiteral("terminal.fontSize")), 18);
}
