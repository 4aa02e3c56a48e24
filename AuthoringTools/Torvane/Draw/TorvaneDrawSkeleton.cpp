/*
 * Paints a body skeleton over a photograph as torso lines, limb bones and round joints with
 * prompts, and lets the user place the joints in a set order or drag them. Picking comes first:
 * inq_pick_distance chooses active_joint, and hovering, dragging and the labels then work on that
 * joint. While placing, the ranks decide which joints and bones are shown yet. Each paint builds
 * missing labels, goes from torso to bones to joints, and records the label boxes it drew. The
 * belly button is kept beside the skeleton and is handled under a joint number of its own.
 */
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupColours.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"
#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"

#include <QGuiApplication>
#include <QLineF>
#include <QPainter>
#include <QScreen>
#include <QTextDocument>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

using BodySculpting::SkeletonEdge;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

constexpr int label_alignment = Qt::AlignHCenter | Qt::AlignVCenter;
// Joint numbers index joint_table, the label arrays and the skeleton's vertices alike, so a new
// order would have to change in all of them together.
constexpr int left_shoulder = 3;
constexpr int right_shoulder = 6;
// The least a skeleton must have to be painted: vertices 0 to 15, and edges 0 to 14, the last of
// which is used by limb_bones.
constexpr int standard_joints = 16;
constexpr int standard_bones = 15;

// One joint's texts and defaults. The rank is its turn in the placing order, counted from 0, and
// the scale multiplies its circle's radius. The drag subject may be null only for joints 0 to 2,
// as make_labels translates it for the others when markup_prompts is set.
struct JointEntry
{
    const char* name;
    const char* drag_subject;
    int rank;
    double scale;
};

// The row number is the joint number, while the rank is a separate order: the right arm (3 to 5)
// comes before the left arm (6 to 8), and the belly button, last in the table, has rank 10 between
// the pelvis and the right hip. The macros only mark the texts for translation; make_labels looks
// them up with tr, so their context must stay the class name.
const JointEntry joint_table[TorvaneDrawSkeleton::no_joints] = {
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "forehead"), nullptr, 0, 1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "chin"), nullptr, 1, 1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "chest"), nullptr, 2, 1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "left shoulder joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left shoulder joint"), 6, 1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "left elbow joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left elbow joint"), 7, 0.85},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "left wrist joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left wrist joint"), 8, 0.7},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "right shoulder joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right shoulder joint"), 3, 1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "right elbow joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right elbow joint"), 4, 0.85},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "right wrist joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right wrist joint"), 5, 0.7},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "pelvis"), QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the pelvis"), 9,
     1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "left hip joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left hip joint"), 14, 1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "left knee joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left knee joint"), 15, 0.85},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "left ankle joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left ankle joint"), 16, 0.7},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "right hip joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right hip joint"), 11, 1.0},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "right knee joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right knee joint"), 12, 0.85},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "right ankle joint"),
     QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right ankle joint"), 13, 0.7},
    {QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "belly button"), QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the belly button"),
     10, 1.0},
};

// The limb bone ending at a joint, named for the "press 'h'" prompts; null for the others.
const char* bone_name(int joint)
{
    // Shoulders and hips get null as well, since no limb bone ends there. make_labels then leaves
    // both visibility labels of the joint empty.
    switch (joint) {
    case 4: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left<br/>upper arm");
    case 5: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left<br/>lower arm");
    case 7: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right<br/>upper arm");
    case 8: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right<br/>lower arm");
    case 11: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left<br/>upper leg");
    case 12: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the left<br/>lower leg");
    case 14: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right<br/>upper leg");
    case 15: return QT_TRANSLATE_NOOP("TorvaneDrawSkeleton", "the right<br/>lower leg");
    default: return nullptr;
    }
}

// The limb bones in painting order: first joint, second joint, skeleton edge. A bone has
// the colour of its second joint.
struct Bone
{
    int first;
    int second;
    int edge;
};
const Bone limb_bones[] = {{3, 4, 4},    {6, 7, 5},    {4, 5, 6},    {7, 8, 7},
                           {10, 11, 11}, {13, 14, 12}, {11, 12, 13}, {14, 15, 14}};

