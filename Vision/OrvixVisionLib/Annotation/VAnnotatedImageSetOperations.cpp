// Whole-set operations that prepare training data: train/tune/test splits
// recorded as category annotations, cropping every picture around its
// annotations, copying the pictures to another root (under their names or
// renumbered with a history file), merging sets and listing the annotations
// in which two sets differ.
//
// The copying operations do all their file work first and change the set
// (markup, names, root) only when every file was written, so a failure
// leaves the set pointing at its old, complete root.

#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImage.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedImageSet.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObject.h"
#include "Vision/OrvixVisionLib/Annotation/VAnnotatedObjectInfo.h"
#include "Vision/OrvixVisionLib/Annotation/VObjectAnnotationBase.h"
#include "Vision/OrvixVisionLib/Annotation/VStagedWrites.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/LinearAlgebra/VRandPerm.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>

namespace OrvixVisionLib {

namespace {

const std::vector<VString>& split_category_names()
{
    static const std::vector<VString> names{VString("Train"), VString("Tune"), VString("Test")};
    return names;
}

// Creates the folder and its parents; true when it exists afterwards.
bool ensure_folder(const VString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.to_std_string()), error);
    return std::filesystem::is_directory(std::filesystem::path(folder.to_std_string()), error);
}

// The path with the leading folder taken off; the path itself when it does
// not start with the folder.
VString without_prefix(const VString& path, const VString& folder)
{
    const QString text = path.to_qstring();
    const QString prefix = folder.to_qstring();
    if (prefix.isEmpty() || !text.startsWith(prefix))
        return path;
    return VString(text.mid(prefix.size()));
}

} // namespace

namespace {

// True when root + stored name, with links and ".." resolved as far as the
// path exists and the rest normalised, lies inside the canonical root; so a
// name that climbs out of the root is caught before anything is read,
// created or written.
bool lies_inside(const VString& root, const VString& stored_name)
{
    namespace fs = std::filesystem;
    if (stored_name.is_empty() || !fs::path(stored_name.to_std_string()).is_relative())
        return false;
    std::error_code error;
    const fs::path base = fs::weakly_canonical(fs::path(root.to_std_string()), error);
    std::error_code target_error;
    const fs::path resolved = fs::weakly_canonical(fs::path((root + stored_name).to_std_string()), target_error);
    std::string prefix = base.string();
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    const std::string resolved_text = resolved.string();
    return !error && !target_error && resolved_text.size() > prefix.size() &&
           resolved_text.compare(0, prefix.size(), prefix) == 0;
}

// True when the stored name, taken as written, names a file below the root: a
// relative path whose ".." never climbs above where it starts. Links along the
// way are followed as they stand, so a picture reached through a linked folder
// of the set is read where the link leads.
bool names_below_root(const VString& stored_name)
{
    namespace fs = std::filesystem;
    const fs::path name(stored_name.to_std_string());
    if (stored_name.is_empty() || !name.is_relative() || name.has_root_name())
        return false;
    const fs::path normal = name.lexically_normal();
    if (normal.empty() || normal == "." || normal.filename().empty())
        return false;
    return *normal.begin() != "..";
}

// The path with links and ".." resolved, for telling two names of one file apart.
std::string resolved_path(const VString& path)
{
    std::error_code error;
    return std::filesystem::weakly_canonical(std::filesystem::path(path.to_std_string()), error).string();
}

} // namespace

bool VAnnotatedImageSet::resolve_inside(const VString& root, const VString& stored_name, VString& target,
                                        const char* operation)
{
    if (!lies_inside(root, stored_name)) {
        report_diagnostic("VAnnotatedImageSet::%s -- %s would be written outside %s; the image is refused\n",
                          operation, stored_name.c_str(), root.c_str());
        return false;
    }
    target = root + stored_name;
    return true;
}

bool VAnnotatedImageSet::resolve_source(const VString& root, const VString& stored_name, VString& source,
                                        const char* operation)
{
    // Sources are only read: the name is checked as written, and a linked
    // folder inside the set is followed. Targets keep the check with links
    // resolved, so that nothing is written through a link out of the root.
    if (!names_below_root(stored_name)) {
        report_diagnostic("VAnnotatedImageSet::%s -- %s would be read from outside %s; the image is refused\n",
                          operation, stored_name.c_str(), root.c_str());
        return false;
    }
    // The name as checked: "pics/../a.png" reads the root's a.png, never the
    // parent of the folder a link named pics leads to.
    source = root + VString(std::filesystem::path(stored_name.to_std_string()).lexically_normal().string());
    return true;
}

