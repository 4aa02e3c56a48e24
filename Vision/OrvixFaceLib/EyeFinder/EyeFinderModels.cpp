/*
 * Turns tree files on disk into the per-stage lists of byte-coded decision trees and checks those
 * trees against the feature vectors they will run on. A set load walks the stages in a fixed
 * order; each stage builds one path per tree from stem, list suffix, index and extension, and one
 * breadth-first decoder handles both record widths. The first file that fails ends the chain and
 * leaves its path in failed_file. The limit check is a separate step for after loading: evaluating
 * a tree does no range check of its own, so a tree with too large a feature index has to be caught
 * here.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>
#include <type_traits>

namespace OrvixFaceLib {

namespace {

// The whole file, or false when it cannot be opened or read, is empty or is not a
// whole number of records.
bool read_file_bytes(const std::string& path, std::size_t record, std::vector<uint8_t>& bytes)
{
    // The deleter closes the file on each return below, and unique_ptr does not call it for a null
    // pointer, so a failed open needs no special care.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(file.get());
    // ftell gives -1 on failure, so this one test covers both an error and an empty file. With
    // 3-byte records a 7-byte file is refused, a 6-byte one passes.
    if (length <= 0 || static_cast<std::size_t>(length) % record != 0)
        return false;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    bytes.resize(static_cast<std::size_t>(length));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

// Rebuilds the child links, which the file does not store, by replaying the breadth-first order: a
// queue holds the slots still to be filled, and record n fills the slot at its front. The 2-byte
// records (1,10) (0,5) (0,7) give a root testing feature 0 against 10 with child = 1, then the
// leaves 5 and 7. RECORD is the size on disk, not sizeof(Node), which is larger.
template <typename Node, std::size_t RECORD>
bool decode_tree(ByteTreeOf<Node>& tree, const std::string& path)
{
    // Cleared before anything can fail; the new nodes are built in a local list and moved in only
    // at the end, so no partial tree is ever visible.
    tree.nodes.clear();
    std::vector<uint8_t> bytes;
    if (!read_file_bytes(path, RECORD, bytes))
        return false;
    const std::size_t records = bytes.size() / RECORD;
    std::vector<Node> nodes;
    nodes.reserve(records);
    // A pending slot: the parent whose first child is to be placed (or none for a
    // second child, which always follows its sibling).
    struct Slot {
        int64_t first_child_of;
    };
    std::deque<Slot> queue;
    // The root has no parent to link, hence -1.
    queue.push_back({-1});
    while (!queue.empty()) {
        const Slot slot = queue.front();
        queue.pop_front();
        const std::size_t n = nodes.size();
        // Node n is the parent's first child, so the parent is linked now that the index is known.
        // The root takes index 0, so a real child index is at least 1 and 0 stays free to mark a
        // leaf.
        if (slot.first_child_of >= 0)
            nodes[static_cast<std::size_t>(slot.first_child_of)].child = n;
        // The tree still has open slots but the records have run out.
        if (n + 1 > records)
            return false;
        const uint8_t* r = bytes.data() + n * RECORD;
        unsigned code;
        uint8_t value;
        if (RECORD == 2) {
            code = r[0];
            value = r[1];
        } else {
            // Low byte first: the bytes 2, 1 make code 258, which tests feature 257.
            code = static_cast<unsigned>(r[0]) | (static_cast<unsigned>(r[1]) << 8);
            value = r[2];
        }
        Node node;
        node.value = value;
        if (code != 0) {
            // Code 0 is taken by leaves, so features are stored one higher; the largest code still
            // fits the field after the subtraction.
            node.feature = static_cast<decltype(node.feature)>(code - 1);
            nodes.push_back(node);
            // The two slots must be pushed together and in this order. The queue is first in,
            // first out, so the siblings get neighbouring indices, and evaluation relies on that
            // when it steps to child + 1.
            queue.push_back({static_cast<int64_t>(n)});
            queue.push_back({-1});
        } else {
            node.child = 0;
            nodes.push_back(node);
        }
    }
    // Records left over after the last slot was filled mean that the file does not hold exactly
    // one tree.
    if (nodes.size() != records)
        return false;
    tree.nodes = std::move(nodes);
    return true;
}

// The pruned mark follows the whole extension, as in ".asian_tree_prune".
std::string extension(bool pruned, bool asian)
{
    std::string e = asian ? ".asian_tree" : ".tree";
    if (pruned)
        e += "_prune";
    return e;
}

// Gives -1 for an empty list as well as for trees made of leaves only.
template <typename Tree>
int max_over(const std::vector<Tree>& trees)
{
    int m = -1;
    for (const Tree& t : trees)
        m = std::max(m, t.inq_max_feature());
    return m;
}

} // namespace

bool read_byte_tree(ByteTree& tree, const std::string& path)
{
    return decode_tree<ByteTreeNode, 2>(tree, path);
}

bool read_byte_tree_wide(ByteTreeWide& tree, const std::string& path)
{
    return decode_tree<ByteTreeNodeWide, 3>(tree, path);
}

std::string index_text(int32_t i)
{
    std::ostringstream out;
    out << i;
    return out.str();
}

// Loads `count` trees into each list, going through the lists for one index before moving to the
// next: X0, Y0, X1, Y1. All lists of one call share the same tree type, which selects the reader
// at compile time.
template <typename Tree>
bool EyeFinderModels::load_lists(const std::string& stem, int count, bool pruned, bool asian,
                                 std::initializer_list<std::pair<const char*, std::vector<Tree>*>> lists)
{
    // A negative count acts as zero: the lists are emptied and the load succeeds.
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    // Resizing keeps trees from an earlier load, and a slot is overwritten only when its file is
    // reached, so after a failure the later slots may still hold old trees.
    for (const auto& list : lists)
        list.second->resize(n);
    const std::string ext = extension(pruned, asian);
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& list : lists) {
            const std::string path = stem + list.first + index_text(static_cast<int32_t>(i)) + ext;
            bool ok;
            if constexpr (std::is_same_v<Tree, ByteTreeWide>)
                ok = read_byte_tree_wide((*list.second)[i], path);
            else
                ok = read_byte_tree((*list.second)[i], path);
            if (!ok) {
                failed_file = path;
                return false;
            }
        }
    }
    return true;
}

// The one stage with 3-byte records. With the stem "data/orientation" its first file is
// "data/orientationX0.tree".
bool EyeFinderModels::load_orientation(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTreeWide>(stem, count, pruned, asian, {{"X", &orientation_x}, {"Y", &orientation_y}});
}

bool EyeFinderModels::load_eyes_detection(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTree>(stem, count, pruned, asian, {{"", &eyes_detection}});
}

bool EyeFinderModels::load_eye_corner(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTree>(stem, count, pruned, asian,
                                {{"OX", &eye_corner_ox}, {"OY", &eye_corner_oy}, {"IX", &eye_corner_ix},
                                 {"IY", &eye_corner_iy}});
}

bool EyeFinderModels::load_eye_segmentation(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTree>(stem, count, pruned, asian, {{"", &eye_segmentation}});
}

bool EyeFinderModels::load_iris_segmentation(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTree>(stem, count, pruned, asian, {{"", &iris_segmentation}});
}

bool EyeFinderModels::load_iris_center(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTree>(stem, count, pruned, asian, {{"DX", &iris_center_dx}, {"DY", &iris_center_dy}});
}

bool EyeFinderModels::load_iris_radius(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTree>(stem, count, pruned, asian, {{"", &iris_radius}});
}

bool EyeFinderModels::load_pupil(const std::string& stem, int count, bool pruned, bool asian)
{
    return load_lists<ByteTree>(stem, count, pruned, asian, {{"", &pupil}});
}

// With skip_detection the orientation and detection lists are not touched, so they keep what they
// held before.
bool EyeFinderModels::load_set(const std::string& folder, bool pruned, bool skip_detection, bool asian,
                               const Counts& c)
{
    // Cleared here and not in the single stage loaders, so a stage called directly leaves an older
    // failure path in place when it succeeds.
    failed_file.clear();
    if (!skip_detection) {
        if (!load_orientation(folder + "/orientation", c.orientation, pruned, asian))
            return false;
        if (!load_eyes_detection(folder + "/eyesDetection", c.detection, pruned, asian))
            return false;
    }
    // The && chain stops at the first failing stage, so failed_file names that stage's file.
    return load_eye_corner(folder + "/eyeCorner", c.corner, pruned, asian) &&
           load_eye_segmentation(folder + "/eyeSegmentation", c.eye_segmentation, pruned, asian) &&
           load_iris_segmentation(folder + "/irisSegmentation", c.iris_segmentation, pruned, asian) &&
           load_iris_center(folder + "/irisCenter", c.iris_center, pruned, asian) &&
           load_iris_radius(folder + "/irisRadius", c.radius, pruned, asian) &&
           load_pupil(folder + "/pupil", c.pupil, pruned, asian);
}

bool EyeFinderModels::load_full(const std::string& folder, bool pruned, bool skip_detection, bool asian)
{
    // The numbers fill Counts by position, so their order must follow its members. The Asian set
    // has three orientation trees per axis instead of two.
    return load_set(folder, pruned, skip_detection, asian, {asian ? 3 : 2, 4, 2, 3, 3, 2, 2, 2});
}

bool EyeFinderModels::load_compact(const std::string& folder, bool pruned, bool skip_detection, bool asian)
{
    return load_set(folder, pruned, skip_detection, asian, {1, 2, 1, 2, 2, 1, 1, 1});
}

// Returns the name of the list, without the index of the tree. Feature indices start at 0, so with
// a limit of 10 a largest index of 9 passes and 10 is reported.
std::string EyeFinderModels::inq_overreaching_tree(const EyeFeatureLimits& limits) const
{
    struct Check {
        const char* name;
        int largest;
        int limit;
    };
    const Check checks[] = {
        {"orientationX", max_over(orientation_x), limits.orientation},
        {"orientationY", max_over(orientation_y), limits.orientation},
        {"eyesDetection", max_over(eyes_detection), limits.detection},
        {"eyeCornerOX", max_over(eye_corner_ox), limits.corner},
        {"eyeCornerOY", max_over(eye_corner_oy), limits.corner},
        {"eyeCornerIX", max_over(eye_corner_ix), limits.corner},
        {"eyeCornerIY", max_over(eye_corner_iy), limits.corner},
        {"eyeSegmentation", max_over(eye_segmentation), limits.segmentation},
        {"irisSegmentation", max_over(iris_segmentation), limits.segmentation},
        {"irisCenterDX", max_over(iris_center_dx), limits.iris_centre},
        {"irisCenterDY", max_over(iris_center_dy), limits.iris_centre},
        {"irisRadius", max_over(iris_radius), limits.radius},
        {"pupil", max_over(pupil), limits.radius},
    };
    // The second condition keeps a list without any feature test (-1) from being reported even if
    // its limit is negative.
    for (const Check& c : checks)
        if (c.largest >= c.limit && c.largest >= 0)
            return c.name;
    return std::string();
}

} // namespace OrvixFaceLib
