/*
 * Paints a switch and sets it in a titled row tied to a boolean binding. A flip travels from the
 * switch's toggled signal into the binding, after which the row reads the binding again and shows
 * what it holds. Changes made elsewhere arrive through observe and end in the same display
 * function, which silences the switch while setting it so that showing a value never counts as a
 * flip.
 */
#include "Mirvel/Settings/SettingsToggle.h"

#include "Mirvel/Settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvel {

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const { return {32, 18}; }

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the focus outline, whose pen straddles the track's edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QPalette& colours = palette();
    QColor fill = isChecked() ? colours.color(QPalette::Highlight) : colours.color(QPalette::Mid);
    if (!isEnabled()) fill.setAlphaF(0.4f);
    painter.setPen(hasFocus() ? QPen(colours.color(QPalette::Highlight), 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // At the hinted 32 by 18 the track is 30 by 16 and the knob 12 wide. Its left edge is at 3
    // when off and at 31 - 2 - 12 = 17 when on, so a 2-pixel margin remains at either end.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

SettingsToggle::SettingsToggle(const QString& title, const std::optional<QString>& subtitle,
                               PreferenceBinding<bool> isOn, QWidget* parent)
    : QWidget(parent), m_isOn(std::move(isOn)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    texts->addWidget(m_title);
    if (subtitle) {
        m_subtitle = SettingsForm::footnote(*subtitle, this);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    m_switch = new SettingsSwitch(this);
    m_switch->setAccessibleName(title);
    // The subtitle is a separate label, so it is also given to the switch for a screen reader to
    // read with it.
    if (subtitle) m_switch->setAccessibleDescription(*subtitle);
    m_title->setBuddy(m_switch);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    display(m_isOn.value());
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        // If the binding reports the write straight away, the observer's display call finds the
        // switch already at that value and returns.
        m_isOn.set(on);
        // A write the store refused (or clamped) shows the value it kept.
        display(m_isOn.value());
    });
    m_isOn.observe(this, [this] { display(m_isOn.value()); });
}

bool SettingsToggle::isOn() const { return m_switch->isChecked(); }

void SettingsToggle::display(bool on) {
    if (m_switch->isChecked() == on) return;
    // setChecked would emit toggled, and the handler would write the value just read back into the
    // binding.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(on);
    m_switch->update();
}

}  // namespace mirvel
