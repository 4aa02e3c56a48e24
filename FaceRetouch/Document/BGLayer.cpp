/*
 * Stores, restores and draws the layers of a background: a flat colour, a gradient, a picture file
 * or the working image. read_record and read_legacy_record choose the class by its stored kind and
 * let read_fields fetch the rest. Drawing maps a region in background coordinates onto the
 * target's pixels and blends over what is there, while covers tells whether the layer would hide
 * everything beneath. Accepted changes end in changed, which invalidates the owner. BGImageLayer
 * caches its decoded file inside const methods, and its covers depends on a load having filled
 * that cache.
 */
#include "FaceRetouch/Document/BGLayer.h"

#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "Utility/Colour/ZColourTransform.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZException.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZQuad.h"
#include "Utility/Geometry/ZSimilarity.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"


#include <algorithm>
#include <cmath>

namespace {

// These keys are part of the stored format: a changed key leaves existing records without that
// field.
constexpr char KEY_KIND[] = "TC";
constexpr char KEY_OPACITY[] = "OP";
constexpr char KEY_LEGACY_KIND[] = "RT";

// The record character of each stored kind.
char kind_character(int kind)
{
    // Inverse of kind_of_character, so a new stored kind needs a case in both. 0 stands for no
    // kind in either direction.
    switch (kind) {
    case BGLayer::KIND_FLAT_COLOUR:
        return 'F';
    case BGLayer::KIND_GRADIENT:
        return 'G';
    case BGLayer::KIND_IMAGE:
        return 'I';
    default:
        return 0;
    }
}

int kind_of_character(uint8_t c)
{
    switch (c) {
    case 'F':
        return BGLayer::KIND_FLAT_COLOUR;
    case 'G':
        return BGLayer::KIND_GRADIENT;
    case 'I':
        return BGLayer::KIND_IMAGE;
    default:
        return 0;
    }
}

bool is_bgra(const ZGeneralPixelMap& map)
{
    // The drawing code steps through rows four samples at a time, so a map of another layout must
    // be turned away before it.
    return (map.type == ZGeneralPixelMap::BGRA8 || map.type == ZGeneralPixelMap::BGRA16) && map.has_pixels();
}

// The default profile where none is given.
const ZICC& profile_or_default(const std::shared_ptr<ZICC>& profile)
{
    // Built once and kept, so a reference to it stays valid; the other reference lasts only as
    // long as the caller's profile.
    static const ZICC default_profile;
    return profile ? *profile : default_profile;
}

// The colour brought from the default profile to `to` by Little CMS; nothing
// for no profile or the default one.
void colour_from_default(ZFloatColour& colour, const std::shared_ptr<ZICC>& to)
{
    if (!to || to->is_empty())
        return;
    ZColourTransform transform(ZICC(), *to);
    float rgb[3] = {colour.r, colour.g, colour.b};
    // A failed transform leaves the colour as it was.
    if (transform.transform_colour(rgb)) {
        colour.r = rgb[0];
        colour.g = rgb[1];
        colour.b = rgb[2];
    }
}

// A BGRA map brought from one profile to another by Little CMS (no profile:
// the default one); nothing when the two are the same.
void map_between_profiles(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to)
{
    const ZICC& a = profile_or_default(from);
    const ZICC& b = profile_or_default(to);
    if (a == b)
        return;
    ZColourTransform transform(a, b);
    transform.transform_pixel_map(map);
}

bool is_finite_rect(const ZDoubleRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// A region the view can show: finite and of some height (the view's scale is
// target height / region height).
bool is_drawable_region(const ZDoubleRect& region)
{
    return is_finite_rect(region) && region.inq_height() > 0;
}

// The similarity that shows `region` of the background on a width x height
// map: uniform scale from the heights, centre onto centre.
ZSimilarity view_transform(const ZDoubleRect& region, int width, int height)
{
    // The widths have no say in the scale: a 400 x 200 region on a 100 x 100 map is halved, its
    // centre goes to (50, 50), and its left and right quarters fall outside the map.
    return ZSimilarity::from_rects(region, ZDoubleRect(ZDoublePoint(0, 0), width, height));
}

int round_half_down_int(double v)
{
    // Halves go down: 2.5 gives 2 and 2.6 gives 3. The caller must bound the value first, as
    // converting a double beyond the range of int is undefined.
    return int(std::ceil(v - 0.5));
}

// The region taken into a picture's pixels through `to_picture` and rounded out
// to whole pixels (ceil(v - 0.5)) lies inside (0, 0, width, height).
bool lies_inside(const ZSimilarity& to_picture, const ZDoubleRect& region, int width, int height)
{
    // A turned region becomes a slanted quad in picture pixels. The picture is upright there, so
    // the quad lies inside exactly when its bounding box does.
    const ZDoubleRect box = to_picture.map_rect(region).inq_bounding_rect();
    if (!is_finite_rect(box))
        return false;
    // Keeps the conversions to int below within range.
    const double limit = 1 << 30;
    if (box.left < -limit || box.top < -limit || box.right > limit || box.bottom > limit)
        return false;
    // The rounding tolerates an overhang of less than half a pixel: a left edge at -0.4 rounds to
    // 0 and passes, one at -0.5 rounds to -1 and fails.
    return round_half_down_int(box.left) >= 0 && round_half_down_int(box.top) >= 0 &&
           round_half_down_int(box.right) <= width && round_half_down_int(box.bottom) <= height;
}

// The mesh warp places corners in 24.8 fixed point: coordinates beyond this
// cannot be drawn.
bool is_placeable(const ZSimilarity& transform, double width, double height)
{
    const ZDoubleRect box = transform.map_rect(ZDoubleRect(ZDoublePoint(0, 0), width, height)).inq_bounding_rect();
    // 2^22 pixels times 256 is 2^30, which still fits a signed 32-bit number.
    const double limit = 1 << 22;
    return is_finite_rect(box) && box.left > -limit && box.top > -limit && box.right < limit && box.bottom < limit;
}

// A colour value as a sample of full scale M: 0 at or below 0 (and for NaN), M
// at or above 1, else ceil(v x M - 0.5).
uint64_t quantise(double v, uint64_t full)
{
    // Written as a negation because every comparison with NaN is false; v <= 0 would let NaN
    // through to the integer conversion.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return full;
    // For example 0.5 at full scale 255 gives ceil(127.5 - 0.5) = 127.
    return uint64_t(std::ceil(v * double(full) - 0.5));
}

// Writes gradient colours over the pixels of a BGRA8 or BGRA16 map at the
// quantised opacity.
template <typename Sample, uint64_t M, int Shift>
struct GradientPixels {
    uint64_t q;

    void put(Sample* p, const uint64_t* bgr) const
    {
        // Full opacity has its own branch because the shift below divides by M + 1: white over
        // anything would come out as 255 * 255 >> 8 = 254.
        if (q == M) {
            p[0] = Sample(bgr[0]);
            p[1] = Sample(bgr[1]);
            p[2] = Sample(bgr[2]);
            p[3] = Sample(M);
            return;
        }
        // Weighted mean of old and new sample. In 8 bits, 200 under 100 at q = 127 gives (200 *
        // 128 + 100 * 127) >> 8 = 149.
        for (int c = 0; c < 3; ++c)
            p[c] = Sample((uint64_t(p[c]) * (M - q) + bgr[c] * q) >> Shift);
        // The remaining transparencies multiply, so alpha never falls: at q = 127 an empty pixel
        // gets 255 - 255 * 128 / 255 = 127, and a solid one stays at 255.
        p[3] = Sample(M - ((M - p[3]) * (M - q)) / M);
    }
};

// The gradient's points are relative to the picture as it is seen, y downwards from its
// top; a pixel map keeps the picture's bottom row first, so the frame's rows run from the
// map's last row to its first.
struct GradientFrame {
    ZDoublePoint origin;  // the region's top-left as seen, in relative units
    // Stays at 1, the whole picture, when the owner has no mask size to measure against.
    double sx = 1;        // the region's size in relative units
    double sy = 1;
    ZDoublePoint p0, p1;
    double c0[3], c1[3];  // red, green, blue
};

template <typename Sample, uint64_t M, int Shift>
void draw_gradient(ZGeneralPixelMap& target, const GradientFrame& f, double opacity)
{
    const GradientPixels<Sample, M, Shift> pixels{quantise(opacity, M)};
    uint64_t first[3], second[3];  // colour 0 and colour 1 as B, G, R samples
    // The frame holds red, green, blue while pixels hold blue, green, red, hence 2 - c. The end
    // colours are quantised once here, as they fill everything beyond the two points.
    for (int c = 0; c < 3; ++c) {
        first[c] = quantise(f.c0[2 - c], M);
        second[c] = quantise(f.c1[2 - c], M);
    }
    const int w = target.width, h = target.height;
    const double ux = f.p1.x - f.p0.x, uy = f.p1.y - f.p0.y;
    const double length2 = ux * ux + uy * uy;
    // True for points closer than 0.001 and also for NaN, so the division by length2 further down
    // always has a usable divisor.
    if (!(length2 >= 1e-6)) {
        // No direction: colour 1 above point 0's row, colour 0 from it on.
        const double k = std::ceil((f.p0.y - f.origin.y) * h / f.sy - 0.5);
        // clamp passes NaN through, so it is caught first; the clamp then keeps the split within
        // the map. With point 0 at half height of a fully shown picture and h = 100, k is 50: the
        // upper 50 rows get colour 1.
        const int split = std::isnan(k) ? 0 : int(std::clamp(k, 0.0, double(h)));
        for (int i = 0; i < h; ++i) {
            Sample* p = reinterpret_cast<Sample*>(target.row(h - 1 - i));
            const uint64_t* colour = i < split ? second : first;
            for (int j = 0; j < w; ++j, p += 4)
                pixels.put(p, colour);
        }
        return;
    }
    // Projects a position onto the line between the points: 0 at point 0, 1 at point 1, and equal
    // along lines perpendicular to it.
    auto t_of = [&](double x, double y) { return ((x - f.p0.x) * ux + (y - f.p0.y) * uy) / length2; };
    // t is linear in x and y, so its value at one corner and its change per pixel describe the
    // whole map. From (0, 0) to (0, 1) over 100 rows, dx is 0, dy is 0.01, and the top row's pixel
    // centres have t = 0.005.
    const double t0 = t_of(f.origin.x, f.origin.y);
    const double dx = (t_of(f.origin.x + f.sx, f.origin.y) - t0) / w;
    const double dy = (t_of(f.origin.x, f.origin.y + f.sy) - t0) / h;
    for (int i = 0; i < h; ++i) {
        Sample* p = reinterpret_cast<Sample*>(target.row(h - 1 - i));
        for (int j = 0; j < w; ++j, p += 4) {
            // From the pixel's indices rather than by running sums, so that long
            // rows do not drift across a rounding step.
            const double t = t0 + (j + 0.5) * dx + (i + 0.5) * dy;
            // Beyond either point the end colour continues unchanged, so the gradient fills the
            // map. A NaN t fails both tests and is quantised to 0 below.
            if (t <= 0) {
                pixels.put(p, first);
            } else if (t >= 1) {
                pixels.put(p, second);
            } else {
                uint64_t bgr[3];
                // Mixed in floating point and quantised once, so the rounding of the end colours
                // does not add to that of the result.
                for (int c = 0; c < 3; ++c)
                    bgr[c] = quantise(f.c0[2 - c] + t * (f.c1[2 - c] - f.c0[2 - c]), M);
                pixels.put(p, bgr);
            }
        }
    }
}

} // namespace

BGLayer::BGLayer(QZBackground* owner_in)
    : owner(owner_in)
{
}

BGLayer::~BGLayer() = default;

// Renders the layer alone, with its opacity already applied by render. A bytes_per_channel other
// than 2 gives an 8-bit map. BGImageLayer turns this around: there render is built on render_new.
std::shared_ptr<ZGeneralPixelMap> BGLayer::render_new(int width, int height, int bytes_per_channel,
                                                      const std::shared_ptr<ZICC>& profile,
                                                      const ZDoubleRect& region) const
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto map = std::make_shared<ZGeneralPixelMap>(width, height,
                                                  bytes_per_channel == 2 ? ZGeneralPixelMap::BGRA16
                                                                         : ZGeneralPixelMap::BGRA8);
    // render blends into what the map holds, so it must start out cleared.
    map->clear();
    render(*map, profile, region);
    return map;
}

