/*
 * Checks how datasets are read from binary files, how the classifier base class turns scores into
 * decisions, marginals, saved XML and training calls, and how the classifier factory registers and
 * creates by name. Files are built byte by byte in memory, written to a path of the fixture and
 * read back, so the expected records follow from the bytes. FixedScores stands in for a real
 * learner: its scores are set by the test, and it notes what the base class passes to it. Messages
 * are compared between the start of a ConsoleCapture and its finish, and some tests set the log
 * level first because it decides what is printed.
 */
#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnClassifier.h"
#include "MachineLearning/Learning/drwnDataset.h"
#include "MachineLearning/Learning/drwnFactory.h"

#include "MachineLearningTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Little-endian bytes of a dataset file, written field by field.
class DatasetBytes
{
public:
    DatasetBytes& u32(uint32_t v)
    {
        // Shifting out the low byte first gives the same file on a host of either byte order:
        // 0x00010003 becomes 03 00 01 00.
        for (int i = 0; i < 4; i++) bytes += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    DatasetBytes& i32(int32_t v) { return u32(uint32_t(v)); }
    DatasetBytes& f64(double v)
    {
        uint64_t bits;
        // Copying the bits into an integer lets the loop order the bytes by value, without reading
        // a double through a pointer of another type.
        memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; i++) bytes += char((bits >> (8 * i)) & 0xFF);
        return *this;
    }
    // One record: target, features, then weight and index when given.
    DatasetBytes& record(int32_t target, const std::vector<double>& x, const double* weight = nullptr,
                         const int32_t* index = nullptr)
    {
        i32(target);
        for (double v : x) f64(v);
        if (weight != nullptr) f64(*weight);
        if (index != nullptr) i32(*index);
        return *this;
    }
    std::string bytes;
};

// Three records of two features with weights and indexes (flags 0x00010003).
std::string weightedIndexedFile(int records)
{
    DatasetBytes b;
    // The upper half of the flags is the file version, 1; bit 0 says that records carry weights
    // and bit 1 that they carry indexes. The feature count follows and ends the 8-byte header.
    b.u32(0x00010003).i32(2);
    for (int r = 0; r < records; r++) {
        const double w = 0.5 + r;
        const int32_t idx = 100 + r;
        // Values depend on the record number so that a misplaced record shows: record 2 is target
        // 2, features 2.0 and -5.0, weight 2.5, index 102. Such a record takes 32 bytes: 4 for the
        // target, 16 for the features, 8 for the weight and 4 for the index.
        b.record(r, {double(r), -double(r) * 2.5}, &w, &idx);
    }
    return b.bytes;
}

// A classifier whose scores are given.
class FixedScores : public drwnClassifier
{
public:
    // Marks the object usable without training, since classify refuses a classifier whose _bValid
    // is false.
    FixedScores() { _bValid = true; }
    const char* type() const override { return "FixedScores"; }
    // Keeps only the dataset size and returns a fixed value, so a test can tell that another form
    // of train ended up here and passed the result back. Overriding one overload hides the
    // inherited ones, hence the using declarations in this class.
    double train(const drwnDataset& dataset) override
    {
        trainedOn = dataset.size();
        return 1.5;
    }
    using drwnClassifier::train;
    void classScores(const std::vector<double>&, std::vector<double>& scores) const override { scores = fixed; }
    using drwnClassifier::classScores;
    // Notes the sizes before handing them on, which lets a test see that load goes through this
    // virtual method. The base call also clears _bValid.
    void initialize(int n, int k) override
    {
        initializedWith = {n, k};
        drwnClassifier::initialize(n, k);
    }
    FixedScores* clone() const override { return new FixedScores(*this); }

    std::vector<double> fixed;
    std::vector<int> initializedWith;
    // -1 means not trained yet, which differs from training on an empty dataset.
    int trainedOn = -1;
};

class drwnDatasetTest : public LoggerTest
{
};

} // namespace

