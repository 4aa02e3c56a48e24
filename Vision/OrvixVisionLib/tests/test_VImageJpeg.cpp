// The byte image's in-memory JPEG form, checked against libjpeg-turbo's own
// decoder program djpeg.

#include "ReportCapture.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace OrvixVisionLib;

namespace {

// A smooth colour picture with some edges, as photographs have.
VImage source_picture(int rows, int cols, int layers)
{
    VImage image(rows, cols, layers);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const double wave = 40.0 * std::sin(r * 0.21) * std::cos(c * 0.13);
            // Layer 0 stays between 80 and 200: 120 plus or minus 40 for the wave, plus 40 in the
            // right half. The other layers also fit in a byte for the sizes used here, at most 96
            // rows and 128 columns, so the casts do not overflow.
            image.set(r, c, 0, static_cast<unsigned char>(120 + wave + (c > cols / 2 ? 40 : 0)));
            if (layers == 3) {
                image.set(r, c, 1, static_cast<unsigned char>(60 + 2 * r));
                image.set(r, c, 2, static_cast<unsigned char>(200 - c - wave / 2));
            }
        }
    }
    return image;
}

// Decodes JPEG bytes with djpeg into a planar image of 3 layers (PPM) or 1
// layer (PGM); empty when the program fails.
VImage decode_with_djpeg(const VImage& jpeg, const QTemporaryDir& dir)
{
    const QString in_path = dir.filePath("in.jpg");
    const QString out_path = dir.filePath("out.pnm");
    QFile in(in_path);
    if (!in.open(QIODevice::WriteOnly) ||
        in.write(reinterpret_cast<const char*>(jpeg.inq_data_ptr()), jpeg.inq_no_elements()) != jpeg.inq_no_elements())
        return VImage();
    // Closing flushes the buffered bytes to disk; djpeg might otherwise read an incomplete file.
    in.close();
    QProcess djpeg;
    djpeg.start("djpeg", {"-pnm", "-outfile", out_path, in_path});
    // A program that is not installed also ends here, because waiting for a process that did not
    // start returns false.
    if (!djpeg.waitForFinished(30000) || djpeg.exitCode() != 0)
        return VImage();
    QFile out(out_path);
    if (!out.open(QIODevice::ReadOnly))
        return VImage();
    const QByteArray pnm = out.readAll();
    // "P6\n<w> <h>\n255\n" then the pixels (P5 for grey).
    const QList<QByteArray> header = pnm.left(64).split('\n');
    if (header.size() < 4)
        return VImage();
    const bool colour = header[0] == "P6";
    const QList<QByteArray> size = header[1].split(' ');
    const int cols = size[0].toInt();
    const int rows = size[1].toInt();
    // The 3 stands for the three newlines. For "P6", "64 48" and "255" the pixels start at 2 + 5 +
    // 3 + 3 = 13.
    const int offset = header[0].size() + header[1].size() + header[2].size() + 3;
    const int channels = colour ? 3 : 1;
    if (pnm.size() < offset + rows * cols * channels)
        return VImage();
    VImage image(rows, cols, channels);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pnm.constData()) + offset;
    // PNM stores the channels of a pixel side by side, while the image is addressed by layer, so
    // the bytes are redistributed one at a time.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int k = 0; k < channels; ++k)
                image.set(r, c, k, p[(r * cols + c) * channels + k]);
    return image;
}

