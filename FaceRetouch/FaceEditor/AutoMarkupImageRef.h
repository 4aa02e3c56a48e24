#pragma once

#include <memory>

class QZFaceEditor;

namespace OrvixFaceLib {
class AutoMarkupImage;
}
namespace OrvixVisionLib {
class VEllipse;
}

// One more reference to a photograph's analysis copy; the face editor's eye requests
// run on it.
class AutoMarkupImageRef
{
public:
    explicit AutoMarkupImageRef(std::shared_ptr<OrvixFaceLib::AutoMarkupImage> image_in) : image(std::move(image_in)) {}

    const std::shared_ptr<OrvixFaceLib::AutoMarkupImage>& inq_image() const { return image; }

    // The eye and iris finder on the editor's current face, from its four eye-corner
    // markup points: waits (at most `wait_ms`) while the finder loads, searches both
    // eyes and writes iris and pupil into the engine's iris regions. Only an eye whose
    // iris was found (positive area) is written; the other region keeps what it held.
    // False, with the editor untouched, when a corner is missing, the finder is not
    // ready or the eyes found are not usable.
    bool find_eyes(QZFaceEditor& editor, unsigned long wait_ms = 10000) const;

private:
    std::shared_ptr<OrvixFaceLib::AutoMarkupImage> image;
};

// Writes an iris found in a picture of height H with y upwards, at scale k of the
// photograph, into iris region `slot` of the editor's engine in photograph coordinates:
// centre (x / k, (H - y) / k), the axis ends converted alike, the pupil ratio from
// `radii` (the pupil's width and height) over the iris's larger side (0.25 for an iris
// without size), region marked valid. False without an engine or for a bad slot.
bool set_iris_from_ellipse(QZFaceEditor& editor, int slot, const OrvixVisionLib::VEllipse& ellipse,
                           const double radii[2], int height, double scale);
