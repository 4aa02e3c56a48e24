/*
 * Paints a face's feature points with shaded eyes and mouth and a traced lower outline, and lets
 * one point at a time be named and dragged. All of it works from one map of records keyed by
 * number, whose positions are image coordinates and are mapped through the view when painted.
 * Picking chooses the active point, hovering turns on its ring and label, and drag_to moves it
 * only while both are set, so the calls have to come in that order. Marker size is worked out from
 * the points' spread on the screen, and the painted circles and the repaint area both use it, so
 * they stay in step.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFaceFeatures.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawMovablePoint.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using OrvixVisionLib::VBezier2D;
using OrvixVisionLib::VBezierCurve2D;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

namespace {

// The shaded shapes, each the area between two open curves: right eye, left eye, mouth.
const int shaded_curves[3][2][3] = {
    {{0, 4, 2}, {2, 5, 0}},
    {{1, 6, 3}, {3, 7, 1}},
    {{9, 11, 10}, {10, 12, 9}},
};
// The face outline from ear to ear under the chin.
const int outline_curve[] = {14, 16, 18, 13, 19, 17, 15};

// Point radius and pen width in widget pixels per DPI, at full size.
constexpr double point_size_per_dpi = 0.07;
// A full-size marker's outer edge from its centre: the radius and half the pen.
double full_marker_extent(double dpi)
{
    // The pen is cut to whole pixels, as in paint, and half of it lies outside the radius: at 96
    // DPI this is 6.72 + 0.5 * 6 = 9.72.
    return dpi * point_size_per_dpi + 0.5 * truncate_to_int32(dpi * point_size_per_dpi);
}
// A marker's outer edge as a part of the face's size on the screen: the nearest points of
// a face (nose tip and upper lip, an eye's corners) lie about a tenth of it apart.
constexpr double marker_part_of_face = 0.04;
// The smallest outer edge, in widget pixels at 96 DPI.
constexpr double smallest_marker_extent = 3.0;
// A pointer nearer than this (image units) to a point is on it.
constexpr double pick_radius = 7.0;
constexpr int shade_alpha = 100;
constexpr int outline_alpha = 190;

QPointF to_q_point_f(const VPoint2D& p)
{
    return QPointF(p.x, p.y);
}

} // namespace

TorvaneDrawFaceFeatures::TorvaneDrawFaceFeatures()
{
    add_feature(0, tr("outer corner of right eye"), true, false);
    add_feature(1, tr("outer corner of left eye"), true, false);
    add_feature(2, tr("inner corner of right eye"), true, false);
    add_feature(3, tr("inner corner of left eye"), true, false);
    // These points have no name and no circle; they exist so that the eye curves have a middle
    // point to pass through.
    for (int key = 4; key <= 7; ++key)
        add_feature(key, QString(), false, false);
    add_feature(8, tr("nose tip"), true, false);
    add_feature(9, tr("right corner of mouth"), true, false);
    add_feature(10, tr("left corner of mouth"), true, false);
    add_feature(11, tr("top of upper lip"), true, false);
    add_feature(12, tr("bottom of lower lip"), true, false);
    add_feature(13, tr("chin"), true, true);
    add_feature(14, tr("left ear"), true, true);
    add_feature(15, tr("right ear"), true, true);
    add_feature(16, tr("right cheek"), true, true);
    add_feature(17, tr("left cheek"), true, true);
    // Like 4 to 7, these two only bend a curve, here the face outline.
    add_feature(18, QString(), false, true);
    add_feature(19, QString(), false, true);
    // The outline flag only selects the circle's colour. The forehead has it without being a key
    // of outline_curve, so the traced line does not reach it.
    add_feature(20, tr("forehead"), true, true);
}

void TorvaneDrawFaceFeatures::add_feature(int key, const QString& name, bool shown, bool outline)
{
    FaceFeaturePoint& f = features[key];
    f.shown = shown;
    f.outline = outline;
    f.name = OrvixVisionLib::VString(name);
}

void TorvaneDrawFaceFeatures::set_feature_position(int key, const VPoint2D& position)
{
    // The lookup inserts a default record for an unknown key, and inq_feature_position does the
    // same. Such a record sits at (0, 0) until it is set and counts towards the repaint box.
    VPoint2D& p = features[key].position;
    p.x = position.x;
    p.y = position.y;
    p.valid = position.valid;
}

VPoint2D TorvaneDrawFaceFeatures::inq_feature_position(int key)
{
    return features[key].position;
}

QRect TorvaneDrawFaceFeatures::inq_update_rect(const QTransform& view) const
{
    VRect area;
    // A box of one unit around each position gives even a single point some area for the growth
    // below to act on.
    for (const auto& [key, f] : features)
        area.unite(VRect(VPoint2D(f.position.x, f.position.y), 1.0, 1.0, 0.0));
    area.scale_size(1.1);
    const QRect grown(view.map(area.inq_top_left().to_q_point()), view.map(area.inq_bottom_right().to_q_point()));
    // A small face's markers may reach further than its box grown by a tenth.
    const double extent = inq_marker_extent(view) + 2.0;
    // Unset but shown points are included because paint draws their circles too. The 2 extra
    // pixels in the extent leave room for antialiasing.
    QRectF markers;
    for (const auto& [key, f] : features) {
        if (!f.shown)
            continue;
        const QPointF at = view.map(to_q_point_f(f.position));
        markers = markers.united(QRectF(at.x() - extent, at.y() - extent, 2.0 * extent, 2.0 * extent));
    }
    return grown.united(markers.toAlignedRect());
}

QString TorvaneDrawFaceFeatures::inq_label_html() const
{
    // An active point is not enough: picking makes the nearest point active however far away it
    // is, so the label also waits for the hover.
    if (!hovered || active_feature < 0)
        return QString();
    const auto it = features.find(active_feature);
    if (it == features.end() || it->second.name.is_empty())
        return QString();
    const QString text = QObject::tr("drag %1<br/>to correct position", "a point on the face such as 'chin' or 'left ear'")
                             .arg(it->second.name.to_qstring());
    return wrap_in_font(text, 0);
}

void TorvaneDrawFaceFeatures::add_curve(QPainterPath& path, const int* keys, int count, const QTransform& view) const
{
    VPoint2DVec points;
    for (int i = 0; i < count; ++i) {
        // An unknown key contributes a default point instead of being skipped, and find leaves the
        // map unchanged, which this const method requires.
        const auto it = features.find(keys[i]);
        points.push_back(it != features.end() ? it->second.position : VPoint2D());
    }
    VBezierCurve2D curve;
    curve.set(points, false);
    const int n = curve.inq_no_beziers();
    for (int i = 0; i < n; ++i) {
        const VBezier2D b = curve.inq_bezier(static_cast<unsigned>(i));
        // Only the first piece moves the path's position; each later one continues from the end of
        // the piece before. The start also opens a new subpath, so a second call on the same path
        // does not join its curve to the first.
        if (i == 0)
            path.moveTo(view.map(to_q_point_f(b.inq_point(0))));
        path.cubicTo(view.map(to_q_point_f(b.inq_point(1))), view.map(to_q_point_f(b.inq_point(2))),
                     view.map(to_q_point_f(b.inq_point(3))));
    }
}

double TorvaneDrawFaceFeatures::inq_marker_scale(const QTransform& view) const
{
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
    int placed = 0;
    for (const auto& [key, f] : features) {
        if (!f.shown || !f.position.valid)
            continue;
        const QPointF at = view.map(to_q_point_f(f.position));
        // The count doubles as the first-point test: the zeros set above must not enter the box,
        // or it would stretch to the widget's origin.
        left = placed == 0 ? at.x() : std::min(left, at.x());
        right = placed == 0 ? at.x() : std::max(right, at.x());
        top = placed == 0 ? at.y() : std::min(top, at.y());
        bottom = placed == 0 ? at.y() : std::max(bottom, at.y());
        ++placed;
    }
    const double dpi = inq_screen_dpi();
    const double full = full_marker_extent(dpi);
    const double face = std::max(right - left, bottom - top);
    // Written as a negation so that a NaN extent is turned away as well as zero; the division
    // below needs a positive one.
    if (placed < 2 || !(full > 0.0) || !std::isfinite(face))
        return 1.0;
    // std::clamp requires a lower bound no greater than the upper one, which the min guarantees.
    const double smallest = std::min(full, smallest_marker_extent * dpi / 96.0);
    // At 96 DPI the full extent is 9.72 and the smallest 3. A face 150 pixels across gives 0.04 *
    // 150 = 6 and a scale of about 0.62; from 243 pixels up the scale is 1, and below 75 it stays
    // at about 0.31.
    return std::clamp(marker_part_of_face * face, smallest, full) / full;
}

double TorvaneDrawFaceFeatures::inq_marker_extent(const QTransform& view) const
{
    return inq_marker_scale(view) * full_marker_extent(inq_screen_dpi());
}

void TorvaneDrawFaceFeatures::paint(QPainter& painter, const QTransform& view)
{
    if (!visible)
        return;
    // One scale serves the radius and both uses of the pen, so circles and outline shrink
    // together. Painting goes from the shading through the outline and circles to the label, each
    // covering what came before.
    const double scale = inq_marker_scale(view);
    const double radius = scale * inq_screen_dpi() * point_size_per_dpi;
    const double pen_width = scale * truncate_to_int32(inq_screen_dpi() * point_size_per_dpi);

    // Eyes and mouth: each open curve pair is closed by the fill into the area between them.
    QColor shade = feature_colour;
    shade.setAlpha(shade_alpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(shade));
    for (const auto& shape : shaded_curves) {
        // Each curve is its own subpath, which the fill closes with a straight line between the
        // two corners, so the upper and lower halves meet along that line.
        QPainterPath path;
        add_curve(path, shape[0], 3, view);
        add_curve(path, shape[1], 3, view);
        painter.drawPath(path);
    }

    QPainterPath outline;
    add_curve(outline, outline_curve, static_cast<int>(std::size(outline_curve)), view);
    QColor line = outline_colour;
    line.setAlpha(outline_alpha);
    painter.setPen(QPen(QBrush(line), pen_width, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    for (const auto& [key, f] : features) {
        if (!f.shown)
            continue;
        const QColor& colour = f.outline ? outline_colour : feature_colour;
        painter.setPen(QPen(QBrush(colour), pen_width, Qt::SolidLine));
        // The hovered point is a ring.
        painter.setBrush(hovered && key == active_feature ? QBrush(Qt::transparent) : QBrush(colour));
        painter.drawEllipse(view.map(to_q_point_f(f.position)), radius, radius);
    }

    const QString html = inq_label_html();
    // A label that is not empty means the active key was found in the map, so this lookup cannot
    // insert a record.
    if (!html.isEmpty())
        TorvaneDrawMovablePoint::paint_help_label(painter, view.map(features[active_feature].position.to_q_point()),
                                                  OrvixVisionLib::VString(html));
}

double TorvaneDrawFaceFeatures::inq_pick_distance(const QPointF& point)
{
    // Returning before the reset keeps the last active point while picking is switched off.
    if (!visible || !editable)
        return -1.0;
    active_feature = -1;
    double best = std::numeric_limits<double>::max();
    for (const auto& [key, f] : features) {
        if (!f.shown)
            continue;
        const double d = std::hypot(point.x() - f.position.x, point.y() - f.position.y);
        // The strict comparison over ascending keys keeps the lower key when two points are
        // equally near.
        if (d < best) {
            best = d;
            active_feature = key;
        }
    }
    // A pointer 5 units away reports 0, while one at exactly 7 reports 7. With no shown point the
    // result is the largest double and the active key stays -1.
    return best < pick_radius ? 0.0 : best;
}

void TorvaneDrawFaceFeatures::update_area(const QTransform& view)
{
    if (visible && canvas != nullptr)
        canvas->update(inq_update_rect(view));
}

void TorvaneDrawFaceFeatures::hover_enter(const QTransform& view)
{
    if (!visible)
        return;
    hovered = true;
    update_area(view);
}

void TorvaneDrawFaceFeatures::hover_leave(const QTransform& view)
{
    if (!visible)
        return;
    hovered = false;
    update_area(view);
}

void TorvaneDrawFaceFeatures::drag_to(const QTransform& view, const QPointF& point, bool)
{
    // Requested on both sides of the move because the repaint box and the marker size depend on
    // where the points are; the first call covers the old picture, the last the new one.
    update_area(view);
    // The point's centre goes straight to the pointer, with no grab offset, so a grab slightly off
    // centre shifts it by that much at the first move.
    if (hovered && active_feature != -1)
        set_feature_position(active_feature, VPoint2D(point.x(), point.y()));
    update_area(view);
}
