#include "AuthoringTools/BodySculpting/Project/BodyModelsPrioritiesSetter.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

using Setter = BodyModelsPrioritiesSetter;

// A person with both arms folded across the chest, so that the arms, the
// collars and the torso overlap one another.
Skeleton folded_arms()
{
    VPoint2DVec p;
    for (const VPoint2D& q : {VPoint2D(200, 50), VPoint2D(200, 100), VPoint2D(200, 150), VPoint2D(260, 150),
                              VPoint2D(205, 235), VPoint2D(140, 215), VPoint2D(140, 150), VPoint2D(195, 255),
                              VPoint2D(262, 240), VPoint2D(200, 350), VPoint2D(230, 350), VPoint2D(230, 500),
                              VPoint2D(230, 650), VPoint2D(170, 350), VPoint2D(170, 500), VPoint2D(170, 650)})
        p.append_point(q);
    return Skeleton::build_from_points(p);
}

// A project on a blank 800 x 700 photograph holding the given people.
std::unique_ptr<BodyModelProject> project_with(std::vector<std::unique_ptr<BodyModel>> people)
{
    auto project = std::make_unique<BodyModelProject>(VImage(700, 800, 3));
    for (auto& m : people)
        project->inq_body_models()->add_body_model(std::move(m));
    return project;
}

std::unique_ptr<BodyModelProject> folded_project()
{
    std::vector<std::unique_ptr<BodyModel>> people;
    people.push_back(fitted_model(folded_arms()));
    return project_with(std::move(people));
}

// The records as (group, first, second).
using Key = std::tuple<int, int, int>;

int record_of(const Setter& setter, int group, int first, int second)
{
    const auto& r = setter.inq_intersections();
    for (int i = 0; i < static_cast<int>(r.size()); ++i)
        if (r[static_cast<std::size_t>(i)].group == group && r[static_cast<std::size_t>(i)].first == first &&
            r[static_cast<std::size_t>(i)].second == second)
            return i;
    return -1;
}

// Makes every record undecided, which leaves the graphs without edges.
void reset_all(Setter& setter)
{
    for (int i = 0; i < setter.inq_no_intersections(); ++i)
        setter.reset_intersection(i);
}

// Whether the order places every decided record as it says.
void expect_consistent(const Setter& setter, const VPriority& order)
{
    const std::vector<int>& list = order.inq_list();
    std::vector<int> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < static_cast<int>(sorted.size()); ++i)
        ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i) << "not a complete order";
    const auto position = [&](int item) {
        return static_cast<int>(std::find(list.begin(), list.end(), item) - list.begin());
    };
    for (const auto& r : setter.inq_intersections()) {
        if (r.priority == 0)
            continue;
        const int base = r.group == 0 ? 0 : 15 * (r.group - 1);
        // People records compare each person's first slot.
        const int a = r.group == 0 ? position(15 * r.first) / 15 : position(base + r.first);
        const int b = r.group == 0 ? position(15 * r.second) / 15 : position(base + r.second);
        if (r.priority == -1)
            EXPECT_GT(a, b) << r.first << " after " << r.second;
        else
            EXPECT_LT(a, b) << r.second << " after " << r.first;
    }
}

} // namespace

// Every pair of valid bones whose regions meet inside the photograph is a
// record, its overlap the shared area over the smaller area; people come
// first, then the bone records by decreasing overlap.
TEST(BodyModelsPrioritiesSetter, RecordsAreTheMeetingBonePairsSorted)
{
    ReportCapture quiet;
    auto project = folded_project();
    const BodyModel& m = *project->inq_body_model(0);
    const VContour frame = VRect(800, 700).to_contour();
    std::map<Key, double> expected;
    for (int i = 0; i < 15; ++i)
        for (int j = i + 1; j < 15; ++j) {
            const VContour a = m.inq_bone_contour(i, false, false);
            const VContour b = m.inq_bone_contour(j, false, false);
            if (a.size() < 3 || b.size() < 3 || !a.inq_overlaps(frame) || !b.inq_overlaps(frame) ||
                !a.inq_overlaps(b))
                continue;
            const double smaller = std::min(a.inq_area(), b.inq_area());
            expected[{1, i, j}] = smaller > 0 ? a.inq_intersection_area(b) / smaller : 0.0;
        }
    const Setter setter(*project, false);
    ASSERT_EQ(setter.inq_no_intersections(), static_cast<int>(expected.size()));
    ASSERT_GE(expected.size(), 3u);
    double previous = 2.0;
    for (const auto& r : setter.inq_intersections()) {
        ASSERT_TRUE(expected.count({r.group, r.first, r.second})) << r.first << ", " << r.second;
        EXPECT_NEAR(r.overlap, (expected[{r.group, r.first, r.second}]), 1e-12);
        EXPECT_LE(r.overlap, previous);
        previous = r.overlap;
    }
    EXPECT_EQ(setter.inq_intersections_of_person(0).size(), expected.size());
    EXPECT_EQ(setter.inq_current(), -1);

    // A second person far to the right: no people record; one overlapping the
    // first: a people record, sorted first.
    for (const double dx : {400.0, 30.0}) {
        SCOPED_TRACE(dx);
        std::vector<std::unique_ptr<BodyModel>> people;
        people.push_back(fitted_model(folded_arms()));
        people.push_back(fitted_model(folded_arms()));
        people.back()->transform(VTransform2DSim(0.0, 1.0, dx, 0.0));
        auto two = project_with(std::move(people));
        const Setter both(*two, false);
        const bool apart = dx > 100;
        EXPECT_EQ(both.inq_intersections()[0].group == 0, !apart);
        EXPECT_EQ(both.inq_no_intersections(), 2 * static_cast<int>(expected.size()) + (apart ? 0 : 1));
        int first = -1, second = -1;
        both.inq_pair(0, first, second);
        EXPECT_EQ(first, apart ? both.inq_intersections()[0].first : -1);
    }
}

