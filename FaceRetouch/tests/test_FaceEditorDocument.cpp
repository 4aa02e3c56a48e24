// The face-editor document: defaults and ownership of its faces and shared members, the
// face list operations with the remembered face following its face, pruning, counting,
// and quarter turns of the photograph with the faces and the work rectangle.

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises the face-editor document through its public calls and compares the state left behind.
// Faces are handed over as unique pointers while the tests keep raw pointers as identities and
// weak pointers as signs of life, so moves in the list and deletions can both be seen. The
// remembered face is stored as an index, so most list tests set it last, after the faces are in,
// and read it again after the operation. The rotation tests at the end use a photograph of 8 by 4
// pixels with sizes passed in separately.
std::shared_ptr<PhotoImage> small_photo()
{
    return std::make_shared<PhotoImage>(std::make_shared<ZGeneralPixelMap>(8, 4, ZGeneralPixelMap::BGRA8));
}

// A face whose life is watched through a data block only it holds.
std::unique_ptr<FaceEditState> watched_face(std::weak_ptr<ZData>& watch, int found = 0, int kept = 0)
{
    auto face = std::make_unique<FaceEditState>();
    auto data = std::make_shared<ZData>("x", 1);
    // The weak pointer adds no owner, so it expires as soon as the face lets go of the block. A
    // test can then ask about a deleted face without touching its memory.
    watch = data;
    face->set_named_data("watch", std::move(data));
    face->set_found(found);
    face->set_kept(kept);
    return face;
}

// Copies the coordinates into a plain vector, x and y alternating, so two points take four
// entries. The copy is a snapshot: it stays as it was when the face is turned later, and gtest can
// compare and print it.
std::vector<double> points_of(const FaceEditState& face)
{
    std::vector<double> v;
    for (int i = 0; i < face.inq_points().inq_count(); ++i)
        v.push_back(face.inq_points()[i]);
    return v;
}

TEST(FaceEditorDocument, DefaultsOfAnEmptyDocument)
{
    FaceEditorDocument doc;
    EXPECT_NE(nullptr, doc.inq_background());
    EXPECT_EQ(nullptr, doc.inq_photo());
    EXPECT_EQ(0, doc.inq_face_count());
    EXPECT_TRUE(doc.inq_work_rect().empty);
    EXPECT_TRUE(doc.inq_work_rect() == ZIntRect());
    // -1 stands for no remembered face, since 0 is the valid index of the first face.
    EXPECT_EQ(-1, doc.inq_remembered_face_index());
    EXPECT_TRUE(doc.inq_processor_kind().compare_equal(ZString("")));
    EXPECT_EQ(nullptr, doc.inq_stored_image());
    EXPECT_EQ(nullptr, doc.inq_layer_image());
    EXPECT_EQ(nullptr, doc.inq_presets_block());
    EXPECT_EQ(0, doc.inq_editor_value(0));
    EXPECT_EQ(0, doc.inq_editor_value(1));
    EXPECT_EQ(0, doc.inq_photo_rotation());
    EXPECT_EQ(0, doc.count_processed_faces());
    // Two documents have backgrounds of their own.
    FaceEditorDocument other;
    // Both documents are alive here, so different addresses mean two objects and not one address
    // used twice.
    EXPECT_NE(doc.inq_background(), other.inq_background());
}

TEST(FaceEditorDocument, EditorValuesOutsideTheirTwoSlotsAreIgnored)
{
    FaceEditorDocument doc;
    doc.set_editor_value(0, -5);
    // This value needs 41 bits, so a slot or parameter of 32 bits would lose it.
    doc.set_editor_value(1, int64_t(1) << 40);
    doc.set_editor_value(2, 7);
    doc.set_editor_value(-1, 7);
    // The writes to 2 and -1 must neither land in a neighbouring slot nor be remembered: slots 0
    // and 1 keep their values, and reading outside the range gives 0, not 7.
    EXPECT_EQ(-5, doc.inq_editor_value(0));
    EXPECT_EQ(int64_t(1) << 40, doc.inq_editor_value(1));
    EXPECT_EQ(0, doc.inq_editor_value(2));
    EXPECT_EQ(0, doc.inq_editor_value(-1));
}

TEST(FaceEditorDocument, DestroyingTheDocumentDeletesEachFaceOnce)
{
    // Declared outside the inner block so the watches can still be read once the document is gone.
    std::weak_ptr<ZData> watch[3];
    {
        FaceEditorDocument doc;
        for (std::weak_ptr<ZData>& w : watch)
            doc.append_face(watched_face(w));
        doc.append_face(nullptr);  // no face: nothing appended
        EXPECT_EQ(3, doc.inq_face_count());
        for (const std::weak_ptr<ZData>& w : watch)
            EXPECT_FALSE(w.expired());
    }
    for (const std::weak_ptr<ZData>& w : watch)
        EXPECT_TRUE(w.expired());
}

