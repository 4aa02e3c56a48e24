// Cell histograms, HOG and FHOG: the float core against a double-precision
// reference of the same rules written here (on the same gradients), the
// public operations' layout, lengths and refusals, and FHOG against dlib's
// extract_fhog_features on the interior cells.

#include "Vision/OrvixVisionLib/Features/VGradientHistogram.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"
#include "ReportCapture.h"

#include <dlib/array2d.h>
#include <dlib/image_transforms/fhog.h>
#include <dlib/pixel.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Compares cell histograms, HOG and FHOG with independent calculations on synthetic textures. For
// histograms and HOG, gradients_of runs the library's own gradient step, reference_histogram turns
// those gradients into cell votes, and reference_hog normalises the votes; a gap therefore points
// at the binning or normalising, not at the gradients. The references take a full-turn flag, the
// opposite of the public operations' zero_pi, so it must be negated when passed on. Other tests
// cover a uniform ramp, output sizes, refused input and agreement with dlib.
constexpr double pi = 3.14159265358979323846;

// A smooth random texture (sums of a few waves plus noise) in 0 ... 255.
VArray textured_image(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    VArray a(rows, cols, layers);
    for (int l = 0; l < layers; ++l) {
        // Frequencies of 0.05 to 0.35 radians per pixel give wavelengths of roughly 18 to 126
        // pixels along each axis, so the gradients change slowly across a cell.
        double fx[3], fy[3], ph[3];
        for (int k = 0; k < 3; ++k) {
            fx[k] = 0.05 + 0.3 * u(rng);
            fy[k] = 0.05 + 0.3 * u(rng);
            ph[k] = 6.0 * u(rng);
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double v = 128.0;
                for (int k = 0; k < 3; ++k)
                    v += 35.0 * std::sin(fx[k] * c + fy[k] * r + ph[k]);
                // Three waves of 35 around 128 plus noise below 10 stay between 23 and 243, so no
                // clamping is needed.
                a(r, c, l) = v + 10.0 * u(rng);
            }
    }
    return a;
}

struct Gradients
{
    // Both buffers are h * w, column by column, covering also the rows and columns that fill no
    // whole cell.
    int h, w;
    std::vector<float> M, O;
};

Gradients gradients_of(const VArray& image, bool full)
{
    const int h = image.inq_no_rows(), w = image.inq_no_cols(), c = image.inq_no_layers();
    // The core takes column-major floats, so the image is repacked from (row, column, layer)
    // order.
    std::vector<float> in(static_cast<std::size_t>(h) * w * c);
    for (int l = 0; l < c; ++l)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                in[static_cast<std::size_t>(l) * h * w + static_cast<std::size_t>(x) * h + y] = float(image(y, x, l));
    Gradients g{h, w, std::vector<float>(static_cast<std::size_t>(h) * w), std::vector<float>(static_cast<std::size_t>(h) * w)};
    compute_gradient_magnitude(in.data(), g.M.data(), g.O.data(), h, w, c, full);
    return g;
}

// The histogram rule in double precision: R[o][cx][cy].
using Grid = std::vector<std::vector<std::vector<double>>>;

