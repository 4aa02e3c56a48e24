// A face's control set: construction, bindings to the engine settings,
// lookups, resets, fix-ups after reading, and its values in streams.

#include "FaceRetouch/Controls/FaceControlTable.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Controls/ZNodeParamsMapBase.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Files/QZReader.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes the values with the highest byte first, so 1000 (0x3E8) becomes 00 00 03 E8. The cast to
// uint32_t makes the shift well defined for negative numbers, and -1, the usual end mark, becomes
// four FF bytes.
Bytes int32_list(const std::vector<int32_t>& values)
{
    Bytes b;
    for (int32_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(uint8_t(uint32_t(v) >> shift));
    return b;
}

// Copies the written bytes into a vector, because the memory buffer behind the stream is local to
// this function.
Bytes write_values(const FaceControlSet& set)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    set.write_slider_values(out);
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// Feeds a raw byte list to the reader under test. An empty vector is a valid argument and stands
// for a stream with nothing in it. By default neither keep flag is set, and a caller that does not
// care about the kept report passes no pointer.
bool read_values(FaceControlSet& set, const Bytes& b, bool keep106 = false, bool keep_others = false,
                 bool* kept = nullptr)
{
    ZByteBuffer buffer(b.data(), int(b.size()));
    ZRMemory in(&buffer);
    return set.read_slider_values(in, keep106, keep_others, kept);
}

// A new set has empty trees, so build() must run before a control can be found; doing it in the
// constructor gives a test a ready set. Both lookups yield null for an unknown id and also for a
// control of another type. Many tests dereference the result directly, so the ids they pass must
// exist with the right type.
struct BuiltSet {
    FaceControlSet set;
    BuiltSet() { set.build(); }
    ZSliderNode* slider(int id) const { return dynamic_cast<ZSliderNode*>(set.find_control(id)); }
    ZStringComboNode* combo(int id) const { return dynamic_cast<ZStringComboNode*>(set.find_control(id)); }
};

} // namespace

TEST(FaceControlSet, NewSetHasEmptyTreesAndItsMaps)
{
    FaceControlSet set;
    EXPECT_TRUE(set.inq_main_tree()->inq_children().empty());
    EXPECT_TRUE(set.inq_second_tree()->inq_children().empty());
    // The maps are there before build(). The tree builder adds none itself, which the control
    // table tests check, so they come from the set's own construction. Only the sum over both
    // trees is fixed here, not how it is divided.
    EXPECT_EQ(33u, set.inq_main_tree()->inq_params_map_count() + set.inq_second_tree()->inq_params_map_count());
    EXPECT_TRUE(set.inq_setting_slots().empty());
    EXPECT_EQ(nullptr, set.find_control(1000));
}

TEST(FaceControlSet, BuildBindsTheEngineSettings)
{
    BuiltSet b;
    const auto& slots = b.set.inq_setting_slots();
    // Stops the test when the count is off, since the cases below index slots as far as 359.
    ASSERT_EQ(360u, slots.size());
    // Settings 73-78 have no control and 356 a colour control; the others
    // without a slider name ids that the control tree does not have
    // (1765, 1263, 1290, 1269, 1832-1837, 1840, 1934, 1492).
    std::vector<size_t> unbound;
    // Collects the indexes without a slider. The expected list has 20 entries, which leaves 340 of
    // the 360 settings bound.
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].slider)
            unbound.push_back(i);
    EXPECT_EQ((std::vector<size_t>{21, 27, 30, 41, 73, 74, 75, 76, 77, 78, 97, 98, 99, 100, 101, 102, 103, 164, 202,
                                   356}),
              unbound);
    // Samples the binding order: index 72 is the last slot before the gap at 73-78 and index 79
    // the first after it, so an entry that slips by one place shows up as a wrong id. These slots
    // must have a slider, because it is dereferenced.
    struct Case {
        int index, id;
    };
    for (const Case c : {Case{0, 1250}, {8, 1322}, {72, 1420}, {79, 1429}, {136, 1411}, {138, 1463}, {201, 1445},
                         {207, 1995}, {350, 2138}, {355, 2234}, {357, 2236}, {359, 2242}})
        EXPECT_EQ(c.id, slots[size_t(c.index)].slider->inq_id()) << c.index;
    // The response curves of 1263, 1269 and 1290 belong to settings without a slider, so
    // 21 of the 24 curves are in use.
    int curves = 0;
    for (const auto& slot : slots) {
        // A gain of 0 means that the setting has no response curve, so counting the other gains
        // counts the curves in use.
        if (slot.gain != 0)
            ++curves;
        if (slot.slider)
            for (int id : {1263, 1269, 1290})
                EXPECT_NE(id, slot.slider->inq_id());
    }
    EXPECT_EQ(21, curves);
}

