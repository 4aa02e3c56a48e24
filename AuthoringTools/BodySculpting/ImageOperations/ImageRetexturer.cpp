#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricManipulator.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinTexturePatch.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BellyButtonExemplars.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZMeshWarp.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRect.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Utility/Streams/ZZlibBlock.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Utility/Core/ZParallelFailure.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QString>
#include <QWriteLocker>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

const char* const ImageRetexturer::belly_button_file = "bb_female.bin";

namespace {

// The model's skin map for reading: a map shared with copies of the model is read where it
// lies (asking for it to change would copy it); a model without one gets an empty one.
const SkinMap& skin_map_to_read(BodyModel& model)
{
    return model.has_skin_map() ? *model.inq_shared_skin_map() : model.inq_skin_map();
}

std::atomic<bool> belly_buttons_reported{false};

// Layers of more bytes are differenced and put back together on several threads.
constexpr int parallel_bytes = 1 << 20;

int64_t row_bytes(const ZGeneralPixelMap& map)
{
    return static_cast<int64_t>(map.width) * ZGeneralPixelMap::inq_bytes_per_pixel(map.type);
}

// The bytes of a whole map, row after row.
int64_t map_bytes(int width, int height, int type)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<int64_t>(width) * height * ZGeneralPixelMap::inq_bytes_per_pixel(type);
}

void map_to_bytes(const ZGeneralPixelMap& map, ZByteBuffer& bytes)
{
    const int64_t n = row_bytes(map);
    bytes = ZByteBuffer(static_cast<int>(n * map.height));
    for (int y = 0; y < map.height; ++y)
        std::memcpy(bytes.data + y * n, map.row(y), static_cast<size_t>(n));
}

void bytes_to_map(const ZByteBuffer& bytes, ZGeneralPixelMap& map)
{
    const int64_t n = row_bytes(map);
    for (int y = 0; y < map.height; ++y)
        std::memcpy(map.row(y), bytes.data + y * n, static_cast<size_t>(n));
}

bool same_size(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    return a.width == b.width && a.height == b.height;
}

// The rows of a rectangle in n bands, band i from top + rows i / n to top + rows (i + 1) / n;
// bands without rows are left out.
std::vector<ZIntRect> row_bands(const ZIntRect& r, int n)
{
    std::vector<ZIntRect> bands;
    for (int i = 0; i < n; ++i) {
        const ZIntRect band = ZRowBands::inq_band(r, i, n);
        if (band.bottom > band.top)
            bands.push_back(band);
    }
    return bands;
}

// How far from a pixel the smoothing of this radius reads, along either axis: the sparse
// stage's taps (at most the radius rounded up) and the dense stage's (the coarse step).
int smoothing_reach(float radius)
{
    SmartBlurInternal8 probe(3);
    probe.set_radius(radius, 1.0f);
    return static_cast<int>(std::ceil(probe.inq_radius())) + probe.inq_coarse_step();
}

// The smoothing's smart blur (quality 1, threshold 0.2, three channels, no mask) of `rect`
// of `source` into the same place of `destination`, the rows in one band per OpenMP
// thread, band i on slot i. The blur reads the whole source around each pixel, so the
// result equals the whole map's blur there.
template <class Operation>
void smooth_region(Operation& operation, float radius, const ZGeneralPixelMap& source,
                   ZGeneralPixelMap& destination, const ZIntRect& rect)
{
    operation.set_radius(radius, 1.0f);
    operation.set_threshold(0.2f);
    const ZGeneralPixelMap* inputs[2] = {&source, &source};
    ZGeneralPixelMap* outputs[1] = {&destination};
    const std::vector<ZIntRect> bands = row_bands(rect, pmo_band_count());
    const int n = static_cast<int>(bands.size());
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) num_threads(std::max(n, 1))
    for (int i = 0; i < n; ++i)
        failure.run([&] {
            const ZIntRect rects[2] = {bands[static_cast<size_t>(i)], bands[static_cast<size_t>(i)]};
            operation.process(inputs, rects, outputs, rects[0].inq_top_left(), nullptr, i);
        });
    failure.rethrow_if_failed();
}

