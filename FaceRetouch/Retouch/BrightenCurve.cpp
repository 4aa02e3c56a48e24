#include "FaceRetouch/Retouch/BrightenCurve.h"

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/BrightenInternal.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZCubicSegment.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// A Hermite segment applied to a value only inside [x0, x1] (both ends included); other
// values pass unchanged. A segment of no width leaves its single point where it is (its
// normalised parameter would divide by zero).
struct Segment {
    ZCubicSegment curve;
    Segment(double x0, double y0, double x1, double y1, double s0, double s1)
        : curve(static_cast<float>(x0), static_cast<float>(x1), static_cast<float>(y0), static_cast<float>(y1),
                static_cast<float>(s0), static_cast<float>(s1))
    {
    }
    double operator()(double v) const
    {
        const float x = static_cast<float>(v);
        if (!(x >= curve.x0 && x <= curve.x1) || curve.x1 <= curve.x0)
            return v;
        return curve.value(x);
    }
};

double clamp01(double v)
{
    return v > 0 ? (v < 1 ? v : 1.0) : 0.0;  // NaN becomes 0
}

// The segments that do not depend on the channel, built once per table.
struct CurveSegments {
    Segment Sa, Sc, Sf, Sg, Sh, Sl, SA, SB, SC, SD;
    Segment channel[3];
    explicit CurveSegments(const BrightenCurveParameters& p)
        : Sa(0, 0, 1, 1, p.a + 1, 1 - p.a), Sc(0, 0, 1, 1, 1 - p.c, 1 - p.c), Sf(0.55, 0.55, 1, 1, 1, p.f + 1),
          Sg(0.8, 0.8, 1, 1, 1, p.g + 1), Sh(0, 0, 0.5, 0.5, p.h + 1, 1), Sl(0, 0, 0.3, 0.3, 1 - p.l, p.l + 1),
          SA(0.5, 0.5, 1, 1, 1, 1 - p.A), SB(0, 0, 1, 1, 1, 1 - p.B), SC(0, 0, 1, 1, p.C + 1, 1),
          SD(0, 0, 0.5, 0.5, p.D + 1, 1),
          channel{Segment(0, 0, 1, 1, p.t + 1, 1 - p.t), Segment(0, 0, 1, 1, p.o + 1, 1 - p.o),
                  Segment(0, 0, 1, 1, p.m + 1, 1 - p.m)}
    {
    }
};

int entry_of(const BrightenCurveParameters& p, const CurveSegments& s, int i, int full, int j, const int* reference)
{
    // 1. Power, black level and the contrast about the middle.
    double U = std::pow(static_cast<double>(i) / full, p.power) - p.black * 0.25;
    U = (std::max(0.0, U) - 0.5) * (p.d + 1) + 0.5;
    double W = clamp01(U);
    // 2. The white point of the reference colour.
    if (reference != nullptr) {
        const double w = std::pow(static_cast<double>(reference[j]) / full, p.power);
        const float half_u = static_cast<float>(p.u / 2);
        if (W < w)
            W = clamp01(Segment(0, 0, w, w, 1 - half_u, 1 + half_u)(W));
        else
            W = clamp01(Segment(w, w, 1, 1, 1 + half_u, 1 - half_u)(W));
    }
    // 3. Contrast curve.
    const double Z = clamp01(s.Sc(W));
    // 4. Exposure with a soft clip; a darkening exposure keeps white nearer white.
    const double k = p.e + 1;
    double Y = soft_clip(Z * k, k, p.knee, p.hardness);
    if (k < 1 && Z > 0.8) {
        const double r = (Z - 0.8) * 5;
        Y = std::pow(k, 1 - 0.2 * r) * Z;
    }
    // 5. Brightness curve and gamma.
    Y = s.Sa(Y);
    Y = std::pow(static_cast<float>(clamp01(Y)), static_cast<float>(p.b + 1));
    // 6. Tone segments in order.
    for (const Segment* segment : {&s.Sf, &s.Sg, &s.Sh, &s.Sl, &s.SA, &s.SB, &s.SC, &s.SD})
        Y = (*segment)(Y);
    // 7. The channel's own curve.
    Y = s.channel[j](clamp01(Y));
    // 8. The channel gain with the soft clip.
    const double gain = j == 0 ? p.gain_blue : (j == 1 ? p.gain_green : p.gain_red);
    Y = soft_clip(clamp01(Y) * gain, gain, p.knee, p.hardness);
    // 9. Back through the inverse power.
    const double v = full * std::pow(Y, 1 / p.power) + 0.5;
    if (!(v > 0))
        return 0;
    return v >= full ? full : static_cast<int>(v);
}

