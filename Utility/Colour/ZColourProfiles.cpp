/*
 * Picks a profile file for a photograph from its EXIF record and loads it. A single process-wide
 * folder record, filled by one scan behind a once-flag, keeps only the paths of the profiles
 * found. find_profile_for_exif takes the whole route: scan, choice of a path, then a fresh read of
 * that file on each call.
 */
#include "Utility/Colour/ZColourProfiles.h"

#include <mutex>

#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFileFinder.h"
#include "Utility/ImageFiles/ZExifData.h"

void ZColourProfileFolder::scan(const ZFilePath& folder)
{
    ZFilePath pattern = folder;
    pattern.set_name("*.*");
    for (ZFileFinder finder(pattern); !finder.is_done();) {
        const ZFilePath file = finder.take();
        const ZUString name = file.inq_name();
        if (name == u"." || name == u"..")
            continue;
        ZICC profile;
        if (!profile.load(file) || !profile.is_rgb())
            continue;
        const ZString description = profile.inq_description();
        // Adobe RGB is tested first, so a description containing both texts counts as Adobe RGB. A
        // profile matching neither leaves both paths as they are.
        if (description.find("Adobe RGB") >= 0)
            adobe_rgb_profile_path = file;
        else if (description.find("sRGB") >= 0)
            srgb_profile_path = file;
    }
}

ZFilePath ZColourProfileFolder::inq_profile_path(const ZExifData& exif) const
{
    // Values 1 and 2 decide at once, even if the path returned is empty; the interoperability
    // index is consulted only for other values, such as 0xFFFF.
    switch (exif.inq_colour_space()) {
    case 1:
        return srgb_profile_path;
    case 2:
        return adobe_rgb_profile_path;
    default:
        break;
    }
    const ZString index = exif.inq_interop_index();
    if (index.compare("R98"))
        return srgb_profile_path;
    if (index.compare("R03"))
        return adobe_rgb_profile_path;
    return ZFilePath();
}

namespace {

ZColourProfileFolder& process_folder()
{
    static ZColourProfileFolder folder;
    return folder;
}

std::once_flag& scan_once()
{
    static std::once_flag once;
    return once;
}

}  // namespace

void scan_colour_profiles(const ZFilePath& folder)
{
    // Only the first completed call's folder counts. Threads arriving during the scan wait for it
    // to end, so they can read the record afterwards without a lock. An exception from the scan
    // leaves the flag unset, and the next call scans again.
    std::call_once(scan_once(), [&folder] { process_folder().scan(folder); });
}

const ZColourProfileFolder& colour_profile_folder()
{
    return process_folder();
}

bool find_profile_for_exif(const ZExifData* exif, ZICC& profile)
{
    if (exif == nullptr)
        return false;
    ZFilePath folder = ZFilePath::data_folder();
    folder.add_directory("ColorProfiles");
    scan_colour_profiles(folder);
    const ZFilePath path = colour_profile_folder().inq_profile_path(*exif);
    if (path.is_empty())
        return false;
    return profile.load(path);
}
