/*
 * Decides, for overlapping bones within one person and for overlapping people, which of the two
 * goes later in a single front-to-back list of curves. The constructor collects the overlapping
 * pairs, sorts them, builds one graph for the people and one for the bones of each person, and
 * then fills in saved or default choices. A caller walks the undecided pairs with next_unset and
 * settles each by the order already implied, by the photograph, or by its own choice. A choice is
 * kept twice, as the pair's priority and as a directed edge, and the two must change together. The
 * edges have to stay free of cycles, because inq_priority_list reads the final order out of the
 * graphs.
 */
#include "AuthoringTools/BodySculpting/Project/BodyModelsPrioritiesSetter.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Graphs/VGraph.h"

#include <algorithm>
#include <deque>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Bone numbers serve both as skeleton edge indices and as vertices of a person's graph. The
// literal 14 in restore_saved_priorities is this count less one and has to change with it.
constexpr int bones_per_person = 15;
constexpr int left_upper_arm = 4;
constexpr int right_upper_arm = 5;
constexpr int spine_bone = 8;
constexpr int torso_set = 2;

// Limb numbers come in left and right pairs, the right one being the left one plus one: 4 and 5, 6
// and 7, 11 and 12, 13 and 14.
bool is_left_limb(int b)
{
    return b == 4 || b == 6 || b == 11 || b == 13;
}

bool is_right_limb(int b)
{
    return b == 5 || b == 7 || b == 12 || b == 14;
}

// Only a notice: set_intersection_priority reports it and still carries out the choice.
const char* const repeated_setting =
    "BodyModelsPrioritiesSetter::set_intersection_priority - setting the priority for an intersection that has "
    "been set before";

} // namespace

BodyModelsPrioritiesSetter::BodyModelsPrioritiesSetter(BodyModelProject& project, bool use_saved)
    : body_models(project.inq_body_models()), image(project.inq_image())
{
    collect_intersections();
    // Sorting has to come before any choice, since callers and the methods here name a pair by its
    // place in this vector. Pairs of people (group 0) come first, then each person's bones with
    // the largest overlap first; the stable sort keeps ties in the order they were collected.
    std::stable_sort(intersections.begin(), intersections.end(), [](const Intersection& a, const Intersection& b) {
        return a.group != b.group ? a.group < b.group : a.overlap > b.overlap;
    });
    const int people = body_models ? body_models->inq_no_body_models() : 0;
    // Graph 0 has one vertex per person and graph k + 1 has the bones of person k, so an
    // intersection's group is directly the index of its graph. Without body models there is just
    // the empty graph 0 and no intersection to look up in it.
    graphs.push_back(std::make_unique<VGraph>());
    graphs.back()->add_vertices(people);
    for (int k = 0; k < people; ++k) {
        graphs.push_back(std::make_unique<VGraph>());
        graphs.back()->add_vertices(bones_per_person);
    }
    CurvePriorities* saved = project.inq_curve_priorities();
    if (use_saved && saved != nullptr && !saved->is_empty())
        restore_saved_priorities(project);
    else
        set_default_priorities();
    // One before the first pair, because next_unset steps forward before it looks.
    current = -1;
}

BodyModelsPrioritiesSetter::~BodyModelsPrioritiesSetter() = default;

// ---- construction ---------------------------------------------------------------

VContour BodyModelsPrioritiesSetter::image_contour() const
{
    return image ? image->inq_image_size().to_contour() : VContour(true);
}

