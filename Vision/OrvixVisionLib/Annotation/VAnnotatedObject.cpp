/*
 * Holds one labelled object as an ordered list of named, typed annotations, with typed writing,
 * reading, editing, merging and XML storage over that list. A type description supplies one
 * annotation per descriptor, and the add methods for values fill those existing entries instead of
 * creating new ones. Value writers go through annotation_to_write and typed readers through
 * set_annotation_of_kind, so the kind is checked before a downcast. annotation_set_flag tells a
 * filled annotation from an empty slot and decides what can be read, overwritten by a merge or
 * saved. The object owns its annotations; pointers it returns end with the annotation's removal or
 * replacement.
 */
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationPoint.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationString.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <utility>

namespace OrvixVisionLib {

namespace {

// The annotation's part of a path: the text before the first "::" (all of
// it without one), and the rest after that "::".
void split_path(const VString& path, VString& annotation_name, VString& sub_name)
{
    const QString text = path.to_qstring();
    const int at = text.indexOf(QStringLiteral("::"));
    if (at < 0) {
        annotation_name = path;
        sub_name = VString();
        return;
    }
    // For "box::x" the separator is at 3, so left(3) gives "box" and mid(5) gives "x". A later
    // "::" stays inside sub_name.
    annotation_name = VString(text.left(at));
    sub_name = VString(text.mid(at + 2));
}

// The cast is unchecked, so the caller must already have compared the annotation's type with Kind
// and ruled out null.
template <class Kind>
const Kind& as(const VObjectAnnotationBase* annotation)
{
    return *static_cast<const Kind*>(annotation);
}

} // namespace

// Creates one annotation per descriptor, in descriptor order, so indices into the list follow the
// type description.
VAnnotatedObject::VAnnotatedObject(const VAnnotatedObjectInfo& info, const VString& name_in)
    : object_type_name(info.name), name(name_in)
{
    for (const auto& descriptor : info.annotation_infos)
        annotations.push_back(descriptor->create_annotation());
}

// The result of read_from_xml is not passed on. After a failed read the object has no annotations,
// which is how a caller can notice it.
VAnnotatedObject::VAnnotatedObject(const VXmlNode& node, const std::vector<VAnnotatedObjectInfo*>& object_infos)
{
    read_from_xml(node, object_infos);
}

// The list holds unique_ptrs, so each annotation is cloned. The copy shares no annotation object
// with the original, and writing to one leaves the other's list alone.
VAnnotatedObject::VAnnotatedObject(const VAnnotatedObject& other)
    : object_type_name(other.object_type_name), name(other.name)
{
    for (const auto& annotation : other.annotations)
        annotations.push_back(annotation->clone());
}

VAnnotatedObject::~VAnnotatedObject() = default;

// The returned pointer stays owned by this object; callers must not delete it.
VObjectAnnotationBase* VAnnotatedObject::inq_annotation(int index) const
{
    // The cast turns a negative index into a large unsigned value, -1 into 4294967295, so one
    // comparison rejects both ends of the range.
    if (static_cast<unsigned>(index) >= annotations.size()) {
        report_diagnostic("VAnnotatedObject::inq_annotation -- invalid index");
        return nullptr;
    }
    return annotations[static_cast<std::size_t>(index)].get();
}

// Returns the first match in list order. Names are not kept unique by add_annotation or
// rename_annotation, so a later duplicate is hidden from lookups by name. A name that is not found
// gives null without a diagnostic.
VObjectAnnotationBase* VAnnotatedObject::inq_annotation_by_name(const VString& annotation_name) const
{
    for (const auto& annotation : annotations)
        if (annotation->name == annotation_name)
            return annotation.get();
    return nullptr;
}

// Searches in the same order as inq_annotation_by_name, so both settle on the same entry when
// names repeat.
int VAnnotatedObject::inq_annotation_index(const VString& annotation_name) const
{
    for (std::size_t i = 0; i < annotations.size(); ++i)
        if (annotations[i]->name == annotation_name)
            return static_cast<int>(i);
    return -1;
}

std::vector<VString> VAnnotatedObject::inq_annotation_names() const
{
    std::vector<VString> names;
    for (const auto& annotation : annotations)
        names.push_back(annotation->name);
    return names;
}

bool VAnnotatedObject::is_annotation_set(const VString& annotation_name) const
{
    const VObjectAnnotationBase* annotation = inq_annotation_by_name(annotation_name);
    return annotation && annotation->annotation_set_flag;
}

// Common gate of the value writers below. It finds the existing entry and reports an unknown name
// or a different kind, returning null so that the caller writes nothing. The operation text is
// there to name the calling method in the diagnostic.
VObjectAnnotationBase* VAnnotatedObject::annotation_to_write(const VString& annotation_name, int kind,
                                                             const char* operation)
{
    VObjectAnnotationBase* annotation = inq_annotation_by_name(annotation_name);
    if (!annotation) {
        report_diagnostic("VAnnotatedObject::%s -- annotation does not exist\n", operation);
        return nullptr;
    }
    // A document may pair a name with another kind than its descriptor's;
    // writing a value of one kind into another would corrupt it.
    if (annotation->type != kind) {
        report_diagnostic("VAnnotatedObject::%s -- annotation %s is a %s, not a %s\n", operation,
                          annotation_name.c_str(), annotation_type_name(annotation->type).c_str(),
                          annotation_type_name(kind).c_str());
        return nullptr;
    }
    return annotation;
}

// Does not assign annotation_set_flag itself, unlike add_category; that is left to set_rect.
// inq_bounding_box can read the rectangle back once the flag is true.
VObjectAnnotationBase* VAnnotatedObject::add_bounding_box(const VString& annotation_name, const VRect& rect)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_BOUNDING_BOX,
                                                            "add_bounding_box");
    if (annotation)
        static_cast<VObjectAnnotationBoundingBox*>(annotation)->set_rect(rect);
    return annotation;
}

