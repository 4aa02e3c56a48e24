/*
 * Runs the skin detection on a tiny graph whose answer for a pixel can be worked out by hand: a
 * weighted sum of the three colours, less 10, clipped to 0..255. The fixture writes that graph to
 * a temporary folder. A network is then built from the file's path and needs its session allocated
 * before it can estimate anything. The tests go from the size rule through a direct run to whole
 * photographs and rectangles, then to failures, and finally to the project loading the network
 * from its data folder.
 */
#include "AuthoringTools/BodySculpting/Fitting/VBodySkinDetectionTF.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/tests/TinyGraphs.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include "DataFolderTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

using BodySculpting::VBodySkinDetectionTF;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;
using namespace tiny_graphs;

namespace {

// Quarter weights: every sum is exact, so the final cast's truncation does
// not depend on the order of the sums.
const ConvWeights skin_weights{1, 1, 3, 1, {0.5f, 0.25f, 0.25f}, {-10.0f}};

// What the skin graph makes of one pixel.
int skin_value(int r, int g, int b)
{
    // For (180, 120, 40) this is 90 + 30 + 10 - 10 = 120.
    const double v = 0.5 * r + 0.25 * g + 0.25 * b - 10.0;
    // The cast drops the fraction: (101, 100, 100) gives 90.5 and so 90. Dark colours whose
    // weighted sum is below 10 become 0.
    return v < 0.0 ? 0 : v > 255.0 ? 255 : int(v);
}

// Rows come before columns, so a photograph of 1000 x 600 is made with (600, 1000). With a single
// colour, resampling has nothing to blend, and the expected value holds at whatever size the
// network runs.
VImage uniform_image(int rows, int cols, int r, int g, int b)
{
    VImage image(rows, cols, 3);
    const int colour[3] = {r, g, b};
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                *image.inq_ptr(y, x, l) = uint8_t(colour[l]);
    return image;
}

// Gives each test its own folder with a freshly written graph. The folder is removed again when
// the fixture is destroyed.
class SkinNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a graph file.
        ASSERT_TRUE(folder.isValid());
        write_pb(graph_path, skin_graph(skin_weights));
    }

    // Has to stay declared before graph_path, whose initialiser calls folder.path(); members are
    // initialised in the order of their declaration.
    QTemporaryDir folder;
    const std::string graph_path = folder.path().toStdString() + "/sm.pb";
};

} // namespace

TEST(SkinNetworkSize, LongerSideAtMost400AndSidesCutToMultiplesOf8)
{
    struct Case
    {
        int width, height, network_width, network_height;
    };
    // A side below 8 after scaling is cut to 0: 1001 x 17 scales by 400 / 1001, which leaves a
    // height of about 6.8. Such a 0 means that the image is too small to run.
    const Case cases[] = {
        {1000, 600, 400, 240}, // s = 0.4
        {300, 200, 296, 200},  // s = 1, never enlarged
        {600, 1000, 240, 400}, {400, 400, 400, 400}, {1001, 17, 400, 0}, {7, 9, 0, 8}, {0, 0, 0, 0},
    };
    for (const Case& k : cases)
    {
        // Starting at -1 exposes an output that is never set, also in the cases that expect 0.
        int w = -1, h = -1;
        VBodySkinDetectionTF::inq_network_size(k.width, k.height, w, h);
        EXPECT_EQ(w, k.network_width) << k.width << " x " << k.height;
        EXPECT_EQ(h, k.network_height) << k.width << " x " << k.height;
    }
}

