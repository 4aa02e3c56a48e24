// Every learnable component that writes binary side files names them after
// the XML file in the same folder without ever taking the XML file's own
// name, whatever the XML file is called, and the pair reads back.

#include "Vision/OrvixVisionLib/Classification/VClassifyBayesian.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegBagging.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyNearestNeighbour.h"
#include "Vision/OrvixVisionLib/Classification/VClassifySVM.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyTree.h"
#include "Vision/OrvixVisionLib/Classification/VTreeDiscreteLogReg.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostArcTan.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPPolynomial.h"
#include "Vision/OrvixVisionLib/Regression/VRegressGPRBF.h"
#include "Vision/OrvixVisionLib/Regression/VRegressKNN.h"
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"
#include "Vision/OrvixVisionLib/Regression/VTreeContinuousLogReg.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeClusteredBase.h"

#include "ReportCapture.h"
#include "ShapeTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Two features, two classes apart along the first one.
void two_classes(VArray& data, VArray& labels, VArray& targets, int n, unsigned seed)
{
    // A fixed seed makes equal arguments give equal samples within a build, so probe_inputs() can
    // draw its points anew on each call instead of storing them.
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(0.0, 0.3);
    // Samples are columns: a 2 x n data array, with labels and targets as 1 x n rows beside it.
    data = VArray(2, n);
    labels = VArray(1, n);
    targets = VArray(1, n);
    for (int j = 0; j < n; ++j) {
        // Labels alternate 0, 1, 0, 1, so n = 40 gives 20 samples of each class. The class
        // centres, -1 and 1, lie 2 apart against a spread of 0.3, more than six standard
        // deviations.
        const int label = j % 2;
        data(0, j) = (label ? 1.0 : -1.0) + normal(engine);
        data(1, j) = normal(engine);
        labels(j) = label;
        // The target is linear in both features, plus noise of standard deviation 0.1 * 0.3 =
        // 0.03, so one data set serves regressors as well as classifiers. The draws come in the
        // order first feature, second feature, noise; changing that order changes the samples.
        targets(j) = 2.0 * data(0, j) - data(1, j) + 0.1 * normal(engine);
    }
}

// Replaces whatever the vector holds with count square images of values from 0 up to 255. One
// engine runs on through all the images, so they differ from one another while the set as a whole
// depends only on the seed.
void random_images(std::vector<VArray>& images, int count, int side, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(0.0, 255.0);
    images.clear();
    for (int k = 0; k < count; ++k) {
        VArray a(side, side);
        for (int i = 0; i < a.inq_no_elements(); ++i)
            a(i) = uniform(engine);
        images.push_back(a);
    }
}

using Maker = std::function<std::shared_ptr<VPipelineComponentBase>()>;

// What a component answers on fixed inputs; empty when its side files are
// compared byte for byte instead (trees refit their leaves while they write,
// so a rewritten tree file need not match byte for byte).
using Answer = std::function<VArray(VPipelineComponentBase&)>;

// One row of the table: the name shown in the failure trace, a maker that returns a newly trained
// component or null when it sees training fail, and an answer function that selects which of the
// two comparisons the test makes.
struct Kind {
    const char* name;
    Maker make_trained;
    // An empty std::function tests false, so a row that leaves this out takes the byte comparison.
    Answer answer = {};
};

// Twelve points drawn with seed 99, which no maker uses, so the trees are asked about points they
// were not trained on.
VArray probe_inputs()
{
    VArray data, labels, targets;
    two_classes(data, labels, targets, 12, 99);
    return data;
}

