// The splines the curve sets fit to their knots during a shape edit, against the same
// systems solved densely: every curve of a person with pinned points (knots placed inside
// their segments) over a run of reshaping vectors, and the photograph drawn through the
// reshaped person either way.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"
#include "Vision/OrvixVisionLib/tests/SplineTestSupport.h"
#include "BodyModelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// The standard person with points pinned off two curves (their knots then sit inside
// their segments) and a prior value dragged on a leg.
std::unique_ptr<BodyModel> pinned_person()
{
    // Set 2 is pinned first, then sets 0 and 1. For the first curve of each, two image points are
    // placed and update_curves refits the set before the next one is touched.
    std::unique_ptr<BodyModel> m = fitted_model();
    for (const int set : {2, 0, 1}) {
        BodyCurveSet& s = *m->inq_curve(static_cast<unsigned>(set));
        const BodyCurve& c = *s.inq_curves()[0];
        const VPoint2D a = c.inq_bone()->inq_vertex1_position(), b = c.inq_bone()->inq_vertex2_position();
        for (const double along : {0.37, 0.71}) {
            // The parameter runs over the curve's segments, so a fraction of their number usually
            // lands inside one: with 15 segments, 0.37 gives 5.55 and 0.71 gives 10.65.
            const VPoint2D on = c.inq_spline_position(along * c.inq_no_splines());
            // The point is pushed outwards from the middle of the bone by 12 percent of its
            // distance from there. A curve point 50 pixels away is pinned at 56, which forces a
            // visible bend.
            EXPECT_TRUE(s.inq_positioner()->set_image_point(on + (on - (a + b) * 0.5) * 0.12, 0, 1, 0));
        }
        s.inq_positioner()->update_curves();
    }
    BodyCurveSetPositioner& leg = *m->inq_curve(3)->inq_positioner();
    VArray mean = leg.inq_gaussian().inq_mean();
    // One element of the prior mean is raised by a fifth and the whole mean is handed back, so the
    // leg's shape changes without any pinned point.
    mean(2) *= 1.2;
    leg.set_mean(mean);
    leg.update_curves();
    return m;
}

// The person with every knot distance scaled by `scale` and the knots' spacing moved.
std::unique_ptr<BodyModel> reshaped(const BodyModel& person, double scale, double spacing)
{
    // The shape is edited as one flat vector. The two masks have the vector's layout and mark with
    // non-zero entries which elements are distances and which are spacings.
    const BodyModelVectoriser vectoriser;
    VArray v = vectoriser.inq_vector(person);
    const VArray distances = vectoriser.inq_distance_mask(person);
    const VArray spacings = vectoriser.inq_spacing_mask(person);
    for (int i = 0; i < v.inq_no_elements(); ++i) {
        if (distances(i) != 0.0)
            v(i) *= scale;
        // The sine gives neighbouring elements different shifts, none larger than the spacing
        // itself. With spacing 0.15, element 2 moves by about 0.148. A spacing of 0 leaves these
        // elements as they were.
        if (spacings(i) != 0.0)
            v(i) += spacing * std::sin(0.7 * i);
    }
    // The vector goes onto a copy, so the person stays unchanged and can be the start of the next
    // shape.
    auto m = std::make_unique<BodyModel>(person);
    vectoriser.apply_vector(*m, v);
    return m;
}

// Every curve's spline refitted from the same knots as the positioner fits them, solved
// densely; `fractional` counts the curves with a knot inside a segment, `largest` is the
// largest difference of a coefficient from the dense one relative to the curve's largest.
struct DenseRefit
{
    int curves = 0;
    int fractional = 0;
    double largest = 0.0;
};

