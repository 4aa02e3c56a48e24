#pragma once

#include <cstddef>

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
// orientation array is resized. Exact square roots and divisions.
VArray compute_gradient_magnitude_orientation(const VArray& image, VArray& orientation, bool or_in_zero_pi);

// The per-channel differences of every channel (no channel selection): gx
// and gy become rows x cols x channels.
void compute_gradient_xy(const VArray& image, VArray& gx, VArray& gy);

// ---- the single-precision core -------------------------------------------
// Buffers hold one channel after another, each column after column: the
// sample of row y, column x, channel l at l W H + x H + y. Images need at
// least two rows and two columns for their differences; a single row or
// column gives zero differences along it.

// A block of at least size bytes whose address is a multiple of alignment
// (a power of two); released with aligned_free.
void* aligned_malloc(std::size_t size, std::size_t alignment);
void aligned_free(void* pointer);

// The image's layers in the core's layout: channel after channel, column
// after column, in single precision (out holds rows x cols x layers floats).
void to_column_major(const VArray& image, float* out);

// The process-wide table of arc cosines, built on the first call: entry i
// for i = -10010 ... 10009 (the pointer addresses entry 0). Entries below
// -10000 hold pi, those from 10000 on hold 0, and no entry exceeds 3.1415918.
const float* gradient_orientation_table();

// The differences of column x of one channel (I holds the whole channel):
// H values each into gx and gy.
void compute_column_gradient(const float* I, float* gx, float* gy, int H, int W, int x);
// compute_column_gradient of every channel and column; gx and gy have the
// layout of I.
void compute_gradients(const float* I, float* gx, float* gy, int H, int W, int C);
// Magnitude (W H values into M) and, when O is given, orientation of the
// strongest channel, column by column. full: orientations over [0, 2 pi),
// else [0, pi). The fast form uses the processor's approximate reciprocal
// square root and reciprocal (relative error at most 1.5 x 2^-12), four rows
// at a time; exact takes the scalar path with exact square roots and
// divisions.
void compute_gradient_magnitude(const float* I, float* M, float* O, int H, int W, int C, bool full, bool exact = false);
// M[i] = M[i] / (S[i] + norm) for all W H values; with both buffers 16-byte
// aligned four values at a time by the approximate reciprocal.
void normalise_gradient_magnitude(float* M, const float* S, int H, int W, float norm);

} // namespace OrvixVisionLib
