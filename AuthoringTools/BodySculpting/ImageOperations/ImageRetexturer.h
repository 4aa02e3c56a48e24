#pragma once

#include "Utility/Geometry/ZIntRect.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <memory>
#include <vector>

class QReadWriteLock;
class ZGeneralPixelMap;
class ZPixelMapPyramid;
class ZRStream;
class ZWStream;

namespace BodySculpting {

class BellyButtonExemplars;
class BodyModel;
class BodyModelProject;
class PhotometricManipulator;
class SkinTexturePatch;

// The skin work on the photograph, kept as image layers and blended into every render:
//  - the retextured layer, a working copy of the original photograph that the skin brushes
//    change;
//  - the smoothed layer, an edge-preserving blur of the retextured layer's half-size pyramid
//    level, enlarged to full size, with a synthetic skin grain added. It is built whole once
//    and refreshed around every change of the retextured layer; a refresh gives exactly
//    what a whole rebuild would, so the smoothed layer depends on the retextured layer
//    alone, whatever order of edits, undos and switches led to it;
//  - the torso layers of the tummy tuck and the belly-button choice, over a rectangle around
//    the person's torso (ImageRetexturerTorso.cpp): the torso box of the retextured layer
//    before the tuck (with the chosen belly button pasted in), the torso smoothed under the
//    exemplar weights, the treated torso (smoothed, exemplar detail added, belly button
//    feathered in) and the belly box before and after the choice. The tuck writes the mix of
//    untreated and treated torso into the retextured layer; the backups take it out again.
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
// 1 when a smoothed torso follows as its width, height and zlib block. The layer is stored
// without the tuck and the belly-button patch.
//
// Locking: a non-recursive read/write lock guards the retextured layer; the region edits,
// resets, `restore_torso_backups` and `apply_tummy_tuck` take it for writing, `apply`,
// `remove_tuck_and_find_changed_box`, `write_state` and the torso operations' copies out of the layer for
// reading. The torso layers themselves are touched by the torso operations only, one thread
// at a time.
class ImageRetexturer
{
public:
    // The level factor: the whole-layer smoothing runs on the pyramid level of this factor.
    static constexpr int level_factor = 2;
    static const char* const belly_button_file;
    // The curve set of the torso.
    static constexpr int torso_area = 2;

    // `scale` is the person's scale unit (0.05 x the face height); `female` the face
    // record's flag. A missing belly-button file is reported once per run: the stored belly
    // buttons are then unavailable, everything else works. Missing torso templates are
    // reported by the photometric treatment: the tuck and the belly-button choice are then
    // unavailable and the torso operations do nothing.
    ImageRetexturer(BodyModelProject* project, double scale, bool female);
    ~ImageRetexturer();
    ImageRetexturer(const ImageRetexturer&) = delete;
    ImageRetexturer& operator=(const ImageRetexturer&) = delete;

    // Both layers made again from the original photograph. The torso layers, copies of the
    // layer replaced, go with it: the next prepare_torso makes them again.
    void reset_layers(bool parallel);
    // Each builds its layer when it is absent.
    void create_retextured_layer();
    void create_smoothed_layer(bool parallel);
    // The smoothed layer made again whole from the retextured layer (in place when one of
    // the same size exists, its pyramid kept).
    void build_smoothed_layer(bool parallel);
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
    // The smoothed layer after a change of the retextured layer inside the box (whose
    // pyramid is already up to date): the half-size blur is recomputed over the halved box
    // grown by the blur's reach, and the full-size pixels enlarged from that part are drawn
    // again with their grain, byte for byte as build_smoothed_layer would draw them (a
    // layer smoothed at full size is blurred again over the box grown by the blur's reach).
    void refresh_smoothed(const ZIntRect& box);
    // The box where the retextured layer differs from the original (first three bytes of
    // every pixel); empty when nothing differs or there is no layer. The torso backups are
    // put back first, so that neither the tuck nor the belly-button choice counts as a
    // change: the layer is left without them, and the caller applies the tuck again.
    ZIntRect remove_tuck_and_find_changed_box();

