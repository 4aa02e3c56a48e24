/*
 * Draws a layered composite around a masked subject and keeps the result for reuse. render()
 * returns the kept pixel map while picture, profile, rectangle, foreground switch and
 * picture_generation all match; otherwise compose() draws stack 0, adjusts and blurs it, then lays
 * stack 1 over it. Stack 2 is drawn apart from this, by render_overlay_layers(), onto an image the
 * caller supplies. A change reaches the kept composite either through invalidate(), which drops it
 * and asks for a redraw, or through picture_generation, which makes render() refuse it.
 * Compositing takes its depth from the unmixed background, so that image has to be set, or built
 * by set_mixed(false), beforehand. write_settings() and read_settings() exchange the values with a
 * record under short text keys.
 */
#include "FaceRetouch/Document/QZBackground.h"

#include "AuthoringTools/BodySculpting/FaceSettings/ChannelGains.h"
#include "AuthoringTools/BodySculpting/ImageOperations/DepthOfFieldInternal.h"
#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "FaceRetouch/Retouch/BrightenCurve.h"
#include "FaceRetouch/Retouch/BrightenInternal.h"
#include "Utility/Colour/ZColourManagement.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A name's position is its number in the parameters map: "IB" is 0, "BL" 11, "FB" 14, "AA" 25. The
// background tone keys (0 to 10) and the foreground ones (14 to 24) run in the same order, which
// lets apply_adjustments() reach both through one base offset. Moving an entry would load a saved
// value into a different parameter.
constexpr const char* parameter_keys[QZBackground::PARAMETER_COUNT] = {
    "IB", "IC", "IE", "IF", "IK", "IH", "IL", "ID", "IS", "IT", "IN", "BL", "BS", "BY",
    "FB", "FC", "FE", "FF", "FK", "FH", "FL", "FD", "FS", "FT", "FN", "AA", "AB"};

// Position is the key in int_settings, so these three are stored under 0, 1 and 2.
constexpr const char* int_setting_keys[QZBackground::INT_SETTING_COUNT] = {"GB", "GE", "GS"};

// Parameter keys of the colour match and of the blur.
constexpr int KEY_MATCH_STRENGTH = 25;
constexpr int KEY_MATCH_BIAS = 26;
constexpr int KEY_BLUR_RADIUS = 11;
constexpr int KEY_BLUR_SPREAD = 12;
constexpr int KEY_BLUR_LINE = 13;

// A composite larger than this many pixels is not drawn (the rectangle is not a
// canvas the editor could show).
constexpr int64_t max_composite_pixels = int64_t(1) << 28;

// Pixel loops run in parallel above this many pixels.
constexpr int64_t parallel_pixels = BodySculpting::banded_parallel_threshold;

// inq_stack() returns a reference, so an invalid stack number needs an empty list that outlives
// the call.
const std::vector<std::shared_ptr<BGLayer>> no_layers;

// A rectangle a composite can be made for: not empty, and at most
// max_composite_pixels (its sides taken in 64 bits).
bool drawable(const ZIntRect& rect)
{
    if (rect.is_empty())
        return false;
    // The subtraction is done in 64 bits because a rectangle from near the lowest to near the
    // highest 32-bit value would overflow an int. The limit of 2^28 pixels admits 16384 x 16384
    // but not one more row.
    const int64_t w = int64_t(rect.right) - rect.left, h = int64_t(rect.bottom) - rect.top;
    return w > 0 && h > 0 && w * h <= max_composite_pixels;
}

// The pixel loops step four channels at a time and the adjustments know only 8 and 16 bits, so
// other types and maps without pixels have to be turned away first.
bool is_bgra(const ZGeneralPixelMap& map)
{
    return (map.type == ZGeneralPixelMap::BGRA8 || map.type == ZGeneralPixelMap::BGRA16) && map.has_pixels();
}

bool valid_stack(int stack)
{
    return stack >= 0 && stack < QZBackground::STACK_COUNT;
}

bool needs_conversion(const std::shared_ptr<ZICC>& profile)
{
    return profile && !profile->inq_is_neutral();
}

// The picture in the working profile: itself when no conversion is needed,
// otherwise a converted copy; the picture passed in is never changed.
std::shared_ptr<ZGeneralPixelMap> in_working_profile(const std::shared_ptr<ZGeneralPixelMap>& picture,
                                                     const std::shared_ptr<ZICC>& profile)
{
    // Without a conversion the caller gets the very same object back, so whoever wants to write to
    // the result must copy it first.
    if (!needs_conversion(profile))
        return picture;
    return convert_pixel_map_to_default(picture, profile);
}

bool is_neutral_value(double v)
{
    return v == 0.0;
}

