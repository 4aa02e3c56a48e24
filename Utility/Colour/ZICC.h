#pragma once

#include <memory>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"

class ZFilePath;

// The bytes of one ICC colour profile, exactly as stored in an image file (not parsed on
// construction). A ZICC without bytes is the default profile, which stands for sRGB
// wherever a colour transform needs a profile; the absence of any profile is an empty
// shared pointer, not an empty ZICC. Profiles are shared through std::shared_ptr.
class ZICC
{
public:
    ZICC() = default;
    // Owned copy of the bytes (size and capacity equal to the source's size).
    explicit ZICC(const ZByteBuffer& bytes);
    ZICC(const ZICC& other) = default;
    ZICC& operator=(const ZICC& other);

    // The same bytes (two empty profiles are equal).
    bool operator==(const ZICC& other) const;
    bool operator!=(const ZICC& other) const { return !(*this == other); }

    const ZByteBuffer& inq_bytes() const { return bytes; }
    bool is_empty() const { return bytes.size == 0; }
    // True for a profile that needs no conversion to or from a missing profile: the
    // default (empty) profile, which stands for sRGB.
    bool inq_is_neutral() const { return is_empty(); }
    // A Little CMS profile (cmsHPROFILE) opened from the bytes, or null when the profile is
    // empty or Little CMS rejects the bytes. The caller closes it with cmsCloseProfile.
    void* open_profile() const;
    // The profile opens and describes an RGB colour space.
    bool is_rgb() const;
    // The profile's ASCII description, manufacturer or model text; empty when the profile
    // does not open or has no such text.
    ZString inq_description() const;
    ZString inq_manufacturer() const;
    ZString inq_model() const;
    // The EXIF ColorSpace value that matches the profile, from its lower-cased
    // description: 1 when it contains "srgb", else 2 when it contains "adobe rgb", else
    // 0xFFFF (uncalibrated).
    int inq_exif_colour_space() const;
    // Empties the profile, then reads the whole file into it when the file exists; true
    // when at least one byte was read. Read errors give false, never an exception.
    bool load(const ZFilePath& path);

    ZByteBuffer bytes;
};

// A new shared empty profile (sRGB).
std::shared_ptr<ZICC> make_empty_profile();
// Both null, or both present with the same bytes.
bool profiles_equal(const std::shared_ptr<ZICC>& a, const std::shared_ptr<ZICC>& b);
