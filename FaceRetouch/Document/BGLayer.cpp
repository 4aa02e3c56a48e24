#include "FaceRetouch/Document/BGLayer.h"

#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/QZRecord.h"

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
