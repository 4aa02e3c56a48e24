#pragma once

#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"

#include <opencv2/core/mat.hpp>

namespace OrvixFaceLib {

class EyeFinderModels;
struct EyeFinderParams;

// The eye search passes: each turns the search image so that the eye line is level,
// carries the observations into that frame, runs one stage there and carries them
// back; each returns the eye line it measured for the next pass.
EyeLine find_eyes_from_points(EyeObservations& observations, const EyeSearchInput& input,
                              const EyeFinderModels& models, cv::Point2d first, cv::Point2d second, bool straighten,
                              bool option_b, bool option_c, const EyeFinderParams& params, cv::Mat* debug = nullptr);
EyeLine detect_eyes_and_irises(EyeObservations& observations, const EyeSearchInput& input,
                               const EyeFinderModels& models, bool straighten, bool option_b, bool option_c,
                               const EyeFinderParams& params, cv::Mat* debug = nullptr);
EyeLine easyDetectOrientationEyesCorners(EyeObservations& observations, const EyeSearchInput& input,
                                         const EyeFinderModels& models, bool reshape, const EyeFinderParams& params,
                                         cv::Mat* debug = nullptr);
EyeLine easyDetectOrientationEyes(EyeObservations& observations, const EyeSearchInput& input,
                                  const EyeFinderModels& models, const EyeFinderParams& params);
EyeLine seed_eyes_from_points(EyeObservations& observations, const EyeSearchInput& input,
                              const EyeFinderModels& models, bool reshape, const EyeFinderParams& params,
                              cv::Point2d first, cv::Point2d second, cv::Mat* debug = nullptr);
EyeLine eye_corner_pass(EyeObservations& observations, const EyeLine& line, const EyeSearchInput& input,
                        const EyeFinderModels& models, bool reshape, const EyeFinderParams& params,
                        cv::Mat* debug = nullptr);
EyeLine iris_pass(EyeObservations& observations, const EyeLine& line, const EyeSearchInput& input,
                  const EyeFinderModels& models, bool straighten, bool option_b, bool option_c,
                  const EyeFinderParams& params, cv::Mat* debug = nullptr);

} // namespace OrvixFaceLib
