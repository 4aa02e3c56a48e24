/*
 * Refines each eye that already has corners: it labels eye and iris pixels, finds eyelid points,
 * votes for an iris centre, then fits an ellipse and a pupil ratio. The picture is rescaled so
 * that the eye span matches the one the trees expect, and results are scaled back into the
 * caller's observations at the end. Every tree stage describes a pixel twice, plain and mirrored,
 * and pools both answers. The order matters: segmentation supplies the map that weights the votes,
 * and voting supplies the centre, support counts and scale that the ellipse fit reads. A working
 * copy of each observation carries these results from stage to stage.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeRefinement.h"

#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeImagePreparation.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeMapProcessing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OrvixFaceLib {

namespace {

// Saturates instead of wrapping, so a corner more than 127 pixels to the left or above reads as 0
// and one more than 128 to the right or below reads as 255.
uint8_t sat(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The plain and the mirrored feature vector of one pixel: the descriptors of every
// level, then the option bytes and the stage's tail.
class ViewVectors
{
public:
    ViewVectors(const EdgeRayPyramid& pyramid_in, const std::vector<uint8_t>& options_in, int tail)
        : pyramid(pyramid_in), options(options_in),
          descriptor_bytes(EDGE_RAY_DESCRIPTOR_BYTES * static_cast<int>(pyramid_in.levels.size())),
          plain(static_cast<std::size_t>(descriptor_bytes) + options_in.size() + static_cast<std::size_t>(tail)),
          mirrored(plain.size())
    {
    }
    // Describes the pixel into both views (the mirrored descriptors mirrored) and
    // writes the option bytes; the caller writes the tails at tail().
    void describe(int x, int y, double factor)
    {
        describe_pixel(pyramid, plain.data(), x, y, options, factor);
        // The copy covers the whole vector, tail included, so both tails have to be written after
        // this call; a mirrored tail written earlier would be overwritten.
        std::memcpy(mirrored.data(), plain.data(), plain.size());
        mirror_descriptor(pyramid, mirrored.data());
    }
    uint8_t* plain_tail() { return plain.data() + descriptor_bytes + options.size(); }
    uint8_t* mirrored_tail() { return mirrored.data() + descriptor_bytes + options.size(); }
    const uint8_t* plain_bytes() const { return plain.data(); }
    const uint8_t* mirrored_bytes() const { return mirrored.data(); }

private:
    // Both references are kept, not copied, so the pyramid and the option bytes must outlive this
    // object.
    const EdgeRayPyramid& pyramid;
    const std::vector<uint8_t>& options;
    // Declared ahead of the two buffers because its value is used to size them, and members are
    // initialised in declaration order.
    int descriptor_bytes;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> mirrored;
};

// Appends the eye's side and the offsets from the pixel to both corners, biased by 127. Mirroring
// negates the horizontal offsets and exchanges sides 0 and 2, while 1 stays 1; vertical offsets
// are equal in both views. With the left corner at x = 100 and the pixel at 110, the plain byte is
// 117 and the mirrored one 137.
void write_corner_tails(ViewVectors& views, const EyeObservation& o, int x, int y, int side)
{
    const int lx = static_cast<int>(std::lround(o.left_corner.x)), ly = static_cast<int>(std::lround(o.left_corner.y));
    const int rx = static_cast<int>(std::lround(o.right_corner.x)), ry = static_cast<int>(std::lround(o.right_corner.y));
    uint8_t* p = views.plain_tail();
    p[0] = static_cast<uint8_t>(side);
    p[1] = sat(lx - x + 127);
    p[2] = sat(ly - y + 127);
    p[3] = sat(rx - x + 127);
    p[4] = sat(ry - y + 127);
    uint8_t* m = views.mirrored_tail();
    m[0] = static_cast<uint8_t>(2 - side);
    m[1] = sat(x - lx + 127);
    m[2] = sat(ly - y + 127);
    m[3] = sat(x - rx + 127);
    m[4] = sat(ry - y + 127);
}

// The two lists are walked in step, so surplus trees in the longer one are ignored, and one empty
// list switches the stage's tree evaluation off.
std::size_t pair_count(const std::vector<ByteTree>& a, const std::vector<ByteTree>& b)
{
    return std::min(a.size(), b.size());
}

} // namespace

// When all values are zero the result is 0, not count / 2, because 0 >= 0 already holds at the
// first index. For {1, 1, 2} the total is 4 and the running sum reaches half of it at index 1.
int weighted_median_index(const double* values, int count)
{
    double total = 0;
    for (int i = 0; i < count; ++i)
        total += values[i];
    double running = 0;
    for (int j = 0; j < count; ++j) {
        running += values[j];
        if (2 * running >= total)
            return j;
    }
    return count / 2;
}

// Scores eye and iris membership on a coarse grid inside the eye ellipse, fills the gaps, and
// blends both maps into one mask. All maps are indexed from the corner of rect, not from the
// picture's origin.
void segment_eye_and_iris(EyeObservation& o, cv::Mat& iris_map, const EdgeRayPyramid& pyramid,
                          const std::vector<uint8_t>& options, const cv::Rect& rect, int side,
                          const EyeRefineParams& params, const std::vector<ByteTree>& eye_trees,
                          const std::vector<ByteTree>& iris_trees)
{
    cv::Mat e = cv::Mat::zeros(rect.height, rect.width, CV_32F);
    cv::Mat i_map = cv::Mat::zeros(rect.height, rect.width, CV_32F);
    const std::size_t n = pair_count(eye_trees, iris_trees);
    const int step = inq_evaluation_step();
    ViewVectors views(pyramid, options, 5);
    if (n > 0) {
        for (int y = rect.y; y < rect.y + rect.height; y += step) {
            for (int x = rect.x; x < rect.x + rect.width; x += step) {
                // Pixels outside the ellipse are never evaluated and keep the initial zero when
                // the filling starts.
                if (o.eye_ellipse.inq_normalised_distance(x, y) > 1)
                    continue;
                views.describe(x, y, 1.0);
                write_corner_tails(views, o, x, y, side);
                double eye_sum = 0, iris_sum = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    eye_sum += eye_trees[k].evaluate_bytes(views.plain_bytes());
                    iris_sum += iris_trees[k].evaluate_bytes(views.plain_bytes());
                    eye_sum += eye_trees[k].evaluate_bytes(views.mirrored_bytes());
                    iris_sum += iris_trees[k].evaluate_bytes(views.mirrored_bytes());
                }
                // Two views of n trees with outputs up to 255 sum to at most 510 n, so the map
                // lies in 0..1. With n = 10 a sum of 2550 gives 0.5.
                e.at<float>(y - rect.y, x - rect.x) = static_cast<float>(eye_sum / (510.0 * n));
                i_map.at<float>(y - rect.y, x - rect.x) = static_cast<float>(iris_sum / (510.0 * n));
            }
        }
    }
    fill_sparse_map(e, 0, e.rows, 0, e.cols);
    fill_sparse_map(i_map, 0, i_map.rows, 0, i_map.cols);
    normalize_map(e, params.eye_sigma_x, params.eye_sigma_y, 0, params.eye_centre, 1, params.eye_scale, 0, 1);
    // Cloned before the quadratic refinement, so the voting stage thresholds the filled map while
    // only the mask uses the refined one.
    iris_map = i_map.clone();
    refine_map_quadratic(i_map, pyramid.levels[0].colour(rect), params.iris_sigma, params.iris_sigma, 0,
                         params.iris_centre, 1, params.iris_scale, 0, 1, 0.333, 0.333);
    cv::Mat mask(rect.height, rect.width, CV_32F);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const float iv = i_map.at<float>(y, x);
            // The iris value pulls the mask from the eye value towards 2: iris 0 leaves the eye
            // value, iris 1 gives 2, and iris 0.5 with eye 0.8 gives 0.4 + 1 = 1.4. Values above 1
            // therefore need some iris share.
            mask.at<float>(y, x) = (1 - iv) * e.at<float>(y, x) + 2 * iv;
        }
    o.eye_mask = mask;
    // The extents are width - 1 and height - 1, the distance from the first to the last pixel
    // centre.
    o.mask_frame = {static_cast<double>(rect.x), static_cast<double>(rect.y), static_cast<double>(rect.width - 1), 0.0,
                    0.0, static_cast<double>(rect.height - 1)};
    // Has to follow the two assignments above, because the observation and the threshold are all
    // it is given.
    find_eyelid_points(o, static_cast<float>(params.eye_centre));
}

// Lets each sufficiently iris-like pixel vote for the centre at scale s and returns the height of
// the highest peak, or 0 when there is no usable one. On 0 the observation is untouched and
// support is all zero.
double vote_iris_centre(EyeObservation& o, const cv::Mat& iris_map, cv::Mat& support, double s,
                        const EdgeRayPyramid& pyramid, const std::vector<uint8_t>& options, const cv::Rect& rect,
                        int side, const EyeRefineParams& params, const std::vector<ByteTree>& dx_trees,
                        const std::vector<ByteTree>& dy_trees)
{
    // Three cells per pixel give the centre a resolution of a third of a pixel; pixel column c has
    // its middle cell at 3c + 1.
    const int grid_rows = 3 * rect.height, grid_cols = 3 * rect.width;
    cv::Mat grid = cv::Mat::zeros(grid_rows, grid_cols, CV_32F);
    // Every vote as (cell, voting pixel), both as flat indices.
    std::vector<std::pair<int, int>> votes;
    const std::size_t n = pair_count(dx_trees, dy_trees);
    ViewVectors views(pyramid, options, 5);
    std::vector<int> dxs(2 * n), dys(2 * n);
    for (int y = rect.y; y < rect.y + rect.height && n > 0; ++y) {
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            const float p = iris_map.at<float>(y - rect.y, x - rect.x);
            // Written as a negated comparison so that a NaN is skipped too.
            if (!(p > params.iris_vote_threshold))
                continue;
            const float w = static_cast<float>(p - params.iris_vote_threshold);
            views.describe(x, y, s);
            write_corner_tails(views, o, x, y, side);
            for (std::size_t k = 0; k < n; ++k) {
                dxs[k] = dx_trees[k].evaluate_bytes(views.plain_bytes()) - 127;
                dys[k] = dy_trees[k].evaluate_bytes(views.plain_bytes()) - 127;
                // The mirrored view predicts a mirrored offset, so its horizontal sign is turned
                // back: plain 137 and mirrored 117 both mean +10. Vertical offsets need no such
                // change.
                dxs[n + k] = 127 - dx_trees[k].evaluate_bytes(views.mirrored_bytes());
                dys[n + k] = dy_trees[k].evaluate_bytes(views.mirrored_bytes()) - 127;
            }
            const int pixel = (y - rect.y) * rect.width + (x - rect.x);
            // Every dx is combined with every dy, so one pixel casts 4 n * n votes; with n = 10
            // that is 400 entries in votes.
            for (int dx : dxs) {
                // Offsets count in cells, thirds of a pixel, and are divided by the scale: dx = 6
                // at s = 2 moves 3 cells, one pixel. Votes leaving the grid are clamped onto its
                // edge.
                const int col = std::clamp(3 * (x - rect.x) + 1 + static_cast<int>(std::nearbyint(dx / s)), 0,
                                           grid_cols - 1);
                for (int dy : dys) {
                    const int row = std::clamp(3 * (y - rect.y) + 1 + static_cast<int>(std::nearbyint(dy / s)), 0,
                                               grid_rows - 1);
                    grid.at<float>(row, col) += w;
                    votes.emplace_back(row * grid_cols + col, pixel);
                }
            }
        }
    }
    if (params.vote_sigma != 0)
        cv::GaussianBlur(grid, grid, cv::Size(0, 0), params.vote_sigma, params.vote_sigma, cv::BORDER_REFLECT_101);
    double m = 0;
    cv::Point cell;
    cv::minMaxLoc(grid, nullptr, &m, nullptr, &cell);
    support = cv::Mat::zeros(rect.height, rect.width, CV_32F);
    // Clamped votes pile up in the outermost cells, so a peak there says nothing about a real
    // centre and is rejected, as is a grid without votes.
    if (m <= 0 || cell.x == 0 || cell.y == 0 || cell.x == grid_cols - 1 || cell.y == grid_rows - 1)
        return 0;
    o.iris_valid = true;
    const double r = params.iris_radius_fraction * params.target_eye_span;
    // Inverts the 3c + 1 mapping: cell 31 becomes rect.x + 10. The shape starts as a circle whose
    // radius depends only on the parameters.
    o.iris_ellipse = {(cell.x - 1) / 3.0 + rect.x, (cell.y - 1) / 3.0 + rect.y, r, 0, 0, r};
    o.pupil_ratio = 0.5;
    for (const auto& [index, pixel] : votes) {
        const int dr = index / grid_cols - cell.y, dc = index % grid_cols - cell.x;
        // Keeps votes within about 6 cells, or two pixels, of the peak; (6, 2) gives 40 and
        // passes, (6, 3) gives 45 and does not. Support counts votes without their weights.
        if (std::abs(dr) <= 6 && std::abs(dc) <= 6 && dr * dr + dc * dc <= 42)
            support.at<float>(pixel / rect.width, pixel % rect.width) += 1;
    }
    return m;
}

// Tries the vote at five scales, each on its own copy, and keeps the result with the highest peak.
// On success iris_map no longer holds iris scores but the winner's support counts, and the
// returned scale must be passed on with it. A step of 1.25 would give the scales 1.5625, 1.25, 1,
// 0.8 and 0.64.
double find_iris_centre(EyeObservation& o, cv::Mat& iris_map, const EdgeRayPyramid& pyramid,
                        const std::vector<uint8_t>& options, const cv::Rect& rect, int side,
                        const EyeRefineParams& params, const std::vector<ByteTree>& dx_trees,
                        const std::vector<ByteTree>& dy_trees)
{
    const double c = params.iris_scale_step;
    const double scales[5] = {c * c, c, 1, 1 / c, 1 / (c * c)};
    EyeObservation copies[5];
    cv::Mat supports[5];
    double scores[5];
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        copies[i] = o;
        scores[i] = vote_iris_centre(copies[i], iris_map, supports[i], scales[i], pyramid, options, rect, side, params,
                                     dx_trees, dy_trees);
        best = std::max(best, scores[i]);
    }
    // No scale found a centre: the observation and iris_map stay as they came in.
    if (best == 0)
        return 1;
    for (int i = 0; i < 5; ++i) {
        // Exact comparison works because best was taken from these very scores; on a tie the
        // earlier scale wins.
        if (scores[i] == best) {
            o = copies[i];
            iris_map = supports[i];
            return scales[i];
        }
    }
    return 1;
}

// Fits the iris ellipse to tree-predicted radii at the supporting pixels and takes the pupil ratio
// from a weighted median. It needs the centre, support map and scale of one and the same
// successful vote.
void fit_iris_and_pupil(EyeObservation& o, const cv::Mat& support, double s, const EdgeRayPyramid& pyramid,
                        const std::vector<uint8_t>& options, const cv::Rect& rect, int side,
                        const EyeRefineParams& params, const std::vector<ByteTree>& radius_trees,
                        const std::vector<ByteTree>& pupil_trees)
{
    (void)params;
    cv::Mat radius_map(rect.height, rect.width, CV_32F, cv::Scalar(1.0f));
    double histogram[256] = {};
    const std::size_t n = pair_count(radius_trees, pupil_trees);
    const int step = inq_evaluation_step();
    const double cx = o.iris_ellipse.cx, cy = o.iris_ellipse.cy;
    const int rcx = static_cast<int>(std::lround(cx)), rcy = static_cast<int>(std::lround(cy));
    ViewVectors views(pyramid, options, 7);
    for (int y = rect.y; y < rect.y + rect.height && n > 0; y += step) {
        for (int x = rect.x; x < rect.x + rect.width; x += step) {
            const float sv = support.at<float>(y - rect.y, x - rect.x);
            if (sv == 0)
                continue;
            // Supporting pixels near the centre weigh more in the pupil histogram, and 1.6 keeps
            // the divisor positive at the centre itself: the weight is sv / 1.6 there and sv / 5.6
            // two pixels away.
            const double w = sv / ((x - cx) * (x - cx) + (y - cy) * (y - cy) + 1.6);
            views.describe(x, y, s);
            write_corner_tails(views, o, x, y, side);
            views.plain_tail()[5] = x < rcx ? 1 : 0;
            views.plain_tail()[6] = y < rcy ? 1 : 0;
            // The exact complement of the plain flag, so a pixel in the centre column also gets
            // opposite values in the two views.
            views.mirrored_tail()[5] = x >= rcx ? 1 : 0;
            views.mirrored_tail()[6] = y < rcy ? 1 : 0;
            double sum = 0;
            for (const uint8_t* bytes : {views.plain_bytes(), views.mirrored_bytes()}) {
                for (std::size_t k = 0; k < n; ++k) {
                    sum += radius_trees[k].evaluate_bytes(bytes);
                    histogram[pupil_trees[k].evaluate_bytes(bytes)] += w;
                }
            }
            // A mean tree output of 127 over both views gives 1, the same value the map starts
            // with.
            radius_map.at<float>(y - rect.y, x - rect.x) = static_cast<float>(sum / (254.0 * n));
        }
    }
    fill_sparse_map(radius_map, 0, radius_map.rows, 0, radius_map.cols);
    AxisEllipse fitted = o.iris_ellipse;
    // Support and radius map are indexed from the corner of rect, so the ellipse moves into that
    // frame for the fit and back afterwards.
    fitted.cx -= rect.x;
    fitted.cy -= rect.y;
    // A failed fit leaves the circle and the ratio of 0.5 from the voting stage in place.
    if (!fitted.fit_to_map(support, radius_map))
        return;
    fitted.cx += rect.x;
    fitted.cy += rect.y;
    o.iris_ellipse = fitted;
    // The bin index is the ratio in 255ths: a median at bin 102 gives 0.4.
    o.pupil_ratio = weighted_median_index(histogram, 256) / 255.0;
    // Outside 1.1 times the fitted ellipse the mask is capped at 1, which removes iris
    // contributions there but leaves lower eye values alone. A mask of another size could not be
    // indexed this way and is skipped.
    if (o.eye_mask.size() == cv::Size(rect.width, rect.height)) {
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x)
                if (fitted.inq_normalised_distance(x + rect.x, y + rect.y) > 1.1)
                    o.eye_mask.at<float>(y, x) = std::min(o.eye_mask.at<float>(y, x), 1.0f);
    }
}

void processEyes(EyeObservations& observations, const EyeSearchInput& input, bool find_iris, bool find_pupil,
                 const EyeRefineParams& params, const std::vector<ByteTree>& eye_segmentation,
                 const std::vector<ByteTree>& iris_segmentation, const std::vector<ByteTree>& iris_center_dx,
                 const std::vector<ByteTree>& iris_center_dy, const std::vector<ByteTree>& iris_radius,
                 const std::vector<ByteTree>& pupil, cv::Mat* debug_image)
{
    double a = input.eye_span;
    if (!input.options.empty() && input.options[0] != 0)
        a *= params.span_factor;
    // The negated test also catches NaN. Observations and debug image are left unchanged on this
    // return.
    if (!(a > 0) || !std::isfinite(a) || input.image.empty())
        return;
    const double f = params.target_eye_span / a;
    const cv::Mat resized = resize_by_factor(input.image, f);
    // Measured from the real sizes, since whole-pixel dimensions can make the ratio differ
    // slightly from f, and differently per axis.
    const cv::Point2d factors(static_cast<double>(resized.cols) / input.image.cols,
                              static_cast<double>(resized.rows) / input.image.rows);
    EyeObservations working;
    scale_observations_by(factors, observations, working);
    if (debug_image)
        convert_to_bgr(resized, input.swap_red_blue, *debug_image, nullptr, true);
    const cv::Rect clip(0, 0, resized.cols, resized.rows);
    for (std::size_t i = 0; i < working.size(); ++i) {
        EyeObservation& w = working[i];
        if (!w.corners_valid)
            continue;
        cv::Rect rect = w.eye_ellipse.inq_bounding_rect(1.0, clip);
        if (rect.width <= 0 || rect.height <= 0)
            continue;
        int side = 1;
        // Side is 0 for the eye with its partner at larger x, 2 for the other one, and 1 unless
        // exactly two eyes are present. Eyes without valid corners still count here.
        if (working.size() == 2)
            side = working[1 - i].eye_ellipse.cx > w.eye_ellipse.cx ? 0 : 2;
        const EdgeRayPyramid pyramid(resized, input.swap_red_blue, params.features, rect);
        cv::Mat iris_map;
        // Cleared so that flags from an earlier pass cannot pass for results of this one when
        // copying back.
        w.eyelids_valid = false;
        w.iris_valid = false;
        segment_eye_and_iris(w, iris_map, pyramid, input.options, rect, side, params, eye_segmentation,
                             iris_segmentation);
        if (find_iris) {
            const double scale = find_iris_centre(w, iris_map, pyramid, input.options, rect, side, params,
                                                  iris_center_dx, iris_center_dy);
            if (w.iris_valid && find_pupil)
                fit_iris_and_pupil(w, iris_map, scale, pyramid, input.options, rect, side, params, iris_radius, pupil);
        }
        const EyeObservation back = scale_observation(w, factors);
        EyeObservation& out = observations[i];
        // Mask and frame are always replaced, but eyelids and iris only when found, so earlier
        // values survive a miss. Corners and eye ellipse are not written back.
        out.eye_mask = back.eye_mask;
        out.mask_frame = back.mask_frame;
        if (back.eyelids_valid) {
            out.eyelids_valid = true;
            std::copy(std::begin(back.eyelids), std::end(back.eyelids), std::begin(out.eyelids));
        }
        if (back.iris_valid) {
            out.iris_valid = true;
            out.iris_ellipse = back.iris_ellipse;
            out.pupil_ratio = back.pupil_ratio;
        }
    }
}

} // namespace OrvixFaceLib
