#pragma once

namespace OrvixVisionLib {

class VArray;

// Cell histograms of oriented gradients and the block-normalised HOG and
// FHOG features built on them, from the strongest-channel gradients of the
// image (rows x cols x channels). Cells are bin x bin pixels; only the first
// (rows / bin) bin rows and (cols / bin) bin columns count. Results are
// (rows / bin) x (cols / bin) x channels arrays, element (cell row, cell
// column, channel). All arithmetic is single precision.
//
// soft_bin 0: each pixel votes into the two nearest orientation bins of its
// own cell; 1: also bilinearly into the four nearest cells, the outer cells
// scaled by 8/7 per outer side. or_in_zero_pi: orientations over [0, pi)
// rather than [0, 2 pi).
//
// Images of fewer than two rows or columns, a cell grid without cells, a
// non-positive bin or orientation count are reported and give the empty
// array.

// n_orients channels: the plain cell histograms (votes of magnitude / bin^2).
VArray compute_gradient_histogram(const VArray& image, int bin, int n_orients, int soft_bin, bool or_in_zero_pi);
// 4 n_orients channels: channel c n_orients + o is orientation o under the
// normalisation by block c (the 2 x 2 blocks whose top-left cell is the cell,
// the cell above, to the left, above-left), each value clipped at clip.
VArray compute_hog(const VArray& image, int bin, int n_orients, int soft_bin, bool or_in_zero_pi, float clip);
// 3 n_orients + 5 channels: 2 n_orients contrast-sensitive, n_orients
// contrast-insensitive, 4 texture channels and a last channel of zeros.
VArray compute_fhog(const VArray& image, int bin, int n_orients, float clip);

// ---- the float core on the column-major layout of the gradient core --------
// Histogram R of n_orients x (wb hb) values: orientation o of cell (cx, cy)
// at o wb hb + cx hb + cy; M and O are the magnitude and orientation of h x w
// pixels, column after column. R must be zeroed by the caller.
void compute_gradient_histogram_core(const float* M, const float* O, float* R, int h, int w, int bin, int n_orients,
                                     int soft_bin, bool full);
// The (wb + 1) x (hb + 1) block normalisers of a histogram (allocated and
// zeroed by the caller).
void compute_hog_block_norms(const float* R, float* N, int n_orients, int hb, int wb, int bin);
// Mode 0: 4 n channels; 1: n channels summing the four normalisations by
// halves; 2: 4 channels summing the orientations times 0.2357. F is added
// to (modes 1 and 2) or written (mode 0).
void compute_hog_channels(float* F, const float* R, const float* N, int hb, int wb, int n, float clip, int mode);
void compute_hog_core(const float* M, const float* O, float* F, int h, int w, int bin, int n_orients, int soft_bin,
                      bool full, float clip);
void compute_fhog_core(const float* M, const float* O, float* F, int h, int w, int bin, int n_orients, float clip);

} // namespace OrvixVisionLib
