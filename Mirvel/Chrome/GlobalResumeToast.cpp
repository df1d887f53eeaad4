/*
 * Asks one question for all open resume offers and passes the answer to the model. The model's
 * `resumeOffersChanged` drives the count and the visibility, while the theme store's
 * `resolvedChanged` drives the colours. The buttons call the model directly and leave the toast as
 * it is; it hides when a later offers signal finds none left. Labels and buttons get their colours
 * through style sheets, whereas the icon and the background read the theme each time they paint.
 */
#include "Mirvel/Chrome/GlobalResumeToast.h"

#include "CobaltineKit/Console/ResumePlanner.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/Icons.h"
#include "Mirvel/Widgets/PixelFonts.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvel {

using namespace cobaltine;

namespace {

constexpr qreal corner = 14;

// The clock symbol, tinted with the theme's accent.
class ClockIcon : public QWidget {
public:
    // Keeps a reference, so the theme store must outlive the icon.
    ClockIcon(ThemeStore& theme, QWidget* parent) : QWidget(parent), m_theme(theme) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Icons::paint(painter, Icon::clockArrow, QRectF(rect()), themeColor(m_theme.resolved().chrome.accent));
    }

private:
    ThemeStore& m_theme;
};

// Written as #AARRGGBB, which keeps the alpha in style sheets; the plain name would drop it and
// make dimmed text opaque.
QString colorName(const QColor& colour) { return colour.name(QColor::HexArgb); }

}  // namespace

GlobalResumeToast::GlobalResumeToast(AppModel& model, ThemeStore& theme, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme) {
    setObjectName(QStringLiteral("resume-all"));
    // The corners outside the rounded shape stay unpainted, and this lets the board show through
    // them.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    m_icon = new ClockIcon(theme, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = new QLabel(QStringLiteral("Resume all conversations?"), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(PixelFonts::system(12, QFont::Bold));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("resume-all-count"));
    m_count->setAccessibleName(QStringLiteral("resume-all-count"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(PixelFonts::system(10));
    texts->addWidget(m_title);
    texts->addWidget(m_count);
    row->addLayout(texts);

    m_yes = new QPushButton(QStringLiteral("Yes"), this);
    m_yes->setObjectName(QStringLiteral("resume-all-yes"));
    m_yes->setAccessibleName(QStringLiteral("resume-all-yes"));
    m_no = new QPushButton(QStringLiteral("No"), this);
    m_no->setObjectName(QStringLiteral("resume-all-no"));
    m_no->setAccessibleName(QStringLiteral("resume-all-no"));
    for (QPushButton* button : {m_yes, m_no}) {
        button->setFont(PixelFonts::system(12, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The model is the receiver, so these connections end with either the button or the model.
    connect(m_yes, &QPushButton::clicked, &m_model, &AppModel::acceptAllResumeOffers);
    connect(m_no, &QPushButton::clicked, &m_model, &AppModel::dismissAllResumeOffers);

    connect(&m_model, &AppModel::resumeOffersChanged, this, &GlobalResumeToast::offersChanged);
    connect(&m_theme, &ThemeStore::resolvedChanged, this, &GlobalResumeToast::applyTheme);
    // The signals report only later changes, so both handlers run once here to set the first
    // colours, count and visibility.
    applyTheme();
    offersChanged();
}

// Reads the whole list again on each signal instead of counting changes, so repeated signals do no
// harm. With no offers the text is cleared and the toast hidden.
void GlobalResumeToast::offersChanged() {
    const qsizetype count = m_model.resumeOffers().size();
    m_count->setText(count > 0 ? ResumePlanner::globalPrompt(count) : QString());
    setVisible(count > 0);
    // Puts the toast above sibling widgets that were added or raised since it was last shown.
    if (count > 0) raise();
}

void GlobalResumeToast::applyTheme() {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(themeColor(chrome.text))));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(themeColor(chrome.textDim()))));
    // Places: %1 background, %2 text, %3 border, %4 background while pressed. Passing all four to
    // one `arg` call fills them in a single pass.
    const QString button = QStringLiteral(
        "QPushButton { background: %1; color: %2; border: 1px solid %3;"
        " border-radius: 6px; padding: 4px 12px; }"
        "QPushButton:pressed { background: %4; }");
    const QColor accent = themeColor(chrome.accent);
    // The border repeats the accent, so Yes looks borderless yet keeps the same size as No, whose
    // border is visible.
    m_yes->setStyleSheet(button.arg(colorName(accent), colorName(themeColor(chrome.onAccent)), colorName(accent),
                                    colorName(accent.darker(110))));
    m_no->setStyleSheet(button.arg(colorName(themeColor(chrome.card)), colorName(themeColor(chrome.text)),
                                   colorName(themeColor(chrome.hairline)), colorName(themeColor(chrome.hairline))));
    // The icon has no style sheet and takes the new accent only when it repaints.
    m_icon->update();
    update();
}

void GlobalResumeToast::paintEvent(QPaintEvent*) {
    const ThemePalette& chrome = m_theme.resolved().chrome;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset of 0.5 keeps the 1-wide outline inside the widget, where it would otherwise be cut
    // to half its width.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
    // A thin, nearly opaque layer of the card colour stands in for the translucent material.
    painter.fillPath(shape, themeColor(chrome.card, 0.92));
    painter.setPen(QPen(themeColor(chrome.hairline), 1));
    painter.drawPath(shape);
}

}  // namespace mirvel
