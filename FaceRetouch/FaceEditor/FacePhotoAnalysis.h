#pragma once

#include <memory>

class AutoMarkupDlgBase;
class AutoMarkupImageRef;
class QZFaceEditor;
class ZDoubleRect;

namespace OrvixFaceLib {
class AutoMarkupImage;
class FaceAnalysisModels;
class VFaceFinderSessionBase;
class VFaceResultList;
struct VFaceDetection;
} // namespace OrvixFaceLib
namespace OrvixVisionLib {
class VPoint2D;
}

// One face-editor request to the face analysis: finds faces (all of them, the
// one at a point, one from given points, a landmark fit in a given box, a
// progressive fit, or a fully automatic pass) on the analysis copy of the
// editor's photograph, classifies each usable face, writes it into the editor
// as a new face with its markup in photograph coordinates, and runs the eye
// finder on it. Results and failures go to the listener.
//
// Points and boxes crossing this interface are the photograph's (y upwards);
// they are scaled to the analysis copy here, and boxes handed back are
// scaled to the photograph.
//
// Made for one request (or for a face from points and the progressive fit
// that follows), on the face editor's thread. Reads the models only after
// waiting for their start-up.
class FacePhotoAnalysis
{
public:
    static std::unique_ptr<FacePhotoAnalysis> create(OrvixFaceLib::FaceAnalysisModels* models, QZFaceEditor* editor);
    ~FacePhotoAnalysis();
    FacePhotoAnalysis(const FacePhotoAnalysis&) = delete;
    FacePhotoAnalysis& operator=(const FacePhotoAnalysis&) = delete;

    // Classifying the faces found (on by default): off while the user's own
    // gender choice has to stay.
    void set_first_option(bool on) { first_option = on; }
    // Keeping only the key points of a face as set (off by default): the
    // other points are left for the regularisation.
    void set_second_option(bool on) { second_option = on; }

    // Without waiting: false (with the face finder's error text to the
    // listener) when the face finder failed; otherwise true, the listener told
    // whether the models are already loaded.
    bool check_models_ready(AutoMarkupDlgBase& listener);
    bool find_faces(AutoMarkupDlgBase& listener);
    bool find_face_at(const OrvixVisionLib::VPoint2D& point, AutoMarkupDlgBase& listener);
    // Locates a face for fit_landmarks_with_progress; the session stays.
    bool find_face_from_points(const OrvixVisionLib::VPoint2D& point1, ZDoubleRect& box, double& angle, bool fallback,
                               bool two_points, const OrvixVisionLib::VPoint2D& point2);
    // Landmarks inside the detection's box (photograph frame).
    bool fit_landmarks(const OrvixFaceLib::VFaceDetection& detection, AutoMarkupDlgBase& listener, bool force);
    bool fit_landmarks_with_progress(AutoMarkupDlgBase& listener, bool force);
    void auto_find_faces(AutoMarkupDlgBase& listener);
    // The iris initialisation of the editor's current face (rough regions, then the
    // eye and iris finder or the profile iris search), on this request's photograph.
    bool find_eyes();
    int inq_no_faces() const;
    void refresh_session();

    const OrvixFaceLib::VFaceResultList& inq_results() const { return *results; }
    const std::shared_ptr<OrvixFaceLib::AutoMarkupImage>& inq_image() const { return image; }

private:
    FacePhotoAnalysis(OrvixFaceLib::FaceAnalysisModels* models, QZFaceEditor* editor);

    std::shared_ptr<OrvixFaceLib::VFaceFinderSessionBase> create_session();
    bool store_session_result(AutoMarkupDlgBase& listener);
    bool store_faces(AutoMarkupDlgBase& listener);
    bool store_face(int index, AutoMarkupDlgBase& listener);
    void classify_face(int index);
    void apply_face_to_editor(int index);
    void report_failure(AutoMarkupDlgBase& listener);
    void mark_key_points_only();
    double inq_scale() const;

    OrvixFaceLib::FaceAnalysisModels* models = nullptr;
    QZFaceEditor* editor = nullptr;
    std::unique_ptr<OrvixFaceLib::VFaceResultList> results;
    std::unique_ptr<AutoMarkupImageRef> image_ref;
    bool first_option = true;
    bool second_option = false;
    std::shared_ptr<OrvixFaceLib::VFaceFinderSessionBase> session;
    std::shared_ptr<OrvixFaceLib::AutoMarkupImage> image;
};
