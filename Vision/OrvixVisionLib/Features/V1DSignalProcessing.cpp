/*
 * Applies short fixed kernels to a sampled signal, for finite-difference derivatives and for
 * Gaussian smoothing and detrending. Each public function only builds its kernel and divisor; one
 * shared correlation does the arithmetic, so the handling of ends and short signals is the same
 * for all of them.
 */
#include "Vision/OrvixVisionLib/Features/V1DSignalProcessing.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

// out[i] = sum_j kernel[j] signal[i - h + j] / divisor for h <= i < n - h,
// zero elsewhere; an empty kernel leaves every value zero.
VArray correlate_centred(const VArray& signal, const std::vector<double>& kernel, double divisor)
{
    VArray out = VArray::zeros_array(signal);
    const int n = signal.inq_no_elements();
    // The kernels here have 3, 5 or 7 entries, so h is 1, 2 or 3 and kernel[h] lines up with
    // sample i.
    const int h = static_cast<int>(kernel.size()) / 2;
    if (kernel.empty())
        return out;
    // These bounds keep i - h + j inside the signal. With n = 5 and 7 taps, h is 3 and the loop
    // would run from 3 to below 2, so nothing is written.
    for (int i = h; i < n - h; ++i) {
        double sum = 0.0;
        for (int j = 0; j < static_cast<int>(kernel.size()); ++j)
            sum += kernel[static_cast<std::size_t>(j)] * signal(i - h + j);
        out(i) = sum / divisor;
    }
    return out;
}

} // namespace

VArray V1DSignalProcessing::calculate_first_derivative(const VArray& signal, double step, int accuracy)
{
    std::vector<double> kernel;
    switch (accuracy) {
    case 2:
        kernel = {-0.5, 0.0, 0.5};
        break;
    case 4:
        kernel = {1.0 / 12.0, -2.0 / 3.0, 0.0, 2.0 / 3.0, -1.0 / 12.0};
        break;
    case 6:
        kernel = {-1.0 / 60.0, 3.0 / 20.0, -3.0 / 4.0, 0.0, 3.0 / 4.0, -3.0 / 20.0, 1.0 / 60.0};
        break;
    default:
        // The kernel stays empty here, which correlate_centred turns into zeros, so no early
        // return is needed.
        report_diagnostic("V1DSignalProcessing::calculate_first_derivative: incorrect choice of accuracy\n");
        break;
    }
    return correlate_centred(signal, kernel, step);
}

VArray V1DSignalProcessing::calculate_second_derivative(const VArray& signal, double divisor, int accuracy)
{
    std::vector<double> kernel;
    switch (accuracy) {
    case 2:
        kernel = {1.0, -2.0, 1.0};
        break;
    case 4:
        // On samples i * i around i = 0 the outer pair gives -8/12 and the inner pair 8/3, which
        // sum to the expected 2.
        kernel = {-1.0 / 12.0, 4.0 / 3.0, -5.0 / 2.0, 4.0 / 3.0, -1.0 / 12.0};
        break;
    case 6:
        kernel = {1.0 / 90.0, -3.0 / 20.0, 3.0 / 2.0, -49.0 / 18.0, 3.0 / 2.0, -3.0 / 20.0, 1.0 / 90.0};
        break;
    default:
        report_diagnostic("V1DSignalProcessing::calculate_second_derivative: incorrect choice of accuracy\n");
        break;
    }
    return correlate_centred(signal, kernel, divisor);
}

namespace {

std::vector<double> gaussian_taps(double sigma)
{
    std::vector<double> taps(7);
    const double variance = sigma * sigma;
    // The density is sampled at distances -3 to 3 and cut off there, so wide Gaussians lose
    // weight. With sigma = 3 the taps sum to about 0.76 and a constant 100 is smoothed to about
    // 76. Sigma must not be zero, as the variance is a divisor.
    for (int i = 0; i < 7; ++i)
        taps[static_cast<std::size_t>(i)] =
            std::exp(-(i - 3.0) * (i - 3.0) / (2.0 * variance)) / std::sqrt(2.0 * 3.141592653589793 * variance);
    return taps;
}

} // namespace

VArray gaussian_smooth_signal(const VArray& signal, double sigma)
{
    return correlate_centred(signal, gaussian_taps(sigma), 1.0);
}

VArray gaussian_detrend_signal(const VArray& signal, double sigma)
{
    std::vector<double> taps = gaussian_taps(sigma);
    for (double& t : taps)
        t = -t;
    // Index 3 is the centre tap, so adding 1 there puts the sample itself back.
    taps[3] += 1.0;
    return correlate_centred(signal, taps, 1.0);
}

} // namespace OrvixVisionLib
