// The per-photo face analysis through the least face editor: faces a scripted face
// finder gives on the analysis copy of a 12000 x 6000 photograph land in the editor with
// their markup in photograph coordinates, failures reach the listener; and a real face
// finder on a real photograph puts faces with markup into the editor.

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/FaceEditor/AutoMarkupDlgBase.h"
#include "FaceRetouch/FaceEditor/FacePhotoAnalysis.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/tests/FaceEditorFixture.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"
#include "Vision/OrvixFaceLib/tests/CascadeModelWriter.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace OrvixFaceLib;
using OrvixVisionLib::VPoint2D;

namespace {

// What the scripted finder answers and what it was asked.
struct Script {
    // The script keeps its own faces and hands out copies, so one script can answer several
    // requests in a test.
    std::vector<std::unique_ptr<VFaceResult>> faces;
    // The state is independent of the faces: a scripted answer can hold a face and still carry
    // state 2 or 3, as two cases of the first test do.
    int list_state = 0;
    std::string list_error;
    VPoint2D asked_point;
    VPoint2D asked_points[2];
    OrvixVisionLib::VRect asked_box;
    int sessions = 0;
    int image_cols = 0;

    // Every answering session method goes through here, so a test sets the script up once and gets
    // the same list whichever request it makes. It is const: answering does not use the script up.
    void fill(VFaceResultList& list) const
    {
        list.reset(0);
        for (const auto& f : faces) {
            // The list takes ownership of what is appended, so it gets a deep copy; moving the
            // script's own face out would leave a null entry for the next request.
            auto copy = std::make_unique<VFaceResult>(*f);
            list.append(std::move(copy));
        }
        // Set after the list is reset and filled, so the scripted state and text are what the
        // caller reads.
        list.state = list_state;
        list.error_text = ZUString(list_error.c_str());
    }
};

class ScriptedSession : public VFaceFinderSessionBase
{
public:
    // The session shares ownership of the image but holds the script by plain pointer, so the
    // script must outlive it.
    ScriptedSession(std::shared_ptr<const OrvixVisionLib::VImage> image_in, Script* script_in)
        : VFaceFinderSessionBase(ZUString(""), std::move(image_in)), script(script_in)
    {
    }
    // The result depends on the number of faces alone. With one face and list state 2 this still
    // returns true, so the analysis can learn of the failure only from the list.
    bool find_and_fit_faces(VFaceResultList& list) override
    {
        script->fill(list);
        return list.inq_no_faces() > 0;
    }
    VFaceResult* fit_face(const VFaceDetection&, bool) override { return nullptr; }
    bool find_faces(VFaceResultList& list) override { return find_and_fit_faces(list); }
    // Notes the point as it arrives, that is, after the analysis has converted it from photograph
    // to analysis coordinates, then answers like any other search.
    bool find_face_at(VFaceResultList& list, const VPoint2D& point) override
    {
        script->asked_point = point;
        return find_and_fit_faces(list);
    }
    bool fit_landmarks(VFaceResultList& list, const VFaceDetection& detection, bool) override
    {
        script->asked_box = detection.rect;
        return find_and_fit_faces(list);
    }
    // Notes both points and answers with a fixed box and angle in the analysis frame, so that a
    // test can check the conversion in both directions from one call.
    bool find_face_from_points(const VPoint2D& p1, ZDoubleRect& box, double& angle, bool, bool,
                               const VPoint2D& p2) override
    {
        script->asked_points[0] = p1;
        script->asked_points[1] = p2;
        // Left 100, top 200, width 50, height 60: four different numbers, so swapped sides or axes
        // would show.
        box = ZDoubleRect(ZDoublePoint(100, 200), 50, 60);
        angle = 0.25;
        return true;
    }
    bool fit_landmarks_with_progress(VFaceResultList& list, bool) override { return find_and_fit_faces(list); }

