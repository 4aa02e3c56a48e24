// Photometric parameters and the skin map: the combined skin values, the
// photometric stream against its byte layout, skin-map streams of every
// version built with zlib directly and read back, truncated and damaged
// streams, the brushes clipped to the map, the display and the exclusion
// ellipse against brute-force loops written here.

#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"

#include "StreamTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZZlibBlock.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A zlib block of the bytes, length first, made by zlib itself.
void put_block(QByteArray& b, const std::vector<uint8_t>& bytes)
{
    // compressBound gives room for the worst case. compress2 takes n as the capacity and sets it
    // to the packed size, which is the length written, not the size of the raw bytes.
    uLongf n = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<Bytef> packed(n);
    ASSERT_EQ(compress2(packed.data(), &n, bytes.data(), static_cast<uLong>(bytes.size()), 6), Z_OK);
    put_int(b, static_cast<int32_t>(n));
    b.append(reinterpret_cast<const char*>(packed.data()), static_cast<int>(n));
}

// Sixteen spare bytes let a block that is slightly too long inflate fully, so the caller's
// comparison shows the wrong size. uncompress sets n to the true count, and the result is cut to
// it.
std::vector<uint8_t> inflate_block(const char* p, int length, std::size_t expected)
{
    std::vector<uint8_t> out(expected + 16);
    uLongf n = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(p), static_cast<uLong>(length)), Z_OK);
    out.resize(n);
    return out;
}

// The version comes from the caller because the stream begins directly with the threshold and does
// not carry it.
bool read_into(SkinMap& map, const QByteArray& bytes, int version)
{
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    return map.read_stream(in, version);
}

