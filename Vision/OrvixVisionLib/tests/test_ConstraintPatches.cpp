// Constraint patches: listener rules, line patches with gaps, brush patches
// and composites. Masks are checked against OpenCV's point-in-polygon test
// on rectangles computed here and against the painted pixels themselves.

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using Interval = ConstraintLinePatch::Interval;
using Intervals = std::vector<Interval>;

// Counts the notifications it receives; optionally removes itself from the
// patch inside patch_changed, and records the patch's mask value at a
// probe position when told.
struct CountingListener : ConstraintPatchChangeListener {
    void patch_changed(ConstraintPatchBase* patch) override
    {
        ++changes;
        if (probe_row >= 0)
            probed = patch->inq_mask().inq(static_cast<unsigned>(probe_row), static_cast<unsigned>(probe_col), 0);
        if (leave)
            patch->remove_listener(this);
    }
    void patch_selection_changed(ConstraintPatchBase*) override { ++selections; }
    int changes = 0;
    int selections = 0;
    bool leave = false;
    int probe_row = -1, probe_col = -1, probed = -1;
};

struct CompositeRecorder : ConstraintCompositePatchListener {
    void line_patch_added(ConstraintCompositePatch*, ConstraintLinePatch*) override { events.push_back("line+"); }
    void line_patch_removed(ConstraintCompositePatch* c, ConstraintLinePatch* line) override
    {
        // The member is still alive while the listeners are told.
        events.push_back(c->inq_line_patch_index(line) == -1 && line->inq_width() > 0 ? "line-" : "?");
    }
    void brush_patch_added(ConstraintCompositePatch*, ConstraintBrushPatch*) override { events.push_back("brush+"); }
    void brush_patch_removed(ConstraintCompositePatch*, ConstraintBrushPatch*) override { events.push_back("brush-"); }
    void member_selection_changed(ConstraintCompositePatch*, ConstraintPatchBase*) override
    {
        events.push_back("selection");
    }
    std::vector<std::string> events;
};

// A painted mask over a w x h image: 255 inside the listed rectangles
// (columns c0..c1, rows r0..r1 inclusive).
struct Block {
    int c0, r0, c1, r1;
};
VCharCompressedArray painted(int w, int h, const std::vector<Block>& blocks, const std::vector<Block>& holes = {})
{
    VImage image(h, w);
    for (const Block& b : blocks)
        for (int r = b.r0; r <= b.r1; ++r)
            for (int c = b.c0; c <= b.c1; ++c)
                image.set(r, c, 255);
    for (const Block& b : holes)
        for (int r = b.r0; r <= b.r1; ++r)
            for (int c = b.c0; c <= b.c1; ++c)
                image.set(r, c, 0);
    return VCharCompressedArray(image);
}

// The corners of the rectangle of width w along p -> q, computed from the
// unit normal.
std::vector<cv::Point2f> thick_line(const VPoint2D& p, const VPoint2D& q, double w)
{
    const double len = p.inq_dist(q);
    const double nx = -(q.y - p.y) / len * w / 2, ny = (q.x - p.x) / len * w / 2;
    return {cv::Point2f(float(p.x + nx), float(p.y + ny)), cv::Point2f(float(q.x + nx), float(q.y + ny)),
            cv::Point2f(float(q.x - nx), float(q.y - ny)), cv::Point2f(float(p.x - nx), float(p.y - ny))};
}

} // namespace