// Gathers the bone pairs of each person, then the pairs of people. In both kinds the first index
// is smaller than the second, which set_default_priorities relies on when it looks for the two
// upper arms as 4 and 5 in that order.
void BodyModelsPrioritiesSetter::collect_intersections()
{
    if (body_models == nullptr)
        return;
    const VContour frame = image_contour();
    const int people = body_models->inq_no_body_models();
    std::vector<std::vector<VContour>> contours(static_cast<std::size_t>(people));
    std::vector<std::vector<bool>> masks(static_cast<std::size_t>(people));
    for (int p = 0; p < people; ++p) {
        const BodyModel* model = body_models->inq(static_cast<unsigned>(p));
        const Skeleton& skeleton = model->inq_skeleton();
        auto& c = contours[static_cast<std::size_t>(p)];
        auto& mask = masks[static_cast<std::size_t>(p)];
        for (int i = 0; i < bones_per_person; ++i) {
            c.push_back(model->inq_bone_contour(i, false, false));
            // The index test must stand before inq_edge, as a skeleton may have fewer edges than
            // there are bone numbers. Bones that are invalid or outside the photograph take part
            // in no pair.
            mask.push_back(i < skeleton.inq_no_edges() && skeleton.inq_edge(static_cast<unsigned>(i))->is_valid() &&
                           c.back().inq_overlaps(frame));
        }
        for (int i = 0; i < bones_per_person; ++i)
            for (int j = i + 1; j < bones_per_person; ++j) {
                if (!mask[static_cast<std::size_t>(i)] || !mask[static_cast<std::size_t>(j)])
                    continue;
                const VContour& a = c[static_cast<std::size_t>(i)];
                const VContour& b = c[static_cast<std::size_t>(j)];
                if (!a.inq_overlaps(b))
                    continue;
                // A region without area overlaps nothing.
                const double smaller = std::min(a.inq_area(), b.inq_area());
                // The share is taken of the smaller region, so a small bone lying wholly on a
                // large one counts as fully overlapped. With areas 200 and 50 and a common area of
                // 25 the overlap is 25 / 50 = 0.5.
                const double overlap = smaller > 0.0 ? a.inq_intersection_area(b) / smaller : 0.0;
                intersections.push_back({i, j, p + 1, overlap, 0});
            }
    }
    // Two people form a pair as soon as one usable bone of each overlaps. The 1.0 stored for them
    // is not measured: it makes all these pairs equal in the sort, and group 0 is told apart
    // before any comparison with the tolerance.
    for (int p = 0; p < people; ++p)
        for (int q = p + 1; q < people; ++q) {
            bool meet = false;
            for (int i = 0; i < bones_per_person && !meet; ++i)
                for (int j = 0; j < bones_per_person && !meet; ++j)
                    meet = masks[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] &&
                           masks[static_cast<std::size_t>(q)][static_cast<std::size_t>(j)] &&
                           contours[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)].inq_overlaps(
                               contours[static_cast<std::size_t>(q)][static_cast<std::size_t>(j)]);
            if (meet)
                intersections.push_back({p, q, 0, 1.0, 0});
        }
}

// Turns the saved list back into one choice for each pair of bones: the bone found further along
// the list goes after the other. Pairs of people are not touched and stay undecided.
void BodyModelsPrioritiesSetter::restore_saved_priorities(BodyModelProject& project)
{
    const VPriority& saved = project.inq_curve_priorities()->inq_priority_list();
    for (int k = 0; k + 1 < static_cast<int>(graphs.size()); ++k) {
        const std::vector<int> order = saved.inq_subset(bones_per_person * k, bones_per_person * k + 14);
        const auto position = [&](int bone) {
            // A bone missing from the saved order gets the position just past its end and so
            // counts as last. When both are missing the positions are equal and the first bone
            // goes before the second.
            return static_cast<int>(std::find(order.begin(), order.end(), bone) - order.begin());
        };
        for (int r = 0; r < inq_no_intersections(); ++r) {
            const Intersection& x = intersections[static_cast<std::size_t>(r)];
            if (x.group == k + 1)
                set_intersection_priority(r, position(x.first) > position(x.second));
        }
    }
}

