// Automatic line constraints on a real constrained warp: a bent background
// line becomes an automatic "Translation" region and stays straight, the mask
// splits lines into pieces, groups join or merge regions, and the builder's
// side-file form round-trips and refuses damaged files.

#include "Vision/OrvixVisionLib/ConstrainedWarp/VLineConstraintBuilder.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include "ConstraintTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// Mind the order of the two: VArray masks take rows first, VArray(kHeight, kWidth), while the
// region constructor and block_mask take the width first.
constexpr int kWidth = 200, kHeight = 150;

// Lists the vertices row by row with both borders included. A step of 10 gives 21 columns and 16
// rows, 336 points, with x rising inside each row.
VPoint2DVec mesh_grid(int step)
{
    VPoint2DVec points;
    for (int y = 0; y <= kHeight; y += step)
        for (int x = 0; x <= kWidth; x += step)
            points.append_point(VPoint2D(x, y));
    return points;
}

// A body outline (an ellipse) whose top is pushed upwards (the rest stays):
// the background above it bulges upwards.
struct BentWarp {
    // Members are initialised in the order they are declared, so manager has to stay ahead of
    // transform, which is built from it. Tests look through this pointer at the regions the
    // builder adds or removes.
    std::shared_ptr<VWarpConstraintManager> manager = std::make_shared<VWarpConstraintManager>();
    std::shared_ptr<VTransform2DConstrainedMLSAff> transform = std::make_shared<VTransform2DConstrainedMLSAff>(manager);
    VPoint2DVec mesh = mesh_grid(10);

    BentWarp()
    {
        VPoint2DVec input, output;
        // Input and output points belong together by index, so both lists are filled in the same
        // pass.
        for (int k = 0; k < 16; ++k) {
            const double a = 2.0 * M_PI * k / 16;
            const VPoint2D p(70.0 + 30.0 * std::cos(a), 80.0 + 45.0 * std::sin(a));
            input.append_point(p);
            // y grows downwards, so a negative sine is the upper half. At k = 12 the point (70,
            // 35) is lifted by 15 to (70, 20). The squared sine brings the lift down to 0 at the
            // sides, so the outline does not jump where the unmoved half begins.
            const double lift = std::sin(a) < 0.0 ? 15.0 * std::sin(a) * std::sin(a) : 0.0;
            output.append_point(VPoint2D(p.x, p.y - lift));
        }
        transform->set_control_points(input);
        transform->set_mesh_points(mesh);
        transform->set_output_control_points(output);
    }

    // The largest distance of the warped mesh vertices on row y, columns x0 ... x1,
    // from the straight line through the first and last of them.
    double straightness(const VPoint2DVec& out, int y, int x0, int x1) const
    {
        std::vector<VPoint2D> on_line;
        // Relies on out having one point for each mesh vertex, in the same order. Row y must be a
        // multiple of the mesh step and the range must hold at least two vertices, or front() and
        // back() have no line to give. As x rises along a row, these two are its ends.
        for (int i = 0; i < mesh.size(); ++i)
            if (mesh[i].y == y && mesh[i].x >= x0 && mesh[i].x <= x1)
                on_line.push_back(out[i]);
        const VPoint2D a = on_line.front(), b = on_line.back();
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        double worst = 0.0;
        // The cross product divided by the length is the distance from the line. For a = (0, 0), b
        // = (10, 0) and p = (5, 2) it is |10 * -2 - 0| / 10 = 2.
        for (const VPoint2D& p : on_line)
            worst = std::max(worst, std::abs((b.x - a.x) * (a.y - p.y) - (a.x - p.x) * (b.y - a.y)) / len);
        return worst;
    }
};

