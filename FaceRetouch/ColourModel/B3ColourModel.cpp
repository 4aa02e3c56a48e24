/*
 * Fits a face in a photograph to a linear colour model and recolours the photograph by the ratio
 * between a built target face and a smoothed copy of the photograph. The model and template must
 * be set before fit_points, which leaves maps and coefficients in the model frame and sets dirty.
 * apply_points then calls build_target, which does its work while dirty is set, and brings the
 * band target and face points up to date. For a band, warp_to_band fills the smoothed copy E, and
 * transfer warps the target into place and multiplies the output by target over E. The target's
 * alpha carries the face weight through all of this.
 */
#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "Utility/Core/ZProcessorParts.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurBands.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Files/ZcData.h"
#include "FaceRetouch/Looks/GradientBlend.h"
#include "Utility/Colour/ZDoubleColour.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"
#include "Utility/Core/ZParallelFailure.h"

namespace {
using BodySculpting::PixelMapBlur;

// Below this many elements the model-vector loops run on one thread.
constexpr int64_t kParallelThreshold = 4096;

// Runs body(part, first, end) over [0, n) cut into one static part per processor.
template <class F>
void for_parts(int64_t n, F body)
{
    // The threshold counts what the caller passes: the vector loops pass elements, but
    // limit_and_restore_typed and levels_typed pass rows, so a map 1000 rows high stays on one
    // thread there.
    for_processor_parts(n, n >= kParallelThreshold, body);
}

// Tells the depth by the size of T: one byte gives 255, anything else 65535, so T has to be
// uint8_t or uint16_t.
template <class T>
constexpr int full_scale()
{
    return sizeof(T) == 1 ? 255 : 65535;
}

// First channel of a four-channel pixel. The cast comes before the addition, so 4 * x counts
// channels of type T and not bytes. Index 2 is red and index 3 the alpha. Nothing checks x, y or
// that T fits the map's depth; the caller picks T from the map's type.
template <class T>
T* pixel(ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<T*>(map.row(y)) + 4 * x;
}

template <class T>
const T* pixel(const ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<const T*>(map.row(y)) + 4 * x;
}

// One-channel counterpart of pixel, for masks: x is not multiplied by 4, so using it on a colour
// map would read the wrong channel.
template <class T>
T grey(const ZGeneralPixelMap& map, int x, int y)
{
    return reinterpret_cast<const T*>(map.row(y))[x];
}

// Whatever is not BGRA16 or Alpha16 counts as 8-bit, so callers must have settled that the type is
// one of the supported ones.
bool is_sixteen(const ZGeneralPixelMap& map)
{
    return map.type == ZGeneralPixelMap::BGRA16 || map.type == ZGeneralPixelMap::Alpha16;
}

// The image's depth picks the conversion. The arithmetic on model vectors in this file uses a
// scale of 65535 for both depths, which is why constants such as 65535 and 98304 appear without a
// test for sixteen bits.
void to_image(const ZcData& model, ZGeneralPixelMap& image, const ZVector& v)
{
    if (is_sixteen(image))
        model.vector_to_image16(image, v);
    else
        model.vector_to_image(image, v);
}

void to_vector(const ZcData& model, const ZGeneralPixelMap& image, ZVector& out)
{
    if (is_sixteen(image))
        model.image16_to_vector(image, out);
    else
        model.image_to_vector(image, out);
}

// One mutex for the whole process and not one per object: several colour models can hold the same
// ZcData through their shared pointers, and remap_points works on that shared data.
std::mutex& remap_mutex()
{
    static std::mutex* mutex = new std::mutex;  // lives until exit
    return *mutex;
}

// exchange returns the old value in the same atomic step, so when two threads arrive together just
// one of them sees false and prints.
void report_once(std::atomic<bool>& flag, const char* text)
{
    if (!flag.exchange(true))
        qWarning("%s", text);
}

// These flags belong to the process, so a second B3ColourModel with the same problem does not
// repeat the warning.
std::atomic<bool> swatch_reported{false};
std::atomic<bool> swatch_missing_reported{false};

// Integer division truncating towards zero of a signed value (C++ does so already); kept
// as a name for the places where the rule matters.
inline int64_t div0(int64_t a, int64_t b)
{
    return a / b;
}

} // namespace

// ---- construction, template, swatches, settings --------------------------------------

B3ColourModel::B3ColourModel(const ZFilePath& data_folder) : swatch_path(data_folder), attributes(ATTRIBUTE_COUNT)
{
    swatch_path.set_name("col.zd");
}

B3ColourModel::~B3ColourModel() = default;

// Replaces the model and nothing else. Template points, maps and coefficients still belong to the
// previous model, so select_template and a full fit have to follow before the next build.
void B3ColourModel::set_face_model(std::shared_ptr<ZcData> model)
{
    face_model = std::move(model);
}

// Takes the points and triangles that later warps use as the model-frame side. The mirrored flag
// set here also steers inq_factor_vector and repair_folds, so the three must change together.
void B3ColourModel::select_template(bool is_mirrored, const ZShortVector& point_map)
{
    if (!face_model)
        return;
    // The lock covers both the remap and the reads after it; otherwise another thread could remap
    // the shared model in between, and points of one orientation would be paired with triangles of
    // the other.
    std::lock_guard<std::mutex> lock(remap_mutex());
    face_model->remap_points(is_mirrored, point_map);
    template_points = is_mirrored ? face_model->points_remapped : face_model->points_base;
    template_triangles = is_mirrored ? face_model->indices_remapped : face_model->indices_base;
    mirrored = is_mirrored ? 1 : 0;
}

// Keeps the loaded presets while the profile stays equal and loads them again when it changes.
// Profiles are compared by value, so another object with the same content does not cause a reload.
void B3ColourModel::update_swatch_model(const std::shared_ptr<ZICC>& profile)
{
    if (swatch_model) {
        // A profile that appears or disappears counts as a change. This case is kept apart because
        // the comparison by value below needs both pointers to be non-null.
        const bool one_missing = (swatch_profile == nullptr) != (profile == nullptr);
        const bool differ = swatch_profile && profile && !(*swatch_profile == *profile);
        if (one_missing || differ)
            swatch_model.reset();
    }
    if (!swatch_model && !swatch_path.exists())
        report_once(swatch_missing_reported, "The colour presets file col.zd is missing; the colour presets are "
                                             "not available.");
    if (!swatch_model && swatch_path.exists()) {
        // The means follow the image's colour profile; a file that is refused gives no presets.
        auto model = std::make_unique<SwatchModel>();
        // A refused file leaves swatch_model null, so the next call tries to load it again, while
        // the warning is printed once.
        if (model->load(swatch_path.inq_native_path().toStdString(), profile.get()))
            swatch_model = std::move(model);
        else
            report_once(swatch_reported, "The colour presets file col.zd cannot be read; the colour presets are "
                                         "not available.");
    }
    // Stored after a failed load too, so that the next comparison is made against the profile last
    // asked for.
    swatch_profile = profile;
}

// The names come in slider order, and swatch_index is a position in this list. apply_swatch uses
// the same number as a slider index, so the order must not be changed here. Without a loaded model
// the list is empty.
std::vector<ZString> B3ColourModel::inq_swatch_names() const
{
    std::vector<ZString> names;
    if (swatch_model)
        for (const QString& name : swatch_model->inq_slider_names())
            names.emplace_back(name.toUtf8().constData());
    return names;
}

// Gives an empty name when nothing is selected (index -1), and also when the index lies beyond the
// present list, as after the presets have gone.
ZString B3ColourModel::inq_swatch_name() const
{
    const std::vector<ZString> names = inq_swatch_names();
    if (swatch_index < 0 || swatch_index >= int(names.size()))
        return ZString("");
    return names[size_t(swatch_index)];
}

// The first equal name wins; an unknown name leaves -1, which means no preset. dirty is set even
// if the choice is the same as before, so the next apply builds the target again.
void B3ColourModel::select_swatch(const ZString& name)
{
    const std::vector<ZString> names = inq_swatch_names();
    swatch_index = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].compare_equal(name)) {
            swatch_index = int(i);
            break;
        }
    dirty = 1;
}

// Scales the three factors to the length of (1, 1, 1), so that the balance shifts the hue without
// a general change of strength. build_target uses them when setting(106) is not 0.
void B3ColourModel::set_colour_balance(double a, double b, double c)
{
    const double length = std::sqrt(a * a + b * b + c * c);
    // Written as a negation so that NaN fails the test as well as 0; both, and an infinite length,
    // fall back to the neutral balance.
    if (!(length > 0.0) || !std::isfinite(length)) {
        colour_balance[0] = colour_balance[1] = colour_balance[2] = 1.0;
        return;
    }
    // For (3, 4, 0) the length is 5 and k is about 0.346, giving about (1.04, 1.39, 0). The input
    // (2, 2, 2) comes back as (1, 1, 1).
    const double k = std::sqrt(3.0) / length;
    colour_balance[0] = a * k;
    colour_balance[1] = b * k;
    colour_balance[2] = c * k;
}

