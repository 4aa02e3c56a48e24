// The torso half of the image retexturer: the tummy tuck and the belly-button choice.

#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricManipulator.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BellyButtonExemplars.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRows.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TORVANE_TUCK_AVX2 1
#endif

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The torso operations work on BGRA photographs of 8 or 16 bits per channel.
bool torso_layer_type(int type)
{
    // For any other type prepare_torso returns early and torso_prepared is false, so the row code
    // below only sees four-channel samples of one of these two widths.
    return type == ZGeneralPixelMap::BGRA8 || type == ZGeneralPixelMap::BGRA16;
}

// A missing map counts as a mismatch, so a layer that was never made can be tested the same way as
// one left over from another box or sample width.
bool has_box_size(const ZGeneralPixelMap* map, const ZIntRect& box, int type)
{
    return map != nullptr && map->width == box.inq_width() && map->height == box.inq_height() && map->type == type;
}

// The model's tuck amount as a weight: 0 for anything not above 0, at most 1.
double tuck_amount(const BodyModel& model)
{
    // A NaN fails the comparison and gives 0; 1.4 gives 1. Because the weight stays within 0 .. 1,
    // the blend stays between its two sources and needs no clamp.
    const double t = model.inq_photometric_parameters().tuck_belly;
    return t > 0.0 ? std::min(t, 1.0) : 0.0;
}

// One row of the tuck: r = trunc(b (1 - t) + s t) in the colour channels, alpha from b.
template <class Sample>
void blend_tuck_row(const Sample* b, const Sample* s, Sample* r, int width, double t)
{
    // x counts samples, four to a pixel. With t = 0.25, b = 10 and s = 13 the sum is 7.5 + 3.25 =
    // 10.75, stored as 10.
    for (int x = 0; x < 4 * width; x += 4) {
        for (int c = 0; c < 3; ++c)
            r[x + c] = static_cast<Sample>(b[x + c] * (1.0 - t) + s[x + c] * t);
        r[x + 3] = b[x + 3];
    }
}

#if defined(TORVANE_TUCK_AVX2)
// The same row a pixel at a time in four double lanes: the same products, sum and
// truncation as the plain row (no fused multiply-add), so the same bytes.
template <class Sample>
__attribute__((target("avx2"))) void blend_tuck_row_avx2(const Sample* b, const Sample* s, Sample* r, int width,
                                                        double t)
{
    const __m256d keep = _mm256_set1_pd(1.0 - t), take = _mm256_set1_pd(t);
    // Widens one pixel to four 32-bit lanes. It reads exactly 4 or 8 bytes, so the last pixel of a
    // row never reads beyond the row's end.
    const auto load = [](const Sample* p) __attribute__((always_inline, target("avx2"))) {
        if constexpr (sizeof(Sample) == 1) {
            int32_t v;
            std::memcpy(&v, p, 4);
            return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
        } else {
            return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        }
    };
    for (int x = 0; x < 4 * width; x += 4) {
        const __m128i bi = load(b + x);
        const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(bi), keep),
                                        _mm256_mul_pd(_mm256_cvtepi32_pd(load(s + x)), take));
        // Colour truncated; alpha (lane 3) from the backup.
        const __m128i q = _mm_blend_epi32(_mm256_cvttpd_epi32(v), bi, 0x8);
        // The packing saturates, but the blended values already lie in the sample range, so it
        // only narrows them. The low 64 bits then hold one 16-bit pixel; 8-bit samples need the
        // second packing below.
        const __m128i words = _mm_packus_epi32(q, q);
        if constexpr (sizeof(Sample) == 1) {
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
            std::memcpy(r + x, &bytes, 4);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(r + x), words);
        }
    }
}

// Tested once at start-up. The AVX2 row may run only when this is true, since its instructions do
// not exist on older processors.
const bool tuck_avx2 = __builtin_cpu_supports("avx2") != 0;
#endif

