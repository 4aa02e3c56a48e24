#pragma once

#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <vector>

namespace OrvixFaceLib {

// What the eye finder's main pass answers: 77 points in the numbering of the face
// shape (twelve of them set: corners and eyelids of both eyes), and the iris and pupil
// ellipses of the left and the right eye of the picture.
struct EyeFindResult {
    static constexpr int POINT_COUNT = 77;

    EyeFindResult() { make_empty(); }

    // 77 invalid points and four all-zero ellipses.
    void make_empty();
    // Points 30 and 44 valid and a left iris of positive area.
    bool is_usable() const;
    // Ellipse centres and axis lengths times the factor (the points stay).
    void scale(double factor);
    // The offset added to the four ellipse centres.
    void translate(const OrvixVisionLib::VPoint2D& offset);

    std::vector<OrvixVisionLib::VPoint2D> points;
    OrvixVisionLib::VEllipse iris[2];
    OrvixVisionLib::VEllipse pupil[2];
};

} // namespace OrvixFaceLib