// The joints drawn and picked, in painting and pick order.
const int drawn_joints[] = {3, 4, 5, 6, 7, 8, 16, 10, 11, 12, 13, 14, 15};
// Of two joints at the same distance the earlier one here is picked. Joints 0 to 2 and the pelvis
// (9) are in neither list, so they are not painted as circles and cannot be dragged.
const int picked_joints[] = {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16};

// The caller owns the new document.
std::unique_ptr<QTextDocument> make_label(const QString& html)
{
    return std::unique_ptr<QTextDocument>(VQLabelHTMLDraw::make_document(OrvixVisionLib::VString(html), label_alignment));
}

// One piece of a bone; unset pieces are counted but not drawn.
struct Piece
{
    // A default piece only fills a position in the list, which shifts the piece after it from
    // solid to dotted.
    bool set = false;
    VPoint2D from;
    VPoint2D to;
};

Piece piece(const VPoint2D& from, const VPoint2D& to)
{
    return Piece{true, from, to};
}

// The bone A-B cut at the photograph's outline. Drawn piece i of n is solid for even i
// and dotted for odd i when n <= 2, and the other way round when n > 2: the part inside
// the photograph is solid, the parts outside dotted, a hidden bone dotted throughout.
std::vector<Piece> split_bone(const VRect& rect, const VPoint2D& a, const VPoint2D& b, bool valid)
{
    // The empty piece puts the bone at index 1 of 2, which is what makes it dotted. The same pair
    // is returned below for a bone that lies wholly outside the photograph.
    if (!valid)
        return {Piece(), piece(a, b)};
    const bool a_inside = rect.inq_contains_point(a);
    const bool b_inside = rect.inq_contains_point(b);
    if (a_inside && b_inside)
        return {piece(a, b), Piece()};

    // The distinct crossing points: a bone through a corner meets two edges at one point.
    const OrvixVisionLib::VLineSegment2D segment(a, b);
    // Two crossings closer than 1e-9 count as one. Without this, a bone touching only a corner
    // could look as if it passed through the photograph.
    std::vector<VPoint2D> crossings;
    if (rect.inq_crosses_segment(segment)) {
        const OrvixVisionLib::VPoint2DVec found = rect.inq_segment_crossings(segment);
        for (int i = 0; i < found.size(); ++i) {
            const VPoint2D& p = found[i];
            if (!p.valid)
                continue;
            const bool seen = std::any_of(crossings.begin(), crossings.end(),
                                          [&](const VPoint2D& q) { return p.inq_dist(q) < 1e-9; });
            if (!seen)
                crossings.push_back(p);
        }
    }

    if (!a_inside && !b_inside) {
        // A bone that only touches the photograph lies outside it.
        if (crossings.size() != 2)
            return {Piece(), piece(a, b)};
        VPoint2D near_a = crossings[0];
        VPoint2D near_b = crossings[1];
        if (near_a.inq_dist(a) > near_a.inq_dist(b))
            std::swap(near_a, near_b);
        return {piece(a, near_a), piece(near_a, near_b), piece(near_b, b)};
    }

    // One end is inside but no usable crossing was found, so there is nowhere to cut and the whole
    // bone is dotted.
    if (crossings.empty())
        return {Piece(), piece(a, b)};
    // An end lying on the outline gives a crossing of its own: the bone leaves the
    // photograph at the crossing farthest from the end inside.
    const VPoint2D& inside = a_inside ? a : b;
    const VPoint2D exit = *std::max_element(crossings.begin(), crossings.end(), [&](const VPoint2D& p, const VPoint2D& q) {
        return p.inq_dist(inside) < q.inq_dist(inside);
    });
    // The part inside goes first, as index 0 is the solid one. With a photograph from x = 0 to
    // 100, a = (90, 5) and b = (120, 5) give a solid piece from 90 to 100 and a dotted one from
    // 100 to 120.
    if (a_inside)
        return {piece(a, exit), piece(exit, b)};
    // Here b is inside, so the pieces change places in the list, but each still runs in the
    // direction from a to b. paint_bone relies on that when it compares a piece's start with a and
    // its end with b.
    return {piece(exit, b), piece(a, exit)};
}

// p moved towards q by d.
QPointF moved_towards(const QPointF& p, const QPointF& q, double d)
{
    const QPointF v = q - p;
    const double length = std::hypot(v.x(), v.y());
    // Two equal points have no direction and would divide by zero. Written as a negation, the test
    // also catches NaN.
    if (!(length > 0.0))
        return p;
    return p + v * (d / length);
}