// Peak signal-to-noise ratio in decibels. The limit of 35 used below corresponds to a mean squared
// error of about 20.6, or roughly 4.5 grey levels. Identical images give infinity. Both images
// must have the same number of elements.
double psnr(const VImage& a, const VImage& b)
{
    double squares = 0.0;
    for (int i = 0; i < a.inq_no_elements(); ++i) {
        const double d = static_cast<double>(a.inq(i)) - b.inq(i);
        squares += d * d;
    }
    const double mse = squares / a.inq_no_elements();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST(VImageJpeg, ColourDataDecodeLikeDjpegAndStayCloseToTheSource)
{
    QTemporaryDir dir;
    const VImage source = source_picture(48, 64, 3);
    const VImage jpeg = source.inq_jpeg_data(90);
    ASSERT_GT(jpeg.inq_no_elements(), 0);
    EXPECT_EQ(jpeg.inq_no_cols(), 1);
    EXPECT_EQ(jpeg.inq_no_layers(), 1);
    EXPECT_EQ(jpeg.inq_colour_format(), 1);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(jpeg.inq(0), 0xFF);
    EXPECT_EQ(jpeg.inq(1), 0xD8);

    VImage ours;
    ASSERT_TRUE(ours.set_from_jpeg_data(jpeg));
    ASSERT_EQ(ours.inq_no_rows(), 48);
    ASSERT_EQ(ours.inq_no_cols(), 64);
    ASSERT_EQ(ours.inq_no_layers(), 3);

    const VImage reference = decode_with_djpeg(jpeg, dir);
    ASSERT_FALSE(reference.is_empty()) << "djpeg could not decode the data";
    // Both decoders work on the same bytes, so equality is exact. The comparison with the source
    // needs a tolerance because the compression loses detail.
    EXPECT_EQ(ours, reference);
    EXPECT_GT(psnr(ours, source), 35.0);
}

TEST(VImageJpeg, GreyDataDecodeLikeDjpeg)
{
    QTemporaryDir dir;
    const VImage source = source_picture(30, 41, 1);
    const VImage jpeg = source.inq_jpeg_data(95);
    const VImage reference = decode_with_djpeg(jpeg, dir);
    ASSERT_EQ(reference.inq_no_layers(), 1) << "one-component data";
    VImage ours;
    ASSERT_TRUE(ours.set_from_jpeg_data(jpeg));
    // Grey data are expanded to three equal layers on reading, although djpeg confirms that the
    // stream holds a single component.
    ASSERT_EQ(ours.inq_no_layers(), 3);
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ(ours.inq_layer(l), reference) << "layer " << l;
    EXPECT_GT(psnr(ours.inq_layer(0), source), 35.0);
}

TEST(VImageJpeg, DataThatAreNotJpegAreRefused)
{
    const VImage junk = VImage::ones_image(100, 1, 1) * 77.0;
    ReportCapture capture;
    // The image starts filled, so finding it empty afterwards proves that a failed read clears the
    // old content.
    VImage image = VImage::ones_image(3, 3, 3);
    EXPECT_FALSE(image.set_from_jpeg_data(junk));
    EXPECT_TRUE(image.is_empty());
    EXPECT_FALSE(image.set_from_jpeg_data(VImage()));
    EXPECT_EQ(capture.last(), "VImage::set_from_jpeg_data -- the data cannot be decoded\n");
}

// Bytes cut short after the headers still decode: the rows before the cut
// come out as from the whole data, the rest is completed by the codec. Bytes
// cut inside the headers (for a small picture the tables are half the file)
// hold no picture and are refused.
TEST(VImageJpeg, DataCutShortDecodeTheirFirstRowsOrAreRefused)
{
    const VImage jpeg = source_picture(96, 128, 3).inq_jpeg_data(90);
    const int n = jpeg.inq_no_rows();
    int scan = 2;  // the start-of-scan marker
    // Stops at FF DA, where the headers end and the compressed pixels begin. The search starts at
    // 2 to step over the opening marker.
    while (scan + 1 < n && !(jpeg.inq(scan) == 0xFF && jpeg.inq(scan + 1) == 0xDA))
        ++scan;
    // Makes sure that the cut at half length falls well inside the pixel data; the row comparison
    // below depends on it.
    ASSERT_LT(scan + 20, n / 2);
    VImage whole;
    ASSERT_TRUE(whole.set_from_jpeg_data(jpeg));

    // The last two lengths remove the whole end marker or half of it. The bounds of inq_sub_array
    // are inclusive, hence length - 1.
    for (const int length : {scan + 20, n / 2, 3 * n / 4, n - 2, n - 1}) {
        SCOPED_TRACE(length);
        VImage cut;
        ASSERT_TRUE(cut.set_from_jpeg_data(jpeg.inq_sub_array(0, length - 1, 0, 0)));
        ASSERT_EQ(cut.inq_no_rows(), 96);
        ASSERT_EQ(cut.inq_no_cols(), 128);
        ASSERT_EQ(cut.inq_no_layers(), 3);
        // The cut at scan + 20 keeps too little data to promise complete rows, so just its
        // dimensions are checked. From half length on, the first 8 rows must match exactly.
        if (length >= n / 2) {
            EXPECT_EQ(cut.inq_sub_array(0, 7, 0, 127), whole.inq_sub_array(0, 7, 0, 127));
        }
    }
    // Length 2 holds just the opening marker, and length scan ends right before the start-of-scan
    // marker, the longest piece without pixel data.
    for (const int length : {1, 2, 40, scan}) {
        SCOPED_TRACE(length);
        ReportCapture capture;
        VImage image = VImage::ones_image(2, 2, 1);
        EXPECT_FALSE(image.set_from_jpeg_data(jpeg.inq_sub_array(0, length - 1, 0, 0)));
        EXPECT_TRUE(image.is_empty());
        EXPECT_EQ(capture.last(), "VImage::set_from_jpeg_data -- the data cannot be decoded\n");
    }
}
