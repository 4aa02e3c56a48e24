// The skin layers of a project: the composite by skin value and smoothing, the region
// edits and their banded smoothing refresh, the project-stream state with its checks, and
// the torso layers: tummy tuck, belly-button choices and their feathering, the backups and
// what happens without torso layers.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricManipulator.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinTexturePatch.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BellyButtonExemplars.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "TorsoTemplateTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int WIDTH = 96;
constexpr int HEIGHT = 80;

VImage photograph(unsigned seed)
{
    std::mt19937 random(seed);
    VImage image(HEIGHT, WIDTH, 3);
    for (int r = 0; r < HEIGHT; ++r)
        for (int c = 0; c < WIDTH; ++c)
            for (int l = 0; l < 3; ++l)
                image.set(r, c, l, static_cast<unsigned char>((c * 3 + r * 2 + l * 50) % 200 + random() % 40));
    return image;
}

std::unique_ptr<ZGeneralPixelMap> random_patch(int w, int h, int type, unsigned seed)
{
    std::mt19937 random(seed);
    auto patch = std::make_unique<ZGeneralPixelMap>(w, h, type);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * ZGeneralPixelMap::inq_bytes_per_pixel(type); ++i)
            patch->row(y)[i] = static_cast<uint8_t>(random());
    return patch;
}

bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    const int n = a.width * ZGeneralPixelMap::inq_bytes_per_pixel(a.type);
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(n)) != 0)
            return false;
    return true;
}

// A project whose photograph is BGRA8, or BGRA16 when asked.
class RetexturerProject : public ::testing::Test
{
protected:
    void make_project(bool sixteen, unsigned seed = 3, int w = WIDTH, int h = HEIGHT)
    {
        ReportCapture quiet;
        VImage picture = photograph(seed);
        if (w != WIDTH || h != HEIGHT) {
            picture = VImage(h, w, 3);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    for (int l = 0; l < 3; ++l)
                        picture.set(r, c, l, static_cast<unsigned char>(40 + (r + c + l) % 150));
        }
        project = std::make_unique<BodyModelProject>(picture);
        image = project->inq_image();
        ASSERT_NE(image->inq_original_image(), nullptr);
        if (sixteen) {
            // Distinct low bytes, so that the 16-bit paths see every byte.
            ZGeneralPixelMap& o = *image->inq_original_image();
            o.convert_to_16bit();
            std::mt19937 random(seed + 100);
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width * 4; ++x)
                    reinterpret_cast<uint16_t*>(o.row(y))[x] ^= static_cast<uint16_t>(random() & 0xff);
            image->rebuild_pyramid();
        }
        original = image->inq_original_image();
    }

    std::unique_ptr<ImageRetexturer> make_retexturer()
    {
        ReportCapture quiet;
        return std::make_unique<ImageRetexturer>(project.get(), 4.0, true);
    }

    static ZByteBuffer state_of(ImageRetexturer& retexturer, const BodyModel& model)
    {
        ZByteBuffer bytes;
        ZWMemory out(&bytes);
        retexturer.write_state(out, model);
        return bytes;
    }

    static bool read(ImageRetexturer& retexturer, ZByteBuffer bytes)
    {
        ZRMemory in(&bytes);
        return retexturer.read_state(in);
    }

    std::unique_ptr<BodyModelProject> project;
    BodyModelProjectImage* image = nullptr;
    const ZGeneralPixelMap* original = nullptr;
};

} // namespace

// The stored form gives the retouched layer back byte for byte, in 8 and 16 bits; a
// retexturer without layers writes 0 x 0 and no planes, and reading that is the photograph.
TEST_F(RetexturerProject, StateGivesTheRetouchedLayerBack)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_project(sixteen);
        BodyModel model;
        auto retexturer = make_retexturer();
        retexturer->reset_layers(false);
        ASSERT_NE(retexturer->inq_retextured(), nullptr);
        ASSERT_TRUE(same_pixels(*retexturer->inq_retextured(), *original));
        EXPECT_TRUE(retexturer->remove_tuck_and_find_changed_box().is_empty());

        // Two patches, one running over the right edge: the box is clipped there.
        retexturer->paste_patch(*random_patch(20, 15, original->type, 7), ZIntRect(10, 12, 30, 27));
        retexturer->paste_patch(*random_patch(30, 10, original->type, 8), ZIntRect(WIDTH - 12, 40, WIDTH + 18, 50));
        EXPECT_EQ(retexturer->remove_tuck_and_find_changed_box(), ZIntRect(10, 12, WIDTH, 50));
        const ZGeneralPixelMap retouched(*retexturer->inq_retextured());

        const ZByteBuffer bytes = state_of(*retexturer, model);
        auto reopened = make_retexturer();
        ASSERT_TRUE(read(*reopened, bytes));
        ASSERT_NE(reopened->inq_retextured(), nullptr);
        EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), retouched));
        EXPECT_TRUE(same_pixels(reopened->inq_retextured_pyramid()->inq_level(0), retouched));
        ASSERT_NE(reopened->inq_smoothed(), nullptr);
        EXPECT_EQ(reopened->inq_smoothed()->type, original->type);
        EXPECT_EQ(reopened->inq_smoothed_torso(), nullptr);

        // Restoring the photograph under both boxes leaves nothing changed.
        reopened->restore_original(ZIntRect(0, 0, WIDTH, HEIGHT));
        EXPECT_TRUE(reopened->remove_tuck_and_find_changed_box().is_empty());

        // No layers: width 0, height 0, no torso.
        auto empty = make_retexturer();
        const ZByteBuffer none = state_of(*empty, model);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(none.data), none.size), QByteArray(9, '\0'));
        ASSERT_TRUE(read(*reopened, none));
        EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), *original));
    }
}

// A layer stored for a photograph of another size is not used: one report, the layers
// start from the photograph and the read goes on (true). Truncations and byte flips of a
// stored state are refused without harm, the layers then holding the photograph.
TEST_F(RetexturerProject, DamagedOrForeignStateIsRefused)
{
    make_project(false, 5, WIDTH + 8, HEIGHT);
    BodyModel model;
    auto wide = make_retexturer();
    wide->reset_layers(false);
    wide->paste_patch(*random_patch(8, 8, original->type, 1), ZIntRect(4, 4, 12, 12));
    const ZByteBuffer foreign = state_of(*wide, model);

    make_project(false, 5);
    auto retexturer = make_retexturer();
    retexturer->reset_layers(false);
    retexturer->paste_patch(*random_patch(16, 16, original->type, 2), ZIntRect(20, 20, 36, 36));
    const ZByteBuffer good = state_of(*retexturer, model);
    {
        auto other = make_retexturer();
        ReportCapture reports;
        EXPECT_TRUE(read(*other, foreign));
        EXPECT_TRUE(same_pixels(*other->inq_retextured(), *original));
        const QStringList read_reports = reports.inq_messages().filter("ImageRetexturer::read_state");
        ASSERT_EQ(read_reports.count(), 1) << reports.inq_messages().join("|").toStdString();
        EXPECT_TRUE(read_reports[0].startsWith("ImageRetexturer::read_state -- the stored layer is 104 x 80"));
    }

    ReportCapture quiet;
    for (int n = 0; n < good.size; n += (n < 64 ? 1 : 97)) {
        SCOPED_TRACE(n);
        ZByteBuffer cut(good.data, n);
        EXPECT_FALSE(read(*retexturer, cut));
        ASSERT_NE(retexturer->inq_retextured(), nullptr);
        EXPECT_TRUE(same_pixels(*retexturer->inq_retextured(), *original));
    }
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        ZByteBuffer flipped(good.data, good.size);
        const int at = static_cast<int>(random() % static_cast<unsigned>(good.size));
        flipped.data[at] ^= static_cast<uint8_t>(1 + random() % 255);
        if (!read(*retexturer, flipped)) {
            EXPECT_TRUE(same_pixels(*retexturer->inq_retextured(), *original)) << at;
        }
    }
    // Lengths beyond the data and blocks that inflate to other sizes.
    const auto with_int = [&](int offset, int32_t value) {
        ZByteBuffer bytes(good.data, good.size);
        for (int i = 0; i < 4; ++i)
            bytes.data[offset + i] = static_cast<uint8_t>(uint32_t(value) >> (24 - 8 * i));
        return bytes;
    };
    EXPECT_FALSE(read(*retexturer, with_int(8, 0x7fffffff)));
    EXPECT_FALSE(read(*retexturer, with_int(8, -1)));
    EXPECT_FALSE(read(*retexturer, with_int(8, 0)));
    EXPECT_TRUE(read(*retexturer, good));
}