// Copies the settings that matter here and sets dirty when one differs, so that an unchanged set
// costs no rebuild. Before the first full fit there is no face_map and the call does nothing, so
// settings have to be given again after that fit.
void B3ColourModel::take_settings(const double* s, bool a, bool b)
{
    if (!face_map)
        return;
    if (enabled != uint8_t(a) || enabled_tone != uint8_t(b))
        dirty = 1;
    enabled = a ? 1 : 0;
    enabled_tone = b ? 1 : 0;
    // The test is a negated equality, so a NaN counts as changed on every call.
    for (int k = 0; k < PARAM_COUNT; ++k)
        if (!(params[k] == s[SETTING_FIRST_PARAM + k])) {
            params[k] = s[SETTING_FIRST_PARAM + k];
            dirty = 1;
        }
    // With the recolouring off the attributes are cleared, and non-zero ones are then seen as
    // changes when it is switched on again.
    if (!enabled) {
        attributes.fill(0.0);
        return;
    }
    // Attribute 2 is read from s[120] and attribute 12 from s[130]; entries 0 and 1 are not taken
    // from the settings.
    for (int i = 2; i <= 12; ++i)
        if (!(attributes[i] == s[118 + i])) {
            attributes[i] = s[118 + i];
            dirty = 1;
        }
}

// For a mirrored template entries 3 and 4 change places, as do 5 and 6, and entry 7 changes sign.
// This is done on a copy because take_settings compares the stored attributes with new settings in
// their unmirrored order. Without a model, out is left as it was, which is why build_target checks
// its length.
void B3ColourModel::inq_factor_vector(ZVector& out, const ZVector& a) const
{
    if (!face_model)
        return;
    ZVector copy(a);
    if (mirrored && copy.inq_count() >= ATTRIBUTE_COUNT) {
        copy[7] = -copy[7];
        std::swap(copy[5], copy[6]);
        std::swap(copy[3], copy[4]);
    }
    face_model->inq_factor_vector(out, copy);
}

bool B3ColourModel::repair_folds(ZVector& P)
{
    return fold_repair.repair(P, template_points, template_triangles, mirrored != 0, fold_reach);
}

// Scales the flagged points about their common centre: with f = 1.05 a point 100 to the right of
// the centre moves to 105. Points are stored as x, y pairs, hence the half of the count. With no
// flagged point the shape stays as it is.
void B3ColourModel::expand_flagged_points(ZVector& P, double f) const
{
    if (!face_model)
        return;
    const ZIntVector& flags = face_model->point_flags;
    const int n = std::min(flags.inq_count(), P.inq_count() / 2);
    double cx = 0.0, cy = 0.0;
    int count = 0;
    // The centre has to be complete before a point moves, so summing and moving are two separate
    // loops.
    for (int i = 0; i < n; ++i)
        if (flags[i] != 0) {
            cx += P[2 * i];
            cy += P[2 * i + 1];
            ++count;
        }
    if (count == 0)
        return;
    cx /= count;
    cy /= count;
    for (int i = 0; i < n; ++i)
        if (flags[i] != 0) {
            P[2 * i] = (P[2 * i] - cx) * f + cx;
            P[2 * i + 1] = (P[2 * i + 1] - cy) * f + cy;
        }
}

// ---- fit --------------------------------------------------------------------------------

void B3ColourModel::fit(const B3FaceModel& face, ZPixelMapPyramid& source, const ZGeneralPixelMap& skin_mask,
                        bool full, double setting119, const ZGeneralPixelMap* hair_mask, double setting105,
                        bool full_resolution)
{
    // The fit uses the current shape, the one found in the photograph, whereas apply uses the
    // deformed shape on which the result is drawn.
    fit_points(face.inq_current_shape(), face.inq_scale_unit(), source, skin_mask, full, setting119, hair_mask,
               setting105, full_resolution);
}

