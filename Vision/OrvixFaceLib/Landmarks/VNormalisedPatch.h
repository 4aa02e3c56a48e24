#pragma once

namespace OrvixVisionLib {
class VImage;
class VRect;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The content of the (possibly rotated) rectangle r resampled into a new
// len x len image with the image's layers, smoothed first so that it does not
// alias: the Gaussian's full width at half maximum is one sampling step when
// ratio is 2.355 (its value everywhere). The rectangle's top-left corner goes
// to (0, 0) and its width to len columns.
// - r at least twice as wide as len: the rectangle grown by (len + 2) / len
//   about its centre is warped into a (2 len + 4) square, blurred with sigma
//   2 / ratio and every second pixel taken from (2, 2) on.
// - Otherwise: the image blurred with sigma (width / len) / ratio, then r
//   warped into the len x len square.
// Warps are bilinear with 0 outside the image; blurs replicate the border.
// An empty image, an empty rectangle or a side under 1 is reported
// ("extract_normalised_patch -- ...") and gives the empty image.
OrvixVisionLib::VImage extract_normalised_patch(const OrvixVisionLib::VImage& image, const OrvixVisionLib::VRect& r,
                                                int len, double ratio);

} // namespace OrvixFaceLib
