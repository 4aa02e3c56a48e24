// The face editor's background model: a new background, its stacks, parameters, colour
// match, integer settings, extent and settings record; and its two working images in
// their mixed and unmixed forms.

#include "AuthoringTools/BodySculpting/FaceSettings/ChannelGains.h"
#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/PixelMapTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

std::shared_ptr<ZGeneralPixelMap> patterned(int width, int height, int type, int seed)
{
    auto map = std::make_shared<ZGeneralPixelMap>(width, height, type);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * map->bytes_per_pixel; ++i)
            map->row(y)[i] = uint8_t(seed + 7 * y + 13 * i + 1);
    return map;
}

using pixel_map_test::same_pixels;

// The 16-bit samples (or bytes) of pixel (x, y), four of them.
std::vector<uint32_t> pixel(const ZGeneralPixelMap& map, int x, int y)
{
    std::vector<uint32_t> out(4);
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = map.type == ZGeneralPixelMap::BGRA16
                             ? reinterpret_cast<const uint16_t*>(map.row(y))[4 * x + c]
                             : map.row(y)[4 * x + c];
    return out;
}

void set_pixel(ZGeneralPixelMap& map, int x, int y, std::vector<uint32_t> v)
{
    for (int c = 0; c < 4; ++c) {
        if (map.type == ZGeneralPixelMap::BGRA16)
            reinterpret_cast<uint16_t*>(map.row(y))[4 * x + c] = uint16_t(v[size_t(c)]);
        else
            map.row(y)[4 * x + c] = uint8_t(v[size_t(c)]);
    }
}

// Takes the program-error reports while alive.
class ErrorCatcher : public UtilityTestSupport::InstalledErrorOutput
{
public:
    bool report(const ZUString& message, const char* file, int line) override
    {
        messages.push_back(message.to_qstring().toStdString() + " @" + file + ":" + std::to_string(line));
        return false;
    }
    std::vector<std::string> messages;
};

// ---- the model -----------------------------------------------------------------------------

TEST(QZBackground, NewBackground)
{
    QZBackground bg;
    ASSERT_EQ(1u, bg.inq_stack(0).size());
    ASSERT_EQ(1u, bg.inq_stack(1).size());
    EXPECT_TRUE(bg.inq_stack(2).empty());
    const auto* first = dynamic_cast<const BGOriginalImageLayer*>(bg.inq_stack(0)[0].get());
    const auto* second = dynamic_cast<const BGOriginalImageLayer*>(bg.inq_stack(1)[0].get());
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, first->inq_role());
    EXPECT_EQ(1, second->inq_role());
    EXPECT_EQ(&bg, first->inq_owner());
    EXPECT_FALSE(bg.has_any_adjustments());
    // `mixed` set (the working images must be built), every other flag clear.
    EXPECT_TRUE(bg.inq_mixed_flag());
    EXPECT_FALSE(bg.is_enabled());
    EXPECT_FALSE(bg.inq_bt());
    EXPECT_FALSE(bg.is_redraw_needed());
    EXPECT_FALSE(bg.is_foreground_only());
    EXPECT_FALSE(bg.is_foreground_plain());
    EXPECT_FALSE(bg.is_overlay_enabled());
    EXPECT_EQ(0, bg.inq_owner_reference());
    EXPECT_EQ(nullptr, bg.inq_subject_mask());
    // Another stack index reads as an empty stack.
    EXPECT_TRUE(bg.inq_stack(3).empty());
    EXPECT_TRUE(bg.inq_stack(-1).empty());
}

