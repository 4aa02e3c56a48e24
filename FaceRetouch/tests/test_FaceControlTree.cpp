// The control-tree nodes, the two fixed trees and the parameter maps.

#include "FaceRetouch/Controls/FaceControlTable.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Controls/ZNodeParamsMapBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Tallies the nodes by kind. for_each_node visits the root as well as everything below it, so a
// root with no children would give {0: 1}. A kind with no nodes gets no entry at all, which lets a
// whole-map comparison catch an unexpected kind as well as a wrong count.
std::map<int, int> count_kinds(ZRootNode& root)
{
    std::map<int, int> kinds;
    root.for_each_node([&](ZBaseNode& n) { ++kinds[n.inq_kind()]; });
    return kinds;
}

ZSliderNode* slider(ZRootNode& root, int id)
{
    // Null when the id belongs to a node of another class, so a caller that dereferences the
    // result at once relies on the id naming a slider in that tree.
    return find_node_as<ZSliderNode>(&root, id);
}

// A root with one section and the given sliders (id, kind, value) under it.
struct SmallTree {
    // Owns every node of the tree; the section pointer below and the pointers returned by add stay
    // valid only as long as this root lives.
    ZRootNode root;
    ZSectionNode* section;
    // The section is made switched on, so slider values are not replaced by their defaults until a
    // test calls set_on(false).
    SmallTree() { section = static_cast<ZSectionNode*>(root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0))); }
    // Adds a slider with default 0 and no keep flag, so a tree reset takes it back to 0. The mask
    // names the root mask bits that mask it out; 0 means no condition.
    ZSliderNode* add(int id, int kind, int value, uint32_t mask = 0)
    {
        // add_child takes ownership and hands back the node it was given as a ZBaseNode, so the
        // cast back to the class just created is valid.
        auto* s = static_cast<ZSliderNode*>(section->add_child(std::make_unique<ZSliderNode>(id, kind, 0, mask, 0)));
        // store_value leaves the change tag alone, so a slider made here still has tag 0 and a
        // later tag can only come from the test's own calls.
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
    // Fails on a kind that is extra or absent as well as on a changed count, so adding a node to
    // the table means updating the count here.
    EXPECT_EQ(expected, kinds);

    std::vector<int> sections;
    for (const auto& c : root.inq_children())
        sections.push_back(c->inq_id());
    // The comparison is order-sensitive: 108 stands between 104 and 102, so these are positions in
    // the tree and not sorted ids. The order also matters for lookups, because find_node goes
    // through the tree in pre-order.
    EXPECT_EQ((std::vector<int>{100, 101, 104, 108, 102, 103, 105, 106, 110}), sections);

    int keep_sliders = 0;
    // Flag bit 2 is what makes sliders and string combos keep their value through a tree reset.
    // Sliders are counted if the bit is set among others, while string combos must have exactly
    // this flag.
    root.for_each_node([&](ZBaseNode& n) {
        if (n.inq_kind() == ZBaseNode::KIND_SLIDER && (n.inq_flags() & 2))
            ++keep_sliders;
        if (n.inq_kind() == ZBaseNode::KIND_STRING_COMBO) {
            EXPECT_EQ(2u, n.inq_flags()) << n.inq_id();
        }
        // The root stands above the sections and is left out. Section nodes need no exception,
        // because a section reports itself as its own section.
        if (n.inq_kind() != ZBaseNode::KIND_ROOT) {
            EXPECT_NE(nullptr, n.inq_section()) << n.inq_id();
        }
    });
    EXPECT_EQ(106, keep_sliders);
}

TEST(FaceControlTree, DuplicateButtonIsFoundInSection101)
{
    ZRootNode root;
    build_face_control_tree(root);
    // find_node returns the first match in pre-order, so when an id occurs twice the node in the
    // earlier section wins. Section 101 is the second child of the root, so only 100 is searched
    // before it; moving sections in the table could change which button is found.
    ZBaseNode* b = root.find_node(8000);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(ZBaseNode::KIND_BUTTON, b->inq_kind());
    EXPECT_EQ(101, b->inq_section_id());
}

