// The Gaussian, box and Laplacian filters against OpenCV, a naive box
// reference and a dense Eigen least-squares solve.

#include "Vision/OrvixVisionLib/Features/BoxBlurGaussian.h"
#include "Vision/OrvixVisionLib/Features/GaussianSmoother.h"
#include "Vision/OrvixVisionLib/Features/LaplacianFilters.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Draws uniform values in element order from a fixed seed, so equal arguments rebuild an equal
// array. GaussianFormsEqualOpenCV relies on this to show that the blur left its input alone.
VArray random_array(int rows, int cols, int layers, unsigned seed, double low = 0.0, double high = 255.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(low, high);
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = u(rng);
    return a;
}

VImage random_image(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 rng(seed);
    VImage image(rows, cols, layers);
    // Keeping the low 8 bits of each draw covers the byte values 0 to 255 evenly.
    for (int i = 0; i < image.inq_no_elements(); ++i)
        *image.inq_ptr(i) = static_cast<unsigned char>(rng() & 0xFF);
    return image;
}

// Layers lie one after another, each in row order, so layer 2 of a 31 x 27 array starts at element
// 2 * 837 = 1674. The first Mat only points into the array, and its constructor takes a non-const
// pointer, hence the const_cast; the clone then gives the result memory of its own.
cv::Mat layer_of(const VArray& a, int l)
{
    return cv::Mat(a.inq_no_rows(), a.inq_no_cols(), CV_64F,
                   const_cast<double*>(a.inq_data_ptr() + static_cast<std::size_t>(l) * a.inq_no_rows() * a.inq_no_cols()))
        .clone();
}

// The box pass of the rule, one window sum per output element.
void naive_box_line(const unsigned char* in, unsigned char* out, int n, int stride, int r)
{
    const float scale = 1.0f / float(2 * r + 1);
    for (int j = 0; j < n; ++j) {
        int sum = 0;
        // Clamping the index repeats the end values: with n = 3 and r = 2, the window at j = 0
        // adds elements 0, 0, 0, 1 and 2.
        for (int t = j - r; t <= j + r; ++t)
            sum += in[static_cast<std::size_t>(std::clamp(t, 0, n - 1)) * stride];
        // The result is cut off, not rounded: with r = 1 a sum of 5 gives 1.67 and is stored as 1.
        // The filter is compared byte for byte, so rounding here instead would cause differences
        // of one. A stride of 1 walks along a row, a stride of the width down a column.
        out[static_cast<std::size_t>(j) * stride] = static_cast<unsigned char>(int(float(sum) * scale));
    }
}

// Each of the three passes goes over the rows from a into b and then over the columns from b back
// into a, so a holds the result after every pass. The radii come from the library's
// box_blur_radii, so this reference checks the filtering, while BoxBlurRadii checks the radii.
VImage naive_box_blur(const VImage& image, int sigma)
{
    int radii[3];
    box_blur_radii(sigma, radii);
    VImage out(image);
    const int w = image.inq_no_cols(), h = image.inq_no_rows();
    std::vector<unsigned char> a(static_cast<std::size_t>(w) * h), b(a.size());
    for (int l = 0; l < image.inq_no_layers(); ++l) {
        std::memcpy(a.data(), image.inq_ptr(0, 0, l), a.size());
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < h; ++i)
                naive_box_line(a.data() + static_cast<std::size_t>(i) * w, b.data() + static_cast<std::size_t>(i) * w, w, 1, radii[k]);
            for (int c = 0; c < w; ++c)
                naive_box_line(b.data() + c, a.data() + c, h, w, radii[k]);
        }
        std::memcpy(out.inq_ptr(0, 0, l), a.data(), a.size());
    }
    return out;
}

} // namespace

