/*
 * Combines a probability map and an edit map, both 8-bit grey maps, into one skin value per pixel,
 * and fills, brushes, displays and stores them. Map rows run opposite to image rows: image row y
 * is map row h - 1 - y. Each map has a pyramid built over it, which has to be dropped before its
 * map is replaced and told of the changed region after pixels are written. That update also moves
 * the pyramid's revision on, by which write_stream knows whether the deflated block it kept can be
 * used again.
 */
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRect.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Utility/Streams/ZZlibBlock.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Rows below this many are done on one thread.
constexpr int parallel_rows = 64;

// Takes channel 0 of the image and turns the rows over: with four rows, map row 0 comes from image
// row 3. An image without pixels gives null, which callers must test before handing the map on.
std::unique_ptr<ZGeneralPixelMap> grey_map_from_image(const VImage& image)
{
    const int w = image.inq_no_cols(), h = image.inq_no_rows();
    if (image.is_empty() || w <= 0 || h <= 0)
        return nullptr;
    auto map = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::Alpha8);
    for (int i = 0; i < h; ++i) {
        uint8_t* row = map->row(i);
        for (int j = 0; j < w; ++j)
            row[j] = *image.inq_ptr(h - 1 - i, j, 0);
    }
    return map;
}

// The pyramid works on the map passed in, not on a copy, so the map has to outlive it.
std::unique_ptr<ZPixelMapPyramid> full_pyramid(ZGeneralPixelMap& map)
{
    auto pyramid = std::make_unique<ZPixelMapPyramid>(map, true, false);
    pyramid->build_all_levels();
    return pyramid;
}

// A pyramid of all levels over a copy of the base of `other`: the levels `other` has
// built (kept up to date with its base by every change) are copied, the rest computed.
std::unique_ptr<ZPixelMapPyramid> copied_pyramid(ZGeneralPixelMap& map, ZPixelMapPyramid* other)
{
    auto pyramid = std::make_unique<ZPixelMapPyramid>(map, true, false);
    if (other == nullptr || !pyramid->copy_levels_from(*other)) {
        pyramid->build_all_levels();
        return pyramid;
    }
    // Level 0 is the base map itself, so the search for levels still to be computed starts at 1.
    for (int k = 1; k < pyramid->inq_level_count(); ++k)
        if (!pyramid->inq_is_built(k))
            pyramid->build_level_rendered(k);
    return pyramid;
}

// A tally over all SkinMap objects. Relaxed order is enough because no other data is published
// through it.
std::atomic<int64_t> map_deflations{0};

// The map's rows deflated as a zlib block holds them; empty when they cannot be, which
// gives the empty block every reader refuses.
std::shared_ptr<const ZByteBuffer> deflate_map(const ZGeneralPixelMap& map)
{
    // The block holds width x height bytes without gaps, so the rows are gathered one by one
    // through row() and do not depend on how the map spaces them.
    ZByteBuffer rows(map.width * map.height);
    for (int i = 0; i < map.height; ++i)
        std::memcpy(rows.data + static_cast<std::ptrdiff_t>(i) * map.width, map.row(i),
                    static_cast<std::size_t>(map.width));
    auto packed = std::make_shared<ZByteBuffer>(deflate_zlib_block(rows));
    map_deflations.fetch_add(1, std::memory_order_relaxed);
    return packed;
}

// A zlib block that must inflate to exactly w x h bytes, as a grey map.
std::unique_ptr<ZGeneralPixelMap> read_map_block(ZRStream& stream, int w, int h)
{
    ZByteBuffer rows;
    if (!read_zlib_block(stream, static_cast<int64_t>(w) * h, rows))
        return nullptr;
    auto map = std::make_unique<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::Alpha8);
    for (int i = 0; i < h; ++i)
        std::memcpy(map->row(i), rows.data + static_cast<std::ptrdiff_t>(i) * w, static_cast<std::size_t>(w));
    return map;
}

} // namespace

