// Visual-word dictionaries: the factory's names, learning from features and
// from image files written here, word maps against a brute-force nearest
// centre, the dictionary file and the component XML round trip, and damaged
// dictionaries refused.

#include "Vision/OrvixVisionLib/Features/VWordsBase.h"
#include "Vision/OrvixVisionLib/Features/VWordsDenseSift.h"
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Features/VTopoFilterBank.h"
#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace OrvixVisionLib;

namespace {

// A colour picture of smooth blobs and stripes with a little noise.
VArray colour_picture(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-4, 4);
    VArray a(rows, cols, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double v = 128 + 90 * std::sin(0.3 * c + l + seed) * std::cos(0.2 * r - l) + noise(rng);
                a(r, c, l) = std::round(std::clamp(v, 0.0, 255.0));
            }
    return a;
}

// Clustered columns: k centres in d dimensions, n samples each.
VArray clustered(int d, int k, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    VArray x(d, k * n);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < d; ++r)
                x(r, j * n + i) = 20.0 * ((j * 7 + r * 3) % 5) + g(rng);
    return x;
}

// The nearest column of centres to each (whitened) descriptor, by loops.
VArray brute_force_words(const std::vector<VArray>& descriptors, const VArray& centres, const VArray& mean,
                         const VArray& deviation, int rows, int cols)
{
    VArray map(rows, cols);
    for (int p = 0; p < rows * cols; ++p) {
        const VArray& v = descriptors[std::size_t(p)];
        int best = -1;
        double best_d = 1e300;
        for (int k = 0; k < centres.inq_no_cols(); ++k) {
            double dist = 0;
            for (int r = 0; r < centres.inq_no_rows(); ++r) {
                double x = v(r);
                if (!mean.is_empty())
                    x = (x - mean(r)) / deviation(r);
                dist += (x - centres(r, k)) * (x - centres(r, k));
            }
            if (dist < best_d) {
                best_d = dist;
                best = k;
            }
        }
        map(p) = best;
    }
    return map;
}

class WordsFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VWordsBase, FactoryNames)
{
    struct Case
    {
        const char* name;
        const char* made;
    };
    const Case cases[] = {
        {"VWordsTexton", "VWordsTexton"},
        {"VWordsDenseSift", "VWordsDenseSift"},
        {"vwordstexton", nullptr},
        {"VWordsSift", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        ReportCapture capture;
        const auto made = VWordsBase::new_instance(c.name);
        if (c.made) {
            ASSERT_TRUE(made) << c.name;
            EXPECT_EQ(made->inq_component_sub_type(), c.made);
            EXPECT_EQ(made->inq_component_name(), "VWordsBase");
            EXPECT_EQ(made->inq_no_clusters(), 100);
            EXPECT_EQ(capture.count(), 0);
        } else {
            EXPECT_FALSE(made) << c.name;
            EXPECT_EQ(capture.last(), "VObjDetBase:: new instance -- proposed type is not valid\n");
        }
    }
    VWordsTexton texton;
    VWordsDenseSift sift;
    EXPECT_EQ(texton.inq_descriptor_length(), 17);
    EXPECT_EQ(sift.inq_descriptor_length(), 128);
    // Untrained: no word map, after the two messages; inq_is_trained says
    // nothing.
    for (VWordsBase* w : {static_cast<VWordsBase*>(&texton), static_cast<VWordsBase*>(&sift)}) {
        ReportCapture capture;
        EXPECT_FALSE(w->inq_is_trained());
        EXPECT_EQ(capture.count(), 0);
        EXPECT_TRUE(w->feature_map(colour_picture(8, 8, 1)).is_empty());
        ASSERT_EQ(capture.count(), 2);
        EXPECT_TRUE(capture.last().endsWith("Bag of words representation should be trained before used.\n"));
    }
}

TEST(VWordsBase, LearnsFromFeaturesWithWhitening)
{
    set_random_seed(31);
    VWordsTexton texton(4);
    texton.m_max_kmean_iterations = 50;
    VArray x = clustered(17, 4, 60, 3);
    // One component without spread: whitening leaves it unscaled.
    for (int c = 0; c < x.inq_no_cols(); ++c)
        x(5, c) = 9.0;
    ASSERT_TRUE(texton.learn_dictionary_features(x));
    EXPECT_TRUE(texton.inq_is_trained());
    ASSERT_EQ(texton.inq_whitening_std().inq_no_rows(), 17);
    EXPECT_EQ(texton.inq_whitening_std()(5), 1.0);
    EXPECT_EQ(texton.inq_whitening_mean()(5), 9.0);
    const VArray centres = texton.inq_cluster_centers();
    ASSERT_EQ(centres.inq_no_cols(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(centres(5, k), 0.0);
    // Fewer features than words: no dictionary, and the previous one stays.
    VWordsTexton small(50);
    ReportCapture capture;
    EXPECT_FALSE(small.learn_dictionary_features(clustered(17, 2, 5, 4)));
    EXPECT_FALSE(small.inq_is_trained());
    EXPECT_FALSE(small.learn_dictionary_features(VArray()));
    EXPECT_EQ(capture.last(), "VWordsBase::learn_dictionary_features -- no features to learn dictionary from\n");
}

TEST_F(WordsFiles, ChoosesFilesAndSkipsMissingOnes)
{
    set_random_seed(32);
    struct Case
    {
        int files;
        int expected_messages;
    };
    // Missing files only: each chosen file is reported, then there are no
    // features.
    for (const Case c : {Case{150, 100}, Case{40, 40}, Case{1, 1}}) {
        std::vector<VString> names;
        for (int i = 0; i < c.files; ++i)
            names.push_back(path(("missing_" + std::to_string(i) + ".png").c_str()));
        VWordsTexton texton(5);
        ReportCapture capture;
        EXPECT_FALSE(texton.learn_dictionary(names));
        int not_found = 0;
        QStringList order;
        for (const QString& m : capture.inq_messages())
            if (m.startsWith("VWordsBase::learn_dictionary -- Image ")) {
                ++not_found;
                order << m;
            }
        EXPECT_EQ(not_found, c.expected_messages) << c.files;
        EXPECT_EQ(capture.last(), "VWordsBase::learn_dictionary_features -- no features to learn dictionary from\n");
        if (c.files == 40)
            for (int i = 0; i < 40; ++i)
                EXPECT_TRUE(order[i].contains(QString("missing_%1.png").arg(i))) << i;
    }
    ReportCapture capture;
    VWordsTexton none(5);
    EXPECT_FALSE(none.learn_dictionary({}));
    EXPECT_EQ(capture.last(), "VWordsBase::learn_dictionary -- number of files is zero.\nNo dictionary learned\n");
}

TEST_F(WordsFiles, LearnsFromImageFilesAndMapsLikeBruteForce)
{
    set_random_seed(33);
    ASSERT_TRUE(colour_picture(24, 30, 1).save_image(path("one.png"), false));
    ASSERT_TRUE(colour_picture(20, 26, 2).save_image(path("two.png"), false));
    const std::vector<VString> files = {path("one.png"), path("absent.png"), path("two.png")};

    VWordsTexton texton(6);
    texton.m_no_training_examples = 900;
    texton.m_max_kmean_iterations = 30;
    {
        ReportCapture capture;
        ASSERT_TRUE(texton.learn_dictionary(files));
        EXPECT_TRUE(capture.inq_messages().contains(
            QString("VWordsBase::learn_dictionary -- Image %1 not found.\n").arg(path("absent.png").to_qstring())));
    }
    ASSERT_TRUE(texton.inq_is_trained());
    const VArray probe = colour_picture(18, 22, 7);
    const VArray words = texton.feature_map(probe);
    ASSERT_EQ(words.inq_no_rows(), 18);
    ASSERT_EQ(words.inq_no_cols(), 22);
    VTopoFilterBank bank;
    ASSERT_TRUE(bank.compute(probe));
    std::vector<VArray> descriptors;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 22; ++x)
            descriptors.push_back(bank.inq_descriptor(x, y));
    EXPECT_EQ(words, brute_force_words(descriptors, texton.inq_cluster_centers(), texton.inq_whitening_mean(),
                                       texton.inq_whitening_std(), 18, 22));
    // Sampled map: the sampled pixels agree, the others are 0.
    const VArray sampled = texton.feature_map_sampled(probe, 4);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 22; ++x)
            EXPECT_EQ(sampled(y, x), (y % 4 == 0 && x % 4 == 0) ? words(y, x) : 0.0);

    VWordsDenseSift sift(5);
    sift.m_no_training_examples = 600;
    sift.m_max_kmean_iterations = 30;
    ASSERT_TRUE(sift.learn_dictionary(files));
    const VArray sift_words = sift.feature_map(probe);
    VTopoSIFT map;
    ASSERT_TRUE(map.compute(probe));
    descriptors.clear();
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 22; ++x)
            descriptors.push_back(map.inq_descriptor(x, y));
    EXPECT_EQ(sift_words, brute_force_words(descriptors, sift.inq_cluster_centers(), VArray(), VArray(), 18, 22));

