// Parameter maps driven through a root that offers changed nodes to its maps and asks
// them to write back: a table of changes with the sliders and colours they leave.

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Controls/ZNodeParamsMapBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Node ids of the tree every case starts from.
constexpr int32_t COLOUR = 50;
constexpr int32_t AMOUNT = 51;
constexpr int32_t OPACITY = 53;
constexpr int32_t WATCHED = 54;
constexpr int32_t OTHER = 55;
constexpr int32_t SIMPLE_FIRST = 60;  // 60, 61, 62
constexpr int32_t BASE_A = 100;       // 100 ... 114
constexpr int32_t BASE_B = 200;       // 200 ... 214

// A root with one section holding a colour node, the amount and opacity sliders, two
// combos, the three colour sliders and two ramps of fifteen sliders. Every slider starts
// at 7 with the change tag 3; `missing` ids are left out.
struct Tree {
    // The missing list is consulted for sliders only, so the colour node and both combos exist in
    // every tree, whatever ids it names.
    explicit Tree(const std::vector<int32_t>& missing = {})
    {
        ZBaseNode* section = root.add_child(std::make_unique<ZSectionNode>(1, true, 0, 0));
        const auto wanted = [&](int32_t id) {
            return std::find(missing.begin(), missing.end(), id) == missing.end();
        };
        section->add_child(std::make_unique<ZColorNode>(COLOUR, 0, 0));
        section->add_child(std::make_unique<ZStringComboNode>(WATCHED, 0, 0));
        section->add_child(std::make_unique<ZStringComboNode>(OTHER, 0, 0));
        std::vector<int32_t> sliders = {AMOUNT, OPACITY, SIMPLE_FIRST, SIMPLE_FIRST + 1, SIMPLE_FIRST + 2};
        for (int32_t i = 0; i < 15; ++i) {
            sliders.push_back(BASE_A + i);
            sliders.push_back(BASE_B + i);
        }
        // Leaving a slider out here is how a case takes away one target of a map. The value 7 lets
        // a later check tell an untouched slider from a written one.
        for (int32_t id : sliders)
            if (wanted(id)) {
                auto* s = static_cast<ZSliderNode*>(section->add_child(std::make_unique<ZSliderNode>(id, 0, 0, 0, 0)));
                s->set_value(7, 3);
            }
    }
    // The result is null for an id left out of the tree, so callers that may meet a missing slider
    // test it first.
    ZSliderNode* slider(int32_t id) { return find_node_as<ZSliderNode>(&root, id); }
    ZColorNode* colour() { return find_node_as<ZColorNode>(&root, COLOUR); }

    ZRootNode root;
};

// The fifteen values of one ramp, step by step for red, green and blue.
std::map<int32_t, int32_t> ramp(int32_t base, const std::vector<int32_t>& red, const std::vector<int32_t>& green,
                                const std::vector<int32_t>& blue)
{
    std::map<int32_t, int32_t> out;
    for (int32_t g = 0; g < 5; ++g) {
        // Ids run step by step with the three channels side by side: for base 100, step 2 has red
        // at 106, green at 107 and blue at 108.
        out[base + 3 * g] = red[size_t(g)];
        out[base + 3 * g + 1] = green[size_t(g)];
        out[base + 3 * g + 2] = blue[size_t(g)];
    }
    return out;
}

std::map<int32_t, int32_t> merged(std::map<int32_t, int32_t> a, const std::map<int32_t, int32_t>& b)
{
    // An insert keeps the entry already in a when both maps hold the same id. The two bases lie
    // 100 apart and a ramp spans 15 ids, so nothing collides here.
    a.insert(b.begin(), b.end());
    return a;
}

using MapMaker = std::function<std::unique_ptr<ZNodeParamsMapBase>(ZRootNode*)>;

// Each maker takes the root because a map is built for the tree of its own case, after that tree
// exists.
std::unique_ptr<ZNodeParamsMapBase> simple(ZRootNode* t)
{
    return std::make_unique<SimpleColorNodeMap>(COLOUR, SIMPLE_FIRST, t);
}
std::unique_ptr<ZNodeParamsMapBase> shiny(ZRootNode* t)
{
    return std::make_unique<ShinyColorNodeMap>(COLOUR, AMOUNT, BASE_A, t);
}
std::unique_ptr<ZNodeParamsMapBase> shiny_two_bases(ZRootNode* t)
{
    auto m = std::make_unique<ShinyColorNodeMap>(COLOUR, AMOUNT, BASE_A, t);
    m->add_base(BASE_B);
    return m;
}
// The divisor comes first, so this function does not fit MapMaker and the tables wrap it in a
// lambda. For divisor 8 and amount 50, step g holds 50 * g / 8 cut to a whole number: 0, 6, 12,
// 18, 25.
std::unique_ptr<ZNodeParamsMapBase> black(int32_t divisor, ZRootNode* t)
{
    auto m = std::make_unique<ShinyBlackNodeMap>(divisor, AMOUNT, BASE_A, t);
    m->add_base(BASE_B);
    return m;
}
std::unique_ptr<ZNodeParamsMapBase> opacity(ZRootNode* t)
{
    // 75 is the value that a zero opacity is raised to when the watched combo changes.
    auto m = std::make_unique<CheckZeroOpacityMap>(OPACITY, 75, t);
    m->add_watched(WATCHED);
    return m;
}

