/*
 * Converts sample and label arrays into the matrices OpenCV's ml module expects, and provides the
 * label check and one-hot result that go with them.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyCvBridge.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <cmath>

namespace OrvixVisionLib {

cv::Mat VClassifyCvBridge::samples_as_rows(const VArray& data)
{
    const int d = data.inq_no_rows();
    const int n = data.inq_no_cols();
    // Sample i moves from column i to row i, and its doubles are narrowed to float.
    cv::Mat out(n, d, CV_32F);
    for (int i = 0; i < n; ++i) {
        float* row = out.ptr<float>(i);
        for (int j = 0; j < d; ++j)
            row[j] = static_cast<float>(data(j, i));
    }
    return out;
}

cv::Mat VClassifyCvBridge::labels_as_ints(const VArray& labels)
{
    const int n = labels.inq_no_elements();
    cv::Mat out(n, 1, CV_32S);
    for (int i = 0; i < n; ++i)
        out.at<int>(i) = static_cast<int>(labels(i));
    return out;
}

cv::Mat VClassifyCvBridge::labels_as_floats(const VArray& labels)
{
    const int n = labels.inq_no_elements();
    cv::Mat out(n, 1, CV_32F);
    for (int i = 0; i < n; ++i)
        out.at<float>(i) = static_cast<float>(labels(i));
    return out;
}

bool VClassifyCvBridge::are_class_labels(const VArray& labels, int n, int k)
{
    if (!labels.is_vector() || labels.inq_no_elements() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        const double v = labels(i);
        // Written as a negated range test so that NaN is refused too. With k = 3, 2.0 passes, 2.5
        // fails the whole-number test and 3.0 fails the range.
        if (!(v >= 0.0 && v < k) || v != std::trunc(v))
            return false;
    }
    return true;
}

VArray VClassifyCvBridge::one_hot(int k, int label)
{
    VArray out(k, 1);
    // A label outside the range leaves the column all zeros instead of writing past its end.
    if (label >= 0 && label < k)
        out(label) = 1.0;
    return out;
}

} // namespace OrvixVisionLib
