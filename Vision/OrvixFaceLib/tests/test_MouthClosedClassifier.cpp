/*
 * Checks the decision whether a mouth is closed, from single features up to a trained ensemble, on
 * mouths drawn from seeded random shapes and colours. A photograph and its landmarks are warped
 * into a mouth frame, 37 features are computed there, and a logistic classifier turns them into
 * the probability of class 1, which means closed. The helpers write the binary classifier and
 * training files that the loaders read. Training files are named relative to the working folder,
 * so the tests that train run inside a temporary one.
 */
#include "Vision/OrvixFaceLib/Mouth/MouthClosedClassifier.h"

#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"
#include "Vision/OrvixFaceLib/tests/MouthTestSupport.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegBagging.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// A logistic side file: int32 d, float64 bias, d weights, d scales.
bool write_logistic(const QString& path, double bias, const std::vector<double>& weights)
{
    // With 37 weights the file has 4 + 8 + 296 + 296 = 604 bytes, in the machine's own byte order.
    // The QFile destructor closes it on return, so a loader called afterwards finds the complete
    // contents.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const std::int32_t d = static_cast<std::int32_t>(weights.size());
    f.write(reinterpret_cast<const char*>(&d), 4);
    f.write(reinterpret_cast<const char*>(&bias), 8);
    f.write(reinterpret_cast<const char*>(weights.data()), 8 * d);
    const std::vector<double> scales(weights.size(), 1.0);
    f.write(reinterpret_cast<const char*>(scales.data()), 8 * d);
    return true;
}

// A classifier that answers class 1 with probability p for every sample.
std::shared_ptr<VClassifyLogReg> constant_classifier(const QTemporaryDir& dir, double p)
{
    // With all weights zero the features drop out and the bias alone decides. The logistic
    // function undoes log(p / (1 - p)), so p = 0.95 is stored as about 2.944 and comes back as
    // 0.95. p must lie strictly between 0 and 1. Each call overwrites the same file, which does no
    // harm as it is loaded before returning.
    const QString path = dir.filePath("constant.bin");
    write_logistic(path, std::log(p / (1.0 - p)), std::vector<double>(MouthClosedClassifier::no_features, 0.0));
    auto c = std::make_shared<VClassifyLogReg>();
    return c->load(VString(path)) ? c : nullptr;
}

mouth_test::Mouth random_mouth(std::mt19937& rng, bool open)
{
    // The centre stays within 5 pixels of (100, 90) and the half width within 35 to 45, so the
    // mouth spans at most columns 50 to 150 of the 200 pixel wide photograph.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    mouth_test::Mouth m;
    m.cx = 100.0 + 10.0 * (u(rng) - 0.5);
    m.cy = 90.0 + 10.0 * (u(rng) - 0.5);
    m.half_width = 35.0 + 10.0 * u(rng);
    m.upper = 10.0 + 6.0 * u(rng);
    m.lower = 12.0 + 6.0 * u(rng);
    // An open mouth has a gap of 8 to 18 pixels and a closed one exactly none, which makes the two
    // classes separable. The closed case draws one number fewer, so the flag also changes what the
    // generator yields afterwards.
    m.gap = open ? 8.0 + 10.0 * u(rng) : 0.0;
    return m;
}

mouth_test::Colours random_colours(std::mt19937& rng)
{
    std::uniform_int_distribution<int> jitter(-12, 12);
    mouth_test::Colours c;
    // Goes through pointers so that the arrays inside c are changed, not copies. The sum is
    // clamped as an int before the cast, otherwise a dark or bright value would wrap round.
    for (auto* colour : {&c.skin, &c.lip, &c.opening})
        for (unsigned char& v : *colour)
            v = static_cast<unsigned char>(std::clamp(int(v) + jitter(rng), 0, 255));
    return c;
}

struct Sample {
    VPoint2DVec points;
    VImage image;
};

// A mouth drawn in a 200 x 180 photograph, then taken into the mouth frame.
Sample frame_sample(std::mt19937& rng, bool open)
{
    const mouth_test::Mouth m = random_mouth(rng, open);
    const VImage photo = mouth_test::draw(m, 180, 200, true, random_colours(rng));
    Sample s;
    // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
    // that returns a Sample.
    EXPECT_TRUE(warp_to_mouth_frame(photo, m.landmarks(), s.image, s.points));
    return s;
}