// A probability image with a gradient and some texture, rows in vision order.
VImage probability_image(int w, int h, unsigned seed)
{
    // The same seed and size give the same image, which lets tests build equal maps independently.
    // At row 2, column 3 the value is 74 + 33 = 107 plus 0 to 6 of noise. VImage takes rows before
    // columns, the reverse of this function's own w, h.
    std::mt19937 random(seed);
    VImage image(h, w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>((r * 37 + c * 11 + random() % 7) % 256);
    return image;
}

// Takes rows before columns, unlike probability_image and pattern, which take the width first.
VImage filled(int rows, int cols, int value)
{
    VImage image(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>(value);
    return image;
}

// Byte values by pixel-map row and column.
std::vector<uint8_t> pattern(int w, int h, unsigned seed)
{
    // Values are stored row after row, with pixel (i, j) at i * w + j, the order in which rows_of
    // results are compared.
    std::mt19937 random(seed);
    std::vector<uint8_t> v(static_cast<std::size_t>(w * h));
    for (uint8_t& x : v)
        x = static_cast<uint8_t>(random() % 256);
    return v;
}

} // namespace

// ---- photometric parameters --------------------------------------------------------------

TEST(PhotometricParameters, DefaultStreamLayoutAndRoundTrip)
{
    // The expected bytes are put together by hand, so a writer and reader that share a wrong
    // layout cannot agree unnoticed. Six floats and three single bytes make 6 * 4 + 3 = 27.
    const PhotometricParameters defaults;
    const QByteArray bytes = bytes_written([&](ZWStream& s) { defaults.write_stream(s); });
    QByteArray expected;
    put_float(expected, 0);
    put_float(expected, 0);
    expected.append(3, '\0');
    put_float(expected, 0);
    put_float(expected, 0);
    put_float(expected, 1.0f);
    put_float(expected, 0);
    EXPECT_EQ(bytes.size(), 27);
    EXPECT_EQ(bytes, expected);

    // The changed fields are set away from their defaults, so a value that was not read shows in
    // q.
    PhotometricParameters p;
    p.left_leg_angle = 0.3;
    p.right_leg_angle = -1.25;
    p.replace_left_leg_flag = true;
    p.set_tuck_belly(0.5);
    p.skin_smooth_weight = 12.5;
    p.extra_flag = false;
    p.belly_button_replacement = 3;
    const QByteArray stored = bytes_written([&](ZWStream& s) { p.write_stream(s); });
    PhotometricParameters q;
    ZByteBuffer buffer(stored);
    ZRMemory in(&buffer);
    ASSERT_TRUE(q.read_stream(in));
    // 0.3 has no exact binary form, so the expected value is the float widened to double. -1.25,
    // 0.5 and 12.5 are exact in float and compare directly.
    EXPECT_EQ(q.left_leg_angle, static_cast<double>(0.3f));
    EXPECT_EQ(q.right_leg_angle, -1.25);
    EXPECT_FALSE(q.replace_belly_flag);
    EXPECT_TRUE(q.replace_left_leg_flag);
    EXPECT_EQ(q.tuck_belly, 0.5);
    EXPECT_EQ(q.skin_smooth_weight, 12.5);
    EXPECT_FALSE(q.extra_flag);
    EXPECT_EQ(q.belly_button_replacement, 3);

    // Every shorter form is refused and leaves the record alone.
    for (int n = 0; n < stored.size(); ++n) {
        // The stored record holds 0.3 and a false extra_flag where a new one has 0 and true, so a
        // read that applied values before failing would show.
        PhotometricParameters r;
        ZByteBuffer part(stored.left(n));
        ZRMemory short_in(&part);
        EXPECT_FALSE(r.read_stream(short_in)) << n;
        EXPECT_EQ(r.left_leg_angle, 0.0);
        EXPECT_TRUE(r.extra_flag);
    }
}

TEST(PhotometricParameters, QueriesAndXml)
{
    PhotometricParameters p;
    // The setter clamps to the range 0 to 1 and returns the value kept: 1.5 becomes 1 and -0.2
    // becomes 0.
    EXPECT_EQ(p.set_tuck_belly(1.5), 1.0);
    EXPECT_EQ(p.set_tuck_belly(-0.2), 0.0);
    p.replace_right_leg_flag = true;
    p.right_leg_angle = 0.7;
    p.left_leg_angle = 0.2;
    // Index 3 stands for the right leg and 4 for the left. An index without a flag, such as 7,
    // gives false, and one without an angle, such as 2, gives 0.
    EXPECT_TRUE(p.inq_replace_flag(3));
    EXPECT_FALSE(p.inq_replace_flag(4));
    EXPECT_FALSE(p.inq_replace_flag(7));
    EXPECT_EQ(p.inq_leg_angle(3), 0.7);
    EXPECT_EQ(p.inq_leg_angle(4), 0.2);
    EXPECT_EQ(p.inq_leg_angle(2), 0.0);

    p.skin_smooth_weight = 4.25;
    p.set_tuck_belly(0.75);
    VXmlDoc doc;
    doc.append_node(p.write_xml(doc));
    const VXmlNode node = doc.inq_root();
    EXPECT_EQ(node.inq_name(), VString("photometric_parameters"));
    EXPECT_FALSE(node.has_property("tuck_belly"));
    PhotometricParameters q;
    // Set beforehand so that the read can be seen to leave it alone; p holds 0.75, and the 0.1
    // must survive.
    q.tuck_belly = 0.1;
    ASSERT_TRUE(q.read_xml(node));
    EXPECT_EQ(q.right_leg_angle, 0.7);
    EXPECT_TRUE(q.replace_right_leg_flag);
    EXPECT_EQ(q.skin_smooth_weight, 4.25);
    EXPECT_EQ(q.tuck_belly, 0.1); // not in the XML form
}

// An angle or weight that is not finite refuses the record in both forms.
TEST(PhotometricParameters, ValuesThatAreNotFiniteAreRefused)
{
    const double bad_values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (const double bad : bad_values) {
        for (int field = 0; field < 3; ++field) {
            SCOPED_TRACE(testing::Message() << bad << " " << field);
            // The conditional expression below yields the chosen member itself, so the assignment
            // writes into p.
            PhotometricParameters p;
            (field == 0 ? p.left_leg_angle : field == 1 ? p.right_leg_angle : p.skin_smooth_weight) = bad;
            const QByteArray stored = bytes_written([&](ZWStream& s) { p.write_stream(s); });
            PhotometricParameters q;
            // A value other than the default marks q. The same q goes through both refused reads,
            // and the 0.5 must outlast them.
            q.left_leg_angle = 0.5;
            ZByteBuffer buffer(stored);
            ZRMemory in(&buffer);
            EXPECT_FALSE(q.read_stream(in));
            VXmlDoc doc;
            doc.append_node(p.write_xml(doc));
            EXPECT_FALSE(q.read_xml(doc.inq_root()));
            EXPECT_EQ(q.left_leg_angle, 0.5);
            EXPECT_EQ(q.skin_smooth_weight, PhotometricParameters().skin_smooth_weight);
        }
    }
}

// ---- combined values -----------------------------------------------------------------------

TEST(SkinMap, CombinedValues)
{
    // With the neutral edit 64 the cases rise over ten steps either side of the threshold: at 128,
    // a probability of 118 gives 0, 128 gives 127, 138 gives 254 and 139 gives 255. A smaller edit
    // caps the value, so 255 with edit 32 gives 4 * 32 = 128. A larger one raises it, so 0 with
    // edit 127 gives 4 * (127 - 64) = 252, and an edit of 200 gives 255.
    SkinMap map;
    struct Case
    {
        int threshold, p, e, expected;
    };
    const Case cases[] = {
        {128, 117, 64, 0},   {128, 139, 64, 255}, {128, 128, 64, 127}, {128, 118, 64, 0},
        {128, 138, 64, 254}, {128, 0, 127, 252},  {128, 255, 32, 128}, {128, 120, 200, 255},
        {128, 133, 10, 40},  {128, 133, 70, 190}, {5, 0, 64, 0},       {250, 255, 64, 255},
        {128, 120, 0, 0},    {INT32_MIN, 0, 64, 255}, {INT32_MAX, 255, 64, 0},
    };
    // The extreme thresholds check that adding or subtracting the ramp's width does not wrap
    // round: INT32_MIN lets even probability 0 pass as 255, and INT32_MAX turns 255 into 0.
    for (const Case& c : cases) {
        map.set_threshold(c.threshold);
        EXPECT_EQ(map.inq_combined_value(static_cast<uint8_t>(c.p), static_cast<uint8_t>(c.e)), c.expected)
            << c.threshold << " " << c.p << " " << c.e;
    }
    // The strength is 0 up to 128 and reaches 1 at 255.
    EXPECT_EQ(SkinMap::inq_edit_strength(255), 1.0);
    EXPECT_EQ(SkinMap::inq_edit_strength(128), 0.0);
    EXPECT_EQ(SkinMap::inq_edit_strength(127), 0.0);
    EXPECT_EQ(SkinMap::inq_neutral_edit_value(), 64);
}

TEST(SkinMap, NewMapFromAnImage)
{
    const SkinMap empty;
    EXPECT_FALSE(empty.is_initialised());
    EXPECT_EQ(empty.inq_threshold(), 128);
    EXPECT_EQ(empty.inq_probability_map(), nullptr);

    // Width and height differ so that swapped dimensions would be noticed.
    const int w = 9, h = 7;
    const VImage image = probability_image(w, h, 1);
    const SkinMap map(image);
    ASSERT_TRUE(map.is_initialised());
    ASSERT_NE(map.inq_edit_map(), nullptr);
    EXPECT_TRUE(map.inq_edit_bounds().is_empty());
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // Pixel maps store the rows in the opposite order to vision images: with h = 7,
            // pixel-map row 0 is image row 6.
            EXPECT_EQ(map.inq_probability_map()->row(i)[j], *image.inq_ptr(h - 1 - i, j, 0));
            EXPECT_EQ(map.inq_edit_map()->row(i)[j], 64);
        }
    ASSERT_NE(map.inq_first_pyramid(), nullptr);
    EXPECT_GT(map.inq_first_pyramid()->inq_level_count(), 1);

    // The combined image and the display hold the combined values, rows in vision order.
    const VImage combined = map.inq_combined_image();
    QImage display(w, h, QImage::Format_Indexed8);
    // 7 marks pixels that the display did not write.
    display.fill(7);
    map.render_display(display);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // No edits have been made, so the neutral 64 goes into each combined value.
            const uint8_t expected = map.inq_combined_value(*image.inq_ptr(r, c, 0), 64);
            EXPECT_EQ(*combined.inq_ptr(r, c, 0), expected);
            // The display's scan lines run in vision order, so r is used without flipping.
            EXPECT_EQ(display.scanLine(r)[c], expected);
        }
    // A display of another format, or of another size as below, is left as it was.
    QImage colour(w, h, QImage::Format_RGB32);
    colour.fill(Qt::red);
    map.render_display(colour);
    EXPECT_EQ(colour.pixel(0, 0), QColor(Qt::red).rgb());
    QImage small(w - 1, h, QImage::Format_Indexed8);
    small.fill(7);
    map.render_display(small);
    EXPECT_EQ(small.scanLine(0)[0], 7);

    // A copy is deep.
    SkinMap copy(map);
    // This brush has no rectangle of its own and covers the whole map, so pixel (0, 0) must change
    // in the copy alone.
    copy.add_skin(VCharCompressedArray(filled(h, w, 200)));
    EXPECT_EQ(map.inq_edit_map()->row(0)[0], 64);
    EXPECT_EQ(copy.inq_edit_map()->row(0)[0], 200);
}

