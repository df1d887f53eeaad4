#pragma once

#include "CobaltineKit/TerminalView/TerminalFonts.h"
#include "Mirvel/Settings/SettingsForm.h"

#include <optional>

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace mirvel {

class TerminalPreviewView;
class ThemeStore;

// The Terminal pane of the settings window: a live preview on top, then font, size, line spacing, cursor,
// blinking, scrollback, Alt as Meta and the bell. Every control shows the theme store's terminal preferences
// and writes through the store, which hands the new look to every terminal. The font list is read when the
// pane is shown, not when it is made. Main thread.
class TerminalSettingsView : public SettingsForm {
    Q_OBJECT
public:
    static inline const QString defaultFontEntry =
        QStringLiteral("Default (JetBrains Mono or the system monospace font)");

    explicit TerminalSettingsView(ThemeStore& theme, QWidget* parent = nullptr);

    // The stored family when no loaded choice carries it exactly; none while the list is empty or when the
    // default font is stored.
    static std::optional<QString> missingFontName(const QList<cobaltine::TerminalFontChoice>& fonts,
                                                  const std::optional<QString>& stored);
    // "1.00×" … "1.60×".
    static QString lineSpacingText(double spacing);
    // The count in the locale's grouping and " lines": "10,000 lines".
    static QString scrollbackText(qint64 lines);

    const QList<cobaltine::TerminalFontChoice>& fonts() const { return m_fonts; }
    // Reads the installed fixed-pitch families now (done on every show).
    void loadFonts();

    TerminalPreviewView* preview() const { return m_preview; }
    QComboBox* fontPicker() const { return m_font; }
    QSpinBox* sizeStepper() const { return m_size; }
    QSlider* lineSpacingSlider() const { return m_spacing; }
    QLabel* lineSpacingLabel() const { return m_spacingText; }
    QComboBox* scrollbackPicker() const { return m_scrollback; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPrefs();
    void fillFontPicker();

    ThemeStore& m_theme;
    QList<cobaltine::TerminalFontChoice> m_fonts;
    TerminalPreviewView* m_preview;
    QComboBox* m_font;
    QSpinBox* m_size;
    QSlider* m_spacing;
    QLabel* m_spacingText;
    QComboBox* m_scrollback;
    bool m_showing = false;  // the controls are being set from the store, not by the user
};

}  // namespace mirvel
