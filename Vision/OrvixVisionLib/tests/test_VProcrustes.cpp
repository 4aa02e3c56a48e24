#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Shape/VKProcrustes.h"
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include "ReportCapture.h"
#include "ShapeTestSupport.h"
#include "XmlTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;
using namespace shape_test;

namespace {

VArray moved(const VArray& shape, double angle, double scale, double tx, double ty)
{
    return VTransform2DSim(angle, scale, tx, ty).apply(shape);
}

void expect_normalised(const VArray& shape)
{
    double sx = 0, sy = 0;
    for (int k = 0; k < shape.inq_no_cols(); ++k) {
        sx += shape(0, k);
        sy += shape(1, k);
    }
    EXPECT_NEAR(sx, 0.0, 1e-12);
    EXPECT_NEAR(sy, 0.0, 1e-12);
    EXPECT_NEAR(shape.inq_frobenius_norm(), 1.0, 1e-12);
}

// Three shape families of six landmarks: a hexagon, a flattened arrow and a
// zig-zag line, each under random similarities and slight noise.
VArray three_families(int per_family, unsigned seed, std::vector<int>& family)
{
    const double shapes[3][12] = {
        {1, 0, 0.5, 0.87, -0.5, 0.87, -1, 0, -0.5, -0.87, 0.5, -0.87},
        {2, 0, 0, 0.3, -1, 0.8, -0.6, 0, -1, -0.8, 0, -0.3},
        {-1.5, 0.4, -0.9, -0.4, -0.3, 0.4, 0.3, -0.4, 0.9, 0.4, 1.5, -0.4},
    };
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> normal;
    VArray data(12, 3 * per_family);
    family.clear();
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < per_family; ++i) {
            const int j = f * per_family + i;
            const VTransform2DSim t(3.0 * uniform(engine), 20.0 + 5.0 * uniform(engine), 100 * uniform(engine),
                                    100 * uniform(engine));
            for (int k = 0; k < 6; ++k) {
                const VPoint2D p = t.apply(VPoint2D(shapes[f][2 * k], shapes[f][2 * k + 1]));
                data(2 * k, j) = p.x + 0.2 * normal(engine);
                data(2 * k + 1, j) = p.y + 0.2 * normal(engine);
            }
            family.push_back(f);
        }
    }
    return data;
}

} // namespace

TEST(VProcrustes, CopiesUnderSimilaritiesAlignOntoTheTemplate)
{
    const VArray base = VProcrustes::points_to_array(base_shape());
    std::vector<VArray> shapes = {base, moved(base, 0.7, 2.5, 30, -12), moved(base, -2.0, 0.3, -400, 7),
                                  moved(base, 3.0, 11.0, 1e3, 1e3)};
    VProcrustes procrustes(shapes);
    const VArray t = procrustes.inq_template_array();
    expect_normalised(t);
    for (const VArray& s : shapes)
        EXPECT_TRUE(procrustes.align(s).is_equal_within(t, 1e-9));
    // Point vectors and the 2D x N matrix form agree with the array form.
    const VPoint2DVec aligned = procrustes.align(VProcrustes::array_to_points(shapes[2]));
    EXPECT_LT(max_distance(aligned, procrustes.inq_template()), 1e-9);
    VArray matrix(24, 2);
    matrix.set_col(0, VProcrustes::shape_to_column(shapes[1]));
    matrix.set_col(1, VProcrustes::shape_to_column(shapes[3]));
    const VArray am = procrustes.align(matrix);
    ASSERT_EQ(am.inq_no_rows(), 24);
    for (int j = 0; j < 2; ++j)
        EXPECT_TRUE(VProcrustes::column_to_shape(am, j).is_equal_within(t, 1e-9));
}