    // Too few training examples for the files: nothing is taken.
    VWordsTexton starved(3);
    starved.m_no_training_examples = 2;
    ReportCapture capture;
    EXPECT_FALSE(starved.learn_dictionary(files));
    EXPECT_EQ(capture.last(), "VWordsBase::learn_dictionary_features -- no features to learn dictionary from\n");
}

TEST_F(WordsFiles, DictionaryFileAndComponentRoundTrip)
{
    set_random_seed(34);
    ASSERT_TRUE(QDir(dir.path()).mkpath("a"));
    VWordsTexton texton(100);
    texton.m_max_kmean_iterations = 5;
    ASSERT_TRUE(texton.learn_dictionary_features(clustered(17, 10, 30, 5)));
    const ParsedNode parsed(texton.write_component_node(path("a/b.xml")));
    const VString dictionary = path("a/b_dict_VWordsTexton.bin");
    ASSERT_TRUE(file_exists(dictionary));
    VArray record;
    ASSERT_TRUE(record.load_binary(dictionary));
    EXPECT_EQ(record.inq_no_rows(), 17);
    EXPECT_EQ(record.inq_no_cols(), 102);
    const auto read = std::dynamic_pointer_cast<VWordsBase>(VPipelineComponentBase::read_component(parsed.root, true));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->inq_component_sub_type(), "VWordsTexton");
    EXPECT_EQ(read->m_max_kmean_iterations, 5);
    EXPECT_EQ(read->inq_cluster_centers(), texton.inq_cluster_centers());
    EXPECT_EQ(read->inq_whitening_std(), texton.inq_whitening_std());
    const VArray probe = colour_picture(12, 14, 9);
    EXPECT_EQ(read->feature_map(probe), texton.feature_map(probe));
    // The same file for a dense SIFT dictionary: the clusters message first.
    VWordsDenseSift sift(100);
    {
        ReportCapture capture;
        EXPECT_FALSE(sift.load_dictionary_from_file(dictionary));
        EXPECT_EQ(capture.last(), "VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- number of "
                                  "clusters in file different from expected\n");
    }
    // Dense SIFT through its own round trip.
    VWordsDenseSift trained(3);
    trained.m_max_kmean_iterations = 5;
    ASSERT_TRUE(trained.learn_dictionary_features(clustered(128, 3, 20, 6)));
    const ParsedNode parsed_sift(trained.write_component_node(path("s.xml")));
    EXPECT_TRUE(file_exists(path("s_dict_VWordsDenseSift.bin")));
    const auto read_sift =
        std::dynamic_pointer_cast<VWordsBase>(VPipelineComponentBase::read_component(parsed_sift.root, true));
    ASSERT_TRUE(read_sift);
    EXPECT_EQ(read_sift->inq_no_clusters(), 3);
    EXPECT_EQ(read_sift->feature_map(probe), trained.feature_map(probe));
}

TEST_F(WordsFiles, DamagedDictionariesRefused)
{
    set_random_seed(35);
    VWordsTexton texton(4);
    ASSERT_TRUE(texton.learn_dictionary_features(clustered(17, 4, 20, 8)));
    ASSERT_TRUE(texton.save_dictionary_to_file(path("good.bin")));
    const QByteArray good = bytes_of(path("good.bin"));
    auto with_int = [&](int offset, int value) {
        QByteArray b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    QByteArray not_a_number = good;
    const double nan = std::nan("");
    std::memcpy(not_a_number.data() + 24 + 8 * 3, &nan, 8);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    const Case cases[] = {
        {"dims count 4", with_int(0, 4), "VArray::Read - maximum number of dimensions does not agree\n"},
        {"short", good.left(good.size() - 8), "VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- "},
        {"rows 16", with_int(8, 16), "VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- "},
        {"huge columns", with_int(4, 0x40000000), "VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- "},
        {"not a number", not_a_number, "VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- the file"},
    };
    const VArray centres = texton.inq_cluster_centers();
    for (const Case& c : cases) {
        put_bytes(path("bad.bin"), c.bytes);
        ReportCapture capture;
        EXPECT_FALSE(texton.load_dictionary_from_file(path("bad.bin"))) << c.name;
        EXPECT_TRUE(capture.inq_messages().join("").contains(c.message)) << c.name << capture.last().toStdString();
        EXPECT_EQ(texton.inq_cluster_centers(), centres) << c.name;
    }
    EXPECT_THROW(texton.load_dictionary_from_file(path("missing.bin")), VException);
    EXPECT_TRUE(texton.load_dictionary_from_file(path("good.bin")));
}