void BGLayer::changed()
{
    // A layer may stand without a background; its setters then only store the value.
    if (owner != nullptr)
        owner->invalidate();
}

void BGLayer::set_opacity(double value)
{
    // NaN is ignored and the old opacity stays. Other values are stored as given, without a clamp.
    if (std::isnan(value))
        return;
    opacity = value;
    changed();
}

std::shared_ptr<BGLayer> BGLayer::create(int kind, QZBackground* owner)
{
    // BGOriginalImageLayer has no case, as it needs a role and a size that these parameters do not
    // carry.
    switch (kind) {
    case KIND_FLAT_COLOUR:
        return std::make_shared<BGFlatColorLayer>(owner);
    case KIND_GRADIENT:
        return std::make_shared<BGGradientColorLayer>(owner);
    case KIND_IMAGE:
        return std::make_shared<BGImageLayer>(owner);
    default:
        return nullptr;
    }
}

// Null for an unreadable record, a missing or unknown kind, or a missing field of the class: a
// layer is restored completely or not at all. The kind has to be read first, because it decides
// which class interprets the remaining fields.
std::shared_ptr<BGLayer> BGLayer::read_record(ZRStream& in, int length, QZBackground* owner)
{
    QZRecord record;
    if (record.read(in, length) != 0)
        return nullptr;
    uint8_t c = 0;
    if (!record.get_byte(KEY_KIND, c))
        return nullptr;
    std::shared_ptr<BGLayer> layer = create(kind_of_character(c), owner);
    if (!layer)
        return nullptr;
    // The opacity is optional; without it the layer keeps the one it was constructed with.
    double opacity = 0;
    if (record.get_double(KEY_OPACITY, opacity))
        layer->set_opacity(opacity);
    return layer->read_fields(record) ? layer : nullptr;
}