TEST(VLineConstraintBuilder, BentLineBecomesAnAutomaticTranslationRegionAndStaysStraight)
{
    BentWarp warp;
    // A copy, so the unconstrained mesh stays available after the builder has changed the warp.
    const VPoint2DVec before = *warp.transform->calculate_output_mesh();
    const double bent = warp.straightness(before, 20, 20, 130);
    ASSERT_GT(bent, 2.0) << "the warp should bend the line";

    // The first line runs just above the outline, where the lift pulls the background up. The
    // second lies in the lower right corner, away from the moved points, and must score too low to
    // be constrained.
    const VLineSegment2D line(VPoint2D(20, 20), VPoint2D(130, 20));
    const VLineSegment2D far_line(VPoint2D(180, 140), VPoint2D(199, 140));
    VLineConstraintBuilder builder({line, far_line}, VArray(kHeight, kWidth), warp.transform);
    // The user's threshold for this moderate bend.
    builder.auto_constraint_threshold = 0.5;
    EXPECT_GT(builder.inq_bending_score(line), builder.auto_constraint_threshold);
    EXPECT_LE(builder.inq_bending_score(far_line), builder.auto_constraint_threshold);

    // New regions are appended, so the old count is the index of the first automatic one.
    const int regions_before = warp.manager->inq_constraint_count();
    const VPoint2DVec after = builder.update_constraints();
    ASSERT_EQ(warp.manager->inq_constraint_count(), regions_before + 1);
    const auto region = warp.manager->inq_constraint(regions_before);
    EXPECT_FALSE(region->is_user_made());
    EXPECT_EQ(region->inq_transformation_type(), VString("Translation"));
    // The line has moved from the candidates into a group of its own, which leaves far_line as the
    // only candidate.
    ASSERT_EQ(builder.inq_constrained_groups().size(), 1u);
    ASSERT_EQ(builder.inq_candidate_lines().size(), 1u);
    EXPECT_TRUE(builder.inq_candidate_lines()[0] == far_line);
    ASSERT_EQ(after.size(), warp.mesh.size());
    // Measured from 30 to 120, a little inside the constrained line's ends at 20 and 130. The same
    // row bent by more than 2 before.
    EXPECT_LT(warp.straightness(after, 20, 30, 120), 0.5);

    // The automatic regions go with the manager's clean-up; release_groups
    // gives the line back as one candidate.
    warp.manager->remove_detected_line_constraints();
    EXPECT_EQ(warp.manager->inq_constraint_count(), regions_before);
    // Two places have to be cleared: the manager has just dropped its regions, and the builder
    // still holds its own list of groups until this call.
    builder.release_groups();
    EXPECT_EQ(builder.inq_candidate_lines().size(), 2u);
    EXPECT_TRUE(builder.inq_constrained_groups().empty());
    // A threshold above every score leaves the line a candidate.
    builder.auto_constraint_threshold = 1e12;
    builder.update_constraints();
    EXPECT_EQ(warp.manager->inq_constraint_count(), regions_before);
    EXPECT_EQ(builder.inq_candidate_lines().size(), 2u);
}

TEST(VLineConstraintBuilder, OneAndEightThreadsAgree)
{
    std::vector<VPoint2DVec> meshes;
    std::vector<std::vector<std::vector<VLineSegment2D>>> groups;
    const int saved = omp_get_max_threads();
    // Results are stored in loop order, so index 0 is the run with one thread and index 1 the run
    // with eight. The warp is built anew in each pass, so no region carries over.
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        BentWarp warp;
        std::vector<VLineSegment2D> lines;
        for (int y = 10; y <= 40; y += 10)
            lines.emplace_back(VPoint2D(15, y), VPoint2D(135, y + 3));
        // A steep line that crosses the two lower flat ones, near y = 32.5 and y = 42.5, so the
        // grouping has crossing as well as nearly parallel lines to deal with.
        lines.emplace_back(VPoint2D(115, 30), VPoint2D(120, 140));
        VLineConstraintBuilder builder(lines, VArray(kHeight, kWidth), warp.transform);
        builder.auto_constraint_threshold = 0.5;
        meshes.push_back(builder.update_constraints());
        groups.push_back(builder.inq_constrained_groups());
    }
    // Restored before the ASSERTs below, since a failing one returns at once and would leave eight
    // threads set for the tests that follow.
    omp_set_num_threads(saved);
    ASSERT_EQ(meshes[0].size(), meshes[1].size());
    for (int i = 0; i < meshes[0].size(); ++i) {
        // Compared exactly: a sum whose order depended on the threads could differ in its last
        // bits and would show here.
        ASSERT_EQ(meshes[0][i].x, meshes[1][i].x) << i;
        ASSERT_EQ(meshes[0][i].y, meshes[1][i].y) << i;
    }
    EXPECT_EQ(groups[0], groups[1]);
    // Two empty lists would also be equal, so this makes sure that groups were formed.
    EXPECT_FALSE(groups[0].empty());
}

