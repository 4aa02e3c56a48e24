/*
 * Turns keypoints of a grey image into 32-byte binary strings, where a bit tells which of two
 * smoothed pixels near the keypoint is darker. inq_descriptors prepares the grey matrix and the
 * OpenCV keypoints, compute filters the keypoints and fills one row for each that is left, and the
 * base class joins the two into records. The table of pixel pairs is built on first use and then
 * shared, so descriptors from different images can be compared bit by bit.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptorBRIEF.h"

#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace OrvixVisionLib {

namespace {

struct BriefTest {
    int x1, y1, x2, y2;
};

// The 256 comparison pairs, drawn once. The Gaussian draws are made here
// (Box-Muller on the Mersenne twister's fixed sequence), not by a library
// distribution, so the pairs are the same with every standard library.
const std::array<BriefTest, 256>& brief_tests()
{
    // The seed, the spread and the order of the draws define what each bit means: changing one of
    // them makes descriptors stored earlier incomparable with new ones.
    static const std::array<BriefTest, 256> tests = [] {
        std::array<BriefTest, 256> t{};
        std::mt19937 engine(20260512u);
        const double sigma = VKeypointDescriptorBRIEF::patch_size / 5.0;
        // Offsets within the patch once the 9 x 9 box is added.
        const int limit = VKeypointDescriptorBRIEF::patch_size / 2 - 1;
        const auto offset = [&] {
            for (;;) {
                // The added 1 keeps u1 above 0, where the logarithm would be infinite.
                const double u1 = (static_cast<double>(engine()) + 1.0) / 4294967297.0;
                const double u2 = static_cast<double>(engine()) / 4294967296.0;
                const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
                const long v = std::lround(z * sigma);
                // With sigma 9.6, z = 1.5 gives 14.4 and is kept as 14; z = 2.5 gives 24, beyond
                // the limit of 23, and is drawn again.
                if (v >= -limit && v <= limit)
                    return static_cast<int>(v);
            }
        };
        for (BriefTest& test : t) {
            // A pair of equal points would compare a box with itself and give a 0 bit for any
            // image.
            do {
                test = {offset(), offset(), offset(), offset()};
            } while (test.x1 == test.x2 && test.y1 == test.y2);
        }
        return t;
    }();
    return tests;
}

} // namespace

VKeypointDescriptorBRIEF::VKeypointDescriptorBRIEF() = default;

VKeypointDescriptorBRIEF::~VKeypointDescriptorBRIEF() = default;

VXmlNode VKeypointDescriptorBRIEF::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "descriptor_config");
}

bool VKeypointDescriptorBRIEF::read_config_from_xml(const VXmlNode&)
{
    return true;
}

void VKeypointDescriptorBRIEF::compute(const cv::Mat& grey, std::vector<cv::KeyPoint>& keypoints,
                                       cv::Mat& descriptors)
{
    // Keep the keypoints whose patch and boxes lie inside the image.
    std::vector<cv::KeyPoint> kept;
    kept.reserve(keypoints.size());
    // Rounding can lift x to cols - 28; the offset of 23 and the box edge of 5 then reach column
    // cols, the last one of the integral image. A NaN position fails the test and is dropped.
    for (const cv::KeyPoint& k : keypoints)
        if (k.pt.x >= border && k.pt.y >= border && k.pt.x < grey.cols - border && k.pt.y < grey.rows - border)
            kept.push_back(k);
    keypoints.swap(kept);
    descriptors.create(static_cast<int>(keypoints.size()), descriptor_bytes, CV_8U);
    if (keypoints.empty())
        return;

    // Box sums through the integral image (doubles hold every sum exactly).
    cv::Mat integral;
    cv::integral(grey, integral, CV_64F);
    constexpr int half = kernel_size / 2;
    const auto box = [&integral](int x, int y) {
        // The integral image has one row and column more than the image, so the box of columns x -
        // 4 to x + 4 lies between its columns x - 4 and x + 5. Sums serve instead of means because
        // the boxes have equal area.
        return integral.at<double>(y + half + 1, x + half + 1) - integral.at<double>(y - half, x + half + 1) -
               integral.at<double>(y + half + 1, x - half) + integral.at<double>(y - half, x - half);
    };
    const std::array<BriefTest, 256>& tests = brief_tests();
    for (int r = 0; r < descriptors.rows; ++r) {
        const cv::KeyPoint& k = keypoints[static_cast<std::size_t>(r)];
        const int x = static_cast<int>(k.pt.x + 0.5f);
        const int y = static_cast<int>(k.pt.y + 0.5f);
        unsigned char* out = descriptors.ptr<unsigned char>(r);
        for (int byte = 0; byte < descriptor_bytes; ++byte) {
            unsigned value = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const BriefTest& t = tests[static_cast<std::size_t>(8 * byte + bit)];
                // Equal sums give 0. Test 10 lands in byte 1 at bit 2 counted from the top, mask
                // 0x20.
                if (box(x + t.x1, y + t.y1) < box(x + t.x2, y + t.y2))
                    value |= 1u << (7 - bit);
            }
            out[byte] = static_cast<unsigned char>(value);
        }
    }
}

std::vector<VKeypointDescriptor> VKeypointDescriptorBRIEF::inq_descriptors(const VImage& image,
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