// A kept block is current while its map's pyramid stays at the revision it was deflated
// at: every write of the map through this class goes through the pyramid (a new pyramid
// or update_region), which moves the revision on. Writes through a handed-out pyramid's
// base may not, so once a pyramid is handed out its map is never kept again.
struct SkinMap::DeflatedMaps {
    struct Kept {
        // Shared, so a block being written to a stream stays alive even if the record drops it
        // meanwhile.
        std::shared_ptr<const ZByteBuffer> bytes;
        uint64_t revision = 0;
        // Belongs to the present pyramid: replacing the map resets the whole record, and this flag
        // with it.
        bool handed_out = false;

        bool is_current(const ZPixelMapPyramid* pyramid) const
        {
            return bytes && pyramid && !handed_out && revision == pyramid->inq_revision();
        }
    };
    // Guards the two records below, not the pixels of the maps.
    std::mutex lock;
    Kept probability, edit;
};

SkinMap::SkinMap()
    : deflated(std::make_unique<DeflatedMaps>())
{
}

SkinMap::SkinMap(const VImage& image)
    : deflated(std::make_unique<DeflatedMaps>())
{
    auto map = grey_map_from_image(image);
    if (!map)
        return;
    // The probability map goes first because the neutral edit map takes its size from it. An empty
    // image has returned above, leaving the object without maps and not initialised.
    take_probability_map(std::move(map));
    make_neutral_edit_map();
    initialised_flag = true;
}

// The new object needs its own DeflatedMaps before the assignment, because operator= takes that
// lock.
SkinMap::SkinMap(const SkinMap& other)
    : deflated(std::make_unique<DeflatedMaps>())
{
    *this = other;
}

SkinMap& SkinMap::operator=(const SkinMap& other)
{
    // Without this test an object assigned to itself would drop its maps before copying them.
    if (this == &other)
        return *this;
    // Each pyramid goes before the map it was built over.
    probability_pyramid.reset();
    probability_map.reset();
    edit_pyramid.reset();
    edit_map.reset();
    initialised_flag = other.initialised_flag;
    threshold = other.threshold;
    exclusion_ellipse = other.exclusion_ellipse;
    {
        std::lock_guard<std::mutex> guard(deflated->lock);
        deflated->probability = DeflatedMaps::Kept();
        deflated->edit = DeflatedMaps::Kept();
    }
    // A source that is not initialised passes on its threshold and ellipse but no maps.
    if (other.initialised_flag) {
        if (other.probability_map) {
            probability_map = std::make_unique<ZGeneralPixelMap>(*other.probability_map);
            probability_pyramid = copied_pyramid(*probability_map, other.probability_pyramid.get());
        }
        if (other.edit_map) {
            edit_map = std::make_unique<ZGeneralPixelMap>(*other.edit_map);
            edit_pyramid = copied_pyramid(*edit_map, other.edit_pyramid.get());
        }
        // The copies hold the same pixels: blocks current for the other map are current
        // for these, at the new pyramids' revisions.
        std::scoped_lock guard(deflated->lock, other.deflated->lock);
        // Both locks are taken together, so two objects assigned to each other on two threads
        // cannot block one another. A block whose source pyramid was handed out is not current and
        // is not taken over; the copy's own pyramids have not been handed out, hence the false.
        if (probability_pyramid && other.deflated->probability.is_current(other.probability_pyramid.get()))
            deflated->probability = {other.deflated->probability.bytes, probability_pyramid->inq_revision(), false};
        if (edit_pyramid && other.deflated->edit.is_current(other.edit_pyramid.get()))
            deflated->edit = {other.deflated->edit.bytes, edit_pyramid->inq_revision(), false};
    }
    return *this;
}

// Defined here, where DeflatedMaps is a complete type, as the unique_ptr needs for deleting it.
SkinMap::~SkinMap() = default;

// Gives the caller write access to the map's base, so the kept block is dropped and none is kept
// until the pyramid is replaced. From then on each write_stream deflates this map again. Returns
// null, and marks nothing, when there is no pyramid.
ZPixelMapPyramid* SkinMap::inq_first_pyramid() const
{
    std::lock_guard<std::mutex> guard(deflated->lock);
    deflated->probability = DeflatedMaps::Kept();
    deflated->probability.handed_out = probability_pyramid != nullptr;
    return probability_pyramid.get();
}