// The category is stored as an unsigned 32-bit value: -1 is held as 4294967295, and the cast in
// inq_category turns it back into -1.
VObjectAnnotationBase* VAnnotatedObject::add_category(const VString& annotation_name, int category)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_CATEGORY, "add_category");
    if (annotation) {
        static_cast<VObjectAnnotationCategory*>(annotation)->category = static_cast<std::uint32_t>(category);
        annotation->annotation_set_flag = true;
    }
    return annotation;
}

VObjectAnnotationBase* VAnnotatedObject::add_continuous(const VString& annotation_name, double value)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_CONTINUOUS,
                                                            "add_continuous");
    if (annotation) {
        static_cast<VObjectAnnotationContinuous*>(annotation)->value = value;
        annotation->annotation_set_flag = true;
    }
    return annotation;
}

VObjectAnnotationBase* VAnnotatedObject::add_contour(const VString& annotation_name, const VContour& contour)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_CONTOUR, "add_contour");
    if (annotation) {
        static_cast<VObjectAnnotationContour*>(annotation)->contour = contour;
        annotation->annotation_set_flag = true;
    }
    return annotation;
}

// As in add_bounding_box, the flag is left to the annotation's own setter.
VObjectAnnotationBase* VAnnotatedObject::add_ellipse(const VString& annotation_name, const VEllipse& ellipse)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_ELLIPSE, "add_ellipse");
    if (annotation)
        static_cast<VObjectAnnotationEllipse*>(annotation)->set_ellipse(ellipse);
    return annotation;
}

// Stores the file name and marks the annotation set without opening the file here. The pixels are
// asked for later, through inq_image.
VObjectAnnotationBase* VAnnotatedObject::add_image(const VString& annotation_name, VString file_name)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_IMAGE, "add_image");
    if (annotation) {
        static_cast<VObjectAnnotationImage*>(annotation)->filename = std::move(file_name);
        annotation->annotation_set_flag = true;
    }
    return annotation;
}

