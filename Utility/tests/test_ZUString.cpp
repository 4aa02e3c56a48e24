/*
 * Exercises a string class made of UTF-16 code units: conversion to and from Qt, UTF-8 and
 * Latin-1, then comparison, editing, searching and number parsing. Contents are mostly compared
 * through ustr, which copies the text into a std::u16string. Where a missing text must be told
 * apart from an empty one, the tests look at the raw inq_text pointer instead. Positions and
 * lengths count code units, so an emoji takes two. The tests build their own strings and share no
 * state, so they do not depend on their order.
 */
#include <gtest/gtest.h>

#include <string>

#include <QString>

#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

namespace {

// Null text comes back as an empty string, because constructing std::u16string from a null pointer
// is undefined. A comparison through ustr therefore cannot tell null from empty; check inq_text
// for that.
std::u16string ustr(const ZUString& s)
{
    return s.inq_text() != nullptr ? std::u16string(s.inq_text()) : std::u16string();
}

} // namespace

TEST(ZUString, NonBmpTextRoundTripsThroughQtAndUtf8)
{
    // U+1F600 (emoji) and U+10437 (Deseret) need surrogate pairs; U+00E9 and U+4E2D do not.
    const QString original = QString::fromUtf8("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF0\x90\x90\xB7z");
    const ZUString u = ZUString::from_qstring(original);
    // Three single units, two surrogate pairs and the final z give 3 + 4 + 1 = 8. This is an
    // ASSERT because the indexed reads below rely on the length.
    ASSERT_EQ(u.length(), 8);
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0x200, to 0xDC00.
    EXPECT_EQ(u.inq_char(3), char16_t(0xD83D));
    EXPECT_EQ(u.inq_char(4), char16_t(0xDE00));
    EXPECT_EQ(u.to_qstring(), original);

    const ZString utf8(u);
    EXPECT_STREQ(utf8.inq_text(), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF0\x90\x90\xB7z");
    EXPECT_TRUE(ZUString::from_utf8(utf8.inq_text()) == u);
    EXPECT_EQ(QString::fromUtf8(utf8.inq_text()), original);  // Qt as the oracle of the UTF-8 form

    // Units are copied exactly: a lone surrogate survives the Qt round trip.
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y', 0};
    // A lone 0xD800 has no valid UTF-8 form, so this passes only if the units go to QString and
    // back without a detour through UTF-8.
    EXPECT_TRUE(ZUString::from_qstring(ZUString(lone).to_qstring()) == ZUString(lone));
    // A leading U+FEFF or U+FFFE is text, not a byte-order mark.
    for (char16_t first : {char16_t(0xFEFF), char16_t(0xFFFE)}) {
        const char16_t marked[] = {first, u'a', 0};
        const QString q = ZUString(marked).to_qstring();
        ASSERT_EQ(q.size(), 2);
        EXPECT_EQ(q.at(0).unicode(), first);
        EXPECT_EQ(q.at(1).unicode(), u'a');
    }
}

TEST(ZUString, ConversionsFollowTheirNullRules)
{
    // A default string and one built from a null char16_t pointer both hold a null text pointer,
    // while a null char pointer gives an empty but non-null text. The casts choose the overload,
    // which a bare nullptr would not do clearly.
    EXPECT_EQ(ZUString().inq_text(), nullptr);
    EXPECT_EQ(ZUString(static_cast<const char16_t*>(nullptr)).inq_text(), nullptr);
    ASSERT_NE(ZUString(static_cast<const char*>(nullptr)).inq_text(), nullptr);
    // A null QString becomes empty text, never a null pointer. from_utf8 differs: it keeps null as
    // null and "" as non-null empty text.
    ASSERT_NE(ZUString::from_qstring(QString()).inq_text(), nullptr);
    EXPECT_EQ(ZUString::from_utf8(nullptr).inq_text(), nullptr);
    ASSERT_NE(ZUString::from_utf8("").inq_text(), nullptr);
    EXPECT_TRUE(ZUString().to_qstring().isEmpty());
    // Malformed UTF-8 is replaced, not dropped.
    EXPECT_EQ(ustr(ZUString::from_utf8("a\xFF" "b")), u"a\uFFFDb");

    // 8-bit text widens as Latin-1.
    EXPECT_EQ(ustr(ZUString("caf\xE9")), u"caf\u00e9");
    ZUString s(u"x");
    // The byte 0xFF must widen to U+00FF. Where char is signed, a plain conversion would
    // sign-extend it to 0xFFFF.
    s.append("\xFF!");
    EXPECT_EQ(ustr(s), u"x\u00ff!");

    EXPECT_EQ(ustr(ZUString(u"abcdef", 3)), u"abc");
    // A zero length yields null text even though the source pointer is valid.
    EXPECT_EQ(ZUString(static_cast<const void*>(u"abc"), 0).inq_text(), nullptr);
    EXPECT_EQ(ustr(ZUString(3, u'\u00e9')), u"\u00e9\u00e9\u00e9");
    // A negative start counts from the end, so -2 in six units means index 4, and a count of -1
    // takes everything from there.
    EXPECT_EQ(ustr(ZUString(u"abcdef", -2, -1)), u"ef");
    // Only four units follow index 2, so the count of 10 is cut down to 4.
    EXPECT_EQ(ustr(ZUString(ZUString(u"abcdef"), 2, 10)), u"cdef");

    ZUString c;
    ZUString(u"copy").copy_to(c);
    EXPECT_EQ(ustr(c), u"copy");
    EXPECT_EQ(ustr(c.copy()), u"copy");
}

TEST(ZUString, ComparesUnitsUnsignedAndFoldsUnicodeCase)
{
    // A surrogate (0xD83D) orders before a private-use unit (0xE000) as unsigned 16-bit values.
    EXPECT_TRUE(ZUString(u"\U0001F600") < ZUString(u"\uE000"));
    // Comparison treats null and empty text as equal, although inq_text tells them apart.
    EXPECT_TRUE(ZUString() == ZUString(u""));
    EXPECT_TRUE(ZUString(u"abc") == u"abc");
    EXPECT_TRUE(ZUString() == static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(ZUString(u"b") > ZUString(u"a"));
    // A prefix orders before the longer text. The result is compared with exactly -1, so a
    // different negative value would fail.
    EXPECT_EQ(ZUString(u"a").compare_order(ZUString(u"ab")), -1);
    EXPECT_TRUE(ZUString(u"\u00c9t\u00c9").equal_nocase(ZUString(u"\u00e9T\u00e9")));
    EXPECT_EQ(ZUString(u"ABC").compare_nocase(ZUString(u"abd")), -1);
    EXPECT_TRUE(ZUString(u"hello world").contains(ZUString(u"o w")));
    EXPECT_FALSE(ZUString(u"hello").contains(ZUString(u"z")));

    // The full Unicode upper case of U+00DF is the two letters SS, which would change the length;
    // the expected text keeps it as it is.
    ZUString s(u"Stra\u00dfe \u00c9t\u00e9");
    s.make_upper();
    EXPECT_EQ(ustr(s), u"STRA\u00dfE \u00c9T\u00c9");  // one unit stays one unit
    s.make_lower();
    EXPECT_EQ(ustr(s), u"stra\u00dfe \u00e9t\u00e9");
}

TEST(ZUString, EditsAndSearchesLikeTheByteString)
{
    // Units: a at 0, the first emoji at 1 and 2, b at 3, the second emoji at 4 and 5. A search
    // from 1 includes index 1 itself, while one from 2 starts inside the first pair and must go on
    // to 4.
    ZUString s(u"a\U0001F600b\U0001F600");
    EXPECT_EQ(s.find(u'b'), 3);
    EXPECT_EQ(s.find(ZUString(u"\U0001F600"), 1), 1);
    EXPECT_EQ(s.find(ZUString(u"\U0001F600"), 2), 4);
    EXPECT_EQ(s.find_last(u'a'), 0);
    s.replace_all(ZUString(u"\U0001F600"), ZUString(u"-"));
    EXPECT_EQ(ustr(s), u"a-b-");

    ZUString t(u"ab\ncd");
    t.to_crlf();
    EXPECT_EQ(ustr(t), u"ab\r\ncd");
    t.strip_cr();
    EXPECT_EQ(ustr(t), u"ab\ncd");

    // Trimming covers Unicode spaces as well as ASCII ones: the ideographic, no-break and em space
    // all go.
    ZUString w(u"\u3000\u00a0 text\t\u2003");
    w.trim();
    EXPECT_EQ(ustr(w), u"text");
    ZUString blank(u" \u3000\r\n");
    blank.trim();
    // Trimming away the whole text leaves null, not an empty string.
    EXPECT_EQ(blank.inq_text(), nullptr);

    ZUString r(u"abcd");
    // right and middle change the string itself, while inq_left, inq_right and mid return a
    // result. A count beyond the length takes the whole text.
    r.right(10);
    EXPECT_EQ(ustr(r), u"abcd");
    r.middle(1, 2);
    EXPECT_EQ(ustr(r), u"bc");
    EXPECT_EQ(ustr(ZUString(u"abcd").inq_left(10)), u"abcd");
    EXPECT_EQ(ustr(ZUString(u"abcd").inq_right(2)), u"cd");
    // Start -3 in four units is index 1, so two units from there give "bc".
    EXPECT_EQ(ustr(ZUString(u"abcd").mid(-3, 2)), u"bc");

    ZUString n;
    // The smallest int is written as a difference because 2147483648 does not fit an int literal.
    // Appending also has to work on a string that starts out null.
    n.append_int(-2147483647 - 1);
    n += u'/';
    n.append_int(0);
    n += u"!";
    n.append(u"xyz", 2);
    EXPECT_EQ(ustr(n), u"-2147483648/0!xy");
    EXPECT_EQ(ustr(ZUString(u"a") + u"b" + u'c' + ZUString(u"d")), u"abcd");
    EXPECT_EQ(ustr(u"x" + ZUString(u"y")), u"xy");
    // Joining two null strings stays null instead of turning into empty text.
    EXPECT_EQ((ZUString() + ZUString()).inq_text(), nullptr);
}

TEST(ZUString, ParsesNumbersFromCodeUnits)
{
    int64_t v = 0;
    int base = 0;
    // The ideographic space is skipped, the sign stands before the 0x prefix, and the base found
    // is reported through the optional pointer: 0x1F is 31, negated to -31.
    EXPECT_TRUE(ZUString(u"\u3000-0x1F").parse_integer(v, &base));
    EXPECT_EQ(v, -31);
    EXPECT_EQ(base, 16);
    int i = 0;
    // One more than the largest int is refused rather than wrapped.
    EXPECT_FALSE(ZUString(u"2147483648").to_int(i));
    unsigned u = 0;
    // A negative number is refused too, where a plain cast would give 4294967295, the very value
    // accepted next.
    EXPECT_FALSE(ZUString(u"-1").to_uint(u));
    EXPECT_TRUE(ZUString(u"4294967295").to_uint(u));
    EXPECT_EQ(u, 4294967295u);
    // A digit of another script is not a number digit.
    EXPECT_FALSE(ZUString(u"\u0661").parse_integer(v));

    double d = 0;
    // Parsing stops at the first unit that cannot belong to the number, so the trailing U+00E9
    // does no harm and 1.5e2 gives 150. With that unit in front there is no number to read, and
    // the call fails.
    EXPECT_TRUE(ZUString(u" 1.5e2\u00e9").to_double(d));
    EXPECT_EQ(d, 150.0);
    EXPECT_FALSE(ZUString(u"\u00e91").to_double(d));
    EXPECT_FALSE(ZUString().to_double(d));
}
