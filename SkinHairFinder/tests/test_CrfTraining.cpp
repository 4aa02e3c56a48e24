/*
 * Trains the CRF on drawn faces with known classes and measures it on faces drawn from other
 * seeds. Each Face carries its image, superpixels and true classes, and Corpus gathers them into
 * the parallel vectors that the learning calls take. Learning runs in order: class weights, then
 * the unary model, then the contrast weight. The smaller tests cover the class weight arithmetic,
 * the per-class sampling limits and the refusal of bad input. The sampler draws on a global random
 * generator, so the tests seed it before training.
 */
#include "SkinHairFinder/Segmenter/CrfSegmentator.h"
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"
#include "SkinHairFinder/Segmenter/Superpixels.h"

#include "MachineLearning/Base/drwnStatsUtils.h"
#include "MachineLearning/Base/drwnXMLUtils.h"
#include "SegmenterTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

namespace {

DTree leaf(float value)
{
    return DTree{DTreeNode{-1, value, -1}};
}

FeatureOptions training_options()
{
    FeatureOptions o;
    o.include_lbp = false;
    o.include_multiorient = false;
    o.color_square_bins = 4;
    return o;
}

CrfSegmentator training_segmentator(bool inverse = true)
{
    CrfOptions crf;
    crf.features_mode = 1;
    // Caps the training samples per class, so the large background cannot crowd out the other
    // classes and training stays short.
    crf.max_samples_per_class = 400;
    crf.inverse_class_weights = inverse;
    const std::vector<std::vector<DTree>> trees{{leaf(0.5f)}, {leaf(0.5f)}};
    return CrfSegmentator(training_options(), crf, trees, trees);
}

// A synthetic face: background, a hair band over the top, a skin ellipse, noise; the ground
// truth of every superpixel is the class covering most of its pixels.
struct Face
{
    cv::Mat image;
    cv::Point reference;
    cv::Mat labels;
    std::vector<cv::Rect> rects;
    // One entry per superpixel, in the order of rects: 0 for background, 1 for skin and 2 for
    // hair.
    std::vector<int> truth;
};

Face synthetic_face(int seed)
{
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> jitter(-5, 5);
    Face f;
    const int rows = 96;
    const int columns = 80;
    // A noise-free map drawn with the same shapes in the same order as the image, so where the
    // ellipse covers the band both agree on skin.
    cv::Mat classes(rows, columns, CV_8UC1, cv::Scalar(0));
    f.image = cv::Mat(rows, columns, CV_8UC3, cv::Scalar(140 + jitter(rng), 150 + jitter(rng), 100 + jitter(rng)));
    const int band = 22 + jitter(rng);
    const cv::Scalar hair(35 + jitter(rng), 40 + jitter(rng), 60 + jitter(rng));
    const cv::Scalar skin(110 + jitter(rng), 145 + jitter(rng), 205 + jitter(rng));
    cv::rectangle(f.image, cv::Rect(0, 0, columns, band), hair, cv::FILLED);
    cv::rectangle(classes, cv::Rect(0, 0, columns, band), cv::Scalar(2), cv::FILLED);
    const cv::Point centre(columns / 2 + jitter(rng), rows / 2 + 6 + jitter(rng));
    cv::ellipse(f.image, centre, cv::Size(24, 30), 0, 0, 360, skin, cv::FILLED);
    cv::ellipse(classes, centre, cv::Size(24, 30), 0, 0, 360, cv::Scalar(1), cv::FILLED);
    cv::Mat noise(rows, columns, CV_8UC3);
    cv::RNG(static_cast<uint64>(seed) + 99).fill(noise, cv::RNG::NORMAL, 0, 8);
    cv::add(f.image, noise, f.image, cv::noArray(), CV_8UC3);
    f.reference = cv::Point(centre.x, centre.y - 10);
    cv::Mat bgra, clustering;
    cv::cvtColor(f.image, bgra, cv::COLOR_BGR2BGRA);
    bgra.convertTo(clustering, CV_32FC4, 1.0 / 255.0);
    SuperpixelImageView view{clustering.ptr<float>(), static_cast<unsigned>(rows), static_cast<unsigned>(columns),
                             clustering.step};
    f.labels.create(rows, columns, CV_32SC1);
    unsigned K = 0;
    compute_superpixels(view, 4, 0.1, f.labels.ptr<int>(), K, 5);
    superpixel_rects(f.labels, K, f.rects);
    // Counts the pixels of each class within each superpixel, so it needs the K that
    // compute_superpixels has set. Votes of 10, 30 and 5 give class 1. On a tie max_element
    // returns the first maximum, so the lower class wins.
    std::vector<std::array<int, 3>> votes(K, {0, 0, 0});
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            ++votes[static_cast<std::size_t>(f.labels.at<int>(y, x))][classes.at<uchar>(y, x)];
    for (const auto& v : votes)
        f.truth.push_back(static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin()));
    return f;
}

