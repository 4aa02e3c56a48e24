/*
 * Builds the gray skin or hair matte of one face by combining a learned map with a shape prior
 * warped onto the face's points. b3_compute_matte picks a reduced pyramid level, crops around the
 * face, fills or reuses the learned maps kept in the MatteModel, fuses them with the prior at half
 * the crop's resolution, and hands the result to finish_matte, which scales it up into the
 * caller's map. The segmenter and the switches are shared by the process, while the maps stay in
 * the model from call to call. limit_matte_by_skin_prior is a separate step that lowers an 8-bit
 * matte.
 */
#include "SkinHairFinder/Matting/B3Matte.h"

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "SkinHairFinder/Matting/MatteSmartBlur.h"
#include "SkinHairFinder/Segmenter/SkinHairFinder.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRows.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

namespace {

const char* const kSource = "B3Matte";

// Process-wide switches, atomic so that one thread can set them while another computes a matte.
std::atomic<bool> learned_finders_enabled{true};
std::atomic<bool> colour_rule_enabled{false};
std::atomic<bool> extra_prior_enabled{false};

// The segmenter shared by every matte of the process, made on first use while the learned
// finders are on. A failed initialisation is reported once (by the segmenter) and not tried
// again: its files do not appear while the program runs.
std::mutex segmenter_mutex;
std::shared_ptr<SkinHairFinder> shared_segmenter;
bool segmenter_failed = false;
// One lock for the hair_prior functions of all models, so two faces never run theirs at the same
// time.
std::mutex hair_prior_mutex;

void report(const char* text, int line)
{
    report_program_error(ZUString(text), kSource, line);
}

std::shared_ptr<SkinHairFinder> segmenter_for(const std::string& folder)
{
    // Held during init as well, so threads that arrive together wait for one segmenter. The folder
    // matters only to the call that creates it; later calls get the same object whatever folder
    // they pass.
    std::lock_guard<std::mutex> lock(segmenter_mutex);
    if (!shared_segmenter && !segmenter_failed) {
        auto finder = std::make_shared<SkinHairFinder>();
        if (finder->init(folder, 1, 0, false))
            shared_segmenter = finder;
        else
            segmenter_failed = true;
    }
    return shared_segmenter;
}

bool points_differ(const ZVector& a, const ZVector& b)
{
    if (a.inq_count() != b.inq_count())
        return true;
    for (int i = 0; i < a.inq_count(); ++i)
        if (a[i] != b[i])
            return true;
    return false;
}

// The face's points are usable: pairs of finite values, each truncated fitting in an int.
bool points_usable(const ZVector& p)
{
    // One point is the least accepted. The limit of 1e8 stays well below the int maximum of about
    // 2.1e9.
    if (p.inq_count() < 2 || p.inq_count() % 2 != 0)
        return false;
    for (int i = 0; i < p.inq_count(); ++i)
        if (!std::isfinite(p[i]) || std::fabs(p[i]) > 1e8)
            return false;
    return true;
}

// A prior fits the face when it has one point per face point and every triangle indexes them.
bool prior_fits(const ZGeneralPixelMap* map, const ZVector& prior_points, const MatteFace& face)
{
    if (map == nullptr || !map->has_pixels() || map->type != ZGeneralPixelMap::Alpha8 ||
        prior_points.inq_count() != face.points.inq_count())
        return false;
    // The limit is tighter than for face points because these are later multiplied by 256: 1e6
    // becomes 2.56e8, which still fits an int.
    for (int i = 0; i < prior_points.inq_count(); ++i)
        if (!std::isfinite(prior_points[i]) || std::fabs(prior_points[i]) > 1e6)
            return false;
    const int n = face.points.inq_count() / 2;
    if (face.triangles.inq_count() % 3 != 0)
        return false;
    for (int i = 0; i < face.triangles.inq_count(); ++i)
        if (face.triangles[i] < 0 || face.triangles[i] >= n)
            return false;
    return true;
}

// The eye of group k in crop coordinates of the segmenter's matrix frame; false when neither
// eye of the face can place it.
bool eye_point(const MatteFace& face, int k, int level, const ZIntRect& crop, double& x, double& y)
{
    const int n = face.points.inq_count() / 2;
    // An eye is the midpoint of entries 0 and 4 of its group, scaled down to the work level.
    const auto corners = [&](const std::vector<int>& group, double& mx, double& my) {
        if (group.size() < 5 || group[0] < 0 || group[0] >= n || group[4] < 0 || group[4] >= n)
            return false;
        const double scale = 1.0 / double(1 << level);
        mx = (face.points[2 * group[0]] + face.points[2 * group[4]]) * 0.5 * scale;
        my = (face.points[2 * group[0] + 1] + face.points[2 * group[4] + 1]) * 0.5 * scale;
        return true;
    };
    const std::vector<int>& own = face.eye_groups[k];
    if (own.empty())
        return false;
    // A first entry of -1 marks an eye without points of its own. It is then placed a quarter of
    // the crop width from the other eye, towards the other half: in a crop from 0 to 400, an eye
    // at 260 puts the missing one at 160.
    if (own[0] != -1) {
        if (!corners(own, x, y))
            return false;
    } else {
        if (!corners(face.eye_groups[1 - k], x, y))
            return false;
        const double quarter = crop.inq_width() / 4.0;
        x += x > (crop.left + crop.right) / 2 ? -quarter : quarter;
    }
    x -= crop.left;
    // The matrix frame counts rows from the opposite edge: with crop top 50 and height 300, y =
    // 150 becomes 200.
    y = crop.inq_height() - (y - crop.top);
    return true;
}

void colour_rule_maps(const ZGeneralPixelMap& crop, ZGeneralPixelMap& skin_map, ZGeneralPixelMap& hair_map)
{
    skin_map.reallocate(crop.width, crop.height, ZGeneralPixelMap::Alpha8);
    hair_map.reallocate(crop.width, crop.height, ZGeneralPixelMap::Alpha8);
    pixel_rows::for_rows(0, crop.height, crop.width, [&](int y) {
        const uint8_t* in = crop.row(y);
        uint8_t* s = skin_map.row(y);
        uint8_t* h = hair_map.row(y);
        for (int x = 0; x < crop.width; ++x) {
            const int B = in[4 * x], G = in[4 * x + 1], R = in[4 * x + 2];
            // Red is measured against four fifths of the stronger of blue and green. B = 120, G =
            // 150, R = 180 gives t = 120 and v = 60 * 512 / 180 = 170. The divisor of at least 64
            // damps dark pixels and avoids a division by zero on black, and 32 is the floor for
            // every pixel.
            const int t = static_cast<int>(std::floor(0.8 * std::max(B, G)));
            int v = 32;
            if (R >= t) {
                v = ((R - t) * 512) / std::max(R, 64);
                v = v < 32 ? 32 : (v > 255 ? 255 : v);
            }
            s[x] = h[x] = static_cast<uint8_t>(v);
        }
    });
}

// The integer mean of the map over the rectangle (clipped; area at least 1).
int mean_over(const ZGeneralPixelMap& map, ZIntRect rect)
{
    // rect is a by-value copy because clipping changes it. A missing map or a rectangle outside it
    // counts as 0.
    if (!map.has_pixels() || !pixel_rows::clip_to(map, rect))
        return 0;
    uint64_t sum = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            sum += map.row(y)[x];
    const int64_t area = std::max<int64_t>(1, int64_t(rect.inq_width()) * rect.inq_height());
    return static_cast<int>(sum / uint64_t(area));
}

ZIntVector destination_points(const MatteFace& face, int level, const ZIntRect& half_crop)
{
    // The second argument is a binary shift, so the points come out at the given level in 1/256
    // pixel. At level 2, x = 400 becomes 25600, which is 100 pixels; with half_crop.left = 30 the
    // result is 17920, or 70 pixels into the crop.
    ZIntVector points(face.points, 8 - level);
    for (int i = 0; i + 1 < points.inq_count(); i += 2) {
        points[i] -= half_crop.left * 256;
        points[i + 1] -= half_crop.top * 256;
    }
    return points;
}

void fail_with_zero(ZGeneralPixelMap& matte, const char* text, int line)
{
    // The matte is emptied before reporting, so the caller is not left with the contents of an
    // earlier run.
    matte.clear();
    report(text, line);
}

} // namespace

