#pragma once

#include <atomic>
#include <memory>

#include "FaceRetouch/Engine/B3StageBarrier.h"
#include "FaceRetouch/Looks/B3ModeEditor.h"

class ZIntPoint;
struct HairStrandSettings;

// The hair texture look, the engine's editor 1: re-textures the hair (the mask in the work
// image's alpha) along the strands. From the work image it derives once a smoothed field
// of strand orientations on 8 x 8 cells; a render then runs up to three stages over the
// area, each band on its own worker, all workers meeting at the barrier between stages:
//   0 blur: the band of the source level blurred (radius s / 3) into `blurred`;
//   1 highlight: dark gaps between strands lifted toward the strands beside them, into
//     `shaded` (settings 197 reach, 198 strength, 199 mix);
//   2 smoothing: colour outliers pulled toward the average along the strand, into the
//     target (settings 200 length, 201 tolerance).
// s is the face's size unit at the render's level. The work buffers cover the area grown
// by a margin and persist between renders of the same region, level and area, so a
// settings change reruns only from the first stage that reads it (200 or 201: only the
// smoothing). Every stage of a band reads other bands' results only after the barrier, so
// the target's bytes do not depend on the number of workers.
//
// A target of 8 bits over a 16-bit source is not rendered. An image under 10 pixels on a
// side has no orientation cells: its renders copy the source. When a band's blur runs out
// of memory every band copies the source into its target and the next render starts again
// from the blur.
class B3HairTexture : public B3ModeEditor
{
public:
    static constexpr int MODE_ID = 1;
    // Images of this many pixels or more keep their mask unchanged (no 9 x 9 erosion).
    static constexpr long long EROSION_LIMIT = 22000000;

    B3HairTexture();
    ~B3HairTexture() override;

    // ---- the render passes --------------------------------------------------------------
    // `area` (or `view` when empty) is the part to render, `view` the rectangle the target
    // covers at `level` (its top-left pixel the view's corner), both in full-resolution
    // pixels; `margin_factor` scales the border the stages read around the area.
    void prepare_pass(const ZIntRect& area, ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode,
                      double margin_factor, uint8_t& prepared, int worker_count) override;
    void render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode,
                     double margin_factor, uint8_t prepared, int worker_index, int worker_count) override;
    // Cancels the barrier: the other workers abandon the render.
    void abandon_pass() override;
    void commit_pass(ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode) override;
    void release_caches() override;

    // ---- the mode editor ----------------------------------------------------------------
    // Copies the mask into the work image's alpha, erodes it (9 x 9 minimum, images under
    // EROSION_LIMIT pixels), finds and smooths the strand orientations and takes the work
    // image as the source. A mask of another size leaves the editor without a source.
    void prepare_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap& mask,
                        double scale) override;
    void release() override;
    void set_pass_flag(bool flag) override;
    // The new image as the source, the orientations kept; the next render makes new buffers.
    void set_source(std::shared_ptr<ZGeneralPixelMap> work, const ZGeneralPixelMap& mask) override;
    // With `enabled` false settings 197 .. 201 are kept as 0. A change of 197 .. 199 from the
    // last committed render restarts at the highlight, of 200 or 201 at the smoothing.
    bool set_settings(const std::vector<double>& values, bool enabled) override;
    // The mask into the source's alpha inside `rect` (clipped to the mask), the pyramid's
    // levels brought up to date there; the next render starts from the blur.
    void update_region(const ZIntRect& rect, const ZGeneralPixelMap& mask) override;
    int invalidate_smoothing() override;
    // A source and its orientations.
    bool has_source() const override;
    // Enabled and any of settings 197 .. 201 at least 0.01.
    bool is_active() const override;

    // The first stage the next render runs (0 blur, 1 highlight, 2 smoothing, 3 none).
    int inq_stage() const { return stage; }
    const ZGeneralPixelMap* inq_orientation() const { return orientation.get(); }
    const ZGeneralPixelMap* inq_blurred() const { return blurred.get(); }
    const ZGeneralPixelMap* inq_shaded() const { return shaded.get(); }
    // The stages the last render ran on worker 0 (bit k for stage k).
    int inq_stages_run() const { return stages_run.load(); }
    B3StageBarrier& inq_barrier() { return barrier; }

protected:
    // Stage 0 for one band: `rows` of the source level blurred with `sigma` into `blurred` at
    // `at`. May throw std::bad_alloc.
    virtual void blur_band(ZGeneralPixelMap& blurred, const ZGeneralPixelMap& level_map, const ZIntRect& rows,
                           const ZIntPoint& at, double sigma, int worker_index);

private:
    // What prepare_pass settles for the render's workers, in level pixels unless said.
    struct Plan
    {
        bool render = false;      // false: the workers leave the target alone
        bool copy_only = false;   // no orientations: the band's source pixels are copied
        int first_stage = 0;
        int level = 0;
        int orientation_level = 0;
        double s = 1.0;           // the size unit at the level
        ZIntRect region;          // the view clipped to the source (full resolution)
        ZIntRect view_level;      // the target's rectangle
        ZIntRect area_level;      // the rows the bands share out
        ZIntRect buffer_level;    // the area grown by the margin: the work buffers' rectangle
        const ZGeneralPixelMap* level_map = nullptr;
        const ZGeneralPixelMap* field = nullptr;
    };

    HairStrandSettings strand_settings(double s) const;
    void copy_source_band(const ZGeneralPixelMap& level_map, ZGeneralPixelMap& target, const ZIntRect& rows) const;
    void drop_buffers();

    std::shared_ptr<ZGeneralPixelMap> orientation;
    std::unique_ptr<ZPixelMapPyramid> orientation_pyramid;
    std::unique_ptr<ZGeneralPixelMap> blurred;
    std::unique_ptr<ZGeneralPixelMap> shaded;
    ZIntRect buffer_rect;  // the buffers' rectangle at last_level
    int stage = 0;
    B3StageBarrier barrier;
    Plan plan;
    std::atomic<bool> blur_failed{false};
    std::atomic<int> stages_run{0};
    bool pass_flag = false;
};