// With full false this measures the black level and skin mean and renders the reduced photograph,
// then returns without touching the model-frame maps or dirty. A full fit goes on to the
// projection, the smoothed face and the target coefficients, and ends with dirty set so that the
// next apply builds a target.
void B3ColourModel::fit_points(const ZVector& shape, double scale_unit, ZPixelMapPyramid& source,
                               const ZGeneralPixelMap& skin_mask, bool full, double setting119,
                               const ZGeneralPixelMap* hair_mask, double setting105, bool full_resolution)
{
    ZGeneralPixelMap& level0 = source.inq_level(0);
    // The code below reads four channels per pixel, so another type, or a source without pixels,
    // leaves the earlier fit in place.
    if (!level0.has_pixels() || (level0.type != ZGeneralPixelMap::BGRA8 && level0.type != ZGeneralPixelMap::BGRA16))
        return;
    const bool sixteen = level0.type == ZGeneralPixelMap::BGRA16;
    const int D = sixteen ? 65535 : 255;

    // 1. Tone tables, filled by the target build.
    for (auto& table : tone_tables)
        table.assign(size_t(D) + 1, 0);
    params[13] = setting119;

    // 3. Black level on a grid of about 1000 columns.
    const int W = level0.width, H = level0.height;
    // A width of 4000 gives a step of 4; below 2000 the step is 1 and each pixel is read.
    const int step = std::max(1, W / 1000);
    // Starts at full scale and falls to the smallest blue, green or red value on the grid. The
    // alpha is left out, since a transparent pixel would otherwise pull the level to 0.
    black_level = D;
    for (int y = 0; y < H; y += step)
        for (int x = 0; x < W; x += step)
            for (int k = 0; k < 3; ++k) {
                const int v = sixteen ? pixel<uint16_t>(level0, x, y)[k] : pixel<uint8_t>(level0, x, y)[k];
                black_level = std::min(black_level, v);
            }

    // 4. Reduced frame.
    int h = H, w = W;
    if (full_resolution) {
        reduced_scale = 1.0;
    } else {
        // The frame is reduced to 10 / scale_unit of its size and is not enlarged. With a scale
        // unit of 40 the factor is 0.25, so a 4000 by 3000 photograph gets h = 752 and, from the
        // ratio of the sides, w = 1002. The product h * W is formed in 64 bits so that it cannot
        // overflow.
        reduced_scale = scale_unit > 0.0 ? std::min(1.0, 1.0 / (scale_unit * 0.1)) : 1.0;
        h = std::min(H, int(std::trunc(H * reduced_scale + 1)) + 1);
        w = int(int64_t(h) * W / H);
    }
    // A very narrow photograph can round down to a width of 0.
    w = std::max(1, w);
    reduced_map = std::make_unique<ZGeneralPixelMap>(w, h, level0.type);
    ZGeneralPixelMap S(w, h, skin_mask.type);

    if (!full) {
        ZDoubleColour m = level0.inq_average_colour(&skin_mask, 0.3);
        if (m.r == 0.0) {
            m.b = 0.5;
            m.g = 1.0 / 3.0;
            m.r = 0.25;
        }
        skin_mean[0] = m.b * D;
        skin_mean[1] = m.g * D;
        skin_mean[2] = m.r * D;
        render_reduced(source, S, skin_mask, setting105);
        return;
    }
    // The reduced photograph has already been replaced at this point, but without a model and its
    // mask the rest of the fit cannot run.
    if (!face_model || !face_model->mask)
        return;

    // 7. Model-frame maps.
    const ZcData& model = *face_model;
    const int mw = model.mask->width, mh = model.mask->height;
    // The maps are kept while size and depth stay the same. New ones start empty, and the target
    // starts white with alpha 0, so that it has no face weight until the fit is done.
    if (!face_map || face_map->type != level0.type || face_map->width != mw || face_map->height != mh) {
        face_map = std::make_unique<ZGeneralPixelMap>(mw, mh, level0.type);
        smoothed_map = std::make_unique<ZGeneralPixelMap>(mw, mh, level0.type);
        target_map = std::make_unique<ZGeneralPixelMap>(mw, mh, level0.type);
        face_map->clear();
        smoothed_map->clear();
        target_map->fill_rect_pixel32(0x00FFFFFFu, ZIntRect(0, 0, mw, mh));
    }

    // 8. Face points, untangled and with the flagged points spread a little.
    ZVector P(shape);
    // Repair first, then spread: apply_points does the same two steps in the same order with the
    // same factor, so that both ends of the transfer treat the face alike.
    repair_folds(P);
    expand_flagged_points(P, 1.05);
    const ZIntVector G(P, 8);

    // 9. Face weight in the model frame.
    ZGeneralPixelMap L(mw, mh, skin_mask.type);
    ZGeneralPixelMap M(mw, mh, skin_mask.type);
    L.clear();
    M.clear();
    L.warp(skin_mask, G, template_points, template_triangles, 3);
    L.scale_values(2.0);
    if (hair_mask && hair_mask->type == skin_mask.type) {
        M.warp(*hair_mask, G, template_points, template_triangles, 3);
    } else {
        // Without a usable hair mask M is the inverse of L. combine_masks limits the weight to
        // full scale minus M, which is then L itself, so the raised weight cannot exceed the
        // doubled skin mask.
        M.copy_pixels(L);
        M.invert_values();
    }
    combine_masks(L, M);
    // The blur comes after the masks are combined, so that the hard steps made there are softened
    // too.
    PixelMapBlur(L).blur(2.0, -1, false);

    // 10. The mean face, then the photograph warped over it.
    face_map->flags = 5;
    // The mean face goes in first so that places the warped photograph does not cover hold
    // plausible skin and not values of an earlier fit; the projection below reads the whole map.
    to_image(model, *face_map, model.mean);
    face_map->warp_from_pyramid(source, G, template_points, template_triangles, 3);

    // Has to follow the warp, since it measures the photograph's colours in face_map.
    measure_skin_means();

    // 12-13. Projection onto the basis.
    to_vector(model, *face_map, observed);
    // Finds the coefficients of the observed face relative to the mean, then the face the basis
    // makes of them. It captures by reference, so a second call works on the observed values as
    // changed in between.
    auto project = [&] {
        coefficients = model.projection.multiply(observed - model.mean);
        fitted = model.basis.multiply(coefficients) + model.mean;
    };
    project();
    // limit_dark_deviations alters observed in either case; its answer tells whether the change is
    // large enough to be worth a second projection.
    if (limit_dark_deviations(fitted))
        project();

    // 14-15. Fine detail that deviates little from the fit removed; the part of the rest
    // the basis explains put back.
    to_image(model, *smoothed_map, fitted);
    transfer_detail(*smoothed_map, *face_map, 1.0, 1, 16, 4);
    to_vector(model, *smoothed_map, fitted);
    // What the cleaned face still misses of the observed one, reduced to the part the basis can
    // express. It is kept as a member because build_target adds it to a target made from changed
    // coefficients.
    residual = model.basis.multiply(model.projection.multiply(observed - fitted));
    fitted += residual;
    to_image(model, *smoothed_map, fitted);
    smoothed_map->copy_alpha_channel(L);

    // 16-19. The reduced photograph with the fitted face over it, cross-smoothed, back
    // into the model frame.
    render_reduced(source, S, skin_mask, setting105);
    ZVector scaled(P);
    // Q is the same face as G, but in the coordinates of the reduced photograph, so the points
    // have to shrink by the same factor as the frame.
    scaled *= reduced_scale;
    const ZIntVector Q(scaled, 8);
    reduced_map->flags = 1;
    reduced_map->warp(*smoothed_map, template_points, Q, template_triangles, 3);
    {
        ZGeneralPixelMap B(reduced_map->width, reduced_map->height, reduced_map->type);
        B.resample_from(source);
        // The smoothing gets reduced_map for its result, so its input has to be a separate copy.
        const ZGeneralPixelMap target_copy(*reduced_map);
        if (sixteen)
            BodySculpting::cross_smart_blur_16(*reduced_map, B, target_copy, 10, 1.0, 0.03);
        else
            BodySculpting::cross_smart_blur_8(*reduced_map, B, target_copy, 10, 1.0, 0.03);
        PixelMapBlur(*reduced_map).blur_int(2, false);
    }
    smoothed_map->flags = 5;
    // Brings the smoothed face back to the model frame from the very map that later serves as
    // divisor. A target equal to smoothed_map then gives ratios near 1 in the transfer, and the
    // photograph stays nearly as it is.
    smoothed_map->warp(*reduced_map, Q, template_points, template_triangles, 3);
    target_map = std::make_unique<ZGeneralPixelMap>(*smoothed_map);
    target_map->copy_alpha_channel(L);

    // 20. Target coefficients: the mean of the attractive training samples weighted by
    // their likeness to this face.
    const int n = model.basis.inq_columns();
    const int rows = model.basis.inq_rows();
    target_coefficients = ZVector(n);
    // sample_coefficients has a row per coefficient and a column per sample. With too few rows the
    // target coefficients stay 0.
    if (n > 0 && rows > 0 && model.sample_coefficients.inq_rows() >= n) {
        std::vector<double> scale(size_t(n), 0.0);
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int r = 0; r < rows; ++r)
                sum += model.basis(r, i) * model.basis(r, i);
            // The length of a basis column tells how strongly its coefficient changes the pixels,
            // so differences in influential coefficients count for more in the distance.
            scale[size_t(i)] = std::sqrt(sum) / (8.0 * rows);
        }
        double total = 0.0;
        const int samples = std::min(model.sample_coefficients.inq_columns(), model.sample_attributes.inq_rows());
        for (int k = 0; k < samples; ++k) {
            const double a = model.sample_attributes.inq_columns() > 2 ? model.sample_attributes(k, 2) : 0.0;
            // Samples whose attribute 2 is not positive are left out, and NaN fails the test as
            // well.
            if (!(a > 0.0))
                continue;
            double d2 = 0.0;
            for (int i = 0; i < n; ++i) {
                const double d = (model.sample_coefficients(i, k) - coefficients[i]) * scale[size_t(i)];
                d2 += d * d;
            }
            // The weight falls with distance: a sample with d2 = 0 counts with its full a, one
            // with d2 = 1 with about 0.37 of it.
            const double wgt = std::exp(-d2) * a;
            for (int i = 0; i < n; ++i)
                target_coefficients[i] += wgt * model.sample_coefficients(i, k);
            total += wgt;
        }
        // The total stays 0 if no sample qualifies or the weights underflow; dividing would then
        // give NaN.
        if (total != 0.0)
            target_coefficients /= total;
    }
    dirty = 1;
}

// Two passes over the pixels the auxiliary image marks above 250. The first finds their mean
// column, the second sums the colours on either side of it. update_gains uses the left and right
// means to give the halves of the face their own gains.
void B3ColourModel::measure_skin_means()
{
    if (!face_model || !face_model->aux_image || !face_map)
        return;
    const ZGeneralPixelMap& aux = *face_model->aux_image;
    const int w = std::min(aux.width, face_map->width), h = std::min(aux.height, face_map->height);
    const bool sixteen = is_sixteen(*face_map);
    int64_t column_sum = 0, count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (grey<uint8_t>(aux, x, y) > 250) {
                column_sum += x;
                ++count;
            }
    // Integer division: marked pixels in columns 10 and 21 give c = 15. A pixel in column c itself
    // counts as right, so a marking one column wide has no left side.
    const int64_t c = count > 0 ? column_sum / count : 0;
    double total[3] = {}, left[3] = {}, right[3] = {};
    int64_t n_left = 0, n_right = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (grey<uint8_t>(aux, x, y) <= 250)
                continue;
            double v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = sixteen ? pixel<uint16_t>(*face_map, x, y)[k] : pixel<uint8_t>(*face_map, x, y)[k];
            double* side = x < c ? left : right;
            (x < c ? n_left : n_right) += 1;
            for (int k = 0; k < 3; ++k) {
                total[k] += v[k];
                side[k] += v[k];
            }
        }
    const double D = sixteen ? 65535.0 : 255.0;
    if (count > 0) {
        for (int k = 0; k < 3; ++k) {
            skin_mean_left[k] = n_left > 0 ? left[k] / double(n_left) : 0.0;
            skin_mean_right[k] = n_right > 0 ? right[k] / double(n_right) : 0.0;
            skin_mean_mid[k] = (skin_mean_left[k] + skin_mean_right[k]) * 0.5;
            // Dividing by count / 1.5 makes this 1.5 times the plain mean: a mean of 120 is stored
            // as 180.
            skin_mean[k] = total[k] / (double(count) / 1.5);
        }
        // If the raised red passes full scale, the three channels are scaled by the same factor so
        // that the hue stays. A mean red of 200 becomes 300 in 8 bits, and the channels are
        // multiplied by 0.85.
        if (skin_mean[2] > D) {
            const double k = D / skin_mean[2];
            for (double& m : skin_mean)
                m *= k;
        }
    } else {
        // With no marked pixel, blue, green and red get about a quarter, a third and half of full
        // scale.
        if (sixteen) {
            skin_mean[0] = 16383;
            skin_mean[1] = 21845;
            skin_mean[2] = 32767;
        } else {
            skin_mean[0] = 63;
            skin_mean[1] = 85;
            skin_mean[2] = 127;
        }
        for (int k = 0; k < 3; ++k)
            skin_mean_left[k] = skin_mean_right[k] = 0.0;
    }
}