bool VAnnotatedImageSet::stage_copies(const std::vector<std::pair<VString, VString>>& copies, const char* operation)
{
    // Every target is a file of its own, and none is written before every
    // source was read: the copies go to hidden names beside their targets
    // and are renamed over them together at the end. So a target that is
    // another image's source (a set renumbered into its own root, or into a
    // folder inside it) is replaced only after that source was copied, and
    // a failure part way replaces nothing.
    std::map<std::string, std::string> source_of_target;
    std::vector<std::pair<VString, VString>> unique;
    for (const auto& [source, target] : copies) {
        const std::string target_path = resolved_path(target);
        const std::string source_path = resolved_path(source);
        const auto [found, added] = source_of_target.emplace(target_path, source_path);
        if (added)
            unique.emplace_back(source, target);
        else if (found->second != source_path) {
            report_diagnostic("VAnnotatedImageSet::%s -- two pictures would be written to %s; nothing is copied\n",
                              operation, target.c_str());
            return false;
        }
    }
    VStagedWrites writes(true);
    for (const auto& [source, target] : unique) {
        const VString folder = VString(std::filesystem::path(target.to_std_string()).parent_path().string());
        if (!ensure_folder(folder)) {
            report_diagnostic("VAnnotatedImageSet::%s -- could not create the folder %s\n", operation, folder.c_str());
            return false;
        }
        // A picture already at its target needs no copy.
        if (source_of_target[resolved_path(target)] == resolved_path(target) && file_exists(target))
            continue;
        if (!copy_file(source, writes.path_for(target), true)) {
            report_diagnostic("VAnnotatedImageSet::%s -- could not copy %s to %s\n", operation, source.c_str(),
                              target.c_str());
            return false;
        }
    }
    const std::string name = std::string("VAnnotatedImageSet::") + operation;
    return writes.commit(name.c_str());
}

// ---- splits ----------------------------------------------------------------------------------

bool VAnnotatedImageSet::create_train_eval_test_split(unsigned a, unsigned b, int k)
{
    // The sum in a wider type, so that two huge percentages cannot wrap
    // around to a small one.
    if (static_cast<std::uint64_t>(a) + b > 100) {
        report_diagnostic("VAnnotatedImageSet::create_train_eval_test_split -- input arguments are invalid");
        return false;
    }
    // An object named "image" of another type has nowhere to hold the
    // split; refuse before changing anything.
    for (const auto& image : images)
        if (const VAnnotatedObject* object = image->inq_object_by_name("image"))
            if (object->object_type_name != "image") {
                report_diagnostic("VAnnotatedImageSet::create_train_eval_test_split -- the object \"image\" of %s "
                                  "is of type %s\n",
                                  image->filename.c_str(), object->object_type_name.c_str());
                return false;
            }
    if (!has_object_type("image"))
        add_object_type("image");
    const VString split_name = VString::format("train_test_eval_%d", k);
    if (has_annotation_info("image", split_name)) {
        report_diagnostic("VAnnotatedImageSet::create_train_test_eval_split -- the object already exists\n");
        return false;
    }
    add_category_info("image", split_name, split_category_names());
    const VAnnotatedObjectInfo& type = *inq_object_info("image");
    for (auto& image : images)
        if (!image->inq_object_by_name("image"))
            image->add_object(type, "image");

    const int n = inq_no_images();
    if (n == 0)
        return true;
    const VRandPerm permutation(n);
    const auto t1 = static_cast<long long>(static_cast<double>(n) * a / 100.0);
    const auto t2 = static_cast<long long>(static_cast<double>(a + b) * n / 100.0);
    for (int i = 0; i < n; ++i) {
        const long long p = permutation.inq(i);
        const int category = p < t1 ? 0 : (p < t2 ? 1 : 2);
        images[static_cast<std::size_t>(i)]->inq_object_by_name("image")->add_category(split_name, category);
    }
    return true;
}

bool VAnnotatedImageSet::create_train_tune_test_split(const VString& group_name, unsigned a, unsigned b, int k)
{
    const std::vector<VString> values = inq_distinct_strings(group_name);
    if (values.empty())
        return false;
    VArray probabilities(3, 1);
    probabilities(0) = a / 100.0;
    probabilities(1) = b / 100.0;
    probabilities(2) = 1.0 - a / 100.0 - b / 100.0;
    VProbModelCat model;
    model.set(probabilities);
    std::map<VString, int> category_of;
    for (const VString& value : values)
        category_of[value] = static_cast<int>(model.inq_sample());

    const VString split_name = VString::format("train_tune_test_%d", k);
    for (auto& image : images)
        for (auto& object : image->objects) {
            VString value;
            if (!object->inq_string(group_name, value) || value.is_empty())
                continue;
            const auto found = category_of.find(value);
            if (found == category_of.end())
                continue;
            if (!has_annotation_info(object->object_type_name, split_name))
                add_category_info(object->object_type_name, split_name, split_category_names());
            object->add_category(split_name, found->second);
        }
    return true;
}

// ---- copies to another root ---------------------------------------------------------------------

