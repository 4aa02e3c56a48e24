/*
 * Filters an image with a bank of complex Gabor filters, using recursions along rows and then
 * columns. compute checks its input, sizes the line buffer, stores the filter parameters in
 * members and calls filter_all, which relies on all of these being set. For each filter the row
 * pass turns real samples into a complex response, and the column pass refines that response in
 * place. Both copy a line into line_re, where recurse runs forward and then backward over it.
 */
#include "Vision/OrvixVisionLib/Features/VPreprocGabor.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace OrvixVisionLib {

namespace {

using complex = std::complex<double>;

// The recursion's coefficients for one standard deviation and frequency.
struct Coefficients
{
    // Weights of the values one, two and three steps back in the recursion.
    complex c1, c2, c3;
    complex p;  // 1 + c1 + c2 + c3
    // Scale of both passes together; the forward pass runs unscaled and the backward pass applies
    // it.
    double gain = 0.0;
};

// Computes real smoothing weights b1 to b3 from sigma, then rotates them by one, two and three
// times omega to move the pass band to that frequency.
Coefficients coefficients(double sigma, double omega)
{
    // The two branches nearly meet at 3.556, giving 2.5091 and about 2.5094. At min_sd, 0.5, q is
    // about 0.046 and still positive.
    const double q = sigma >= 3.556 ? 2.5091 + 0.9804 * (sigma - 3.556) : 0.0561 * sigma * sigma + 0.5784 * sigma - 0.2568;
    const double scale = (q + 1.1668) * (q * q + 2.21566 * q + 3.2037296485);
    const double b1 = -q * (3 * q * q + 6.76492 * q + 5.7889617365) / scale;
    const double b2 = q * q * (3 * q + 3.38246) / scale;
    const double b3 = -q * q * q / scale;
    // g equals 1 + b1 + b2 + b3, so a signal at exactly the frequency omega keeps its amplitude.
    const double g = 3.7381117538698008 / scale;
    Coefficients c;
    c.c1 = b1 * std::polar(1.0, omega);
    c.c2 = b2 * std::polar(1.0, 2 * omega);
    c.c3 = b3 * std::polar(1.0, 3 * omega);
    c.p = 1.0 + c.c1 + c.c2 + c.c3;
    c.gain = g * g;
    return c;
}

// Forward then backward recursion over u (already holding the input), into
// the strided outputs.
void recurse(const Coefficients& k, complex* u, int n, double* out_re, double* out_im, int stride)
{
    // Starts from the steady state for a line that was constant at u[0] before its start: a
    // constant x settles at x / (1 + c1 + c2 + c3). This writes three elements, hence the minimum
    // length of 3.
    u[0] = u[1] = u[2] = u[0] / k.p;
    for (int i = 3; i < n; ++i)
        u[i] = u[i] - (k.c1 * u[i - 1] + k.c2 * u[i - 2] + k.c3 * u[i - 3]);
    // Running backward reverses the phase steps, so the weights are conjugated.
    const complex d1 = std::conj(k.c1), d2 = std::conj(k.c2), d3 = std::conj(k.c3);
    const complex last = k.gain * u[n - 1] / std::conj(k.p);
    complex y1 = last, y2 = last, y3 = last;
    // The last three outputs share the steady state for a constant u[n - 1]; with n = 3 they are
    // the whole line.
    for (int i = n - 1; i >= n - 3; --i) {
        out_re[static_cast<std::ptrdiff_t>(i) * stride] = last.real();
        out_im[static_cast<std::ptrdiff_t>(i) * stride] = last.imag();
    }
    for (int i = n - 4; i >= 0; --i) {
        const complex y = k.gain * u[i] - (d1 * y1 + d2 * y2 + d3 * y3);
        out_re[static_cast<std::ptrdiff_t>(i) * stride] = y.real();
        out_im[static_cast<std::ptrdiff_t>(i) * stride] = y.imag();
        // y1, y2 and y3 hold the outputs at i + 1, i + 2 and i + 3, so the shift must start with
        // the oldest.
        y3 = y2;
        y2 = y1;
        y1 = y;
    }
}

} // namespace

void VPreprocGabor::reserve_lines(int rows, int cols)
{
    // Repeated calls with one image size reuse the buffers. A complex sample takes two doubles,
    // hence 2 * n.
    if (cols != last_cols || rows != last_rows || line_re.empty()) {
        last_cols = cols;
        last_rows = rows;
        const std::size_t n = static_cast<std::size_t>(std::max(rows, cols));
        line_re.assign(2 * n, 0.0);
        line_im.assign(2 * n, 0.0);
    }
}

