#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>
#include <optional>
#include <vector>

namespace OrvixVisionLib {

class VAnnotatedImage;
class VAnnotatedObject;
class VAnnotatedObjectInfo;
class VArray;
class VImage;
class VObjectAnnotationInfoBase;
class VStringVector;
class VXmlNode;

// A collection of annotated training pictures: picture files named
// relative to one root folder, each with its annotated objects, and the
// schema (object types with their annotation descriptors) that every object
// follows. The schema operations keep every object of a type in step with
// its descriptors. Stored as one XML document, root "annotated_image_set".
//
// Built by adding object types and descriptors first, then for each picture
// add_image followed by add_object_instance per object, then filling the
// annotations through the objects. Used by one thread at a time (even the
// root query fills a cache).
class VAnnotatedImageSet
{
public:
    VAnnotatedImageSet();
    // An empty set when the document cannot be read.
    explicit VAnnotatedImageSet(const VString& file_name);
    // The contents string is not copied.
    VAnnotatedImageSet(const VAnnotatedImageSet& other);
    VAnnotatedImageSet& operator=(const VAnnotatedImageSet&) = delete;
    ~VAnnotatedImageSet();

    // Empties both lists and the contents string; the root stays.
    void clear();
    bool load(const VString& file_name);

    // ---- the document -------------------------------------------------------------
    // Refills the set from an "annotated_image_set" element: the first child
    // gives the object types and the second the images, whatever their
    // names. Another element is reported and leaves the set as it was.
    bool read_from_xml(const VXmlNode& node);
    VXmlNode write_to_xml() const;
    // Written beside the file and renamed over it, so a failed save leaves
    // the previous document.
    bool save(const VString& file_name) const;

    // ---- root and file names ------------------------------------------------------------
    // The canonical root folder with a trailing "/": the current folder for
    // an empty root, "/" for one that does not exist.
    VString inq_image_root() const;
    VString inq_image_root_path() const { return image_root_path; }
    void set_image_root_path(const VString& path);
    VString inq_contents_string() const { return contents_string; }
    void set_contents_string(const VString& text) { contents_string = text; }
    // Canonical root + stored name; an invalid index is reported and gives "".
    VString inq_filename(int index) const;
    VString inq_relative_filename(int index) const;
    VString inq_short_filename(int index) const;
    VStringVector inq_filenames() const;

    // ---- object types ------------------------------------------------------------------
    int inq_no_object_types() const { return static_cast<int>(object_info_set.size()); }
    VAnnotatedObjectInfo* inq_annotation_info(int index) const;
    int inq_object_type_index(const VString& type_name) const;
    VAnnotatedObjectInfo* inq_object_info(const VString& type_name) const;
    bool has_object_type(const VString& type_name) const;
    std::vector<VString> inq_object_type_names() const;
    VAnnotatedObjectInfo* add_object_type(const VString& type_name);
    void add_object_info(const VAnnotatedObjectInfo& info);
    bool remove_object_type(const VString& type_name);
    // The object types, for readers of objects (owned by the set).
    std::vector<VAnnotatedObjectInfo*> inq_object_infos() const;

    // ---- annotation descriptors ---------------------------------------------------------
    // Takes the descriptor only when the type exists (otherwise it stays
    // with the caller); every object of the type gets an unset annotation.
    bool add_annotation_info(const VString& type_name, std::unique_ptr<VObjectAnnotationInfoBase>&& info);
    // Null when the type is missing or already has the name.
    VObjectAnnotationInfoBase* add_bounding_box_info(const VString& type_name, const VString& annotation_name);
    VObjectAnnotationInfoBase* add_category_info(const VString& type_name, const VString& annotation_name,
                                                 const std::vector<VString>& category_names);
    VObjectAnnotationInfoBase* add_boolean_category_info(const VString& type_name, const VString& annotation_name);
    VObjectAnnotationInfoBase* add_continuous_info(const VString& type_name, const VString& annotation_name,
                                                   double min_val, double max_val);
    VObjectAnnotationInfoBase* add_contour_info(const VString& type_name, const VString& annotation_name);
    VObjectAnnotationInfoBase* add_ellipse_info(const VString& type_name, const VString& annotation_name);
    VObjectAnnotationInfoBase* add_image_info(const VString& type_name, const VString& annotation_name);
    VObjectAnnotationInfoBase* add_point_info(const VString& type_name, const VString& annotation_name);
    VObjectAnnotationInfoBase* add_string_info(const VString& type_name, const VString& annotation_name);

