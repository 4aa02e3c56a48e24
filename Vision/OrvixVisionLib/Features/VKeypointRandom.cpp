/*
 * Scatters keypoints at random over an image, using its dimensions but not its pixels. The
 * settings arrive through the option table or an XML node, and both routes end by reseeding the
 * generator when the seed is not 0. detect itself does not reseed, so successive calls after one
 * load carry on through the random sequence instead of repeating the same points.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointRandom.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {
constexpr const char* reader = "VKeypointRandom::read_config_from_xml";
}

VKeypointRandom::VKeypointRandom() = default;

VKeypointRandom::~VKeypointRandom() = default;

bool VKeypointRandom::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    opt_parameters[0].SetRange("no_points", 250, 1750, 500);
    // Both bounds are 10, so the border does not vary, while no_points runs over 250, 750, 1250
    // and 1750.
    opt_parameters[1].SetRange("border_size", 10, 10, 1);
    return true;
}

bool VKeypointRandom::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 2) {
        report_diagnostic("VKeypointRandom::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    unsigned int points = no_points;
    opt_parameters[0].GetValue(points);
    no_points = points;
    opt_parameters[1].GetValue(border_size);
    if (seed != 0)
        set_random_seed(seed);
    return true;
}

VXmlNode VKeypointRandom::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "keypoint_config");
    node.add_property("no_points", static_cast<unsigned int>(no_points));
    node.add_property("border_size", border_size);
    node.add_property("seed", static_cast<int>(seed));
    return node;
}

bool VKeypointRandom::read_config_from_xml(const VXmlNode& node)
{
    // Starts from the current count, so a refused value writes back what was there.
    unsigned int points = no_points;
    read_config_value(node, reader, "no_points", points, 0u, 10000000u);
    no_points = points;
    read_config_value(node, reader, "border_size", border_size, -1e6, 1e6);
    int s = seed;
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int before
    // the minus sign is applied.
    read_config_value(node, reader, "seed", s, -2147483647 - 1, 2147483647);
    seed = s;
    if (seed != 0)
        set_random_seed(seed);
    return true;
}

std::vector<VKeypoint> VKeypointRandom::detect(const VImage& image)
{
    std::vector<VKeypoint> keypoints;
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    // The last row and column are rows - 1 and cols - 1; an image without
    // either has no place for a point.
    if (rows <= 0 || cols <= 0)
        return keypoints;
    const double b = border_size;
    // With 100 rows and a border of 10, y is drawn between 10 and 89.
    const double last_row = static_cast<double>(rows - 1);
    const double last_col = static_cast<double>(cols - 1);
    keypoints.reserve(no_points);
    for (uint32_t k = 0; k < no_points; ++k) {
        // Two separate statements fix the drawing order; as constructor arguments the two calls
        // could run in either order and one seed could give different points.
        const double y = random_uniform(b, last_row - b);
        const double x = random_uniform(b, last_col - b);
        keypoints.emplace_back(VPoint2D(x, y), 1.0, 0.0, 0.0, 0);
    }
    return keypoints;
}

} // namespace OrvixVisionLib
