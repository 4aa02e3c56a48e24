// The control-tree nodes, the two fixed trees and the parameter maps.

#include "FaceRetouch/Controls/FaceControlTable.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Controls/ZNodeParamsMapBase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

std::map<int, int> count_kinds(ZRootNode& root)
{
    std::map<int, int> kinds;
    root.for_each_node([&](ZBaseNode& n) { ++kinds[n.inq_kind()]; });
    return kinds;
}

ZSliderNode* slider(ZRootNode& root, int id)
{
    return find_node_as<ZSliderNode>(&root, id);
}

// A root with one section and the given sliders (id, kind, value) under it.
struct SmallTree {
    ZRootNode root;
    ZSectionNode* section;
    SmallTree() { section = static_cast<ZSectionNode*>(root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0))); }
    ZSliderNode* add(int id, int kind, int value, uint32_t mask = 0)
    {
        auto* s = static_cast<ZSliderNode*>(section->add_child(std::make_unique<ZSliderNode>(id, kind, 0, mask, 0)));
        s->store_value(value);
        return s;
    }
};

} // namespace

TEST(FaceControlTree, MainTreeHasEveryNodeOfTheTable)
{
    ZRootNode root;
    build_face_control_tree(root);
    const std::map<int, int> kinds = count_kinds(root);
    // The root itself and 439 nodes below it.
    const std::map<int, int> expected = {{0, 1},  {1, 9},  {2, 385}, {3, 2}, {4, 2},  {5, 15},
                                         {6, 1},  {7, 10}, {8, 1},   {9, 4}, {10, 1}, {11, 9}};
    EXPECT_EQ(expected, kinds);

    std::vector<int> sections;
    for (const auto& c : root.inq_children())
        sections.push_back(c->inq_id());
    EXPECT_EQ((std::vector<int>{100, 101, 104, 108, 102, 103, 105, 106, 110}), sections);

    int keep_sliders = 0;
    root.for_each_node([&](ZBaseNode& n) {
        if (n.inq_kind() == ZBaseNode::KIND_SLIDER && (n.inq_flags() & 2))
            ++keep_sliders;
        if (n.inq_kind() == ZBaseNode::KIND_STRING_COMBO)
            EXPECT_EQ(2u, n.inq_flags()) << n.inq_id();
        if (n.inq_kind() != ZBaseNode::KIND_ROOT)
            EXPECT_NE(nullptr, n.inq_section()) << n.inq_id();
    });
    EXPECT_EQ(106, keep_sliders);
}

TEST(FaceControlTree, DuplicateButtonIsFoundInSection101)
{
    ZRootNode root;
    build_face_control_tree(root);
    ZBaseNode* b = root.find_node(8000);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(ZBaseNode::KIND_BUTTON, b->inq_kind());
    EXPECT_EQ(101, b->inq_section_id());
}

TEST(FaceControlTree, SliderKindsRangesDefaultsMasksAndMarks)
{
    ZRootNode root;
    build_face_control_tree(root);
    struct Case {
        int id, kind, minimum, def;
        uint32_t mask;
        int section;
    };
    const Case cases[] = {
        {1455, 6, -66, 0, 0, 103},  {1449, 1, -100, 0, 4, 103}, {1433, 2, -100, 0, 0, 102},
        {1477, 5, 0, 0, 0, 102},    {1478, 5, 0, 0, 44, 102},   {1000, 7, 0, 0, 0, 100},
        {1003, 7, 0, 0, 0, 103},    {1252, 0, 0, 0, 12, 100},   {1253, 0, 0, 0, 20, 100},
        {1463, 0, 0, 0, 84, 102},   {2007, 0, 0, 100, 0, 108},  {2220, 0, 0, 10, 0, 108},
        {2231, 0, 0, 50, 0, 106},   {1979, 0, 0, 41, 4, 104},   {1273, 0, 0, 50, 0, 102},
    };
    for (const Case& c : cases) {
        ZSliderNode* s = slider(root, c.id);
        ASSERT_NE(nullptr, s) << c.id;
        EXPECT_EQ(c.kind, s->inq_slider_kind()) << c.id;
        EXPECT_EQ(c.minimum, s->inq_minimum()) << c.id;
        EXPECT_EQ(100, s->inq_maximum()) << c.id;
        EXPECT_EQ(c.def, s->inq_default()) << c.id;
        EXPECT_EQ(c.def, s->inq_current()) << c.id;
        EXPECT_EQ(c.mask, s->inq_mask()) << c.id;
        EXPECT_EQ(c.section, s->inq_section_id()) << c.id;
    }
    EXPECT_EQ(24u, root.find_node(108)->inq_mask());
    EXPECT_TRUE(root.find_node(1987)->inq_mark_a());
    EXPECT_TRUE(root.find_node(1987)->inq_mark_b());
    EXPECT_FALSE(root.find_node(1988)->inq_mark_a());
    // Group members: 1961 is a child of section 100 and a member of 1000.
    ZSliderNode* shape = slider(root, 1961);
    EXPECT_EQ(slider(root, 1000), shape->inq_master());
    EXPECT_EQ(root.find_node(100), shape->inq_parent());
    EXPECT_EQ(2u, shape->inq_members().size());
    EXPECT_EQ(4u, slider(root, 1000)->inq_members().size());
}

