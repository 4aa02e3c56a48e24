// Read-only questions about the annotations of a whole annotated image set:
// descriptor names and counts by kind, the values of one annotation over all
// objects or image by image, value matrices for learning, incomplete images
// and the text report of how one annotation is spread over the images.

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace OrvixVisionLib {

namespace {

// The type test must come first: it is what makes the downcast to the category descriptor valid,
// and for other kinds && stops before the cast. A category with exactly two values counts as
// boolean, so the same annotation appears in both the boolean and the category lists.
bool is_boolean_category(const VObjectAnnotationInfoBase& info)
{
    return info.type == ANNOTATION_CATEGORY &&
           static_cast<const VObjectAnnotationInfoCategory&>(info).no_categories == 2;
}

} // namespace

// ---- descriptor names and counts ------------------------------------------------------

namespace {

// The names of the descriptors that pass the test, over all types in order.
std::vector<VString> descriptor_names(const VAnnotatedImageSet& set,
                                      const std::function<bool(const VObjectAnnotationInfoBase&)>& test)
{
    // Names are appended as they are met and are not made unique, so a name used by two object
    // types is listed twice.
    std::vector<VString> names;
    for (const auto& info : set.object_info_set)
        for (const auto& descriptor : info->annotation_infos)
            if (test(*descriptor))
                names.push_back(descriptor->name);
    return names;
}

std::vector<VString> names_of_kind(const VAnnotatedImageSet& set, int kind)
{
    return descriptor_names(set, [kind](const VObjectAnnotationInfoBase& d) { return d.type == kind; });
}

// The count is the length of the name list, so a name shared by two object types counts twice,
// just as it is listed twice.
int count_of_kind(const VAnnotatedImageSet& set, int kind)
{
    return static_cast<int>(names_of_kind(set, kind).size());
}

} // namespace

std::vector<VString> VAnnotatedImageSet::inq_annotation_names() const
{
    return descriptor_names(*this, [](const VObjectAnnotationInfoBase&) { return true; });
}

std::vector<VString> VAnnotatedImageSet::inq_category_annotation_names() const
{
    return names_of_kind(*this, ANNOTATION_CATEGORY);
}

// Narrower than the category query: a category annotation with three values is listed there but
// not here.
std::vector<VString> VAnnotatedImageSet::inq_boolean_annotation_names() const
{
    return descriptor_names(*this, is_boolean_category);
}

std::vector<VString> VAnnotatedImageSet::inq_bounding_box_annotation_names() const
{
    return names_of_kind(*this, ANNOTATION_BOUNDING_BOX);
}

std::vector<VString> VAnnotatedImageSet::inq_continuous_annotation_names() const
{
    return names_of_kind(*this, ANNOTATION_CONTINUOUS);
}

std::vector<VString> VAnnotatedImageSet::inq_contour_annotation_names() const
{
    return names_of_kind(*this, ANNOTATION_CONTOUR);
}

std::vector<VString> VAnnotatedImageSet::inq_ellipse_annotation_names() const
{
    return names_of_kind(*this, ANNOTATION_ELLIPSE);
}

std::vector<VString> VAnnotatedImageSet::inq_point_annotation_names() const
{
    return names_of_kind(*this, ANNOTATION_POINT);
}

std::vector<VString> VAnnotatedImageSet::inq_string_annotation_names() const
{
    return names_of_kind(*this, ANNOTATION_STRING);
}

// Lists what can be read as a single number. Category and continuous annotations go in under their
// own name, while a bounding box is replaced by its sub-annotation names, since the box itself is
// not one number. Points, ellipses, contours and strings add nothing, even where they have
// sub-annotations.
std::vector<VString> VAnnotatedImageSet::inq_scalar_annotation_names() const
{
    std::vector<VString> names;
    for (const auto& info : object_info_set)
        for (const auto& descriptor : info->annotation_infos) {
            if (descriptor->type == ANNOTATION_CATEGORY || descriptor->type == ANNOTATION_CONTINUOUS)
                names.push_back(descriptor->name);
            else if (descriptor->type == ANNOTATION_BOUNDING_BOX)
                for (const VString& sub : descriptor->inq_sub_annotation_names())
                    names.push_back(sub);
        }
    return names;
}

// Covers descriptors of every kind, unlike the scalar query, which expands bounding boxes alone.
// Repeated names are kept.
std::vector<VString> VAnnotatedImageSet::inq_sub_annotation_names() const
{
    std::vector<VString> names;
    for (const auto& info : object_info_set)
        for (const auto& descriptor : info->annotation_infos)
            for (const VString& sub : descriptor->inq_sub_annotation_names())
                names.push_back(sub);
    return names;
}

// The search does not stop at the first match: if several object types use the name, the
// sub-annotations of each are appended in turn. An unknown name gives an empty list.
std::vector<VString> VAnnotatedImageSet::inq_sub_annotation_names(const VString& annotation_name) const
{
    std::vector<VString> names;
    for (const auto& info : object_info_set)
        for (const auto& descriptor : info->annotation_infos)
            if (descriptor->name == annotation_name)
                for (const VString& sub : descriptor->inq_sub_annotation_names())
                    names.push_back(sub);
    return names;
}

int VAnnotatedImageSet::inq_no_category_annotations() const
{
    return count_of_kind(*this, ANNOTATION_CATEGORY);
}

// Goes through the boolean name list instead of count_of_kind, because boolean is not a descriptor
// type of its own but a category with two values. These annotations are therefore also part of
// inq_no_category_annotations, and adding the two counts would count them twice.
int VAnnotatedImageSet::inq_no_boolean_annotations() const
{
    return static_cast<int>(inq_boolean_annotation_names().size());
}

int VAnnotatedImageSet::inq_no_bounding_box_annotations() const
{
    return count_of_kind(*this, ANNOTATION_BOUNDING_BOX);
}

int VAnnotatedImageSet::inq_no_continuous_annotations() const
{
    return count_of_kind(*this, ANNOTATION_CONTINUOUS);
}

int VAnnotatedImageSet::inq_no_contour_annotations() const
{
    return count_of_kind(*this, ANNOTATION_CONTOUR);
}

int VAnnotatedImageSet::inq_no_ellipse_annotations() const
{
    return count_of_kind(*this, ANNOTATION_ELLIPSE);
}

int VAnnotatedImageSet::inq_no_point_annotations() const
{
    return count_of_kind(*this, ANNOTATION_POINT);
}

int VAnnotatedImageSet::inq_no_string_annotations() const
{
    return count_of_kind(*this, ANNOTATION_STRING);
}

// ---- values over all objects -----------------------------------------------------------

std::vector<unsigned> VAnnotatedImageSet::collect_categories(const VString& annotation_name) const
{
    // The images fill a vector of int, which is converted to unsigned only at the end. The
    // conversion wraps, so a negative entry would come out as a very large category number.
    std::vector<int> values;
    for (const auto& image : images)
        image->collect_categories(annotation_name, values);
    return std::vector<unsigned>(values.begin(), values.end());
}

// One vector is handed to the images in set order, so the values come out grouped by image. The
// result carries no image index; use inq_image_continuous_values where positions must match the
// image list.
std::vector<double> VAnnotatedImageSet::collect_continuous(const VString& annotation_name) const
{
    std::vector<double> values;
    for (const auto& image : images)
        image->collect_continuous(annotation_name, values);
    return values;
}

std::vector<VEllipse> VAnnotatedImageSet::collect_ellipses(const VString& annotation_name) const
{
    std::vector<VEllipse> values;
    for (const auto& image : images)
        image->collect_ellipses(annotation_name, values);
    return values;
}

std::vector<VPoint2D> VAnnotatedImageSet::collect_points(const VString& annotation_name) const
{
    std::vector<VPoint2D> values;
    for (const auto& image : images)
        image->collect_points(annotation_name, values);
    return values;
}

std::vector<VRect> VAnnotatedImageSet::collect_bounding_boxes(const VString& annotation_name) const
{
    std::vector<VRect> values;
    for (const auto& image : images)
        image->collect_bounding_boxes(annotation_name, values);
    return values;
}

std::vector<VString> VAnnotatedImageSet::collect_strings(const VString& annotation_name) const
{
    std::vector<VString> values;
    for (const auto& image : images)
        image->collect_strings(annotation_name, values);
    return values;
}

namespace {

// Builds a matrix of one row and as many columns as there are values, addressed with a single
// running index. No values give a row of zero columns.
VArray row_of(const std::vector<double>& values)
{
    VArray row(1, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        row(static_cast<int>(i)) = values[i];
    return row;
}

} // namespace

VArray VAnnotatedImageSet::inq_category_array(const VString& annotation_name) const
{
    const std::vector<unsigned> categories = collect_categories(annotation_name);
    // Category numbers are widened to double because row_of takes doubles; a 32-bit unsigned value
    // is represented exactly, so nothing is lost.
    return row_of(std::vector<double>(categories.begin(), categories.end()));
}

VArray VAnnotatedImageSet::inq_continuous_array(const VString& annotation_name) const
{
    return row_of(collect_continuous(annotation_name));
}

VArray VAnnotatedImageSet::inq_point_array(const VString& annotation_name) const
{
    const std::vector<VPoint2D> points = collect_points(annotation_name);
    // One column per point, with x in row 0 and y in row 1. The points (3, 4) and (5, 6) give the
    // rows 3 5 and 4 6.
    VArray array(2, static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        array(0, static_cast<int>(i)) = points[i].x;
        array(1, static_cast<int>(i)) = points[i].y;
    }
    return array;
}

std::vector<VString> VAnnotatedImageSet::inq_distinct_strings(const VString& annotation_name) const
{
    std::vector<VString> values = collect_strings(annotation_name);
    // std::unique removes only equal neighbours, so the sort has to come first: b, a, b becomes a,
    // b, b and then a, b. The result is therefore in sorted order, not in the order of the images.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// ---- one value per image ------------------------------------------------------------------

std::vector<double> VAnnotatedImageSet::inq_image_continuous_values(const VString& annotation_name) const
{
    // Exactly one value is pushed per image, whatever the image holds, so element i belongs to
    // image i. sort_by_annotation turns positions in this vector into image indices and depends on
    // that.
    std::vector<double> values;
    for (const auto& image : images)
        values.push_back(image->inq_continuous(annotation_name));
    return values;
}

// As with the continuous values, element i must stay the answer of image i, because
// sort_by_annotation orders the images by these positions.
std::vector<VString> VAnnotatedImageSet::inq_image_string_values(const VString& annotation_name) const
{
    std::vector<VString> values;
    for (const auto& image : images)
        values.push_back(image->inq_string(annotation_name));
    return values;
}

VArray VAnnotatedImageSet::inq_image_sub_annotation_values(const VString& path) const
{
    VArray values(inq_no_images(), 1);
    const std::vector<VString> paths{path};
    for (int i = 0; i < inq_no_images(); ++i) {
        // The marker for an image in which no object yields the value. It stays in the result as
        // an ordinary number, so callers that average or plot the column have to filter it out,
        // and a real value of -1e10 could not be told from it.
        values(i) = -1e10;
        for (const auto& object : images[static_cast<std::size_t>(i)]->objects) {
            const VArray value = object->inq_sub_annotations(paths);
            // The first object that gives a non-empty answer decides the value for the image;
            // later objects are not asked.
            if (!value.is_empty()) {
                values(i) = value(0);
                break;
            }
        }
    }
    return values;
}

// Gives one code per image: 0 for absent, category + 1 for a set category annotation, and 1 for a
// set annotation of another kind. Only the first object of each image is looked at, so an
// annotation set on the second object alone still counts as absent.
VArray VAnnotatedImageSet::inq_image_annotation_codes(const VString& annotation_name) const
{
    const VObjectAnnotationInfoBase* descriptor = inq_annotation_info(annotation_name);
    const bool category = descriptor && descriptor->type == ANNOTATION_CATEGORY;
    VArray codes(inq_no_images(), 1);
    for (int i = 0; i < inq_no_images(); ++i) {
        const VAnnotatedImage& image = *images[static_cast<std::size_t>(i)];
        // front() on an empty list is undefined, so images without objects are skipped here.
        // Skipped images keep the initial element of the array, which the histogram reads as code
        // 0, absent.
        if (image.objects.empty())
            continue;
        const VObjectAnnotationBase* a = image.objects.front()->inq_annotation_by_name(annotation_name);
        if (!a || !a->annotation_set_flag)
            continue;
        // Both the descriptor and the annotation itself must be a category before the cast. The
        // added 1 keeps category 0 apart from absent: category 0 gives 1 and category 2 gives 3.
        if (category && a->type == ANNOTATION_CATEGORY)
            codes(i) = static_cast<double>(static_cast<const VObjectAnnotationCategory*>(a)->category) + 1.0;
        else
            codes(i) = 1.0;
    }
    return codes;
}

// ---- matrices ----------------------------------------------------------------------------------

VArray VAnnotatedImageSet::inq_sub_annotation_matrix(const std::vector<VString>& paths) const
{
    // The columns are gathered first because the matrix width is known only once every object has
    // been asked. Objects with an empty answer get no column, so column j is not necessarily
    // object j. With two paths and three objects, one of them without an answer, the matrix is 2
    // by 2.
    std::vector<VArray> columns;
    for (const auto& image : images)
        for (const auto& object : image->objects) {
            VArray column = object->inq_sub_annotations(paths);
            if (!column.is_empty())
                columns.push_back(std::move(column));
        }
    const int rows = static_cast<int>(paths.size());
    VArray matrix(rows, static_cast<int>(columns.size()));
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (int r = 0; r < rows; ++r)
            matrix(r, static_cast<int>(j)) = columns[j](r);
    return matrix;
}

// The single path becomes a list of one, giving a matrix with one row and a column per answering
// object.
VArray VAnnotatedImageSet::inq_sub_annotation_matrix(const VString& path) const
{
    return inq_sub_annotation_matrix(std::vector<VString>{path});
}

// ---- statistics ---------------------------------------------------------------------------------

VArray VAnnotatedImageSet::inq_annotation_histogram(const VString& annotation_name) const
{
    const VObjectAnnotationInfoBase* descriptor = inq_annotation_info(annotation_name);
    // The highest code to count. Annotations that are not categories, and unknown names, use codes
    // 0 and 1. A category annotation with 3 values uses codes 0 to 3 and so needs 4 bins. A
    // negative category count is raised to 0.
    int last = 1;
    if (descriptor && descriptor->type == ANNOTATION_CATEGORY)
        last = std::max(static_cast<const VObjectAnnotationInfoCategory*>(descriptor)->no_categories, 0);
    VArray histogram = inq_image_annotation_codes(annotation_name).inq_integer_histogram(0, last);
    // A category descriptor without categories still has its "absent" bin;
    // inq_integer_histogram(0, 0) already gives that single bin.
    return histogram;
}

VString VAnnotatedImageSet::inq_annotation_statistics(const VString& annotation_name) const
{
    const VArray histogram = inq_annotation_histogram(annotation_name);
    const VObjectAnnotationInfoBase* descriptor = inq_annotation_info(annotation_name);
    // Labels follow the codes of inq_image_annotation_codes: label 0 is absent and label c + 1
    // names category c. A change to the codes must be made here as well, or the counts appear
    // beside the wrong names.
    std::vector<VString> labels{VString("absent")};
    if (descriptor && descriptor->type == ANNOTATION_CATEGORY) {
        const auto* category = static_cast<const VObjectAnnotationInfoCategory*>(descriptor);
        for (int c = 0; c < category->no_categories; ++c)
            labels.push_back(category->inq_category_name(static_cast<unsigned>(c)));
    } else {
        labels.emplace_back("present");
    }
    // Percentages are taken from the sum of the bins. With one absent image out of four the first
    // line reads N = 1, (25.00 percent) absent.
    double total = 0.0;
    for (int i = 0; i < histogram.inq_no_elements(); ++i)
        total += histogram(i);
    VString text;
    for (int i = 0; i < histogram.inq_no_elements() && static_cast<std::size_t>(i) < labels.size(); ++i) {
        // An empty set has no images to divide by: its percentages are not a number.
        const double percent =
            total > 0.0 ? histogram(i) * 100.0 / total : std::numeric_limits<double>::quiet_NaN();
        text += VString::format("N = %d, (%2.2f percent) ", static_cast<int>(histogram(i)), percent);
        // The label is appended rather than passed through the format string, so a percent sign in
        // a category name is printed as it stands.
        text += labels[static_cast<std::size_t>(i)];
        text += VString("\n");
    }
    return text;
}

// Starting from -1 makes the search begin at image 0. On an empty set the result is 0, which
// equals the image count and means none was found.
int VAnnotatedImageSet::inq_first_incomplete_image() const
{
    return inq_next_incomplete_image(-1);
}

// Looks strictly after index, so a caller can pass the last result back in to step through the
// incomplete images. When none is left the image count is returned, not -1; compare with the count
// before using the result as an index.
int VAnnotatedImageSet::inq_next_incomplete_image(int index) const
{
    const long long count = static_cast<long long>(images.size());
    // The addition is done in long long so that the largest int cannot overflow, and an index
    // below -1 is raised to start at image 0.
    for (long long i = std::max(static_cast<long long>(index) + 1, 0LL); i < count; ++i)
        if (images[static_cast<std::size_t>(i)]->has_unset_annotation())
            return static_cast<int>(i);
    return static_cast<int>(count);
}

// Counts over all objects of all images, unlike the per-image codes, which look at the first
// object only.
int VAnnotatedImageSet::inq_no_set_annotations() const
{
    int count = 0;
    for (const auto& image : images)
        for (const auto& object : image->objects)
            for (const auto& annotation : object->annotations)
                if (annotation->annotation_set_flag)
                    ++count;
    return count;
}

} // namespace OrvixVisionLib