// The edit map's counterpart of inq_first_pyramid, with the same effect on its kept block.
ZPixelMapPyramid* SkinMap::inq_second_pyramid() const
{
    std::lock_guard<std::mutex> guard(deflated->lock);
    deflated->edit = DeflatedMaps::Kept();
    deflated->edit.handed_out = edit_pyramid != nullptr;
    return edit_pyramid.get();
}

// Makes the given map, which must not be null, the probability map and builds all its levels. The
// block of the old pixels is dropped first, then the old pyramid, and only then the map under it.
void SkinMap::take_probability_map(std::unique_ptr<ZGeneralPixelMap> map)
{
    {
        std::lock_guard<std::mutex> guard(deflated->lock);
        deflated->probability = DeflatedMaps::Kept();
    }
    probability_pyramid.reset();
    probability_map = std::move(map);
    probability_pyramid = full_pyramid(*probability_map);
}

void SkinMap::take_edit_map(std::unique_ptr<ZGeneralPixelMap> map)
{
    {
        std::lock_guard<std::mutex> guard(deflated->lock);
        deflated->edit = DeflatedMaps::Kept();
    }
    edit_pyramid.reset();
    edit_map = std::move(map);
    edit_pyramid = full_pyramid(*edit_map);
}

// Needs a probability map, whose size it copies. With each pixel at the neutral value,
// inq_combined_value returns what the probability and threshold alone give.
void SkinMap::make_neutral_edit_map()
{
    auto map = std::make_unique<ZGeneralPixelMap>(probability_map->width, probability_map->height,
                                                  ZGeneralPixelMap::Alpha8);
    map->fill(neutral_edit_value);
    take_edit_map(std::move(map));
}

bool SkinMap::has_maps() const
{
    // The sizes are compared because the loops over both maps run to the probability map's width
    // and height. Maps can differ after set_probability_image, which keeps an existing edit map;
    // such a pair counts as no maps.
    return probability_map && edit_map && probability_map->width == edit_map->width &&
           probability_map->height == edit_map->height;
}

// ---- filling ---------------------------------------------------------------------

void SkinMap::set_probability_image(const VImage& image)
{
    auto map = grey_map_from_image(image);
    if (!map) {
        report_diagnostic("SkinMap::set_probability_image -- the image is empty\n");
        return;
    }
    take_probability_map(std::move(map));
    // Existing edits are kept when the probability changes; a neutral map is made only where there
    // is none.
    if (!edit_map)
        make_neutral_edit_map();
    initialised_flag = true;
    // The new map does not have the ellipse's pixels cleared yet.
    apply_exclusion_ellipse();
}

void SkinMap::set_probability_from_pixel_map(const ZGeneralPixelMap& source)
{
    // This path overwrites pixels in place and never resizes, so a map of the same size must
    // already exist.
    if (!probability_map || source.width != probability_map->width || source.height != probability_map->height) {
        report_diagnostic("Images have different sizes");
        return;
    }
    if (source.inq_bytes_per_channel() != 1 || !source.has_pixels()) {
        report_diagnostic("SkinMap::set_probability_from_pixel_map -- the pixel type is not supported\n");
        return;
    }
    // Stepping by the pixel size picks the first channel of each pixel. Doubling stretches a
    // source of 0 to 127 over 0 to 254, so 100 becomes 200.
    const int bpp = source.bytes_per_pixel;
    for (int i = 0; i < source.height; ++i) {
        const uint8_t* in = source.row(i);
        uint8_t* out = probability_map->row(i);
        for (int j = 0; j < source.width; ++j)
            out[j] = static_cast<uint8_t>(in[j * bpp] * 2);
    }
    probability_pyramid->update_region(whole(*probability_map));
}

// Clearing is done in the probability map itself: pixels zeroed for an earlier ellipse stay zero
// when another one is set.
void SkinMap::set_exclusion_ellipse(const VEllipse& ellipse)
{
    exclusion_ellipse = ellipse;
    apply_exclusion_ellipse();
}

