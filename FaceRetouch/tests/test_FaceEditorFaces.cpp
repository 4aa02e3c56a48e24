#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"

using FaceEditorFixture::EditorTest;

TEST_F(EditorTest, TheFaceUnderAPointWithOverlappingFaces)
{
    // No faces: -1 and no current face.
    EXPECT_EQ(editor->inq_face_index_at(ZDoublePoint(10, 10)), -1);
    EXPECT_EQ(editor->inq_current_face(), nullptr);

    FaceEditState* a = add_face_at(100, 100, 200);   // centre (200, 200)
    FaceEditState* b = add_face_at(150, 150, 200);   // centre (250, 250)
    FaceEditState* c = add_face_at(100, 100, 200);   // the same square as a
    FaceEditState* d = add_face_at(600, 100, 100);
    // No points, never picked (not made current, so it never takes the engine's markup).
    auto unset = std::make_unique<FaceEditState>();
    unset->set_kind(1);
    document->append_face(std::move(unset));
    struct Case {
        ZDoublePoint point;
        int expected;
        FaceEditState* current;
    };
    const Case cases[] = {
        {{210, 210}, 0, a},   // nearer a's centre; c ties with a and comes later
        {{240, 240}, 1, b},   // nearer b's centre
        {{300, 150}, 0, a},   // a's right edge; a's centre and b's are as far
        {{350, 350}, 1, b},   // b's bottom-right corner
        {{700, 150}, 3, d},   // d's right edge
        {{701, 150}, -1, d},  // outside every face: the current face stays
        {{99.5, 200}, -1, d},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(editor->inq_face_index_at(k.point), k.expected) << k.point.x << ", " << k.point.y;
        EXPECT_EQ(editor->inq_current_face(), k.current) << k.point.x << ", " << k.point.y;
    }
    (void)c;
}

TEST_F(EditorTest, SwitchingTheCurrentFace)
{
    FaceEditState* first = add_face_of_kind(1, 2);
    FaceEditState* second = add_face_of_kind(4, 1);
    EXPECT_EQ(editor->inq_current_face(), second);
    EXPECT_EQ(editor->inq_engine()->inq_face_kind(), second->inq_engine_face_kind());

    // The current face again: the engine is not loaded again.
    editor->inq_markup_data()->find_point(ZString("##00398"))->set_position(ZDoublePoint(5, 6));
    editor->set_current_face(second);
    EXPECT_EQ(editor->inq_markup_data()->find_point(ZString("##00398"))->inq_position(), ZDoublePoint(5, 6));

    editor->select_first_face(false);
    EXPECT_EQ(editor->inq_current_face(), first);
    EXPECT_EQ(editor->inq_engine()->inq_face_kind(), first->inq_engine_face_kind());

    editor->set_current_face(second);
    editor->remember_current_face_index();
    EXPECT_EQ(document->inq_remembered_face_index(), 1);
    editor->set_current_face(first);
    EXPECT_TRUE(editor->restore_current_face());
    EXPECT_EQ(editor->inq_current_face(), second);

    // A remembered index beyond the list, and none remembered with two faces.
    document->set_remembered_face_index(2);
    EXPECT_FALSE(editor->restore_current_face());
    document->set_remembered_face_index(-1);
    EXPECT_FALSE(editor->restore_current_face());
    EXPECT_EQ(editor->inq_current_face(), second);
    editor->set_current_face(nullptr);
    editor->remember_current_face_index();
    EXPECT_EQ(document->inq_remembered_face_index(), -1);
}

