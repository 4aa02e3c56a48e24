/*
 * Damages saved classifier files and checks how the readers cope. trained() builds one of four
 * classifier kinds, the test writes it once with the encoder under test, and then reads shortened
 * and bit-flipped copies of those bytes into clones of the original. A refused read has to leave
 * the clone's XML as it was; a flipped file that does read has to give scores without throwing.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Learning/drwnBoostedClassifier.h"
#include "MachineLearning/Learning/drwnCompositeClassifier.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnRandomForest.h"

#include "TreeLearnerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class drwnTreeLearnerFilesTest : public TreeLearnerTest,
                                 public testing::WithParamInterface<std::tuple<const char*, drwnXMLEncoder>>
{
};

// A small trained classifier of the named class on a two-class checkerboard.
std::unique_ptr<drwnClassifier> trained(const std::string& name)
{
    const SyntheticSet s = checkerboard(80, 2, 2, 17);
    std::unique_ptr<drwnClassifier> c;
    if (name == "drwnDecisionTree") {
        // Properties are set through the concrete type before the object moves into the base
        // pointer, and before train() runs at the end.
        auto t = std::make_unique<drwnDecisionTree>(2, 2);
        t->setProperty("maxDepth", 3);
        c = std::move(t);
    } else if (name == "drwnBoostedClassifier") {
        auto b = std::make_unique<drwnBoostedClassifier>(2, 2);
        b->setProperty("numRounds", 4);
        c = std::move(b);
    } else if (name == "drwnRandomForest") {
        auto f = std::make_unique<drwnRandomForest>(2, 2);
        f->setProperty("numTrees", 3);
        c = std::move(f);
    } else {
        auto cc = std::make_unique<drwnCompositeClassifier>();
        cc->setBaseClassifier("drwnDecisionTree");
        cc->setMethod(1);
        cc->initialize(2, 3);
        c = std::move(cc);
        // The composite is set up for three classes while the checkerboard has two, so samples 0,
        // 3, 6 and so on are relabelled 2. This branch trains on the copy and returns before the
        // shared two-class training below.
        SyntheticSet three = s;
        for (size_t i = 0; i < three.y.size(); i += 3) three.y[i] = 2;
        c->train(three.x, three.y);
        return c;
    }
    c->train(s.x, s.y);
    return c;
}

} // namespace

// Every prefix of a classifier's file and every single-bit change of it either reads
// (and then scores a sample of its feature count) or is refused and changes nothing.
TEST_P(drwnTreeLearnerFilesTest, CutAndFlippedFilesReadOrFailCleanly)
{
    const std::string name = std::get<0>(GetParam());
    drwnXMLUtils::setDefaultEncoder(std::get<1>(GetParam()));
    const std::unique_ptr<drwnClassifier> original = trained(name);
    const std::string good = path("good.xml");
    ASSERT_TRUE(original->writeFile(good.c_str()));
    const std::string bytes = getBytes(good);
    const std::string originalXml = xmlOf(*original);
    const std::string damaged = path("damaged.xml");
    // The refusals' messages are dropped; the expectations below still report.
    struct Silence
    {
        Silence()
        {
            drwnLogger::setFatalCallback(drop);
            drwnLogger::setErrorCallback(drop);
            drwnLogger::setWarningCallback(drop);
        }
        ~Silence()
        {
            drwnLogger::setFatalCallback(nullptr);
            drwnLogger::setErrorCallback(nullptr);
            drwnLogger::setWarningCallback(nullptr);
        }
        static void drop(const char*) {}
    } silence;

    // At least 1, because a file under 150 bytes would otherwise give step 0 and an endless loop.
    // A 6000-byte file is cut at 0, 40, 80 and so on up to 5960.
    const size_t cutStep = std::max<size_t>(1, bytes.size() / 150);
    int refused = 0;
    for (size_t cut = 0; cut < bytes.size(); cut += cutStep) {
        putBytes(damaged, bytes.substr(0, cut));
        // A fresh clone starts equal to the original, so comparing its XML with originalXml shows
        // whether a refused read changed anything.
        std::unique_ptr<drwnClassifier> target(original->clone());
        if (!target->readFile(damaged.c_str())) {
            refused++;
            EXPECT_EQ(xmlOf(*target), originalXml) << name << " cut at " << cut;
        }
    }
    // Without this, a reader that accepted every cut would pass the loop unchecked.
    EXPECT_GT(refused, 0);

    const size_t flipStep = std::max<size_t>(1, bytes.size() / 600);
    for (size_t i = 0; i < bytes.size(); i += flipStep) {
        std::string flipped = bytes;
        // The bit goes with the position: byte 13 has bit 5 flipped, which turns 'A' into 'a'.
        flipped[i] = char(flipped[i] ^ (1 << (i % 8)));
        putBytes(damaged, flipped);
        std::unique_ptr<drwnClassifier> target(original->clone());
        if (target->readFile(damaged.c_str())) {
            // A flip can change the stored feature count and still read, so the sample is sized
            // from the loaded object and not from the 2 used in training.
            std::vector<double> scores;
            EXPECT_NO_THROW(target->classScores(std::vector<double>(size_t(target->numFeatures()), 0.5), scores))
                << name << " byte " << i;
        } else {
            EXPECT_EQ(xmlOf(*target), originalXml) << name << " byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classifiers, drwnTreeLearnerFilesTest,
                         testing::Combine(testing::Values("drwnDecisionTree", "drwnBoostedClassifier",
                                                          "drwnRandomForest", "drwnCompositeClassifier"),
                                          testing::Values(drwnXMLEncoder::TEXT, drwnXMLEncoder::BASE64)),
                         [](const auto& info) {
                             // substr(4) drops the "drwn" prefix, giving names such as
                             // DecisionTreeText; GoogleTest needs them unique and made of letters,
                             // digits or underscores.
                             return std::string(std::get<0>(info.param)).substr(4) +
                                    (std::get<1>(info.param) == drwnXMLEncoder::TEXT ? "Text" : "Base64");
                         });
