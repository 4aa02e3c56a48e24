// The overlay canvas repainted as on every mouse move: a 2560 x 1440 canvas holding
// 30 spline-curve drawers and 20 circles, painted through the canvas (the spline
// drawers rebuild their pieces from their curves on every paint), beside QPainter
// stroking the same paths, computed once beforehand, with the same pens. Both paint
// into a cleared ARGB picture with antialiasing. The counters give both times and the
// ratio ours / QPainter's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include "BenchApplication.h"
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <memory>
#include <vector>

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQCircleDraw.h"
#include "AuthoringTools/Torvane/Draw/VQCubicSplineCurveDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

namespace {

using OrvixVisionLib::VCubicSplineCurve2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;

constexpr int width = 2560;
constexpr int height = 1440;

// A wavy body-outline-like curve of nine points across part of the picture.
VCubicSplineCurve2D wavy_curve(int k)
{
    VPoint2DVec points;
    for (int i = 0; i < 9; ++i) {
        const double t = i / 8.0;
        points.append_point(VPoint2D(200 + 70 * k + 300 * std::sin(3 * t + k), 100 + 1200 * t + 40 * std::cos(5 * t + k)));
    }
    return VCubicSplineCurve2D(points, false);
}

void BM_CanvasPaintAgainstQPainter(benchmark::State& state)
{
    application();
    VQCanvas canvas;
    canvas.resize(width, height);
    canvas.set_screen_dpi(96.0);
    // A view with zoom and a small turn, as while the user works on a detail.
    canvas.set_view(VQCanvasView{1.3, 5.0, QPointF(width * 0.5, height * 0.5)});
    const QTransform view = canvas.inq_transform();

    std::vector<std::unique_ptr<VCubicSplineCurve2D>> curves;
    for (int k = 0; k < 30; ++k) {
        curves.push_back(std::make_unique<VCubicSplineCurve2D>(wavy_curve(k)));
        auto* drawer = new VQCubicSplineCurveDraw(nullptr, nullptr);
        drawer->set_curve(curves.back().get());
        canvas.add_draw(drawer);
    }
    for (int k = 0; k < 20; ++k) {
        auto* circle = new VQCircleDraw();
        circle->set_circle(OrvixVisionLib::VCircle(VPoint2D(150 + 110 * k, 300 + 40 * (k % 7)), 8 + k));
        canvas.add_draw(circle);
    }

    // The reference: the same strokes from paths made once.
    std::vector<QPainterPath> spline_paths;
    for (VQDraw* d : canvas.inq_draws()) {
        if (auto* spline = dynamic_cast<VQCubicSplineCurveDraw*>(d)) {
            for (const QPainterPath& p : spline->inq_piece_paths(view))
                spline_paths.push_back(p);
        }
    }
    std::vector<QRectF> ellipses;
    for (VQDraw* d : canvas.inq_draws()) {
        if (auto* circle = dynamic_cast<VQCircleDraw*>(d)) {
            const QPointF c = circle->centre;
            ellipses.push_back(view.mapRect(
                QRectF(c.x() - circle->radius, c.y() - circle->radius, 2 * circle->radius, 2 * circle->radius)));
        }
    }
    const QPen under(QBrush(QColor(0, 0, 0, 128)), 3);
    const QPen over(QBrush(QColor(255, 0, 255, 128)), 1);
    const QPen circle_outline(QBrush(Qt::black), 3);
    const QPen circle_pen(QBrush(Qt::white), 1);

    QImage ours(width, height, QImage::Format_ARGB32_Premultiplied);
    QImage theirs(width, height, QImage::Format_ARGB32_Premultiplied);
    run_against(
        state, "qpainter",
        [&] {
            ours.fill(Qt::transparent);
            QPainter painter(&ours);
            canvas.paint_draws(painter);
        },
        [&] {
            theirs.fill(Qt::transparent);
            QPainter painter(&theirs);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(Qt::NoBrush);
            for (const QPainterPath& p : spline_paths) {
                painter.setPen(under);
                painter.drawPath(p);
                painter.setPen(over);
                painter.drawPath(p);
            }
            for (const QRectF& e : ellipses) {
                painter.setPen(circle_outline);
                painter.drawEllipse(e);
                painter.setPen(circle_pen);
                painter.drawEllipse(e);
            }
        });
    benchmark::DoNotOptimize(ours.constBits());
    benchmark::DoNotOptimize(theirs.constBits());
}

} // namespace

BENCHMARK(BM_CanvasPaintAgainstQPainter)->Unit(benchmark::kMillisecond)->UseManualTime();
