#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace OrvixVisionLib {

namespace {

template <typename D, typename K>
D store(K acc)
{
    if constexpr (std::is_same_v<D, unsigned char>) {
        if (acc > K(255))
            return 255;
        if (!(acc >= K(0)))
            return 0;
        return static_cast<unsigned char>(acc);
    } else {
        return static_cast<D>(acc);
    }
}

// The one filtering loop; the sums run top to bottom, left to right, in K.
template <typename S, typename D, typename K>
void convolve_typed(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    const int kr = kernel.inq_no_rows();
    const int kc = kernel.inq_no_cols();
    const K* k_data = static_cast<const K*>(kernel.inq_data());
    // The mirrored copy: element (a, b) is the kernel's (kr - 1 - a, kc - 1 - b).
    std::vector<K> m(static_cast<std::size_t>(kr) * static_cast<std::size_t>(kc));
    for (int a = 0; a < kr; ++a)
        for (int b = 0; b < kc; ++b)
            m[static_cast<std::size_t>(a) * kc + b] = k_data[static_cast<std::size_t>(kr - 1 - a) * kc + (kc - 1 - b)];
    const int hr = kr / 2;
    const int hc = kc / 2;
    const int w = source.inq_no_cols();
    const int h = source.inq_no_rows();
    const int layers = std::min(source.inq_no_layers(), destination.inq_no_layers());
    const S* src = static_cast<const S*>(source.inq_data());
    D* dst = static_cast<D*>(destination.inq_data());
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (int l = 0; l < layers; ++l) {
        const S* s_layer = src + plane * l;
        D* d_layer = dst + plane * l;
        for (int i = 0; i < h; ++i) {
            const int a0 = i < hr ? hr - i : 0;
            const int a1 = i + hr < h ? kr : h - i + hr;
            for (int k = 0; k < w; ++k) {
                const int b0 = k < hc ? hc - k : 0;
                const int b1 = k + hc < w ? kc : w - k + hc;
                K acc = K(0);
                for (int a = a0; a < a1; ++a) {
                    const S* s_row = s_layer + static_cast<std::size_t>(i - hr + a) * w + (k - hc);
                    const K* m_row = m.data() + static_cast<std::size_t>(a) * kc;
                    for (int b = b0; b < b1; ++b)
                        acc = acc + static_cast<K>(s_row[b]) * m_row[b];
                }
                d_layer[static_cast<std::size_t>(i) * w + k] = store<D>(acc);
            }
        }
    }
}

template <typename S, typename D>
void by_kernel(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    switch (kernel.inq_type()) {
    case 'f':
        convolve_typed<S, D, float>(source, destination, kernel);
        break;
    case 'd':
        convolve_typed<S, D, double>(source, destination, kernel);
        break;
    default:
        break;
    }
}

template <typename S>
void by_destination(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    // An empty source or kernel, or a destination without the source's
    // plane, leaves the destination alone.
    if (source.is_empty() || kernel.is_empty() || destination.inq_no_cols() != source.inq_no_cols() ||
        destination.inq_no_rows() != source.inq_no_rows())
        return;
    switch (destination.inq_type()) {
    case 'c':
        by_kernel<S, unsigned char>(source, destination, kernel);
        break;
    case 'i':
        by_kernel<S, std::int32_t>(source, destination, kernel);
        break;
    case 'f':
        by_kernel<S, float>(source, destination, kernel);
        break;
    case 'd':
        by_kernel<S, double>(source, destination, kernel);
        break;
    default:
        break;
    }
}

} // namespace

void VPreProcConvolver::convolve(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    switch (source.inq_type()) {
    case 'c':
        convolve_from_uchar(source, destination, kernel);
        break;
    case 'i':
        convolve_from_int(source, destination, kernel);
        break;
    case 'f':
        convolve_from_float(source, destination, kernel);
        break;
    case 'd':
        convolve_from_double(source, destination, kernel);
        break;
    default:
        break;
    }
}

void VPreProcConvolver::convolve_from_uchar(const VArrayBase& source, VArrayBase& destination,
                                            const VArrayBase& kernel)
{
    by_destination<unsigned char>(source, destination, kernel);
}

void VPreProcConvolver::convolve_from_int(const VArrayBase& source, VArrayBase& destination, const VArrayBase& kernel)
{
    by_destination<std::int32_t>(source, destination, kernel);
}

void VPreProcConvolver::convolve_from_float(const VArrayBase& source, VArrayBase& destination,
                                            const VArrayBase& kernel)
{
    by_destination<float>(source, destination, kernel);
}

void VPreProcConvolver::convolve_from_double(const VArrayBase& source, VArrayBase& destination,
                                             const VArrayBase& kernel)
{
    by_destination<double>(source, destination, kernel);
}

VArray VPreProcConvolver::make_kernel(const double* data, int cols, int rows)
{
    return VArray(rows, cols, data);
}

void VPreProcConvolver::convolve_with_kernel_data(const VArrayBase& source, VArrayBase& destination,
                                                  const double* data, int cols, int rows)
{
    convolve(source, destination, make_kernel(data, cols, rows));
}

} // namespace OrvixVisionLib
