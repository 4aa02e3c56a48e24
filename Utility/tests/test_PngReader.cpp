// The PNG reader against files written by libpng in the test: every colour type and depth,
// palettes and transparency, interlacing, the ICC profile, and damaged files.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <lcms2.h>
#include <png.h>

#include "ImageFileTestSupport.h"
#include "ProfileTestSupport.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZPngImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace image_file_test;

namespace {

// Both encode_png and expect_map work from the same spec, so the file and the expected map can't
// drift apart. The default 29 by 17 is not a multiple of eight: at depth 1 a row is 29 bits, four
// bytes with three bits to spare, and interlace passes end on partial blocks.
struct PngSpec
{
    int width = 29;
    int height = 17;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    // For a palette picture this gives the first 16 entries an alpha; for a grey one it marks the
    // sample value 3 as transparent.
    bool trns = false;
    // Left empty, no iCCP chunk is written.
    Bytes icc;
};

// Counts the samples per pixel in the file, not in the map read from it: a palette pixel is one
// index here although it becomes four channels in the map.
int png_channels(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Sample values of the picture, one per channel, top row first (palette: indices).
std::vector<uint16_t> png_samples(const PngSpec& s, uint32_t seed = 5)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing picture is the same
    // on the next run.
    std::mt19937 random(seed);
    std::vector<uint16_t> v(size_t(s.width) * s.height * png_channels(s.colour_type));
    // The largest sample of the depth: 1 at depth 1, 15 at depth 4, 65535 at depth 16.
    const uint32_t max = (1u << s.bit_depth) - 1;
    for (auto& x : v)
        x = uint16_t(random() % (max + 1));
    return v;
}

// The palette entry i: red, green, blue; tRNS gives alpha 255 - 16 i.
const uint8_t* palette_entry(int i)
{
    // Static, because callers keep a pointer into it after the return. Later calls write the same
    // values again, so older pointers still read the right entry.
    static uint8_t palette[256 * 3];
    for (int k = 0; k < 256; ++k) {
        // Red and blue wrap at 256 (entry 37 has red 259 - 256 = 3), but green differs for all 256
        // entries, so a wrong index always shows in the picture.
        palette[3 * k] = uint8_t(k * 7);
        palette[3 * k + 1] = uint8_t(255 - k);
        palette[3 * k + 2] = uint8_t(k * 13);
    }
    return &palette[3 * i];
}

// The samples must be laid out as png_samples makes them for the same spec: width × height ×
// png_channels values, top row first.
Bytes encode_png(const PngSpec& s, const std::vector<uint16_t>& samples)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The lambda captures nothing so that it converts to the plain function pointer libpng
            // takes; the output buffer reaches it through the io pointer.
            auto* b = static_cast<Bytes*>(png_get_io_ptr(p));
            b->insert(b->end(), data, data + n);
        },
        nullptr);
    // The header values come first because libpng checks the palette and transparency set below
    // against the colour type and depth.
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bit_depth, s.colour_type,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {palette_entry(i)[0], palette_entry(i)[1], palette_entry(i)[2]};
        // The entry count follows the depth, 16 at depth 4 and 256 at depth 8; a palette may not
        // hold more than its indices can reach.
        png_set_PLTE(png, info, palette, 1 << s.bit_depth);
        if (s.trns) {
            // Just 16 alphas, from 255 down to 15. In an 8-bit palette the entries from 16 on have
            // none and count as opaque, which expect_map relies on.
            png_byte alpha[16];
            for (int i = 0; i < 16; ++i)
                alpha[i] = png_byte(255 - 16 * i);
            png_set_tRNS(png, info, alpha, 16, nullptr);
        }
    } else if (s.trns) {
        png_color_16 grey = {};
        // expect_map makes no exception for this value: a grey sample of 3 must come back as 3,
        // transparent or not.
        grey.gray = 3;
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    if (!s.icc.empty())
        png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE, s.icc.data(), png_uint_32(s.icc.size()));
    png_write_info(png, info);
    if (s.bit_depth == 16)
        png_set_swap(png);  // host-order words in, network order in the file
    // The rows below hold one byte per sample; packing lets libpng squeeze them, so that 29
    // samples of depth 1 go out as 4 bytes.
    if (s.bit_depth < 8)
        png_set_packing(png);
    const int channels = png_channels(s.colour_type);
    const int bytes = s.bit_depth == 16 ? 2 : 1;
    // Allocated in full before the pointers are taken, since the row buffers must not move until
    // png_write_image is done.
    std::vector<Bytes> rows(size_t(s.height), Bytes(size_t(s.width) * channels * bytes));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < s.height; ++y) {
        for (int i = 0; i < s.width * channels; ++i) {
            const uint16_t v = samples[size_t(y) * s.width * channels + i];
            if (bytes == 2)
                std::memcpy(&rows[size_t(y)][2 * i], &v, 2);
            else
                rows[size_t(y)][i] = uint8_t(v);
        }
        pointers.push_back(rows[size_t(y)].data());
    }
    // Writes the whole picture and runs the interlace passes itself, so the interlaced flag needs
    // no other handling here.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The map a PNG of these samples must give: B, G, R, A or grey, bottom-up, samples of