VObjectAnnotationBase* VAnnotatedObject::add_point(const VString& annotation_name, const VPoint2D& point)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_POINT, "add_point");
    if (annotation) {
        static_cast<VObjectAnnotationPoint*>(annotation)->point = VPoint2D(point.x, point.y);
        annotation->annotation_set_flag = true;
    }
    return annotation;
}

VObjectAnnotationBase* VAnnotatedObject::add_string(const VString& annotation_name, const VString& content)
{
    VObjectAnnotationBase* annotation = annotation_to_write(annotation_name, ANNOTATION_STRING, "add_string");
    if (annotation) {
        static_cast<VObjectAnnotationString*>(annotation)->content = content;
        annotation->annotation_set_flag = true;
    }
    return annotation;
}

// Counterpart of annotation_to_write for the typed readers: unknown, unset and wrong-kind
// annotations all give null, here without a diagnostic. After a non-null result the cast in as()
// is valid for that kind.
const VObjectAnnotationBase* VAnnotatedObject::set_annotation_of_kind(const VString& annotation_name,
                                                                      int kind) const
{
    const VObjectAnnotationBase* annotation = inq_annotation_by_name(annotation_name);
    if (!annotation || !annotation->annotation_set_flag || annotation->type != kind)
        return nullptr;
    return annotation;
}

// The output argument is written on success alone, so a caller's default survives a false result.
// The other typed readers below follow the same rule.
bool VAnnotatedObject::inq_category(const VString& annotation_name, int& category) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_CATEGORY);
    if (a)
        category = static_cast<int>(as<VObjectAnnotationCategory>(a).category);
    return a != nullptr;
}

bool VAnnotatedObject::inq_continuous(const VString& annotation_name, double& value) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_CONTINUOUS);
    if (a)
        value = as<VObjectAnnotationContinuous>(a).value;
    return a != nullptr;
}

bool VAnnotatedObject::inq_contour(const VString& annotation_name, VContour& contour) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_CONTOUR);
    if (a)
        contour = as<VObjectAnnotationContour>(a).inq_contour();
    return a != nullptr;
}

bool VAnnotatedObject::inq_ellipse(const VString& annotation_name, VEllipse& ellipse) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_ELLIPSE);
    if (a)
        ellipse = as<VObjectAnnotationEllipse>(a).ellipse;
    return a != nullptr;
}

// The array comes from the annotation's inq_image call, not from a field set by add_image, which
// stored just the file name.
bool VAnnotatedObject::inq_image(const VString& annotation_name, VArray& image) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_IMAGE);
    if (a)
        image = as<VObjectAnnotationImage>(a).inq_image();
    return a != nullptr;
}

bool VAnnotatedObject::inq_point(const VString& annotation_name, VPoint2D& point) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_POINT);
    if (a)
        point = as<VObjectAnnotationPoint>(a).point;
    return a != nullptr;
}

bool VAnnotatedObject::inq_bounding_box(const VString& annotation_name, VRect& rect) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_BOUNDING_BOX);
    if (a)
        rect = as<VObjectAnnotationBoundingBox>(a).rect;
    return a != nullptr;
}

bool VAnnotatedObject::inq_string(const VString& annotation_name, VString& content) const
{
    const VObjectAnnotationBase* a = set_annotation_of_kind(annotation_name, ANNOTATION_STRING);
    if (a)
        content = as<VObjectAnnotationString>(a).inq_content();
    return a != nullptr;
}

// Appends and does not clear, so a caller can gather values from many objects into one vector. An
// object without a set value adds nothing, so positions in the vector need not match positions in
// the list of objects. The other collect methods work alike.
void VAnnotatedObject::collect_categories(const VString& annotation_name, std::vector<int>& values) const
{
    int value = 0;
    if (inq_category(annotation_name, value))
        values.push_back(value);
}

void VAnnotatedObject::collect_continuous(const VString& annotation_name, std::vector<double>& values) const
{
    double value = 0.0;
    if (inq_continuous(annotation_name, value))
        values.push_back(value);
}