TEST(FaceControlTree, SliderKindsRangesDefaultsMasksAndMarks)
{
    ZRootNode root;
    build_face_control_tree(root);
    // One expected row per slider: its kind, the lower end of its range, its default, its mask and
    // the section it ends up in.
    struct Case {
        int id, kind, minimum, def;
        uint32_t mask;
        int section;
    };
    // The minimum follows from the kind: kind 6 starts at -66, kinds 1 and 2 at -100, kinds 0, 5
    // and 7 at 0. Masks are sums of bits, for example 44 = 32 + 8 + 4 and 84 = 64 + 16 + 4.
    const Case cases[] = {
        {1455, 6, -66, 0, 0, 103},  {1449, 1, -100, 0, 4, 103}, {1433, 2, -100, 0, 0, 102},
        {1477, 5, 0, 0, 0, 102},    {1478, 5, 0, 0, 44, 102},   {1000, 7, 0, 0, 0, 100},
        {1003, 7, 0, 0, 0, 103},    {1252, 0, 0, 0, 12, 100},   {1253, 0, 0, 0, 20, 100},
        {1463, 0, 0, 0, 84, 102},   {2007, 0, 0, 100, 0, 108},  {2220, 0, 0, 10, 0, 108},
        {2231, 0, 0, 50, 0, 106},   {1979, 0, 0, 41, 4, 104},   {1273, 0, 0, 50, 0, 102},
    };
    for (const Case& c : cases) {
        ZSliderNode* s = slider(root, c.id);
        // Ends the whole test at the first id that is not found, since the checks below
        // dereference the pointer.
        ASSERT_NE(nullptr, s) << c.id;
        EXPECT_EQ(c.kind, s->inq_slider_kind()) << c.id;
        EXPECT_EQ(c.minimum, s->inq_minimum()) << c.id;
        EXPECT_EQ(100, s->inq_maximum()) << c.id;
        EXPECT_EQ(c.def, s->inq_default()) << c.id;
        // A freshly built tree has each of these sliders at its default, so 2007 starts at 100 and
        // not at 0.
        EXPECT_EQ(c.def, s->inq_current()) << c.id;
        EXPECT_EQ(c.mask, s->inq_mask()) << c.id;
        EXPECT_EQ(c.section, s->inq_section_id()) << c.id;
    }
    // Sections carry masks too; 24 is bits 16 and 8.
    EXPECT_EQ(24u, root.find_node(108)->inq_mask());
    EXPECT_TRUE(root.find_node(1987)->inq_mark_a());
    EXPECT_TRUE(root.find_node(1987)->inq_mark_b());
    EXPECT_FALSE(root.find_node(1988)->inq_mark_a());
    // Group members: 1961 is a child of section 100 and a member of 1000.
    ZSliderNode* shape = slider(root, 1961);
    // Group membership and tree parentage are separate links: the master of 1961 is slider 1000,
    // while its parent is the section. Lookups and sections follow the parent; averages and
    // spreads follow the master.
    EXPECT_EQ(slider(root, 1000), shape->inq_master());
    EXPECT_EQ(root.find_node(100), shape->inq_parent());
    EXPECT_EQ(2u, shape->inq_members().size());
    EXPECT_EQ(4u, slider(root, 1000)->inq_members().size());
}

TEST(FaceControlTree, SecondTreeHoldsSection120Off)
{
    ZRootNode root;
    build_second_control_tree(root);
    // The assertion on the child count comes first so that the lookup of 120 is known to concern
    // the only child of the root.
    ASSERT_EQ(1u, root.inq_children().size());
    auto* section = find_node_as<ZSectionNode>(&root, 120);
    ASSERT_NE(nullptr, section);
    // The section is built switched off, so inq_value on its sliders gives their defaults until
    // something switches it on.
    EXPECT_FALSE(section->inq_on());
    for (int id : {1441, 1442, 1443, 1444, 1445})
        ASSERT_NE(nullptr, slider(root, id)) << id;
    EXPECT_EQ(-100, slider(root, 1442)->inq_minimum());
    // Here one slider is the tree child of another, so code that walks this tree must not assume
    // that a slider's parent is a section.
    EXPECT_EQ(root.find_node(1441), slider(root, 1442)->inq_parent());
}

TEST(FaceControlTree, GroupSliderSpreadsAndUpdatesItsMaster)
{
    ZRootNode root;
    build_face_control_tree(root);
    ZSliderNode* shape = slider(root, 1961);
    // A change by the user takes two steps: set_value gives the group slider its new value and
    // tag, then commit brings the members and masters into line. The members start at 0, so each
    // has to move by the full 40.
    shape->set_value(40, 7);
    shape->commit(7);
    EXPECT_EQ(40, slider(root, 1258)->inq_current());
    EXPECT_EQ(40, slider(root, 1257)->inq_current());
    // The tag given to the group travels to the members, so they too count as changed by step 7.
    EXPECT_EQ(7u, slider(root, 1258)->inq_change_tag());
    // 1000 averages 1961, 1280, 1284 and 1254: (40 + 0 + 0 + 0) / 4 = 10.
    EXPECT_EQ(10, slider(root, 1000)->inq_current());
}

