// Constraint regions: the stored forms (stream records written here field by
// field, round trips of every kind, file forms by tag, refused records), the
// fits of linear, vector and border regions against hand-worked cases, and
// the defaults and copies.

#include <gtest/gtest.h>

#include "ConstraintTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionVector.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace OrvixVisionLib;

namespace {

using RegionPtr = std::shared_ptr<VConstrainedWarpRegionBase>;

// Points keep the order of the list. The fits pair source i with target i by index, so two lists
// built here must have the same length and order.
VPoint2DVec points_of(std::initializer_list<VPoint2D> list)
{
    VPoint2DVec v;
    for (const VPoint2D& p : list)
        v.append_point(p);
    return v;
}

// One row with a column per point: the shape in which the fits below take their weights, one
// weight for each source.
VArray ones(int n)
{
    return VArray::ones_array(1, n, 1);
}

// A direction as the vector regions hold it, 2 rows by 1 column, x first. The values are taken as
// given, without scaling to unit length, so NaN and infinity pass through to the code under test.
VArray column(double x, double y)
{
    VArray c(2, 1);
    c(0) = x;
    c(1) = y;
    return c;
}

// A linear region of 120 x 90 with a brush mask, two line patches (one with
// a gap) and parameters that are exact as 32-bit floats.
std::shared_ptr<VConstrainedWarpRegionLinear> drawn_region()
{
    // The last argument is the index of the linear kind. 3 reads back as "Similarity", and the
    // stream records below use the same numbering for 2 ("Rigid") and 4 ("Affine").
    auto region = std::make_shared<VConstrainedWarpRegionLinear>(120, 90, 3);
    // The block is given by its corners, x from 20 to 40 and y from 30 to 50, inside an image 120
    // wide and 90 high.
    region->set_mask(block_mask(120, 90, 20, 30, 40, 50), false);
    region->inq_patch()->add_line_patch(
        std::make_unique<ConstraintLinePatch>(VPoint2D(10.5, 12.25), VPoint2D(70.75, 15), 6.5));
    region->inq_patch()->add_line_patch(std::make_unique<ConstraintLinePatch>(
        VPoint2D(60, 80), VPoint2D(100, 20), 4.0, std::vector<ConstraintLinePatch::Interval>{{5.5, 9.25}}));
    // Later tests look for the end point (3.5, 4) to see that a refused record or a refused setter
    // left the segments alone.
    region->set_line_segments({VLineSegment2D(VPoint2D(1, 2), VPoint2D(3.5, 4))});
    region->set_influence_limit(0.75);
    region->set_strength(7.5);
    region->set_stickiness(0.125);
    region->set_user_made(false);
    return region;
}

// Compares b, the copy, with a, the source. Segments are compared by count only and line patches
// not one by one, so callers that care about either check them afterwards. The narrowing to float
// suits clones and merges too as long as the values of a are exact floats, as those of
// drawn_region() are.
void expect_same_drawing(const VConstrainedWarpRegionBase& a, const VConstrainedWarpRegionBase& b)
{
    EXPECT_EQ(b.inq_region_type(), a.inq_region_type());
    EXPECT_EQ(b.inq_transformation_type(), a.inq_transformation_type());
    EXPECT_EQ(b.inq_width(), a.inq_width());
    EXPECT_EQ(b.inq_height(), a.inq_height());
    // Stored as 32-bit floats.
    EXPECT_EQ(b.inq_influence_limit(), static_cast<float>(a.inq_influence_limit()));
    EXPECT_EQ(b.inq_strength(), static_cast<float>(a.inq_strength()));
    EXPECT_EQ(b.inq_stickiness(), static_cast<float>(a.inq_stickiness()));
    EXPECT_EQ(b.is_user_made(), a.is_user_made());
    EXPECT_EQ(b.is_mergeable(), a.is_mergeable());
    EXPECT_EQ(b.inq_line_segments().size(), a.inq_line_segments().size());
    // An ASSERT because the brush patch is dereferenced next. It returns from this helper only:
    // the calling test records the failure and carries on.
    ASSERT_EQ(b.inq_patch()->has_brush_patch(), a.inq_patch()->has_brush_patch());
    if (a.inq_patch()->has_brush_patch()) {
        EXPECT_TRUE(b.inq_patch()->inq_brush_patch()->inq_mask() == a.inq_patch()->inq_brush_patch()->inq_mask());
    }
    EXPECT_TRUE(b.inq_raster_mask() == a.inq_raster_mask());
}

// The bytes of one record.
ZByteBuffer bytes_of(const std::function<void(ZWStream&)>& write)
{
    ZByteBuffer buffer;
    {
        // The writer points at the buffer, so it lives in an inner block and is gone before the
        // buffer is handed back.
        ZWMemory out(&buffer);
        write(out);
    }
    return buffer;
}

// Reads a whole record, type code included, and gives null when it is refused. The version comes
// from the caller because the record does not hold it. The mesh matters for a borders region,
// whose outline is not stored, and may stay empty for the other kinds.
RegionPtr read_bytes(ZByteBuffer& buffer, int version, const VPoint2DVec& mesh = VPoint2DVec())
{
    ZRMemory in(&buffer);
    return VConstrainedWarpRegionBase::read_region(in, mesh, version);
}

// The stream record of a linear "Affine" region of 64 x 48 with one segment,
// no brush mask and one line patch with one gap, laid out field by field.
void write_linear_record(ZWStream& out, int version, int32_t line_count = 1, int32_t gap_count = 1,
                         int32_t w = 64, int32_t h = 48, uint32_t segment_count = 1, int32_t type_code = 4)
{
    // The region type code, 0 for a linear region. read_region takes it to choose the class; a
    // region's own read starts after it, so a caller of that must consume these four bytes first.
    out.write_int32(0);
    // The count is written as given, but exactly one segment follows. Any count other than 1
    // therefore disagrees with the data behind it.
    out.write_uint32(segment_count);
    // The two ends of the segment, each as x, y and a flag: (2, 3) and (3, 4).
    for (float v : {2.0f, 3.0f}) {
        out.write_float(v);
        out.write_float(v + 1);
        out.write_bool(true);
    }
    out.write_bool(false); // no brush mask
    // From here on: the influence limit, the width and height, then two flags, of which the first
    // is read back as is_user_made().
    out.write_float(0.5f);
    out.write_int32(w);
    out.write_int32(h);
    out.write_bool(false);
    out.write_bool(true);
    // Each version adds fields before the closing type code: 0x2102 the strength and the
    // stickiness, 0x2103 the line patches. In a 0x2101 record the type code comes straight after
    // the two flags.
    if (version >= 0x2102) {
        out.write_float(4.0f);
        out.write_float(0.25f);
    }
    if (version >= 0x2103) {
        out.write_int32(line_count);
        // At most one patch is written whatever the count says. 0x7FFFFFFF thus promises data that
        // the stream does not have, and a negative count writes no patch at all.
        for (int i = 0; i < std::min(line_count, 1); ++i) {
            // Start point (5, 6), end point (45, 6) and width 3.
            for (float v : {5.0f, 6.0f, 45.0f, 6.0f, 3.0f})
                out.write_float(v);
            out.write_int32(gap_count);
            for (int g = 0; g < std::min(gap_count, 1); ++g) {
                out.write_float(10.0f);
                out.write_float(20.0f);
            }
        }
    }
    // The linear kind comes last. A reader learns of a bad one only after it has taken in every
    // other field, which RefusedRecordChangesNothing makes use of.
    out.write_int32(type_code); // 4: "Affine"
}

// The stream record of a linear region of 64 x 48 whose brush mask has the
// given number of layers (ones over its 4 x 4 ROI) and one line patch.
void write_brush_record(ZWStream& out, int layers)
{
    // Same layout as write_linear_record at version 0x2103, with no segments and with the brush
    // flag set, so that the compressed mask follows the flag.
    out.write_int32(0);
    out.write_uint32(0);
    out.write_bool(true);
    // A 4 x 4 image in the top left corner of the 64 x 48 region. Only its number of layers
    // varies, so a refusal can be traced to the layers alone.
    VCharCompressedArray(VImage::ones_image(4, 4, layers), VRect(4, 4), VRect(64, 48)).write(out);
    out.write_float(0.5f);
    out.write_int32(64);
    out.write_int32(48);
    out.write_bool(false);
    out.write_bool(true);
    out.write_float(4.0f);
    out.write_float(0.25f);
    out.write_int32(1);
    // A line from (5, 6) to (45, 30), 8 wide. Its middle, x = 25 and y = 18, is the pixel that
    // BrushMaskOfManyLayersIsRefused looks up.
    for (float v : {5.0f, 6.0f, 45.0f, 30.0f, 8.0f})
        out.write_float(v);
    out.write_int32(0);
    out.write_int32(4); // "Affine"
}

} // namespace

