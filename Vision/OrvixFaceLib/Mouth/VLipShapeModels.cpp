/*
 * Loads Gaussian mixtures of lip shapes and turns them into priors for single lip lines. Each
 * public prior query builds a 0/1 mask over the entries of the flattened shape vector and hands it
 * to position_prior, which conditions the shape mixture, or to shape_prior, which takes a marginal
 * of the error mixture and re-weights it. The masks depend on the point order of the shape vector:
 * point i fills entries 2i and 2i + 1. Until init has succeeded, or when the mouth landmarks are
 * missing, the priors come back as default-constructed mixtures.
 */
#include "Vision/OrvixFaceLib/Mouth/VLipShapeModels.h"

#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include <cmath>
#include <initializer_list>
#include <utility>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

constexpr int open_dims = 36;
constexpr int closed_dims = 30;

// A 0/1 column of n entries with 1 at the listed ranges [first, last].
VArray mask_of(int n, std::initializer_list<std::pair<int, int>> ranges)
{
    // Relies on a new array being zero. Both ends of a range are included, and entries from n on
    // are dropped.
    VArray mask(n, 1);
    for (const auto& [first, last] : ranges)
        for (int i = first; i <= last && i < n; ++i)
            mask(i) = 1.0;
    return mask;
}

// Turns the entries to predict into the entries that are given, which is the mask position_prior
// passes on.
VArray inverted(const VArray& mask)
{
    VArray result(mask.inq_no_rows(), 1);
    for (int i = 0; i < mask.inq_no_rows(); ++i)
        result(i) = mask(i) != 0.0 ? 0.0 : 1.0;
    return result;
}

// Reads one mixture file into its member; false when the file cannot be
// opened or its mixture cannot be read.
bool read_mixture(const VString& file_name, std::unique_ptr<VProbModelMixGauss>& member)
{
    // The member is replaced only after the file has opened, so a file that cannot be opened
    // leaves an earlier mixture there, while a failed Read leaves the new object. The loaded flag,
    // not the pointer, therefore tells whether the priors may use it.
    try {
        VFile file(file_name, VFile::binary_read);
        member = std::make_unique<VProbModelMixGauss>();
        const bool ok = member->Read(file);
        file.close();
        return ok;
    } catch (const VException&) {
        return false;
    }
}

// Symmetric up to rounding: each pair of entries agrees to within 1e-9 of
// the entries' natural scale, the root of the two variances. The Cholesky
// factor reads one triangle only, so a matrix it accepts may still be far
// from symmetric, and its marginals then have no inverse.
bool is_symmetric(const VArray& m)
{
    if (!m.is_square())
        return false;
    // Comparing below the diagonal covers each pair once. With variances 4 and 9 the scale is 6
    // and the tolerance 6e-9. The negated <= also turns down a NaN, for which every comparison is
    // false.
    for (int i = 0; i < m.inq_no_rows(); ++i)
        for (int j = 0; j < i; ++j)
            if (!(std::fabs(m(i, j) - m(j, i)) <= 1e-9 * std::sqrt(std::fabs(m(i, i) * m(j, j)))))
                return false;
    return true;
}

// The queries condition and marginalise every component, which needs its
// covariance: a component with a non-finite mean, without a covariance (only
// an inverse), or whose covariance is not symmetric positive definite (not
// symmetric, no Cholesky factor or no inverse, a variance not above 0) has no
// density to take, and non-finite or negative weights give no
// responsibilities.
bool has_densities(const VProbModelMixGauss& mixture)
{
    // A mixture without components passes this loop; fits turns it down afterwards by its count.
    for (int k = 0; k < mixture.inq_no_gaussians(); ++k) {
        const VProbModelMVarGauss g = mixture.inq_gaussian(static_cast<unsigned int>(k));
        const VArray& covariance = g.inq_covariance();
        if (!g.inq_mean().inq_is_finite() || covariance.is_empty() || !covariance.inq_is_finite())
            return false;
        switch (g.inq_covariance_type()) {
        case VProbModelMVarGauss::full:
            if (!is_symmetric(covariance) || covariance.inq_is_cholesky().is_empty() ||
                covariance.inq_inverse_sym_def().is_empty())
                return false;
            break;
        // For these types each stored element is tested as a variance.
        case VProbModelMVarGauss::diagonal:
        case VProbModelMVarGauss::spherical:
            for (int i = 0; i < covariance.inq_no_elements(); ++i)
                if (!(covariance(i) > 0.0))
                    return false;
            break;
        default: return false;
        }
    }
    // Kept in a named local because the reference taken next may point into it.
    const VProbModelCat mixture_weights = mixture.inq_weights();
    const VArray& weights = mixture_weights.inq_probabilities();
    for (int i = 0; i < weights.inq_no_elements(); ++i)
        if (!std::isfinite(weights(i)) || weights(i) < 0.0)
            return false;
    return true;
}

