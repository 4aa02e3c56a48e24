#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace OrvixFaceLib {

class EdgeRayPyramid;
struct EyeCornerParams;

// Both corners of every valid eye by tree votes at the models' corner span; with
// `adjust` the eye ellipses are rebuilt from the corners. Writes and returns the eye
// line of the result.
EyeLine refine_eye_corners(EyeLine& line, EyeObservations& observations, const EyeSearchInput& input,
                           const EyeCornerParams& params, bool adjust, const std::vector<ByteTree>& ox,
                           const std::vector<ByteTree>& oy, const std::vector<ByteTree>& ix,
                           const std::vector<ByteTree>& iy, cv::Mat* debug_image);

// One eye's corner vote: positive votes for the corner on the eye's left, negative for
// the one on its right; sets the corners when the grid's extremes are clear.
void vote_eye_corners(EyeObservation& observation, const EdgeRayPyramid& pyramid, const std::vector<uint8_t>& options,
                      const cv::Rect& rect, bool is_left_eye, double vote_sigma, const std::vector<ByteTree>& ox,
                      const std::vector<ByteTree>& oy, const std::vector<ByteTree>& ix,
                      const std::vector<ByteTree>& iy);

} // namespace OrvixFaceLib