// A smoothed torso is written only when the person has a tuck and the torso exists; one
// read back keeps its size and bytes, and sizes beyond the photograph are refused.
TEST_F(RetexturerProject, SmoothedTorsoTravelsOnlyWithATuck)
{
    make_project(false);
    BodyModel model;
    model.inq_photometric_parameters().set_tuck_belly(0.5);
    auto retexturer = make_retexturer();
    retexturer->reset_layers(false);
    // No torso layers exist: the flag is 0 even with a tuck.
    const ZByteBuffer bytes = state_of(*retexturer, model);
    EXPECT_EQ(bytes.data[bytes.size - 1], 0);

    // The form written by hand: a 0 x 0 layer, then a 5 x 3 torso.
    const auto torso_state = [&](int32_t w, int32_t h, int64_t stated_bytes) {
        ZByteBuffer raw(static_cast<int>(stated_bytes));
        for (int i = 0; i < raw.size; ++i)
            raw.data[i] = static_cast<uint8_t>(i * 7);
        ZByteBuffer packed(ZByteBuffer::zlib_compress_bound(raw.size));
        EXPECT_TRUE(raw.compress(packed, 4));
        ZByteBuffer state;
        ZWMemory out(&state);
        out.write_int32(0);
        out.write_int32(0);
        out.write_bool(true);
        out.write_int32(w);
        out.write_int32(h);
        out.write_int32(packed.size);
        out.write_buffer(packed);
        return state;
    };
    ASSERT_TRUE(read(*retexturer, torso_state(5, 3, 5 * 3 * 4)));
    ASSERT_NE(retexturer->inq_smoothed_torso(), nullptr);
    EXPECT_EQ(retexturer->inq_smoothed_torso()->width, 5);
    EXPECT_EQ(retexturer->inq_smoothed_torso()->height, 3);
    EXPECT_EQ(retexturer->inq_smoothed_torso()->row(2)[19], static_cast<uint8_t>(59 * 7));
    const ZByteBuffer again = state_of(*retexturer, model);
    auto reopened = make_retexturer();
    ASSERT_TRUE(read(*reopened, again));
    ASSERT_NE(reopened->inq_smoothed_torso(), nullptr);
    EXPECT_TRUE(same_pixels(*reopened->inq_smoothed_torso(), *retexturer->inq_smoothed_torso()));

    ReportCapture quiet;
    struct Case
    {
        int32_t w, h;
        int64_t bytes;
    };
    // Shorter or longer inflates, a size beyond the photograph, sizes whose product
    // overflows 32 bits, a zero side.
    const Case refused[] = {{5, 3, 59}, {5, 3, 61}, {WIDTH + 1, 1, (WIDTH + 1) * 4},
                            {65536, 65536, 16}, {0, 3, 12}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_FALSE(read(*reopened, torso_state(c.w, c.h, c.bytes)));
        EXPECT_EQ(reopened->inq_smoothed_torso(), nullptr);
    }
}

namespace {

// A retexturer's smoothed layer against the oracle: the whole layer of a fresh retexturer
// (same scale, same data folder) over a photograph equal to the retextured layer, built by
// the whole-layer path. Gives the number of differing bytes.
int64_t bytes_off_rebuild(const ImageRetexturer& r)
{
    const ZGeneralPixelMap& layer = *r.inq_retextured();
    ReportCapture quiet;
    BodyModelProject other(VImage(layer.height, layer.width, 3));
    ZGeneralPixelMap& photo = *other.inq_image()->inq_original_image();
    if (layer.type == ZGeneralPixelMap::BGRA16)
        photo.convert_to_16bit();
    photo.copy_pixels(layer, ZIntPoint(0, 0));
    ImageRetexturer fresh(&other, r.inq_scale(), true);
    fresh.reset_layers(true);
    const ZGeneralPixelMap& a = *r.inq_smoothed();
    const ZGeneralPixelMap& b = *fresh.inq_smoothed();
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return -1;
    int64_t off = 0;
    const int n = a.width * ZGeneralPixelMap::inq_bytes_per_pixel(a.type);
    for (int y = 0; y < a.height; ++y)
        for (int i = 0; i < n; ++i)
            off += a.row(y)[i] != b.row(y)[i];
    return off;
}

// A data folder holding a skin sample, so that the smoothed layer carries grain.
class GrainFolder
{
public:
    GrainFolder()
    {
        std::mt19937 random(17);
        VImage sample(400, 400, 3);
        for (int i = 0; i < sample.inq_no_elements(); ++i)
            *sample.inq_ptr(i) = static_cast<uint8_t>(90 + random() % 80);
        saved = sample.save(VString(folder.filePath(SkinTexturePatch::file_name)));
    }
    QTemporaryDir folder;
    bool saved = false;
};

} // namespace

