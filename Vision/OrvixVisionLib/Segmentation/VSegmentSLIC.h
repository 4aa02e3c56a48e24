#pragma once

#include "Vision/OrvixVisionLib/Segmentation/VSegmentBase.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

// A cluster centre of SLIC: colour (CIELAB scaled to 0 ... 1, or one value
// for images without three layers) and position.
class VArray;
class VArrayInt;

struct SLICCentre
{
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, x = 0.0, y = 0.0;

    void zero() { *this = SLICCentre(); }
    void from_pixel(int px, int py, const VArray& image);
    void add_pixel(int px, int py, const VArray& image);
    void divide(double n);
    // Squared colour difference + w times the squared position difference.
    double distance(int px, int py, const VArray& image, double w) const;
};

// Simple linear iterative clustering of pixels in CIELAB colour and position
// into compact superpixels, then a clean-up that makes every superpixel
// 4-connected and merges those below half the mean superpixel size.
class VSegmentSLIC : public VSegmentBase
{
public:
    VSegmentSLIC() = default;
    ~VSegmentSLIC() override;

    unsigned int inq_no_opt_parameters() const override { return 2; }
    bool update_fom_opt_parameters() override;
    bool init_opt_parameters() override;
    VString inq_component_sub_type() const override { return "VSegmentSLIC"; }
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;

    // An image without three layers is reported and gives one segment;
    // zero iterations still assign the pixels once.
    VSegmentation segment(const VArray& image) override;

    // The seed grid on a converted image: sets grid_step (at least 1) and
    // returns the seeds in row-major order.
    std::vector<SLICCentre> init_centres(const VArray& converted);
    SLICCentre move_to_lowest_gradient(int x, int y, const VArray& converted) const;
    VArrayInt assign_pixels(const std::vector<SLICCentre>& centres, const VArray& converted) const;
    void update_centres(const VArrayInt& labels, const VArray& converted, std::vector<SLICCentre>& centres) const;
    // trunc(cols rows 0.5 / no_superpixels), no_superpixels taken as at
    // least 1.
    int inq_min_segment_size(int rows, int cols) const;
    int inq_grid_step() const { return grid_step; }

    int32_t no_superpixels = 350;
    double compactness = 0.1;
    int32_t no_iterations = 5;

private:
    int32_t grid_step = 0;
};

} // namespace OrvixVisionLib
