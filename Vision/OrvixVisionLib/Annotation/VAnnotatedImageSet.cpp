/*
 * Holds an annotated image set in memory: a root folder, the object types with their annotation
 * descriptors, and the images with their marked objects. Types and objects are tied together by
 * type name, so changes to a type's descriptors made here are carried on to the objects of that
 * type in the images. Stored file names are relative; the root is resolved once, cached, and put
 * in front when a full name or a picture is wanted. A type must be added before objects of it, and
 * an image before the object instances meant for it.
 */
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBoundingBox.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoContour.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoEllipse.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoImage.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoPoint.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoString.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

namespace OrvixVisionLib {

VAnnotatedImageSet::VAnnotatedImageSet() = default;

VAnnotatedImageSet::VAnnotatedImageSet(const VString& file_name)
{
    load(file_name);
}

// Deep copy: types and images are duplicated, so changes to one set do not show in the other. The
// resolved root is not carried over, only the path it comes from, so the copy resolves it again at
// its first request.
VAnnotatedImageSet::VAnnotatedImageSet(const VAnnotatedImageSet& other) : image_root_path(other.image_root_path)
{
    for (const auto& info : other.object_info_set)
        object_info_set.push_back(std::make_unique<VAnnotatedObjectInfo>(*info));
    for (const auto& image : other.images)
        images.push_back(image->clone());
}

VAnnotatedImageSet::~VAnnotatedImageSet() = default;

// Leaves image_root_path and its resolved form alone, so images added afterwards are looked up
// under the same folder. Pointers to types, images or objects handed out earlier are dead after
// this.
void VAnnotatedImageSet::clear()
{
    contents_string = VString();
    object_info_set.clear();
    images.clear();
}

// ---- root and file names --------------------------------------------------------

VString VAnnotatedImageSet::inq_image_root() const
{
    // Resolved at the first request and then kept, even though the method is const. With an empty
    // root this pins the folder that was current at that moment: a later change of the working
    // folder has no effect until set_image_root_path is called.
    if (!canonical_root) {
        // The empty root is the current folder; one that is not an existing
        // folder resolves to "/" (its pictures then cannot be found).
        std::error_code error;
        // canonical needs an existing path and resolves links and relative parts; the error_code
        // overloads are used so that a missing folder ends in the fallback below and not in an
        // exception.
        const std::filesystem::path root = image_root_path.is_empty()
                                               ? std::filesystem::current_path(error)
                                               : std::filesystem::canonical(image_root_path.to_std_string(), error);
        // The first test of error must come before is_directory, which overwrites it with its own
        // status. The slash added in the other branch is needed because callers join root and
        // stored name by plain concatenation.
        if (error || !std::filesystem::is_directory(root, error) || error)
            canonical_root = VString("/");
        else
            canonical_root = with_trailing_slash(VString(root.string()));
    }
    return *canonical_root;
}

// The cached root has to be dropped together with the change, or inq_image_root would go on
// answering with the old folder. The stored file names stay as they are and now count from the new
// root.
void VAnnotatedImageSet::set_image_root_path(const VString& path)
{
    image_root_path = path;
    canonical_root.reset();
}

bool VAnnotatedImageSet::valid_image_index(int index) const
{
    // The cast covers both ends with one comparison: -1 becomes 4294967295 with a 32-bit int and
    // fails like any index that is too large.
    return static_cast<unsigned>(index) < images.size();
}

VString VAnnotatedImageSet::inq_filename(int index) const
{
    if (!valid_image_index(index)) {
        report_diagnostic("VAnnotatedImageSet::inq_filename - file index is invalid\n");
        return VString();
    }
    // With root "/data/" and stored name "a/1.png" this gives "/data/a/1.png". Whether the file
    // exists is not checked.
    return inq_image_root() + images[static_cast<std::size_t>(index)]->filename;
}

VString VAnnotatedImageSet::inq_relative_filename(int index) const
{
    if (!valid_image_index(index)) {
        report_diagnostic("VAnnotatedImageSet::inq_relative_filename - file index is invalid\n");
        return VString();
    }
    return images[static_cast<std::size_t>(index)]->filename;
}

VString VAnnotatedImageSet::inq_short_filename(int index) const
{
    const VString path = inq_filename(index);
    // An empty path means the index was bad and inq_filename has already reported it; it is passed
    // on as it is.
    return path.is_empty() ? path : inq_file_name(path);
}

VStringVector VAnnotatedImageSet::inq_filenames() const
{
    VStringVector names;
    // One entry per image in set order, so a position in the result is also the image index.
    // Images stored twice appear twice.
    for (int i = 0; i < inq_no_images(); ++i)
        names.add(inq_filename(i));
    return names;
}

// ---- object types ------------------------------------------------------------------

VAnnotatedObjectInfo* VAnnotatedImageSet::inq_annotation_info(int index) const
{
    if (static_cast<unsigned>(index) >= object_info_set.size()) {
        report_diagnostic("VAnnotatedImageSet::inq_annotation_info -- index out of range\n");
        return nullptr;
    }
    return object_info_set[static_cast<std::size_t>(index)].get();
}

// The lookup behind the other queries by type name. Names are not forced to be unique when types
// are added; of two types with the same name the first one answers and the later one is not
// reached by name.
int VAnnotatedImageSet::inq_object_type_index(const VString& type_name) const
{
    for (std::size_t i = 0; i < object_info_set.size(); ++i)
        if (object_info_set[i]->name == type_name)
            return static_cast<int>(i);
    return -1;
}

VAnnotatedObjectInfo* VAnnotatedImageSet::inq_object_info(const VString& type_name) const
{
    const int index = inq_object_type_index(type_name);
    return index < 0 ? nullptr : object_info_set[static_cast<std::size_t>(index)].get();
}

bool VAnnotatedImageSet::has_object_type(const VString& type_name) const
{
    return inq_object_type_index(type_name) >= 0;
}

// Returns copies of the names, so a caller can walk the list while it changes the types or their
// descriptors, as the removal methods below do.
std::vector<VString> VAnnotatedImageSet::inq_object_type_names() const
{
    std::vector<VString> names;
    for (const auto& info : object_info_set)
        names.push_back(info->name);
    return names;
}

// No check for an existing type of that name. The set owns the type; since the vector holds
// pointers, the returned address stays good when more types are added, until the type is removed
// or the set cleared.
VAnnotatedObjectInfo* VAnnotatedImageSet::add_object_type(const VString& type_name)
{
    object_info_set.push_back(std::make_unique<VAnnotatedObjectInfo>(type_name));
    return object_info_set.back().get();
}

// Stores a copy, so the caller's object stays independent. The images are not touched.
void VAnnotatedImageSet::add_object_info(const VAnnotatedObjectInfo& info)
{
    object_info_set.push_back(std::make_unique<VAnnotatedObjectInfo>(info));
}

// Drops each type of that name, not just the first, and then its objects in the images. If no type
// matches, the images are left alone, even if they hold objects with that type name. type_name is
// read again after the erase, so it must not refer to the name inside a type being removed.
bool VAnnotatedImageSet::remove_object_type(const VString& type_name)
{
    const std::size_t before = object_info_set.size();
    std::erase_if(object_info_set, [&type_name](const auto& info) { return info->name == type_name; });
    if (object_info_set.size() == before)
        return false;
    for (auto& image : images)
        image->remove_objects_of_type(type_name);
    return true;
}

// The pointers stay owned by the set, follow the order of its types and die with them.
std::vector<VAnnotatedObjectInfo*> VAnnotatedImageSet::inq_object_infos() const
{
    std::vector<VAnnotatedObjectInfo*> infos;
    for (const auto& info : object_info_set)
        infos.push_back(info.get());
    return infos;
}

// ---- annotation descriptors ---------------------------------------------------------

VObjectAnnotationInfoBase* VAnnotatedImageSet::attach_annotation_info(
    VAnnotatedObjectInfo& info, std::unique_ptr<VObjectAnnotationInfoBase> descriptor)
{
    // The plain pointer is taken before the move, which leaves descriptor empty. The type takes
    // ownership first; after that the descriptor is used to give the existing objects of this type
    // the matching annotation.
    VObjectAnnotationInfoBase* added = descriptor.get();
    info.add_annotation_info(std::move(descriptor));
    for (auto& image : images)
        image->add_annotation_to_objects(info.name, *added);
    return added;
}

// Unlike the add_..._info methods below, this does not look for an annotation of the same name. As
// info is an rvalue reference and is moved from only after the checks, a caller that gets false
// still owns its descriptor.
bool VAnnotatedImageSet::add_annotation_info(const VString& type_name,
                                             std::unique_ptr<VObjectAnnotationInfoBase>&& info)
{
    VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type || !info)
        return false;
    attach_annotation_info(*type, std::move(info));
    return true;
}

