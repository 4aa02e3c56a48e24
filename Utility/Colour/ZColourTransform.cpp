#include "Utility/Colour/ZColourTransform.h"

#include <lcms2.h>

#include "Utility/Colour/ZICC.h"

namespace {

// The profile's own bytes, or the built-in sRGB profile for an empty one.
cmsHPROFILE open_or_srgb(const ZICC& profile)
{
    return profile.is_empty() ? cmsCreate_sRGBProfile() : static_cast<cmsHPROFILE>(profile.open_profile());
}

}  // namespace

ZColourTransform::ZColourTransform(const ZICC& from, const ZICC& to)
{
    set_profiles(from, to);
}

ZColourTransform::~ZColourTransform()
{
    delete_transform();
    close_profiles();
}

void ZColourTransform::close_profiles()
{
    if (input_profile != nullptr)
        cmsCloseProfile(input_profile);
    if (output_profile != nullptr)
        cmsCloseProfile(output_profile);
    input_profile = output_profile = nullptr;
}

void ZColourTransform::delete_transform()
{
    if (transform != nullptr) {
        cmsDeleteTransform(transform);
        transform = nullptr;
    }
}

bool ZColourTransform::set_profiles(const ZICC& from, const ZICC& to)
{
    delete_transform();
    // A second set-up must not leak the handles of the first.
    close_profiles();
    if (from == to)
        return true;
    cmsSetAdaptationState(0);
    input_profile = open_or_srgb(from);
    if (input_profile == nullptr)
        return false;
    output_profile = open_or_srgb(to);
    return output_profile != nullptr;
}

bool ZColourTransform::set_from_srgb(const ZICC& to)
{
    return set_profiles(ZICC(), to);
}
