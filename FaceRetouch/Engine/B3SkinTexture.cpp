/*
 * Turns a loaded picture into a small tile whose tones follow the fine detail of a photograph's
 * skin. Loading a file clears the tile and the matched flag; preparing a tile then measures the
 * photograph if that was not done before, remaps the texture in place through one lookup table per
 * channel, and resamples it to the tile's size. The detail histograms link the measuring and
 * matching steps: a value of 128 in them stands for no difference between the photograph and its
 * blurred copy. They outlive a change of texture, so later matches ignore the photograph and mask
 * passed in.
 */
#include "FaceRetouch/Engine/B3SkinTexture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

int64_t mask_sample(const ZGeneralPixelMap& mask, int x, int y)
{
    return mask.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(mask.row(y))[x]
                                                   : mask.row(y)[x];
}

// First and one-past-last index keeping the weight between `cut` from each end.
void trim_sums(const std::vector<int64_t>& sums, double cut, int32_t& first, int32_t& end)
{
    // Each end has its own budget of `cut`, and an entry goes only if it fits whole. Sums 1, 2,
    // 10, 2, 1 with a cut of 3 give first = 2 and end = 3. The loop limits leave at least one
    // entry even when the cut would swallow everything.
    const int n = static_cast<int>(sums.size());
    double running = 0.0;
    first = 0;
    while (first < n - 1 && running + sums[first] <= cut)
        running += sums[first++];
    running = 0.0;
    end = n;
    while (end > first + 1 && running + sums[end - 1] <= cut)
        running += sums[--end];
}

}  // namespace

const char* default_skin_texture_name()
{
    return "Img0087.jpg";
}

ZIntRect inq_weight_rect(const ZGeneralPixelMap& mask, double fraction)
{
    if (!mask.has_pixels() || !mask.is_grey())
        return ZIntRect();
    // Rows and columns are sampled on a grid of at most about 1024 steps a side.
    const int step = std::max(1, std::max(mask.width, mask.height) / 1024);
    // Rounded up so that a partial last cell is sampled too: a side of 4000 has step 3 and 1334
    // samples, the last at 3999.
    const int rows_n = (mask.height + step - 1) / step;
    const int columns_n = (mask.width + step - 1) / step;
    std::vector<int64_t> rows(rows_n, 0), columns(columns_n, 0);
    int64_t total = 0;
    for (int i = 0; i < rows_n; ++i)
        for (int j = 0; j < columns_n; ++j) {
            const int64_t v = mask_sample(mask, j * step, i * step);
            rows[i] += v;
            columns[j] += v;
            total += v;
        }
    if (total == 0)
        return ZIntRect();
    // With a fraction of 0.9 and a total of 1000, each end may lose 50. Rows and columns are
    // trimmed independently, so the rectangle itself can hold less than the fraction, down to
    // about 0.8 here.
    const double cut = total * (1.0 - fraction) / 2.0;
    int32_t top, bottom, left, right;
    trim_sums(rows, cut, top, bottom);
    trim_sums(columns, cut, left, right);
    // The last cell can reach past the map, so the far edges are held to its size.
    return ZIntRect(left * step, top * step, std::min(mask.width, right * step), std::min(mask.height, bottom * step));
}

B3SkinTexture::B3SkinTexture() = default;
B3SkinTexture::~B3SkinTexture() = default;

void B3SkinTexture::set_file(const ZFilePath& file)
{
    // The old state goes before the new file is checked, so a failed load leaves no texture of the
    // previous file behind, while the path already names the new one.
    path = file;
    texture.reset();
    tile.reset();
    matched = 0;
    if (path.is_empty() || !path.is_file())
        ZFileException(path, ZFileException::code_missing).raise();
    std::unique_ptr<ZGeneralPixelMap> read;
    try {
        ZImageReader reader(path);
        read = reader.read_pixel_map(0, 0);
    } catch (const ZException&) {
        // A reader failure is turned into the same error as an empty picture, raised just below.
        read.reset();
    }
    if (!read || !read->has_pixels())
        ZFileException(path, ZFileException::code_corrupt).raise();
    if (read->type != ZGeneralPixelMap::BGRA8) {
        if (read->is_grey())
            read->convert_to_colour();
        read->convert_to_8bit();
        if (read->type != ZGeneralPixelMap::BGRA8)
            ZFileException(path, ZFileException::code_corrupt).raise();
    }
    texture = std::move(read);
}

