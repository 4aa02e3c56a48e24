/*
 * Maps a rectangle of a BGRA image, 8 or 16 bits deep, through one look-up table per colour
 * channel and blends the result with the original through an optional grey mask. A reference
 * colour is first measured from an image or set from bytes, build_tables turns it and the curve
 * parameters into tables, and process then hands a block to process_block. That order matters: the
 * tables start zeroed, so mapping before a build writes black, and a new reference takes effect
 * only at the next build. Alpha is not written.
 */
#include "FaceRetouch/Retouch/BrightenInternal.h"

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>

void BrightenInternal::process(std::span<const ZGeneralPixelMap* const> inputs, std::span<const ZIntRect> rects,
                               std::span<ZGeneralPixelMap* const> outputs, const ZIntPoint& origin, void*, int)
{
    if (inputs.empty() || inputs[0] == nullptr || rects.empty() || outputs.empty() || outputs[0] == nullptr)
        return;
    const ZGeneralPixelMap* mask = inputs.size() > 1 ? inputs[1] : nullptr;
    // Without a second rectangle the mask is read at the source's own coordinates, because its
    // offset from the block then works out as zero.
    const ZIntPoint mask_origin = rects.size() > 1 ? rects[1].inq_top_left() : rects[0].inq_top_left();
    process_block(*inputs[0], mask, rects[0], mask_origin, *outputs[0], origin);
}

template <typename T>
BrightenInternalTyped<T>::BrightenInternalTyped(int channel_count) : BrightenInternal(channel_count)
{
    // One entry for each value a T can hold, so the mapping loops can index with a raw sample and
    // need no range check.
    for (auto& table : tables)
        table.resize(static_cast<size_t>(full) + 1);
}

template <typename T>
void BrightenInternalTyped<T>::process_block(const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask,
                                             const ZIntRect& block, const ZIntPoint& mask_origin,
                                             ZGeneralPixelMap& target, const ZIntPoint& target_origin)
{
    constexpr int own_type = sizeof(T) == 1 ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::BGRA16;
    // The type test has to come before the rows are cast to T; a map of the other depth leaves the
    // target untouched.
    if (source.type != own_type || target.type != own_type || block.is_empty() || !source.has_pixels() ||
        !target.has_pixels())
        return;
    const bool use_mask = masked && mask != nullptr && mask->is_grey() && mask->has_pixels();
    // A masked run without a usable grey mask does nothing, instead of brightening the whole
    // block.
    if (masked && !use_mask)
        return;
    // The part of the block whose source, target and mask pixels all exist.
    const int tx = target_origin.x - block.left, ty = target_origin.y - block.top;
    const int mx = mask_origin.x - block.left, my = mask_origin.y - block.top;
    // With block.left 100 and a target origin of 10, tx is -90: source column 100 lands in target
    // column 10, and a target 50 pixels wide ends the run at source column 140.
    int x0 = std::max({block.left, 0, -tx}), x1 = std::min({block.right, source.width, target.width - tx});
    int y0 = std::max({block.top, 0, -ty}), y1 = std::min({block.bottom, source.height, target.height - ty});
    if (use_mask) {
        x0 = std::max(x0, -mx);
        x1 = std::min(x1, mask->width - mx);
        y0 = std::max(y0, -my);
        y1 = std::min(y1, mask->height - my);
    }
    if (x0 >= x1 || y0 >= y1)
        return;
    const T* red = tables[0].data();
    const T* green = tables[1].data();
    const T* blue = tables[2].data();
    constexpr int shift = sizeof(T) == 1 ? 8 : 16;
    const bool wide_mask = use_mask && mask->type == ZGeneralPixelMap::Alpha16;
    for (int y = y0; y < y1; ++y) {
        const T* s = reinterpret_cast<const T*>(source.row(y)) + 4 * static_cast<ptrdiff_t>(x0);
        T* d = reinterpret_cast<T*>(target.row(y + ty)) + 4 * static_cast<ptrdiff_t>(x0 + tx);
        if (!use_mask) {
            for (int x = x0; x < x1; ++x, s += 4, d += 4) {
                // All three samples are read before the writes, because source and target may
                // share their pixels.
                const T b = s[0], g = s[1], r = s[2];
                d[0] = blue[b];
                d[1] = green[g];
                d[2] = red[r];
            }
            continue;
        }
        const uint8_t* mrow = mask->row(y + my);
        for (int x = x0; x < x1; ++x, s += 4, d += 4) {
            // The mask value in the image's range.
            uint32_t m;
            if (wide_mask)
                m = reinterpret_cast<const uint16_t*>(mrow)[x + mx];
            else
                m = mrow[x + mx];
            // 257 is 65535 / 255, so full scale stays full scale in both directions.
            if (sizeof(T) == 1 && wide_mask)
                m /= 257;
            else if (sizeof(T) == 2 && !wide_mask)
                m *= 257;
            if (mask_boost) {
                // In 8 bits a mask value of 100 counts as 200, and values from 128 up as 255.
                m = std::min<uint32_t>(full, 2 * m);
            } else if (m == 0) {
                // A zero mask copies the pixel exactly; the blend below would round it down, for
                // example 200 * 255 >> 8 = 199.
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                continue;
            }
            const uint64_t k = m, rest = full - m;
            const T b = s[0], g = s[1], r = s[2];
            // The weights add up to full while the shift divides by full + 1, so the result fits T
            // without a clamp. Table value 220, sample 200 and mask 128 give (28160 + 25400) >> 8
            // = 209.
            d[0] = static_cast<T>((blue[b] * k + b * rest) >> shift);
            d[1] = static_cast<T>((green[g] * k + g * rest) >> shift);
            d[2] = static_cast<T>((red[r] * k + r * rest) >> shift);
        }
    }
}