QPointF to_q(const VPoint2D& p)
{
    return QPointF(p.x, p.y);
}

// Corner distance of two label boxes turned into an opacity: invisible within 2 % of the
// screen height, opaque from 12 %.
int fade(const VRect& x, const VRect& y)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int height = screen != nullptr ? screen->availableGeometry().height() : 0;
    // With no screen to measure against, the labels stay opaque.
    if (height <= 0)
        return 255;
    const double t = x.inq_min_corner_dist(y);
    // On a screen 1000 pixels high, a distance of 70 gives 10 * 70 / 1000 - 0.2 = 0.5 and so an
    // opacity of 127. The clamp to 0 and 1 keeps the result within what QColor accepts.
    return truncate_to_int32(255.0 * std::min(1.0, std::max(0.0, 10.0 * t / height - 0.2)));
}

} // namespace

TorvaneDrawSkeleton::TorvaneDrawSkeleton()
{
    // The order and the radii are read from these copies, not from the table. They are indexed by
    // joint number without a range check, so both need no_joints entries.
    placing_rank.resize(no_joints);
    joint_scale.resize(no_joints);
    for (int j = 0; j < no_joints; ++j) {
        placing_rank[j] = joint_table[j].rank;
        joint_scale[j] = joint_table[j].scale;
    }
}

void TorvaneDrawSkeleton::make_labels()
{
    // The first paint builds the labels and later ones reuse them. markup_prompts is read during
    // that build, so changing it afterwards adds no labels while labels_made stays true.
    if (labels_made)
        return;
    labels_made = true;
    const QString place = tr("click to place subject's<br/>%1", "e.g. placeholder will be skeleton joint like 'left wrist joint'");
    const QString back = tr("right click<br/>to go back");
    const QString skipped_back = tr("(skipped point)<br/>right click<br/>to go back");
    const QString hidden = tr("press 'h' if %1 is hidden", "Placeholder will be a body part like 'the left upper arm'");
    const QString shown = tr("press 'h' if %1 is visible", "Placeholder will be a body part like 'the left upper arm'");
    const QString drag = tr("drag %1<br/>to the correct position", "Placeholder will be skeleton joint like 'the left wrist joint'");

    for (int j = 0; j < no_joints; ++j) {
        const JointEntry& e = joint_table[j];
        const QString name = tr(e.name);
        // The first three joints have plain names in place of instructions, and no drag subject.
        // Leaving the loop step early keeps their null drag_subject away from tr.
        if (j < 3) {
            place_labels[j] = make_label(name);
            back_labels[j] = make_label(name);
            skipped_back_labels[j] = make_label(name);
            if (markup_prompts)
                drag_labels[j] = make_label(name);
            continue;
        }
        place_labels[j] = make_label(wrap_in_font(place.arg(name), 0));
        back_labels[j] = make_label(wrap_in_font(back, 0));
        skipped_back_labels[j] = make_label(wrap_in_font(skipped_back, 0));
        // A joint without a limb bone keeps null visibility labels, and paint_joint takes that as
        // having no such prompt.
        if (const char* bone = bone_name(j)) {
            hidden_bone_labels[j] = make_label(wrap_in_font(hidden.arg(tr(bone)), 0));
            visible_bone_labels[j] = make_label(wrap_in_font(shown.arg(tr(bone)), 0));
        }
        if (markup_prompts)
            drag_labels[j] = make_label(wrap_in_font(drag.arg(tr(e.drag_subject)), 0));
    }
    // Without the prompts the torso labels stay null, and paint_torso stops before it draws one.
    if (!markup_prompts)
        return;
    torso_labels[0] = make_label(wrap_in_font(tr("chest"), 6));
    torso_labels[1] = make_label(wrap_in_font(tr("back", "The back of the body"), 6));
}

TorvaneDrawSkeleton::~TorvaneDrawSkeleton() = default;

void TorvaneDrawSkeleton::set_skeleton(const BodySculpting::Skeleton& skeleton_in)
{
    skeleton = skeleton_in;
}

void TorvaneDrawSkeleton::set_interactive(bool interactive_in)
{
    interactive = interactive_in;
    // A joint picked earlier must not stay active, or it would still be painted last and treated
    // as the hovered one.
    active_joint = -1;
}

