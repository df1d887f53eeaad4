#pragma once

#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/TerminalView/TerminalPainter.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QLabel;

namespace cobaltine {

// The terminal-emulator view: the engine, drawn by a TerminalPainter, with keyboard, mouse,
// selection, clipboard, links and a find bar. Emits `input` with what the user typed or pasted; the
// engine's own replies to the program come from its `reply` signal.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameMilliseconds = 16;

    TerminalView(const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle, QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalEngine& engine() { return *m_engine; }
    const TerminalEngine& engine() const { return *m_engine; }
    TerminalPainter& painter() { return m_painter; }
    std::shared_ptr<TerminalOutputSink> outputSink() const { return m_engine->outputSink(); }

    void setTerminalFont(const QFont& font);
    const QFont& terminalFont() const { return m_painter.font(); }
    void setLineSpacing(double factor);
    double lineSpacing() const { return m_painter.lineSpacing(); }
    void setCursorStyle(TerminalCursorStyle style);
    void setOptionAsMeta(bool on) { m_optionAsMeta = on; }
    bool optionAsMeta() const { return m_optionAsMeta; }

    // The bytes a key press sends, or nothing when the view handles it itself.
    QByteArray encodeKey(const QKeyEvent& event);
    // Sends the clipboard's text as a paste (bracketed when the program asked for it).
    void paste();
    void copySelection();
    QString selectedText() const;
    void selectRange(TerminalPoint start, TerminalPoint end);
    void clearSelection();

    // Scrollback navigation.
    int scrollOffset() const { return m_frame.scrollOffset; }
    void scrollTo(int linesBack);

    // Find.
    void showFindBar();
    void find(const QString& needle);
    void findNext(bool backwards = false);
    const QList<TerminalMatch>& matches() const { return m_frame.matches; }

    // Links: http, https and mailto open at once; anything else asks first, showing the whole address.
    static bool opensDirectly(const QUrl& url);
    void openLink(const QString& address);
    // The link under a cell: an OSC 8 link or a plain URL in the line's text.
    QString linkAt(TerminalPoint point) const;
    // Replaceable for tests and embedding: asks whether to open an address that is not plainly web or mail.
    std::function<bool(const QString& address)> confirmLink;
    std::function<void(const QUrl& url)> openUrl;

    // Renders the whole terminal into an image (previews, tests).
    QImage render();

Q_SIGNALS:
    void input(const QByteArray& bytes);
    void gridSizeChanged(int cols, int rows);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void engineDamaged();
    void frame();
    void updateGrid();
    void send(const QByteArray& bytes);
    TerminalPoint pointAt(QPointF position) const;  // engine coordinates
    bool reportsMouse(const QMouseEvent* event) const;
    VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers) const;
    void extendSelection(TerminalPoint to);
    void restartBlink();
    bool askToOpen(const QString& address);

    std::unique_ptr<TerminalEngine> m_engine;
    TerminalPainter m_painter;
    TerminalFrameState m_frame;
    bool m_optionAsMeta = true;
    QTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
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
    // The selection in engine coordinates now, or nothing once its text left the scrollback.
    std::optional<TerminalMatch> currentSelection() const;
    void syncSelection();
    int m_wheelRemainder = 0;

    QWidget* m_findBar = nullptr;
    QLineEdit* m_findField = nullptr;
    QLabel* m_findCount = nullptr;
};

}  // namespace cobaltine