// ---- streams ---------------------------------------------------------------------------------

TEST(SkinMap, VersionThreeRoundTripsAndItsBlocksInflateWithZlib)
{
    const int w = 23, h = 17;
    SkinMap map(probability_image(w, h, 2));
    map.set_threshold(120);
    // The rectangle runs from (3, 2) up to but not including (8, 6), that is 5 columns by 4 rows,
    // matching the mask's 4 x 5.
    map.add_skin(VCharCompressedArray(filled(4, 5, 150), VRect(ZIntRect(3, 2, 8, 6)), VRect(w, h)));
    map.set_exclusion_ellipse(VEllipse(VPoint2D(11.5, 8.5), 6, 4, 0.25));
    const QByteArray bytes = bytes_written([&](ZWStream& s) { map.write_stream(s); });

    // Threshold, width, height, the edit block, the ellipse, the probability block.
    const char* p = bytes.constData();
    // The header is three big-endian int32 values, so the edit block's length lies at byte 12 and
    // its data at byte 16.
    EXPECT_EQ(qFromBigEndian<qint32>(p), 120);
    EXPECT_EQ(qFromBigEndian<qint32>(p + 4), w);
    EXPECT_EQ(qFromBigEndian<qint32>(p + 8), h);
    const int edit_length = qFromBigEndian<qint32>(p + 12);
    EXPECT_EQ(inflate_block(p + 16, edit_length, w * h), rows_of(map.inq_edit_map()));
    // After the edit block come five floats, 20 bytes, then the probability block's length at q +
    // 20 and its data at q + 24.
    const char* q = p + 16 + edit_length;
    float centre_x = 0;
    const quint32 bits = qFromBigEndian<quint32>(q);
    // The bits are copied because reading an integer's storage as a float through a cast pointer
    // is undefined.
    std::memcpy(&centre_x, &bits, 4);
    EXPECT_EQ(centre_x, 11.5f);
    const int probability_length = qFromBigEndian<qint32>(q + 20);
    EXPECT_EQ(inflate_block(q + 24, probability_length, w * h), rows_of(map.inq_probability_map()));
    // The sum of the parts equals the size, so nothing follows the probability block.
    EXPECT_EQ(bytes.size(), 16 + edit_length + 24 + probability_length);

    SkinMap read;
    ASSERT_TRUE(read_into(read, bytes, 3));
    EXPECT_TRUE(read.is_initialised());
    EXPECT_EQ(read.inq_threshold(), 120);
    EXPECT_EQ(rows_of(read.inq_edit_map()), rows_of(map.inq_edit_map()));
    EXPECT_EQ(rows_of(read.inq_probability_map()), rows_of(map.inq_probability_map()));
    EXPECT_EQ(read.inq_exclusion_ellipse().height, 4.0);
    EXPECT_EQ(read.inq_exclusion_ellipse().angle, static_cast<double>(0.25f));
    // The brush covered vision rows 2 to 5. Flipped with h = 17 these are pixel-map rows 11 to 14,
    // hence the bounds from h - 6 = 11 to h - 2 = 15, the end not included.
    EXPECT_EQ(read.inq_edit_bounds(), ZIntRect(3, h - 6, 8, h - 2));

    // A map without maps writes the threshold and 0 x 0, and reads back as such.
    const QByteArray bare = bytes_written([](ZWStream& s) { SkinMap().write_stream(s); });
    // Three int32 values make 12 bytes; neither blocks nor an ellipse follow.
    EXPECT_EQ(bare.size(), 12);
    SkinMap target(probability_image(4, 3, 3));
    // 99 differs from the default, so the 128 found afterwards must have come from the stream.
    target.set_threshold(99);
    ASSERT_TRUE(read_into(target, bare, 3));
    EXPECT_EQ(target.inq_threshold(), 128);
    EXPECT_NE(target.inq_edit_map(), nullptr); // the maps are kept
}