    Script* script;
};

class ScriptedFinder : public VFaceFinderBase
{
public:
    ScriptedFinder(Script* script_in, bool fails_in) : VFaceFinderBase(ZUString("")), script(script_in), fails(fails_in)
    {
    }
    // Settles the finder at once, with no model files: state 0 for a working finder, 2 for a
    // failed one. The value is both stored and returned, and the two must agree.
    int init() override
    {
        if (fails) {
            // The text goes in before the state, so that whoever reads state 2 finds the reason
            // already there.
            error_text = ZUString("the face finder has no models");
            state.store(2);
        } else {
            state.store(0);
        }
        return state.load();
    }
    std::shared_ptr<VFaceFinderSessionBase> create_session(std::shared_ptr<const OrvixVisionLib::VImage> image) override
    {
        // Counting here lets a test tell a reused session from a new one, and show that a failed
        // finder is never asked for one.
        ++script->sessions;
        // Has to be read before the image is moved into the session on the next line. A null image
        // counts as 0 columns.
        script->image_cols = image ? image->inq_no_cols() : 0;
        return std::make_shared<ScriptedSession>(std::move(image), script);
    }
    Script* script;
    bool fails;
};

// Records the listener's reports.
class RecordingListener : public AutoMarkupDlgBase
{
public:
    // Progress is left out of the record, so tests can compare the whole event list exactly
    // without depending on how often progress is told.
    void on_progress(double) override {}
    void on_completed(double) override {}
    void report_models_state(bool ready) override { events.push_back(ready ? "models ready" : "models pending"); }
    void report_search_started() override { events.push_back("search started"); }
    void report_face_done(int index) override { events.push_back("face " + std::to_string(index)); }
    void report_not_initialised(const ZUString& text) override
    {
        events.push_back("not initialised: " + text.to_qstring().toStdString());
    }
    void report_engine_failure(const ZUString& text) override
    {
        events.push_back("engine failure: " + text.to_qstring().toStdString());
    }
    void report_unexpected_error() override { events.push_back("unexpected"); }
    void report_user_cancelled() override { events.push_back("cancelled"); }
    void report_reserved() override {}
    std::vector<std::string> events;
};

// Landmark j of a scripted face in the analysis frame (y up).
VFaceResult::Point landmark(int j, double x0)
{
    // The landmarks rise along one slanted line, each at its own place, so a mix-up of two indices
    // shows. With x0 = 1000, landmark 6 is at (1060, 1524).
    return {x0 + 10.0 * j, 1500.0 + 4.0 * j};
}

std::unique_ptr<VFaceResult> scripted_face(double x0, int yaw_class)
{
    auto face = std::make_unique<VFaceResult>(ZIntRect(0, 0, 10, 10));
    for (int j = 0; j < VFaceResult::no_points; ++j)
        face->set_point(j, landmark(j, x0));
    face->yaw_class = yaw_class;
    // The two yaws differ in size and sign, so that exchanging them on the way to the editor would
    // be noticed; both are exact in binary.
    face->shape_yaw = 0.125f;
    face->detector_yaw = -0.5f;
    face->attributes["pred_mouth_open"] = {0.25, 0.75};
    return face;
}

// Every markup name a found face may write, at the origin, unset.
std::shared_ptr<MarkupData> markup_template()
{
    auto markup = std::make_shared<MarkupData>();
    std::vector<std::string> names;
    // The mask 0xF includes the bits 1 | 2 the tests ask with later, and landmarks without a
    // markup name give null and are passed over.
    for (int j = 0; j < VFaceResult::no_points; ++j)
        if (const char* name = face_landmark_markup_name(j, 0xF))
            names.push_back(name);
    for (const char* name : {"##00389", "##00388", "##00390", "##00391", "##00357", "##00362", "##00361", "##00358",
                             "##00999"})
        names.push_back(name);
    // The names gathered above may repeat; the lookup before adding keeps each name in the markup
    // once.
    for (const std::string& name : names)
        if (!markup->find_point(ZString(name.c_str())))
            markup->add_point(MarkupPoint(ZString(name.c_str()), ZDoublePoint(0, 0)));
    return markup;
}

// An editor around a photograph, the models of a scripted face finder started and
// waited for.
class PerPhotoAnalysis : public ::testing::Test
{
protected:
    // Builds the chain in the order it depends on: finder creator, photograph, document, editor
    // with engine and template, then the models. It returns with the initialisation over, whether
    // the finder worked or failed.
    void start(int width, int height, bool finder_fails = false)
    {
        // Installed before the models start, since their initialisation is what calls the creator.
        // The finder receives the address of the fixture's script.
        FaceAnalysisModels::install_face_finder_creator(
            [this, finder_fails](const ZUString&) { return std::make_shared<ScriptedFinder>(&script, finder_fails); });
        // One byte a pixel keeps a 12000 x 6000 photograph at about 72 million bytes. Its content
        // does not matter, as the scripted finder never looks at the pixels.
        photo = std::make_shared<ZGeneralPixelMap>(width, height, ZGeneralPixelMap::Alpha8);
        photo->fill(0);
        document = std::make_unique<FaceEditorDocument>(std::make_shared<PhotoImage>(photo));
        editor = std::make_unique<QZFaceEditor>(document.get(), 1);
        editor->create_engine(true, true);
        editor->set_markup_template(markup_template());
        models = std::make_unique<FaceAnalysisModels>(1);
        // Takes up the messages of the initialisation, which in the failing case is meant to go
        // wrong.
        ReportCapture quiet;
        models->start_initialisation();
        // Without the wait a test could ask for faces while the models are still pending, and its
        // result would depend on timing.
        models->wait_until_initialised();
    }
    // The installed creator captured this fixture, so it must be gone before the fixture is
    // destroyed and another test starts.
    void TearDown() override { FaceAnalysisModels::install_face_finder_creator({}); }

