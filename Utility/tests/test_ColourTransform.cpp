// Colour transforms against Little CMS's own cmsDoTransform, the profile helpers, the
// profile folder scan and the standard profiles the build writes into the data folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <lcms2.h>

#include "ImageFileTestSupport.h"
#include "ProfileTestSupport.h"
#include "Utility/Colour/ZColourProfiles.h"
#include "Utility/Colour/ZColourTransform.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace image_file_test;
using profile_test::saved_profile;

namespace {

// Stores the text as the profile's en-US description. cmsWriteTag keeps its own duplicate of the
// MLU, so freeing it here is correct and leaves the tag intact.
void set_description(cmsHPROFILE profile, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// Builds a matrix-and-curve RGB profile in memory with a D65 white and primaries wider than
// sRGB's. The tests that use it vary the description, because recognition goes by that text and
// not by the colorimetry: a profile called "sRGB first" here still has these wide primaries.
ZICC rgb_profile(const char* description, double gamma = 2.2)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    // One curve serves the three channels. The array holds the same pointer three times, so it
    // must be freed exactly once, and only after the profile has been created from it.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    set_description(p, description);
    return ZICC(saved_profile(p));
}

// A valid profile that is not RGB, for the cases where opening succeeds but the colour model must
// rule the profile out.
ZICC grey_profile(const char* description)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    set_description(p, description);
    return ZICC(saved_profile(p));
}

// Loads a profile from the ColorProfiles data folder. A failed load is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value. The test then carries on, so a caller
// that can't work with an empty profile has to check for that itself.
ZICC data_profile(const char* name)
{
    ZICC profile;
    EXPECT_TRUE(profile.load(ZFilePath::data_file("ColorProfiles", name))) << name << " (is the data folder built?)";
    return profile;
}

// Runs Little CMS itself from sRGB (or to it) on a copy of the bytes.
Bytes lcms_reference(const ZICC& other, bool from_srgb, uint32_t format, const Bytes& input, int count)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE p = cmsOpenProfileFromMem(other.bytes.data, cmsUInt32Number(other.bytes.size));
    cmsHTRANSFORM t = from_srgb ? cmsCreateTransform(srgb, format, p, format, INTENT_PERCEPTUAL, 0)
                                : cmsCreateTransform(p, format, srgb, format, INTENT_PERCEPTUAL, 0);
    // The output starts as a copy of the input because the transform is created with flags 0,
    // without cmsFLAGS_COPY_ALPHA. Little CMS then skips the extra channel, and the alpha in the
    // result is whatever the output buffer held before. An uninitialised buffer would make the
    // comparison of BGRA and RGBA pixels meaningless.
    Bytes output = input;
    cmsDoTransform(t, input.data(), output.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    cmsCloseProfile(p);
    cmsCloseProfile(srgb);
    return output;
}

// Ties one conversion method to the Little CMS pixel format that describes the same memory.
// pixel_bytes is the size of a whole pixel, alpha included. It sizes the buffers and also tells
// layouts apart: 24 means three doubles, 4 means 8-bit colour with alpha. run converts the given
// number of pixels, not bytes, in place.
struct Member
{
    const char* name;
    uint32_t format;
    int pixel_bytes;
    std::function<bool(ZColourTransform&, uint8_t*, int)> run;
};

// The table that the comparison and identity tests walk through, so a new conversion method gets
// both checks by adding a row. The format must describe exactly the memory the lambda passes on.
// For BGR doubles it is made by adding the swap bit to the RGB double format.
std::vector<Member> members()
{
    return {
        {"bgr16", TYPE_BGR_16, 6, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_bgr16(reinterpret_cast<uint16_t*>(p), n); }},
        {"bgr8", TYPE_BGR_8, 3, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_bgr8(p, n); }},
        {"bgr_double", TYPE_RGB_DBL | DOSWAP_SH(1), 24, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_bgr_double(reinterpret_cast<double*>(p), n); }},
        {"bgra8", TYPE_BGRA_8, 4, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_bgra8(p, n); }},
        {"bgra16", TYPE_BGRA_16, 8, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_bgra16(reinterpret_cast<uint16_t*>(p), n); }},
        {"bgra8 map", TYPE_BGRA_8, 4, [](ZColourTransform& t, uint8_t* p, int n) {
             // The map is one row of n pixels over the caller's memory. The tests look at p after
             // the call, so the conversion must reach those bytes and not a private copy.
             ZGeneralPixelMap map(n, 1, ZGeneralPixelMap::BGRA8, 0, p, false);
             return t.transform_pixel_map(map);
         }},
        {"bgra16 map", TYPE_BGRA_16, 8, [](ZColourTransform& t, uint8_t* p, int n) {
             ZGeneralPixelMap map(n, 1, ZGeneralPixelMap::BGRA16, 0, p, false);
             return t.transform_pixel_map(map);
         }},
        {"rgb16", TYPE_RGB_16, 6, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_rgb16(reinterpret_cast<uint16_t*>(p), n); }},
        {"rgb8", TYPE_RGB_8, 3, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_rgb8(p, n); }},
        {"rgb_double", TYPE_RGB_DBL, 24, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_rgb_double(reinterpret_cast<double*>(p), n); }},
        {"rgba8", TYPE_RGBA_8, 4, [](ZColourTransform& t, uint8_t* p, int n) { return t.transform_rgba8(p, n); }},
    };
}

