/*
 * Chains the eye finder's stages, running each in a picture rotated by the current estimate of the
 * eye line. Detection or two given points start the chain, the corner stage sharpens it, and the
 * iris stage finishes it. Observations stay in the coordinates of the unrotated input between
 * passes, while each pass works on a private list in the rotated frame. The eye line is handed
 * from pass to pass and supplies the next rotation and the eye span.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeSearchPasses.h"

#include "Vision/OrvixFaceLib/EyeFinder/EyeCornerSearch.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeDetection.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderHelpers.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderParams.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeRefinement.h"
#include "Vision/OrvixFaceLib/EyeFinder/RotationFrame.h"

namespace OrvixFaceLib {

// Estimates a rough orientation first, then detects eyes in the picture turned by it, so the
// detector sees a nearly level pair.
EyeLine easyDetectOrientationEyes(EyeObservations& observations, const EyeSearchInput& input,
                                  const EyeFinderModels& models, const EyeFinderParams& params)
{
    const double angle0 =
        estimate_orientation(input, params.orientation, models.orientation_x, models.orientation_y, nullptr);
    const RotationFrame frame(angle0, input.image.size());
    const EyeSearchInput rotated = warp_search_input(frame, input);
    EyeObservations inside;
    EyeLine line;
    detect_eyes(line, inside, rotated, params.detection, models.eyes_detection);
    map_observations_back(frame, inside, observations);
    // The detector's angle is relative to the turned picture, so it adds to the first estimate:
    // 0.2 and 0.05 give 0.25. The span needs no such correction, as a rotation keeps lengths.
    return {angle0 + line.angle, line.span};
}

// Refines the corners in a frame levelled by the given line and returns a corrected line; the
// angle measured there is only the remaining tilt.
EyeLine eye_corner_pass(EyeObservations& observations, const EyeLine& line, const EyeSearchInput& input,
                        const EyeFinderModels& models, bool reshape, const EyeFinderParams& params, cv::Mat* debug)
{
    const RotationFrame frame(line.angle, input.image.size());
    EyeSearchInput rotated = warp_search_input(frame, input);
    // Replaces the span carried over from the input with the one belonging to this line, which the
    // stage reads from the search input.
    rotated.eye_span = line.span;
    EyeObservations inside;
    map_observations_into(frame, observations, inside);
    EyeLine measured;
    refine_eye_corners(measured, inside, rotated, params.corner, reshape, models.eye_corner_ox, models.eye_corner_oy,
                       models.eye_corner_ix, models.eye_corner_iy, debug);
    map_observations_back(frame, inside, observations);
    return {line.angle + measured.angle, measured.span};
}

EyeLine easyDetectOrientationEyesCorners(EyeObservations& observations, const EyeSearchInput& input,
                                         const EyeFinderModels& models, bool reshape, const EyeFinderParams& params,
                                         cv::Mat* debug)
{
    const EyeLine line = easyDetectOrientationEyes(observations, input, models, params);
    return eye_corner_pass(observations, line, input, models, reshape, params, debug);
}

// Takes two points as eye centres in place of detection. They are appended, and ellipses and line
// are then computed from the whole list, so entries already present would take part.
EyeLine seed_eyes_from_points(EyeObservations& observations, const EyeSearchInput& input,
                              const EyeFinderModels& models, bool reshape, const EyeFinderParams& params,
                              cv::Point2d first, cv::Point2d second, cv::Mat* debug)
{
    for (const cv::Point2d& c : {first, second}) {
        EyeObservation o;
        o.eye_ellipse.cx = c.x;
        o.eye_ellipse.cy = c.y;
        observations.push_back(o);
    }
    set_eye_ellipses_from_pair(observations, params.detection.seed_along_factor, params.detection.seed_across_factor,
                               params.detection.detection_eye_span);
    // Must come after the ellipses are set, since the line is derived from the seeded
    // observations.
    const EyeLine line = eye_line(observations, input.eye_span);
    return eye_corner_pass(observations, line, input, models, reshape, params, debug);
}

// Runs the refinement in the levelled frame; option_b enables the iris search and option_c the
// pupil fit, which has no effect without the former. The line is returned as given because this
// stage measures none.
EyeLine iris_pass(EyeObservations& observations, const EyeLine& line, const EyeSearchInput& input,
                  const EyeFinderModels& models, bool straighten, bool option_b, bool option_c,
                  const EyeFinderParams& params, cv::Mat* debug)
{
    const RotationFrame frame(line.angle, input.image.size());
    EyeSearchInput rotated = warp_search_input(frame, input);
    rotated.eye_span = line.span;
    EyeObservations inside;
    map_observations_into(frame, observations, inside);
    // With straighten set, the refinement writes no debug image, so debug keeps whatever an
    // earlier pass put there.
    processEyes(inside, rotated, option_b, option_c, params.refine, models.eye_segmentation, models.iris_segmentation,
                models.iris_center_dx, models.iris_center_dy, models.iris_radius, models.pupil,
                straighten ? nullptr : debug);
    map_observations_back(frame, inside, observations);
    // Done after mapping back, because the patch is straightened against the unrotated input
    // picture and its bounds. Eyes without a mask have nothing to straighten.
    if (straighten) {
        const cv::Rect whole(0, 0, input.image.cols, input.image.rows);
        for (EyeObservation& o : observations)
            if (!o.eye_mask.empty())
                straighten_patch(o, whole, &input.image);
    }
    return line;
}

EyeLine find_eyes_from_points(EyeObservations& observations, const EyeSearchInput& input,
                              const EyeFinderModels& models, cv::Point2d first, cv::Point2d second, bool straighten,
                              bool option_b, bool option_c, const EyeFinderParams& params, cv::Mat* debug)
{
    // The corner pass's corrected line, not the seeded one, sets the rotation and span of the iris
    // pass.
    const EyeLine line = seed_eyes_from_points(observations, input, models, true, params, first, second, debug);
    return iris_pass(observations, line, input, models, straighten, option_b, option_c, params, debug);
}

EyeLine detect_eyes_and_irises(EyeObservations& observations, const EyeSearchInput& input,
                               const EyeFinderModels& models, bool straighten, bool option_b, bool option_c,
                               const EyeFinderParams& params, cv::Mat* debug)
{
    // Detection and corner pass come first because the refinement skips eyes without valid
    // corners.
    const EyeLine line = easyDetectOrientationEyesCorners(observations, input, models, true, params, debug);
    return iris_pass(observations, line, input, models, straighten, option_b, option_c, params, debug);
}

} // namespace OrvixFaceLib
