// The face state's flags, indexes and names live in the face's controls:
// setting one through the state shows in its control and the reverse, and the
// state's context reaches the controls' condition flags.

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "Utility/Core/ZUString.h"

namespace {

ZUString text(const char* s)
{
    return ZUString::from_qstring(QString::fromUtf8(s));
}

// The cast gives null when the control is of another class than T, so a wrong id or type shows up
// in the callers' null checks.
template <class T> T* control(FaceEditState& s, int32_t id)
{
    return dynamic_cast<T*>(s.inq_controls().find_control(id));
}

// The ids of the main tree's sliders that report their defaults.
std::set<int> masked_sliders(FaceEditState& s)
{
    std::set<int> ids;
    s.inq_controls().inq_main_tree()->for_each_node([&](ZBaseNode& n) {
        if (n.inq_kind() == ZBaseNode::KIND_SLIDER && n.is_masked())
            ids.insert(n.inq_id());
    });
    return ids;
}

} // namespace

TEST(FaceEditStateControls, FlagsAndIndexesAreTheControlsValues)
{
    FaceEditState s;
    auto* gl = control<ZCheckboxNode>(s, 5000);
    auto* re = control<ZCheckboxNode>(s, 5001);
    auto* sp = control<ZIntegerComboNode>(s, 6000);
    auto* hair = control<ZIntegerComboNode>(s, 6004);
    ASSERT_TRUE(gl && re && sp && hair);
    EXPECT_EQ(-1, sp->inq_value());
    EXPECT_EQ(-1, s.inq_sp_value());

    // The flag setter takes any non-zero number as on: 5 has to tick the box.
    s.set_gl_flag(5);
    s.set_re_flag(1);
    s.set_sp_value(-1);
    s.set_hair_texture_index(3);
    EXPECT_TRUE(gl->inq_checked());
    EXPECT_TRUE(re->inq_checked());
    EXPECT_EQ(-1, sp->inq_value());
    EXPECT_EQ(3, hair->inq_value());

    // The second argument is the change tag. Giving the controls tag 7 here lets the check further
    // down see whether a state setter altered it.
    gl->set_checked(false, 7);
    re->set_checked(false, 7);
    sp->set_value(12, 7);
    hair->set_value(0, 7);
    EXPECT_EQ(0, s.inq_gl_flag());
    EXPECT_EQ(0, s.inq_re_flag());
    EXPECT_EQ(12, s.inq_sp_value());
    EXPECT_EQ(0, s.inq_hair_texture_index());

    // The state's setters leave the controls' change tags alone.
    s.set_sp_value(2);
    EXPECT_EQ(7u, sp->inq_change_tag());

    // A reset of the controls brings the texture index back to none.
    s.inq_controls().reset_controls();
    // The index was 2 just before, so the reset must restore the combo's own default of -1 and not
    // merely write 0, which would be a real index.
    EXPECT_EQ(-1, s.inq_sp_value());
    EXPECT_EQ(0, s.inq_gl_flag());
}