template <class Sample>
void blend_rows(const SkinMap& skin, double weight, const ZGeneralPixelMap& p_map, const ZGeneralPixelMap& m_map,
                const ZGeneralPixelMap& r_map, const ZGeneralPixelMap& s_map, ZGeneralPixelMap& out)
{
    const int c = out.inq_channel_count();
    const int width = out.width;
    const int pstep = ZGeneralPixelMap::inq_bytes_per_pixel(p_map.type);
    const int mstep = ZGeneralPixelMap::inq_bytes_per_pixel(m_map.type);
    const int step = ZGeneralPixelMap::inq_bytes_per_pixel(out.type) / static_cast<int>(sizeof(Sample));
    // The skin map's combined value of every pair of edit and probability bytes, and the
    // smoothing of every edit byte, worked out once for the whole blend.
    std::vector<uint8_t> combined(256 * 256);
    std::array<double, 256> smoothing;
    for (int e = 0; e < 256; ++e) {
        for (int q = 0; q < 256; ++q)
            combined[static_cast<size_t>(e * 256 + q)] =
                skin.inq_combined_value(static_cast<uint8_t>(q), static_cast<uint8_t>(e));
        smoothing[static_cast<size_t>(e)] = std::max(weight, SkinMap::inq_edit_strength(static_cast<uint8_t>(e)));
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* p = p_map.row(y);
        const uint8_t* m = m_map.row(y);
        const Sample* r = reinterpret_cast<const Sample*>(r_map.row(y));
        const Sample* s = reinterpret_cast<const Sample*>(s_map.row(y));
        Sample* o = reinterpret_cast<Sample*>(out.row(y));
        for (int x = 0; x < width; ++x) {
            const uint8_t mark = m[x * mstep];
            const uint8_t value = combined[static_cast<size_t>(mark) * 256 + p[x * pstep]];
            if (value == 0)
                continue;
            const double u = value / 255.0;
            const double k = smoothing[mark];
            const int at = x * step;
            for (int i = 0; i < c; ++i)
                o[at + i] = static_cast<Sample>((s[at + i] * k + r[at + i] * (1.0 - k)) * u + o[at + i] * (1.0 - u));
        }
    }
}

} // namespace

ImageRetexturer::ImageRetexturer(BodyModelProject* project_in, double scale_in, bool female_in)
    : project(project_in), scale(scale_in), female(female_in),
      skin_texture(std::make_unique<SkinTexturePatch>(scale_in, level_factor)),
      belly_buttons(std::make_unique<BellyButtonExemplars>()),
      manipulator(std::make_unique<PhotometricManipulator>(female_in)), lock(std::make_unique<QReadWriteLock>())
{
    // The same belly buttons serve both genders. Without their file the stored ones are
    // unavailable; making them smaller or larger needs no file.
    const ZFilePath path = ZFilePath::data_file(QString::fromLatin1(belly_button_file));
    try {
        *belly_buttons = BellyButtonExemplars::read_exemplars(VString(path.inq_full_path().to_qstring()));
    } catch (const VException&) {
        if (!belly_buttons_reported.exchange(true))
            report_diagnostic("ImageRetexturer::ImageRetexturer -- cannot read %s, the stored belly buttons "
                              "of women and men alike; belly buttons 1 to 3 are unavailable\n",
                              belly_button_file);
    }
}

ImageRetexturer::~ImageRetexturer()
{
    smoothed_pyramid.reset();
    retextured_pyramid.reset();
}

const ZGeneralPixelMap* ImageRetexturer::inq_original() const
{
    const BodyModelProjectImage* image = project != nullptr ? project->inq_image() : nullptr;
    const ZGeneralPixelMap* original = image != nullptr ? image->inq_original_image() : nullptr;
    return original != nullptr && original->has_pixels() ? original : nullptr;
}

std::unique_ptr<ZPixelMapPyramid> ImageRetexturer::make_pyramid(ZGeneralPixelMap& map)
{
    auto pyramid = std::make_unique<ZPixelMapPyramid>(map, true, false);
    pyramid->build_all_levels();
    return pyramid;
}

// ---- layers ------------------------------------------------------------------------