// Shared by the typed add methods: null when the type is unknown or already has an annotation of
// that name. make is called after these checks, so a refused request builds no descriptor.
template <class Make>
VObjectAnnotationInfoBase* VAnnotatedImageSet::add_named_info(const VString& type_name,
                                                              const VString& annotation_name, Make make)
{
    VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type || type->inq_annotation_index(annotation_name) >= 0)
        return nullptr;
    return attach_annotation_info(*type, make());
}

// This and the typed methods that follow differ in the descriptor they build; refusal and the
// update of existing objects come from add_named_info. The lambdas may capture by reference
// because they run before the method returns.
VObjectAnnotationInfoBase* VAnnotatedImageSet::add_bounding_box_info(const VString& type_name,
                                                                     const VString& annotation_name)
{
    return add_named_info(type_name, annotation_name,
                          [&] { return std::make_unique<VObjectAnnotationInfoBoundingBox>(annotation_name); });
}

VObjectAnnotationInfoBase* VAnnotatedImageSet::add_category_info(const VString& type_name,
                                                                 const VString& annotation_name,
                                                                 const std::vector<VString>& category_names)
{
    return add_named_info(type_name, annotation_name, [&] {
        return std::make_unique<VObjectAnnotationInfoCategory>(annotation_name, category_names);
    });
}

