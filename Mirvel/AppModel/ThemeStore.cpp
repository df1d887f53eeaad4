/*
 * Keeps the preferences, the theme resolved from them and everything that displays it in step. A
 * preference edit enters through update, which compares, saves and re-resolves before it notifies;
 * attach and refresh start at the re-resolve step, because there the desktop's setting has moved
 * rather than a preference. They share reresolve, which adjusts the application palette, replaces
 * m_resolved and reports whether the theme changed. From that answer update and refresh choose
 * what to push, while attach pushes regardless.
 */
#include "Mirvel/AppModel/ThemeStore.h"

#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace mirvel {

using namespace cobaltine;

namespace {

std::shared_ptr<UserDefaults> orInMemory(std::shared_ptr<UserDefaults> defaults) {
    // A null pointer is replaced before the constructor's initializer list dereferences m_defaults
    // to load the preferences.
    return defaults ? std::move(defaults) : UserDefaults::open(QString());
}

// The board options whose change re-themes every window; transparency alone only repaints the canvases.
bool boardOptionsDiffer(const BoardPrefs& a, const BoardPrefs& b) {
    // With transparency made equal, the comparison judges the remaining fields, so another option
    // that should only repaint has to be equalised here as well.
    BoardPrefs left = a;
    left.transparency = b.transparency;
    return !(left == b);
}

QPalette makePalette(const QColor& window, const QColor& base, const QColor& text, const QColor& button,
                     const QColor& highlight, const QColor& dim) {
    // This constructor derives the roles not set below, such as Light, Mid and Dark, from the
    // button colour.
    QPalette palette(button, window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::PlaceholderText, dim);
    // The setColor calls above write every colour group, so the disabled shade must come after
    // them or it would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dim);
    return palette;
}

}  // namespace

// Members initialise in the order the class declares them, and each reads earlier ones: the
// preferences need m_defaults, the theme needs m_prefs and m_systemIsDark, the fan-out needs
// m_resolved. Reordering the declarations would read unconstructed members. No palette is forced
// yet; that waits for the first reresolve.
ThemeStore::ThemeStore(std::shared_ptr<UserDefaults> defaults, SystemDarkness systemIsDark, QObject* parent)
    : QObject(parent), m_defaults(orInMemory(std::move(defaults))), m_systemIsDark(std::move(systemIsDark)),
      m_prefs(MirvelPreferences::load(*m_defaults)),
      m_resolved(ThemeResolver::resolve(m_prefs.appearance, this->systemIsDark())),
      m_terminals(TerminalAppearance(m_resolved, m_prefs.terminal)) {}

ThemeStore::~ThemeStore() = default;

ThemeStore& ThemeStore::shared() {
    // Never destroyed: views and hosts may ask for it until the very end of the process.
    static ThemeStore* const store =
        new ThemeStore(PreferencesStorage::defaults(QProcessEnvironment::systemEnvironment()));
    return *store;
}

TerminalAppearance ThemeStore::terminalLook() const { return TerminalAppearance(m_resolved, m_prefs.terminal); }

void ThemeStore::update(const std::function<void(MirvelPreferences&)>& change) {
    MirvelPreferences next = m_prefs;
    if (change) change(next);
    // An edit that changes nothing, or an empty function, stops here without a save or a signal,
    // so a control writing back the value it just read cannot start a loop.
    if (next == m_prefs) return;
    const TerminalPrefs oldTerminal = m_prefs.terminal;
    const BoardPrefs oldBoard = m_prefs.board;
    m_prefs = next;
    m_prefs.save(*m_defaults);
    // The new preferences are stored and saved by now, so slots read current values. When the
    // theme changes, resolvedChanged goes out from inside this call, ahead of prefsChanged.
    const bool changed = reresolve();
    Q_EMIT prefsChanged();

    if (changed || boardOptionsDiffer(oldBoard, m_prefs.board)) rethemeWindows();
    // terminalLook reads both the theme and the terminal preferences, so this one push also
    // carries a terminal edit made in the same call; returning avoids a second.
    if (changed) {
        pushTerminalLook();
        return;
    }
    // The theme is unchanged here. An edit of transparency alone repaints the canvases; one that
    // also changes snapToGrid has already re-themed the windows above and skips this.
    if (!boardOptionsDiffer(oldBoard, m_prefs.board) && oldBoard.transparency != m_prefs.board.transparency) {
        // Canvases deleted since the last call are dropped first, because the loop dereferences
        // each pointer unchecked.
        m_canvases.removeIf([](const QPointer<QWidget>& canvas) { return canvas.isNull(); });
        for (const QPointer<QWidget>& canvas : m_canvases) canvas->update();
    }
    if (!(oldTerminal == m_prefs.terminal)) pushTerminalLook();
}

void ThemeStore::setBoardBackground(BoardBackground background) {
    update([background](MirvelPreferences& prefs) { prefs.board.background = background; });
}