// Takes a record the caller has already read. The kind is a number here instead of a character,
// and no opacity is looked up, so the constructor's value stays. The other fields go through the
// same read_fields as in read_record.
std::shared_ptr<BGLayer> BGLayer::read_legacy_record(const QZRecord& record, QZBackground* owner)
{
    uint8_t old_kind = 0;
    if (!record.get_byte(KEY_LEGACY_KIND, old_kind))
        return nullptr;
    // Indexed by the stored number: 1 is an image, 2 a flat colour, 3 a gradient. 0 is no kind,
    // and numbers from 4 up are stopped before the lookup.
    static constexpr int kinds[] = {0, KIND_IMAGE, KIND_FLAT_COLOUR, KIND_GRADIENT};
    std::shared_ptr<BGLayer> layer = old_kind < 4 ? create(kinds[old_kind], owner) : nullptr;
    if (!layer)
        return nullptr;
    return layer->read_fields(record) ? layer : nullptr;
}

void BGLayer::write_record(ZWStream& out) const
{
    QZRecord record;
    record.add_byte(KEY_KIND, uint8_t(kind_character(inq_type())));
    record.add_double(KEY_OPACITY, opacity);
    // The class adds its own fields to the same record, so their keys must differ from those of
    // kind and opacity.
    write_fields(record);
    record.write(out);
}

