/*
 * Computes gradient histograms over square cells, plus the HOG and FHOG features built from them.
 * The public functions check the image, get magnitude and orientation planes, run a core routine
 * on raw buffers and copy the result into an array. For the HOG variants the cores chain three
 * steps: histogram, block normalisers, normalised channels. The buffers are column-major with one
 * plane per orientation or channel, and most steps add to their output, so callers must pass
 * zeroed buffers.
 */
#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace OrvixVisionLib {

namespace {

// A zeroed, 16-byte aligned buffer of n values, released on scope exit.
template <typename T>
struct AlignedBuffer
{
    // At least one element is allocated even for n = 0. The bytes are cleared with memset and no
    // constructors run, so T must be a plain type such as int or float.
    explicit AlignedBuffer(std::size_t n)
        : data(static_cast<T*>(aligned_malloc((n > 0 ? n : 1) * sizeof(T), 16)))
    {
        std::memset(static_cast<void*>(data), 0, (n > 0 ? n : 1) * sizeof(T));
    }
    ~AlignedBuffer() { aligned_free(data); }
    // A copy would free the same block twice.
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    T* data;
};

// The two orientation bins (as offsets o nb) and vote weights of the first n
// pixels of a column.
void quantise_orientations(const float* O, const float* M, int* O0, int* O1, float* M0, float* M1, int nb, int n,
                           float norm, int n_orients, bool full, bool interpolate)
{
    // Scales radians to bins: n_orients spans 2 pi when full is set and pi otherwise. Nine bins
    // over pi put an angle of 1.0 at about 2.86.
    const float o_mult = static_cast<float>(n_orients) * (full ? 0.15915494f : 0.31830987f);
    const int o_max = n_orients * nb;
    for (int i = 0; i < n; ++i) {
        float o = O[i] * o_mult;
        // Orientations outside the range (NaN from a broken image) vote into
        // bin 0 rather than anywhere else.
        if (!(o >= 0.0f) || o > static_cast<float>(n_orients))
            o = 0.0f;
        if (interpolate) {
            const int o0 = static_cast<int>(o);
            const float od = o - static_cast<float>(o0);
            // An orientation exactly at the end of the range gives o0 = n_orients, which is the
            // same direction as bin 0. The check keeps the offset inside the histogram.
            int b0 = o0 * nb;
            if (b0 >= o_max)
                b0 = 0;
            O0[i] = b0;
            // The upper neighbour of the last bin is bin 0, because orientations are circular. At
            // 2.86 the vote splits into about 0.14 for bin 2 and 0.86 for bin 3.
            int b1 = b0 + nb;
            if (b1 == o_max)
                b1 = 0;
            O1[i] = b1;
            const float m = M[i] * norm;
            M1[i] = od * m;
            M0[i] = m - M1[i];
        } else {
            // Votes for the nearest bin: with nine bins, 8.6 rounds to 9 and wraps to 0. The
            // second vote has zero weight and a valid offset, so code that adds both votes still
            // works.
            int b0 = static_cast<int>(o + 0.5f) * nb;
            if (b0 >= o_max)
                b0 = 0;
            O0[i] = b0;
            M0[i] = M[i] * norm;
            M1[i] = 0.0f;
            O1[i] = 0;
        }
    }
}

// The checks shared by the public operations.
bool usable(const char* who, const VArray& image, int bin, int n_orients)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    // Matching rows x cols x layers against the element count exposes further dimensions. The
    // product is formed in long long so that it cannot overflow int.
    if (image.is_empty() || image.inq_no_layers() < 1 ||
        static_cast<long long>(rows) * cols * image.inq_no_layers() != image.inq_no_elements()) {
        report_diagnostic("%s -- the image is empty or has more than three dimensions\n", who);
        return false;
    }
    if (bin <= 0 || n_orients <= 0) {
        report_diagnostic("%s -- cell size %d and orientation count %d must be positive\n", who, bin, n_orients);
        return false;
    }
    // Without one whole cell in each direction the cores would return without writing anything.
    if (rows < 2 || cols < 2 || rows / bin == 0 || cols / bin == 0) {
        report_diagnostic("%s -- the image of %d x %d pixels is too small for cells of %d pixels\n", who, cols, rows,
                          bin);
        return false;
    }
    return true;
}

// Gradient magnitude and orientation of the image in the core's layout.
void image_gradients(const VArray& image, std::vector<float>& M, std::vector<float>& O, bool full)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    AlignedBuffer<float> in(plane * image.inq_no_layers());
    to_column_major(image, in.data);
    M.assign(plane, 0.0f);
    O.assign(plane, 0.0f);
    compute_gradient_magnitude(in.data, M.data(), O.data(), rows, cols, image.inq_no_layers(), full);
}