// The form written from kept blocks is the one write_zlib_block gives for the maps' rows;
// a copy takes the kept blocks along, and a change of the copy is written without
// touching the original's.
TEST(SkinMap, KeptBlocksGiveTheFormOfFreshlyDeflatedRows)
{
    const int w = 31, h = 19;
    SkinMap map(probability_image(w, h, 4));
    map.set_exclusion_ellipse(VEllipse(VPoint2D(12, 9), 8, 6, 0.5));
    // Rebuilds the version 3 form from the map's public queries, deflating the rows anew, as a
    // reference that does not use the kept blocks.
    const auto expected_form = [&](const SkinMap& m) {
        return bytes_written([&](ZWStream& s) {
            s.write_int32(m.inq_threshold());
            s.write_int32(w);
            s.write_int32(h);
            const std::vector<uint8_t> edit = rows_of(m.inq_edit_map());
            write_zlib_block(s, ZByteBuffer(edit.data(), int(edit.size())));
            const VEllipse& e = m.inq_exclusion_ellipse();
            // The ellipse's order here is part of the format: centre x, centre y, width, height,
            // angle.
            for (const double v : {e.centre.x, e.centre.y, e.width, e.height, e.angle})
                s.write_float(static_cast<float>(v));
            const std::vector<uint8_t> probability = rows_of(m.inq_probability_map());
            write_zlib_block(s, ZByteBuffer(probability.data(), int(probability.size())));
        });
    };
    const QByteArray first = bytes_written([&](ZWStream& s) { map.write_stream(s); });
    EXPECT_EQ(first, expected_form(map));
    // The count is shared by all skin maps, so the checks use differences from this point. It is
    // taken after the first write, when both blocks already exist.
    const int64_t count = SkinMap::inq_deflation_count();
    EXPECT_EQ(bytes_written([&](ZWStream& s) { map.write_stream(s); }), first);
    // The copy is made after the blocks were written, so writing it must not deflate anything
    // either.
    SkinMap copy(map);
    EXPECT_EQ(bytes_written([&](ZWStream& s) { copy.write_stream(s); }), first);
    EXPECT_EQ(SkinMap::inq_deflation_count(), count);

    // The brush alters only the edit map, so the copy can still use its probability block.
    copy.add_skin(VCharCompressedArray(filled(3, 4, 200), VRect(ZIntRect(2, 2, 6, 5)), VRect(w, h)));
    const QByteArray changed = bytes_written([&](ZWStream& s) { copy.write_stream(s); });
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed, expected_form(copy));
    // The reference form just built deflates through write_zlib_block directly and does not add to
    // this count.
    EXPECT_EQ(SkinMap::inq_deflation_count(), count + 1); // the edit map only
    // The original's blocks are still valid after the copy was changed, so it writes the same
    // bytes without another deflation.
    EXPECT_EQ(bytes_written([&](ZWStream& s) { map.write_stream(s); }), first);
    EXPECT_EQ(SkinMap::inq_deflation_count(), count + 1);
}

TEST(SkinMap, OlderVersionsBuiltWithZlib)
{
    const int w = 6, h = 4;
    const std::vector<uint8_t> edits = pattern(w, h, 4);
    // Version 1 ends after the edit block and version 2 adds the ellipse's five floats. Neither
    // carries a probability map.
    for (const int version : {1, 2}) {
        QByteArray bytes;
        put_int(bytes, 110);
        put_int(bytes, w);
        put_int(bytes, h);
        put_block(bytes, edits);
        if (version == 2)
            for (const float v : {3.5f, 2.5f, 2.0f, 1.0f, 0.5f})
                put_float(bytes, v);
        SkinMap map;
        ASSERT_TRUE(read_into(map, bytes, version)) << version;
        EXPECT_EQ(map.inq_threshold(), 110);
        EXPECT_EQ(rows_of(map.inq_edit_map()), edits);
        EXPECT_EQ(map.inq_probability_map(), nullptr);
        EXPECT_FALSE(map.is_initialised()); // the probability is still to be computed
        // Version 1 has no ellipse, so the centre stays at its default of 0.
        EXPECT_EQ(map.inq_exclusion_ellipse().centre.x, version == 2 ? 3.5 : 0.0);

        // Its probability computed later keeps the edits read.
        map.set_probability_image(probability_image(w, h, 5));
        EXPECT_TRUE(map.is_initialised());
        EXPECT_EQ(rows_of(map.inq_edit_map()), edits);
    }
}