// A category with two fixed names. Their order in the list is part of the definition: "False"
// first, "True" second.
VObjectAnnotationInfoBase* VAnnotatedImageSet::add_boolean_category_info(const VString& type_name,
                                                                         const VString& annotation_name)
{
    return add_category_info(type_name, annotation_name, {VString("False"), VString("True")});
}

VObjectAnnotationInfoBase* VAnnotatedImageSet::add_continuous_info(const VString& type_name,
                                                                   const VString& annotation_name, double min_val,
                                                                   double max_val)
{
    return add_named_info(type_name, annotation_name, [&] {
        return std::make_unique<VObjectAnnotationInfoContinuous>(annotation_name, min_val, max_val);
    });
}

VObjectAnnotationInfoBase* VAnnotatedImageSet::add_contour_info(const VString& type_name,
                                                                const VString& annotation_name)
{
    return add_named_info(type_name, annotation_name,
                          [&] { return std::make_unique<VObjectAnnotationInfoContour>(annotation_name); });
}

VObjectAnnotationInfoBase* VAnnotatedImageSet::add_ellipse_info(const VString& type_name,
                                                                const VString& annotation_name)
{
    return add_named_info(type_name, annotation_name,
                          [&] { return std::make_unique<VObjectAnnotationInfoEllipse>(annotation_name); });
}

VObjectAnnotationInfoBase* VAnnotatedImageSet::add_image_info(const VString& type_name,
                                                              const VString& annotation_name)
{
    return add_named_info(type_name, annotation_name,
                          [&] { return std::make_unique<VObjectAnnotationInfoImage>(annotation_name); });
}

VObjectAnnotationInfoBase* VAnnotatedImageSet::add_point_info(const VString& type_name,
                                                              const VString& annotation_name)
{
    return add_named_info(type_name, annotation_name,
                          [&] { return std::make_unique<VObjectAnnotationInfoPoint>(annotation_name); });
}

VObjectAnnotationInfoBase* VAnnotatedImageSet::add_string_info(const VString& type_name,
                                                               const VString& annotation_name)
{
    return add_named_info(type_name, annotation_name,
                          [&] { return std::make_unique<VObjectAnnotationInfoString>(annotation_name); });
}

bool VAnnotatedImageSet::has_annotation_info(const VString& type_name, const VString& annotation_name) const
{
    const VAnnotatedObjectInfo* type = inq_object_info(type_name);
    return type && type->inq_annotation_index(annotation_name) >= 0;
}

// The same test as has_annotation_info with the arguments the other way round: annotation name
// first, type name second. Both are strings, so the compiler does not notice a swap.
bool VAnnotatedImageSet::is_annotation_of_type(const VString& annotation_name, const VString& type_name) const
{
    return has_annotation_info(type_name, annotation_name);
}

// Different types can have annotations of the same name; the first type in set order that has one
// answers. Ask the type itself when a particular type is meant.
VObjectAnnotationInfoBase* VAnnotatedImageSet::inq_annotation_info(const VString& annotation_name) const
{
    for (const auto& info : object_info_set)
        if (VObjectAnnotationInfoBase* descriptor = info->inq_annotation_info(annotation_name))
            return descriptor;
    return nullptr;
}