// Turns the warped skin mask L into the face weight. It is raised eightfold, lifted towards full
// where the auxiliary image is set, multiplied by the model's mask and at last limited by M. Only
// the area common to the four maps is worked on.
void B3ColourModel::combine_masks(ZGeneralPixelMap& L, const ZGeneralPixelMap& M) const
{
    if (!face_model || !face_model->mask || !face_model->aux_image)
        return;
    const ZGeneralPixelMap& q_map = *face_model->mask;
    const ZGeneralPixelMap& x_map = *face_model->aux_image;
    const int w = std::min({L.width, M.width, q_map.width, x_map.width});
    const int h = std::min({L.height, M.height, q_map.height, x_map.height});
    const bool sixteen = L.type == ZGeneralPixelMap::Alpha16;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint64_t q = grey<uint8_t>(q_map, x, y);
            const uint64_t a = grey<uint8_t>(x_map, x, y);
            if (sixteen) {
                uint16_t& l = reinterpret_cast<uint16_t*>(L.row(y))[x];
                const uint64_t m = grey<uint16_t>(M, x, y);
                // From 8192 on, eight times the value would pass 65535, so it is capped here.
                uint64_t v = l < 8192 ? uint64_t(l) * 8 : 65535;
                v = ((v * (255 - a) + a * 65535) * q) >> 16;
                l = uint16_t(std::min<uint64_t>(65535 - m, v));
            } else {
                uint8_t& l = L.row(y)[x];
                const uint64_t m = grey<uint8_t>(M, x, y);
                uint64_t v = std::min<uint64_t>(uint64_t(l) * 8, 255);
                // With l = 20, a = 0 and q = 255, v goes from 160 to 158; with a = 255 it is 253
                // whatever l was. The shift divides by 65536 and not 255 * 255, so the result
                // stays just below full scale.
                v = ((v * (255 - a) + a * 255) * q) >> 16;
                l = uint8_t(std::min<uint64_t>(255 - m, v));
            }
        }
}

// Pulls observed towards the fit F where its red is much darker, so that shadows or dark hair do
// not bend the projection. Differences up to 24 on the scale of 255 are left alone and those from
// 48 on are replaced in full.
bool B3ColourModel::limit_dark_deviations(const ZVector& F)
{
    const int pixels = std::min(observed.inq_count(), F.inq_count()) / 3;
    double sum = 0.0;
    for (int j = 0; j < pixels; ++j) {
        // A fit of 200 against an observed 160 gives (200 - 24 - 160) / 24, about 0.67, so the
        // pixel's three channels move two thirds of the way to the fit.
        double a = (F[3 * j + 2] / 255.0 - 24.0 - observed[3 * j + 2] / 255.0) / 24.0;
        if (a > 0.0) {
            a = std::min(a, 1.0);
            for (int k = 0; k < 3; ++k)
                observed[3 * j + k] = a * F[3 * j + k] + (1.0 - a) * observed[3 * j + k];
            sum += a;
        }
    }
    // The shares add up to a number of pixels; the projection is repeated when that is more than a
    // fiftieth of the map.
    return sum > double(observed.inq_count() / 3) / 50.0;
}

namespace {

// Takes the broad shading from Sm and the finer structure from Tm. The blurred difference of the
// two is added to Tm, which matches it to Sm at large scale; where the outcome still lies far from
// Sm, it is pulled back towards Sm. The result replaces Tm.
template <class T>
void transfer_detail_typed(ZGeneralPixelMap& Tm, const ZGeneralPixelMap& Sm, double amount, int a, int limit,
                           int radius)
{
    constexpr int D = full_scale<T>();
    constexpr int R = D + 1;
    const int w = Tm.width, h = Tm.height;
    ZGeneralPixelMap E(w, h, Tm.type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const T* s = pixel<T>(Sm, x, y);
            const T* t = pixel<T>(Tm, x, y);
            T* e = pixel<T>(E, x, y);
            // Halving and the offset R keep a signed difference inside T: in 8 bits s = 0, t = 255
            // gives 0 and s = 255, t = 0 gives 255.
            for (int k = 0; k < 4; ++k)
                e[k] = T((int(s[k]) / a - int(t[k]) + R) / 2);
        }
    PixelMapBlur(E).blur_int(radius, false);
    const int k = int(std::trunc(amount * 255.0));
    const int bl = D / limit / a;
#pragma omp parallel for schedule(static) if (int64_t(w) * h >= kParallelThreshold)
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const T* s = pixel<T>(Sm, x, y);
            const T* e = pixel<T>(E, x, y);
            T* t = pixel<T>(Tm, x, y);
            for (int c = 0; c < 3; ++c) {
                // Undoes the halving and the offset, which gives t plus the blurred difference,
                // cut to the valid range.
                const int hh = std::clamp(2 * int(e[c]) + int(t[c]) - D, 0, D);
                int l = hh - int(s[c]) / a;
                // Deviations up to bl pass unchanged and the excess counts a quarter. In 8 bits
                // with limit 16, bl is 15, so l = 40 becomes 15 + 27 / 4 = 21; the branch for
                // negative values turns -40 into -21.
                if (l > bl)
                    l = bl + (l - bl + 2) / 4;
                if (l < -bl)
                    l = (l + bl - 2) / 4 - bl;
                // Mixes the result with the old value by k / 255; adding 127 rounds to the
                // nearest.
                const int64_t v = (int64_t(k) * (l + (a / 2 + int(s[c])) / a) + int64_t(t[c]) * (255 - k) + 127) / 255;
                t[c] = T(std::clamp<int64_t>(v, 0, D));
            }
        }
}

} // namespace

// Does nothing when the amount is not positive (or NaN), the maps differ in type or size, or a
// divisor is below 1. build_target relies on this when its amount falls to 0 or less.
void B3ColourModel::transfer_detail(ZGeneralPixelMap& T, const ZGeneralPixelMap& S, double amount, int divisor_a,
                                    int limit, int radius) const
{
    if (!(amount > 0.0) || T.type != S.type || T.width != S.width || T.height != S.height || divisor_a < 1 ||
        limit < 1)
        return;
    if (T.type == ZGeneralPixelMap::BGRA16)
        transfer_detail_typed<uint16_t>(T, S, amount, divisor_a, limit, radius);
    else if (T.type == ZGeneralPixelMap::BGRA8)
        transfer_detail_typed<uint8_t>(T, S, amount, divisor_a, limit, radius);
}

// Fills reduced_map with the photograph, its skin smoothed by a blur that respects tonal
// differences. S is working space for the mask at the reduced size. The setting s widens both the
// radius and the tolerance: s = 0 gives a radius of 8 and a tolerance of 161.
void B3ColourModel::render_reduced(ZPixelMapPyramid& source, ZGeneralPixelMap& S, const ZGeneralPixelMap& skin_mask,
                                   double s)
{
    if (!reduced_map)
        return;
    ZGeneralPixelMap& R = *reduced_map;
    R.resample_from(source);
    R.make_opaque();
    S.resample_from(skin_mask, false);
    PixelMapBlur(S).blur(2.0, -1, false);
    // The unblurred copy serves twice: as the reference for the range blur and as the photograph
    // mixed back in below.
    const ZGeneralPixelMap C(R);

    const double radius = std::exp(s) * 0.8 / 0.1;
    const float inner = float(1.0 - 0.1 * std::exp(2.0 * s));
    const double t = 1.0 - double(inner);
    const double tolerance = 16000.0 * t * t + 1.0;
    // A large s makes the exponential exceed what an int can hold, and converting such a value is
    // undefined, so it is capped first.
    const int tol = std::isfinite(tolerance) ? int(std::min(tolerance, 2.0e9)) : 1;
    PixelMapBlur(R).range_blur(radius, tol, C, ZIntRect(0, 0, R.width, R.height), S, ZIntPoint(0, 0),
                               ZIntPoint(0, 0), false);

    // Strong changes of red keep the photograph.
    int g[512];
    const double spread = 60.0 * std::exp(6.0 * s);
    for (int i = 0; i < 512; ++i)
        g[i] = int(std::trunc(256.0 * std::exp(-double((i - 256) * (i - 256)) / spread)));
    // The mix follows the change of red: for s = 0 no change gives 256, the blurred value alone,
    // and a change of 10 gives 48, so 48 parts blur and 208 parts photograph.
    const bool sixteen = R.type == ZGeneralPixelMap::BGRA16;
    for (int y = 0; y < R.height; ++y)
        for (int x = 0; x < R.width; ++x) {
            if (sixteen) {
                uint16_t* r = pixel<uint16_t>(R, x, y);
                const uint16_t* c = pixel<uint16_t>(C, x, y);
                // Dividing by 257 brings a 16-bit difference to the 8-bit range, so one table of
                // 512 entries serves both depths.
                const int d = (int(r[2]) - int(c[2])) / 257;
                const int v = g[std::clamp(d + 256, 0, 511)];
                if (v > 0)
                    for (int k = 0; k < 3; ++k)
                        r[k] = uint16_t((uint32_t(c[k]) * uint32_t(256 - v) + uint32_t(r[k]) * uint32_t(v)) >> 8);
            } else {
                uint8_t* r = pixel<uint8_t>(R, x, y);
                const uint8_t* c = pixel<uint8_t>(C, x, y);
                const int d = int(r[2]) - int(c[2]);
                const int v = g[std::clamp(d + 256, 0, 511)];
                if (v > 0)
                    for (int k = 0; k < 3; ++k)
                        r[k] = uint8_t((int(c[k]) * (256 - v) + int(r[k]) * v) >> 8);
            }
        }
}

