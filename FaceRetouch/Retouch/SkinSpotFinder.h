#pragma once

class ZGeneralPixelMap;
class ZPixelMapPyramid;

// Finding small dark spots (blemishes) on the skin and marking them in the skin mask, so
// that the skin smoothing treats them more strongly.
//
// The skin mask is one channel of the photograph's size: 0 .. 127 (8-bit) or 0 .. 32767
// (16-bit) are the ordinary skin weights. The search looks at three pyramid levels around
// the level at which the face is about 300 pixels wide, keeps dark spots whose rim matches
// the skin colour around them, and raises the mask over each accepted spot by at most
// about a tenth of its weight. Values of 128 (32768) and above mark a spot while it is
// being painted; `reset_spot_marks` takes them back to the plain weight.
//
// Runs on the caller's thread and writes the mask in place.

// The pyramid level around which the spots are looked for: the face (25 face units wide)
// is about 300 pixels wide there. 0 for faces of 300 pixels and less.
int skin_spot_base_level(double face_unit);

// `mask` is Alpha8 for a BGRA8 photograph (level 0 of `photo`) and Alpha16 for a BGRA16
// one, of the photograph's size; `contrast` >= 0 is how much darker than its ring a spot
// must be (8-bit steps). A mask of another type or size is refused with a program-error
// report and left unchanged.
void find_skin_spots(ZGeneralPixelMap& mask, ZPixelMapPyramid& photo, double face_unit, int contrast);

// Every value of 128 or more becomes 127 (8-bit); of 32768 or more, 32767 (16-bit).
void reset_spot_marks(ZGeneralPixelMap& mask);
