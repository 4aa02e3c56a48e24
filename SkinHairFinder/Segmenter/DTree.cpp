/*
 * Turns segmenter decision trees into a flat stream of six-byte records and back. The file holds
 * no child links: load_dtree rebuilds them from the breadth-first reading order with a queue, and
 * save_dtree refuses a tree whose links differ from that order, since they could not be recovered.
 * Values are split and joined with shifts, so the byte order does not depend on the host.
 * largest_split_feature tells callers how far an input vector has to reach.
 */
#include "SkinHairFinder/Segmenter/DTree.h"

#include "Utility/Files/ZReplacingWrite.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>

namespace {

bool read_le16(std::istream& in, int16_t& value)
{
    unsigned char b[2];
    if (!in.read(reinterpret_cast<char*>(b), 2))
        return false;
    // The bytes FF FF give 65535 unsigned and -1 after the cast, which is the leaf mark.
    value = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
    return true;
}

bool read_le_float(std::istream& in, float& value)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4))
        return false;
    const uint32_t bits = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    std::memcpy(&value, &bits, 4);
    return true;
}

void write_node(std::string& out, const DTreeNode& node)
{
    uint32_t bits;
    std::memcpy(&bits, &node.value, 4);
    const auto f = static_cast<uint16_t>(node.feature);
    const char b[6] = {char(f & 0xFF), char(f >> 8), char(bits & 0xFF), char((bits >> 8) & 0xFF),
                       char((bits >> 16) & 0xFF), char(bits >> 24)};
    out.append(b, 6);
}

} // namespace

bool load_dtree(const std::string& path, DTree& tree)
{
    std::ifstream in(path, std::ios::binary);
    tree.clear();
    if (!in)
        return false;
    const auto fail = [&tree] {
        tree.clear();
        return false;
    };
    // Parent slots in reading order: a split node's index stands for its first child, the -1
    // that follows it for the second child.
    std::deque<int64_t> parents{-1};
    // A splitting root queues 0 and -1: the next record becomes node 1 and sets
    // tree[0].first_child = 1, the one after becomes node 2 and sets nothing, as it is found at
    // first_child + 1. A leaf queues nothing, so the loop ends when every open slot is filled.
    while (!parents.empty()) {
        const int64_t parent = parents.front();
        parents.pop_front();
        if (parent != -1)
            tree[static_cast<std::size_t>(parent)].first_child = static_cast<int64_t>(tree.size());
        DTreeNode node;
        if (!read_le16(in, node.feature) || !read_le_float(in, node.value))
            return fail();
        if (node.feature < -1 || !std::isfinite(node.value))
            return fail();
        tree.push_back(node);
        if (node.feature != -1) {
            parents.push_back(static_cast<int64_t>(tree.size() - 1));
            parents.push_back(-1);
        }
    }
    char extra;
    if (in.read(&extra, 1))
        return fail();
    return true;
}

bool save_dtree(const std::string& path, const DTree& tree)
{
    // Breadth-first order: the k-th split node's children are nodes 2k + 1 and 2k + 2.
    int64_t splits = 0;
    for (const DTreeNode& node : tree) {
        if (node.feature == -1)
            continue;
        if (node.feature < -1 || node.first_child != 2 * splits + 1)
            return false;
        ++splits;
    }
    // Each split adds two nodes to the root, so 2 splits need exactly 5 nodes.
    if (tree.empty() || static_cast<int64_t>(tree.size()) != 2 * splits + 1)
        return false;
    std::string out;
    out.reserve(tree.size() * 6);
    for (const DTreeNode& node : tree)
        write_node(out, node);
    // A new file beside the old one, renamed over it once whole: a write cut short leaves
    // the old tree as it was.
    if (out.size() > size_t(INT_MAX))
        return false;
    // fromRawData does not copy, so `out` has to outlive this call.
    return write_file_replacing(QString::fromStdString(path),
                                QByteArray::fromRawData(out.data(), static_cast<int>(out.size())));
}

int largest_split_feature(const std::vector<DTree>& trees)
{
    int largest = -1;
    for (const DTree& tree : trees)
        for (const DTreeNode& node : tree)
            if (node.feature > largest)
                largest = node.feature;
    return largest;
}
