/*
 * Puts a terminal surface into an ordinary QWidget. Calls go inward through thin inline forwards
 * to the surface, which holds the engine, painter, selection, scrolling, search and links.
 * Requests come back the other way through the privately inherited Front, by which the surface can
 * ask for a repaint, a pointer shape or the find bar without knowing that it sits in a widget. Qt
 * delivers painting, keys and mouse input to the event overrides.
 */
#pragma once

#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/TerminalView/TerminalPainter.h"
#include "CobaltineKit/TerminalView/TerminalSurface.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace cobaltine {

// Named only, as the pointer and the QPointer below need no more; a file that uses the bar itself
// must include its header.
class TerminalFindBar;

// The terminal as a widget, for previews and sign-in sheets: a front of a TerminalSurface, which it owns.
// Emits `input` with what the user typed or pasted. GUI thread.
class TerminalView : public QWidget, private TerminalSurface::Front {
    Q_OBJECT
    // First: the members below that refer into the surface are made after it.
    TerminalSurface* m_surface;  // a child: gone with the view

public:
    static constexpr int frameMilliseconds = TerminalSurface::frameMilliseconds;

    TerminalView(const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle, QWidget* parent = nullptr);
    ~TerminalView() override;

    TerminalSurface& surface() { return *m_surface; }
    TerminalEngine& engine() { return m_surface->engine(); }
    const TerminalEngine& engine() const { return m_surface->engine(); }
    TerminalPainter& painter() { return m_surface->painter(); }
    // Shared, unlike the references above: a holder of the pointer may outlast the view, while
    // those references end with the surface.
    std::shared_ptr<TerminalOutputSink> outputSink() const { return m_surface->outputSink(); }

    void setTerminalFont(const QFont& font) { m_surface->setTerminalFont(font); }
    const QFont& terminalFont() const { return m_surface->terminalFont(); }
    void setLineSpacing(double factor) { m_surface->setLineSpacing(factor); }
    double lineSpacing() const { return m_surface->lineSpacing(); }
    void setCursorStyle(TerminalCursorStyle style) { m_surface->setCursorStyle(style); }
    void setOptionAsMeta(bool on) { m_surface->setOptionAsMeta(on); }
    bool optionAsMeta() const { return m_surface->optionAsMeta(); }
    void setApplicationKeys(const QList<QKeySequence>& keys) { m_surface->setApplicationKeys(keys); }

    QByteArray encodeKey(const QKeyEvent& event) { return m_surface->encodeKey(event); }
    void paste() { m_surface->paste(); }
    void copySelection() { m_surface->copySelection(); }
    QString selectedText() const { return m_surface->selectedText(); }
    void selectRange(TerminalPoint start, TerminalPoint end) { m_surface->selectRange(start, end); }
    void clearSelection() { m_surface->clearSelection(); }

    int scrollOffset() const { return m_surface->scrollOffset(); }
    void scrollTo(int linesBack) { m_surface->scrollTo(linesBack); }

    void showFindBar();
    TerminalFindBar* findBar() const;
    void find(const QString& needle) { m_surface->find(needle); }
    void findNext(bool backwards = false) { m_surface->findNext(backwards); }
    const QList<TerminalMatch>& matches() const { return m_surface->matches(); }

    // Static, so an address can be judged without a terminal at hand.
    static bool opensDirectly(const QUrl& url) { return TerminalSurface::opensDirectly(url); }
    void openLink(const QString& address) { m_surface->openLink(address); }
    QString linkAt(TerminalPoint point) const { return m_surface->linkAt(point); }
    // The surface's: asks whether to open an address that is not plainly web or mail, and opens one.
    std::function<bool(const QString& address)>& confirmLink;
    // Both handlers are references, so assigning one through the view replaces the surface's own
    // function, not a copy of it.
    std::function<void(const QUrl& url)>& openUrl;

    // Renders the whole terminal into an image (previews, tests).
    QImage render() { return m_surface->render(); }

Q_SIGNALS:
    void input(const QByteArray& bytes);
    // Columns come first; both arguments are int, so a swapped pair would compile unnoticed.
    void gridSizeChanged(int cols, int rows);

protected:
    // Qt brings events here first, and QWidget::event is what calls the handlers below. An event
    // not dealt with here has to go on to the base class, or those handlers stay silent.
    bool event(QEvent* event) override;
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
    // QWidget calls this for Tab and Shift+Tab before it tries keyPressEvent; only a false return
    // lets the key go on to keyPressEvent.
    bool focusNextPrevChild(bool next) override;

private:
    // TerminalSurface::Front
    void repaintArea(const QRectF& area) override;
    bool hasKeyboardFocus() const override { return hasFocus(); }
    // isVisible() stays true for a window that others cover, so this tells shown from hidden, not
    // seen from unseen.
    bool isOnScreen() const override { return isVisible(); }
    void setPointerShape(Qt::CursorShape shape) override { setCursor(shape); }
    void openFind() override { showFindBar(); }
    // The function is const but has to hand out a non-const widget, as Qt takes for a parent; the
    // cast removes the const that this function put on `this`.
    QWidget* questionParent() const override { return const_cast<TerminalView*>(this); }

    // Null at the start, and null again by itself if the bar is deleted, so test it before use.
    QPointer<TerminalFindBar> m_findBar;
};

}  // namespace cobaltine