TEST(FaceControlTree, SecondTreeHoldsSection120Off)
{
    ZRootNode root;
    build_second_control_tree(root);
    ASSERT_EQ(1u, root.inq_children().size());
    auto* section = find_node_as<ZSectionNode>(&root, 120);
    ASSERT_NE(nullptr, section);
    EXPECT_FALSE(section->inq_on());
    for (int id : {1441, 1442, 1443, 1444, 1445})
        ASSERT_NE(nullptr, slider(root, id)) << id;
    EXPECT_EQ(-100, slider(root, 1442)->inq_minimum());
    EXPECT_EQ(root.find_node(1441), slider(root, 1442)->inq_parent());
}

TEST(FaceControlTree, GroupSliderSpreadsAndUpdatesItsMaster)
{
    ZRootNode root;
    build_face_control_tree(root);
    ZSliderNode* shape = slider(root, 1961);
    shape->set_value(40, 7);
    shape->commit(7);
    EXPECT_EQ(40, slider(root, 1258)->inq_current());
    EXPECT_EQ(40, slider(root, 1257)->inq_current());
    EXPECT_EQ(7u, slider(root, 1258)->inq_change_tag());
    // 1000 averages 1961, 1280, 1284 and 1254: (40 + 0 + 0 + 0) / 4 = 10.
    EXPECT_EQ(10, slider(root, 1000)->inq_current());
}

TEST(FaceControlTree, SpreadCases)
{
    struct Case {
        int group_kind;
        int a, b;
        int target;
        int want_a, want_b;
    };
    const Case cases[] = {
        {0, 20, 40, 50, 40, 60},   // each member moves by 20
        {0, 90, 10, 80, 100, 60},  // the first saturates, the other takes the rest
        {0, -30, 30, 40, -40, 40}, // unsigned: magnitudes move, signs stay
        {1, -50, 50, -10, -60, 40},
    };
    for (const Case& c : cases) {
        SmallTree t;
        ZSliderNode* g = t.add(10, c.group_kind, 0);
        ZSliderNode* a = t.add(11, c.group_kind, c.a);
        ZSliderNode* b = t.add(12, c.group_kind, c.b);
        g->add_member(a);
        g->add_member(b);
        g->set_value(c.target, 1);
        g->commit(1);
        EXPECT_EQ(c.want_a, a->inq_current()) << c.a << " " << c.b << " -> " << c.target;
        EXPECT_EQ(c.want_b, b->inq_current()) << c.a << " " << c.b << " -> " << c.target;
    }
}

TEST(FaceControlTree, AverageRoundingMaskedMembersAndStoppingMasters)
{
    SmallTree t;
    ZSliderNode* g = t.add(10, 0, 0);
    ZSliderNode* a = t.add(11, 0, 2);
    ZSliderNode* b = t.add(12, 0, 3, 1);
    g->add_member(a);
    g->add_member(b);
    EXPECT_DOUBLE_EQ(2.5, g->inq_members_average());
    EXPECT_TRUE(g->update_from_members(0));
    EXPECT_EQ(2, g->inq_current()); // 2.5 rounds down
    t.root.set_mask(1);              // b is masked now
    EXPECT_DOUBLE_EQ(2.0, g->inq_members_average());
    t.root.set_mask_bits(1, false);
    EXPECT_DOUBLE_EQ(2.5, g->inq_members_average());
    // All members masked: the group takes 0.
    auto* h = t.add(20, 0, 0);
    auto* m = t.add(21, 0, 30, 2);
    h->add_member(m);
    h->store_value(30);
    t.root.set_mask(2);
    EXPECT_TRUE(h->update_from_members(0));
    EXPECT_EQ(0, h->inq_current());
    // The walk upwards stops at the first master that keeps its value.
    t.root.set_mask(0);
    auto* top = t.add(30, 0, 77);
    top->add_member(h);
    h->store_value(30);
    m->update_masters(0);
    EXPECT_EQ(77, top->inq_current());
}

