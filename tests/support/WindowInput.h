#pragma once

// Input sent to a top-level window the way the platform delivers it: application event filters see each event at
// the window first, then the window hands it to the widget under the pointer or with the keyboard. Mouse and
// keys go through QTest's window functions (which also raise ShortcutOverride for keys); wheel and pinch events,
// which QTest cannot make, are sent to the window directly. Positions are in `widget`'s own coordinates.

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace testsupport {

inline QWindow* windowOf(QWidget* widget) { return widget->window()->windowHandle(); }

inline QPointF windowPoint(QWidget* widget, const QPointF& local) {
    return QPointF(widget->mapTo(widget->window(), local.toPoint())) + (local - local.toPoint());
}

inline void windowPress(QWidget* widget, const QPointF& at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(windowOf(widget), Qt::LeftButton, modifiers, windowPoint(widget, at).toPoint());
}

inline void windowMove(QWidget* widget, const QPointF& at) {
    QTest::mouseMove(windowOf(widget), windowPoint(widget, at).toPoint());
}

inline void windowRelease(QWidget* widget, const QPointF& at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseRelease(windowOf(widget), Qt::LeftButton, modifiers, windowPoint(widget, at).toPoint());
}

inline void windowClick(QWidget* widget, const QPointF& at, Qt::KeyboardModifiers modifiers = {}) {
    windowPress(widget, at, modifiers);
    windowRelease(widget, at, modifiers);
}

// A wheel step; `pixelDelta` is what a touchpad reports, `angleDelta` what a wheel reports (120 per notch).
inline void windowWheel(QWidget* widget, const QPointF& at, QPoint pixelDelta, QPoint angleDelta,
                        Qt::ScrollPhase phase = Qt::NoScrollPhase, Qt::KeyboardModifiers modifiers = {}) {
    QWindow* window = windowOf(widget);
    const QPointF local = windowPoint(widget, at);
    QWheelEvent event(local, window->mapToGlobal(local), pixelDelta, angleDelta, Qt::NoButton, modifiers, phase, false);
    QApplication::sendEvent(window, &event);
}

inline void windowPinch(QWidget* widget, const QPointF& at, qreal magnification) {
    QWindow* window = windowOf(widget);
    const QPointF local = windowPoint(widget, at);
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, local, local,
                              window->mapToGlobal(local), magnification, QPointF());
    QApplication::sendEvent(window, &event);
}

inline void windowKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(windowOf(widget), key, modifiers);
}

}  // namespace testsupport
