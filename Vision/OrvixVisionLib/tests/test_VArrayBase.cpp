/*
 * Checks how arrays report and keep their shape, and the binary form in which they are saved. The
 * file tests write an array into the fixture's temporary folder, look at the raw bytes, then read
 * them back into a second array. Damaged contents make the load return false, while a file that
 * does not exist makes it throw.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace OrvixVisionLib;

namespace {

class VArrayFileTest : public TemporaryFolderTest
{
};

} // namespace

TEST(VArrayBase, ShapeQueries)
{
    VArray empty;
    EXPECT_EQ(empty.inq_no_dims(), 0);
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.inq_no_cols(), 0);
    // An array never given a size reports one row and no columns, while the one emptied by a move
    // at the end of this test reports no rows. is_empty() holds for both, the row count does not.
    EXPECT_EQ(empty.inq_no_rows(), 1);
    EXPECT_EQ(empty.inq_max_no_dims(), 5);

    VArray a;
    ASSERT_TRUE(a.resize(4, 3, 1));
    EXPECT_EQ(a.inq_no_elements(), 12);
    EXPECT_EQ(a.inq_no_dims(), 2);
    // Dimension 0 is the columns and dimension 1 the rows. An index past the five dimensions
    // answers 1 instead of failing.
    EXPECT_EQ(a.inq_dim(0), 3);
    EXPECT_EQ(a.inq_dim(7), 1);
    EXPECT_FALSE(a.is_square());
    a(5) = 7.0;
    const double* before = a.inq_data_ptr();
    ASSERT_TRUE(a.resize(2, 6, 1)); // same count: the buffer and its values stay
    EXPECT_EQ(a.inq_data_ptr(), before);
    EXPECT_EQ(a(5), 7.0);
    EXPECT_TRUE(VArray(1, 5).is_row_vector());
    EXPECT_EQ(VArray(1, 5).inq_no_dims(), 1);
    EXPECT_TRUE(VArray(5, 1).is_col_vector());
    // Trailing dimensions of 1 are not counted: 1 x 5 is stored as (5, 1, ...) and has one
    // dimension, 5 x 1 as (1, 5, ...) and has two.
    EXPECT_EQ(VArray(5, 1).inq_no_dims(), 2);
    EXPECT_EQ(VArray(2, 2, 3).inq_no_dims(), 3);
    VImage image(6, 8, 3);
    VArray same;
    ASSERT_TRUE(same.resize(6, 8, 3));
    EXPECT_TRUE(same.is_same_size(image));
    EXPECT_FALSE(VArray(6, 8).is_same_size(image));

    VArray moved(std::move(a));
    EXPECT_EQ(moved(5), 7.0);
    EXPECT_TRUE(a.is_empty());
    EXPECT_EQ(a.inq_no_rows(), 0);
}

TEST_F(VArrayFileTest, ArrayFormRoundTripsWithItsByteLayout)
{
    VArray a(2, 3);
    for (int i = 0; i < 6; ++i)
        a(i) = i + 0.5;
    const VString name = path("a.bin");
    EXPECT_TRUE(a.save_binary(name, false));
    const QByteArray bytes = bytes_of(name);
    // A header of six 4-byte integers and six 8-byte doubles: 24 + 48 = 72. The header holds the
    // maximum number of dimensions, 5, then columns 3, rows 2 and three ones, low byte first.
    ASSERT_EQ(bytes.size(), 72);
    EXPECT_EQ(bytes.left(24).toHex(' '), "05 00 00 00 03 00 00 00 02 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00");
    VArray back;
    EXPECT_TRUE(back.load_binary(name));
    EXPECT_EQ(back.inq_no_rows(), 2);
    EXPECT_EQ(back.inq_no_cols(), 3);
    // Columns run fastest, so (1, 2) is element 1 * 3 + 2 = 5, which was set to 5.5.
    EXPECT_EQ(back(1, 2), 5.5);

    ReportCapture capture;
    EXPECT_FALSE(a.save_binary(name, false));
    EXPECT_EQ(capture.last(), "VArrayBase::save_binary - file exists and overwrite is false\n");

    VArrayInt ints(1, 2);
    ints.set(0, -4);
    ints.set(1, 9);
    const VString int_name = path("i.bin");
    ints.save_binary(int_name, true);
    EXPECT_EQ(bytes_of(int_name).size(), 4 + 12 + 8);
    VArrayInt ints_back;
    EXPECT_TRUE(ints_back.load_binary(int_name));
    EXPECT_EQ(ints_back.inq(0), -4);
    EXPECT_EQ(ints_back.inq(1), 9);
    VArray wrong;
    // The int file declares another maximum number of dimensions than the five of a VArray, so the
    // load stops there and leaves the target empty.
    EXPECT_FALSE(wrong.load_binary(int_name));
    EXPECT_EQ(capture.last(), "VArray::Read - maximum number of dimensions does not agree\n");
    EXPECT_TRUE(wrong.is_empty());
    EXPECT_EQ(wrong.inq_no_rows(), 0);

    VArray empty;
    empty.save_binary(path("e.bin"), true);
    // With no elements the header is the whole file, and loading it must clear the 3 x 3 target.
    EXPECT_EQ(bytes_of(path("e.bin")).size(), 24);
    VArray empty_back(3, 3);
    EXPECT_TRUE(empty_back.load_binary(path("e.bin")));
    EXPECT_TRUE(empty_back.is_empty());
    EXPECT_THROW(empty_back.load_binary(path("missing.bin")), VException);
}

TEST_F(VArrayFileTest, CorruptAndTruncatedArraysAreRefused)
{
    VArray a(3, 4);
    const VString name = path("a.bin");
    a.save_binary(name, true);
    const QByteArray full = bytes_of(name);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray negative = full;
    // Bytes 4 to 7 are the first dimension, the columns; all bits set reads as -1.
    negative[4] = '\xFF';
    negative[5] = '\xFF';
    negative[6] = '\xFF';
    negative[7] = '\xFF';
    QByteArray huge = full;
    // Columns and rows both become 2^31 - 1, so their product does not fit a 32-bit element count.
    huge.replace(4, 8, QByteArray::fromHex("ffffff7fffffff7f"));
    const Case cases[] = {
        {"one byte short", full.left(full.size() - 1)},
        {"dims cut", full.left(10)},
        {"negative dim", negative},
        {"overflowing dims", huge},
    };
    for (const Case& c : cases) {
        put_bytes(path("bad.bin"), c.bytes);
        VArray back;
        EXPECT_FALSE(back.load_binary(path("bad.bin"))) << c.what;
    }
}

TEST_F(VArrayFileTest, FloatFormAndImageForm)
{
    VArray a(2, 2);
    a(0) = 0.1;
    a(3) = -2.0;
    const VString name = path("f.bin");
    {
        // The inner scope ends the writer's life before the same file is opened for reading.
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(file.write_as_float(a));
        VImage image(2, 3, 1);
        *image.inq_ptr(1, 2) = 200;
        image.set_colour_format(1);
        EXPECT_TRUE(file.write(image));
    }
    // The array takes its 24-byte header and four 4-byte floats; the image adds six one-byte
    // pixels and 16 bytes of other fields.
    EXPECT_EQ(bytes_of(name).size(), 24 + 16 + 12 + 6 + 4);
    VFile file(name, VFile::binary_read);
    VArray back;
    EXPECT_TRUE(file.read_as_float(back));
    // 0.1 was narrowed to float on the way out, so the double read back equals 0.1f and not 0.1.
    // The value -2.0 is exact in both types.
    EXPECT_EQ(back(0), static_cast<double>(0.1f));
    EXPECT_EQ(back(3), -2.0);
    VImage image;
    EXPECT_TRUE(file.read(image));
    EXPECT_EQ(image.inq_no_rows(), 2);
    EXPECT_EQ(image.inq_no_cols(), 3);
    EXPECT_EQ(*image.inq_ptr(1, 2), 200);
    EXPECT_EQ(image.inq_colour_format(), 1);
}
