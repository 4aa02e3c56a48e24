/*
 * Draws the bones and grabbable joints of a curve set and turns pointer events into a record of
 * which joint is held and where the pointer is. The owner fills it through clear, set_joint and
 * add_bone; painting and picking then read that copy through inq_joint_position and has_handle.
 * inq_pick_distance chooses active_joint, so it has to run before drag_start, which grabs
 * whichever joint was chosen last. The drag methods leave the positions alone: only set_joint and
 * clear change them.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawAdjustCurveBone.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveHandle.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupColours.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

using OrvixVisionLib::VPoint2D;

namespace {

// A colour the table does not hold is drawn white.
QColor or_white(const QColor& c)
{
    return c.isValid() ? c : QColor(255, 255, 255);
}

} // namespace

TorvaneDrawAdjustCurveBone::TorvaneDrawAdjustCurveBone()
{
    clear();
}

void TorvaneDrawAdjustCurveBone::clear()
{
    // Both arrays get one slot per skeleton joint, so an index checked against one also fits the
    // other.
    positions.assign(static_cast<std::size_t>(markup_joint_count), VPoint2D());
    handles.assign(static_cast<std::size_t>(markup_joint_count), false);
    bones.clear();
    active_joint = -1;
}

void TorvaneDrawAdjustCurveBone::set_joint(int joint, const VPoint2D& position, bool has_handle)
{
    if (joint < 0 || joint >= static_cast<int>(positions.size()))
        return;
    positions[static_cast<std::size_t>(joint)] = position;
    handles[static_cast<std::size_t>(joint)] = has_handle;
}

void TorvaneDrawAdjustCurveBone::add_bone(int edge, int first, int second)
{
    // The joint indices are not checked here. A bone that names a joint out of range gets an
    // invalid point from inq_joint_position, and paint skips it.
    bones.push_back({edge, first, second});
}

VPoint2D TorvaneDrawAdjustCurveBone::inq_joint_position(int joint) const
{
    if (joint < 0 || joint >= static_cast<int>(positions.size()))
        return VPoint2D();
    return positions[static_cast<std::size_t>(joint)];
}

bool TorvaneDrawAdjustCurveBone::has_handle(int joint) const
{
    // The range test comes first so that -1, the value of active_joint when nothing is picked,
    // never indexes the arrays. A joint flagged with a handle but holding an invalid position
    // counts as having none.
    return joint >= 0 && joint < static_cast<int>(handles.size()) && handles[static_cast<std::size_t>(joint)] &&
           positions[static_cast<std::size_t>(joint)].valid;
}

std::vector<int> TorvaneDrawAdjustCurveBone::inq_handle_joints() const
{
    std::vector<int> joints;
    for (int j = 0; j < static_cast<int>(handles.size()); ++j)
        if (has_handle(j))
            joints.push_back(j);
    return joints;
}

QColor TorvaneDrawAdjustCurveBone::inq_joint_colour(int joint) const
{
    // The leading :: is required: inside the class this member hides the free functions of the
    // same name.
    return or_white(colour_table != nullptr ? ::inq_joint_colour(colour_table, joint) : ::inq_joint_colour(joint));
}

QColor TorvaneDrawAdjustCurveBone::inq_bone_colour(int edge) const
{
    return or_white(colour_table != nullptr ? ::inq_bone_colour(colour_table, edge) : ::inq_bone_colour(edge));
}

int TorvaneDrawAdjustCurveBone::inq_pixel_radius() const
{
    return std::max(1, dpi_scaled_width(joint_radius));
}

int TorvaneDrawAdjustCurveBone::inq_pixel_rim_width() const
{
    return std::max(1, dpi_scaled_width(rim_width));
}

int TorvaneDrawAdjustCurveBone::inq_pixel_bone_width() const
{
    return std::max(1, dpi_scaled_width(bone_width));
}

void TorvaneDrawAdjustCurveBone::reset_drag()
{
    dragging = false;
    drag_point = VPoint2D();
}

void TorvaneDrawAdjustCurveBone::paint(QPainter& painter, const QTransform& view)
{
    if (!visible)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Bones go first so that the joint discs cover the line ends.
    for (const Bone& b : bones) {
        const VPoint2D p = inq_joint_position(b.first);
        const VPoint2D q = inq_joint_position(b.second);
        if (!p.valid || !q.valid)
            continue;
        painter.setPen(QPen(QBrush(inq_bone_colour(b.edge)), inq_pixel_bone_width(), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(view.map(QPointF(p.x, p.y)), view.map(QPointF(q.x, q.y)));
    }
    const double r = inq_pixel_radius();
    for (int j : inq_handle_joints()) {
        const VPoint2D p = inq_joint_position(j);
        const QColor colour = inq_joint_colour(j);
        // The joint under the pointer (or grabbed) is a ring in its colour.
        const bool ring = (hovered || dragging) && j == active_joint;
        painter.setPen(QPen(QBrush(ring ? colour : rim_colour), inq_pixel_rim_width(), Qt::SolidLine));
        painter.setBrush(ring ? QBrush(Qt::NoBrush) : QBrush(colour));
        painter.drawEllipse(view.map(QPointF(p.x, p.y)), r, r);
    }
    painter.restore();
}

double TorvaneDrawAdjustCurveBone::inq_pick_distance(const QPointF& point)
{
    if (!visible || !pickable)
        return -1.0;
    const std::vector<int> joints = inq_handle_joints();
    if (joints.empty())
        return -1.0;
    // The radius is in widget pixels but the point and joints are in image units, hence the
    // division: a radius of 7 at scale 2 is 3.5 units. A pointer 10 units from a joint centre is
    // then 6.5 away, and one within 3.5 units is at distance 0.
    const double r = inq_pixel_radius() / TorvaneDrawCurveHandle::inq_canvas_scale(canvas);
    double best = std::numeric_limits<double>::max();
    int nearest = -1;
    for (int j : joints) {
        const VPoint2D p = inq_joint_position(j);
        const double d = std::max(0.0, std::hypot(point.x() - p.x, point.y() - p.y) - r);
        // The comparison is strict, so where discs overlap and both distances are 0 the lower
        // joint index wins.
        if (d < best) {
            best = d;
            nearest = j;
        }
    }
    if (!dragging)
        active_joint = nearest;
    return best;
}

QRect TorvaneDrawAdjustCurveBone::inq_area(const QTransform& view) const
{
    QRect area;
    // The padding adds up disc, rim and line widths. Joints without handles are included because a
    // bone may end there, and a line between two covered points stays inside the united rectangle.
    const double s = inq_pixel_radius() + inq_pixel_rim_width() + inq_pixel_bone_width();
    for (const VPoint2D& p : positions)
        if (p.valid) {
            const QPointF c = view.map(QPointF(p.x, p.y));
            area = area.united(padded_bounding_rect(c.x(), c.y(), s));
        }
    return area;
}

void TorvaneDrawAdjustCurveBone::update_area(const QTransform& view)
{
    if (canvas != nullptr)
        canvas->update(inq_area(view));
}

void TorvaneDrawAdjustCurveBone::hover_enter(const QTransform& view)
{
    hovered = true;
    update_area(view);
}

void TorvaneDrawAdjustCurveBone::hover_leave(const QTransform& view)
{
    hovered = false;
    update_area(view);
}

void TorvaneDrawAdjustCurveBone::drag_start(const QTransform& view)
{
    if (!has_handle(active_joint))
        return;
    dragging = true;
    // The drag starts at the joint's own position, not at the pointer, so a press without a move
    // reports no displacement.
    drag_point = inq_joint_position(active_joint);
    update_area(view);
}

void TorvaneDrawAdjustCurveBone::drag_to(const QTransform&, const QPointF& point, bool)
{
    if (dragging)
        drag_point = VPoint2D(point.x(), point.y());
}

void TorvaneDrawAdjustCurveBone::drag_end(const QTransform& view)
{
    // drag_point survives here so the owner can still read where the joint was dropped;
    // drag_cancel discards it through reset_drag.
    dragging = false;
    update_area(view);
}

void TorvaneDrawAdjustCurveBone::drag_cancel(const QTransform& view)
{
    reset_drag();
    update_area(view);
}
