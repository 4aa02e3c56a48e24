// Face markup in its key-value form: round trips through the binary and the text object
// files via the class registry, the reader's tolerance and refusals, point keys, generated
// names and renaming.

#include <gtest/gtest.h>

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Markup/MarkupRegisterClasses.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZObjectReader.h"
#include "Utility/KeyValue/ZObjectWriter.h"
#include "Utility/Streams/ZWMemory.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Building a std::string from a null pointer is undefined, so a null text becomes an empty string.
std::string text(const ZString& s)
{
    return s.inq_text() ? std::string(s.inq_text()) : std::string();
}

// A null set leaves the key out altogether, which lets a test tell a missing state from a stored
// 0.
std::unique_ptr<ZKVD> point_dictionary(const char* name, double x, double y, const int32_t* set = nullptr)
{
    auto d = std::make_unique<ZKVD>();
    d->add_string("name", name);
    d->add(std::make_unique<ZKVFloat>("position", x, y));
    if (set)
        d->add_int("set", *set);
    return d;
}

struct Expected { const char* name; double x, y; int32_t state; };

void expect_points(const MarkupData& m, std::initializer_list<Expected> points)
{
    // Comparing the count first catches surplus points that the lookups by name would miss. A
    // failed ASSERT leaves this helper only, not the calling test.
    ASSERT_EQ(m.inq_point_count(), static_cast<int32_t>(points.size()));
    for (const Expected& e : points) {
        const MarkupPoint* p = m.find_point(e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->inq_position().x, e.x) << e.name;
        EXPECT_EQ(p->inq_position().y, e.y) << e.name;
        EXPECT_EQ(p->inq_set_state(), e.state) << e.name;
    }
}

} // namespace

TEST(MarkupData, RoundTripsThroughBinaryAndTextObjectFiles)
{
    // Has to run before the reader, which creates the root object through the class registry.
    register_markup_classes();
    MarkupData m;
    // Coordinates with at most six significant digits survive the text form's precision.
    MarkupPoint a("##00345", ZDoublePoint(12.5, -3.25));
    // Certainty and hidden get values other than the defaults, so that the checks after reading
    // can show they were not stored.
    a.set_certainty(ZDoublePoint(2, 3), ZDoublePoint(4, 5));
    a.set_hidden(true);
    m.add_point(a);
    MarkupPoint b("##00002", ZDoublePoint(1500, 0.0625));
    b.set_set_state(2);
    m.add_point(b);
    MarkupPoint c("eye", ZDoublePoint(-0.015625, 99999));
    c.set_set_state(0);
    m.add_point(c);
    MarkupPoint d("\xC3\xA9t\xC3\xA9", ZDoublePoint(7, 8));
    d.set_set_state(-7);
    m.add_point(d);
    // The names are thrown away; only the counter matters. It starts at 1, so 344 calls bring it
    // to 345.
    for (int i = 0; i < 344; ++i)
        m.make_point_name();
    ASSERT_EQ(m.inq_next_id(), 345);

    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        ZByteBuffer file;
        {
            // The inner block destroys the writer and then the stream before the buffer is read,
            // so both have finished with it.
            ZWMemory out(&file);
            ZObjectWriter writer(out, binary);
            writer.write_root_ref(&m);
        }
        ZObjectReader reader(file);
        // The object is not deleted here and is used only while the reader is in scope.
        auto* back = dynamic_cast<MarkupData*>(reader.root_object());
        ASSERT_NE(back, nullptr);
        expect_points(*back, {{"##00345", 12.5, -3.25, 1}, {"##00002", 1500, 0.0625, 2},
                              {"eye", -0.015625, 99999, 0}, {"\xC3\xA9t\xC3\xA9", 7, 8, -7}});
        EXPECT_EQ(back->inq_next_id(), 345);
        // Filling a markup from a file is not an edit, so the changed flag must be off.
        EXPECT_FALSE(back->is_changed());
        // Only name, position and state are stored.
        const MarkupPoint* p = back->find_point("##00345");
        ZDoublePoint c01, c23;
        p->inq_certainty(c01, c23);
        // The defaults (1, 0) and (0, 1) come back instead of the (2, 3) and (4, 5) set above.
        EXPECT_EQ(c01.x, 1);
        EXPECT_EQ(c01.y, 0);
        EXPECT_EQ(c23.x, 0);
        EXPECT_EQ(c23.y, 1);
        EXPECT_FALSE(p->is_hidden());
        // Point order is byte order of the names.
        EXPECT_EQ(back->inq_point_index("##00002"), 0);
        EXPECT_EQ(back->inq_point_index("##00345"), 1);
        EXPECT_EQ(back->inq_point_index("eye"), 2);
        // The first byte, 0xC3, has to compare as 195 to sort behind the e. As a signed char it
        // would be negative and come before the # sign.
        EXPECT_EQ(back->inq_point_index("\xC3\xA9t\xC3\xA9"), 3);
    }
}