void SkinMap::apply_exclusion_ellipse()
{
    const VEllipse& e = exclusion_ellipse;
    // A width or height of zero stands for no ellipse.
    if (!initialised_flag || !probability_map || e.width == 0 || e.height == 0)
        return;
    const int w = probability_map->width, h = probability_map->height;
    const VRect box = e.inq_bounding_rect();
    // The box in pixel-map rows, a pixel wider on every side, clipped. The corners go
    // through the saturating conversions and 64-bit sums: an ellipse far outside the
    // map gives an empty range rather than an overflow.
    const int x0 = static_cast<int>(std::max<int64_t>(0, int64_t(floor_to_int32(box.inq_leftmost())) - 1));
    const int x1 = static_cast<int>(std::min<int64_t>(w - 1, int64_t(ceil_to_int32(box.inq_rightmost())) + 1));
    const int64_t y0 = int64_t(floor_to_int32(box.inq_topmost())) - 1;
    const int64_t y1 = int64_t(ceil_to_int32(box.inq_bottommost())) + 1;
    // Turning the rows over swaps the ends of the range. With h = 100 and a box from 20.5 to 40.2,
    // y0 is 19 and y1 is 42, which gives map rows 57 to 80.
    const int i0 = static_cast<int>(std::max<int64_t>(0, h - 1 - y1));
    const int i1 = static_cast<int>(std::min<int64_t>(h - 1, h - 1 - y0));
    for (int i = i0; i <= i1; ++i) {
        uint8_t* row = probability_map->row(i);
        // The limit 0.25 is a distance of 0.5 squared in the ellipse's normalised coordinates. The
        // test is strict, so a point at exactly 0.5 keeps its value.
        for (int j = x0; j <= x1; ++j)
            if (e.inq_normalised_coords(VPoint2D(j, h - 1 - i)).inq_squared_norm() < 0.25)
                row[j] = 0;
    }
    probability_pyramid->update_region(whole(*probability_map));
    if (edit_pyramid)
        edit_pyramid->update_region(whole(*edit_map));
}

// ---- brushes -------------------------------------------------------------------------

template <class Op>
void SkinMap::apply_mask(const VCharCompressedArray& mask, Op op)
{
    if (!edit_map)
        return;
    const VImage& data = mask.inq_cropped_data();
    const VRect& roi = mask.inq_roi();
    // The smaller of the stored rows and the rounded region height is used, so reading stays
    // within the data; the columns are treated alike.
    const int rows = std::min(data.inq_no_rows(), static_cast<int>(std::lround(roi.height)));
    const int cols = std::min(data.inq_no_cols(), static_cast<int>(std::lround(roi.width)));
    if (data.is_empty() || rows <= 0 || cols <= 0)
        return;
    const VPoint2D top_left = mask.inq_roi_top_left();
    const int x0 = static_cast<int>(std::lround(top_left.x));
    const int y0 = static_cast<int>(std::lround(top_left.y));
    const int w = edit_map->width, h = edit_map->height;
    // Mask row i lands on pixel-map row h - y0 - i - 1; keep the rows and
    // columns that fall inside the map.
    const int i_first = std::max(0, -y0), i_last = std::min(rows - 1, h - 1 - y0);
    // With x0 = 95, w = 100 and ten columns, j_last is 4 and map columns 95 to 99 are written.
    // With y0 = -3, h = 100 and ten rows, i runs from 3 to 9 and lands on map rows 99 down to 93.
    const int j_first = std::max(0, -x0), j_last = std::min(cols - 1, w - 1 - x0);
    if (i_first > i_last || j_first > j_last)
        return;
    // Each mask row writes a map row of its own, so the threads share no output. op is called from
    // several of them at once and must not change shared state.
    ZGeneralPixelMap& map = *edit_map;
#pragma omp parallel for schedule(static) if (i_last - i_first + 1 > parallel_rows)
    for (int i = i_first; i <= i_last; ++i) {
        uint8_t* out = map.row(h - y0 - i - 1);
        const unsigned char* in = data.inq_ptr(i, 0, 0);
        for (int j = j_first; j <= j_last; ++j)
            out[x0 + j] = op(out[x0 + j], in[j]);
    }
    // Right and bottom are exclusive, and the last mask row gives the top because the rows are
    // turned over: in the example above the rectangle covers rows 93 up to, not including, 100.
    edit_pyramid->update_region(
        ZIntRect(x0 + j_first, h - y0 - i_last - 1, x0 + j_last + 1, h - y0 - i_first));
}

