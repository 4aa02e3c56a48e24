#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace OrvixFaceLib {

// A node of a byte-coded decision tree. An internal node tests feature `feature`: a
// sample whose value there is greater than `value` goes to child + 1, otherwise to
// `child`; a leaf (child 0) answers `value`.
struct ByteTreeNode {
    uint64_t child = 0;
    uint8_t feature = 0;
    uint8_t value = 0;
};

struct ByteTreeNodeWide {
    uint64_t child = 0;
    uint16_t feature = 0;
    uint8_t value = 0;
};

// Nodes in breadth-first order, root first; empty = not loaded. A tree read by the
// readers below is complete: every child index lies inside the list.
template <typename Node>
struct ByteTreeOf {
    std::vector<Node> nodes;

    bool empty() const { return nodes.empty(); }
    // The leaf value reached by a sample whose feature k is `feature(k)`.
    template <typename FeatureFn>
    uint8_t evaluate(FeatureFn&& feature) const
    {
        std::size_t n = 0;
        for (;;) {
            const Node& node = nodes[n];
            if (node.child == 0)
                return node.value;
            n = static_cast<std::size_t>(node.child) + (feature(node.feature) > node.value ? 1 : 0);
        }
    }
    uint8_t evaluate_bytes(const uint8_t* features) const
    {
        return evaluate([features](unsigned k) { return features[k]; });
    }
    // The largest feature index an internal node tests; -1 for a tree of leaves only.
    int inq_max_feature() const
    {
        int m = -1;
        for (const Node& node : nodes)
            if (node.child != 0)
                m = std::max(m, static_cast<int>(node.feature));
        return m;
    }
};

using ByteTree = ByteTreeOf<ByteTreeNode>;
using ByteTreeWide = ByteTreeOf<ByteTreeNodeWide>;

// Reads one tree file (2-byte records: code, value; code 0 a leaf, c >= 1 tests feature
// c - 1) into `tree`. Every fault (missing, empty, not whole records, ends before the
// tree is complete, records after its end) leaves the tree empty and gives false.
bool read_byte_tree(ByteTree& tree, const std::string& path);
// The same with 3-byte records: a 16-bit little-endian code, then the value.
bool read_byte_tree_wide(ByteTreeWide& tree, const std::string& path);

// Decimal text of i as a stream writes it.
std::string index_text(int32_t i);

// Feature-vector lengths the stages evaluate their trees on; a tree that tests an index
// at or beyond its stage's length would read past the vector.
struct EyeFeatureLimits {
    int orientation = 0;
    int detection = 0;
    int corner = 0;
    int segmentation = 0;
    int iris_centre = 0;
    int radius = 0;
};

// Every tree of the eye and iris finder, read from one folder.
class EyeFinderModels
{
public:
    EyeFinderModels() = default;

    // The full and the compact set; false at the first stage that fails (the trees read
    // before stay).
    bool load_full(const std::string& folder, bool pruned, bool skip_detection, bool asian);
    bool load_compact(const std::string& folder, bool pruned, bool skip_detection, bool asian);

    bool load_orientation(const std::string& stem, int count, bool pruned, bool asian);
    bool load_eyes_detection(const std::string& stem, int count, bool pruned, bool asian);
    bool load_eye_corner(const std::string& stem, int count, bool pruned, bool asian);
    bool load_eye_segmentation(const std::string& stem, int count, bool pruned, bool asian);
    bool load_iris_segmentation(const std::string& stem, int count, bool pruned, bool asian);
    bool load_iris_center(const std::string& stem, int count, bool pruned, bool asian);
    bool load_iris_radius(const std::string& stem, int count, bool pruned, bool asian);
    bool load_pupil(const std::string& stem, int count, bool pruned, bool asian);

    // The name of the first tree that tests a feature beyond its stage's vector, or
    // empty when every loaded tree stays inside.
    std::string inq_overreaching_tree(const EyeFeatureLimits& limits) const;
    // The path of the file whose read failed last (empty after a full success).
    const std::string& inq_failed_file() const { return failed_file; }

    std::vector<ByteTreeWide> orientation_x;
    std::vector<ByteTreeWide> orientation_y;
    std::vector<ByteTree> eyes_detection;
    std::vector<ByteTree> eye_corner_ox;
    std::vector<ByteTree> eye_corner_oy;
    std::vector<ByteTree> eye_corner_ix;
    std::vector<ByteTree> eye_corner_iy;
    std::vector<ByteTree> eye_segmentation;
    std::vector<ByteTree> iris_segmentation;
    std::vector<ByteTree> iris_center_dx;
    std::vector<ByteTree> iris_center_dy;
    std::vector<ByteTree> iris_radius;
    std::vector<ByteTree> pupil;

private:
    struct Counts {
        int orientation, detection, corner, eye_segmentation, iris_segmentation, iris_center, radius, pupil;
    };
    bool load_set(const std::string& folder, bool pruned, bool skip_detection, bool asian, const Counts& counts);
    template <typename Tree>
    bool load_lists(const std::string& stem, int count, bool pruned, bool asian,
                    std::initializer_list<std::pair<const char*, std::vector<Tree>*>> lists);

    std::string failed_file;
};

} // namespace OrvixFaceLib
