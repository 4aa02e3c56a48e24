/*
 * Turns arrays into pictures, matrices and sample buffers, and fills arrays from pictures, by
 * running the conversion template that matches the array's element type. Each entry point sets up
 * its result first, detail::visit calls the lambda with a typed element pointer, and the lambda
 * stores the answer through a captured reference. A type letter that visit does not recognise
 * therefore leaves the starting value: false, null or an empty object. In most methods the pointer
 * only names the type; the 16-bit sample conversion also reads the elements through it.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayScaling.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayUnaryFunctions.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <type_traits>

// The entry points of the picture and matrix conversions: each picks the
// instance of the conversion family by the array's element type.

namespace OrvixVisionLib {

namespace {

// The pointer is stripped before the const, so const float* becomes float. In the other order the
// const of the pointed-to type would survive, and the const and non-const entry points would ask
// for different template instances.
template <class P>
using element_of = std::remove_const_t<std::remove_pointer_t<P>>;

} // namespace

cv::Mat VArrayBase::to_cv_mat() const
{
    cv::Mat mat;
    detail::visit(*this, [&](const auto* p) { VArrayIOFunctions<element_of<decltype(p)>>::convert_to_cv_mat(*this, mat); });
    return mat;
}

bool VArrayBase::convert_from_q_image(const QImage& image)
{
    bool ok = false;
    // The picture is written into this array itself, so the array's present type decides the
    // element type of the result.
    detail::visit(*this, [&](auto* p) { ok = VArrayUnaryFunctions<element_of<decltype(p)>>::from_q_image(image, *this); });
    return ok;
}

bool VArrayBase::convert_from_z_general_pixel_map(const ZGeneralPixelMap& map, bool flip)
{
    bool ok = false;
    detail::visit(*this, [&](auto* p) {
        ok = VArrayIOFunctions<element_of<decltype(p)>>::convert_from_z_general_pixel_map(map, *this, flip);
    });
    return ok;
}

std::unique_ptr<unsigned char[]> VArrayBase::convert_to_uchar_data(bool normalise) const
{
    std::unique_ptr<unsigned char[]> bytes;
    detail::visit(*this, [&](const auto* p) {
        bytes = VArrayIOFunctions<element_of<decltype(p)>>::convert_to_uchar_data(*this, normalise);
    });
    return bytes;
}

std::unique_ptr<std::uint16_t[]> VArrayBase::convert_to_ushort_data(bool normalise) const
{
    // Byte arrays are turned away here, so the caller gets a report along with the null.
    if (inq_type() == 'c') {
        report_diagnostic("VArrayBase::convert_to_ushort_data - <unsigned char> not supported.\n");
        return nullptr;
    }
    std::unique_ptr<std::uint16_t[]> samples;
    detail::visit(*this, [&](const auto* p) {
        using T = element_of<decltype(p)>;
        // The lambda is compiled for every element type visit can pass, bytes included, so the
        // byte case must vanish at compile time and not only through the early return above.
        if constexpr (!std::is_same_v<T, detail::uchar>) {
            const std::size_t n = static_cast<std::size_t>(len);
            // The samples start uninitialised and the loop writes each one. An empty array gives a
            // non-null buffer of length zero, so null still means refusal.
            samples.reset(new std::uint16_t[n]);
            // The sampler is built once from the whole buffer, so all layers go through the same
            // mapping.
            const detail::UShortSampler<T> sample(p, len, normalise);
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = sample(p[i]);
        }
    });
    return samples;
}

QImage VArrayBase::convert_to_q_image(bool normalise) const
{
    QImage image;
    detail::visit(*this, [&](const auto* p) {
        VArrayUnaryFunctions<element_of<decltype(p)>>::convert_to_q_image(*this, image, normalise);
    });
    return image;
}

std::unique_ptr<ZGeneralPixelMap> VArrayBase::convert_to_new_z_general_pixel_map(bool normalise, bool flip) const
{
    std::unique_ptr<ZGeneralPixelMap> map;
    detail::visit(*this, [&](const auto* p) {
        map = VArrayIOFunctions<element_of<decltype(p)>>::convert_to_new_z_general_pixel_map(*this, normalise, flip);
    });
    return map;
}

std::unique_ptr<ZGeneralPixelMap> VArrayBase::convert_to_new_z_general_pixel_map_16(bool normalise, bool flip) const
{
    std::unique_ptr<ZGeneralPixelMap> map;
    detail::visit(*this, [&](const auto* p) {
        map = VArrayIOFunctions<element_of<decltype(p)>>::convert_to_new_z_general_pixel_map_16(*this, normalise, flip);
    });
    return map;
}

ZGeneralPixelMap VArrayBase::convert_to_z_general_pixel_map_16(bool normalise, bool flip) const
{
    // The map is returned by value, so it has to exist before the layer count is checked. An array
    // of 2 layers yields a BGRA16 map of the array's width and height into which this method
    // converts no pixels; the report is the only sign of the refusal.
    const int layers = inq_no_layers();
    ZGeneralPixelMap map(inq_no_cols(), inq_no_rows(),
                         layers == 1 ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::BGRA16);
    if (layers != 1 && layers != 3) {
        report_diagnostic(
            "VArrayIOFunctions::convert_to_z_general_pixel_map_16 - can only convert arrays with 1 or 3 layers\n");
        return map;
    }
    detail::visit(*this, [&](const auto* p) {
        VArrayIOFunctions<element_of<decltype(p)>>::convert_to_z_general_pixel_map_16(*this, map, normalise, flip);
    });
    return map;
}

} // namespace OrvixVisionLib
