// The constraint manager with its region list and weight cache: weight
// conversions, change signals, merges, labels, settings and both stored forms.

#include <gtest/gtest.h>

#include "ConstraintTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerContainer.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintWeightCache.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace OrvixVisionLib;

namespace {

using RegionPtr = std::shared_ptr<VConstrainedWarpRegionBase>;

// The default type 3 is the one that the stream test reads back as "Similarity". The block is
// given by its corner columns and rows, in a picture of w x h.
RegionPtr block_region(int c0, int r0, int c1, int r1, int type = 3, int w = 80, int h = 60)
{
    auto region = std::make_shared<VConstrainedWarpRegionLinear>(w, h, type);
    region->set_mask(block_mask(w, h, c0, r0, c1, r1), false);
    return region;
}

RegionPtr line_region(VPoint2D a, VPoint2D b)
{
    auto region = std::make_shared<VConstrainedWarpRegionLinear>(80, 60, 2);
    region->set_line_segments({VLineSegment2D(a, b)});
    return region;
}

// The last constructor argument, true, makes the region that the stream test reads back as
// "VectorGlobal". Adding it signals a non-linear change, unlike the linear regions above.
RegionPtr vector_line_region(VPoint2D a, VPoint2D b)
{
    auto region = std::make_shared<VConstrainedWarpRegionVector>(80, 60, true);
    region->set_line_segments({VLineSegment2D(a, b)});
    return region;
}

// Points run row by row and include 0. The far side is included only if step divides the length:
// grid(80, 60, 20) has 5 x 4 = 20 points, while grid(80, 60, 40) has 3 x 2 = 6 and stops at y =
// 40. The cache test tells the two meshes apart by these counts.
VPoint2DVec grid(int w, int h, int step)
{
    VPoint2DVec points;
    for (int y = 0; y <= h; y += step)
        for (int x = 0; x <= w; x += step)
            points.append_point(VPoint2D(x, y));
    return points;
}

} // namespace

TEST(VWarpConstraintManager, DistancesBecomeWeightsByKind)
{
    struct Case {
        int kind;
        double exponent, scale, distance, expected;
    };
    const double s2 = 4.0; // Gaussian width 2
    // The rows of kind 0 follow (scale / distance)^(2 * exponent): distance 0.5 gives 2^2 = 4, and
    // distance 4 with scale 2 and exponent 2 gives 0.5^4 = 1/16. Distance 0.2 would give 25 and is
    // capped at the default maximum of 10. At the maximum distance the weight is exactly 0, not
    // 1e-12. Kind 1 is not held to that cap, as its 1000000 at distance 0 shows.
    const Case cases[] = {
        {0, 1.0, 1.0, 0.5, 4.0},
        {0, 1.0, 1.0, 0.2, 10.0},       // capped at the maximum weight
        {0, 1.0, 1.0, 0.0, 10.0},
        {0, 1.0, 1.0, 1000000.0, 0.0},  // the maximum distance
        {0, 2.0, 2.0, 4.0, 1.0 / 16.0},
        {1, 1.0, 1.0, 0.0, 1000000.0},
        {1, 2.0, 1.0, 10.0, 0.36787944117144233 * 2.0 * s2 / 100.0},
        {1, 2.0, 1.0, 1.0, 1.0},
        {5, 1.0, 1.0, 3.5, 1.0 / 12.25}, // an unknown kind is refused: the kind stays 0
    };
    ReportCapture capture;
    for (const Case& c : cases) {
        // A new manager per case keeps settings from carrying over, so the refused kind 5 really
        // falls back on the initial kind 0.
        VWarpConstraintManager manager;
        manager.set_weight_kind(c.kind);
        manager.set_weight_exponent(c.exponent);
        manager.set_weight_scale(c.scale);
        const VArray w = manager.calculate_weights(matrix(1, 1, {c.distance}));
        EXPECT_DOUBLE_EQ(w(0), c.expected) << "kind " << c.kind << " distance " << c.distance;
    }
}

// Later tests lean on these values: after a refused setting or a failed read they look for maximum
// weight 10, exponent 1 and maximum distance 1000000 to show that nothing was taken over.
TEST(VWarpConstraintManager, NewManagerDefaults)
{
    VWarpConstraintManager manager;
    EXPECT_EQ(manager.inq_constraint_count(), 0);
    EXPECT_EQ(manager.inq_borders_index(), -1);
    EXPECT_EQ(manager.inq_borders_constraint(), nullptr);
    EXPECT_EQ(manager.inq_weight_kind(), 0);
    EXPECT_EQ(manager.inq_weight_exponent(), 1.0);
    EXPECT_EQ(manager.inq_weight_scale(), 1.0);
    EXPECT_EQ(manager.inq_max_distance(), 1000000.0);
    EXPECT_FALSE(manager.inq_distance_through_regions());
    EXPECT_EQ(manager.inq_max_weight(), 10.0);
    EXPECT_EQ(manager.inq_vertex_fixity(0), -1.0);
}

