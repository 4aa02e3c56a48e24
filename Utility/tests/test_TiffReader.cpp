// The TIFF reader against files written by libtiff in the test (and tiffcp): every layout
// word for word, metadata tags, the error codes, truncated and damaged files, and readers
// that keep their libtiff messages apart.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <omp.h>
#include <tiffio.h>

#include "ImageFileTestSupport.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageFileHelpers.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZTiffImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace image_file_test;

namespace {

// Describes one test file, and both write_tiff and expect_map read it, so the picture written and
// the picture expected cannot drift apart. The defaults are deliberately uneven: 23 rows in strips
// of 4 give five full strips and a last one of 3 rows.
struct TiffSpec
{
    int width = 37;
    int height = 23;
    int samples = 3;
    int bits = 8;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    // Horizontal differencing before compression; the tests turn it on only together with LZW or
    // Deflate, the codecs in use here that know the tag.
    bool predictor = false;
    uint16_t photometric = PHOTOMETRIC_RGB;
    int rows_per_strip = 4;
    bool tiled = false;
    bool big_endian = false;
    // One entry for each sample beyond the colour ones, so a four-sample RGB file needs exactly
    // one. Left empty, no ExtraSamples tag is written.
    std::vector<uint16_t> extra;
    // 0 leaves the tag out, and the reader is then expected to report 1.
    int orientation = 0;
    int resolution_unit = 0;       // 0: no resolution tags
    // Raw tag contents; an empty block means that its tag is not written.
    Bytes icc, xmp, iptc;
};

// Samples of the picture, interleaved, top row first; 16-bit samples as host words.
std::vector<uint16_t> tiff_samples(const TiffSpec& s, uint32_t seed = 3)
{
    // The fixed seed makes each run produce the same picture, so a failure can be repeated.
    // Another seed gives another picture of the same shape.
    std::mt19937 random(seed);
    std::vector<uint16_t> v(size_t(s.width) * s.height * s.samples);
    for (auto& x : v)
        x = uint16_t(s.bits == 16 ? random() & 0xFFFF : random() & 0xFF);
    return v;
}

// Writes the picture that the spec describes and returns false if the file cannot be opened or a
// scanline is refused. For strip files, samples must hold width * height * samples values in
// interleaved order, even when the file is planar.
bool write_tiff(const std::string& path, const TiffSpec& s, const std::vector<uint16_t>& samples)
{
    // The mode letter b or l fixes the byte order of the file whatever the host is. libtiff swaps
    // the words itself, so the samples are passed as host words in both cases.
    TIFF* tif = TIFFOpen(path.c_str(), s.big_endian ? "wb" : "wl");
    if (tif == nullptr)
        return false;
    // TIFFSetField is variadic and cannot convert its arguments, so the casts here and below must
    // match the type libtiff expects for each tag.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(s.bits));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // The predictor tag belongs to the codec, so it can only be set once the compression tag has
    // chosen that codec.
    if (s.predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // libtiff checks this count against SamplesPerPixel, which therefore has to be set earlier.
    if (!s.extra.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(s.extra.size()), s.extra.data());
    if (s.orientation != 0)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(s.orientation));
    if (s.resolution_unit != 0) {
        // The two resolutions differ so that a reader that swapped x and y would be noticed.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 150.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(s.resolution_unit));
    }
    if (!s.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
    if (!s.xmp.empty())
        TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(s.xmp.size()), s.xmp.data());
    if (!s.iptc.empty())
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(s.iptc.size()), s.iptc.data());
    const int bytes = s.bits / 8;
    // Turns n samples into the bytes of a scanline: one byte each for 8 bits, the two host-order
    // bytes of the word for 16. It has no case for wider samples, which is why the 32-bit test
    // file is written by hand.
    auto pack = [&](const uint16_t* v, size_t n, Bytes& out) {
        out.resize(n * bytes);
        for (size_t i = 0; i < n; ++i) {
            if (bytes == 1)
                out[i] = uint8_t(v[i]);
            else
                std::memcpy(&out[2 * i], &v[i], 2);
        }
    };
    // The tiled branch ignores the samples and writes zeros, because the file serves only to be
    // refused. The default 37 x 23 picture takes tiles at x = 0, 16, 32 and y = 0, 16, six in all;
    // tiles at the edges are still written at full size.
    if (s.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        Bytes tile(size_t(TIFFTileSize(tif)), 0);
        for (int y = 0; y < s.height; y += 16)
            for (int x = 0; x < s.width; x += 16)
                TIFFWriteTile(tif, tile.data(), uint32_t(x), uint32_t(y), 0, 0);
        TIFFClose(tif);
        return true;
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(s.rows_per_strip));
    Bytes line;
    if (s.planar == PLANARCONFIG_CONTIG) {
        for (int y = 0; y < s.height; ++y) {
            // The line is packed anew for every row, which also matters because libtiff may change
            // the buffer it is given when it swaps bytes or applies the predictor.
            pack(&samples[size_t(y) * s.width * s.samples], size_t(s.width) * s.samples, line);
            if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0)
                return false;
        }
    } else {
        std::vector<uint16_t> plane(size_t(s.width));
        // Planar files hold all rows of one sample before the next sample starts, so the sample
        // loop is the outer one and rows go out in order within each plane.
        for (int k = 0; k < s.samples; ++k)
            for (int y = 0; y < s.height; ++y) {
                // Picks sample k out of the interleaved picture. With width 37 and 3 samples,
                // pixel x = 2, y = 1 has its sample k = 1 at (37 + 2) * 3 + 1 = 118.
                for (int x = 0; x < s.width; ++x)
                    plane[size_t(x)] = samples[(size_t(y) * s.width + x) * s.samples + k];
                pack(plane.data(), plane.size(), line);
                if (TIFFWriteScanline(tif, line.data(), uint32_t(y), uint16_t(k)) < 0)
                    return false;
            }
    }
    // Closing writes out the last strip and the directory, so the file can be read only after this
    // call.
    TIFFClose(tif);
    return true;
}

