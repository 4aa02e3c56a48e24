#pragma once

// Writes eye-finder tree files for tests: byte-coded trees in breadth-first order
// (2-byte records code, value; 3-byte records for wide trees), built from a lookup over
// one or two feature bytes.

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace eye_tree_files {

struct Node {
    bool leaf = true;
    int feature = 0;
    int threshold = 0;
    int value = 0;
    int first = -1;
    int second = -1;
};

class TreeBuilder
{
public:
    int leaf(int value)
    {
        Node n;
        n.value = value;
        nodes.push_back(n);
        return static_cast<int>(nodes.size()) - 1;
    }
    int split(int feature, int threshold, int first, int second)
    {
        Node n;
        n.leaf = false;
        n.feature = feature;
        n.threshold = threshold;
        n.first = first;
        n.second = second;
        nodes.push_back(n);
        return static_cast<int>(nodes.size()) - 1;
    }
    // A complete tree over one byte whose leaf for value v is f(v) (ranges with one
    // answer collapse into a leaf).
    int lookup(int feature, const std::function<int(int)>& f, int lo = 0, int hi = 255)
    {
        bool constant = true;
        const int v0 = f(lo);
        for (int v = lo + 1; v <= hi && constant; ++v)
            constant = f(v) == v0;
        if (constant)
            return leaf(v0);
        const int mid = (lo + hi) / 2;
        const int a = lookup(feature, f, lo, mid);
        const int b = lookup(feature, f, mid + 1, hi);
        return split(feature, mid, a, b);
    }
    // A tree over two bytes: f(a, b).
    int lookup2(int feature_a, int feature_b, const std::function<int(int, int)>& f, int lo = 0, int hi = 255)
    {
        if (lo == hi)
            return lookup(feature_b, [&](int b) { return f(lo, b); });
        const int mid = (lo + hi) / 2;
        const int a = lookup2(feature_a, feature_b, f, lo, mid);
        const int b = lookup2(feature_a, feature_b, f, mid + 1, hi);
        return split(feature_a, mid, a, b);
    }
    // Breadth-first records of the tree under `root`.
    std::vector<uint8_t> bytes(int root, bool wide = false) const
    {
        std::vector<uint8_t> out;
        std::deque<int> queue = {root};
        while (!queue.empty()) {
            const Node& n = nodes[static_cast<std::size_t>(queue.front())];
            queue.pop_front();
            const int code = n.leaf ? 0 : n.feature + 1;
            out.push_back(static_cast<uint8_t>(code & 0xFF));
            if (wide)
                out.push_back(static_cast<uint8_t>(code >> 8));
            out.push_back(static_cast<uint8_t>(n.leaf ? n.value : n.threshold));
            if (!n.leaf) {
                queue.push_back(n.first);
                queue.push_back(n.second);
            }
        }
        return out;
    }

    std::vector<Node> nodes;
};

inline int clamp_byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A one-node tree answering v.
inline std::vector<uint8_t> leaf_tree(int v, bool wide = false)
{
    TreeBuilder b;
    return b.bytes(b.leaf(v), wide);
}

} // namespace eye_tree_files