TEST(FaceControlTree, SpreadCases)
{
    // The group and both members share one kind, which decides whether the spread works on signed
    // values or on magnitudes. The group is to reach the target, and want_a and want_b are the
    // members afterwards.
    struct Case {
        int group_kind;
        int a, b;
        int target;
        int want_a, want_b;
    };
    // In the second row the average 50 has to rise by 30: the first member can take only 10 before
    // it stops at 100, so the second gets 50 to bring the sum to 160. In the last row the signed
    // average is 0, so both members move by -10, and the average of -60 and 40 is the target.
    const Case cases[] = {
        {0, 20, 40, 50, 40, 60},   // each member moves by 20
        {0, 90, 10, 80, 100, 60},  // the first saturates, the other takes the rest
        {0, -30, 30, 40, -40, 40}, // unsigned: magnitudes move, signs stay
        {1, -50, 50, -10, -60, 40},
    };
    for (const Case& c : cases) {
        SmallTree t;
        ZSliderNode* g = t.add(10, c.group_kind, 0);
        // The third row stores -30 in a slider of kind 0, whose minimum is 0, and the value stays
        // negative. For such sliders the sign is kept and the group works on the magnitude.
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
    // Masked whenever bit 1 is set in the root's mask; until then it counts in the average like
    // any other member.
    ZSliderNode* b = t.add(12, 0, 3, 1);
    g->add_member(a);
    g->add_member(b);
    EXPECT_DOUBLE_EQ(2.5, g->inq_members_average());
    EXPECT_TRUE(g->update_from_members(0));
    EXPECT_EQ(2, g->inq_current()); // 2.5 rounds down
    t.root.set_mask(1);              // b is masked now
    EXPECT_DOUBLE_EQ(2.0, g->inq_members_average());
    // Clears bit 1 again, and b is back in the average at once: masking is looked up at the time
    // of the call and does not alter the member's value.
    t.root.set_mask_bits(1, false);
    EXPECT_DOUBLE_EQ(2.5, g->inq_members_average());
    // All members masked: the group takes 0.
    auto* h = t.add(20, 0, 0);
    auto* m = t.add(21, 0, 30, 2);
    h->add_member(m);
    // Gives h a value other than 0 first, so that dropping to 0 is a visible change and
    // update_from_members has something to report.
    h->store_value(30);
    t.root.set_mask(2);
    EXPECT_TRUE(h->update_from_members(0));
    EXPECT_EQ(0, h->inq_current());
    // The walk upwards stops at the first master that keeps its value.
    t.root.set_mask(0);
    auto* top = t.add(30, 0, 77);
    top->add_member(h);
    // h already holds the average of its only member, 30, so updating it changes nothing and the
    // walk ends there. Had it gone on, top would have taken 30 in place of its 77.
    h->store_value(30);
    m->update_masters(0);
    EXPECT_EQ(77, top->inq_current());
}

TEST(FaceControlTree, WatchersTagsResetsAndEffectiveValues)
{
    // Counts calls only; the arguments do not matter here, just whether a store leads to a
    // notification.
    struct Counter : ZSliderNode::Watcher {
        int calls = 0;
        void changed(ZSliderNode&, int, int) override { ++calls; }
    };
    SmallTree t;
    ZSliderNode* s = t.add(10, 0, 5);
    Counter counter;
    counter.watch(s);
    // Storing the value the slider already has is no change, so watchers are not told.
    s->store_value(5);
    EXPECT_EQ(0, counter.calls);
    s->set_value(6, 3);
    // Tag 0 stands for no tag: the value changes and the watcher is called, but the earlier tag 3
    // remains.
    s->set_value(7, 0);
    EXPECT_EQ(2, counter.calls);
    EXPECT_EQ(3u, s->inq_change_tag());
    {
        // The inner scope destroys this watcher while the slider is still alive, and the next
        // store must not call it.
        Counter gone;
        gone.watch(s);
    }
    s->store_value(8); // the destroyed watcher detached itself
    EXPECT_EQ(3, counter.calls);

    // Flag 2 is the last argument here; it lets the slider keep 30 through reset_tree, while s,
    // made without it, falls back to 0.
    auto* keep = static_cast<ZSliderNode*>(t.section->add_child(std::make_unique<ZSliderNode>(20, 0, 0, 0, 2)));
    keep->store_value(30);
    auto* box = static_cast<ZCheckboxNode*>(t.section->add_child(std::make_unique<ZCheckboxNode>(30, 0, 2)));
    box->set_checked(true, 0);
    t.root.reset_tree();
    EXPECT_EQ(0, s->inq_current());
    EXPECT_EQ(30, keep->inq_current());
    // The check box was given flag 2 as well and is still cleared, since the flag has no effect on
    // its kind.
    EXPECT_FALSE(box->inq_checked());

    s->store_value(40);
    // inq_value depends on the section and inq_current does not: with the section on both give 40,
    // with it off inq_value gives the default 0.
    EXPECT_EQ(40, s->inq_value());
    t.section->set_on(false);
    EXPECT_EQ(0, s->inq_value());
    t.section->set_on(true);
    // The first call resets the section's sliders and reports true. The second finds the section
    // already prepared, reports false and leaves the new 40 alone.
    EXPECT_TRUE(t.section->prepare_for_edit());
    EXPECT_EQ(0, s->inq_current());
    s->store_value(40);
    EXPECT_FALSE(t.section->prepare_for_edit());
    EXPECT_EQ(40, s->inq_current());
}

TEST(FaceControlTree, SliderKindsFixTheRange)
{
    struct Case {
        int kind;
        int minimum;
    };
    // The last two rows are kinds outside 0 to 8; they fall back to the range 0 to 100, and the
    // slider still reports the kind it was given.
    const Case cases[] = {{0, 0},   {1, -100}, {2, -100}, {3, -100}, {4, -100}, {5, 0},
                          {6, -66}, {7, 0},    {8, 0},    {-1, 0},   {99, 0}};
    for (const Case& c : cases) {
        // The third argument is the default, and a new slider starts at it, hence the check for 7
        // in every row.
        ZSliderNode s(1, c.kind, 7, 0, 0);
        EXPECT_EQ(c.minimum, s.inq_minimum()) << c.kind;
        EXPECT_EQ(100, s.inq_maximum()) << c.kind;
        EXPECT_EQ(7, s.inq_current()) << c.kind;
        EXPECT_EQ(c.kind, s.inq_slider_kind());
    }
}

TEST(FaceControlTree, NewNodesStartEmpty)
{
    ZCheckboxNode box(1, 0, 0);
    ZIntegerComboNode choice(2, 0, 0);
    ZStringComboNode text(3, 0, 0);
    ZColorNode colour(4, 0, 0);
    // The section is built with on set to true, a mask of 8 and flag 1, yet its edit mark must
    // still be clear.
    ZSectionNode section(5, true, 8, 1);
    EXPECT_FALSE(box.inq_checked());
    EXPECT_EQ(0, choice.inq_value());
    EXPECT_TRUE(text.inq_text().isEmpty());
    EXPECT_FALSE(colour.inq_colour().isValid());
    EXPECT_EQ((ZColorNode::RangeParams{0.5, 0.5, 0.0, 1.0, 0.0, 1.0}), colour.inq_range_params());
    EXPECT_TRUE(section.inq_on());
    EXPECT_FALSE(section.inq_edit_mark());
    EXPECT_EQ(&section, section.inq_section());
    // The base pointers let one loop check the state that all node classes share. These nodes
    // stand alone, with neither parent nor root, so each query has to cope without a tree.
    for (ZBaseNode* n : std::initializer_list<ZBaseNode*>{&box, &choice, &text, &colour, &section}) {
        EXPECT_TRUE(n->inq_saved());
        EXPECT_FALSE(n->inq_mark_a());
        EXPECT_FALSE(n->inq_mark_b());
        EXPECT_EQ(0u, n->inq_change_tag());
        EXPECT_EQ(nullptr, n->inq_parent());
        EXPECT_EQ(nullptr, n->inq_root());
        EXPECT_FALSE(n->is_masked()); // no root, no conditions
    }
    // Nodes outside a section count as switched on.
    EXPECT_TRUE(box.is_section_on());
}

TEST(FaceControlTree, ResetsHonourTheKeepFlagOnlyOnSlidersAndTexts)
{
    struct Case {
        uint32_t flags;
        bool slider_kept;
        bool text_kept;
    };
    // Flag values 1 and 3 show that only bit 2 matters for keeping: 1 behaves like 0 and 3 like 2.
    for (const Case& c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, true}, Case{3, true, true}}) {
        SmallTree t;
        ZBaseNode* sec = t.section;
        auto* s = static_cast<ZSliderNode*>(sec->add_child(std::make_unique<ZSliderNode>(10, 0, 20, 0, c.flags)));
        auto* text = static_cast<ZStringComboNode*>(sec->add_child(std::make_unique<ZStringComboNode>(11, 0, c.flags)));
        auto* box = static_cast<ZCheckboxNode*>(sec->add_child(std::make_unique<ZCheckboxNode>(12, 0, c.flags)));
        auto* choice =
            static_cast<ZIntegerComboNode*>(sec->add_child(std::make_unique<ZIntegerComboNode>(13, 0, c.flags)));
        auto* colour = static_cast<ZColorNode*>(sec->add_child(std::make_unique<ZColorNode>(14, 0, c.flags)));
        s->store_value(70);
        text->set_value_text("Gloss", 0);
        box->set_checked(true, 0);
        // The combo's default is moved to 2 so that a reset to the default can be told apart from
        // a reset to 0.
        choice->set_default(2);
        choice->set_value(5, 0);
        // Set once and not again after prepare_for_edit: colours are untouched by both resets, so
        // red has to survive in all four rows.
        colour->set_colour(Qt::red, 0);
        EXPECT_TRUE(t.section->prepare_for_edit()); // sets the edit mark after its own reset
        // prepare_for_edit has just reset the section, so the values are put in again; otherwise
        // the checks after reset_tree could pass because of the earlier reset.
        s->store_value(70);
        text->set_value_text("Gloss", 0);
        box->set_checked(true, 0);
        choice->set_value(5, 0);
        // Resets the nodes and also clears the section's edit mark, so the next prepare_for_edit
        // would reset again.
        t.root.reset_tree();
        EXPECT_EQ(c.slider_kept ? 70 : 20, s->inq_current()) << c.flags;
        EXPECT_EQ(c.text_kept ? QString("Gloss") : QString(), text->inq_text()) << c.flags;
        EXPECT_FALSE(box->inq_checked()) << c.flags;
        EXPECT_EQ(2, choice->inq_value()) << c.flags;
        EXPECT_EQ(QColor(Qt::red), colour->inq_colour()) << c.flags;
        EXPECT_FALSE(t.section->inq_edit_mark()) << c.flags;
        // Resets set no tag.
        EXPECT_EQ(0u, s->inq_change_tag());
    }
}