void SkinMap::add_skin(const VCharCompressedArray& mask)
{
    // The larger value wins, so a mask value of 0 changes nothing and no pixel is lowered.
    apply_mask(mask, [](uint8_t e, uint8_t m) { return std::max(e, m); });
}

void SkinMap::remove_skin(const VCharCompressedArray& mask)
{
    // The mask sets an upper limit: 255 brings the edit to 0, 155 caps it at 100 and 0 leaves it
    // as it is.
    apply_mask(mask, [](uint8_t e, uint8_t m) { return std::min<uint8_t>(e, static_cast<uint8_t>(255 - m)); });
}

void SkinMap::set_edit_region(const VCharCompressedArray& region)
{
    // Old edits are overwritten, also where the region holds 0; unlike the two brushes, 0 here
    // does not mean unchanged.
    apply_mask(region, [](uint8_t, uint8_t m) { return m; });
}

// ---- combined values ---------------------------------------------------------------------

uint8_t SkinMap::inq_combined_value(uint8_t p, uint8_t e) const
{
    // 64-bit: a threshold read from a file may lie anywhere in 32 bits.
    const int64_t t = threshold;
    // The probability becomes a ramp around the threshold. For t = 100, p = 90 gives 0, 95 gives
    // 64, 100 gives 127, 110 gives 254 and 111 gives 255. Near the ends of the range the ramp is
    // cut off, so p = 0 and p = 255 are fixed by hand: for t = 5, p = 0 would otherwise give 64.
    int64_t s = 0;
    if (p < t - 10)
        s = 0;
    else if (p > t + 10)
        s = 255;
    else if (t <= 10 && p == 0)
        s = 0;
    else if (t >= 245 && p == 255)
        s = 255;
    else
        s = static_cast<uint8_t>(((p - t) * 127) / 10 + 127);
    // From 128 up the edit decides alone, whatever the probability is; inq_edit_strength still
    // tells these values apart.
    if (e >= 128)
        return 255;
    // Below neutral the edit is an upper limit: e = 0 always gives 0, and a small e such as 20
    // allows at most 80.
    if (e < neutral_edit_value)
        return static_cast<uint8_t>(std::min<int64_t>(4 * e, s));
    if (e == neutral_edit_value)
        return static_cast<uint8_t>(s);
    // Between neutral and 128 the edit is a lower limit that climbs by 4 per step, reaching 252 at
    // e = 127.
    return static_cast<uint8_t>(std::max<int64_t>(s, 4 * e - 256));
}

double SkinMap::inq_edit_strength(uint8_t e)
{
    // Maps 128 to 0.0 and 255 to 1.0; 192 gives 64 / 127, about 0.5.
    return e >= 128 ? (e - 128) / 127.0 : 0.0;
}

VImage SkinMap::inq_combined_image() const
{
    if (!has_maps())
        return VImage();
    const int w = probability_map->width, h = probability_map->height;
    // VImage takes rows before columns, the pixel maps width before height.
    VImage image(h, w);
    for (int i = 0; i < h; ++i) {
        const uint8_t* p = probability_map->row(i);
        const uint8_t* e = edit_map->row(i);
        unsigned char* out = image.inq_ptr(h - 1 - i, 0, 0);
        for (int j = 0; j < w; ++j)
            out[j] = inq_combined_value(p[j], e[j]);
    }
    return image;
}

