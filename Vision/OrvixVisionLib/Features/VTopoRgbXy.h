#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VTopoBase.h"

namespace OrvixVisionLib {

// A pixel's colour (three layers), optionally followed by its column and row.
class VTopoRgbXy : public VTopoBase
{
public:
    VTopoRgbXy() = default;
    // The features of the image at once, with or without the position.
    VTopoRgbXy(const VArray& image, bool with_xy);
    ~VTopoRgbXy() override;

    VString inq_component_sub_type() const override { return "VTopoRgbXy"; }
    // "VTopoRgbXyConfig" with "with_XY".
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // The colours alone (the position is dropped); an image without exactly
    // three layers is reported and leaves no features (false).
    bool compute(const VArray& image) override;
    using VTopoBase::inq_descriptor;
    VArray inq_descriptor(int x, int y) const override;
    int inq_descriptor_length() const override { return with_XY ? 5 : 3; }

    VArray inq_features() const { return features; }
    VArray inq_features_of(const VArrayBase& column_indices) const;

    // 3 or 5 rows x (cols rows) columns; column y cols + x for pixel (x, y).
    VArray features;
    bool with_XY = false;

private:
    bool compute_features(const VArray& image, bool with_xy);
};

} // namespace OrvixVisionLib
