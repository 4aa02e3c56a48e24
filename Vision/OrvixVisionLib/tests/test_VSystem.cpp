/*
 * Checks the timer, small system helpers and the directory functions. The directory tests run on a
 * fixture that builds a fresh temporary tree for each test, and their expected lists fix both
 * which entries are returned and in what order. Paths are compared as text, so slashes count: some
 * functions add one at the end and some join with one regardless. The remaining tests need no
 * files and compare names, messages or captured output.
 */
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VSystem.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <opencv2/core.hpp>
#include <sstream>

using namespace OrvixVisionLib;

namespace {

// Each test gets its own tree: A.txt, b.txt and .hidden at the top, y.txt in c, z.txt in c/deep
// and w.xml in d. Adding an entry here changes the expected lists and counts below.
class VDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary path may run through a symbolic link. Resolving it first lets tests
        // compare canonical results with root as plain text.
        root = VString(QDir(dir.path()).canonicalPath());
        touch("b.txt");
        touch("A.txt");
        touch(".hidden");
        // Folders come before the files inside them, because opening a QFile does not create
        // missing directories.
        QDir(dir.path()).mkpath("c/deep");
        QDir(dir.path()).mkpath("d");
        touch("c/y.txt");
        touch("c/deep/z.txt");
        touch("d/w.xml");
    }
    // Creates an empty file. A failed ASSERT leaves only this helper, so the calling code carries
    // on with the failure recorded.
    void touch(const char* name)
    {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Deletes the whole tree when the fixture is destroyed.
    QTemporaryDir dir;
    VString root;
};

} // namespace

TEST(VTimer, LapsAndPrints)
{
    ReportCapture capture;
    VTimer timer;
    EXPECT_GE(timer.inq_elapsed_time(), 0.0);
    EXPECT_LT(timer.inq_elapsed_time(), 5.0);
    timer.lap();
    EXPECT_EQ(timer.inq_laps(), 0); // the first call only starts the laps
    timer.lap();
    timer.lap();
    // Three calls make two laps, since a lap is the span between two calls.
    EXPECT_EQ(timer.inq_laps(), 2);
    EXPECT_GE(timer.inq_total(), 0.0);
    timer.print_elapsed_time("load 100%");
    EXPECT_TRUE(capture.last().startsWith("load 100%: "));
    EXPECT_TRUE(capture.last().endsWith(" secs\n"));
    VTimer fresh;
    fresh.print_average_time("none");
    // With no laps the average is 0 divided by 0. Whether the NaN prints with a sign depends on
    // the platform, so both spellings pass.
    EXPECT_TRUE(capture.last() == "none: -nan secs\n" || capture.last() == "none: nan secs\n") << capture.last().toStdString();
}

TEST(VSystem, Helpers)
{
    EXPECT_EQ(cv_depth_name(0), "8UC1");
    // OpenCV keeps the depth in the low three bits and the channel count minus one above them: 21
    // is 5 + 2 * 8, depth 5 (32F) with three channels.
    EXPECT_EQ(cv_depth_name(21), "32FC3");
    EXPECT_EQ(cv_depth_name(7), "UserC1");
    EXPECT_EQ(cv_depth_name(16), "8UC3");
    EXPECT_EQ(cv_depth_name(6), "64FC1");
    for (int type : {CV_8UC1, CV_16SC2, CV_32FC3, CV_64FC4})
        EXPECT_EQ(cv_depth_name(type).to_std_string(), cv::typeToString(type).substr(3)) << type;
    EXPECT_GE(inq_max_threads(), 1);
    EXPECT_GE(inq_num_procs(), 1);
    testing::internal::CaptureStdout();
    std::istringstream input("\n");
    wait_for_return(input);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Press return to continue...\n");
    // The newline has been consumed, so nothing is left in the stream.
    EXPECT_TRUE(input.get() == std::char_traits<char>::eof());
}

TEST(VSystem, TrailingSlash)
{
    EXPECT_EQ(with_trailing_slash("C:/data"), "C:/data/");
    // A closing backslash counts as a slash already present; an empty path, having neither,
    // becomes "/".
    EXPECT_EQ(with_trailing_slash("C:\\data\\"), "C:\\data\\");
    EXPECT_EQ(with_trailing_slash(""), "/");
    EXPECT_EQ(with_trailing_slash("/x/"), "/x/");
}

