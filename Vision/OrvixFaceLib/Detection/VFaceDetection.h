#pragma once

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace OrvixFaceLib {

// One face found by the face detector. Angles are radians, coordinates image
// pixels with y downwards. An empty detection has an empty rect (tested with
// VRect::is_empty) and every other field 0.
struct VFaceDetection {
    // The face rectangle; its angle is the face's in-plane rotation.
    OrvixVisionLib::VRect rect;
    // -2 ... 2 from the yaw of the strongest detector's view.
    int yaw_class = 0;
    // Rotation of the strongest detector of the face.
    double rotation = 0.0;
    // Yaw of the strongest detector's view.
    double yaw = 0.0;
    // The final rectangle's width when the face was found from two points; 0
    // otherwise.
    double size = 0.0;
    // Trimmed means over all detections grouped into the face.
    double rotation_mean = 0.0;
    double yaw_mean = 0.0;
    // Roll of the strongest detector's view, and its trimmed mean.
    double roll = 0.0;
    double roll_mean = 0.0;
    // The verifier network's score; 0 when the face was not verified.
    double score = 0.0;
};

} // namespace OrvixFaceLib
