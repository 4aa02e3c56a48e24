/*
 * Exercises VString from outside through its public calls: conversion to and from UTF-8, searching
 * and cutting, number parsing, formatting, file reading and the free helpers for string vectors.
 * Most tests build short strings in place and compare the result with a literal, so the expected
 * values document the return conventions, including what a failed search or parse gives back.
 * Tests that expect a reported error first create a ReportCapture, which must exist before the
 * call whose message it collects. The last test covers the UTF-8 text behind c_str(): how long its
 * pointer holds, reading from several threads, and its refresh after each kind of change.
 */
#include "Vision/OrvixVisionLib/Core/VString.h"

#include "ReportCapture.h"

#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace OrvixVisionLib;

TEST(VString, DecodesUtf8AndGivesUtf8Back)
{
    const VString e("\xC3\xA9"); // é
    EXPECT_EQ(e.length(), 1);
    EXPECT_EQ(e.to_std_string(), "\xC3\xA9");
    EXPECT_STREQ(e.c_str(), "\xC3\xA9");
    const VString cjk("\xE5\xAD\x97"); // 字
    EXPECT_EQ(cjk.length(), 1);
    EXPECT_EQ(cjk.to_qstring(), QString(QChar(0x5B57)));
    // The copy is a separate new[] array owned by the caller, hence the delete[] below.
    char* copy = cjk.inq_c_str_copy();
    EXPECT_STREQ(copy, "\xE5\xAD\x97");
    delete[] copy;
    EXPECT_TRUE(VString(static_cast<const char*>(nullptr)).is_empty());
    // All five bytes are passed in, yet the text ends at the embedded null, so only "ab" remains.
    EXPECT_EQ(VString(std::string("ab\0cd", 5)), VString("ab"));
}

TEST(VString, CopyAndMoveKeepTextAndLeaveSourceEmpty)
{
    VString a("alpha");
    // The pointer is taken before the copy is made, to show that copying from a string leaves its
    // earlier c_str() text readable.
    const char* p = a.c_str();
    VString b(a);
    EXPECT_EQ(b, a);
    EXPECT_STREQ(p, "alpha");
    VString c(std::move(a));
    EXPECT_EQ(c, "alpha");
    // Reading the source after the move is intended: a moved-from VString is empty, not merely
    // unspecified.
    EXPECT_TRUE(a.is_empty());
    b = VString("beta");
    c = std::move(b);
    EXPECT_EQ(c, "beta");
    // Self-assignment must not clear the text before it is copied.
    c = c;
    EXPECT_EQ(c, "beta");
}