TEST(FaceControlTree, ResetKindTouchesOnlyThatKind)
{
    SmallTree t;
    ZSliderNode* s = t.add(10, 0, 40);
    auto* box = static_cast<ZCheckboxNode*>(t.section->add_child(std::make_unique<ZCheckboxNode>(12, 0, 0)));
    box->set_checked(true, 0);
    // Only nodes of the given kind go back to their default: the check box is cleared while the
    // slider under the same section stays at 40.
    t.root.reset_kind(ZBaseNode::KIND_CHECKBOX);
    EXPECT_FALSE(box->inq_checked());
    EXPECT_EQ(40, s->inq_current());
    t.root.reset_kind(ZBaseNode::KIND_SLIDER);
    EXPECT_EQ(0, s->inq_current());
}

TEST(FaceControlTree, ChangeTags)
{
    struct Case {
        uint32_t first, second, kept;
    };
    // A nonzero tag replaces the old one and 0 leaves it, so 5 then 0 stays 5 and 5 then 9 gives
    // 9. The last row uses the largest 32-bit value, which must be stored like any other.
    for (const Case& c : {Case{5, 0, 5}, Case{5, 9, 9}, Case{0, 0, 0}, Case{0xFFFFFFFFu, 0, 0xFFFFFFFFu}}) {
        ZButtonNode b(1, 0, 0);
        b.set_change_tag(c.first);
        b.set_change_tag(c.second);
        EXPECT_EQ(c.kept, b.inq_change_tag()) << c.first << " " << c.second;
    }
    // The combo slider reports the largest (unsigned) of its own tag and its
    // bound parts' tags; a part that is missing or of another class is left out.
    SmallTree t;
    auto* combo = static_cast<ZStringComboNode*>(t.section->add_child(std::make_unique<ZStringComboNode>(20, 0, 0)));
    ZSliderNode* s = t.add(21, 0, 0);
    auto* both =
        static_cast<ZStringComboSliderNode*>(t.section->add_child(std::make_unique<ZStringComboSliderNode>(22, 0, 0)));
    // The node's own tag, lower than those the bound parts get below, so it shows only when no
    // part contributes.
    both->set_change_tag(3);
    both->bind(20, 21);
    EXPECT_EQ(combo, both->inq_combo());
    EXPECT_EQ(s, both->inq_slider());
    // As a signed number this tag would be negative and lose to 7; it must win, which shows that
    // the tags are compared as unsigned.
    combo->set_value_text("x", 0x80000000u);
    s->set_value(1, 7);
    EXPECT_EQ(0x80000000u, both->inq_change_tag());
    both->bind(21, 20); // both ids name the other class
    EXPECT_EQ(nullptr, both->inq_combo());
    EXPECT_EQ(nullptr, both->inq_slider());
    // With both parts unbound, only the node's own tag 3 is left, so the parts' tags are read at
    // each query and not copied into the node.
    EXPECT_EQ(3u, both->inq_change_tag());
    both->bind(20, 99);
    EXPECT_EQ(combo, both->inq_combo());
    EXPECT_EQ(nullptr, both->inq_slider());

    auto* light = static_cast<ZLightingNode*>(t.section->add_child(std::make_unique<ZLightingNode>(23, 0, 0)));
    // The slots follow the argument order. Id 21 is a slider, 20 is a string combo and 404 names
    // no node, so only slot 0 is filled; a bad id empties its own slot without disturbing the
    // others.
    light->bind_sliders(21, 20, 404);
    EXPECT_EQ(s, light->inq_slider(0));
    EXPECT_EQ(nullptr, light->inq_slider(1));
    EXPECT_EQ(nullptr, light->inq_slider(2));
}

