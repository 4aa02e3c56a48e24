#pragma once

#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZObject.h"

// One line of the markup mesh: two point names and whether the line is hidden. The
// crossing mark says whether the line crosses another line of the mesh at the current
// point positions; it is worked out again when needed and never stored. Not registered:
// connections are only made by their mesh.
class NamedMarkupConnection : public ZObject
{
public:
    NamedMarkupConnection(const ZString& first, const ZString& second) : pt0(first), pt1(second) {}
    // From a connection dictionary: "pt0", "pt1" (one string each) and "hidden" (one
    // integer, any non-zero value hidden), all required; ZKVDException otherwise.
    NamedMarkupConnection(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);

    const char* class_name() const override;
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;

    // Each end of the old name takes the new one.
    void rename_point(const ZString& old_name, const ZString& new_name);
    // Both names in the same order and the same crossing mark; hidden is not compared.
    bool operator==(const NamedMarkupConnection& other) const;
    bool operator!=(const NamedMarkupConnection& other) const { return !(*this == other); }

    ZString pt0;
    ZString pt1;
    bool hidden = false;
    bool crossing = false;
};
