/*
 * Finds the two eyes of a face from rough corner positions. load_models has to run first: it reads
 * the trees and checks that their feature indices fit the vectors of the search stages. find_eyes
 * then crops around the outer corners, turns the crop by quarter turns until the eyes lie side by
 * side, searches there and maps the outcome back with the inverse of the same transform.
 * check_eyes decides between the assembled result and an empty one. Changing the tree set or the
 * detection setting drops the loaded trees, so those setters belong before load_models.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinder.h"

#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeSearchPasses.h"
#include "Vision/OrvixFaceLib/EyeFinder/PixelFeatureImage.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <new>

namespace OrvixFaceLib {

using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VTransform2DSim;

namespace {

bool finite_point(const VPoint2D& p)
{
    return p.valid && std::isfinite(p.x) && std::isfinite(p.y);
}

// The feature-vector length of every stage with one option byte.
EyeFeatureLimits feature_limits(const EyeFinderParams& p)
{
    // Has to equal the length of input.options, which find_eyes fills with one byte.
    const int option_bytes = 1;
    const PixelFeatureParams& o = p.orientation.orientation_features;
    const int disc = disc_point_count(o.radius);
    EyeFeatureLimits limits;
    // Counts the unordered pairs of disc points per ring, with at least one ring: 5 points and 2
    // rings give 2 * 5 * 4 / 2 = 20 pairs, so the limit is 20 + 4 + 1 = 25.
    limits.orientation = std::max(1, o.rings) * disc * (disc - 1) / 2 + 4 + option_bytes;
    // 55 is the descriptor size of one pyramid level, as in describe_pixel: 4 levels give 220 + 1
    // + 1 = 222. These sums must follow the layout of the stages' vectors, or load_models compares
    // the trees with the wrong length.
    limits.detection = 55 * p.detection.detection_features.levels + option_bytes + 1;
    limits.corner = 55 * p.corner.corner_features.levels + option_bytes + 2;
    limits.segmentation = 55 * p.refine.features.levels + option_bytes + 5;
    limits.iris_centre = limits.segmentation;
    limits.radius = 55 * p.refine.features.levels + option_bytes + 7;
    return limits;
}

// Rebuilds the point from its coordinates alone, so no other field of the transformed point is
// carried into the result.
VPoint2D map_point(const VTransform2DSim& t, const cv::Point2d& p)
{
    const VPoint2D q = t.apply(VPoint2D(p.x, p.y));
    return VPoint2D(q.x, q.y);
}

} // namespace

EyeFinder::EyeFinder() = default;
EyeFinder::~EyeFinder() = default;

bool EyeFinder::load_models(const std::string& folder, bool asian_in)
{
    // Kept for find_eyes, which must search with the same parameter set that the trees are checked
    // against here.
    asian = asian_in;
    if (!models)
        models = std::make_unique<EyeFinderModels>();
    load_failure.clear();
    loaded = compact ? models->load_compact(folder, pruned, skip_detection, asian)
                     : models->load_full(folder, pruned, skip_detection, asian);
    if (!loaded) {
        load_failure = models->inq_failed_file();
        return false;
    }
    const EyeFinderParams& params = asian ? EyeFinderParams::asian_params() : EyeFinderParams::default_params();
    // The vector lengths depend on the levels and the radius in the chosen parameters, so the same
    // trees may pass with one set and fail with the other.
    const std::string overreaching = models->inq_overreaching_tree(feature_limits(params));
    if (!overreaching.empty()) {
        load_failure = "trees " + overreaching + " test features beyond their vector";
        loaded = false;
    }
    return loaded;
}

void EyeFinder::set_pruned(bool on)
{
    // A real change drops the trees, because they were read for the old setting; find_eyes then
    // returns an empty result until load_models has run again. Setting the same value keeps them.
    if (on != pruned)
        models.reset();
    pruned = on;
}

void EyeFinder::set_compact(bool on)
{
    if (on != compact)
        models.reset();
    compact = on;
}

void EyeFinder::set_skip_detection(bool on)
{
    // This flag also selects the search path in find_eyes, so trees and path have to change
    // together.
    if (on != skip_detection)
        models.reset();
    skip_detection = on;
}

EyeFindResult EyeFinder::find_eyes_in_array(const OrvixVisionLib::VArrayBase& array, const VPoint2D& left_outer,
                                            const VPoint2D& right_outer, const VPoint2D& left_inner,
                                            const VPoint2D& right_inner)
{
    const VImage image(array);
    return find_eyes(image, left_outer, right_outer, left_inner, right_inner, false);
}

bool EyeFinder::check_eyes(const std::vector<EyeObservation>& observations, const VTransform2DSim& back,
                           const VPoint2D& left_outer, const VPoint2D& right_outer)
{
    const double dx = right_outer.x - left_outer.x, dy = right_outer.y - left_outer.y;
    const double d2 = dx * dx + dy * dy;
    double width[2] = {0, 0};
    VPoint2D centre[2];
    for (std::size_t i = 0; i < 2 && i < observations.size(); ++i) {
        const EyeObservation& o = observations[i];
        // An eye without corners has no width (and fails the width test below).
        if (!o.corners_valid)
            continue;
        const VPoint2D l = map_point(back, o.left_corner), r = map_point(back, o.right_corner);
        // The outer corner is the left one of the first eye and the right one of the second, so
        // the observations must be ordered from left to right.
        const VPoint2D& found = i == 0 ? l : r;
        const VPoint2D& given = i == 0 ? left_outer : right_outer;
        const double ex = found.x - given.x, ey = found.y - given.y;
        // Squared form of "further than a quarter of the span": for given corners 100 pixels apart
        // the limit is 10000 / 16 = 625, so a found corner may be up to 25 pixels off.
        if (ex * ex + ey * ey > d2 / 16) {
            OrvixVisionLib::report_diagnostic("   *****eye corners not near originals\n");
            return false;
        }
        width[i] = std::hypot(r.x - l.x, r.y - l.y);
        centre[i] = VPoint2D((l.x + r.x) / 2, (l.y + r.y) / 2);
    }
    // Also rejects a list with fewer than two eyes, whose missing width is still 0, so the tests
    // below compare two measured eyes.
    if (width[0] < 4 || width[1] < 4) {
        OrvixVisionLib::report_diagnostic("   *****eye widths too small\n");
        return false;
    }
    // With a second eye 30 pixels wide, the first must measure between 20.1 and 39.9 pixels.
    if (width[0] < (1 - 0.33) * width[1] || width[0] > 1.33 * width[1]) {
        OrvixVisionLib::report_diagnostic("   *****eye widths not similar\n");
        return false;
    }
    // The centres must be at least 1.5 mean widths apart: eyes of 30 and 34 pixels need 48.
    if (std::hypot(centre[1].x - centre[0].x, centre[1].y - centre[0].y) < 1.5 * (width[0] + width[1]) / 2) {
        OrvixVisionLib::report_diagnostic("   *****eye centres too close\n");
        return false;
    }
    return true;
}

EyeFindResult EyeFinder::assemble_result(const std::vector<EyeObservation>& observations, const VTransform2DSim& back)
{
    // Starts with invalid points and zero ellipses, so whatever an observation lacks simply stays
    // unset.
    EyeFindResult result;
    static const int corner_index[2][2] = {{34, 30}, {40, 44}};
    // Upper left, upper right, lower left, lower right; the middle points are not used.
    static const int eyelid_index[2][4] = {{33, 31, 35, 37}, {41, 43, 47, 45}};
    // find_eyelid_points stores three upper points, then three lower ones, so 1 and 4 are the
    // middle points left out here.
    static const int eyelid_source[4] = {0, 2, 3, 5};
    for (std::size_t e = 0; e < 2 && e < observations.size(); ++e) {
        const EyeObservation& o = observations[e];
        if (o.corners_valid) {
            result.points[corner_index[e][0]] = map_point(back, o.left_corner);
            result.points[corner_index[e][1]] = map_point(back, o.right_corner);
        }
        if (o.eyelids_valid)
            for (int j = 0; j < 4; ++j)
                result.points[eyelid_index[e][j]] = map_point(back, o.eyelids[eyelid_source[j]]);
        if (o.iris_valid) {
            // The ellipse is held as a centre and two half-axis vectors, while VEllipse takes full
            // lengths: a vector (3, 4) has length 5 and gives 10. The first vector also sets the
            // angle.
            const AxisEllipse& a = o.iris_ellipse;
            // The working image is upright; mapping back through `back` turns the
            // angle by the quarter turn as well.
            const VEllipse iris(VPoint2D(a.cx, a.cy), 2 * std::hypot(a.a1x, a.a1y), 2 * std::hypot(a.a2x, a.a2y),
                                std::atan2(a.a1y, a.a1x));
            result.iris[e] = back * iris;
            result.pupil[e] = back * iris.inq_scaled(o.pupil_ratio);
        }
    }
    return result;
}

EyeFindResult EyeFinder::find_eyes(const VImage& image, const VPoint2D& left_outer, const VPoint2D& right_outer,
                                   const VPoint2D& left_inner, const VPoint2D& right_inner, bool option)
{
    EyeFindResult empty;
    if (image.is_empty() || !models || !finite_point(left_outer) || !finite_point(right_outer))
        return empty;
    const double dx = right_outer.x - left_outer.x, dy = right_outer.y - left_outer.y;
    const double d = std::hypot(dx, dy);
    // Every stage divides by the eye span.
    if (!(d > 0) || !std::isfinite(d))
        return empty;
    int k;
    // k follows the direction from the left to the right outer corner: 0 rightwards, 1 up, 2
    // leftwards, 3 down the screen. A tie such as dx = dy = 50 counts as vertical and gives 3.
    if (std::abs(dx) > std::abs(dy))
        k = dx >= 0 ? 0 : 2;
    else
        k = dy >= 0 ? 3 : 1;
    VRect region(left_outer, right_outer);
    // The margin is larger across the eye line than along it, and k tells which side is which:
    // level corners 100 pixels apart add 40 to the width and 80 to the height.
    if (k == 0 || k == 2) {
        region.set_width(region.width + 2 * d * 0.2);
        region.set_height(region.height + 2 * d * 0.4);
    } else {
        region.set_width(region.width + 2 * d * 0.4);
        region.set_height(region.height + 2 * d * 0.2);
    }
    region.round();
    // Clipping can cut the margin at the image border, so the crop's corner and size are read from
    // the region only after this step.
    region = region.inq_intersection(VRect(image));
    if (region.is_empty())
        return empty;
    // Whole pixels: the crop and the translation use the same corner.
    const int x0 = static_cast<int>(std::lround(region.centre.x - region.width / 2));
    const int y0 = static_cast<int>(std::lround(region.centre.y - region.height / 2));
    const int w = static_cast<int>(std::lround(region.width)), h = static_cast<int>(std::lround(region.height));
    if (w <= 0 || h <= 0)
        return empty;
    VRect crop;
    crop.set_from_top_left(VPoint2D(x0, y0), w, h, 0.0);
    const VImage part = image.inq_sub_image(crop);
    cv::Mat working = part.to_cv_mat_uchar(part.inq_no_layers() == 3);
    if (working.empty())
        return empty;
    // The quarter turn that makes the eyes upright, and the matching similarity on
    // pixel centres (clockwise on screen for k = 1).
    VTransform2DSim quarter;
    // w and h remain the sizes before the turn, as the offsets need: for k = 1 pixel (x, y) moves
    // to (h - 1 - y, x), so (0, 0) lands on the top right pixel.
    if (k == 1) {
        cv::rotate(working, working, cv::ROTATE_90_CLOCKWISE);
        quarter = VTransform2DSim(M_PI / 2, 1.0, h - 1, 0);
    } else if (k == 2) {
        cv::rotate(working, working, cv::ROTATE_180);
        quarter = VTransform2DSim(M_PI, 1.0, w - 1, h - 1);
    } else if (k == 3) {
        cv::rotate(working, working, cv::ROTATE_90_COUNTERCLOCKWISE);
        quarter = VTransform2DSim(-M_PI / 2, 1.0, 0, w - 1);
    }
    // The shift to the crop's corner acts first and the turn second, because the offsets of the
    // turn are counted from the crop's own origin.
    const VTransform2DSim forward = quarter * VTransform2DSim(VPoint2D(-x0, -y0));
    EyeSearchInput input;
    input.image = working;
    input.swap_red_blue = false;
    // The assumed distance between the eye centres. It agrees with the fallback positions 0.15 and
    // 0.85 below: outer corners 100 pixels apart put the centres at 15 and 85, which is 70 apart.
    input.eye_span = 0.7 * d;
    input.options = {static_cast<uint8_t>(option ? 1 : 0)};
    OrvixFaceLib::set_fast_evaluation(fast_evaluation);
    const EyeFinderParams& params = asian ? EyeFinderParams::asian_params() : EyeFinderParams::default_params();
    std::vector<EyeObservation> observations;
    if (skip_detection) {
        // Without detection the starting centres come from the caller's corners. The inner corners
        // count only as a pair: if one is unusable, both eyes fall back to fixed shares of the
        // outer line.
        VPoint2D left_centre, right_centre;
        if (finite_point(left_inner) && finite_point(right_inner)) {
            left_centre = VPoint2D((left_outer.x + left_inner.x) / 2, (left_outer.y + left_inner.y) / 2);
            right_centre = VPoint2D((right_outer.x + right_inner.x) / 2, (right_outer.y + right_inner.y) / 2);
        } else {
            left_centre = VPoint2D(left_outer.x + 0.15 * dx, left_outer.y + 0.15 * dy);
            right_centre = VPoint2D(left_outer.x + 0.85 * dx, left_outer.y + 0.85 * dy);
        }
        const VPoint2D a = forward.apply(left_centre), b = forward.apply(right_centre);
        find_eyes_from_points(observations, input, *models, cv::Point2d(a.x, a.y), cv::Point2d(b.x, b.y), false, true,
                              true, params);
    } else {
        detect_eyes_and_irises(observations, input, *models, false, true, true, params);
    }
    // The transform only shifts and turns, at scale 1, so check_eyes measures its widths and
    // distances in pixels of the caller's image.
    const VTransform2DSim back = forward.inq_inverse();
    if (!check_eyes(observations, back, left_outer, right_outer)) {
        OrvixVisionLib::report_diagnostic("   *****Eye positions not sensible\n");
        return empty;
    }
    return assemble_result(observations, back);
}

} // namespace OrvixFaceLib
