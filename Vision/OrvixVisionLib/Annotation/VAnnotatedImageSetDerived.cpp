// Annotations derived from others over a whole annotated image set: logical
// and comparison results as "false"/"true" categories, arithmetic results and
// overlaps and distances as continuous values, a point in a box's unit frame;
// and renaming, replacing string values and keeping listed annotations.
//
// Each derived annotation is made in two passes: its descriptor is added to
// the object types that carry the sources (every object of those types gets
// an unset annotation), then every object of every image in order is given
// the value where the rule yields one.

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationString.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace OrvixVisionLib {

namespace {

// Builds new annotations out of existing ones across the whole set, and edits names, string
// contents and the kept annotations in place. Most create functions hand a small rule to a shared
// helper: derive_category for yes/no results, derive_gathered for arithmetic on numeric paths,
// derive_measure for geometry read from two annotations of one object. A result name already
// declared as another kind is refused before anything in the set changes. Descriptors go in before
// values, because the descriptor is what gives objects their unset slot. The create functions
// return nothing, so a refusal shows only as a report.
const std::vector<VString>& false_true()
{
    // The order is the encoding: derive_category writes index 0 for "false" and 1 for "true", so
    // swapping the two names would invert the meaning of the derived categories.
    static const std::vector<VString> names{VString("false"), VString("true")};
    return names;
}

// False, with a report, when some object type already declares c as another
// kind than the one the operation writes: its values would have nowhere to go.
bool name_is_free_for(const VAnnotatedImageSet& set, const VString& c, int kind, const char* operation)
{
    // Looks through the object types of the whole set, not just those about to receive c, so a
    // clash on an unrelated type also refuses the operation.
    for (const auto& info : set.object_info_set) {
        const VObjectAnnotationInfoBase* existing = info->inq_annotation_info(c);
        // An existing annotation of the same kind is no clash, so an operation can be repeated
        // under the same result name.
        if (existing && existing->type != kind) {
            report_diagnostic("VAnnotatedImageSet::%s -- %s already names an annotation of another kind\n", operation,
                              c.c_str());
            return false;
        }
    }
    return true;
}

using ObjectRule = std::function<std::optional<double>(const VAnnotatedObject&)>;

// The category c on the chosen types, then 1 or 0 on every object for which
// the rule gives a value (its truth as non-zero).
void derive_category(VAnnotatedImageSet& set, const std::vector<VString>& types, const VString& c,
                     const ObjectRule& rule, const char* operation)
{
    // Checked before the first descriptor is added, so a refusal leaves the set exactly as it was.
    if (!name_is_free_for(set, c, ANNOTATION_CATEGORY, operation))
        return;
    // With an empty type list no descriptor is added, yet the loop below still runs the rule on
    // every object.
    for (const VString& type : types)
        set.add_category_info(type, c, false_true());
    for (const auto& image : set.images)
        for (const auto& object : image->objects)
            if (const std::optional<double> truth = rule(*object))
                object->add_category(c, *truth != 0.0 ? 1 : 0);
}

// Both paths set: the rule of their two values.
ObjectRule both_set(const VString& a, const VString& b, std::function<bool(double, double)> test)
{
    // Copies of a, b and test are captured because the returned rule is called after this function
    // has ended and must not refer to its parameters.
    return [a, b, test](const VAnnotatedObject& object) -> std::optional<double> {
        // One unset source is enough to give no result. For the "or" rule this means that a = 1
        // with b unset leaves the result unset rather than true.
        if (!object.is_sub_annotation_set(a) || !object.is_sub_annotation_set(b))
            return std::nullopt;
        // The value of a is passed first, which matters for the greater-than and less-than tests.
        return test(object.inq_sub_annotation(a), object.inq_sub_annotation(b)) ? 1.0 : 0.0;
    };
}

// Every object: missing or unset sources count as 1e-10.
ObjectRule every_object(const VString& a, const VString& b, std::function<bool(double, double)> test)
{
    return [a, b, test](const VAnnotatedObject& object) -> std::optional<double> {
        // Gives a value for every object it is called on, so unlike both_set it never leaves one
        // out.
        return test(object.inq_sub_annotation(a), object.inq_sub_annotation(b)) ? 1.0 : 0.0;
    };
}

// The single-source counterpart of both_set: an object whose source is unset gets no result
// instead of "false".
ObjectRule one_set(const VString& a, std::function<bool(double)> test)
{
    return [a, test](const VAnnotatedObject& object) -> std::optional<double> {
        if (!object.is_sub_annotation_set(a))
            return std::nullopt;
        return test(object.inq_sub_annotation(a)) ? 1.0 : 0.0;
    };
}

// Both paths go into one query, which picks the types that are to declare the result of a
// two-source rule.
std::vector<VString> types_with_paths(const VAnnotatedImageSet& set, const VString& a, const VString& b)
{
    return set.inq_object_types_with_sub_annotations({a, b});
}

// Yields a list of at most one type, so the descriptor goes on a single type; an empty name from
// the query becomes an empty list.
std::vector<VString> first_type_with_path(const VAnnotatedImageSet& set, const VString& a)
{
    const VString type = set.inq_object_type_of_sub_annotation(a);
    return type.is_empty() ? std::vector<VString>{} : std::vector<VString>{type};
}

// Same shape as first_type_with_path, but a is looked up as an annotation of the object and not as
// a path to a value inside one. The present and absent rules need this, since they ask about the
// annotation as a whole.
std::vector<VString> first_type_with_annotation(const VAnnotatedImageSet& set, const VString& a)
{
    const VString type = set.inq_object_type_of_annotation(a);
    return type.is_empty() ? std::vector<VString>{} : std::vector<VString>{type};
}

// The gathering rows: the source values over the objects that have every
// path set; nothing at all when there are none. The range comes from the
// rows' minima and maxima, the value from each object's sources.
//
// A set file holds finite numbers only, so a value that is not finite (a
// ratio over 0) is left unset with a report, and a range bound that is not
// finite is replaced by the extreme of the values written.
void derive_gathered(VAnnotatedImageSet& set, const std::vector<VString>& paths, const VString& c,
                     const std::function<void(double, double, double, double, double&, double&)>& range,
                     const std::function<double(const VArray&)>& value, const char* operation)
{
    // Rows follow the order of paths, so row 0 holds the values of the first path and row 1 those
    // of the second.
    const VArray matrix = set.inq_sub_annotation_matrix(paths);
    if (matrix.is_empty())
        return;
    if (!name_is_free_for(set, c, ANNOTATION_CONTINUOUS, operation))
        return;
    // Results are collected here before anything is written. The range may have to fall back on
    // them, and a result name equal to one of the sources cannot disturb values still to be read.
    // The raw pointers stay valid as long as no object is added or removed before the final loop.
    std::vector<std::pair<VAnnotatedObject*, double>> writes;
    for (const auto& image : set.images)
        for (const auto& object : image->objects) {
            // The sources come back in path order, so v(0) in the value functions is the first
            // path. An empty array means that not every path is set on this object.
            const VArray sources = object->inq_sub_annotations(paths);
            if (sources.is_empty())
                continue;
            const double v = value(sources);
            if (std::isfinite(v))
                writes.emplace_back(object.get(), v);
            else
                report_diagnostic("VAnnotatedImageSet::%s -- the value for object %s of %s is not a finite number; "
                                  "it stays unset\n",
                                  operation, object->name.c_str(), image->filename.c_str());
        }
    const VArray row_a = matrix.inq_row(0);
    // With a single path there is no second row, so row 0 stands in for it; the scaled rule
    // ignores those two arguments.
    const VArray row_b = paths.size() > 1 ? matrix.inq_row(1) : row_a;
    double min_val = 0.0, max_val = 0.0;
    // The extremes are taken per row, not per object, so the bounds may combine values from
    // different objects. For the sum of (1, 9) and (5, 2) the rows span 1..5 and 2..9, which gives
    // the range 3..14 although the sums written are 10 and 7.
    range(row_a.inq_min(), row_a.inq_max(), row_b.inq_min(), row_b.inq_max(), min_val, max_val);
    if (!std::isfinite(min_val) || !std::isfinite(max_val)) {
        // Leaves before any descriptor is added, so the name is not declared when there is neither
        // a usable range nor a value.
        if (writes.empty()) {
            report_diagnostic("VAnnotatedImageSet::%s -- no finite value for %s\n", operation, c.c_str());
            return;
        }
        // Starting from the first written value, and not from 0, keeps 0 from becoming a bound
        // that no object has. The list is known to be non-empty here.
        double lowest = writes.front().second, highest = lowest;
        for (const auto& write : writes) {
            lowest = std::min(lowest, write.second);
            highest = std::max(highest, write.second);
        }
        report_diagnostic("VAnnotatedImageSet::%s -- the range of %s is not finite; the values written bound it\n",
                          operation, c.c_str());
        // Each bound is judged separately, and a finite one is kept. For the ratio of (2, 0) and
        // (6, 3) the range starts as 2/3 to infinity; the first object is skipped, the second
        // gives 2, and the final range is 2/3..2.
        if (!std::isfinite(min_val))
            min_val = lowest;
        if (!std::isfinite(max_val))
            max_val = highest;
    }
    // Descriptors must come first: they create the slots that the writes below fill, and they need
    // the range settled above.
    for (const VString& type : set.inq_object_types_with_sub_annotations(paths))
        set.add_continuous_info(type, c, min_val, max_val);
    for (const auto& [object, v] : writes)
        object->add_continuous(c, v);
}

// A continuous c with a fixed range on the types carrying both annotations,
// written where the measure gives a value.
void derive_measure(VAnnotatedImageSet& set, const VString& a, const VString& b, const VString& c, double min_val,
                    double max_val, const ObjectRule& measure, const char* operation)
{
    // Sources here are geometric annotations read by the measure itself, so there is no matrix to
    // gather and the caller supplies the range.
    if (!name_is_free_for(set, c, ANNOTATION_CONTINUOUS, operation))
        return;
    // Added even if the measure later gives no value for any object, in contrast to
    // derive_gathered, which can end without declaring the name.
    for (const VString& type : set.inq_object_types_with_annotations({a, b}))
        set.add_continuous_info(type, c, min_val, max_val);
    for (const auto& image : set.images)
        for (const auto& object : image->objects)
            if (const std::optional<double> value = measure(*object)) {
                // A missing value is passed over silently, since the object simply lacks a source;
                // a value that is not finite is reported, since the sources were there but gave
                // nothing storable.
                if (std::isfinite(*value))
                    object->add_continuous(c, *value);
                else
                    report_diagnostic("VAnnotatedImageSet::%s -- the value for object %s of %s is not a finite "
                                      "number; it stays unset\n",
                                      operation, object->name.c_str(), image->filename.c_str());
            }
}

} // namespace

// ---- categories ------------------------------------------------------------------------------

void VAnnotatedImageSet::create_and_annotation(const VString& a, const VString& b, const VString& c)
{
    // Only a value of exactly 1 counts as true. With a category of more than two entries, a = 1
    // and b = 2 gives "false".
    derive_category(*this, types_with_paths(*this, a, b), c,
                    both_set(a, b, [](double x, double y) { return x == 1.0 && y == 1.0; }),
                    "create_and_annotation");
}

void VAnnotatedImageSet::create_or_annotation(const VString& a, const VString& b, const VString& c)
{
    // As in the "and" rule, true means exactly 1, so a = 2 and b = 0 gives "false".
    derive_category(*this, types_with_paths(*this, a, b), c,
                    both_set(a, b, [](double x, double y) { return x == 1.0 || y == 1.0; }),
                    "create_or_annotation");
}

void VAnnotatedImageSet::create_greater_than_annotation(const VString& a, const VString& b, const VString& c)
{
    // Strict comparison: equal values give "false" both here and in the less-than rule, so the two
    // results are not opposites of each other.
    derive_category(*this, types_with_paths(*this, a, b), c, both_set(a, b, [](double x, double y) { return x > y; }),
                    "create_greater_than_annotation");
}

void VAnnotatedImageSet::create_less_than_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_category(*this, types_with_paths(*this, a, b), c, both_set(a, b, [](double x, double y) { return x < y; }),
                    "create_less_than_annotation");
}

