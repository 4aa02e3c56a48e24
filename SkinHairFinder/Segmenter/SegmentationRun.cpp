/*
 * Runs the segmentation passes from a photograph and two eye points to full-size skin and hair
 * maps. Each pass fills an Oversegmentation through normalise and then oversegment, builds feature
 * maps from the normalised image, gives the superpixels their values by trees, contextual trees or
 * a CRF, and hands two small maps to finish. Superpixel k is label k in the label matrix and entry
 * k of the rectangles, and that shared numbering ties scoring, neighbourhoods and painting
 * together. The normalised image and reference must exist before the feature maps are built, and
 * the label matrix before anything is scored.
 */
#include "SkinHairFinder/Segmenter/SegmentationRun.h"

#include "SkinHairFinder/Segmenter/CrfSegmentator.h"
#include "SkinHairFinder/Segmenter/RegionSelection.h"
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"
#include "SkinHairFinder/Segmenter/SuperpixelNeighbourhood.h"
#include "SkinHairFinder/Segmenter/Superpixels.h"
#include "SkinHairFinder/Segmenter/TreeScoring.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>

namespace {

// The normalised image, its superpixels and the label buffer the label matrix wraps.
struct Oversegmentation
{
    cv::Mat normalised;
    // The mid-eye point in the coordinates of `normalised`, not of the photograph.
    cv::Point reference;
    // Owns the pixels `labels` points at; resizing or destroying it leaves that matrix dangling.
    std::vector<int> label_buffer;
    cv::Mat labels; // a header over label_buffer
    unsigned K = 0;
    std::vector<cv::Rect> rects;
};

void normalise(Oversegmentation& o, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
               const FeatureOptions& features)
{
    CV_Assert(image.type() == CV_8UC3 && !image.empty());
    normalize_by_eye_distance(o.normalised, o.reference, image, eye_a, eye_b, features.normalization_eyes_dist);
}

void oversegment(Oversegmentation& o, const FeatureOptions& features)
{
    const int w = o.normalised.cols;
    const int h = o.normalised.rows;
    // The step is computed from the normalised size, so the superpixel count stays near the
    // requested one whatever the photograph's resolution.
    const unsigned S = superpixel_step(w, h, features.spx_cluster_count);
    o.label_buffer.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    cv::Mat bgra, clustering;
    cv::cvtColor(o.normalised, bgra, cv::COLOR_BGR2BGRA);
    // Scales 8-bit channels to 0 … 1, so 255 becomes 1.0. The fourth channel added above makes
    // each pixel four floats wide, and the view passes the row step in bytes along with it.
    bgra.convertTo(clustering, CV_32FC4, 0.00392156862745098, 0);
    const SuperpixelImageView view{clustering.ptr<float>(), static_cast<unsigned>(h), static_cast<unsigned>(w),
                                   clustering.step};
    // A negative iteration count is raised to 0 first; cast directly, -1 would become 4294967295
    // on a 32-bit unsigned.
    compute_superpixels(view, S, features.spx_compactness, o.label_buffer.data(), o.K,
                        static_cast<unsigned>(std::max(features.spx_iters, 0)));
    // This constructor neither copies nor owns the data, so the matrix shows the labels just
    // written to the buffer.
    o.labels = cv::Mat(h, w, CV_32SC1, o.label_buffer.data());
    superpixel_rects(o.labels, o.K, o.rects);
}

void postprocess_both(cv::Mat& skin, cv::Mat& hair, const FeatureOptions& features)
{
    // The option called a radius is passed on as the full aperture: 3 means a 3 × 3 window, not 7
    // × 7. Skin and hair differ only in the number of closing iterations.
    postprocess_score_map(hair, hair, features.postprocess_median_radius, features.postprocess_close_ksize,
                          features.postprocess_hair_close_iters);
    postprocess_score_map(skin, skin, features.postprocess_median_radius, features.postprocess_close_ksize,
                          features.postprocess_skin_close_iters);
}

// The shared last step: region selection when asked for, then the resize back into the
// caller's matrices (the only write to them).
void finish(cv::Mat& skin_out, cv::Mat& hair_out, const cv::Mat& skin, const cv::Mat& hair, const cv::Mat& image,
            const SuperpixelFeatureMaps& maps, const Oversegmentation& o, const FeatureOptions& features, int refine)
{
    // These are headers on the same pixels, not copies. select_regions rebinds them to new
    // matrices, so `skin` and `hair` stay intact.
    cv::Mat skin_result = skin;
    cv::Mat hair_result = hair;
    if (refine == 1) {
        select_regions(skin_result, skin, maps, features.max_region_color_dist, features.max_region_lbp_dist,
                       features.min_region_area, o.reference, true);
        select_regions(hair_result, hair, maps, features.max_region_color_dist, features.max_region_lbp_dist,
                       features.min_region_area, o.reference, false);
    }
    cv::Mat skin_full, hair_full;
    // Both resizes end before either output is assigned, so a throw in the second cannot leave a
    // new skin map beside an old hair map.
    cv::resize(skin_result, skin_full, image.size(), 0, 0, cv::INTER_AREA);
    cv::resize(hair_result, hair_full, image.size(), 0, 0, cv::INTER_AREA);
    skin_out = skin_full;
    hair_out = hair_full;
}

} // namespace

