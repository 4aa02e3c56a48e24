#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OrvixVisionLib {

class VAnnotatedImage;
class VAnnotatedObject;
class VAnnotatedObjectInfo;
class VArray;
class VArrayBase;
class VEllipse;
class VImage;
class VPoint2D;
class VRect;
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

    // ---- splits, copies, merging and differences ---------------------------------------
    // An exact random split of the images into a Train, Tune and Test part of
    // a / 100 and (a + b) / 100 of them, as the category "train_test_eval_<k>"
    // of each image's object "image" (added where missing). Refused when
    // a + b is above 100, the index is already used or some image's object
    // "image" is of another type.
    bool create_train_eval_test_split(unsigned a, unsigned b, int k);
    // Draws Train, Tune or Test with the probabilities a / 100, b / 100 and
    // the rest once for each distinct value of the string annotation, and
    // writes it as "train_tune_test_<k>" on every object carrying that value.
    bool create_train_tune_test_split(const VString& group_name, unsigned a, unsigned b, int k);
    // Writes every picture cropped to its annotations of the names, grown by
    // the margin, into the folder under its stored name, and re-roots the
    // set there with the annotations moved to match. The copying operations
    // below refuse a stored name that would land outside the destination;
    // any failure is reported, answers false and leaves the set as it was
    // (files already written stay).
    bool crop_to_annotations(const VString& destination, const std::vector<VString>& names, unsigned margin);
    // Copies every picture into the folder under its stored name and
    // re-roots the set there.
    bool move(const VString& destination);
    // Copies the pictures into numbered folders (folder + "%5.5d") inside the
    // new root under the names prefix + "%8.8d." + lower-case extension,
    // writes "FileHistory.txt" into the folder and re-roots the set.
    bool move_and_rename(const VString& new_root, const VString& folder, const VString& prefix,
                         unsigned images_per_folder);
    // Adds the other set's object types, descriptors and images (an image
    // whose file this set already lists is merged into it).
    void merge(const VAnnotatedImageSet& other);
    // The annotations of the other set's first objects that differ from this
    // set's, one image per file name that differs; neither set changes.
    VAnnotatedImageSet inq_differences(const VAnnotatedImageSet& other) const;

    // ---- set-wide queries and statistics --------------------------------------------------
    // Descriptor names over all types in order (a name two types declare
    // appears twice).
    std::vector<VString> inq_annotation_names() const;
    std::vector<VString> inq_category_annotation_names() const;
    // Category descriptors with exactly two categories.
    std::vector<VString> inq_boolean_annotation_names() const;
    std::vector<VString> inq_bounding_box_annotation_names() const;
    std::vector<VString> inq_continuous_annotation_names() const;
    std::vector<VString> inq_contour_annotation_names() const;
    std::vector<VString> inq_ellipse_annotation_names() const;
    std::vector<VString> inq_point_annotation_names() const;
    std::vector<VString> inq_string_annotation_names() const;
    // Category and continuous names, and the bounding boxes' scalar paths.
    std::vector<VString> inq_scalar_annotation_names() const;
    std::vector<VString> inq_sub_annotation_names() const;
    std::vector<VString> inq_sub_annotation_names(const VString& annotation_name) const;
    int inq_no_category_annotations() const;
    int inq_no_boolean_annotations() const;
    int inq_no_bounding_box_annotations() const;
    int inq_no_continuous_annotations() const;
    int inq_no_contour_annotations() const;
    int inq_no_ellipse_annotations() const;
    int inq_no_point_annotations() const;
    int inq_no_string_annotations() const;

    // The set values of one annotation over every object of every image.
    std::vector<unsigned> collect_categories(const VString& annotation_name) const;
    std::vector<double> collect_continuous(const VString& annotation_name) const;
    std::vector<VEllipse> collect_ellipses(const VString& annotation_name) const;
    std::vector<VPoint2D> collect_points(const VString& annotation_name) const;
    std::vector<VRect> collect_bounding_boxes(const VString& annotation_name) const;
    std::vector<VString> collect_strings(const VString& annotation_name) const;
    // 1 x m of the category indices, 1 x m of the values, 2 x m of x and y.
    VArray inq_category_array(const VString& annotation_name) const;
    VArray inq_continuous_array(const VString& annotation_name) const;
    VArray inq_point_array(const VString& annotation_name) const;
    // The string values sorted, repeats removed.
    std::vector<VString> inq_distinct_strings(const VString& annotation_name) const;

    // One value per image: the first object's that has it set (-1e30, "").
    std::vector<double> inq_image_continuous_values(const VString& annotation_name) const;
    std::vector<VString> inq_image_string_values(const VString& annotation_name) const;
    // n x 1: the path's value on the first object that has it; -1e10 when none.
    VArray inq_image_sub_annotation_values(const VString& path) const;
    // n x 1: 0 when the image's first object lacks the annotation set, the
    // category index + 1 for a category, else 1.
    VArray inq_image_annotation_codes(const VString& annotation_name) const;
    // One row per path and one column per object that has every path set.
    VArray inq_sub_annotation_matrix(const std::vector<VString>& paths) const;
    VArray inq_sub_annotation_matrix(const VString& path) const;
    // Counts of the per-image codes 0 .. number of categories (1 for other kinds).
    VArray inq_annotation_histogram(const VString& annotation_name) const;
    // One line per code: "N = <count>, (<percent> percent) <label>".
    VString inq_annotation_statistics(const VString& annotation_name) const;
    // The first image (after the index) with an unset annotation; the image
    // count when none.
    int inq_first_incomplete_image() const;
    int inq_next_incomplete_image(int index) const;
    int inq_no_set_annotations() const;

    // ---- derived annotations ------------------------------------------------------------------
    // Each adds the new annotation c to the object types that carry the
    // sources and writes it on every object the rule gives a value for. A c
    // that some type already declares as another kind is refused and
    // reported. Categories are "false" (0) and "true" (1). A value that is
    // not a finite number (a ratio over 0) stays unset, with a report, and a
    // range bound that is not finite becomes the extreme value written.
    void create_and_annotation(const VString& a, const VString& b, const VString& c);
    void create_or_annotation(const VString& a, const VString& b, const VString& c);
    void create_equal_annotation(const VString& a, const VString& b, const VString& c);
    void create_not_equal_annotation(const VString& a, const VString& b, const VString& c);
    void create_greater_than_annotation(const VString& a, const VString& b, const VString& c);
    void create_less_than_annotation(const VString& a, const VString& b, const VString& c);
    void create_sum_annotation(const VString& a, const VString& b, const VString& c);
    void create_difference_annotation(const VString& a, const VString& b, const VString& c);
    void create_product_annotation(const VString& a, const VString& b, const VString& c);
    void create_ratio_annotation(const VString& a, const VString& b, const VString& c);
    void create_bounding_box_overlap_annotation(const VString& a, const VString& b, const VString& c);
    void create_ellipse_overlap_annotation(const VString& a, const VString& b, const VString& c);
    void create_point_distance_annotation(const VString& a, const VString& b, const VString& c);
    // The point a in the unit frame of the box b.
    void create_point_in_box_annotation(const VString& a, const VString& b, const VString& c);
    void create_above_threshold_annotation(const VString& a, double x, const VString& c);
    void create_below_threshold_annotation(const VString& a, double x, const VString& c);
    void create_scaled_annotation(const VString& a, double x, const VString& c);
    void create_not_annotation(const VString& a, const VString& c);
    void create_present_annotation(const VString& a, const VString& c);
    void create_absent_annotation(const VString& a, const VString& c);
    bool rename_annotation(const VString& type_name, const VString& old_name, const VString& new_name);
    // Every string annotation of the name holding the old text gets the new
    // text and is set.
    void replace_string_value(const VString& annotation_name, const VString& old_text, const VString& new_text);
    // Keeps only the listed descriptors and annotations.
    void retain_annotations(std::vector<VString> names);

    // ---- image selection, order and rescaling ---------------------------------------------------
    // Keeps image i when element i of a row or column vector of one element
    // per image is not 0; any other shape is reported and keeps all.
    void retain_images(const VArrayBase& selection);
    // Keeps the images with an object whose category annotation of the name
    // (set or not) holds the index.
    void retain_images(const VString& annotation_name, int index);
    void retain_first_images(int n);
    void retain_last_images(int n);
    // n distinct images drawn at random, kept in their order.
    void retain_random_images(int n);
    void retain_images_with_object_type(const VString& type_name);
    void retain_images_with_annotation(const VString& annotation_name);
    void remove_images_with_annotation(const VString& annotation_name);
    // path is "name::sub" of a bounding box; a path without "::" is refused.
    void retain_images_by_bounding_box_value(const VString& path, double x);
    // The filters below decide on each image's first set annotation of the name.
    void retain_images_with_category(const VString& annotation_name, int index);
    void retain_images_with_category_at_least(const VString& annotation_name, uint32_t index);
    void retain_images_with_category_at_most(const VString& annotation_name, uint32_t index);
    void remove_images_with_category(const VString& annotation_name, int index);
    void retain_images_with_value(const VString& annotation_name, double x);
    void remove_images_with_value(const VString& annotation_name, double x);
    void retain_images_with_value_at_least(const VString& annotation_name, double x);
    void retain_images_with_value_at_most(const VString& annotation_name, double x);

    void sort_by_filename();
    void sort_by_annotation(const VString& annotation_name);
    void sort_by_sub_annotation(const VString& path);
    void sort_by_object_count(const VString& type_name);
    void reverse_image_order();
    void shuffle_images();
    // Later images of the same stored name are merged into the first.
    void merge_duplicate_images();
    // Keeps the first object of the type in every image; always true.
    bool remove_duplicate_objects(const VString& type_name);

    // Writes every picture scaled by the factor (or so that its larger side
    // becomes size) into the folder under its stored name, scales the markup
    // to match and re-roots the set there. A missing folder, a factor that
    // is not a positive finite number, a name landing outside the folder or
    // a picture that cannot be read or written is reported and answers false
    // with the set unchanged (files already written stay).
    bool rescale(const VString& destination, double factor);
    bool rescale(const VString& destination, uint32_t size);
    // Scales the markup only; always true.
    bool rescale_annotations(double factor);

    std::vector<std::unique_ptr<VAnnotatedObjectInfo>> object_info_set;
    std::vector<std::unique_ptr<VAnnotatedImage>> images;

private:
    // Keeps the images whose flag is true, in order; the others are destroyed.
    void keep_images(const std::vector<bool>& keep);
    // Rebuilds the image list in the order of the indices.
    void reorder_images(const std::vector<int>& order);
    // root + stored name in target when that path, with links followed,
    // lies inside the canonical root; otherwise reported under the
    // operation's name and false.
    static bool resolve_inside(const VString& root, const VString& stored_name, VString& target,
                               const char* operation);
    // For a picture to be read: root + stored name in source when the name,
    // as written, stays below the root (no ".." climbing out); links inside
    // the set are followed where they lead.
    static bool resolve_source(const VString& root, const VString& stored_name, VString& source,
                               const char* operation);
    // Copies each (source, target) pair, replacing the targets only once
    // every copy was written; refused when two different sources share a
    // target. Reported under the operation's name.
    static bool stage_copies(const std::vector<std::pair<VString, VString>>& copies, const char* operation);
    // Every picture scaled by the factor that factor_of gives for its pixels
    // (not positive: refused) into the destination; the markup is scaled and
    // the set re-rooted only when every picture was written.
    bool rescale_pictures(const VString& destination, const std::function<double(const VArray&)>& factor_of);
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
