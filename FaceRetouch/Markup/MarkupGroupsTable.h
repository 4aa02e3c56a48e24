#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <vector>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZObject.h"

class ZShortVector;

// A named, coloured group of markup points. Members are point names (unique, in byte
// order); a point that no group lists belongs to the default group (id 0). The two
// integer settings and the six attributes belong to the code that reads them; -1 marks
// an attribute that is not set.
class MarkupGroup : public ZObject
{
public:
    static constexpr int ATTR_COUNT = 6;

    // No members, both settings 100, every attribute -1.
    MarkupGroup(int32_t id, const ZString& name, const ZFloatColour& colour);
    // From a group dictionary: "id", "name", "colour" (four floats) and "points" (any number
    // of strings) required; "am_quality", "am_cull" (default 100) and "attrs" (the first six
    // values, the rest -1) optional. A missing or malformed entry throws ZKVDException.
    MarkupGroup(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);

    const char* class_name() const override;
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;
    static void register_class();

    int16_t inq_id() const { return id; }
    const ZString& inq_name() const { return name; }
    void set_name(const ZString& n) { name = n; }
    const ZFloatColour& inq_colour() const { return colour; }
    void set_colour(const ZFloatColour& c) { colour = c; }
    const std::set<ZString>& inq_points() const { return points; }
    int32_t inq_am_cull() const { return am_cull; }
    int32_t inq_am_quality() const { return am_quality; }
    void set_am_cull(int32_t v) { am_cull = v; }
    void set_am_quality(int32_t v) { am_quality = v; }
    int32_t inq_attr(int index) const { return attrs[index]; }
    void set_attr(int index, int32_t v) { attrs[index] = v; }

    void add_point(const ZString& point_name) { points.insert(point_name); }
    void remove_point(const ZString& point_name) { points.erase(point_name); }
    // Replaces the old name by the new one when the old one is a member.
    void rename_point(const ZString& old_name, const ZString& new_name);
    bool contains(const ZString& point_name) const { return points.count(point_name) != 0; }
    void clear_points() { points.clear(); }
    // Keeps only the members listed in the array.
    void retain_points(const ZStringArray& names);

private:
    int16_t id;
    ZString name;
    ZFloatColour colour;
    std::set<ZString> points;
    int32_t am_cull = 100;
    int32_t am_quality = 100;
    int32_t attrs[ATTR_COUNT] = {-1, -1, -1, -1, -1, -1};
};

// The ordered list of markup point groups, always holding a default group with id 0
// after construction. Lookups report the first group in table order holding a name.
class MarkupGroupsTable : public ZObject
{
public:
    // The value inq_group_attrs gives for a missing group or an attribute not set.
    static constexpr int32_t NO_ATTR = 999999;

    // Only the default group.
    MarkupGroupsTable();
    // From a table dictionary: "nextid", then g00000, g00001, ... up to the first absent
    // key; the default group is put in front when none was read.
    MarkupGroupsTable(const ZKVD& dictionary, ZObjectReader& reader, int32_t id = 0);
    MarkupGroupsTable(const MarkupGroupsTable& other) = default;
    MarkupGroupsTable& operator=(const MarkupGroupsTable& other) = default;

    const char* class_name() const override;
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;
    static void register_class();
    // 'g' and the index with at least five digits.
    static ZString group_key(int32_t index);

    void ensure_default_group();
    // A new white group without a name under the next id (the id counter wraps in 16 bits);
    // appended at the end.
    MarkupGroup& add_group();
    // Removes that very group; nothing when it is not one of the table's.
    void remove_group(const MarkupGroup& group);
    MarkupGroup* find_group(int32_t id);
    const MarkupGroup* find_group(int32_t id) const;
    int32_t inq_group_count() const { return static_cast<int32_t>(groups.size()); }
    const std::list<MarkupGroup>& inq_groups() const { return groups; }
    int16_t inq_next_id() const { return nextid; }

    // The first group holding the name; the first group of the table when none does (null
    // for a table without groups).
    const MarkupGroup* inq_group_of_point(const ZString& point_name) const;
    // The id of the first group holding the name; 0 when none does or that group is the
    // table's first.
    uint16_t inq_group_id_of_point(const ZString& point_name) const;
    // The table position of the last group holding the name; 0 when none does.
    int16_t inq_group_index_of_point(const ZString& point_name) const;
    // Takes the name out of every group and puts it into the group of that id (the last
    // such group); id 0 leaves it in none. An unknown id is reported.
    void set_point_group(const ZString& point_name, int32_t id);
    void rename_point(const ZString& old_name, const ZString& new_name);
    void retain_points(const ZStringArray& names);

    // Element i: the id of the first group holding name i, 0 for a name in none.
    void inq_point_group_ids(const ZStringArray& names, ZShortVector& out) const;
    // The distinct ids of inq_point_group_ids, with 0 when asked, ascending.
    void inq_used_group_ids(const ZStringArray& names, ZShortVector& out, bool with_default) const;
    // Element i: the name of the first group with id i (empty when there is none).
    void inq_group_names(const ZShortVector& ids, ZStringArray& out) const;
    // Element i: attribute `index` of the first group with id i, NO_ATTR when there is no
    // such group or the attribute is below 0.
    void inq_group_attrs(const ZShortVector& ids, int index, std::vector<int32_t>& out) const;

    // Same group names and member sets, pair by pair in table order.
    bool operator==(const MarkupGroupsTable& other) const;
    bool operator!=(const MarkupGroupsTable& other) const { return !(*this == other); }

private:
    int16_t nextid = 1;
    std::list<MarkupGroup> groups;
};
