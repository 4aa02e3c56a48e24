#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypointBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// Uniformly scattered keypoints kept border_size away from the image's edges,
// drawn from the calling thread's generator (each point's y before its x).
// The image only gives its size.
class VKeypointRandom : public VKeypointBase
{
public:
    VKeypointRandom();
    ~VKeypointRandom() override;

    VString inq_component_sub_type() const override { return "VKeypointRandom"; }
    // "no_points" and "border_size".
    unsigned int inq_no_opt_parameters() const override { return 2; }
    bool init_opt_parameters() override;
    // Takes both back, then reseeds the thread's generator with a seed other
    // than 0.
    bool update_fom_opt_parameters() override;
    // "keypoint_config" with "no_points", "border_size" and "seed".
    VXmlNode write_config_to_xml() const override;
    // Values outside their ranges are refused (reported, kept); then a seed
    // other than 0 reseeds the calling thread's generator. True.
    bool read_config_from_xml(const VXmlNode& node) override;

    // no_points keypoints (response 1, size 0, angle 0, octave 0); none for
    // an image without rows or columns. On an image narrower than
    // 2 border_size + 1 the bounds cross and the points lie between them.
    std::vector<VKeypoint> detect(const VImage& image) override;

    uint32_t no_points = 1000;
    double border_size = 10.0;
    int32_t seed = 0;
};

} // namespace OrvixVisionLib