// Orders limbs and spine for a person whose two upper arms overlap, using the direction the body
// faces. Other people, and pairs that involve neither a limb nor the spine, are left for the later
// walk.
void BodyModelsPrioritiesSetter::set_default_priorities()
{
    // Walks a copy, since the calls below write priorities into the member vector.
    for (const Intersection& arms : std::vector<Intersection>(intersections)) {
        if (arms.group < 1 || arms.first != left_upper_arm || arms.second != right_upper_arm)
            continue;
        const BodyModel* model = body_models->inq(static_cast<unsigned>(arms.group - 1));
        const Skeleton& skeleton = model->inq_skeleton();
        const SkeletonEdge* spine = skeleton.find_edge(VString("spine"));
        const BodyCurveSet* torso = model->inq_no_curves() > torso_set ? model->inq_curve(torso_set) : nullptr;
        if (spine == nullptr || torso == nullptr || torso->inq_no_curves() < 2)
            continue;
        // Which side of the spine the belly button lies on says which way the
        // person faces; the torso curve nearer the shoulders must agree.
        const VPoint2D c = spine->inq_vertex1_position();
        const VPoint2D p = spine->inq_vertex2_position();
        const VPoint2D e = model->inq_belly_button();
        // The sign of the cross product tells the side of the line from c to p on which e lies.
        // With c = (0, 0) and p = (0, 10), e = (-3, 5) gives 0 * 5 - (-3) * 10 = 30 and s is true;
        // e = (3, 5) gives -30 and s is false.
        const bool s = (p.x - c.x) * (e.y - c.y) - (e.x - c.x) * (p.y - c.y) > 0;
        const auto joint = [&](const char* name) {
            const VPoint2D q = skeleton.inq_vertex_position(VString(name));
            return q.valid ? q : VPoint2D(0, 0);
        };
        const VPoint2D h = (joint("left_shoulder") + joint("right_shoulder")) / 2.0;
        const double d0 = torso->inq_curve(0)->inq_contour().inq_dist_to_point(h, false);
        const double d1 = torso->inq_curve(1)->inq_contour().inq_dist_to_point(h, false);
        // With s true, torso curve 0 has to be the one nearer the middle of the shoulders; with s
        // false, curve 1, or both equally near.
        if ((d0 < d1) != s)
            return;
        for (int j = 0; j < inq_no_intersections(); ++j) {
            const Intersection x = intersections[static_cast<std::size_t>(j)];
            if (x.group != arms.group)
                continue;
            // With s true the cases below agree on one order: right limbs, then the spine, then
            // left limbs; with s false it is reversed. They must stay consistent with each other,
            // or set_intersection_priority would refuse the later ones as cycles.
            if (is_left_limb(x.first) && is_right_limb(x.second))
                set_intersection_priority(j, s);
            if (is_right_limb(x.first) && is_left_limb(x.second))
                set_intersection_priority(j, !s);
            if (x.first == spine_bone && is_left_limb(x.second))
                set_intersection_priority(j, !s);
            if (x.first == spine_bone && is_right_limb(x.second))
                set_intersection_priority(j, s);
            if (x.second == spine_bone && is_left_limb(x.first))
                set_intersection_priority(j, s);
            if (x.second == spine_bone && is_right_limb(x.first))
                set_intersection_priority(j, !s);
        }
    }
}

// ---- walking and deciding ------------------------------------------------------

bool BodyModelsPrioritiesSetter::next_unset()
{
    // Steps on before looking, so the pair that is current now is passed over even if still
    // undecided. The walk does not wrap round: at the end current rests at the number of pairs and
    // further calls keep returning false.
    ++current;
    while (current < inq_no_intersections() && intersections[static_cast<std::size_t>(current)].priority != 0)
        ++current;
    if (current >= inq_no_intersections()) {
        current = inq_no_intersections();
        return false;
    }
    return true;
}

// Breadth-first search along the edges of graph g for a path from x to y. With through_others,
// edges 4 to 8 and 8 to 5 make 5 reachable from 4, while a lone edge 4 to 5 does not. The skipped
// direct step leaves y unmarked, so that a longer path can still find it.
bool BodyModelsPrioritiesSetter::reaches(int g, int x, int y, bool through_others) const
{
    const VGraph& graph = *graphs[static_cast<std::size_t>(g)];
    std::vector<bool> seen(static_cast<std::size_t>(graph.inq_no_vertices()), false);
    std::deque<int> queue {x};
    seen[static_cast<std::size_t>(x)] = true;
    while (!queue.empty()) {
        const int v = queue.front();
        queue.pop_front();
        if (v == y)
            return true;
        for (const VGraphVertex* child : graph.inq_vertex(v)->inq_children()) {
            const int c = child->inq_index();
            // Through other vertices, y straight from x (the pair's own edge)
            // does not count.
            if (seen[static_cast<std::size_t>(c)] || (through_others && v == x && c == y))
                continue;
            seen[static_cast<std::size_t>(c)] = true;
            queue.push_back(c);
        }
    }
    return false;
}

bool BodyModelsPrioritiesSetter::orders_through_others(int g, int x, int y) const
{
    return reaches(g, x, y, true);
}