// After every region edit the smoothed layer is, byte for byte, the whole rebuild of the
// retextured layer as it then is: pastes and restores over random boxes, boxes at the
// picture's edges and beyond them, single pixels and the whole picture; 8 and 16 bits, odd
// and even sizes, a one-stage (s = 4) and a two-stage (s = 12) blur, a picture too small
// for a half-size level, and blurs too fine for it (s below 4: the layer is smoothed at
// full size). The grain is on.
TEST_F(RetexturerProject, SmoothedLayerAfterEditsIsTheWholeRebuild)
{
    GrainFolder grain;
    ASSERT_TRUE(grain.saved);
    const ScopedDataFolder data(grain.folder.path());
    struct Case {
        bool sixteen;
        double s;
        int w, h;
    };
    const Case cases[] = {{false, 4, 97, 83},  {true, 4, 97, 83},  {false, 12, 96, 80}, {true, 12, 131, 77},
                          {false, 4, 7, 5},    {true, 4, 3, 1},    {false, 1.5, 97, 83}, {true, 1.5, 61, 40},
                          {false, 3.9, 50, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sixteen ? "16-bit " : "8-bit ") << "s " << c.s << " " << c.w << " x "
                                        << c.h);
        make_project(c.sixteen, 5, c.w, c.h);
        std::unique_ptr<ImageRetexturer> r;
        {
            ReportCapture quiet;
            r = std::make_unique<ImageRetexturer>(project.get(), c.s, true);
        }
        ASSERT_GE(r->inq_skin_texture().inq_detail().inq_no_cols(), 5);
        r->reset_layers(true);
        ASSERT_EQ(bytes_off_rebuild(*r), 0);

        std::vector<ZIntRect> boxes = {ZIntRect(0, 0, c.w, 1),          ZIntRect(c.w - 1, c.h - 1, c.w, c.h),
                                       ZIntRect(-6, c.h - 4, 9, c.h + 5), ZIntRect(c.w / 2, c.h / 2, c.w / 2 + 1, c.h / 2 + 1),
                                       ZIntRect(0, 0, c.w, c.h)};
        std::mt19937 random(c.w * 31 + c.h);
        for (int k = 0; k < 6; ++k) {
            const int left = int(random() % (c.w + 4)) - 4, top = int(random() % (c.h + 4)) - 4;
            boxes.emplace_back(left, top, std::max(1, left + 1 + int(random() % (c.w / 2 + 1))),
                               std::max(1, top + 1 + int(random() % (c.h / 2 + 1))));
        }
        unsigned seed = 40;
        for (const ZIntRect& box : boxes) {
            SCOPED_TRACE(testing::Message() << "box " << box.left << ", " << box.top << ", " << box.right << ", "
                                            << box.bottom);
            // A paste over the box (its part inside the picture), then a restore of part of it.
            ZIntRect inside = box;
            inside.intersect(ZIntRect(0, 0, c.w, c.h));
            ASSERT_FALSE(inside.is_empty());
            r->paste_patch(*random_patch(inside.inq_width(), inside.inq_height(), original->type, ++seed), inside);
            EXPECT_EQ(bytes_off_rebuild(*r), 0);
            ZIntRect part = box;
            part.right = std::max(box.left + 1, (box.left + box.right) / 2);
            r->restore_original(part);
            EXPECT_EQ(bytes_off_rebuild(*r), 0);
        }
    }
}

// Taking the retouching out and pasting it back, as the skin section's switch does, leaves
// both layers byte for byte as they were; with the refresh of the old kind the smoothed
// layer kept the full-size blur wherever the box and its margin had been recomputed.
TEST_F(RetexturerProject, OffAndOnLeavesBothLayersAsTheyWere)
{
    GrainFolder grain;
    ASSERT_TRUE(grain.saved);
    const ScopedDataFolder data(grain.folder.path());
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_project(sixteen, 9, 150, 121);
        std::unique_ptr<ImageRetexturer> r;
        {
            ReportCapture quiet;
            r = std::make_unique<ImageRetexturer>(project.get(), 6.0, true);
        }
        r->reset_layers(true);
        r->paste_patch(*random_patch(20, 24, original->type, 4), ZIntRect(30, 20, 50, 44));
        r->paste_patch(*random_patch(9, 30, original->type, 5), ZIntRect(100, 80, 109, 110));
        const ZGeneralPixelMap layer(*r->inq_retextured()), smoothed(*r->inq_smoothed());

        const ZIntRect changed = r->remove_tuck_and_find_changed_box();
        ASSERT_EQ(changed, ZIntRect(30, 20, 109, 110));
        const ZGeneralPixelMap retouched(*r->inq_retextured(), changed);
        r->restore_original(changed);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), *original));
        EXPECT_EQ(bytes_off_rebuild(*r), 0);
        r->paste_patch(retouched, changed);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), layer));
        EXPECT_TRUE(same_pixels(*r->inq_smoothed(), smoothed));
        // The pyramid the canvas samples follows: its half-size level is that of the layer.
        auto expected = ImageRetexturer::make_pyramid(const_cast<ZGeneralPixelMap&>(smoothed));
        EXPECT_TRUE(same_pixels(r->inq_smoothed_pyramid()->inq_level(1), expected->inq_level(1)));
    }
}

// Reading a state into a retexturer that has layers already gives the smoothed layer of
// the layer read, not the one it had.
TEST_F(RetexturerProject, ReadStateSmoothsTheLayerRead)
{
    make_project(false, 9);
    auto writer = make_retexturer();
    writer->reset_layers(true);
    writer->paste_patch(*random_patch(30, 24, original->type, 8), ZIntRect(20, 20, 50, 44));
    auto reader = make_retexturer();
    reader->reset_layers(true);
    BodyModel model;
    ASSERT_TRUE(read(*reader, state_of(*writer, model)));
    EXPECT_TRUE(same_pixels(*reader->inq_retextured(), *writer->inq_retextured()));
    EXPECT_TRUE(same_pixels(*reader->inq_smoothed(), *writer->inq_smoothed()));
    EXPECT_EQ(bytes_off_rebuild(*reader), 0);
}

// The whole smoothed layer is the half-size level's smart blur enlarged in one piece onto
// opaque black (resample_from), byte for byte, in 8 and 16 bits, on odd and even sizes and
// with one band or many; here without grain (no skin sample in the data folder).
TEST_F(RetexturerProject, WholeSmoothedLayerIsTheOnePieceEnlargement)
{
    QTemporaryDir empty;
    const ScopedDataFolder data(empty.path());
    struct Size
    {
        int w, h;
    };
    for (const Size size : {Size{WIDTH, HEIGHT}, Size{97, 61}, Size{40, 3}})
        for (const bool sixteen : {false, true})
            for (const bool parallel : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << (sixteen ? " 16-bit" : " 8-bit")
                                                << (parallel ? " parallel" : ""));
                make_project(sixteen, 5, size.w, size.h);
                auto r = make_retexturer();
                ASSERT_EQ(r->inq_skin_texture().inq_detail().inq_no_cols(), 0);
                r->reset_layers(parallel);
                const std::unique_ptr<ZGeneralPixelMap> half = smart_blur_pixel_map(
                    r->inq_retextured_pyramid()->inq_level(1), ImageRetexturer::level_factor * r->inq_scale() / 2.0,
                    false);
                ZGeneralPixelMap expected(size.w, size.h, original->type);
                for (int y = 0; y < size.h; ++y)
                    std::memset(expected.row(y), 0, size_t(size.w) * size_t(expected.bytes_per_pixel));
                expected.make_opaque();
                expected.resample_from(*half, false);
                EXPECT_TRUE(same_pixels(*r->inq_smoothed(), expected));
            }
}