    // ---- torso and belly button (ImageRetexturerTorso.cpp) ----------------------------
    // Every one of them does nothing while the torso layers are absent: before the first
    // prepare_torso, without the torso templates, for a person without a torso curve set
    // or after the layers were made again.

    // The rectangle around the region outlines of curve set `index`, grown by 10 on every
    // side, rounded and clipped to the photograph; empty without that set.
    OrvixVisionLib::VRect inq_curve_set_rect(const BodyModel& model, int index) const;
    // The torso rectangle and labels on first use, the exemplar detail and weights, the
    // backup of the torso box, the smoothed torso (kept when it has the torso box's size,
    // as one read from a project has, else made again), then update_belly_button.
    void prepare_torso(const BodyModel& model);
    // Takes the torso and belly boxes of the retextured layer as the backups, makes the
    // treated torso and, when the belly box lies inside the torso rectangle, replaces the
    // belly button ("belly button outside torso region!!" otherwise).
    void update_belly_button(const BodyModel& model);
    // The belly box as the model's choice has it (0 unchanged, 1 smaller, 2 larger, 3 to 5
    // stored belly buttons 1 to 3), feathered into the treated torso and pasted unfeathered
    // into the torso backup. A belly box under 2 pixels gets no patch.
    void replace_belly_button(const BodyModel& model);
    // The torso box of the retextured layer becomes trunc(backup (1 - t) + treated t) per
    // colour channel, t the model's tuck amount (the backup itself for t = 0).
    void apply_tummy_tuck(const BodyModel& model);
    // The backups back into the retextured layer; with `refresh` the smoothed layer follows.
    void restore_torso_backups(bool refresh);
    // Boxes in pixel-map rows of the photograph.
    bool overlaps_torso(const ZIntRect& box) const;
    // The part of the box inside the torso rectangle, relative to the torso box or to the
    // box's own top-left corner.
    ZIntRect map_box_to_torso(const ZIntRect& box, bool relative_to_torso) const;
    // A copy of the smoothed torso under `box` (torso-layer coordinates); null without one.
    std::unique_ptr<ZGeneralPixelMap> inq_smoothed_torso_patch(const ZIntRect& box) const;
    // The patch into the smoothed torso at the box's top-left corner, then the belly button
    // and (with a tuck or a belly-button choice) the tuck again.
    void set_smoothed_torso_patch(const ZGeneralPixelMap& patch, const ZIntRect& box, const BodyModel& model);
    // The torso box of the original photograph smoothed as the smoothed torso is; false
    // (and `out` untouched) without torso layers.
    bool inq_smoothed_original_torso(ZGeneralPixelMap& out) const;
    // Forgets every torso layer and the torso rectangle.
    void reset_torso_layers();
    // The torso templates of the other gender; the torso layers are forgotten.
    void reset_gender(bool female);
    // The weight of the belly-button patch at row i, column j of a belly box of half-side e:
    // 1 within e / 2 of the centre (e, e), falling linearly to 0 at distance e.
    static double belly_patch_weight(int i, int j, double e);

    ZPixelMapPyramid* inq_retextured_pyramid() const { return retextured_pyramid.get(); }
    ZPixelMapPyramid* inq_smoothed_pyramid() const { return smoothed_pyramid.get(); }
    const ZGeneralPixelMap* inq_retextured() const { return retextured.get(); }
    const ZGeneralPixelMap* inq_smoothed() const { return smoothed.get(); }
    const ZGeneralPixelMap* inq_smoothed_torso() const { return smoothed_torso.get(); }
    const ZGeneralPixelMap* inq_torso_backup() const { return torso_backup.get(); }
    const ZGeneralPixelMap* inq_treated_torso() const { return treated_torso.get(); }
    const ZGeneralPixelMap* inq_belly_backup() const { return belly_backup.get(); }
    const ZGeneralPixelMap* inq_belly_patch() const { return belly_patch.get(); }
    const OrvixVisionLib::VRect& inq_torso_rect() const { return torso_rect; }
    const OrvixVisionLib::VRect& inq_belly_rect() const { return belly_rect; }
    const OrvixVisionLib::VImage& inq_torso_labels() const { return torso_labels; }
    const PhotometricManipulator& inq_manipulator() const { return *manipulator; }
    // The torso box and the belly box in pixel-map rows of the photograph.
    ZIntRect inq_torso_box() const;
    ZIntRect inq_belly_box() const;
    const SkinTexturePatch& inq_skin_texture() const { return *skin_texture; }
    const BellyButtonExemplars& inq_belly_buttons() const { return *belly_buttons; }
    double inq_scale() const { return scale; }
    bool is_female() const { return female; }

