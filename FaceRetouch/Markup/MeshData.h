#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "FaceRetouch/Markup/MarkupGroupsTable.h"
#include "FaceRetouch/Markup/MarkupTriangle.h"
#include "FaceRetouch/Markup/NamedMarkupConnection.h"
#include "Utility/Core/ZOpStack.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZObject.h"

class MarkupConnection;
class MarkupData;
class ZRunLengthMask;
class ZShortVector;

// The connectivity of a face markup: which points (by name) are joined by lines, how the
// points are grouped, and the triangles that the lines form. A connection is the
// unordered pair of its names. The sorted list of the names the connections use, its
// index and the triangles are derived data, rebuilt lazily behind two validity flags;
// even the queries rebuild them, so every use of one mesh is serialised by its owner.
class MeshData : public ZObject
{
public:
    using ConnectionList = std::list<NamedMarkupConnection>;
    using TriangleList = std::list<MarkupTriangle>;
    using ConnectionRecords = std::list<std::shared_ptr<MarkupConnection>>;

    MeshData() = default;
    // A copy of the other mesh; the empty mesh for null.
    explicit MeshData(const MeshData* other);
    // From a mesh dictionary: c00000, c00001, ... up to the first absent key (a connection
    // naming an empty point or joining a point to itself is dropped and marks the mesh
    // changed), then "ptgroups" when present. Stored triangles are not read: they follow
    // from the connections. ZKVDException for a malformed entry.
    MeshData(const ZKVD& dictionary, ZObjectReader& reader, int32_t id);
    MeshData(const MeshData& other) = default;
    MeshData& operator=(const MeshData& other) = default;

    const char* class_name() const override;
    // The connections, the triangles (rebuilt first when needed) and "ptgroups".
    std::unique_ptr<ZKVD> to_kvd(ZObjectWriter& writer) const override;
    static void register_class();
    // The letter and the index with at least five digits.
    static ZString item_key(char letter, int32_t index);

    // Every member and flag of the other mesh; the empty mesh for null.
    MeshData& copy_from(const MeshData* other);
    // Equal connection lists (names in order and crossing marks) and equal group tables.
    bool operator==(const MeshData& other) const;

    // ---- connections ----
    NamedMarkupConnection* find_connection(const ZString& a, const ZString& b);
    const NamedMarkupConnection* find_connection(const ZString& a, const ZString& b) const;
    ConnectionList::iterator find_connection_position(const ZString& a, const ZString& b);
    ConnectionList::const_iterator find_connection_position(const ZString& a, const ZString& b) const;
    // Appends (a, b) unless it is present in either order (reported then).
    void add_connection(const ZString& a, const ZString& b);
    // Removes the first (a, b) in either order; nothing for an empty name or no match.
    void remove_connection(const ZString& a, const ZString& b);
    // Removes every connection at the point.
    void remove_point(const ZString& name);
    // Renames the point in the connections, the triangles and the groups.
    void rename_point(const ZString& old_name, const ZString& new_name);
    // The other's connections naming two non-empty points replace this mesh's; null is
    // reported and leaves no connections.
    void copy_connections_from(const MeshData* other);
    // Takes a copy of the table, keeping in its groups only the names the connections use.
    void set_groups(const MarkupGroupsTable& table);

    const ConnectionList& inq_connections() const { return connections; }
    // The holder may show or hide a connection directly.
    ConnectionList& inq_connections() { return connections; }
    const MarkupGroupsTable& inq_groups() const { return groups; }
    const TriangleList& inq_triangles() const { return triangles; }
    const ZOpStack& inq_op_stack() const { return op_stack; }
    ZOpStack& inq_op_stack() { return op_stack; }
    bool is_changed() const { return changed; }
    bool are_points_valid() const { return points_valid; }
    bool are_triangles_valid() const { return triangles_valid; }

    // ---- visibility ----
    void inq_connections_visible(ZShortVector& out) const;
    // One element per connection (0 hides it); a wrong count is reported and changes nothing.
    void set_connections_visible(const ZShortVector& visible);
    void set_all_connections_visible(bool visible);
    void set_connection_visible(const ZString& a, const ZString& b, bool visible);

    // ---- derived data ----
    // Rebuild the sorted point names and the triangles when the connections changed since.
    // Const because the derived data is a cache of the connections.
    void update_points() const;
    void update_triangles() const;

    // ---- point and group queries ----
    // The name's place in the sorted point names; 0xFFFF when no connection uses it.
    uint16_t inq_point_index(const ZString& name);
    const ZStringArray& inq_point_names();
    // Appends the corner positions of every triangle (and stores them in the triangles).
    void inq_triangle_indices(std::vector<std::array<int16_t, 3>>& out);
    void inq_triangle_sf(std::vector<int32_t>& out);
    // One value per triangle; a wrong count changes nothing.
    void set_triangle_sf(const std::vector<int32_t>& values);
    // Sum of every byte of every point name as a signed 8-bit value, wrapping at 32 bits.
    int32_t inq_names_checksum() const;
    uint16_t inq_point_group_id(const ZString& name) const;
    void inq_point_group_ids(ZShortVector& out);
    void inq_used_group_ids(ZShortVector& out, bool with_default);
    // Mask k (k >= 1) holds the points of the k-th used group id; mask 0 every other point.
    void inq_group_masks(std::vector<ZRunLengthMask>& out);

    // ---- chains and crossings ----
    // One record per connection, pointing at the markup's points and, along chains of
    // two visible connections through a point, at the point beyond.
    ConnectionRecords make_connections(const MarkupData& markup) const;
    void clear_crossings();
    // Marks every pair of connections whose lines cross strictly inside both.
    void mark_crossings(const MarkupData& markup);

private:
    ConnectionList connections;
    MarkupGroupsTable groups;
    ZOpStack op_stack;
    mutable TriangleList triangles;
    mutable ZStringArray point_names;
    mutable std::map<ZString, int32_t> point_index;
    mutable bool points_valid = false;
    mutable bool triangles_valid = false;
    bool changed = false;
};