bool TorvaneDrawSkeleton::has_skeleton() const
{
    // Callers check this before they use the fixed joint and edge numbers, so a partly filled
    // skeleton is treated as none.
    return skeleton.inq_no_vertices() >= standard_joints && skeleton.inq_no_edges() >= standard_bones;
}

VPoint2D TorvaneDrawSkeleton::inq_joint_position(int joint) const
{
    if (joint == belly_button_joint)
        return belly_button;
    // An unknown joint gives an invalid point instead of an error. has_position and the picking
    // loop test that flag, so they need no range check of their own.
    if (joint < 0 || joint >= skeleton.inq_no_vertices())
        return VPoint2D();
    return skeleton.inq_vertex_position(static_cast<unsigned>(joint));
}

bool TorvaneDrawSkeleton::has_position(int joint) const
{
    return inq_joint_position(joint).valid;
}

double TorvaneDrawSkeleton::size_factor_for(const VRect& face_rect, const VRect& image_rect, const VRect& visible)
{
    const auto side = [](const VRect& r) { return std::max(r.width, r.height); };
    // The negated test also turns away NaN. A factor of 1.0 is the neutral answer when there is
    // nothing to measure the subject by or no visible area to divide by.
    if (!(side(visible) > 0.0) || (face_rect.is_empty() && image_rect.is_empty()))
        return 1.0;
    // The face counts one and a half times its longer side. A face of 200 in a visible area of
    // 1200 gives 4 * 300 / 1200 = 1.0; with no face, a photograph of 1200 that just fills the
    // visible area gives 4.0. Zooming in shrinks the visible side and so enlarges the joints.
    const double subject = face_rect.is_empty() ? side(image_rect) : 1.5 * side(face_rect);
    return 4.0 * subject / side(visible);
}

double TorvaneDrawSkeleton::inq_full_radius(int joint) const
{
    // At 100 DPI and a size factor of 1, a shoulder (scale 1.0) gets 28 and a wrist (scale 0.7)
    // gets 19.6. The dimmed radius is the same product with 0.06, giving 6 and 4.2.
    return inq_screen_dpi() * size_factor * 0.28 * joint_scale[static_cast<std::size_t>(joint)];
}

double TorvaneDrawSkeleton::inq_dimmed_radius(int joint) const
{
    return inq_screen_dpi() * size_factor * 0.06 * joint_scale[static_cast<std::size_t>(joint)];
}

QRect TorvaneDrawSkeleton::inq_bounding_rect() const
{
    if (!has_skeleton())
        return QRect();
    VRect box = skeleton.inq_bounding_rect(false);
    box.inflate(inq_full_radius(left_shoulder));
    return box.to_q_rect();
}

bool TorvaneDrawSkeleton::reached(int joint) const
{
    if (!placing)
        return true;
    // A joint is reached when its rank is not above the current joint's. With the pelvis current
    // (rank 9), the left wrist (8) is reached and the belly button (10) is not. The start value -1
    // lies below every rank in the table, so nothing is reached before the first joint.
    int current_rank = -1;
    // A current joint past the end means placing has run through all joints. no_joints is above
    // the highest rank in the table, 16, so everything counts as reached.
    if (current_joint >= no_joints)
        current_rank = no_joints;
    else if (current_joint >= 0)
        current_rank = placing_rank[static_cast<std::size_t>(current_joint)];
    return current_rank >= placing_rank[static_cast<std::size_t>(joint)];
}

bool TorvaneDrawSkeleton::placed(int joint) const
{
    // The current joint is reached, and so painted, but it is not placed until the turn passes on.
    return !placing || (reached(joint) && current_joint != joint);
}

QColor TorvaneDrawSkeleton::joint_colour(int joint) const
{
    // A table set on this object wins over the application's own colours.
    return inq_joint_colour(colour_table != nullptr ? colour_table : inq_application_properties(), joint);
}

void TorvaneDrawSkeleton::paint(QPainter& painter, const QTransform& view)
{
    // Cleared before the early return, so a hidden skeleton does not keep the boxes of an earlier
    // paint.
    label_boxes.clear();
    if (!visible || !has_skeleton())
        return;
    make_labels();
    paint_torso(painter, view);
    for (const Bone& bone : limb_bones)
        paint_bone(painter, view, bone.first, bone.second, bone.edge);
    // The active joint is held back and painted after the others, so that its circle and labels
    // lie on top of them. The search below keeps -1 and joints outside the list from being
    // painted.
    for (int j : drawn_joints)
        if (j != active_joint)
            paint_joint(painter, view, j);
    if (std::find(std::begin(drawn_joints), std::end(drawn_joints), active_joint) != std::end(drawn_joints))
        paint_joint(painter, view, active_joint);
}