// ---- flat colour ----------------------------------------------------------------

std::shared_ptr<BGLayer> BGFlatColorLayer::clone() const
{
    return std::make_shared<BGFlatColorLayer>(*this);
}

bool BGFlatColorLayer::read_fields(const QZRecord& record)
{
    return record.get_colour("BC", colour);
}

void BGFlatColorLayer::write_fields(QZRecord& record) const
{
    record.add_colour("BC", colour);
}

bool BGFlatColorLayer::covers(const ZDoubleRect&) const
{
    // A flat colour has no edges, so the region does not matter.
    return is_opaque();
}

void BGFlatColorLayer::render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                              const ZDoubleRect&) const
{
    if (!is_bgra(target))
        return;
    // Converts a copy: the layer's own colour stays in the default profile and can be drawn for
    // any target.
    ZFloatColour c = colour;
    colour_from_default(c, profile);
    target.blend_colour(c, inq_opacity());
}

void BGFlatColorLayer::set_colour(const ZFloatColour& value)
{
    colour = value;
    changed();
}

// ---- gradient ---------------------------------------------------------------------

std::shared_ptr<BGLayer> BGGradientColorLayer::clone() const
{
    return std::make_shared<BGGradientColorLayer>(*this);
}

bool BGGradientColorLayer::read_fields(const QZRecord& record)
{
    // Stops at the first missing field and may leave earlier ones overwritten; the record readers
    // then discard the whole layer.
    return record.get_colour("G0", colours[0]) && record.get_colour("G1", colours[1]) &&
           record.get_point("G2", points[0]) && record.get_point("G3", points[1]);
}