void ImageRetexturer::replace_retextured(std::unique_ptr<ZGeneralPixelMap> map)
{
    retextured_pyramid.reset();
    retextured = std::move(map);
    if (retextured)
        retextured_pyramid = make_pyramid(*retextured);
}

void ImageRetexturer::create_retextured_layer()
{
    if (retextured)
        return;
    if (const ZGeneralPixelMap* original = inq_original())
        replace_retextured(std::make_unique<ZGeneralPixelMap>(*original));
}

void ImageRetexturer::create_smoothed_layer(bool parallel)
{
    if (smoothed || !retextured_pyramid)
        return;
    build_smoothed_layer(parallel);
}

void ImageRetexturer::build_smoothed_layer(bool parallel)
{
    if (!retextured || !retextured_pyramid)
        return;
    if (smoothed_at_full_size()) {
        // The blur keeps edges a half-size pixel apart (fingers, the rim of an arm): it runs
        // on the full-size layer itself.
        std::unique_ptr<ZGeneralPixelMap> layer = smart_blur_pixel_map(*retextured, full_size_radius(), parallel);
        layer->make_opaque();
        skin_texture->add_to_image(*layer);
        smoothed_half.reset();
        keep_smoothed_layer(std::move(layer));
        return;
    }
    // The half-size level blurred with radius s stands for the full size blurred with 2 s.
    std::unique_ptr<ZGeneralPixelMap> half =
        smart_blur_pixel_map(retextured_pyramid->inq_level(1), half_size_radius(), parallel);
    auto layer = std::make_unique<ZGeneralPixelMap>(retextured->width, retextured->height, retextured->type);
    // Opaque black wherever the enlargement draws nothing: a refresh starts from the same.
    const bool bgra = layer->type == ZGeneralPixelMap::BGRA8 || layer->type == ZGeneralPixelMap::BGRA16;
    if (bgra && half->has_pixels() && layer->has_pixels() && half->height < layer->height) {
        // The enlargement resample_from draws, in row bands on every worker, each band
        // blacked just before it is drawn (so the new layer's pages are first touched by
        // the worker that draws them): exactly the pixels of the one-piece enlargement.
        layer->flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRX;
        ZPixelMapPyramid source(*half, true, false);
        ZGeneralPixelMap& target = *layer;
        warp_rect_in_rects(target, source, whole(*half), whole(target),
                           row_bands(whole(target), parallel ? pmo_band_count() : 1),
                           [&target](const ZIntRect& band) { target.fill_rect_pixel32(0xff000000u, band); });
    } else {
        const ZIntRect all = whole(*layer);
        const bool bands = parallel && row_bytes(*layer) * layer->height > parallel_bytes;
        ZRowBands::for_each(all, bands ? ZRowBands::inq_worker_count() : 1, bands, [&layer](const ZIntRect& band, int) {
            for (int y = band.top; y < band.bottom; ++y)
                std::memset(layer->row(y), 0, static_cast<size_t>(row_bytes(*layer)));
        });
        layer->make_opaque();
        layer->resample_from(*half, false);
    }
    skin_texture->add_to_image(*layer);
    smoothed_half = std::move(half);
    keep_smoothed_layer(std::move(layer));
}

void ImageRetexturer::keep_smoothed_layer(std::unique_ptr<ZGeneralPixelMap> layer)
{
    if (smoothed && smoothed_pyramid && same_size(*smoothed, *layer) && smoothed->type == layer->type) {
        // Rebuilt in place: whoever holds the layer's pyramid keeps a valid one.
        smoothed->copy_pixels(*layer, ZIntPoint(0, 0));
        smoothed->flags = layer->flags;
        refresh_pyramid(*smoothed_pyramid, whole(*smoothed));
    } else {
        smoothed_pyramid.reset();
        smoothed = std::move(layer);
        smoothed_pyramid = make_pyramid(*smoothed);
    }
}

double ImageRetexturer::half_size_radius() const
{
    return level_factor * scale / 2.0;
}

double ImageRetexturer::full_size_radius() const
{
    return level_factor * scale;
}

bool ImageRetexturer::smoothed_at_full_size() const
{
    // Below a blur of 4 half-size pixels, the halving and the enlargement would blur more
    // than the smoothing itself: details a few pixels wide would merge that the edge-keeping
    // blur keeps apart at full size.
    return half_size_radius() < 4.0;
}

