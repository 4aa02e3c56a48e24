// Run-length masks made from a map's alpha or from a rectangle, and the gathering of the
// pixels under a mask into 12-bit samples and their scattering back.

#include <algorithm>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

namespace {

// Longest run that one entry of a mask holds. Runs alternate in kind, starting with an outside run
// at index 0, so a longer stretch has to be split by a zero run of the other kind to keep the
// later indices on the right side.
constexpr int max_run = ZRunLengthMask::MAX_RUN;

// Calls segment(y, x, n) for each row segment of the inside runs of the mask, walking
// the map's pixels in row order. The walk stops at the map's last pixel, so a mask
// longer than the map never reaches beyond its rows.
template <typename Segment>
void walk_inside(const ZGeneralPixelMap& map, const ZRunLengthMask& mask, Segment segment)
{
    if (!map.has_pixels())
        return;
    // Positions count pixels over the whole map, and the product is formed in 64 bits so that a
    // large map can't overflow it.
    const int64_t frame = static_cast<int64_t>(map.width) * map.height;
    int64_t position = 0;
    for (int k = 0; k < mask.runs.inq_count() && position < frame; ++k) {
        // A negative run counts as empty, and a run that passes the last pixel is cut there.
        int64_t remaining = std::min<int64_t>(std::max<int>(mask.runs[k], 0), frame - position);
        if (k % 2 == 0) {
            position += remaining;
            continue;
        }
        while (remaining > 0) {
            const int y = static_cast<int>(position / map.width);
            const int x = static_cast<int>(position % map.width);
            // Runs carry on across row ends, so a segment stops at the end of its row. With width
            // 10, a run of 8 from position 7 becomes (0, 7, 3) and then (1, 0, 5).
            const int n = static_cast<int>(std::min<int64_t>(remaining, map.width - x));
            segment(y, x, n);
            position += n;
            remaining -= n;
        }
    }
}

// Undoes the shift by 4 made when gathering: 4080 gives 255 again. Samples changed in between may
// leave the range, so 5000 (312 after the shift) becomes 255 and a negative one becomes 0.
uint8_t from_12bit(int16_t s)
{
    return static_cast<uint8_t>(std::clamp(s >> 4, 0, 255));
}

}  // namespace

// Counts the runs and, when runs is not null, stores them too; the array must then hold as many
// entries as a call with null returns. Pixels must be four bytes with alpha in the fourth, and any
// alpha above 0 is inside. Alphas 0, 0, 9, 9, 9, 0 give 2, 3, 1, while 9, 0 gives 0, 1, 1 because
// the first run is an outside one.
int ZGeneralPixelMap::count_alpha_runs(int16_t* runs) const
{
    bool inside = false;
    int run = 0;
    int k = 0;
    auto store = [&](int v) {
        if (runs != nullptr)
            runs[k] = static_cast<int16_t>(v);
        ++k;
    };
    for (int y = 0; y < height && data != nullptr; ++y) {
        const uint8_t* p = row(y);
        for (int x = 0; x < width; ++x) {
            const bool kind = p[4 * x + 3] != 0;
            if (kind != inside) {
                store(run);
                inside = kind;
                run = 1;
            } else if (run == max_run) {
                // The full run is closed and followed by an empty run of the other kind, so the
                // current pixel starts a new run of the same kind as before.
                store(max_run);
                store(0);
                run = 1;
            } else {
                ++run;
            }
        }
    }
    // The last run is still open here. A map without pixels ends up with the single run 0.
    store(run);
    return k;
}

void make_alpha_mask(const ZGeneralPixelMap& map, ZRunLengthMask& mask)
{
    // The first pass only counts, to size the vector that the second pass fills; the map must not
    // change between them.
    const int n = map.count_alpha_runs(nullptr);
    mask.runs = ZShortVector(n);
    map.count_alpha_runs(mask.runs.data());
}