void BGGradientColorLayer::write_fields(QZRecord& record) const
{
    record.add_colour("G0", colours[0]);
    record.add_colour("G1", colours[1]);
    record.add_point("G2", points[0]);
    record.add_point("G3", points[1]);
}

bool BGGradientColorLayer::covers(const ZDoubleRect& region) const
{
    // Colours run on past both points, so an opaque gradient fills any region that render accepts.
    return is_opaque() && is_drawable_region(region);
}

void BGGradientColorLayer::render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>&,
                                  const ZDoubleRect& region) const
{
    if (!is_bgra(target) || !is_drawable_region(region))
        return;
    GradientFrame f;
    const QZBackground* background = inq_owner();
    const int32_t w = background != nullptr ? background->inq_mask_width() : 0;
    const int32_t h = background != nullptr ? background->inq_mask_height() : 0;
    // Guards the divisions below; without a mask size the frame keeps its defaults.
    if (w != 0 && h != 0) {
        // The region's top as seen is its last stored row.
        f.origin = ZDoublePoint(region.left / w, (h - region.bottom) / h);
        // With h = 1000 and a stored region from 200 to 600, origin.y is (1000 - 600) / 1000 = 0.4
        // and sy is 0.4.
        f.sx = region.inq_width() / w;
        f.sy = region.inq_height() / h;
    }
    f.p0 = points[0];
    f.p1 = points[1];
    const double c0[3] = {colours[0].r, colours[0].g, colours[0].b};
    const double c1[3] = {colours[1].r, colours[1].g, colours[1].b};
    std::copy(c0, c0 + 3, f.c0);
    std::copy(c1, c1 + 3, f.c1);
    // Sample type, full scale and shift belong together: the shift is the sample's bit width and M
    // the largest value it holds.
    if (target.type == ZGeneralPixelMap::BGRA16)
        draw_gradient<uint16_t, 65535, 16>(target, f, inq_opacity());
    else
        draw_gradient<uint8_t, 255, 8>(target, f, inq_opacity());
}

void BGGradientColorLayer::set_colour(int index, const ZFloatColour& value)
{
    // An index other than 0 or 1 changes nothing and does not invalidate the owner.
    if (index != 0 && index != 1)
        return;
    colours[index] = value;
    changed();
}

void BGGradientColorLayer::set_point(int index, const ZDoublePoint& value)
{
    if (index != 0 && index != 1)
        return;
    points[index] = value;
    changed();
}

// ---- image --------------------------------------------------------------------------