void ImageRetexturer::reset_layers(bool parallel)
{
    QWriteLocker locked(lock.get());
    replace_retextured(nullptr);
    create_retextured_layer();
    drop_smoothed_layer();
    create_smoothed_layer(parallel);
    forget_torso_layers();
}

// ---- composite ---------------------------------------------------------------------

void ImageRetexturer::apply(BodyModel& model, ZGeneralPixelMap& output)
{
    QReadLocker locked(lock.get());
    const SkinMap& skin = skin_map_to_read(model);
    const ZGeneralPixelMap* original = inq_original();
    if (skin.inq_probability_map() == nullptr || skin.inq_edit_map() == nullptr || original == nullptr ||
        !retextured || !smoothed)
        return;
    update_retextured(model, *skin.inq_probability_map(), *skin.inq_edit_map(), *original, *retextured, *smoothed,
                      output);
}

void ImageRetexturer::update_retextured(BodyModel& model, const ZGeneralPixelMap& skin_probability,
                                        const ZGeneralPixelMap& skin_markup, const ZGeneralPixelMap& original,
                                        const ZGeneralPixelMap& retextured, const ZGeneralPixelMap& smoothed,
                                        ZGeneralPixelMap& output)
{
    const ZGeneralPixelMap* maps[] = {&skin_probability, &skin_markup, &retextured, &smoothed, &output};
    bool fits = original.has_pixels();
    for (const ZGeneralPixelMap* map : maps)
        fits = fits && map->has_pixels() && same_size(*map, original);
    if (!fits) {
        report_diagnostic("ImageRetexturer::update_retextured -- image has wrong size\n");
        return;
    }
    // The blend reads every channel of out from R and S, and one byte per pixel of P and M.
    const bool one_type = retextured.type == original.type && smoothed.type == original.type &&
                          output.type == original.type;
    if (!one_type || ZGeneralPixelMap::inq_bytes_per_channel(skin_probability.type) != 1 ||
        ZGeneralPixelMap::inq_bytes_per_channel(skin_markup.type) != 1) {
        report_diagnostic("ImageRetexturer::update_retextured -- the images differ in pixel type\n");
        return;
    }
    // The slider's range; a stored value outside it (or not a number) takes the nearer end (or 0).
    const double w = model.inq_photometric_parameters().skin_smooth_weight;
    const double weight = w > 0.0 ? std::min(w, 1.0) : 0.0;
    const SkinMap& skin = skin_map_to_read(model);
    if (original.type == ZGeneralPixelMap::BGRA16)
        blend_rows<uint16_t>(skin, weight, skin_probability, skin_markup, retextured, smoothed, output);
    else
        blend_rows<uint8_t>(skin, weight, skin_probability, skin_markup, retextured, smoothed, output);
}

// ---- region edits ------------------------------------------------------------------

void ImageRetexturer::refresh_pyramid(ZPixelMapPyramid& pyramid, const ZIntRect& box) const
{
    ZIntRect clipped = box;
    clipped.intersect(ZIntRect(0, 0, pyramid.inq_width(), pyramid.inq_height()));
    if (!clipped.is_empty())
        pyramid.update_region(clipped);
}

void ImageRetexturer::drop_smoothed_layer()
{
    smoothed_pyramid.reset();
    smoothed.reset();
    smoothed_half.reset();
}

