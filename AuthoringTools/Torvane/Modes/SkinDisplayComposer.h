#pragma once

#include "Utility/Geometry/ZIntRect.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ZGeneralPixelMap;
class ZPixelMapPyramid;

namespace BodySculpting {
class BodyModel;
class ImageWarper;
} // namespace BodySculpting

// The right canvas of the skin section: the warped picture with the person's skin layers
// blended in, the smoothed over the retouched layer by the smoothing weight, weighted by
// the skin (ImageRetexturer::update_retextured). The four layers (retouched, smoothed,
// skin probability, skin edits) are drawn through the warp into display-size maps.
//
// Everything is kept between redraws, each piece with what it was made from, and made
// again only where that changed:
// - the frame: the view, the display's size and pixel type and the warp's meshes; when it
//   changes every layer is drawn again and the picture is wanted anew;
// - the picture under the layers, with the revision of the pyramid it was drawn from (and
//   whether its colours were muted);
// - each layer, with the revision of its pyramid: a layer whose pyramid was updated since is
//   drawn again over the display pixels that its updates can reach (the pyramid remembers
//   the boxes of its recent updates; a change it cannot tell means the whole layer);
// - the blend, with the smoothing weight and the skin threshold: it runs again over every
//   display pixel that a new picture or a redrawn layer reached, everywhere when the
//   weight or the threshold changed;
// - after the blend the output may be finished (the picture adjustments): that goes over
//   a copy of the whole blend at every redraw, since what the adjustments give is not
//   theirs to keep (their colour table is fitted again from time to time).
// The result is the composer's own map, what the canvas is handed.
//
// Revisions are unique over the run, so a pyramid made anew (another document, layers made
// again, a working image rebuilt) is never taken for the one a layer was drawn from.
class SkinDisplayComposer
{
public:
    // The layers in their order: retouched, smoothed, skin probability, skin edits.
    static constexpr int layer_count = 4;

    // What the picture under the layers was drawn from, besides the frame.
    struct PictureSource {
        uint64_t revision = 0;
        bool muted = false;
    };

    // What the output is finished with after the blend, applied to a display-size map.
    struct Finish {
        std::function<void(ZGeneralPixelMap& display)> apply;
    };

    SkinDisplayComposer();
    ~SkinDisplayComposer();
    SkinDisplayComposer(const SkinDisplayComposer&) = delete;
    SkinDisplayComposer& operator=(const SkinDisplayComposer&) = delete;

    // Drops every kept map: the next redraw draws everything.
    void forget();

    // Takes the frame of this redraw: the warp brought up to date and its meshes (the plain
    // photograph without a warper), the view and the display's size and pixel type.
    void set_frame(BodySculpting::ImageWarper* warper, const OrvixVisionLib::VRect& view, const ZGeneralPixelMap& display);
    // True when the picture kept is the one drawing it in this frame from `source` gives.
    bool has_picture(const PictureSource& source) const;
    // The picture just drawn in this frame (the display's size and type) is kept.
    void set_picture(const ZGeneralPixelMap& picture, const PictureSource& source);
    // The layers drawn where they are stale, blended where anything changed, finished;
    // null without a picture of this frame. With `display` (of the frame's size and type)
    // the result is copied into it and it is the answer.
    const ZGeneralPixelMap* compose(BodySculpting::BodyModel& model, ZPixelMapPyramid* const (&sources)[layer_count],
                                    const Finish* finish = nullptr, ZGeneralPixelMap* display = nullptr);

    // What the last compose drew: the layers drawn whole and in part, and the display box
    // blended again (empty when the output was kept as it was).
    struct Redrawn {
        int whole_layers = 0;
        int part_layers = 0;
        int blended_left = 0, blended_top = 0, blended_right = 0, blended_bottom = 0;
        long long blended_pixels() const
        {
            return (long long)(blended_right - blended_left) * (blended_bottom - blended_top);
        }
    };
    const Redrawn& inq_redrawn() const { return redrawn; }

    // The display pixels (rows from the top) that a change of `changed` (pixel-map rows from
    // the top) of a source of this size can alter, drawn through the frame's warp; the whole
    // display when that cannot be narrowed down.
    ZIntRect inq_display_box(const ZIntRect& changed, const ZPixelMapPyramid& source) const;

private:
    struct Frame {
        OrvixVisionLib::VRect view;
        int width = 0, height = 0, type = -1;
        bool warped = false;
        // Base-mesh vertices, final vertices (x, y alternately) and the triangles' corners.
        std::vector<double> base, final;
        std::vector<int32_t> triangles;
        bool same_as(const Frame& other) const;
    };
    struct Layer {
        std::unique_ptr<ZGeneralPixelMap> map;
        uint64_t revision = 0;
    };
    const ZGeneralPixelMap* compose_output(BodySculpting::BodyModel& model,
                                           ZPixelMapPyramid* const (&sources)[layer_count], const Finish* finish);
    // The output, or a copy of it finished.
    const ZGeneralPixelMap* finish_output(const Finish* finish);
    // Draws `box` of layer i (the whole layer when null) from its source.
    void draw_layer(int i, ZPixelMapPyramid& source, const ZIntRect* box);

    BodySculpting::ImageWarper* warper = nullptr;
    Redrawn redrawn;
    Frame frame, kept_frame;
    bool frame_kept = false;
    Layer layers[layer_count];
    std::unique_ptr<ZGeneralPixelMap> picture, output;
    PictureSource picture_source;
    // Whether `picture` was drawn in the kept frame.
    bool picture_kept = false;
    // The display box the next compose blends again whatever the layers do.
    std::unique_ptr<ZIntRect> pending;
    // The smoothing weight and threshold the output was blended with.
    double blended_weight = 0.0;
    int blended_threshold = 0;
    const BodySculpting::BodyModel* blended_model = nullptr;
    // The blend finished, when there is a finish.
    std::unique_ptr<ZGeneralPixelMap> finished;
};
