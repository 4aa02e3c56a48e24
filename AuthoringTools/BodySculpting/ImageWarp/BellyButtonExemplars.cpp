#include "AuthoringTools/BodySculpting/ImageWarp/BellyButtonExemplars.h"

#include "AuthoringTools/BodySculpting/ImageOperations/RemoveObjectInternal.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Calls visit(row, col) for every pixel of the disc of radius r about
// (cx, cy), row by row: rows from the integer part of max(cy - r, 0) while
// below min(cy + r, h); in each row the columns from the integer part of
// max(cx - o, 0) while below min(integer part of cx + o, w), o being the
// disc's half-width at the row. The first row may lie just outside the disc;
// it then holds no pixel.
template <class Visit>
void for_each_disc_pixel(int w, int h, double cx, double cy, double r, Visit visit)
{
    const double last_row = std::min(cy + r, static_cast<double>(h));
    for (int i = static_cast<int>(std::max(cy - r, 0.0)); i < last_row; ++i) {
        const double q = r * r - (i - cy) * (i - cy);
        if (q < 0.0)
            continue;
        const double o = std::sqrt(q);
        const int end = std::min(static_cast<int>(cx + o), w);
        for (int j = static_cast<int>(std::max(cx - o, 0.0)); j < end; ++j)
            visit(i, j);
    }
}

// Every layer scaled to width x height by taking the pixel under each new
// pixel's centre (the pixel-map library's nearest-pixel scaling).
VImage scaled_to(const VImage& image, int width, int height)
{
    VImage result = VImage::zeros_image(height, width, image.inq_no_layers());
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    for (int l = 0; l < image.inq_no_layers(); ++l) {
        // Each layer is a compact block of rows x cols bytes, top row first
        // in both maps.
        const ZGeneralPixelMap source(cols, rows, ZGeneralPixelMap::Alpha8, cols,
                                      const_cast<unsigned char*>(image.inq_ptr(0, 0, l)), false);
        ZGeneralPixelMap target(width, height, ZGeneralPixelMap::Alpha8, width, result.inq_ptr(0, 0, l), false);
        resample_nearest(target, source);
    }
    return result;
}

// A three-layer image (R, G, B) as an opaque BGRA map, row for row.
ZGeneralPixelMap to_bgra(const VImage& image)
{
    const int w = image.inq_no_cols();
    const int h = image.inq_no_rows();
    ZGeneralPixelMap map(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = map.row(y);
        for (int x = 0; x < w; ++x) {
            row[4 * x + 0] = image.inq(y, x, 2);
            row[4 * x + 1] = image.inq(y, x, 1);
            row[4 * x + 2] = image.inq(y, x, 0);
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

VImage from_bgra(const ZGeneralPixelMap& map)
{
    VImage image = VImage::zeros_image(map.height, map.width, 3);
    for (int y = 0; y < map.height; ++y) {
        const std::uint8_t* row = map.row(y);
        for (int x = 0; x < map.width; ++x) {
            image.set(y, x, 0, row[4 * x + 2]);
            image.set(y, x, 1, row[4 * x + 1]);
            image.set(y, x, 2, row[4 * x + 0]);
        }
    }
    return image;
}

// The patch through a 10 x 10 grid whose points inside the disc of radius
// h / 2 about the centre move along their radius by `direction` x t x
// their distance, t = 0.5 (1 - d / radius). `boundary_moves` says whether a
// point on the circle counts as inside (it has t = 0 either way).
VImage warp_radially(const VImage& patch, double direction, bool boundary_moves)
{
    const int w = patch.inq_no_cols();
    const int h = patch.inq_no_rows();
    if (w == 0 || h == 0)
        return patch;
    const VRect rect(patch);
    const VPoint2D centre(w / 2, h / 2);
    const double radius = h / 2.0;
    VMesh mesh;
    mesh.create(VPoint2D::grid_vector(rect, 10, 10));
    mesh.update();
    VPoint2DVec moved = mesh.inq_vertex_vector();
    for (int k = 0; k < moved.size(); ++k) {
        const VPoint2D p = moved[k];
        const double d = p.inq_dist(centre);
        if (d < radius || (boundary_moves && d == radius)) {
            const double t = 0.5 * (1.0 - d / radius);
            moved[k] = p + (p - centre) * (direction * t);
        }
    }
    return VWarpImage::non_linear_warp(patch, mesh, moved, rect);
}

} // namespace

BellyButtonExemplars BellyButtonExemplars::read_exemplars(const VString& path)
{
    BellyButtonExemplars result;
    VFile file(path, VFile::binary_read);
    result.read(file);
    file.close();
    return result;
}

bool BellyButtonExemplars::read(VFile& file)
{
    return file.read(exemplars);
}

bool BellyButtonExemplars::write(VFile& file) const
{
    return file.write(exemplars);
}

VImage BellyButtonExemplars::apply_exemplar(const VImage& patch, int index) const
{
    if (index < 0 || index >= inq_no_exemplars())
        return patch;
    const VImage& exemplar = exemplars[static_cast<std::size_t>(index)];
    if (patch.inq_no_layers() != 3 || exemplar.inq_no_layers() != 3 || exemplar.is_empty()) {
        report_diagnostic("BellyButtonExemplars::apply_exemplar -- patch and exemplar must be colour images\n");
        return patch;
    }
    const int w = patch.inq_no_cols();
    const int h = patch.inq_no_rows();
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    const VImage detail = scaled_to(exemplar, w, h);

    // The inner disc is refilled from the pixels around it.
    ZGeneralPixelMap marks(w, h, ZGeneralPixelMap::Alpha8);
    marks.clear();
    for_each_disc_pixel(w, h, cx, cy, 0.75 * cx, [&marks](int i, int j) { marks.row(i)[j] = 1; });
    ZGeneralPixelMap filled_map = to_bgra(patch);
    remove_object(filled_map, marks);
    const VImage filled = from_bgra(filled_map);

    // The detail goes over the outer disc: on the refilled pixels alone, on
    // the others blended half and half with the photograph.
    VImage result = filled;
    for_each_disc_pixel(w, h, cx, cy, cx, [&](int i, int j) {
        const bool marked = marks.row(i)[j] == 1;
        for (int c = 0; c < 3; ++c) {
            const double f = filled.inq(i, j, c);
            const double base = marked ? f : 0.5 * (f + patch.inq(i, j, c));
            const double value = std::clamp(base + detail.inq(i, j, c) - 127.0, 0.0, 255.0);
            result.set(i, j, c, static_cast<unsigned char>(std::lround(value)));
        }
    });
    return result;
}

VImage BellyButtonExemplars::warp_expand(const VImage& patch)
{
    return warp_radially(patch, 1.0, false);
}

VImage BellyButtonExemplars::warp_contract(const VImage& patch)
{
    return warp_radially(patch, -1.0, true);
}

} // namespace BodySculpting