TEST(VProcrustes, TrainingCases)
{
    const VPoint2DVec base = base_shape();
    {
        // Identical shapes give their normalised copy.
        std::vector<VArray> same(3, VProcrustes::points_to_array(base));
        VProcrustes p(same);
        EXPECT_TRUE(p.inq_template_array().is_equal_within(
            VProcrustes::normalise_shape(VProcrustes::points_to_array(base)), 1e-12));
    }
    {
        // No passes: the normalised first array; the list is untouched.
        std::vector<VArray> list = {VProcrustes::points_to_array(base) * 3.0, VProcrustes::points_to_array(base)};
        const VArray first = list[0];
        VProcrustes p;
        p.no_iteration = 0;
        p.train(list);
        EXPECT_TRUE(list[0] == first);
        EXPECT_TRUE(p.inq_template_array().is_equal_within(VProcrustes::normalise_shape(first), 1e-12));
    }
    {
        // Point vectors: the one with most valid points seeds; the first among equals.
        VPoint2DVec a = base, b = base * 2.0, c = base * 3.0;
        a[0].valid = false;
        b[1].valid = false;
        VProcrustes p;
        p.no_iteration = 0;
        p.train(std::vector<VPoint2DVec> {a, b, c});
        EXPECT_LT(max_distance(p.inq_template(), VProcrustes::normalise_shape(c)), 1e-12);
        p.train(std::vector<VPoint2DVec> {a, b});
        EXPECT_LT(max_distance(p.inq_template(), VProcrustes::normalise_shape(a)), 1e-12);
        EXPECT_FALSE(p.inq_template()[0].valid);
    }
    {
        // The matrix form: empty is refused with the template kept.
        VProcrustes p(VArray(24, 0));
        ReportCapture capture;
        p.train(VArray());
        EXPECT_TRUE(capture.last().contains("VProcrustes::train -- the data matrix is empty"));
        EXPECT_EQ(p.inq_template().size(), 0);
    }
}

TEST(VProcrustes, AlignmentRefusalsAndInvalidPoints)
{
    const VPoint2DVec base = base_shape();
    {
        // Before training a 2 x D array comes back unchanged; a matrix is refused.
        VProcrustes p;
        const VArray a = VProcrustes::points_to_array(base);
        EXPECT_TRUE(p.align(a) == a);
        ReportCapture capture;
        EXPECT_TRUE(p.align(VArray(24, 3)).is_empty());
        EXPECT_TRUE(capture.last().contains("VProcrustes::align -- data must be 2xD or 2D x N"));
    }
    std::vector<VPoint2DVec> list = {base, base * 2.0};
    VProcrustes p(list);
    {
        ReportCapture capture;
        EXPECT_TRUE(p.align(VArray(10, 4)).is_empty());
        EXPECT_TRUE(capture.last().contains("data must be 2xD or 2D x N"));
    }
    // Invalid points come back as (0, 0) invalid and do not move the fit.
    VPoint2DVec shape = VTransform2DSim(0.4, 1.7, 5, 6) * base;
    shape[3] = VPoint2D(1e6, -1e6);
    shape[3].valid = false;
    const VPoint2DVec aligned = p.align(shape);
    EXPECT_FALSE(aligned[3].valid);
    EXPECT_EQ(aligned[3].x, 0.0);
    EXPECT_EQ(aligned[3].y, 0.0);
    for (int k = 0; k < 12; ++k) {
        if (k != 3) {
            EXPECT_NEAR(aligned[k].x, p.inq_template()[k].x, 1e-9);
            EXPECT_NEAR(aligned[k].y, p.inq_template()[k].y, 1e-9);
        }
    }
}

