/*
 * Drives a terminal view without a child process. Program output is written straight into the
 * engine, user input arrives as Qt events sent to the widget, and the bytes the terminal would
 * pass to a program collect in the fixture's `sent`. Results are read from rendered pixels, the
 * selected text, the scroll offset, the matches or those bytes. Tests address the screen by
 * zero-based row and column, which the fixture turns into pixel positions.
 */
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalView/TerminalView.h"

#include "support/Wait.h"
#include "support/ImageChecks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

using namespace cobaltine;
using testsupport::areaHolds;
using testsupport::colourDistance;
using testsupport::pumpUntil;

namespace {

class ViewTest : public ::testing::Test {
protected:
    // Must stay declared before `view` and `engine`: members are initialised in order of
    // declaration, and both are obtained from the host.
    TerminalHost host{TerminalHost::defaultFont(12), 500, TerminalCursorStyle::steadyBlock};
    TerminalView* view = host.view();
    TerminalEngine& engine = view->engine();
    QByteArray sent;

    void SetUp() override {
        host.apply(TerminalAppearance::standard());
        host.onInput = [this](const QByteArray& bytes) { sent += bytes; };
    }

    int cw() const { return view->painter().cellWidth(); }
    int ch() const { return view->painter().cellHeight(); }
    // Assumes the grid starts at the widget's top left corner with no margin; both the mouse
    // positions and the pixel checks depend on it.
    QRect cell(int row, int col) const { return QRect(col * cw(), row * ch(), cw(), ch()); }
    QPointF centre(int row, int col) const { return QRectF(cell(row, col)).center(); }

    void mouse(QEvent::Type type, int row, int col, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF at = centre(row, col);
        // Qt's `buttons` argument is the state after the event, so a release reports none held,
        // while a move reports the button still down, which makes it a drag.
        QMouseEvent event(type, at, view->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), mods);
        QApplication::sendEvent(view, &event);
    }
    void click(int row, int col, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, row, col, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, row, col, Qt::LeftButton, mods);
    }
};


}  // namespace

TEST_F(ViewTest, RendersColoursWideCharactersSelectionAndCursor) {
    engine.write("\x1b[31mRRRR\x1b[0m\x1b[48;2;0;200;0m  \x1b[0m\x1b[48;5;196m \x1b[0m\r\n");
    engine.write("\xe6\xbc\xa2\x1b[32mX\x1b[0m\r\n");  // a wide character, then green text
    engine.write("\x1b[7m  \x1b[0m\x1b[1;4mB\x1b[0m\r\n");
    // Cursor addressing counts from 1, so this parks the caret at cell (5, 10), away from
    // everything the other checks look at.
    engine.write("\x1b[6;11H");
    view->selectRange({3, 0}, {3, 4});
    const QImage image = view->render();
    const TerminalColors& colours = engine.palette();
    const QRgb background = colours.background;

    EXPECT_TRUE(areaHolds(image, cell(0, 0), colours.ansi[1]));
    EXPECT_FALSE(areaHolds(image, cell(0, 0), colours.ansi[2]));
    EXPECT_EQ(image.pixel(centre(0, 4).toPoint()), qRgb(0, 200, 0));
    // Index 196 lies in the 6 × 6 × 6 colour cube, which starts at 16: 196 - 16 = 180 = 5 × 36,
    // full red without green or blue.
    EXPECT_EQ(image.pixel(centre(0, 6).toPoint()), engine.resolve(TerminalColor::indexed(196), false));
    EXPECT_EQ(image.pixel(centre(0, 6).toPoint()), qRgb(255, 0, 0));

    // The wide character takes two cells: the green X is drawn in the third.
    EXPECT_TRUE(areaHolds(image, cell(1, 2), colours.ansi[2]));
    EXPECT_FALSE(areaHolds(image, cell(1, 1), colours.ansi[2]));

    // Inverse swaps the colours; underline draws a line in the text colour below the baseline.
    EXPECT_EQ(image.pixel(centre(2, 0).toPoint()), colours.foreground);
    bool underlined = false;
    const QRect b = cell(2, 2);
    for (int y = b.center().y(); y <= b.bottom(); ++y) {
        // Counts the pixels of this row that are close to the text colour. Only a row lit across
        // the whole cell width counts as the underline, since parts of the letter could light some
        // pixels.
        int lit = 0;
        for (int x = b.left(); x <= b.right(); ++x) lit += colourDistance(image.pixel(x, y), colours.foreground) < 60;
        underlined = underlined || lit == b.width();
    }
    EXPECT_TRUE(underlined);

    // The selection tints the background with the look's selection colour at its opacity.
    const QRgb tinted = image.pixel(centre(3, 2).toPoint());
    const RGB selection = TerminalAppearance::standard().selection;
    // Ordinary alpha blending for one colour channel. The cast drops the fraction, and the
    // tolerance of 6 below leaves room for rounding.
    const auto blend = [&](int bg, int sel) {
        return static_cast<int>(bg * (1 - selection.alpha) + sel * selection.alpha);
    };
    EXPECT_LE(colourDistance(tinted, qRgb(blend(qRed(background), (selection.hex >> 16) & 0xFF),
                                    blend(qGreen(background), (selection.hex >> 8) & 0xFF),
                                    blend(qBlue(background), selection.hex & 0xFF))),
              6);
    EXPECT_EQ(image.pixel(centre(3, 6).toPoint()), background);

    // Unfocused, the block caret is an outline.
    const QRect caret = cell(5, 10);
    EXPECT_EQ(image.pixel(caret.center()), background);
    // A filled block would have coloured the centre too; here just the left edge carries the
    // cursor colour.
    EXPECT_LE(colourDistance(image.pixel(caret.left(), caret.center().y()), colours.cursor), 10);
}

