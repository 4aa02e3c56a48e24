// Keyed field records: the fixed-point rounding, lookups and key rules as a table of cases,
// random records written and read back, and reading that stops at the record's length.

#include "FaceRetouch/Files/QZRecord.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

#include "FaceRetouch/tests/QZRecordBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qz_record_bytes;

// Each case pins the exact bytes and the values read back from them. An entry is two key bytes, a
// type byte and the value: 0 bool, 1 byte, 2 short, 3 fixed-point double, 4 zero-ended string, 5
// array with a 16-bit count. Numbers have their high byte first, string units their low byte
// first.
TEST(QZRecordFields, EdgeCases)
{
    const struct {
        const char* what;
        std::function<void(QZRecord&)> build;
        Bytes bytes;  // the written form
        std::function<bool(const QZRecord&)> check;
    } cases[] = {
        {"0.3 rounds to 19661", [](QZRecord& r) { r.add_double("OP", 0.3); }, {'O', 'P', 3, 0, 0, 0x4C, 0xCD},
         [](const QZRecord& r) {
             // 0.3 x 65536 is 19660.8, which rounds to 19661 or 0x4CCD, so the value read back is
             // the rounded one and not 0.3.
             double v = 0;
             return r.get_double("OP", v) && v == 19661 / 65536.0;
         }},
        {"-0.5 is -32768", [](QZRecord& r) { r.add_double("OP", -0.5); }, {'O', 'P', 3, 0xFF, 0xFF, 0x80, 0},
         [](const QZRecord& r) {
             double v = 0;
             return r.get_double("OP", v) && v == -0.5;
         }},
        {"a tie rounds down", [](QZRecord& r) { r.add_double("OP", 2.5 / 65536); }, {'O', 'P', 3, 0, 0, 0, 2},
         [](const QZRecord& r) {
             double v = 0;
             return r.get_double("OP", v) && v == 2 / 65536.0;
         }},
        {"1.0 and -1.0", [](QZRecord& r) { r.add_doubles("AR", {1.0, -1.0}); },
         {'A', 'R', 5, 0, 2, 0, 1, 0, 0, 0xFF, 0xFF, 0, 0},
         [](const QZRecord& r) {
             ZDoublePoint p;
             return r.get_point("AR", p) && p.x == 1.0 && p.y == -1.0;
         }},
        {"the first entry of a key decides",
         [](QZRecord& r) {
             r.add_short("AB", 7);
             r.add_double("AB", 1.0);
         },
         {'A', 'B', 2, 0, 7, 'A', 'B', 3, 0, 1, 0, 0},
         [](const QZRecord& r) {
             // Both entries are written, but a lookup stops at the first AB. That is a short, so
             // get_double fails and leaves d at 5 instead of going on to the double behind it.
             double d = 5;
             int16_t s = 0;
             return !r.get_double("AB", d) && d == 5 && r.get_short("AB", s) && s == 7;
         }},
        {"a double under a one-letter key is not added", [](QZRecord& r) { r.add_double("A", 1.0); }, {},
         [](const QZRecord& r) { return r.inq_fields().empty(); }},
        {"a short under a one-letter key cannot be reached", [](QZRecord& r) { r.add_short("A", 3); },
         {'A', 0, 2, 0, 3},
         [](const QZRecord& r) {
             // The short is stored with 0 as its second key byte, unlike the double above, which
             // is refused. "A\0" is no way in, since as a C string it also ends after one letter.
             int16_t s = 9;
             return r.inq_fields().size() == 1 && !r.get_short("A", s) && !r.get_short("A\0", s) && s == 9;
         }},
        {"an empty string takes 5 bytes", [](QZRecord& r) { r.add_string("RP", ZUString()); }, {'R', 'P', 4, 0, 0},
         [](const QZRecord& r) {
             // Starts as "x" so that a getter that succeeds without writing would be noticed.
             ZUString s("x");
             return r.get_string("RP", s) && s.length() == 0;
         }},
        {"a string of 3 code units takes 11", [](QZRecord& r) { r.add_string("RP", ZUString(u"a\u00e9\u4e2d")); },
         {'R', 'P', 4, 'a', 0, 0xE9, 0, 0x2D, 0x4E, 0, 0},
         [](const QZRecord& r) {
             // 3 bytes of key and type, 3 x 2 for the units and 2 for the closing zero give 11.
             ZUString s;
             return r.get_string("RP", s) && s == ZUString(u"a\u00e9\u4e2d");
         }},
        {"four values are a colour, not a point", [](QZRecord& r) { r.add_colour("BC", ZFloatColour(0.5, 0.25, 1.0, 0.0)); },
         {'B', 'C', 5, 0, 4, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0},
         [](const QZRecord& r) {
             // Points and colours share the array type and differ only in their count, 2 or 4, so
             // each getter has to check the count before it writes.
             ZDoublePoint p(7, 7);
             ZFloatColour c;
             return !r.get_point("BC", p) && p.x == 7 && r.get_colour("BC", c) && c.r == 0.5f && c.g == 0.25f &&
                    c.b == 1.0f && c.a == 0.0f;
         }},
        {"two values are a point, not a colour", [](QZRecord& r) { r.add_point("G2", ZDoublePoint(0.5, 1.0)); },
         {'G', '2', 5, 0, 2, 0, 0, 0x80, 0, 0, 1, 0, 0},
         [](const QZRecord& r) {
             ZFloatColour c;
             ZDoublePoint p;
             return !r.get_colour("G2", c) && r.get_point("G2", p) && p.x == 0.5 && p.y == 1.0;
         }},
        {"bool and byte", [](QZRecord& r) { r.add_bool("EN", true), r.add_byte("TC", 'G'); },
         {'E', 'N', 0, 1, 'T', 'C', 1, 'G'},
         [](const QZRecord& r) {
             bool b = false;
             uint8_t c = 0;
             uint8_t wrong = 0;
             // A bool is stored in one byte too, but its type differs, so get_byte refuses it.
             return r.get_bool("EN", b) && b && r.get_byte("TC", c) && c == 'G' && !r.get_byte("EN", wrong);
         }},
        {"keys that are not two letters find nothing", [](QZRecord& r) { r.add_byte("TC", 1); }, {'T', 'C', 1, 1},
         [](const QZRecord& r) {
             uint8_t c = 0;
             return !r.get_byte("T", c) && !r.get_byte("TCX", c) && !r.get_byte(nullptr, c) && !r.get_byte("", c) &&
                    r.find("TC") != nullptr && r.find("XY") == nullptr;
         }},
    };
    for (const auto& c : cases) {
        QZRecord r;
        c.build(r);
        EXPECT_EQ(c.bytes, bytes_of(r)) << c.what;
        QZRecord back;
        EXPECT_EQ(0, read_record(c.bytes, int(c.bytes.size()), back)) << c.what;
        // The check runs on the record that was read back, not on the one that was built.
        EXPECT_TRUE(c.check(back)) << c.what;
    }
}