// Answers for the first type that has the annotation; 0 when none has it.
int VAnnotatedImageSet::inq_annotation_type(const VString& annotation_name) const
{
    const VObjectAnnotationInfoBase* descriptor = inq_annotation_info(annotation_name);
    return descriptor ? descriptor->type : 0;
}

// Counts descriptors, not distinct names: a name used by two types counts twice. This is also the
// upper limit for inq_nth_annotation_info.
int VAnnotatedImageSet::inq_no_annotation_infos() const
{
    int count = 0;
    for (const auto& info : object_info_set)
        count += info->inq_no_annotation_infos();
    return count;
}

// Numbers the descriptors from 0 across the types, in set order. With types of 2 and 3
// annotations, n = 3 is not below 2, becomes 1, and gives the second descriptor of the second
// type. A number outside the range gives null without a report.
VObjectAnnotationInfoBase* VAnnotatedImageSet::inq_nth_annotation_info(int n) const
{
    if (n < 0)
        return nullptr;
    for (const auto& info : object_info_set) {
        if (n < info->inq_no_annotation_infos())
            return info->annotation_infos[static_cast<std::size_t>(n)].get();
        n -= info->inq_no_annotation_infos();
    }
    return nullptr;
}

std::vector<VString> VAnnotatedImageSet::inq_object_types_with_annotations(const std::vector<VString>& names) const
{
    std::vector<VString> types;
    for (const auto& info : object_info_set)
        if (is_subset(names, info->inq_annotation_names()))
            types.push_back(info->name);
    return types;
}

// Works like inq_object_types_with_annotations but compares with the sub-annotation names of each
// type.
std::vector<VString>
VAnnotatedImageSet::inq_object_types_with_sub_annotations(const std::vector<VString>& names) const
{
    std::vector<VString> types;
    for (const auto& info : object_info_set)
        if (is_subset(names, info->inq_sub_annotation_names()))
            types.push_back(info->name);
    return types;
}

// The first type in set order wins when several have the annotation; the empty string means none
// has.
VString VAnnotatedImageSet::inq_object_type_of_annotation(const VString& annotation_name) const
{
    for (const auto& info : object_info_set)
        if (annotation_name.is_in(info->inq_annotation_names()))
            return info->name;
    return VString();
}

VString VAnnotatedImageSet::inq_object_type_of_sub_annotation(const VString& sub_annotation_name) const
{
    for (const auto& info : object_info_set)
        if (sub_annotation_name.is_in(info->inq_sub_annotation_names()))
            return info->name;
    return VString();
}

// The type goes first and decides: if it has nothing to remove, the images are not touched.
// Otherwise the objects must lose the annotation too, since descriptors and object annotations are
// matched by position when they are moved.
bool VAnnotatedImageSet::remove_annotation_info(const VString& type_name, const VString& annotation_name)
{
    VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type || !type->remove_annotation_info(annotation_name))
        return false;
    for (auto& image : images)
        image->remove_annotation_from_objects(type_name, annotation_name);
    return true;
}

// Empties the type but keeps it. True for a type that has no annotations to begin with, false for
// an unknown type.
bool VAnnotatedImageSet::remove_annotation_infos(const VString& type_name)
{
    VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type)
        return false;
    bool all = true;
    // Runs from the last descriptor to the first so that a removal does not shift those still to
    // come. The name is put into a VString of its own because the descriptor holding it is
    // destroyed during the call, while the name is still needed for the images. The call stands
    // before && so that one failure does not stop the remaining removals.
    for (int i = type->inq_no_annotation_infos() - 1; i >= 0; --i)
        all = remove_annotation_info(type_name, VString(type->annotation_infos[static_cast<std::size_t>(i)]->name)) &&
              all;
    return all;
}

bool VAnnotatedImageSet::remove_all_annotation_infos()
{
    bool all = true;
    for (const VString& type_name : inq_object_type_names())
        all = remove_annotation_infos(type_name) && all;
    return all;
}

// Removes the annotation from each type that has it. The result is true even when no type had it,
// so it does not tell whether anything changed.
bool VAnnotatedImageSet::remove_annotation_info(const VString& annotation_name)
{
    for (const VString& type_name : inq_object_type_names())
        if (has_annotation_info(type_name, annotation_name))
            remove_annotation_info(type_name, annotation_name);
    return true;
}

