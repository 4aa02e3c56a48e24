#pragma once

// The smart blur's one-stage passes for BGRA8 maps without a mask, eight pixels at a time
// with AVX2, giving the very bytes of the one-pixel loops of SmartBlurPass.h: every tap
// weight trunc(T g / (T + D)) and every mean trunc(sum / weight sum) is a quotient of two
// integers below 2^32, which a double division followed by truncation gives exactly (the
// quotient's rounding error stays below 1 / divisor); where every tap's T g + T + D stays
// below 2^24, the tap weights are divided in single precision, exact for the same reason.
// Sums wrap modulo 2^32 as the 32-bit sums of the loops do. Used only where T g fits 32
// bits (the narrow form).

#include <cstddef>
#include <cstdint>

namespace BodySculpting::smart_blur_pass {

// Whether the eight-pixel passes run: the processor has AVX2 and they are switched on.
bool wide_passes_enabled();
// Switches them on (where the processor has AVX2) or off; gives the previous state, so
// that a test can compare both forms.
bool set_wide_passes(bool enabled);

// The vertical pass of `groups` groups of eight pixels: `centre` is the first pixel of the
// first group, `stride` the source's row step in bytes; taps at rows first, first + step,
// ... last (same for every pixel of the row); `weights` indexed by tap offset. Writes the
// three colour bytes of every pixel to `out` (eight pixels a group) with alpha 0.
void vertical_pass_bgra8(const uint8_t* centre, ptrdiff_t stride, int first, int last, int step,
                         const uint32_t* weights, uint32_t threshold, uint8_t* out, int groups);
// The horizontal pass over a row of the pass buffer, for pixels whose window is not
// clipped (the same taps for all): writes the colour bytes of `out`, keeping its alpha.
void horizontal_pass_bgra8(const uint8_t* centre, int first, int last, int step, const uint32_t* weights,
                           uint32_t threshold, uint8_t* out, int groups);

} // namespace BodySculpting::smart_blur_pass
