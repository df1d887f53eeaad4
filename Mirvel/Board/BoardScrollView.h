#pragma once

#include "CobaltineKit/Board/BoardGesture.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/ThemePalette.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QGraphicsView>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

class QGraphicsScene;

namespace mirvel {

class ThemeStore;

// The board on screen: a graphics view over the board's scene, whose coordinates are board coordinates
// (the scene is the board, (-20000, -20000) by 40000 × 40000), with the zoom as the view's scale. It owns the
// camera: every change of zoom or position goes through its operations, which report back through the callbacks
// (`onCameraChange` after every change; `onUserGesture` only for the user's own pan and zoom). It paints the
// board's background (fill, dots or grid lines) from the theme store and repaints when the theme says so.
// Created by the board controller; main thread.
class BoardScrollView : public QGraphicsView, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    static constexpr qreal minMagnification = 0.1;
    static constexpr qreal maxMagnification = 4.0;
    // Background marks lie on multiples of their spacing counted from the board's corner, which is this far
    // from the board's centre.
    static constexpr qreal boardCanvasOffset = 20000;
    static constexpr qreal firstMarkSpacing = 40;
    // Screen points kept between background marks at every zoom.
    static constexpr qreal minMarkGap = 20;

    explicit BoardScrollView(ThemeStore& theme, QWidget* parent = nullptr);
    ~BoardScrollView() override;

    // The board's scene: cards, frames and other board items go here.
    QGraphicsScene* canvas() const { return m_canvas; }

    qreal magnification() const;
    // The board point at the centre of the viewport.
    QPointF centerPoint() const;
    // The part of the board the viewport shows.
    QRectF visibleRect() const;
    // What lies over the viewport's edges (the main window's chrome by default).
    void setChromeInsets(const cobaltine::ChromeInsets& insets) { m_insets = insets; }

    // Clamped to 0.1 … 4.0, keeping the board point at the centre.
    void setZoom(qreal magnification);
    // Scrolls so that `point` lies at the viewport's centre, as far as the board allows.
    void center(const QPointF& point);
    // Brings all of a new card into the part of the view the chrome leaves free with the least camera move,
    // zooming out only when it does not fit; nothing when it is all in view already.
    void reveal(const QRectF& card);
    // Moves the camera as a hand drag by `delta` viewport pixels does (y down); reports a pan gesture.
    void pan(const QPointF& delta);
    // Multiplies the zoom, keeping the board point under `viewportPoint` fixed; reports a zoom gesture.
    void zoomAbout(qreal factor, const QPointF& viewportPoint);

    void applyTheme() override;

    // The background's mark spacing at `zoom`: 40 board points, doubled while marks would lie closer than 20
    // screen points.
    static qreal markSpacing(qreal zoom);
    // Paints the background of `exposed` (board coordinates) onto a painter in board coordinates.
    static void paintBackground(QPainter& painter, const QRectF& exposed, qreal zoom,
                                const cobaltine::BoardPrefs& board, const cobaltine::ThemePalette& chrome);

    std::function<void()> onCameraChange;
    std::function<void(cobaltine::BoardGesture)> onUserGesture;
    // Before and after the view moves to another parent (and so maybe another window or none).
    std::function<void()> onWindowWillChange;
    std::function<void()> onWindowChange;
    // A press on empty board.
    std::function<void()> onEmptyClick;

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

private:
    void setScale(qreal magnification);
    // Scrolls without reporting; returns whether the scroll position changed.
    bool scrollToCenter(const QPointF& point);
    void cameraChanged();

    ThemeStore& m_theme;
    QGraphicsScene* m_canvas;
    cobaltine::ChromeInsets m_insets = cobaltine::ChromeInsets::mainWindow();
    // The centre last asked for or scrolled to: kept across resizes and zooms exactly, not to the pixel.
    QPointF m_center;
    int m_quiet = 0;
    std::optional<QPointF> m_lastDragPoint;
};

}  // namespace mirvel