// A training data file: the open samples, then the closed ones, then folds.
void write_training_file(const QString& path, const std::vector<Sample>& open, const std::vector<Sample>& closed,
                         const std::vector<std::vector<double>>& folds)
{
    // The two counts come first because a reader needs them to know how many pairs of points and
    // image follow and where the labels change.
    VFile f(VString(path), VFile::binary_write);
    f.write(static_cast<int>(open.size()));
    f.write(static_cast<int>(closed.size()));
    for (const auto* list : {&open, &closed})
        for (const Sample& s : *list) {
            s.points.write(f);
            s.image.Write(f);
        }
    f.write(static_cast<int>(folds.size()));
    // Each fold is one row of doubles, so an index in the file can be negative or fractional. A
    // test below relies on this.
    for (const std::vector<double>& fold : folds)
        VArray(fold.data(), 1, static_cast<int>(fold.size())).Write(f);
    f.close();
}

// Works in a temporary folder, the training files' working folder.
class MouthClosedTraining : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time QTemporaryDir deletes it.
    void TearDown() override { QDir::setCurrent(previous); }

    QTemporaryDir dir;
    QString previous;
};

} // namespace

TEST(MouthClosedClassifier, ClosedExactlyWhenTheClassOneProbabilityExceedsTheThreshold)
{
    QTemporaryDir dir;
    std::mt19937 rng(3);
    // The mouth is drawn open, yet two of the cases expect closed: the answer has to follow the
    // probability, not the picture.
    const mouth_test::Mouth m = random_mouth(rng, true);
    const VImage photo = mouth_test::draw(m, 180, 200, true);
    struct Case {
        double p;
        bool closed;
    };
    // The first two rows enclose the threshold between 0.62489 and 0.62490. The other two lie far
    // from it on either side.
    const Case cases[] = {{0.62489, false}, {0.62490, true}, {0.1, false}, {0.95, true}};
    for (const Case& c : cases) {
        MouthClosedClassifier classifier;
        classifier.set_classifier(constant_classifier(dir, c.p));
        ASSERT_TRUE(classifier.inq_classifier());
        EXPECT_EQ(classifier.is_mouth_closed(m.landmarks(), photo), c.closed) << "p " << c.p;
        // A grey photograph is classified too.
        EXPECT_EQ(classifier.is_mouth_closed(m.landmarks(), mouth_test::draw(m, 180, 200, false)), c.closed);
    }
}

TEST(MouthClosedClassifier, MouthsWithoutAFrameOrClassifierCountAsOpen)
{
    QTemporaryDir dir;
    std::mt19937 rng(4);
    const mouth_test::Mouth m = random_mouth(rng, false);
    const VImage photo = mouth_test::draw(m, 180, 200, true);
    // Two unusable shapes: one is a landmark short of the 77, the other has lip points 59 and 65
    // in the same place, which leaves no extent to build a frame from.
    VPoint2DVec short_shape = m.landmarks(), coincident = m.landmarks();
    short_shape.resize(76);
    coincident[65] = coincident[59];
    MouthClosedClassifier without;
    EXPECT_FALSE(without.is_mouth_closed(m.landmarks(), photo));
    MouthClosedClassifier classifier;
    classifier.set_classifier(constant_classifier(dir, 0.99));
    // The control case: the same classifier says closed for a good shape and photograph, so the
    // refusals below come from the input and not from the probability.
    EXPECT_TRUE(classifier.is_mouth_closed(m.landmarks(), photo));
    EXPECT_FALSE(classifier.is_mouth_closed(short_shape, photo));
    EXPECT_FALSE(classifier.is_mouth_closed(coincident, photo));
    EXPECT_FALSE(classifier.is_mouth_closed(m.landmarks(), VImage()));
}

