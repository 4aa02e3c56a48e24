/*
 * Moves mouth landmarks onto traced lip lines by weighing a shape prior against the bend of the
 * line. Each placing method hands the current landmarks to the shape models, reduces the mixture
 * it gets back to its strongest component, and writes the chosen points into the caller's vector.
 * Most lines go through a column search that adds a curvature term to the prior's log probability;
 * the outer lower line takes its columns straight from the component's mean. Because the landmarks
 * are edited in place, the order of calls matters: later priors are requested with points already
 * moved. The placer itself is not changed by placing.
 */
#include "Vision/OrvixFaceLib/Mouth/VLipPointPlacer.h"

#include "Vision/OrvixFaceLib/Mouth/VLipShapeModels.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

#include <algorithm>
#include <cmath>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Taps 1 ... 16 of the 31-tap smoothing second-difference kernel; taps 17 ...
// 31 mirror taps 15 ... 1.
constexpr double half_kernel[16] = {-0.00664667056, -0.00751888114, -0.00977829235, -0.0129813922,
                                    -0.0163820697,  -0.0190416902,  -0.0199999673,  -0.0184737122,
                                    -0.0140414615,  -0.00677205182, 0.00273513976,  0.0134131617,
                                    0.0238870022,   0.0327020686,   0.0385784176,   0.0406407984};

double kernel_tap(int i) // i = 0 ... 30
{
    // Tap 15 is the centre and is used once; i = 16 reads entry 14 and i = 30 reads entry 0. The
    // 31 taps sum to almost zero, so a constant row offset gives practically no response where the
    // whole kernel fits on the line.
    return half_kernel[i <= 15 ? i : 30 - i];
}

// Dimensions 2k, 2k + 1 of a Gaussian.
VProbModelMVarGauss point_marginal(const VProbModelMVarGauss& g, int k)
{
    // Coordinates are stored as x, y pairs, so k = 1 keeps dimensions 2 and 3, the column and then
    // the row.
    VArray keep(g.inq_no_dims(), 1);
    keep(2 * k) = 1.0;
    keep(2 * k + 1) = 1.0;
    return g.inq_marginal_distribution(keep);
}

// The most probable component of a mixture, over its dimensions first ...
// first + 2 n - 1; the empty Gaussian when the mixture has none or too few.
VProbModelMVarGauss leading_points(const VProbModelMixGauss& prior, int first, int n)
{
    // With first = 4 and n = 3 the mixture needs at least 10 dimensions. Callers recognise the
    // empty Gaussian by its dimension count and then place nothing.
    if (prior.inq_no_gaussians() < 1 || prior.inq_no_dims() < first + 2 * n)
        return VProbModelMVarGauss();
    // One component is taken instead of the mixture's overall mean, which can fall between two
    // likely shapes and match neither.
    const VProbModelMVarGauss g = prior.inq_gaussian(static_cast<unsigned>(prior.inq_weights().inq_most_probable()));
    VArray keep(g.inq_no_dims(), 1);
    for (int i = first; i < first + 2 * n; ++i)
        keep(i) = 1.0;
    return g.inq_marginal_distribution(keep);
}

} // namespace

VLipPointPlacer::VLipPointPlacer(int mouth_width_in, int mouth_height_in)
    : mouth_height(mouth_height_in), mouth_width(mouth_width_in)
{
}