void VAnnotatedImageSet::create_equal_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_category(*this, types_with_paths(*this, a, b), c,
                    every_object(a, b, [](double x, double y) { return x == y; }), "create_equal_annotation");
}

void VAnnotatedImageSet::create_not_equal_annotation(const VString& a, const VString& b, const VString& c)
{
    // Must use the same rule builder as the equal operation to remain its exact opposite, unset
    // sources included.
    derive_category(*this, types_with_paths(*this, a, b), c,
                    every_object(a, b, [](double x, double y) { return x != y; }), "create_not_equal_annotation");
}

void VAnnotatedImageSet::create_above_threshold_annotation(const VString& a, double x, const VString& c)
{
    // A value equal to the threshold is not above it: with x = 0.5, a value of 0.5 gives "false"
    // and 0.6 gives "true".
    derive_category(*this, first_type_with_path(*this, a), c, one_set(a, [x](double v) { return v > x; }),
                    "create_above_threshold_annotation");
}

void VAnnotatedImageSet::create_below_threshold_annotation(const VString& a, double x, const VString& c)
{
    // Also strict, so a value equal to x is "false" in both threshold rules.
    derive_category(*this, first_type_with_path(*this, a), c, one_set(a, [x](double v) { return v < x; }),
                    "create_below_threshold_annotation");
}