void TorvaneDrawSkeleton::paint_torso(QPainter& painter, const QTransform& view)
{
    const VPoint2D r = inq_joint_position(right_shoulder);
    const VPoint2D l = inq_joint_position(left_shoulder);
    const VPoint2D b = belly_button;

    struct TorsoLine
    {
        int from;
        int to;
    };
    QVector<QLineF> lines;
    for (const TorsoLine& t : {TorsoLine{right_shoulder, belly_button_joint}, TorsoLine{left_shoulder, belly_button_joint},
                               TorsoLine{left_shoulder, right_shoulder}}) {
        // The line between the shoulders waits for the left one, which is placed after the right
        // (rank 6 against 3). Both lines to the belly button wait for rank 10.
        if (!reached(t.to == belly_button_joint ? belly_button_joint : left_shoulder) || !has_position(t.from) ||
            !has_position(t.to))
            continue;
        const QPointF p = view.map(to_q(inq_joint_position(t.from)));
        const QPointF q = view.map(to_q(inq_joint_position(t.to)));
        // Each end is pulled in by its joint's radius, so the line stops at the circle and does
        // not run through a hollow one.
        lines.append(QLineF(moved_towards(p, q, inq_full_radius(t.from)), moved_towards(q, p, inq_full_radius(t.to))));
    }
    pen = QPen(QBrush(inq_bone_colour(colour_table != nullptr ? colour_table : inq_application_properties(),
                                      belly_button_joint)),
               dpi_scaled_width(4.0), Qt::SolidLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLines(lines);

    // The shoulders and the belly button tell chest from back only once all three are
    // placed: while the belly button waits at its default place the triangle means nothing.
    if (!placed(belly_button_joint) || !has_position(right_shoulder) || !has_position(left_shoulder) ||
        !has_position(belly_button_joint))
        return;
    // Seen from behind, the shoulders and the belly button turn the other way round.
    const bool from_behind = OrvixVisionLib::VTriangle2D(r, l, b).inq_is_clockwise();
    // Index 0 is the chest text and 1 the back text.
    QTextDocument* label = torso_labels[from_behind ? 1 : 0].get();
    if (label == nullptr)
        return;
    // At its own size whatever the zoom, its top edge at the torso's centroid and centred
    // across it.
    const VPoint2D centroid = (r + l + b) / 3.0;
    const QPoint anchor = view.map(QPointF(centroid.x, centroid.y).toPoint());
    // The translation below has to be undone, or everything painted afterwards would be shifted by
    // the label's position.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(anchor.x() - static_cast<int>(label->textWidth() / 2.0), anchor.y());
    label->drawContents(&painter);
    painter.restore();
}

void TorvaneDrawSkeleton::paint_bone(QPainter& painter, const QTransform& view, int first, int second, int edge)
{
    // Both ends are needed: while placing, an elbow whose turn has not come hides both the upper
    // and the lower arm.
    if (!reached(first) || !reached(second) || !has_position(first) || !has_position(second))
        return;
    const VPoint2D a = inq_joint_position(first);
    const VPoint2D b = inq_joint_position(second);
    const SkeletonEdge* bone = skeleton.inq_edge(static_cast<unsigned>(edge));
    // An edge that is missing is treated like one marked hidden, and the bone is dotted over its
    // whole length.
    const std::vector<Piece> pieces = split_bone(image_rect, a, b, bone != nullptr && bone->is_valid());
    const std::size_t n = pieces.size();
    pen = QPen(QBrush(joint_colour(second)), dpi_scaled_width(4.0), Qt::SolidLine);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t i = 0; i < n; ++i) {
        const Piece& p = pieces[i];
        // A piece of no length (an end lying on the outline) draws nothing.
        if (!p.set || p.from == p.to)
            continue;
        QPointF start = view.map(to_q(p.from));
        QPointF end = view.map(to_q(p.to));
        // Only the ends at joints are shortened. The cut at the photograph's outline stays where
        // it is, so the solid and dotted parts meet there. The comparison is exact because
        // split_bone copies a and b unchanged into the pieces.
        if (p.from == a)
            start = moved_towards(start, end, inq_full_radius(first));
        if (p.to == b)
            end = moved_towards(end, start, inq_full_radius(second));
        const bool solid = n <= 2 ? i % 2 == 0 : i % 2 == 1;
        pen.setStyle(solid ? Qt::SolidLine : Qt::DotLine);
        painter.setPen(pen);
        painter.drawLine(start, end);
        pen.setStyle(Qt::SolidLine);
    }
}