TEST(FaceEditorDocument, ASharedPhotographOutlivesOneDocument)
{
    const std::shared_ptr<PhotoImage> photo = small_photo();
    // Watches the photograph without owning it. If a document deleted the shared photograph itself
    // instead of giving up its share, the reads below would touch freed memory.
    const std::weak_ptr<PhotoImage> watch = photo;
    auto first = std::make_unique<FaceEditorDocument>(photo);
    auto second = std::make_unique<FaceEditorDocument>(photo);
    EXPECT_EQ(first->inq_photo(), second->inq_photo());
    EXPECT_TRUE(first->inq_work_rect().empty);
    first.reset();
    // The second document must still reach the pixels after the first is gone. The width of 8 is
    // read through it to show the map is there and not just a pointer.
    ASSERT_NE(nullptr, second->inq_photo());
    EXPECT_EQ(8, second->inq_photo()->inq_pixel_map()->width);
    second.reset();
    EXPECT_FALSE(watch.expired());  // the caller still holds it
}

TEST(FaceEditorDocument, StoredImageIsReplacedAndNotDeletedWhenHandedBack)
{
    FaceEditorDocument doc;
    doc.set_stored_image(std::make_unique<ZGeneralPixelMap>(4, 2, ZGeneralPixelMap::BGRA8));
    ZGeneralPixelMap* held = doc.inq_stored_image();
    ASSERT_NE(nullptr, held);
    // The same image again (a second owner by mistake): kept, not deleted twice.
    doc.set_stored_image(std::unique_ptr<ZGeneralPixelMap>(held));
    // The setter has to notice that it was given the pointer it already holds. Plain assignment
    // from one unique pointer to the other would delete the old image after storing the equal new
    // one, leaving the document with a dangling pointer.
    EXPECT_EQ(held, doc.inq_stored_image());
    EXPECT_EQ(4, doc.inq_stored_image()->width);
    doc.set_stored_image(std::make_unique<ZGeneralPixelMap>(3, 3, ZGeneralPixelMap::Alpha8));
    EXPECT_EQ(3, doc.inq_stored_image()->width);
    // Null is a valid argument and empties the slot.
    doc.set_stored_image(nullptr);
    EXPECT_EQ(nullptr, doc.inq_stored_image());
}

// The face list as a table: each step names the operation, its face (by position when
// the document was filled; -1 for a face of no document), the expected result, the
// positions left in the list and the remembered index afterwards.
TEST(FaceEditorDocument, FaceListOperationsKeepTheRememberedFace)
{
    enum Op { REMOVE, REMOVE_FOREIGN, SELECT_AT };
    struct Step {
        Op op;
        int face;
        int remembered_before;
        bool changed;
        std::vector<int> left;
        int remembered_after;
    };
    // Traced for the first step: removing face 1 from 0, 1, 2, 3 leaves 0, 2, 3. Face 2 was
    // remembered at index 2 and now stands at index 1, so the index must drop by one to name the
    // same face.
    const std::vector<Step> steps = {
        {REMOVE, 1, 2, true, {0, 2, 3}, 1},    // a later remembered face moves up
        {REMOVE, 2, 1, true, {0, 1, 3}, 1},    // an earlier one stays
        {REMOVE, 0, 0, true, {1, 2, 3}, -1},   // the remembered face itself goes
        {REMOVE, 3, -1, true, {0, 1, 2}, -1},  // none remembered
        {REMOVE_FOREIGN, -1, 2, false, {0, 1, 2, 3}, 2},
        {SELECT_AT, 4, 2, false, {0, 1, 2, 3}, 2},   // beyond the list: no face
        {SELECT_AT, -1, 2, false, {0, 1, 2, 3}, 2},  // negative: no face
        {SELECT_AT, 3, 2, true, {0, 1, 2, 3}, 2},
    };
    for (size_t s = 0; s < steps.size(); ++s) {
        const Step& step = steps[s];
        SCOPED_TRACE("step " + std::to_string(s));
        // A fresh document for each step, so no step depends on what an earlier one left.
        FaceEditorDocument doc;
        // Raw pointers in the order of filling. They serve as identities, so a face can be named
        // by its first position after the list has shifted.
        std::vector<FaceEditState*> made;
        for (int i = 0; i < 4; ++i) {
            auto face = std::make_unique<FaceEditState>();
            face->set_kind(i + 1);
            made.push_back(face.get());
            doc.append_face(std::move(face));
        }
        doc.set_remembered_face_index(step.remembered_before);
        switch (step.op) {
        case REMOVE: {
            // The removed face now belongs to this local, which keeps it alive while the document
            // is asked about it. It is deleted at the end of the case; its pointer in the table is
            // not used afterwards, because the removed position is absent from the expected list.
            std::unique_ptr<FaceEditState> out = doc.remove_face(made[size_t(step.face)]);
            EXPECT_EQ(step.changed, out != nullptr);
            EXPECT_EQ(made[size_t(step.face)], out.get());
            EXPECT_EQ(-1, doc.index_of_face(out.get()));
            break;
        }
        case REMOVE_FOREIGN: {
            // A local object that the document does not own. Removal has to fail by lookup and
            // hand back null, since taking ownership of it would end in deleting an object on the
            // stack.
            FaceEditState stranger;
            EXPECT_EQ(nullptr, doc.remove_face(&stranger));
            EXPECT_EQ(nullptr, doc.remove_face(nullptr));
            break;
        }
        case SELECT_AT:
            // For this operation the flag means that a face is found at the position; the list
            // itself stays as it was.
            EXPECT_EQ(step.changed, doc.inq_face(step.face) != nullptr);
            if (step.changed)
                EXPECT_EQ(made[size_t(step.face)], doc.inq_face(step.face));
            break;
        }
        ASSERT_EQ(int(step.left.size()), doc.inq_face_count());
        for (size_t i = 0; i < step.left.size(); ++i) {
            // Checked both ways, from position to face and from face to position, so the two
            // lookups must agree after the shift.
            EXPECT_EQ(made[size_t(step.left[i])], doc.inq_face(int(i)));
            EXPECT_EQ(int(i), doc.index_of_face(made[size_t(step.left[i])]));
        }
        EXPECT_EQ(step.remembered_after, doc.inq_remembered_face_index());
    }
}

