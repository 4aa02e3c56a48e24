/*
 * Holds a mesh triangle by its corner names and, separately, by sorted point positions for quick
 * comparison. Names are what gets stored; positions must be supplied through set_indices before
 * same_indices can return true.
 */
#include "FaceRetouch/Markup/MarkupTriangle.h"

#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"

#include <algorithm>

MarkupTriangle::MarkupTriangle(const ZString& first, const ZString& second, const ZString& third)
    : c0(first), c1(second), c2(third)
{
}

MarkupTriangle::MarkupTriangle(const ZKVD& dictionary, ZObjectReader& reader, int32_t id)
    : ZObject(reader, id),
      c0(dictionary.get_string("c0")),
      c1(dictionary.get_string("c1")),
      c2(dictionary.get_string("c2")),
      sf(dictionary.get_int("sf"))
{
}

const char* MarkupTriangle::class_name() const
{
    return "MarkupTriangle";
}

std::unique_ptr<ZKVD> MarkupTriangle::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    dictionary->add_string("c0", c0);
    dictionary->add_string("c1", c1);
    dictionary->add_string("c2", c2);
    dictionary->add_int("sf", sf);
    return dictionary;
}

void MarkupTriangle::register_class()
{
    static const ZObjectClassInfo record("MarkupTriangle", "ZObject",
                                         &ZObjectClassInfo::construct<MarkupTriangle>);
}

void MarkupTriangle::rename_point(const ZString& old_name, const ZString& new_name)
{
    for (ZString* corner : {&c0, &c1, &c2})
        if (corner->compare_equal(old_name))
            *corner = new_name;
    // Positions follow the order of the names, so a rename can shift them, even when this triangle
    // has no corner of the old name.
    indices[0] = indices[1] = indices[2] = -1;
}

void MarkupTriangle::set_indices(int32_t a, int32_t b, int32_t c)
{
    indices[0] = static_cast<int16_t>(a);
    indices[1] = static_cast<int16_t>(b);
    indices[2] = static_cast<int16_t>(c);
    // Sorting makes corner order irrelevant to same_indices: (7, 2, 5) and (5, 7, 2) both become
    // 2, 5, 7.
    std::sort(indices, indices + 3);
}

bool MarkupTriangle::same_indices(const MarkupTriangle& other) const
{
    // The sign test keeps two triangles still at -1, -1, -1 from counting as equal.
    for (int i = 0; i < 3; ++i)
        if (indices[i] < 0 || indices[i] != other.indices[i])
            return false;
    return true;
}
