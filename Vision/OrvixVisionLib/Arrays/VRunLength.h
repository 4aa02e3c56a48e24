#pragma once

namespace OrvixVisionLib {

class VImage;

// Run-length byte coding of 8-bit images (masks, typically): the image's
// bytes in storage order become (value, count) byte pairs, held as a
// one-row byte image (1 x 2n x 1). Runs longer than 255 are split into
// pieces of 255 and a remainder; no pair has count 0; an empty image gives
// an empty result.
VImage run_length_encode(const VImage& image);

// A rows x cols one-layer image filled in storage order by repeating each
// pair's value count times. The coded bytes are checked: pairs that would
// run past the image are reported and cut at its end, a dangling last byte
// and pairs of count 0 are reported and skipped, and a short code leaves the
// rest 0. Sizes below 0 are reported and give an empty image.
VImage run_length_decode(const VImage& encoded, int rows, int cols);

} // namespace OrvixVisionLib