// Reads the same region from each version's layout. Fields that a version lacks must come out as
// the defaults, not as leftovers or as a failed read.
TEST(VConstrainedWarpRegion, StreamRecordsOfEachVersion)
{
    for (int version : {0x2101, 0x2102, 0x2103}) {
        SCOPED_TRACE(version);
        ZByteBuffer buffer = bytes_of([&](ZWStream& out) { write_linear_record(out, version); });
        const RegionPtr region = read_bytes(buffer, version);
        ASSERT_TRUE(region);
        EXPECT_EQ(region->inq_transformation_type(), "Affine");
        EXPECT_EQ(region->inq_width(), 64);
        EXPECT_EQ(region->inq_influence_limit(), 0.5);
        EXPECT_FALSE(region->is_user_made());
        ASSERT_EQ(region->inq_line_segments().size(), 1u);
        EXPECT_EQ(region->inq_line_segments()[0].inq_point_2(), VPoint2D(3, 4));
        // A 0x2101 record has no strength or stickiness, so the region keeps the initial values of
        // the settings.
        EXPECT_EQ(region->inq_strength(), version >= 0x2102 ? 4.0 : VWarpConstraintSettings::initial_region_strength);
        EXPECT_EQ(region->inq_stickiness(),
                  version >= 0x2102 ? 0.25 : VWarpConstraintSettings::initial_region_stickiness);
        ASSERT_EQ(region->inq_patch()->inq_line_patch_count(), version >= 0x2103 ? 1 : 0);
        // Line patches exist from 0x2103 on. The two older records draw no area, only a segment,
        // so nothing is claimed here about their validity.
        if (version >= 0x2103) {
            const ConstraintLinePatch& line = *region->inq_patch()->inq_line_patch(0);
            EXPECT_EQ(line.inq_start_point(), VPoint2D(5, 6));
            EXPECT_EQ(line.inq_width(), 3.0);
            EXPECT_EQ(line.inq_gaps(), (std::vector<ConstraintLinePatch::Interval>{{10, 20}}));
            EXPECT_TRUE(region->is_valid());
        }
    }
}

// Writes one region of each kind and reads it back at the newest version. Fields that only one
// kind has, the direction of a vector region and the outline of a borders region, are checked
// after the loop.
TEST(VConstrainedWarpRegion, StreamRoundTripsOfEveryKind)
{
    const auto linear = drawn_region();
    auto vector = std::make_shared<VConstrainedWarpRegionVector>(120, 90, true);
    vector->set_mask(block_mask(120, 90, 5, 5, 15, 25), false);
    vector->set_direction(column(0.6, 0.8));
    // The four corners of the 120 x 90 image, then (60, 0) on its top edge and (60, 45) inside.
    // Five of the six vertices thus lie on the edge.
    const VPoint2DVec mesh = points_of({VPoint2D(0, 0), VPoint2D(120, 0), VPoint2D(120, 90), VPoint2D(0, 90),
                                        VPoint2D(60, 0), VPoint2D(60, 45)});
    auto borders = std::make_shared<VConstrainedWarpRegionBorders>(120, 90, mesh);
    for (const RegionPtr& region : std::vector<RegionPtr>{linear, vector, borders}) {
        SCOPED_TRACE(region->inq_transformation_type().to_std_string());
        // write() puts the region type code in front, which is why read_region can take the bytes
        // as they are.
        ZByteBuffer buffer = bytes_of([&](ZWStream& out) { region->write(out); });
        const RegionPtr back = read_bytes(buffer, 0x2103, mesh);
        ASSERT_TRUE(back);
        expect_same_drawing(*region, *back);
        const ConstraintCompositePatch& a = *region->inq_patch();
        const ConstraintCompositePatch& b = *back->inq_patch();
        // The count is asserted first, because the loop uses the patches of a as the range for
        // indexing into b.
        ASSERT_EQ(b.inq_line_patch_count(), a.inq_line_patch_count());
        for (int i = 0; i < a.inq_line_patch_count(); ++i)
            EXPECT_TRUE(*b.inq_line_patch(i) == *a.inq_line_patch(i));
    }
    ZByteBuffer buffer = bytes_of([&](ZWStream& out) { vector->write(out); });
    const auto back = std::dynamic_pointer_cast<VConstrainedWarpRegionVector>(read_bytes(buffer, 0x2103));
    ASSERT_TRUE(back);
    // The stream stores the direction as 32-bit floats. 0.6 comes back about 2.4e-8 off, so the
    // expected column is built from 0.6f and 0.8f and then matches with tolerance 0.
    EXPECT_TRUE(back->inq_direction().is_equal_within(column(0.6f, 0.8f), 0));
    EXPECT_TRUE(back->is_global());
    // The borders outline comes from the mesh, not from the record.
    ZByteBuffer border_bytes = bytes_of([&](ZWStream& out) { borders->write(out); });
    const RegionPtr border_back = read_bytes(border_bytes, 0x2103, mesh);
    ASSERT_TRUE(border_back);
    EXPECT_EQ(border_back->inq_outlines().size(), 1u);
    EXPECT_EQ(border_back->inq_outlines()[0].size(), 5u);
}

