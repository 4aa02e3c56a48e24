#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace OrvixFaceLib {

struct EyeDetectionParams;
struct EyeOrientationParams;

// The face's rotation in radians from a doubled-angle direction field regressed by the
// orientation trees on pixel-comparison features of the picture and its transpose.
double estimate_orientation(const EyeSearchInput& input, const EyeOrientationParams& params,
                            const std::vector<ByteTreeWide>& x_trees, const std::vector<ByteTreeWide>& y_trees,
                            cv::Mat* debug_image);

// The eyes of an upright picture from an eye-probability map of the detection trees:
// observations is refilled with one seeded eye per candidate; returns the eye line.
EyeLine detect_eyes(EyeLine& line, EyeObservations& observations, const EyeSearchInput& input,
                    const EyeDetectionParams& params, const std::vector<ByteTree>& trees);

// What a pixel's summed vote s counts as: s / (|s|^2)^power, 0 for s = 0; and one vote.
cv::Point2d orientation_vote(int vx, int vy, const EyeOrientationParams& params);

} // namespace OrvixFaceLib