// ---- target build -------------------------------------------------------------------------

void B3ColourModel::apply(const ZGeneralPixelMap& target_image, const ZIntRect& view, const B3FaceModel& face,
                          const int32_t reference_white[3])
{
    apply_points(target_image.type, view, face.inq_deformed_shape(), reference_white);
}

// Prepares the state the band transfers share: the target first, then a band target of the view's
// size and depth, then the face points. It has to run before transfer whenever settings, view or
// shape change.
void B3ColourModel::apply_points(int target_type, const ZIntRect& view, const ZVector& deformed_shape,
                                 const int32_t reference_white[3])
{
    build_target(reference_white);
    const int vw = std::max(0, view.inq_width()), vh = std::max(0, view.inq_height());
    if (!band_target)
        band_target = std::make_unique<ZGeneralPixelMap>();
    if (band_target->width != vw || band_target->height != vh || band_target->type != target_type) {
        // A new band target holds no warped face yet: cleared (face weight 0), and warped
        // again at the next transfer when a target has been built.
        band_target->reallocate(vw, vh, target_type);
        band_target->clear();
        band_target->flags = 9;
        // Set again here because build_target does nothing when the target is up to date, yet the
        // new, empty map still needs the face warped into it.
        if (target_map && !dirty && !tone_tables[0].empty())
            applied = 1;
    }
    // The comparison uses the points as they came in, which are kept apart from face_points: those
    // are repaired and spread and would not match the input. Equal shapes skip the repair.
    bool same = deformed_shape.inq_count() == face_points_seen.inq_count();
    for (int i = 0; same && i < deformed_shape.inq_count(); ++i)
        same = deformed_shape[i] == face_points_seen[i];
    if (!same) {
        face_points_seen = deformed_shape;
        face_points = deformed_shape;
        repair_folds(face_points);
        expand_flagged_points(face_points, 1.05);
    }
}

// Ties the blue and green factors to a lowered red factor, pixel by pixel, and keeps the factors
// at 0.01 or more. Where red is not lowered, blue and green keep their own factors.
void B3ColourModel::adjust_factors(ZVector& q) const
{
    const double s108 = setting(108), s109 = setting(109), s110 = setting(110);
    const int64_t n = std::min(q.inq_count(), observed.inq_count());
    for_parts(n, [&](int, int64_t first, int64_t end) {
        // Parts are cut by element and not by pixel. Both ends are divided by 3 rounding down, so
        // a cut at element 100 ends one part before pixel 33 and starts the next with it, and no
        // pixel is done twice.
        for (int64_t j = first / 3; j < end / 3; ++j) {
            double& q0 = q[int(3 * j)];
            double& q1 = q[int(3 * j + 1)];
            double& q2 = q[int(3 * j + 2)];
            q0 = std::max(q0, 0.01);
            q1 = std::max(q1, 0.01);
            if (q2 < 0.01)
                q2 = 0.01;
            else if (q2 >= 1.0)
                continue;
            else if (!(q2 < 1.0))  // NaN: the pixel is not adjusted
                continue;
            const double m = observed[int(3 * j)] * (1.0 / 65536.0);
            // With red factor 0.8, m = 0.5 and setting 108 at 1, mm is 0.9; with setting 108 at 0
            // it is 0.8. Settings 109 and 110 tell how much of mm reaches green and blue.
            const double mm = (m * q2 + (1.0 - m)) * s108 + (1.0 - s108) * q2;
            q1 = (s109 * mm + (1.0 - s109)) * q1;
            q0 = (s110 * mm + (1.0 - s110)) * q0;
        }
    });
}

// Applies the factors with a soft shoulder, so that bright values gain less than dark ones. A
// factor of 1 changes nothing.
void B3ColourModel::apply_factors(ZVector& p, const ZVector& q)
{
    const int64_t n = std::min(p.inq_count(), q.inq_count());
    for_parts(n, [&](int, int64_t first, int64_t end) {
        for (int64_t k = first; k < end; ++k) {
            const double x = q[int(k)];
            const double f = (5.0 - std::max(1.0, x)) * (x - 1.0) * 0.25;
            // For p = 32768 a factor of 2 gives f = 0.75 and the result 49152, not 65536; a factor
            // of 0.5 gives f = -0.5 and about 21845. At 98304 the value stays put.
            p[int(k)] = (f * (98304.0 - p[int(k)]) / 98304.0 + 1.0) * p[int(k)];
        }
    });
}

// Estimates the brightest red the transfer would give: the photograph's red times target over
// smoothed face. It averages runs of 8 pixels inside the mask, so a single bright pixel does not
// set the peak. The answer is at least 65535.
double B3ColourModel::find_peak(const ZVector& p) const
{
    if (!face_model || !face_map || !smoothed_map)
        return 65535.0;
    const ZGeneralPixelMap& mask = *face_model->mask;
    const int w = mask.width;
    const int64_t pixels = std::min<int64_t>(int64_t(w) * mask.height, p.inq_count() / 3);
    const bool sixteen = is_sixteen(*face_map);
    auto red = [&](const ZGeneralPixelMap& map, int64_t j) -> double {
        const int x = int(j % w), y = int(j / w);
        return sixteen ? pixel<uint16_t>(map, x, y)[2] : pixel<uint8_t>(map, x, y)[2];
    };
    const int parts = z_processor_count();
    std::vector<double> part_max(size_t(parts), 65535.0);
    const int64_t N = int64_t(p.inq_count());
#pragma omp parallel for schedule(static) if (pixels >= kParallelThreshold)
    for (int c = 0; c < parts; ++c) {
        const int64_t first = (N * c / parts) / 3;
        const int64_t end = std::min(pixels, (N * (c + 1) / parts) / 3);
        double best = 65535.0;
        int64_t j = first;
        while (j < end) {
            double sum = 0.0;
            int held = 0;
            int64_t last = j;
            // The run is bounded by the map and not by this part's end, so one that begins near
            // the end can still collect its 8 pixels from the next part's range.
            for (int64_t i = j; i < pixels && held < 8; ++i) {
                const int q = grey<uint8_t>(mask, int(i % w), int(i / w));
                last = i;
                if (q <= 250)
                    continue;
                const double v = red(*face_map, i) * p[int(3 * i + 2)] * 255.0 / q / std::max(red(*smoothed_map, i), 1.0);
                sum += v;
                ++held;
            }
            if (held < 8)
                break;
            best = std::max(best, sum / 8.0);
            // Starts two pixels after the last one read, so one pixel is skipped between runs.
            j = last + 2;
        }
        part_max[size_t(c)] = best;
    }
    double peak = 65535.0;
    for (double m : part_max)
        peak = std::max(peak, m);
    return peak;
}

