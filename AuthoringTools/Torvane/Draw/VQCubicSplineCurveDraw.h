#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QColor>

#include <memory>
#include <vector>

class QPainterPath;
class QPixmap;
class QRect;

// A 2-D cubic spline curve held by someone else, drawn over the parameter stretches of
// a partition as smooth cubic paths over a black underlay, in a highlight colour while
// hovered. Its pieces are rebuilt from the curve before every paint, so changes of the
// curve show at once. In control-point mode it also shows the curve's data points as
// pixmaps, picks the nearest of them and lets it be dragged, refitting the curve (open)
// through the moved points; a cancelled drag puts the point and the curve back.
class VQCubicSplineCurveDraw : public VQDraw
{
public:
    VQCubicSplineCurveDraw(const QPixmap* point_pixmap_in, const QPixmap* selected_point_pixmap_in);
    VQCubicSplineCurveDraw(const QColor& colour_in, const QPixmap* point_pixmap_in,
                           const QPixmap* selected_point_pixmap_in);
    ~VQCubicSplineCurveDraw() override;

    // The whole curve (a positive partition without boundaries).
    void set_curve(OrvixVisionLib::VCubicSplineCurve2D* curve_in);
    // Copies the curve's data points and the partition, and rebuilds the pieces.
    void set_curve(OrvixVisionLib::VCubicSplineCurve2D* curve_in, const OrvixVisionLib::VPartition& partition_in);
    // The pieces follow at the next paint.
    void set_partition(const OrvixVisionLib::VPartition& partition_in) { partition = partition_in; }
    void set_width(double w) { width = w; }
    void reset_drag();
    bool is_dragging() const { return dragging; }
    // The curve over the partition's positive stretches, one Bezier curve a stretch.
    void rebuild();
    const std::vector<OrvixVisionLib::VBezierCurve2D>& inq_pieces() const { return pieces; }
    // The widget paths of the pieces under the view.
    std::vector<QPainterPath> inq_piece_paths(const QTransform& view) const;
    // The curve's bounding box under the view, grown by a tenth.
    QRect inq_area(const QTransform& view) const;

    void paint(QPainter& painter, const QTransform& view) override;
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform&) override {}
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 5; }

    QColor colour = QColor(255, 0, 255);
    QColor highlight_colour = QColor(0, 255, 0);
    bool dashed = false;
    bool control_point_mode = false;
    double width = 2.0;
    OrvixVisionLib::VPoint2DVec control_points;
    OrvixVisionLib::VCubicSplineCurve2D* curve = nullptr;
    OrvixVisionLib::VPoint2D drag_point;
    OrvixVisionLib::VPoint2D saved_drag_point;
    bool highlighted = false;
    unsigned selected_point = 0;
    bool dragging = false;
    bool shown = true;
    OrvixVisionLib::VPartition partition = OrvixVisionLib::VPartition(1);
    const QPixmap* point_pixmap = nullptr;
    const QPixmap* selected_point_pixmap = nullptr;
    int alpha = 128;
    bool underlay = true;

private:
    // Asks the canvas widget to repaint the curve's area.
    void request_update(const QTransform& view);
    std::vector<OrvixVisionLib::VBezierCurve2D> pieces;
    // The curve and its points when a control-point drag began, for a cancel.
    std::unique_ptr<OrvixVisionLib::VCubicSplineCurve2D> saved_curve;
    OrvixVisionLib::VPoint2DVec saved_control_points;
};