bool inq_learned_finders_enabled()
{
    return learned_finders_enabled.load();
}

void set_learned_finders_enabled(bool enabled)
{
    learned_finders_enabled = enabled;
}

bool inq_colour_rule_enabled()
{
    return colour_rule_enabled.load();
}

void set_colour_rule_enabled(bool enabled)
{
    colour_rule_enabled = enabled;
}

bool inq_extra_prior_enabled()
{
    return extra_prior_enabled.load();
}

void set_extra_prior_enabled(bool enabled)
{
    extra_prior_enabled = enabled;
}

void reset_shared_segmenter()
{
    // Also clears the failure mark, so the next skin matte tries to initialise again. A matte
    // already running keeps its segmenter alive through its own shared pointer.
    std::lock_guard<std::mutex> lock(segmenter_mutex);
    shared_segmenter.reset();
    segmenter_failed = false;
}

int matte_level(double scale_unit)
{
    // Written as a negated comparison so that NaN is caught too.
    if (!(scale_unit > 0.0) || !std::isfinite(scale_unit))
        return 0;
    // Rounds the base-2 logarithm of face size over 450 to a whole level. A scale unit of 72 gives
    // 1800, four times 450, hence level 2; one of 9 gives 225 and would be level -1, which the
    // clamp turns into 0 so that small faces are not enlarged.
    const double level = -std::ceil(std::log(450.0 / (25.0 * scale_unit)) / std::log(2.0) - 0.5);
    return static_cast<int>(std::clamp(level, 0.0, 30.0));
}