void ImageRetexturer::refresh_smoothed(const ZIntRect& box_in)
{
    if (!retextured || !retextured_pyramid || !smoothed || !same_size(*retextured, *smoothed) || box_in.is_empty())
        return;
    ZIntRect changed = box_in;
    changed.intersect(whole(*retextured));
    if (changed.is_empty())
        return;
    const ZGeneralPixelMap& level = retextured_pyramid->inq_level(1);
    const bool sixteen = retextured->type == ZGeneralPixelMap::BGRA16;
    if (smoothed_at_full_size() && smoothed->type == retextured->type &&
        (sixteen || retextured->type == ZGeneralPixelMap::BGRA8)) {
        // The full-size blur changes as far from the change as it reads; that part is blurred
        // again and given its grain, as build_smoothed_layer draws it.
        const float radius = static_cast<float>(std::max(full_size_radius(), 0.001));
        ZIntRect region = changed;
        region.inflate(smoothing_reach(radius));
        region.intersect(whole(*smoothed));
        if (sixteen) {
            SmartBlurInternal16 operation(3);
            smooth_region(operation, radius, *retextured, *smoothed, region);
        } else {
            SmartBlurInternal8 operation(3);
            smooth_region(operation, radius, *retextured, *smoothed, region);
        }
        skin_texture->add_to_rectangle(*smoothed, region);
        region.inflate(10);
        if (smoothed_pyramid)
            refresh_pyramid(*smoothed_pyramid, region);
        return;
    }
    // Photographs too small to enlarge a half-size level into, and pixel types the smart
    // blur leaves alone, are rebuilt whole: cheap for the first, exact for both.
    if (!smoothed_half || !same_size(*smoothed_half, level) || smoothed_half->type != level.type ||
        smoothed->type != retextured->type || level.height >= smoothed->height ||
        (!sixteen && retextured->type != ZGeneralPixelMap::BGRA8)) {
        build_smoothed_layer(true);
        return;
    }

    // The half-size level changed over `changed` halved (the pyramid's 2 x 2 means); its
    // blur changes as far again as the blur reads.
    const float radius = static_cast<float>(std::max(half_size_radius(), 0.001));
    ZIntRect half(changed.left >> 1, changed.top >> 1, (changed.right + 1) >> 1, (changed.bottom + 1) >> 1);
    half.inflate(smoothing_reach(radius));
    half.intersect(whole(level));
    if (sixteen) {
        SmartBlurInternal16 operation(3);
        smooth_region(operation, radius, level, *smoothed_half, half);
    } else {
        SmartBlurInternal8 operation(3);
        smooth_region(operation, radius, level, *smoothed_half, half);
    }

    // Every full-size pixel whose bilinear samples reach into the blurred part (a margin
    // of 3 half-size pixels either side) is drawn again, from opaque black as the whole
    // layer is, then given its grain.
    const int64_t w = smoothed->width, h = smoothed->height, hw = level.width, hh = level.height;
    const auto down = [](int64_t v, int64_t full, int64_t part) {
        return static_cast<int32_t>(std::clamp<int64_t>(v * full / part, 0, full));
    };
    const auto up = [](int64_t v, int64_t full, int64_t part) {
        return static_cast<int32_t>(std::clamp<int64_t>((v * full + part - 1) / part, 0, full));
    };
    ZIntRect region(down(half.left - 3, w, hw), down(half.top - 3, h, hh), up(half.right + 3, w, hw),
                    up(half.bottom + 3, h, hh));
    region.intersect(whole(*smoothed));
    if (region.is_empty())
        return;
    smoothed->flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRX;
    ZPixelMapPyramid source(*smoothed_half, true, false);
    ZGeneralPixelMap& layer = *smoothed;
    warp_rect_in_rects(layer, source, whole(level), whole(layer), row_bands(region, pmo_band_count()),
                       [&layer](const ZIntRect& band) { layer.fill_rect_pixel32(0xff000000u, band); });
    skin_texture->add_to_rectangle(layer, region);
    region.inflate(10);
    if (smoothed_pyramid)
        refresh_pyramid(*smoothed_pyramid, region);
}

void ImageRetexturer::restore_original(const ZIntRect& box)
{
    QWriteLocker locked(lock.get());
    const ZGeneralPixelMap* original = inq_original();
    if (!retextured || original == nullptr || !same_size(*original, *retextured))
        return;
    ZIntRect clipped = box;
    clipped.intersect(whole(*retextured));
    if (clipped.is_empty())
        return;
    retextured->copy_region(*original, clipped, clipped.inq_top_left(), false);
    refresh_pyramid(*retextured_pyramid, clipped);
    refresh_smoothed(clipped);
}

