/*
 * Estimates the tilt of the eye line and finds eye candidates, both by running tree ensembles over
 * a picture resized to a fixed eye span. estimate_orientation sums direction votes from four views
 * of each pixel into one vector and returns half its angle. detect_eyes scores each visited pixel
 * in plain and mirrored form, smooths the score map, picks candidate points and turns them into
 * observations in the coordinates of the input picture. The two share no state; each takes its
 * scale from input.eye_span.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeDetection.h"

#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"
#include "Vision/OrvixFaceLib/EyeFinder/PixelFeatureImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

// Divides the vote by its squared length raised to vote_power: at 0.5 the vote (3, 4) becomes
// (0.6, 0.8), at 0 it stays as it is. Zero votes are dropped because they have no direction and
// could divide by zero, overlong ones because they exceed the limit.
cv::Point2d orientation_vote(int vx, int vy, const EyeOrientationParams& params)
{
    const int64_t length_sq = static_cast<int64_t>(vx) * vx + static_cast<int64_t>(vy) * vy;
    if (length_sq == 0 || length_sq > params.max_vote_length_sq)
        return {0, 0};
    const double d = std::pow(static_cast<double>(length_sq), params.vote_power);
    return {vx / d, vy / d};
}

// Returns radians between -pi/2 and pi/2, and 0 when there is no picture, no usable span or no
// vote.
double estimate_orientation(const EyeSearchInput& input, const EyeOrientationParams& params,
                            const std::vector<ByteTreeWide>& x_trees, const std::vector<ByteTreeWide>& y_trees,
                            cv::Mat* debug_image)
{
    if (input.image.empty() || !(input.eye_span > 0))
        return 0;
    const double f = params.orientation_eye_span / input.eye_span;
    const cv::Mat resized = resize_by_factor(input.image, f);
    const cv::Mat transposed = resized.t();
    cv::Rect whole1, whole2;
    const PixelFeatureImage picture(resized, input.swap_red_blue, params.orientation_features, whole1, cv::Mat());
    const PixelFeatureImage turned(transposed, input.swap_red_blue, params.orientation_features, whole2, cv::Mat());
    const int cols = resized.cols, rows = resized.rows;
    // The long margin goes with the longer side. A margin that would use up a side is cut so that
    // one or two middle lines remain: 9 columns give mx = 4 and only x = 4, 10 columns give x = 4
    // and 5.
    int mx = cols > rows ? params.margin_long : params.margin_short;
    int my = cols > rows ? params.margin_short : params.margin_long;
    if (2 * mx >= cols)
        mx = (cols - 1) / 2;
    if (2 * my >= rows)
        my = (rows - 1) / 2;
    const std::size_t n = std::min(x_trees.size(), y_trees.size());
    const int step = inq_evaluation_step();
    if (debug_image)
        convert_to_bgr(resized, input.swap_red_blue, *debug_image, nullptr, false);
    double total_x = 0, total_y = 0;
    for (int y = my; y < rows - my; y += step) {
        for (int x = mx; x < cols - mx; x += step) {
            if (picture.alpha.at<uint8_t>(y, x) < 128)
                continue;
            // The transposed picture holds the same pixel at swapped coordinates, hence (y, x) for
            // the last two samples.
            const FeatureSample samples[4] = {FeatureSample(picture, x, y, input.options, 0),
                                              FeatureSample(picture, x, y, input.options, 1),
                                              FeatureSample(turned, y, x, input.options, 0),
                                              FeatureSample(turned, y, x, input.options, 1)};
            cv::Point2d s(0, 0);
            for (std::size_t k = 0; k < n; ++k) {
                for (int i = 0; i < 4; ++i) {
                    const int lx = x_trees[k].evaluate(samples[i]);
                    const int ly = y_trees[k].evaluate(samples[i]);
                    // Votes are vectors of twice the angle, so each view needs its own signs to
                    // agree with the first. Mirroring turns angle a into -a, which flips y;
                    // transposing turns it into 90 - a degrees, doubled 180 - 2a, which flips x;
                    // both together flip both.
                    const int vx = i < 2 ? lx - 127 : 127 - lx;
                    const int vy = (i == 0 || i == 2) ? ly - 127 : 127 - ly;
                    s += orientation_vote(vx, vy, params);
                }
            }
            // With sum_power 0.5 each pixel ends up with a vector of length 1, however many of its
            // trees agreed; lower powers let agreement count for more.
            const double len_sq = s.x * s.x + s.y * s.y;
            if (len_sq > 0)
                s /= std::pow(len_sq, params.sum_power);
            // The + 1 terms keep u and t strictly between 0 and 1, so border pixels still count a
            // little. With 9 columns in use u runs from 0.1 to 0.9, and u * (1 - u) from 0.09 at
            // the edge to 0.25 in the middle.
            const double u = static_cast<double>(x - mx + 1) / (cols - 2 * mx + 1);
            const double t = static_cast<double>(y - my + 1) / (rows - 2 * my + 1);
            const double weight = u * (1 - u) * t * (1 - t);
            total_x += weight * s.x;
            total_y += weight * s.y;
            if (debug_image)
                paint_direction(debug_image->at<cv::Vec3b>(y, x), s, 1.0);
        }
    }
    // Halving undoes the doubled angle, under which a line and its half turn are the same: a total
    // of (0, 1) gives 45 degrees. With no votes atan2(0, 0) yields 0.
    const double angle = std::atan2(total_y, total_x) / 2;
    if (debug_image) {
        const cv::Point2d c(cols / 2.0, rows / 2.0);
        const cv::Point2d d(std::cos(angle) * params.orientation_eye_span / 2,
                            std::sin(angle) * params.orientation_eye_span / 2);
        cv::line(*debug_image, c - d, c + d, cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
    }
    return angle;
}

EyeLine detect_eyes(EyeLine& line, EyeObservations& observations, const EyeSearchInput& input,
                    const EyeDetectionParams& params, const std::vector<ByteTree>& trees)
{
    // Cleared before the checks, so old eyes never survive an early return.
    observations.clear();
    if (input.image.empty() || !(input.eye_span > 0)) {
        line = eye_line(observations, input.eye_span);
        return line;
    }
    const double f = params.detection_eye_span / input.eye_span;
    const cv::Mat resized = resize_by_factor(input.image, f);
    const cv::Point2d factors(static_cast<double>(resized.cols) / input.image.cols,
                              static_cast<double>(resized.rows) / input.image.rows);
    // The empty rect makes the pyramid cover the whole image, so its pixels share coordinates with
    // `map`.
    cv::Rect whole;
    const EdgeRayPyramid pyramid(resized, input.swap_red_blue, params.detection_features, whole);
    cv::Mat map = cv::Mat::zeros(resized.rows, resized.cols, CV_32F);
    const std::size_t n = trees.size();
    const int step = inq_evaluation_step();
    const int descriptor_bytes = EDGE_RAY_DESCRIPTOR_BYTES * static_cast<int>(pyramid.levels.size());
    std::vector<uint8_t> bytes(static_cast<std::size_t>(descriptor_bytes) + input.options.size() + 1);
    const int middle = resized.cols / 2;
    for (int y = 0; y < resized.rows && n > 0; y += step) {
        for (int x = 0; x < resized.cols; x += step) {
            if (pyramid.alpha.at<uint8_t>(y, x) < 128)
                continue;
            describe_pixel(pyramid, bytes.data(), x, y, input.options, 1.0);
            // The last byte tells the trees which half the pixel is in. The mirrored pass below
            // must flip it, as mirror_descriptor rewrites only the descriptor bytes, and must come
            // second because it does so in place.
            bytes.back() = x >= middle ? 1 : 0;
            double sum = 0;
            for (const ByteTree& t : trees)
                sum += t.evaluate_bytes(bytes.data());
            mirror_descriptor(pyramid, bytes.data());
            bytes.back() = x < middle ? 1 : 0;
            for (const ByteTree& t : trees)
                sum += t.evaluate_bytes(bytes.data());
            // Two passes of n trees with leaves up to 255 give at most 510 * n, so the score ends
            // at 1: two trees at full value make 1020 / 1020. The n > 0 test in the loop keeps
            // this from dividing by zero.
            map.at<float>(y, x) = static_cast<float>(sum / (510.0 * n));
        }
    }
    // With a step above 1 the pixels between visited ones still hold 0, and blurring first would
    // drag their neighbours down.
    fill_sparse_map(map, 0, map.rows, 0, map.cols);
    if (params.detection_sigma_x != 0 || params.detection_sigma_y != 0)
        gaussian_blur_xy(map, params.detection_sigma_x, params.detection_sigma_y, cv::BORDER_REFLECT_101);
    std::vector<cv::Point2d> points;
    choose_eye_candidates(map, points, params);
    for (const cv::Point2d& p : points) {
        EyeObservation o;
        o.eye_ellipse.cx = p.x;
        o.eye_ellipse.cy = p.y;
        observations.push_back(o);
    }
    // The points are still in the resized picture, so the ellipses are sized with
    // detection_eye_span; only afterwards are centres and ellipses scaled back together.
    set_eye_ellipses_from_pair(observations, params.seed_along_factor, params.seed_across_factor,
                               params.detection_eye_span);
    for (EyeObservation& o : observations)
        o = scale_observation(o, factors);
    // The observations are back in input coordinates here, which is why this takes input.eye_span.
    line = eye_line(observations, input.eye_span);
    return line;
}

} // namespace OrvixFaceLib