void VPreprocGabor::filter_line_real(const double* in, int n, int in_stride, double* out_re, double* out_im,
                                     int out_stride, double omega_in, double sigma)
{
    if (n < 3)
        return;
    // Needed when the method is called directly, without compute having sized the buffer.
    if (line_re.size() < 2 * static_cast<std::size_t>(n))
        line_re.assign(2 * static_cast<std::size_t>(n), 0.0);
    complex* u = reinterpret_cast<complex*>(line_re.data());
    for (int i = 0; i < n; ++i)
        u[i] = in[static_cast<std::ptrdiff_t>(i) * in_stride];
    recurse(coefficients(sigma, omega_in), u, n, out_re, out_im, out_stride);
}

void VPreprocGabor::filter_line_complex(double* re, double* im, int n, int stride, double omega_in, double sigma)
{
    if (n < 3)
        return;
    if (line_re.size() < 2 * static_cast<std::size_t>(n))
        line_re.assign(2 * static_cast<std::size_t>(n), 0.0);
    complex* u = reinterpret_cast<complex*>(line_re.data());
    for (int i = 0; i < n; ++i)
        u[i] = complex(re[static_cast<std::ptrdiff_t>(i) * stride], im[static_cast<std::ptrdiff_t>(i) * stride]);
    // The forward pass is complete before the backward pass writes, so the
    // output may be the input.
    recurse(coefficients(sigma, omega_in), u, n, re, im, stride);
}

VArray VPreprocGabor::compute(const VArray& image, const VArray& sd, const VArray& orientation,
                              double no_wavelength_per_sd)
{
    if (image.inq_no_layers() >= 2) {
        report_diagnostic("VPreprocGabor::compute -- the number of layers must be one\n");
        return VArray();
    }
    if (sd.is_empty() || !sd.is_vector() || !sd.is_same_size(orientation)) {
        report_diagnostic("VPreProcGabor::compute -- the standard deviation and orientations must be vectors of same size\n");
        return VArray();
    }
    if (image.is_empty()) {
        report_diagnostic("VPreprocGabor::compute -- the input image is empty");
        return VArray();
    }
    if (image.inq_no_rows() < 3 || image.inq_no_cols() < 3) {
        report_diagnostic("VPreprocGabor::compute -- the image needs at least three rows and three columns\n");
        return VArray();
    }
    // The negated comparison also refuses a NaN deviation.
    for (int j = 0; j < sd.inq_no_elements(); ++j)
        if (!(sd(j) >= min_sd) || !std::isfinite(sd(j)) || !std::isfinite(orientation(j))) {
            report_diagnostic("VPreprocGabor::compute -- standard deviation %f refused (at least %g, finite)\n", sd(j),
                              min_sd);
            return VArray();
        }
    if (!(no_wavelength_per_sd > 0.0) || !std::isfinite(no_wavelength_per_sd)) {
        report_diagnostic("VPreprocGabor::compute -- the wavelengths per standard deviation must be positive\n");
        return VArray();
    }
    reserve_lines(image.inq_no_rows(), image.inq_no_cols());
    const int filters = sd.inq_no_elements();
    VArray out = VArray::zeros_array(image.inq_no_rows(), image.inq_no_cols(), 2 * filters);
    sd_values = sd;
    orientation_values = orientation;
    omega = VArray(filters, 1);
    // Radians per pixel: sd = 4 with 2 wavelengths per sd gives pi / 4, a wavelength of 8 pixels.
    for (int j = 0; j < filters; ++j)
        omega(j) = ((1.0 / sd(j)) * 2.0) * M_PI * (1.0 / no_wavelength_per_sd);
    filter_all(image, out);
    return out;
}

VArray VPreprocGabor::compute_single(const VArray& image, double sd, double orientation, double no_wavelength_per_sd)
{
    VArray s(1, 1), o(1, 1);
    s(0) = sd;
    o(0) = orientation;
    return compute(image, s, o, no_wavelength_per_sd);
}

void VPreprocGabor::filter_all(const VArray& image, VArray& out)
{
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    for (int j = 0; j < sd_values.inq_no_elements(); ++j) {
        const double theta = orientation_values(j), sigma = sd_values(j);
        // Filter j owns two neighbouring planes: filter 1 writes layers 2 and 3.
        double* re = out.inq_data_ptr() + plane * (2 * static_cast<std::size_t>(j));
        double* im = re + plane;
        const double* in = image.inq_data_ptr();
        for (int r = 0; r < rows; ++r) {
            const std::size_t offset = static_cast<std::size_t>(r) * cols;
            filter_line_real(in + offset, cols, 1, re + offset, im + offset, 1, omega(j) * std::cos(theta), sigma);
        }
        // Must follow the row pass, whose output it reads. A column is rows samples long with a
        // stride of cols.
        for (int c = 0; c < cols; ++c)
            filter_line_complex(re + c, im + c, rows, cols, omega(j) * std::sin(theta), sigma);
    }
}

} // namespace OrvixVisionLib
