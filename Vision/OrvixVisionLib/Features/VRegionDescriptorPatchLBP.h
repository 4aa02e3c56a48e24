#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace OrvixVisionLib {

// What the three-patch and four-patch LBP descriptors share: codes of
// no_patches bits from comparisons of w x w patches (squared distances, the
// threshold diff_threshold 7225 w^2), counted per block over a grid of
// block_x_size x block_y_size blocks that starts at patch_offset; each block
// histogram (2^no_patches bins in code order) is scaled to unit length, bins
// not above hist_threshold are set to 0, and it is scaled again (a block
// left without any bin stays 0). Block (b, i), b the block row, occupies the
// bins from 2^no_patches (b no_blocks_x + i) on. The input is read as it is
// (first layer; no size test, resampling or mirroring); pixels within
// patch_border of the border get code 0. Blocks that do not lie inside the
// input stay 0.
class VRegionDescriptorPatchLBP : public VRegionDescriptorBase
{
public:
    ~VRegionDescriptorPatchLBP() override;

    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_params_from_xml(const VXmlNode& node) override;
    int inq_descriptor_length() const override;
    using VRegionDescriptorBase::compute;
    VArray compute(const VArray& image) override;
    // The region size, and block sizes still 0, from the first example.
    bool train(const std::vector<VArray>& examples) override;
    using VRegionDescriptorBase::train;
    // Also derives the block counts: (side - 2 patch_border) / block size,
    // 0 when the side is smaller than twice the border.
    void set_region_size(int height, int width, bool fixed) override;

    // The code image of the input: rows x cols, 0 in the margin.
    virtual VArray compute_codes(const VArray& image) const = 0;
    VArray compute_block_histograms(const VArray& codes) const;

    // Refused (reported, kept): no_patches outside 1 ... max_patches, a patch
    // width outside 1 ... max_patch_width, block sizes outside 1 ...
    // max_region_side, a threshold that is not finite.
    bool set_no_patches(int value);
    bool set_patch_width(unsigned int value);
    bool set_patch_offset(unsigned int value);
    bool set_block_size(unsigned int x, unsigned int y);
    bool set_diff_threshold(double value);
    // The bins a block keeps lie above this (0.2 unless set; not in the
    // configuration).
    bool set_hist_threshold(double value);
    int inq_patch_border() const { return patch_border; }
    int inq_no_blocks_x() const { return no_blocks_x; }
    int inq_no_blocks_y() const { return no_blocks_y; }

    // The ring offset (dx, dy) of point m of no_patches points at radius rho:
    // the rounded rho cos a and rho sin a, a = 2 pi m / no_patches.
    std::pair<int, int> ring_point(double rho, int m) const;

    static constexpr int max_patches = 16;
    static constexpr unsigned int max_patch_width = 64;
    static constexpr double max_radius = 64.0;

protected:
    VRegionDescriptorPatchLBP(uint32_t patch_offset_in, uint32_t block_size);
    VRegionDescriptorPatchLBP(const VRegionDescriptorPatchLBP& other) = default;

    // patch_border from the patch width and the largest radius.
    virtual void update_border() = 0;
    void derive_block_counts();
    // The shared configuration keys; who names the reader in reports.
    void write_shared_config(VXmlNode& node) const;
    void read_shared_config(const VXmlNode& node, const char* who);
    // Offsets of the ring points 0 ... no_patches - 1 at radius rho.
    std::vector<std::pair<int, int>> ring(double rho) const;
    // Squared distance of the w x w patches with top-left corners a and b.
    static double patch_distance(const double* image, int cols, int ax, int ay, int bx, int by, int w);

    int32_t no_patches = 8;
    double diff_threshold = 0.01;
    double hist_threshold = 0.2;
    uint32_t patch_width = 3;
    uint32_t patch_offset = 5;
    uint32_t block_x_size = 20;
    uint32_t block_y_size = 20;
    int32_t no_blocks_x = 3;
    int32_t no_blocks_y = 3;
    int32_t patch_border = 4;
};

} // namespace OrvixVisionLib