void VAnnotatedObject::collect_contours(const VString& annotation_name, std::vector<VContour>& values) const
{
    VContour value;
    if (inq_contour(annotation_name, value))
        values.push_back(value);
}

void VAnnotatedObject::collect_ellipses(const VString& annotation_name, std::vector<VEllipse>& values) const
{
    VEllipse value;
    if (inq_ellipse(annotation_name, value))
        values.push_back(value);
}

void VAnnotatedObject::collect_points(const VString& annotation_name, std::vector<VPoint2D>& values) const
{
    VPoint2D value;
    if (inq_point(annotation_name, value))
        values.push_back(value);
}

void VAnnotatedObject::collect_bounding_boxes(const VString& annotation_name, std::vector<VRect>& values) const
{
    VRect value;
    if (inq_bounding_box(annotation_name, value))
        values.push_back(value);
}

void VAnnotatedObject::collect_strings(const VString& annotation_name, std::vector<VString>& values) const
{
    VString value;
    if (inq_string(annotation_name, value))
        values.push_back(value);
}

// The value is cast the same way as in add_category, so a negative category compares equal to its
// stored form. annotation_set_flag is not consulted, unlike in inq_category.
bool VAnnotatedObject::has_category_value(const VString& annotation_name, int value) const
{
    const VObjectAnnotationBase* a = inq_annotation_by_name(annotation_name);
    return a && a->type == ANNOTATION_CATEGORY &&
           as<VObjectAnnotationCategory>(a).category == static_cast<std::uint32_t>(value);
}

// Returns 1e-10 when the annotation is absent or unset. As that is an ordinary double, callers
// that must tell the cases apart should ask is_sub_annotation_set first.
double VAnnotatedObject::inq_sub_annotation(const VString& path) const
{
    VString annotation_name, sub_name;
    split_path(path, annotation_name, sub_name);
    const VObjectAnnotationBase* a = inq_annotation_by_name(annotation_name);
    if (!a || !a->annotation_set_flag)
        return 1e-10;
    return a->inq_sub_annotation(sub_name);
}

// Tests the annotation part of the path; the sub name is split off but not checked, so
// "box::anything" is true whenever "box" is set.
bool VAnnotatedObject::is_sub_annotation_set(const VString& path) const
{
    VString annotation_name, sub_name;
    split_path(path, annotation_name, sub_name);
    return is_annotation_set(annotation_name);
}

// All or nothing: the result has one row per path, in the order of paths, or is a default VArray
// as soon as one path is unset. With three paths and the second unset, the first value is dropped
// too.
VArray VAnnotatedObject::inq_sub_annotations(const std::vector<VString>& paths) const
{
    VArray values(static_cast<int>(paths.size()), 1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Checked before reading, because inq_sub_annotation would put 1e-10 into the column for
        // an unset annotation.
        if (!is_sub_annotation_set(paths[i]))
            return VArray();
        values(static_cast<int>(i)) = inq_sub_annotation(paths[i]);
    }
    return values;
}

bool VAnnotatedObject::has_unset_annotation() const
{
    return inq_first_unset_annotation() >= 0;
}

int VAnnotatedObject::inq_first_unset_annotation() const
{
    return inq_next_unset_annotation(-1);
}

// Searches after position, so passing each result back in walks through all unset annotations.
// With flags set, unset, set, unset, the calls give -1 to 1, 1 to 3, and 3 to -1, which ends the
// walk.
int VAnnotatedObject::inq_next_unset_annotation(int position) const
{
    // The wider type keeps position + 1 from overflowing when position is the largest int. The i
    // >= 0 test below skips the steps that a position under -1 would start with.
    const long long count = static_cast<long long>(annotations.size());
    for (long long i = static_cast<long long>(position) + 1; i < count; ++i)
        if (i >= 0 && !annotations[static_cast<std::size_t>(i)]->annotation_set_flag)
            return static_cast<int>(i);
    return -1;
}