// Reads valid files in whole, in part and cut short. A cut loses the incomplete last record
// without a message, and the records before it are kept.
TEST_F(drwnDatasetTest, FlagsIndexRangesAndTruncation)
{
    const std::string file = path("data.bin");
    const std::string three = weightedIndexedFile(3);
    // Both ends of the range are inclusive, so 1 to 1 selects one record, and 2147483647 stands
    // for no upper limit. With 32-byte records, the cut at 8 + 28 + 10 = 46 bytes leaves one whole
    // record, ending at byte 40, and six bytes of the second: its target and the start of its
    // first feature.
    const struct
    {
        const char* name;
        std::string bytes;
        int start;
        int end;
        std::vector<int> targets;
    } cases[] = {
        {"two records with weights and indexes", weightedIndexedFile(2), 0, 2147483647, {0, 1}},
        {"from the second record", weightedIndexedFile(2), 1, 2147483647, {1}},
        {"records 1 to 1 of three", three, 1, 1, {1}},
        {"the last record cut short", three.substr(0, three.size() - 3), 0, 2147483647, {0, 1}},
        {"cut inside the second record's features", three.substr(0, 8 + 28 + 10), 0, 2147483647, {0}},
        {"header only", three.substr(0, 8), 0, 2147483647, {}},
        // No record to read, so nothing may be sized by the count (16 GB per record here).
        {"header only with the largest feature count", DatasetBytes().u32(0x00010003).i32(2147483647).bytes, 0,
         2147483647, {}},
        {"start at the end", three, 3, 5, {}},
        {"no weights nor indexes",
         DatasetBytes().u32(0x00010000).i32(1).record(4, {1.0}).record(-1, {2.0}).bytes,
         0,
         2147483647,
         {4, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes(file, c.bytes);
        // A fresh dataset for each case makes the returned count, which is the number of records
        // held, equal to the number just read.
        drwnDataset d;
        ConsoleCapture capture;
        EXPECT_EQ(d.read(file.c_str(), c.start, c.end), int(c.targets.size()));
        capture.finish();
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(d.targets, c.targets);
    }

    putBytes(file, three);
    drwnDataset d(file.c_str());
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d.numFeatures(), 2);
    EXPECT_EQ(d.features[2], (std::vector<double>{2.0, -5.0}));
    EXPECT_EQ(d.weights, (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(d.indexes, (std::vector<int>{100, 101, 102}));

    // Appending keeps the records held; a second file of the same shape adds its own.
    EXPECT_EQ(d.read(file.c_str(), 0, 0, true), 4);
    // Range 0 to 0 appended only the first record, so the last target is 0 again after 0, 1, 2.
    EXPECT_EQ(d.targets.back(), 0);
}

// A refused read must leave the records held as they were and return their count, which is 2 here,
// instead of throwing.
TEST_F(drwnDatasetTest, RefusedFilesChangeNothing)
{
    const std::string file = path("bad.bin");
    const std::string held = path("held.bin");
    putBytes(held, weightedIndexedFile(2));
    // The held dataset has two features, weights and indexes, and the three append cases each
    // differ from it in one of these. Version 2 is reported with the whole flags word in decimal:
    // 0x00020003 is 131075. The short header needs an explicit length because its bytes include
    // zeros, which would end a C string.
    const struct
    {
        const char* name;
        std::string bytes;
        bool append;
        const char* message;
    } cases[] = {
        {"version 2", DatasetBytes().u32(0x00020003).i32(2).bytes, false,
         "(flags & 0xffff0000) == 0x00010000: unrecognized file version: 131075"},
        {"feature count differs when appending", DatasetBytes().u32(0x00010003).i32(3).bytes, true,
         "empty() || (nFeatures == numFeatures()): 3 != 2"},
        {"weights flag differs when appending", DatasetBytes().u32(0x00010002).i32(2).bytes, true,
         "empty() || ((flags & 0x00000001) == (hasWeights() ? 0x00000001 : 0x00000000))"},
        {"indexes flag differs when appending", DatasetBytes().u32(0x00010001).i32(2).bytes, true,
         "empty() || ((flags & 0x00000002) == (hasIndexes() ? 0x00000002 : 0x00000000))"},
        {"negative feature count", DatasetBytes().u32(0x00010000).i32(-2).record(0, {}).bytes, false,
         "negative feature count -2"},
        {"feature count beyond the file", DatasetBytes().u32(0x00010000).i32(2147483647).record(0, {1.0}).bytes, false,
         "feature count 2147483647 does not fit"},
        {"header cut short", std::string("\x00\x00\x01", 3), false, "header of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBytes(file, c.bytes);
        // Reloaded for each case, so a change made by one refused file could not hide behind the
        // next.
        drwnDataset d(held.c_str());
        ConsoleCapture capture;
        EXPECT_EQ(d.read(file.c_str(), 0, 2147483647, c.append), 2);
        capture.finish();
        // rfind with position 0 matches only at the start, so the report has to begin with the
        // source file's name.
        EXPECT_EQ(capture.err().rfind("-*- (drwnDataset.cpp, ", 0), 0u) << capture.err();
        EXPECT_NE(capture.err().find(c.message), std::string::npos) << capture.err();
        EXPECT_EQ(d.targets, (std::vector<int>{0, 1}));
        EXPECT_EQ(d.weights.size(), 2u);
    }

    // Appending to an empty dataset accepts any feature count.
    putBytes(file, DatasetBytes().u32(0x00010000).i32(3).record(1, {1, 2, 3}).bytes);
    drwnDataset empty;
    // The second argument is the append flag, not a start index: with a start of 1 the single
    // record would be skipped and the result would be 0.
    EXPECT_EQ(empty.read(file.c_str(), true), 1);

    // Index range checks.
    drwnDataset d(held.c_str());
    ConsoleCapture capture;
    // The first range ends before it starts and the second starts below zero; both are refused
    // before the two held records are touched.
    EXPECT_EQ(d.read(held.c_str(), 2, 1), 2);
    EXPECT_EQ(d.read(held.c_str(), -1, 1), 2);
    capture.finish();
    EXPECT_NE(capture.err().find("(startIndx >= 0) && (endIndx >= startIndx)"), std::string::npos);
}

TEST_F(drwnDatasetTest, MissingEmptyAndShortFilesAreReported)
{
    // Constructed before the capture starts, so whatever the constructor prints is not part of the
    // text compared below.
    drwnDataset d(path("none.bin").c_str());
    const std::string empty = path("empty.bin");
    putBytes(empty, "");
    const std::string two = path("two.bin");
    putBytes(two, weightedIndexedFile(2));
    // The empty file and the start beyond the last record are only warnings, so the level has to
    // let warnings through.
    drwnLogger::setLogLevel(DRWN_LL_WARNING);
    ConsoleCapture capture;
    EXPECT_EQ(d.read(path("none.bin").c_str()), 0);
    EXPECT_EQ(d.read(empty.c_str()), 0);
    EXPECT_EQ(d.read(two.c_str(), 5, 9), 0);
    capture.finish();
    // The whole text is compared, which fixes the order of the messages and rules out extra ones.
    // The number in the last line is the requested start, 5.
    EXPECT_EQ(capture.err(), "-E- could not find file " + path("none.bin") + "\n-W- empty file " + empty +
                                 "\n-W- less than 5 record in file " + two + "\n");
}

// Damages a valid file of 136 bytes, an 8-byte header and four records, and checks that what was
// read is still consistent, whatever the damage hit.
TEST_F(drwnDatasetTest, BitFlippedAndTruncatedFilesReadCleanly)
{
    const std::string good = weightedIndexedFile(4);
    const std::string file = path("flip.bin");
    // The fixed seed and the plain modulo draws repeat the same damage on every run, so a failing
    // trial can be reproduced.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; trial++) {
        std::string bytes = good;
        const size_t at = rng() % bytes.size();
        bytes[at] = char(bytes[at] ^ (1 << (rng() % 8)));
        // Every third trial is also cut to between 0 and 135 bytes, which can remove the flipped
        // byte or leave an empty file.
        if (trial % 3 == 0) bytes.resize(rng() % bytes.size());
        putBytes(file, bytes);
        drwnDataset d;
        // Damaged files may or may not be reported, so the output is swallowed and not compared.
        ConsoleCapture quiet;
        const int n = d.read(file.c_str());
        quiet.finish();
        // A record takes at least 4 bytes; every record has the file's feature count.
        EXPECT_LE(n, int(bytes.size() / 4));
        EXPECT_EQ(d.features.size(), d.targets.size());
        // Calling front is valid here because the body runs only when there is at least one row.
        for (const auto& x : d.features) EXPECT_EQ(x.size(), d.features.front().size());
    }
}

TEST_F(drwnDatasetTest, ClassifyAndMarginalsFromScores)
{
    // Marginals are exp(score) over the sum of the exponentials. For 1, 3, 3, dividing through by
    // exp(3) gives 0.1353 / 2.1353 = 0.0634 and twice 1 / 2.1353 = 0.4683. Equal scores go to the
    // lowest class, and no scores give -1. exp(1000) is infinite in a double, so the scores must
    // be shifted before exponentiation or the quotient would not be a number.
    const struct
    {
        std::vector<double> scores;
        int decision;
        std::vector<double> marginals;
    } cases[] = {
        {{1.0, 3.0, 3.0}, 1, {0.06337894, 0.46831053, 0.46831053}},
        {{}, -1, {}},
        {{4.0}, 0, {1.0}},
        {{0.0, 0.0}, 0, {0.5, 0.5}},
        {{1000.0, 0.0}, 0, {1.0, 0.0}},
        {{-1000.0, -999.0, 5.0}, 2, {0.0, 0.0, 1.0}},
    };
    for (const auto& c : cases) {
        FixedScores f;
        f.fixed = c.scores;
        EXPECT_EQ(f.classify({0.0}), c.decision);
        std::vector<double> m;
        f.classMarginals({0.0}, m);
        // Stops the test on a size mismatch, because the loop indexes both vectors.
        ASSERT_EQ(m.size(), c.marginals.size());
        for (size_t i = 0; i < m.size(); i++) {
            EXPECT_TRUE(std::isfinite(m[i]));
            EXPECT_NEAR(m[i], c.marginals[i], 1e-8);
        }
    }
    FixedScores f;
    f.fixed = {0.0, 2.0};
    std::vector<int> labels;
    // FixedScores ignores the sample, so scores 0 and 2 give label 1 for each of the three.
    f.classifyAll({{1.0}, {2.0}, {3.0}}, labels);
    EXPECT_EQ(labels, (std::vector<int>{1, 1, 1}));
    std::vector<std::vector<double>> scores;
    f.classScores({{1.0}, {2.0}}, scores);
    EXPECT_EQ(scores.size(), 2u);

    FixedScores invalid;
    // Initializing drops the valid mark set by the constructor, so classify must throw and name
    // the condition _bValid.
    invalid.initialize(1, 2);
    ConsoleCapture capture;
    EXPECT_THROW(invalid.classify({0.0}), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find(") _bValid\n"), std::string::npos);
}

TEST_F(drwnDatasetTest, SaveLoadAndTrainingForms)
{
    FixedScores f;
    f.initialize(5, 3);
    drwnXMLElement xml = drwnXMLElement::createTopElement("FixedScores");
    ASSERT_TRUE(f.save(xml));
    EXPECT_STREQ(xml.getAttribute("nFeatures"), "5");
    EXPECT_STREQ(xml.getAttribute("nClasses"), "3");
    FixedScores back;
    // Starts from other sizes, so that 5 and 3 can only have come from the XML.
    back.initialize(1, 1);
    ASSERT_TRUE(back.load(xml));
    EXPECT_EQ(back.initializedWith, (std::vector<int>{5, 3}));
    EXPECT_TRUE(back.valid());

    ConsoleCapture capture;
    // In order: an empty element, a missing nFeatures, a negative nFeatures, two samples with one
    // label, and one sample with two weights. Each has to throw before any sizes or samples are
    // used.
    EXPECT_THROW(back.load(drwnXMLElement()), drwnFatalError);
    EXPECT_THROW(back.load(drwnXMLElement::parseString("<c nClasses=\"2\"/>", "c")), drwnFatalError);
    EXPECT_THROW(back.load(drwnXMLElement::parseString("<c nFeatures=\"-4\" nClasses=\"2\"/>", "c")), drwnFatalError);
    EXPECT_THROW(f.train({{1.0}, {2.0}}, {0}), drwnFatalError);
    EXPECT_THROW(f.train({{1.0}}, {0}, {1.0, 2.0}), drwnFatalError);
    capture.finish();
    EXPECT_NE(capture.err().find("!xml.isEmpty()"), std::string::npos);
    EXPECT_NE(capture.err().find("xml.getAttribute(\"nFeatures\") != NULL"), std::string::npos);
    EXPECT_NE(capture.err().find("(features.size() == targets.size()): size mismatch between features and labels"),
              std::string::npos);
    EXPECT_NE(capture.err().find("size mismatch between features, labels, and weights"), std::string::npos);

    // The vector form and the file form both build a dataset and end in the overridden train,
    // whose 1.5 comes back unchanged.
    EXPECT_EQ(f.train({{1.0}, {2.0}}, {0, 1}), 1.5);
    EXPECT_EQ(f.trainedOn, 2);
    const std::string file = path("train.bin");
    putBytes(file, weightedIndexedFile(3));
    EXPECT_EQ(f.train(file.c_str()), 1.5);
    EXPECT_EQ(f.trainedOn, 3);
}

// The factory is one object for the whole process, and nothing here removes a registration. The
// exact messages below therefore rely on FixedScores not having been registered earlier in the
// same run.
TEST_F(drwnDatasetTest, FactoryCreatesByNameAndKeepsTheNewestRegistration)
{
    drwnFactory<drwnClassifier>& factory = drwnFactory<drwnClassifier>::instance();
    EXPECT_EQ(&factory, &drwnFactory<drwnClassifier>::instance());
    const std::vector<std::string> names = factory.getRegisteredClasses();
    EXPECT_NE(std::find(names.begin(), names.end(), "drwnMultiClassLogistic"), names.end());

    std::unique_ptr<drwnClassifier> c = factory.create("drwnMultiClassLogistic");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->type(), "drwnMultiClassLogistic");
    EXPECT_FALSE(c->valid());

    // Registration is announced at debug level, so a lower level would leave the standard output
    // empty.
    drwnLogger::setLogLevel(DRWN_LL_DEBUG);
    ConsoleCapture capture;
    EXPECT_EQ(factory.create("drwnNoSuchClassifier"), nullptr);
    factory.registerClass("FixedScores", []() -> drwnClassifier* { return new FixedScores; });
    // Registering a known name logs an error but still replaces the creator. Only the first
    // registration prints the debug line, and the scores 7.0 mark objects made by the second.
    factory.registerClass("FixedScores", []() -> drwnClassifier* {
        auto* f = new FixedScores;
        f->fixed = {7.0};
        return f;
    });
    capture.finish();
    EXPECT_EQ(capture.err(), "-E- class \"drwnNoSuchClassifier\" does not exist in drwnFactory\n"
                             "-E- class \"FixedScores\" already registered with drwnFactory\n");
    EXPECT_EQ(capture.out(), "-D- registering class \"FixedScores\" with the drwnFactory\n");
    std::unique_ptr<drwnClassifier> newest = factory.create("FixedScores");
    ASSERT_NE(newest, nullptr);
    // The cast is valid because both creators registered under this name return a FixedScores.
    EXPECT_EQ(static_cast<FixedScores*>(newest.get())->fixed, std::vector<double>{7.0});
}