// Each case spoils one thing in a record. The counts and sizes must be refused before they are
// used to reserve memory or to run a loop.
TEST(VConstrainedWarpRegion, BadStreamRecordsAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(ZWStream&)> write;
    };
    // The arguments after the version are line count, gap count, width, height, segment count and
    // linear kind. The "huge size" case has 2^21 x 2^21 = 2^42 pixels: each side is a valid int32,
    // but the product does not fit in one.
    const std::vector<Case> cases = {
        {"unknown type code", [](ZWStream& out) { out.write_int32(3); }},
        {"negative type code", [](ZWStream& out) { out.write_int32(-1); }},
        {"huge segment count", [](ZWStream& out) { write_linear_record(out, 0x2103, 1, 1, 64, 48, 0xFFFFFFF0u); }},
        {"huge line count", [](ZWStream& out) { write_linear_record(out, 0x2103, 0x7FFFFFFF); }},
        {"negative line count", [](ZWStream& out) { write_linear_record(out, 0x2103, -2); }},
        {"huge gap count", [](ZWStream& out) { write_linear_record(out, 0x2103, 1, 0x7FFFFFFF); }},
        {"negative width", [](ZWStream& out) { write_linear_record(out, 0x2103, 1, 1, -64); }},
        {"huge size", [](ZWStream& out) { write_linear_record(out, 0x2103, 1, 1, 1 << 21, 1 << 21); }},
        {"unknown linear type", [](ZWStream& out) { write_linear_record(out, 0x2103, 1, 1, 64, 48, 1, 99); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        ZByteBuffer buffer = bytes_of(c.write);
        EXPECT_FALSE(read_bytes(buffer, 0x2103));
    }
    ZByteBuffer good = bytes_of([](ZWStream& out) { write_linear_record(out, 0x2103); });
    const QByteArray bytes = good.to_qbytearray();
    // Every truncation of a good record fails cleanly.
    for (int n = 0; n < bytes.size(); ++n) {
        ZByteBuffer part(bytes.left(n));
        EXPECT_FALSE(read_bytes(part, 0x2103)) << n;
    }
    // The counterpart of the loop: the same bytes in full are accepted, so the failures above come
    // from the cut and not from the copy into a new buffer.
    ZByteBuffer whole(bytes);
    EXPECT_TRUE(read_bytes(whole, 0x2103));
}

// The record is complete and its limit, strength and stickiness are in range. Only the line is out
// of proportion, so the refusal has to come from its extent.
TEST(VConstrainedWarpRegion, FarLinePatchIsRefused)
{
    ZByteBuffer buffer = bytes_of([](ZWStream& out) {
        out.write_int32(0);
        out.write_uint32(0);
        out.write_bool(false);
        out.write_float(1.0f);
        out.write_int32(64);
        out.write_int32(48);
        out.write_bool(true);
        out.write_bool(true);
        out.write_float(10.0f);
        out.write_float(0.001f);
        out.write_int32(1);
        // From (0, 0) to (1e9, 1e9) and 1e6 wide, about 1.4e9 long, for a region of 64 x 48. All
        // five numbers are finite, so a check for NaN and infinity alone would let them pass.
        for (float v : {0.0f, 0.0f, 1.0e9f, 1.0e9f, 1.0e6f})
            out.write_float(v);
        out.write_int32(0);
        out.write_int32(2);
    });
    EXPECT_FALSE(read_bytes(buffer, 0x2103));
}

// A brush mask is one byte per pixel. A stored one of many layers would be
// spread over the region's whole mask, and every line joining the patch
// would then repeat its work once per layer: such a record is refused.
TEST(VConstrainedWarpRegion, BrushMaskOfManyLayersIsRefused)
{
    // One layer is the counterpart that must load; the others differ from it in nothing but the
    // number of layers.
    for (int layers : {1, 2, 64, 17264}) {
        SCOPED_TRACE(layers);
        ZByteBuffer buffer = bytes_of([&](ZWStream& out) { write_brush_record(out, layers); });
        const RegionPtr region = read_bytes(buffer, 0x2103);
        if (layers > 1) {
            EXPECT_FALSE(region);
            continue;
        }
        ASSERT_TRUE(region);
        const ConstraintCompositePatch& patch = *region->inq_patch();
        ASSERT_TRUE(patch.has_brush_patch());
        EXPECT_EQ(patch.inq_line_patch_count(), 1);
        EXPECT_EQ(patch.inq_mask().inq_no_layers(), 1);
        // inq takes row, column, layer. The stored brush keeps its value 1 while a drawn line
        // gives 255, so the two values tell which of the two covers a pixel.
        EXPECT_EQ(patch.inq_mask().inq(2, 2, 0), 1) << "the brush";
        EXPECT_EQ(patch.inq_mask().inq(18, 25, 0), 255) << "the line";
    }
}

// The base class gives each test a temporary folder, and path() names files in it.
class VConstrainedWarpRegionFile : public TemporaryFolderTest
{
};

// Two regions and then a foreign tag in one file. Reading region after region must find each one's
// class from its tag, and must stop at the foreign tag without consuming it.
TEST_F(VConstrainedWarpRegionFile, FileFormsByTag)
{
    const auto linear = drawn_region();
    auto vector = std::make_shared<VConstrainedWarpRegionVector>(120, 90, false);
    vector->set_mask(block_mask(120, 90, 5, 5, 15, 25), false);
    vector->set_direction(column(0, 1));
    {
        // The writer is closed at the end of this block, before the same file is opened for
        // reading.
        VFile file(path("regions.bin"), VFile::binary_write);
        ASSERT_TRUE(linear->write(file));
        ASSERT_TRUE(vector->write(file));
        ASSERT_TRUE(file.write(VString("OTHER")));
    }
    VFile file(path("regions.bin"), VFile::binary_read);
    const RegionPtr a = VConstrainedWarpRegionBase::read_region(file);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->inq_transformation_type(), "Similarity");
    EXPECT_EQ(a->inq_influence_limit(), 0.75);
    // The file form holds no strength, stickiness or line patches.
    EXPECT_EQ(a->inq_strength(), VWarpConstraintSettings::initial_region_strength);
    EXPECT_EQ(a->inq_patch()->inq_line_patch_count(), 0);
    EXPECT_TRUE(a->inq_patch()->inq_brush_patch()->inq_mask() == linear->inq_patch()->inq_brush_patch()->inq_mask());
    const auto b = std::dynamic_pointer_cast<VConstrainedWarpRegionVector>(VConstrainedWarpRegionBase::read_region(file));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->inq_transformation_type(), "Vector");
    EXPECT_TRUE(b->inq_direction().is_equal_within(column(0, 1), 0));
    // For a local vector region the second direction is the first after a quarter turn, (x, y) to
    // (-y, x): (0, 1) gives (-1, 0). The tolerance leaves room for rounding in the turn.
    EXPECT_TRUE(b->inq_second_direction().is_equal_within(column(-1, 0), 1e-15));
    // An unknown tag gives null and puts the position back to where the tag starts, so a caller
    // can go on and read what is really there.
    const std::int64_t at_tag = file.pos();
    EXPECT_FALSE(VConstrainedWarpRegionBase::read_region(file));
    EXPECT_EQ(file.pos(), at_tag);
}