// low bit depths scaled to 8 bits, palettes looked up.
void expect_map(const ZGeneralPixelMap& map, const PngSpec& s, const std::vector<uint16_t>& samples)
{
    const int channels = png_channels(s.colour_type);
    // The palette type has the colour bit set too, so palette pictures are expected as
    // four-channel maps.
    const bool colour = s.colour_type & PNG_COLOR_MASK_COLOR;
    const bool sixteen = s.bit_depth == 16;
    // A failed ASSERT leaves this helper but not the calling test. The size and type checks stand
    // first so that no pixel is looked up in a map of another shape.
    ASSERT_EQ(map.width, s.width);
    ASSERT_EQ(map.height, s.height);
    ASSERT_EQ(map.type, colour ? (sixteen ? 4 : 3) : (sixteen ? 1 : 0));
    const uint16_t full = sixteen ? 0xFFFF : 0xFF;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint16_t* in = &samples[(size_t(y) * s.width + x) * channels];
            uint16_t want[4];
            int n = 4;
            if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
                const uint8_t* e = palette_entry(in[0]);
                want[0] = e[2];
                want[1] = e[1];
                want[2] = e[0];
                // Index 3 gives 255 - 48 = 207; indices from 16 on lie past the tRNS entries and
                // stay at 255.
                want[3] = s.trns ? (in[0] < 16 ? uint16_t(255 - 16 * in[0]) : 255) : 255;
            } else if (colour) {
                want[0] = in[2];
                want[1] = in[1];
                want[2] = in[0];
                // A file without alpha must come out opaque at the map's own depth, 255 or 65535.
                want[3] = channels == 4 ? in[3] : full;
            } else {
                // A grey file's alpha, in[1], is not compared: the map has a single channel. The
                // scaling below divides exactly, as 255 is a multiple of 1, 3 and 15: a sample of
                // 5 at depth 4 gives 5 × 255 / 15 = 85.
                n = 1;
                // Grey below 8 bits is scaled up to 8 bits.
                want[0] = s.bit_depth < 8 ? uint16_t(in[0] * 255 / ((1 << s.bit_depth) - 1)) : in[0];
            }
            for (int c = 0; c < n; ++c)
                ASSERT_EQ(map_sample(map, x, y, c), want[c]) << "pixel " << x << "," << y << " channel " << c;
        }
}

Bytes srgb_profile_bytes()
{
    return profile_test::saved_profile_bytes(cmsCreate_sRGBProfile());
}

}  // namespace

TEST(PngReader, EveryColourTypeAndDepth)
{
    struct Case
    {
        const char* name;
        int colour_type, bit_depth;
        bool trns;
        // The attributes describe the file and not the map: a palette counts as 1 channel and grey
        // with alpha as 2, whatever the map holds.
        int attributes_channels;
    };
    const Case cases[] = {
        {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 4},
        {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, 3},
        {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, 3},
        {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 4},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, 1},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, 1},
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, 1},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, 1},
        {"grey with tRNS", PNG_COLOR_TYPE_GRAY, 8, true, 1},
        {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 2},
        {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 2},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, 1},
        {"palette 8 with tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, 1},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngSpec s;
        s.colour_type = c.colour_type;
        s.bit_depth = c.bit_depth;
        s.trns = c.trns;
        const auto samples = png_samples(s);
        write_file(folder.path("picture.png"), encode_png(s, samples));
        // Goes through ZImageReader, where the other tests use ZPngImageReader directly.
        ZImageReader reader(folder.file("picture.png"));
        const auto map = reader.read_pixel_map(0, 0);
        ASSERT_TRUE(map);
        expect_map(*map, s, samples);
        const auto& a = reader.inq_attributes();
        EXPECT_EQ(a->channels, c.attributes_channels);
        EXPECT_EQ(a->bits_per_channel, c.bit_depth);
        EXPECT_EQ(a->orientation, 0);
        // Rasters hold 8-bit samples, so the same reader that just gave a 16-bit map must refuse a
        // raster with PNG_BITS.
        if (c.bit_depth == 16) {
            EXPECT_EQ(error_code_of([&] { reader.read_raster(0, 0); }), ZImageRWError::PNG_BITS);
        } else {
            // The raster holds the 8-bit pixel map's bytes.
            const ZRasterHandle raster = reader.read_raster(0, 0);
            // Compares row by row and just the pixel bytes, since the two strides may differ.
            for (int y = 0; y < s.height; ++y)
                ASSERT_EQ(std::memcmp(raster->data + ptrdiff_t(y) * raster->stride, map->row(y), size_t(s.width) * map->bytes_per_pixel), 0);
        }
    }
}