void VAnnotatedImageSet::remove_annotation_infos(const std::vector<VString>& names)
{
    for (const VString& annotation_name : names)
        remove_annotation_info(annotation_name);
}

bool VAnnotatedImageSet::move_annotation_info_down(const VString& type_name, const VString& annotation_name)
{
    VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type)
        return false;
    // The position is read before the move, as the descriptor has another one afterwards. The same
    // k is then used for the objects, which relies on their annotations standing in the order of
    // the type's descriptors. If the type refuses the move, no object is changed.
    const int k = type->inq_annotation_index(annotation_name);
    if (k < 0 || !type->move_annotation_info_down(static_cast<unsigned>(k)))
        return false;
    for (auto& image : images)
        for (auto& object : image->objects)
            if (object->object_type_name == type_name)
                object->move_annotation_down(static_cast<unsigned>(k));
    return true;
}

// Counterpart of move_annotation_info_down, with the same rule: type first, then the objects at
// the same old position.
bool VAnnotatedImageSet::move_annotation_info_up(const VString& type_name, const VString& annotation_name)
{
    VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type)
        return false;
    const int k = type->inq_annotation_index(annotation_name);
    if (k < 0 || !type->move_annotation_info_up(static_cast<unsigned>(k)))
        return false;
    for (auto& image : images)
        for (auto& object : image->objects)
            if (object->object_type_name == type_name)
                object->move_annotation_up(static_cast<unsigned>(k));
    return true;
}

// ---- images and objects -----------------------------------------------------------------

VAnnotatedImage* VAnnotatedImageSet::add_image(const VString& file_name)
{
    // The name is stored as given, without opening the file or looking for a duplicate. It should
    // be relative to the root, which is put in front of it later. The new image becomes the last
    // one and so the target of add_object_instance.
    auto image = std::make_unique<VAnnotatedImage>();
    image->filename = file_name;
    images.push_back(std::move(image));
    return images.back().get();
}

// Takes ownership and appends; a null pointer is ignored, so the other methods can use the
// elements of images without a check.
void VAnnotatedImageSet::add_annotated_image(std::unique_ptr<VAnnotatedImage> image)
{
    if (image)
        images.push_back(std::move(image));
}

// Works on the last image only, so objects have to be added before the next image is. Refused with
// a report and null when there is no image, when the last image already has this instance, or when
// the type is unknown.
VAnnotatedObject* VAnnotatedImageSet::add_object_instance(const VString& type_name, const VString& object_name)
{
    if (images.empty()) {
        report_diagnostic(
            "VAnnnotatedImageSet::add_object_instance -- cannot add instance as there are no images\n");
        return nullptr;
    }
    VAnnotatedImage& last = *images.back();
    if (last.has_object_instance(type_name, object_name)) {
        report_diagnostic("VAnnotatedImageSet::add_object_instance -- object already added\n");
        return nullptr;
    }
    const VAnnotatedObjectInfo* type = inq_object_info(type_name);
    if (!type) {
        report_diagnostic("VAnnotatedImageSet::add_object_instance -- object type does not exist\n");
        return nullptr;
    }
    return last.add_object(*type, object_name);
}

VAnnotatedImage* VAnnotatedImageSet::inq_annotated_image(int index) const
{
    if (!valid_image_index(index)) {
        report_diagnostic("VAnnotatedImageSet::inq_annotated_image -- index out of range \n");
        return nullptr;
    }
    return images[static_cast<std::size_t>(index)].get();
}

// Accepts the full name or the stored one: with root "/data/", both "/data/a.png" and "a.png" find
// the image stored as "a.png". The first match in set order is returned, null without a report
// when there is none.
VAnnotatedImage* VAnnotatedImageSet::inq_annotated_image(const VString& path) const
{
    for (const auto& image : images)
        if (inq_image_root() + image->filename == path || image->filename == path)
            return image.get();
    return nullptr;
}

// Uses the caller's prefix in place of the set's root. Nothing is put between prefix and stored
// name, so a folder prefix must bring its own trailing slash.
VAnnotatedImage* VAnnotatedImageSet::find_image(const VString& path, const VString& prefix) const
{
    for (const auto& image : images)
        if (prefix + image->filename == path)
            return image.get();
    return nullptr;
}

// Folders are left out of the comparison, so images from different folders can match the same
// name; the first one is returned.
VAnnotatedImage* VAnnotatedImageSet::find_image_by_name(const VString& name) const
{
    for (const auto& image : images)
        if (inq_file_name(image->filename) == name)
            return image.get();
    return nullptr;
}

