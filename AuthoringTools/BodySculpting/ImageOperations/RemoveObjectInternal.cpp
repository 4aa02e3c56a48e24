// Object removal by boundary fill: region markers, the push of the border ring down the
// pyramid and the pull of the fill back up.

#include "AuthoringTools/BodySculpting/ImageOperations/RemoveObjectInternal.h"

#include <algorithm>
#include <memory>

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace BodySculpting {

namespace {

// Region markers live in the fourth sample of the image and its pyramid levels, replacing alpha
// while the fill runs. The same raw numbers are used in 16-bit maps, without scaling to 65535.
constexpr int outside_marker = 0;
constexpr int border_marker = 200;
constexpr int inside_marker = 255;

template <class Pixel>
Pixel* pixel_of(ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<Pixel*>(map.row(y)) + 4 * static_cast<ptrdiff_t>(x);
}

template <class Pixel>
const Pixel* pixel_of(const ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<const Pixel*>(map.row(y)) + 4 * static_cast<ptrdiff_t>(x);
}

} // namespace

// Weights of the 3 by 3 coarse neighbours for one fine pixel. An even coordinate lies in the near
// half of its coarse pixel, so the previous neighbour gets 2 and the next 1; an odd one has them
// swapped. Each row of factors adds up to 6, so the nine weights total 4 * 6 * 6 = 144, with 36 on
// the centre.
int RemoveObjectInternal::kernel_weight(int px, int py, int c, int r)
{
    static constexpr int even[3] = {2, 3, 1}, odd[3] = {1, 3, 2};
    const int v = (py & 1) ? odd[r] : even[r];
    const int h = (px & 1) ? odd[c] : even[c];
    return 4 * v * h;
}

// Classifies each image pixel as outside, border or inside and lists the border as x, y pairs in
// row order. A region pixel is inside when its four direct neighbours are in range too. The
// image's own alpha is lost here.
template <class Pixel, class WeightSum, class RoughSum>
void RemoveObjectInternalTyped<Pixel, WeightSum, RoughSum>::mark_region(ZGeneralPixelMap& image,
                                                                         const ZGeneralPixelMap& mask, int low,
                                                                         int high, std::vector<int32_t>& boundary)
{
    boundary.clear();
    boundary.reserve(5 * static_cast<size_t>(std::max(0, image.width + image.height)));
    const bool mask_fits = mask.data != nullptr && (mask.type == ZGeneralPixelMap::BGRA8 ||
                                                    mask.type == ZGeneralPixelMap::Alpha8);
    // An unusable mask counts as 0 by 0, so all pixels become outside and `value`, whose clamp
    // needs a non-empty mask, is not called.
    const int mw = mask_fits ? mask.width : 0, mh = mask_fits ? mask.height : 0;
    auto value = [&](int x, int y) {
        // Neighbours past the mask's edge repeat the edge pixel, so a region running off the mask
        // gets no border along that side.
        x = std::clamp(x, 0, mw - 1);
        y = std::clamp(y, 0, mh - 1);
        return static_cast<int>(mask.row(y)[static_cast<ptrdiff_t>(x) * mask.bytes_per_pixel]);
    };
    auto in_range = [&](int v) { return low <= v && v <= high; };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            Pixel* p = pixel_of<Pixel>(image, x, y);
            // Beyond the mask's extent a pixel is outside the region.
            if (x >= mw || y >= mh) {
                p[3] = outside_marker;
                continue;
            }
            const int m = value(x, y);
            if (m < low || m >= high) {
                p[3] = outside_marker;
            } else if (in_range(value(x, y - 1)) && in_range(value(x - 1, y)) && in_range(value(x + 1, y)) &&
                       in_range(value(x, y + 1))) {
                p[3] = inside_marker;
            } else {
                p[3] = border_marker;
                boundary.push_back(x);
                boundary.push_back(y);
            }
        }
}

