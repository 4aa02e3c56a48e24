/*
 * Trains a nearest-neighbour classifier on small sample sets and compares its votes with a plain
 * distance sort written in the test. Single, batch and closest-class answers must agree with that
 * oracle exactly. Further tests fix the limits on the neighbour count, the shapes and labels that
 * are refused, and the side file that stores samples and labels together. Where messages matter, a
 * ReportCapture is created before the calls it counts.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyNearestNeighbour.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <numeric>
#include <stdexcept>

using namespace OrvixVisionLib;

namespace {

// The vote of the k nearest training samples (distances over the values as
// single-precision numbers, as the model holds them); the smallest label wins
// a tie.
int brute_force_vote(const Blobs& train, const VArray& x, int k, int classes)
{
    // Samples are columns and dimensions are rows, so the column count is the number of training
    // samples.
    const int n = train.data.inq_no_cols();
    std::vector<double> distance(n);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < x.inq_no_rows(); ++j) {
            // Each value is rounded to float first and only then subtracted in double. Subtracting
            // the doubles could order two nearly equal distances differently from the model.
            const double diff = double(float(train.data(j, i))) - double(float(x(j)));
            s += diff * diff;
        }
        // The squared distance is enough: a square root would not change the order.
        distance[i] = s;
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Sorting indices leaves the samples in place, and the stable sort lets the lower column go
    // first at equal distance, so it is fixed which sample enters the vote when two compete for
    // the last place.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance[a] < distance[b]; });
    std::vector<int> votes(classes, 0);
    for (int i = 0; i < std::min(k, n); ++i)
        ++votes[int(train.labels(order[i]))];
    // max_element returns the first of equal maxima, which is what makes the smallest label win:
    // with k = 4 and votes {2, 2, 0} the result is 0.
    return int(std::max_element(votes.begin(), votes.end()) - votes.begin());
}

// Compared as a whole, line end included. It belongs to the setter; reading 40 from a
// configuration clamps without a message.
const char* const clamp_message =
    "VClassifyNearestNeighbour::set_no_k_neighbors - maximum allowed number of neighbors is 32. Using 32.\n";

} // namespace

TEST(VClassifyNearestNeighbour, AgreesWithABruteForceVote)
{
    // The even k can split the vote, for instance 2 to 2, so the tie rule is tried as well as
    // clear majorities.
    for (int k : {1, 4, 7}) {
        for (int classes : {3, 4}) {
            SCOPED_TRACE(testing::Message() << "k " << k << " classes " << classes);
            const Blobs train = make_class_blobs(3, 30, classes, 21u + k);
            const Blobs probes = make_class_blobs(3, 15, classes, 77u);
            VClassifyNearestNeighbour knn;
            knn.set_no_k_neighbors(k);
            ASSERT_TRUE(knn.train_classifier(train.data, train.labels, classes));
            const VArray all = knn.classify_many(probes.data, probes.labels);
            ASSERT_EQ(all.inq_no_rows(), classes);
            ASSERT_EQ(all.inq_no_cols(), probes.data.inq_no_cols());
            for (int i = 0; i < probes.data.inq_no_cols(); ++i) {
                const VArray x = probes.data.inq_col(i);
                const int expected = brute_force_vote(train, x, k, classes);
                const VArray one = knn.classify_one(x);
                double sum = 0.0;
                for (int c = 0; c < classes; ++c) {
                    // The answer is one-hot, not a share of votes: a 3 to 1 vote still gives
                    // exactly 1.0 and 0.0, hence the exact comparison.
                    EXPECT_EQ(one(c), c == expected ? 1.0 : 0.0) << i;
                    EXPECT_EQ(all(c, i), one(c));
                    sum += all(c, i);
                }
                EXPECT_EQ(sum, 1.0);
                EXPECT_EQ(knn.closest_class(x), unsigned(expected));
            }
            // With k = 1 a training sample is its own nearest neighbour.
            if (k == 1) {
                for (int i = 0; i < train.data.inq_no_cols(); ++i)
                    EXPECT_EQ(knn.classify_one(train.data.inq_col(i))(int(train.labels(i))), 1.0);
            }
        }
    }
}

TEST(VClassifyNearestNeighbour, NeighbourCountLimits)
{
    struct Case {
        const char* how;
        int k;
        uint32_t expected;
        int messages;
    };
    // Both ways of setting the count clamp 40 to 32 and accept 32 itself, but only the setter
    // reports the clamp. Zero is refused by both with one message, and the earlier count of 3
    // stays.
    const Case cases[] = {{"config", 40, 32, 0}, {"config", 32, 32, 0}, {"config", 5, 5, 0}, {"config", 0, 3, 1},
                          {"set", 40, 32, 1},    {"set", 32, 32, 0},    {"set", 0, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.how << " " << c.k);
        VClassifyNearestNeighbour knn;
        // A known starting value shows that a refused zero leaves the count alone instead of
        // resetting it.
        knn.no_k_neighbour = 3;
        ReportCapture capture;
        if (std::string(c.how) == "config") {
            VXmlDoc doc;
            VXmlNode node(doc, "VClassifyNearestNeighbour");
            node.add_property("no_k_neighbour", c.k);
            ParsedNode parsed(node);
            // Clamping still counts as success; of these values only zero makes the read return
            // false.
            EXPECT_EQ(knn.read_config_from_xml(parsed.root), c.k > 0);
        } else {
            knn.set_no_k_neighbors(unsigned(c.k));
            if (c.k == 40) {
                EXPECT_EQ(capture.last(), clamp_message);
            }
        }
        EXPECT_EQ(knn.no_k_neighbour, c.expected);
        EXPECT_EQ(capture.count(), c.messages);
    }
    // More neighbours than training samples: all of them vote.
    VClassifyNearestNeighbour knn;
    // The requested 32 is accepted although only three samples follow; the limit by sample count
    // shows up in inq_effective_k after training.
    knn.set_no_k_neighbors(32);
    ASSERT_TRUE(knn.train_classifier(matrix(1, 3, {0.0, 1.0, 10.0}), row({0, 0, 1}), 2));
    EXPECT_EQ(knn.inq_effective_k(), 3);
    // The probe lies exactly on the sample labelled 1, yet all three samples vote and label 0 wins
    // 2 to 1.
    EXPECT_EQ(knn.closest_class(column({10.0})), 0u);
}

TEST(VClassifyNearestNeighbour, SampleShapes)
{
    VClassifyNearestNeighbour knn;
    {
        // Before training the answer is an empty array with one message, not an exception. The
        // inner scope ends this capture before the later one starts.
        ReportCapture capture;
        EXPECT_TRUE(knn.classify_one(column({1.0})).is_empty());
        EXPECT_EQ(capture.count(), 1);
    }
    // Labels may come as a column, and class 1 may have no samples: the answers still have three
    // entries. The one-against-all sets, by contrast, refuse an absent class.
    ASSERT_TRUE(knn.train_classifier(matrix(1, 4, {0.0, 1.0, 5.0, 6.0}), column({0, 0, 2, 2}), 3));
    // A 1 x 1 sample is a column.
    const VArray one = knn.classify_one(column({5.5}));
    ASSERT_EQ(one.inq_no_elements(), 3);
    EXPECT_EQ(one(2), 1.0);
    ReportCapture capture;
    EXPECT_TRUE(knn.classify_one(row({1.0, 2.0, 3.0})).is_empty());
    EXPECT_EQ(capture.last(),
              "VClassifyNearestNeighbour::classify_one -- expects input variable data to be a column vector\n");
    // The return type is unsigned, so failure is given as the largest 32-bit value. Callers must
    // test for it before using the result as a class index.
    EXPECT_EQ(knn.closest_class(row({1.0, 2.0, 3.0})), 0xFFFFFFFFu);
    EXPECT_EQ(capture.last(),
              "VClassifyNearestNeighbour::closest_class -- expects input variable data to be a column vector\n");
    // A column of another length would make OpenCV throw: refused first.
    EXPECT_TRUE(knn.classify_one(column({1.0, 2.0})).is_empty());
    // The same check covers a batch: two-row samples against a one-row model give an empty result
    // for the whole call.
    EXPECT_TRUE(knn.classify_many(matrix(2, 2, {1.0, 2.0, 3.0, 4.0}), VArray()).is_empty());
    // Labels that are not classes 0 ... K - 1 are refused, nothing changed.
    for (const VArray& labels : {row({0, 1, 3, 1}), row({0, 0.5, 1, 1}), row({0, 1, 1}), row({-1, 0, 1, 1})})
        EXPECT_FALSE(knn.train_classifier(matrix(1, 4, {0.0, 1.0, 5.0, 6.0}), labels, 3));
    // The model trained above still answers after four refusals: a label equal to the class count,
    // a fractional one, three labels for four samples, and a negative one.
    EXPECT_EQ(knn.classify_one(column({5.5}))(2), 1.0);
    EXPECT_THROW(knn.clone(), std::logic_error);
}

// A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F under the
// same name.
class VClassifyNearestNeighbourFiles : public TemporaryFolderTest
{
};

TEST_F(VClassifyNearestNeighbourFiles, SampleFileRestoresTheClassifier)
{
    const Blobs train = make_class_blobs(3, 20, 3, 4u);
    // Labels given as a column are still saved as the row below the data.
    const VArray column_labels = train.labels.inq_transpose();
    VClassifyNearestNeighbour knn;
    knn.set_no_k_neighbors(3);
    ASSERT_TRUE(knn.train_classifier(train.data, column_labels, 3));
    const VString file = path("nn.xml");
    VXmlDoc doc;
    doc.append_node(knn.write_component_node(file));
    doc.save(file);
    // The side file takes its name from the XML path: nn.xml gives nn_knn.bin in the same folder.
    const VString side = path("nn_knn.bin");
    ASSERT_TRUE(QFile::exists(side.to_qstring()));
    VArray stored;
    {
        VFile in(side, VFile::binary_read);
        ASSERT_TRUE(stored.Read(in));
    }
    // Three data rows plus one label row make 4, and three classes of 20 samples make 60 columns.
    // Row 3, the last one, therefore holds the labels.
    EXPECT_EQ(stored.inq_no_rows(), 4);
    EXPECT_EQ(stored.inq_no_cols(), 60);
    EXPECT_EQ(elements_of(stored.inq_rows(3, 3)), elements_of(train.labels));

    VXmlDoc loaded(file);
    const auto back = std::dynamic_pointer_cast<VClassifyNearestNeighbour>(
        VPipelineComponentBase::read_component(loaded.inq_root(), true));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->no_labels, 3u);
    EXPECT_EQ(back->no_k_neighbour, 3u);
    const Blobs probes = make_class_blobs(3, 10, 3, 9u);
    EXPECT_EQ(elements_of(back->classify_many(probes.data, probes.labels)),
              elements_of(knn.classify_many(probes.data, probes.labels)));

    // An untrained classifier writes an empty array and reads back untrained.
    VClassifyNearestNeighbour empty;
    ParsedNode empty_params(empty.write_params_to_xml(path("empty.xml")));
    VClassifyNearestNeighbour empty_back;
    // Success of the read does not mean that the classifier can answer; is_trained has to be asked
    // separately.
    EXPECT_TRUE(empty_back.read_params_from_xml(empty_params.root));
    EXPECT_FALSE(empty_back.is_trained());

    // Short, long and bit-flipped sample files: refused without change, or sound.
    ParsedNode params(knn.write_params_to_xml(file));
    // The parameter element stays the same from here on and only the file behind it is replaced,
    // so each failure below comes from the file's bytes.
    const QByteArray good = bytes_of(side);
    // The range runs 8 past the true size and the step is 7, so at least one length is above it.
    // Each such length writes the same file, the good bytes plus eight more.
    for (int length = 0; length <= good.size() + 8; length += 7) {
        if (length == good.size())
            continue;
        put_bytes(side, length < good.size() ? good.left(length) : good + "12345678");
        VClassifyNearestNeighbour target;
        EXPECT_FALSE(target.read_params_from_xml(params.root)) << length;
        EXPECT_FALSE(target.is_trained());
    }
    for (int byte = 0; byte < good.size(); byte += 3) {
        QByteArray damaged = good;
        // The exclusive or with a nonzero value changes the byte whatever it held, so no round
        // tests an undamaged file.
        damaged[byte] = char(damaged[byte] ^ 0x41);
        put_bytes(side, damaged);
        VClassifyNearestNeighbour target;
        // A flipped bit inside a sample value can still leave a well-formed file, so both outcomes
        // are allowed. An accepted file must give a full three-entry answer, a refused one must
        // leave the target untrained.
        if (target.read_params_from_xml(params.root)) {
            const VArray r = target.classify_one(probes.data.inq_col(0));
            EXPECT_EQ(r.inq_no_elements(), 3);
        } else {
            EXPECT_FALSE(target.is_trained());
        }
    }
}

TEST(VClassifyNearestNeighbour, MadeByTheMultiClassFactory)
{
    ReportCapture capture;
    const auto knn = VClassifyMultiClassBase::new_instance("VClassifyNearestNeighbour");
    ASSERT_TRUE(std::dynamic_pointer_cast<VClassifyNearestNeighbour>(knn));
    // The factory hands out an untrained classifier: no labels yet, and nothing reported while
    // making it.
    EXPECT_EQ(knn->no_labels, 0u);
    EXPECT_EQ(capture.count(), 0);
}
