#pragma once

#include <opencv2/core.hpp>

#include <vector>

struct FeatureOptions;

// Per-image maps from which every superpixel's feature vector is read, and the vector's
// layout: LBP code histograms, deviation histograms, orientation histograms, the (a, b)
// colour histogram, BGR and HSV means, the offsets to the reference point, the pixel count.
// Built once per image by the constructor, read-only afterwards.
class SuperpixelFeatureMaps
{
public:
    // Throws std::invalid_argument when the options cannot give a well-formed vector (an LBP
    // mapping type outside 0–3, a square neighbourhood with other than 8 samples, fewer than
    // one bin of a histogram, a non-positive deviation range, pyramid levels outside 1–12).
    SuperpixelFeatureMaps(const cv::Mat& image, const FeatureOptions& options, cv::Point reference_point,
                          bool per_superpixel_only);

    cv::Size size() const { return cv::Size(width, height); }
    int feature_count() const;

    // The vector of superpixel `index` inside `rect`. Throws std::runtime_error "Error! No
    // pixels in superpixel!" when no pixel of the rectangle carries the index.
    void superpixel_features(std::vector<float>& out, const cv::Mat& label_matrix, int index,
                             const cv::Rect& rect) const;

    void set_histogram_radius(int r);

    int width = 0;
    int height = 0;
    cv::Mat bgr;
    cv::Mat hsv;
    cv::Mat lab;
    bool use_lab_histogram = false;
    int lab_bins = 0;
    cv::Point reference_point;
    bool use_offsets = false;
    std::vector<cv::Mat> lbp_code_maps;
    std::vector<cv::Mat> lbp_deviation_maps;
    int lbp_bins = 0;
    int deviation_bins = 0;
    float deviation_max = 0;
    int hist_radius = 0;
    int lbp_feature_count = 0;
    cv::Mat orientation_pyramid;
    int level_count = 0;
    int level_height = 0;
    int pyramid_border = 0;
    cv::Mat orientation_table;
    int orientation_bins = 0;
};

// Row k = the vector of superpixel k with rects[k], for every k, in a parallel loop; an
// exception raised for one superpixel is raised again after the loop.
void all_superpixel_features(std::vector<std::vector<float>>& rows, const SuperpixelFeatureMaps& maps,
                             const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects);
void all_superpixel_features_double(std::vector<std::vector<double>>& rows, const SuperpixelFeatureMaps& maps,
                                    const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects);

// The same with maps built for the image and dropped afterwards.
void image_superpixel_features(std::vector<std::vector<float>>& rows, const cv::Mat& image,
                               cv::Point reference_point, const cv::Mat& label_matrix,
                               const std::vector<cv::Rect>& rects, const FeatureOptions& options);
void image_superpixel_features_double(std::vector<std::vector<double>>& rows, const cv::Mat& image,
                                      cv::Point reference_point, const cv::Mat& label_matrix,
                                      const std::vector<cv::Rect>& rects, const FeatureOptions& options);