// Tries to settle the current pair without asking the caller; false means that the caller has to
// choose. An order that follows from other pairs comes first, since the opposite choice would
// close a cycle. The photograph is consulted only for bones of one person whose overlap is below
// the tolerance.
bool BodyModelsPrioritiesSetter::set_intersection_priority()
{
    if (current < 0 || current >= inq_no_intersections())
        return false;
    const Intersection& x = intersections[static_cast<std::size_t>(current)];
    if (orders_through_others(x.group, x.first, x.second))
        return set_intersection_priority(current, true);
    if (orders_through_others(x.group, x.second, x.first))
        return set_intersection_priority(current, false);
    if (x.group >= 1 && x.overlap < tolerance) {
        decide_from_image(current);
        return true;
    }
    return false;
}

// With first_after the edge runs from first to second and the priority is -1; otherwise both are
// reversed and it is 1. The start of an edge ends up later in the order. A refused choice changes
// neither graph nor priority.
bool BodyModelsPrioritiesSetter::set_intersection_priority(int index, bool first_after)
{
    if (index < 0 || index >= inq_no_intersections()) {
        report_diagnostic("BodyModelsPrioritiesSetter::set_intersection_priority -- index %d out of range\n", index);
        return false;
    }
    Intersection& x = intersections[static_cast<std::size_t>(index)];
    VGraph& graph = *graphs[static_cast<std::size_t>(x.group)];
    const int from = first_after ? x.first : x.second;
    const int to = first_after ? x.second : x.first;
    // An existing path from to back to from would become a cycle with the new edge. The pair's own
    // edge counts here, so a decided pair cannot simply be turned round: reset_intersection has to
    // come first.
    if (reaches(x.group, to, from, false)) {
        report_diagnostic("BodyModelsPrioritiesSetter::set_intersection_priority -- the choice would close a cycle of "
                          "the order\n");
        return false;
    }
    if (x.priority != 0)
        report_diagnostic(repeated_setting);
    x.priority = first_after ? -1 : 1;
    // The same edge once only, so that one reset removes it.
    bool present = false;
    for (const VGraphVertex* child : graph.inq_vertex(from)->inq_children())
        present = present || child->inq_index() == to;
    if (!present)
        graph.add_directed_edge(from, to);
    return true;
}

bool BodyModelsPrioritiesSetter::set_current_intersection_priority(bool first_after)
{
    return set_intersection_priority(current, first_after);
}

void BodyModelsPrioritiesSetter::reset_intersection(int index)
{
    if (index < 0 || index >= inq_no_intersections())
        return;
    // The reset pair becomes the current one, so set_current_intersection_priority can decide it
    // anew at once; next_unset would step past it. Other pairs keep their choices, even those that
    // were derived from this one.
    current = index;
    Intersection& x = intersections[static_cast<std::size_t>(index)];
    graphs[static_cast<std::size_t>(x.group)]->remove_edge(x.first, x.second);
    x.priority = 0;
}

// Tells whether the pair's order is open to choice, not whether it has been chosen. An undecided
// pair is tested both ways. A decided one is tested only along its own edge, because a path the
// other way would already be a cycle.
bool BodyModelsPrioritiesSetter::is_free(int index) const
{
    if (index < 0 || index >= inq_no_intersections())
        return false;
    const Intersection& x = intersections[static_cast<std::size_t>(index)];
    if (x.priority != 1 && orders_through_others(x.group, x.first, x.second))
        return false;
    if (x.priority != -1 && orders_through_others(x.group, x.second, x.first))
        return false;
    return true;
}

