/*
 * Trains multi-class decision trees on Gaussian class clusters and checks when a node tries to
 * split, what probabilities its leaves give and how trees and sample caches survive storage. Split
 * attempts are observed through the captured reports, since an attempt that fits nothing leaves
 * the tree a leaf. Leaves answer with add-one smoothed class shares. The storage tests train,
 * record the answers, write the tree, then read it back with caches intact, removed or damaged and
 * compare. The random source and the node counter are shared between trees, so tests that depend
 * on them set them before the tree is trained or made.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Classification/VTreeDiscreteLogReg.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <random>
#include <stdexcept>

using namespace OrvixVisionLib;

namespace {

// n samples of d dimensions whose label is the class share given: the first
// counts[0] samples class 0, the next counts[1] class 1, ...; values spread
// by class so that a hyperplane can separate them.
void counted_classes(const std::vector<int>& counts, int d, unsigned seed, VArray& data, VArray& labels)
{
    // Class c is centred at 4c along the first dimension with unit spread, and the other
    // dimensions carry no information on the class. Samples come in blocks by class, so tests that
    // need mixed arrivals reorder the columns.
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    int n = 0;
    for (int c : counts)
        n += c;
    data = VArray(d, n);
    labels = VArray(1, n);
    int i = 0;
    for (std::size_t c = 0; c < counts.size(); ++c)
        for (int m = 0; m < counts[c]; ++m, ++i) {
            labels(i) = double(c);
            for (int j = 0; j < d; ++j)
                data(j, i) = normal(engine) + (j == 0 ? 4.0 * double(c) : 0.0);
        }
}

// Counts attempts, not splits: the report also appears when the node then declines to fit
// anything.
int splitting_messages(const ReportCapture& capture)
{
    return capture.inq_messages().filter("Splitting node").size();
}

} // namespace

TEST(VTreeDiscreteLogReg, FirstSplitAttemptComesWithTheSplitCount)
{
    // Made by name through the factory, so the two values checked below are those a tree gets when
    // nobody configures it.
    const auto made = VClassifyMultiClassBase::new_instance("VTreeDiscreteLogReg");
    auto* tree = dynamic_cast<VTreeDiscreteLogReg*>(made.get());
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->no_categories, 2u);
    EXPECT_EQ(tree->no_data_to_split, 10000u);
    // 9600 of one class: the add-one probability 9601 / 10002 exceeds 0.95,
    // so the attempt fits nothing.
    VArray data;
    VArray labels;
    counted_classes({9600, 400}, 2, 1u, data, labels);
    ReportCapture capture;
    // Both column bounds are inclusive, so this is 9999 samples, one short of the split count; the
    // next call brings the single sample that sets off the attempt.
    ASSERT_TRUE(tree->train_classifier(data.inq_cols(0, 9998), labels.inq_cols(0, 9998), 2));
    EXPECT_EQ(splitting_messages(capture), 0);
    ASSERT_TRUE(tree->train_classifier(data.inq_cols(9999, 9999), labels.inq_cols(9999, 9999), 2));
    ASSERT_EQ(splitting_messages(capture), 1);
    EXPECT_EQ(capture.last(), QString::asprintf("Splitting node %u\n", tree->node_id));
    EXPECT_TRUE(tree->is_leaf());
    EXPECT_TRUE(tree->weights.is_empty());
    // A declined attempt keeps the samples in the node, ready for a later one.
    EXPECT_EQ(tree->samples.size(), 10000u);
    // The next attempt comes 2000 samples later.
    ASSERT_TRUE(tree->train_classifier(data.inq_cols(0, 1998), labels.inq_cols(0, 1998), 2));
    EXPECT_EQ(splitting_messages(capture), 1);
    ASSERT_TRUE(tree->train_classifier(data.inq_cols(0, 0), labels.inq_cols(0, 0), 2));
    EXPECT_EQ(splitting_messages(capture), 2);
}

TEST(VTreeDiscreteLogReg, LargestProbabilityOfExactlyTheThresholdStillSplits)
{
    // K = 5, 94 of class 0 and 1 of class 1: (94 + 1) / (95 + 5) = 0.95. The split's fit
    // starts from small random weights, here the same draws on every run: from some starts
    // (about one in ten) its first line search ends on a rounding error, before any
    // progress line.
    set_random_seed(1);
    VArray data;
    VArray labels;
    // Three of the five classes have no samples, but they still add to the denominator, which is
    // what brings the share down to exactly 0.95.
    counted_classes({94, 1}, 2, 2u, data, labels);
    VTreeDiscreteLogReg tree(5, 95);
    ReportCapture capture;
    ASSERT_TRUE(tree.train_classifier(data, labels, 5));
    EXPECT_EQ(splitting_messages(capture), 1);
    // Two inputs and the constant term give three weights; a node that fitted nothing has none.
    EXPECT_EQ(tree.weights.inq_no_elements(), 3);
    // The split's fit reports its progress from its first iteration on.
    EXPECT_FALSE(capture.inq_messages().filter(QRegularExpression("^1: fx = ")).isEmpty());
    // One more of class 0 at the next attempt would exceed it: nothing new
    // is fitted then.
    VTreeDiscreteLogReg above(5, 95);
    // Column 94 held the one sample of class 1. Turned into class 0 it makes 95 of 95, and (95 +
    // 1) / (95 + 5) = 0.96 is over the threshold.
    data(0, 94) = data(0, 0);
    labels(94) = 0.0;
    ASSERT_TRUE(above.train_classifier(data, labels, 5));
    EXPECT_TRUE(above.weights.is_empty());
}

TEST(VTreeDiscreteLogReg, AddOneDistributionsAndTheClassCount)
{
    VTreeDiscreteLogReg tree(2, 10000);
    {
        // With no samples the add-one rule alone decides: (0 + 1) / (0 + 2) = 0.5 for each class.
        const VArray p = tree.classify_one(column({0.3, 0.1}));
        ASSERT_EQ(p.inq_no_elements(), 2);
        EXPECT_EQ(p(0), 0.5);
        EXPECT_EQ(p(1), 0.5);
    }
    // Labels 0 ... 4 on a tree made for two classes: training raises K first.
    const VArray data = matrix(2, 7, {0, 1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1, 1});
    ReportCapture capture;
    ASSERT_TRUE(tree.train_classifier(data, row({0, 1, 2, 3, 4, 4, 4}), 5));
    EXPECT_EQ(capture.count(), 0);
    EXPECT_EQ(tree.no_categories, 5u);
    EXPECT_EQ(tree.no_labels, 5u);
    const VArray p = tree.classify_one(column({0.0, 1.0}));
    ASSERT_EQ(p.inq_no_elements(), 5);
    // The counts are 1, 1, 1, 1 and 3 among 7 samples, so with five classes the shares are (1 + 1)
    // / (7 + 5) and (3 + 1) / (7 + 5).
    const double expected[] = {2.0 / 12, 2.0 / 12, 2.0 / 12, 2.0 / 12, 4.0 / 12};
    for (int k = 0; k < 5; ++k)
        EXPECT_DOUBLE_EQ(p(k), expected[k]);
    // With five classes the valid labels are 0 to 4. Unlike train_classifier, add_data does not
    // raise the class count to make room.
    EXPECT_FALSE(tree.add_data(column({1.0, 2.0}), 5));
    EXPECT_EQ(capture.last(), "VTreeDiscreteBase::add_data -- the world value is invalid\n");
    EXPECT_FALSE(tree.add_data(row({1.0, 2.0}), 1));
    EXPECT_EQ(capture.last(),
              "VTreeDiscreteBase::add_data -- the data must be a column vector of the correct dimensionality\n");
    // The total includes the two refused add_data calls, 7 + 2 = 9, while samples holds just the 7
    // that were stored. The two numbers cannot be used in place of each other.
    EXPECT_EQ(tree.total_data_in_tree, 9u);
    EXPECT_EQ(tree.samples.size(), 7u);
    // Fewer classes than the tree holds, another dimension: refused.
    EXPECT_FALSE(tree.train_classifier(data, row({0, 1, 1, 1, 1, 1, 1}), 2));
    EXPECT_FALSE(tree.train_classifier(matrix(3, 1, {1, 2, 3}), row({0}), 5));
    // A sample of the wrong dimension gets an empty array instead of probabilities, so callers
    // need to check the size before they index it.
    EXPECT_TRUE(tree.classify_one(column({1.0, 2.0, 3.0})).is_empty());
    EXPECT_THROW(tree.clone(), std::logic_error);
}

TEST(VTreeDiscreteLogReg, SplitGradientMatchesFiniteDifferences)
{
    VArray data;
    VArray labels;
    counted_classes({30, 25, 20}, 3, 5u, data, labels);
    // The split count is out of reach of the 75 samples, so they stay together in the root, where
    // split_cost works on them.
    VTreeDiscreteLogReg tree(3, 1000000);
    ASSERT_TRUE(tree.train_classifier(data, labels, 3));
    tree.reg_value = 0.3;
    std::mt19937 engine(9);
    std::uniform_real_distribution<double> uniform(-0.6, 0.6);
    // Several random weight vectors are tried, since an error in the gradient could stay hidden at
    // a single point.
    for (int trial = 0; trial < 5; ++trial) {
        tree.weights = VArray(1, 4);
        for (int j = 0; j < 4; ++j)
            tree.weights(j) = uniform(engine);
        VArray gradient;
        const double cost = tree.split_cost(&gradient);
        // The cost has to be the same number whether or not a gradient is asked for, because the
        // differences below use the call without one.
        EXPECT_EQ(cost, tree.split_cost(nullptr));
        ASSERT_EQ(gradient.inq_no_elements(), 4);
        for (int j = 0; j < 4; ++j) {
            const double h = 1e-6;
            // The old value is saved and written back, so each component is measured from the same
            // point.
            const double keep = tree.weights(j);
            tree.weights(j) = keep + h;
            const double up = tree.split_cost(nullptr);
            tree.weights(j) = keep - h;
            const double down = tree.split_cost(nullptr);
            tree.weights(j) = keep;
            EXPECT_NEAR(gradient(j), (up - down) / (2 * h), 1e-5 * (1.0 + std::abs(gradient(j)))) << trial << " " << j;
        }
    }
}

TEST(VTreeDiscreteLogReg, GrowsOnSeparableClasses)
{
    VArray data;
    VArray labels;
    counted_classes({150, 150, 150}, 2, 7u, data, labels);
    // Interleave the classes so that every split attempt sees all of them.
    VArray shuffled_data(2, 450);
    VArray shuffled_labels(1, 450);
    for (int i = 0; i < 450; ++i) {
        // Takes one sample of each class in turn: i = 4 gives 1 * 150 + 1 = 151, the second sample
        // of class 1.
        const int from = (i % 3) * 150 + i / 3;
        shuffled_data(0, i) = data(0, from);
        shuffled_data(1, i) = data(1, from);
        shuffled_labels(i) = labels(from);
    }
    VTreeDiscreteLogReg tree(3, 100);
    ReportCapture capture;
    ASSERT_TRUE(tree.train_classifier(shuffled_data, shuffled_labels, 3));
    EXPECT_FALSE(tree.is_leaf());
    int right = 0;
    for (int i = 0; i < 450; ++i) {
        const VArray p = tree.classify_one(shuffled_data.inq_col(i));
        int best = 0;
        // The comparison is strict, so of equal probabilities the lower class index wins.
        for (int k = 1; k < 3; ++k)
            best = p(k) > p(best) ? k : best;
        right += best == int(shuffled_labels(i)) ? 1 : 0;
        EXPECT_NEAR(p(0) + p(1) + p(2), 1.0, 1e-12);
    }
    // One split leaves two leaves, which can name at most two of the three classes and so get at
    // most 300 right. More than 400 shows that a child has split again.
    EXPECT_GT(right, 400);
}

// An empty fixture that gives the storage tests their own suite name; the temporary folder and
// path() come from the base class.
class VTreeDiscreteFiles : public TemporaryFolderTest
{
};

TEST_F(VTreeDiscreteFiles, ConfigurationNamesAndValues)
{
    VTreeDiscreteLogReg tree;
    // The value is written with six decimals, so 1e-7 becomes 0.000000 and reads back as exactly
    // 0. Settings this small do not survive the configuration.
    tree.reg_value = 1e-7;
    ParsedNode written(tree.write_config_to_xml());
    EXPECT_EQ(written.root.inq_name(), "VTreeDiscreteLogRegConfig");
    VString text;
    ASSERT_TRUE(written.root.inq_prop_val("reg_value", text));
    EXPECT_EQ(text, "0.000000");
    VTreeDiscreteLogReg back;
    EXPECT_TRUE(back.read_config_from_xml(written.root));
    EXPECT_EQ(back.reg_value, 0.0);

    // The caching folder is checked and stored canonical; a split count
    // below 5 is refused.
    QDir(dir.path()).mkdir("cache");
    // One configuration and what must come of it. A missing folder is dropped while the read still
    // succeeds; a split count of 4 makes the read fail and leaves the default.
    struct Case {
        VString folder;
        const char* split;
        bool result;
        VString expected_folder;
        uint32_t expected_split;
    };
    // Built from the canonical path because the temporary folder may itself be reached through a
    // symbolic link. The detour through .. in the second case must end at this same string.
    const VString canonical = VString(QDir(dir.path()).canonicalPath() + "/cache/");
    const Case cases[] = {{path("cache"), "200", true, canonical, 200},
                          {path("cache") + "/../cache", "", true, canonical, 10000},
                          {path("missing"), "", true, "", 10000},
                          {"", "4", false, "", 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.to_std_string());
        VXmlDoc doc;
        VXmlNode node(doc, "VTreeDiscreteLogRegConfig");
        node.add_property("caching_directory", c.folder);
        if (*c.split)
            node.add_property("no_data_to_split", c.split);
        ParsedNode parsed(node);
        VTreeDiscreteLogReg target;
        ReportCapture capture;
        EXPECT_EQ(target.read_config_from_xml(parsed.root), c.result);
        EXPECT_EQ(target.caching_directory, c.expected_folder);
        EXPECT_EQ(target.no_data_to_split, c.expected_split);
    }
}

TEST_F(VTreeDiscreteFiles, CachedTreeReloadsWithoutItsCaches)
{
    QDir(dir.path()).mkdir("cache");
    VArray data;
    VArray labels;
    counted_classes({120, 120}, 2, 11u, data, labels);
    VArray mixed(2, 240);
    VArray mixed_labels(1, 240);
    for (int i = 0; i < 240; ++i) {
        // Alternates the two classes: i = 3 gives 1 * 120 + 3 / 2 = 121, the second sample of
        // class 1.
        const int from = (i % 2) * 120 + i / 2;
        mixed(0, i) = data(0, from);
        mixed(1, i) = data(1, from);
        mixed_labels(i) = labels(from);
    }
    // The counter is shared by the trees, so it is reset before this one is made; the root then
    // gets id 0 and its cache the name cache_0000.bin.
    VTreeDiscreteBase::node_counter() = 0;
    VTreeDiscreteLogReg tree(2, 50);
    VXmlDoc config_doc;
    VXmlNode config(config_doc, "VTreeDiscreteLogRegConfig");
    config.add_property("caching_directory", path("cache"));
    ParsedNode parsed(config);
    ASSERT_TRUE(tree.read_config_from_xml(parsed.root));
    // The root's cache holds its samples once they are flushed.
    tree.train_classifier(mixed.inq_cols(0, 9), mixed_labels.inq_cols(0, 9), 2);
    // Ten samples are far below the split count of 50, so they are still in the root. The flush
    // moves them to its file, and no_cached takes over their count.
    tree.flush_cache();
    EXPECT_TRUE(QFile::exists(path("cache/cache_0000.bin").to_qstring()));
    EXPECT_EQ(tree.no_cached, 10u);
    EXPECT_TRUE(tree.samples.empty());
    ReportCapture capture;
    ASSERT_TRUE(tree.train_classifier(mixed.inq_cols(10, 239), mixed_labels.inq_cols(10, 239), 2));
    ASSERT_FALSE(tree.is_leaf());
    // The children spilled their samples to their own caches.
    EXPECT_TRUE(QFile::exists(tree.left->inq_cache_file_name().to_qstring()) ||
                QFile::exists(tree.right->inq_cache_file_name().to_qstring()));

    const VString file = path("tree.xml");
    VXmlDoc doc;
    doc.append_node(tree.write_component_node(file));
    doc.save(file);
    VString tree_file;
    // The component node holds data_filename in its second child. The side file was already
    // written by write_component_node, not by doc.save.
    ASSERT_TRUE(doc.inq_root().inq_first_child().inq_next_sibling().inq_prop_val("data_filename", tree_file));
    EXPECT_EQ(tree_file, path("treeLR.bin"));
    // Recorded while the caches still exist, so that the comparison after their removal has
    // something to differ from.
    VArray reference(2, 240);
    for (int i = 0; i < 240; ++i) {
        const VArray p = tree.classify_one(mixed.inq_col(i));
        reference(0, i) = p(0);
        reference(1, i) = p(1);
    }

    // Without its cache files the tree read back classifies the same.
    QDir(path("cache").to_qstring()).removeRecursively();
    VXmlDoc loaded(file);
    const auto back =
        std::dynamic_pointer_cast<VTreeDiscreteLogReg>(VPipelineComponentBase::read_component(loaded.inq_root(), true));
    ASSERT_TRUE(back);
    // With its folder gone the tree comes back without a caching directory, and the read still
    // succeeds.
    EXPECT_TRUE(back->caching_directory.is_empty());
    for (int i = 0; i < 240; ++i) {
        const VArray p = back->classify_one(mixed.inq_col(i));
        ASSERT_EQ(p.inq_no_elements(), 2);
        EXPECT_EQ(p(0), reference(0, i));
        EXPECT_EQ(p(1), reference(1, i));
    }

    // Short, long and bit-flipped tree files: refused without change, or sound.
    const QByteArray good = bytes_of(tree_file);
    VXmlDoc params_doc;
    // A parameter node made by hand with nothing but the file name exercises the reading of the
    // side file apart from the rest of the component.
    VXmlNode params(params_doc, "VTreeDiscreteLogRegParam");
    params.add_property("data_filename", tree_file);
    ParsedNode params_parsed(params);
    for (int length = 0; length <= good.size() + 8; length += 3) {
        if (length == good.size())
            continue;
        put_bytes(tree_file, length < good.size() ? good.left(length) : good + "12345678");
        // A new tree for each damaged file, so that the checks for an untouched leaf with no
        // samples cannot be met or spoiled by an earlier read.
        VTreeDiscreteLogReg target;
        EXPECT_FALSE(target.read_params_from_xml(params_parsed.root)) << length;
        EXPECT_TRUE(target.is_leaf());
        EXPECT_EQ(target.total_data_in_tree, 0u);
    }
    for (int byte = 0; byte < good.size(); ++byte) {
        QByteArray damaged = good;
        damaged[byte] = char(damaged[byte] ^ 0x24);
        put_bytes(tree_file, damaged);
        VTreeDiscreteLogReg target;
        if (target.read_params_from_xml(params_parsed.root)) {
            // A file that still loads must give a tree that can be walked to a leaf. The sample
            // changes with the byte, so various paths through the damaged trees are taken.
            const VArray p = target.classify_one(mixed.inq_col(byte % 240));
            EXPECT_EQ(p.inq_no_elements(), 2);
        } else {
            EXPECT_TRUE(target.is_leaf());
        }
    }
    // A tree file that cannot be opened throws.
    VXmlDoc missing_doc;
    VXmlNode missing(missing_doc, "VTreeDiscreteLogRegParam");
    missing.add_property("data_filename", path("none.bin"));
    ParsedNode missing_parsed(missing);
    VTreeDiscreteLogReg target;
    // A file that cannot be opened is reported by an exception, whereas damaged content makes the
    // same call return false; callers have to deal with both.
    EXPECT_THROW(target.read_params_from_xml(missing_parsed.root), VException);
}

TEST_F(VTreeDiscreteFiles, DamagedCachesLoseTheirSamplesOnly)
{
    QDir(dir.path()).mkdir("cache");
    // 30 samples stay well under the split count of 1000, so the root remains a leaf and its one
    // cache file holds them all.
    VTreeDiscreteLogReg tree(3, 1000);
    ASSERT_TRUE(tree.set_caching_directory(path("cache")));
    VArray data;
    VArray labels;
    counted_classes({10, 10, 10}, 2, 3u, data, labels);
    ASSERT_TRUE(tree.train_classifier(data, labels, 3));
    tree.flush_cache();
    const VString cache = tree.inq_cache_file_name();
    const QByteArray good = bytes_of(cache);
    // A record takes 52 bytes, the last 4 of them the label and 3 * 8 the two inputs with their
    // leading 1, so the file has 30 * 52 = 1560 bytes.
    EXPECT_EQ(good.size(), 30 * (24 + 3 * 8 + 4));
    // A label the tree does not have, or a short file: reported, the samples
    // lost, the counts kept.
    QByteArray bad_label = good;
    // Offset 51 is the last byte of the first record's label. On a little-endian machine it is the
    // high byte, so label 0 becomes 0x7f000000, far beyond the three classes.
    bad_label[24 + 24 + 3] = char(0x7f);
    for (const QByteArray& damaged : {good.left(good.size() - 3), bad_label}) {
        put_bytes(cache, damaged);
        // A failed load sets the count to 0, so it is restored before each try.
        tree.no_cached = 30;
        ReportCapture capture;
        tree.load_cache();
        EXPECT_TRUE(tree.samples.empty());
        EXPECT_EQ(tree.no_cached, 0u);
        EXPECT_EQ(tree.total_data_in_tree, 30u);
        // One report covers the whole file, however many samples are lost with it.
        EXPECT_EQ(capture.count(), 1);
    }
    put_bytes(cache, good);
    tree.no_cached = 30;
    tree.load_cache();
    ASSERT_EQ(tree.samples.size(), 30u);
    // The first ten samples are class 0, so sample 12 belongs to class 1. Its inputs start at
    // index 1, behind the leading 1, which puts the second input at index 2.
    EXPECT_EQ(tree.labels[12], 1u);
    EXPECT_EQ(tree.samples[12](0), 1.0);
    EXPECT_EQ(tree.samples[12](2), data(1, 12));
}

// What a tree reads, it saves as it read it: trained, saved, read, saved again
// and read again, with its samples cached or in memory, it classifies every
// sample the same at each step (a leaf read from its file has no samples, and
// refitting it on the second save made it uniform).
TEST_F(VTreeDiscreteFiles, ATreeReadAndSavedAgainClassifiesTheSame)
{
    VArray data;
    VArray labels;
    counted_classes({120, 120}, 2, 11u, data, labels);
    VArray mixed(2, 240);
    VArray mixed_labels(1, 240);
    for (int i = 0; i < 240; ++i) {
        const int from = (i % 2) * 120 + i / 2;
        mixed(0, i) = data(0, from);
        mixed(1, i) = data(1, from);
        mixed_labels(i) = labels(from);
    }
    // Classifies the 240 samples and puts the two probabilities of each in one column, so that
    // whole trees can be compared by a single exact equality.
    auto answers = [&](VTreeDiscreteLogReg& tree) {
        VArray all(2, 240);
        for (int i = 0; i < 240; ++i) {
            const VArray p = tree.classify_one(mixed.inq_col(i));
            all(0, i) = p(0);
            all(1, i) = p(1);
        }
        return all;
    };
    QDir(dir.path()).mkdir("cache");
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached samples" : "samples in memory");
        VTreeDiscreteLogReg tree(2, 50);
        if (cached)
            ASSERT_TRUE(tree.set_caching_directory(path("cache")));
        // Lives to the end of the pass and takes up the split reports of the training below.
        ReportCapture quiet;
        ASSERT_TRUE(tree.train_classifier(mixed, mixed_labels, 2));
        ASSERT_FALSE(tree.is_leaf());
        const VArray trained = answers(tree);
        // Written and read as a pipeline component, as the tree is kept.
        auto save = [&](VTreeDiscreteLogReg& from, const VString& file) {
            VXmlDoc doc;
            // Two writes make up a save: write_component_node produces the side file next to the
            // given name, and doc.save the XML that points to it.
            doc.append_node(from.write_component_node(file));
            return doc.save(file);
        };
        auto load = [&](const VString& file) {
            VXmlDoc doc(file);
            // The result is null when the component read is not a tree of this class, so each load
            // is asserted before use.
            return std::dynamic_pointer_cast<VTreeDiscreteLogReg>(
                VPipelineComponentBase::read_component(doc.inq_root(), true));
        };
        ASSERT_TRUE(save(tree, path("first.xml")));
        EXPECT_EQ(answers(tree), trained);
        const auto first = load(path("first.xml"));
        ASSERT_TRUE(first);
        EXPECT_EQ(answers(*first), trained);
        ASSERT_TRUE(save(*first, path("second.xml")));
        // The tree that was read is asked again after its own save, since a refit during the save
        // would change it in memory as well as in the file.
        EXPECT_EQ(answers(*first), trained);
        const auto second = load(path("second.xml"));
        ASSERT_TRUE(second);
        EXPECT_EQ(answers(*second), trained);
        // Byte equality also covers stored values that do not show in the class probabilities.
        EXPECT_EQ(bytes_of(path("secondLR.bin")), bytes_of(path("firstLR.bin")));
    }
}
