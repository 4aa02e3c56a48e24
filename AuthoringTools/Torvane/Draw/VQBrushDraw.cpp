/*
 * Keeps an 8-bit coverage mask together with the inclusive box of the pixels in use (min_x to
 * max_x, min_y to max_y). Stamps and loaded arrays write the mask and move that box; painting and
 * the array exports read only what lies inside it. Colour and opacity live in the image's colour
 * table, apart from the coverage, so they change without touching a pixel. Stamping reads the lock
 * mask through its pointer, so that image has to stay alive as long as stamps are made.
 */
#include "AuthoringTools/Torvane/Draw/VQBrushDraw.h"

#include "AuthoringTools/Torvane/Draw/VQPaletteRegionDraw.h"
#include "Utility/Maths/ZRounding.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VArray;
using OrvixVisionLib::VCharCompressedArray;
using OrvixVisionLib::VCompressedArray;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// Rows of work below this many pixels run on the calling thread: starting the OpenMP
// team costs more than a small disc.
constexpr long long parallel_pixel_threshold = 16384;

int clamp_int(int v, int low, int high)
{
    return std::max(low, std::min(v, high));
}

} // namespace

VQBrushDraw::VQBrushDraw() : mask(0, 0, QImage::Format_Indexed8), radius(0.0), hardness(0.0)
{
    pickable = false;
    rebuild_colour_table();
}

VQBrushDraw::VQBrushDraw(int width, int height, const QColor& colour_in, const VImage* lock_mask_in)
    : mask(std::max(width, 0), std::max(height, 0), QImage::Format_Indexed8), colour(colour_in), lock_mask(lock_mask_in)
{
    pickable = false;
    mask.fill(0);
    rebuild_colour_table();
    set_empty_bounds();
}

VQBrushDraw::~VQBrushDraw() = default;

void VQBrushDraw::rebuild_colour_table()
{
    mask.setColorTable(VQPaletteRegionDraw::ramp_table(colour, max_alpha));
}

void VQBrushDraw::set_colour(const QColor& colour_in)
{
    colour = colour_in;
    rebuild_colour_table();
}

// An unchanged alpha returns early, so colours loaded by set_palette stay; a changed one replaces
// them with the ramp.
void VQBrushDraw::set_max_alpha(unsigned char alpha)
{
    if (alpha == max_alpha)
        return;
    max_alpha = alpha;
    rebuild_colour_table();
}

void VQBrushDraw::set_palette(const QList<QColor>& palette)
{
    mask.setColorTable(VQPaletteRegionDraw::palette_table(palette));
}

void VQBrushDraw::set_hardness(double h)
{
    hardness = std::isnan(h) ? 0.0 : std::clamp(h, 0.0, 1.0);
}

// Minima start at the size and maxima at 0, so the min and max in stamp take over the first disc's
// box exactly. In a 100 x 80 mask the columns 7 to 12 give min_x = min(100, 7) = 7 and max_x =
// max(0, 12) = 12.
void VQBrushDraw::set_empty_bounds()
{
    min_x = mask.width();
    min_y = mask.height();
    max_x = 0;
    max_y = 0;
}

bool VQBrushDraw::has_empty_bounds() const
{
    return min_x >= mask.width() || min_y >= mask.height() || max_x < min_x || max_y < min_y;
}

// Only the upper limits are tested, as stamp passes rows and columns already clipped to 0 or more.
// Pixels beyond a smaller lock mask count as unlocked.
bool VQBrushDraw::is_locked(int row, int col) const
{
    if (lock_mask == nullptr || row >= lock_mask->inq_no_rows() || col >= lock_mask->inq_no_cols() ||
        lock_mask->inq_no_layers() < 1)
        return false;
    return lock_mask->inq(row, col) != 0;
}

