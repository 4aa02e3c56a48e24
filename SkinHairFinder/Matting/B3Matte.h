#pragma once

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZIntPoint;
class ZIntRect;
class ZPixelMapPyramid;

namespace OrvixVisionLib {
class VImage;
}

// Skin and hair mattes of one face: gray maps as large as the engine's working image that
// say how strongly each pixel belongs to the face's skin (8-bit 0 … 127, 16-bit up to 32385)
// or hair (0 … 255). The face kind's shape prior, warped onto the face, is fused with the
// learned map of the face (the segmenter for skin, the hair prior for hair, while the learned
// finders are on), smoothed along the photograph's edges and scaled into the matte. The work
// runs on a crop of 2 × 3 face boxes at the pyramid level where the face is about 450 pixels
// tall, the fusion and smoothing at half that resolution.

// What the matting needs of the face: its points (x, y pairs in working-image pixels, in the
// pixel map's own rows), its triangles (point-index triples), the two eyes' point-index groups
// (entries 0 and 4 are the eye's corners; entry 0 of −1: not marked), its size unit (a
// twenty-fifth of the face's height) and whether it is male.
struct MatteFace
{
    ZVector points;
    ZIntVector triangles;
    std::vector<int> eye_groups[2];
    double scale_unit = 0.0;
    bool male = false;
};

// Computes the learned hair map of a crop: the crop (BGRA8, a view of the work image), the
// scale from working-image to crop pixels, the offset to add after scaling, and whether the
// face is not male; fills `hair_map` with an 8-bit map of the crop's size.
using HairPriorFunction = std::function<void(const ZGeneralPixelMap& crop, double scale, const ZIntPoint& offset,
                                             bool not_male, ZGeneralPixelMap& hair_map)>;

// The working object of one matte computation.
struct MatteModel
{
    ZVector previous_face_points;
    ZGeneralPixelMap skin_map;
    ZGeneralPixelMap hair_map;
    bool weak_skin = false;
    bool skip_first_smoothing = false;
    bool no_neutral_fill = false;
    bool smooth_prior_directly = false;
    bool skip_final_smoothing = false;
    // The segmenter's data folder ("shf" in the program's data folder).
    std::string segmenter_folder;
    // Borrowed from the face kind's model: 8-bit maps in the model's frame and the points
    // (one x, y pair per face point) that place them. Null maps: no such prior.
    std::shared_ptr<const ZGeneralPixelMap> skin_prior_map;
    ZVector skin_prior_points;
    std::shared_ptr<const ZGeneralPixelMap> hair_prior_map;
    ZVector hair_prior_points;
    std::shared_ptr<const ZGeneralPixelMap> extra_prior_map;
    ZVector extra_prior_points;
    // The learned hair map of the face, called only while the learned finders are on; empty:
    // no learned hair map.
    HairPriorFunction hair_prior;
};

// Fills `matte` (Alpha8, or Alpha16 for a BGRA16 working image; the size of the pyramid's
// level 0) with the skin (`skin` true) or hair matte of the face. A hair matte without a
// hair prior, or a face without points or size unit, gives a zero matte and one
// program-error report. `colour_rule` takes skin and hair from a colour rule instead of the
// segmenter and skips the final blur. Progress goes to the caller's progress tracker.
void b3_compute_matte(MatteModel& model, ZPixelMapPyramid& pyramid, const MatteFace& face, ZGeneralPixelMap& matte,
                      bool skin, bool colour_rule);

// The full-resolution tail of a matte: `v` (the fused matte at level L1, over the crop
// rectangle `half` of that level) scaled up by 2^L1 into `matte` (zero elsewhere); with
// `blur`, the part over `region` (in v's coordinates; empty: none) blurred with radius
// 2^L1; for skin, the artefact map. `matte` is Alpha8 or Alpha16 (values × 256).
void finish_matte(const ZGeneralPixelMap& v, const ZIntRect& half, const ZIntRect& region, int L1,
                  ZGeneralPixelMap& matte, bool skin, bool blur);

// Copies a one-layer 8-bit image into `map`, a grey map of the image's size (Alpha8 or
// Alpha16), with the rows reversed (image row r into map row height - 1 - r): each value v
// as it is (8-bit v, 16-bit v x 256) or, with `halved`, halved (8-bit v / 2, 16-bit
// v x 128). False, the map unchanged, for an image of more layers or another size, or a
// map of another type.
bool copy_grey_image_reversed(const OrvixVisionLib::VImage& image, ZGeneralPixelMap& map, bool halved);

// Limits a skin matte (Alpha8) by the face kind's skin prior of `model` near the model
// points `indices` (at most nine are read; negative entries are skipped): their bounding
// box in the model frame, enlarged by a quarter of its height on every side, is mapped
// onto the face through the model-to-face mesh (each corner through the triangle that
// holds it, or the one it lies nearest to) and clipped to the matte. Inside that box the
// prior is warped from the model's points onto the face's, into a map otherwise 255, and
// blurred with radius (box height) / 50; then every matte byte becomes
// min(matte, prior x 127 / 220). False, the matte unchanged, without a prior that fits
// the face, without a listed point, or when the box misses the matte.
bool limit_matte_by_skin_prior(ZGeneralPixelMap& matte, const MatteModel& model, const MatteFace& face,
                               const std::vector<int>& indices);

// The pyramid level the matting works at for a face size unit: the face (25 units) comes
// closest to 450 pixels, never enlarged.
int matte_level(double scale_unit);
// The fused value of a learned value v and a prior value a (both 0 … 255).
int fuse_matte_value(int v, int a);
// The skin matte's artefact removal: 8-bit values up to 42 become 0, 42 … 127 stretch onto
// 0 … 127; the 16-bit form likewise.
int remove_matte_artefact8(int p);
int remove_matte_artefact16(int p);

// The process-wide switches: the learned finders (on at process start; the program's
// start-up turns them off), the colour rule and the extra prior (both off).
bool inq_learned_finders_enabled();
void set_learned_finders_enabled(bool enabled);
bool inq_colour_rule_enabled();
void set_colour_rule_enabled(bool enabled);
bool inq_extra_prior_enabled();
void set_extra_prior_enabled(bool enabled);
// Drops the shared segmenter so the next matte tries to make it again (tests).
void reset_shared_segmenter();