// Dereferences both pointers, so init calls it only after all four reads have succeeded. Only the
// shape mixture needs the test for at least one component, since the error mixture must have the
// same number.
bool fits(const VProbModelMixGauss* shape, const VProbModelMixGauss* error, int dims, const char* state)
{
    if (!has_densities(*shape) || !has_densities(*error)) {
        report_diagnostic("VLipShapeModels::init -- a %s-mouth mixture has a component without a density\n", state);
        return false;
    }
    if (shape->inq_no_gaussians() < 1 || shape->inq_no_dims() != dims || error->inq_no_dims() != dims ||
        error->inq_no_gaussians() != shape->inq_no_gaussians()) {
        report_diagnostic("VLipShapeModels::init -- the %s-mouth mixtures do not fit: %d and %d dimensions (%d "
                          "expected), %d shape and %d error components\n",
                          state, shape->inq_no_dims(), error->inq_no_dims(), dims, shape->inq_no_gaussians(),
                          error->inq_no_gaussians());
        return false;
    }
    return true;
}

} // namespace

VLipShapeModels::VLipShapeModels(int mouth_width_in, int mouth_height_in)
    : mouth_height(mouth_height_in), mouth_width(mouth_width_in)
{
}

VLipShapeModels::~VLipShapeModels() = default;

bool VLipShapeModels::init(const VString& folder)
{
    // Cleared first, so that a failed second init shuts off the priors even though mixtures from
    // the first may still be held.
    loaded = false;
    const VString base = with_trailing_slash(folder);
    const int w = mouth_width, h = mouth_height;
    // For a mouth of 80 by 60 this reads lip_error_dist_qz_80_60.bin. Each later step starts with
    // ok, so the first failure skips all the remaining reads and checks.
    bool ok = read_mixture(base + VString::format("lip_error_dist_qz_%d_%d.bin", w, h), lip_error_closed);
    ok = ok && read_mixture(base + VString::format("lip_error_dist_qz_%d_%d_open.bin", w, h), lip_error_open);
    ok = ok && read_mixture(base + VString::format("lip_dist_%d_%d.bin", w, h), lip_dist_closed);
    ok = ok && read_mixture(base + VString::format("lip_dist_%d_%d_open.bin", w, h), lip_dist_open);
    // The shape mixture's responsibilities become the error mixture's
    // weights, and the queries index the shape vectors by entry: mixtures of
    // other sizes are refused here rather than misread later.
    ok = ok && fits(lip_dist_closed.get(), lip_error_closed.get(), closed_dims, "closed");
    ok = ok && fits(lip_dist_open.get(), lip_error_open.get(), open_dims, "open");
    loaded = ok;
    return ok;
}

const VProbModelMixGauss* VLipShapeModels::inq_shape_mixture(bool open) const
{
    return open ? lip_dist_open.get() : lip_dist_closed.get();
}

const VProbModelMixGauss* VLipShapeModels::inq_error_mixture(bool open) const
{
    return open ? lip_error_open.get() : lip_error_closed.get();
}

VArray VLipShapeModels::inq_shape_vector(const VPoint2DVec& landmarks, bool open)
{
    // Does not check the landmarks itself; the member queries call has_mouth_landmarks before
    // coming here.
    const VPoint2DVec points = open ? inq_open_lip_shape_points(landmarks) : inq_closed_lip_shape_points(landmarks);
    VArray s(2 * points.size(), 1);
    for (int i = 0; i < points.size(); ++i) {
        // x and y alternate: point 6, the second corner, goes to entries 12 and 13.
        s(2 * i) = points[i].x;
        s(2 * i + 1) = points[i].y;
    }
    return s;
}

VArray VLipShapeModels::inq_component_weights(const VPoint2DVec& landmarks, bool open) const
{
    const VProbModelMixGauss* shape = inq_shape_mixture(open);
    if (!loaded || !shape || !has_mouth_landmarks(landmarks))
        return VArray();
    return shape->inq_responsibilities(inq_shape_vector(landmarks, open));
}

VProbModelMixGauss VLipShapeModels::position_prior(const VPoint2DVec& landmarks, bool open,
                                                   const VArray& predicted) const
{
    const VProbModelMixGauss* shape = inq_shape_mixture(open);
    if (!loaded || !shape || !has_mouth_landmarks(landmarks))
        return VProbModelMixGauss();
    // The entries outside the predicted ones are held at their current landmark values. Predicting
    // entries 2 - 11 thus gives a mixture over 10 dimensions, in the same mouth-frame coordinates
    // as the landmarks.
    return shape->inq_conditional_distribution(inverted(predicted), inq_shape_vector(landmarks, open));
}