    bool has_annotation_info(const VString& type_name, const VString& annotation_name) const;
    bool is_annotation_of_type(const VString& annotation_name, const VString& type_name) const;
    VObjectAnnotationInfoBase* inq_annotation_info(const VString& annotation_name) const;
    // The kind code; 0 when no type declares the name.
    int inq_annotation_type(const VString& annotation_name) const;
    int inq_no_annotation_infos() const;
    VObjectAnnotationInfoBase* inq_nth_annotation_info(int n) const;
    std::vector<VString> inq_object_types_with_annotations(const std::vector<VString>& names) const;
    std::vector<VString> inq_object_types_with_sub_annotations(const std::vector<VString>& names) const;
    VString inq_object_type_of_annotation(const VString& annotation_name) const;
    VString inq_object_type_of_sub_annotation(const VString& sub_annotation_name) const;
    bool remove_annotation_info(const VString& type_name, const VString& annotation_name);
    bool remove_annotation_infos(const VString& type_name);
    bool remove_all_annotation_infos();
    // From every type that declares the name; always true.
    bool remove_annotation_info(const VString& annotation_name);
    void remove_annotation_infos(const std::vector<VString>& names);
    bool move_annotation_info_down(const VString& type_name, const VString& annotation_name);
    bool move_annotation_info_up(const VString& type_name, const VString& annotation_name);

    // ---- images and objects -----------------------------------------------------------------
    int inq_no_images() const { return static_cast<int>(images.size()); }
    VAnnotatedImage* add_image(const VString& file_name);
    // Takes ownership; a null image is refused.
    void add_annotated_image(std::unique_ptr<VAnnotatedImage> image);
    // Adds the object to the last image.
    VAnnotatedObject* add_object_instance(const VString& type_name, const VString& object_name);
    VAnnotatedImage* inq_annotated_image(int index) const;
    // By full path or stored name.
    VAnnotatedImage* inq_annotated_image(const VString& path) const;
    VAnnotatedImage* find_image(const VString& path, const VString& prefix) const;
    VAnnotatedImage* find_image_by_name(const VString& name) const;
    int inq_image_index(const VString& stored_name) const;
    bool remove_image(const VString& path, const VString& prefix);
    bool remove_image(int index);

    // ---- pixels (each reads picture files) ---------------------------------------------------
    VArray inq_image(int index) const;
    VImage inq_vimage(int index) const;
    // A 0/1 mask of one entry per image, or a list of indices.
    std::vector<VArray> inq_image_vector(const VArray& selector) const;
    std::vector<VArray> inq_all_images() const;
    // Distinct images for k not above the count, repeating above it.
    std::vector<VArray> inq_random_images(int k) const;
    std::vector<VImage> inq_vimages() const;

    std::vector<std::unique_ptr<VAnnotatedObjectInfo>> object_info_set;
    std::vector<std::unique_ptr<VAnnotatedImage>> images;

private:
    // Appends the descriptor to the type and an unset annotation to each of
    // its objects.
    VObjectAnnotationInfoBase* attach_annotation_info(VAnnotatedObjectInfo& info,
                                                      std::unique_ptr<VObjectAnnotationInfoBase> descriptor);
    template <class Make>
    VObjectAnnotationInfoBase* add_named_info(const VString& type_name, const VString& annotation_name, Make make);
    bool valid_image_index(int index) const;

    VString image_root_path;
    VString contents_string;
    mutable std::optional<VString> canonical_root;
};

} // namespace OrvixVisionLib