// Index i in each vector belongs to the same face, and add keeps them in step. Copying a Corpus
// copies the truth lists but shares the pixels of the cv::Mat members.
struct Corpus
{
    std::vector<cv::Mat> images;
    std::vector<cv::Point> references;
    std::vector<cv::Mat> labels;
    std::vector<std::vector<cv::Rect>> rects;
    std::vector<std::vector<int>> truth;
    void add(const Face& f)
    {
        images.push_back(f.image);
        references.push_back(f.reference);
        labels.push_back(f.labels);
        rects.push_back(f.rects);
        truth.push_back(f.truth);
    }
};

} // namespace

TEST(CrfTraining, ClassTrainingWeights)
{
    std::vector<int> truth;
    truth.insert(truth.end(), 9, 0);
    truth.insert(truth.end(), 19, 1);
    truth.insert(truth.end(), 69, 2);
    CrfSegmentator plain = training_segmentator(false);
    ASSERT_TRUE(plain.computeClassTrainingWeights({truth}));
    // Each class count has one added before it is divided by the total: 9, 19 and 69 become 10, 20
    // and 70 out of 100.
    const std::vector<double> expected{0.1, 0.2, 0.7};
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(plain.classTrainingWeights()[c], expected[c], 1e-12);
    CrfSegmentator inverse = training_segmentator(true);
    ASSERT_TRUE(inverse.computeClassTrainingWeights({truth}));
    // Inverse weights are the reciprocals of the same raised counts, scaled to sum to 1. The sum
    // is about 0.1643, so the most frequent class 2 gets about 0.087, where the plain scheme gives
    // it 0.7.
    const double sum = 1.0 / 10 + 1.0 / 20 + 1.0 / 70;
    EXPECT_NEAR(inverse.classTrainingWeights()[2], (1.0 / 70) / sum, 1e-12);
    // Class 3 is outside the range 0 to 2. The call must fail without touching the weights
    // computed before.
    EXPECT_FALSE(inverse.computeClassTrainingWeights({{0, 3}}));
    EXPECT_NEAR(inverse.classTrainingWeights()[2], (1.0 / 70) / sum, 1e-12); // unchanged
}

