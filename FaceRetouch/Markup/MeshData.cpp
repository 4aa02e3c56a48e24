/*
 * Keeps a mesh as a list of named connections plus a group table, and derives everything else from
 * that list. update_points turns the connections into sorted names and positions, and
 * update_triangles calls it first, then finds the triangles. Both are lazy: edits clear
 * points_valid and triangles_valid, and the next query rebuilds. Code that alters the connections
 * must clear those flags, or queries answer from the old caches. Crossing flags are separate and
 * are recomputed only when mark_crossings is called with a markup that supplies positions.
 */
#include "FaceRetouch/Markup/MeshData.h"

#include "FaceRetouch/Markup/MarkupConnection.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZObjectClassInfo.h"
#include "Utility/Maths/ZShortVector.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

namespace {

// Fixed source name and positions of the mesh's reports.
constexpr const char* kSource = "MeshData";
constexpr int kAddConnectionLine = 339;
constexpr int kCopyConnectionsLine = 401;
constexpr int kSetVisibleLine = 731;

// A connection has no direction, so a-b and b-a match the same entry.
bool joins(const NamedMarkupConnection& c, const ZString& a, const ZString& b)
{
    return (c.pt0.compare_equal(a) && c.pt1.compare_equal(b)) || (c.pt0.compare_equal(b) && c.pt1.compare_equal(a));
}

} // namespace

MeshData::MeshData(const MeshData* other)
{
    copy_from(other);
}

MeshData::MeshData(const ZKVD& dictionary, ZObjectReader& reader, int32_t id) : ZObject(reader, id)
{
    ConnectionList read;
    // Keys must run without gaps: with c00000 and c00002 but no c00001, only the first is read.
    for (int32_t i = 0; i < INT32_MAX; ++i) {
        const ZString key = item_key('c', i);
        if (!dictionary.contains(key))
            break;
        read.emplace_back(dictionary.get_kvd(key), reader, 0);
    }
    // Entries with an empty end, or with both ends the same, are dropped. Setting changed records
    // that the mesh now differs from what was stored.
    for (NamedMarkupConnection& c : read) {
        if (c.pt0.inq_length() == 0 || c.pt1.inq_length() == 0 || c.pt0.compare_equal(c.pt1))
            changed = true;
        else
            connections.push_back(std::move(c));
    }
    if (dictionary.contains("ptgroups")) {
        // The connections have to be in place by now, because set_groups drops every group member
        // that is not an end of one of them.
        set_groups(MarkupGroupsTable(dictionary.get_kvd("ptgroups"), reader, 0));
        groups.ensure_default_group();
    }
    // The dictionary's t entries are not read. Triangles are found again from the connections at
    // the next query.
    triangles.clear();
    triangles_valid = false;
}

const char* MeshData::class_name() const
{
    return "MeshData";
}

std::unique_ptr<ZKVD> MeshData::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    // Numbering from 0 without gaps matters, since reading stops at the first absent key.
    int32_t i = 0;
    for (const NamedMarkupConnection& c : connections)
        dictionary->add_kvd(item_key('c', i++), c.to_kvd(writer));
    // Triangles may be out of date or not yet built, so they are refreshed before being written.
    update_triangles();
    int32_t j = 0;
    for (const MarkupTriangle& t : triangles)
        dictionary->add_kvd(item_key('t', j++), t.to_kvd(writer));
    dictionary->add_kvd("ptgroups", groups.to_kvd(writer));
    return dictionary;
}

void MeshData::register_class()
{
    static const ZObjectClassInfo record("MeshData", "ZObject", &ZObjectClassInfo::construct<MeshData>);
}

ZString MeshData::item_key(char letter, int32_t index)
{
    // Sixteen bytes hold the letter, the longest 32-bit number with its sign, and the terminator.
    // Index 7 with 'c' gives c00007; an index above 99999 simply takes more digits.
    char text[16];
    std::snprintf(text, sizeof text, "%c%05d", letter, static_cast<int>(index));
    return ZString(text);
}

MeshData& MeshData::copy_from(const MeshData* other)
{
    if (other == this)
        return *this;
    // A null source means an empty mesh: everything held so far is replaced by a default-built
    // one.
    if (other == nullptr) {
        *this = MeshData();
        return *this;
    }
    *this = *other;
    return *this;
}

bool MeshData::operator==(const MeshData& other) const
{
    if (this == &other)
        return true;
    // Connections compare in list order, so the same connections added in another order make the
    // meshes unequal. Cached points and triangles, including their sf values, play no part.
    return connections == other.connections && groups == other.groups;
}

// ---- connections --------------------------------------------------------------------------

