#pragma once

#include <string>
#include <utility>
#include <vector>

// Option records of the skin and hair segmenter, filled from its XML configuration file.
// Keys are element paths below the top-level elements features, crf and tree.

struct FeatureOptions
{
    double normalization_eyes_dist = -1.0;
    bool include_color_rgb = true;
    bool include_color_hsv = true;
    bool include_color_lab = true;
    bool include_dist = true;
    bool include_spectro = true;
    bool include_lbp = true;
    bool include_multiorient = true;
    bool include_orientation = false;
    int spectro_h_win_len = 0;
    int spectro_v_win_len = 0;
    double spectro_h_freq_hi = 0.0;
    double spectro_h_freq_lo = 0.0;
    double spectro_v_freq_hi = 0.0;
    double spectro_v_freq_lo = 0.0;
    std::vector<std::pair<int, int>> spectro_neighbourhood;
    double orient_gauss_radius = 0.0;
    int lbp_mapping_type = 0;
    int lbp_sample_num = 0;
    float lbp_sign_threshold = 0.0f;
    double lbp_radius = 0.0;
    double lbp_multiscale_rad0 = 0.0;
    double lbp_multiscale_rad_mult = 0.0;
    int lbp_multiscale_rad_num = 0;
    int local_hist_radius = 0;
    int local_hist_radius_skin = 0;
    int var_num_bins = 0;
    double var_max_val = 120.0;
    int lbp_features_type = 0;
    bool lbp_neighb_rect = false;
    double multiorient_first_blur_rad = 0.0;
    int multiorient_first_step = 0;
    int multiorient_num_levels = 0;
    double multiorient_level_blur_rad = 0.0;
    int multiorient_window_rad = 0;
    int multiorient_region_level_bins = 16;
    int color_square_bins = 10;
    int spx_cluster_count = 3000;
    float spx_compactness = 0.1f;
    int spx_iters = 5;
    float postprocess_hair_thr = 128.0f;
    float postprocess_skin_thr = 128.0f;
    int postprocess_median_radius = 5;
    int postprocess_close_ksize = 7;
    int postprocess_hair_close_iters = 4;
    int postprocess_skin_close_iters = 2;
    float min_region_area = 200.0f;
    float max_region_color_dist = 0.2f;
    float max_region_lbp_dist = 0.2f;
    int joint_num_iters = 2;
};

struct CrfOptions
{
    int features_mode = 2;
    // Sampling skips of the background, skin and hair classes, in that order.
    std::vector<float> class_skip = std::vector<float>(3, 0.0f);
    int max_samples_per_class = 1000;
    std::string model_file;
    bool do_features_whitening = true;
    bool inverse_class_weights = true;
    bool cv_weighted_error = true;
};

struct TreeOptions
{
    double fg_skip = 0.0;
    double bg_skip = 0.0;
    int max_depth = 0;
    int min_sample_count = 0;
    int cv_folds = 0;
    bool is_regress = false;
};

// Each reader parses the whole file again and returns 0 on success, -1 on failure (with a
// message on the standard error stream). A failed read may leave the record partly filled.
int read_feature_options(const std::string& path, FeatureOptions& options);
int read_crf_options(const std::string& path, CrfOptions& options);
int read_tree_options(const std::string& path, TreeOptions& options);

// Appends the tree names listed under <section>.skin and <section>.hair (elements named
// tree, in document order). Returns 0, or -1 when the file, the section or one of its two
// elements is missing; on failure both lists are left as they were.
int read_tree_model_lists(const std::string& path, const std::string& section,
                          std::vector<std::string>& skin_names, std::vector<std::string>& hair_names);

// Joins a model file name from a configuration to the segmenter's data folder. A leading
// "data/" is dropped (the folder already names it); what remains must be a bare file name
// (not empty, no '/', not "." or ".."), otherwise the name is refused and the result is empty.
std::string join_data_path(const std::string& folder, const std::string& name);