TEST_F(VDirTest, ListsFilesAndFolders)
{
    EXPECT_EQ(list_file_names(root), make_string_vector("A.txt", "b.txt"));
    EXPECT_EQ(list_file_names(root, "*.xml").size(), 0u);
    EXPECT_EQ(list_file_paths(root), make_string_vector(root + "/A.txt", root + "/b.txt"));
    EXPECT_EQ(first_file_name(root, "b*"), "b.txt");
    EXPECT_EQ(first_file_path(root, "*.none"), "");
    // The separator is added even after a trailing slash, which gives the doubled "//".
    EXPECT_EQ(list_subdirectories(root + "/"), make_string_vector(root + "//c", root + "//d"));
    // Folders come level by level: c and d first, then c/deep.
    EXPECT_EQ(list_all_subdirectories(root), make_string_vector(root + "/c", root + "/d", root + "/c/deep"));
    // Files of the subfolders come first, in that same level order, and the top folder's own files
    // last. The hidden file is left out.
    EXPECT_EQ(list_file_names_recursive(root, "*"), make_string_vector("y.txt", "w.xml", "z.txt", "A.txt", "b.txt"));
    const std::vector<VString> paths = list_file_paths_recursive(root, "*.txt");
    EXPECT_EQ(paths, make_string_vector(root + "/c/y.txt", root + "/c/deep/z.txt", root + "/A.txt", root + "/b.txt"));

    VDir listing(root);
    // Files and folders are both counted here: A.txt, b.txt, c and d.
    EXPECT_EQ(listing.list("*", 3), 4);
    EXPECT_EQ(listing.inq_name(2), "c");
    ReportCapture capture;
    EXPECT_EQ(listing.inq_name(4), "");
    EXPECT_EQ(capture.last(), "VDir::inq_name - invalid file index requested");
    EXPECT_EQ(VDir(root + "/missing").list("*", 1), 0);
}

TEST_F(VDirTest, FolderNamesAndCreation)
{
    EXPECT_TRUE(dir_exists(root));
    EXPECT_FALSE(dir_exists(""));
    EXPECT_FALSE(dir_exists(root + "/missing"));
    EXPECT_EQ(inq_canonical_dir(root + "/c/../d"), root + "/d/");
    // A missing folder gives "/" and not an empty string, so the result alone does not tell that
    // the lookup failed.
    EXPECT_EQ(inq_canonical_dir(root + "/missing"), "/");
    EXPECT_EQ(inq_dir_name(root + "/c/deep"), "deep");
    EXPECT_EQ(inq_dir_name(""), "");
    EXPECT_EQ(inq_dir_name("/"), "/");
    EXPECT_FALSE(current_dir().is_empty());

    // False also means that the folder already existed, so it is not proof that the folder is
    // absent.
    EXPECT_FALSE(make_dir_path(root + "/c"));
    EXPECT_TRUE(make_dir_path(root + "/a/b/c"));
    EXPECT_TRUE(dir_exists(root + "/a/b"));
    EXPECT_TRUE(dir_exists(root + "/a/b/c"));
}

TEST_F(VDirTest, WithinDirComparesWholeComponents)
{
    // "cc" starts with the same letter as "c", so a plain text prefix test would wrongly place its
    // file inside "c".
    QDir(dir.path()).mkpath("cc");
    touch("cc/v.txt");
    struct Case {
        const char* folder;
        const char* path;
        bool within;
    };
    // A folder lies within itself, ".." is resolved before comparing, and a path or folder that
    // does not exist is never within.
    const Case cases[] = {
        {"c", "c/y.txt", true},      {"c", "c/deep/z.txt", true}, {"c", "cc/v.txt", false},
        {"c", "c", true},            {"c/deep", "c/y.txt", false}, {"c", "c/../b.txt", false},
        {"c", "c/missing.txt", false}, {"missing", "b.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_within_dir(root + "/" + c.folder, root + "/" + c.path), c.within) << c.folder << " " << c.path;
}