MeshData::ConnectionList::iterator MeshData::find_connection_position(const ZString& a, const ZString& b)
{
    return std::find_if(connections.begin(), connections.end(),
                        [&](const NamedMarkupConnection& c) { return joins(c, a, b); });
}

MeshData::ConnectionList::const_iterator MeshData::find_connection_position(const ZString& a, const ZString& b) const
{
    return std::find_if(connections.begin(), connections.end(),
                        [&](const NamedMarkupConnection& c) { return joins(c, a, b); });
}

NamedMarkupConnection* MeshData::find_connection(const ZString& a, const ZString& b)
{
    const auto it = find_connection_position(a, b);
    return it == connections.end() ? nullptr : &*it;
}

const NamedMarkupConnection* MeshData::find_connection(const ZString& a, const ZString& b) const
{
    const auto it = find_connection_position(a, b);
    return it == connections.end() ? nullptr : &*it;
}

// Rejects a duplicate in either direction: once a-b exists, adding b-a is reported and changes
// nothing.
void MeshData::add_connection(const ZString& a, const ZString& b)
{
    if (find_connection(a, b) != nullptr) {
        report_program_error(ZUString("MeshData::add_connection(): Connection already exists!\n"), kSource,
                             kAddConnectionLine);
        return;
    }
    connections.emplace_back(a, b);
    points_valid = triangles_valid = false;
    changed = true;
}

void MeshData::remove_connection(const ZString& a, const ZString& b)
{
    if (a.inq_length() == 0 || b.inq_length() == 0)
        return;
    const auto it = find_connection_position(a, b);
    if (it == connections.end())
        return;
    connections.erase(it);
    points_valid = triangles_valid = false;
    changed = true;
}

// Removes every connection that ends at the point. The caches are dropped and changed is set even
// when no connection used the name.
void MeshData::remove_point(const ZString& name)
{
    connections.remove_if([&](const NamedMarkupConnection& c) {
        return c.pt0.compare_equal(name) || c.pt1.compare_equal(name);
    });
    changed = true;
    points_valid = triangles_valid = false;
}

// Connections, triangles and groups each refer to points by name, so all three must be renamed
// together.
void MeshData::rename_point(const ZString& old_name, const ZString& new_name)
{
    for (NamedMarkupConnection& c : connections)
        c.rename_point(old_name, new_name);
    for (MarkupTriangle& t : triangles)
        t.rename_point(old_name, new_name);
    groups.rename_point(old_name, new_name);
    // Names are kept sorted, so renaming "a" to "z" can move a point from first to last and shift
    // the positions between.
    points_valid = triangles_valid = false;
}

// The list is emptied before the source is read, so other must be a different mesh. Connections
// with an empty end are left behind.
void MeshData::copy_connections_from(const MeshData* other)
{
    connections.clear();
    if (other == nullptr) {
        report_program_error(ZUString("copying null mesh_data"), kSource, kCopyConnectionsLine);
        return;
    }
    for (const NamedMarkupConnection& c : other->connections)
        if (c.pt0.inq_length() > 0 && c.pt1.inq_length() > 0)
            connections.push_back(c);
    points_valid = triangles_valid = false;
}

void MeshData::set_groups(const MarkupGroupsTable& table)
{
    groups = table;
    // Brings point_names up to date before it is used as the filter. With the single connection
    // a-b, a group of a and q keeps only a.
    update_triangles();
    groups.retain_points(point_names);
    changed = true;
}

// ---- visibility ---------------------------------------------------------------------------

void MeshData::inq_connections_visible(ZShortVector& out) const
{
    // Element i belongs to the i-th connection in list order, so the array fits only until
    // connections are added or removed.
    out.resize(static_cast<int>(connections.size()));
    int i = 0;
    for (const NamedMarkupConnection& c : connections)
        out[i++] = c.hidden ? 0 : 1;
}

void MeshData::set_connections_visible(const ZShortVector& visible)
{
    // An array of the wrong length is reported and no connection is touched, since its elements
    // could not be matched to connections.
    if (visible.inq_count() != static_cast<int32_t>(connections.size())) {
        report_program_error(ZUString("MeshData::set_connections_visible() - invalid call"), kSource, kSetVisibleLine);
        return;
    }
    int i = 0;
    for (NamedMarkupConnection& c : connections)
        c.hidden = visible[i++] == 0;
}

void MeshData::set_all_connections_visible(bool visible)
{
    for (NamedMarkupConnection& c : connections)
        c.hidden = !visible;
}

void MeshData::set_connection_visible(const ZString& a, const ZString& b, bool visible)
{
    if (NamedMarkupConnection* c = find_connection(a, b))
        c->hidden = !visible;
}

// ---- derived data -------------------------------------------------------------------------

