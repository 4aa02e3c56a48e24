// The markup mesh: connections, derived point names and triangles (against a brute-force
// enumeration), group queries and masks, chains through the markup's points, crossings
// (against an orientation test), and the key-value form through the class registry.

#include <gtest/gtest.h>

#include "FaceRetouch/Markup/MarkupConnection.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupRegisterClasses.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "FaceRetouch/tests/KeyValueRoundTrip.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using KeyValueRoundTrip::text;

namespace {

using Triple = std::tuple<std::string, std::string, std::string>;

// Reads the triangle list through a const mesh, so it cannot trigger a rebuild. A caller has to
// build the triangles first, with inq_point_names() or update_triangles(), or it gets whatever
// list is there, which is empty for a mesh that was never asked.
std::vector<Triple> triangles_of(const MeshData& mesh)
{
    std::vector<Triple> out;
    for (const MarkupTriangle& t : mesh.inq_triangles())
        out.emplace_back(text(t.c0), text(t.c1), text(t.c2));
    return out;
}

// Takes a non-const mesh because asking for the names derives them from the connections when they
// are out of date. The same request also brings the triangles up to date.
std::vector<std::string> names_of(MeshData& mesh)
{
    std::vector<std::string> out;
    const ZStringArray& a = mesh.inq_point_names();
    for (int i = 0; i < a.count; ++i)
        out.push_back(text(a.at(i)));
    return out;
}

// Copies the elements into plain ints so that a result can be compared with a literal vector<int>.
// An empty vector gives an empty result.
std::vector<int> values(const ZShortVector& v)
{
    return std::vector<int>(v.data(), v.data() + v.inq_count());
}

// Turns a mask into the list of positions it holds, tested one by one from 0 to coverage - 1. In
// the group tests a position is an index into the mesh's point names.
std::vector<int> inside_positions(const ZRunLengthMask& m)
{
    std::vector<int> out;
    for (int p = 0; p < m.inq_coverage(); ++p)
        if (m.is_inside(p))
            out.push_back(p);
    return out;
}

// Builds the three entries a connection is read from. hidden is passed as an int, not a bool, so
// that a test can store a value such as 7. The caller owns the result and can hand it on to
// add_kvd().
std::unique_ptr<ZKVD> connection_dictionary(const char* a, const char* b, int32_t hidden)
{
    auto d = std::make_unique<ZKVD>();
    d->add_string("pt0", a);
    d->add_string("pt1", b);
    d->add_int("hidden", hidden);
    return d;
}

// The zero padding makes the alphabetical order of names equal the numerical order of i up to
// 99999, and the random triangle test needs that to predict ascending corners. Without it "##10"
// would sort before "##9". From 100000 on the name simply grows to six digits, which still fits
// the buffer.
std::string point_name(int i)
{
    char s[16];
    std::snprintf(s, sizeof s, "##%05d", i);
    return s;
}

} // namespace