// Carries markers and border colours one level down. `count` and `output_count` count integers,
// two per pixel. Each input pair yields at most one output pair, so `output` needs no more room
// than the input list.
template <class Pixel, class WeightSum, class RoughSum>
void RemoveObjectInternalTyped<Pixel, WeightSum, RoughSum>::push_boundary(const int32_t* list, int count,
                                                                           int32_t* output, int& output_count,
                                                                           const ZGeneralPixelMap& fine,
                                                                           ZGeneralPixelMap& coarse)
{
    output_count = 0;
    for (int y = 0; y < coarse.height; ++y)
        for (int x = 0; x < coarse.width; ++x) {
            // Each coarse pixel first takes the marker of one fine pixel; the loop below then
            // overrides it wherever a border pixel lands, so a thin border cannot vanish between
            // samples.
            const int fx = std::min(2 * x, fine.width - 1), fy = std::min(2 * y, fine.height - 1);
            pixel_of<Pixel>(coarse, x, y)[3] = pixel_of<Pixel>(fine, fx, fy)[3];
        }
    for (int i = 0; i + 1 < count; i += 2) {
        const int x = list[i], y = list[i + 1];
        const int cx = x / 2, cy = y / 2;
        // Drops repeats that follow each other: (4, 6) and (5, 6) both halve to (2, 3), which is
        // stored once. A repeat from a later row, such as (4, 7), may be listed again and
        // recomputes that pixel.
        if (output_count > 0 && output[output_count - 2] == cx && output[output_count - 1] == cy)
            continue;
        if (cx < 0 || cy < 0 || cx >= coarse.width || cy >= coarse.height)
            continue;
        output[output_count] = cx;
        output[output_count + 1] = cy;
        output_count += 2;
        uint64_t sum[3] = {0, 0, 0};
        int n = 0;
        for (int j = 0; j < 2; ++j)
            for (int i2 = 0; i2 < 2; ++i2) {
                const int fx = x + i2, fy = y + j;
                if (fx < 0 || fy < 0 || fx >= fine.width || fy >= fine.height)
                    continue;
                const Pixel* p = pixel_of<Pixel>(fine, fx, fy);
                // Colours of inside pixels belong to the object and those outside are not part of
                // the ring, so neither may tint the border average.
                if (p[3] != border_marker)
                    continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] += p[c];
                ++n;
            }
        Pixel* q = pixel_of<Pixel>(coarse, cx, cy);
        if (n > 0)
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<Pixel>(sum[c] / static_cast<uint64_t>(n));
        q[3] = border_marker;
    }
}

// Fills the inside pixels of `fine` from the 3 by 3 coarse pixels around them, so the inside of
// `coarse` must be filled first. Border and outside pixels keep their colours, except that detail
// mode greys the border.
template <class Pixel, class WeightSum, class RoughSum>
void RemoveObjectInternalTyped<Pixel, WeightSum, RoughSum>::pull_fill(const ZGeneralPixelMap& coarse,
                                                                       ZGeneralPixelMap& fine, float smoothness,
                                                                       float source_weight, bool detail_mode)
{
    constexpr WeightSum full = sizeof(Pixel) == 1 ? 255 : 65535;
    constexpr Pixel mid_grey = sizeof(Pixel) == 1 ? 127 : 0x7FFF;
    // Smoothness outside 0 .. 1 (or not a number) is taken as its nearest end, so the sums
    // stay within the accumulator.
    const float smooth = smoothness >= 0.0f ? std::min(smoothness, 1.0f) : 0.0f;
    // b is the weight of a mid-grey mixed into each mean: 0 at smoothness 1, 32 at smoothness 0.
    const int b = static_cast<int>((1.0f - smooth) * 32);
    const float weight = source_weight >= 0.0f ? std::min(source_weight, 1000.0f) : 0.0f;
    // o divides the weight of coarse pixels that are themselves filled, so real border colours
    // dominate. A source weight of 0 gives 2, halving a centre weight of 36 to 18; large values
    // truncate those weights to 0.
    const int o = static_cast<int>(weight * 10 + 2);
    for (int y = 0; y < fine.height; ++y)
        for (int x = 0; x < fine.width; ++x) {
            Pixel* p = pixel_of<Pixel>(fine, x, y);
            if (p[3] == border_marker && detail_mode) {
                p[0] = p[1] = p[2] = mid_grey;
                continue;
            }
            if (p[3] != inside_marker)
                continue;
            WeightSum s = 0;
            WeightSum sum[3] = {0, 0, 0};
            const int cx = x / 2, cy = y / 2;
            for (int r = 0; r < 3; ++r) {
                const int yy = cy - 1 + r;
                // Neighbours beyond the coarse map are skipped rather than clamped; dividing by
                // the gathered weight s makes up for them.
                if (yy < 0 || yy >= coarse.height)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const int xx = cx - 1 + c;
                    if (xx < 0 || xx >= coarse.width)
                        continue;
                    const Pixel* q = pixel_of<Pixel>(coarse, xx, yy);
                    if (q[3] == outside_marker)
                        continue;
                    WeightSum w = static_cast<WeightSum>(kernel_weight(x, y, c, r));
                    if (q[3] == inside_marker)
                        w = static_cast<WeightSum>(w / o);
                    s = static_cast<WeightSum>(s + w);
                    // The 8-bit case has to fit 16 bits: at most 144 * 255 = 36720 here, plus 32 *
                    // 255 / 2 = 4080 for the grey share below.
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] = static_cast<WeightSum>(sum[ch] + w * q[ch]);
                }
            }
            if (b >= 1) {
                s = static_cast<WeightSum>(s + b);
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] = static_cast<WeightSum>(sum[ch] + b * full / 2);
            }
            // Reached when no neighbour carried weight and no grey was mixed in; mid-grey stands
            // in and the division by 0 is avoided.
            if (s == 0) {
                p[0] = p[1] = p[2] = mid_grey;
                continue;
            }
            for (int ch = 0; ch < 3; ++ch) {
                const int64_t mean = sum[ch] / s;
                // Detail mode stores half the difference from the mean around mid-grey: in 8 bits,
                // value 200 over mean 100 gives (100 + 255) / 2 = 177, and an equal value gives
                // 127, the grey used for the border.
                if (!detail_mode)
                    p[ch] = static_cast<Pixel>(mean);
                else
                    p[ch] = static_cast<Pixel>(std::clamp<int64_t>((int64_t(p[ch]) - mean + int64_t(full)) / 2, 0,
                                                                   int64_t(full)));
            }
        }
}