// The feature buffer (channel after channel, cells column after column) as
// an array of hb rows x wb columns x channels.
VArray features_to_array(const float* F, int hb, int wb, int channels)
{
    VArray out(hb, wb, channels);
    const std::size_t nb = static_cast<std::size_t>(hb) * wb;
    // The buffer index is ch * nb + cx * hb + cy, with the row varying fastest.
    for (int ch = 0; ch < channels; ++ch)
        for (int cx = 0; cx < wb; ++cx)
            for (int cy = 0; cy < hb; ++cy)
                out(cy, cx, ch) = static_cast<double>(F[ch * nb + static_cast<std::size_t>(cx) * hb + cy]);
    return out;
}

} // namespace

// Adds votes into R, which holds hb * wb cells for each orientation. The sign of soft_bin chooses
// the orientation vote (negative: nearest bin, otherwise split over two) and its parity the
// spatial one (odd: shared between neighbouring cells, even: own cell only). So -1 interpolates in
// space only, 0 in orientation only and 1 in both.
void compute_gradient_histogram_core(const float* M, const float* O, float* R, int h, int w, int bin, int n_orients,
                                     int soft_bin, bool full)
{
    const int hb = h / bin;
    const int wb = w / bin;
    // Rows and columns beyond the last whole cell are ignored: 70 rows with bin 8 give 8 cells and
    // use 64 rows. The stride between columns is still h, not h0.
    const int h0 = hb * bin;
    const int w0 = wb * bin;
    const int nb = wb * hb;
    if (nb == 0)
        return;
    const float s_inv = 1.0f / static_cast<float>(bin);
    // Dividing the votes by the cell area makes the histogram independent of the cell size.
    const float s_inv2 = s_inv * s_inv;
    AlignedBuffer<int> O0(static_cast<std::size_t>(h));
    AlignedBuffer<int> O1(static_cast<std::size_t>(h));
    AlignedBuffer<float> M0(static_cast<std::size_t>(h));
    AlignedBuffer<float> M1(static_cast<std::size_t>(h));
    const bool odd = soft_bin % 2 != 0;
    // The position of the first pixel's centre in cell units, where cell k has its centre at k.
    // With bin 4 the pixels lie at -0.375, -0.125, 0.125, 0.375 and so on, in steps of s_inv.
    const float init = 0.5f * s_inv - 0.5f;
    float xb = init;
    for (int x = 0; x < w0; ++x) {
        const std::size_t column = static_cast<std::size_t>(x) * h;
        quantise_orientations(O + column, M + column, O0.data, O1.data, M0.data, M1.data, nb, h0, s_inv2, n_orients,
                              full, soft_bin >= 0);
        if (soft_bin < 0 && !odd) {
            // Neither orientation nor spatial interpolation.
            float* cell = R + static_cast<std::size_t>(x / bin) * hb;
            for (int y = 0; y < h0; ++y)
                cell[y / bin + O0.data[y]] += M0.data[y];
        } else if (!odd || bin == 1) {
            // Orientation interpolation only.
            float* cell = R + static_cast<std::size_t>(x / bin) * hb;
            for (int y = 0; y < h0; ++y) {
                float* c = cell + y / bin;
                c[O0.data[y]] += M0.data[y];
                c[O1.data[y]] += M1.data[y];
            }
        } else {
            // Bilinear between the four nearest cell centres.
            const bool has_left = xb >= 0.0f;
            // The cast truncates towards zero and would turn -0.375 into 0, so the missing left
            // cell is set to -1 explicitly. This gives xd = 0.625 as the share of cell 0.
            const int xb0 = has_left ? static_cast<int>(xb) : -1;
            const bool has_right = xb0 < wb - 1;
            const float xd = xb - static_cast<float>(xb0);
            xb += s_inv;
            float yb = init;
            int y = 0;
            float ms[4];
            // Each call also advances yb, so it must run exactly once per row. The weights belong
            // to the left upper, left lower, right upper and right lower cell. For xd = 0.625 and
            // yd = 0.25 they are 0.28125, 0.09375, 0.46875 and 0.15625, which sum to 1.
            auto weights = [&](int yb0) {
                const float yd = yb - static_cast<float>(yb0);
                yb += s_inv;
                const float xyd = xd * yd;
                ms[0] = 1.0f - xd - yd + xyd;
                ms[1] = yd - xyd;
                ms[2] = xd - xyd;
                ms[3] = xyd;
                return xb0 * hb + yb0;
            };
            // Leading rows: only cells of row 0.
            for (; y < bin / 2; ++y) {
                // Row -1 does not exist, so only the lower weights are used and the + 1 below
                // brings the index back to row 0. The upper share is dropped.
                const int base = weights(-1);
                if (has_left) {
                    R[base + O0.data[y] + 1] += ms[1] * M0.data[y];
                    R[base + O1.data[y] + 1] += ms[1] * M1.data[y];
                }
                if (has_right) {
                    R[base + O0.data[y] + hb + 1] += ms[3] * M0.data[y];
                    R[base + O1.data[y] + hb + 1] += ms[3] * M1.data[y];
                }
            }
            // Middle rows: the cells above and below.
            for (;; ++y) {
                const int yb0 = static_cast<int>(yb);
                // Tested before weights is called, so that the row which ends this loop is
                // handled, with yb not yet advanced, by the final loop. With a single row of cells
                // the loop ends at once.
                if (yb0 >= hb - 1 || y >= h0)
                    break;
                const int base = weights(yb0);
                const float m0 = M0.data[y];
                const float m1 = M1.data[y];
                if (has_left) {
                    float* c0 = R + base + O0.data[y];
                    c0[0] += ms[0] * m0;
                    c0[1] += ms[1] * m0;
                    // With a negative soft_bin the second vote is zero, so it can be skipped.
                    if (soft_bin >= 0) {
                        float* c1 = R + base + O1.data[y];
                        c1[0] += ms[0] * m1;
                        c1[1] += ms[1] * m1;
                    }
                }
                if (has_right) {
                    float* c0 = R + base + O0.data[y] + hb;
                    c0[0] += ms[2] * m0;
                    c0[1] += ms[3] * m0;
                    if (soft_bin >= 0) {
                        float* c1 = R + base + O1.data[y] + hb;
                        c1[0] += ms[2] * m1;
                        c1[1] += ms[3] * m1;
                    }
                }
            }
            // Final rows: only cells of the last row.
            for (; y < h0; ++y) {
                // Here yb has reached the last cell row, so the share for the row below is
                // dropped.
                const int base = weights(static_cast<int>(yb));
                if (has_left) {
                    R[base + O0.data[y]] += ms[0] * M0.data[y];
                    R[base + O1.data[y]] += ms[0] * M1.data[y];
                }
                if (has_right) {
                    R[base + O0.data[y] + hb] += ms[2] * M0.data[y];
                    R[base + O1.data[y] + hb] += ms[2] * M1.data[y];
                }
            }
        }
    }
    // The outer cells collect 7/8 of an interior cell's weight per outer side.
    if (odd) {
        // With bin 4 an interior cell collects row weights that sum to 4, but an edge cell only
        // 3.5, because no pixels lie beyond the border. Corner cells are boosted by two of the
        // loops, giving 64/49.
        const float boost = 8.0f / 7.0f;
        for (int o = 0; o < n_orients; ++o) {
            float* r = R + static_cast<std::size_t>(o) * nb;
            for (int cy = 0; cy < hb; ++cy)
                r[cy] *= boost;
            for (int cx = 0; cx < wb; ++cx)
                r[cx * hb] *= boost;
            for (int cy = 0; cy < hb; ++cy)
                r[(wb - 1) * hb + cy] *= boost;
            for (int cx = 0; cx < wb; ++cx)
                r[cx * hb + hb - 1] *= boost;
        }
    }
}

