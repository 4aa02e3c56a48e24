/*
 * Checks a dictionary writer and reader against each other in two file forms, text with header
 * "ZKVD:A0" and binary with header "ZKVD:B0". A dictionary holding each kind of value is written
 * to a string, read back and compared, then written again to see that the bytes settle. Tables of
 * single entries pin the exact layout of both forms, and hand-made files pin the error code and
 * key reported for a fault. The same full dictionary is then truncated and corrupted, where the
 * one acceptable failure is a ZKVDRException. The last test holds the binary form to exact
 * doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDOutput.h"
#include "Utility/KeyValue/ZKVDRException.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/tests/KeyValueTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

using namespace KeyValueTestSupport;
using UtilityTestSupport::bytes_of;
using UtilityTestSupport::text_of;

namespace {

// Every kind of value, single, several and none, with the awkward characters of each form.
std::unique_ptr<ZKVD> every_kind()
{
    auto d = std::make_unique<ZKVD>();
    d->add_int("int", -123456);
    // The values sit on the edges of the signed 8, 16 and 32 bit ranges, and since the entry holds
    // ten of them its text form runs over more than one line.
    const int32_t ints[] = {0, 1, -1, 127, -128, 32767, -32768, 2147483647, INT32_MIN, 40000};
    d->add_ints("ints", ints, 10);
    d->add_uint("uint", 3000000u);
    const uint8_t bytes[] = {0, 200, 255};
    d->add_uchars("uchars", bytes, 3);
    d->add_char("char", 'q');
    const int8_t chars[] = {'a', '\'', '\\', ' ', '"'};
    d->add_chars("chars", chars, 5);
    d->add_bool("flag", true);
    d->add_double("pi", 3.25);
    const double doubles[] = {2.5, -1234.5, 0.000125, 0.0, 1e20, -7.75e-9, 999.5, 0.001};
    d->add_doubles("doubles", doubles, 8);
    d->add_string("text", "line\none \"quoted\" back\\slash\ttab\rcr");
    d->add_string("empty text", "");
    const std::vector<ZString> strings = {"a", "", "z z"};
    d->add(std::make_unique<ZKVString>("strings", strings));
    d->add_bytes("blob", ZByteBuffer("\x01\x02\xFE\xFF", 4));
    // Forty bytes starting with a zero and running past 255, where i = 37 gives 259 and wraps to
    // 3. The buffer is built with an explicit length because of that leading zero.
    std::string long_bytes;
    for (int i = 0; i < 40; ++i)
        long_bytes += char(i * 7);
    // Pairs a long block with an empty one, so an empty element inside a list is covered as well
    // as the empty list further down.
    d->add(std::make_unique<ZKVData>("blobs", std::vector<ZByteBuffer>{ZByteBuffer(long_bytes.data(), 40),
                                                                        ZByteBuffer()}));
    d->add(std::make_unique<ZKVObjectPtr>("ref", 300));
    auto inner = std::make_unique<ZKVD>();
    inner->add_int("deep", 7);
    inner->add_kvd("deeper", std::make_unique<ZKVD>());
    d->add_kvd("nested", std::move(inner));
    // The vector owns its dictionaries through unique_ptr, so it is filled by push_back and moved
    // into the entry; an initializer list would need copies. The second dictionary stays empty on
    // purpose of coverage.
    std::vector<std::unique_ptr<ZKVD>> several;
    several.push_back(std::make_unique<ZKVD>());
    several.back()->add_string("name", "first");
    several.push_back(std::make_unique<ZKVD>());
    d->add(std::make_unique<ZKVKVD>("several", std::move(several)));
    // Lists without elements still have a type, which the file must carry by itself because there
    // is no element to infer it from.
    d->add(std::make_unique<ZKVInteger>("no ints", std::vector<int32_t>()));
    d->add(std::make_unique<ZKVFloat>("no doubles", std::vector<double>()));
    d->add(std::make_unique<ZKVString>("no strings", std::vector<ZString>()));
    d->add(std::make_unique<ZKVData>("no data", std::vector<ZByteBuffer>()));
    d->add(std::make_unique<ZKVKVD>("no dicts", std::vector<std::unique_ptr<ZKVD>>()));
    return d;
}

// Gives the code of the ZKVDRException raised while reading, or -1 when the file reads. Exceptions
// of other types are not caught, so they fail the calling test.
int error_code_of(const std::string& file)
{
    try {
        read_kv(file);
    } catch (const ZKVDRException& e) {
        return e.code;
    }
    return -1;
}

// Builds a string from byte values given as ints. Appending one char at a time keeps zero bytes,
// which a string literal without a length would be cut at; values above 127, such as 0xC8, are
// narrowed to the same bit pattern.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

}  // namespace

TEST(ZKVDFiles, EveryKindOfValueRoundTripsAndResavesByteForByte)
{
    const std::unique_ptr<ZKVD> original = every_kind();
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string first = write_kv(*original, binary);
        const std::unique_ptr<ZKVD> back = read_kv(first);
        // A text file without a dictionary yields a null pointer and no exception, so this is
        // checked before the result is dereferenced.
        ASSERT_NE(back, nullptr);
        // Text rounds doubles when they are printed, so they are compared to six digits there; the
        // binary form has to give back the same value.
        expect_same_dictionary(*original, *back, binary ? Precision::EXACT : Precision::SIX_DIGITS);
        // Display modes are not stored: the hexadecimal bytes come back as decimal ones.
        std::string resaved = first;
        if (!binary) {
            // This text must occur in the file: if it did not, find would return npos and replace
            // would throw std::out_of_range.
            const std::string hex = "uchars: [0x0, 0xC8, 0xFF]";
            resaved.replace(resaved.find(hex), hex.size(), "uchars: [0, 200, 255]");
        }
        EXPECT_EQ(write_kv(*back, binary), resaved);
        // From the second generation on the file is a fixed point: reading and writing it once
        // more changes nothing.
        EXPECT_EQ(write_kv(*read_kv(resaved), binary), resaved);

        // A comma-decimal locale changes neither the file nor the values read from it.
        UtilityTestSupport::ScopedLocale german("de_DE.UTF-8");
        if (!german.ok)
            GTEST_SKIP() << "de_DE.UTF-8 is not installed";
        EXPECT_EQ(write_kv(*original, binary), first);
        const std::unique_ptr<ZKVD> again = read_kv(first);
        // Exact comparison holds even for text, because both dictionaries were read from the same
        // characters and so carry the same rounding.
        expect_same_dictionary(*back, *again, Precision::EXACT);
    }
}

TEST(ZKVDFiles, TextLayoutOfEntries)
{
    struct Case
    {
        const char* what;
        std::function<void(ZKVD&)> fill;
        // The entry alone; the loop below puts the header and opening brace before it and the
        // closing brace after it.
        const char* body;
    };
    const int32_t ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Doubles pick their own notation unless a mode is given: 2.5 is printed fixed, while 1234.5,
    // 0.0001 and 0.0 get an exponent of three digits. Single values end with a semicolon, lists
    // and dictionaries with their bracket. Integers break after eight to a line, so ten leave "9,
    // 10" on a second one, and strings take a line each. An empty list keeps its type as a mark,
    // *S for strings.
    const Case cases[] = {
        {"fixed", [](ZKVD& d) { d.add_double("x", 2.5); }, "x: 2.500000;\n"},
        {"exponent", [](ZKVD& d) { d.add_double("x", 1234.5); }, "x: 1.23450e003;\n"},
        {"small", [](ZKVD& d) { d.add_double("x", 0.0001); }, "x: 1.00000e-004;\n"},
        {"zero", [](ZKVD& d) { d.add_double("x", 0.0); }, "x: 0.00000e000;\n"},
        {"forced fixed", [](ZKVD& d) { d.add(std::make_unique<ZKVFloat>("x", 1234.5, ZKVFloat::MODE_FIXED, 2)); },
         "x: 1234.50;\n"},
        {"hex", [](ZKVD& d) { d.add_uchar("x", 0x1F); }, "x: 0x1F;\n"},
        {"binary", [](ZKVD& d) { d.add(std::make_unique<ZKVInteger>("x", int32_t(5), ZKVInteger::MODE_BINARY)); },
         "x: 0b101;\n"},
        {"negative hex",
         [](ZKVD& d) { d.add(std::make_unique<ZKVInteger>("x", int32_t(-16), ZKVInteger::MODE_HEXADECIMAL)); },
         "x: -0x10;\n"},
        {"character", [](ZKVD& d) { d.add_char("c", 'x'); }, "c: 'x';\n"},
        {"ten integers", [&](ZKVD& d) { d.add_ints("l", ten, 10); },
         "l: [1, 2, 3, 4, 5, 6, 7, 8,\n9, 10\n]\n"},
        {"two strings", [](ZKVD& d) { d.add(std::make_unique<ZKVString>("s", std::vector<ZString>{"a", "b"})); },
         "s: [\n\"a\",\n\"b\"\n]\n"},
        {"no strings", [](ZKVD& d) { d.add(std::make_unique<ZKVString>("e", std::vector<ZString>())); },
         "e: [\n*S]\n"},
        {"data", [](ZKVD& d) { d.add_bytes("d", ZByteBuffer("\x0a\x0b\xff", 3)); }, "d: $0A0BFF;\n"},
        {"empty data", [](ZKVD& d) { d.add_bytes("d", ZByteBuffer()); }, "d: $*;\n"},
        {"reference", [](ZKVD& d) { d.add(std::make_unique<ZKVObjectPtr>("r", 7)); }, "r: @7;\n"},
        {"nested", [](ZKVD& d) { auto n = std::make_unique<ZKVD>(); n->add_int("a", 1); d.add_kvd("n", std::move(n)); },
         "n: {\na: 1;\n}\n"},
        {"escapes", [](ZKVD& d) { d.add_string("s", "a\"b\\\n"); }, "s: \"a\\\"b\\\\\\n\";\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZKVD d;
        c.fill(d);
        EXPECT_EQ(write_kv(d, false), std::string("ZKVD:A0\n{\n") + c.body + "}\n");
    }
}

TEST(ZKVDFiles, BinaryLayoutOfEntries)
{
    struct Case
    {
        const char* what;
        std::function<void(ZKVD&)> fill;
        // Bytes of the entry alone: the name, a zero that ends it, a flags byte and then the
        // value.
        std::string body;
    };
    const int32_t zeros[] = {0, 0, 0};
    // Integers take the narrowest signed width that holds them, high byte first: 5 fits one byte,
    // 200 is beyond 127 and takes two (0x00C8), 40000 is beyond 32767 and takes four (0x00009C40).
    // The unsigned 200 has the same two bytes and differs in one flag bit, 0x30 against 0x20. A
    // list of zeros stores its count and no elements. The reference 300 is 0x012C with the top bit
    // set to mark a two-byte number, hence 0x81 0x2C.
    const Case cases[] = {
        {"small integer", [](ZKVD& d) { d.add_int("a", 5); }, bytes({'a', 0, 0x40, 5})},
        {"zeros", [&](ZKVD& d) { d.add_ints("a", zeros, 3); }, bytes({'a', 0, 0xE0, 3})},
        {"16 bits", [](ZKVD& d) { d.add_int("a", 200); }, bytes({'a', 0, 0x20, 0, 0xC8})},
        {"32 bits", [](ZKVD& d) { d.add_int("a", 40000); }, bytes({'a', 0, 0x00, 0, 0, 0x9C, 0x40})},
        {"most negative", [](ZKVD& d) { d.add_int("a", INT32_MIN); }, bytes({'a', 0, 0x00, 0x80, 0, 0, 0})},
        {"unsigned byte", [](ZKVD& d) { d.add_uchar("a", 200); }, bytes({'a', 0, 0x30, 0, 0xC8})},
        {"float", [](ZKVD& d) { d.add_double("a", 0.5); }, bytes({'a', 0, 0x01, 0x3F, 0, 0, 0})},
        // 0.1 is not a float: the entry's values go as doubles (bit 5 of the flags).
        {"double", [](ZKVD& d) { d.add_double("a", 0.1); },
         bytes({'a', 0, 0x21, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A})},
        {"no strings", [](ZKVD& d) { d.add(std::make_unique<ZKVString>("a", std::vector<ZString>())); },
         bytes({'a', 0, 0x82, 0})},
        {"string", [](ZKVD& d) { d.add_string("a", "hi"); }, bytes({'a', 0, 0x02, 'h', 'i', 0})},
        {"data", [](ZKVD& d) { d.add_bytes("a", ZByteBuffer("\x07\x08", 2)); }, bytes({'a', 0, 0x03, 2, 7, 8})},
        {"reference", [](ZKVD& d) { d.add(std::make_unique<ZKVObjectPtr>("a", 300)); },
         bytes({'a', 0, 0x05, 0x81, 0x2C})},
        {"nested", [](ZKVD& d) { auto n = std::make_unique<ZKVD>(); n->add_int("b", 1); d.add_kvd("a", std::move(n)); },
         bytes({'a', 0, 0x04, 'b', 0, 0x40, 1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZKVD d;
        c.fill(d);
        const std::string file = write_kv(d, true);
        // The length 8 is passed because the header ends with a zero byte that the plain string
        // constructor would drop. The final zero closes the dictionary, standing where the next
        // entry's name would begin; the nested case has one of its own for the inner dictionary.
        EXPECT_EQ(file, std::string("ZKVD:B0\0", 8) + c.body + std::string(1, '\0'));
        const std::unique_ptr<ZKVD> back = read_kv(file);
        expect_same_dictionary(d, *back, Precision::EXACT);
    }

    // Read back: zeros, the unsigned flag and the double that is not a float.
    ZKVD d;
    d.add_ints("z", zeros, 3);
    d.add_uchar("u", 200);
    d.add_double("f", 0.1);
    const std::unique_ptr<ZKVD> back = read_kv(write_kv(d, true));
    // The three zeros have to be recreated from the count, as the entry holds no bytes for them.
    std::vector<int32_t> z;
    back->find("z").as_integer(3).to_vector(z);
    EXPECT_EQ(z, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(back->find("u").as_integer(1).is_unsigned());
    EXPECT_EQ(back->find("u").as_integer(1).unsigned_value(), 200u);
    EXPECT_EQ(back->get_double("f"), 0.1);

    // An array of an unknown type.
    EXPECT_EQ(error_code_of(std::string("ZKVD:B0\0", 8) + bytes({'a', 0, 0x86, 0, 0})), ZKVDRException::ERROR_READING_KEY);
    // An object reference with a count.
    EXPECT_EQ(error_code_of(std::string("ZKVD:B0\0", 8) + bytes({'a', 0, 0x85, 1, 1, 0})), ZKVDRException::ERROR_READING_KEY);
}

TEST(ZKVDFiles, TextReaderAcceptsTheGrammarAndNamesEachFault)
{
    struct Case
    {
        const char* text;
        int code;                       // -1: reads
        // The key the exception must name. It is empty when the fault lies outside an entry, as
        // with a malformed name or a dictionary that is never closed.
        const char* key;
    };
    // A missing semicolon is reported differently by kind of value: after the number in "{ x: 1 }"
    // it is UNEXPECTED_END, after a closed string it is UNEXPECTED_CHARACTER. 4000000000 is
    // refused because it exceeds 2147483647, and a reference is refused inside a list.
    const Case cases[] = {
        {"{ width : 10 ; }", -1, ""},
        {"# comment\n{ list: [1,\n 2, 3] }", -1, ""},
        {"{ list: [1, 2.5] }", ZKVDRException::MIXED_TYPES, "list"},
        {"{ d: $0A0; }", ZKVDRException::ODD_HEX_DIGITS, "d"},
        {"{ d: $0G; }", ZKVDRException::UNEXPECTED_CHARACTER, "d"},
        {"{ a: 1; a: 2; }", ZKVDRException::DUPLICATE_KEYNAME, "a"},
        {"{ c: 'xy'; }", ZKVDRException::UNEXPECTED_CHARACTER, "c"},
        {"{ c: ''; }", ZKVDRException::UNEXPECTED_CHARACTER, "c"},
        {"{ r: [@7] }", ZKVDRException::BAD_OBJECT_ID, "r"},
        {"{ r: @7 }", ZKVDRException::BAD_OBJECT_ID, "r"},
        {"{ 1x-y: 2; }", ZKVDRException::MISSING_KEYNAME, ""},
        {"{ n: 4000000000; }", ZKVDRException::BAD_INTEGER, "n"},
        {"{ n: 1.5e; }", -1, ""},
        {"{ n: .; }", ZKVDRException::BAD_FLOAT, "n"},
        {"{ s: \"open\n\"; }", ZKVDRException::UNEXPECTED_CHARACTER, "s"},
        {"{ e: [*Q] }", ZKVDRException::UNEXPECTED_CHARACTER, "e"},
        {"{ e: [*] }", ZKVDRException::UNEXPECTED_CHARACTER, "e"},
        {"{ x: 1 }", ZKVDRException::UNEXPECTED_END, "x"},
        {"{ s: \"a\" }", ZKVDRException::UNEXPECTED_CHARACTER, "s"},
        {"{ x: 1;", ZKVDRException::UNEXPECTED_END, ""},
        {"{ x: [1, 2", ZKVDRException::UNEXPECTED_END, "x"},
        {"{ x: \"ab", ZKVDRException::UNEXPECTED_CHARACTER, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = std::string("ZKVD:A0\n") + c.text;
        if (c.code < 0) {
            EXPECT_NO_THROW(read_kv(file));
            continue;
        }
        try {
            read_kv(file);
            // Reached when a file that should be refused reads without an exception; without this
            // line such a case would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const ZKVDRException& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(text_of(e.key), c.key);
        }
    }

    // One dictionary gathers the looser spellings: a space before the colon, lower-case hex
    // digits, a number ending in its point, and entries following a closing bracket without a
    // semicolon.
    const std::unique_ptr<ZKVD> d = read_kv(
        "ZKVD:A0\n{ width : 10 ; x: 0x1F; y: 0b101; z: -0x10; d: $0a0B $ff$*; e: [*S] c: 'x'; r: @7;"
        " s: \"a\\\"b\"; f: [1.5, -2.]\n n: { } }");
    EXPECT_EQ(d->get_int("width"), 10);
    EXPECT_EQ(d->get_int("x"), 31);
    EXPECT_EQ(d->get_int("y"), 5);
    EXPECT_EQ(d->get_int("z"), -16);
    // The pieces $0a0B and $ff join into one block of three bytes, and the empty piece $* adds
    // nothing.
    EXPECT_EQ(bytes_of(d->get_bytes("d")), bytes({0x0A, 0x0B, 0xFF}));
    EXPECT_EQ(d->find("e").as_string().count(), 0);
    // The quoted form is remembered as the display mode, while the value itself is the integer
    // 120, the code of 'x'.
    EXPECT_EQ(d->find("c").as_integer(1).inq_mode(), ZKVInteger::MODE_CHARACTER);
    EXPECT_EQ(d->get_int("c"), 120);
    EXPECT_EQ(d->find("r").as_object_ptr().inq_id(), 7);
    EXPECT_EQ(text_of(d->get_string("s")), "a\"b");
    double f[2] = {};
    d->get_doubles("f", f, 2);
    EXPECT_EQ(f[0], 1.5);
    EXPECT_EQ(f[1], -2.0);
    EXPECT_TRUE(d->get_kvd("n").is_empty());

    // Headers, and a text file without a dictionary.
    EXPECT_EQ(error_code_of("ZKVD:A1\n{}"), ZKVDRException::NO_HEADER);
    EXPECT_EQ(error_code_of("ZKV"), ZKVDRException::NO_HEADER);
    // Blank space and comments after a valid header are no error; the result is a null pointer.
    EXPECT_EQ(read_kv("ZKVD:A0\n  \n# nothing\n"), nullptr);

    // The message names the position, the fault and the key.
    try {
        read_kv("ZKVD:A0\n{\na: 1;\na: 2; }");
        ADD_FAILURE();
    } catch (const ZKVDRException& e) {
        // The 4 is the line of the second "a", counted from 1 with the header as the first line.
        EXPECT_EQ(text_of(e.message()), "ZKVDRException: memory:4, Duplicate keyname.  Key: 'a'.");
    }
}

TEST(ZKVDFiles, DamagedBinaryFilesGiveTheReadersErrorNeverACrash)
{
    const std::string file = write_kv(*every_kind(), true);
    // Every truncation.
    for (size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(read_kv(file.substr(0, n)), ZKVDRException);
    }
    // Random bit flips: the file reads or the reader reports; nothing else escapes.
    std::mt19937 random(16);
    int refused = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string damaged = KeyValueTestSupport::with_flipped_bits(file, random);
        try {
            read_kv(damaged);
        } catch (const ZKVDRException&) {
            ++refused;
        }
    }
    // Shows that the flips really reach the reader's checks; if each damaged file were accepted,
    // the loop above would prove little.
    EXPECT_GT(refused, 0);

    // A count of a billion elements with nothing behind it allocates nothing of that size.
    for (int type : {0x80, 0x81, 0x82, 0x83, 0x84, 0xE0}) {
        SCOPED_TRACE(type);
        const std::string huge = std::string("ZKVD:B0\0", 8) + bytes({'a', 0, type, 0xFF, 0xFF, 0xFF, 0xFF, 1});
        EXPECT_THROW(read_kv(huge), ZKVDRException);
    }
    // The same with a single block of data, whose length in bytes comes straight after the flags.
    const std::string huge_block = std::string("ZKVD:B0\0", 8) + bytes({'a', 0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 1});
    EXPECT_EQ(error_code_of(huge_block), ZKVDRException::UNEXPECTED_END);

    // Dictionaries nested beyond any real file are refused instead of exhausting the stack.
    std::string deep("ZKVD:B0\0", 8);
    // Each round opens a dictionary inside the previous one and none is closed. The depth limit
    // has to act before the data runs out, or the code would be UNEXPECTED_END in place of
    // TOO_DEEP.
    for (int i = 0; i < 100000; ++i)
        deep += bytes({'a', 0, 0x04});
    EXPECT_EQ(error_code_of(deep), ZKVDRException::TOO_DEEP);
    std::string deep_text("ZKVD:A0\n{");
    for (int i = 0; i < 100000; ++i)
        deep_text += "a:{";
    EXPECT_EQ(error_code_of(deep_text), ZKVDRException::TOO_DEEP);
}

// All-zero integer arrays have no element bytes, so their count is held to what the bytes
// read can stand for: a 71-byte file whose nested entry claims 14.7 million zeros is refused,
// while a million zeros written by the writer still read back.
TEST(ZKVDFiles, ZerosTheBytesCannotStandForAreRefused)
{
    const std::string hex = "5a4b56443a423080600004896000e0c0e004890000612d3163ce42354d6174010000097262610227a000ff"
                            "00020000000000000000000078694e74610227a00000000000302289";
    std::string file;
    // Two hex digits make one byte, so the 142 digits give the 71 bytes checked below.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        file += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    ASSERT_EQ(file.size(), 71u);
    EXPECT_EQ(error_code_of(file), ZKVDRException::UNEXPECTED_END);

    // The same claim spread over many entries of one file is refused as a whole.
    std::string spread("ZKVD:B0\0", 8);
    // Each entry takes 8 bytes and claims 65536 zeros: the top two bits of 0xC0010000 mark a
    // four-byte count and the rest is 0x10000. Forty of them claim 2621440, more than twice the
    // list accepted below, so the limit has to be kept across entries. The names run from "aa" to
    // "bn" without repeating, which keeps the duplicate-key error out of the way.
    for (int i = 0; i < 40; ++i)
        spread += bytes({'a' + i / 26, 'a' + i % 26, 0, 0xE0, 0xC0, 0x01, 0x00, 0x00});
    spread += bytes({0});
    EXPECT_EQ(error_code_of(spread), ZKVDRException::UNEXPECTED_END);

    ZKVD zeros;
    // 1 << 20 is 1048576 zeros in one entry, which takes a handful of bytes in the file. A
    // stricter limit in the reader would break this legitimate case.
    zeros.add(std::make_unique<ZKVInteger>("zeros", std::vector<int32_t>(1 << 20, 0)));
    const std::unique_ptr<ZKVD> back = read_kv(write_kv(zeros, true));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->begin()->count(), 1 << 20);
}

TEST(ZKVDFiles, TextReadingOfDamagedFilesNeverCrashes)
{
    const std::string file = write_kv(*every_kind(), false);
    // Starts at 9 because the header takes 8 bytes and the opening brace is the ninth. A cut at 8
    // would leave a bare header, which gives a null pointer and does not throw.
    for (size_t n = 9; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        // A cut just after the final "}" leaves a whole file.
        if (n + 1 >= file.size())
            continue;
        EXPECT_THROW(read_kv(file.substr(0, n)), ZKVDRException);
    }
    std::mt19937 random(61);
    for (int trial = 0; trial < 2000; ++trial) {
        std::string damaged = file;
        // Replaces one byte somewhere after the 8 header bytes. The new byte may equal the old one
        // or still make a valid file, so neither outcome is asserted; an exception of another type
        // would escape and fail the test.
        damaged[8 + random() % (damaged.size() - 8)] = char(random() % 256);
        try {
            read_kv(damaged);
        } catch (const ZKVDRException&) {
        }
    }
}

// Every double comes back from the binary form exactly: entries whose values are all
// floats keep the 32-bit layout, any other entry is written as doubles as a whole.
TEST(ZKVDFiles, BinaryFormKeepsEveryDouble)
{
    // Mixes values a float holds exactly, such as 0.5, 2048.0625 and the infinities, with ones it
    // cannot: 16777217 is 2^24 + 1, one past the run of consecutive integers in a float, and
    // 3.4028235677973366e38 lies just above the largest float.
    const double values[] = {-0.001, 1.0 / 3.0, 12.345678901234, 1e300, -1e-300, 4.9e-324,
                             std::numeric_limits<double>::max(), 3.4028235677973366e38, 16777217.0,
                             0.5, -0.0, 1e-45, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 2048.0625, -7.75e-9};
    for (double v : values) {
        SCOPED_TRACE(v);
        ZKVD d;
        d.add_double("v", v);
        const std::string file = write_kv(d, true);
        const double back = read_kv(file)->get_double("v");
        EXPECT_EQ(back, v);
        // Needed for -0.0, which compares equal to 0.0, so the check above would miss a lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(v));
        // The range is tested before the cast because converting a finite double beyond the float
        // range is undefined behaviour. Infinities fail that test and are counted as floats by the
        // other branch.
        const bool is_float = std::fabs(v) <= 3.4028234663852886e38 ? double(float(v)) == v : std::isinf(v);
        // Eight bytes of header, three for the name, its zero and the flags, then the value and
        // the closing zero: 16 bytes for 0.5 and 20 for 1.0 / 3.0.
        EXPECT_EQ(file.size(), size_t(8 + 3 + (is_float ? 4 : 8) + 1));
    }
    ZKVD nan;
    nan.add_double("v", std::numeric_limits<double>::quiet_NaN());
    // NaN is unequal to itself, so it is kept out of the table above and checked by isnan.
    EXPECT_TRUE(std::isnan(read_kv(write_kv(nan, true))->get_double("v")));

    // Random bit patterns, and an entry of floats with one double among them.
    std::mt19937_64 random(82);
    std::vector<double> many;
    while (many.size() < 5000) {
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Patterns that decode to NaN or infinity are dropped, since a NaN would fail the equality
        // check below even when it was stored correctly.
        if (std::isfinite(v))
            many.push_back(v);
    }
    // A value that would fit a float among doubles: the width is chosen for the whole entry, so it
    // must come back intact from the wide layout too.
    many[17] = 0.25;
    ZKVD d;
    d.add_doubles("many", many.data(), int32_t(many.size()));
    const double mixed[] = {1.5, -2.0, 0.1, 8.0};
    d.add_doubles("mixed", mixed, 4);
    const std::unique_ptr<ZKVD> back = read_kv(write_kv(d, true));
    std::vector<double> got(many.size());
    back->get_doubles("many", got.data(), int32_t(got.size()));
    for (size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(got[i], many[i]) << i;
    double mixed_back[4];
    back->get_doubles("mixed", mixed_back, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mixed_back[i], mixed[i]);
    // Cut inside a double: the reader's end-of-data error.
    const std::string file = write_kv(d, true);
    EXPECT_THROW(read_kv(file.substr(0, 40)), ZKVDRException);
}