void TorvaneDrawSkeleton::paint_joint(QPainter& painter, const QTransform& view, int joint)
{
    if (!reached(joint) || !has_position(joint))
        return;
    // During a drag the other joints shrink to small half-transparent dots without an outline and
    // cover less of the photograph. The flag is also set by a drag while placing, which moves no
    // joint.
    const bool dimmed = dragging && joint != active_joint;
    // The joint under the pointer becomes a ring, so the spot it marks can be seen. This needs the
    // active joint and dimming needs another one, so the two never meet.
    const bool hollow = hovered && joint == active_joint;
    const QColor colour = joint_colour(joint);

    QColor outline = colour;
    if (dimmed)
        outline.setAlpha(0);
    pen = QPen(QBrush(outline), dpi_scaled_width(6.0), Qt::SolidLine);
    QColor fill = colour;
    fill.setAlpha(hollow ? 0 : dimmed ? 128 : 255);
    painter.setPen(pen);
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    const VPoint2D position = inq_joint_position(joint);
    const double radius = dimmed ? inq_dimmed_radius(joint) : inq_full_radius(joint);
    painter.drawEllipse(view.map(to_q(position)), radius, radius);

    if (!hovered || joint != active_joint)
        return;
    const std::size_t j = static_cast<std::size_t>(joint);
    // The labels keep off the joint and off the joint placed last.
    std::vector<QRect> taken {ring_box(view, joint)};
    if (!placing) {
        // Without markup_prompts there is no drag label; label_spot then returns a null box and
        // draw_label_box draws nothing.
        draw_label_box(painter, drag_labels[j].get(), label_spot(view, drag_labels[j].get(), position, taken, true),
                       QColor(30, 30, 30, 255));
        return;
    }

    // Placing: the prompt at the joint, "go back" at the joint placed last and the
    // bone's visibility prompt between them. The prompt keeps its place; the others take
    // a side of their anchor clear of it (or are left out), each faded out while it
    // crowds the other.
    const VPoint2D previous = previous_joint >= 0 && previous_joint < no_joints ? inq_joint_position(previous_joint)
                                                                               : belly_button;
    const VPoint2D middle = (previous + position) / 2.0;
    QTextDocument* back = nullptr;
    if (previous_joint >= 0 && previous_joint < no_joints)
        back = (previous_skipped ? skipped_back_labels : back_labels)[static_cast<std::size_t>(previous_joint)].get();
    // This text also sets the size of the box for the other wording, which is chosen only when the
    // label is drawn.
    QTextDocument* bone_label = hidden_bone_labels[j].get();
    if (previous_joint >= 0 && previous_joint < no_joints)
        taken.push_back(ring_box(view, previous_joint));

    // The order of these calls sets the priority, since each box found is added to those the next
    // one must avoid: the prompt first, then "go back", then the bone's label. All the places are
    // settled before any drawing because the fading compares finished boxes.
    const QRect place_box = label_spot(view, place_labels[j].get(), position, taken, true);
    taken.push_back(place_box);
    QRect back_box;
    if (back != nullptr) {
        back_box = label_spot(view, back, previous, taken, false);
        taken.push_back(back_box);
    }
    QRect bone_box;
    if (bone_label != nullptr)
        bone_box = label_spot(view, bone_label, middle, taken, false);

    // The "go back" label fades against the prompt, and the bone's label below fades against "go
    // back".
    if (!back_box.isNull())
        draw_label_box(painter, back, back_box, QColor(90, 90, 90, fade(VRect(QRectF(place_box)), VRect(QRectF(back_box)))));
    if (!bone_box.isNull()) {
        // The bone that ends at the joint is its first incoming edge.
        const auto* vertex = skeleton.inq_vertex(static_cast<unsigned>(joint));
        const std::vector<OrvixVisionLib::VGraphEdge*> incoming =
            vertex != nullptr ? vertex->inq_in_edges() : std::vector<OrvixVisionLib::VGraphEdge*>();
        // The prompt offers the opposite of the present state: a valid edge is shown, so the text
        // asks to press 'h' if the bone is hidden. A joint with no incoming edge gets the other
        // wording.
        const bool valid = !incoming.empty() && static_cast<const SkeletonEdge*>(incoming.front())->is_valid();
        QTextDocument* text = valid ? bone_label : visible_bone_labels[j].get();
        const int alpha = !back_box.isNull() ? fade(VRect(QRectF(back_box)), VRect(QRectF(bone_box))) : 255;
        draw_label_box(painter, text, bone_box, QColor(90, 90, 90, alpha));
    }
    // Drawn last, so it covers the other labels if no clear side was left for it. Its box is then
    // moved to the front of the list: {back, bone, prompt} becomes {prompt, back, bone}. The check
    // on the last entry is needed because a label that was not drawn adds no box.
    draw_label_box(painter, place_labels[j].get(), place_box, QColor(30, 30, 30, 255));
    // The prompt at the pointer first.
    if (!label_boxes.empty() && label_boxes.back() == place_box)
        std::rotate(label_boxes.rbegin(), label_boxes.rbegin() + 1, label_boxes.rend());
}

