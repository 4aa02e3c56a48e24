// Typed 2-D filtering against cv::filter2D (the source as doubles, the kernel
// flipped, zeros outside), for every combination of element types, and the
// worked examples of the convolver's rules.

#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <tuple>

using namespace OrvixVisionLib;

namespace {

// The letters are those letter<T>() returns, with doubles as the default. The values are converted
// to the element type, so a test must read the copy back to know what was really filtered. The
// caller owns the result.
std::unique_ptr<VArrayBase> typed_copy(char type, const VArray& values)
{
    switch (type) {
    case 'c':
        return std::make_unique<VImage>(values);
    case 'i':
        return std::make_unique<VArrayInt>(values);
    case 'f':
        return std::make_unique<VArrayF>(values);
    default:
        return std::make_unique<VArray>(values);
    }
}

// Links a template type to the letters used by typed_copy and stored. A type other than the three
// named falls through to 'd', so a new element type needs its own branch here and in both of
// those.
template <typename T>
constexpr char letter()
{
    if constexpr (std::is_same_v<T, unsigned char>)
        return 'c';
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return 'i';
    else if constexpr (std::is_same_v<T, float>)
        return 'f';
    else
        return 'd';
}

// The destination's storing rule applied to a double sum.
double stored(char type, double acc)
{
    switch (type) {
    case 'c':
        if (acc > 255.0)
            return 255.0;
        // Written as a negated comparison so that NaN, which fails every comparison, is stored as
        // 0 along with the negative values.
        if (!(acc >= 0.0))
            return 0.0;
        return std::trunc(acc);
    case 'i':
        return std::trunc(acc);
    case 'f':
        return static_cast<float>(acc);
    default:
        return acc;
    }
}

// cv::filter2D of every layer of the source as doubles with the flipped
// kernel, zeros outside.
VArray reference(const VArray& source, const VArray& kernel)
{
    const int rows = source.inq_no_rows();
    const int cols = source.inq_no_cols();
    // cv::Mat takes a pointer it could write through, hence the const_cast; the kernel is only
    // read, as flip writes to its own matrix.
    cv::Mat k(kernel.inq_no_rows(), kernel.inq_no_cols(), CV_64F, const_cast<double*>(kernel.inq_data_ptr()));
    cv::Mat flipped;
    cv::flip(k, flipped, -1);
    VArray out(rows, cols, source.inq_no_layers());
    for (int l = 0; l < source.inq_no_layers(); ++l) {
        cv::Mat in(rows, cols, CV_64F, const_cast<double*>(source.inq_data_ptr() + l * rows * cols));
        // This matrix wraps the memory of layer l in out. Its size and type already match what
        // filter2D produces, so the result is written straight into out and needs no copy back.
        cv::Mat result(rows, cols, CV_64F, out.inq_data_ptr() + l * rows * cols);
        cv::filter2D(in, result, CV_64F, flipped, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
    }
    return out;
}

VArray random_values(int rows, int cols, int layers, double low, double high, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(low, high);
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = u(rng);
    return a;
}

struct KernelShape
{
    int rows;
    int cols;
};

template <typename S, typename D, typename K>
void check_combination(const KernelShape& shape, unsigned seed)
{
    SCOPED_TRACE(testing::Message() << "source " << letter<S>() << " destination " << letter<D>() << " kernel "
                                    << letter<K>() << " kernel " << shape.rows << "x" << shape.cols);
    // Byte sources get values a byte can hold, so clamping does not flatten the data. The other
    // types also get negative values.
    const double low = letter<S>() == 'c' ? 0.0 : -300.0;
    const double high = letter<S>() == 'c' ? 255.0 : 300.0;
    const auto source = typed_copy(letter<S>(), random_values(13, 17, 2, low, high, seed));
    const auto kernel = typed_copy(letter<K>(), random_values(shape.rows, shape.cols, 1, -1.0, 1.0, seed + 1));
    auto destination = typed_copy(letter<D>(), VArray(13, 17, 2));
    // Calls the instance for these three types directly. The call to convolve below has to find
    // the same one from the arrays' run-time types, and the two results must then be equal to the
    // last bit.
    VPreProcConvolver::convolve_typed<S, D, K>(*source, *destination, *kernel);
    // The dispatch reaches the same instance.
    auto dispatched = typed_copy(letter<D>(), VArray(13, 17, 2));
    VPreProcConvolver::convolve(*source, *dispatched, *kernel);

    // Read back from the typed copies, so the reference works on the truncated or rounded values
    // the convolver saw, not on the original random doubles.
    const VArray source_d(*source);
    const VArray kernel_d(*kernel);
    const VArray expected = reference(source_d, kernel_d);
    const VArray got(*destination);
    const VArray got_dispatched(*dispatched);
    double kernel_abs = 0.0;
    for (int i = 0; i < kernel_d.inq_no_elements(); ++i)
        kernel_abs += std::abs(kernel_d(i));
    // With a float kernel the sum is kept in floats, so the kernel's type, not the source's, sets
    // the rounding error.
    const double unit = letter<K>() == 'f' ? std::numeric_limits<float>::epsilon()
                                           : std::numeric_limits<double>::epsilon();
    // The largest sum of absolute products, times the rounding of a few
    // dozen steps in the kernel's type (and the source rounded to float).
    const double tolerance = 300.0 * kernel_abs * unit * 32.0;
    for (int i = 0; i < expected.inq_no_elements(); ++i) {
        ASSERT_EQ(got(i), got_dispatched(i)) << "element " << i;
        const double want = stored(letter<D>(), expected(i));
        // Truncation turns a tiny rounding difference into a whole step: 11.99999 is stored as 11
        // and 12.00001 as 12. Whole-number destinations may therefore differ by 1.
        if (letter<D>() == 'c' || letter<D>() == 'i')
            ASSERT_LE(std::abs(got(i) - want), 1.0) << "element " << i;
        else
            ASSERT_NEAR(got(i), want, tolerance + std::abs(want) * (letter<D>() == 'f' ? 1.2e-7 : 0.0))
                << "element " << i;
    }
}

template <typename S, typename D>
void check_kernels(unsigned seed)
{
    // Odd, even, oblong, single-row and single-column kernels, since the centre and the border cut
    // depend on each side separately.
    const KernelShape shapes[] = {{3, 3}, {5, 5}, {2, 2}, {3, 4}, {1, 7}, {6, 1}};
    for (const KernelShape& shape : shapes) {
        check_combination<S, D, float>(shape, seed);
        check_combination<S, D, double>(shape, seed);
        seed += 7;
    }
}

template <typename S>
void check_destinations(unsigned seed)
{
    // Seeds are 100 apart, more than the six shapes use up in steps of 7, so no two destinations
    // share random data.
    check_kernels<S, unsigned char>(seed);
    check_kernels<S, std::int32_t>(seed + 100);
    check_kernels<S, float>(seed + 200);
    check_kernels<S, double>(seed + 300);
}

VArray column_index_image()
{
    VArray a(5, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            a(r, c) = c;
    return a;
}

const double x_kernel[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
const double y_kernel[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
const double box_kernel[9] = {1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 9};

} // namespace

TEST(VPreProcConvolver, AllTypeCombinationsAgreeWithOpenCV)
{
    // Four sources, four destinations, two kernel types and six shapes make 192 combinations.
    check_destinations<unsigned char>(11);
    check_destinations<std::int32_t>(1011);
    check_destinations<float>(2011);
    check_destinations<double>(3011);
}

TEST(VPreProcConvolver, XDerivativeOfAColumnRamp)
{
    const VArray image = column_index_image();
    VArray out(5, 5);
    VPreProcConvolver::convolve_with_kernel_data(image, out, x_kernel, 3, 3);
    // The kernel is mirrored, so the right neighbours count positive. Inside, ((c + 1) - (c - 1))
    // * 4 = 8. In the last column the right side is outside and counts as 0, which leaves -3 * 4 =
    // -12, and in the corner, with one row less, -3 * 3 = -9.
    const double expected[5][5] = {{3, 6, 6, 6, -9},
                                   {4, 8, 8, 8, -12},
                                   {4, 8, 8, 8, -12},
                                   {4, 8, 8, 8, -12},
                                   {3, 6, 6, 6, -9}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(out(r, c), expected[r][c]) << r << "," << c;
    VImage bytes(5, 5);
    VPreProcConvolver::convolve_with_kernel_data(image, bytes, x_kernel, 3, 3);
    EXPECT_EQ(*bytes.inq_ptr(2, 4), 0);
    EXPECT_EQ(*bytes.inq_ptr(0, 4), 0);
    EXPECT_EQ(*bytes.inq_ptr(2, 2), 8);
}

TEST(VPreProcConvolver, YDerivativeOfARowRamp)
{
    // The transposed ramp grows down the rows, so the expected table is the transpose of the one
    // for the x kernel.
    const VArray image = column_index_image().inq_transpose();
    VArray out(5, 5);
    VPreProcConvolver::convolve_with_kernel_data(image, out, y_kernel, 3, 3);
    const double expected[5][5] = {{3, 4, 4, 4, 3},
                                   {6, 8, 8, 8, 6},
                                   {6, 8, 8, 8, 6},
                                   {6, 8, 8, 8, 6},
                                   {-9, -12, -12, -12, -9}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(out(r, c), expected[r][c]) << r << "," << c;
}

TEST(VPreProcConvolver, BoxKernelOnAConstantByteImage)
{
    VImage image(6, 7);
    image.fill(255);
    struct Case
    {
        bool float_kernel;
        int inside, edge, corner;
    };
    // Nine, six or four pixels of 255 fall under the kernel: 255, 170 and 113.33, cut to 113. With
    // a float kernel rounding leaves the full sum just under 255, and truncation makes it 254.
    const Case cases[] = {{false, 255, 170, 113}, {true, 254, 169, 113}};
    for (const Case& c : cases) {
        const VArray kernel_d = VPreProcConvolver::make_kernel(box_kernel, 3, 3);
        const VArrayF kernel_f(kernel_d);
        VImage out(6, 7);
        VPreProcConvolver::convolve(image, out, c.float_kernel ? static_cast<const VArrayBase&>(kernel_f)
                                                                : static_cast<const VArrayBase&>(kernel_d));
        EXPECT_EQ(*out.inq_ptr(3, 3), c.inside) << c.float_kernel;
        EXPECT_EQ(*out.inq_ptr(0, 0), c.corner) << c.float_kernel;
        if (!c.float_kernel) {
            EXPECT_EQ(*out.inq_ptr(0, 3), c.edge);
        }
    }
}

TEST(VPreProcConvolver, ByteStoresSaturateAndTruncate)
{
    struct Case
    {
        double value;
        int stored;
    };
    const Case cases[] = {{-0.5, 0}, {12.9, 12}, {300.7, 255}, {0.99, 0}, {255.0, 255}};
    for (const Case& c : cases) {
        // A 1x1 kernel of 1 passes the value through unchanged, so only the storing rule acts.
        VArray one(1, 1);
        one(0) = c.value;
        VImage out(1, 1);
        const double unit[1] = {1.0};
        VPreProcConvolver::convolve_with_kernel_data(one, out, unit, 1, 1);
        EXPECT_EQ(*out.inq_ptr(0), c.stored) << c.value;
    }
}

TEST(VPreProcConvolver, KernelLargerThanTheImage)
{
    VArray one(1, 1);
    one(0) = 3.0;
    VArray out(1, 1);
    const double k[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    VPreProcConvolver::convolve_with_kernel_data(one, out, k, 3, 3);
    // Only the centre weight meets the single pixel: 5 * 3 = 15.
    EXPECT_EQ(out(0), 15.0);
}

TEST(VPreProcConvolver, EvenKernelSumsTheRowAndColumnBefore)
{
    const VArray image = random_values(4, 5, 1, -3, 3, 5);
    const double k[4] = {1.5, -2.0, 0.25, 3.0};
    VArray out(4, 5);
    VPreProcConvolver::convolve_with_kernel_data(image, out, k, 2, 2);
    // Only negative indices need a check: a 2x2 kernel reaches one row up and one column left,
    // never beyond (i, j). At (0, 0) just image(0, 0) * 1.5 remains.
    auto at = [&](int r, int c) { return (r < 0 || c < 0) ? 0.0 : image(r, c); };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j) {
            // K[1][1] K[1][0] K[0][1] K[0][0] over (i-1,j-1) (i-1,j) (i,j-1) (i,j).
            const double want = at(i - 1, j - 1) * k[3] + at(i - 1, j) * k[2] + at(i, j - 1) * k[1] + at(i, j) * k[0];
            EXPECT_NEAR(out(i, j), want, 1e-12) << i << "," << j;
        }
}

TEST(VPreProcConvolver, OnlyTheCommonLayersAreFiltered)
{
    const VArray image = random_values(4, 4, 3, 0, 10, 9);
    // One destination layer against three in the source: layer 0 must come out as in the full run,
    // and the other two are skipped.
    VArray out(4, 4, 1);
    VPreProcConvolver::convolve_with_kernel_data(image, out, box_kernel, 3, 3);
    VArray wide(4, 4, 3);
    VPreProcConvolver::convolve_with_kernel_data(image, wide, box_kernel, 3, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out(r, c, 0), wide(r, c, 0));
}

TEST(VPreProcConvolver, RefusedInputsLeaveTheDestinationAlone)
{
    const VArray image = random_values(4, 4, 1, 0, 10, 3);
    const VArray fill = random_values(4, 4, 1, 50, 60, 4);
    const VArrayInt int_kernel(VPreProcConvolver::make_kernel(box_kernel, 3, 3));
    const VImage byte_kernel(VPreProcConvolver::make_kernel(box_kernel, 3, 3));
    const VArray kernel = VPreProcConvolver::make_kernel(box_kernel, 3, 3);
    struct Case
    {
        const char* what;
        const VArrayBase* kernel;
        int dest_rows, dest_cols;
    };
    const Case cases[] = {{"int kernel", &int_kernel, 4, 4},
                          {"byte kernel", &byte_kernel, 4, 4},
                          {"smaller destination", &kernel, 3, 4},
                          {"larger destination", &kernel, 4, 6}};
    for (const Case& c : cases) {
        // Starts from values between 50 and 60, so a destination that was cleared or written with
        // small sums would be noticed.
        VArray out = random_values(c.dest_rows, c.dest_cols, 1, 50, 60, 4);
        const VArray before(out);
        VPreProcConvolver::convolve(image, out, *c.kernel);
        for (int i = 0; i < out.inq_no_elements(); ++i)
            ASSERT_EQ(out(i), before(i)) << c.what;
    }
    // A typed instance handed arrays of other element types does nothing.
    VArray out(fill);
    // The image holds doubles but the instance expects a float source.
    VPreProcConvolver::convolve_typed<float, double, double>(image, out, kernel);
    for (int i = 0; i < out.inq_no_elements(); ++i)
        ASSERT_EQ(out(i), fill(i));
}

TEST(VPreProcConvolver, InteriorAndBorderPathsMatchThePlainLoop)
{
    // The plain loop of the rule, written here, against the fast paths.
    const VArray image = random_values(9, 23, 1, -50, 50, 21);
    const VArray kernel = random_values(5, 5, 1, -1, 1, 22);
    VArray out(9, 23);
    VPreProcConvolver::convolve(image, out, kernel);
    const int kr = 5, kc = 5, hr = 2, hc = 2, h = 9, w = 23;
    for (int i = 0; i < h; ++i)
        for (int k = 0; k < w; ++k) {
            // a0 to a1 are the kernel rows that fall inside the image. At i = 0 they run from 2 to
            // 4, and at i = 8 from 0 to 2, reading image rows 6 to 8; b0 and b1 do the same for
            // columns.
            const int a0 = i < hr ? hr - i : 0;
            const int a1 = i + hr < h ? kr : h - i + hr;
            const int b0 = k < hc ? hc - k : 0;
            const int b1 = k + hc < w ? kc : w - k + hc;
            double acc = 0.0;
            // The order of the additions matters, because the check below asks for exact equality
            // and floating-point sums depend on their order. A fast path that adds in another
            // order would fail here.
            for (int a = a0; a < a1; ++a)
                for (int b = b0; b < b1; ++b)
                    acc = acc + image(i - hr + a, k - hc + b) * kernel(kr - 1 - a, kc - 1 - b);
            ASSERT_EQ(out(i, k), acc) << i << "," << k;
        }
}
