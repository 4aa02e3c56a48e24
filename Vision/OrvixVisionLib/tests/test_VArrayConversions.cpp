/*
 * Pins down what happens to element values when byte, int, float and double arrays are copied into
 * one another and exchanged with OpenCV matrices, Qt images and pixel maps. The rules depend on
 * the route: a converting copy rounds, a row writer truncates, and byte addition wraps. The tests
 * share one layout, in which columns run fastest, then rows, then layers in the order red, green,
 * blue, and many expected indices are worked out from it. Refused conversions are checked through
 * the captured report text as well as through what is left in the target. Tests that draw from the
 * library's random functions set the seed first.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBinaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <opencv2/core.hpp>

#include <cstring>
#include <functional>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// The list becomes a column, one row per value, which is why the picture tests below find an image
// one pixel wide.
VArray values(std::initializer_list<double> v)
{
    return VArray(std::vector<double>(v));
}

// Element i of any array, as a double.
double element(const VArrayBase& a, int i)
{
    // The buffer is untyped, so the cast has to follow the array's type character. Anything other
    // than the three listed types is read as doubles.
    switch (a.inq_type()) {
    case 'c': return static_cast<const unsigned char*>(a.inq_data())[i];
    case 'i': return static_cast<const int*>(a.inq_data())[i];
    case 'f': return static_cast<const float*>(a.inq_data())[i];
    default: return static_cast<const double*>(a.inq_data())[i];
    }
}

// A 16-bit grey map of one row holding the words.
ZGeneralPixelMap grey16(std::initializer_list<std::uint16_t> words)
{
    ZGeneralPixelMap map(static_cast<int>(words.size()), 1, ZGeneralPixelMap::Alpha16);
    // Alpha16 has one 2-byte word per pixel, so the single row takes 2 * words.size() bytes.
    std::memcpy(map.data, words.begin(), 2 * words.size());
    return map;
}

// Finds the pixel by the map's own bytes per pixel, then steps two bytes per word; in a BGRA16 map
// word 0 is blue and word 3 alpha. Copying the bytes out avoids reading a 16-bit value through a
// byte pointer.
std::uint16_t word_at(const ZGeneralPixelMap& map, int x, int y, int word)
{
    std::uint16_t w;
    std::memcpy(&w, map.row(y) + x * map.bytes_per_pixel + 2 * word, 2);
    return w;
}

// Random values of 0..255 in a rows x cols x layers double array.
VArray random_bytes(int rows, int cols, int layers)
{
    VArray a(rows, cols, layers);
    // Whole numbers within the byte range survive a trip through 8 bits unchanged, which lets the
    // round-trip tests demand exact equality.
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = random_int(0, 255);
    return a;
}

} // namespace

// The value rules of the copies, writers and picture conversions, one worked
// example a row. Where a byte result would otherwise have kept only the low
// bits of a value out of range, it saturates.
TEST(VArrayConversions, WorkedExamples)
{
    const VArray mixed = values({2.5, -2.5, 300.7, -0.2});
    const VArray to_bytes = values({2.5, -0.5, 254.6, 300, -7, 127.5, 300.2, 0.49});
    // Goes through set_row, which drops the fraction, unlike constructing a VImage from doubles,
    // which rounds: 2.9 is written as 2, but 2.5 is copied as 3.
    auto byte_row = [](double v) {
        VImage image(1, 1, 1);
        image.set_row(0, values({v}));
        return element(image, 0);
    };
    auto int_row = [](double v) {
        VArrayInt ints(1, 1);
        ints.set_row(0, values({v}));
        return element(ints, 0);
    };
    // Bytes, floats and doubles receive the 16-bit word divided by 257 without the fraction, so
    // 257 gives 1, 256 gives 0 and 65535 gives 255. An int array keeps the full word.
    auto from_16 = [](char type, std::uint16_t w) {
        std::unique_ptr<VArrayBase> a = VArrayBase::create_array(type == 'c' ? "unsigned_char"
                                                                 : type == 'i' ? "int"
                                                                 : type == 'f' ? "float"
                                                                               : "double");
        a->convert_from_z_general_pixel_map(grey16({w}), true);
        return element(*a, 0);
    };
    // Widening multiplies by 257, so that 255 reaches the full 65535 and 1 becomes 257.
    auto byte_to_16 = [](unsigned char v) {
        VImage image(1, 1, 1);
        *image.inq_ptr(0, 0) = v;
        return static_cast<double>(word_at(image.convert_to_z_general_pixel_map_16(false, false), 0, 0, 0));
    };
    auto float_to_byte = [](float v) {
        VArrayF f(1, 1, 1);
        f(0) = v;
        return static_cast<double>(f.convert_to_uchar_data(false)[0]);
    };
    // The same scale applies to a 16-bit matrix: 65534 / 257 is just under 255 and truncates to
    // 254.
    auto mat_16u_to_byte = [](std::uint16_t v) {
        VImage image;
        image.convert_from_cv_mat(cv::Mat(1, 1, CV_16UC1, cv::Scalar(v)));
        return element(image, 0);
    };
    // The double operand is truncated before the addition, not the sum after it: 10 - 2.9 becomes
    // 10 + (-2) = 8, where truncating 7.1 would give 7. The sum then keeps its low eight bits, so
    // 300 becomes 44 and -10 becomes 246.
    auto byte_sum = [](unsigned char a, double b) {
        VImage image(1, 1, 1);
        *image.inq_ptr(0, 0) = a;
        std::unique_ptr<VArrayBase> other = VArrayBase::create_array_copy("double", values({b}));
        VImage out;
        VArrayBinaryFunctions<unsigned char>::add(image, *other, out);
        return element(out, 0);
    };
    // The rows are {0, 10} and {20, 30}. At (0.5, 0.5) all four weigh the same, giving 15; at (0,
    // 0.25) the result is 0.75 * 0 + 0.25 * 10 = 2.5. Position (1, 1) has no neighbour beyond it
    // and must still give 30.
    auto bilinear = [](double row, double col) {
        return VArray(2, 2, std::vector<double> {0, 10, 20, 30}.data()).inq_bilinear_value(row, col, 0);
    };
    // White need not stay 255: the standard weights bring it to 254, the other set to 255. Code
    // that compares grey values with full scale has to allow for this.
    auto white_grey = [](bool standard) {
        VImage white(1, 1, 3);
        white.fill(255);
        VImage grey;
        VArrayUnaryFunctions<unsigned char>::rgb_to_gray(white, grey, standard);
        return element(grey, 0);
    };

    // The value is a function, so each conversion runs in the loop below. The lambdas hold
    // references to the arrays and helpers above, which therefore have to outlive the table.
    struct Case {
        const char* what;
        std::function<double()> value;
        double expected;
    };
    const Case cases[] = {
        {"double to int rounds 2.5 up", [&] { return element(VArrayInt(mixed), 0); }, 3},
        {"double to int rounds -2.5 down", [&] { return element(VArrayInt(mixed), 1); }, -3},
        {"double to int 300.7", [&] { return element(VArrayInt(mixed), 2); }, 301},
        {"double to int -0.2", [&] { return element(VArrayInt(mixed), 3); }, 0},
        {"double to byte 2.5", [&] { return element(VImage(to_bytes), 0); }, 3},
        {"double to byte -0.5", [&] { return element(VImage(to_bytes), 1); }, 0},
        {"double to byte 254.6", [&] { return element(VImage(to_bytes), 2); }, 255},
        {"double to byte 300 saturates", [&] { return element(VImage(to_bytes), 3); }, 255},
        {"double to byte -7 saturates", [&] { return element(VImage(to_bytes), 4); }, 0},
        {"double to byte 127.5", [&] { return element(VImage(to_bytes), 5); }, 128},
        {"double to byte 300.2", [&] { return element(VImage(to_bytes), 6); }, 255},
        {"double to byte 0.49", [&] { return element(VImage(to_bytes), 7); }, 0},
        {"double to float rounds to nearest", [] { return element(VArrayF(values({0.1})), 0); },
         static_cast<double>(0.1f)},
        {"writer into byte 2.9 truncates", [&] { return byte_row(2.9); }, 2},
        {"writer into byte 300 saturates", [&] { return byte_row(300); }, 255},
        {"writer into byte -1.5 saturates", [&] { return byte_row(-1.5); }, 0},
        {"writer into int 2.7", [&] { return int_row(2.7); }, 2},
        {"writer into int -2.7", [&] { return int_row(-2.7); }, -2},
        {"16-bit 65535 into bytes", [&] { return from_16('c', 65535); }, 255},
        {"16-bit 257 into floats", [&] { return from_16('f', 257); }, 1},
        {"16-bit 256 into doubles", [&] { return from_16('d', 256); }, 0},
        {"16-bit 65535 into ints stays", [&] { return from_16('i', 65535); }, 65535},
        {"byte 255 into 16 bits", [&] { return byte_to_16(255); }, 65535},
        {"byte 1 into 16 bits", [&] { return byte_to_16(1); }, 257},
        {"float -3.7 into 8 bits", [&] { return float_to_byte(-3.7f); }, 0},
        {"float 254.9 into 8 bits", [&] { return float_to_byte(254.9f); }, 254},
        {"float 300 into 8 bits", [&] { return float_to_byte(300.0f); }, 255},
        {"OpenCV 16U 65535 into bytes", [&] { return mat_16u_to_byte(65535); }, 255},
        {"OpenCV 16U 65534 into bytes", [&] { return mat_16u_to_byte(65534); }, 254},
        {"OpenCV 16U 256 into bytes", [&] { return mat_16u_to_byte(256); }, 0},
        {"byte sum wraps 200 + 100", [&] { return byte_sum(200, 100); }, 44},
        {"byte sum wraps 10 - 20", [&] { return byte_sum(10, -20); }, 246},
        {"byte sum truncates 10 + 2.9", [&] { return byte_sum(10, 2.9); }, 12},
        {"byte sum truncates 10 - 2.9", [&] { return byte_sum(10, -2.9); }, 8},
        {"bilinear between four", [&] { return bilinear(0.5, 0.5); }, 15},
        {"bilinear at the last corner", [&] { return bilinear(1, 1); }, 30},
        {"bilinear along a row", [&] { return bilinear(0, 0.25); }, 2.5},
        {"grey of white, standard weights", [&] { return white_grey(true); }, 254},
        {"grey of white, other weights", [&] { return white_grey(false); }, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value(), c.expected) << c.what;
}

TEST(VArrayConversions, ConvertingCopiesKeepTheSourceShape)
{
    VImage image(3, 4, 3);
    image.fill(9);
    const VArray copy(image);
    EXPECT_EQ(copy.inq_no_cols(), 4);
    EXPECT_EQ(copy.inq_no_rows(), 3);
    EXPECT_EQ(copy.inq_no_layers(), 3);
    // Dimensions are stored as columns, rows, layers; those beyond the third are 1.
    EXPECT_EQ(copy.inq_dim(3), 1);
    // The last of the 36 elements, at 3 + 4 * (2 + 3 * 2) = 35, so a copy that stopped after the
    // first layer would show here.
    EXPECT_EQ(copy(2, 3, 2), 9.0);

    // Assigning an array to itself allocates nothing.
    VArray a = values({1, 2});
    const double* before = a.inq_data_ptr();
    // Through the cast the source is typed as the base class, so self-assignment is tried with a
    // source whose element type is known only at run time.
    a = static_cast<const VArrayBase&>(a);
    EXPECT_EQ(a.inq_data_ptr(), before);
    EXPECT_EQ(a(1), 2.0);
    // A same-type copy of the same count reuses the buffer.
    a.copy(values({5, 6}));
    EXPECT_EQ(a.inq_data_ptr(), before);
    EXPECT_EQ(a(0), 5.0);
}

TEST(VArrayConversions, ClonesAndArraysByTypeName)
{
    VArray colour(2, 2, 3);
    // Element 11 is the last of 2 * 2 * 3, in the third layer, so a clone that lost layers or
    // values could not compare equal.
    colour(11) = 4.25;
    const std::unique_ptr<VArrayBase> c = colour.clone();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->inq_type(), 'd');
    EXPECT_TRUE(static_cast<const VArray&>(*c) == colour);

    VImage picture(2, 2, 3);
    const std::unique_ptr<VArrayBase> p = picture.clone();
    EXPECT_EQ(p->inq_type(), 'c');
    // The colour format has to travel with the clone: it is 2 for this three-layer image and 1 for
    // an image made from a single layer.
    EXPECT_EQ(static_cast<const VImage&>(*p).inq_colour_format(), 2);
    EXPECT_EQ(VImage(VArray(2, 2)).inq_colour_format(), 1);

    struct Case {
        const char* name;
        char type;
    };
    const Case cases[] = {{"double", 'd'}, {"DOUBLE", 'd'}, {"Double", 'd'}, {"float", 'f'},
                          {"int", 'i'},    {"unsigned_char", 'c'}, {"uchar", 0}, {"", 0}};
    for (const Case& k : cases) {
        const std::unique_ptr<VArrayBase> made = VArrayBase::create_array(k.name);
        // A name that is not recognised gives a null pointer, written as type 0 in the table.
        // Letter case does not matter for "double", but an abbreviation such as "uchar" is not
        // accepted.
        EXPECT_EQ(made ? made->inq_type() : 0, k.type) << k.name;
        if (made) {
            EXPECT_TRUE(made->is_empty());
        }
    }
    // Halves round away from zero in both directions, as in the converting constructors.
    const std::unique_ptr<VArrayBase> ints = VArrayBase::create_array_copy("int", values({2.5, -2.5}));
    EXPECT_EQ(element(*ints, 0), 3);
    EXPECT_EQ(element(*ints, 1), -3);
    EXPECT_FALSE(VArrayBase::create_array_copy("bytes", colour));

    EXPECT_EQ(VArrayUnaryFunctions<float>::inq_max(VArrayF(values({-1, 3, 3, 2}))), 3.0f);
    EXPECT_EQ(VArrayUnaryFunctions<float>::inq_min(VArrayF(values({-1, 3, 3, 2}))), -1.0f);
    // An empty image has no first element to start from; its maximum is defined as 0.
    EXPECT_EQ(VArrayUnaryFunctions<unsigned char>::inq_max(VImage()), 0);
}

TEST(VArrayConversions, MatricesAgreeWithOpenCV)
{
    set_random_seed(11); // the same draws on every run
    VArray colour(5, 7, 3);
    VArray grey(5, 7, 1);
    for (int i = 0; i < colour.inq_no_elements(); ++i)
        colour(i) = random_normal() * 100;
    for (int i = 0; i < grey.inq_no_elements(); ++i)
        grey(i) = random_normal();

    // Three layers: OpenCV's merge of the planes blue, green, red, as floats.
    std::vector<cv::Mat> planes;
    // OpenCV orders channels blue, green, red, so the planes are collected from the last layer to
    // the first. Each layer holds 5 * 7 = 35 doubles, and layer l starts at 35 * l; the matrix
    // wraps that memory without copying it.
    for (int l = 2; l >= 0; --l) {
        cv::Mat plane(5, 7, CV_64F, colour.inq_data_ptr() + 35 * l), converted;
        plane.convertTo(converted, CV_32F);
        planes.push_back(converted);
    }
    cv::Mat merged;
    cv::merge(planes, merged);
    const cv::Mat ours = colour.to_cv_mat();
    ASSERT_EQ(ours.type(), CV_32FC3);
    // The infinity norm is the largest absolute difference, so zero means that each value was
    // narrowed to exactly the same float.
    EXPECT_EQ(cv::norm(ours, merged, cv::NORM_INF), 0.0);

    cv::Mat expected_grey;
    cv::Mat(5, 7, CV_64F, grey.inq_data_ptr()).convertTo(expected_grey, CV_32F);
    EXPECT_EQ(cv::norm(grey.to_cv_mat(), expected_grey, cv::NORM_INF), 0.0);
    EXPECT_EQ(grey.to_cv_mat().type(), CV_32FC1);

    // And back: the three channels of a matrix become layers red, green, blue.
    cv::Mat bgr(4, 6, CV_8UC3);
    cv::randu(bgr, 0, 256);
    // One pixel with known values makes the channel order visible by itself: the last channel, 30,
    // has to arrive in layer 0.
    bgr.at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 30);
    const VArray back(bgr);
    ASSERT_EQ(back.inq_no_layers(), 3);
    EXPECT_EQ(back(1, 2, 0), 30);
    EXPECT_EQ(back(1, 2, 1), 20);
    EXPECT_EQ(back(1, 2, 2), 10);
    std::vector<cv::Mat> channels;
    cv::split(bgr, channels);
    for (int l = 0; l < 3; ++l) {
        // The matrix constructor takes a non-const pointer, hence the cast; the layer is merely
        // read. A layer is 4 * 6 = 24 doubles, and layer l is compared with channel 2 - l.
        cv::Mat layer(4, 6, CV_64F, const_cast<double*>(back.inq_data_ptr()) + 24 * l), expected;
        channels[static_cast<std::size_t>(2 - l)].convertTo(expected, CV_64F);
        EXPECT_EQ(cv::norm(layer, expected, cv::NORM_INF), 0.0) << l;
    }

    // A view into a larger matrix is read row by row.
    cv::Mat big(10, 10, CV_32FC3);
    cv::randu(big, -5, 5);
    // The view is 5 rows by 4 columns, but its rows still lie a full ten pixels apart in memory.
    // Copying it as one continuous block would bring in pixels from outside the rectangle.
    const cv::Mat view = big(cv::Rect(2, 3, 4, 5));
    VArrayF from_view;
    from_view.convert_from_cv_mat(view);
    // Column 3, row 4, layer 1 is element 3 + 4 * (4 + 5 * 1) = 39. Green is the middle channel in
    // both orders, so its index is 1 on either side.
    EXPECT_EQ(from_view(3 + 4 * (4 + 5 * 1)), view.at<cv::Vec3f>(4, 3)[1]);
    EXPECT_EQ(cv::norm(from_view.to_cv_mat(), view, cv::NORM_INF), 0.0);

    // A matrix of the right size and type is reused.
    cv::Mat reused(5, 7, CV_32FC3);
    const float* storage = reused.ptr<float>();
    VArrayIOFunctions<double>::convert_to_cv_mat(colour, reused);
    // An unchanged pointer shows that the result was written into the caller's storage, without a
    // new allocation.
    EXPECT_EQ(reused.ptr<float>(), storage);
}

TEST(VArrayConversions, MatrixTypesAndValues)
{
    ReportCapture capture;
    VImage bytes;
    bytes.convert_from_cv_mat(cv::Mat(2, 2, CV_8UC4, cv::Scalar::all(1)));
    EXPECT_EQ(capture.last(), "VArrayIOFunctions:convert_from_cv_mat -- cannot interpret this type of opencv array:8UC4\n");
    // The type is reported as unreadable, yet the target already has its four layers by then. A
    // report does not mean that the array kept its old shape.
    EXPECT_EQ(bytes.inq_no_layers(), 4);

    VArray from_16;
    from_16.convert_from_cv_mat(cv::Mat(1, 1, CV_16UC1, cv::Scalar(65535)));
    // This report is a warning and the conversion still takes place: 65535 / 257 = 255.
    EXPECT_EQ(capture.last(), "VArrayIOFunctions::convert_from_cv_mat_internal_ushort -- May provide inaccurate results!");
    EXPECT_DOUBLE_EQ(from_16(0), 255.0);
    VArrayInt signed_16;
    signed_16.convert_from_cv_mat(cv::Mat(1, 1, CV_16SC1, cv::Scalar(-32768)));
    // On the 16-bit scale -32768 / 257 is about -127.5, and the fraction is dropped toward zero.
    EXPECT_EQ(signed_16.inq(0), -127);

    const cv::Mat floats(1, 3, CV_32FC1, cv::Scalar(0.7f));
    VImage image;
    image.convert_from_cv_mat(floats);
    // Float matrices are not scaled to the byte range: 0.7 truncates to 0.
    EXPECT_EQ(*image.inq_ptr(0, 2), 0);
    VArrayF f;
    f.convert_from_cv_mat(floats);
    EXPECT_EQ(f(2), 0.7f);
    // A float beyond the byte range saturates instead of wrapping.
    image.convert_from_cv_mat(cv::Mat(1, 1, CV_32FC1, cv::Scalar(300.5f)));
    EXPECT_EQ(*image.inq_ptr(0, 0), 255);
    // Two channels give two layers in channel order.
    cv::Mat pair(1, 1, CV_32FC2);
    pair.at<cv::Vec2f>(0, 0) = cv::Vec2f(1.5f, 2.5f);
    const VArray two(pair);
    EXPECT_EQ(two(0, 0, 0), 1.5);
    EXPECT_EQ(two(0, 0, 1), 2.5);
}

TEST(VArrayConversions, FromQImage)
{
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(77);
    // Qt addresses pixels as (x, y) and arrays as (row, column), so pixel (2, 1) is read back as
    // a(1, 2).
    grey.setPixel(2, 1, qRgb(9, 9, 9));
    VArray a;
    ASSERT_TRUE(a.convert_from_q_image(grey));
    EXPECT_EQ(a.inq_no_layers(), 1);
    EXPECT_EQ(a(1, 2), 9);
    EXPECT_EQ(a(0, 0), 77);

    QImage indexed(2, 1, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, i, i);
    indexed.setColorTable(table);
    indexed.setPixel(0, 0, 40);
    indexed.setPixel(1, 0, 200);
    VArrayInt ints;
    ASSERT_TRUE(ints.convert_from_q_image(indexed));
    // An indexed image gives three layers even when its colour table is all grey. With two pixels
    // per layer, elements 1 and 3 are the second pixel in red and green, and element 4 is the
    // first pixel in blue.
    EXPECT_EQ(ints.inq_no_layers(), 3);
    EXPECT_EQ(ints.inq(1), 200);
    EXPECT_EQ(ints.inq(3), 200);
    EXPECT_EQ(ints.inq(4), 40);

    QImage argb(1, 1, QImage::Format_ARGB32);
    // The pixel is fully transparent, yet its red must arrive as 255: alpha neither scales the
    // colours nor adds a layer. With a single pixel, the element after red is green.
    argb.setPixel(0, 0, qRgba(255, 0, 0, 0));
    VImage red;
    ASSERT_TRUE(red.convert_from_q_image(argb));
    EXPECT_EQ(*red.inq_ptr(0, 0), 255);
    EXPECT_EQ(red.inq_ptr(0, 0)[1], 0);

    // Premultiplied pixels are read as QImage::pixel gives them.
    QImage premultiplied(4, 3, QImage::Format_ARGB32_Premultiplied);
    premultiplied.fill(qRgba(100, 50, 20, 128));
    premultiplied.setPixel(3, 2, qRgba(60, 30, 10, 64));
    VArray p;
    ASSERT_TRUE(p.convert_from_q_image(premultiplied));
    EXPECT_EQ(p(2, 3, 0), qRed(premultiplied.pixel(3, 2)));
    EXPECT_EQ(p(2, 3, 1), qGreen(premultiplied.pixel(3, 2)));
    EXPECT_EQ(p(2, 3, 2), qBlue(premultiplied.pixel(3, 2)));

    // Qt pads each scan line to a multiple of four bytes, so these rows hold 6 bytes of colour in
    // 8. Reading pixel (1, 1) fails if the rows are taken as contiguous.
    QImage rgb888(2, 2, QImage::Format_RGB888);
    rgb888.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(p.convert_from_q_image(rgb888));
    EXPECT_EQ(p(1, 1, 0), 1);
    EXPECT_EQ(p(1, 1, 2), 3);

    ReportCapture capture;
    VArray untouched = values({4});
    EXPECT_FALSE(untouched.convert_from_q_image(QImage(4, 4, QImage::Format_Mono)));
    EXPECT_EQ(capture.last(),
              "VArrayUnaryFuntions::from_q_image -- image in unsupported format (must be 8 bit RGB or grayscale)\n");
    EXPECT_EQ(untouched.inq_no_elements(), 1);
}

TEST(VArrayConversions, ToQImage)
{
    set_random_seed(12); // the same draws on every run
    const VArray colour = random_bytes(3, 5, 3);
    const QImage rgb = colour.convert_to_q_image(false);
    ASSERT_EQ(rgb.format(), QImage::Format_RGB32);
    VArray back;
    ASSERT_TRUE(back.convert_from_q_image(rgb));
    EXPECT_TRUE(back == colour);
    EXPECT_EQ(qAlpha(rgb.pixel(1, 1)), 255);

    const VArray grey = random_bytes(4, 3, 1);
    const QImage indexed = grey.convert_to_q_image(false);
    // A single layer becomes an indexed image whose table maps i to grey i, so the pixel index is
    // the array value itself.
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.colorTable().size(), 256);
    EXPECT_EQ(indexed.colorTable()[17], qRgb(17, 17, 17));
    EXPECT_EQ(indexed.pixelIndex(2, 3), grey(3, 2));

    ReportCapture capture;
    // Four layers are not taken as colour with alpha; like two layers, they give a null image.
    EXPECT_TRUE(VArray(2, 2, 4).convert_to_q_image(false).isNull());
    EXPECT_EQ(capture.last(), "VArrayUnaryFunctions::convert_to_q_image -- Cannot convert to QImage as format is unsuitable");
    EXPECT_TRUE(VArray(2, 2, 2).convert_to_q_image(false).isNull());

    struct Case {
        const char* what;
        VArray source;
        bool normalise;
        std::vector<int> expected;
    };
    // Fractions are dropped after scaling: 50 * 255 / 100 = 127.5 becomes 127. In the row from
    // -100 to 100, the value 0 gives 100 * 255 / 100 = 255 and the value 100 gives 510, cut to
    // 255. With no positive maximum to divide by, the whole picture is 0.
    const Case cases[] = {
        {"clamped", values({-3.7, 254.9, 300, 12}), false, {0, 254, 255, 12}},
        {"stretched by the maximum", values({0, 50, 100}), true, {0, 127, 255}},
        // (v - min) * 255 / max with a negative minimum passes full scale:
        // it saturates.
        {"stretched past full scale", values({-100, 0, 100}), true, {0, 255, 255}},
        {"no positive maximum", values({-4, -2, 0}), true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const QImage image = c.source.convert_to_q_image(c.normalise);
        ASSERT_EQ(image.width(), 1) << c.what;
        for (int r = 0; r < image.height(); ++r)
            EXPECT_EQ(image.pixelIndex(0, r), c.expected[static_cast<std::size_t>(r)]) << c.what << " row " << r;
    }
    VArrayInt ints(1, 2);
    ints.set(0, 10);
    ints.set(1, 20);
    // The divisor is the maximum, not the range.
    EXPECT_EQ(ints.convert_to_q_image(true).pixelIndex(1, 0), 127);
    EXPECT_EQ(ints.convert_to_q_image(true).pixelIndex(0, 0), 0);
    VImage bytes(1, 2, 1);
    bytes.fill(7);
    // Byte images ignore the request to normalise. The formula would turn this constant image into
    // zeros, but the 7 stays.
    EXPECT_EQ(bytes.convert_to_q_image(true).pixelIndex(0, 0), 7);
}

TEST(VArrayConversions, PixelMaps)
{
    set_random_seed(13); // the same draws on every run
    // Integral values round-trip through a new 8-bit map with flip set both ways.
    const VArray colour = random_bytes(4, 6, 3);
    const std::unique_ptr<ZGeneralPixelMap> map = colour.convert_to_new_z_general_pixel_map(false, true);
    ASSERT_EQ(map->type, ZGeneralPixelMap::BGRA8);
    ASSERT_EQ(map->width, 6);
    ASSERT_EQ(map->height, 4);
    // Flipping puts array row 0 into the map's last row, row 3, where each pixel's bytes are blue,
    // green, red and an opaque alpha.
    const unsigned char* bottom_left = map->row(3);
    EXPECT_EQ(bottom_left[0], colour(0, 0, 2));
    EXPECT_EQ(bottom_left[1], colour(0, 0, 1));
    EXPECT_EQ(bottom_left[2], colour(0, 0, 0));
    EXPECT_EQ(bottom_left[3], 255);
    VArray back;
    ASSERT_TRUE(back.convert_from_z_general_pixel_map(*map, true));
    EXPECT_TRUE(back == colour);
    VArray unflipped;
    unflipped.convert_from_z_general_pixel_map(*map, false);
    // Read without the flip, the map's top row comes first, and that is the array's row 3.
    EXPECT_EQ(unflipped(0, 0, 0), colour(3, 0, 0));

    // Four layers make a grey map of the first; a two-dim grey array too.
    const std::unique_ptr<ZGeneralPixelMap> first = random_bytes(2, 2, 4).convert_to_new_z_general_pixel_map(false, false);
    EXPECT_EQ(first->type, ZGeneralPixelMap::Alpha8);

    // 16-bit maps: colour words blue, green, red, alpha 65535.
    VArray rgb(1, 1, 3);
    // Doubles go into the 16-bit words unscaled, so 1000 stays 1000, and 70000 is cut to 65535.
    rgb(0) = 1000;
    rgb(1) = 2000;
    rgb(2) = 70000;
    const std::unique_ptr<ZGeneralPixelMap> deep = rgb.convert_to_new_z_general_pixel_map_16(false, true);
    ASSERT_EQ(deep->type, ZGeneralPixelMap::BGRA16);
    EXPECT_EQ(word_at(*deep, 0, 0, 2), 1000);
    EXPECT_EQ(word_at(*deep, 0, 0, 1), 2000);
    EXPECT_EQ(word_at(*deep, 0, 0, 0), 65535);
    EXPECT_EQ(word_at(*deep, 0, 0, 3), 65535);
    VArrayInt from_deep;
    // Ints take the words as they are, whereas the byte image below divides by 257, and 1000 / 257
    // leaves 3.
    from_deep.convert_from_z_general_pixel_map(*deep, true);
    EXPECT_EQ(from_deep.inq(0), 1000);
    VImage from_deep_bytes;
    from_deep_bytes.convert_from_z_general_pixel_map(*deep, true);
    EXPECT_EQ(*from_deep_bytes.inq_ptr(0, 0), 1000 / 257);

    ReportCapture capture;
    EXPECT_FALSE(VArray(2, 3, 2).convert_to_new_z_general_pixel_map_16(false, false));
    EXPECT_EQ(capture.last(),
              "VArrayIOFunctions::convert_to_new_z_general_pixel_map_16 - can only convert arrays with 1 or 3 layers\n");
    // The variant returning a map by value has no null to return. It reports the refusal and still
    // hands back a map of the array's width and height, of which no pixel is checked here.
    const ZGeneralPixelMap unfilled = VArray(2, 3, 2).convert_to_z_general_pixel_map_16(false, false);
    EXPECT_EQ(capture.last(),
              "VArrayIOFunctions::convert_to_z_general_pixel_map_16 - can only convert arrays with 1 or 3 layers\n");
    EXPECT_EQ(unfilled.type, ZGeneralPixelMap::BGRA16);
    EXPECT_EQ(unfilled.width, 3);
    EXPECT_EQ(unfilled.height, 2);

    ZGeneralPixelMap packed(2, 2, ZGeneralPixelMap::Packed16);
    VArray refused;
    EXPECT_FALSE(refused.convert_from_z_general_pixel_map(packed, true));
    EXPECT_EQ(capture.last(), "VArrayIOFunctions::convert_from_z_general_pixel_map - Unsupported pixel format\n");
    // The refusal comes after the array has been sized to the map, so a false result does not
    // leave the target as it was.
    EXPECT_EQ(refused.inq_no_rows(), 2);

    // A caller's map of the wrong size or type is not written into.
    ZGeneralPixelMap small(1, 1, ZGeneralPixelMap::Alpha16);
    VArrayIOFunctions<double>::convert_to_z_general_pixel_map_16(VArray(3, 3), small, false, false);
    EXPECT_EQ(capture.last(), "VArrayIOFunctions::convert_to_z_general_pixel_map_16 - the pixel map does not fit the "
                              "array\n");
}

TEST(VArrayConversions, ChannelBuffers)
{
    // Normalised bytes: (v - min) * 255 / max, the maximum floored at 1.
    VArrayInt ints(1, 3);
    ints.set(0, 0);
    ints.set(1, 5);
    ints.set(2, 10);
    const std::unique_ptr<unsigned char[]> stretched = ints.convert_to_uchar_data(true);
    // 5 * 255 / 10 = 127.5, truncated to 127.
    EXPECT_EQ(stretched[1], 127);
    EXPECT_EQ(stretched[2], 255);
    const std::unique_ptr<unsigned char[]> small = values({0, 0.5, 1}).convert_to_uchar_data(true);
    EXPECT_EQ(small[1], 127);
    EXPECT_EQ(small[2], 255);

    const std::unique_ptr<std::uint16_t[]> words = values({0, 1, 2}).convert_to_ushort_data(true);
    EXPECT_EQ(words[2], 65535);
    // The 16-bit form scales to 65535 instead of 255: 1 * 65535 / 2 = 32767.5 becomes 32767.
    EXPECT_EQ(words[1], 32767);
    // A maximum that is not positive gives all zeros, as in the picture conversion, although -1
    // lies above the minimum.
    const std::unique_ptr<std::uint16_t[]> zeros = values({-2, -1}).convert_to_ushort_data(true);
    EXPECT_EQ(zeros[0], 0);
    EXPECT_EQ(zeros[1], 0);

    ReportCapture capture;
    // Byte arrays have no 16-bit channel buffer and return null here, even though they can be
    // converted to a 16-bit pixel map.
    EXPECT_FALSE(VImage(1, 1, 1).convert_to_ushort_data(false));
    EXPECT_EQ(capture.last(), "VArrayBase::convert_to_ushort_data - <unsigned char> not supported.\n");
}
