#pragma once

#include <cstdint>

class ZGeneralPixelMap;
class ZICC;

// A colour transform between two ICC profiles, built on Little CMS. One object serves one
// conversion set-up: construction, its profiles set once, the conversions, destruction.
// An empty ZICC stands for sRGB: Little CMS's built-in sRGB profile is opened in its place.
// Two equal profiles need no conversion: nothing is opened and the data stay unchanged.
// The object owns the handles it holds; it cannot be copied.
//
// The conversions work in place on `count` pixels with the perceptual intent. Each makes
// (or reuses) the Little CMS transform for its pixel layout, replacing one made for
// another layout, and returns false, leaving the data alone, when no transform can be
// made. Extra channels (alpha) are not touched. Callers converting a whole buffer pass
// stride x height / bytes per pixel, so row padding is converted along with the pixels.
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
    // set_profiles from `from` to the default (sRGB) profile.
    bool set_to_srgb(const ZICC& from);

    // A transform for the Little CMS pixel format: the one there is when it has that
    // format, else a new one. True without a transform when the set-up is the identity;
    // false when only one profile is open or Little CMS cannot make the transform.
    bool ensure_transform(uint32_t pixel_format);

    // One colour of three floats R, G, B in 0 ... 1, converted through 16 bits: each value
    // becomes v x 65535 rounded to the nearest integer (exact halves down), clamped; each
    // result w comes back as w / 65535. The identity leaves the colour exactly as it was.
    bool transform_colour(float* rgb);
    bool transform_bgr16(uint16_t* pixels, int count);
    bool transform_bgr8(uint8_t* pixels, int count);
    bool transform_bgr_double(double* pixels, int count);
    // B, G, R, A bytes; alpha passes through.
    bool transform_bgra8(uint8_t* pixels, int count);
    // B, G, R, A 16-bit samples; alpha passes through.
    bool transform_bgra16(uint16_t* pixels, int count);
    // Every row of a BGRA8 or BGRA16 map (a view's rows only), alpha untouched; false
    // for other pixel types (left alone) or when no transform can be made.
    bool transform_pixel_map(ZGeneralPixelMap& map);
    bool transform_rgb16(uint16_t* pixels, int count);
    bool transform_rgb8(uint8_t* pixels, int count);
    bool transform_rgb_double(double* pixels, int count);
    // R, G, B, A bytes; alpha passes through.
    bool transform_rgba8(uint8_t* pixels, int count);

    // Little CMS handles (cmsHPROFILE, cmsHTRANSFORM); null while none is open.
    void* input_profile = nullptr;
    void* output_profile = nullptr;
    void* transform = nullptr;
    // The Little CMS pixel format of `transform`; meaningful only while one exists.
    uint32_t format = 0;

private:
    bool apply(uint32_t pixel_format, void* pixels, int count);
    void delete_transform();
    void close_profiles();
};
