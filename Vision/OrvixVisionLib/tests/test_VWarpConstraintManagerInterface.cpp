// The editing front of the constraint regions and the slider mappings of
// their parameters, through a subclass that counts its notifications.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManagerInterfaceBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintParameterInterface.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace OrvixVisionLib;

namespace {

// The base class does the editing and reports through virtual hooks. This subclass supplies the
// manager those edits work on and counts each hook, so that a test can tell a silent call from one
// that sent something.
class CountingInterface : public VWarpConstraintManagerInterfaceBase
{
public:
    // Image coordinates in the tests run over 80 by 60, which is why the masks below have 60 rows
    // and 80 columns.
    CountingInterface() { set_image_rect(VRect(80, 60)); }
    std::shared_ptr<VWarpConstraintManager> inq_warp_constraint_manager() override { return manager; }
    void constraints_updated() override { ++updated; }
    void constraint_changed(int index) override
    {
        ++changed;
        // Counted first and then handed on, since the override would otherwise cut off the base
        // class's own handling of a changed region.
        VWarpConstraintManagerInterfaceBase::constraint_changed(index);
    }
    void mesh_lines_updated() override { ++lines; }
    void prepare_constraint_addition(const VConstrainedWarpRegionBase*) override { ++prepared; }
    // The sum leaves out prepared: that hook goes with an addition and is checked on its own.
    int notifications() const { return updated + changed + lines; }
    void reset_counts() { updated = changed = lines = prepared = 0; }

    // The default initialiser runs before the constructor body, so the manager exists when
    // set_image_rect is called there. It does not exist yet while the base class's constructor
    // runs.
    std::shared_ptr<VWarpConstraintManager> manager = std::make_shared<VWarpConstraintManager>();
    int updated = 0, changed = 0, lines = 0, prepared = 0;
};

VContour square(double x0, double y0, double x1, double y1)
{
    // The corners go round the square in order; swapping two neighbours would make the outline
    // cross itself.
    return VContour(VPoint2D(x0, y0), VPoint2D(x1, y0), VPoint2D(x1, y1), VPoint2D(x0, y1), true);
}

VPoint2DVec grid()
{
    VPoint2DVec points;
    // Both limits are included, so the points reach all four image edges: 5 columns (0 to 80)
    // times 4 rows (0 to 60) give 20 points.
    for (int y = 0; y <= 60; y += 20)
        for (int x = 0; x <= 80; x += 20)
            points.append_point(VPoint2D(x, y));
    return points;
}

std::size_t outline_segment_count(VConstrainedWarpRegionBase& region)
{
    // The outlines come in groups while the interface's mesh lines are one flat list, so the sizes
    // of the groups are summed to compare the two.
    std::size_t n = 0;
    for (const auto& group : region.inq_outlines())
        n += group.size();
    return n;
}

} // namespace