// Compresses values between the knee e and d into the range from e to 1. At v = e the curve gives
// e, so there is no step, and at v = d it gives 1. It needs d above e, which the caller provides
// by calling it with d above 1.
void B3ColourModel::roll_off_highlights(ZVector& p, double d) const
{
    const double e = 1.0 - setting(111) * 0.5;
    const double g = (setting(112) + 1.0) * d;
    for_parts(p.inq_count(), [&](int, int64_t first, int64_t end) {
        for (int64_t k = first; k < end; ++k) {
            // The cap at d keeps the base of the power below from turning negative, which would
            // give NaN.
            double v = std::min(p[int(k)] / 65535.0, d);
            if (v > e) {
                // With e = 0.5, d = 1.5 and g = 1.5, a value of 1.0 comes out as about 0.82.
                v = 1.0 - (1.0 - e) / std::pow(d - e, g) * std::pow(d - v, g);
                p[int(k)] = v * 65535.0;
            }
        }
    });
}

namespace {

// Limits the reduced-scale target to three times the smoothed face and brings it back to full
// scale. With f = 2 and s = 40 the bound is 60, so t = 70 becomes 60 and is stored as 120.
template <class T>
void limit_and_restore_typed(ZGeneralPixelMap& target, ZGeneralPixelMap& smoothed, int f)
{
    constexpr int D = full_scale<T>();
    const int w = std::min(target.width, smoothed.width), h = std::min(target.height, smoothed.height);
    for_parts(h, [&](int, int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y)
            for (int x = 2; x <= w - 3; ++x) {
                T* t = pixel<T>(target, x, int(y));
                T* s = pixel<T>(smoothed, x, int(y));
                for (int k = 0; k < 3; ++k) {
                    int v = std::min(int(t[k]), 3 * int(s[k]) / f);
                    // The smoothed face is changed too: a 0 becomes 1, but after the bound has
                    // been taken from the old value.
                    if (s[k] == 0)
                        s[k] = 1;
                    v = std::min(v * f, D);
                    t[k] = T(v);
                }
            }
    });
}

} // namespace

void B3ColourModel::limit_and_restore()
{
    if (!target_map || !smoothed_map)
        return;
    if (is_sixteen(*target_map))
        limit_and_restore_typed<uint16_t>(*target_map, *smoothed_map, divisor);
    else
        limit_and_restore_typed<uint8_t>(*target_map, *smoothed_map, divisor);
}

// Makes target_map, the gains and the tone tables from the last fit and the present settings.
// dirty is cleared at the end of a successful build; without a model or maps it stays set, so a
// later apply tries again.
void B3ColourModel::build_target(const int32_t R[3])
{
    if (!dirty)
        return;
    if (!face_model)
        return;
    const ZcData& model = *face_model;
    // With the recolouring off the target is just the smoothed face. The gains are still worked
    // out, and the tone tables when tone is enabled.
    if (!enabled) {
        if (smoothed_map && target_map) {
            ZVector p;
            to_vector(model, *smoothed_map, p);
            to_image(model, *target_map, p);
            update_gains(R);
            if (enabled_tone) {
                build_tone_tables(setting(107));
                applied = 1;
            }
            dirty = 0;
        }
        return;
    }
    if (!smoothed_map || !target_map || !face_map)
        return;

    // 3. Start vector.
    const double s = setting(106);
    ZVector p;
    if (s == 0.0) {
        to_vector(model, *smoothed_map, p);
    } else {
        ZVector c(coefficients);
        for (int i = 0; i < c.inq_count() && i < target_coefficients.inq_count(); ++i) {
            // The coefficients may lie at most e from the target's. With s = 1 that is 4 for the
            // first coefficient and 1 for the one with index 15, so a larger s and later
            // coefficients are held more tightly.
            const double e = 20.0 / (i * s + 5.0);
            c[i] = std::clamp(c[i], target_coefficients[i] - e, target_coefficients[i] + e);
        }
        p = model.basis.multiply(c) + model.mean;
        if (!(colour_balance[0] == 1.0 && colour_balance[1] == 1.0 && colour_balance[2] == 1.0))
            for (int j = 0; j < p.inq_count(); ++j)
                p[j] *= colour_balance[j % 3];
        // Puts back the photograph's detail, less of it as s grows: s = 0.25 gives 0.5, and from
        // 0.5 on transfer_detail returns at once.
        if (1.0 - 2.0 * s < 1.0) {
            to_image(model, *target_map, p);
            transfer_detail(*target_map, *face_map, 1.0 - 2.0 * s, 1, 16, 4);
            to_vector(model, *target_map, p);
        }
        // Added in this branch alone, because smoothed_map, the start when s is 0, already
        // includes the residual.
        if (residual.inq_count() == p.inq_count())
            p += residual;
    }

    // 4. Face-kind factors.
    if (model.has_factor_basis()) {
        ZVector q;
        inq_factor_vector(q, attributes);
        if (q.inq_count() == p.inq_count()) {
            adjust_factors(q);
            apply_factors(p, q);
        }
    }

    // 5. Highlights.
    const double peak = find_peak(p);
    // The roll-off begins once the peak passes 1.1 times full scale. A peak of 100000 gives d of
    // about 1.39; the cap at 8 keeps a stray peak from flattening the whole range.
    double d = peak / 65535.0 / 1.1;
    if (d > 1.0) {
        d = std::min(d, 8.0);
        roll_off_highlights(p, d);
    }

    // 6-8. Half scale, refinement, limit and restore.
    divisor = 2;
    p /= 2.0;
    to_image(model, *target_map, p);
    // Refine the half-scale target against the smoothed face divided by the same divisor:
    // it keeps its colours where its gradients follow the smoothed face's, falls back to the
    // smoothed face where they disagree, and relaxes towards the limited gradients.
    gradient_blend(*target_map, *smoothed_map, divisor);
    limit_and_restore();

    // The target is back at full scale, and build_tone_tables and ratio_transfer both read the
    // divisor, so it has to be reset before either runs.
    divisor = 1;
    // Before the tone tables, because update_gains may change the target's levels and swatch
    // colours, and the tables are measured on the result.
    update_gains(R);
    build_tone_tables(setting(107));
    applied = 1;
    dirty = 0;
}

// ---- white balance and tone tables -----------------------------------------------------------

namespace {

// Subtracts the black level and applies a gain where 256 stands for 1: v = 100 with b0 = 10 and k
// = 320 gives 112. Values below b0 become 0 and are kept from going negative.
template <class T>
void levels_typed(ZGeneralPixelMap& map, const int k[3], int b0)
{
    constexpr int D = full_scale<T>();
    for_parts(map.height, [&](int, int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y)
            for (int x = 0; x < map.width; ++x) {
                T* p = pixel<T>(map, x, int(y));
                for (int c = 0; c < 3; ++c) {
                    const int64_t v = p[c];
                    p[c] = v >= b0 ? T(std::min<int64_t>(((v - b0) * k[c]) >> 8, D)) : T(0);
                }
            }
    });
}

} // namespace

