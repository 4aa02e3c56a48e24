// The image list of an annotated image set as a whole: keeping or dropping
// images by mask, position, chance, object type or annotation value; sorting,
// reversing and shuffling; merging images listed twice and objects repeated;
// and rescaling the pictures with their markup into another folder.

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationCategory.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationContinuous.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationInfoBase.h"
#include "Vision/OrvixVisionLib/Annotation/VStagedWrites.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace OrvixVisionLib {

// The mask needs at least one entry per image, as its length is not checked here. Kept images are
// moved over in their old order; the others are still owned by the old list and are destroyed when
// it is replaced, so pointers to them become invalid.
void VAnnotatedImageSet::keep_images(const std::vector<bool>& keep)
{
    std::vector<std::unique_ptr<VAnnotatedImage>> kept;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (keep[i])
            kept.push_back(std::move(images[i]));
    images = std::move(kept);
}

// Element k of order is the old position of the image that goes to place k: 2, 0, 1 puts the old
// third image first. The list must name each position exactly once. A repeated index would move
// from an already emptied pointer and leave a null image, and an omitted one would destroy its
// image.
void VAnnotatedImageSet::reorder_images(const std::vector<int>& order)
{
    std::vector<std::unique_ptr<VAnnotatedImage>> sorted;
    sorted.reserve(images.size());
    for (int index : order)
        sorted.push_back(std::move(images[static_cast<std::size_t>(index)]));
    images = std::move(sorted);
}

// ---- selection ------------------------------------------------------------------------------

void VAnnotatedImageSet::retain_images(const VArrayBase& selection)
{
    // Both orientations are accepted, but the length must match the image count, because
    // keep_images relies on it. On a mismatch the set is left as it was.
    const VArray vector(selection);
    if (!(vector.is_col_vector() || vector.is_row_vector()) || vector.inq_no_elements() != inq_no_images()) {
        report_diagnostic(
            "VAnnotatedImageSet::retain_images -- input must be binary vector with size equal to number of images\n");
        return;
    }
    std::vector<bool> keep(images.size());
    // Any value other than zero keeps the image, so the mask need not hold exact ones.
    for (int i = 0; i < inq_no_images(); ++i)
        keep[static_cast<std::size_t>(i)] = vector(i) != 0.0;
    keep_images(keep);
}