template <typename T>
void build_per_channel(const BrightenCurveParameters& p, int full, const int* reference, T* const tables[3])
{
    const CurveSegments segments(p);
    for (int j = 0; j < 3; ++j) {
        T* out = tables[2 - j];
        for (int i = 0; i <= full; ++i)
            out[i] = static_cast<T>(entry_of(p, segments, i, full, j, reference));
    }
}

}  // namespace

double soft_clip(double x, double k, double knee, double hardness)
{
    if (knee == 0 || !(k > 1))
        return x;
    const double q = 1 - knee / 2;
    if (x <= q)
        return x;
    const double p = k * (hardness + 1);
    // Beyond k the curve has reached 1; the power of a negative base is not a number.
    if (x >= k)
        return 1;
    return 1 - (1 - q) / std::pow(k - q, p) * std::pow(k - x, p);
}

int brighten_curve_entry(const BrightenCurveParameters& p, int i, int full, int j, const int* reference)
{
    return entry_of(p, CurveSegments(p), i, full, j, reference);
}

void build_brighten_tables(const BrightenCurveParameters& p, int full, const int* reference, uint8_t* const tables[3])
{
    build_per_channel(p, full, reference, tables);
}

void build_brighten_tables(const BrightenCurveParameters& p, int full, const int* reference, uint16_t* const tables[3])
{
    build_per_channel(p, full, reference, tables);
}

void build_brighten_tables_interleaved(const BrightenCurveParameters& p, int full, const int* reference,
                                       uint16_t* out)
{
    const CurveSegments segments(p);
    for (int i = 0; i <= full; ++i)
        for (int j = 0; j < 3; ++j)
            out[3 * static_cast<size_t>(i) + j] = static_cast<uint16_t>(entry_of(p, segments, i, full, j, reference));
}

BrightenCurveParameters brighten_parameters_of(const BrightenValues& values)
{
    const double* v = values.p;
    BrightenCurveParameters p;
    p.a = v[0];
    p.c = v[1];
    p.e = v[2];
    p.g = v[3];
    p.h = v[4];
    p.l = v[5];
    p.u = v[6];
    p.gain_red = v[7];
    p.gain_green = v[8];
    p.gain_blue = v[9];
    p.power = 1.0;
    p.knee = 0.5;
    p.hardness = 0.5;
    p.A = v[10];
    p.B = v[11];
    p.C = v[12];
    p.D = v[13];
    return p;
}

void brighten_tile(B3RetouchWorkspace& workspace, ZGeneralPixelMap& image, const ZGeneralPixelMap* mask,
                   const ZIntRect& area, const ZIntPoint& origin, const BrightenValues& values,
                   const uint8_t reference[3], bool changed, int)
{
    ZIntRect block = area;
    block.translate(ZIntPoint(-origin.x, -origin.y));
    if (block.is_empty())
        return;
    if (image.type != ZGeneralPixelMap::BGRA8 && image.type != ZGeneralPixelMap::BGRA16)
        return;
    const bool wide = image.type == ZGeneralPixelMap::BGRA16;
    std::shared_ptr<BrightenInternal> operation;
    {
        QMutexLocker lock(&workspace.brighten_mutex);
        std::shared_ptr<BrightenInternal>& slot = mask != nullptr ? workspace.brighten_masked
                                                                  : workspace.brighten_unmasked;
        const BrightenCurveParameters parameters = brighten_parameters_of(values);
        const bool replace = !slot || slot->is_sixteen_bit() != wide;
        const int scale = wide ? 257 : 1;
        const bool differs = slot && (slot->built_parameters != parameters || !slot->reference_set ||
                                      slot->reference[0] != reference[0] * scale ||
                                      slot->reference[1] != reference[1] * scale ||
                                      slot->reference[2] != reference[2] * scale);
        // Every worker of a render passes the same values and flag: the first one rebuilds,
        // the others find the tables already built from these values. A rebuild is a new
        // object, so a worker that is still mapping with the old one keeps complete tables.
        if (replace || (changed && differs)) {
            std::shared_ptr<BrightenInternal> fresh;
            if (wide)
                fresh = std::make_shared<BrightenInternalTyped<uint16_t>>(3);
            else
                fresh = std::make_shared<BrightenInternalTyped<uint8_t>>(3);
            fresh->set_reference(reference[0], reference[1], reference[2]);
            fresh->build_tables(parameters);
            fresh->mask_boost = true;
            fresh->masked = mask != nullptr;
            slot = fresh;
        }
        operation = slot;
    }
    operation->process_block(image, mask, block, block.inq_top_left(), image, block.inq_top_left());
}