void B3SkinTexture::free_tile()
{
    tile.reset();
}

void B3SkinTexture::measure_photo(double scale, const ZGeneralPixelMap& photo, const ZGeneralPixelMap& mask,
                                  bool blur_flag)
{
    // A prior around 128 keeps the histograms valid when the skin shows no pixel.
    for (auto& channel : detail_histogram)
        std::fill(channel, channel + 256, 0u);
    detail_count = 0;
    for (int i = 0; i <= 24; ++i) {
        // Integer division shapes the prior: 8 at the centre, 7 one step away, 1 at seven steps
        // and 0 from eight steps on.
        const uint32_t v = static_cast<uint32_t>(64 / (i * i + 8));
        for (auto& channel : detail_histogram) {
            channel[128 + i] += v;
            if (i > 0)
                channel[128 - i] += v;
        }
        detail_count += v;
    }

    ZIntRect region = inq_weight_rect(mask, 0.9);
    region.intersect(ZIntRect(0, 0, photo.width, photo.height));
    if (!region.is_empty() && (photo.type == ZGeneralPixelMap::BGRA8 || photo.type == ZGeneralPixelMap::BGRA16)) {
        ZGeneralPixelMap sharp(region.inq_width(), region.inq_height(), ZGeneralPixelMap::BGRA8);
        sharp.copy_region(photo, region, ZIntPoint(0, 0), false);
        ZGeneralPixelMap blurred(sharp);
        BodySculpting::PixelMapBlur(blurred).blur_int(static_cast<int>(0.2 * scale), blur_flag);
        const bool wide = mask.type == ZGeneralPixelMap::Alpha16;
        const int64_t low = wide ? 31208 : 122;
        const int64_t high = wide ? 34326 : 132;
        for (int y = 0; y < sharp.height; ++y) {
            const uint8_t* p = sharp.row(y);
            const uint8_t* b = blurred.row(y);
            for (int x = 0; x < sharp.width; ++x) {
                const int64_t m = mask_sample(mask, x + region.left, y + region.top);
                if (m < low || m > high)
                    continue;
                // Channel 2 decides for the whole pixel: a difference of 50 drops it from all
                // three histograms, while 20 counts in bin 148. The surviving range of -31 to 31
                // needs no clamp, unlike the other two channels.
                const int d2 = int(p[x * 4 + 2]) - int(b[x * 4 + 2]);
                if (d2 <= -32 || d2 >= 32)
                    continue;
                for (int c = 0; c < 2; ++c)
                    ++detail_histogram[c][std::clamp(int(p[x * 4 + c]) - int(b[x * 4 + c]) + 128, 0, 255)];
                ++detail_histogram[2][d2 + 128];
                ++detail_count;
            }
        }
    }

    // Trim the tails: t counts from each end of every channel.
    const uint32_t t = detail_count / 30;
    for (auto& channel : detail_histogram) {
        uint32_t left = t;
        for (int i = 0; i < 255 && left > 0; ++i) {
            const uint32_t take = std::min(left, channel[i]);
            channel[i] -= take;
            left -= take;
        }
        left = t;
        for (int i = 255; i >= 0 && left > 0; --i) {
            const uint32_t take = std::min(left, channel[i]);
            channel[i] -= take;
            left -= take;
        }
    }
    detail_count -= 2 * t;
    statistics_ready = 1;
}

