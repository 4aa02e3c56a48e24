/*
 * Keeps a list of groups, each holding a set of point names with display and attribute values, and
 * answers which group a point belongs to. Both constructors of the table make sure a group with id
 * 0 exists, and lookups fall back to the front group or to id 0 when no group lists a point.
 * set_point_group takes a name out of all groups before adding it to one, so membership set that
 * way is exclusive. Groups refer to points by name alone, so renames and removals in a point set
 * reach them through rename_point and retain_points.
 */
#include "FaceRetouch/Markup/MarkupGroupsTable.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/Maths/ZShortVector.h"

#include <climits>
#include <cstdio>
#include <map>

// ---- MarkupGroup --------------------------------------------------------------------------

MarkupGroup::MarkupGroup(int32_t id, const ZString& name, const ZFloatColour& colour)
    : id(static_cast<int16_t>(id)), name(name), colour(colour)
{
}

// id, name, colour and points are read without asking whether they are there; the entries guarded
// by contains may be absent and then leave their members at the initial values. The id is narrowed
// to 16 bits.
MarkupGroup::MarkupGroup(const ZKVD& dictionary, ZObjectReader& reader, int32_t object_id)
    : ZObject(reader, object_id),
      id(static_cast<int16_t>(dictionary.get_int("id"))),
      name(dictionary.get_string("name")),
      colour(dictionary.find("colour"))
{
    if (dictionary.contains("am_quality"))
        am_quality = dictionary.get_int("am_quality");
    if (dictionary.contains("am_cull"))
        am_cull = dictionary.get_int("am_cull");
    const ZStringArray& members =
        static_cast<const ZKVString&>(dictionary.find_typed("points", ZKV::TYPE_STRING)).strings();
    for (int32_t i = 0; i < members.count; ++i)
        points.insert(members.at(i));
    if (dictionary.contains("attrs")) {
        std::vector<int32_t> values;
        static_cast<const ZKVInteger&>(dictionary.find_typed("attrs", ZKV::TYPE_INTEGER)).to_vector(values);
        // Surplus stored values are ignored, and a shorter list leaves the remaining attributes as
        // they were, so the array is not overrun.
        for (size_t i = 0; i < values.size() && i < size_t(ATTR_COUNT); ++i)
            attrs[i] = values[i];
    }
}

const char* MarkupGroup::class_name() const
{
    return "MarkupGroup";
}

std::unique_ptr<ZKVD> MarkupGroup::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    dictionary->add_int("id", id);
    dictionary->add_string("name", name);
    dictionary->add(colour.to_kv("colour"));
    dictionary->add_int("am_quality", am_quality);
    dictionary->add_int("am_cull", am_cull);
    dictionary->add(std::make_unique<ZKVString>("points", std::vector<ZString>(points.begin(), points.end())));
    dictionary->add_ints("attrs", attrs, ATTR_COUNT);
    return dictionary;
}

void MarkupGroup::register_class()
{
    static const ZObjectClassInfo record("MarkupGroup", "ZObject", &ZObjectClassInfo::construct<MarkupGroup>);
}

void MarkupGroup::rename_point(const ZString& old_name, const ZString& new_name)
{
    // The new name goes in only if the old one was a member; otherwise a rename passed to all
    // groups would add the point to each of them.
    if (points.erase(old_name) != 0)
        points.insert(new_name);
}

void MarkupGroup::retain_points(const ZStringArray& names)
{
    for (auto it = points.begin(); it != points.end();) {
        // Each member is searched for in the whole list, so names may come in any order. An empty
        // list empties the group.
        bool listed = false;
        for (int32_t i = 0; i < names.count && !listed; ++i)
            listed = names.at(i).compare_equal(*it);
        // erase returns the following iterator, which keeps the walk valid after a removal.
        it = listed ? std::next(it) : points.erase(it);
    }
}

// ---- MarkupGroupsTable --------------------------------------------------------------------

MarkupGroupsTable::MarkupGroupsTable()
{
    ensure_default_group();
}

