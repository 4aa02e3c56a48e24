// Wildcard folder listing: files only (hidden ones included, links and folders left out),
// case-sensitive name order, and the walking operations.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <string>
#include <vector>

#include "ImageFileTestSupport.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFileFinder.h"

using namespace image_file_test;

namespace {

// Fills temporary folders and checks which paths a ZFileFinder hands out for a folder and
// wildcard, and in what order. The finder works as a cursor: inq_current looks, take returns the
// current entry and then steps past it, and advance steps first and returns the new one. Past the
// end, or when the folder is missing, these calls give empty paths.
std::vector<std::string> names(ZFileFinder& finder)
{
    std::vector<std::string> result;
    while (!finder.is_done())
        result.push_back(finder.take().inq_name().to_qstring().toStdString());
    return result;
}

}  // namespace

TEST(FileFinder, ListsMatchingFilesInCaseSensitiveOrder)
{
    TempFolder folder;
    for (const char* name : {"a.icc", "B.icc", ".hidden.icc", "c.txt", "noext"})
        write_file(folder.path(name), {1});
    // The folder and the link both match *.icc by name, so only their kind can keep them out.
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder.path("sub.icc"))));
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.path("a.icc")), QString::fromStdString(folder.path("link.icc"))));

    struct Case
    {
        const char* wildcard;
        std::vector<std::string> expected;
    };
    // Order follows character codes: '.' is 0x2E, 'B' 0x42 and 'a' 0x61. The pattern *.* needs a
    // real dot, so noext appears only under *.
    const Case cases[] = {
        {"*.icc", {".hidden.icc", "B.icc", "a.icc"}},
        {"*.*", {".hidden.icc", "B.icc", "a.icc", "c.txt"}},
        {"*", {".hidden.icc", "B.icc", "a.icc", "c.txt", "noext"}},
        {"*.jpg", {}},
    };
    for (const Case& c : cases) {
        ZFilePath pattern = folder.file("x");
        // Replaces the placeholder name x and keeps the folder.
        pattern.set_name(c.wildcard);
        ZFileFinder finder(pattern);
        EXPECT_EQ(names(finder), c.expected) << c.wildcard;
    }
}

TEST(FileFinder, WalksOneEntryAtATime)
{
    TempFolder folder;
    write_file(folder.path("one"), {1});
    write_file(folder.path("two"), {2});
    ZFilePath pattern = folder.file("*");
    ZFileFinder finder(pattern);
    ASSERT_FALSE(finder.is_done());
    EXPECT_EQ(finder.inq_current(), folder.file("one"));
    EXPECT_EQ(finder.inq_current(), folder.file("one"));  // looking does not move on
    EXPECT_EQ(finder.advance(), folder.file("two"));
    EXPECT_EQ(finder.take(), folder.file("two"));
    EXPECT_TRUE(finder.is_done());
    EXPECT_TRUE(finder.inq_current().is_empty());
    EXPECT_TRUE(finder.advance().is_empty());
    EXPECT_TRUE(finder.take().is_empty());
}

TEST(FileFinder, MissingFolderGivesNothing)
{
    TempFolder folder;
    ZFilePath pattern(folder.path("missing/*.*").c_str());
    ZFileFinder finder(pattern);
    EXPECT_TRUE(finder.is_done());
    EXPECT_TRUE(finder.inq_current().is_empty());
}