// Each edit of the list drops the linear or the non-linear caches of the
// weight cache, as the region kind says.
TEST(VWarpConstraintManager, ListEditsSignalTheirRegionKind)
{
    // The two flags say which cache has to be gone after the edit; the other one must still be
    // filled.
    struct Case {
        const char* name;
        std::function<void(VWarpConstraintManager&)> edit;
        bool linear_dropped, nonlinear_dropped;
    };
    const VPoint2DVec mesh = grid(80, 60, 20);
    const auto add_borders = [&](VWarpConstraintManager& m) { m.add_borders_constraint(80, 60, mesh); };
    // The edits start from one fixed list: a linear region at index 0, a vector region at 1 and
    // the borders at 2. That is why "replace" uses index 0 and "remove vector" index 1.
    const Case cases[] = {
        {"add linear", [](VWarpConstraintManager& m) { m.add_constraint(line_region({5, 5}, {20, 5})); }, true, false},
        {"add vector", [](VWarpConstraintManager& m) { m.add_constraint(vector_line_region({5, 5}, {20, 5})); },
         false, true},
        {"second borders", add_borders, false, true},
        {"remove missing borders",
         [](VWarpConstraintManager& m) {
             // The first call takes the borders region out, the second finds none and must do no
             // harm.
             m.remove_borders_constraint();
             m.remove_borders_constraint();
         },
         false, true},
        {"remove all", [](VWarpConstraintManager& m) { m.remove_all_constraints(); }, true, false},
        {"replace", [](VWarpConstraintManager& m) { m.replace_constraint(0, line_region({1, 1}, {9, 1})); }, false,
         false},
        {"remove vector", [](VWarpConstraintManager& m) { m.remove_constraint(1); }, false, true},
    };
    const VPoint2DVec control = grid(80, 60, 40);
    for (const Case& c : cases) {
        VWarpConstraintManager manager;
        manager.add_constraint(line_region({30, 30}, {50, 30}));
        manager.add_constraint(vector_line_region({30, 40}, {50, 40}));
        add_borders(manager);
        VWarpConstraintWeightCache& cache = manager.inq_weight_cache();
        // Both caches are filled before the edit. Without this they would be empty anyway and
        // every edit would seem to drop them.
        cache.inq_linear_metrics(control);
        cache.inq_nonlinear_weights(control);
        c.edit(manager);
        EXPECT_EQ(!cache.has_linear_metrics(), c.linear_dropped) << c.name;
        EXPECT_EQ(!cache.has_nonlinear_weights(), c.nonlinear_dropped) << c.name;
    }
    VWarpConstraintManager manager;
    add_borders(manager);
    // Adding borders again replaces the region instead of adding a second one, so the count stays
    // 1.
    add_borders(manager);
    EXPECT_EQ(manager.inq_constraint_count(), 1);
    EXPECT_EQ(manager.inq_borders_index(), 0);
    manager.remove_all_constraints();
    // The cache is filled again because the first removal may have emptied it; only then can the
    // check see the effect of the second removal.
    manager.inq_weight_cache().inq_nonlinear_weights(control);
    manager.remove_all_constraints(); // an empty list signals a non-linear change
    EXPECT_FALSE(manager.inq_weight_cache().has_nonlinear_weights());
}

TEST(VWarpConstraintManager, ReplacePastTheEndAppendsAndReports)
{
    VWarpConstraintManager manager;
    manager.add_constraint(line_region({1, 1}, {9, 1}));
    const RegionPtr last = line_region({2, 2}, {9, 2});
    // An index inside the list swaps the region in place. The manager keeps the very pointer it
    // was given, which the comparison below relies on.
    manager.replace_constraint(0, last);
    EXPECT_EQ(manager.inq_constraint_count(), 1);
    EXPECT_EQ(manager.inq_constraint(0), last);
    ReportCapture capture;
    // Index 1 equals the count, one past the end: the region is appended, but the call is
    // reported. A negative index is refused outright, as a later test shows.
    manager.replace_constraint(1, line_region({3, 3}, {9, 3}));
    EXPECT_EQ(manager.inq_constraint_count(), 2);
    EXPECT_TRUE(capture.last().contains("index exceeds size of vector"));
}

TEST(VWarpConstraintManager, TouchingRegionsMergeTransitivelyBelowRootTwo)
{
    // 0 touches 1 and 1 touches 2 (distance 1), 0 and 2 are 2 apart; the
    // borders region does not merge; 4 lies far away.
    VWarpConstraintManager manager;
    const RegionPtr r0 = line_region({10, 10}, {40, 10});
    manager.add_constraint(r0);
    manager.add_constraint(line_region({10, 11}, {40, 11}));
    manager.add_constraint(line_region({10, 12}, {40, 12}));
    manager.add_borders_constraint(80, 60, grid(80, 60, 20));
    const RegionPtr far = line_region({10, 50}, {40, 50});
    manager.add_constraint(far);
    manager.merge_touching_constraints();
    ASSERT_EQ(manager.inq_constraint_count(), 3);
    // Five regions become three. Those that did not merge keep their order and move up, borders to
    // 0 and the far line to 1, and the merged region goes to the end. Region type 2 is the borders
    // region.
    EXPECT_EQ(manager.inq_constraint(0)->inq_region_type(), 2);
    EXPECT_EQ(manager.inq_constraint(1), far);
    EXPECT_NE(manager.inq_constraint(2), r0); // a new merged region, last
    EXPECT_EQ(manager.inq_constraint(2)->inq_transformation_type(), "Rigid");

    struct Case {
        VPoint2D b_start;
        bool merged;
    };
    // Closest points (0, 10) and the second segment's start.
    const Case cases[] = {{{1, 10}, true}, {{1, 11}, false}, {{1.4, 11}, false}, {{1, 10.9}, true}};
    // The distances are 1, 1.414, 1.72 and 1.345. The second is root two itself and does not
    // merge, so the limit is exclusive.
    for (const Case& c : cases) {
        VWarpConstraintManager pair;
        pair.add_constraint(line_region({0, 0}, {0, 10}));
        pair.add_constraint(line_region(c.b_start, {c.b_start.x, c.b_start.y + 10}));
        pair.merge_touching_constraints();
        EXPECT_EQ(pair.inq_constraint_count(), c.merged ? 1 : 2) << c.b_start.x << ", " << c.b_start.y;
    }
}

