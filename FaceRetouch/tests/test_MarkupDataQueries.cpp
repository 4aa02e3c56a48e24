// Markup in bulk: per-point arrays in point order with their length checks and the
// 16-bit fixed point, point-set edits between markups, lists, marks, bounds, centre and
// spread, placement from a template (against plain computations) and name-set tests.

#include <gtest/gtest.h>

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/KeyValueRoundTrip.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using KeyValueRoundTrip::text;

namespace {

// Keeps the names in the order given, without sorting, because several tests depend on a list that
// is out of point order.
ZStringArray names(std::initializer_list<const char*> list)
{
    ZStringArray a(static_cast<int>(list.size()));
    int i = 0;
    for (const char* s : list)
        a.at(i++) = s;
    return a;
}

// Points b (1, 2), c (3, 4), a (5, 6): point order a, b, c.
MarkupData three_points()
{
    // Added out of order on purpose, so that a result in order of insertion differs from one in
    // point order.
    MarkupData m;
    m.add_point(MarkupPoint("b", ZDoublePoint(1, 2)));
    m.add_point(MarkupPoint("c", ZDoublePoint(3, 4)));
    m.add_point(MarkupPoint("a", ZDoublePoint(5, 6)));
    // Clears the flag after the setup, so that a test sees only the changes its own calls make.
    m.set_changed(false);
    return m;
}

// Gives x and y in turn for each point. The address of v[0] is taken without a check, so the
// markup must hold at least one point.
std::vector<double> positions(const MarkupData& m)
{
    ZVector v;
    m.inq_points(v);
    return std::vector<double>(&v[0], &v[0] + v.inq_count());
}

std::vector<std::string> list_names(const MarkupData::PointList& list)
{
    std::vector<std::string> out;
    for (const MarkupPoint& p : list)
        out.push_back(text(p.inq_name()));
    return out;
}

class ShortVectorOf : public ZShortVector
{
public:
    // The base constructor takes a length, not values. This one fills in the values as well, so
    // that a test can pass a whole vector within a single call.
    ShortVectorOf(std::initializer_list<int> v) : ZShortVector(int(v.size()))
    {
        int i = 0;
        for (int x : v)
            (*this)[i++] = int16_t(x);
    }
};

} // namespace

