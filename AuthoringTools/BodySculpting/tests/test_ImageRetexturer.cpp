// The skin layers of a project: the composite by skin value and smoothing, the region
// edits and their banded smoothing refresh, and the project-stream state with its checks.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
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
#include "DataFolderTestSupport.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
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
        EXPECT_TRUE(retexturer->inq_changed_box().is_empty());

        // Two patches, one running over the right edge: the box is clipped there.
        retexturer->paste_patch(*random_patch(20, 15, original->type, 7), ZIntRect(10, 12, 30, 27));
        retexturer->paste_patch(*random_patch(30, 10, original->type, 8), ZIntRect(WIDTH - 12, 40, WIDTH + 18, 50));
        EXPECT_EQ(retexturer->inq_changed_box(), ZIntRect(10, 12, WIDTH, 50));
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
        EXPECT_TRUE(reopened->inq_changed_box().is_empty());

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
        if (!read(*retexturer, flipped))
            EXPECT_TRUE(same_pixels(*retexturer->inq_retextured(), *original)) << at;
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

// The smoothing refresh of a box, run in bands, equals one smart-blur call over the grown
// box followed by the grain there; pixels beyond it keep the whole-layer smoothing.
TEST_F(RetexturerProject, BandedSmoothingRefreshEqualsOneCall)
{
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        make_project(sixteen, 9);
        auto retexturer = make_retexturer();
        retexturer->reset_layers(true);
        const ZIntRect stroke(30, 20, 50, 44);
        retexturer->paste_patch(*random_patch(20, 24, original->type, 4), stroke);

        // Expected: the layer before the paste, with the grown box (margin max(2 s, 10) =
        // 10) blurred in one call at radius 2 s = 8.
        auto expected_retexturer = make_retexturer();
        expected_retexturer->reset_layers(true);
        ZGeneralPixelMap expected(*expected_retexturer->inq_smoothed());
        ZGeneralPixelMap source(*original);
        source.copy_pixels(*random_patch(20, 24, original->type, 4), stroke.inq_top_left());
        ZIntRect box = stroke;
        box.inflate(10);
        box.intersect(ZIntRect(0, 0, WIDTH, HEIGHT));
        const ZGeneralPixelMap* inputs[2] = {&source, &source};
        const ZIntRect rects[2] = {box, box};
        ZGeneralPixelMap* outputs[1] = {&expected};
        if (sixteen) {
            SmartBlurInternal16 operation(3);
            operation.set_radius(8.0f, 1.0f);
            operation.set_threshold(0.2f);
            operation.process(inputs, rects, outputs, box.inq_top_left(), nullptr, 0);
        } else {
            SmartBlurInternal8 operation(3);
            operation.set_radius(8.0f, 1.0f);
            operation.set_threshold(0.2f);
            operation.process(inputs, rects, outputs, box.inq_top_left(), nullptr, 0);
        }
        retexturer->inq_skin_texture().add_to_rectangle(expected, box);
        EXPECT_TRUE(same_pixels(*retexturer->inq_smoothed(), expected));
        EXPECT_FALSE(same_pixels(*retexturer->inq_smoothed(), *expected_retexturer->inq_smoothed()));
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
