#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FaceRetouch/ColourModel/B3FoldRepair.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

class B3FaceModel;
class SwatchModel;
class ZGeneralPixelMap;
class ZICC;
class ZPixelMapPyramid;
class ZString;
class ZcData;

// The beautifier engine's model of the colours of the current face. It warps the face of
// the photograph into the frame of the face kind's colour model (ZcData), fits the model's
// basis to it, builds a target face from the fit and the user's settings, measures the
// skin's white balance, and carries the corrected face back into each render band: by the
// ratio target / smoothed base inside the face and by three tone tables outside it.
//
// Passes, in the engine's order: fit (when a colour refit is asked for), take_settings at
// every render, apply (when the face features are on), then on every render worker
// warp_to_band and transfer for its own band. Every map operation has an 8-bit and a
// 16-bit form chosen by the photograph's pixel type (BGRA8 or BGRA16); model vectors are
// on the 8-bit scale (channel times mask weight).
//
// fit, take_settings, apply and the swatch operations run on the engine's preparing
// thread; warp_to_band and transfer run on all workers at once, each reading the
// model-frame maps and writing only its band.
class B3ColourModel
{
public:
    static constexpr int SETTING_FIRST_PARAM = 106;
    static constexpr int PARAM_COUNT = 14;
    static constexpr int ATTRIBUTE_COUNT = 13;

    // `data_folder`: the folder of "col.zd".
    explicit B3ColourModel(const ZFilePath& data_folder);
    ~B3ColourModel();
    B3ColourModel(const B3ColourModel&) = delete;
    B3ColourModel& operator=(const B3ColourModel&) = delete;

    // ---- face kind, template, swatches, settings --------------------------------------
    void set_face_model(std::shared_ptr<ZcData> model);
    // Remaps the shared model's points (under a process-wide lock) and takes the
    // model-frame mesh for the orientation. Needs a face model.
    void select_template(bool is_mirrored, const ZShortVector& point_map);
    // Drops the swatch model when the profile changed and reads it again when "col.zd"
    // exists, its means converted into the profile; a file that is refused is reported
    // once and gives no model (no presets). The presets are the model's slider names.
    void update_swatch_model(const std::shared_ptr<ZICC>& profile);
    std::vector<ZString> inq_swatch_names() const;
    ZString inq_swatch_name() const;
    void select_swatch(const ZString& name);
    // Blue, green, red factors scaled to length sqrt(3) (neutral 1, 1, 1). A zero or
    // non-finite triple is refused and leaves the balance neutral.
    void set_colour_balance(double a, double b, double c);
    // settings: the engine's 360 values; a and b: the colour switch.
    void take_settings(const double* settings, bool a, bool b);

    // ---- fit -------------------------------------------------------------------------
    // Measures the face (the face model's current shape, its scale unit) against the
    // face-kind model. Skin and hair masks are grey maps of the photograph's size and
    // depth; the hair mask may be null. With `full` 0 only the skin mean and the reduced
    // map are made.
    void fit(const B3FaceModel& face, ZPixelMapPyramid& source, const ZGeneralPixelMap& skin_mask, bool full,
             double setting119, const ZGeneralPixelMap* hair_mask, double setting105, bool full_resolution);
    // The same from the face points (x, y pairs on the photograph) and scale unit.
    void fit_points(const ZVector& shape, double scale_unit, ZPixelMapPyramid& source,
                    const ZGeneralPixelMap& skin_mask, bool full, double setting119,
                    const ZGeneralPixelMap* hair_mask, double setting105, bool full_resolution);

    // ---- target build ------------------------------------------------------------------
    // Builds the target (when dirty), sizes band_target for the view and repairs the
    // reshaped points when they changed. reference_white: blue, green, red.
    void apply(const ZGeneralPixelMap& target_image, const ZIntRect& view, const B3FaceModel& face,
               const int32_t reference_white[3]);
    void apply_points(int target_type, const ZIntRect& view, const ZVector& deformed_shape,
                      const int32_t reference_white[3]);
    void build_target(const int32_t reference_white[3]);

