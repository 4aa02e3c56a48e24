#pragma once

#include "Utility/Geometry/ZIntRect.h"

#include <memory>

class QReadWriteLock;
class ZGeneralPixelMap;
class ZPixelMapPyramid;
class ZRStream;
class ZWStream;

namespace BodySculpting {

class BellyButtonExemplars;
class BodyModel;
class BodyModelProject;
class SkinTexturePatch;

// The skin work on the photograph, kept as image layers and blended into every render:
//  - the retextured layer, a working copy of the original photograph that the skin brushes
//    change;
//  - the smoothed layer, an edge-preserving blur of the retextured layer (built once from its
//    half-size pyramid level, refreshed at full size around every change) with a synthetic
//    skin grain added.
// When the photograph is rendered, smoothed and retextured layer are mixed per pixel by the
// person's smoothing (slider and strokes) and written over the skin pixels of the output.
//
// One instance per project, made by the image manipulator. All layers have the original
// photograph's pixel type and size; BGRA16 photographs take the 16-bit paths, every other
// type the 8-bit ones.
//
// Project-stream form (big-endian): width and height of the retextured layer (0 and 0
// without one); with a layer, two zlib blocks (int32 length, bytes) of its rows, the first
// max(R - O, 0) and the second max(O - R, 0) for every byte, O the original's; then a bool,
// 1 when a smoothed torso follows as its width, height and zlib block.
//
// Locking: a non-recursive read/write lock guards the retextured layer; the region edits and
// resets take it for writing, `apply`, `inq_changed_box` and `write_state` for reading.
class ImageRetexturer
{
public:
    // The level factor: the whole-layer smoothing runs on the pyramid level of this factor.
    static constexpr int level_factor = 2;
    static const char* const belly_button_file;

    // `scale` is the person's scale unit (0.05 x the face height); `female` the face
    // record's flag. A missing belly-button file is reported once per run: the stored belly
    // buttons are then unavailable, everything else works.
    ImageRetexturer(BodyModelProject* project, double scale, bool female);
    ~ImageRetexturer();
    ImageRetexturer(const ImageRetexturer&) = delete;
    ImageRetexturer& operator=(const ImageRetexturer&) = delete;

    // Both layers made again from the original photograph.
    void reset_layers(bool parallel);
    // Each builds its layer when it is absent.
    void create_retextured_layer();
    void create_smoothed_layer(bool parallel);
    // A pyramid over the map with every level built.
    static std::unique_ptr<ZPixelMapPyramid> make_pyramid(ZGeneralPixelMap& map);

    // Blends the layers into `output` (the photograph's size, holding the original) by the
    // model's skin map; nothing without the skin map's pyramids or without layers.
    void apply(BodyModel& model, ZGeneralPixelMap& output);
    // Per pixel, u = the skin map's combined value (P, M) / 255; where u > 0, k = max(the
    // model's skin_smooth_weight, edit strength of M) and every channel of out becomes
    // trunc((S k + R (1 - k)) u + out (1 - u)). P and M are one-byte maps; original, R, S and
    // out share one pixel type. Maps of different sizes or unfit types are reported and
    // nothing is written.
    static void update_retextured(BodyModel& model, const ZGeneralPixelMap& skin_probability,
                                  const ZGeneralPixelMap& skin_markup, const ZGeneralPixelMap& original,
                                  const ZGeneralPixelMap& retextured, const ZGeneralPixelMap& smoothed,
                                  ZGeneralPixelMap& output);

    // Region edits (boxes in pixel-map rows from the top, clipped to the photograph): the
    // retextured layer changes in the box, its pyramid and the smoothed layer follow.
    void restore_original(const ZIntRect& box);
    void paste_patch(const ZGeneralPixelMap& patch, const ZIntRect& box);
    // The smoothed layer recomputed at full size around the box (grown by max(2 s, 10)).
    void refresh_smoothed(const ZIntRect& box);
    // The box where the retextured layer differs from the original (first three bytes of
    // every pixel); empty when nothing differs or there is no layer.
    ZIntRect inq_changed_box();

    ZPixelMapPyramid* inq_retextured_pyramid() const { return retextured_pyramid.get(); }
    ZPixelMapPyramid* inq_smoothed_pyramid() const { return smoothed_pyramid.get(); }
    const ZGeneralPixelMap* inq_retextured() const { return retextured.get(); }
    const ZGeneralPixelMap* inq_smoothed() const { return smoothed.get(); }
    const ZGeneralPixelMap* inq_smoothed_torso() const { return smoothed_torso.get(); }
    const SkinTexturePatch& inq_skin_texture() const { return *skin_texture; }
    const BellyButtonExemplars& inq_belly_buttons() const { return *belly_buttons; }
    double inq_scale() const { return scale; }
    bool is_female() const { return female; }

    void write_state(ZWStream& stream, const BodyModel& model);
    // Reads what write_state wrote. A stored layer of another size than the photograph is
    // skipped with one report (the layers start from the photograph, true). A damaged or
    // short state is reported and gives false with the layers started from the photograph.
    // Block lengths are checked against the data before anything is allocated, and every
    // block must inflate to exactly its map's bytes.
    bool read_state(ZRStream& stream);

private:
    const ZGeneralPixelMap* inq_original() const;
    // Called with the write lock held.
    void replace_retextured(std::unique_ptr<ZGeneralPixelMap> map);
    void refresh_pyramid(ZPixelMapPyramid& pyramid, const ZIntRect& box) const;
    bool fail_read(const char* text);

    BodyModelProject* project;
    double scale;
    bool female;
    std::unique_ptr<ZGeneralPixelMap> smoothed;
    std::unique_ptr<ZPixelMapPyramid> smoothed_pyramid;
    std::unique_ptr<ZGeneralPixelMap> retextured;
    std::unique_ptr<ZPixelMapPyramid> retextured_pyramid;
    std::unique_ptr<SkinTexturePatch> skin_texture;
    std::unique_ptr<BellyButtonExemplars> belly_buttons;
    std::unique_ptr<ZGeneralPixelMap> smoothed_torso;
    std::unique_ptr<QReadWriteLock> lock;
};

} // namespace BodySculpting