// Takes ownership and appends at the end. A null pointer is refused, since the loops over the list
// dereference entries without a check. The name is not compared with those already present.
bool VAnnotatedObject::add_annotation(std::unique_ptr<VObjectAnnotationBase> annotation)
{
    if (!annotation)
        return false;
    annotations.push_back(std::move(annotation));
    return true;
}

// Removes the first match and returns true even when there was none. Later annotations move down
// by one, so indices obtained earlier may no longer fit.
bool VAnnotatedObject::remove_annotation(const VString& annotation_name)
{
    const int index = inq_annotation_index(annotation_name);
    if (index >= 0)
        annotations.erase(annotations.begin() + index);
    return true;
}

// Also returns true for an unknown name. If new_name is already in use, lookups by name find
// whichever of the two comes first in the list.
bool VAnnotatedObject::rename_annotation(const VString& old_name, const VString& new_name)
{
    if (VObjectAnnotationBase* a = inq_annotation_by_name(old_name))
        a->name = new_name;
    return true;
}

// The survivors keep their present order, not the order of names. Names that match nothing are
// ignored.
void VAnnotatedObject::retain_annotations(std::vector<VString> names)
{
    std::vector<std::unique_ptr<VObjectAnnotationBase>> kept;
    for (auto& annotation : annotations)
        if (annotation->name.is_in(names))
            kept.push_back(std::move(annotation));
    // Destroys the annotations that were not moved out, so pointers to them become invalid.
    // Pointers to kept ones remain good, as only the owning unique_ptr moved.
    annotations = std::move(kept);
}

bool VAnnotatedObject::move_annotation_down(unsigned index)
{
    // Must come before the next test: for an empty list size() - 1 would wrap to a huge value, and
    // the swap would run out of bounds.
    if (annotations.empty())
        return true;
    // The last annotation has no successor to swap with. Of three annotations, 0 and 1 can move
    // down and 2 is refused.
    if (index >= annotations.size() - 1)
        return false;
    std::swap(annotations[index], annotations[index + 1]);
    return true;
}

bool VAnnotatedObject::move_annotation_up(unsigned index)
{
    // Index 0 has to be refused here, as index - 1 below would wrap around.
    if (index == 0 || index >= annotations.size())
        return false;
    std::swap(annotations[index - 1], annotations[index]);
    return true;
}

void VAnnotatedObject::delete_annotations()
{
    annotations.clear();
}

// Passed on to each annotation whether it is set or not, as are flip_x, translate and transform;
// each kind decides what the change means for its own data.
void VAnnotatedObject::scale(double factor)
{
    for (auto& annotation : annotations)
        annotation->scale(factor);
}

void VAnnotatedObject::flip_x(unsigned image_width)
{
    for (auto& annotation : annotations)
        annotation->flip_x(image_width);
}

void VAnnotatedObject::translate(VPoint2D offset)
{
    for (auto& annotation : annotations)
        annotation->translate(offset);
}

void VAnnotatedObject::transform(const VTransform2DSim& transform)
{
    for (auto& annotation : annotations)
        annotation->transform(transform);
}

// Joins the bounding rectangles of the annotations listed in names. If none matches, a default
// VRect comes back. The set flag is not consulted here.
VRect VAnnotatedObject::inq_annotations_bounding_box(const std::vector<VString>& names) const
{
    VRect box;
    for (const auto& annotation : annotations)
        if (annotation->name.is_in(names))
            box = box.inq_union(annotation->inq_bounding_rect());
    return box;
}

