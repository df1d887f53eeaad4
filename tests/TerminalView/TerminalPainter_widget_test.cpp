#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/TerminalView/TerminalPainter.h"

#include "support/ImageChecks.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace cobaltine;
using testsupport::colourDistance;
using testsupport::areaHolds;

namespace {

class PainterTest : public ::testing::Test {
protected:
    TerminalEngine engine{24, 80, 200};
    TerminalPainter painter;
    TerminalFrameState state;

    QSizeF size() const { return QSizeF(80 * painter.cellWidth(), 24 * painter.cellHeight()); }
    // The terminal painted at `scale` (as a zoomed board paints it) into an image of that many pixels.
    QImage paintAt(qreal scale) {
        QImage image((size() * scale).toSize(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter p(&image);
        p.scale(scale, scale);
        painter.paint(p, QRectF(QPointF(0, 0), size()), engine, state);
        return image;
    }
    QRect cell(int row, int col, qreal scale = 1, int width = 1) const {
        return QRectF(col * painter.cellWidth() * scale, row * painter.cellHeight() * scale,
                      width * painter.cellWidth() * scale, painter.cellHeight() * scale)
            .toAlignedRect()
            .adjusted(0, 0, -1, -1);
    }
};

}  // namespace

TEST_F(PainterTest, ScrollingOutputDrawsOnlyTheNewRow) {
    for (int i = 0; i < 24; ++i)
        engine.write("\x1b[3" + QByteArray::number(i % 8) + "mline " + QByteArray::number(i) + "\r\n");
    paintAt(1);
    const qint64 first = painter.rowsDrawn();
    EXPECT_EQ(first, 24);  // the last line break left an empty bottom row, which the top row's text replaced
    engine.write("one more line\r\n");
    paintAt(1);
    EXPECT_EQ(painter.rowsDrawn(), first + 1);
    EXPECT_LE(painter.cachedRows(), 24 * 3 / 2 + 4);
    // Unchanged, nothing is drawn again; a new look draws everything again.
    paintAt(1);
    EXPECT_EQ(painter.rowsDrawn(), first + 1);
    painter.invalidate();
    paintAt(1);
    EXPECT_EQ(painter.rowsDrawn(), first + 1 + 24);
}

TEST_F(PainterTest, ColdAndWarmPaintsGiveTheSamePixels) {
    engine.write("\x1b[1;31mbold red\x1b[0m \x1b[4;32munder\x1b[0m \x1b[9mstruck\x1b[0m \x1b[7minverse\x1b[0m\r\n");
    engine.write("\xe4\xb8\xad\xe6\x96\x87 wide \xe2\x86\x92 arrow e\xcc\x81 mark \xf0\x9f\x99\x82\r\n");
    const QImage warm = paintAt(1);
    painter.dropCaches();
    EXPECT_EQ(painter.glyphs().size(), 0);
    const QImage cold = paintAt(1);
    EXPECT_EQ(cold, warm);
    EXPECT_TRUE(areaHolds(warm, cell(0, 0, 1, 8), engine.palette().ansi[1]));
    EXPECT_TRUE(areaHolds(warm, cell(0, 9, 1, 5), engine.palette().ansi[2]));
}

TEST_F(PainterTest, ZoomedInRowsAreDrawnForTheDevice) {
    engine.write("\x1b[41m  \x1b[0m\x1b[31mRRRR\x1b[0m");
    const QImage image = paintAt(2);
    // The background fills whole cells at twice the size; the text is red within its cells.
    EXPECT_EQ(image.pixel(cell(0, 0, 2, 2).center()), engine.palette().ansi[1]);
    EXPECT_TRUE(areaHolds(image, cell(0, 2, 2, 4), engine.palette().ansi[1], 30));
    EXPECT_FALSE(areaHolds(image, cell(0, 7, 2, 4), engine.palette().ansi[1], 30));
}

TEST_F(PainterTest, FarOutTheScreenIsAThumbnailOfColourBars) {
    engine.write("\x1b[42m          \x1b[0m\r\n\x1b[31mRRRRRRRRRRRRRRRRRRRR\x1b[0m");
    paintAt(1);
    EXPECT_GT(painter.cachedRows(), 0);
    const qint64 drawn = painter.rowsDrawn();
    const qreal scale = 0.3;
    const QImage image = paintAt(scale);
    EXPECT_EQ(painter.rowsDrawn(), drawn);  // no detailed rows
    EXPECT_EQ(painter.cachedRows(), 0);     // and their memory is given back
    EXPECT_LE(colourDistance(image.pixel(cell(0, 2, scale, 6).center()), engine.palette().ansi[2]), 30);
    // Text shows as ink of its colour on the background.
    const QRect text = cell(1, 2, scale, 16);
    EXPECT_TRUE(areaHolds(image, text, engine.palette().ansi[1], 120));
    EXPECT_FALSE(areaHolds(image, cell(5, 2, scale, 16), engine.palette().ansi[1], 120));
    // Coming back in draws the text again.
    paintAt(1);
    EXPECT_GT(painter.rowsDrawn(), drawn);
}

TEST_F(PainterTest, SelectionAndMatchesTintTheirCellsOnly) {
    engine.write("find the needle here");
    state.matches = {TerminalMatch{{0, 9}, {0, 14}}};
    state.currentMatch = 0;
    state.selection = TerminalMatch{{0, 0}, {0, 3}};
    const QImage image = paintAt(1);
    const QRgb background = engine.palette().background;
    EXPECT_GT(colourDistance(image.pixel(cell(0, 11).topLeft() + QPoint(1, 1)), background), 30);
    EXPECT_GT(colourDistance(image.pixel(cell(0, 1).topLeft() + QPoint(1, 1)), background), 30);
    EXPECT_EQ(image.pixel(cell(0, 6).topLeft() + QPoint(1, 1)), background);
    EXPECT_EQ(image.pixel(cell(0, 17).topLeft() + QPoint(1, 1)), background);
}

TEST_F(PainterTest, NewerStylesDrawAsProgramsMeanThem) {
    // Row 0: an underline in its own colour, curly; row 1: overline; row 2: concealed text; row 3: faint
    // text next to the same text at full strength; row 4: plain, for comparison.
    engine.write(
        "\x1b[4:3;58:2::255:0:0mXXXX\x1b[m\r\n"
        "\x1b[53m    \x1b[m\r\n"
        "\x1b[8mMMMM\x1b[m\r\n"
        "\x1b[2mMMMM\x1b[22mMMMM\x1b[m\r\n"
        "XXXX");
    const QImage image = paintAt(1);
    const QRgb red = qRgb(255, 0, 0);
    const QRgb foreground = engine.palette().foreground;
    const QRgb background = engine.palette().background;
    EXPECT_TRUE(areaHolds(image, cell(0, 0, 1, 4), red, 20)) << "the underline takes its colour";
    EXPECT_FALSE(areaHolds(image, cell(4, 0, 1, 4), red, 20));
    // The overline is ink on the top pixel row of blank cells.
    const QRect top = cell(1, 0, 1, 4);
    EXPECT_TRUE(areaHolds(image, QRect(top.left(), top.top(), top.width(), 1), foreground, 30));
    EXPECT_FALSE(areaHolds(image, QRect(top.left(), top.top() + 2, top.width(), top.height() - 2), foreground, 30));
    // Concealed text leaves only the background.
    EXPECT_FALSE(areaHolds(image, cell(2, 0, 1, 4), foreground, 120));
    EXPECT_TRUE(areaHolds(image, cell(2, 0, 1, 4), background, 0));
    // Faint ink is darker than the full-strength ink beside it.
    const auto brightest = [&](const QRect& area) {
        int best = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    EXPECT_LT(brightest(cell(3, 0, 1, 4)) + 30, brightest(cell(3, 4, 1, 4)));
}
