/*
 * Fixes the binary form of containers, geometry, arrays, images and probability models in VFile,
 * and the rules for reading them back. The tests share one file per fixture: written() fills it
 * through a function and returns its bytes, put_bytes() replaces it with altered ones, and a new
 * VFile then reads it. The containers whose bytes are spelled out start with a four-byte count,
 * followed by the elements in their own form. Nothing in those bytes names a type, so values have
 * to be read in the order and with the types they were written.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <list>
#include <map>
#include <QtEndian>

#include <zlib.h>

using namespace OrvixVisionLib;

namespace {

// Each call of written() or put_bytes() replaces what the file held before, so bytes needed later
// must be kept in a variable.
class VFileFormsTest : public TemporaryFolderTest
{
protected:
    // Writes with the given function and answers the file's bytes.
    template <class WriteFn>
    QByteArray written(WriteFn write_fn)
    {
        {
            // The writer lives in its own scope so that it is gone before the bytes are read.
            VFile file(name, VFile::binary_write);
            write_fn(file);
        }
        return bytes_of(name);
    }
    // This one-argument form hides the base class's form with a name, which is why the call has to
    // be qualified.
    void put_bytes(const QByteArray& bytes) { TemporaryFolderTest::put_bytes(name, bytes); }
    VString name {path("forms.bin")};
};

} // namespace

TEST_F(VFileFormsTest, ContainerByteLayouts)
{
    EXPECT_EQ(written([](VFile& f) { EXPECT_TRUE(f.write(std::vector<int> {5, -1})); }).toHex(' '),
              "02 00 00 00 05 00 00 00 ff ff ff ff");
    EXPECT_EQ(written([](VFile& f) { f.write(std::vector<double> {}); }).toHex(' '), "00 00 00 00");
    // A map is stored in key order, so "a" comes first although "b" is given first. Each entry is
    // the counted key followed by its value.
    EXPECT_EQ(written([](VFile& f) { f.write(std::map<VString, int> {{"b", 2}, {"a", 1}}); }).toHex(' '),
              "02 00 00 00 01 00 00 00 61 01 00 00 00 01 00 00 00 62 02 00 00 00");
    // Two doubles and then the valid flag in four bytes, 20 bytes in all.
    EXPECT_EQ(written([](VFile& f) { f.write(VPoint2D(1.5, -2)); }).toHex(' '),
              "00 00 00 00 00 00 f8 3f 00 00 00 00 00 00 00 c0 01 00 00 00");
    // A rectangle is just five doubles, 40 bytes; unlike a single point, its centre is stored
    // without the valid flag.
    EXPECT_EQ(written([](VFile& f) { f.write(VRect(VPoint2D(10, 20), 4, 2, 0)); }),
              written([](VFile& f) {
                  for (double v : {10.0, 20.0, 4.0, 2.0, 0.0})
                      f.write(v);
              }));
    // The outer count 2 is followed by each inner vector with its own count: 1 and the value 1,
    // then 0 for the empty one.
    EXPECT_EQ(written([](VFile& f) { f.write(std::vector<std::vector<int>> {{1}, {}}); }).toHex(' '),
              "02 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(written([](VFile& f) { f.write(std::list<double> {0.5}); }).toHex(' '),
              "01 00 00 00 00 00 00 00 00 00 e0 3f");
    // 16 bytes leave room for two doubles and no count.
    EXPECT_EQ(written([](VFile& f) { f.write(VProbModelGauss(1.0, 4.0)); }).size(), 16);
    EXPECT_EQ(written([](VFile& f) { f.write(VStringVector("ab", "c")); }).toHex(' '),
              "02 00 00 00 02 00 00 00 61 62 01 00 00 00 63");
}

TEST_F(VFileFormsTest, ContainersRoundTrip)
{
    VArray array(2, 2);
    array(3) = 4.5;
    VArrayInt ints(1, 3);
    ints.set(2, -7);
    VImage image(2, 2, 3);
    *image.inq_ptr(1, 1) = 9;
    written([&](VFile& f) {
        // The value is above the largest signed int, 2147483647, so it would come back wrong
        // through a signed conversion.
        EXPECT_TRUE(f.write(std::vector<unsigned> {4000000000u}));
        EXPECT_TRUE(f.write(std::vector<VString> {"x", "\xE5\xAD\x97"}));
        // The second point is default-constructed and so not valid; the flag has to survive the
        // round trip.
        EXPECT_TRUE(f.write(std::vector<VPoint2D> {VPoint2D(1, 2), VPoint2D()}));
        EXPECT_TRUE(f.write(std::vector<VLineSegment2D> {VLineSegment2D(VPoint2D(0, 0), VPoint2D(3, 4))}));
        EXPECT_TRUE(f.write(std::vector<VRect> {VRect(VPoint2D(1, 1), 2, 3, 0.5)}));
        EXPECT_TRUE(f.write(std::vector<VArray> {array, VArray()}));
        EXPECT_TRUE(f.write(std::vector<VArrayInt> {ints}));
        EXPECT_TRUE(f.write(std::vector<VImage> {image}));
        EXPECT_TRUE(f.write(std::map<VString, double> {{"k", 0.25}}));
        EXPECT_TRUE(f.write(std::map<VString, VArray> {{"w", array}}));
        EXPECT_TRUE(f.write(std::vector<std::vector<VPoint2D>> {{VPoint2D(5, 6)}}));
        VPoint2DVec points;
        points.push_back(VPoint2D(7, 8));
        EXPECT_TRUE(f.write(points));
        // Floats hold 4.5 exactly, so the value read back can be compared for equality in spite of
        // the narrower type.
        EXPECT_TRUE(f.write_as_float(std::vector<VArray> {array}));
        VProbModelCat cat;
        VArray p(3, 1);
        p(0) = 0.2;
        p(1) = 0.3;
        p(2) = 0.5;
        cat.set(p);
        EXPECT_TRUE(f.write(cat));
    });

    VFile f(name, VFile::binary_read);
    std::vector<unsigned> u;
    std::vector<VString> s;
    std::vector<VPoint2D> p;
    std::vector<VLineSegment2D> seg;
    std::vector<VRect> rects;
    std::vector<VArray> arrays;
    std::vector<VArrayInt> int_arrays;
    std::vector<VImage> images;
    std::map<VString, double> doubles;
    std::map<VString, VArray> named;
    std::vector<std::vector<VPoint2D>> nested;
    VPoint2DVec points;
    std::vector<VArray> floats;
    VProbModelCat cat;
    // The reads follow the order of the writes above, and the chain stops at the first that fails,
    // since everything behind it would be read from the wrong position.
    ASSERT_TRUE(f.read(u) && f.read(s) && f.read(p) && f.read(seg) && f.read(rects) && f.read(arrays) &&
                f.read(int_arrays) && f.read(images) && f.read(doubles) && f.read(named) && f.read(nested) &&
                f.read(points) && f.read_as_float(floats) && f.read(cat));
    EXPECT_EQ(u[0], 4000000000u);
    EXPECT_EQ(s[1], "\xE5\xAD\x97");
    EXPECT_TRUE(p[0].valid);
    EXPECT_FALSE(p[1].valid);
    EXPECT_EQ(seg[0].inq_length(), 5.0); // recomputed from the end points
    EXPECT_EQ(rects[0].height, 3.0);
    EXPECT_EQ(arrays[0](3), 4.5);
    EXPECT_TRUE(arrays[1].is_empty());
    EXPECT_EQ(int_arrays[0].inq(2), -7);
    EXPECT_EQ(*images[0].inq_ptr(1, 1), 9);
    EXPECT_EQ(doubles["k"], 0.25);
    EXPECT_EQ(named["w"](3), 4.5);
    EXPECT_EQ(nested[0][0], VPoint2D(5, 6));
    EXPECT_EQ(points[0], VPoint2D(7, 8));
    EXPECT_EQ(floats[0](3), 4.5);
    EXPECT_EQ(cat.inq_no_categories(), 3u);
    EXPECT_EQ(cat.inq_probabilities()(2), 0.5);
    int extra = 0;
    // Nothing may be left over: a reader that took too few bytes would let this read succeed.
    EXPECT_FALSE(f.read(extra));
}

TEST_F(VFileFormsTest, ReadingRules)
{
    // A negative count reads as an empty vector and true.
    put_bytes(QByteArray::fromHex("fdffffff"));
    {
        VFile f(name, VFile::binary_read);
        // The stored count is -3. The two old elements must go as well, since the result is an
        // empty vector and not an untouched one. A string with a negative count, by contrast, is
        // refused.
        std::vector<int> v {1, 2};
        EXPECT_TRUE(f.read(v));
        EXPECT_TRUE(v.empty());
    }
    // A map keeps the values it already holds.
    written([](VFile& f) { f.write(std::map<VString, int> {{"a", 1}, {"b", 2}}); });
    {
        VFile f(name, VFile::binary_read);
        // The stored 1 for "a" does not replace the 9, while "b" is new and is added.
        std::map<VString, int> m {{"a", 9}};
        EXPECT_TRUE(f.read(m));
        EXPECT_EQ(m["a"], 9);
        EXPECT_EQ(m["b"], 2);
    }
    // A stored negative width reads as width 0.
    written([](VFile& f) {
        // The five doubles are written one by one to get the negative width into the file; the
        // other values must come back as stored.
        for (double v : {10.0, 20.0, -1.0, 2.0, 0.0})
            f.write(v);
    });
    {
        VFile f(name, VFile::binary_read);
        VRect r;
        EXPECT_TRUE(f.read(r));
        EXPECT_EQ(r.width, 0.0);
        EXPECT_EQ(r.centre, VPoint2D(10, 20));
        EXPECT_TRUE(r.centre.valid);
    }
    // A vector of strings cut in its third string is refused.
    const QByteArray strings = written([](VFile& f) { f.write(std::vector<VString> {"one", "two", "three"}); });
    // "three" keeps its count of 5 but has only three bytes left.
    put_bytes(strings.left(strings.size() - 2));
    {
        VFile f(name, VFile::binary_read);
        std::vector<VString> v;
        EXPECT_FALSE(f.read(v));
    }
    // Container operations check the mode through their count.
    ReportCapture capture;
    VFile f(name, VFile::binary_read);
    EXPECT_FALSE(f.write(std::vector<int> {1}));
    EXPECT_EQ(capture.last(), "VFile::write - file is not in write mode\n");
}

TEST_F(VFileFormsTest, CompressedImageIsAZlibStream)
{
    VImage image(2, 3, 1);
    // The pixels are 0, 10, 20, 30, 40 and 50, so the last one, 50 at row 1 and column 2, shows
    // whether the whole image came through.
    for (int i = 0; i < 6; ++i)
        static_cast<unsigned char*>(image.inq_data())[i] = static_cast<unsigned char>(10 * i);
    const QByteArray bytes = written([&](VFile& f) { EXPECT_TRUE(f.write_compressed(image)); });
    // Rows, columns and channels, four bytes each.
    EXPECT_EQ(bytes.left(12).toHex(' '), "02 00 00 00 03 00 00 00 01 00 00 00");
    // The fourth number is the length of the compressed stream, which starts at byte 16 and runs
    // to the end of the file.
    const int n = qFromLittleEndian<qint32>(bytes.constData() + 12);
    ASSERT_EQ(bytes.size(), 16 + n);
    // zlib itself decodes the stored stream.
    unsigned char plain[6] = {};
    // On entry this is the room in the buffer; zlib replaces it with the number of bytes it has
    // written.
    uLongf size = 6;
    ASSERT_EQ(uncompress(plain, &size, reinterpret_cast<const Bytef*>(bytes.constData() + 16), n), Z_OK);
    EXPECT_EQ(plain[5], 50);

    VImage back;
    {
        VFile f(name, VFile::binary_read);
        EXPECT_TRUE(f.read_compressed(back));
    }
    EXPECT_EQ(back.inq_no_rows(), 2);
    EXPECT_EQ(back.inq_no_cols(), 3);
    EXPECT_EQ(*back.inq_ptr(1, 2), 50);

    QByteArray corrupt = bytes;
    // Byte 20 is the fifth of the stream, behind the two-byte zlib header, so the damage is in the
    // compressed data.
    corrupt[20] = static_cast<char>(corrupt[20] ^ 0x55);
    QByteArray wrong_size = bytes;
    wrong_size[0] = 3; // three rows promised, two rows of data
    QByteArray huge = bytes;
    // All three sizes become 2147483647, and their product overflows even 64 bits, so it cannot
    // simply be multiplied out and compared.
    huge.replace(0, 12, QByteArray::fromHex("ffffff7fffffff7fffffff7f"));
    QByteArray large = bytes; // 40000 x 40000 promised by a stream of a few bytes
    // 40000 x 40000 x 1 is 1600000000, which still fits in an int, so a check for overflow alone
    // would let it pass.
    large.replace(0, 8, QByteArray::fromHex("409c0000409c0000"));
    // The first case lacks the last byte of the stream's closing checksum, and the last one ends
    // in the middle of the stream length.
    for (const QByteArray& bad : {bytes.left(bytes.size() - 1), corrupt, wrong_size, huge, large, bytes.left(14)}) {
        put_bytes(bad);
        VFile f(name, VFile::binary_read);
        VImage img;
        EXPECT_FALSE(f.read_compressed(img));
    }
}
