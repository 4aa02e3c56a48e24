#pragma once

#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <vector>

namespace OrvixVisionLib {

class VCharCompressedArray;

// The closed outlines of the non-zero areas of a compressed byte mask (layer
// 0 of its region of interest), in image coordinates: every outline is the
// chain of its boundary pixels (x column, y row), 8-connected, found by a
// single raster scan that traces each outline when it first meets it.
//
// Outer outlines are numbered in the raster order of their first pixel (row
// by row from the top, left to right). A hole outline belongs to the outer
// outline of the area that surrounds it. A pixel that an earlier outline of
// the same area already holds is not repeated, so a hole outline of a
// one-pixel-thick ring holds only its start pixel.
//
// outer (when given) receives the outer outlines; holes (when given) one list
// of hole outlines per outer outline, in the same order. The result is the
// outer outlines followed by the holes of each outer outline in turn. An
// empty mask gives no outlines.
VContourVec trace_mask_contours(const VCharCompressedArray& mask, VContourVec* outer = nullptr,
                                std::vector<VContourVec>* holes = nullptr);

} // namespace OrvixVisionLib