Grid reference_histogram(const Gradients& g, int bin, int n, int soft_bin, bool full)
{
    // Integer division drops pixels beyond the last whole cell; the loops below stop at the same
    // limit.
    const int hb = g.h / bin, wb = g.w / bin;
    Grid R(n, std::vector<std::vector<double>>(wb, std::vector<double>(hb, 0.0)));
    for (int x = 0; x < wb * bin; ++x)
        for (int y = 0; y < hb * bin; ++y) {
            // The stride is the full image height, not hb * bin, because the gradients include the
            // dropped rows.
            const std::size_t i = static_cast<std::size_t>(x) * g.h + y;
            // Position in units of orientation bins: pi / 2 with n = 9 over a half turn gives 4.5,
            // so bins 4 and 5 each take half the vote.
            const double o = g.O[i] * n / (full ? 2 * pi : pi);
            const int o0 = int(std::floor(o));
            const double od = o - o0;
            // Orientation is circular, so a position that reaches n and the upper neighbour of bin
            // n - 1 both wrap to bin 0.
            const int b0 = o0 >= n ? 0 : o0;
            const int b1 = b0 + 1 == n ? 0 : b0 + 1;
            const double m = g.M[i] / (double(bin) * bin);
            const double votes[2][2] = {{double(b0), m * (1 - od)}, {double(b1), m * od}};
            auto add = [&](int cx, int cy, double weight) {
                // Votes that fall outside the grid are lost, not moved to the border cell; the 8/7
                // factor below makes up for them.
                if (cx < 0 || cy < 0 || cx >= wb || cy >= hb)
                    return;
                for (const auto& v : votes)
                    R[int(v[0])][cx][cy] += weight * v[1];
            };
            // Without spatial interpolation the whole vote goes to the pixel's own cell; bin 1
            // always takes this branch, even for an odd soft_bin.
            if (soft_bin % 2 == 0 || bin == 1) {
                add(x / bin, y / bin, 1.0);
                continue;
            }
            // Coordinates relative to cell centres. With bin 8, x = 0 gives -0.4375: floor yields
            // cell -1, where a plain cast would yield 0, and cell 0 receives the share 0.5625.
            const double xb = (x + 0.5) / bin - 0.5, yb = (y + 0.5) / bin - 0.5;
            const int x0 = int(std::floor(xb)), y0 = int(std::floor(yb));
            const double xd = xb - x0, yd = yb - y0;
            add(x0, y0, (1 - xd) * (1 - yd));
            add(x0 + 1, y0, xd * (1 - yd));
            add(x0, y0 + 1, (1 - xd) * yd);
            add(x0 + 1, y0 + 1, xd * yd);
        }
    // With bin 8 the weights along one axis add up to 8 for an inner cell but 7 for a border cell,
    // hence 8/7 per side and 64/49 in a corner. A grid one cell wide counts both sides. This tests
    // soft_bin alone, so bin 1 with an odd soft_bin is scaled too, although its votes were not
    // spread.
    if (soft_bin % 2 != 0)
        for (int o = 0; o < n; ++o)
            for (int cx = 0; cx < wb; ++cx)
                for (int cy = 0; cy < hb; ++cy) {
                    const int sides = (cx == 0) + (cy == 0) + (cx == wb - 1) + (cy == hb - 1);
                    R[o][cx][cy] *= std::pow(8.0 / 7.0, sides);
                }
    return R;
}

// HOG channels in double precision: the normaliser of the nearest 2 x 2 block.
VArray reference_hog(const Grid& R, int bin, float clip)
{
    const int n = int(R.size()), wb = int(R[0].size()), hb = int(R[0][0].size());
    std::vector<std::vector<double>> E(wb, std::vector<double>(hb, 0.0));
    for (int o = 0; o < n; ++o)
        for (int cx = 0; cx < wb; ++cx)
            for (int cy = 0; cy < hb; ++cy)
                E[cx][cy] += R[o][cx][cy] * R[o][cx][cy];
    // Histogram entries carry a factor 1 / bin^2, so their squares carry 1 / bin^4, and eps
    // shrinks with them. It keeps the root above zero for cells without gradient.
    const double eps = 0.000025 / std::pow(double(bin), 4);
    auto block = [&](int bx, int by) {
        // Border cells borrow the nearest complete block; in cell (0, 0) all four requests become
        // block(0, 0). The grid must be at least 2 x 2, since std::clamp requires its lower bound
        // not to exceed the upper.
        bx = std::clamp(bx, 0, wb - 2);
        by = std::clamp(by, 0, hb - 2);
        return 1.0 / std::sqrt(E[bx][by] + E[bx][by + 1] + E[bx + 1][by] + E[bx + 1][by + 1] + eps);
    };
    VArray out(hb, wb, 4 * n);
    for (int o = 0; o < n; ++o)
        for (int cx = 0; cx < wb; ++cx)
            for (int cy = 0; cy < hb; ++cy) {
                // The four blocks that contain the cell, in the order of the output: normaliser c
                // fills layers c * n to c * n + n - 1.
                const double norms[4] = {block(cx, cy), block(cx, cy - 1), block(cx - 1, cy), block(cx - 1, cy - 1)};
                for (int c = 0; c < 4; ++c)
                    out(cy, cx, c * n + o) = std::min(R[o][cx][cy] * norms[c], double(clip));
            }
    return out;
}

