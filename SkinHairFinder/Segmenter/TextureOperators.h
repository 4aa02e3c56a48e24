#pragma once

#include <vector>

namespace cv {
class Mat;
template <typename T> class Point_;
typedef Point_<float> Point2f;
typedef Point_<int> Point;
} // namespace cv

// Texture operators of the segmenter's feature maps: local binary patterns with a local
// deviation, and a pyramid of doubled-angle orientation vectors.

// Raw LBP code → mapped code, with the number of mapped codes. Types: 0 none, 1 uniform,
// 2 rotation-invariant, 3 rotation-invariant uniform; any other type gives no table and 0 bins.
struct LbpMapping
{
    std::vector<int> table;
    int bins = 0;
};

LbpMapping lbp_mapping(int P, int type);

// Sampling offsets (x = column, y = row, growing downwards).
std::vector<cv::Point2f> circle_offsets(int R, int P);
std::vector<cv::Point> square_offsets(int R);

// Codes (CV_32SC1 per channel) and deviations (CV_32FC1 per channel) of an 8-bit image; a
// sample brighter than the centre plus `threshold` sets its bit. A mapping without a table
// leaves the raw codes.
void lbp_with_deviation(cv::Mat& codes, cv::Mat& deviations, const cv::Mat& image,
                        const std::vector<cv::Point2f>& offsets, float threshold, const LbpMapping& mapping);
void lbp_circular(cv::Mat& codes, cv::Mat& deviations, const cv::Mat& image, int R, int P, float threshold,
                  const LbpMapping& mapping);
void lbp_square(cv::Mat& codes, cv::Mat& deviations, const cv::Mat& image, int R, int P, float threshold,
                const LbpMapping& mapping);
void lbp_multiscale(std::vector<cv::Mat>& code_maps, std::vector<cv::Mat>& deviation_maps, const cv::Mat& image,
                    int R0, int count, int step, int P, float threshold, const LbpMapping& mapping);
void lbp_multiscale_square(std::vector<cv::Mat>& code_maps, std::vector<cv::Mat>& deviation_maps,
                           const cv::Mat& image, int R0, int count, int step, int P, float threshold,
                           const LbpMapping& mapping);

// Levels of doubled-angle orientation vectors of an 8-bit BGR image (h × w): one CV_8SC2
// matrix of (h + 1)·levels rows and w + 1 columns; levels 0 … levels−2 are band-pass, the
// last the low-pass rest.
cv::Mat orientation_pyramid(const cv::Mat& image, int levels);

// One level from a CV_32FC3 image of h × w into `level` ((h + 1) × (w + 1), CV_8SC2),
// smoothing the vector field by `smoothing` when it is positive.
void orientation_field(cv::Mat& level, const cv::Mat& image_f, double smoothing);
