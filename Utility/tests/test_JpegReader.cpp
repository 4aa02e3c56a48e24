// The JPEG reader against the reference tools and libjpeg itself: cjpeg files read to
// djpeg's pixels at full and reduced sizes, CMYK, metadata markers (resolution, ICC, XMP,
// IPTC, EXIF) and damaged files.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "ImageFileTestSupport.h"
#include "JpegWarningTestSupport.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWMemory.h"

using namespace image_file_test;

namespace {

// A PPM file of the test picture.
void write_ppm(const std::string& path, int w, int h)
{
    // The binary PPM header states size and maximum sample value; for 203 x 137 it takes 15 bytes,
    // followed by 203 * 137 * 3 = 83433 bytes of samples.
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes file(header.begin(), header.end());
    const Bytes pixels = test_picture(w, h, 3, 3);
    file.insert(file.end(), pixels.begin(), pixels.end());
    write_file(path, file);
}

// Decodes with the command-line tool and parses what it prints. The -pnm output is PPM for colour
// and PGM for grey, which is how the component count reaches expect_same_as. A failed run or parse
// is recorded but does not stop the caller.
Pnm djpeg(const std::string& path, const QStringList& options = {})
{
    QByteArray out;
    // Exit code 2: decoded with warnings.
    const int code = run_tool("djpeg", QStringList(options) << "-pnm" << QString::fromStdString(path), &out);
    EXPECT_TRUE(code == 0 || code == 2) << code;
    Pnm pnm;
    EXPECT_TRUE(parse_pnm(out, pnm));
    return pnm;
}

// The raster holds djpeg's picture: bottom-up, B, G, R, 255 (or grey bytes).
void expect_same_as(const ZRasterHandle& raster, const Pnm& pnm)
{
    // A failed ASSERT leaves this helper only, so the calling test goes on to its next statement.
    ASSERT_FALSE(raster.is_null());
    ASSERT_EQ(raster->format.width, pnm.width);
    ASSERT_EQ(raster->format.height, pnm.height);
    ASSERT_EQ(raster->bytes_per_pixel, pnm.components == 1 ? 1 : 4);
    for (int y = 0; y < pnm.height; ++y) {
        // djpeg's rows come top first, the raster's bottom first: with height 137, y = 0 is
        // compared with stored row 136.
        const uint8_t* row = raster->data + ptrdiff_t(pnm.height - 1 - y) * raster->stride;
        const uint8_t* ref = &pnm.pixels[size_t(y) * pnm.width * pnm.components];
        for (int x = 0; x < pnm.width; ++x) {
            if (pnm.components == 1) {
                ASSERT_EQ(row[x], ref[x]) << x << "," << y;
            } else {
                const uint8_t* p = row + 4 * x;
                const uint8_t* q = ref + 3 * x;
                // The first and third bytes are compared crosswise because the raster holds B, G,
                // R and the PPM holds R, G, B.
                ASSERT_TRUE(p[0] == q[2] && p[1] == q[1] && p[2] == q[0] && p[3] == 255) << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]) << " vs " << int(q[0]) << " " << int(q[1]) << " " << int(q[2]);
            }
        }
    }
}

// A JPEG of two components, which the raster cannot hold.
Bytes two_component_jpeg()
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 2;
    // With an unknown colour space libjpeg stores the components as they are, which is what allows
    // a count of two. It must be set before jpeg_set_defaults, which derives the file's colour
    // space from it.
    cinfo.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // 8 pixels of 2 components make 16 bytes; the same row is written for all eight scanlines.
    Bytes row(16, 100);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Finishing flushes the remaining data and settles out and size, so it has to come before the
    // copy is taken.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes result(out, out + size);
    // libjpeg allocates the memory destination's buffer but leaves releasing it to the caller;
    // destroying the compressor does not free it.
    free(out);
    return result;
}

// libjpeg's own decode of a four-component file (its CMYK bytes, top row first).
Bytes libjpeg_cmyk(const Bytes& file, int& w, int& h)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so this helper is for intact
    // files.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output size is read after jpeg_start_decompress, which settles it, and before the pixel
    // buffer is allocated from it.
    w = int(cinfo.output_width);
    h = int(cinfo.output_height);
    Bytes pixels(size_t(w) * h * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = &pixels[size_t(cinfo.output_scanline) * w * 4];
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

}  // namespace