TEST(FaceControlTree, LookupRootsAndSections)
{
    ZRootNode root;
    ZBaseNode* a = root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0));
    ZBaseNode* label = a->add_child(std::make_unique<ZLabelNode>(5, 0, 0));
    ZBaseNode* first = label->add_child(std::make_unique<ZButtonNode>(7, 0, 0));
    ZBaseNode* b = root.add_child(std::make_unique<ZSectionNode>(2, false, 0, 0));
    ZBaseNode* second = b->add_child(std::make_unique<ZButtonNode>(7, 0, 0));
    ZBaseNode* slider_b = b->add_child(std::make_unique<ZSliderNode>(8, 0, 3, 0, 0));
    // Pre-order: the first 7 is under section 1, deeper than the second.
    EXPECT_EQ(first, root.find_node(7));
    // Starting from b limits the search to its subtree, which is how the second 7 can be reached
    // at all.
    EXPECT_EQ(second, b->find_node(7));
    // The root has id 0, and the search includes the node it starts from.
    EXPECT_EQ(&root, root.find_node(0));
    EXPECT_EQ(nullptr, root.find_node(99));
    EXPECT_EQ(nullptr, find_node_as<ZSliderNode>(&root, 7)); // a button is no slider
    // The button sits below a label, not directly below the section, so its section is that of the
    // enclosing subtree and not simply its parent.
    EXPECT_EQ(a, first->inq_section());
    EXPECT_EQ(&root, first->inq_root());
    EXPECT_TRUE(first->is_section_on());
    EXPECT_FALSE(second->is_section_on());
    auto* s = static_cast<ZSliderNode*>(slider_b);
    s->store_value(60);
    EXPECT_EQ(3, s->inq_value()); // section off: the default
    // The section is off, so the fraction comes from the default 3 and not from the stored 60: 3 /
    // 100 = 0.03.
    EXPECT_DOUBLE_EQ(0.03, s->inq_effective_fraction());
    // A node added with a section of its own keeps it.
    auto sectionless = std::make_unique<ZLabelNode>(9, 0, 0);
    ZBaseNode* moved = b->add_child(std::move(sectionless));
    EXPECT_EQ(b, moved->inq_section());
}