TEST(SmoothingFilters, KernelSizeRule)
{
    const struct
    {
        double sigma;
        int size;
    } cases[] = {{0.4, 1}, {1, 3}, {2, 5}, {4, 11}, {8, 21}, {1.3, 3}, {1.6, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(gaussian_kernel_size(c.sigma), c.size) << c.sigma;
}

TEST(SmoothingFilters, GaussianFormsEqualOpenCV)
{
    const VArray array = random_array(31, 27, 3, 5);
    const VImage image = random_image(31, 27, 3, 6);
    for (double sigma : {0.4, 1.0, 2.0, 4.0, 8.0}) {
        const int k = gaussian_kernel_size(sigma);
        const VArray blurred = blur_layers(array, sigma);
        const VImage blurred_image = blur_image(image, sigma);
        for (int l = 0; l < 3; ++l) {
            cv::Mat want;
            cv::GaussianBlur(layer_of(array, l), want, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
            const cv::Mat got = layer_of(blurred, l);
            // NORM_INF is the largest absolute difference, so 0.0 demands equal values in every
            // element. That needs the same kernel size, sigma and repeated border on both sides.
            ASSERT_EQ(cv::norm(want, got, cv::NORM_INF), 0.0) << sigma;
            // This header shares the image's memory without copying it; the blur writes to
            // want_bytes, so the image is only read.
            cv::Mat bytes(31, 27, CV_8U, const_cast<unsigned char*>(image.inq_ptr(0, 0, l)));
            cv::Mat want_bytes;
            cv::GaussianBlur(bytes, want_bytes, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
            cv::Mat got_bytes(31, 27, CV_8U, const_cast<unsigned char*>(blurred_image.inq_ptr(0, 0, l)));
            ASSERT_EQ(cv::norm(want_bytes, got_bytes, cv::NORM_INF), 0.0) << sigma;
        }
        // The byte buffer form blurs one plane in place.
        VImage plane(31, 27);
        // Copies just the first layer, 31 * 27 = 837 bytes, and the result is compared with the
        // first layer of the blurred image.
        std::memcpy(plane.inq_data_ptr(), image.inq_data_ptr(), 31 * 27);
        blur_byte_buffer(plane.inq_data_ptr(), 31, 27, sigma);
        EXPECT_EQ(std::memcmp(plane.inq_data_ptr(), blurred_image.inq_data_ptr(), 31 * 27), 0);
    }
    // The input stays as it was.
    EXPECT_EQ(array(5, 5, 1), random_array(31, 27, 3, 5)(5, 5, 1));
}

TEST(SmoothingFilters, Blur3DAlsoBlursAcrossLayers)
{
    const VArray array = random_array(6, 5, 7, 8);
    const double sigma = 1.0;
    const VArray planar = blur_array(array, sigma);
    const VArray got = blur_array_3d(array, sigma);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c) {
            // The layer values at one position are laid out as a 1 x 7 row and blurred along it,
            // with 3 being the kernel size for sigma 1. Starting from the planar result and
            // comparing exactly pins the order: planes first, then layers.
            cv::Mat row(1, 7, CV_64F);
            for (int l = 0; l < 7; ++l)
                row.at<double>(0, l) = planar(r, c, l);
            cv::Mat want;
            cv::GaussianBlur(row, want, cv::Size(3, 1), sigma, 0.0, cv::BORDER_REPLICATE);
            for (int l = 0; l < 7; ++l)
                ASSERT_EQ(got(r, c, l), want.at<double>(0, l));
        }
}

TEST(SmoothingFilters, BoxBlurRadii)
{
    int radii[3];
    // By the rule worked out below: sqrt(5) = 2.24 -> 1 (odd), 3; m = ((4 - 5 - 3) * 3) / -8 = 1
    // after truncation. One pass of width 1 and two of width 3 have the radii 0, 1 and 1.
    box_blur_radii(1, radii);
    EXPECT_EQ(radii[0], 0);
    EXPECT_EQ(radii[1], 1);
    EXPECT_EQ(radii[2], 1);
    box_blur_radii(3, radii);
    // sqrt(37) = 6.08 -> 5 (odd), 7; m = ((36 - 45 - 3) * 3) / -24 = 1.
    EXPECT_EQ(radii[0], 2);
    EXPECT_EQ(radii[1], 3);
    EXPECT_EQ(radii[2], 3);
}

TEST(SmoothingFilters, BoxBlurEqualsANaiveReferenceAtAnyThreadCount)
{
    const VImage image = random_image(300, 257, 2, 12);
    const VImage small = random_image(5, 3, 1, 13);
    // The thread count is a setting that outlives this test, so it is saved here and put back
    // after the loops.
    const int previous = omp_get_max_threads();
    for (int sigma : {1, 3, 6}) {
        const VImage want = naive_box_blur(image, sigma);
        const VImage want_small = naive_box_blur(small, sigma);
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            const VImage got = box_blur_gaussian(image, sigma);
            ASSERT_EQ(std::memcmp(got.inq_data_ptr(), want.inq_data_ptr(), static_cast<std::size_t>(got.inq_no_elements())), 0)
                << "sigma " << sigma << " threads " << threads;
            // Radii wider than the image repeat the end values.
            const VImage got_small = box_blur_gaussian(small, sigma);
            // The small image is 5 x 3, hence 15 bytes. At sigma 6 the radii reach 6, so a window
            // spans the whole image and clamping supplies the rest.
            ASSERT_EQ(std::memcmp(got_small.inq_data_ptr(), want_small.inq_data_ptr(), 15), 0) << sigma;
        }
    }
    omp_set_num_threads(previous);
}

TEST(SmoothingFilters, ZeroBorderLaplacianEqualsFilter2D)
{
    const VArray array = random_array(9, 11, 2, 21, -5, 5);
    const VArray got = laplacian_zero_border(array);
    // The kernel is symmetric, so it makes no difference that filter2D correlates instead of
    // convolving. BORDER_CONSTANT takes the values outside the layer as zero.
    const cv::Mat kernel = (cv::Mat_<double>(3, 3) << 0, 1, 0, 1, -4, 1, 0, 1, 0);
    for (int l = 0; l < 2; ++l) {
        cv::Mat want;
        cv::filter2D(layer_of(array, l), want, CV_64F, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
        EXPECT_LT(cv::norm(want, layer_of(got, l), cv::NORM_INF), 1e-12);
    }
    // A constant: 0 inside, -v along the edges, -2v at the corners.
    VArray flat(4, 5);
    // With v = 3 an edge element has three neighbours, 3 * 3 - 4 * 3 = -3, and a corner has two, 2
    // * 3 - 4 * 3 = -6.
    flat.fill(3.0);
    const VArray l = laplacian_zero_border(flat);
    EXPECT_EQ(l(1, 2), 0.0);
    EXPECT_EQ(l(0, 2), -3.0);
    EXPECT_EQ(l(0, 0), -6.0);
    EXPECT_EQ(l(3, 4), -6.0);
    // With the mean removed a constant layer gives zeros.
    VArray flat3(4, 5, 3);
    flat3.fill(7.5);
    EXPECT_TRUE(mean_removed_laplacian(flat3).inq_is_zero());
}

TEST(SmoothingFilters, LaplacianLayersEqualOpenCV)
{
    const VArray array = random_array(8, 7, 3, 31);
    const VArray got = laplacian_layers(array);
    for (int l = 0; l < 3; ++l) {
        cv::Mat want;
        // An aperture of 1 selects the kernel with -4 in the middle and 1 at its four neighbours.
        // BORDER_DEFAULT mirrors the layer at its edges, unlike the zero border tested above, and
        // a depth of -1 keeps doubles.
        cv::Laplacian(layer_of(array, l), want, -1, 1, 1.0, 0.0, cv::BORDER_DEFAULT);
        EXPECT_EQ(cv::norm(want, layer_of(got, l), cv::NORM_INF), 0.0);
    }
}

TEST(SmoothingFilters, ReconstructionRoundTripAndDenseSolve)
{
    // A picture summing to zero comes back from its Laplacian.
    VArray x = random_array(7, 9, 1, 41, -10, 10);
    // The reconstruction aims at a picture that sums to zero and then adds the offset, so x must
    // lose its mean first to come back as x + 2.5.
    const double mean = x.inq_mean();
    for (int i = 0; i < x.inq_no_elements(); ++i)
        x(i) -= mean;
    const VArray back = reconstruct_from_laplacian(laplacian_zero_border(x), 2.5);
    ASSERT_EQ(back.inq_no_rows(), 7);
    for (int i = 0; i < x.inq_no_elements(); ++i)
        EXPECT_NEAR(back(i), x(i) + 2.5, 1e-9);

    // Any right-hand side: the dense least-squares solution.
    const int rows = 5, cols = 6, n = rows * cols;
    const VArray l = random_array(rows, cols, 1, 42, -3, 3);
    // One Laplacian equation per element, and a last row of ones whose right side stays 0, asking
    // the picture to sum to zero. That makes 31 equations for 30 unknowns, which the QR solve
    // answers in the least-squares sense.
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n + 1, n);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(n + 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int p = r * cols + c;
            a(p, p) = -4;
            // A neighbour outside the picture gets no entry, which equals taking it as zero, as
            // laplacian_zero_border does. Without the column tests, p - 1 and p + 1 would run into
            // the row above or below.
            if (r > 0) a(p, p - cols) = 1;
            if (r + 1 < rows) a(p, p + cols) = 1;
            if (c > 0) a(p, p - 1) = 1;
            if (c + 1 < cols) a(p, p + 1) = 1;
            a(n, p) = 1;
            b[p] = l(r, c);
        }
    const Eigen::VectorXd dense = a.colPivHouseholderQr().solve(b);
    const VArray sparse = reconstruct_from_laplacian(l, 0.0);
    for (int p = 0; p < n; ++p)
        EXPECT_NEAR(sparse(p), dense[p], 1e-9);

    // Three layers with their offsets.
    VArray rgb(rows, cols, 3);
    for (int k = 0; k < 3; ++k)
        rgb.set_layer(k, l);
    const VArray three = reconstruct_from_laplacian_rgb(rgb, 0, 10, 200);
    ASSERT_EQ(three.inq_no_layers(), 3);
    EXPECT_NEAR(three(2, 3, 1), dense[2 * cols + 3] + 10, 1e-9);
    EXPECT_NEAR(three(2, 3, 2), dense[2 * cols + 3] + 200, 1e-9);
    // A single layer is refused with an empty result, because the RGB form needs three.
    EXPECT_TRUE(reconstruct_from_laplacian_rgb(l, 0, 0, 0).is_empty());
}