// Parameters can be set to any double; this keeps an infinity or NaN out of the gains and tables,
// where it counts as the neutral 0.
double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// Fills the all-zero pixels of the member from the picture, alpha at full scale.
template <typename T>
void fill_holes(ZGeneralPixelMap& member, const ZGeneralPixelMap& picture)
{
    // Undoes clear_equal_pixels(): a hole has all four channels at 0, so opaque black (0, 0, 0,
    // full) is a real pixel and stays. Both maps must have the same size and the channel type T,
    // which get_unmixed_image() checks before calling.
    constexpr T full = std::numeric_limits<T>::max();
    const int w = member.width, h = member.height;
#pragma omp parallel for schedule(static) if (int64_t(w) * h > parallel_pixels)
    for (int y = 0; y < h; ++y) {
        T* m = reinterpret_cast<T*>(member.row(y));
        const T* p = reinterpret_cast<const T*>(picture.row(y));
        for (int x = 0; x < w; ++x, m += 4, p += 4)
            if ((m[0] | m[1] | m[2] | m[3]) == 0) {
                m[0] = p[0];
                m[1] = p[1];
                m[2] = p[2];
                m[3] = full;
            }
    }
}

// Clears every member pixel whose blue, green and red equal the picture's;
// true when some pixel differs.
template <typename T>
bool clear_equal_pixels(ZGeneralPixelMap& member, const ZGeneralPixelMap& picture)
{
    // Alpha is left out of the comparison, so a pixel that differs from the picture only in alpha
    // is cleared too and comes back opaque when the holes are filled. Size and channel type must
    // match, as for fill_holes().
    const int w = member.width, h = member.height;
    bool differs = false;
#pragma omp parallel for schedule(static) reduction(|| : differs) if (int64_t(w) * h > parallel_pixels)
    for (int y = 0; y < h; ++y) {
        T* m = reinterpret_cast<T*>(member.row(y));
        const T* p = reinterpret_cast<const T*>(picture.row(y));
        // Each row gathers its own flag; the reduction then joins the threads' results without a
        // shared write.
        bool row_differs = false;
        for (int x = 0; x < w; ++x, m += 4, p += 4) {
            if (m[0] == p[0] && m[1] == p[1] && m[2] == p[2])
                m[0] = m[1] = m[2] = m[3] = 0;
            else
                row_differs = true;
        }
        differs = differs || row_differs;
    }
    return differs;
}

} // namespace

// Stacks 0 and 1 start with one original-image layer each, and stack 2 starts empty. With no
// adjustments set, this is the state in which compose() can hand back the photograph itself.
QZBackground::QZBackground()
{
    stacks[0].push_back(std::make_shared<BGOriginalImageLayer>(this, 0, 0, 0));
    stacks[1].push_back(std::make_shared<BGOriginalImageLayer>(this, 1, 0, 0));
}

QZBackground::~QZBackground() = default;

// ---- images ----------------------------------------------------------------------------

void QZBackground::set_subject_mask(std::shared_ptr<ZGeneralPixelMap> image)
{
    // The size is kept beside the mask because compose() mirrors the blur region with mask_height;
    // it must change together with the pointer. Raising the counter makes render() refuse the kept
    // composite, but asks for no redraw.
    subject_mask = std::move(image);
    mask_width = subject_mask ? subject_mask->width : 0;
    mask_height = subject_mask ? subject_mask->height : 0;
    ++picture_generation;
}

void QZBackground::set_unmixed_background(std::shared_ptr<ZGeneralPixelMap> image)
{
    unmixed_background = std::move(image);
    ++picture_generation;
}

void QZBackground::set_unmixed_foreground(std::shared_ptr<ZGeneralPixelMap> image)
{
    unmixed_foreground = std::move(image);
    ++picture_generation;
}

void QZBackground::release_unmixed_images()
{
    unmixed_background.reset();
    unmixed_foreground.reset();
    // With both images gone the state has to read as mixed: set_mixed() returns at once when the
    // value is unchanged, so a stale false here would keep the next unmixing from rebuilding them.
    mixed = true;
    ++picture_generation;
    invalidate();
}

void QZBackground::release_all_images()
{
    subject_mask.reset();
    mask_width = mask_height = 0;
    auxiliary_image.reset();
    release_unmixed_images();
}

void QZBackground::reset_images()
{
    release_unmixed_images();
    bt = true;
    invalidate();
    enabled = true;
}

void QZBackground::release_unused_auxiliary_image()
{
    // One non-zero setting is enough to keep the image; when all are 0, or none was ever set, it
    // is let go.
    for (const auto& [key, value] : int_settings)
        if (value != 0)
            return;
    auxiliary_image.reset();
}

// ---- working images ----------------------------------------------------------------------