TEST(MarkupDataBulk, ArraysAreInPointOrder)
{
    MarkupData m = three_points();
    EXPECT_EQ(positions(m), (std::vector<double>{5, 6, 1, 2, 3, 4}));
    ZVector xy(6);
    for (int i = 0; i < 6; ++i)
        xy[i] = 10 + i;
    // The values 10 to 15 go out in pairs: a gets (10, 11), b (12, 13) and c (14, 15). The bulk
    // setters leave the changed flag alone.
    m.set_points(xy);
    EXPECT_EQ(m.find_point("b")->inq_position().x, 12);
    EXPECT_FALSE(m.is_changed());

    ZIntVector states(3);
    states[0] = 0;
    states[1] = 2;
    states[2] = 1;
    // Has to come before set_are_set, whose reset of the certainties is being tested. The state of
    // c is 1 both before and after, so a reset tied to a change of state would miss it.
    m.find_point("c")->set_certainty(ZDoublePoint(9, 9), ZDoublePoint(9, 9));
    m.set_are_set(states);
    ZIntVector back;
    m.inq_are_set(back);
    EXPECT_EQ(std::vector<int>(back.data(), back.data() + 3), (std::vector<int>{0, 2, 1}));
    ZVector certainties;
    m.inq_certainties(certainties);   // reset even where the state stayed 1
    // Four numbers per point, the first certainty pair followed by the second. All three points
    // are back at 1, 0, 0, 1.
    EXPECT_EQ(std::vector<double>(&certainties[0], &certainties[0] + 12),
              (std::vector<double>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
    ZVector c(12);
    for (int i = 0; i < 12; ++i)
        c[i] = i;
    // With 0 to 11 filled in, a owns 0 to 3, b 4 to 7 and c 8 to 11. Hence c01[1].x is 4 and
    // c23[2].y is 11 below. The set states are not touched.
    m.set_certainties(c);
    EXPECT_EQ(m.find_point("c")->inq_set_state(), 1);
    std::vector<ZDoublePoint> at, c01, c23;
    m.inq_point_arrays(at, c01, c23);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[2].x, 14);
    EXPECT_EQ(c01[1].x, 4);
    EXPECT_EQ(c23[2].y, 11);

    // The array says visible while the point stores hidden, so the sense is inverted. Any value
    // other than zero means visible, and the 7 reads back as 1.
    m.set_points_visible(ShortVectorOf{1, 0, 7});
    EXPECT_TRUE(m.find_point("b")->is_hidden());
    ZShortVector visible;
    m.inq_points_visible(visible);
    EXPECT_EQ(std::vector<int>(visible.data(), visible.data() + 3), (std::vector<int>{1, 0, 1}));
    // Returns the point it changed, or null when the name is unknown.
    EXPECT_EQ(m.set_point_visible("b", true), m.find_point("b"));
    EXPECT_FALSE(m.find_point("b")->is_hidden());
    EXPECT_EQ(m.set_point_visible("zz", true), nullptr);
    m.set_all_visible(false);
    EXPECT_TRUE(m.find_point("a")->is_hidden());
    // A state of 5 counts as set like 1 or 2: inq_set_count counts the states other than zero.
    m.set_all_set_states(5);
    EXPECT_EQ(m.inq_set_count(), 3);
    EXPECT_FALSE(m.is_changed());
}

TEST(MarkupDataBulk, WrongLengthsAreReportedAndChangeNothing)
{
    struct Case
    {
        const char* message;
        std::function<void(MarkupData&)> call;
    };
    // For three points the right lengths are 6 coordinates, 3 states, 12 certainties and 3
    // visibilities. Each case is off by one, too long or too short.
    const Case cases[] = {
        {"MarkupData::set_points() invalid call.", [](MarkupData& m) { m.set_points(ZVector(7)); }},
        {"MarkupData::set_points() invalid call.", [](MarkupData& m) { m.set_points(ZShortVector(5)); }},
        {"MarkupData::set_are_set() - invalid call", [](MarkupData& m) { m.set_are_set(ZIntVector(2)); }},
        {"MarkupData::set_certainties() invalid call", [](MarkupData& m) { m.set_certainties(ZVector(13)); }},
        {"MarkupData::set_points_visible() - invalid call", [](MarkupData& m) { m.set_points_visible(ShortVectorOf{0, 0, 0, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Must exist before the call to catch its report. A new recorder for each case keeps the
        // count at exactly one.
        UtilityTestSupport::ReportRecorder reports;
        MarkupData m = three_points();
        c.call(m);
        ASSERT_EQ(reports.reports.size(), 1u);
        EXPECT_EQ(reports.reports[0].message, c.message);
        EXPECT_EQ(reports.reports[0].file, "MarkupData");
        // The length is checked before anything is written, so a refused call leaves no point half
        // updated.
        EXPECT_EQ(positions(m), (std::vector<double>{5, 6, 1, 2, 3, 4}));
        EXPECT_EQ(m.inq_set_count(), 3);
        ZVector certainties;
        m.inq_certainties(certainties);
        EXPECT_EQ(certainties[0], 1);
        EXPECT_EQ(certainties[1], 0);
        EXPECT_FALSE(m.find_point("a")->is_hidden());
    }
}

// Sixteenths of a pixel, halfway values rounded down; beyond the 16-bit range the value
// is held at its end (and reported once) instead of wrapping to the other side.
TEST(MarkupDataBulk, SixteenthsOfAPixel)
{
    struct Case
    {
        double c;
        int fixed;
        bool reported;
    };
    // Halfway goes down, not towards zero: 2.53125 x 16 = 40.5 gives 40, but -40.5 gives -41. The
    // range is tested after rounding: 2047.96 x 16 = 32767.36 still rounds to 32767, while 2047.97
    // x 16 = 32767.52 rounds to 32768 and is held and reported.
    const Case cases[] = {
        {2.5, 40, false},        {-1.0, -16, false},       {2.53125, 40, false},   {2.5625, 41, false},
        {-2.53125, -41, false},  {2047.9375, 32767, false}, {-2048.0, -32768, false},
        {2047.96, 32767, false}, {2047.97, 32767, true}, {2048.0, 32767, true},    {3000.25, 32767, true}, {-2048.5, -32768, true},
        {-6000.0, -32768, true}, {0.03125, 0, false},      {-0.03125, -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        UtilityTestSupport::ReportRecorder reports;
        MarkupData m;
        m.add_point(MarkupPoint("p", ZDoublePoint(k.c, 1.0)));
        // Together with p this puts the value into the array three times, which shows that the
        // report is made once per call and not once per value.
        m.add_point(MarkupPoint("q", ZDoublePoint(k.c, k.c)));
        ZShortVector v;
        m.inq_points(v);
        ASSERT_EQ(v.inq_count(), 4);
        EXPECT_EQ(v[0], k.fixed);
        EXPECT_EQ(v[1], 16);
        EXPECT_EQ(v[3], k.fixed);
        EXPECT_EQ(reports.reports.size(), k.reported ? 1u : 0u);   // once for the call
    }
    // Back from sixteenths.
    MarkupData m;
    m.add_point(MarkupPoint("p"));
    // The way back divides by 16: -32768 gives -2048 and 41 gives 2.5625, both exact in a double.
    m.set_points(ShortVectorOf{-32768, 41});
    EXPECT_EQ(m.find_point("p")->inq_position().x, -2048.0);
    EXPECT_EQ(m.find_point("p")->inq_position().y, 2.5625);
}

TEST(MarkupDataBulk, PointSetEdits)
{
    // has_points is one forward pass: the names in point order, without repeats.
    MarkupData m = three_points();
    struct Case
    {
        ZStringArray list;
        bool expected;
    };
    // The pass never goes back: once c is matched, a is already behind it, and a second a finds no
    // second point. An empty list is satisfied at once.
    const Case cases[] = {
        {names({}), true},          {names({"a", "c"}), true},  {names({"c", "a"}), false},
        {names({"a", "a"}), false}, {names({"a", "x"}), false}, {names({"a", "b", "c"}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.has_points(c.list), c.expected) << c.list.count;

    m.add_missing_points(names({"a", "c"}));
    EXPECT_EQ(m.inq_point_count(), 3);
    EXPECT_FALSE(m.is_changed());
    // Only d and e are new, so the count goes from 3 to 5. This call sets the changed flag, while
    // the one before, with nothing to add, left it alone.
    m.add_missing_points(names({"d", "a", "e"}));
    EXPECT_EQ(m.inq_point_count(), 5);
    EXPECT_TRUE(m.is_changed());
    // Points added by name alone start out unset, whereas those built with a position have state
    // 1.
    EXPECT_EQ(m.find_point("e")->inq_set_state(), 0);

    // merge: only absent names, nothing overwritten, changed untouched.
    MarkupData other;
    other.add_point(MarkupPoint("a", ZDoublePoint(-1, -1)));
    MarkupPoint z("z", ZDoublePoint(7, 7));
    z.set_set_state(2);
    z.set_certainty(ZDoublePoint(2, 2), ZDoublePoint(3, 3));
    other.add_point(z);
    // Cleared again because the points just added had set it.
    m.set_changed(false);
    m.merge_points(other);
    EXPECT_FALSE(m.is_changed());
    // The a of the other markup lies at (-1, -1); finding 5 here shows that the existing point
    // won.
    EXPECT_EQ(m.find_point("a")->inq_position().x, 5);
    EXPECT_EQ(m.find_point("z")->inq_set_state(), 2);

    // copy_positions: positions only.
    MarkupData target = three_points();
    target.copy_positions(other);
    EXPECT_TRUE(target.is_changed());
    EXPECT_EQ(target.find_point("a")->inq_position().x, -1);
    EXPECT_EQ(target.find_point("a")->inq_set_state(), 1);
    // The z of the other markup has no counterpart in target and is not added.
    EXPECT_EQ(target.inq_point_count(), 3);

    // adopt: everything unset first, then full copies of the counterparts.
    MarkupData adopting = three_points();
    adopting.add_point(z);
    // Despite the variable's name this copy is still called z, which makes it the counterpart of
    // the z in adopting.
    MarkupPoint zz = z;
    zz.set_position(ZDoublePoint(8, 9));
    zz.set_marked(1);
    MarkupData source;
    source.add_point(zz);
    adopting.adopt_points(source);
    EXPECT_EQ(adopting.find_point("z")->inq_position().y, 9);
    EXPECT_EQ(adopting.find_point("z")->inq_set_state(), 2);
    EXPECT_EQ(adopting.find_point("z")->inq_marked(), 1);
    // The source has no a, so a stays unset after the first step.
    EXPECT_EQ(adopting.find_point("a")->inq_set_state(), 0);
    // An empty source leaves just that first step: each state goes to 0 and the certainties return
    // to their defaults, but positions stay, so z is still at y = 9.
    adopting.adopt_points(MarkupData());
    EXPECT_EQ(adopting.inq_set_count(), 0);
    ZDoublePoint c01, c23;
    adopting.find_point("z")->inq_certainty(c01, c23);
    EXPECT_EQ(c01.x, 1);
    EXPECT_EQ(c23.x, 0);
    EXPECT_EQ(adopting.find_point("z")->inq_position().y, 9);

    // set_positions from a list.
    MarkupData placed = three_points();
    // The point x is unknown to placed and is skipped, not added.
    placed.set_positions({MarkupPoint("c", ZDoublePoint(30, 40)), MarkupPoint("x", ZDoublePoint(1, 1))});
    EXPECT_TRUE(placed.is_changed());
    EXPECT_EQ(placed.find_point("c")->inq_position().y, 40);
    EXPECT_EQ(placed.inq_point_count(), 3);
}

TEST(MarkupDataBulk, CopiesAreIndependent)
{
    struct Op : ZOp
    {
        explicit Op(int* count) : count(count) {}
        void redo(void*) override { ++*count; }
        void undo(void*) override { --*count; }
        // Each markup needs operations of its own, and clone supplies them. The clones still share
        // the counter, since only the pointer is copied.
        std::unique_ptr<ZOp> clone() const override { return std::make_unique<Op>(*this); }
        int* count;
    };
    int count = 0;
    MarkupData m = three_points();
    m.set_name_tag("L");
    m.inq_op_stack().push(std::make_unique<Op>(&count));
    m.inq_op_stack().set_last_name("move");
    MarkupData copy(m);
    copy.find_point("a")->set_position(ZDoublePoint(100, 100));
    copy.set_name_tag("R");
    // Clearing the copy's stack must leave the original's single operation in place, which holds
    // only if the stacks are separate.
    copy.inq_op_stack().clear();
    copy.add_point(MarkupPoint("new"));
    EXPECT_EQ(m.find_point("a")->inq_position().x, 5);
    EXPECT_EQ(text(m.inq_name_tag()), "L");
    EXPECT_EQ(m.inq_op_stack().inq_count(), 1u);
    EXPECT_EQ(m.inq_point_count(), 3);
    MarkupData assigned;
    assigned = m;
    // Assigning a markup to itself must not empty it before copying; the operation and the tag are
    // checked afterwards.
    assigned = assigned;
    EXPECT_EQ(assigned.inq_op_stack().inq_count(), 1u);
    EXPECT_EQ(text(assigned.inq_name_tag()), "L");
    // Empties the operation stack along with the points, so no undo step is left that refers to
    // points now gone.
    assigned.clear();
    EXPECT_EQ(assigned.inq_op_stack().inq_count(), 0u);
    EXPECT_EQ(assigned.inq_point_count(), 0);
    EXPECT_EQ(m.inq_op_stack().inq_count(), 1u);
}

TEST(MarkupDataQueries, ListsCountsMarksAndAssignments)
{
    MarkupData m = three_points();
    m.find_point("b")->set_set_state(0);
    MarkupData::PointList list;
    m.inq_point_list(list);
    // The second call appends to the list instead of replacing it, hence the six names. Callers
    // that want a fresh list clear it first.
    m.inq_point_list(list);
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
    list.clear();
    m.inq_unset_point_list(list);
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"b"}));
    EXPECT_EQ(m.inq_set_count(), 2);
    EXPECT_EQ(m.inq_unset_count(), 1);

    ZString first("unchanged");
    // With nothing marked the result is 0 and the name passed in keeps its old value, so callers
    // must look at the result first.
    EXPECT_EQ(m.inq_first_marked(first), 0);
    EXPECT_EQ(text(first), "unchanged");
    // Marks by name alone. The unknown x is passed over, and the first mark is then b, first in
    // point order, although c is listed first.
    m.mark_points({MarkupPoint("c"), MarkupPoint("b"), MarkupPoint("x")});
    EXPECT_EQ(m.inq_marked_count(), 2);
    EXPECT_EQ(m.inq_first_marked(first), 2);
    EXPECT_EQ(text(first), "b");
    list.clear();
    m.inq_marked_point_list(list);
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"b", "c"}));
    ZIntVector marked;
    m.inq_marked(marked);
    EXPECT_EQ(std::vector<int>(marked.data(), marked.data() + 3), (std::vector<int>{0, 1, 1}));
    MarkupData other = three_points();
    other.find_point("a")->set_marked(3);
    // Copies the mark values themselves, so a gets 3, and b and c lose theirs because the other
    // markup has 0 there.
    m.copy_marks(other);
    m.inq_marked(marked);
    EXPECT_EQ(std::vector<int>(marked.data(), marked.data() + 3), (std::vector<int>{3, 0, 0}));
    m.set_all_marked(1);
    EXPECT_EQ(m.inq_marked_count(), 3);

    m.find_point("a")->set_spare_flag(4);
    m.clear_spare_flags();
    EXPECT_EQ(m.find_point("a")->inq_spare_flag(), 0);

    // An old assignment on a point that the table does not mention; applying the table has to
    // reset it to 0.
    m.find_point("b")->set_assignment(1, 99);
    MarkupData::AssignmentTable table;
    table["a"] = {ZString("left"), 7, 1};
    table["c"] = {ZString(), 7, 0};
    table["x"] = {ZString(), 7, 1};
    m.apply_assignments(table);
    EXPECT_EQ(m.find_point("b")->inq_assign_index(), 0);
    EXPECT_EQ(m.find_point("a")->inq_assign_flag(), 1);
    list.clear();
    // The list goes by the index 7 only, so c is included although its flag is 0.
    m.inq_assigned_point_list(list, 7);
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(m.is_changed());
}

TEST(MarkupDataQueries, BoundsCentreAndSpread)
{
    MarkupData m;
    m.add_point(MarkupPoint("a", ZDoublePoint(-0.5, 1.9)));
    m.add_point(MarkupPoint("b", ZDoublePoint(2.7, 3.2)));
    ZIntRect ib;
    // Coordinates are cut off towards zero, not rounded outwards: -0.5 becomes 0 and 2.7 becomes
    // 2, so the points can lie slightly outside the integer bounds.
    m.inq_int_bounds(ib);
    EXPECT_FALSE(ib.empty);
    EXPECT_EQ(ib.left, 0);
    EXPECT_EQ(ib.top, 1);
    EXPECT_EQ(ib.right, 2);
    EXPECT_EQ(ib.bottom, 3);
    ZDoubleRect b;
    m.inq_bounds(b);
    EXPECT_EQ(b.left, -0.5);
    EXPECT_EQ(b.bottom, 3.2);
    m.add_point(MarkupPoint("c", ZDoublePoint(50, -50)));
    // If it still counted, this point would push the right edge to 50 and the top to -50.
    m.find_point("c")->set_hidden(true);
    m.inq_visible_bounds(b);
    EXPECT_EQ(b.right, 2.7);
    EXPECT_EQ(b.top, 1.9);

    MarkupData empty;
    // The rectangle still holds the bounds from before, so the call has to reset it and not merely
    // leave it alone. Centre and radius give 0 instead of dividing by a count of zero.
    empty.inq_bounds(b);
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(empty.inq_centroid().x, 0);
    EXPECT_EQ(empty.inq_rms_radius(ZDoublePoint(3, 4)), 0);

    // The fixed seed repeats the same points on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-500, 500);
    MarkupData cloud;
    std::vector<ZDoublePoint> at;
    for (int i = 0; i < 57; ++i) {
        at.emplace_back(coordinate(random), coordinate(random));
        // The name p10 sorts before p2, so the markup adds up in another order than the loop
        // below. The last digits may differ, hence the tolerance of 1e-9.
        cloud.add_point(MarkupPoint(("p" + std::to_string(i)).c_str(), at.back()));
    }
    double sx = 0, sy = 0;
    for (const auto& p : at) {
        sx += p.x;
        sy += p.y;
    }
    const ZDoublePoint centre = cloud.inq_centroid();
    EXPECT_NEAR(centre.x, sx / 57, 1e-9);
    EXPECT_NEAR(centre.y, sy / 57, 1e-9);
    double ss = 0;
    // The reference point is (10, -20), which turns the y difference into p.y + 20. The expected
    // radius is the root of the mean squared distance.
    for (const auto& p : at)
        ss += (p.x - 10) * (p.x - 10) + (p.y + 20) * (p.y + 20);
    EXPECT_NEAR(cloud.inq_rms_radius(ZDoublePoint(10, -20)), std::sqrt(ss / 57), 1e-9);
}

TEST(MarkupDataQueries, PlaceUnsetPointsFromATemplate)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-30, 80);
    MarkupData model;
    std::vector<ZDoublePoint> t;
    for (int i = 0; i < 20; ++i) {
        t.emplace_back(coordinate(random), coordinate(random));
        model.add_point(MarkupPoint(("##" + std::to_string(10000 + i)).c_str(), t.back()));
    }
    MarkupData face;
    // Even numbers from 0 to 24 give 13 points, of which 20, 22 and 24 are beyond the template's
    // last, 19.
    for (int i = 0; i < 25; i += 2)   // some names the template lacks
        face.add_point(MarkupPoint(("##" + std::to_string(10000 + i)).c_str()));
    face.find_point("##10004")->set_position(ZDoublePoint(1, 2));
    // Marks this one point as set, so its position of (1, 2) has to survive the placement.
    face.find_point("##10004")->set_set_state(1);
    const int w = 640, h = 480;
    face.place_unset_points(model, w, h);

    // The centre is taken over all 20 template points, including the odd ones that face does not
    // have.
    double mx = 0, my = 0;
    for (const auto& p : t) {
        mx += p.x / 20;
        my += p.y / 20;
    }
    double ss = 0;
    for (const auto& p : t)
        ss += ((p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my)) / 20;
    // Scales the template so that its spread about the centre becomes an eighth of the image
    // width, 80 pixels for 640. The height plays no part in the scale.
    const double s = w / (8 * std::sqrt(ss));
    for (int i = 0; i < 25; i += 2) {
        const MarkupPoint* p = face.find_point(("##" + std::to_string(10000 + i)).c_str());
        SCOPED_TRACE(i);
        if (i == 4) {
            EXPECT_EQ(p->inq_position().x, 1);   // set: not moved
            continue;
        }
        if (i >= 20) {
            EXPECT_EQ(p->inq_position().x, 0);   // no template point
            continue;
        }
        // The template's centre lands in the middle of the image, at (320, 240), and the other
        // points keep their scaled distance from it.
        EXPECT_NEAR(p->inq_position().x, w / 2.0 + (t[size_t(i)].x - mx) * s, 1e-9);
        EXPECT_NEAR(p->inq_position().y, h / 2.0 + (t[size_t(i)].y - my) * s, 1e-9);
        // A placed point is only a first guess and stays unset.
        EXPECT_EQ(p->inq_set_state(), 0);
    }

    // A template whose points coincide, or no width, changes nothing.
    MarkupData flat;
    // Coinciding points have a spread of zero, and the scale would divide by it.
    flat.add_point(MarkupPoint("##10000", ZDoublePoint(3, 3)));
    flat.add_point(MarkupPoint("##10002", ZDoublePoint(3, 3)));
    MarkupData again;
    again.add_point(MarkupPoint("##10000"));
    again.place_unset_points(flat, w, h);
    EXPECT_EQ(again.find_point("##10000")->inq_position().x, 0);
    again.place_unset_points(model, 0, h);
    EXPECT_EQ(again.find_point("##10000")->inq_position().x, 0);
    again.place_unset_points(MarkupData(), w, h);
    EXPECT_EQ(again.find_point("##10000")->inq_position().x, 0);
}

