// The face editor's working images against the reference libraries: transparency kept
// aside as libpng decodes it, display profiles converted as Little CMS converts the
// file's pixels, photograph limits giving reduced TIFF copies that libtiff reads at the
// expected sizes (and that go with the photograph), RAW photographs through a stub
// helper, and decoding again only when the request changes.

#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/ImageFiles/ZImageWriter.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/RawFileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The file lives inside the temporary directory and is deleted with it, so the directory object
// has to outlast every use of the returned path.
std::string path_in(const QTemporaryDir& dir, const char* name)
{
    return (dir.path() + QLatin1Char('/') + QLatin1String(name)).toStdString();
}

// Picture row r (top first) of a map, which stores its rows bottom-up.
const uint8_t* picture_row(const ZGeneralPixelMap& map, int r)
{
    // For a map 11 rows high, picture row 0 is map row 10 and picture row 10 is map row 0. The
    // comparisons against top-first buffers go through this flip.
    return map.row(map.height - 1 - r);
}

// A picture of w x h with `channels` samples a pixel (1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA), top row first; alpha, where present, is opaque unless `hole`, which makes the
// left third fade in steps of 20 down the rows.
std::vector<uint8_t> make_picture(int w, int h, int channels, bool hole, int seed = 0)
{
    // The colour formula gives neighbouring columns, rows and channels steps of 17, 29 and 61,
    // wrapping at 256, so exchanged channels, shifted columns or flipped rows show up as
    // differences. Pixel (2, 1), channel 1, seed 0 is 34 + 29 + 61 = 124.
    std::vector<uint8_t> picture(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &picture[(size_t(y) * w + x) * channels];
            // Two and four channels carry alpha as the last sample, so the colour formula covers
            // one channel fewer there; with one or three channels the count stays as it is and no
            // alpha is written.
            const int colours = channels == 2 || channels == 4 ? channels - 1 : channels;
            for (int c = 0; c < colours; ++c)
                p[c] = uint8_t(17 * x + 29 * y + 61 * c + seed);
            // With w = 13 the fading part is columns 0 to 3. Its alpha is 0 in row 0 and 200 in
            // row 10; from row 13 on, 20 * y would wrap past 255.
            if (colours != channels)
                p[colours] = hole && x < w / 3 ? uint8_t(20 * y) : 255;
        }
    return picture;
}

// These are the 8-bit formats of libpng's simplified API, with alpha kept separate from the
// colours, which matches the byte layout of make_picture. Anything other than 1, 2 or 3 is taken
// as RGBA.
png_uint_32 png_format(int channels)
{
    switch (channels) {
    case 1:
        return PNG_FORMAT_GRAY;
    case 2:
        return PNG_FORMAT_GA;
    case 3:
        return PNG_FORMAT_RGB;
    default:
        return PNG_FORMAT_RGBA;
    }
}

// The function returns void because the fatal ASSERT macros need that. Such a failure ends this
// helper alone, and the calling test carries on.
void write_png(const std::string& path, int w, int h, int channels, const std::vector<uint8_t>& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = png_format(channels);
    // A row stride of 0 tells libpng that the rows are packed without padding, as make_picture
    // lays them out. The other 0 asks for no conversion to 8 bits, since the samples already are.
    ASSERT_NE(0, png_image_write_to_file(&image, path.c_str(), 0, picture.data(), 0, nullptr));
}

// libpng's own decoding of a PNG as RGBA bytes, top row first.
std::vector<uint8_t> decode_png_rgba(const std::string& path, int& w, int& h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reading the header fills in the width and height. The wanted output format may be set only
    // after this call, and the buffer size only worked out after that, because PNG_IMAGE_SIZE
    // depends on both.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // On either failure the result is empty and w and h keep the caller's values, so callers
    // detect an unreadable file by the size of the returned vector.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return {};
    w = int(image.width);
    h = int(image.height);
    return rgba;
}

