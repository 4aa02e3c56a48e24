// The pixel-map blur front: whole-map blurs through the decimated Gaussian blur, the
// alpha-weighted blur of BGRA maps and the blur of 8-bit images.

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "AuthoringTools/BodySculpting/ImageOperations/BlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPass.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

namespace BodySculpting {

PixelMapBlur::~PixelMapBlur() = default;

// Blurs the whole target map in place. A radius below 1, a map without pixels or a type not listed
// leaves it as it was.
void PixelMapBlur::blur_int(int radius, bool)
{
    if (radius < 1 || target_map == nullptr || !target_map->has_pixels())
        return;
    std::unique_ptr<BlurInternal> operation;
    switch (target_map->type) {
    case ZGeneralPixelMap::Alpha8:
        operation = std::make_unique<BlurInternalTyped<unsigned char>>(1);
        break;
    case ZGeneralPixelMap::BGRA8:
        operation = std::make_unique<BlurInternalTyped<unsigned char>>(3);
        break;
    case ZGeneralPixelMap::Alpha16:
        operation = std::make_unique<BlurInternalTyped<unsigned short>>(1);
        break;
    case ZGeneralPixelMap::BGRA16:
        operation = std::make_unique<BlurInternalTyped<unsigned short>>(3);
        break;
    default:
        return;
    }
    // The blur reads its neighbourhoods from this copy, since the target is overwritten as the
    // result is produced.
    const ZGeneralPixelMap copy(*target_map);
    operation->set_radius(radius);
    // The radius is read back from the operation, so sigma follows the value that set_radius
    // stored.
    operation->blur_block(copy, ZIntRect(0, 0, copy.width, copy.height), *target_map, ZIntPoint(0, 0), -1,
                          operation->inq_radius() / BlurInternal::sigma_divisor);
}

// Meant for maps of one channel: any type other than Alpha8 takes the 16-bit path.
void PixelMapBlur::blur(double radius, int slot, bool)
{
    if (target_map == nullptr)
        return;
    if (target_map->type == ZGeneralPixelMap::Alpha8)
        blur_grey8(radius, slot);
    else
        blur_grey16(radius, slot);
}

namespace {

// The shared body of both grey blurs. Pixel must match the sample size of the map, because the
// map's type is not looked at here; the source is again a copy, as the result goes into the map
// itself.
template <class Pixel>
void blur_grey(ZGeneralPixelMap* map, double radius, int slot)
{
    if (map == nullptr || !map->has_pixels())
        return;
    const ZGeneralPixelMap copy(*map);
    BlurInternalTyped<Pixel> operation(1);
    operation.set_radius(radius);
    operation.blur_block(copy, ZIntRect(0, 0, copy.width, copy.height), *map, ZIntPoint(0, 0), slot,
                         operation.inq_radius() / BlurInternal::sigma_divisor);
}

} // namespace

void PixelMapBlur::blur_grey8(double radius, int slot)
{
    blur_grey<unsigned char>(target_map, radius, slot);
}

void PixelMapBlur::blur_grey16(double radius, int slot)
{
    blur_grey<unsigned short>(target_map, radius, slot);
}

// Fills one table of 2h + 1 weights for each of the k positions a pixel can have within a block of
// k. The weights are not normalised, so the passes that use them divide by the sum of the weights
// they applied.
void PixelMapBlur::build_phase_tables(int h, double x, int k, double scale)
{
    phase_count = k;
    tap_count = 2 * h + 1;
    const double beta = BlurKernelTable::shape_factor(tap_count);
    phase_tables.assign(static_cast<size_t>(k), std::vector<int32_t>(static_cast<size_t>(tap_count)));
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < tap_count; ++j) {
            // The distance, in blocks, from a pixel at position i to the centre of a neighbouring
            // block. With h = 3, k = 4 and i = 0 the pixel lies 0.375 before its own block's
            // centre (j = 3); the block before is 0.625 away (j = 4) and the block after -1.375 (j
            // = 2). Tap j therefore stands for the block h - j further on, which is why the passes
            // index with h - (qq - q).
            const double c = j - h + (i + 0.5) / k - 0.5;
            phase_tables[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                static_cast<int32_t>(scale * std::exp(-0.5 * beta * c * c / (x * x)));
        }
}

// Only picks the sample type. A target that is neither kind of colour map goes to the 16-bit
// version and is turned away by its type check.
void PixelMapBlur::blur_alpha_weighted(double radius, const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                                       const ZIntPoint& at)
{
    if (target_map == nullptr)
        return;
    if (target_map->type == ZGeneralPixelMap::BGRA8)
        alpha_weighted<unsigned char>(radius, source, source_rect, at);
    else
        alpha_weighted<unsigned short>(radius, source, source_rect, at);
}

// Shrinks the surroundings of the rectangle by blocks of k x k, then blurs and enlarges in one go:
// the vertical pass makes full-resolution rows of block columns, the horizontal pass
// full-resolution pixels. Samples count by their alpha, so transparent pixels do not bleed their
// colour into the result.
template <class Pixel>
void PixelMapBlur::alpha_weighted(double radius, const ZGeneralPixelMap& source, const ZIntRect& rect,
                                  const ZIntPoint& at)
{
    using D = smart_blur_pass::DepthOf<Pixel>;
    ZGeneralPixelMap& target = *target_map;
    // Source and target must be different maps, because the horizontal pass still reads source
    // pixels after target rows have been written.
    if (source.type != D::colour_type || target.type != D::colour_type || source.data == nullptr ||
        target.data == nullptr || &source == &target)
        return;
    if (!smart_blur_pass::inside(rect, source.width, source.height) ||
        !smart_blur_pass::inside(ZIntRect(at, rect.inq_width(), rect.inq_height()), target.width, target.height))
        return;
    // The divisor in single precision; radii that are not numbers or tiny count as 0.001,
    // radii beyond 100000 pixels as 100000.
    const double r = std::clamp(radius > 0.001 ? radius : 0.001, 0.001, 1.0e5);
    const double sigma = r / static_cast<double>(2.05f);
    // The block size is sigma rounded up, so sigma is at most one block and three blocks to each
    // side reach at least three sigma. A radius of 10 gives sigma 4.88 and k = 5.
    const int k = std::max(1, static_cast<int>(std::ceil(sigma)));
    const ZIntRect work = BlurInternal::inq_working_rect(rect, k, source.width, source.height);
    if (work.is_empty())
        return;
    // Rounded up so that a partial block at the edge is included: a width of 23 with k = 5 gives 5
    // blocks.
    const int dw = (work.inq_width() + k - 1) / k, dh = (work.inq_height() + k - 1) / k;
    ZGeneralPixelMap decimated(dw, dh, source.type);
    decimated.reduce_blocks(source, work, k);
    constexpr int h = 3;
    // The scale fits the sample depth: weight times alpha peaks at about 765 million, before the
    // shift, for 8-bit and 16-bit maps alike.
    build_phase_tables(h, 3.0 * sigma / k, k, sizeof(Pixel) == 1 ? 3000000.0 : 35000.0 / 3);
    // Blocks with less than about a quarter of full alpha add nothing to the sums.
    const uint64_t least_alpha = sizeof(Pixel) == 1 ? 64 : 16384;
    const int rows = rect.inq_height(), columns = rect.inq_width();
    const int top_offset = rect.top - work.top, left_offset = rect.left - work.left;
    std::vector<Pixel> middle(static_cast<size_t>(dw) * rows * 4);

    // Vertical pass: colour and alpha.
    for (int r0 = 0; r0 < rows; ++r0) {
        // Row 12 of the working rectangle with k = 5 lies in block 2 at position 2, the middle of
        // the block, where the weights are symmetric.
        const int t = top_offset + r0, q = t / k;
        const std::vector<int32_t>& w = phase_tables[static_cast<size_t>(t % k)];
        // Blocks beyond the edge are left out; dividing by the sum of the weights used makes up
        // for them.
        const int first = std::max(q - h, 0), last = std::min(q + h, dh - 1);
        Pixel* out = middle.data() + static_cast<size_t>(r0) * dw * 4;
        const Pixel* centre_row = reinterpret_cast<const Pixel*>(decimated.row(q));
        for (int c = 0; c < dw; ++c, out += 4) {
            const Pixel* centre = centre_row + 4 * static_cast<ptrdiff_t>(c);
            // The block's own value is the fallback when it is fully transparent or when no
            // neighbour has enough alpha. An alpha of 0 kept here also tells the horizontal pass
            // to leave the source colour alone.
            std::copy(centre, centre + 4, out);
            if (centre[3] == 0)
                continue;
            uint64_t sum[4] = {}, total = 0;
            for (int qq = first; qq <= last; ++qq) {
                const Pixel* p = reinterpret_cast<const Pixel*>(decimated.row(qq)) + 4 * static_cast<ptrdiff_t>(c);
                if (p[3] < least_alpha)
                    continue;
                const uint64_t v = (static_cast<uint64_t>(w[static_cast<size_t>(h - (qq - q))]) * p[3]) >> D::shift;
                for (int ch = 0; ch < 4; ++ch)
                    sum[ch] += v * p[ch];
                total += v;
            }
            if (total == 0)
                continue;
            // Adding half the total rounds to nearest: a sum of 1005 over a total of 10 gives 1010
            // / 10 = 101. The alpha is averaged too and serves as the weight in the horizontal
            // pass.
            for (int ch = 0; ch < 4; ++ch)
                out[ch] = static_cast<Pixel>((sum[ch] + total / 2) / total);
        }
    }
    // Horizontal pass: colour; the alpha stays the source's.
    for (int r0 = 0; r0 < rows; ++r0) {
        const Pixel* in = middle.data() + static_cast<size_t>(r0) * dw * 4;
        const Pixel* src = reinterpret_cast<const Pixel*>(source.row(rect.top + r0)) + 4 * static_cast<ptrdiff_t>(rect.left);
        Pixel* out = reinterpret_cast<Pixel*>(target.row(at.y + r0)) + 4 * static_cast<ptrdiff_t>(at.x);
        for (int j = 0; j < columns; ++j, out += 4, src += 4) {
            const int t = left_offset + j, q = t / k;
            // The source pixel is written first, so its colour stays wherever the checks below
            // skip the blur.
            out[3] = src[3];
            std::copy(src, src + 3, out);
            if (in[4 * static_cast<ptrdiff_t>(q) + 3] == 0)
                continue;
            const std::vector<int32_t>& w = phase_tables[static_cast<size_t>(t % k)];
            const int first = std::max(q - h, 0), last = std::min(q + h, dw - 1);
            uint64_t sum[3] = {}, total = 0;
            for (int qq = first; qq <= last; ++qq) {
                const Pixel* p = in + 4 * static_cast<ptrdiff_t>(qq);
                if (p[3] < least_alpha)
                    continue;
                const uint64_t v = (static_cast<uint64_t>(w[static_cast<size_t>(h - (qq - q))]) * p[3]) >> D::shift;
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += v * p[ch];
                total += v;
            }
            if (total == 0)
                continue;
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = static_cast<Pixel>((sum[ch] + total / 2) / total);
        }
    }
}

// Blurs a copy by way of a pixel map and leaves the argument untouched. An image that is empty, or
// whose map has no pixels, comes back as a plain copy.
OrvixVisionLib::VImage blur_image(const OrvixVisionLib::VArrayBase& image, double radius)
{
    if (image.is_empty())
        return OrvixVisionLib::VImage(image);
    const ZGeneralPixelMap source = image.convert_to_z_general_pixel_map(false, true);
    if (!source.has_pixels())
        return OrvixVisionLib::VImage(image);
    // Made from the source to get the same size and type, while the source itself stays unchanged
    // for the blur to read.
    ZGeneralPixelMap destination(source);
    BlurInternalTyped<unsigned char> operation(source.type == ZGeneralPixelMap::BGRA8 ? 3 : 1);
    operation.set_radius(radius);
    operation.blur_block(source, ZIntRect(0, 0, source.width, source.height), destination, ZIntPoint(0, 0), -1,
                         operation.inq_radius() / BlurInternal::sigma_divisor);
    return OrvixVisionLib::VImage(destination);
}

} // namespace BodySculpting