    // Face-kind models of every kind in a data folder of the test's own: a face is stored
    // into the editor only with its kind's model.
    FaceEditorFixture::DataFolder kinds;

    // Asks the editor afresh on each call, because its markup changes with the face being edited.
    // Null if the name is not there.
    const MarkupPoint* point(const char* name) const { return editor->inq_markup_data()->find_point(ZString(name)); }

    // Declared ahead of the editor and the models, so it is destroyed after them; finders and
    // sessions point to it.
    Script script;
    std::shared_ptr<ZGeneralPixelMap> photo;
    // The editor holds a plain pointer to the document. Members are destroyed in reverse order, so
    // the editor goes first.
    std::unique_ptr<FaceEditorDocument> document;
    std::unique_ptr<QZFaceEditor> editor;
    std::unique_ptr<FaceAnalysisModels> models;
};

} // namespace

// Runs several scripted answers through one editor and compares three separate counts: faces
// found, faces stored and faces reported to the listener.
TEST_F(PerPhotoAnalysis, FacesOfTheAnalysisCopyLandInTheEditorInPhotographCoordinates)
{
    start(12000, 6000);
    struct Case {
        const char* name;
        std::vector<int> yaw_classes;
        // Faces whose eye corner 6 is invalid.
        std::vector<int> without_eye_corner;
        // In the cases below, 0 is a normal answer, 2 leads to the engine failure report with the
        // list's text, and 3 to the unexpected error.
        int list_state;
        bool result;
        // The increase in the document's faces, which can be below the number found: the case with
        // a missing eye corner finds two faces and reports both, yet stores one.
        int stored;
        std::vector<std::string> events;
    };
    // Pose classes -1, 0 and 1 are stored, while 2, -2 and 9999 are not, and with nothing stored
    // the search returns false. In the two error cases a frontal face is present and must still be
    // dropped.
    const Case cases[] = {
        {"one frontal face", {0}, {}, 0, true, 1, {"face 0"}},
        {"turned faces", {-1, 1}, {}, 0, true, 2, {"face 0", "face 1"}},
        {"profiles and unknown poses", {2, -2, 9999}, {}, 0, false, 0, {}},
        {"a face without its eye corner", {0, 0}, {0}, 0, true, 1, {"face 0", "face 1"}},
        {"engine failure", {0}, {}, 2, false, 0, {"engine failure: the fit went wrong"}},
        {"unexpected error", {0}, {}, 3, false, 0, {"unexpected"}},
    };
    for (const Case& c : cases) {
        script.faces.clear();
        for (std::size_t k = 0; k < c.yaw_classes.size(); ++k) {
            // Faces start 1500 apart in the analysis frame: the first at 1000, the second at 2500,
            // the third at 4000.
            script.faces.push_back(scripted_face(1000.0 + 1500.0 * k, c.yaw_classes[k]));
            for (int bad : c.without_eye_corner)
                if (bad == static_cast<int>(k))
                    script.faces.back()->point_valid[6] = false;
        }
        script.list_state = c.list_state;
        script.list_error = "the fit went wrong";
        // The document keeps the faces of earlier cases, so each case counts from here: the second
        // case starts at 1 and ends at 3.
        const int before = document->inq_face_count();
        RecordingListener listener;
        // A new analysis for each case, so no image, session or face list is carried over from the
        // one before.
        const auto analysis = FacePhotoAnalysis::create(models.get(), editor.get());
        ReportCapture quiet;
        // This call is what puts "models ready" at the head of the expected events.
        ASSERT_TRUE(analysis->check_models_ready(listener)) << c.name;
        EXPECT_EQ(analysis->find_faces(listener), c.result) << c.name;
        // The session saw the 6000 x 3000 copy.
        EXPECT_EQ(script.image_cols, 6000) << c.name;
        // 12000 columns reduced to 6000. The factor is exactly 0.5, so the positions in the other
        // tests can be checked as plain doubles.
        EXPECT_EQ(analysis->inq_image()->inq_scale(), 0.5) << c.name;
        // Counts the faces found, including those that were not stored.
        EXPECT_EQ(analysis->inq_no_faces(), static_cast<int>(c.yaw_classes.size())) << c.name;
        EXPECT_EQ(document->inq_face_count() - before, c.stored) << c.name;
        std::vector<std::string> expected = {"models ready"};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        // Comparing whole lists also shows that nothing else was reported, such as a started
        // search or a face that was refused.
        EXPECT_EQ(listener.events, expected) << c.name;
    }
}