TEST(MarkupData, ReaderStopsAtTheFirstKeyGapAndKeepsTheFirstOfARepeatedName)
{
    // The reader is built on an empty dictionary only because the constructor takes one; the
    // points come from d.
    ZObjectReader reader(std::make_unique<ZKVD>());
    const int32_t zero = 0, two = 2;
    ZKVD d;
    d.add_int("next_id", 9);
    d.add_kvd("p00000", point_dictionary("b", 1, 2));              // no "set": placed
    d.add_kvd("p00001", point_dictionary("a", 3, 4, &zero));
    d.add_kvd("p00002", point_dictionary("b", 5, 6, &two));        // repeat: dropped
    d.add_kvd("p00004", point_dictionary("c", 7, 8));              // after the gap: never read
    d.add_kvd("p0003", point_dictionary("d", 7, 8));               // not a point key
    d.add_string("comment", "ignored");
    MarkupData m(d, reader, 0);
    // Keys are tried in turn: p00000 gives b, p00001 gives a, p00002 repeats b and is dropped, and
    // p00003 is missing, which ends the reading before c.
    expect_points(m, {{"a", 3, 4, 0}, {"b", 1, 2, 1}});
    // The counter is taken from the file as it stands, not worked out from the two points read.
    EXPECT_EQ(m.inq_next_id(), 9);
}

TEST(MarkupData, MalformedDictionariesThrowTheKeyValueException)
{
    const int32_t one = 1;
    struct Case { const char* what; std::function<void(ZKVD&)> build; };
    // Each case spoils one thing and keeps the rest valid, so the exception can be put down to
    // that one entry.
    const Case cases[] = {
        {"no next_id", [](ZKVD& d) { d.add_kvd("p00000", point_dictionary("a", 1, 2)); }},
        {"next_id not an integer", [](ZKVD& d) { d.add_string("next_id", "1"); }},
        {"point not a dictionary", [](ZKVD& d) { d.add_int("next_id", 1); d.add_int("p00000", 4); }},
        {"point without a name", [](ZKVD& d) {
             d.add_int("next_id", 1);
             auto p = std::make_unique<ZKVD>();
             p->add(std::make_unique<ZKVFloat>("position", 1.0, 2.0));
             d.add_kvd("p00000", std::move(p));
         }},
        {"position of one value", [](ZKVD& d) {
             d.add_int("next_id", 1);
             auto p = std::make_unique<ZKVD>();
             p->add_string("name", "a");
             p->add(std::make_unique<ZKVFloat>("position", 1.0));
             d.add_kvd("p00000", std::move(p));
         }},
        {"set not an integer", [&](ZKVD& d) {
             // A state stored as the string "1" is refused, not converted.
             d.add_int("next_id", 1);
             auto p = point_dictionary("a", 1, 2);
             p->add_string("set", "1");
             d.add_kvd("p00000", std::move(p));
         }},
        {"infinite position", [&](ZKVD& d) {
             // The state is given as well, which leaves the position as the only bad value.
             // Infinity and NaN must both be refused.
             d.add_int("next_id", 1);
             d.add_kvd("p00000", point_dictionary("a", std::numeric_limits<double>::infinity(), 2, &one));
         }},
        {"position not a number", [&](ZKVD& d) {
             d.add_int("next_id", 1);
             d.add_kvd("p00000", point_dictionary("a", 1, std::nan(""), &one));
         }},
    };
    for (const Case& c : cases) {
        ZObjectReader reader(std::make_unique<ZKVD>());
        ZKVD d;
        c.build(d);
        EXPECT_THROW(MarkupData(d, reader, 0), ZKVDException) << c.what;
    }
}