VProbModelMixGauss VLipShapeModels::shape_prior(const VPoint2DVec& landmarks, bool open, const VArray& kept,
                                                bool translated) const
{
    const VProbModelMixGauss* error = inq_error_mixture(open);
    if (!loaded || !error || !has_mouth_landmarks(landmarks))
        return VProbModelMixGauss();
    // Without translation the result stays a distribution of errors around the current points.
    VProbModelMixGauss m = error->inq_marginal_distribution(kept);
    if (translated) {
        const VArray s = inq_shape_vector(landmarks, open);
        int n = 0;
        for (int i = 0; i < kept.inq_no_rows(); ++i)
            n += kept(i) != 0.0 ? 1 : 0;
        // Packs the kept entries in ascending order to match the marginal's dimensions: with 0 - 1
        // and 12 - 19 kept, n is 10 and offset(2) takes s(12).
        VArray offset(n, 1);
        for (int i = 0, j = 0; i < kept.inq_no_rows(); ++i)
            if (kept(i) != 0.0)
                offset(j++) = s(i);
        m.translate(offset);
    }
    // Error component k belongs to shape component k, so the responsibilities of the current shape
    // can replace the error mixture's own weights. This is why fits insists on equal component
    // counts.
    VProbModelCat weights;
    weights.set(inq_component_weights(landmarks, open));
    m.set_weights(weights);
    return m;
}

// Predicts the five points between the corners; the corners themselves are among the given
// entries.
VProbModelMixGauss VLipShapeModels::inq_outer_upper_position(const VPoint2DVec& landmarks, bool open) const
{
    return position_prior(landmarks, open, mask_of(open ? open_dims : closed_dims, {{2, 11}}));
}

// Unlike the other position priors, this one predicts both corners along with the three inner
// points, so its result has 10 dimensions.
VProbModelMixGauss VLipShapeModels::inq_inner_upper_position(const VPoint2DVec& landmarks) const
{
    return position_prior(landmarks, true, mask_of(open_dims, {{0, 1}, {12, 19}}));
}

VProbModelMixGauss VLipShapeModels::inq_inner_lower_position(const VPoint2DVec& landmarks) const
{
    return position_prior(landmarks, true, mask_of(open_dims, {{20, 25}}));
}

// Only the three points between the corners are predicted, giving 6 dimensions.
VProbModelMixGauss VLipShapeModels::inq_closed_line_position(const VPoint2DVec& landmarks) const
{
    return position_prior(landmarks, false, mask_of(closed_dims, {{14, 19}}));
}

// The outer lower line is the last five points in both states, so counting back from n gives 26 -
// 35 open and 20 - 29 closed.
VProbModelMixGauss VLipShapeModels::inq_outer_lower_position(const VPoint2DVec& landmarks, bool open) const
{
    const int n = open ? open_dims : closed_dims;
    return position_prior(landmarks, open, mask_of(n, {{n - 10, n - 1}}));
}

// Entries 0 - 13 run from corner to corner, so the second corner ends up in dimensions 12 - 13
// here and not in 2 - 3 as in the other line shapes.
VProbModelMixGauss VLipShapeModels::inq_outer_upper_shape(const VPoint2DVec& landmarks, bool open) const
{
    return shape_prior(landmarks, open, mask_of(open ? open_dims : closed_dims, {{0, 13}}), true);
}

VProbModelMixGauss VLipShapeModels::inq_inner_upper_shape(const VPoint2DVec& landmarks) const
{
    return shape_prior(landmarks, true, mask_of(open_dims, {{0, 1}, {12, 19}}), true);
}

VProbModelMixGauss VLipShapeModels::inq_inner_lower_shape(const VPoint2DVec& landmarks) const
{
    return shape_prior(landmarks, true, mask_of(open_dims, {{0, 1}, {12, 13}, {20, 25}}), true);
}

VProbModelMixGauss VLipShapeModels::inq_closed_line_shape(const VPoint2DVec& landmarks) const
{
    return shape_prior(landmarks, false, mask_of(closed_dims, {{0, 1}, {12, 19}}), true);
}

// Two corners and five line points give 14 dimensions in either state.
VProbModelMixGauss VLipShapeModels::inq_outer_lower_shape(const VPoint2DVec& landmarks, bool open) const
{
    const int n = open ? open_dims : closed_dims;
    return shape_prior(landmarks, open, mask_of(n, {{0, 1}, {12, 13}, {n - 10, n - 1}}), true);
}

// Passes false for translated: the caller gets the error around the corner and not a position.
VProbModelMixGauss VLipShapeModels::inq_left_corner_offset(const VPoint2DVec& landmarks, bool open) const
{
    return shape_prior(landmarks, open, mask_of(open ? open_dims : closed_dims, {{0, 1}}), false);
}

VProbModelMixGauss VLipShapeModels::inq_right_corner_offset(const VPoint2DVec& landmarks, bool open) const
{
    return shape_prior(landmarks, open, mask_of(open ? open_dims : closed_dims, {{12, 13}}), false);
}

} // namespace OrvixFaceLib