TEST(VWarpConstraintManager, LabelsPreferLaterVerticesAndEarlierPixels)
{
    VWarpConstraintManager manager;
    EXPECT_TRUE(manager.inq_pixel_labels().is_empty());
    manager.add_constraint(block_region(10, 10, 30, 30));
    manager.add_constraint(block_region(20, 20, 40, 40));
    // The four points lie in the first block only, in both blocks, in the second only and in
    // neither.
    const VPoint2DVec mesh(VPoint2D(15, 15), VPoint2D(25, 25), VPoint2D(35, 35), VPoint2D(60, 50));
    // inq_vertex_label takes an index and no mesh, so the mesh has to be handed over by this call
    // first. A flag of 1 marks a vertex that no region holds.
    const VArray& flags = manager.inq_free_vertex_flags(mesh);
    const int expected_vertex[] = {0, 1, 1, -1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(manager.inq_vertex_label(i), expected_vertex[i]) << i;
        EXPECT_EQ(flags(i), expected_vertex[i] < 0 ? 1.0 : 0.0) << i;
    }
    const VArray& labels = manager.inq_pixel_labels();
    ASSERT_EQ(labels.inq_no_rows(), 60);
    ASSERT_EQ(labels.inq_no_cols(), 80);
    // Labels are read as (row, column), so the free point x = 60, y = 50 is labels(50, 60). At
    // (25, 25), inside both blocks, the pixel goes to region 0 although the vertex there went to
    // region 1.
    EXPECT_EQ(labels(15, 15), 0.0);
    EXPECT_EQ(labels(25, 25), 0.0);
    EXPECT_EQ(labels(35, 35), 1.0);
    EXPECT_EQ(labels(50, 60), -1.0);
}

TEST(VWarpConstraintManager, CachedResultsStayUntilCleared)
{
    VWarpConstraintManager manager;
    manager.add_constraint(block_region(10, 10, 30, 30));
    const VPoint2DVec a = grid(80, 60, 40), b = grid(80, 60, 20);
    VWarpConstraintWeightCache& cache = manager.inq_weight_cache();
    EXPECT_EQ(cache.inq_linear_metrics(a).inq_no_cols(), a.size());
    // The cache does not compare control points: asked for the 20 points of b, it still returns
    // the 6 columns worked out for a. Whoever changes the control points has to clear the caches.
    EXPECT_EQ(cache.inq_linear_metrics(b).inq_no_cols(), a.size());
    EXPECT_EQ(manager.inq_weight_matrix(a, b, false).inq_no_rows(), b.size());
    // A weight matrix has one row per point of the second argument. Worked out afresh, this call
    // would give 6 rows; the 20 of the first call show that the stored matrix came back.
    EXPECT_EQ(manager.inq_weight_matrix(b, a, false).inq_no_rows(), b.size());
    manager.clear_control_point_caches();
    EXPECT_EQ(cache.inq_linear_metrics(b).inq_no_cols(), b.size());

    // The maximum weight drops both region kinds' caches; kind and exponent
    // only the weight matrix.
    manager.inq_weight_matrix(a, b, false);
    manager.set_weight_kind(1);
    EXPECT_FALSE(cache.has_weight_matrix());
    EXPECT_TRUE(cache.has_linear_metrics());
    // The change of kind has just dropped the matrix, so it is built again to give the exponent
    // something to drop.
    manager.inq_weight_matrix(a, b, false);
    manager.set_weight_exponent(2.0);
    EXPECT_FALSE(cache.has_weight_matrix());
    EXPECT_TRUE(cache.has_linear_metrics());
    // The new region signals a non-linear change, so the non-linear weights are asked for after
    // it. Both caches are then filled when the maximum weight changes.
    manager.add_constraint(vector_line_region({50, 50}, {70, 50}));
    cache.inq_nonlinear_weights(a);
    manager.set_max_weight(5.0);
    EXPECT_FALSE(cache.has_linear_metrics());
    EXPECT_FALSE(cache.has_nonlinear_weights());
}