// Every row of the torso box: retextured = trunc(backup (1 - t) + treated t) in the
// colour channels; alpha from the backup.
template <class Sample>
void blend_tuck(ZGeneralPixelMap& retextured, const ZIntRect& box, const ZGeneralPixelMap& backup,
                const ZGeneralPixelMap& treated, double t)
{
    const int width = box.inq_width();
    // Multiplied in 64 bits so that a large box cannot overflow int before it is compared with the
    // threshold.
    const int64_t pixels = int64_t(width) * box.inq_height();
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    // Each pass writes a single row of the layer and only reads the two sources, so the threads
    // need no locking among themselves; the caller holds the write lock.
    for (int i = 0; i < box.inq_height(); ++i) {
        const Sample* b = reinterpret_cast<const Sample*>(backup.row(i));
        const Sample* s = reinterpret_cast<const Sample*>(treated.row(i));
        // The backup and the treated torso start at the box's corner, while the layer is the whole
        // photograph. Only the layer therefore needs the box offset, at four samples per pixel.
        Sample* r = reinterpret_cast<Sample*>(retextured.row(box.top + i)) + 4 * box.left;
#if defined(TORVANE_TUCK_AVX2)
        if (tuck_avx2) {
            blend_tuck_row_avx2(b, s, r, width, t);
            continue;
        }
#endif
        blend_tuck_row(b, s, r, width, t);
    }
}

// The patch feathered into the treated torso over the belly box `at` (torso-layer
// coordinates): treated = treated B + patch C per colour channel, C the patch weight and
// B = 1 - C, clamped to the sample range and truncated.
template <class Sample>
void feather_patch(ZGeneralPixelMap& treated, const ZGeneralPixelMap& patch, const ZIntRect& at, double e)
{
    // The complement is computed as an int, so the cast back to Sample is what yields 255 or
    // 65535.
    constexpr double top = static_cast<double>(static_cast<Sample>(~Sample(0)));
    for (int i = 0; i < at.inq_height(); ++i) {
        Sample* t = reinterpret_cast<Sample*>(treated.row(at.top + i)) + 4 * at.left;
        const Sample* p = reinterpret_cast<const Sample*>(patch.row(i));
        for (int j = 0; j < at.inq_width(); ++j) {
            const double c = ImageRetexturer::belly_patch_weight(i, j, e);
            const double b = 1.0 - c;
            for (int k = 0; k < 3; ++k) {
                // The treated torso is both source and target, so feathering twice over the same
                // layer would mix the patch in twice. update_belly_button makes a new treated
                // torso before it calls replace_belly_button.
                const double v = t[4 * j + k] * b + p[4 * j + k] * c;
                // The weight falls below 0 where a column lies further than e from the centre, as
                // in a box wider than it is high; the sum can then leave the sample range, and the
                // cast needs it back inside.
                t[4 * j + k] = static_cast<Sample>(v > top ? top : v < 0.0 ? 0.0 : std::trunc(v));
            }
        }
    }
}

} // namespace

// Uses the larger of the row and column distances from (e, e), so lines of equal weight are
// squares. With e = 8 the weight is 1 up to distance 4, 0.5 at distance 6 and 0 at distance 8,
// which is where row 0 and column 0 lie.
double ImageRetexturer::belly_patch_weight(int i, int j, double e)
{
    // A box without a half-side has no centre to feather towards: no patch.
    if (!(e > 0.0))
        return 0.0;
    const double d = std::max(std::abs(e - j), std::abs(e - i));
    return 1.0 - 2.0 * std::max(0.0, d / e - 0.5);
}

// The original is preferred and the retextured layer stands in when there is none. Conversions
// between photograph rectangles and pixel boxes must all use this same height, or the boxes would
// not line up.
int ImageRetexturer::inq_photograph_height() const
{
    if (const ZGeneralPixelMap* original = inq_original())
        return original->height;
    return retextured ? retextured->height : 0;
}

ZIntRect ImageRetexturer::inq_torso_box() const
{
    if (torso_rect.is_empty())
        return ZIntRect();
    return torso_rect.to_box(inq_photograph_height());
}

