/*
 * Builds the usage popup and keeps its texts current. Timer ticks, model signals, placing and
 * showing all go through refresh(), which asks UsagePresenter for the texts, compares them with
 * m_details and calls rebuild() when they differ. rebuild() throws the old content widget away and
 * makes a new tree, account by account and row by row, in the colours of that moment. The timer is
 * started by showEvent and stopped by hideEvent, while the model's signals refresh a hidden panel
 * too.
 */
#include "Mirvel/Accounts/UsagePopoverView.h"

#include "Mirvel/Accounts/UsageFont.h"
#include "Mirvel/Accounts/UsageMeter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace mirvel {

using namespace cobaltine;

namespace {

// Starts from the application's font so the family follows it; the pixel size replaces whatever
// point size that font had.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Account names and model labels come from outside: never read as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Changes a copy of the label's palette, so every role except WindowText, the one QLabel draws
    // its text in, stays as it was.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Returns a block without a parent: the caller owns it until a layout takes it. `spoken` is added
// to in reading order, so a row titled "Week" with value "40%" appends "Week 40%" and then its
// reset line, if it has one.
QWidget* rowBlock(const UsageDetailRow& row, const ThemePalette& palette,
                  const std::function<ThemePalette()>& paletteSource, QStringList& spoken) {
    auto* block = new QWidget;
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    line->addWidget(plainLabel(row.title, systemFont(12), UsageViewContext::color(palette.text)));
    // With the layout's own spacing at 0, this is the smallest gap between title and value; the
    // stretch after it pushes the value to the right edge.
    line->addSpacing(16);
    line->addStretch(1);
    const UsageLevel level = UsagePresenter::level({row.percent});
    QLabel* value = plainLabel(row.value, UsageFont::font(12), UsageViewContext::levelColor(level, palette));
    value->setObjectName(QStringLiteral("usage-value"));
    line->addWidget(value);
    stack->addLayout(line);
    spoken << row.title + QLatin1Char(' ') + row.value;
    // A row without a percentage still shows its value, coloured by level, and only goes without
    // the meter.
    if (row.percent) stack->addWidget(new UsageMeter(*row.percent, paletteSource));
    if (row.reset) {
        stack->addWidget(plainLabel(*row.reset, systemFont(11), UsageViewContext::color(palette.textDim())));
        spoken << *row.reset;
    }
    return block;
}

}  // namespace

// The layout must exist before the closing refresh(), because rebuild() adds to it. That first
// call builds the content even when there are no accounts, as m_content is still null.
UsagePopoverView::UsagePopoverView(UsageBookkeeper& model, UsageViewContext context, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_model(model), m_context(std::move(context)) {
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_refresh.setInterval(refreshInterval);
    connect(&m_refresh, &QTimer::timeout, this, &UsagePopoverView::refresh);
    connect(&m_model, &UsageBookkeeper::usageChanged, this, &UsagePopoverView::refresh);
    connect(&m_model, &UsageBookkeeper::accountsChanged, this, &UsagePopoverView::refresh);
    refresh();
}

void UsagePopoverView::showBelow(QWidget* anchor) {
    m_anchor = anchor;
    // The height decides between below and above, so the texts and the size must be up to date
    // before the position is worked out.
    refresh();
    adjustSize();
    const QPoint origin = anchor->mapToGlobal(QPoint(0, 0));
    // Centred on the anchor: one at x 1000 and 80 wide puts the 280 wide panel at 1000 + (80 -
    // 280) / 2 = 900.
    int x = origin.x() + (anchor->width() - width()) / 2;
    int y = origin.y() + anchor->height() + 6;
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // Goes above only when below overflows and above fits; if neither fits it stays below.
        // With the room from 0 to 1079, an anchor at 1040, 24 high, and a panel 200 high: 1070 +
        // 200 passes 1079, so y becomes 1040 - 200 - 6 = 834.
        if (y + height() > room.bottom() && origin.y() - height() - 6 >= room.top()) y = origin.y() - height() - 6;
        // The inner max keeps the upper bound from falling below the lower one on a screen
        // narrower than the panel, which std::clamp doesn't allow; the left edge wins then.
        x = std::clamp(x, room.left(), std::max(room.left(), room.right() - width()));
    }
    move(x, y);
    show();
}

void UsagePopoverView::refresh() {
    QList<UsageAccountDetail> details = UsagePresenter::details(
        m_model.usage(), m_model.usageAccountIds(),
        [this](const std::optional<QUuid>& account) { return m_model.accountName(account); }, m_context.moment());
    // Equal texts keep the widgets as they are; the m_content test lets the first call through
    // when both lists are empty.
    if (details == m_details && m_content) return;
    m_details = std::move(details);
    rebuild();
}

// A new theme leaves the texts equal, so refresh() would return early; the blocks are remade from
// the stored details instead.
void UsagePopoverView::applyTheme() { rebuild(); }

void UsagePopoverView::rebuild() {
    const ThemePalette palette = m_context.currentPalette();
    // The local `palette` hides QWidget::palette(), hence `this->`. Window is the role
    // autoFillBackground paints with.
    QPalette own = this->palette();
    own.setColor(QPalette::Window, UsageViewContext::color(palette.card));
    setPalette(own);

    // Deleting the widget also takes it out of the layout, so the panel holds one content at a
    // time; on the first build the pointer is null and nothing happens.
    delete m_content;
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    stack->addWidget(
        plainLabel(QStringLiteral("Usage"), systemFont(13, QFont::Bold), UsageViewContext::color(palette.text)));
    for (const UsageAccountDetail& detail : m_details) stack->addWidget(accountBlock(detail, palette));
    layout()->addWidget(content);
    m_content = content;
    // The width is fixed, so only the height follows the new number of blocks and rows.
    adjustSize();
}

QWidget* UsagePopoverView::accountBlock(const UsageAccountDetail& detail, const ThemePalette& palette) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("usage-account"));
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    QStringList spoken{detail.name};
    stack->addWidget(plainLabel(detail.name, systemFont(12, QFont::DemiBold), UsageViewContext::color(palette.text)));
    // Labels take the resolved palette, while the meter is given the context's palette function
    // itself, which may be unset.
    for (const UsageDetailRow& row : detail.rows) stack->addWidget(rowBlock(row, palette, m_context.palette, spoken));
    stack->addWidget(plainLabel(detail.updated, systemFont(11), UsageViewContext::color(palette.textDim())));
    spoken << detail.updated;
    // One element for assistive technology, read as a whole.
    block->setAccessibleName(spoken.join(QStringLiteral(", ")));
    return block;
}

void UsagePopoverView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    m_refresh.start();
    // The timer stood still while the panel was hidden, so time-dependent texts may have aged.
    refresh();
}

void UsagePopoverView::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    m_refresh.stop();
    // Goes out on each hide event, whether a click elsewhere or code hid the panel.
    Q_EMIT closed();
}

void UsagePopoverView::mousePressEvent(QMouseEvent* event) {
    // A click on the pill that closes this panel must not reach the pill again and reopen it.
    if (!rect().contains(event->position().toPoint()) && m_anchor &&
        m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
        setAttribute(Qt::WA_NoMouseReplay);
    // For a popup the base handler closes the window on a press outside it, so the replay
    // attribute has to be set before this call.
    QFrame::mousePressEvent(event);
}

}  // namespace mirvel