void SkinMap::render_display(QImage& image, const ZIntRect& rect) const
{
    // An image of another format or size is left untouched without a report. Each byte written is
    // a combined value used as a colour index, so the look depends on the image's colour table.
    if (!has_maps() || image.format() != QImage::Format_Indexed8)
        return;
    const int w = probability_map->width, h = probability_map->height;
    if (image.width() != w || image.height() != h)
        return;
    const ZIntRect r = rect.intersection(whole(*probability_map));
    if (r.is_empty())
        return;
    // One detach, then plain row pointers: the rows are written in parallel.
    uchar* bits = image.bits();
    // Qt aligns scan lines to four bytes, so a line may be longer than w and the width cannot
    // serve as the step.
    const qsizetype line = image.bytesPerLine();
#pragma omp parallel for schedule(static) if (r.inq_height() > parallel_rows)
    for (int i = r.top; i < r.bottom; ++i) {
        const uint8_t* p = probability_map->row(i);
        const uint8_t* e = edit_map->row(i);
        uchar* out = bits + static_cast<qsizetype>(h - 1 - i) * line;
        for (int j = r.left; j < r.right; ++j)
            out[j] = inq_combined_value(p[j], e[j]);
    }
}

void SkinMap::render_display(QImage& image) const
{
    // The map is tested here because whole() needs one to measure; the call then makes the
    // remaining checks.
    if (probability_map)
        render_display(image, whole(*probability_map));
}

double SkinMap::inq_mean_combined(const ZIntRect& rect, int step) const
{
    if (!has_maps())
        return 0.0;
    const ZIntRect r = rect.intersection(whole(*probability_map));
    if (r.is_empty())
        return 0.0;
    // A step below 1 would never advance the loops. Over a 10 x 10 rectangle a step of 4 visits
    // offsets 0, 4 and 8 each way, nine samples; a rectangle that is not empty gives at least one,
    // so count is not zero.
    step = std::max(step, 1);
    double sum = 0.0;
    int64_t count = 0;
    for (int i = r.top; i < r.bottom; i += step) {
        const uint8_t* p = probability_map->row(i);
        const uint8_t* e = edit_map->row(i);
        for (int j = r.left; j < r.right; j += step) {
            sum += inq_combined_value(p[j], e[j]);
            ++count;
        }
    }
    return sum / static_cast<double>(count);
}

// ---- edit regions -------------------------------------------------------------------------

ZIntRect SkinMap::inq_edit_bounds() const
{
    ZIntRect bounds;
    if (!edit_map)
        return bounds;
    // The limits start inside out, so the first edited pixel sets all four; right stays -1 when
    // each pixel is neutral, and the default rectangle is returned.
    int left = edit_map->width, right = -1, top = edit_map->height, bottom = -1;
    for (int i = 0; i < edit_map->height; ++i) {
        const uint8_t* row = edit_map->row(i);
        for (int j = 0; j < edit_map->width; ++j) {
            if (row[j] == neutral_edit_value)
                continue;
            left = std::min(left, j);
            right = std::max(right, j);
            top = std::min(top, i);
            bottom = std::max(bottom, i);
        }
    }
    // Right and bottom are exclusive: a single edit at column 5, row 7 gives (5, 7, 6, 8).
    if (right >= 0)
        bounds = ZIntRect(left, top, right + 1, bottom + 1);
    return bounds;
}

std::unique_ptr<ZGeneralPixelMap> SkinMap::copy_edit_region(const ZIntRect& rect) const
{
    if (!edit_map)
        return nullptr;
    // The copy begins at the corner of the clipped rectangle. paste_edit_region puts pixel 0 at
    // its own rect's corner, so a rectangle reaching past the left or top edge must be clipped
    // before it is used for both.
    const ZIntRect r = rect.intersection(whole(*edit_map));
    if (r.is_empty())
        return nullptr;
    auto region = std::make_unique<ZGeneralPixelMap>(r.inq_width(), r.inq_height(), ZGeneralPixelMap::Alpha8);
    for (int i = 0; i < r.inq_height(); ++i)
        std::memcpy(region->row(i), edit_map->row(r.top + i) + r.left, static_cast<std::size_t>(r.inq_width()));
    return region;
}