// Pixels of the member's layout: random bytes, or random values in 0 ... 1 for doubles.
Bytes sample_pixels(const Member& m, int count)
{
    // Only the double layouts have 24 bytes per pixel. A random byte divided by 255 gives the
    // value, so 51 becomes 0.2 and both ends, 0 and 1, can occur.
    if (m.pixel_bytes == 24) {
        std::vector<double> values(size_t(count) * 3);
        const Bytes r = random_bytes(values.size(), 11);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = r[i] / 255.0;
        Bytes b(values.size() * sizeof(double));
        std::memcpy(b.data(), values.data(), b.size());
        return b;
    }
    return random_bytes(size_t(count) * m.pixel_bytes, 5);
}

}  // namespace

// Converts the same pixels with ZColourTransform and with Little CMS and demands identical bytes,
// with no tolerance. Pixel format, rendering intent and flags therefore have to lead to the same
// result as those in lcms_reference; a change on one side only would show up here.
TEST(ColourTransform, MatchesLittleCmsBothWaysAndKeepsAlpha)
{
    const ZICC adobe = data_profile("AdobeRGBCompatible.icc");
    ASSERT_FALSE(adobe.is_empty());
    const int count = 257;
    for (bool from_srgb : {true, false}) {
        for (const Member& m : members()) {
            SCOPED_TRACE(std::string(m.name) + (from_srgb ? " from sRGB" : " to sRGB"));
            // A fresh object for each member and direction, so a transform built for an earlier
            // layout cannot influence the result.
            ZColourTransform t;
            ASSERT_TRUE(from_srgb ? t.set_from_srgb(adobe) : t.set_to_srgb(adobe));
            const Bytes input = sample_pixels(m, count);
            Bytes ours = input;
            ASSERT_TRUE(m.run(t, ours.data(), count));
            EXPECT_EQ(ours, lcms_reference(adobe, from_srgb, m.format, input, count));
            // Without this check, two conversions that both did nothing would agree and pass.
            EXPECT_NE(ours, input);
            // Four bytes per pixel selects the 8-bit layouts with alpha. In BGRA and RGBA alike
            // the alpha is byte 3, so one index serves both. The 16-bit alpha layouts have 8 bytes
            // and are covered by the comparison with the reference alone.
            if (m.pixel_bytes == 4) {
                for (int i = 0; i < count; ++i) {
                    ASSERT_EQ(ours[size_t(i) * 4 + 3], input[size_t(i) * 4 + 3]) << "alpha of pixel " << i;
                }
            }
        }
    }
}

// Two empty profiles mean no conversion, which counts as success: the methods return true and
// leave the data alone.
TEST(ColourTransform, IdentityLeavesEverythingExactly)
{
    ZColourTransform t;
    ASSERT_TRUE(t.set_profiles(ZICC(), ZICC()));
    EXPECT_EQ(t.input_profile, nullptr);
    for (const Member& m : members()) {
        const Bytes input = sample_pixels(m, 9);
        Bytes data = input;
        EXPECT_TRUE(m.run(t, data.data(), 9)) << m.name;
        EXPECT_EQ(data, input) << m.name;
    }
    // 0.1234567 x 65535 is about 8090.7, not a whole number, so a trip through 16 bits would
    // change the value. Exact equality shows that the identity case returns before any such
    // rounding.
    float colour[3] = {0.1234567f, 0.5f, 1.0f / 3.0f};
    EXPECT_TRUE(t.transform_colour(colour));
    EXPECT_EQ(colour[0], 0.1234567f);
    EXPECT_EQ(colour[2], 1.0f / 3.0f);
    // Even after the calls above no Little CMS transform exists; the identity case has to be
    // decided before one is created.
    EXPECT_EQ(t.transform, nullptr);
}