// Clipped to the layer, unlike inq_belly_box_in_torso. For a belly button at the photograph's edge
// the two boxes then differ in size, which replace_belly_button detects.
ZIntRect ImageRetexturer::inq_belly_box() const
{
    if (belly_rect.is_empty() || !retextured)
        return ZIntRect();
    ZIntRect box = belly_rect.to_box(inq_photograph_height());
    box.intersect(ZIntRect(0, 0, retextured->width, retextured->height));
    return box;
}

// The rectangle is moved to the torso's corner first, so the conversion takes the torso's height
// and not the photograph's. Nothing is clipped here: the result may reach outside the torso
// layers, and the caller has to check it.
ZIntRect ImageRetexturer::inq_belly_box_in_torso() const
{
    if (belly_rect.is_empty() || torso_rect.is_empty())
        return ZIntRect();
    return (belly_rect - torso_rect.inq_top_left()).to_box(static_cast<int>(std::trunc(torso_rect.height)));
}

// The common gate of the torso operations. It covers the backup and the smoothed torso but not the
// treated one, so methods that read treated_torso check its size themselves.
bool ImageRetexturer::torso_prepared() const
{
    if (!retextured || !torso_layer_type(retextured->type) || !manipulator->is_available() ||
        manipulator->inq_weights().is_empty() || torso_rect.is_empty())
        return false;
    const ZIntRect box = inq_torso_box();
    return has_box_size(torso_backup.get(), box, retextured->type) &&
           has_box_size(smoothed_torso.get(), box, retextured->type);
}

std::unique_ptr<ZGeneralPixelMap> ImageRetexturer::to_layer(const VImage& image) const
{
    // Brought to the layer's sample width, because the blends read all their maps with one sample
    // type and has_box_size rejects a map of another type.
    std::unique_ptr<ZGeneralPixelMap> map = image.convert_to_new_z_general_pixel_map(false, true);
    if (retextured && retextured->type == ZGeneralPixelMap::BGRA16)
        map->convert_to_16bit();
    return map;
}

// Reuses the map when its size and type still fit and replaces it otherwise. The layer must exist;
// the read lock keeps writers out while its pixels are copied.
void ImageRetexturer::copy_out_of_retextured(std::unique_ptr<ZGeneralPixelMap>& map, const ZIntRect& box)
{
    if (!has_box_size(map.get(), box, retextured->type))
        map = std::make_unique<ZGeneralPixelMap>(box.inq_width(), box.inq_height(), retextured->type);
    QReadLocker locked(lock.get());
    map->copy_region(*retextured, box, ZIntPoint(0, 0), false);
}

// The smoothed torso is left alone because it may hold brushed edits; forget_torso_layers drops
// that too.
void ImageRetexturer::drop_torso_backups()
{
    torso_backup.reset();
    treated_torso.reset();
    belly_backup.reset();
    belly_patch.reset();
}

// An empty rectangle means there is no photograph, no such curve set or no outline points. A
// negative index is refused before the cast, which would turn it into a huge unsigned one.
VRect ImageRetexturer::inq_curve_set_rect(const BodyModel& model, int index) const
{
    const ZGeneralPixelMap* original = inq_original();
    if (original == nullptr || index < 0)
        return VRect();
    const BodyCurveSet* set = model.inq_curve(static_cast<unsigned>(index));
    if (set == nullptr)
        return VRect();
    const VContourVec outlines = set->inq_bone_regions();
    if (outlines.inq_points().size() == 0)
        return VRect();
    VRect rect(outlines);
    // The margin can push the rectangle over the photograph's edge, so the intersection comes
    // last.
    rect.inflate(10.0);
    rect.round();
    return rect.inq_intersection(VRect(original->width, original->height));
}