// Asks has_category_value of each image and builds the mask directly, whereas
// retain_images_with_category judges an image by its first set annotation of that name.
void VAnnotatedImageSet::retain_images(const VString& annotation_name, int index)
{
    if (!inq_annotation_info(annotation_name))
        report_diagnostic("VAnnotatedImageSet::retain images by category -- category name does not exist\n");
    std::vector<bool> keep(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        keep[i] = images[i]->has_category_value(annotation_name, index);
    keep_images(keep);
}

namespace {

// A selection vector of one element per image, every element start.
VArray selection_of(int n, double start)
{
    VArray selection(n, 1);
    for (int i = 0; i < n; ++i)
        selection(i) = start;
    return selection;
}

// The first set annotation of the name among the image's objects; null when
// none is set.
const VObjectAnnotationBase* first_set_annotation(const VAnnotatedImage& image, const VString& annotation_name)
{
    for (const VObjectAnnotationBase* annotation : image.inq_annotations(annotation_name))
        if (annotation->annotation_set_flag)
            return annotation;
    return nullptr;
}

// Only the first set annotation decides. If the first object's annotation is unset and the second
// object's is category 3, the test sees 3. With nothing set, or a first set annotation of another
// kind, the answer is false without calling the test, so the retain methods drop such an image and
// the remove methods keep it.
bool first_category_passes(const VAnnotatedImage& image, const VString& annotation_name,
                           const std::function<bool(std::uint32_t)>& test)
{
    const VObjectAnnotationBase* a = first_set_annotation(image, annotation_name);
    return a && a->type == ANNOTATION_CATEGORY && test(static_cast<const VObjectAnnotationCategory*>(a)->category);
}

// The counterpart for continuous annotations, with the same rule that a missing value fails. A
// value that is not a number fails too, since the comparisons passed in are false for it.
bool first_value_passes(const VAnnotatedImage& image, const VString& annotation_name,
                        const std::function<bool(double)>& test)
{
    const VObjectAnnotationBase* a = first_set_annotation(image, annotation_name);
    return a && a->type == ANNOTATION_CONTINUOUS && test(static_cast<const VObjectAnnotationContinuous*>(a)->value);
}

} // namespace

void VAnnotatedImageSet::retain_first_images(int n)
{
    const int count = inq_no_images();
    // Asking for as many images as there are, or more, changes nothing. Zero or a negative n marks
    // no image below and so empties the set.
    if (n >= count)
        return;
    VArray selection = selection_of(count, 0.0);
    for (int i = 0; i < n; ++i)
        selection(i) = 1.0;
    retain_images(selection);
}

void VAnnotatedImageSet::retain_last_images(int n)
{
    const int count = inq_no_images();
    if (n >= count)
        return;
    VArray selection = selection_of(count, 0.0);
    // With 5 images and n = 2 the marking starts at index 3 and covers images 3 and 4. A negative
    // n starts past the end, so nothing is kept.
    for (int i = std::max(count - n, 0); i < count; ++i)
        selection(i) = 1.0;
    retain_images(selection);
}

void VAnnotatedImageSet::retain_random_images(int n)
{
    const int count = inq_no_images();
    if (count == 0)
        return;
    // Asking for as many images as there are, or more, keeps them all.
    const int draws = std::min(n, count);
    // Taking the first entries of a permutation gives distinct positions, so exactly the requested
    // number of images is marked; independent random draws could hit one image twice. The kept
    // images stay in their present order because only a mask is built. Zero or a negative n keeps
    // none.
    const VRandPerm permutation(count);
    VArray selection = selection_of(count, 0.0);
    for (int i = 0; i < draws; ++i)
        selection(permutation.inq(i)) = 1.0;
    retain_images(selection);
}

void VAnnotatedImageSet::retain_images_with_object_type(const VString& type_name)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        selection(i) = images[static_cast<std::size_t>(i)]->has_object_of_type(type_name) ? 1.0 : 0.0;
    retain_images(selection);
}

void VAnnotatedImageSet::retain_images_with_annotation(const VString& annotation_name)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        selection(i) = images[static_cast<std::size_t>(i)]->is_annotation_set(annotation_name) ? 1.0 : 0.0;
    retain_images(selection);
}

// The mask starts at 1 and matching images are cleared, so images without the annotation stay.
// This is the exact complement of retain_images_with_annotation.
void VAnnotatedImageSet::remove_images_with_annotation(const VString& annotation_name)
{
    VArray selection = selection_of(inq_no_images(), 1.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (images[static_cast<std::size_t>(i)]->is_annotation_set(annotation_name))
            selection(i) = 0.0;
    retain_images(selection);
}

void VAnnotatedImageSet::retain_images_by_bounding_box_value(const VString& path, double x)
{
    // The first part names the annotation and the second its sub-annotation; further parts are
    // ignored. A path without the separator is reported and leaves the set unchanged.
    const std::vector<VString> parts = path.split("::");
    if (!path.contains("::") || parts.size() < 2) {
        report_diagnostic("VAnnotatedImageSet::retain_images_by_bounding_box_value -- the path must be an annotation "
                          "name, \"::\" and a sub-annotation name\n");
        return;
    }
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i) {
        const VObjectAnnotationBase* a = first_set_annotation(*images[static_cast<std::size_t>(i)], parts[0]);
        // The limit is inclusive. Only the first set annotation of the name is compared, so a
        // larger box on a later object does not save the image.
        if (a && a->type == ANNOTATION_BOUNDING_BOX && a->inq_sub_annotation(parts[1]) >= x)
            selection(i) = 1.0;
    }
    retain_images(selection);
}

// The int index is compared as unsigned 32-bit, so -1 turns into 4294967295 and does not act as a
// wildcard.
void VAnnotatedImageSet::retain_images_with_category(const VString& annotation_name, int index)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_category_passes(*images[static_cast<std::size_t>(i)], annotation_name,
                                  [index](std::uint32_t c) { return c == static_cast<std::uint32_t>(index); }))
            selection(i) = 1.0;
    retain_images(selection);
}

