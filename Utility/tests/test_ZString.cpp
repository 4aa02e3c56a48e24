/*
 * Exercises an 8-bit text class that has two empty states, a null pointer and an allocated empty
 * text, along with its array type. Most tests run a table of cases through a loop, and a null
 * expected entry there stands for a null text. Contents are compared through text_of, while
 * inq_text() is checked directly where null and empty must be told apart. The later tests treat
 * the text as a stream: it is appended to, written out with a terminator and read back in pieces.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Utility/tests/UtilityTestSupport.h"

using namespace UtilityTestSupport;

TEST(ZString, NullAndEmptyTextsAreEqualAndSortFirst)
{
    const ZString null_text;
    const ZString empty_text("");
    EXPECT_EQ(null_text.inq_text(), nullptr);
    ASSERT_NE(empty_text.inq_text(), nullptr);
    EXPECT_STREQ(empty_text.inq_text(), "");
    EXPECT_TRUE(null_text.compare_equal(empty_text));
    EXPECT_TRUE(null_text.compare(nullptr));
    EXPECT_TRUE(null_text.compare(""));
    EXPECT_EQ(null_text.compare_order(empty_text), 0);
    EXPECT_EQ(null_text.inq_length(), 0);
    EXPECT_EQ(empty_text.inq_length(), 0);
    // The size counts the terminator, so even a null text reports 1 while its length is 0.
    EXPECT_EQ(null_text.inq_size(), 1);
    EXPECT_TRUE(null_text < ZString("a"));
    // 0x01 is the smallest byte a text can contain, so nothing but an empty text can sort before
    // it.
    EXPECT_TRUE(empty_text < ZString("\x01"));
    EXPECT_FALSE(empty_text < null_text);
    EXPECT_EQ(null_text.inq_char(0), 0);
}

TEST(ZString, ConstructorsFollowTheirNullRules)
{
    EXPECT_EQ(ZString(static_cast<const char*>(nullptr)).inq_text(), nullptr);
    EXPECT_EQ(ZString(static_cast<const void*>(nullptr), 3).inq_text(), nullptr);
    // A count of zero gives a null text, not an allocated empty one, whereas a count of -1 takes
    // the whole text.
    EXPECT_EQ(ZString("abc", 0).inq_text(), nullptr);
    EXPECT_EQ(text_of(ZString("abcdef", 3)), "abc");
    EXPECT_EQ(text_of(ZString("ab\0cd", 5)), "ab");   // stops at a zero byte
    EXPECT_EQ(text_of(ZString("abcdef", -1)), "abcdef");
    EXPECT_EQ(text_of(ZString(ZString("abcdef"), 2)), "ab");
    EXPECT_EQ(text_of(ZString(3, 'x')), "xxx");
    EXPECT_EQ(ZString(0, 'x').inq_text(), nullptr);
    // Narrowing UTF-16: units of 256 and above become '?'; null gives an allocated empty text.
    EXPECT_EQ(text_of(ZString(u"a\u00e9\u4e2d")), std::string("a\xE9?"));
    ASSERT_NE(ZString(static_cast<const char16_t*>(nullptr)).inq_text(), nullptr);

    ZString moved_from("text");
    // The move leaves its source as a null text.
    ZString moved(std::move(moved_from));
    EXPECT_EQ(text_of(moved), "text");
    EXPECT_EQ(moved_from.inq_text(), nullptr);

    ZString copy(moved);
    // A copy has its own buffer; the self-assignment below must keep that buffer's content.
    EXPECT_NE(copy.inq_text(), moved.inq_text());
    copy = copy;
    EXPECT_EQ(text_of(copy), "text");
    copy.assign(nullptr);
    EXPECT_EQ(copy.inq_text(), nullptr);
}

TEST(ZString, SubstringsCountFromEitherEnd)
{
    struct Case
    {
        int start, count;
        const char* expected;  // null: the empty (null) text
    };
    // A negative start counts from the end: -2 in a text of six starts at index 4 and gives "ef".
    // A count of -1 runs to the end, and a count that is too large is clipped, so start 2 with
    // count 10 gives "cdef". A start at or past the end selects nothing.
    const Case cases[] = {
        {-2, -1, "ef"},  {2, 10, "cdef"}, {6, 3, nullptr}, {6, -1, nullptr}, {0, 3, "abc"},
        {-3, 2, "de"},   {1, 0, nullptr}, {9, 1, nullptr}, {0, -1, "abcdef"},
        // Before the text: the part that lies before it is cut off the count (-4 + 5 leaves 1);
        // a window that ends before the text selects nothing, not the whole text.
        {-10, 5, "a"},   {-10, 3, nullptr}, {-10, 4, nullptr}, {-10, -1, "abcdef"}, {-7, 1, nullptr},
    };
    const ZString text("abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
        // The same window is taken by three routes, from a text, through mid() and from a plain
        // pointer, and they must agree.
        const ZString a(text, c.start, c.count);
        const ZString b = text.mid(c.start, c.count);
        const ZString d("abcdef", c.start, c.count);
        // An empty selection is a null text in all three forms, so the pointer itself is checked.
        if (c.expected == nullptr) {
            EXPECT_EQ(a.inq_text(), nullptr);
            EXPECT_EQ(b.inq_text(), nullptr);
            EXPECT_EQ(d.inq_text(), nullptr);
        } else {
            EXPECT_EQ(text_of(a), c.expected);
            EXPECT_EQ(text_of(b), c.expected);
            EXPECT_EQ(text_of(d), c.expected);
        }
    }
}

TEST(ZString, LeftRightMiddleDifferAtTheEdges)
{
    struct Case
    {
        char op;
        int a, b;
        const char* expected;
    };
    // left() and right() give the whole text when the count is too large. middle() gives the whole
    // text when the window does not fit (2 + 5 is past 4), where mid() would clip it.
    const Case cases[] = {
        {'L', 10, 0, "abcd"}, {'L', 2, 0, "ab"}, {'L', 0, 0, ""},
        {'R', 10, 0, "abcd"}, {'R', 2, 0, "cd"}, {'R', 4, 0, "abcd"},
        {'M', 2, 5, "abcd"},  {'M', 1, 2, "bc"}, {'M', 2, 2, "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.a << " " << c.b);
        const ZString original("abcd");
        ZString in_place(original);
        ZString copied;
        // Each operation runs once in place and once through its copying twin, which must give the
        // same text and leave the original alone.
        switch (c.op) {
        case 'L': in_place.left(c.a); copied = original.inq_left(c.a); break;
        case 'R': in_place.right(c.a); copied = original.inq_right(c.a); break;
        default: in_place.middle(c.a, c.b); copied = original.inq_middle(c.a, c.b); break;
        }
        EXPECT_EQ(text_of(in_place), c.expected);
        EXPECT_EQ(text_of(copied), c.expected);
        EXPECT_EQ(text_of(original), "abcd");
    }
}

TEST(ZString, FindsCharactersAndTexts)
{
    const ZString s("abcabc");
    EXPECT_EQ(s.find('b'), 1);
    EXPECT_EQ(s.find('b', 2), 4);
    EXPECT_EQ(s.find('z'), -1);
    EXPECT_EQ(s.find("ca"), 2);
    EXPECT_EQ(s.find("abc", 1), 3);
    EXPECT_EQ(s.find("abcd"), -1);
    // An empty pattern matches at the start position itself, but a start at the end of the text
    // finds nothing for a real pattern.
    EXPECT_EQ(s.find("", 2), 2);
    EXPECT_EQ(s.find("a", 6), -1);
    EXPECT_EQ(s.find_last('a'), 3);
    EXPECT_EQ(s.find_last('z'), -1);
    EXPECT_EQ(ZString().find('a'), -1);
    EXPECT_EQ(ZString().find("a"), -1);

    EXPECT_EQ(z_strlen(nullptr), 0);
    EXPECT_EQ(z_strlen("abc"), 3);
    EXPECT_EQ(z_strfind("hello", "llo"), 2);
    EXPECT_EQ(z_strfind("hello", "x"), -1);
    // Here an empty pattern is not found, unlike in the member find().
    EXPECT_EQ(z_strfind("hello", ""), -1);
    EXPECT_EQ(z_strfind(nullptr, "a"), -1);
}

TEST(ZString, ComparesBytesUnsignedAndIgnoresOnlyAsciiCase)
{
    EXPECT_TRUE(ZString("\xC3") > ZString("z"));  // 0xC3 orders after 'z' as an unsigned byte
    EXPECT_TRUE(ZString("ab") < ZString("abc"));
    EXPECT_EQ(ZString("b").compare_order(ZString("a")), 1);
    EXPECT_EQ(ZString("a").compare_order(ZString("b")), -1);
    EXPECT_EQ(ZString("ABC").compare_nocase(ZString("abd")), -1);
    EXPECT_EQ(ZString("abd").compare_nocase(ZString("ABC")), 1);
    EXPECT_TRUE(ZString("Hello_World").equal_nocase(ZString("hELLO_wORLD")));
    EXPECT_FALSE(ZString("\xC9").equal_nocase(ZString("\xE9")));  // Latin-1 letters are bytes, not letters
    // Letters fold to lower case, so '_' (0x5F) orders before 'A' (as 'a', 0x61).
    EXPECT_EQ(ZString("_").compare_nocase(ZString("A")), -1);
    // Without folding, 'A' is 0x41 and '_' comes after it. The result is 1, not the byte
    // difference of 30, so callers get only the order.
    EXPECT_EQ(ZString("_").compare_order(ZString("A")), 1);

    // Digits, spaces and the byte 0xC9 must pass through both conversions unchanged.
    ZString s("MiXeD 123 \xC9");
    s.make_lower();
    EXPECT_EQ(text_of(s), "mixed 123 \xC9");
    s.make_upper();
    EXPECT_EQ(text_of(s), "MIXED 123 \xC9");
}

TEST(ZString, ConcatenationKeepsNullRules)
{
    EXPECT_EQ((ZString() + ZString()).inq_text(), nullptr);
    // The result is null only if both sides are null; an allocated empty text on one side is
    // enough to make it allocated.
    EXPECT_NE((ZString() + ZString("")).inq_text(), nullptr);
    EXPECT_EQ(text_of(ZString("ab") + ZString("cd")), "abcd");
    EXPECT_EQ(text_of(ZString("ab") + "cd"), "abcd");
    EXPECT_EQ(text_of("ab" + ZString("cd")), "abcd");
    EXPECT_EQ(text_of(ZString("ab") + 'c'), "abc");

    ZString s;
    // Appending a null pointer or a null text to a null text must not allocate.
    s += static_cast<const char*>(nullptr);
    EXPECT_EQ(s.inq_text(), nullptr);
    s += ZString();
    EXPECT_EQ(s.inq_text(), nullptr);
    s += "x";
    s += 'y';
    s += ZString("z");
    EXPECT_EQ(text_of(s), "xyz");
    s.append("12345", 2);
    // The append stops at the zero byte, so only the '9' arrives although the count is 3.
    s.append("9\0" "8", 3);
    // A negative count appends nothing here, whereas in the constructor -1 means the whole text.
    s.append("ignored", -1);
    s.append(nullptr, 3);
    EXPECT_EQ(text_of(s), "xyz129");
}

TEST(ZString, TrimsAsciiWhiteSpaceOnly)
{
    struct Case
    {
        const char* in;
        const char* expected;  // null: the text becomes null
    };
    // Space, tab, carriage return, line feed, vertical tab and form feed are removed from both
    // ends, and inner spaces stay. A text made up only of these becomes null.
    const Case cases[] = {
        {"  ab c  ", "ab c"}, {" \t\r\n\v\f", nullptr}, {"x", "x"}, {"\t x \n", "x"},
        {"\xA0x\xA0", "\xA0x\xA0"},  // bytes of 128 and above are never white space
    };
    for (const Case& c : cases) {
        ZString s(c.in);
        s.trim();
        if (c.expected == nullptr)
            EXPECT_EQ(s.inq_text(), nullptr) << c.in;
        else
            EXPECT_EQ(text_of(s), c.expected) << c.in;
    }
}

TEST(ZString, ReplacesNonOverlappingOccurrences)
{
    struct Case
    {
        const char *text, *pattern, *replacement, *expected;  // expected null: null text
    };
    // The search runs from the left and goes on after each match: in "aaa" the first two letters
    // become "b" and the last 'a' stays, giving "ba". An empty pattern changes nothing, and a
    // result without characters is a null text.
    const Case cases[] = {
        {"abab", "ab", "", nullptr}, {"aaa", "aa", "b", "ba"}, {"a.b.c", ".", "::", "a::b::c"},
        {"abc", "x", "y", "abc"},    {"abc", "", "y", "abc"},  {"xabcx", "abc", "", "xx"},
    };
    for (const Case& c : cases) {
        ZString s(c.text);
        s.replace_all(ZString(c.pattern), ZString(c.replacement));
        if (c.expected == nullptr)
            EXPECT_EQ(s.inq_text(), nullptr) << c.text;
        else
            EXPECT_EQ(text_of(s), c.expected) << c.text;
    }

    ZString lines("a\nb");
    lines.to_crlf();
    EXPECT_EQ(text_of(lines), "a\r\nb");
    // to_crlf() puts a carriage return before every line feed without looking for an existing one,
    // so it must be applied only once. strip_cr() removes both of them.
    lines.to_crlf();
    EXPECT_EQ(text_of(lines), "a\r\r\nb");
    lines.strip_cr();
    EXPECT_EQ(text_of(lines), "a\nb");
}

TEST(ZString, ParsesIntegersWithPrefixes)
{
    struct Case
    {
        const char* text;
        bool ok;
        int64_t value;
        int base;
    };
    // Leading white space and a minus sign are accepted, a plus sign is not. Leading zeros stay
    // decimal, so "007" is 7 in base 10. Parsing stops at the first character that is no digit of
    // the base: "0b12" gives 1, while "0b2" has no digit after its prefix and fails, as does "ff"
    // without a prefix.
    const Case cases[] = {
        {"  -0x1F", true, -31, 16}, {"0b101", true, 5, 2},   {"12abc", true, 12, 10},
        {"007", true, 7, 10},       {"0XfF", true, 255, 16}, {"0B11", true, 3, 2},
        {"\t\n42", true, 42, 10},   {"-0", true, 0, 10},     {"0b12", true, 1, 2},
        {"+5", false, 0, 0},        {"0x", false, 0, 0},     {"", false, 0, 0},
        {"   ", false, 0, 0},       {"-", false, 0, 0},      {"0b2", false, 0, 0},
        {"ff", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // These start values show that a failed parse leaves the caller's variable untouched; the
        // base is checked only after success.
        int64_t value = 777;
        int base = -1;
        EXPECT_EQ(ZString(c.text).parse_integer(value, &base), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 777);
        if (c.ok) {
            EXPECT_EQ(base, c.base);
        }
    }
    int64_t value = 1;
    // The base pointer may be null when the caller does not need it.
    EXPECT_FALSE(ZString().parse_integer(value, nullptr));
    EXPECT_TRUE(ZString("0x10").parse_integer(value, nullptr));
    EXPECT_EQ(value, 16);
}

TEST(ZString, ChecksIntegerRanges)
{
    struct Case
    {
        const char* text;
        bool int_ok, uint_ok;
    };
    // The limits are those of the 32-bit types. Hexadecimal text gets no special treatment:
    // 0xFFFFFFFF is 4294967295, which is too large for an int and does not turn into -1.
    const Case cases[] = {
        {"2147483647", true, true},  {"2147483648", false, true}, {"-2147483648", true, false},
        {"-2147483649", false, false}, {"4294967295", false, true}, {"4294967296", false, false},
        {"-1", true, false},         {"0xFFFFFFFF", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int i = 5;
        unsigned u = 5;
        EXPECT_EQ(ZString(c.text).to_int(i), c.int_ok);
        EXPECT_EQ(ZString(c.text).to_uint(u), c.uint_ok);
        // A value out of range must leave the output at its old value instead of storing a
        // truncated one.
        if (!c.int_ok) {
            EXPECT_EQ(i, 5);
        }
        if (!c.uint_ok) {
            EXPECT_EQ(u, 5u);
        }
    }
    unsigned u = 0;
    EXPECT_TRUE(ZString("4294967295").to_uint(u));
    EXPECT_EQ(u, 4294967295u);
    int i = 0;
    int base = 0;
    // The sign counts before the range check: 0x80000000 alone does not fit an int, but its
    // negative is exactly INT32_MIN.
    EXPECT_TRUE(ZString("-0x80000000").to_int(i, &base));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(base, 16);
}

TEST(ZString, ParsesFloatingPointText)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // Unlike the integer parser this one accepts a plus sign. It also stops at the first character
    // that does not fit, so "3,25" gives 3 and the rest is ignored.
    const Case cases[] = {
        {"3.25", true, 3.25}, {"  -0.5xyz", true, -0.5}, {"1e3", true, 1000.0}, {"+2", true, 2.0},
        {".5", true, 0.5},    {"3,25", true, 3.0},       {"abc", false, 0.0},   {"", false, 0.0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so finding it afterwards proves that a failed call wrote nothing.
        double v = -99.0;
        EXPECT_EQ(ZString(c.text).to_double(v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99.0) << c.text;
    }
    double v = 0;
    EXPECT_FALSE(ZString().to_double(v));
}

TEST(ZString, NumberTextIgnoresTheProcessLocale)
{
    ScopedLocale guard("de_DE.UTF-8");
    if (!guard.ok)
        SKIP_OR_FAIL_ON_CI("de_DE.UTF-8 is not installed");
    // The decimal comma locale is active for the C library...
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5");
    // ...but the strings read and write the C form.
    double v = 0;
    EXPECT_TRUE(ZString("3.25").to_double(v));
    EXPECT_EQ(v, 3.25);
    EXPECT_TRUE(ZString("3,25").to_double(v));
    EXPECT_EQ(v, 3.0);
    // The 16-bit text follows the same rule, and skips leading spaces too.
    EXPECT_TRUE(ZUString(u"  6.5").to_double(v));
    EXPECT_EQ(v, 6.5);

    ZString written;
    // A double is written with six decimals and a point, and the integer without the group
    // separators of the active locale.
    written << 2.5 << ' ' << 1234567;
    EXPECT_EQ(text_of(written), "2.500000 1234567");
}

TEST(ZString, ManySmallAppendsKeepEveryCharacter)
{
    ZString s;
    std::string expected;
    // The letters cycle through the alphabet, so a character lost or doubled while the buffer
    // grows shifts everything after it and shows up in the comparison.
    for (int i = 0; i < 100000; ++i) {
        const char c = char('a' + i % 26);
        s += c;
        expected += c;
    }
    EXPECT_EQ(s.inq_length(), 100000);
    EXPECT_EQ(text_of(s), expected);
}

// Appends reuse room left by earlier appends; every other edit must leave the text and
// its length exactly as if the text had been built afresh.
TEST(ZString, EditsBetweenAppendsKeepTheText)
{
    // Starting from "ab" this returns "ab0123456789", built by ten separate appends so that the
    // buffer may have room to spare when the edit runs.
    auto grown = [](const char* start) {
        ZString s(start);
        for (const char* p = "0123456789"; *p != 0; ++p)
            s += *p;
        return s;
    };
    struct Case
    {
        const char* what;
        const char* start;  // the text before ten single-character appends
        void (*edit)(ZString&);
        const char* expected;  // after the edit and a final append of "!"
    };
    // After left(3) the "!" must land at index 3, not at the former end at index 12. The two
    // "self" cases append from the text's own buffer, which must still be readable if the append
    // has to move to a larger one. In "zero byte" and "bytes" the visible text ends at the inner
    // zero, so the next append goes there.
    const Case cases[] = {
        {"left", "ab", [](ZString& s) { s.left(3); }, "ab0!"},
        {"right", "ab", [](ZString& s) { s.right(2); }, "89!"},
        {"middle", "ab", [](ZString& s) { s.middle(2, 3); }, "012!"},
        {"replace", "ab", [](ZString& s) { s.replace_all("345", "-"); }, "ab012-6789!"},
        {"trim", " ab", [](ZString& s) { s.trim(); }, "ab0123456789!"},
        {"upper", "ab", [](ZString& s) { s.make_upper(); }, "AB0123456789!"},
        {"self", "ab", [](ZString& s) { s += s; }, "ab0123456789ab0123456789!"},
        {"self part", "ab", [](ZString& s) { s.append(s.inq_text() + 2, 3); }, "ab0123456789012!"},
        {"zero byte", "ab", [](ZString& s) { s.write("x\0y", 3); }, "ab0123456789x!"},
        {"assign", "ab", [](ZString& s) { s = ZString("q"); }, "q!"},
        {"move", "ab", [](ZString& s) { s = ZString(std::move(s)); }, "ab0123456789!"},
        {"free", "ab", [](ZString& s) { s.free_text(); }, "!"},
        {"bytes", "ab", [](ZString& s) { s.set_bytes("k\0m", 3); }, "k!"},
    };
    for (const Case& c : cases) {
        ZString s = grown(c.start);
        c.edit(s);
        // This append is the real check: if an edit left an outdated length behind, the "!" would
        // end up in the wrong place.
        s += "!";
        EXPECT_EQ(text_of(s), c.expected) << c.what;
        EXPECT_EQ(s.inq_length(), int(std::strlen(c.expected))) << c.what;
    }

    // A copy and the original grow apart.
    ZString a = grown("ab");
    // The copy is taken while the original may have spare room; neither append may show up in the
    // other text.
    ZString b(a);
    a += 'x';
    b += 'y';
    EXPECT_EQ(text_of(a), "ab0123456789x");
    EXPECT_EQ(text_of(b), "ab0123456789y");
    ZString moved(std::move(a));
    moved += 'z';
    EXPECT_EQ(text_of(moved), "ab0123456789xz");
    EXPECT_EQ(a.inq_text(), nullptr);
    // A moved-from text can be used again and starts from nothing, without remains of its old
    // content or length.
    a += 'w';
    EXPECT_EQ(text_of(a), "w");
}

TEST(ZString, IsAStreamThatAppends)
{
    ZString s("x=");
    s << 42 << ' ' << "ok";
    EXPECT_EQ(text_of(s), "x=42 ok");

    // Written bytes are copied as they are, so a zero byte ends the visible text.
    ZString z;
    EXPECT_TRUE(z.write("ab\0cd", 5));
    EXPECT_EQ(text_of(z), "ab");
    // Writing zero bytes succeeds and changes nothing.
    EXPECT_TRUE(z.write("x", 0));
    EXPECT_EQ(text_of(z), "ab");

    // clear() also resets the text format; free_text() keeps it.
    ZString h;
    // The format set here stays with the text for later numbers: 255 becomes "FF", in capitals and
    // without a prefix.
    h << hex;
    h << 255;
    EXPECT_EQ(text_of(h), "FF");
    h.free_text();
    h << 255;
    EXPECT_EQ(text_of(h), "FF");
    h.clear();
    EXPECT_EQ(h.inq_text(), nullptr);
    h << 255;
    EXPECT_EQ(text_of(h), "255");
}

TEST(ZString, SetBytesKeepsInnerZeros)
{
    ZString s;
    s.set_bytes("a\0b", 3);
    ASSERT_NE(s.inq_text(), nullptr);
    // Four bytes are compared: the three that were set and the terminator added after them.
    EXPECT_EQ(std::memcmp(s.inq_text(), "a\0b\0", 4), 0);
    // The length is counted up to the first zero byte, so it is 1 although three bytes are stored.
    EXPECT_EQ(s.inq_length(), 1);
    // Zero bytes give an allocated empty text here, whereas the constructor with a count of zero
    // gives null.
    s.set_bytes("", 0);
    ASSERT_NE(s.inq_text(), nullptr);
    EXPECT_EQ(s.inq_length(), 0);
}

TEST(ZString, Utf8FormOfAUString)
{
    const ZUString e_acute(u"\u00e9");
    // Building from a ZUString encodes as UTF-8, so U+00E9 becomes the two bytes C3 A9. Building
    // from a plain char16_t pointer narrows each unit to one byte instead.
    const ZString utf8(e_acute);
    ASSERT_EQ(utf8.inq_length(), 2);
    EXPECT_EQ(uint8_t(utf8.inq_char(0)), 0xC3);
    EXPECT_EQ(uint8_t(utf8.inq_char(1)), 0xA9);
    // Widening the 8-bit text is Latin-1: two code units, not the original character.
    const ZUString widened(utf8.inq_text());
    EXPECT_EQ(widened.length(), 2);
    EXPECT_FALSE(widened == e_acute);
    EXPECT_TRUE(ZUString::from_utf8(utf8.inq_text()) == e_acute);

    // The braces matter: with parentheses this line would declare a function instead of a
    // variable.
    const ZString empty{ZUString()};
    ASSERT_NE(empty.inq_text(), nullptr);
    EXPECT_EQ(empty.inq_length(), 0);
}

TEST(ZString, StringFormRoundTripsAcrossChunks)
{
    ByteSink sink;
    // Each text is written as its bytes and one zero. A null and an empty text both become a
    // single zero, so a reader cannot tell them apart.
    ZString("hello").write_to(sink);
    ZString().write_to(sink);
    ZString("").write_to(sink);
    ZString("x").write_to(sink);
    // The three zeros in a row are the end of "hello" and the two texts without characters.
    const std::vector<uint8_t> expected = {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 'x', 0};
    EXPECT_EQ(sink.bytes, expected);

    // The sizes make a text span several chunks or let one chunk hold several texts; with 64 all
    // ten bytes fit into one. A read must not lose bytes that belong to the next text.
    for (int chunk : {1, 2, 3, 64}) {
        SCOPED_TRACE(chunk);
        ChunkSource source(sink.bytes, chunk);
        ZString a("old"), b("old"), c("old"), d("old"), e("keep");
        EXPECT_TRUE(a.read_from(source));
        EXPECT_TRUE(b.read_from(source));
        EXPECT_TRUE(c.read_from(source));
        EXPECT_TRUE(d.read_from(source));
        EXPECT_EQ(text_of(a), "hello");
        EXPECT_EQ(b.inq_length(), 0);
        EXPECT_EQ(c.inq_length(), 0);
        EXPECT_EQ(text_of(d), "x");
        // The four texts have used up the source, so a fifth read fails and must not touch its
        // target.
        EXPECT_FALSE(e.read_from(source));
        EXPECT_EQ(text_of(e), "keep");
    }

    // A text whose terminator is missing is refused and the target keeps its text.
    ChunkSource truncated({'a', 'b'}, 1);
    ZString t("old");
    EXPECT_FALSE(t.read_from(truncated));
    EXPECT_EQ(text_of(t), "old");
}

TEST(ZStringArray, CopiesResizesAndCompares)
{
    ZStringArray a(3);
    EXPECT_EQ(a.count, 3);
    a.at(0) = "x";
    a.at(2) = "z";
    // The copy is independent: changing its second entry makes the arrays differ, and the entry in
    // the source stays empty.
    ZStringArray b(a);
    EXPECT_TRUE(a == b);
    b.at(1) = "y";
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.at(1).inq_length(), 0);

    b.resize(2);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(text_of(b.at(1)), "y");
    // Growing again keeps the entries that survived the shrink and adds empty ones after them.
    b.resize(4);
    EXPECT_EQ(text_of(b.at(0)), "x");
    EXPECT_EQ(b.at(3).inq_length(), 0);
    b.resize(0);
    EXPECT_EQ(b.count, 0);
    // An array resized to zero holds no storage at all.
    EXPECT_EQ(b.items, nullptr);

    ZStringArray c;
    c = a;
    EXPECT_TRUE(c == a);
    ZStringArray d(std::move(c));
    // A move empties the source array, so its count must drop to zero along with its items.
    EXPECT_EQ(c.count, 0);
    EXPECT_TRUE(d == a);
    EXPECT_FALSE(d == ZStringArray(2));
}