// Divides the largest difference by the largest value of b, the reference, so near-zero entries do
// not inflate the result. An all-zero reference gives the absolute gap.
double relative_gap(const VArray& a, const VArray& b)
{
    double scale = 0.0, gap = 0.0;
    for (int i = 0; i < a.inq_no_elements(); ++i) {
        scale = std::max(scale, std::abs(b(i)));
        gap = std::max(gap, std::abs(a(i) - b(i)));
    }
    return scale > 0 ? gap / scale : gap;
}

// Pearson correlation, which ignores gain and offset. Both inputs need the same length and must
// not be constant, or the denominator is zero.
double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= a.size();
    mb /= b.size();
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

} // namespace

TEST(VGradientHistogram, HistogramsAndHogAgreeWithADoubleReference)
{
    struct Case
    {
        int rows, cols, layers, bin, n, soft_bin;
        bool zero_pi;
    };
    // The sizes cover dropped remainders (37 x 29 with bin 4 gives 9 x 7 cells), an odd bin,
    // single-pixel cells, and a grid only one cell wide.
    const Case cases[] = {{40, 48, 3, 8, 9, 1, true},  {40, 48, 3, 8, 9, 0, true},  {37, 29, 1, 4, 6, 1, false},
                          {37, 29, 1, 4, 6, 0, false}, {33, 27, 3, 3, 12, 1, true}, {16, 24, 1, 1, 8, 1, false},
                          {24, 9, 2, 8, 9, 1, true}};
    unsigned seed = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " bin " << c.bin << " n " << c.n << " soft "
                                        << c.soft_bin << " zero_pi " << c.zero_pi);
        const VArray image = textured_image(c.rows, c.cols, c.layers, seed++);
        const Gradients g = gradients_of(image, !c.zero_pi);
        const Grid R = reference_histogram(g, c.bin, c.n, c.soft_bin, !c.zero_pi);
        const int hb = c.rows / c.bin, wb = c.cols / c.bin;

        const VArray hist = compute_gradient_histogram(image, c.bin, c.n, c.soft_bin, c.zero_pi);
        ASSERT_EQ(hist.inq_no_rows(), hb);
        ASSERT_EQ(hist.inq_no_cols(), wb);
        ASSERT_EQ(hist.inq_no_layers(), c.n);
        VArray want(hb, wb, c.n);
        for (int o = 0; o < c.n; ++o)
            for (int cx = 0; cx < wb; ++cx)
                for (int cy = 0; cy < hb; ++cy)
                    want(cy, cx, o) = R[o][cx][cy];
        EXPECT_LT(relative_gap(hist, want), 2e-5);

        const VArray hog = compute_hog(image, c.bin, c.n, c.soft_bin, c.zero_pi, 0.2f);
        ASSERT_EQ(hog.inq_no_layers(), 4 * c.n);
        // The bound is the float 0.2f widened to double, which is slightly above 0.2; clipped
        // entries may equal it.
        for (int i = 0; i < hog.inq_no_elements(); ++i)
            ASSERT_LE(hog(i), double(0.2f));
        // A single cell column has no 2 x 2 block: no nearest block to compare with.
        if (hb < 2 || wb < 2)
            continue;
        const VArray want_hog = reference_hog(R, c.bin, 0.2f);
        EXPECT_LT(relative_gap(hog, want_hog), 2e-5);
    }
}

TEST(VGradientHistogram, UniformGradientFillsEveryCellAlike)
{
    // A ramp: the same gradient everywhere, so with bilinear weights and the
    // 8/7 factor every cell of an even bin gets the same histogram.
    VArray ramp(32, 40);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 40; ++c)
            ramp(r, c) = 2.0 * c + 1.0 * r;
    // Differences 2 and 1 give length 2.236 and angle 0.464, which is position 1.33 of 9 bins:
    // about 1.50 falls in bin 1 and 0.73 in bin 2. A linear ramp has equal one-sided and central
    // differences, so the image borders do not disturb this.
    const VArray hist = compute_gradient_histogram(ramp, 8, 9, 1, true);
    for (int o = 0; o < 9; ++o)
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 5; ++cx)
                EXPECT_NEAR(hist(cy, cx, o), hist(1, 1, o), 1e-5 * (1 + std::abs(hist(1, 1, o))));
}

