#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QUndoStack>

#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"
#include "FaceRetouch/FaceEditor/MarkupUndoCommand.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/PixelMapTestSupport.h"

namespace {

using pixel_map_test::fill_random;
using pixel_map_test::same_pixels;

struct CountingObserver : FaceUndoObserver {
    int restores = 0;
    void restored() override { ++restores; }
};

struct RecordingListener : MarkupUndoCommand::Listener {
    std::vector<MarkupUndoCommand*> told;
    void point_restored(MarkupUndoCommand* command) override { told.push_back(command); }
};

// An editor with an engine on a small photograph whose mask 0 holds seeded noise.
// Strokes use the plain brush of radius 4 and hardness 4, whose dabs reach 5 pixels
// around their centre.
std::unique_ptr<QZFaceEditor> make_painting_editor(int source_type)
{
    auto editor = std::make_unique<QZFaceEditor>(nullptr, 1);
    editor->create_engine(true, true);
    Beautifier3* engine = editor->inq_engine();
    engine->set_source_image(std::make_shared<ZGeneralPixelMap>(40, 30, source_type));
    engine->create_blank_masks();
    fill_random(*engine->inq_image(0), 7);
    return editor;
}

}  // namespace

class BrushUndoCommandTest : public testing::TestWithParam<int> {};

TEST_P(BrushUndoCommandTest, UndoRestoresTheStrokeAndRedoBringsItBack)
{
    auto editor = make_painting_editor(GetParam());
    Beautifier3* engine = editor->inq_engine();
    ZGeneralPixelMap& mask = *engine->inq_image(0);
    ASSERT_EQ(mask.type, GetParam() == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::Alpha8
                                                               : ZGeneralPixelMap::Alpha16);
    const ZGeneralPixelMap before(mask);
    engine->brush_paint(0, {{14, 13}, {15, 13}}, 4.0, 1, 1.0, 4.0, false);
    const ZGeneralPixelMap painted(mask);
    ASSERT_FALSE(same_pixels(before, painted));

    CountingObserver observer;
    editor->push_brush_stroke(&observer);
    QUndoStack& stack = *editor->inq_undo_stack();
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Brush"));
    // The squares around the two dabs.
    const auto* command = static_cast<const BrushUndoCommand*>(stack.command(0));
    EXPECT_EQ(command->inq_area(), ZIntRect(9, 8, 21, 19));
    EXPECT_EQ(command->inq_layer(), 0);
    EXPECT_TRUE(same_pixels(mask, painted)) << "push";
    EXPECT_EQ(observer.restores, 0);

    stack.undo();
    EXPECT_TRUE(same_pixels(mask, before)) << "undo";
    EXPECT_EQ(observer.restores, 1);
    stack.redo();
    EXPECT_TRUE(same_pixels(mask, painted)) << "redo";
    EXPECT_EQ(observer.restores, 1);
    stack.undo();
    EXPECT_TRUE(same_pixels(mask, before)) << "second undo";
    EXPECT_EQ(observer.restores, 2);
}

INSTANTIATE_TEST_SUITE_P(MaskDepths, BrushUndoCommandTest,
                         testing::Values(int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)));

TEST(BrushUndoCommand, OverlappingStrokesUndoOneAtATime)
{
    auto editor = make_painting_editor(ZGeneralPixelMap::BGRA8);
    Beautifier3* engine = editor->inq_engine();
    ZGeneralPixelMap& mask = *engine->inq_image(0);
    const ZGeneralPixelMap original(mask);
    engine->brush_paint(0, {{12, 12}}, 4.0, 1, 1.0, 4.0, false);
    editor->push_brush_stroke(nullptr);
    const ZGeneralPixelMap first(mask);
    // The second stroke erases part of the first and reaches the map's edge.
    engine->brush_paint(0, {{16, 14}, {37, 26}}, 4.0, 0, 1.0, 4.0, false);
    editor->push_brush_stroke(nullptr);
    const ZGeneralPixelMap second(mask);
    ASSERT_FALSE(same_pixels(first, second));

    QUndoStack& stack = *editor->inq_undo_stack();
    ASSERT_EQ(stack.count(), 2);
    stack.undo();
    EXPECT_TRUE(same_pixels(mask, first));
    stack.undo();
    EXPECT_TRUE(same_pixels(mask, original));
    stack.redo();
    EXPECT_TRUE(same_pixels(mask, first));
    stack.redo();
    EXPECT_TRUE(same_pixels(mask, second));
}