// Follows one turned face from the finder's result into the editor's face state, then its
// landmarks into the markup, and finally searches again with the second option on.
TEST_F(PerPhotoAnalysis, AStoredFaceCarriesItsValuesAndItsMarkup)
{
    start(12000, 6000);
    script.faces.push_back(scripted_face(1000.0, -1));
    script.faces.back()->gender = 1;
    script.faces.back()->age_group = 1;
    RecordingListener listener;
    const auto analysis = FacePhotoAnalysis::create(models.get(), editor.get());
    // The classification is off: the face's own codes are stored.
    analysis->set_first_option(false);
    ASSERT_TRUE(analysis->find_faces(listener));
    const FaceEditState* face = editor->inq_current_face();
    ASSERT_TRUE(face);
    // The codes are translated, not copied: gender 1 of the found face is stored as 2. It counts
    // as found, not chosen, so the chosen gender stays 0.
    EXPECT_EQ(face->inq_gender(), 2);
    EXPECT_EQ(face->inq_gender_chosen(), 0);
    EXPECT_EQ(face->inq_child(), 1);
    EXPECT_EQ(face->inq_analysed_pose(), -1);
    // Value a comes from the shape's yaw and value b from the detector's.
    EXPECT_FLOAT_EQ(face->inq_analysis_value_a(), 0.125f);
    EXPECT_FLOAT_EQ(face->inq_analysis_value_b(), -0.5f);
    EXPECT_EQ(face->inq_named_value_lists().at("pred_mouth_open"), (std::vector<double> {0.25, 0.75}));
    EXPECT_EQ(face->inq_profile_side(), 0);
    EXPECT_EQ(face->inq_markup_found(), 1);

    // Landmarks written at twice their analysis position, found (state 2); the nose
    // points moved by the fit's nose shift first.
    const auto expect_at = [&](const char* name, double x, double y) {
        // A missing name ends this check at once, before the pointer is used.
        const MarkupPoint* p = point(name);
        ASSERT_TRUE(p) << name;
        EXPECT_NEAR(p->inq_position().x, x, 1e-9) << name;
        EXPECT_NEAR(p->inq_position().y, y, 1e-9) << name;
        EXPECT_EQ(p->inq_set_state(), 2) << name;
    };
    // Checks the landmarks that have a name under this mask and are simply scaled; the indices
    // listed below are left out of this comparison. Landmark 6 at (1060, 1524) must arrive at
    // (2120, 3048).
    for (int j = 0; j < VFaceResult::no_points; ++j) {
        const char* name = face_landmark_markup_name(j, 1 | 2);
        if (!name || j == 20 || j == 21 || (j >= 45 && j <= 48) || j == 26 || j == 27)
            continue;
        expect_at(name, 2 * landmark(j, 1000).x, 2 * landmark(j, 1000).y);
    }
    // Lip points between landmarks: "##00389" two thirds from 23 to 45.
    const auto between = [&](int a, int b, double t) {
        // Interpolates in the analysis frame and doubles the result. For 23 to 45 at two thirds:
        // (1230, 1592) and (1450, 1680) give about (1376.67, 1650.67), so (2753.33, 3301.33) on
        // the photograph.
        const VFaceResult::Point p = landmark(a, 1000), q = landmark(b, 1000);
        return VFaceResult::Point {2 * (p.x + (q.x - p.x) * t), 2 * (p.y + (q.y - p.y) * t)};
    };
    expect_at("##00389", between(23, 45, 2.0 / 3).x, between(23, 45, 2.0 / 3).y);
    // The scripted lips nearly touch, so the face-kind model takes the mouth as closed and
    // lays the lower inner lip onto the upper one: "##00358" is written and found, but no
    // longer where it was written.
    ASSERT_TRUE(point("##00358"));
    EXPECT_EQ(point("##00358")->inq_set_state(), 2);
    // The face's markup is its kind's model's: a name of the template only is not there,
    // and the face's stored points follow the engine's markup.
    EXPECT_EQ(point("##00999"), nullptr);
    // The points are stored flat, x then y, so there are two values for each markup point.
    EXPECT_EQ(face->inq_points().inq_count(), 2 * editor->inq_markup_data()->inq_point_count());

    // With the second option only the key points stay set.
    const auto again = FacePhotoAnalysis::create(models.get(), editor.get());
    // Set before the search, because the search itself stores the face and its markup. The script
    // still has its face, so the same answer comes again.
    again->set_second_option(true);
    ASSERT_TRUE(again->find_faces(listener));
    // Key points now carry state 1 where the first search left 2, and the lip point checked above
    // drops to 0.
    EXPECT_EQ(point("##00426")->inq_set_state(), 1);
    EXPECT_EQ(point("##00359")->inq_set_state(), 1);
    EXPECT_EQ(point("##00389")->inq_set_state(), 0);
}