TEST(SkinMap, DamagedStreamsAreRefusedAndChangeNothing)
{
    const int w = 12, h = 10;
    SkinMap source(probability_image(w, h, 6));
    source.add_skin(VCharCompressedArray(filled(3, 3, 220), VRect(ZIntRect(1, 1, 4, 4)), VRect(w, h)));
    const QByteArray good = bytes_written([&](ZWStream& s) { source.write_stream(s); });

    // Another seed and no brush strokes make this map differ from the stream's in both maps, so
    // data taken over from a refused read would show.
    const SkinMap original(probability_image(w, h, 7));
    const auto unchanged = [&](const SkinMap& m) {
        return m.inq_threshold() == original.inq_threshold() &&
               rows_of(m.inq_edit_map()) == rows_of(original.inq_edit_map()) &&
               rows_of(m.inq_probability_map()) == rows_of(original.inq_probability_map()) &&
               m.is_initialised() == original.is_initialised();
    };

    ReportCapture capture;
    for (int n = 0; n < good.size(); ++n) {
        // A new copy for each length keeps one failure from affecting the next check.
        SkinMap map(original);
        EXPECT_FALSE(read_into(map, good.left(n), 3)) << n;
        EXPECT_TRUE(unchanged(map)) << n;
    }

    // Overwrites one big-endian int32 in a copy of the valid stream and leaves all other bytes in
    // place.
    const auto with_int = [&](int offset, int32_t value) {
        QByteArray b = good;
        qToBigEndian<qint32>(value, b.data() + offset);
        return b;
    };
    // The edit block's length places the probability block's length at 16 + edit_length + 20,
    // after the ellipse.
    const int edit_length = qFromBigEndian<qint32>(good.constData() + 12);
    // Sizes and lengths that lie, a size whose area no buffer holds, a block
    // that inflates to another size.
    const QByteArray lies[] = {
        with_int(12, 0x7FFFFFFF),        with_int(12, -5),
        with_int(4, 100000),             with_int(8, 0x40000000),
        with_int(4, w + 1),              with_int(16 + edit_length + 20, 0x7FFFFFFF),
        with_int(16 + edit_length + 20, 3),
    };
    // Offsets 4 and 8 are the width and height, 12 the edit block's length. A width of 13 asks for
    // 130 pixels where the block inflates to 120, and a height of 0x40000000 times 12 exceeds what
    // 32 bits can hold.
    for (const QByteArray& bytes : lies) {
        SkinMap map(original);
        EXPECT_FALSE(read_into(map, bytes, 3));
        EXPECT_TRUE(unchanged(map));
    }
    {
        QByteArray b;
        put_int(b, 128);
        put_int(b, w);
        put_int(b, h);
        // The block itself is valid zlib and its length is right, but it holds 119 bytes instead
        // of 120, so the inflated size has to be compared with the map's area.
        put_block(b, std::vector<uint8_t>(static_cast<std::size_t>(w * h - 1), 64));
        SkinMap map(original);
        EXPECT_FALSE(read_into(map, b, 1));
        EXPECT_TRUE(unchanged(map));
    }

    // Random bit flips never crash; a refused read changes nothing.
    std::mt19937 random(8);
    // The fixed seed makes the trials repeatable. Each flips one to three bits.
    for (int trial = 0; trial < 300; ++trial) {
        QByteArray b = good;
        for (int k = 0; k < 1 + trial % 3; ++k) {
            const auto at = static_cast<int>(random() % static_cast<unsigned>(b.size()));
            b[at] = static_cast<char>(b[at] ^ (1 << (random() % 8)));
        }
        SkinMap map(original);
        // Some flips leave a valid stream, such as one in the threshold, so a successful read is
        // accepted without further checks.
        if (!read_into(map, b, 3)) {
            EXPECT_TRUE(unchanged(map)) << trial;
        }
    }
}

// ---- brushes and regions ------------------------------------------------------------------------

