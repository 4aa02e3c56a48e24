/*
 * Checks the list that holds the nine makeup groups in a fixed order and passes settings on to the
 * right ones. Tests address groups by index: lipstick is 0, mascara 8, and the four shadow zones
 * are 2 to 5. set_colours_active and set_lash_softness_active reach just the groups below the
 * current position. A rendering run sets looks, colours, face geometry, context and pose, then
 * loads, prepares and paints. The last test reaches the same groups through numbered options of
 * the engine.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <QTemporaryDir>

#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/tests/MakeupTestFiles.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

using namespace makeup_test;

namespace {

ZFilePath folder_of(const QTemporaryDir& dir)
{
    return ZFilePath(dir.path() + "/", true);
}

void write_mask(const QString& path)
{
    ZGeneralPixelMap map(16, 8, ZGeneralPixelMap::BGRA8);
    map.fill_pixel(0xFFC0C0C0u);
    ASSERT_TRUE(save_jpeg(path.toUtf8().constData(), map, 95));
}

// Gives the four channels, alpha included, one value. The stride counts bytes, so the row offset
// is added before the cast to 16-bit values.
std::shared_ptr<ZGeneralPixelMap> bgra(int w, int h, bool wide, int value)
{
    auto map = std::make_shared<ZGeneralPixelMap>(w, h, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x) {
            if (wide)
                reinterpret_cast<uint16_t*>(map->data + y * map->stride)[x] = uint16_t(value);
            else
                map->data[y * map->stride + x] = uint8_t(value);
        }
    return map;
}

// Colour record of nine groups: five colours (red, green, blue in 0 .. 1) and an opacity.
std::vector<double> colour_record(double opacity)
{
    std::vector<double> record;
    // A group takes 5 x 3 + 1 = 16 values, so the record has 144. Green rises by 0.02 per group,
    // which gives the groups different colours.
    for (int g = 0; g < 9; ++g) {
        for (int s = 0; s < 5; ++s)
            record.insert(record.end(), {0.8, 0.3 + 0.02 * g, 0.4});
        record.push_back(opacity);
    }
    return record;
}

const double GAINS[9] = {256, 256, 256, 256, 256, 256, 256, 256, 256};

}  // namespace

// Results are on the 8-bit scale whatever the depth: 65535 becomes 255, and 257 x 9 = 2313 becomes
// 9. One list measures the four images in turn, so a new level has to replace the old one: 40
// after 0 would fail if the lowest value were kept.
TEST(MakeupGroupList, BlackLevelIsTheDarkestSampledChannel)
{
    QTemporaryDir dir;
    MakeupGroupList list(folder_of(dir), true);
    struct Case
    {
        const char* name;
        bool wide;
        int fill;
        int dark;  // an 8 x 8 block with its blue channel at this value, or -1
        int expected;
    };
    const Case cases[] = {{"channel at 0", false, 120, 0, 0}, {"grey 40", false, 40, -1, 40},
                          {"16-bit white", true, 65535, -1, 255}, {"16-bit dark block", true, 65535, 257 * 9, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ZGeneralPixelMap> image = bgra(64, 48, c.wide, c.fill);
        if (c.dark >= 0)
            for (int y = 16; y < 24; ++y)
                for (int x = 8; x < 16; ++x) {
                    if (c.wide)
                        reinterpret_cast<uint16_t*>(image->data + y * image->stride)[4 * x] = uint16_t(c.dark);
                    else
                        image->data[y * image->stride + 4 * x] = uint8_t(c.dark);
                }
        ZPixelMapPyramid pyramid(image, true, false);
        list.measure_black_level(pyramid);
        EXPECT_EQ(list.inq_black_level(), c.expected);
    }
}

// Gloss goes to the first layer of group 0 and lash softness to both layers of group 8. The dirty
// flags show that the other groups are not marked for rendering by it.
TEST(MakeupGroupList, GlossReachesTheLipstickAndLashSoftnessTheMascara)
{
    QTemporaryDir dir;
    MakeupGroupList list(folder_of(dir), true);
    ASSERT_EQ(list.inq_group_count(), 9);
    for (int i = 0; i < 9; ++i)
        list.inq_group(i)->dirty = false;
    list.set_gloss_first(0.6);
    list.set_lash_softness_active(2.5);
    for (int i = 0; i < 9; ++i) {
        const MakeupGroup& g = *list.inq_group(i);
        EXPECT_EQ(g.layers[0]->gloss, i == 0 ? 0.6 : 0.0) << i;
        for (const auto& layer : g.layers)
            EXPECT_EQ(layer->lash_softness, i == 8 ? 2.5 : 0.0) << i;
        EXPECT_EQ(g.dirty, i == 0 || i == 8) << i;
    }
    // Groups beyond the current position get no lash softness.
    list.set_current(8);
    list.set_lash_softness_active(1.0);
    // Position 8 covers groups 0 to 7, so the mascara keeps the 2.5 set before.
    EXPECT_EQ(list.inq_group(8)->layers[0]->lash_softness, 2.5);
}

// Groups 3 and 5 are the upper inner and outer zones, 2 and 4 the lower ones. Index 0 is "none",
// so the single mask with the right prefix gets index 1. Setting the lower lid must leave the
// upper one alone, which is why the second check expects 1 in groups 2 to 5.
TEST(MakeupGroupList, ShadowMasksGoToTheInnerAndOuterZonesOfOneLid)
{
    QTemporaryDir dir;
    write_mask(dir.filePath("upper_wing.jpg"));
    write_mask(dir.filePath("lower_line.jpg"));
    MakeupGroupList list(folder_of(dir), true);
    EXPECT_EQ(list.inq_shadow_mask_labels(true), (QStringList{"none", "wing"}));
    EXPECT_EQ(list.inq_shadow_mask_labels(false), (QStringList{"none", "line"}));

    list.set_shadow_masks(true, "Wing");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(list.inq_group(i)->mask_index, (i == 3 || i == 5) ? 1 : 0) << i;
    EXPECT_EQ(list.inq_shadow_mask_label(true), "wing");
    EXPECT_EQ(list.inq_shadow_mask_label(false), "none");
    list.set_shadow_masks(false, "line");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(list.inq_group(i)->mask_index, (i >= 2 && i <= 5) ? 1 : 0) << i;
    EXPECT_TRUE(list.inq_group(2)->mask_image != nullptr);
    EXPECT_EQ(list.inq_group(2)->mask_image->type, ZGeneralPixelMap::Alpha8);
}

// The three factors go by position within a triple of gains: 100, 200, 300 times 1, 0.5, 2 gives
// 100, 100, 600. Position 2 makes groups 0 and 1 active, so group 2 keeps opacity 0.
TEST(MakeupGroupList, ColoursAreScaledAndPackedForTheActiveGroups)
{
    QTemporaryDir dir;
    MakeupGroupList list(folder_of(dir), true);
    list.set_current(2);
    const double params[9] = {100, 200, 300, 10, 20, 30, 1, 2, 3};
    list.set_colours_active(colour_record(0.5), params, 1.0, 0.5, 2.0);
    const MakeupGroup& lipstick = *list.inq_group(0);
    // Red 0.8 -> 204, green 0.3 -> 77, blue 0.4 -> 102; packed B, G, R, A from the low byte.
    EXPECT_EQ(lipstick.colours[0], 0xFFCC4D66u);
    EXPECT_EQ(lipstick.opacity, 0.5);
    const int scaled[9] = {100, 100, 600, 10, 10, 60, 1, 1, 6};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(lipstick.colour_params[k], scaled[k]) << k;
    EXPECT_EQ(list.inq_group(1)->opacity, 0.5);
    EXPECT_EQ(list.inq_group(2)->opacity, 0.0);
    // A record of another length changes nothing.
    list.set_colours_active(std::vector<double>(5, 1.0), params, 1, 1, 1);
    EXPECT_EQ(lipstick.opacity, 0.5);
}

// Runs the path from look files to pixels. Colours, geometry, context and pose are set before
// load_all, which makes the frames. The liner's chosen file is broken, so its group stays dirty
// and has no frames, while the others get one frame per layer and a cleared flag.
TEST(MakeupGroupList, TheListDrivesTheNineGroups)
{
    QTemporaryDir dir;
    const char* prefixes[] = {"mouth_",    "liner_",    "lower_inner_", "upper_inner_", "lower_outer_",
                              "upper_outer_", "upper_eyeliner_", "lower_eyeliner_", "eye_"};
    const int layers[] = {1, 1, 2, 2, 2, 2, 2, 2, 2};
    for (int i = 0; i < 9; ++i) {
        std::vector<TestImage> record;
        // Layer images lie side by side: layer 0 spans x 25 to 45 and layer 1 x 55 to 75. Each
        // group starts 5 pixels lower than the one before it.
        for (int s = 0; s < layers[i]; ++s)
            record.push_back(TestImage::colour(25 + 30 * s, 25 + 5 * i, 20, 10, 40, 60, 200, 255));
        ASSERT_TRUE(write_file(dir.filePath(QString(prefixes[i]) + "plain.makeup"),
                               body_look(0, grid_reference(), {record})));
    }
    // One product's file is corrupt: it reports and the others load on.
    ASSERT_TRUE(write_file(dir.filePath("liner_broken.makeup"), QByteArray("\0\0\0\0", 4)));

    MakeupGroupList list(folder_of(dir), true);
    for (int i = 0; i < 9; ++i)
        list.set_look_of(i, i == 1 ? "broken" : "Plain");
    EXPECT_EQ(list.inq_look_label_of(1), "broken");
    EXPECT_EQ(list.inq_look_labels_of(4), (QStringList{"none", "plain"}));
    EXPECT_EQ(list.inq_look_labels_of(9), QStringList());
    list.set_colours_active(colour_record(1.0), GAINS, 1, 1, 1);
    list.set_face_geometry_all(grid_points(), grid_triangles(), true, ZIntRect(0, 0, 120, 120), 0);
    list.set_context(grid_lists(), false, false);
    list.set_pose_all(0.0, 0.0, 1.0);
    DebugLines out;
    list.load_all(0.0, 0.0, ZDoublePoint(0, -1), false);
    EXPECT_EQ(out.lines.size(), 1u);
    for (int i = 0; i < 9; ++i) {
        const MakeupGroup& g = *list.inq_group(i);
        EXPECT_EQ(g.dirty, i == 1) << i;
        for (const auto& layer : g.layers)
            EXPECT_EQ(layer->frames.size(), i == 1 ? 0u : 1u) << i;
    }

    std::shared_ptr<ZGeneralPixelMap> image = bgra(120, 120, false, 90);
    list.prepare_active(*image, ZIntRect(0, 0, 120, 120));
    // Copied after prepare_active and before paint_all, so the comparison covers painting alone.
    const ZGeneralPixelMap before(*image);
    list.paint_all(*image, nullptr, ZIntRect(0, 0, 120, 120), ZIntRect(0, 0, 120, 120));
    // Every painted pixel lies inside one of the layers' rectangles.
    int changed = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            if (std::memcmp(image->data + y * image->stride + 4 * x, before.data + y * before.stride + 4 * x, 4) == 0)
                continue;
            ++changed;
            bool inside = false;
            for (int i = 0; i < 9; ++i)
                for (const auto& layer : list.inq_group(i)->layers)
                    inside = inside || layer->rect.contains(ZIntPoint(x, y));
            EXPECT_TRUE(inside) << x << "," << y;
        }
    // Without a lower limit the loop above would also pass if nothing had been painted.
    EXPECT_GT(changed, 100);
}

// Option 1 stands for the looks of group 0 and option 9 for those of group 8; 11 and 12 are the
// shadow masks of the upper and lower lid. Before a makeup folder is set, option 1 has no names,
// not even "none".
TEST(MakeupGroupList, TheEngineOffersTheGroupsAsOptionLists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(write_file(dir.filePath("mouth_soft_pink.makeup"), "x"));
    ASSERT_TRUE(write_file(dir.filePath("eye_long.makeup"), "x"));
    write_mask(dir.filePath("upper_wing.jpg"));
    Beautifier3 engine(false, false);
    EXPECT_TRUE(engine.inq_option_names(1).isEmpty());
    engine.set_makeup_folder(folder_of(dir), true);
    ASSERT_TRUE(engine.inq_makeup_groups());
    EXPECT_EQ(engine.inq_option_names(1), (QStringList{"none", "soft pink"}));
    EXPECT_EQ(engine.inq_option_names(9), (QStringList{"none", "long"}));
    EXPECT_EQ(engine.inq_option_names(11), (QStringList{"none", "wing"}));
    EXPECT_EQ(engine.inq_option_names(12), QStringList{"none"});
    // Starts at a later stage so that the fall to 5, caused by choosing a look, can be seen.
    engine.set_restart_stage(7);
    engine.set_option_by_name(1, "Soft Pink");
    EXPECT_EQ(engine.inq_option_name(1), "soft pink");
    EXPECT_EQ(engine.inq_restart_stage(), 5);
    engine.set_option_by_name(11, "wing");
    EXPECT_EQ(engine.inq_option_name(11), "wing");
    EXPECT_EQ(engine.inq_option_name(12), "none");

    // A missing folder leaves every product with "none" alone.
    QTemporaryDir other;
    engine.set_makeup_folder(ZFilePath(other.path() + "/missing/", true), true);
    EXPECT_EQ(engine.inq_option_names(1), QStringList{"none"});
    EXPECT_EQ(engine.inq_option_name(1), "none");
}
