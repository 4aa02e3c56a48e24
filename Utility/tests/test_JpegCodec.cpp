/*
 * Tests the in-memory JPEG encoder and decoder, using libjpeg's own decoding of the same bytes as
 * the reference. Synthetic rasters are encoded, decoded through both paths and brought to one
 * layout, top row first in R, G, B or grey order, so that plain byte vectors can be compared. The
 * remaining tests cut or damage encoded data and look at the reader's size, its null or non-null
 * raster and the reports caught by an installed error output. That output has to be in place
 * before the call whose reports are examined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZJpgDataReader.h"
#include "Utility/ImageFiles/ZJpgDataWriter.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "ImageFileTestSupport.h"
#include "UtilityTestSupport.h"

using image_file_test::Bytes;

namespace {

// Stores a report as two parallel entries, so the same index in messages and places belongs to one
// report. The place joins the file and line arguments with a colon, which gives strings such as
// "ZJpgDataReader:74".
class ReportCapture : public UtilityTestSupport::InstalledErrorOutput
{
public:
    bool report(const ZUString& message, const char* file, int line) override
    {
        messages.push_back(message.to_qstring().toStdString());
        places.push_back(std::string(file) + ":" + std::to_string(line));
        return false;
    }

    std::vector<std::string> messages;
    std::vector<std::string> places;
};

// A raster whose picture is brighter at the top than at the bottom and varies along rows;
// the top row of the picture is the raster's last stored row.
ZRasterHandle make_raster(int width, int height, bool colour)
{
    ZRasterHandle raster(ZRasterFormat(width, height, colour));
    const int bpp = colour ? 4 : 1;
    for (int y = 0; y < height; ++y) {
        // y counts from the top of the picture while storage starts at the bottom: with height 33,
        // y = 0 lands in stored row 32.
        uint8_t* row = raster->data + ptrdiff_t(raster->stride) * (height - 1 - y);
        // The vertical term falls from 220 to no less than 61 and the sine adds at most 20 either
        // way, so no sample wraps around. With height 33 the last row has 220 - 32 * 160 / 33 = 65
        // as its base. The fourth byte is 17, not 255, so a decoder result with alpha 255 cannot
        // have come from the source raster.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bpp; ++c)
                row[x * bpp + c] = uint8_t(c == 3 ? 17 : 220 - y * 160 / height + int(20 * std::sin(0.2 * x + c)));
    }
    return raster;
}

// libjpeg's own decoding of the bytes: components and samples, top row first.
struct Reference
{
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes samples;
};

// Uses libjpeg's standard error manager, which ends the process on a fatal error. Pass only data
// whose headers are intact; cut scan data merely causes warnings.
Reference reference_decode(const ZByteBuffer& bytes)
{
    Reference out;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    // The memory source reads the buffer in place, so bytes must stay alive until decoding is
    // finished.
    jpeg_mem_src(&cinfo, bytes.data, static_cast<unsigned long>(bytes.size));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.components = cinfo.output_components;
    out.samples.resize(size_t(out.width) * out.height * out.components);
    // Reading a scanline advances output_scanline, which both selects the next destination row and
    // ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.samples.data() + size_t(cinfo.output_scanline) * out.width * out.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// The decoded raster as R, G, B (or grey) samples, top row first, checking that every
// pixel has alpha 255 and, for grey data, equal B, G and R.
Bytes samples_of(const ZRasterHandle& raster, int components)
{
    Bytes out;
    const int width = raster->format.width;
    const int height = raster->format.height;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = raster->data + ptrdiff_t(raster->stride) * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // Four bytes per pixel even for a grey picture, because the decoded raster is a colour
            // one in both cases.
            const uint8_t* p = row + 4 * x;
            EXPECT_EQ(p[3], 255);
            if (components == 1) {
                EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
                out.push_back(p[0]);
            } else {
                // The raster stores B, G, R; reversing them matches the order libjpeg delivers.
                out.insert(out.end(), {p[2], p[1], p[0]});
            }
        }
    }
    return out;
}

// The raster's own samples as R, G, B (or grey), top row first.
Bytes source_samples(const ZRasterHandle& raster)
{
    Bytes out;
    const int width = raster->format.width;
    const int height = raster->format.height;
    const bool colour = raster->format.has_colour != 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = raster->data + ptrdiff_t(raster->stride) * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // A source raster, unlike a decoded one, holds grey pixels as single bytes, so the
            // step along the row depends on its format.
            if (colour)
                out.insert(out.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x]});
            else
                out.push_back(row[x]);
        }
    }
    return out;
}

// Averages the absolute difference per sample: {10, 20} against {13, 19} gives (3 + 1) / 2 = 2.
// The loop runs over a, so b must be at least as long; two empty vectors give 0 and avoid a
// division by zero.
double mean_difference(const Bytes& a, const Bytes& b)
{
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : total / double(a.size());
}

}  // namespace

TEST(JpegCodec, RoundTripsColourAndGreyRasters)
{
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        // Neither 45 nor 33 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly filled by the picture.
        const ZRasterHandle raster = make_raster(45, 33, colour);
        const std::unique_ptr<ZByteBuffer> bytes = ZJpgDataWriter(90).encode(raster);
        ASSERT_NE(bytes, nullptr);
        const Reference reference = reference_decode(*bytes);
        EXPECT_EQ(reference.components, colour ? 3 : 1);

        ZJpgDataReader reader(*bytes);
        EXPECT_EQ(reader.inq_width(), 45);
        EXPECT_EQ(reader.inq_height(), 33);
        EXPECT_EQ(reader.inq_is_colour(), colour);
        const ZRasterHandle decoded = reader.read();
        ASSERT_FALSE(decoded.is_null());
        EXPECT_TRUE(decoded->format.has_colour);
        const Bytes samples = samples_of(decoded, reference.components);
        // Both sides decode the same bytes, so equality is exact here; against the source only a
        // small mean difference can be asked, as the compression is lossy.
        EXPECT_EQ(samples, reference.samples);
        EXPECT_LT(mean_difference(samples, source_samples(raster)), 3.0);

        // Decoding again gives the same picture; so does decoding into a raster of the size.
        const ZRasterHandle again = reader.read();
        ASSERT_FALSE(again.is_null());
        EXPECT_EQ(samples_of(again, reference.components), samples);
        // The target is a colour raster on the grey pass too, since the reader decodes grey data
        // to four-byte pixels.
        ZRasterHandle into(ZRasterFormat(45, 33, true));
        EXPECT_TRUE(reader.read_into(into));
        EXPECT_EQ(samples_of(into, reference.components), samples);
    }
}

TEST(JpegCodec, SaveAppendsAndFailuresAreReported)
{
    ZByteBuffer out("head");
    EXPECT_TRUE(ZJpgDataWriter(75).save(make_raster(8, 8, true), out));
    // Stops the test before the next line reads six bytes from a shorter buffer.
    ASSERT_GT(out.size, 6);
    // The four old bytes are followed directly by FF D8, the start-of-image marker, so the stream
    // was appended without overwriting or padding.
    EXPECT_EQ(Bytes(out.data, out.data + 6), (Bytes{'h', 'e', 'a', 'd', 0xFF, 0xD8}));

    ReportCapture reports;
    ZByteBuffer untouched("keep");
    // A raster of width 0 cannot be encoded; save must return false and leave the caller's buffer
    // as it was.
    EXPECT_FALSE(ZJpgDataWriter(75).save(ZRasterHandle(ZRasterFormat(0, 4, true)), untouched));
    EXPECT_EQ(untouched, ZByteBuffer("keep"));
    EXPECT_EQ(ZJpgDataWriter(75).encode(ZRasterHandle()), nullptr);
    ASSERT_EQ(reports.places.size(), 2u);
    // The file name and number here must match the arguments the writer passes to report, so
    // changing either there means changing this string.
    EXPECT_EQ(reports.places[0], "ZJpgDataWriter:222");
    EXPECT_FALSE(reports.messages[0].empty());
}

TEST(JpegCodec, DataThatCannotBeOpened)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Four components make a well-formed JPEG that this reader nevertheless does not open, unlike
    // the other two cases, which are not JPEG data at all.
    const Bytes cmyk_pixels(16 * 16 * 4, 90);
    const Case cases[] = {
        {"empty", {}},
        {"not JPEG", image_file_test::random_bytes(300, 9)},
        {"four components", image_file_test::encode_jpeg(cmyk_pixels, 16, 16, 4)},
    };
    ReportCapture reports;
    for (const Case& c : cases) {
        ZJpgDataReader reader(ZByteBuffer(c.bytes.data(), int(c.bytes.size())));
        // A failed open cannot be seen from the constructor; it shows as a size of 0 x 0 and a
        // null raster from read.
        EXPECT_EQ(reader.inq_width(), 0) << c.name;
        EXPECT_EQ(reader.inq_height(), 0) << c.name;
        EXPECT_TRUE(reader.read().is_null()) << c.name;
    }
}

TEST(JpegCodec, TruncatedDataDecodeWithAWarning)
{
    const std::unique_ptr<ZByteBuffer> bytes = ZJpgDataWriter(90).encode(make_raster(64, 64, true));
    ASSERT_NE(bytes, nullptr);
    // Cut half way through the scan that follows the start-of-scan marker.
    int scan = 2;
    // The search begins after the two-byte start-of-image marker, and the bound on scan + 1 keeps
    // the second byte of the pair in range.
    while (scan + 1 < bytes->size && !(bytes->data[scan] == 0xFF && bytes->data[scan + 1] == 0xDA))
        ++scan;
    ASSERT_LT(scan + 1, bytes->size);
    ReportCapture reports;
    // Keeps everything up to the marker and half of what follows: with the marker at 600 in 2600
    // bytes, the copy has 600 + 2000 / 2 = 1600 bytes.
    ZJpgDataReader reader(ZByteBuffer(bytes->data, scan + (bytes->size - scan) / 2));
    EXPECT_EQ(reader.inq_width(), 64);
    const ZRasterHandle decoded = reader.read();
    // Missing scan data is not a failure for this reader: it returns a raster of full height and
    // reports the problem.
    ASSERT_FALSE(decoded.is_null());
    EXPECT_EQ(decoded->format.height, 64);
    ASSERT_FALSE(reports.places.empty());
    EXPECT_EQ(reports.places[0], "ZJpgDataReader:74");
}

TEST(JpegCodec, ReadIntoRefusesAnotherShape)
{
    const std::unique_ptr<ZByteBuffer> bytes = ZJpgDataWriter(90).encode(make_raster(10, 6, false));
    ASSERT_NE(bytes, nullptr);
    ZJpgDataReader reader(*bytes);
    ReportCapture reports;
    EXPECT_FALSE(reader.read_into(ZRasterHandle(ZRasterFormat(10, 7, true))));
    // The size is right but the raster is grey, which is refused even though the encoded picture
    // is grey.
    EXPECT_FALSE(reader.read_into(ZRasterHandle(ZRasterFormat(10, 6, false))));
    ASSERT_EQ(reports.places.size(), 2u);
    EXPECT_EQ(reports.places[0], "ZJpgDataReader:161");
    // This refusal passes an empty message, so its place is what identifies it.
    EXPECT_EQ(reports.messages[0], "");
    // A refused target must not spoil the reader; a plain read still works.
    EXPECT_FALSE(reader.read().is_null());
}

// Data cut anywhere after the first scan's header decode to libjpeg's own picture of the
// same bytes (the codec completes the missing part), baseline and progressive alike; data
// cut inside the headers cannot be opened. Neither crashes nor reads past the bytes.
TEST(JpegCodec, DataCutAtAnyLengthDecodeLikeLibjpegOrFailToOpen)
{
    struct Source
    {
        const char* name;
        int components;
        bool progressive;
    };
    const Source sources[] = {{"baseline colour", 3, false}, {"grey", 1, false}, {"progressive colour", 3, true}};
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const int width = 70, height = 52;
        Bytes pixels(size_t(width) * height * source.components);
        // The i / 97 term shifts the pattern so that it does not simply repeat: for i = 100 the
        // value is (700 + 13) & 255 = 201.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 7 + (i / 97) * 13) & 0xFF);
        image_file_test::JpegOptions options;
        options.progressive = source.progressive;
        const Bytes whole = image_file_test::encode_jpeg(pixels, width, height, source.components, options);
        size_t scan = 2;
        while (scan + 1 < whole.size() && !(whole[scan] == 0xFF && whole[scan + 1] == 0xDA))
            ++scan;
        ASSERT_LT(scan + 3, whole.size());
        // The two bytes after the marker are a big-endian length that counts itself but not the
        // marker. For three components it is 12, so the scan data begin at scan + 14.
        const size_t scan_data = scan + 2 + ((size_t(whole[scan + 2]) << 8) | whole[scan + 3]);
        const size_t rest = whole.size() - scan_data;

        // The cuts run from no scan data at all to a loss of half the two-byte end marker.
        for (const size_t cut : {scan_data, scan_data + rest / 4, scan_data + rest / 2, scan_data + 3 * rest / 4,
                                 whole.size() - 2, whole.size() - 1}) {
            SCOPED_TRACE(cut);
            // Heap copies of exactly the cut length, so that the sanitizers see any read beyond.
            const ZByteBuffer bytes(whole.data(), int(cut));
            const Reference reference = reference_decode(bytes);
            ReportCapture reports;
            ZJpgDataReader reader(bytes);
            ASSERT_EQ(reader.inq_width(), width);
            const ZRasterHandle decoded = reader.read();
            ASSERT_FALSE(decoded.is_null());
            EXPECT_EQ(samples_of(decoded, source.components), reference.samples);
            // The last two cuts lose only bytes of the end marker, so the picture data are
            // complete and no report is demanded for them.
            if (cut < whole.size() - 2) {
                ASSERT_FALSE(reports.places.empty());
                EXPECT_EQ(reports.places[0], "ZJpgDataReader:74");
            }
        }
        // From half a start marker up to a scan header cut inside its length field.
        // reference_decode is not used on these, as a fatal libjpeg error would end the test
        // program.
        for (const size_t cut : {size_t(1), size_t(2), size_t(20), scan, scan + 3}) {
            SCOPED_TRACE(cut);
            ReportCapture reports;
            ZJpgDataReader reader(ZByteBuffer(whole.data(), int(cut)));
            EXPECT_EQ(reader.inq_width(), 0);
            EXPECT_TRUE(reader.read().is_null());
        }
    }
}

// Damaged headers stop the codec with a fatal error: the reader does not open (size 0 x 0,
// nothing to read) and the call returns normally. Damage anywhere else either fails the
// same way or decodes to a raster of the stated size.
TEST(JpegCodec, DamagedDataFailsWithoutThrowing)
{
    const std::unique_ptr<ZByteBuffer> encoded = ZJpgDataWriter(90).encode(make_raster(40, 30, true));
    ASSERT_NE(encoded, nullptr);
    const Bytes good(encoded->data, encoded->data + encoded->size);
    // Returns the offset of the FF byte of the first marker with this code. If there is none, the
    // check records a failure but the function still returns, with an offset near the end.
    auto marker = [&](uint8_t code) {
        size_t at = 2;
        while (at + 1 < good.size() && !(good[at] == 0xFF && good[at + 1] == code))
            ++at;
        EXPECT_LT(at + 4, good.size()) << int(code);
        return at;
    };
    const size_t sof = marker(0xC0);
    const size_t dht = marker(0xC4);
    const size_t sos = marker(0xDA);
    struct Case
    {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // Offsets count from the FF byte, with the segment length at 2 and 3. In the frame header
    // precision is at 4, height at 5 and 6, and the component count at 9. In the table segment
    // byte 4 holds the class in its upper four bits, so 0x20 means class 2. In the scan header
    // byte 5 is the first component's identifier.
    const Case cases[] = {
        {"12-bit precision", sof + 4, 12},
        {"zero height", sof + 5, 0},  // with the next byte: 30 becomes 0
        {"five components", sof + 9, 5},
        {"Huffman table of class 2", dht + 4, 0x20},
        {"scan of an unknown component", sos + 5, 0x77},
    };
    ReportCapture reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[c.at] = c.value;
        // A case holds a single byte, but the height takes two, so the low byte is cleared here.
        if (c.at == sof + 5)
            bad[sof + 6] = 0;
        ZJpgDataReader reader(ZByteBuffer(bad.data(), int(bad.size())));
        EXPECT_EQ(reader.inq_width(), 0);
        EXPECT_TRUE(reader.read().is_null());
    }

    // The fixed seed repeats the same damage on every run, so a failing trial can be reproduced.
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes bad = good;
        // Performs one to four single-bit flips: trial 0 makes one, trial 3 makes four.
        for (int k = 0; k < 1 + trial % 4; ++k)
            bad[random() % bad.size()] ^= uint8_t(1u << (random() % 8));
        ZJpgDataReader reader(ZByteBuffer(bad.data(), int(bad.size())));
        const ZRasterHandle decoded = reader.read();
        // Either outcome is accepted, but a raster must agree with the width the reader states; an
        // exception would fail the test.
        if (!decoded.is_null()) {
            EXPECT_GT(reader.inq_width(), 0);
            EXPECT_EQ(decoded->format.width, reader.inq_width());
        }
    }
    // The codec still works afterwards.
    ZJpgDataReader reader(*encoded);
    EXPECT_FALSE(reader.read().is_null());
}