TEST(VLineConstraintBuilder, MaskSplitsLinesIntoPieces)
{
    struct Case {
        const char* name;
        std::vector<int> blocked; // mask columns on row 5
        std::vector<std::pair<double, double>> pieces; // x of the ends
    };
    // A piece ends one pixel before the line's end, so the free line from 0 to 40 gives 0 ... 39.
    // With columns 12 and 24 blocked, 0 ... 11 has length 11 and is kept, while the middle piece
    // of length 10 is dropped.
    const Case cases[] = {
        {"free", {}, {{0, 39}}},
        {"crossed twice", {12, 24}, {{0, 11}, {25, 39}}},  // the middle piece 13 ... 23 is exactly 10
        {"pieces of 6 and 5", {7}, {}},                    // 0 ... 6, 8 ... 39 minus the end
        {"wholly on the mask", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39},
         {}},
    };
    for (const Case& c : cases) {
        VArray mask(10, 40);
        for (int x : c.blocked)
            mask(5, x) = 1.0;
        // Splitting needs only the mask, so the builder gets no transform.
        VLineConstraintBuilder builder({}, mask, nullptr);
        // The shorter line is picked by the case's name, so renaming that row would silently give
        // it the full 40 columns.
        const double end = std::string(c.name) == "pieces of 6 and 5" ? 13.0 : 40.0;
        // y = 5.5 falls in mask row 5, the row that was blocked above.
        const std::vector<VLineSegment2D> pieces = builder.inq_free_pieces(VLineSegment2D(VPoint2D(0, 5.5), VPoint2D(end, 5.5)));
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            EXPECT_EQ(pieces[k].inq_point_1().x, c.pieces[k].first) << c.name;
            EXPECT_EQ(pieces[k].inq_point_2().x, c.pieces[k].second) << c.name;
        }
    }
    // 12 and 11 pixels: both kept.
    VArray mask(10, 40);
    // Column 13 cuts the line from 0 to 26 into 0 ... 12 and 14 ... 25, lengths 12 and 11. The
    // second ends at 25 because the line's own end is left out.
    mask(5, 13) = 1.0;
    VLineConstraintBuilder builder({}, mask, nullptr);
    const std::vector<VLineSegment2D> kept = builder.inq_free_pieces(VLineSegment2D(VPoint2D(0, 5.5), VPoint2D(26, 5.5)));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].inq_length(), 12.0);
    EXPECT_EQ(kept[1].inq_length(), 11.0);
}

TEST(VLineConstraintBuilder, ScoresOfDegenerateSegments)
{
    BentWarp warp;
    warp.transform->calculate_output_mesh();
    VLineConstraintBuilder builder({}, VArray(kHeight, kWidth), warp.transform);
    // Three different reasons for a score of 0: no length at all, a length of only 4 pixels, and a
    // place wholly outside the image. The first two lie in the row whose bending the first test
    // measures, so their zero comes from the segment and not from a flat warp.
    EXPECT_EQ(builder.inq_bending_score(VLineSegment2D(VPoint2D(50, 20), VPoint2D(50, 20))), 0.0);
    EXPECT_EQ(builder.inq_bending_score(VLineSegment2D(VPoint2D(50, 20), VPoint2D(54, 20))), 0.0);
    EXPECT_EQ(builder.inq_bending_score(VLineSegment2D(VPoint2D(-50, -20), VPoint2D(-10, -20))), 0.0);
    const VArray a = matrix(2, 2, {0.1, 0.0, 0.0, -0.1});
    // The distance is 100 times the sum of the squared differences, here 100 * (0.01 + 0.01) = 2.
    EXPECT_NEAR(builder.inq_matrix_distance(a, VArray(2, 2)), 100 * (0.01 + 0.01), 1e-9);
    EXPECT_EQ(builder.inq_matrix_distance(a, a), 0.0);
}