// The vector region is written without setting a direction, then read by the wrong class and in
// cut form. Two files written field by field cover a missing and an empty direction.
TEST_F(VConstrainedWarpRegionFile, WrongTagsMissingDirectionAndTruncation)
{
    auto vector = std::make_shared<VConstrainedWarpRegionVector>(50, 40, false);
    vector->set_mask(block_mask(50, 40, 5, 5, 15, 25), false);
    {
        VFile file(path("v.bin"), VFile::binary_write);
        ASSERT_TRUE(vector->write(file));
    }
    {
        VFile file(path("v.bin"), VFile::binary_read);
        // A region's own read from a file checks the tag itself, unlike the read from a stream,
        // which starts after the type code.
        VConstrainedWarpRegionLinear linear;
        EXPECT_FALSE(linear.read(file)); // tagged "VECTOR"
    }
    // A record that stores no direction still gives a 2 x 1 (zero) direction.
    {
        VFile file(path("nodir.bin"), VFile::binary_write);
        ASSERT_TRUE(file.write(VString("VECTOR")));
        ASSERT_TRUE(file.write(false)); // no brush mask
        ASSERT_TRUE(file.write(std::vector<VLineSegment2D>()));
        // After the segments come the limit, as a double and not as the float of the stream form,
        // then width, height and two flags. The last flag tells whether a direction follows.
        ASSERT_TRUE(file.write(1.0));
        ASSERT_TRUE(file.write(50));
        ASSERT_TRUE(file.write(40));
        ASSERT_TRUE(file.write(true));
        ASSERT_TRUE(file.write(true));
        ASSERT_TRUE(file.write(false)); // no direction
    }
    {
        VFile file(path("nodir.bin"), VFile::binary_read);
        const auto read = std::dynamic_pointer_cast<VConstrainedWarpRegionVector>(VConstrainedWarpRegionBase::read_region(file));
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->inq_direction().is_equal_within(VArray(2, 1), 0));
        EXPECT_EQ(read->inq_second_direction().inq_no_rows(), 2);
        // Fitting it gives no NaN.
        VPoint2DVec out;
        const VPoint2DVec s = points_of({VPoint2D(0, 0), VPoint2D(1, 0)});
        // A local region wants weights for each warped point, hence 2 x 2 for two points and two
        // sources. The last argument holds one weight per source; a global region uses that one,
        // as the Fits test shows with an empty array in the other's place.
        read->calculate_warped_points(out, s, s, s, VArray::ones_array(2, 2, 1), ones(2));
        EXPECT_TRUE(std::isfinite(out[1].x) && std::isfinite(out[1].y));
    }
    // A stored direction of 2 rows and 1 column but no layers holds no
    // values: refused, not read through.
    {
        const VArray hollow(2, 1, 0);
        // These two checks pin down the premise: the row count looks right while there is no
        // element to read, so a reader has to look at more than the rows.
        ASSERT_EQ(hollow.inq_no_rows(), 2);
        ASSERT_EQ(hollow.inq_no_elements(), 0);
        VFile file(path("hollow.bin"), VFile::binary_write);
        ASSERT_TRUE(file.write(VString("VECTOR")));
        ASSERT_TRUE(file.write(false));
        ASSERT_TRUE(file.write(std::vector<VLineSegment2D>()));
        ASSERT_TRUE(file.write(1.0));
        ASSERT_TRUE(file.write(50));
        ASSERT_TRUE(file.write(40));
        ASSERT_TRUE(file.write(true));
        ASSERT_TRUE(file.write(true));
        // This last flag announces a direction, so the empty array written next is taken as one.
        ASSERT_TRUE(file.write(true));
        ASSERT_TRUE(hollow.Write(file));
    }
    {
        ReportCapture quiet;
        VFile file(path("hollow.bin"), VFile::binary_read);
        EXPECT_FALSE(VConstrainedWarpRegionBase::read_region(file));
    }
    // This bytes_of takes a path and gives the content of the file, unlike the helper above that
    // takes a writing function.
    const QByteArray whole = bytes_of(path("v.bin"));
    ReportCapture capture;
    // Tries the lengths 0, 3, 6 and so on, always short of the full record. Each cut goes through
    // a file on disk, so fewer lengths are tried than for the stream form.
    for (int n = 0; n < whole.size(); n += 3) {
        put_bytes(path("cut.bin"), whole.left(n));
        VFile file(path("cut.bin"), VFile::binary_read);
        EXPECT_FALSE(VConstrainedWarpRegionBase::read_region(file)) << n;
    }
}

// Kinds 0, 1 and 2 by hand: no movement, a shift, and a turn with a shift.
TEST(VConstrainedWarpRegionLinear, Fits)
{
    const VPoint2DVec s = points_of({VPoint2D(0, 0), VPoint2D(2, 0)});
    VPoint2DVec out;
    // Kind 0 ignores the targets. They lie (1, 1) away from the sources, yet (2, 0) stays put, the
    // matrix is the identity and the offset is marked as not valid.
    VConstrainedWarpRegionLinear fixed(10, 10, 0);
    fixed.calculate_warped_points(out, s, points_of({VPoint2D(1, 1), VPoint2D(3, 1)}), ones(2), VArray(), s, VArray());
    EXPECT_EQ(out[1], VPoint2D(2, 0));
    EXPECT_TRUE(fixed.inq_linear_part().is_equal_within(VArray::eye_array(2), 0));
    EXPECT_FALSE(fixed.inq_offset().valid);

    // The sources have the mean (1, 0) and the targets (2, 1), so the shift is (1, 1) and the
    // point (5, 5) lands on (6, 6).
    VConstrainedWarpRegionLinear translation(10, 10, 1);
    translation.calculate_warped_points(out, s, points_of({VPoint2D(1, 1), VPoint2D(3, 1)}), ones(2), VArray(),
                                        points_of({VPoint2D(5, 5)}), VArray());
    EXPECT_EQ(out[0], VPoint2D(6, 6));
    EXPECT_TRUE(translation.inq_linear_part().is_equal_within(VArray::eye_array(2), 0));
    EXPECT_EQ(translation.inq_offset(), VPoint2D(1, 1));
    EXPECT_TRUE(translation.inq_offset().valid);

    VConstrainedWarpRegionLinear rigid(10, 10, 2);
    const VPoint2DVec square = points_of({VPoint2D(1, 0), VPoint2D(0, 2), VPoint2D(-3, 0)});
    // The sources after a quarter turn, (x, y) to (-y, x): (0, 2) becomes (-2, 0). The matrix is
    // stored row by row as 0, -1, 1, 0, and since the turn is about the origin the offset is zero.
    const VPoint2DVec turned = points_of({VPoint2D(0, 1), VPoint2D(-2, 0), VPoint2D(0, -3)});
    rigid.calculate_warped_points(out, square, turned, ones(3), VArray(), square, VArray());
    const VArray m = rigid.inq_linear_part();
    EXPECT_NEAR(m(0), 0, 1e-12);
    EXPECT_NEAR(m(1), -1, 1e-12);
    EXPECT_NEAR(m(2), 1, 1e-12);
    EXPECT_NEAR(rigid.inq_offset().inq_norm(), 0, 1e-12);

    ReportCapture capture;
    // Names of kinds are matched with their case. An unknown name is reported and the kind stays
    // as it was.
    rigid.set_linear_transformation_type("rigid");
    EXPECT_EQ(capture.last(), "VConstrainedWarpRegionLinear::set_linear_transformation_type: unknown transformation type");
    EXPECT_EQ(rigid.inq_transformation_type(), "Rigid");
}

