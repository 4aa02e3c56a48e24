#include "FaceRetouch/Document/BGLayer.h"

#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "Utility/Colour/ZColourManagement.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZQuad.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

#include <cmath>

namespace {

constexpr char KEY_KIND[] = "TC";
constexpr char KEY_OPACITY[] = "OP";
constexpr char KEY_LEGACY_KIND[] = "RT";

// The record character of each stored kind.
char kind_character(int kind)
{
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
    return (map.type == ZGeneralPixelMap::BGRA8 || map.type == ZGeneralPixelMap::BGRA16) && map.has_pixels();
}

// A profile other than the working one (which an empty pointer or an empty
// profile stands for).
bool needs_conversion(const std::shared_ptr<ZICC>& profile)
{
    return profile && !profile->inq_is_neutral();
}

// The similarity that shows `region` of the photograph on the whole target:
// uniform scale from the heights, centre onto centre.
ZSimilarity view_transform(const ZDoubleRect& region, const ZGeneralPixelMap& target)
{
    return ZSimilarity::from_rects(region, ZDoubleRect(ZDoublePoint(0, 0), target.width, target.height));
}

int round_half_down_int(double v)
{
    return int(std::ceil(v - 0.5));
}

} // namespace

BGLayer::BGLayer(QZBackground* owner_in)
    : owner(owner_in)
{
}

BGLayer::~BGLayer() = default;

void BGLayer::changed()
{
    if (owner != nullptr)
        owner->invalidate();
}

void BGLayer::set_opacity(double value)
{
    if (std::isnan(value))
        return;
    opacity = value;
    changed();
}

std::shared_ptr<BGLayer> BGLayer::create(int kind, QZBackground* owner)
{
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
    double opacity = 0;
    if (record.get_double(KEY_OPACITY, opacity))
        layer->set_opacity(opacity);
    return layer->read_fields(record) ? layer : nullptr;
}

std::shared_ptr<BGLayer> BGLayer::read_legacy_record(const QZRecord& record, QZBackground* owner)
{
    uint8_t old_kind = 0;
    if (!record.get_byte(KEY_LEGACY_KIND, old_kind))
        return nullptr;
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
    return is_opaque();
}

void BGFlatColorLayer::render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                              const ZDoubleRect&) const
{
    if (!is_bgra(target))
        return;
    ZFloatColour c = colour;
    if (needs_conversion(profile))
        convert_colour_in_place(c, make_empty_profile(), profile);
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

void BGGradientColorLayer::set_colour(int index, const ZFloatColour& value)
{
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
    return picture_height > 0 ? double(picture_width) / picture_height : 1.0;
}

ZDoubleRect BGImageLayer::inq_placed_bounds() const
{
    const double h = height;
    const double w = picture_height > 0 ? h * picture_width / picture_height : h;
    ZDoublePoint corners[4] = {{-w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}, {w / 2, -h / 2}};
    const double c = std::cos(rotation), s = std::sin(rotation);
    for (ZDoublePoint& p : corners) {
        if (rotation != 0)
            p = ZDoublePoint(p.x * c - p.y * s, p.x * s + p.y * c);
        p = ZDoublePoint(p.x + centre.x, p.y + centre.y);
    }
    return ZDoubleRect::bounding(4, corners);
}

void BGImageLayer::set_path(const ZUString& value)
{
    path = value;
    changed();
}

void BGImageLayer::set_centre(const ZDoublePoint& value)
{
    centre = value;
    changed();
}

void BGImageLayer::set_height(double value)
{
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
    if (role != 0 || background == nullptr)
        return false;
    const std::shared_ptr<ZGeneralPixelMap> image = background->inq_unmixed_background();
    if (!image || !image->has_pixels())
        return false;
    // The region in the image's own pixels, rounded out to whole pixels.
    const ZDoubleRect box = background->inq_placement().inverted().map_rect(region).inq_bounding_rect();
    const double x0 = box.left, x1 = box.right, y0 = box.top, y1 = box.bottom;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return false;
    const double limit = 1 << 30;
    if (x0 < -limit || y0 < -limit || x1 > limit || y1 > limit)
        return false;
    return round_half_down_int(x0) >= 0 && round_half_down_int(y0) >= 0 && round_half_down_int(x1) <= image->width &&
           round_half_down_int(y1) <= image->height;
}

void BGOriginalImageLayer::render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                                  const ZDoubleRect& region) const
{
    const QZBackground* background = inq_owner();
    if (background == nullptr || !is_bgra(target) || region.inq_height() <= 0 || region.inq_width() <= 0)
        return;
    std::shared_ptr<ZGeneralPixelMap> mask;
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
    auto own_copy = [&] {
        if (source == image)
            source = std::make_shared<ZGeneralPixelMap>(*image);
    };
    if (needs_conversion(profile)) {
        own_copy();
        convert_in_place(*source, make_empty_profile(), profile);
    }
    if (source->type != target.type) {
        own_copy();
        source->match_depth(target.type);
    }
    if (mask && mask->is_grey() && mask->width == source->width && mask->height == source->height) {
        own_copy();
        source->set_alpha_channel(*mask);
    }
    ZGeneralPixelMap drawn(target.width, target.height, target.type);
    drawn.clear();
    drawn.flags = ZGeneralPixelMap::FLAG_BILINEAR | ZGeneralPixelMap::FLAG_BGRZ;
    ZPixelMapPyramid pyramid(source, true, false);
    drawn.warp_transformed(pyramid, view_transform(region, target) * background->inq_placement());
    target.composite(drawn, 1.0);
}