TEST(JpegReader, ReadsCjpegFilesToDjpegPixels)
{
    TempFolder folder;
    write_ppm(folder.path("in.ppm"), 203, 137);
    struct Case
    {
        const char* name;
        QStringList options;
    };
    // The last case is a JPEG under a .png name, so ZImageReader has to choose the decoder by
    // content and not by extension.
    const Case cases[] = {
        {"baseline.jpg", {"-quality", "85"}},
        {"progressive.jpg", {"-quality", "92", "-progressive"}},
        {"grey.jpg", {"-grayscale"}},
        {"no-subsampling.jpg", {"-sample", "1x1", "-quality", "100"}},
        {"colour-named.png", {"-optimize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path(c.name);
        ASSERT_EQ(run_tool("cjpeg", QStringList(c.options) << "-outfile" << QString::fromStdString(path)
                                                         << QString::fromStdString(folder.path("in.ppm"))),
                  0);
        ZImageReader reader(folder.file(c.name));
        // Zero for both minimum sizes asks for the full picture, which is compared with djpeg run
        // without scaling.
        expect_same_as(reader.read_raster(0, 0), djpeg(path));
        EXPECT_EQ(reader.inq_attributes()->bits_per_channel, 8);
        EXPECT_EQ(reader.inq_attributes()->orientation, 0);
    }
}

TEST(JpegReader, ReducedReadsEqualDjpegScale)
{
    TempFolder folder;
    write_ppm(folder.path("in.ppm"), 203, 137);
    const std::string path = folder.path("scaled.jpg");
    ASSERT_EQ(run_tool("cjpeg", {"-outfile", QString::fromStdString(path), QString::fromStdString(folder.path("in.ppm"))}), 0);
    ZJpgImageReader reader(folder.file("scaled.jpg"));
    // Stops at 7 because 8/8 is the full size.
    for (int f = 1; f <= 7; ++f) {
        SCOPED_TRACE(f);
        // Rounds f * 203 / 8 up. For f = 3 that is 616 / 8 = 77, and 77 * 8 / 203 rounds down to
        // 3, whereas a width of 76 would give 2.
        const int min_width = (f * 203 + 7) / 8;  // the smallest width that asks for f/8
        // Settles the factor first, so that a wrong choice of scale is not mistaken for wrong
        // pixels.
        ASSERT_EQ(ZJpgImageReader::inq_scale(203, 137, min_width, 0), f);
        expect_same_as(reader.read_raster(min_width, 0), djpeg(path, {"-scale", QString("%1/8").arg(f)}));
    }
    // Heights alone, and the larger of the two factors.
    expect_same_as(reader.read_raster(0, 35), djpeg(path, {"-scale", "2/8"}));
    // The width gives 30 * 8 / 203 = 1 and the height 52 * 8 / 137 = 3, and the larger one wins.
    // In the line before, 35 * 8 / 137 gives 2 from the height alone.
    expect_same_as(reader.read_raster(30, 52), djpeg(path, {"-scale", "3/8"}));
}

TEST(JpegReader, ScaleFollowsIntegerArithmetic)
{
    struct Case
    {
        int width, height, min_width, min_height, scale;
    };
    // The expected values follow 8 * asked / size rounded down, taking the larger axis and keeping
    // the result within 1 to 8. So 2999 of 3000 gives 7, 10 of 3000 is raised from 0 to 1, and
    // 9000 of 3000 is lowered to 8. An asked size of zero on both axes, a negative one or a
    // picture width of 0 gives full size.
    const Case cases[] = {
        {3000, 2000, 0, 0, 8},     {3000, 2000, 750, 0, 2},   {3000, 2000, 3000, 0, 8},
        {3000, 2000, 2999, 0, 7},  {3000, 2000, 10, 10, 1},   {4000, 3000, 1100, 0, 2},
        {3000, 2000, 0, 1000, 4},  {3000, 2000, 100, 1500, 6}, {3000, 2000, 9000, 0, 8},
        {0, 2000, 500, 0, 8},      {3000, 2000, -5, 0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZJpgImageReader::inq_scale(c.width, c.height, c.min_width, c.min_height), c.scale)
            << c.width << "x" << c.height << " asked " << c.min_width << "x" << c.min_height;
}

TEST(JpegReader, FourComponentsSwapFirstAndThird)
{
    const int w = 24, h = 10;
    const Bytes file = encode_jpeg(test_picture(w, h, 4, 9), w, h, 4);
    TempFolder folder;
    write_file(folder.path("cmyk.jpg"), file);
    int rw = 0, rh = 0;
    const Bytes reference = libjpeg_cmyk(file, rw, rh);
    ZJpgImageReader reader(folder.file("cmyk.jpg"));
    const ZRasterHandle raster = reader.read_raster(0, 0);
    EXPECT_EQ(reader.inq_attributes()->channels, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = raster->data + ptrdiff_t(h - 1 - y) * raster->stride + 4 * x;
            const uint8_t* q = &reference[(size_t(y) * w + x) * 4];
            // The first and third components change places as red and blue do, and the fourth is
            // carried through instead of being set to 255.
            ASSERT_TRUE(p[0] == q[2] && p[1] == q[1] && p[2] == q[0] && p[3] == q[3]) << x << "," << y;
        }
}

TEST(JpegReader, RefusesComponentCountsTheRasterCannotHold)
{
    TempFolder folder;
    write_file(folder.path("two.jpg"), two_component_jpeg());
    ZJpgImageReader reader(folder.file("two.jpg"));
    // Opening the file and asking for its attributes succeed; the component count is refused when
    // the pixels are read.
    EXPECT_EQ(reader.inq_attributes()->channels, 2);
    std::string text;
    EXPECT_EQ(error_code_of([&] { reader.read_raster(0, 0); }, &text), ZImageRWError::JPEG_DECODE);
    EXPECT_EQ(text, "Unsupported number of colour components");
}

TEST(JpegReader, ResolutionComesFromTheJfifHeader)
{
    struct Case
    {
        bool jfif;
        int unit, x, y;
        bool present;
        int expected_unit;
    };
    // An unknown unit, 3, is expected back as 0 with its densities kept. Without a JFIF header the
    // stated 300 x 300 never reaches the reader. Densities of 0 x 0 give no resolution information
    // at all.
    const Case cases[] = {
        {true, 1, 300, 240, true, 1}, {true, 2, 118, 118, true, 2}, {true, 0, 1, 1, true, 0},
        {true, 3, 5, 5, true, 0},     {false, 1, 300, 300, true, 0}, {true, 1, 0, 0, false, 0},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        JpegOptions options;
        options.jfif = c.jfif;
        options.density_unit = c.unit;
        options.x_density = c.x;
        options.y_density = c.y;
        write_file(folder.path("density.jpg"), encode_jpeg(test_picture(8, 8, 3), 8, 8, 3, options));
        ZJpgImageReader reader(folder.file("density.jpg"));
        const auto& extra = reader.inq_metadata()->extra_information;
        // Presence itself is part of the expectation, so the skip below is reached only when
        // absence was expected.
        ASSERT_EQ(extra != nullptr, c.present) << c.unit << " " << c.x;
        if (!extra)
            continue;
        EXPECT_EQ(extra->resolution_unit, c.expected_unit);
        // Without a JFIF header libjpeg reports its defaults: no unit, 1 x 1.
        EXPECT_EQ(extra->x_resolution, c.jfif ? c.x : 1);
        EXPECT_EQ(extra->y_resolution, c.jfif ? c.y : 1);
    }
}

TEST(JpegReader, MetadataMarkersReadBackIdentical)
{
    // EXIF with orientation and GPS, two XMP packets (the second counts), Photoshop
    // resources with a thumbnail (dropped), and an ICC profile of about 200 KB in chunks.
    ZExifData exif;
    exif.set_orientation(6);
    exif.gps_ifd = std::make_unique<ZExifDirectory>(false);
    exif.gps_ifd->add(1).set_ascii(ZString("N"));
    ZExifEntry& lat = exif.gps_ifd->add(2);
    lat.type = ZExifEntry::RATIONAL;
    // Three rationals of 8 bytes each need exactly the 24 bytes supplied below; count and data
    // size have to agree. The bytes may be random because they are compared raw and never read as
    // angles.
    lat.count = 3;
    const Bytes lat_bytes = random_bytes(24, 4);
    lat.data = ZByteBuffer(lat_bytes.data(), 24);
    ZByteBuffer exif_block;
    {
        // The stream is confined to this block, so it is gone before exif_block is copied into the
        // marker.
        ZWMemory out(&exif_block);
        ASSERT_TRUE(exif.write(out));
    }
    // An EXIF marker starts with these six bytes, the name and two zeros, ahead of the block
    // itself.
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif_block.data, exif_block.data + exif_block.size);
    auto xmp = [](const char* packet) {
        const char ns[] = "http://ns.adobe.com/xap/1.0/";
        // sizeof includes the terminating zero, which the XMP marker needs between namespace and
        // packet. The packet is measured with strlen, so no zero is added after it.
        Bytes b(ns, ns + sizeof ns);
        b.insert(b.end(), packet, packet + std::strlen(packet));
        return b;
    };
    // A resource is the signature, a two-byte number, an empty padded name, a four-byte big-endian
    // length and the data. Here the length is 3, so one zero pads the data to an even size; the
    // thumbnail's two bytes need no padding.
    const Bytes resource_a = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0};
    const Bytes thumbnail = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, 2, 9, 9};
    Bytes photoshop = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
    // Copied while it holds just the Photoshop header, so that the expected block ends up as
    // header plus first resource, without the thumbnail.
    Bytes filtered = photoshop;
    photoshop.insert(photoshop.end(), resource_a.begin(), resource_a.end());
    photoshop.insert(photoshop.end(), thumbnail.begin(), thumbnail.end());
    filtered.insert(filtered.end(), resource_a.begin(), resource_a.end());

    JpegOptions options;
    options.markers = {{JPEG_APP0 + 1, app1}, {JPEG_APP0 + 1, xmp("<first/>")}, {JPEG_APP0 + 1, xmp("<second/>")},
                       {JPEG_APP0 + 13, photoshop}};
    // A JPEG segment holds fewer than 65536 bytes, so 200000 bytes cannot fit in one marker and
    // the reader has to join at least four chunks.
    options.icc = random_bytes(200000, 8);
    TempFolder folder;
    write_file(folder.path("tagged.jpg"), encode_jpeg(test_picture(32, 16, 3), 32, 16, 3, options));

    ZImageReader reader(folder.file("tagged.jpg"));
    const auto& meta = reader.inq_metadata();
    ASSERT_TRUE(meta->icc_profile);
    EXPECT_EQ(Bytes(meta->icc_profile->bytes.data, meta->icc_profile->bytes.data + meta->icc_profile->bytes.size), options.icc);
    ASSERT_TRUE(meta->xmp);
    // The packet comes back without the namespace that preceded it in the marker.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(meta->xmp->bytes.data), size_t(meta->xmp->bytes.size)), "<second/>");
    ASSERT_TRUE(meta->iptc);
    EXPECT_EQ(Bytes(meta->iptc->bytes.data, meta->iptc->bytes.data + meta->iptc->bytes.size), filtered);
    EXPECT_EQ(meta->exif, nullptr);  // EXIF is loaded by the caller

    // Loads the EXIF data from the file by its own path, independent of the reader above.
    const auto loaded = ZExifData::load(folder.file("tagged.jpg"));
    EXPECT_EQ(loaded->inq_orientation(), 6);
    ASSERT_TRUE(loaded->gps_ifd);
    const ZExifEntry* back = loaded->gps_ifd->find(2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back->data.data, back->data.data + back->data.size), lat_bytes);
    // Reading the pixels must still work after the metadata have been taken from the same reader.
    EXPECT_TRUE(reader.read_raster(0, 0)->format.has_colour);
}