TEST(VConstrainedWarpRegionVector, Fits)
{
    const VPoint2DVec s = points_of({VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(2, 0)});
    VConstrainedWarpRegionVector global(10, 10, true);
    global.set_direction(column(1, 0));
    VPoint2DVec out;
    // Along x the sources 0, 1, 2 go to 0, 2, 4, which is a scale of 2 about the means 1 and 2.
    // The point (1, 5) gets x = 2 + 2 * (1 - 1) = 2. Across the direction nothing is stretched, so
    // y stays 5.
    global.calculate_warped_points(out, s, points_of({VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(4, 0)}),
                                   points_of({VPoint2D(1, 5)}), VArray(), ones(3));
    EXPECT_DOUBLE_EQ(global.inq_global_scale(), 2.0);
    EXPECT_NEAR(out[0].x, 2, 1e-12);
    EXPECT_NEAR(out[0].y, 5, 1e-12);

    // The sources moved by (3, 4). The local fit lets through only the part along its direction,
    // (3, 0), while the global fit below takes the whole shift.
    const VPoint2DVec shifted = points_of({VPoint2D(3, 4), VPoint2D(4, 4), VPoint2D(5, 4)});
    VConstrainedWarpRegionVector local(10, 10, false);
    local.set_direction(column(1, 0));
    VArray matrix, log, translation;
    local.calculate_local_transformation(matrix, s, ones(3), shifted, VPoint2D(), &log, translation);
    EXPECT_TRUE(matrix.is_equal_within(VArray::eye_array(2), 1e-12));
    EXPECT_TRUE(translation.is_equal_within(column(3, 0), 1e-12));
    global.calculate_global_transformation(s, shifted, ones(3));
    EXPECT_NEAR(global.inq_global_offset().x, 3, 1e-12);
    EXPECT_NEAR(global.inq_global_offset().y, 4, 1e-12);

    // Weights above 0.1 count as 0.1.
    const VPoint2DVec t = points_of({VPoint2D(0, 0), VPoint2D(3, 0), VPoint2D(4, 0)});
    VArray w = ones(3);
    // With every weight at 0.1, right at the cap, this is the reference value for the uneven
    // weights below.
    const double capped = VConstrainedWarpRegionVector::directional_scale(s, w * 0.1, t, s.inq_mean(w, 0),
                                                                          t.inq_mean(w, 0), column(1, 0));
    // The weights are now 1, 50, 1. All three are above the cap and count as 0.1 each, so the
    // scale must equal the reference exactly as doubles compare.
    w(1) = 50;
    // The means are still taken with equal weights. With w the 50 would pull the centres towards
    // the second point and hide whether the cap works.
    const VPoint2D ms = s.inq_mean(ones(3), 0), mt = t.inq_mean(ones(3), 0);
    EXPECT_DOUBLE_EQ(VConstrainedWarpRegionVector::directional_scale(s, w, t, ms, mt, column(1, 0)), capped);

    // No spread along the direction: scale 1, nothing not a number.
    const VPoint2DVec stacked = points_of({VPoint2D(1, 0), VPoint2D(1, 3)});
    EXPECT_EQ(VConstrainedWarpRegionVector::directional_scale(stacked, ones(2), stacked, VPoint2D(1, 1.5),
                                                              VPoint2D(1, 1.5), column(1, 0)),
              1.0);
    const VPoint2DVec stacked_moved = points_of({VPoint2D(4, 4), VPoint2D(4, 7)});
    local.calculate_local_transformation(matrix, stacked, ones(2), stacked_moved, VPoint2D(), &log, translation);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(log(i)));

    VConstrainedWarpRegionVector turn(10, 10, false);
    turn.set_direction(column(0, 1));
    EXPECT_TRUE(turn.inq_second_direction().is_equal_within(column(-1, 0), 1e-15));
    turn.set_vector_transformation_type("VectorGlobal");
    // The direction is set again after the change of kind, and the second direction checked next
    // belongs to the global kind, where it equals the first.
    turn.set_direction(column(0, 1));
    EXPECT_TRUE(turn.inq_second_direction().is_equal_within(column(0, 1), 0));
    ReportCapture capture;
    // As with the linear kinds, an unknown name is reported and the region stays global.
    turn.set_vector_transformation_type("vector");
    EXPECT_EQ(capture.last(),
              "VConstrainedWarpRegionVector::set_vector_transformation_type: unknown vector transformation type");
    EXPECT_TRUE(turn.is_global());
}

// A vertex on the image edge may be carried outwards but not inwards, since moving in would leave
// a bare strip. The table covers an edge in both senses, a corner and an inside vertex.
TEST(VConstrainedWarpRegionBorders, EdgeCorrectedFits)
{
    const VPoint2DVec mesh = points_of({VPoint2D(0, 0), VPoint2D(100, 0), VPoint2D(100, 80), VPoint2D(0, 80)});
    VConstrainedWarpRegionBorders borders(100, 80, mesh);
    // Sources around (50, 40); targets are the sources moved by (dx, dy)
    // with a stretch, so that the plain fit moves edge vertices.
    const VPoint2DVec s = points_of({VPoint2D(10, 10), VPoint2D(90, 10), VPoint2D(90, 70), VPoint2D(10, 70)});
    const auto moved = [&](double dx, double dy) {
        VPoint2DVec t;
        for (int i = 0; i < s.size(); ++i)
            t.append_point(VPoint2D(s[i].x + dx, s[i].y + dy));
        return t;
    };
    // Four weights of 1000 make the sum of 4000 that k below is built from.
    const VArray w = ones(4) * 1000.0;
    struct Case {
        const char* name;
        VPoint2D p;
        double dx, dy;
        double expected_x, expected_y;
    };
    // With weight 4000 against the 0.1 regulariser the centres are pulled
    // towards the origin by k = 4000 / 4000.1; the plain fit is then the
    // translation k (dx, dy).
    const double k = 4000.0 / 4000.1;
    // k is about 0.999975. The vertex (0, 40) moved by +3 would leave the edge, so its x is held
    // at 0; moved by -3 it goes to -3k. The corner is held on both axes, and the inside vertex
    // simply gets k (2, 1).
    const std::vector<Case> cases = {
        {"left edge moving in", VPoint2D(0, 40), 3, 0, 0, 40},
        {"left edge moving out", VPoint2D(0, 40), -3, 0, -3 * k, 40},
        {"corner moving in on both axes", VPoint2D(100, 80), -5, -4, 100, 80},
        {"inside vertex", VPoint2D(30, 20), 2, 1, 30 + 2 * k, 20 + k},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VArray matrix, log, translation;
        borders.calculate_local_transformation(matrix, s, w, moved(c.dx, c.dy), c.p, &log, translation);
        // The position is put together as matrix times point plus translation, with the matrix
        // stored row by row. The fit holds an edge by adjusting these two together, so neither is
        // checked on its own.
        const double x = matrix(0) * c.p.x + matrix(1) * c.p.y + translation(0);
        const double y = matrix(2) * c.p.x + matrix(3) * c.p.y + translation(1);
        EXPECT_NEAR(x, c.expected_x, 1e-6);
        EXPECT_NEAR(y, c.expected_y, 1e-6);
        if (c.expected_x == 0 || c.expected_x == 100) {
            EXPECT_NEAR(x, c.expected_x, 1e-9); // on the edge up to rounding
        }
    }

    // All weights 0: the centres are the origin; collinear sources: the
    // translation; a vertex at the weighted centre keeps its row.
    VArray matrix, translation;
    // A new VArray holds zeros, so all weights are 0 here and the regulariser of 0.1 is all that
    // is left to divide by. The null pointer shows that the logarithm is optional.
    borders.calculate_local_transformation(matrix, s, VArray(1, 4), moved(1, 1), VPoint2D(30, 30), nullptr,
                                           translation);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(matrix(i)));
    const VPoint2DVec line = points_of({VPoint2D(10, 10), VPoint2D(20, 20), VPoint2D(30, 30)});
    VPoint2DVec line_target;
    for (int i = 0; i < 3; ++i)
        line_target.append_point(VPoint2D(line[i].x + 4, line[i].y - 2));
    // All sources lie on the line y = x, which does not determine a 2 x 2 matrix, so the identity
    // is used. The weights are large to keep the pull of the regulariser small: 0.1 against 3e6
    // changes the shift of 4 by about 1.3e-7, below the tolerance of 1e-6.
    borders.calculate_local_transformation(matrix, line, ones(3) * 1e6, line_target, VPoint2D(50, 50), nullptr,
                                           translation);
    EXPECT_TRUE(matrix.is_equal_within(VArray::eye_array(2), 0));
    EXPECT_NEAR(translation(0), 4, 1e-6);
    EXPECT_NEAR(translation(1), -2, 1e-6);
    // These four points add up to (0, 0), so their centre falls on the very vertex that is asked
    // for, and the regulariser does not move it.
    const VPoint2DVec at_zero = points_of({VPoint2D(0, -1), VPoint2D(0, 1), VPoint2D(-1, 0), VPoint2D(1, 0)});
    VPoint2DVec at_zero_target;
    for (int i = 0; i < 4; ++i)
        at_zero_target.append_point(VPoint2D(at_zero[i].x + 5, at_zero[i].y));
    borders.calculate_local_transformation(matrix, at_zero, ones(4), at_zero_target, VPoint2D(0, 0), nullptr,
                                           translation);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(matrix(i)));
    EXPECT_TRUE(std::isfinite(translation(0)));

    // A borders region has no global fit: the call returns false, and callers must be ready for
    // that.
    EXPECT_FALSE(borders.calculate_global_transformation(s, s, ones(4)));
    EXPECT_TRUE(borders.inq_line_segments().empty());
    EXPECT_FALSE(borders.is_mergeable());
}