// A smoothing too fine for the half-size level (s below 4 at full size, a blur radius
// below 4 half-size pixels) blurs the full-size layer itself with radius 2 s, in 8 and 16
// bits; halving and enlarging would merge details two pixels apart that the edge-keeping
// blur keeps. Without grain (no skin sample in the data folder).
TEST_F(RetexturerProject, FineSmoothingIsTheFullSizeBlur)
{
    QTemporaryDir empty;
    const ScopedDataFolder data(empty.path());
    for (const double s : {1.0, 3.9})
        for (const bool sixteen : {false, true}) {
            SCOPED_TRACE(testing::Message() << "s " << s << (sixteen ? " 16-bit" : " 8-bit"));
            make_project(sixteen, 5, 97, 61);
            std::unique_ptr<ImageRetexturer> r;
            {
                ReportCapture quiet;
                r = std::make_unique<ImageRetexturer>(project.get(), s, true);
            }
            r->reset_layers(true);
            const std::unique_ptr<ZGeneralPixelMap> expected =
                smart_blur_pixel_map(*r->inq_retextured(), ImageRetexturer::level_factor * s, false);
            expected->make_opaque();
            EXPECT_TRUE(same_pixels(*r->inq_smoothed(), *expected));
        }
}

// The composite rules, one pixel per case: threshold 128, so a probability of 255 is full
// skin and 0 none; markup 64 is neutral, below it caps the skin value at 4 m, from 128 it
// is full skin smoothed by (m - 128) / 127.
TEST(ImageRetexturerComposite, RulesPerPixel)
{
    struct Case
    {
        const char* what;
        uint8_t p, m;
        double weight;
        uint8_t o, r, s;
        uint8_t expected;
    };
    const Case cases[] = {
        {"no skin keeps the original where the layer differs", 0, 64, 1.0, 100, 200, 50, 100},
        {"full skin, no smoothing: the retextured layer", 255, 64, 0.0, 100, 200, 50, 200},
        {"full skin, slider 0.5: halfway", 255, 64, 0.5, 100, 200, 50, 125},
        {"full smoothing stroke: the smoothed layer whatever the slider", 255, 255, 0.0, 100, 200, 50, 50},
        {"half stroke beats a smaller slider", 255, 191, 0.25, 100, 228, 100, 164},
        {"slider beats a smaller stroke", 255, 160, 0.75, 100, 200, 0, 50},
        {"markup 32 caps skin at 128 / 255", 255, 32, 0.0, 100, 200, 0, 150},
        {"markup 0 removes the skin", 255, 0, 0.0, 100, 200, 0, 100},
        {"markup 100 raises skin to 144 / 255", 0, 100, 0.0, 0, 200, 0, 112},
        {"probability at the threshold: 127 / 255", 128, 64, 0.0, 0, 200, 0, 99},
        // A stored slider value outside [0, 1] acts as the nearer end; one that is not a number as 0.
        {"slider above 1: the smoothed layer", 255, 64, 12.5, 100, 200, 50, 50},
        {"slider below 0: the retextured layer", 255, 64, -3.0, 100, 200, 50, 200},
        {"slider not a number: the retextured layer", 255, 64, std::nan(""), 100, 200, 50, 200},
    };
    const int n = static_cast<int>(std::size(cases));
    ZGeneralPixelMap p(n, 1, ZGeneralPixelMap::Alpha8), m(n, 1, ZGeneralPixelMap::Alpha8);
    ZGeneralPixelMap o(n, 1, ZGeneralPixelMap::BGRA8), r(n, 1, ZGeneralPixelMap::BGRA8),
        s(n, 1, ZGeneralPixelMap::BGRA8);
    for (int i = 0; i < n; ++i) {
        p.row(0)[i] = cases[i].p;
        m.row(0)[i] = cases[i].m;
        std::memset(o.row(0) + 4 * i, cases[i].o, 4);
        std::memset(r.row(0) + 4 * i, cases[i].r, 4);
        std::memset(s.row(0) + 4 * i, cases[i].s, 4);
    }
    // One weight per run: each case is run with its own.
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].what);
        BodyModel model;
        model.inq_photometric_parameters().skin_smooth_weight = cases[i].weight;
        ZGeneralPixelMap out(o);
        ImageRetexturer::update_retextured(model, p, m, o, r, s, out);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out.row(0)[4 * i + c], cases[i].expected) << c;
    }

    // 16-bit samples: full skin, slider 0.5 between 1000 and 3001.
    {
        ZGeneralPixelMap o16(1, 1, ZGeneralPixelMap::BGRA16), r16(o16), s16(o16);
        ZGeneralPixelMap p1(1, 1, ZGeneralPixelMap::Alpha8), m1(p1);
        p1.row(0)[0] = 255;
        m1.row(0)[0] = 64;
        for (int c = 0; c < 4; ++c) {
            reinterpret_cast<uint16_t*>(o16.row(0))[c] = 500;
            reinterpret_cast<uint16_t*>(r16.row(0))[c] = 1000;
            reinterpret_cast<uint16_t*>(s16.row(0))[c] = 3001;
        }
        BodyModel model;
        model.inq_photometric_parameters().skin_smooth_weight = 0.5;
        ZGeneralPixelMap out(o16);
        ImageRetexturer::update_retextured(model, p1, m1, o16, r16, s16, out);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(out.row(0))[c], 2000);
    }

    // A map of another size: one report, nothing written.
    ReportCapture reports;
    BodyModel model;
    ZGeneralPixelMap shorter(n - 1, 1, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap out(o);
    ImageRetexturer::update_retextured(model, p, m, o, shorter, s, out);
    EXPECT_TRUE(same_pixels(out, o));
    EXPECT_EQ(reports.inq_messages(), QStringList{"ImageRetexturer::update_retextured -- image has wrong size\n"});
}

// Without the belly-button file the retexturer is still made (belly buttons 1 to 3
// unavailable); with one it holds the stored belly buttons.
TEST_F(RetexturerProject, BellyButtonFileIsOptional)
{
    make_project(false);
    QTemporaryDir folder;
    ScopedDataFolder data(folder.path());
    {
        ReportCapture quiet;
        ImageRetexturer retexturer(project.get(), 4.0, false);
        EXPECT_EQ(retexturer.inq_belly_buttons().inq_no_exemplars(), 0);
    }
    BellyButtonExemplars stored;
    stored.set_exemplars({VImage(9, 9, 3), VImage(11, 11, 3)});
    {
        VFile file(VString(folder.path() + "/" + ImageRetexturer::belly_button_file), VFile::binary_write);
        ASSERT_TRUE(stored.write(file));
        file.close();
    }
    ReportCapture quiet;
    ImageRetexturer retexturer(project.get(), 4.0, false);
    EXPECT_EQ(retexturer.inq_belly_buttons().inq_no_exemplars(), 2);
}

// ---- torso and belly button --------------------------------------------------------