void B3SkinTexture::match_photo(double scale, const ZGeneralPixelMap& photo, const ZGeneralPixelMap& mask,
                                bool blur_flag)
{
    if (matched || !texture)
        return;
    if (!statistics_ready)
        measure_photo(scale, photo, mask, blur_flag);

    // The texture's own histogram, with the coarse level that the tile's size resembles
    // weighed in four times the texture's area.
    uint64_t histogram[3][256] = {};
    for (int y = 0; y < texture->height; ++y) {
        const uint8_t* row = texture->row(y);
        for (int x = 0; x < texture->width; ++x)
            for (int c = 0; c < 3; ++c)
                ++histogram[c][row[x * 4 + c]];
    }
    const uint64_t A = uint64_t(texture->width) * texture->height;
    uint64_t total = A;
    {
        ZPixelMapPyramid pyramid(*texture, true, false);
        int k = 0;
        while (k < pyramid.inq_level_count() - 1 && pyramid.inq_level(k).width > 2.5 * scale)
            ++k;
        const ZGeneralPixelMap& level = pyramid.inq_level(k);
        const uint64_t a = uint64_t(level.width) * level.height;
        // A 1000 x 1000 texture with a 250 x 250 level gives a weight of 64 per level pixel. The
        // total below uses a * weight rather than 4 * A, so it equals the histogram's sum even
        // when this division truncates.
        const uint64_t weight = 4 * A / a;
        for (int y = 0; y < level.height; ++y) {
            const uint8_t* row = level.row(y);
            for (int x = 0; x < level.width; ++x)
                for (int c = 0; c < 3; ++c)
                    histogram[c][row[x * 4 + c]] += weight;
        }
        total = A + a * weight;
    }

    uint8_t lut[3][256];
    for (int c = 0; c < 3; ++c) {
        uint64_t W = 0, S = 0;
        int n = 0;
        for (int v = 0; v < 256; ++v) {
            W += histogram[c][v];
            const uint64_t target = static_cast<uint64_t>(
                static_cast<unsigned __int128>(detail_count) * W / (total > 0 ? total : 1));
            // Advances n until the detail counts in the bins below it exceed the target. With 10
            // counts in each bin from 120 on, a target of 25 stops at n = 123. Since n and S carry
            // over from one v to the next, the table never decreases and the texture keeps its
            // tonal order.
            while (target >= S && n < 255)
                S += detail_histogram[c][n++];
            lut[c][v] = static_cast<uint8_t>(n);
        }
    }
    for (int y = 0; y < texture->height; ++y) {
        uint8_t* row = texture->row(y);
        for (int x = 0; x < texture->width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 4 + c] = lut[c][row[x * 4 + c]];
    }
    // The pixels were overwritten, so a second pass would remap values already remapped; only
    // loading a file clears this flag.
    matched = 1;
}

void B3SkinTexture::prepare_tile(int level_shift, double scale, const ZGeneralPixelMap& photo,
                                 const ZGeneralPixelMap& mask)
{
    if (!texture)
        return;
    match_photo(scale, photo, mask, false);
    tile.reset();
    // A scale of 25 and a shift of 2 give 250 >> 2 = 62. Shifts outside 0 to 30 give no tile
    // instead of an undefined shift.
    const int side = level_shift >= 0 && level_shift < 31 ? static_cast<int>(10.0 * scale) >> level_shift : 0;
    if (side <= 0)
        return;
    tile = std::make_unique<ZGeneralPixelMap>(side, side, ZGeneralPixelMap::BGRA8);
    tile->fill_rect_pixel32(0xFF808080u, ZIntRect(0, 0, side, side));
    ZIntRect source(0, 0, texture->width, texture->height);
    // The inset is the number of texture rows per tile row: 1024 rows and a side of 64 trim 16
    // pixels. If nothing remains, the tile stays at the neutral grey filled in above.
    source.inflate(-(texture->height / side));
    if (source.is_empty())
        return;
    tile->warp_rect(*texture, source, ZIntRect(0, 0, side, side));
}