void ImageRetexturer::prepare_torso(const BodyModel& model)
{
    if (!manipulator->is_available() || !retextured || !torso_layer_type(retextured->type))
        return;
    // The rectangle and its part labels are computed together and kept until forget_torso_layers
    // clears them. Later calls therefore work on the same box, which lets an existing smoothed
    // torso still fit.
    if (torso_rect.is_empty()) {
        torso_rect = inq_curve_set_rect(model, torso_area);
        if (torso_rect.is_empty())
            return;
        torso_labels = SkinMapEstimator::compute_part_label_map(torso_rect, model);
    }
    manipulator->prepare_torso(model, torso_labels, torso_rect, scale);
    if (manipulator->inq_weights().is_empty()) {
        // Reported by the treatment: the torso stays untreated.
        reset_torso_layers();
        return;
    }
    // The backups go back whatever the amount: without a tuck the layer still holds the
    // belly-button patch, which must not become part of the new backup.
    if (torso_backup)
        restore_torso_backups(false);
    // Taken only after the old backups went back, so the new backup holds the layer without tuck
    // or patch. The smoothed torso and the belly-button step both build on it.
    const ZIntRect box = inq_torso_box();
    copy_out_of_retextured(torso_backup, box);
    // A smoothed torso of the box's size (one brushed earlier, or read from the project) is
    // kept; any other is made again.
    if (!has_box_size(smoothed_torso.get(), box, retextured->type))
        smoothed_torso = to_layer(manipulator->smooth_torso(VImage(*torso_backup), scale));
    update_belly_button(model);
}

// Rebuilds what depends on the belly button: the backups, the treated torso and the patch. It
// changes no pixel of the layer; apply_tummy_tuck does that afterwards.
void ImageRetexturer::update_belly_button(const BodyModel& model)
{
    if (!torso_prepared())
        return;
    // Takes the layer as it stands, so any tuck or patch visible at this moment becomes part of
    // the backup.
    copy_out_of_retextured(torso_backup, inq_torso_box());
    belly_rect = VRect(model.inq_belly_button(), 8.0 * scale, 8.0 * scale, 0.0).inq_rounded();
    const ZIntRect belly = inq_belly_box();
    if (belly.is_empty())
        belly_backup.reset();
    else
        copy_out_of_retextured(belly_backup, belly);
    // Made afresh from the smoothed torso, which removes an earlier patch that was feathered into
    // the previous treated torso.
    treated_torso = to_layer(manipulator->add_torso_detail(VImage(*smoothed_torso)));
    belly_patch.reset();
    if (belly_rect.inq_is_inside_rect(torso_rect))
        replace_belly_button(model);
    else
        report_message("belly button outside torso region!!\n");
}

// Makes the patch for the chosen belly button and puts it in two places: feathered into the
// treated torso and whole into the torso backup. The choice therefore shows at any tuck amount, 0
// included.
void ImageRetexturer::replace_belly_button(const BodyModel& model)
{
    if (!torso_prepared() || !has_box_size(treated_torso.get(), inq_torso_box(), retextured->type))
        return;
    // 1 contracts, 2 expands, and from 3 on the value picks a stored exemplar, so 5 means exemplar
    // 2. Any other value, or an exemplar number past the end, leaves the box as photographed.
    const int k = model.inq_photometric_parameters().belly_button_replacement;
    belly_rect = VRect(model.inq_belly_button(), 8.0 * scale, 8.0 * scale, 0.0).inq_rounded();
    const ZIntRect belly = inq_belly_box();
    const ZIntRect at = inq_belly_box_in_torso();
    // The feathering needs a box of at least 2 x 2 pixels, wholly inside the torso layers.
    const bool fits = at.inq_height() >= 2 && at.inq_width() >= 2 && at.left >= 0 && at.top >= 0 &&
                      at.right <= torso_backup->width && at.bottom <= torso_backup->height &&
                      belly.inq_width() == at.inq_width() && belly.inq_height() == at.inq_height();
    // The belly backup is still renewed for the new box, because restore_torso_backups and
    // inq_backup_pieces look it up by that box.
    if (!fits) {
        if (belly.is_empty())
            belly_backup.reset();
        else
            copy_out_of_retextured(belly_backup, belly);
        belly_patch.reset();
        report_diagnostic("ImageRetexturer::replace_belly_button -- the belly-button box is under 2 pixels; the belly "
                          "button is left as it is\n");
        return;
    }
    // Keeps the belly pixels from before the patch. Once the patch is in the torso backup, this is
    // the copy that can undo it.
    copy_out_of_retextured(belly_backup, belly);

    const VImage patch(*belly_backup);
    VImage changed;
    if (k == 1)
        changed = BellyButtonExemplars::warp_contract(patch);
    else if (k == 2)
        changed = BellyButtonExemplars::warp_expand(patch);
    else if (k >= 3 && k - 3 < belly_buttons->inq_no_exemplars())
        changed = belly_buttons->apply_exemplar(patch, k - 3);
    // No change, or a stored belly button that is not there: the belly box as it is.
    if (changed.inq_no_rows() == patch.inq_no_rows() && changed.inq_no_cols() == patch.inq_no_cols() &&
        changed.inq_no_layers() == 3) {
        // The choice changes the colours; the photograph's alpha stays.
        belly_patch = to_layer(changed);
        belly_patch->copy_channel(*belly_backup, ZIntRect(0, 0, belly.inq_width(), belly.inq_height()), ZIntPoint(0, 0),
                                  3);
    } else {
        // An unchanged patch is feathered in as well: it brings the photographed belly button back
        // into the smoothed torso.
        belly_patch = std::make_unique<ZGeneralPixelMap>(*belly_backup);
    }

    // The division is between integers: heights 16 and 17 both give 8. A box that passed the fit
    // test has at least 2 rows, so e is at least 1.
    const double e = at.inq_height() / 2;
    if (retextured->type == ZGeneralPixelMap::BGRA16)
        feather_patch<uint16_t>(*treated_torso, *belly_patch, at, e);
    else
        feather_patch<uint8_t>(*treated_torso, *belly_patch, at, e);
    torso_backup->copy_pixels(*belly_patch, at.inq_top_left());
}

