#pragma once

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

class VQCanvas;

// The largest zoom of a markup stage's view: canvas pixels per photograph pixel.
constexpr double markup_view_max_zoom = 2.0;

// The view a markup stage shows of the part of the photograph it works on (a curve set,
// a skeleton, two overlapping parts): the part enlarged by the margin factor and cut to
// the photograph, or the whole photograph when less than half of the part lies on it
// (limbs the photograph leaves out); fitted to the canvas's shape when the canvas has a
// size and widened round its centre where it would zoom in further than
// markup_view_max_zoom, then moved onto the photograph as far as its size allows and centred on it
// along a side longer than the photograph's. So the view never shows more of what lies
// beyond the photograph than the canvas's shape needs. The part as it is without a
// photograph; empty for an empty part.
OrvixVisionLib::VRect markup_view_rect(const OrvixVisionLib::VRect& part, double margin_factor,
                                       const OrvixVisionLib::VRect& picture, const VQCanvas* canvas);