void SkinMap::paste_edit_region(const ZGeneralPixelMap& region, const ZIntRect& rect)
{
    if (!edit_map || rect.is_empty() || region.type != ZGeneralPixelMap::Alpha8 || !region.has_pixels())
        return;
    // Only the corner of rect is used; the extent comes from the region's own size.
    const ZIntRect target = ZIntRect(rect.left, rect.top, rect.left + region.width, rect.top + region.height)
                                .intersection(whole(*edit_map));
    if (target.is_empty())
        return;
    // Clipped rows and columns are skipped in the source as well: with rect.left = -2 the copy
    // starts at region column 2 and map column 0.
    for (int i = target.top; i < target.bottom; ++i)
        std::memcpy(edit_map->row(i) + target.left, region.row(i - rect.top) + (target.left - rect.left),
                    static_cast<std::size_t>(target.inq_width()));
    edit_pyramid->update_region(target);
}

VCharCompressedArray SkinMap::inq_edit_region(const VRect& rect) const
{
    if (!edit_map)
        return VCharCompressedArray();
    const int w = edit_map->width, h = edit_map->height;
    const VRect original(w, h);
    // The rectangle is in image coordinates and is rounded outward: 2.3 to 7.1 takes columns 2 to
    // 7, with x1 = 8 exclusive.
    const int x0 = std::max(0, static_cast<int>(std::floor(rect.inq_leftmost())));
    const int x1 = std::min(w, static_cast<int>(std::ceil(rect.inq_rightmost())));
    const int y0 = std::max(0, static_cast<int>(std::floor(rect.inq_topmost())));
    const int y1 = std::min(h, static_cast<int>(std::ceil(rect.inq_bottommost())));
    if (x1 <= x0 || y1 <= y0)
        return VCharCompressedArray(original);
    VImage cropped(y1 - y0, x1 - x0);
    // The row rule is that of apply_mask, so row r of the result stands for image row y0 + r.
    for (int r = 0; r < y1 - y0; ++r)
        std::memcpy(cropped.inq_ptr(r, 0, 0), edit_map->row(h - 1 - (y0 + r)) + x0, static_cast<std::size_t>(x1 - x0));
    return VCharCompressedArray(cropped, VRect(ZIntRect(x0, y0, x1, y1)), original);
}

// ---- forms --------------------------------------------------------------------------------

int64_t SkinMap::inq_deflation_count()
{
    return map_deflations.load(std::memory_order_relaxed);
}

std::shared_ptr<const ZByteBuffer> SkinMap::deflated_block(bool probability) const
{
    // The chosen map must exist; write_stream makes sure of that through has_maps.
    const ZGeneralPixelMap& map = probability ? *probability_map : *edit_map;
    const ZPixelMapPyramid* pyramid = probability ? probability_pyramid.get() : edit_pyramid.get();
    // Held while deflating, so a second caller waits and can then take the block just kept instead
    // of compressing again.
    std::lock_guard<std::mutex> guard(deflated->lock);
    DeflatedMaps::Kept& kept = probability ? deflated->probability : deflated->edit;
    if (kept.is_current(pyramid))
        return kept.bytes;
    // The revision before deflating: a change made meanwhile leaves the block stale.
    const uint64_t revision = pyramid ? pyramid->inq_revision() : 0;
    auto bytes = deflate_map(map);
    // After a hand-out the block serves this call only, since later writes to the base might not
    // show in the revision.
    if (pyramid && !kept.handed_out) {
        kept.bytes = bytes;
        kept.revision = revision;
    }
    return bytes;
}

