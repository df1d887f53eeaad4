#include "CobaltineKit/TerminalView/TerminalView.h"

#include "CobaltineKit/TerminalView/TerminalFindBar.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

namespace cobaltine {

namespace {

TerminalSurface::Mouse mouseOf(const QMouseEvent& event) {
    return {event.position(), event.button(), event.buttons(), event.modifiers()};
}

}  // namespace

TerminalView::TerminalView(const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle, QWidget* parent)
    : QWidget(parent), m_surface(new TerminalSurface(*this, font, scrollbackLines, cursorStyle, this)),
      confirmLink(m_surface->confirmLink), openUrl(m_surface->openUrl) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    resize(640, 400);
    connect(m_surface, &TerminalSurface::input, this, &TerminalView::input);
    connect(m_surface, &TerminalSurface::gridSizeChanged, this, &TerminalView::gridSizeChanged);
}

TerminalView::~TerminalView() {
    // The surface goes before the widget parts it calls back into.
    delete m_surface;
}

void TerminalView::repaintArea(const QRectF& area) {
    if (area.isNull())
        update();
    else
        update(area.toAlignedRect());
}

bool TerminalView::event(QEvent* event) {
    // The terminal's keys reach it before the application's shortcuts; the application's own keys do not.
    if (event->type() == QEvent::ShortcutOverride && m_surface->takesShortcut(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    m_surface->paint(p, rect());
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_surface->setSize(size());
    if (m_findBar) m_findBar->move(width() - m_findBar->width() - 8, 8);
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (!m_surface->keyPress(*event)) QWidget::keyPressEvent(event);
}

bool TerminalView::focusNextPrevChild(bool) { return false; }  // Tab belongs to the program

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    m_surface->inputMethod(*event);
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const QVariant answer = m_surface->inputMethodQuery(query);
    if (!answer.isValid()) return QWidget::inputMethodQuery(query);
    if (query == Qt::ImCursorRectangle) return answer.toRectF().toAlignedRect();
    return answer;
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    m_surface->mousePress(mouseOf(*event));
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) { m_surface->mouseDoubleClick(mouseOf(*event)); }

void TerminalView::mouseMoveEvent(QMouseEvent* event) { m_surface->mouseMove(mouseOf(*event)); }

void TerminalView::mouseReleaseEvent(QMouseEvent* event) { m_surface->mouseRelease(mouseOf(*event)); }

void TerminalView::wheelEvent(QWheelEvent* event) {
    m_surface->wheel(event->position(), event->angleDelta(), event->modifiers());
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    m_surface->focusChanged();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    m_surface->focusChanged();
}

TerminalFindBar* TerminalView::findBar() const { return m_findBar; }

void TerminalView::showFindBar() {
    if (!m_findBar) {
        m_findBar = new TerminalFindBar(*m_surface, this);
        m_findBar->onClosed = [this] { setFocus(); };
    }
    m_findBar->move(width() - m_findBar->width() - 8, 8);
    m_findBar->open();
}

}  // namespace cobaltine