TEST(FaceEditorDocument, PruneDeletesFoundFacesThatWereNotKept)
{
    // (found, kept) = (1, 0), (1, 1), (0, 0), (1, 0): the first and the last go.
    const int flags[4][2] = {{1, 0}, {1, 1}, {0, 0}, {1, 0}};
    FaceEditorDocument doc;
    std::weak_ptr<ZData> watch[4];
    std::vector<FaceEditState*> made;
    for (int i = 0; i < 4; ++i) {
        auto face = watched_face(watch[i], flags[i][0], flags[i][1]);
        made.push_back(face.get());
        doc.append_face(std::move(face));
    }
    doc.set_remembered_face_index(2);
    // The result is the number of faces deleted. Both conditions count: the second face was found
    // but kept, and the third was never found, so they stay.
    EXPECT_EQ(2, doc.prune_faces());
    ASSERT_EQ(2, doc.inq_face_count());
    EXPECT_EQ(made[1], doc.inq_face(0));
    EXPECT_EQ(made[2], doc.inq_face(1));
    EXPECT_TRUE(watch[0].expired());
    EXPECT_FALSE(watch[1].expired());
    EXPECT_FALSE(watch[2].expired());
    EXPECT_TRUE(watch[3].expired());
    // One deleted face stood before the remembered one and one after it, so index 2 drops by one
    // and not by two.
    EXPECT_EQ(1, doc.inq_remembered_face_index());  // still the same face
    // A remembered face that is pruned is no longer remembered.
    doc.inq_face(0)->set_kept(0);
    // This face was found, and its kept flag has just been cleared, so the next pruning takes it.
    // Index 0 must then be reset, because another face moves into that position.
    doc.set_remembered_face_index(0);
    EXPECT_EQ(1, doc.prune_faces());
    EXPECT_EQ(-1, doc.inq_remembered_face_index());
    // The remaining face has found 0, so a repeated pruning deletes nothing.
    EXPECT_EQ(0, doc.prune_faces());
    EXPECT_EQ(1, doc.inq_face_count());
}

TEST(FaceEditorDocument, DeleteAllAndCountProcessed)
{
    FaceEditorDocument doc;
    EXPECT_EQ(0, doc.count_processed_faces());
    doc.delete_all_faces();  // on an empty document: still empty, still usable
    EXPECT_EQ(0, doc.inq_face_count());
    std::weak_ptr<ZData> watch[3];
    for (int i = 0; i < 3; ++i) {
        auto face = watched_face(watch[i]);
        // Processed flags become 1, 0, 1, so the count is 2 and differs from the number of faces.
        face->set_processed(i != 1);
        doc.append_face(std::move(face));
    }
    doc.set_remembered_face_index(2);
    EXPECT_EQ(2, doc.count_processed_faces());
    doc.delete_all_faces();
    EXPECT_EQ(0, doc.inq_face_count());
    EXPECT_EQ(-1, doc.inq_remembered_face_index());
    for (const std::weak_ptr<ZData>& w : watch)
        EXPECT_TRUE(w.expired());
    // The list takes new faces again after being emptied.
    doc.append_face(std::make_unique<FaceEditState>());
    EXPECT_EQ(1, doc.inq_face_count());
}