TEST(QZBackground, InsertLayerPositions)
{
    const struct {
        int position;
        int expected_index;
    } cases[] = {{0, 0}, {1, 1}, {99, 2}, {2, 2}, {-1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        QZBackground bg;
        bg.insert_layer(bg.create_layer(BGLayer::KIND_FLAT_COLOUR), 0, -1);  // two elements
        std::shared_ptr<BGLayer> layer = bg.create_layer(BGLayer::KIND_GRADIENT);
        bg.insert_layer(layer, 0, c.position);
        ASSERT_EQ(3u, bg.inq_stack(0).size());
        EXPECT_EQ(layer, bg.inq_stack(0)[size_t(c.expected_index)]);
        EXPECT_TRUE(bg.is_redraw_needed());
    }
    // A null layer or a stack that does not exist is refused.
    QZBackground bg;
    bg.insert_layer(nullptr, 0, 0);
    bg.insert_layer(bg.create_layer(BGLayer::KIND_IMAGE), 3, 0);
    bg.insert_layer(bg.create_layer(BGLayer::KIND_IMAGE), -1, 0);
    EXPECT_EQ(1u, bg.inq_stack(0).size());
    EXPECT_FALSE(bg.is_redraw_needed());
}

TEST(QZBackground, AddNewLayerKinds)
{
    const struct {
        int stack, kind;
        bool added;
    } cases[] = {{0, 1, true}, {1, 2, true}, {2, 3, true}, {0, 0, false}, {0, 4, false},
                 {2, 5, false}, {0, -1, false}, {3, 1, false}, {-1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stack << " kind " << c.kind);
        QZBackground bg;
        const size_t before = bg.inq_stack(c.stack).size();
        std::shared_ptr<BGLayer> layer = bg.add_new_layer(c.stack, c.kind);
        EXPECT_EQ(c.added, layer != nullptr);
        EXPECT_EQ(c.added, bg.is_redraw_needed());
        if (!c.added) {
            EXPECT_EQ(before, bg.inq_stack(c.stack).size());
            for (int s = 0; s < QZBackground::STACK_COUNT; ++s)
                for (const auto& l : bg.inq_stack(s))
                    EXPECT_NE(nullptr, l);
            continue;
        }
        ASSERT_EQ(before + 1, bg.inq_stack(c.stack).size());
        EXPECT_EQ(layer, bg.inq_stack(c.stack).back());
        EXPECT_EQ(c.kind, layer->inq_type());
        EXPECT_EQ(&bg, layer->inq_owner());
    }
}

TEST(QZBackground, DefaultColourLayerAndLayerEditing)
{
    QZBackground bg;
    bg.add_default_color_layer();
    ASSERT_EQ(2u, bg.inq_stack(0).size());
    const auto* flat = dynamic_cast<const BGFlatColorLayer*>(bg.inq_stack(0)[1].get());
    ASSERT_NE(nullptr, flat);
    EXPECT_FLOAT_EQ(0.32f, flat->inq_colour().r);
    EXPECT_FLOAT_EQ(0.37f, flat->inq_colour().g);
    EXPECT_FLOAT_EQ(0.41f, flat->inq_colour().b);
    EXPECT_FLOAT_EQ(1.0f, flat->inq_colour().a);
    EXPECT_TRUE(bg.has_color_layer(0));
    EXPECT_FALSE(bg.has_color_layer(1));

    // Moving, removing, and removing what is not there.
    std::shared_ptr<BGLayer> moved = bg.inq_stack(0)[1];
    bg.move_layer(moved, 0, 0);
    EXPECT_EQ(moved, bg.inq_stack(0)[0]);
    bg.remove_layer(moved, 1);
    EXPECT_EQ(2u, bg.inq_stack(0).size());
    bg.remove_layer(moved, 0);
    ASSERT_EQ(1u, bg.inq_stack(0).size());
    EXPECT_EQ(BGLayer::KIND_ORIGINAL_IMAGE, bg.inq_stack(0)[0]->inq_type());

    // Image layers: empty paths found and removed, foreground image layers found.
    auto image = std::dynamic_pointer_cast<BGImageLayer>(bg.add_new_layer(0, BGLayer::KIND_IMAGE));
    auto named = std::dynamic_pointer_cast<BGImageLayer>(bg.add_new_layer(0, BGLayer::KIND_IMAGE));
    named->set_path(ZUString("sky.jpg"));
    EXPECT_EQ(1, bg.inq_first_empty_image_layer(0));
    EXPECT_EQ(-1, bg.inq_first_empty_image_layer(2));
    EXPECT_FALSE(bg.has_foreground_image_layer());
    bg.add_new_layer(1, BGLayer::KIND_IMAGE);
    EXPECT_TRUE(bg.has_foreground_image_layer());
    bg.remove_empty_image_layers();
    EXPECT_EQ(-1, bg.inq_first_empty_image_layer(0));
    ASSERT_EQ(2u, bg.inq_stack(0).size());
    EXPECT_EQ(named, bg.inq_stack(0)[1]);
    EXPECT_FALSE(bg.has_foreground_image_layer());

    // Copies of every stack, the clones keeping their owner.
    QZBackground other;
    other.copy_layers_from(bg);
    ASSERT_EQ(2u, other.inq_stack(0).size());
    EXPECT_NE(named, other.inq_stack(0)[1]);
    EXPECT_EQ(&bg, other.inq_stack(0)[1]->inq_owner());
    EXPECT_TRUE(other.is_redraw_needed());
    bg.copy_layers_from(bg);
    EXPECT_EQ(2u, bg.inq_stack(0).size());
}

TEST(QZBackground, ParameterQueries)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        int key;
        double value;
        bool background, any, foreground;
    } cases[] = {
        {0, 0.5, true, true, false},   {13, -1, true, true, false}, {14, 0.2, false, true, true},
        {24, 3, false, true, true},    {25, 1, false, true, false}, {26, -0.5, false, true, false},
        {5, 0.0, false, false, false}, {5, nan, true, true, false}, {20, nan, false, true, true},
        {27, 4, false, false, false},  {-1, 4, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.value);
        QZBackground bg;
        bg.set_parameter(c.key, c.value);
        EXPECT_EQ(c.background, bg.has_background_adjustments());
        EXPECT_EQ(c.any, bg.has_any_adjustments());
        EXPECT_EQ(c.foreground, bg.has_foreground_adjustments());
        EXPECT_TRUE(bg.is_redraw_needed());
        // A plain foreground ignores its parameters.
        bg.set_foreground_plain(true);
        EXPECT_FALSE(bg.has_foreground_adjustments());
        EXPECT_FALSE(bg.is_foreground_adjustable());
    }
    QZBackground bg;
    EXPECT_EQ(0.0, bg.inq_parameter(3));
    bg.set_parameter(3, 0.25);
    EXPECT_EQ(0.25, bg.inq_parameter(3));
    bg.clear_parameters();
    EXPECT_FALSE(bg.has_any_adjustments());
}

