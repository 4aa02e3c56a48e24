#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <memory>

// The face editor's progress listener of an automatic face markup (defined with
// the face editor; only passed through here).
class AutoMarkupDlgBase;
class ZDoubleRect;

namespace OrvixFaceLib {
struct VFaceDetection;
}

namespace BodySculpting {

class FaceEditorHost;

// Runs face finding and landmark fitting on a host's face-finder models and
// editor. Each request starts a fresh face analysis made by the host with the
// two option flags; the face the analysis adds to the editor's document becomes
// the host's face being edited. Owned by the face manipulator beside the host it
// was made for, and deleted before it. No lock of its own: the face
// manipulator serialises every request.
//
// A null listener stands for the face editor's listener without a user
// interface (errors go to the debug stream).
class FaceFindingDriver
{
public:
    // One face analysis of the host's photograph (the host makes it on its
    // models and editor).
    class Analysis
    {
    public:
        virtual ~Analysis() = default;
        // The two option flags: the first classifies the faces found, the second
        // keeps only the key points as set.
        virtual void set_options(bool option_one, bool option_two) = 0;
        // Whether the models are loaded; the error text goes to the listener.
        virtual bool check_models_ready(AutoMarkupDlgBase* listener) = 0;
        // Fits the landmarks of the detection record's face; the face is added to
        // the document as its last face.
        virtual bool fit_landmarks(AutoMarkupDlgBase* listener, const OrvixFaceLib::VFaceDetection& face, int n) = 0;
        // Searches the whole photograph; the faces found are added.
        virtual bool find_faces(AutoMarkupDlgBase* listener) = 0;
        // Searches for a face from one or two points; the search inputs are the
        // analysis's own.
        virtual bool find_face_from_points(AutoMarkupDlgBase* listener, const OrvixVisionLib::VPoint2D& point,
                                           ZDoubleRect& box, double& angle, bool fallback, bool two_points,
                                           const OrvixVisionLib::VPoint2D& point2) = 0;
        // Fits the landmarks of the face the last search of this analysis kept.
        virtual bool fit_landmarks_with_progress(AutoMarkupDlgBase* listener, int n) = 0;
    };

    // Result codes of the finding requests.
    enum Result {
        MODELS_NOT_READY = 0,
        FACE_ALREADY_THERE = 1,
        FOUND = 2,
        NOT_FOUND = 3,
    };

    explicit FaceFindingDriver(FaceEditorHost* host);
    ~FaceFindingDriver();
    FaceFindingDriver(const FaceFindingDriver&) = delete;
    FaceFindingDriver& operator=(const FaceFindingDriver&) = delete;

    void set_option_one(bool on) { option_one = on; }
    void set_option_two(bool on) { option_two = on; }
    bool inq_option_one() const { return option_one; }
    bool inq_option_two() const { return option_two; }
    // Whether an analysis is kept for a follow-up request.
    bool has_analysis() const { return analysis != nullptr; }

    // Deletes the kept analysis and asks the host for a new one with the two
    // options (none when the host has no models or editor).
    void prepare_analysis();
    // Fits the landmarks of the face of the detection record; on success the
    // face the fit added becomes the host's face being edited. A failed fit
    // leaves the host's current face as it was. The analysis is deleted.
    bool fit_landmarks(AutoMarkupDlgBase* listener, const OrvixFaceLib::VFaceDetection& face, int n);
    // Every face of the photograph; on success the last one found is selected
    // and the analysis kept for fit_landmarks_with_progress.
    int find_faces(AutoMarkupDlgBase* listener);
    // A face of the document at the point is selected (FACE_ALREADY_THERE, no
    // analysis made); else a search from the points.
    int find_face_from_points(AutoMarkupDlgBase* listener, const OrvixVisionLib::VPoint2D& point, ZDoubleRect& box,
                              double& angle, bool fallback, bool two_points, const OrvixVisionLib::VPoint2D& point2);
    // The landmark fit of the kept analysis; false without one. The analysis is
    // deleted in every case.
    bool fit_landmarks_with_progress(AutoMarkupDlgBase* listener, int n);

private:
    FaceEditorHost* host = nullptr;
    std::unique_ptr<Analysis> analysis;
    bool option_one = true;
    bool option_two = false;
};

} // namespace BodySculpting