// Works out channel gains from the reference white, the black level and the brightness of the
// skin. Share u of the gain goes into the target and the rest into the stored gains.
void B3ColourModel::update_gains(const int32_t R[3])
{
    if (!target_map)
        return;
    const bool sixteen = is_sixteen(*target_map);
    const int64_t B = black_level;
    const double u = setting(117);

    // 3. Channel gains that bring the reference white to 156, 156, 178.
    int64_t k[3];
    for (int c = 0; c < 3; ++c) {
        int64_t diff = R[c] - B;
        // The black level is subtracted at the map's own depth, and the difference is then brought
        // to the 8-bit range the constants use.
        if (sixteen)
            diff /= 257;
        // Gains are in 256ths: a difference of 100 gives 399 for the first two channels, about
        // 1.56. The floor of 256 keeps the white from being darkened.
        k[c] = std::max<int64_t>(256, (c == 2 ? 45568 : 39936) / std::max<int64_t>(1, diff));
    }
    // Moves each gain halfway to their mean, which corrects half of the colour cast: 256, 256, 400
    // become 280, 280, 352.
    const double e = double((k[0] + k[1] + k[2]) / 3) * 0.5;
    int64_t f[3];
    for (int c = 0; c < 3; ++c)
        f[c] = int64_t(std::trunc(double(k[c]) * 0.5 + e));

    // 4. Skin brightness over every second row and column where the face weight is above half.
    const ZGeneralPixelMap& T = *target_map;
    int64_t m = 255, S = 0, N = 0;
    for (int y = 0; y < T.height; y += 2)
        for (int x = 0; x < T.width; x += 2) {
            int64_t v[4];
            for (int c = 0; c < 4; ++c)
                v[c] = sixteen ? pixel<uint16_t>(T, x, y)[c] : pixel<uint8_t>(T, x, y)[c];
            if (sixteen ? v[3] < 32768 : v[3] <= 127)
                continue;
            const int64_t b = (v[0] * f[0]) >> 8, g = (v[1] * f[1]) >> 8, r = (v[2] * f[2]) >> 8;
            const int64_t L = sixteen ? (b + 6 * g + 3 * r) / 2570 - B / 257 : (b + 6 * g + 3 * r) / 10 - B;
            // The maximum follows bright pixels slowly, by a sixteenth of the difference: L = 415
            // lifts 255 to 265. It depends on the order of the pixels, so this loop must not be
            // split between threads.
            if (L > m)
                m = div0(L + 15 * m, 16);
            S += L;
            ++N;
        }
    const int64_t a = std::max<int64_t>(S, 1) / std::max<int64_t>(N, 1);
    // Lowers the gains when the skin would become too bright. With m = 255 and a = 191, t is (220
    // + 2 * 255) / 3 = 243, and a gain of 280 becomes 266. With no skin a is 1, t is far above 255
    // and the gains stay.
    const int64_t t = (56100 / m + 2 * (48705 / std::max<int64_t>(a, 1))) / 3;
    if (t < 255)
        for (int64_t& fc : f)
            fc = div0(fc * t, 255);
    // A gain that rounds to 0 would divide by zero below: the smallest gain is 1/256.
    for (int64_t& fc : f)
        fc = std::max<int64_t>(fc, 1);

    // 5. Stored gains.
    const double v = enabled_tone ? 1.0 - u : 1.0;
    for (int c = 0; c < 3; ++c) {
        // The stored gain is the inverse, again in 256ths: f = 512 gives 128. With tone enabled it
        // moves towards the neutral 256 by the share u, so u = 0.5 gives 192.
        gains[c] = int32_t(std::trunc(double(65536 / f[c]) * v + (1.0 - v) * 256.0));
        // A half without skin (mid mean 0) keeps the plain gain.
        gains_left[c] = skin_mean_mid[c] != 0.0
                            ? int32_t(std::trunc(gains[c] * skin_mean_left[c] / skin_mean_mid[c]))
                            : gains[c];
        gains_right[c] = skin_mean_mid[c] != 0.0
                             ? int32_t(std::trunc(gains[c] * skin_mean_right[c] / skin_mean_mid[c]))
                             : gains[c];
    }

    // 6. Levels, then the chosen swatch preset moved by u.
    if (u != 0.0 && enabled_tone) {
        int kc[3];
        // The share of the gain that goes into the target: f = 512 with u = 0.5 gives 384, that is
        // 1.5.
        for (int c = 0; c < 3; ++c)
            kc[c] = int(std::trunc(double(f[c] - 256) * u + 256.0));
        const int b0 = int(std::trunc(double(B) * u));
        if (sixteen)
            levels_typed<uint16_t>(*target_map, kc, b0);
        else
            levels_typed<uint8_t>(*target_map, kc, b0);
        apply_swatch(u);
    }
}

// Recolours the target with the chosen preset at strength u. With no preset chosen all sliders are
// 0, though the model is still applied.
void B3ColourModel::apply_swatch(double u)
{
    if (!swatch_model || swatch_model->inq_model_count() == 0 || !target_map || !target_map->has_pixels())
        return;
    // Every slider at 0 but the chosen preset's, which takes u.
    const int n = swatch_model->inq_slider_count();
    ZVector values(n);
    if (swatch_index >= 0 && swatch_index < n)
        values[swatch_index] = u;
    // The face's weight (the target's alpha) limits the recolouring; the model whose
    // reference palette pairs best with the face's colours is the one applied.
    const std::unique_ptr<ZGeneralPixelMap> weight = target_map->extract_alpha();
    if (!weight)
        return;
    ZShortVector palette, ordered;
    // A single model is used without coming to a match. With several, a negative index after the
    // match leaves the target as it is.
    int index = 0;
    if (swatch_model->inq_model_count() > 1) {
        swatch_model->extract_palette(*target_map, weight.get(), palette, 0.5, 0);
        swatch_model->match_model(false, palette, index, ordered);
    }
    if (index >= 0)
        swatch_model->apply(index, *target_map, weight.get(), values, 1.0, setting(118), nullptr);
}

// Measures for each channel how much lighter or darker the target is than the photograph and makes
// a curve of it. ratio_transfer applies the curve outside the face, so that the surroundings
// follow the face's change.
void B3ColourModel::build_tone_tables(double b)
{
    if (!face_map || !target_map)
        return;
    const bool sixteen = is_sixteen(*face_map);
    const int D = sixteen ? 65535 : 255;
    const ZGeneralPixelMap& F = *face_map;
    const ZGeneralPixelMap& T = *target_map;
    const int w = std::min(F.width, T.width), h = std::min(F.height, T.height);
    const int parts = z_processor_count();
    // Every part sums into its own three entries, which are added up in order afterwards. No lock
    // is needed, and the floating-point sums do not depend on which thread finishes first.
    std::vector<double> num(size_t(parts) * 3, 0.0), den(size_t(parts) * 3, 0.0);
    const double f = divisor;
#pragma omp parallel for schedule(static) if (int64_t(w) * h >= kParallelThreshold)
    for (int part = 0; part < parts; ++part) {
        const int y0 = int(int64_t(h) * part / parts), y1 = int(int64_t(h) * (part + 1) / parts);
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                double fv[3], tv[4];
                for (int c = 0; c < 3; ++c)
                    fv[c] = sixteen ? pixel<uint16_t>(F, x, y)[c] : pixel<uint8_t>(F, x, y)[c];
                for (int c = 0; c < 4; ++c)
                    tv[c] = sixteen ? pixel<uint16_t>(T, x, y)[c] : pixel<uint8_t>(T, x, y)[c];
                for (int c = 0; c < 3; ++c) {
                    const double v = fv[c];
                    if (!(v > double(D / 8)))
                        continue;
                    const double wgt = std::min(8.0 * v, double(D)) * tv[3] * std::min(D - 8.0 * v, double(D));
                    num[size_t(part) * 3 + c] += wgt * std::pow(tv[c] * f, 2.2) / std::pow(v, 2.2);
                    den[size_t(part) * 3 + c] += wgt;
                }
            }
    }
    double ratio[3];
    for (int c = 0; c < 3; ++c) {
        // Both sums start at 1, so a channel without measured pixels gets the ratio 1 and an
        // unchanged curve.
        double n = 1.0, d = 1.0;
        for (int part = 0; part < parts; ++part) {
            n += num[size_t(part) * 3 + c];
            d += den[size_t(part) * 3 + c];
        }
        ratio[c] = n / d;
        // No usable pixel, or a sum that cancelled out: keep the channel's tones.
        if (!std::isfinite(ratio[c]) || !(ratio[c] > 0.0))
            ratio[c] = 1.0;
    }
    // An exception must not leave an OpenMP loop, and resize can throw. The failure is held here
    // and thrown again once the loop has ended.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (D > 255)
    for (int c = 0; c < 3; ++c)
        failure.run([&] {
            std::vector<int32_t>& table = tone_tables[c];
            table.resize(size_t(D) + 1);
            for (int i = 0; i <= D; ++i) {
                // The ratio acts on values raised to 2.2 and the result is brought back: in 8
                // bits, i = 100 with ratio 2 gives 137. With b = 0.5 the entry lies halfway to the
                // input, at 118.
                const double y = std::trunc(std::min(std::pow(std::pow(double(i), 2.2) * ratio[c], 1.0 / 2.2), double(D)));
                table[size_t(i)] = int32_t(std::trunc(y * b + (1.0 - b) * i));
            }
        });
    failure.rethrow_if_failed();
}

// ---- band transfer ---------------------------------------------------------------------------------

void B3ColourModel::warp_map(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination,
                             const ZIntVector& source_points, const ZVector& destination_points,
                             const ZIntVector& triangles, int level, const ZIntRect& W, const ZIntRect& V) const
{
    // Destination points come in full-size coordinates. They are halved per level and then moved
    // to the band's origin: at level 2, x = 1000 with W.left = 200 becomes 50. V is the part of W
    // to be written.
    ZVector d(destination_points);
    d *= 1.0 / double(1 << level);
    d.translate_points(-W.left, -W.top);
    const ZIntVector dp(d, 8);
    const ZIntRect clip(V.left - W.left, V.top - W.top, V.right - W.left, V.bottom - W.top);
    destination.warp_in_rect(source, source_points, dp, triangles, clip);
}

void B3ColourModel::warp_to_band(const B3FaceModel& face, const ZIntRect& W, const ZIntRect& V, int level,
                                 ZGeneralPixelMap& E, const ZGeneralPixelMap& S) const
{
    warp_to_band_points(face.inq_mesh_points(), face.inq_deformed_mesh_points(), face.inq_mesh_triangles(), W, V,
                        level, E, S);
}