// Turns a regressor type into a maker that builds, configures and trains a new instance on each
// call. The configure step is captured by value because the parameter is long gone when the test
// runs the maker.
template <class Regressor>
Maker regressor(std::function<void(Regressor&)> configure = {})
{
    return [configure]() -> std::shared_ptr<VPipelineComponentBase> {
        VArray data, labels, targets;
        two_classes(data, labels, targets, 40, 3);
        auto r = std::make_shared<Regressor>();
        // Calling an empty std::function throws std::bad_function_call, so types given no
        // settings, such as VRegressLinear, must skip this.
        if (configure)
            configure(*r);
        // A failed training becomes a null pointer, which the test's ASSERT_TRUE(component)
        // reports under the kind's name.
        if (!r->train(data, targets))
            return nullptr;
        return r;
    };
}

// Takes a factory where regressor() takes a settings step, so a type with constructor arguments
// fits too: VTreeDiscreteLogReg is made with (2, 10). The factory is captured by value and called
// on each run of the maker.
template <class Classifier>
Maker classifier(std::function<std::shared_ptr<Classifier>()> make)
{
    return [make]() -> std::shared_ptr<VPipelineComponentBase> {
        VArray data, labels, targets;
        two_classes(data, labels, targets, 40, 4);
        auto c = make();
        if (!c->train_classifier(data, labels, 2))
            return nullptr;
        return c;
    };
}