TEST(VWarpConstraintManager, LinearRegionLeavesTransformationArraysUntouched)
{
    VWarpConstraintManager manager;
    manager.add_constraint(line_region({1, 1}, {9, 1}));
    VArray m = matrix(2, 2, {7, 7, 7, 7}), t = matrix(2, 1, {7, 7});
    // A linear region has no transformation to write at a mesh index, so the sums stay 4 * 7 = 28
    // and 2 * 7 = 14.
    manager.calculate_constrained_transformation_at_mesh_index(0, 0, m, t);
    EXPECT_EQ(m.inq_sum(), 28.0);
    EXPECT_EQ(t.inq_sum(), 14.0);
}

namespace {

// Seven characters and the closing zero make the 8 bytes that writer and reader both give as their
// magic.
const char manager_magic[] = "!#WCMT\n";

// Wraps one manager in a packet stream. The manager is held by reference and must outlive the
// writer.
class ManagerWriter : public ZBOFStreamWriter
{
public:
    explicit ManagerWriter(const VWarpConstraintManager& m) : manager(m) {}
    ZByteBuffer inq_magic() const override { return ZByteBuffer(manager_magic, 8); }
    void write_content() override
    {
        // The packet type 300 has to match the one ManagerReader looks for; other types are passed
        // over there.
        manager.write(begin_packet(300));
        end_packet(true, false);
    }
    const VWarpConstraintManager& manager;
};

// Reads the packet back into a manager held by reference, with its own copy of the mesh, which the
// manager's read needs as well. read_ok starts as false, so a stream without the packet cannot
// pass for a good read.
class ManagerReader : public ZBOFStreamReader
{
public:
    ManagerReader(VWarpConstraintManager& m, const VPoint2DVec& mesh_in) : manager(m), mesh(mesh_in) {}
    ZByteBuffer inq_magic() const override { return ZByteBuffer(manager_magic, 8); }
    int handle_packet(ZRStream& in, int type, int) override
    {
        if (type != 300)
            return RESULT_NOT_MINE;
        // 0x2103 selects the newer layout, where strengths stand in the region records instead of
        // in front of the settings.
        read_ok = manager.read(in, mesh, 0x2103);
        return read_ok ? RESULT_OK : RESULT_STREAM_FAILED;
    }
    VWarpConstraintManager& manager;
    VPoint2DVec mesh;
    bool read_ok = false;
};

} // namespace

TEST(VWarpConstraintManager, StreamFormRoundTripsInsideAPacketStream)
{
    const VPoint2DVec mesh = grid(80, 60, 20);
    VWarpConstraintManager original;
    // All settings differ from their defaults, so a field that is not stored would show. The
    // values are exact as floats, which the stream uses, so the comparisons below need no
    // tolerance.
    original.set_max_weight(7.25);
    original.set_weight_kind(1);
    original.set_weight_exponent(2.5);
    original.set_weight_scale(1.75);
    original.set_max_distance(900.0);
    original.set_distance_through_regions(true);
    RegionPtr drawn = block_region(10, 10, 30, 30);
    drawn->set_strength(4.5);
    original.add_constraint(drawn);
    original.add_constraint(vector_line_region({40, 40}, {70, 40}));
    original.add_borders_constraint(80, 60, mesh);

    ZByteBuffer file;
    {
        ZWMemory out(&file);
        ManagerWriter writer(original);
        writer.write(out);
    }
    VWarpConstraintManager copy;
    ManagerReader reader(copy, mesh);
    ZRMemory in(&file);
    EXPECT_EQ(reader.read(in, true), ZBOFStreamReader::RESULT_OK);
    ASSERT_TRUE(reader.read_ok);
    EXPECT_EQ(copy.inq_max_weight(), 7.25);
    EXPECT_EQ(copy.inq_weight_kind(), 1);
    EXPECT_EQ(copy.inq_weight_exponent(), 2.5);
    EXPECT_EQ(copy.inq_weight_scale(), 1.75);
    EXPECT_EQ(copy.inq_max_distance(), 900.0);
    EXPECT_TRUE(copy.inq_distance_through_regions());
    ASSERT_EQ(copy.inq_constraint_count(), 3);
    EXPECT_EQ(copy.inq_constraint(0)->inq_transformation_type(), "Similarity");
    EXPECT_EQ(copy.inq_constraint(0)->inq_strength(), 4.5);
    EXPECT_TRUE(copy.inq_constraint(0)->inq_raster_mask() == drawn->inq_raster_mask());
    EXPECT_EQ(copy.inq_constraint(1)->inq_transformation_type(), "VectorGlobal");
    // The borders region is recognised again on reading and keeps its place in the list.
    EXPECT_EQ(copy.inq_borders_index(), 2);
}

namespace {

// A region record of the 0x2101 layout: no strength, stickiness or line
// patches.
void write_old_record(ZWStream& out, int32_t type_code, bool mergeable)
{
    out.write_int32(type_code);
    out.write_uint32(1); // one line segment
    // The segment runs from (5, 20) to (50, 20); a flag follows the coordinates of either end.
    for (float v : {5.0f, 50.0f}) {
        out.write_float(v);
        out.write_float(20.0f);
        out.write_bool(true);
    }
    out.write_bool(false); // no brush mask
    out.write_float(1.0f);
    out.write_int32(80);
    out.write_int32(60);
    out.write_bool(true);
    out.write_bool(mergeable);
    // The tail depends on the type code: a linear record (0) ends with its transformation, other
    // codes here with a count of outlines. Code 2 makes a borders region.
    if (type_code == 0)
        out.write_int32(4); // "Affine"
    else
        out.write_int32(0); // no stored border outlines
}

} // namespace