// Computes the box from the backup and the treated torso, never from the layer's present pixels,
// so moving the amount up and down does not accumulate.
void ImageRetexturer::apply_tummy_tuck(const BodyModel& model)
{
    if (!torso_prepared() || !has_box_size(treated_torso.get(), inq_torso_box(), retextured->type))
        return;
    const double t = tuck_amount(model);
    const ZIntRect box = inq_torso_box();
    // Held to the end, so that a reader taking the same lock does not meet a new layer with an old
    // pyramid.
    QWriteLocker locked(lock.get());
    // An exact comparison is enough, as tuck_amount returns the constant 0.0 for no tuck.
    if (t == 0.0)
        retextured->copy_pixels(*torso_backup, box.inq_top_left());
    else if (retextured->type == ZGeneralPixelMap::BGRA16)
        blend_tuck<uint16_t>(*retextured, box, *torso_backup, *treated_torso, t);
    else
        blend_tuck<uint8_t>(*retextured, box, *torso_backup, *treated_torso, t);
    refresh_pyramid(*retextured_pyramid, box);
    refresh_smoothed(box);
}

// The torso comes before the belly box: copied back in this order, the belly piece overwrites the
// patch contained in the torso backup. The map pointers are borrowed and last only as long as the
// backups are neither replaced nor dropped.
std::vector<ImageRetexturer::BackupPiece> ImageRetexturer::inq_backup_pieces() const
{
    std::vector<BackupPiece> pieces;
    if (!retextured || !torso_backup)
        return pieces;
    const ZIntRect box = inq_torso_box();
    if (!has_box_size(torso_backup.get(), box, retextured->type))
        return pieces;
    pieces.push_back({box, torso_backup.get()});
    const ZIntRect belly = inq_belly_box();
    if (!belly.is_empty() && has_box_size(belly_backup.get(), belly, retextured->type))
        pieces.push_back({belly, belly_backup.get()});
    return pieces;
}

// Puts the layer back to its state before tuck and patch. A backup that no longer matches the
// torso box is ignored and the layer stays as it is.
void ImageRetexturer::restore_torso_backups(bool refresh)
{
    if (!retextured || !torso_backup)
        return;
    const ZIntRect box = inq_torso_box();
    if (!has_box_size(torso_backup.get(), box, retextured->type))
        return;
    QWriteLocker locked(lock.get());
    retextured->copy_pixels(*torso_backup, box.inq_top_left());
    ZIntRect changed = box;
    const ZIntRect belly = inq_belly_box();
    if (!belly.is_empty() && has_box_size(belly_backup.get(), belly, retextured->type)) {
        // Must follow the torso copy, because the torso backup carries the belly-button patch and
        // would cover these pixels again.
        retextured->copy_pixels(*belly_backup, belly.inq_top_left());
        changed.unite(belly);
    }
    refresh_pyramid(*retextured_pyramid, changed);
    // prepare_torso passes false and leaves this step out; reset_torso_layers passes true.
    if (refresh)
        refresh_smoothed(changed);
}