TEST(QZRecordFields, BadRecordsStopAtTheirLength)
{
    // The length is what the reader is told and may be shorter or longer than the data. Result 1
    // means an entry was cut off, 5 an unknown type. In the cut header row, 4 of the 5 bytes form
    // an entry and the last is too short for a header, so 8 - 4 = 4 bytes stay unread.
    const struct {
        const char* what;
        Bytes bytes;
        int length;
        int result;
        size_t kept;
        size_t left;  // bytes of the stream not read
    } cases[] = {
        {"type byte 6", {'A', 'B', 6, 0, 0}, 5, 5, 0, 2},
        {"unknown type after an entry", {'A', 'B', 0, 1, 'C', 'D', 9}, 7, 5, 1, 0},
        {"a header cut by the length", {'A', 'B', 1, 5, 'C', 'D', 1, 2}, 5, 1, 1, 4},
        {"a double cut by the length", {'A', 'B', 3, 0, 0, 0, 1, 'X'}, 6, 1, 0, 5},
        {"a short cut by the data", {'A', 'B', 2, 0}, 5, 1, 0, 0},
        {"a string without its zero unit in the record", {'R', 'P', 4, 'a', 0, 'b', 0, 0, 0}, 7, 1, 0, 2},
        {"an array longer than the record", {'A', 'R', 5, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}, 9, 1, 0, 8},
        {"an array longer than the data keeps what was read", {'A', 'R', 5, 0, 2, 0, 0, 0, 1}, 13, 1, 1, 0},
        {"a whole record leaves the next packet alone", {'A', 'B', 1, 5, 'N', 'E', 'X', 'T'}, 4, 0, 1, 4},
        {"a length of 0 reads nothing", {'A', 'B', 1, 5}, 0, 0, 0, 4},
    };
    for (const auto& c : cases) {
        QZRecord r;
        Bytes left;
        EXPECT_EQ(c.result, read_record(c.bytes, c.length, r, &left)) << c.what;
        EXPECT_EQ(c.kept, r.inq_fields().size()) << c.what;
        // The position in the stream is compared only for results 0 and 1.
        if (c.result != 5)
            EXPECT_EQ(c.left, left.size()) << c.what;
    }
}

