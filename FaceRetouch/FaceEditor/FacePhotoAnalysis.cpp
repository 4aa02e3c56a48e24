/*
 * Carries a request from the photograph through the face finder into the editor. create_session
 * builds the analysis copy and a finder session on it, the session fills results, and
 * store_session_result takes the usable faces one by one through classification, markup writing
 * and the eye search. The scale between photograph and copy comes from image, so a session has to
 * be created before a point or box is converted. Sessions are local to their request, except that
 * find_face_from_points and refresh_session keep one for a later fit_landmarks_with_progress. A
 * failure recorded as the state in results reaches the listener through report_failure.
 */
#include "FaceRetouch/FaceEditor/FacePhotoAnalysis.h"

#include "FaceRetouch/FaceEditor/AutoMarkupDlgBase.h"
#include "FaceRetouch/FaceEditor/AutoMarkupImageRef.h"
#include "FaceRetouch/FaceEditor/EyeIrisInitialisation.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZProjectException.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Core/ZString.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Analysis/FaceClassifier.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <set>
#include <string>

using namespace OrvixFaceLib;
using OrvixVisionLib::VPoint2D;

namespace {

// The markup groups a found face writes: lips and eyes.
constexpr int written_groups = 1 | 2;
// The groups whose names count as key points: eyes and face outline.
constexpr int key_groups = 2 | 8;
// The landmarks the key points come from.
constexpr int key_landmarks[] = {0, 6, 1, 7, 22, 23, 24, 25, 28, 37, 38, 39, 40, 41, 42};
// The five anchor landmarks: the outer eye corners, the nose and the mouth
// corners.
constexpr int anchor_landmarks[5] = {0, 6, 22, 23, 24};

} // namespace

std::unique_ptr<FacePhotoAnalysis> FacePhotoAnalysis::create(FaceAnalysisModels* models, QZFaceEditor* editor)
{
    return std::unique_ptr<FacePhotoAnalysis>(new FacePhotoAnalysis(models, editor));
}

FacePhotoAnalysis::FacePhotoAnalysis(FaceAnalysisModels* models_in, QZFaceEditor* editor_in)
    : models(models_in), editor(editor_in), results(std::make_unique<VFaceResultList>())
{
}

// Drops the results first and the session last; destruction by declaration order alone would begin
// with image and end with results.
FacePhotoAnalysis::~FacePhotoAnalysis()
{
    results.reset();
    image_ref.reset();
    image.reset();
    session.reset();
}

// Analysis pixels per photograph pixel. Before create_session has made an image it is 1.0, which
// turns the conversions into no-ops.
double FacePhotoAnalysis::inq_scale() const
{
    return image ? image->inq_scale() : 1.0;
}

int FacePhotoAnalysis::inq_no_faces() const
{
    return results->inq_no_faces();
}

bool FacePhotoAnalysis::check_models_ready(AutoMarkupDlgBase& listener)
{
    const std::shared_ptr<VFaceFinderBase> finder = models ? models->inq_face_finder() : nullptr;
    // A missing finder counts as state 1, so it is reported as not yet loaded and not as failed.
    // State 2 can only come from a real finder, which is why models can be dereferenced below.
    const int state = finder ? finder->inq_state() : 1;
    if (state == 2) {
        listener.report_not_initialised(models->inq_error_string());
        return false;
    }
    listener.report_models_state(state == 0);
    return true;
}

std::shared_ptr<VFaceFinderSessionBase> FacePhotoAnalysis::create_session()
{
    if (!models || !editor)
        return nullptr;
    // Blocks until the models' start-up is over; the finder and its state are read only after
    // that.
    models->wait_until_initialised();
    const std::shared_ptr<VFaceFinderBase> finder = models->inq_face_finder();
    if (!finder || finder->inq_state() != 0)
        return nullptr;
    // Every new session replaces the image and its reference, so later conversions use the scale
    // of the latest one. The replacement happens even when no analysis image results and the call
    // returns null.
    image = std::make_shared<AutoMarkupImage>(editor->inq_photo_pixels());
    image_ref = std::make_unique<AutoMarkupImageRef>(image);
    const std::shared_ptr<OrvixVisionLib::VImage> analysis = image->inq_analysis_image();
    if (!analysis)
        return nullptr;
    return finder->create_session(analysis);
}