TEST(MouthClosedClassifier, FeaturesFollowTheirTable)
{
    std::mt19937 rng(5);
    const Sample s = frame_sample(rng, true);
    MouthClosedClassifier classifier;
    // Takes points and image already in the mouth frame. The asserted 37 rows cover the highest
    // index used below, 32 + 4 = 36.
    const VArray f = classifier.compute_features(s.points, s.image);
    ASSERT_EQ(f.inq_no_rows(), 37);
    const VPoint2DVec& p = s.points;
    EXPECT_DOUBLE_EQ(f(0), p[59].y);
    EXPECT_DOUBLE_EQ(f(1), p[65].y);
    EXPECT_GT(f(3), 100.0); // the opening's pixels
    EXPECT_GT(f(4), f(3));  // the lips are larger
    // Three groups of height differences are interleaved, one triple for each i. For i = 1, f(26)
    // is p[67].y - p[70].y, f(27) is p[62].y - p[67].y and f(28) is p[70].y - p[74].y.
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(f(23 + 3 * i), p[66 + i].y - p[71 - i].y);
        EXPECT_DOUBLE_EQ(f(24 + 3 * i), p[61 + i].y - p[68 - i].y);
        EXPECT_DOUBLE_EQ(f(25 + 3 * i), p[69 + i].y - p[75 - i].y);
    }
    // Pairs the points from both ends of the range: p[60] with p[76] for i = 0, up to p[64] with
    // p[72] for i = 4.
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(f(32 + i), p[60 + i].y - p[76 - i].y);
}

TEST(MouthClosedClassifier, InitReadsTwentyMembersAndARefusedFolderChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("mcc"));
    const QString folder = dir.filePath("mcc");
    auto write_members = [&] {
        for (int k = 0; k < 20; ++k)
            ASSERT_TRUE(write_logistic(QString("%1/mcc_trained_%2.bin").arg(folder).arg(k), 0.1 * k,
                                       std::vector<double>(37, 0.01)));
    };
    write_members();
    // The folder must work with and without a trailing slash.
    for (const QString& f : {folder, folder + "/"}) {
        MouthClosedClassifier classifier;
        EXPECT_TRUE(classifier.init(VString(f)));
        const auto bagging = std::dynamic_pointer_cast<VClassifyLogRegBagging>(classifier.inq_classifier());
        ASSERT_TRUE(bagging);
        EXPECT_EQ(bagging->members.size(), 20u);
    }
    struct Case {
        const char* what;
        int member;
        bool truncate;
    };
    // Members 0, 7 and 19 put the damage at the start, the middle and the end. With 19 damaged,
    // nineteen good members come before the failure, and even then nothing may be taken over.
    const Case cases[] = {{"member 7 missing", 7, false}, {"member 19 truncated", 19, true},
                          {"member 0 truncated", 0, true}};
    for (const Case& c : cases) {
        // Rewrites the full set, which repairs the damage done by the previous case.
        write_members();
        const QString member = QString("%1/mcc_trained_%2.bin").arg(folder).arg(c.member);
        if (c.truncate) {
            QFile file(member);
            // ReadWrite keeps the contents, whereas opening with WriteOnly would empty the file.
            // Cutting 8 bytes removes just the last scale, 604 down to 596 bytes.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.resize(file.size() - 8);
        } else {
            QFile::remove(member);
        }
        MouthClosedClassifier classifier;
        QTemporaryDir other;
        const auto before = constant_classifier(other, 0.3);
        classifier.set_classifier(before);
        EXPECT_FALSE(classifier.init(VString(folder))) << c.what;
        // Compares the pointers, so the very same classifier object has to be in place after the
        // refusal.
        EXPECT_EQ(classifier.inq_classifier(), before) << c.what;
    }
    MouthClosedClassifier classifier;
    EXPECT_FALSE(classifier.init(VString(dir.filePath("absent"))));
    EXPECT_FALSE(classifier.inq_classifier());
}

TEST(MouthClosedClassifier, ConfigurationRoundTripsThroughXml)
{
    MouthClosedClassifier a;
    // 17.25 is exact in binary and has a fractional part, so the plain equality below also shows
    // that the seed is not stored as a whole number.
    a.random_seed = 17.25;
    a.sim_transform = 1.0;
    a.color_error_margin = 6;
    a.three_quarter_dataset = 1.0;
    VXmlDoc doc;
    ASSERT_TRUE(doc.append_node(a.write_config_to_xml()));
    MouthClosedClassifier b;
    EXPECT_TRUE(b.read_config_from_xml(doc.inq_root()));
    EXPECT_EQ(b.random_seed, 17.25);
    EXPECT_EQ(b.sim_transform, 1.0);
    EXPECT_EQ(b.color_error_margin, 6);
    EXPECT_EQ(b.three_quarter_dataset, 1.0);
    // Absent attributes keep their members.
    MouthClosedClassifier c;
    c.color_error_margin = 5;
    // The node has the right name but no attributes. Reading it succeeds and the 5 set above
    // stays.
    EXPECT_TRUE(c.read_config_from_xml(VXmlNode("MouthClosedClassifier")));
    EXPECT_EQ(c.color_error_margin, 5);
}

