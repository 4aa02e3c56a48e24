/*
 * Finds the two corners of an eye by letting the pixels inside its ellipse vote.
 * refine_eye_corners resizes the picture so that the eye span matches corner_eye_span, scales a
 * copy of the observations to fit, and hands one eye at a time to vote_eye_corners, which sums
 * signed tree votes in a grid around that eye. Corners that win clearly are scaled back into the
 * caller's observations, and the eye line is computed from those at the end.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeCornerSearch.h"

#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OrvixFaceLib {

// An unclear vote returns without touching the observation, so the caller has to clear
// corners_valid beforehand.
void vote_eye_corners(EyeObservation& o, const EdgeRayPyramid& pyramid, const std::vector<uint8_t>& options,
                      const cv::Rect& rect, bool is_left_eye, double vote_sigma, const std::vector<ByteTree>& ox,
                      const std::vector<ByteTree>& oy, const std::vector<ByteTree>& ix,
                      const std::vector<ByteTree>& iy)
{
    const int w = rect.width, h = rect.height;
    const int grid_rows = 3 * h, grid_cols = 3 * w;
    // The grid is three rects wide and high with the rect in the middle, so a corner may lie
    // outside the rect. With w = 40 and rect.x = 100, a pixel at x = 110 voting dx = -15 hits
    // column -15 + 10 + 40 = 35, read back as 100 + 35 - 40 = 95.
    cv::Mat grid = cv::Mat::zeros(grid_rows, grid_cols, CV_32F);
    const std::size_t n = std::min({ox.size(), oy.size(), ix.size(), iy.size()});
    const int cx = static_cast<int>(std::lround(o.eye_ellipse.cx));
    const int cy = static_cast<int>(std::lround(o.eye_ellipse.cy));
    const int descriptor_bytes = EDGE_RAY_DESCRIPTOR_BYTES * static_cast<int>(pyramid.levels.size());
    std::vector<uint8_t> bytes(static_cast<std::size_t>(descriptor_bytes) + options.size() + 2);
    std::vector<int> dxs(n), dys(n);
    const int step = inq_evaluation_step();
    for (int y = rect.y; y < rect.y + h && n > 0; y += step) {
        for (int x = rect.x; x < rect.x + w; x += step) {
            // The centre column belongs to neither half, so its pixels have no side to vote for.
            if (x == cx || o.eye_ellipse.inq_normalised_distance(x, y) > 1)
                continue;
            describe_pixel(pyramid, bytes.data(), x, y, options, 1.0);
            if (!is_left_eye)
                mirror_descriptor(pyramid, bytes.data());
            uint8_t* tail = bytes.data() + descriptor_bytes + options.size();
            // mirror_descriptor leaves these bytes alone, so the x offset is mirrored by hand:
            // five pixels towards the outer corner give 132 for either eye.
            tail[0] = static_cast<uint8_t>(std::clamp(cy - y + 127, 0, 255));
            tail[1] = static_cast<uint8_t>(std::clamp(is_left_eye ? cx - x + 127 : x - cx + 127, 0, 255));
            const bool left_half = x < cx;
            // Left eye: outer corner trees left of the centre, inner right of it; the
            // right eye is seen mirrored, so the roles and the x sign swap.
            const bool outer = is_left_eye ? left_half : !left_half;
            const std::vector<ByteTree>& tx = outer ? ox : ix;
            const std::vector<ByteTree>& ty = outer ? oy : iy;
            for (std::size_t k = 0; k < n; ++k) {
                const int lx = tx[k].evaluate_bytes(bytes.data());
                // A leaf of 127 means no offset. Leaf 120 is dx = -7 for a left eye and +7 for a
                // right one, which undoes the mirroring.
                dxs[k] = is_left_eye ? lx - 127 : 127 - lx;
                dys[k] = ty[k].evaluate_bytes(bytes.data()) - 127;
            }
            const float sign = left_half ? 1.0f : -1.0f;
            // Each dy is paired with each dx, so 10 trees of a kind give 100 votes per pixel.
            for (int dy : dys) {
                // Votes beyond the grid are clamped onto its outermost ring, which the ring test
                // below relies on.
                const int row = std::clamp(dy + (y - rect.y) + h, 0, grid_rows - 1);
                for (int dx : dxs) {
                    const int col = std::clamp(dx + (x - rect.x) + w, 0, grid_cols - 1);
                    grid.at<float>(row, col) += sign;
                }
            }
        }
    }
    // Zero must skip the blur: with an empty kernel size OpenCV derives the size from sigma and
    // rejects zero.
    if (vote_sigma != 0)
        cv::GaussianBlur(grid, grid, cv::Size(0, 0), vote_sigma, vote_sigma, cv::BORDER_REPLICATE);
    double low = 0, high = 0;
    cv::Point low_at, high_at;
    cv::minMaxLoc(grid, &low, &high, &low_at, &high_at);
    auto on_ring = [&](const cv::Point& p) {
        return p.x == 0 || p.y == 0 || p.x == grid_cols - 1 || p.y == grid_rows - 1;
    };
    // Both signs must have won somewhere, and a peak on the ring may be a mere pile of clamped
    // votes with no real position.
    if (!(high > 0) || !(low < 0) || on_ring(low_at) || on_ring(high_at))
        return;
    o.corners_valid = true;
    o.left_corner = cv::Point2d(rect.x + high_at.x - w, rect.y + high_at.y - h);
    o.right_corner = cv::Point2d(rect.x + low_at.x - w, rect.y + low_at.y - h);
}

EyeLine refine_eye_corners(EyeLine& line, EyeObservations& observations, const EyeSearchInput& input,
                           const EyeCornerParams& params, bool adjust, const std::vector<ByteTree>& ox,
                           const std::vector<ByteTree>& oy, const std::vector<ByteTree>& ix,
                           const std::vector<ByteTree>& iy, cv::Mat* debug_image)
{
    // The negated comparison also catches NaN, and an infinite span would make f zero.
    if (input.image.empty() || !(input.eye_span > 0) || !std::isfinite(input.eye_span)) {
        line = eye_line(observations, input.eye_span);
        return line;
    }
    const double f = params.corner_eye_span / input.eye_span;
    const cv::Mat resized = resize_by_factor(input.image, f);
    // Taken from the real sizes, because whole pixels cannot always meet f: 101 columns at 0.5
    // would need 50.5.
    const cv::Point2d factors(static_cast<double>(resized.cols) / input.image.cols,
                              static_cast<double>(resized.rows) / input.image.rows);
    EyeObservations working;
    scale_observations_by(factors, observations, working);
    if (debug_image)
        convert_to_bgr(resized, input.swap_red_blue, *debug_image, nullptr, true);
    const cv::Rect clip(0, 0, resized.cols, resized.rows);
    for (std::size_t i = 0; i < working.size(); ++i) {
        EyeObservation& w = working[i];
        if (!w.valid)
            continue;
        // Of exactly two observations the one with the smaller cx is the left eye, even if the
        // other is not valid; a lone eye counts as left.
        const bool is_left = !(working.size() == 2 && working[1 - i].eye_ellipse.cx <= w.eye_ellipse.cx);
        cv::Rect rect = w.eye_ellipse.inq_bounding_rect(1.0, clip);
        // This has to precede the pyramid, which would turn a zero-area rect into the whole image.
        if (rect.width <= 0 || rect.height <= 0)
            continue;
        const EdgeRayPyramid pyramid(resized, input.swap_red_blue, params.corner_features, rect);
        w.corners_valid = false;
        vote_eye_corners(w, pyramid, input.options, rect, is_left, params.corner_vote_sigma, ox, oy, ix, iy);
        const EyeObservation back = scale_observation(w, factors);
        // A failed vote keeps the caller's earlier corners. The search reads only `working`, so
        // writing here cannot affect the next eye.
        if (back.corners_valid) {
            EyeObservation& out = observations[i];
            out.corners_valid = true;
            out.left_corner = back.left_corner;
            out.right_corner = back.right_corner;
            if (adjust)
                set_eye_ellipse_from_corners(out, params.ellipse_along, params.ellipse_across);
        }
    }
    if (adjust)
        set_eye_ellipses_from_corners(observations, params.ellipse_along, params.ellipse_across);
    line = eye_line(observations, input.eye_span);
    return line;
}

} // namespace OrvixFaceLib
