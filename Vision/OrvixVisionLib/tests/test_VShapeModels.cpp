/*
 * Checks the shape-model factory, the training overloads that gather separate shapes into one
 * matrix, and the two simplest models: one without any prior and one that treats each coordinate
 * on its own. The overloads turn each shape into a column with x and y alternating and hand the
 * matrix to the virtual train, which a recording subclass intercepts. The independent model is
 * then followed through training, completion, fitting, XML and configuration copying. Refused
 * input must give an empty or false result and, in most of these cases, a counted report.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeIndependent.h"
#include "Vision/OrvixVisionLib/Shape/VShapeNone.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include "ReportCapture.h"
#include "ShapeTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace OrvixVisionLib;
using namespace shape_test;

namespace {

// Records the matrix the conveniences build.
class RecordingShape : public VShapeNone
{
public:
    using VShapeBase::train;
    // Overriding one train hides the inherited overloads of that name, so the using declaration
    // above brings them back. Returning true makes a false result from an overload the outcome of
    // its own checks.
    bool train(const VArray& data) override
    {
        ++calls;
        last = data;
        return true;
    }
    // Stays at zero when an overload rejects its input before it reaches the matrix version.
    int calls = 0;
    VArray last;
};

VString temp_file(const QTemporaryDir& dir, const char* name)
{
    return VString((dir.path() + "/" + name).toStdString().c_str());
}

} // namespace

TEST(VShapeBase, NewInstanceCaseRules)
{
    // The list and the factory must agree: each listed name has to build an object that reports
    // that same name. A type added to one and not the other fails here.
    const std::vector<VString> types = VShapeBase::inq_valid_types();
    ASSERT_EQ(types.size(), 13u);
    EXPECT_EQ(types[0], VString("VShapeNone"));
    EXPECT_EQ(types[12], VString("VShapeClusteredTriangulate"));
    for (const VString& type : types) {
        const auto model = VShapeBase::new_instance(type);
        ASSERT_TRUE(model) << type.c_str();
        EXPECT_EQ(model->inq_component_sub_type(), type);
    }
    struct Case
    {
        const char* name;
        bool made;
    };
    // Names must match exactly: a different case, an extra trailing letter or an empty name yields
    // a null pointer and a report.
    const Case cases[] = {{"VShapeNone", true},     {"VShapeIndependent", true}, {"vshapenone", false},
                          {"VShapeNONE", false},    {"", false},                 {"VShapeChainx", false}, {"vshapechain", false}, {"VShapeChain", true}};
    for (const Case& c : cases) {
        ReportCapture capture;
        const auto model = VShapeBase::new_instance(c.name);
        EXPECT_EQ(model != nullptr, c.made) << c.name;
        if (c.made) {
            EXPECT_EQ(model->inq_component_sub_type(), VString(c.name));
            EXPECT_EQ(model->inq_component_name(), VString("VShapeBase"));
            // The shared handle must refer to the same object. The cast to the base type comes
            // first so that both sides are compared as pointers to the same base part.
            EXPECT_EQ(model->inq_shared_this().get(), static_cast<VOptObject*>(model.get()));
        } else {
            EXPECT_TRUE(capture.last().contains("VShapeBase:: new instance -- proposed type is not valid")) << c.name;
        }
    }
}

TEST(VShapeBase, TrainingConveniences)
{
    RecordingShape shape;
    EXPECT_FALSE(shape.train(std::vector<VArray> {}));
    EXPECT_FALSE(shape.train(std::vector<VPoint2DVec> {}));
    // Empty lists are turned away before the matrix version is called.
    EXPECT_EQ(shape.calls, 0);
    {
        ReportCapture capture;
        EXPECT_FALSE(shape.train(std::vector<VArray> {VArray(2, 5), VArray(2, 6)}));
        // The size agrees with itself here, but three rows are not a row of x and a row of y.
        EXPECT_FALSE(shape.train(std::vector<VArray> {VArray(3, 5)}));
        EXPECT_EQ(capture.count(), 2);
        EXPECT_TRUE(capture.last().contains("data must all be the same size and of format 2xN"));
        EXPECT_FALSE(shape.train(std::vector<VPoint2DVec> {VPoint2DVec(2), VPoint2DVec(3)}));
        EXPECT_TRUE(capture.last().contains("all data vectors must be the same size"));
    }
    const VPoint2DVec a(VPoint2D(1, 2), VPoint2D(3, 4), VPoint2D(5, 6));
    VPoint2DVec b(VPoint2D(7, 8), VPoint2D(9, 10), VPoint2D(11, 12));
    // An invalid point is still passed on with its coordinates: rows 2 and 3 of its column hold 9
    // and 10.
    b[1].valid = false;
    EXPECT_TRUE(shape.train(std::vector<VPoint2DVec> {a, b}));
    ASSERT_EQ(shape.last.inq_no_rows(), 6);
    ASSERT_EQ(shape.last.inq_no_cols(), 2);
    // The second shape is column 1, and its values run from 7 to 12 in the order x0, y0, x1, y1,
    // x2, y2, so row r holds 7 + r.
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(shape.last(r, 1), 7.0 + r);
    VArray arr(2, 3);
    arr(0, 2) = 5;
    arr(1, 2) = 6;
    EXPECT_TRUE(shape.train(std::vector<VArray> {arr}));
    // Coordinate c of point k goes to row 2k + c, so the third point of a 2xN array lands in rows
    // 4 and 5.
    EXPECT_EQ(shape.last(4, 0), 5.0);
    EXPECT_EQ(shape.last(5, 0), 6.0);
}

TEST(VShapeNone, FitsMaximaAndCompletesAtTheOrigin)
{
    VShapeNone none;
    ReportCapture capture;
    EXPECT_EQ(none.fit(VConfidenceMaps {}).size(), 0);
    GaussianMap map(VPoint2D(3, 4), 2.0);
    const VPoint2DVec fitted = none.fit(VConfidenceMaps {&map});
    ASSERT_EQ(fitted.size(), 1);
    EXPECT_EQ(fitted[0].x, 3.0);
    std::vector<double> confidences;
    none.fit(VConfidenceMaps {&map}, &confidences);
    ASSERT_EQ(confidences.size(), 1u);
    // The fit lands on the peak of the map, where its value is 1.
    EXPECT_NEAR(confidences[0], 1.0, 1e-9);
    // The fit with no maps above returned an empty shape without a report, unlike the refusals of
    // the trained models.
    EXPECT_EQ(capture.count(), 0);

    VPoint2DVec partial(VPoint2D(3, 4), VPoint2D(5, 6));
    partial[1].valid = false;
    const VPoint2DVec done = none.complete_shape(partial);
    // Known points pass through untouched. The hidden one becomes valid at (0, 0), since this
    // model has no mean to offer.
    EXPECT_EQ(done[0].x, 3.0);
    EXPECT_TRUE(done[1].valid);
    EXPECT_EQ(done[1].x, 0.0);
    EXPECT_EQ(done[1].y, 0.0);
}

TEST(VShapeIndependent, TrainsCompletesAndFits)
{
    ShapeGenerator generator(11);
    VShapeIndependent model;
    const VArray data = generator.data(400);
    ASSERT_TRUE(model.train(data));
    // Training again must replace the distributions, not append to them: 12 points give 24, where
    // appending would give 48.
    ASSERT_TRUE(model.train(data));
    EXPECT_EQ(model.prob_dists.size(), 24u);
    EXPECT_EQ(model.no_points, 12);

    // A complete shape comes back unchanged; a partial one is predicted.
    const VPoint2DVec truth = generator.next();
    EXPECT_TRUE(model.complete_shape(truth) == truth);
    VPoint2DVec partial = truth;
    partial[2].valid = false;
    partial[7].valid = false;
    const VPoint2DVec completed = model.complete_shape(partial);
    EXPECT_TRUE(completed[2].valid);
    EXPECT_LT(std::hypot(completed[2].x - truth[2].x, completed[2].y - truth[2].y), 25.0);

    // Two maps: the completed maxima and the pair (0, 1).
    VShapeIndependent two;
    // Rows 0 to 3 are the first two landmarks, which makes the smallest model that can be fitted.
    two.train(generator.data(50).inq_rows(0, 3));
    MapSet pair(truth.inq(0, 1), 3.0);
    two.fit(pair.pointers());
    EXPECT_EQ(two.inq_no_optimisations(), 2);

    // Maps at the truth: the fit stays near it (the independent prior knows
    // nothing of the factors, so it pulls each point toward its mean alone).
    MapSet maps(truth, 3.0);
    const VPoint2DVec fitted = model.fit(maps.pointers());
    // One optimisation starts from the completed maxima and one from each pair of maps: 12 * 11 /
    // 2 = 66 pairs. With two maps there is one pair, hence the 2 above.
    EXPECT_EQ(model.inq_no_optimisations(), 1 + 66);
    EXPECT_LT(max_distance(fitted, truth), 2.5);
}

TEST(VShapeIndependent, RefusedFitsAndNonFiniteCandidates)
{
    ShapeGenerator generator(3);
    VShapeIndependent model;
    const VPoint2DVec truth = generator.next();
    MapSet maps(truth, 3.0);
    {
        // Untrained, too few maps, more maps than landmarks.
        ReportCapture capture;
        EXPECT_EQ(model.fit(maps.pointers()).size(), 0);
        // Ten rows train five landmarks, so the same 12 maps are now refused for being too many.
        // The model keeps this training for the second half of the test, which uses five maps.
        model.train(generator.data(40).inq_rows(0, 9));
        EXPECT_EQ(model.fit(maps.pointers()).size(), 0);
        EXPECT_EQ(model.fit(VConfidenceMaps {maps.pointers()[0]}).size(), 0);
        EXPECT_EQ(capture.count(), 3);
        // The index relies on the order of the three refusals above; the single map comes last.
        EXPECT_TRUE(capture.inq_messages()[2].contains("need at least two confidence maps"));
    }
    // Costs that are not numbers never win: the maxima come back.
    std::vector<std::unique_ptr<NanMap>> nan_maps;
    VConfidenceMaps list;
    for (int k = 0; k < 5; ++k) {
        // Each map has its own allocation, so the addresses already stored in list stay valid when
        // nan_maps grows. The maps must outlive the fit.
        nan_maps.push_back(std::make_unique<NanMap>(truth[k], 3.0));
        list.push_back(nan_maps.back().get());
    }
    // An ordered comparison with NaN is false, so such a cost cannot count as lower than another.
    // The result is exactly the five centres.
    const VPoint2DVec fitted = model.fit(list);
    EXPECT_TRUE(fitted == truth.inq(0, 4));
}

TEST(VShapeIndependent, XmlRoundTripAndCopyConfig)
{
    ShapeGenerator generator(5);
    VShapeIndependent model;
    model.shape_data_ratio = 0.5;
    model.train(generator.data(100).inq_rows(0, 11));
    QTemporaryDir dir;
    const auto read = round_trip(model, temp_file(dir, "independent.xml"));
    auto* copy = dynamic_cast<VShapeIndependent*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->shape_data_ratio, 0.5);
    ASSERT_EQ(copy->prob_dists.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        // The tolerance matches the six decimals in the file. The spread is compared as a standard
        // deviation, the square root of the variance.
        EXPECT_NEAR(copy->prob_dists[i].inq_mean(), model.prob_dists[i].inq_mean(), 1e-6);
        EXPECT_NEAR(std::sqrt(copy->prob_dists[i].inq_variance()), std::sqrt(model.prob_dists[i].inq_variance()),
                    1e-6);
    }
    // The six written decimals move the optimum by a fraction of a pixel.
    const VPoint2DVec truth = generator.next().inq(0, 5);
    MapSet maps(truth, 3.0);
    EXPECT_LT(max_distance(copy->fit(maps.pointers()), model.fit(maps.pointers())), 0.5);

    VShapeIndependent other;
    other.copy_config(&model);
    EXPECT_EQ(other.shape_data_ratio, 0.5);
    VShapeNone none;
    ReportCapture capture;
    other.copy_config(&none);
    // A null pointer is refused in the same way as a model of another kind, with one report each.
    other.copy_config(nullptr);
    EXPECT_EQ(capture.count(), 2);
    EXPECT_TRUE(capture.last().contains("VShapeIndependent::copy_config -- the pointer is not valid"));
}

TEST(VShapeIndependent, MalformedParametersAreRefused)
{
    ShapeGenerator generator(6);
    VShapeIndependent model;
    model.train(generator.data(30).inq_rows(0, 5));
    // A copy taken before the bad reads, to show that the trained values survive them.
    const std::vector<VProbModelGauss> before = model.prob_dists;
    struct Case
    {
        std::vector<VProbModelGauss> dists;
    };
    // The distributions come in pairs, one for x and one for y, so a single one describes no
    // landmark.
    const Case cases[] = {
        {{VProbModelGauss(0.1, 0.01)}},                                     // an odd count
        {{VProbModelGauss(0.1, 0.01), VProbModelGauss(std::nan(""), 0.1)}}, // a mean that is not a number
        {{VProbModelGauss(0.1, 0.01), VProbModelGauss(0.2, 0.0)}},          // no spread
    };
    for (const Case& c : cases) {
        VXmlDoc doc;
        VXmlNode node(doc, "VShapeIndependentParams");
        node.add_property("prob_dists", c.dists, doc);
        // The node is placed in a document of its own so that inq_root returns it, as it would for
        // a parsed file.
        VXmlDoc holder;
        holder.append_node(node);
        ReportCapture capture;
        EXPECT_FALSE(model.read_params_from_xml(holder.inq_root()));
        EXPECT_EQ(capture.count(), 1);
        // The model must be left as it was, so the values have to be checked before any replaces
        // the trained ones.
        ASSERT_EQ(model.prob_dists.size(), before.size());
        EXPECT_EQ(model.prob_dists[0].inq_mean(), before[0].inq_mean());
    }
}