TEST(ConstraintPatch, ListenerRules)
{
    ConstraintLinePatch line(VPoint2D(10, 10), VPoint2D(20, 10), 4);
    CountingListener a, b, c;
    line.set_selected(false);
    line.add_listener(&a);
    line.add_listener(&b);
    line.add_listener(&b);
    line.add_listener(&c);
    line.set_selected(false);
    EXPECT_EQ(a.selections, 0);
    line.set_selected(true);
    EXPECT_EQ(a.selections, 1);
    EXPECT_EQ(b.selections, 2); // registered twice
    line.toggle_selected();
    EXPECT_EQ(a.selections, 2);
    line.remove_listener(&b);
    EXPECT_EQ(line.inq_listener_count(), 3);

    // a removes itself while being told: b and c are still told this time.
    a.leave = true;
    line.set_width(6);
    EXPECT_EQ(a.changes, 1);
    EXPECT_EQ(b.changes, 1);
    EXPECT_EQ(c.changes, 1);
    line.set_width(7);
    EXPECT_EQ(a.changes, 1);
    EXPECT_EQ(c.changes, 2);

    // Unchanged values and gaps notify nobody.
    line.set_width(7);
    line.set_start_point(VPoint2D(10, 10), false);
    line.set_end_point(VPoint2D(20, 10), true);
    line.add_gap(1, 2, true);
    EXPECT_EQ(c.changes, 2);
    EXPECT_EQ(line.inq_gap_count(), 1);
}

TEST(ConstraintPatch, PointInsideTruncatesAndEmptyContoursIntersectNothing)
{
    const ConstraintBrushPatch brush(painted(10, 10, {{0, 0, 0, 0}}));
    EXPECT_TRUE(brush.is_point_inside(VPoint2D(-0.5, -0.5)));
    EXPECT_TRUE(brush.is_point_inside(VPoint2D(0.9, 0.9)));
    EXPECT_FALSE(brush.is_point_inside(VPoint2D(1.0, 0.0)));
    const ConstraintLinePatch empty(VPoint2D(5, 5), VPoint2D(5, 5), 3);
    EXPECT_TRUE(empty.inq_contours().empty());
    EXPECT_FALSE(empty.intersects_contour(VContour(VRect(VPoint2D(5, 5), 4, 4, 0).to_contour())));
    EXPECT_FALSE(empty.intersects_patch(brush));
    EXPECT_FALSE(brush.intersects_patch(empty));
}

TEST(ConstraintLinePatch, GapsAndSolidIntervals)
{
    const ConstraintLinePatch line(VPoint2D(0, 0), VPoint2D(10, 0), 2, {{2, 3}, {5, 12}});
    EXPECT_EQ(line.inq_gaps(), (Intervals{{2, 3}, {5, 10}}));
    EXPECT_EQ(line.inq_solid_intervals(), (Intervals{{0, 2}, {3, 5}}));
    EXPECT_EQ(line.inq_segment_contour_count(), 2);

    struct Case {
        Intervals before;
        double from, to;
        bool at_end;
        Intervals after;
    };
    const std::vector<Case> cases = {
        {{{2, 5}}, 5, 8, true, {{2, 8}}},
        {{{2, 5}}, 4, 8, true, {{2, 5}}},
        {{{2, 5}}, 6, 8, true, {{2, 5}, {6, 8}}},
        {{{2, 5}}, 0, 2, false, {{0, 5}}},
        {{{2, 5}}, 0, 3, false, {{2, 5}}},
        {{{3, 5}}, 0, 1, false, {{0, 1}, {3, 5}}},
        {{}, -4, 1, true, {{0, 1}}},
        {{}, 9, 20, true, {{9, 10}}},
        {{}, std::nan(""), 4, false, {{0, 4}}},
        {{}, 6, 6, true, {}},
    };
    for (const Case& c : cases) {
        ConstraintLinePatch patch(VPoint2D(0, 0), VPoint2D(10, 0), 2, c.before);
        patch.add_gap(c.from, c.to, c.at_end);
        EXPECT_EQ(patch.inq_gaps(), c.after) << c.from << " " << c.to;
    }
}

