#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One node of a segmenter decision tree. A split node sends an input whose feature value is
// not greater than `value` to `first_child`, a greater one to `first_child` + 1.
struct DTreeNode
{
    int16_t feature = -1; // index into the input vector; -1 marks a leaf
    float value = 0.0f;   // split threshold, or the leaf's answer
    int64_t first_child = -1;
};

// The nodes of one tree in breadth-first order; node 0 is the root.
using DTree = std::vector<DTreeNode>;

// Reads a tree file: little-endian records of an int16 feature index and a float32, in
// breadth-first order, ending exactly after the last node. A missing, short or longer file,
// a feature index below -1 or a value that is not finite leaves `tree` empty and gives false.
bool load_dtree(const std::string& path, DTree& tree);

// Writes `tree` in the same format (the children of every split node must follow in
// breadth-first order, as load_dtree produces them), into a new file beside `path` that is
// renamed over it once whole. Returns false when the file cannot be written (the old file is
// then left as it was) or the tree is not in that order.
bool save_dtree(const std::string& path, const DTree& tree);

// The largest feature index any split node of the trees reads, or -1 when none splits.
int largest_split_feature(const std::vector<DTree>& trees);
