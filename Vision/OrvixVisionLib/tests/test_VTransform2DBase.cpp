// The transform interface written once for every transform: type names,
// point, point-list, array and contour mapping, the point-vector fit front
// end and the whole-array resampling modes.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"

#include <numbers>

using namespace OrvixVisionLib;

TEST(VTransform2DBase, TypeNamesBothWays)
{
    // Both the first value past the known types, 7, and a negative one must give the fallback
    // name.
    const struct {
        int type;
        const char* name;
    } names[] = {{0, "Euclidean"},     {1, "Similarity"}, {2, "Affine"},  {3, "Projective"}, {4, "MLS_Euclidean"},
                 {5, "MLS_Affine"},    {6, "MLS_Similarity"}, {7, "Unknown"}, {-1, "Unknown"}};
    for (const auto& n : names)
        EXPECT_EQ(VTransform2DBase::type_to_string(n.type), n.name) << n.type;

    // The lookup ignores case and is not a strict inverse: type 7 is named "Unknown", but
    // "Unknown" looks up as 0, the same type as "rigid".
    const struct {
        const char* name;
        int type;
    } lookups[] = {{"MLS_Similarity", 6}, {"mls_affine", 5}, {"Affine", 2}, {"PROJECTIVE", 3},
                   {"similarity", 1},     {"rigid", 0},      {"", 0},       {"Unknown", 0}};
    for (const auto& l : lookups)
        EXPECT_EQ(VTransform2DBase::string_to_type(l.name), l.type) << l.name;
}

TEST(VTransform2DBase, PointsArraysAndContours)
{
    const VTransform2DEuc shift(0.0, 1.0, 0.0);
    // Mapping goes through the base reference, so the shared interface is exercised; the Euclidean
    // transform only supplies a shift of +1 in x.
    const VTransform2DBase& t = shift;

    // Point lists keep their length; invalid points become (0, 0) invalid.
    const std::vector<VPoint2D> list = t.apply(std::vector<VPoint2D>{VPoint2D(1, 2), VPoint2D()});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], VPoint2D(2, 2));
    EXPECT_TRUE(list[0].valid);
    // The shift is not applied to an invalid entry: a shifted origin would read (1, 0).
    EXPECT_EQ(list[1], VPoint2D(0, 0));
    EXPECT_FALSE(list[1].valid);
    EXPECT_TRUE(t.apply(VPoint2DVec()).empty());

    // 2 x N arrays column by column; other shapes refused.
    const double xy[6] = {1, 2, 3, 4, 5, 6};
    // Row 0 holds x and row 1 holds y, so the columns are (1, 4), (2, 5), (3, 6) and become (2,
    // 4), (3, 5), (4, 6).
    const VArray mapped = t.apply(VArray(2, 3, xy));
    const double expected[6] = {2, 3, 4, 4, 5, 6};
    EXPECT_EQ(mapped, VArray(2, 3, expected));
    const double as_point[2] = {2, 5};
    EXPECT_EQ(t * VArray(as_point, 2), VArray(std::vector<double>{3, 5}));
    {
        ReportCapture capture;
        EXPECT_EQ(t.apply(static_cast<const VArrayBase&>(VArray(3, 2))).inq_no_elements(), 0);
        EXPECT_EQ(capture.last(), "VTransform2DBase::apply -- data must be 2xN");
        // Two rows are not enough: the third dimension also gets the array refused, with a second
        // report and an empty result.
        EXPECT_EQ(t.apply(static_cast<const VArrayBase&>(VArray(2, 2, 2))).inq_no_elements(), 0);
        EXPECT_EQ(capture.count(), 2);
    }

    // Contours come out open.
    const VContour closed(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(1, 1), true);
    const VContour open = t.apply(closed);
    EXPECT_FALSE(open.is_closed());
    // Three points remain: opening the contour does not append the first point again to keep the
    // closing edge.
    EXPECT_EQ(open.inq_points(), VPoint2DVec(VPoint2D(1, 0), VPoint2D(2, 0), VPoint2D(2, 1)));
    const VContourVec both = t.apply(VContourVec(closed, closed));
    ASSERT_EQ(both.size(), 2);
    EXPECT_FALSE(both[1].is_closed());
    EXPECT_EQ(both[1].inq_points(), open.inq_points());

    const VQuad quad = t * VQuad();
    // Point 3 of a default quad lies at (1, 1), hence (2, 1) after the shift.
    EXPECT_EQ(quad.inq_point_3(), VPoint2D(2, 1));
}

TEST(VTransform2DBase, PointVectorFitFrontEnd)
{
    ReportCapture capture;
    // Starting from a scaling by 2 makes a refused fit visible, since a11 must still be 2
    // afterwards, while the fit below has to bring it to 1.
    VTransform2DAff aff(2, 0, 0, 2, 0, 0);
    VTransform2DBase& t = aff;
    EXPECT_FALSE(t.compute(VPoint2DVec(3), VPoint2DVec(4)));
    EXPECT_EQ(capture.last(), "VTransform2DBase::compute -- the two points vectors must be the same size\n");
    EXPECT_EQ(aff.a11, 2.0); // nothing changed

    // Only the pairs with both points valid enter the fit: pair 1 is an
    // outlier, but its target is invalid.
    const VTransform2DAff truth(1, 2, -1, 3, 5, 7);
    // Without pair 1, the sources (0, 0), (0, 1) and (2, 3) remain. They are not collinear, and
    // three pairs give six equations for six coefficients, so the fit must reproduce the truth
    // exactly up to rounding.
    VPoint2DVec source(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(0, 1), VPoint2D(2, 3));
    VPoint2DVec target = truth * source;
    target[1] = VPoint2D();
    // Writing x leaves the valid flag false, so the pair must be skipped because of its flag,
    // whatever its coordinates are.
    target[1].x = 100;
    ASSERT_TRUE(t.compute(static_cast<const VPoint2DVec&>(source), static_cast<const VPoint2DVec&>(target)));
    EXPECT_TRUE(aff.is_equal(truth, 1e-9));
    // The forwarding entries reach the same fit.
    VTransform2DAff again;
    // Here the vectors are passed as non-const, without the casts used above, and on the derived
    // type instead of the base.
    ASSERT_TRUE(again.compute(source, target));
    EXPECT_TRUE(again.is_equal(truth, 1e-9));
}

TEST(VTransform2DBase, WholeArrayClippingModes)
{
    const VArray image(4, 6); // 4 rows, 6 columns
    VTransform2DEuc quarter;
    // The pivot (3, 2) is the middle of 6 columns by 4 rows, and a quarter turn swaps the two
    // extents.
    quarter.set_rotation_about(VPoint2D(3, 2), std::numbers::pi / 2);

    // Mode 0 keeps the size of the input, whatever the rotation moves outside it.
    const VArray own = quarter.apply(image, 0);
    EXPECT_EQ(own.inq_no_rows(), 4);
    EXPECT_EQ(own.inq_no_cols(), 6);
    // Mode 1 sizes the result to hold the whole turned picture, here 6 rows by 4 columns.
    const VArray whole = quarter.apply(image, 1);
    EXPECT_EQ(whole.inq_no_rows(), 6);
    EXPECT_EQ(whole.inq_no_cols(), 4);

    ReportCapture capture;
    // Mode 2 is refused with an empty array and a report, whose text is compared in full, spelling
    // included.
    EXPECT_EQ(quarter.apply(image, 2).inq_no_elements(), 0);
    EXPECT_EQ(capture.last(), "VTrannsform2DAff::apply to image - internal clipping not yet implemented");
}