void MeshData::update_points() const
{
    if (points_valid)
        return;
    // The set removes repeats and sorts, which fixes each point's position: connections b-c and
    // a-b give a = 0, b = 1, c = 2. A new name therefore shifts every name sorted after it.
    std::set<ZString> names;
    for (const NamedMarkupConnection& c : connections) {
        names.insert(c.pt0);
        names.insert(c.pt1);
    }
    point_names.resize(static_cast<int>(names.size()));
    point_index.clear();
    int32_t i = 0;
    for (const ZString& name : names) {
        point_names.at(i) = name;
        point_index.emplace(name, i);
        ++i;
    }
    points_valid = true;
    // Triangles are found through point positions, so new positions make them stale.
    triangles_valid = false;
}

// Finds every three points that are joined pairwise. A rebuild creates new triangles with sf 0, so
// values given to set_triangle_sf last only until the triangles are next rebuilt.
void MeshData::update_triangles() const
{
    update_points();
    if (triangles_valid)
        return;
    const int32_t n = point_names.count;
    // Each connection once, at its lower point position.
    std::vector<std::vector<int32_t>> higher(static_cast<size_t>(n));
    for (const NamedMarkupConnection& c : connections) {
        const int32_t f = point_index.at(c.pt0);
        const int32_t m = point_index.at(c.pt1);
        // A connection from a point to itself would otherwise put i among its own neighbours and
        // yield triangles with a repeated corner.
        if (f != m)
            higher[size_t(std::min(f, m))].push_back(std::max(f, m));
    }
    triangles.clear();
    // Going only upwards (i < j < k) meets a triangle from its lowest corner and not again from
    // the others. With 0-1, 0-2 and 1-2, higher[0] is {1, 2} and higher[1] is {2}: i = 0, j = 1
    // reaches k = 2, which is also in higher[0], so 0, 1, 2 is added. Without 0-2 the search fails
    // and nothing is added.
    for (int32_t i = 0; i < n; ++i) {
        const auto& from_i = higher[size_t(i)];
        for (int32_t j : from_i)
            for (int32_t k : higher[size_t(j)])
                if (std::find(from_i.begin(), from_i.end(), k) != from_i.end())
                    triangles.emplace_back(point_names.at(i), point_names.at(j), point_names.at(k));
    }
    triangles_valid = true;
}

// ---- point and group queries --------------------------------------------------------------

uint16_t MeshData::inq_point_index(const ZString& name)
{
    update_points();
    const auto it = point_index.find(name);
    // 0xFFFF stands for a name that is not an end of any connection.
    return it == point_index.end() ? uint16_t(0xFFFF) : static_cast<uint16_t>(it->second);
}

// The reference is to the mesh's own cache, whose contents change when the points are next rebuilt
// after an edit.
const ZStringArray& MeshData::inq_point_names()
{
    update_triangles();
    return point_names;
}

// Appends to out without clearing it, so pass an empty vector to get just this mesh's triangles.
// It also fills in the positions that same_indices compares.
void MeshData::inq_triangle_indices(std::vector<std::array<int16_t, 3>>& out)
{
    update_triangles();
    for (MarkupTriangle& t : triangles) {
        const int32_t a = point_index.at(t.c0);
        const int32_t b = point_index.at(t.c1);
        const int32_t c = point_index.at(t.c2);
        t.set_indices(a, b, c);
        out.push_back({static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c)});
    }
}

void MeshData::inq_triangle_sf(std::vector<int32_t>& out)
{
    update_triangles();
    out.resize(triangles.size(), 0);
    size_t j = 0;
    for (const MarkupTriangle& t : triangles)
        out[j++] = t.sf;
}

void MeshData::set_triangle_sf(const std::vector<int32_t>& values)
{
    // Does not refresh the triangles first: values must match the list as last built. Read it with
    // inq_triangle_sf, then write back before any edit of the connections. A different length is
    // ignored without a report.
    if (values.size() != triangles.size())
        return;
    size_t j = 0;
    for (MarkupTriangle& t : triangles)
        t.sf = values[j++];
    changed = true;
}

// Uses the names as last cached, so a query that refreshes them, such as inq_point_names, must
// come first after an edit.
int32_t MeshData::inq_names_checksum() const
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < point_names.count; ++i) {
        const ZString& name = point_names.at(i);
        // Bytes count as signed values: "a" and "b" give 97 + 98 = 195, while a byte 0xE9 adds
        // -23. The unsigned sum wraps on overflow instead of being undefined. Order does not
        // affect the result.
        for (int k = 0; k < name.inq_length(); ++k)
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(name.inq_char(k))));
    }
    return static_cast<int32_t>(sum);
}

uint16_t MeshData::inq_point_group_id(const ZString& name) const
{
    return groups.inq_group_id_of_point(name);
}