void ThemeStore::reload() {
    const MirvelPreferences stored = MirvelPreferences::load(*m_defaults);
    // Replacing the whole copy inside update keeps its comparison, so a reload that finds the same
    // values stays silent.
    update([&stored](MirvelPreferences& prefs) { prefs = stored; });
}

void ThemeStore::attach(SystemDarkness systemIsDark) {
    if (systemIsDark) m_systemIsDark = std::move(systemIsDark);
    // The result is ignored on purpose: the constructor has already resolved a theme, so this may
    // report no change although nothing has been pushed yet.
    reresolve();
    rethemeWindows();
    pushTerminalLook();
    m_terminals.flush();
}

void ThemeStore::refresh() {
    if (!reresolve()) return;
    rethemeWindows();
    pushTerminalLook();
}

std::unique_ptr<TerminalHost> ThemeStore::makeTerminalHost() {
    const TerminalAppearance look = terminalLook();
    // The limit is applied in 64 bits before narrowing: a scrollback of 3,000,000,000 becomes
    // 2,147,483,647 instead of wrapping.
    auto host = std::make_unique<TerminalHost>(look.font(), int(std::min<qint64>(m_prefs.terminal.scrollback, INT_MAX)),
                                               look.cursorStyle());
    m_terminals.registerHost(host.get(), false);
    return host;
}

void ThemeStore::registerCanvas(QWidget* canvas) {
    if (!canvas) return;
    m_canvases.removeIf([](const QPointer<QWidget>& c) { return c.isNull(); });
    // A canvas registered twice is kept once, so it gets one update call per change.
    if (!m_canvases.contains(canvas)) m_canvases.append(canvas);
}

int ThemeStore::canvasCount() const {
    // Deleted canvases stay in the list as null pointers until the next purge, so the list's size
    // would count too many.
    return int(
        std::count_if(m_canvases.begin(), m_canvases.end(), [](const QPointer<QWidget>& c) { return !c.isNull(); }));
}

bool ThemeStore::systemIsDark() const {
    if (m_systemIsDark) return m_systemIsDark();
    // The style's own palette, never the one this store put on the application.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication or a style there is no palette to judge, and the desktop counts as
    // light.
    return app && QApplication::style() ? isDark(QApplication::style()->standardPalette()) : false;
}

// The two standard palettes fall well to either side: the dark window colour has a lightness of
// about 44, the light one about 240.
bool ThemeStore::isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QPalette ThemeStore::standardPalette(bool dark) {
    if (dark)
        return makePalette(QColor(0x2b, 0x2b, 0x2e), QColor(0x1e, 0x1e, 0x20), QColor(0xf2, 0xf2, 0xf4),
                           QColor(0x3a, 0x3a, 0x3e), QColor(0x2f, 0x6f, 0xeb), QColor(0x8e, 0x8e, 0x93));
    return makePalette(QColor(0xef, 0xef, 0xf1), QColor(0xff, 0xff, 0xff), QColor(0x1c, 0x1c, 0x1e),
                       QColor(0xf7, 0xf7, 0xf9), QColor(0x2f, 0x6f, 0xeb), QColor(0x8e, 0x8e, 0x93));
}

bool ThemeStore::reresolve() {
    // The forced palette is lifted before the desktop is asked, so a systemIsDark function that
    // looks at the application's palette does not read back this store's own.
    if (m_prefs.appearance.mode == AppearanceMode::system) clearForcedAppearance();
    ResolvedTheme next = ThemeResolver::resolve(m_prefs.appearance, systemIsDark());
    const bool changed = !(next == m_resolved);
    if (changed) m_resolved = std::move(next);
    // Runs even when the theme is unchanged: moving from system mode to a fixed dark mode on a
    // dark desktop can resolve to an equal theme, yet the palette still has to be pinned.
    if (m_prefs.appearance.mode != AppearanceMode::system) forceAppearance(m_resolved.chrome.isDark);
    if (changed) Q_EMIT resolvedChanged();
    return changed;
}

void ThemeStore::rethemeWindows() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) ThemeApplier::applyToAllWindows();
}

void ThemeStore::pushTerminalLook() { m_terminals.apply(terminalLook()); }

void ThemeStore::forceAppearance(bool dark) {
    // An empty m_forcedDark equals neither value, so the first call goes through. Without a
    // QApplication nothing is recorded, and a later call tries again.
    if (m_forcedDark == dark || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Fusion draws from the palette, whereas native styles may ignore parts of it.
    if (QApplication::style() && QApplication::style()->name() != QLatin1String("fusion"))
        QApplication::setStyle(QStringLiteral("Fusion"));
    m_forcedDark = dark;
    QApplication::setPalette(standardPalette(dark));
}

void ThemeStore::clearForcedAppearance() {
    // Only a palette this store forced is taken back; otherwise the application's palette is left
    // alone.
    if (!m_forcedDark) return;
    m_forcedDark.reset();
    // A palette that sets nothing hands every role back to the style's (or the desktop's) own.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setPalette(QPalette());
}

}  // namespace mirvel