TEST(QZBackground, ColourMatch)
{
    QZBackground bg;
    double r0 = 0, r1 = 0, r2 = 0;
    bg.inq_color_match_gains(r0, r1, r2);
    EXPECT_EQ(1.0, r0);
    EXPECT_EQ(1.0, r1);
    EXPECT_EQ(1.0, r2);

    ZGeneralPixelMap picture(8, 8, ZGeneralPixelMap::BGRA8);
    picture.fill(ZFloatColour(0.8, 0.5, 0.2, 1.0));
    auto owned = std::make_unique<BodySculpting::ChannelGains>();
    owned->set_mean_colour(picture);
    BodySculpting::ChannelGains* gains = owned.get();
    bg.set_color_match(std::move(owned));

    // Key 24 leaves the gains alone; key 25 updates them.
    gains->set_gain(0, false, 7.0);
    bg.set_parameter(24, 0.5);
    EXPECT_EQ(7.0, gains->inq_gain(0, false));
    bg.set_parameter(25, 0.5);
    EXPECT_TRUE(gains->is_active());
    BodySculpting::ChannelGains expected;
    expected.set_mean_colour(picture);
    expected.update_gains(0.5, 0.0);
    bg.inq_color_match_gains(r0, r1, r2);
    EXPECT_DOUBLE_EQ(expected.inq_gain(0, false), r0);
    EXPECT_DOUBLE_EQ(expected.inq_gain(1, false), r1);
    EXPECT_DOUBLE_EQ(expected.inq_gain(2, false), r2);
    EXPECT_NE(1.0, r0);
    // Copying a parameter map updates the gains too.
    bg.copy_parameters_from({{25, 1.0}, {26, 0.5}});
    expected.update_gains(1.0, 0.5);
    EXPECT_DOUBLE_EQ(expected.inq_gain(2, false), gains->inq_gain(2, false));
}

TEST(QZBackground, AuxiliaryImageKeptWhileASettingIsSet)
{
    const struct {
        std::vector<std::pair<int, int>> settings;
        bool kept;
    } cases[] = {
        {{}, false}, {{{2, 3}}, true}, {{{0, 0}, {1, 0}, {2, 0}}, false}, {{{0, -1}}, true}, {{{2, 3}, {2, 0}}, false},
    };
    for (const auto& c : cases) {
        QZBackground bg;
        bg.set_auxiliary_image(patterned(2, 2, ZGeneralPixelMap::Alpha8, 1));
        for (const auto& [key, value] : c.settings)
            bg.set_int_setting(key, value);
        bg.release_unused_auxiliary_image();
        EXPECT_EQ(c.kept, bg.inq_auxiliary_image() != nullptr) << c.settings.size();
    }
    QZBackground bg;
    bg.copy_int_settings_from({{1, 5}});
    EXPECT_EQ(5, bg.inq_int_setting(1));
    EXPECT_EQ(0, bg.inq_int_setting(0));
    EXPECT_FALSE(bg.is_redraw_needed());
}