TEST(FaceEditorDocument, RotateTurnsPhotographFacesAndWorkRectangle)
{
    FaceEditorDocument doc(small_photo());
    // Starting at 3 makes the next quarter turn wrap: 3 + 1 gives 0, not 4.
    doc.inq_photo()->rotate_quarter_turns(3);
    doc.set_work_rect(ZIntRect(10, 20, 50, 60));
    auto face = std::make_unique<FaceEditState>();
    face->set_points(ZVector(std::vector<double>{10, 20, 30, 40}));
    FaceEditState* f = face.get();
    doc.append_face(std::move(face));

    // The sizes come from the arguments and not from the photograph, which is only 8 by 4.
    ASSERT_TRUE(doc.rotate(1, 200, 100));
    // With a = 200 the corner (10, 20) goes to (20, 190) and (50, 60) to (60, 150). The turn swaps
    // which corner has the smaller y, so the rectangle must be put in order again.
    EXPECT_TRUE(doc.inq_work_rect() == ZIntRect(20, 150, 60, 190));
    EXPECT_EQ(0, doc.inq_photo_rotation());
    // (x, y) -> (y, a - x)
    EXPECT_EQ((std::vector<double>{20, 190, 40, 170}), points_of(*f));

    // An empty work rectangle stays empty.
    doc.clear_work_rect();
    ASSERT_TRUE(doc.rotate(1, 100, 200));
    EXPECT_TRUE(doc.inq_work_rect().empty);
    EXPECT_EQ(1, doc.inq_photo_rotation());

    // Turn 0 changes nothing; turn 2 twice comes back.
    doc.set_work_rect(ZIntRect(1, 2, 30, 40));
    const std::vector<double> before = points_of(*f);
    ASSERT_TRUE(doc.rotate(0, 200, 100));
    EXPECT_EQ(before, points_of(*f));
    // Two half turns with the same sizes cancel for the points and the rectangle, while the
    // rotation runs 1, 3, and then 5 taken modulo 4, which is 1 again.
    ASSERT_TRUE(doc.rotate(2, 200, 100));
    EXPECT_EQ(3, doc.inq_photo_rotation());
    ASSERT_TRUE(doc.rotate(2, 200, 100));
    EXPECT_EQ(1, doc.inq_photo_rotation());
    EXPECT_EQ(before, points_of(*f));
    EXPECT_TRUE(doc.inq_work_rect() == ZIntRect(1, 2, 30, 40));
}

// Refused turns change nothing: not the faces, the work rectangle nor the rotation.
TEST(FaceEditorDocument, RefusedRotationsChangeNothing)
{
    struct Case {
        bool with_photo;
        int turn;
        int a;
        int b;
    };
    // Turns are accepted from 0 to 3, and neither size may be negative. Each row breaks one
    // condition, so a failure points to the missing check.
    const Case cases[] = {
        {false, 1, 200, 100},  // no photograph
        {true, 4, 200, 100},
        {true, -1, 200, 100},
        {true, 1, -200, 100},
        {true, 3, 200, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("turn " + std::to_string(c.turn) + " photo " + std::to_string(c.with_photo));
        std::unique_ptr<FaceEditorDocument> doc =
            c.with_photo ? std::make_unique<FaceEditorDocument>(small_photo()) : std::make_unique<FaceEditorDocument>();
        doc->set_work_rect(ZIntRect(10, 20, 50, 60));
        auto face = std::make_unique<FaceEditState>();
        face->set_points(ZVector(std::vector<double>{10, 20}));
        FaceEditState* f = face.get();
        doc->append_face(std::move(face));
        // The checks must come before the first change. If faces were turned before a bad size was
        // noticed, the document would be left half rotated.
        EXPECT_FALSE(doc->rotate(c.turn, c.a, c.b));
        EXPECT_TRUE(doc->inq_work_rect() == ZIntRect(10, 20, 50, 60));
        EXPECT_EQ((std::vector<double>{10, 20}), points_of(*f));
        EXPECT_EQ(0, doc->inq_photo_rotation());
    }
}

}  // namespace