// Static initialisation only stores the makers; training starts when the test calls make_trained.
// A component joins the check by getting a row here. The two rows with a third entry are compared
// by their answers, the others by the bytes of their side files.
const Kind kinds[] = {
    {"VRegressLinear", regressor<VRegressLinear>()},
    {"VRegressKNN", regressor<VRegressKNN>()},
    {"VRegressBoostArcTan", regressor<VRegressBoostArcTan>([](VRegressBoostArcTan& r) {
         // The test compares files and never asks how well a model fits, so settings this small
         // are enough. They must be set before train, which is why regressor() calls configure
         // first.
         r.n_weak_regressor = 3;
         r.max_iterations = 20;
     })},
    {"VRegressBoostRBFProj", regressor<VRegressBoostRBFProj>([](VRegressBoostRBFProj& r) {
         r.n_weak_regressor = 2;
         r.max_iterations = 20;
     })},
    {"VRegressGPLinear", regressor<VRegressGPLinear>([](VRegressGPLinear& r) { r.max_iterations = 5; })},
    {"VRegressGPPolynomial", regressor<VRegressGPPolynomial>([](VRegressGPPolynomial& r) { r.max_iterations = 5; })},
    {"VRegressGPRBF", regressor<VRegressGPRBF>([](VRegressGPRBF& r) { r.max_iterations = 5; })},
    {"VTreeContinuousLogReg",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         VArray data, labels, targets;
         two_classes(data, labels, targets, 40, 5);
         auto tree = std::make_shared<VTreeContinuousLogReg>(0.001, 10);
         tree->verbose_flag = false;
         ReportCapture quiet;
         if (!tree->train(data, targets))
             return nullptr;
         return tree;
     },
     [](VPipelineComponentBase& c) { return dynamic_cast<VRegressBase&>(c).predict(probe_inputs()); }},
    {"VRegressMultiLinear",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         VArray data, labels, targets;
         two_classes(data, labels, targets, 40, 6);
         auto r = std::make_shared<VRegressMultiLinear>();
         // The targets are stacked on a halved copy of themselves, giving a 2 x 40 array with two
         // outputs per sample.
         if (!r->train(data, targets.inq_concat_below(targets * 0.5)))
             return nullptr;
         return r;
     }},
    {"VRegressMultiLinearLeastSquares",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         VArray data, labels, targets;
         two_classes(data, labels, targets, 40, 7);
         auto r = std::make_shared<VRegressMultiLinearLeastSquares>();
         if (!r->train(data, targets.inq_concat_below(targets * 0.5)))
             return nullptr;
         return r;
     }},
    {"VClassifyLogReg", classifier<VClassifyLogReg>([] { return std::make_shared<VClassifyLogReg>(); })},
    {"VClassifyLogBoostArcTan", classifier<VClassifyLogBoostArcTan>([] {
         auto c = std::make_shared<VClassifyLogBoostArcTan>();
         c->n_weak = 3;
         return c;
     })},
    {"VClassifyLogBoostRBFProj", classifier<VClassifyLogBoostRBFProj>([] {
         auto c = std::make_shared<VClassifyLogBoostRBFProj>();
         c->n_weak = 2;
         return c;
     })},
    {"VClassifyLogRegBagging", classifier<VClassifyLogRegBagging>([] {
         auto c = std::make_shared<VClassifyLogRegBagging>();
         c->no_classifiers = 3;
         return c;
     })},
    {"VClassifyLogRegOAA", classifier<VClassifyLogRegOAA>([] { return std::make_shared<VClassifyLogRegOAA>(); })},
    {"VClassifyBayesian", classifier<VClassifyBayesian>([] { return std::make_shared<VClassifyBayesian>(); })},
    {"VClassifyNearestNeighbour",
     classifier<VClassifyNearestNeighbour>([] { return std::make_shared<VClassifyNearestNeighbour>(); })},
    {"VClassifySVM", classifier<VClassifySVM>([] { return std::make_shared<VClassifySVM>(); })},
    {"VClassifyTree", classifier<VClassifyTree>([] { return std::make_shared<VClassifyTree>(); })},
    {"VTreeDiscreteLogReg", classifier<VTreeDiscreteLogReg>([] { return std::make_shared<VTreeDiscreteLogReg>(2, 10); }),
     [](VPipelineComponentBase& c) {
         const VArray probe = probe_inputs();
         // A cast to a reference throws std::bad_cast when the type does not match, so a component
         // read back as another type fails the test instead of being used as a tree.
         auto& tree = dynamic_cast<VTreeDiscreteLogReg&>(c);
         VArray answers;
         // classify_one gets a single column, so the twelve probe points go in one by one and
         // their answers are joined to the right into one array that can be compared whole. The
         // first answer starts the array, since answers is still empty then.
         for (int j = 0; j < probe.inq_no_cols(); ++j) {
             const VArray one = tree.classify_one(probe.inq_cols(j, j));
             answers = answers.is_empty() ? one : answers.inq_concat_right(one);
         }
         return answers;
     }},
    {"VDimRedPCA",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         VArray data, labels, targets;
         two_classes(data, labels, targets, 40, 8);
         auto pca = std::make_shared<VDimRedPCA>();
         pca->no_out_dim = 1;
         pca->train(data);
         return pca;
     }},
    {"VDimRedLDA",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         VArray data, labels, targets;
         two_classes(data, labels, targets, 40, 9);
         auto lda = std::make_shared<VDimRedLDA>(2);
         lda->no_out_dim = 1;
         lda->train(data, labels);
         return lda;
     }},
    {"VWordsTexton",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         // Seeding inside the maker keeps this row independent of how many random numbers the rows
         // before it used.
         set_random_seed(12);
         auto texton = std::make_shared<VWordsTexton>(3);
         std::mt19937 engine(12);
         std::normal_distribution<double> normal;
         VArray features(17, 60);
         // The linear index runs along rows of 60 elements, and 60 is a multiple of 3, so i % 3
         // equals the column number modulo 3. Columns 0, 3, 6 and so on centre on 0, the next ones
         // on 4 and the next on 8, in all 17 rows: three groups of 20 columns. A column count that
         // is not a multiple of 3 would smear the groups.
         for (int i = 0; i < features.inq_no_elements(); ++i)
             features(i) = normal(engine) + (i % 3) * 4.0;
         if (!texton->learn_dictionary_features(features))
             return nullptr;
         return texton;
     }},
    {"VRegionDescriptorCrossCorr",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         set_random_seed(13);
         std::vector<VArray> images;
         random_images(images, 4, 24, 13);
         auto d = std::make_shared<VRegionDescriptorCrossCorr>();
         d->set_no_features(10);
         if (!d->train(images))
             return nullptr;
         return d;
     }},
    {"VShapeFactor",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         set_random_seed(14);
         auto shape = VShapeBase::new_instance("VShapeFactor");
         shape_test::ShapeGenerator generator(14);
         // The null test comes first, and || stops there, so train is never called through a null
         // pointer.
         if (!shape || !shape->train(generator.data(40)))
             return nullptr;
         return shape;
     }},
    {"VShapeFactorClosest",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         set_random_seed(15);
         auto shape = VShapeBase::new_instance("VShapeFactorClosest");
         shape_test::ShapeGenerator generator(15);
         if (!shape || !shape->train(generator.data(40)))
             return nullptr;
         return shape;
     }},
    {"VShapeChain",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         auto shape = VShapeBase::new_instance("VShapeChain");
         shape_test::ShapeGenerator generator(16);
         if (!shape || !shape->train(generator.data(40)))
             return nullptr;
         return shape;
     }},
    {"VShapeClusteredFactor",
     []() -> std::shared_ptr<VPipelineComponentBase> {
         set_random_seed(17);
         auto shape = std::make_shared<VShapeClusteredFactor>();
         // The data below join 40 shapes from each of two generators, one of them with flatten set
         // to 0.35, so either group is twice the minimum of 20 examples set for the two clusters.
         shape->kprocrustes.no_desired_clusters = 2;
         shape->kprocrustes.min_examples_per_cluster = 20;
         shape_test::ShapeGenerator round(17), flat(18);
         flat.flatten = 0.35;
         VArray data = round.data(40);
         data.concat_right(flat.data(40));
         if (!shape->train(data))
             return nullptr;
         return shape;
     }},
};

