#pragma once

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QObject>
#include <QPen>
#include <QRect>
#include <QVariantMap>

#include <array>
#include <memory>
#include <vector>

class QColor;
class QTextDocument;

// The skeleton markup overlay: the limb joints and the belly button as coloured circles,
// the eight limb bones between them (solid inside the photograph, dotted outside it and
// dotted all along when the bone is marked hidden), the torso outline with a "chest" or
// "back" label, and help labels. The user drags a joint or the belly button; the owning
// mode reads `dragging` and `active_joint` in its own mouse handlers and turns the drag
// into an undoable command. The drawer keeps its own copy of the skeleton.
//
// Joints are indexed 0-16: 0-15 the skeleton's vertices, 16 the belly button. Forehead,
// chin, chest and pelvis (0, 1, 2, 9) are never drawn or picked. A joint without a valid
// position (skipped in the markup, or a belly button never placed) is drawn and picked
// as missing: no circle, no bone and no torso line to it.
//
// A second, placing regime (`placing`) shows the joints one after another in placing rank
// order with "click to place" prompts; a placing workflow drives it through the members
// `placing`, `current_joint`, `previous_joint` and `previous_skipped`.
class TorvaneDrawSkeleton : public QObject, public VQDraw
{
    Q_OBJECT

public:
    static constexpr int no_joints = 17;
    static constexpr int belly_button_joint = 16;
    // The size factor that keeps the joints in proportion to the person on screen: four
    // times 1.5 x the face rectangle's larger side (the photograph's without a face) over
    // the visible part's larger side; 1 without a visible part or a photograph.
    static double size_factor_for(const OrvixVisionLib::VRect& face_rect, const OrvixVisionLib::VRect& image_rect,
                                  const OrvixVisionLib::VRect& visible);

    TorvaneDrawSkeleton();
    ~TorvaneDrawSkeleton() override;

    // A deep copy of the skeleton.
    void set_skeleton(const BodySculpting::Skeleton& skeleton_in);
    // Also forgets the active joint.
    void set_interactive(bool interactive_in);
    // `belly_button` for 16, else the skeleton vertex's position.
    OrvixVisionLib::VPoint2D inq_joint_position(int joint) const;
    // Image coordinates: the box around the skeleton's joints (those reached only through
    // hidden limb bones left out) enlarged on every side by the shoulder's full radius.
    QRect inq_bounding_rect() const;
    // Widget pixels: the full and the dimmed radius of a joint.
    double inq_full_radius(int joint) const;
    double inq_dimmed_radius(int joint) const;

    void paint(QPainter& painter, const QTransform& view) override;
    // The distance to the nearest joint circle (0 inside); picks that joint as
    // `active_joint`. -1 when not interactive, the largest double without a skeleton.
    double inq_pick_distance(const QPointF& point) override;
    void update_area(const QTransform& view) override;
    void hover_enter(const QTransform& view) override;
    void hover_leave(const QTransform& view) override;
    void drag_start(const QTransform& view) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    void drag_end(const QTransform& view) override;
    void drag_cancel(const QTransform& view) override;
    int inq_type() const override { return 19; }

    // The prompts' laid-out documents: made the first time the drawer paints (or
    // make_labels is called), since laying out their HTML takes several milliseconds and
    // a drawer is often made without its prompts ever being shown (an editing mode's
    // hidden skeleton, a mode started again when a document is opened).
    void make_labels();
    bool inq_labels_made() const { return labels_made; }

    using Labels = std::array<std::unique_ptr<QTextDocument>, no_joints>;
    Labels place_labels;
    Labels back_labels;
    Labels skipped_back_labels;
    Labels hidden_bone_labels;
    Labels visible_bone_labels;
    Labels drag_labels;
    // "chest" and "back".
    std::array<std::unique_ptr<QTextDocument>, 2> torso_labels;
    std::vector<int> placing_rank;
    std::vector<double> joint_scale;
    BodySculpting::Skeleton skeleton;
    BodySculpting::Skeleton saved_skeleton;
    OrvixVisionLib::VPoint2D belly_button;
    int active_joint = -1;
    bool dragging = false;
    // The drag under way moves a joint: it began after the placing (a press while placing
    // places the joint asked for, and the placing may end, and the view zoom, before the
    // press's release reaches the drawer).
    bool drag_moves_joint = false;
    QPen pen;
    double size_factor = 1.0;
    OrvixVisionLib::VRect image_rect;
    bool hovered = false;
    bool interactive = true;
    bool placing = false;
    int current_joint = 0;
    int previous_joint = -1;
    bool previous_skipped = false;
    // The property table the joint and bone colours are read from; null: the program's.
    const QVariantMap* colour_table = nullptr;

    // Widget pixels: the boxes of the help labels the last paint showed, the label at the
    // pointer first. They never overlap and lie on the canvas.
    const std::vector<QRect>& inq_label_boxes() const { return label_boxes; }

private:
    // A skeleton with the standard joints and bones; anything smaller is drawn and
    // picked as no skeleton at all.
    bool has_skeleton() const;
    // In the placing regime, whether the joint to be placed next has reached joint j's rank.
    bool reached(int joint) const;
    // Whether joint j has been placed: always outside the placing regime.
    bool placed(int joint) const;
    // Whether joint j has a position (a joint skipped or not yet placed has none): one
    // without is drawn and picked as missing, with no circle and no bone or torso line
    // to it.
    bool has_position(int joint) const;
    QColor joint_colour(int joint) const;
    void paint_torso(QPainter& painter, const QTransform& view);
    void paint_bone(QPainter& painter, const QTransform& view, int first, int second, int edge);
    void paint_joint(QPainter& painter, const QTransform& view, int joint);
    // Widget pixels: the box around a joint's full circle and its outline.
    QRect ring_box(const QTransform& view, int joint) const;
    // Where a label's box goes beside its anchor: at the label offset (right of and above
    // the anchor) when that is free, else the first free of the other sides; moved onto
    // the canvas, and clear of the boxes already taken. When no side is free: the first
    // side when the label is always shown, else null.
    QRect label_spot(const QTransform& view, QTextDocument* document, const OrvixVisionLib::VPoint2D& anchor,
                     const std::vector<QRect>& taken, bool always) const;
    // Fills the box and draws the document in it; a box too faint to read (alpha 20 or
    // less) is left out.
    void draw_label_box(QPainter& painter, QTextDocument* document, const QRect& box, const QColor& background);

    std::vector<QRect> label_boxes;
    bool labels_made = false;

protected:
    // The markup's "drag ... to the correct position" prompts and its chest/back names;
    // a drawer without them makes none.
    bool markup_prompts = true;
};