// The pixel map the samples must give: B, G, R, A (alpha full for three samples), grey
// as it is, bottom-up.
void expect_map(const ZGeneralPixelMap& map, const TiffSpec& s, const std::vector<uint16_t>& samples, bool inverted = false)
{
    // The ASSERT macros leave only this function, not the test that called it. Checking the size
    // first keeps the pixel loop from reaching outside the map.
    ASSERT_EQ(map.width, s.width);
    ASSERT_EQ(map.height, s.height);
    const int full = s.bits == 16 ? 0xFFFF : 0xFF;
    // Three-sample files are expected in the same four-channel types as four-sample ones; only the
    // bit depth separates 3 from 4, as it separates 0 from 1 for grey.
    ASSERT_EQ(map.type, s.samples == 1 ? (s.bits == 16 ? 1 : 0) : (s.bits == 16 ? 4 : 3));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // The samples start at the top row, and map_sample is asked for the same y, while
            // row() of the map counts from the bottom.
            const uint16_t* in = &samples[(size_t(y) * s.width + x) * s.samples];
            uint16_t want[4];
            int n = 1;
            if (s.samples == 1) {
                want[0] = in[0];
            } else {
                n = 4;
                want[0] = in[2];
                want[1] = in[1];
                want[2] = in[0];
                // A missing alpha must come back opaque: 255 at 8 bits, 65535 at 16.
                want[3] = s.samples == 4 ? in[3] : uint16_t(full);
            }
            for (int c = 0; c < n; ++c) {
                // Used for white-is-zero grey: a stored 10 must read as 255 - 10 = 245 at 8 bits
                // and as 65525 at 16.
                const uint16_t expected = inverted ? uint16_t(full - want[c]) : want[c];
                ASSERT_EQ(map_sample(map, x, y, c), expected) << "pixel " << x << "," << y << " channel " << c;
            }
        }
}