TEST(VWarpConstraintManager, OlderStreamSharesStrengthsAmongRegions)
{
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        out.write_float(3.0f);   // region strength
        out.write_float(6.0f);   // maximum weight
        out.write_float(0.5f);   // border strength
        out.write_float(0.25f);  // border stickiness
        out.write_float(0.125f); // region stickiness
        // From here the settings follow in the order shared with the newer layout: kind, exponent,
        // scale, maximum distance and the flag for distances through regions, then the number of
        // regions.
        out.write_int32(0);
        out.write_float(1.5f);
        out.write_float(2.0f);
        out.write_float(500.0f);
        out.write_bool(false);
        out.write_uint32(3);
        write_old_record(out, 0, true);
        write_old_record(out, 2, false);
        write_old_record(out, 0, true);
    }
    VWarpConstraintManager manager;
    ZRMemory in(&bytes);
    ASSERT_TRUE(manager.read(in, grid(80, 60, 20), VWarpConstraintManager::older_stream_version));
    EXPECT_EQ(manager.inq_max_weight(), 6.0);
    EXPECT_EQ(manager.inq_weight_exponent(), 1.5);
    EXPECT_EQ(manager.inq_weight_scale(), 2.0);
    EXPECT_EQ(manager.inq_max_distance(), 500.0);
    ASSERT_EQ(manager.inq_constraint_count(), 3);
    // Records 0 and 2 are linear and take the shared region values 3 and 0.125; record 1 is the
    // borders region and takes 0.5 and 0.25. The records themselves hold no strength.
    const double strengths[] = {3.0, 0.5, 3.0}, stickinesses[] = {0.125, 0.25, 0.125};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager.inq_constraint(i)->inq_strength(), strengths[i]) << i;
        EXPECT_EQ(manager.inq_constraint(i)->inq_stickiness(), stickinesses[i]) << i;
    }
    EXPECT_EQ(manager.inq_constraint(1)->inq_width(), 80);
}

TEST(VWarpConstraintManager, DamagedStreamsFailAndKeepTheManager)
{
    struct Case {
        const char* name;
        uint32_t count;
        int32_t kind;
    };
    const Case cases[] = {{"count beyond the data", 1000000, 0}, {"unknown region kind", 1, 7}};
    for (const Case& c : cases) {
        ZByteBuffer bytes;
        {
            ZWMemory out(&bytes);
            // The newer layout begins with the maximum weight, without the four shared strengths
            // around it.
            out.write_float(6.0f);
            out.write_int32(0);
            out.write_float(1.0f);
            out.write_float(1.0f);
            out.write_float(1000.0f);
            out.write_bool(false);
            // One record follows whatever the count says, so a count of 1000000 runs out of data
            // and has to end in a failure.
            out.write_uint32(c.count);
            write_old_record(out, c.kind, true);
        }
        VWarpConstraintManager manager;
        manager.add_constraint(line_region({1, 1}, {9, 1}));
        ZRMemory in(&bytes);
        EXPECT_FALSE(manager.read(in, grid(80, 60, 20), 0x2103)) << c.name;
        EXPECT_EQ(manager.inq_constraint_count(), 1) << c.name;
        // The stream's own maximum weight of 6 was readable before the damage. That 10 is still
        // there shows that settings are taken over only once the whole record has been read.
        EXPECT_EQ(manager.inq_max_weight(), 10.0) << c.name;
    }
}

class VWarpConstraintManagerFile : public TemporaryFolderTest
{
};

TEST_F(VWarpConstraintManagerFile, FileFormKeepsScaleAndMaximumWeightOfTheReader)
{
    VWarpConstraintManager original;
    original.set_weight_kind(1);
    original.set_weight_exponent(3.0);
    original.set_max_distance(250.0);
    original.set_distance_through_regions(true);
    original.set_weight_scale(4.0);
    original.set_max_weight(2.0);
    original.add_constraint(block_region(10, 10, 30, 30));
    original.add_constraint(vector_line_region({40, 40}, {70, 40}));
    {
        VFile file(path("manager.bin"), VFile::binary_write);
        ASSERT_TRUE(original.write(file));
    }
    VWarpConstraintManager copy;
    // The file form does not hold scale and maximum weight. The reader's 0.5 must therefore
    // survive the read, and its maximum stays at the default 10, although the writer had 4 and 2.
    copy.set_weight_scale(0.5);
    {
        VFile file(path("manager.bin"), VFile::binary_read);
        ASSERT_TRUE(copy.read(file));
    }
    EXPECT_EQ(copy.inq_weight_kind(), 1);
    EXPECT_EQ(copy.inq_weight_exponent(), 3.0);
    EXPECT_EQ(copy.inq_max_distance(), 250.0);
    EXPECT_TRUE(copy.inq_distance_through_regions());
    EXPECT_EQ(copy.inq_weight_scale(), 0.5);
    EXPECT_EQ(copy.inq_max_weight(), 10.0);
    ASSERT_EQ(copy.inq_constraint_count(), 2);
    // Region type 1 is the vector region, so both kinds come back in their order.
    EXPECT_EQ(copy.inq_constraint(1)->inq_region_type(), 1);

    // A cut file fails and leaves the list as it was.
    const QByteArray whole = bytes_of(path("manager.bin"));
    put_bytes(path("cut.bin"), whole.left(whole.size() / 2));
    VWarpConstraintManager other;
    other.add_constraint(line_region({1, 1}, {9, 1}));
    VFile cut(path("cut.bin"), VFile::binary_read);
    EXPECT_FALSE(other.read(cut));
    EXPECT_EQ(other.inq_constraint_count(), 1);
}