TEST_F(EditorTest, FirstFaceAndTheOnlyProcessedFace)
{
    editor->select_first_face(false);
    EXPECT_EQ(editor->inq_current_face(), nullptr);
    EXPECT_EQ(document->inq_face_count(), 0);
    EXPECT_FALSE(editor->restore_current_face());
    editor->select_first_face(true);
    ASSERT_EQ(document->inq_face_count(), 1);
    FaceEditState* only = document->inq_face(0);
    EXPECT_EQ(editor->inq_current_face(), only);

    editor->set_current_face(nullptr);
    EXPECT_FALSE(editor->restore_current_face()) << "not processed";
    only->set_processed(1);
    EXPECT_TRUE(editor->restore_current_face());
    EXPECT_EQ(editor->inq_current_face(), only);
}

TEST_F(EditorTest, ProcessingAFaceAndCountingProcessedFaces)
{
    editor->start();
    FaceEditState* first = add_face_of_kind(1, 2);
    editor->set_default_markup();
    // Working image 0 painted: processing makes it again from the source.
    ASSERT_TRUE(editor->inq_engine()->begin_mask_edit(0));
    ZGeneralPixelMap* painted = editor->inq_engine()->inq_image(0);
    ASSERT_TRUE(painted);
    painted->row(0)[0] = 77;
    EXPECT_FALSE(editor->is_face_processed());
    EXPECT_EQ(editor->inq_processed_face_count(), 0);
    EXPECT_FALSE(editor->any_face_processed());

    editor->process_face();
    EXPECT_TRUE(editor->is_face_processed());
    EXPECT_EQ(first->inq_processed(), 1);
    // The processed face's sliders act, so their values are the ones saved.
    EXPECT_FALSE(first->inq_controls().find_control(1801)->is_masked());
    EXPECT_EQ(editor->inq_engine()->inq_restart_stage(), 0);
    ASSERT_TRUE(editor->inq_engine()->inq_image(0));
    EXPECT_EQ(editor->inq_engine()->inq_image(0)->row(0)[0], 0);
    // The markup went into the face.
    ZVector points;
    editor->inq_markup_data()->inq_points(points);
    ASSERT_GT(points.inq_count(), 0);
    EXPECT_EQ(first->inq_points().inq_count(), points.inq_count());

    FaceEditState* second = add_face_of_kind(4, 1);
    FaceEditState* third = add_face_of_kind(4, 1);
    EXPECT_FALSE(editor->is_face_processed());
    editor->process_face();
    EXPECT_EQ(editor->inq_processed_face_count(), 2);
    EXPECT_TRUE(editor->any_face_processed());
    std::vector<FaceEditState*> listed;
    editor->inq_document()->collect_active_faces(listed, third);
    EXPECT_EQ(listed, std::vector<FaceEditState*> {first});
    listed.clear();
    editor->inq_document()->collect_active_faces(listed, second);
    EXPECT_EQ(listed, (std::vector<FaceEditState*> {first, third}));
}

namespace {

struct CountingListener : QZFaceEditor::ChangeListener {
    int before = 0;
    int after = 0;
    void about_to_change() override { ++before; }
    void changed() override { ++after; }
};

} // namespace

TEST_F(EditorTest, CommittingFaceSettingsHandsTheRendererTheProcessedFaces)
{
    FaceEditState* first = add_face_of_kind(1, 2);
    editor->set_default_markup();
    editor->process_face();
    FaceEditState* second = add_face_of_kind(4, 1);
    FaceEditState* third = add_face_of_kind(4, 1);
    (void)second;
    editor->set_default_markup();
    editor->process_face();
    FaceEditState* current = add_face_of_kind(1, 2);
    editor->set_default_markup();
    EXPECT_TRUE(editor->processed_faces_changed()) << "the renderer holds no faces yet";

    CountingListener listener;
    editor->add_change_listener(&listener);
    editor->inq_engine()->set_sp_value(3);
    editor->apply_change(false);
    EXPECT_EQ(current->inq_sp_value(), 3) << "the engine's settings went into the face";
    EXPECT_GT(current->inq_points().inq_count(), 0);
    EXPECT_EQ(editor->inq_renderer()->inq_faces(), (std::vector<FaceEditState*> {first, third}));
    EXPECT_FALSE(editor->processed_faces_changed());
    EXPECT_EQ(listener.before, 1);
    EXPECT_EQ(listener.after, 1);

    // The same faces: nothing to tell unless forced.
    editor->apply_change(false);
    EXPECT_EQ(listener.after, 1);
    editor->apply_change(true);
    EXPECT_EQ(listener.before, 2);
    EXPECT_EQ(listener.after, 2);

    // A face that is no longer processed, or the current face processed, changes the list.
    third->set_processed(0);
    EXPECT_TRUE(editor->processed_faces_changed());
    editor->apply_change(false);
    EXPECT_EQ(editor->inq_renderer()->inq_faces(), std::vector<FaceEditState*> {first});
    EXPECT_EQ(listener.after, 3);
    editor->set_current_face(first);
    EXPECT_TRUE(editor->processed_faces_changed());
    editor->remove_change_listener(&listener);
}

