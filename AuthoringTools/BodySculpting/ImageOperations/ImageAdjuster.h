#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"

#include <array>
#include <memory>
#include <vector>

class ZGeneralPixelMap;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VRect;
}

namespace BodySculpting {

class SwatchInternal;

// The picture section's global adjustments of the whole photograph: the
// twelve parameter descriptors, the queries the picture mode uses, and their
// application to pixel maps. Ten of them act through a colour table fitted
// to colour samples of the unedited photograph; black & white and sepia are a
// toning pass after it.
class ImageAdjuster
{
public:
    // original: the unedited photograph, sampled once here (none: the colour
    // table stays the identity).
    explicit ImageAdjuster(const ZGeneralPixelMap* original);
    // The same with a copy of the given descriptors.
    ImageAdjuster(const ZGeneralPixelMap* original, const std::vector<PictureAdjustmentParameter>& parameters);
    ~ImageAdjuster();
    ImageAdjuster(const ImageAdjuster&) = delete;
    ImageAdjuster& operator=(const ImageAdjuster&) = delete;

    // The twelve descriptors, types 0 ... 11 in order.
    std::vector<PictureAdjustmentParameter> parameters;

    // Queries by list position; a position outside the list is reported and
    // gives 0.0.
    double inq_parameter_value(int index) const;
    double inq_normalised_value(int index) const;
    double inq_normalised_neutral(int index) const;
    bool is_all_neutral() const;
    // Every descriptor but those of types 7 and 8 is neutral.
    bool is_neutral_except_7_8() const;

    // Stores the value unchanged (no clamping).
    void set_value(int index, double value);
    // The position clamped to [0, 1], stored as minimum + (maximum - minimum) x position.
    void set_slider_position(int index, double position);

    // Applies the adjustments to the region (y up, origin at the bottom-left
    // corner) of `in` and writes it to the same place of `out`. BGRA 8-bit or
    // 16-bit maps of one size; `in` and `out` may be the same map. A size
    // mismatch is reported and leaves `out` unchanged.
    void adjust_image(const ZGeneralPixelMap& in, ZGeneralPixelMap& out, const OrvixVisionLib::VRect& region);

    // Stream form, big-endian: the count of values (int32), then each value
    // as a float, in list order.
    void write_parameters(ZWStream& stream) const;
    // Reads the stream form; values past the list's end are read and
    // dropped. False, with every value as it was, on a negative count, a
    // value that is not finite or when the stream ends early.
    bool read_parameters(ZRStream& stream);

private:
    const PictureAdjustmentParameter* inq_parameter(int index, const char* operation) const;
    void prepare_colour_table();

    std::unique_ptr<SwatchInternal> swatch;
    // The colour model's amounts the swatch's table was last fitted to.
    std::array<double, 18> fitted_amounts{};
};

} // namespace BodySculpting
