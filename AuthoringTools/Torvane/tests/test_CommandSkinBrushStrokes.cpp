/*
 * Brush strokes on a person's skin are turned into undoable commands here, and the pixels they
 * leave are compared with exact integer rules. A stroke gathers as a mask in the brush engine. A
 * command is then built from a context pointing at engine, body and retexturer, and pushing it on
 * the undo stack applies it to the edit map and, for retouching tools, to the retextured layer.
 * The command must be built while the engine still holds the stroke; the engine's mask is reset
 * after the push. Undo and redo are judged by comparing whole maps byte for byte.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinApplyRetextureBrush.h"
#include "AuthoringTools/Torvane/Modes/CommandSkinMarkupApplyBrush.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/TorsoTemplateTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace BodySculpting;
using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VImage;

namespace {

// Width and height differ on purpose of the checks: code that swaps rows and columns would read
// the wrong pixels.
constexpr int W = 96;
constexpr int H = 72;

// Copies the pixel bytes row by row, so that two maps can be compared by value and a state kept
// while the live map goes on changing.
std::vector<uint8_t> bytes_of(const ZGeneralPixelMap& map)
{
    std::vector<uint8_t> out;
    // Only width times bytes per pixel is taken from a row, so padding at a row's end cannot make
    // equal pictures differ.
    const int n = map.width * map.bytes_per_pixel;
    for (int y = 0; y < map.height; ++y)
        out.insert(out.end(), map.row(y), map.row(y) + n);
    return out;
}

// A one-pixel-high BGRA map of the given channel values (alpha 1234 or 77).
ZGeneralPixelMap pixels(int type, std::initializer_list<int> values)
{
    // The map's constructor takes width before height, while VImage below takes rows before
    // columns.
    ZGeneralPixelMap map(int(values.size()), 1, type);
    int x = 0;
    for (int v : values) {
        for (int c = 0; c < 4; ++c) {
            // Colour channel c gets v + c, so mixed-up channels show: 200 in 8 bits gives 200,
            // 201, 202 and alpha 77. In 8 bits v must not exceed 253, or the cast to a byte wraps.
            const int value = c == 3 ? (type == ZGeneralPixelMap::BGRA16 ? 1234 : 77) : v + c;
            if (type == ZGeneralPixelMap::BGRA16)
                reinterpret_cast<uint16_t*>(map.row(0))[4 * x + c] = uint16_t(value);
            else
                map.row(0)[4 * x + c] = uint8_t(value);
        }
        ++x;
    }
    return map;
}

// Reads channel c of pixel x in row 0 at the map's own depth; the other rows are out of its reach.
int channel(const ZGeneralPixelMap& map, int x, int c)
{
    return map.type == ZGeneralPixelMap::BGRA16 ? reinterpret_cast<const uint16_t*>(map.row(0))[4 * x + c]
                                                : map.row(0)[4 * x + c];
}

// One byte per pixel in a single row, to lie over a map made by pixels() with as many values.
ZGeneralPixelMap mask_of(std::initializer_list<int> values)
{
    ZGeneralPixelMap mask(int(values.size()), 1, ZGeneralPixelMap::Alpha8);
    int x = 0;
    for (int v : values)
        mask.row(0)[x++] = uint8_t(v);
    return mask;
}

// A photograph, its retexturer with layers and a person whose skin map is neutral.
struct StrokeProject
{
    // With `sixteen`, the photograph has 16 bits a channel with low bytes of their own.
    explicit StrokeProject(bool sixteen = false)
    {
        // The pattern's values run from 40 to 209, which leaves room both for darkening and for
        // lightening without reaching black or white.
        VImage picture(H, W, 3);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                for (int l = 0; l < 3; ++l)
                    picture.set(r, c, l, static_cast<unsigned char>(40 + (r * 2 + c * 3 + l * 31) % 170));
        project = std::make_unique<BodyModelProject>(picture);
        if (sixteen) {
            // The original is changed in place, before the retexturer and the engine are built
            // from the project.
            ZGeneralPixelMap& o = *project->inq_image()->inq_original_image();
            o.convert_to_16bit();
            // The exclusive-or touches only the low byte, as the operand is masked with 0xff: for
            // x = 1, y = 1 it is 48. Here x counts channels, so alpha is altered too. The values
            // are then no longer plain 8-bit levels spread to 16 bits, and a loss of the low byte
            // would show.
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width * 4; ++x)
                    reinterpret_cast<uint16_t*>(o.row(y))[x] ^= static_cast<uint16_t>((x * 37 + y * 11) & 0xff);
            // The pyramid was made from the picture before these changes, and the engine below is
            // built on it.
            project->inq_image()->rebuild_pyramid();
        }
        // A pointer into the project's image, not a copy; it stays usable only while the project
        // lives.
        original = project->inq_image()->inq_original_image();
        retexturer = std::make_unique<ImageRetexturer>(project.get(), 4.0, true);
        retexturer->reset_layers(false);
        // One constant probability for the whole picture, so that the edit map has the same
        // starting value everywhere; the tests count on 64.
        VImage probability(H, W);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                *probability.inq_ptr(r, c, 0) = 200;
        body.set_skin_map(SkinMap(probability));
        engine = std::make_unique<SkinBrushEngine>(*project->inq_image()->inq_image_pyramid(), 6.0, VEllipse());
    }

    // The context borrows everything: raw pointers to the members, and callbacks that capture
    // this. The project must therefore outlive the commands and stay where it is in memory. The
    // tests declare the undo stack after the project, so the stack and its commands go first.
    SkinStrokeContext context(bool section_on)
    {
        SkinStrokeContext c;
        c.engine = engine.get();
        c.body = &body;
        c.section_on = section_on;
        c.retexturer = retexturer.get();
        c.original = original;
        c.set_section_on = [this](bool on) { section_calls.push_back(on); };
        c.after_change = [this] { ++refreshes; };
        return c;
    }

    // Starts a fresh stroke with the given tool and dabs at the points in picture coordinates.
    // This fills the engine's mask; the test still has to build a command and push it.
    void stroke(const char* tool, std::initializer_list<std::pair<int, int>> points)
    {
        engine->set_tool(tool);
        engine->clear_stroke();
        for (auto [x, y] : points)
            engine->dab(x, y);
    }

    const ZGeneralPixelMap& edits() { return *body.inq_skin_map().inq_edit_map(); }
    // The edit map's and the retextured layer's bytes.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> state() { return {bytes_of(edits()), bytes_of(layer())}; }
    // Undo then redo, twice: every undo gives `start` back, every redo `done`.
    void expect_exact_undo_redo(QUndoStack& stack, const std::pair<std::vector<uint8_t>, std::vector<uint8_t>>& start,
                                const std::pair<std::vector<uint8_t>, std::vector<uint8_t>>& done)
    {
        // The second round shows that an undo or redo does not use up the data the next one needs.
        // The stack is left in the redone state.
        for (int round = 0; round < 2; ++round) {
            stack.undo();
            EXPECT_TRUE(state() == start) << "undo " << round;
            stack.redo();
            EXPECT_TRUE(state() == done) << "redo " << round;
        }
    }
    // Refers to the live layer, so a test that wants to keep a state has to take bytes_of it.
    const ZGeneralPixelMap& layer() const { return *retexturer->inq_retextured(); }

    // Members are destroyed in reverse order; declared first, the project outlives the retexturer
    // and the engine built on it.
    std::unique_ptr<BodyModelProject> project;
    const ZGeneralPixelMap* original = nullptr;
    std::unique_ptr<ImageRetexturer> retexturer;
    BodyModel body;
    std::unique_ptr<SkinBrushEngine> engine;
    // The values the commands passed to set_section_on, in order of the calls.
    std::vector<bool> section_calls;
    // Counts after_change calls; the tests expect one for the push and one for each undo and redo.
    int refreshes = 0;
};

} // namespace

// Calls the pixel rule directly on one-row maps, without project, engine or undo stack, once per
// bit depth.
TEST(CommandSkinApplyRetextureBrush, RetouchRulesIn8And16Bits)
{
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        SCOPED_TRACE(type);
        const bool sixteen = type == ZGeneralPixelMap::BGRA16;
        // 257 is 65535 / 255, so 51400 is the same brightness in 16 bits as 200 in 8.
        const int v = sixteen ? 200 * 257 : 200;
        const ZGeneralPixelMap before = pixels(type, {v, v, v});
        // Burn at full strength and mask: x 0.92; dodge: 0.2 of the way to white.
        ZGeneralPixelMap full = mask_of({255, 0, 255});
        // Burn multiplies by 1 - 0.08 where the mask is 255: 200 becomes 184 and 51400 becomes
        // 47288.
        auto burnt = CommandSkinApplyRetextureBrush::retouch(SkinToolBurn, 1.0, before, full, nullptr);
        ASSERT_NE(burnt, nullptr);
        EXPECT_EQ(channel(*burnt, 0, 0), sixteen ? 47288 : 184);
        EXPECT_EQ(channel(*burnt, 1, 0), v);  // mask 0: unchanged
        EXPECT_EQ(channel(*burnt, 0, 3), channel(before, 0, 3));
        // Dodge mixes in a fifth of white: 0.2 * 255 + 0.8 * 200 = 51 + 160 = 211, and in 16 bits
        // 13107 + 41120 = 54227.
        auto dodged = CommandSkinApplyRetextureBrush::retouch(SkinToolDodge, 1.0, before, full, nullptr);
        EXPECT_EQ(channel(*dodged, 0, 0), sixteen ? 13107 + 41120 : 211);
        EXPECT_EQ(channel(*dodged, 2, 3), channel(before, 2, 3));
        // Restore at half strength: the mask becomes 127 and the pixel about half and half.
        const int o = sixteen ? 40 * 257 : 40;
        const ZGeneralPixelMap source = pixels(type, {o, o, o});
        ZGeneralPixelMap half = mask_of({255, 0, 3});
        // Restore is the case that needs a source map. It also writes the strength into the
        // caller's mask, cutting off fractions: 255 becomes 127 and 3 becomes 1.
        auto restored = CommandSkinApplyRetextureBrush::retouch(SkinToolRestore, 0.5, before, half, &source);
        EXPECT_EQ(half.row(0)[0], 127);
        EXPECT_EQ(half.row(0)[2], 1);
        // The scaled mask is the source's weight and the rest stays with the old pixel. In 8 bits,
        // channel 0 gives 200 * 128 / 255 + 40 * 127 / 255 = 120.3, cut to 120. The added 1e-7
        // keeps a whole result from falling one short through rounding in floating point.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(channel(*restored, 0, c), int((v + c) * 128 / 255.0 + (o + c) * 127 / 255.0 + 1e-7));
        EXPECT_EQ(channel(*restored, 1, 0), v);
        EXPECT_EQ(channel(*restored, 0, 3), channel(before, 0, 3));
        // Remove blemish with a mask below 128 everywhere changes nothing.
        ZGeneralPixelMap low = mask_of({127, 100, 0});
        auto kept = CommandSkinApplyRetextureBrush::retouch(SkinToolRemoveBlemish, 1.0, before, low, nullptr);
        EXPECT_EQ(bytes_of(*kept), bytes_of(before));
    }
    // The argument true selects dodge and false burn, the two factors behind the numbers above.
    EXPECT_EQ(CommandSkinApplyRetextureBrush::inq_dodge_burn_factor(true), 0.2);
    EXPECT_EQ(CommandSkinApplyRetextureBrush::inq_dodge_burn_factor(false), 0.08);
}

// Follows one burn stroke from the engine through the command to both maps, then back and forth on
// the undo stack.
TEST(CommandSkinApplyRetextureBrush, BurnStrokeRedoUndoRedoIsByteIdentical)
{
    StrokeProject p;
    const auto start = p.state();
    p.stroke("burn", {{30, 30}, {36, 32}});
    // Rectangle and mask are taken now because the engine's stroke is reset further down, while
    // the checks still need them.
    const ZIntRect rect = p.engine->inq_stroke_rect();
    const ZGeneralPixelMap stroke_mask(p.engine->inq_stroke_mask());
    QUndoStack stack;
    auto* command = new CommandSkinApplyRetextureBrush(p.context(false));
    // QUndoStack tries to merge neighbouring commands only if their ids are equal and not -1.
    // Retexture commands use 22 and markup commands 21, so the two kinds are not merged with each
    // other.
    EXPECT_EQ(command->id(), 22);
    EXPECT_EQ(command->inq_rect(), rect);
    EXPECT_FALSE(command->has_layer());  // no torso layers in this project
    // push() takes ownership and calls redo() at once, so this line is what applies the stroke.
    stack.push(command);
    // From here the engine no longer has the stroke; undo and redo must work from what the command
    // kept.
    p.engine->reset_stroke_mask();
    // The context said the section was off, so applying the stroke switched it on.
    EXPECT_EQ(p.section_calls, std::vector<bool>({true}));
    // Every pixel of the layer against the rule; the markup raised to the dodge/burn level.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The photograph can serve as the old value because no earlier stroke has changed the
            // layer. With m = 128 and an old value of 100 the factor is about 0.9598, and 95.98 is
            // cut to 95.
            const int m = stroke_mask.row(y)[x];
            for (int c = 0; c < 4; ++c) {
                const int was = p.original->row(y)[4 * x + c];
                const int want = m == 0 || c == 3 ? was : int((1.0 - m * 0.08 / 255.0) * was + 1e-7);
                ASSERT_EQ(p.layer().row(y)[4 * x + c], want) << x << "," << y << "," << c;
            }
            // The markup rises from 64 by the mask value and stops at 127: a mask of 30 gives 94,
            // while 63 and above give 127.
            ASSERT_EQ(p.edits().row(y)[x], m == 0 ? 64 : m < 64 ? 64 + m : 127) << x << "," << y;
        }
    const auto done = p.state();
    EXPECT_NE(done.second, start.second);
    p.expect_exact_undo_redo(stack, start, done);
    // Undo puts the section back to off and redo switches it on again, hence the alternating
    // values after the first push.
    EXPECT_EQ(p.section_calls, std::vector<bool>({true, false, true, false, true}));
    EXPECT_EQ(p.refreshes, 5);
}

// In a 16-bit project, burn and dodge strokes change every channel by the rule (W = 65535)
// and leave alpha alone; undo gives the layer and the edit map back, redo the first redo's.
TEST(CommandSkinApplyRetextureBrush, StrokesIn16BitsFollowTheRuleAndUndoExactly)
{
    for (const char* tool : {"burn", "dodge"}) {
        SCOPED_TRACE(tool);
        // A new project for each tool, so that dodge does not start from burnt pixels.
        StrokeProject p(true);
        ASSERT_EQ(p.layer().type, ZGeneralPixelMap::BGRA16);
        const bool dodge = std::string(tool) == "dodge";
        const auto start = p.state();
        // Strength scales the effect along with the mask, which is why 0.75 appears in the
        // expected values below.
        p.engine->set_strength(0.75);
        p.stroke(tool, {{40, 30}, {48, 36}});
        const ZGeneralPixelMap stroke_mask(p.engine->inq_stroke_mask());
        QUndoStack stack;
        stack.push(new CommandSkinApplyRetextureBrush(p.context(true)));
        p.engine->reset_stroke_mask();
        int changed = 0;
        for (int y = 0; y < H; ++y) {
            const auto* was = reinterpret_cast<const uint16_t*>(p.original->row(y));
            const auto* now = reinterpret_cast<const uint16_t*>(p.layer().row(y));
            for (int x = 0; x < W; ++x) {
                const double g = stroke_mask.row(y)[x] / 255.0;
                for (int c = 0; c < 4; ++c) {
                    const double v = was[4 * x + c];
                    // For an old value of 40000 under a full mask, dodge gives 9830.25 + 0.85 *
                    // 40000 = 43830.25, cut to 43830; burn gives 0.94 * 40000 = 37600.
                    const double moved = dodge ? 0.2 * 65535 * 0.75 * g + (1 - 0.2 * g * 0.75) * v : (1 - g * 0.75 * 0.08) * v;
                    const int want = g == 0 || c == 3 ? int(v) : int(std::min(65535.0, std::trunc(moved + 1e-7)));
                    ASSERT_EQ(now[4 * x + c], want) << x << "," << y << "," << c;
                    changed += now[4 * x + c] != was[4 * x + c];
                }
            }
        }
        // The loop would also pass with an empty mask, so this makes sure that the stroke really
        // changed pixels.
        EXPECT_GT(changed, 100);
        p.expect_exact_undo_redo(stack, start, p.state());
    }
}

// Puts three commands of the same id on one stack and takes back the last two, which must remain
// separate steps.
TEST(CommandSkinApplyRetextureBrush, RestoreAndBlemishStrokesUndoExactly)
{
    StrokeProject p;
    // A dodge stroke first, so that restore has something to take back.
    p.stroke("dodge", {{50, 40}});
    QUndoStack stack;
    stack.push(new CommandSkinApplyRetextureBrush(p.context(true)));
    p.engine->reset_stroke_mask();
    const std::vector<uint8_t> edits_dodged = bytes_of(p.edits());
    const std::vector<uint8_t> layer_dodged = bytes_of(p.layer());
    // Set after the dodge, which ran at the engine's starting strength; it holds for both strokes
    // that follow.
    p.engine->set_strength(0.5);
    p.stroke("restore", {{50, 40}});
    // The mask before strength is applied, to compare with the scaled one the command keeps.
    const ZGeneralPixelMap full(p.engine->inq_stroke_mask());
    auto* restore = new CommandSkinApplyRetextureBrush(p.context(true));
    // The markup change uses the strength-scaled stroke.
    const ZIntRect r = restore->inq_rect();
    // The command's stroke covers only its rectangle, so picture coordinates are shifted by the
    // rectangle's corner.
    EXPECT_EQ(restore->inq_stroke()->row(40 - r.top)[50 - r.left], int(full.row(40)[50] * 0.5));
    stack.push(restore);
    p.engine->reset_stroke_mask();
    // Restore lowers the markup by half the scaled stroke. With a mask of 255 that is 127 / 2 = 63
    // in whole numbers, which takes a markup of 127 back to 64.
    EXPECT_EQ(p.edits().row(40)[50], edits_dodged[40 * W + 50] - int(full.row(40)[50] * 0.5) / 2);
    // Restored pixels move back toward the photograph.
    const int before = layer_dodged[(40 * W + 50) * 4];
    // The first channel of the pixel, four bytes to a pixel; the index into the saved layer above
    // is built the same way.
    const int photo = p.original->row(40)[50 * 4];
    // The weight is 127 / 255 at best, not exactly one half, and results are cut to whole numbers,
    // so a small difference is allowed.
    EXPECT_LT(std::abs(p.layer().row(40)[50 * 4] - (before + photo) / 2), 2);
    p.stroke("remove blemish", {{20, 20}});
    stack.push(new CommandSkinApplyRetextureBrush(p.context(true)));
    p.engine->reset_stroke_mask();
    const std::vector<uint8_t> edits_done = bytes_of(p.edits());
    const std::vector<uint8_t> layer_done = bytes_of(p.layer());
    // Two undos take back blemish and restore but leave the dodge, so the state to find is the one
    // saved after it.
    stack.undo();
    stack.undo();
    EXPECT_EQ(bytes_of(p.edits()), edits_dodged);
    EXPECT_EQ(bytes_of(p.layer()), layer_dodged);
    stack.redo();
    stack.redo();
    EXPECT_EQ(bytes_of(p.edits()), edits_done);
    EXPECT_EQ(bytes_of(p.layer()), layer_done);
    // All contexts here said the section was already on, so neither push, undo nor redo has to
    // switch it.
    EXPECT_TRUE(p.section_calls.empty());
}

// The markup command works like the retexture one but must leave the layer untouched and reports
// its use to the session.
TEST(CommandSkinMarkupApplyBrush, AddSkinStrokeAppliesAndUndoesExactly)
{
    StrokeProject p;
    const std::vector<uint8_t> edits_start = bytes_of(p.edits());
    const std::vector<uint8_t> layer_start = bytes_of(p.layer());
    p.stroke("add skin", {{10, 60}, {14, 60}});
    const ZGeneralPixelMap stroke_mask(p.engine->inq_stroke_mask());
    QUndoStack stack;
    TorvaneSessionInfo info(nullptr);
    SkinStrokeContext context = p.context(true);
    context.session_info = &info;
    // The usage event is recorded by the constructor: the count is already 1 before the command is
    // pushed.
    auto* command = new CommandSkinMarkupApplyBrush(context);
    // The usage event: the box's centre in whole pixels, half its height, the tool.
    const ZIntRect r = command->inq_rect();
    ASSERT_EQ(info.inq_event_count(), 1);
    EXPECT_EQ(info.inq_event_names().back(), OrvixVisionLib::VString("SkinMarkupApplyBrush"));
    // The centre uses whole-number division, so edges 7 and 18 give 12; the radius further down
    // keeps its half, so a height of 11 gives 5.5.
    EXPECT_EQ(info.inq_event_value(0, OrvixVisionLib::VString("x")), double((r.left + r.right) / 2));
    EXPECT_EQ(info.inq_event_value(0, OrvixVisionLib::VString("y")), double((r.top + r.bottom) / 2));
    EXPECT_EQ(info.inq_event_value(0, OrvixVisionLib::VString("radius")), (r.bottom - r.top) * 0.5);
    EXPECT_EQ(info.inq_event_value(0, OrvixVisionLib::VString("brush type")), 1.0);
    EXPECT_EQ(command->id(), 21);
    EXPECT_EQ(command->inq_tool_kind(), SkinToolAddSkin);
    stack.push(command);
    p.engine->reset_stroke_mask();
    // Here the mask is added to 64 in full, without the stop at 127 that burn has. The equality
    // can hold in a byte only for mask values up to 191.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(p.edits().row(y)[x], 64 + stroke_mask.row(y)[x]) << x << "," << y;
    EXPECT_TRUE(p.engine->inq_stroke_rect().is_empty());
    const std::vector<uint8_t> edits_done = bytes_of(p.edits());
    stack.undo();
    EXPECT_EQ(bytes_of(p.edits()), edits_start);
    stack.redo();
    EXPECT_EQ(bytes_of(p.edits()), edits_done);
    EXPECT_EQ(bytes_of(p.layer()), layer_start);  // markup tools leave the photograph alone
    EXPECT_TRUE(p.section_calls.empty());
    EXPECT_EQ(p.refreshes, 3);
}

// A person with a prepared torso (a torso template laid on the model's own torso) and a
// tuck: a stroke across the torso keeps the smoothed torso's part and gives it back on
// undo; a stroke away from it leaves every torso layer alone.
TEST(CommandSkinApplyRetextureBrush, TorsoLayersFollowOnlyStrokesOverTheTorso)
{
    // Large enough to contain the belly button set at (200, 260) and the torso around it.
    constexpr int TW = 400, TH = 720;
    ReportCapture quiet;
    auto model = fitted_model();
    model->set_belly_button(OrvixVisionLib::VPoint2D(200, 260), true);
    VImage picture(TH, TW, 3);
    for (int r = 0; r < TH; ++r)
        for (int c = 0; c < TW; ++c)
            for (int l = 0; l < 3; ++l)
                picture.set(r, c, l, static_cast<unsigned char>(40 + (r + c + l) % 150));
    BodyModelProject project(picture);
    QTemporaryDir folder;
    OrvixVisionLib::VRect torso;
    {
        // The template has to fit the torso's rectangle, which a short-lived retexturer works out
        // first, while the folder is still empty. The inner block ends this data folder setting
        // before the file is written.
        const ScopedDataFolder empty(folder.path());
        torso = ImageRetexturer(&project, 2.0, true).inq_curve_set_rect(*model, 2);
    }
    ASSERT_FALSE(torso.is_empty());
    const std::string bytes = torso_templates::template_file(2, {torso_templates::part_on_model(*model, torso, 0, 0, 17)});
    QFile file(QDir(folder.path()).filePath("torso_female.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    // Closing writes out what QFile still buffers, so that the retexturer can read the whole
    // template.
    file.close();
    // The same folder, now with the template in it, is in force before the second retexturer
    // prepares the torso.
    const ScopedDataFolder data(folder.path());
    ImageRetexturer retexturer(&project, 2.0, true);
    retexturer.reset_layers(false);
    retexturer.prepare_torso(*model);
    ASSERT_NE(retexturer.inq_smoothed_torso(), nullptr);
    // The amount is stored in the model, which apply_tummy_tuck receives, so it must be set before
    // that call.
    model->inq_photometric_parameters().set_tuck_belly(0.5);
    retexturer.apply_tummy_tuck(*model);
    VImage probability(TH, TW);
    for (int r = 0; r < TH; ++r)
        for (int c = 0; c < TW; ++c)
            *probability.inq_ptr(r, c, 0) = 200;
    model->set_skin_map(SkinMap(probability));
    SkinBrushEngine engine(*project.inq_image()->inq_image_pyramid(), 6.0, VEllipse());
    // The section and refresh callbacks are left unset, so the commands in this test have to
    // manage without them.
    SkinStrokeContext context;
    context.engine = &engine;
    context.body = model.get();
    context.retexturer = &retexturer;
    context.original = project.inq_image()->inq_original_image();
    const ZIntRect box = retexturer.inq_torso_box();
    // The order matters to the checks below: 0 is the retextured layer, 1 the smoothed torso, 2
    // the torso backup and 3 the edit map.
    auto snapshot = [&] {
        return std::vector<std::vector<uint8_t>>{bytes_of(*retexturer.inq_retextured()),
                                                 bytes_of(*retexturer.inq_smoothed_torso()),
                                                 bytes_of(*retexturer.inq_torso_backup()),
                                                 bytes_of(*model->inq_skin_map().inq_edit_map())};
    };
    QUndoStack stack;
    // Away from the torso: no layer kept, no torso layer touched.
    engine.set_tool("dodge");
    engine.clear_stroke();
    engine.dab(8, 8);
    // Guards the setup: if the dab reached the torso, the checks for an untouched torso would mean
    // nothing.
    ASSERT_FALSE(retexturer.overlaps_torso(engine.inq_stroke_rect()));
    const auto start = snapshot();
    auto* outside = new CommandSkinApplyRetextureBrush(context);
    EXPECT_FALSE(outside->has_layer());
    stack.push(outside);
    engine.reset_stroke_mask();
    auto after_outside = snapshot();
    // The stroke did change the picture, so the two equal torso layers below are not the result of
    // a stroke that did nothing.
    EXPECT_NE(after_outside[0], start[0]);
    EXPECT_EQ(after_outside[1], start[1]);
    EXPECT_EQ(after_outside[2], start[2]);
    // Across the torso: the smoothed torso changes there and comes back on undo.
    engine.set_tool("burn");
    engine.clear_stroke();
    // The middle of the torso box, so that the stroke is sure to overlap it.
    engine.dab((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    auto* inside = new CommandSkinApplyRetextureBrush(context);
    // has_layer() tells that the command kept the smoothed torso's part, which undo needs to bring
    // that layer back.
    EXPECT_TRUE(inside->has_layer());
    stack.push(inside);
    engine.reset_stroke_mask();
    const auto done = snapshot();
    EXPECT_NE(done[1], after_outside[1]);
    EXPECT_NE(done[0], after_outside[0]);
    // These rounds move between the states after the first and the second stroke; the first
    // command stays applied throughout.
    for (int round = 0; round < 2; ++round) {
        stack.undo();
        EXPECT_EQ(snapshot(), after_outside);
        stack.redo();
        EXPECT_EQ(snapshot(), done);
    }
    // Takes back both strokes, the inner one first, down to the state before either command.
    stack.undo();
    stack.undo();
    EXPECT_EQ(snapshot(), start);
}
