#pragma once

#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/TerminalView/TerminalPainter.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QInputMethodEvent;
class QKeyEvent;
class QUrl;
class QWidget;

namespace cobaltine {

// One terminal without a widget: the engine, drawn by a TerminalPainter, with the frame state, selection,
// find, keyboard, mouse and wheel encoding, links, caret blink and repaints coalesced to one per frame.
// Shown by a front, the TerminalView widget or the TerminalItem on the board, which hands it its events
// in its own coordinates (points, 0,0 at the top left). Emits `input` with what the user typed or
// pasted; the engine's own replies to the program come from its `reply` signal. GUI thread.
class TerminalSurface : public QObject {
    Q_OBJECT
public:
    static constexpr int frameMilliseconds = 16;
    // While painting is slow, frames are spaced to this many times a paint's cost: output parsed on this
    // thread then loses at most about an eighth of its pace to the screen.
    static constexpr int paintShare = 8;
    // The longest wait between frames while painting is slow.
    static constexpr int maxFrameMilliseconds = 100;

    // What the surface needs of the widget or item that shows it.
    class Front {
    public:
        virtual ~Front() = default;
        // Repaints `area` (surface coordinates); a null rect repaints everything.
        virtual void repaintArea(const QRectF& area) = 0;
        virtual bool hasKeyboardFocus() const = 0;
        // Whether any of the front is on screen: output into a front that is not repaints nothing.
        virtual bool isOnScreen() const = 0;
        // Output changed the cells while nothing was on screen (a front that keeps a picture marks it stale).
        virtual void changedOffScreen() {}
        virtual void setPointerShape(Qt::CursorShape shape) = 0;
        // Opens the find field over the front.
        virtual void openFind() = 0;
        // The window that questions about links are asked over; may be null.
        virtual QWidget* questionParent() const = 0;
        // The shortest time between frames the front wants now.
        virtual int frameMilliseconds() const { return TerminalSurface::frameMilliseconds; }
    };

    struct Mouse {
        QPointF position;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };

    TerminalSurface(Front& front, const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle,
                    QObject* parent = nullptr);
    ~TerminalSurface() override;

    TerminalEngine& engine() { return *m_engine; }
    const TerminalEngine& engine() const { return *m_engine; }
    TerminalPainter& painter() { return m_painter; }
    std::shared_ptr<TerminalOutputSink> outputSink() const { return m_engine->outputSink(); }

    // The size the front shows the terminal at, in points; the grid follows it.
    void setSize(const QSizeF& size);
    QSizeF size() const { return m_size; }

    void setTerminalFont(const QFont& font);
    const QFont& terminalFont() const { return m_painter.font(); }
    void setLineSpacing(double factor);
    double lineSpacing() const { return m_painter.lineSpacing(); }
    void setCursorStyle(TerminalCursorStyle style);
    void setOptionAsMeta(bool on) { m_optionAsMeta = on; }
    bool optionAsMeta() const { return m_optionAsMeta; }
    // Keys that belong to the application (its menu and board shortcuts): the terminal never takes them.
    void setApplicationKeys(const QList<QKeySequence>& keys) { m_applicationKeys = keys; }
    const QList<QKeySequence>& applicationKeys() const { return m_applicationKeys; }

    // Drawing.
    void paint(QPainter& painter, const QRectF& target);
    // The whole terminal as an image of the front's size (previews, tests).
    QImage render();
    // Repaints everything (after a look change).
    void repaintAll() { m_front.repaintArea({}); }