// Fills a grid of (hb + 1) x (wb + 1) reciprocal norms, one for each corner point between cells.
// Grid point (X, Y) serves the block of the up to four cells that meet there. N must be zero on
// entry because the squared votes are added to it.
void compute_hog_block_norms(const float* R, float* N, int n_orients, int hb, int wb, int bin)
{
    const int hb1 = hb + 1;
    const int wb1 = wb + 1;
    const int nb = wb * hb;
    const float s_inv = 1.0f / static_cast<float>(bin);
    // Keeps the root away from zero in blocks without gradient. The votes carry a factor s_inv
    // squared, so their squares carry the fourth power, and the constant is scaled alike.
    const float eps = s_inv * 0.000025f * s_inv * s_inv * s_inv;
    float* N1 = N + hb1 + 1;
    for (int o = 0; o < n_orients; ++o)
        for (int x = 0; x < wb; ++x)
            for (int y = 0; y < hb; ++y) {
                const float v = R[static_cast<std::size_t>(o) * nb + x * hb + y];
                N1[x * hb1 + y] += v * v;
            }
    // Replaces the cell energies by block norms in place. Each step reads only its own entry and
    // those at higher x or y, so the ascending order ensures that they still hold energies. A 3 x
    // 3 cell image gets its 2 x 2 interior grid points here.
    for (int x = 0; x < wb - 1; ++x)
        for (int y = 0; y < hb - 1; ++y) {
            float* n = N1 + x * hb1 + y;
            const float sum = n[1] + n[0] + n[hb1] + n[hb1 + 1] + eps;
            *n = 1.0f / std::sqrt(sum);
        }
    auto at = [&](int X, int Y) -> float& { return N[X * hb1 + Y]; };
    at(0, 0) = at(1, 1);
    for (int Y = 0; Y < hb1; ++Y)
        at(0, Y) = at(1, Y);
    at(0, hb1 - 1) = at(1, hb1 - 2);
    at(wb1 - 1, 0) = at(wb1 - 2, 1);
    for (int Y = 0; Y < hb1; ++Y)
        at(wb1 - 1, Y) = at(wb1 - 2, Y);
    at(wb1 - 1, hb1 - 1) = at(wb1 - 2, hb1 - 2);
    // The first and last rows are copied after the side columns, so the corners also end up with
    // the norm of the nearest interior block.
    for (int X = 0; X < wb1; ++X)
        at(X, 0) = at(X, 1);
    for (int X = 0; X < wb1; ++X)
        at(X, hb1 - 1) = at(X, hb1 - 2);
}

