#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// A bank of small template patches learned from training regions of one
// fixed size. A region of that size is described by one value per template:
// the largest normalised cross-correlation between the template and the
// window under the template's own rectangle, shifted by up to
// maximise_radius pixels in both directions. The input is used as it is
// (first layer, no grey conversion, resampling or mirroring) and must have
// the learned size.
class VRegionDescriptorCrossCorrBase : public VRegionDescriptorBase
{
public:
    VRegionDescriptorCrossCorrBase();
    VRegionDescriptorCrossCorrBase(const VRegionDescriptorCrossCorrBase& other) = default;
    ~VRegionDescriptorCrossCorrBase() override;

    unsigned int inq_no_opt_parameters() const override { return 6; }
    // no_features, min_width, min_height, maximise_radius and both maximum
    // sizes from the "max_height" parameter (the width range follows the
    // height range).
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VXmlNode write_config_to_xml() const override;
    // Sizes of 0, a count above max_no_features and a negative radius are
    // reported and keep their values. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override { return static_cast<int>(no_features); }
    // no_features, min_width, max_width, min_height, max_height,
    // maximise_radius.
    VArray inq_descriptor_parameters_summary() const override;

    // Values the setters refuse (reported, kept): sizes of 0 and counts above
    // max_no_features.
    void set_min_width(unsigned int value);
    void set_max_width(unsigned int value);
    void set_min_height(unsigned int value);
    void set_max_height(unsigned int value);
    void set_no_features(unsigned int value);
    unsigned int inq_min_width() const { return min_width; }
    unsigned int inq_max_width() const { return max_width; }
    unsigned int inq_min_height() const { return min_height; }
    unsigned int inq_max_height() const { return max_height; }
    unsigned int inq_no_features() const { return no_features; }
    // A negative radius is refused (reported, kept).
    void set_maximise_radius(int value);

    int inq_maximise_radius() const { return maximise_radius; }
    bool inq_half_rectify() const { return half_rectify_flag; }
    void set_half_rectify(bool value) { half_rectify_flag = value; }
    const std::vector<VRect>& inq_feature_rects() const { return feature_rects; }

    static constexpr unsigned int max_no_features = 1000000;
    static constexpr int max_radius = 1024;

protected:
    // The integer window of a rectangle: truncated top-left corner and sizes.
    struct Window
    {
        int x0 = 0;
        int y0 = 0;
        int w = 0;
        int h = 0;
    };
    static Window window_of(const VRect& rect);
    // The window lies inside a cols x rows image with radius pixels to spare
    // on every side and covers at least one pixel.
    static bool window_fits(const Window& window, int cols, int rows, int radius);

    // Rectangles for the examples' size, drawn from the calling thread's
    // generator in the order index, top, left, bottom, right; every draw of
    // an index appends it to indices. False (reported by who) when the size
    // cannot hold the smallest rectangle with the radius on every side.
    bool draw_rects(int cols, int rows, int n_examples, unsigned int min_w, unsigned int max_w, std::vector<uint32_t>& indices,
                    const char* who);

    // The best score of one template (t, w x h values row by row, with its
    // sums) over the shifts of its window in the image (row length cols).
    double best_score(const double* image, int cols, int rows, const Window& window, const double* t, double st,
                      double stt) const;
    // The input has the learned size; reported by who otherwise.
    bool input_fits(const VArray& image, const char* who) const;

    uint32_t no_features = 100;
    uint32_t min_width = 3;
    uint32_t max_width = 7;
    uint32_t min_height = 3;
    uint32_t max_height = 7;
    int32_t maximise_radius = 0;
    uint32_t random_seed = 0;
    bool half_rectify_flag = true;
    std::vector<VRect> feature_rects;
};

} // namespace OrvixVisionLib