TEST(VProcrustes, DegenerateShapesStayFiniteAndOtherCountsAreRefused)
{
    // Coincident points and a point vector with no valid point normalise to
    // themselves instead of dividing by zero.
    VPoint2DVec same(VPoint2D(3, 4), VPoint2D(3, 4), VPoint2D(3, 4));
    EXPECT_TRUE(VProcrustes::normalise_shape(same) == same);
    VPoint2DVec none(3);
    EXPECT_TRUE(VProcrustes::normalise_shape(none) == none);
    EXPECT_TRUE(VProcrustes::normalise_shape(VArray(2, 3)) == VArray(2, 3));

    // A landmark valid in no training shape keeps its template point.
    VPoint2DVec a = base_shape(), b = base_shape() * 2.0;
    a[5].valid = false;
    b[5].valid = false;
    VProcrustes p(std::vector<VPoint2DVec> {a, b});
    EXPECT_FALSE(p.inq_template().inq_has_nan());
    EXPECT_FALSE(p.inq_template()[5].valid);

    // Shapes of another landmark count are refused; the template stays.
    const VPoint2DVec before = p.inq_template();
    ReportCapture capture;
    p.train(std::vector<VPoint2DVec> {base_shape(), VPoint2DVec(VPoint2D(0, 0), VPoint2D(1, 1))});
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(p.inq_template() == before);
    std::vector<VArray> arrays = {VArray(2, 4), VArray(2, 5)};
    p.train(arrays);
    EXPECT_TRUE(p.inq_template() == before);
}

TEST(VProcrustes, XmlRoundTripThroughTheFactory)
{
    std::vector<VPoint2DVec> list = {base_shape(), VTransform2DSim(1, 2, 3, 4) * base_shape()};
    VProcrustes p(list);
    p.no_iteration = 7;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto read = round_trip(p, VString((dir.path() + "/procrustes.xml").toStdString().c_str()));
    const auto* q = dynamic_cast<VProcrustes*>(read.get());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->no_iteration, 7u);
    EXPECT_LT(max_distance(q->inq_template(), p.inq_template()), 1e-6);

    // A template with a value that is not a number is refused.
    VXmlDoc doc;
    VXmlNode node(doc, "VProcrustesParams");
    VPoint2DVec bad = base_shape();
    bad[2].x = std::nan("");
    node.add_property("template", bad, doc);
    ParsedNode parsed(node);
    VProcrustes r = *q;
    ReportCapture capture;
    EXPECT_TRUE(r.read_params_from_xml(parsed.root));
    EXPECT_TRUE(r.inq_template() == q->inq_template());
    EXPECT_EQ(capture.count(), 1);
}

TEST(VKProcrustes, ThreePoseClustersAreRecovered)
{
    // k-means starts from a random permutation of the thread's generator.
    set_random_seed(1);
    std::vector<int> family;
    const VArray data = three_families(120, 5, family);
    VKProcrustes k;
    k.min_examples_per_cluster = 40;
    k.train(data);
    ASSERT_EQ(k.inq_no_templates(), 3);
    for (int t = 0; t < 3; ++t)
        expect_normalised(k.inq_template_array(t));
    VArray labels;
    const VArray aligned = k.align(data, labels);
    ASSERT_EQ(labels.inq_no_cols(), 360);
    // Every family maps onto one cluster, and the three onto different ones.
    std::vector<int> cluster_of(3, -1);
    for (int j = 0; j < 360; ++j) {
        int& c = cluster_of[static_cast<std::size_t>(family[static_cast<std::size_t>(j)])];
        if (c < 0)
            c = static_cast<int>(labels(0, j));
        EXPECT_EQ(static_cast<int>(labels(0, j)), c) << j;
    }
    EXPECT_NE(cluster_of[0], cluster_of[1]);
    EXPECT_NE(cluster_of[1], cluster_of[2]);
    EXPECT_NE(cluster_of[0], cluster_of[2]);
    // A partial shape finds its family's cluster.
    VPoint2DVec partial = VProcrustes::array_to_points(VProcrustes::column_to_shape(data, 250));
    partial[0].valid = false;
    partial[4].valid = false;
    EXPECT_EQ(static_cast<int>(k.inq_cluster_index(partial)), cluster_of[2]);
}

