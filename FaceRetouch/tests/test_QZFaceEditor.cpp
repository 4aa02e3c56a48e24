/*
 * Drives a QZFaceEditor together with a document, an engine and resource folders, and checks what
 * reaches each side: the faces' stored state, the engine's settings and images, the undo stack and
 * state files. SetUp writes the resources and builds the photograph and its document; a test then
 * usually calls make_editor, adds faces and makes one current, which loads it into the engine. The
 * store and commit calls carry the engine's state back, so many tests alter one side, transfer,
 * and compare the other. The document owns the faces, and the tests hold plain pointers that end
 * with their face.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3ToneTable.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZProjectException.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/FileSizeLimitSupport.h"
#include "Utility/tests/PixelMapTestSupport.h"

namespace {

using pixel_map_test::fill_random;
using pixel_map_test::same_pixels;

// Size of the test photograph. The two sides differ, so code that swaps width and height fails the
// size checks.
constexpr int W = 40;
constexpr int H = 30;

// Counts the calls on each side of a change. Equal counts mean that each announced change was also
// closed, while two zeros mean that nothing was announced.
struct CountingListener : QZFaceEditor::ChangeListener {
    int before = 0;
    int after = 0;
    void about_to_change() override { ++before; }
    void changed() override { ++after; }
};

// A photograph, a document around it, resource folders of the test's own and the adult
// female face-kind model (test-written) in the process's model cache.
class FaceEditorTest : public testing::Test
{
protected:
    // A failed ASSERT ends SetUp, and googletest then skips the test body, so no test runs with
    // half of its members built. The editor is left out because tests first choose a work
    // rectangle, or want an editor without an engine.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(FaceEditorFixture::write_female_resources(dir.path()));
        folders = std::make_unique<FaceResourceFolders>(ZFilePath(dir.path(), true));

        // The pixel map stays shared between the fixture and the PhotoImage. Tests rely on that
        // when they compare the editor's source image with `pixels` by address, and when they
        // watch rotate_photo change the photograph through this pointer.
        pixels = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::BGRA8);
        fill_random(*pixels, 3);
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(pixels));
    }

    // The editor with its engine; `work` becomes the document's work rectangle first.
    void make_editor(const ZIntRect& work = ZIntRect())
    {
        // An empty argument leaves the document alone, so a work rectangle set on it before the
        // call stays in force. CanvasFromTheWorkRectangle depends on this.
        if (!work.is_empty())
            document->set_work_rect(work);
        // On a second call the new editor is built before the assignment destroys the old one, so
        // for a moment two editors refer to the same document.
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->set_resource_folders(folders.get());
        // An editor has no engine until this call; WithoutEngineEverythingAnswersEmpty stops after
        // the constructor to get that state. The folders are handed over first so that they are in
        // place when the engine is made.
        editor->create_engine(true, true);
        editor->start();
    }

    // An adult woman's face seen from the front, with every point of the model placed.
    FaceEditState* add_female_face()
    {
        // The face goes straight into the document, past the editor, so it does not become the
        // current face. Tests that need it in the engine must call set_current_face, whereas
        // QZFaceEditor::add_face selects the face it adds.
        auto state = std::make_unique<FaceEditState>();
        // The plain pointer is taken before the move, which leaves `state` empty. It stays good
        // until the document drops the face.
        FaceEditState* face = state.get();
        // Kind and gender together pick the model file, so they must fit the one SetUp writes.
        // Kind 4 with gender (1, 1), for instance, makes loading throw in
        // MissingFaceKindModelThrowsNamingTheFile.
        face->set_kind(1);
        face->set_gender(2, 1);
        // Found and kept are both needed: load_all_faces skips a face that lacks either one, and
        // delete_unkept_faces removes a face that is found but not kept.
        face->set_found(1);
        face->set_kept(1);
        document->append_face(std::move(state));
        return face;
    }

    // Counts the writer's own list of point names instead of repeating a number, so the tests
    // follow the test model when its points change.
    int model_point_count() const { return int(ZbTestWriter::face_point_names().size()); }

    // Lays the model's points out ten to a row, with x and y interleaved, so a vector holds two
    // values for each point. Point 12 without an offset lies at (5 + 2 * 3, 4 + 1 * 2) = (11, 6),
    // stored at indexes 24 and 25. No two points coincide, so a mixed-up order shows.
    ZVector grid_points(double dx = 0, double dy = 0) const
    {
        const int n = model_point_count();
        ZVector points(2 * n);
        for (int i = 0; i < n; ++i) {
            points[2 * i] = 5 + (i % 10) * 3 + dx;
            points[2 * i + 1] = 4 + (i / 10) * 2 + dy;
        }
        return points;
    }

    // Members are destroyed in reverse order of declaration. The editor is given plain pointers to
    // the document and the folders, so it must stay last here; moved up, it would outlive what it
    // points to. The directory comes first so that its files remain until the rest is gone.
    QTemporaryDir dir;
    std::unique_ptr<FaceResourceFolders> folders;
    std::shared_ptr<ZGeneralPixelMap> pixels;
    std::unique_ptr<FaceEditorDocument> document;
    std::unique_ptr<QZFaceEditor> editor;
};

// The first slider of the face's controls that drives an engine setting: its id and the
// setting's index.
bool find_engine_slider(FaceEditState& face, int32_t& id, int& setting)
{
    // Finds the slider by trial: it moves each bound slider, looks whether the engine value with
    // the same index changes, and puts the slider back. This works because engine_values and the
    // setting slots share their indexing. When nothing moves, the result is false and both output
    // arguments keep what the caller had in them.
    FaceControlSet& controls = face.inq_controls();
    const std::vector<double> base = controls.engine_values(false);
    const std::vector<FaceControlSet::SettingSlot>& bindings = controls.inq_setting_slots();
    for (size_t k = 0; k < bindings.size(); ++k) {
        ZSliderNode* slider = bindings[k].slider;
        if (!slider)
            continue;
        // A slot may have no slider, or a slider without a readable value. Both are passed over,
        // since there would be nothing to move or to restore.
        int32_t value = 0;
        if (!controls.inq_slider_value(slider->inq_id(), value))
            continue;
        controls.set_slider_value(slider->inq_id(), value + 37);
        const bool moved = controls.engine_values(false)[k] != base[k];
        // The old value goes back before the result is looked at, so the face leaves this function
        // with its sliders as they were on either path.
        controls.set_slider_value(slider->inq_id(), value);
        if (moved) {
            id = slider->inq_id();
            setting = int(k);
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- the editor object ----------------------------------------------------------------------

TEST_F(FaceEditorTest, ConstructionGivesPhotoProcessorAndUndoLimit)
{
    make_editor();
    ASSERT_NE(editor->inq_processor(), nullptr);
    EXPECT_EQ(editor->inq_processor()->name(), "PHOTO");
    EXPECT_EQ(editor->inq_undo_stack()->undoLimit(), 30);
    EXPECT_EQ(editor->inq_current_face(), nullptr);
    // Shared pointers compare by address, so these two checks require the editor and the engine to
    // work on the very same pixel map and not on equal copies.
    EXPECT_EQ(editor->inq_source_image(), pixels);
    EXPECT_EQ(editor->inq_engine()->inq_source_image(), pixels);
}

// Fills the undo stack one past its limit of 30 and reads from the undone value which command was
// lost.
TEST_F(FaceEditorTest, ThirtyFirstCommandDropsTheOldest)
{
    make_editor();
    editor->add_face();
    QUndoStack& stack = *editor->inq_undo_stack();
    // Even rounds set Heart and odd ones Round, so neighbouring commands always differ. Round 0 is
    // dropped; the oldest one left is round 1, which changed Heart to Round and therefore undoes
    // to Heart.
    for (int i = 0; i < 31; ++i)
        editor->set_list_value(10, i % 2 ? QStringLiteral("Round") : QStringLiteral("Heart"));
    EXPECT_EQ(stack.count(), 30);
    // The oldest left was the second pushed: it undoes to the first one's name.
    while (stack.canUndo())
        stack.undo();
    EXPECT_EQ(editor->inq_option_value(10), QStringLiteral("Heart"));
}

// Begin calls do not nest: while an edit is open, another begin must leave the first snapshot in
// place. A drag that reports its start twice then still undoes as one step.
TEST_F(FaceEditorTest, SecondBeginSliderEditKeepsTheFirstSnapshot)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    int32_t id = 0;
    int setting = 0;
    ASSERT_TRUE(find_engine_slider(*face, id, setting));
    int32_t original = 0;
    ASSERT_TRUE(face->inq_controls().inq_slider_value(id, original));

    editor->begin_slider_edit(QStringLiteral("Slider"), nullptr);
    face->inq_controls().set_slider_value(id, original + 10);
    // A fresh snapshot taken here would hold original + 10, and the undo below would stop at that
    // value instead of the original.
    editor->begin_slider_edit(QStringLiteral("Slider"), nullptr);
    face->inq_controls().set_slider_value(id, original + 20);
    // One end closes the edit although begin was called twice, and it pushes a single command for
    // the whole way from original to original + 20.
    editor->end_slider_edit();
    EXPECT_FALSE(editor->has_pending_slider_edit());
    ASSERT_EQ(editor->inq_undo_stack()->count(), 1);
    editor->inq_undo_stack()->undo();
    int32_t value = 0;
    ASSERT_TRUE(face->inq_controls().inq_slider_value(id, value));
    EXPECT_EQ(value, original);
    // Ending again without an open edit pushes nothing.
    editor->end_slider_edit();
    EXPECT_EQ(editor->inq_undo_stack()->count(), 1);
}

// Covers the three situations discard_new_face can meet: an empty document, faces of which none is
// marked new, and a marked face. In the last two the first face ends up selected.
TEST_F(FaceEditorTest, DiscardNewFace)
{
    make_editor();
    // Nothing in the document: nothing happens.
    editor->discard_new_face();
    EXPECT_EQ(editor->inq_current_face(), nullptr);

    FaceEditState* first = editor->add_face();
    FaceEditState* second = editor->add_face();
    EXPECT_EQ(editor->inq_current_face(), second);
    // No new face: the first face is selected.
    editor->discard_new_face();
    EXPECT_EQ(editor->inq_current_face(), first);
    EXPECT_EQ(document->inq_face_count(), 2);

    // Being current and being new are separate marks. Only the second one makes discard_new_face
    // remove the face, so both are set here to see both of them move on.
    editor->set_new_face(second);
    editor->set_current_face(second);
    // The face leaves the document with this call, so `second` must not be used below.
    editor->discard_new_face();
    EXPECT_EQ(editor->inq_new_face(), nullptr);
    EXPECT_EQ(document->inq_face_count(), 1);
    EXPECT_EQ(editor->inq_current_face(), first);
}

// The editor remembers the current face and the new face by pointer. Each way of removing a face
// has to clear the pointers that name it, or the next store would write into a deleted object.
TEST_F(FaceEditorTest, FinishingAndDeletingFacesNeverLeavesADeletedFaceCurrent)
{
    make_editor();
    // Nothing to do: nothing changes.
    FaceEditState* kept = add_female_face();
    editor->set_current_face(kept);
    editor->delete_face(nullptr);
    editor->finish_new_face();
    EXPECT_EQ(document->inq_face_count(), 1);
    EXPECT_EQ(editor->inq_current_face(), kept);

    // A new face the finder gave no kind is dropped by finishing it.
    FaceEditState* unkinded = editor->add_face();
    editor->set_new_face(unkinded);
    ASSERT_EQ(editor->inq_current_face(), unkinded);
    // Finishing drops the face and leaves no face current; it does not fall back to `kept`, which
    // has to be selected again by hand.
    editor->finish_new_face();
    EXPECT_EQ(document->inq_face_count(), 1);
    EXPECT_EQ(editor->inq_new_face(), nullptr);
    EXPECT_EQ(editor->inq_current_face(), nullptr);
    // With no current face this has nowhere to store to and must simply return, although the
    // engine is there.
    editor->store_engine_settings();
    editor->set_current_face(kept);
    EXPECT_EQ(editor->inq_current_face(), kept);

    // A new face with a kind stays and takes the engine's settings.
    FaceEditState* found = add_female_face();
    editor->set_current_face(found);
    editor->set_new_face(found);
    // This sets Round in the engine and in the face. The next line changes the face alone to
    // Heart, so the two disagree, and the Round found after finishing can only have come from the
    // engine.
    editor->apply_list_value(10, QStringLiteral("Round"));
    found->set_option_name(10, ZUString("Heart"));
    editor->finish_new_face();
    EXPECT_EQ(document->inq_face_count(), 2);
    EXPECT_EQ(found->inq_option_name(10).to_qstring(), QStringLiteral("Round"));
    // Finishing also brings in the engine's markup, two values for each model point, for a face
    // that was given no points of its own.
    EXPECT_EQ(found->inq_points().inq_count(), 2 * model_point_count());

    // Deleting the current face, and discarding a new face that is the only one.
    editor->delete_face(found);
    EXPECT_EQ(editor->inq_current_face(), nullptr);
    EXPECT_EQ(editor->inq_new_face(), nullptr);
    editor->delete_face(kept);
    ASSERT_EQ(document->inq_face_count(), 0);
    // The document holds nothing else at this point, so discarding finds no first face to select
    // and must end with a null current face.
    FaceEditState* only = editor->add_face();
    editor->set_new_face(only);
    editor->discard_new_face();
    EXPECT_EQ(document->inq_face_count(), 0);
    EXPECT_EQ(editor->inq_current_face(), nullptr);
    EXPECT_EQ(editor->inq_new_face(), nullptr);
    // With the last face gone, both calls have to accept that there is no current face.
    editor->store_engine_settings();
    editor->commit_edit();
}

// A face goes only when it is found and not kept. A face that was not found stays whatever its
// kept flag says.
TEST_F(FaceEditorTest, DeleteUnkeptFacesKeepsKeptAndUnfoundFaces)
{
    make_editor();
    struct Case {
        int found, kept;
        bool stays;
    };
    const Case cases[] = {{1, 1, true}, {1, 0, false}, {0, 0, true}, {0, 1, true}};
    std::vector<FaceEditState*> faces;
    for (const Case& c : cases) {
        FaceEditState* face = editor->add_face();
        face->set_found(c.found);
        face->set_kept(c.kept);
        faces.push_back(face);
    }
    // Index 1 is the single row that gets deleted. Making it both current and new checks that the
    // bulk removal clears the same two pointers as deleting one face does.
    editor->set_current_face(faces[1]);
    editor->set_new_face(faces[1]);
    editor->delete_unkept_faces();
    EXPECT_EQ(editor->inq_new_face(), nullptr);
    EXPECT_EQ(editor->inq_current_face(), nullptr) << "the deleted current face is not kept as current";
    ASSERT_EQ(document->inq_face_count(), 3);
    // The survivors close up in their old order: rows 0, 2 and 3 become faces 0, 1 and 2.
    EXPECT_EQ(document->inq_face(0), faces[0]);
    EXPECT_EQ(document->inq_face(1), faces[2]);
    EXPECT_EQ(document->inq_face(2), faces[3]);
}

// An editor that has only been constructed can still take faces. Whatever needs the engine returns
// null, false or empty, and the transfer calls leave the face as it was, here without points.
TEST_F(FaceEditorTest, WithoutEngineEverythingAnswersEmpty)
{
    editor = std::make_unique<QZFaceEditor>(document.get(), 1);
    FaceEditState* face = editor->add_face();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(editor->inq_markup_data(), nullptr);
    editor->store_engine_settings();
    editor->load_current_face();
    editor->commit_edit();
    EXPECT_EQ(editor->inq_option_value(10), QString());
    EXPECT_TRUE(editor->inq_option_names(10).isEmpty());
    EXPECT_FALSE(editor->inq_engine_gl_flag());
    EXPECT_EQ(face->inq_points().inq_count(), 0);
}

// The editor's small queries and setters: each row acts on an editor with its engine and a
// current face and tells what the editor answers then; an editor without an engine or a
// face answers each with 0, false or empty and takes the setters without effect.
TEST_F(FaceEditorTest, SmallQueriesAndSetters)
{
    // `act` brings the editor into a state and `holds` judges it. `holds` takes the editor as
    // const, so a row that must call a changing method there casts the const away, which is
    // allowed because the editor object itself is not const.
    struct Row {
        const char* name;
        std::function<void(QZFaceEditor&)> act;
        std::function<bool(const QZFaceEditor&)> holds;
    };
    const QString looks = dir.path() + QStringLiteral("/Evening.Looks");
    // The first three rows show the requested level being brought into the range 0 to 4: 7 becomes
    // 4, -3 becomes 0 and 2 stays. The mode rows show that a reset undoes what
    // set_engine_mode(true) set, but leaves mode 2, for which the engine flag also reads true.
    const std::vector<Row> rows = {
        {"level above 4", [](QZFaceEditor& e) { e.inq_engine()->set_requested_level(7); e.refresh_engine_level(); },
         [](const QZFaceEditor& e) { return e.inq_engine()->inq_active_level() == 4; }},
        {"level below 0", [](QZFaceEditor& e) { e.inq_engine()->set_requested_level(-3); e.refresh_engine_level(); },
         [](const QZFaceEditor& e) { return e.inq_engine()->inq_active_level() == 0; }},
        {"level 2", [](QZFaceEditor& e) { e.inq_engine()->set_requested_level(2); e.refresh_engine_level(); },
         [](const QZFaceEditor& e) { return e.inq_engine()->inq_active_level() == 2; }},
        {"no mask edit to commit", [](QZFaceEditor&) {}, [](const QZFaceEditor& e) {
             return !const_cast<QZFaceEditor&>(e).commit_engine_image();
         }},
        {"a mask edit commits once",
         [](QZFaceEditor& e) { ASSERT_TRUE(e.inq_engine()->begin_mask_edit(0)); },
         [](const QZFaceEditor& e) {
             // The && runs the left commit first. It uses up the open mask edit and answers true,
             // so the second commit has nothing left and must answer false.
             auto& editor = const_cast<QZFaceEditor&>(e);
             return editor.commit_engine_image() && !editor.commit_engine_image();
         }},
        {"face flag raised", [](QZFaceEditor& e) { e.raise_face_flag(); },
         [](const QZFaceEditor& e) { return e.inq_face_flag() == 1; }},
        {"first working image valid", [](QZFaceEditor& e) { e.inq_engine()->set_mask_valid(0, true); },
         [](const QZFaceEditor& e) { return e.inq_engine_image_valid(); }},
        {"first working image not valid", [](QZFaceEditor& e) { e.inq_engine()->set_mask_valid(0, false); },
         [](const QZFaceEditor& e) { return !e.inq_engine_image_valid(); }},
        {"looks folder's name",
         [looks](QZFaceEditor& e) { e.inq_engine()->set_looks_folder(ZFilePath(looks, true)); },
         [](const QZFaceEditor& e) { return e.inq_engine_folder_name().to_qstring() == QStringLiteral("Evening"); }},
        {"photo size", [](QZFaceEditor&) {}, [](const QZFaceEditor& e) { return e.inq_photo_size() == ZIntPoint(W, H); }},
        {"engine mode set", [](QZFaceEditor& e) { e.set_engine_mode(true); },
         [](const QZFaceEditor& e) { return e.inq_engine_flag(); }},
        {"engine mode reset", [](QZFaceEditor& e) { e.set_engine_mode(true); e.reset_engine_mode(); },
         [](const QZFaceEditor& e) { return !e.inq_engine_flag(); }},
        {"a mode other than 1 stays through a reset",
         [](QZFaceEditor& e) { e.inq_engine()->set_editor_mode(2); e.reset_engine_mode(); },
         [](const QZFaceEditor& e) { return e.inq_engine_flag() && e.inq_engine()->inq_editor_mode() == 2; }},
        {"engine mode cleared", [](QZFaceEditor& e) { e.set_engine_mode(true); e.set_engine_mode(false); },
         [](const QZFaceEditor& e) { return !e.inq_engine_flag(); }},
        {"other states", [](QZFaceEditor&) {},
         [](const QZFaceEditor& e) { return e.inq_other_state_a() && !e.inq_other_state_b(); }},
        {"real values", [](QZFaceEditor& e) { e.set_real_value_a(0.25); e.set_real_value_b(-3.5); },
         [](const QZFaceEditor& e) { return e.inq_real_value_a() == 0.25 && e.inq_real_value_b() == -3.5; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new editor and, from the end of the round before, a new document, so no
        // flag, mode or face carries over from one row to the next.
        make_editor();
        editor->set_current_face(add_female_face());
        row.act(*editor);
        EXPECT_TRUE(row.holds(*editor));
        // The editor must go before the document is replaced, because it still holds a pointer to
        // the old one.
        editor.reset();
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(pixels));
    }

    // Without an engine or a face.
    editor = std::make_unique<QZFaceEditor>(document.get(), 2);
    editor->refresh_engine_level();
    editor->set_engine_mode(true);
    editor->reset_engine_mode();
    EXPECT_FALSE(editor->commit_engine_image());
    EXPECT_EQ(editor->inq_face_flag(), 0);
    EXPECT_FALSE(editor->inq_engine_image_valid());
    EXPECT_EQ(editor->inq_engine_folder_name().length(), 0);
    EXPECT_FALSE(editor->inq_engine_flag());
    // Second state answers true for an editor built with 2, while the rows above, built with 1,
    // have the first one true and this one false.
    EXPECT_TRUE(editor->inq_other_state_b());
    EXPECT_EQ(editor->inq_real_value_a(), 0.0);
    EXPECT_EQ(editor->inq_real_value_b(), 0.0);
    // Without a document even the first state is false, though the editor is built with 1, and the
    // photo size falls back to (0, 0).
    QZFaceEditor detached(nullptr, 1);
    EXPECT_FALSE(detached.inq_other_state_a());
    EXPECT_EQ(detached.inq_photo_size(), ZIntPoint(0, 0));
}

// The finished image's alpha: the editor's result mask placed at the photograph's place on
// the canvas (transparent where the mask does not reach), else opaque everywhere. A mask
// of 16 bits gives its high byte; a map that is not grey is refused.
TEST_F(FaceEditorTest, FinishedImageAlphaComesFromTheResultMask)
{
    // The rectangle holds edges, not a size, so it reaches 10 pixels left of the photograph and 5
    // above it and ends at its right and bottom edges. The canvas becomes 50 by 35 with the
    // photograph at (10, 5).
    make_editor(ZIntRect(-10, -5, W, H));
    ASSERT_EQ(editor->inq_origin(), ZIntPoint(-10, -5));
    auto grey8 = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
    auto grey16 = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha16);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The value depends on both coordinates, so a shifted mask shows. Times 257 it fills
            // both bytes of the 16-bit pixel: 90 becomes 23130, which is 0x5A5A, with high byte
            // 90. Both masks therefore share one expected alpha.
            const int v = (7 * x + 3 * y) & 255;
            grey8->row(y)[x] = uint8_t(v);
            reinterpret_cast<uint16_t*>(grey16->row(y))[x] = uint16_t(v * 257);
        }
    // A refused map must not be left behind as the mask either, hence the second check.
    EXPECT_FALSE(editor->set_result_mask(std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::BGRA8)));
    EXPECT_EQ(editor->inq_result_mask(), nullptr);

    struct Case {
        const char* name;
        std::shared_ptr<ZGeneralPixelMap> mask;
    };
    for (const Case& c : {Case{"no mask", nullptr}, Case{"8 bits", grey8}, Case{"16 bits", grey16}}) {
        SCOPED_TRACE(c.name);
        // A null mask is accepted as a valid request and means that there is no mask, unlike the
        // colour map above, which is turned down.
        ASSERT_TRUE(editor->set_result_mask(c.mask));
        FaceRenderer renderer(editor.get());
        const std::shared_ptr<ZGeneralPixelMap> out = renderer.render_output();
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->width, W + 10);
        ASSERT_EQ(out->height, H + 5);
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x) {
                const bool on_photo = x >= 10 && y >= 5;
                // Canvas pixel (12, 6) is photograph pixel (2, 1) and expects 7 * 2 + 3 * 1 = 17.
                // Canvas pixel (0, 0) lies outside the photograph and expects 0 with a mask, 255
                // without one. Alpha is the fourth byte of a BGRA pixel.
                const int expected = !c.mask ? 255 : on_photo ? (7 * (x - 10) + 3 * (y - 5)) & 255 : 0;
                ASSERT_EQ(out->row(y)[4 * x + 3], expected) << x << "," << y;
            }
    }
}

// Comparing the pointer shows that the processor object itself survives, with whatever state it
// holds; a new object of the same name would fail. For an unknown name the factory returns null,
// and the editor must not take that in place of its processor.
TEST_F(FaceEditorTest, SelectProcessorKeepsThePresentOneForItsNameAndForUnknownNames)
{
    make_editor();
    FaceProcessorBase* present = editor->inq_processor();
    editor->set_processor_by_name(ZString("PHOTO"));
    EXPECT_EQ(editor->inq_processor(), present);
    editor->set_processor_by_name(ZString("NOSUCH"));
    EXPECT_EQ(editor->inq_processor(), present);
    EXPECT_EQ(create_face_processor("NOSUCH", editor.get()), nullptr);
}

// ---- transfer between faces and engine ----------------------------------------------------------

TEST_F(FaceEditorTest, OriginMovesPointsIntoTheCanvasAndBack)
{
    // Engine coordinates count from the canvas corner, so loading subtracts the origin and storing
    // adds it back: (150, 80) minus (-100, -50) gives (250, 130).
    make_editor(ZIntRect(-100, -50, W, H));
    EXPECT_EQ(editor->inq_origin(), ZIntPoint(-100, -50));
    FaceEditState* face = add_female_face();
    ZVector points = grid_points();
    // This point lies outside the 40 by 30 photograph on purpose. The transfer must shift it
    // without clipping.
    points[0] = 150;
    points[1] = 80;
    face->set_points(points);
    editor->set_current_face(face);
    MarkupData* markup = editor->inq_markup_data();
    ASSERT_NE(markup, nullptr);
    ASSERT_EQ(markup->inq_point_count(), model_point_count());
    ZVector engine_points;
    markup->inq_points(engine_points);
    EXPECT_DOUBLE_EQ(engine_points[0], 250);
    EXPECT_DOUBLE_EQ(engine_points[1], 130);
    // Emptying the face first makes sure that the values read below were written by the store and
    // are not the ones set above.
    face->set_points(ZVector());
    editor->store_engine_markup();
    ASSERT_EQ(face->inq_points().inq_count(), points.inq_count());
    EXPECT_DOUBLE_EQ(face->inq_points()[0], 150);
    EXPECT_DOUBLE_EQ(face->inq_points()[1], 80);
}

// A face's points count only when there are exactly two values for each model point, and its set
// states only when there is one for each point. Otherwise the engine keeps the model's own markup,
// and no part of the misfit data is taken.
TEST_F(FaceEditorTest, PointsAndSetStatesThatDoNotFitTheModelAreNotGiven)
{
    make_editor(ZIntRect(-100, -50, W, H));
    // The kind's model as the engine holds it for a face without points.
    FaceEditState* empty = add_female_face();
    editor->set_current_face(empty);
    MarkupData* markup = editor->inq_markup_data();
    ASSERT_NE(markup, nullptr);
    const int n = markup->inq_point_count();
    ASSERT_EQ(n, model_point_count());
    // These are the reference values: the model's markup as the engine has it for this canvas,
    // already in canvas coordinates. Every row below must end up with exactly the same numbers.
    ZVector model_points;
    markup->inq_points(model_points);
    ZIntVector model_states;
    markup->inq_are_set(model_states);

    struct Case {
        int point_values, states;
    };
    // An empty vector, one point, an odd count, one point too many; set states one short
    // and one too many.
    const Case cases[] = {{0, 0}, {2, 0}, {2 * n - 1, n - 1}, {2 * n + 2, n + 1}, {0, n + 1}};
    for (const Case& c : cases) {
        FaceEditState* face = add_female_face();
        ZVector points(c.point_values);
        // The values climb from 7, so if a part of them were copied, the comparison with the
        // model's points would show it and name the index.
        for (int i = 0; i < c.point_values; ++i)
            points[i] = 7 + i;
        face->set_points(points);
        ZIntVector states(c.states);
        for (int i = 0; i < c.states; ++i)
            states[i] = 1;
        face->set_point_set_flags(states);
        editor->set_current_face(face);
        markup = editor->inq_markup_data();
        ASSERT_NE(markup, nullptr);
        ZVector engine_points;
        markup->inq_points(engine_points);
        ZIntVector engine_states;
        markup->inq_are_set(engine_states);
        ASSERT_EQ(engine_points.inq_count(), model_points.inq_count());
        for (int i = 0; i < engine_points.inq_count(); ++i)
            ASSERT_DOUBLE_EQ(engine_points[i], model_points[i]) << c.point_values << " " << i;
        ASSERT_EQ(engine_states.inq_count(), model_states.inq_count());
        for (int i = 0; i < engine_states.inq_count(); ++i)
            ASSERT_EQ(engine_states[i], model_states[i]) << c.states << " " << i;
        // Stored back, the face takes the engine's whole markup in photograph coordinates.
        editor->store_engine_markup();
        ASSERT_EQ(face->inq_points().inq_count(), 2 * n);
        // The stored point is the engine's point plus the origin (-100, -50), here checked from
        // the side of the model's points.
        EXPECT_DOUBLE_EQ(face->inq_points()[0], model_points[0] - 100);
        EXPECT_DOUBLE_EQ(face->inq_points()[1], model_points[1] - 50);
    }
}

// The length is the only test of the block's fitness tried here: one value fewer or one more and
// the tone table stays unbuilt.
TEST_F(FaceEditorTest, OnlyAnEngineBlockOf766ValuesReachesTheToneTable)
{
    make_editor();
    for (int n : {765, 766, 767}) {
        FaceEditState* face = editor->add_face();
        ZIntVector block(n);
        // The value at index 700 is 1000 + 700 % 50 = 1000. Finding it among the gains shows that
        // the block arrives without a shift or a change of scale.
        for (int i = 0; i < n; ++i)
            block[i] = 1000 + i % 50;
        face->set_engine_block(block);
        // A new engine for each length starts with no table. Without it, the table built in the
        // round of 766 would still be there in the round of 767 and hide a refusal.
        editor->create_engine(true, true);
        editor->load_face_into_engine(*face, false);
        EXPECT_EQ(editor->inq_engine()->inq_tone_table().is_built(), n == 766) << n;
        if (n == 766) {
            EXPECT_EQ(editor->inq_engine()->inq_tone_table().inq_gains()[700], 1000 + 700 % 50);
        }
    }
}

// The engine keeps a path and the face keeps a name. On storing, the name is taken over only if it
// has a dot that is not its first character; ".jpg" and "noext" leave the face's old name
// standing.
TEST_F(FaceEditorTest, FileNamesAreStoredBackOnlyWithADotAfterTheFirstCharacter)
{
    make_editor();
    struct Case {
        const char* catch_light;
        const char* stored_catch_light;
        const char* contact_lens;
        const char* stored_contact_lens;
    };
    const Case cases[] = {
        {"glint.jpg", "glint.jpg", "blue.tif", "blue.tif"},
        {".jpg", "old.jpg", ".tif", "old.tif"},
        {"a.b.jpg", "a.b.jpg", "x.tif", "x.tif"},
        {"noext", "old.jpg", "noext", "old.tif"},
    };
    for (const Case& c : cases) {
        FaceEditState* face = editor->add_face();
        // Both names start out known, so a kept name can be told from one that was emptied.
        face->set_catch_light_name(ZUString("old.jpg"));
        face->set_contact_lens_name(ZUString("old.tif"));
        Beautifier3* engine = editor->inq_engine();
        // A whole path goes in, but the face is expected to get the file name alone, without the
        // folder.
        engine->set_catch_light_image(ZFilePath(dir.filePath(QStringLiteral("CatchLights/")) + c.catch_light));
        engine->set_contact_lens_image(ZFilePath(dir.filePath(QStringLiteral("ContactLens/")) + c.contact_lens));
        // Writes into the current face, which is the one add_face has just made and selected.
        editor->store_engine_settings();
        EXPECT_EQ(face->inq_catch_light_name().to_qstring(), QString::fromLatin1(c.stored_catch_light)) << c.catch_light;
        EXPECT_EQ(face->inq_contact_lens_name().to_qstring(), QString::fromLatin1(c.stored_contact_lens))
            << c.contact_lens;
    }
}

// A face is loaded only with a kind and with both the found and the kept flag. The rows start from
// a complete face and take one of the three away at a time.
TEST_F(FaceEditorTest, LoadAllFacesSkipsUnkeptFacesAndFacesWithoutKind)
{
    make_editor();
    struct Case {
        int kind, found, kept;
        bool loaded;
    };
    const Case cases[] = {{1, 1, 1, true}, {1, 1, 0, false}, {0, 1, 1, false}, {1, 0, 1, false}};
    std::vector<FaceEditState*> faces;
    for (const Case& c : cases) {
        FaceEditState* face = add_female_face();
        face->set_kind(c.kind);
        face->set_found(c.found);
        face->set_kept(c.kept);
        // The points are given without set states. The flags stay empty until a load and its store
        // fill them in from the model, so their count tells whether the face was visited.
        face->set_points(grid_points());
        faces.push_back(face);
    }
    editor->load_all_faces();
    for (size_t i = 0; i < faces.size(); ++i)
        // A loaded face takes its set states from its model.
        EXPECT_EQ(faces[i]->inq_point_set_flags().inq_count() != 0, cases[i].loaded) << i;
}

// Gives each field a value that can be told from its default or its neighbour, loads the face,
// stores it back without an edit and expects no difference. A new field that travels between face
// and engine belongs in all three parts.
TEST_F(FaceEditorTest, LoadThenStoreLeavesTheFaceUnchanged)
{
    make_editor();
    FaceEditState* face = add_female_face();
    face->set_processed(1);
    face->set_option_name(10, ZUString("Round"));
    face->set_option_name(13, ZUString("Flat"));
    face->set_catch_light_name(ZUString("glint.jpg"));
    face->set_contact_lens_name(ZUString("blue.tif"));
    face->set_gl_flag(1);
    face->set_sm_flag(1);
    face->set_re_flag(1);
    face->set_sp_value(3);
    face->set_mh_value(7);
    // The fractions 0.25 and 0.5 are exact in binary, so shifting the points there and back leaves
    // no rounding error to excuse.
    face->set_points(grid_points(0.25, 0.5));
    ZIntVector states(model_point_count());
    // Every third point is marked set. The mixed pattern would not survive if the model's states
    // replaced it or if the order changed.
    for (int i = 0; i < states.inq_count(); ++i)
        states[i] = i % 3 == 0 ? 1 : 0;
    face->set_point_set_flags(states);
    B3EllipseRegion region;
    region.centre_x = 12.5;
    region.centre_y = 9.25;
    region.axis1_x = 3;
    region.valid = 1;
    face->set_region(0, region);
    // The second region differs from the first only in its centre, 27 against 12.5, which is
    // enough to reveal swapped regions.
    region.centre_x = 27;
    face->set_region(1, region);
    for (int i = 0; i < 2; ++i) {
        auto image = std::make_unique<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
        fill_random(*image, 11 + i);
        face->store_layer_image(i, std::move(image));
    }
    // Real copies are taken, since storing may replace the face's images and a pointer kept from
    // here could then refer to freed pixels.
    const ZGeneralPixelMap image0(*face->inq_layer_image(0));
    const ZGeneralPixelMap image1(*face->inq_layer_image(1));
    const ZVector points = face->inq_points();

    // Selecting the face is the load. The checks up to the store look at the engine's side, so a
    // value lost on the way in is told apart from one lost on the way back.
    editor->set_current_face(face);
    EXPECT_EQ(editor->inq_option_value(10), QStringLiteral("Round"));
    EXPECT_EQ(editor->inq_option_value(13), QStringLiteral("Flat"));
    EXPECT_TRUE(editor->inq_engine_gl_flag());
    EXPECT_TRUE(editor->inq_engine_re_flag());
    EXPECT_EQ(editor->inq_engine_sp_value(), 3);
    editor->store_engine_settings();

    EXPECT_EQ(face->inq_option_name(10).to_qstring(), QStringLiteral("Round"));
    EXPECT_EQ(face->inq_option_name(13).to_qstring(), QStringLiteral("Flat"));
    EXPECT_EQ(face->inq_catch_light_name().to_qstring(), QStringLiteral("glint.jpg"));
    EXPECT_EQ(face->inq_contact_lens_name().to_qstring(), QStringLiteral("blue.tif"));
    EXPECT_EQ(face->inq_gl_flag(), 1);
    EXPECT_EQ(face->inq_sm_flag(), 1);
    EXPECT_EQ(face->inq_re_flag(), 1);
    EXPECT_EQ(face->inq_sp_value(), 3);
    EXPECT_EQ(face->inq_mh_value(), 7);
    ASSERT_EQ(face->inq_points().inq_count(), points.inq_count());
    for (int i = 0; i < points.inq_count(); ++i)
        ASSERT_DOUBLE_EQ(face->inq_points()[i], points[i]) << i;
    ASSERT_EQ(face->inq_point_set_flags().inq_count(), states.inq_count());
    for (int i = 0; i < states.inq_count(); ++i)
        ASSERT_EQ(face->inq_point_set_flags()[i], states[i]) << i;
    EXPECT_DOUBLE_EQ(face->inq_region(0).centre_x, 12.5);
    EXPECT_DOUBLE_EQ(face->inq_region(0).centre_y, 9.25);
    EXPECT_DOUBLE_EQ(face->inq_region(1).centre_x, 27);
    ASSERT_NE(face->inq_layer_image(0), nullptr);
    ASSERT_NE(face->inq_layer_image(1), nullptr);
    EXPECT_TRUE(same_pixels(*face->inq_layer_image(0), image0));
    EXPECT_TRUE(same_pixels(*face->inq_layer_image(1), image1));
}

TEST_F(FaceEditorTest, TextureChoiceReachesTheEngineAndHoldsThroughStoreAndReload)
{
    make_editor();
    FaceEditState* face = add_female_face();
    face->set_processed(1);
    // Starts from -1, which the test of resetting shows to be the state without a choice, so the 2
    // seen later must come from the control.
    face->set_sp_value(-1);
    editor->set_current_face(face);
    ASSERT_EQ(editor->inq_engine_sp_value(), -1);

    auto* choice = dynamic_cast<ZIntegerComboNode*>(editor->inq_controls()->find_control(6000));
    ASSERT_NE(choice, nullptr);
    choice->set_value(2, 0);
    // Set to a late stage first, so that finding 3 or less afterwards proves that control_changed
    // moved it. Setting the node's value alone does not tell the editor anything; the call that
    // follows does.
    editor->inq_engine()->set_restart_stage(7);
    editor->control_changed(*choice);
    // The engine takes the choice and renders again from its texture stage.
    EXPECT_EQ(editor->inq_engine_sp_value(), 2);
    EXPECT_LE(editor->inq_engine()->inq_restart_stage(), 3);

    // Storing the engine's settings keeps the choice, and loading the face again gives it
    // back to the engine.
    editor->commit_edit();
    EXPECT_EQ(face->inq_sp_value(), 2);
    // Only the engine loses the choice here. That it returns after the reload shows it was kept in
    // the face.
    editor->inq_engine()->set_sp_value(-1);
    editor->load_current_face();
    EXPECT_EQ(editor->inq_engine_sp_value(), 2);
    EXPECT_EQ(face->inq_sp_value(), 2);
}

TEST_F(FaceEditorTest, MissingFaceKindModelThrowsNamingTheFile)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    face->set_kind(4);
    face->set_gender(1, 1);
    // The cache serves the whole process, so a model that an earlier test loaded could be found
    // there and the missing file would go unnoticed.
    ZbDataCache::instance().clear();
    try {
        editor->load_face_into_engine(*face, false);
        FAIL() << "no exception";
    } catch (const QZProjectException& e) {
        EXPECT_TRUE(e.message().to_qstring().contains(QStringLiteral("male.zb"))) << e.message().to_qstring().toStdString();
    }
}

// ---- canvas ------------------------------------------------------------------------------------

TEST_F(FaceEditorTest, CanvasFromTheWorkRectangle)
{
    struct Case {
        ZIntRect work;
        ZIntRect canvas;
        bool extended;
    };
    // The canvas is the smallest rectangle around both the photograph and the work rectangle. One
    // that lies inside, like (5, 5, 20, 20), changes nothing; (10, 0, 48, 30) stretches the right
    // edge from 40 to 48 and keeps the origin at (0, 0).
    const Case cases[] = {
        {ZIntRect(), ZIntRect(0, 0, W, H), false},
        {ZIntRect(-100, -50, W, H), ZIntRect(-100, -50, W, H), true},
        {ZIntRect(5, 5, 20, 20), ZIntRect(0, 0, W, H), false},
        {ZIntRect(10, 0, W + 8, H), ZIntRect(0, 0, W + 8, H), true},
    };
    for (const Case& c : cases) {
        // Must come before make_editor, whose empty default argument leaves this rectangle in
        // place.
        document->set_work_rect(c.work);
        make_editor();
        EXPECT_EQ(editor->inq_canvas_rect(), c.canvas);
        EXPECT_EQ(editor->is_region_cropped(), c.extended);
        EXPECT_EQ(editor->inq_origin(), c.work.is_empty() ? ZIntPoint() : c.canvas.inq_top_left());
        EXPECT_EQ(editor->inq_work_rect(), c.work.is_empty() ? ZIntRect(0, 0, W, H) : c.work);
        // Going to the photograph adds the origin, so a rectangle at canvas x = 0 lands at the
        // origin's x, for example -100 in the second row.
        const ZDoubleRect moved = editor->to_photo_coordinates(ZDoubleRect(ZIntRect(0, 0, 4, 4)));
        EXPECT_DOUBLE_EQ(moved.left, editor->inq_origin().x);
        document->clear_work_rect();
    }
}

TEST_F(FaceEditorTest, ExtendedCanvasImagesTravelByTheOrigin)
{
    make_editor(ZIntRect(-10, -5, W, H));
    Beautifier3* engine = editor->inq_engine();
    auto canvas_image = std::make_unique<ZGeneralPixelMap>(W + 10, H + 5, ZGeneralPixelMap::Alpha8);
    fill_random(*canvas_image, 5);
    // Copied before the move below hands the image to the engine, so the expected pixels do not
    // depend on what the engine does with it.
    const ZGeneralPixelMap engine_copy(*canvas_image);
    FaceEditState* face = editor->add_face();
    // An empty slot 0 makes sure that the image found after storing came from the engine.
    face->clear_layer_image(0);
    engine->replace_image(0, std::move(canvas_image));
    auto slot2 = std::make_unique<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8);
    // A plain value of 9 marks slot 2, which the store must pass over; anything else read later
    // means that the slot was overwritten.
    slot2->fill(9);
    face->store_layer_image(2, std::move(slot2));
    editor->store_engine_images();

    const ZGeneralPixelMap* stored = face->inq_layer_image(0);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->width, W);
    ASSERT_EQ(stored->height, H);
    // The photograph's corner (0, 0) sits at canvas (10, 5), and its last pixel (39, 29) at (49,
    // 34). Checking both corners pins the offset and the size of the part cut out.
    EXPECT_EQ(stored->row(0)[0], engine_copy.row(5)[10]);
    EXPECT_EQ(stored->row(H - 1)[W - 1], engine_copy.row(H + 4)[W + 9]);
    EXPECT_EQ(face->inq_layer_image(2)->row(3)[3], 9) << "slot 2 untouched";

    // Back into the engine: the face image lands at (10, 5), the rest cleared.
    editor->load_engine_images(*face);
    const ZGeneralPixelMap* loaded = engine->inq_image(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, W + 10);
    EXPECT_EQ(loaded->row(5)[10], stored->row(0)[0]);
    EXPECT_EQ(loaded->row(0)[0], 0);
}

// An engine without an image is a state to be stored like any other: the face's slot becomes empty
// and does not keep its older image.
TEST_F(FaceEditorTest, EngineWithoutAnImageClearsTheFaceSlot)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    face->store_layer_image(1, std::make_unique<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::Alpha8));
    editor->inq_engine()->replace_image(1, nullptr);
    editor->store_engine_image(*face, 1);
    EXPECT_EQ(face->inq_layer_image(1), nullptr);
}

// A buffer is reused only if both its size and its type fit the canvas, here 44 by 30 in BGRA8.
// Each of the two rows to be replaced gets just one of these wrong.
TEST_F(FaceEditorTest, CanvasBufferOfAnotherTypeIsReplaced)
{
    make_editor(ZIntRect(-4, 0, W, H));
    struct Case {
        int width, type;
        bool replaced;
    };
    const Case cases[] = {{W + 4, ZGeneralPixelMap::BGRA8, false},
                          {W + 4, ZGeneralPixelMap::BGRA16, true},
                          {W, ZGeneralPixelMap::BGRA8, true}};
    for (const Case& c : cases) {
        auto buffer = std::make_shared<ZGeneralPixelMap>(c.width, H, c.type);
        // Holding the old buffer keeps its memory in use, so a new one cannot get the same address
        // and the pointer comparison below stays meaningful.
        const std::shared_ptr<ZGeneralPixelMap> before = buffer;
        editor->ensure_canvas_buffer(buffer);
        EXPECT_EQ(buffer != before, c.replaced);
        EXPECT_EQ(buffer->width, W + 4);
        EXPECT_EQ(buffer->type, int(ZGeneralPixelMap::BGRA8));
    }
    // An empty pointer counts as a buffer that does not fit: the call fills it in, and callers
    // need not allocate first.
    std::shared_ptr<ZGeneralPixelMap> empty;
    editor->ensure_canvas_buffer(empty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->height, H);
}

// ---- options, looks and values -------------------------------------------------------------------

TEST_F(FaceEditorTest, OptionsAndLooksReachTheEngine)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    editor->apply_list_value(10, QStringLiteral("Square"));
    EXPECT_EQ(editor->inq_option_value(10), QStringLiteral("Square"));
    EXPECT_EQ(face->inq_option_name(10).to_qstring(), QStringLiteral("Square"));
    // A name outside the list: the engine keeps its option.
    editor->apply_list_value(13, QStringLiteral("Sideways"));
    // Dimension is the option the engine had before. An unknown name must not leave the engine
    // without a choice.
    EXPECT_EQ(editor->inq_option_value(13), QStringLiteral("Dimension"));
    // Id 15 has no list of options, which is answered with an empty list and an empty string and
    // not with an error.
    EXPECT_TRUE(editor->inq_option_names(15).isEmpty());
    EXPECT_EQ(editor->inq_option_value(15), QString());
    EXPECT_EQ(editor->inq_option_names(10).size(), 4);

    Beautifier3* engine = editor->inq_engine();
    // Begins at a late stage so that each setter's effect can be read from it: the missing texture
    // leaves 6, the next flag brings it to 4 and the last one to 0.
    engine->set_restart_stage(6);
    editor->set_skin_texture(ZUString("missing.jpg"));
    EXPECT_EQ(engine->inq_restart_stage(), 6) << "a missing skin texture changes nothing";
    editor->set_engine_re_flag(true);
    EXPECT_EQ(engine->inq_restart_stage(), 4);
    editor->set_engine_gl_flag(true);
    EXPECT_EQ(engine->inq_restart_stage(), 0);
    editor->set_found_flag(true);
    // The flag has to arrive twice, in the engine's copy and in the face.
    EXPECT_TRUE(engine->inq_found_copy());
    EXPECT_EQ(face->inq_found(), 1);
}

TEST_F(FaceEditorTest, SectionSwitches)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    struct Case {
        int32_t id;
        int index;
    };
    // The ids do not map in sequence: 104 gives 6 and 105 gives 4. Ids without a section, such as
    // 107 and 110, share the index 12.
    const Case cases[] = {{100, 0}, {101, 1}, {102, 2}, {103, 3}, {104, 6}, {105, 4}, {106, 7}, {108, 8}, {107, 12}, {110, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(QZFaceEditor::section_index_of(c.id), c.index) << c.id;
    auto* section = dynamic_cast<ZSectionNode*>(face->inq_controls().find_control(103));
    ASSERT_NE(section, nullptr);
    // Working from the present state and inverting it keeps the test independent of how the
    // section is set by default.
    const bool was = section->inq_on();
    editor->set_section_enabled(103, !was);
    EXPECT_EQ(section->inq_on(), !was);
    EXPECT_EQ(editor->inq_engine()->inq_switch(3), !was);
    // 107 has no section: neither the controls nor the engine change.
    const std::map<int32_t, int32_t> sliders = face->inq_controls().inq_slider_values();
    // Stage 6 serves as a marker: a switch that reached the engine would be expected to lower it.
    editor->inq_engine()->set_restart_stage(6);
    editor->set_section_enabled(107, false);
    EXPECT_EQ(editor->inq_engine()->inq_restart_stage(), 6);
    EXPECT_EQ(face->inq_controls().inq_slider_values(), sliders);
}

TEST_F(FaceEditorTest, FaceValues)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    // With 2 as the first argument both flags change, and with 1 the test follows flag 1 alone.
    // The 0 passed as second argument is not the value stored, since the flags become 1.
    editor->set_eye_flag(2, 0);
    EXPECT_EQ(face->inq_ey_flag(0), 1);
    EXPECT_EQ(face->inq_ey_flag(1), 1);
    editor->set_eye_flag(1, 0);
    EXPECT_EQ(editor->inq_ey_flag(1), 0);
    editor->set_list_value_at(5, 42);
    // Writing at index 5 makes the list grow to six entries, and the gap before it is filled with
    // -1.
    EXPECT_EQ(face->inq_list_values(), (std::vector<int32_t>{-1, -1, -1, -1, -1, 42}));
    editor->set_sk_flag(1);
    EXPECT_EQ(face->inq_sk_flag(), 1);
    editor->raise_face_flag();
    EXPECT_EQ(face->inq_face_flag_b(), 1);
    EXPECT_EQ(editor->inq_face_count(), 1);
    EXPECT_TRUE(editor->has_faces());
}

// ---- snapshots, crop and rotation --------------------------------------------------------------------

TEST_F(FaceEditorTest, SnapshotRoundTripRestoresTheFace)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    int32_t id = 0;
    int setting = 0;
    ASSERT_TRUE(find_engine_slider(*face, id, setting));
    face->inq_controls().set_slider_value(id, 61);
    face->set_option_name(10, ZUString("Heart"));
    face->set_catch_light_name(ZUString("glint.jpg"));
    face->set_sp_value(2);
    face->set_mh_value(5);
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        editor->write_state_snapshot(out);
    }
    // Moves the face away from the snapshot, so that the values checked later have to come out of
    // the bytes.
    face->inq_controls().set_slider_value(id, 3);
    face->set_option_name(10, ZUString("Square"));
    face->set_sp_value(-1);
    face->set_mh_value(0);
    ZRMemory in(&bytes);
    ASSERT_TRUE(editor->apply_state_snapshot(in, true));
    int32_t value = 0;
    ASSERT_TRUE(face->inq_controls().inq_slider_value(id, value));
    EXPECT_EQ(value, 61);
    EXPECT_EQ(face->inq_option_name(10).to_qstring(), QStringLiteral("Heart"));
    // Applying also brings the engine into line, not just the face; this check and the one of the
    // sp value below look at the engine.
    EXPECT_EQ(editor->inq_option_value(10), QStringLiteral("Heart"));
    EXPECT_EQ(face->inq_sp_value(), 2);
    EXPECT_EQ(face->inq_mh_value(), 5);
    EXPECT_EQ(editor->inq_engine_sp_value(), 2);
    EXPECT_EQ(face->inq_catch_light_name().to_qstring(), QStringLiteral("glint.jpg"));
}

// A snapshot is applied whole or not at all. Code that changed the face item by item while reading
// would leave the early items altered at a late cut and fail here.
TEST_F(FaceEditorTest, BrokenSnapshotsChangeNothing)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    int32_t id = 0;
    int setting = 0;
    ASSERT_TRUE(find_engine_slider(*face, id, setting));
    // Every kind of item the snapshot carries differs between the snapshot and the face
    // it is read into: sliders, the value record, file names and option names.
    face->inq_controls().set_slider_value(id, 61);
    face->set_mh_value(5);
    face->set_sp_value(2);
    face->set_re_flag(1);
    face->set_gl_flag(1);
    face->set_catch_light_name(ZUString("glint.jpg"));
    face->set_contact_lens_name(ZUString("blue.tif"));
    face->set_option_name(10, ZUString("Heart"));
    face->set_option_name(13, ZUString("Flat"));
    // Doubles as the measuring tool: comparing two snapshots as strings compares all the state
    // they carry in one step.
    const auto snapshot = [&]() {
        ZByteBuffer bytes;
        ZWMemory out(&bytes);
        editor->write_state_snapshot(out);
        return std::string(reinterpret_cast<const char*>(bytes.data), size_t(bytes.size));
    };
    const std::string whole = snapshot();
    // The face as the broken snapshots find it, written the same way.
    std::string before;
    // Returns the face to a known state that differs from the good snapshot in each kind of item.
    // Applying the good one first removes what a readable but altered stream has left behind, and
    // `before` is taken last so that it matches the final values.
    auto reset = [&]() {
        ZByteBuffer good(whole.data(), int(whole.size()));
        ZRMemory in(&good);
        ASSERT_TRUE(editor->apply_state_snapshot(in, true));
        face->inq_controls().set_slider_value(id, 3);
        face->set_mh_value(1);
        face->set_sm_flag(0);
        face->set_sp_value(-1);
        face->set_re_flag(0);
        face->set_gl_flag(0);
        face->set_catch_light_name(ZUString("dull.jpg"));
        face->set_contact_lens_name(ZUString("grey.tif"));
        face->set_option_name(10, ZUString("Square"));
        face->set_option_name(13, ZUString("Grease"));
        editor->inq_engine()->set_restart_stage(6);
        before = snapshot();
    };
    reset();
    // If the two were equal, a broken snapshot that was applied after all could not be noticed,
    // and the loops below would prove nothing.
    ASSERT_NE(before, whole);
    const QString engine_option = editor->inq_option_value(10);
    const int n = int(whole.size());
    int refused = 0;
    // Tries each shorter length from 0 bytes to n - 1. The full length is left out because it is
    // the valid snapshot.
    for (int cut = 0; cut < n; ++cut) {
        ZByteBuffer part(whole.data(), cut);
        ZRMemory in(&part);
        EXPECT_FALSE(editor->apply_state_snapshot(in, true)) << "cut " << cut;
        ASSERT_EQ(snapshot(), before) << "cut " << cut;
        // The marker set by reset is still 6, so a refused snapshot does not make the engine
        // render again.
        EXPECT_EQ(editor->inq_engine()->inq_restart_stage(), 6) << "cut " << cut;
        EXPECT_EQ(editor->inq_option_value(10), engine_option) << "cut " << cut;
        ++refused;
    }
    EXPECT_EQ(refused, n);
    // A flipped bit in every byte (the bit moving along): either the stream is refused and
    // nothing changes, or it reads.
    int flips_refused = 0;
    for (int at = 0; at < n; ++at) {
        std::string flipped = whole;
        // Byte 10 has bit 10 % 8 = 2 flipped, that is, it is combined with 4. Moving the bit
        // reaches high and low parts of the numbers without trying all eight bits of each byte.
        flipped[size_t(at)] = char(uint8_t(flipped[size_t(at)]) ^ uint8_t(1u << (at % 8)));
        ZByteBuffer bytes(flipped.data(), n);
        ZRMemory in(&bytes);
        if (!editor->apply_state_snapshot(in, true)) {
            ASSERT_EQ(snapshot(), before) << "flip " << at;
            EXPECT_EQ(editor->inq_engine()->inq_restart_stage(), 6) << "flip " << at;
            ++flips_refused;
        } else {
            // A stream that reads may have changed the face in a legal way, so the starting state
            // is set up again for the next flip.
            reset();
        }
    }
    // Guards the loop itself: with no refusal at all, the checks in the first branch would never
    // have run.
    EXPECT_GT(flips_refused, 0);
}

TEST_F(FaceEditorTest, StateFileRoundTrip)
{
    make_editor();
    // A face the finder found and the user kept: its sections stay as the file has them.
    // Processed: none of its sliders is masked by its condition flags.
    FaceEditState* face = add_female_face();
    face->set_processed(1);
    editor->set_current_face(face);
    int32_t id = 0;
    int setting = 0;
    ASSERT_TRUE(find_engine_slider(*face, id, setting));
    face->inq_controls().set_slider_value(id, 44);
    face->set_option_name(10, ZUString("Heart"));
    face->set_catch_light_name(ZUString("glint.jpg"));
    face->set_sp_value(2);
    face->set_re_flag(1);
    face->set_mh_value(9);
    const ZFilePath path(dir.filePath(QStringLiteral("state.qz")));
    ASSERT_TRUE(editor->save_state_file(path));
    // Saving again replaces the file whole.
    ASSERT_TRUE(editor->save_state_file(path));
    // Opens the file past the editor to get its raw bytes, which must equal a snapshot. The state
    // file is thus the snapshot stream and nothing more, and after two saves it holds one copy,
    // not two.
    QFile saved(path.inq_full_path().to_qstring());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray file_bytes = saved.readAll();
    saved.close();
    const auto snapshot = [&]() {
        ZByteBuffer bytes;
        ZWMemory out(&bytes);
        editor->write_state_snapshot(out);
        return QByteArray(reinterpret_cast<const char*>(bytes.data), bytes.size);
    };
    EXPECT_EQ(snapshot(), file_bytes);

    face->inq_controls().set_slider_value(id, 1);
    face->set_option_name(10, ZUString("Square"));
    face->set_catch_light_name(ZUString("dull.jpg"));
    face->set_sp_value(-1);
    face->set_re_flag(0);
    face->set_mh_value(0);
    ASSERT_TRUE(editor->apply_state_file(path, true));
    EXPECT_EQ(snapshot(), file_bytes) << "the face is as it was saved";
    int32_t value = 0;
    ASSERT_TRUE(face->inq_controls().inq_slider_value(id, value));
    EXPECT_EQ(value, 44);
    EXPECT_EQ(editor->inq_option_value(10), QStringLiteral("Heart"));
    EXPECT_EQ(editor->inq_engine_sp_value(), 2);
    EXPECT_TRUE(editor->inq_engine_re_flag());
    EXPECT_FALSE(editor->apply_state_file(ZFilePath(dir.filePath(QStringLiteral("missing.qz"))), true));
    // A missing folder is made; a folder that is a file refuses the save.
    const ZFilePath nested(dir.filePath(QStringLiteral("new/folder/x.qz")));
    ASSERT_TRUE(editor->save_state_file(nested));
    EXPECT_TRUE(editor->apply_state_file(nested, true));
    // Here state.qz, a file, stands where a folder is needed. The save must fail without removing
    // that file to make room.
    EXPECT_FALSE(editor->save_state_file(ZFilePath(dir.filePath(QStringLiteral("state.qz/x.qz")))));
    EXPECT_EQ(snapshot(), file_bytes) << "the state file is still a file";
    QFile again(path.inq_full_path().to_qstring());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), file_bytes);
}

// A state file whose writing fails, here in the final flush of its buffer (files may grow
// to 16 bytes only), is refused and leaves the old file whole, with no other file beside it.
TEST_F(FaceEditorTest, AStateFileThatCannotBeWrittenWholeLeavesTheOldFile)
{
    make_editor();
    editor->set_current_face(add_female_face());
    // A folder of its own lets the last check list everything in it; the fixture's directory
    // already holds the resources.
    QDir folder(dir.filePath(QStringLiteral("states")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const ZFilePath path(folder.filePath(QStringLiteral("state.qz")));
    ASSERT_TRUE(editor->save_state_file(path));
    QFile saved(path.inq_full_path().to_qstring());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    // The limit below takes effect only on a file longer than 16 bytes. With a shorter state the
    // save would succeed and the test would show nothing.
    ASSERT_GT(before.size(), 16);
    // Makes the new state differ from the saved one, so a file replaced in spite of the failure
    // would be recognised by its bytes.
    editor->inq_current_face()->set_mh_value(77);

    {
        // The inner block confines the limit to the one save that has to fail.
        FileSizeLimitSupport::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok);
        EXPECT_FALSE(editor->save_state_file(path));
    }
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    // Hidden files are listed too, so a temporary file with a leading dot would not escape the
    // check.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("state.qz")});
}

// For a face that was not found, a snapshot brings these sections back switched off even if they
// were on when it was written. A face that is found and kept retains them, as StateFileRoundTrip
// relies on.
TEST_F(FaceEditorTest, SnapshotOfAnUnfoundFaceSwitchesItsSectionsOff)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    face->set_found(0);
    // All four are switched on first, so finding them off at the end is the work of the round
    // trip.
    for (int32_t id : {100, 102, 103, 108})
        editor->set_section_enabled(id, true);
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        editor->write_state_snapshot(out);
    }
    ZRMemory in(&bytes);
    ASSERT_TRUE(editor->apply_state_snapshot(in, true));
    for (int32_t id : {100, 102, 103, 108})
        EXPECT_FALSE(static_cast<ZSectionNode*>(face->inq_controls().find_control(id))->inq_on()) << id;
}

TEST_F(FaceEditorTest, ResetToDefaults)
{
    make_editor();
    FaceEditState* face = editor->add_face();
    int32_t id = 0;
    int setting = 0;
    ASSERT_TRUE(find_engine_slider(*face, id, setting));
    // The default is read from the fresh face, so this test need not know the number and goes on
    // working when the default changes.
    int32_t initial = 0;
    face->inq_controls().inq_slider_value(id, initial);
    face->inq_controls().set_slider_value(id, initial + 30);
    face->set_re_flag(1);
    face->set_sp_value(4);
    face->set_gl_flag(1);
    editor->reset_face_to_defaults();
    int32_t value = 0;
    face->inq_controls().inq_slider_value(id, value);
    EXPECT_EQ(value, initial);
    EXPECT_EQ(face->inq_re_flag(), 0);
    // The default of this value is -1 and not 0, so a reset that merely zeroes the fields would
    // fail.
    EXPECT_EQ(face->inq_sp_value(), -1);
    EXPECT_EQ(face->inq_gl_flag(), 0);
    // The reset has to reach the engine as well, or its next store would write the old values back
    // into the face.
    EXPECT_FALSE(editor->inq_engine_gl_flag());
    EXPECT_EQ(editor->inq_engine_sp_value(), -1);
}

TEST_F(FaceEditorTest, CropWithAnEqualCanvasReloadsNothing)
{
    make_editor();
    FaceEditState* face = add_female_face();
    face->set_points(grid_points());
    editor->set_current_face(face);
    CountingListener listener;
    editor->add_change_listener(&listener);
    // An edit the engine holds and the face does not: a reload would lose it.
    MarkupData* markup = editor->inq_markup_data();
    ASSERT_NE(markup, nullptr);
    ZVector edited;
    markup->inq_points(edited);
    edited[0] += 3;
    markup->set_points(edited);
    // This rectangle lies inside the photograph, so the canvas stays the same. Only the work
    // rectangle and the engine's region of interest may change; storing and reloading the face is
    // left for a canvas that moves.
    editor->set_crop_rect(ZIntRect(5, 5, 20, 20));
    EXPECT_EQ(document->inq_work_rect(), ZIntRect(5, 5, 20, 20));
    EXPECT_EQ(editor->inq_origin(), ZIntPoint(0, 0));
    EXPECT_EQ(editor->inq_engine()->inq_region_of_interest(), ZIntRect(5, 5, 20, 20));
    EXPECT_EQ(listener.before, 0);
    EXPECT_EQ(listener.after, 0);
    ZVector after_crop;
    editor->inq_markup_data()->inq_points(after_crop);
    EXPECT_DOUBLE_EQ(after_crop[0], edited[0]) << "the face was not reloaded";
    EXPECT_DOUBLE_EQ(face->inq_points()[0], grid_points()[0]) << "nor stored";

    editor->set_crop_rect(ZIntRect(-6, -2, 20, 20));
    EXPECT_EQ(editor->inq_origin(), ZIntPoint(-6, -2));
    // The region is given in canvas coordinates: (-6, -2, 20, 20) minus the origin (-6, -2) gives
    // (0, 0, 26, 22).
    EXPECT_EQ(editor->inq_engine()->inq_region_of_interest(), ZIntRect(0, 0, 26, 22));
    // The number of announcements is left open; what counts is that there is at least one and that
    // each is closed.
    EXPECT_GE(listener.before, 1);
    EXPECT_EQ(listener.before, listener.after);
    // The listener lives on this function's stack, while the editor lasts until the fixture is
    // taken down, so it has to be unregistered before the test returns.
    editor->remove_change_listener(&listener);
}

TEST_F(FaceEditorTest, TwoHalfTurnsRestorePhotoPointsAndRectangle)
{
    make_editor();
    FaceEditState* face = add_female_face();
    face->set_points(grid_points(0.5, 0.25));
    editor->set_current_face(face);
    // Set on the document directly, so the editor's canvas is not worked out again and the test
    // deals with the rotation alone.
    document->set_work_rect(ZIntRect(2, 3, 30, 20));
    // A deep copy is needed because rotate_photo turns the shared pixel map itself.
    const ZGeneralPixelMap photo_before(*pixels);
    const ZVector points_before = face->inq_points();
    editor->rotate_photo(2);
    EXPECT_FALSE(same_pixels(*pixels, photo_before));
    // A half turn swaps opposite edges: left becomes 40 - 30 = 10, top 30 - 20 = 10, right 40 - 2
    // = 38 and bottom 30 - 3 = 27.
    EXPECT_EQ(document->inq_work_rect(), ZIntRect(W - 30, H - 20, W - 2, H - 3));
    // Points are mirrored about the full width as positions, not as pixel indexes, so there is no
    // minus one: 5.5 becomes 34.5.
    EXPECT_DOUBLE_EQ(face->inq_points()[0], W - points_before[0]);
    editor->rotate_photo(2);
    EXPECT_TRUE(same_pixels(*pixels, photo_before));
    EXPECT_EQ(document->inq_work_rect(), ZIntRect(2, 3, 30, 20));
    ASSERT_EQ(face->inq_points().inq_count(), points_before.inq_count());
    for (int i = 0; i < points_before.inq_count(); ++i)
        EXPECT_DOUBLE_EQ(face->inq_points()[i], points_before[i]) << i;
    // The rotation is kept as a net value, so two half turns count as none.
    EXPECT_EQ(editor->inq_photo_rotation(), 0);
}