// The member templates are defined in this source file, so these two instances are the ones other
// files can link to.
template class RemoveObjectInternalTyped<unsigned char, unsigned short, unsigned int>;
template class RemoveObjectInternalTyped<unsigned short, unsigned int, unsigned long long>;

// Marks the region, pushes its border colours down to the coarsest level, then pulls the fill up
// to full size. The order matters: the markers must be in the image before the pyramid is built
// from it, and each pull reads the level filled just before.
void remove_object(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask)
{
    std::unique_ptr<RemoveObjectInternal> operation;
    if (image.type == ZGeneralPixelMap::BGRA8)
        operation = std::make_unique<RemoveObjectInternalTyped<unsigned char, unsigned short, unsigned int>>();
    else if (image.type == ZGeneralPixelMap::BGRA16)
        operation = std::make_unique<RemoveObjectInternalTyped<unsigned short, unsigned int, unsigned long long>>();
    // Other pixel types and empty maps leave before a marker is written, so they stay unchanged.
    if (!operation || !image.has_pixels())
        return;
    std::vector<int32_t> list;
    // With low 1 and high 2 the region to remove is where the mask's first byte is exactly 1.
    operation->mark_region(image, mask, 1, 2, list);
    int count = static_cast<int>(list.size());
    {
        ZPixelMapPyramid pyramid(image, true, false);
        const int levels = pyramid.inq_level_count();
        // The two spare entries keep the buffer non-empty even when there is no border at all.
        std::vector<int32_t> output(list.size() + 2, 0);
        for (int a = 0; a + 1 < levels; ++a) {
            ZGeneralPixelMap& coarse = pyramid.inq_level(a + 1);
            int new_count = 0;
            operation->push_boundary(list.data(), count, output.data(), new_count, pyramid.inq_level(a), coarse);
            // The list is reused for the next level; its size stays that of the first list and
            // `count` tells how much of it is valid.
            std::copy(output.begin(), output.begin() + new_count, list.begin());
            count = new_count;
        }
        // Starts one above the coarsest level, which is read but not filled itself. The arguments
        // give b = 0 and o = 2: no grey, and plain colours instead of detail.
        for (int k = levels - 2; k >= 0; --k)
            operation->pull_fill(pyramid.inq_level(k + 1), pyramid.inq_level(k), 1.0f, 0.0f, false);
    }
    // The alpha samples still hold markers such as 200 here, so they have to be overwritten, and
    // only after the last pull has read them. This runs even when the mask selected nothing.
    image.make_opaque();
}

} // namespace BodySculpting