namespace {

// The photograph of the upright test model (its torso between y = 150 and 350).
constexpr int TORSO_W = 400;
constexpr int TORSO_H = 720;
constexpr double TORSO_S = 2.0;

// The layer the retexturer makes of an image: 8-bit BGRA with the rows turned back
// bottom-up, widened to 16 bits for 16-bit photographs.
std::unique_ptr<ZGeneralPixelMap> layer_of(const VImage& image, int type)
{
    auto map = image.convert_to_new_z_general_pixel_map(false, true);
    if (type == ZGeneralPixelMap::BGRA16)
        map->convert_to_16bit();
    return map;
}

// Sample c of pixel (x, y) of a BGRA8 or BGRA16 map.
double sample(const ZGeneralPixelMap& map, int x, int y, int c)
{
    if (map.type == ZGeneralPixelMap::BGRA16)
        return reinterpret_cast<const uint16_t*>(map.row(y))[4 * x + c];
    return map.row(y)[4 * x + c];
}

// The belly box written out by hand: the belly button at (200, 260), s = 2, so a square of
// side 16 from x 192 to 208 and y 252 to 268, in map rows 720 - 268 to 720 - 252.
const ZIntRect BELLY_BOX(192, 452, 208, 468);

// A project with the upright model (belly button at (200, 260)) and a data folder holding
// a torso template laid on the model's own torso with a noise texture, and two stored
// belly buttons.
class TorsoProject : public RetexturerProject
{
protected:
    void make_torso_project(bool sixteen, bool belly_buttons = true)
    {
        {
            ReportCapture quiet;
            model = fitted_model();
        }
        model->set_belly_button(VPoint2D(200, 260), true);
        make_project(sixteen, 21, TORSO_W, TORSO_H);
        {
            ReportCapture quiet;
            const ScopedDataFolder empty(empty_folder.path());
            rect = ImageRetexturer(project.get(), TORSO_S, true).inq_curve_set_rect(*model, 2);
        }
        ASSERT_FALSE(rect.is_empty());
        const std::string bytes = torso_templates::template_file(2, {torso_templates::part_on_model(*model, rect, 0, 0, 17)});
        QFile file(folder.filePath("torso_female.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        stored = BellyButtonExemplars();
        QFile::remove(folder.filePath(ImageRetexturer::belly_button_file));
        if (belly_buttons) {
            std::mt19937 random(5);
            std::vector<VImage> images;
            for (const int side : {20, 12}) {
                VImage image(side, side, 3);
                for (int i = 0; i < image.inq_no_elements(); ++i)
                    *image.inq_ptr(i) = uint8_t(60 + random() % 136);
                images.push_back(image);
            }
            stored.set_exemplars(images);
            VFile out(VString(folder.filePath(ImageRetexturer::belly_button_file)), VFile::binary_write);
            ASSERT_TRUE(stored.write(out));
            out.close();
        }
    }

    // A retexturer with its layers made, reading the test's data folder (or `data`).
    std::unique_ptr<ImageRetexturer> make_torso_retexturer(double s = TORSO_S, const QTemporaryDir* data = nullptr)
    {
        const ScopedDataFolder scoped((data != nullptr ? data : &folder)->path());
        ReportCapture quiet;
        auto retexturer = std::make_unique<ImageRetexturer>(project.get(), s, true);
        retexturer->reset_layers(false);
        return retexturer;
    }

    PhotometricParameters& parameters() { return model->inq_photometric_parameters(); }

    // The treated torso before the belly button goes in: the exemplar detail over the
    // smoothed torso.
    std::unique_ptr<ZGeneralPixelMap> detailed_torso(const ImageRetexturer& r) const
    {
        return layer_of(r.inq_manipulator().add_torso_detail(VImage(*r.inq_smoothed_torso())), original->type);
    }

    QTemporaryDir folder;
    QTemporaryDir empty_folder;
    std::unique_ptr<BodyModel> model;
    VRect rect;
    BellyButtonExemplars stored;
};

} // namespace

// The patch weight of the feathering: 1 in the central square of half-side e / 2, falling
// linearly to 0 at distance e from the centre (row 0 and column 0); no weight without a
// half-side (a belly box under 2 pixels).
TEST(ImageRetexturerTorso, BellyPatchWeights)
{
    struct Case
    {
        int i, j;
        double e, weight;
    };
    const Case cases[] = {
        {8, 8, 8, 1.0},  {4, 4, 8, 1.0},   {12, 12, 8, 1.0}, {4, 12, 8, 1.0},  {0, 8, 8, 0.0},
        {8, 0, 8, 0.0},  {0, 0, 8, 0.0},   {2, 8, 8, 0.5},   {15, 8, 8, 0.25}, {6, 13, 8, 0.75},
        {3, 9, 8, 0.75}, {1, 1, 1, 1.0},   {0, 1, 1, 0.0},   {1, 0, 1, 0.0},   {0, 0, 0, 0.0},
        {5, 5, 0, 0.0},  {7, 10, 10, 1.0}, {2, 10, 10, 0.4},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ImageRetexturer::belly_patch_weight(c.i, c.j, c.e), c.weight)
            << c.i << ", " << c.j << " of " << c.e;
}

// The tuck writes trunc(backup (1 - t) + treated t) into the colour channels of the torso
// box and leaves everything else; amount 0 with no belly-button choice leaves the layer as
// it was before the preparation, amount 1 shows the treated torso exactly. The changed box
// never counts the tuck. The smoothed torso is the treatment's smoothing of the torso box.
TEST_F(TorsoProject, TuckMixesUntreatedAndTreatedTorso)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_torso_project(sixteen);
        auto r = make_torso_retexturer();
        const ZGeneralPixelMap before(*r->inq_retextured());
        r->prepare_torso(*model);
        ASSERT_NE(r->inq_torso_backup(), nullptr);
        ASSERT_NE(r->inq_treated_torso(), nullptr);
        EXPECT_EQ(r->inq_torso_rect(), rect);
        const ZIntRect box = r->inq_torso_box();
        EXPECT_EQ(box, rect.to_box(TORSO_H));
        EXPECT_TRUE(ZIntRect(0, 0, TORSO_W, TORSO_H).contains(box));
        EXPECT_EQ(r->inq_belly_box(), BELLY_BOX);
        const ZGeneralPixelMap untreated(before, box);
        EXPECT_TRUE(same_pixels(*r->inq_torso_backup(), untreated));
        EXPECT_TRUE(same_pixels(*r->inq_smoothed_torso(),
                                *layer_of(r->inq_manipulator().smooth_torso(VImage(untreated), TORSO_S), original->type)));

        r->apply_tummy_tuck(*model);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), before));

        const ZGeneralPixelMap& backup = *r->inq_torso_backup();
        const ZGeneralPixelMap& treated = *r->inq_treated_torso();
        for (const double t : {0.25, 0.5, 1.0, 0.0, 0.75}) {
            SCOPED_TRACE(t);
            parameters().set_tuck_belly(t);
            r->apply_tummy_tuck(*model);
            const ZGeneralPixelMap& layer = *r->inq_retextured();
            int changed = 0, wrong = 0;
            for (int y = 0; y < TORSO_H; ++y)
                for (int x = 0; x < TORSO_W; ++x) {
                    const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                    for (int c = 0; c < 4; ++c) {
                        double expected = sample(before, x, y, c);
                        if (inside && c < 3) {
                            const double b = sample(backup, x - box.left, y - box.top, c);
                            const double s = sample(treated, x - box.left, y - box.top, c);
                            expected = std::trunc(b * (1.0 - t) + s * t);
                            if (t == 1.0) {
                                EXPECT_EQ(expected, s);
                            }
                        }
                        wrong += sample(layer, x, y, c) != expected;
                        changed += sample(layer, x, y, c) != sample(before, x, y, c);
                    }
                }
            EXPECT_EQ(wrong, 0);
            if (t >= 0.5) {
                EXPECT_GT(changed, box.inq_width() * box.inq_height() / 4);
            }
            // Neither the tuck counts as a change, nor does the layer keep it then.
            EXPECT_TRUE(r->remove_tuck_and_find_changed_box().is_empty());
            EXPECT_TRUE(same_pixels(*r->inq_retextured(), before));
        }
    }
}