TEST(VLineConstraintBuilder, GroupsJoinTouchingRegionsAndMergeSeveral)
{
    BentWarp warp;
    // Makes a region from a block mask. The arguments go column, row, column, row.
    auto block = [](int c0, int r0, int c1, int r1) {
        auto region = std::make_shared<VConstrainedWarpRegionLinear>(kWidth, kHeight, 0);
        region->set_mask(block_mask(kWidth, kHeight, c0, r0, c1, r1), false);
        return region;
    };
    warp.manager->add_constraint(block(150, 120, 160, 130)); // far away
    warp.manager->add_constraint(block(10, 0, 20, 10));
    warp.manager->add_constraint(block(40, 0, 50, 10));
    warp.manager->add_constraint(block(70, 0, 80, 10));
    // Kept as a pointer because the merge below removes regions and shifts indices; identity is
    // then checked against it.
    const auto far_region = warp.manager->inq_constraint(0);
    VLineConstraintBuilder builder({}, VArray(kHeight, kWidth), warp.transform);

    // Touching one region: it takes the group.
    const std::vector<VLineSegment2D> one = {VLineSegment2D(VPoint2D(12, 5), VPoint2D(18, 30))};
    // The group starts at (12, 5), inside the block of columns 10 ... 20 and rows 0 ... 10, so the
    // distance is 0 and the count stays at 4.
    EXPECT_EQ(builder.inq_region_distance(*warp.manager->inq_constraint(1), one), 0.0);
    builder.add_line_group(one);
    ASSERT_EQ(warp.manager->inq_constraint_count(), 4);
    EXPECT_EQ(warp.manager->inq_constraint(1)->inq_line_segments(), one);

    // Touching three: they are merged, removed and the merged region appended.
    const std::vector<VLineSegment2D> across = {VLineSegment2D(VPoint2D(5, 5), VPoint2D(90, 5))};
    // At y = 5 this line runs through the blocks starting at columns 10, 40 and 70 but not through
    // the far one. Three regions go and one is added: 4 - 3 + 1 = 2.
    builder.add_line_group(across);
    ASSERT_EQ(warp.manager->inq_constraint_count(), 2);
    EXPECT_EQ(warp.manager->inq_constraint(0), far_region);
    const auto merged = warp.manager->inq_constraint(1);
    // The order matters: the lines already held by the merged regions come first, then those of
    // the new group.
    std::vector<VLineSegment2D> expected = one;
    expected.insert(expected.end(), across.begin(), across.end());
    EXPECT_EQ(merged->inq_line_segments(), expected);
    // The builder goes on listing the two groups separately although they now share one region.
    EXPECT_EQ(builder.inq_constrained_groups().size(), 2u);

    // Far from every region: a new automatic one.
    builder.add_line_group({VLineSegment2D(VPoint2D(100, 60), VPoint2D(130, 60))});
    ASSERT_EQ(warp.manager->inq_constraint_count(), 3);
    EXPECT_FALSE(warp.manager->inq_constraint(2)->is_user_made());

    // A nearby parallel group joins that region by the line-set distance.
    const std::vector<VLineSegment2D> near = {VLineSegment2D(VPoint2D(100, 70), VPoint2D(130, 70))};
    EXPECT_NEAR(builder.inq_region_distance(*warp.manager->inq_constraint(2), near), 10.0, 1e-9);
    builder.add_line_group(near);
    EXPECT_EQ(warp.manager->inq_constraint_count(), 3);
    EXPECT_EQ(warp.manager->inq_constraint(2)->inq_line_segments().size(), 2u);

    // Four groups were added in this test; taking out the lines of the first leaves three.
    builder.remove_lines(one);
    EXPECT_EQ(builder.inq_constrained_groups().size(), 3u);
}