// libtiff writes the directory after the strips; the copy puts it right after the
// header, so that cutting the file's end loses only strips.
Bytes directory_first(const TempFolder& folder, const std::string& name)
{
    // The copy is made with an empty Exif block, since only the moved directory is wanted. It
    // stays in the folder as "front-" plus the name, and callers open it under that name.
    copy_exif_block(folder.file(name), folder.file("front-" + name), ZExifData());
    const Bytes file = read_file(folder.path("front-" + name));
    // Bytes 4 to 7 of the header hold the directory's offset, low byte first in a little-endian
    // file, so 8 means directly after the 8-byte header. This is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_EQ(file[4], 8);
    return file;
}

}  // namespace

TEST(TiffReader, SixteenBitRgbLzwReadsBackWordForWord)
{
    TempFolder folder;
    TiffSpec s;
    // 61 rows in strips of 4 leave a last strip of a single row.
    s.width = 97;
    s.height = 61;
    s.bits = 16;
    s.compression = COMPRESSION_LZW;
    s.predictor = true;
    const auto samples = tiff_samples(s);
    ASSERT_TRUE(write_tiff(folder.path("rgb16.tif"), s, samples));
    ZTiffImageReader reader(folder.file("rgb16.tif"));
    const auto map = reader.read_pixel_map(0, 0);
    ASSERT_TRUE(map);
    expect_map(*map, s, samples);
    const auto& attributes = reader.inq_attributes();
    EXPECT_EQ(attributes->channels, 3);
    EXPECT_EQ(attributes->bits_per_channel, 16);
    EXPECT_EQ(attributes->orientation, 1);
    // A raster takes 8-bit samples only, so the same reader that has just delivered the 16-bit map
    // must refuse this call with the bit-depth code.
    EXPECT_EQ(error_code_of([&] { reader.read_raster(0, 0); }), ZImageRWError::TIFF_BITS);
}

TEST(TiffReader, PlanarCopiesByTiffcpReadTheSame)
{
    // tiffcp separates the planes of 8-bit files only.
    TempFolder folder;
    for (int samples : {3, 4}) {
        TiffSpec s;
        s.width = 71;
        s.height = 40;
        s.samples = samples;
        s.compression = COMPRESSION_LZW;
        if (samples == 4)
            s.extra = {EXTRASAMPLE_ASSOCALPHA};
        const auto values = tiff_samples(s, 9);
        ASSERT_TRUE(write_tiff(folder.path("contig.tif"), s, values));
        ASSERT_EQ(run_tool("tiffcp", {"-p", "separate", QString::fromStdString(folder.path("contig.tif")),
                                      QString::fromStdString(folder.path("planar.tif"))}),
                  0);
        // Confirms that tiffcp really separated the planes; otherwise the test could pass by
        // comparing two contiguous files.
        QByteArray info;
        run_tool("tiffinfo", {QString::fromStdString(folder.path("planar.tif"))}, &info);
        ASSERT_TRUE(info.contains("separate")) << info.toStdString();
        ZTiffImageReader contig(folder.file("contig.tif"));
        ZTiffImageReader planar(folder.file("planar.tif"));
        const auto a = contig.read_pixel_map(0, 0);
        const auto b = planar.read_pixel_map(0, 0);
        ASSERT_TRUE(a && b);
        expect_map(*b, s, values);
        // Four bytes per pixel hold for both sample counts, because three-sample files get an
        // alpha byte too. The contiguous map is checked against the samples through this
        // comparison.
        for (int y = 0; y < s.height; ++y)
            ASSERT_EQ(std::memcmp(a->row(y), b->row(y), size_t(s.width) * 4), 0);
    }
}