// Each block makes its own analysis and one kind of request, then reads from the script what
// reached the session. Going in, lengths are halved; coming back, they are doubled.
TEST_F(PerPhotoAnalysis, PointsAndBoxesCrossBetweenThePhotographAndTheAnalysisFrame)
{
    start(12000, 6000);
    script.faces.push_back(scripted_face(1000.0, 0));
    RecordingListener listener;
    {
        const auto analysis = FacePhotoAnalysis::create(models.get(), editor.get());
        ASSERT_TRUE(analysis->find_face_at(VPoint2D(8000, 4000), listener));
        // Both coordinates are halved and nothing is flipped: in a frame 3000 high, a flipped y
        // would come out as 1000, not 2000.
        EXPECT_EQ(script.asked_point.x, 4000);
        EXPECT_EQ(script.asked_point.y, 2000);
    }
    {
        const auto analysis = FacePhotoAnalysis::create(models.get(), editor.get());
        VFaceDetection detection;
        detection.rect = OrvixVisionLib::VRect(VPoint2D(6000, 3000), 800, 1000, 0.0);
        ASSERT_TRUE(analysis->fit_landmarks(detection, listener, false));
        EXPECT_EQ(script.asked_box.centre.x, 3000);
        // The sides shrink with the same factor as the centre, 800 x 1000 to 400 x 500.
        EXPECT_EQ(script.asked_box.width, 400);
        EXPECT_EQ(script.asked_box.height, 500);
    }
    {
        const auto analysis = FacePhotoAnalysis::create(models.get(), editor.get());
        ZDoubleRect box;
        double angle = 0;
        ASSERT_TRUE(analysis->find_face_from_points(VPoint2D(2000, 1000), box, angle, false, true, VPoint2D(3000, 1200)));
        EXPECT_EQ(script.asked_points[0].x, 1000);
        EXPECT_EQ(script.asked_points[1].y, 600);
        // The session's box (100, 200) 50 x 60 comes back at photograph size.
        EXPECT_EQ(box.left, 200);
        EXPECT_EQ(box.top, 400);
        EXPECT_EQ(box.inq_width(), 100);
        EXPECT_EQ(angle, 0.25);
        // Taken after the points request, which made its session already; an unchanged count
        // afterwards means that session did the fitting.
        const int sessions = script.sessions;
        const int before = document->inq_face_count();
        ASSERT_TRUE(analysis->fit_landmarks_with_progress(listener, false));
        // The kept session is used once and released.
        EXPECT_EQ(script.sessions, sessions);
        EXPECT_EQ(document->inq_face_count(), before + 1);
        // With the kept session gone, a second call has nothing to fit with and fails instead of
        // making a new one.
        EXPECT_FALSE(analysis->fit_landmarks_with_progress(listener, false));
    }
}