// An 8-bit RGB TIFF of the picture, with an embedded ICC profile when one is given.
void write_tiff(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb,
                const std::vector<uint8_t>& profile)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(nullptr, tif);
    // TIFFSetField takes its values through a variable argument list, where the compiler converts
    // nothing to the tag's type, so the casts to the 32-bit and 16-bit types matter.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // The whole picture goes into a single strip, which the scanlines below fill from the top row
    // down.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    // An empty profile leaves the tag out altogether, which is how the tests make a file without a
    // profile.
    if (!profile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(1, TIFFWriteScanline(tif, const_cast<uint8_t*>(&rgb[size_t(y) * w * 3]), uint32_t(y), 0));
    TIFFClose(tif);
}

// Width and height of a TIFF as libtiff reads them; (0, 0) when it does not open.
std::pair<uint32_t, uint32_t> tiff_size(const std::string& path)
{
    // A file that does not open gives (0, 0), which differs from the sizes the tests expect, so a
    // missing copy fails the comparison instead of needing a check of its own.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return {0, 0};
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
    return {w, h};
}

std::vector<uint8_t> profile_bytes(cmsHPROFILE profile)
{
    // Little CMS saves in two passes: a call without a buffer only reports the number of bytes
    // needed, and the second call fills a buffer of that size.
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(profile, nullptr, &n);
    std::vector<uint8_t> bytes(n);
    cmsSaveProfileToMem(profile, bytes.data(), &n);
    return bytes;
}

// Little CMS's sRGB profile and an RGB profile with sRGB's primaries and white but plain
// gamma-2.2 curves, as profile bytes.
std::vector<uint8_t> srgb_profile()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    std::vector<uint8_t> bytes = profile_bytes(p);
    cmsCloseProfile(p);
    return bytes;
}

std::vector<uint8_t> gamma22_profile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    // One curve serves red, green and blue. The profile keeps its own copy of it, so the curve can
    // be freed once, before the profile is turned into bytes.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<uint8_t> bytes = profile_bytes(p);
    cmsCloseProfile(p);
    return bytes;
}

// Each call builds a separate ZICC, even from the same bytes. Tests that pass equal profiles
// therefore also show that comparison goes by content and not by object.
std::shared_ptr<ZICC> as_zicc(const std::vector<uint8_t>& bytes)
{
    return std::make_shared<ZICC>(ZByteBuffer(bytes.data(), int(bytes.size())));
}

// The RGB picture converted by Little CMS from one profile to another (perceptual, the
// adaptation state the program uses); no profile bytes stand for Little CMS's own sRGB.
std::vector<uint8_t> cms_convert(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& from,
                                 const std::vector<uint8_t>& to)
{
    // The adaptation state belongs to Little CMS's context and not to a transform handle, so it
    // has to be set before the transform is created.
    cmsSetAdaptationState(0);
    cmsHPROFILE in = from.empty() ? cmsCreate_sRGBProfile()
                                  : cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> result(rgb.size());
    // cmsDoTransform counts pixels, not bytes: a 24 x 16 picture has 1152 bytes and is passed as
    // 384 pixels.
    cmsDoTransform(t, rgb.data(), result.data(), cmsUInt32Number(rgb.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return result;
}

// The largest difference between the map's colours and an RGB picture (top row first);
// -1 when the sizes differ.
int colour_difference(const ZGeneralPixelMap& map, const std::vector<uint8_t>& rgb, int w, int h)
{
    // A map of another type also gives -1. The callers expect exactly 0, so a wrong size or type
    // fails the test and the loops below can rely on four bytes a pixel.
    if (map.width != w || map.height != h || map.type != ZGeneralPixelMap::BGRA8)
        return -1;
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = picture_row(map, y);
        // The map stores blue first and the picture red first, so picture channel c is map byte 2
        // - c: red comes from byte 2 and blue from byte 0. Byte 3 is not compared.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(row[4 * x + 2 - c]) - int(rgb[(size_t(y) * w + x) * 3 + c])));
    }
    return worst;
}

bool exists(const std::string& path)
{
    return QFileInfo::exists(QString::fromStdString(path));
}

} // namespace