// Brings the other object's annotations into this one without overwriting a set value. If this has
// A set and B unset and the other has A, B and C, the result is its own A, then copies of B and C.
// Differing object types give false and change nothing; a conflict over a single annotation still
// gives true.
bool VAnnotatedObject::Merge(const VAnnotatedObject& other)
{
    if (object_type_name != other.object_type_name)
        return false;
    // Read by index so that an object merged with itself ends (every name is
    // found and set or replaced by its own copy).
    const std::size_t count = other.annotations.size();
    for (std::size_t j = 0; j < count; ++j) {
        const VObjectAnnotationBase& a = *other.annotations[j];
        const int index = inq_annotation_index(a.name);
        if (index < 0) {
            annotations.push_back(a.clone());
            continue;
        }
        // The reference into the list holds because nothing is appended on this path.
        std::unique_ptr<VObjectAnnotationBase>& b = annotations[static_cast<std::size_t>(index)];
        // Reached for a set annotation here whatever the other holds, so the diagnostic also
        // appears when the other's is unset or equal.
        if (b->annotation_set_flag) {
            report_diagnostic("VAnnotatedObject::Merge - conflicting annotations -- keeping original\n");
            continue;
        }
        // The clone is finished before the old annotation is destroyed. When an object is merged
        // with itself, a refers to that old annotation and must not be used after this line.
        b = a.clone();
    }
    return true;
}

VXmlNode VAnnotatedObject::write_to_xml() const
{
    VXmlNode node(VString("annotated_object"));
    node.add_property("object_type_name", object_type_name);
    node.add_property("name", name);
    // Counts all annotations, while the loop below writes the set ones: five annotations with two
    // set give 5 here and two children. read_from_xml does not use this number; it recreates unset
    // annotations from the type's descriptors.
    node.add_property("no_annotations", static_cast<int>(annotations.size()));
    for (const auto& annotation : annotations)
        if (annotation->annotation_set_flag)
            node.add_child(annotation->write_to_xml());
    return node;
}

// Rebuilds the object from a node and the known object types. A wrong tag returns false before
// anything is changed. An unknown type also returns false, but by then the two names have been
// read and the old annotations are gone.
bool VAnnotatedObject::read_from_xml(const VXmlNode& node, const std::vector<VAnnotatedObjectInfo*>& object_infos)
{
    if (node.inq_name() != "annotated_object") {
        report_diagnostic("VAnnotatedImage::read_from_xml -- could not find 'annotated_object' tag");
        return false;
    }
    // Cleared first so that nothing from an earlier content of this object carries over into the
    // new one.
    annotations.clear();
    object_type_name = VString();
    name = VString();
    node.inq_prop_val("object_type_name", object_type_name);
    node.inq_prop_val("name", name);
    const VAnnotatedObjectInfo* info = nullptr;
    // There is no break, so the last entry wins if two types share a name. Null entries are
    // skipped.
    for (const VAnnotatedObjectInfo* candidate : object_infos)
        if (candidate && candidate->name == object_type_name)
            info = candidate;
    if (!info)
        return false;
    std::vector<std::unique_ptr<VObjectAnnotationBase>> read;
    // Children from which no annotation can be created are skipped, so read holds no null pointers
    // at this point.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        if (std::unique_ptr<VObjectAnnotationBase> annotation = VObjectAnnotationBase::create_from_xml(child))
            read.push_back(std::move(annotation));
    // The descriptors decide both content and order. With descriptors A, B, C and a document
    // holding C, A, X, the list becomes A, a new B, C; X matches no descriptor and is discarded
    // with read.
    for (const auto& descriptor : info->annotation_infos) {
        auto found = read.begin();
        while (found != read.end() && (!*found || (*found)->name != descriptor->name))
            ++found;
        if (found != read.end()) {
            // Kept as the document has it; the add operations refuse to
            // write another kind's value into it.
            if ((*found)->type != descriptor->type)
                report_diagnostic("VAnnotatedObject::read_from_xml -- annotation %s is a %s, its type declares a %s\n",
                                  descriptor->name.c_str(), annotation_type_name((*found)->type).c_str(),
                                  annotation_type_name(descriptor->type).c_str());
            annotations.push_back(std::move(*found));
            // Removes the emptied pointer, so a further descriptor of the same name would take the
            // next matching child and not this one again.
            read.erase(found);
        } else {
            annotations.push_back(descriptor->create_annotation());
        }
    }
    return true;
}

} // namespace OrvixVisionLib
