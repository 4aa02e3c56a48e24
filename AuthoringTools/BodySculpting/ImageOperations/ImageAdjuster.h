#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"

#include <vector>

class ZGeneralPixelMap;
class ZRStream;
class ZWStream;

namespace BodySculpting {

// The picture section's global adjustments of the whole photograph: the
// twelve parameter descriptors and the queries the picture mode uses. The
// adjustment of pixels itself is not built yet.
class ImageAdjuster
{
public:
    // original: the photograph the adjustments apply to; not owned.
    explicit ImageAdjuster(const ZGeneralPixelMap* original);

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

    // Stream form, big-endian: the count of values (int32), then each value
    // as a float, in list order.
    void write_parameters(ZWStream& stream) const;
    // Reads the stream form; values past the list's end are read and
    // dropped. False, with every value as it was, on a negative count or
    // when the stream ends early.
    bool read_parameters(ZRStream& stream);

private:
    const PictureAdjustmentParameter* inq_parameter(int index, const char* operation) const;

    const ZGeneralPixelMap* original;
};

} // namespace BodySculpting
