#pragma once

#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"
#include "FaceRetouch/Retouch/BrightenCurve.h"

#include <cstdint>
#include <vector>

// Maps every colour channel of a BGRA image through its own look-up table, everywhere or
// through a mask. The tables hold the brightening tone curve of the curve parameters and
// the reference colour. Tables are only read while mapping, so several workers may map
// disjoint blocks at once; building happens before, by one thread.
class BrightenInternal : public BodySculpting::PMOInternal
{
public:
    explicit BrightenInternal(int channel_count) : channels(channel_count) {}

    // The family's block step: inputs[0] the source, inputs[1] the mask or null; rects[0]
    // the block, rects[1] (when given) the mask block, whose corner is the mask origin;
    // outputs[0] the target, whose block starts at `origin`.
    void process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                 std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void* aux, int slot) override;

    // Maps the block of the source into the target at target_origin, the mask (when
    // `masked`) read from mask_origin on. Source and target may be one map.
    virtual void process_block(const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask, const ZIntRect& block,
                               const ZIntPoint& mask_origin, ZGeneralPixelMap& target,
                               const ZIntPoint& target_origin) = 0;
    virtual void build_tables(const BrightenCurveParameters& parameters) = 0;
    // The mean blue, green and red of the source over the pixels whose mask value is at
    // least half of full scale (every pixel without a mask); mid grey when none counts.
    virtual void measure_reference(const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask) = 0;
    // Blue, green, red bytes, brought to the channel range.
    virtual void set_reference(uint8_t b0, uint8_t b1, uint8_t b2) { (void)b0, (void)b1, (void)b2; }
    virtual bool is_sixteen_bit() const = 0;

    int channels;
    bool masked = false;
    // A mask value counts double, saturating at full scale.
    bool mask_boost = false;
    bool reference_set = false;
    // Blue, green, red in the channel range.
    int reference[3] = {0, 0, 0};
    // What the tables were last built from (the driver compares them before rebuilding).
    BrightenCurveParameters built_parameters;
    bool tables_valid = false;
};

// T = uint8_t for BGRA8 images (tables of 256 entries), uint16_t for BGRA16 (65536).
template <typename T>
class BrightenInternalTyped final : public BrightenInternal
{
public:
    static constexpr int full = sizeof(T) == 1 ? 255 : 65535;

    explicit BrightenInternalTyped(int channel_count);

    void process_block(const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask, const ZIntRect& block,
                       const ZIntPoint& mask_origin, ZGeneralPixelMap& target,
                       const ZIntPoint& target_origin) override;
    void build_tables(const BrightenCurveParameters& parameters) override;
    void measure_reference(const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask) override;
    void set_reference(uint8_t b0, uint8_t b1, uint8_t b2) override;
    bool is_sixteen_bit() const override { return sizeof(T) == 2; }

    // Table 0 maps red (channel 2), table 1 green, table 2 blue.
    std::vector<T> tables[3];
};

extern template class BrightenInternalTyped<uint8_t>;
extern template class BrightenInternalTyped<uint16_t>;