TEST_F(ViewTest, SelectionByWordLineAndCopy) {
    engine.write("alpha beta-gamma delta\r\nsecond line here");
    // Follows the order in which Qt delivers a double click: press, release, double click,
    // release. Column 8 is inside "beta-gamma" (columns 6 to 15), and the hyphen does not split
    // the word.
    mouse(QEvent::MouseButtonPress, 0, 8);
    mouse(QEvent::MouseButtonRelease, 0, 8);
    mouse(QEvent::MouseButtonDblClick, 0, 8);
    mouse(QEvent::MouseButtonRelease, 0, 8);
    EXPECT_EQ(view->selectedText(), QStringLiteral("beta-gamma"));
    view->copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("beta-gamma"));

    mouse(QEvent::MouseButtonPress, 1, 3);  // the third click selects the line
    mouse(QEvent::MouseButtonRelease, 1, 3);
    EXPECT_EQ(view->selectedText(), QStringLiteral("second line here"));

    // A plain click drops the selection, so the drag below starts from nothing.
    click(0, 0);
    EXPECT_EQ(view->selectedText(), QString());
    mouse(QEvent::MouseButtonPress, 0, 0);
    // The cell under the pointer is included: "second" fills columns 0 to 5, and the drag ends on
    // column 5.
    mouse(QEvent::MouseMove, 1, 5);
    mouse(QEvent::MouseButtonRelease, 1, 5);
    EXPECT_EQ(view->selectedText(), QStringLiteral("alpha beta-gamma delta\nsecond"));

    // The selection stays on its text as output scrolls it up.
    for (int i = 0; i < engine.rows(); ++i) engine.write("\r\nmore");
    // Output began with the cursor on row 1, so the last two of the rows() line breaks scroll,
    // lifting both selected lines into the scrollback. A selection tied to screen rows would now
    // read "more".
    EXPECT_EQ(view->selectedText(), QStringLiteral("alpha beta-gamma delta\nsecond"));
}

