#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

class ZGeneralPixelMap;
struct MakeupLayerImage;

// Two lists of face point indices that belong together: the upper and lower lid of an eye,
// the two contours of a lip, the outline of the teeth.
struct MakeupListPair
{
    std::vector<int> first;
    std::vector<int> second;
    bool is_empty() const { return first.empty() && second.empty(); }
};

// What one layer image of a look needs to become a frame (MakeupLayer::render_record).
struct MakeupRenderInput
{
    uint32_t colours[5] = {0, 0, 0, 0, 0};  // the ramp stops, packed BGRA (B in the low byte)
    double opacity = 0.0;
    const ZShortVector* reference_points = nullptr;  // P values, 1/2 pixel of the reference face
    const ZVector* face_points = nullptr;            // P values, canvas pixels
    const ZIntVector* triangles = nullptr;
    int pyramid_level = 0;
    ZIntRect face_rect;  // the face's region: frames stay within its size around it (empty: no limit)
    std::vector<int> control_indices;
    std::vector<int> control_weights;
    const MakeupListPair* teeth_lists = nullptr;  // null: no teeth erasing
    int colour_gains[3] = {256, 256, 256};        // B, G, R in 1/256
    int colour_offset = 0;
    const ZGeneralPixelMap* mask_view = nullptr;  // 8-bit grey, or null
    const ZVector* mask_points = nullptr;         // P values, 1/256 pixel of the mask view
    bool single_record = false;
    int record_index = 0;
    int record_count = 1;
    const std::vector<MakeupListPair>* eye_lists = nullptr;  // lid lists of every side, or null
    int side = 0;
};

// One face side of a makeup group: the frames a look renders for it (8-bit BGRA images of
// `rect` in the working image, one per record of the look), with the face points fitted to
// them. The compositing (MakeupCompositor) adapts the frames to the photograph and paints
// them, blending the two frames around the current pose or eye opening.
class MakeupLayer
{
public:
    MakeupLayer(int layer_kind, int side);
    ~MakeupLayer();
    MakeupLayer(const MakeupLayer&) = delete;
    MakeupLayer& operator=(const MakeupLayer&) = delete;

    // Warps the layer image from the reference face onto the face, colours it, cuts it to
    // the teeth and the mask, softens and crops it, and appends it as a frame; a record that
    // single-record rendering skips is dropped. Inputs that do not fit together (point
    // counts, indices outside the face points) drop the image with one debug line.
    void render_record(const MakeupLayerImage& image, const MakeupRenderInput& input);
    void free_frames();
    // A mouth look of several frames: its alpha is refined against the photograph once.
    bool wants_mouth_refine() const { return layer_kind == 1 && frames.size() >= 2; }

    // Moves the face points F (x, y pairs) so that the listed anchors (weight 1) sit on
    // the face and every other point follows the reference shape r, carried onto the face
    // by the similarity fitted to the weighted pairs, pulled by the nearby listed points.
    static void fit_control_points(ZVector& face_points, const ZVector& reference_points,
                                   const std::vector<int>& indices, const std::vector<int>& weights);

    // The palette of the middle frame's visible pixels.
    void extract_base_palette(ZShortVector& palette) const;
    // Maps every frame through the colour cube fitted from the base palette onto the
    // look palette (3 or 4 values a colour).
    void recolour_frames(const ZShortVector& base_palette, const ZShortVector& look_palette, int channels);

    // The blend position 0 .. 1 between the first and the last frame: from the eye opening
    // of this layer's side with eye lists, else (pose_x + 1) / 2.
    double inq_eye_frame_position() const;

    void set_pose(double x, double y, double scale);
    bool set_gloss(double value);
    bool set_lash_softness(double value);

    std::vector<std::unique_ptr<ZGeneralPixelMap>> frames;
    ZIntRect rect;
    double pose_x = 0.0;
    int layer_kind = 0;
    int side = 0;
    bool needs_prepare = false;
    bool refined = false;
    ZVector face_points;
    double unit = 1.0;
    double gloss = 0.0;
    double lash_softness = 0.0;
    int shine = -1;
    std::vector<MakeupListPair> eye_lists;  // empty: frame choice by pose
    int colour_gains[3] = {256, 256, 256};  // the gains of the last rendered record
};
