#pragma once

#include <cstdint>

#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZObject.h"

// One triangle of the markup mesh: the names of its three corners, an integer attribute
// stored under "sf", and the corners' point positions in the mesh once looked up (kept
// ascending; -1 while not looked up; never stored).
class MarkupTriangle : public ZObject
{
public:
    MarkupTriangle(const ZString& first, const ZString& second, const ZString& third);
    // From a triangle dictionary: "c0", "c1", "c2" (one string each) and "sf" (one integer),
    // all required; ZKVDException otherwise.
    MarkupTriangle(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);

    const char* class_name() const override;
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;
    static void register_class();

    // Corners of the old name take the new one; the looked-up positions are forgotten.
    void rename_point(const ZString& old_name, const ZString& new_name);
    // Stores the three positions (narrowed to 16 bits) in ascending order.
    void set_indices(int32_t a, int32_t b, int32_t c);
    // All three positions looked up (0 or more) and equal to the other's, place by place.
    bool same_indices(const MarkupTriangle& other) const;

    ZString c0;
    ZString c1;
    ZString c2;
    int32_t sf = 0;
    int16_t indices[3] = {-1, -1, -1};
};