// Orders through other vertices decide records; a record's own edge leaves it
// free; a choice closing a cycle is refused.
TEST(BodyModelsPrioritiesSetter, ReachabilityDecidesAndCyclesAreRefused)
{
    ReportCapture quiet;
    auto project = folded_project();
    Setter setter(*project, false);
    reset_all(setter);
    // A triangle of mutually overlapping bones a < b < c.
    int a = -1, b = -1, c = -1;
    for (int i = 0; i < 15 && c < 0; ++i)
        for (int j = i + 1; j < 15 && c < 0; ++j)
            for (int k = j + 1; k < 15 && c < 0; ++k)
                if (record_of(setter, 1, i, j) >= 0 && record_of(setter, 1, j, k) >= 0 &&
                    record_of(setter, 1, i, k) >= 0) {
                    a = i;
                    b = j;
                    c = k;
                }
    ASSERT_GE(c, 0) << "the pose gives no three mutually overlapping bones";
    const int ab = record_of(setter, 1, a, b);
    const int bc = record_of(setter, 1, b, c);
    const int ac = record_of(setter, 1, a, c);

    // Only the record's own edge a -> c: still free.
    EXPECT_TRUE(setter.set_intersection_priority(ac, true));
    EXPECT_TRUE(setter.is_free(ac));
    EXPECT_FALSE(setter.is_free(setter.inq_no_intersections()));
    setter.reset_intersection(ac);
    EXPECT_EQ(setter.inq_current(), ac);
    EXPECT_EQ(setter.inq_priority(ac), 0);

    // Edges a -> b and b -> c: (a, c) is decided as a after c.
    ASSERT_TRUE(setter.set_intersection_priority(ab, true));
    ASSERT_TRUE(setter.set_intersection_priority(bc, true));
    EXPECT_FALSE(setter.is_free(ac));
    setter.reset_intersection(ac);
    EXPECT_TRUE(setter.set_intersection_priority());
    EXPECT_EQ(setter.inq_current_priority(), -1);

    // c -> a would close the cycle a -> b -> c -> a: refused, nothing changes.
    const int before = setter.inq_priority(ac);
    setter.reset_intersection(ac);
    const ReportCapture reports;
    EXPECT_FALSE(setter.set_intersection_priority(ac, false));
    EXPECT_EQ(setter.inq_priority(ac), 0);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(before, -1);
    // Setting a decided record again is reported and overwrites it.
    EXPECT_TRUE(setter.set_intersection_priority(ab, true));
    EXPECT_TRUE(reports.last().startsWith("BodyModelsPrioritiesSetter::set_intersection_priority - setting the "
                                          "priority for an intersection that has been set before"));
    expect_consistent(setter, setter.inq_priority_list());
}

// Below the tolerance a bone record is decided from the photograph; at or
// above it the user decides.
TEST(BodyModelsPrioritiesSetter, ToleranceSendsSmallOverlapsToThePhotograph)
{
    ReportCapture quiet;
    auto project = folded_project();
    Setter setter(*project, false);
    reset_all(setter);
    const auto& records = setter.inq_intersections();
    int index = -1;
    for (int i = 0; i < setter.inq_no_intersections() && index < 0; ++i)
        if (records[static_cast<std::size_t>(i)].overlap > 0.02)
            index = i;
    ASSERT_GE(index, 0);
    const double overlap = records[static_cast<std::size_t>(index)].overlap;

    setter.set_tolerance(overlap - 0.01);
    setter.reset_intersection(index);
    EXPECT_FALSE(setter.set_intersection_priority());
    EXPECT_EQ(setter.inq_priority(index), 0);
    setter.set_tolerance(overlap + 0.01);
    EXPECT_TRUE(setter.set_intersection_priority());
    EXPECT_NE(setter.inq_priority(index), 0);

    // Significant records: those at or above the tolerance, at least 1.
    int significant = 0;
    for (const auto& r : records)
        significant += r.overlap >= 0.5;
    setter.set_tolerance(0.5);
    EXPECT_EQ(setter.inq_no_significant_intersections(), std::max(significant, 1));
    setter.set_tolerance(10.0);
    EXPECT_EQ(setter.inq_no_significant_intersections(), 1);
}