TEST(CrfTraining, SamplerSkipsAndRefusals)
{
    Corpus corpus;
    corpus.add(synthetic_face(1));
    CrfSegmentator crf = training_segmentator();
    std::vector<std::vector<double>> features;
    std::vector<int> targets;
    seedRandomGenerator(7);
    // The three values are per class: 1.0 drops all samples of class 1 and 0.0 keeps those of the
    // other two. The limit of 1000 is meant to be out of the way here.
    ASSERT_TRUE(crf.buildTrainingSet(features, targets, corpus.images, corpus.references, corpus.labels, corpus.rects,
                                     corpus.truth, training_options(), 1000, {0.0f, 1.0f, 0.0f}, 1));
    EXPECT_EQ(std::count(targets.begin(), targets.end(), 1), 0); // skin skipped entirely
    EXPECT_GT(std::count(targets.begin(), targets.end(), 2), 0);
    // The vectors still hold the samples of the first call. The expected size of 9, three classes
    // of three, counts on them being replaced and not extended.
    ASSERT_TRUE(crf.buildTrainingSet(features, targets, corpus.images, corpus.references, corpus.labels, corpus.rects,
                                     corpus.truth, training_options(), 3, {0.0f, 0.0f, 0.0f}, 1));
    EXPECT_EQ(targets.size(), 9u); // three per class at most
    // The truth vectors are deep copies, so the invalid class 3 written here does not reach
    // corpus.
    Corpus wrong = corpus;
    wrong.truth[0][0] = 3;
    EXPECT_FALSE(crf.buildTrainingSet(features, targets, wrong.images, wrong.references, wrong.labels, wrong.rects,
                                      wrong.truth, training_options(), 10, {0.0f, 0.0f, 0.0f}, 1));
    // An empty corpus is refused, and the segmentator stays unusable.
    EXPECT_FALSE(crf.learnUnaryModel({}, {}, {}, {}, {}));
    EXPECT_FALSE(crf.usable());
}

TEST(CrfTraining, LearnedModelSegmentsHeldOutFaces)
{
    Corpus train;
    // Training uses seeds 100 to 115 and the check below 500 to 503, so no face is used for both.
    for (int i = 0; i < 16; ++i)
        train.add(synthetic_face(100 + i));
    CrfSegmentator crf = training_segmentator();
    seedRandomGenerator(11);
    // The class weights come first, and the contrast weight is learned last, once a unary model
    // exists to supply the class costs.
    ASSERT_TRUE(crf.computeClassTrainingWeights(train.truth));
    ASSERT_TRUE(crf.learnUnaryModel(train.images, train.references, train.labels, train.rects, train.truth));
    ASSERT_TRUE(crf.learnContrastWeight(train.images, train.references, train.labels, train.rects, train.truth));
    EXPECT_GE(crf.contrastWeight(), 1.0);
    EXPECT_LE(crf.contrastWeight(), 256.0);
    ASSERT_TRUE(crf.usable());
    int correct = 0;
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        const Face face = synthetic_face(500 + i);
        const SuperpixelFeatureMaps maps(face.image, training_options(), face.reference, true);
        std::vector<int> labels;
        crf.segment(maps, face.labels, face.rects, labels);
        ASSERT_EQ(labels.size(), face.truth.size());
        for (std::size_t j = 0; j < labels.size(); ++j)
            correct += labels[j] == face.truth[j];
        total += static_cast<int>(labels.size());
    }
    // Multiplies before dividing to stay in integers: a total of 250 needs at least 225 correct,
    // whereas 9 / 10 on its own would be 0.
    EXPECT_GE(correct, total * 9 / 10) << correct << " of " << total;

    // Written with the text encoder, the model reads back to the digits the encoder wrote.
    SegmenterTest::TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("crf-text.xml");
    // The default encoder is shared by the whole process. It is set back before the result is
    // asserted, because a failed ASSERT leaves the test at once and would pass the text encoder on
    // to later tests.
    drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::TEXT);
    const bool written = crf.writeFile(path.c_str());
    drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::BASE64);
    ASSERT_TRUE(written);
    CrfSegmentator back = training_segmentator();
    ASSERT_TRUE(back.readFile(path.c_str()));
    const std::vector<double>& mu = crf.featureWhitener().mu();
    ASSERT_EQ(back.featureWhitener().mu().size(), mu.size());
    // Text keeps fewer digits than a double holds, so each value is compared with what its own
    // formatted text parses to, and that comparison can be exact.
    for (std::size_t i = 0; i < mu.size(); ++i)
        EXPECT_EQ(back.featureWhitener().mu()[i], std::stod(drwnXMLUtils::formatValue(mu[i]))) << i;
}