TEST(VWarpConstraintManager, CopiesAreDeepAndKeepTheBordersRegion)
{
    VWarpConstraintManager original;
    original.set_weight_exponent(2.0);
    original.set_max_weight(3.0);
    original.add_constraint(block_region(10, 10, 30, 30));
    original.add_borders_constraint(80, 60, grid(80, 60, 20));
    const VWarpConstraintManager copy(original);
    ASSERT_EQ(copy.inq_constraint_count(), 2);
    // Different pointers with equal masks: the copy owns regions of its own, so editing one
    // manager's region leaves the other's alone.
    EXPECT_NE(copy.inq_constraint(0), original.inq_constraint(0));
    EXPECT_TRUE(copy.inq_constraint(0)->inq_raster_mask() == original.inq_constraint(0)->inq_raster_mask());
    EXPECT_EQ(copy.inq_borders_index(), 1);
    EXPECT_EQ(copy.inq_weight_exponent(), 2.0);
    // The maximum weight does not travel with a copy: the original has 3, the copy starts from the
    // default 10. The exponent does travel.
    EXPECT_EQ(copy.inq_max_weight(), 10.0);
}

// Every setting is held to its range, by the setters and by both readers: a
// refused value keeps the setting, a refused record keeps the whole manager.
TEST(VWarpConstraintManager, SettingsOutOfRangeAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    ReportCapture capture;
    VWarpConstraintManager manager;
    // NaN compares false with any number, so a check such as v <= 0 alone would let it through.
    // Infinity passes that check too and needs its own limit.
    for (double v : {0.0, -1.0, nan, inf}) {
        EXPECT_FALSE(manager.set_max_weight(v)) << v;
        EXPECT_FALSE(manager.set_weight_exponent(v)) << v;
        EXPECT_FALSE(manager.set_weight_scale(v)) << v;
        EXPECT_FALSE(manager.set_max_distance(v)) << v;
    }
    for (int kind : {-1, 2, 7})
        EXPECT_FALSE(manager.set_weight_kind(kind)) << kind;
    EXPECT_EQ(manager.inq_max_weight(), 10.0);
    EXPECT_EQ(manager.inq_weight_exponent(), 1.0);
    EXPECT_EQ(manager.inq_weight_scale(), 1.0);
    EXPECT_EQ(manager.inq_max_distance(), 1000000.0);
    EXPECT_EQ(manager.inq_weight_kind(), 0);
    // A refused value makes exactly one report: four values for each of four setters, and three
    // kinds, 19 in all.
    EXPECT_EQ(capture.count(), 4 * 4 + 3);
    EXPECT_TRUE(manager.set_weight_kind(1) && manager.set_max_weight(0.5) && manager.set_weight_scale(2.0));
}

namespace {

// The defaults form a valid record, so a case has to spoil just one field. They are exact as
// floats and differ from the manager's own defaults for maximum weight and distance, which makes a
// value taken over by mistake visible.
struct StoredSettings {
    float max_weight = 6.0f, exponent = 1.0f, scale = 1.0f, distance = 1000.0f;
    int32_t kind = 0;
    // The older layout's shared strengths.
    float region_strength = 3.0f, border_strength = 0.5f, border_stickiness = 0.25f, region_stickiness = 0.125f;
};

// Writes the fields in the order in which the reader takes them. In the older layout the maximum
// weight stands second, between the shared strengths, so the two forms cannot be read as one
// another.
ZByteBuffer manager_record(const StoredSettings& v, bool older)
{
    ZByteBuffer bytes;
    ZWMemory out(&bytes);
    if (older) {
        out.write_float(v.region_strength);
        out.write_float(v.max_weight);
        out.write_float(v.border_strength);
        out.write_float(v.border_stickiness);
        out.write_float(v.region_stickiness);
    } else {
        out.write_float(v.max_weight);
    }
    out.write_int32(v.kind);
    out.write_float(v.exponent);
    out.write_float(v.scale);
    out.write_float(v.distance);
    out.write_bool(false);
    // The region records of the older layout go with the older manager form;
    // the newer form is tried without regions.
    out.write_uint32(older ? 1 : 0);
    if (older)
        write_old_record(out, 0, true);
    return bytes;
}

} // namespace