void FacePhotoAnalysis::refresh_session()
{
    session = create_session();
}

bool FacePhotoAnalysis::find_faces(AutoMarkupDlgBase& listener)
{
    const std::shared_ptr<VFaceFinderSessionBase> s = create_session();
    if (!s || !s->find_faces(*results) || results->inq_no_faces() < 1)
        return false;
    return store_session_result(listener);
}

// create_session must come before to_analysis_frame, because it makes the image that does the
// conversion.
bool FacePhotoAnalysis::find_face_at(const VPoint2D& point, AutoMarkupDlgBase& listener)
{
    const std::shared_ptr<VFaceFinderSessionBase> s = create_session();
    if (!s)
        return false;
    // The session works in the analysis copy's frame.
    if (!s->find_face_at(*results, image->to_analysis_frame(point)) || results->inq_no_faces() < 1)
        return false;
    return store_session_result(listener);
}

bool FacePhotoAnalysis::find_face_from_points(const VPoint2D& point1, ZDoubleRect& box, double& angle, bool fallback,
                                              bool two_points, const VPoint2D& point2)
{
    // The session goes into the member and not a local, so that the progressive fit can continue
    // from it. When creation fails the member becomes null and that later fit returns false.
    session = create_session();
    if (!session)
        return false;
    const bool found = session->find_face_from_points(image->to_analysis_frame(point1), box, angle, fallback, two_points,
                                                      image->to_analysis_frame(point2));
    // The finder's box is in the analysis copy's frame. At scale 0.5 a left edge of 200 becomes
    // 200 / 0.5 = 400 on the photograph. The angle needs no conversion, since uniform scaling
    // keeps it.
    const double s = inq_scale();
    if (found && s != 1.0) {
        box.left /= s;
        box.right /= s;
        box.top /= s;
        box.bottom /= s;
    }
    return found;
}

bool FacePhotoAnalysis::fit_landmarks(const VFaceDetection& detection, AutoMarkupDlgBase& listener, bool force)
{
    const std::shared_ptr<VFaceFinderSessionBase> s = create_session();
    if (!s)
        return false;
    // Scales a copy, so the caller's detection stays in photograph coordinates.
    VFaceDetection scaled = detection;
    if (inq_scale() != 1.0)
        scaled.rect *= inq_scale();
    if (!s->fit_landmarks(*results, scaled, force) || results->inq_no_faces() < 1)
        return false;
    return store_session_result(listener);
}

// Uses up the session kept by find_face_from_points or refresh_session: the member is emptied even
// when the fit fails, so each fit needs a fresh session, and a call without one returns false.
bool FacePhotoAnalysis::fit_landmarks_with_progress(AutoMarkupDlgBase& listener, bool force)
{
    const std::shared_ptr<VFaceFinderSessionBase> s = std::move(session);
    session.reset();
    if (!s)
        return false;
    ZProgressTracker progress(0.5);
    if (!s->fit_landmarks_with_progress(*results, force))
        return false;
    progress.set_progress(1.0);
    return store_session_result(listener);
}

void FacePhotoAnalysis::auto_find_faces(AutoMarkupDlgBase& listener)
{
    ZProgressTracker progress(0.05);
    // The result of the search is judged by store_session_result from the state in results.
    // Without a session the listener hears of it only if the models hold an error text.
    if (const std::shared_ptr<VFaceFinderSessionBase> s = create_session()) {
        progress.set_progress(0.5);
        listener.report_search_started();
        s->find_and_fit_faces(*results);
        progress.set_progress(1.0);
        store_session_result(listener);
    } else if (models) {
        const ZUString text = models->inq_error_string();
        if (!text.to_qstring().isEmpty())
            listener.report_not_initialised(text);
    }
    progress.set_progress(1.0);
}

