// Face points stored in annotated images: point k of a face is the point annotation
// prefix + "_" + (k + 1).
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

VString point_name(const VString& prefix, int k)
{
    // Names count from 1 while k counts from 0: prefix "point" with k = 0 gives "point_1", and k =
    // 76 gives "point_77".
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
    // Each search starts again from the front, because an erase can join the pieces around it into
    // a new mark: "poipoint_nt_5" becomes "point_5", then "5".
    for (std::size_t at = rest.find(mark); at != std::string::npos; at = rest.find(mark))
        rest.erase(at, mark.size());
    double value = 0.0;
    // Reads a leading number and ignores what follows it, so "point_12b" gives 11. A leading space
    // or plus sign counts as no number.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // from_chars also accepts "inf" and "nan", and converting a double outside the range of int is
    // undefined, so both are turned away before the cast.
    if (error != std::errc() || !std::isfinite(value) || std::abs(value) > 1e9)
        return -1;
    return static_cast<int>(std::trunc(value)) - 1;
}

VPoint2DVec VFaceFeatures::read_named_points(const VAnnotatedImage& image, int n, const VString& prefix)
{
    VPoint2DVec points;
    // Unset points still take their place in the list, so that entry k remains point k.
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
        // Annotations are never created here, and those numbered beyond the list are left alone.
        if (!annotation)
            continue;
        if (points[k].valid) {
            annotation->point = points[k];
            annotation->point.valid = true;
            annotation->annotation_set_flag = true;
        } else {
            // Only the set flag is cleared; the annotation keeps its old position.
            annotation->annotation_set_flag = false;
        }
    }
}

void VFaceFeatures::convert_internal_annotations(VAnnotatedImage& image)
{
    const VString prefix("point");
    // Copies all 77 positions before any write, since source and target names overlap: point 0 is
    // read from "point_35" and written to "point_1". Annotations "point_50" to "point_77" are not
    // changed.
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

std::unique_ptr<VAnnotatedImage> VFaceFeatures::inq_mirrored_annotated_image(const VAnnotatedImage& image,
                                                                             const VString& prefix)
{
    std::unique_ptr<VAnnotatedImage> r = image.clone();
    const VString image_rect("image_rect");
    const double w = image.is_annotation_set(image_rect) ? image.inq_bounding_box(image_rect).width : 1000.0;
    // The cast is guarded because a NaN, negative or too large double cannot be converted to
    // unsigned; such a width becomes 0. A fraction is cut off, so 640.5 gives 640 for the boxes
    // and the extra pair, while the numbered points use w itself.
    const unsigned width = std::isfinite(w) && w > 0.0 && w < 4e9 ? static_cast<unsigned>(w) : 0u;
    if (image.is_annotation_set(VString("yaw"))) {
        const std::vector<VObjectAnnotationBase*> yaws = r->inq_annotations(VString("yaw"));
        auto* yaw = yaws.empty() ? nullptr : dynamic_cast<VObjectAnnotationContinuous*>(yaws.front());
        // The first yaw annotation in the copy must itself be continuous and set, otherwise
        // nothing is negated.
        if (yaw && yaw->annotation_set_flag)
            yaw->value = -yaw->value;
    }
    r->flip_bounding_boxes_x(width);
    if (image.is_annotation_set(VString("left_eye_open"))) {
        const std::vector<VObjectAnnotationBase*> left = r->inq_annotations(VString("left_eye_open"));
        const std::vector<VObjectAnnotationBase*> right = r->inq_annotations(VString("right_eye_open"));
        auto* l = left.empty() ? nullptr : dynamic_cast<VObjectAnnotationCategory*>(left.front());
        auto* rr = right.empty() ? nullptr : dynamic_cast<VObjectAnnotationCategory*>(right.front());
        // The exchange needs both annotations to exist and to be categories; with one missing,
        // neither changes.
        if (l && rr) {
            std::swap(l->category, rr->category);
            l->annotation_set_flag = rr->annotation_set_flag = true;
        }
    }
    // The last internal point being set is what selects the 77-point layout; otherwise the face is
    // treated as 49 points.
    const bool internal = image.is_annotation_set(VString((prefix.to_std_string() + "_77").c_str()));
    VPoint2DVec points = read_points(*r, internal, VString("point"));
    points = internal ? inq_mirrored_internal_points(points, w) : inq_mirrored_points(points, w);
    // Flags are collected before any is written, because mirror partners exchange values and
    // writing in place would overwrite one of the two. In the 49-point layout "_1" takes the flag
    // of "_7"; in the internal layout it takes that of "_13".
    std::vector<bool> occluded(static_cast<std::size_t>(points.size()), false);
    for (int i = 0; i < points.size(); ++i) {
        const int m = internal ? inq_internal_mirror_index(i) : inq_mirror_index(i);
        const VObjectAnnotationPoint* source = first_point(*r, point_name(prefix, m));
        occluded[static_cast<std::size_t>(i)] = source && source->occluded;
    }
    for (int i = 0; i < points.size(); ++i)
        if (VObjectAnnotationPoint* target = first_point(*r, point_name(prefix, i)))
            target->occluded = occluded[static_cast<std::size_t>(i)];
    // A point whose mirror partner was not set ends up not set, as the invalid flag moved with the
    // relabelling.
    write_points(points, *r, VString("point"));
    // point_name adds 1, so 99 and 100 stand for "_100" and "_101".
    VObjectAnnotationPoint* a = first_point(*r, point_name(prefix, 99));
    VObjectAnnotationPoint* b = first_point(*r, point_name(prefix, 100));
    if (a && b) {
        a->flip_x(width);
        b->flip_x(width);
        // The exchange keeps each name on its own side of the image. With width 100, x = 30 and x
        // = 70 flip to 69 and 29, and after the swap the first holds 29 and the second 69.
        std::swap(a->point, b->point);
        a->point.valid = b->point.valid = true;
        a->annotation_set_flag = b->annotation_set_flag = true;
        std::swap(a->occluded, b->occluded);
    }
    return r;
}

} // namespace OrvixFaceLib
