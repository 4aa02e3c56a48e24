#include "FaceRetouch/Markup/MarkupData.h"

#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"

#include <climits>
#include <cstdio>

const char* MarkupData::class_name() const
{
    return "MarkupData";
}

void MarkupData::clear()
{
    points.clear();
    next_id = 1;
    changed = 0;
    name_tag.clear();
}

MarkupPoint* MarkupData::find_point(const ZString& name)
{
    if (name.inq_length() == 0)
        return nullptr;
    const auto it = points.find(name);
    return it == points.end() ? nullptr : &it->second;
}

const MarkupPoint* MarkupData::find_point(const ZString& name) const
{
    return const_cast<MarkupData*>(this)->find_point(name);
}

int32_t MarkupData::inq_point_index(const ZString& name) const
{
    int32_t index = 0;
    for (const auto& entry : points) {
        if (entry.first.compare_equal(name))
            return index;
        ++index;
    }
    return -1;
}

void MarkupData::add_point(const MarkupPoint& point)
{
    points.emplace(point.inq_name(), point);
    changed = 1;
}

bool MarkupData::remove_point(const ZString& name, ZDoublePoint* position)
{
    const auto it = points.find(name);
    if (it == points.end())
        return false;
    if (position)
        *position = it->second.inq_position();
    points.erase(it);
    changed = 1;
    return true;
}

MarkupData::MarkupData(const ZKVD& dictionary, ZObjectReader& reader, int32_t id) : ZObject(reader, id)
{
    next_id = dictionary.get_int("next_id");
    for (int32_t k = 0; k < INT32_MAX; ++k) {
        const ZString key = point_key(k);
        if (!dictionary.contains(key))
            break;
        MarkupPoint point(dictionary.get_kvd(key), reader, 0);
        points.emplace(point.inq_name(), std::move(point));
    }
}

std::unique_ptr<ZKVD> MarkupData::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    int32_t index = 0;
    for (const auto& entry : points)
        dictionary->add_kvd(point_key(index++), entry.second.to_kvd(writer));
    dictionary->add_int("next_id", next_id);
    return dictionary;
}

void MarkupData::register_class()
{
    static const ZObjectClassInfo record("MarkupData", "ZObject", &ZObjectClassInfo::construct<MarkupData>);
}

ZString MarkupData::point_key(int32_t index)
{
    char text[16];
    std::snprintf(text, sizeof text, "p%05d", static_cast<int>(index));
    return ZString(text);
}

bool MarkupData::rename_point(const ZString& old_name, const ZString& new_name)
{
    const auto it = points.find(old_name);
    if (it == points.end() || points.count(new_name) != 0)
        return false;
    MarkupPoint renamed = it->second;
    renamed.set_name(new_name);
    points.erase(it);
    points.emplace(new_name, std::move(renamed));
    changed = 1;
    return true;
}

ZString MarkupData::make_point_name()
{
    char number[16];
    std::snprintf(number, sizeof number, "%05d", static_cast<int>(next_id));
    if (next_id < INT32_MAX)
        ++next_id;
    ZString name("#");
    name += name_tag;
    name += "#";
    name += number;
    return name;
}
