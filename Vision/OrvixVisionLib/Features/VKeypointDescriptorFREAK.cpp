/*
 * Describes keypoints by 512 brightness comparisons between 43 sampling points laid out in rings,
 * scaled to the keypoint and turned to its estimated orientation. The settings come from the
 * optimiser's parameters, the XML node or set_parameter, and compute checks them before use.
 * compute first picks a scale for each keypoint and drops those that do not fit, then samples the
 * pattern upright to find the orientation, and samples it again, turned, for the comparisons. The
 * samples are read from an integral image built once per call, and the pair tables are fixed, so
 * descriptors made with the same settings can be compared.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorFREAK.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

namespace OrvixVisionLib {

namespace {

constexpr const char* reader = "VKeypointDescriptorFREAK::read_config_from_xml";

constexpr int no_scales = 64;
constexpr int no_orientations = 256;
constexpr int no_points = 43;
constexpr int no_pairs = 512;
constexpr int no_orientation_pairs = 45;

// Points per ring, from the outer ring inwards; the last "ring" is the centre.
constexpr int ring_points[8] = {6, 6, 6, 6, 6, 6, 6, 1};

// The ring radii (the outer point's reach, radius + sigma, is 1) and the
// smoothing of each ring's points.
struct Rings {
    double radius[8];
    double sigma[8];
};

Rings make_rings()
{
    const double big = 2.0 / 3.0;
    const double small = 2.0 / 24.0;
    // The unit is 1/36, so the radii are 24, 18, 13, 9, 6, 4, 3 and 0 thirty-sixths. A sigma is
    // half its ring's radius, and the centre borrows that of the innermost ring because its own
    // radius is 0.
    const double unit = (big - small) / 21.0;
    Rings r{{big, big - 6 * unit, big - 11 * unit, big - 15 * unit, big - 18 * unit, big - 20 * unit, small, 0.0},
            {}};
    for (int i = 0; i < 7; ++i)
        r.sigma[i] = r.radius[i] / 2.0;
    r.sigma[7] = r.radius[6] / 2.0;
    return r;
}

const Rings rings = make_rings();

struct PatternPoint {
    float x, y, sigma;
};

struct PointPair {
    int i, j;
};

// Nine pairs of opposite and second-neighbour points on each of the five
// outer rings: their intensity differences give the keypoint's orientation.
std::array<PointPair, no_orientation_pairs> orientation_pairs()
{
    std::array<PointPair, no_orientation_pairs> pairs{};
    const PointPair ring_pairs[9] = {{0, 3}, {1, 4}, {2, 5}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 0}, {5, 1}};
    // Points are numbered ring by ring from the outside, six to a ring, so pair {0, 3} of ring 2
    // becomes points 12 and 15.
    for (int ring = 0; ring < 5; ++ring)
        for (int k = 0; k < 9; ++k)
            pairs[static_cast<std::size_t>(9 * ring + k)] = {6 * ring + ring_pairs[k].i, 6 * ring + ring_pairs[k].j};
    return pairs;
}

// The 512 comparison pairs: a fixed choice among the 903 pairs (i > j) of
// pattern points, shuffled once from a fixed seed.
const std::array<PointPair, no_pairs>& comparison_pairs()
{
    static const std::array<PointPair, no_pairs> chosen = [] {
        std::vector<PointPair> all;
        for (int i = 1; i < no_points; ++i)
            for (int j = 0; j < i; ++j)
                all.push_back({i, j});
        std::mt19937 engine(43512u);
        // A Fisher-Yates shuffle written out by hand: std::shuffle may give another order with
        // another standard library, which would change the meaning of the descriptor bits.
        for (std::size_t k = all.size() - 1; k > 0; --k)
            std::swap(all[k], all[engine() % (k + 1)]);
        std::array<PointPair, no_pairs> pairs{};
        std::copy_n(all.begin(), no_pairs, pairs.begin());
        return pairs;
    }();
    return chosen;
}

// The 43 pattern points at one scale factor and orientation.
void pattern_points(double scale, double theta, std::array<PatternPoint, no_points>& points)
{
    int index = 0;
    for (int ring = 0; ring < 8; ++ring) {
        const int n = ring_points[ring];
        // Odd rings are turned by half a step, 30 degrees for six points, so that neighbouring
        // rings interleave. The centre also gets an angle, without effect at radius 0.
        const double beta = std::numbers::pi / n * (ring % 2);
        for (int k = 0; k < n; ++k) {
            const double alpha = k * 2 * std::numbers::pi / n + beta + theta;
            points[static_cast<std::size_t>(index++)] = {static_cast<float>(rings.radius[ring] * std::cos(alpha) * scale),
                                                         static_cast<float>(rings.radius[ring] * std::sin(alpha) * scale),
                                                         static_cast<float>(rings.sigma[ring] * scale)};
        }
    }
}

// The mean intensity of the box of half-size sigma around the point (through
// the integral image), or the bilinear value for points finer than half a
// pixel; rounded to the nearest integer.
int mean_intensity(const cv::Mat& grey, const cv::Mat& integral, float kx, float ky, const PatternPoint& p)
{
    const float xf = p.x + kx;
    const float yf = p.y + ky;
    const int x = static_cast<int>(xf);
    const int y = static_cast<int>(yf);
    const float radius = p.sigma;
    // The weights are in 1/1024 per axis, so the four products add up to 1024 * 1024, and half of
    // that is added for rounding. Halfway between pixels of 10 and 20 in one row, rx is 512 and ry
    // 0, which gives 15.
    if (radius < 0.5f) {
        const int rx = static_cast<int>((xf - x) * 1024);
        const int ry = static_cast<int>((yf - y) * 1024);
        const int rx1 = 1024 - rx;
        const int ry1 = 1024 - ry;
        const long long value = static_cast<long long>(rx1) * ry1 * grey.at<uchar>(y, x) +
                                static_cast<long long>(rx) * ry1 * grey.at<uchar>(y, x + 1) +
                                static_cast<long long>(rx1) * ry * grey.at<uchar>(y + 1, x) +
                                static_cast<long long>(rx) * ry * grey.at<uchar>(y + 1, x + 1);
        return static_cast<int>((value + 512 * 1024) / (1024 * 1024));
    }
    // Left and top are rounded and inclusive, right and bottom lie one past the last pixel. For xf
    // = 100 and radius 3 the columns run from 97 up to but not including 104, seven in all. The
    // border margin in compute keeps these indices inside the integral image.
    const int left = static_cast<int>(xf - radius + 0.5f);
    const int top = static_cast<int>(yf - radius + 0.5f);
    const int right = static_cast<int>(xf + radius + 1.5f);
    const int bottom = static_cast<int>(yf + radius + 1.5f);
    const long long sum = static_cast<long long>(integral.at<double>(bottom, right) - integral.at<double>(bottom, left) +
                                                 integral.at<double>(top, left) - integral.at<double>(top, right));
    const long long area = static_cast<long long>(right - left) * (bottom - top);
    return static_cast<int>((sum + area / 2) / area);
}

} // namespace

VKeypointDescriptorFREAK::VKeypointDescriptorFREAK() = default;

VKeypointDescriptorFREAK::~VKeypointDescriptorFREAK() = default;

bool VKeypointDescriptorFREAK::init_opt_parameters()
{
    if (opt_parameters.size() < 4)
        opt_parameters.resize(4);
    // The slot order is shared with update_fom_opt_parameters and set_parameter; the values repeat
    // the member defaults.
    opt_parameters[0].SetRange("orientation_normalised_flag", 1, 1, 1);
    opt_parameters[1].SetRange("scale_normalised_flag", 1, 1, 1);
    opt_parameters[2].SetRange("pattern_scale", 22, 22, 1);
    opt_parameters[3].SetRange("no_octaves", 4, 4, 1);
    return true;
}

bool VKeypointDescriptorFREAK::update_fom_opt_parameters()
{
    // Without init_opt_parameters the four slots read below may not exist.
    if (opt_parameters.size() < 4) {
        report_diagnostic("VKeypointDescriptorFREAK::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    opt_parameters[0].GetValue(orientation_normalised);
    opt_parameters[1].GetValue(scale_normalised);
    opt_parameters[2].GetValue(pattern_scale);
    int octaves = no_octaves;
    opt_parameters[3].GetValue(octaves);
    no_octaves = octaves;
    return true;
}

VXmlNode VKeypointDescriptorFREAK::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "descriptor_config");
    node.add_property("orientation_normalised_flag", orientation_normalised);
    node.add_property("scale_normalised_flag", scale_normalised);
    node.add_property("pattern_scale", pattern_scale);
    node.add_property("no_octaves", static_cast<int>(no_octaves));
    return node;
}

bool VKeypointDescriptorFREAK::read_config_from_xml(const VXmlNode& node)
{
    read_config_value(node, "orientation_normalised_flag", orientation_normalised);
    read_config_value(node, "scale_normalised_flag", scale_normalised);
    // The upper limits here and for the octaves are the ones compute enforces, so the two places
    // must change together.
    read_config_value(node, reader, "pattern_scale", pattern_scale, 1e-3, 1000.0);
    int octaves = no_octaves;
    read_config_value(node, reader, "no_octaves", octaves, 1, 16);
    no_octaves = octaves;
    return true;
}

void VKeypointDescriptorFREAK::set_parameter(int index, double value)
{
    // Numbers are stored without a range check; compute refuses unusable ones later.
    switch (index) {
    case 0:
        orientation_normalised = value > 0.0;
        break;
    case 1:
        scale_normalised = value > 0.0;
        break;
    case 2:
        pattern_scale = value;
        break;
    case 3:
        truncate_to_int(value, no_octaves);
        break;
    default:
        break;
    }
}

void VKeypointDescriptorFREAK::compute(const cv::Mat& grey, std::vector<cv::KeyPoint>& keypoints,
                                       cv::Mat& descriptors) const
{
    // Written as a negated range so that a NaN scale is refused too. no_octaves is a divisor
    // further down and must not be 0. On refusal both outputs are emptied, so to_records yields
    // nothing.
    if (!(pattern_scale > 0.0 && pattern_scale <= 1000.0) || no_octaves < 1 || no_octaves > 16) {
        report_diagnostic("VKeypointDescriptorFREAK::compute -- pattern scale %g or %d octaves cannot be used\n",
                          pattern_scale, no_octaves);
        keypoints.clear();
        descriptors.create(0, descriptor_bytes, CV_8U);
        return;
    }
    // The pattern's reach at every scale: the scale factor grows by
    // 2^(octaves / 64) from one scale to the next.
    const double scale_step = std::pow(2.0, static_cast<double>(no_octaves) / no_scales);
    std::array<double, no_scales> scale_factor{};
    std::array<double, no_scales> reach{};
    for (int s = 0; s < no_scales; ++s) {
        scale_factor[static_cast<std::size_t>(s)] = std::pow(scale_step, s) * pattern_scale;
        // The margin is the farthest box edge rounded up, plus one pixel for the rounding in
        // mean_intensity. At scale 0 and pattern scale 22 it is 23, so in an image 640 wide x must
        // lie between 23 and 617, both excluded. It holds for any orientation because it is
        // measured along the radius.
        double largest = 0.0;
        for (int ring = 0; ring < 8; ++ring)
            largest = std::max(largest,
                               std::ceil((rings.radius[ring] + rings.sigma[ring]) * std::pow(scale_step, s) * pattern_scale) +
                                   1.0);
        reach[static_cast<std::size_t>(s)] = largest;
    }

    // The scale of each keypoint from its size (a fixed size of 3 times the
    // smallest without scale normalisation); keypoints whose pattern leaves
    // the image, or whose position or size is not a number, are dropped.
    const double size_constant = no_scales / (std::numbers::ln2 * no_octaves);
    const auto scale_of = [&](double size) {
        // Inverts the growth of the scale factors. With 4 octaves, size 7 gives 0.5 and scale 0,
        // size 14 gives 16.5 and scale 16, and size 448 gives 96.5, which is cut to 63.
        const double v = std::log(size / smallest_keypoint_size) * size_constant + 0.5;
        // A size of 0 or below has no logarithm: the smallest scale.
        if (!(v >= 0.0))
            return 0;
        return v >= no_scales - 1 ? no_scales - 1 : static_cast<int>(v);
    };
    std::vector<cv::KeyPoint> kept;
    std::vector<int> kept_scale;
    for (const cv::KeyPoint& k : keypoints) {
        // A NaN would pass the border test below, since its comparisons are false.
        if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y))
            continue;
        const int s = scale_of(scale_normalised ? static_cast<double>(k.size) : 3.0 * smallest_keypoint_size);
        const double r = reach[static_cast<std::size_t>(s)];
        if (k.pt.x <= r || k.pt.y <= r || k.pt.x >= grey.cols - r || k.pt.y >= grey.rows - r)
            continue;
        kept.push_back(k);
        // Stays parallel to the kept keypoints, so index r finds both after the swap.
        kept_scale.push_back(s);
    }
    keypoints.swap(kept);
    descriptors.create(static_cast<int>(keypoints.size()), descriptor_bytes, CV_8U);
    // The comparisons below only set bits, and create does not clear the memory.
    descriptors.setTo(cv::Scalar::all(0));
    if (keypoints.empty())
        return;

    cv::Mat integral;
    cv::integral(grey, integral, CV_64F);

    // Orientation weights from the unscaled, unrotated pattern, in 1/4096.
    std::array<PatternPoint, no_points> base{};
    // One set of weights serves all scales: a common factor on them does not alter the direction.
    pattern_points(pattern_scale, 0.0, base);
    const std::array<PointPair, no_orientation_pairs> orientation = orientation_pairs();
    std::array<int, no_orientation_pairs> weight_x{}, weight_y{};
    for (int m = 0; m < no_orientation_pairs; ++m) {
        const PointPair& p = orientation[static_cast<std::size_t>(m)];
        const float dx = base[static_cast<std::size_t>(p.i)].x - base[static_cast<std::size_t>(p.j)].x;
        const float dy = base[static_cast<std::size_t>(p.i)].y - base[static_cast<std::size_t>(p.j)].y;
        const float norm_sq = dx * dx + dy * dy;
        // A pair's weight is its offset divided by the squared length. Outer points 0 and 3 at
        // pattern scale 22 are 29.33 apart in x, which gives 4096 / 29.33 = 139.6, stored as 140.
        weight_x[static_cast<std::size_t>(m)] = static_cast<int>((dx / norm_sq) * 4096.0 + 0.5);
        weight_y[static_cast<std::size_t>(m)] = static_cast<int>((dy / norm_sq) * 4096.0 + 0.5);
    }
    const std::array<PointPair, no_pairs>& pairs = comparison_pairs();

    std::array<PatternPoint, no_points> points{};
    std::array<int, no_points> values{};
    for (int r = 0; r < descriptors.rows; ++r) {
        cv::KeyPoint& k = keypoints[static_cast<std::size_t>(r)];
        const double scale = scale_factor[static_cast<std::size_t>(kept_scale[static_cast<std::size_t>(r)])];
        int theta_index = 0;
        if (!orientation_normalised) {
            k.angle = 0.0f;
        } else {
            pattern_points(scale, 0.0, points);
            for (int i = 0; i < no_points; ++i)
                values[static_cast<std::size_t>(i)] = mean_intensity(grey, integral, k.pt.x, k.pt.y,
                                                                     points[static_cast<std::size_t>(i)]);
            int direction_x = 0;
            int direction_y = 0;
            for (int m = 0; m < no_orientation_pairs; ++m) {
                const PointPair& p = orientation[static_cast<std::size_t>(m)];
                const int delta = values[static_cast<std::size_t>(p.i)] - values[static_cast<std::size_t>(p.j)];
                // A pair pulls towards its brighter point, in proportion to the difference: 100
                // with weight 140 adds 14000 / 2048 = 6. A flat patch leaves both sums 0, and so
                // the angle 0.
                direction_x += delta * weight_x[static_cast<std::size_t>(m)] / 2048;
                direction_y += delta * weight_y[static_cast<std::size_t>(m)] / 2048;
            }
            k.angle = static_cast<float>(std::atan2(static_cast<float>(direction_y), static_cast<float>(direction_x)) *
                                         (180.0 / std::numbers::pi));
            // Rounds to the nearest of 256 steps of about 1.4 degrees. For -90 degrees this gives
            // -64, which the wrap below turns into 192.
            theta_index = k.angle < 0.0f ? static_cast<int>(no_orientations * k.angle * (1 / 360.0) - 0.5)
                                         : static_cast<int>(no_orientations * k.angle * (1 / 360.0) + 0.5);
            if (theta_index < 0)
                theta_index += no_orientations;
            if (theta_index >= no_orientations)
                theta_index -= no_orientations;
        }
        // Sampled with the rounded angle, while the record keeps the exact one.
        pattern_points(scale, theta_index * 2 * std::numbers::pi / no_orientations, points);
        for (int i = 0; i < no_points; ++i)
            values[static_cast<std::size_t>(i)] = mean_intensity(grey, integral, k.pt.x, k.pt.y,
                                                                 points[static_cast<std::size_t>(i)]);
        unsigned char* out = descriptors.ptr<unsigned char>(r);
        for (int n = 0; n < no_pairs; ++n) {
            const PointPair& p = pairs[static_cast<std::size_t>(n)];
            // Equal values set the bit, so a flat patch gives all ones. Bits fill from the lowest:
            // comparison 10 goes to byte 1 with mask 4.
            if (values[static_cast<std::size_t>(p.i)] >= values[static_cast<std::size_t>(p.j)])
                out[n / 8] = static_cast<unsigned char>(out[n / 8] | (1u << (n % 8)));
        }
    }
}

std::vector<VKeypointDescriptor> VKeypointDescriptorFREAK::inq_descriptors(const VImage& image,
                                                                           const std::vector<VKeypoint>& keypoints,
                                                                           VKeypointBase*)
{
    if (keypoints.empty() || image.is_empty())
        return {};
    const cv::Mat grey = grey_mat(image);
    std::vector<cv::KeyPoint> kps = to_cv_keypoints(keypoints);
    cv::Mat descriptors;
    compute(grey, kps, descriptors);
    return to_records(kps, descriptors);
}

} // namespace OrvixVisionLib