bool FacePhotoAnalysis::find_eyes()
{
    // The leading :: selects the free function; inside the class the plain name would find this
    // member instead.
    return image_ref && editor && ::find_eyes(*image_ref, *editor);
}

// Checks the state twice: only 0 lets storing begin, and afterwards it is read again because
// store_face may have recorded an error in results. State 4 is accepted only in that second check.
bool FacePhotoAnalysis::store_session_result(AutoMarkupDlgBase& listener)
{
    if (results->state != 0) {
        report_failure(listener);
        return false;
    }
    if (!store_faces(listener))
        return false;
    if (results->state != 0 && results->state != 4) {
        report_failure(listener);
        return false;
    }
    return true;
}

void FacePhotoAnalysis::report_failure(AutoMarkupDlgBase& listener)
{
    // State 1 takes its text from the models and state 2 from the results. States without a case,
    // such as 0 and 4, tell the listener nothing.
    switch (results->state) {
    case 1:
        listener.report_not_initialised(models ? models->inq_error_string() : ZUString(""));
        break;
    case 2:
        listener.report_engine_failure(results->error_text);
        break;
    case 3:
        listener.report_unexpected_error();
        break;
    default:
        break;
    }
}

// True when at least one face was stored. Skipped faces do not end the loop, but a face that fails
// does, and those stored before it stay in the editor.
bool FacePhotoAnalysis::store_faces(AutoMarkupDlgBase& listener)
{
    const int n = results->inq_no_faces();
    if (n < 1)
        return false;
    ZProgressTrackerStepper steps(n);
    bool stored = false;
    for (int i = 0; i < n; ++i) {
        steps.step();
        const VFaceResult* face = results->inq_face(i);
        // Profiles and unknown poses are never written into the editor.
        if (!face || face->yaw_class < -1 || face->yaw_class > 1)
            continue;
        if (!store_face(i, listener))
            break;
        stored = true;
    }
    return stored;
}

bool FacePhotoAnalysis::store_face(int index, AutoMarkupDlgBase& listener)
{
    ZProgressTracker progress(0.05);
    // Changes the stored result itself, so the classifier and apply_face_to_editor both read the
    // points as this call leaves them.
    results->inq_face(index)->shift_nose_points();
    progress.set_progress(0.1);
    // Has to precede apply_face_to_editor, which copies gender, age group and attributes from the
    // face into the editor.
    if (first_option)
        classify_face(index);
    progress.set_progress(0.8);
    try {
        apply_face_to_editor(index);
    } catch (const QZProjectException& failure) {
        results->set_error(failure.text);
        return false;
    }
    progress.set_progress(1.0);
    // Needs the eye corners that apply_face_to_editor put into the markup. The result is ignored:
    // a face whose irises were not found still counts as stored.
    find_eyes();
    if (second_option)
        mark_key_points_only();
    progress.set_progress(1.0);
    listener.report_face_done(index);
    return true;
}

void FacePhotoAnalysis::classify_face(int index)
{
    const std::shared_ptr<FaceClassifier> classifier = models ? models->inq_face_classifier() : nullptr;
    VFaceResult* face = results->inq_face(index);
    if (!classifier || !face || !image || !image->inq_working_map())
        return;
    classifier->classify_face(*face, *image->inq_working_map());
}