// Puts the bone whose own curves show the stronger image gradient inside the overlap later in the
// order, taking that as a sign that its outline is the visible one.
void BodyModelsPrioritiesSetter::decide_from_image(int index)
{
    const Intersection x = intersections[static_cast<std::size_t>(index)];
    const BodyModel* model = body_models->inq(static_cast<unsigned>(x.group - 1));
    const Skeleton& skeleton = model->inq_skeleton();
    const VRect image_rect = image ? image->inq_image_size() : VRect();
    const VContour contour_a = model->inq_bone_contour(x.first, false, false);
    const VContour contour_b = model->inq_bone_contour(x.second, false, false);
    // The samples of one bone's region curves inside the photograph and
    // inside the other bone's region.
    const auto samples = [&](int bone, const VContour& other) {
        VPoint2DVec points;
        const SkeletonEdge* edge = skeleton.inq_edge(static_cast<unsigned>(bone));
        const BodyCurveSet* set = model->inq_curve_set_of_bone(bone);
        if (set == nullptr)
            return points;
        for (const BodyCurve* c : set->inq_region_curves(edge)) {
            const int n = c->inq_no_splines();
            for (int i = 0; i <= n; ++i) {
                // Samples both ends and each whole parameter between, with the ends drawn in by
                // 0.01: three splines give 0.01, 1, 2 and 2.99.
                const VPoint2D p = c->inq_spline_position(std::clamp(double(i), 0.01, n - 0.01));
                if (image_rect.inq_contains_point(p) && other.inq_is_inside(p))
                    points.append_point(p);
            }
        }
        return points;
    };
    const VPoint2DVec sa = samples(x.first, contour_b);
    const VPoint2DVec sb = samples(x.second, contour_a);
    if (sa.size() == 0 || sb.size() == 0) {
        // With no samples for one bone there is nothing to compare, and the bone that has samples
        // goes after the other. When neither has any, first goes after second.
        set_intersection_priority(index, !(sa.size() < sb.size()));
        return;
    }

    VPoint2DVec both = sa;
    both.append(sb);
    VRect region(both, true);
    region.round();
    region = region.inq_intersection(image_rect);
    VArray magnitude;
    if (!region.is_empty()) {
        // The cut-out takes its region in the photograph's vision rows, which
        // count upwards: its rows run from the bottom of R to its top.
        VRect upwards = region;
        // Only the centre is mirrored, the size stays: in a photograph 100 high a centre at 30
        // moves to 70.
        upwards.centre.y = image_rect.height - region.centre.y;
        VArray grey = VArray(image->render_region(region, upwards)).inq_rgb_to_gray();
        VArray orientation;
        magnitude = compute_gradient_magnitude_orientation(grey, orientation, true);
    }
    const VPoint2D corner = region.inq_top_left();
    // The mean magnitude under the samples, taken at whole pixels of the
    // cut-out (row 0 at the bottom of R).
    const auto mean_at = [&](const VPoint2DVec& points) {
        const int rows = magnitude.inq_no_rows();
        const int cols = magnitude.inq_no_cols();
        if (rows == 0 || cols == 0)
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < points.size(); ++i) {
            // A sample on the far edge of the region would index one past the last column, and
            // rounding the region can leave a sample slightly outside it, so both indices are
            // clamped.
            const int col = std::clamp(static_cast<int>(points[i].x - corner.x), 0, cols - 1);
            const int row = std::clamp(static_cast<int>(points[i].y - corner.y), 0, rows - 1);
            // The row is counted from the corner and the array is read from its other end: with 10
            // rows, a point 2.6 from the corner has row 2 and reads array row 7.
            sum += magnitude(rows - 1 - row, col);
        }
        // The division is sound because empty sample sets have returned above.
        return sum / points.size();
    };
    // Means of 12 and 30 put first before second, priority 1. Equal means, including two zeros
    // from an empty cut-out, put first after second.
    set_intersection_priority(index, !(mean_at(sa) < mean_at(sb)));
}

// ---- queries -----------------------------------------------------------------------

int BodyModelsPrioritiesSetter::inq_priority(int index) const
{
    // An index out of range gives the same 0 as an undecided pair.
    if (index < 0 || index >= inq_no_intersections())
        return 0;
    return intersections[static_cast<std::size_t>(index)].priority;
}

void BodyModelsPrioritiesSetter::inq_pair(int index, int& first, int& second) const
{
    first = -1;
    second = -1;
    // A pair of people also gives -1 and -1, so its indices cannot be mistaken for bone numbers.
    if (index < 0 || index >= inq_no_intersections() || intersections[static_cast<std::size_t>(index)].group == 0)
        return;
    first = intersections[static_cast<std::size_t>(index)].first;
    second = intersections[static_cast<std::size_t>(index)].second;
}

