/*
 * Keeps an image's annotations as a filename and an ordered list of objects that the image alone
 * owns. Reads by annotation name walk the list from the front and take the first object that has a
 * value, falling back to a fixed default; the variants by type and the collecting ones gather from
 * several objects. Edits and geometry changes are passed on to the objects, which hold the
 * annotations. Pointers handed out are borrowed and last until the object is removed or the image
 * is cleared, read again or destroyed. Object names are not forced to be unique.
 */
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <utility>

namespace OrvixVisionLib {

namespace {

// Answer for a category no object could supply. It comes back as an ordinary int, so callers have
// to compare with it before using the value.
constexpr int no_category = 99999;
constexpr double no_continuous = -1e30;

using Objects = std::vector<std::unique_ptr<VAnnotatedObject>>;

// The value of the first object whose reader succeeds, else the default.
template <class T, class Reader>
T first_value(const Objects& objects, const VString& annotation_name, T fallback, Reader read)
{
    for (const auto& object : objects) {
        // Starts afresh for each object, so something written by a reader that then failed cannot
        // carry over to the next one.
        T value = fallback;
        if (((*object).*read)(annotation_name, value))
            return value;
    }
    return fallback;
}

template <class T, class Reader>
std::vector<T> values_of_type(const Objects& objects, const VString& type_name, const VString& annotation_name,
                              Reader read)
{
    std::vector<T> values;
    for (const auto& object : objects) {
        // Objects of another type and objects whose reader fails add nothing, so the result can be
        // shorter than inq_no_objects_of_type and its positions do not tell which object a value
        // came from.
        T value{};
        if (object->object_type_name == type_name && ((*object).*read)(annotation_name, value))
            values.push_back(value);
    }
    return values;
}

} // namespace

// Defined here, like the destructor, where VAnnotatedObject is a complete type, which the
// unique_ptr elements need for deletion.
VAnnotatedImage::VAnnotatedImage() = default;

VAnnotatedImage::VAnnotatedImage(const VAnnotatedImage& other) : filename(other.filename)
{
    for (const auto& object : other.objects)
        objects.push_back(std::make_unique<VAnnotatedObject>(*object));
}

VAnnotatedImage::~VAnnotatedImage() = default;

std::unique_ptr<VAnnotatedImage> VAnnotatedImage::clone() const
{
    return std::make_unique<VAnnotatedImage>(*this);
}

// The bool from read_from_xml is not passed on: for a node with the wrong tag the caller gets an
// empty image and a diagnostic, not a null pointer.
std::unique_ptr<VAnnotatedImage> VAnnotatedImage::create_from_xml(const VXmlNode& node,
                                                                  std::vector<VAnnotatedObjectInfo*> object_infos)
{
    auto image = std::make_unique<VAnnotatedImage>();
    image->read_from_xml(node, std::move(object_infos));
    return image;
}

VAnnotatedObject* VAnnotatedImage::inq_object(int index) const
{
    // The cast turns a negative index into a large number, -1 into 4294967295 with 32-bit int, so
    // one comparison rejects both ends of the range.
    if (static_cast<unsigned>(index) >= objects.size()) {
        report_diagnostic("VAnnotatedImage::inq_object -- invalid index");
        return nullptr;
    }
    return objects[static_cast<std::size_t>(index)].get();
}

VAnnotatedObject* VAnnotatedImage::inq_object_by_name(const VString& object_name) const
{
    // A missing name gives null without a diagnostic, unlike a bad index in inq_object, so this
    // also serves as an existence check.
    const int index = inq_object_index(object_name);
    return index < 0 ? nullptr : objects[static_cast<std::size_t>(index)].get();
}

int VAnnotatedImage::inq_object_index(const VString& object_name) const
{
    // The first match wins if several objects share a name. add_object and rename_object do not
    // check for that.
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->name == object_name)
            return static_cast<int>(i);
    return -1;
}

bool VAnnotatedImage::has_object(const VString& object_name) const
{
    return inq_object_index(object_name) >= 0;
}

