#pragma once

#include "SkinHairFinder/Segmenter/DTree.h"
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cv {
class Mat;
}
class ZGeneralPixelMap;

// The skin and hair segmenter behind its handle: its configuration and decision trees,
// read once from a data folder by `init`, and `run`, which finds skin and hair in a pixel
// map around two eye points.
//
// Modes: 0 the per-superpixel trees, 1 those and the contextual trees, 2 the conditional
// random field. Quality picks the configuration: 1 "cfg_best1.xml", 2 "cfg_best2.xml",
// anything else "cfg_fast.xml". No lock: `init` finishes before the first `run`, and `run`
// only reads the object, so several threads may run one initialised object at once.
class SkinHairFinderImp
{
public:
    // Reads the configuration and every tree it lists. False, with one program-error report
    // naming what failed, when a section cannot be read, a tree file cannot be loaded, or an
    // option would make a later run fail (a key named in the report); the caller then drops
    // the object.
    bool init(const std::string& data_folder, int mode, int quality, bool refine);

    // Skin and hair maps (Alpha8, the image's size, 0 … 255) of a BGRA8 or BGRA16 image. The
    // eye points (x0, y0, x1, y1) are in the matrix frame: rows counted from the picture's top,
    // i.e. height − y of the map's own rows. False, with both maps untouched, for a grey or
    // other image, an empty one, or any failure of the pass; in mode 2 an unreadable model
    // gives zero maps, one report and true.
    bool run(const ZGeneralPixelMap& image, const double eye_points[4], ZGeneralPixelMap& skin_map,
             ZGeneralPixelMap& hair_map) const;

    // The configuration file `init` reads for a quality.
    static const char* configuration_name(int quality);

    int32_t segmentation_mode = 2;
    int32_t quality = 0;
    bool refine_regions = true;
    FeatureOptions features;
    CrfOptions crf;
    std::vector<std::vector<DTree>> skin_hair_trees;
    std::vector<std::vector<DTree>> joint_trees;

private:
    bool check_options(int feature_count) const;
};

// The pixel map as an 8-bit matrix whose first row is the map's last: one channel for
// Alpha8 and Alpha16 (the high byte), B, G, R for BGRA8 and BGRA16 (high bytes, alpha
// dropped); empty for other types.
cv::Mat pixel_map_to_matrix(const ZGeneralPixelMap& map);
// The reverse: a CV_8UC1 matrix makes an Alpha8 map, CV_8UC3 a BGRA8 map with alpha 255,
// both of the matrix's size with the rows reversed again. False, with the map unchanged, for
// other matrices.
bool matrix_to_pixel_map(const cv::Mat& matrix, ZGeneralPixelMap& map);
