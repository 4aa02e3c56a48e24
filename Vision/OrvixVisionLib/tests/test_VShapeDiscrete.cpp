/*
 * Trains the two discrete shape models on generated landmark shapes and checks that a fit returns
 * one of the candidates offered by each confidence map, chosen by how the landmarks lie together
 * rather than by map value alone. One template drives both models through the same path: train,
 * fit, write to XML with a binary side file, read back, then read damaged files. The remaining
 * tests cover a single landmark, refused input, file naming, configuration copying and completion
 * of a hidden point. Reports are counted through a ReportCapture, which has to exist before the
 * call it observes.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Shape/VShapeChain.h"
#include "Vision/OrvixVisionLib/Shape/VShapeTriangulate.h"

#include "ReportCapture.h"
#include "ShapeTestSupport.h"
#include "XmlTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace OrvixVisionLib;
using namespace shape_test;

namespace {

VString temp_file(const QTemporaryDir& dir, const char* name)
{
    return VString((dir.path() + "/" + name).toStdString().c_str());
}

// Maps with two candidates each, the truth and a decoy 6 px away; at the
// landmarks listed the map's maximum sits on the decoy, so the candidates'
// own values favour it.
struct DecoyMaps
{
    // The decoy offset turns with k, so no constant shift of the shape explains the decoys: at k =
    // 0 it is (5, 3), at k = 1 about (2.7, 7.2). The order of the two candidates alternates as
    // well, truth first at even k and second at odd k, so a model that took a fixed candidate
    // index would fail.
    DecoyMaps(const VPoint2DVec& truth, const std::vector<int>& fooled)
    {
        for (int k = 0; k < truth.size(); ++k) {
            const VPoint2D decoy(truth[k].x + 5.0 * std::cos(k), truth[k].y + 5.0 * std::sin(k) + 3.0);
            const bool wrong = std::find(fooled.begin(), fooled.end(), k) != fooled.end();
            auto map = std::make_unique<GaussianMap>(wrong ? decoy : truth[k], 3.0);
            if (k % 2 == 0) {
                map->add_candidate(truth[k]);
                map->add_candidate(decoy);
            } else {
                map->add_candidate(decoy);
                map->add_candidate(truth[k]);
            }
            maps.push_back(std::move(map));
        }
    }
    // The list borrows the maps, so this object must outlive any use of it.
    VConfidenceMaps pointers() const
    {
        VConfidenceMaps list;
        for (const auto& m : maps)
            list.push_back(m.get());
        return list;
    }
    std::vector<std::unique_ptr<GaussianMap>> maps;
};

// Runs the same checks for each model type. It needs default construction, training, fitting and
// the XML pair, and the fooled indices must be below the 12 landmarks.
template <class Model>
void picks_true_candidates()
{
    ShapeGenerator generator(31, 0.3);
    Model model;
    ASSERT_TRUE(model.train(generator.data(400)));
    EXPECT_EQ(model.inq_model_points(), 12);
    generator.next();
    const VPoint2DVec truth = generator.clean;
    DecoyMaps maps(truth, {2, 5, 8});
    // The maxima alone would take the decoys.
    const VPoint2DVec fitted = model.fit(maps.pointers());
    ASSERT_EQ(fitted.size(), 12);
    // A tolerance of 1e-9 means the fit returns the candidate coordinates themselves, not a
    // position refined between them.
    EXPECT_LT(max_distance(fitted, truth), 1e-9) << model.inq_component_sub_type().c_str();
    EXPECT_GE(model.inq_step_log_probs().size(), 2u);

    // Written and read back through the factory, the fit is the same.
    QTemporaryDir dir;
    const auto read = round_trip(model, temp_file(dir, "model.xml"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/model_probs.bin"));
    // The cast pointer borrows from read, which keeps ownership and must stay alive to the end of
    // the test.
    auto* copy = dynamic_cast<Model*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(max_distance(copy->fit(maps.pointers()), fitted), 1e-9);

    // Malformed side files are refused and the model kept.
    ParsedNode params(model.write_params_to_xml(temp_file(dir, "model.xml")));
    QFile side(dir.path() + "/model_probs.bin");
    ASSERT_TRUE(side.open(QIODevice::ReadWrite));
    // The side file was just rewritten whole, so the cut of nine bytes is its sole damage. Closing
    // it before the read puts the new length on disk.
    side.resize(side.size() - 9);
    side.close();
    ReportCapture capture;
    EXPECT_FALSE(copy->read_params_from_xml(params.root));
    ASSERT_TRUE(side.remove());
    EXPECT_FALSE(copy->read_params_from_xml(params.root));
    EXPECT_TRUE(capture.last().contains("Failed to open file"));
    // Exact equality after two failed reads shows that neither left partly loaded values in the
    // copy.
    EXPECT_TRUE(copy->fit(maps.pointers()) == fitted);
}

} // namespace

TEST(VShapeChain, PicksTheTrueCandidatesAmongDecoys)
{
    picks_true_candidates<VShapeChain>();
}

TEST(VShapeTriangulate, PicksTheTrueCandidatesAmongDecoys)
{
    picks_true_candidates<VShapeTriangulate>();
}

TEST(VShapeChain, EdgeCases)
{
    // One landmark: its map's best candidate.
    VShapeChain one;
    VArray data(2, 5);
    for (int j = 0; j < 5; ++j) {
        data(0, j) = j;
        data(1, j) = 2 * j;
    }
    ASSERT_TRUE(one.train(data));
    GaussianMap map(VPoint2D(10, 10), 3.0);
    map.add_candidate(VPoint2D(20, 20));
    // This candidate lies 1 px from the map centre and the other about 14 px. The expected x is 11
    // and not 10, because the fit picks a candidate and not the map's maximum.
    map.add_candidate(VPoint2D(11, 10));
    const VPoint2DVec fitted = one.fit(VConfidenceMaps {&map});
    ASSERT_EQ(fitted.size(), 1);
    EXPECT_EQ(fitted[0].x, 11.0);

    // No fit steps give an empty shape.
    one.no_shape_fit_iterations = 0;
    EXPECT_EQ(one.fit(VConfidenceMaps {&map}).size(), 0);

    // Refusals: untrained, no maps, maps without candidates, too many maps.
    VShapeChain untrained;
    ReportCapture capture;
    EXPECT_EQ(untrained.fit(VConfidenceMaps {&map}).size(), 0);
    // Restored so that the empty results below come from the maps and not from zero fit steps.
    one.no_shape_fit_iterations = 3;
    EXPECT_EQ(one.fit(VConfidenceMaps {}).size(), 0);
    GaussianMap empty(VPoint2D(0, 0), 1.0);
    EXPECT_EQ(one.fit(VConfidenceMaps {&empty}).size(), 0);
    EXPECT_EQ(one.fit(VConfidenceMaps {&map, &map}).size(), 0);
    EXPECT_EQ(capture.count(), 4);

    // Side-file names replace only the final ".xml".
    QTemporaryDir dir;
    // The path holds ".xml" twice; replacing the first occurrence would rename the directory. The
    // check reads the src property alone.
    ParsedNode params(one.write_params_to_xml(temp_file(dir, "a.xml.d/../model.xml")));
    VString src;
    params.root.inq_prop_val("src", src);
    EXPECT_TRUE(src.to_std_string().ends_with("a.xml.d/../model_probs.bin"));

    // copy_config across kinds is refused.
    VShapeTriangulate other;
    other.no_shape_fit_iterations = 7;
    one.copy_config(&other);
    EXPECT_TRUE(capture.last().contains("VShapeChain::copy_config -- the pointer is not valid"));
    VShapeChain same;
    same.no_shape_fit_iterations = 7;
    same.shape_data_ratio = 2.0;
    one.copy_config(&same);
    EXPECT_EQ(one.no_shape_fit_iterations, 7);
    EXPECT_EQ(one.shape_data_ratio, 2.0);
}

TEST(VShapeTriangulate, CompletesFromTheMeanShape)
{
    ShapeGenerator generator(8, 0.2);
    VShapeTriangulate model;
    ASSERT_TRUE(model.train(generator.data(200)));
    generator.next();
    const VPoint2DVec truth = generator.clean;
    VPoint2DVec partial = truth;
    // Clearing the flag is what marks the point as missing; its coordinates stay in the vector.
    partial[3].valid = false;
    const VPoint2DVec completed = model.complete_shape(partial);
    EXPECT_TRUE(completed[3].valid);
    EXPECT_LT(std::hypot(completed[3].x - truth[3].x, completed[3].y - truth[3].y), 20.0);
}