bool VAnnotatedImage::has_object_of_type(const VString& type_name) const
{
    return inq_no_objects_of_type(type_name) > 0;
}

bool VAnnotatedImage::has_object_instance(const VString& type_name, const VString& object_name) const
{
    for (const auto& object : objects)
        if (object->object_type_name == type_name && object->name == object_name)
            return true;
    return false;
}

int VAnnotatedImage::inq_no_objects_of_type(const VString& type_name) const
{
    int count = 0;
    for (const auto& object : objects)
        if (object->object_type_name == type_name)
            ++count;
    return count;
}

VAnnotatedObject* VAnnotatedImage::add_object(const VAnnotatedObjectInfo& info, const VString& object_name)
{
    // The vector holds pointers, so the returned address stays valid when later additions make it
    // grow.
    objects.push_back(std::make_unique<VAnnotatedObject>(info, object_name));
    return objects.back().get();
}

bool VAnnotatedImage::remove_object(const VString& object_name)
{
    const int index = inq_object_index(object_name);
    if (index < 0)
        return false;
    // Destroys the object and moves later ones down by one, so pointers to it and indices from
    // inq_object_index go stale.
    objects.erase(objects.begin() + index);
    return true;
}

bool VAnnotatedImage::remove_objects_of_type(const VString& type_name)
{
    const std::size_t before = objects.size();
    std::erase_if(objects, [&type_name](const auto& object) { return object->object_type_name == type_name; });
    return objects.size() != before;
}

// position counts from 1 among the objects of this type. With objects a, b and c of the type and
// position 2, the first pass finds count 3 and keeps the name b; the second then runs twice and
// removes a and c.
void VAnnotatedImage::retain_object_of_type(const VString& type_name, int position)
{
    VString kept_name;
    int count = 0;
    for (const auto& object : objects)
        if (object->object_type_name == type_name && ++count == position)
            kept_name = object->name;
    for (int k = 0; k < count - 1; ++k) {
        // The search restarts from the front each time, because the erase in remove_object
        // invalidates iterators.
        auto other = std::find_if(objects.begin(), objects.end(), [&](const auto& object) {
            return object->object_type_name == type_name && object->name != kept_name;
        });
        // Passes a copy of the name, since the string inside the object is destroyed during the
        // call.
        if (other != objects.end())
            remove_object(VString((*other)->name));
    }
}

bool VAnnotatedImage::rename_object(const VString& old_name, const VString& new_name)
{
    VAnnotatedObject* object = inq_object_by_name(old_name);
    if (!object)
        return false;
    object->name = new_name;
    return true;
}

void VAnnotatedImage::delete_objects()
{
    objects.clear();
}

bool VAnnotatedImage::add_annotation_to_objects(const VString& type_name, const VObjectAnnotationInfoBase& info)
{
    // Each object gets its own new annotation. The answer is true even if no object has the type,
    // unlike the remove and rename counterparts.
    for (auto& object : objects)
        if (object->object_type_name == type_name)
            object->add_annotation(info.create_annotation());
    return true;
}

bool VAnnotatedImage::remove_annotation_from_objects(const VString& type_name, const VString& annotation_name)
{
    bool found = false;
    for (auto& object : objects)
        if (object->object_type_name == type_name) {
            object->remove_annotation(annotation_name);
            // Set because an object of the type exists; whether it had the annotation is not
            // reported.
            found = true;
        }
    return found;
}

bool VAnnotatedImage::rename_annotation_in_objects(const VString& type_name, const VString& old_name,
                                                   const VString& new_name)
{
    bool found = false;
    for (auto& object : objects)
        if (object->object_type_name == type_name) {
            object->rename_annotation(old_name, new_name);
            found = true;
        }
    return found;
}

void VAnnotatedImage::retain_annotations(std::vector<VString> names)
{
    for (auto& object : objects)
        object->retain_annotations(names);
}

void VAnnotatedImage::scale(double factor)
{
    for (auto& object : objects)
        object->scale(factor);
}