void VAnnotatedImageSet::create_not_annotation(const VString& a, const VString& c)
{
    // True only for 0, so any other category index, 2 as well as 1, gives "false".
    derive_category(*this, first_type_with_path(*this, a), c, one_set(a, [](double v) { return v == 0.0; }),
                    "create_not_annotation");
}

void VAnnotatedImageSet::create_present_annotation(const VString& a, const VString& c)
{
    // The rule answers for every object, since an unset annotation is itself the answer here and
    // not a reason to skip.
    derive_category(
        *this, first_type_with_annotation(*this, a), c,
        [a](const VAnnotatedObject& object) -> std::optional<double> { return object.is_annotation_set(a) ? 1.0 : 0.0; },
        "create_present_annotation");
}

void VAnnotatedImageSet::create_absent_annotation(const VString& a, const VString& c)
{
    // The same test as in the present rule with the two results exchanged; an object without the
    // annotation gets "true".
    derive_category(
        *this, first_type_with_annotation(*this, a), c,
        [a](const VAnnotatedObject& object) -> std::optional<double> { return object.is_annotation_set(a) ? 0.0 : 1.0; },
        "create_absent_annotation");
}

// ---- arithmetic ---------------------------------------------------------------------------------

void VAnnotatedImageSet::create_sum_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_gathered(
        *this, {a, b}, c,
        [](double min_a, double max_a, double min_b, double max_b, double& lo, double& hi) {
            lo = min_a + min_b;
            hi = max_a + max_b;
        },
        [](const VArray& v) { return v(0) + v(1); }, "create_sum_annotation");
}