TEST(MarkupData, PointKeys)
{
    struct Case { int32_t index; const char* key; };
    // Five digits are the minimum and not a limit. The largest index here makes a key of eleven
    // characters, which any fixed buffer has to hold along with its end mark.
    const Case cases[] = {{0, "p00000"}, {7, "p00007"}, {99999, "p99999"}, {100000, "p100000"},
                          {2147483646, "p2147483646"}};
    for (const Case& c : cases)
        EXPECT_EQ(text(MarkupData::point_key(c.index)), c.key);

    // A markup of more than 100000 points writes and reads the six-digit key.
    register_markup_classes();
    MarkupData big;
    // 100001 points are the fewest that reach index 100000, the first with six digits. Point i is
    // named with the number i + 1, so ##100001 lies at x = 100000.
    for (int i = 0; i < 100001; ++i)
        big.add_point(MarkupPoint(big.make_point_name(), ZDoublePoint(i, 0)));
    ZObjectWriter writer;
    const std::unique_ptr<ZKVD> d = big.to_kvd(writer);
    EXPECT_TRUE(d->contains("p100000"));
    EXPECT_TRUE(d->contains("p99999"));
    ZObjectReader reader(std::make_unique<ZKVD>());
    MarkupData back(*d, reader, 0);
    EXPECT_EQ(back.inq_point_count(), 100001);
    // Looked up by name because byte order is not number order: ##100001 sorts before ##10001.
    ASSERT_NE(back.find_point("##100001"), nullptr);
    EXPECT_EQ(back.find_point("##100001")->inq_position().x, 100000);
}

TEST(MarkupData, GeneratedNames)
{
    MarkupData m;
    // Each call uses up a number, although no point is added.
    EXPECT_EQ(text(m.make_point_name()), "##00001");
    EXPECT_EQ(text(m.make_point_name()), "##00002");
    EXPECT_EQ(m.inq_point_count(), 0);
    m.set_name_tag("L");
    // The tag goes between the two # signs, and the numbering carries on instead of starting again
    // for the new tag.
    EXPECT_EQ(text(m.make_point_name()), "#L#00003");
    EXPECT_EQ(m.inq_next_id(), 4);
}

TEST(MarkupData, RenameOntoANameInUseIsRefused)
{
    MarkupData m;
    MarkupPoint a("a", ZDoublePoint(1, 2));
    // Unusual certainties show later that a rename carries the whole point along, not just its
    // position.
    a.set_certainty(ZDoublePoint(5, 6), ZDoublePoint(7, 8));
    m.add_point(a);
    m.add_point(MarkupPoint("b", ZDoublePoint(3, 4)));
    m.set_changed(false);

    // The three refusals are a name already taken, a point's own name, and a source that does not
    // exist. None may touch the changed flag.
    EXPECT_FALSE(m.rename_point("a", "b"));
    EXPECT_FALSE(m.rename_point("a", "a"));
    EXPECT_FALSE(m.rename_point("zz", "c"));
    EXPECT_FALSE(m.is_changed());
    expect_points(m, {{"a", 1, 2, 1}, {"b", 3, 4, 1}});

    EXPECT_TRUE(m.rename_point("a", "c"));
    EXPECT_TRUE(m.is_changed());
    expect_points(m, {{"b", 3, 4, 1}, {"c", 1, 2, 1}});
    EXPECT_EQ(m.find_point("a"), nullptr);
    EXPECT_EQ(text(m.find_point("c")->inq_name()), "c");
    ZDoublePoint c01, c23;
    m.find_point("c")->inq_certainty(c01, c23);
    EXPECT_EQ(c01.x, 5);
    EXPECT_EQ(c23.y, 8);
    // The renamed point moves to its new place in name order, from 0 before b to 1 after it.
    EXPECT_EQ(m.inq_point_index("c"), 1);
}

// The binary object file gives every position back exactly, also those that a 32-bit
// float does not hold (the text form keeps its six decimals).
TEST(MarkupData, BinaryFileKeepsPositionsExactly)
{
    // Repeated here so that the test also works when run alone, which means registering twice has
    // to be harmless.
    register_markup_classes();
    const double values[] = {-0.001, 1.0 / 3.0, 5999.123456789, -2048.0001, 1e-9};
    MarkupData m;
    // Taking y from the far end of the list gives each point two different values, such as -0.001
    // and -1e-9 for the first, so swapped coordinates would show.
    for (int i = 0; i < 5; ++i)
        m.add_point(MarkupPoint(m.make_point_name(), ZDoublePoint(values[i], -values[4 - i])));
    ZByteBuffer file;
    {
        ZWMemory out(&file);
        ZObjectWriter writer(out, true);
        writer.write_root_ref(&m);
    }
    ZObjectReader reader(file);
    auto* back = dynamic_cast<MarkupData*>(reader.root_object());
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 5; ++i) {
        const MarkupPoint* p = back->find_point(ZString(("##0000" + std::to_string(i + 1)).c_str()));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->inq_position().x, values[i]);
        EXPECT_EQ(p->inq_position().y, -values[4 - i]);
    }
}
