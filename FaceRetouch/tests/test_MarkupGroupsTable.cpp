// Markup point groups: the table's default group, lookups by point, the group masks'
// ingredients, its key-value form through the class registry, and the reader's defaults.

#include <gtest/gtest.h>

#include "FaceRetouch/Markup/MarkupGroupsTable.h"
#include "FaceRetouch/Markup/MarkupRegisterClasses.h"
#include "FaceRetouch/tests/KeyValueRoundTrip.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <functional>
#include <vector>

using KeyValueRoundTrip::text;

namespace {

// The array is sized to the list first and then filled by index, so the names keep the order in
// which the caller wrote them. The lookups that answer name by name depend on that order.
ZStringArray names(std::initializer_list<const char*> list)
{
    ZStringArray a(static_cast<int>(list.size()));
    int i = 0;
    for (const char* s : list)
        a.at(i++) = s;
    return a;
}

// Copies the counted elements into a standard vector, so one comparison checks the length, the
// order and the values together.
std::vector<int> values(const ZShortVector& v)
{
    return std::vector<int>(v.data(), v.data() + v.inq_count());
}

// Writes just the four keys the group reader insists on. The optional ones, such as "attrs", are
// left out so that a test sees the defaults unless it adds them itself.
std::unique_ptr<ZKVD> group_dictionary(int32_t id, const char* name, std::vector<ZString> points)
{
    auto d = std::make_unique<ZKVD>();
    d->add_int("id", id);
    d->add_string("name", name);
    d->add(std::make_unique<ZKVFloat>("colour", 0.25, 0.5, 0.75, 1.0));
    d->add(std::make_unique<ZKVString>("points", points));
    return d;
}

} // namespace

TEST(MarkupGroupsTable, NewTableHoldsTheDefaultGroupAndAddsGroupsAtTheEnd)
{
    MarkupGroupsTable table;
    ASSERT_EQ(table.inq_group_count(), 1);
    const MarkupGroup& def = table.inq_groups().front();
    EXPECT_EQ(def.inq_id(), 0);
    EXPECT_EQ(text(def.inq_name()), "<default>");
    EXPECT_EQ(def.inq_colour(), ZFloatColour(0, 0, 1, 1));
    // The new group takes the table's next id and moves the counter on: the default group holds 0,
    // this one gets 1, and 2 is left for the next.
    MarkupGroup& g = table.add_group();
    EXPECT_EQ(g.inq_id(), 1);
    EXPECT_EQ(table.inq_next_id(), 2);
    // Comparing addresses shows that add_group hands back the stored group itself, so edits
    // through the reference change the table.
    EXPECT_EQ(&table.inq_groups().back(), &g);
    EXPECT_EQ(g.inq_colour(), ZFloatColour(1, 1, 1, 1));
    EXPECT_EQ(text(g.inq_name()), "");
    EXPECT_EQ(g.inq_am_cull(), 100);
    EXPECT_EQ(g.inq_am_quality(), 100);
    // -1 marks an attribute slot that has not been set; 0 is an ordinary value.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(g.inq_attr(i), -1);
    table.remove_group(MarkupGroup(1, "copy", ZFloatColour(1.0)));   // not one of the table's
    // The copy carries id 1 as well, yet nothing was removed. A matching id is not enough; the
    // caller must pass the table's own group, as the next call does with g.
    EXPECT_EQ(table.inq_group_count(), 2);
    table.remove_group(g);
    EXPECT_EQ(table.inq_group_count(), 1);
}