TEST(VString, ComparesWithCStrings)
{
    EXPECT_TRUE(VString("abc") == "abc");
    EXPECT_FALSE(VString("abcd") == "abc");
    EXPECT_FALSE(VString("ab") == "abc");
    // The literal is decoded as UTF-8 before or during the comparison, so three characters match
    // five bytes.
    EXPECT_TRUE(VString("\xC3\xA9t\xC3\xA9") == "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(VString() == "");
    EXPECT_TRUE(VString("a") < VString("b"));
    // Ordering follows character codes, not the alphabet: 'B' is 0x42 and 'a' is 0x61.
    EXPECT_TRUE(VString("B") < VString("a"));
}

TEST(VString, QueriesAndDerivedStrings)
{
    const VString s("key::value");
    EXPECT_EQ(s.inq_before("::"), "key");
    EXPECT_EQ(s.inq_after("::"), "value");
    EXPECT_EQ(VString("::value").inq_before("::"), "");
    EXPECT_EQ(VString("::value").inq_after("::"), "value");
    // Without the separator, inq_before gives the whole text and inq_after gives nothing, so the
    // two cannot be swapped in a fallback.
    EXPECT_EQ(VString("plain").inq_before("::"), "plain");
    EXPECT_EQ(VString("plain").inq_after("::"), "");
    EXPECT_TRUE(s.contains(""));
    EXPECT_TRUE(s.contains("y::v"));
    EXPECT_FALSE(s.contains("Key"));
    EXPECT_EQ(s.inq_position("value"), 5);
    // A failed search gives the length, here 10, rather than -1; callers must compare with
    // length().
    EXPECT_EQ(s.inq_position("none"), s.length());
    // Both arguments are positions and the last one is included: 1 to 3 gives "bcd". An end past
    // the text is clipped, while a start past it or a reversed pair gives an empty string.
    EXPECT_EQ(VString("abcdef").inq_mid(1, 3), "bcd");
    EXPECT_EQ(VString("abcdef").inq_mid(4, 10), "ef");
    EXPECT_EQ(VString("abcdef").inq_mid(7, 10), "");
    EXPECT_EQ(VString("abcdef").inq_mid(3, 2), "");
    EXPECT_EQ(VString("AbC").inq_lower(), "abc");
    EXPECT_EQ(VString("a-b-c").inq_replace("-", "+"), "a+b+c");
    EXPECT_TRUE(VString("Foo").is_in_ignore_case(make_string_vector("bar", "fOO")));
    EXPECT_FALSE(VString("Foo").is_in(make_string_vector("bar", "fOO")));

    VString between("a[xyz]b");
    // The delimiters themselves stay; only the text between them goes.
    between.remove_between("[", "]");
    EXPECT_EQ(between, "a[]b");
    VString swapped("a[xyz]b");
    // No "[" follows the "]", so there is no span to remove and the text is left alone.
    swapped.remove_between("]", "[");
    EXPECT_EQ(swapped, "a[xyz]b");
}

TEST(VString, SplitsDroppingEmptyPieces)
{
    struct Case {
        const char* text;
        const char* separator;
        std::vector<VString> pieces;
    };
    // Empty pieces vanish wherever they arise, in the middle or at the end, and a text without the
    // separator comes back as a single piece.
    const Case cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {"abc", "x", {"abc"}},
        {"one::two", "::", {"one", "two"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VString(c.text).split(c.separator), c.pieces) << c.text;
}

TEST(VString, ChangesExtensions)
{
    EXPECT_EQ(VString("photo.jpg").inq_change_extension("png"), "photo.png");
    // The old extension is replaced wherever it occurs, not just at the end, so a repeated ".jpg"
    // changes twice.
    EXPECT_EQ(VString("x.jpg.jpg").inq_change_extension("png"), "x.png.png");
    EXPECT_EQ(VString("mask.png").inq_insert_before_extension("_2"), "mask_2.png");
    VString path("dir/\xE5\xAD\x97.tif");
    path.change_extension("png");
    EXPECT_EQ(path, "dir/\xE5\xAD\x97.png");
}

TEST(VString, ExtractsNumbers)
{
    EXPECT_DOUBLE_EQ(VString("scale 1.25").extract_double(), 1.25);
    EXPECT_DOUBLE_EQ(VString("12x5").extract_double(), 12.0);
    // extract_double does not pick up the bare integer after a letter here, although "12x5" above
    // yields its leading 12; -1 marks the failure.
    EXPECT_EQ(VString("v2").extract_double(), -1.0);
    // Leading zeros do not switch to octal: 0042 is 42, not 34.
    EXPECT_EQ(VString("frame_0042.png").extract_int(), 42);
    EXPECT_EQ(VString("none").extract_int(), -1);
    // A number too large for its type is the failure value, not an exception.
    EXPECT_EQ(VString("frame_99999999999999999999.png").extract_int(), -1);
    // 400 nines exceed the largest double, about 1.8e308.
    EXPECT_EQ(VString(std::string(400, '9') + ".5").extract_double(), -1.0);
}

TEST(VString, ConvertsWholeTextToNumbers)
{
    EXPECT_DOUBLE_EQ(VString("2.5").to_double(), 2.5);
    // Here the whole text has to be a number, with a point as decimal separator in any locale.
    // Failure gives 0, unlike the -1 of the extract functions, so it cannot be told from a real
    // zero.
    EXPECT_EQ(VString("2,5").to_double(), 0.0);
    EXPECT_EQ(VString("abc").to_double(), 0.0);
    EXPECT_EQ(VString("ff").inq_hex_value(), 255u);
    EXPECT_EQ(VString("zz").inq_hex_value(), 0u);
}

TEST(VString, FormatsInTheCLocaleAndBoundsTheBuffer)
{
    EXPECT_EQ(VString::format("%d-%s-%.2f", 7, "x", 0.5), "7-x-0.50");
    const std::string long999(999, 'a');
    // 999 characters and the terminating null exactly fill the 1000 bytes.
    EXPECT_EQ(VString::format("%s", long999.c_str()).length(), 999);
    // A short format has a 1000-byte buffer, so a longer result is cut.
    const std::string long1500(1500, 'b');
    EXPECT_EQ(VString::format("%s", long1500.c_str()).length(), 999);
    // A 200-byte format gets 2000 bytes.
    const std::string format200 = std::string(198, '.') + "%s";
    // The result needs 198 dots plus 1500 letters, 1698 in all, which fits, so nothing is cut.
    EXPECT_EQ(VString::format(format200.c_str(), long1500.c_str()).length(), 1698);
}

TEST(VString, InqCharReportsOutOfRange)
{
    ReportCapture capture;
    EXPECT_EQ(VString("abc").inq_char(1), 'b');
    EXPECT_EQ(capture.count(), 0);
    // Index 3 equals the length and is already invalid; each bad index returns 0 and makes one
    // report.
    EXPECT_EQ(VString("abc").inq_char(3), 0);
    EXPECT_EQ(VString("abc").inq_char(-1), 0);
    ASSERT_EQ(capture.count(), 2);
    EXPECT_EQ(capture.last(), "VString::inq_char -- index is not valid");
}

TEST(VString, CurrentTimeIsAsctimeText)
{
    const VString now = VString::current_time();
    // asctime gives a fixed layout of 24 characters plus a newline, which is kept in the result.
    EXPECT_EQ(now.length(), 25);
    EXPECT_EQ(now.to_std_string().back(), '\n');
}

TEST(VString, ReadsUtf8TextFiles)
{
    QTemporaryDir dir;
    // The accented file name checks that the path, and not only the content, survives the
    // conversion to VString.
    const QString path = dir.filePath(QString::fromUtf8("\xC3\xA9t\xC3\xA9.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("line \xE5\xAD\x97\nsecond\n");
    // Closing flushes the buffered text to disk; reading earlier could find an incomplete file.
    file.close();
    EXPECT_EQ(VString::read_text_file(VString(path)), "line \xE5\xAD\x97\nsecond\n");
    EXPECT_TRUE(VString::read_text_file(VString(dir.filePath("missing"))).is_empty());
}

TEST(VString, StringVectorHelpers)
{
    const std::vector<VString> abc = make_string_vector("a", "b", "c");
    EXPECT_EQ(inq_string_index(abc, "c"), 2);
    EXPECT_EQ(inq_string_index(abc, "d"), -1);
    EXPECT_TRUE(is_subset({}, abc));
    EXPECT_TRUE(is_subset(make_string_vector("c", "a"), abc));
    EXPECT_FALSE(is_subset(make_string_vector("a"), {}));
    const std::vector<VString> mixed = make_string_vector("b", "a", "c", "a", "b");
    EXPECT_EQ(sort_strings(mixed), make_string_vector("a", "a", "b", "b", "c"));
    EXPECT_EQ(inq_sorted_unique(mixed), abc);
    // Entry i is the source position of the i-th smallest string: "a" is at 1, "b" at 2 and "c" at
    // 0.
    const std::vector<int> index = inq_string_sort_index(make_string_vector("c", "a", "b"));
    EXPECT_EQ(index, (std::vector<int> {1, 2, 0}));
    EXPECT_EQ(to_qstring_list(abc), (QStringList {"a", "b", "c"}));
    char program[] = "prog";
    char arg[] = "\xC3\xA9";
    char* argv[] = {program, arg};
    // The program name in argv[0] is skipped, so two arguments give one string, decoded from
    // UTF-8.
    const std::vector<VString> args = arguments_to_strings(2, argv);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].length(), 1);
}

TEST(VString, ChooseOptionPrintsItemsVerbatimAndStopsAtEndOfInput)
{
    ReportCapture capture;
    // "x" is no number and 7 is beyond the two items, so both are passed over before 2 is
    // accepted. The percent signs in the title and item must reach the report unformatted.
    std::istringstream input("x\n7\n2\n");
    const VString choice = choose_option("100%", make_string_vector("first %s", "second"), input);
    EXPECT_EQ(choice, "second");
    const QStringList messages = capture.inq_messages();
    ASSERT_GE(messages.size(), 3);
    EXPECT_EQ(messages[0], "Choose 100% option:\n");
    EXPECT_EQ(messages[1], "1. first %s\n");
    EXPECT_EQ(messages[2], "2. second\n");

    // When input runs out, the function returns an empty string instead of asking forever.
    std::istringstream empty("");
    EXPECT_TRUE(choose_option("t", make_string_vector("a"), empty).is_empty());
    std::istringstream garbage("nope\n");
    EXPECT_TRUE(choose_option("t", make_string_vector("a"), garbage).is_empty());
}

TEST(VString, UtilityLibraryConversions)
{
    const VString name("dir/\xE5\xAD\x97 \xC3\xA9.png");
    EXPECT_EQ(VString(name.to_z_ustring()), name);
    EXPECT_EQ(VString(ZString(name.to_z_ustring())), name);
    EXPECT_EQ(name.to_z_path().inq_full_path().to_qstring(), name.to_qstring());
}

TEST(VString, CStrIsStableAndSafeForConcurrentReaders)
{
    // Long enough for the UTF-8 form to live on the heap.
    const VString shared(QString(300, QChar(0x00E9)) + "end");
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += "\xC3\xA9";
    expected += "end";

    // A second call neither moves nor frees the text the first one gave.
    const char* first = shared.c_str();
    const char* second = shared.c_str();
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(first), expected);

    // Worker threads only count differences; the single check comes after all have joined. The
    // counter is atomic because six threads may add to it at once.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (std::strcmp(shared.c_str(), expected.c_str()) != 0 || shared.to_std_string() != expected)
                    ++mismatches;
        });
    // The threads hold references to locals, so they must finish before those go out of scope and
    // before the count is read.
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);

    // Every change brings the UTF-8 form up to date.
    VString changed(shared);
    changed += VString("!");
    EXPECT_EQ(std::string(changed.c_str()), expected + "!");
    changed.replace("end!", "\xE2\x82\xAC");
    // Dropping 3 bytes removes "end" from the expected text; the "!" was never part of it.
    EXPECT_EQ(std::string(changed.c_str()), expected.substr(0, expected.size() - 3) + "\xE2\x82\xAC");
    VString path("a/b.txt");
    path.change_extension("png");
    EXPECT_STREQ(path.c_str(), "a/b.png");
    path.insert_before_extension("_1");
    EXPECT_STREQ(path.c_str(), "a/b_1.png");
    // Cuts "/b" out of "a/b_1.png" and keeps both delimiters.
    path.remove_between("a", "_");
    EXPECT_STREQ(path.c_str(), "a_1.png");
    changed = path;
    EXPECT_STREQ(changed.c_str(), "a_1.png");
    VString moved(std::move(changed));
    EXPECT_STREQ(moved.c_str(), "a_1.png");
    // The source must show empty text here too, not a leftover UTF-8 form from before the move.
    EXPECT_STREQ(changed.c_str(), "");
}