TEST(QZBackground, ImageReleasesAndReset)
{
    QZBackground bg;
    bg.set_subject_mask(patterned(5, 4, ZGeneralPixelMap::Alpha8, 1));
    EXPECT_EQ(5, bg.inq_mask_width());
    EXPECT_EQ(4, bg.inq_mask_height());
    bg.set_unmixed_background(patterned(5, 4, ZGeneralPixelMap::BGRA8, 2));
    bg.set_unmixed_foreground(patterned(5, 4, ZGeneralPixelMap::BGRA8, 3));
    bg.set_auxiliary_image(patterned(5, 4, ZGeneralPixelMap::Alpha8, 4));
    bg.set_mixed_flag(false);
    EXPECT_FALSE(bg.is_redraw_needed());

    bg.reset_images();
    EXPECT_EQ(nullptr, bg.inq_unmixed_background());
    EXPECT_EQ(nullptr, bg.inq_unmixed_foreground());
    EXPECT_NE(nullptr, bg.inq_subject_mask());
    EXPECT_TRUE(bg.inq_mixed_flag());
    EXPECT_TRUE(bg.inq_bt());
    EXPECT_TRUE(bg.is_enabled());
    EXPECT_TRUE(bg.is_redraw_needed());

    bg.release_all_images();
    EXPECT_FALSE(bg.has_subject_mask());
    EXPECT_EQ(nullptr, bg.inq_auxiliary_image());
    EXPECT_EQ(0, bg.inq_mask_width());
}

TEST(QZBackground, Extent)
{
    QZBackground bg;
    EXPECT_EQ(ZIntRect(-50, -25, 152, 75), bg.inq_extent(101, 50));
    EXPECT_TRUE(bg.inq_image_layers_bounds().is_empty());
    // An image layer of height 40 centred at (300, 10) (square while its picture is
    // unread) widens the extent; one in stack 1 as well, but only stack 0 counts for
    // the image-layer bounds.
    auto image = std::dynamic_pointer_cast<BGImageLayer>(bg.add_new_layer(0, BGLayer::KIND_IMAGE));
    image->set_centre(ZDoublePoint(300, 10));
    image->set_height(40);
    EXPECT_EQ(ZIntRect(280, -10, 320, 30), bg.inq_image_layers_bounds());
    EXPECT_EQ(ZIntRect(-50, -25, 320, 75), bg.inq_extent(101, 50));
    auto other = std::dynamic_pointer_cast<BGImageLayer>(bg.add_new_layer(2, BGLayer::KIND_IMAGE));
    other->set_centre(ZDoublePoint(0, -100));
    other->set_height(10);
    EXPECT_EQ(ZIntRect(-50, -105, 320, 75), bg.inq_extent(101, 50));
    EXPECT_EQ(ZIntRect(280, -10, 320, 30), bg.inq_image_layers_bounds());
    // A quarter turn of a square keeps its box.
    image->set_rotation(M_PI / 2);
    EXPECT_EQ(ZIntRect(280, -10, 320, 30), bg.inq_image_layers_bounds());
    // Extreme sizes stay inside the 32-bit range.
    const ZIntRect huge = QZBackground().inq_extent(std::numeric_limits<int32_t>::max(), 4);
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), huge.right);
}

TEST(QZBackground, FlagsAndPlacementInvalidate)
{
    QZBackground bg;
    bg.set_enabled(true);
    EXPECT_FALSE(bg.is_redraw_needed());
    bg.set_option_flag(false);
    EXPECT_FALSE(bg.is_refresh_pending());
    bg.set_option_flag(true);
    EXPECT_TRUE(bg.inq_option_flag());
    EXPECT_TRUE(bg.is_refresh_pending());
    bg.clear_refresh_pending();
    EXPECT_FALSE(bg.is_refresh_pending());
    bg.set_reference_value(42);
    EXPECT_EQ(42, bg.inq_reference_value());
    bg.set_placement(ZSimilarity(ZDoublePoint(3, 4), 0.0, 2.0));
    EXPECT_TRUE(bg.is_redraw_needed());
    EXPECT_EQ(2.0, bg.inq_placement().scale);
}

// ---- the settings record -----------------------------------------------------------------------

