/*
 * Runs the face editor's undoable edits (brush strokes, moved markup points, slider drags and
 * chosen list names) through its QUndoStack and compares the state after push, undo and redo. A
 * test builds an editor with an engine, makes or begins an edit, lets a command reach the stack
 * and then steps back and forth. Brush and slider edits are already in effect when their command
 * is pushed, so the redo() that QUndoStack::push() calls must leave them as they are. The later
 * tests share FaceEditing and bring in a second face, because the engine works for the current
 * face while a step belongs to the face it was made on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QUndoStack>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"
#include "FaceRetouch/FaceEditor/MarkupUndoCommand.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/SetListValueUndoCommand.h"
#include "FaceRetouch/FaceEditor/SlidersUndoCommand.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/PixelMapTestSupport.h"

namespace {

using pixel_map_test::fill_random;
using pixel_map_test::same_pixels;

// Counts the two notifications separately, because a slider step can restore a face without
// changing its list values. Tests that have no interest in the counts pass nullptr as the observer
// instead.
struct CountingObserver : FaceUndoObserver {
    int restores = 0;
    int list_changes = 0;
    void restored() override { ++restores; }
    void list_values_changed() override { ++list_changes; }
};

// Keeps the pointers in the order of the calls, so a test can check both how often it was told and
// by which command. The commands are not owned here: the undo stack deletes those pushed onto it.
struct RecordingListener : MarkupUndoCommand::Listener {
    std::vector<MarkupUndoCommand*> told;
    void point_restored(MarkupUndoCommand* command) override { told.push_back(command); }
};

// An editor with an engine on a small photograph whose mask 0 holds seeded noise.
// Strokes use the plain brush of radius 4 and hardness 4, whose dabs reach 5 pixels
// around their centre.
std::unique_ptr<QZFaceEditor> make_painting_editor(int source_type)
{
    // The source image is set before the masks are created because the masks take their depth from
    // it: a BGRA8 photograph gives an Alpha8 mask, a BGRA16 one an Alpha16 mask. Noise in place of
    // an even mask makes a pixel restored from the wrong position show up as a difference, and the
    // fixed seed gives each test the same start.
    auto editor = std::make_unique<QZFaceEditor>(nullptr, 1);
    editor->create_engine(true, true);
    Beautifier3* engine = editor->inq_engine();
    engine->set_source_image(std::make_shared<ZGeneralPixelMap>(40, 30, source_type));
    engine->create_blank_masks();
    fill_random(*engine->inq_image(0), 7);
    return editor;
}

}  // namespace

// The parameter is the pixel type of the photograph, so the same stroke is undone and redone on a
// mask of each depth.
class BrushUndoCommandTest : public testing::TestWithParam<int> {};

TEST_P(BrushUndoCommandTest, UndoRestoresTheStrokeAndRedoBringsItBack)
{
    auto editor = make_painting_editor(GetParam());
    Beautifier3* engine = editor->inq_engine();
    ZGeneralPixelMap& mask = *engine->inq_image(0);
    ASSERT_EQ(mask.type, GetParam() == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::Alpha8
                                                               : ZGeneralPixelMap::Alpha16);
    // Copied before the stroke, since mask refers to the engine's own map and brush_paint()
    // changes that map in place. The assertion after the stroke makes sure that the later
    // comparisons can tell the two states apart.
    const ZGeneralPixelMap before(mask);
    engine->brush_paint(0, {{14, 13}, {15, 13}}, 4.0, 1, 1.0, 4.0, false);
    const ZGeneralPixelMap painted(mask);
    ASSERT_FALSE(same_pixels(before, painted));

    CountingObserver observer;
    // The stroke is already in the mask here. The engine holds it as pending, and this call turns
    // it into a command on the stack, so it has to follow brush_paint().
    editor->push_brush_stroke(&observer);
    QUndoStack& stack = *editor->inq_undo_stack();
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Brush"));
    // The squares around the two dabs.
    const auto* command = static_cast<const BrushUndoCommand*>(stack.command(0));
    // A dab reaches 5 pixels around its centre and the right and bottom edges are exclusive. The
    // centres (14, 13) and (15, 13) give left 14 - 5 = 9, top 13 - 5 = 8, right 15 + 5 + 1 = 21
    // and bottom 13 + 5 + 1 = 19.
    EXPECT_EQ(command->inq_area(), ZIntRect(9, 8, 21, 19));
    EXPECT_EQ(command->inq_layer(), 0);
    EXPECT_TRUE(same_pixels(mask, painted)) << "push";
    EXPECT_EQ(observer.restores, 0);

    stack.undo();
    EXPECT_TRUE(same_pixels(mask, before)) << "undo";
    EXPECT_EQ(observer.restores, 1);
    stack.redo();
    EXPECT_TRUE(same_pixels(mask, painted)) << "redo";
    // A brush redo does not report a restore, so the count stays at 1. Slider commands differ:
    // their redo after an undo is counted as well.
    EXPECT_EQ(observer.restores, 1);
    // A second undo shows that the redo left the command with the pixels it needs for another
    // round.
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
    // This dab covers columns and rows 7 to 17. The next stroke's first dab, at (16, 14), covers
    // columns 11 to 21 and rows 9 to 19, so the two share an area. Its second dab, at (37, 26),
    // would reach column 42 and row 31 on a map of 40 by 30, so the saved area has to cope with
    // the border.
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
    // In the shared area this must bring back the first stroke's paint and not the original noise,
    // which holds only if the second command saved the mask as it stood after the first push.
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

    // Overlaps the undone dab at (12, 12). Were the new step to take its earlier pixels from the
    // time before the undo, the undo below would bring the removed paint back.
    engine->brush_paint(0, {{15, 12}}, 4.0, 0, 1.0, 4.0, false);
    editor->push_brush_stroke(nullptr);
    const ZGeneralPixelMap repainted(mask);
    // Pushing after an undo makes QUndoStack delete the undone command, so the new stroke replaces
    // the old one and the count stays at 1.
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
    // Built directly and not pushed, so the test calls redo() itself where the stack would have
    // done so. With no stroke pending the command has an empty area, and each step must then leave
    // the mask alone.
    BrushUndoCommand command(&observer, QStringLiteral("Brush"), editor.get());
    EXPECT_TRUE(command.inq_area().is_empty());
    command.redo();
    command.undo();
    command.redo();
    EXPECT_TRUE(same_pixels(mask, original));
    // The undo is still reported although it changed no pixel, and neither redo is.
    EXPECT_EQ(observer.restores, 1);
}

// After the push the engine refreshes the stroke's area grown by ceil(0.4 x scale unit).
TEST(BrushUndoCommand, AreaUpdateGrowsByTheFaceScale)
{
    struct Case {
        double distance;  // between the two scale points: 25 scale units
        int growth;
    };
    // Worked through: 75 / 25 = 3 units and 0.4 x 3 = 1.2, which rounds up to 2. 62.5 gives 2.5
    // units and exactly 1, which must stay 1. 65 gives 2.6 units and 1.04, so 2 again. The
    // negative distance means that no scale points are added, and then the area does not grow.
    const Case cases[] = {{75.0, 2}, {62.5, 1}, {65.0, 2}, {-1.0, 0}};
    for (const Case& c : cases) {
        // A new editor for each case keeps the dirty rectangle and the scale points of one case
        // out of the next.
        auto editor = make_painting_editor(ZGeneralPixelMap::BGRA8);
        Beautifier3* engine = editor->inq_engine();
        if (c.distance >= 0) {
            engine->inq_markup_data()->add_point(MarkupPoint("##00489", {10, 10}));
            engine->inq_markup_data()->add_point(MarkupPoint("##00345", {10, 10 + c.distance}));
        }
        engine->brush_paint(0, {{14, 13}}, 4.0, 1, 1.0, 4.0, false);
        editor->push_brush_stroke(nullptr);
        // One dab at (14, 13) covers (9, 8) to (20, 19), right and bottom exclusive. At distance
        // 75 the growth of 2 on each side makes that (7, 6) to (22, 21).
        EXPECT_EQ(engine->inq_dirty_rect(), ZIntRect(9 - c.growth, 8 - c.growth, 20 + c.growth, 19 + c.growth))
            << "distance " << c.distance;
        EXPECT_TRUE(engine->is_dirty());
        EXPECT_TRUE(engine->is_mask_changed(0));
    }
}

TEST(MarkupUndoCommand, UndoRestoresThePointAndRedoLeavesItPlacedByTheUser)
{
    // The earlier state has to come back exactly as it was, whichever of the three it is, while
    // push and redo leave state 1 each time.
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
        // The stack owns the command from here on. The local pointer is kept only to compare it
        // with what the listener was told, while the command is still on the stack.
        editor.inq_undo_stack()->push(command);
        EXPECT_EQ(editor.inq_undo_stack()->text(0), QString());
        EXPECT_EQ(point->inq_position(), ZDoublePoint(15, 27));
        EXPECT_EQ(point->inq_set_state(), 1);
        ZDoublePoint c01, c23;
        point->inq_certainty(c01, c23);
        // Applying the step replaces the certainty left by the drag, (2, 0.5) and (0.5, 3), with
        // the unit axes (1, 0) and (0, 1).
        EXPECT_EQ(c01, ZDoublePoint(1, 0));
        EXPECT_EQ(c23, ZDoublePoint(0, 1));

        editor.inq_undo_stack()->undo();
        EXPECT_EQ(point->inq_position(), ZDoublePoint(10.5, 20.25));
        EXPECT_EQ(point->inq_set_state(), before_state);
        editor.inq_undo_stack()->redo();
        EXPECT_EQ(point->inq_position(), ZDoublePoint(15, 27));
        EXPECT_EQ(point->inq_set_state(), 1);

        // Three changes: the redo() inside push(), the undo and the redo. Unlike the brush
        // command, this one reports each of them, the push included.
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
    // The point still stands at (1, 1), so here the push itself moves it. The second command
    // starts where the first one ends, and the two must not merge into a single step from (1, 1)
    // to (3, 5).
    stack.push(new MarkupUndoCommand(nullptr, &editor, "##00345", {1, 1}, {2, 2}, 1, 0));
    stack.push(new MarkupUndoCommand(nullptr, &editor, "##00345", {2, 2}, {3, 5}, 1, 0));
    ASSERT_EQ(stack.count(), 2);
    // Fetched once and read again after each undo, which relies on the commands changing the point
    // in place and not replacing it.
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
    // The push applies the step and tells the listener once, even though the point already stands
    // at the new position (1, 1). This one call is the baseline for the checks after the point is
    // removed.
    ASSERT_EQ(listener.told.size(), 1u);
    ASSERT_TRUE(markup->remove_point("##00345"));

    editor.inq_undo_stack()->undo();
    editor.inq_undo_stack()->redo();
    EXPECT_EQ(listener.told.size(), 1u);
    EXPECT_EQ(editor.inq_point_change_count(), 1);
    EXPECT_EQ(markup->inq_point_count(), 1);
    // The remaining point shows that a step whose own point is missing does not fall back on
    // another one.
    EXPECT_EQ(markup->find_point("##00489")->inq_position(), ZDoublePoint(4, 4));

    // Without an engine there is no markup to look in.
    QZFaceEditor bare(nullptr, 1);
    // This editor never had create_engine() called on it. The command is a local variable run by
    // hand, so no stack is involved and the counts must stay where they were.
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
    // Move i takes the point from x = i to x = i + 1, so 31 moves end at x = 31. With 30 steps
    // kept, the move from 0 to 1 falls off the bottom, and undoing the rest stops at x = 1.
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

// ---- slider and list-value commands ------------------------------------------------------------

namespace {

// An editor on a small photograph with one face.
struct FaceEditing {
    // Sets up one face and then looks for a slider whose movement reaches the engine, so that the
    // tests need no fixed slider id. If none is found, slider_id stays 0, which the first slider
    // test asserts against.
    FaceEditing()
        : document(std::make_shared<PhotoImage>(std::make_shared<ZGeneralPixelMap>(12, 10, ZGeneralPixelMap::BGRA8))),
          editor(&document, 1)
    {
        editor.create_engine(true, true);
        editor.start();
        face = editor.add_face();
        // A face the finder found keeps its sections through the snapshots; a processed
        // one has no slider masked by its condition flags, which a snapshot read brings
        // up to date.
        face->set_found(1);
        face->set_processed(1);
        face->update_control_flags();
        // A slider that drives an engine setting.
        FaceControlSet& controls = face->inq_controls();
        // The engine values before any slider is touched. Entry k belongs to setting slot k, and
        // the same index later serves to read the setting from the engine.
        const std::vector<double> base = controls.engine_values(false);
        const std::vector<FaceControlSet::SettingSlot>& bindings = controls.inq_setting_slots();
        for (size_t k = 0; k < bindings.size() && slider_id == 0; ++k) {
            if (!bindings[k].slider)
                continue;
            const int32_t id = bindings[k].slider->inq_id();
            int32_t value = 0;
            controls.inq_slider_value(id, value);
            // Moves the slider by 40 and sees whether its own slot follows. A slider whose slot
            // does not react is passed over and the search goes on with the next slot.
            controls.set_slider_value(id, value + 40);
            if (controls.engine_values(false)[k] != base[k]) {
                slider_id = id;
                setting = int(k);
            }
            // Puts the value back for the chosen slider too, so the search leaves the controls as
            // it found them.
            controls.set_slider_value(id, value);
        }
        // The search changed only the face's controls. Applying them here makes slider and engine
        // agree before a test reads its starting values.
        controls.apply_to_engine(*face, *editor.inq_engine(), false);
    }

    // Reads from the first face and not from the editor's current one, so it still reports that
    // face while another is selected.
    int32_t slider() const
    {
        int32_t value = 0;
        face->inq_controls().inq_slider_value(slider_id, value);
        return value;
    }
    // The live edit as the host makes it: the control takes the value, the engine follows.
    void drag_to(int32_t value)
    {
        // Writes the first face's controls into the engine without selecting that face, so it
        // belongs in a test only while that face is current.
        face->inq_controls().set_slider_value(slider_id, value);
        face->inq_controls().apply_to_engine(*face, *editor.inq_engine(), false);
    }
    double engine_setting() const { return editor.inq_engine()->inq_setting(setting); }

    // Declared before the editor, whose constructor takes its address. Members are built in this
    // order and destroyed in reverse, so the document outlives the editor.
    FaceEditorDocument document;
    QZFaceEditor editor;
    FaceEditState* face = nullptr;
    int32_t slider_id = 0;
    int setting = 0;
};

}  // namespace

TEST(SlidersUndoCommand, ADragIsOneCommandThatUndoesAndRedoesSlidersAndEngine)
{
    FaceEditing f;
    ASSERT_NE(f.slider_id, 0);
    const int32_t start = f.slider();
    const double start_setting = f.engine_setting();
    CountingObserver observer;
    // Marks the state to return to, so it must come before the first drag_to(). Nothing reaches
    // the stack until end_slider_edit(), which makes one command out of the three moves.
    f.editor.begin_slider_edit(QStringLiteral("Slider"), &observer);
    for (int32_t v : {start + 5, start + 12, start + 20})
        f.drag_to(v);
    const double end_setting = f.engine_setting();
    ASSERT_NE(end_setting, start_setting);
    f.editor.end_slider_edit();

    QUndoStack& stack = *f.editor.inq_undo_stack();
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Slider"));
    // An id of -1 tells QUndoStack not to merge a command with its neighbour. The drag is one step
    // because of the begin and end calls, and two drags in a row stay two steps.
    EXPECT_EQ(stack.command(0)->id(), -1);
    EXPECT_EQ(f.slider(), start + 20) << "the push changes nothing";
    EXPECT_EQ(observer.restores, 0);

    stack.undo();
    EXPECT_EQ(f.slider(), start);
    EXPECT_EQ(f.engine_setting(), start_setting);
    EXPECT_EQ(observer.restores, 1);
    EXPECT_EQ(observer.list_changes, 0) << "the list values did not change";
    stack.redo();
    EXPECT_EQ(f.slider(), start + 20);
    EXPECT_EQ(f.engine_setting(), end_setting);
    // Undo and redo each count as a restore, while the first redo() inside push() did not.
    EXPECT_EQ(observer.restores, 2);
}

TEST(SlidersUndoCommand, ListValuesTravelWithTheSnapshotsAndAreAnnounced)
{
    FaceEditing f;
    f.face->set_list_value(0, 7);
    CountingObserver observer;
    f.editor.begin_slider_edit(QStringLiteral("Slider"), &observer);
    f.drag_to(f.slider() + 3);
    // The list holds only entry 0 at this point. Setting entry 2 lengthens it and fills the gap
    // with -1, giving {7, -1, 9}, so the undo has to shorten the list again and not just reset a
    // value.
    f.face->set_list_value(2, 9);
    f.editor.end_slider_edit();
    QUndoStack& stack = *f.editor.inq_undo_stack();
    stack.undo();
    EXPECT_EQ(f.face->inq_list_values(), (std::vector<int32_t>{7}));
    EXPECT_EQ(observer.list_changes, 1);
    stack.redo();
    EXPECT_EQ(f.face->inq_list_values(), (std::vector<int32_t>{7, -1, 9}));
    EXPECT_EQ(observer.list_changes, 2);
    // Equal lists: the editor keeps its vector and says so.
    const std::vector<int32_t>* held = &f.face->inq_list_values();
    EXPECT_FALSE(f.editor.restore_list_values({7, -1, 9}));
    EXPECT_EQ(&f.face->inq_list_values(), held);
}

// A step belongs to the face it was made on: with another face current, undo and redo
// change that face (which becomes the current one again) and leave the other alone.
TEST(SlidersUndoCommand, UndoAndRedoChangeTheFaceTheStepWasMadeOn)
{
    FaceEditing f;
    const int32_t start = f.slider();
    f.editor.begin_slider_edit(QStringLiteral("Slider"), nullptr);
    f.drag_to(start + 20);
    f.face->set_list_value(0, 4);
    f.editor.end_slider_edit();
    // Pushes a second step at once, without a begin and end pair. The stack now holds the drag
    // below and the option name on top, both made on the first face.
    f.editor.set_list_value(10, QStringLiteral("Round"));

    FaceEditState* other = f.editor.add_face();
    ASSERT_EQ(f.editor.inq_current_face(), other);
    other->set_found(1);
    // The values given to the second face differ from both the start and the end of the first
    // face's drag, so a step applied to the wrong face would be noticed.
    other->inq_controls().set_slider_value(f.slider_id, start + 7);
    other->set_list_value(0, 9);
    QUndoStack& stack = *f.editor.inq_undo_stack();

    stack.undo();  // the option name of the first face
    EXPECT_EQ(f.editor.inq_current_face(), f.face);
    EXPECT_EQ(f.face->inq_option_name(10).to_qstring(), QStringLiteral("Oval"));
    EXPECT_EQ(f.editor.inq_option_value(10), QStringLiteral("Oval"));
    f.editor.set_current_face(other);
    stack.undo();  // the first face's drag
    EXPECT_EQ(f.editor.inq_current_face(), f.face);
    EXPECT_EQ(f.slider(), start);
    EXPECT_EQ(f.engine_setting(), f.editor.inq_engine()->inq_setting(f.setting));
    // The edit was the first to set entry 0, so undoing it may leave an empty list. Testing for
    // that first keeps the index from reading past the end.
    EXPECT_TRUE(f.face->inq_list_values().empty() || f.face->inq_list_values()[0] != 4);
    int32_t value = 0;
    ASSERT_TRUE(other->inq_controls().inq_slider_value(f.slider_id, value));
    EXPECT_EQ(value, start + 7) << "the other face keeps its value";
    EXPECT_EQ(other->inq_list_values(), (std::vector<int32_t>{9}));

    // Each step is tried with the second face current again, since the step before has just
    // selected the first one.
    f.editor.set_current_face(other);
    stack.redo();
    EXPECT_EQ(f.editor.inq_current_face(), f.face);
    EXPECT_EQ(f.slider(), start + 20);
    ASSERT_TRUE(other->inq_controls().inq_slider_value(f.slider_id, value));
    EXPECT_EQ(value, start + 7);
    f.editor.set_current_face(other);
    stack.redo();
    EXPECT_EQ(f.face->inq_option_name(10).to_qstring(), QStringLiteral("Round"));
    EXPECT_NE(other->inq_option_name(10).to_qstring(), QStringLiteral("Round"));
}

// Steps of a face that is deleted go with it: the stack is emptied and nothing is
// restored into another face.
TEST(SlidersUndoCommand, StepsOfADeletedFaceAreDropped)
{
    FaceEditing f;
    const int32_t start = f.slider();
    CountingObserver observer;
    f.editor.begin_slider_edit(QStringLiteral("Slider"), &observer);
    f.drag_to(start + 20);
    f.editor.end_slider_edit();
    FaceEditState* other = f.editor.add_face();
    other->set_found(1);
    other->inq_controls().set_slider_value(f.slider_id, start + 7);
    // A step of the face that stays is dropped with the others.
    f.editor.set_list_value(10, QStringLiteral("Round"));
    ASSERT_EQ(f.editor.inq_undo_stack()->count(), 2);

    // Both steps go, including the option name set on the face that stays. The checks from here on
    // use the other face directly and avoid slider() and drag_to(), which work through the deleted
    // one.
    f.editor.delete_face(f.face);
    EXPECT_EQ(f.editor.inq_undo_stack()->count(), 0);
    EXPECT_FALSE(f.editor.inq_undo_stack()->canUndo());
    int32_t value = 0;
    ASSERT_TRUE(other->inq_controls().inq_slider_value(f.slider_id, value));
    EXPECT_EQ(value, start + 7);
    EXPECT_EQ(observer.restores, 0);

    // A slider edit still open on a face that goes is dropped too.
    f.editor.set_current_face(other);
    f.editor.begin_slider_edit(QStringLiteral("Slider"), &observer);
    f.editor.delete_face(other);
    EXPECT_FALSE(f.editor.has_pending_slider_edit());
    // With the open edit dropped, ending it has nothing to push and the stack stays empty.
    f.editor.end_slider_edit();
    EXPECT_EQ(f.editor.inq_undo_stack()->count(), 0);
}

// A face's slider step inside a macro step (as a preset is applied) goes with the face too.
TEST(SlidersUndoCommand, StepsInsideAMacroOfADeletedFaceAreDropped)
{
    FaceEditing f;
    const int32_t start = f.slider();
    QUndoStack& stack = *f.editor.inq_undo_stack();
    stack.beginMacro(QStringLiteral("Slider"));
    f.editor.begin_slider_edit(QStringLiteral("Slider"), nullptr);
    f.drag_to(start + 20);
    f.editor.end_slider_edit();
    stack.endMacro();
    // QUndoStack makes commands pushed between beginMacro() and endMacro() children of the macro.
    // The stack therefore counts one command, and the slider step can be found only by looking
    // inside it.
    ASSERT_EQ(stack.count(), 1);
    f.editor.add_face()->set_found(1);

    f.editor.delete_face(f.face);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(stack.canUndo());
}

TEST(SetListValueUndoCommand, AppliesAtOnceAndUndoesToTheEarlierName)
{
    FaceEditing f;
    struct Case {
        int type;
        const char* name;
        const char* undone;
    };
    // Type 10 starts at "Oval"; type 1 (a look) has no name while no looks are loaded.
    const Case cases[] = {{10, "Round", "Oval"}, {13, "Flat", "Dimension"}, {1, "Soft", ""}};
    QUndoStack& stack = *f.editor.inq_undo_stack();
    for (const Case& c : cases) {
        f.editor.set_list_value(c.type, QString::fromLatin1(c.name));
        const auto* command = static_cast<const SetListValueUndoCommand*>(stack.command(stack.count() - 1));
        EXPECT_EQ(command->inq_old_name(), QString::fromLatin1(c.undone)) << c.type;
        EXPECT_EQ(stack.text(stack.count() - 1), QString());
        // With no looks loaded, the option value of type 1 is not compared after the change. The
        // name kept by the face is still checked for all the types.
        if (c.type != 1) {
            EXPECT_EQ(f.editor.inq_option_value(c.type), QString::fromLatin1(c.name));
        }
        EXPECT_EQ(f.face->inq_option_name(c.type).to_qstring(), QString::fromLatin1(c.name));
        stack.undo();
        EXPECT_EQ(f.editor.inq_option_value(c.type), QString::fromLatin1(c.undone)) << c.type;
        EXPECT_EQ(f.face->inq_option_name(c.type).to_qstring(), QString::fromLatin1(c.undone)) << c.type;
        // Leaves the step applied, so the next case is pushed on top of it. After an undo alone,
        // the next push would delete this command.
        stack.redo();
    }
}

// ---- brush and markup steps belong to their face ----------------------------------------------

namespace {

// A step on the first face whose effect shows in what the face keeps: its mask or its
// markup.
struct FaceStepCase {
    const char* name;
    // Gives the current face its own content for the step to change (or leave alone); each
    // variant differs.
    void (*prepare)(FaceEditing& f, int variant);
    void (*make_step)(FaceEditing& f);
    // What the face keeps (the current face's from the engine), as plain numbers.
    std::vector<double> (*state_of)(FaceEditing& f, const FaceEditState* face);
};

// Storing the engine's settings first brings the current face's own mask up to date, while another
// face is read as it was last kept. Only width times bytes per pixel is copied from each row. A
// face without a mask gives an empty result, which also compares as a state.
std::vector<double> mask_of(FaceEditing& f, const FaceEditState* face)
{
    f.editor.store_engine_settings();
    std::vector<double> values;
    const ZGeneralPixelMap* mask = face->inq_layer_image(0);
    if (!mask)
        return values;
    const int row_bytes = mask->width * ZGeneralPixelMap::inq_bytes_per_pixel(mask->type);
    for (int y = 0; y < mask->height; ++y)
        values.insert(values.end(), mask->row(y), mask->row(y) + row_bytes);
    return values;
}

// Flattens the face's kept points into plain numbers, after the same store step that mask_of()
// needs.
std::vector<double> points_of(FaceEditing& f, const FaceEditState* face)
{
    f.editor.store_engine_settings();
    const ZVector& points = face->inq_points();
    std::vector<double> values;
    for (int i = 0; i < points.inq_count(); ++i)
        values.push_back(points[i]);
    return values;
}

// The lambdas capture nothing, so they convert to the plain function pointers of FaceStepCase. The
// tests use variant 0 for the first face and 4 for the second: noise seeds 7 and 11, or a point at
// (1, 1) and at (5, 9). The markup step needs variant 0, because its earlier position is (1, 1).
const FaceStepCase face_step_cases[] = {
    // Each face has masks of its own (a new face none until it is brushed).
    {"brush",
     [](FaceEditing& f, int variant) {
         if (!f.editor.inq_engine()->inq_image(0))
             f.editor.inq_engine()->create_blank_masks();
         fill_random(*f.editor.inq_engine()->inq_image(0), 7 + variant);
     },
     [](FaceEditing& f) {
         f.editor.inq_engine()->brush_paint(0, {{5, 5}, {6, 5}}, 4.0, 1, 1.0, 4.0, false);
         f.editor.push_brush_stroke(nullptr);
     },
     mask_of},
    {"markup",
     [](FaceEditing& f, int variant) {
         f.editor.inq_markup_data()->add_point(MarkupPoint("##00345", {1.0 + variant, 1.0 + 2 * variant}));
     },
     [](FaceEditing& f) {
         f.editor.inq_undo_stack()->push(
             new MarkupUndoCommand(nullptr, &f.editor, "##00345", {1, 1}, {2, 3}, 1, 0));
     },
     points_of},
};

}  // namespace

// With another face current, undo and redo of a brush or markup step change the face the
// step was made on (which becomes current again) and leave the other face alone.
TEST(FaceEditorUndoSteps, BrushAndMarkupStepsUndoAndRedoOnTheirFace)
{
    for (const FaceStepCase& c : face_step_cases) {
        SCOPED_TRACE(c.name);
        FaceEditing f;
        c.prepare(f, 0);
        const std::vector<double> before = c.state_of(f, f.face);
        c.make_step(f);
        QUndoStack& stack = *f.editor.inq_undo_stack();
        ASSERT_EQ(stack.count(), 1);
        const std::vector<double> done = c.state_of(f, f.face);
        ASSERT_NE(done, before);

        // Puts what the engine holds into the first face before the new face becomes the current
        // one.
        f.editor.store_engine_settings();
        FaceEditState* other = f.editor.add_face();
        ASSERT_EQ(f.editor.inq_current_face(), other);
        c.prepare(f, 4);
        const std::vector<double> other_state = c.state_of(f, other);
        // The second face must differ from the first face both before and after the step.
        // Otherwise a step written into the wrong face could pass unnoticed.
        ASSERT_NE(other_state, done);
        ASSERT_NE(other_state, before);

        stack.undo();
        EXPECT_EQ(f.editor.inq_current_face(), f.face);
        EXPECT_EQ(c.state_of(f, f.face), before);
        EXPECT_EQ(c.state_of(f, other), other_state);

        // The undo has just made the first face current, so the other one is selected again to
        // have the redo switch faces as well.
        ASSERT_TRUE(f.editor.select_face_for_step(other));
        stack.redo();
        EXPECT_EQ(f.editor.inq_current_face(), f.face);
        EXPECT_EQ(c.state_of(f, f.face), done);
        EXPECT_EQ(c.state_of(f, other), other_state);

        ASSERT_TRUE(f.editor.select_face_for_step(other));
        stack.undo();
        EXPECT_EQ(c.state_of(f, f.face), before);
        EXPECT_EQ(c.state_of(f, other), other_state);
    }
}

// Brush and markup steps of a deleted face go with it, as slider steps do.
TEST(FaceEditorUndoSteps, BrushAndMarkupStepsOfADeletedFaceAreDropped)
{
    for (const FaceStepCase& c : face_step_cases) {
        SCOPED_TRACE(c.name);
        FaceEditing f;
        c.prepare(f, 0);
        c.make_step(f);
        f.editor.store_engine_settings();
        FaceEditState* other = f.editor.add_face();
        c.prepare(f, 4);
        // Recorded before the deletion, to show that removing the first face and its steps leaves
        // the mask or markup of the remaining face as it was.
        const std::vector<double> other_state = c.state_of(f, other);

        f.editor.delete_face(f.face);
        EXPECT_EQ(f.editor.inq_undo_stack()->count(), 0);
        EXPECT_FALSE(f.editor.inq_undo_stack()->canUndo());
        EXPECT_EQ(c.state_of(f, other), other_state);
    }
}