// Without edges every bone is placed from the back in index order; invalid
// bones come first.
TEST(BodyModelsPrioritiesSetter, OrderWithoutEdgesAndWithInvalidBones)
{
    ReportCapture quiet;
    auto project = folded_project();
    {
        Setter setter(*project, false);
        reset_all(setter);
        EXPECT_EQ(setter.inq_priority_list().inq_list(),
                  (std::vector<int> {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    }
    Skeleton& skeleton = project->inq_body_model(0)->inq_skeleton();
    skeleton.inq_edge(3)->set_valid(false);
    skeleton.inq_edge(11)->set_valid(false);
    Setter setter(*project, false);
    reset_all(setter);
    EXPECT_EQ(setter.inq_priority_list().inq_list(),
              (std::vector<int> {3, 11, 14, 13, 12, 10, 9, 8, 7, 6, 5, 4, 2, 1, 0}));
}

// Random explicit choices and resets never hang the order, which always
// agrees with every decided record.
TEST(BodyModelsPrioritiesSetter, RandomChoicesAlwaysGiveAConsistentOrder)
{
    ReportCapture quiet;
    std::vector<std::unique_ptr<BodyModel>> people;
    people.push_back(fitted_model(folded_arms()));
    people.push_back(fitted_model(folded_arms()));
    people.back()->transform(VTransform2DSim(0.0, 1.0, 30.0, 5.0));
    auto project = project_with(std::move(people));
    Setter setter(*project, false);
    ASSERT_GT(setter.inq_no_intersections(), 5);
    std::mt19937 random(20261214);
    for (int step = 0; step < 300; ++step) {
        const int index = static_cast<int>(random() % setter.inq_no_intersections());
        if (random() % 5 == 0)
            setter.reset_intersection(index);
        else
            setter.set_intersection_priority(index, random() % 2 == 0);
        if (step % 30 == 29)
            expect_consistent(setter, setter.inq_priority_list());
    }
    // The walk decides what it can, asks for the rest and stops at the end.
    int walked = 0;
    Setter fresh(*project, false);
    while (fresh.next_unset() && walked < 1000) {
        ++walked;
        if (!fresh.set_intersection_priority())
            fresh.set_current_intersection_priority(true);
    }
    EXPECT_EQ(fresh.inq_current(), fresh.inq_no_intersections());
    expect_consistent(fresh, fresh.inq_priority_list());
}

// The saved order, when asked for, decides every bone record.
TEST(BodyModelsPrioritiesSetter, SavedOrderIsRestored)
{
    ReportCapture quiet;
    auto project = folded_project();
    std::vector<int> saved {8, 2, 3, 0, 1, 9, 10, 11, 12, 13, 14, 6, 4, 7, 5};
    project->inq_curve_priorities()->set_priorities(saved, false);
    saved = project->inq_curve_priorities()->inq_person_priorities(0);
    const Setter setter(*project, true);
    ASSERT_GT(setter.inq_no_intersections(), 0);
    const auto position = [&](int bone) { return std::find(saved.begin(), saved.end(), bone) - saved.begin(); };
    for (const auto& r : setter.inq_intersections())
        EXPECT_EQ(r.priority, position(r.first) > position(r.second) ? -1 : 1) << r.first << ", " << r.second;
}

// The default order needs the belly button's side and the torso curve nearer
// the shoulders to agree; otherwise nothing is set.
TEST(BodyModelsPrioritiesSetter, DefaultsOnlyWhenThePoseAgrees)
{
    ReportCapture quiet;
    int decided[2] = {0, 0};
    for (const int side : {0, 1}) {
        auto project = folded_project();
        BodyModel& m = *project->inq_body_model(0);
        m.set_belly_button(VPoint2D(side == 0 ? 150.0 : 250.0, 250.0), true);
        const Setter setter(*project, false);
        ASSERT_GE(record_of(setter, 1, 4, 5), 0) << "the upper arms do not overlap";
        for (const auto& r : setter.inq_intersections())
            decided[side] += r.priority != 0;
    }
    // Exactly one side of the spine agrees with the torso curves.
    EXPECT_TRUE((decided[0] == 0) != (decided[1] == 0)) << decided[0] << " " << decided[1];
}