// Inclusive. An image without a set category annotation is dropped even for index 0, which
// otherwise lets every category pass.
void VAnnotatedImageSet::retain_images_with_category_at_least(const VString& annotation_name, uint32_t index)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_category_passes(*images[static_cast<std::size_t>(i)], annotation_name,
                                  [index](std::uint32_t c) { return c >= index; }))
            selection(i) = 1.0;
    retain_images(selection);
}

// Inclusive. A missing annotation does not count as a low category: such images are dropped here
// as well.
void VAnnotatedImageSet::retain_images_with_category_at_most(const VString& annotation_name, uint32_t index)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_category_passes(*images[static_cast<std::size_t>(i)], annotation_name,
                                  [index](std::uint32_t c) { return c <= index; }))
            selection(i) = 1.0;
    retain_images(selection);
}

// Images in which the annotation is absent or unset stay, because the helper answers false for
// them and only a true answer clears the mask.
void VAnnotatedImageSet::remove_images_with_category(const VString& annotation_name, int index)
{
    VArray selection = selection_of(inq_no_images(), 1.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_category_passes(*images[static_cast<std::size_t>(i)], annotation_name,
                                  [index](std::uint32_t c) { return c == static_cast<std::uint32_t>(index); }))
            selection(i) = 0.0;
    retain_images(selection);
}

// The comparison is exact, with no tolerance: a stored 0.1 + 0.2 does not match 0.3 in double
// arithmetic. For computed values, a lower and an upper limit applied one after the other are more
// dependable.
void VAnnotatedImageSet::retain_images_with_value(const VString& annotation_name, double x)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_value_passes(*images[static_cast<std::size_t>(i)], annotation_name, [x](double v) { return v == x; }))
            selection(i) = 1.0;
    retain_images(selection);
}

// Uses the same exact comparison; images without a set value are kept.
void VAnnotatedImageSet::remove_images_with_value(const VString& annotation_name, double x)
{
    VArray selection = selection_of(inq_no_images(), 1.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_value_passes(*images[static_cast<std::size_t>(i)], annotation_name, [x](double v) { return v == x; }))
            selection(i) = 0.0;
    retain_images(selection);
}

// The limit itself passes. Followed by retain_images_with_value_at_most it leaves a closed range,
// for example 2 to 5 with both ends included.
void VAnnotatedImageSet::retain_images_with_value_at_least(const VString& annotation_name, double x)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_value_passes(*images[static_cast<std::size_t>(i)], annotation_name, [x](double v) { return v >= x; }))
            selection(i) = 1.0;
    retain_images(selection);
}

void VAnnotatedImageSet::retain_images_with_value_at_most(const VString& annotation_name, double x)
{
    VArray selection = selection_of(inq_no_images(), 0.0);
    for (int i = 0; i < inq_no_images(); ++i)
        if (first_value_passes(*images[static_cast<std::size_t>(i)], annotation_name, [x](double v) { return v <= x; }))
            selection(i) = 1.0;
    retain_images(selection);
}

// ---- order ---------------------------------------------------------------------------------------

namespace {

// Turns the sort index of the array, which holds its positions as numbers, into the list
// reorder_images expects. The index must be zero-based and hold each key position once.
std::vector<int> order_of_numbers(const VArray& keys)
{
    const VArray index = keys.inq_sort_index();
    std::vector<int> order;
    for (int i = 0; i < index.inq_no_elements(); ++i)
        order.push_back(static_cast<int>(index(i)));
    return order;
}

// Sorts positions instead of the texts themselves, so the result can be applied to the image list.
// The keys b, a, b give 1, 0, 2: the stable sort leaves the two equal keys in their former order.
std::vector<int> order_of_texts(const std::vector<VString>& keys)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
    });
    return order;
}

} // namespace

// Images with the same filename keep their relative order, because the text order is stable.
void VAnnotatedImageSet::sort_by_filename()
{
    std::vector<VString> names;
    for (const auto& image : images)
        names.push_back(image->filename);
    reorder_images(order_of_texts(names));
}