TEST(FaceControlSet, GainKnees)
{
    BuiltSet b;
    struct Case {
        int id;
        double gain, knee, knee_value, upper_slope;
    };
    const Case cases[] = {
        {1264, 5.0, 0.15, 0.75, 0.25 / 0.85},
        {1288, 0.25, 0.75, 0.1875, 3.25},
        {1252, 1.3, 0.75 / 1.3, 0.75, 0.25 / (1 - 0.75 / 1.3)},
        {1250, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Without this flag an id that is bound to no setting would skip the inner checks and let
        // the case pass.
        bool found = false;
        for (const auto& slot : b.set.inq_setting_slots())
            if (slot.slider && slot.slider->inq_id() == c.id) {
                found = true;
                EXPECT_DOUBLE_EQ(c.gain, slot.gain) << c.id;
                EXPECT_NEAR(c.knee, slot.knee, 1e-12) << c.id;
                EXPECT_NEAR(c.knee_value, slot.knee_value, 1e-12) << c.id;
                EXPECT_NEAR(c.upper_slope, slot.upper_slope, 1e-12) << c.id;
            }
        EXPECT_TRUE(found) << c.id;
    }
}

// Button 8000 is in the main tree, while section 120 and sliders 1441 to 1445 are in the second
// one, so a lookup that stopped after the main tree would fail here. Id 4242 is in neither.
TEST(FaceControlSet, FindControlInBothTrees)
{
    BuiltSet b;
    ZBaseNode* button = b.set.find_control(8000);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(ZBaseNode::KIND_BUTTON, button->inq_kind());
    for (int id : {1441, 1442, 1443, 1444, 1445})
        EXPECT_NE(nullptr, b.slider(id)) << id;
    ASSERT_NE(nullptr, b.set.find_control(120));
    EXPECT_EQ(ZBaseNode::KIND_SECTION, b.set.find_control(120)->inq_kind());
    EXPECT_EQ(nullptr, b.set.find_control(4242));
}

TEST(FaceControlSet, DefaultsColoursTextsAndLinks)
{
    BuiltSet b;
    EXPECT_EQ(QString("blended"), b.combo(6107)->inq_text());
    EXPECT_EQ(QString("Octabox Big.jpg"), b.combo(6002)->inq_text());
    auto* colour = dynamic_cast<ZColorNode*>(b.set.find_control(2190));
    ASSERT_NE(nullptr, colour);
    EXPECT_EQ((ZColorNode::RangeParams{0.17, 0.78, 0, 0.43, 0.85, 1}), colour->inq_range_params());
    // The colours were taken from their sliders: 2188 from 2145..2147 (81, 49, 48).
    auto* c2188 = dynamic_cast<ZColorNode*>(b.set.find_control(2188));
    // The sliders hold percentages and the division drops the fraction: 81, 49 and 48 become 206,
    // 124 and 122. The expected side repeats the integer arithmetic, because rounding would give
    // 207 for the first.
    EXPECT_EQ(QColor(81 * 255 / 100, 49 * 255 / 100, 48 * 255 / 100), c2188->inq_colour());
    auto* lighting = dynamic_cast<ZLightingNode*>(b.set.find_control(9000));
    ASSERT_NE(nullptr, lighting);
    // Compares pointers, not ids: the lighting control must refer to the slider node inside this
    // same set. The index counts from 0.
    EXPECT_EQ(b.slider(1967), lighting->inq_slider(2));
    auto* link = dynamic_cast<ZStringComboSliderNode*>(b.set.find_control(4000));
    ASSERT_NE(nullptr, link);
    // Control 4000 joins combo 6005 and slider 1985, the same three ids that the feature table
    // lists in its row for 6005.
    EXPECT_EQ(b.combo(6005), link->inq_combo());
    EXPECT_EQ(b.slider(1985), link->inq_slider());
}

// Sliders go back to their defaults in both trees, which is why 1441 from the second tree is moved
// as well as 1250. Texts stay: 6107 keeps the one set here, and 6103, which the test does not
// touch, is not blanked.
TEST(FaceControlSet, ResetKeepsComboTexts)
{
    BuiltSet b;
    b.combo(6107)->set_value_text("whole lid", 0);
    b.slider(1250)->store_value(30);
    b.slider(1441)->store_value(20);
    b.set.reset_controls();
    EXPECT_EQ(QString("whole lid"), b.combo(6107)->inq_text());
    EXPECT_EQ(QString("snakebite#"), b.combo(6103)->inq_text());
    EXPECT_EQ(0, b.slider(1250)->inq_current());
    EXPECT_EQ(0, b.slider(1441)->inq_current());
}

// Two pairs start from "a", and the earlier one must win. On the second call the text is "first",
// which is no pair's old name, so nothing changes. A null combo must be accepted and ignored.
TEST(FaceControlSet, RenameValueUsesTheFirstMatchingPair)
{
    ZStringComboNode combo(1, 0, 0);
    const FaceControlSet::RenamePair pairs[] = {{"a", "first"}, {"b", "x"}, {"a", "second"}};
    combo.set_value_text("a", 0);
    FaceControlSet::rename_value(pairs, 3, &combo);
    EXPECT_EQ(QString("first"), combo.inq_text());
    FaceControlSet::rename_value(pairs, 3, &combo);
    EXPECT_EQ(QString("first"), combo.inq_text());
    FaceControlSet::rename_value(pairs, 3, nullptr);
}

// The renames depend on the combo and on exact case: "smokey" becomes "almond" in 6107 but stays
// in 6108, and "Smokey" is left alone. Texts that are no old name, such as "blended", pass through
// unchanged.
TEST(FaceControlSet, AfterLoadRenamesLegacyLooks)
{
    struct Case {
        int combo;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {6107, "smokey", "almond"},   {6107, "Smokey", "Smokey"}, {6107, "flick", "blended outer"},
        {6107, "none", "whole lid"},  {6108, "thick", "smudge"},  {6108, "half", "outline"},
        {6108, "smokey", "smokey"},   {6107, "blended", "blended"},
    };
    for (const Case& c : cases) {
        // A fresh set per row keeps the text of one case from reaching the next.
        BuiltSet b;
        b.combo(c.combo)->set_value_text(c.before, 0);
        b.set.after_load();
        EXPECT_EQ(QString(c.after), b.combo(c.combo)->inq_text()) << c.before;
    }
}

// Rows are keyed by combo id, and one combo may serve several feature types, as 6103 does for 4
// and 6. Types 2 and 14 belong to no row, which is why the packet test below expects no names for
// them. Combo 6002 exists in the control tree but has no row either.
TEST(FaceControlSet, FeatureTable)
{
    const auto table = FaceControlSet::feature_table();
    EXPECT_EQ(11u, table.size());
    EXPECT_EQ((std::vector<int>{4, 6}), table.at(6103).feature_types);
    EXPECT_EQ((std::vector<int>{3, 5}), table.at(6104).feature_types);
    EXPECT_EQ((std::vector<int>{0}), table.at(6005).feature_types);
    EXPECT_EQ(4000, table.at(6005).combo_slider_id);
    EXPECT_EQ(1985, table.at(6005).slider_id);
    EXPECT_EQ(0u, table.count(6002));
    for (const auto& [id, row] : table)
        for (int t : row.feature_types)
            EXPECT_TRUE(t != 2 && t != 14) << id;
    EXPECT_EQ((std::vector<int>{100, 102, 103, 108}), FaceControlSet::switched_off_sections());
}

// The expected masks add up independent bits: a nonzero first argument gives 1, a nonzero second
// 2, a zero third 4, kind 1 gives 8 and kind 2 gives 16. The last row combines them: 1 + 2 + 4 +
// 16 = 23.
TEST(FaceControlSet, ContextFlagsMaskSlidersToTheirDefaults)
{
    struct Case {
        int first, second, third, kind;
        uint32_t mask;
    };
    const Case cases[] = {{0, 0, 1, 0, 0}, {1, 0, 1, 0, 1}, {0, 1, 1, 0, 2}, {0, 0, 0, 0, 4},
                          {0, 0, 1, 1, 8}, {0, 0, 1, 2, 16}, {5, 5, 0, 2, 23}};
    for (const Case& c : cases) {
        BuiltSet b;
        b.set.set_context_flags(c.first, c.second, c.third, 99, c.kind);
        EXPECT_EQ(c.mask, b.set.inq_main_tree()->inq_condition_mask());
    }
    BuiltSet b;
    b.slider(1252)->store_value(60); // mask 12
    b.slider(1253)->store_value(70); // mask 20
    // These arguments give condition mask 8. Slider 1252 has mask 12 (8 + 4), shares that bit and
    // shows its default; 1253 has mask 20 (16 + 4), shares none and keeps 70.
    b.set.set_context_flags(0, 0, 1, 0, 1);
    EXPECT_EQ(0, b.slider(1252)->inq_value());
    EXPECT_EQ(70, b.slider(1253)->inq_value());
    // Masked sliders go to streams with their defaults.
    FaceControlSet other;
    other.build();
    // The receiving set has no context flags, so what it shows is what was written and not the
    // result of its own masking.
    ASSERT_TRUE(read_values(other, write_values(b.set)));
    int v = -1;
    ASSERT_TRUE(other.inq_slider_value(1252, v));
    EXPECT_EQ(0, v);
    ASSERT_TRUE(other.inq_slider_value(1253, v));
    EXPECT_EQ(70, v);
}

// The last call runs on a set that was never built, where section 110 does not exist; it must
// return without touching a node.
TEST(FaceControlSet, Section110)
{
    BuiltSet b;
    auto* s = dynamic_cast<ZSectionNode*>(b.set.find_control(110));
    b.set.set_section110_enabled(false);
    EXPECT_FALSE(s->inq_on());
    b.set.set_section110_enabled(true);
    EXPECT_TRUE(s->inq_on());
    FaceControlSet empty;
    empty.set_section110_enabled(true);
}

// ---- stream values -----------------------------------------------------------------------

TEST(FaceControlSetValues, ReadCases)
{
    // A list is a run of id and value pairs closed by a negative id. The field kept is the
    // expected report that keep_others held something back.
    struct Case {
        const char* name;
        std::vector<int32_t> list;
        bool keep106, keep_others;
        bool result, kept;
        std::vector<std::pair<int, int>> expect; // slider, value afterwards
    };
    // The pair of an unknown id must be consumed whole; dropping only 4242 would make 5 the next
    // id and shift all that follows. Kept controls retain what they had, so 2231 stays at its
    // default 50, and holding back section 106 is not reported through kept. Reading does not
    // clamp either: 250 lies above the maximum 100 and -90 below the -66 of slider 1455.
    const Case cases[] = {
        {"end mark only", {-1}, false, false, true, false, {{1000, 0}, {1258, 0}}},
        {"string combo ignored", {1000, 40, 6001, 3, -1}, false, false, true, false, {{1000, 40}}},
        {"unknown id skipped", {4242, 5, 1258, 12, -1}, false, false, true, false, {{1258, 12}}},
        {"section 100 kept", {1258, 30, 1264, 20, -1}, false, true, true, true, {{1258, 0}, {1264, 20}}},
        {"section 106 kept", {2231, 10, 1264, 20, -1}, true, false, true, false, {{2231, 50}, {1264, 20}}},
        {"any negative id ends", {1264, 20, -7, 1258, 5}, false, false, true, false, {{1264, 20}, {1258, 0}}},
        {"values stored as read", {1264, 250, 1455, -90, -1}, false, false, true, false, {{1264, 250}, {1455, -90}}},
        {"second tree", {1442, -30, -1}, false, false, true, false, {{1442, -30}}},
    };
    for (const Case& c : cases) {
        BuiltSet b;
        bool kept = false;
        EXPECT_EQ(c.result, read_values(b.set, int32_list(c.list), c.keep106, c.keep_others, &kept)) << c.name;
        EXPECT_EQ(c.kept, kept) << c.name;
        for (const auto& [id, value] : c.expect)
            EXPECT_EQ(value, b.slider(id)->inq_current()) << c.name << " " << id;
    }
}

// Gives the sliders random values within their ranges, so that swapped or dropped entries show up.
// The fixed seed makes a failure repeatable. The 390 sliders are 385 from the main tree and 5 from
// the second, which makes 3124 bytes.
TEST(FaceControlSetValues, WriteThenReadRestoresEverySlider)
{
    BuiltSet a;
    std::mt19937 rng(88);
    for (ZRootNode* tree : {a.set.inq_main_tree(), a.set.inq_second_tree()})
        tree->for_each_node([&](ZBaseNode& n) {
            if (auto* s = dynamic_cast<ZSliderNode*>(&n))
                s->store_value(std::uniform_int_distribution<int>(s->inq_minimum(), s->inq_maximum())(rng));
        });
    const Bytes bytes = write_values(a.set);
    // 390 sliders, two int32 each, and the end mark.
    EXPECT_EQ(size_t(390 * 8 + 4), bytes.size());
    BuiltSet b;
    ASSERT_TRUE(read_values(b.set, bytes));
    EXPECT_EQ(a.set.inq_slider_values(), b.set.inq_slider_values());
    EXPECT_EQ(390u, b.set.inq_slider_values().size());
}

// A list must be read to its end mark before any value is stored. Otherwise a short stream would
// leave the set half changed.
TEST(FaceControlSetValues, TruncatedListsChangeNothing)
{
    BuiltSet a;
    a.slider(1250)->store_value(40);
    a.slider(1441)->store_value(17);
    a.slider(2242)->store_value(-3);
    const Bytes bytes = write_values(a.set);
    BuiltSet b;
    const auto before = b.set.inq_slider_values();
    // Steps of 3 against 4-byte numbers put cuts at all four byte positions. The stream has 3124
    // bytes, so the last cut, at 3123, lacks just one byte of the end mark. The same set is used
    // throughout, so a value stored by one failed read would also fail the later comparisons.
    for (size_t n = 0; n < bytes.size(); n += 3) {
        const Bytes cut(bytes.begin(), bytes.begin() + long(n));
        EXPECT_FALSE(read_values(b.set, cut)) << n;
        EXPECT_EQ(before, b.set.inq_slider_values()) << n;
    }
    EXPECT_TRUE(read_values(b.set, bytes));
    EXPECT_EQ(a.set.inq_slider_values(), b.set.inq_slider_values());
}

namespace {

// Puts the name packets into a stream of their own. The set and the face are only pointed to and
// must outlive the writer.
struct NamesWriter : ZBOFStreamWriter {
    const FaceControlSet* set;
    const FaceEditState* face;
    int filter;
    NamesWriter(const FaceControlSet* s, const FaceEditState* f, int fl) : set(s), face(f), filter(fl) {}
    // The explicit length 8 covers the newline and leaves out the terminating zero. NamesReader
    // has to return the same bytes for the stream to be accepted.
    ZByteBuffer inq_magic() const override { return ZByteBuffer("!#TEST \n", 8); }
    void write_content() override { set->write_feature_names(*this, *face, filter); }
};

struct NamesReader : ZBOFStreamReader {
    std::vector<std::pair<int, ZUString>> packets;
    ZByteBuffer inq_magic() const override { return ZByteBuffer("!#TEST \n", 8); }
    // Expects a packet to hold a single string and keeps it with its type, in the order of
    // arrival. RESULT_OK lets the reading go on.
    int handle_packet(ZRStream& in, int type, int) override
    {
        ZUString text;
        EXPECT_TRUE(in.read_ustring(text));
        packets.emplace_back(type, text);
        return RESULT_OK;
    }
};

// Writes the names, reads them back and returns the packet types in order. On the way it checks
// that a packet's text equals the face's option name for the index its type stands for, so callers
// only need to compare types.
std::vector<int> written_types(const FaceEditState& face, int filter)
{
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    NamesWriter writer(&face.inq_controls(), &face, filter);
    writer.write(out);
    ZRMemory in(&buffer);
    NamesReader reader;
    EXPECT_EQ(ZBOFStreamReader::RESULT_OK, reader.read(in, true));
    std::vector<int> types;
    for (const auto& [type, text] : reader.packets) {
        types.push_back(type);
        EXPECT_EQ(face.inq_option_name(choice_string_index_of_type(type)), text);
    }
    return types;
}

} // namespace

TEST(FaceControlSetValues, FeatureNamePackets)
{
    FaceEditState face;
    for (int t = 0; t < 15; ++t)
        face.set_option_name(t, ZUString(("look " + std::to_string(t)).c_str()));
    // Slots 4 and 6 share combo 6103: clearing slot 4 leaves types 4 and 6
    // without a name.
    face.set_option_name(4, ZUString());
    struct Case {
        int filter;
        std::vector<int> types;
    };
    // Filter 0 lets all sections through, while another value keeps the combos of that section:
    // 6005 for 104, the look combos for 108. Section 102 has text combos, but none with a row in
    // the feature table. Slots 3 and 5 also share a combo, yet it holds a name, so 0x3002 and
    // 0x3004 are both written. Packets 0x3001 and 0x300E are missing although their slots were
    // given names, because types 2 and 14 have no row.
    const Case cases[] = {
        {0, {0x1519, 0x3000, 0x3002, 0x3004, 0x3006, 0x3007, 0x3008, 0x3009, 0x300A, 0x300B, 0x300D}},
        {104, {0x1519}},
        {108, {0x3000, 0x3002, 0x3004, 0x3006, 0x3007, 0x3008, 0x3009, 0x300A, 0x300B, 0x300D}},
        {102, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.types, written_types(face, c.filter)) << c.filter;
}

namespace {

// Writes one slider value packet with exactly the numbers given, end mark included. The caller
// must fill in magic before writing.
struct SliderPacketWriter : ZBOFStreamWriter {
    ZByteBuffer magic;
    std::vector<int32_t> list;
    ZByteBuffer inq_magic() const override { return ZByteBuffer(magic.data, magic.size); }
    void write_content() override
    {
        ZWStream& out = begin_packet(0x1401);
        for (int32_t v : list)
            out.write_int32(v);
        end_packet(false, false);
    }
};

} // namespace

TEST(FaceControlSetValues, FaceStreamEndRunsTheFixUps)
{
    FaceEditState face;
    QZReader reader(&face);
    SliderPacketWriter writer;
    // Taking the mark from the reader makes the stream one that this reader accepts.
    writer.magic = reader.inq_magic();
    writer.list = {2145, 20, 2146, 40, 2147, 100, -1};
    ZByteBuffer buffer;
    ZWMemory out(&buffer);
    writer.write(out);
    ZRMemory in(&buffer);
    ASSERT_EQ(ZBOFStreamReader::RESULT_OK, reader.read(in, true));
    auto* colour = dynamic_cast<ZColorNode*>(face.inq_controls().find_control(2188));
    // 20, 40 and 100 percent give 51, 102 and 255. The colour built from the default sliders was
    // 206, 124, 122, so this holds only if the colours are taken from the sliders again once the
    // stream has been read.
    EXPECT_EQ(QColor(20 * 255 / 100, 40 * 255 / 100, 255), colour->inq_colour());
    // The section of a moved slider is marked as changed.
    EXPECT_TRUE(dynamic_cast<ZSectionNode*>(face.inq_controls().find_control(108))->inq_edit_mark());
    EXPECT_FALSE(dynamic_cast<ZSectionNode*>(face.inq_controls().find_control(100))->inq_edit_mark());
}

TEST(FaceControlSetValues, ExtremeValuesKeepTheMapsInRange)
{
    BuiltSet b;
    std::vector<int32_t> list;
    for (ZRootNode* tree : {b.set.inq_main_tree(), b.set.inq_second_tree()})
        tree->for_each_node([&](ZBaseNode& n) {
            if (n.inq_kind() == ZBaseNode::KIND_SLIDER) {
                list.push_back(n.inq_id());
                list.push_back(list.size() % 4 == 2 ? INT32_MAX : INT32_MIN);
            }
        });
    // Without an end mark the list would count as truncated and none of the extreme values would
    // be stored.
    list.push_back(-1);
    ASSERT_TRUE(read_values(b.set, int32_list(list)));
    b.set.after_load();
    // Every control offered to the maps, every group spread and gathered.
    b.set.inq_main_tree()->for_each_node([&](ZBaseNode& n) {
        b.set.inq_main_tree()->dispatch_change(n);
        if (auto* s = dynamic_cast<ZSliderNode*>(&n))
            s->commit(1);
    });
    b.set.after_load();
    for (int id : {2188, 2189, 2190, 2191, 2209, 2210, 2211, 2235}) {
        auto* colour = dynamic_cast<ZColorNode*>(b.set.find_control(id));
        EXPECT_TRUE(colour->inq_colour().isValid()) << id;
    }
    // A division by zero or an overflow on the way to the engine would appear here as infinity or
    // NaN.
    for (double v : b.set.engine_values(false))
        EXPECT_TRUE(std::isfinite(v));
}