TEST(MarkupDataQueries, NameSetTests)
{
    MarkupData m = three_points();
    m.find_point("b")->set_set_state(0);
    struct Case
    {
        ZStringArray list;
        bool expected;
    };
    // The order matters as it does for has_points. The list a, b fails only because b was unset
    // above.
    const Case cases[] = {
        {names({"a", "c"}), true},  {names({"c", "a"}), false}, {names({"a", "b"}), false},
        {names({}), true},          {names({"a", "q"}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.are_points_set(c.list), c.expected);
    // An empty list passes on a markup that has points, as in the table above, but not on one
    // without any.
    EXPECT_FALSE(MarkupData().are_points_set(names({})));

    MarkupData sub;
    sub.add_point(MarkupPoint("a"));
    sub.add_point(MarkupPoint("c"));
    // Asks whether m lacks a name that sub has. The direction matters: m has both of them, while
    // sub lacks b.
    EXPECT_FALSE(m.misses_points_of(sub));
    EXPECT_TRUE(sub.misses_points_of(m));
    EXPECT_FALSE(m.misses_points_of(MarkupData()));
    EXPECT_TRUE(MarkupData().misses_points_of(m));
    // The same question seen from the other side: each name of sub is found in m. An empty markup
    // is therefore covered by any other.
    EXPECT_TRUE(sub.is_covered_by(m));
    EXPECT_FALSE(m.is_covered_by(sub));
    EXPECT_TRUE(MarkupData().is_covered_by(m));

    MarkupData named;
    named.add_point(MarkupPoint("##00345"));
    // The sum of the character codes: 35 + 35 + 48 + 48 + 51 + 52 + 53 = 322.
    EXPECT_EQ(named.inq_names_checksum(), 322);
    named.add_point(MarkupPoint("\xE9"));
    // The byte 0xE9 enters as a signed value, 233 - 256 = -23, which gives 299. Adding it unsigned
    // would give 555, so the signedness must not depend on the platform's char.
    EXPECT_EQ(named.inq_names_checksum(), 322 - 23);
    ZStringArray all;
    m.inq_names(all);
    ASSERT_EQ(all.count, 3);
    EXPECT_EQ(text(all.at(2)), "c");
}