// The record written and read back through a stream, as the project carries it.
QZRecord through_stream(const QZRecord& record)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        record.write(out);
    }
    const int size = int(buffer.size);
    ZRMemory in(&buffer);
    QZRecord back;
    EXPECT_EQ(0, back.read(in, size));
    return back;
}

TEST(QZBackground, SettingsRecord)
{
    const struct {
        const char* name;
        std::vector<std::pair<const char*, double>> doubles;
        std::vector<std::pair<const char*, bool>> bools;
        bool enabled, bt;
        int gb;
    } cases[] = {
        {"empty record", {}, {}, true, false, 0},
        {"EN clear, BT set", {}, {{"EN", false}, {"BT", true}}, false, true, 0},
        {"GB 2.5 rounds down", {{"GB", 2.5}}, {}, true, false, 2},
        {"GB 2.75", {{"GB", 2.75}}, {}, true, false, 3},
        {"GB -2.5", {{"GB", -2.5}}, {}, true, false, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QZRecord record;
        for (const auto& [key, value] : c.doubles)
            record.add_double(key, value);
        for (const auto& [key, value] : c.bools)
            record.add_bool(key, value);
        QZBackground bg;
        bg.set_bt(true);
        bg.read_settings(through_stream(record));
        EXPECT_EQ(c.enabled, bg.is_enabled());
        EXPECT_EQ(c.bt, bg.inq_bt());
        EXPECT_EQ(c.gb, bg.inq_int_setting(0));
        EXPECT_EQ(1u, bg.inq_stack(0).size());
    }

    // Written and read back: settings, flags and every parameter.
    QZBackground bg;
    bg.set_int_setting(2, 7);
    bg.set_enabled(true);
    bg.set_parameter(11, 0.25);
    bg.set_parameter(26, -0.5);
    QZRecord record;
    bg.write_settings(record);
    QZBackground back;
    back.read_settings(through_stream(record));
    EXPECT_EQ(7, back.inq_int_setting(2));
    EXPECT_TRUE(back.is_enabled());
    EXPECT_FALSE(back.inq_bt());
    EXPECT_EQ(bg.inq_parameters(), back.inq_parameters());

    // An older record carrying a flat colour layer and its opacity.
    QZRecord old;
    old.add_byte("RT", 2);
    old.add_colour("BC", ZFloatColour(0.5, 0.25, 0.0, 1.0));
    old.add_double("BG", 0.5);
    QZBackground legacy;
    legacy.read_settings(through_stream(old));
    ASSERT_EQ(2u, legacy.inq_stack(0).size());
    EXPECT_EQ(BGLayer::KIND_FLAT_COLOUR, legacy.inq_stack(0)[1]->inq_type());
    EXPECT_EQ(0.5, legacy.inq_stack(0)[1]->inq_opacity());
}

TEST(QZBackground, RecordValuesThatAreNotNumbersAreSkipped)
{
    // Records written by hand (not through the 16.16 stream form) may carry any double.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QZRecord record;
    record.add_double("GB", nan);
    record.add_double("GE", 1e12);
    record.add_double("GS", -inf);
    record.add_double("IB", inf);
    record.add_double("IC", nan);
    record.add_double("ID", 0.5);
    QZBackground bg;
    bg.read_settings(record);
    EXPECT_TRUE(bg.inq_int_settings().empty());
    EXPECT_EQ(1u, bg.inq_parameters().size());
    EXPECT_EQ(0.5, bg.inq_parameter(7));
    // A layer's opacity is never a NaN.
    auto layer = bg.create_layer(BGLayer::KIND_FLAT_COLOUR);
    layer->set_opacity(nan);
    EXPECT_EQ(1.0, layer->inq_opacity());
}

// ---- working images ----------------------------------------------------------------------------

class QZBackgroundWorkingImageDepths : public testing::TestWithParam<int>
{
};

TEST_P(QZBackgroundWorkingImageDepths, UnmixingAMissingImageCopiesThePicture)
{
    const int type = GetParam();
    QZBackground bg;
    auto picture = patterned(6, 5, type, 3);
    bg.set_mixed(false, picture, nullptr);
    EXPECT_FALSE(bg.inq_mixed_flag());
    for (auto image : {bg.inq_unmixed_background(), bg.inq_unmixed_foreground()}) {
        ASSERT_NE(nullptr, image);
        EXPECT_NE(picture, image);
        ZGeneralPixelMap expected(*picture);
        expected.fill_alpha_max();
        EXPECT_TRUE(same_pixels(expected, *image));
    }
    // The picture is not changed.
    EXPECT_TRUE(same_pixels(*patterned(6, 5, type, 3), *picture));
}

TEST_P(QZBackgroundWorkingImageDepths, MixingKeepsOnlyDifferingPixels)
{
    const int type = GetParam();
    const uint32_t full = type == ZGeneralPixelMap::BGRA16 ? 65535 : 255;
    auto picture = patterned(6, 5, type, 3);
    picture->fill_alpha_max();

    // Identical: released. One red sample differs: only that pixel stays. Only alpha
    // differs: released (alpha is not compared).
    const struct {
        const char* name;
        int channel;  // -1: no change
        bool kept;
    } cases[] = {{"identical", -1, false}, {"red differs", 2, true}, {"alpha differs", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QZBackground bg;
        bg.set_mixed(false, picture, nullptr);
        auto member = bg.inq_unmixed_background();
        std::vector<uint32_t> changed = pixel(*member, 4, 2);
        if (c.channel >= 0) {
            changed[size_t(c.channel)] = (changed[size_t(c.channel)] + 1) % full;
            set_pixel(*member, 4, 2, changed);
        }
        bg.set_mixed(true, picture, nullptr);
        EXPECT_TRUE(bg.inq_mixed_flag());
        EXPECT_EQ(nullptr, bg.inq_unmixed_foreground());
        ASSERT_EQ(c.kept, bg.inq_unmixed_background() != nullptr);
        if (!c.kept)
            continue;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const std::vector<uint32_t> p = pixel(*member, x, y);
                if (x == 4 && y == 2)
                    EXPECT_EQ(changed, p);
                else
                    EXPECT_EQ(std::vector<uint32_t>(4, 0), p) << x << "," << y;
            }
        // Unmixed again: the picture around the one override.
        bg.set_mixed(false, picture, nullptr);
        ZGeneralPixelMap expected(*picture);
        set_pixel(expected, 4, 2, changed);
        EXPECT_TRUE(same_pixels(expected, *bg.inq_unmixed_background()));
    }
}

TEST_P(QZBackgroundWorkingImageDepths, HolesAndBlackTransparentOverridesAreFilled)
{
    const int type = GetParam();
    const uint32_t full = type == ZGeneralPixelMap::BGRA16 ? 65535 : 255;
    auto picture = patterned(4, 3, type, 9);
    auto member = patterned(4, 3, type, 1);
    set_pixel(*member, 1, 1, {0, 0, 0, 0});
    set_pixel(*member, 2, 0, {0, 0, 0, 1});  // not a hole
    QZBackground bg;
    bg.set_unmixed_foreground(member);
    bg.set_mixed_flag(true);
    bg.set_mixed(false, picture, nullptr);
    std::vector<uint32_t> want = pixel(*picture, 1, 1);
    want[3] = full;
    EXPECT_EQ(want, pixel(*member, 1, 1));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 1}), pixel(*member, 2, 0));
    EXPECT_EQ(pixel(*patterned(4, 3, type, 1), 3, 2), pixel(*member, 3, 2));
}

