#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <memory>

class QString;
class QSvgRenderer;

// Renders an SVG document into a rectangle placed in image coordinates (width, height,
// angle in radians, centre). Dragging a rotatable picture turns it about its centre so
// that its horizontal axis points at the pointer; cancelling puts it back. Its pick
// distance is the square of the distance to the rectangle.
class VQSVGDraw : public VQDraw
{
public:
    // No renderer: for drawers that make their own.
    VQSVGDraw();
    explicit VQSVGDraw(const QString& file_name);
    ~VQSVGDraw() override;

    void set_placement(const OrvixVisionLib::VRect& rect) { placement = rect; }
    const OrvixVisionLib::VRect& inq_placement() const { return placement; }
    void set_centre(const OrvixVisionLib::VPoint2D& centre) { placement.centre = centre; }
    void set_angle(double radians) { placement.angle = radians; }
    double inq_angle() const { return placement.angle; }
    void set_width(double w) { placement.set_width(w); }
    void set_height(double h) { placement.set_height(h); }

    void paint(QPainter& painter, const QTransform& view) override;
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 25; }

    // The picture's local frame (origin at its centre) to widget coordinates: the
    // placement's rotation and centre under the view's scale and translation (a turn of
    // the view itself is not taken into account).
    QTransform inq_placement_transform(const QTransform& view) const;

    std::unique_ptr<QSvgRenderer> renderer;
    OrvixVisionLib::VRect placement;
    bool rotatable = true;
    bool highlighted = false;
    OrvixVisionLib::VRect saved_placement;
};