MarkupGroupsTable::MarkupGroupsTable(const ZKVD& dictionary, ZObjectReader& reader, int32_t id)
    : ZObject(reader, id), nextid(static_cast<int16_t>(dictionary.get_int("nextid")))
{
    // Groups keep their stored order, which matters because the front one serves as the fallback.
    // Reading stops at the first missing number.
    for (int32_t k = 0; k < INT32_MAX; ++k) {
        const ZString key = group_key(k);
        if (!dictionary.contains(key))
            break;
        groups.emplace_back(dictionary.get_kvd(key), reader, 0);
    }
    // Done after loading, so a stored group 0 is kept and no second one is added.
    ensure_default_group();
}

const char* MarkupGroupsTable::class_name() const
{
    return "MarkupGroupsTable";
}

std::unique_ptr<ZKVD> MarkupGroupsTable::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    dictionary->add_int("nextid", nextid);
    int32_t index = 0;
    for (const MarkupGroup& group : groups)
        dictionary->add_kvd(group_key(index++), group.to_kvd(writer));
    return dictionary;
}

void MarkupGroupsTable::register_class()
{
    static const ZObjectClassInfo record("MarkupGroupsTable", "ZObject",
                                         &ZObjectClassInfo::construct<MarkupGroupsTable>);
}

ZString MarkupGroupsTable::group_key(int32_t index)
{
    char text[16];
    std::snprintf(text, sizeof text, "g%05d", static_cast<int>(index));
    return ZString(text);
}

void MarkupGroupsTable::ensure_default_group()
{
    // A new default group goes to the front because inq_group_of_point falls back to the front
    // group and inq_group_id_of_point reports 0 for it.
    if (find_group(0) == nullptr)
        groups.emplace_front(0, ZString("<default>"), ZFloatColour(0.0, 0.0, 1.0, 1.0));
}

MarkupGroup& MarkupGroupsTable::add_group()
{
    const int16_t id = nextid;
    // The step is taken in unsigned arithmetic, so after 32767 the counter continues at -32768
    // without signed overflow.
    nextid = static_cast<int16_t>(static_cast<uint16_t>(nextid) + 1u);
    groups.emplace_back(id, ZString(), ZFloatColour(1.0, 1.0, 1.0, 1.0));
    return groups.back();
}

void MarkupGroupsTable::remove_group(const MarkupGroup& group)
{
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        // Compares addresses, not ids or contents, so the argument must be a group living in this
        // table; a copy removes nothing. The caller's reference is dead after the erase.
        if (&*it == &group) {
            groups.erase(it);
            return;
        }
    }
}

MarkupGroup* MarkupGroupsTable::find_group(int32_t id)
{
    // Narrowing matches how ids are stored and lets unsigned ids come back: inq_group_id_of_point
    // reports a group with id -1 as 65535, and 65535 narrows to -1 again here.
    const int16_t key = static_cast<int16_t>(id);
    for (MarkupGroup& group : groups)
        if (group.inq_id() == key)
            return &group;
    return nullptr;
}

const MarkupGroup* MarkupGroupsTable::find_group(int32_t id) const
{
    return const_cast<MarkupGroupsTable*>(this)->find_group(id);
}

const MarkupGroup* MarkupGroupsTable::inq_group_of_point(const ZString& point_name) const
{
    // The first group in list order that lists the point wins. The result is null only when the
    // table has no groups at all.
    for (const MarkupGroup& group : groups)
        if (group.contains(point_name))
            return &group;
    return groups.empty() ? nullptr : &groups.front();
}

uint16_t MarkupGroupsTable::inq_group_id_of_point(const ZString& point_name) const
{
    for (const MarkupGroup& group : groups) {
        // A match in the front group gives 0 whatever id that group carries, the same answer as
        // for a point that no group lists.
        if (group.contains(point_name))
            return &group == &groups.front() ? 0 : static_cast<uint16_t>(group.inq_id());
    }
    return 0;
}

int16_t MarkupGroupsTable::inq_group_index_of_point(const ZString& point_name) const
{
    int16_t found = 0;
    int32_t index = 0;
    for (const MarkupGroup& group : groups) {
        // The walk does not stop at a match, so the last group listing the point decides. Position
        // 0 also stands for a point found nowhere.
        if (group.contains(point_name))
            found = static_cast<int16_t>(index);
        ++index;
    }
    return found;
}