template <typename T>
void BrightenInternalTyped<T>::build_tables(const BrightenCurveParameters& parameters)
{
    T* const out[3] = {tables[0].data(), tables[1].data(), tables[2].data()};
    build_brighten_tables(parameters, full, reference_set ? reference : nullptr, out);
    built_parameters = parameters;
    tables_valid = true;
}

template <typename T>
void BrightenInternalTyped<T>::measure_reference(const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask)
{
    constexpr int own_type = sizeof(T) == 1 ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::BGRA16;
    uint64_t sum[3] = {0, 0, 0}, count = 0;
    if (source.type == own_type) {
        // Source and mask are laid over each other at their top left corners here, with no origin
        // offset, and only their overlap is measured.
        const bool use_mask = mask != nullptr && mask->is_grey();
        const int w = use_mask ? std::min(source.width, mask->width) : source.width;
        const int h = use_mask ? std::min(source.height, mask->height) : source.height;
        for (int y = 0; y < h; ++y) {
            const T* s = reinterpret_cast<const T*>(source.row(y));
            for (int x = 0; x < w; ++x, s += 4) {
                if (use_mask) {
                    const bool counts = mask->type == ZGeneralPixelMap::Alpha16
                                            ? reinterpret_cast<const uint16_t*>(mask->row(y))[x] >= 32768
                                            : mask->row(y)[x] >= 128;
                    if (!counts)
                        continue;
                }
                for (int c = 0; c < 3; ++c)
                    sum[c] += s[c];
                ++count;
            }
        }
    }
    // Means are rounded down. A source of the other depth also arrives with a count of zero, which
    // gives 127 or 32767 per channel and still marks the reference as set.
    for (int c = 0; c < 3; ++c)
        reference[c] = count == 0 ? full / 2 : static_cast<int>(sum[c] / count);
    reference_set = true;
}

template <typename T>
void BrightenInternalTyped<T>::set_reference(uint8_t b0, uint8_t b1, uint8_t b2)
{
    const int scale = sizeof(T) == 1 ? 1 : 257;
    reference[0] = b0 * scale;
    reference[1] = b1 * scale;
    reference[2] = b2 * scale;
    reference_set = true;
}

// The template bodies live here and not in the header, so a further sample type would need its own
// instantiation.
template class BrightenInternalTyped<uint8_t>;
template class BrightenInternalTyped<uint16_t>;