TEST_F(MouthClosedTraining, TrainingDataKeepsSamplesRightOfMinusFourAndShiftsTheSecondFilesFolds)
{
    std::mt19937 rng(6);
    std::vector<Sample> open = {frame_sample(rng, true), frame_sample(rng, true)};
    std::vector<Sample> closed = {frame_sample(rng, false), frame_sample(rng, false)};
    // The leftmost lip point of open sample 1 at exactly -4 (dropped), of
    // closed sample 0 at -3.999 (kept).
    open[1].points[59].x = -4.0;
    closed[0].points[59].x = -3.999;
    // The fold indices count kept samples only. With open 1 dropped the list is open 0, closed 0,
    // closed 1, so {0, 1} and {2} cover it.
    write_training_file("three_quarters_lip_classifier_train_fixed.bin", open, closed, {{0, 1}, {2}});
    MouthClosedClassifier classifier;
    // This setting makes the three-quarter file serve for both reads, so it is the one file this
    // test has to write.
    classifier.three_quarter_dataset = 1.0;
    ASSERT_TRUE(classifier.load_training_data());
    // Read twice: three kept samples each time.
    ASSERT_EQ(classifier.sample_points.size(), 6u);
    const double labels[6] = {0, 1, 1, 0, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(classifier.sample_labels(i), labels[i]) << i;
    ASSERT_EQ(classifier.sample_folds.size(), 2u);
    // The second read starts after three kept samples, so its indices move up by 3: {0, 1} becomes
    // {3, 4} and joins fold 0, and {2} becomes {5} and joins fold 1.
    const std::vector<double> fold0 = {0, 1, 3, 4}, fold1 = {2, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(classifier.sample_folds[0](i), fold0[i]);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(classifier.sample_folds[1](i), fold1[i]);
}

TEST_F(MouthClosedTraining, DamagedTrainingDataFailsWithNothingStored)
{
    std::mt19937 rng(7);
    const std::vector<Sample> open = {frame_sample(rng, true)}, closed = {frame_sample(rng, false)};
    struct Case {
        const char* what;
        std::vector<std::vector<double>> folds;
        bool second_file;
    };
    // One open and one closed sample make 0 and 1 the valid indices, so 2 is the first one out of
    // range. The last row has valid folds and fails purely because the second file is absent.
    const Case cases[] = {{"fold index past the kept samples", {{0, 2}}, true},
                          {"negative fold index", {{-1}}, true},
                          {"fractional fold index", {{0.5}}, true},
                          {"second file missing", {{0, 1}}, false}};
    for (const Case& c : cases) {
        // Removes what an earlier case wrote, otherwise the case without a second file would still
        // find one.
        QFile::remove("three_quarters_lip_classifier_train_fixed.bin");
        write_training_file("front_facing_lip_classifier_train_fixed.bin", open, closed, c.folds);
        if (c.second_file)
            write_training_file("three_quarters_lip_classifier_train_fixed.bin", open, closed, {{0, 1}});
        MouthClosedClassifier classifier;
        EXPECT_FALSE(classifier.load_training_data()) << c.what;
        EXPECT_TRUE(classifier.sample_points.empty()) << c.what;
        // With a classifier in place, the failure of train comes from the data.
        auto bagging = std::make_shared<VClassifyLogRegBagging>();
        classifier.set_classifier(bagging);
        EXPECT_FALSE(classifier.train()) << c.what;
    }
    // A truncated file.
    write_training_file("three_quarters_lip_classifier_train_fixed.bin", open, closed, {{0, 1}});
    // The last case left this file with valid folds and the second file has just been written, so
    // the cut to half its size is the one defect.
    QFile file("front_facing_lip_classifier_train_fixed.bin");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.resize(file.size() / 2);
    file.close();
    MouthClosedClassifier classifier;
    EXPECT_FALSE(classifier.load_training_data());
}

TEST_F(MouthClosedTraining, TrainedThroughThePipelineCommandsItJudgesHeldOutMouths)
{
    std::mt19937 rng(11);
    auto samples = [&](int n, bool open) {
        std::vector<Sample> list;
        for (int i = 0; i < n; ++i)
            list.push_back(frame_sample(rng, open));
        return list;
    };
    // Three folds of each file, open samples first in the indices.
    const std::vector<std::vector<double>> folds = {{0, 1, 2, 3, 12, 13, 14, 15},
                                                    {4, 5, 6, 7, 16, 17, 18, 19},
                                                    {8, 9, 10, 11, 20, 21, 22, 23}};
    write_training_file("front_facing_lip_classifier_train_fixed.bin", samples(12, true), samples(12, false), folds);
    write_training_file("three_quarters_lip_classifier_train_fixed.bin", samples(12, true), samples(12, false),
                        folds);

    // CONFIG writes mcc.xml, which TRAIN reads below to produce mcc_trained.xml. The seed
    // therefore has to be changed in the file between the two commands.
    MouthClosedClassifier::run_command_line({"CONFIG", "mcc.xml", "VClassifyLogRegBagging"});
    ASSERT_TRUE(QFile::exists("mcc.xml"));
    // The bagging draws its bootstrap samples at random: seeded, the training draws the same
    // samples on every run, so the held-out count below is that of one ensemble, not of chance.
    {
        auto configured = std::make_shared<MouthClosedClassifier>();
        ASSERT_TRUE(configured->load("mcc.xml", false));
        EXPECT_EQ(configured->random_seed, 0.0);
        // Must not be 0, because train leaves the generator unseeded for that value.
        configured->random_seed = 7;
        ASSERT_TRUE(configured->save("mcc.xml"));
    }
    MouthClosedClassifier::run_command_line({"TRAIN", "mcc.xml"});
    ASSERT_TRUE(QFile::exists("mcc_trained.xml"));

    auto trained = std::make_shared<MouthClosedClassifier>();
    ASSERT_TRUE(trained->load("mcc_trained.xml", true));
    ASSERT_TRUE(trained->inq_classifier());
    // A generator with its own seed, so the mouths judged here are not those of the training
    // files.
    std::mt19937 held_out(99);
    int right = 0, total = 0;
    for (int i = 0; i < 40; ++i) {
        // Alternates the classes, 20 open and 20 closed. Always giving the same answer would score
        // 20, well short of the 36 required.
        const bool open = i % 2 == 0;
        const mouth_test::Mouth m = random_mouth(held_out, open);
        const VImage photo = mouth_test::draw(m, 180, 200, true, random_colours(held_out));
        right += trained->is_mouth_closed(m.landmarks(), photo) == !open ? 1 : 0;
        ++total;
    }
    EXPECT_GE(right, 36) << right << " of " << total;

    // Cross-validation on the same data scores the separable mouths well.
    EXPECT_LT(trained->cross_validation_error(), 0.2);
    EXPECT_GT(trained->evaluate().inq_score(), -0.2);
}

TEST_F(MouthClosedTraining, TrainingSeedsTheGeneratorOnlyWithANonZeroSeed)
{
    struct Case {
        double seed;
        int expected_state; // the seed the generator should run from after train
    };
    // A seed of 0 leaves the generator in the state set before train, 42. Other seeds lose their
    // fraction towards zero, so -3.2 gives -3 and not -4.
    const Case cases[] = {{0.0, 42}, {5.7, 5}, {-3.2, -3}};
    for (const Case& c : cases) {
        // Takes the expected number first, then resets the generator to 42, so each case enters
        // train from the same known state.
        set_random_seed(c.expected_state);
        const std::int32_t expected = random_next();
        MouthClosedClassifier classifier;
        classifier.random_seed = c.seed;
        set_random_seed(42);
        // No training files here: training stops after seeding.
        EXPECT_FALSE(classifier.train());
        // Matches only if train has drawn nothing after seeding, since one extra draw would shift
        // the sequence.
        EXPECT_EQ(random_next(), expected) << "seed " << c.seed;
    }
}