bool VAnnotatedImageSet::crop_to_annotations(const VString& destination, const std::vector<VString>& names,
                                             unsigned margin)
{
    if (!dir_exists(destination)) {
        report_diagnostic("VAnnotatedImageSet::crop_to_annotations destination directory does not exist\n");
        return false;
    }
    const VString target_root = inq_canonical_dir(destination);
    const VString source_root = inq_image_root();
    // The pictures replace their targets only once every one was written:
    // into the set's own root, or a root inside or around it, a target may
    // be another image's source still to be read.
    VStagedWrites writes(true);
    std::vector<VPoint2D> offsets;
    bool all_written = true;
    for (const auto& image : images) {
        offsets.emplace_back(0.0, 0.0);
        VString target;
        VString source;
        if (!resolve_source(source_root, image->filename, source, "crop_to_annotations") ||
            !resolve_inside(target_root, image->filename, target, "crop_to_annotations")) {
            all_written = false;
            continue;
        }
        VArray picture;
        if (!picture.load_image(source)) {
            report_diagnostic("VAnnotatedImageSet::crop_to_annotations -- could not read %s\n", source.c_str());
            all_written = false;
            continue;
        }
        VRect rect = image->inq_annotations_bounding_box(names);
        if (rect.is_empty()) {
            report_diagnostic("VAnnotatedImageSet::crop_to_annotations -- no annotation to crop %s to\n",
                              image->filename.c_str());
            all_written = false;
            continue;
        }
        rect.set_width(rect.width + 2.0 * margin);
        rect.set_height(rect.height + 2.0 * margin);
        const VArray clip = picture.inq_clip_to_rect(rect, 1);
        if (clip.is_empty() || !clip.save_image(writes.path_for(target), false)) {
            report_diagnostic("VAnnotatedImageSet::crop_to_annotations -- could not write %s\n", target.c_str());
            all_written = false;
            continue;
        }
        offsets.back() = rect.inq_top_left();
    }
    if (!all_written || !writes.commit("VAnnotatedImageSet::crop_to_annotations"))
        return false;
    for (std::size_t i = 0; i < images.size(); ++i)
        images[i]->translate(VPoint2D(-offsets[i].x, -offsets[i].y));
    set_image_root_path(target_root);
    return true;
}

bool VAnnotatedImageSet::move(const VString& destination)
{
    const VString target_root = inq_canonical_dir(with_trailing_slash(destination));
    if (target_root == inq_image_root()) {
        report_diagnostic("VAnnotatedImageSet::move - destination directory cannot be same as source\n");
        return false;
    }
    if (!dir_exists(destination)) {
        report_diagnostic("VAnnotatedImageSet::move - destination directory does not exist\n");
        return false;
    }
    const VString source_root = inq_image_root();
    std::vector<std::pair<VString, VString>> copies;
    bool all_resolved = true;
    for (const auto& image : images) {
        VString source, target;
        if (!resolve_source(source_root, image->filename, source, "move") ||
            !resolve_inside(target_root, image->filename, target, "move")) {
            all_resolved = false;
            continue;
        }
        copies.emplace_back(source, target);
    }
    if (!all_resolved || !stage_copies(copies, "move"))
        return false;
    set_image_root_path(target_root);
    return true;
}

bool VAnnotatedImageSet::move_and_rename(const VString& new_root, const VString& folder, const VString& prefix,
                                         unsigned images_per_folder)
{
    if (images_per_folder == 0) {
        report_diagnostic("VAnnotatedImageSet::move_and_rename -- the number of images per folder must be at least 1\n");
        return false;
    }
    if (!dir_exists(new_root) || !dir_exists(folder)) {
        report_diagnostic("VAnnotatedImageSet::move_and_rename - destination directory does not exist\n");
        return false;
    }
    const VString root = inq_canonical_dir(new_root);
    VString relative = inq_canonical_dir(folder);
    // The folder must lie inside the new root; it is kept relative to it.
    if (!is_within_dir(root, relative)) {
        report_diagnostic("VAnnotatedImageSet::move_and_rename - destination directory does not exist\n");
        return false;
    }
    relative = without_prefix(relative, root);
    if (!dir_exists(root + relative)) {
        report_diagnostic("VAnnotatedImageSet::move_and_rename - destination directory does not exist\n");
        return false;
    }
    const VString old_root = inq_image_root();
    VString history = VString::current_time();
    if (history.is_empty() || history.to_std_string().back() != '\n')
        history += VString("\n");
    history += VString("\n\nOld root: ") + old_root + VString("\nNew root: ") + root + VString("\n\n");

    const unsigned n = static_cast<unsigned>(images.size());
    // The numbered folders are made as their first pictures are copied.
    bool all_copied = true;
    std::vector<VString> new_names;
    std::vector<std::pair<VString, VString>> copies;
    for (unsigned i = 0; all_copied && i < n; ++i) {
        const VString old_name = images[i]->filename;
        const VString extension = inq_file_extension(old_name).inq_lower();
        const VString number = VString::format("%8.8u.", i) + extension;
        const VString new_name = relative + VString::format("%5.5u/", i / images_per_folder) + prefix + number;
        history += old_name + VString(" --> ") + number + VString("\n");
        VString source, target;
        if (!resolve_source(old_root, old_name, source, "move_and_rename") ||
            !resolve_inside(root, new_name, target, "move_and_rename")) {
            all_copied = false;
            continue;
        }
        copies.emplace_back(source, target);
        new_names.push_back(new_name);
    }
    if (all_copied)
        all_copied = stage_copies(copies, "move_and_rename");
    if (!all_copied)
        return false;
    VString history_file;
    if (!resolve_inside(root, relative + VString("FileHistory.txt"), history_file, "move_and_rename"))
        return false;
    try {
        write_text_file(history_file, history);
    } catch (const std::exception& failure) {
        report_diagnostic("VAnnotatedImageSet::move_and_rename -- could not write %s: %s\n", history_file.c_str(),
                          failure.what());
        return false;
    }
    if (!file_exists(history_file)) {
        report_diagnostic("VAnnotatedImageSet::move_and_rename -- could not write %s\n", history_file.c_str());
        return false;
    }
    for (unsigned i = 0; i < n; ++i)
        images[i]->filename = new_names[i];
    set_image_root_path(root);
    return true;
}

