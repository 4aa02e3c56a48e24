// The eye-finder tree files: the reader on hand-written byte layouts, the file names of
// both variants, the counts of both sets, the loader's stop at the first bad file, and
// damaged files (truncated, bit-flipped) that must fail cleanly or load as sound trees.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EyeFinder.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinderModels.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeIrisFinder.h"
#include "Vision/OrvixFaceLib/tests/EyeTreeFiles.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <set>

using namespace OrvixFaceLib;
using eye_tree_files::leaf_tree;
using eye_tree_files::write_file;

namespace {

// Writes small tree files into temporary folders and checks what the readers, the model loader and
// the finders make of them. set_names() and write_set() produce a complete set of one-leaf trees;
// the tests then remove, replace or damage a file and look at the outcome and at the file named as
// the cause. They rely on set_names() listing the files in reading order. The shared EyeIrisFinder
// remembers its first initialise, so its test needs to be the first in the process to call it.
struct FileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // Picks the reader and the record size: three bytes for a wide node, two otherwise.
    bool wide;
    bool accepted;
    std::vector<int> leaf_for_feature_0;  // answers for feature values 0 and 200
};

std::string temp_path(const QTemporaryDir& dir, const std::string& name)
{
    return dir.path().toStdString() + "/" + name;
}

// Every file name the loader reads for one set and variant, in reading order.
std::vector<std::string> set_names(bool full, bool skip_detection, bool asian, bool pruned)
{
    std::string ext = asian ? ".asian_tree" : ".tree";
    if (pruned)
        ext += "_prune";
    // Within a stage the index is the outer loop and the lists the inner one: orientationX0,
    // orientationY0, orientationX1, orientationY1. The order must match the loader's, because a
    // test expects names.front() to be the file at which a load stops.
    std::vector<std::string> names;
    auto add = [&](const std::string& stage, std::vector<std::string> lists, int count) {
        for (int i = 0; i < count; ++i)
            for (const std::string& l : lists)
                names.push_back(stage + l + std::to_string(i) + ext);
    };
    // Skipping detection drops both stages that come before the corners, which makes eyeCornerOX0
    // the first file.
    if (!skip_detection) {
        // Only the full Asian set has a third pair of orientation trees. As examples of whole
        // sets, the full default one has 30 files and the compact one without detection has 12.
        add("orientation", {"X", "Y"}, full ? (asian ? 3 : 2) : 1);
        add("eyesDetection", {""}, full ? 4 : 2);
    }
    add("eyeCorner", {"OX", "OY", "IX", "IY"}, full ? 2 : 1);
    add("eyeSegmentation", {""}, full ? 3 : 2);
    add("irisSegmentation", {""}, full ? 3 : 2);
    add("irisCenter", {"DX", "DY"}, full ? 2 : 1);
    add("irisRadius", {""}, full ? 2 : 1);
    add("pupil", {""}, full ? 2 : 1);
    return names;
}

void write_set(const QTemporaryDir& dir, const std::vector<std::string>& names)
{
    // rfind() from position 0 can match only at the start, so it works as a prefix test.
    // Orientation trees are written with wide records, the rest with narrow ones; a narrow leaf of
    // two bytes would not fill a wide record.
    for (const std::string& n : names)
        write_file(temp_path(dir, n), leaf_tree(7, n.rfind("orientation", 0) == 0));
}

} // namespace