    // Keys. `keyFilter` sees every key first (the host's Shift+Return); true means it took the key.
    std::function<bool(const QKeyEvent&)> keyFilter;
    // Whether a key goes to the terminal before the application's shortcuts see it. Ctrl+Shift with a shifted
    // symbol (Ctrl+Shift+1 arrives as Ctrl+Shift+! on most layouts) is left to the shortcuts, which know the
    // key under the symbol; when none claims it, it still arrives as a key press.
    bool takesShortcut(const QKeyEvent& event) const;
    // Whether the key is one of the application's own keys.
    bool isApplicationKey(const QKeyEvent& event) const;
    // Handles a key press; false when the key is not the terminal's (the front passes it on).
    bool keyPress(const QKeyEvent& event);
    // The bytes a key press sends, or nothing when the surface handles it itself.
    QByteArray encodeKey(const QKeyEvent& event);
    void inputMethod(const QInputMethodEvent& event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    // Mouse and wheel, in surface coordinates.
    void mousePress(const Mouse& mouse);
    void mouseDoubleClick(const Mouse& mouse);
    void mouseMove(const Mouse& mouse);
    void mouseRelease(const Mouse& mouse);
    void wheel(QPointF position, QPoint angleDelta, Qt::KeyboardModifiers modifiers);
    void focusChanged();

    // Sends the clipboard's text as a paste (bracketed when the program asked for it).
    void paste();
    void copySelection();
    QString selectedText() const;
    void selectRange(TerminalPoint start, TerminalPoint end);
    void clearSelection();
    bool hasSelection() const { return m_frame.selection.has_value(); }

    // Scrollback navigation.
    int scrollOffset() const { return m_frame.scrollOffset; }
    void scrollTo(int linesBack);

    // Find: the matches for `needle`, newest shown first; returns how many.
    int find(const QString& needle);
    void findNext(bool backwards = false);
    const QList<TerminalMatch>& matches() const { return m_frame.matches; }
    int currentMatch() const { return m_frame.currentMatch; }

    // Links: http, https and mailto open at once; anything else asks first, showing the whole address.
    static bool opensDirectly(const QUrl& url);
    void openLink(const QString& address);
    // The link under a cell: an OSC 8 link or a plain URL in the line's text.
    QString linkAt(TerminalPoint point) const;
    // Replaceable for tests and embedding: asks whether to open an address that is not plainly web or mail.
    std::function<bool(const QString& address)> confirmLink;
    std::function<void(const QUrl& url)> openUrl;

    // The cell under a point, in engine coordinates.
    TerminalPoint pointAt(QPointF position) const;

Q_SIGNALS:
    void input(const QByteArray& bytes);
    void gridSizeChanged(int cols, int rows);

private:
    void engineDamaged();
    void scheduleFrame();
    void frame();
    void updateGrid();
    void send(const QByteArray& bytes);
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    TerminalModifiers modifiersOf(Qt::KeyboardModifiers modifiers) const;
    void extendSelection(TerminalPoint to);
    void restartBlink();
    bool askToOpen(const QString& address);
    QRectF rowArea(int row) const;
    // The selection in engine coordinates now, or nothing once its text left the scrollback.
    std::optional<TerminalMatch> currentSelection() const;
    void syncSelection();

    Front& m_front;
    std::unique_ptr<TerminalEngine> m_engine;
    TerminalPainter m_painter;
    TerminalFrameState m_frame;
    QSizeF m_size;
    bool m_optionAsMeta = true;
    bool m_reportedFocus = false;  // the focus a program last heard of (mode 1004)
    QList<QKeySequence> m_applicationKeys;
    QTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    qint64 m_lastPaintMicroseconds = 0;
    QTimer m_blinkTimer;
    quint64 m_scrolledOff = 0;
    TerminalPoint m_lastCursor;

    // Selection in absolute lines (lines scrolled off + engine line), so it stays on its text as output scrolls.
    enum class Unit { cell, word, line };
    std::optional<std::pair<qint64, int>> m_anchor;
    Unit m_unit = Unit::cell;
    int m_clicks = 0;
    QElapsedTimer m_lastClick;
    bool m_selecting = false;
    qint64 m_selStartAbs = 0;
    qint64 m_selEndAbs = 0;
    int m_selStartCol = 0;
    int m_selEndCol = 0;
    bool m_hasSelection = false;
    int m_wheelRemainder = 0;
};

}  // namespace cobaltine