TEST(VLineConstraintBuilder, LineSetDistanceBridgesAndFarPoints)
{
    VLineConstraintBuilder builder;
    const VLineSegment2D a(VPoint2D(0, 0), VPoint2D(10, 0));
    const VLineSegment2D parallel(VPoint2D(0, 4), VPoint2D(10, 4));
    const VLineSegment2D crossing(VPoint2D(5, -5), VPoint2D(5, 5));
    // Starts 10 pixels beyond the end of a and is turned by 0.5 radians, so both the gap and the
    // angle count.
    const VLineSegment2D tilted(VPoint2D(20, 0), VPoint2D(20 + std::cos(0.5) * 10, std::sin(0.5) * 10));
    EXPECT_NEAR(builder.inq_line_set_distance({a}, {parallel}), 4.0, 1e-12);
    // Crossing lines are at distance 0 with no charge for their right angle. The nearest line of
    // the set decides, so the parallel one at distance 4 does not matter.
    EXPECT_EQ(builder.inq_line_set_distance({a}, {crossing, parallel}), 0.0);
    // The angle term is 10000 * (1 - cos 0.5)^2, about 149.9, and the gap adds 10, so a turned
    // line counts as much farther away than a parallel one with the same gap.
    EXPECT_NEAR(builder.inq_line_set_distance({a}, {tilted}),
                10000.0 * std::pow(1 - std::cos(0.5), 2) + 10.0, 1e-9);
    // With no line on one side the result is a fixed large number, so an empty set never looks
    // near.
    EXPECT_EQ(builder.inq_line_set_distance({}, {a}), 1e10);

    // Runs from right to left, against a, so the end of one lies opposite the start of the other.
    // The two bridges then close the pair into a loop, with the one at the start of a listed
    // first.
    const VLineSegment2D down(VPoint2D(10, 3), VPoint2D(0, 3));
    const std::vector<VLineSegment2D> bridges = builder.inq_bridging_segments({a}, {down});
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_TRUE(bridges[0] == VLineSegment2D(VPoint2D(0, 0), VPoint2D(0, 3)));
    EXPECT_TRUE(bridges[1] == VLineSegment2D(VPoint2D(10, 0), VPoint2D(10, 3)));
    EXPECT_TRUE(builder.inq_bridging_segments({a}, {parallel}).empty()); // same direction

    VPoint2DVec points;
    for (double y : {0.0, 1.0, 8.0, 10.0})
        points.append_point(VPoint2D(5, y));
    // The points lie 0, 1, 8 and 10 pixels from a. A 1 marks a far point, so the limit falls
    // somewhere between 1 and 8.
    const VArray far = builder.inq_far_point_mask(a, points);
    EXPECT_EQ(far(0), 0.0);
    EXPECT_EQ(far(1), 0.0);
    EXPECT_EQ(far(2), 1.0);
    EXPECT_EQ(far(3), 1.0);
}

// Adds nothing to its base; it gives the file tests a suite name of their own.
class LineConstraintBuilderFile : public TemporaryFolderTest
{
};

TEST_F(LineConstraintBuilderFile, RoundTripAndDamagedFilesAreRefused)
{
    VArray mask(6, 9);
    mask(2, 3) = 1.0;
    VLineConstraintBuilder builder({VLineSegment2D(VPoint2D(1, 2), VPoint2D(3, 4))}, mask, nullptr);
    builder.add_single_line_groups({VLineSegment2D(VPoint2D(5, 6), VPoint2D(7, 8.5)),
                                    VLineSegment2D(VPoint2D(0, 0), VPoint2D(1, 0))});
    // Differs from the default of 10 that the truncation loop checks, so a threshold that was not
    // read would be noticed.
    builder.auto_constraint_threshold = 17.25;
    const VString name = path("builder.bin");
    {
        // The inner scope ends the writing VFile before the same path is opened for reading.
        VFile file(name, VFile::binary_write);
        ASSERT_TRUE(builder.write(file));
    }
    VLineConstraintBuilder copy;
    {
        VFile file(name, VFile::binary_read);
        ASSERT_TRUE(copy.read(file));
    }
    EXPECT_TRUE(copy.inq_mask() == mask);
    EXPECT_EQ(copy.inq_constrained_groups(), builder.inq_constrained_groups());
    EXPECT_EQ(copy.inq_candidate_lines(), builder.inq_candidate_lines());
    EXPECT_EQ(copy.auto_constraint_threshold, 17.25);

    // Every truncation is refused and leaves the reader as it was.
    const QByteArray whole = bytes_of(name);
    // The cuts begin with an empty file and go up in steps of 3, which is not a divisor of 4 or 8,
    // so they fall inside the numbers as well as between them. The whole length is never reached.
    for (int cut = 0; cut < whole.size(); cut += 3) {
        put_bytes(name, whole.left(cut));
        // Starts with one candidate, a 2 x 2 mask and the default threshold, so a refused read
        // that had already replaced one of them would show below.
        VLineConstraintBuilder reader({VLineSegment2D(VPoint2D(9, 9), VPoint2D(10, 10))}, VArray(2, 2), nullptr);
        VFile file(name, VFile::binary_read);
        ReportCapture quiet;
        ASSERT_FALSE(reader.read(file)) << cut;
        ASSERT_EQ(reader.inq_candidate_lines().size(), 1u);
        ASSERT_EQ(reader.inq_mask().inq_no_rows(), 2);
        ASSERT_EQ(reader.auto_constraint_threshold, 10.0);
    }
    // A group count far beyond the file's bytes is refused before anything
    // is allocated.
    VLineConstraintBuilder empty_mask;
    {
        VFile file(name, VFile::binary_write);
        // The mask comes first in the file, so a valid empty one is needed for the reader to get
        // as far as the group count. Nothing follows the count, the largest signed 32-bit value.
        ASSERT_TRUE(VArray().Write(file));
        ASSERT_TRUE(file.write(static_cast<std::int32_t>(0x7fffffff)));
    }
    VFile file(name, VFile::binary_read);
    EXPECT_FALSE(empty_mask.read(file));
}

