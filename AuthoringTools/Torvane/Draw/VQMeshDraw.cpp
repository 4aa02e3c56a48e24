/*
 * Collects the mapped edges of the mesh's triangles, then strokes them three at a time. The mesh
 * is read anew at each paint, so it must stay alive while it is set here, and changes to it show
 * at the next paint.
 */
#include "AuthoringTools/Torvane/Draw/VQMeshDraw.h"

#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <vector>

QRect VQMeshDraw::inq_bounding_rect() const
{
    if (mesh == nullptr)
        return QRect();
    return OrvixVisionLib::VRect(mesh->inq_vertex_vector(), true).to_q_rect();
}

void VQMeshDraw::paint(QPainter& painter, const QTransform& view)
{
    if (!show || mesh == nullptr)
        return;
    const auto& vertices = mesh->inq_vertex_vector();
    const int n = vertices.size();
    std::vector<QLineF> edges;
    edges.reserve(mesh->inq_mesh_triangles().size() * 3);
    for (const auto& t : mesh->inq_mesh_triangles()) {
        // A triangle naming a vertex outside the list is dropped whole, which avoids reading past
        // the vertices and keeps the edges in groups of three for the loop below.
        if (t.a < 0 || t.b < 0 || t.c < 0 || t.a >= n || t.b >= n || t.c >= n)
            continue;
        const QPointF a = view.map(QPointF(vertices[t.a].x, vertices[t.a].y));
        const QPointF b = view.map(QPointF(vertices[t.b].x, vertices[t.b].y));
        const QPointF c = view.map(QPointF(vertices[t.c].x, vertices[t.c].y));
        edges.emplace_back(a, b);
        edges.emplace_back(b, c);
        edges.emplace_back(c, a);
    }
    painter.setBrush(Qt::NoBrush);
    // Per triangle: its three edges in black, then in colour.
    const QPen black(QBrush(Qt::black), truncate_to_int32(2.0 * width));
    // Fractions are cut off, not rounded: a width of 1.5 gives a black pen of 3 and a coloured pen
    // of 1.
    const QPen coloured(QBrush(colour), truncate_to_int32(width));
    for (std::size_t i = 0; i + 2 < edges.size(); i += 3) {
        painter.setPen(black);
        painter.drawLines(&edges[i], 3);
        // An edge shared by two triangles is stroked twice; colouring straight after each black
        // pass makes it end in colour.
        painter.setPen(coloured);
        painter.drawLines(&edges[i], 3);
    }
}
