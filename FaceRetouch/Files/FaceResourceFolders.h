#pragma once

#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"

#include <vector>

class QString;

// The face editor's resource folders under the program's data folder:
// catch-light images, contact-lens textures, effect files, skin textures,
// makeup looks, colour profiles and example images. Gives the paths of chosen
// names and lists the names found on disk.
//
// Names handed to the path builders come from projects, snapshots and combo
// boxes; only bare names are joined to a folder (no '/', no '\\', not "." or
// ".."), any other name gives an empty path, which loads nothing, as a
// missing file does.
class FaceResourceFolders
{
public:
    // The one instance, made on first use with the data folder of that moment.
    static const FaceResourceFolders& instance();

    // Folders under `base`, a folder path (tests give a folder of their own).
    explicit FaceResourceFolders(const ZFilePath& base);

    const ZFilePath& inq_base() const { return base; }

    // True for a name that may be joined to a resource folder.
    static bool is_resource_name(const QString& name);

    // The file of a chosen name in its folder, the name's extension (from its
    // last '.') replaced by the folder's own, or added when it has none.
    ZFilePath catch_light_path(const ZUString& name) const;
    ZFilePath contact_lens_path(const ZUString& name) const;
    ZFilePath effect_path(const ZUString& name) const;
    // "example" + n + ".jpg" in the data folder's "data" folder.
    ZFilePath example_image_path(int n) const;

    // Folder paths without a file name.
    ZFilePath color_profiles_folder() const { return folder("ColorProfiles"); }
    ZFilePath makeup_folder() const { return folder("Makeup"); }
    ZFilePath data_folder() const { return folder("data"); }
    ZFilePath bf_folder() const { return folder("bf"); }

    // The names (without extension) of the folder's files matching its
    // pattern, regardless of case, hidden files included and symbolic links
    // left out, sorted by name. A missing folder gives an empty list.
    std::vector<ZUString> list_catch_lights() const { return list("CatchLights", "*.jpg"); }
    std::vector<ZUString> list_contact_lenses() const { return list("ContactLens", "*.tif"); }
    std::vector<ZUString> list_effects() const { return list("Effects", "*.pe"); }
    std::vector<ZUString> list_skin_textures() const { return list("SkinTextures", "*.jpg"); }

private:
    ZFilePath folder(const char* name) const;
    ZFilePath file_path(const char* folder_name, const ZUString& name, const char* extension) const;
    std::vector<ZUString> list(const char* folder_name, const char* pattern) const;

    ZFilePath base;
};
