/*
 * Fits one transformation to weighted point pairs and applies it to all points of a call. The type
 * code decides which transformation class does the fit, and calculate_warped_points runs the fit
 * and the move together, while inq_linear_part and inq_offset read back the stored result. Loading
 * a region replaces the code and drops the stored fit, so a new fit has to come before the
 * accessors return anything but their defaults.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionLinear.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// The position in this table is the type code that both save formats store, so the order must not
// change.
const char* const type_names[] = {"Fixed", "Translation", "Rigid", "Similarity", "Affine"};

// Guards the index into type_names and keeps unknown codes from being loaded; its upper bound has
// to follow the table.
bool known_code(int32_t code)
{
    return code >= 0 && code <= 4;
}

} // namespace

VConstrainedWarpRegionLinear::VConstrainedWarpRegionLinear() : VConstrainedWarpRegionLinear(-1, -1, 0) {}

// The type code is not checked here. With an unknown one the name is empty and
// calculate_warped_points uses the identity.
VConstrainedWarpRegionLinear::VConstrainedWarpRegionLinear(int width_in, int height_in, int type_code)
    : VConstrainedWarpRegionBase(width_in, height_in), transformation_type(type_code)
{
    // The calculator keeps a pointer back to its region, so it is made for this object.
    metric_calculator = std::make_unique<VConstrainedWarpRegionMetricCalculator>(this);
}

VConstrainedWarpRegionLinear::VConstrainedWarpRegionLinear(int width_in, int height_in,
                                                           std::unique_ptr<ConstraintCompositePatch> patch_in,
                                                           int type_code)
    : VConstrainedWarpRegionBase(width_in, height_in, std::move(patch_in)), transformation_type(type_code)
{
    metric_calculator = std::make_unique<VConstrainedWarpRegionMetricCalculator>(this);
}

// The fit is cloned because each region owns its transformation alone.
VConstrainedWarpRegionLinear::VConstrainedWarpRegionLinear(const VConstrainedWarpRegionLinear& other)
    : VConstrainedWarpRegionBase(other), transformation_type(other.transformation_type),
      transformation(other.transformation ? other.transformation->clone() : nullptr)
{
}

VConstrainedWarpRegionLinear::VConstrainedWarpRegionLinear(const VConstrainedWarpRegionBase& other, FromFamily)
    : VConstrainedWarpRegionBase(other), transformation_type(2)
{
    // Replaces the calculator, since one from the other family need not suit a linear region. No
    // fit is taken over.
    metric_calculator = std::make_unique<VConstrainedWarpRegionMetricCalculator>(this);
}

// Defined here because the header only declares VTransform2DLinearBase, and the unique_ptr needs
// the complete type to delete it.
VConstrainedWarpRegionLinear::~VConstrainedWarpRegionLinear() = default;

VConstrainedWarpRegionLinear& VConstrainedWarpRegionLinear::operator=(const VConstrainedWarpRegionLinear& other)
{
    if (&other == this)
        return *this;
    copy_from(other);
    transformation_type = other.transformation_type;
    transformation = other.transformation ? other.transformation->clone() : nullptr;
    return *this;
}

VString VConstrainedWarpRegionLinear::inq_transformation_type() const
{
    return known_code(transformation_type) ? VString(type_names[transformation_type]) : VString();
}

void VConstrainedWarpRegionLinear::set_linear_transformation_type(const VString& name)
{
    for (int32_t code = 0; code <= 4; ++code)
        if (name == type_names[code]) {
            // Switching the type does not refit: the last transformation stays stored until the
            // next fit.
            transformation_type = code;
            return;
        }
    report_diagnostic("VConstrainedWarpRegionLinear::set_linear_transformation_type: unknown transformation type");
}

void VConstrainedWarpRegionLinear::calculate_transformation(const VPoint2DVec& sources, const VPoint2DVec& targets,
                                                            const VArray& weights)
{
    // Dropped first, so that code 0 or an unknown code ends with no transformation instead of an
    // older one.
    transformation.reset();
    switch (transformation_type) {
    case 1: {
        // Weighted centres at (10, 10) and (13, 9) give the move (3, -1) without rotation.
        const VPoint2D ms = sources.inq_mean(weights, 0.0), mt = targets.inq_mean(weights, 0.0);
        const double dx = mt.x - ms.x, dy = mt.y - ms.y;
        // Without weight the centres are not defined: no move.
        if (std::isfinite(dx) && std::isfinite(dy))
            transformation = std::make_unique<VTransform2DEuc>(0.0, dx, dy);
        else
            transformation = std::make_unique<VTransform2DEuc>();
        break;
    }
    case 2:
        transformation = std::make_unique<VTransform2DEuc>(sources, targets, weights);
        break;
    case 3:
        transformation = std::make_unique<VTransform2DSim>(sources, targets, weights);
        break;
    case 4:
        transformation = std::make_unique<VTransform2DAff>(sources, targets, weights);
        break;
    default:
        break;
    }
}

VPoint2DVec& VConstrainedWarpRegionLinear::calculate_warped_points(VPoint2DVec& out, const VPoint2DVec& sources,
                                                                   const VPoint2DVec& targets, const VArray& weights,
                                                                   const VArray&, const VPoint2DVec& points,
                                                                   const VArray&)
{
    transformation.reset();
    // calculate_transformation creates nothing for 0 or an unknown code, so these take the
    // identity branch and the pointer is set when apply is called.
    if (transformation_type != 0 && known_code(transformation_type))
        calculate_transformation(sources, targets, weights);
    else
        transformation = std::make_unique<VTransform2DEuc>();
    out = transformation->apply(points);
    return out;
}

VArray VConstrainedWarpRegionLinear::inq_linear_part() const
{
    // Codes 0 and 1 have no linear part of their own, so the identity is returned without looking
    // at the fit.
    if (transformation_type > 1 && transformation)
        return transformation->inq_linear_part();
    return VArray::eye_array(2);
}

VPoint2D VConstrainedWarpRegionLinear::inq_offset() const
{
    // Code 0 is tested as well because calculate_warped_points stores an identity transformation
    // for it.
    if (transformation_type != 0 && transformation)
        return transformation->inq_offset();
    return VPoint2D();
}

bool VConstrainedWarpRegionLinear::write(VFile& file) const
{
    // The order of tag, base fields and code is the one read() expects, and the first failing
    // write ends the chain.
    return file.write(VString("LINEAR")) && write_base(file) && file.write(static_cast<int>(transformation_type));
}

bool VConstrainedWarpRegionLinear::read(VFile& file)
{
    VString tag;
    if (!file.read(tag) || tag != "LINEAR")
        return false;
    int code = 0;
    BaseRecord record;
    // The code is read and checked before anything is adopted, so a bad record leaves the type and
    // the fit as they were.
    if (!read_base(file, record) || !file.read(code) || !known_code(code))
        return false;
    adopt_base_fields(std::move(record));
    transformation_type = code;
    // The old fit belongs to the replaced data.
    transformation.reset();
    return true;
}

void VConstrainedWarpRegionLinear::write(ZWStream& stream) const
{
    write_base(stream);
    stream.write_int32(transformation_type);
}

bool VConstrainedWarpRegionLinear::read_type_data(ZRStream& stream)
{
    // Reads only the code, which write() puts directly behind the base fields.
    int32_t code = 0;
    if (!stream.read_int32(code) || !known_code(code))
        return false;
    transformation_type = code;
    transformation.reset();
    return true;
}

} // namespace OrvixVisionLib