void MarkupGroupsTable::set_point_group(const ZString& point_name, int32_t id)
{
    // Removal comes first so that the point cannot stay in two groups. For id 0 that is all there
    // is to do, since an unlisted point already counts as default.
    for (MarkupGroup& group : groups)
        group.remove_point(point_name);
    const int16_t key = static_cast<int16_t>(id);
    if (key == 0)
        return;
    MarkupGroup* target = nullptr;
    for (MarkupGroup& group : groups)
        if (group.inq_id() == key)
            target = &group;
    if (target == nullptr) {
        // The point has already left its former group, so after this failure it counts as
        // belonging to the default group.
        report_program_error(ZUString("Group not found"), "MarkupGroupsTable", __LINE__);
        return;
    }
    target->add_point(point_name);
}

void MarkupGroupsTable::rename_point(const ZString& old_name, const ZString& new_name)
{
    for (MarkupGroup& group : groups)
        group.rename_point(old_name, new_name);
}

void MarkupGroupsTable::retain_points(const ZStringArray& names)
{
    for (MarkupGroup& group : groups)
        group.retain_points(names);
}

void MarkupGroupsTable::inq_point_group_ids(const ZStringArray& names, ZShortVector& out) const
{
    // Inverts the groups into one lookup so that each name costs a single search. emplace keeps
    // the first entry, so a name in several groups gets the id of the earliest, and unlisted names
    // get 0.
    std::map<ZString, int16_t> group_of;
    for (const MarkupGroup& group : groups)
        for (const ZString& member : group.inq_points())
            group_of.emplace(member, group.inq_id());
    out.resize(names.count);
    for (int32_t i = 0; i < names.count; ++i) {
        const auto it = group_of.find(names.at(i));
        out[i] = it == group_of.end() ? int16_t(0) : it->second;
    }
}

void MarkupGroupsTable::inq_used_group_ids(const ZStringArray& names, ZShortVector& out, bool with_default) const
{
    ZShortVector ids;
    inq_point_group_ids(names, ids);
    // The set removes repeats and sorts: ids 3, 0, 3, -1 come out as -1, 0, 3. An ungrouped name
    // brings in 0 even without with_default.
    std::set<int32_t> used;
    for (int32_t i = 0; i < ids.inq_count(); ++i)
        used.insert(ids[i]);
    if (with_default)
        used.insert(0);
    out.resize(static_cast<int>(used.size()));
    int i = 0;
    for (int32_t id : used)
        out[i++] = static_cast<int16_t>(id);
}

void MarkupGroupsTable::inq_group_names(const ZShortVector& ids, ZStringArray& out) const
{
    out.resize(ids.inq_count());
    for (int32_t i = 0; i < ids.inq_count(); ++i) {
        const MarkupGroup* group = find_group(ids[i]);
        // An unknown id yields an empty name instead of being skipped, so out stays aligned with
        // ids.
        out.at(i) = group ? group->inq_name() : ZString();
    }
}

void MarkupGroupsTable::inq_group_attrs(const ZShortVector& ids, int index, std::vector<int32_t>& out) const
{
    // Filled with NO_ATTR up front, so a bad index, an unknown id or a negative attribute value
    // all leave that marker in a result of full length.
    out.assign(size_t(ids.inq_count()), NO_ATTR);
    if (index < 0 || index >= MarkupGroup::ATTR_COUNT)
        return;
    for (int32_t i = 0; i < ids.inq_count(); ++i) {
        const MarkupGroup* group = find_group(ids[i]);
        if (group && group->inq_attr(index) >= 0)
            out[size_t(i)] = group->inq_attr(index);
    }
}

bool MarkupGroupsTable::operator==(const MarkupGroupsTable& other) const
{
    if (this == &other)
        return true;
    // Equal sizes are required before the paired walks, since the loops test only the left-hand
    // iterators for the end; the same holds for the point sets.
    if (groups.size() != other.groups.size())
        return false;
    for (auto a = groups.begin(), b = other.groups.begin(); a != groups.end(); ++a, ++b) {
        // Groups are compared by position, name and points. Ids, colours and attributes are not
        // looked at, so tables differing only in those are equal.
        if (!a->inq_name().compare_equal(b->inq_name()) || a->inq_points().size() != b->inq_points().size())
            return false;
        for (auto p = a->inq_points().begin(), q = b->inq_points().begin(); p != a->inq_points().end(); ++p, ++q)
            if (!p->compare_equal(*q))
                return false;
    }
    return true;
}