// Strings are ordered as text and continuous annotations by value. Other kinds are ordered by
// code, so categories follow their number with absent as 0, while points, boxes and the like are
// merely split into absent and present. An unknown name leaves the order alone.
void VAnnotatedImageSet::sort_by_annotation(const VString& annotation_name)
{
    const VObjectAnnotationInfoBase* descriptor = inq_annotation_info(annotation_name);
    if (!descriptor)
        return;
    if (descriptor->type == ANNOTATION_STRING) {
        reorder_images(order_of_texts(inq_image_string_values(annotation_name)));
        return;
    }
    if (descriptor->type == ANNOTATION_CONTINUOUS) {
        const std::vector<double> values = inq_image_continuous_values(annotation_name);
        reorder_images(order_of_numbers(VArray(values)));
        return;
    }
    reorder_images(order_of_numbers(inq_image_annotation_codes(annotation_name)));
}

// Images that have no value for the path all carry the marker -1e10 and therefore end up together
// at one end.
void VAnnotatedImageSet::sort_by_sub_annotation(const VString& path)
{
    reorder_images(order_of_numbers(inq_image_sub_annotation_values(path)));
}

void VAnnotatedImageSet::sort_by_object_count(const VString& type_name)
{
    // Every image gets a count, so the keys have one entry per image, as reorder_images needs.
    VArray counts(inq_no_images(), 1);
    for (int i = 0; i < inq_no_images(); ++i)
        counts(i) = images[static_cast<std::size_t>(i)]->inq_no_objects_of_type(type_name);
    reorder_images(order_of_numbers(counts));
}

void VAnnotatedImageSet::reverse_image_order()
{
    std::reverse(images.begin(), images.end());
}

void VAnnotatedImageSet::shuffle_images()
{
    const int count = inq_no_images();
    if (count < 2)
        return;
    // A permutation names each position once, which is what reorder_images requires; no image is
    // lost or moved twice.
    const VRandPerm permutation(count);
    std::vector<int> order;
    for (int j = 0; j < count; ++j)
        order.push_back(permutation.inq(j));
    reorder_images(order);
}

// The earliest image of each filename survives and takes in the later ones in list order, so the
// order of first appearances is kept. Every pair is compared, so the time grows with the square of
// the image count.
void VAnnotatedImageSet::merge_duplicate_images()
{
    for (std::size_t a = 0; a < images.size(); ++a)
        for (std::size_t b = a + 1; b < images.size();) {
            if (images[b]->filename == images[a]->filename) {
                // Merging has to come before the erase, which destroys the later image. After the
                // erase the next image has slid into position b, so b is not advanced; otherwise
                // the third of three equal neighbours would be skipped.
                images[a]->Merge(*images[b]);
                images.erase(images.begin() + static_cast<std::ptrdiff_t>(b));
            } else {
                ++b;
            }
        }
}

// Duplicate here means a further object of the given type in the same image: the first is kept and
// the rest are removed without comparing their contents. Objects of other types stay. The result
// is true even when nothing was removed.
bool VAnnotatedImageSet::remove_duplicate_objects(const VString& type_name)
{
    for (auto& image : images) {
        // Reset for each image so that every image keeps its own first object. The predicate
        // captures it by reference because the algorithm may copy the predicate, and all copies
        // must share one flag.
        bool first = true;
        std::erase_if(image->objects, [&](const auto& object) {
            if (object->object_type_name != type_name)
                return false;
            if (first) {
                first = false;
                return false;
            }
            return true;
        });
    }
    return true;
}

// ---- rescaling --------------------------------------------------------------------------------------------