void QZBackground::set_mixed(bool value, const std::shared_ptr<ZGeneralPixelMap>& picture,
                             const std::shared_ptr<ZICC>& profile)
{
    // Running either conversion only on a change of state spares a full pass over both images on
    // repeated calls.
    if (mixed == value)
        return;
    mixed = value;
    if (!value) {
        get_unmixed_image(WorkingImage::Foreground, picture, profile);
        get_unmixed_image(WorkingImage::Background, picture, profile);
        // An image that could not be made (no colour picture yet) is still to be
        // built: the next unmixing tries again.
        if (!unmixed_foreground || !unmixed_background)
            mixed = true;
    } else {
        // Mixing reduces each working image to the pixels that differ from the picture, or drops
        // it when none do. The same picture and profile must be passed as for unmixing, since
        // cleared pixels are refilled from whatever picture comes next.
        get_mixed_image(WorkingImage::Foreground, picture, profile);
        get_mixed_image(WorkingImage::Background, picture, profile);
    }
}

// Makes a working image complete. A missing one becomes an opaque copy of the picture in the
// working profile; an existing one gets its cleared pixels back from it. When type or size differ
// from the picture the image is left as it is, because its holes could not be matched pixel by
// pixel.
void QZBackground::get_unmixed_image(WorkingImage which, const std::shared_ptr<ZGeneralPixelMap>& picture,
                                     const std::shared_ptr<ZICC>& profile)
{
    if (!picture)
        return;
    std::shared_ptr<ZGeneralPixelMap>& member = working_image(which);
    const std::shared_ptr<ZGeneralPixelMap> converted = in_working_profile(picture, profile);
    if (!member) {
        // Only a colour picture can stand in for a working image.
        if (!converted || !is_bgra(*converted))
            return;
        // A copy is needed because the converted picture can be the caller's own object, whose
        // alpha must not be overwritten.
        member = std::make_shared<ZGeneralPixelMap>(*converted);
        member->fill_alpha_max();
        ++picture_generation;
        return;
    }
    if (!converted || member->type != converted->type || member->width != converted->width ||
        member->height != converted->height)
        return;
    if (!member->has_pixels())
        return;
    if (member->type == ZGeneralPixelMap::BGRA8)
        fill_holes<uint8_t>(*member, *converted);
    else if (member->type == ZGeneralPixelMap::BGRA16)
        fill_holes<uint16_t>(*member, *converted);
    else {
        report_program_error("QZBackground::get_unmixed_image(): Unexpected image format", "QZBackground", 1194);
        return;
    }
    ++picture_generation;
}

// Reverses get_unmixed_image(): pixels equal to the picture are set to 0, leaving only the
// differences. Any mismatch of type or size leaves the working image whole.
void QZBackground::get_mixed_image(WorkingImage which, const std::shared_ptr<ZGeneralPixelMap>& picture,
                                   const std::shared_ptr<ZICC>& profile)
{
    std::shared_ptr<ZGeneralPixelMap>& member = working_image(which);
    if (!member)
        return;
    // When the working image is the picture object itself, each pixel would equal itself and
    // clearing would wipe the caller's photograph, so only the reference is dropped.
    if (member == picture) {
        member.reset();
        ++picture_generation;
        return;
    }
    if (!picture || !is_bgra(*member) || picture->type != member->type || picture->width != member->width ||
        picture->height != member->height)
        return;
    const std::shared_ptr<ZGeneralPixelMap> converted = in_working_profile(picture, profile);
    if (!converted || converted->type != member->type || converted->width != member->width ||
        converted->height != member->height)
        return;
    const bool differs = member->type == ZGeneralPixelMap::BGRA8 ? clear_equal_pixels<uint8_t>(*member, *converted)
                                                                 : clear_equal_pixels<uint16_t>(*member, *converted);
    // An image without differences carries nothing of its own; the next unmixing makes it again
    // from the picture.
    if (!differs)
        member.reset();
    ++picture_generation;
}

// ---- settings and parameters ----------------------------------------------------------------

int32_t QZBackground::inq_int_setting(int32_t key) const
{
    const auto it = int_settings.find(key);
    return it != int_settings.end() ? it->second : 0;
}

void QZBackground::set_int_setting(int32_t key, int32_t value)
{
    int_settings[key] = value;
    invalidate();
}

void QZBackground::copy_int_settings_from(const std::map<int32_t, int32_t>& other)
{
    if (&other != &int_settings)
        int_settings = other;
}

double QZBackground::inq_parameter(int32_t key) const
{
    // A key that was never set reads as 0, the value has_parameters_in_range() treats as neutral,
    // so an absent parameter and one set to 0 act alike.
    const auto it = parameters.find(key);
    return it != parameters.end() ? it->second : 0.0;
}

void QZBackground::set_parameter(int32_t key, double value)
{
    parameters[key] = value;
    // The gains depend on these two parameters alone, so the other keys skip the recalculation.
    if (key == KEY_MATCH_STRENGTH || key == KEY_MATCH_BIAS)
        update_color_match();
    invalidate();
}

void QZBackground::copy_parameters_from(const std::map<int32_t, double>& other)
{
    if (&other == &parameters)
        return;
    parameters = other;
    update_color_match();
}