void VAnnotatedImage::flip_x(unsigned image_width)
{
    for (auto& object : objects)
        object->flip_x(image_width);
}

void VAnnotatedImage::translate(VPoint2D offset)
{
    for (auto& object : objects)
        object->translate(offset);
}

void VAnnotatedImage::transform(const VTransform2DSim& transform)
{
    for (auto& object : objects)
        object->transform(transform);
}

void VAnnotatedImage::flip_bounding_boxes_x(unsigned image_width)
{
    // Works on the annotations and not through flip_x of the object, so that only bounding boxes
    // that have been set are mirrored and other kinds keep their place.
    for (auto& object : objects)
        for (auto& annotation : object->annotations)
            if (annotation->type == ANNOTATION_BOUNDING_BOX && annotation->annotation_set_flag)
                annotation->flip_x(image_width);
}

VRect VAnnotatedImage::inq_annotations_bounding_box(const std::vector<VString>& names) const
{
    if (objects.empty()) {
        report_diagnostic("VAnnotatedImage::inq_annotations_bounding_box -- No objects in this image\n");
        return VRect();
    }
    VRect box;
    for (const auto& object : objects)
        box = box.inq_union(object->inq_annotations_bounding_box(names));
    return box;
}

std::vector<VObjectAnnotationBase*> VAnnotatedImage::inq_annotations(const VString& annotation_name) const
{
    // Holds at most one pointer per object, borrowed from it; objects without the annotation leave
    // no gap, so positions do not match object indices.
    std::vector<VObjectAnnotationBase*> found;
    for (const auto& object : objects)
        if (VObjectAnnotationBase* annotation = object->inq_annotation_by_name(annotation_name))
            found.push_back(annotation);
    return found;
}

bool VAnnotatedImage::is_annotation_set(const VString& annotation_name) const
{
    for (const auto& object : objects)
        if (object->is_annotation_set(annotation_name))
            return true;
    return false;
}

bool VAnnotatedImage::is_annotation_set_in_first_object(const VString& annotation_name) const
{
    return !objects.empty() && objects.front()->is_annotation_set(annotation_name);
}

bool VAnnotatedImage::inq_annotation_set_flag(const VString& annotation_name) const
{
    // Stops at the first object that has the annotation, even if its flag is false, so a set flag
    // in a later object is not seen.
    for (const auto& object : objects)
        if (const VObjectAnnotationBase* annotation = object->inq_annotation_by_name(annotation_name))
            return annotation->annotation_set_flag;
    return false;
}

bool VAnnotatedImage::has_category_value(const VString& annotation_name, int value) const
{
    for (const auto& object : objects)
        if (object->has_category_value(annotation_name, value))
            return true;
    return false;
}

bool VAnnotatedImage::has_unset_annotation() const
{
    for (const auto& object : objects)
        if (object->has_unset_annotation())
            return true;
    return false;
}

void VAnnotatedImage::inq_first_unset_annotation(int& object, int& annotation) const
{
    // -1 in both outputs means nothing is unset. Otherwise they are an index into objects and the
    // annotation index given by that object.
    object = -1;
    annotation = -1;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->has_unset_annotation()) {
            annotation = objects[i]->inq_first_unset_annotation();
            object = static_cast<int>(i);
            return;
        }
}

void VAnnotatedImage::inq_next_unset_annotation(int& object, int& annotation) const
{
    // The arguments carry the current position in and the next one out, so they are saved before
    // being reset to -1.
    const int o = object;
    const int a = annotation;
    object = -1;
    annotation = -1;
    // An object index of -1 starts from the front; cast directly to size_t it would become a huge
    // number and skip the loop.
    for (std::size_t i = static_cast<std::size_t>(std::max(o, 0)); i < objects.size(); ++i)
        if (objects[i]->has_unset_annotation()) {
            annotation = objects[i]->inq_next_unset_annotation(a);
            if (annotation != -1)
                object = static_cast<int>(i);
            return;
        }
}