// The tuck and the backups put back refresh the smoothed layer over the torso box exactly as
// a whole rebuild of the layer would have it, grain included.
TEST_F(TorsoProject, TuckKeepsTheSmoothedLayerAWholeRebuild)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_torso_project(sixteen);
        GrainFolder grain;
        ASSERT_TRUE(grain.saved);
        QFile::remove(folder.filePath(SkinTexturePatch::file_name));
        ASSERT_TRUE(QFile::copy(grain.folder.filePath(SkinTexturePatch::file_name),
                                folder.filePath(SkinTexturePatch::file_name)));
        auto r = make_torso_retexturer(6.0);
        const ScopedDataFolder data(folder.path());
        ASSERT_GE(r->inq_skin_texture().inq_detail().inq_no_cols(), 5);
        r->prepare_torso(*model);
        parameters().set_tuck_belly(0.6);
        r->apply_tummy_tuck(*model);
        ASSERT_FALSE(same_pixels(*r->inq_retextured(), *original));
        EXPECT_EQ(bytes_off_rebuild(*r), 0);
        r->restore_torso_backups(true);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), *original));
        EXPECT_EQ(bytes_off_rebuild(*r), 0);
    }
}

// The belly-button choices, each against the operation it stands for applied to the belly
// box: none, smaller (contract), larger (expand), stored belly buttons 1 to 3 (the file holds
// two: the third leaves it as it is). The patch goes unfeathered into the backup and so into
// the layer at amount 0; at amount 1 the layer shows the treated torso, whose belly box is
// the detailed torso feathered with the patch by the weights of the table above.
TEST_F(TorsoProject, BellyButtonChoicesAndFeathering)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_torso_project(sixteen);
        auto r = make_torso_retexturer();
        const ZGeneralPixelMap before(*r->inq_retextured());
        const ZGeneralPixelMap belly(before, BELLY_BOX);
        const VImage patch(belly);
        const int type = original->type;
        struct Case
        {
            int k;
            std::unique_ptr<ZGeneralPixelMap> expected;
        };
        Case cases[] = {{0, std::make_unique<ZGeneralPixelMap>(belly)},
                        {1, layer_of(BellyButtonExemplars::warp_contract(patch), type)},
                        {2, layer_of(BellyButtonExemplars::warp_expand(patch), type)},
                        {3, layer_of(stored.apply_exemplar(patch, 0), type)},
                        {4, layer_of(stored.apply_exemplar(patch, 1), type)},
                        {5, std::make_unique<ZGeneralPixelMap>(belly)}};
        // The choices change the colours and keep the photograph's alpha.
        for (Case& c : cases)
            c.expected->copy_channel(belly, ZIntRect(0, 0, belly.width, belly.height), ZIntPoint(0, 0), 3);
        r->prepare_torso(*model);
        const ZIntRect box = r->inq_torso_box();
        const ZIntRect at(BELLY_BOX.left - box.left, BELLY_BOX.top - box.top, BELLY_BOX.right - box.left,
                          BELLY_BOX.bottom - box.top);
        for (Case& c : cases) {
            SCOPED_TRACE(c.k);
            if (c.k >= 1 && c.k <= 4) {
                EXPECT_FALSE(same_pixels(*c.expected, belly));
            }
            parameters().belly_button_replacement = c.k;
            parameters().set_tuck_belly(0.0);
            r->restore_torso_backups(false);
            r->update_belly_button(*model);
            r->apply_tummy_tuck(*model);
            ASSERT_NE(r->inq_belly_patch(), nullptr);
            EXPECT_TRUE(same_pixels(*r->inq_belly_backup(), belly));
            EXPECT_TRUE(same_pixels(*r->inq_belly_patch(), *c.expected));
            ZGeneralPixelMap shown(before);
            shown.copy_pixels(*c.expected, BELLY_BOX.inq_top_left());
            EXPECT_TRUE(same_pixels(*r->inq_retextured(), shown));
            // Entering the skin mode again changes the belly button once, not twice.
            r->prepare_torso(*model);
            r->apply_tummy_tuck(*model);
            EXPECT_TRUE(same_pixels(*r->inq_retextured(), shown));

            // The treated torso: detail everywhere, the patch feathered into the belly box.
            ZGeneralPixelMap expected(*detailed_torso(*r));
            const double e = at.inq_height() / 2;
            ASSERT_EQ(e, 8.0);
            for (int i = 0; i < at.inq_height(); ++i)
                for (int j = 0; j < at.inq_width(); ++j)
                    for (int ch = 0; ch < 3; ++ch) {
                        const double w = ImageRetexturer::belly_patch_weight(i, j, e);
                        const double v = sample(expected, at.left + j, at.top + i, ch) * (1.0 - w) +
                                         sample(*c.expected, j, i, ch) * w;
                        const double top = sixteen ? 65535.0 : 255.0;
                        const double stored_value = v > top ? top : v < 0 ? 0 : std::trunc(v);
                        if (sixteen)
                            reinterpret_cast<uint16_t*>(expected.row(at.top + i))[4 * (at.left + j) + ch] =
                                uint16_t(stored_value);
                        else
                            expected.row(at.top + i)[4 * (at.left + j) + ch] = uint8_t(stored_value);
                    }
            EXPECT_TRUE(same_pixels(*r->inq_treated_torso(), expected));
            // The centre of the box is the patch itself, its corner the detailed torso.
            EXPECT_EQ(sample(*r->inq_treated_torso(), at.left + 8, at.top + 8, 1), sample(*c.expected, 8, 8, 1));

            parameters().set_tuck_belly(1.0);
            r->apply_tummy_tuck(*model);
            ZGeneralPixelMap tucked(before);
            ZGeneralPixelMap treated_colours(*r->inq_treated_torso());
            for (int y = 0; y < treated_colours.height; ++y)
                for (int x = 0; x < treated_colours.width; ++x) {
                    const double alpha = sample(before, box.left + x, box.top + y, 3);
                    if (sixteen)
                        reinterpret_cast<uint16_t*>(treated_colours.row(y))[4 * x + 3] = uint16_t(alpha);
                    else
                        treated_colours.row(y)[4 * x + 3] = uint8_t(alpha);
                }
            tucked.copy_pixels(treated_colours, box.inq_top_left());
            EXPECT_TRUE(same_pixels(*r->inq_retextured(), tucked));
        }
    }
}