TEST(MarkupGroupsTable, PointLookups)
{
    MarkupGroupsTable table;
    MarkupGroup& g4 = table.add_group();    // id 1
    // The first reference is still used after this second add, so adding a group must not move the
    // groups already in the table.
    MarkupGroup& g2 = table.add_group();    // id 2
    g4.add_point("x");
    g2.add_point("x");                      // a file may list a point twice
    g2.add_point("y");
    EXPECT_EQ(table.inq_group_id_of_point("x"), 1);       // the first in table order
    // Positions count the default group as 0, so the second added group is at 2. The id lookup
    // above stops at group 1 for the same point, so the two lookups can disagree when a point is
    // listed twice.
    EXPECT_EQ(table.inq_group_index_of_point("x"), 2);    // the last
    // A point that no group lists belongs to the default group, whichever lookup is asked: id 0,
    // position 0, or the front group itself.
    EXPECT_EQ(table.inq_group_id_of_point("none"), 0);
    EXPECT_EQ(table.inq_group_index_of_point("none"), 0);
    EXPECT_EQ(table.inq_group_of_point("none"), &table.inq_groups().front());
    EXPECT_EQ(table.inq_group_of_point("y"), &g2);

    ZShortVector ids;
    // Gives one id per name, in the order of the names: "y" is in 2, "none" falls to 0, and "x"
    // takes its first group, 1.
    table.inq_point_group_ids(names({"y", "none", "x"}), ids);
    EXPECT_EQ(values(ids), (std::vector<int>{2, 0, 1}));
    // Here the ids come back ascending, whatever the order of the names: "y" then "x" still gives
    // 1, 2. The list passed in is refilled, not appended to.
    table.inq_used_group_ids(names({"y", "x"}), ids, false);
    EXPECT_EQ(values(ids), (std::vector<int>{1, 2}));
    table.inq_used_group_ids(names({"y", "none"}), ids, false);
    EXPECT_EQ(values(ids), (std::vector<int>{0, 2}));
    // With the flag true, 0 is included even though "y" is in group 2 and no point asked for falls
    // to the default.
    table.inq_used_group_ids(names({"y"}), ids, true);
    EXPECT_EQ(values(ids), (std::vector<int>{0, 2}));

    g2.set_name("two");
    ZShortVector asked(3);
    asked[0] = 2;
    asked[1] = 0;
    // No group has id 9. Its place in the answer is kept with an empty name, so the results stay
    // aligned with the ids asked for.
    asked[2] = 9;
    ZStringArray group_names;
    table.inq_group_names(asked, group_names);
    ASSERT_EQ(group_names.count, 3);
    EXPECT_EQ(text(group_names.at(0)), "two");
    EXPECT_EQ(text(group_names.at(1)), "<default>");
    EXPECT_EQ(text(group_names.at(2)), "");

    // A stored 0 has to come back as 0, distinct from NO_ATTR, which stands both for an unknown
    // group and for an attribute that was not set.
    g2.set_attr(3, 0);
    g4.set_attr(3, 17);
    asked[0] = 2;
    asked[1] = 1;
    asked[2] = 9;
    std::vector<int32_t> attrs;
    table.inq_group_attrs(asked, 3, attrs);
    EXPECT_EQ(attrs, (std::vector<int32_t>{0, 17, MarkupGroupsTable::NO_ATTR}));
    table.inq_group_attrs(asked, 0, attrs);   // attribute not set
    EXPECT_EQ(attrs, (std::vector<int32_t>(3, MarkupGroupsTable::NO_ATTR)));
}

TEST(MarkupGroupsTable, SetPointGroupKeepsAPointInOneGroup)
{
    UtilityTestSupport::ReportRecorder reports;
    MarkupGroupsTable table;
    MarkupGroup& a = table.add_group();
    MarkupGroup& b = table.add_group();
    a.add_point("p");
    // add_point does not look at other groups, so "p" is now in both. set_point_group is what
    // restores the rule of one group per point, by taking it out of the first.
    b.add_point("p");
    table.set_point_group("p", 2);
    EXPECT_FALSE(a.contains("p"));
    EXPECT_TRUE(b.contains("p"));
    table.set_point_group("p", 0);
    EXPECT_FALSE(b.contains("p"));
    EXPECT_TRUE(reports.reports.empty());
    table.set_point_group("q", 1);
    // The old membership is dropped even though group 77 does not exist: "q" leaves group 1, joins
    // nothing, and one report is made.
    table.set_point_group("q", 77);
    EXPECT_FALSE(a.contains("q"));
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.reports[0].message, "Group not found");
    EXPECT_EQ(reports.reports[0].file, "MarkupGroupsTable");

    a.add_point("r");
    a.add_point("s");
    table.rename_point("r", "t");
    EXPECT_TRUE(a.contains("t"));
    EXPECT_FALSE(a.contains("r"));
    // Works as an intersection: "s" is dropped because it is not in the list, and "zz" is not
    // added because no group held it.
    table.retain_points(names({"t", "zz"}));
    EXPECT_EQ(a.inq_points().size(), 1u);
    EXPECT_TRUE(a.contains("t"));
}