// Each case is written with libpng and then read twice, once by libpng as the reference and once
// through PhotoWorkingImages, and the colours and the alpha are compared separately.
TEST(PhotoWorkingImages, TransparencyAgainstLibpngsDecoding)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        int channels;
        bool hole;
        bool alpha_map;
    } cases[] = {
        {"rgba-hole.png", 4, true, true},
        {"rgba-opaque.png", 4, false, false},
        // The image reader gives grey with alpha as its grey alone.
        {"grey-alpha-hole.png", 2, true, false},
        {"grey.png", 1, false, false},
        {"rgb.png", 3, false, false},
    };
    // Sides that are odd and unequal make an exchanged width and height or a mistake in row
    // padding visible. They also give the hole four columns and keep its alpha values at 200 or
    // below.
    const int w = 13, h = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = path_in(dir, c.name);
        write_png(path, w, h, c.channels, make_picture(w, h, c.channels, c.hole));
        int dw = 0, dh = 0;
        const std::vector<uint8_t> rgba = decode_png_rgba(path, dw, dh);
        // decode_png_rgba returns an empty vector on failure, so this stops the case before the
        // reference pixels are indexed.
        ASSERT_EQ(size_t(w) * h * 4, rgba.size());

        PhotoImage photo{ZFilePath(QString::fromStdString(path))};
        // The images get a plain pointer to the photograph. Declaring them after it means they are
        // destroyed first, and the pointer stays valid for their whole life.
        PhotoWorkingImages images;
        images.set_photo(&photo);
        images.load(PhotoWorkingImages::DEPTH_8BIT);
        ASSERT_TRUE(images.is_loaded());
        const ZGeneralPixelMap& image = *images.inq_image();
        // The type is checked fatally, before any code reads the rows as four bytes a pixel. The
        // image itself is expected opaque even for the file with a hole, because the transparency
        // is kept in the separate alpha map.
        ASSERT_EQ(ZGeneralPixelMap::BGRA8, image.type);
        EXPECT_TRUE(image.is_opaque());
        EXPECT_EQ(1, photo.inq_depth_mode());
        // The colours are libpng's, whatever the alpha.
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        // Where the hole has alpha 0 the colours must still be the file's. Pixel (1, 0) of the
        // RGBA case is 17, 78, 139 and would turn black if the colours were multiplied by alpha.
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int k = 0; k < 3; ++k)
                rgb[3 * i + k] = rgba[4 * i + k];
        EXPECT_EQ(0, colour_difference(image, rgb, w, h));
        // Only a file with transparency has an alpha map, holding libpng's alpha.
        ASSERT_EQ(c.alpha_map, images.inq_alpha() != nullptr);
        if (!c.alpha_map)
            continue;
        const ZGeneralPixelMap& alpha = *images.inq_alpha();
        ASSERT_EQ(ZGeneralPixelMap::Alpha8, alpha.type);
        ASSERT_EQ(w, alpha.width);
        ASSERT_EQ(h, alpha.height);
        // Mismatches are counted, each comparison adding 0 or 1, so a wrong alpha map gives one
        // failure with a total instead of up to 143 messages.
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += picture_row(alpha, y)[x] != rgba[(size_t(y) * w + x) * 4 + 3];
        EXPECT_EQ(0, differing);
    }
}