int fuse_matte_value(int v, int a)
{
    // Without this, v = 255 with a = 0 would make both terms of the divisor 0.
    if (a == 0)
        a = 1;
    const int e = std::max(v, 9);
    const int f = e * a;
    // Multiplies the odds of the two values, so a prior near the middle leaves v almost unchanged
    // and a low one pulls it down. v = 200 with a = 102 gives 180. v = 0 is first raised to 9,
    // gives 6 with the same prior, and falls under the cut-off of 7 to 0.
    const int fused = (f * 255) / (f + (255 - e) * (255 - a));
    return fused < 7 ? 0 : fused;
}

// Integer division truncates toward zero, as the map's definition asks.
int remove_matte_artefact8(int p)
{
    // A contrast curve of slope 1.5 around the fixed point 127: inputs up to 42 become 0, 100
    // becomes 87, and 127 stays 127.
    return 127 - std::clamp((381 - 3 * p) / 2, -127, 127);
}

int remove_matte_artefact16(int p)
{
    // The same curve around 32767, for 16-bit samples; inputs up to 10922 become 0.
    return 32767 - std::clamp((98301 - 3 * p) / 2, -32767, 32767);
}

void b3_compute_matte(MatteModel& model, ZPixelMapPyramid& pyramid, const MatteFace& face, ZGeneralPixelMap& matte,
                      bool skin, bool colour_rule)
{
    // Hair cannot do without its prior, as the map that stands in for it is filled with 0. Skin
    // can, because it normally falls back on a neutral fill.
    if (!skin && (!model.hair_prior_map || !model.hair_prior_map->has_pixels())) {
        fail_with_zero(matte, "Hair prior not set", __LINE__);
        return;
    }
    if (!(face.scale_unit > 0.0) || !std::isfinite(face.scale_unit) || !points_usable(face.points)) {
        fail_with_zero(matte, "B3Matte: the face has no size or no points; the matte is empty", __LINE__);
        return;
    }
    ZProgressTracker progress(0.05);

    // The work image: 8-bit, at the level where the face is about 450 pixels tall.
    ZPixelMapPyramid* source_pyramid = &pyramid;
    // Both objects have to live until the function returns, since source_pyramid may point into
    // them. The pyramid is declared after its image and so is destroyed first.
    std::unique_ptr<ZGeneralPixelMap> eight_bit;
    std::unique_ptr<ZPixelMapPyramid> eight_bit_pyramid;
    ZGeneralPixelMap& base = pyramid.inq_level(0);
    const bool sixteen = base.type == ZGeneralPixelMap::BGRA16;
    if (sixteen) {
        eight_bit = std::make_unique<ZGeneralPixelMap>(base, int(ZGeneralPixelMap::BGRA8));
        eight_bit_pyramid = std::make_unique<ZPixelMapPyramid>(*eight_bit, true, false);
        source_pyramid = eight_bit_pyramid.get();
    }
    // The matte's depth has to follow the original image, not the 8-bit copy the work is done on.
    if (source_pyramid->inq_level(0).type != ZGeneralPixelMap::BGRA8 ||
        matte.type != (sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8) || !matte.has_pixels()) {
        fail_with_zero(matte, "B3Matte: the working image or the matte has the wrong pixel type", __LINE__);
        return;
    }
    const int L = matte_level(face.scale_unit);
    ZGeneralPixelMap& work = source_pyramid->inq_level(L);

    std::shared_ptr<SkinHairFinder> segmenter;
    // Hair mattes and the colour rule do not use the segmenter, so they do not trigger its costly
    // first initialisation.
    if (inq_learned_finders_enabled() && skin && !colour_rule)
        segmenter = segmenter_for(model.segmenter_folder);

    // The crop: the face box widened to 2 boxes and lengthened to 3, clipped to the work image.
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int i = 0; i + 1 < face.points.inq_count(); i += 2) {
        const int x = static_cast<int>(face.points[i]) >> L;
        const int y = static_cast<int>(face.points[i + 1]) >> L;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    const int w = right - left;
    const int h = bottom - top;
    // The box keeps its bottom edge, grows by two heights beyond the top edge and by half a width
    // on each side. A box at (200, 300) of 100 by 150 gives a crop from (150, 0) to (350, 450).
    ZIntRect crop_rect(left - w / 2, top - 2 * h, left - w / 2 + 2 * w, top + h);
    crop_rect.intersect(ZIntRect(0, 0, work.width, work.height));
    // Also reached when the points have no width or no height; the matte is then empty without a
    // report.
    if (crop_rect.is_empty()) {
        matte.clear();
        return;
    }
    ZGeneralPixelMap crop = ZGeneralPixelMap::view_of(work, crop_rect);
    progress.set_progress(0.85);

    // The learned maps of the face, computed again when the face moved.
    if (points_differ(model.previous_face_points, face.points)) {
        // The face points are the whole key to the stored maps. Maps for other pixels or another
        // mode therefore need changed points or a fresh model.
        if (colour_rule) {
            colour_rule_maps(crop, model.skin_map, model.hair_map);
        } else {
            double eyes[4];
            // The second call is skipped when the first fails, so eyes may be partly unset and is
            // read only when placed is true.
            const bool placed = eye_point(face, 0, L, crop_rect, eyes[0], eyes[1]) &&
                                eye_point(face, 1, L, crop_rect, eyes[2], eyes[3]);
            if (skin && segmenter && placed) {
                try {
                    segmenter->run(crop, eyes, model.skin_map, model.hair_map);
                } catch (const std::exception&) {
                    // The maps stay as they were; the matte comes from the prior.
                }
            }
            if (!skin && inq_learned_finders_enabled() && model.hair_prior) {
                // Held for the whole call, because the function may be shared between models.
                std::lock_guard<std::mutex> lock(hair_prior_mutex);
                try {
                    model.hair_prior(crop, 1.0 / double(1 << L), ZIntPoint(-crop_rect.left, -crop_rect.top), !face.male,
                                     model.hair_map);
                } catch (const std::exception&) {
                }
            }
        }
        // The middle third of the face box across and the middle three fifths down, moved into the
        // crop's coordinates.
        ZIntRect inner(left + w / 3, top + h / 5, right - w / 3, bottom - h / 5);
        inner.translate(ZIntPoint(-crop_rect.left, -crop_rect.top));
        // A skin map without pixels has mean 0 and therefore counts as weak too.
        model.weak_skin = mean_over(model.skin_map, inner) < 20;
        // Stored even when a finder threw or was absent, so it is not tried again until the points
        // change.
        model.previous_face_points = face.points;
    }
    progress.set_progress(0.86);

    // Half resolution: the learned map, the guide and the result v.
    const int L1 = L + 1;
    ZIntRect half = crop_rect;
    half.shift_down(1);
    ZGeneralPixelMap& learned = skin ? model.skin_map : model.hair_map;
    // A map left from a crop of another size would not line up pixel for pixel, so it is treated
    // as absent.
    const bool have_learned = learned.has_pixels() && learned.type == ZGeneralPixelMap::Alpha8 &&
                              learned.width == crop.width && learned.height == crop.height;
    ZPixelMapPyramid guide_pyramid(crop, true, false);
    ZGeneralPixelMap& guide = guide_pyramid.inq_level(1);
    const int vw = (crop.width + 1) / 2, vh = (crop.height + 1) / 2;
    ZGeneralPixelMap v(vw, vh, ZGeneralPixelMap::Alpha8);
    // Where no smoothing writes a learned value the 0 stays, and the fusion then relies on the
    // prior.
    v.clear();
    ZIntRect region;
    std::unique_ptr<ZPixelMapPyramid> learned_pyramid;
    ZGeneralPixelMap* source = nullptr;
    if (have_learned) {
        learned_pyramid = std::make_unique<ZPixelMapPyramid>(learned, true, false);
        source = &learned_pyramid->inq_level(1);
        source->inq_mass_bounds(region, 1.0);
        if (!region.is_empty()) {
            region.inflate(128);
            // Clipped to both maps, so the smoothing cannot run past the edge of the smaller one.
            region.intersect(ZIntRect(0, 0, std::min(source->width, vw), std::min(source->height, vh)));
        }
    }
    const bool smoothing = source != nullptr && !region.is_empty() && guide.width == vw && guide.height == vh;

    if (smoothing && !(skin && model.skip_first_smoothing)) {
        MatteSmartBlur blur;
        blur.mix = -2.0;
        blur.smooth(guide, region, *source, region, v, region.inq_top_left(), 128, 2500);
    }

    // The shape prior warped onto the face.
    const ZIntVector destination = destination_points(face, L1, half);
    ZGeneralPixelMap A(vw, vh, ZGeneralPixelMap::Alpha8);
    // 102 leaves skin undecided where the warped prior does not reach, and its cap of 4 * 102 is
    // above 255. A fill of 0 makes the cap 0 there, so hair, and skin with no_neutral_fill, end at
    // the prior's edge.
    A.fill(skin && !model.no_neutral_fill ? 102 : 0);
    const ZGeneralPixelMap* prior = skin ? model.skin_prior_map.get() : model.hair_prior_map.get();
    const ZVector& prior_points = skin ? model.skin_prior_points : model.hair_prior_points;
    // A prior that does not fit is reported and skipped; the matte is still computed from the
    // plain fill.
    if (prior_fits(prior, prior_points, face))
        A.warp(*prior, ZIntVector(prior_points, 8), destination, face.triangles, 3);
    else if (prior != nullptr)
        report("B3Matte: the face kind's prior does not fit the face's points", __LINE__);

    // Fusion of the learned value with the prior.
    if (skin && model.smooth_prior_directly) {
        // The learned value is dropped in this mode: the prior itself becomes the result, smoothed
        // along the guide image when a learned region is available.
        v.copy_pixels(A);
        if (smoothing) {
            MatteSmartBlur blur;
            blur.mix = 0.6;
            blur.smooth(guide, region, v, region, v, region.inq_top_left(), 128, 2000);
        }
    } else {
        pixel_rows::for_rows(0, vh, vw, [&](int y) {
            uint8_t* out = v.row(y);
            const uint8_t* a = A.row(y);
            for (int x = 0; x < vw; ++x)
                out[x] = static_cast<uint8_t>(fuse_matte_value(out[x], a[x]));
        });
    }
    if (smoothing && !(skin && model.skip_final_smoothing)) {
        MatteSmartBlur blur;
        blur.mix = -2.0;
        blur.smooth(guide, region, v, region, v, region.inq_top_left(), 15, 1250);
    }
    progress.set_progress(1.0);

    // Capped by the prior; skin halved to 0 … 127.
    pixel_rows::for_rows(0, vh, vw, [&](int y) {
        uint8_t* out = v.row(y);
        const uint8_t* a = A.row(y);
        for (int x = 0; x < vw; ++x) {
            // A prior of 10 caps the value at 40, and one of 64 or more caps nothing. Halving puts
            // full skin at 127, the fixed point of the curve that finish_matte applies.
            const int capped = std::min<int>(out[x], 4 * a[x]);
            out[x] = static_cast<uint8_t>(skin ? capped / 2 : capped);
        }
    });
    if (inq_extra_prior_enabled() && prior_fits(model.extra_prior_map.get(), model.extra_prior_points, face)) {
        ZGeneralPixelMap C(vw, vh, ZGeneralPixelMap::Alpha8);
        // Zero outside the warped triangles means the maximum below leaves those pixels alone.
        C.clear();
        C.warp(*model.extra_prior_map, ZIntVector(model.extra_prior_points, 8), destination, face.triangles, 3);
        pixel_rows::for_rows(0, vh, vw, [&](int y) {
            // Applied after the cap, so this prior can raise pixels the main prior held down. c =
            // 200 lifts a pixel to at least 125, and c = 255 to 159, which for skin is above the
            // usual 127.
            uint8_t* out = v.row(y);
            const uint8_t* c = C.row(y);
            for (int x = 0; x < vw; ++x)
                out[x] = static_cast<uint8_t>(std::max<int>(out[x], (5 * c[x]) / 8));
        });
    }

    // Scaled up into the matte, blurred where it was smoothed, artefacts removed.
    finish_matte(v, half, smoothing ? region : ZIntRect(), L1, matte, skin, !colour_rule);
    progress.set_progress(1.0);
}

