#pragma once

#include <cstdint>
#include <memory>

#include "Utility/Files/ZFilePath.h"

class ZGeneralPixelMap;
class ZIntRect;

// The name of the skin texture the engine loads unless told otherwise.
const char* default_skin_texture_name();

// A photograph of fine skin detail laid over smoothed skin. Before use its per-channel
// value distribution is matched to the fine detail of the current photograph (the
// photograph minus a blurred copy of itself, measured on skin pixels of the skin mask),
// and a small square tile of the matched texture is made at the size the face asks for.
//
// The photograph's detail statistics are measured once in the object's life and kept when
// another texture is loaded; the texture is matched once after each load; the tile is
// rebuilt on every prepare_tile.
class B3SkinTexture
{
public:
    B3SkinTexture();
    ~B3SkinTexture();
    B3SkinTexture(const B3SkinTexture&) = delete;
    B3SkinTexture& operator=(const B3SkinTexture&) = delete;

    // Reads the texture (any picture the image readers know; kept as BGRA8) and asks for a
    // new match. Throws ZFileException with code 0 for an empty path or a missing file and
    // code 3 for a file that gives no picture; texture and tile are null then.
    void set_file(const ZFilePath& file);
    // Matches the texture to the photograph (once per texture), then makes the tile of side
    // trunc(10 x scale) >> level_shift. Nothing without a texture.
    void prepare_tile(int level_shift, double scale, const ZGeneralPixelMap& photo, const ZGeneralPixelMap& mask);
    void free_tile();
    // Measures the photograph (when not done yet) and remaps the texture's channels so that
    // their distribution follows the photograph's detail. `mask` is Alpha8 or Alpha16 of the
    // photograph's size; skin is the band 122 .. 132 (31208 .. 34326).
    void match_photo(double scale, const ZGeneralPixelMap& photo, const ZGeneralPixelMap& mask, bool blur_flag);

    const ZFilePath& inq_path() const { return path; }
    const ZGeneralPixelMap* inq_texture() const { return texture.get(); }
    const ZGeneralPixelMap* inq_tile() const { return tile.get(); }
    bool is_matched() const { return matched != 0; }
    bool is_statistics_ready() const { return statistics_ready != 0; }
    // Counts of photograph-minus-blur values (offset by 128) of channel 0, 1 or 2.
    const uint32_t* inq_detail_histogram(int channel) const { return detail_histogram[channel]; }
    uint32_t inq_detail_count() const { return detail_count; }

private:
    void measure_photo(double scale, const ZGeneralPixelMap& photo, const ZGeneralPixelMap& mask, bool blur_flag);

    ZFilePath path;
    std::unique_ptr<ZGeneralPixelMap> texture;
    std::unique_ptr<ZGeneralPixelMap> tile;
    uint32_t detail_histogram[3][256] = {};
    uint32_t detail_count = 0;
    uint8_t matched = 0;
    uint8_t statistics_ready = 0;
};

// The rectangle of a grey map (Alpha8 or Alpha16) that keeps `fraction` of its weight,
// trimming half the rest from each side by rows and by columns (sampled every
// max(1, larger side / 1024) pixels); empty for other types or a map without weight.
ZIntRect inq_weight_rect(const ZGeneralPixelMap& mask, double fraction);
