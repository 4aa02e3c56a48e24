#pragma once

#include <array>

namespace OrvixVisionLib {

class VArray;

// Photometric normalisation and cropping of a 2-D image of doubles (rows x
// columns), as run by the pre-processing chain before features are
// computed. Each routine sizes its output to the result and returns a status
// (false for a constant image, whose standard deviation is taken as 1).
//
// Rectangles have inclusive bounds. A tile grid of tiles_x x tiles_y tiles
// has tiles of W = columns / tiles_x by H = rows / tiles_y pixels, the last
// column and row of tiles reaching the image's edge; a grid with more tiles
// than pixels along an axis is reduced to one tile per pixel on that axis.
class VPreProcImProc
{
public:
    // The sub-rectangle of column fractions col_from ... col_to and row
    // fractions row_from ... row_to (truncated, inclusive, clamped into the
    // image). Refused (reported, output unchanged) when it is empty.
    bool crop(VArray* out, const VArray* in, double col_from, double col_to, double row_from, double row_to) const;
    // (in - mean) / sd.
    bool normalise(VArray& out, const VArray& in) const;
    // Levels (in - mean) / sd * 42 + 128 equalised into 0 ... 255.
    bool histogram_equalise(VArray& out, const VArray& in) const;
    // Per-tile equalisation of the truncated levels, blended between tiles.
    bool local_histogram_equalise(VArray& out, const VArray& in, int tiles_x, int tiles_y) const;
    // (in - local mean) / local sd, the tiles' means and deviations
    // interpolated bilinearly between the tile origins.
    bool local_normalise(VArray& out, const VArray& in, int tiles_x, int tiles_y) const;
    // ln(max(in, 1e-305)).
    bool log(VArray& out, const VArray& in) const;
    // atan2 of the central differences (rows, then columns); border 0.
    VArray gradient_orientation(const VArray& in) const;

    double inq_region_mean(const VArray& in, int r0, int r1, int c0, int c1) const;
    double inq_region_std(const VArray& in, double centre, int r0, int r1, int c0, int c1) const;
    // 255 times the cumulative histogram of the values' low 8 bits over the
    // rectangle's area.
    std::array<double, 256> inq_equalisation_table(const VArray& in, int r0, int r1, int c0, int c1) const;

private:
    // The mean and standard deviation of a non-empty image; a deviation of 0
    // is taken as 1 and answered false.
    bool whole_image_moments(const VArray& in, double& mean, double& sd) const;
};

} // namespace OrvixVisionLib