TEST(FaceControlTree, CopyValuesFromTreeMatchesIdsAndClasses)
{
    SmallTree from;
    SmallTree to;
    from.add(10, 0, 33);
    from.section->add_child(std::make_unique<ZCheckboxNode>(11, 0, 0));
    static_cast<ZCheckboxNode*>(from.root.find_node(11))->set_checked(true, 0);
    from.section->add_child(std::make_unique<ZStringComboNode>(12, 0, 0));
    static_cast<ZStringComboNode*>(from.root.find_node(12))->set_value_text("Rose", 0);
    // The on state of section 1 is part of what gets copied, so the target's section, which starts
    // switched on, must end up off.
    from.section->set_on(false);
    ZSliderNode* s = to.add(10, 0, 0);
    // Id 11 is a slider here: a checkbox's value is not copied into it.
    ZSliderNode* other_class = to.add(11, 0, 4);
    auto* text = static_cast<ZStringComboNode*>(to.section->add_child(std::make_unique<ZStringComboNode>(12, 0, 0)));
    ZSliderNode* unmatched = to.add(13, 0, 9);
    // Nodes are paired by id and class. Id 10 and the text 12 match, 11 differs in class and 13
    // has no partner in the source, so the last two keep 4 and 9.
    to.root.copy_values_from_tree(from.root);
    EXPECT_EQ(33, s->inq_current());
    EXPECT_EQ(4, other_class->inq_current());
    EXPECT_EQ("Rose", text->inq_text());
    EXPECT_EQ(9, unmatched->inq_current());
    EXPECT_FALSE(to.section->inq_on());
    // Copying sets no tag, so the copied values do not look like edits.
    EXPECT_EQ(0u, s->inq_change_tag());
}

TEST(FaceControlTree, SectionMarksFollowModifiedUnmaskedSliders)
{
    ZRootNode root;
    auto* a = static_cast<ZSectionNode*>(root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0)));
    auto* b = static_cast<ZSectionNode*>(root.add_child(std::make_unique<ZSectionNode>(2, true, 0, 0)));
    ZBaseNode* label = a->add_child(std::make_unique<ZLabelNode>(3, 0, 0));
    // A slider one level deeper, below a label, to show that the marks look at the whole subtree.
    // Its default is 10, and mask bit 2 can take it out.
    auto* deep = static_cast<ZSliderNode*>(label->add_child(std::make_unique<ZSliderNode>(4, 0, 10, 2, 0)));
    auto* box = static_cast<ZCheckboxNode*>(b->add_child(std::make_unique<ZCheckboxNode>(5, 0, 0)));
    box->set_checked(true, 0); // check boxes report no modification
    root.update_section_marks();
    EXPECT_FALSE(a->inq_edit_mark());
    EXPECT_FALSE(b->inq_edit_mark());
    // One step away from the default 10 is enough to count as modified.
    deep->store_value(11);
    root.update_section_marks();
    EXPECT_TRUE(a->inq_edit_mark());
    EXPECT_FALSE(b->inq_edit_mark());
    root.set_mask(2); // masked sliders do not count
    root.update_section_marks();
    // The marks are worked out afresh on each call, so the one set a moment ago is cleared again
    // once its only cause is masked. That is also why the next prepare_for_edit finds no mark and
    // resets.
    EXPECT_FALSE(a->inq_edit_mark());
    // prepare_for_edit resets once until the section's reset clears the mark.
    root.set_mask(0);
    EXPECT_TRUE(a->prepare_for_edit());
    EXPECT_EQ(10, deep->inq_current());
    deep->store_value(50);
    EXPECT_FALSE(a->prepare_for_edit());
    EXPECT_EQ(50, deep->inq_current());
    a->reset();
    EXPECT_TRUE(a->prepare_for_edit());
    EXPECT_EQ(10, deep->inq_current());
}

namespace {

// Records calls into a shared log; reacts when told so.
struct RecordingMap : ZNodeParamsMapBase {
    // The log is borrowed and must outlive the map, because the destructor writes to it too.
    RecordingMap(std::vector<std::string>* log_, std::string name_, bool reacts_)
        : log(log_), name(std::move(name_)), reacts(reacts_)
    {
    }
    ~RecordingMap() override { log->push_back("delete " + name); }
    bool on_node_changed(ZBaseNode&) override
    {
        log->push_back("change " + name);
        // The answer is fixed at construction, so a test can place a reacting map ahead of others
        // and see whether those are still called.
        return reacts;
    }
    void write_back(uint32_t tag) override { log->push_back("write " + name + " " + std::to_string(tag)); }
    std::vector<std::string>* log;
    std::string name;
    bool reacts;
};

struct RecordingLabel : ZLabelNode {
    RecordingLabel(int id, std::vector<std::string>* log_) : ZLabelNode(id, 0, 0), log(log_) {}
    // The destructor body runs while the ZLabelNode part is still whole, so inq_id still works
    // here.
    ~RecordingLabel() override { log->push_back("delete node " + std::to_string(inq_id())); }
    std::vector<std::string>* log;
};

} // namespace