TEST(ConstraintLinePatch, MovingTheEnds)
{
    ConstraintLinePatch line(VPoint2D(0, 0), VPoint2D(10, 0), 2, {{0, 2}, {4, 6}});
    line.set_start_point(VPoint2D(-3, 0), false);
    EXPECT_EQ(line.inq_gaps(), (Intervals{{3, 5}, {7, 9}}));
    ConstraintLinePatch anchored(VPoint2D(0, 0), VPoint2D(10, 0), 2, {{0, 2}, {4, 6}});
    anchored.set_start_point(VPoint2D(-3, 0), true);
    EXPECT_EQ(anchored.inq_gaps(), (Intervals{{0, 5}, {7, 9}}));

    ConstraintLinePatch stretched(VPoint2D(0, 0), VPoint2D(10, 0), 2, {{8, 10}});
    stretched.set_end_point(VPoint2D(14, 0), true);
    EXPECT_EQ(stretched.inq_gaps(), (Intervals{{8, 14}}));
    stretched.set_end_point(VPoint2D(5, 0), false);
    EXPECT_TRUE(stretched.inq_gaps().empty()); // (8, 14) lies beyond the new end

    const ConstraintLinePatch point(VPoint2D(5, 5), VPoint2D(5, 5), 3);
    EXPECT_TRUE(point.inq_solid_intervals().empty());
    EXPECT_EQ(point.inq_segment_contour_count(), 0);
    EXPECT_TRUE(point.split().empty());
    EXPECT_EQ(point.inq_mask().inq_cropped_data().inq_no_non_zeros(), 0);
}

TEST(ConstraintLinePatch, MaskIsTheFilledSegmentRectangles)
{
    const VPoint2D p(12.3, 40.7), q(61.9, 18.2);
    ConstraintLinePatch line(p, q, 7.5, {{20, 28}});
    line.set_selected(true);
    const VLineSegment2D axis(p, q);
    const double length = line.inq_length();
    const auto a = thick_line(p, axis.inq_point_at(20 / length), 7.5);
    const auto b = thick_line(axis.inq_point_at(28 / length), q, 7.5);
    const VCharCompressedArray& mask = line.inq_mask();
    int set = 0;
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 80; ++c) {
            const cv::Point2f pixel(static_cast<float>(c), static_cast<float>(r));
            const bool inside = cv::pointPolygonTest(a, pixel, false) >= 0 || cv::pointPolygonTest(b, pixel, false) >= 0;
            // Pixels exactly on an edge may go either way in float arithmetic.
            const double edge = std::min(std::fabs(cv::pointPolygonTest(a, pixel, true)),
                                         std::fabs(cv::pointPolygonTest(b, pixel, true)));
            if (edge > 1e-3)
                ASSERT_EQ(mask.inq(r, c, 0), inside ? 255 : 0) << r << ", " << c;
            set += mask.inq(r, c, 0) != 0;
        }
    EXPECT_GT(set, 200);

    const auto pieces = line.split();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[0]->is_selected());
    EXPECT_EQ(pieces[0]->inq_gap_count(), 0);
    EXPECT_NEAR(pieces[0]->inq_length(), 20, 1e-9);
    EXPECT_NEAR(pieces[1]->inq_length(), length - 28, 1e-9);
    const auto copy = line.clone();
    EXPECT_TRUE(*copy == line);
    EXPECT_TRUE(copy->is_selected());
    EXPECT_EQ(copy->inq_listener_count(), 0);
}