TEST(NodeParamsMap, ChangesDispatchedThroughTheRoot)
{
    const std::vector<int32_t> seven(5, 7);
    const struct {
        const char* what;
        MapMaker map;
        // With 106 missing, 100 and 103 are written while 101 and 102 keep 7. The walk therefore
        // takes red through its steps before it touches green.
        std::vector<int32_t> missing;
        // Channels become whole percentages in the simple map: 255 gives 100, 128 gives 50 and 0
        // gives 0.
        QColor colour;
        int32_t amount;
        int32_t opacity;
        int32_t changed;
        // False does not mean that no slider moved: the case with a missing ramp slider reports
        // false after two writes.
        bool reacts;
        // The sliders the change leaves with another value than 7 (others must keep 7).
        std::map<int32_t, int32_t> values;
    } cases[] = {
        {"colour to percent", simple, {}, QColor(255, 128, 0), 7, 7, COLOUR, true, {{60, 100}, {61, 50}, {62, 0}}},
        {"another node", simple, {}, QColor(255, 128, 0), 7, 7, AMOUNT, false, {}},
        {"a missing colour slider changes nothing", simple, {62}, QColor(255, 128, 0), 7, 7, COLOUR, false, {}},
        {"shine colour red, amount 40", shiny, {}, QColor(255, 0, 0), 40, 7, COLOUR, true,
         ramp(BASE_A, {11, 50, 88, 99, 99}, {11, 11, 11, 23, 40}, {11, 11, 11, 23, 40})},
        {"the amount drives the same ramp", shiny, {}, QColor(128, 0, 50), 40, 7, AMOUNT, true,
         ramp(BASE_A, {11, 26, 50, 85, 97}, {11, 11, 11, 23, 40}, {11, 16, 22, 48, 75})},
        {"two bases drive thirty sliders per channel", shiny_two_bases, {}, QColor(255, 0, 0), 40, 7, COLOUR, true,
         merged(ramp(BASE_A, {11, 50, 88, 99, 99}, {11, 11, 11, 23, 40}, {11, 11, 11, 23, 40}),
                ramp(BASE_B, {11, 50, 88, 99, 99}, {11, 11, 11, 23, 40}, {11, 11, 11, 23, 40}))},
        {"a missing ramp slider stops the walk, keeping what was set", shiny, {BASE_A + 6}, QColor(255, 0, 0), 40, 7,
         COLOUR, false, {{BASE_A, 11}, {BASE_A + 3, 50}}},
        {"without the amount slider nothing happens", shiny, {AMOUNT}, QColor(255, 0, 0), 40, 7, COLOUR, false, {}},
        {"black ramps, divisor 8, amount 50",
         [](ZRootNode* t) { return black(8, t); }, {}, QColor(), 50, 7, AMOUNT, true,
         merged(ramp(BASE_A, {0, 6, 12, 18, 25}, {0, 6, 12, 18, 25}, {0, 6, 12, 18, 25}),
                ramp(BASE_B, {0, 6, 12, 18, 25}, {0, 6, 12, 18, 25}, {0, 6, 12, 18, 25}))},
        {"black ramps react to the amount only", [](ZRootNode* t) { return black(8, t); }, {}, QColor(), 50, 7,
         COLOUR, false, {}},
        {"a zero divisor reacts to nothing", [](ZRootNode* t) { return black(0, t); }, {}, QColor(), 50, 7, AMOUNT,
         false, {}},
        {"a watched control raises a zero opacity", opacity, {}, QColor(), 7, 0, WATCHED, true, {{OPACITY, 75}}},
        {"an opacity above 0 stays", opacity, {}, QColor(), 7, 1, WATCHED, false, {{OPACITY, 1}}},
        {"an unwatched control leaves a zero opacity", opacity, {}, QColor(), 7, 0, OTHER, false, {{OPACITY, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.missing);
        t.root.add_params_map(c.map(&t.root));
        t.colour()->set_colour(c.colour, 9);
        // One case leaves the amount slider out, so it can be null here. The opacity slider is in
        // every case's tree and needs no such test.
        if (ZSliderNode* a = t.slider(AMOUNT))
            a->set_value(c.amount, 3);
        // This moves the opacity away from 7 in some cases, so their rows list it even where the
        // map leaves it alone.
        t.slider(OPACITY)->set_value(c.opacity, 3);
        ZBaseNode* changed = t.root.find_node(c.changed);
        ASSERT_NE(nullptr, changed);
        changed->set_change_tag(11);
        EXPECT_EQ(c.reacts, t.root.dispatch_change(*changed));
        // Walking the whole tree, not just the listed ids, also catches a map that writes to a
        // slider it should not touch. The amount is skipped because the case sets it itself.
        t.root.for_each_node([&](ZBaseNode& node) {
            auto* s = dynamic_cast<ZSliderNode*>(&node);
            if (!s || s->inq_id() == AMOUNT)
                return;
            const auto it = c.values.find(s->inq_id());
            EXPECT_EQ(it == c.values.end() ? 7 : it->second, s->inq_current()) << s->inq_id();
        });
    }
}

TEST(NodeParamsMap, TagsOfTheChanges)
{
    // The colour sliders take the colour's tag; the ramps keep their own; the opacity
    // takes the changed control's tag.
    Tree t;
    t.root.add_params_map(simple(&t.root));
    t.root.add_params_map(shiny(&t.root));
    t.root.add_params_map(opacity(&t.root));
    // The opacity map reacts only to a zero opacity, so the starting 7 has to go before the
    // watched combo is dispatched.
    t.slider(OPACITY)->set_value(0, 3);
    t.colour()->set_colour(QColor(10, 20, 30), 9);
    // One colour change reaches both the simple and the shiny map, which differ in the tag they
    // leave on their sliders.
    EXPECT_TRUE(t.root.dispatch_change(*t.colour()));
    EXPECT_EQ(9u, t.slider(SIMPLE_FIRST)->inq_change_tag());
    EXPECT_EQ(3u, t.slider(BASE_A + 7)->inq_change_tag());
    ZBaseNode* watched = t.root.find_node(WATCHED);
    // 12 differs from the colour's 9 and the sliders' 3, so the opacity's tag shows which node it
    // came from.
    watched->set_change_tag(12);
    EXPECT_TRUE(t.root.dispatch_change(*watched));
    EXPECT_EQ(12u, t.slider(OPACITY)->inq_change_tag());
}

// The opposite direction: slider values are stored first, then the maps compute the colour or the
// amount from them.
TEST(NodeParamsMap, WritingBack)
{
    const struct {
        const char* what;
        MapMaker map;
        std::vector<int32_t> missing;
        // Percentages are cut, not rounded: 50 gives 127, so a channel of 128 does not survive the
        // trip to a slider and back. 250 ends at 255 and -40 at 0. For the ramp, 40, 60 and 80 at
        // step 2 give 102, 153 and 204, and the 1 stored in the second ramp has no effect.
        std::map<int32_t, int32_t> sliders;
        // Each case starts from QColor(1, 2, 3), so that value here means the colour was left
        // alone.
        QColor colour;   // expected afterwards
        // The black map undoes its ramp from the ends: (25 - 0) * 8 / 4 gives 50. With 114 absent
        // the amount stays at its starting 7.
        int32_t amount;  // expected afterwards
    } cases[] = {
        {"sliders to colour", simple, {}, {{60, 100}, {61, 50}, {62, 0}}, QColor(255, 127, 0), 7},
        {"a missing slider leaves the colour", simple, {61}, {{60, 100}}, QColor(1, 2, 3), 7},
        {"out-of-range sliders stay in the colour's range", simple, {}, {{60, 250}, {61, -40}, {62, 100}},
         QColor(255, 0, 255), 7},
        {"the middle step of the first ramp", shiny_two_bases, {}, {{106, 40}, {107, 60}, {108, 80}, {206, 1}},
         QColor(102, 153, 204), 7},
        {"the black amount from the first ramp", [](ZRootNode* t) { return black(8, t); }, {},
         {{102, 0}, {114, 25}}, QColor(1, 2, 3), 50},
        {"the black amount needs both ends", [](ZRootNode* t) { return black(8, t); }, {114}, {{102, 0}},
         QColor(1, 2, 3), 7},
        {"the opacity map writes nothing", opacity, {}, {}, QColor(1, 2, 3), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.missing);
        t.root.add_params_map(c.map(&t.root));
        t.colour()->set_colour(QColor(1, 2, 3), 9);
        // The slider is used without a null test, so a row may store values only for ids it does
        // not also list as missing.
        for (const auto& [id, value] : c.sliders)
            t.slider(id)->store_value(value);
        t.root.apply_params_maps(5);
        EXPECT_EQ(c.colour, t.colour()->inq_colour());
        EXPECT_EQ(c.amount, t.slider(AMOUNT)->inq_current());
    }
}

}  // namespace
