/*
 * Geometry of the finder's eye observations: building and fitting eye ellipses, and carrying whole
 * observations between rotated or scaled images. Every transfer runs through map_observation or
 * map_ellipse with a pair of functions, one for points and one for vectors, because offsets must
 * move positions but not axes. Pixel coordinates name pixel centres, hence the half-pixel shifts
 * around each point conversion. Mapped ellipses are brought back to orthogonal axes, since later
 * distance tests depend on that.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"

#include "Vision/OrvixFaceLib/EyeFinder/EyeMapProcessing.h"
#include "Vision/OrvixFaceLib/EyeFinder/RotationFrame.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace OrvixFaceLib {

namespace {

// Orthonormal eigenvectors of a symmetric 2 x 2 matrix, larger eigenvalue first.
void symmetric_eigen(double a, double b, double c, double lambda[2], cv::Point2d e[2])
{
    const cv::Matx22d m(a, b, b, c);
    cv::Mat values, vectors;
    cv::eigen(cv::Mat(m), values, vectors);
    for (int i = 0; i < 2; ++i) {
        // cv::eigen returns the eigenvalues in descending order and the eigenvectors as rows. The
        // sign of a vector is arbitrary, so an axis may come out pointing the opposite way.
        lambda[i] = values.at<double>(i);
        e[i] = cv::Point2d(vectors.at<double>(i, 0), vectors.at<double>(i, 1));
    }
}

using PointMap = std::function<cv::Point2d(cv::Point2d)>;

AxisEllipse map_ellipse(const AxisEllipse& in, const PointMap& point, const PointMap& vector)
{
    const cv::Point2d c = point({in.cx, in.cy});
    const cv::Point2d a1 = vector({in.a1x, in.a1y});
    const cv::Point2d a2 = vector({in.a2x, in.a2y});
    AxisEllipse out{c.x, c.y, a1.x, a1.y, a2.x, a2.y};
    // Unequal scaling destroys orthogonality: axes (1, 1) and (-1, 1) scaled by (2, 1) become (2,
    // 1) and (-2, 1). The new axes are ordered by length, so a1 and a2 may trade roles in the
    // result.
    out.make_principal_axes();
    return out;
}

// The parts of an observation whose flags are set, carried through a point map and a
// vector map; the eye map's pixels stay as they are.
EyeObservation map_observation(const EyeObservation& in, const PointMap& point, const PointMap& vector)
{
    // Parts whose flag is not set keep their defaults in the result instead of stale coordinates.
    EyeObservation out;
    if (in.valid) {
        out.valid = true;
        out.eye_ellipse = map_ellipse(in.eye_ellipse, point, vector);
    }
    if (in.corners_valid) {
        out.corners_valid = true;
        out.left_corner = point(in.left_corner);
        out.right_corner = point(in.right_corner);
    }
    if (!in.eye_mask.empty() && in.eye_mask.data && in.eye_mask.total() > 0) {
        // A deep copy, so later drawing into one observation's map does not alter the other. The
        // map is not resampled; its frame vectors take up the rotation or scale.
        out.eye_mask = in.eye_mask.clone();
        const cv::Point2d o = point({in.mask_frame.x, in.mask_frame.y});
        const cv::Point2d u = vector({in.mask_frame.ux, in.mask_frame.uy});
        const cv::Point2d v = vector({in.mask_frame.vx, in.mask_frame.vy});
        out.mask_frame = {o.x, o.y, u.x, u.y, v.x, v.y};
    }
    if (in.eyelids_valid) {
        out.eyelids_valid = true;
        for (int i = 0; i < 6; ++i)
            out.eyelids[i] = point(in.eyelids[i]);
    }
    if (in.iris_valid) {
        out.iris_valid = true;
        out.iris_ellipse = map_ellipse(in.iris_ellipse, point, vector);
    }
    out.pupil_ratio = in.pupil_ratio;
    return out;
}

// The returned function holds a reference to the frame, so it must not outlive it; the callers
// here use it within a single call. The matrix works in coordinates where the first pixel's centre
// is 0.5, which explains the shift before and after.
PointMap frame_into_point(const RotationFrame& f)
{
    return [&f](cv::Point2d p) {
        const double x = p.x + 0.5, y = p.y + 0.5;
        return cv::Point2d(f.matrix[0][0] * x + f.matrix[0][1] * y + f.matrix[0][2] - 0.5,
                           f.matrix[1][0] * x + f.matrix[1][1] * y + f.matrix[1][2] - 0.5);
    };
}

PointMap frame_into_vector(const RotationFrame& f)
{
    return [&f](cv::Point2d v) {
        return cv::Point2d(f.matrix[0][0] * v.x + f.matrix[0][1] * v.y, f.matrix[1][0] * v.x + f.matrix[1][1] * v.y);
    };
}

// Inverts by removing the offset and applying the transposed 2 x 2 part, which is correct only
// while that part is a pure rotation. With rows (0, -1, 5) and (1, 0, 0), the point (1.5, 0.5)
// goes to (3.5, 1.5) and returns here to (1.5, 0.5).
PointMap frame_back_point(const RotationFrame& f)
{
    return [&f](cv::Point2d p) {
        const double x = p.x + 0.5 - f.matrix[0][2], y = p.y + 0.5 - f.matrix[1][2];
        return cv::Point2d(f.matrix[0][0] * x + f.matrix[1][0] * y - 0.5, f.matrix[0][1] * x + f.matrix[1][1] * y - 0.5);
    };
}

PointMap frame_back_vector(const RotationFrame& f)
{
    return [&f](cv::Point2d v) {
        return cv::Point2d(f.matrix[0][0] * v.x + f.matrix[1][0] * v.y, f.matrix[0][1] * v.x + f.matrix[1][1] * v.y);
    };
}

} // namespace

double AxisEllipse::inq_normalised_distance(double x, double y) const
{
    const double n1 = a1x * a1x + a1y * a1y, n2 = a2x * a2x + a2y * a2y;
    // Infinity makes a collapsed ellipse fail every "within k" test, where dividing would give
    // NaN.
    if (n1 == 0 || n2 == 0)
        return std::numeric_limits<double>::infinity();
    const double dx = x - cx, dy = y - cy;
    // Projecting on each axis separately matches the ellipse only when the axes are orthogonal.
    // For axes (4, 0) and (0, 2) about the origin, the point (4, 2) gives sqrt(1 + 1) = 1.41,
    // outside.
    const double t1 = (dx * a1x + dy * a1y) / n1;
    const double t2 = (dx * a2x + dy * a2y) / n2;
    return std::sqrt(t1 * t1 + t2 * t2);
}

cv::Rect AxisEllipse::inq_bounding_rect(double k, const cv::Rect& clip) const
{
    // The largest value of cos t * a1x + sin t * a2x is the root of the sum of squares, so the box
    // is right for oblique axes too.
    const double hx = k * std::sqrt(a1x * a1x + a2x * a2x);
    const double hy = k * std::sqrt(a1y * a1y + a2y * a2y);
    int left = static_cast<int>(std::floor(cx - hx)), top = static_cast<int>(std::floor(cy - hy));
    int right = static_cast<int>(std::ceil(cx + hx)), bottom = static_cast<int>(std::ceil(cy + hy));
    if (clip.width != 0 && clip.height != 0) {
        left = std::max(left, clip.x);
        top = std::max(top, clip.y);
        right = std::min(right, clip.x + clip.width - 1);
        bottom = std::min(bottom, clip.y + clip.height - 1);
    }
    // Both edges are inclusive, hence the + 1: cx = 10 and hx = 2.5 give 7..13, width 7. A box
    // that misses the clip area gets a width or height of zero or less, so callers must check
    // before cropping with it.
    return cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

bool AxisEllipse::fit_to_map(const cv::Mat& weights, const cv::Mat& values)
{
    if (weights.empty() || weights.size() != values.size())
        return false;
    std::vector<double> g, h;
    for (int y = 0; y < weights.rows; ++y) {
        const float* w = weights.ptr<float>(y);
        const float* v = values.ptr<float>(y);
        for (int x = 0; x < weights.cols; ++x) {
            if (w[x] == 0)
                continue;
            // Each weighted pixel adds one equation a dx^2 + b dx dy + c dy^2 = v^2, with v = 1 on
            // the outline. The centre is taken as given and is not fitted.
            const double dx = x - cx, dy = y - cy;
            g.push_back(w[x] * dx * dx);
            g.push_back(w[x] * dx * dy);
            g.push_back(w[x] * dy * dy);
            h.push_back(w[x] * static_cast<double>(v[x]) * v[x]);
        }
    }
    const int n = static_cast<int>(h.size());
    if (n < 10)
        return false;
    // These matrices wrap the vectors' memory without copying, so g and h must stay alive and
    // unresized until the solve is done.
    cv::Mat gm(n, 3, CV_64F, g.data()), hm(n, 1, CV_64F, h.data()), solution;
    robust_solve_l1(gm, hm, solution, 5, 10000);
    const double a = solution.at<double>(0), b = solution.at<double>(1), c = solution.at<double>(2);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
        return false;
    double lambda[2];
    cv::Point2d e[2];
    // The mixed term b is shared by the two off-diagonal entries of the symmetric matrix, hence b
    // / 2.
    symmetric_eigen(a, b / 2, c, lambda, e);
    if (lambda[0] <= 0 || lambda[1] <= 0)
        return false;
    // A semi-axis is 1 / sqrt(eigenvalue), so the larger eigenvalue, first in the list, gives the
    // shorter axis: 0.04 and 0.01 give 5 and 10. Unlike make_principal_axes, this leaves the
    // shorter one in a1.
    double r0 = 1 / std::sqrt(lambda[0]), r1 = 1 / std::sqrt(lambda[1]);
    // e[1] is the direction of the longer axis. When it lies nearer the horizontal than the
    // vertical, the shape is replaced by a circle of the mean radius, 7.5 for radii 5 and 10.
    if (std::abs(e[1].x) > std::abs(e[1].y))
        r0 = r1 = (r0 + r1) / 2;
    a1x = r0 * e[0].x;
    a1y = r0 * e[0].y;
    a2x = r1 * e[1].x;
    a2y = r1 * e[1].y;
    return true;
}

void AxisEllipse::make_principal_axes()
{
    // Covariance of the four samples a1, a2, -a1, -a2 about their mean 0, over 4.
    const double sxx = (a1x * a1x + a2x * a2x) / 2;
    const double sxy = (a1x * a1y + a2x * a2y) / 2;
    const double syy = (a1y * a1y + a2y * a2y) / 2;
    double mu[2];
    cv::Point2d e[2];
    symmetric_eigen(sxx, sxy, syy, mu, e);
    // For orthogonal axes an eigenvalue is half the squared length, so axes (3, 0) and (0, 4) give
    // 8 and 4.5, hence lengths 4 and 3. The max keeps a tiny negative eigenvalue of a flattened
    // ellipse from becoming NaN.
    const double l0 = std::sqrt(std::max(0.0, 2 * mu[0])), l1 = std::sqrt(std::max(0.0, 2 * mu[1]));
    a1x = l0 * e[0].x;
    a1y = l0 * e[0].y;
    a2x = l1 * e[1].x;
    a2y = l1 * e[1].y;
}

EyeLine eye_line(const EyeObservations& observations, double fallback)
{
    // Anything but exactly two eyes, or two coinciding centres, gives no direction, so the line is
    // taken as level with the caller's span.
    if (observations.size() != 2)
        return {0, fallback};
    const double dx = observations[1].eye_ellipse.cx - observations[0].eye_ellipse.cx;
    const double dy = observations[1].eye_ellipse.cy - observations[0].eye_ellipse.cy;
    const double span = std::sqrt(dx * dx + dy * dy);
    if (span == 0)
        return {0, fallback};
    double angle = std::atan2(dy, dx);
    // Folding makes the tilt independent of which eye comes first: a step of (-10, 1) has angle
    // 3.04 and becomes -0.10.
    if (angle > M_PI / 2)
        angle -= M_PI;
    if (angle < -M_PI / 2)
        angle += M_PI;
    return {angle, span};
}

void set_eye_ellipses_from_pair(EyeObservations& observations, double along, double across, double scale)
{
    if (observations.size() >= 2) {
        const double dx = observations[1].eye_ellipse.cx - observations[0].eye_ellipse.cx;
        const double dy = observations[1].eye_ellipse.cy - observations[0].eye_ellipse.cy;
        for (int i = 0; i < 2; ++i) {
            AxisEllipse& e = observations[static_cast<std::size_t>(i)].eye_ellipse;
            observations[static_cast<std::size_t>(i)].valid = true;
            e.a1x = along * dx;
            e.a1y = along * dy;
            // (-dy, dx) is the step between the eyes turned by a quarter, so the second axis stays
            // perpendicular at any head tilt.
            e.a2x = across * -dy;
            e.a2y = across * dx;
        }
    } else if (observations.size() == 1 && scale != 0) {
        // A lone eye offers no direction, so its axes are level and `scale` stands in for the
        // distance between the eyes.
        AxisEllipse& e = observations[0].eye_ellipse;
        observations[0].valid = true;
        e.a1x = along * scale;
        e.a1y = 0;
        e.a2x = 0;
        e.a2y = across * scale;
    }
}

namespace {

// Corners (10, 20) and (30, 20) with along 1.2 and across 0.5 give centre (20, 20) and axes (12,
// 0) and (0, 5).
void ellipse_from_corners(EyeObservation& o, double along, double across)
{
    AxisEllipse& e = o.eye_ellipse;
    e.cx = (o.left_corner.x + o.right_corner.x) / 2;
    e.cy = (o.left_corner.y + o.right_corner.y) / 2;
    const double hx = (o.right_corner.x - o.left_corner.x) / 2, hy = (o.right_corner.y - o.left_corner.y) / 2;
    e.a1x = along * hx;
    e.a1y = along * hy;
    e.a2x = across * -hy;
    e.a2y = across * hx;
}

} // namespace

void set_eye_ellipse_from_corners(EyeObservation& observation, double along, double across)
{
    if (!observation.corners_valid)
        return;
    observation.valid = true;
    ellipse_from_corners(observation, along, across);
}

// The valid flags are left as they were, so map_observation carries these ellipses on only for
// eyes already marked valid.
void set_eye_ellipses_from_corners(EyeObservations& observations, double along, double across)
{
    for (EyeObservation& o : observations)
        if (o.corners_valid)
            ellipse_from_corners(o, along, across);
}

EyeSearchInput warp_search_input(const RotationFrame& frame, const EyeSearchInput& input)
{
    EyeSearchInput out;
    out.image = frame.warp_forward(input.image, true, true);
    out.swap_red_blue = input.swap_red_blue;
    // A rotation keeps lengths, so the span is passed on unscaled.
    out.eye_span = input.eye_span;
    out.options = input.options;
    return out;
}

EyeObservation map_observation_into_frame(const RotationFrame& frame, const EyeObservation& observation)
{
    return map_observation(observation, frame_into_point(frame), frame_into_vector(frame));
}

AxisEllipse map_ellipse_into_frame(const RotationFrame& frame, const AxisEllipse& ellipse)
{
    return map_ellipse(ellipse, frame_into_point(frame), frame_into_vector(frame));
}

EyeObservation map_observation_back(const RotationFrame& frame, const EyeObservation& observation)
{
    return map_observation(observation, frame_back_point(frame), frame_back_vector(frame));
}

AxisEllipse map_ellipse_back(const RotationFrame& frame, const AxisEllipse& ellipse)
{
    return map_ellipse(ellipse, frame_back_point(frame), frame_back_vector(frame));
}

void map_observations_into(const RotationFrame& frame, const EyeObservations& source, EyeObservations& destination)
{
    // Built in a local list and moved at the end, so source and destination may be the same
    // vector.
    EyeObservations out(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        out[i] = map_observation_into_frame(frame, source[i]);
    destination = std::move(out);
}

void map_observations_back(const RotationFrame& frame, const EyeObservations& source, EyeObservations& destination)
{
    EyeObservations out(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        out[i] = map_observation_back(frame, source[i]);
    destination = std::move(out);
}

EyeObservation scale_observation_by(cv::Point2d s, const EyeObservation& observation)
{
    // With a factor of 2, pixel 3 maps to 3.5 * 2 - 0.5 = 6.5, the middle of the two pixels 6 and
    // 7 that cover it. Vectors are scaled without the shift.
    return map_observation(
        observation, [s](cv::Point2d p) { return cv::Point2d((p.x + 0.5) * s.x - 0.5, (p.y + 0.5) * s.y - 0.5); },
        [s](cv::Point2d v) { return cv::Point2d(v.x * s.x, v.y * s.y); });
}

void scale_observations_by(cv::Point2d factors, const EyeObservations& observations, EyeObservations& out)
{
    EyeObservations result(observations.size());
    for (std::size_t i = 0; i < observations.size(); ++i)
        result[i] = scale_observation_by(factors, observations[i]);
    out = std::move(result);
}

// The inverse of scale_observation_by for the same factors, which must not be zero: 6.5 with
// factor 2 returns to 7 / 2 - 0.5 = 3.
EyeObservation scale_observation(const EyeObservation& observation, cv::Point2d s)
{
    return map_observation(
        observation, [s](cv::Point2d p) { return cv::Point2d((p.x + 0.5) / s.x - 0.5, (p.y + 0.5) / s.y - 0.5); },
        [s](cv::Point2d v) { return cv::Point2d(v.x / s.x, v.y / s.y); });
}

// The same division for a bare ellipse, with no valid flag consulted.
AxisEllipse scale_ellipse(const AxisEllipse& ellipse, cv::Point2d s)
{
    return map_ellipse(
        ellipse, [s](cv::Point2d p) { return cv::Point2d((p.x + 0.5) / s.x - 0.5, (p.y + 0.5) / s.y - 0.5); },
        [s](cv::Point2d v) { return cv::Point2d(v.x / s.x, v.y / s.y); });
}

} // namespace OrvixFaceLib
