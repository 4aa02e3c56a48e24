// The Gabor descriptor and the recursive Gabor filter bank: the recursion
// against a direct convolution with the sampled Gabor kernel, the steady
// state at frequency 0, the 2-D bank against OpenCV's Gabor kernel, the
// default descriptor's sampling and refused banks.

#include "Vision/OrvixVisionLib/Features/VPreprocGabor.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorGabor.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "ReportCapture.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <complex>
#include <random>

using namespace OrvixVisionLib;

namespace {

VArray random_image(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = double(rng() % 256);
    return a;
}

// The sampled Gabor kernel: a unit-sum Gaussian times exp(i omega t).
std::complex<double> gabor(double t, double sigma, double omega)
{
    return std::exp(-t * t / (2 * sigma * sigma)) / (std::sqrt(2 * M_PI) * sigma) * std::polar(1.0, omega * t);
}

} // namespace

TEST(VPreprocGabor, LineFilterApproximatesDirectConvolution)
{
    // The impulse response of the recursion against the sampled Gabor kernel.
    // The published third-order recursion matches the Gaussian to within a
    // few percent (relative RMS error; its tails are a little heavier, its
    // peak within 4%); the modulation is exact, so the error does not depend
    // on the frequency.
    const int n = 401;
    for (double sigma : {3.0, 6.0, 12.0, 20.0}) {
        double first_error = -1;
        for (double omega : {0.0, 2 * M_PI / (sigma * 0.7), 0.3, -1.1}) {
            VPreprocGabor bank;
            std::vector<double> re(n), im(n), impulse(n, 0.0);
            impulse[n / 2] = 1.0;
            bank.filter_line_real(impulse.data(), n, 1, re.data(), im.data(), 1, omega, sigma);
            double error = 0, energy = 0;
            for (int i = 0; i < n; ++i) {
                const std::complex<double> k = gabor(i - n / 2, sigma, omega);
                error += std::norm(std::complex<double>(re[std::size_t(i)], im[std::size_t(i)]) - k);
                energy += std::norm(k);
            }
            const double relative = std::sqrt(error / energy);
            EXPECT_LT(relative, 0.05) << sigma << " " << omega;
            EXPECT_NEAR(re[n / 2], 1 / (std::sqrt(2 * M_PI) * sigma), 0.04 / (std::sqrt(2 * M_PI) * sigma)) << sigma;
            if (first_error < 0)
                first_error = relative;
            EXPECT_NEAR(relative, first_error, 1e-6) << "the error depends on the frequency " << omega;
            // Shifted impulses give shifted responses away from the ends.
            std::vector<double> re2(n), im2(n), shifted(n, 0.0);
            shifted[n / 2 + 9] = 1.0;
            bank.filter_line_real(shifted.data(), n, 1, re2.data(), im2.data(), 1, omega, sigma);
            for (int i = 100; i < 300; ++i) {
                ASSERT_NEAR(re2[std::size_t(i + 9)], re[std::size_t(i)], 1e-9);
                ASSERT_NEAR(im2[std::size_t(i + 9)], im[std::size_t(i)], 1e-9);
            }
        }
    }
}

TEST(VPreprocGabor, SteadyStateAtFrequencyZero)
{
    for (double sigma : {0.5, 1.0, 3.0, 3.556, 7.5, 20.0}) {
        VPreprocGabor bank;
        std::vector<double> line(50, 42.0), re(50), im(50);
        bank.filter_line_real(line.data(), 50, 1, re.data(), im.data(), 1, 0.0, sigma);
        for (int i = 0; i < 50; ++i) {
            EXPECT_NEAR(re[std::size_t(i)], 42.0, 1e-9) << sigma;
            EXPECT_NEAR(im[std::size_t(i)], 0.0, 1e-12) << sigma;
        }
        // The complex form in place, with a constant imaginary part too.
        std::vector<double> a(50, 3.0), b(50, -5.0);
        bank.filter_line_complex(a.data(), b.data(), 50, 1, 0.0, sigma);
        for (int i = 0; i < 50; ++i) {
            EXPECT_NEAR(a[std::size_t(i)], 3.0, 1e-9);
            EXPECT_NEAR(b[std::size_t(i)], -5.0, 1e-9);
        }
    }
}

TEST(VPreprocGabor, BankMatchesOpenCvGaborKernel)
{
    const VArray image = random_image(90, 100, 7);
    cv::Mat m(90, 100, CV_64F);
    for (int r = 0; r < 90; ++r)
        for (int c = 0; c < 100; ++c)
            m.at<double>(r, c) = image(r, c);
    const double n = 0.7;
    struct Case
    {
        double sigma, theta;
    };
    for (const Case c : {Case{3, 0}, Case{4, M_PI / 4}, Case{6, M_PI / 8}, Case{5, 3 * M_PI / 8}}) {
        VPreprocGabor bank;
        const VArray f = bank.compute_single(image, c.sigma, c.theta, n);
        ASSERT_EQ(f.inq_no_layers(), 2);
        const int half = int(std::ceil(4 * c.sigma));
        // OpenCV's kernel peaks at 1: scaled to the unit-sum Gaussian.
        cv::Mat k = cv::getGaborKernel(cv::Size(2 * half + 1, 2 * half + 1), c.sigma, c.theta, c.sigma * n, 1.0, 0.0, CV_64F);
        k *= 1.0 / (2 * M_PI * c.sigma * c.sigma);
        cv::Mat reference;
        cv::filter2D(m, reference, CV_64F, k);
        double error = 0, energy = 0;
        for (int r = half; r < 90 - half; ++r)
            for (int col = half; col < 100 - half; ++col) {
                const double e = f(r, col, 0) - reference.at<double>(r, col);
                error += e * e;
                energy += reference.at<double>(r, col) * reference.at<double>(r, col);
            }
        // Two passes of the recursion: about twice the error of one.
        EXPECT_LT(std::sqrt(error / energy), 0.08) << c.sigma << " " << c.theta;
    }
}