TEST_F(ViewTest, MouseGoesToProgramsThatAskedOtherwiseWheelScrollsBack) {
    for (int i = 0; i < 100; ++i) engine.write("line " + QByteArray::number(i) + "\r\n");
    // A delta of 120 is one wheel notch. The same event is sent again below, once the program has
    // asked for the mouse.
    QWheelEvent up(centre(1, 1), view->mapToGlobal(centre(1, 1)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &up);
    EXPECT_GT(view->scrollOffset(), 0);
    EXPECT_TRUE(sent.isEmpty());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(view, &key);
    EXPECT_EQ(view->scrollOffset(), 0);  // typing returns to the bottom
    EXPECT_EQ(sent, QByteArray("a"));

    // Mode 1000 asks for button reports and mode 1006 selects their SGR form.
    engine.write("\x1b[?1000h\x1b[?1006h");
    sent.clear();
    mouse(QEvent::MouseButtonPress, 2, 3);
    mouse(QEvent::MouseButtonRelease, 2, 3);
    // Reports give the column first and count from 1, so row 2, column 3 becomes 4;3. The final M
    // marks the press and m the release.
    EXPECT_EQ(sent, QByteArray("\x1b[<0;4;3M\x1b[<0;4;3m"));
    sent.clear();
    QApplication::sendEvent(view, &up);
    // Button 64 is wheel up, at cell (1, 1) counted from 1. The notch goes to the program instead
    // of moving the scrollback.
    EXPECT_EQ(sent, QByteArray("\x1b[<64;2;2M"));
    EXPECT_EQ(view->scrollOffset(), 0);
}

TEST_F(ViewTest, FindSearchesScreenAndScrollback) {
    for (int i = 0; i < 120; ++i) engine.write((i % 40 == 5 ? "Needle at " : "hay ") + QByteArray::number(i) + "\r\n");
    QKeyEvent find(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(view, &find);
    view->find(QStringLiteral("needle"));
    ASSERT_EQ(view->matches().size(), 3);
    EXPECT_EQ(engine.textInRange(view->matches()[0].start, view->matches()[0].end), QStringLiteral("Needle"));
    // The oldest match lies in the scrollback: going to it scrolls it into view.
    view->findNext(true);
    // Two steps back from the newest match, index 2, reach the oldest, index 0.
    view->findNext(true);
    const int line = view->matches()[0].start.line;
    // Negative lines are scrollback, and adding the scroll offset gives the row in the viewport:
    // line -90 at offset 95 would show on row 5.
    ASSERT_LT(line, 0);
    EXPECT_GE(line + view->scrollOffset(), 0);
    EXPECT_LT(line + view->scrollOffset(), engine.rows());
    view->find(QString());
    EXPECT_TRUE(view->matches().isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(ViewTest, LinksOpenDirectlyOnlyForWebAndMail) {
    QStringList asked;
    QList<QUrl> opened;
    bool allow = false;
    view->confirmLink = [&](const QString& address) {
        asked << address;
        return allow;
    };
    view->openUrl = [&](const QUrl& url) { opened << url; };
    // Two kinds of link share the row: "local" (columns 0 to 4) and "mail" (41 to 44) carry their
    // target in an escape sequence, while the web address (10 to 34) is recognised from its text,
    // without the full stop after it.
    engine.write(
        "\x1b]8;;file:///etc/passwd?x=1\x1b\\local\x1b]8;;\x1b\\ see https://example.com/a?b=c. and "
        "\x1b]8;;mailto:a@example.com\x1b\\mail\x1b]8;;\x1b\\");
    EXPECT_EQ(view->linkAt({0, 12}), QStringLiteral("https://example.com/a?b=c"));
    EXPECT_EQ(view->linkAt({0, 2}), QStringLiteral("file:///etc/passwd?x=1"));
    EXPECT_EQ(view->linkAt({0, 7}), QString());

    click(0, 2);  // without Ctrl a click selects, never opens
    EXPECT_TRUE(asked.isEmpty());
    click(0, 2, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringList{"file:///etc/passwd?x=1"});
    // confirmLink answered false, so the file link was asked about but not opened.
    EXPECT_TRUE(opened.isEmpty());
    allow = true;
    click(0, 2, Qt::ControlModifier);
    click(0, 14, Qt::ControlModifier);
    click(0, 42, Qt::ControlModifier);
    // Both questions came from the two Ctrl+clicks on the file link; the web and mail links opened
    // without asking.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("file:///etc/passwd?x=1"), QUrl("https://example.com/a?b=c"),
                                   QUrl("mailto:a@example.com")}));
}