// The steps share one mesh and one report recorder, so their order matters: reports are checked by
// position, and later steps count on the two connections a-b and c-c made at the start. The meshes
// quiet and m3 take their connections from it before the final copy from null empties it.
TEST(MeshData, ConnectionsAreUnorderedPairs)
{
    UtilityTestSupport::ReportRecorder reports;
    MeshData mesh;
    EXPECT_FALSE(mesh.is_changed());
    mesh.add_connection("a", "b");
    EXPECT_TRUE(mesh.is_changed());
    mesh.add_connection("b", "a");
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.reports[0].message, "MeshData::add_connection(): Connection already exists!\n");
    EXPECT_EQ(reports.reports[0].file, "MeshData");
    // The message, file and line of a report are all compared as exact values, so changing any of
    // them where the report is made fails here.
    EXPECT_EQ(reports.reports[0].line, 339);
    EXPECT_EQ(mesh.inq_connections().size(), 1u);
    EXPECT_NE(mesh.find_connection("b", "a"), nullptr);
    EXPECT_EQ(mesh.find_connection("a", "c"), nullptr);

    // (a, a) names a point and forms no triangle.
    mesh.add_connection("c", "c");
    EXPECT_EQ(names_of(mesh), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(triangles_of(mesh).empty());

    // A copy is the same mesh; copying null gives the empty mesh with the default table.
    MeshData copy(&mesh);
    EXPECT_TRUE(copy == mesh);
    // The changed flag travels with copy_from(): the source was changed, so the copy is too.
    // Copying null resets the flag along with the contents.
    EXPECT_TRUE(copy.is_changed());
    copy.copy_from(nullptr);
    EXPECT_TRUE(copy.inq_connections().empty());
    EXPECT_EQ(copy.inq_groups().inq_group_count(), 1);
    EXPECT_FALSE(copy.is_changed());

    // Removing with an empty name or an absent pair changes nothing, flags included
    // (connections copied from another mesh leave the mesh unchanged).
    MeshData quiet;
    quiet.copy_connections_from(&mesh);
    EXPECT_FALSE(quiet.is_changed());
    // Builds the names so that are_points_valid() starts out true. Without this the check after
    // the two removals could not tell whether they had left the derived data alone.
    quiet.inq_point_names();
    quiet.remove_connection("", "a");
    quiet.remove_connection("a", "z");
    EXPECT_FALSE(quiet.is_changed());
    EXPECT_TRUE(quiet.are_points_valid());
    EXPECT_EQ(quiet.inq_connections().size(), 2u);
    quiet.remove_connection("b", "a");
    EXPECT_TRUE(quiet.is_changed());
    EXPECT_EQ(quiet.inq_connections().size(), 1u);

    // Removing a point no connection uses still invalidates and marks changed.
    MeshData m3;
    m3.copy_connections_from(&mesh);
    // Names and triangles must be valid beforehand, otherwise the two checks after remove_point()
    // would pass without the removal having done anything.
    m3.inq_point_names();
    ASSERT_TRUE(m3.are_triangles_valid());
    m3.remove_point("zz");
    EXPECT_FALSE(m3.are_points_valid());
    EXPECT_FALSE(m3.are_triangles_valid());
    EXPECT_TRUE(m3.is_changed());

    // Visibility by vector: a wrong length is reported and changes nothing.
    mesh.set_connections_visible(ZShortVector(3));
    ASSERT_EQ(reports.reports.size(), 2u);
    EXPECT_EQ(reports.reports[1].message, "MeshData::set_connections_visible() - invalid call");
    EXPECT_EQ(reports.reports[1].line, 731);
    // One entry per connection, in connection order: 0 hides a-b and any other value shows, so 5
    // leaves c-c visible. Reading back gives 0 and 1, not the 5 that was put in.
    ZShortVector visible(2);
    visible[0] = 0;
    visible[1] = 5;
    mesh.set_connections_visible(visible);
    EXPECT_TRUE(mesh.find_connection("a", "b")->hidden);
    EXPECT_FALSE(mesh.find_connection("c", "c")->hidden);
    ZShortVector out;
    mesh.inq_connections_visible(out);
    EXPECT_EQ(values(out), (std::vector<int>{0, 1}));
    mesh.set_connection_visible("b", "a", true);
    EXPECT_FALSE(mesh.find_connection("a", "b")->hidden);

    // Copying connections from null: reported, no connections left.
    mesh.copy_connections_from(nullptr);
    EXPECT_TRUE(mesh.inq_connections().empty());
    EXPECT_EQ(reports.reports.back().message, "copying null mesh_data");
    EXPECT_EQ(reports.reports.back().line, 401);
}

TEST(MeshData, TrianglesInTheirOrder)
{
    MeshData mesh;
    mesh.add_connection("a", "b");
    mesh.add_connection("b", "c");
    mesh.add_connection("c", "a");
    EXPECT_EQ(triangles_of(mesh), std::vector<Triple>{});   // not built until asked
    // Asking for the point names is enough to build the triangles as well. The connection stored
    // as c-a still gives a triangle with its corners in name order, a, b, c.
    mesh.inq_point_names();
    EXPECT_EQ(triangles_of(mesh), (std::vector<Triple>{{"a", "b", "c"}}));
    mesh.add_connection("c", "d");
    mesh.add_connection("b", "d");
    mesh.update_triangles();
    EXPECT_EQ(triangles_of(mesh), (std::vector<Triple>{{"a", "b", "c"}, {"b", "c", "d"}}));

    // Renaming goes through connections, triangles (indices forgotten) and groups.
    std::vector<std::array<int16_t, 3>> indices;
    mesh.inq_triangle_indices(indices);
    mesh.inq_triangle_indices(indices);
    ASSERT_EQ(indices.size(), 4u);   // appended twice
    // The indices are positions in the sorted names: a is 0, b is 1, c is 2 and d is 3, so
    // triangle b, c, d becomes 1, 2, 3.
    EXPECT_EQ(indices[0], (std::array<int16_t, 3>{0, 1, 2}));
    EXPECT_EQ(indices[1], (std::array<int16_t, 3>{1, 2, 3}));
    // The query also leaves the indices in the triangles themselves, not just in the caller's
    // vector.
    EXPECT_EQ(mesh.inq_triangles().back().indices[0], 1);
}