unsigned superpixel_step(int width, int height, int cluster_count)
{
    if (cluster_count < 1 || width < 1 || height < 1)
        return 1;
    // A hexagon of side S covers 3·√3/2·S² pixels; setting N of them equal to w·h and solving for
    // S gives this. For 600 × 400 pixels and 500 clusters S is about 13.59, cut to 13. Starting
    // the product with 2.0 keeps it in double, where large images cannot overflow an int.
    const double S = std::sqrt(2.0 * width * height / (std::sqrt(3.0) * 3.0 * cluster_count));
    return std::max(1u, static_cast<unsigned>(S));
}

float eye_distance_scale(cv::Point eye_a, cv::Point eye_b, double target)
{
    const double dx = static_cast<double>(eye_a.x) - eye_b.x;
    const double dy = static_cast<double>(eye_a.y) - eye_b.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    // Comparing by multiplication avoids a division by zero: coinciding eyes give d = 0, and a
    // target of 0 or more returns 4 here. Eyes at (100, 100) and (160, 180) are 100 apart, so a
    // target of 50 gives 0.5 and one of 400 or more gives 4.
    if (target >= 4.0 * d)
        return 4.0f;
    return static_cast<float>(target / d);
}

float normalize_by_eye_distance(cv::Mat& normalised, cv::Point& reference, const cv::Mat& image, cv::Point eye_a,
                                cv::Point eye_b, double target)
{
    const float scale = eye_distance_scale(eye_a, eye_b, target);
    // Scales the sum of the eye points and halves it before rounding once. Eyes at (100, 100) and
    // (160, 180) with scale 0.5 give (65, 70).
    reference = cv::Point(cvRound((eye_a.x + eye_b.x) * scale * 0.5), cvRound((eye_a.y + eye_b.y) * scale * 0.5));
    // The empty size makes OpenCV derive the output size from the two scale factors.
    cv::resize(image, normalised, cv::Size(0, 0), scale, scale, cv::INTER_AREA);
    return scale;
}