TEST(VWarpConstraintManagerInterface, AddingRegionsFromShapes)
{
    CountingInterface face;
    // Contours wholly outside the image add nothing.
    VContourVec outside;
    // The square starts at 100 in both directions, beyond the 80 by 60 image, so no pixel of it
    // can be set.
    outside.append_contour(square(100, 100, 120, 120));
    EXPECT_EQ(face.add_constraint_from_contours(outside), -1);
    EXPECT_EQ(face.inq_constraint_count(), 0);

    // A contour over the whole image keeps the outermost rows and columns empty.
    EXPECT_EQ(face.add_constraint_from_contour(square(-5, -5, 90, 70)), 0);
    const auto region = face.inq_constraint(0);
    EXPECT_EQ(region->inq_transformation_type(), "Translation");
    const VArray mask = region->inq_raster_mask().decompress();
    ASSERT_EQ(mask.inq_no_rows(), 60);
    ASSERT_EQ(mask.inq_no_cols(), 80);
    EXPECT_EQ(mask(0, 40), 0.0);
    EXPECT_EQ(mask(59, 40), 0.0);
    EXPECT_EQ(mask(30, 0), 0.0);
    EXPECT_EQ(mask(30, 79), 0.0);
    EXPECT_EQ(mask(30, 40), 255.0);
    // With a single region in the list, the mesh lines are exactly its outline segments, with
    // nothing left over from elsewhere.
    EXPECT_EQ(face.inq_mesh_line_segments().size(), outline_segment_count(*region));
    // Only a lower bound: the hook must have run, but how often it runs for one addition is not
    // fixed here.
    EXPECT_GE(face.prepared, 1);

    // Borders once only; removing a missing one answers -1 quietly.
    face.add_borders_constraint(grid());
    // The repeated call must leave the list at two entries, the contour region at index 0 and the
    // borders at index 1.
    face.add_borders_constraint(grid());
    EXPECT_EQ(face.inq_constraint_count(), 2);
    EXPECT_TRUE(face.has_borders_constraint());
    EXPECT_EQ(face.inq_constraints_without_borders().size(), 1u);
    // The answer is the index the borders region held, here 1, because it was added after the
    // contour region.
    EXPECT_EQ(face.remove_borders_constraint(), 1);
    // Cleared here so that the zero below speaks of the second removal alone and not of the first
    // one.
    face.reset_counts();
    EXPECT_EQ(face.remove_borders_constraint(), -1);
    EXPECT_EQ(face.notifications(), 0);

    // Removing the region takes its outline out of the mesh lines.
    face.remove_constraint(0);
    // Borders and region are both gone by now, so the list is empty and index 0 in the next check
    // names no region.
    EXPECT_TRUE(face.inq_mesh_line_segments().empty());
    EXPECT_FALSE(face.is_constraint_mergeable(0));

    // An open point list is filled as the polygon it encloses.
    const int index =
        face.add_constraint_from_points(VPoint2DVec(VPoint2D(20, 10), VPoint2D(50, 12), VPoint2D(45, 40)));
    const VArray points_mask = face.inq_constraint(index)->inq_raster_mask().decompress();
    // The mask is read as (row, column), so this is the point x = 40, y = 20. At y = 20 the
    // triangle runs from about x = 28.3 to x = 48.6. The next check is x = 20, y = 35, left of the
    // triangle's edge at about x = 40.8.
    EXPECT_EQ(points_mask(20, 40), 255.0);
    EXPECT_EQ(points_mask(35, 20), 0.0);
}

TEST(VWarpConstraintManagerInterface, VectorAnglesAndRetyping)
{
    CountingInterface face;
    VContourVec shapes;
    shapes.append_contour(square(10, 10, 30, 30));
    face.add_constraint_from_contours(shapes);
    face.set_constraint_transformation_type(0, "Similarity");
    const auto similarity = face.inq_constraint(0);
    face.reset_counts();
    // A similarity region has no direction to set, so the call passes without any notification.
    // The index is valid here; an index outside the list is reported instead, as the block below
    // shows.
    face.set_constrained_vector_angle(0, M_PI / 2);
    EXPECT_EQ(face.notifications(), 0);
    {
        ReportCapture capture;
        face.set_constrained_vector_angle(5, 1.0);
        EXPECT_TRUE(capture.last().contains("Constraint index outside valid range"));
    }

    face.set_constraint_transformation_type(0, "Affine");
    // Going from similarity to affine keeps the same region object. Going to a vector constraint
    // puts a different object in its place at the same index, so a region fetched before a change
    // of type may no longer be the one in the list.
    EXPECT_EQ(face.inq_constraint(0), similarity);
    EXPECT_EQ(face.inq_constraint_type_name(0), "Affine");
    face.set_constraint_transformation_type(0, "Vector");
    EXPECT_NE(face.inq_constraint(0), similarity);
    EXPECT_EQ(face.inq_constraint_type_name(0), "Vector");
    EXPECT_EQ(face.inq_constraint_count(), 1);

    // The y component of the direction is negated when the angle is set: pi/2 gives (0, -1). The
    // getter answers with the angle of that vector, -pi/2, so its sign is the opposite of what was
    // set.
    face.set_constrained_vector_angle(0, M_PI / 2);
    // The unchecked cast is valid only because the region was turned into a vector constraint
    // above.
    const VArray d = static_cast<VConstrainedWarpRegionVector&>(*face.inq_constraint(0)).inq_direction();
    EXPECT_NEAR(d(0), 0.0, 1e-12);
    EXPECT_NEAR(d(1), -1.0, 1e-12);
    EXPECT_NEAR(face.inq_constrained_vector_angle(0), -M_PI / 2, 1e-12);

    face.add_borders_constraint(grid());
    const auto borders = face.inq_constraint(1);
    // A borders region cannot be given another type and cannot be copied: the same object stays at
    // index 1, its name stays, and the copy is null.
    face.set_constraint_transformation_type(1, "Rigid");
    EXPECT_EQ(face.inq_constraint(1), borders);
    EXPECT_EQ(face.inq_constraint_type_name(1), "Borders");
    EXPECT_EQ(face.inq_constraint_copy(1), nullptr);
    EXPECT_EQ(face.inq_constraint_type_names().size(), 7u);
}

