#pragma once

#include "Utility/Files/ZFilePath.h"

class ZExifData;
class ZICC;

// The standard profiles of the program's "ColorProfiles" data folder, for photographs
// that embed no profile but whose EXIF data name their colour space.
class ZColourProfileFolder
{
public:
    // Looks at every file of the folder ("*.*", name order): each that loads as an RGB
    // profile whose description contains "Adobe RGB" becomes the Adobe RGB profile, else
    // one containing "sRGB" the sRGB profile (case-sensitive; a later file replaces an
    // earlier one).
    void scan(const ZFilePath& folder);

    // The profile file for an EXIF record: ColorSpace 1 sRGB, 2 Adobe RGB; any other value
    // goes by the interoperability index, "R98" sRGB and "R03" Adobe RGB. Empty when the
    // record names neither or the folder holds no such profile.
    ZFilePath inq_profile_path(const ZExifData& exif) const;

    ZFilePath srgb_profile_path;
    ZFilePath adobe_rgb_profile_path;
};

// Scans the folder into the process-wide record, once per process: later calls do
// nothing, also when the first scan found nothing. Safe from any thread.
void scan_colour_profiles(const ZFilePath& folder);
// The process-wide record (empty until scanned).
const ZColourProfileFolder& colour_profile_folder();

// Loads into `profile` the standard profile that the EXIF record's colour space names,
// from the "ColorProfiles" folder of the data folder (scanned on first use). False without
// a record, when it names no standard colour space, or when the profile is not there.
bool find_profile_for_exif(const ZExifData* exif, ZICC& profile);