// The relative paths of the files under a folder, sorted.
QStringList files_under(const QString& folder)
{
    QStringList names;
    // Hidden files are listed so that a side file whose name starts with a dot still counts.
    // Subfolders are searched because one of the XML names lies in set.xml.d; the folders
    // themselves are not listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting is what lets two listings be compared as lists.
    names.sort();
    return names;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so equal results
// mean something only for files known to exist. The caller compares the lists of names before it
// compares bytes.
QByteArray bytes_of(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each kind is trained once and then written and read back under three XML names, each in its own
// temporary folder. Where the files landed is checked first, then what the read-back component
// answers or writes.
TEST(SideFileNames, SideFilesLieBesideTheXmlFileAndThePairReadsBack)
{
    // One name has no extension, one ends in .xml, and one lies in a folder whose own name
    // contains .xml. Making a side name by replacing .xml would return "model" unchanged, and
    // applied to the whole path of the third it would change the folder too.
    const char* const xml_names[] = {"model", "model.xml", "set.xml.d/model.xml"};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ReportCapture quiet;
        const std::shared_ptr<VPipelineComponentBase> component = kind.make_trained();
        // ASSERT leaves the whole test, so a kind that fails to train also keeps the kinds after
        // it from running.
        ASSERT_TRUE(component);
        VArray first_answer;
        for (const char* xml_name : xml_names) {
            SCOPED_TRACE(xml_name);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            // Made for all three names although only the third lies in it; files_under lists files
            // alone, so the empty folder does not disturb the other two.
            ASSERT_TRUE(QDir(dir.path()).mkpath("set.xml.d"));
            const QString xml = dir.filePath(QString::fromUtf8(xml_name));
            const QString folder = QFileInfo(xml).path();
            // The result is tested only after the file checks, so a misplaced or overwritten file
            // is reported as such and not merely as a failed read.
            const auto reloaded = shape_test::round_trip(*component, VString(xml));

            // The XML file and at least one side file, all in the XML file's
            // folder: nothing written over the XML file, no other folder made.
            const QStringList files = files_under(dir.path());
            const QString xml_relative = QDir(dir.path()).relativeFilePath(xml);
            ASSERT_TRUE(files.contains(xml_relative)) << files.join(' ').toStdString();
            ASSERT_GE(files.size(), 2) << files.join(' ').toStdString();
            for (const QString& f : files)
                EXPECT_EQ(QFileInfo(dir.filePath(f)).path(), folder) << f.toStdString();
            ASSERT_TRUE(reloaded);
            if (kind.answer) {
                // Whatever the XML file's name, the read-back component answers
                // as the one read back from the first name.
                const VArray answer = kind.answer(*reloaded);
                ASSERT_FALSE(answer.is_empty());
                // For the first name the reference is still empty and takes this answer; later
                // names are compared with it. An empty answer would leave the reference unset,
                // which the assertion above rules out.
                if (first_answer.is_empty())
                    first_answer = answer;
                EXPECT_EQ(answer, first_answer);
                continue;
            }

            // Written again under "model.xml" in another folder, the read-back
            // component gives side files of the same names and bytes.
            QTemporaryDir again;
            ASSERT_TRUE(again.isValid());
            const QString xml_again = again.filePath("model.xml");
            // Only the files this writes matter here, so the component it returns is dropped.
            shape_test::round_trip(*reloaded, VString(xml_again));
            QStringList side = files, side_again = files_under(again.path());
            side.removeAll(xml_relative);
            side_again.removeAll("model.xml");
            // Folders are stripped because the first set may lie under set.xml.d while the second
            // lies at the top. The two lists then agree only if "model" and "model.xml" lead to
            // the same side file names.
            for (QString& f : side)
                f = QFileInfo(f).fileName();
            side.sort();
            EXPECT_EQ(side, side_again);
            // Member XML files name their own side files by path; the binary
            // ones hold only values.
            for (const QString& f : side)
                if (!f.endsWith(".xml"))
                    EXPECT_EQ(bytes_of(folder + "/" + f), bytes_of(again.filePath(f))) << f.toStdString();
        }
    }
}

TEST(SideFileNames, KMeansCentresLieBesideTheXmlFile)
{
    // The centres' file is named bare in the element and read from the folder
    // its owner gives.
    VArray data, labels, targets;
    two_classes(data, labels, targets, 40, 10);
    VDimRedKMeans kmeans;
    // train returns a number here, not a success flag. A NaN would fail this comparison as well as
    // a huge value, because NaN compares false.
    ASSERT_LT(kmeans.train(data), 1e30);
    for (const char* xml_name : {"model", "model.xml", "set.xml.d/model.xml"}) {
        SCOPED_TRACE(xml_name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("set.xml.d"));
        const QString xml = dir.filePath(QString::fromUtf8(xml_name));
        const QString folder = QFileInfo(xml).path();
        VXmlDoc doc;
        // The test builds and saves the document itself instead of using round_trip, so the XML
        // path is given twice: once for the element and its side file, once for saving.
        doc.append_node(kmeans.write_component_node(VString(xml)));
        ASSERT_TRUE(doc.save(VString(xml)));
        const QStringList files = files_under(dir.path());
        // Exactly two: the XML file and the centres. Had the centres taken the XML file's name,
        // one file would be left.
        ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
        for (const QString& f : files)
            EXPECT_EQ(QFileInfo(dir.filePath(f)).path(), folder) << f.toStdString();
        VXmlDoc read{VString(xml)};
        VDimRedKMeans loaded;
        // This has to come before the read, which needs the folder to find the centres by their
        // bare name.
        loaded.set_params_folder(VString(folder));
        // The parameters are read from the root element's second child, reached as the first
        // child's next sibling.
        ASSERT_TRUE(loaded.read_params_from_xml(read.inq_root().inq_first_child().inq_next_sibling()));
        // The centres must come back exactly equal, with no tolerance, so a side file holding
        // rounded values would fail.
        EXPECT_EQ(loaded.inq_cluster_centers(), kmeans.inq_cluster_centers());
    }
}
