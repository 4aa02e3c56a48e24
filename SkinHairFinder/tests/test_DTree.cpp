/*
 * Checks how decision trees are stored in files. Hand-built byte strings are loaded, compared with
 * the expected child links and saved again to the same bytes, while damaged strings must fail and
 * leave an empty tree. The second test interrupts a save over an existing file and expects the old
 * tree to survive.
 */
#include "SkinHairFinder/Segmenter/DTree.h"
#include "SegmenterTestSupport.h"
#include "Utility/tests/ImageWriteTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace SegmenterTest;

TEST(DTreeFile, LayoutsAndDamage)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    std::string leaf;
    append_node(leaf, -1, 0.75f);
    std::string split;
    append_node(split, 3, 0.5f);
    append_node(split, -1, 0.1f);
    append_node(split, -1, 0.9f);
    std::string deeper; // root, (split, leaf), (leaf, leaf)
    append_node(deeper, 0, 1.0f);
    append_node(deeper, 2, -1.0f);
    append_node(deeper, -1, 3.0f);
    append_node(deeper, -1, 4.0f);
    append_node(deeper, -1, 5.0f);
    std::string nan_leaf;
    append_node(nan_leaf, -1, std::numeric_limits<float>::quiet_NaN());
    std::string bad_index;
    append_node(bad_index, -2, 1.0f);
    append_node(bad_index, -1, 1.0f);
    append_node(bad_index, -1, 1.0f);

    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        // The child links are worked out on loading, as the file stores only a feature and a value
        // per node. Nodes lie level by level and siblings are adjacent: in the deeper tree the
        // root's children are 1 and 2, and node 1's are 3 and 4.
        std::vector<int64_t> first_children;
    };
    // A node takes 6 bytes, two for the feature and four for the value. Cutting at 12 leaves two
    // whole nodes, and cutting at 16 ends in the middle of the third node's value.
    const Case cases[] = {
        {"leaf", leaf, true, {-1}},
        {"leaf plus a byte", leaf + 'x', false, {}},
        {"split", split, true, {1, -1, -1}},
        {"split without its second child", split.substr(0, 12), false, {}},
        {"short float", split.substr(0, 16), false, {}},
        {"deeper", deeper, true, {1, 3, -1, -1, -1}},
        {"empty", std::string(), false, {}},
        {"not finite", nan_leaf, false, {}},
        {"index below -1", bad_index, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir.file("t.bin"), c.bytes);
        // Starts with four nodes, so a failed load has to clear the tree to match the empty list.
        DTree tree(4);
        EXPECT_EQ(load_dtree(dir.file("t.bin"), tree), c.ok);
        ASSERT_EQ(tree.size(), c.first_children.size());
        for (std::size_t i = 0; i < tree.size(); ++i)
            EXPECT_EQ(tree[i].first_child, c.first_children[i]);
        if (c.ok) {
            // Our writer gives back the same bytes.
            ASSERT_TRUE(save_dtree(dir.file("copy.bin"), tree));
            std::ifstream in(dir.file("copy.bin"), std::ios::binary);
            const std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(copy, c.bytes);
        }
    }
    // Only successful cases write copy.bin, so it now holds the deeper tree, the last of them.
    DTree tree;
    ASSERT_TRUE(load_dtree(dir.file("copy.bin"), tree));
    EXPECT_EQ(tree[1].feature, 2);
    EXPECT_EQ(tree[4].value, 5.0f);
    EXPECT_EQ(largest_split_feature({tree}), 2);
    EXPECT_FALSE(load_dtree(dir.file("missing.bin"), tree));
    EXPECT_TRUE(tree.empty());
}

TEST(DTreeFile, AWriteCutShortLeavesTheOldTreeWhole)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    // A full tree of 63 nodes (378 bytes) over a one-leaf tree already saved.
    DTree big(63);
    // Nodes 0 to 30 split, with children at 2i + 1 and 2i + 2. Node 30 points to 61 and 62, the
    // last two leaves.
    for (int64_t i = 0; i < 63; ++i) {
        big[size_t(i)].feature = i < 31 ? int16_t(i % 7) : int16_t(-1);
        big[size_t(i)].value = float(i);
        big[size_t(i)].first_child = i < 31 ? 2 * i + 1 : -1;
    }
    DTree small(1);
    small[0].value = 0.5f;
    const std::string path = dir.file("kept.bin");
    ASSERT_TRUE(save_dtree(path, small));
    {
        // The limit of 100 bytes stops the 378-byte write partway. It ends with this block, so the
        // same save can succeed further down.
        image_write_test::FileSizeLimit limit(100);
        EXPECT_FALSE(save_dtree(path, big));
    }
    DTree back;
    ASSERT_TRUE(load_dtree(path, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].value, 0.5f);
    ASSERT_TRUE(save_dtree(path, big));
    ASSERT_TRUE(load_dtree(path, back));
    EXPECT_EQ(back.size(), 63u);
}
