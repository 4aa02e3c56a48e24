/*
 * Sharpens images by adding back their difference from a Gaussian blur wherever that difference
 * reaches a threshold. VUnsharpMask::apply checks the layers, converts to bytes and hands an
 * OpenCV matrix to sharpen, holding either the whole input or one layer of its YCrCb form, which
 * is then put back and converted to RGB. The free functions build a temporary VUnsharpMask for
 * each call.
 */
#include "Vision/OrvixVisionLib/Learning/VUnsharpMask.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace OrvixVisionLib {

namespace {

constexpr int rgb_to_ycrcb = 7;
constexpr int ycrcb_to_rgb = 9;
// The YCrCb layer that is sharpened (Cb).
constexpr int sharpened_layer = 2;

// The masked unsharp step on an 8-bit matrix of 1 or 3 channels.
cv::Mat sharpen(const cv::Mat& working, double sigma, double threshold, double amount)
{
    cv::Mat blurred;
    // The zero kernel size makes OpenCV derive it from sigma, which must therefore be positive.
    cv::GaussianBlur(working, blurred, cv::Size(0, 0), sigma, sigma);
    cv::Mat difference;
    cv::absdiff(working, blurred, difference);
    cv::Mat low_contrast;
    // Compared per channel, so one channel of a pixel may be sharpened while another keeps its
    // value.
    cv::compare(difference, cv::Scalar::all(threshold), low_contrast, cv::CMP_LT);
    cv::Mat sharpened;
    // Equals working + amount * (working - blurred), saturated to bytes: with amount 1, 100 over a
    // blur of 90 gives 110, and 250 over 230 gives 255.
    cv::addWeighted(working, 1.0 + amount, blurred, -amount, 0.0, sharpened);
    // Has to follow addWeighted, which would otherwise overwrite the restored values.
    working.copyTo(sharpened, low_contrast);
    return sharpened;
}

} // namespace

VUnsharpMask::VUnsharpMask(double blur_sigma_in, double threshold_in, double amount_in, bool only_y_channel_in)
    : blur_sigma(blur_sigma_in), threshold(threshold_in), amount(amount_in), only_y_channel(only_y_channel_in)
{
}

VUnsharpMask::~VUnsharpMask() = default;

VXmlNode VUnsharpMask::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VUnsharpMask");
    node.add_property("blur_sigma", blur_sigma);
    node.add_property("threshold", threshold);
    node.add_property("amount", amount);
    node.add_property("only_y_channel", only_y_channel);
    return node;
}

bool VUnsharpMask::read_config_from_xml(const VXmlNode& node)
{
    // These names must match those in write_config_to_xml; a mismatch would go unnoticed, as the
    // result is true regardless.
    node.inq_prop_val("blur_sigma", blur_sigma);
    node.inq_prop_val("threshold", threshold);
    node.inq_prop_val("amount", amount);
    node.inq_prop_val("only_y_channel", only_y_channel);
    return true;
}

VArray VUnsharpMask::apply(const VArray& input) const
{
    report_message("Amount = %f\n", amount);
    const int layers = input.inq_no_layers();
    if (input.is_empty() || input.inq_no_dims() > 3 || (layers != 1 && layers != 3) ||
        (only_y_channel && layers != 3)) {
        report_diagnostic("VUnsharpMask::apply -- the input must hold %s\n",
                          only_y_channel ? "three layers" : "one or three layers");
        return VArray();
    }
    if (!only_y_channel)
        return VArray(sharpen(input.to_cv_mat_uchar(), blur_sigma, threshold, amount));
    VArray converted = VColourConvert::convert(input, rgb_to_ycrcb);
    const cv::Mat working = converted.inq_layer(sharpened_layer).to_cv_mat_uchar();
    converted.set_layer(sharpened_layer, VArray(sharpen(working, blur_sigma, threshold, amount)));
    return VColourConvert::convert(converted, ycrcb_to_rgb);
}

VArray unsharp_mask(const VArray& input, double blur_sigma, double threshold, double amount, bool only_y_channel)
{
    return VUnsharpMask(blur_sigma, threshold, amount, only_y_channel).apply(input);
}

VImage unsharp_mask(const VImage& input, double blur_sigma, double threshold, double amount, bool only_y_channel)
{
    // The VArray argument selects the array overload; passing the image itself would make this
    // function call itself without end.
    return VImage(unsharp_mask(VArray(input), blur_sigma, threshold, amount, only_y_channel));
}

} // namespace OrvixVisionLib