int VAnnotatedImage::inq_category(const VString& annotation_name) const
{
    return first_value(objects, annotation_name, no_category, &VAnnotatedObject::inq_category);
}

std::vector<int> VAnnotatedImage::inq_categories(const std::vector<VString>& names) const
{
    std::vector<int> values;
    // One entry per name in the order of names, with 99999 for a missing one, so result[i] belongs
    // to names[i]. Each name is searched on its own, so neighbouring values may come from
    // different objects.
    for (const VString& n : names)
        values.push_back(inq_category(n));
    return values;
}

std::vector<int> VAnnotatedImage::inq_categories_of_type(const VString& type_name,
                                                         const VString& annotation_name) const
{
    return values_of_type<int>(objects, type_name, annotation_name, &VAnnotatedObject::inq_category);
}

void VAnnotatedImage::collect_categories(const VString& annotation_name, std::vector<int>& values) const
{
    // The same list is handed to every object in order and is not cleared here, so a caller who
    // wants only this image's values has to pass an empty one.
    for (const auto& object : objects)
        object->collect_categories(annotation_name, values);
}

double VAnnotatedImage::inq_continuous(const VString& annotation_name) const
{
    return first_value(objects, annotation_name, no_continuous, &VAnnotatedObject::inq_continuous);
}

std::vector<double> VAnnotatedImage::inq_continuous_values(const std::vector<VString>& names) const
{
    std::vector<double> values;
    for (const VString& n : names)
        values.push_back(inq_continuous(n));
    return values;
}

std::vector<double> VAnnotatedImage::inq_continuous_values_of_type(const VString& type_name,
                                                                   const VString& annotation_name) const
{
    return values_of_type<double>(objects, type_name, annotation_name, &VAnnotatedObject::inq_continuous);
}

void VAnnotatedImage::collect_continuous(const VString& annotation_name, std::vector<double>& values) const
{
    for (const auto& object : objects)
        object->collect_continuous(annotation_name, values);
}

VContour VAnnotatedImage::inq_contour(const VString& annotation_name) const
{
    return first_value(objects, annotation_name, VContour(), &VAnnotatedObject::inq_contour);
}

VEllipse VAnnotatedImage::inq_ellipse(const VString& annotation_name) const
{
    return first_value(objects, annotation_name, VEllipse(), &VAnnotatedObject::inq_ellipse);
}

std::vector<VEllipse> VAnnotatedImage::inq_ellipses(const std::vector<VString>& names) const
{
    std::vector<VEllipse> values;
    for (const VString& n : names)
        values.push_back(inq_ellipse(n));
    return values;
}

std::vector<VEllipse> VAnnotatedImage::inq_ellipses_of_type(const VString& type_name,
                                                            const VString& annotation_name) const
{
    return values_of_type<VEllipse>(objects, type_name, annotation_name, &VAnnotatedObject::inq_ellipse);
}

void VAnnotatedImage::collect_ellipses(const VString& annotation_name, std::vector<VEllipse>& values) const
{
    for (const auto& object : objects)
        object->collect_ellipses(annotation_name, values);
}

VArray VAnnotatedImage::inq_image(const VString& annotation_name) const
{
    for (const auto& object : objects) {
        VArray image;
        if (object->inq_image(annotation_name, image))
            return image;
    }
    return VArray();
}

VPoint2D VAnnotatedImage::inq_point(const VString& annotation_name) const
{
    // Without a value the answer is a default VPoint2D, which is an invalid point, so callers can
    // check its valid member.
    return first_value(objects, annotation_name, VPoint2D(), &VAnnotatedObject::inq_point);
}

std::vector<VPoint2D> VAnnotatedImage::inq_points(const std::vector<VString>& names) const
{
    std::vector<VPoint2D> values;
    for (const VString& n : names)
        values.push_back(inq_point(n));
    return values;
}

std::vector<VPoint2D> VAnnotatedImage::inq_points_of_type(const VString& type_name,
                                                          const VString& annotation_name) const
{
    return values_of_type<VPoint2D>(objects, type_name, annotation_name, &VAnnotatedObject::inq_point);
}