// ---- merging and differences ---------------------------------------------------------------------

void VAnnotatedImageSet::merge(const VAnnotatedImageSet& other)
{
    if (&other == this) {
        // Merging a set into itself works on a copy, so the loops below do
        // not see the images they append.
        const VAnnotatedImageSet copy(other);
        merge(copy);
        return;
    }
    for (const auto& info : other.object_info_set) {
        if (VAnnotatedObjectInfo* mine = inq_object_info(info->name))
            mine->merge(*info);
        else
            add_object_info(*info);
    }
    const VString other_root = other.inq_image_root();
    const VString own_root = inq_image_root();
    for (const auto& image : other.images) {
        const VString full = other_root + image->filename;
        std::unique_ptr<VAnnotatedImage> copy = image->clone();
        // Relative to this set's root when the file lies under it. Only the
        // leading root is taken off: a path that repeats the root's text
        // further on keeps that part.
        copy->filename = without_prefix(full, own_root);
        VAnnotatedImage* same = nullptr;
        for (const auto& mine : images)
            if (own_root + mine->filename == full) {
                same = mine.get();
                break;
            }
        if (same)
            same->Merge(*copy);
        else
            images.push_back(std::move(copy));
    }
}

VAnnotatedImageSet VAnnotatedImageSet::inq_differences(const VAnnotatedImageSet& other) const
{
    VAnnotatedImageSet differences;
    if (other.object_info_set.empty()) {
        report_diagnostic("VAnnotatedImageSet::inq_differences -- the other set has no object type\n");
        return differences;
    }
    differences.add_object_info(*other.object_info_set.front());
    const VAnnotatedObjectInfo& type = *differences.object_info_set.front();
    for (const auto& mine : images) {
        const VAnnotatedImage* theirs = nullptr;
        for (const auto& candidate : other.images)
            if (candidate->filename == mine->filename) {
                theirs = candidate.get();
                break;
            }
        if (!theirs)
            continue;
        if (mine->objects.empty() || theirs->objects.empty()) {
            report_diagnostic("VAnnotatedImageSet::inq_differences -- %s has no object in one of the sets; "
                              "skipped\n",
                              mine->filename.c_str());
            continue;
        }
        const VAnnotatedObject& first_mine = *mine->objects.front();
        const VAnnotatedObject& first_theirs = *theirs->objects.front();
        std::unique_ptr<VAnnotatedImage> changed;
        VAnnotatedObject* holder = nullptr;
        for (const auto& annotation : first_theirs.annotations) {
            const VObjectAnnotationBase* counterpart = first_mine.inq_annotation_by_name(annotation->name);
            if (counterpart && counterpart->is_equal(*annotation))
                continue;
            if (!changed) {
                changed = std::make_unique<VAnnotatedImage>();
                changed->filename = mine->filename;
                holder = changed->add_object(type, "face_1");
            }
            if (VObjectAnnotationBase* slot = holder->inq_annotation_by_name(annotation->name))
                slot->assign(*annotation);
            else
                report_diagnostic("VAnnotatedImageSet::inq_differences -- the type %s has no annotation %s\n",
                                  type.name.c_str(), annotation->name.c_str());
        }
        if (changed)
            differences.images.push_back(std::move(changed));
    }
    return differences;
}

} // namespace OrvixVisionLib
