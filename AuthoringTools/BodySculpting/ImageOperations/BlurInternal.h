#pragma once

#include <cstdint>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"

namespace BodySculpting {

// The per-phase weights of the decimated blur: for phase i (0 .. k - 1) and tap j
// (0 .. 2h), weights[i][j] = trunc(S exp(-0.5 beta c^2 / x^2)) with c = j - h + (i + 0.5) / k
// - 0.5 the distance, in decimated pixels, from an output pixel of phase i to the block of
// tap j, beta 4, 6 or 8 for 3, 5 or 7 taps (else 1). Tap j weights the decimated sample at
// offset h - j from the centre.
struct BlurKernelTable {
    int32_t phase_count = 0;
    int32_t tap_count = 0;
    int32_t half_width = 0;
    std::vector<int32_t> weights;        // phase_count x tap_count
    std::vector<uint32_t> phase_totals;  // sum of each phase's weights

    void build_phase_kernels(int h, double x, int k, double scale);
    const int32_t* phase(int i) const { return weights.data() + static_cast<size_t>(i) * tap_count; }

    // The shape factor beta of a tap count.
    static double shape_factor(int taps);
};

// The plain Gaussian blur of the typed family, at a cost independent of its radius: the
// rectangle's neighbourhood is box-decimated by k = ceil(sigma), and a fixed 7-tap
// separable kernel is evaluated at every full-resolution output with per-phase weights
// (exp(-4 D^2 / (9 sigma^2)) of the full-resolution distance D), renormalised where the
// map's border cuts it. sigma = radius / 2.05. One channel for grey maps (types 0, 1);
// three for BGRA maps (types 3, 4), whose fourth sample is never written.
class BlurInternal : public PMOInternal
{
public:
    explicit BlurInternal(int32_t channels) : channels(channels) {}

    // radius = r when r > 0.001, else 0.001 (radii that are not numbers too).
    void set_radius(double r);
    double inq_radius() const { return radius; }
    int32_t inq_channels() const { return channels; }
    int hook_5() override { return 1; }

    // Blurs `source_rect` of the source into the destination with the rectangle's
    // top-left at `at`. Slot -1 lets a rectangle of more than 64 rows and more than 256
    // columns split into OmpWorkerCount bands run in parallel (band b with slot b), and
    // uses slot 0 otherwise; a slot 0 .. 63 never splits. Writes nothing when the source
    // rectangle is not inside the source, the destination block is not inside the
    // destination, or the maps' types do not fit. Source and destination must differ.
    virtual void blur_block(const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                            ZGeneralPixelMap& destination, const ZIntPoint& at, int slot, double sigma) = 0;

    // The table of a slot as its last run left it.
    const BlurKernelTable& inq_table(int slot) const { return tables[slot]; }

    static constexpr double sigma_divisor = 2.05;

    // The source block that a blur with decimation factor k reads for `rect`: left and top
    // less 3k rounded down to multiples of k, right and bottom (r + 3k) / k k + k - 1,
    // clipped to the width x height source (empty when nothing is left).
    static ZIntRect inq_working_rect(const ZIntRect& rect, int k, int width, int height);

protected:
    int32_t channels;
    double radius = 0.001;
    BlurKernelTable tables[slot_count];
};

// Pixel: unsigned char or unsigned short.
template <class Pixel>
class BlurInternalTyped : public BlurInternal
{
public:
    explicit BlurInternalTyped(int32_t channels) : BlurInternal(channels) {}
    ~BlurInternalTyped() override;

    // blur_block of inputs[0] over rects[0] into outputs[0] at the origin, with the slot and
    // sigma = radius / 2.05.
    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux, int slot) override;
    void blur_block(const ZGeneralPixelMap& source, const ZIntRect& source_rect, ZGeneralPixelMap& destination,
                    const ZIntPoint& at, int slot, double sigma) override;

    // Weight scale: 9,000,000 / h (8-bit) or 35,000 / h (16-bit).
    static double weight_scale(int h);

private:
    void blur(const ZGeneralPixelMap& source, const ZIntRect& source_rect, ZGeneralPixelMap& destination,
              const ZIntPoint& at, BlurKernelTable& table, double sigma);
};

extern template class BlurInternalTyped<unsigned char>;
extern template class BlurInternalTyped<unsigned short>;

} // namespace BodySculpting