TEST(VConstrainedWarpRegion, DefaultsCopiesAndMerges)
{
    // Setting a strength cuts a region loose from the defaults. The update to 12 reaches the
    // untouched region and leaves the 7.5 of the other one.
    VConstrainedWarpRegionLinear plain(20, 20, 2);
    VConstrainedWarpRegionLinear tuned(20, 20, 2);
    tuned.set_strength(7.5);
    VWarpConstraintSettings settings;
    settings.set_region_strength(12.0);
    plain.update_default_parameters(settings);
    tuned.update_default_parameters(settings);
    EXPECT_EQ(plain.inq_strength(), 12.0);
    EXPECT_EQ(tuned.inq_strength(), 7.5);

    VConstrainedWarpRegionBorders borders(20, 20, VPoint2DVec());
    // The region strength of 12 in the settings does not reach this borders region, which stays at
    // 10.
    borders.set_strength(10.0);
    borders.update_default_parameters(settings);
    EXPECT_EQ(borders.inq_strength(), 10.0);
    // A borders region cannot be cloned. The result is null, so code that clones regions of any
    // kind has to check it.
    EXPECT_FALSE(VConstrainedWarpRegionBase::clone(borders));

    VConstrainedWarpRegionVector vector(20, 20, true);
    vector.set_direction(column(0.6, 0.8));
    const auto copy = std::dynamic_pointer_cast<VConstrainedWarpRegionVector>(VConstrainedWarpRegionBase::clone(vector));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->inq_transformation_type(), "VectorGlobal");
    EXPECT_TRUE(copy->inq_direction().is_equal_within(vector.inq_direction(), 0));

    const auto region = drawn_region();
    EXPECT_TRUE(region->is_valid());
    // A region with nothing drawn in it is not valid.
    EXPECT_FALSE(VConstrainedWarpRegionLinear(20, 20, 2).is_valid());
    // The patch is 30 x 20 while the region is 20 x 20. Something is drawn, so it is the mismatch
    // of sizes that makes the region invalid.
    VConstrainedWarpRegionLinear other_size(20, 20, std::make_unique<ConstraintCompositePatch>(VRect(30, 20)), 2);
    other_size.set_mask(block_mask(30, 20, 2, 2, 5, 5), false);
    EXPECT_FALSE(other_size.is_valid());

    // Merging a single region still gives a new object, so changing the result does not touch the
    // input.
    const RegionPtr merged_one = VConstrainedWarpRegionBase::merge_regions({region});
    ASSERT_TRUE(merged_one);
    expect_same_drawing(*region, *merged_one);
    EXPECT_NE(merged_one.get(), region.get());
    const RegionPtr other = VConstrainedWarpRegionBase::create_region_from_mask(block_mask(120, 90, 90, 60, 100, 70),
                                                                               "Affine");
    // The same region is passed twice and nothing is folded together: 2 + 0 + 2 line patches make
    // 4. The kind is "Similarity", that of the first region, and not the "Affine" of the one in
    // the middle.
    const RegionPtr merged = VConstrainedWarpRegionBase::merge_regions({region, other, region});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->inq_patch()->inq_line_patch_count(), 4);
    // Row 65, column 95 lies in the block of the second region, x from 90 to 100 and y from 60 to
    // 70, so its mask did enter the merge.
    EXPECT_EQ(merged->inq_raster_mask().inq(65, 95, 0), 255);
    EXPECT_EQ(merged->inq_transformation_type(), "Similarity");
    EXPECT_FALSE(VConstrainedWarpRegionBase::merge_regions({}));

    // Going from linear to vector needs another class, so a new region of type 1 comes back and
    // the result has to be used in place of the argument.
    const RegionPtr vector_made = VConstrainedWarpRegionBase::change_transformation_type(region, "Vector");
    ASSERT_TRUE(vector_made);
    EXPECT_EQ(vector_made->inq_region_type(), 1);
    EXPECT_EQ(vector_made->inq_transformation_type(), "Vector");
    // Within the linear kinds the region is changed in place and the same pointer is returned.
    // Everyone who shares this region sees the new kind.
    EXPECT_EQ(VConstrainedWarpRegionBase::change_transformation_type(region, "Affine"), region);
    EXPECT_EQ(region->inq_transformation_type(), "Affine");
    EXPECT_EQ(VConstrainedWarpRegionBase::inq_transformation_type_names().size(), 7u);
}

namespace {

// The stream record of a linear "Rigid" region of 64 x 48 with one segment
// from (2, 3) to (end_x, 4) and the given stored values.
void write_valued_record(ZWStream& out, float limit, float strength, float stickiness, float end_x = 3.0f,
                         float gap_end = 20.0f)
{
    // The layout of version 0x2103 only, as there are no version checks here; it must not be read
    // as an older record.
    out.write_int32(0);
    out.write_uint32(1);
    for (float x : {2.0f, end_x}) {
        out.write_float(x);
        // The y value tells the two ends apart by x, so end_x must not be 2: the end would then
        // get y = 3 and fall on the start. A NaN compares unequal to 2 and gets 4 as intended.
        out.write_float(x == 2.0f ? 3.0f : 4.0f);
        out.write_bool(true);
    }
    out.write_bool(false);
    out.write_float(limit);
    out.write_int32(64);
    out.write_int32(48);
    out.write_bool(true);
    out.write_bool(true);
    out.write_float(strength);
    out.write_float(stickiness);
    out.write_int32(1);
    for (float v : {5.0f, 6.0f, 45.0f, 6.0f, 3.0f})
        out.write_float(v);
    out.write_int32(1);
    out.write_float(10.0f);
    out.write_float(gap_end);
    out.write_int32(2);
}

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

} // namespace

