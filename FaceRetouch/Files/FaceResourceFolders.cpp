/*
 * Builds resource paths from a base folder, a fixed subfolder and a name, and lists a subfolder's
 * files by pattern. Chosen names go through file_path(), which checks them before and after the
 * extension is set. The example images skip that check because their names are made from a number.
 */
#include "FaceRetouch/Files/FaceResourceFolders.h"

#include "Utility/Files/ZFileFinder.h"

#include <QString>

const FaceResourceFolders& FaceResourceFolders::instance()
{
    static const FaceResourceFolders folders(ZFilePath::data_folder());
    return folders;
}

FaceResourceFolders::FaceResourceFolders(const ZFilePath& base) : base(base) {}

bool FaceResourceFolders::is_resource_name(const QString& name)
{
    // The backslash is tested on its own because it separates folders on Windows.
    return ZFilePath::is_bare_name(name) && !name.contains(QLatin1Char('\\'));
}

ZFilePath FaceResourceFolders::folder(const char* name) const
{
    ZFilePath path = base;
    // Drops any file name the base carries before the subfolder is added.
    path.set_name("");
    path.add_directory(name);
    return path;
}

ZFilePath FaceResourceFolders::file_path(const char* folder_name, const ZUString& name,
                                         const char* extension) const
{
    const QString text = name.to_qstring();
    if (!is_resource_name(text))
        return ZFilePath();
    ZFilePath path = folder(folder_name);
    path.set_name(text);
    path.set_extension(extension);
    // The changed extension must still leave a bare name.
    if (!is_resource_name(path.inq_name().to_qstring()))
        return ZFilePath();
    return path;
}

ZFilePath FaceResourceFolders::catch_light_path(const ZUString& name) const
{
    // For example, "round.png" gives round.jpg in CatchLights, and "a/b" gives an empty path.
    return file_path("CatchLights", name, ".jpg");
}

ZFilePath FaceResourceFolders::contact_lens_path(const ZUString& name) const
{
    return file_path("ContactLens", name, ".tif");
}

ZFilePath FaceResourceFolders::effect_path(const ZUString& name) const
{
    return file_path("Effects", name, ".pe");
}

ZFilePath FaceResourceFolders::example_image_path(int n) const
{
    ZFilePath path = folder("data");
    path.set_name(QStringLiteral("example%1.jpg").arg(n));
    return path;
}

std::vector<ZUString> FaceResourceFolders::list(const char* folder_name, const char* pattern) const
{
    ZFilePath path = folder(folder_name);
    path.set_name(pattern);
    std::vector<ZUString> names;
    // take() also moves the finder on, so the loop needs no step of its own.
    for (ZFileFinder finder(path); !finder.is_done();)
        names.push_back(finder.take().inq_base_name());
    return names;
}