std::vector<double> VLipPointPlacer::inq_curvature(const VArrayInt& line)
{
    const int w = line.inq_no_elements();
    std::vector<double> v(static_cast<std::size_t>(w));
    double mean = 0.0;
    for (int x = 0; x < w; ++x)
        mean += line.inq(x);
    // The lower bound of 1 avoids dividing by zero for an empty line, which yields an empty
    // result.
    mean /= std::max(w, 1);
    for (int x = 0; x < w; ++x)
        v[static_cast<std::size_t>(x)] = line.inq(x) - mean;
    // Same-size convolution (zeros beyond the ends; the columns those reach
    // are cleared below anyway).
    std::vector<double> smooth(static_cast<std::size_t>(w), 0.0);
    for (int x = 0; x < w; ++x) {
        double s = 0.0;
        for (int t = 0; t < 31; ++t) {
            // Tap 15 falls on column x itself, so the result is not shifted sideways.
            const int j = x + 15 - t;
            if (j >= 0 && j < w)
                s += kernel_tap(t) * v[static_cast<std::size_t>(j)];
        }
        smooth[static_cast<std::size_t>(x)] = s;
    }
    std::vector<double> s(static_cast<std::size_t>(w), 0.0);
    // Column 16 is the first whose left neighbour, 15, had all 31 taps on the line (columns 0 to
    // 30); the right end mirrors this. A line of 32 columns or fewer therefore gets zeros
    // throughout.
    for (int x = 16; x < w - 16; ++x)
        s[static_cast<std::size_t>(x)] = smooth[static_cast<std::size_t>(x - 1)] -
                                         2.0 * smooth[static_cast<std::size_t>(x)] +
                                         smooth[static_cast<std::size_t>(x + 1)];
    return s;
}

VPoint2DVec VLipPointPlacer::pick_three_points(const VArrayInt& line, const VProbModelMVarGauss& gaussian,
                                               double q) const
{
    VPoint2DVec picks(3);
    // The smaller of the two widths keeps x valid for both the line and its curvature signal.
    const int w = std::min(line.inq_no_elements(), static_cast<int>(mouth_width));
    if (gaussian.inq_no_dims() < 6 || w < 1)
        return picks;
    const std::vector<double> s = inq_curvature(line);
    int start = 0;
    VArray xy(2, 1);
    for (int k = 0; k < 3; ++k) {
        const VProbModelMVarGauss marginal = point_marginal(gaussian, k);
        const double mx = marginal.inq_mean()(0);
        // Four stored elements mean a full 2 x 2 matrix that can be indexed directly; any other
        // storage is read through the full covariance.
        const double vy = marginal.inq_covariance().inq_no_elements() == 4 ? marginal.inq_covariance()(1, 1)
                                                                             : marginal.inq_full_covariance()(1, 1);
        const double spread = 2.0 * std::sqrt(std::max(vy, 0.0));
        // The window also starts no further left than the column after the previous pick. With
        // mean column 40, spread 6 and a previous pick at 36, the columns tried are 37 to 45,
        // since the upper bound is exclusive.
        const int from = std::max(static_cast<int>(std::floor(mx - spread)), start);
        const int to = std::min(static_cast<int>(std::floor(mx + spread)), w - 1);
        double best = -1e200;
        int best_x = -1;
        for (int x = std::max(from, 0); x < to; ++x) {
            xy(0) = x;
            xy(1) = line.inq(x);
            // Points 0 and 2 sit where the line bends one way, point 1 where
            // it bends the other.
            const double curvature = k == 1 ? std::exp(-q * s[static_cast<std::size_t>(x)])
                                             : std::exp(q * s[static_cast<std::size_t>(x)]);
            // The curvature term is exponential: q = 20 and s = 0.05 add about 2.72 to an outer
            // point but 0.37 to the middle one. A small q keeps the term near 1, leaving the
            // choice mostly to the prior.
            const double score = marginal.inq_one_log_prob(xy) + curvature;
            // The strict comparison keeps the leftmost column on a tie.
            if (score > best) {
                best = score;
                best_x = x;
            }
        }
        if (best_x >= 0)
            picks[k] = VPoint2D(best_x, line.inq(best_x));
        start = static_cast<int>(std::lround(picks[k].x + 1.0));
    }
    return picks;
}