void MeshData::inq_point_group_ids(ZShortVector& out)
{
    update_triangles();
    groups.inq_point_group_ids(point_names, out);
}

void MeshData::inq_used_group_ids(ZShortVector& out, bool with_default)
{
    update_triangles();
    groups.inq_used_group_ids(point_names, out, with_default);
}

void MeshData::inq_group_masks(std::vector<ZRunLengthMask>& out)
{
    out.clear();
    update_triangles();
    const int32_t n = point_names.count;
    // Without points there are no ids, and the write to out[0] further down needs at least one.
    if (n == 0)
        return;
    ZShortVector ids;
    groups.inq_used_group_ids(point_names, ids, false);
    out.resize(size_t(ids.inq_count()));
    // 1 means that no group has taken the point yet; the loop below sets it to 0 for each member
    // it finds.
    std::vector<uint8_t> claimed(size_t(n), 1);
    // Starts at 1 because the lowest id gets its points by elimination. With four points, ids {0,
    // 2} and group 2 holding positions 1 and 3, out[1] covers 1 and 3 and out[0] the remaining 0
    // and 2. A point listed by two of these later groups appears in both masks.
    for (int32_t k = 1; k < ids.inq_count(); ++k) {
        const MarkupGroup* group = groups.find_group(ids[k]);
        out[size_t(k)].set_all_outside(n);
        for (int32_t p = 0; p < n; ++p) {
            if (group && group->contains(point_names.at(p))) {
                out[size_t(k)].set_inside(p);
                claimed[size_t(p)] = 0;
            }
        }
    }
    out[0].set_all_outside(n);
    for (int32_t p = 0; p < n; ++p)
        if (claimed[size_t(p)])
            out[0].set_inside(p);
}

// ---- chains and crossings -----------------------------------------------------------------

MeshData::ConnectionRecords MeshData::make_connections(const MarkupData& markup) const
{
    ConnectionRecords records;
    for (const NamedMarkupConnection& c : connections)
        records.push_back(std::make_shared<MarkupConnection>(c, markup));
    // The table is made only once the record list is complete, and it is gone on return; the
    // caller receives just the shared records.
    MarkupPointConnections table(records);
    table.link();
    return records;
}

void MeshData::clear_crossings()
{
    for (NamedMarkupConnection& c : connections)
        c.crossing = false;
}

void MeshData::mark_crossings(const MarkupData& markup)
{
    // Marks from earlier positions would otherwise remain on connections that no longer cross.
    clear_crossings();
    struct Ends
    {
        NamedMarkupConnection* connection;
        const MarkupPoint* a;
        const MarkupPoint* b;
    };
    std::vector<Ends> ends;
    ends.reserve(connections.size());
    // The lookups are done once per connection here, not again for every pair below. The pointers
    // serve only within this call.
    for (NamedMarkupConnection& c : connections)
        ends.push_back({&c, markup.find_point(c.pt0), markup.find_point(c.pt1)});
    for (size_t i = 0; i < ends.size(); ++i) {
        const Ends& c = ends[i];
        // A connection with an end that the markup does not have has no line to test, so it stays
        // unmarked.
        if (!c.a || !c.b)
            continue;
        const ZDoublePoint& A = c.a->inq_position();
        const ZDoublePoint& B = c.b->inq_position();
        // Starting at i + 1 tests each pair once; the work grows with the square of the number of
        // connections.
        for (size_t j = i + 1; j < ends.size(); ++j) {
            const Ends& e = ends[j];
            // Connections that share a point meet there by construction, which is not a crossing.
            if (!e.a || !e.b || c.a == e.a || c.a == e.b || c.b == e.a || c.b == e.b)
                continue;
            const ZDoublePoint& C = e.a->inq_position();
            const ZDoublePoint& D = e.b->inq_position();
            const double den = (B.y - A.y) * (C.x - D.x) - (B.x - A.x) * (C.y - D.y);
            // Zero means parallel lines or a connection of no length. Lines lying on top of each
            // other are thus not marked either.
            if (den == 0.0)
                continue;
            // t and u are the fractions along A-B and C-D at which the lines meet. For A (0, 0), B
            // (2, 2), C (0, 2), D (2, 0), den is -8 and both come to -4 / -8 = 0.5, the middle of
            // each.
            const double t = ((A.x - C.x) * (C.y - D.y) - (A.y - C.y) * (C.x - D.x)) / den;
            const double u = ((A.y - C.y) * (B.x - A.x) - (A.x - C.x) * (B.y - A.y)) / den;
            // The strict bounds leave out lines that merely touch at an end, where t or u is
            // exactly 0 or 1.
            if (t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0)
                c.connection->crossing = e.connection->crossing = true;
        }
    }
}