void VAnnotatedImage::collect_points(const VString& annotation_name, std::vector<VPoint2D>& values) const
{
    for (const auto& object : objects)
        object->collect_points(annotation_name, values);
}

VRect VAnnotatedImage::inq_bounding_box(const VString& annotation_name) const
{
    return first_value(objects, annotation_name, VRect(), &VAnnotatedObject::inq_bounding_box);
}

std::vector<VRect> VAnnotatedImage::inq_bounding_boxes(const std::vector<VString>& names) const
{
    std::vector<VRect> values;
    for (const VString& n : names)
        values.push_back(inq_bounding_box(n));
    return values;
}

std::vector<VRect> VAnnotatedImage::inq_bounding_boxes_of_type(const VString& type_name,
                                                               const VString& annotation_name) const
{
    return values_of_type<VRect>(objects, type_name, annotation_name, &VAnnotatedObject::inq_bounding_box);
}

void VAnnotatedImage::collect_bounding_boxes(const VString& annotation_name, std::vector<VRect>& values) const
{
    for (const auto& object : objects)
        object->collect_bounding_boxes(annotation_name, values);
}

VString VAnnotatedImage::inq_string(const VString& annotation_name) const
{
    // A missing string and a stored default string give the same answer; inq_strings_of_type
    // leaves missing ones out instead.
    return first_value(objects, annotation_name, VString(), &VAnnotatedObject::inq_string);
}

std::vector<VString> VAnnotatedImage::inq_strings(const std::vector<VString>& names) const
{
    std::vector<VString> values;
    for (const VString& n : names)
        values.push_back(inq_string(n));
    return values;
}

std::vector<VString> VAnnotatedImage::inq_strings_of_type(const VString& type_name,
                                                          const VString& annotation_name) const
{
    return values_of_type<VString>(objects, type_name, annotation_name, &VAnnotatedObject::inq_string);
}

void VAnnotatedImage::collect_strings(const VString& annotation_name, std::vector<VString>& values) const
{
    for (const auto& object : objects)
        object->collect_strings(annotation_name, values);
}

void VAnnotatedImage::Merge(const VAnnotatedImage& other)
{
    // Read by index so that merging an image with itself ends.
    const std::size_t count = other.objects.size();
    for (std::size_t j = 0; j < count; ++j) {
        const VAnnotatedObject& theirs = *other.objects[j];
        // Objects are matched by name alone, whatever their type. Copies added earlier in the loop
        // take part too: if other holds two objects named x and this image has none, the first is
        // copied and the second merged into that copy. The filename stays as it is.
        if (VAnnotatedObject* ours = inq_object_by_name(theirs.name))
            ours->Merge(theirs);
        else
            objects.push_back(std::make_unique<VAnnotatedObject>(theirs));
    }
}

VXmlNode VAnnotatedImage::write_to_xml() const
{
    VXmlNode node(VString("annotated_image"));
    // The count is only written: read_from_xml goes by the child nodes and does not look at it.
    node.add_property("no_objects", VString::format("%d", static_cast<int>(objects.size())));
    node.add_property("filename", filename);
    for (const auto& object : objects)
        node.add_child(object->write_to_xml());
    return node;
}

bool VAnnotatedImage::read_from_xml(const VXmlNode& node, std::vector<VAnnotatedObjectInfo*> object_infos)
{
    // The tag is checked before anything is cleared, so a wrong node leaves the present contents
    // untouched.
    if (node.inq_name() != "annotated_image") {
        report_diagnostic("VAnnotatedImage::read_from_xml -- could not find 'annotated_image' tag");
        return false;
    }
    delete_objects();
    // Cleared as well, so the name from an earlier read cannot stay behind when the node has none.
    filename = VString();
    node.inq_prop_val("filename", filename);
    // Every child becomes an object whatever its tag, in document order, which keeps the object
    // indices of the written image.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        objects.push_back(std::make_unique<VAnnotatedObject>(child, object_infos));
    return true;
}

} // namespace OrvixVisionLib