bool QZBackground::has_parameters_in_range(int32_t first, int32_t last) const
{
    // The map is ordered by key, so the walk starts at the first key not below `first` and ends
    // after `last`, both included. A NaN is unequal to 0 and therefore counts as set.
    for (auto it = parameters.lower_bound(first); it != parameters.end() && it->first <= last; ++it)
        if (!is_neutral_value(it->second))
            return true;
    return false;
}

// ---- colour match ------------------------------------------------------------------------------

void QZBackground::set_color_match(std::unique_ptr<BodySculpting::ChannelGains> gains)
{
    color_match = std::move(gains);
    update_color_match();
    invalidate();
}

void QZBackground::update_color_match()
{
    // Strength and bias live in the parameters map and the gains in color_match, so this has to
    // run after a change to either side. Without a match object it does nothing.
    if (color_match)
        color_match->update_gains(finite_or_zero(inq_parameter(KEY_MATCH_STRENGTH)),
                                  finite_or_zero(inq_parameter(KEY_MATCH_BIAS)));
}

void QZBackground::inq_color_match_gains(double& r0, double& r1, double& r2)
{
    if (!color_match) {
        // Gains of 1 leave colours unchanged, so callers need no separate test for a missing
        // match.
        r0 = r1 = r2 = 1.0;
        return;
    }
    update_color_match();
    r0 = color_match->inq_gain(0, false);
    r1 = color_match->inq_gain(1, false);
    r2 = color_match->inq_gain(2, false);
}

// ---- flags -----------------------------------------------------------------------------------------

void QZBackground::invalidate()
{
    // Dropping the composite alone would not ask for a repaint; drop_composite() is separate so
    // that render() and compose() can clear the cache while drawing without requesting another
    // redraw.
    redraw_needed = true;
    drop_composite();
}

void QZBackground::drop_composite()
{
    composite.reset();
    composite_profile.reset();
    composite_picture.reset();
}

void QZBackground::set_bt(bool value)
{
    bt = value;
    invalidate();
}

void QZBackground::set_option_flag(bool value)
{
    // Switching the option off leaves an already pending refresh in place; only switching it on
    // requests one.
    option_flag = value;
    if (value)
        refresh_pending = true;
}

void QZBackground::set_overlay_enabled(bool value)
{
    overlay_enabled = value;
    invalidate();
}

void QZBackground::set_foreground_only(bool value)
{
    foreground_only = value;
    invalidate();
}

void QZBackground::set_foreground_plain(bool value)
{
    foreground_plain = value;
    invalidate();
}

void QZBackground::set_placement(const ZSimilarity& value)
{
    placement = value;
    invalidate();
}

// To be called when the photograph's pixels were changed in place: its pointer is then still the
// same, and render() can notice the change only by this counter.
void QZBackground::note_picture_changed()
{
    ++picture_generation;
}

// ---- stacks ----------------------------------------------------------------------------------------------

const std::vector<std::shared_ptr<BGLayer>>& QZBackground::inq_stack(int stack) const
{
    return valid_stack(stack) ? stacks[stack] : no_layers;
}

std::shared_ptr<BGLayer> QZBackground::create_layer(int kind)
{
    return BGLayer::create(kind, this);
}

std::shared_ptr<BGLayer> QZBackground::add_new_layer(int stack, int kind)
{
    if (!valid_stack(stack))
        return nullptr;
    std::shared_ptr<BGLayer> layer = create_layer(kind);
    if (!layer)
        return nullptr;
    stacks[stack].push_back(layer);
    invalidate();
    return layer;
}

void QZBackground::add_default_color_layer()
{
    auto layer = std::make_shared<BGFlatColorLayer>(this);
    // A bluish grey at full opacity, added on top of whatever stack 0 already holds.
    layer->set_colour(ZFloatColour(0.32, 0.37, 0.41, 1.0));
    stacks[0].push_back(layer);
    invalidate();
}

void QZBackground::insert_layer(std::shared_ptr<BGLayer> layer, int stack, int position)
{
    if (!layer || !valid_stack(stack))
        return;
    std::vector<std::shared_ptr<BGLayer>>& list = stacks[stack];
    // A negative position or one at or past the end appends, which puts the layer on top because
    // stacks are drawn from first to last.
    if (position < 0 || position >= int(list.size()))
        list.push_back(std::move(layer));
    else
        list.insert(list.begin() + position, std::move(layer));
    invalidate();
}

void QZBackground::remove_layer(const std::shared_ptr<BGLayer>& layer, int stack)
{
    if (!layer || !valid_stack(stack))
        return;
    std::vector<std::shared_ptr<BGLayer>>& list = stacks[stack];
    // Layers are matched by object identity, not by content, and only the first match goes. A
    // layer that is not in the stack changes nothing and causes no redraw.
    const auto it = std::find(list.begin(), list.end(), layer);
    if (it == list.end())
        return;
    list.erase(it);
    invalidate();
}

