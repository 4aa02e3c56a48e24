#pragma once

class MarkupData;
namespace OrvixVisionLib {
class VPoint2DVec;
class VRect;
}

// The face markup as the 51-point landmark list of the face detection (y counted from the
// bottom row): each landmark's markup point looked up by name, scaled to the working
// resolution and flipped. `height` is the image height at that scale. With `rect`, the
// face's extent measured in its own rotated frame (the roll of the line between the eye
// corners "##00426" and "##00438"), flipped the same way. Landmarks whose point is missing
// keep the list's default entry and do not grow the rectangle. Returns `out`.
OrvixVisionLib::VPoint2DVec& markup_landmarks(OrvixVisionLib::VPoint2DVec& out, const MarkupData& markup,
                                              double height, double scale, OrvixVisionLib::VRect* rect);

// The face markup as the 49-point landmark list (the first 49 of the 51 above), at the
// markup's own resolution, y replaced by height - y; landmarks whose point is missing stay
// invalid.
OrvixVisionLib::VPoint2DVec markup_landmarks_49(const MarkupData& markup, double height);
