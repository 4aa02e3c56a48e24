#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VString;
class VXmlDoc;
class VXmlNode;

// The transform of space every 3-D transform of the library implements:
// mapping of points, point lists and 3 x N point arrays, fitting to matched
// point sets and the parameters as XML. The class holds no data.
//
// Type numbers: 0 "Rotation" (rotation about the origin), 1 "Euclidean"
// (rotation and translation); any other number is "Unknown".
class VTransform3DBase
{
public:
    // ---- the virtual operations, in table order ----------------------------
    virtual ~VTransform3DBase();
    virtual void set_identity() = 0;
    // False here; the concrete transforms compare their parameters exactly.
    virtual bool is_identity() const;
    virtual int inq_type() const = 0;
    virtual VPoint3D apply(const VPoint3D& p) const = 0;
    // Every point through the point mapping, in order.
    virtual std::vector<VPoint3D> apply(const std::vector<VPoint3D>& points) const;
    // A new node named after the class holding the parameters.
    virtual VXmlNode write_params_to_xml(VXmlDoc& doc) const = 0;
    virtual bool read_params_from_xml(const VXmlNode& node) = 0;
    // Fits the transform to matched columns of two 3 x N arrays (source,
    // target); false here.
    virtual bool compute(const VArray& source, const VArray& target);
    // The fewest matched points a fit needs; 0 here.
    virtual int inq_min_no_points() const;

    // ---- built on the virtual operations -------------------------------------
    // A 3 x N array through the point mapping, column by column; any other
    // shape is reported (by the conversion) and gives the empty array.
    VArray apply(const VArray& points) const;
    VPoint3D operator*(const VPoint3D& p) const { return apply(p); }
    std::vector<VPoint3D> operator*(const std::vector<VPoint3D>& points) const { return apply(points); }
    // The array fit on the two point lists as 3 x N arrays.
    bool compute(const std::vector<VPoint3D>& source, const std::vector<VPoint3D>& target);

    // "Rotation", "Euclidean" or "Unknown".
    static VString type_to_string(int type);
    // The lower-cased name: "rotation" gives 0, every other name 1.
    static int string_to_type(const VString& name);
    // A new identity transform of the type (0 rotation, 1 Euclidean); none
    // for other numbers. The name form goes through string_to_type.
    static std::unique_ptr<VTransform3DBase> new_transform(int type);
    static std::unique_ptr<VTransform3DBase> new_transform(const VString& name);
    // count new identity transforms of the type (entries empty for other
    // numbers).
    static std::vector<std::unique_ptr<VTransform3DBase>> new_transform(int type, int count);

protected:
    // R = U V^T from the SVD of Bc Ac^T, Ac and Bc the source and target
    // 3 x N arrays less their column means; when that would be a reflection
    // the singular pair of the smallest value is turned, so R is always a
    // proper rotation (the nearest one).
    static VArray fit_rotation(const VArray& source, const VArray& target);

    // The common refusals of a fit from corresponding points: source and
    // target must be matching 3 x N arrays of at most two dims with at least
    // min_points columns. Otherwise the message is reported, the transform
    // becomes the identity and the answer is false.
    bool accept_fit_arrays(const VArray& source, const VArray& target, int min_points, const char* shape_message,
                           const char* count_message);
};

} // namespace OrvixVisionLib