void finish_matte(const ZGeneralPixelMap& v, const ZIntRect& half, const ZIntRect& region, int L1,
                  ZGeneralPixelMap& matte, bool skin, bool blur)
{
    const bool sixteen = matte.type == ZGeneralPixelMap::Alpha16;
    const int vw = v.width, vh = v.height;
    // Pixels outside the crop are not written again by the scaling, so they have to be 0 from
    // here.
    matte.clear();
    if (vw < 1 || vh < 1)
        return;
    ZIntRect full = half;
    full.shift_up(L1);
    ZIntRect inside = full;
    // Only the copy is clipped; full keeps the unclipped corner from which the source index is
    // counted.
    if (pixel_rows::clip_to(matte, inside)) {
        pixel_rows::for_rows(inside.top, inside.bottom, inside.inq_width(), [&](int y) {
            // Each source row is repeated 2^L1 times: with full.top = 40 and L1 = 2, y = 51 reads
            // row 2. The limit to vh - 1 covers a scaled rectangle that reaches past the last
            // source row.
            const uint8_t* in = v.row(std::min((y - full.top) >> L1, vh - 1));
            uint8_t* out = matte.row(y);
            for (int x = inside.left; x < inside.right; ++x) {
                const int value = in[std::min((x - full.left) >> L1, vw - 1)];
                if (sixteen)
                    reinterpret_cast<uint16_t*>(out)[x] = static_cast<uint16_t>(value * 256);
                else
                    out[x] = static_cast<uint8_t>(value);
            }
        });
    }
    if (blur && !region.is_empty()) {
        ZIntRect blurred = region;
        // region counts from the corner of v, so half's corner is added while both are still at
        // level L1. Shifting up first would mix two scales.
        blurred.translate(half.inq_top_left());
        blurred.shift_up(L1);
        if (pixel_rows::clip_to(matte, blurred)) {
            // The view shares its pixels with the matte, so blurring it changes the matte in
            // place. The blur size equals the 2^L1 blocks left by the repetition.
            ZGeneralPixelMap part = ZGeneralPixelMap::view_of(matte, blurred);
            BodySculpting::PixelMapBlur(part).blur(double(1 << L1), -1, false);
        }
    }
    if (skin) {
        // With 256 possible inputs a table replaces the calculation per pixel; 16-bit samples are
        // computed directly. Both curves map 0 to 0, so the empty surroundings stay empty.
        uint8_t table[256];
        for (int p = 0; p < 256; ++p)
            table[p] = static_cast<uint8_t>(remove_matte_artefact8(p));
        pixel_rows::for_rows(0, matte.height, matte.width, [&](int y) {
            uint8_t* out = matte.row(y);
            if (sixteen) {
                uint16_t* samples = reinterpret_cast<uint16_t*>(out);
                for (int x = 0; x < matte.width; ++x)
                    samples[x] = static_cast<uint16_t>(remove_matte_artefact16(samples[x]));
            } else {
                for (int x = 0; x < matte.width; ++x)
                    out[x] = table[out[x]];
            }
        });
    }
}

