/*
 * Loads the segmenter's options and decision trees, checks them against each other, and runs the
 * chosen segmentation on a pixel map. The init step reads the configuration, loads the trees,
 * measures the feature vector on a small test image and passes its length to check_options, so
 * that no tree indexes beyond its input. The run step turns the pixel map into an 8-bit matrix,
 * calls the segmentation for the mode and converts both results back. The two conversion functions
 * flip the rows, since the map's last row is the matrix's first.
 */
#include "SkinHairFinder/Segmenter/SkinHairFinderImp.h"

#include "SkinHairFinder/Segmenter/SegmentationRun.h"
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"
#include "SkinHairFinder/Segmenter/TreeScoring.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

const char* const kSource = "SkinHairFinderImp";

// Returns false so that callers can report and leave in one statement. The line number is a
// parameter because __LINE__ has to expand at the place of the failure.
bool fail(const std::string& text, int line)
{
    report_program_error(ZUString(("SkinHairFinderImp::init(): " + text).c_str()), kSource, line);
    return false;
}

} // namespace

const char* SkinHairFinderImp::configuration_name(int quality)
{
    switch (quality) {
    case 1:
        return "cfg_best1.xml";
    case 2:
        return "cfg_best2.xml";
    // Catches every other quality, negative ones included, so the result is never null.
    default:
        return "cfg_fast.xml";
    }
}

bool SkinHairFinderImp::init(const std::string& data_folder, int mode, int quality_, bool refine)
{
    // The members are overwritten before anything has been checked, so a failed init leaves the
    // object partly changed.
    segmentation_mode = mode;
    quality = quality_;
    refine_regions = refine;
    const std::string configuration = join_data_path(data_folder, configuration_name(quality));
    if (read_feature_options(configuration, features) == -1)
        return fail("Error while parsing features options", __LINE__);
    // Any mode other than 0 and 1 counts as the conditional random field, matching the default
    // branch in run.
    if (segmentation_mode != 0 && segmentation_mode != 1) {
        if (read_crf_options(configuration, crf) == -1)
            return fail("Error while parsing CRF options!", __LINE__);
        // The name from the configuration is replaced by its full path. The file is not opened
        // here; a model that cannot be read shows up in run.
        crf.model_file = join_data_path(data_folder, crf.model_file);
        if (crf.model_file.empty())
            return fail("Error while parsing CRF options! (crf.model_file is not a bare file name)", __LINE__);
    }

    // In both containers index 0 holds the skin trees and index 1 the hair trees. Assigning fresh
    // vectors drops trees from an earlier call.
    skin_hair_trees.assign(2, {});
    joint_trees.assign(2, {});
    std::vector<std::string> names[2], joint_names[2];
    // Both sections must exist in every mode, even in mode 0, where the joint trees are listed but
    // not loaded.
    if (read_tree_model_lists(configuration, "tree_models", names[0], names[1]) == -1 ||
        read_tree_model_lists(configuration, "tree_models_joint", joint_names[0], joint_names[1]) == -1)
        return fail("Failed to load dtree (the tree lists tree_models and tree_models_joint)", __LINE__);
    for (int c = 0; c < 2; ++c) {
        const auto load = [&](const std::vector<std::string>& list, std::vector<DTree>& trees) {
            trees.resize(list.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string path = join_data_path(data_folder, list[i]);
                // A refused name, a failed load and a tree without content all end the loading, so
                // later code can assume that each stored tree has nodes.
                if (path.empty() || !load_dtree(path, trees[i]) || trees[i].empty())
                    return false;
            }
            return true;
        };
        if (!load(names[c], skin_hair_trees[static_cast<std::size_t>(c)]))
            return fail("Failed to load dtree", __LINE__);
        if (segmentation_mode != 0 && !load(joint_names[c], joint_trees[static_cast<std::size_t>(c)]))
            return fail("Failed to load dtree", __LINE__);
    }

    // The feature vector's length follows from the options alone; building the maps on a
    // small image checks the options the feature maps refuse.
    int feature_count = 0;
    // The constructor rejects bad options by throwing, and OpenCV errors derive from
    // std::exception as well, so both become an ordinary failure report.
    try {
        const cv::Mat probe(64, 64, CV_8UC3, cv::Scalar(128, 128, 128));
        feature_count = SuperpixelFeatureMaps(probe, features, cv::Point(32, 32), true).feature_count();
    } catch (const std::exception& e) {
        return fail(std::string("features options unusable: ") + e.what(), __LINE__);
    }
    return check_options(feature_count);
}

