/*
 * Recolours four-channel pixel maps through a cube of signed colour offsets with 17 nodes per
 * axis. For each pixel, apply_typed blends the offsets of the eight nodes around its colour and
 * adds them to the input, scaled by the cube's gains if wanted. The public functions pick one of
 * its four instances by sample depth and gains; the palette functions first fit a fresh cube. Maps
 * that do not match in type or size make the call return with the destination unchanged.
 */
#include "Vision/OrvixFaceLib/Swatch/ColourCube.h"

#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>

// Any channel count other than 4 becomes 3. The table starts at zero, so a fresh three-channel
// cube adds nothing to a colour.
ColourCube create_colour_cube(int channels)
{
    ColourCube cube;
    cube.channels = channels == 4 ? 4 : 3;
    cube.table.assign(static_cast<std::size_t>(cube.channels) * ColourCube::node_count, 0);
    return cube;
}

namespace {

// The depth-dependent parts of the application: 8-bit samples index the cube directly,
// 16-bit ones through their 8-bit value (v / 257) and add offsets scaled by 257.
template <typename T>
struct Depth;

template <>
struct Depth<uint8_t> {
    static constexpr int64_t full = 255;
    static int index(int v) { return v; }
    static constexpr int64_t offset_scale = 1;
    static int64_t soft_blend(int64_t result, int64_t input, int64_t m) { return (result * m + input * (255 - m)) >> 8; }
};

template <>
struct Depth<uint16_t> {
    static constexpr int64_t full = 65535;
    // 65535 / 257 is 255, so the full 16-bit range maps onto the 8-bit one. Offsets go the other
    // way: 10 becomes 2570. The input itself is added at full depth, so its fine steps survive.
    static int index(int v) { return v / 257; }
    static constexpr int64_t offset_scale = 257;
    static int64_t soft_blend(int64_t result, int64_t input, int64_t m)
    {
        // Needs 64 bits: 65535 * 65535 is already beyond a signed 32-bit integer.
        return (result * m + input * (65535 - m)) >> 16;
    }
};

template <typename T, bool with_gains>
void apply_typed(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZGeneralPixelMap* mask,
                 const ColourCube& cube, bool soft)
{
    using D = Depth<T>;
    const int expected = sizeof(T) == 1 ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::BGRA16;
    if (source.type != expected || destination.type != expected || source.width != destination.width ||
        source.height != destination.height || !source.has_pixels() ||
        cube.table.size() != static_cast<std::size_t>(cube.channels) * ColourCube::node_count)
        return;
    const bool four = cube.channels == 4;
    if (four)
        mask = nullptr;  // a four-channel cube processes every pixel
    // A mask may be larger than the source, in which case its top left part is used, but it must
    // have one channel of the same depth as the pixels.
    if (mask != nullptr && (mask->width < source.width || mask->height < source.height ||
                            mask->inq_channel_count() != 1 || mask->inq_bytes_per_channel() != static_cast<int>(sizeof(T))))
        return;
    const int channels = cube.channels;
    const int16_t* table = cube.table.data();
    for (int y = 0; y < source.height; ++y) {
        const T* in = reinterpret_cast<const T*>(source.row(y));
        T* out = reinterpret_cast<T*>(destination.row(y));
        const T* m_row = mask != nullptr ? reinterpret_cast<const T*>(mask->row(y)) : nullptr;
        for (int x = 0; x < source.width; ++x) {
            const T* p = in + 4 * x;
            T* q = out + 4 * x;
            // The inputs are copied before q is written, so source and destination may share the
            // same pixels.
            const int64_t input[3] = {p[0], p[1], p[2]};
            const int64_t m = m_row != nullptr ? m_row[x] : D::full;
            // Outside the mask only the three colours are copied; the destination keeps its own
            // fourth channel.
            if (m_row != nullptr && m == 0) {
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                continue;
            }
            int cell[3];
            int frac[3];
            for (int k = 0; k < 3; ++k) {
                const int v = D::index(static_cast<int>(input[k]));
                // A sample of 200 gives cell 12 and fraction 8, halfway between nodes 12 and 13.
                // The largest, 255, gives cell 15, so its upper neighbour 16 is still the last
                // node.
                cell[k] = v >> 4;
                frac[k] = v & 15;
            }
            int64_t sum[4] = {0, 0, 0, 0};
            for (int db = 0; db < 2; ++db) {
                // The two weights of an axis add up to 16, so the eight products add up to 16 * 16
                // * 16 = 4096, the divisor used below.
                const int wb = db ? frac[0] : 16 - frac[0];
                for (int dg = 0; dg < 2; ++dg) {
                    const int wg = dg ? frac[1] : 16 - frac[1];
                    for (int dr = 0; dr < 2; ++dr) {
                        const int w = wb * wg * (dr ? frac[2] : 16 - frac[2]);
                        // Channel 0 varies slowest and channel 2 fastest: node (1, 2, 3) is number
                        // (1 * 17 + 2) * 17 + 3 = 326, and its entries start at 978 in a
                        // three-channel table.
                        const int16_t* e =
                            table + ((((cell[0] + db) * 17) + cell[1] + dg) * 17 + cell[2] + dr) * channels;
                        for (int c = 0; c < channels; ++c)
                            sum[c] += static_cast<int64_t>(e[c]) * w;
                    }
                }
            }
            int64_t result[3];
            for (int c = 0; c < 3; ++c) {
                // Division rounds towards zero, so small negative and positive offsets both
                // vanish; a shift would turn -1 into -1 instead of 0.
                const int64_t base = sum[c] / 4096;
                // Gains count in 256ths: 256 keeps the sample and 128 halves it.
                const int64_t scaled = with_gains ? (input[c] * cube.gain[c]) >> 8 : input[c];
                result[c] = std::clamp<int64_t>(base * D::offset_scale + scaled, 0, D::full);
            }
            // Without soft, any non-zero mask value takes the full result. With it, an 8-bit mask
            // of 128 between input 100 and result 200 gives 38300 >> 8 = 149.
            if (m_row != nullptr && soft) {
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<T>(D::soft_blend(result[c], input[c], m));
            } else {
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<T>(result[c]);
            }
            // The cube's fourth channel scales the alpha already in the destination, not the
            // source's: 128 on an alpha of 200 gives 100.
            if (four)
                q[3] = static_cast<T>((sum[3] / 4096) * static_cast<int64_t>(q[3]) / 255);
        }
    }
}

} // namespace

