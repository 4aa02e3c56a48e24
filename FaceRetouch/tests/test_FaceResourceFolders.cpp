// Face resource folders in a temporary data folder: path builders (extension
// replaced from the last '.', names leaving the folder refused), listings
// (pattern without case, hidden files in, links and folders out, name order,
// missing folders empty) and the one instance keeping its first data folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "FaceRetouch/Files/FaceResourceFolders.h"

namespace {

// Opening for write creates the file but not its folder, so the folder must exist before the call.
// The ASSERT returns from this helper alone; a calling test is marked failed but still runs on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// Keeps the order and any duplicates, so comparing the result with a literal list checks the order
// and count of a listing as well as its names.
std::vector<QString> texts(const std::vector<ZUString>& names)
{
    std::vector<QString> out;
    for (const ZUString& n : names)
        out.push_back(n.to_qstring());
    return out;
}

class FaceResourceFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // folder that could not be created.
        ASSERT_TRUE(dir.isValid());
        root = QDir(dir.path());
    }
    // Builds a new object on each call, rooted in this test's own temporary folder, so these tests
    // do not depend on what instance() holds.
    FaceResourceFolders folders() const { return FaceResourceFolders(ZFilePath(dir.path(), true)); }
    QString in(const char* folder, const char* name) const { return dir.path() + "/" + folder + "/" + name; }

    QTemporaryDir dir;
    QDir root;
};

} // namespace