TEST(VPreprocGabor, Refusals)
{
    VPreprocGabor bank;
    struct Case
    {
        const char* name;
        VArray image;
        double sd;
        double n;
    };
    const Case cases[] = {
        {"two layers", VArray(8, 8, 2), 2, 0.7},
        {"empty", VArray(), 2, 0.7},
        {"two rows", VArray(2, 8), 2, 0.7},
        {"two columns", VArray(8, 2), 2, 0.7},
        {"sd 0", VArray(8, 8), 0, 0.7},
        {"negative sd", VArray(8, 8), -3, 0.7},
        {"wavelengths 0", VArray(8, 8), 2, 0},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        EXPECT_TRUE(bank.compute_single(c.image, c.sd, 0.0, c.n).is_empty()) << c.name;
        EXPECT_EQ(capture.count(), 1) << c.name;
    }
    ReportCapture capture;
    EXPECT_TRUE(bank.compute(VArray(8, 8), VArray(2, 1), VArray(3, 1), 0.7).is_empty());
    EXPECT_EQ(capture.last(), "VPreProcGabor::compute -- the standard deviation and orientations must be vectors of same size\n");
}

TEST(VRegionDescriptorGabor, DefaultSampling)
{
    VRegionDescriptorGabor d;
    const VArray image = random_image(64, 64, 1);
    ASSERT_TRUE(d.train(image));
    ASSERT_EQ(d.inq_descriptor_length(), 800);
    const VArray v = d.compute(image);
    ASSERT_EQ(v.inq_no_rows(), 800);
    // The first filter (3, 0): real layer at x = 3, 15, ..., 63 (outer) and
    // y likewise (inner), then the imaginary layer.
    VPreprocGabor bank;
    const VArray f = bank.compute_single(image, 3.0, 0.0, 0.7);
    EXPECT_EQ(v(0), f(3, 3, 0));
    EXPECT_EQ(v(1), f(15, 3, 0));
    EXPECT_EQ(v(6), f(3, 15, 0));
    EXPECT_EQ(v(36), f(3, 3, 1));
    // The second filter starts after eight copies of the first: 8 * 72.
    const VArray f2 = bank.compute_single(image, 6.0, M_PI / 8, 0.7);
    EXPECT_EQ(v(576), f2(6, 6, 0));
    // Colour regions are made grey first.
    VArray colour(64, 64, 3);
    for (int l = 0; l < 3; ++l)
        colour.set_layer(l, image);
    EXPECT_EQ(d.compute(colour), d.compute(colour.inq_rgb_to_gray()));
    // One pixel larger: refused, whatever fixed_size holds.
    ReportCapture capture;
    EXPECT_TRUE(d.compute(random_image(64, 65, 2)).is_empty());
    EXPECT_EQ(capture.last(), "VRegionDescriptorGabor::compute -- the input image does not match the stored size\n");
}

TEST(VRegionDescriptorGabor, LengthsAndRefusedBanks)
{
    VRegionDescriptorGabor d;
    VArray sd(3, 1), orientation(3, 1);
    sd(0) = 2;
    sd(1) = 20;  // at least the width: no samples
    sd(2) = 12;  // at least the height but below the width: none either
    d.set_region_size(10, 16, false);
    ASSERT_TRUE(d.set_filters(sd, orientation));
    // sd 2, step 8: x = 2, 10 and y = 2 -> 2 * 2 * 1.
    EXPECT_EQ(d.inq_descriptor_length(), 4);
    EXPECT_EQ(d.compute(random_image(10, 16, 3)).inq_no_rows(), 4);
    ReportCapture capture;
    VArray zero = sd;
    zero(0) = 0;
    EXPECT_FALSE(d.set_filters(zero, orientation));
    EXPECT_FALSE(d.set_filters(sd, VArray(2, 1)));
    EXPECT_FALSE(d.set_sampling_factor(0));
    EXPECT_FALSE(d.set_sampling_factor(-1));
    EXPECT_EQ(capture.count(), 4);
    EXPECT_EQ(d.inq_descriptor_length(), 4);
    // A region under three rows: no descriptor.
    d.set_region_size(2, 16, false);
    EXPECT_TRUE(d.compute(random_image(2, 16, 4)).is_empty());
    // The component XML round trip keeps the bank.
    d.set_region_size(10, 16, false);
    const ParsedNode parsed(d.write_component_node("gabor.xml"));
    const auto read =
        std::dynamic_pointer_cast<VRegionDescriptorGabor>(VPipelineComponentBase::read_component(parsed.root, true));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->inq_sd(), sd);
    const VArray image = random_image(10, 16, 5);
    EXPECT_EQ(read->compute(image), d.compute(image));
}