TEST_F(SkinNetworkTest, RunGivesTheGraphsMapOfEveryPixel)
{
    // Both sides are already multiples of 8, and they differ, so that swapped rows and columns
    // would show in the size checks.
    VImage image(16, 24, 3);
    std::mt19937 random(31);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        *image.inq_ptr(i) = uint8_t(random() % 256);
    VBodySkinDetectionTF network{VString(graph_path)};
    // Constructing the network does not allocate a session; this call has to come before the run.
    network.allocate_session();
    const VImage map = network.run(image);
    // The sizes are asserted first because the loop below reads the map at every one of these
    // positions.
    ASSERT_EQ(map.inq_no_rows(), 16);
    ASSERT_EQ(map.inq_no_cols(), 24);
    ASSERT_EQ(map.inq_no_layers(), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(*map.inq_ptr(y, x, 0),
                      skin_value(*image.inq_ptr(y, x, 0), *image.inq_ptr(y, x, 1), *image.inq_ptr(y, x, 2)))
                << y << ", " << x;
}

TEST_F(SkinNetworkTest, WholeImageAndRectangleReachingOutside)
{
    VBodySkinDetectionTF network{VString(graph_path)};
    network.allocate_session();
    const int expected = skin_value(180, 120, 40);

    // 1000 x 600 runs at 400 x 240 and comes back at the photograph's size.
    const VImage whole = network.detect_skin(uniform_image(600, 1000, 180, 120, 40), VRect());
    ASSERT_EQ(whole.inq_no_rows(), 600);
    ASSERT_EQ(whole.inq_no_cols(), 1000);
    ASSERT_EQ(whole.inq_no_layers(), 1);
    EXPECT_EQ(*whole.inq_ptr(300, 500, 0), expected);
    EXPECT_EQ(*whole.inq_ptr(0, 0, 0), expected);

    // A rectangle from (200, 120) to (400, 300) over a 300 x 200 photograph:
    // only its part inside, columns 200..299 and rows 120..199, is estimated.
    const VImage part = network.detect_skin(uniform_image(200, 300, 180, 120, 40),
                                            VRect(VPoint2D(200, 120), VPoint2D(400, 300)));
    ASSERT_EQ(part.inq_no_rows(), 200);
    ASSERT_EQ(part.inq_no_cols(), 300);
    ASSERT_EQ(part.inq_no_layers(), 1);
    // The part inside is 100 x 80, which the size rule turns into 96 x 80, so the crop is
    // resampled on the way in and back.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
        {
            // The lower bounds are enough, since the photograph itself ends at column 299 and row
            // 199.
            const bool inside = x >= 200 && y >= 120;
            // Inside, the resampled crop away from its own border.
            const bool interior = x > 201 && x < 298 && y > 121 && y < 198;
            if (!inside)
            {
                ASSERT_EQ(*part.inq_ptr(y, x, 0), 0) << y << ", " << x;
            }
            else if (interior)
            {
                // The two outermost rows and columns on each side of the crop are left unchecked,
                // so exact equality is asked only for columns 202..297 and rows 122..197.
                ASSERT_EQ(*part.inq_ptr(y, x, 0), expected) << y << ", " << x;
            }
        }
}

TEST_F(SkinNetworkTest, FailuresRaiseOrAreReported)
{
    VBodySkinDetectionTF network{VString(graph_path)};
    // No session.
    EXPECT_THROW(network.detect_skin(uniform_image(64, 64, 1, 2, 3), VRect()), std::runtime_error);

    // A graph whose input has another name: the run fails and raises.
    tensorflow::GraphDef other = skin_graph(skin_weights);
    // The node and the reference to it are renamed together. The graph stays consistent and its
    // session can be allocated; the mismatch only shows when the network is run.
    other.mutable_node(0)->set_name("pixels");
    other.mutable_node(1)->set_input(0, "pixels");
    write_pb(folder.path().toStdString() + "/other.pb", other);
    VBodySkinDetectionTF renamed{VString(folder.path().toStdString() + "/other.pb")};
    renamed.allocate_session();
    EXPECT_THROW(renamed.detect_skin(uniform_image(64, 64, 1, 2, 3), VRect()), std::runtime_error);

    // Too small for the network, and a rectangle outside the photograph:
    // reported, a map of zeros, no run.
    network.allocate_session();
    // Created after the two throwing calls, so that only reports from the calls below are counted.
    ReportCapture reports;
    // Five rows are cut to a network height of 0. Had the graph run, this colour would give 190,
    // so a sum of 0 tells the two outcomes apart.
    const VImage tiny = network.detect_skin(uniform_image(5, 40, 200, 200, 200), VRect());
    const VImage outside =
        network.detect_skin(uniform_image(64, 64, 200, 200, 200), VRect(VPoint2D(100, 100), VPoint2D(120, 130)));
    EXPECT_EQ(reports.inq_messages().filter("VBodySkinDetectionTF::detect_skin").size(), 2);
    for (const VImage* map : {&tiny, &outside})
    {
        EXPECT_EQ(map->inq_no_layers(), 1);
        EXPECT_EQ(map->inq_sum(), 0);
    }
    // The empty map still has the size of the photograph, not of the network or the rectangle.
    EXPECT_EQ(tiny.inq_no_rows(), 5);
    EXPECT_EQ(outside.inq_no_cols(), 64);
}

TEST_F(SkinNetworkTest, ProjectLoadsTheSkinNetworkFromTheDataFolder)
{
    const VImage photo = uniform_image(40, 30, 90, 80, 70);
    {
        // The data folder has to be in place before the project is constructed, because the
        // constructor loads the network.
        ScopedDataFolder data(folder.path());
        BodySculpting::BodyModelProject project(photo);
        // Must be fatal, as the next line dereferences the pointer.
        ASSERT_NE(project.inq_skin_model(), nullptr);
        EXPECT_TRUE(project.inq_skin_model()->is_allocated());
    }
    // A container that cannot be read: reported, no network.
    QTemporaryDir damaged;
    // Written to a folder of its own, so that the fixture's good sm.pb is not there to be found
    // instead.
    write_file_bytes(damaged.path().toStdString() + "/sm.zsd", Bytes{'!', '#', 'Z', 'S', 'D', ' ', '\n', '\0', 0, 0, 0, 9});
    {
        ScopedDataFolder data(damaged.path());
        ReportCapture reports;
        BodySculpting::BodyModelProject project(photo);
        // A failed load does not stop the construction: the project exists, with a null skin model
        // that its users have to check for.
        EXPECT_EQ(project.inq_skin_model(), nullptr);
        EXPECT_EQ(reports.inq_messages().filter("the skin network could not be loaded").size(), 1);
    }
}
