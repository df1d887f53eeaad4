/*
 * Wraps one terminal, shown either as a widget or as a board item, and works on the surface that
 * stands behind both. Output goes in through the surface's sink, whether from feed, printNotice or
 * the closure that threadSafeFeed hands out. What the surface and its engine report comes back as
 * signals, which connectSurface turns into the owner's optional callbacks. apply pushes a look
 * into the engine, painter and surface, and does no more than check the font when the look is
 * unchanged.
 */
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/TerminalHost/RGBColor.h"
#include "CobaltineKit/TerminalView/TerminalFonts.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>

#include <algorithm>

namespace cobaltine {

namespace {

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

QFont TerminalHost::defaultFont(double size) { return TerminalFonts::defaultFont(size); }

PTYSize TerminalHost::ptySize(int cols, int rows) {
    // Clamping before the cast prevents wrapping: 65,536 columns would otherwise become 0.
    return {static_cast<std::uint16_t>(std::clamp(cols, 0, 65535)),
            static_cast<std::uint16_t>(std::clamp(rows, 0, 65535))};
}

TerminalHost::TerminalHost(const QFont& font, int scrollback, TerminalCursorStyle cursorStyle, QObject* parent)
    : TerminalHost(TerminalFront::widget, font, scrollback, cursorStyle, parent) {}

TerminalHost::TerminalHost(TerminalFront front, const QFont& font, int scrollback, TerminalCursorStyle cursorStyle,
                           QObject* parent)
    : QObject(parent), m_front(front) {
    if (front == TerminalFront::widget) {
        m_view = new TerminalView(font, scrollback, cursorStyle);
        m_surface = &m_view->surface();
    } else {
        m_item = new TerminalItem(font, scrollback, cursorStyle);
        m_surface = &m_item->surface();
    }
    connectSurface();
}

void TerminalHost::connectSurface() {
    TerminalSurface& surface = *m_surface;
    m_feedSender = surface.outputSink();
    surface.setOptionAsMeta(true);
    // Starts from the engine's own palette so that only the two default colours change until apply
    // brings a full look.
    TerminalColors colors = surface.engine().palette();
    colors.background = defaultBackground.rgb();
    colors.foreground = defaultForeground.rgb();
    surface.engine().setPalette(colors);
    // The filter captures a bare this, so it must be reset before the host goes, as the destructor
    // does.
    surface.keyFilter = [this](const QKeyEvent& event) { return translateKeyDown(event); };

    TerminalEngine& engine = surface.engine();
    // Each callback is tested when its signal arrives, so the owner may set or clear it at any
    // time after construction.
    connect(&surface, &TerminalSurface::gridSizeChanged, this, [this](int cols, int rows) {
        if (onResize) onResize(ptySize(cols, rows));
    });
    connect(&surface, &TerminalSurface::input, this, [this](const QByteArray& bytes) {
        // Makes a deep copy, so the callback may keep the bytes whatever memory the signal's array
        // refers to.
        if (onInput) onInput(QByteArray(bytes.constData(), bytes.size()));
    });
    connect(&engine, &TerminalEngine::reply, this, [this](const QByteArray& bytes) {
        if (onReply) onReply(bytes);
    });
    connect(&engine, &TerminalEngine::titleChanged, this, [this](const QString& title) {
        if (onTitle) onTitle(title);
    });
    connect(&engine, &TerminalEngine::bell, this, [this] {
        if (onBell) onBell();
    });
    connect(&engine, &TerminalEngine::programStatusesChanged, this, &TerminalHost::programStatusesChanged);
    connect(&engine, &TerminalEngine::bracketedPasteChanged, this, [this](bool on) {
        if (onBracketedPaste) onBracketedPaste(on);
    });
    m_oscObservation = connect(&engine, &TerminalEngine::oscSequence, this, &TerminalHost::osc);
}

bool TerminalHost::bracketedPaste() const { return m_surface && m_surface->engine().modes().bracketedPaste; }

TerminalHost::~TerminalHost() {
    disconnect(m_oscObservation);
    // Cleared first: the front's destruction must not reach this host through the pointers.
    if (m_surface) m_surface->keyFilter = nullptr;
    m_surface.clear();
    TerminalView* view = m_view.data();
    TerminalItem* item = m_item.data();
    m_view.clear();
    m_item.clear();
    // At most one of the two is set, and neither if an adopter already deleted the front; delete
    // ignores null.
    delete view;
    delete item;
}

void TerminalHost::feed(QByteArrayView bytes) {
    m_feedSender->send(bytes);
}

ConsoleOutput::Feed TerminalHost::threadSafeFeed() {
    // Captures the shared sink and not this, so the closure may outlive the host.
    return [sink = m_feedSender](QByteArrayView bytes) { sink->send(bytes); };
}

void TerminalHost::printNotice(const QString& text) {
    // The closing reset keeps later output from turning grey, and also drops attributes the
    // program had set. CR and LF together move to the start of the next line.
    m_feedSender->sendText(QStringLiteral("\x1b[90m") + text + QStringLiteral("\x1b[0m\r\n"));
}

// The view adjusts its font's spacing to whole-pixel cells, so fonts compare by face and size.
void TerminalHost::applyFont(const QFont& font) {
    const QFont& current = m_surface->terminalFont();
    if (current.family() != font.family() || current.pointSizeF() != font.pointSizeF() ||
        current.weight() != font.weight() || current.italic() != font.italic())
        m_surface->setTerminalFont(font);
}

void TerminalHost::apply(const TerminalAppearance& look) {
    if (!m_surface) return;
    if (m_appearance && *m_appearance == look) {
        // The font may have been changed on the view meanwhile, or been installed or removed.
        applyFont(look.font());
        return;
    }
    // Must be worked out before m_appearance is overwritten, or the two would always match. The
    // first look counts as a change.
    const bool schemeChanged = !m_appearance || m_appearance->isDark != look.isDark;
    m_appearance = look;
    TerminalSurface& surface = *m_surface;
    TerminalEngine& engine = surface.engine();
    TerminalColors colors = engine.palette();
    colors.background = RGBColor::toTerminal(look.palette.background);
    colors.foreground = RGBColor::toTerminal(look.palette.foreground);
    // The engine's table sets the count, so the look's palette needs at least as many entries.
    for (std::size_t i = 0; i < colors.ansi.size(); ++i) colors.ansi[i] = RGBColor::toTerminal(look.palette.ansi[i]);
    colors.cursor = RGBColor::toTerminal(look.caret);
    // Light or dark is reported to programs that asked only when it changes.
    if (schemeChanged) colors.dark = look.isDark;
    engine.setPalette(colors);
    // The theme's background doubles as the colour of the character under a block caret, which
    // then looks cut out of it.
    surface.painter().setCaretColor(RGBColor::toQColor(look.caret), RGBColor::toQColor(look.palette.background));
    surface.painter().setSelectionColor(RGBColor::toQColor(look.selection));
    surface.setOptionAsMeta(look.optionAsMeta);
    surface.setCursorStyle(look.cursorStyle());
    applyFont(look.font());
    if (surface.lineSpacing() != look.lineSpacing) surface.setLineSpacing(look.lineSpacing);
    surface.repaintAll();
}

bool TerminalHost::translateKeyDown(const QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // Enter on the keypad is left to the surface, even with Shift held.
    if (event.modifiers() & Qt::KeypadModifier) return false;
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Tested for equality after masking, so Shift with Control is refused while modifier bits
    // outside the four are ignored.
    if (mods != Qt::ShiftModifier) return false;
    // A program that turned on enhanced key reports can tell Shift+Return apart itself, so the key
    // is not rewritten for it.
    if (m_surface && m_surface->engine().enhancedKeyboardReporting()) return false;
    if (onInput) onInput(QByteArray("\n"));
    return true;
}

void TerminalHost::attachBackpressure(const std::shared_ptr<PTYHandle>& handle) {
    // Held weakly so that the sink does not keep the child's handle alive; once the handle is
    // gone, the handler does nothing.
    std::weak_ptr<PTYHandle> weak = handle;
    m_feedSender->setBackpressureHandler([weak](bool paused) {
        if (const auto pty = weak.lock()) {
            if (paused)
                pty->pauseReading();
            else
                pty->resumeReading();
        }
    });
}

std::optional<QString> TerminalHost::notificationText(int code, const QByteArray& payload) {
    const QString text = QString::fromUtf8(payload);
    if (code == 777) {
        const qsizetype first = text.indexOf(QLatin1Char(';'));
        const QString kind = first < 0 ? text : text.left(first);
        if (kind != QLatin1String("notify") || first < 0) return std::nullopt;
        const QString rest = text.mid(first + 1);
        const qsizetype second = rest.indexOf(QLatin1Char(';'));
        // Only the first separator splits title from body: "notify;Build;Done; 3 warnings" gives
        // "Build: Done; 3 warnings". Blank parts are left out, so "notify;;Done" gives just
        // "Done", with no stray colon.
        const QStringList parts = second < 0 ? QStringList{rest} : QStringList{rest.left(second), rest.mid(second + 1)};
        QStringList kept;
        for (const QString& part : parts)
            if (!isBlank(part)) kept << part;
        const QString joined = kept.join(QStringLiteral(": "));
        if (isBlank(joined)) return std::nullopt;
        return joined;
    }
    if (code == 9) {
        // In common use, payloads of this code that start with "4;" carry progress, so "4;1;50"
        // yields nothing while "Build done" is returned as it is.
        if (text.startsWith(QLatin1String("4;")) || isBlank(text)) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

void TerminalHost::osc(int code, const QByteArray& payload) {
    const std::optional<QString> text = notificationText(code, payload);
    if (!text) return;
    const TerminalNotification notification{code, *text};
    // Delivered later on the main thread, and dropped with the host.
    QMetaObject::invokeMethod(
        this,
        [this, notification] {
            if (onNotification) onNotification(notification);
        },
        Qt::QueuedConnection);
}

// Reduces each report to the record with an empty id, the root, and passes on changes only. While
// no root has ever been seen, reports without one are ignored. Once the root disappears, "cleared"
// goes out a single time, because the next report without a root equals the stored update.
void TerminalHost::programStatusesChanged(const QList<ProgramStatusRecord>& records) {
    Q_ASSERT(QThread::currentThread() == thread());
    const auto root =
        std::find_if(records.begin(), records.end(), [](const ProgramStatusRecord& r) { return r.id.isEmpty(); });
    ProgramStatusUpdate update;
    if (root != records.end()) {
        update = {root->state, root->kind, root->message};
    } else {
        if (!m_lastRootStatus) return;
        update = {QStringLiteral("cleared"), std::nullopt, std::nullopt};
    }
    if (m_lastRootStatus && *m_lastRootStatus == update) return;
    // Stored before the callback runs, so an owner that reads lastRootStatus from within it sees
    // the new value.
    m_lastRootStatus = update;
    if (onProgramStatus) onProgramStatus(update);
}

}  // namespace cobaltine