// What the side file gives, the stream form holds again: a builder read from
// its file is written as a stream and read back whole. Values only the file's
// doubles can hold (a coordinate past the float range, a threshold that is 0
// or below the smallest float) and an empty group, which the stream refuses,
// are refused by the file's reader already.
TEST_F(LineConstraintBuilderFile, WhatTheFileGivesTheStreamReadsBack)
{
    struct Case {
        const char* name;
        std::vector<std::vector<VLineSegment2D>> groups;
        std::vector<VLineSegment2D> candidates;
        double threshold;
        bool read;
    };
    const VLineSegment2D line(VPoint2D(1, 2), VPoint2D(30, 2));
    // 1e39 is an ordinary double but lies above the largest float, about 3.4e38.
    const VLineSegment2D far(VPoint2D(1, 2), VPoint2D(1e39, 2));
    const Case cases[] = {
        {"ordinary", {{line}}, {line}, 3.5, true},
        {"coordinate past the float range in a group", {{far}}, {line}, 3.5, false},
        {"coordinate past the float range in the candidates", {{line}}, {far}, 3.5, false},
        {"empty group", {{}}, {line}, 3.5, false},
        {"threshold 0", {{line}}, {line}, 0.0, false},
        {"threshold below the smallest float", {{line}}, {line}, 1e-300, false},
        {"threshold past the float range", {{line}}, {line}, 1e300, false},
    };
    const VString name = path("builder.bin");
    for (const Case& c : cases) {
        // Adds the case's name to failures reported in this pass.
        SCOPED_TRACE(c.name);
        {
            VFile file(name, VFile::binary_write);
            // The layout is written by hand: mask, number of groups, each group's line count and
            // lines, number of candidates, the candidates, then the threshold as a double. It has
            // to follow the order and integer widths that the builder's read expects.
            ASSERT_TRUE(VArray(3, 4).Write(file));
            ASSERT_TRUE(file.write(static_cast<std::int32_t>(c.groups.size())));
            for (const auto& group : c.groups) {
                ASSERT_TRUE(file.write(static_cast<std::int32_t>(group.size())));
                for (const VLineSegment2D& s : group)
                    ASSERT_TRUE(file.write(s));
            }
            ASSERT_TRUE(file.write(static_cast<std::int32_t>(c.candidates.size())));
            for (const VLineSegment2D& s : c.candidates)
                ASSERT_TRUE(file.write(s));
            ASSERT_TRUE(file.write(c.threshold));
        }
        // When the read is refused, the builder keeps its initial state, and the stream check
        // below then runs on that state.
        VLineConstraintBuilder builder;
        {
            VFile file(name, VFile::binary_read);
            ReportCapture quiet;
            EXPECT_EQ(builder.read(file), c.read);
        }
        // Written as a stream and read back: every builder the file gave.
        ZByteBuffer bytes;
        {
            // The writer's scope ends before the buffer is read back.
            ZWMemory out(&bytes);
            builder.write_lines(out);
        }
        VLineConstraintBuilder back;
        ZRMemory in(&bytes);
        ASSERT_TRUE(back.read_lines(in));
        // Equality can be exact because the values used, such as 3.5, 1, 2 and 30, are held by a
        // float without rounding. The mask is not compared here, only the lines and the threshold.
        EXPECT_EQ(back.inq_constrained_groups(), builder.inq_constrained_groups());
        EXPECT_EQ(back.inq_candidate_lines(), builder.inq_candidate_lines());
        EXPECT_EQ(back.auto_constraint_threshold, builder.auto_constraint_threshold);
    }
}

} // namespace
