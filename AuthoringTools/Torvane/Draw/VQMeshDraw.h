#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"

#include <QColor>

class QRect;

namespace OrvixVisionLib {
class VMesh;
}

// The triangles of a mesh (not owned) in image coordinates: every edge in black at
// twice the width, then in the drawer's colour. Widths are plain pixels. Never picked.
class VQMeshDraw : public VQDraw
{
public:
    VQMeshDraw() = default;
    VQMeshDraw(const QColor& colour_in, double width_in) : colour(colour_in), width(width_in) {}

    void set_mesh(const OrvixVisionLib::VMesh* mesh_in) { mesh = mesh_in; }
    // The axis-aligned box of the mesh's vertices.
    QRect inq_bounding_rect() const;

    void paint(QPainter& painter, const QTransform& view) override;
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 10; }

    QColor colour = QColor(255, 0, 0, 255);
    double width = 1.0;
    const OrvixVisionLib::VMesh* mesh = nullptr;
    bool show = true;
};
