/*
 * Checks the k-means component, and the factory that creates it, against answers worked out in the
 * tests or by OpenCV. clusters() makes seeded samples, one per column, and same_partition()
 * compares labelings whose cluster numbers need not agree. Training comes before the calls for
 * labels, distortion or reconstruction, because those work from the stored centres. Failing calls
 * are judged by their return value (1e30, labels of -1, 0 or an empty array) together with the
 * text held by ReportCapture. The fixture tests send centres through XML and a binary side file,
 * and check that refused input leaves the stored centres alone.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace OrvixVisionLib;

namespace {

// D x N samples around the given centres (columns), n per centre.
VArray clusters(const std::vector<std::vector<double>>& centres, int n, double spread, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(0.0, spread);
    // The first centre fixes the dimension, so the list must not be empty and no later centre may
    // be shorter.
    const int d = static_cast<int>(centres[0].size());
    VArray x(d, static_cast<int>(centres.size()) * n);
    // Centre k owns columns k * n to k * n + n - 1. The tests rely on this order when they expect
    // neighbouring columns to share a label.
    for (std::size_t k = 0; k < centres.size(); ++k)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < d; ++j)
                x(j, static_cast<int>(k) * n + i) = centres[k][static_cast<std::size_t>(j)] + normal(engine);
    return x;
}

// True when the two labelings induce the same partition.
bool same_partition(const std::vector<int>& a, const std::vector<int>& b)
{
    // One map per direction is needed. For a = {0, 0, 1} and b = {2, 2, 2}, ab alone finds nothing
    // wrong, while ba sees label 2 paired with both 0 and 1 and rejects the merge. The length is
    // taken from a, so b must be at least as long.
    std::map<int, int> ab, ba;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ab.count(a[i]) && ab[a[i]] != b[i])
            return false;
        if (ba.count(b[i]) && ba[b[i]] != a[i])
            return false;
        ab[a[i]] = b[i];
        ba[b[i]] = a[i];
    }
    return true;
}

} // namespace

TEST(VDimRedKMeans, SeparatedClustersGiveOpenCvsPartition)
{
    const VArray x = clusters({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 50, 0.5, 4);
    // Seeded just before training so that the random start is the same on each run.
    set_random_seed(9);
    VDimRedKMeans kmeans;
    kmeans.no_clusters = 4;
    const double distortion = kmeans.train_best_of(x, 3);
    const VArray labels = kmeans.project(x);
    // The distortion of the kept centres, summed here over the nearest centres.
    double nearest_sum = 0.0;
    for (int i = 0; i < x.inq_no_cols(); ++i) {
        // Larger than any squared distance here, so centre 0 replaces it at once.
        double best = 1e300;
        for (int k = 0; k < 4; ++k) {
            double s = 0.0;
            for (int d = 0; d < 3; ++d)
                s += (x(d, i) - kmeans.inq_cluster_centers()(d, k)) * (x(d, i) - kmeans.inq_cluster_centers()(d, k));
            best = std::min(best, s);
        }
        nearest_sum += best;
    }
    EXPECT_NEAR(distortion, nearest_sum, 1e-9 * nearest_sum);
    // 200 samples of 3 normal coordinates with sigma 0.5: about 150.
    EXPECT_GT(distortion, 100.0);
    // The upper bound catches a poor local minimum. If one centre served two clusters 10 apart,
    // their 100 samples would each lie about 5 from it and add about 100 * 25 = 2500.
    EXPECT_LT(distortion, 200.0);

    // cv::kmeans wants single-precision samples in rows, so the data is transposed and narrowed
    // here.
    cv::Mat samples(x.inq_no_cols(), 3, CV_32F);
    for (int i = 0; i < x.inq_no_cols(); ++i)
        for (int d = 0; d < 3; ++d)
            samples.at<float>(i, d) = static_cast<float>(x(d, i));
    cv::Mat cv_labels;
    // The k-means++ start draws from OpenCV's own generator, which set_random_seed is not relied
    // on to seed.
    cv::setRNGSeed(3);
    cv::kmeans(samples, 4, cv_labels, cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-6),
               5, cv::KMEANS_PP_CENTERS);
    // Both methods number their clusters arbitrarily, so the labels are compared as partitions.
    // The list ours is used again below to look up the expected centre.
    std::vector<int> ours, theirs;
    for (int i = 0; i < x.inq_no_cols(); ++i) {
        ours.push_back(static_cast<int>(labels(i)));
        theirs.push_back(cv_labels.at<int>(i));
    }
    EXPECT_TRUE(same_partition(ours, theirs));

    // Reconstruction gives every sample its nearest centre.
    const VArray r = kmeans.Reconstruct(labels);
    ASSERT_EQ(r.inq_no_cols(), x.inq_no_cols());
    for (int i = 0; i < x.inq_no_cols(); ++i)
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(r(d, i), kmeans.inq_cluster_centers()(d, ours[static_cast<std::size_t>(i)]));
}

// Compares the accelerated assignment with a plain search on random data, where centres lie close
// together and many samples are near a boundary between clusters.
TEST(VDimRedKMeans, BoundedAssignmentEqualsExhaustiveSearch)
{
    std::mt19937 engine(17);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int d : {1, 2, 5}) {
        VArray x(d, 500), c(d, 12);
        for (int i = 0; i < x.inq_no_elements(); ++i)
            x(i) = uniform(engine);
        for (int i = 0; i < c.inq_no_elements(); ++i)
            c(i) = uniform(engine);
        // Exact ties: two equal centres and samples on centres.
        for (int j = 0; j < d; ++j) {
            // Centre 7 becomes a copy of centre 3 and sample 0 sits on both, so two distances are
            // exactly 0 and only the tie rule decides.
            c(j, 7) = c(j, 3);
            x(j, 0) = c(j, 3);
        }
        VDimRedKMeans kmeans;
        kmeans.set_cluster_centers(c);
        const VArray fast = kmeans.inq_cluster_indices_accelerated(x);
        // Brute force written out here.
        for (int i = 0; i < x.inq_no_cols(); ++i) {
            int best = -1;
            double best_d = 1e300;
            for (int k = 0; k < c.inq_no_cols(); ++k) {
                double s = 0.0;
                for (int j = 0; j < d; ++j)
                    s += (x(j, i) - c(j, k)) * (x(j, i) - c(j, k));
                // The strict comparison keeps the lowest index on a tie. For sample 0, centre 3
                // sets best_d to 0 and centre 7, also at 0, does not replace it.
                if (s < best_d) {
                    best_d = s;
                    best = k;
                }
            }
            EXPECT_EQ(fast(i), best) << "d " << d << " sample " << i;
        }
        // States the tie rule directly, apart from the search above: index 3 wins over its copy 7.
        EXPECT_EQ(fast(0), 3.0);
        const VArray plain = kmeans.inq_cluster_indices(x);
        for (int i = 0; i < x.inq_no_cols(); ++i)
            ASSERT_EQ(plain(i), fast(i));
    }
}

TEST(VDimRedKMeans, RefusalsAndMissingEntries)
{
    const VArray x = clusters({{0, 0}, {5, 5}}, 3, 0.1, 2);
    VDimRedKMeans kmeans;
    // There are six samples, so 0 and 6 test both ends: as many clusters as samples is refused
    // too. Both training calls signal this with 1e30.
    for (int k : {0, 6}) {
        kmeans.no_clusters = k;
        ReportCapture capture;
        EXPECT_EQ(kmeans.train(x), 1e30);
        EXPECT_EQ(kmeans.train_best_of(x, 2), 1e30);
        EXPECT_EQ(capture.last(),
                  "VDimRedKMeans::initialise -- number of clusters is not greater than number of training examples\n");
    }
    kmeans.no_clusters = 2;
    // A successful run stays below the 1e30 marker and leaves two centres, which the index checks
    // below depend on.
    ASSERT_LT(kmeans.train(x), 1e30);
    {
        ReportCapture capture;
        // With two centres the valid labels are 0 and 1. One bad label empties the whole result,
        // even though the 0 beside it is valid.
        EXPECT_TRUE(kmeans.Reconstruct(matrix(1, 2, {0, 2})).is_empty());
        EXPECT_TRUE(kmeans.Reconstruct(matrix(1, 1, {-1})).is_empty());
        EXPECT_TRUE(kmeans.inq_cluster_center(2).is_empty());
        EXPECT_EQ(capture.last(), "VDimRedKMeans::inq_cluster_center -- index is out of range\n");
        VDimRedKMeans untrained;
        // The report names the accelerated assignment, which shows that project() goes through it.
        // Without centres the labels are -1, which cannot be mistaken for a cluster index.
        const VArray labels = untrained.project(x);
        EXPECT_EQ(capture.last(), "VDimRedKMeans::inq_cluster_indices_accelerated: cluster centers are empty. "
                                  "K-means should be trained before used. \n");
        for (int i = 0; i < labels.inq_no_elements(); ++i)
            EXPECT_EQ(labels(i), -1.0);
    }

    // Missing entries: the masked assignment ignores them.
    VArray big = clusters({{0, 0, 0}, {8, 8, 8}}, 20, 0.3, 6);
    // A 1 marks an entry as missing. Both loops step through the same positions, so exactly the
    // marked entries are overwritten with 1000, far from the centres at 0 and 8.
    VArray missing(3, 40);
    for (int i = 0; i < 40; i += 3)
        missing(i % 3, i) = 1.0;
    for (int i = 0; i < 40; i += 3)
        big(i % 3, i) = 1000.0; // a missing entry's value must not matter
    set_random_seed(4);
    VDimRedKMeans masked(big, missing, 2, 20);
    const VArray labels = masked.inq_cluster_indices_missing(big, missing);
    // Columns 0 to 19 come from one centre and 20 to 39 from the other. Labels are compared within
    // each half because the cluster numbers depend on the start.
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(labels(i), labels(0));
    for (int i = 21; i < 40; ++i)
        EXPECT_EQ(labels(i), labels(20));
    // Without this check, putting all samples in one cluster would pass.
    EXPECT_NE(labels(0), labels(20));
}

// Supplies the temporary folder, through path() and dir, to the tests that write files.
class VDimRedKMeansXml : public TemporaryFolderTest
{
};

TEST_F(VDimRedKMeansXml, ComponentAndCentreFileRoundTrip)
{
    const VArray x = clusters({{0, 0}, {5, 5}, {-5, 5}}, 10, 0.2, 8);
    set_random_seed(1);
    auto kmeans = std::dynamic_pointer_cast<VDimRedKMeans>(VDimRedBase::new_instance("VDimRedKMeans"));
    ASSERT_TRUE(kmeans);
    kmeans->no_clusters = 3;
    kmeans->max_iterations = 30;
    ASSERT_LT(kmeans->train(x), 1e30);

    const VString xml_name = path("model.xml");
    {
        VXmlDoc doc;
        // Writing the node also writes the centres to a side file named after the XML file:
        // model.xml gives model_kmeans.bin.
        ASSERT_TRUE(doc.append_node(kmeans->write_component_node(xml_name)));
        ASSERT_TRUE(doc.save(xml_name));
    }
    EXPECT_FALSE(bytes_of(path("model_kmeans.bin")).isEmpty());

    VXmlDoc doc(xml_name);
    const VXmlNode root = doc.inq_root();
    auto read = std::dynamic_pointer_cast<VDimRedKMeans>(VPipelineComponentFactory::inq_factory()->read_component_from_xml(root));
    ASSERT_TRUE(read);
    // The first child of the component node holds the configuration and its next sibling holds the
    // parameters, so the two are read separately.
    ASSERT_TRUE(read->read_config_from_xml(root.inq_first_child()));
    EXPECT_EQ(read->no_clusters, 3);
    EXPECT_EQ(read->max_iterations, 30);
    // Must come before the parameters are read, because the XML stores only a bare file name and
    // the folder is supplied here.
    read->set_params_folder(VString(dir.path()));
    ASSERT_TRUE(read->read_params_from_xml(root.inq_first_child().inq_next_sibling()));
    EXPECT_EQ(read->inq_cluster_centers(), kmeans->inq_cluster_centers());
    EXPECT_EQ(read->inq_shared_this().get(), read.get());

    // A file name with a folder part is refused; the centres stay.
    for (const char* bad : {"../model_kmeans.bin", "/etc/passwd", "sub/model_kmeans.bin", ".."}) {
        // The parameter node is itself the root of this document, so it is passed on directly. All
        // passes use the same object, so its centres must survive every refusal in turn.
        VXmlDoc bad_doc;
        VXmlNode params(bad_doc, "VDimRedKMeansParams");
        params.add_property("data_filename", bad);
        ASSERT_TRUE(bad_doc.append_node(params));
        ReportCapture capture;
        EXPECT_FALSE(read->read_params_from_xml(bad_doc.inq_root())) << bad;
        EXPECT_TRUE(capture.last().startsWith("VDimRedKMeans::read_params_from_xml -- refused")) << bad;
        EXPECT_EQ(read->inq_cluster_centers(), kmeans->inq_cluster_centers());
    }
}

TEST(VDimRedBase, FactoryNameRules)
{
    struct Case
    {
        const char* name;
        const char* sub_type; // null: refused
    };
    // Names must match exactly, including case, and the base class name is refused as well.
    const Case cases[] = {
        {"VDimRedKMeans", "VDimRedKMeans"}, {"VDimRedPCA", "VDimRedPCA"}, {"VDimRedLDA", "VDimRedLDA"},
        {"vdimredkmeans", nullptr},          {"VDimRedPca", nullptr},     {"", nullptr},
        {"VDimRedBase", nullptr},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        const auto component = VDimRedBase::new_instance(c.name);
        if (c.sub_type) {
            ASSERT_TRUE(component) << c.name;
            EXPECT_EQ(component->inq_component_sub_type(), c.sub_type);
            // The component name is that of the base class for all three; the sub type tells them
            // apart.
            EXPECT_EQ(component->inq_component_name(), "VDimRedBase");
            EXPECT_EQ(component->inq_shared_this().get(), component.get());
        } else {
            EXPECT_FALSE(component) << c.name;
            EXPECT_EQ(capture.last(), "VDimRedBase:: new instance -- proposed type is not valid\n");
        }
    }
    auto lda = std::dynamic_pointer_cast<VDimRedLDA>(VDimRedBase::new_instance("VDimRedLDA"));
    ASSERT_TRUE(lda);
    EXPECT_EQ(lda->no_dim_pca, 20);

    // Discriminants cannot be trained without identities.
    ReportCapture capture;
    // Refused training returns 0, which a perfect fit could return too, so the report and the
    // empty projection are checked as well.
    EXPECT_EQ(lda->train(matrix(2, 3, {1, 2, 3, 4, 5, 6})), 0.0);
    EXPECT_EQ(capture.last(), "VDimRedLDA::train -- must supply data identities to train\n");
    EXPECT_TRUE(lda->projection.is_empty());
    VDimRedPCA pca;
    EXPECT_FALSE(pca.inq_is_trained());
    VDimRedKMeans kmeans_alone;
    // The qualified call bypasses the k-means override and runs the base version.
    EXPECT_TRUE(kmeans_alone.VDimRedBase::Reconstruct(matrix(1, 1, {0})).is_empty());
    EXPECT_EQ(capture.last(),
              "Dimensionality Reduction::Reconstruct - Not implemented for this dimensionality reduction method");

    // The hyper-parameter: "no_out_dim", 21 values from 1, starting near 10.
    ASSERT_TRUE(kmeans_alone.prepare_opt_parameters());
    ASSERT_EQ(kmeans_alone.opt_parameters.size(), 1u);
    EXPECT_EQ(kmeans_alone.opt_parameters[0].GetName(), "no_out_dim");
    EXPECT_EQ(kmeans_alone.opt_parameters[0].GetMaxState(), 21.0);
    // The order matters: prepare_opt_parameters() fills the list, SetState() picks a value, and
    // update_fom_opt_parameters() then carries it into no_out_dim.
    kmeans_alone.opt_parameters[0].SetState(kmeans_alone.opt_parameters[0].GetInitialState());
    ASSERT_TRUE(kmeans_alone.update_fom_opt_parameters());
    EXPECT_EQ(kmeans_alone.no_out_dim, 11);
}

TEST_F(VDimRedKMeansXml, CentreFilesOfAnotherShapeAreRefusedOrKeptApart)
{
    // Three-dimensional centres read for two-dimensional data: every
    // assignment refuses instead of reading past the centres.
    const VArray centres = matrix(3, 2, {0, 5, 0, 5, 1, 1});
    {
        VFile file(path("c.bin"), 1);
        ASSERT_TRUE(centres.Write(file));
        file.close();
    }
    VXmlDoc doc;
    VXmlNode params(doc, "VDimRedKMeansParams");
    params.add_property("data_filename", "c.bin");
    ASSERT_TRUE(doc.append_node(params));
    VDimRedKMeans kmeans;
    kmeans.set_params_folder(VString(dir.path()));
    ASSERT_TRUE(kmeans.read_params_from_xml(doc.inq_root()));
    ASSERT_EQ(kmeans.inq_cluster_centers(), centres);

    const VArray data = matrix(2, 4, {0, 1, 5, 6, 0, 1, 5, 6});
    const VArray none = matrix(1, 4, {-1, -1, -1, -1});
    ReportCapture capture;
    EXPECT_EQ(kmeans.inq_cluster_indices(data), none);
    EXPECT_EQ(kmeans.inq_cluster_indices_missing(data, VArray::zeros_array(data)), none);
    EXPECT_EQ(kmeans.project(data), none);
    // The distortion has no -1 to return, so its refusal shows as 0.
    EXPECT_EQ(kmeans.inq_distortion(data, matrix(1, 4, {0, 0, 1, 1})), 0.0);
    // One report for each of the four calls above.
    EXPECT_EQ(capture.count(), 4);

    // A truncated centre file is refused and the centres stay.
    const QByteArray bytes = bytes_of(path("c.bin"));
    // The lengths run from an empty file to one that lacks only its last byte. Each pass cuts from
    // the full copy in bytes, not from the file shortened before.
    for (int length : {0, 3, 10, bytes.size() - 1}) {
        put_bytes(path("c.bin"), bytes.left(length));
        EXPECT_FALSE(kmeans.read_params_from_xml(doc.inq_root())) << length;
        EXPECT_EQ(kmeans.inq_cluster_centers(), centres) << length;
    }
}

// Eight samples at one point and two at another: a start that picks two equal
// centres puts every sample in cluster 0 at first, which must not count as
// convergence. Every run ends with the two points as centres and returns
// their distortion, 0.
TEST(VDimRedKMeans, AStartWithEqualCentresRunsOnAndTheDistortionIsReturned)
{
    VArray x(2, 10);
    for (int i = 8; i < 10; ++i)
        x(0, i) = 10.0;
    // Passed as the missing mask, with no entry marked, so the masked training must reach the same
    // result as the plain one.
    VArray observed(2, 10);
    int equal_starts = 0;
    for (int seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        VDimRedKMeans kmeans;
        kmeans.no_clusters = 2;
        set_random_seed(seed);
        // Run alone to look at the start. Setting the same seed again before train() lets it draw
        // that start once more.
        ASSERT_TRUE(kmeans.initialise(x));
        // The two points differ only in row 0, so comparing that row is enough to detect equal
        // centres.
        if (kmeans.inq_cluster_centers()(0, 0) == kmeans.inq_cluster_centers()(0, 1))
            ++equal_starts;
        set_random_seed(seed);
        EXPECT_EQ(kmeans.train(x), 0.0);
        const VArray labels = kmeans.project(x);
        // Samples 1 to 7 must share the label of sample 0, while 8 and 9 must not.
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ(labels(i) == labels(0), i < 8) << i;
        set_random_seed(seed);
        EXPECT_EQ(kmeans.train(x, observed), 0.0);
        set_random_seed(seed);
        EXPECT_EQ(kmeans.train_best_of(x, 2), 0.0);
    }
    // Guards the test itself: if no seed gave equal centres, the case it is meant for would never
    // have run.
    EXPECT_GT(equal_starts, 0);
}
