#pragma once

namespace OrvixVisionLib {

class VArray;

// Five-point Laplacian of every layer with zero outside the array: the sum
// of the up to four neighbours inside minus 4 times the centre (a constant v
// gives 0 inside, -v along the edges and -2 v at the corners).
VArray laplacian_zero_border(const VArray& array);
// Per layer: the layer's mean subtracted, then laplacian_zero_border.
VArray mean_removed_laplacian(const VArray& array);
// A copy with every layer filtered by cv::Laplacian (aperture 1: the
// five-point kernel, borders reflected without repeating the edge).
VArray laplacian_layers(const VArray& array);
// The least-squares solution x of the zero-border Laplacian equations
// laplacian_zero_border(x) = L together with one equation asking the pixels
// to sum to 0, plus offset at every pixel; L is one layer. Solved as a sparse
// system, so it suits images of any size that fit the sparse factorisation.
// An empty or multi-layer L gives the empty array.
VArray reconstruct_from_laplacian(const VArray& laplacian, double offset);
// reconstruct_from_laplacian of layers 0, 1 and 2 with the three offsets;
// other layer counts give the empty array.
VArray reconstruct_from_laplacian_rgb(const VArray& laplacian, unsigned char offset_0, unsigned char offset_1,
                                      unsigned char offset_2);

} // namespace OrvixVisionLib
