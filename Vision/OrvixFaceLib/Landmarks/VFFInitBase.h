#pragma once

namespace OrvixVisionLib {
class VImage;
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
    // Readies the initialiser for use (loads what it needs). Nothing to do
    // here.
    virtual void prepare() {}

protected:
    VFFInitBase() = default;
    VFFInitBase(const VFFInitBase&) = default;
    VFFInitBase& operator=(const VFFInitBase&) = default;
};

} // namespace OrvixFaceLib