TEST(TiffReader, EveryLayoutGivesItsPixelType)
{
    struct Case
    {
        const char* name;
        int samples, bits;
        uint16_t planar, compression, photometric;
        bool big_endian;
    };
    const Case cases[] = {
        {"grey 8", 1, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, false},
        {"grey 16 big-endian", 1, 16, PLANARCONFIG_CONTIG, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, true},
        {"rgb 8", 3, 8, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, false},
        {"rgb 8 planar", 3, 8, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, PHOTOMETRIC_RGB, false},
        {"rgba 8", 4, 8, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, false},
        {"rgba 8 planar", 4, 8, PLANARCONFIG_SEPARATE, COMPRESSION_LZW, PHOTOMETRIC_RGB, true},
        {"rgba 16 planar big-endian", 4, 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, PHOTOMETRIC_RGB, true},
        {"rgba 16", 4, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE, PHOTOMETRIC_RGB, false},
        {"grey 16 planar", 1, 16, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec s;
        s.samples = c.samples;
        s.bits = c.bits;
        s.planar = c.planar;
        s.compression = c.compression;
        s.photometric = c.photometric;
        s.big_endian = c.big_endian;
        if (c.samples == 4)
            s.extra = {EXTRASAMPLE_UNASSALPHA};
        const auto samples = tiff_samples(s, 7);
        ASSERT_TRUE(write_tiff(folder.path("layout.tif"), s, samples));
        // This goes through the general ZImageReader, where the other tests name the TIFF reader
        // directly.
        ZImageReader reader(folder.file("layout.tif"));
        const auto map = reader.read_pixel_map(0, 0);
        ASSERT_TRUE(map);
        expect_map(*map, s, samples);
        // 16-bit files are left out because read_raster answers them with TIFF_BITS.
        if (c.bits == 8) {
            // The raster holds the same bytes as the 8-bit pixel map.
            const ZRasterHandle raster = reader.read_raster(0, 0);
            // Rows are compared one at a time through the stride, so any padding at the end of a
            // raster row is not looked at. Raster and map both run bottom-up, so row y matches row
            // y.
            for (int y = 0; y < s.height; ++y)
                ASSERT_EQ(std::memcmp(raster->data + ptrdiff_t(y) * raster->stride, map->row(y), size_t(s.width) * map->bytes_per_pixel), 0);
        }
    }
}

TEST(TiffReader, WhiteIsZeroGreyIsInverted)
{
    TempFolder folder;
    for (int bits : {8, 16}) {
        TiffSpec s;
        s.samples = 1;
        s.bits = bits;
        s.photometric = PHOTOMETRIC_MINISWHITE;
        auto samples = tiff_samples(s);
        // A known value in the top left pixel gives the raster check below a fixed number to look
        // for.
        samples[0] = 10;
        ASSERT_TRUE(write_tiff(folder.path("white.tif"), s, samples));
        ZTiffImageReader reader(folder.file("white.tif"));
        const auto map = reader.read_pixel_map(0, 0);
        ASSERT_TRUE(map);
        expect_map(*map, s, samples, true);
        if (bits == 8) {
            const ZRasterHandle raster = reader.read_raster(0, 0);
            // The raster is bottom-up, so the top left pixel is at the start of row height - 1,
            // and the stored 10 appears there as 245.
            EXPECT_EQ(raster->data[ptrdiff_t(s.height - 1) * raster->stride], 245);
        }
    }
}

TEST(TiffReader, MetadataTags)
{
    TempFolder folder;
    TiffSpec s;
    s.samples = 4;
    s.extra = {EXTRASAMPLE_ASSOCALPHA};
    s.orientation = 6;
    s.resolution_unit = RESUNIT_CENTIMETER;
    // Random bytes are no real profile; the test asks only that the reader hands the block on byte
    // for byte.
    s.icc = random_bytes(5000, 1);
    s.xmp = {'<', 'x', '/', '>'};
    s.iptc = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
              '8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 2, 7, 7};
    ASSERT_TRUE(write_tiff(folder.path("tags.tif"), s, tiff_samples(s)));
    ZTiffImageReader reader(folder.file("tags.tif"));
    const auto& a = reader.inq_attributes();
    EXPECT_EQ(a->orientation, 6);
    // has_alpha is expected for associated alpha only: the second file below also has four samples
    // but reports 0.
    EXPECT_EQ(a->has_alpha, 1);
    EXPECT_EQ(a->channels, 4);
    const auto& m = reader.inq_metadata();
    ASSERT_TRUE(m->extra_information);
    EXPECT_EQ(m->extra_information->resolution_unit, ZImageExtraInformation::UNIT_CENTIMETRE);
    // The numbers come back as stored, per centimetre, with no conversion to inches.
    EXPECT_EQ(m->extra_information->x_resolution, 300.0);
    EXPECT_EQ(m->extra_information->y_resolution, 150.0);
    ASSERT_TRUE(m->icc_profile);
    EXPECT_EQ(Bytes(m->icc_profile->bytes.data, m->icc_profile->bytes.data + m->icc_profile->bytes.size), s.icc);
    ASSERT_TRUE(m->xmp);
    EXPECT_EQ(Bytes(m->xmp->bytes.data, m->xmp->bytes.data + m->xmp->bytes.size), s.xmp);
    ASSERT_TRUE(m->iptc);
    EXPECT_EQ(Bytes(m->iptc->bytes.data, m->iptc->bytes.data + m->iptc->bytes.size), s.iptc);

    // Unassociated alpha, and a file without those tags.
    s = TiffSpec();
    s.samples = 4;
    s.extra = {EXTRASAMPLE_UNASSALPHA};
    ASSERT_TRUE(write_tiff(folder.path("plain.tif"), s, tiff_samples(s)));
    ZTiffImageReader plain(folder.file("plain.tif"));
    EXPECT_EQ(plain.inq_attributes()->has_alpha, 0);
    EXPECT_EQ(plain.inq_attributes()->orientation, 1);
    // Absent tags must give null pointers, not empty objects, so callers can test the pointer
    // alone.
    EXPECT_EQ(plain.inq_metadata()->extra_information, nullptr);
    EXPECT_EQ(plain.inq_metadata()->icc_profile, nullptr);
}

TEST(TiffReader, GreyWithoutSampleTagsReadsWithTheDefaults)
{
    // Width, length, photometric and one strip of 4 x 2 grey bytes; SamplesPerPixel and
    // PlanarConfiguration are left to their defaults (1 and contiguous).
    Bytes f = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 6, 0};
    // Appends one 12-byte directory entry with a count of 1. Since the file is little-endian, a
    // 16-bit value falls in the first bytes of the value field, so the same code serves types 3
    // and 4.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        const uint8_t e[12] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), 0, 1, 0, 0, 0,
                               uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        f.insert(f.end(), e, e + 12);
    };
    // Entries have to follow in ascending tag order, as TIFF requires.
    entry(256, 3, 4);
    entry(257, 3, 2);
    entry(258, 3, 8);
    entry(262, 3, 1);
    // The pixel bytes begin at offset 86: 8 for the header, 2 for the entry count, 6 * 12 for the
    // entries and 4 for the end marker. Adding an entry moves this by 12.
    entry(273, 4, 86);
    entry(279, 4, 8);
    // A zero offset to the next directory ends the chain.
    f.insert(f.end(), {0, 0, 0, 0});
    // Guards the hard-coded strip offset, which must equal the size reached here before the pixels
    // are appended.
    ASSERT_EQ(f.size(), 86u);
    f.insert(f.end(), {0, 10, 20, 30, 40, 50, 60, 70});
    TempFolder folder;
    write_file(folder.path("defaults.tif"), f);
    ZTiffImageReader reader(folder.file("defaults.tif"));
    const auto map = reader.read_pixel_map(0, 0);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->type, ZGeneralPixelMap::Alpha8);
    EXPECT_EQ(map->row(1)[1], 10);  // top row, second pixel
    EXPECT_EQ(map->row(0)[3], 70);
}