TEST_F(FaceResourceFoldersTest, PathBuildersReplaceTheExtensionFromTheLastDot)
{
    const FaceResourceFolders f = folders();
    // The expected text is relative to the temporary folder, whose name differs from run to run.
    struct Case {
        ZFilePath path;
        const char* expected;
    };
    // Only the part after the last dot is taken as an extension, even when it is not one: "grey
    // 1.5" loses ".5" and becomes "grey 1.tif". A name without a dot just gets the extension
    // added, as "glow" becomes "glow.pe".
    const Case cases[] = {
        {f.catch_light_path(ZUString::from_qstring("Octabox Big.jpg")), "CatchLights/Octabox Big.jpg"},
        {f.catch_light_path(ZUString::from_qstring("Octabox Big")), "CatchLights/Octabox Big.jpg"},
        {f.catch_light_path(ZUString::from_qstring("Ring.png")), "CatchLights/Ring.jpg"},
        {f.contact_lens_path(ZUString::from_qstring("grey 1.5")), "ContactLens/grey 1.tif"},
        {f.contact_lens_path(ZUString::from_qstring("blue.tif")), "ContactLens/blue.tif"},
        {f.effect_path(ZUString::from_qstring("glow")), "Effects/glow.pe"},
        {f.example_image_path(3), "data/example3.jpg"},
        {f.example_image_path(12), "data/example12.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.path.inq_full_path().to_qstring(), dir.path() + "/" + c.expected);

    // Folder paths end in a slash. Nothing has been created on disk in this test, so building a
    // path must not depend on the folder being there.
    EXPECT_EQ(f.color_profiles_folder().inq_full_path().to_qstring(), dir.path() + "/ColorProfiles/");
    EXPECT_EQ(f.makeup_folder().inq_full_path().to_qstring(), dir.path() + "/Makeup/");
    EXPECT_EQ(f.data_folder().inq_full_path().to_qstring(), dir.path() + "/data/");
    EXPECT_EQ(f.bf_folder().inq_full_path().to_qstring(), dir.path() + "/bf/");
}

TEST_F(FaceResourceFoldersTest, NamesThatLeaveTheFolderGiveNoPath)
{
    const FaceResourceFolders f = folders();
    // Covers steps to the parent, a subfolder, an absolute path, a backslash, the two dot names
    // and the empty name. The backslash is refused on every platform, even where it is an ordinary
    // character in a file name.
    const char* refused[] = {"../secret.jpg", "../../etc/passwd", "a/b.jpg", "/etc/passwd", "..\\x.jpg",
                             "..", ".", ""};
    for (const char* name : refused) {
        // Adds the name to any failure message in this pass, as the checks below read the same for
        // every name.
        SCOPED_TRACE(name);
        const ZUString text = ZUString::from_qstring(QString::fromUtf8(name));
        EXPECT_TRUE(f.catch_light_path(text).is_empty());
        EXPECT_TRUE(f.contact_lens_path(text).is_empty());
        EXPECT_TRUE(f.effect_path(text).is_empty());
        // The static check must agree with the three builders: a name it turns down is one for
        // which they give an empty path.
        EXPECT_FALSE(FaceResourceFolders::is_resource_name(QString::fromUtf8(name)));
    }
    EXPECT_TRUE(f.catch_light_path(ZUString()).is_empty());
    // Dots inside a bare name stay inside the folder.
    EXPECT_EQ(f.catch_light_path(ZUString::from_qstring("..x")).inq_full_path().to_qstring(),
              dir.path() + "/CatchLights/..jpg");
}

TEST_F(FaceResourceFoldersTest, ListingsMatchWithoutCaseInNameOrder)
{
    // A folder whose name fits the pattern, so only a check of the entry's type can keep it out.
    // The call also creates CatchLights itself, which the touch calls below need.
    ASSERT_TRUE(root.mkpath("CatchLights/sub.jpg"));
    ASSERT_TRUE(root.mkpath("ContactLens"));
    touch(in("CatchLights", "b.jpg"));
    touch(in("CatchLights", "A.jpg"));
    // Right folder but wrong extension for a catch light, so it must not be listed.
    touch(in("CatchLights", "a.tif"));
    touch(in("CatchLights", "Ring.JPG"));
    touch(in("CatchLights", ".hidden.jpg"));
    // The link points to a file that exists and has a matching name, so it has to be left out for
    // being a link and not for being broken.
    ASSERT_TRUE(QFile::link(in("CatchLights", "b.jpg"), in("CatchLights", "link.jpg")));
    touch(in("ContactLens", "grey.tif"));
    touch(in("ContactLens", "blue.tif"));
    touch(in("ContactLens", "green.jpg"));

    const FaceResourceFolders f = folders();
    // Case is ignored for the pattern, as Ring.JPG is listed, but not for the order: '.' sorts
    // before capitals and capitals before small letters, so "Ring" comes ahead of "b".
    EXPECT_EQ(texts(f.list_catch_lights()), (std::vector<QString>{".hidden", "A", "Ring", "b"}));
    EXPECT_EQ(texts(f.list_contact_lenses()), (std::vector<QString>{"blue", "grey"}));
}

TEST_F(FaceResourceFoldersTest, MissingOrEmptyFoldersListNothing)
{
    // Effects exists but holds no matching file, while the other three folders are missing; both
    // cases must give an empty list.
    ASSERT_TRUE(root.mkpath("Effects"));
    touch(in("Effects", "readme.txt"));
    const FaceResourceFolders f = folders();
    EXPECT_TRUE(f.list_catch_lights().empty());
    EXPECT_TRUE(f.list_contact_lenses().empty());
    EXPECT_TRUE(f.list_effects().empty());
    EXPECT_TRUE(f.list_skin_textures().empty());

    // Here the base folder itself is missing, not just a folder inside it.
    const FaceResourceFolders nowhere(ZFilePath(dir.path() + "/missing", true));
    EXPECT_TRUE(nowhere.list_catch_lights().empty());
}

TEST_F(FaceResourceFoldersTest, TheInstanceKeepsTheDataFolderOfItsFirstUse)
{
    // qgetenv gives an empty array both for an unset variable and for an empty one, so the flag
    // below is needed to restore the right state.
    const QByteArray saved = qgetenv("TORVANE_DATA_DIR");
    const bool had = qEnvironmentVariableIsSet("TORVANE_DATA_DIR");
    // Must come before the variable is changed: if this is the first use in the process, it fixes
    // the instance's folder to the one in force now, not to the temporary one.
    const ZFilePath before = FaceResourceFolders::instance().inq_base();
    EXPECT_FALSE(before.is_empty());

    ASSERT_TRUE(root.mkpath("user/SkinTextures"));
    touch(in("user/SkinTextures", "smooth.jpg"));
    // From here to the restore at the end the checks are EXPECTs, which carry on after a failure.
    // An ASSERT would return early and leave the changed variable to later tests.
    qputenv("TORVANE_DATA_DIR", (dir.path() + "/user").toUtf8());
    // The user's data folder is seen by a new set of folders, not by the instance.
    EXPECT_EQ(&FaceResourceFolders::instance(), &FaceResourceFolders::instance());
    EXPECT_EQ(FaceResourceFolders::instance().inq_base(), before);
    EXPECT_EQ(texts(FaceResourceFolders(ZFilePath::data_folder()).list_skin_textures()),
              (std::vector<QString>{"smooth"}));
    if (had)
        qputenv("TORVANE_DATA_DIR", saved);
    else
        qunsetenv("TORVANE_DATA_DIR");
}