bool SkinHairFinderImp::check_options(int feature_count) const
{
    // The negated comparison also catches NaN. The fallback of this option is -1, so a
    // configuration that leaves the key out is refused here.
    if (!(features.normalization_eyes_dist > 0.0) || !std::isfinite(features.normalization_eyes_dist))
        return fail("features.normalization_eyes_dist must be a positive number", __LINE__);
    if (features.spx_cluster_count < 1)
        return fail("features.spx_cluster_count must be at least 1", __LINE__);
    if (features.spx_iters < 0)
        return fail("features.spx_iters must not be negative", __LINE__);
    if (!(features.spx_compactness >= 0.0f) || !std::isfinite(features.spx_compactness))
        return fail("features.spx_compactness must be a number of at least 0", __LINE__);
    // Values of 1 and below pass, whatever their parity; above that 3, 5 and 7 pass while 4 is
    // refused.
    if (features.postprocess_median_radius > 1 && features.postprocess_median_radius % 2 == 0)
        return fail("features.postprocess_median_radius must be odd", __LINE__);
    if (features.postprocess_hair_close_iters < 0 || features.postprocess_skin_close_iters < 0)
        return fail("features.postprocess_hair_close_iters and postprocess_skin_close_iters must not be negative",
                    __LINE__);
    if (features.include_lbp) {
        if (features.lbp_mapping_type < 0 || features.lbp_mapping_type > 3)
            return fail("features.lbp_mapping_type must lie in 0-3", __LINE__);
        if (features.lbp_sample_num < 2)
            return fail("features.lbp_sample_num must be at least 2", __LINE__);
        if (features.lbp_neighb_rect && features.lbp_sample_num != 8)
            return fail("features.lbp_sample_num must be 8 with features.lbp_neighb_rect", __LINE__);
    }
    if (segmentation_mode != 0 && segmentation_mode != 1 && (crf.features_mode < 1 || crf.features_mode > 4))
        return fail("crf.features_mode must lie in 1-4", __LINE__);
    for (int c = 0; c < 2; ++c) {
        if (skin_hair_trees[static_cast<std::size_t>(c)].empty())
            return fail(c == 0 ? "tree_models.skin lists no tree" : "tree_models.hair lists no tree", __LINE__);
        // Empty joint lists are refused in mode 1 only; mode 2 accepts them.
        if (segmentation_mode == 1 && joint_trees[static_cast<std::size_t>(c)].empty())
            return fail(c == 0 ? "tree_models_joint.skin lists no tree" : "tree_models_joint.hair lists no tree",
                        __LINE__);
    }
    if (!trees_fit_input(skin_hair_trees, feature_count))
        return fail("a tree of tree_models reads past the feature vector", __LINE__);
    // The joint trees take 7 values more than the first trees: with a feature vector of 173 values
    // their input has 180.
    if (segmentation_mode != 0 && !trees_fit_input(joint_trees, 7 + feature_count))
        return fail("a tree of tree_models_joint reads past its input", __LINE__);
    return true;
}