TEST(ByteTreeFile, LayoutsAcceptedAndRejected)
{
    // A record holds the feature number plus one, or 0 for a leaf, followed by the threshold or
    // the answer. So {1, 100, 0, 5, 0, 9} tests feature 0 against 100 and answers 5 for value 0
    // and 9 for 200. A file must end exactly where its tree is complete. Wide records store the
    // number low byte first: 0x2C, 0x01 is 300 and means feature 299, which stays 0 here, so both
    // answers are 5.
    const std::vector<FileCase> cases = {
        {"one node", {0, 42}, false, true, {42, 42}},
        {"three nodes", {1, 100, 0, 5, 0, 9}, false, true, {5, 9}},
        {"ended early", {1, 100, 0, 5}, false, false, {}},
        {"trailing record", {0, 1, 0, 2}, false, false, {}},
        {"odd length", {0, 1, 0}, false, false, {}},
        {"empty", {}, false, false, {}},
        {"wide three nodes", {1, 0, 100, 0, 0, 5, 0, 0, 9}, true, true, {5, 9}},
        {"wide not whole records", {0, 0, 4, 0}, true, false, {}},
        {"wide high feature", {0x2C, 0x01, 100, 0, 0, 5, 0, 0, 9}, true, true, {5, 5}},
    };
    QTemporaryDir dir;
    for (const FileCase& c : cases) {
        const std::string path = temp_path(dir, "case.tree");
        write_file(path, c.bytes);
        // 400 entries, so that feature 299 of the wide case lies inside the vector.
        std::vector<uint8_t> features(400, 0);
        if (c.wide) {
            ByteTreeWide tree;
            // The tree starts with old nodes, so a refused read has to empty it and not just
            // return false.
            tree.nodes.resize(3);
            ASSERT_EQ(read_byte_tree_wide(tree, path), c.accepted) << c.name;
            EXPECT_EQ(tree.empty(), !c.accepted) << c.name;
            if (c.accepted) {
                EXPECT_EQ(tree.evaluate_bytes(features.data()), c.leaf_for_feature_0[0]) << c.name;
                features[0] = 200;
                EXPECT_EQ(tree.evaluate_bytes(features.data()), c.leaf_for_feature_0[1]) << c.name;
            }
        } else {
            ByteTree tree;
            tree.nodes.resize(3);
            ASSERT_EQ(read_byte_tree(tree, path), c.accepted) << c.name;
            EXPECT_EQ(tree.empty(), !c.accepted) << c.name;
            if (c.accepted) {
                EXPECT_EQ(tree.evaluate_bytes(features.data()), c.leaf_for_feature_0[0]) << c.name;
                features[0] = 200;
                EXPECT_EQ(tree.evaluate_bytes(features.data()), c.leaf_for_feature_0[1]) << c.name;
            }
        }
    }
    ByteTree three;
    write_file(temp_path(dir, "t.tree"), {1, 100, 0, 5, 0, 9});
    ASSERT_TRUE(read_byte_tree(three, temp_path(dir, "t.tree")));
    // The child index points at the record right after the root, and the stored 1 comes back as
    // feature 0.
    EXPECT_EQ(three.nodes[0].child, 1u);
    EXPECT_EQ(three.nodes[0].feature, 0);
    ByteTree missing;
    EXPECT_FALSE(read_byte_tree(missing, temp_path(dir, "absent.tree")));
}

TEST(ByteTreeFile, IndexText)
{
    EXPECT_EQ(index_text(0), "0");
    EXPECT_EQ(index_text(12), "12");
    EXPECT_EQ(index_text(-3), "-3");
}

TEST(EyeFinderModels, BothSetsInEveryVariantReadTheirFilesAndCounts)
{
    struct Variant {
        bool full, skip, asian, pruned;
    };
    // The flags are full, skip, asian and pruned. These rows reach each of the orientation counts
    // 0, 1, 2 and 3.
    for (const Variant v : {Variant{false, true, false, false}, Variant{false, false, true, true},
                            Variant{true, false, false, false}, Variant{true, false, true, false},
                            Variant{true, true, true, true}}) {
        // Each variant gets its own folder, so files left by another one cannot stand in for a
        // missing name.
        QTemporaryDir dir;
        const std::vector<std::string> names = set_names(v.full, v.skip, v.asian, v.pruned);
        write_set(dir, names);
        EyeFinderModels models;
        const std::string folder = dir.path().toStdString();
        const bool ok = v.full ? models.load_full(folder, v.pruned, v.skip, v.asian)
                               : models.load_compact(folder, v.pruned, v.skip, v.asian);
        ASSERT_TRUE(ok) << models.inq_failed_file();
        const std::size_t orientation = v.skip ? 0 : (v.full ? (v.asian ? 3 : 2) : 1);
        EXPECT_EQ(models.orientation_x.size(), orientation);
        EXPECT_EQ(models.orientation_y.size(), orientation);
        EXPECT_EQ(models.eyes_detection.size(), v.skip ? 0u : (v.full ? 4u : 2u));
        EXPECT_EQ(models.eye_corner_iy.size(), v.full ? 2u : 1u);
        EXPECT_EQ(models.eye_segmentation.size(), v.full ? 3u : 2u);
        EXPECT_EQ(models.iris_segmentation.size(), v.full ? 3u : 2u);
        EXPECT_EQ(models.iris_center_dy.size(), v.full ? 2u : 1u);
        EXPECT_EQ(models.iris_radius.size(), v.full ? 2u : 1u);
        EXPECT_EQ(models.pupil.size(), v.full ? 2u : 1u);
        // Each file is needed: removing the first one read fails the load and names it.
        if (v.asian && v.pruned && !v.skip) {
            EXPECT_EQ(names.front(), "orientationX0.asian_tree_prune");
            EXPECT_NE(std::find(names.begin(), names.end(), "eyeCornerOX0.asian_tree_prune"), names.end());
        }
        std::remove(temp_path(dir, names.front()).c_str());
        // A fresh object, so that nothing from the successful load can hide the failure.
        EyeFinderModels again;
        EXPECT_FALSE(v.full ? again.load_full(folder, v.pruned, v.skip, v.asian)
                            : again.load_compact(folder, v.pruned, v.skip, v.asian));
        EXPECT_EQ(again.inq_failed_file(), temp_path(dir, names.front()));
    }
}