TEST(SkinMap, BrushesAreClippedToTheMap)
{
    const int w = 8, h = 6;
    // Masks hanging over every side of the map.
    const VRect rois[] = {VRect(ZIntRect(-2, 3, 3, 9)), VRect(ZIntRect(5, -3, 11, 2)), VRect(ZIntRect(-4, -4, 12, 10)),
                          VRect(ZIntRect(20, 20, 24, 23))};
    // The first three rectangles overlap the 8 x 6 map in part or cover it entirely; the last lies
    // wholly outside, so its brush must change nothing.
    for (const VRect& roi : rois) {
        const int rows = static_cast<int>(roi.height), cols = static_cast<int>(roi.width);
        std::mt19937 random(9);
        VImage mask(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                *mask.inq_ptr(r, c, 0) = static_cast<unsigned char>(random() % 256);
        const VCharCompressedArray brush(mask, roi, VRect(w, h));
        // The mask's pixel (r, c) belongs at column x0 + c and row y0 + r of the map in vision
        // coordinates, which may be negative.
        const int x0 = static_cast<int>(roi.inq_leftmost()), y0 = static_cast<int>(roi.inq_topmost());

        for (const bool adding : {true, false}) {
            SkinMap map(probability_image(w, h, 10));
            // Starts from the neutral edits, which the loop below changes by the brush rule
            // written out pixel by pixel.
            std::vector<uint8_t> expected = rows_of(map.inq_edit_map());
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const int x = x0 + c, y = y0 + r;
                    // Pixels off the map are skipped before the index is formed; otherwise they
                    // would fall outside the array or into a neighbouring row.
                    if (x < 0 || x >= w || y < 0 || y >= h)
                        continue;
                    // Vision row y is pixel-map row h - 1 - y, so the vision row 5 of this map is
                    // row 0 in the array.
                    uint8_t& e = expected[static_cast<std::size_t>((h - 1 - y) * w + x)];
                    const uint8_t m = *mask.inq_ptr(r, c, 0);
                    // Adding keeps the larger of edit and mask; removing keeps the smaller of edit
                    // and 255 minus mask. From the neutral 64, a mask of 200 gives 200 when adding
                    // and 55 when removing, while a mask of 100 removes nothing because 155 is
                    // above 64.
                    e = adding ? std::max(e, m) : std::min<uint8_t>(e, static_cast<uint8_t>(255 - m));
                }
            if (adding)
                map.add_skin(brush);
            else
                map.remove_skin(brush);
            EXPECT_EQ(rows_of(map.inq_edit_map()), expected);
        }
    }
}

TEST(SkinMap, EditRegionsAndMeans)
{
    const int w = 10, h = 8;
    SkinMap map(probability_image(w, h, 11));
    map.add_skin(VCharCompressedArray(filled(2, 3, 190), VRect(ZIntRect(2, 1, 5, 3)), VRect(w, h)));
    const ZIntRect bounds = map.inq_edit_bounds();
    // The brush covers vision rows 1 and 2, which are pixel-map rows 6 and 5 with h = 8, so the
    // bounds run from 5 up to but not including 7.
    EXPECT_EQ(bounds, ZIntRect(2, h - 3, 5, h - 1));

    // The region in vision coordinates comes back as it was, clipped to the map.
    const VCharCompressedArray region = map.inq_edit_region(VRect(ZIntRect(1, 0, 12, 4)));
    // The rectangle asks for columns 1 to 11, but the map ends at column 9, which leaves 9 of
    // them.
    EXPECT_EQ(region.inq_cropped_data().inq_no_cols(), w - 1);
    EXPECT_EQ(region.inq_cropped_data().inq_no_rows(), 4);
    // Vision row 1 is the first row under the brush; row 0 lies above it and is still neutral.
    EXPECT_EQ(region.inq(1, 2, 0), 190);
    EXPECT_EQ(region.inq(0, 2, 0), 64);
    // The same seed gives an equal starting map, so the region set is the sole source of the edits
    // compared.
    SkinMap other(probability_image(w, h, 11));
    other.set_edit_region(region);
    EXPECT_EQ(rows_of(other.inq_edit_map()), rows_of(map.inq_edit_map()));

    // Copied out and pasted into another map, in pixel-map coordinates.
    const auto piece = map.copy_edit_region(ZIntRect(1, 4, 6, 9));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->width, 5);
    EXPECT_EQ(piece->height, 4);
    SkinMap pasted(probability_image(w, h, 11));
    pasted.paste_edit_region(*piece, ZIntRect(1, 4, 6, 8));
    EXPECT_EQ(rows_of(pasted.inq_edit_map()), rows_of(map.inq_edit_map()));
    pasted.paste_edit_region(*piece, ZIntRect(8, 6, 13, 10)); // clipped at the corner
    // Only the piece's first two columns and rows fit from (8, 6) on. The map's last pixel, row 7
    // and column 9, takes the piece's (1, 1), which was copied from row 5, column 2 and so holds
    // 190 rather than the neutral 64.
    EXPECT_EQ(pasted.inq_edit_map()->row(7)[9], piece->row(1)[1]);

    // Means over every second pixel, clipped; an empty rectangle gives 0.
    const ZIntRect rect(1, 2, 14, 7);
    double sum = 0;
    int count = 0;
    // Sampling starts at the rectangle's corner: rows 2, 4, 6 and columns 1, 3, 5, 7, 9 give 15
    // samples. The columns stop at the map's edge although the rectangle reaches 14.
    for (int i = 2; i < 7; i += 2)
        for (int j = 1; j < w; j += 2) {
            sum += map.inq_combined_value(map.inq_probability_map()->row(i)[j], map.inq_edit_map()->row(i)[j]);
            ++count;
        }
    EXPECT_DOUBLE_EQ(map.inq_mean_combined(rect, 2), sum / count);
    // With no samples the mean must be 0 and not a division by zero; the same holds for a
    // rectangle off the map and for a skin map without maps.
    EXPECT_EQ(map.inq_mean_combined(ZIntRect(3, 3, 3, 6), 1), 0.0);
    EXPECT_EQ(map.inq_mean_combined(ZIntRect(20, 20, 30, 30), 1), 0.0);
    EXPECT_EQ(SkinMap().inq_mean_combined(rect, 1), 0.0);
}

