/*
 * Compares unsharp masking with the same steps written directly in OpenCV. A seeded picture goes
 * through the library and, as a byte matrix, through the reference, and the two results must agree
 * in every pixel. One and three layers, the form that sharpens a single colour layer, the image
 * form, neutral settings and refused inputs are covered.
 */
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Learning/VUnsharpMask.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <QDir>

#include <opencv2/imgproc.hpp>

#include <random>

using namespace OrvixVisionLib;

namespace {

// A smooth random picture of byte values with some edges.
VArray picture(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> noise(-20, 20);
    VArray a(rows, cols, layers);
    // The right part is brighter, 180 against 60, which gives the mask an edge to sharpen. In
    // layer 2 it reaches 180 + 60 + 20 = 260, hence the clamp to 255.
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                a(r, c, l) = std::clamp((c > cols / 2 ? 180 : 60) + 30 * l + noise(engine), 0, 255);
    return a;
}

// The sharpening steps written out with OpenCV on a byte matrix.
cv::Mat reference_sharpen(const cv::Mat& image, double sigma, double threshold, double amount)
{
    cv::Mat blurred;
    // With an empty size OpenCV derives the kernel size from sigma.
    cv::GaussianBlur(image, blurred, cv::Size(), sigma, sigma);
    // OpenCV evaluates abs of a matrix difference as absdiff, so pixels darker than their blur are
    // not cut to 0 before the comparison.
    const cv::Mat low_contrast = cv::abs(image - blurred) < threshold;
    // A pixel of 100 with blur 90 and amount 1 becomes 200 - 90 = 110. Results beyond the byte
    // range saturate. The masked copy has to follow, since it puts the input back where the
    // contrast is too low.
    cv::Mat sharpened = image * (1 + amount) + blurred * (-amount);
    image.copyTo(sharpened, low_contrast);
    return sharpened;
}

// The layers of an array as a byte matrix in layer order.
cv::Mat bytes_of_layers(const VArray& a)
{
    std::vector<cv::Mat> planes;
    for (int l = 0; l < a.inq_no_layers(); ++l) {
        // The cast to uchar drops fractions, so the array must hold whole values from 0 to 255, as
        // picture makes them.
        cv::Mat plane(a.inq_no_rows(), a.inq_no_cols(), CV_8U);
        for (int r = 0; r < a.inq_no_rows(); ++r)
            for (int c = 0; c < a.inq_no_cols(); ++c)
                plane.at<uchar>(r, c) = static_cast<uchar>(a(r, c, l));
        planes.push_back(plane);
    }
    cv::Mat merged;
    cv::merge(planes, merged);
    return merged;
}

void expect_equals_bytes(const VArray& result, const cv::Mat& expected)
{
    ASSERT_EQ(result.inq_no_rows(), expected.rows);
    ASSERT_EQ(result.inq_no_cols(), expected.cols);
    ASSERT_EQ(result.inq_no_layers(), expected.channels());
    // OpenCV stores the channels of a pixel side by side: with 3 channels, layer 1 of column 2 is
    // byte 2 * 3 + 1 = 7 of its row.
    for (int r = 0; r < expected.rows; ++r)
        for (int c = 0; c < expected.cols; ++c)
            for (int l = 0; l < expected.channels(); ++l)
                ASSERT_EQ(result(r, c, l), expected.ptr<uchar>(r)[c * expected.channels() + l]) << r << "," << c;
}

} // namespace

class VUnsharpMaskTest : public TemporaryFolderTest
{
};

TEST_F(VUnsharpMaskTest, EqualsTheStepsWrittenWithOpenCvAndWritesNoFile)
{
    // The current folder is a fresh one, so any file written there shows.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    struct Case
    {
        int layers;
        double sigma, threshold, amount;
    };
    const Case cases[] = {{1, 1.0, 5.0, 1.0}, {3, 2.0, 3.0, 0.6}, {1, 0.8, 0.5, 2.5}, {3, 1.4, 10.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        const VArray input = picture(17, 23, c.layers, 5);
        ReportCapture capture;
        const VArray result = unsharp_mask(input, c.sigma, c.threshold, c.amount, false);
        EXPECT_EQ(capture.inq_messages().front(), QString::asprintf("Amount = %f\n", c.amount));
        expect_equals_bytes(result, reference_sharpen(bytes_of_layers(input), c.sigma, c.threshold, c.amount));
    }

    // Only the Cb layer of the YCrCb form, converted with OpenCV here.
    const VArray rgb = picture(15, 19, 3, 6);
    cv::Mat ycrcb;
    cv::cvtColor(bytes_of_layers(rgb), ycrcb, cv::COLOR_RGB2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycrcb, planes);
    // The planes come in the order Y, Cr, Cb, so index 2 is Cb. The other two go back unchanged.
    planes[2] = reference_sharpen(planes[2], 1.2, 2.0, 1.5);
    cv::merge(planes, ycrcb);
    cv::Mat expected;
    cv::cvtColor(ycrcb, expected, cv::COLOR_YCrCb2RGB);
    expect_equals_bytes(unsharp_mask(rgb, 1.2, 2.0, 1.5, true), expected);

    // The image form gives the same pixels.
    const VImage image_result = unsharp_mask(VImage(rgb), 1.0, 5.0, 1.0, false);
    EXPECT_EQ(VArray(image_result), unsharp_mask(rgb, 1.0, 5.0, 1.0, false));

    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_TRUE(QDir::setCurrent(previous));
}

TEST(VUnsharpMask, EdgeCases)
{
    // The added 0.4 makes input and byte form differ: where nothing is sharpened, the result must
    // equal the byte form, not the input.
    const VArray input = picture(12, 12, 1, 7) + 0.4;
    const VArray bytes = VArray(input.to_cv_mat_uchar());
    struct Case
    {
        const char* what;
        VArray image;
        double threshold, amount;
        VArray expected;
    };
    VArray uniform(9, 9, 3);
    for (int i = 0; i < uniform.inq_no_elements(); ++i)
        uniform(i) = 77;
    // Amount 0 leaves 1 * image. Byte differences reach 255 at most, so a threshold of 256 keeps
    // every pixel. On the uniform image threshold 0 keeps none, yet 3 * 77 - 2 * 77 is 77 again.
    const Case cases[] = {
        {"no amount", input, 5.0, 0.0, bytes},
        {"threshold above 255", input, 256.0, 3.0, bytes},
        {"uniform", uniform, 0.0, 2.0, uniform},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unsharp_mask(c.image, 1.0, c.threshold, c.amount, false), c.expected) << c.what;

    ReportCapture capture;
    EXPECT_TRUE(unsharp_mask(VArray(4, 4, 2), 1.0, 5.0, 1.0, false).is_empty());
    EXPECT_EQ(capture.last(), "VUnsharpMask::apply -- the input must hold one or three layers\n");
    EXPECT_TRUE(unsharp_mask(VArray(4, 4, 1), 1.0, 5.0, 1.0, true).is_empty());
    EXPECT_EQ(capture.last(), "VUnsharpMask::apply -- the input must hold three layers\n");
}