INSTANTIATE_TEST_SUITE_P(Depths, QZBackgroundWorkingImageDepths, testing::Values(int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)));

TEST(QZBackgroundWorkingImages, MismatchesLeaveTheImageAlone)
{
    auto picture = patterned(6, 5, ZGeneralPixelMap::BGRA8, 3);
    const struct {
        const char* name;
        std::shared_ptr<ZGeneralPixelMap> other;
    } cases[] = {
        {"other size", patterned(5, 5, ZGeneralPixelMap::BGRA8, 3)},
        {"other type", patterned(6, 5, ZGeneralPixelMap::BGRA16, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool mixing : {true, false}) {
            QZBackground bg;
            auto member = patterned(6, 5, ZGeneralPixelMap::BGRA8, 3);
            bg.set_unmixed_background(member);
            bg.set_mixed_flag(!mixing);
            bg.set_mixed(mixing, c.other, nullptr);
            EXPECT_EQ(member, bg.inq_unmixed_background());
            EXPECT_TRUE(same_pixels(*patterned(6, 5, ZGeneralPixelMap::BGRA8, 3), *member));
        }
    }
    // A member that is the picture itself is released by mixing.
    QZBackground bg;
    bg.set_unmixed_background(picture);
    bg.set_mixed_flag(false);
    bg.set_mixed(true, picture, nullptr);
    EXPECT_EQ(nullptr, bg.inq_unmixed_background());
}

TEST(QZBackgroundWorkingImages, WithoutAColourPictureTheImagesStayToBeBuilt)
{
    QZBackground bg;
    bg.set_mixed(false, nullptr, nullptr);
    EXPECT_TRUE(bg.inq_mixed_flag());
    bg.set_mixed(false, patterned(4, 4, ZGeneralPixelMap::Alpha8, 1), nullptr);
    EXPECT_TRUE(bg.inq_mixed_flag());
    EXPECT_EQ(nullptr, bg.inq_unmixed_background());
    auto picture = patterned(4, 4, ZGeneralPixelMap::BGRA8, 1);
    bg.set_mixed(false, picture, nullptr);
    EXPECT_FALSE(bg.inq_mixed_flag());
    ASSERT_NE(nullptr, bg.inq_unmixed_background());
    ASSERT_NE(nullptr, bg.inq_unmixed_foreground());
}

TEST(QZBackgroundWorkingImages, UnmixingTwiceChangesNothingTheSecondTime)
{
    auto first = patterned(4, 4, ZGeneralPixelMap::BGRA8, 1);
    auto second = patterned(4, 4, ZGeneralPixelMap::BGRA8, 50);
    QZBackground bg;
    bg.set_mixed(false, first, nullptr);
    auto member = bg.inq_unmixed_background();
    const ZGeneralPixelMap before(*member);
    const uint64_t generation = bg.inq_picture_generation();
    bg.set_mixed(false, second, nullptr);
    EXPECT_EQ(member, bg.inq_unmixed_background());
    EXPECT_TRUE(same_pixels(before, *member));
    EXPECT_EQ(generation, bg.inq_picture_generation());
}

TEST(QZBackgroundWorkingImages, GreyImagesAreReported)
{
    ErrorCatcher catcher;
    auto member = patterned(4, 3, ZGeneralPixelMap::Alpha8, 1);
    auto picture = patterned(4, 3, ZGeneralPixelMap::Alpha8, 2);
    QZBackground bg;
    bg.set_unmixed_background(member);
    bg.get_unmixed_image(QZBackground::WorkingImage::Background, picture, nullptr);
    ASSERT_EQ(1u, catcher.messages.size());
    EXPECT_EQ("QZBackground::get_unmixed_image(): Unexpected image format @QZBackground:1194", catcher.messages[0]);
    EXPECT_TRUE(same_pixels(*patterned(4, 3, ZGeneralPixelMap::Alpha8, 1), *member));
    // A grey picture never becomes a working image.
    bg.get_unmixed_image(QZBackground::WorkingImage::Foreground, picture, nullptr);
    EXPECT_EQ(nullptr, bg.inq_unmixed_foreground());
}

} // namespace