void apply_colour_cube_8_gain(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                              const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft)
{
    apply_typed<uint8_t, true>(source, destination, mask, cube, soft);
}

// Ignores the cube's gains, which saves a multiplication per sample when they are unit.
void apply_colour_cube_8(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                         const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft)
{
    apply_typed<uint8_t, false>(source, destination, mask, cube, soft);
}

void apply_colour_cube_16_gain(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                               const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft)
{
    apply_typed<uint16_t, true>(source, destination, mask, cube, soft);
}

void apply_colour_cube_16(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                          const ZGeneralPixelMap* mask, const ColourCube& cube, bool soft)
{
    apply_typed<uint16_t, false>(source, destination, mask, cube, soft);
}

// Every type other than BGRA16 takes the 8-bit path, where the type check leaves the destination
// alone unless it is BGRA8.
void apply_colour_cube(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZGeneralPixelMap* mask,
                       const ColourCube& cube, bool soft)
{
    const bool unit = cube.has_unit_gains();
    if (source.type == ZGeneralPixelMap::BGRA16)
        unit ? apply_colour_cube_16(source, destination, mask, cube, soft)
             : apply_colour_cube_16_gain(source, destination, mask, cube, soft);
    else
        unit ? apply_colour_cube_8(source, destination, mask, cube, soft)
             : apply_colour_cube_8_gain(source, destination, mask, cube, soft);
}

// Fits a new cube on every call. To recolour several maps with the same palettes, fit one cube and
// pass it to apply_colour_cube.
void transfer_palette_colours_8(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                                const ZGeneralPixelMap* mask, ZShortVector target, const ZShortVector& source_palette,
                                bool soft)
{
    ColourCube cube = create_colour_cube(3);
    fit_colour_cube(cube, target, source_palette);
    cube.has_unit_gains() ? apply_colour_cube_8(source, destination, mask, cube, soft)
                          : apply_colour_cube_8_gain(source, destination, mask, cube, soft);
}

// The depth is fixed by the function and not taken from the source, so an 8-bit map passed here is
// left unprocessed.
void transfer_palette_colours_16(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                                 const ZGeneralPixelMap* mask, ZShortVector target,
                                 const ZShortVector& source_palette, bool soft)
{
    ColourCube cube = create_colour_cube(3);
    fit_colour_cube(cube, target, source_palette);
    cube.has_unit_gains() ? apply_colour_cube_16(source, destination, mask, cube, soft)
                          : apply_colour_cube_16_gain(source, destination, mask, cube, soft);
}
