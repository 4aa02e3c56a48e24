/*
 * Fits the 8-bit frames of a makeup layer to a photograph and blends them into an 8-bit or 16-bit
 * image. prepare reworks the frames from the photograph's brightness or texture, the mouth's alpha
 * is fitted to the photograph's edges, and paint mixes one frame or two neighbouring ones into the
 * image. The frames are changed in place, so the layer's flags needs_prepare and refined guard
 * against a second run, and prepare belongs before paint. All rectangles share one coordinate
 * system; each map's own corner is subtracted before a pixel is read.
 */
#include "FaceRetouch/Looks/MakeupCompositor.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurBands.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "FaceRetouch/Looks/MakeupEraser.h"
#include "FaceRetouch/Looks/MakeupLayer.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace MakeupCompositor {

namespace {

// Darkening runs its rows in parallel over areas higher than this.
constexpr int PARALLEL_ROWS = 150;

template <class T>
const T* image_pixel(const ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<const T*>(map.data + int64_t(y) * map.stride) + 4 * int64_t(x);
}

template <class T>
T* image_pixel(ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<T*>(map.data + int64_t(y) * map.stride) + 4 * int64_t(x);
}

template <class T>
int to8(T v)
{
    // Maps 65535 to exactly 255 and reverses the factor of 257 that paint_layer uses to widen a
    // single frame's colours.
    if constexpr (std::is_same_v<T, uint16_t>)
        return int(v) / 257;
    else
        return int(v);
}

// The part of `area` that the map covers when its pixel (0, 0) lies at `origin`.
ZIntRect covered(const ZIntRect& area, const ZIntPoint& origin, const ZGeneralPixelMap& map)
{
    return area.intersection(ZIntRect(origin.x, origin.y, origin.x + map.width, origin.y + map.height));
}

template <class T>
void prepare_frame(MakeupLayer& layer, ZGeneralPixelMap& frame, const ZGeneralPixelMap& image, const ZIntRect& region)
{
    const ZIntPoint image_origin(region.left, region.top);
    const ZIntPoint frame_origin(layer.rect.left, layer.rect.top);
    // Frame and photograph may each be smaller than their rectangles, so W is cut to the pixels
    // both hold; the loops below rely on that and check no bounds.
    const ZIntRect W =
        covered(covered(layer.rect.intersection(region), image_origin, image), frame_origin, frame);
    if (W.is_empty())
        return;
    auto frame_at = [&](int x, int y) { return frame.data + int64_t(y - frame_origin.y) * frame.stride + 4 * int64_t(x - frame_origin.x); };
    auto image_at = [&](int x, int y) { return image_pixel<T>(image, x - image_origin.x, y - image_origin.y); };

    // Mean brightness of the photograph under the frame, weighted by the frame's alpha.
    const int s = std::max(1, std::max(W.inq_width(), W.inq_height()) / 32);
    // Sampling every s pixels takes at most 63 samples a side; a side of 640 is read every 20.
    // Brightness is the larger of green and red.
    int64_t sum = 0, weight = 0;
    for (int y = W.top; y < W.bottom; y += s) {
        for (int x = W.left; x < W.right; x += s) {
            const int alpha = frame_at(x, y)[3];
            const T* p = image_at(x, y);
            sum += int64_t(std::max(to8(p[1]), to8(p[2]))) * alpha;
            weight += alpha;
        }
    }
    if (weight == 0)
        return;
    // At least 1, because the darkening divides by u.
    const int u = int(std::max<int64_t>(1, sum / weight));

    // The photograph under W, and for the mouth a blurred copy of it.
    const ZGeneralPixelMap view(image, W.translated(ZIntPoint(-image_origin.x, -image_origin.y)));
    std::unique_ptr<ZGeneralPixelMap> blurred;
    if (layer.layer_kind == 1) {
        blurred = std::make_unique<ZGeneralPixelMap>(view);
        BodySculpting::PixelMapBlur blur(*blurred);
        blur.blur_int(int(layer.rect.inq_width() / 20.0), false);
    }
    // shade starts at W's corner, so it is read at (x - W.left, y - W.top), while image_at takes
    // shared coordinates.
    const ZGeneralPixelMap& shade = blurred ? *blurred : view;

    if (layer.shine < 0) {
        int div[4];
        darkening_divisors(layer.layer_kind, layer.gloss, div);
        const bool parallel = W.inq_height() > PARALLEL_ROWS;
        // Each band writes only its own rows of the frame and the rest is only read, so the bands
        // need no locking.
        ZRowBands::for_each(W, parallel ? ZRowBands::inq_worker_count() : 1, parallel, [&](const ZIntRect& band, int) {
            for (int y = band.top; y < band.bottom; ++y) {
                for (int x = W.left; x < W.right; ++x) {
                    uint8_t* f = frame_at(x, y);
                    const T* q = image_pixel<T>(shade, x - W.left, y - W.top);
                    const int A = std::max(to8(q[1]), to8(q[2]));
                    // The frame is scaled by the photograph's brightness A against the mean u,
                    // damped by a divisor in tenths: 10 is the full effect, 80 an eighth. For u =
                    // 100, A = 180 and a divisor of 80, k is 110 and 200 becomes 220. For A = 60,
                    // a divisor of 10 turns 200 into 120 and one of 15 into 148.
                    if (A > u) {
                        const int k = u + (A - u) * 10 / div[0];
                        for (int c = 0; c < 3; ++c)
                            f[c] = uint8_t(std::min(255, f[c] * k / u));
                    } else {
                        // A divisor under 10 can make the factor negative, so this side is clamped
                        // at 0 too.
                        for (int c = 0; c < 3; ++c)
                            f[c] = uint8_t(std::clamp(f[c] * (u + (A - u) * 10 / div[1 + c]) / u, 0, 255));
                    }
                }
            }
        });
        return;
    }

    // Shine: the frame takes the photograph's texture, lifted by its own colour's offset.
    int64_t diff[3] = {0, 0, 0};
    int64_t count = 0;
    // Measures how far the frame's colour lies from the photograph's, on every third pixel that is
    // not transparent. It has to run before the loop below overwrites those colours. A mean
    // difference of 40 at a shine of 50 gives an offset of 20.
    for (int y = W.top; y < W.bottom; y += 3) {
        for (int x = W.left; x < W.right; x += 3) {
            const uint8_t* f = frame_at(x, y);
            if (f[3] == 0)
                continue;
            const T* p = image_at(x, y);
            for (int c = 0; c < 3; ++c)
                diff[c] += f[c] - to8(p[c]);
            ++count;
        }
    }
    int offset[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        offset[c] = count == 0 ? 0 : int(diff[c] / count) * layer.shine / 100;
    for (int y = W.top; y < W.bottom; ++y) {
        for (int x = W.left; x < W.right; ++x) {
            uint8_t* f = frame_at(x, y);
            if (f[3] == 0)
                continue;
            const T* p = image_at(x, y);
            const T* b = image_pixel<T>(shade, x - W.left, y - W.top);
            // Taken from the frame's own colour before it is replaced: the smaller of blue and
            // green at 200 adds (200 - 150) * 3 / 2 = 75, and up to 150 adds nothing.
            const int h = std::min(255, std::max(0, std::min(int(f[0]), int(f[1])) - 150) * 3 / 2);
            for (int c = 0; c < 3; ++c) {
                const int i = to8(p[c]), bi = to8(b[c]);
                // The mean of the pixel, its blurred value and the darker of the two. Without a
                // blur all three are equal and the photograph's value passes unchanged.
                f[c] = uint8_t(std::clamp((std::min(i, bi) + i + bi) / 3 + h + offset[c], 0, 255));
            }
            // Doubling is not repeatable: a second run on the same frame would make it denser
            // again.
            f[3] = uint8_t(std::min(255, 2 * f[3]));
        }
    }
}

// The refinement of the mouth's alpha: frame c's alpha smoothed along the photograph's
// edges under the frame, then shared by every frame.
void refine_mouth_alpha(MakeupLayer& layer, int c, const ZGeneralPixelMap& image, const ZIntPoint& at)
{
    ZGeneralPixelMap& frame = *layer.frames[size_t(c)];
    const ZIntRect under(at.x, at.y, at.x + frame.width, at.y + frame.height);
    // The guide has to match the frame pixel for pixel, so a frame that reaches beyond the image
    // keeps its alpha.
    if (at.x < 0 || at.y < 0 || under.right > image.width || under.bottom > image.height)
        return;
    const ZGeneralPixelMap guide(image, under);
    std::unique_ptr<ZGeneralPixelMap> alpha = frame.extract_alpha();
    if (!alpha)
        return;
    const int radius = frame.height / 15;
    if (image.type == ZGeneralPixelMap::BGRA16) {
        ZGeneralPixelMap target(*alpha, int(ZGeneralPixelMap::Alpha16));
        ZGeneralPixelMap result(target);
        BodySculpting::cross_smart_blur_16(result, guide, target, radius, 0.2, 0.01);
        *alpha = ZGeneralPixelMap(result, int(ZGeneralPixelMap::Alpha8));
    } else {
        ZGeneralPixelMap result(*alpha);
        BodySculpting::cross_smart_blur_8(result, guide, *alpha, radius, 0.2, 0.01);
        *alpha = std::move(result);
    }
    // One alpha for all frames keeps the mouth's outline the same whichever two are mixed.
    for (const std::unique_ptr<ZGeneralPixelMap>& f : layer.frames) {
        if (f->width != alpha->width || f->height != alpha->height)
            continue;
        for (int y = 0; y < f->height; ++y) {
            uint8_t* p = f->data + int64_t(y) * f->stride;
            const uint8_t* q = alpha->data + int64_t(y) * alpha->stride;
            for (int x = 0; x < f->width; ++x)
                p[4 * x + 3] = q[x];
        }
    }
}

// The two frames a layer of several frames blends at its eye or pose position: the first
// one's index and the second one's weight (0 .. 256). A position below 0, or one that is
// not a number, draws the first frame alone; one above 1 the last frame alone.
struct FramePair {
    int first = 0;
    int weight = 0;
};

FramePair frame_pair(const MakeupLayer& layer)
{
    const int count = int(layer.frames.size());
    FramePair pair;
    if (count < 2)
        return pair;
    const double a = (count - 1) * layer.inq_eye_frame_position();
    // Converting a double out of int's range (or NaN) is undefined: the position is
    // brought inside the frames first.
    if (!(a > 0.0))
        return pair;
    const double at = std::min(a, double(count - 1));
    // The cap at count - 2 keeps first + 1 a valid frame; the last frame is reached through the
    // weight. Five frames at position 0.6 give a = 2.4, so frame 2 with weight 102; position 1
    // gives frame 3 with weight 256.
    pair.first = std::min(int(at), count - 2);
    pair.weight = std::clamp(int((at - pair.first) * 256), 0, 256);
    return pair;
}

// The mouth's alpha refined against `image` (its frame's corner at `at`) once per load;
// other layers only count as refined.
void refine_once(MakeupLayer& layer, const ZGeneralPixelMap& image, const ZIntPoint& at)
{
    if (layer.refined)
        return;
    if (layer.wants_mouth_refine())
        refine_mouth_alpha(layer, frame_pair(layer).first, image, at);
    // Set also when the refinement gave up, so it is not tried again at each paint.
    layer.refined = true;
}

template <class T>
void paint_layer(MakeupLayer& layer, ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& region,
                 const ZIntRect& working)
{
    constexpr bool wide = std::is_same_v<T, uint16_t>;
    const int count = int(layer.frames.size());
    if (count == 0)
        return;
    const ZIntPoint image_origin(working.left, working.top);
    const ZIntPoint frame_origin(layer.rect.left, layer.rect.top);
    ZIntRect W = covered(layer.rect.intersection(region).intersection(working), image_origin, image);
    // Two frames are read at the same place, so W is limited to what all of them cover.
    for (const std::unique_ptr<ZGeneralPixelMap>& f : layer.frames)
        W = covered(W, frame_origin, *f);
    if (W.is_empty())
        return;
    auto mask_at = [&](int x, int y) -> int {
        const uint8_t* row = mask->data + int64_t(y - image_origin.y) * mask->stride;
        if constexpr (wide)
            return reinterpret_cast<const uint16_t*>(row)[x - image_origin.x];
        else
            return row[x - image_origin.x];
    };
    auto frame_at = [&](int k, int x, int y) {
        const ZGeneralPixelMap& f = *layer.frames[size_t(k)];
        return f.data + int64_t(y - frame_origin.y) * f.stride + 4 * int64_t(x - frame_origin.x);
    };

    if (count == 1) {
        for (int y = W.top; y < W.bottom; ++y) {
            for (int x = W.left; x < W.right; ++x) {
                const uint8_t* f = frame_at(0, x, y);
                int e = f[3];
                // The mask holds paint back: at its full value e becomes 0, and at 0 the frame's
                // alpha stays as it is.
                if (mask) {
                    if constexpr (wide)
                        e = int(int64_t(65535 - mask_at(x, y)) * e / 65535);
                    else
                        e = e * (255 - mask_at(x, y)) / 255;
                }
                // Skipped, not blended with weight 0: the weights add up to 255 while the shift
                // divides by 256, so an unpainted 200 would become 199.
                if (e == 0)
                    continue;
                T* p = image_pixel<T>(image, x - image_origin.x, y - image_origin.y);
                for (int c = 0; c < 3; ++c) {
                    if constexpr (wide)
                        p[c] = T((int64_t(f[c]) * e * 257 + int64_t(p[c]) * (255 - e)) >> 8);
                    else
                        p[c] = T((f[c] * e + p[c] * (255 - e)) >> 8);
                }
            }
        }
        return;
    }

    const FramePair pair = frame_pair(layer);
    const int c0 = pair.first;
    const int e = pair.weight;
    const int g = 256 - e;

    // Has to precede the loop, which reads the alpha this rewrites. With a mask the alpha is used
    // as it stands, refined or not, so refine has to be called beforehand if it is wanted.
    if (!mask)
        refine_once(layer, image, ZIntPoint(W.left - image_origin.x, W.top - image_origin.y));

    for (int y = W.top; y < W.bottom; ++y) {
        for (int x = W.left; x < W.right; ++x) {
            const uint8_t* f0 = frame_at(c0, x, y);
            const uint8_t* f1 = frame_at(c0 + 1, x, y);
            // g and e add up to 256, so B is the mixed alpha times 256, at most 65280. Values up
            // to 512, an alpha of 2, count as transparent.
            const int64_t B = int64_t(f0[3]) * g + int64_t(f1[3]) * e;
            T* p = image_pixel<T>(image, x - image_origin.x, y - image_origin.y);
            if (mask) {
                if constexpr (wide) {
                    const int64_t E = B * (65535 - mask_at(x, y));
                    if (E / 65535 <= 512)
                        continue;
                    // 16776960 is 65535 * 256: one division removes both the mask's scale and the
                    // factor of 256 in B, leaving w in 0 .. 255.
                    const int64_t w = E / 16776960;
                    for (int c = 0; c < 3; ++c)
                        p[c] = T((int64_t(p[c]) * (255 - w) + (int64_t(f0[c]) * g + int64_t(f1[c]) * e) * w) >> 8);
                } else {
                    const int64_t E = B * (255 - mask_at(x, y)) / 255;
                    if (E <= 512)
                        continue;
                    const int64_t w = E >> 8;
                    for (int c = 0; c < 3; ++c)
                        p[c] = T((p[c] * (255 - w) + (((int64_t(f0[c]) * g + int64_t(f1[c]) * e) * w) >> 8)) >> 8);
                }
            } else {
                if (B <= 512)
                    continue;
                const int64_t w = B >> 8;
                for (int c = 0; c < 3; ++c) {
                    // The mix carries a factor of 256, which nearly spans the 16-bit range, so
                    // wide images use it directly and 8-bit ones shift it out. Colours 100 and 200
                    // at e = 64 give 32000, which is 125 * 256.
                    const int64_t mix = int64_t(f0[c]) * g + int64_t(f1[c]) * e;
                    if constexpr (wide)
                        p[c] = T((mix * w + int64_t(p[c]) * (255 - w)) >> 8);
                    else
                        p[c] = T((((mix * w) >> 8) + int64_t(p[c]) * (255 - w)) >> 8);
                }
            }
        }
    }
}

}  // namespace

// Divisors in tenths for prepare_frame: out[0] where the photograph is brighter than its mean,
// out[1] to out[3] for blue, green and red where it is not. For kind 1 the gloss leads from 10 in
// all four at 0 to 80, 20, 20 and 50 at 1, so more gloss weakens the shading.
void darkening_divisors(int layer_kind, double gloss, int out[4])
{
    const double g = gloss;
    switch (layer_kind) {
    case 1:
        out[0] = int(10.0 / (0.125 * g + 1.0 - g));
        out[1] = int(10.0 / (0.5 * g + 1.0 - g));
        out[2] = int(10.0 / (0.5 * g + 1.0 - g));
        out[3] = int(10.0 / (0.2 * g + 1.0 - g));
        break;
    case 2:
        out[0] = 80, out[1] = 10, out[2] = 10, out[3] = 15;
        break;
    case 3:
        out[0] = 80, out[1] = 10, out[2] = 10, out[3] = 10;
        break;
    default:
        out[0] = out[1] = out[2] = out[3] = 10;
        break;
    }
    // A gloss far outside 0 .. 1 must not give a divisor of 0 or below.
    for (int k = 0; k < 4; ++k)
        out[k] = std::max(1, out[k]);
}

void prepare(MakeupLayer& layer, const ZGeneralPixelMap& image, const ZIntRect& region,
             const std::vector<MakeupListPair>& mouth_lists)
{
    if (!layer.needs_prepare)
        return;
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    if (!wide && image.type != ZGeneralPixelMap::BGRA8)
        return;
    for (const std::unique_ptr<ZGeneralPixelMap>& frame : layer.frames) {
        // This comes first, so that prepare_frame measures and shades the frame as the erasing
        // leaves it.
        if (layer.layer_kind == 1)
            erase_outside_lips(layer, *frame, mouth_lists);
        if (wide)
            prepare_frame<uint16_t>(layer, *frame, image, region);
        else
            prepare_frame<uint8_t>(layer, *frame, image, region);
    }
    // Reached only with a supported pixel type; after a call with another type the layer still
    // waits to be prepared.
    layer.needs_prepare = false;
}

void refine(MakeupLayer& layer, const ZGeneralPixelMap& photograph, const ZIntRect& region)
{
    if (layer.refined || !layer.wants_mouth_refine())
        return;
    // The corner is that of the layer's whole rectangle, not of a clipped area. Either branch sets
    // the flag, so a later paint leaves the alpha alone.
    if (photograph.type == ZGeneralPixelMap::BGRA8 || photograph.type == ZGeneralPixelMap::BGRA16)
        refine_once(layer, photograph, ZIntPoint(layer.rect.left - region.left, layer.rect.top - region.top));
    else
        layer.refined = true;
}

void paint(MakeupLayer& layer, ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& region,
           const ZIntRect& working)
{
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    if (!wide && image.type != ZGeneralPixelMap::BGRA8)
        return;
    // A mask must match the image, or it is not used.
    if (mask && (mask->width != image.width || mask->height != image.height ||
                 mask->type != (wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8)))
        mask = nullptr;
    if (wide)
        paint_layer<uint16_t>(layer, image, mask, region, working);
    else
        paint_layer<uint8_t>(layer, image, mask, region, working);
}

}  // namespace MakeupCompositor
