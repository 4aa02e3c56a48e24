#pragma once

#include <array>
#include <vector>

class B3RetouchWorkspace;
class ZDoublePoint;
class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;
struct B3EllipseRegion;
struct B3EyeWhitenRecord;
struct PixelOutline;
struct WhitePoint;

// The eye, eyebrow and mouth effects of the render's colour stage: each runs a member of
// the pixel operation family over the feature's outlines on the working image (BGRA8
// selects the 8-bit member, any other type the 16-bit one), clipped to `area` moved by
// minus `tile_origin`. Points and regions are in tile coordinates. An outline whose first
// index is -1 is a missing feature and is left alone.

// The colour tables of the whitening tint: inner, middle and outer colour, red, green
// and blue each.
extern const int kEyeWhiteTint[9];
extern const int kTeethTint[9];

// One brow's pencil: opacity and colour, each in 0..1.
struct PencilColour {
    double opacity = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
};

void apply_eyebrow_pencil(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image,
                          const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& brow_outlines,
                          const ZIntRect& area, const ZIntPoint& tile_origin, const std::array<PencilColour, 2>& pencils);

// Iris colour per eye from its position and saturation on the colour scale; an eye whose
// strength is not above 0 is skipped. `protect_mask` (or null) is a one-channel map of
// the image's depth.
void apply_iris_colour(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZGeneralPixelMap* protect_mask,
                       const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                       const ZIntRect& area, const ZIntPoint& tile_origin, const double positions[2],
                       const double saturations[2], const double strengths[2], const B3EllipseRegion regions[2]);

void correct_red_eye(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                     const std::array<PixelOutline, 2>& eye_outlines, const ZIntRect& area,
                     const ZIntPoint& tile_origin, const B3EllipseRegion regions[2]);

// Per eye: tint amount, gain, tolerance and edge darkening, with the eye's finished
// whitening record.
void whiten_eyes(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZGeneralPixelMap* protect_mask,
                 const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& eye_outlines,
                 const ZIntRect& area, const ZIntPoint& tile_origin, const double tint_amounts[2],
                 const double gains[2], const double tolerances[2], const double edge_darkening[2],
                 const B3EyeWhitenRecord records[2], const B3EllipseRegion regions[2]);

// The brightest small window of each full-lip outline into white point 0 and 1, both then
// pulled towards a light grey.
void find_teeth_white_points(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image,
                             const std::vector<ZDoublePoint>& points, const std::array<PixelOutline, 2>& lip_outlines,
                             const ZIntRect& area, const ZIntPoint& tile_origin, WhitePoint white_points[2]);

void find_inner_lip_white_point(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image,
                                const std::vector<ZDoublePoint>& points, const PixelOutline& inner_outline,
                                const ZIntRect& area, const ZIntPoint& tile_origin, WhitePoint& white_point);

void whiten_teeth(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                  const PixelOutline& inner_outline, const ZIntRect& area, const ZIntPoint& tile_origin,
                  double tint_amount, double gain, double tolerance, const WhitePoint& white_point);

// Desaturation only (no tint), outline i towards white point i with gain i.
void whiten_lips(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                 const std::array<PixelOutline, 2>& lip_outlines, const ZIntRect& area, const ZIntPoint& tile_origin,
                 const double gains[2], const WhitePoint white_points[2]);

// Smooths the band between the inner lips from its middle outwards with a shrinking
// radius (rounds of line smudges along the two inner-lip polylines). `level` is not used.
// At most as many rounds as the image has rows and columns together.
void soften_lip_gap(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const std::vector<ZDoublePoint>& points,
                    const PixelOutline& inner_outline, double amount, int level, const ZIntRect& area,
                    const ZIntPoint& tile_origin);