// Random small graphs: the triangles are every triple of pairwise-joined points, corners
// ascending, ordered by first corner, then by the position of the connection from the
// first corner to the second, then of the one from the second to the third.
TEST(MeshData, TrianglesOfRandomGraphsEqualABruteForceEnumeration)
{
    // A fixed seed gives the same graphs on each run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 random(82);
    for (int round = 0; round < 200; ++round) {
        // Between 3 and 10 points and at most 29 attempts at a connection, so the graphs range
        // from empty to dense.
        const int n = 3 + int(random() % 8);
        MeshData mesh;
        std::vector<std::pair<int, int>> added;
        const int tries = int(random() % 30);
        for (int t = 0; t < tries; ++t) {
            const int a = int(random() % n), b = int(random() % n);
            // Self-connections and pairs already joined in either direction are skipped. That
            // keeps the entries of added in step with the mesh's own list, so an index in added is
            // also the connection's position in the mesh.
            if (a == b || mesh.find_connection(point_name(a).c_str(), point_name(b).c_str()))
                continue;
            mesh.add_connection(point_name(a).c_str(), point_name(b).c_str());
            added.emplace_back(a, b);
        }
        // Looks a pair up in either direction and gives its position in the connection list, or -1
        // when the points are not joined.
        auto position_of = [&](int a, int b) {
            for (size_t i = 0; i < added.size(); ++i)
                if ((added[i].first == a && added[i].second == b) || (added[i].first == b && added[i].second == a))
                    return int(i);
            return -1;
        };
        // The first three fields are the sort key and the last two carry the corners along. Take
        // connections added as 0-2, 2-3, 0-3, 0-1, 1-2: triangle 0,2,3 has the key (0, 0, 1) and
        // triangle 0,1,2 has (0, 3, 4), so 0,2,3 comes first although 0,1,2 is first by name.
        std::vector<std::tuple<int, int, int, int, int>> expected;   // i, pos(i,j), pos(j,k), j, k
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                for (int k = j + 1; k < n; ++k)
                    if (position_of(i, j) >= 0 && position_of(j, k) >= 0 && position_of(i, k) >= 0)
                        expected.emplace_back(i, position_of(i, j), position_of(j, k), j, k);
        std::sort(expected.begin(), expected.end());
        std::vector<Triple> want;
        for (const auto& e : expected)
            want.emplace_back(point_name(std::get<0>(e)), point_name(std::get<3>(e)), point_name(std::get<4>(e)));
        // No names were asked for beforehand, so update_triangles() has to bring whatever it
        // depends on up to date by itself.
        mesh.update_triangles();
        ASSERT_EQ(triangles_of(mesh), want) << "round " << round;
    }
}