TEST(SkinMap, ProbabilityFromAPixelMapAndTheExclusionEllipse)
{
    const int w = 16, h = 12;
    SkinMap map(probability_image(w, h, 12));
    const std::vector<uint8_t> before = rows_of(map.inq_probability_map());

    ReportCapture capture;
    // One row too many must be reported and must leave the probability as it was.
    ZGeneralPixelMap wrong(w, h + 1, ZGeneralPixelMap::BGRA8);
    map.set_probability_from_pixel_map(wrong);
    EXPECT_TRUE(capture.last().contains("Images have different sizes"));
    EXPECT_EQ(rows_of(map.inq_probability_map()), before);

    // The four channels differ by 50 each, so taking the wrong one would change the result.
    ZGeneralPixelMap source(w, h, ZGeneralPixelMap::BGRA8);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            for (int k = 0; k < 4; ++k)
                source.row(i)[4 * j + k] = static_cast<uint8_t>(i * 20 + j + k * 50);
    // The probability is twice the first channel, kept to eight bits: row 7, column 0 holds 140,
    // and 280 - 256 gives 24.
    map.set_probability_from_pixel_map(source);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            EXPECT_EQ(map.inq_probability_map()->row(i)[j], static_cast<uint8_t>(2 * (i * 20 + j)));

    // Inside the axis-aligned ellipse about (7.5, 5.5) with half-axes 4 and 3 the
    // probability becomes 0; outside it stays.
    const std::vector<uint8_t> kept = rows_of(map.inq_probability_map());
    // The ellipse takes full axes, so 8 and 6 are the half-axes 4 and 3 doubled. The rows are
    // saved just before, since setting the ellipse overwrites probabilities.
    map.set_exclusion_ellipse(VEllipse(VPoint2D(7.5, 5.5), 8, 6, 0));
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // The ellipse is in vision coordinates, so the row is flipped for dy. In pixel-map row
            // 6 the vision row is 5: column 4 gives dx = -0.875 and is cleared, column 3 gives
            // -1.125 and stays.
            const double dx = (j - 7.5) / 4, dy = (h - 1 - i - 5.5) / 3;
            const uint8_t expected = dx * dx + dy * dy < 1 ? 0 : kept[static_cast<std::size_t>(i * w + j)];
            EXPECT_EQ(map.inq_probability_map()->row(i)[j], expected) << i << " " << j;
        }
}

TEST(SkinMap, Xml)
{
    SkinMap map(probability_image(3, 3, 13));
    map.set_threshold(140);
    VXmlDoc doc;
    doc.append_node(map.write_xml(doc));
    const VXmlNode node = doc.inq_root();
    EXPECT_EQ(node.inq_name(), VString("skin_map"));
    // A new map has the threshold 128 and is not initialised, so both results checked below must
    // come from the node.
    SkinMap read;
    ASSERT_TRUE(read.read_xml(node));
    EXPECT_TRUE(read.is_initialised());
    EXPECT_EQ(read.inq_threshold(), 140);
}

// Exclusion ellipses at the ends of the float range: a stored one that is not a number
// is refused and changes nothing; finite ones far outside the map leave every pixel, and
// one wider than the map clears every pixel, whether set or read.
TEST(SkinMap, ExclusionEllipsesAtTheEndsOfTheRange)
{
    const int w = 6, h = 4;
    const std::vector<uint8_t> edits = pattern(w, h, 4);
    // Builds a version 2 stream in which only the ellipse's x, width and height vary; centre y is
    // always 2 and the angle 0.5.
    const auto version_two = [&](float x, float width, float height) {
        QByteArray bytes;
        put_int(bytes, 110);
        put_int(bytes, w);
        put_int(bytes, h);
        put_block(bytes, edits);
        for (const float v : {x, 2.0f, width, height, 0.5f})
            put_float(bytes, v);
        return bytes;
    };
    ReportCapture capture;
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        for (int field = 0; field < 3; ++field) {
            // A new map for each bad field has an ellipse of width 0, which must still be there
            // after the refusal.
            SkinMap map(probability_image(w, h, 5));
            const std::vector<uint8_t> before = rows_of(map.inq_probability_map());
            const QByteArray bytes = version_two(field == 0 ? bad : 2.0f, field == 1 ? bad : 3.0f, field == 2 ? bad : 3.0f);
            EXPECT_FALSE(read_into(map, bytes, 2)) << field;
            EXPECT_EQ(rows_of(map.inq_probability_map()), before);
            EXPECT_EQ(map.inq_exclusion_ellipse().width, 0.0);
        }
    }
    EXPECT_TRUE(capture.last().contains("the exclusion ellipse is not valid"));

    // The probabilities before any ellipse, for the cases in which none may be cleared.
    const std::vector<uint8_t> untouched = rows_of(SkinMap(probability_image(w, h, 5)).inq_probability_map());
    struct Case
    {
        float x, width, height;
        bool cleared;
    };
    const Case cases[] = {
        {3e38f, 4.0f, 4.0f, false}, {-3e38f, 4.0f, 4.0f, false}, {2.0f, 3e38f, 3e38f, true}, {1e10f, 1e9f, 1e9f, false},
    };
    // 3e38 lies just under the largest float, and its square is beyond the float range, so the
    // ellipse test has to cope with such sizes. In the last case the centre is 1e10 away with a
    // half-axis of 5e8, so the ellipse does not reach the map.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SkinMap read;
        // The ellipse is read before there is a probability map and must take effect once one is
        // set.
        ASSERT_TRUE(read_into(read, version_two(c.x, c.width, c.height), 2));
        read.set_probability_image(probability_image(w, h, 5));
        SkinMap set(probability_image(w, h, 5));
        // Here the order is reversed, with the probability first and the ellipse second; both
        // orders must give the same rows.
        set.set_exclusion_ellipse(VEllipse(VPoint2D(c.x, 2.0), c.width, c.height, 0.5));
        for (const SkinMap* map : {&read, &set}) {
            const std::vector<uint8_t> rows = rows_of(map->inq_probability_map());
            if (c.cleared)
                EXPECT_EQ(std::count(rows.begin(), rows.end(), uint8_t(0)), w * h);
            else
                EXPECT_EQ(rows, untouched);
        }
    }
}