TEST(EyeFinderModels, AMissingRadiusFileLeavesThePupilUnread)
{
    QTemporaryDir dir;
    write_set(dir, set_names(true, false, false, false));
    // The radius is the last stage before the pupil. Failing there shows both sides of the stop:
    // earlier stages keep their trees, the later one is never reached.
    std::remove(temp_path(dir, "irisRadius0.tree").c_str());
    EyeFinderModels models;
    EXPECT_FALSE(models.load_full(dir.path().toStdString(), false, false, false));
    EXPECT_TRUE(models.pupil.empty());
    EXPECT_EQ(models.orientation_x.size(), 2u);
    EXPECT_FALSE(models.orientation_x[1].empty());
    EXPECT_FALSE(models.eyes_detection[3].empty());
    EXPECT_FALSE(models.eye_corner_iy[1].empty());
    EXPECT_FALSE(models.iris_segmentation[2].empty());
    EXPECT_FALSE(models.iris_center_dy[1].empty());
    // The list already has its two entries when its first file fails, so its size alone does not
    // tell that trees were read.
    ASSERT_EQ(models.iris_radius.size(), 2u);
    EXPECT_TRUE(models.iris_radius[0].empty());
}

TEST(EyeFinder, TreesTestingFeaturesBeyondTheirVectorFailTheLoad)
{
    // Corner vectors hold 4 levels x 55 bytes, one option byte and two tail bytes: 223.
    struct Case {
        int feature;
        bool loads;
    };
    // 222 is the last index of a vector of 223 bytes and 223 the first one past it. 254 is the
    // largest feature a narrow record can name, since the stored byte is one higher.
    for (const Case c : {Case{222, true}, Case{223, false}, Case{254, false}}) {
        QTemporaryDir dir;
        write_set(dir, set_names(false, true, false, false));
        // A root with two leaves replaces one file of an otherwise good set, so the feature number
        // alone decides the outcome.
        write_file(temp_path(dir, "eyeCornerOX0.tree"), {static_cast<uint8_t>(c.feature + 1), 10, 0, 1, 0, 2});
        EyeFinder finder;
        finder.set_compact(true);
        finder.set_skip_detection(true);
        EXPECT_EQ(finder.load_models(dir.path().toStdString(), false), c.loads) << c.feature;
        if (!c.loads) {
            // The tree can be read but does not fit its vector, and the failure text still names
            // the list it belongs to.
            EXPECT_NE(finder.inq_load_failure().find("eyeCornerOX"), std::string::npos);
        }
    }
}