std::shared_ptr<BGLayer> BGImageLayer::clone() const
{
    return std::make_shared<BGImageLayer>(*this);
}

bool BGImageLayer::read_fields(const QZRecord& record)
{
    // The path is assigned without dropping the cache, which suits the freshly created layers the
    // record readers pass in.
    return record.get_string("RP", path) && record.get_double("RH", height) && record.get_point("RC", centre) &&
           record.get_double("RR", rotation);
}

void BGImageLayer::write_fields(QZRecord& record) const
{
    record.add_string("RP", path);
    record.add_double("RH", height);
    record.add_point("RC", centre);
    record.add_double("RR", rotation);
}

double BGImageLayer::inq_aspect() const
{
    // The picture's size becomes known when inq_mip_map decodes the file; without one the picture
    // counts as square.
    return picture_height > 0 ? double(picture_width) / picture_height : 1.0;
}

ZQuad BGImageLayer::inq_bounds_polygon() const
{
    const double h = height;
    // The layer stores only its height, and the width follows from the picture: 3000 x 2000 pixels
    // at height 200 are 300 wide, with corners at 150 and 100 either side of the centre.
    const double w = picture_height > 0 ? h * picture_width / picture_height : h;
    ZDoublePoint corners[4] = {{-w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}, {w / 2, -h / 2}};
    const double c = std::cos(rotation), s = std::sin(rotation);
    for (ZDoublePoint& p : corners) {
        // Turned while the corners still lie around the origin and moved afterwards, so the
        // picture rotates about its own centre.
        if (rotation != 0)
            p = ZDoublePoint(p.x * c - p.y * s, p.x * s + p.y * c);
        p = ZDoublePoint(p.x + centre.x, p.y + centre.y);
    }
    return ZQuad(corners[0], corners[1], corners[2], corners[3]);
}

bool BGImageLayer::has_path() const
{
    return path.inq_char(0) != 0;
}

void BGImageLayer::drop_cache() const
{
    // The three go together: the profile describes the cached pixels, and with opaque_picture
    // cleared covers answers no until the file is loaded again.
    mip_map.reset();
    cache_profile.reset();
    opaque_picture = false;
}

bool BGImageLayer::inq_placement(ZSimilarity& placement) const
{
    // A height of 0 would scale the picture to nothing, and its inverse divide by zero.
    if (height == 0 || !std::isfinite(height) || !std::isfinite(rotation) || !std::isfinite(centre.x) ||
        !std::isfinite(centre.y) || picture_width <= 0 || picture_height <= 0)
        return false;
    // Read from right to left: the picture's centre goes to the origin, is scaled and turned
    // there, then moved to the layer's centre. At height 200 a 3000 x 2000 picture scales by 0.1,
    // so without rotation its corner (0, 0) lands 150 and 100 before the centre.
    placement = ZSimilarity(centre, rotation, height / picture_height) *
                ZSimilarity::translation(ZDoublePoint(-picture_width / 2.0, -picture_height / 2.0));
    return true;
}

