// Folder operations of ZFilePath: file sizes, removing empty folders, and removing whole
// trees without following links out of them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ImageFileTestSupport.h"
#include "Utility/Files/ZFilePath.h"

using namespace image_file_test;

namespace {

// Builds small folder trees on disk, runs the ZFilePath operations on them and then looks at what
// is left. Paths come in two forms, with the folder flag from this helper and without it from the
// temporary folder's file(), and tree removal must treat both alike. What lies behind a link is
// checked after each removal, since only the link itself may go.
ZFilePath folder_path(const TempFolder& folder, const std::string& name)
{
    return ZFilePath(QString::fromStdString(folder.path(name)), true);
}

bool make_dir(const TempFolder& folder, const std::string& name)
{
    return QDir().mkpath(QString::fromStdString(folder.path(name)));
}

}  // namespace

TEST(FilePathTree, FileSizes)
{
    TempFolder folder;
    write_file(folder.path("big"), Bytes(3u << 20, 1));
    write_file(folder.path("empty"), {});
    EXPECT_EQ(folder.file("big").inq_file_size(), int64_t(3) << 20);
    EXPECT_EQ(folder.file("empty").inq_file_size(), 0);
    // A missing file reports 0 just like an empty one, so the size alone cannot tell them apart.
    EXPECT_EQ(folder.file("missing").inq_file_size(), 0);
}

TEST(FilePathTree, RemovesOnlyEmptyFolders)
{
    TempFolder folder;
    ASSERT_TRUE(make_dir(folder, "empty"));
    ASSERT_TRUE(make_dir(folder, "full"));
    write_file(folder.path("full/file"), {1});
    EXPECT_TRUE(folder_path(folder, "empty").remove_directory());
    EXPECT_FALSE(folder_path(folder, "empty").is_folder());
    // The refusal must also leave the contents in place, which the next check confirms.
    EXPECT_FALSE(folder_path(folder, "full").remove_directory());
    EXPECT_TRUE(folder.file("full/file").exists());
    EXPECT_FALSE(folder_path(folder, "missing").remove_directory());
    EXPECT_FALSE(ZFilePath().remove_directory());
}

TEST(FilePathTree, RemovesATreeButNotWhatItsLinksPointAt)
{
    TempFolder folder;
    ASSERT_TRUE(make_dir(folder, "tree/sub/deeper"));
    ASSERT_TRUE(make_dir(folder, "outside"));
    write_file(folder.path("tree/read-only"), {1});
    // Deleting a file depends on write access to its folder, not to the file, so this one must not
    // stop the removal.
    QFile::setPermissions(QString::fromStdString(folder.path("tree/read-only")), QFile::ReadOwner);
    write_file(folder.path("tree/.hidden"), {2});
    write_file(folder.path("tree/sub/a"), {3});
    write_file(folder.path("tree/sub/deeper/b"), {4});
    write_file(folder.path("outside/kept"), {5});
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.path("outside/kept")), QString::fromStdString(folder.path("tree/file-link"))));
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.path("outside")), QString::fromStdString(folder.path("tree/sub/folder-link"))));
    // The target does not exist, so a test that follows links would overlook this entry, and the
    // folder would then not be empty when its own turn comes.
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.path("nowhere")), QString::fromStdString(folder.path("tree/broken-link"))));

    EXPECT_TRUE(folder_path(folder, "tree").remove_directory_tree());
    EXPECT_FALSE(folder_path(folder, "tree").exists());
    EXPECT_TRUE(folder.file("outside/kept").exists());
    // A path without the folder flag names the folder by its last component too.
    EXPECT_TRUE(folder.file("tree").remove_directory_tree());  // missing: nothing to do
    ASSERT_TRUE(make_dir(folder, "again/inner"));
    EXPECT_TRUE(folder.file("again").remove_directory_tree());
    EXPECT_FALSE(folder_path(folder, "again").exists());
}

TEST(FilePathTree, ALinkGivenAsTheTreeIsRemovedAlone)
{
    TempFolder folder;
    ASSERT_TRUE(make_dir(folder, "target/inner"));
    write_file(folder.path("target/inner/kept"), {1});
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.path("target")), QString::fromStdString(folder.path("tree-link"))));
    // Both path forms are tried on the same link, which is why it is made again at the end of each
    // pass.
    for (const ZFilePath& link : {folder_path(folder, "tree-link"), folder.file("tree-link")}) {
        EXPECT_TRUE(link.remove_directory_tree());
        // isSymLink examines the link itself, so it would still notice one whose target had been
        // deleted.
        EXPECT_FALSE(QFileInfo(QString::fromStdString(folder.path("tree-link"))).isSymLink());
        EXPECT_TRUE(folder.file("target/inner/kept").exists());
        QFile::link(QString::fromStdString(folder.path("target")), QString::fromStdString(folder.path("tree-link")));
    }
}