bool copy_grey_image_reversed(const OrvixVisionLib::VImage& image, ZGeneralPixelMap& map, bool halved)
{
    // The image needs one channel and exactly the map's size; otherwise the map is left untouched
    // and false is returned.
    const int width = image.inq_width();
    const int height = image.inq_extent(0);
    if (image.inq_dim(2) != 1 || image.is_empty() || width != map.width || height != map.height ||
        (map.type != ZGeneralPixelMap::Alpha8 && map.type != ZGeneralPixelMap::Alpha16))
        return false;
    const bool sixteen = map.type == ZGeneralPixelMap::Alpha16;
    for (int r = 0; r < height; ++r) {
        const unsigned char* in = image.inq_ptr(r, 0);
        // The image's first row goes to the map's last one, because the two count rows from
        // opposite ends.
        uint8_t* out = map.row(height - 1 - r);
        if (sixteen) {
            auto* samples = reinterpret_cast<uint16_t*>(out);
            // Full white becomes 65280, or 32640 when halved; in 8 bits it becomes 255 or 127.
            for (int x = 0; x < width; ++x)
                samples[x] = static_cast<uint16_t>(in[x] * (halved ? 128 : 256));
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<uint8_t>(halved ? in[x] / 2 : in[x]);
        }
    }
    return true;
}