// A stored value outside its range fails the record: a NaN limit made every
// vertex of the warp NaN, a limit above 1 pushed the region's vertices the
// wrong way, and a strength of 0 divides the region metric by zero.
TEST(VConstrainedWarpRegion, StoredValuesOutOfRangeAreRefused)
{
    struct Case {
        const char* name;
        float limit, strength, stickiness, end_x, gap_end;
    };
    // Each row has one bad value and keeps the others at 0.5, 4, 0.25, 3 and 20, so a row that
    // fails names the check at fault.
    const Case cases[] = {
        {"limit NaN", nan_f, 4.0f, 0.25f, 3.0f, 20.0f},
        {"limit above 1", 1.5f, 4.0f, 0.25f, 3.0f, 20.0f},
        {"limit below 0", -0.1f, 4.0f, 0.25f, 3.0f, 20.0f},
        {"limit infinite", inf_f, 4.0f, 0.25f, 3.0f, 20.0f},
        {"strength 0", 0.5f, 0.0f, 0.25f, 3.0f, 20.0f},
        {"strength negative", 0.5f, -2.0f, 0.25f, 3.0f, 20.0f},
        {"strength NaN", 0.5f, nan_f, 0.25f, 3.0f, 20.0f},
        {"strength infinite", 0.5f, inf_f, 0.25f, 3.0f, 20.0f},
        {"stickiness NaN", 0.5f, 4.0f, nan_f, 3.0f, 20.0f},
        {"stickiness negative", 0.5f, 4.0f, -0.25f, 3.0f, 20.0f},
        {"stickiness infinite", 0.5f, 4.0f, inf_f, 3.0f, 20.0f},
        {"segment NaN", 0.5f, 4.0f, 0.25f, nan_f, 20.0f},
        {"segment infinite", 0.5f, 4.0f, 0.25f, -inf_f, 20.0f},
        {"line gap NaN", 0.5f, 4.0f, 0.25f, 3.0f, nan_f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZByteBuffer buffer = bytes_of(
            [&](ZWStream& out) { write_valued_record(out, c.limit, c.strength, c.stickiness, c.end_x, c.gap_end); });
        EXPECT_FALSE(read_bytes(buffer, 0x2103));
    }
    // The edges of the ranges are values a region may hold.
    for (float limit : {0.0f, 1.0f}) {
        // Strength has no lower edge to test, since 0 itself is refused; a tiny positive value
        // stands next to it. Stickiness may be exactly 0.
        ZByteBuffer buffer = bytes_of([&](ZWStream& out) { write_valued_record(out, limit, 1e-6f, 0.0f); });
        const RegionPtr region = read_bytes(buffer, 0x2103);
        ASSERT_TRUE(region) << limit;
        EXPECT_EQ(region->inq_influence_limit(), limit);
        EXPECT_EQ(region->inq_stickiness(), 0.0);
    }
}

TEST(VConstrainedWarpRegion, OlderRecordsCheckTheirValuesToo)
{
    // Before 0x2102 a record holds no strength; its limit is still checked.
    ZByteBuffer buffer = bytes_of([](ZWStream& out) {
        out.write_int32(0);
        out.write_uint32(0);
        out.write_bool(false);
        // The only bad value in an otherwise complete 0x2101 record, where the linear kind follows
        // the two flags directly.
        out.write_float(nan_f);
        out.write_int32(64);
        out.write_int32(48);
        out.write_bool(true);
        out.write_bool(true);
        out.write_int32(2);
    });
    EXPECT_FALSE(read_bytes(buffer, 0x2101));
}

// A refused record leaves the region that reads it as it was.
TEST(VConstrainedWarpRegion, RefusedRecordChangesNothing)
{
    const auto region = drawn_region();
    // The clone serves as the picture of the region before any attempt. One region goes through
    // all the cases, so a change made by an early case would show in the later ones as well.
    const auto before = std::static_pointer_cast<VConstrainedWarpRegionLinear>(VConstrainedWarpRegionBase::clone(*region));
    struct Case {
        const char* name;
        std::function<void(ZWStream&)> write;
    };
    // The first case fails at the very last field, the second at the strength and the third at the
    // brush mask. A reader that assigned fields as it went would already have altered the region,
    // so values have to be collected first and set only when the whole record is good.
    const std::vector<Case> cases = {
        {"bad type data", [](ZWStream& out) { write_linear_record(out, 0x2103, 1, 1, 64, 48, 1, 99); }},
        {"bad strength", [](ZWStream& out) { write_valued_record(out, 0.5f, 0.0f, 0.25f); }},
        {"brush mask of many layers", [](ZWStream& out) { write_brush_record(out, 64); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZByteBuffer buffer = bytes_of(c.write);
        ZRMemory in(&buffer);
        int32_t code = -1;
        // Takes the region type code off the stream, as read_region would do before it calls read.
        ASSERT_TRUE(in.read_int32(code));
        VConstrainedWarpRegionBase& base = *region;
        EXPECT_FALSE(base.read(in, 0x2103));
        expect_same_drawing(*before, *region);
        EXPECT_EQ(region->inq_transformation_type(), "Similarity");
        // expect_same_drawing only counts the segments, so the end point and the number of line
        // patches are checked here.
        EXPECT_EQ(region->inq_line_segments()[0].inq_point_2(), VPoint2D(3.5, 4));
        EXPECT_EQ(region->inq_patch()->inq_line_patch_count(), 2);
    }
}

TEST(VConstrainedWarpRegion, SettersRefuseValuesOutOfRange)
{
    ReportCapture capture;
    const auto region = drawn_region();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // NaN fails every ordinary comparison, so a check written as "below 0 or above 1" would let it
    // in. The old value must survive each refusal.
    for (double limit : {nan, 1.5, -0.1, inf}) {
        EXPECT_FALSE(region->set_influence_limit(limit)) << limit;
        EXPECT_EQ(region->inq_influence_limit(), 0.75);
    }
    for (double s : {0.0, -1.0, nan, inf}) {
        EXPECT_FALSE(region->set_strength(s)) << s;
        EXPECT_EQ(region->inq_strength(), 7.5);
        // The settings apply the same rule as the region and keep their initial 10. Otherwise a
        // bad default could reach regions through update_default_parameters.
        VWarpConstraintSettings settings;
        EXPECT_FALSE(settings.set_region_strength(s));
        EXPECT_FALSE(settings.set_border_strength(s));
        EXPECT_EQ(settings.inq_region_strength(), 10.0);
    }
    for (double k : {-0.5, nan, inf}) {
        EXPECT_FALSE(region->set_stickiness(k)) << k;
        EXPECT_EQ(region->inq_stickiness(), 0.125);
    }
    // The ends of the ranges are accepted: a limit of 1 and a stickiness of 0.
    EXPECT_TRUE(region->set_influence_limit(1.0));
    EXPECT_TRUE(region->set_stickiness(0.0));
    EXPECT_FALSE(region->set_line_segments({VLineSegment2D(VPoint2D(0, 0), VPoint2D(nan, 4))}));
    // Both ends are finite, but their distance is 2e308, beyond the largest double of about
    // 1.8e308. Checking the coordinates one by one is not enough; the length has to be finite too.
    EXPECT_FALSE(region->set_line_segments({VLineSegment2D(VPoint2D(-1e308, 0), VPoint2D(1e308, 4))}));
    EXPECT_EQ(region->inq_line_segments()[0].inq_point_2(), VPoint2D(3.5, 4));

    VConstrainedWarpRegionVector vector(40, 30, false);
    vector.set_direction(column(0, 1));
    // Neither call replaces the direction set before: one value that is not finite is enough to
    // refuse the pair.
    vector.set_direction(column(nan, 1));
    vector.set_direction(column(1, inf));
    EXPECT_TRUE(vector.inq_direction().is_equal_within(column(0, 1), 0));
    // Asks only that something was reported, not that each refusal made a report of its own.
    EXPECT_GE(capture.count(), 1);
}

TEST_F(VConstrainedWarpRegionFile, FileRecordsOutOfRangeAreRefusedAndChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A vector record: limit, direction, the layers of a brush mask (none
    // without one).
    const auto write_vector = [&](const char* name, double limit, double dx, int brush_layers = 0) {
        // The ASSERTs inside return from this lambda only. A failed write is recorded, and the
        // test goes on with whatever file is there.
        VFile file(path(name), VFile::binary_write);
        ASSERT_TRUE(file.write(VString("VECTOR")));
        ASSERT_TRUE(file.write(brush_layers > 0));
        if (brush_layers > 0) {
            ASSERT_TRUE(VCharCompressedArray(VImage::ones_image(4, 4, brush_layers), VRect(4, 4), VRect(50, 40))
                            .write(file));
        }
        ASSERT_TRUE(file.write(std::vector<VLineSegment2D>()));
        ASSERT_TRUE(file.write(limit));
        ASSERT_TRUE(file.write(50));
        ASSERT_TRUE(file.write(40));
        ASSERT_TRUE(file.write(true));
        ASSERT_TRUE(file.write(true));
        ASSERT_TRUE(file.write(true));
        ASSERT_TRUE(column(dx, 0.0).Write(file));
    };
    // "good.bin" and "brush.bin" are the counterparts that must load. The other four each differ
    // from one of them in a single value: the limit, the direction or the number of layers.
    write_vector("good.bin", 0.5, 1.0);
    write_vector("limit.bin", 2.0, 1.0);
    write_vector("limitnan.bin", nan, 1.0);
    write_vector("direction.bin", 0.5, nan);
    write_vector("brush.bin", 0.5, 1.0, 1);
    write_vector("layers.bin", 0.5, 1.0, 64);
    for (const char* name : {"good.bin", "brush.bin"}) {
        VFile file(path(name), VFile::binary_read);
        EXPECT_TRUE(VConstrainedWarpRegionBase::read_region(file)) << name;
    }
    for (const char* name : {"limit.bin", "limitnan.bin", "direction.bin", "layers.bin"}) {
        SCOPED_TRACE(name);
        VFile file(path(name), VFile::binary_read);
        EXPECT_FALSE(VConstrainedWarpRegionBase::read_region(file));
        // The region is given values that differ from those in the file, a width of 20 against 50
        // and a limit of 0.25, so that any field taken over from the refused record would show.
        VConstrainedWarpRegionVector kept(20, 10, false);
        kept.set_direction(column(0, 1));
        kept.set_influence_limit(0.25);
        // The file is opened afresh because read has to start at the tag, and the first attempt
        // has already used the other one.
        VFile again(path(name), VFile::binary_read);
        EXPECT_FALSE(kept.read(again));
        EXPECT_TRUE(kept.inq_direction().is_equal_within(column(0, 1), 0));
        EXPECT_EQ(kept.inq_influence_limit(), 0.25);
        EXPECT_EQ(kept.inq_width(), 20);
    }
}

// However many long segments a region holds, building its mask takes a
// bounded number of samples in all; and a point that is not finite is far
// from every region.
TEST(VConstrainedWarpRegionMetric, SamplesHaveOneBudgetAndNaNPointsAreFar)
{
    struct Case {
        double length, budget;
        int expected;
        double left;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One sample per started unit of length, as far as the budget goes: 10.2 takes 11 and leaves
    // 89, while 10 with a budget of 5 takes 5 and leaves nothing. A segment of length 0 takes none
    // and costs nothing.
    const Case cases[] = {{10.2, 100.0, 11, 89.0}, {10.0, 5.0, 5, 0.0}, {10.0, 0.0, 0, 0.0}, {0.0, 8.0, 0, 8.0}};
    for (const Case& c : cases) {
        // The budget is passed by reference and reduced by each call, which lets a run of segments
        // share one. The copy keeps the table constant.
        double budget = c.budget;
        const VLineSegment2D s(VPoint2D(0, 0), VPoint2D(c.length, 0));
        EXPECT_EQ(VConstrainedWarpRegionMetricCalculator::inq_sample_count(s, budget), c.expected) << c.length;
        EXPECT_EQ(budget, c.left);
    }
    double budget = 8.0;
    // A length that is NaN must give 0 samples, since converting NaN to an integer is undefined.
    EXPECT_EQ(VConstrainedWarpRegionMetricCalculator::inq_sample_count(VLineSegment2D(VPoint2D(nan, 0), VPoint2D(1, 0)),
                                                                       budget),
              0);

    // 2000 segments a million pixels long: unbudgeted, 2e9 samples.
    std::vector<VLineSegment2D> segments;
    // Rows 0 to 39 come round 50 times, and each segment reaches far beyond both sides of the
    // 64-pixel region. The lengths are finite, so set_line_segments accepts them and only the
    // budget limits the work.
    for (int k = 0; k < 2000; ++k)
        segments.emplace_back(VPoint2D(-5e5, k % 40), VPoint2D(5e5, k % 40));
    VConstrainedWarpRegionLinear lines(64, 48, 2);
    ASSERT_TRUE(lines.set_line_segments(segments));
    const std::shared_ptr<VCharCompressedArray> mask = lines.inq_mask();
    // The budget runs out after the first few segments (rows 0 to 3).
    EXPECT_EQ(mask->inq(0, 20, 0), 255);

    auto block = std::make_shared<VConstrainedWarpRegionLinear>(64, 48, 2);
    block->set_mask(block_mask(64, 48, 10, 10, 20, 20), true);
    // A NaN, an infinity and a point inside the block from 10 to 20. The first two get the
    // no_influence distance, so no NaN goes on into the weights, and the last one has distance 0.
    const VPoint2DVec points = points_of({VPoint2D(nan, 5), VPoint2D(5, std::numeric_limits<double>::infinity()),
                                          VPoint2D(15, 15)});
    const VArray d = block->inq_metric_calculator()->inq_point_distances(points);
    EXPECT_EQ(d(0), VConstrainedWarpRegionMetricCalculator::no_influence);
    EXPECT_EQ(d(1), VConstrainedWarpRegionMetricCalculator::no_influence);
    EXPECT_EQ(d(2), 0.0);
}