// Expected pixels come from cms_convert where the profiles differ. Without a display profile, or
// with one equal to the file's, the result must be the file's own samples to the last bit.
TEST(PhotoWorkingImages, DisplayProfileConversionAgainstLittleCms)
{
    QTemporaryDir dir;
    const int w = 24, h = 16;
    const std::vector<uint8_t> rgb = make_picture(w, h, 3, false);
    const std::vector<uint8_t> gamma = gamma22_profile();
    const std::vector<uint8_t> srgb = srgb_profile();
    const std::string with_profile = path_in(dir, "gamma22.tif");
    const std::string without_profile = path_in(dir, "plain.tif");
    write_tiff(with_profile, w, h, rgb, gamma);
    write_tiff(without_profile, w, h, rgb, {});

    const struct {
        const char* what;
        // This is a reference to one of the two path variables and not a copy, so the loop can
        // tell by address which file a case uses.
        const std::string& file;
        const std::vector<uint8_t>* display; // null: no display profile
        std::vector<uint8_t> expected;
    } cases[] = {
        {"gamma 2.2 file shown in sRGB", with_profile, &srgb, cms_convert(rgb, gamma, srgb)},
        {"a file without a profile counts as sRGB", without_profile, &gamma, cms_convert(rgb, {}, gamma)},
        {"no display profile", with_profile, nullptr, rgb},
        {"the file's own profile", with_profile, &gamma, rgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhotoImage photo{ZFilePath(QString::fromStdString(c.file))};
        PhotoWorkingImages images;
        images.set_photo(&photo);
        // A null display profile is handed on as a null pointer, which is how a caller asks for no
        // conversion.
        const std::shared_ptr<ZICC> display = c.display ? as_zicc(*c.display) : nullptr;
        images.load(PhotoWorkingImages::DEPTH_8BIT, display);
        ASSERT_TRUE(images.is_loaded());
        // has_profile tells whether the file carries a profile, whatever display profile was
        // requested, so it is expected true for each case that names with_profile.
        EXPECT_EQ(&c.file == &with_profile, images.has_profile());
        EXPECT_TRUE(profiles_equal(display, images.inq_display_profile()));
        EXPECT_EQ(0, colour_difference(*images.inq_image(), c.expected, w, h));
    }
}

TEST(PhotoWorkingImages, SixteenBitConversionAgainstLittleCms)
{
    QTemporaryDir dir;
    const int w = 9, h = 7;
    const std::vector<uint8_t> rgb = make_picture(w, h, 3, false);
    const std::vector<uint8_t> gamma = gamma22_profile();
    const std::vector<uint8_t> srgb = srgb_profile();
    const std::string file = path_in(dir, "gamma22.tif");
    write_tiff(file, w, h, rgb, gamma);

    PhotoImage photo{ZFilePath(QString::fromStdString(file))};
    PhotoWorkingImages images;
    images.set_photo(&photo);
    images.load(PhotoWorkingImages::DEPTH_16BIT, as_zicc(srgb));
    ASSERT_TRUE(images.is_loaded());
    const ZGeneralPixelMap& image = *images.inq_image();
    // This check has to pass before the rows are read as 16-bit samples further down.
    ASSERT_EQ(ZGeneralPixelMap::BGRA16, image.type);

    // The file's samples widened the way the image widens them, then converted by Little
    // CMS at 16 bits.
    ZGeneralPixelMap plain(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The picture's top row goes to the map's last row, and the samples are reordered from
            // red first to blue first. Widening is then left to the map's own conversion, so the
            // test assumes no particular formula for it.
            uint8_t* p = plain.row(h - 1 - y) + 4 * x;
            const uint8_t* q = &rgb[(size_t(y) * w + x) * 3];
            p[0] = q[2], p[1] = q[1], p[2] = q[0], p[3] = 255;
        }
    plain.convert_to_16bit();
    // From here on the buffers keep the map's own order, bottom row first and blue first, with the
    // alpha dropped. That is why the transform uses the BGR type and the final comparison reads
    // image.row(y) without a flip.
    std::vector<uint16_t> wide(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                wide[(size_t(y) * w + x) * 3 + c] = reinterpret_cast<const uint16_t*>(plain.row(y))[4 * x + c];
    cmsSetAdaptationState(0);
    cmsHPROFILE in = cmsOpenProfileFromMem(gamma.data(), cmsUInt32Number(gamma.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_16, out, TYPE_BGR_16, INTENT_PERCEPTUAL, 0);
    std::vector<uint16_t> expected(wide.size());
    cmsDoTransform(t, wide.data(), expected.data(), cmsUInt32Number(size_t(w) * h));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    // The two results must agree exactly at 16 bits; even a difference of one step in one sample
    // fails.
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(reinterpret_cast<const uint16_t*>(image.row(y))[4 * x + c]) -
                                                 int(expected[(size_t(y) * w + x) * 3 + c])));
    EXPECT_EQ(0, worst);
}

// The file is rewritten between two loads, so old pixels prove that the held image was reused and
// new ones that the file was decoded again.
TEST(PhotoWorkingImages, DecodesAgainOnlyWhenTheRequestChanges)
{
    QTemporaryDir dir;
    const int w = 8, h = 6;
    const std::string file = path_in(dir, "photo.tif");
    const std::vector<uint8_t> gamma = gamma22_profile();
    const std::vector<uint8_t> srgb = srgb_profile();
    const std::vector<uint8_t> first = make_picture(w, h, 3, false, 0);
    // The seed moves each sample by 100, wrapping at 256, so no sample of the second picture
    // equals its counterpart in the first.
    const std::vector<uint8_t> second = make_picture(w, h, 3, false, 100);

    struct Request {
        int mode;
        const std::vector<uint8_t>* display;
    };
    const struct {
        const char* what;
        Request then;
        bool decoded;
    } cases[] = {
        {"the same request", {PhotoWorkingImages::DEPTH_8BIT, &srgb}, false},
        {"an equal profile of its own", {PhotoWorkingImages::DEPTH_8BIT, &srgb}, false},
        {"the photograph's own depth, 8 bits", {PhotoWorkingImages::DEPTH_OWN, &srgb}, false},
        {"16 bits", {PhotoWorkingImages::DEPTH_16BIT, &srgb}, true},
        {"another profile", {PhotoWorkingImages::DEPTH_8BIT, &gamma}, true},
        {"no profile", {PhotoWorkingImages::DEPTH_8BIT, nullptr}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left the second picture in the file, so each case starts by writing
        // the first again.
        write_tiff(file, w, h, first, srgb);
        PhotoImage photo{ZFilePath(QString::fromStdString(file))};
        PhotoWorkingImages images;
        images.set_photo(&photo);
        images.load(PhotoWorkingImages::DEPTH_8BIT, as_zicc(srgb));
        // Keeping this pointer holds the first image in memory through the second load. A newly
        // decoded image therefore cannot land at the same address, and comparing pointers is a
        // reliable test of reuse.
        const std::shared_ptr<ZGeneralPixelMap> held = images.inq_image();
        ASSERT_TRUE(held);
        // The file's profile and the display profile are both sRGB here, so the pixels arrive
        // unconverted and can be compared with the picture directly.
        EXPECT_EQ(0, colour_difference(*held, first, w, h));
        // The file changes behind the holder's back: only a new decoding shows it.
        write_tiff(file, w, h, second, srgb);
        const std::shared_ptr<ZICC> display = c.then.display ? as_zicc(*c.then.display) : nullptr;
        // is_current is asked before the load, since afterwards the new request would be the one
        // held. Its answer has to predict whether the load keeps the image.
        EXPECT_EQ(!c.decoded, images.is_current(c.then.mode, display));
        images.load(c.then.mode, display);
        ASSERT_TRUE(images.is_loaded());
        EXPECT_EQ(!c.decoded, images.inq_image() == held);
        // An image handed out earlier keeps its pixels.
        EXPECT_EQ(0, colour_difference(*held, first, w, h));
        // Pixels are checked only for 8-bit results shown in sRGB, where no conversion is
        // involved. For the cases that reuse the image, the expected picture is the first one
        // although the file already holds the second.
        if (images.inq_image()->type == ZGeneralPixelMap::BGRA8 && c.then.display == &srgb) {
            EXPECT_EQ(0, colour_difference(*images.inq_image(), c.decoded ? second : first, w, h));
        }
    }
}

TEST(PhotoWorkingImages, PhotoLimitsGiveReducedCopiesThatGoWithThePhotograph)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        int w, h;
        // The limit applied depends on the orientation and bounds the longer side. A 3000 x 4000
        // portrait with portrait limit 1000 shrinks to a quarter, 750 x 1000; a 4000 x 3000
        // landscape with limit 2000 shrinks to half, 2000 x 1500.
        int landscape, portrait;
        uint32_t copy_w, copy_h; // 0: no copy
    } cases[] = {
        {"portrait above its height limit", 3000, 4000, 2000, 1000, 750, 1000},
        {"landscape above its width limit", 4000, 3000, 2000, 1000, 2000, 1500},
        {"within both limits", 400, 300, 2000, 1000, 0, 0},
        {"one limit alone does nothing", 3000, 2000, 1000, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path_in(dir, "photo.jpg");
        ZGeneralPixelMap map(c.w, c.h, ZGeneralPixelMap::BGRA8);
        // One flat colour is enough, because this test looks at sizes and files and not at pixels.
        map.fill_pixel(0xFF5A78B4u);
        ZJpgImageWriter writer(85);
        write_pixel_map(writer, ZFilePath(QString::fromStdString(file)), map);
        // The path is kept outside the block so that the file can be looked for after the
        // photograph has been destroyed.
        std::string copy;
        {
            PhotoImage photo{ZFilePath(QString::fromStdString(file))};
            PhotoWorkingImages images;
            images.set_photo(&photo);
            images.load(PhotoWorkingImages::DEPTH_8BIT);
            ASSERT_EQ(ZIntPoint(c.w, c.h), images.inq_size());
            EXPECT_FALSE(photo.has_working_copy());
            // New limits drop what was loaded; the next load decodes the reduced copy.
            images.set_photo_limits(c.landscape, c.portrait);
            EXPECT_FALSE(images.is_loaded());
            images.load(PhotoWorkingImages::DEPTH_8BIT);
            ASSERT_TRUE(images.is_loaded());
            ASSERT_EQ(c.copy_w > 0, photo.has_working_copy());
            // Without a copy the image keeps its full size. The continue also leaves the inner
            // block, which skips the file checks, as there is no path to look for.
            if (c.copy_w == 0) {
                EXPECT_EQ(ZIntPoint(c.w, c.h), images.inq_size());
                continue;
            }
            copy = photo.inq_working_copy().inq_full_path().to_qstring().toStdString();
            EXPECT_EQ(std::make_pair(c.copy_w, c.copy_h), tiff_size(copy));
            EXPECT_EQ(ZIntPoint(int(c.copy_w), int(c.copy_h)), images.inq_size());
            // The images hold no file: releasing them leaves the copy to the photograph.
            images.reset();
            EXPECT_TRUE(exists(copy));
        }
        // The photograph was destroyed at the end of the block, and its copy must have been
        // deleted with it.
        EXPECT_FALSE(exists(copy));
    }
}

TEST(PhotoWorkingImages, AFileThatCannotBeReadPassesItsExceptionAndLoadsNothing)
{
    QTemporaryDir dir;
    const std::string png = path_in(dir, "broken.png");
    {
        // The inner block closes the file, so its bytes are on disk before anything reads it. They
        // begin with a valid PNG signature followed by text where the first chunk should be, so
        // the file looks like a PNG but cannot be decoded.
        QFile f(QString::fromStdString(png));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\nnot really");
    }
    for (const std::string& file : {path_in(dir, "missing.png"), png}) {
        SCOPED_TRACE(file);
        PhotoImage photo{ZFilePath(QString::fromStdString(file))};
        PhotoWorkingImages images;
        images.set_photo(&photo);
        EXPECT_THROW(images.load(PhotoWorkingImages::DEPTH_8BIT), ZException);
        EXPECT_FALSE(images.is_loaded());
        // After a failed load the size reads as 0 x 0 and not as a leftover or partly read value.
        EXPECT_EQ(ZIntPoint(0, 0), images.inq_size());
    }
}

namespace {

// A stand-in for the RAW helper in the application folder: copies `converted` to the
// output path it is given (base64 of the path in its third argument), or fails without it.
void write_raw_helper(const QTemporaryDir& app, const std::string& converted)
{
    QDir(app.path()).mkpath("rexamo");
    QFile script(app.path() + "/rexamo/rexamo");
    // Truncating lets a second call replace the script written earlier, which the RAW test uses to
    // turn a working helper into a failing one.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (converted.empty())
        script.write("#!/bin/sh\nexit 11\n");
    else
        script.write(("#!/bin/sh\n[ \"$1\" = -c ] || exit 9\nout=$(printf '%s' \"$3\" | tr -d '\\r\\n' | base64 -d)\n"
                      "cp '" + converted + "' \"$out\"\n")
                         .c_str());
    // The script has to be closed before it is run, so that its text is complete on disk and no
    // writer still holds it. The execute permission is added separately, because a newly created
    // file does not have it.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// One temporary directory serves as application folder and as the place for the photograph and the
// prepared TIFF. The stub ignores the RAW file's contents, so any bytes will do for it.
TEST(PhotoWorkingImages, ARawPhotographIsDecodedFromItsConversionAndReducedFromIt)
{
    QTemporaryDir app;
    UtilityTestSupport::ApplicationFolder use(app.path());
    const int w = 40, h = 30;
    const std::vector<uint8_t> rgb = make_picture(w, h, 3, false);
    const std::string converted = path_in(app, "converted.tif");
    write_tiff(converted, w, h, rgb, {});
    write_raw_helper(app, converted);
    const std::string raw = path_in(app, "photo.nef");
    {
        QFile f(QString::fromStdString(raw));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("raw bytes");
    }
    std::string conversion, reduced;
    {
        PhotoImage photo{ZFilePath(QString::fromStdString(raw))};
        PhotoWorkingImages images;
        images.set_photo(&photo);
        images.load(PhotoWorkingImages::DEPTH_8BIT);
        // Unlike the JPEG case, a RAW photograph has a working copy before limits are set, because
        // its pixels come from the converted file.
        ASSERT_TRUE(photo.has_working_copy());
        conversion = photo.inq_working_copy().inq_full_path().to_qstring().toStdString();
        EXPECT_EQ(0, colour_difference(*images.inq_image(), rgb, w, h));
        // Limits reduce the conversion: 40 wide above a landscape limit of 20.
        images.set_photo_limits(20, 20);
        images.load(PhotoWorkingImages::DEPTH_8BIT);
        ASSERT_TRUE(images.is_loaded());
        EXPECT_EQ(ZIntPoint(20, 15), images.inq_size());
        // The path is asked for again because the second load replaced the working copy. The
        // earlier conversion must be gone at this point, while the photograph is still alive.
        reduced = photo.inq_working_copy().inq_full_path().to_qstring().toStdString();
        EXPECT_EQ(std::make_pair(20u, 15u), tiff_size(reduced));
        EXPECT_FALSE(exists(conversion));
    }
    EXPECT_FALSE(exists(reduced));

    // A helper that fails: its exception reaches the caller, nothing is loaded and the
    // file the photograph marked goes with it.
    write_raw_helper(app, "");
    {
        // A new photograph object is used, so the conversion made for the earlier one cannot
        // satisfy this load and the failing helper has to run.
        PhotoImage photo{ZFilePath(QString::fromStdString(raw))};
        PhotoWorkingImages images;
        images.set_photo(&photo);
        EXPECT_THROW(images.load(PhotoWorkingImages::DEPTH_8BIT), ZException);
        EXPECT_FALSE(images.is_loaded());
        // Even after the failure the photograph still names the file meant for the conversion. The
        // path is read before the block ends, so that its removal can be checked afterwards.
        conversion = photo.inq_working_copy().inq_full_path().to_qstring().toStdString();
    }
    EXPECT_FALSE(exists(conversion));
}
