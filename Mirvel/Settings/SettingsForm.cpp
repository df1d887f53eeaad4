/*
 * Supplies the scrolling column of sections and the row builders that settings panes are put
 * together from, and the segmented picker. The column ends in a stretch added by the constructor,
 * and new sections go in just before it, so they keep their call order and stay packed at the top.
 * The row builders are static and leave a widget without a parent unless one is given, until a
 * layout on a widget adopts it. In the picker a button's group id is its choice index: clicks come
 * out as picked, while setCurrent moves the check without emitting it.
 */
#include "Mirvel/Settings/SettingsForm.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvel {

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    // Lets the scroll area stretch the content to its own width. Otherwise the content would keep
    // its own size and the rows would not fill the pane.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(20, 16, 20, 16);
    m_sections->setSpacing(14);
    m_sections->addStretch(1);
    setWidget(content);
}

QVBoxLayout* SettingsForm::addSection(const QString& header) {
    QWidget* content = widget();
    // The index of the closing stretch. With one headerless section present, count() is 2, so a
    // new header goes in at 1 and its box at 2, and the stretch moves on to 3.
    int at = m_sections->count() - 1;
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, content);
        // A label left on automatic detection would render text that looks like markup as rich
        // text. The other labels made here are set to plain text for the same reason.
        title->setTextFormat(Qt::PlainText);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        m_sections->insertWidget(at++, title);
    }
    auto* box = new QFrame(content);
    box->setObjectName(QStringLiteral("settings-section"));
    box->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    m_sections->insertWidget(at, box);
    return rows;
}

void SettingsForm::addFramedSection(QWidget* section) {
    // A null section is ignored. Otherwise the layout makes the section a child of the scrolled
    // content, which then owns it.
    if (section) m_sections->insertWidget(m_sections->count() - 1, section);
}

QLabel* SettingsForm::footnote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* SettingsForm::twoLineLabel(const QString& title, const QString& note, QLabel** titleLabel) {
    auto* label = new QWidget;
    auto* lines = new QVBoxLayout(label);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* name = new QLabel(title);
    name->setTextFormat(Qt::PlainText);
    lines->addWidget(name);
    lines->addWidget(footnote(note));
    // The title's label still belongs to the returned widget, so the pointer handed out is valid
    // only as long as that widget lives.
    if (titleLabel) *titleLabel = name;
    return label;
}

QFont SettingsForm::fixedDigits(const QFont& like) {
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Copies the size in points, so `like` needs one: pointSizeF() is -1 for a font whose size was
    // set in pixels.
    digits.setPointSizeF(like.pointSizeF());
    return digits;
}

QWidget* SettingsForm::labelledRow(QWidget* label, QWidget* content, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives all spare width to the label, and the content keeps its preferred
    // width at the right edge.
    layout->addWidget(label, 1);
    layout->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

QWidget* SettingsForm::labelledRow(const QString& label, QWidget* content, QWidget* parent) {
    auto* text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(content);
    // A name the content already has is kept. A segmented picker, for one, names itself in its
    // constructor.
    if (content->accessibleName().isEmpty()) content->setAccessibleName(label);
    return labelledRow(text, content, parent);
}

namespace {

// One segment: filled with the window's tint when chosen, so the choice reads at a glance in any theme.
class SegmentButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        // Moves the edge to pixel centres, so the 1-wide border covers one row of pixels and is
        // not smeared over two.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool chosen = isChecked();
        QColor fill = chosen ? colours.color(QPalette::Highlight) : colours.color(QPalette::Button);
        // Pressing darkens a segment only while it is not chosen, as the chosen one already has
        // the highlight fill.
        if (isDown() && !chosen) fill = fill.darker(115);
        painter.setPen(
            QPen(chosen || hasFocus() ? colours.color(QPalette::Highlight) : colours.color(QPalette::Mid), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 5, 5);
        painter.setPen(chosen ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
        // Leaves 12 pixels to the left and right of the text and 4 above and below, since
        // paintEvent centres it.
        return {text.width() + 24, text.height() + 8};
    }
};

}  // namespace

SegmentedPicker::SegmentedPicker(const QString& label, const QStringList& titles, QWidget* parent) : QWidget(parent) {
    setAccessibleName(label);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_group.setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new SegmentButton(titles[i], this);
        segment->setCheckable(true);
        segment->setAccessibleName(titles[i]);
        segment->setFocusPolicy(Qt::TabFocus);
        // The id is the position in `titles`, and it is the number that current, setCurrent,
        // segment and picked all work with.
        m_group.addButton(segment, i);
        layout->addWidget(segment);
    }
    // idClicked follows clicks and not setChecked, so showing a bound value through setCurrent
    // cannot write it back. It also fires for a segment that is already checked.
    connect(&m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

void SegmentedPicker::setCurrent(int index) {
    // checkedId() is -1 when nothing is checked, so asking for -1 in that state ends here.
    if (index == current()) return;
    if (QAbstractButton* on = m_group.button(index)) {
        // The exclusive group unchecks the previous segment by itself.
        on->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // while the segments are cleared. Any index without a button comes here, not just -1.
    m_group.setExclusive(false);
    for (QAbstractButton* segment : m_group.buttons()) segment->setChecked(false);
    m_group.setExclusive(true);
}

QPushButton* SegmentedPicker::segment(int index) const { return qobject_cast<QPushButton*>(m_group.button(index)); }

}  // namespace mirvel