TEST(VWarpConstraintManagerInterface, ShapeChangesMoveTheMeshLines)
{
    CountingInterface face;
    VContourVec shapes;
    shapes.append_contour(square(10, 10, 30, 30));
    face.add_constraint_from_contours(shapes);
    face.reset_counts();
    // Nothing about the shape has changed since the region was added, so an update must send
    // nothing.
    face.update_constraint(0);
    EXPECT_EQ(face.notifications(), 0);

    VImage bigger(60, 80);
    // The new mask covers rows 5 to 49 and columns 5 to 69. Row 45, column 65, read below, lies in
    // it but far outside the old square from 10 to 30, so a mask that was not replaced would show.
    for (int r = 5; r < 50; ++r)
        for (int c = 5; c < 70; ++c)
            bigger.set(r, c, 255);
    face.set_constraint_mask(0, VCharCompressedArray(bigger));
    EXPECT_EQ(face.changed, 1);
    // One change of shape sends one redraw of the lines, not one for each segment or step.
    EXPECT_EQ(face.lines, 1);
    EXPECT_EQ(face.inq_constraint(0)->inq_raster_mask().decompress()(45, 65), 255.0);
    EXPECT_EQ(face.inq_mesh_line_segments().size(), outline_segment_count(*face.inq_constraint(0)));
}

