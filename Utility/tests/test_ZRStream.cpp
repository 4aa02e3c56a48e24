/*
 * Checks the binary and text readers of a stream that reads from a chain of memory buffers. Most
 * tests hand their bytes to Chain, which cuts them into small pieces, so a value, word or line end
 * is often split between two buffers. The typical test then reads in order and compares the value,
 * the byte left unread, the consumed count, the line count and the state. That state is shared by
 * the readers of a stream: once it is set, later reads fail, so the order of the calls within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <QString>

#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/UtilityTestSupport.h"

using namespace UtilityTestSupport;

namespace {

// The bytes of `data` cut into buffers of `piece` bytes (the last may be
// shorter), read as one chain: every reader has to cross buffer boundaries.
class Chain
{
public:
    // Empty data adds no buffer at all, so the stream starts at its end. Example: "abc" in pieces
    // of 2 becomes the buffers "ab" and "c".
    Chain(const std::string& data, int piece)
    {
        for (size_t at = 0; at < data.size(); at += size_t(piece)) {
            const std::string part = data.substr(at, size_t(piece));
            parts.push_back(std::make_unique<ZByteBuffer>(part.data(), int(part.size())));
            stream.add(parts.back().get());
        }
    }
    // Reads from the buffers held in parts, so it can be used only as long as the Chain lives.
    ZRMemory stream;

private:
    // The stream is given plain pointers to these buffers. Holding each one through a unique_ptr
    // keeps its address the same when the vector grows.
    std::vector<std::unique_ptr<ZByteBuffer>> parts;
};

}  // namespace

// ---- data readers ---------------------------------------------------------

// Every data form written by ZWStream reads back equal, whole and split into
// buffers of one to seven bytes.
TEST(ZRStreamData, EncodingsRoundTripAcrossBufferBoundaries)
{
    // A fixed seed makes the generator deliver the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 random(11);
    std::vector<unsigned> packed = {0, 1, 127, 128, 255, 0x3FFF, 0x4000, 0x12345, 0x3FFFFFFF};
    // The shift binds tighter than the &, so the mask keeps between 30 and 1 low bits. That
    // spreads the values over the short and long packed forms; unmasked numbers would nearly all
    // need the longest.
    for (int i = 0; i < 50; ++i)
        packed.push_back(random() & 0x3FFFFFFF >> (random() % 30));
    // 700 units are more than two of the 256-unit blocks in which read_ustring() collects. The
    // line feed is the last unit, so it is counted only if the last, partly filled block is
    // counted too.
    std::u16string long_text(700, u'q');
    long_text[300] = u'\u00e9';
    long_text[699] = u'\n';
    const short shorts[] = {-32768, -1, 0, 1, 32767};

    ZByteBuffer image;
    {
        ZWMemory out(&image);
        out.write_uint8(200);
        out.write_int8(-100);
        out.write_int16(-12345);
        out.write_uint16(54321);
        out.write_int32(-2000000000);
        out.write_uint32(4000000000u);
        out.write_float(-1.5e-20f);
        out.write_bool(true);
        out.write_bool(false);
        for (unsigned v : packed)
            out.write_packed_int(v);
        out.write_zstring(ZString("first"));
        out.write_zstring(ZString());
        out.write_ustring(ZUString(long_text.c_str()));
        out.write_ustring(ZUString());
        out.write_qstring_utf8(QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
        out.write_qstring_utf16(QString::fromUtf8("\xe2\x82\xac!"));
        out.write_int16_array(shorts, 5);
        // A marker behind the last value: it reads back as 0xEE only if each reader before it took
        // exactly its own bytes.
        out.write_uint8(0xEE);
        EXPECT_EQ(out.inq_error_state(), 0);
    }
    const std::string data = bytes_of(image);

    for (int piece = 1; piece <= 7; ++piece) {
        SCOPED_TRACE("buffers of " + std::to_string(piece) + " bytes");
        Chain chain(data, piece);
        ZRStream& in = chain.stream;
        uint8_t u8 = 0;
        int8_t i8 = 0;
        int16_t i16 = 0;
        uint16_t u16 = 0;
        int32_t i32 = 0;
        uint32_t u32 = 0;
        float f = 0;
        // Each flag starts as the opposite of what is expected, so a reader that leaves its target
        // alone is noticed.
        bool b1 = false, b2 = true;
        ASSERT_TRUE(in.read_uint8(u8) && in.read_int8(i8) && in.read_int16(i16) && in.read_uint16(u16));
        ASSERT_TRUE(in.read_int32(i32) && in.read_uint32(u32) && in.read_float(f));
        ASSERT_TRUE(in.read_bool(b1) && in.read_bool(b2));
        EXPECT_EQ(u8, 200);
        EXPECT_EQ(i8, -100);
        EXPECT_EQ(i16, -12345);
        EXPECT_EQ(u16, 54321);
        EXPECT_EQ(i32, -2000000000);
        EXPECT_EQ(u32, 4000000000u);
        EXPECT_EQ(f, -1.5e-20f);
        EXPECT_TRUE(b1);
        EXPECT_FALSE(b2);
        for (unsigned v : packed) {
            unsigned got = 0;
            ASSERT_TRUE(in.read_packed_int(got));
            EXPECT_EQ(got, v);
        }
        // Both start with content, since reading an empty string has to replace the old text and
        // not merely succeed.
        ZString z1("old"), z2("old");
        ASSERT_TRUE(in.read_zstring(z1) && in.read_zstring(z2));
        EXPECT_EQ(text_of(z1), "first");
        EXPECT_EQ(z2.inq_length(), 0);
        ZUString u1, u2(u"old");
        ASSERT_TRUE(in.read_ustring(u1, true) && in.read_ustring(u2));
        EXPECT_TRUE(u1 == ZUString(long_text.c_str()));
        EXPECT_EQ(u2.length(), 0);
        EXPECT_EQ(in.inq_line(), 1);  // the one line feed inside the counted string
        QString q1, q2;
        int utf8_bytes = 0;
        ASSERT_TRUE(in.read_qstring_utf8(q1, &utf8_bytes) && in.read_qstring_utf16(q2));
        EXPECT_EQ(q1, QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
        // The text itself is six bytes in UTF-8 (two letters of one byte, two of two bytes); the
        // reported count is one higher.
        EXPECT_EQ(utf8_bytes, 7);
        EXPECT_EQ(q2, QString::fromUtf8("\xe2\x82\xac!"));
        // The array comes back through plain read_int16() calls, which shows that
        // write_int16_array() puts no element count in front.
        for (short s : shorts) {
            int16_t got = 0;
            ASSERT_TRUE(in.read_int16(got));
            EXPECT_EQ(got, s);
        }
        ASSERT_TRUE(in.read_uint8(u8));
        EXPECT_EQ(u8, 0xEE);
        // Taking the last byte does not set the state. STATE_END appears only when a read asks for
        // more than there is, as the next read_uint8() does.
        EXPECT_EQ(in.inq_consumed(), int(data.size()));
        EXPECT_EQ(in.inq_state(), 0);
        EXPECT_FALSE(in.read_uint8(u8));
        EXPECT_EQ(in.inq_state(), ZRStream::STATE_END);
    }
}

// The top two bits of the first byte give the length: 0x is one byte with 7 value bits, 10 two
// bytes with 14, and 11 four bytes with 30, highest byte first. Example: C0 00 40 00 without its
// top two bits is 0x4000, or 16384.
TEST(ZRStreamData, PackedIntegersFromBytes)
{
    struct Case {
        std::string bytes;
        unsigned value;
    };
    // Strings with zero bytes inside need the constructor that takes a length, as the one from a
    // plain literal stops at the first zero.
    const Case cases[] = {
        {"\x7F", 127},
        {std::string("\x80\x80", 2), 128},
        {"\xBF\xFF", 16383},
        {std::string("\xC0\x00\x40\x00", 4), 16384},
        {"\xFF\xFF\xFF\xFF", 0x3FFFFFFF},
    };
    for (const Case& c : cases) {
        Chain chain(c.bytes, 1);
        unsigned v = 0;
        EXPECT_TRUE(chain.stream.read_packed_int(v));
        EXPECT_EQ(v, c.value);
    }
}

// Pins down what a failed read leaves in its target, which differs by reader: packed integers,
// int32 and zstring keep the old value, read_bool() stores false, and read() hands over the bytes
// it did get.
TEST(ZRStreamData, EndOfDataFailsAndSticks)
{
    // Nothing at all.
    {
        ZRMemory empty;
        unsigned v = 5;
        EXPECT_FALSE(empty.read_packed_int(v));
        EXPECT_EQ(v, 5u);
        EXPECT_EQ(empty.inq_state(), ZRStream::STATE_END);
    }
    // A value cut off by the end of the data is a failure, and the target
    // keeps its value.
    {
        // 0xC0 announces a four-byte value, but only three bytes follow in all.
        Chain chain(std::string("\xC0\x01\x02", 3), 2);
        unsigned v = 5;
        EXPECT_FALSE(chain.stream.read_packed_int(v));
        EXPECT_EQ(v, 5u);
        EXPECT_EQ(chain.stream.inq_state(), ZRStream::STATE_END);
    }
    {
        Chain chain("\x12\x34\x56", 1);
        int32_t v = 9;
        // Starts at -1 so that the 0 below proves the count is written even when the read fails at
        // once.
        int got = -1;
        char bytes[8];
        EXPECT_FALSE(chain.stream.read_int32(v));
        EXPECT_EQ(v, 9);
        // Once the state is set every reader fails at once.
        EXPECT_FALSE(chain.stream.read(bytes, 1, false, &got));
        EXPECT_EQ(got, 0);
        EXPECT_EQ(chain.stream.peek(), -1);
        // Unlike the integer readers, read_bool() overwrites its target on failure: true becomes
        // false.
        bool flag = true;
        EXPECT_FALSE(chain.stream.read_bool(flag));
        EXPECT_FALSE(flag);
    }
    {
        Chain chain("abc", 2);
        char bytes[8];
        int got = 0;
        EXPECT_FALSE(chain.stream.read(bytes, 5, false, &got));
        EXPECT_EQ(got, 3);
        EXPECT_EQ(std::string(bytes, 3), "abc");
    }
    {
        // No terminating zero follows, so the string never ends and the target stays as it was.
        Chain chain("abc", 1);
        ZString s("keep");
        EXPECT_FALSE(chain.stream.read_zstring(s));
        EXPECT_EQ(text_of(s), "keep");
    }
}

TEST(ZRStreamData, LongUStringsAreReadInBlocks)
{
    // 300 UTF-16 units, low byte first, running through the alphabet. With buffers of five bytes
    // every other boundary or so falls inside a unit.
    std::string units;
    for (int i = 0; i < 300; ++i)
        units += std::string{char('a' + i % 26), '\0'};
    {
        Chain chain(units + std::string(2, '\0'), 5);
        ZUString u;
        ASSERT_TRUE(chain.stream.read_ustring(u));
        EXPECT_EQ(u.length(), 300);
        EXPECT_EQ(u.inq_char(299), char16_t('a' + 299 % 26));
    }
    {
        // Without the terminating zero unit the read fails, yet the target is not restored: the
        // first full block of 256 units has already been stored, and the other 44 are missing.
        Chain chain(units, 5);
        ZUString u;
        EXPECT_FALSE(chain.stream.read_ustring(u));
        EXPECT_EQ(u.length(), 256);
    }
}

TEST(ZRStreamData, ReadAllSkipAndPeek)
{
    Chain chain("0123456789abcdef", 3);
    ZRStream& in = chain.stream;
    char two[4] = {};
    EXPECT_EQ(in.peek_n(two, 4), 3);  // only the current chunk
    EXPECT_EQ(std::string(two, 3), "012");
    EXPECT_EQ(in.get(), '0');
    // One byte by get() and six skipped leave the position at 7, in the third buffer ("678").
    EXPECT_TRUE(in.skip(6));
    EXPECT_EQ(in.peek(), '7');
    EXPECT_EQ(in.inq_consumed(), 7);
    // Old content shows that read_all() replaces what the buffer holds and does not append to it.
    ZByteBuffer rest("stale");
    EXPECT_TRUE(in.read_all(rest));
    EXPECT_EQ(bytes_of(rest), "789abcdef");
    EXPECT_EQ(in.inq_consumed(), 16);
    // Success and STATE_END go together here: read_all() returns true although it leaves the
    // stream at its end.
    EXPECT_EQ(in.inq_state(), ZRStream::STATE_END);
    EXPECT_EQ(in.peek_n(two, 1), 0);
    EXPECT_TRUE(in.read_all(rest));  // at the end: true and empty
    EXPECT_EQ(rest.size, 0);
    EXPECT_FALSE(in.skip(1));

    Chain shorter("abc", 2);
    EXPECT_FALSE(shorter.stream.skip(4));
    EXPECT_EQ(shorter.stream.inq_state(), ZRStream::STATE_END);
}

// A refused seek is as final as the end of the data: three bytes are still there, but no reader
// gets them. peek_n() returns -1 in this state, where at the end of the data it returns 0, and
// read_all() fails where at the end it succeeds.
TEST(ZRStreamData, MemoryCannotSeek)
{
    ZByteBuffer b("abc");
    ZRMemory in(&b);
    EXPECT_EQ(in.seek(1), -1);
    EXPECT_EQ(in.inq_state(), ZRStream::STATE_UNSUPPORTED);
    uint8_t v;
    EXPECT_FALSE(in.read_uint8(v));
    EXPECT_EQ(in.peek_n(&v, 1), -1);
    ZByteBuffer all;
    EXPECT_FALSE(in.read_all(all));
}

// ---- memory chains and marks ------------------------------------------------

TEST(ZRMemory, RemainingRestAndEmptyBuffers)
{
    // The empty buffer and the null pointer sit between the two with content, so reading has to
    // pass over them without taking them for the end. Only 2 + 3 bytes count as remaining.
    ZByteBuffer a("ab"), empty, c("cde");
    ZRMemory in;
    in.add(&a);
    in.add(&empty);
    in.add(nullptr);
    in.add(&c);
    EXPECT_EQ(in.remaining(), 5);
    EXPECT_TRUE(in.has_remaining(5));
    EXPECT_FALSE(in.has_remaining(6));
    EXPECT_EQ(in.get(), 'a');
    EXPECT_EQ(in.remaining(), 4);
    ZByteBuffer rest;
    EXPECT_TRUE(in.read_rest(rest));
    EXPECT_EQ(bytes_of(rest), "bcde");
    EXPECT_EQ(in.remaining(), 0);
    // read_rest() empties the stream without adding to the consumed count, so only the byte from
    // get() shows. read_all() does count what it takes.
    EXPECT_EQ(in.inq_consumed(), 1);
    EXPECT_EQ(in.peek(), -1);
}

// A stream whose buffers are its own hands a whole unread buffer over without copying;
// anything else (a partly read buffer, two buffers, buffers it may not give away) is
// copied and the buffers stay as they were.
TEST(ZRMemory, RestMovesOnlyAWholeBufferItMayGiveAway)
{
    struct Case {
        bool movable;
        int read_first;     // bytes read before read_rest
        bool second_buffer; // a second buffer with content after the first
        bool moved;
    };
    for (const Case& c : {Case{true, 0, false, true}, Case{false, 0, false, false}, Case{true, 1, false, false},
                          Case{true, 0, true, false}}) {
        ZByteBuffer first("payload"), second("xy");
        // Taken before the read, because a move empties first. Finding this same address in rest
        // afterwards is the proof that nothing was copied.
        const uint8_t* const first_data = first.data;
        ZRMemory in(&first);
        if (c.second_buffer)
            in.add(&second);
        in.set_buffers_movable(c.movable);
        for (int i = 0; i < c.read_first; ++i)
            in.get();
        ZByteBuffer rest;
        ASSERT_TRUE(in.read_rest(rest));
        // One byte read first leaves "ayload"; a second buffer gives "payloadxy".
        const std::string expected = std::string("payload").substr(size_t(c.read_first)) + (c.second_buffer ? "xy" : "");
        EXPECT_EQ(bytes_of(rest), expected);
        EXPECT_EQ(rest.data == first_data, c.moved);
        EXPECT_EQ(first.size, c.moved ? 0 : 7);
        EXPECT_EQ(in.remaining(), 0);
        EXPECT_EQ(in.peek(), -1);
    }
    // Once its first chunk has been looked at, a whole buffer still moves.
    ZByteBuffer only("abc");
    ZRMemory in(&only);
    in.set_buffers_movable(true);
    // Peeking makes the stream load the chunk but consumes nothing, so the buffer still counts as
    // unread.
    EXPECT_EQ(in.peek(), 'a');
    ZByteBuffer rest;
    ASSERT_TRUE(in.read_rest(rest));
    EXPECT_EQ(bytes_of(rest), "abc");
    EXPECT_EQ(in.inq_consumed(), 0);
}

TEST(ZRMemory, MarksGoBackAndLookAhead)
{
    Chain chain("line1\nline2\nend", 4);
    ZRMemory& in = chain.stream;
    ZString text;
    ASSERT_TRUE(in.read_line(text));
    // Taken behind "line1\n": six bytes consumed and one line feed counted. restore() has to bring
    // back both numbers along with the position.
    const ZRMemoryMark mark(in);
    ASSERT_TRUE(in.read_line(text));
    EXPECT_EQ(text_of(text), "line2");
    EXPECT_EQ(in.inq_line(), 2);
    EXPECT_FALSE(ZRMemoryMark(in).same_position(mark));
    in.restore(mark);
    EXPECT_TRUE(ZRMemoryMark(in).same_position(mark));
    EXPECT_EQ(in.inq_line(), 1);
    EXPECT_EQ(in.inq_consumed(), 6);
    ASSERT_TRUE(in.read_line(text));
    EXPECT_EQ(text_of(text), "line2");

    // Advancing a mark walks the chain like reading does.
    ZRMemoryMark ahead = mark;
    // Six bytes are "line2\n", just what the read_line() above took, so both arrive at the same
    // place.
    ahead.advance(6);
    EXPECT_TRUE(ZRMemoryMark(in).same_position(ahead));
    ZRMemoryMark far = mark;
    far.advance(1000);  // stops at the end of the chain
    in.restore(far);
    EXPECT_EQ(in.peek(), -1);
    // The whole text is 6 + 6 + 3 = 15 bytes. The mark was advanced by the nine that were left,
    // not by 1000, and the consumed count follows it.
    EXPECT_EQ(in.inq_consumed(), 15);

    // A mark of another stream is ignored.
    Chain other("xyz", 1);
    in.restore(ZRMemoryMark(other.stream));
    EXPECT_EQ(in.inq_consumed(), 15);
}

TEST(ZRMemory, Describe)
{
    Chain chain("a\nb\nc", 1);
    ZString line;
    chain.stream.read_line(line);
    chain.stream.read_line(line);
    EXPECT_EQ(text_of(chain.stream.describe(false)), "memory:3");
    EXPECT_EQ(text_of(chain.stream.describe(true)), "memory[4]");
    // Memory cannot seek; after the attempt the description carries no line number.
    chain.stream.seek(0);
    EXPECT_EQ(text_of(chain.stream.describe(false)), "memory");
}

// ---- text readers -----------------------------------------------------------

TEST(ZRStreamText, IntegerText)
{
    struct Case {
        const char* text;
        int64_t value;
        int state;
        int next;  // the byte left unread, -1 for none
    };
    // Prefixes and hexadecimal digits depend on case: in "0X1F" the number ends after the 0, and
    // in "0x1f" after the 1. "0b102" gives binary 10, or 2, and leaves the '2'. Leading zeros stay
    // decimal, blanks may follow the sign, and text without digits gives 0 without setting the
    // state.
    const Case cases[] = {
        {"  0x1F", 31, 0, -1},
        {"0X1F", 0, 0, 'X'},
        {"0x1f", 1, 0, 'f'},
        {"0b101 ", 5, 0, ' '},
        {"0b102", 2, 0, '2'},
        {"-0", 0, 0, -1},
        {"+17", 17, 0, -1},
        {"- 17", -17, 0, -1},
        {"abc", 0, 0, 'a'},
        {"", 0, 0, -1},
        {"007", 7, 0, -1},
        {"9223372036854775807", INT64_MAX, 0, -1},
        {"-9223372036854775808", INT64_MIN, 0, -1},
        {"9223372036854775808", 0, ZRStream::STATE_OUT_OF_RANGE, -1},
        {"99999999999999999999", 0, ZRStream::STATE_OUT_OF_RANGE, -1},
    };
    for (const Case& c : cases) {
        Chain chain(c.text, 2);
        int64_t v = 12345;
        chain.stream >> v;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(chain.stream.inq_state(), c.state) << c.text;
        // Only checked without an error, since peek() returns -1 once the state is set, whatever
        // is left.
        if (c.state == 0) {
            EXPECT_EQ(chain.stream.peek(), c.next) << c.text;
        }
    }
}

TEST(ZRStreamText, IntegerTargetsAndRanges)
{
    struct Case {
        const char* text;
        int (*read)(ZRStream&);  // the value read, as int
        int value;
        bool out_of_range;
    };
    // A number too large for its target is stored cut to the target's width and the state reports
    // it: 300 - 256 = 44, and 32768 becomes -32768 in a short. This differs from int64_t, whose
    // overflow stores 0.
    const Case cases[] = {
        {"300", [](ZRStream& s) { unsigned char v; s >> v; return int(v); }, 44, true},
        {"255", [](ZRStream& s) { unsigned char v; s >> v; return int(v); }, 255, false},
        {"-32768", [](ZRStream& s) { short v; s >> v; return int(v); }, -32768, false},
        {"32768", [](ZRStream& s) { short v; s >> v; return int(v); }, -32768, true},
        {"65535", [](ZRStream& s) { unsigned short v; s >> v; return int(v); }, 65535, false},
        {"65536", [](ZRStream& s) { unsigned short v; s >> v; return int(v); }, 0, true},
        {"-2147483648", [](ZRStream& s) { int v; s >> v; return v; }, INT32_MIN, false},
        {"2147483648", [](ZRStream& s) { int v; s >> v; return v; }, INT32_MIN, true},
        {"0xFFFFFFFF", [](ZRStream& s) { unsigned v; s >> v; return int(v); }, -1, false},
        {"4294967296", [](ZRStream& s) { unsigned v; s >> v; return int(v); }, 0, true},
    };
    for (const Case& c : cases) {
        Chain chain(c.text, 3);
        EXPECT_EQ(c.read(chain.stream), c.value) << c.text;
        EXPECT_EQ(chain.stream.inq_state(), c.out_of_range ? ZRStream::STATE_OUT_OF_RANGE : 0) << c.text;
    }
    uint64_t big = 0;
    // The largest 64-bit value, then one more than it.
    Chain max("18446744073709551615 18446744073709551616", 4);
    max.stream >> big;
    EXPECT_EQ(big, UINT64_MAX);
    EXPECT_EQ(max.stream.inq_state(), 0);
    max.stream >> big;
    EXPECT_EQ(max.stream.inq_state(), ZRStream::STATE_OUT_OF_RANGE);
    // Once the state is set the readers leave their targets alone.
    int untouched = 3;
    max.stream >> untouched;
    EXPECT_EQ(untouched, 3);
}

TEST(ZRStreamText, CommentsAndLines)
{
    Chain chain("# note 1\n  # note 2\n\t42 # tail\n  7", 3);
    int a = 0, b = 0;
    chain.stream >> a;
    EXPECT_EQ(a, 42);
    // Counts the line feeds passed: both comment lines lie before the 42. The "# tail" behind it
    // is left for the next reader to skip.
    EXPECT_EQ(chain.stream.inq_line(), 2);
    chain.stream >> b;
    EXPECT_EQ(b, 7);
    EXPECT_EQ(chain.stream.inq_line(), 3);
    EXPECT_EQ(text_of(chain.stream.describe(false)), "memory:4");
}

TEST(ZRStreamText, FloatingPointText)
{
    struct Case {
        const char* text;
        double value;
        int next;
    };
    // The reader first takes a run of characters that can belong to a number, then converts it. So
    // "--1" is used up and gives 0, while 'x' and ',' never enter the run and stay unread.
    const Case cases[] = {
        {"1.5", 1.5, -1},
        {"  -2.25e3,", -2250.0, ','},
        {"+.5", 0.5, -1},
        {"1e-2x", 0.01, 'x'},
        {"1.2.3", 1.2, -1},  // the whole run is taken; the conversion stops inside it
        {"--1", 0.0, -1},
        {"x", 0.0, 'x'},
        {"1e999", HUGE_VAL, -1},
    };
    // Run twice, before and after switching to a locale whose decimal sign is a comma. The results
    // must not change: a conversion that followed the locale would stop at the point and turn 1.5
    // into 1.
    auto check = [&] {
        for (const Case& c : cases) {
            Chain chain(c.text, 2);
            double v = 99;
            chain.stream >> v;
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(chain.stream.peek(), c.next) << c.text;
            float f = 99;
            Chain again(c.text, 2);
            again.stream >> f;
            EXPECT_EQ(f, float(c.value)) << c.text;
        }
    };
    check();
    ScopedLocale german("de_DE.UTF-8");
    if (!german.ok)
        SKIP_OR_FAIL_ON_CI("de_DE.UTF-8 is not installed");
    check();
}

TEST(ZRStreamText, TextWrittenIsReadBackUnderAnyLocale)
{
    auto round_trip = [] {
        // Nine decimals are enough to carry the eight of 6.02214076 without loss, so the value can
        // be compared exactly.
        ZString text;
        text << 3.125 << ' ' << scientific << setprecision(9) << -6.02214076e23 << ' ' << -17 << ' ' << hex
             << 0xBEEFu;
        ZByteBuffer b(text);
        ZRMemory in(&b);
        double x = 0, y = 0;
        int n = 0;
        // The hexadecimal number is read as a word, so its exact characters become part of the
        // result that is compared between locales.
        ZString h;
        in >> x >> y >> n;
        EXPECT_EQ(x, 3.125);
        EXPECT_EQ(y, -6.02214076e23);
        EXPECT_EQ(n, -17);
        in >> h;
        return text_of(text) + "|" + text_of(h);
    };
    const std::string in_c = round_trip();
    ScopedLocale german("de_DE.UTF-8");
    if (!german.ok)
        SKIP_OR_FAIL_ON_CI("de_DE.UTF-8 is not installed");
    EXPECT_EQ(round_trip(), in_c);
}

TEST(ZRStreamText, BoolCharAndWords)
{
    Chain chain(" true no Y 1 0 ", 2);
    bool b[5] = {};
    chain.stream >> b[0];
    EXPECT_TRUE(b[0]);
    EXPECT_EQ(chain.stream.peek(), 'r');  // only the one byte is consumed
    ZString rest;
    // The word reads clear away what the bool reader leaves behind: "rue" after the 't' and "o"
    // after the 'n'.
    chain.stream >> rest >> b[1] >> rest >> b[2] >> b[3] >> b[4];
    EXPECT_FALSE(b[1]);
    EXPECT_TRUE(b[2]);
    EXPECT_TRUE(b[3]);
    EXPECT_FALSE(b[4]);
    EXPECT_EQ(chain.stream.inq_state(), 0);
    // Only a blank is left. Unlike the integer reader, which gives 0 for empty text, the bool
    // reader sets STATE_END.
    chain.stream >> b[0];
    EXPECT_EQ(chain.stream.inq_state(), ZRStream::STATE_END);

    Chain words("  key_1: {x", 3);
    ZString w;
    char c = 0;
    words.stream >> w;
    EXPECT_EQ(text_of(w), "key_1");
    // The colon belongs to no word, so it comes back as a word of its own.
    words.stream >> w;
    EXPECT_EQ(text_of(w), ":");
    words.stream >> c;
    EXPECT_EQ(c, '{');
    words.stream >> c;
    EXPECT_EQ(c, 'x');
}

TEST(ZRStreamText, Lines)
{
    // A carriage return is dropped wherever it stands, so "c\rd" is one line "cd". An empty line
    // still succeeds, and so does a last line without a line feed; only after it does read_line()
    // fail.
    Chain chain("ab\r\nc\rd\n\nlast", 2);
    ZString line;
    ASSERT_TRUE(chain.stream.read_line(line));
    EXPECT_EQ(text_of(line), "ab");
    ASSERT_TRUE(chain.stream.read_line(line));
    EXPECT_EQ(text_of(line), "cd");
    ASSERT_TRUE(chain.stream.read_line(line));
    EXPECT_EQ(text_of(line), "");
    ASSERT_TRUE(chain.stream.read_line(line));
    EXPECT_EQ(text_of(line), "last");
    EXPECT_FALSE(chain.stream.read_line(line));
    EXPECT_EQ(chain.stream.inq_line(), 3);

    Chain skip("skip me\nkeep", 3);
    // Takes the line feed as well; otherwise the next read_line() would return an empty line.
    skip.stream.skip_to_line_end();
    ASSERT_TRUE(skip.stream.read_line(line));
    EXPECT_EQ(text_of(line), "keep");
}

TEST(ZRStreamText, NamesAndDelimitedText)
{
    Chain names(" # c\n  my key : 5", 2);
    ZString name;
    // Returns the character that ended the name. The comment line and the leading blanks are
    // skipped, but the blank before the colon stays in the name.
    EXPECT_EQ(names.stream.read_name(name), ':');
    EXPECT_EQ(text_of(name), "my key ");

    struct Case {
        const char* text;
        const char* stops;
        std::string collected;
        int stop;
    };
    const Case cases[] = {
        {"a\\:b:c", ":;", "a:b", ':'},
        {"x\\n\\t\\r\\\\y;", ":;", "x\n\t\r\\y", ';'},
        {"open", "\"", "open", -1},
        {"1.5, 2", ",]", "1.5", ','},
    };
    for (const Case& c : cases) {
        Chain chain(c.text, 1);
        ZString text;
        EXPECT_EQ(chain.stream.read_until(c.stops, text), c.stop) << c.text;
        EXPECT_EQ(std::string(text.inq_text() ? text.inq_text() : "", size_t(text.inq_length())), c.collected)
            << c.text;
    }
    // A zero byte is text, not a stop.
    Chain zero(std::string("a\0b]", 4), 1);
    ZString text;
    EXPECT_EQ(zero.stream.read_until("]", text), ']');
    EXPECT_EQ(std::string(text.inq_text(), 3), std::string("a\0b", 3));
}

TEST(ZRStreamText, Utf16Lines)
{
    // Here \r\n, \n\r and a lone \r each end one line, unlike in read_line(). With four bytes to a
    // buffer, the first \r closes one buffer and its \n opens the next, so the pair has to be
    // recognised across the boundary.
    const std::u16string text = u"one\r\ntwo\n\rthree\rfour";
    std::string bytes;
    for (char16_t u : text)
        bytes += std::string{char(u & 0xFF), char(u >> 8)};
    Chain chain(bytes, 4);
    std::vector<std::string> lines;
    ZUString line;
    while (chain.stream.read_utf16_line(line))
        lines.push_back(text_of(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(ZRStreamText, CountLines)
{
    // Counting needs no buffers: the five characters hold three line feeds, and the null pointer
    // adds none despite its length of 3.
    ZRMemory in;
    in.count_lines("a\nb\n\n", 5);
    in.count_lines(nullptr, 3);
    EXPECT_EQ(in.inq_line(), 3);
}
