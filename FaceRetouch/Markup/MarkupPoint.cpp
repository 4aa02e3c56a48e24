/*
 * Carries the named point through construction, state changes and storage. Certainty follows the
 * set state: set_set_state overwrites it, so a caller that wants both must set the state first and
 * the certainty second. A dictionary carries neither certainty nor the hidden flag, so a point
 * read back has both at their defaults.
 */
#include "FaceRetouch/Markup/MarkupPoint.h"

#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"

#include <cmath>

MarkupPoint::MarkupPoint(const ZString& name) : name(name) {}

MarkupPoint::MarkupPoint(const ZString& name, const ZDoublePoint& position)
    : name(name), position(position), set_state(1)
{
}

const char* MarkupPoint::class_name() const
{
    return "MarkupPoint";
}

void MarkupPoint::set_set_state(int32_t state)
{
    set_state = state;
    certainty[0] = 1.0;
    certainty[1] = 0.0;
    certainty[2] = 0.0;
    certainty[3] = 1.0;
}

void MarkupPoint::set_certainty(const ZDoublePoint& first, const ZDoublePoint& second)
{
    certainty[0] = first.x;
    certainty[1] = first.y;
    certainty[2] = second.x;
    certainty[3] = second.y;
}

void MarkupPoint::inq_certainty(ZDoublePoint& first, ZDoublePoint& second) const
{
    first = ZDoublePoint(certainty[0], certainty[1]);
    second = ZDoublePoint(certainty[2], certainty[3]);
}

MarkupPoint::MarkupPoint(const ZKVD& dictionary, ZObjectReader& reader, int32_t id)
    : ZObject(reader, id), name(dictionary.get_string("name")), position(dictionary.find("position"))
{
    // A NaN or infinite coordinate is refused here, before it can reach geometry code. One bad
    // coordinate is enough to throw.
    if (!std::isfinite(position.x) || !std::isfinite(position.y))
        throw ZKVDException(ZString("position"), ZUString("Point position is not finite."));
    // A dictionary without "set" yields a placed point (1), unlike the name-only constructor,
    // which leaves the state at 0.
    set_state = dictionary.contains("set") ? dictionary.get_int("set") : 1;
}

std::unique_ptr<ZKVD> MarkupPoint::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    dictionary->add_string("name", name);
    dictionary->add(position.to_kv("position"));
    dictionary->add_int("set", set_state);
    return dictionary;
}

void MarkupPoint::register_class()
{
    static const ZObjectClassInfo record("MarkupPoint", "ZObject", &ZObjectClassInfo::construct<MarkupPoint>);
}