TEST(FaceControlTree, RootMapsAreAllCalledInOrderAndDeletedBeforeTheNodes)
{
    // Declared ahead of the root and the maps, so it is destroyed after them and their destructors
    // still have a log to write to.
    std::vector<std::string> log;
    // Stays owned by the test, so the map can be looked after once the root is gone.
    auto kept = std::make_unique<RecordingMap>(&log, "kept", false);
    {
        ZRootNode root;
        ZBaseNode* section = root.add_child(std::make_unique<RecordingLabel>(1, &log));
        section->add_child(std::make_unique<RecordingLabel>(2, &log));
        root.add_child(std::make_unique<RecordingLabel>(3, &log));
        root.add_params_map(std::make_unique<RecordingMap>(&log, "a", true));
        root.add_params_map(std::make_unique<RecordingMap>(&log, "b", false));
        // The root gets a second owning pointer to a map that kept already owns. That works only
        // because remove_params_map makes the root let go before it is destroyed; otherwise both
        // owners would delete the same object.
        root.add_params_map(std::unique_ptr<ZNodeParamsMapBase>(kept.get()));
        // Map a reacts and comes first, yet b and kept are still told: the results are combined
        // without stopping at the first true.
        EXPECT_TRUE(root.dispatch_change(*section));
        root.apply_params_maps(6);
        // Removing hands the map back without deleting it.
        root.remove_params_map(kept.get());
        EXPECT_EQ(2u, root.inq_params_map_count());
        EXPECT_TRUE(root.dispatch_change(root)); // a still reacts
        // Marks the end of the explicit calls; what follows in the log comes from destroying the
        // root.
        log.push_back("end");
        // Removing null does nothing, and the count stays at 2.
        root.remove_params_map(nullptr);
        EXPECT_EQ(2u, root.inq_params_map_count());
    }
    // The maps go first, while the nodes they may refer to still exist. Node 1 is logged before
    // its child 2 because a derived destructor body runs before the base class gives up its
    // members. There is no entry for kept, which is still alive at the comparison.
    const std::vector<std::string> expected = {
        "change a", "change b", "change kept", "write a 6", "write b 6", "write kept 6", "change a", "change b",
        "end",      "delete a", "delete b",    "delete node 1", "delete node 2", "delete node 3"};
    EXPECT_EQ(expected, log);
    // Dispatch is false when no map reacts.
    ZRootNode root;
    root.add_params_map(std::make_unique<RecordingMap>(&log, "c", false));
    EXPECT_FALSE(root.dispatch_change(root));
}

// A watcher that outlives its slider must not reach back into it.
TEST(FaceControlTree, WatcherOutlivingItsSliderDetaches)
{
    struct Counter : ZSliderNode::Watcher {
        int calls = 0;
        int last_old = 0, last_new = 0;
        void changed(ZSliderNode&, int o, int n) override
        {
            ++calls;
            last_old = o;
            last_new = n;
        }
    };
    Counter counter;
    {
        // A slider on its own is enough: storing and watching need neither a section nor a root.
        ZSliderNode s(1, 0, 5, 0, 0);
        counter.watch(&s);
        s.add_watcher(&counter); // listed twice: told twice
        s.store_value(9);
        // One change from 5 to 9 gives two calls, one for each time the watcher is listed.
        EXPECT_EQ(2, counter.calls);
        EXPECT_EQ(5, counter.last_old);
        EXPECT_EQ(9, counter.last_new);
        s.remove_watcher(&counter); // removes every occurrence
        s.store_value(10);
        EXPECT_EQ(2, counter.calls);
        // Listed once more, so that the watcher is attached when the slider is destroyed at the
        // end of this scope.
        counter.watch(&s);
    }
    // The dying slider has cleared the watcher's pointer, so the watcher's own destructor will not
    // reach for a slider that is gone.
    EXPECT_EQ(nullptr, counter.inq_watched());
}

namespace {

// A random forest of group sliders under one section. Sliders come in id
// order; a slider's master is always an earlier slider, so groups nest
// without cycles.
struct RandomGroups {
    ZRootNode root;
    std::vector<ZSliderNode*> sliders;

    // All choices come from the caller's generator, so the order of the draws is part of the test:
    // an extra draw here changes every later tree.
    explicit RandomGroups(std::mt19937& rng)
    {
        // Mixes kinds that start at 0 with kinds 1, 2 and 6, which go below it, so groups may hold
        // members whose range differs from their own.
        const int kinds[] = {0, 1, 2, 5, 6, 7};
        ZBaseNode* section = root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0));
        const int count = std::uniform_int_distribution<int>(2, 14)(rng);
        for (int i = 0; i < count; ++i) {
            const int kind = kinds[std::uniform_int_distribution<int>(0, 5)(rng)];
            // About one slider in four gets a mask, a single bit out of 1, 2 and 4, the same three
            // bits the root mask is drawn from.
            const uint32_t mask = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 1u << (rng() % 3) : 0;
            // Sometimes nest under an earlier slider, sometimes under the section.
            ZBaseNode* parent = (i > 0 && rng() % 2) ? sliders[rng() % sliders.size()] : section;
            auto node = std::make_unique<ZSliderNode>(100 + i, kind, 0, mask, 0);
            auto* s = static_cast<ZSliderNode*>(parent->add_child(std::move(node)));
            s->store_value(std::uniform_int_distribution<int>(s->inq_minimum(), s->inq_maximum())(rng));
            // About three in four of the later sliders join a group. Masters come from the first
            // four sliders only, so that groups get several members and not just one.
            if (i > 0 && rng() % 4 != 0)
                sliders[rng() % std::min<size_t>(sliders.size(), 4)]->add_member(s);
            // Appended only after the master has been chosen, so a slider cannot become its own
            // master and the groups stay free of cycles.
            sliders.push_back(s);
        }
        // Any combination of the three mask bits, so some members, or all members of a group, may
        // be masked.
        root.set_mask(rng() % 8);
    }
};

