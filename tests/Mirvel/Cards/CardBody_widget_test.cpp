#include "Mirvel/Cards/CardBody.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

using namespace mirvel;

namespace {

const QSizeF kCard(640, 420);
const QColor kFill(40, 44, 52);
const QColor kBorder(220, 60, 40);

CardBody::Look lookWith(qreal radius, qreal border, const QColor& borderColour, bool hole) {
    CardBody::Look look{radius, border, kFill, borderColour, std::nullopt};
    if (hole) look.hole = QMarginsF(6, 30, 6, 6);
    return look;
}

// The card at `scale`, drawn by `body` into a transparent image of the scaled card.
QImage drawn(CardBody& body, const CardBody::Look& look, qreal scale, bool smooth = true) {
    QImage image((kCard * scale).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    body.paint(painter, kCard, look, smooth);
    return image;
}

// The same card drawn directly with antialiased paths: what the slices must reproduce.
QImage reference(const CardBody::Look& look, qreal scale) {
    QImage image((kCard * scale).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bounds(QPointF(0, 0), kCard);
    QPainterPath body;
    body.addRoundedRect(bounds, look.radius, look.radius);
    if (look.hole) body.addRect(bounds.marginsRemoved(*look.hole));
    painter.fillPath(body, look.fill);
    QPainterPath ring;
    ring.addRoundedRect(bounds, look.radius, look.radius);
    const qreal inner = std::max<qreal>(0, look.radius - look.border);
    ring.addRoundedRect(bounds.adjusted(look.border, look.border, -look.border, -look.border), inner, inner);
    painter.fillPath(ring, look.borderColor);
    return image;
}

int difference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace

// Slices of a small model, stretched along the edges, give the card the paths give: corners, the border all
// round, the title band, the margins and the hole, at zooms on a step and between steps.
TEST(CardBody, TheSlicesDrawWhatThePathsDraw) {
    struct Case {
        const char* name;
        qreal scale;
        qreal radius;
        qreal border;
        bool hole;
    };
    const Case cases[] = {
        {"actual size", 1.0, 14, 1, true},      {"selected border", 1.0, 14, 1.5, true},
        {"square corners", 1.0, 4, 1, true},    {"round corners zoomed in", 2.0, 22, 1, true},
        {"between steps", 0.7, 14, 1, true},    {"far out", 0.2, 14, 1, true},
        {"dimmed: no hole", 1.0, 14, 1, false}, {"dimmed between steps", 1.37, 22, 1.5, false},
    };
    for (const Case& c : cases) {
        CardBody body;
        const CardBody::Look look = lookWith(c.radius, c.border, kBorder, c.hole);
        const QImage mine = drawn(body, look, c.scale);
        const QImage wanted = reference(look, c.scale);
        // The card's outermost pixels, partly covered between steps, are left to the paths' antialiasing.
        const QSize inside = (kCard * c.scale).toSize() - QSize(1, 1);
        qsizetype off = 0;
        for (int y = 1; y < inside.height(); ++y)
            for (int x = 1; x < inside.width(); ++x)
                if (difference(mine.pixel(x, y), wanted.pixel(x, y)) > 96) ++off;
        // Scaled slices soften a few edge pixels; a misplaced slice or a gap costs whole rows or columns.
        EXPECT_LT(off, qsizetype(mine.width() + mine.height()) / 4) << c.name;
        const auto at = [&](qreal x, qreal y) {
            return mine.pixel(int(std::floor(x * c.scale)), int(std::floor(y * c.scale)));
        };
        EXPECT_EQ(difference(at(320, 15), kFill.rgba()), 0) << c.name << ": the title band";
        if (c.scale < 0.5) continue;  // the margins are a pixel wide
        EXPECT_EQ(difference(at(320, 417), kFill.rgba()), 0) << c.name << ": the bottom margin";
        EXPECT_EQ(qAlpha(at(0.2, 0.2)), 0) << c.name << ": outside the rounded corner";
        if (c.hole)
            EXPECT_EQ(qAlpha(at(320, 200)), 0) << c.name << ": the hole";
        else
            EXPECT_EQ(difference(at(320, 200), kFill.rgba()), 0) << c.name << ": the body";
        if (c.scale >= 1) {
            EXPECT_LE(difference(at(0.5, 210), kBorder.rgba()), 8) << c.name << ": the left border";
            EXPECT_LE(difference(at(639.5, 210), kBorder.rgba()), 8) << c.name << ": the right border";
            EXPECT_LE(difference(at(320, 419.5), kBorder.rgba()), 8) << c.name << ": the bottom border";
        }
    }
}

// The slices are drawn again for a new zoom step or look, and only then: a moving zoom within a step, or
// the same look repainted, reuses them; a new border colour shows at once.
TEST(CardBody, TheSlicesFollowTheZoomStepAndTheLook) {
    CardBody body;
    const QColor blue(40, 90, 230);
    struct Case {
        const char* name;
        qreal scale;
        QColor border;
        int renders;  // in all, after this paint
    };
    const Case cases[] = {
        {"first paint", 1.0, kBorder, 1},        {"same again", 1.0, kBorder, 1}, {"within the step", 0.9, kBorder, 1},
        {"the next step down", 0.8, kBorder, 2}, {"zoomed in", 2.0, kBorder, 3},  {"a new border colour", 2.0, blue, 4},
        {"back to actual size", 1.0, blue, 5},
    };
    for (const Case& c : cases) {
        const QImage image = drawn(body, lookWith(14, 1, c.border, true), c.scale);
        EXPECT_EQ(body.renders(), c.renders) << c.name;
        const QRgb left = image.pixel(0, int(210 * c.scale));
        EXPECT_LE(difference(left, c.border.rgba()), c.scale >= 1 ? 8 : 128) << c.name;
    }
}

// Slices are shared by every card of a look at a zoom step: cards of other looks painted in between, at the
// same step, never show another look's border, corners or hole.
TEST(CardBody, CardsOfOtherLooksNeverTakeEachOthersSlices) {
    const QColor blue(40, 90, 230);
    struct Case {
        const char* name;
        CardBody::Look look;
    };
    const Case cases[] = {{"plain", lookWith(14, 1, kBorder, true)},
                          {"selected border", lookWith(14, 1.5, kBorder, true)},
                          {"another colour", lookWith(14, 1, blue, true)},
                          {"dimmed: no hole", lookWith(14, 1, kBorder, false)},
                          {"round corners", lookWith(22, 1, kBorder, true)}};
    for (const qreal scale : {1.0, 1.37}) {
        std::vector<CardBody> first(std::size(cases));
        std::vector<CardBody> second(std::size(cases));
        std::vector<QImage> shown;
        for (std::size_t i = 0; i < std::size(cases); ++i) shown.push_back(drawn(first[i], cases[i].look, scale));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const QImage again = drawn(second[i], c.look, scale);
            EXPECT_EQ(again, shown[i]) << c.name << " at " << scale << ": the same look draws the same card";
            const auto at = [&](qreal x, qreal y) {
                return again.pixel(int(std::floor(x * scale)), int(std::floor(y * scale)));
            };
            EXPECT_LE(difference(at(0.5, 210), c.look.borderColor.rgba()), 8) << c.name << " at " << scale;
            EXPECT_EQ(qAlpha(at(320, 200)) == 0, c.look.hole.has_value()) << c.name << " at " << scale;
            const QImage wanted = reference(c.look, scale);
            for (const QPointF corner : {QPointF(3, 3), QPointF(1.5, 8)})
                EXPECT_LE(difference(at(corner.x(), corner.y()),
                                     wanted.pixel(int(std::floor(corner.x() * scale)),
                                                  int(std::floor(corner.y() * scale)))),
                          96)
                    << c.name << " at " << scale << ": the corner";
        }
    }
}

TEST(CardBody, StepsAreTheNextQuarterOctaveUp) {
    struct Case {
        const char* name;
        qreal scale;
        qreal step;
    };
    const Case cases[] = {{"actual size", 1.0, 1.0},
                          {"just below", 0.99, 1.0},
                          {"just above", 1.01, std::exp2(0.25)},
                          {"half", 0.5, 0.5},
                          {"double", 2.0, 2.0}};
    for (const Case& c : cases) EXPECT_NEAR(CardBody::stepFor(c.scale), c.step, 1e-9) << c.name;
}