void QZBackground::move_layer(const std::shared_ptr<BGLayer>& layer, int stack, int position)
{
    // Held here: the stack may have held the last other reference.
    const std::shared_ptr<BGLayer> kept = layer;
    // The position counts in the list after the removal: in A, B, C, moving A to 1 first leaves B,
    // C and then gives B, A, C; moving it to 2 appends it, giving B, C, A. A layer not yet in the
    // stack is simply inserted.
    remove_layer(kept, stack);
    insert_layer(kept, stack, position);
    invalidate();
}

void QZBackground::copy_layers_from(const QZBackground& other)
{
    for (int s = 0; s < STACK_COUNT; ++s) {
        // The clones are gathered aside and moved in at the end, so a stack is not replaced while
        // it is still being read, even when `other` is this same object.
        std::vector<std::shared_ptr<BGLayer>> copies;
        copies.reserve(other.stacks[s].size());
        for (const std::shared_ptr<BGLayer>& layer : other.stacks[s])
            copies.push_back(layer->clone());
        stacks[s] = std::move(copies);
    }
    invalidate();
}

namespace {

bool is_empty_image_layer(const BGLayer& layer)
{
    // Layers of other classes fail the cast and are never counted as empty, so a flat colour
    // without any file is kept.
    const auto* image = dynamic_cast<const BGImageLayer*>(&layer);
    return image != nullptr && !image->has_path();
}

} // namespace

void QZBackground::remove_empty_image_layers()
{
    for (auto& list : stacks)
        std::erase_if(list, [](const std::shared_ptr<BGLayer>& layer) { return is_empty_image_layer(*layer); });
}

int32_t QZBackground::inq_first_empty_image_layer(int stack) const
{
    // An invalid stack number yields the shared empty list, so it ends in -1 like a stack without
    // an empty image layer.
    const std::vector<std::shared_ptr<BGLayer>>& list = inq_stack(stack);
    for (size_t i = 0; i < list.size(); ++i)
        if (is_empty_image_layer(*list[i]))
            return int32_t(i);
    return -1;
}

bool QZBackground::has_color_layer(int stack) const
{
    for (const auto& layer : inq_stack(stack))
        if (layer->inq_type() == BGLayer::KIND_FLAT_COLOUR || layer->inq_type() == BGLayer::KIND_GRADIENT)
            return true;
    return false;
}

bool QZBackground::has_covering_layer(int stack, const ZDoubleRect& rect) const
{
    for (const auto& layer : inq_stack(stack))
        if (layer->covers(rect))
            return true;
    return false;
}

bool QZBackground::has_foreground_image_layer() const
{
    for (const auto& layer : stacks[1])
        if (layer->inq_type() == BGLayer::KIND_IMAGE)
            return true;
    return false;
}

void QZBackground::render_overlay_layers(ZGeneralPixelMap& image, const ZIntRect& rect,
                                         const std::shared_ptr<ZICC>& profile)
{
    // These layers go straight onto the caller's image and never into the kept composite, so they
    // are drawn anew on each call.
    if (!overlay_enabled)
        return;
    const ZDoubleRect region(rect);
    for (const auto& layer : stacks[2])
        layer->render(image, profile, region);
}

namespace {

// The placed bounds as whole pixels, limited to the 32-bit range; empty when
// they are not finite.
ZIntRect whole_pixels(const ZDoubleRect& r)
{
    if (r.empty || !std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) ||
        !std::isfinite(r.bottom))
        return ZIntRect();
    // Clamping to 2^30 either way keeps the conversion to int defined and leaves room for rounding
    // outwards: a left edge of -5e12 becomes -1073741824.
    constexpr double lo = -(1 << 30), hi = 1 << 30;
    ZDoubleRect c = r;
    c.left = std::clamp(c.left, lo, hi);
    c.right = std::clamp(c.right, lo, hi);
    c.top = std::clamp(c.top, lo, hi);
    c.bottom = std::clamp(c.bottom, lo, hi);
    return c.inq_outer_int_rect();
}

} // namespace

ZIntRect QZBackground::inq_image_layers_bounds() const
{
    ZIntRect bounds;
    for (const auto& layer : stacks[0])
        if (const auto* image = dynamic_cast<const BGImageLayer*>(layer.get())) {
            const ZIntRect r = whole_pixels(image->inq_bounds_polygon().inq_bounding_rect());
            // Layers without usable bounds are skipped, so the result stays empty when stack 0 has
            // no placed image.
            if (!r.empty)
                bounds.unite(r);
        }
    return bounds;
}

ZIntRect QZBackground::inq_extent(int32_t width, int32_t height) const
{
    // The starting area is twice the picture's size with the picture in its middle: for 4000 x
    // 3000 it runs from -2000 to 6000 across and from -1500 to 4500 down. Sums are taken in 64
    // bits and limited afterwards, since doubling a large side could overflow; image layers of all
    // stacks can then only widen it.
    const int64_t left = -(int64_t(width) / 2), top = -(int64_t(height) / 2);
    auto limited = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    ZIntRect extent(limited(left), limited(top), limited(left + 2 * int64_t(width)),
                    limited(top + 2 * int64_t(height)));
    for (const auto& list : stacks)
        for (const auto& layer : list)
            if (const auto* image = dynamic_cast<const BGImageLayer*>(layer.get())) {
                const ZIntRect r = whole_pixels(image->inq_bounds_polygon().inq_bounding_rect());
                if (!r.empty)
                    extent.unite(r);
            }
    return extent;
}

