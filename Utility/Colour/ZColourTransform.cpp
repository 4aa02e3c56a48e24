/*
 * Converts colours and pixel runs in place between two ICC profiles through Little CMS.
 * set_profiles opens the two handles, ensure_transform builds the transform only when a conversion
 * first asks for a pixel layout, and apply runs it; the typed methods just select the layout. Both
 * handles null means that there is nothing to convert, which counts as success.
 */
#include "Utility/Colour/ZColourTransform.h"

#include <cmath>

#include <lcms2.h>

#include "Utility/Colour/ZICC.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The profile's own bytes, or the built-in sRGB profile for an empty one.
cmsHPROFILE open_or_srgb(const ZICC& profile)
{
    // Either way the result is a new handle that this object owns, so close_profiles treats both
    // alike.
    return profile.is_empty() ? cmsCreate_sRGBProfile() : static_cast<cmsHPROFILE>(profile.open_profile());
}

// Blue, green, red doubles: TYPE_RGB_DBL with the channels swapped.
constexpr uint32_t TYPE_BGR_DOUBLE = TYPE_RGB_DBL | DOSWAP_SH(1);

// v x 65535 to the nearest integer, exact halves down, within 0 ... 65535.
uint16_t to_word(float v)
{
    // Subtracting a half and rounding up sends exact halves down: 0.5 gives 32767.5 - 0.5 = 32767,
    // and 1.0 gives 65534.5, which rounds up to 65535.
    const double scaled = std::ceil(double(v) * 65535.0 - 0.5);
    // Written as a negation so that NaN also lands here; converting it to an integer would be
    // undefined.
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 65535.0 ? uint16_t(65535) : uint16_t(scaled);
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
    // Cleared handles keep the destructor or another set-up from closing them twice, and mark the
    // object as having no profiles.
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
    // The comparison is by bytes, and it comes after the old handles are gone, so equal profiles
    // leave both null. An empty profile and a stored sRGB profile differ here and do get a
    // transform.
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

bool ZColourTransform::set_to_srgb(const ZICC& from)
{
    return set_profiles(from, ZICC());
}

bool ZColourTransform::ensure_transform(uint32_t pixel_format)
{
    // Only one transform is kept, so alternating between two layouts rebuilds it at every switch;
    // converting all data of one layout first avoids that.
    if (transform != nullptr && format != pixel_format)
        delete_transform();
    if (transform != nullptr)
        return true;
    if (input_profile == nullptr && output_profile == nullptr)
        return true;
    if (input_profile == nullptr || output_profile == nullptr)
        return false;
    // Input and output share one pixel format because the result overwrites the source. With flags
    // 0 Little CMS does not write extra channels, so alpha keeps the value already in the buffer.
    // If creation fails, the null handle makes the next call try again.
    transform = cmsCreateTransform(input_profile, pixel_format, output_profile, pixel_format, INTENT_PERCEPTUAL, 0);
    format = pixel_format;
    return transform != nullptr;
}

bool ZColourTransform::apply(uint32_t pixel_format, void* pixels, int count)
{
    if (!ensure_transform(pixel_format))
        return false;
    // A count of zero or less converts nothing, but the transform has been made by then, so the
    // result still tells whether the conversion is possible.
    if (transform != nullptr && count > 0)
        cmsDoTransform(transform, pixels, pixels, cmsUInt32Number(count));
    return true;
}

bool ZColourTransform::transform_colour(float* rgb)
{
    if (!ensure_transform(TYPE_RGB_16))
        return false;
    if (transform == nullptr)
        return true;
    // The conversion runs on a 16-bit copy, so rgb is written only once the results exist. The
    // steps are 1/65535 wide: 0.5 enters as 32767, which on its own would read back as about
    // 0.49999.
    uint16_t words[3] = {to_word(rgb[0]), to_word(rgb[1]), to_word(rgb[2])};
    cmsDoTransform(transform, words, words, 1);
    for (int i = 0; i < 3; ++i)
        rgb[i] = float(words[i]) / 65535.0f;
    return true;
}

bool ZColourTransform::transform_bgr16(uint16_t* pixels, int count)
{
    return apply(TYPE_BGR_16, pixels, count);
}

bool ZColourTransform::transform_bgr8(uint8_t* pixels, int count)
{
    return apply(TYPE_BGR_8, pixels, count);
}

bool ZColourTransform::transform_bgr_double(double* pixels, int count)
{
    return apply(TYPE_BGR_DOUBLE, pixels, count);
}

bool ZColourTransform::transform_bgra8(uint8_t* pixels, int count)
{
    return apply(TYPE_BGRA_8, pixels, count);
}

bool ZColourTransform::transform_bgra16(uint16_t* pixels, int count)
{
    return apply(TYPE_BGRA_16, pixels, count);
}

bool ZColourTransform::transform_pixel_map(ZGeneralPixelMap& map)
{
    const bool wide = map.type == ZGeneralPixelMap::BGRA16;
    // Other pixel types are turned away before ensure_transform, so a transform already held for
    // another layout survives the call.
    if (map.type != ZGeneralPixelMap::BGRA8 && !wide)
        return false;
    const uint32_t pixel_format = wide ? TYPE_BGRA_16 : TYPE_BGRA_8;
    // Checked once before the rows: a map without pixels still answers whether it could be converted.
    if (!ensure_transform(pixel_format))
        return false;
    if (!map.has_pixels())
        return true;
    // Row by row: a view's rows lie apart in its parent's memory.
    for (int y = 0; y < map.height; ++y)
        apply(pixel_format, map.row(y), map.width);
    return true;
}

bool ZColourTransform::transform_rgb16(uint16_t* pixels, int count)
{
    return apply(TYPE_RGB_16, pixels, count);
}

bool ZColourTransform::transform_rgb8(uint8_t* pixels, int count)
{
    return apply(TYPE_RGB_8, pixels, count);
}

bool ZColourTransform::transform_rgb_double(double* pixels, int count)
{
    return apply(TYPE_RGB_DBL, pixels, count);
}

bool ZColourTransform::transform_rgba8(uint8_t* pixels, int count)
{
    return apply(TYPE_RGBA_8, pixels, count);
}
