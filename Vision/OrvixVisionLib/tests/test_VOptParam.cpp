/*
 * Checks VOptParam, a named choice from a list of numbers or texts. SetRange or SetPossibleValues
 * fills the list and the initial value, a state counted from 1 selects an entry, and GetValue
 * returns it in the type asked for. Where no initial value is passed, one is drawn from the
 * thread's ZCRand generator. The tests cover the choice of the initial state, the clamping of
 * states outside the list and the way through XML and back.
 */
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include "Utility/Core/ZCRand.h"

#include <gtest/gtest.h>

#include <set>

using namespace OrvixVisionLib;

namespace {

// Writes the parameter into a document and reads it back from the root.
VOptParam xml_round_trip(const VOptParam& p, VXmlDoc& doc)
{
    // The written node becomes the root, which is what gets read back, so each call needs a fresh
    // document.
    EXPECT_TRUE(doc.append_node(p.write_to_xml(VXmlNode())));
    VOptParam r;
    EXPECT_TRUE(r.read_from_xml(doc.inq_root()));
    return r;
}

} // namespace

TEST(VOptParam, RangesAndInitialStates)
{
    struct Case
    {
        double min, max, step, initial;
        int count;
        double last;
        double initial_state;
    };
    const Case cases[] = {
        {1, 200, 10, 10, 21, 201, 2},  // round(19.9) + 1 values, the last above max; 11 nearest to 10
        {0, 1, 0.25, 0.6, 5, 1.0, 3},  // exact multiple: min ... max; 0.5 nearest
        {0, 10, 2, 3, 6, 10, 2},       // halfway between 2 and 4: the lower index
        {5, 5, 1, 100, 1, 5, 1},
    };
    for (const Case& c : cases) {
        VOptParam p;
        ASSERT_TRUE(p.SetRange("p", c.min, c.max, c.step, c.initial));
        EXPECT_EQ(p.inq_no_values(), c.count);
        EXPECT_DOUBLE_EQ(p.values.back(), c.last);
        EXPECT_EQ(p.GetInitialState(), c.initial_state);
        EXPECT_EQ(p.GetMinState(), 1.0);
        EXPECT_EQ(p.GetMaxState(), c.count);
        // A fraction in the state is dropped, not rounded: 2.9 in the first case still selects
        // entry 2, which is 1 + (2 - 1) * 10 = 11.
        p.SetState(c.initial_state + 0.9);
        double v = 0;
        p.GetValue(v);
        EXPECT_DOUBLE_EQ(v, c.min + (c.initial_state - 1) * c.step);
    }

    // No values: state 1, no message.
    ReportCapture capture;
    VOptParam none;
    none.SetPossibleValues("none", VArray());
    EXPECT_EQ(none.GetInitialState(), 1.0);
    EXPECT_EQ(capture.count(), 0);

    // Texts: the last equal text wins; a missing one is reported and gives 1.
    VOptParam texts;
    // The text "a" stands at 1 and 3, so the state is 3, whereas a tie between numbers goes to the
    // lower index.
    texts.SetPossibleValues("kind", std::vector<VString>{"a", "b", "a", "c"}, "a");
    EXPECT_EQ(texts.GetInitialState(), 3.0);
    texts.SetPossibleValues("kind", std::vector<VString>{"a", "b"}, "z");
    EXPECT_EQ(texts.GetInitialState(), 1.0);
    EXPECT_EQ(capture.last(), "VOptParam::GetInitialState -- Could not find parameter: z");
    texts.SetState(2);
    VString s;
    texts.GetValue(s);
    EXPECT_EQ(s, "b");
    EXPECT_EQ(texts.GetValueString(), "b");
}