// A copied skin map takes its pyramids' levels from the source instead of computing them:
// every level must equal one computed afresh from the copied base, after brush edits and
// an exclusion ellipse (levels updated by rectangle), after a level was made stale (that
// one computed), and after a unit level was appended (level counts differ: all computed).
TEST(SkinMap, CopiesHoldTheLevelsAFreshPyramidWouldCompute)
{
    // Collects the levels row by row, taking width times bytes_per_pixel from each row, so that
    // only pixel data is compared.
    const auto level_bytes = [](const ZGeneralPixelMap& m) {
        std::vector<uint8_t> out;
        for (int i = 0; i < m.height; ++i)
            out.insert(out.end(), m.row(i), m.row(i) + static_cast<std::ptrdiff_t>(m.width) * m.bytes_per_pixel);
        return out;
    };
    const auto expect_fresh_levels = [&](const SkinMap& map, const char* what) {
        for (ZPixelMapPyramid* p : {map.inq_first_pyramid(), map.inq_second_pyramid()}) {
            ASSERT_NE(p, nullptr) << what;
            // The fresh pyramid is built on a copy of level 0, so computing its levels does not
            // touch the map under test.
            ZGeneralPixelMap base(p->inq_level(0));
            ZPixelMapPyramid fresh(base, true, false);
            fresh.build_all_levels();
            // The level counts must match before levels are compared by index. This also shows
            // that a unit level appended to the source does not remain in the copy.
            ASSERT_EQ(fresh.inq_level_count(), p->inq_level_count()) << what;
            for (int k = 0; k < fresh.inq_level_count(); ++k) {
                // Asked before the level itself is fetched, so the answer describes the state in
                // which the copy left it.
                EXPECT_TRUE(p->inq_is_built(k)) << what << " level " << k;
                EXPECT_EQ(level_bytes(p->inq_level(k)), level_bytes(fresh.inq_level(k))) << what << " level " << k;
            }
        }
    };
    ReportCapture capture; // brushes hanging over the small maps' sides are reported
    enum Source { Edited, StaleLevel, UnitLevel };
    // The sizes cover odd dimensions, which do not halve evenly, even ones, and a map one pixel
    // wide.
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{64, 48}, std::pair{1, 9}})
        for (const Source source : {Edited, StaleLevel, UnitLevel}) {
            SkinMap map(probability_image(w, h, 3));
            map.set_exclusion_ellipse(VEllipse(VPoint2D(w / 3.0, h / 2.0), w / 4.0, h / 5.0, 0.3));
            std::mt19937 random(11);
            VImage mask(7, 9);
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 9; ++c)
                    *mask.inq_ptr(r, c, 0) = static_cast<unsigned char>(random() % 256);
            // The mask is 9 x 7, set about the middle: for width 37 it spans columns 14 to 22. On
            // the map one pixel wide it hangs over both sides.
            map.add_skin(VCharCompressedArray(mask, VRect(ZIntRect(w / 2 - 4, h / 2 - 3, w / 2 + 5, h / 2 + 4)),
                                              VRect(w, h)));
            // This brush hangs over the corner at the vision origin, so its updated rectangle must
            // be clipped.
            map.remove_skin(VCharCompressedArray(mask, VRect(ZIntRect(-3, -2, 6, 5)), VRect(w, h)));
            // Maps with two levels or fewer go through this round without a stale level.
            if (source == StaleLevel && map.inq_first_pyramid()->inq_level_count() > 2) {
                // Levels marked stale are computed for the copy, not copied.
                map.inq_first_pyramid()->invalidate();
            }
            // Only the second pyramid gets the extra level, so the first is still copied in the
            // ordinary way.
            if (source == UnitLevel)
                map.inq_second_pyramid()->add_unit_level();
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " source " + std::to_string(source);

            const SkinMap copied(map);
            // The target starts with another size, so assignment has to replace its maps and
            // pyramids and not merely overwrite pixels.
            SkinMap assigned(probability_image(5, 4, 1));
            assigned = map;
            expect_fresh_levels(copied, (what + " copied").c_str());
            expect_fresh_levels(assigned, (what + " assigned").c_str());

            // The copy's levels are its own: an edit of it leaves the source's as they were.
            const std::vector<uint8_t> before = level_bytes(map.inq_second_pyramid()->inq_level(1));
            // The brush covers the whole map at full strength, so a level shared with the source
            // would be changed there as well.
            assigned.add_skin(VCharCompressedArray(filled(h, w, 255), VRect(w, h), VRect(w, h)));
            EXPECT_EQ(level_bytes(map.inq_second_pyramid()->inq_level(1)), before) << what;
            expect_fresh_levels(assigned, (what + " assigned and edited").c_str());
        }
}
