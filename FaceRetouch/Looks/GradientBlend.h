#pragma once

class ZGeneralPixelMap;

// Gradient-domain blend of a colour-corrected face region (the target) with a second image
// (the source): the target is kept where its local gradients agree with the source's
// (divided by t) and falls back to the source where they disagree; the target's gradients
// are then limited to the source's (up to 4/3 of them, never of the opposite sign) and two
// Jacobi steps of the Poisson equation smooth the result towards them.
//
// Images are BGRA maps of 8 bits (type 3) or 16 bits (type 4) per channel; only B, G and R
// are read and written, alpha never. Gradient maps have the image's size and pixel type and
// hold signed samples (int8_t or int16_t) in the channel slots: dx(x, y) = I(x + 1, y) -
// I(x, y), dy(x, y) = I(x, y + 1) - I(x, y), limited to +-126 (8 bits) or +-32766 (16 bits);
// the last column of dx, the last row of dy and the alpha slots are 0. All divisions
// truncate toward zero. Row loops run in parallel bands above a size threshold; results do
// not depend on the number of workers.

// Clears dx and dy (made of the image's size and type when they differ) and fills them.
void compute_gradients_8(const ZGeneralPixelMap& image, ZGeneralPixelMap& dx, ZGeneralPixelMap& dy);
void compute_gradients_16(const ZGeneralPixelMap& image, ZGeneralPixelMap& dx, ZGeneralPixelMap& dy);

// One Jacobi step of the Poisson equation with the gradient field (gx, gy), from u into out
// (made of u's size and type when it differs; it must not be u). Each pixel becomes the
// rounded mean over its existing 4-neighbours of neighbour + the gradient step towards it,
// clamped to the channel range. Images one pixel wide or high are copied unchanged.
void relax_poisson_8(const ZGeneralPixelMap& u, const ZGeneralPixelMap& gx, const ZGeneralPixelMap& gy,
                     ZGeneralPixelMap& out);
void relax_poisson_16(const ZGeneralPixelMap& u, const ZGeneralPixelMap& gx, const ZGeneralPixelMap& gy,
                      ZGeneralPixelMap& out);

// The whole blend of `target` (changed in place) with `source` whose values are divided by
// t (the colour model passes 2).
void gradient_blend_8(ZGeneralPixelMap& target, const ZGeneralPixelMap& source, int t);
void gradient_blend_16(ZGeneralPixelMap& target, const ZGeneralPixelMap& source, int t);

// Chooses the member by the target's pixel type. False (target unchanged, with a warning)
// when the maps are not both BGRA8 or both BGRA16 of one size, or t < 1.
bool gradient_blend(ZGeneralPixelMap& target, const ZGeneralPixelMap& source, int t);
// The same checks for the single steps.
bool compute_gradients(const ZGeneralPixelMap& image, ZGeneralPixelMap& dx, ZGeneralPixelMap& dy);
bool relax_poisson(const ZGeneralPixelMap& u, const ZGeneralPixelMap& gx, const ZGeneralPixelMap& gy,
                   ZGeneralPixelMap& out);