// Two faces not yet processed, each brushed in turn: each keeps the strokes made on it and
// sees none of the other's, however the editor switches between them (the face left keeps
// what the engine holds of it).
TEST_F(EditorTest, FacesNotYetProcessedKeepTheirOwnBrushedMasks)
{
    struct Switch {
        const char* name;
        void (*to)(QZFaceEditor& editor, FaceEditState* face);
    };
    const Switch switches[] = {
        {"set_current_face", [](QZFaceEditor& e, FaceEditState* face) { e.set_current_face(face); }},
        {"select_face_for_step", [](QZFaceEditor& e, FaceEditState* face) { ASSERT_TRUE(e.select_face_for_step(face)); }},
    };
    // Strokes of radius 4 about a point; a pixel there counts as painted.
    const auto paint = [](QZFaceEditor& e, int x, int y) {
        Beautifier3* engine = e.inq_engine();
        ASSERT_TRUE(engine->begin_mask_edit(0));
        engine->brush_paint(0, {{double(x), double(y)}, {double(x + 1), double(y)}}, 4.0, 1, 1.0, 4.0, false);
        e.push_brush_stroke(nullptr);
    };
    const auto at = [](const ZGeneralPixelMap* mask, int x, int y) { return mask ? int(mask->row(y)[x]) : -1; };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        make_editor(120, 90);
        editor->start();
        FaceEditState* first = add_face_of_kind(1, 2);
        FaceEditState* second = add_face_of_kind(1, 2);
        ASSERT_EQ(editor->inq_current_face(), second);
        ASSERT_EQ(first->inq_processed(), 0);
        paint(*editor, 20, 20);
        ASSERT_GT(at(editor->inq_engine()->inq_image(0), 20, 20), 0);

        s.to(*editor, first);
        ASSERT_EQ(editor->inq_current_face(), first);
        EXPECT_LE(at(editor->inq_engine()->inq_image(0), 20, 20), 0) << "the second face's stroke is not the first's";
        paint(*editor, 80, 60);

        s.to(*editor, second);
        ASSERT_EQ(editor->inq_current_face(), second);
        const ZGeneralPixelMap* engine_mask = editor->inq_engine()->inq_image(0);
        EXPECT_GT(at(engine_mask, 20, 20), 0);
        EXPECT_EQ(at(engine_mask, 80, 60), 0) << "the first face's stroke is not the second's";

        // What each face keeps: the first face was stored when left.
        EXPECT_GT(at(first->inq_layer_image(0), 80, 60), 0);
        EXPECT_EQ(at(first->inq_layer_image(0), 20, 20), 0);
        s.to(*editor, first);
        EXPECT_GT(at(second->inq_layer_image(0), 20, 20), 0);
        EXPECT_EQ(at(second->inq_layer_image(0), 80, 60), 0);
        EXPECT_GT(at(editor->inq_engine()->inq_image(0), 80, 60), 0);
        EXPECT_EQ(at(editor->inq_engine()->inq_image(0), 20, 20), 0);
    }
}