void score_superpixels_with_trees(cv::Mat& skin, cv::Mat& hair, const cv::Mat& label_matrix,
                                  const std::vector<cv::Rect>& rects, unsigned K, const SuperpixelFeatureMaps& maps,
                                  const std::vector<DTree>& skin_trees, const std::vector<DTree>& hair_trees)
{
    cv::Mat skin_map = cv::Mat::zeros(maps.size(), CV_8UC1);
    cv::Mat hair_map = cv::Mat::zeros(maps.size(), CV_8UC1);
    // The mean over a list of the trees' |leaf| · 255, summed in list order in single
    // precision and rounded as OpenCV's conversion to 8 bits rounds.
    const auto mean_value = [](const std::vector<DTree>& trees, const std::vector<float>& input) {
        // Without this exit the mean would multiply 0 by infinity and give NaN.
        if (trees.empty())
            return uchar(0);
        float sum = 0.0f;
        for (const DTree& tree : trees)
            sum += std::fabs(evaluate_tree(tree, input.data(), input.size())) * 255.0f;
        // Leaves of 0.5, -0.25 and 1.0 sum to 446.25, whose mean 148.75 is stored as 149. Means
        // above 255 are capped.
        return cv::saturate_cast<uchar>(sum * (1.0 / static_cast<double>(trees.size())));
    };
    // An exception may not leave an OpenMP loop body, so the first one caught is kept here and
    // rethrown after the loop. The remaining superpixels are still processed.
    std::exception_ptr failure;
    const int n = static_cast<int>(K);
#pragma omp parallel for schedule(static) if (n > 64)
    // Iterations share the two maps, but each paints under its own label i. `rects` needs at least
    // K entries, since it is indexed without a check.
    for (int i = 0; i < n; ++i) {
        try {
            std::vector<float> features;
            maps.superpixel_features(features, label_matrix, i, rects[static_cast<std::size_t>(i)]);
            paint_superpixel(skin_map, label_matrix, rects[static_cast<std::size_t>(i)], i,
                             mean_value(skin_trees, features));
            paint_superpixel(hair_map, label_matrix, rects[static_cast<std::size_t>(i)], i,
                             mean_value(hair_trees, features));
        } catch (...) {
#pragma omp critical(segmenter_scoring_failure)
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    skin = skin_map;
    hair = hair_map;
}

void segment_with_trees(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                        const FeatureOptions& features, const std::vector<std::vector<DTree>>& skin_hair_trees,
                        int refine)
{
    Oversegmentation o;
    normalise(o, image, eye_a, eye_b, features);
    const SuperpixelFeatureMaps maps(o.normalised, features, o.reference, false);
    oversegment(o, features);
    // A named empty list lets both branches of the choices below be lvalues of one type, so the
    // tree lists are bound by reference and not copied. A class without a list ends up with a map
    // of zeros.
    static const std::vector<DTree> none;
    cv::Mat skin_map, hair_map;
    score_superpixels_with_trees(skin_map, hair_map, o.labels, o.rects, o.K, maps,
                                 skin_hair_trees.size() > 0 ? skin_hair_trees[0] : none,
                                 skin_hair_trees.size() > 1 ? skin_hair_trees[1] : none);
    postprocess_both(skin_map, hair_map, features);
    finish(skin, hair, skin_map, hair_map, image, maps, o, features, refine);
}

void segment_with_joint_trees(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                              const FeatureOptions& features, const std::vector<std::vector<DTree>>& skin_hair_trees,
                              const std::vector<std::vector<DTree>>& joint_trees, int iterations, int refine)
{
    Oversegmentation o;
    normalise(o, image, eye_a, eye_b, features);
    oversegment(o, features);
    std::vector<std::vector<int>> neighbours, table;
    std::vector<cv::Point> centroids;
    std::vector<int> counts;
    // Adjacency comes first because the six-neighbour table is built from its neighbours,
    // centroids and counts. The table depends on the labels alone, so it is reused in every round.
    superpixel_adjacency(neighbours, centroids, counts, o.labels, o.K);
    six_neighbour_table(table, neighbours, centroids, counts);
    const SuperpixelFeatureMaps maps(o.normalised, features, o.reference, true);

    std::vector<std::vector<float>> rows;
    all_superpixel_features(rows, maps, o.labels, o.rects);
    std::vector<std::vector<float>> scores;
    score_with_trees(scores, rows, skin_hair_trees, 0);
    // The first scores count as round 0. With iterations = 3 the loop rescores twice and the
    // painting step then applies the joint trees to those scores; with 1 or less the loop is
    // skipped and painting starts from the first scores.
    for (int round = 1; round < iterations; ++round) {
        // A separate `next` keeps the previous round's scores unchanged while the new ones are
        // computed, so the result does not depend on the order of the superpixels.
        std::vector<std::vector<float>> next;
        rescore_with_neighbours(next, rows, scores, table, o.labels, o.rects, joint_trees);
        scores = std::move(next);
    }
    std::vector<cv::Mat> painted;
    paint_rescored_maps(painted, rows, scores, table, o.labels, o.rects, joint_trees);
    // Fewer than two painted maps are possible, and a class without one gets zeros so that the
    // later steps have a matrix to work on.
    cv::Mat skin_map = painted.size() > 0 ? painted[0] : cv::Mat::zeros(o.labels.size(), CV_8UC1);
    cv::Mat hair_map = painted.size() > 1 ? painted[1] : cv::Mat::zeros(o.labels.size(), CV_8UC1);
    postprocess_both(skin_map, hair_map, features);
    finish(skin, hair, skin_map, hair_map, image, maps, o, features, refine);
}

bool segment_with_crf_model(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                            const FeatureOptions& features, const CrfOptions& crf,
                            const std::vector<std::vector<DTree>>& skin_hair_trees,
                            const std::vector<std::vector<DTree>>& joint_trees, int refine)
{
    CrfSegmentator segmentator(features, crf, skin_hair_trees, joint_trees);
    // The order matters: an empty name skips the read, and usable() is asked only after a
    // successful read.
    if (crf.model_file.empty() || !segmentator.readFile(crf.model_file.c_str()) || !segmentator.usable()) {
        // Rejects an empty image before the outputs are touched. This path never reaches
        // normalise, which makes that check for the other passes.
        CV_Assert(!image.empty());
        skin = cv::Mat::zeros(image.size(), CV_8UC1);
        hair = cv::Mat::zeros(image.size(), CV_8UC1);
        return false;
    }
    segment_with_crf(skin, hair, image, eye_a, eye_b, features, segmentator, refine);
    return true;
}

void segment_with_crf(cv::Mat& skin, cv::Mat& hair, const cv::Mat& image, cv::Point eye_a, cv::Point eye_b,
                      const FeatureOptions& features, const CrfSegmentator& segmentator, int refine)
{
    Oversegmentation o;
    normalise(o, image, eye_a, eye_b, features);
    oversegment(o, features);
    const SuperpixelFeatureMaps maps(o.normalised, features, o.reference, true);
    std::vector<int> labels;
    segmentator.segment(maps, o.labels, o.rects, labels);
    cv::Mat skin_map = cv::Mat::zeros(o.labels.size(), CV_8UC1);
    cv::Mat hair_map = cv::Mat::zeros(o.labels.size(), CV_8UC1);
    // Label 1 paints skin and 2 paints hair; other values leave both maps at 0. Checking both
    // sizes keeps the index within `labels` and `o.rects` if their lengths differ.
    for (std::size_t k = 0; k < labels.size() && k < o.rects.size(); ++k) {
        if (labels[k] == 1)
            paint_superpixel(skin_map, o.labels, o.rects[k], static_cast<int>(k), 255);
        else if (labels[k] == 2)
            paint_superpixel(hair_map, o.labels, o.rects[k], static_cast<int>(k), 255);
    }
    // The maps hold just 0 and 255 here and go on without postprocess_both, so the median and
    // closing options have no effect on this pass. Intermediate values can arise only in the final
    // resize.
    finish(skin, hair, skin_map, hair_map, image, maps, o, features, refine);
}