VCharCompressedArray VQBrushDraw::stamp(const QPointF& centre)
{
    const int width = mask.width();
    const int height = mask.height();
    const double cx = std::trunc(centre.x());
    const double cy = std::trunc(centre.y());
    const double r = radius;
    // The box is half-open: x0 and y0 belong to it, x1 and y1 do not. A centre x of 10.7 truncates
    // to 10, and radius 3 gives x0 = 7 and x1 = 13, so columns 7 to 12.
    const int x0 = clamp_int(truncate_to_int32(cx - r), 0, width);
    const int x1 = clamp_int(truncate_to_int32(cx + r), 0, width);
    const int y0 = clamp_int(truncate_to_int32(cy - r), 0, height);
    const int y1 = clamp_int(truncate_to_int32(cy + r), 0, height);
    const VRect whole(static_cast<double>(width), static_cast<double>(height));
    // A disc wholly outside the mask (or without radius) changes nothing.
    if (x1 <= x0 || y1 <= y0)
        return VCharCompressedArray(whole);

    VImage footprint(y1 - y0, x1 - x0);
    // The early return above keeps r = 0 out of this division. With hardness 0 the weight falls to
    // exp(-4), about 0.018, at the rim and adds 4 there; with hardness 0.5 it is exp(-2), about
    // 0.135, and adds 34. The centre weighs 1 either way, so one soft stamp already brings it to
    // 255.
    const double k = (1.0 - hardness) * 4.0 / (r * r);
    const bool hard = hardness == 1.0;
    const long long pixels = static_cast<long long>(y1 - y0) * (x1 - x0);
    // The bits are taken once: scanLine on the workers could each detach the image.
    uchar* const bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
#pragma omp parallel for schedule(static) if (pixels > parallel_pixel_threshold)
    for (int i = y0; i < y1; ++i) {
        const double d = (i - cy) * (i - cy);
        // Truncating the box can include a row past the rim: centre 10 and radius 2.5 give y0 = 7,
        // where d = 9 exceeds 6.25. Skipping it keeps a negative number out of the square root.
        if (r * r < d)
            continue;
        // h is the chord of the disc in this row. With centre 10 and radius 3, two rows off the
        // centre d = 4 and h is about 4.47, so j runs from 7 to 11.
        const double h = std::sqrt(4.0 * (r * r - d));
        const int j0 = clamp_int(truncate_to_int32((2.0 * cx - h) * 0.5), x0, x1);
        const int j1 = clamp_int(truncate_to_int32((2.0 * cx + h) * 0.5), x0, x1);
        uchar* line = bits + i * stride;
        unsigned char* out = footprint.inq_ptr(i - y0, 0);
        for (int j = j0; j < j1; ++j) {
            if (is_locked(i, j))
                continue;
            int value = 255;
            if (!hard) {
                const double w = std::exp(-((j - cx) * (j - cx) + d) * k);
                // The sum is formed in int and capped before it goes back to a byte: 200 plus a
                // weight of 0.5 gives 200 + 127 = 327, stored as 255.
                value = std::min(255, line[j] + static_cast<int>(std::trunc(w * 255.0)));
            }
            line[j] = static_cast<uchar>(value);
            out[j - x0] = static_cast<unsigned char>(value);
        }
    }

    // The bounds grow by the whole clipped box, corners and locked pixels included, and store the
    // last column and row, hence the - 1.
    min_x = std::min(min_x, x0);
    min_y = std::min(min_y, y0);
    max_x = std::max(max_x, x1 - 1);
    max_y = std::max(max_y, y1 - 1);
    return VCharCompressedArray(footprint, VRect(VPoint2D(x0, y0), VPoint2D(x1, y1)), whole);
}

int VQBrushDraw::inq_value(const QPointF& point) const
{
    // Written as a negated range test so that NaN coordinates fail it too; testing before the cast
    // stops -0.5 from truncating to pixel 0.
    if (!(point.x() >= 0.0 && point.x() < mask.width() && point.y() >= 0.0 && point.y() < mask.height()))
        return 0;
    return mask.constScanLine(static_cast<int>(point.y()))[static_cast<int>(point.x())];
}

void VQBrushDraw::set_value(const QPointF& point, int value)
{
    if (!(point.x() >= 0.0 && point.x() < mask.width() && point.y() >= 0.0 && point.y() < mask.height()))
        return;
    mask.scanLine(static_cast<int>(point.y()))[static_cast<int>(point.x())] =
        static_cast<uchar>(std::clamp(value, 0, 255));
}

// Later soft stamps add to this level. A colour of alpha 128 leaves 128 everywhere, and the next
// stamp's box then shows it in its corners as well.
void VQBrushDraw::fill(const QColor& colour_in)
{
    set_colour(colour_in);
    mask.fill(static_cast<uint>(colour_in.alpha()));
    set_empty_bounds();
}

