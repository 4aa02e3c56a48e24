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

    // ---- statistics of one region or pixel (the segmentation itself reads none) --------
    // The regions are the pixels of `rect` (clipped to the maps) where the label matrix
    // (CV_32SC1 of the maps' size) holds `label`; a region without pixels gives zeros.
    // The means of the three `lab` channels, each divided by 255.
    std::vector<float> region_mean_colour(const cv::Mat& label_matrix, int label, const cv::Rect& rect) const;
    // The b x b histogram of the second and third `lab` channels (a value v falls in bin
    // v / (256 / b), rounded down; index = bin of the second + b x bin of the third),
    // divided by the pixel count. Bins outside 1-256: an empty vector.
    std::vector<float> region_colour_histogram(const cv::Mat& label_matrix, int label, const cv::Rect& rect,
                                               int bins) const;
    // The `lbp_bins` histogram of the codes of `lbp_code_maps` element 0, divided by the
    // pixel count.
    std::vector<float> region_lbp_histogram(const cv::Mat& label_matrix, int label, const cv::Rect& rect) const;
    // The length of pixel_feature_vector: `lbp_feature_count`, 2 with the offsets, 3 for
    // each of `bgr` and `hsv` that is kept and 3 with the lab colour. The maps build no
    // per-pixel spectral or orientation descriptors, so neither adds to it.
    int pixel_feature_count() const;
    // The features of pixel (x, y) inside the maps: for each LBP code map in turn the
    // `lbp_bins` histogram of its codes and the `deviation_bins` histogram (0 to
    // `deviation_max`) of its deviation map, both counted over the square window of side
    // 2 `hist_radius` centred on the pixel in the bordered maps; then the offsets
    // `reference_point` - (x, y) when kept, the pixel's `bgr`, `hsv` and (with the lab
    // colour) `lab` values, unscaled. A pixel outside the maps gives an empty vector.
    void pixel_feature_vector(std::vector<float>& out, int x, int y) const;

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
