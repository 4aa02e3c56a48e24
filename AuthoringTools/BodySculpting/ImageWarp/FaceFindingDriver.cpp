/*
 * Carries out face searches and landmark fits through an analysis object that the host makes. A
 * fit from a detection record uses its analysis once, while a successful search keeps its own in
 * the analysis member so that fit_landmarks_with_progress can finish the job and use it up. When a
 * face is added, the host is told to select the last one.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/FaceFindingDriver.h"

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "Utility/Core/ZProgressTracker.h"

namespace BodySculpting {

FaceFindingDriver::FaceFindingDriver(FaceEditorHost* host_in) : host(host_in) {}

FaceFindingDriver::~FaceFindingDriver() = default;

void FaceFindingDriver::prepare_analysis()
{
    analysis.reset();
    if (!host)
        return;
    analysis = host->create_analysis();
    if (analysis)
        analysis->set_options(option_one, option_two);
}

bool FaceFindingDriver::fit_landmarks(AutoMarkupDlgBase* listener, const OrvixFaceLib::VFaceDetection& face, int n)
{
    prepare_analysis();
    // The tests run left to right, so a missing analysis or unready models end the request before
    // any fitting; success also proves that host is not null.
    const bool fitted = analysis && analysis->check_models_ready(listener) && analysis->fit_landmarks(listener, face, n);
    if (fitted)
        host->select_last_face();
    analysis.reset();
    return fitted;
}

int FaceFindingDriver::find_faces(AutoMarkupDlgBase* listener)
{
    prepare_analysis();
    // Models that are not ready keep the analysis: it is the one a later request replaces.
    if (!analysis || !analysis->check_models_ready(listener))
        return MODELS_NOT_READY;
    if (!analysis->find_faces(listener)) {
        analysis.reset();
        return NOT_FOUND;
    }
    host->select_last_face();
    return FOUND;
}

int FaceFindingDriver::find_face_from_points(AutoMarkupDlgBase* listener, const OrvixVisionLib::VPoint2D& point,
                                             ZDoubleRect& box, double& angle, bool fallback, bool two_points,
                                             const OrvixVisionLib::VPoint2D& point2)
{
    if (host && host->select_face_at(point))
        return FACE_ALREADY_THERE;
    prepare_analysis();
    if (!analysis || !analysis->check_models_ready(listener)) {
        analysis.reset();
        return MODELS_NOT_READY;
    }
    if (!analysis->find_face_from_points(listener, point, box, angle, fallback, two_points, point2)) {
        analysis.reset();
        return NOT_FOUND;
    }
    // Nothing is selected yet: the analysis stays for fit_landmarks_with_progress, which selects
    // the face once its landmarks are fitted.
    return FOUND;
}

bool FaceFindingDriver::fit_landmarks_with_progress(AutoMarkupDlgBase* listener, int n)
{
    if (!analysis)
        return false;
    // Moving the analysis into a local empties the member at once, so each return below deletes
    // it.
    const std::unique_ptr<Analysis> kept = std::move(analysis);
    ZProgressTracker progress(0.5);
    if (!kept->fit_landmarks_with_progress(listener, n))
        return false;
    progress.set_progress(1.0);
    host->select_last_face();
    return true;
}

} // namespace BodySculpting
