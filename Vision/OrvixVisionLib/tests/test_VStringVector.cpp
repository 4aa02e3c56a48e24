/*
 * Checks VStringVector, a list of strings with bounds-checked access, selection by range or mask,
 * searching, appending and loading from a text file. Bad indices and masks do not throw: they
 * return an empty result or false and send a message, which ReportCapture picks up. A file that
 * cannot be read does throw, as a VException.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

using namespace OrvixVisionLib;

TEST(VStringVector, IndexedAccessAndRanges)
{
    ReportCapture capture;
    const VStringVector abc("a", "b", VString("c"));
    EXPECT_EQ(abc.inq_size(), 3);
    EXPECT_EQ(abc.inq(1), "b");
    EXPECT_EQ(abc(2), "c");
    // Index 3 equals the size, so it is the first invalid one.
    for (int bad : {5, -1, 3}) {
        EXPECT_TRUE(abc.inq(bad).is_empty());
        EXPECT_EQ(capture.last(), "VStringVector::inq -- index is out of range \n ");
    }
    // Ranges include both ends, so (1, 1) is one string and (0, 2) is the whole vector; a reversed
    // pair gives an empty vector and a report.
    EXPECT_EQ(abc.inq(1, 1).inq_strings(), make_string_vector("b"));
    EXPECT_EQ(abc.inq(0, 2).inq_strings(), abc.inq_strings());
    EXPECT_EQ(abc.inq(2, 1).inq_size(), 0);
    EXPECT_EQ(capture.last(), "VStringVector::inq -- indices not suitable\n");

    VArray mask(3, 1);
    mask(0) = 1;
    // A NaN entry compares unequal to zero, yet must not select its string. Any ordinary non-zero
    // value does, as the 2 below shows.
    mask(1) = std::nan("");
    mask(2) = 2;
    EXPECT_EQ(abc.inq(mask).inq_strings(), make_string_vector("a", "c"));
    // The mask needs one entry per string; two entries for three strings are refused outright
    // rather than applied to the first two.
    EXPECT_EQ(abc.inq(VArray(2, 1)).inq_size(), 0);
    EXPECT_EQ(capture.last(), "VStringVector::inq -- mask array not the correct length\n");
}

TEST(VStringVector, QueriesAndChanges)
{
    ReportCapture capture;
    VStringVector v("apple", "banana", "cherry");
    EXPECT_TRUE(v.contains("banana"));
    EXPECT_EQ(v.inq_index("cherry"), 2);
    EXPECT_EQ(v.inq_index("kiwi"), -1);
    // Matches are by substring and give positions in order: "an" is only in "banana", "e" in
    // "apple" and "cherry".
    EXPECT_EQ(v.inq_indices_containing("an"), (std::vector<int> {1}));
    EXPECT_EQ(v.inq_indices_containing("e"), (std::vector<int> {0, 2}));
    EXPECT_TRUE(VStringVector("apple", "banana").is_prefix_of(v));
    EXPECT_FALSE(v.is_prefix_of(VStringVector("apple", "banana")));
    EXPECT_TRUE(VStringVector().is_prefix_of(v));
    EXPECT_EQ(VStringVector("a", "b", "c").inq_as_string(), "a b c");
    EXPECT_EQ(VStringVector().inq_as_string(), "");
    EXPECT_EQ(v.to_qstringlist(), (QStringList {"apple", "banana", "cherry"}));

    EXPECT_TRUE(v.remove(0));
    EXPECT_EQ(v.inq_strings(), make_string_vector("banana", "cherry"));
    // The earlier removal left two strings, so 2 is now one past the end.
    EXPECT_FALSE(v.remove(2));
    EXPECT_FALSE(v.set(3, "x"));
    EXPECT_EQ(capture.last(), "VStringVector::set -- array out of range\n");
    EXPECT_TRUE(v.set(1, "date"));
    // operator+ builds a new vector and leaves v at two strings, while += below extends v itself.
    const VStringVector plus = v + VString("fig");
    EXPECT_EQ(v.inq_size(), 2);
    EXPECT_EQ(plus.inq_size(), 3);
    v += VString("grape");
    v += VStringVector("h", "i");
    EXPECT_EQ(v.inq_strings(), make_string_vector("banana", "date", "grape", "h", "i"));
    const VStringVector ten("1", "2", "3", "4", "5", "6", "7", "8", "9", "10");
    EXPECT_EQ(ten.inq(9), "10");
}

TEST(VStringVector, PrintIsVerbatim)
{
    ReportCapture capture;
    VStringVector("50%", "%s").print();
    // Each string is one message, preceded by its index, and percent signs are not treated as
    // format codes.
    EXPECT_EQ(capture.inq_messages(), (QStringList {"0 50%", "1 %s"}));
}

TEST(VStringVector, ReadsTextFiles)
{
    QTemporaryDir dir;
    const VString name(dir.filePath("names.txt"));
    // The final newline ends the second line and does not start an empty third one.
    write_text_file(name, VString("a\nb\n"));
    VStringVector v("old");
    v.read_from_text_file(name);
    EXPECT_EQ(v.inq_strings(), make_string_vector("a", "b"));
    // Reading replaces the contents, so an empty file leaves an empty vector instead of the
    // previous two strings.
    write_text_file(name, VString());
    v.read_from_text_file(name);
    EXPECT_EQ(v.inq_size(), 0);
    VStringVector w("old");
    EXPECT_THROW(w.read_from_text_file(VString(dir.filePath("missing.txt"))), VException);
    // The old contents are gone even though the read threw; a caller who needs them must keep a
    // copy.
    EXPECT_EQ(w.inq_size(), 0);
}