void SkinMap::write_stream(ZWStream& stream) const
{
    stream.write_int32(threshold);
    // A record without a usable pair of maps ends after two zeros, and the ellipse is not written
    // either; read_stream knows this short form.
    if (!has_maps()) {
        stream.write_int32(0);
        stream.write_int32(0);
        return;
    }
    // The order is edit block, ellipse, probability block, and read_stream takes the last two only
    // from versions 2 and 3 on, so anything new has to follow them. The version is not written
    // here; the reader's caller supplies it.
    stream.write_int32(edit_map->width);
    stream.write_int32(edit_map->height);
    write_deflated_zlib_block(stream, *deflated_block(false));
    const VEllipse& e = exclusion_ellipse;
    stream.write_float(static_cast<float>(e.centre.x));
    stream.write_float(static_cast<float>(e.centre.y));
    stream.write_float(static_cast<float>(e.width));
    stream.write_float(static_cast<float>(e.height));
    stream.write_float(static_cast<float>(e.angle));
    write_deflated_zlib_block(stream, *deflated_block(true));
}

bool SkinMap::read_stream(ZRStream& stream, int version)
{
    int32_t t = 0, w = 0, h = 0;
    if (!stream.read_int32(t))
        return false;
    if (!stream.read_int32(w) || !stream.read_int32(h)) {
        report_diagnostic("SkinMap::read_stream -- the stream ended early\n");
        return false;
    }
    // For 0 x 0, the short form, only the threshold is taken, and maps, ellipse and flag stay as
    // they were.
    if (w <= 0 || h <= 0) {
        threshold = t;
        return w == 0 && h == 0;
    }
    // deflate_map multiplies width and height as int, so the product must fit: 50000 x 50000, 2.5
    // thousand million, is refused.
    if (static_cast<int64_t>(w) * h > std::numeric_limits<int32_t>::max()) {
        report_diagnostic("SkinMap::read_stream -- the map size %d x %d is not valid\n", w, h);
        return false;
    }
    auto edit = read_map_block(stream, w, h);
    if (!edit) {
        report_diagnostic("SkinMap::read_stream -- the edit block is not valid\n");
        return false;
    }
    // A version 1 stream has no ellipse, so the present one is kept.
    VEllipse ellipse = exclusion_ellipse;
    if (version >= 2) {
        float v[5] = {};
        for (float& x : v)
            if (!stream.read_float(x)) {
                report_diagnostic("SkinMap::read_stream -- the stream ended early\n");
                return false;
            }
        if (!std::all_of(std::begin(v), std::end(v), [](float x) { return std::isfinite(x); })) {
            report_diagnostic("SkinMap::read_stream -- the exclusion ellipse is not valid\n");
            return false;
        }
        ellipse = VEllipse(VPoint2D(v[0], v[1]), v[2], v[3], v[4]);
    }
    std::unique_ptr<ZGeneralPixelMap> probability;
    if (version >= 3) {
        probability = read_map_block(stream, w, h);
        if (!probability) {
            report_diagnostic("SkinMap::read_stream -- the probability block is not valid\n");
            return false;
        }
    }
    // Members change only from here on; a block or ellipse that failed above has left the object
    // as it was.
    threshold = t;
    exclusion_ellipse = ellipse;
    take_edit_map(std::move(edit));
    // Before version 3 the stream brings edits only, and a probability map of the same size
    // already held goes on being used with them.
    if (probability) {
        take_probability_map(std::move(probability));
        initialised_flag = true;
    } else if (probability_map && (probability_map->width != w || probability_map->height != h)) {
        // A probability map of another photograph size cannot pair with these edits.
        probability_pyramid.reset();
        probability_map.reset();
        initialised_flag = false;
    }
    return true;
}

VXmlNode SkinMap::write_xml(VXmlDoc& doc) const
{
    // The element carries just the flag and the threshold; pixels and ellipse travel in the stream
    // form.
    VXmlNode node(doc, "skin_map");
    node.add_property("initialised_flag", initialised_flag);
    node.add_property("threshold", static_cast<int>(threshold));
    return node;
}

bool SkinMap::read_xml(const VXmlNode& node)
{
    // The flag can become true here while no maps are held, so code that reads pixels has to test
    // the map pointers as well.
    node.inq_prop_val("initialised_flag", initialised_flag);
    // Reading into a local keeps the present threshold when the property is missing, which does
    // not count as a failure.
    int t = threshold;
    if (node.inq_prop_val("threshold", t))
        threshold = t;
    return true;
}

} // namespace BodySculpting