// ---- composition ---------------------------------------------------------------------------

// A background of the default gradient with a picture over its left half, composed for the
// whole photograph: the gradient's white is where the picture's top is, at the top of the
// picture as it is seen (pixel maps keep the picture's bottom row first), and its black at
// the bottom.
TEST(QZBackgroundComposition, TheDefaultGradientIsWhiteAtThePicturesTop)
{
    constexpr int W = 40, H = 30;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The picture as seen: red over its top half, blue over its bottom half.
    QImage seen(20, H, QImage::Format_ARGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 20; ++x)
            seen.setPixel(x, y, y < H / 2 ? qRgb(220, 20, 20) : qRgb(20, 20, 220));
    const QString file = dir.filePath(QStringLiteral("halves.png"));
    ASSERT_TRUE(seen.save(file));

    const auto photograph = patterned(W, H, ZGeneralPixelMap::BGRA8, 5);
    QZBackground bg;
    auto mask = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
    mask->clear();
    bg.set_subject_mask(mask);
    bg.set_unmixed_background(std::make_shared<ZGeneralPixelMap>(*photograph));
    bg.set_unmixed_foreground(std::make_shared<ZGeneralPixelMap>(*photograph));
    bg.set_mixed_flag(false);
    ASSERT_NE(nullptr, bg.add_new_layer(0, BGLayer::KIND_GRADIENT));
    auto picture = std::dynamic_pointer_cast<BGImageLayer>(bg.add_new_layer(0, BGLayer::KIND_IMAGE));
    ASSERT_NE(nullptr, picture);
    picture->set_path(ZUString(file.toUtf8().constData()));
    picture->set_centre({10, H / 2.0});
    picture->set_height(H);

    const std::shared_ptr<ZGeneralPixelMap> out = bg.render(photograph, nullptr, ZIntRect(0, 0, W, H), false);
    ASSERT_NE(nullptr, out);
    ASSERT_NE(photograph, out);
    const int top = H - 1, bottom = 0;  // stored rows
    // The picture stands upright: red at its top.
    EXPECT_GT(pixel(*out, 5, top)[2], 180u);
    EXPECT_LT(pixel(*out, 5, top)[0], 60u);
    EXPECT_GT(pixel(*out, 5, bottom)[0], 180u);
    EXPECT_LT(pixel(*out, 5, bottom)[2], 60u);
    // The gradient beside it: white at the top, black at the bottom, darkening downwards.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(pixel(*out, 30, top)[size_t(c)], 245u) << c;
        EXPECT_LE(pixel(*out, 30, bottom)[size_t(c)], 10u) << c;
        for (int y = 1; y < H; ++y)
            EXPECT_GE(pixel(*out, 30, y)[size_t(c)], pixel(*out, 30, y - 1)[size_t(c)]) << c << " row " << y;
    }
}