QRect TorvaneDrawSkeleton::ring_box(const QTransform& view, int joint) const
{
    const VPoint2D p = inq_joint_position(joint);
    // The circle with its outline pen.
    const double r = inq_full_radius(joint) + dpi_scaled_width(6.0) / 2.0;
    const QPointF c = view.map(QPointF(p.x, p.y));
    // Rounded outwards, so no edge of the circle sticks out of the box the labels avoid.
    return QRectF(c.x() - r, c.y() - r, 2.0 * r, 2.0 * r).toAlignedRect();
}

QRect TorvaneDrawSkeleton::label_spot(const QTransform& view, QTextDocument* document, const VPoint2D& anchor,
                                      const std::vector<QRect>& taken, bool always) const
{
    if (document == nullptr)
        return QRect();
    // The offsets below are written for 100 DPI; at 200 DPI the 14 pixels beside the anchor become
    // 28.
    const double scale = inq_screen_dpi() / 100.0;
    const QSize size(truncate_to_int32(document->textWidth()), truncate_to_int32(document->size().height()));
    const QPoint a = view.map(QPointF(anchor.x, anchor.y).toPoint());
    const int right = a.x() + qRound(14.0 * scale);
    const int left = a.x() - qRound(14.0 * scale) - size.width();
    const int above = a.y() + qRound(-32.0 * scale);
    const int below = a.y() + qRound(14.0 * scale);
    const int higher = above - size.height() - qRound(4.0 * scale);
    // Tried in this order, so right of the anchor is preferred to left at each height. At 100 DPI,
    // an anchor at (500, 400) and a label of 120 by 40 give left edges 514 and 366, and top edges
    // 368, 414 and 324.
    const QPoint sides[] = {{right, above}, {left, above}, {right, below}, {left, below}, {right, higher}, {left, higher}};
    // The canvas's top is kept for the markup's step banner, which stands over it.
    const int banner = qRound(52.0 * scale);
    // The strip is kept free only on a canvas more than twice its height, above 104 pixels at 100
    // DPI; a lower canvas is used whole. Without a canvas the bounds are empty, and the label is
    // neither rejected nor pushed in.
    const QRect bounds = canvas != nullptr && canvas->height() > 2 * banner
                             ? QRect(0, banner, canvas->width(), canvas->height() - banner)
                             : canvas != nullptr ? QRect(0, 0, canvas->width(), canvas->height()) : QRect();
    // Two pixels of the canvas between boxes.
    const auto clear = [&](const QRect& box) {
        return std::none_of(taken.begin(), taken.end(),
                            [&](const QRect& other) { return box.adjusted(-2, -2, 2, 2).intersects(other); });
    };
    QRect first;
    for (const QPoint& top_left : sides) {
        QRect box(top_left, size);
        // A label that is not the prompt keeps beside its anchor: a side that would have
        // to be pushed into the canvas (its anchor near or beyond the edge) is not taken.
        if (!always && !bounds.isEmpty() && !bounds.contains(box))
            continue;
        if (!bounds.isEmpty()) {
            // QRect's right() is the last pixel inside, hence the + 1. On a canvas 800 wide, a box
            // of 120 at 750 moves to 680. The outer max wins for a box wider than the canvas,
            // which then starts at the left edge.
            box.moveLeft(std::max(bounds.left(), std::min(box.left(), bounds.right() + 1 - box.width())));
            box.moveTop(std::max(bounds.top(), std::min(box.top(), bounds.bottom() + 1 - box.height())));
        }
        if (clear(box))
            return box;
        // The first side, already pushed into the canvas, is remembered in case none is clear. The
        // prompt then takes it and overlaps something; any other label gets a null box and is left
        // out.
        if (first.isNull())
            first = box;
    }
    return always ? first : QRect();
}