TEST(FaceEditStateControls, NamesAreTheCombosTexts)
{
    struct Case {
        int32_t id;
        std::function<ZUString(const FaceEditState&)> get;
        std::function<void(FaceEditState&, const ZUString&)> set;
    };
    const Case cases[] = {
        {6001, [](const FaceEditState& s) { return s.inq_skin_texture_name(); },
         [](FaceEditState& s, const ZUString& t) { s.set_skin_texture_name(t); }},
        {6002, [](const FaceEditState& s) { return s.inq_catch_light_name(); },
         [](FaceEditState& s, const ZUString& t) { s.set_catch_light_name(t); }},
        {6003, [](const FaceEditState& s) { return s.inq_contact_lens_name(); },
         [](FaceEditState& s, const ZUString& t) { s.set_contact_lens_name(t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        FaceEditState s;
        auto* combo = control<ZStringComboNode>(s, c.id);
        ASSERT_NE(nullptr, combo);
        // The two are compared before anything is set, so the state has to report the combo's
        // starting text and not an empty name of its own.
        EXPECT_EQ(combo->inq_text(), c.get(s).to_qstring());
        c.set(s, text("green.tif"));
        EXPECT_EQ(QString("green.tif"), combo->inq_text());
        // Now the other direction: the text is written to the combo and read through the state,
        // which works only if the state keeps no separate copy.
        combo->set_value_text("Octabox Small.jpg", 0);
        EXPECT_EQ(QString("Octabox Small.jpg"), c.get(s).to_qstring());
        // Names that are no bare file names leave the combo as it is.
        c.set(s, text("../green.tif"));
        c.set(s, text("green"));
        EXPECT_EQ(QString("Octabox Small.jpg"), combo->inq_text());
    }
    // Catch light and contact lens start with their combos' defaults.
    FaceEditState s;
    EXPECT_EQ(QString("Octabox Big.jpg"), s.inq_catch_light_name().to_qstring());
    EXPECT_EQ(QString("blue.tif"), s.inq_contact_lens_name().to_qstring());
}

TEST(FaceEditStateControls, OptionSlotsServeTheirCombos)
{
    // The position in this table is the slot. Combo 6104 serves slots 3 and 5 and combo 6103
    // serves slots 4 and 6, while the 0 at slot 14 marks a slot without a combo.
    const int32_t ids[FaceEditState::OPTION_COUNT] = {6005, 6101, 6110, 6104, 6103, 6104, 6103, 6105,
                                                     6106, 6102, 6100, 6111, 6107, 6108, 0};
    for (int slot = 0; slot < FaceEditState::OPTION_COUNT; ++slot) {
        SCOPED_TRACE(slot);
        FaceEditState s;
        if (ids[slot] == 0) {
            EXPECT_EQ(nullptr, s.inq_option_combo(slot));
            // A slot without a combo has nowhere to keep a name, so the write is dropped and the
            // name reads back empty.
            s.set_option_name(slot, text("x"));
            EXPECT_TRUE(s.inq_option_name(slot).to_qstring().isEmpty());
            continue;
        }
        auto* combo = control<ZStringComboNode>(s, ids[slot]);
        ASSERT_NE(nullptr, combo);
        EXPECT_EQ(combo, s.inq_option_combo(slot));
        const std::string name = "look " + std::to_string(slot);
        s.set_option_name(slot, text(name.c_str()));
        EXPECT_EQ(QString::fromStdString(name), combo->inq_text());
        combo->set_value_text("almond", 0);
        EXPECT_EQ(QString("almond"), s.inq_option_name(slot).to_qstring());
    }
    // Slots sharing a combo share its text.
    FaceEditState s;
    s.set_option_name(3, text("wing"));
    EXPECT_EQ(QString("wing"), s.inq_option_name(5).to_qstring());
    s.set_option_name(6, text("cat"));
    EXPECT_EQ(QString("cat"), s.inq_option_name(4).to_qstring());
}

TEST(FaceEditStateControls, ContextFlagsMaskTheSlidersOfTheFacesKind)
{
    // Sliders of the face's left side and right side.
    const std::set<int> left = {1250, 1252, 1486, 1830, 1810, 1812, 1820, 2151, 2159, 2160, 2161, 2162,
                                1462, 1410, 1990, 1412, 1417, 1429, 1344, 1345, 1346, 1350, 1453, 1419,
                                1475, 1478, 1481, 2171, 2174, 2177, 1466, 2168, 1860, 1862};
    const std::set<int> right = {1251, 1253, 1487, 1831, 1811, 1813, 1821, 2152, 2167, 2163, 2164,
                                 2165, 2166, 1463, 1411, 1991, 1413, 1418, 1430, 1347, 1348, 1349,
                                 1351, 1454, 1420, 1476, 1479, 1482, 2172, 2175, 2178, 1467, 2169,
                                 1861, 1863};
    // These two sets belong to flags and not to a side of the face: the first is masked by the sk
    // flag, the second by the sm flag.
    const std::set<int> sk = {1900, 1489, 1490, 1414};
    const std::set<int> sm = {1329, 1460, 1270, 1271, 1450};
    struct Case {
        int kind;
        int sk_flag, sm_flag, child;
        std::set<int> masked;
    };
    // Kinds 7, 9 and 14 show side 1 and mask the left set, and kinds 8, 10 and 15 mask the right
    // one. The kind 1 case has the child flag on and expects nothing masked, so that flag alone
    // hides no slider of the main tree.
    const Case cases[] = {
        {0, 0, 0, 0, {}},   {1, 0, 0, 1, {}},      {4, 0, 0, 0, {}},     {7, 0, 0, 0, left},
        {9, 0, 0, 0, left}, {14, 0, 0, 1, left},   {8, 0, 0, 0, right},  {10, 0, 0, 0, right},
        {15, 0, 0, 1, right}, {3, 1, 0, 0, sk},    {3, 0, 1, 0, sm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        FaceEditState s;
        // The face is marked as processed first, because an unprocessed one masks further sliders
        // that would mix into the sets compared here.
        s.set_processed(1);
        s.set_kind(c.kind);
        s.set_sk_flag(c.sk_flag);
        s.set_sm_flag(c.sm_flag);
        s.set_child(c.child);
        // Setting the kind and flags does not touch the masks. They change only when
        // update_control_flags() runs, so code that alters the state must call it before relying
        // on the controls' values.
        EXPECT_TRUE(masked_sliders(s).empty());
        s.update_control_flags();
        EXPECT_EQ(c.masked, masked_sliders(s));
    }

    // Until the face is processed, the sliders that act on its prepared
    // features report their defaults as well.
    FaceEditState s;
    s.set_kind(1);
    s.update_control_flags();
    const std::set<int> unprepared = masked_sliders(s);
    // A few sliders are sampled instead of the whole set: three that must be masked before
    // processing and two that must not.
    EXPECT_EQ(1u, unprepared.count(1258));
    EXPECT_EQ(1u, unprepared.count(1252));
    EXPECT_EQ(1u, unprepared.count(1985));
    EXPECT_EQ(0u, unprepared.count(1900));
    EXPECT_EQ(0u, unprepared.count(1282));
    // Marking the face as processed lifts these masks at the next update. Kind 1 has no hidden
    // side, so nothing stays masked.
    s.set_processed(1);
    s.update_control_flags();
    EXPECT_TRUE(masked_sliders(s).empty());

    // A masked slider reports its default; the value comes back unmasked.
    FaceEditState p;
    p.set_processed(1);
    auto* slider = control<ZSliderNode>(p, 1252);
    ASSERT_NE(nullptr, slider);
    // The value is stored while the slider is unmasked. Kind 7 then masks slider 1252, one of the
    // left set, and it reports its default. Getting 60 back under kind 1 shows that the mask
    // changes what is reported and leaves the stored value alone.
    slider->store_value(60);
    p.set_kind(7);
    p.update_control_flags();
    EXPECT_EQ(slider->inq_default(), slider->inq_value());
    p.set_kind(1);
    p.update_control_flags();
    EXPECT_EQ(60, slider->inq_value());
}
