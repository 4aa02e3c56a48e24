#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace OrvixFaceLib {

struct RotationFrame;

// An ellipse as a centre and two semi-axis vectors: its points are
// c + cos t a1 + sin t a2 (the axes need not be orthogonal until make_principal_axes).
struct AxisEllipse {
    double cx = 0;
    double cy = 0;
    double a1x = 0;
    double a1y = 0;
    double a2x = 0;
    double a2y = 0;

    // sqrt(t1^2 + t2^2) with tk = ((p - c) . ak) / |ak|^2: at most 1 inside, at most k
    // inside k times the ellipse. Infinite for a degenerate axis.
    double inq_normalised_distance(double x, double y) const;
    // The integer bounding box of k times the ellipse, clipped to `clip` unless it has a
    // zero side.
    cv::Rect inq_bounding_rect(double k, const cv::Rect& clip) const;
    // Fits the semi-axes to a weight map W and a map V of distances from the centre in
    // radii (robust L1 fit of the quadratic form); false with fewer than 10 weighted
    // pixels or a form that is not positive definite (nothing changes then).
    bool fit_to_map(const cv::Mat& weights, const cv::Mat& values);
    // Orthogonal semi-axes describing the same ellipse, the longer first.
    void make_principal_axes();
};

// Where an eye map lies in its image: the first pixel and the vectors to the last
// column and the last row.
struct MaskFrame {
    double x = 0;
    double y = 0;
    double ux = 0;
    double uy = 0;
    double vx = 0;
    double vy = 0;
};

// One eye as the finder's stages hand it on. Corners are left and right in the upright
// working image; eyelid points in the order upper left, upper middle, upper right,
// lower left, lower middle, lower right.
struct EyeObservation {
    bool valid = false;
    AxisEllipse eye_ellipse;
    bool corners_valid = false;
    cv::Point2d left_corner;
    cv::Point2d right_corner;
    cv::Mat eye_mask;
    MaskFrame mask_frame;
    bool eyelids_valid = false;
    cv::Point2d eyelids[6];
    bool iris_valid = false;
    AxisEllipse iris_ellipse;
    double pupil_ratio = 0;
};

// The upright eye region handed to the search passes.
struct EyeSearchInput {
    cv::Mat image;
    bool swap_red_blue = false;
    double eye_span = 0;
    std::vector<uint8_t> options;
};

// Direction of the line through the two eye centres, folded into [-pi/2, pi/2], and
// their distance.
struct EyeLine {
    double angle = 0;
    double span = 0;
};

using EyeObservations = std::vector<EyeObservation>;

EyeLine eye_line(const EyeObservations& observations, double fallback_span);
void set_eye_ellipses_from_pair(EyeObservations& observations, double along, double across, double scale);
void set_eye_ellipse_from_corners(EyeObservation& observation, double along, double across);
void set_eye_ellipses_from_corners(EyeObservations& observations, double along, double across);

EyeSearchInput warp_search_input(const RotationFrame& frame, const EyeSearchInput& input);

EyeObservation map_observation_into_frame(const RotationFrame& frame, const EyeObservation& observation);
AxisEllipse map_ellipse_into_frame(const RotationFrame& frame, const AxisEllipse& ellipse);
EyeObservation map_observation_back(const RotationFrame& frame, const EyeObservation& observation);
AxisEllipse map_ellipse_back(const RotationFrame& frame, const AxisEllipse& ellipse);
void map_observations_into(const RotationFrame& frame, const EyeObservations& source, EyeObservations& destination);
void map_observations_back(const RotationFrame& frame, const EyeObservations& source, EyeObservations& destination);

// Into an image scaled by (sx, sy) with the pixel-centre rule, and back.
EyeObservation scale_observation_by(cv::Point2d factors, const EyeObservation& observation);
void scale_observations_by(cv::Point2d factors, const EyeObservations& observations, EyeObservations& out);
EyeObservation scale_observation(const EyeObservation& observation, cv::Point2d factors);
AxisEllipse scale_ellipse(const AxisEllipse& ellipse, cv::Point2d factors);

} // namespace OrvixFaceLib
