#include "SkinHairFinder/Segmenter/DTree.h"
#include "SegmenterTestSupport.h"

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
        std::vector<int64_t> first_children;
    };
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
    DTree tree;
    ASSERT_TRUE(load_dtree(dir.file("copy.bin"), tree));
    EXPECT_EQ(tree[1].feature, 2);
    EXPECT_EQ(tree[4].value, 5.0f);
    EXPECT_EQ(largest_split_feature({tree}), 2);
    EXPECT_FALSE(load_dtree(dir.file("missing.bin"), tree));
    EXPECT_TRUE(tree.empty());
}
