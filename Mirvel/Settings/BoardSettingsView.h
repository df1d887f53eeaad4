#pragma once

#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "Mirvel/Settings/SettingsForm.h"

#include <QMap>

class QLabel;
class QSlider;

namespace mirvel {

class BackgroundChip;
class SettingsToggle;
class ThemeStore;

// The Board pane of the settings window: background, snapping, new card size, corners, shadows, dimming of
// idle cards and the window's transparency. Every control shows the theme store's board preferences and
// writes through the store. Main thread.
class BoardSettingsView : public SettingsForm {
    Q_OBJECT
public:
    // The transparency slider's steps: 0 … 500 for 0 … 0.5.
    static constexpr int transparencySteps = 500;

    explicit BoardSettingsView(ThemeStore& theme, QWidget* parent = nullptr);

    // The transparency as a whole percentage, halves away from zero: 0.125 → "13%".
    static QString percentText(double transparency);

    BackgroundChip* chip(cobaltine::BoardBackground kind) const { return m_chips.value(kind); }
    QSlider* transparencySlider() const { return m_slider; }
    QLabel* transparencyText() const { return m_percent; }

private:
    void showPrefs();

    ThemeStore& m_theme;
    QMap<cobaltine::BoardBackground, BackgroundChip*> m_chips;
    QSlider* m_slider;
    QLabel* m_percent;
};

}  // namespace mirvel
