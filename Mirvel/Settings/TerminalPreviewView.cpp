/*
 * Shows a small terminal that is fed a fixed sample once, inside a rounded frame painted in the
 * theme's colours. The constructor creates the host, registers it with the store's terminals,
 * feeds it and lays out its view inside a margin. After that the store's signals lead to `follow`,
 * which recomputes the fixed height from the current look and repaints the frame. The terminal
 * area covers the widget up to the margin, so `paintEvent` draws only what lies around and behind
 * it.
 */
#include "Mirvel/Settings/TerminalPreviewView.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalView/TerminalFonts.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirvel {

using namespace cobaltine;

const QByteArray& TerminalPreviewView::sample() {
    static const QByteArray bytes = QByteArrayLiteral(
        "\x1b[33m\xe2\x9c\xb3\x1b[0m fix the login test\r\n"
        "\x1b[32m\xe2\x8f\xba\x1b[0m Update(\x1b[35msrc/auth.ts\x1b[0m)\r\n"
        "\x1b[32m+ return verify(token)\x1b[0m\r\n"
        "\x1b[31m- return token\x1b[0m\r\n"
        "\x1b[90m\xe2\x9c\x93 12 passed\x1b[0m\r\n"
        "\xe2\x9d\xaf ");
    return bytes;
}

int TerminalPreviewView::terminalHeight(const TerminalAppearance& look) {
    // Qt's descent is positive: the sum is the whole line.
    const QFontMetricsF metrics(look.font());
    const int line =
        std::max(1, int(std::ceil((metrics.ascent() + metrics.descent() + metrics.leading()) * look.lineSpacing)));
    // A line height of 17 would allow 17 rows and is cut to 6, giving 6 × 17 + 2 = 104; one of 70
    // gives 4 rows and 282. A line taller than 300 divides to 0 and still gets one row.
    const int rows = std::clamp(300 / line, 1, 6);
    return line * rows + 2;
}

TerminalPreviewView::TerminalPreviewView(ThemeStore& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
    setObjectName(QStringLiteral("terminal-preview"));
    setAccessibleName(QStringLiteral("Terminal preview"));
    m_host = std::make_unique<TerminalHost>(TerminalFonts::defaultFont(12), 100, TerminalCursorStyle::blinkingBlock);
    // Registered first, so the sample is drawn in the current look from its first frame.
    m_theme.terminals().registerHost(m_host.get(), true);
    m_host->feed(sample());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(m_host->view());
    connect(&m_theme, &ThemeStore::prefsChanged, this, &TerminalPreviewView::follow);
    connect(&m_theme, &ThemeStore::resolvedChanged, this, &TerminalPreviewView::follow);
    follow();
}

// Defined here because the header only forward-declares TerminalHost, and `unique_ptr` needs the
// complete type to delete it.
TerminalPreviewView::~TerminalPreviewView() = default;

void TerminalPreviewView::follow() {
    setFixedHeight(terminalHeight(m_theme.terminalLook()) + 2 * padding);
    update();
}

void TerminalPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ResolvedTheme& resolved = m_theme.resolved();
    // Half a pixel in on each side, so the 1-wide outline falls on whole pixels and isn't clipped
    // at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    painter.fillPath(shape, themeColor(resolved.terminal().background));
    painter.setPen(QPen(themeColor(resolved.chrome.hairline), 1));
    painter.drawPath(shape);
}

}  // namespace mirvel