TEST(PngReader, InterlacedGivesTheSamePixels)
{
    TempFolder folder;
    for (int depth : {8, 16}) {
        PngSpec s;
        s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
        s.bit_depth = depth;
        const auto samples = png_samples(s, 21);
        write_file(folder.path("plain.png"), encode_png(s, samples));
        // The samples stay the same and just this flag changes, so a difference between the two
        // maps can come from the interlacing alone.
        s.interlaced = true;
        write_file(folder.path("interlaced.png"), encode_png(s, samples));
        // The reader is a temporary, gone at the end of the statement, so the map must not depend
        // on it.
        const auto a = ZPngImageReader(folder.file("plain.png")).read_pixel_map(0, 0);
        const auto b = ZPngImageReader(folder.file("interlaced.png")).read_pixel_map(0, 0);
        ASSERT_TRUE(a && b);
        expect_map(*b, s, samples);
        for (int y = 0; y < s.height; ++y)
            ASSERT_EQ(std::memcmp(a->row(y), b->row(y), size_t(s.width) * a->bytes_per_pixel), 0);
    }
}

TEST(PngReader, KeepsTheIccProfileAndNothingElse)
{
    TempFolder folder;
    PngSpec s;
    s.icc = srgb_profile_bytes();
    write_file(folder.path("icc.png"), encode_png(s, png_samples(s)));
    ZPngImageReader reader(folder.file("icc.png"));
    // Asked for without reading any pixels first.
    const auto& m = reader.inq_metadata();
    ASSERT_TRUE(m->icc_profile);
    EXPECT_EQ(Bytes(m->icc_profile->bytes.data, m->icc_profile->bytes.data + m->icc_profile->bytes.size), s.icc);
    EXPECT_EQ(m->extra_information, nullptr);
    EXPECT_EQ(m->iptc, nullptr);
    EXPECT_EQ(m->xmp, nullptr);

    // Without a profile in the file the pointer must be null, not an empty profile.
    s.icc.clear();
    write_file(folder.path("plain.png"), encode_png(s, png_samples(s)));
    ZPngImageReader plain(folder.file("plain.png"));
    EXPECT_EQ(plain.inq_metadata()->icc_profile, nullptr);
}

TEST(PngReader, TruncatedAndDamagedFilesRaiseTheReadersError)
{
    TempFolder folder;
    PngSpec s;
    s.width = 40;
    s.height = 30;
    const Bytes good = encode_png(s, png_samples(s));
    // The samples are noise that hardly deflates, so half the file ends inside the image data,
    // with the header whole.
    write_file(folder.path("cut.png"), Bytes(good.begin(), good.begin() + long(good.size() / 2)));
    // Constructed outside error_code_of: a damaged file must not raise until something is read
    // from it.
    ZPngImageReader cut(folder.file("cut.png"));
    std::string text;
    EXPECT_EQ(error_code_of([&] { cut.read_pixel_map(0, 0); }, &text), ZImageRWError::PNG_DECODE);
    EXPECT_FALSE(text.empty());
    // The reader works again once the file is whole.
    write_file(folder.path("cut.png"), good);
    EXPECT_TRUE(cut.read_pixel_map(0, 0) != nullptr);

    // A zero width in the header.
    Bytes zero = good;
    // The width sits at bytes 16 to 19, after the 8-byte signature and the length and type of the
    // first chunk. The chunk's checksum is not renewed, so it no longer matches either.
    std::memset(&zero[16], 0, 4);
    write_file(folder.path("zero.png"), zero);
    EXPECT_EQ(error_code_of([&] { ZPngImageReader(folder.file("zero.png")).read_info(); }), ZImageRWError::PNG_DECODE);

    std::mt19937 random(99);
    for (int i = 0; i < 300; ++i) {
        Bytes file = good;
        // A third of the files are cut, possibly down to no bytes at all; the others get one to
        // four bytes overwritten, for example two when i is 1.
        if (i % 3 == 0)
            file.resize(random() % file.size());
        else
            for (int k = 0; k < 1 + i % 4; ++k)
                file[random() % file.size()] = uint8_t(random());
        write_file(folder.path("damaged.png"), file);
        ZPngImageReader reader(folder.file("damaged.png"));
        // Damage may be harmless, such as a byte replaced by its own value, so a map is accepted
        // as well as an error. Any other exception type escapes and fails the test.
        try {
            ASSERT_TRUE(reader.read_pixel_map(0, 0) != nullptr);
        } catch (const ZImageRWError& e) {
            ASSERT_TRUE(e.code == ZImageRWError::PNG_DECODE || e.code == ZImageRWError::PNG_BITS ||
                        e.code == ZImageRWError::PNG_CHANNELS) << e.code;
        }
    }
    // A file that can't be opened has its own code, apart from the one for bad contents.
    EXPECT_EQ(error_code_of([&] { ZPngImageReader(folder.file("missing.png")).read_info(); }), ZImageRWError::PNG_OPEN);
}
