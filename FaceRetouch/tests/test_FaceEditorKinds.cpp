/*
 * Checks how a face's kind number is worked out and what follows when it changes. The first tests
 * take the pure tables: kind from gender, pose and child flag, then pose signs, section indexes
 * and makeup folders. The later ones drive an editor, where a new kind is stored in the face and,
 * for the current face, loads a model into the engine while the placed points stay. Kinds also
 * come from five anchor points or from a drawn markup. The last test removes the model files and
 * checks which calls throw, which return empty results, and what is stored anyway.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <vector>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZProjectException.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

using FaceEditorFixture::EditorTest;

TEST(FaceKinds, KindIdForAsATable)
{
    struct Case {
        int32_t kind, gender, child, expected;
    };
    // The pose is kept while gender and child pick the family. Kind 5 is gender 1 turned to one
    // side, so gender 2 gives 2; kind 9 with the child flag gives 14, and 14 without it and with
    // gender 1 returns to 9. Kind 0 counts as a straight pose. Kinds outside 0 to 15 and the
    // unknown gender 3 give 0.
    const Case cases[] = {
        {5, 2, 0, 2},   {5, 0, 0, 2},  {9, 2, 1, 14}, {14, 1, 0, 9}, {0, 1, 0, 4},  {3, 1, 1, 13},
        {13, 1, 1, 13}, {13, 2, 0, 3}, {16, 1, 0, 0}, {-1, 2, 0, 0}, {1, 3, 0, 0},
        // Gender "any" on a straight adult face: the female kind, never "not set".
        {4, 0, 0, 1},   {0, 0, 0, 1},  {10, 0, 0, 8}, {11, 0, 1, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kind_id_for(c.kind, c.gender, c.child), c.expected) << c.kind << " " << c.gender << " " << c.child;
}

TEST(FaceKinds, KindIdOfAsATable)
{
    struct Case {
        int32_t gender, pose, child, expected;
    };
    // Poses run from 0 to 4: straight, two three-quarter turns, two profiles. Children ignore
    // gender, so (0, 3, 1) is 14. Gender 0 on a straight adult gives 0 here, although the function
    // above answers 1 for it; on a turned adult it gives the gender 2 kind, as (0, 1, 0) gives 2.
    const Case cases[] = {
        {0, 3, 1, 14}, {1, 0, 0, 4}, {2, 5, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, 1},
        {1, 4, 0, 10}, {1, 2, 1, 13}, {2, 1, 1, 12}, {0, 1, 0, 2}, {1, -1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kind_id_of(c.gender, c.pose, c.child), c.expected) << c.gender << " " << c.pose << " " << c.child;
}

TEST(FaceKinds, PoseSignsAndSections)
{
    // The sign tells the side and the size tells how far: 1 for a three-quarter turn, 2 for a
    // profile. Straight kinds and numbers outside the table give 0.
    const std::pair<int32_t, int32_t> signs[] = {{0, 0},  {1, 0},  {4, 0},  {11, 0}, {9, -2}, {13, 1},
                                                 {2, -1}, {6, 1},  {7, -2}, {15, 2}, {16, 0}, {-3, 0}};
    for (const auto& [kind, sign] : signs)
        EXPECT_EQ(pose_sign_of_kind(kind), sign) << kind;
    // The index is not the id minus 100: 104 gives 6 and 105 gives 4. Ids 107 and 110 share index
    // 12, so an index cannot always be turned back into its id.
    const std::pair<int32_t, int> sections[] = {{100, 0}, {101, 1}, {102, 2}, {103, 3}, {104, 6},
                                                {105, 4}, {106, 7}, {108, 8}, {107, 12}, {110, 12}};
    for (const auto& [id, index] : sections)
        EXPECT_EQ(QZFaceEditor::section_index_of(id), index) << id;
}

TEST(FaceKinds, MakeupFolderByPoseClass)
{
    const std::pair<int32_t, QString> cases[] = {
        {0, "Makeup/Straight"}, {1, "Makeup/ThreeQuarter"}, {2, "Makeup/ThreeQuarter"},
        {3, "Makeup/Profile"},  {4, "Makeup/Profile"},      {5, "Makeup"},
        {-1, "Makeup"},
    };
    // The folder query works on an editor made without a document.
    const QZFaceEditor editor(nullptr, 0);
    auto folder_of = [&](int32_t pose) {
        // Trailing slashes are cut so the checks on the ending do not depend on how the path
        // writes a folder.
        QString path = editor.makeup_folder_for_pose(pose).inq_full_path().to_qstring();
        while (path.endsWith('/'))
            path.chop(1);
        return path;
    };
    // The test program's own settings: the user's cannot reach here.
    QSettings settings(QStringLiteral("Korvalin"), QStringLiteral("Torvane"));
    const QString config_home = QDir(QString::fromUtf8(qgetenv("XDG_CONFIG_HOME"))).absolutePath();
    // This test writes to the settings, so it stops unless they lie under the configured folder.
    // An unset variable would make the path above the current folder, which is why emptiness is
    // checked too.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
    ASSERT_TRUE(settings.fileName().startsWith(config_home + '/')) << settings.fileName().toStdString();
    // A switch left over from an earlier run would send the first loop to the single folder and
    // make its failures misleading.
    ASSERT_FALSE(settings.contains(QStringLiteral("FaceEditor/SingleMakeupFolder")));
    for (const auto& [pose, ending] : cases)
        EXPECT_TRUE(folder_of(pose).endsWith(ending)) << pose << " " << folder_of(pose).toStdString();

    // With the single-makeup-folder switch set, every pose takes the "Makeup" folder itself.
    settings.setValue(QStringLiteral("FaceEditor/SingleMakeupFolder"), true);
    settings.sync();
    // The editor was made before the switch was set and still follows it, so the setting must be
    // read at the time of the call and not stored at construction.
    for (const auto& [pose, ending] : cases)
        EXPECT_TRUE(folder_of(pose).endsWith("/Makeup")) << pose << " " << folder_of(pose).toStdString();
    // Removed again so later tests see the default. The last check shows that the pose folders
    // come back with it.
    settings.remove(QStringLiteral("FaceEditor/SingleMakeupFolder"));
    settings.sync();
    EXPECT_TRUE(folder_of(1).endsWith("Makeup/ThreeQuarter"));
}

TEST_F(EditorTest, SettingTheGenderMovesTheKind)
{
    struct Case {
        int32_t kind, gender, child, expected;
    };
    const Case cases[] = {{0, 1, 0, 4}, {3, 1, 1, 13}, {5, 2, 0, 2}, {13, 2, 0, 3}, {4, 0, 0, 1}};
    for (const Case& c : cases) {
        // Added with gender 0, so the gender read below can only come from the call under test
        // where it is not 0. The new face also becomes the current one, which is why the engine
        // follows it.
        FaceEditState* face = add_face_of_kind(c.kind, 0);
        editor->set_face_gender(face, c.gender, c.child);
        EXPECT_EQ(face->inq_kind(), c.expected) << c.kind;
        EXPECT_EQ(face->inq_gender(), c.gender);
        // This call marks the gender as chosen, whatever value is given, 0 included.
        EXPECT_EQ(face->inq_gender_chosen(), 1);
        EXPECT_EQ(face->inq_child(), c.child);
        // The engine took the kind's model: its face record follows the face.
        if (c.expected != 0) {
            EXPECT_TRUE(editor->inq_engine()->is_face_installed());
            EXPECT_EQ(editor->inq_engine()->inq_face_kind(), face->inq_engine_face_kind()) << c.kind;
        }
    }
    // A face that is not current changes only its state.
    FaceEditState* current = editor->inq_current_face();
    FaceEditState* other = add_face_at(0, 0, 10);
    // Taken before the change, so the engine can be shown to keep the current face's model while
    // the other face moves to kind 4.
    const B3FaceKind engine_kind = editor->inq_engine()->inq_face_kind();
    editor->set_face_gender(other, 1, 0);
    EXPECT_EQ(other->inq_kind(), 4);
    EXPECT_EQ(editor->inq_current_face(), current);
    EXPECT_EQ(editor->inq_engine()->inq_face_kind(), engine_kind);
}

TEST_F(EditorTest, GenderFromTheFaceFinderAndTheUsersSwaps)
{
    // A face without a kind only records the gender.
    FaceEditState* face = add_face_of_kind(0, 0);
    // The false argument records the gender without marking it as chosen. Kind 0 also stays 0
    // here, whereas set_face_gender moves the same face to kind 4.
    editor->set_current_gender(1, false);
    EXPECT_EQ(face->inq_kind(), 0);
    EXPECT_EQ(face->inq_gender(), 1);
    EXPECT_EQ(face->inq_gender_chosen(), 0);
    // With gender 0 on a straight adult face of kind 0 the swap finds kind 0: nothing.
    face->set_gender(0, 0);
    editor->swap_gender();
    EXPECT_EQ(face->inq_kind(), 0);
    EXPECT_EQ(face->inq_gender(), 0);

    face = add_face_of_kind(5, 1);
    // Gender 1 becomes 2 at the same pose, so kind 5 becomes 2. A swap counts as a choice, and the
    // engine is loaded for the new kind.
    editor->swap_gender();
    EXPECT_EQ(face->inq_kind(), 2);
    EXPECT_EQ(face->inq_gender(), 2);
    EXPECT_EQ(face->inq_gender_chosen(), 1);
    EXPECT_EQ(editor->inq_engine()->inq_face_kind(), face->inq_engine_face_kind());

    face = add_face_of_kind(13, 1, 1);
    editor->swap_gender();
    // Child kinds do not differ by gender: the swap records gender 2 but the kind stays 13.
    EXPECT_EQ(face->inq_kind(), 13);
    EXPECT_EQ(face->inq_gender(), 2);

    // The face finder's gender moves a face with a kind.
    face = add_face_of_kind(6, 1);
    editor->set_current_gender(2, false);
    EXPECT_EQ(face->inq_kind(), 3);
    EXPECT_EQ(face->inq_gender_chosen(), 0);

    // The child flag: the kind of the same pose for a child and back.
    face = add_face_of_kind(2, 2);
    editor->toggle_child();
    EXPECT_EQ(face->inq_kind(), 12);
    EXPECT_EQ(face->inq_child(), 1);
    // The way back needs the stored gender. Kind 12 alone does not say whether the adult was 2 or
    // 5; gender 2 gives 2.
    editor->toggle_child();
    EXPECT_EQ(face->inq_kind(), 2);
    EXPECT_EQ(face->inq_child(), 0);
    editor->set_current_child_flag(1);
    EXPECT_EQ(face->inq_kind(), 2) << "the flag alone changes no kind";
}

TEST_F(EditorTest, AChangeOfKindKeepsThePointsAndTakesTheNewModelsVisibility)
{
    FaceEditState* face = add_face_of_kind(1, 2);
    MarkupData* markup = editor->inq_markup_data();
    ASSERT_TRUE(markup);
    ASSERT_GT(markup->inq_point_count(), 100);
    MarkupPoint* nose = markup->find_point(ZString("##00398"));
    ASSERT_TRUE(nose);
    // A position and set state given by hand, to be recognised after the change. If the new
    // model's own coordinates were taken, both would be lost.
    nose->set_position(ZDoublePoint(321, 123));
    nose->set_set_state(1);
    ASSERT_FALSE(markup->find_point(ZString(FaceEditorFixture::turned_hidden_point()))->is_hidden());

    editor->apply_face_kind(2);
    EXPECT_EQ(face->inq_kind(), 2);
    // The markup and its points are looked up again after the change, so nothing is read through a
    // pointer from before it.
    markup = editor->inq_markup_data();
    EXPECT_EQ(editor->inq_engine()->inq_face_kind().inq_pose(), 1);
    EXPECT_EQ(markup->find_point(ZString("##00398"))->inq_position(), ZDoublePoint(321, 123));
    EXPECT_EQ(markup->find_point(ZString("##00398"))->inq_set_state(), 1);
    EXPECT_TRUE(markup->find_point(ZString(FaceEditorFixture::turned_hidden_point()))->is_hidden());
    // The makeup groups take the looks of the three-quarter pose.
    MakeupGroupList* groups = editor->inq_engine()->inq_makeup_groups();
    ASSERT_TRUE(groups);
    EXPECT_FALSE(groups->inq_group(0)->frontal);
    // The masks have to match the turned pose, so the folder must change along with the frontal
    // flag.
    EXPECT_TRUE(groups->inq_group(0)->mask_folder.inq_full_path().to_qstring().contains("ThreeQuarter"))
        << groups->inq_group(0)->mask_folder.inq_full_path().to_qstring().toStdString();

    editor->clear_face_kind();
    EXPECT_EQ(editor->inq_current_kind_id(), 0);
}

TEST_F(EditorTest, TheMakeupLooksOfThePoseLoad)
{
    // Resource folders of the test's own with one lipstick look among the frontal looks;
    // the turned poses take their looks from there too.
    QTemporaryDir base;
    ASSERT_TRUE(QDir(base.path()).mkpath("Makeup/Straight") && QDir(base.path()).mkpath("Makeup/ThreeQuarter"));
    // The expected option name comes from this file name: the part before the first underscore is
    // dropped and the other underscore becomes a space, giving "Coral Red".
    QFile look(base.path() + "/Makeup/Straight/mouth_Coral_Red.makeup");
    ASSERT_TRUE(look.open(QIODevice::WriteOnly) && look.write("x", 1) == 1);
    look.close();
    const FaceResourceFolders folders(ZFilePath(base.path(), true));
    // The editor is given the address of a local object. It is set back to null at the end of the
    // test, before the folders are destroyed, because the editor belongs to the fixture and lives
    // longer.
    editor->set_resource_folders(&folders);

    // Added after the folders are set, so loading this face's kind lists the looks from the test's
    // own folder.
    FaceEditState* face = add_face_of_kind(1, 2);
    EXPECT_TRUE(editor->inq_engine()->inq_option_names(1).contains("Coral Red"))
        << editor->inq_engine()->inq_option_names(1).join(',').toStdString();
    MakeupGroupList* groups = editor->inq_engine()->inq_makeup_groups();
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->inq_group(0)->frontal);

    editor->apply_face_kind(3);
    EXPECT_EQ(face->inq_kind(), 3);
    EXPECT_FALSE(groups->inq_group(0)->frontal);
    EXPECT_TRUE(groups->inq_group(0)->mask_folder.inq_full_path().to_qstring().contains("ThreeQuarter"));
    // The three-quarter folder is empty, so this name can only come from the frontal looks,
    // although the masks are now taken from the other folder.
    EXPECT_TRUE(editor->inq_engine()->inq_option_names(1).contains("Coral Red"));
    editor->set_resource_folders(nullptr);
}

TEST_F(EditorTest, KindFromTheAnchorPoints)
{
    // The five anchors in their order: both outer corners, the nose, the two eye corners.
    const auto anchors = [](double nose_x) {
        // Only the nose moves. The other anchors lie evenly about x = 500, so a nose at 500 means
        // a straight face, and its distance from there gives side and turn.
        return std::vector<ZDoublePoint> {{400, 400}, {600, 400}, {nose_x, 300}, {450, 200}, {550, 200}};
    };
    struct Case {
        int32_t profile_side, gender, child;
        double nose_x;
        int32_t expected_kind, expected_side;
    };
    // A nose at 430 is a three-quarter turn, kind 2 for gender 2. At 300 it lies beyond the outer
    // corner at 400 and gives profile kind 7 with side 1; at 700 the same happens on the other
    // side. A side set beforehand wins over the points: nose 500 with side 2 still gives kind 10.
    const Case cases[] = {
        {0, 0, 0, 500, 1, 0},  {0, 1, 0, 500, 4, 0}, {0, 2, 0, 430, 2, 0},  {0, 2, 0, 570, 3, 0},
        {0, 1, 1, 430, 12, 0}, {2, 1, 0, 500, 10, 2}, {1, 2, 0, 500, 7, 1}, {0, 2, 0, 300, 7, 1},
        {0, 1, 0, 700, 10, 2},
    };
    for (const Case& c : cases) {
        FaceEditState* face = add_face_of_kind(0, c.gender, c.child);
        face->set_profile_side(c.profile_side);
        const std::vector<ZDoublePoint> points = anchors(c.nose_x);
        // Only the address is passed, without a count, so the caller must supply the five points
        // in the fixed order.
        editor->choose_kind_from_points(points.data());
        EXPECT_EQ(face->inq_kind(), c.expected_kind) << c.nose_x << " side " << c.profile_side;
        EXPECT_EQ(face->inq_profile_side(), c.expected_side) << c.nose_x;
        EXPECT_EQ(editor->inq_engine()->inq_face_kind(), face->inq_engine_face_kind()) << c.nose_x;
    }
    // Without profile poses the engine's estimate stops at the three-quarter turn.
    editor->set_profile_poses_allowed(false);
    FaceEditState* face = add_face_of_kind(0, 2);
    const std::vector<ZDoublePoint> points = anchors(300);
    editor->choose_kind_from_points(points.data());
    // The same nose at 300 gave kind 7 above. With profiles switched off it stops at 2, and no
    // profile side is recorded.
    EXPECT_EQ(face->inq_kind(), 2);
    EXPECT_EQ(face->inq_profile_side(), 0);
}

TEST_F(EditorTest, PoseFromADrawnMarkupTurnedEitherWay)
{
    FaceEditState* face = add_face_of_kind(1, 2);
    editor->set_default_markup();
    EXPECT_FALSE(editor->update_pose_from_markup()) << "a straight face stays";
    EXPECT_EQ(face->inq_kind(), 1);

    MarkupPoint* nose = editor->find_markup_point("##00398");
    ASSERT_TRUE(nose);
    // A copy of the starting position, so later moves are measured from the same place and do not
    // add up.
    const ZDoublePoint middle = nose->inq_position();
    // Towards the first side (anchors 0 and 3), then towards the other.
    nose->set_position(ZDoublePoint(middle.x - 80, middle.y));
    // The result tells whether the kind changed, not whether a pose could be found: it is false
    // for the straight face above and again below, when the estimate is the kind already set.
    EXPECT_TRUE(editor->update_pose_from_markup());
    EXPECT_EQ(face->inq_kind(), 2);
    EXPECT_EQ(editor->inq_pose_sign(), -1);
    EXPECT_EQ(editor->find_markup_point("##00398")->inq_position().x, middle.x - 80) << "points kept";

    editor->find_markup_point("##00398")->set_position(ZDoublePoint(middle.x + 80, middle.y));
    EXPECT_TRUE(editor->update_pose_from_markup());
    EXPECT_EQ(face->inq_kind(), 3);
    EXPECT_EQ(editor->inq_pose_sign(), 1);
    // Far beyond the side: still a three-quarter pose, never a profile.
    editor->find_markup_point("##00398")->set_position(ZDoublePoint(middle.x + 400, middle.y));
    // Kind 3 is already set and the estimate is capped there, so even this far out nothing
    // changes.
    EXPECT_FALSE(editor->update_pose_from_markup());
    EXPECT_EQ(face->inq_kind(), 3);

    // A profile face is not re-estimated.
    face->set_profile_side(1);
    // Back in the middle, the nose would give a straight kind if the pose were estimated again.
    // Keeping kind 3 shows that the profile side stops the estimate.
    editor->find_markup_point("##00398")->set_position(middle);
    EXPECT_FALSE(editor->update_pose_from_markup());
    EXPECT_EQ(face->inq_kind(), 3);
}

TEST_F(EditorTest, CurrentKindQueriesAndCounts)
{
    // With no face present the queries return defaults instead of failing.
    EXPECT_EQ(editor->inq_current_face_kind(), B3FaceKind(0, 0, 2));
    EXPECT_EQ(editor->inq_current_kind_id(), 0);
    EXPECT_EQ(editor->inq_pose_sign(), 0);
    EXPECT_EQ(editor->inq_profile_side(), 0);
    // Starts with the wrong length and old values, so the call has to resize the vector to five
    // and clear it before counting.
    std::vector<int> bins = {7, 7};
    editor->count_faces_by_kind(bins);
    EXPECT_EQ(bins, std::vector<int>(5, 0));

    add_face_of_kind(1, 2);
    add_face_of_kind(4, 1);
    add_face_of_kind(4, 1);
    add_face_of_kind(11, 2, 1);
    add_face_of_kind(15, 1, 1);
    add_face_of_kind(9, 1);
    FaceEditState* last = add_face_of_kind(0, 0);
    editor->count_faces_by_kind(bins);
    // The counts add up to 7, the number of faces added, so the face of kind 0 is counted too and
    // nothing remains from the call before.
    EXPECT_EQ(bins, (std::vector<int> {1, 3, 1, 1, 1}));
    EXPECT_EQ(editor->inq_current_face(), last);
    // Index 5 is the face of kind 9, a profile, so the pose sign is -2 and the profile side is 1.
    editor->set_current_face(document->inq_face(5));
    EXPECT_EQ(editor->inq_current_face_kind(), B3FaceKind(2, 1, 0));
    EXPECT_EQ(editor->inq_pose_sign(), -2);
    EXPECT_EQ(editor->inq_profile_side(), 1);
}

TEST_F(EditorTest, SectionsSwitchedOff)
{
    FaceEditState* face = add_face_of_kind(1, 2);
    // Switched on first, so an "off" below is the work of the reset and not a state the sections
    // already had.
    for (int32_t id : {100, 101, 102, 103, 108})
        editor->set_section_enabled(id, true);
    editor->reset_sections();
    for (const auto& [id, on] : {std::pair{100, false}, {101, true}, {102, false}, {103, false}, {108, false}}) {
        auto* section = dynamic_cast<ZSectionNode*>(face->inq_controls().find_control(id));
        ASSERT_TRUE(section) << id;
        EXPECT_EQ(section->inq_on(), on) << id;
        // The control is found by its id but the engine's switch by its index, for example 108 and
        // 8. Both have to agree, or the panel would show a state the engine does not use.
        EXPECT_EQ(editor->inq_engine()->inq_switch(QZFaceEditor::section_index_of(id)), on) << id;
    }
}

TEST_F(EditorTest, TheFaceKindModelOfAFace)
{
    FaceEditState* face = add_face_at(100, 200, 50);
    const std::shared_ptr<ZbData> model = editor->inq_face_model(*face);
    ASSERT_TRUE(model);
    // The same address, so both calls hand out one loaded model and not separate copies.
    EXPECT_EQ(editor->inq_face_model_data(*face), model.get());
    MarkupData markup;
    ASSERT_TRUE(editor->load_model_markup(*face, markup));
    EXPECT_EQ(markup.inq_point_count(), model->inq_point_count());
    ZVector points;
    markup.inq_points(points);
    // The number of points comes from the model but the coordinates from the face: the first x is
    // the left edge of its square, 100.
    EXPECT_EQ(points[0], 100);
    const ZDoubleRect bounds = editor->inq_face_bounds(*face);
    EXPECT_EQ(bounds, ZDoubleRect(ZDoublePoint(100, 200), ZDoublePoint(150, 250)));
    // A face without points has no bounds.
    FaceEditState empty;
    // The kind is set so that empty bounds can only come from the missing points and not from a
    // missing model.
    empty.set_kind(1);
    EXPECT_TRUE(editor->inq_face_bounds(empty).is_empty());
}

namespace {

class MissingModels : public EditorTest
{
protected:
    // The data folder below is a member, so it is built before SetUp runs and is in place when the
    // editor is made.
    void SetUp() override { make_editor(640, 480); }
    FaceEditorFixture::DataFolder empty_data {false};
};

} // namespace

TEST_F(MissingModels, AMissingFaceKindModelDegradesWithOneReport)
{
    // Starts before the first attempt to load, so the count at the end covers the whole test.
    ReportCapture reports;
    FaceEditState* face = add_face_at(10, 10, 40, 4);
    face->set_gender(1, 1);
    QString text;
    try {
        editor->inq_face_model(*face);
    } catch (const QZProjectException& failure) {
        text = failure.message().to_qstring();
    }
    // If nothing is thrown the text stays empty and this fails too, so the check covers both the
    // exception and the file it names.
    EXPECT_TRUE(text.contains("data/male.zb")) << text.toStdString();
    // Callers that only ask get null, false or empty bounds instead of an exception, so a missing
    // model does not stop them.
    EXPECT_EQ(editor->inq_face_model_data(*face), nullptr);
    MarkupData markup;
    markup.add_point(MarkupPoint(ZString("##00426"), ZDoublePoint(1, 2)));
    EXPECT_FALSE(editor->load_model_markup(*face, markup));
    EXPECT_EQ(markup.inq_point_count(), 1) << "the markup is left alone";
    EXPECT_TRUE(editor->inq_face_bounds(*face).is_empty());
    // The point lies inside the face's square, 10 to 50 both ways, but without a model the face
    // has no bounds to hit.
    EXPECT_EQ(editor->inq_face_index_at(ZDoublePoint(20, 20)), -1);

    // Setting the engine up for the kind raises the failure, keeps the engine's face and
    // stores the kind.
    EXPECT_THROW(editor->set_current_face(face), QZProjectException);
    // The face is current even though the call threw, so a caller that catches the exception must
    // not assume that the former face is still selected.
    EXPECT_EQ(editor->inq_current_face(), face);
    EXPECT_THROW(editor->set_current_face_gender(2, 0), QZProjectException);
    // The kind is stored before the engine is set up: gender 2 moves kind 4 to 1 although the load
    // fails, and the next call likewise leaves kind 2.
    EXPECT_EQ(face->inq_kind(), 1);
    EXPECT_FALSE(editor->inq_engine()->is_face_installed());
    EXPECT_THROW(editor->apply_face_kind(2), QZProjectException);
    EXPECT_EQ(face->inq_kind(), 2);
    // The missing model was asked for many times, yet the failure is reported once, so repeated
    // queries do not flood the log.
    EXPECT_EQ(reports.count(), 1) << reports.inq_messages().join('\n').toStdString();
}