void FacePhotoAnalysis::apply_face_to_editor(int index)
{
    const VFaceResult* face = results->inq_face(index);
    if (!face)
        return;
    // Converts landmarks back to the photograph: at scale 0.5 the factor is 2, so x = 150 becomes
    // 300.
    const double c = 1.0 / inq_scale();
    const auto at = [&](int j) {
        return ZDoublePoint(face->points[static_cast<std::size_t>(j)].x * c, face->points[static_cast<std::size_t>(j)].y * c);
    };
    // All five anchors are checked before add_face, so a face lacking one leaves the editor as it
    // was.
    ZDoublePoint anchors[5];
    for (int k = 0; k < 5; ++k) {
        if (!face->point_valid[static_cast<std::size_t>(anchor_landmarks[k])])
            return;
        anchors[k] = at(anchor_landmarks[k]);
    }

    editor->add_face();
    // The two sides number gender differently: 1 becomes 2, 2 becomes 1, and any other value
    // becomes 0.
    editor->set_current_gender(face->gender == 1 ? 2 : face->gender == 2 ? 1 : 0, false);
    editor->set_current_child_flag(face->age_group == 1 ? 1 : 0);
    const int pose = face->yaw_class >= -2 && face->yaw_class <= 2 ? face->yaw_class : VFaceResult::no_yaw_class;
    editor->set_analysis_pose(pose);
    editor->set_analysis_value_a(face->shape_yaw);
    editor->set_analysis_value_b(face->detector_yaw);
    editor->set_analysis_lists(editor->inq_current_face(), face->attributes);
    editor->place_anchor_points(anchors, pose == 2 ? 2 : pose == -2 ? 1 : 0);

    for (int j = 0; j < VFaceResult::no_points; ++j) {
        if (!face->point_valid[static_cast<std::size_t>(j)])
            continue;
        // The name is null for a landmark outside the lip and eye groups, which is then not
        // written.
        if (const char* name = face_landmark_markup_name(j, written_groups))
            editor->set_markup_point(ZString(name), at(j), false);
    }
    // Eye-line points between the lip landmarks; they replace what the loop
    // above set for the same names.
    struct Between {
        const char* name;
        int a, b;
        double t;
    };
    // Two chains run from mouth corner 23 to mouth corner 24, one through 45, 26, 46 and one
    // through 47, 27, 48. Landmarks 45 to 48 each get a point on either side, a third of the
    // segment away. With x = 30 at 23 and 60 at 45, the first entry lands at 30 + 30 * 2/3 = 50.
    static const Between lip_points[] = {
        {"##00389", 23, 45, 2.0 / 3.0}, {"##00388", 45, 26, 1.0 / 3.0}, {"##00390", 26, 46, 2.0 / 3.0},
        {"##00391", 46, 24, 1.0 / 3.0}, {"##00357", 23, 47, 2.0 / 3.0}, {"##00362", 47, 27, 1.0 / 3.0},
        {"##00361", 27, 48, 2.0 / 3.0}, {"##00358", 48, 24, 1.0 / 3.0},
    };
    for (const Between& p : lip_points) {
        const ZDoublePoint a = at(p.a);
        const ZDoublePoint b = at(p.b);
        editor->set_markup_point(ZString(p.name), ZDoublePoint(a.x + (b.x - a.x) * p.t, a.y + (b.y - a.y) * p.t), false);
    }
    // Runs once after both loops, so it works from the final lip points and not from those they
    // replaced.
    editor->regularise_markup();
    editor->update_face_geometry(true);
    editor->store_engine_markup();
    editor->set_markup_found(1);
}

void FacePhotoAnalysis::mark_key_points_only()
{
    MarkupData* markup = editor ? editor->inq_markup_data() : nullptr;
    if (!markup)
        return;
    // Holds strings and not pointers, so the lookup below compares the names by content. A listed
    // landmark without an eye or outline name adds nothing.
    std::set<std::string> keys;
    for (int j : key_landmarks)
        if (const char* name = face_landmark_markup_name(j, key_groups))
            keys.insert(name);
    ZStringArray names;
    markup->inq_names(names);
    for (int i = 0; i < names.count; ++i) {
        // Every point is given a state, 1 for a key name and 0 otherwise, whatever it had before.
        // The regularisation must follow, as it takes care of the points no longer set.
        if (MarkupPoint* point = markup->find_point(names.at(i)))
            point->set_set_state(keys.count(names.at(i).inq_text()) ? 1 : 0);
    }
    editor->regularise_markup();
}