// Without the belly-button file the stored belly buttons leave the belly as it is while
// smaller and larger still work; a belly box reaching over the torso rectangle gets the
// message and no patch; a belly box under 2 pixels gets no patch while the tuck still works.
TEST_F(TorsoProject, BellyButtonLimits)
{
    make_torso_project(false, false);
    {
        auto r = make_torso_retexturer();
        const ZGeneralPixelMap belly(*r->inq_retextured(), BELLY_BOX);
        r->prepare_torso(*model);
        for (const int k : {3, 4, 5, 1}) {
            parameters().belly_button_replacement = k;
            r->restore_torso_backups(false);
            r->update_belly_button(*model);
            ASSERT_NE(r->inq_belly_patch(), nullptr) << k;
            EXPECT_EQ(same_pixels(*r->inq_belly_patch(), belly), k != 1) << k;
        }
    }
    {
        auto r = make_torso_retexturer();
        const ZGeneralPixelMap before(*r->inq_retextured());
        parameters().belly_button_replacement = 2;
        model->set_belly_button(VPoint2D(rect.inq_leftmost() + 3, 260), true);
        ReportCapture reports;
        r->prepare_torso(*model);
        EXPECT_EQ(reports.inq_messages().count("belly button outside torso region!!\n"), 1)
            << reports.inq_messages().join("|").toStdString();
        EXPECT_EQ(r->inq_belly_patch(), nullptr);
        parameters().set_tuck_belly(0.0);
        r->apply_tummy_tuck(*model);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), before));
        model->set_belly_button(VPoint2D(200, 260), true);
    }
    {
        // s = 0.1: the square's side 0.8 rounds to 0.
        auto r = make_torso_retexturer(0.1);
        ReportCapture reports;
        parameters().belly_button_replacement = 1;
        r->prepare_torso(*model);
        ASSERT_NE(r->inq_treated_torso(), nullptr);
        EXPECT_EQ(r->inq_belly_patch(), nullptr);
        EXPECT_EQ(reports.inq_messages().filter("under 2 pixels").count(), 1)
            << reports.inq_messages().join("|").toStdString();
        EXPECT_TRUE(same_pixels(*r->inq_treated_torso(), *detailed_torso(*r)));
        EXPECT_TRUE(same_pixels(*r->inq_torso_backup(), ZGeneralPixelMap(*original, r->inq_torso_box())));
    }
}

// Torso operations without torso layers change nothing and dereference nothing: missing
// templates (one report at construction), a person without a torso curve set, a scale unit
// of 0, operations before the preparation and after the layers were made again.
TEST_F(TorsoProject, TorsoOperationsWithoutTorsoLayersDoNothing)
{
    make_torso_project(false);
    BodyModel bare;
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<ImageRetexturer>()> make;
        const BodyModel* person;
        const char* report; // expected in the reports of making and preparing
    };
    Case cases[] = {
        {"missing templates", [&] { return make_torso_retexturer(TORSO_S, &empty_folder); }, model.get(), nullptr},
        {"no torso curve set", [&] { return make_torso_retexturer(); }, &bare,
         "BodyModel::inq_curve -- curve index is not valid"},
        {"scale unit 0", [&] { return make_torso_retexturer(0.0); }, model.get(), "scale unit"},
        {"not prepared", [&] { return make_torso_retexturer(); }, nullptr, nullptr},
        {"layers made again",
         [&] {
             auto r = make_torso_retexturer();
             parameters().set_tuck_belly(1.0);
             r->prepare_torso(*model);
             r->apply_tummy_tuck(*model);
             r->reset_layers(false);
             return r;
         },
         nullptr, nullptr},
        {"torso layers reset",
         [&] {
             auto r = make_torso_retexturer();
             parameters().set_tuck_belly(1.0);
             r->prepare_torso(*model);
             r->apply_tummy_tuck(*model);
             r->reset_torso_layers();
             return r;
         },
         nullptr, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        parameters().set_tuck_belly(0.0);
        auto r = c.make();
        ReportCapture reports;
        if (c.person != nullptr)
            r->prepare_torso(*c.person);
        if (c.report != nullptr) {
            EXPECT_EQ(reports.inq_messages().filter(c.report).count(), 1)
                << reports.inq_messages().join("|").toStdString();
        }
        parameters().set_tuck_belly(1.0);
        parameters().belly_button_replacement = 1;
        r->apply_tummy_tuck(*model);
        r->update_belly_button(*model);
        r->replace_belly_button(*model);
        r->restore_torso_backups(true);
        r->set_smoothed_torso_patch(*random_patch(8, 8, original->type, 3), ZIntRect(0, 0, 8, 8), *model);
        ZGeneralPixelMap out;
        EXPECT_FALSE(r->inq_smoothed_original_torso(out));
        EXPECT_FALSE(out.has_pixels());
        EXPECT_EQ(r->inq_torso_backup(), nullptr);
        EXPECT_EQ(r->inq_treated_torso(), nullptr);
        EXPECT_EQ(r->inq_smoothed_torso(), nullptr);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), *original));
        const ZByteBuffer bytes = state_of(*r, *model);
        EXPECT_EQ(bytes.data[bytes.size - 1], 0);
        EXPECT_TRUE(r->remove_tuck_and_find_changed_box().is_empty());
    }
    // The missing templates are reported when the first retexturer is made, once a run (in a
    // folder not looked at above).
    QTemporaryDir unread_folder;
    const ScopedDataFolder scoped(unread_folder.path());
    ReportCapture reports;
    ImageRetexturer r(project.get(), TORSO_S, true);
    EXPECT_FALSE(r.inq_manipulator().is_available());
    const ImageRetexturer again(project.get(), TORSO_S, true);
    EXPECT_EQ(reports.inq_messages().filter("torso_female.bin").count(), 1);
}

// Saving a tucked layer changes nothing on show: the layer, the smoothed layer and both
// pyramids keep their pixels and revisions (no smoothing is redone), while the state read
// back is the layer with the torso and belly backups put back.
TEST_F(TorsoProject, SavingATuckLeavesTheLayersOnShowAsTheyAre)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_torso_project(sixteen);
        auto r = make_torso_retexturer();
        r->paste_patch(*random_patch(12, 10, original->type, 9), ZIntRect(180, 420, 192, 430));
        parameters().set_tuck_belly(0.7);
        parameters().belly_button_replacement = 1;
        r->prepare_torso(*model);
        r->restore_torso_backups(false);
        r->set_smoothed_torso_patch(*random_patch(20, 20, original->type, 11), ZIntRect(30, 40, 50, 60), *model);
        ASSERT_NE(r->inq_torso_backup(), nullptr);
        ASSERT_NE(r->inq_belly_backup(), nullptr);
        const ZGeneralPixelMap shown(*r->inq_retextured());
        const ZGeneralPixelMap smoothed(*r->inq_smoothed());
        const uint64_t layer_revision = r->inq_retextured_pyramid()->inq_revision();
        const uint64_t smoothed_revision = r->inq_smoothed_pyramid()->inq_revision();
        ZGeneralPixelMap untucked(shown);
        untucked.copy_pixels(*r->inq_torso_backup(), r->inq_torso_box().inq_top_left());
        untucked.copy_pixels(*r->inq_belly_backup(), r->inq_belly_box().inq_top_left());
        ASSERT_FALSE(same_pixels(untucked, shown));

        const ZByteBuffer bytes = state_of(*r, *model);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), shown));
        EXPECT_TRUE(same_pixels(*r->inq_smoothed(), smoothed));
        EXPECT_EQ(r->inq_retextured_pyramid()->inq_revision(), layer_revision);
        EXPECT_EQ(r->inq_smoothed_pyramid()->inq_revision(), smoothed_revision);

        auto reopened = make_torso_retexturer();
        ASSERT_TRUE(read(*reopened, bytes));
        EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), untucked));
    }
}