// ---- compositing ----------------------------------------------------------------------------------------

std::shared_ptr<ZGeneralPixelMap> QZBackground::render(const std::shared_ptr<ZGeneralPixelMap>& image,
                                                       const std::shared_ptr<ZICC>& profile, const ZIntRect& rect,
                                                       bool skip_foreground)
{
    if (!image)
        return image;
    // Two handles share ownership when neither orders before the other. This compares the owners
    // without reading the picture; pixels changed in place are caught by picture_generation
    // instead.
    const bool same_picture = !composite_picture.owner_before(image) && !image.owner_before(composite_picture);
    if (composite && same_picture && composite_generation == picture_generation && composite_rect == rect &&
        composite_skip_foreground == skip_foreground && profiles_equal(composite_profile, profile))
        return composite;
    drop_composite();
    // Without a mask, or with a rectangle that cannot be drawn, the input picture itself is
    // returned, so a caller must not assume that the result has the rectangle's size.
    if (!subject_mask || !drawable(rect))
        return image;
    if (foreground_only)
        compose_foreground_only(profile, rect);
    else
        compose(*image, profile, rect, skip_foreground);
    if (!composite)
        return image;
    // The keys of the cache are recorded only once a composite exists; each of them takes part in
    // the test at the top, and anything new that affects the drawing must either join that test or
    // call invalidate().
    composite_profile = profile;
    composite_picture = image;
    composite_generation = picture_generation;
    composite_rect = rect;
    composite_skip_foreground = skip_foreground;
    return composite;
}

void QZBackground::compose(const ZGeneralPixelMap& image, const std::shared_ptr<ZICC>& profile, const ZIntRect& rect,
                           bool skip_foreground)
{
    const ZDoubleRect region(rect);
    std::vector<BGLayer*> visible;
    bool covered = false;
    for (const auto& layer : stacks[0]) {
        if (layer->is_invisible())
            continue;
        // A layer that covers the whole region hides those below it, so they are not drawn: with
        // original, gradient, image and a covering gradient, only gradient and image remain.
        // Invisible layers are skipped before this test, otherwise one of them could remove the
        // visible layers beneath it.
        if (layer->covers(region)) {
            visible.clear();
            covered = true;
        }
        visible.push_back(layer.get());
    }
    // The untouched photograph: the picture itself.
    if (visible.size() == 1 && visible[0]->inq_type() == BGLayer::KIND_ORIGINAL_IMAGE && !has_any_adjustments() &&
        rect == ZIntRect(0, 0, image.width, image.height)) {
        // An empty composite tells render() to return its input picture, which avoids an
        // allocation and a full redraw.
        drop_composite();
        return;
    }
    // Without the working images (a project read before any unmixing) there is
    // nothing to take the composite's depth from: nothing is drawn.
    if (!unmixed_background || !is_bgra(*unmixed_background) || !drawable(rect)) {
        drop_composite();
        return;
    }
    auto made = std::make_shared<ZGeneralPixelMap>(rect.inq_width(), rect.inq_height(), unmixed_background->type);
    ++compose_count;
    // Where no layer covers the region, gaps must show opaque black; under a covering layer the
    // start value does not matter to the eye, so clearing is enough.
    if (!covered)
        made->fill(ZFloatColour(0.0, 0.0, 0.0, 1.0));
    else
        made->clear();
    // Stored before the drawing, so the early returns below still leave a finished composite
    // behind.
    composite = made;
    for (BGLayer* layer : visible)
        layer->render(*made, profile, region);
    // Tone and blur belong to the background alone, so they have to run before the foreground
    // layers are drawn.
    if (has_background_adjustments()) {
        apply_adjustments(*made, KeySet::Background);
        // The sharp line's height is measured from the top of the picture as it is seen,
        // as the gradients' points are; a pixel map keeps the picture's bottom row first, so
        // the region's rows run upwards: the blur is given the region as seen (its top the
        // mask's height less its bottom) with the line mirrored into the composite's rows.
        const double H = mask_height;
        // With a mask 1000 high and a region from 200 to 600, the region as seen is 400 to 800. A
        // line at 0.5 lies at 500, which is 100 rows below that top, and flipping puts it at row
        // 300 of the 400 composite rows.
        apply_depth_of_field(
            *made, ZDoubleRect(ZDoublePoint(region.left, H - region.bottom), region.inq_width(), region.inq_height()),
            true);
    }
    if (skip_foreground)
        return;
    // Keys 14 to 24 are the foreground's tone, temperature and tint. When one is set, the
    // foreground is drawn into a cleared map of its own, adjusted there and laid over the
    // background; adjusting it in the composite would change the background as well.
    if (!foreground_plain && has_parameters_in_range(14, 24)) {
        if (stacks[1].empty())
            return;
        const int type = made->inq_bytes_per_channel() == 2 ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8;
        ZGeneralPixelMap foreground(made->width, made->height, type);
        foreground.clear();
        for (const auto& layer : stacks[1])
            layer->render(foreground, profile, region);
        apply_adjustments(foreground, KeySet::Foreground);
        made->composite(foreground, 1.0);
    } else {
        // With nothing to adjust, the layers can be drawn straight onto the composite, which saves
        // a second full-size map.
        for (const auto& layer : stacks[1])
            layer->render(*made, profile, region);
    }
}

