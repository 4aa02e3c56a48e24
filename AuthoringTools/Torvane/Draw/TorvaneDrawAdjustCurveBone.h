#pragma once

#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QColor>
#include <QVariantMap>

#include <vector>

class QRect;
class QTransform;

// The bones of the curve set being adjusted in the curve markup, with a round handle on
// each joint the user may move. Bones are lines in their limb colours, joints discs in
// theirs, both of a fixed size on the screen; the joint under the pointer is drawn as a
// ring. The drawer never moves a joint itself: a drag only records the joint grabbed
// (`active_joint`) and where the pointer is (`drag_point`); the owning mode moves the
// joint in the body model and hands the new positions back with set_joint.
//
// Joints are the skeleton's indices (0-15); the drawer keeps its own copy of their
// positions.
class TorvaneDrawAdjustCurveBone : public VQDraw
{
public:
    // Widget pixels at 100 DPI.
    static constexpr double joint_radius = 7.0;
    static constexpr double rim_width = 2.0;
    static constexpr double bone_width = 3.0;

    struct Bone
    {
        int edge = -1;
        int first = -1;
        int second = -1;
    };

    TorvaneDrawAdjustCurveBone();

    // No bones and no joints.
    void clear();
    // The joint's position; with a handle it is drawn and can be grabbed.
    void set_joint(int joint, const OrvixVisionLib::VPoint2D& position, bool has_handle);
    // A line from joint `first` to joint `second` in the colour of skeleton edge `edge`.
    void add_bone(int edge, int first, int second);
    // Invalid for a joint the drawer does not hold.
    OrvixVisionLib::VPoint2D inq_joint_position(int joint) const;
    bool has_handle(int joint) const;
    const std::vector<Bone>& inq_bones() const { return bones; }
    // The joints with handles, in increasing index.
    std::vector<int> inq_handle_joints() const;
    QColor inq_joint_colour(int joint) const;
    QColor inq_bone_colour(int edge) const;
    int inq_pixel_radius() const;
    int inq_pixel_rim_width() const;
    int inq_pixel_bone_width() const;
    // Forgets the grab and the pointer of the last drag.
    void reset_drag();

    void paint(QPainter& painter, const QTransform& view) override;
    // The distance (image units) to the nearest joint disc, 0 on one; that joint becomes
    // `active_joint` (left alone during a drag). -1 when hidden, not pickable or without
    // handles.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 19; }

    int active_joint = -1;
    bool hovered = false;
    bool dragging = false;
    // Where the pointer is during a drag (and after it, until reset_drag).
    OrvixVisionLib::VPoint2D drag_point;
    QColor rim_colour = QColor(20, 20, 20);
    // The property table the joint and bone colours are read from; null: the program's.
    const QVariantMap* colour_table = nullptr;

private:
    // The widget rectangle around every bone and joint under the view.
    QRect inq_area(const QTransform& view) const;

    std::vector<OrvixVisionLib::VPoint2D> positions;
    std::vector<bool> handles;
    std::vector<Bone> bones;
};
