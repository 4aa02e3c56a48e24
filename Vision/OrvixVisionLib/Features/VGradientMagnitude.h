#pragma once

namespace OrvixVisionLib {

class VArray;

// Dense gradients of a multi-channel image (rows x cols x channels, any
// units). Per pixel the horizontal and vertical central differences of every
// channel (one-sided at the borders), in single precision; the channel with
// the largest squared gradient wins (ties keep the earlier channel).
//
// The magnitude is 1 / min(1 / sqrt(g2), 1e10): a flat pixel gives about
// 1e-10, never 0. The orientation is read from a table of arc cosines at
// steps of 0.0001 (built once per process): the angle of (gx, gy) from +x
// towards +y, folded into [0, pi) (at most 3.1415918) when `or_in_zero_pi`,
// else over [0, 2 pi). Both results are rows x cols, one layer; the
// orientation array is resized.
VArray compute_gradient_magnitude_orientation(const VArray& image, VArray& orientation, bool or_in_zero_pi);

} // namespace OrvixVisionLib