TEST(VKProcrustes, TrainingSizesAndPruning)
{
    // k-means starts from a random permutation of the thread's generator.
    set_random_seed(1);
    std::vector<int> family;
    const VArray data = three_families(67, 9, family); // 201 shapes
    {
        VKProcrustes k;
        ReportCapture capture;
        k.train(data.inq_cols(0, 198));
        EXPECT_TRUE(capture.last().contains("VKProcrustes::train -- insuffient examples for desired cluster size"));
        EXPECT_EQ(k.inq_no_templates(), 0);
    }
    {
        // 200 are accepted; clusters of 67 members fall below 100 and are
        // pruned until the one left holds them all.
        VKProcrustes k;
        k.train(data.inq_cols(0, 199));
        EXPECT_EQ(k.inq_no_templates(), 1);
    }
    {
        // Without refinement passes no labels exist: every cluster is pruned.
        VKProcrustes k;
        k.no_iterations = 0;
        k.min_examples_per_cluster = 10;
        k.train(data);
        EXPECT_EQ(k.inq_no_templates(), 0);
    }
}

TEST(VKProcrustes, QueriesAndXml)
{
    // k-means starts from a random permutation of the thread's generator.
    set_random_seed(1);
    std::vector<int> family;
    const VArray data = three_families(60, 3, family);
    VKProcrustes k;
    k.min_examples_per_cluster = 20;
    k.train(data);
    ASSERT_EQ(k.inq_no_templates(), 3);

    struct Case
    {
        int valid;
        int length;
        const char* message;
    };
    const Case cases[] = {
        {2, 6, "the input vector does not have enough defined points"},
        {3, 6, nullptr},
        {6, 5, "VKProcustes::inq_cluster_index -- the input vector is not the correct length"},
    };
    for (const Case& c : cases) {
        VPoint2DVec shape = VProcrustes::array_to_points(VProcrustes::column_to_shape(data, 130)).inq(0, c.length - 1);
        for (int i = c.valid; i < shape.size(); ++i)
            shape[i].valid = false;
        ReportCapture capture;
        const unsigned index = k.inq_cluster_index(shape);
        if (c.message) {
            EXPECT_EQ(index, 0u);
            EXPECT_TRUE(capture.last().contains(c.message)) << c.message;
        } else {
            EXPECT_EQ(capture.count(), 0);
        }
    }
    {
        ReportCapture capture;
        EXPECT_EQ(k.inq_template(-1).size(), 0);
        EXPECT_TRUE(k.inq_template_array(3).is_empty());
        EXPECT_EQ(capture.count(), 2);
    }

    // Parameters round trip to the six decimals of the writer.
    QTemporaryDir dir;
    const VString xml((dir.path() + "/k.xml").toStdString().c_str());
    ParsedNode params(k.write_params_to_xml(xml));
    ParsedNode config(k.write_config_to_xml());
    VKProcrustes r;
    EXPECT_TRUE(r.read_config_from_xml(config.root));
    EXPECT_TRUE(r.read_params_from_xml(params.root));
    EXPECT_EQ(r.min_examples_per_cluster, 20);
    ASSERT_EQ(r.inq_no_templates(), 3);
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(r.inq_template_array(t).is_equal_within(k.inq_template_array(t), 1e-6));

    // Two equal templates: a shape is assigned to the lower index.
    VXmlDoc doc;
    VXmlNode twin(doc, "VKProcrustesParams");
    twin.add_property("no_templates", 2);
    twin.add_property("template_0", k.inq_template(1), doc);
    twin.add_property("template_1", k.inq_template(1), doc);
    ParsedNode parsed_twin(twin);
    ASSERT_TRUE(r.read_params_from_xml(parsed_twin.root));
    int index = -1;
    r.align_to_nearest_template(VProcrustes::column_to_shape(data, 70), index);
    EXPECT_EQ(index, 0);

    // A declared template that is missing refuses the read and keeps the list.
    VXmlNode missing(doc, "VKProcrustesParams");
    missing.add_property("no_templates", 3);
    missing.add_property("template_0", k.inq_template(0), doc);
    ParsedNode parsed_missing(missing);
    ReportCapture capture;
    EXPECT_FALSE(r.read_params_from_xml(parsed_missing.root));
    EXPECT_EQ(r.inq_no_templates(), 2);
}