void VLipPointPlacer::place_three(const VArrayInt& line, const VProbModelMixGauss& prior, double curvature_weight,
                                  VPoint2DVec& points, const int (&targets)[3], const int* twins) const
{
    const VPoint2DVec picks = pick_three_points(line, leading_points(prior, 4, 3), curvature_weight);
    for (int k = 0; k < 3; ++k) {
        // A pick without a column keeps the landmark where it was.
        if (!picks[k].valid)
            continue;
        points[targets[k]] = picks[k];
        if (twins)
            points[twins[k]] = picks[k];
    }
}

void VLipPointPlacer::place_outer_upper(const VArrayInt& line, const VLipShapeModels& models, VPoint2DVec& points,
                                        bool open) const
{
    const int targets[3] = {61, 62, 63};
    place_three(line, models.inq_outer_upper_shape(points, open),
                open ? outer_upper_curvature_open : outer_upper_curvature_closed, points, targets, nullptr);
    // This part must follow place_three, because 60 and 64 are derived from the new 61 and 63. The
    // corners 59 and 65 are only read.
    const int w = std::min(line.inq_no_elements(), static_cast<int>(mouth_width));
    auto halfway = [&](const VPoint2D& corner, const VPoint2D& inner) {
        // Corner column 20 and inner column 35 give 27.5, hence column 27.
        const int x = static_cast<int>(std::floor((corner.x + inner.x) / 2.0));
        if (x >= 0 && x < w)
            return VPoint2D(x, line.inq(x));
        // Off the line there is no traced row to read, so the mean of the two rows stands in.
        return VPoint2D(x, std::floor((corner.y + inner.y) / 2.0));
    };
    points[60] = halfway(points[59], points[61]);
    points[64] = halfway(points[65], points[63]);
}

void VLipPointPlacer::place_inner_upper(const VArrayInt& line, const VLipShapeModels& models,
                                        VPoint2DVec& points) const
{
    // The picks run left to right while these landmark numbers fall, so the first pick belongs to
    // 68.
    const int targets[3] = {68, 67, 66};
    place_three(line, models.inq_inner_upper_shape(points), inner_upper_curvature, points, targets, nullptr);
}

void VLipPointPlacer::place_inner_lower(const VArrayInt& line, const VLipShapeModels& models,
                                        VPoint2DVec& points) const
{
    const int targets[3] = {69, 70, 71};
    place_three(line, models.inq_inner_lower_shape(points), inner_lower_curvature, points, targets, nullptr);
}

void VLipPointPlacer::place_inner_closed(const VArrayInt& line, const VLipShapeModels& models,
                                         VPoint2DVec& points) const
{
    const int targets[3] = {68, 67, 66};
    // Each twin receives the same pick as its partner, which gives the inner outline zero height
    // at these three points.
    const int twins[3] = {69, 70, 71};
    place_three(line, models.inq_closed_line_shape(points), lips_meet_curvature, points, targets, twins);
}

void VLipPointPlacer::place_outer_lower(const VArrayInt& line, const VLipShapeModels& models, VPoint2DVec& points,
                                       bool open) const
{
    const VProbModelMVarGauss g = leading_points(models.inq_outer_lower_shape(points, open), 4, 5);
    const int w = std::min(line.inq_no_elements(), static_cast<int>(mouth_width));
    // Without a usable prior all five landmarks stay as they were.
    if (g.inq_no_dims() < 10 || w < 1)
        return;
    const int targets[5] = {76, 75, 74, 73, 72};
    for (int k = 0; k < 5; ++k) {
        int x = static_cast<int>(g.inq_mean()(2 * k));
        // A mean outside the line falls back to the landmark's present column. For w = 100, a mean
        // of 103.6 becomes 103 and is rejected, so a landmark at 97.8 gives column 97.
        if (x < 0 || x > w - 1)
            x = static_cast<int>(points[targets[k]].x);
        // The fallback column may lie outside the line too, so it is clamped before the row is
        // read.
        x = std::clamp(x, 0, w - 1);
        points[targets[k]] = VPoint2D(x, line.inq(x));
    }
}

} // namespace OrvixFaceLib