// A background blurred but for a sharp line a fifth of the way down the picture as it is
// seen ("BY" 0.2), over an upright picture of thin vertical stripes, composed for the whole
// photograph and for its upper half: the stripes stay sharp along the line at the top
// fifth (pixel maps keep the picture's bottom row first, so it is stored row H - 1 - 20),
// and are blurred at the mirrored row a fifth of the way up from the bottom.
TEST(QZBackgroundComposition, TheSharpLineOfTheBlurIsMeasuredFromThePicturesTop)
{
    constexpr int W = 40, H = 100;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage seen(W, H, QImage::Format_ARGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            seen.setPixel(x, y, x % 4 < 2 ? qRgb(250, 250, 250) : qRgb(5, 5, 5));
    const QString file = dir.filePath(QStringLiteral("stripes.png"));
    ASSERT_TRUE(seen.save(file));

    const auto photograph = patterned(W, H, ZGeneralPixelMap::BGRA8, 5);
    QZBackground bg;
    auto mask = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
    mask->clear();
    bg.set_subject_mask(mask);
    bg.set_unmixed_background(std::make_shared<ZGeneralPixelMap>(*photograph));
    bg.set_unmixed_foreground(std::make_shared<ZGeneralPixelMap>(*photograph));
    bg.set_mixed_flag(false);
    auto picture = std::dynamic_pointer_cast<BGImageLayer>(bg.add_new_layer(0, BGLayer::KIND_IMAGE));
    ASSERT_NE(nullptr, picture);
    picture->set_path(ZUString(file.toUtf8().constData()));
    picture->set_centre({W / 2.0, H / 2.0});
    picture->set_height(H);
    bg.set_parameter(11, 0.04);  // "BL": a radius of 4 pixels
    bg.set_parameter(12, 0.1);   // "BS": full blur 10 rows from the line
    bg.set_parameter(13, 0.2);   // "BY": the line 20 rows below the top as seen

    // How far apart the stripes of a stored row are: 245 sharp, near 0 blurred.
    const auto contrast = [](const ZGeneralPixelMap& map, int row) {
        double sum = 0;
        for (int x = 4; x + 2 < map.width - 4; ++x)
            sum += std::abs(int(pixel(map, x, row)[1]) - int(pixel(map, x + 2, row)[1]));
        return sum / double(map.width - 10);
    };
    const struct {
        ZIntRect rect;
        int line;    // the composite's stored row of the sharp line
        int mirror;  // its row a fifth of the way up from the picture's bottom, if it shows
    } cases[] = {
        {ZIntRect(0, 0, W, H), H - 1 - 20, 20},
        // The upper half as seen: stored rows 50 to 99.
        {ZIntRect(0, H / 2, W, H), H / 2 - 1 - 20, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.rect.top << " to " << c.rect.bottom);
        const std::shared_ptr<ZGeneralPixelMap> out = bg.render(photograph, nullptr, c.rect, false);
        ASSERT_NE(nullptr, out);
        ASSERT_NE(photograph, out);
        ASSERT_EQ(out->height, c.rect.inq_height());
        EXPECT_GT(contrast(*out, c.line), 200.0);
        // Well off the line, above and below it as seen, the stripes are blurred.
        EXPECT_LT(contrast(*out, c.line + 15), 120.0);
        EXPECT_LT(contrast(*out, c.line - 15), 120.0);
        if (c.mirror >= 0)
            EXPECT_LT(contrast(*out, c.mirror), 120.0);
    }
}