// Compares first, then replaces the spline of each compared curve by its dense solution. The model
// is therefore changed on return, which the drawing test relies on.
DenseRefit refit_densely(BodyModel& m)
{
    DenseRefit result;
    for (BodyCurveSet* set : m.inq_curve_sets()) {
        const BodyCurveSetPositioner& positioner = *set->inq_positioner();
        const VCubicSplineMultCurve1DGauss& model = positioner.inq_model();
        const VArray parameters = model.inq_knot_parameters();
        const VArray values = model.inq_positions_at_knot_parameters();
        const std::vector<BodyCurve*> curves = set->inq_curves();
        // The smaller of the two counts bounds the loop, since the index is used both for the
        // set's curves and for the positioner's knot ranges.
        for (int i = 0; i < std::min(static_cast<int>(curves.size()), positioner.inq_no_curve_params()); ++i) {
            BodyCurve& c = *curves[static_cast<std::size_t>(i)];
            const int first = positioner.inq_first_knot(i);
            const int count = positioner.inq_no_spline_positions(i);
            std::vector<double> x, y, t;
            for (int k = 0; k < count; ++k) {
                // Knot parameters of a set's curves lie one after another in a single array.
                // Subtracting the curve's first knot makes them local: for a curve starting at 16,
                // parameter 19.4 becomes 3.4 and its offset inside the segment is 0.4.
                const double parameter = parameters(first + k);
                const VPoint2D p = c.inq_point_at(VPoint2D(parameter - first, values(first + k)));
                x.push_back(p.x);
                y.push_back(p.y);
                t.push_back(parameter - std::floor(parameter));
            }
            result.fractional += std::any_of(t.begin(), t.end(), [](double f) { return f != 0.0; });
            // The two coordinates are solved separately but with the same offsets, because both
            // belong to the same knots.
            const VArray dx = dense_open_with_offsets(x, t), dy = dense_open_with_offsets(y, t);
            const VCubicSplineCurve2D& fitted = c.inq_spline();
            // Between count knots lie count - 1 cubics of four coefficients, so 16 knots give 60
            // values.
            EXPECT_EQ(dx.inq_no_elements(), 4 * (count - 1));
            EXPECT_EQ(fitted.inq_x().inq_no_splines(), count - 1);
            // EXPECT_EQ records a failure but carries on, so the sizes are tested again here to
            // keep the loops below from reading past the end.
            if (dx.inq_no_elements() != 4 * (count - 1) || fitted.inq_x().inq_no_splines() != count - 1)
                continue;
            VCubicSplineCurve1D dense_x, dense_y;
            double size = 0.0, difference = 0.0;
            for (int k = 0; k < count - 1; ++k)
                for (const auto& [array, curve, out] :
                     {std::tuple(&dx, &fitted.inq_x(), &dense_x), std::tuple(&dy, &fitted.inq_y(), &dense_y)}) {
                    const VCubicSpline1D s = curve->inq_spline(static_cast<unsigned>(k));
                    const double got[4] = {s.inq_a(), s.inq_b(), s.inq_c(), s.inq_d()};
                    for (int j = 0; j < 4; ++j) {
                        // Size and difference are gathered over both coordinates and the whole
                        // curve, so a coefficient near zero does not inflate the relative error.
                        size = std::max(size, std::abs((*array)(4 * k + j)));
                        difference = std::max(difference, std::abs(got[j] - (*array)(4 * k + j)));
                    }
                    out->append_spline(
                        VCubicSpline1D((*array)(4 * k), (*array)(4 * k + 1), (*array)(4 * k + 2), (*array)(4 * k + 3)));
                }
            result.largest = std::max(result.largest, difference / size);
            ++result.curves;
            // Replacing the spline must come after the comparison, as `fitted` refers to the
            // curve's own spline.
            c.set_spline(VCubicSplineCurve2D(dense_x, dense_y));
        }
    }
    return result;
}

VImage smooth_picture(int width, int height)
{
    // The layers are stored one after another, not interleaved. The values stay between 90 and
    // 230, so the conversion to a byte never wraps, and the slow waves keep a tiny shift of the
    // warp from becoming a large colour step.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(3 * width * height));
    std::size_t i = 0;
    for (int layer = 0; layer < 3; ++layer)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes[i++] = static_cast<unsigned char>(160.0 + 70.0 * std::sin(x / 7.0 + 2.0 * layer) *
                                                                    std::cos(y / 9.0 - layer));
    return VImage(bytes.data(), height, width, 3);
}

} // namespace

