#pragma once

#include <memory>

namespace OrvixVisionLib {
class VImage;
class VPoint2DVec;
class VRect;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VFeaturesResultBase;

// A landmark initialiser: gives the starting shape of a landmark fit from a
// face rectangle. An initialiser is prepared once, right after it is made,
// and is then used by one thread at a time.
class VFFInitBase
{
public:
    virtual ~VFFInitBase() = default;

    // The starting landmarks for the face inside the rectangle, in image
    // coordinates, with whatever further predictions the initialiser makes.
    virtual VFeaturesResultBase init_from_face_rect(const OrvixVisionLib::VImage& image,
                                                    const OrvixVisionLib::VRect& face_rect) = 0;
    // The starting landmarks from a shape: by default those of the shape's
    // face rectangle (the 49-point rule for 49 points, else the 77-point
    // one).
    virtual VFeaturesResultBase init_from_points(const std::shared_ptr<const OrvixVisionLib::VImage>& image,
                                                 const OrvixVisionLib::VPoint2DVec& shape);
    // Readies the initialiser for use (loads what it needs). Nothing to do
    // here.
    virtual void prepare() {}

protected:
    VFFInitBase() = default;
    VFFInitBase(const VFFInitBase&) = default;
    VFFInitBase& operator=(const VFFInitBase&) = default;
};

} // namespace OrvixFaceLib
