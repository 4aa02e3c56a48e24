/*
 * Writes small look files into a temporary folder, has a MakeupGroup load them, and checks the
 * frames, the shine and the dirty flag that result. A test builds a LookFixture, writes its files,
 * picks a look by label and loads it; with the prefix mouth_, the label red stands for
 * mouth_red.makeup. A successful load leaves dirty false, while corrupt data or an unusable base
 * name leaves it true. Files and pose must be in place before the load. The last test feeds
 * MakeupLookFile directly, from bytes in memory.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QTemporaryDir>

#include "FaceRetouch/Looks/MakeupGroup.h"
#include "FaceRetouch/Looks/MakeupLookFile.h"
#include "FaceRetouch/tests/MakeupTestFiles.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace makeup_test;

namespace {

const uint32_t PINKS[5] = {0xFF8060C0u, 0xFF9070D0u, 0xFFA080E0u, 0xFFB090F0u, 0xFFC0A0FFu};
const int UNIT_GAINS[9] = {256, 256, 256, 256, 256, 256, 256, 256, 256};

// A group of the given prefix on a temporary folder, set up on the grid face.
struct LookFixture
{
    // Declared before group, so it is destroyed after it: the folder outlives the group that
    // points into it.
    QTemporaryDir dir;
    std::unique_ptr<MakeupGroup> group;
    MakeupPointLists lists = grid_lists();

    explicit LookFixture(const QString& prefix, int layers = 1, double opacity = 1.0)
    {
        group = std::make_unique<MakeupGroup>(prefix, layers, QString());
        group->set_folder(ZFilePath(dir.path() + "/", true), true);
        group->set_colours(PINKS, opacity, UNIT_GAINS);
        group->set_face_geometry(grid_points(), grid_triangles(), true, ZIntRect(0, 0, 120, 120), 0);
    }
    // ASSERT_TRUE returns from write only. After a failed write the test body still runs on to the
    // load.
    void write(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(write_file(dir.filePath(name), bytes)); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void choose(const QString& label) { group->set_look(label); }
    void load(bool single = false)
    {
        group->load_look(lists, 0, 0.0, 0.0, ZDoublePoint(0, 1), false, false, single);
    }
    int frames(int layer = 0) const { return int(group->layers[size_t(layer)]->frames.size()); }
};

// The records differ only in their red, 200 + i, which tells afterwards which record a frame came
// from. The cast to uint8_t limits n to 56, where the last record is painted 255.
std::vector<std::vector<TestImage>> records(int n, int layers = 1)
{
    std::vector<std::vector<TestImage>> r;
    for (int i = 0; i < n; ++i)
        r.push_back(std::vector<TestImage>(size_t(layers), TestImage::colour(31, 71, 38, 13, 60, 50, uint8_t(200 + i), 255)));
    return r;
}

std::string corrupt_text(const QString& path)
{
    return "ZFileException: Corrupt data in file: " + path.toStdString();
}

}  // namespace

TEST(MakeupLookFile, VersionZeroLookRendersAFramePerRecord)
{
    LookFixture f("mouth_");
    f.write("mouth_red.makeup", body_look(0, grid_reference(), records(2)));
    f.choose("red");
    f.load();
    EXPECT_FALSE(f.group->dirty);
    ASSERT_EQ(f.frames(), 2);
    const MakeupLayer& layer = *f.group->layers[0];
    EXPECT_EQ(layer.shine, -1);
    EXPECT_TRUE(layer.needs_prepare);
    EXPECT_FALSE(layer.rect.is_empty());
    // The identical reference and face put the image where it was painted.
    EXPECT_NEAR(layer.rect.left, 31, 1);
    // The image starts at 31, 71 and measures 38 x 13, so the right edge is 31 + 38 = 69 and the
    // bottom 71 + 13 = 84, with one pixel of slack.
    EXPECT_NEAR(layer.rect.right, 69, 1);
    EXPECT_NEAR(layer.rect.top, 71, 1);
    EXPECT_NEAR(layer.rect.bottom, 84, 1);
}

TEST(MakeupLookFile, CorruptLayerImagesRaiseTheCorruptDataException)
{
    struct Case
    {
        const char* name;
        int kind;
        int width;
        int height;
    };
    const Case cases[] = {{"kind2", 2, 4, 4}, {"width0", 1, 0, 4}, {"height0", 0, 4, 0}, {"negative", 1, -3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookFixture f("mouth_");
        QByteArray bytes = body_look(0, grid_reference(), {});
        // A body without records ends in its four-byte count of zero. That is cut off and replaced
        // by a count of one, so that a hand-made image header can follow.
        bytes.chop(4);
        put32(bytes, 1);
        put32(bytes, c.kind);
        put32(bytes, 30);
        put32(bytes, 70);
        put32(bytes, c.width);
        put32(bytes, c.height);
        // 64 bytes would fill 4 x 4 pixels of four bytes, so the kind2 case is refused for its
        // kind and not for running out of data.
        bytes.append(QByteArray(64, '\x01'));
        f.write(QString("mouth_%1.makeup").arg(c.name), bytes);
        f.choose(c.name);
        // Caught by hand rather than with EXPECT_THROW because the code and the message, which
        // carries the full path, are both compared.
        try {
            f.load();
            ADD_FAILURE() << "no exception";
        } catch (const ZFileException& e) {
            EXPECT_EQ(e.code, ZFileException::code_corrupt);
            EXPECT_EQ(e.message().to_qstring().toStdString(), corrupt_text(f.path(QString("mouth_%1.makeup").arg(c.name))));
        }
        // A load that throws must not count as done: dirty stays set and the layer holds no partly
        // built frame.
        EXPECT_TRUE(f.group->dirty);
        EXPECT_EQ(f.frames(), 0);
    }
}

TEST(MakeupLookFile, VersionThreeOpensItsBaseLookByLowerCaseNameAndSetsShine)
{
    LookFixture f("mouth_");
    f.write("mouth_soft_pink.makeup", body_look(0, grid_reference(), records(1)));
    const std::vector<uint8_t> palette = {10, 20, 30, 40, 50, 60};
    // The base name Soft Pink must lead to mouth_soft_pink.makeup: lower case, the space as an
    // underscore, the prefix in front. The shine of 40 comes from this file, as a version 0 look
    // gives -1.
    f.write("mouth_rose.makeup", redirect_look(3, 40, "Soft Pink", palette));
    f.choose("rose");
    f.load();
    EXPECT_FALSE(f.group->dirty);
    ASSERT_EQ(f.frames(), 1);
    EXPECT_EQ(f.group->layers[0]->shine, 40);
}

TEST(MakeupLookFile, ABaseLookOfVersionOneIsReadAsABody)
{
    LookFixture f("mouth_");
    // The base file's own version is 1; its body follows at once, never another redirection.
    f.write("mouth_base.makeup", body_look(1, grid_reference(), records(1)));
    f.write("mouth_tinted.makeup", redirect_look(1, 0, "Base", {200, 100, 50}));
    f.choose("tinted");
    f.load();
    EXPECT_FALSE(f.group->dirty);
    EXPECT_EQ(f.frames(), 1);
    // The 0 passed to redirect_look does not turn up as a shine: a version 1 look leaves -1,
    // unlike the version 3 look above.
    EXPECT_EQ(f.group->layers[0]->shine, -1);
}

TEST(MakeupLookFile, BaseNamesThatAreNotBareCountAsMissing)
{
    for (const char* base : {"../mouth_base", "sub/base", "a\\b", ".."}) {
        SCOPED_TRACE(base);
        LookFixture f("mouth_");
        f.write("mouth_base.makeup", body_look(0, grid_reference(), records(1)));
        f.write("mouth_bad.makeup", redirect_look(1, 0, base, {1, 2, 3}));
        f.choose("bad");
        // Created before the load so that it collects the single line written there. Such a base
        // name raises no exception, unlike corrupt data.
        DebugLines out;
        f.load();
        EXPECT_TRUE(f.group->dirty);
        EXPECT_EQ(f.frames(), 0);
        EXPECT_EQ(out.lines.size(), 1u);
    }
}

TEST(MakeupLookFile, ZeroRecordsRenderNothingAndClearDirty)
{
    LookFixture f("mouth_");
    f.write("mouth_empty.makeup", body_look(0, grid_reference(), {}));
    f.write("mouth_recoloured.makeup", redirect_look(2, 0, "empty", {1, 2, 3, 4}));
    for (const char* look : {"empty", "recoloured"}) {
        f.choose(look);
        // Set by hand so that the false checked below can only come from this load.
        f.group->dirty = true;
        f.load();
        EXPECT_FALSE(f.group->dirty);
        EXPECT_EQ(f.frames(), 0);
    }
}

TEST(MakeupLookFile, SingleRecordRendersOnlyTheRecordOfThePose)
{
    struct Case
    {
        double pose;
        int record;
    };
    // round((x + 1) x 3 / 2), clamped to 0 .. 3, however far beyond the records the pose
    // lies; a pose that is not a number keeps the first record.
    const Case cases[] = {{-1.0, 0}, {-0.4, 1}, {0.0, 2},     {0.4, 2},       {1.0, 3},
                          {5.0, 3},  {1e300, 3}, {-1e300, 0}, {std::nan(""), 0}};
    // For four records, pose -0.4 gives 0.6 x 1.5 = 0.9, so record 1, and pose 0.4 gives 2.1, so
    // record 2. The poses of 1e300 need the clamp before any conversion to an integer, which C++
    // leaves undefined for values out of range.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pose);
        LookFixture f("mouth_");
        f.write("mouth_four.makeup", body_look(0, grid_reference(), records(4)));
        f.choose("four");
        f.group->set_pose(c.pose, 0.0, 1.0);
        f.load(true);
        ASSERT_EQ(f.frames(), 1);
        // Record i is painted red 200 + i.
        const ZGeneralPixelMap& frame = *f.group->layers[0]->frames[0];
        // Stays -1 if no opaque pixel is found, so an empty frame fails the comparison.
        int red = -1;
        for (int y = 0; y < frame.height && red < 0; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (frame.data[y * frame.stride + 4 * x + 3] == 255) {
                    // Only a fully opaque pixel is read, since its red is not mixed with
                    // transparent surroundings. The break leaves the inner loop; the outer one
                    // ends on red >= 0.
                    red = frame.data[y * frame.stride + 4 * x + 2];
                    break;
                }
        EXPECT_EQ(red, 200 + c.record);
    }
}

TEST(MakeupLookFile, OpacityZeroClearsTheFramesOfTheLastLook)
{
    LookFixture f("mouth_");
    f.write("mouth_red.makeup", body_look(0, grid_reference(), records(1)));
    f.choose("red");
    f.load();
    ASSERT_EQ(f.frames(), 1);
    // Going to zero opacity sets dirty, and the next load then has to empty the layer instead of
    // keeping its old frame.
    f.group->set_colours(PINKS, 0.0, UNIT_GAINS);
    EXPECT_TRUE(f.group->dirty);
    f.load();
    EXPECT_EQ(f.frames(), 0);
    EXPECT_FALSE(f.group->dirty);
}

TEST(MakeupLookFile, TruncatedAndFlippedFilesAreRefusedWithoutReadingPastThem)
{
    LookFixture f("lower_inner_", 2);
    std::vector<std::vector<TestImage>> recs = {{TestImage::tone(20, 30, 30, 12, 100, 200),
                                                 TestImage::colour(40, 30, 30, 12, 10, 20, 30, 180)}};
    const QByteArray good = body_look(4, grid_reference(), recs);
    f.write("lower_inner_good.makeup", good);
    f.choose("good");
    f.load();
    ASSERT_EQ(f.frames(0), 1);
    ASSERT_EQ(f.frames(1), 1);

    const QString name = "lower_inner_bad.makeup";
    // Every truncation: refused (corrupt) or, before the first record, simply fewer frames.
    for (int n = 0; n < good.size(); n += 7) {
        f.write(name, good.left(n));
        f.choose("bad");
        f.group->dirty = true;
        try {
            f.load();
        } catch (const ZFileException& e) {
            EXPECT_EQ(e.code, ZFileException::code_corrupt);
        }
        // The shortened file always lacks at least its last byte, which belongs to the second
        // layer's image, so both layers can never be complete.
        EXPECT_LE(f.frames(0) + f.frames(1), 1) << n;
    }
    // Byte flips anywhere: never a crash, at most the good frames.
    for (int i = 0; i < good.size(); i += 3) {
        QByteArray bad = good;
        // The exclusive or with 0xA5 inverts four bits, so the byte is certain to change.
        bad[i] = char(bad[i] ^ 0xA5);
        f.write(name, bad);
        f.group->dirty = true;
        try {
            f.load();
        } catch (const ZFileException& e) {
            EXPECT_EQ(e.code, ZFileException::code_corrupt);
        }
        EXPECT_LE(f.frames(0), 1);
        EXPECT_LE(f.frames(1), 1);
    }
}

TEST(MakeupLookFile, ReaderRefusesCountsBeyondTheData)
{
    QByteArray bytes;
    put32(bytes, 3);
    put16(bytes, 7);
    MakeupLookFile file;
    file.open_bytes(bytes, ZFilePath("/tmp/x.makeup"));
    // Three items of 2 bytes need 6 bytes, but only the 2 of the 16-bit value are left after the
    // count.
    EXPECT_THROW(file.read_count(2), ZFileException);
    MakeupLookFile text;
    QByteArray unterminated;
    // The explicit length keeps the zero byte and the b, which a plain C string would lose. That
    // lone zero byte does not end the text for read_text.
    unterminated.append("a\0b", 3);
    text.open_bytes(unterminated, ZFilePath("/tmp/y.makeup"));
    EXPECT_THROW(text.read_text(), ZFileException);
}