ZRunLengthMask make_rect_mask(const ZIntRect& frame, const ZIntRect& rect)
{
    const ZIntRect f(frame.left, frame.top, frame.right, frame.bottom);
    const int w = std::max(f.right - f.left, 0);
    const int h = std::max(f.bottom - f.top, 0);
    int il = std::max(rect.left, f.left), ir = std::min(rect.right, f.right);
    int it = std::max(rect.top, f.top), ib = std::min(rect.bottom, f.bottom);
    const bool empty_intersection = rect.empty || ir <= il || ib <= it;

    std::vector<int> raw;
    raw.reserve(4 * static_cast<size_t>(h));
    for (int y = f.top; y < f.bottom; ++y) {
        if (empty_intersection || y < it || y >= ib) {
            // Each row adds an even number of runs, so the next row starts with an outside run
            // again. In a frame 10 wide, a rect from 3 to 7 gives 3, 4, 3, 0 for a row it covers
            // and 10, 0 for the others.
            raw.push_back(w);
            raw.push_back(0);
        } else {
            raw.push_back(il - f.left);
            raw.push_back(ir - il);
            raw.push_back(f.right - ir);
            raw.push_back(0);
        }
    }
    // Runs longer than the 16-bit limit (frames wider than 32767) are split by empty runs
    // of the other kind.
    std::vector<int16_t> runs;
    runs.reserve(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
        int v = raw[k];
        // A run of 40000 becomes 32767, 0, 7233.
        while (v > max_run) {
            runs.push_back(static_cast<int16_t>(max_run));
            runs.push_back(0);
            v -= max_run;
        }
        runs.push_back(static_cast<int16_t>(v));
    }
    ZRunLengthMask mask;
    mask.runs = ZShortVector(runs);
    mask.normalise();
    return mask;
}

// Fills values in mask order with alpha (1 channel), R, G, B (3) or R, G, B, A (4), each byte
// shifted up by 4 bits, so 200 becomes 3200. A map that isn't BGRA8 leaves values untouched.
void ZGeneralPixelMap::gather_under_mask(ZShortVector& values, int channels, const ZRunLengthMask& mask) const
{
    if (type != BGRA8)
        return;
    const int inside = std::max(mask.inq_inside_count(), 0);
    values.resize(channels > 0 ? channels * inside : 0);
    // Samples for mask pixels beyond the end of the map are never written and stay 0.
    values.fill(0);
    int index = 0;
    walk_inside(*this, mask, [&](int y, int x, int n) {
        const uint8_t* p = row(y) + 4 * static_cast<ptrdiff_t>(x);
        if (channels != 1 && channels != 3 && channels != 4) {
            report_program_error("", pixel_rows::source_name, __LINE__);
            return;
        }
        for (int i = 0; i < n && index + channels <= values.inq_count(); ++i, p += 4) {
            int16_t* v = values.data() + index;
            if (channels == 1) {
                v[0] = static_cast<int16_t>(p[3] << 4);
            } else {
                v[0] = static_cast<int16_t>(p[2] << 4);
                v[1] = static_cast<int16_t>(p[1] << 4);
                v[2] = static_cast<int16_t>(p[0] << 4);
                if (channels == 4)
                    v[3] = static_cast<int16_t>(p[3] << 4);
            }
            index += channels;
        }
    });
}

// Takes samples in the order gather_under_mask stores them. Nothing is written unless the number
// of values is exactly channels times the inside count of the mask.
void ZGeneralPixelMap::scatter_under_mask(const ZShortVector& values, int channels, const ZRunLengthMask& mask)
{
    if (type != BGRA8 || static_cast<int64_t>(channels) * mask.inq_inside_count() != values.inq_count())
        return;
    int index = 0;
    walk_inside(*this, mask, [&](int y, int x, int n) {
        uint8_t* p = row(y) + 4 * static_cast<ptrdiff_t>(x);
        if (channels != 1 && channels != 3 && channels != 4) {
            report_program_error("", pixel_rows::source_name, __LINE__);
            return;
        }
        for (int i = 0; i < n && index + channels <= values.inq_count(); ++i, p += 4) {
            const int16_t* v = values.data() + index;
            if (channels == 1) {
                // A single channel replaces alpha alone and leaves the colour as it was, whereas
                // three channels also make the pixel opaque.
                p[3] = from_12bit(v[0]);
            } else {
                p[2] = from_12bit(v[0]);
                p[1] = from_12bit(v[1]);
                p[0] = from_12bit(v[2]);
                p[3] = channels == 4 ? from_12bit(v[3]) : 255;
            }
            index += channels;
        }
    });
}