TEST(JpegReader, TruncatedFileFailsAndTheReaderRecovers)
{
    TempFolder folder;
    write_ppm(folder.path("in.ppm"), 120, 90);
    const std::string path = folder.path("cut.jpg");
    ASSERT_EQ(run_tool("cjpeg", {"-outfile", QString::fromStdString(path), QString::fromStdString(folder.path("in.ppm"))}), 0);
    const Bytes whole = read_file(path);
    // Half the file keeps the headers but loses much of the scan, so the failure appears while
    // pixels are being decoded.
    write_file(path, Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
    ZJpgImageReader reader(folder.file("cut.jpg"));
    std::string text;
    EXPECT_EQ(error_code_of([&] { reader.read_raster(0, 0); }, &text), ZImageRWError::JPEG_DECODE);
    EXPECT_NE(text.find("Premature end of JPEG file"), std::string::npos) << text;
    // Without only its end marker the picture is complete and reads.
    write_file(path, Bytes(whole.begin(), whole.end() - 2));
    // The same reader is used again after its failure, with the file rewritten in the meantime, so
    // a read has to start from the file anew and carry no state over.
    expect_same_as(reader.read_raster(0, 0), djpeg(path));
}

TEST(JpegReader, DamagedFilesRaiseTheReadersError)
{
    TempFolder folder;
    const Bytes good = encode_jpeg(test_picture(40, 24, 3), 40, 24, 3);
    JpegOptions progressive;
    progressive.progressive = true;
    const Bytes good_progressive = encode_jpeg(test_picture(40, 24, 3), 40, 24, 3, progressive);
    std::mt19937 random(2024);
    int failures = 0;
    // i % 2 picks the source and i % 5 the damage; as 2 and 5 share no factor, all ten
    // combinations occur, 40 times each.
    for (int i = 0; i < 400; ++i) {
        Bytes file = i % 2 ? good : good_progressive;
        const int kind = i % 5;
        if (kind == 0) {
            // The new length lies between 0 and one less than the original, so an empty file is
            // possible.
            file.resize(random() % file.size());
        } else {
            // Kinds 1 to 4 overwrite 2 to 5 randomly chosen bytes.
            for (int k = 0; k <= kind; ++k)
                file[random() % file.size()] = uint8_t(random());
        }
        write_file(folder.path("damaged.jpg"), file);
        // Constructed outside the try block, so an exception from the constructor would fail the
        // test; errors are expected from read_raster.
        ZJpgImageReader reader(folder.file("damaged.jpg"));
        try {
            const ZRasterHandle raster = reader.read_raster(0, 0);
            ASSERT_FALSE(raster.is_null());
        } catch (const ZImageRWError& e) {
            ASSERT_TRUE(e.code == ZImageRWError::JPEG_DECODE) << e.code;
            ++failures;
        }
    }
    // Some damage still decodes, so single failures are not demanded, but the total shows that the
    // error path was really taken.
    EXPECT_GT(failures, 50);
}

// Files libjpeg only warns about decode as djpeg decodes them, and the reader tells the
// damaged data it decoded around; a whole file tells nothing.
TEST(JpegReader, DamagedDataDecodedAroundIsTold)
{
    TempFolder folder;
    const Bytes encoded = encode_jpeg(test_picture(200, 150, 3), 200, 150, 3);
    const QByteArray whole(reinterpret_cast<const char*>(encoded.data()), int(encoded.size()));
    const std::vector<jpeg_warning_test::WarnedJpeg> copies = jpeg_warning_test::warned_jpegs(whole);
    // Also guards the loop below, which would pass without checking anything if the helper
    // returned no copies.
    ASSERT_EQ(copies.size(), 4u);
    {
        write_file(folder.path("whole.jpg"), encoded);
        ZJpgImageReader reader(folder.file("whole.jpg"));
        // The raster is not needed here; the read is made so that the warning asked for next
        // reflects a finished decode.
        reader.read_raster(0, 0);
        EXPECT_TRUE(reader.inq_damaged_data_warning().empty()) << reader.inq_damaged_data_warning();
    }
    for (const jpeg_warning_test::WarnedJpeg& c : copies) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path("warned.jpg");
        write_file(path, Bytes(c.bytes.begin(), c.bytes.end()));
        ZJpgImageReader reader(folder.file("warned.jpg"));
        expect_same_as(reader.read_raster(0, 0), djpeg(path));
        // A copy with an empty warning text is one that must decode without any being told.
        if (*c.warning == '\0') {
            EXPECT_TRUE(reader.inq_damaged_data_warning().empty()) << reader.inq_damaged_data_warning();
        } else {
            EXPECT_NE(reader.inq_damaged_data_warning().find(c.warning), std::string::npos)
                << reader.inq_damaged_data_warning();
        }
        // Asked to refuse damaged data, it refuses exactly these.
        reader.set_damaged_data_refused(true);
        std::string text;
        // Compares two truth values: an error must be raised exactly when the copy has a warning
        // text. The reader is the one that has just decoded this file, so the setting has to take
        // effect on its next read.
        EXPECT_EQ(error_code_of([&] { reader.read_raster(0, 0); }, &text) != 0, *c.warning != '\0') << text;
    }
}
