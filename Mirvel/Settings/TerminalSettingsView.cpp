/*
 * Builds the form of terminal preferences and keeps its controls in step with the theme store. A
 * control writes through `ThemeStore::update` or a binding; the store's `prefsChanged` then leads
 * to `showPrefs`, which sets the font, size, spacing and scrollback controls from the stored
 * values. Setting a control from code can emit the same signal as a user's edit, so `m_showing` is
 * true meanwhile and the size and spacing handlers return early. Fonts come later: until
 * `loadFonts` has run, the picker holds only the default entry.
 */
#include "Mirvel/Settings/TerminalSettingsView.h"

#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/SettingsToggle.h"
#include "Mirvel/Settings/TerminalPreviewView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace mirvel {

using namespace cobaltine;

namespace {

// The line spacing slider counts hundredths.
constexpr int kSpacingScale = 100;

}  // namespace

// An empty list means the fonts haven't been read yet, so nothing can be called missing. The
// comparison is exact, including case.
std::optional<QString> TerminalSettingsView::missingFontName(const QList<TerminalFontChoice>& fonts,
                                                             const std::optional<QString>& stored) {
    if (fonts.isEmpty() || !stored) return std::nullopt;
    for (const TerminalFontChoice& choice : fonts)
        if (choice.postScriptName == *stored) return std::nullopt;
    return stored;
}

// Two decimals at all times, so 1.2 reads "1.20×" and the label keeps its shape while the slider
// moves.
QString TerminalSettingsView::lineSpacingText(double spacing) {
    return QString::asprintf("%.2f", spacing) + QChar(0x00D7);
}

QString TerminalSettingsView::scrollbackText(qint64 lines) {
    return QLocale().toString(lines) + QStringLiteral(" lines");
}

TerminalSettingsView::TerminalSettingsView(ThemeStore& theme, QWidget* parent) : SettingsForm(parent), m_theme(theme) {
    setObjectName(QStringLiteral("terminal-settings"));

    addSection()->addWidget(m_preview = new TerminalPreviewView(theme));

    QVBoxLayout* look = addSection();
    m_font = new QComboBox;
    m_font->setObjectName(QStringLiteral("terminal-font"));
    m_font->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    look->addWidget(labelledRow(QStringLiteral("Font"), m_font));
    // `activated` is emitted only for a user's choice, not when the picker is filled or its index
    // is set, so this handler needs no `m_showing` check. The default entry carries a null
    // QVariant, which is stored as no font name at all.
    connect(m_font, &QComboBox::activated, this, [this](int index) {
        const QVariant chosen = m_font->itemData(index);
        const std::optional<QString> family =
            chosen.isNull() ? std::nullopt : std::optional<QString>(chosen.toString());
        m_theme.update([&](MirvelPreferences& prefs) { prefs.terminal.fontName = family; });
        // Refills at once so that a "(missing)" entry goes away as soon as an installed font is
        // chosen.
        fillFontPicker();
    });

    m_size = new QSpinBox;
    m_size->setObjectName(QStringLiteral("terminal-font-size"));
    m_size->setRange(int(TerminalPrefs::fontSizeRange.lower), int(TerminalPrefs::fontSizeRange.upper));
    m_size->setSuffix(QStringLiteral(" pt"));
    m_size->setFont(fixedDigits(m_size->font()));
    look->addWidget(labelledRow(QStringLiteral("Size"), m_size));
    // Unlike `activated`, `valueChanged` is also emitted when `showPrefs` sets the value. Without
    // the check, a stored fractional size would be overwritten by its rounded form just by being
    // shown.
    connect(m_size, &QSpinBox::valueChanged, this, [this](int size) {
        if (m_showing) return;
        m_theme.update([&](MirvelPreferences& prefs) { prefs.terminal.fontSize = size; });
    });

    auto* spacing = new QWidget;
    auto* spacingRow = new QHBoxLayout(spacing);
    spacingRow->setContentsMargins(0, 0, 0, 0);
    m_spacing = new QSlider(Qt::Horizontal);
    m_spacing->setObjectName(QStringLiteral("terminal-line-spacing"));
    m_spacing->setAccessibleName(QStringLiteral("Line spacing"));
    m_spacing->setRange(int(TerminalPrefs::lineSpacingRange.lower * kSpacingScale),
                        int(TerminalPrefs::lineSpacingRange.upper * kSpacingScale));
    m_spacing->setSingleStep(5);
    m_spacing->setPageStep(5);
    m_spacing->setFixedWidth(160);
    spacingRow->addWidget(m_spacing);
    m_spacingText = new QLabel;
    m_spacingText->setFixedWidth(48);
    m_spacingText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_spacingText->setFont(fixedDigits(m_spacingText->font()));
    spacingRow->addWidget(m_spacingText);
    look->addWidget(labelledRow(QStringLiteral("Line spacing"), spacing));
    // A drag to 113 gives 22.6 steps, rounded to 23, so 115 hundredths and a spacing of 1.15 are
    // stored.
    connect(m_spacing, &QSlider::valueChanged, this, [this](int hundredths) {
        if (m_showing) return;
        // Steps of 0.05, whatever the slider was dragged to.
        const double spacing = std::round(hundredths / 5.0) * 5.0 / kSpacingScale;
        m_theme.update([&](MirvelPreferences& prefs) { prefs.terminal.lineSpacing = spacing; });
        // Moves the handle onto the stored step: dragged from 115 to 116, the spacing is still
        // 1.15 and the slider goes back to 115. The nested `valueChanged` this causes is dropped
        // by the `m_showing` check.
        showPrefs();
    });

    look->addWidget(labelledRow(QStringLiteral("Cursor"),
                                segmentedPicker(QStringLiteral("Cursor"),
                                                theme.binding(&MirvelPreferences::terminal, &TerminalPrefs::cursor))));
    look->addWidget(new SettingsToggle(QStringLiteral("Blinking cursor"), std::nullopt,
                                       theme.binding(&MirvelPreferences::terminal, &TerminalPrefs::cursorBlink)));

    QVBoxLayout* behaviour = addSection();
    QLabel* scrollbackName = nullptr;
    QWidget* scrollbackLabel =
        twoLineLabel(QStringLiteral("Scrollback"), QStringLiteral("Applies to new consoles."), &scrollbackName);
    m_scrollback = new QComboBox;
    m_scrollback->setObjectName(QStringLiteral("terminal-scrollback"));
    m_scrollback->setAccessibleName(QStringLiteral("Scrollback"));
    for (qint64 lines : TerminalPrefs::scrollbackChoices) m_scrollback->addItem(scrollbackText(lines), lines);
    // The two-line label is a composite widget, so its name label is tied to the picker by hand.
    scrollbackName->setBuddy(m_scrollback);
    behaviour->addWidget(labelledRow(scrollbackLabel, m_scrollback));
    connect(m_scrollback, &QComboBox::activated, this, [this](int index) {
        const qint64 lines = m_scrollback->itemData(index).toLongLong();
        m_theme.update([&](MirvelPreferences& prefs) { prefs.terminal.scrollback = lines; });
    });

    behaviour->addWidget(new SettingsToggle(
        QStringLiteral("Alt key acts as Meta"),
        QStringLiteral("On: Alt+B and Alt+F jump by word. Off: the terminal ignores Alt, and Alt+B types b."),
        theme.binding(&MirvelPreferences::terminal, &TerminalPrefs::optionAsMeta)));
    behaviour->addWidget(labelledRow(
        QStringLiteral("Bell"),
        segmentedPicker(QStringLiteral("Bell"), theme.binding(&MirvelPreferences::terminal, &TerminalPrefs::bell))));

    connect(&m_theme, &ThemeStore::prefsChanged, this, &TerminalSettingsView::showPrefs);
    // The first fill happens with an empty font list: a stored font name leaves the picker with no
    // selection until the pane is shown and the fonts are read.
    showPrefs();
}

void TerminalSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // After the pane is on screen, so showing it never waits for the font database.
    QTimer::singleShot(0, this, [this] {
        // The pane may have been hidden again before the timer fires; the fonts are then left for
        // the next show. With `this` as the context object, the call is dropped if the view is
        // destroyed first.
        if (isVisible()) loadFonts();
    });
}

void TerminalSettingsView::loadFonts() {
    m_fonts = TerminalFonts::available();
    fillFontPicker();
}

// Rebuilds the whole picker in a fixed order: the default entry at 0, a missing stored font at 1
// if there is one, then the loaded choices.
void TerminalSettingsView::fillFontPicker() {
    const QScopedValueRollback showing(m_showing, true);
    const std::optional<QString>& stored = m_theme.prefs().terminal.fontName;
    m_font->clear();
    m_font->addItem(defaultFontEntry, QVariant());
    // With a name stored but no fonts loaded, nothing below changes the -1, so the box stays blank
    // rather than claiming the default is in use.
    int selected = stored ? -1 : 0;
    if (const auto missing = missingFontName(m_fonts, stored)) {
        m_font->addItem(*missing + QStringLiteral(" (missing)"), *missing);
        selected = 1;
    }
    for (const TerminalFontChoice& choice : m_fonts) {
        // The count before adding is the index the new item will get: with only the default entry
        // present, the first choice is selected as 1.
        if (stored && choice.postScriptName == *stored) selected = m_font->count();
        m_font->addItem(choice.displayName, choice.postScriptName);
    }
    m_font->setCurrentIndex(selected);
}

// Runs at construction, on every `prefsChanged` and after a spacing change. The rollback restores
// the previous flag, not plain false, so nested calls such as the one to `fillFontPicker` keep the
// handlers quiet until the outermost one ends.
void TerminalSettingsView::showPrefs() {
    const QScopedValueRollback showing(m_showing, true);
    const TerminalPrefs& terminal = m_theme.prefs().terminal;
    m_size->setValue(int(std::lround(terminal.fontSize)));
    // Rounded, not truncated: 1.15 × 100 comes out just under 115 in floating point and would
    // otherwise show as 114.
    m_spacing->setValue(int(std::lround(terminal.lineSpacing * kSpacingScale)));
    m_spacingText->setText(lineSpacingText(terminal.lineSpacing));
    // A stored count that isn't among the choices gives -1, which shows an empty box and leaves
    // the preference alone.
    m_scrollback->setCurrentIndex(m_scrollback->findData(terminal.scrollback));
    // The current data is null both for the default entry and when nothing is selected, so the
    // default counts as shown only if the index is also 0 or more. The picker is refilled only on
    // a mismatch, which spares rebuilding the list on every unrelated change.
    const QVariant current = m_font->currentData();
    const bool fontShown = terminal.fontName ? current.toString() == *terminal.fontName && !current.isNull()
                                             : current.isNull() && m_font->currentIndex() >= 0;
    if (!fontShown) fillFontPicker();
}

}  // namespace mirvel
