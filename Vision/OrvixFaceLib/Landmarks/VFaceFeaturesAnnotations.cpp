// Face points stored in annotated images: point k of a face is the point annotation
// prefix + "_" + (k + 1).
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

VString point_name(const VString& prefix, int k)
{
    return VString((prefix.to_std_string() + "_" + std::to_string(k + 1)).c_str());
}

// The first point annotation of the name over all objects; null when the first
// annotation of that name is of another kind or there is none.
VObjectAnnotationPoint* first_point(VAnnotatedImage& image, const VString& name)
{
    const std::vector<VObjectAnnotationBase*> found = image.inq_annotations(name);
    return found.empty() ? nullptr : dynamic_cast<VObjectAnnotationPoint*>(found.front());
}

} // namespace

int VFaceFeatures::inq_point_number(const VString& name)
{
    std::string rest = name.to_std_string();
    const std::string mark = "point_";
    for (std::size_t at = rest.find(mark); at != std::string::npos; at = rest.find(mark))
        rest.erase(at, mark.size());
    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || !std::isfinite(value) || std::abs(value) > 1e9)
        return -1;
    return static_cast<int>(std::trunc(value)) - 1;
}

VPoint2DVec VFaceFeatures::read_named_points(const VAnnotatedImage& image, int n, const VString& prefix)
{
    VPoint2DVec points;
    for (int k = 0; k < n; ++k)
        points.push_back(image.inq_point(point_name(prefix, k)));
    return points;
}

VPoint2DVec VFaceFeatures::read_points(const VAnnotatedImage& image, bool internal, const VString& prefix)
{
    return read_named_points(image, internal ? inq_no_internal_points() : inq_no_points(), prefix);
}

void VFaceFeatures::write_points(const VPoint2DVec& points, VAnnotatedImage& image, const VString& prefix)
{
    for (int k = 0; k < points.size(); ++k) {
        VObjectAnnotationPoint* annotation = first_point(image, point_name(prefix, k));
        if (!annotation)
            continue;
        if (points[k].valid) {
            annotation->point = points[k];
            annotation->point.valid = true;
            annotation->annotation_set_flag = true;
        } else {
            annotation->annotation_set_flag = false;
        }
    }
}

void VFaceFeatures::convert_internal_annotations(VAnnotatedImage& image)
{
    const VString prefix("point");
    const VPoint2DVec internal = read_points(image, true, prefix);
    write_points(inq_points_from_internal(internal), image, prefix);
    // Every flag read before any is changed: the 49-point names overlap the internal ones.
    std::vector<bool> occluded(static_cast<std::size_t>(inq_no_points()), false);
    for (int i = 0; i < inq_no_points(); ++i) {
        const VObjectAnnotationPoint* source = first_point(image, point_name(prefix, inq_internal_index(i)));
        occluded[static_cast<std::size_t>(i)] = source && source->occluded;
    }
    for (int i = 0; i < inq_no_points(); ++i)
        if (VObjectAnnotationPoint* target = first_point(image, point_name(prefix, i)))
            target->occluded = occluded[static_cast<std::size_t>(i)];
}

} // namespace OrvixFaceLib