// The finder fails during initialisation, and the requests made afterwards must return false
// without touching the document.
TEST_F(PerPhotoAnalysis, AFailedFaceFinderIsToldOnceAndRequestsFail)
{
    start(400, 300, true);
    RecordingListener listener;
    const auto analysis = FacePhotoAnalysis::create(models.get(), editor.get());
    EXPECT_FALSE(analysis->check_models_ready(listener));
    EXPECT_FALSE(analysis->find_faces(listener));
    EXPECT_FALSE(analysis->find_face_at(VPoint2D(10, 10), listener));
    // Three failing calls leave a single event, so a user is not told the same thing for each
    // request.
    EXPECT_EQ(listener.events, (std::vector<std::string> {"not initialised: the face finder has no models"}));
    RecordingListener automatic;
    // The automatic search is given a fresh listener and reports the reason to it, although the
    // other listener has been told already.
    analysis->auto_find_faces(automatic);
    EXPECT_EQ(automatic.events, (std::vector<std::string> {"not initialised: the face finder has no models"}));
    EXPECT_EQ(script.sessions, 0);
    EXPECT_EQ(document->inq_face_count(), 0);
}

TEST(AutoMarkupDlgNoUi, ErrorsBecomeDebugLinesAndTheRestIsQuiet)
{
    // Must exist before the first report, since it collects the messages the listener writes.
    ReportCapture capture;
    AutoMarkupDlgNoUi listener;
    listener.on_progress(0.0);
    listener.report_models_state(true);
    listener.report_search_started();
    listener.report_face_done(0);
    // Progress, readiness, start and a finished face write nothing; the lines compared below come
    // from the four reports that follow.
    EXPECT_TRUE(capture.inq_messages().isEmpty());
    // An empty reason still gives its line, which then ends after the colon and space.
    listener.report_not_initialised(ZUString(""));
    listener.report_engine_failure(ZUString("no model data"));
    listener.report_unexpected_error();
    listener.report_user_cancelled();
    EXPECT_EQ(capture.inq_messages(),
              (QStringList {"AutoMarkup error: not initialized: ", "AutoMarkup error: engine failure: no model data",
                            "AutoMarkup error: unexpected error.", "AutoMarkup error: user cancelled."}));
}