TEST(QZRecordFields, GettersOfAMissingKeyLeaveTheirArgument)
{
    QZRecord r;
    r.add_doubles("AR", {1.0, 2.0, 3.0});
    // Holds a value beforehand: a missing key must leave it, and a hit must replace it, not append
    // to it.
    std::vector<double> v = {9.0};
    EXPECT_FALSE(r.get_doubles("XX", v));
    EXPECT_EQ(std::vector<double>{9.0}, v);
    EXPECT_TRUE(r.get_doubles("AR", v));
    EXPECT_EQ((std::vector<double>{1.0, 2.0, 3.0}), v);
    ZFloatColour c(0.1, 0.2, 0.3, 0.4);
    // The key exists, but three values are no colour, so c keeps what it had.
    EXPECT_FALSE(r.get_colour("AR", c));
    EXPECT_EQ(0.1f, c.r);
}

TEST(QZRecordFields, ALongArrayKeepsACountThatMatchesItsValues)
{
    QZRecord r;
    // The count has 16 bits, so only 65535 of the 70000 values can be stored. A count that wrapped
    // round would be 70000 - 65536 = 4464, and the reader would take the remaining values for
    // entries.
    r.add_doubles("AR", std::vector<double>(70000, 0.5));
    r.add_byte("TC", 'F');
    const Bytes b = bytes_of(r);
    // 5 bytes of key, type and count, 4 for each value and 4 for the byte entry make 262149.
    ASSERT_EQ(size_t(5 + 4 * 65535 + 4), b.size());
    QZRecord back;
    ASSERT_EQ(0, read_record(b, int(b.size()), back));
    std::vector<double> v;
    ASSERT_TRUE(back.get_doubles("AR", v));
    EXPECT_EQ(65535u, v.size());
    uint8_t kind = 0;
    // Found only if the reader ended the array exactly where the writer did.
    EXPECT_TRUE(back.get_byte("TC", kind));
}

TEST(QZRecordFields, RandomRecordsReadBackEqual)
{
    // The fixed seed gives the same records on each run with the same library, so a failing round
    // can be repeated.
    std::mt19937 random(94);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Values that 16.16 fixed point holds exactly.
    auto fixed_value = [&]() { return pick(-2147483647, 2147483647) / 65536.0; };
    for (int round = 0; round < 200; ++round) {
        QZRecord r;
        const int entries = pick(0, 12);
        for (int e = 0; e < entries; ++e) {
            // Key bytes start at 1, as a zero would end the key early and make it a one-letter
            // key. Keys may repeat within a record.
            const char key[3] = {char(pick(1, 255)), char(pick(1, 255)), 0};
            switch (pick(0, 5)) {
            case 0:
                r.add_bool(key, pick(0, 1) == 1);
                break;
            case 1:
                r.add_byte(key, uint8_t(pick(0, 255)));
                break;
            case 2:
                r.add_short(key, int16_t(pick(-32768, 32767)));
                break;
            case 3:
                r.add_double(key, fixed_value());
                break;
            case 4: {
                std::u16string text(size_t(pick(0, 20)), u' ');
                // Zero is left out because it would end the string when it is read back. Unpaired
                // surrogates do occur and have to survive unchanged.
                for (char16_t& unit : text)
                    unit = char16_t(pick(1, 0xFFFF));
                r.add_string(key, ZUString(text.data(), int(text.size())));
                break;
            }
            default: {
                std::vector<double> values(size_t(pick(0, 9)));
                for (double& v : values)
                    v = fixed_value();
                r.add_doubles(key, values);
                break;
            }
            }
        }
        const Bytes b = bytes_of(r);
        QZRecord back;
        ASSERT_EQ(0, read_record(b, int(b.size()), back)) << "round " << round;
        // Has to hold before the loop below uses one index for both records.
        ASSERT_EQ(r.inq_fields().size(), back.inq_fields().size()) << "round " << round;
        for (size_t i = 0; i < r.inq_fields().size(); ++i) {
            // Fields are compared by position, not looked up by key, because a repeated key would
            // give only its first entry.
            const QZRecordField& a = r.inq_fields()[i];
            const QZRecordField& f = back.inq_fields()[i];
            EXPECT_EQ(a.key[0], f.key[0]);
            EXPECT_EQ(a.key[1], f.key[1]);
            ASSERT_EQ(a.type, f.type);
            // All value members are compared whatever the type, so the ones an entry does not use
            // must have equal defaults in both records.
            EXPECT_EQ(a.bool_value, f.bool_value);
            EXPECT_EQ(a.byte_value, f.byte_value);
            EXPECT_EQ(a.short_value, f.short_value);
            EXPECT_EQ(a.double_value, f.double_value);
            EXPECT_TRUE(a.string_value == f.string_value);
            EXPECT_EQ(a.array_value, f.array_value);
        }
        // Writing the record that was read must give the same bytes again.
        EXPECT_EQ(b, bytes_of(back)) << "round " << round;
    }
}

} // namespace