TEST(MeshData, PointAndGroupQueries)
{
    MeshData mesh;
    mesh.add_connection("##00489", "##00345");
    // Indices follow the sorted names and not the order of adding, so ##00489 comes second
    // although it was named first. A name the mesh lacks gives 65535, which callers must test for
    // before using the result as an index.
    EXPECT_EQ(mesh.inq_point_index("##00489"), 1);
    EXPECT_EQ(mesh.inq_point_index("##00345"), 0);
    EXPECT_EQ(mesh.inq_point_index("##00498"), 65535);

    MeshData named;
    named.add_connection("ab", "c");
    named.inq_point_names();
    // The checksum is the sum of the character codes over the distinct names: 97 + 98 for "ab" and
    // 99 for "c".
    EXPECT_EQ(named.inq_names_checksum(), 97 + 98 + 99);
    named.add_connection("c", "\xE9");
    named.inq_point_names();
    // The byte E9 counts as a signed char, 233 - 256 = -23, so it lowers the sum. The point c is
    // now in two connections but is still added once.
    EXPECT_EQ(named.inq_names_checksum(), 97 + 98 + 99 - 23);

    // sf values: a wrong count changes nothing; the values go with the next rebuild.
    MeshData tri;
    tri.add_connection("a", "b");
    tri.add_connection("b", "c");
    tri.add_connection("a", "c");
    tri.add_connection("c", "d");
    tri.add_connection("b", "d");
    std::vector<int32_t> sf;
    // Asking for the sf values builds the triangles first. The five connections form a, b, c and
    // b, c, d, hence two values, both starting at 0.
    tri.inq_triangle_sf(sf);
    EXPECT_EQ(sf, (std::vector<int32_t>{0, 0}));
    MeshData clean(&tri);
    // Emptying the copy and then taking just the connections gives a mesh with the same triangles
    // but a clear changed flag. A plain copy would bring the set flag along and hide what
    // set_triangle_sf() does to it.
    clean.copy_from(nullptr);
    clean.copy_connections_from(&tri);
    clean.inq_triangle_sf(sf);
    EXPECT_FALSE(clean.is_changed());
    clean.set_triangle_sf({5});
    EXPECT_FALSE(clean.is_changed());
    clean.set_triangle_sf({5, -6});
    EXPECT_TRUE(clean.is_changed());
    clean.inq_triangle_sf(sf);
    EXPECT_EQ(sf, (std::vector<int32_t>{5, -6}));
    // The connection d-e closes no triangle, yet it makes the list out of date. The next query
    // rebuilds the same two triangles with sf back at 0, so values must be set again after any
    // such edit.
    clean.add_connection("d", "e");
    clean.inq_triangle_sf(sf);
    EXPECT_EQ(sf, (std::vector<int32_t>{0, 0}));

    // Groups: a, b, c with only b in group 2.
    MeshData grouped;
    grouped.add_connection("a", "b");
    grouped.add_connection("b", "c");
    MarkupGroupsTable table;
    // The first added group gets id 1, so this one is left empty to make the next group id 2.
    table.add_group();
    table.add_group().add_point("b");
    table.find_group(2)->add_point("not in the mesh");
    // set_groups() drops points the mesh does not have, so the connections must be in place before
    // the groups are set.
    grouped.set_groups(table);
    EXPECT_FALSE(grouped.inq_groups().find_group(2)->contains("not in the mesh"));
    EXPECT_EQ(grouped.inq_point_group_id("b"), 2);
    ZShortVector ids;
    grouped.inq_point_group_ids(ids);
    // One id per point in name order. A point that belongs to no group reports 0, as a and c do
    // here.
    EXPECT_EQ(values(ids), (std::vector<int>{0, 2, 0}));
    grouped.inq_used_group_ids(ids, false);
    // Ids without a point are left out, so the empty group 1 does not appear.
    EXPECT_EQ(values(ids), (std::vector<int>{0, 2}));
    std::vector<ZRunLengthMask> masks;
    grouped.inq_group_masks(masks);
    // There is one mask for each id in use, in ascending order, so a mask's index is not a group
    // id: masks[1] belongs to group 2. With no group for a and c, masks[0] holds the ungrouped
    // points.
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(inside_positions(masks[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(inside_positions(masks[1]), (std::vector<int>{1}));

    // Every point in group 3 or 5: mask 0 is group 3's.
    MeshData all;
    all.add_connection("a", "b");
    all.add_connection("c", "d");
    MarkupGroupsTable t35;
    t35.add_group();
    t35.add_group();
    // g3 is still used after two further add_group() calls, so the table has to keep references to
    // its groups valid while it grows.
    MarkupGroup& g3 = t35.add_group();
    t35.add_group();
    MarkupGroup& g5 = t35.add_group();
    g3.add_point("a");
    g3.add_point("c");
    g5.add_point("b");
    g5.add_point("d");
    all.set_groups(t35);
    all.inq_group_masks(masks);
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(inside_positions(masks[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(inside_positions(masks[1]), (std::vector<int>{1, 3}));

    MeshData none;
    // masks and ids still hold results from the meshes above, so these checks also show that a
    // query on an empty mesh clears its output.
    none.inq_group_masks(masks);
    EXPECT_TRUE(masks.empty());
    none.inq_point_group_ids(ids);
    EXPECT_EQ(ids.inq_count(), 0);
}

TEST(MeshData, ChainsThroughTheMarkupPoints)
{
    MarkupData markup;
    for (const char* n : {"a", "b", "c", "d"})
        markup.add_point(MarkupPoint(n, ZDoublePoint(0, 0)));
    // The records are compared with these pointers by address. They are fetched after the last
    // point has been added, and the markup must outlive them.
    const MarkupPoint* a = markup.find_point("a");
    const MarkupPoint* b = markup.find_point("b");
    const MarkupPoint* c = markup.find_point("c");
    const MarkupPoint* d = markup.find_point("d");
    struct Beyond
    {
        const MarkupPoint* p0;
        const MarkupPoint* p1;
        const MarkupPoint* beyond0;
        const MarkupPoint* beyond1;
    };
    struct Case
    {
        const char* what;
        std::vector<std::tuple<const char*, const char*, bool>> connections;
        std::vector<Beyond> expected;
    };
    // beyond0 is the point reached from p0 along the one other visible connection there, and
    // beyond1 the same from p1. It is null at a free end and where several others meet. In the
    // loop, a-b finds c from both ends. A hidden connection neither extends a chain nor gets
    // beyond points itself. One with a point the markup lacks keeps its record, with null for that
    // point, and is not counted at its other end, so a-b still continues to c.
    const Case cases[] = {
        {"a-b, b-c", {{"a", "b", false}, {"b", "c", false}}, {{a, b, nullptr, c}, {b, c, a, nullptr}}},
        {"loop", {{"a", "b", false}, {"b", "c", false}, {"c", "a", false}}, {{a, b, c, c}, {b, c, a, a}, {c, a, b, b}}},
        {"b meets three",
         {{"a", "b", false}, {"c", "b", false}, {"b", "d", false}},
         {{a, b, nullptr, nullptr}, {c, b, nullptr, nullptr}, {b, d, nullptr, nullptr}}},
        {"b-c hidden", {{"a", "b", false}, {"b", "c", true}}, {{a, b, nullptr, nullptr}, {b, c, nullptr, nullptr}}},
        {"missing point",
         {{"a", "b", false}, {"b", "x", false}, {"b", "c", false}},
         {{a, b, nullptr, c}, {b, nullptr, nullptr, nullptr}, {b, c, a, nullptr}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MeshData mesh;
        for (const auto& [p, q, hidden] : k.connections) {
            mesh.add_connection(p, q);
            // The table stores hidden while the call takes visible, hence the negation.
            mesh.set_connection_visible(p, q, !hidden);
        }
        const MeshData::ConnectionRecords records = mesh.make_connections(markup);
        ASSERT_EQ(records.size(), k.expected.size());
        size_t i = 0;
        for (const auto& r : records) {
            // The index moves on here, so the number printed by the checks below counts from 1.
            const Beyond& e = k.expected[i++];
            EXPECT_EQ(r->p0, e.p0) << i;
            EXPECT_EQ(r->p1, e.p1) << i;
            EXPECT_EQ(r->beyond0, e.beyond0) << i;
            EXPECT_EQ(r->beyond1, e.beyond1) << i;
            EXPECT_EQ(r->user_value, 0);
        }
    }
    MeshData mesh;
    mesh.add_connection("a", "b");
    auto records = mesh.make_connections(markup);
    // Swaps the pointer at whichever end holds a and leaves the other end as it was.
    records.front()->replace_point(a, d);
    EXPECT_EQ(records.front()->p0, d);
    EXPECT_EQ(records.front()->p1, b);
}

TEST(MeshData, CrossingExamples)
{
    struct Case
    {
        const char* what;
        ZDoublePoint c, d;
        bool crossing;
    };
    // Each case places c-d against the fixed line a-b from (0,0) to (2,2). Only a crossing
    // strictly inside both lines counts: c at (1,1) lies on a-b and touches it, and the
    // overlapping lines share a whole stretch, yet neither is marked.
    const Case cases[] = {
        {"proper crossing", {0, 2}, {2, 0}, true},
        {"end on the other line", {1, 1}, {3, 0}, false},
        {"parallel", {0, 1}, {2, 3}, false},
        {"collinear overlap", {1, 1}, {3, 3}, false},
        {"apart", {5, 0}, {6, 1}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MarkupData markup;
        markup.add_point(MarkupPoint("a", ZDoublePoint(0, 0)));
        markup.add_point(MarkupPoint("b", ZDoublePoint(2, 2)));
        markup.add_point(MarkupPoint("c", k.c));
        markup.add_point(MarkupPoint("d", k.d));
        MeshData mesh;
        mesh.add_connection("a", "b");
        mesh.add_connection("c", "d");
        mesh.add_connection("b", "d");   // shares b with a-b: never marked against it
        mesh.mark_crossings(markup);
        EXPECT_EQ(mesh.find_connection("a", "b")->crossing, k.crossing);
        EXPECT_EQ(mesh.find_connection("c", "d")->crossing, k.crossing);
    }
    // Moving a point clears marks that no longer hold.
    MarkupData markup;
    markup.add_point(MarkupPoint("a", ZDoublePoint(0, 0)));
    markup.add_point(MarkupPoint("b", ZDoublePoint(2, 2)));
    markup.add_point(MarkupPoint("c", ZDoublePoint(0, 2)));
    markup.add_point(MarkupPoint("d", ZDoublePoint(2, 0)));
    MeshData mesh;
    mesh.add_connection("a", "b");
    mesh.add_connection("c", "d");
    mesh.mark_crossings(markup);
    EXPECT_TRUE(mesh.find_connection("a", "b")->crossing);
    // c-d now runs from (0,2) to (0,3), clear of a-b. Moving a point does not touch the marks, so
    // they are correct again only after the next mark_crossings(), which must clear as well as
    // set.
    markup.find_point("d")->set_position(ZDoublePoint(0, 3));
    mesh.mark_crossings(markup);
    EXPECT_FALSE(mesh.find_connection("a", "b")->crossing);
    EXPECT_FALSE(mesh.find_connection("c", "d")->crossing);
}

// Random points on a small grid (so touching, collinear and repeated positions occur):
// a connection is marked exactly when it properly crosses another one that shares no
// point with it, by an orientation test.
TEST(MeshData, CrossingsOfRandomPointsEqualABruteForceSegmentTest)
{
    std::mt19937 random(1982);
    // Gives the side of the line p-q on which r lies, as the sign of a cross product, with 0 for a
    // point on the line. For p (0,0) and q (2,2), r (0,2) gives 2*2 - 2*0 = 4, so 1, and (2,0)
    // gives -4, so -1. The coordinates are small whole numbers, so the zero test is exact.
    auto orient = [](const ZDoublePoint& p, const ZDoublePoint& q, const ZDoublePoint& r) {
        const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    for (int round = 0; round < 100; ++round) {
        const int n = 4 + int(random() % 10);
        MarkupData markup;
        std::vector<ZDoublePoint> at;
        for (int i = 0; i < n; ++i) {
            at.emplace_back(double(random() % 7), double(random() % 7));
            markup.add_point(MarkupPoint(point_name(i).c_str(), at.back()));
        }
        MeshData mesh;
        std::vector<std::pair<int, int>> added;
        for (int t = 0; t < 2 * n; ++t) {
            // Only a can take the value n, so a missing point is always the first of a stored
            // pair.
            const int a = int(random() % (n + 1)), b = int(random() % n);   // index n: a point the markup lacks
            if (a == b || mesh.find_connection(point_name(a).c_str(), point_name(b).c_str()))
                continue;
            mesh.add_connection(point_name(a).c_str(), point_name(b).c_str());
            added.emplace_back(a, b);
        }
        mesh.mark_crossings(markup);
        std::vector<bool> expected(added.size(), false);
        for (size_t i = 0; i < added.size(); ++i)
            for (size_t j = i + 1; j < added.size(); ++j) {
                const auto [p, q] = added[i];
                const auto [r, s] = added[j];
                // The tests for n must come before the orientation test, because at has no entry
                // n. Testing p and r is enough, as q and s are below n.
                if (p == n || r == n || p == r || p == s || q == r || q == s)
                    continue;
                // A product below 0 means the two points lie on opposite sides. Both lines must
                // separate the other's ends, and a point lying on a line makes a product 0, so
                // touching and collinear pairs are not counted.
                if (orient(at[p], at[q], at[r]) * orient(at[p], at[q], at[s]) < 0 &&
                    orient(at[r], at[s], at[p]) * orient(at[r], at[s], at[q]) < 0)
                    expected[i] = expected[j] = true;
            }
        size_t i = 0;
        for (const NamedMarkupConnection& c : mesh.inq_connections())
            ASSERT_EQ(c.crossing, bool(expected[i++])) << "round " << round << " connection " << i - 1;
    }
}

TEST(MeshData, RoundTripsThroughBinaryAndTextObjectFiles)
{
    register_markup_classes();
    MeshData mesh;
    mesh.add_connection("##00345", "##00489");
    mesh.add_connection("##00489", "##00500");
    mesh.add_connection("##00500", "##00345");
    // A name outside ASCII, two bytes long, which has to come back byte for byte from both the
    // binary and the text form.
    mesh.add_connection("##00500", "\xC3\xA9");
    mesh.set_connection_visible("##00500", "\xC3\xA9", false);
    MarkupGroupsTable table;
    MarkupGroup& g = table.add_group();
    g.set_name("mouth");
    g.set_colour(ZFloatColour(1.0, 0.5, 0.25));
    g.add_point("##00489");
    g.set_attr(2, 9);
    mesh.set_groups(table);
    std::vector<int32_t> sf;
    // Builds the triangles, so that the single value set next matches the count. The first three
    // connections close one triangle, and a wrong count would be ignored.
    mesh.inq_triangle_sf(sf);
    mesh.set_triangle_sf({4});

    ZObjectWriter writer;
    const std::unique_ptr<ZKVD> d = mesh.to_kvd(writer);
    EXPECT_TRUE(d->contains("c00003"));
    EXPECT_TRUE(d->contains("t00000"));
    EXPECT_TRUE(d->contains("ptgroups"));
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const auto back = KeyValueRoundTrip::read_back<MeshData>(mesh, binary);
        ASSERT_NE(back, nullptr);
        // This holds while the mesh read back has no triangles yet and has lost the sf value, so
        // equality of meshes does not depend on either.
        EXPECT_TRUE(*back == mesh);
        ASSERT_EQ(back->inq_connections().size(), 4u);
        // Two connections compare equal even when their hidden flags differ, so the flags are
        // checked one by one.
        EXPECT_TRUE(back->inq_connections().back().hidden);
        EXPECT_FALSE(back->inq_connections().front().hidden);
        EXPECT_EQ(text(back->inq_connections().back().pt1), "\xC3\xA9");
        const MarkupGroup* group = back->inq_groups().find_group(1);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(text(group->inq_name()), "mouth");
        EXPECT_EQ(group->inq_colour(), ZFloatColour(1.0, 0.5, 0.25));
        EXPECT_TRUE(group->contains("##00489"));
        EXPECT_EQ(group->inq_attr(2), 9);
        // Triangles are rebuilt from the connections; stored sf values are not read.
        EXPECT_TRUE(back->inq_triangles().empty());
        back->inq_triangle_sf(sf);
        EXPECT_EQ(sf, (std::vector<int32_t>{0}));
    }

    // A mesh without groups still writes the default table.
    MeshData bare;
    const std::unique_ptr<ZKVD> bare_d = bare.to_kvd(writer);
    ASSERT_TRUE(bare_d->contains("ptgroups"));
    ZObjectReader r(std::make_unique<ZKVD>());
    EXPECT_EQ(MarkupGroupsTable(bare_d->get_kvd("ptgroups"), r, 0).inq_group_count(), 1);
}

TEST(MeshData, ReaderGapsInvalidConnectionsAndMalformedEntries)
{
    ZObjectReader reader(std::make_unique<ZKVD>());
    // There is no ptgroups entry here, and the mesh is still read, so that entry is optional.
    ZKVD d;
    d.add_kvd("c00000", connection_dictionary("a", "b", 7));   // any non-zero: hidden
    d.add_kvd("c00001", connection_dictionary("b", "c", 0));
    // Reading counts up from c00000 and stops at the first key that is absent. With c00002 missing
    // this connection is not reached, which is why two are expected.
    d.add_kvd("c00003", connection_dictionary("c", "d", 0));   // after the gap
    // An empty dictionary lacks the entries a triangle requires, so an attempt to read it would
    // throw.
    d.add_kvd("t00000", std::make_unique<ZKVD>());             // never read
    MeshData mesh(d, reader, 0);
    ASSERT_EQ(mesh.inq_connections().size(), 2u);
    EXPECT_TRUE(mesh.inq_connections().front().hidden);
    EXPECT_FALSE(mesh.inq_connections().front().crossing);
    EXPECT_FALSE(mesh.is_changed());

    // A connection from a point to itself or with an empty name is dropped while the valid one
    // before it stays. The mesh is then marked changed because it no longer matches what was
    // stored. Note that add_connection() does accept c-c, so the reader is the stricter of the
    // two.
    for (auto [p, q] : {std::pair<const char*, const char*>{"a", "a"}, {"", "b"}, {"b", ""}}) {
        ZKVD bad;
        bad.add_kvd("c00000", connection_dictionary("x", "y", 0));
        bad.add_kvd("c00001", connection_dictionary(p, q, 0));
        MeshData m(bad, reader, 0);
        EXPECT_EQ(m.inq_connections().size(), 1u);
        EXPECT_TRUE(m.is_changed());
    }

    // Connection 100000 is stored under c100000 and read back in place.
    MeshData big;
    // Writes straight into the list, past add_connection() and its check for duplicates.
    // Neighbouring numbers give distinct pairs, so none can occur.
    for (int i = 0; i <= 100000; ++i)
        big.inq_connections().emplace_back(point_name(i).c_str(), point_name(i + 1).c_str());
    ZObjectWriter writer;
    ZKVD big_d;
    int32_t i = 0;
    for (const NamedMarkupConnection& c : big.inq_connections())
        big_d.add_kvd(MeshData::item_key('c', i++), c.to_kvd(writer));
    // Keys are padded to five digits, so index 100000 simply takes a sixth. The reader has to form
    // its keys in the same way or it would stop at 99999.
    ASSERT_TRUE(big_d.contains("c100000"));
    MeshData big_back(big_d, reader, 0);
    ASSERT_EQ(big_back.inq_connections().size(), 100001u);
    EXPECT_EQ(text(big_back.inq_connections().back().pt0), point_name(100000));

    // Each function spoils one entry: hidden missing, pt0 missing, pt1 of the wrong type, hidden
    // of the wrong type. Unlike an unusable name, which is skipped, any of these makes reading the
    // whole mesh throw.
    const std::function<void(ZKVD&)> damage[] = {
        [](ZKVD& c) { c.remove("hidden"); },
        [](ZKVD& c) { c.remove("pt0"); },
        [](ZKVD& c) { c.remove("pt1"); c.add_int("pt1", 1); },
        [](ZKVD& c) { c.remove("hidden"); c.add_string("hidden", "1"); },
    };
    for (const auto& dmg : damage) {
        auto c = connection_dictionary("a", "b", 0);
        dmg(*c);
        ZKVD bad;
        bad.add_kvd("c00000", std::move(c));
        EXPECT_THROW(MeshData(bad, reader, 0), ZKVDException);
    }
    ZKVD groups_not_a_dictionary;
    groups_not_a_dictionary.add_int("ptgroups", 1);
    EXPECT_THROW(MeshData(groups_not_a_dictionary, reader, 0), ZKVDException);
}

TEST(MarkupTriangle, IndicesRenamingAndItsDictionary)
{
    MarkupTriangle t("a", "b", "c");
    t.set_indices(7, 2, 5);
    // set_indices() sorts its values, 7, 2, 5 to 2, 5, 7, while the corner names stay where they
    // are. An index therefore need not belong to the corner with the same number.
    EXPECT_EQ(std::vector<int>(t.indices, t.indices + 3), (std::vector<int>{2, 5, 7}));
    MarkupTriangle u("x", "y", "z");
    u.set_indices(3, 3, 1);
    EXPECT_EQ(std::vector<int>(u.indices, u.indices + 3), (std::vector<int>{1, 3, 3}));
    MarkupTriangle same("a", "b", "c");
    same.set_indices(2, 5, 7);
    EXPECT_TRUE(t.same_indices(same));
    same.set_indices(2, 5, 8);
    EXPECT_FALSE(t.same_indices(same));
    MarkupTriangle unset("a", "b", "c");
    // A triangle without indices matches nothing, not even itself, so unset indices cannot pass
    // for equal ones.
    EXPECT_FALSE(unset.same_indices(unset));
    t.rename_point("nothing", "x");
    // Renaming discards the indices even when no corner has the old name, since new names can
    // change the sorted order they refer to.
    EXPECT_EQ(t.indices[0], -1);
    t.rename_point("b", "q");
    EXPECT_EQ(text(t.c1), "q");

    register_markup_classes();
    t.sf = -42;
    for (bool binary : {true, false}) {
        const auto back = KeyValueRoundTrip::read_back<MarkupTriangle>(t, binary);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(text(back->c0), "a");
        EXPECT_EQ(text(back->c1), "q");
        EXPECT_EQ(text(back->c2), "c");
        EXPECT_EQ(back->sf, -42);
        EXPECT_EQ(back->indices[2], -1);
    }
    ZObjectWriter writer;
    std::unique_ptr<ZKVD> d = t.to_kvd(writer);
    d->remove("sf");
    ZObjectReader reader(std::make_unique<ZKVD>());
    // Caught by hand instead of with EXPECT_THROW because the message matters too: it has to
    // report the missing key and not some other failure.
    try {
        MarkupTriangle bad(*d, reader, 0);
        ADD_FAILURE() << "a triangle without sf was read";
    } catch (const ZKVDException& e) {
        EXPECT_NE(std::string(e.what()).find("Key not found."), std::string::npos) << e.what();
    }
}

TEST(NamedMarkupConnection, EqualityAndRenaming)
{
    NamedMarkupConnection ab("a", "b"), ba("b", "a"), ab2("a", "b");
    // Equality depends on the order of the two points, although a mesh finds a connection in
    // either order. It ignores hidden but takes crossing into account.
    EXPECT_FALSE(ab == ba);
    ab2.hidden = true;
    EXPECT_TRUE(ab == ab2);
    ab2.crossing = true;
    EXPECT_FALSE(ab == ab2);
    NamedMarkupConnection loop("p", "p");
    // Both ends have the old name, so the rename must not stop at the first match.
    loop.rename_point("p", "q");
    EXPECT_EQ(text(loop.pt0), "q");
    EXPECT_EQ(text(loop.pt1), "q");
}