VArray VQBrushDraw::to_array() const
{
    VArray array(mask.height(), mask.width());
    if (has_empty_bounds())
        return array;
    const long long pixels = static_cast<long long>(max_y - min_y + 1) * (max_x - min_x + 1);
#pragma omp parallel for schedule(static) if (pixels > parallel_pixel_threshold)
    for (int i = min_y; i <= max_y; ++i) {
        const uchar* line = mask.constScanLine(i);
        for (int j = min_x; j <= max_x; ++j)
            array(i, j) = line[j] / 255.0;
    }
    return array;
}

VCharCompressedArray VQBrushDraw::to_char_compressed_array() const
{
    const VRect whole(static_cast<double>(mask.width()), static_cast<double>(mask.height()));
    if (has_empty_bounds())
        return VCharCompressedArray(whole);
    const int rows = max_y - min_y + 1;
    const int cols = max_x - min_x + 1;
    VImage data(rows, cols);
#pragma omp parallel for schedule(static) if (static_cast<long long>(rows) * cols > parallel_pixel_threshold)
    for (int i = 0; i < rows; ++i)
        std::copy_n(mask.constScanLine(min_y + i) + min_x, cols, data.inq_ptr(i, 0));
    // The region of interest ends one past the inclusive bounds: 7 to 12 becomes 7 to 13, which
    // set_from turns back into 12.
    return VCharCompressedArray(data, VRect(VPoint2D(min_x, min_y), VPoint2D(max_x + 1, max_y + 1)), whole);
}

VCompressedArray VQBrushDraw::to_compressed_array() const
{
    const VRect whole(static_cast<double>(mask.width()), static_cast<double>(mask.height()));
    if (has_empty_bounds())
        return VCompressedArray(VArray(), VRect(0.0, 0.0), whole);
    const VCharCompressedArray bytes = to_char_compressed_array();
    const VImage& data = bytes.inq_cropped_data();
    VArray values(data.inq_no_rows(), data.inq_no_cols());
    for (int n = 0; n < data.inq_no_pixels(); ++n)
        values(n) = data.inq(n) / 255.0;
    return VCompressedArray(values, bytes.inq_roi(), whole);
}

void VQBrushDraw::set_from(const VCharCompressedArray& array)
{
    const VRect& roi = array.inq_roi();
    const int width = mask.width();
    const int height = mask.height();
    // The region of interest's pixels, clipped to the mask.
    min_x = std::max(truncate_to_int32(roi.inq_leftmost()), 0);
    min_y = std::max(truncate_to_int32(roi.inq_topmost()), 0);
    max_x = std::min(truncate_to_int32(roi.inq_rightmost()) - 1, width - 1);
    max_y = std::min(truncate_to_int32(roi.inq_bottommost()) - 1, height - 1);
    const bool empty = has_empty_bounds();
    // An array wholly off the mask leaves crossed bounds, such as 300 to 255 in a mask 256 wide.
    // Resetting them keeps a later stamp from merging its box with that stray 255.
    if (empty)
        set_empty_bounds();
    const long long pixels = static_cast<long long>(width) * height;
    uchar* const bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
#pragma omp parallel for schedule(static) if (pixels > parallel_pixel_threshold)
    // Rows outside the new bounds are rewritten too, so nothing of the earlier mask survives; the
    // lock mask is not consulted.
    for (int i = 0; i < height; ++i) {
        uchar* line = bits + i * stride;
        if (empty || i < min_y || i > max_y) {
            std::fill_n(line, width, uchar(0));
            continue;
        }
        std::fill_n(line, min_x, uchar(0));
        for (int j = min_x; j <= max_x; ++j)
            line[j] = array.inq(static_cast<unsigned>(i), static_cast<unsigned>(j), 0);
        std::fill(line + max_x + 1, line + width, uchar(0));
    }
}

void VQBrushDraw::paint(QPainter& painter, const QTransform& view)
{
    if (!visible || has_empty_bounds())
        return;
    begin_paint(painter, view);
    const QPainter::CompositionMode previous = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Target and source are the same rectangle, so a mask pixel lands on the image pixel of the
    // same position.
    const QRectF bounds(min_x, min_y, max_x - min_x + 1, max_y - min_y + 1);
    painter.drawImage(bounds, mask, bounds);
    painter.setCompositionMode(previous);
    end_paint(painter);
}
