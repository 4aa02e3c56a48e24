/*
 * Trains regression trees, with variable and with fixed variance, on noisy step data and checks
 * what they predict, when they split and what survives on disk. Most tests follow one path: seed
 * the library's random source, stream samples through train, then compare predictions before and
 * after a save, a load or the loss of cache files. Samples are columns, and targets lie at the
 * same column index. The random seed and the node counter are shared by the trees, so trees that
 * must agree are seeded alike just before they are trained. A saved tree is an XML file plus a
 * binary side file, and cached samples lie in further files named by node id.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogReg.h"
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogRegFixedVar.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>
#include <random>
#include <string>

using namespace OrvixVisionLib;

namespace {

// Two inputs uniform in [-1, 1]; the target is 5 where x0 > 0.3, else -2,
// with a little noise.
void step_data(int n, unsigned seed, VArray& x, VArray& y)
{
    // One engine feeds both inputs and the noise in a fixed order, so a seed fixes the data and a
    // smaller n gives the first samples of a larger run.
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.1);
    x = VArray(2, n);
    y = VArray(1, n);
    for (int j = 0; j < n; ++j) {
        x(0, j) = uniform(engine);
        x(1, j) = uniform(engine);
        y(j) = (x(0, j) > 0.3 ? 5.0 : -2.0) + noise(engine);
    }
}

// Copies sample j out as a column vector, the shape in which the single-sample calls take it.
VArray column(const VArray& x, int j)
{
    VArray c(x.inq_no_rows(), 1);
    for (int r = 0; r < x.inq_no_rows(); ++r)
        c(r) = x(r, j);
    return c;
}

// A tree that keeps the samples of a split in its new leaves.
template <class Tree>
std::unique_ptr<Tree> keeping_tree(uint32_t split)
{
    auto tree = std::make_unique<Tree>(0.001, split);
    // Must be set before training: with the flag left on, a split empties the node and its
    // total_data falls to 0.
    tree->delete_data_after_split_flag = false;
    tree->verbose_flag = false;
    return tree;
}

// Runs f with standard output captured (the split reports).
template <class F>
std::string quietly(F f)
{
    // The capture hides output but no failures. A failing ASSERT inside f returns from f alone, so
    // the calling test runs on and has to check the outcome itself.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

class TreeFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VTreeContinuous, StreamedStepSplitsOnTheRightSide)
{
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed variance" : "variable variance");
        VArray x;
        VArray y;
        // With a split count of 1000, the first 1000 samples bring the split and the other 500 are
        // routed through the new gate.
        step_data(1500, 1, x, y);
        set_random_seed(3);
        std::unique_ptr<VTreeContinuousLogReg> tree = fixed ? keeping_tree<VTreeContinuousLogRegFixedVar>(1000)
                                                            : keeping_tree<VTreeContinuousLogReg>(1000);
        quietly([&] { ASSERT_TRUE(tree->train(x, y)); });
        ASSERT_FALSE(tree->is_leaf());
        // The gate applies to raw samples, with or without the leading 1.
        for (double x0 : {-0.9, -0.2, 0.2, 0.45, 0.9}) {
            const double raw[] = {x0, 0.5};
            const double extended[] = {1.0, x0, 0.5};
            EXPECT_EQ(tree->goes_right(VArray(raw, 2, 1)), tree->goes_right(VArray(extended, 3, 1)));
            // The probes keep away from 0.3 because the learned gate meets the step only
            // approximately. A leaf holding a share s of samples from the other level has its mean
            // shifted by 7s, so the tolerance of 0.3 allows about 4 percent on the wrong side.
            const double expected = x0 > 0.3 ? 5.0 : -2.0;
            EXPECT_NEAR(tree->predict_sample(VArray(raw, 2, 1)), expected, 0.3) << x0;
        }
        // The root still counts the 1000 samples it split on along with the 500 that came after,
        // because its data was kept.
        EXPECT_EQ(tree->total_data, 1500u);
    }
}

TEST(VTreeContinuous, GateGradientEqualsCentralDifferences)
{
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed variance" : "variable variance");
        // The split count is far above the 80 samples, so the tree stays one leaf and gate_cost
        // has the whole set to work on.
        VTreeContinuousLogReg plain(0.001, 1000000);
        VTreeContinuousLogRegFixedVar fixed_tree(0.001, 1000000);
        // Both arms are lvalues of the base type, so the reference binds to the tree itself and no
        // sliced copy is made.
        VTreeContinuousLogReg& tree = fixed ? static_cast<VTreeContinuousLogReg&>(fixed_tree) : plain;
        VArray x;
        VArray y;
        step_data(80, 2, x, y);
        ASSERT_TRUE(tree.train(x, y));
        tree.reg_value = 0.3;
        // Two inputs need three weights, since the gate works on the sample extended by a leading
        // 1.
        const double w[] = {0.2, -0.7, 0.4};
        tree.gate_weights = VArray(w, 3, 1);
        VArray analytic;
        tree.gate_cost(&analytic);
        for (int i = 0; i < 3; ++i) {
            // A central difference has an error of order h squared, while a much smaller h would
            // drown the difference of two close costs in rounding.
            const double h = 1e-6;
            tree.gate_weights(i) = w[i] + h;
            const double up = tree.gate_cost(nullptr);
            tree.gate_weights(i) = w[i] - h;
            const double down = tree.gate_cost(nullptr);
            // The weight is put back from w rather than by subtracting h, so no rounding carries
            // over to the next component.
            tree.gate_weights(i) = w[i];
            // The tolerance grows with the gradient: a component near 0 may be off by 1e-5, one of
            // 9 by 1e-4.
            EXPECT_NEAR(analytic(i), (up - down) / (2 * h), 1e-5 * (1 + std::abs(analytic(i)))) << i;
        }
    }
}

TEST(VTreeContinuous, SplitScheduleEvenSidesAndTrainedFlag)
{
    // Constant targets: every attempt is refused at once, so the attempts
    // show when they come: 10000, 12000, 14000.
    VTreeContinuousLogReg tree;
    tree.verbose_flag = false;
    VArray sample(1, 1);
    ReportCapture capture;
    std::vector<uint32_t> attempts;
    quietly([&] {
        // Stops at 14500, short of 16000, where the next step of 2000 would fall.
        for (uint32_t i = 1; i <= 14500; ++i) {
            sample(0) = i % 7;
            // Counting the reports before and after a single add_data ties an attempt to the
            // sample that set it off.
            const int before = capture.inq_messages().filter("Splitting node").size();
            tree.add_data(sample, 1.5, true);
            if (capture.inq_messages().filter("Splitting node").size() != before)
                attempts.push_back(i);
            // Two samples are too few for the tree to count as trained; the third turns the flag.
            if (i == 2) {
                EXPECT_FALSE(tree.is_trained());
            }
            if (i == 3) {
                EXPECT_TRUE(tree.is_trained());
            }
        }
    });
    EXPECT_EQ(attempts, (std::vector<uint32_t> {10000, 12000, 14000}));
    EXPECT_TRUE(tree.is_leaf());

    struct Case
    {
        // Of 10000 samples the left side must get more than 500 and at most 9500. The bounds are
        // not symmetrical: 500 on the left is refused, while 9500 on the left, which leaves 500 on
        // the right, is accepted.
        uint32_t left;
        bool even;
    };
    const Case cases[] = {{500, false}, {501, true}, {9500, true}, {9501, false}, {0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(tree.is_even_split(c.left, 10000), c.even) << c.left;

    // A split period of 0 is refused from the configuration.
    VXmlDoc doc;
    VXmlNode config(doc, "regressor_config");
    // With a value of 4 the read returns false and the default of 10000 stays in place.
    config.add_property("no_data_to_split", 4);
    ParsedNode parsed(config);
    EXPECT_FALSE(tree.read_config_from_xml(parsed.root));
    EXPECT_EQ(tree.no_data_to_split, 10000u);
    // A sample of another length is refused without counting.
    const uint32_t total = tree.total_data;
    EXPECT_FALSE(tree.add_data(VArray(2, 1), 1.0, true));
    EXPECT_EQ(tree.total_data, total);
    // predict_one answers 0 although the leaf has seen nothing but targets of 1.5; the model's own
    // answers come from predict and predict_sample.
    EXPECT_EQ(tree.predict_one(VArray(1, 1)), 0.0);
}

TEST(VTreeContinuous, ChunksEqualOnePassAndDeletedSplitsFallBackToTheParent)
{
    VArray x;
    VArray y;
    step_data(1400, 4, x, y);
    set_random_seed(9);
    auto whole = keeping_tree<VTreeContinuousLogReg>(500);
    quietly([&] { whole->train(x, y); });
    // Seeded again so that both trees draw the same random numbers; without this the exact
    // comparison below would compare two different fits.
    set_random_seed(9);
    auto chunked = keeping_tree<VTreeContinuousLogReg>(500);
    quietly([&] {
        for (int start = 0; start < 1400; start += 300) {
            // 1400 samples give four chunks of 300 and a last one of 200. The split count of 500
            // falls inside the second chunk, so a chunk border must not shift the attempt.
            const int n = std::min(300, 1400 - start);
            VArray xs(2, n);
            VArray ys(1, n);
            for (int j = 0; j < n; ++j) {
                xs(0, j) = x(0, start + j);
                xs(1, j) = x(1, start + j);
                ys(j) = y(start + j);
            }
            chunked->train(xs, ys);
        }
    });
    EXPECT_EQ(chunked->predict(x), whole->predict(x));

    // The default drops a split node's samples: its total falls to 0 and
    // the empty leaves answer with its Gaussian.
    set_random_seed(9);
    VTreeContinuousLogReg dropping(0.001, 500);
    dropping.verbose_flag = false;
    // Exactly as many samples as the split count: the last one brings the split, and nothing
    // arrives afterwards to fill the children.
    VArray first(2, 500);
    for (int j = 0; j < 500; ++j) {
        first(0, j) = x(0, j);
        first(1, j) = x(1, j);
    }
    quietly([&] { dropping.train(first, y); });
    ASSERT_FALSE(dropping.is_leaf());
    EXPECT_EQ(dropping.total_data, 0u);
    // Comparing addresses shows that the parent's own model answers, not a child's model that
    // happens to hold equal values.
    EXPECT_EQ(&dropping.find_leaf_model(column(x, 0)), &dropping.leaf_model);
    EXPECT_EQ(dropping.predict_sample(column(x, 0)), dropping.leaf_model.inq_mean());
}

TEST_F(TreeFiles, WrittenTreesReadBackWithCachesOrWithout)
{
    VArray x;
    VArray y;
    step_data(1300, 5, x, y);
    // The folder has to exist first, because set_caching_directory refuses a missing one.
    QDir(dir.path()).mkdir("cache");
    const VString cache_folder = path("cache");
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed variance" : "variable variance");
        set_random_seed(12);
        std::unique_ptr<VTreeContinuousLogReg> tree = fixed ? keeping_tree<VTreeContinuousLogRegFixedVar>(500)
                                                            : keeping_tree<VTreeContinuousLogReg>(500);
        ASSERT_TRUE(tree->set_caching_directory(cache_folder));
        // The variable variance tree keeps its samples at a split and the fixed variance tree
        // drops them, so leaves with data and leaves that lean on their parent both go through the
        // file.
        tree->delete_data_after_split_flag = fixed; // both fallbacks
        quietly([&] { tree->train(x, y); });
        ASSERT_FALSE(tree->is_leaf());
        const VString file = path(fixed ? "fixed.xml" : "tree.xml");
        VArray reference;
        VArray reference_second;
        quietly([&] {
            reference = tree->predict(x, &reference_second);
            ASSERT_TRUE(tree->save(file));
        });
        // The name of the side file is that of the XML file with its ending replaced: tree.xml
        // gives treeLR.bin.
        EXPECT_TRUE(QFile::exists(path(fixed ? "fixedLR.bin" : "treeLR.bin").to_qstring()));
        EXPECT_EQ(tree->predict(x), reference);

        auto loaded = fixed ? std::make_unique<VTreeContinuousLogRegFixedVar>() : std::make_unique<VTreeContinuousLogReg>();
        ASSERT_TRUE(loaded->Load(file));
        VArray second;
        EXPECT_EQ(loaded->predict(x, &second), reference);
        EXPECT_EQ(second, reference_second);
        EXPECT_EQ(loaded->node_id, tree->node_id);
        EXPECT_EQ(loaded->left_child->node_id, tree->left_child->node_id);
        EXPECT_EQ(loaded->right_child->node_id, tree->right_child->node_id);
        // The counter must have moved past the ids that were read. Otherwise a new node could take
        // the id of a loaded one, and with it the name of its cache file.
        EXPECT_GT(VTreeContinuousBase::node_counter(),
                  std::max({loaded->node_id, loaded->left_child->node_id, loaded->right_child->node_id}));
        auto made = std::dynamic_pointer_cast<VTreeContinuousLogReg>(VRegressBase::LoadVRegressBase(file));
        ASSERT_TRUE(made);
        // The cast alone cannot tell the variants apart, since the fixed variance tree derives
        // from the other; the sub type can.
        EXPECT_EQ(made->inq_component_sub_type(), fixed ? "VTreeContinuousLogRegFixedVar" : "VTreeContinuousLogReg");
        EXPECT_EQ(made->predict(x), reference);
        {
            VXmlDoc doc;
            quietly([&] { doc.append_node(tree->write_component_node(path("component.xml"))); });
            doc.save(path("component.xml"));
        }
        VXmlDoc doc(path("component.xml"));
        auto component =
            std::dynamic_pointer_cast<VTreeContinuousLogReg>(VPipelineComponentBase::read_component(doc.inq_root(), true));
        ASSERT_TRUE(component);
        EXPECT_EQ(component->predict(x), reference);

        // Without its cache files the tree read back still predicts the same.
        QDir(cache_folder.to_qstring()).removeRecursively();
        auto bare = fixed ? std::make_unique<VTreeContinuousLogRegFixedVar>() : std::make_unique<VTreeContinuousLogReg>();
        ASSERT_TRUE(bare->Load(file));
        EXPECT_EQ(bare->predict(x), reference);
        // Made anew for the second pass, which sets the same folder again.
        QDir(dir.path()).mkdir("cache");

        // Short, long and bit-flipped tree files: refused without change, or sound.
        const VString side = path(fixed ? "fixedLR.bin" : "treeLR.bin");
        const QByteArray good = bytes_of(side);
        for (int length = 0; length <= good.size() + 8; length += 4) {
            if (length == good.size())
                continue;
            // Lengths beyond the good size all write the same file, the good bytes with 8 more
            // behind them.
            put_bytes(side, length < good.size() ? good.left(length) : good + "12345678");
            VTreeContinuousLogReg target;
            EXPECT_FALSE(target.Load(file)) << length;
            EXPECT_TRUE(target.is_leaf());
            EXPECT_EQ(target.total_data, 0u);
        }
        for (int byte = 0; byte < good.size(); byte += 2) {
            QByteArray damaged = good;
            // Flips two bits of one byte. Within a stored number this can still give a readable
            // file, so the load may succeed, and then it must yield one prediction for each of the
            // 1300 samples.
            damaged[byte] = char(damaged[byte] ^ 0x24);
            put_bytes(side, damaged);
            VTreeContinuousLogReg target;
            if (target.Load(file))
                EXPECT_EQ(target.predict(x).inq_no_elements(), 1300);
            else
                EXPECT_TRUE(target.is_leaf());
        }
        put_bytes(side, good);
    }
}

TEST_F(TreeFiles, CacheFilesAndTheCachingFolder)
{
    ReportCapture capture;
    VTreeContinuousLogReg tree(0.001, 100);
    EXPECT_FALSE(tree.set_caching_directory(path("missing")));
    EXPECT_TRUE(tree.caching_directory.is_empty());
    // A configured folder goes through the same check.
    VXmlDoc doc;
    VXmlNode config(doc, "regressor_config");
    config.add_property("caching_directory", path("missing"));
    ParsedNode parsed(config);
    // A valid folder is set first, so that finding it empty after the read shows the bad setting
    // cleared it. The read itself still succeeds.
    ASSERT_TRUE(tree.set_caching_directory(VString(dir.path())));
    EXPECT_TRUE(tree.read_config_from_xml(parsed.root));
    EXPECT_TRUE(tree.caching_directory.is_empty());
    ASSERT_TRUE(tree.set_caching_directory(VString(dir.path())));
    EXPECT_TRUE(tree.caching_directory.to_qstring().endsWith("/"));

    VArray x;
    VArray y;
    step_data(40, 6, x, y);
    tree.verbose_flag = false;
    tree.train(x, y);
    tree.save_cache();
    // save_cache moves the samples out of memory; from then on no_cached_data accounts for them.
    EXPECT_EQ(tree.no_cached_data, 40u);
    EXPECT_TRUE(tree.node_data.empty());
    const VString cache = tree.inq_cache_file_name();
    EXPECT_TRUE(cache.to_qstring().endsWith(QString::asprintf("cache_cont_%04u.bin", tree.node_id)));
    const QByteArray good = bytes_of(cache);
    // 40 records of 56 bytes make 2240. The two inputs take three values, because the leading 1 is
    // stored with them.
    EXPECT_EQ(good.size(), 40 * (24 + 24 + 8));
    // A truncated cache loses its samples (reported) and nothing else.
    put_bytes(cache, good.left(good.size() - 3));
    tree.load_cache();
    EXPECT_TRUE(tree.node_data.empty());
    EXPECT_EQ(tree.no_cached_data, 0u);
    EXPECT_EQ(tree.total_data, 40u);
    // An intact one comes back in order.
    tree.no_cached_data = 40;
    put_bytes(cache, good);
    tree.load_cache();
    ASSERT_EQ(tree.node_data.size(), 40u);
    EXPECT_EQ(tree.node_targets[7], y(7));
    // Index 1 holds the first input, as index 0 is the leading 1.
    EXPECT_EQ(tree.node_data[7](1), x(0, 7));
}

// What a tree reads, it saves as it read it: trained, saved, read, saved again
// and read again, with cached samples or without, it predicts every sample
// the same at each step (a leaf read from its file was refitted from the
// caches of the first run on the second save, where its record held the
// Gaussian of its parent).
TEST_F(TreeFiles, ATreeReadAndSavedAgainPredictsTheSame)
{
    VArray x;
    VArray y;
    step_data(1300, 5, x, y);
    for (const bool cached : {false, true}) {
        for (const bool fixed : {false, true}) {
            SCOPED_TRACE(std::string(cached ? "cached" : "in memory") + (fixed ? ", fixed variance" : ""));
            QDir(dir.path()).mkdir("cache");
            set_random_seed(12);
            std::unique_ptr<VTreeContinuousLogReg> tree = fixed ? keeping_tree<VTreeContinuousLogRegFixedVar>(500)
                                                                : keeping_tree<VTreeContinuousLogReg>(500);
            if (cached)
                ASSERT_TRUE(tree->set_caching_directory(path("cache")));
            quietly([&] { tree->train(x, y); });
            ASSERT_FALSE(tree->is_leaf());
            // Gives an empty tree of the same variant as the trained one. The first arm names the
            // base pointer type so that both arms of the conditional agree.
            auto fresh = [&] {
                return fixed ? std::unique_ptr<VTreeContinuousLogReg>(std::make_unique<VTreeContinuousLogRegFixedVar>())
                             : std::make_unique<VTreeContinuousLogReg>();
            };
            VArray trained_second;
            VArray trained;
            quietly([&] { trained = tree->predict(x, &trained_second); });
            quietly([&] { ASSERT_TRUE(tree->save(path("first.xml"))); });
            auto first = fresh();
            ASSERT_TRUE(first->Load(path("first.xml")));
            VArray second_out;
            EXPECT_EQ(first->predict(x, &second_out), trained);
            EXPECT_EQ(second_out, trained_second);
            quietly([&] { ASSERT_TRUE(first->save(path("second.xml"))); });
            // Saving must not alter the tree in memory either, so it is asked again after its own
            // save.
            EXPECT_EQ(first->predict(x), trained);
            auto second = fresh();
            ASSERT_TRUE(second->Load(path("second.xml")));
            EXPECT_EQ(second->predict(x, &second_out), trained);
            EXPECT_EQ(second_out, trained_second);
            // Equal bytes are a stronger check than equal predictions: they also show a change in
            // a stored field that no prediction depends on.
            EXPECT_EQ(bytes_of(path("secondLR.bin")), bytes_of(path("firstLR.bin")));
            // Clears the caches so that the next pass cannot pick up samples left by this one.
            QDir(path("cache").to_qstring()).removeRecursively();
        }
    }
}
