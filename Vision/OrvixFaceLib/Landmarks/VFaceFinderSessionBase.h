#pragma once

#include "Utility/Core/ZUString.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <functional>
#include <memory>

class ZDoubleRect;

namespace OrvixVisionLib {
class VImage;
class VPoint2D;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VMultiViewFaceDetector;
class VFaceResult;
class VFaceResultList;
struct VFaceDetection;

// One photograph's face finding. Points and boxes crossing this interface
// are in the pixel-map convention (y upwards from the bottom row); detections
// handed in are in the detector's (y downwards). Every operation that finds
// faces builds a face detector from the model folder.
//
// Operations catch failures (missing model files) at their boundary: the
// list's error is set (state 2, the failure's text) and the answer is false.
class VFaceFinderSessionBase
{
public:
    VFaceFinderSessionBase(const ZUString& model_folder_in, std::shared_ptr<const OrvixVisionLib::VImage> image_in);
    virtual ~VFaceFinderSessionBase();
    VFaceFinderSessionBase(const VFaceFinderSessionBase&) = delete;
    VFaceFinderSessionBase& operator=(const VFaceFinderSessionBase&) = delete;

    // Appends every face found and fitted; true when one was appended.
    virtual bool find_and_fit_faces(VFaceResultList& list) = 0;
    // The one face at the point replaces the list's faces.
    virtual bool find_face_at(VFaceResultList& list, const OrvixVisionLib::VPoint2D& point);
    virtual bool fit_landmarks(VFaceResultList& list, const VFaceDetection& detection, bool force);
    // Appends every face found whose fit is good enough.
    virtual bool find_faces(VFaceResultList& list);
    // Locates a face for a later fit_landmarks_with_progress; box (pixel-map
    // convention, axis-aligned) and angle (negated for y upwards) describe it.
    virtual bool find_face_from_points(const OrvixVisionLib::VPoint2D& point1, ZDoubleRect& box, double& angle,
                                       bool fallback, bool two_points, const OrvixVisionLib::VPoint2D& point2);
    virtual bool fit_landmarks_with_progress(VFaceResultList& list, bool force);
    // A new record of the detection's fit, or null for a poor fit (force
    // false).
    virtual VFaceResult* fit_face(const VFaceDetection& detection, bool force) = 0;
    virtual bool refit_landmarks(const VFaceDetection& detection, VFaceResultList& list, bool force);

    std::shared_ptr<const OrvixVisionLib::VImage> image;
    std::unique_ptr<VFaceDetection> located_face;
    OrvixVisionLib::VString model_folder;

protected:
    // The detector of the model folder; when the folder holds no detector
    // files, the built-in frontal detector (reported once).
    std::unique_ptr<VMultiViewFaceDetector> make_detector() const;
    // Stores one face as the list's only face.
    static bool store_one(VFaceResultList& list, VFaceResult* face);
    // Runs an operation, turning a failure into the list's error.
    bool guarded(VFaceResultList* list, const char* operation, const std::function<bool()>& run);
};

} // namespace OrvixFaceLib
