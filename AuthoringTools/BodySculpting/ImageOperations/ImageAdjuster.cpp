/*
 * Applies a list of photo adjustments to a rectangle of a BGRA map in two steps: a colour table
 * held by the swatch, then black & white and sepia toning of the result. The constructor samples
 * the photograph into the swatch. Setters and read_parameters just change descriptor values; the
 * next adjust_image that needs the table brings it up to date, keeping it when the amounts have
 * not changed. The colour amounts and toning strengths are looked up by list position, so the
 * order of the descriptors matters.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"

#include "AuthoringTools/BodySculpting/ImageOperations/SwatchInternal.h"
#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace BodySculpting {

namespace {

// The sepia tone colour (B, G, R) of 8-bit maps; 16-bit maps use it x 257.
constexpr int sepia_tone[3] = {90, 90, 160};

// Black & white and sepia over a rectangle: each pixel's luminance L = (B + 6 G + 3 R) / 10
// is taken through a two-segment duotone (black, the tone colour at mid-grey, white),
// mixed with the colour by `sepia`, and the result mixed with L by `grey`. Alpha is kept.
template <typename T>
void apply_toning(ZGeneralPixelMap& out, const ZIntRect& rect, double grey, double sepia)
{
    constexpr int64_t full = sizeof(T) == 1 ? 255 : 65535;
    // The two segments meet between half and half + 1 and have equal length: 0 to 127 and 128 to
    // 255 in 8 bits. That is why one inverse_half serves both.
    constexpr int64_t half = full / 2;  // 127 or 32767
    constexpr double inverse_half = 1.0 / static_cast<double>(half);
    const double tone[3] = {sepia_tone[0] * (full / 255.0), sepia_tone[1] * (full / 255.0),
                            sepia_tone[2] * (full / 255.0)};
#pragma omp parallel for schedule(static)
    for (int y = rect.top; y < rect.bottom; ++y) {
        T* row = reinterpret_cast<T*>(out.row(y));
        for (int x = rect.left; x < rect.right; ++x) {
            T* p = row + 4 * x;
            // The weights add up to 10, so white gives exactly full and the luminance stays within
            // the sample range.
            const int64_t lum = (static_cast<int64_t>(p[0]) + 6 * static_cast<int64_t>(p[1]) + 3 * static_cast<int64_t>(p[2])) / 10;
            const T before[3] = {p[0], p[1], p[2]};
            for (int c = 0; c < 3; ++c) {
                double target;
                // Worked 8-bit example for red, tone 160: luminance 64 gives 160 x 64 / 127 =
                // 80.6, luminance 127 or 128 gives 160, and luminance 200 gives 95 x 72 / 127 +
                // 160 = 213.9.
                if (lum > half)
                    target = (static_cast<double>(full) - tone[c]) * ((lum - (half + 1)) * inverse_half) + tone[c];
                else
                    target = tone[c] * (1.0 - (half - lum) * inverse_half);
                const double mixed = target * sepia + before[c] * (1.0 - sepia);
                // The cast drops the fraction. With grey at 1 all three channels become the
                // luminance, whatever sepia is.
                p[c] = static_cast<T>(mixed * (1.0 - grey) + static_cast<double>(lum) * grey);
            }
        }
    }
}

} // namespace

ImageAdjuster::ImageAdjuster(const ZGeneralPixelMap* original)
    : ImageAdjuster(original, make_picture_adjustment_parameters())
{
}

ImageAdjuster::ImageAdjuster(const ZGeneralPixelMap* original, const std::vector<PictureAdjustmentParameter>& list)
    : parameters(list), swatch(std::make_unique<SwatchInternal>())
{
    swatch->use_second_input = false;
    // Without pixels there is nothing to sample, and the swatch keeps its initial state.
    if (original != nullptr && original->has_pixels())
        swatch->analyse_image(*original, nullptr);
}

// Defined here because the unique_ptr needs the complete SwatchInternal to delete it, and the
// header only declares that class.
ImageAdjuster::~ImageAdjuster() = default;

const PictureAdjustmentParameter* ImageAdjuster::inq_parameter(int index, const char* operation) const
{
    if (index < 0 || index >= static_cast<int>(parameters.size())) {
        OrvixVisionLib::report_diagnostic("ImageAdjuster::%s -- index %d out of range\n", operation, index);
        return nullptr;
    }
    // Points into the public vector, so it must not be kept across a change of the list's size.
    return &parameters[static_cast<std::size_t>(index)];
}

double ImageAdjuster::inq_parameter_value(int index) const
{
    const PictureAdjustmentParameter* p = inq_parameter(index, "inq_parameter_value");
    return p ? p->value : 0.0;
}

double ImageAdjuster::inq_normalised_value(int index) const
{
    const PictureAdjustmentParameter* p = inq_parameter(index, "inq_normalised_value");
    // Not clamped, as set_value accepts values outside the range: with a range of -1 to 1, a value
    // of 0.5 gives 0.75 and 2 gives 1.5. Relies on maximum and minimum being different.
    return p ? (p->value - p->minimum) / (p->maximum - p->minimum) : 0.0;
}

double ImageAdjuster::inq_normalised_neutral(int index) const
{
    const PictureAdjustmentParameter* p = inq_parameter(index, "inq_normalised_neutral");
    // The qualified name reaches the namespace's function; unqualified, this member would hide it.
    return p ? BodySculpting::inq_normalised_neutral(*p) : 0.0;
}

bool ImageAdjuster::is_all_neutral() const
{
    for (const PictureAdjustmentParameter& p : parameters)
        if (!is_neutral(p))
            return false;
    return true;
}

bool ImageAdjuster::is_neutral_except_7_8() const
{
    for (const PictureAdjustmentParameter& p : parameters)
        if (p.type != 7 && p.type != 8 && !is_neutral(p))
            return false;
    return true;
}

void ImageAdjuster::set_value(int index, double value)
{
    if (inq_parameter(index, "set_value") != nullptr)
        parameters[static_cast<std::size_t>(index)].value = value;
}

void ImageAdjuster::set_slider_position(int index, double position)
{
    if (inq_parameter(index, "set_slider_position") == nullptr)
        return;
    PictureAdjustmentParameter& p = parameters[static_cast<std::size_t>(index)];
    // Inverse of inq_normalised_value within the range: from -100 to 100, position 0.25 stores
    // -50.
    p.value = p.minimum + (p.maximum - p.minimum) * std::clamp(position, 0.0, 1.0);
}

void ImageAdjuster::prepare_colour_table()
{
    // Reads by list position, not by searching for the type, so the list must hold at least twelve
    // descriptors in type order; adjust_image checks the count first.
    const auto v = [this](int type) { return parameters[static_cast<std::size_t>(type)].value; };
    // The colour model's order: auto levels, exposure, exposure recovery, fill light,
    // blacks, mode, contrast, -, -, vibrance, saturation, -, -, temperature, tint, -, -, -.
    const SwatchInternal::Amounts amounts = {v(3), v(2), v(9), v(10), v(11), 0.0, v(4), 0.0, 0.0,
                                             v(5), v(6), 0.0,  0.0,   v(0),  v(1), 0.0, 0.0, 0.0};
    // The samples are taken once and the gamma is fixed, so a table fitted to the
    // same amounts is still the right one: pans and zooms keep it.
    if (swatch->inq_state() == 3 && amounts == fitted_amounts)
        return;
    swatch->invalidate_colour_table();
    swatch->set_adjustments({}, 1.0, 2.2, amounts);
    fitted_amounts = amounts;
}

void ImageAdjuster::adjust_image(const ZGeneralPixelMap& in, ZGeneralPixelMap& out, const OrvixVisionLib::VRect& region)
{
    if (in.width != out.width || in.height != out.height) {
        OrvixVisionLib::report_diagnostic("ImageAdjuster::adjust_image -- Input images should have the same size.\n");
        return;
    }
    if (parameters.size() < 12 || !in.has_pixels())
        return;
    if ((in.type != ZGeneralPixelMap::BGRA8 && in.type != ZGeneralPixelMap::BGRA16) || out.type != in.type) {
        OrvixVisionLib::report_diagnostic("ImageAdjuster::adjust_image -- Images should be BGRA maps of one depth.\n");
        return;
    }
    // The box of a y-up rectangle, as rows from the top.
    const auto box_of = [&in](const OrvixVisionLib::VRect& r) {
        const ZIntRect b = r.to_box(in.height);
        // Puts the edges in ascending order, whichever way round the rectangle was given, as the
        // band and toning loops run upwards from top and left.
        return ZIntRect(std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
                        std::max(b.top, b.bottom));
    };
    const OrvixVisionLib::VRect whole(in);
    const OrvixVisionLib::VRect clipped = whole.inq_intersection(region);
    ZIntRect work = box_of(clipped);
    // Truncation of a rectangle reaching past the image edges still stays inside it.
    work.intersect(ZIntRect(0, 0, in.width, in.height));
    const bool empty = work.is_empty();

    if (is_neutral_except_7_8()) {
        // With neutral colour amounts the table is bypassed and pixels are copied unchanged; in
        // place there is nothing to copy. Toning below still runs on out.
        if (&in != &out) {
            const ZIntRect unclipped = box_of(region);
            out.copy_region(in, unclipped, ZIntPoint(unclipped.left, unclipped.top), false);
        }
    } else if (!empty) {
        // Must finish before the bands start, since all workers share this one swatch and its
        // table.
        prepare_colour_table();
        // One band per worker, band i on the swatch's slot i (at most 64 slots).
        ZRowBands::for_each(work, ZRowBands::inq_worker_count(), true, [&](const ZIntRect& band, int i) {
            // A region with fewer rows than workers can leave a band without rows.
            if (band.top >= band.bottom)
                return;
            const ZGeneralPixelMap* inputs[2] = {&in, &in};
            const ZIntRect rects[2] = {band, band};
            ZGeneralPixelMap* outputs[1] = {&out};
            ZIntPoint origin(band.left, band.top);
            swatch->process(inputs, rects, outputs, origin, &origin, i);
        });
    }

    // set_value stores values unclamped, so they are limited here. Strengths within 0 to 1 keep
    // each mix between its two inputs, and so within what the sample type can hold.
    const double grey = std::clamp(parameters[7].value, 0.0, 1.0);
    const double sepia = std::clamp(parameters[8].value, 0.0, 1.0);
    if ((grey > 0.0 || sepia > 0.0) && !empty) {
        if (out.type == ZGeneralPixelMap::BGRA16)
            apply_toning<uint16_t>(out, work, grey, sepia);
        else
            apply_toning<uint8_t>(out, work, grey, sepia);
    }
}

void ImageAdjuster::write_parameters(ZWStream& stream) const
{
    stream.write_int32(static_cast<int>(parameters.size()));
    // Values are narrowed to float, so a double such as 0.1 comes back slightly different after
    // reading.
    for (const PictureAdjustmentParameter& p : parameters)
        stream.write_float(static_cast<float>(p.value));
}

bool ImageAdjuster::read_parameters(ZRStream& stream)
{
    int32_t count = 0;
    if (!stream.read_int32(count) || count < 0)
        return false;
    // Read into a copy, so that a short stream changes nothing.
    std::vector<double> values;
    // Reserved by the list's size, not by the stream's count, so a damaged count cannot ask for a
    // huge allocation.
    values.reserve(parameters.size());
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!stream.read_float(value) || !std::isfinite(value))
            return false;
        // Surplus values are still consumed, which leaves the stream just after this block for
        // whatever is read next.
        if (values.size() < parameters.size())
            values.push_back(value);
    }
    // A shorter stored list changes just its own entries: with a count of 5, positions 5 and up
    // keep their values.
    for (std::size_t i = 0; i < values.size(); ++i)
        parameters[i].value = values[i];
    return true;
}

} // namespace BodySculpting