void TorvaneDrawSkeleton::draw_label_box(QPainter& painter, QTextDocument* document, const QRect& box,
                                         const QColor& background)
{
    // A background faded to an opacity of 20 or less drops the text too, since the text itself is
    // not faded and would stand there without its box.
    if (document == nullptr || box.isNull() || background.alpha() <= 20)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(box, background);
    painter.save();
    // The document draws from its own origin, so the painter is moved to the box. The background
    // is filled before that, in widget coordinates.
    painter.translate(box.topLeft());
    document->drawContents(&painter);
    painter.restore();
    // Only boxes really drawn are recorded, in painting order.
    label_boxes.push_back(box);
}

double TorvaneDrawSkeleton::inq_pick_distance(const QPointF& point)
{
    if (!has_skeleton())
        return std::numeric_limits<double>::max();
    if (!interactive)
        return -1.0;
    // Picking has this side effect: it decides which joint the hover, drag and paint calls work
    // on. It is reset first, so a joint chosen by an earlier call does not linger when none
    // qualifies now.
    active_joint = -1;
    double best = std::numeric_limits<double>::max();
    for (int j : picked_joints) {
        const VPoint2D p = inq_joint_position(j);
        if (!p.valid)
            continue;
        const double d = std::max(0.0, std::hypot(point.x() - p.x, point.y() - p.y) - inq_full_radius(j));
        // Overlapping circles can both give 0, and the strict comparison then keeps the earlier
        // joint. While placing, only the current joint can be chosen, however near another one is.
        if (d < best && (!placing || j == current_joint)) {
            best = d;
            active_joint = j;
        }
    }
    return best;
}

void TorvaneDrawSkeleton::update_area(const QTransform& view)
{
    if (canvas == nullptr || !has_skeleton())
        return;
    canvas->update(view.mapRect(QRectF(inq_bounding_rect())).toAlignedRect());
}

void TorvaneDrawSkeleton::hover_enter(const QTransform& view)
{
    // The flag belongs to the skeleton as a whole; paint_joint applies it to active_joint alone,
    // which becomes a ring and gets its labels.
    hovered = true;
    update_area(view);
}

void TorvaneDrawSkeleton::hover_leave(const QTransform& view)
{
    hovered = false;
    update_area(view);
}

void TorvaneDrawSkeleton::drag_start(const QTransform&)
{
    // Decided once at the start: a drag begun while placing never moves a joint, even if placing
    // ends before the button is released. drag_to tests placing again for the opposite change.
    drag_moves_joint = !placing;
    if (drag_moves_joint)
        saved_skeleton = skeleton;
    dragging = true;
}

void TorvaneDrawSkeleton::drag_to(const QTransform& view, const QPointF& point, bool)
{
    if (drag_moves_joint && !placing) {
        const VPoint2D p(point.x(), point.y());
        // The belly button is not a vertex of the skeleton, so it is written to its own member.
        // With no active joint neither branch applies and nothing moves.
        if (active_joint == belly_button_joint)
            belly_button = p;
        else if (active_joint >= 0 && active_joint < skeleton.inq_no_vertices())
            skeleton.update_vertex_position(static_cast<unsigned>(active_joint), p);
    }
    update_area(view);
}

void TorvaneDrawSkeleton::drag_end(const QTransform&)
{
    dragging = false;
    drag_moves_joint = false;
}

void TorvaneDrawSkeleton::drag_cancel(const QTransform& view)
{
    update_area(view);
    // Only a drag that started moving a joint has a saved skeleton to go back to.
    if (drag_moves_joint && dragging)
        skeleton = saved_skeleton;
    dragging = false;
    drag_moves_joint = false;
    // The pointer may still be over the joint, but it is painted filled and without labels until
    // the next hover_enter.
    hovered = false;
    update_area(view);
}