void ImageRetexturer::paste_patch(const ZGeneralPixelMap& patch, const ZIntRect& box)
{
    QWriteLocker locked(lock.get());
    if (!retextured || !patch.has_pixels() || box.is_empty())
        return;
    retextured->copy_pixels(patch, box.inq_top_left());
    ZIntRect changed(box.left, box.top, box.left + patch.width, box.top + patch.height);
    changed.intersect(whole(*retextured));
    if (changed.is_empty())
        return;
    refresh_pyramid(*retextured_pyramid, changed);
    refresh_smoothed(changed);
}

ZIntRect ImageRetexturer::remove_tuck_and_find_changed_box()
{
    if (torso_backup)
        restore_torso_backups(false);
    QReadLocker locked(lock.get());
    const ZGeneralPixelMap* original = inq_original();
    if (!retextured || original == nullptr || !same_size(*original, *retextured) || original->type != retextured->type)
        return ZIntRect();
    const int step = ZGeneralPixelMap::inq_bytes_per_pixel(original->type);
    const int compared = std::min(step, 3);
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = 0; y < original->height; ++y) {
        const uint8_t* o = original->row(y);
        const uint8_t* r = retextured->row(y);
        for (int x = 0; x < original->width; ++x)
            if (std::memcmp(o + x * step, r + x * step, static_cast<size_t>(compared)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < left)
        return ZIntRect();
    return ZIntRect(left, top, right + 1, bottom + 1);
}

// ---- project stream ----------------------------------------------------------------

void ImageRetexturer::write_state(ZWStream& stream, const BodyModel& model)
{
    // The layer is saved as it is before the tuck and the belly-button patch: the rows
    // through the torso box are read with the backups where restore_torso_backups would put
    // them, so the layer on show, its pyramid and the smoothed layer stay as they are (no
    // smoothing is redone for a save). `model` need not be the person whose tuck is on show.
    QReadLocker locked(lock.get());
    const ZGeneralPixelMap* original = inq_original();
    // A layer that cannot be differenced against the photograph is written as none.
    const bool layer = retextured && original != nullptr && same_size(*original, *retextured) &&
                       original->type == retextured->type;
    stream.write_int32(layer ? retextured->width : 0);
    stream.write_int32(layer ? retextured->height : 0);
    if (layer) {
        const std::vector<BackupPiece> backups = inq_backup_pieces();
        const ZGeneralPixelMap& r_map = *retextured;
        const ZGeneralPixelMap& o_map = *original;
        const int64_t row = row_bytes(o_map);
        const int bpp = r_map.bytes_per_pixel;
        // Both planes, row after row, from R and O: plus = max(R - O, 0), minus =
        // max(O - R, 0), byte by byte; each piece made as it is deflated.
        for (const bool plus : {true, false}) {
            const auto source = [&](int64_t begin, int64_t n, uint8_t* to) {
                std::vector<uint8_t> untucked;
                for (int64_t at = begin; at < begin + n;) {
                    const int y = static_cast<int>(at / row);
                    const int64_t from = at - int64_t(y) * row;
                    const int64_t k = std::min(row - from, begin + n - at);
                    const uint8_t* r = r_map.row(y);
                    for (const BackupPiece& piece : backups) {
                        if (y < piece.box.top || y >= piece.box.top + piece.map->height)
                            continue;
                        if (untucked.empty())
                            untucked.resize(static_cast<size_t>(row));
                        if (r != untucked.data()) {
                            std::memcpy(untucked.data(), r, static_cast<size_t>(row));
                            r = untucked.data();
                        }
                        const int x0 = std::max(piece.box.left, 0);
                        const int x1 = std::min(piece.box.left + piece.map->width, r_map.width);
                        if (x0 < x1)
                            std::memcpy(untucked.data() + int64_t(x0) * bpp,
                                        piece.map->row(y - piece.box.top) + int64_t(x0 - piece.box.left) * bpp,
                                        static_cast<size_t>(x1 - x0) * static_cast<size_t>(bpp));
                    }
                    const uint8_t* o = o_map.row(y);
                    uint8_t* d = to + (at - begin);
                    if (plus)
                        for (int64_t i = 0; i < k; ++i)
                            d[i] = r[from + i] > o[from + i] ? static_cast<uint8_t>(r[from + i] - o[from + i]) : 0;
                    else
                        for (int64_t i = 0; i < k; ++i)
                            d[i] = o[from + i] > r[from + i] ? static_cast<uint8_t>(o[from + i] - r[from + i]) : 0;
                    at += k;
                }
            };
            write_zlib_difference_block(stream, source, row * o_map.height);
        }
    }
    // The smoothed torso goes with a tuck, and only when there is one to write.
    const bool torso = model.inq_photometric_parameters().tuck_belly > 0.0 && smoothed_torso &&
                       smoothed_torso->has_pixels();
    stream.write_bool(torso);
    if (torso) {
        stream.write_int32(smoothed_torso->width);
        stream.write_int32(smoothed_torso->height);
        ZByteBuffer bytes;
        map_to_bytes(*smoothed_torso, bytes);
        write_zlib_block(stream, bytes);
    }
}

bool ImageRetexturer::fail_read(const char* text)
{
    report_diagnostic("ImageRetexturer::read_state -- %s; the skin layers start from the photograph\n", text);
    QWriteLocker locked(lock.get());
    forget_torso_layers();
    if (const ZGeneralPixelMap* original = inq_original())
        replace_retextured(std::make_unique<ZGeneralPixelMap>(*original));
    else
        replace_retextured(nullptr);
    // The smoothed layer follows the layer now in place, also when one existed.
    build_smoothed_layer(true);
    return false;
}

bool ImageRetexturer::read_state(ZRStream& stream)
{
    const ZGeneralPixelMap* original = inq_original();
    if (original == nullptr) {
        report_diagnostic("ImageRetexturer::read_state -- there is no photograph\n");
        return false;
    }
    int32_t w = 0, h = 0;
    if (!stream.read_int32(w) || !stream.read_int32(h) || w < 0 || h < 0)
        return fail_read("the state is damaged");

    // Everything is read and checked before the layers change.
    auto layer = std::make_unique<ZGeneralPixelMap>(*original);
    if (w != 0 && h != 0) {
        if (w != original->width || h != original->height) {
            report_diagnostic("ImageRetexturer::read_state -- the stored layer is %d x %d, the photograph %d x %d; "
                              "the skin layers start from the photograph\n",
                              w, h, original->width, original->height);
            if (!skip_zlib_block(stream) || !skip_zlib_block(stream))
                return fail_read("the state is damaged");
        } else {
            const int64_t n = map_bytes(w, h, original->type);
            ZByteBuffer plus, minus;
            if (!read_zlib_blocks(stream, n, plus, minus))
                return fail_read("a layer block is damaged");
            // Bytes are differenced one by one, modulo 256, also in 16-bit maps.
            const int64_t row = row_bytes(*layer);
            const int height = layer->height;
#pragma omp parallel for schedule(static) if (n > parallel_bytes)
            for (int y = 0; y < height; ++y) {
                uint8_t* l = layer->row(y);
                const uint8_t* p = plus.data + y * row;
                const uint8_t* m = minus.data + y * row;
                for (int64_t i = 0; i < row; ++i)
                    l[i] = static_cast<uint8_t>(l[i] + p[i] - m[i]);
            }
        }
    }

    bool has_torso = false;
    if (!stream.read_bool(has_torso))
        return fail_read("the state is damaged");
    std::unique_ptr<ZGeneralPixelMap> torso;
    if (has_torso) {
        int32_t tw = 0, th = 0;
        if (!stream.read_int32(tw) || !stream.read_int32(th) || tw <= 0 || th <= 0 || tw > original->width ||
            th > original->height)
            return fail_read("the smoothed torso's size is not valid");
        ZByteBuffer bytes;
        if (!read_zlib_block(stream, map_bytes(tw, th, original->type), bytes))
            return fail_read("the smoothed torso's block is damaged");
        torso = std::make_unique<ZGeneralPixelMap>(tw, th, original->type);
        bytes_to_map(bytes, *torso);
    }

    QWriteLocker locked(lock.get());
    replace_retextured(std::move(layer));
    // A smoothed layer of the layer replaced would no longer belong to it: made again.
    build_smoothed_layer(true);
    // The torso layers are made again from the new layer by the next prepare_torso, which
    // keeps the smoothed torso read here when it has the torso box's size.
    forget_torso_layers();
    smoothed_torso = std::move(torso);
    return true;
}

} // namespace BodySculpting