namespace {

// 49 points over the middle of the unit square and a 51-point shape model on them: a
// cascade that fits the mean shape inside every face the detector finds.
OrvixVisionLib::VPoint2DVec face_grid()
{
    // Seven columns by seven rows, with x running from 0.25 to 0.75. The row is the integer
    // quotient i / 7, and the small i % 3 term keeps a row from being a straight line. Point 10 is
    // column 3, row 1: x = 0.5, y about 0.326.
    OrvixVisionLib::VPoint2DVec points(49);
    for (int i = 0; i < 49; ++i)
        points[i] = VPoint2D(0.25 + 0.5 * (i % 7) / 6.0, 0.25 + 0.5 * (i / 7) / 7.0 + 0.005 * (i % 3));
    return points;
}

// Writes the two files the real finder loads from the folder's "cr" subfolder. It returns void
// because the ASSERT macros need that; a failed one leaves this helper, not the calling test.
void write_face_finder_models(const QString& folder)
{
    using namespace OrvixVisionLib;
    // Creates the subfolder before the files are opened in it.
    QDir(folder).mkpath("cr");
    {
        VFile file(VString((folder + "/cr/cr_refine_mp_jr_mr_er.bin.bin").toStdString()), VFile::binary_write);
        // Zero shifts: the regression leaves the grid where it starts, so the fitted shape is the
        // mean.
        cascade_writer::write_record(
            file, *cascade_writer::shifting<VCascadedRegressionModelFrontal>(face_grid(), 0.0, 0.0));
    }
    // The 49 grid points must come first and in the same order as in the cascade; two more points
    // bring the model to 51.
    VPoint2DVec mean = face_grid();
    mean.push_back(VPoint2D(0.4, 0.2));
    mean.push_back(VPoint2D(0.6, 0.2));
    // 51 points with x and y interleaved make 102 values: point 50 fills entries 100 and 101.
    VArray m(102, 1);
    for (int i = 0; i < 51; ++i) {
        m(2 * i) = mean[i].x;
        m(2 * i + 1) = mean[i].y;
    }
    VFaceShapeModelLinear model;
    ASSERT_TRUE(model.set_model(m, VArray::zeros_array(102, 102, 1), VArray(), VArray(), 1,
                                VFaceShapeModelLinear::kind_51));
    ASSERT_TRUE(model.save(VString((folder + "/cr/sm51.bin").toStdString()), true));
}

} // namespace