TEST(EyeFinder, TruncatedAndBitFlippedTreeFilesFailCleanly)
{
    eye_tree_files::TreeBuilder builder;
    // 221 is the first of the two tail bytes: 4 x 55 = 220 bytes for the levels, then the option
    // byte at 220.
    const int root = builder.lookup(221, [](int v) { return eye_tree_files::clamp_byte(v + 20); });
    const std::vector<uint8_t> good = builder.bytes(root);
    QTemporaryDir dir;
    write_set(dir, set_names(false, true, false, false));
    const std::string path = temp_path(dir, "eyeCornerOX0.tree");
    const std::string folder = dir.path().toStdString();
    std::vector<uint8_t> features(223, 0);
    // Every length up to 64 bytes, then every 7th.
    for (std::size_t length = 0; length < good.size(); length += length < 64 ? 1 : 7) {
        // The length stays below the full size, so each file is a real prefix, starting with an
        // empty one. None of them may load, because a cut tree lacks records that its splits point
        // to.
        write_file(path, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length)));
        EyeFinder finder;
        finder.set_compact(true);
        finder.set_skip_detection(true);
        ASSERT_FALSE(finder.load_models(folder, false)) << length;
        EXPECT_EQ(finder.inq_load_failure(), path);
    }
    int loaded = 0, refused = 0;
    // Every bit of the first 32 bytes (the upper levels), then of every 29th byte.
    for (std::size_t byte = 0; byte < good.size(); byte += byte < 32 ? 1 : 29) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> damaged = good;
            // A flip in a feature number can push it out of range, as from 222 to 254, and one in
            // a leaf's 0 turns it into a split without children. A flip in a threshold or an
            // answer leaves the shape whole, and the tree loads.
            damaged[byte] ^= static_cast<uint8_t>(1 << bit);
            write_file(path, damaged);
            EyeFinder finder;
            finder.set_compact(true);
            finder.set_skip_detection(true);
            if (finder.load_models(folder, false)) {
                ++loaded;
                // A tree that loads is whole: every walk ends in a leaf.
                for (int v : {0, 100, 255}) {
                    features[221] = static_cast<uint8_t>(v);
                    // Both tail bytes get the value because a flip of the lowest bit turns the
                    // stored 222 into 223, which tests feature 222 instead of 221.
                    features[222] = static_cast<uint8_t>(v);
                    (void)finder.inq_models()->eye_corner_ox[0].evaluate_bytes(features.data());
                }
            } else {
                ++refused;
            }
        }
    }
    // Both outcomes must occur; otherwise the loop would have tried only one of the two promises.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

TEST(EyeIrisFinder, ASecondInitialiseDoesNothingAlsoAfterAFailure)
{
    // The object is shared by the whole process and acts on its first initialise only. If other
    // code had initialised it earlier, the failure and the report expected below would not appear.
    EyeIrisFinder& finder = EyeIrisFinder::instance();
    QTemporaryDir empty;
    {
        ReportCapture capture;
        finder.initialise(empty.path().toStdString(), false);
        ASSERT_EQ(finder.inq_state(), failed);
        ASSERT_EQ(capture.count(), 1);
        EXPECT_TRUE(capture.last().contains(empty.path())) << capture.last().toStdString();
        // An empty folder fails at the first file read. That this is a corner file shows that the
        // detection stages are skipped here.
        EXPECT_TRUE(capture.last().contains("eyeCornerOX0.tree")) << capture.last().toStdString();
    }
    QTemporaryDir good;
    write_set(good, set_names(false, true, false, false));
    // The new capture counts only the second call, which must neither report nor leave the failed
    // state, although the folder now holds readable trees.
    ReportCapture capture;
    finder.initialise(good.path().toStdString(), false);
    EXPECT_EQ(finder.inq_state(), failed);
    EXPECT_EQ(capture.count(), 0);
}

TEST(EyeIrisFinder, TheTreeFolderIsEifInTheDataFolder)
{
    QTemporaryDir data;
    const QByteArray previous = qgetenv("TORVANE_DATA_DIR");
    qputenv("TORVANE_DATA_DIR", data.path().toUtf8());
    // The variable has to be set before this call, as the path is built from it here. It is put
    // back before the comparison, so a mismatch cannot leave it pointing at the temporary folder.
    const std::string folder = EyeIrisFinder::data_folder_path();
    qputenv("TORVANE_DATA_DIR", previous);
    EXPECT_EQ(folder, data.path().toStdString() + "/eif");
}
