/*
 * Finds faces in one photograph and hands each detection to the derived class's fit_face, storing
 * the records that come back in the caller's list. Each search builds its own detector and runs
 * inside guarded, which turns exceptions into a false answer. Points from callers are flipped to
 * the detector's downward y on the way in, and boxes are flipped back on the way out. Locating and
 * fitting can also be split: find_face_from_points leaves its detection in located_face, and
 * fit_landmarks_with_progress must follow to use it up.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"

#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <atomic>
#include <exception>

namespace OrvixFaceLib {

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VTransform2DSim;

namespace {

// The flip is its own inverse: with 100 rows, y 30 becomes 70 and 70 becomes 30.
VPoint2D flipped(const VPoint2D& p, int rows)
{
    return VPoint2D(p.x, rows - p.y);
}

} // namespace

VFaceFinderSessionBase::VFaceFinderSessionBase(const ZUString& model_folder_in,
                                               std::shared_ptr<const OrvixVisionLib::VImage> image_in)
    : image(std::move(image_in)), model_folder(model_folder_in)
{
}

VFaceFinderSessionBase::~VFaceFinderSessionBase() = default;

// Called inside guarded, so a failure of the fallback detector itself still ends as a false
// answer.
std::unique_ptr<VMultiViewFaceDetector> VFaceFinderSessionBase::make_detector() const
{
    try {
        return std::make_unique<VMultiViewFaceDetector>(model_folder.to_std_string());
    } catch (const std::exception& e) {
        // The flag is shared by all sessions, and exchange lets just one thread see false, so the
        // message appears once per process.
        static std::atomic<bool> reported {false};
        if (!reported.exchange(true))
            OrvixVisionLib::report_diagnostic("VFaceFinderSessionBase -- no face detector files (%s): the built-in "
                                              "frontal detector finds the faces\n",
                                              e.what());
        return std::make_unique<VMultiViewFaceDetector>();
    }
}

// The list may be null, and then the failure is only reported. Exceptions not derived from
// std::exception pass through.
bool VFaceFinderSessionBase::guarded(VFaceResultList* list, const char* operation, const std::function<bool()>& run)
{
    try {
        return run();
    } catch (const std::exception& e) {
        OrvixVisionLib::report_diagnostic("VFaceFinderSessionBase::%s -- %s\n", operation, e.what());
        if (list)
            list->set_error(ZUString(e.what()));
        return false;
    }
}

// A null face leaves the list as it was. The old faces go only once there is a new one to take
// their place.
bool VFaceFinderSessionBase::store_one(VFaceResultList& list, VFaceResult* face)
{
    if (!face)
        return false;
    list.reset(1);
    list.set_face(0, face);
    return true;
}

// Faces are added to those already in the list. A detection whose fit gives null is passed over,
// and faces appended before an exception stay.
bool VFaceFinderSessionBase::find_faces(VFaceResultList& list)
{
    return guarded(&list, "find_faces", [&] {
        const auto detector = make_detector();
        bool stored = false;
        for (const VFaceDetection& d : detector->find_faces(*image, -0.25, 0.0, true))
            if (VFaceResult* face = fit_face(d, false)) {
                list.append(face);
                stored = true;
            }
        return stored;
    });
}

bool VFaceFinderSessionBase::find_face_at(VFaceResultList& list, const VPoint2D& point)
{
    return guarded(&list, "find_face_at", [&] {
        const auto detector = make_detector();
        const VFaceDetection d =
            detector->find_face_at(*image, flipped(point, image->inq_no_rows()), 0, nullptr);
        // An empty rectangle is the detector's answer for no face at the point; the list is then
        // left alone.
        if (d.rect.is_empty())
            return false;
        return store_one(list, fit_face(d, false));
    });
}

bool VFaceFinderSessionBase::fit_landmarks(VFaceResultList& list, const VFaceDetection& detection, bool force)
{
    if (detection.rect.is_empty())
        return false;
    return guarded(&list, "fit_landmarks", [&] { return store_one(list, fit_face(detection, force)); });
}

bool VFaceFinderSessionBase::refit_landmarks(const VFaceDetection& detection, VFaceResultList& list, bool force)
{
    return guarded(&list, "refit_landmarks", [&] { return store_one(list, fit_face(detection, force)); });
}

bool VFaceFinderSessionBase::find_face_from_points(const VPoint2D& point1, ZDoubleRect& box, double& angle,
                                                   bool fallback, bool two_points, const VPoint2D& point2)
{
    // Cleared before anything can fail, so a failed search cannot leave an earlier face for the
    // next fit.
    located_face.reset();
    return guarded(nullptr, "find_face_from_points", [&] {
        const int rows = image->inq_no_rows();
        const VPoint2D p1 = flipped(point1, rows), p2 = flipped(point2, rows);
        const auto detector = make_detector();
        VFaceDetection d;
        if (two_points) {
            d = detector->find_face_from_two_points(*image, p1, p2);
            if (d.rect.is_empty() && fallback) {
                d = VFaceDetection();
                // The unit square's centre goes to the first point and the middle of one side to
                // the second. Points (100, 100) and (100, 140) thus give a square of side 80
                // centred on the first, turned with the line between them.
                const VTransform2DSim place(VPoint2D(0.5, 0.5), VPoint2D(0.5, 1.0), p1, p2);
                d.rect = place * VRect(VPoint2D(0.5, 0.5), 1.0, 1.0, 0.0);
            }
        } else {
            d = detector->find_face_at(*image, p1, 0, nullptr);
        }
        // Kept in the detector's own y direction, as fit_face expects. An empty detection is
        // stored too, and the later fit turns it down.
        located_face = std::make_unique<VFaceDetection>(d);
        if (d.rect.is_empty())
            return false;
        const double cx = d.rect.centre.x, cy = d.rect.centre.y, w = d.rect.width, h = d.rect.height;
        // The rectangle's rotation is left to angle. With 100 rows, a centre y of 30 and a height
        // of 20, the box runs from y 60 to 80.
        box = ZDoubleRect(ZDoublePoint(cx - w / 2, rows - cy - h / 2), ZDoublePoint(cx + w / 2, rows - cy + h / 2));
        angle = -d.rect.angle;
        return true;
    });
}

bool VFaceFinderSessionBase::fit_landmarks_with_progress(VFaceResultList& list, bool force)
{
    // Moving the face out means each located face serves one fit: a second call without a new
    // search returns false.
    std::unique_ptr<VFaceDetection> face = std::move(located_face);
    if (!face || face->rect.is_empty())
        return false;
    return guarded(&list, "fit_landmarks_with_progress", [&] {
        ZProgressTracker progress(0.2);
        const bool stored = store_one(list, fit_face(*face, force));
        // Also reached when the fit gave no face, but not when it threw.
        progress.set_progress(1.0);
        return stored;
    });
}

} // namespace OrvixFaceLib
