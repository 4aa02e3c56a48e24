/*
 * Runs HeatMapComputer on a small compute graph and compares its maps with reference convolutions
 * worked out by the test. The fixture writes the graph to a temporary folder, and each test builds
 * its own computer from that path. Seeded images go both through compute() and through the test's
 * own mean subtraction, whose result feeds reference_conv with the matching weights. The computer
 * keeps its maps between calls, so the order of compute() calls within a test matters.
 */
#include "AuthoringTools/BodySculpting/Fitting/HeatMapComputer.h"
#include "AuthoringTools/BodySculpting/tests/TinyGraphs.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

using BodySculpting::HeatMapComputer;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VString;
using namespace tiny_graphs;

namespace {

// Unequal sizes, so a map with rows and columns swapped fails the size checks.
constexpr int rows = 6;
constexpr int cols = 7;

// The image with its (0, 0) pixel black.
VImage seeded_image(unsigned seed)
{
    VImage image(rows, cols, 3);
    std::mt19937 random(seed);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        *image.inq_ptr(i) = uint8_t(random() % 256);
    // Blackened after the random fill, so the corner's network input is exactly minus the channel
    // means.
    for (int l = 0; l < 3; ++l)
        *image.inq_ptr(0, 0, l) = 0;
    return image;
}

// The network input the test expects: rows x cols x 3 row-major, each value
// minus its channel's mean in float.
std::vector<float> normalised(const VImage& image)
{
    // Indexed by image layer, with no scaling afterwards: a 0 in layer 0 becomes -123.68.
    const float means[3] = {123.68f, 116.779f, 103.939f};
    std::vector<float> out;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int l = 0; l < 3; ++l)
                out.push_back(float(*image.inq_ptr(y, x, l)) - means[l]);
    return out;
}

// Sizes are asserted first, so a misshapen map ends the helper before any element is read. The
// expected values are interleaved by channel: with 3 channels, y = 1, x = 2, c = 1 is element (1 *
// 7 + 2) * 3 + 1 = 28. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_maps(const VArray& maps, const std::vector<float>& expected, int channels)
{
    ASSERT_EQ(maps.inq_no_rows(), rows);
    ASSERT_EQ(maps.inq_no_cols(), cols);
    ASSERT_EQ(maps.inq_no_layers(), channels);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < channels; ++c)
                ASSERT_NEAR(maps(y, x, c), expected[size_t((y * cols + x) * channels + c)], 1e-4)
                    << y << ", " << x << ", " << c;
}

class HeatMapComputerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(folder.isValid());
        write_zsd(graph_path, pose.graph(), 4);
    }

    // Must stay declared before graph_path, whose initialiser reads the folder's path; members are
    // initialised in declaration order.
    QTemporaryDir folder;
    PoseGraph pose;
    const std::string graph_path = folder.path().toStdString() + "/pe.zsd";
};

} // namespace

TEST_F(HeatMapComputerTest, BlackPixelLosesTheChannelMeans)
{
    // Braces are needed: with parentheses this would declare a function taking a VString.
    HeatMapComputer computer{VString(graph_path)};
    const VImage image = seeded_image(3);
    // The last switch selects the part maps, although they are the first output when several are
    // on.
    computer.compute(image, false, false, false, false, true);
    const VArray part = computer.inq_part_heat_maps();
    expect_maps(part, reference_conv(normalised(image), rows, cols, pose.part), 3);
    // Literal values tie each mean to its layer without relying on normalised().
    EXPECT_FLOAT_EQ(float(part(0, 0, 0)), -123.68f);
    EXPECT_FLOAT_EQ(float(part(0, 0, 1)), -116.779f);
    EXPECT_FLOAT_EQ(float(part(0, 0, 2)), -103.939f);
}

TEST_F(HeatMapComputerTest, OutputsLandInTheirMapsInSwitchOrder)
{
    HeatMapComputer computer{VString(graph_path)};
    // Different seeds let a map kept from the first run be told from a recomputed one.
    const VImage first = seeded_image(5);
    const VImage second = seeded_image(6);
    const std::vector<float> in_first = normalised(first);
    const std::vector<float> in_second = normalised(second);

    // Everything on: five outputs in the order part, polygon, curve,
    // priority, mask.
    computer.compute(first, true, true, true, true, true);
    // The channel counts 3, 2, 4, 5 and 1 all differ, so an output stored in the wrong map already
    // fails the layer check.
    expect_maps(computer.inq_part_heat_maps(), reference_conv(in_first, rows, cols, pose.part), 3);
    expect_maps(computer.inq_polygon_heat_maps(), reference_conv(in_first, rows, cols, pose.polygon), 2);
    expect_maps(computer.inq_curve_heat_maps(), reference_conv(in_first, rows, cols, pose.curve), 4);
    expect_maps(computer.inq_priority_heat_maps(), reference_conv(in_first, rows, cols, pose.priority), 5);
    expect_maps(computer.inq_mask_map(), reference_conv(in_first, rows, cols, pose.mask), 1);

    // Only the mask: one output, into the mask map; the rest keep the first run.
    computer.compute(second, false, false, false, true, false);
    expect_maps(computer.inq_mask_map(), reference_conv(in_second, rows, cols, pose.mask), 1);
    expect_maps(computer.inq_part_heat_maps(), reference_conv(in_first, rows, cols, pose.part), 3);
    expect_maps(computer.inq_curve_heat_maps(), reference_conv(in_first, rows, cols, pose.curve), 4);

    // Part, curve and priority without the polygons: the second output goes
    // to the curve maps, the third to the priority maps.
    computer.compute(second, true, false, true, false, true);
    expect_maps(computer.inq_part_heat_maps(), reference_conv(in_second, rows, cols, pose.part), 3);
    expect_maps(computer.inq_curve_heat_maps(), reference_conv(in_second, rows, cols, pose.curve), 4);
    expect_maps(computer.inq_priority_heat_maps(), reference_conv(in_second, rows, cols, pose.priority), 5);
    // Switched off in both later runs, the polygon maps still hold the first image's result.
    expect_maps(computer.inq_polygon_heat_maps(), reference_conv(in_first, rows, cols, pose.polygon), 2);
}

TEST_F(HeatMapComputerTest, MissingGraphAndGreyImagesRaise)
{
    const std::string missing = folder.path().toStdString() + "/none.zsd";
    try
    {
        // The constructor itself must throw; a try block is used because the message is compared
        // too.
        HeatMapComputer computer{VString(missing)};
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Failed to load compute graph at\n\"" + missing + "\"");
    }

    HeatMapComputer computer{VString(graph_path)};
    // A successful three-channel run comes first, so the state after the refused grey image can be
    // compared with it.
    computer.compute(seeded_image(8), false, false, true, false, false);
    const VArray before = computer.inq_curve_heat_maps();
    VImage grey(rows, cols, 1);
    EXPECT_THROW(computer.compute(grey, false, false, true, false, false), std::runtime_error);
    EXPECT_TRUE(computer.inq_curve_heat_maps() == before);
}