// The Little CMS transform is tied to a pixel layout. A second call with the same layout must keep
// the handle, while a call with another layout must record the new format.
TEST(ColourTransform, ReusesTheTransformUntilTheLayoutChanges)
{
    const ZICC adobe = data_profile("AdobeRGBCompatible.icc");
    ZColourTransform t;
    ASSERT_TRUE(t.set_from_srgb(adobe));
    uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    ASSERT_TRUE(t.transform_bgra8(pixels, 2));
    void* first = t.transform;
    ASSERT_TRUE(t.transform_bgra8(pixels, 2));
    EXPECT_EQ(t.transform, first);
    EXPECT_EQ(t.format, uint32_t(TYPE_BGRA_8));
    ASSERT_TRUE(t.transform_rgb8(pixels, 2));
    // The format is compared here and not the handle, since a newly created transform may be given
    // the address of a freed one.
    EXPECT_EQ(t.format, uint32_t(TYPE_RGB_8));
}

TEST(ColourTransform, SingleColourGoesThroughSixteenBits)
{
    const ZICC adobe = data_profile("AdobeRGBCompatible.icc");
    ZColourTransform t;
    ASSERT_TRUE(t.set_from_srgb(adobe));
    // 0.5 x 65535 = 32767.5 exactly: the half goes down. Out-of-range values are clamped.
    float colour[3] = {0.5f, -0.25f, 1.5f};
    ASSERT_TRUE(t.transform_colour(colour));
    const uint16_t in[3] = {32767, 0, 65535};
    Bytes input(6);
    std::memcpy(input.data(), in, 6);
    // The expected value comes from running Little CMS on the 16-bit form of the colour in RGB
    // order. Dividing its output by 65535 in float arithmetic allows an exact comparison below.
    const Bytes expected = lcms_reference(adobe, true, TYPE_RGB_16, input, 1);
    uint16_t out[3];
    std::memcpy(out, expected.data(), 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(colour[i], float(out[i]) / 65535.0f) << i;
}

namespace {

// sRGB's primaries and white with a straight-line curve: sRGB to it is the sRGB decoding
// alone, since the matrices of the two profiles cancel (up to their 16-bit fixed-point
// storage in the profiles, a few 1e-4).
ZICC linear_srgb_profile()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // A gamma of 1 is the identity curve, so the profile stores light intensities unchanged.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    set_description(p, "linear sRGB");
    return ZICC(saved_profile(p));
}

// The sRGB transfer functions, written out.
double srgb_to_linear(double c)
{
    // Below the threshold the curve is a straight line, above it a power. For example 0.5 gives
    // (0.555 / 1.055)^2.4, about 0.2140.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double c)
{
    // The inverse of srgb_to_linear. Its threshold is the other one carried through the straight
    // part: 0.04045 / 12.92 is about 0.0031308. About 0.2140 comes back as 0.5.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

}  // namespace

TEST(ColourTransform, SrgbToItsLinearFormFollowsTheSrgbFormulas)
{
    const ZICC linear = linear_srgb_profile();
    const double samples[] = {0.0, 0.02, 0.04045, 0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9, 1.0};
    std::vector<double> input;
    // Each row joins a sample with those 3 and 7 places further on, wrapping at 11. The first row
    // is (0.0, 0.1, 0.65). The channels thus differ within a pixel, which makes a swapped channel
    // visible, and each channel still sees all the samples.
    for (size_t i = 0; i < std::size(samples); ++i)
        input.insert(input.end(), {samples[i], samples[(i + 3) % std::size(samples)], samples[(i + 7) % std::size(samples)]});
    const int count = int(input.size() / 3);

    ZColourTransform decode;
    ASSERT_TRUE(decode.set_from_srgb(linear));
    std::vector<double> decoded = input;
    ASSERT_TRUE(decode.transform_rgb_double(decoded.data(), count));
    ZColourTransform encode;
    ASSERT_TRUE(encode.set_to_srgb(linear));
    // The same numbers are now read as linear values, so this checks encoding by itself. It does
    // not undo the decoding above, where two opposite errors could cancel.
    std::vector<double> encoded = input;
    ASSERT_TRUE(encode.transform_rgb_double(encoded.data(), count));
    for (size_t i = 0; i < input.size(); ++i) {
        // The tolerance has to leave room for the rounding of the matrices described at
        // linear_srgb_profile; exact equality with the formulas cannot be expected.
        EXPECT_NEAR(decoded[i], srgb_to_linear(input[i]), 5e-4) << "decoding " << input[i];
        EXPECT_NEAR(encoded[i], linear_to_srgb(input[i]), 5e-4) << "encoding " << input[i];
    }

    // A single colour goes through 16 bits: 0.5 becomes 32767 / 65535.
    float colour[3] = {0.5f, 0.2f, 1.0f};
    // decode last worked on doubles, so this call also shows that one object can move on to single
    // colours.
    ASSERT_TRUE(decode.transform_colour(colour));
    EXPECT_NEAR(colour[0], srgb_to_linear(32767.0 / 65535.0), 1e-3);
    EXPECT_NEAR(colour[1], srgb_to_linear(0.2), 1e-3);
    EXPECT_NEAR(colour[2], 1.0, 1e-3);
}

// Bytes that are present but are no profile differ from an empty ZICC, which stands for no
// conversion and succeeds. Here the setup fails, and a later conversion must report failure and
// leave the pixels as they were.
TEST(ColourTransform, ProfilesThatDoNotOpenConvertNothing)
{
    ZByteBuffer junk(64);
    junk.zero();
    ZColourTransform t;
    EXPECT_FALSE(t.set_from_srgb(ZICC(junk)));
    uint8_t pixels[4] = {1, 2, 3, 4};
    EXPECT_FALSE(t.transform_bgra8(pixels, 1));
    EXPECT_EQ(pixels[0], 1);
}

// The colour space is found by searching the description without regard to case. The numbers are
// EXIF values: 1 is sRGB, 2 is the value used for Adobe RGB, and 0xFFFF means uncalibrated. If
// both names occur, sRGB wins, so the fourth case gives 1.
TEST(ColourProfiles, DescriptionsGiveTheExifColourSpace)
{
    struct Case
    {
        const char* description;
        int expected;
    };
    const Case cases[] = {
        {"sRGB IEC61966-2.1", 1},
        {"Compatible with Adobe RGB (1998)", 2},
        {"my ADOBE rgb profile", 2},
        {"Adobe RGB and SRGB together", 1},
        {"Display P3", 0xFFFF},
    };
    for (const Case& c : cases) {
        const ZICC p = rgb_profile(c.description);
        EXPECT_STREQ(p.inq_description().inq_text(), c.description);
        EXPECT_EQ(p.inq_exif_colour_space(), c.expected) << c.description;
    }
    // An empty profile must be accepted by both queries: the description is empty and the colour
    // space falls back to uncalibrated.
    EXPECT_EQ(ZICC().inq_description().inq_length(), 0);
    EXPECT_EQ(ZICC().inq_exif_colour_space(), 0xFFFF);
}

TEST(ColourProfiles, LoadsComparesAndTellsRgb)
{
    TempFolder folder;
    const ZICC rgb = rgb_profile("sRGB-like");
    write_file(folder.path("rgb.icc"), Bytes(rgb.bytes.data, rgb.bytes.data + rgb.bytes.size));
    write_file(folder.path("empty.icc"), {});
    ZICC loaded;
    EXPECT_TRUE(loaded.load(folder.file("rgb.icc")));
    EXPECT_TRUE(loaded == rgb);
    EXPECT_TRUE(loaded.is_rgb());
    // Two different ways to be not RGB: the grey profile opens but has another colour model, while
    // the text is no profile at all.
    EXPECT_FALSE(grey_profile("grey").is_rgb());
    EXPECT_FALSE(ZICC(ZByteBuffer("not a profile")).is_rgb());
    // loaded still holds rgb.icc at this point. A failed load must empty it, so that a caller who
    // ignores the result does not go on with the previous profile.
    EXPECT_FALSE(loaded.load(folder.file("empty.icc")));
    EXPECT_TRUE(loaded.is_empty());
    EXPECT_FALSE(loaded.load(folder.file("missing.icc")));
    EXPECT_FALSE(loaded.load(ZFilePath(QDir::tempPath() + "/", true)));  // a folder

    // Two separate objects with the same contents, so equality has to come from the bytes and not
    // from the pointers. Null equals null, but neither null nor an empty profile equals a real
    // one.
    const auto a = std::make_shared<ZICC>(rgb);
    const auto b = std::make_shared<ZICC>(rgb);
    EXPECT_TRUE(profiles_equal(nullptr, nullptr));
    EXPECT_TRUE(profiles_equal(a, b));
    EXPECT_FALSE(profiles_equal(a, nullptr));
    EXPECT_FALSE(profiles_equal(a, make_empty_profile()));
    EXPECT_TRUE(profiles_equal(make_empty_profile(), make_empty_profile()));
}

// A later match replaces an earlier one, so the outcome depends on the order of the scan. The
// expected a.icc requires B.icc to be visited first, as when names are sorted by character code:
// 'B' is 0x42 and 'a' is 0x61. d.icc names both spaces and counts as Adobe RGB here, the opposite
// of inq_exif_colour_space.
TEST(ColourProfiles, FolderScanPicksRgbProfilesByDescription)
{
    TempFolder folder;
    auto put = [&](const char* name, const ZICC& p) { write_file(folder.path(name), Bytes(p.bytes.data, p.bytes.data + p.bytes.size)); };
    put("A1.icc", rgb_profile("Adobe RGB (1998)"));
    put("B.icc", rgb_profile("sRGB first"));
    put("a.icc", rgb_profile("sRGB later, wins"));
    put("c.icc", grey_profile("sRGB grey"));  // not RGB
    put("d.icc", rgb_profile("Adobe RGB and sRGB"));  // Adobe RGB is looked for first
    write_file(folder.path("e.txt"), {1, 2, 3});
    ZColourProfileFolder profiles;
    profiles.scan(ZFilePath(QString::fromStdString(folder.path("")), true));
    EXPECT_EQ(profiles.srgb_profile_path, folder.file("a.icc"));
    EXPECT_EQ(profiles.adobe_rgb_profile_path, folder.file("d.icc"));

    struct Case
    {
        int colour_space;  // 0: none
        const char* interop;
        const char* expected;  // null: no profile
    };
    // Colour spaces 1 and 2 decide by themselves. With 0xFFFF the interoperability index decides:
    // R98 leads to the sRGB profile, R03 to the Adobe RGB one, and another index such as THM to
    // none.
    const Case cases[] = {
        {1, nullptr, "a.icc"},
        {2, nullptr, "d.icc"},
        {0xFFFF, "R98", "a.icc"},
        {0xFFFF, "R03", "d.icc"},
        {0xFFFF, "THM", nullptr},
        {0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ZExifData exif;
        if (c.colour_space != 0)
            exif.set_colour_space(c.colour_space);
        if (c.interop != nullptr) {
            // The interoperability directory is created only for cases with an index, so the
            // others also check that a null interop_ifd is accepted.
            exif.interop_ifd = std::make_unique<ZExifDirectory>(false);
            exif.interop_ifd->add(ZExifData::TAG_INTEROP_INDEX).set_ascii(ZString(c.interop));
        }
        const ZFilePath path = profiles.inq_profile_path(exif);
        if (c.expected == nullptr)
            EXPECT_TRUE(path.is_empty());
        else
            EXPECT_EQ(path, folder.file(c.expected));
    }

    // Scanning a folder that does not exist must simply find nothing.
    ZColourProfileFolder none;
    none.scan(folder.file("missing/"));
    EXPECT_TRUE(none.srgb_profile_path.is_empty());
}

TEST(ColourProfiles, StandardProfilesOfTheDataFolder)
{
    const ZICC srgb = data_profile("sRGB.icc");
    const ZICC adobe = data_profile("AdobeRGBCompatible.icc");
    EXPECT_EQ(srgb.inq_exif_colour_space(), 1);
    EXPECT_EQ(adobe.inq_exif_colour_space(), 2);
    EXPECT_TRUE(srgb.is_rgb());
    EXPECT_TRUE(adobe.is_rgb());
    // sRGB's pure red lies inside the wider Adobe RGB gamut at about (219, 0, 0).
    ZColourTransform t;
    ASSERT_TRUE(t.set_from_srgb(adobe));
    uint8_t red[3] = {255, 0, 0};
    ASSERT_TRUE(t.transform_rgb8(red, 1));
    EXPECT_NEAR(red[0], 219, 2);
    EXPECT_LE(red[1], 2);
    EXPECT_LE(red[2], 2);

    // The EXIF colour space picks them out of the data folder.
    ZExifData exif;
    exif.set_colour_space(2);
    ZICC found;
    ASSERT_TRUE(find_profile_for_exif(&exif, found));
    EXPECT_TRUE(found == adobe);
    exif.set_colour_space(1);
    ASSERT_TRUE(find_profile_for_exif(&exif, found));
    EXPECT_TRUE(found == srgb);
    // Uncalibrated and without an interoperability index, the data selects no profile. A null
    // pointer is allowed and gives the same answer.
    exif.set_colour_space(0xFFFF);
    EXPECT_FALSE(find_profile_for_exif(&exif, found));
    EXPECT_FALSE(find_profile_for_exif(nullptr, found));
}