// Compares with the stored name alone; a full path with the root in front is not recognised here.
int VAnnotatedImageSet::inq_image_index(const VString& stored_name) const
{
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i]->filename == stored_name)
            return static_cast<int>(i);
    return -1;
}

bool VAnnotatedImageSet::remove_image(const VString& path, const VString& prefix)
{
    for (auto it = images.begin(); it != images.end(); ++it)
        if (prefix + (*it)->filename == path) {
            // Erasing invalidates the iterator, so the method returns at once. A second image with
            // the same name therefore stays.
            images.erase(it);
            return true;
        }
    return false;
}

// An invalid index gives false without a report. After a removal the later images move down by
// one, so indices kept by callers must be renewed.
bool VAnnotatedImageSet::remove_image(int index)
{
    if (!valid_image_index(index))
        return false;
    images.erase(images.begin() + index);
    return true;
}

// ---- pixels -----------------------------------------------------------------------------------

VArray VAnnotatedImageSet::inq_image(int index) const
{
    // The set keeps no pixels: each call makes a new array from the file name.
    return VArray(inq_filename(index));
}

VImage VAnnotatedImageSet::inq_vimage(int index) const
{
    return VImage(inq_filename(index));
}

std::vector<VArray> VAnnotatedImageSet::inq_image_vector(const VArray& selector) const
{
    // Every element must be a number from 0 to below the image count (NaN
    // and infinities included in the check, as they would make no index).
    const double n = static_cast<double>(images.size());
    bool in_range = (selector.is_row_vector() || selector.is_col_vector()) && !selector.is_empty();
    for (int i = 0; in_range && i < selector.inq_no_elements(); ++i)
        in_range = selector(i) >= 0.0 && selector(i) < n;
    if (!in_range) {
        report_diagnostic("VAnnotatedImageSet::inq_image_vector -- input array should be either binary or a list of "
                          "indices\n");
        return {};
    }
    std::vector<VArray> loaded;
    const int count = selector.inq_no_elements();
    // A selector of zeros and ones as long as the set is read as a mask, otherwise as a list of
    // indices. With 2 images, (0, 1) is a mask and loads image 1; with 3 images the same selector
    // is a list and loads images 0 and 1.
    if (selector.inq_is_binary() && count == inq_no_images()) {
        for (int i = 0; i < count; ++i)
            if (selector(i) != 0.0)
                loaded.push_back(inq_image(i));
        return loaded;
    }
    // The list's order and repeats are kept. Fractions are cut off: with 3 images, 2.9 passes the
    // range check and loads image 2.
    for (int i = 0; i < count; ++i)
        loaded.push_back(inq_image(static_cast<int>(selector(i))));
    return loaded;
}

std::vector<VArray> VAnnotatedImageSet::inq_all_images() const
{
    if (images.empty())
        return {};
    return inq_image_vector(VArray::ones_array(inq_no_images(), 1, 1));
}

std::vector<VArray> VAnnotatedImageSet::inq_random_images(int k) const
{
    const int n = inq_no_images();
    std::vector<int> indices;
    // Up to the size of the set, the first k entries of a random permutation are taken, so no
    // image is drawn twice.
    if (k <= n) {
        const VRandPerm permutation(n);
        const VArray first = permutation.inq(0, k - 1);
        for (int i = 0; i < first.inq_no_elements(); ++i)
            indices.push_back(static_cast<int>(first(i)));
    } else if (n > 0) {
        // More images are wanted than there are, so each draw is independent and repeats occur. A
        // value u picks floor(u * n): 0.7 with 4 images gives 2. The min keeps a u of exactly 1
        // from giving 4, one past the last index. An empty set skips this branch and yields an
        // empty result.
        const VArray u = VArray::rand_array(k, 1, 1);
        for (int i = 0; i < k; ++i)
            indices.push_back(std::min(static_cast<int>(std::floor(u(i) * n)), n - 1));
    }
    std::vector<VArray> loaded;
    for (int index : indices)
        loaded.push_back(inq_image(index));
    return loaded;
}

// One entry per image in set order, so positions equal image indices. The loaded pictures are held
// in memory together, which matters for large sets.
std::vector<VImage> VAnnotatedImageSet::inq_vimages() const
{
    std::vector<VImage> loaded;
    for (int i = 0; i < inq_no_images(); ++i)
        loaded.push_back(inq_vimage(i));
    return loaded;
}

} // namespace OrvixVisionLib