namespace {

// Maps a model-frame point onto the face through the mesh: through the affine map of the
// triangle that holds it, or of the triangle it lies least far outside of. False without a
// triangle of any area.
bool model_to_face(double x, double y, const ZVector& model_points, const MatteFace& face, double& fx, double& fy)
{
    // Indexes are not checked here, so callers run prior_fits first.
    double best = -std::numeric_limits<double>::infinity();
    bool found = false;
    for (int t = 0; t + 2 < face.triangles.inq_count(); t += 3) {
        const int i = face.triangles[t], j = face.triangles[t + 1], k = face.triangles[t + 2];
        const double ax = model_points[2 * i], ay = model_points[2 * i + 1];
        const double bx = model_points[2 * j] - ax, by = model_points[2 * j + 1] - ay;
        const double cx = model_points[2 * k] - ax, cy = model_points[2 * k + 1] - ay;
        // Twice the signed area. The sign cancels in u and v, so the winding of a triangle does
        // not matter; a flat one is skipped to avoid dividing by zero.
        const double det = bx * cy - by * cx;
        if (det == 0.0)
            continue;
        const double u = ((x - ax) * cy - (y - ay) * cx) / det;
        const double v = ((y - ay) * bx - (x - ax) * by) / det;
        // The smallest of the three weights is 0 or more inside the triangle and negative outside.
        // For corners (0,0), (10,0), (0,10) the point (12,2) has weights 1.2, 0.2 and -0.4, giving
        // -0.4; the triangle with the largest such value wins, and its map is extended outwards.
        const double inside = std::min({u, v, 1.0 - u - v});
        if (inside <= best)
            continue;
        best = inside;
        found = true;
        const double w = 1.0 - u - v;
        fx = w * face.points[2 * i] + u * face.points[2 * j] + v * face.points[2 * k];
        fy = w * face.points[2 * i + 1] + u * face.points[2 * j + 1] + v * face.points[2 * k + 1];
        if (inside >= 0.0)
            break;
    }
    return found;
}

} // namespace