    // The layer is written without the tuck, which is applied again afterwards.
    void write_state(ZWStream& stream, const BodyModel& model);
    // Reads what write_state wrote. A stored layer of another size than the photograph is
    // skipped with one report (the layers start from the photograph, true). A damaged or
    // short state is reported and gives false with the layers started from the photograph.
    // Block lengths are checked against the data before anything is allocated, and every
    // block must inflate to exactly its map's bytes. The smoothed layer is made again from
    // the layer read (or started).
    bool read_state(ZRStream& stream);

private:
    const ZGeneralPixelMap* inq_original() const;
    // The smoothing radius on the half-size level: level factor x s / 2; at full size,
    // level factor x s.
    double half_size_radius() const;
    double full_size_radius() const;
    // The smoothing is too fine for the half-size level: the layer is blurred at full size.
    bool smoothed_at_full_size() const;
    // The layer made whole becomes the smoothed layer (in place when one of its size and
    // type exists, so that its pyramid stays valid for whoever holds it).
    void keep_smoothed_layer(std::unique_ptr<ZGeneralPixelMap> layer);
    void drop_smoothed_layer();
    // Called with the write lock held.
    void replace_retextured(std::unique_ptr<ZGeneralPixelMap> map);
    void refresh_pyramid(ZPixelMapPyramid& pyramid, const ZIntRect& box) const;
    bool fail_read(const char* text);
    // Torso helpers (ImageRetexturerTorso.cpp).
    bool torso_prepared() const;
    int inq_photograph_height() const;
    ZIntRect inq_belly_box_in_torso() const;
    std::unique_ptr<ZGeneralPixelMap> to_layer(const OrvixVisionLib::VImage& image) const;
    void copy_out_of_retextured(std::unique_ptr<ZGeneralPixelMap>& map, const ZIntRect& box);
    void drop_torso_backups();
    // The backups restore_torso_backups would put back, in its order, with the boxes they
    // go to (rows of a backup from the box's top; columns clipped to the layer): none
    // without a torso backup of the torso box's size.
    struct BackupPiece
    {
        ZIntRect box;
        const ZGeneralPixelMap* map = nullptr;
    };
    std::vector<BackupPiece> inq_backup_pieces() const;
    // Forgets the torso layers without putting the backups back (the layer they were
    // taken from is being replaced).
    void forget_torso_layers();

    BodyModelProject* project;
    double scale;
    bool female;
    std::unique_ptr<ZGeneralPixelMap> smoothed;
    std::unique_ptr<ZPixelMapPyramid> smoothed_pyramid;
    std::unique_ptr<ZGeneralPixelMap> smoothed_half;
    std::unique_ptr<ZGeneralPixelMap> retextured;
    std::unique_ptr<ZPixelMapPyramid> retextured_pyramid;
    std::unique_ptr<SkinTexturePatch> skin_texture;
    std::unique_ptr<BellyButtonExemplars> belly_buttons;
    std::unique_ptr<PhotometricManipulator> manipulator;
    std::unique_ptr<ZGeneralPixelMap> smoothed_torso;
    std::unique_ptr<ZGeneralPixelMap> torso_backup;
    std::unique_ptr<ZGeneralPixelMap> treated_torso;
    std::unique_ptr<ZGeneralPixelMap> belly_backup;
    std::unique_ptr<ZGeneralPixelMap> belly_patch;
    OrvixVisionLib::VRect torso_rect;
    OrvixVisionLib::VRect belly_rect;
    OrvixVisionLib::VImage torso_labels;
    std::unique_ptr<QReadWriteLock> lock;
};

} // namespace BodySculpting