void VAnnotatedImageSet::create_difference_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_gathered(
        *this, {a, b}, c,
        [](double min_a, double max_a, double min_b, double max_b, double& lo, double& hi) {
            // The lowest difference pairs the smallest a with the largest b. With a in 1..5 and b
            // in 2..9 the range is -8..3.
            lo = min_a - max_b;
            hi = max_a - min_b;
        },
        [](const VArray& v) { return v(0) - v(1); }, "create_difference_annotation");
}

void VAnnotatedImageSet::create_product_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_gathered(
        *this, {a, b}, c,
        [](double min_a, double max_a, double min_b, double max_b, double& lo, double& hi) {
            lo = min_a * min_b;
            hi = max_a * max_b;
        },
        [](const VArray& v) { return v(0) * v(1); }, "create_product_annotation");
}

void VAnnotatedImageSet::create_ratio_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_gathered(
        *this, {a, b}, c,
        [](double min_a, double max_a, double min_b, double max_b, double& lo, double& hi) {
            // A b minimum of 0 makes the upper bound infinite or not a number; derive_gathered
            // then replaces it by the largest ratio written.
            lo = min_a / max_b;
            hi = max_a / min_b;
        },
        [](const VArray& v) { return v(0) / v(1); }, "create_ratio_annotation");
}

void VAnnotatedImageSet::create_scaled_annotation(const VString& a, double x, const VString& c)
{
    // A single path is gathered, so only the first pair of extremes means anything and the second
    // pair is left unnamed.
    derive_gathered(
        *this, {a}, c,
        [x](double min_a, double max_a, double, double, double& lo, double& hi) {
            lo = min_a * x;
            hi = max_a * x;
        },
        [x](const VArray& v) { return x * v(0); }, "create_scaled_annotation");
}