TEST(VWarpConstraintManager, StoredSettingsOutOfRangeAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(StoredSettings&)> spoil;
        bool older;
    };
    const Case cases[] = {
        {"max weight NaN", [&](StoredSettings& v) { v.max_weight = nan; }, false},
        {"max weight 0", [](StoredSettings& v) { v.max_weight = 0.0f; }, false},
        {"exponent negative", [](StoredSettings& v) { v.exponent = -1.0f; }, false},
        {"exponent infinite", [&](StoredSettings& v) { v.exponent = inf; }, false},
        {"scale 0", [](StoredSettings& v) { v.scale = 0.0f; }, false},
        {"scale NaN", [&](StoredSettings& v) { v.scale = nan; }, false},
        {"max distance NaN", [&](StoredSettings& v) { v.distance = nan; }, false},
        {"max distance negative", [](StoredSettings& v) { v.distance = -5.0f; }, false},
        {"unknown kind", [](StoredSettings& v) { v.kind = 5; }, false},
        {"older region strength 0", [](StoredSettings& v) { v.region_strength = 0.0f; }, true},
        {"older border strength NaN", [&](StoredSettings& v) { v.border_strength = nan; }, true},
        {"older stickiness negative", [](StoredSettings& v) { v.region_stickiness = -1.0f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredSettings settings;
        // Built before the settings are spoiled, so the good and the bad record differ in one
        // field and a refusal can only come from that field.
        ZByteBuffer good = manager_record(settings, c.older);
        c.spoil(settings);
        ZByteBuffer bad = manager_record(settings, c.older);
        VWarpConstraintManager manager;
        manager.add_constraint(line_region({1, 1}, {9, 1}));
        manager.add_constraint(line_region({1, 5}, {9, 5}));
        ZRMemory in(&bad);
        EXPECT_FALSE(manager.read(in, grid(80, 60, 20), c.older ? 0x2101 : 0x2103));
        EXPECT_EQ(manager.inq_constraint_count(), 2);
        EXPECT_EQ(manager.inq_max_weight(), 10.0);
        EXPECT_EQ(manager.inq_max_distance(), 1000000.0);
        ZRMemory good_in(&good);
        // The same manager then reads the good record, so a refused read leaves it usable. The
        // regions read replace the two in the list: one with the older form, none with the newer.
        EXPECT_TRUE(manager.read(good_in, grid(80, 60, 20), c.older ? 0x2101 : 0x2103));
        EXPECT_EQ(manager.inq_constraint_count(), c.older ? 1 : 0);
    }
}

// The file form is read whole before anything is taken over: a damaged or
// out-of-range settings tail after a good region list leaves the regions and
// the settings as they were.
TEST_F(VWarpConstraintManagerFile, FileFormIsAllOrNothing)
{
    struct Case {
        const char* name;
        int32_t kind;
        double exponent, distance;
        int32_t through;
        bool whole;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The flag is stored as an integer, and 2 is refused though it would count as true. In the cut
    // case the file ends after the exponent.
    const Case cases[] = {
        {"good", 1, 2.0, 300.0, 1, true},
        {"tail cut", 1, 2.0, 300.0, 1, false},
        {"exponent NaN", 1, nan, 300.0, 1, true},
        {"distance 0", 1, 2.0, 0.0, 1, true},
        {"unknown kind", 9, 2.0, 300.0, 1, true},
        {"flag 2", 1, 2.0, 300.0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            VFile file(path("m.bin"), VFile::binary_write);
            // The file is written by hand, because the manager's setters would refuse the values
            // tried here: the number of regions, the regions, then the settings.
            ASSERT_TRUE(file.write(2));
            ASSERT_TRUE(block_region(10, 10, 30, 30)->write(file));
            ASSERT_TRUE(vector_line_region({40, 40}, {70, 40})->write(file));
            ASSERT_TRUE(file.write(static_cast<int>(c.kind)));
            ASSERT_TRUE(file.write(c.exponent));
            if (c.whole) {
                ASSERT_TRUE(file.write(c.distance));
                ASSERT_TRUE(file.write(static_cast<int>(c.through)));
                ASSERT_TRUE(file.write(0.0));
            }
        }
        VWarpConstraintManager manager;
        manager.add_constraint(line_region({1, 1}, {9, 1}));
        // The name is turned into a string because comparing the plain pointers would compare
        // addresses, not text.
        const bool good = std::string(c.name) == "good";
        VFile file(path("m.bin"), VFile::binary_read);
        EXPECT_EQ(manager.read(file), good);
        // A good file replaces the single region with its two; a refused one leaves that region in
        // place.
        EXPECT_EQ(manager.inq_constraint_count(), good ? 2 : 1);
        EXPECT_EQ(manager.inq_weight_kind(), good ? 1 : 0);
        EXPECT_EQ(manager.inq_weight_exponent(), good ? 2.0 : 1.0);
        EXPECT_EQ(manager.inq_distance_through_regions(), good);
    }
}

// What the side file gives, the stream form holds again: a manager read from
// its file is written as a stream and read back whole. The side file keeps its
// settings, segments and directions as doubles and the stream as floats, so a
// value past the float range (it would come back infinite) or a positive one
// below the smallest float (it would come back 0) is refused by the file's
// reader already. The first case is a fuzzer's find: an exponent near 1e190
// and a distance of 4 x 2^-1074.
TEST_F(VWarpConstraintManagerFile, WhatTheSideFileGivesTheStreamReadsBack)
{
    QByteArray found = QByteArray::fromHex("00000000000000000040000026009567" "04");
    found.append(QByteArray(105 - found.size(), '\0'));
    // Files of a line region and a vector region; the value at `marker` is
    // then replaced by `value` in the file's bytes.
    auto side_file = [](double exponent, double distance, double marker, double value) {
        // The folder is deleted when the lambda returns, so the file's bytes are read into memory
        // and handed back by value.
        QTemporaryDir dir;
        const VString name(dir.filePath("m.bin"));
        {
            VFile file(name, VFile::binary_write);
            file.write(2);
            // 30.125 here and 0.75 in the direction are the markers. They must occur nowhere else
            // in the file, or the replacement would change another field as well; the count below
            // guards this.
            line_region({10, 10}, {30.125, 10})->write(file);
            auto vector = std::make_shared<VConstrainedWarpRegionVector>(80, 60, false);
            vector->set_line_segments({VLineSegment2D(VPoint2D(40, 40), VPoint2D(70, 40))});
            VArray direction(2, 1);
            direction(0) = 0.75;
            direction(1) = 0.5;
            vector->set_direction(direction);
            vector->write(file);
            file.write(0);
            file.write(exponent);
            file.write(distance);
            file.write(0);
            file.write(0.0);
        }
        QFile file(name.to_qstring());
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        // Equal marker and value, such as 0 and 0, mean that the file stays as written. Otherwise
        // the 8 bytes of the double are exchanged in the file, so neither region nor writer has to
        // accept the odd value.
        if (marker != value) {
            const QByteArray from(reinterpret_cast<const char*>(&marker), 8), to(reinterpret_cast<const char*>(&value), 8);
            EXPECT_EQ(bytes.count(from), 1);
            bytes.replace(from, to);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
    };
    // The largest float is about 3.4e38, so 1e39, -1e40 and 1e300 do not fit. The smallest
    // positive one is about 1.4e-45, so 1e-300 would become 0.
    const Case cases[] = {
        {"fuzzer's find", found, false},
        {"ordinary", side_file(2.0, 300.0, 0, 0), true},
        {"exponent past the float range", side_file(1e300, 300.0, 0, 0), false},
        {"distance below the smallest float", side_file(2.0, 1e-300, 0, 0), false},
        {"segment past the float range", side_file(2.0, 300.0, 30.125, 1e39), false},
        {"direction past the float range", side_file(2.0, 300.0, 0.75, -1e40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_bytes(path("case.bin"), c.bytes);
        VWarpConstraintManager manager;
        {
            VFile file(path("case.bin"), VFile::binary_read);
            ReportCapture quiet;
            EXPECT_EQ(manager.read(file), c.read);
        }
        ZByteBuffer bytes;
        {
            ZWMemory out(&bytes);
            // The manager is written even when its file was refused. It then holds no regions and
            // its default settings, and these have to survive the stream too.
            manager.write(out);
        }
        VWarpConstraintManager back;
        ZRMemory in(&bytes);
        ASSERT_TRUE(back.read(in, grid(80, 60, 20), 0x2103));
        EXPECT_EQ(back.inq_constraint_count(), manager.inq_constraint_count());
        // Exact comparison works because the values left here, 2 and 300 or the defaults 1 and
        // 1000000, are exact as floats.
        EXPECT_EQ(back.inq_weight_exponent(), manager.inq_weight_exponent());
        EXPECT_EQ(back.inq_max_distance(), manager.inq_max_distance());
    }
}

// Every index that reaches the region list is checked at the list's
// boundary: out of range, it is reported and nothing changes.
TEST(VWarpConstraintManager, IndicesOutsideTheListAreRefused)
{
    ReportCapture capture;
    VWarpConstraintManager manager;
    const RegionPtr first = line_region({1, 1}, {9, 1});
    manager.add_constraint(first);
    const RegionPtr other = line_region({2, 2}, {9, 2});
    manager.replace_constraint(-1, other);
    manager.insert_constraint(-1, other);
    // With one region in the list the valid places for an insertion are 0 and 1, so 2 is the first
    // one refused.
    manager.insert_constraint(2, other);
    manager.remove_constraint(-1);
    manager.remove_constraint(1);
    ASSERT_EQ(manager.inq_constraint_count(), 1);
    EXPECT_EQ(manager.inq_constraint(0), first);
    EXPECT_EQ(manager.inq_constraint(-1), nullptr);
    EXPECT_EQ(manager.inq_constraint(1), nullptr);
    EXPECT_FALSE(manager.is_linear_constraint(5));
    EXPECT_TRUE(manager.is_linear_constraint(0));
    VArray m = VArray::eye_array(2), u(2, 1);
    // The list has no region 3, so the identity matrix passed in must come back unchanged.
    manager.calculate_constrained_transformation_at_mesh_index(0, 3, m, u);
    EXPECT_TRUE(m.is_equal_within(VArray::eye_array(2), 0));
    // Nine calls above were out of range: one replacement, two insertions, two removals, two
    // lookups, the linear test and the transformation. A call may report more than once, hence at
    // least 9.
    EXPECT_GE(capture.count(), 9);
    EXPECT_TRUE(capture.last().contains("outside valid range"));
    // An index equal to the count is allowed for an insertion and appends the region. For a
    // removal the same index was refused above.
    manager.insert_constraint(1, other);
    EXPECT_EQ(manager.inq_constraint(1), other);
}
