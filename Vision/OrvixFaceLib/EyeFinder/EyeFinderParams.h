/*
 * Holds the finder's numeric settings as plain records, one per stage, and bundles them so that a
 * whole tuning can be passed as one object.
 */
#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EdgeRayPyramid.h"
#include "Vision/OrvixFaceLib/EyeFinder/PixelFeatureImage.h"

namespace OrvixFaceLib {

// The plain numbers here and in the records below have no initialisers, so a local record declared
// without braces holds indeterminate values. A positional initialiser depends on the member order,
// so inserting or moving a member shifts the values after it.
struct EyeOrientationParams {
    double orientation_eye_span;
    PixelFeatureParams orientation_features;
    int32_t max_vote_length_sq;
    double vote_power;
    double sum_power;
    int32_t margin_long;
    int32_t margin_short;
};

struct EyeDetectionParams {
    double detection_eye_span;
    EdgeRayParams detection_features;
    double detection_sigma_x;
    double detection_sigma_y;
    double eye_area;
    double min_eye_area;
    double missing_eye_cost;
    double distance_weight;
    double level_weight;
    double size_weight;
    double strength_weight;
    double seed_along_factor;
    double seed_across_factor;
};

struct EyeCornerParams {
    double corner_eye_span;
    EdgeRayParams corner_features;
    double corner_vote_sigma;
    double ellipse_along;
    double ellipse_across;
};

struct EyeRefineParams {
    double target_eye_span;
    double span_factor;
    EdgeRayParams features;
    double eye_sigma_x;
    double eye_sigma_y;
    double eye_centre;
    double eye_scale;
    double iris_sigma;
    double iris_centre;
    double iris_scale;
    double iris_scale_step;
    double iris_vote_threshold;
    double vote_sigma;
    double iris_radius_fraction;
};

// The finder's constant parameters, one record for the default trees and one for the
// Asian trees: orientation, eye detection, eye corners, refinement.
struct EyeFinderParams {
    EyeOrientationParams orientation;
    EyeDetectionParams detection;
    EyeCornerParams corner;
    EyeRefineParams refine;

    // Both accessors hand out a const reference, so callers read the record in place and must copy
    // it to vary a value.
    static const EyeFinderParams& default_params();
    static const EyeFinderParams& asian_params();
};

} // namespace OrvixFaceLib