// Returns the decoded picture in the wanted profile and depth, from the cache when both match.
// Null means no path or no usable pixels; a file that is not a plain one throws, so the caller
// must be ready to catch. It also fills in the picture's size, which inq_placement needs.
std::shared_ptr<ZPixelMapPyramid> BGImageLayer::inq_mip_map(const std::shared_ptr<ZICC>& profile,
                                                            int bytes_per_channel) const
{
    const int depth = bytes_per_channel == 2 ? 2 : 1;
    // Only one version is kept, so drawing alternately in two profiles or depths decodes the file
    // each time.
    if (mip_map &&
        (!profiles_equal(profile, cache_profile) || mip_map->inq_level(0).inq_bytes_per_channel() != depth))
        drop_cache();
    if (mip_map)
        return mip_map;
    if (!has_path())
        return nullptr;
    const ZFilePath file(path);
    // Only plain files are read: a project may name anything, and a device or
    // a pipe would never end.
    if (file.exists() && !file.is_file())
        throw ZImageRWError(file, 1);
    ZImageReader reader(file);
    std::shared_ptr<ZGeneralPixelMap> picture(reader.read_pixel_map(0, 0));
    const std::shared_ptr<ZICC> embedded = reader.inq_icc_profile();
    if (!picture || !picture->has_pixels())
        return nullptr;
    // A grey picture becomes colour first, so that the colour profiles apply to it.
    picture->convert_to_colour();
    if (picture->type != ZGeneralPixelMap::BGRA8 && picture->type != ZGeneralPixelMap::BGRA16)
        return nullptr;
    // Recorded before the pyramid is built, as the placement is calculated from the full-size
    // picture.
    picture_width = picture->width;
    picture_height = picture->height;
    // Widening comes before the profile conversion and narrowing after it, so the conversion
    // always works at the higher of the two depths and rounds less.
    if (depth == 2 && picture->type == ZGeneralPixelMap::BGRA8)
        picture->convert_to_16bit();
    // The pixels are colour by now, so an embedded profile of another colour model no longer
    // describes them and is passed over. Without an embedded profile the default one is assumed.
    if (!embedded || embedded->is_rgb())
        map_between_profiles(*picture, embedded, profile);
    if (depth == 1 && picture->type == ZGeneralPixelMap::BGRA16)
        picture->convert_to_8bit();
    mip_map = std::make_shared<ZPixelMapPyramid>(picture, true, false);
    cache_profile = profile;
    opaque_picture = picture->is_opaque();
    return mip_map;
}

// Draws the picture at full strength; render applies the opacity when it composites the result.
// Null means nothing to draw, whether for lack of a file, a placement or a drawable region.
std::shared_ptr<ZGeneralPixelMap> BGImageLayer::render_new(int width, int height_in, int bytes_per_channel,
                                                           const std::shared_ptr<ZICC>& profile,
                                                           const ZDoubleRect& region) const
{
    if (width <= 0 || height_in <= 0 || !has_path())
        return nullptr;
    std::shared_ptr<ZPixelMapPyramid> picture;
    try {
        // Has to run before inq_placement, which fails as long as the picture's size is unknown.
        picture = inq_mip_map(profile, bytes_per_channel);
    } catch (const std::exception&) {
        // An unreadable or unsupported picture file: the layer does not appear.
        return nullptr;
    }
    ZSimilarity placement;
    if (!picture || picture->inq_width() <= 0 || picture->inq_height() <= 0 || !inq_placement(placement) ||
        !is_drawable_region(region))
        return nullptr;
    // The placement takes picture pixels to the background, and the view takes those to the map;
    // the right-hand factor applies first.
    const ZSimilarity to_map = view_transform(region, width, height_in) * placement;
    // Tested before the map is allocated, so a picture that cannot be placed costs no memory.
    if (!is_placeable(to_map, picture->inq_width(), picture->inq_height()))
        return nullptr;
    auto map = std::make_shared<ZGeneralPixelMap>(width, height_in,
                                                  bytes_per_channel == 2 ? ZGeneralPixelMap::BGRA16
                                                                         : ZGeneralPixelMap::BGRA8);
    map->clear();
    map->warp_transformed(*picture, to_map);
    return map;
}

void BGImageLayer::render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                          const ZDoubleRect& region) const
{
    if (!is_bgra(target))
        return;
    if (std::shared_ptr<ZGeneralPixelMap> drawn =
            render_new(target.width, target.height, target.inq_bytes_per_channel(), profile, region))
        target.composite(*drawn, inq_opacity());
}

bool BGImageLayer::covers(const ZDoubleRect& region) const
{
    ZSimilarity placement;
    // Loads nothing itself: before the first successful load the answer is no, which only means
    // that the layers beneath must be drawn as well.
    if (!opaque_picture || !mip_map || !is_opaque() || !inq_placement(placement))
        return false;
    // Tests in picture pixels, where the picture is an upright rectangle whatever its rotation.
    // The inverse exists because inq_placement refuses a height of 0.
    return lies_inside(placement.inverted(), region, picture_width, picture_height);
}