TEST(ConstraintBrushPatch, ContoursSplitsAndMaskChanges)
{
    // Two areas, one a ring, in a mask whose ROI does not start at the origin.
    const VCharCompressedArray two = painted(60, 50, {{20, 10, 29, 19}, {40, 30, 44, 33}}, {{23, 13, 26, 16}});
    ASSERT_GT(two.inq_roi().inq_leftmost(), 0);
    ConstraintBrushPatch brush(two);
    ASSERT_EQ(brush.inq_contours().size(), 2);
    // Contours in image coordinates: every point is a painted pixel on the
    // area's edge (the region of interest's corner is added once).
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < brush.inq_contours()[k].size(); ++i) {
            const VPoint2D pt = brush.inq_contours()[k].inq_point(i);
            EXPECT_EQ(two.inq(unsigned(pt.y), unsigned(pt.x), 0), 255);
        }
    EXPECT_EQ(brush.inq_contours()[0].inq_point(0), VPoint2D(20, 10));
    const auto pieces = brush.split();
    ASSERT_EQ(pieces.size(), 2u);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 60; ++c) {
            const bool disc = r >= 10 && r <= 19 && c >= 20 && c <= 29; // the ring's hole filled
            const bool small = r >= 30 && r <= 33 && c >= 40 && c <= 44;
            ASSERT_EQ(pieces[0]->inq_mask().inq(r, c, 0), disc ? 255 : 0) << r << ", " << c;
            ASSERT_EQ(pieces[1]->inq_mask().inq(r, c, 0), small ? 255 : 0) << r << ", " << c;
        }

    CountingListener listener;
    brush.add_listener(&listener);
    // Subtracting a mask that does not overlap changes no value but still
    // rebuilds and notifies.
    brush.subtract_mask(painted(60, 50, {{0, 40, 5, 45}}));
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(brush.inq_mask().inq(12, 21, 0), 255);
    // Adding a mask outside the region of interest grows it to cover both.
    brush.add_mask(painted(60, 50, {{2, 2, 3, 3}}));
    EXPECT_EQ(listener.changes, 2);
    EXPECT_EQ(brush.inq_contours().size(), 3);
    EXPECT_EQ(brush.inq_mask().inq(2, 2, 0), 255);
    EXPECT_EQ(brush.inq_mask().inq(8, 8, 0), 0);
    EXPECT_EQ(brush.inq_mask().inq(31, 41, 0), 255);
    EXPECT_LE(brush.inq_bounding_rect().inq_leftmost(), 2.0);

    // A one-pixel area splits into a piece holding that pixel.
    const ConstraintBrushPatch dot(painted(10, 10, {{4, 6, 4, 6}}));
    const auto dot_pieces = dot.split();
    ASSERT_EQ(dot_pieces.size(), 1u);
    EXPECT_EQ(dot_pieces[0]->inq_mask().inq(6, 4, 0), 255);
}

TEST(ConstraintCompositePatch, BorderIsClearedAndMembersChange)
{
    ConstraintCompositePatch composite(VRect(100, 80));
    EXPECT_TRUE(composite.is_empty());
    EXPECT_TRUE(composite.inq_bounding_rect().is_empty());
    CompositeRecorder recorder;
    CountingListener watcher;
    composite.add_composite_listener(&recorder);
    composite.add_listener(&watcher);

    composite.remove_brush_patch(); // nothing there: nobody is told
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(watcher.changes, 0);

    composite.add_brush_mask(painted(100, 80, {{0, 0, 99, 79}}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"brush+"}));
    EXPECT_EQ(watcher.changes, 1);
    for (int r = 0; r < 80; ++r)
        for (int c = 0; c < 100; ++c) {
            const bool border = r == 0 || r == 79 || c == 0 || c == 99;
            ASSERT_EQ(composite.inq_mask().inq(r, c, 0), border ? 0 : 255) << r << ", " << c;
        }

    // A member's change reaches the composite's listeners once, after the
    // composite's mask was rebuilt.
    composite.add_line_patch(std::make_unique<ConstraintLinePatch>(VPoint2D(10, 10), VPoint2D(40, 10), 4));
    EXPECT_EQ(watcher.changes, 2);
    ConstraintLinePatch* line = composite.inq_line_patch(0);
    composite.remove_brush_patch();
    EXPECT_EQ(watcher.changes, 3);
    EXPECT_EQ(composite.inq_mask().inq(10, 50, 0), 0);
    watcher.probe_row = 10;
    watcher.probe_col = 50;
    line->set_end_point(VPoint2D(60, 10), false);
    EXPECT_EQ(watcher.changes, 4);
    EXPECT_EQ(watcher.probed, 255);

    line->set_selected(true);
    composite.deselect_members();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"brush+", "line+", "brush-", "selection", "selection"}));
    EXPECT_THROW(composite.inq_line_patch(1), std::out_of_range);
    EXPECT_EQ(composite.inq_line_patch_index(line), 0);
    composite.remove_line_patch(0);
    EXPECT_EQ(recorder.events.back(), "line-");
    EXPECT_TRUE(composite.is_empty());
    EXPECT_EQ(composite.inq_contours().size(), 0);
}