// Multiplies each cell by the norms of its four surrounding blocks and cuts each product at clip.
// Mode 0 stores all four results as separate channels, mode 1 adds them at half weight into one
// channel per orientation, and mode 2 adds over the orientations into one channel per block. Modes
// 1 and 2 add to F.
void compute_hog_channels(float* F, const float* R, const float* N, int hb, int wb, int n, float clip, int mode)
{
    const float r = 0.2357f;
    const int nb = wb * hb;
    const std::size_t nbo = static_cast<std::size_t>(n) * nb;
    const int hb1 = hb + 1;
    // The normaliser offsets of the four blocks around a cell.
    const int offsets[4] = {0, 1, hb1, hb1 + 1};
    for (int o = 0; o < n; ++o)
        for (int x = 0; x < wb; ++x) {
            const float* R1 = R + static_cast<std::size_t>(o) * nb + x * hb;
            // Points at grid point (x + 1, y + 1), the block after the cell. Subtracting the
            // offsets reaches the other three blocks that contain cell (x, y).
            const float* N1 = N + x * hb1 + hb1 + 1;
            float* F1 = mode <= 1 ? F + static_cast<std::size_t>(o) * nb + x * hb : F + x * hb;
            for (int c = 0; c < 4; ++c) {
                const float* Nc = N1 - offsets[c];
                if (mode == 0) {
                    // The block varies slowest: orientation o with block c lands in channel c * n
                    // + o.
                    float* out = F1 + c * nbo;
                    for (int y = 0; y < hb; ++y)
                        out[y] = std::min(R1[y] * Nc[y], clip);
                } else if (mode == 1) {
                    for (int y = 0; y < hb; ++y)
                        F1[y] += std::min(R1[y] * Nc[y], clip) * 0.5f;
                } else {
                    float* out = F1 + static_cast<std::size_t>(c) * nb;
                    for (int y = 0; y < hb; ++y)
                        out[y] += std::min(R1[y] * Nc[y], clip) * r;
                }
            }
        }
}

// F must hold 4 * n_orients planes of hb * wb values. It is left untouched when no whole cell
// fits.
void compute_hog_core(const float* M, const float* O, float* F, int h, int w, int bin, int n_orients, int soft_bin,
                      bool full, float clip)
{
    const int hb = h / bin;
    const int wb = w / bin;
    const std::size_t nb = static_cast<std::size_t>(hb) * wb;
    if (nb == 0)
        return;
    std::vector<float> R(nb * n_orients, 0.0f);
    std::vector<float> N(static_cast<std::size_t>(hb + 1) * (wb + 1), 0.0f);
    compute_gradient_histogram_core(M, O, R.data(), h, w, bin, n_orients, soft_bin, full);
    compute_hog_block_norms(R.data(), N.data(), n_orients, hb, wb, bin);
    compute_hog_channels(F, R.data(), N.data(), hb, wb, n_orients, clip, 0);
}