void BGImageLayer::set_path(const ZUString& value)
{
    path = value;
    // The cached pixels belong to the old file. Centre, height and rotation keep the cache,
    // because the placement is worked out afresh for each drawing.
    drop_cache();
    changed();
}

void BGImageLayer::set_centre(const ZDoublePoint& value)
{
    centre = value;
    changed();
}

void BGImageLayer::set_height(double value)
{
    // Stored unchecked; with 0 or a value that is not finite, inq_placement fails and the layer is
    // not drawn.
    height = value;
    changed();
}

void BGImageLayer::set_rotation(double value)
{
    rotation = value;
    changed();
}

// ---- original image -------------------------------------------------------------------

BGOriginalImageLayer::BGOriginalImageLayer(QZBackground* owner, int role_in, int width_in, int height_in)
    : BGLayer(owner), role(role_in), width(width_in), height(height_in)
{
}

std::shared_ptr<BGLayer> BGOriginalImageLayer::clone() const
{
    return std::make_shared<BGOriginalImageLayer>(*this);
}

bool BGOriginalImageLayer::covers(const ZDoubleRect& region) const
{
    const QZBackground* background = inq_owner();
    // Any other role may be drawn through a mask and leave gaps. The layer's opacity is not
    // consulted, as render composites at 1.0.
    if (role != 0 || background == nullptr)
        return false;
    const std::shared_ptr<ZGeneralPixelMap> image = background->inq_unmixed_background();
    if (!image || !image->has_pixels())
        return false;
    return lies_inside(background->inq_placement().inverted(), region, image->width, image->height);
}

void BGOriginalImageLayer::render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                                  const ZDoubleRect& region) const
{
    const QZBackground* background = inq_owner();
    if (background == nullptr || !is_bgra(target) || !is_drawable_region(region))
        return;
    std::shared_ptr<ZGeneralPixelMap> mask;
    // Role 1 draws the foreground cut out by the subject mask; without a mask it draws nothing,
    // since the whole foreground would hide the layers beneath.
    if (role == 1) {
        mask = background->inq_subject_mask();
        if (!mask)
            return;
    }
    const std::shared_ptr<ZGeneralPixelMap> image =
        role == 1 ? background->inq_unmixed_foreground() : background->inq_unmixed_background();
    if (!image || !is_bgra(*image))
        return;
    // The working image in the target's profile and depth; with a mask, a copy
    // whose alpha is the mask.
    std::shared_ptr<ZGeneralPixelMap> source = image;
    // The image belongs to the background and must not be altered. Each step that writes calls
    // this first: the first call makes the copy, later ones find it made, and if no step writes
    // nothing is copied.
    auto own_copy = [&] {
        if (source == image)
            source = std::make_shared<ZGeneralPixelMap>(*image);
    };
    if (profile && !profile->is_empty()) {
        own_copy();
        map_between_profiles(*source, nullptr, profile);
    }
    // Depth is matched after the profile conversion, and before the warp, which draws into a map
    // of the target's type.
    if (source->type != target.type) {
        own_copy();
        source->match_depth(target.type);
    }
    if (mask && mask->is_grey() && mask->width == source->width && mask->height == source->height) {
        own_copy();
        source->set_alpha_channel(*mask);
    }
    // Image pixels go to the background by the owner's placement, then to the target by the same
    // view the other layers use, so that the layers line up.
    const ZSimilarity to_target = view_transform(region, target.width, target.height) * background->inq_placement();
    if (!is_placeable(to_target, source->width, source->height))
        return;
    // Warped into an empty map of its own first, so that the target is touched only by the
    // composite, which honours the alpha set from the mask.
    ZGeneralPixelMap drawn(target.width, target.height, target.type);
    drawn.clear();
    // The flags must be in place before the warp, which is called on this map.
    drawn.flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRZ;
    ZPixelMapPyramid pyramid(source, true, false);
    drawn.warp_transformed(pyramid, to_target);
    target.composite(drawn, 1.0);
}