// Tells whether a member may have no room left to move. In a signed group that is either end of
// its range, such as -66 for kind 6. In an unsigned group the magnitude counts, so 0 and anything
// from 100 up are limits, while -40 is not.
bool at_limit(const ZSliderNode& member, bool is_signed)
{
    const int v = member.inq_current();
    if (is_signed)
        return v <= member.inq_minimum() || v >= member.inq_maximum();
    return v == 0 || std::abs(v) >= member.inq_maximum();
}

} // namespace

TEST(FaceControlTree, RandomGroupsFollowTheirGroupValue)
{
    // The seed is fixed, but the standard leaves the results of uniform_int_distribution to the
    // library, so the trees can differ between platforms. The closing checks therefore use broad
    // bounds and no exact counts.
    std::mt19937 rng(93);
    int checked = 0;
    int saturated = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        RandomGroups t(rng);
        std::vector<ZSliderNode*> groups;
        for (ZSliderNode* s : t.sliders)
            if (!s->inq_members().empty())
                groups.push_back(s);
        if (groups.empty())
            continue;
        ZSliderNode* g = groups[rng() % groups.size()];
        const int target = std::uniform_int_distribution<int>(g->inq_minimum(), g->inq_maximum())(rng);
        g->set_value(target, 5);
        g->commit(5);
        // The group keeps exactly the value it was given, even when its members cannot reach it.
        ASSERT_EQ(target, g->inq_current());

        // The sign of the group's minimum, not that of its members, decides how the values are
        // summed below.
        const bool is_signed = g->inq_minimum() < 0;
        double sum = 0;
        int active = 0;
        bool all_at_limit = true;
        for (ZSliderNode* m : g->inq_members()) {
            // Masked members take no part in the spread or the average, so they must not enter the
            // sum.
            if (m->is_masked())
                continue;
            sum += is_signed ? m->inq_current() : std::abs(m->inq_current());
            ++active;
            all_at_limit = all_at_limit && at_limit(*m, is_signed);
        }
        // All members are masked, so there is no average to compare and the division below would
        // be by zero.
        if (active == 0)
            continue;
        // With every active member at a limit the target may be out of reach, so such trials are
        // counted but not compared.
        if (all_at_limit) {
            ++saturated;
            continue;
        }
        ++checked;
        // Members hold whole numbers, so the average cannot always hit the target. Members at 0
        // and 1 that move by the same whole step average some number and a half, which is 0.5 away
        // from any target.
        EXPECT_LE(std::fabs(sum / active - target), 0.5) << "trial " << trial << ", group " << g->inq_id();
        // The group's own master takes its members' rounded average.
        if (ZSliderNode* m = g->inq_master()) {
            // Rounds halves down, so 2.5 gives 2 and -2.5 gives -3, then limits the result to the
            // master's own range.
            const int r =
                std::clamp(int(std::ceil(m->inq_members_average() - 0.5)), m->inq_minimum(), m->inq_maximum());
            EXPECT_EQ(r, m->inq_current()) << "trial " << trial;
        }
    }
    // Guards against a test that passes by skipping: enough trials must have got as far as the
    // comparison, and the saturated case must have come up too.
    EXPECT_GT(checked, 1000);
    EXPECT_GT(saturated, 0);
}

// A spread reaches nested groups, and members never walk up to their masters
// while it runs: only the committed slider's own masters are updated after.
TEST(FaceControlTree, NestedGroupsFollowAndMastersUpdateOnlyAfterTheSpread)
{
    SmallTree t;
    ZSliderNode* top = t.add(1, 0, 0);
    ZSliderNode* g = t.add(2, 0, 0);
    ZSliderNode* inner = t.add(3, 0, 0);
    ZSliderNode* leaf_a = t.add(4, 0, 0);
    ZSliderNode* leaf_b = t.add(5, 0, 10);
    ZSliderNode* sibling = t.add(6, 0, 0);
    // Two levels lie on each side of the slider to be moved: g has top above it, with sibling
    // beside it, and inner with its two leaves below.
    top->add_member(g);
    top->add_member(sibling);
    g->add_member(inner);
    inner->add_member(leaf_a);
    inner->add_member(leaf_b);
    // Keeps each value top is given, so an extra update on the way would show as an extra entry
    // even if the final value were right.
    struct Log : ZSliderNode::Watcher {
        std::vector<int> values;
        void changed(ZSliderNode&, int, int n) override { values.push_back(n); }
    } top_log;
    top_log.watch(top);
    g->set_value(40, 2);
    g->commit(2);
    // inner is the only member of g, so it takes the full 40 and then acts as a group towards its
    // own leaves.
    EXPECT_EQ(40, inner->inq_current());
    // The leaves (average 5) move by 35 each.
    EXPECT_EQ(35, leaf_a->inq_current());
    EXPECT_EQ(45, leaf_b->inq_current());
    // The tag passes through inner down to the leaves along with the values.
    EXPECT_EQ(2u, leaf_b->inq_change_tag());
    // top averages g (40) and sibling (0), once.
    EXPECT_EQ(std::vector<int>{20}, top_log.values);
    // Updating top from its members does not spread back down, so sibling stays at 0 although top
    // is now 20.
    EXPECT_EQ(0, sibling->inq_current());
}
