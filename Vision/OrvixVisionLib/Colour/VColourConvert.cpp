#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <opencv2/imgproc.hpp>

#include <mutex>

namespace OrvixVisionLib {

namespace {

constexpr int no_conversion = 30;

// OpenCV's conversion code for each of the codes 0 ... 29.
constexpr int opencv_codes[30] = {
    cv::COLOR_BGR2RGB,   cv::COLOR_BGR2RGB,   cv::COLOR_BGR2XYZ,   cv::COLOR_RGB2XYZ,   cv::COLOR_XYZ2BGR,
    cv::COLOR_XYZ2RGB,   cv::COLOR_BGR2YCrCb, cv::COLOR_RGB2YCrCb, cv::COLOR_YCrCb2BGR, cv::COLOR_YCrCb2RGB,
    cv::COLOR_BGR2HSV,   cv::COLOR_RGB2HSV,   cv::COLOR_BGR2Lab,   cv::COLOR_RGB2Lab,   cv::COLOR_BGR2Luv,
    cv::COLOR_RGB2Luv,   cv::COLOR_BGR2HLS,   cv::COLOR_RGB2HLS,   cv::COLOR_HSV2BGR,   cv::COLOR_HSV2RGB,
    cv::COLOR_Lab2BGR,   cv::COLOR_Lab2RGB,   cv::COLOR_Luv2BGR,   cv::COLOR_Luv2RGB,   cv::COLOR_HLS2BGR,
    cv::COLOR_HLS2RGB,   cv::COLOR_BGR2YUV,   cv::COLOR_RGB2YUV,   cv::COLOR_YUV2BGR,   cv::COLOR_YUV2RGB,
};

bool valid_code(int code)
{
    if (code < 0 || code > no_conversion) {
        report_diagnostic("VColourConvert::convert -- unknown conversion code %d\n", code);
        return false;
    }
    return true;
}

// OpenCV fills the lookup tables of its byte Lab and Luv conversions on
// first use without a lock: threads converting for the first time at once
// each build the tables (all but one copy are lost, about 10 MB a thread)
// and may read a table another thread is still filling. One conversion of
// every code, once, before any caller's fills them while nothing else runs.
void prepare_tables()
{
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(128, 128, 128));
        cv::Mat out;
        for (int code : opencv_codes)
            cv::cvtColor(pixel, out, code);
    });
}

} // namespace

VArray VColourConvert::convert(const VArray& input, int code)
{
    if (input.inq_no_layers() != 3 || !input.is_three_layer()) {
        report_diagnostic("VColourConvert::convert -- input array must have three layers");
        return VArray();
    }
    if (!valid_code(code))
        return VArray();
    if (code == no_conversion)
        return input;
    prepare_tables();
    // The byte matrix holds the layers in reverse order; swapping its first
    // and third channels before and after the conversion puts layer k in
    // channel k, and the conversion back reverses the order again.
    cv::Mat bytes = input.to_cv_mat_uchar();
    cv::cvtColor(bytes, bytes, cv::COLOR_BGR2RGB);
    cv::Mat converted;
    cv::cvtColor(bytes, converted, opencv_codes[code]);
    cv::cvtColor(converted, converted, cv::COLOR_BGR2RGB);
    return VArray(converted);
}

VImage VColourConvert::convert(const VImage& input, int code)
{
    if (input.inq_no_layers() != 3 || !input.is_three_layer()) {
        report_diagnostic("VColourConvert::convert -- input image must have three layers");
        return VImage();
    }
    if (!valid_code(code))
        return VImage();
    if (code == no_conversion)
        return input;
    prepare_tables();
    cv::Mat converted;
    cv::cvtColor(input.to_cv_mat_uchar(false), converted, opencv_codes[code]);
    return VImage(converted, false);
}

} // namespace OrvixVisionLib
