// Repainting the board's background: a 1600 × 1000 viewport at zoom 0.1, 1 and 4, with dots and with grid
// lines, onto a see-through surface as a translucent window has. Goal: each within 2 ms. `vs_fill` is the
// time against a plain fill of the same surface measured in the same run.
#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "Mirvel/Board/BoardScrollView.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

using namespace cobaltine;
using mirvel::BoardScrollView;

namespace {

constexpr QSize viewport(1600, 1000);

// The board rect a viewport centred on the board's middle shows at `zoom`, and the painter that maps it.
QRectF exposedAt(qreal zoom) {
    return QRectF(-viewport.width() / 2.0 / zoom, -viewport.height() / 2.0 / zoom, viewport.width() / zoom,
                  viewport.height() / zoom);
}

void paintOnce(QImage& surface, qreal zoom, const BoardPrefs& prefs) {
    QPainter painter(&surface);
    painter.translate(viewport.width() / 2.0, viewport.height() / 2.0);
    painter.scale(zoom, zoom);
    BoardScrollView::paintBackground(painter, exposedAt(zoom), zoom, prefs,
                                     ThemeCatalog::palette(ThemeCatalog::defaultDarkID, true));
}

double fillMilliseconds(QImage& surface) {
    constexpr int rounds = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        QPainter painter(&surface);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(), viewport), QColor(20, 20, 24, 200));
    }
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

void BM_BoardBackground(benchmark::State& state) {
    const qreal zoom = qreal(state.range(0)) / 10;
    BoardPrefs prefs;
    prefs.background = state.range(1) ? BoardBackground::grid : BoardBackground::dots;
    prefs.transparency = 0.2;
    QImage surface(viewport, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    const double fill = fillMilliseconds(surface);
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        paintOnce(surface, zoom, prefs);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double perPaint = total * 1e3 / double(state.iterations());
    state.counters["ms"] = perPaint;
    state.counters["vs_fill"] = perPaint / fill;
    state.SetLabel(prefs.background == BoardBackground::grid ? "grid" : "dots");
}

}  // namespace

BENCHMARK(BM_BoardBackground)
    ->ArgsProduct({{1, 10, 40}, {0, 1}})
    ->ArgNames({"zoom_x10", "grid"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