TEST(VWarpConstraintParameterInterface, BaseMappings)
{
    CountingInterface face;
    const VWarpConstraintParameterInterface& p = *face.inq_parameter_interface();
    // The unmapped columns are the inverse mappings applied to value itself, not to the mapped
    // result beside it.
    struct Case {
        double value, control, stickiness, unmapped_control, unmapped_stickiness;
    };
    // The control value maps as exp(30 (v - 1)) and the stickiness as exp(15 (v - 1)). For v = 1 -
    // 1/30 that gives exp(-1) and exp(-0.5). The inverses are 1 + ln(v) / 30 and 1 + ln(v) / 15,
    // and 1 maps to 1 in every direction.
    const Case cases[] = {
        {1.0, 1.0, 1.0, 1.0, 1.0},
        {1.0 - 1.0 / 30.0, std::exp(-1.0), std::exp(-0.5), 1.0 + std::log(1.0 - 1.0 / 30.0) / 30.0,
         1.0 + std::log(1.0 - 1.0 / 30.0) / 15.0},
        {0.001, std::exp(30.0 * (0.001 - 1.0)), std::exp(15.0 * (0.001 - 1.0)), 1.0 + std::log(0.001) / 30.0,
         1.0 + std::log(0.001) / 15.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(p.map_control_value(c.value), c.control);
        EXPECT_DOUBLE_EQ(p.map_stickiness(c.value), c.stickiness);
        EXPECT_DOUBLE_EQ(p.unmap_control_value(c.value), c.unmapped_control);
        EXPECT_DOUBLE_EQ(p.unmap_stickiness(c.value), c.unmapped_stickiness);
        // In the base mappings a strength passes through unchanged both ways, while the border
        // strength comes out as 1 whatever goes in.
        EXPECT_EQ(p.map_strength(c.value), c.value);
        EXPECT_EQ(p.unmap_strength(c.value), c.value);
        EXPECT_EQ(p.map_border_strength(c.value), 1.0);
        EXPECT_EQ(p.unmap_border_strength(c.value), 1.0);
    }
    // Plain decimals check the table's formulas too: ln(0.001) is about -6.908, so 1 - 6.908 / 15
    // = 0.5395 and 1 - 6.908 / 30 = 0.7697.
    EXPECT_NEAR(p.unmap_stickiness(0.001), 0.5395, 1e-4);
    EXPECT_NEAR(p.unmap_control_value(0.001), 0.7697, 1e-4);
}

TEST(VWarpConstraintParameterInterface, RegionAndBorderParameters)
{
    CountingInterface face;
    VWarpConstraintParameterInterface& p = *face.inq_parameter_interface();
    // Without a borders region the project's default takes the strength;
    // another manager's settings do not change.
    VWarpConstraintManager other;
    p.set_border_strength(0.3);
    EXPECT_EQ(face.manager->inq_settings().inq_border_strength(), 0.3);
    EXPECT_EQ(other.inq_settings().inq_border_strength(), 1.0);
    face.add_borders_constraint(grid());
    // The borders region added after the call still shows the 0.3 that was set while there was
    // none.
    EXPECT_EQ(p.inq_border_strength(), 0.3);

    // Only the borders region exists, and it does not count towards the mean, so this is the
    // answer for no regions at all.
    EXPECT_EQ(p.inq_mean_constraint_strength(), 10.0);
    // The control value 1 maps to exp(0) = 1, and it reaches the borders region as its stickiness.
    p.set_control_value(1.0);
    EXPECT_EQ(face.inq_constraint(0)->inq_stickiness(), 1.0);
    EXPECT_EQ(p.inq_control_value(), 1.0);

    VContourVec shapes;
    shapes.append_contour(square(10, 10, 30, 30));
    face.add_constraint_from_contours(shapes);
    face.reset_counts();
    // Two regions exist, so -1 and 2 are the nearest indices on either side of the list. The
    // strength then reads as 0, and the stickiness as the unmapped 0, which is 1 + ln(0) / 15,
    // minus infinity.
    for (int index : {-1, 2}) {
        p.set_constraint_strength(index, 0.9);
        EXPECT_EQ(p.inq_constraint_strength(index), 0.0);
        EXPECT_EQ(p.inq_constraint_stickiness(index), -std::numeric_limits<double>::infinity());
    }
    EXPECT_EQ(face.notifications(), 0);
    // The region stores the mapped value, exp(15 (0.5 - 1)) = exp(-7.5), and the getter maps it
    // back to 0.5.
    p.set_constraint_stickiness(1, 0.5);
    EXPECT_DOUBLE_EQ(face.inq_constraint(1)->inq_stickiness(), std::exp(-7.5));
    EXPECT_DOUBLE_EQ(p.inq_constraint_stickiness(1), 0.5);

    face.reset_counts();
    // One notification covers all regions. The borders keep 0.3, and the mean of 4 shows again
    // that they are left out: with them it would be 2.15.
    p.set_all_constraint_strengths(4.0);
    EXPECT_EQ(face.updated, 1);
    EXPECT_EQ(face.inq_constraint(0)->inq_strength(), 0.3);
    EXPECT_EQ(face.inq_constraint(1)->inq_strength(), 4.0);
    EXPECT_EQ(p.inq_mean_constraint_strength(), 4.0);
}

// Every operation that takes a region index checks it once, at the region
// list: out of range it is reported with the operation's name, nothing
// changes and nothing is sent.
TEST(VWarpConstraintManagerInterface, IndicesOutsideTheListAreRefused)
{
    CountingInterface face;
    // With one region in the list, 0 is the only valid index; the loop below tries one below it,
    // one above it and a huge one.
    ASSERT_EQ(face.add_constraint_from_contour(square(10, 10, 30, 30)), 0);
    const auto region = face.inq_constraint(0);
    const std::size_t mesh_lines = face.inq_mesh_line_segments().size();
    face.reset_counts();
    ReportCapture capture;
    // Made before the loop, so that nothing reported while making it enters the counts. It differs
    // from the region's own square, so a wrongly accepted call would change the region.
    const VCharCompressedArray mask = face.inq_contour_mask(square(40, 10, 60, 30));
    struct Case {
        // The text looked for in the report, so it must match the name the operation reports
        // under.
        const char* operation;
        std::function<void(int)> call;
    };
    const std::vector<Case> cases = {
        {"update_constraint", [&](int i) { face.update_constraint(i); }},
        {"set_constraint_mask", [&](int i) { face.set_constraint_mask(i, mask); }},
        {"set_constraint_line_segments",
         [&](int i) { face.set_constraint_line_segments(i, {VLineSegment2D(VPoint2D(1, 1), VPoint2D(5, 1))}); }},
        {"constraint_parameters_changed", [&](int i) { face.constraint_parameters_changed(i, true); }},
        {"set_constraint_transformation_type", [&](int i) { face.set_constraint_transformation_type(i, "Vector"); }},
        {"remove_constraint", [&](int i) { face.remove_constraint(i); }},
        {"inq_constraint_copy", [&](int i) { EXPECT_FALSE(face.inq_constraint_copy(i)); }},
        {"inq_constraint", [&](int i) { EXPECT_FALSE(face.inq_constraint(i)); }},
    };
    for (const Case& c : cases)
        for (int index : {-1, 1, 1 << 30}) {
            SCOPED_TRACE(c.operation);
            // The difference must be exactly one. A second check of the same index further down
            // would add a second report and fail here.
            const int before = capture.count();
            c.call(index);
            EXPECT_EQ(capture.count(), before + 1) << index;
            EXPECT_TRUE(capture.last().contains(c.operation)) << index;
            EXPECT_TRUE(capture.last().contains("outside valid range")) << index;
        }
    EXPECT_EQ(face.notifications(), 0);
    EXPECT_EQ(face.inq_constraint_count(), 1);
    EXPECT_EQ(face.inq_constraint(0), region);
    EXPECT_EQ(face.inq_mesh_line_segments().size(), mesh_lines);
    // Insertion has its own answer for a bad position, -1, and the list must still hold one region
    // at the end.
    EXPECT_EQ(face.insert_constraint(-1, region), -1);
    EXPECT_EQ(face.insert_constraint(2, region), -1);
    // The getters of plain values answer an index outside the list with an empty name and an angle
    // of 0.
    EXPECT_EQ(face.inq_constraint_type_name(3), VString());
    EXPECT_EQ(face.inq_constrained_vector_angle(3), 0.0);
    EXPECT_EQ(face.inq_constraint_count(), 1);
}

// The image rectangle is the photograph's: one that is not finite or larger
// than any image is refused and the old one stays.
TEST(VWarpConstraintManagerInterface, ImageRectangleIsChecked)
{
    CountingInterface face;
    ReportCapture capture;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Four ways to be wrong: a width that is not a number, a width that is finite but enormous, an
    // infinite last argument, and a centre that is not a number. The last two have a good width
    // and height, so checking the size alone would let them through.
    for (const VRect& bad : {VRect(nan, 60.0), VRect(1e300, 60.0), VRect(VPoint2D(40, 30), 80.0, 60.0, std::numeric_limits<double>::infinity()),
                             VRect(VPoint2D(nan, 0), 80.0, 60.0, 0.0)}) {
        face.set_image_rect(bad);
        EXPECT_EQ(face.inq_image_rect().width, 80.0);
        EXPECT_EQ(face.inq_image_rect().height, 60.0);
    }
    // One report for each refused rectangle, and none for setting the good one, which happened
    // before the capture began.
    EXPECT_EQ(capture.count(), 4);
}
