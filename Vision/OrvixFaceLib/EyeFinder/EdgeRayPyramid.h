#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace OrvixFaceLib {

struct EdgeRayParams {
    double blue_weight = 0;
    double red_weight = 0;
    double low_tail = 0;
    double high_tail = 0;
    int32_t levels = 1;
    double sigma0 = 0;
    double sigma1 = 0;
    double peak_threshold = 0;
    double suppression_rate = 0;
    uint32_t median_radius = 0;
    bool float_gradients = false;
};

// Bytes of one level's descriptor of a pixel.
constexpr int EDGE_RAY_DESCRIPTOR_BYTES = 55;

// One blur level of the edge-ray features: its colour picture, gradients, edge strength
// and the four ray maps (horizontal, vertical, diagonal x - y constant, anti-diagonal
// x + y constant). A ray-map pixel holds (value, distance to the previous edge, distance
// to the next edge), distances saturated at 255 (also meaning "no edge").
struct EdgeRayLevel {
    cv::Mat colour;
    cv::Mat gradient;
    cv::Mat edge_strength;
    cv::Mat ray_h;
    cv::Mat ray_v;
    cv::Mat ray_d;
    cv::Mat ray_a;

    void compute(const cv::Rect& rect, double blue_weight, double red_weight, float peak_threshold,
                 double suppression_rate, double sigma, uint32_t median_radius, bool float_gradients);
    void compute_edge_strength(double blue_weight, double red_weight, double sigma);
    void compute_gradient_float(double blue_weight, double red_weight);
    void compute_gradient_bytes(double blue_weight, double red_weight);

    // The 55 bytes of pixel (x, y); describe and describe_scaled need byte gradients,
    // describe_float float ones.
    void describe(int x, int y, uint8_t* out) const;
    void describe_scaled(int x, int y, uint8_t* out, double factor) const;
    void describe_float(int x, int y, uint8_t* out) const;
};

struct ProfileEntry {
    uint8_t value;
    float strength;
};

// (value, back, fwd) for every entry of a line profile: edges are strict local maxima of
// the strength above the threshold, weaker edges near a stronger one are suppressed, and
// the runs between edges take their rounded mean value.
std::vector<cv::Vec3b> segment_profile(const std::vector<ProfileEntry>& profile, double threshold, double rate);

class EdgeRayPyramid
{
public:
    // `rect` is the region of interest; a zero-area rectangle becomes the whole image (in
    // the caller's variable too).
    EdgeRayPyramid(const cv::Mat& image, bool swap_red_blue, const EdgeRayParams& params, cv::Rect& rect);

    std::vector<EdgeRayLevel> levels;
    cv::Mat alpha;
    bool float_gradients = false;
};

// Rewrites the first levels x 55 bytes of `buffer` into the descriptors of the mirrored
// picture.
void mirror_descriptor(const EdgeRayPyramid& pyramid, uint8_t* buffer);
void mirror_descriptor_levels(int levels, uint8_t* buffer);

} // namespace OrvixFaceLib