// ---- overlaps, distances and frames -------------------------------------------------------------------

void VAnnotatedImageSet::create_bounding_box_overlap_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_measure(
        *this, a, b, c, 0.0, 1.0,
        [a, b](const VAnnotatedObject& object) -> std::optional<double> {
            VRect ra, rb;
            // Both boxes must be readable; otherwise the object is skipped and its overlap stays
            // unset, which is different from an overlap of 0.
            if (!object.inq_bounding_box(a, ra) || !object.inq_bounding_box(b, rb))
                return std::nullopt;
            return ra.inq_overlap_ratio(rb);
        },
        "create_bounding_box_overlap_annotation");
}

void VAnnotatedImageSet::create_ellipse_overlap_annotation(const VString& a, const VString& b, const VString& c)
{
    derive_measure(
        *this, a, b, c, 0.0, 1.0,
        [a, b](const VAnnotatedObject& object) -> std::optional<double> {
            VEllipse ea, eb;
            if (!object.inq_ellipse(a, ea) || !object.inq_ellipse(b, eb))
                return std::nullopt;
            return ea.inq_overlap_ratio(eb);
        },
        "create_ellipse_overlap_annotation");
}

void VAnnotatedImageSet::create_point_distance_annotation(const VString& a, const VString& b, const VString& c)
{
    // The range 0..10000 is declared whatever the points are; it is not worked out from the
    // distances found.
    derive_measure(
        *this, a, b, c, 0.0, 10000.0,
        [a, b](const VAnnotatedObject& object) -> std::optional<double> {
            VPoint2D pa, pb;
            if (!object.inq_point(a, pa) || !object.inq_point(b, pb))
                return std::nullopt;
            return pa.inq_dist(pb);
        },
        "create_point_distance_annotation");
}

void VAnnotatedImageSet::create_point_in_box_annotation(const VString& a, const VString& b, const VString& c)
{
    // The result is a point and not a number, so the shared helpers do not fit and their steps are
    // repeated here: name check, descriptors, then values.
    if (!name_is_free_for(*this, c, ANNOTATION_POINT, "create_point_in_box_annotation"))
        return;
    for (const VString& type : inq_object_types_with_annotations({a, b}))
        add_point_info(type, c);
    for (const auto& image : images)
        for (const auto& object : image->objects) {
            VPoint2D point;
            VRect box;
            // Written only when both the point and the box can be read; otherwise c stays unset on
            // this object.
            if (object->inq_point(a, point) && object->inq_bounding_box(b, box))
                object->add_point(c, box.inq_unit_coords(point));
        }
}

// ---- renaming and editing ------------------------------------------------------------------------------

bool VAnnotatedImageSet::rename_annotation(const VString& type_name, const VString& old_name, const VString& new_name)
{
    // The descriptor is renamed first and can refuse. Objects are touched only after it succeeded,
    // so the type and its objects keep agreeing on the name.
    VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type || !type->rename_annotation_info(old_name, new_name))
        return false;
    for (auto& image : images)
        image->rename_annotation_in_objects(type_name, old_name, new_name);
    return true;
}

void VAnnotatedImageSet::replace_string_value(const VString& annotation_name, const VString& old_text,
                                              const VString& new_text)
{
    // Covers objects of every type and leaves the descriptors alone. The whole content must match:
    // replacing "cat" leaves "cats" as it is.
    for (auto& image : images)
        for (auto& object : image->objects)
            for (auto& annotation : object->annotations)
                if (annotation->type == ANNOTATION_STRING && annotation->name == annotation_name) {
                    // The type test above is what makes this cast valid, so it has to stay ahead
                    // of it.
                    auto& text = static_cast<VObjectAnnotationString&>(*annotation);
                    if (text.content == old_text) {
                        text.content = new_text;
                        // The replaced text counts as a set value, even if the annotation was not
                        // marked as set before.
                        text.annotation_set_flag = true;
                    }
                }
}

void VAnnotatedImageSet::retain_annotations(std::vector<VString> names)
{
    // Descriptors and objects are filtered by the same list; doing only one of the two would leave
    // types and objects declaring different annotations.
    for (auto& info : object_info_set)
        info->retain_annotation_infos(names);
    for (auto& image : images)
        image->retain_annotations(names);
}

} // namespace OrvixVisionLib
