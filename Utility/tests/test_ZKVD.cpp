/*
 * Checks the dictionary that stores entries under unique text keys: the order of iteration, adding
 * and removing, typed getters, failures and deep copies. The adding operations wrap plain values
 * in typed entries, and the getters look a key up, check type and count, and then convert. A
 * missing key, wrong type or wrong count throws ZKVDException, while a signedness mismatch is only
 * reported and the value still delivered. The fixture installs a recording output around each
 * test, so reports can be compared or shown to be absent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/tests/UtilityTestSupport.h"

using UtilityTestSupport::text_of;

namespace {

// Records the text and line of each report for the tests to inspect. The second argument is not
// kept, so these tests cannot tell which source reported.
class CountingOutput : public ZProgramErrorOutput
{
public:
    bool report(const ZUString& message, const char*, int line) override
    {
        messages.push_back(text_of(message));
        lines.push_back(line);
        return false;
    }
    std::vector<std::string> messages;
    std::vector<int> lines;
};

class ZKVDTest : public ::testing::Test
{
protected:
    // Only a pointer is installed, so it has to be taken out again in TearDown, which GoogleTest
    // runs before the fixture and its output are destroyed.
    void SetUp() override { install_program_error_output(&output); }
    void TearDown() override { install_program_error_output(nullptr); }

    CountingOutput output;
};

// Collects the keys in iteration order, so comparing the result checks both the contents and the
// order.
std::vector<std::string> keys_of(const ZKVD& dictionary)
{
    std::vector<std::string> keys;
    for (const ZKV& entry : dictionary)
        keys.push_back(text_of(entry.inq_name()));
    return keys;
}

}  // namespace

TEST_F(ZKVDTest, EntriesAreVisitedInUnsignedByteOrderOfTheirKeys)
{
    ZKVD dictionary;
    // The last but one step of the order depends on unsigned bytes: 0xC3 is above 'z' (0x7A), but
    // as a signed char it would be negative and sort first. Capitals come before small letters, a
    // key comes before longer keys that start with it, and "a b" precedes "ab" because a space is
    // 0x20.
    for (const char* key : {"b", "a", "B", "", "ab", "\xC3\xA9", "z", "a b"})
        EXPECT_TRUE(dictionary.add_int(key, 1));
    EXPECT_EQ(keys_of(dictionary),
              (std::vector<std::string>{"", "B", "a", "a b", "ab", "b", "z", "\xC3\xA9"}));
    // All eight are separate keys, so "b" and "B" do not collide.
    EXPECT_EQ(dictionary.inq_count(), 8);
}

TEST_F(ZKVDTest, AddKeepsTheFirstEntryOfAKeyAndRemoveReportsPresence)
{
    ZKVD dictionary;
    EXPECT_TRUE(dictionary.add_int("x", 1));
    // A key in use is refused whatever the type of the new entry, and the first value stays. The
    // caller learns of it only from the return value, as nothing is thrown. A null entry is
    // refused the same way.
    EXPECT_FALSE(dictionary.add_int("x", 2));
    EXPECT_FALSE(dictionary.add_string("x", "other type"));
    EXPECT_FALSE(dictionary.add(nullptr));
    EXPECT_EQ(dictionary.get_int("x"), 1);
    EXPECT_EQ(dictionary.inq_count(), 1);

    EXPECT_FALSE(dictionary.remove("missing"));
    EXPECT_EQ(dictionary.inq_count(), 1);
    EXPECT_TRUE(dictionary.contains("x"));
    EXPECT_TRUE(dictionary.remove("x"));
    EXPECT_FALSE(dictionary.contains("x"));
    EXPECT_TRUE(dictionary.is_empty());

    dictionary.add_double("a", 1.0);
    dictionary.add_double("b", 2.0);
    dictionary.clear();
    EXPECT_TRUE(dictionary.is_empty());
}

TEST_F(ZKVDTest, FailedLookupsThrowWithTheKeyAndTheirMessage)
{
    ZKVD dictionary;
    const int32_t pair[] = {4, 5};
    dictionary.add_ints("pair", pair, 2);
    dictionary.add_string("name", "n");
    dictionary.add_double("scale", 1.5);

    // The lookups capture the dictionary by reference and run later in the loop, so it has to
    // outlive the table.
    struct Case
    {
        const char* what;
        std::function<void()> lookup;
        const char* key;
        const char* message;
    };
    // The dictionary words its errors itself, in the form "expected 3 got 2", unlike the as_ views
    // of a single entry. Scalar getters demand exactly one element, so get_int fails on the pair,
    // and array getters demand the exact count, so asking for three of two fails instead of
    // filling part of the output.
    const Case cases[] = {
        {"missing", [&] { dictionary.find("width"); }, "width", "Key not found."},
        {"missing getter", [&] { dictionary.get_double("width"); }, "width", "Key not found."},
        {"count", [&] { dictionary.get_int("pair"); }, "pair", "Wrong number of elements, expected 1 got 2."},
        {"array count", [&] { int32_t out[3]; dictionary.get_ints("pair", out, 3); }, "pair",
         "Wrong number of elements, expected 3 got 2."},
        {"type", [&] { dictionary.get_double("name"); }, "name",
         "Wrong type of data, expected floating point number got string."},
        {"typed", [&] { dictionary.find_typed("scale", ZKV::TYPE_KVD); }, "scale",
         "Wrong type of data, expected KVD got floating point number."},
        {"kvd", [&] { dictionary.get_kvd("pair"); }, "pair", "Wrong type of data, expected KVD got integer number."},
        {"bytes", [&] { dictionary.get_bytes("name"); }, "name",
         "Wrong type of data, expected binary data got string."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.lookup();
            // Records the failure without leaving the loop, so the remaining lookups are still
            // tried.
            ADD_FAILURE() << "no exception";
        } catch (const ZKVDException& e) {
            EXPECT_EQ(text_of(e.key), c.key);
            EXPECT_EQ(text_of(e.text), c.message);
            EXPECT_EQ(text_of(e.message()), std::string("Error with KVD key '") + c.key + "': " + c.message);
        }
    }
    // A failed lookup must not insert the key it looked for, so the three entries are still all
    // there is.
    EXPECT_EQ(dictionary.inq_count(), 3);
}

TEST_F(ZKVDTest, AddedValuesReadBackWithTheirEntryForms)
{
    ZKVD d;
    const bool flags[] = {true, false, true};
    const uint8_t ubytes[] = {0, 200, 255};
    const int8_t sbytes[] = {-1, 65};
    // Includes the largest int32_t value, which must come through unchanged.
    const int32_t ints[] = {-7, 0, 2147483647};
    const uint32_t uints[] = {4000000000u, 1};
    const double doubles[] = {0.1, -2.5e300};
    d.add_bool("bool", true);
    d.add_bools("bools", flags, 3);
    d.add_uchar("uchar", 0xF0);
    d.add_uchars("uchars", ubytes, 3);
    d.add_char("char", 'x');
    d.add_chars("chars", sbytes, 2);
    d.add_int("int", -42);
    d.add_ints("ints", ints, 3);
    d.add_uint("uint", 4000000000u);
    d.add_uints("uints", uints, 2);
    d.add_double("double", 2.5);
    d.add_doubles("doubles", doubles, 2);
    d.add_string("string", "text");
    d.add_bytes("bytes", ZByteBuffer("\x01\x02", 2));
    auto nested = std::make_unique<ZKVD>();
    nested->add_int("inner", 3);
    // The nested dictionary is handed over, so nested is empty from here on and the values are
    // read back through d.
    d.add_kvd("kvd", std::move(nested));

    // The entry each adding operation makes.
    const struct
    {
        const char* key;
        int32_t type;
        int32_t count;
        int32_t mode;
        bool is_unsigned;
    } forms[] = {
        {"bool", ZKV::TYPE_INTEGER, 1, ZKVInteger::MODE_DECIMAL, false},
        {"bools", ZKV::TYPE_INTEGER, 3, ZKVInteger::MODE_DECIMAL, false},
        {"uchar", ZKV::TYPE_INTEGER, 1, ZKVInteger::MODE_HEXADECIMAL, true},
        {"uchars", ZKV::TYPE_INTEGER, 3, ZKVInteger::MODE_HEXADECIMAL, true},
        {"char", ZKV::TYPE_INTEGER, 1, ZKVInteger::MODE_CHARACTER, false},
        {"chars", ZKV::TYPE_INTEGER, 2, ZKVInteger::MODE_CHARACTER, false},
        {"int", ZKV::TYPE_INTEGER, 1, ZKVInteger::MODE_DECIMAL, false},
        {"ints", ZKV::TYPE_INTEGER, 3, ZKVInteger::MODE_DECIMAL, false},
        {"uint", ZKV::TYPE_INTEGER, 1, ZKVInteger::MODE_DECIMAL, true},
        {"uints", ZKV::TYPE_INTEGER, 2, ZKVInteger::MODE_DECIMAL, true},
        {"double", ZKV::TYPE_FLOAT, 1, ZKVFloat::MODE_AUTOMATIC, false},
        {"doubles", ZKV::TYPE_FLOAT, 2, ZKVFloat::MODE_AUTOMATIC, false},
        {"string", ZKV::TYPE_STRING, 1, 0, false},
        {"bytes", ZKV::TYPE_DATA, 1, 0, false},
        {"kvd", ZKV::TYPE_KVD, 1, 0, false},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.key);
        // Throws when the type or count differs from the row, so these two need no check of their
        // own below.
        const ZKV& entry = d.find_checked(f.key, f.type, f.count);
        if (f.type == ZKV::TYPE_INTEGER) {
            EXPECT_EQ(entry.as_integer().inq_mode(), f.mode);
            EXPECT_EQ(entry.as_integer().is_unsigned(), f.is_unsigned);
        } else if (f.type == ZKV::TYPE_FLOAT) {
            EXPECT_EQ(entry.as_float().inq_mode(), f.mode);
            EXPECT_EQ(entry.as_float().inq_precision(), 6);
        }
    }

    EXPECT_TRUE(d.get_bool("bool"));
    bool flags_out[3];
    d.get_bools("bools", flags_out, 3);
    EXPECT_EQ(std::vector<bool>(flags_out, flags_out + 3), (std::vector<bool>{true, false, true}));
    uint8_t ubytes_out[3];
    d.get_uchars("uchars", ubytes_out, 3);
    EXPECT_EQ(std::vector<uint8_t>(ubytes_out, ubytes_out + 3), (std::vector<uint8_t>{0, 200, 255}));
    // The unsigned entries are read through the entry's unsigned accessors, because a signed read
    // would add a report and break the final check of this test.
    EXPECT_EQ(d.find("uchar").as_integer(1).unsigned_value(), 0xF0u);
    int8_t sbytes_out[2];
    d.get_chars("chars", sbytes_out, 2);
    EXPECT_EQ(sbytes_out[0], -1);
    EXPECT_EQ(sbytes_out[1], 65);
    // A character is stored as an integer entry with a display mode of its own, so get_int can
    // read its code.
    EXPECT_EQ(d.get_int("char"), 'x');
    EXPECT_EQ(d.get_int("int"), -42);
    int32_t ints_out[3];
    d.get_ints("ints", ints_out, 3);
    EXPECT_EQ(std::vector<int32_t>(ints_out, ints_out + 3), std::vector<int32_t>(ints, ints + 3));
    EXPECT_EQ(d.find("uint").as_integer(1).unsigned_value(), 4000000000u);
    EXPECT_EQ(d.find("uints").as_integer(2).unsigned_values()[0], 4000000000u);
    EXPECT_EQ(d.get_double("double"), 2.5);
    double doubles_out[2];
    d.get_doubles("doubles", doubles_out, 2);
    // Exact equality is right here, as the doubles are stored and handed back without any
    // arithmetic or formatting.
    EXPECT_EQ(doubles_out[0], 0.1);
    EXPECT_EQ(doubles_out[1], -2.5e300);
    EXPECT_EQ(text_of(d.get_string("string")), "text");
    ZString strings_out[1];
    // A single string is an entry with one element, so the array getter works on it with a count
    // of 1.
    d.get_strings("string", strings_out, 1);
    EXPECT_EQ(text_of(strings_out[0]), "text");
    EXPECT_TRUE(d.get_bytes("bytes") == ZByteBuffer("\x01\x02", 2));
    ZByteBuffer buffers_out[1];
    d.get_datas("bytes", buffers_out, 1);
    EXPECT_TRUE(buffers_out[0] == ZByteBuffer("\x01\x02", 2));
    // The buffer handed out owns its bytes and so does not depend on the dictionary staying alive.
    EXPECT_TRUE(buffers_out[0].owns);
    EXPECT_EQ(d.get_kvd("kvd").get_int("inner"), 3);

    // Every getter above matched the entry's signedness: nothing was reported.
    EXPECT_TRUE(output.messages.empty());
}

TEST_F(ZKVDTest, BoolsAreTrueForEveryNonZeroElement)
{
    ZKVD d;
    const int32_t values[] = {0, 5, -1};
    d.add_ints("flags", values, 3);
    // Every element starts as the opposite of the expected result, so one that is not written is
    // noticed.
    bool out[3] = {true, false, false};
    d.get_bools("flags", out, 3);
    EXPECT_FALSE(out[0]);
    EXPECT_TRUE(out[1]);
    EXPECT_TRUE(out[2]);
}

TEST_F(ZKVDTest, SignednessMismatchInGettersIsReportedButDelivered)
{
    ZKVD d;
    const uint32_t big[] = {4000000000u, 7};
    const int32_t small[] = {-1, 300};
    d.add_uints("unsigned", big, 2);
    d.add_ints("signed", small, 2);

    int32_t ints[2];
    d.get_ints("unsigned", ints, 2);
    // The bits are kept and read as signed: 4000000000 - 2^32 is -294967296. The 7 is the same
    // either way.
    EXPECT_EQ(ints[0], int32_t(-294967296));
    EXPECT_EQ(ints[1], 7);
    // Two elements were converted but only one message is expected, so the report is made per call
    // and not per element.
    EXPECT_EQ(output.messages, std::vector<std::string>{"Unexpected cast from unsigned to signed.\n"});

    output.messages.clear();
    uint8_t bytes[2];
    d.get_uchars("signed", bytes, 2);
    // Each element is cut to its low 8 bits: -1 gives 0xFF and 300 gives 44, with no report about
    // the lost part.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 300 & 0xFF);
    EXPECT_EQ(output.messages, std::vector<std::string>{"Unexpected cast from signed to unsigned.\n"});
}

TEST_F(ZKVDTest, CopiesAreIndependentDownToNestedDictionaries)
{
    ZKVD original;
    auto nested = std::make_unique<ZKVD>();
    nested->add_int("depth", 1);
    original.add_kvd("child", std::move(nested));
    original.add_string("name", "a");

    ZKVD copy(original);
    // Both edits go through the copy, one into the nested dictionary and one into a string entry.
    // A copy that shared entries with the original would show them there.
    copy.find("child").as_kvd(1).at(0).add_int("extra", 2);
    static_cast<ZKVString&>(copy.find("name")).strings().at(0) = ZString("b");
    EXPECT_FALSE(original.get_kvd("child").contains("extra"));
    EXPECT_TRUE(copy.get_kvd("child").contains("extra"));
    EXPECT_EQ(text_of(original.get_string("name")), "a");

    // Assignment replaces the target's entries; self-assignment changes nothing.
    ZKVD target;
    // This key exists only in the target, so it must be gone after the assignment; entries are
    // replaced, not merged.
    target.add_int("stale", 0);
    target = original;
    EXPECT_EQ(keys_of(target), (std::vector<std::string>{"child", "name"}));
    EXPECT_NE(&target.get_kvd("child"), &original.get_kvd("child"));
    const ZKVD& same = target;
    target = same;
    EXPECT_EQ(keys_of(target), (std::vector<std::string>{"child", "name"}));
    // Reads the nested dictionary after the self-assignment, which would fail if the target had
    // dropped its entries before copying them.
    EXPECT_EQ(target.get_kvd("child").get_int("depth"), 1);

    // Only the new dictionary is checked; target is not used again after the move.
    ZKVD moved(std::move(target));
    EXPECT_EQ(moved.inq_count(), 2);
}

TEST_F(ZKVDTest, EmptyArraysReadBackWithCountZero)
{
    ZKVD d;
    // A null pointer is accepted with a count of 0, both when adding and when reading, and an
    // entry is still stored under the key.
    d.add_ints("none", nullptr, 0);
    d.add_doubles("nothing", nullptr, 0);
    d.get_ints("none", nullptr, 0);
    d.get_doubles("nothing", nullptr, 0);
    EXPECT_EQ(d.find_checked("none", ZKV::TYPE_INTEGER, 0).count(), 0);
    // An entry without elements fails the demand for exactly one, just as an entry with two does.
    EXPECT_THROW(d.get_int("none"), ZKVDException);
    EXPECT_TRUE(output.messages.empty());
}