// Draws only the unmixed foreground, placed by `placement`, on a cleared map; layers, adjustments
// and blur take no part. Both working images are needed: the foreground for its pixels, the
// background for the depth of the result.
void QZBackground::compose_foreground_only(const std::shared_ptr<ZICC>& profile, const ZIntRect& rect)
{
    if (!unmixed_background || !is_bgra(*unmixed_background) || !unmixed_foreground ||
        !is_bgra(*unmixed_foreground) || !drawable(rect)) {
        drop_composite();
        return;
    }
    auto made = std::make_shared<ZGeneralPixelMap>(rect.inq_width(), rect.inq_height(), unmixed_background->type);
    ++compose_count;
    made->clear();
    composite = made;
    std::shared_ptr<ZGeneralPixelMap> source = unmixed_foreground;
    if (needs_conversion(profile)) {
        // The conversion works in place, so it runs on a copy; otherwise the working image would
        // leave the working profile for good and be converted again at the next drawing.
        source = std::make_shared<ZGeneralPixelMap>(*unmixed_foreground);
        convert_in_place(*source, make_empty_profile(), profile);
    }
    if (source->type != made->type) {
        // A copy made for the profile conversion can be changed as it is; only the shared working
        // image still needs one before its depth is altered.
        if (source == unmixed_foreground)
            source = std::make_shared<ZGeneralPixelMap>(*unmixed_foreground);
        source->match_depth(made->type);
    }
    ZPixelMapPyramid pyramid(source, true, false);
    // Both rectangles have the same size, so this only shifts: the rectangle's corner goes to
    // pixel 0, 0 without scaling.
    const ZSimilarity view =
        ZSimilarity::from_rects(ZDoubleRect(rect), ZDoubleRect(ZDoublePoint(0, 0), made->width, made->height));
    made->flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRZ;
    made->warp_transformed(pyramid, view * placement);
}

void QZBackground::apply_adjustments(ZGeneralPixelMap& target, KeySet keys) const
{
    if (!is_bgra(target))
        return;
    // Key of "IB" / "FB"; temperature and tint follow the nine tone keys.
    const int base = keys == KeySet::Background ? 0 : 14;
    // Offsets count from the base, so 9 is "IT" for the background and, from 14, "FT" (23) for the
    // foreground.
    auto value = [&](int offset) { return finite_or_zero(inq_parameter(base + offset)); };
    // Four units double a gain. A temperature of 4 with tint 0 gives a = 2 and b = 1, hence red 2,
    // green 1, blue 0.5; a tint of 4 alone gives red 0.5, green 2, blue 0.5. Both at 0 leave all
    // gains at 1.
    const double a = std::exp2(value(9) * 0.25);
    const double b = std::exp2(value(10) * 0.25);
    BrightenCurveParameters p;
    p.a = value(0);
    p.c = value(1);
    p.e = value(2);
    p.g = value(3);
    p.l = value(4);
    p.gain_red = a / b;
    p.gain_green = b;
    p.gain_blue = 1.0 / (b * a);
    p.power = 1.0;
    p.knee = 0.5;
    p.hardness = 0.5;
    p.A = value(5);
    p.B = value(6);
    p.C = value(7);
    p.D = value(8);
    std::unique_ptr<BrightenInternal> operation;
    // The operation's channel type has to match the target's depth, because it reads and writes
    // the pixels as that type.
    if (target.inq_bytes_per_channel() == 2)
        operation = std::make_unique<BrightenInternalTyped<uint16_t>>(3);
    else
        operation = std::make_unique<BrightenInternalTyped<uint8_t>>(3);
    // The tables hold the curve for these parameters and must be built before the bands run.
    operation->build_tables(p);
    // A per-pixel mapping: the bands may read and write the target itself.
    ZIntRect whole(0, 0, target.width, target.height);
    BodySculpting::apply_banded(*operation, target, &target, whole);
}