    // ---- band transfer -------------------------------------------------------------
    // E: the band's smoothed base; S: the band's source image; O: the band's output. W is
    // the rectangle the band images cover, V the part to process (inside W), at level l.
    void warp_to_band(const B3FaceModel& face, const ZIntRect& W, const ZIntRect& V, int level,
                      ZGeneralPixelMap& E, const ZGeneralPixelMap& S) const;
    void warp_to_band_points(const ZVector& mesh_points, const ZVector& deformed_mesh_points,
                             const ZIntVector& mesh_triangles, const ZIntRect& W, const ZIntRect& V, int level,
                             ZGeneralPixelMap& E, const ZGeneralPixelMap& S) const;
    void transfer(const ZGeneralPixelMap& E, ZGeneralPixelMap& O, const ZIntRect& W, const ZIntRect& V,
                  int level);
    // Source points in 1/256 pixel, destination points level-0 pixels.
    void warp_map(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZIntVector& source_points,
                  const ZVector& destination_points, const ZIntVector& triangles, int level, const ZIntRect& W,
                  const ZIntRect& V) const;
    void ratio_transfer(const ZGeneralPixelMap& E, ZGeneralPixelMap& O, const ZGeneralPixelMap& T,
                        const ZIntRect& W, const ZIntRect& V, int level) const;

    // ---- white balance and tone tables -------------------------------------------------
    void update_gains(const int32_t reference_white[3]);
    // The swatch model recolours target_map under its alpha with the chosen preset's slider
    // at u and every other slider at 0 (luminance strength setting 118). Nothing without a
    // swatch model.
    void apply_swatch(double u);
    void build_tone_tables(double b);

    // ---- steps (public for the engine's tests) ----------------------------------------
    void measure_skin_means();
    void combine_masks(ZGeneralPixelMap& L, const ZGeneralPixelMap& M) const;
    bool limit_dark_deviations(const ZVector& F);
    void expand_flagged_points(ZVector& P, double f) const;
    void transfer_detail(ZGeneralPixelMap& T, const ZGeneralPixelMap& S, double amount, int divisor_a, int limit,
                         int radius) const;
    void render_reduced(ZPixelMapPyramid& source, ZGeneralPixelMap& S, const ZGeneralPixelMap& skin_mask,
                        double s);
    bool repair_folds(ZVector& P);
    // The face kind's factor vector for the attributes, pairs mirrored for mirrored faces.
    void inq_factor_vector(ZVector& out, const ZVector& attributes) const;
    // Steps of the target build on a model vector.
    void adjust_factors(ZVector& q) const;
    static void apply_factors(ZVector& p, const ZVector& q);
    double find_peak(const ZVector& p) const;
    void roll_off_highlights(ZVector& p, double d) const;
    void limit_and_restore();

    // ---- state -------------------------------------------------------------------------
    std::shared_ptr<ZcData> face_model;
    uint8_t mirrored = 0;
    ZIntVector template_points;
    ZIntVector template_triangles;
    ZFilePath swatch_path;
    std::unique_ptr<SwatchModel> swatch_model;
    B3FoldRepair fold_repair;
    double reduced_scale = 1.0;
    double skin_mean[3] = {128.0, 128.0, 128.0};
    double skin_mean_left[3] = {0.0, 0.0, 0.0};
    double skin_mean_right[3] = {0.0, 0.0, 0.0};
    double skin_mean_mid[3] = {128.0, 128.0, 128.0};
    int32_t gains[3] = {256, 256, 256};
    int32_t gains_left[3] = {256, 256, 256};
    int32_t gains_right[3] = {256, 256, 256};
    int32_t black_level = 0;
    std::unique_ptr<ZGeneralPixelMap> reduced_map;
    ZVector observed;
    ZVector fitted;
    ZVector coefficients;
    ZVector target_coefficients;
    std::unique_ptr<ZGeneralPixelMap> face_map;
    std::unique_ptr<ZGeneralPixelMap> smoothed_map;
    std::unique_ptr<ZGeneralPixelMap> target_map;
    ZVector residual;
    int32_t divisor = 1;
    std::vector<int32_t> tone_tables[3];
    ZVector attributes;
    double params[PARAM_COUNT] = {};
    int32_t swatch_index = 0;
    uint8_t enabled = 0;
    uint8_t enabled_tone = 0;
    uint8_t applied = 0;
    uint8_t dirty = 0;
    std::unique_ptr<ZGeneralPixelMap> band_target;
    ZVector face_points_seen;
    ZVector face_points;
    std::shared_ptr<ZICC> swatch_profile;
    double colour_balance[3] = {1.0, 1.0, 1.0};
    // The reach of the fold repair's interpolation. The template points are in 1/256 model
    // pixel, so this reach lets a tangled point follow the points within about 40 model
    // pixels (0.01 in whole pixels).
    double fold_reach = 0.01 * 65536.0;
    // The engine's settings 113-116 and 108-112 as stored in params.
    double setting(int index) const { return params[index - SETTING_FIRST_PARAM]; }

private:
    template <class T>
    void fit_maps(const ZVector& P, ZPixelMapPyramid& source, const ZGeneralPixelMap& skin_mask,
                  const ZGeneralPixelMap* hair_mask);
};