TEST(MarkupGroupsTable, EqualityComparesNamesAndMembersOnly)
{
    MarkupGroupsTable a;
    a.add_group().add_point("p");
    MarkupGroupsTable b = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == a);
    b.find_group(1)->set_colour(ZFloatColour(0.5));
    b.find_group(1)->set_attr(0, 4);
    // Adding and removing a group leaves the same groups but moves the copy's next id from 2 to 3,
    // which equality must ignore.
    b.add_group();
    b.remove_group(*b.find_group(2));
    EXPECT_TRUE(a == b);            // nextid differs too
    b.find_group(1)->add_point("q");
    EXPECT_FALSE(a == b);
    // The extra point is taken out again first, so the inequality below comes from the name alone.
    b.find_group(1)->remove_point("q");
    b.find_group(1)->set_name("other");
    EXPECT_FALSE(a == b);
}

TEST(MarkupGroupsTable, RoundTripsThroughBinaryAndTextObjectFiles)
{
    // Must come before any reading back, since the reader finds the classes through the registry.
    register_markup_classes();
    MarkupGroupsTable table;
    MarkupGroup& g = table.add_group();
    g.set_name("lips \xC3\xA9");
    g.set_colour(ZFloatColour(0.1, 0.2, 0.3, 0.4));
    g.add_point("##00012");
    g.add_point("##00003");
    g.set_am_cull(-5);
    // Larger than 16 bits can hold, as is attribute 5 below, so a narrower stored field would show
    // up as a changed value.
    g.set_am_quality(70000);
    g.set_attr(0, 0);
    g.set_attr(5, 123456);
    MarkupGroup& empty = table.add_group();
    empty.set_name("empty");
    table.add_group();
    // Removing group 3 leaves the counter at 4. Had the reader worked it out from the highest
    // remaining id, 2, it would give 3, so this shows that the stored value is used.
    table.remove_group(table.inq_groups().back());   // nextid 4 with groups 0, 1, 2

    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const auto back = KeyValueRoundTrip::read_back<MarkupGroupsTable>(table, binary);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->inq_next_id(), 4);
        ASSERT_EQ(back->inq_group_count(), 3);
        auto it = back->inq_groups().begin();
        EXPECT_EQ(it->inq_id(), 0);
        ++it;
        EXPECT_EQ(it->inq_id(), 1);
        EXPECT_EQ(text(it->inq_name()), "lips \xC3\xA9");
        // Colours are floats: both forms give the float back.
        EXPECT_EQ(it->inq_colour(), ZFloatColour(0.1, 0.2, 0.3, 0.4));
        ASSERT_EQ(it->inq_points().size(), 2u);
        // Points come back in sorted order, not in the order they were added: "##00012" went in
        // first.
        EXPECT_EQ(text(*it->inq_points().begin()), "##00003");
        EXPECT_EQ(it->inq_am_cull(), -5);
        EXPECT_EQ(it->inq_am_quality(), 70000);
        EXPECT_EQ(it->inq_attr(0), 0);
        EXPECT_EQ(it->inq_attr(1), -1);
        EXPECT_EQ(it->inq_attr(5), 123456);
        ++it;
        EXPECT_EQ(text(it->inq_name()), "empty");
        EXPECT_TRUE(it->inq_points().empty());
        // Equality covers names and members only, which is why the colour, amounts and attributes
        // are checked one by one above.
        EXPECT_TRUE(*back == table);

        const auto group = KeyValueRoundTrip::read_back<MarkupGroup>(g, binary);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->inq_id(), 1);
        EXPECT_EQ(group->inq_points().size(), 2u);
    }
}