TEST(FaceControlTree, WatchersTagsResetsAndEffectiveValues)
{
    struct Counter : ZSliderNode::Watcher {
        int calls = 0;
        void changed(ZSliderNode&, int, int) override { ++calls; }
    };
    SmallTree t;
    ZSliderNode* s = t.add(10, 0, 5);
    Counter counter;
    counter.watch(s);
    s->store_value(5);
    EXPECT_EQ(0, counter.calls);
    s->set_value(6, 3);
    s->set_value(7, 0);
    EXPECT_EQ(2, counter.calls);
    EXPECT_EQ(3u, s->inq_change_tag());
    {
        Counter gone;
        gone.watch(s);
    }
    s->store_value(8); // the destroyed watcher detached itself
    EXPECT_EQ(3, counter.calls);

    auto* keep = static_cast<ZSliderNode*>(t.section->add_child(std::make_unique<ZSliderNode>(20, 0, 0, 0, 2)));
    keep->store_value(30);
    auto* box = static_cast<ZCheckboxNode*>(t.section->add_child(std::make_unique<ZCheckboxNode>(30, 0, 2)));
    box->set_checked(true, 0);
    t.root.reset_tree();
    EXPECT_EQ(0, s->inq_current());
    EXPECT_EQ(30, keep->inq_current());
    EXPECT_FALSE(box->inq_checked());

    s->store_value(40);
    EXPECT_EQ(40, s->inq_value());
    t.section->set_on(false);
    EXPECT_EQ(0, s->inq_value());
    t.section->set_on(true);
    EXPECT_TRUE(t.section->prepare_for_edit());
    EXPECT_EQ(0, s->inq_current());
    s->store_value(40);
    EXPECT_FALSE(t.section->prepare_for_edit());
    EXPECT_EQ(40, s->inq_current());
}

TEST(FaceControlTree, SimpleColourMapBothWays)
{
    ZRootNode root;
    ZBaseNode* section = root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0));
    auto* colour = static_cast<ZColorNode*>(section->add_child(std::make_unique<ZColorNode>(50, 0, 0)));
    for (int id : {60, 61, 62})
        section->add_child(std::make_unique<ZSliderNode>(id, 0, 0, 0, 0));
    root.add_params_map(std::make_unique<SimpleColorNodeMap>(50, 60, &root));
    colour->set_colour(QColor(255, 128, 0), 4);
    EXPECT_TRUE(root.dispatch_change(*colour));
    EXPECT_EQ(100, slider(root, 60)->inq_current());
    EXPECT_EQ(50, slider(root, 61)->inq_current());
    EXPECT_EQ(0, slider(root, 62)->inq_current());
    root.apply_params_maps(0);
    EXPECT_EQ(QColor(255, 127, 0), colour->inq_colour());
}

TEST(FaceControlTree, ShinyRamps)
{
    ZRootNode root;
    ZBaseNode* section = root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0));
    auto* colour = static_cast<ZColorNode*>(section->add_child(std::make_unique<ZColorNode>(50, 0, 0)));
    auto* amount = static_cast<ZSliderNode*>(section->add_child(std::make_unique<ZSliderNode>(51, 0, 0, 0, 0)));
    auto* black = static_cast<ZSliderNode*>(section->add_child(std::make_unique<ZSliderNode>(52, 0, 0, 0, 0)));
    for (int id = 100; id < 115; ++id)
        section->add_child(std::make_unique<ZSliderNode>(id, 0, 0, 0, 0));
    for (int id = 200; id < 215; ++id)
        section->add_child(std::make_unique<ZSliderNode>(id, 0, 0, 0, 0));
    root.add_params_map(std::make_unique<ShinyColorNodeMap>(50, 51, 100, &root));
    root.add_params_map(std::make_unique<ShinyBlackNodeMap>(8, 52, 200, &root));

    colour->set_colour(QColor(255, 0, 0), 0);
    amount->store_value(40);
    EXPECT_TRUE(root.dispatch_change(*amount));
    const int red[5] = {11, 50, 88, 99, 99};
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(red[g], slider(root, 100 + 3 * g)->inq_current()) << g;

    black->store_value(50);
    EXPECT_TRUE(root.dispatch_change(*black));
    const int steps[5] = {0, 6, 12, 18, 25};
    for (int c = 0; c < 3; ++c)
        for (int g = 0; g < 5; ++g)
            EXPECT_EQ(steps[g], slider(root, 200 + 3 * g + c)->inq_current());
    black->store_value(0);
    root.apply_params_maps(0);
    EXPECT_EQ(50, black->inq_current());
}

TEST(FaceControlTree, ZeroOpacityIsRaisedOnlyFromZero)
{
    ZRootNode root;
    ZBaseNode* section = root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0));
    auto* opacity = static_cast<ZSliderNode*>(section->add_child(std::make_unique<ZSliderNode>(10, 0, 0, 0, 0)));
    auto* watched = section->add_child(std::make_unique<ZStringComboNode>(20, 0, 0));
    auto* other = section->add_child(std::make_unique<ZStringComboNode>(21, 0, 0));
    auto map = std::make_unique<CheckZeroOpacityMap>(10, 75, &root);
    map->add_watched(20);
    root.add_params_map(std::move(map));
    EXPECT_FALSE(root.dispatch_change(*other));
    EXPECT_EQ(0, opacity->inq_current());
    EXPECT_TRUE(root.dispatch_change(*watched));
    EXPECT_EQ(75, opacity->inq_current());
    opacity->store_value(30);
    EXPECT_FALSE(root.dispatch_change(*watched));
    EXPECT_EQ(30, opacity->inq_current());
}