TEST(BrushUndoCommand, AStrokeAfterAnUndoStartsFromTheUndoneState)
{
    auto editor = make_painting_editor(ZGeneralPixelMap::BGRA8);
    Beautifier3* engine = editor->inq_engine();
    ZGeneralPixelMap& mask = *engine->inq_image(0);
    const ZGeneralPixelMap original(mask);
    engine->brush_paint(0, {{12, 12}}, 4.0, 1, 1.0, 4.0, false);
    editor->push_brush_stroke(nullptr);
    QUndoStack& stack = *editor->inq_undo_stack();
    stack.undo();
    ASSERT_TRUE(same_pixels(mask, original));

    engine->brush_paint(0, {{15, 12}}, 4.0, 0, 1.0, 4.0, false);
    editor->push_brush_stroke(nullptr);
    const ZGeneralPixelMap repainted(mask);
    EXPECT_EQ(stack.count(), 1);
    stack.undo();
    EXPECT_TRUE(same_pixels(mask, original));
    stack.redo();
    EXPECT_TRUE(same_pixels(mask, repainted));
}

TEST(BrushUndoCommand, NothingPendingMakesACommandThatChangesNothing)
{
    auto editor = make_painting_editor(ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap& mask = *editor->inq_engine()->inq_image(0);
    const ZGeneralPixelMap original(mask);
    CountingObserver observer;
    BrushUndoCommand command(&observer, QStringLiteral("Brush"), editor->inq_engine());
    EXPECT_TRUE(command.inq_area().is_empty());
    command.redo();
    command.undo();
    command.redo();
    EXPECT_TRUE(same_pixels(mask, original));
    EXPECT_EQ(observer.restores, 1);
}

// After the push the engine refreshes the stroke's area grown by ceil(0.4 x scale unit).
TEST(BrushUndoCommand, AreaUpdateGrowsByTheFaceScale)
{
    struct Case {
        double distance;  // between the two scale points: 25 scale units
        int growth;
    };
    const Case cases[] = {{75.0, 2}, {62.5, 1}, {65.0, 2}, {-1.0, 0}};
    for (const Case& c : cases) {
        auto editor = make_painting_editor(ZGeneralPixelMap::BGRA8);
        Beautifier3* engine = editor->inq_engine();
        if (c.distance >= 0) {
            engine->inq_markup_data()->add_point(MarkupPoint("##00489", {10, 10}));
            engine->inq_markup_data()->add_point(MarkupPoint("##00345", {10, 10 + c.distance}));
        }
        engine->brush_paint(0, {{14, 13}}, 4.0, 1, 1.0, 4.0, false);
        editor->push_brush_stroke(nullptr);
        EXPECT_EQ(engine->inq_dirty_rect(), ZIntRect(9 - c.growth, 8 - c.growth, 20 + c.growth, 19 + c.growth))
            << "distance " << c.distance;
        EXPECT_TRUE(engine->is_dirty());
        EXPECT_TRUE(engine->is_mask_changed(0));
    }
}

TEST(MarkupUndoCommand, UndoRestoresThePointAndRedoLeavesItPlacedByTheUser)
{
    for (int before_state : {0, 1, 2}) {
        SCOPED_TRACE(before_state);
        QZFaceEditor editor(nullptr, 1);
        editor.create_engine(true, true);
        MarkupData* markup = editor.inq_markup_data();
        MarkupPoint start("##00426", {10.5, 20.25});
        start.set_set_state(before_state);
        markup->add_point(start);
        MarkupPoint* point = markup->find_point("##00426");
        ASSERT_NE(point, nullptr);
        // The drag has moved the point and left a certainty behind.
        point->set_position({15, 27});
        point->set_certainty({2, 0.5}, {0.5, 3});

        RecordingListener listener;
        auto* command = new MarkupUndoCommand(&listener, &editor, "##00426", {10.5, 20.25},
                                              {15, 27}, before_state, 1);
        editor.inq_undo_stack()->push(command);
        EXPECT_EQ(editor.inq_undo_stack()->text(0), QString());
        EXPECT_EQ(point->inq_position(), ZDoublePoint(15, 27));
        EXPECT_EQ(point->inq_set_state(), 1);
        ZDoublePoint c01, c23;
        point->inq_certainty(c01, c23);
        EXPECT_EQ(c01, ZDoublePoint(1, 0));
        EXPECT_EQ(c23, ZDoublePoint(0, 1));

        editor.inq_undo_stack()->undo();
        EXPECT_EQ(point->inq_position(), ZDoublePoint(10.5, 20.25));
        EXPECT_EQ(point->inq_set_state(), before_state);
        editor.inq_undo_stack()->redo();
        EXPECT_EQ(point->inq_position(), ZDoublePoint(15, 27));
        EXPECT_EQ(point->inq_set_state(), 1);

        EXPECT_EQ(editor.inq_point_change_count(), 3);
        EXPECT_EQ(listener.told, std::vector<MarkupUndoCommand*>(3, command));
    }
}

TEST(MarkupUndoCommand, TwoMovesOfOnePointAreTwoSteps)
{
    QZFaceEditor editor(nullptr, 1);
    editor.create_engine(true, true);
    editor.inq_markup_data()->add_point(MarkupPoint("##00345", {1, 1}));
    QUndoStack& stack = *editor.inq_undo_stack();
    stack.push(new MarkupUndoCommand(nullptr, &editor, "##00345", {1, 1}, {2, 2}, 1, 0));
    stack.push(new MarkupUndoCommand(nullptr, &editor, "##00345", {2, 2}, {3, 5}, 1, 0));
    ASSERT_EQ(stack.count(), 2);
    const MarkupPoint* point = editor.inq_markup_data()->find_point("##00345");
    EXPECT_EQ(point->inq_position(), ZDoublePoint(3, 5));
    stack.undo();
    EXPECT_EQ(point->inq_position(), ZDoublePoint(2, 2));
    stack.undo();
    EXPECT_EQ(point->inq_position(), ZDoublePoint(1, 1));
    EXPECT_FALSE(stack.canUndo());
}

TEST(MarkupUndoCommand, APointThatIsGoneIsLeftAloneAndNoOneIsTold)
{
    QZFaceEditor editor(nullptr, 1);
    editor.create_engine(true, true);
    MarkupData* markup = editor.inq_markup_data();
    markup->add_point(MarkupPoint("##00345", {1, 1}));
    markup->add_point(MarkupPoint("##00489", {4, 4}));
    RecordingListener listener;
    editor.inq_undo_stack()->push(
        new MarkupUndoCommand(&listener, &editor, "##00345", {0, 0}, {1, 1}, 0, 0));
    ASSERT_EQ(listener.told.size(), 1u);
    ASSERT_TRUE(markup->remove_point("##00345"));

    editor.inq_undo_stack()->undo();
    editor.inq_undo_stack()->redo();
    EXPECT_EQ(listener.told.size(), 1u);
    EXPECT_EQ(editor.inq_point_change_count(), 1);
    EXPECT_EQ(markup->inq_point_count(), 1);
    EXPECT_EQ(markup->find_point("##00489")->inq_position(), ZDoublePoint(4, 4));

    // Without an engine there is no markup to look in.
    QZFaceEditor bare(nullptr, 1);
    MarkupUndoCommand orphan(&listener, &bare, "##00345", {0, 0}, {1, 1}, 0, 0);
    orphan.redo();
    orphan.undo();
    EXPECT_EQ(listener.told.size(), 1u);
    EXPECT_EQ(bare.inq_point_change_count(), 0);
}

TEST(QZFaceEditor, UndoStackKeepsThirtySteps)
{
    QZFaceEditor editor(nullptr, 1);
    editor.create_engine(true, true);
    editor.inq_markup_data()->add_point(MarkupPoint("##00345", {0, 0}));
    for (int i = 0; i < 31; ++i)
        editor.inq_undo_stack()->push(
            new MarkupUndoCommand(nullptr, &editor, "##00345", {double(i), 0}, {double(i + 1), 0}, 1, 0));
    QUndoStack& stack = *editor.inq_undo_stack();
    EXPECT_EQ(stack.count(), 30);
    while (stack.canUndo())
        stack.undo();
    // The first move was dropped: undoing everything ends after it.
    EXPECT_EQ(editor.inq_markup_data()->find_point("##00345")->inq_position(), ZDoublePoint(1, 0));
}