// Blur radius, line and spread are stored as fractions of the mask's height, so the look stays the
// same at any zoom. `view_rect` is the part of the picture that the target shows, and `flip` is
// for targets whose rows run upwards.
void QZBackground::apply_depth_of_field(ZGeneralPixelMap& target, const ZDoubleRect& view_rect, bool flip) const
{
    if (view_rect.is_empty() || !is_bgra(target) || !subject_mask)
        return;
    const double H = subject_mask->height;
    const double h = target.height;
    const double y0 = view_rect.top, y1 = view_rect.bottom;
    // Target rows per picture unit. For a mask 1000 high, a view 400 high and a target of 200 rows
    // this is 0.5, and a radius parameter of 0.01 becomes 1000 * 0.01 * 0.5 = 5 rows. The empty
    // view was refused above, so the divisor is not 0.
    const double s = h / (y1 - y0);
    const double radius = H * inq_parameter(KEY_BLUR_RADIUS) * s;
    // Written as a negated comparison so that NaN is refused too; a radius of half a row or less
    // is left undrawn.
    if (!(radius > 0.5) || !std::isfinite(radius))
        return;
    double line = (inq_parameter(KEY_BLUR_LINE) * H - y0) * s;
    if (flip)
        line = h - line;
    const double spread = inq_parameter(KEY_BLUR_SPREAD) * H * s;
    if (!std::isfinite(line) || !std::isfinite(spread))
        return;
    // Blurring a pixel needs its unblurred neighbours, so the source has to be a copy while the
    // target is overwritten.
    const ZGeneralPixelMap copy(target);
    BodySculpting::DepthOfFieldSettings settings;
    settings.max_blur = radius;
    settings.focus_row = line;
    settings.half_depth = spread;
    BodySculpting::blur_image_with_dof(settings, target, copy,
                                       ZDoubleRect(ZDoublePoint(0, 0), target.width, target.height));
}

void QZBackground::apply_background_effects(ZGeneralPixelMap& target, const ZDoubleRect& view_rect, bool flip) const
{
    // Same order as in compose(), tone first and blur second, so that both ways give the same
    // look.
    apply_adjustments(target, KeySet::Background);
    apply_depth_of_field(target, view_rect, flip);
}

void QZBackground::apply_foreground_adjustments(ZGeneralPixelMap& target) const
{
    apply_adjustments(target, KeySet::Foreground);
}

// ---- record keys ----------------------------------------------------------------------------------------

const char* QZBackground::gradient_key_name(int index)
{
    return index >= 0 && index < INT_SETTING_COUNT ? int_setting_keys[index] : nullptr;
}

const char* QZBackground::layer_key_name(int key)
{
    // Null for a number outside the table; write_settings() relies on this to pass over map
    // entries that have no name.
    return key >= 0 && key < PARAMETER_COUNT ? parameter_keys[key] : nullptr;
}

void QZBackground::write_settings(QZRecord& record) const
{
    // The integer settings are written even when they are 0, whereas only parameters that were set
    // get an entry.
    for (int i = 0; i < INT_SETTING_COUNT; ++i)
        record.add_double(int_setting_keys[i], inq_int_setting(i));
    record.add_bool(enabled_key_name(), enabled);
    for (const auto& [key, value] : parameters)
        if (const char* name = layer_key_name(key))
            record.add_double(name, value);
    record.add_bool(bt_key_name(), bt);
}

void QZBackground::read_settings(const QZRecord& record)
{
    // An entry that is missing, not finite or out of range leaves the current setting alone, so
    // reading into a used object keeps its old values there.
    for (int i = 0; i < INT_SETTING_COUNT; ++i) {
        double v = 0;
        if (!record.get_double(int_setting_keys[i], v) || !std::isfinite(v))
            continue;
        // Rounds to the nearest whole number with halves going down: 2.5 gives 2, 2.6 gives 3 and
        // -2.5 gives -3. The range test has to come before the cast, which is undefined for a
        // value that does not fit.
        const double rounded = std::ceil(v - 0.5);
        if (rounded < std::numeric_limits<int32_t>::min() || rounded > std::numeric_limits<int32_t>::max())
            continue;
        set_int_setting(i, int32_t(rounded));
    }
    for (int key = 0; key < PARAMETER_COUNT; ++key) {
        double v = 0;
        // Going through set_parameter() keeps the colour match's gains in step with the values
        // read.
        if (record.get_double(parameter_keys[key], v) && std::isfinite(v))
            set_parameter(key, v);
    }
    // The value set before each query is the default for a record without that entry: enabled is
    // true, bt is false.
    bool flag = true;
    record.get_bool(enabled_key_name(), flag);
    set_enabled(flag);
    flag = false;
    record.get_bool(bt_key_name(), flag);
    set_bt(flag);

    if (std::shared_ptr<BGLayer> layer = BGLayer::read_legacy_record(record, this)) {
        double opacity = 0;
        if (record.get_double(legacy_layer_key_name(), opacity) && std::isfinite(opacity))
            layer->set_opacity(opacity);
        // Position -1 appends, so a layer read from the old form of record lies on top of those
        // already in stack 0. Its opacity is set first, while only this function holds it.
        insert_layer(layer, 0, -1);
    }
}
