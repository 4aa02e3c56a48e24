#include "FaceRetouch/Markup/MarkupData.h"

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