TEST(MarkupGroupsTable, ReaderDefaultsAndTheDefaultGroup)
{
    ZObjectReader reader(std::make_unique<ZKVD>());
    struct Case
    {
        const char* what;
        std::vector<int32_t> first_ids;       // groups read, in order
        std::vector<int32_t> expected_ids;    // table after reading
    };
    const Case cases[] = {
        {"ids 3 and 5 gain the default in front", {3, 5}, {0, 3, 5}},
        {"a read default group is kept where it is", {3, 0}, {3, 0}},
        {"no groups", {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZKVD d;
        d.add_int("nextid", 70000);   // kept to 16 bits
        for (size_t i = 0; i < c.first_ids.size(); ++i)
            d.add_kvd(MarkupGroupsTable::group_key(int32_t(i)), group_dictionary(c.first_ids[i], "g", {"p"}));
        // The key one past the next is used, leaving a hole. With two groups, g00000 and g00001
        // are read, g00002 is absent and ends the reading, so group 9 under g00003 must not
        // appear.
        d.add_kvd(MarkupGroupsTable::group_key(int32_t(c.first_ids.size()) + 1), group_dictionary(9, "after gap", {}));
        MarkupGroupsTable table(d, reader, 0);
        // 70000 - 65536 = 4464, which is the value kept.
        EXPECT_EQ(table.inq_next_id(), int16_t(70000 & 0xFFFF));
        std::vector<int32_t> ids;
        for (const MarkupGroup& g : table.inq_groups())
            ids.push_back(g.inq_id());
        EXPECT_EQ(ids, c.expected_ids);
    }
    // A point only in the first group (id 3) of a table whose default group is second
    // reads as the default: the first group counts as the default one.
    ZKVD d;
    d.add_int("nextid", 1);
    d.add_kvd("g00000", group_dictionary(3, "g", {"p"}));
    d.add_kvd("g00001", group_dictionary(0, "d", {}));
    EXPECT_EQ(MarkupGroupsTable(d, reader, 0).inq_group_id_of_point("p"), 0);

    // Optional keys of a group.
    struct AttrCase
    {
        const char* what;
        std::vector<int32_t> stored;      // empty: no "attrs" key
        std::vector<int32_t> expected;
    };
    // The group has six slots: a short list leaves the rest at -1, and values past the sixth are
    // ignored.
    const AttrCase attr_cases[] = {
        {"no attrs", {}, {-1, -1, -1, -1, -1, -1}},
        {"two", {4, 5}, {4, 5, -1, -1, -1, -1}},
        {"eight", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
    };
    for (const AttrCase& c : attr_cases) {
        SCOPED_TRACE(c.what);
        auto g = group_dictionary(7, "g", {"b", "a", "b"});
        // The key is added only when there are values, so the first case tests a missing key and
        // not an empty list.
        if (!c.stored.empty())
            g->add_ints("attrs", c.stored.data(), int32_t(c.stored.size()));
        MarkupGroup group(*g, reader, 0);
        std::vector<int32_t> got;
        for (int i = 0; i < 6; ++i)
            got.push_back(group.inq_attr(i));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(group.inq_am_cull(), 100);
        EXPECT_EQ(group.inq_am_quality(), 100);
        EXPECT_EQ(group.inq_points().size(), 2u);   // repeats collapse
        EXPECT_EQ(group.inq_colour(), ZFloatColour(0.25, 0.5, 0.75, 1.0));
    }

    // Required keys.
    const std::function<void(ZKVD&)> damage[] = {
        [](ZKVD& g) { g.remove("id"); },
        [](ZKVD& g) { g.remove("name"); },
        [](ZKVD& g) { g.remove("colour"); },
        [](ZKVD& g) { g.remove("points"); },
        [](ZKVD& g) { g.remove("colour"); g.add(std::make_unique<ZKVFloat>("colour", 1.0, 2.0, 3.0)); },
        [](ZKVD& g) { g.remove("points"); g.add_int("points", 3); },
    };
    for (const auto& d2 : damage) {
        auto g = group_dictionary(7, "g", {"a"});
        d2(*g);
        EXPECT_THROW(MarkupGroup(*g, reader, 0), ZKVDException);
    }
    ZKVD no_nextid;
    no_nextid.add_kvd("g00000", group_dictionary(1, "g", {}));
    EXPECT_THROW(MarkupGroupsTable(no_nextid, reader, 0), ZKVDException);
    ZKVD group_not_a_dictionary;
    group_not_a_dictionary.add_int("nextid", 1);
    // A missing group key merely ends the list, but a key that is present with the wrong type must
    // throw.
    group_not_a_dictionary.add_int("g00000", 1);
    EXPECT_THROW(MarkupGroupsTable(group_not_a_dictionary, reader, 0), ZKVDException);
}