// Runs the real detector and finder through the host, then checks the stored points against boxes
// that a second, separate detector finds on the same picture.
TEST(PerPhotoAnalysisOnARealPhotograph, TheAstronautsFaceLandsInTheEditorWithItsMarkup)
{
    std::string reason;
    const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    // Without the photograph there is nothing to test, so the test is skipped with the reason and
    // does not fail.
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    FaceEditorFixture::DataFolder kinds;
    ASSERT_TRUE(kinds.written);
    QTemporaryDir data;
    write_face_finder_models(data.path());
    // The editor the host makes writes the user's preset index into the per-user data folder.
    const UtilityTestSupport::ScopedEnv data_home("XDG_DATA_HOME", data.path().toUtf8());
    // The creator captures this string by value, so it does not depend on a local variable of the
    // test.
    const QString folder = data.path();
    FaceAnalysisModels::install_face_finder_creator(
        [folder](const ZUString&) { return create_face_finder(ZUString::from_utf8(folder.toUtf8().constData())); });
    // Removes the creator on every way out, including a failed ASSERT, which returns early. The
    // host is declared later and so is destroyed before this runs.
    struct Restore {
        ~Restore() { FaceAnalysisModels::install_face_finder_creator({}); }
    } restore;

    const cv::Mat bgr = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    // imread does not throw for a file it cannot read; it returns an empty matrix.
    ASSERT_FALSE(bgr.empty());
    const OrvixVisionLib::VImage picture(bgr, true);
    auto photo = std::make_shared<ZGeneralPixelMap>(picture.convert_to_z_general_pixel_map(false, true));

    // Through the host the program installs: models started and waited for, the
    // editor made around the photograph on the first search.
    ReportCapture capture;
    QZFaceEditorHost host(1);
    host.set_markup_template(markup_template());
    std::string error;
    // Comes before the photograph is handed over, so that the search below finds the models ready.
    ASSERT_TRUE(host.init_face_finder(error)) << error;
    host.start_with_photo(photo);
    ASSERT_TRUE(host.find_faces());
    ASSERT_TRUE(host.inq_editor());
    // At least one and not exactly one, because the detector may also take the badge for a face.
    EXPECT_GE(host.inq_document()->inq_face_count(), 1);
    // The editor's stack is in place: the host edits the faces found.
    EXPECT_TRUE(host.is_editor_ready());

    // Each face found holds its written markup points inside a face box the detector
    // gives on the photograph (the astronaut's face, and the face-like badge on the
    // suit); the astronaut's face is among them.
    VMultiViewFaceDetector detector;
    const std::vector<VFaceDetection> boxes = detector.find_faces(picture, -0.25, 0.0, true);
    ASSERT_GE(boxes.size(), 1u);
    const MarkupData* markup = host.inq_editor()->inq_markup_data();
    ASSERT_TRUE(markup);
    // Indices into the markup of the current face. They are used for the other faces too, which
    // holds because each face's point count is compared with this markup below.
    std::vector<int> written;
    std::vector<const char*> written_names;
    for (int j = 0; j < VFaceResult::no_points; ++j)
        if (const char* name = face_landmark_markup_name(j, 1 | 2)) {
            written.push_back(markup->inq_point_index(ZString(name)));
            written_names.push_back(name);
        }
    // Guards the inside check: with no names written, zero points out of zero would pass for any
    // box.
    ASSERT_GE(written.size(), 20u);
    int astronaut = 0;
    for (const auto& face : host.inq_document()->inq_faces()) {
        EXPECT_EQ(face->inq_markup_found(), 1);
        // Without classification models the codes stay unset.
        EXPECT_EQ(face->inq_gender(), 0);
        const ZVector& xy = face->inq_points();
        ASSERT_EQ(xy.inq_count(), 2 * markup->inq_point_count());
        // One counter for each box, so the points must agree on a single box and not be spread
        // over several.
        std::vector<int> inside(boxes.size(), 0);
        for (int index : written) {
            ASSERT_GE(index, 0);
            // Markup has y upwards, the detector's boxes have it downwards. With 512 rows, a point
            // at y = 400 is tested at 112.
            const VPoint2D down(xy[2 * index], picture.inq_no_rows() - xy[2 * index + 1]);
            for (std::size_t b = 0; b < boxes.size(); ++b)
                inside[b] += boxes[b].rect.inq_contains_point(down) ? 1 : 0;
        }
        // On a tie max_element gives the first box, so a face lying in two overlapping boxes is
        // counted for the earlier one.
        const auto best = std::max_element(inside.begin(), inside.end());
        EXPECT_EQ(*best, static_cast<int>(written.size()));
        // The first box is taken as the astronaut's. A face with its points in a later box passes
        // the check above but is not counted here.
        if (best == inside.begin() && *best == static_cast<int>(written.size()))
            ++astronaut;
    }
    EXPECT_EQ(astronaut, 1);
    // The face being edited carries its markup as found.
    for (const char* name : written_names)
        EXPECT_EQ(markup->find_point(ZString(name))->inq_set_state(), 2) << name;
}