bool ImageRetexturer::overlaps_torso(const ZIntRect& box) const
{
    if (torso_rect.is_empty() || box.is_empty())
        return false;
    return VRect(box, inq_photograph_height()).inq_overlaps(torso_rect);
}

// Gives the overlap of box and torso in the coordinates of one or the other, so two calls yield
// matching areas for a copy. With the torso's left edge at 100 and a box spanning 80 to 130, the
// overlap starts at 0 in the torso and at 20 in the box.
ZIntRect ImageRetexturer::map_box_to_torso(const ZIntRect& box, bool relative_to_torso) const
{
    if (torso_rect.is_empty() || box.is_empty())
        return ZIntRect();
    const VRect rect(box, inq_photograph_height());
    const VRect common = torso_rect.inq_intersection(rect);
    if (common.is_empty())
        return ZIntRect();
    if (relative_to_torso)
        return (common - torso_rect.inq_top_left()).to_box(static_cast<int>(std::trunc(torso_rect.height)));
    return (common - rect.inq_top_left()).to_box(box.inq_height());
}

// The box is in torso coordinates, as map_box_to_torso gives them with relative_to_torso set. The
// caller owns the returned copy.
std::unique_ptr<ZGeneralPixelMap> ImageRetexturer::inq_smoothed_torso_patch(const ZIntRect& box) const
{
    if (!smoothed_torso || box.is_empty())
        return nullptr;
    return std::make_unique<ZGeneralPixelMap>(*smoothed_torso, box);
}

void ImageRetexturer::set_smoothed_torso_patch(const ZGeneralPixelMap& patch, const ZIntRect& box,
                                               const BodyModel& model)
{
    if (!torso_prepared() || !patch.has_pixels() || box.is_empty())
        return;
    smoothed_torso->copy_pixels(patch, box.inq_top_left());
    const PhotometricParameters& parameters = model.inq_photometric_parameters();
    update_belly_button(model);
    // With neither a tuck nor a belly-button choice the backup equals the layer, so writing it
    // back would change nothing.
    if (parameters.tuck_belly > 0.0 || parameters.belly_button_replacement > 0)
        apply_tummy_tuck(model);
}

// Smooths the untouched photograph instead of the edited layer and leaves the stored smoothed
// torso alone. out is written only on success.
bool ImageRetexturer::inq_smoothed_original_torso(ZGeneralPixelMap& out) const
{
    const ZGeneralPixelMap* original = inq_original();
    if (!torso_prepared() || original == nullptr)
        return false;
    const ZGeneralPixelMap box(*original, inq_torso_box());
    std::unique_ptr<ZGeneralPixelMap> smoothed = to_layer(manipulator->smooth_torso(VImage(box), scale));
    out = std::move(*smoothed);
    return true;
}

void ImageRetexturer::reset_torso_layers()
{
    // The layer goes back to its state without the tuck before the backups are forgotten,
    // so that the tuck never stays in it as if brushed.
    if (torso_backup)
        restore_torso_backups(true);
    forget_torso_layers();
}

// Leaves the layer's pixels as they are. The emptied torso rectangle makes the next prepare_torso
// measure the torso again and compute new labels.
void ImageRetexturer::forget_torso_layers()
{
    drop_torso_backups();
    smoothed_torso.reset();
    torso_rect = VRect();
    belly_rect = VRect();
    torso_labels = VImage();
}

void ImageRetexturer::reset_gender(bool female_in)
{
    female = female_in;
    // The new manipulator has not been prepared for this torso, so the layers made with the old
    // one are dropped. Restoring them needs only the backups and rectangles, not the manipulator.
    manipulator = std::make_unique<PhotometricManipulator>(female);
    reset_torso_layers();
}

} // namespace BodySculpting
