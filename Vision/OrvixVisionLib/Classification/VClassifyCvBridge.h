#pragma once

// Only for the classifiers built on OpenCV's ml module: this header brings in
// OpenCV's core.

#include <opencv2/core/mat.hpp>

namespace OrvixVisionLib {

class VArray;

// Conversions between the classifiers' arrays (one sample per column) and
// OpenCV's sample matrices (one sample per row), and the checks they share.
class VClassifyCvBridge
{
public:
    // N x d 32-bit float rows from d x N columns.
    static cv::Mat samples_as_rows(const VArray& data);
    // N x 1 32-bit integers from N labels.
    static cv::Mat labels_as_ints(const VArray& labels);
    // N x 1 32-bit floats from N labels.
    static cv::Mat labels_as_floats(const VArray& labels);
    // Every one of the n values a whole number in 0 ... k - 1, labels a row or
    // column vector of n values.
    static bool are_class_labels(const VArray& labels, int n, int k);
    // k x 1 zeros with a 1 at label.
    static VArray one_hot(int k, int label);
};

} // namespace OrvixVisionLib