// The stored state holds the layer without the tuck and the belly-button patch, byte for
// byte, in 8 and 16 bits, while the saving retexturer keeps showing its tuck; the smoothed
// torso travels with the tuck, and the reopened retexturer prepared again shows the same
// tucked layer byte for byte. A stored smoothed torso of another size is made again.
TEST_F(TorsoProject, StateKeepsTheLayerWithoutTheTuck)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_torso_project(sixteen);
        auto r = make_torso_retexturer();
        // A stroke inside the torso and one outside it.
        r->paste_patch(*random_patch(12, 10, original->type, 9), ZIntRect(180, 420, 192, 430));
        r->paste_patch(*random_patch(6, 6, original->type, 10), ZIntRect(10, 10, 16, 16));
        const ZGeneralPixelMap untucked(*r->inq_retextured());
        parameters().set_tuck_belly(0.6);
        parameters().belly_button_replacement = 1;
        r->prepare_torso(*model);
        // A smoothing stroke on the smoothed torso, as the brushes make them.
        r->restore_torso_backups(false);
        r->set_smoothed_torso_patch(*random_patch(20, 20, original->type, 11), ZIntRect(30, 40, 50, 60), *model);
        const ZGeneralPixelMap tucked(*r->inq_retextured());
        ASSERT_FALSE(same_pixels(tucked, untucked));
        const ZGeneralPixelMap smoothed_torso(*r->inq_smoothed_torso());

        const ZByteBuffer bytes = state_of(*r, *model);
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), tucked));
        {
            // Saved with the settings of a person without a tuck, the shown layer stays.
            std::unique_ptr<BodyModel> other;
            {
                ReportCapture quiet;
                other = fitted_model();
            }
            state_of(*r, *other);
            EXPECT_TRUE(same_pixels(*r->inq_retextured(), tucked));
        }
        EXPECT_EQ(r->remove_tuck_and_find_changed_box(), ZIntRect(10, 10, 192, 430));
        EXPECT_TRUE(same_pixels(*r->inq_retextured(), untucked));

        auto reopened = make_torso_retexturer();
        ASSERT_TRUE(read(*reopened, bytes));
        EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), untucked));
        ASSERT_NE(reopened->inq_smoothed_torso(), nullptr);
        EXPECT_TRUE(same_pixels(*reopened->inq_smoothed_torso(), smoothed_torso));
        reopened->prepare_torso(*model);
        reopened->apply_tummy_tuck(*model);
        EXPECT_TRUE(same_pixels(*reopened->inq_retextured(), tucked));

        // Cut or damaged states with a smoothed torso are refused whole: the layers start
        // from the photograph and no torso is kept.
        auto damaged = make_torso_retexturer();
        ReportCapture quiet;
        std::mt19937 random(29);
        for (int round = 0; round < 60; ++round) {
            ZByteBuffer broken(bytes.data, round < 30 ? int(random() % unsigned(bytes.size)) : bytes.size);
            if (round >= 30)
                broken.data[random() % unsigned(bytes.size)] ^= uint8_t(1 + random() % 255);
            if (!read(*damaged, broken)) {
                ASSERT_TRUE(same_pixels(*damaged->inq_retextured(), *original)) << round;
                ASSERT_EQ(damaged->inq_smoothed_torso(), nullptr) << round;
            } else if (round % 6 == 0) {
                damaged->prepare_torso(*model);
                damaged->apply_tummy_tuck(*model);
            }
        }

        // A smoothed torso that does not fit the torso box is made again from the layer.
        ZByteBuffer small;
        {
            ZWMemory out(&small);
            out.write_int32(0);
            out.write_int32(0);
            out.write_bool(true);
            out.write_int32(5);
            out.write_int32(3);
            ZByteBuffer raw(5 * 3 * ZGeneralPixelMap::inq_bytes_per_pixel(original->type));
            std::memset(raw.data, 9, size_t(raw.size));
            ZByteBuffer packed(ZByteBuffer::zlib_compress_bound(raw.size));
            ASSERT_TRUE(raw.compress(packed, 4));
            out.write_int32(packed.size);
            out.write_buffer(packed);
        }
        auto rebuilt = make_torso_retexturer();
        ASSERT_TRUE(read(*rebuilt, small));
        EXPECT_EQ(rebuilt->inq_smoothed_torso()->width, 5);
        rebuilt->prepare_torso(*model);
        ASSERT_NE(rebuilt->inq_smoothed_torso(), nullptr);
        const ZGeneralPixelMap box(*original, rebuilt->inq_torso_box());
        EXPECT_TRUE(same_pixels(*rebuilt->inq_smoothed_torso(),
                                *layer_of(rebuilt->inq_manipulator().smooth_torso(VImage(box), TORSO_S), original->type)));
        parameters().set_tuck_belly(0.0);
        parameters().belly_button_replacement = 0;
    }
}

// Boxes against the torso: a box overlaps it when it shares pixels with the torso box, and
// maps to the shared part, relative to the torso box or to the box itself (integer
// intersections as the oracle); the smoothed torso's patches come out and go back in.
TEST_F(TorsoProject, BoxesMapToTheTorso)
{
    make_torso_project(false);
    auto r = make_torso_retexturer();
    EXPECT_FALSE(r->overlaps_torso(ZIntRect(0, 0, 50, 50)));
    r->prepare_torso(*model);
    const ZIntRect torso = r->inq_torso_box();
    const ZIntRect boxes[] = {
        {torso.left + 5, torso.top + 7, torso.left + 25, torso.top + 30},
        {torso.left - 10, torso.top - 4, torso.left + 6, torso.top + 9},
        {torso.right - 3, torso.bottom - 8, torso.right + 40, torso.bottom + 2},
        {0, 0, TORSO_W, TORSO_H},
        {torso.right, torso.top, torso.right + 10, torso.top + 10},
        {0, 0, 20, 20},
    };
    for (const ZIntRect& box : boxes) {
        SCOPED_TRACE(testing::Message() << box.left << ", " << box.top << ", " << box.right << ", " << box.bottom);
        const ZIntRect common = box.intersection(torso);
        EXPECT_EQ(r->overlaps_torso(box), !common.is_empty());
        if (common.is_empty()) {
            EXPECT_TRUE(r->map_box_to_torso(box, true).is_empty());
            continue;
        }
        EXPECT_EQ(r->map_box_to_torso(box, true), ZIntRect(common.left - torso.left, common.top - torso.top,
                                                          common.right - torso.left, common.bottom - torso.top));
        EXPECT_EQ(r->map_box_to_torso(box, false),
                  ZIntRect(common.left - box.left, common.top - box.top, common.right - box.left,
                           common.bottom - box.top));
    }
    const ZIntRect layer_box(3, 4, 13, 12);
    const std::unique_ptr<ZGeneralPixelMap> piece = r->inq_smoothed_torso_patch(layer_box);
    ASSERT_NE(piece, nullptr);
    EXPECT_TRUE(same_pixels(*piece, ZGeneralPixelMap(*r->inq_smoothed_torso(), layer_box)));
    ZGeneralPixelMap original_torso;
    ASSERT_TRUE(r->inq_smoothed_original_torso(original_torso));
    EXPECT_TRUE(same_pixels(original_torso, *r->inq_smoothed_torso()));
}
