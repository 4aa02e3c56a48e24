/*
 * Checks the typed key-value entries, from construction through reading to cloning. Entries are
 * built from each kind of source, then read through their own accessors or through the checked as_
 * views of the base class, which throw ZKVDException when the type or count does not match. Milder
 * misuse of an accessor does not throw: it goes to the program error output and a value still
 * comes back. The fixture's recorder collects those reports, so tests can demand an exact list or
 * none. The clone tests change or destroy the source afterwards to show that the copy shares
 * nothing with it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKV.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/tests/UtilityTestSupport.h"

using UtilityTestSupport::ReportRecorder;
using UtilityTestSupport::text_of;

namespace {

using Report = ReportRecorder::Report;

// GoogleTest builds a new fixture for each test, so every test starts with its own recorder and
// sees no reports from another.
class ZKVTest : public ::testing::Test
{
protected:
    ReportRecorder output;
};

// Reads through to_vector, which delivers the stored 32-bit patterns of signed and unsigned
// entries alike without reporting a cast.
std::vector<int32_t> elements_of(const ZKVInteger& entry)
{
    std::vector<int32_t> out;
    entry.to_vector(out);
    return out;
}

// The message of the ZKVDException that `action` throws, checked to carry `key`.
std::string failure_of(const std::function<void()>& action, const char* key)
{
    try {
        action();
    } catch (const ZKVDException& e) {
        EXPECT_STREQ(e.kind, "ZKVD");
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(text_of(e.key), key);
        return text_of(e.message());
    }
    // Reached only when the action returns normally; an exception of another class passes through
    // to the test. The caller's comparison then fails as well, since no message is returned.
    ADD_FAILURE() << "no ZKVDException";
    return {};
}

}  // namespace

TEST_F(ZKVTest, IntegerSourcesAreWidenedBySignedness)
{
    const int8_t s8[] = {-1, 127, -128};
    const uint8_t u8[] = {255, 0, 200};
    const int16_t s16[] = {-2, 32767};
    const uint16_t u16[] = {65535, 1};
    const int32_t s32[] = {std::numeric_limits<int32_t>::min(), 7};
    // Both values exceed the int32_t range, so they come back as the same bits read as signed:
    // 4000000000 - 2^32 is -294967296, and 0xFFFFFFFF is -1.
    const uint32_t u32[] = {4000000000u, 0xFFFFFFFFu};

    // Holds the expected elements as int32_t whatever the source type, since that is how to_vector
    // hands them out; is_unsigned tells how those bits are meant.
    struct Case
    {
        const char* what;
        std::unique_ptr<ZKVInteger> entry;
        std::vector<int32_t> expected;
        bool is_unsigned;
    };
    // Narrow sources are extended by their own signedness: uint8_t 200 stays 200 and int8_t -5
    // stays -5. Only 32-bit unsigned values can change their look as int32_t. The last case passes
    // a real array with count 0, which gives an entry without elements.
    Case cases[] = {
        {"int8", std::make_unique<ZKVInteger>("k", int8_t(-5)), {-5}, false},
        {"uint8", std::make_unique<ZKVInteger>("k", uint8_t(200)), {200}, true},
        {"int16", std::make_unique<ZKVInteger>("k", int16_t(-2)), {-2}, false},
        {"uint16", std::make_unique<ZKVInteger>("k", uint16_t(65535)), {65535}, true},
        {"int32", std::make_unique<ZKVInteger>("k", int32_t(-70000)), {-70000}, false},
        {"uint32", std::make_unique<ZKVInteger>("k", uint32_t(4000000000u)), {int32_t(-294967296)}, true},
        {"int8[]", std::make_unique<ZKVInteger>("k", s8, 3), {-1, 127, -128}, false},
        {"uint8[]", std::make_unique<ZKVInteger>("k", u8, 3), {255, 0, 200}, true},
        {"int16[]", std::make_unique<ZKVInteger>("k", s16, 2), {-2, 32767}, false},
        {"uint16[]", std::make_unique<ZKVInteger>("k", u16, 2), {65535, 1}, true},
        {"int32[]", std::make_unique<ZKVInteger>("k", s32, 2), {std::numeric_limits<int32_t>::min(), 7}, false},
        {"uint32[]", std::make_unique<ZKVInteger>("k", u32, 2), {int32_t(-294967296), -1}, true},
        {"vector", std::make_unique<ZKVInteger>("k", std::vector<int32_t>{4, -4, 0}), {4, -4, 0}, false},
        {"empty", std::make_unique<ZKVInteger>("k", s32, 0), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.entry->inq_type(), ZKV::TYPE_INTEGER);
        EXPECT_EQ(c.entry->count(), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(c.entry->is_unsigned(), c.is_unsigned);
        EXPECT_EQ(c.entry->inq_mode(), ZKVInteger::MODE_DECIMAL);
        EXPECT_EQ(elements_of(*c.entry), c.expected);
    }
    // The loop has read unsigned entries as int32_t, and that must not count as a signedness
    // mismatch.
    EXPECT_TRUE(output.reports.empty());

    ZKVInteger hex("h", uint8_t(0xAB), ZKVInteger::MODE_HEXADECIMAL);
    EXPECT_EQ(hex.inq_mode(), ZKVInteger::MODE_HEXADECIMAL);
    EXPECT_EQ(hex.unsigned_value(), 0xABu);
    // Read as unsigned, the same storage yields the original 4000000000 again.
    EXPECT_EQ(ZKVInteger("u", u32, 2).unsigned_values()[0], 4000000000u);
}

TEST_F(ZKVTest, CheckedViewsThrowWithTypeAndCountMessages)
{
    const int32_t three[] = {1, 2, 3};
    ZKVInteger integers("n", three, 3);
    ZKVInteger none("e", three, 0);
    const ZKV& base = integers;

    // An expected count of 0 means that any count will do, so three elements pass; an exact count
    // passes too. The view returned is the entry itself, not a copy.
    EXPECT_EQ(&base.as_integer(0), &integers);
    EXPECT_EQ(&base.as_integer(3), &integers);
    // Leaving the argument out also skips the count check, as an entry with no elements is
    // accepted. The cast makes the call go through the base class.
    EXPECT_EQ(static_cast<const ZKV&>(none).as_integer().count(), 0);

    // The message names the actual count first and the expected one second.
    EXPECT_EQ(failure_of([&] { base.as_integer(2); }, "n"),
              "Error with KVD key 'n': Wrong number of elements '3', expected '2'");
    EXPECT_EQ(failure_of([&] { base.as_float(1); }, "n"),
              "Error with KVD key 'n': Wrong type 'integer number', expected type 'floating point number'");

    ZKVObjectPtr reference("r", 4);
    const ZKV& ref = reference;
    EXPECT_EQ(ref.as_object_ptr().inq_id(), 4);
    EXPECT_EQ(failure_of([&] { ref.as_kvd(); }, "r"),
              "Error with KVD key 'r': Wrong type 'ZObject pointer', expected type 'KVD'");

    // Type first: a wrong type with a wrong count reports the type.
    ZKVString strings("s", std::vector<ZString>{"a", "b"});
    // The entry has two strings and one is asked for, so both checks would fail; the message shows
    // which one runs first.
    EXPECT_EQ(failure_of([&] { static_cast<const ZKV&>(strings).as_data(1); }, "s"),
              "Error with KVD key 's': Wrong type 'string', expected type 'binary data'");

    try {
        base.as_string();
        FAIL() << "no exception";
    } catch (const ZKVDException& e) {
        // The text field holds only the bare reason. The prefix with the key, seen in the messages
        // above, is added by message().
        EXPECT_EQ(text_of(e.text), "Wrong type 'integer number', expected type 'string'");
        // The re-raise throws a copy of the most-derived class.
        const ZException& as_base = e;
        // Raising through a base reference must not slice the exception, or handlers for
        // ZKVDException further up would miss it.
        EXPECT_THROW(as_base.raise(), ZKVDException);
    }
}

TEST_F(ZKVTest, TypeNames)
{
    // The codes 9 and -1 lie on either side of the valid range, and both must get the fallback
    // name instead of an access outside a table.
    const struct
    {
        int32_t code;
        const char* name;
    } cases[] = {{0, "integer number"}, {1, "floating point number"}, {2, "string"}, {3, "binary data"},
                 {4, "KVD"},            {5, "ZObject pointer"},      {9, "unknown type!!!"},
                 {-1, "unknown type!!!"}};
    for (const auto& c : cases)
        EXPECT_EQ(text_of(ZKV::type_name(c.code)), c.name) << c.code;
}

TEST_F(ZKVTest, AccessorMisuseIsReportedAndStillAnswers)
{
    const int32_t two[] = {8, 9};
    const uint32_t two_unsigned[] = {8, 9};
    // The entries differ in signedness and in having none, one or two elements, so that each
    // accessor can be called on one it does not fit.
    ZKVInteger signed_one("s", int32_t(-3));
    ZKVInteger signed_two("s2", two, 2);
    ZKVInteger unsigned_one("u", uint8_t(200));
    ZKVInteger unsigned_two("u2", two_unsigned, 2);
    ZKVInteger empty("e", two, 0);
    ZKVFloat no_doubles("f", std::vector<double>{});
    ZKVString two_strings("t", std::vector<ZString>{"first", "second"});
    ZKVData two_buffers("d", std::vector<ZByteBuffer>{ZByteBuffer("xy"), ZByteBuffer("z")});
    ZKVKVD no_dictionaries("k", std::vector<std::unique_ptr<ZKVD>>{});

    // Each action checks the value returned, and expected lists the reports that the same call
    // must make, in order.
    struct Case
    {
        const char* what;
        std::function<void()> action;
        std::vector<Report> expected;
    };
    const char* to_signed = "Unexpected cast from unsigned to signed.\n";
    const char* to_unsigned = "Unexpected cast from signed to unsigned.\n";
    // A call can break two rules at once: unsigned_value() on two signed elements reports the
    // count first and the cast second, and still returns 8. Without any element the answer is 0,
    // 0.0 or a null pointer. File names and line numbers are compared too, so the values the
    // accessors report must match these exactly.
    const Case cases[] = {
        {"signed_values of unsigned",
         [&] { EXPECT_EQ(unsigned_one.signed_values()[0], 200); },
         {{to_signed, "ZKVInteger", 344}}},
        {"unsigned_values of signed",
         [&] { EXPECT_EQ(signed_one.unsigned_values()[0], 0xFFFFFFFDu); },
         {{to_unsigned, "ZKVInteger", 357}}},
        {"value of two", [&] { EXPECT_EQ(signed_two.value(), 8); }, {{"", "ZKVInteger", 308}}},
        {"value of unsigned", [&] { EXPECT_EQ(unsigned_one.value(), 200); }, {{to_signed, "ZKVInteger", 312}}},
        {"value of empty", [&] { EXPECT_EQ(empty.value(), 0); }, {{"", "ZKVInteger", 308}}},
        {"unsigned_value of two",
         [&] { EXPECT_EQ(unsigned_two.unsigned_value(), 8u); },
         {{"Program error.\n", "ZKVInteger", 327}}},
        {"unsigned_value of signed two",
         [&] { EXPECT_EQ(signed_two.unsigned_value(), 8u); },
         {{"Program error.\n", "ZKVInteger", 327}, {to_unsigned, "ZKVInteger", 331}}},
        {"float value of none", [&] { EXPECT_EQ(no_doubles.value(), 0.0); }, {{"", "ZKVFloat", 164}}},
        {"string value of two",
         [&] { EXPECT_EQ(text_of(two_strings.value()), "first"); },
         {{"", "ZKVString", 85}}},
        {"data value of two", [&] { EXPECT_EQ(two_buffers.value().size, 2); }, {{"", "ZKVData", 82}}},
        {"kvd value of none", [&] { EXPECT_EQ(no_dictionaries.value(), nullptr); }, {{"", "ZKVKVD", 98}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder gathers reports over the whole test, so it is emptied before each action to
        // count only that action's reports.
        output.reports.clear();
        c.action();
        // Must stop the test on a mismatch, because the loop below indexes both lists up to the
        // expected size.
        ASSERT_EQ(output.reports.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(output.reports[i].message, c.expected[i].message);
            EXPECT_EQ(output.reports[i].file, c.expected[i].file);
            EXPECT_EQ(output.reports[i].line, c.expected[i].line);
        }
    }

    // Matching use reports nothing.
    output.reports.clear();
    EXPECT_EQ(signed_one.value(), -3);
    EXPECT_EQ(unsigned_one.unsigned_value(), 200u);
    EXPECT_EQ(ZKVFloat("f", 2.5).value(), 2.5);
    EXPECT_TRUE(output.reports.empty());
}

TEST_F(ZKVTest, FloatConstructorsKeepOrderModeAndPrecision)
{
    const double array[] = {0.5, -1.0, 3.0};
    // Mode is written as a number in most cases, which also pins the constants: 0 is automatic, 1
    // fixed and 2 exponent. Where no precision is given, 6 is expected.
    struct Case
    {
        const char* what;
        ZKVFloat entry;
        std::vector<double> expected;
        int32_t mode;
        int32_t precision;
    };
    // The overloads are easy to confuse: in the last case the integer 2 selects the mode and
    // leaves one element, while 2.0 in the second case is another element.
    const Case cases[] = {
        {"one", ZKVFloat("f", 1.5), {1.5}, ZKVFloat::MODE_AUTOMATIC, 6},
        {"two", ZKVFloat("f", 1.0, 2.0), {1.0, 2.0}, 0, 6},
        {"three", ZKVFloat("f", 1.0, 2.0, 3.0, ZKVFloat::MODE_EXPONENT, 3), {1.0, 2.0, 3.0}, 2, 3},
        {"four", ZKVFloat("f", 1.0, 2.0, 3.0, 4.0), {1.0, 2.0, 3.0, 4.0}, 0, 6},
        {"array", ZKVFloat("f", array, 3, ZKVFloat::MODE_FIXED, 9), {0.5, -1.0, 3.0}, 1, 9},
        {"empty array", ZKVFloat("f", array, 0), {}, 0, 6},
        {"vector", ZKVFloat("f", std::vector<double>{7.0, 8.0}), {7.0, 8.0}, 0, 6},
        {"one with mode", ZKVFloat("f", 1.0, 2), {1.0}, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.entry.inq_type(), ZKV::TYPE_FLOAT);
        // Stops on a wrong count, since the next check reads that many values through the pointer.
        ASSERT_EQ(c.entry.count(), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(std::vector<double>(c.entry.values(), c.entry.values() + c.entry.count()), c.expected);
        EXPECT_EQ(c.entry.inq_mode(), c.mode);
        EXPECT_EQ(c.entry.inq_precision(), c.precision);
    }
}

TEST_F(ZKVTest, ClonesAreDeepAndKeepClassKeyAndElements)
{
    uint8_t bytes[] = {1, 2, 3};
    std::vector<std::unique_ptr<ZKV>> entries;
    // 40000 does not fit a signed 16-bit integer, so a clone that lost the signedness or the width
    // would show.
    entries.push_back(std::make_unique<ZKVInteger>("i", uint16_t(40000), ZKVInteger::MODE_BINARY));
    entries.push_back(std::make_unique<ZKVFloat>("f", 0.25, 0.5, ZKVFloat::MODE_FIXED, 4));
    entries.push_back(std::make_unique<ZKVString>("s", std::vector<ZString>{"x", "", "yz"}));
    // The third argument makes the buffer refer to the local bytes instead of copying them, which
    // the ownership checks further down rely on.
    entries.push_back(std::make_unique<ZKVData>("d", ZByteBuffer(bytes, 3, true)));
    entries.push_back(std::make_unique<ZKVObjectPtr>("o", 12));

    for (const auto& entry : entries) {
        SCOPED_TRACE(text_of(entry->inq_name()));
        const std::unique_ptr<ZKV> copy = entry->clone();
        ASSERT_NE(copy, nullptr);
        // Compares the dynamic classes, so a clone made as some other class with the same type
        // code would fail.
        EXPECT_EQ(typeid(*copy), typeid(*entry));
        EXPECT_EQ(copy->inq_type(), entry->inq_type());
        EXPECT_TRUE(copy->inq_name().compare_equal(entry->inq_name()));
        EXPECT_EQ(copy->count(), entry->count());
    }
    const std::unique_ptr<ZKV> integer_copy = entries[0]->clone();
    // The view refers into the clone, so integer_copy has to live as long as i is used.
    const ZKVInteger& i = integer_copy->as_integer(1);
    EXPECT_TRUE(i.is_unsigned());
    EXPECT_EQ(i.inq_mode(), ZKVInteger::MODE_BINARY);
    EXPECT_EQ(i.unsigned_value(), 40000u);

    std::unique_ptr<ZKV> float_copy = entries[1]->clone();
    // The source is changed after cloning; the copy must still hold the old 0.25. The string entry
    // gets the same treatment below.
    static_cast<ZKVFloat&>(*entries[1]).values()[0] = 9.0;
    EXPECT_EQ(float_copy->as_float(2).values()[0], 0.25);
    EXPECT_EQ(float_copy->as_float().inq_precision(), 4);

    std::unique_ptr<ZKV> string_copy = entries[2]->clone();
    static_cast<ZKVString&>(*entries[2]).strings().at(0) = ZString("changed");
    EXPECT_EQ(text_of(string_copy->as_string(3).strings().at(0)), "x");
    EXPECT_EQ(text_of(string_copy->as_string().strings().at(2)), "yz");

    // The data entry owns a copy even of a buffer that only referred to its bytes.
    const ZKVData& data = entries[3]->as_data(1);
    EXPECT_TRUE(data.value().owns);
    EXPECT_NE(data.value().data, bytes);
    // Overwriting the local array would reach the entry if it still pointed there; it must go on
    // reading 1.
    bytes[0] = 99;
    EXPECT_EQ(data.value().data[0], 1);
    // The temporary clone lives until the end of the full expression, so reading through it here
    // is valid.
    EXPECT_EQ(entries[3]->clone()->as_data(1).value().data[2], 3);

    EXPECT_EQ(entries[4]->clone()->as_object_ptr().inq_id(), 12);
}

TEST_F(ZKVTest, DataEntryFromSequenceOwnsEveryBuffer)
{
    uint8_t external[] = {5, 6};
    std::vector<ZByteBuffer> buffers;
    buffers.emplace_back(external, 2, true);  // refers to `external`
    buffers.emplace_back("abc");
    buffers.emplace_back();
    // Moving the vector alone would carry over the reference to external, so the entry has to take
    // its own copy of that buffer. The zero written next must not change the 5 it holds.
    ZKVData moved("m", std::move(buffers));
    external[0] = 0;
    ASSERT_EQ(moved.count(), 3);
    EXPECT_TRUE(moved.buffers()[0].owns);
    EXPECT_EQ(moved.buffers()[0].data[0], 5);
    EXPECT_TRUE(moved.buffers()[1] == ZByteBuffer("abc"));
    EXPECT_EQ(moved.buffers()[2].size, 0);
}

TEST_F(ZKVTest, NestedDictionaryEntryCloneSurvivesItsSource)
{
    auto inner = std::make_unique<ZKVD>();
    inner->add_int("depth", 2);
    std::vector<std::unique_ptr<ZKVD>> dictionaries;
    dictionaries.push_back(std::move(inner));
    dictionaries.push_back(nullptr);  // kept as an empty dictionary
    auto source = std::make_unique<ZKVKVD>("n", std::move(dictionaries));
    ASSERT_EQ(source->count(), 2);
    EXPECT_TRUE(source->at(1).is_empty());

    std::unique_ptr<ZKV> copy = source->clone();
    // Different addresses show that the nested dictionary was cloned and not shared.
    EXPECT_NE(&copy->as_kvd(2).at(0), &source->at(0));
    // With the source gone, the read below succeeds only if the copy owns its dictionaries.
    source.reset();
    EXPECT_EQ(copy->as_kvd(2).at(0).get_int("depth"), 2);

    // A null pointer still counts as one element and becomes an empty dictionary. That differs
    // from an empty sequence of dictionaries, whose value() is null and is reported.
    ZKVKVD single("one", std::unique_ptr<ZKVD>());
    ASSERT_EQ(single.count(), 1);
    ASSERT_NE(single.value(), nullptr);
    EXPECT_TRUE(single.value()->is_empty());
    EXPECT_TRUE(output.reports.empty());
}

TEST_F(ZKVTest, ObjectReferenceAlwaysHasOneElement)
{
    // The number is kept as given, with no range check: zero, negative and the largest value all
    // come back unchanged.
    for (int32_t id : {0, 1, -7, std::numeric_limits<int32_t>::max()}) {
        ZKVObjectPtr entry("r", id);
        EXPECT_EQ(entry.count(), 1);
        EXPECT_EQ(entry.inq_id(), id);
        EXPECT_EQ(entry.inq_type(), ZKV::TYPE_OBJECT_PTR);
    }
}

TEST_F(ZKVTest, StringEntryConstructors)
{
    ZStringArray array(2);
    array.at(0) = ZString("p");
    array.at(1) = ZString("q");
    ZKVString from_array("a", array);
    // The entry copied the array, so this change must not show in it.
    array.at(0) = ZString("changed");
    EXPECT_EQ(from_array.count(), 2);
    EXPECT_EQ(text_of(from_array.strings().at(0)), "p");

    ZKVString single("s", ZString("only"));
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(text_of(single.value()), "only");

    ZKVString empty("e", ZStringArray());
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(output.reports.empty());
    // Only asking an entry without elements for its value makes a report; building it and counting
    // it made none, as the check just before shows.
    EXPECT_EQ(text_of(empty.value()), "");
    EXPECT_EQ(output.reports.size(), 1u);
}

TEST_F(ZKVTest, ShortVectorsConvertWithTruncationToSixteenBits)
{
    const int16_t shorts[] = {-2, 32767, -32768};
    const ZShortVector source(3, shorts);
    ZKVInteger entry("v", source);
    EXPECT_FALSE(entry.is_unsigned());
    EXPECT_EQ(elements_of(entry), (std::vector<int32_t>{-2, 32767, -32768}));

    // Each element keeps its low 16 bits read as signed, so 65535 and -1 become the same value.
    ZKVInteger wide("w", std::vector<int32_t>{70000, -1, 65535, 0});
    // The target starts with one element and is resized to the source's four; an empty source
    // later shrinks it to none.
    ZShortVector out(1);
    wide.to_short_vector(out);
    ASSERT_EQ(out.count, 4);
    EXPECT_EQ(out[0], 4464);  // 70000 - 65536
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], -1);
    EXPECT_EQ(out[3], 0);

    ZKVInteger none("n", std::vector<int32_t>{});
    none.to_short_vector(out);
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(output.reports.empty());
}
