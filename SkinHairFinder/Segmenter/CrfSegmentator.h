#pragma once

#include "MachineLearning/Base/drwnInterfaces.h"
#include "MachineLearning/Learning/drwnFeatureWhitener.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"
#include "SkinHairFinder/Segmenter/DTree.h"
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"

#include <array>
#include <vector>

namespace cv {
class Mat;
template <typename T> class Rect_;
typedef Rect_<int> Rect;
template <typename T> class Point_;
typedef Point_<int> Point;
} // namespace cv

class SuperpixelFeatureMaps;
class drwnMaxFlow;

// Labels the superpixels of a normalised face image background (0), skin (1) or hair (2) with
// a conditional random field: unary costs from a multi-class logistic model on (optionally
// whitened) node vectors, Potts pairwise costs towards four of the six ordered neighbours
// scaled by a contrast term, minimised by alpha-expansion on the Boykov–Kolmogorov solver.
// The model is an XML file with the root element "crf_segmentator".
class CrfSegmentator : public drwnWriteable
{
public:
    CrfSegmentator(const FeatureOptions& feature_options, const CrfOptions& crf_options,
                   const std::vector<std::vector<DTree>>& skin_hair_trees,
                   const std::vector<std::vector<DTree>>& joint_trees);
    CrfSegmentator(const CrfSegmentator&) = default;
    ~CrfSegmentator() override = default;

    const char* type() const override { return "crf_segmentator"; }
    bool save(drwnXMLElement& xml) const override;
    // All or nothing: every part must be present and consistent (class weights of L entries,
    // a valid whitener and logistic model of matching sizes, a finite contrast weight ≥ 0);
    // a refused element leaves the model as it was.
    bool load(const drwnXMLElement& xml) override;
    void clearData();

    // Class labels of every superpixel; returns the labelling's energy. Gives no labels (and
    // 0) with one report on standard error when the model is not usable, the features mode is
    // outside 1–4 or there are no superpixels.
    double segment(const SuperpixelFeatureMaps& maps, const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects,
                   std::vector<int>& labels) const;
    double segmentTrainingImage(const cv::Mat& image, cv::Point reference_point, const cv::Mat& label_matrix,
                                const std::vector<cv::Rect>& rects, std::vector<int>& labels) const;

    // The node vectors of an image for the configured features mode (empty for another mode).
    void nodeVectors(std::vector<std::vector<double>>& vectors, const std::vector<std::vector<float>>& feature_rows,
                     const std::vector<std::vector<int>>& table) const;

    // Energy minimisation on given unary costs and a six-neighbour table.
    double solveLabelling(const std::vector<std::vector<double>>& unary, const std::vector<std::vector<int>>& table,
                          std::vector<int>& labels) const;
    static void computeContrastWeights(const std::vector<std::vector<double>>& unary,
                                       const std::vector<std::vector<int>>& table,
                                       std::vector<std::array<double, 4>>& weights);
    double labellingEnergy(const std::vector<std::vector<double>>& unary, const std::vector<std::array<double, 4>>& weights,
                           const std::vector<std::vector<int>>& table, const std::vector<int>& labels) const;

    // Learning a model from labelled images: five parallel lists, one entry per image (the
    // normalised BGR image, its reference point, its superpixel label matrix and rectangles,
    // and one ground-truth class 0 … L−1 per superpixel). Each returns false, with one
    // report on standard error and nothing changed, for an empty or inconsistent corpus.
    bool computeClassTrainingWeights(const std::vector<std::vector<int>>& ground_truth);
    bool buildTrainingSet(std::vector<std::vector<double>>& features, std::vector<int>& targets,
                          const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                          const std::vector<cv::Mat>& label_matrices, const std::vector<std::vector<cv::Rect>>& rects,
                          const std::vector<std::vector<int>>& ground_truth, const FeatureOptions& feature_options,
                          int max_samples_per_class, const std::vector<float>& class_skip, int features_mode) const;
    bool learnUnaryModel(const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                         const std::vector<cv::Mat>& label_matrices, const std::vector<std::vector<cv::Rect>>& rects,
                         const std::vector<std::vector<int>>& ground_truth);
    bool learnContrastWeight(const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                             const std::vector<cv::Mat>& label_matrices, const std::vector<std::vector<cv::Rect>>& rects,
                             const std::vector<std::vector<int>>& ground_truth);

    int numClasses() const { return static_cast<int>(_skinHairTrees.size()) + 1; }
    bool usable() const;

    double contrastWeight() const { return _contrastWeight; }
    void setContrastWeight(double w) { _contrastWeight = w; }
    const std::vector<double>& classTrainingWeights() const { return _classTrainingWeights; }
    void setClassTrainingWeights(const std::vector<double>& w) { _classTrainingWeights = w; }
    drwnFeatureWhitener& featureWhitener() { return _featureWhitener; }
    drwnMultiClassLogistic& unaryModel() { return _unaryModel; }
    const CrfOptions& crfOptions() const { return _crfOptions; }

private:
    bool checkCorpus(const std::vector<cv::Mat>& images, const std::vector<cv::Point>& reference_points,
                     const std::vector<cv::Mat>& label_matrices, const std::vector<std::vector<cv::Rect>>& rects,
                     const std::vector<std::vector<int>>& ground_truth, int features_mode) const;
    double segmentRows(const std::vector<std::vector<float>>& feature_rows, const cv::Mat& label_matrix,
                       std::size_t superpixels, std::vector<int>& labels) const;
    void addPairwiseTerms(drwnMaxFlow& solver, int alpha, const std::vector<int>& labels,
                          const std::vector<std::array<double, 4>>& weights,
                          const std::vector<std::vector<int>>& table) const;

    FeatureOptions _featureOptions;
    CrfOptions _crfOptions;
    std::vector<double> _classTrainingWeights;
    std::vector<std::vector<DTree>> _skinHairTrees;
    std::vector<std::vector<DTree>> _jointTrees;
    drwnFeatureWhitener _featureWhitener;
    drwnMultiClassLogistic _unaryModel;
    double _contrastWeight = 0.0;
};
