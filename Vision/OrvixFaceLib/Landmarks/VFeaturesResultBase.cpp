/*
 * Converts a landmark result into the forms later steps take, and starts an initialiser from known
 * points. The result methods answer a mismatch with an empty value, so callers must test for that,
 * while init_from_points reduces the shape to a face rectangle and passes it on with the image.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFeaturesResultBase.h"

#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace OrvixFaceLib {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VPoint2DVec;

VPoint2DVec VFeaturesResultBase::inq_points_77() const
{
    if (points.size() != VFaceFeatures::inq_no_points())
        return VPoint2DVec();
    return VFaceFeatures::inq_internal_from_points(points);
}

// The columns follow the alphabetical order of the names, so a new or renamed attribute shifts
// those after it. Arrays of 1 x 3 and 1 x 2 join to 1 x 5.
VArray VFeaturesResultBase::inq_attribute_vector() const
{
    VArray joined;
    for (const auto& [name, values] : attributes) {
        if (joined.is_empty()) {
            joined = values;
            continue;
        }
        if (values.inq_no_rows() != joined.inq_no_rows()) {
            OrvixVisionLib::report_diagnostic("VFeaturesResultBase::inq_attribute_vector -- \"%s\" has %d rows, "
                                              "not %d\n",
                                              name.c_str(), values.inq_no_rows(), joined.inq_no_rows());
            return VArray();
        }
        joined = joined.inq_concat_right(values);
    }
    return joined;
}

VFeaturesResultBase VFFInitBase::init_from_points(const std::shared_ptr<const OrvixVisionLib::VImage>& image,
                                                  const VPoint2DVec& shape)
{
    // The image is dereferenced below, so a null pointer yields a default result instead.
    if (!image)
        return VFeaturesResultBase();
    const OrvixVisionLib::VRect rect = inq_face_rect_from_shape(shape, shape.size() != 49, false);
    return init_from_face_rect(*image, rect);
}

} // namespace OrvixFaceLib