TEST(VGradientHistogram, ShapesAndRefusals)
{
    const VArray image = textured_image(20, 30, 3, 9);
    struct Case
    {
        int rows, cols, bin, n;
        int hb, wb;
        bool reported;
    };
    const Case cases[] = {
        {20, 30, 8, 9, 2, 3, false},  // remainders dropped
        {20, 30, 1, 4, 20, 30, false},
        {20, 30, 31, 9, 0, 0, true},  // no whole cell
        {20, 30, 0, 9, 0, 0, true},   // no cell size
        {20, 30, 4, 0, 0, 0, true},   // no orientation
        {1, 30, 1, 9, 0, 0, true},    // a single row
        {20, 1, 1, 9, 0, 0, true},    // a single column
    };
    for (const Case& c : cases) {
        // The bounds are inclusive, hence the - 1; all three layers are kept.
        const VArray input = image.inq_sub_array(0, c.rows - 1, 0, c.cols - 1, 0, 2);
        ReportCapture capture;
        const VArray hog = compute_hog(input, c.bin, c.n, 1, true, 0.2f);
        const VArray fhog = compute_fhog(input, c.bin, c.n, 0.2f);
        const VArray hist = compute_gradient_histogram(input, c.bin, c.n, 0, false);
        // The count covers all three calls together. The element counts below check each result by
        // itself: a refused case has hb * wb = 0 and must come back empty.
        EXPECT_EQ(capture.count() > 0, c.reported) << c.rows << "x" << c.cols << " bin " << c.bin;
        EXPECT_EQ(hog.inq_no_elements(), c.hb * c.wb * 4 * c.n);
        EXPECT_EQ(fhog.inq_no_elements(), c.hb * c.wb * (3 * c.n + 5));
        EXPECT_EQ(hist.inq_no_elements(), c.hb * c.wb * c.n);
    }
}

TEST(VGradientHistogram, FhogChannels)
{
    const VArray image = textured_image(48, 56, 3, 17);
    const int n = 9;
    const VArray f = compute_fhog(image, 8, n, 0.2f);
    ASSERT_EQ(f.inq_no_layers(), 3 * n + 5);
    for (int cy = 0; cy < f.inq_no_rows(); ++cy)
        for (int cx = 0; cx < f.inq_no_cols(); ++cx) {
            // For n = 9 there are 32 layers: the last, 31, is constantly zero, and the four before
            // it, 27 to 30, must be positive in every cell of this textured image.
            EXPECT_EQ(f(cy, cx, 3 * n + 4), 0.0);
            for (int c = 0; c < 4; ++c)
                EXPECT_GT(f(cy, cx, 3 * n + c), 0.0);
        }
}

TEST(VGradientHistogram, FhogFollowsDlibOnInteriorCells)
{
    // dlib drops the outer ring of cells: its cell (r, c) is our (r + 1, c + 1).
    const int rows = 96, cols = 128, bin = 8;
    const VArray image = textured_image(rows, cols, 1, 23);
    dlib::array2d<unsigned char> img(rows, cols);
    VArray bytes(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The cast drops the fraction, so our input is copied from the byte image to give both
            // sides identical pixels.
            img[r][c] = static_cast<unsigned char>(std::clamp(image(r, c), 0.0, 255.0));
            bytes(r, c) = img[r][c];
        }
    dlib::array2d<dlib::matrix<float, 31, 1>> theirs;
    dlib::extract_fhog_features(img, theirs, bin);
    const VArray ours = compute_fhog(bytes, bin, 9, 0.2f);
    // 96 x 128 pixels make 12 x 16 cells here, and 10 x 14 after dlib drops its ring.
    ASSERT_EQ(theirs.nr(), ours.inq_no_rows() - 2);
    ASSERT_EQ(theirs.nc(), ours.inq_no_cols() - 2);
    // Per cell, the total of the contrast-insensitive and texture channels.
    std::vector<double> a, b;
    for (long r = 0; r < theirs.nr(); ++r)
        for (long c = 0; c < theirs.nc(); ++c) {
            double sum_theirs = 0, sum_ours = 0;
            // Nine contrast-insensitive and four texture channels; stopping at 31 leaves out our
            // extra zero layer, which dlib's 31 values lack.
            for (int k = 18; k < 31; ++k) {
                sum_theirs += theirs[r][c](k);
                sum_ours += ours(int(r) + 1, int(c) + 1, k);
            }
            a.push_back(sum_theirs);
            b.push_back(sum_ours);
        }
    // Only the pattern over the 140 shared cells has to agree, not the absolute values.
    EXPECT_GT(correlation(a, b), 0.9);
}
