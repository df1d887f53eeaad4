#pragma once

#include "Mirvel/AppModel/PreferenceBinding.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QLabel;

namespace mirvel {

// A switch drawn as a rounded track with a knob; on, the track takes the palette's highlight (the window's
// tint). Accessible as a check box named by the row that holds it.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One on/off row of a settings pane: the switch, the title and, when given, a one-line explanation under it
// in smaller, secondary text. The switch shows the bound value and follows it when it changes elsewhere;
// flipping it writes through the binding at once. Texts are shown as given. Main thread.
class SettingsToggle : public QWidget {
    Q_OBJECT
public:
    SettingsToggle(const QString& title, const std::optional<QString>& subtitle, PreferenceBinding<bool> isOn,
                   QWidget* parent = nullptr);

    SettingsSwitch* switchButton() const { return m_switch; }
    QLabel* titleLabel() const { return m_title; }
    // Null when the row has no subtitle.
    QLabel* subtitleLabel() const { return m_subtitle; }
    bool isOn() const;

private:
    void display(bool on);

    PreferenceBinding<bool> m_isOn;
    SettingsSwitch* m_switch;
    QLabel* m_title;
    QLabel* m_subtitle = nullptr;
};

}  // namespace mirvel