TEST(BodyCurveSplineFits, ReshapedCurvesAreTheDenseFitsOfTheirKnots)
{
    const std::unique_ptr<BodyModel> person = pinned_person();
    DenseRefit total;
    // Five scales and two spacings give ten shapes. Scale 1 with spacing 0 writes the person's own
    // vector back unchanged.
    for (const double scale : {0.85, 0.97, 1.0, 1.04, 1.2})
        for (const double spacing : {0.0, 0.15}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " spacing " << spacing);
            const std::unique_ptr<BodyModel> m = reshaped(*person, scale, spacing);
            const DenseRefit r = refit_densely(*m);
            total.curves += r.curves;
            total.fractional += r.fractional;
            total.largest = std::max(total.largest, r.largest);
        }
    EXPECT_LE(total.largest, 1e-9);
    // A difference of exactly zero would mean the comparison ran the same arithmetic twice and
    // proved nothing.
    EXPECT_GT(total.largest, 0.0) << "no curve was solved another way than densely";
    EXPECT_GE(total.curves, 100);
    // Twenty over ten shapes asks for two such curves per shape on average. Without them the
    // fractional offsets would hardly be tested.
    EXPECT_GE(total.fractional, 20) << "too few curves with knots inside their segments";
}

TEST(BodyCurveSplineFits, ThePhotographDrawnThroughTheReshapedPersonIsTheDenseOne)
{
    constexpr int width = 400, height = 720;
    const std::unique_ptr<BodyModel> person = pinned_person();
    const VRect view{double(width), double(height)};
    for (const double scale : {0.9, 1.15}) {
        SCOPED_TRACE(scale);
        std::unique_ptr<ZGeneralPixelMap> drawn[2];
        // Both passes build the project and the target in the same way. The dense pass alone
        // refits the target's splines, so any difference between the drawings comes from the
        // solver.
        for (const bool dense : {false, true}) {
            BodyModelProject project(smooth_picture(width, height));
            project.add_body_model_copy(*person);
            project.reset_target_body_models(true);
            const std::unique_ptr<BodyModel> target = reshaped(*person, scale, 0.1);
            if (dense)
                refit_densely(*target);
            *project.inq_target_body_model(0) = *target;
            ImageWarper warper(&project);
            auto display = std::make_unique<ZGeneralPixelMap>(width, height, ZGeneralPixelMap::BGRA8);
            warper.render_warped_image(*project.inq_image()->inq_image_pyramid(), *display, view, 1.0);
            drawn[dense ? 1 : 0] = std::move(display);
        }
        // The reshaping shows: the photograph drawn unwarped differs from both in many places.
        BodyModelProject project(smooth_picture(width, height));
        ZGeneralPixelMap unwarped(width, height, ZGeneralPixelMap::BGRA8);
        VWarpImage::render_image(*project.inq_image()->inq_image_pyramid(), unwarped, view,
                                 VWarpImage::display_background());
        int worst = 0, differing = 0, changed = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool differs = false;
                // Three of the four bytes of a BGRA pixel are compared, leaving out alpha.
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(drawn[0]->row(y)[4 * x + c]) - int(drawn[1]->row(y)[4 * x + c]));
                    worst = std::max(worst, d);
                    differs = differs || d != 0;
                }
                differing += differs;
                // One colour channel is enough to show the warp. The threshold of 8 levels keeps
                // rounding from counting as a change.
                changed += std::abs(int(drawn[0]->row(y)[4 * x]) - int(unwarped.row(y)[4 * x])) > 8;
            }
        EXPECT_GT(changed, 2000);
        // Rounding to bytes can tip a value to the neighbouring level, so a difference of one is
        // accepted, in at most 20 of the 288000 pixels.
        EXPECT_LE(worst, 1);
        EXPECT_LE(differing, 20) << "pixels of the " << width * height << " differ";
    }
}
