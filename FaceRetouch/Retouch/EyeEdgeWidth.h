#pragma once

class ZGeneralPixelMap;
class ZIntRect;

// How many pixels a sharp edge of the photograph spans inside `rect` (image pixels,
// clipped to the image): a low percentile of the lengths of the dark-to-bright and
// bright-to-dark transitions of the green channel along the rows. Type 4 (BGRA16) uses
// the 16-bit thresholds, any other four-channel type the 8-bit ones; a rectangle without
// transitions gives 2.
int measure_edge_width(const ZGeneralPixelMap& image, const ZIntRect& rect);