bool VAnnotatedImageSet::rescale_pictures(const VString& destination,
                                          const std::function<double(const VArray&)>& factor_of)
{
    VAnnotatedImageSet& set = *this;
    if (!dir_exists(destination)) {
        report_diagnostic("VAnnotatedImageSet::rescale- destination directory does not exist\n");
        return false;
    }
    const VString target_root = inq_canonical_dir(destination);
    const VString source_root = set.inq_image_root();
    // The pictures replace their targets only once every one was written:
    // into the set's own root, or a root inside or around it, a target may
    // be another image's source still to be read.
    VStagedWrites writes(true);
    // Runs parallel to the image list. The entry is pushed before the steps that can fail, so a
    // skipped image still takes its place and factor i stays with image i.
    std::vector<double> factors;
    bool all_written = true;
    // A failed image is skipped rather than ending the loop, so a single call reports the problems
    // of all images. One failure is still enough to prevent the commit below.
    for (int i = 0; i < set.inq_no_images(); ++i) {
        const VString name = set.images[static_cast<std::size_t>(i)]->filename;
        factors.push_back(0.0);
        VString target;
        VString source;
        if (!resolve_source(source_root, name, source, "rescale") ||
            !resolve_inside(target_root, name, target, "rescale")) {
            all_written = false;
            continue;
        }
        VArray picture;
        if (!picture.load_image(source)) {
            report_diagnostic("VAnnotatedImageSet::rescale -- could not read %s\n", source.c_str());
            all_written = false;
            continue;
        }
        const double factor = factor_of(picture);
        // A factor function signals that it has no answer by returning 0. Infinite, negative and
        // not-a-number results are turned away here too, before they reach the resize.
        if (!(std::isfinite(factor) && factor > 0.0)) {
            report_diagnostic("VAnnotatedImageSet::rescale -- no scale factor for %s\n", name.c_str());
            all_written = false;
            continue;
        }
        const VArray scaled = picture.inq_resize(factor);
        // The picture goes to the path supplied by the staged writes, not to the target itself;
        // the target is named only in the message.
        if (scaled.is_empty() || !scaled.save_image(writes.path_for(target), false)) {
            report_diagnostic("VAnnotatedImageSet::rescale -- could not write %s\n", target.c_str());
            all_written = false;
            continue;
        }
        factors.back() = factor;
    }
    // Up to this point the set has not been touched, so on failure its markup and image root still
    // describe the old pictures.
    if (!all_written || !writes.commit("VAnnotatedImageSet::rescale"))
        return false;
    // The markup is scaled only after the commit, each image by the factor its own picture was
    // resized with. Scaling it earlier would leave annotations that no longer fit the pictures if
    // a later write failed.
    for (int i = 0; i < set.inq_no_images(); ++i)
        set.images[static_cast<std::size_t>(i)]->scale(factors[static_cast<std::size_t>(i)]);
    set.set_image_root_path(target_root);
    return true;
}

// Applies one factor to every picture. The argument type selects the overload: 2.0 is a factor,
// whereas 2u is a target size of 2 pixels.
bool VAnnotatedImageSet::rescale(const VString& destination, double factor)
{
    if (!(std::isfinite(factor) && factor > 0.0)) {
        report_diagnostic("VAnnotatedImageSet::rescale -- the factor must be a positive number\n");
        return false;
    }
    return rescale_pictures(destination, [factor](const VArray&) { return factor; });
}

// Brings the larger side of every picture to the given size and keeps the proportions, so the
// factor differs from image to image. Smaller pictures are enlarged.
bool VAnnotatedImageSet::rescale(const VString& destination, uint32_t size)
{
    if (size == 0) {
        report_diagnostic("VAnnotatedImageSet::rescale -- the size must be at least 1\n");
        return false;
    }
    return rescale_pictures(destination, [size](const VArray& picture) {
        const int larger = std::max(picture.inq_no_cols(), picture.inq_no_rows());
        // A picture of 640 by 480 with size 320 gives 0.5, and one of 100 by 50 with size 200
        // gives 2. A picture without rows and columns gives 0, which avoids the division and is
        // reported by rescale_pictures as having no scale factor.
        return larger > 0 ? static_cast<double>(size) / static_cast<double>(larger) : 0.0;
    });
}

// Changes the markup alone; the picture files and the image root stay as they are. It suits
// pictures that have already been resized by other means, since calling it after rescale would
// scale the markup twice.
bool VAnnotatedImageSet::rescale_annotations(double factor)
{
    for (auto& image : images)
        image->scale(factor);
    return true;
}

} // namespace OrvixVisionLib
