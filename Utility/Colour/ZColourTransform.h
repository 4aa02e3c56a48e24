#pragma once

#include <cstdint>

class ZICC;

// A colour transform between two ICC profiles, built on Little CMS. One object serves one
// conversion set-up: construction, its profiles set once, the conversions, destruction.
// An empty ZICC stands for sRGB: Little CMS's built-in sRGB profile is opened in its place.
// Two equal profiles need no conversion: nothing is opened and the data stay unchanged.
// The object owns the handles it holds; it cannot be copied.
class ZColourTransform
{
public:
    // No profiles and no transform.
    ZColourTransform() = default;
    // set_profiles(from, to); its result is not kept.
    ZColourTransform(const ZICC& from, const ZICC& to);
    ~ZColourTransform();

    ZColourTransform(const ZColourTransform&) = delete;
    ZColourTransform& operator=(const ZColourTransform&) = delete;

    // Deletes any transform; when the profiles are equal returns true and opens nothing.
    // Otherwise sets Little CMS's adaptation state to 0 (process-wide) and opens the input
    // and then the output profile; false when one does not open (nothing more is opened).
    // Called once per object.
    bool set_profiles(const ZICC& from, const ZICC& to);
    // set_profiles from the default (sRGB) profile to `to`.
    bool set_from_srgb(const ZICC& to);

    // Little CMS handles (cmsHPROFILE, cmsHTRANSFORM); null while none is open.
    void* input_profile = nullptr;
    void* output_profile = nullptr;
    void* transform = nullptr;
    // The Little CMS pixel format of `transform`; meaningful only while one exists.
    uint32_t format = 0;

private:
    void delete_transform();
    void close_profiles();
};