TEST(VOptParam, StatesOutsideTheRangeAreClampedAndReported)
{
    VOptParam p;
    p.SetPossibleValues("p", row({3, 4, 5}), 4);
    struct Case
    {
        double state;
        double value;
        bool reported;
    };
    for (const Case& c : {Case{0, 3, true}, Case{-5, 3, true}, Case{1, 3, false}, Case{3, 5, false}, Case{4, 5, true}}) {
        // A new capture for each state, so the count covers this SetState and GetValue only.
        ReportCapture capture;
        p.SetState(c.state);
        double v = 0;
        p.GetValue(v);
        EXPECT_EQ(v, c.value) << c.state;
        EXPECT_EQ(capture.count() > 0, c.reported) << c.state;
    }
    int i = 0;
    bool b = false;
    unsigned u = 0;
    p.SetState(2);
    p.GetValue(i);
    // State 2 holds 4, which reads as true because it is not zero.
    p.GetValue(b);
    p.GetValue(u);
    EXPECT_EQ(i, 4);
    EXPECT_TRUE(b);
    EXPECT_EQ(u, 4u);
}

TEST(VOptParam, RandomInitialValuesUseTheFifteenBitGenerator)
{
    // (rand() mod floor((max - min) / step + 1)) step + min with the 15-bit generator.
    ZCRand::thread_generator().seed(12345);
    // Seeded like the thread's generator, so it yields the same sequence as long as each Set call
    // below draws exactly one number.
    ZCRand expected(12345);
    VOptParam p;
    p.SetRange("r", 1, 200, 10);
    // floor(199 / 10 + 1) = 20, one less than the 21 values of the range, so the random start is
    // at most 19 * 10 + 1 = 191 and the last value, 201, is not drawn.
    EXPECT_EQ(p.initial_value, (expected.next() % 20) * 10 + 1);
    p.SetPossibleValues("v", row({7, 8, 9}));
    // Adding the index to 7 works because the listed values are consecutive.
    EXPECT_EQ(p.initial_value, 7 + expected.next() % 3);
    const VString texts[3] = {"x", "y", "z"};
    p.SetPossibleValues("t", texts, 3);
    EXPECT_EQ(p.initial_string, texts[expected.next() % 3]);
}

TEST(VOptParam, XmlRoundTrip)
{
    VOptParam p;
    p.SetPossibleValues("scale", row({0.1234567, 2, -3.5}), 2);
    VXmlDoc doc;
    const VOptParam r = xml_round_trip(p, doc);
    EXPECT_EQ(r.GetName(), "scale");
    EXPECT_TRUE(r.IsQuantitative());
    ASSERT_EQ(r.inq_no_values(), 3);
    EXPECT_DOUBLE_EQ(r.values[0], 0.123457); // six decimals
    EXPECT_DOUBLE_EQ(r.values[2], -3.5);
    EXPECT_DOUBLE_EQ(r.initial_value, 2.0);

    VOptParam t;
    t.SetPossibleValues("mode", std::vector<VString>{"fast", "slow"}, "slow");
    VXmlDoc text_doc;
    const VOptParam rt = xml_round_trip(t, text_doc);
    EXPECT_FALSE(rt.IsQuantitative());
    EXPECT_EQ(rt.string_values, (std::vector<VString>{"fast", "slow"}));
    EXPECT_EQ(rt.initial_string, "slow");

    // An empty piece reads as 0 in its place; a parameter without values
    // writes and reads without any.
    VXmlDoc gap_doc;
    VXmlNode gap(gap_doc, "gap");
    gap.add_property("quantitative", "1");
    gap.add_property("possible_values", "1.5;;2.5");
    ASSERT_TRUE(gap_doc.append_node(gap));
    VOptParam g;
    g.read_from_xml(gap_doc.inq_root());
    EXPECT_EQ(g.values, (std::vector<double>{1.5, 0.0, 2.5}));

    VOptParam empty;
    empty.SetPossibleValues("empty", VArray(), 0);
    VXmlDoc empty_doc;
    EXPECT_EQ(xml_round_trip(empty, empty_doc).inq_no_values(), 0);
}
