#pragma once

#include <memory>

#include "Utility/Geometry/ZIntPoint.h"

class ZGeneralPixelMap;
class ZIntRect;

// The pixel kernels of the hair texture look. From a hair image (BGRA, 8 or 16 bits per
// channel, the hair mask in alpha) they derive a coarse field of strand orientations,
// smooth it (an orientation has no sign), and render two stages: a strand highlight that
// brightens pixels darker than the brightest hair nearby across the strands, and a strand
// smoothing that pulls colour outliers toward the average along the strand.
//
// The orientation field is a BGRA8 map with one pixel per cell: channels 0 and 1 hold the x
// and y of the direction across the strands scaled to length 128 and offset by 128,
// channel 2 the anisotropy (0 .. 255), channel 3 the cell's mean alpha (0 outside the hair).
// Displacements are integers in 1/cell^2 pixel; every sample position is clamped into the
// map it reads. The render stages write only inside the band they are given, so threads may
// run them on disjoint bands.

// The settings the stages read (the mode editor's entries 197 .. 201) and the level's
// length scale.
struct HairStrandSettings
{
    double reach = 0;      // 197: highlight reach (4 x this many taps each way)
    double gain = 0;       // 198: highlight gain
    double mix = 0;        // 199: -1 .. 1, how much the blurred ratio alone decides
    double smoothing = 0;  // 200: smoothing length along the strand
    double tolerance = 0;  // 201: how readily outliers are pulled
    double scale = 1;      // the level's length scale s
};

// 9 x 9 minimum of the alpha channel in place; pixels within 4 of an edge keep theirs.
void erode_alpha_9x9(ZGeneralPixelMap& image);

// The orientation field of the image on cells of `cell` pixels sampled every `step`; null
// when the image is under cell + 2 pixels on a side or not BGRA8/BGRA16.
std::shared_ptr<ZGeneralPixelMap> compute_orientation_cells(const ZGeneralPixelMap& image, int cell, int step);

// The field smoothed down the columns and then along the rows with a Gaussian of `width`
// cells, each direction flipped to agree with its already smoothed neighbours first.
std::shared_ptr<ZGeneralPixelMap> smooth_orientation_field(const ZGeneralPixelMap& field, double width);

// Displacement (dx, dy) at pixel (x, y) for cells of `cell` pixels and a step of `step`
// pixels: the bilinear blend of the four corner cells' directions, each first turned to
// agree with their mean, in units of 1/cell^2 pixel.
ZIntPoint interpolate_orientation(const ZGeneralPixelMap& field, int cell, int step, int x, int y);

// Cell size in level pixels for a level of `level_height` rows and a field of
// `field_height` rows.
int hair_cell_size(int level_height, int field_height);

// Stage 1 over `region` (source coordinates): the source's pixels are copied into `shaded`
// at position + offset, then brightened where the blurred image is brighter across the
// strands. Source, blurred and shaded share one depth.
void render_strand_highlight(const ZGeneralPixelMap& source, const ZGeneralPixelMap& blurred,
                             const ZGeneralPixelMap& field, ZGeneralPixelMap& shaded, const ZIntRect& region,
                             const ZIntPoint& offset, const HairStrandSettings& settings);

// Stage 2 over `band` (output coordinates): shaded's pixels at position + offset are copied
// into the output, then pulled toward their strand average. `level_height` is the height
// of the level the field was made for; `origin` is where the output's corner lies on that
// level (the field is read there). Shaded and output share a depth, or shaded is 16-bit
// and the output 8-bit.
void render_strand_smoothing(int level_height, ZGeneralPixelMap& output, const ZGeneralPixelMap& shaded,
                             const ZGeneralPixelMap& field, const ZIntPoint& offset, const ZIntRect& band,
                             const HairStrandSettings& settings, const ZIntPoint& origin = ZIntPoint(0, 0));
