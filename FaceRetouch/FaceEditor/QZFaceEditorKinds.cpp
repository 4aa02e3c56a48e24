// The face editor's face kinds and poses: the kind table, the gender, child and pose of
// the faces, the face-kind models and the engine set up for a kind.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include <algorithm>
#include <atomic>

#include <QSettings>
#include <QString>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZProjectException.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Maths/ZVector.h"

namespace {

// Translates between a kind number and the pose, gender and child values behind it, and carries a
// changed kind from the face's state into the engine. A setter stores gender or child on the face,
// looks the kind up in the table and, when there is an engine, passes it to apply_face_kind. That
// installs the kind's model through setup_engine_for_kind, puts the old points back by name, fits
// the markup and sends the face's controls again. Models come through inq_face_model, which throws
// when one cannot be read, while the lookups built on it turn that into null or false.
struct KindRow
{
    // pose runs from 0 to 4 and indexes the five-entry arrays in pose_sign_of_kind and
    // makeup_folder_for_pose, so another pose needs those extended as well. gender is 1 or 2
    // outside row 0, and child is 0 or 1.
    int32_t kind, pose, gender, child;
};

// Searched in order. Children have one kind per pose for both genders.
constexpr KindRow kind_table[] = {
    {0, 0, 0, 0},  {1, 0, 2, 0},  {2, 1, 2, 0},  {3, 2, 2, 0},  {4, 0, 1, 0},  {5, 1, 1, 0},  {6, 2, 1, 0},
    {7, 3, 2, 0},  {8, 4, 2, 0},  {9, 3, 1, 0},  {10, 4, 1, 0}, {11, 0, 2, 1}, {12, 1, 2, 1}, {13, 2, 2, 1},
    {14, 3, 2, 1}, {15, 4, 2, 1}, {11, 0, 1, 1}, {12, 1, 1, 1}, {13, 2, 1, 1}, {14, 3, 1, 1}, {15, 4, 1, 1},
};

// Kinds 11 to 15 have two rows each and the gender 2 row is the one found. Callers may rely on
// pose and child, which agree in both rows, but not on gender.
const KindRow* first_row_of(int32_t kind)
{
    for (const KindRow& row : kind_table)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// A face-kind model that cannot be read as the editor's failure, naming the file.
QZProjectException project_exception_of(const ZException& failure)
{
    return QZProjectException(failure.message());
}

std::atomic<bool> missing_model_reported{false};

void report_missing_model(const ZException& failure)
{
    // exchange returns the previous value, so one caller in the whole process prints the warning
    // even when several threads fail together.
    if (!missing_model_reported.exchange(true))
        qWarning("%s\nThe face-kind model of this face cannot be read: the face keeps the markup it has and its "
                 "points are placed by hand.",
                 failure.what());
}

// Whether the looks of every pose come from the one "Makeup" folder.
bool single_makeup_folder()
{
    // The setting is read again at each call, so a change takes effect the next time a makeup
    // folder is asked for.
    QSettings settings(QStringLiteral("Korvalin"), QStringLiteral("Torvane"));
    return settings.value(QStringLiteral("FaceEditor/SingleMakeupFolder"), false).toBool();
}

} // namespace

// Keeps the pose of the given kind and changes gender and child. Kind 5 (pose 1) with gender 2 and
// child 0 gives 2, and with child 1 it gives 12. Kind 0 counts as pose 0, so gender 1 and child 0
// turn it into 4. A kind outside the table gives 0.
int32_t kind_id_for(int32_t kind, int32_t gender, int32_t child)
{
    const KindRow* row = first_row_of(kind);
    if (!row)
        return 0;
    for (const KindRow& r : kind_table) {
        // Row 0 stands for "not set": a face whose gender is unknown keeps a kind.
        if (r.kind == 0)
            continue;
        if ((gender == 0 || r.gender == gender) && r.child == child && r.pose == row->pose)
            return r.kind;
    }
    return 0;
}

int32_t kind_id_of(int32_t gender, int32_t pose, int32_t child)
{
    // Rows are matched on the pose itself here, with no starting kind. Gender 1, pose 3, child 0
    // gives 9; the same with child 1 gives 14.
    for (const KindRow& r : kind_table)
        if ((gender == 0 || r.gender == gender) && r.pose == pose && r.child == child)
            return r.kind;
    return 0;
}

bool kind_pose_and_child(int32_t kind, int32_t& pose, int32_t& child)
{
    const KindRow* row = first_row_of(kind);
    // Both results are written even when the kind is unknown. swap_gender and toggle_child ignore
    // the return value and depend on these zeros, which mean the straight pose and no child.
    pose = row ? row->pose : 0;
    child = row ? row->child : 0;
    return row != nullptr;
}

int32_t pose_sign_of_kind(int32_t kind)
{
    int32_t pose = 0, child = 0;
    if (!kind_pose_and_child(kind, pose, child))
        return 0;
    // The sign tells the side and its size how far the head is turned: kind 2 has pose 1 and gives
    // -1, kind 8 has pose 4 and gives 2. The index stays in range because pose comes from a table
    // row.
    static constexpr int32_t signs[5] = {0, -1, 1, -2, 2};
    return signs[pose];
}

// ---- kind of a face ------------------------------------------------------------------------

void QZFaceEditor::set_face_gender(FaceEditState* face, int32_t gender, int32_t child)
{
    if (!face)
        return;
    face->set_gender(gender, 1);
    face->set_child(child);
    // The face may hold another non-zero child value, but the table compares with exactly 0 or 1,
    // so the flag is reduced first.
    const int32_t kind = kind_id_for(face->inq_kind(), gender, child != 0 ? 1 : 0);
    if (kind == face->inq_kind())
        return;
    face->set_kind(kind);
    // The engine holds the current face only. For another face the stored kind is enough.
    if (face != current_face || !engine)
        return;
    apply_face_kind(kind);
    // apply_face_kind has already sent the controls, but with the flags from before this update,
    // so they are sent once more.
    face->update_control_flags();
    face->inq_controls().apply_to_engine(*face, *engine, false);
}

void QZFaceEditor::set_current_face_gender(int32_t gender, int32_t child)
{
    set_face_gender(current_face, gender, child);
}

void QZFaceEditor::apply_face_kind(int32_t kind)
{
    if (!current_face)
        return;
    if (!engine) {
        current_face->set_kind(kind);
        return;
    }
    // The points the face has so far, by name.
    MarkupData before;
    // A copy, because setting up the engine for the new kind brings in that model's markup. For
    // the same reason the markup is asked for again below.
    if (const MarkupData* markup = inq_markup_data())
        before = *markup;
    // The kind must be on the face before the engine is set up, since the model and the makeup
    // folder are looked up from it. If the model cannot be read, setup_engine_for_kind throws and
    // the steps below are not reached.
    current_face->set_kind(kind);
    setup_engine_for_kind(*current_face);
    if (MarkupData* markup = inq_markup_data()) {
        markup->set_all_set_states(0);
        // Points the new model lacks are dropped; those the old markup lacks keep the
        // model's positions, unset.
        markup->adopt_points(before);
        markup->set_changed(true);
    }
    regularise_markup();
    reset_point_visibility();
    current_face->inq_controls().apply_to_engine(*current_face, *engine, false);
}

void QZFaceEditor::clear_face_kind()
{
    // Only the face's state goes back to "not set"; the engine keeps the model it has.
    if (current_face)
        current_face->set_kind(0);
}

void QZFaceEditor::reset_sections()
{
    for (int32_t id : {100, 102, 103, 108})
        set_section_enabled(id, false);
}

ZFilePath QZFaceEditor::makeup_folder_for_pose(int32_t pose) const
{
    ZFilePath folder = inq_resource_folders().makeup_folder();
    if (single_makeup_folder())
        return folder;
    static const char* const classes[5] = {"Straight", "ThreeQuarter", "ThreeQuarter", "Profile", "Profile"};
    // Mirrored poses share a folder: 1 and 2 use "ThreeQuarter", 3 and 4 use "Profile". A pose out
    // of range gets the plain makeup folder.
    if (pose >= 0 && pose < 5)
        folder.add_directory(classes[pose]);
    return folder;
}

// ---- face-kind models ------------------------------------------------------------------------

std::shared_ptr<ZbData> QZFaceEditor::inq_face_model(const FaceEditState& face) const
{
    try {
        return ZbData::inq_cached(face.inq_engine_face_kind());
    } catch (const ZException& failure) {
        // Reported before it is thrown on, because load_model_markup and inq_face_model_data
        // swallow the failure and it would otherwise pass unseen.
        report_missing_model(failure);
        throw project_exception_of(failure);
    }
}

const ZbData* QZFaceEditor::inq_face_model_data(const FaceEditState& face) const
{
    try {
        // The cache keeps the model for the rest of the process.
        return inq_face_model(face).get();
    } catch (const ZException&) {
        return nullptr;
    }
}

bool QZFaceEditor::load_model_markup(const FaceEditState& face, MarkupData& markup) const
{
    try {
        const std::shared_ptr<ZbData> model = inq_face_model(face);
        if (!model || !model->markup)
            return false;
        // The cached model is shared, so the face's points go into a copy. The caller's markup is
        // assigned last and stays as it was when false is returned.
        MarkupData result(*model->markup);
        result.set_points_visible(model->point_visibility);
        result.set_points(face.inq_points());
        markup = result;
        return true;
    } catch (const ZException&) {
        return false;
    }
}

ZDoubleRect QZFaceEditor::inq_face_bounds(const FaceEditState& face) const
{
    ZDoubleRect bounds;
    // Points are stored as x, y pairs, so fewer than two values means no point and the bounds stay
    // empty.
    if (face.inq_points().inq_count() < 2)
        return bounds;
    MarkupData markup;
    if (load_model_markup(face, markup))
        markup.inq_visible_bounds(bounds);
    return bounds;
}

B3FaceKind QZFaceEditor::inq_current_face_kind() const
{
    return current_face ? current_face->inq_engine_face_kind() : B3FaceKind(0, 0, 2);
}

void QZFaceEditor::count_faces_by_kind(std::vector<int>& bins) const
{
    // Bins 0 and 1 count adults of gender 2 and 1, bins 2 and 3 the children of gender 2 and 1.
    // Bin 4 takes faces without a known gender, child or not. The five zeros are there even
    // without a document.
    bins.assign(5, 0);
    if (!document)
        return;
    for (const std::unique_ptr<FaceEditState>& face : document->inq_faces()) {
        const bool child = face->inq_child() != 0;
        switch (face->inq_gender()) {
        case 2:
            ++bins[child ? 2 : 0];
            break;
        case 1:
            ++bins[child ? 3 : 1];
            break;
        default:
            ++bins[4];
            break;
        }
    }
}

// ---- kind and pose of the current face ---------------------------------------------------------

int32_t QZFaceEditor::inq_current_kind_id() const
{
    return current_face ? current_face->inq_kind() : 0;
}

int32_t QZFaceEditor::inq_pose_sign() const
{
    return current_face ? pose_sign_of_kind(current_face->inq_kind()) : 0;
}

int32_t QZFaceEditor::inq_profile_side() const
{
    return current_face ? current_face->inq_profile_side() : 0;
}

void QZFaceEditor::set_current_gender(int32_t gender, bool confirmed)
{
    if (!current_face)
        return;
    current_face->set_gender(gender, confirmed ? 1 : 0);
    const int32_t kind = current_face->inq_kind();
    // A face without a kind keeps its new gender but gets no kind from it, unlike in
    // set_face_gender.
    if (kind == 0)
        return;
    const int32_t wanted = kind_id_for(kind, gender, current_face->inq_child());
    if (wanted == kind)
        return;
    if (engine)
        apply_face_kind(wanted);
    else
        current_face->set_kind(wanted);
}

// Records the flag alone. The kind is not looked up again here; toggle_child and set_face_gender
// do that.
void QZFaceEditor::set_current_child_flag(int flag)
{
    if (current_face)
        current_face->set_child(flag);
}

void QZFaceEditor::swap_gender()
{
    if (!current_face)
        return;
    const int32_t gender = current_face->inq_gender();
    const int32_t other = gender == 1 ? 2 : gender == 2 ? 1 : gender;
    int32_t pose = 0, child = 0;
    kind_pose_and_child(current_face->inq_kind(), pose, child);
    // Kind 5 with gender 1 becomes kind 2. The gender is stored only after a kind is found, so a
    // failed lookup leaves the face as it was.
    const int32_t kind = kind_id_of(other, pose, child);
    if (kind == 0)
        return;
    current_face->set_gender(other, 1);
    apply_face_kind(kind);
}

void QZFaceEditor::toggle_child()
{
    if (!current_face)
        return;
    int32_t pose = 0, child = 0;
    // The direction of the toggle comes from the kind, not from the face's own child flag. Kind 4
    // with gender 1 becomes 11, and the next toggle brings back 4.
    kind_pose_and_child(current_face->inq_kind(), pose, child);
    const int32_t kind = kind_id_of(current_face->inq_gender(), pose, child != 0 ? 0 : 1);
    current_face->set_child(child != 0 ? 0 : 1);
    apply_face_kind(kind);
    current_face->update_control_flags();
    if (engine)
        current_face->inq_controls().apply_to_engine(*current_face, *engine, false);
}

void QZFaceEditor::choose_kind_from_points(const ZDoublePoint points[5])
{
    if (!current_face)
        return;
    FaceEditState& face = *current_face;
    // A face of unknown gender is given the gender 2 kinds, without that gender being stored on
    // it.
    const int32_t gender = face.inq_gender() != 0 ? face.inq_gender() : 2;
    const int32_t child = face.inq_child() != 0 ? 1 : 0;
    int32_t kind = 0;
    // A side of 1 or 2 already fixes the profile pose, and the points are then not looked at.
    switch (face.inq_profile_side()) {
    case 1:
        kind = kind_id_of(gender, 3, child);
        break;
    case 2:
        kind = kind_id_of(gender, 4, child);
        break;
    case 0: {
        // The nose between the two lines from the eye corners to the mouth corners.
        const int sign = Beautifier3::classify_between_segments(points[0], points[3], points[1], points[4], points[2],
                                                                profile_poses_allowed);
        static constexpr int32_t poses[5] = {3, 1, 0, 2, 4};
        // The result is held to -2 to 2 and shifted to an index from 0: -1 gives index 1, pose 1,
        // and for an adult of gender 2 kind 2.
        const int32_t pose = poses[std::clamp(sign, -2, 2) + 2];
        // The side is remembered on the face, so the next call goes straight to the profile case
        // until place_anchor_points sets another side.
        if (sign <= -2)
            face.set_profile_side(1);
        else if (sign >= 2)
            face.set_profile_side(2);
        kind = kind_id_of(gender, pose, child);
        break;
    }
    default:
        break;
    }
    if (kind == face.inq_kind())
        return;
    face.set_kind(kind);
    // The old points are not carried over as in apply_face_kind, because set_anchor_points places
    // the anchors anew right after this.
    setup_engine_for_kind(face);
}

bool QZFaceEditor::update_pose_from_markup()
{
    // A profile side that was set stands; moving points does not turn such a face back.
    if (!current_face || current_face->inq_profile_side() != 0)
        return false;
    ZDoublePoint points[5];
    for (int k = 0; k < 5; ++k) {
        const MarkupPoint* point = find_markup_point(anchor_point_names[k]);
        if (!point)
            return false;
        points[k] = point->inq_position();
    }
    const int sign =
        Beautifier3::classify_between_segments(points[0], points[3], points[1], points[4], points[2], false);
    // Only the straight and three-quarter poses can come out here. The result is true just when
    // the kind changed and the engine was set up again.
    const int32_t pose = sign < 0 ? 1 : sign > 0 ? 2 : 0;
    const int32_t kind = kind_id_of(current_face->inq_gender(), pose, current_face->inq_child() != 0 ? 1 : 0);
    if (kind == current_face->inq_kind())
        return false;
    apply_face_kind(kind);
    return true;
}

void QZFaceEditor::setup_engine_for_kind(FaceEditState& face)
{
    if (!engine)
        return;
    // The model through the editor's lookup, so that a model that cannot be read is
    // reported once and raised as the editor's failure naming the file; the engine keeps
    // the face it has.
    const std::shared_ptr<ZbData> model = inq_face_model(face);
    const B3FaceKind kind = face.inq_engine_face_kind();
    engine->install_face(kind, model, kind.inq_zc_key());
    int32_t pose = 0, child = 0;
    kind_pose_and_child(face.inq_kind(), pose, child);
    // The folder belongs to the pose, so it has to follow each change of kind. The face's chosen
    // options are then handed over by name.
    engine->set_makeup_folder(makeup_folder_for_pose(pose), pose == 0);
    if (current_face)
        for (int type = 0; type < FaceEditState::OPTION_COUNT; ++type)
            engine->set_option_by_name(type, face.inq_option_name(type).to_qstring());
}