TEST(ConstraintCompositePatch, SplitIntoTouchingGroups)
{
    const VRect frame(200, 150);
    struct Case {
        const char* name;
        bool brush;
        std::vector<ConstraintLinePatch> lines;
        std::vector<std::pair<int, int>> groups; // brush members, line members per group
    };
    const std::vector<Case> cases = {
        {"two crossing lines and one apart",
         false,
         {ConstraintLinePatch(VPoint2D(20, 20), VPoint2D(80, 80), 4),
          ConstraintLinePatch(VPoint2D(20, 80), VPoint2D(80, 20), 4),
          ConstraintLinePatch(VPoint2D(150, 20), VPoint2D(150, 120), 4)},
         {{0, 2}, {0, 1}}},
        {"a brush area touched by two lines",
         true,
         {ConstraintLinePatch(VPoint2D(60, 70), VPoint2D(120, 70), 4),
          ConstraintLinePatch(VPoint2D(70, 20), VPoint2D(70, 130), 4)},
         {{1, 2}}},
        {"a line with a gap",
         false,
         {ConstraintLinePatch(VPoint2D(20, 20), VPoint2D(120, 20), 4, {{40, 60}})},
         {{0, 1}, {0, 1}}},
        {"a line with a gap joined across it", false,
         {ConstraintLinePatch(VPoint2D(20, 20), VPoint2D(120, 20), 4, {{40, 60}}),
          ConstraintLinePatch(VPoint2D(30, 10), VPoint2D(110, 30), 4)},
         {{0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConstraintCompositePatch composite(frame);
        if (c.brush)
            composite.create_brush_patch(painted(200, 150, {{40, 50, 90, 100}}));
        for (const ConstraintLinePatch& line : c.lines)
            composite.add_line_patch(line.clone());
        const auto groups = composite.split();
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g]->has_brush_patch() ? 1 : 0, c.groups[g].first);
            EXPECT_EQ(groups[g]->inq_line_patch_count(), c.groups[g].second);
            EXPECT_EQ(groups[g]->inq_frame_rect(), frame);
        }
        EXPECT_EQ(composite.inq_line_patch_count(), static_cast<int>(c.lines.size()));
    }
    EXPECT_TRUE(ConstraintCompositePatch(frame).split().empty());
}

TEST(ConstraintCompositePatch, CloneCopiesMembersButNotListeners)
{
    ConstraintCompositePatch composite(VRect(50, 50));
    CompositeRecorder recorder;
    composite.add_composite_listener(&recorder);
    composite.set_brush_mask(painted(50, 50, {{10, 10, 20, 20}}));
    composite.add_line_patch(std::make_unique<ConstraintLinePatch>(VPoint2D(5, 30), VPoint2D(40, 30), 3));
    composite.set_selected(true);
    const auto copy = composite.clone();
    EXPECT_TRUE(copy->is_selected());
    EXPECT_TRUE(copy->has_brush_patch());
    ASSERT_EQ(copy->inq_line_patch_count(), 1);
    EXPECT_TRUE(*copy->inq_line_patch(0) == *composite.inq_line_patch(0));
    EXPECT_TRUE(copy->inq_mask() == composite.inq_mask());
    EXPECT_EQ(copy->inq_listener_count(), 0);
    const std::size_t before = recorder.events.size();
    copy->add_line_patch(std::make_unique<ConstraintLinePatch>(VPoint2D(5, 40), VPoint2D(40, 40), 3));
    EXPECT_EQ(recorder.events.size(), before);
}