bool limit_matte_by_skin_prior(ZGeneralPixelMap& matte, const MatteModel& model, const MatteFace& face,
                               const std::vector<int>& indices)
{
    // Every return of false comes before the matte is written, so a failed call leaves it as it
    // was.
    const ZGeneralPixelMap* prior = model.skin_prior_map.get();
    if (matte.type != ZGeneralPixelMap::Alpha8 || !matte.has_pixels() || !points_usable(face.points) ||
        !prior_fits(prior, model.skin_prior_points, face))
        return false;
    // The box of the listed model points.
    const int n = face.points.inq_count() / 2;
    double left = 0, top = 0, right = 0, bottom = 0;
    int listed = 0;
    // At most the first nine entries are read, and an index outside the points is passed over
    // without failing the call.
    for (size_t e = 0; e < indices.size() && e < 9; ++e) {
        const int i = indices[e];
        if (i < 0 || i >= n)
            continue;
        const double x = model.skin_prior_points[2 * i], y = model.skin_prior_points[2 * i + 1];
        left = listed == 0 ? x : std::min(left, x);
        right = listed == 0 ? x : std::max(right, x);
        top = listed == 0 ? y : std::min(top, y);
        bottom = listed == 0 ? y : std::max(bottom, y);
        ++listed;
    }
    if (listed == 0)
        return false;
    // A quarter of the height is added on all four sides: a box from 100 to 180 grows by 20 each
    // way.
    const double grow = (bottom - top) / 4.0;
    left -= grow;
    top -= grow;
    right += grow;
    bottom += grow;
    // Its corners on the face.
    double face_left = 0, face_top = 0, face_right = 0, face_bottom = 0;
    // All four corners are mapped because the face may be turned, and two opposite ones would then
    // not bound the box.
    const double corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int c = 0; c < 4; ++c) {
        double fx = 0, fy = 0;
        if (!model_to_face(corners[c][0], corners[c][1], model.skin_prior_points, face, fx, fy))
            return false;
        face_left = c == 0 ? fx : std::min(face_left, fx);
        face_right = c == 0 ? fx : std::max(face_right, fx);
        face_top = c == 0 ? fy : std::min(face_top, fy);
        face_bottom = c == 0 ? fy : std::max(face_bottom, fy);
    }
    const double limit = 1e8;
    // A corner far outside the mesh can map to a huge value, and converting a double beyond int's
    // range is undefined, so it is clamped first. Floor and ceil round the box outwards.
    ZIntRect box(int(std::floor(std::clamp(face_left, -limit, limit))), int(std::floor(std::clamp(face_top, -limit, limit))),
                 int(std::ceil(std::clamp(face_right, -limit, limit))), int(std::ceil(std::clamp(face_bottom, -limit, limit))));
    box.intersect(ZIntRect(0, 0, matte.width, matte.height));
    if (box.is_empty())
        return false;

    ZGeneralPixelMap limits(matte.width, matte.height, ZGeneralPixelMap::Alpha8);
    // Outside the box 255 allows values up to 255 * 127 / 220 = 147, which leaves the usual skin
    // range of 0 to 127 alone.
    limits.fill(255);
    limits.warp_in_rect(*prior, ZIntVector(model.skin_prior_points, 8), ZIntVector(face.points, 8), face.triangles,
                        box);
    // Blurring through the view softens the limits inside the box only. The size follows the box,
    // 4 for a height of 200.
    ZGeneralPixelMap part = ZGeneralPixelMap::view_of(limits, box);
    BodySculpting::PixelMapBlur(part).blur(box.inq_height() / 50.0, -1, false);
    pixel_rows::for_rows(0, matte.height, matte.width, [&](int y) {
        uint8_t* out = matte.row(y);
        // A prior of 220 allows the full 127 and one of 110 allows 63; the matte can be lowered
        // here but not raised.
        const uint8_t* p = limits.row(y);
        for (int x = 0; x < matte.width; ++x)
            out[x] = static_cast<uint8_t>(std::min<int>(out[x], p[x] * 127 / 220));
    });
    return true;
}