// Prepares E, the divisor of the transfer: the photograph S first, then the smoothed reduced
// photograph warped over the face mesh. Outside the mesh, or without a matching reduced map, E is
// the photograph itself.
void B3ColourModel::warp_to_band_points(const ZVector& mesh_points, const ZVector& deformed_mesh_points,
                                        const ZIntVector& mesh_triangles, const ZIntRect& W, const ZIntRect& V,
                                        int level, ZGeneralPixelMap& E, const ZGeneralPixelMap& S) const
{
    // Every worker asks for the same flags on the shared level image: written only when they
    // differ, so that concurrent bands only read them.
    if (E.flags != 5)
        E.flags = 5;
    const ZIntRect local(V.left - W.left, V.top - W.top, V.right - W.left, V.bottom - W.top);
    E.copy_region(S, local, ZIntPoint(local.left, local.top), false);
    if (!reduced_map || reduced_map->type != E.type)
        return;
    ZVector scaled(mesh_points);
    // The mesh points are in full-size coordinates, but here they address reduced_map.
    scaled *= reduced_scale;
    warp_map(*reduced_map, E, ZIntVector(scaled, 8), deformed_mesh_points, mesh_triangles, level, W, V);
}

// Recolours the part V of the output band O. W is the area the band's maps cover, at the given
// level. If the target could not be warped because the types differ, ratio_transfer still checks
// the types itself and returns.
void B3ColourModel::transfer(const ZGeneralPixelMap& E, ZGeneralPixelMap& O, const ZIntRect& W, const ZIntRect& V,
                             int level)
{
    if (!enabled && !enabled_tone)
        return;
    if (applied && band_target && target_map && band_target->type == target_map->type) {
        const ZIntRect local(V.left - W.left, V.top - W.top, V.right - W.left, V.bottom - W.top);
        // Clears the alpha along with the colours, so places the warped face does not reach have
        // weight 0 and no remains of an earlier warp.
        band_target->fill_rect_pixel32(0u, local);
        if (band_target->flags != 9)
            band_target->flags = 9;
        warp_map(*target_map, *band_target, template_points, face_points, template_triangles, level, W, V);
    }
    if (band_target && band_target->has_pixels())
        ratio_transfer(E, O, *band_target, W, V, level);
}

namespace {

// Multiplies the output by target over E where the face weight is full, applies the tone table
// where it is 0, and mixes the two in between. f brings E to the target's scale.
template <class T>
void ratio_transfer_typed(const ZGeneralPixelMap& E, ZGeneralPixelMap& O, const ZGeneralPixelMap& Tm,
                          const ZIntRect& local, int c, int f, const std::vector<int32_t>* tables)
{
    constexpr bool sixteen = sizeof(T) == 2;
    constexpr int64_t D = full_scale<T>();
    constexpr uint64_t M = sixteen ? 65535 : 255;
    constexpr uint64_t K = sixteen ? 33542145 : 465;
    const int c1 = std::max(c, 1);
    const int n = local.inq_width();
    const bool have_tables = tables[0].size() > size_t(D) && tables[1].size() > size_t(D) &&
                             tables[2].size() > size_t(D);
    auto table = [&](int k, int64_t v) -> int64_t {
        // Without complete tables the value passes unchanged, and no entry is read past the end.
        if (!have_tables)
            return v;
        const uint32_t entry = uint32_t(tables[k][size_t(v)]);
        return sixteen ? int64_t(entry & 0xFFFF) : int64_t(entry & 0xFF);
    };
#pragma omp parallel for schedule(static) if (int64_t(n) * local.inq_height() >= 65536)
    for (int y = local.top; y < local.bottom; ++y) {
        const T* e_row = reinterpret_cast<const T*>(E.row(y)) + 4 * local.left;
        const T* t_row = reinterpret_cast<const T*>(Tm.row(y)) + 4 * local.left;
        T* o_row = reinterpret_cast<T*>(O.row(y)) + 4 * local.left;
        for (int x = 0; x < n; ++x) {
            T* o = o_row + 4 * x;
            int64_t t = t_row[4 * x + 3];
            if (sixteen)
                t /= 257;
            // 8-bit products fit 32 bits, whose division is the cheaper one.
            using Wide = std::conditional_t<sixteen, uint64_t, uint32_t>;
            auto ratio = [&](int k, int s) -> int64_t {
                // The divisor is kept at 1 or more. An output of 100 with target 120 and E 80
                // becomes 150.
                const Wide den = std::max<Wide>(1, Wide(e_row[4 * s + k]) / Wide(f));
                return int64_t(Wide(o[k]) * Wide(t_row[4 * s + k]) / den);
            };
            if (t >= 255) {
                const int64_t r0 = ratio(0, x), r1 = ratio(1, x), r2 = ratio(2, x);
                o[0] = T(std::min(r0, D));
                o[1] = T(std::min(r1, D));
                o[2] = T(std::min(r2, D));
                continue;
            }
            if (t <= 0) {
                for (int k = 0; k < 3; ++k)
                    o[k] = T(table(k, o[k]));
                continue;
            }
            int s = x;
            const int64_t o_red = o[2];
            const int64_t e_red = e_row[4 * x + 2];
            const uint64_t C = uint64_t(std::llabs(o_red - e_red));
            const int Lj = std::max(0, x - c1);
            // The gradient is measured over at least one pixel, even at coarse levels where c is
            // 0; with c = 0 the sample below stays at x.
            const uint64_t G = uint64_t(std::llabs(e_red - int64_t(e_row[4 * Lj + 2]))) + 1;
            const bool edge = sixteen ? (C >= 2048 && G >= 4096) : (C > 7 && G > 15);
            // Where the output's red departs from E at a steep place in E, a ratio taken at x
            // would leave a halo. The ratio is then taken from a column whose red in E is closer
            // to the output's.
            if (edge) {
                const int Lc = std::max(0, x - c);
                const int Rc = std::min(n - 1, x + c);
                const uint64_t wl = M / (uint64_t(std::llabs(o_red - int64_t(e_row[4 * Lc + 2]))) + 1);
                const uint64_t wr = M / (uint64_t(std::llabs(o_red - int64_t(e_row[4 * Rc + 2]))) + 1);
                const uint64_t wc = M / (C + 1) + K / G;
                const uint64_t sum = wl + wr + wc;
                // In 8 bits at x = 50 with c = 3, output red 100 and E red 100, 140, 180 at left,
                // centre and right: the weights are 255, 17 and 3, and the sample moves to column
                // 47.
                if (sum != 0)
                    s = int((wc * uint64_t(x) + wl * uint64_t(Lc) + wr * uint64_t(Rc)) / sum);
            }
            int64_t out[3];
            for (int k = 0; k < 3; ++k) {
                // With t = 128, a ratio result of 150 and a table value of 110, v is 33170 and the
                // stored value 129.
                const int64_t v = t * ratio(k, s) + (255 - t) * table(k, o[k]);
                out[k] = std::min(v >> 8, D);
            }
            for (int k = 0; k < 3; ++k)
                o[k] = T(out[k]);
        }
    }
}

} // namespace

// Checks the maps and cuts the area to what E, O and T have in common, since the typed loop reads
// and writes without bounds checks. The three maps share the band's origin W.
void B3ColourModel::ratio_transfer(const ZGeneralPixelMap& E, ZGeneralPixelMap& O, const ZGeneralPixelMap& T,
                                   const ZIntRect& W, const ZIntRect& V, int level) const
{
    if (E.type != O.type || T.type != O.type || V.is_empty())
        return;
    ZIntRect local(V.left - W.left, V.top - W.top, V.right - W.left, V.bottom - W.top);
    local.left = std::max(local.left, 0);
    local.top = std::max(local.top, 0);
    local.right = std::min({local.right, E.width, O.width, T.width});
    local.bottom = std::min({local.bottom, E.height, O.height, T.height});
    if (local.right <= local.left || local.bottom <= local.top)
        return;
    // The sideways reach is three pixels of the reduced photograph, measured at this level: with a
    // scale of 0.25 it is 12 at level 0, 3 at level 2 and 0 at level 4.
    const int c = int(std::trunc(3.0 / reduced_scale)) >> level;
    const int f = std::max(1, divisor);
    if (O.type == ZGeneralPixelMap::BGRA16)
        ratio_transfer_typed<uint16_t>(E, O, T, local, c, f, tone_tables);
    else if (O.type == ZGeneralPixelMap::BGRA8)
        ratio_transfer_typed<uint8_t>(E, O, T, local, c, f, tone_tables);
}