// Fills 3 * n_orients + 4 planes of F: 2 * n_orients for signed orientations, n_orients for
// unsigned ones and 4 with sums over the orientations per block. F must be zero on entry, since
// the channels are added up.
void compute_fhog_core(const float* M, const float* O, float* F, int h, int w, int bin, int n_orients, float clip)
{
    const int hb = h / bin;
    const int wb = w / bin;
    const std::size_t nb = static_cast<std::size_t>(hb) * wb;
    if (nb == 0)
        return;
    const std::size_t nbo = nb * n_orients;
    std::vector<float> R1(nbo * 2, 0.0f);
    std::vector<float> R2(nbo, 0.0f);
    std::vector<float> N(static_cast<std::size_t>(hb + 1) * (wb + 1), 0.0f);
    // The -1 selects nearest orientation and spatial interpolation. Twice the bins cover the full
    // circle, so O must hold angles from 0 to 2 pi.
    compute_gradient_histogram_core(M, O, R1.data(), h, w, bin, n_orients * 2, -1, true);
    // Bins o and o + n_orients lie half a turn apart, so adding them drops the gradient's sign;
    // with 9 orientations, bins 2 and 11 are joined.
    for (int o = 0; o < n_orients; ++o)
        for (std::size_t x = 0; x < nb; ++x)
            R2[o * nb + x] = R1[o * nb + x] + R1[(o + n_orients) * nb + x];
    // The norms come from the unsigned histogram and are used for the signed channels as well, so
    // all channels share one normalisation.
    compute_hog_block_norms(R2.data(), N.data(), n_orients, hb, wb, bin);
    compute_hog_channels(F, R1.data(), N.data(), hb, wb, n_orients * 2, clip, 1);
    compute_hog_channels(F + nbo * 2, R2.data(), N.data(), hb, wb, n_orients, clip, 1);
    compute_hog_channels(F + nbo * 3, R1.data(), N.data(), hb, wb, n_orients * 2, clip, 2);
}

VArray compute_gradient_histogram(const VArray& image, int bin, int n_orients, int soft_bin, bool or_in_zero_pi)
{
    if (!usable("compute_gradient_histogram", image, bin, n_orients))
        return VArray();
    std::vector<float> M, O;
    // The same flag must go to the gradients and to the histogram, otherwise the angles would not
    // match the range covered by the bins.
    image_gradients(image, M, O, !or_in_zero_pi);
    const int h = image.inq_no_rows();
    const int w = image.inq_no_cols();
    const int hb = h / bin;
    const int wb = w / bin;
    std::vector<float> R(static_cast<std::size_t>(hb) * wb * n_orients, 0.0f);
    compute_gradient_histogram_core(M.data(), O.data(), R.data(), h, w, bin, n_orients, soft_bin, !or_in_zero_pi);
    return features_to_array(R.data(), hb, wb, n_orients);
}

VArray compute_hog(const VArray& image, int bin, int n_orients, int soft_bin, bool or_in_zero_pi, float clip)
{
    if (!usable("compute_hog", image, bin, n_orients))
        return VArray();
    std::vector<float> M, O;
    image_gradients(image, M, O, !or_in_zero_pi);
    const int h = image.inq_no_rows();
    const int w = image.inq_no_cols();
    const int hb = h / bin;
    const int wb = w / bin;
    // Four block normalisations per orientation, so 9 orientations give 36 channels.
    std::vector<float> F(static_cast<std::size_t>(hb) * wb * n_orients * 4, 0.0f);
    compute_hog_core(M.data(), O.data(), F.data(), h, w, bin, n_orients, soft_bin, !or_in_zero_pi, clip);
    return features_to_array(F.data(), hb, wb, n_orients * 4);
}

VArray compute_fhog(const VArray& image, int bin, int n_orients, float clip)
{
    if (!usable("compute_fhog", image, bin, n_orients))
        return VArray();
    std::vector<float> M, O;
    image_gradients(image, M, O, true);
    const int h = image.inq_no_rows();
    const int w = image.inq_no_cols();
    const int hb = h / bin;
    const int wb = w / bin;
    // One plane more than the core fills, so the last channel stays 0. With 9 orientations there
    // are 32 channels: 0 to 17 signed, 18 to 26 unsigned, 27 to 30 block sums and 31 zero.
    std::vector<float> F(static_cast<std::size_t>(hb) * wb * (n_orients * 3 + 5), 0.0f);
    compute_fhog_core(M.data(), O.data(), F.data(), h, w, bin, n_orients, clip);
    return features_to_array(F.data(), hb, wb, n_orients * 3 + 5);
}

} // namespace OrvixVisionLib