TEST(TiffReader, UnsupportedFilesGiveTheirCodes)
{
    TempFolder folder;
    struct Case
    {
        const char* name;
        int samples, bits;
        bool tiled;
        int code;
        const char* text;
    };
    // The tiled case has an otherwise supported layout, 3 samples of 8 bits, so the tiling alone
    // causes the error. The other two codes are expected without any text.
    const Case cases[] = {
        {"two samples", 2, 8, false, ZImageRWError::TIFF_SAMPLES, ""},
        {"32 bits", 1, 32, false, ZImageRWError::TIFF_BITS, ""},
        {"tiled", 3, 8, true, ZImageRWError::TIFF_READ, "Tiled TIFF images not supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec s;
        s.samples = c.samples;
        s.bits = c.bits;
        s.tiled = c.tiled;
        s.photometric = c.samples < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
        if (c.samples == 2)
            s.extra = {EXTRASAMPLE_UNASSALPHA};
        std::vector<uint16_t> samples(size_t(s.width) * s.height * s.samples, 1);
        if (c.bits == 32) {
            // libtiff writes 32-bit samples from a buffer of 4-byte words.
            TIFF* tif = TIFFOpen(folder.path("bad.tif").c_str(), "w");
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            uint32_t row[4] = {1, 2, 3, 4};
            TIFFWriteScanline(tif, row, 0, 0);
            TIFFClose(tif);
        } else {
            ASSERT_TRUE(write_tiff(folder.path("bad.tif"), s, samples));
        }
        // The reader is built outside error_code_of, so a bad file must not throw from the
        // constructor; the error has to appear at the read.
        ZTiffImageReader reader(folder.file("bad.tif"));
        std::string text;
        EXPECT_EQ(error_code_of([&] { reader.read_pixel_map(0, 0); }, &text), c.code);
        EXPECT_EQ(text, c.text);
        if (c.code == ZImageRWError::TIFF_READ) {
            // The error sticks to the reader: even the header now fails with it.
            EXPECT_EQ(error_code_of([&] { reader.read_info(); }, &text), ZImageRWError::TIFF_READ);
            EXPECT_EQ(text, c.text);
        }
    }

    write_file(folder.path("text.tif"), {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
    ZTiffImageReader not_tiff(folder.file("text.tif"));
    std::string text;
    EXPECT_EQ(error_code_of([&] { not_tiff.read_info(); }, &text), ZImageRWError::TIFF_OPEN);
    // Only a part of the message is looked for, because libtiff adds details of its own around it.
    EXPECT_NE(text.find("Not a TIFF"), std::string::npos) << text;
    ZTiffImageReader missing(folder.file("missing.tif"));
    EXPECT_EQ(error_code_of([&] { missing.read_info(); }), ZImageRWError::TIFF_OPEN);
}

TEST(TiffReader, TruncatedFilesFailWithCode10)
{
    TempFolder folder;
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        SCOPED_TRACE(compression);
        TiffSpec s;
        s.width = 64;
        s.height = 48;
        s.bits = 16;
        s.compression = compression;
        s.predictor = compression == COMPRESSION_LZW;
        const auto samples = tiff_samples(s);
        ASSERT_TRUE(write_tiff(folder.path("whole.tif"), s, samples));
        const Bytes whole = directory_first(folder, "whole.tif");
        {
            // Reading the rearranged file whole first shows that moving the directory did no harm,
            // so the failures below come from the cut alone.
            ZTiffImageReader reader(folder.file("front-whole.tif"));
            const auto map = reader.read_pixel_map(0, 0);
            ASSERT_TRUE(map);
            expect_map(*map, s, samples);
        }
        // Cuts of one byte, a quarter and a half. Even a single missing byte, which only touches
        // the last strip, must fail the read instead of giving an incomplete picture.
        for (size_t keep : {whole.size() - 1, whole.size() * 3 / 4, whole.size() / 2}) {
            write_file(folder.path("cut.tif"), Bytes(whole.begin(), whole.begin() + long(keep)));
            ZTiffImageReader reader(folder.file("cut.tif"));
            EXPECT_EQ(reader.inq_attributes()->width, 64);  // the header is intact
            std::string text;
            EXPECT_EQ(error_code_of([&] { reader.read_pixel_map(0, 0); }, &text), ZImageRWError::TIFF_READ) << keep;
            EXPECT_FALSE(text.empty());
        }
    }
}

TEST(TiffReader, DamagedFilesRaiseTheReadersError)
{
    TempFolder folder;
    std::vector<Bytes> originals;
    // Two unlike originals: contiguous uncompressed 8-bit, and planar 16-bit LZW with predictor.
    for (int i = 0; i < 2; ++i) {
        TiffSpec s;
        s.bits = i ? 16 : 8;
        s.planar = i ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
        s.compression = i ? COMPRESSION_LZW : COMPRESSION_NONE;
        s.predictor = i == 1;
        ASSERT_TRUE(write_tiff(folder.path("good.tif"), s, tiff_samples(s)));
        originals.push_back(read_file(folder.path("good.tif")));
    }
    std::mt19937 random(77);
    for (int i = 0; i < 300; ++i) {
        Bytes file = originals[size_t(i % 2)];
        // Every fourth file is cut, possibly down to nothing, and the others get 1 to 3 random
        // bytes overwritten. A multiple of 4 is even, so the cuts fall on the uncompressed
        // original.
        if (i % 4 == 0)
            file.resize(random() % file.size());
        else
            for (int k = 0; k < 1 + i % 3; ++k)
                file[random() % file.size()] = uint8_t(random());
        write_file(folder.path("damaged.tif"), file);
        ZTiffImageReader reader(folder.file("damaged.tif"));
        // Both outcomes are accepted, a map or a ZImageRWError; any other exception fails the
        // test. The pixels are not compared, since a changed byte may simply be a changed sample.
        try {
            const auto map = reader.read_pixel_map(0, 0);
            ASSERT_TRUE(map);
        } catch (const ZImageRWError& e) {
            // The range check relies on the TIFF codes being numbered without foreign codes
            // between TIFF_OPEN and TIFF_READ.
            ASSERT_TRUE(e.code >= ZImageRWError::TIFF_OPEN && e.code <= ZImageRWError::TIFF_READ) << e.code;
        }
    }
}

TEST(TiffReader, ReadersKeepTheirMessagesApart)
{
    TempFolder folder;
    TiffSpec s;
    ASSERT_TRUE(write_tiff(folder.path("good.tif"), s, tiff_samples(s)));
    const Bytes whole = directory_first(folder, "good.tif");
    write_file(folder.path("cut.tif"), Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    // Two readers alive on one thread: the failing one gets its own text only.
    ZTiffImageReader broken(folder.file("cut.tif"));
    // Opened before the other reader fails, so a message sent to the wrong reader would show up in
    // this one's text.
    ZTiffImageReader good(folder.file("good.tif"));
    EXPECT_EQ(error_code_of([&] { broken.read_pixel_map(0, 0); }), ZImageRWError::TIFF_READ);
    EXPECT_TRUE(good.read_pixel_map(0, 0) != nullptr);
    EXPECT_EQ(good.inq_error_text().inq_length(), 0);
    // Checked last, to show that the good read did not clear the failed reader's message.
    EXPECT_GT(broken.inq_error_text().inq_length(), 0);
}

namespace {

// A read at the given number of threads: the map, or the error code and text.
struct ReadResult
{
    // Stays null when the read fails; code is 0 and the map is set when it succeeds.
    std::unique_ptr<ZGeneralPixelMap> map;
    int code = 0;
    std::string text;
};

ReadResult read_with_threads(const ZFilePath& file, int threads)
{
    // The OpenMP setting outlives this function, so the old value is put back for the tests that
    // run afterwards.
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    ReadResult result;
    ZTiffImageReader reader(file);
    // error_code_of catches the reader's error, so the thread count is restored after a failed
    // read as well. The map is owned by the result and outlives the reader.
    result.code = error_code_of([&] { result.map = reader.read_pixel_map(0, 0); }, &result.text);
    omp_set_num_threads(before);
    return result;
}

}  // namespace

// Pictures large enough to decode their strips on several threads read exactly the
// samples written, for each codec whose strips decode on their own, with a short last
// strip; damaged ones fail with the code and text the one-thread read gives.
TEST(TiffReader, LargePicturesReadAlikeOnAnyNumberOfThreads)
{
    TempFolder folder;
    struct Case
    {
        uint16_t compression;
        int samples, bits;
    };
    const Case cases[] = {{COMPRESSION_LZW, 3, 16},          {COMPRESSION_LZW, 4, 8},
                          {COMPRESSION_ADOBE_DEFLATE, 3, 8}, {COMPRESSION_PACKBITS, 4, 16},
                          {COMPRESSION_NONE, 3, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << " samples " << c.samples << " bits "
                                        << c.bits);
        TiffSpec s;
        s.width = 1100;
        // With 13 rows per strip, 700 rows make 53 full strips and one of 11, and 1000 rows make
        // 76 and one of 12. The smallest case still holds 1100 * 1000 * 3 = 3.3 million bytes.
        s.height = c.bits == 16 ? 700 : 1000;
        s.samples = c.samples;
        s.bits = c.bits;
        s.compression = c.compression;
        s.predictor = c.compression == COMPRESSION_LZW || c.compression == COMPRESSION_ADOBE_DEFLATE;
        s.rows_per_strip = 13;
        const auto samples = tiff_samples(s, 5);
        ASSERT_TRUE(write_tiff(folder.path("large.tif"), s, samples));
        const ReadResult several = read_with_threads(folder.file("large.tif"), 4);
        // This must stop the test on failure, because the map dereferenced next would be null.
        ASSERT_EQ(several.code, 0) << several.text;
        expect_map(*several.map, s, samples);

        const Bytes whole = directory_first(folder, "large.tif");
        // Seeding from the case gives each one its own damage, the same in every run.
        std::mt19937 random(c.compression + c.samples);
        for (int i = 0; i < 6; ++i) {
            Bytes file = whole;
            // Files 0 and 3 lose part of their second half; the rest get four bytes overwritten
            // from offset 1000 on, clear of the header and the start of the directory that
            // directory_first moved to the front.
            if (i % 3 == 0)
                file.resize(file.size() / 2 + random() % (file.size() / 2));
            else
                for (int k = 0; k < 4; ++k)
                    file[1000 + random() % (file.size() - 1000)] = uint8_t(random());
            write_file(folder.path("damaged.tif"), file);
            const ReadResult one = read_with_threads(folder.file("damaged.tif"), 1);
            const ReadResult four = read_with_threads(folder.file("damaged.tif"), 4);
            EXPECT_EQ(four.code, one.code) << i;
            // Equal text means the reported error may not depend on which thread meets a damaged
            // strip first.
            EXPECT_EQ(four.text, one.text) << i;
            ASSERT_EQ(bool(four.map), bool(one.map));
            // Damage can pass unnoticed, for example in uncompressed pixels. The two maps must
            // then agree with each other, though not with the samples written.
            if (one.map) {
                for (int y = 0; y < s.height; ++y)
                    ASSERT_EQ(std::memcmp(four.map->row(y), one.map->row(y), size_t(s.width) * 4 * (s.bits / 8)), 0)
                        << "row " << y;
            }
        }
    }
}