// Gives whole outlines for a pair of people and bone capsules for a pair of bones. An index out of
// range leaves both arguments as they were, and a bone without a curve set gives a default
// contour.
void BodyModelsPrioritiesSetter::inq_intersection_regions(int index, VContour& region1, VContour& region2) const
{
    if (index < 0 || index >= inq_no_intersections())
        return;
    const Intersection& x = intersections[static_cast<std::size_t>(index)];
    if (x.group == 0) {
        region1 = body_models->inq(static_cast<unsigned>(x.first))->inq_outline();
        region2 = body_models->inq(static_cast<unsigned>(x.second))->inq_outline();
        return;
    }
    const BodyModel* model = body_models->inq(static_cast<unsigned>(x.group - 1));
    const auto capsule = [&](int bone) {
        const BodyCurveSet* set = model->inq_curve_set_of_bone(bone);
        return set ? set->inq_bone_capsule(model->inq_skeleton().inq_edge(static_cast<unsigned>(bone))) : VContour();
    };
    region1 = capsule(x.first);
    region2 = capsule(x.second);
}

// The indices come back with the largest overlap first, as the vector is sorted that way within a
// group. k counts people from 0.
std::vector<int> BodyModelsPrioritiesSetter::inq_intersections_of_person(int k) const
{
    std::vector<int> found;
    for (int i = 0; i < inq_no_intersections(); ++i)
        if (intersections[static_cast<std::size_t>(i)].group == k + 1)
            found.push_back(i);
    return found;
}

int BodyModelsPrioritiesSetter::inq_no_significant_intersections() const
{
    if (intersections.empty())
        return 0;
    int count = 0;
    for (const Intersection& x : intersections)
        count += x.group == 0 || x.overlap >= tolerance;
    // Not below 1 while there is any pair at all, even if every overlap is under the tolerance.
    return count > 0 ? count : 1;
}

// Lists the vertices so that the start of each edge stands after its end. For three vertices with
// the single edge 1 to 0, the first pass puts 1 last and 2 before it, the second puts 0 in front:
// 0, 2, 1. Without edges the order is simply the indices reversed.
std::vector<int> BodyModelsPrioritiesSetter::inq_graph_order(int g) const
{
    if (g < 0 || g >= static_cast<int>(graphs.size()))
        return {};
    const VGraph& graph = *graphs[static_cast<std::size_t>(g)];
    const int n = graph.inq_no_vertices();
    std::vector<int> order(static_cast<std::size_t>(n), -1);
    std::vector<bool> placed(static_cast<std::size_t>(n), false);
    int front = 0;
    int back = n - 1;
    if (g >= 1) {
        const Skeleton& skeleton = body_models->inq(static_cast<unsigned>(g - 1))->inq_skeleton();
        for (int v = 0; v < n && v < skeleton.inq_no_edges(); ++v)
            if (!skeleton.inq_edge(static_cast<unsigned>(v))->is_valid()) {
                // Invalid bones fill the front and count as placed. The slots from front to back
                // then match the number of vertices still to place, which is what ends the loop
                // below.
                order[static_cast<std::size_t>(front++)] = v;
                placed[static_cast<std::size_t>(v)] = true;
            }
    }
    // From the back: a vertex goes once everything with an edge into it is
    // placed. A pass that places nothing (a cycle) places the rest in index
    // order, so the order always ends.
    while (back >= front) {
        bool progress = false;
        for (int v = 0; v < n; ++v) {
            if (placed[static_cast<std::size_t>(v)])
                continue;
            bool ready = true;
            for (const int parent : graph.inq_vertex(v)->inq_parent_indices())
                ready = ready && placed[static_cast<std::size_t>(parent)];
            if (ready) {
                order[static_cast<std::size_t>(back--)] = v;
                placed[static_cast<std::size_t>(v)] = true;
                progress = true;
            }
        }
        if (!progress)
            for (int v = 0; v < n; ++v)
                if (!placed[static_cast<std::size_t>(v)]) {
                    order[static_cast<std::size_t>(back--)] = v;
                    placed[static_cast<std::size_t>(v)] = true;
                }
    }
    return order;
}

VPriority BodyModelsPrioritiesSetter::inq_priority_list() const
{
    std::vector<int> list;
    // The order of people is the outer one, so each person's bones stay together as a block. A
    // bone is numbered across people: bone 8 of person 2 becomes 15 * 2 + 8 = 38.
    for (const int person : inq_graph_order(0))
        for (const int bone : inq_graph_order(person + 1))
            list.push_back(bones_per_person * person + bone);
    return VPriority(std::move(list));
}

} // namespace BodySculpting
