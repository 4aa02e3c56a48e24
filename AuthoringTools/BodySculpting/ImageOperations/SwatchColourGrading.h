#pragma once

class ZShortVector;

namespace BodySculpting {

// The picture section's colour and tone settings applied to a set of colour samples (the
// image adjuster's swatch). It sits beside the image adjuster, its one caller, because the
// body engine may not reach up into the program's own library.
//
// samples: 8-bit components (0 ... 255) as consecutive (blue, green, red) triples.
// gamma: the exponent that takes a sample to linear light (the adjuster passes 2.2).
// Every other parameter leaves the samples unchanged at 0; they come in the order of the
// picture sliders. The result has the samples' length. A set of fewer than three samples
// comes back unchanged, and so do components beyond the last whole triple.
ZShortVector grade_swatch_colours(const ZShortVector& samples, double gamma, double temperature, double tint,
                                  double exposure, double auto_levels, double contrast, double vibrance,
                                  double saturation, double exposure_recovery, double fill_light, double blacks);

// The tone curves' piece: the cubic Hermite segment over [x0, x1] from y0 to y1 with the end
// slopes m0 and m1 (output per input unit), in single precision. An input outside [x0, x1]
// passes unchanged.
float apply_curve_segment(float x, float x0, float x1, float y0, float y1, float m0, float m1);

} // namespace BodySculpting