bool SkinHairFinderImp::run(const ZGeneralPixelMap& image, const double eye_points[4], ZGeneralPixelMap& skin_map,
                            ZGeneralPixelMap& hair_map) const
{
    if ((image.type != ZGeneralPixelMap::BGRA8 && image.type != ZGeneralPixelMap::BGRA16) || !image.has_pixels())
        return false;
    // The limit of 1e9 lies below the largest int, about 2.147e9, so the casts below stay defined.
    // NaN and infinity are refused for the same reason.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(eye_points[i]) || std::fabs(eye_points[i]) > 1e9)
            return false;
    try {
        const cv::Mat matrix = pixel_map_to_matrix(image);
        // The casts cut towards zero: 120.9 becomes 120 and -0.5 becomes 0.
        const cv::Point a(static_cast<int>(eye_points[0]), static_cast<int>(eye_points[1]));
        const cv::Point b(static_cast<int>(eye_points[2]), static_cast<int>(eye_points[3]));
        cv::Mat skin, hair;
        const int refine = refine_regions ? 1 : 0;
        switch (segmentation_mode) {
        case 0:
            segment_with_trees(skin, hair, matrix, a, b, features, skin_hair_trees, refine);
            break;
        case 1:
            segment_with_joint_trees(skin, hair, matrix, a, b, features, skin_hair_trees, joint_trees,
                                     features.joint_num_iters, refine);
            break;
        default:
            // A false result is reported but does not end the run: the maps are still converted
            // and handed over.
            if (!segment_with_crf_model(skin, hair, matrix, a, b, features, crf, skin_hair_trees, joint_trees, refine))
                report_program_error(ZUString(("SkinHairFinderImp::run(): the CRF model " + crf.model_file +
                                               " cannot be read; the maps are empty")
                                                  .c_str()),
                                     kSource, __LINE__);
            break;
        }
        // Both conversions go into local maps, and the outputs are assigned only when both have
        // succeeded, so the caller never gets one new map beside an old one.
        ZGeneralPixelMap skin_result, hair_result;
        if (!matrix_to_pixel_map(skin, skin_result) || !matrix_to_pixel_map(hair, hair_result))
            return false;
        skin_map = std::move(skin_result);
        hair_map = std::move(hair_result);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

cv::Mat pixel_map_to_matrix(const ZGeneralPixelMap& map)
{
    if (!map.has_pixels())
        return cv::Mat();
    const int h = map.height;
    const int w = map.width;
    switch (map.type) {
    case ZGeneralPixelMap::Alpha8:
    case ZGeneralPixelMap::Alpha16: {
        cv::Mat m(h, w, CV_8UC1);
        for (int r = 0; r < h; ++r) {
            // Flips the rows: with h = 4, matrix row 0 reads map row 3 and matrix row 3 reads map
            // row 0.
            const uint8_t* in = map.row(h - 1 - r);
            uchar* out = m.ptr<uchar>(r);
            if (map.type == ZGeneralPixelMap::Alpha8)
                std::copy(in, in + w, out);
            else
                for (int x = 0; x < w; ++x)
                    out[x] = static_cast<uchar>(reinterpret_cast<const uint16_t*>(in)[x] >> 8);
        }
        return m;
    }
    case ZGeneralPixelMap::BGRA8:
    case ZGeneralPixelMap::BGRA16: {
        cv::Mat m(h, w, CV_8UC3);
        for (int r = 0; r < h; ++r) {
            const uint8_t* in = map.row(h - 1 - r);
            uchar* out = m.ptr<uchar>(r);
            // The input has four values a pixel and the output three, so the alpha value at 4 * x
            // + 3 is passed over.
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = map.type == ZGeneralPixelMap::BGRA8
                                         ? in[4 * x + c]
                                         : static_cast<uchar>(reinterpret_cast<const uint16_t*>(in)[4 * x + c] >> 8);
        }
        return m;
    }
    default:
        return cv::Mat();
    }
}

bool matrix_to_pixel_map(const cv::Mat& matrix, ZGeneralPixelMap& map)
{
    if (matrix.type() != CV_8UC1 && matrix.type() != CV_8UC3)
        return false;
    const bool grey = matrix.type() == CV_8UC1;
    map.reallocate(matrix.cols, matrix.rows, grey ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::BGRA8);
    for (int i = 0; i < matrix.rows; ++i) {
        // The same flip as in pixel_map_to_matrix, so a map converted there and back keeps its
        // orientation.
        const uchar* in = matrix.ptr<uchar>(matrix.rows - 1 - i);
        uint8_t* out = map.row(i);
        if (grey) {
            std::copy(in, in + matrix.cols, out);
            continue;
        }
        for (int x = 0; x < matrix.cols; ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 255;
        }
    }
    return true;
}
