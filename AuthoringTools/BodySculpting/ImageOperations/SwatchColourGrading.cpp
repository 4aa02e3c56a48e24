#include "AuthoringTools/BodySculpting/ImageOperations/SwatchColourGrading.h"

#include "Utility/Maths/ZCubicSegment.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Vision/OrvixVisionLib/Segmentation/VMaskImage.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace BodySculpting {

float apply_curve_segment(float x, float x0, float x1, float y0, float y1, float m0, float m1)
{
    // Inputs outside the segment pass unchanged.
    if (!(x >= x0 && x <= x1))
        return x;
    return ZCubicSegment(x0, x1, y0, y1, m0, m1).value(x);
}

namespace {

// Mean, spread and brightest value of one channel of the linear samples.
struct ChannelStatistics {
    double maximum = 0.0;
    double lo = 0.0;
    double hi = 1.0;
};

ChannelStatistics channel_statistics(const ZVector& x, int channel, int triples)
{
    ChannelStatistics s;
    double sum = 0.0;
    double sum_squares = 0.0;
    double minimum = x[channel];
    for (int k = 0; k < triples; ++k) {
        const double v = x[3 * k + channel];
        sum += v;
        sum_squares += v * v;
        s.maximum = std::max(s.maximum, v);
        minimum = std::min(minimum, v);
    }
    double mean = sum / triples;
    // Identical values have no spread, whatever rounding makes of the sums (their variance
    // can come out a little above or below zero); nor does a variance rounded below zero.
    double variance = sum_squares / triples - mean * mean;
    if (minimum == s.maximum) {
        mean = minimum;
        variance = 0.0;
    }
    const double sigma = variance > 0.0 ? std::sqrt(variance) : 0.0;
    s.lo = std::max(0.0, mean - 3.0 * sigma);
    s.hi = std::min(1.0, mean + 3.0 * sigma);
    return s;
}

// Exposure with the highlight roll-off, the three tone segments and auto levels, for one
// linear value of a channel with the gain g.
double tone_value(double x, double g, const ChannelStatistics& s, double auto_levels, float recovery_slope,
                  float fill_slope, float blacks)
{
    double y = g * x;
    const double brightest = g * s.maximum;
    // Above 0.6 (the knee of a shoulder 0.8 wide) the channel is compressed so that its
    // brightest value lands on 1 rather than clipping; 0.6 itself stays.
    y = OrvixVisionLib::tone_roll_off(y, brightest, 0.8, 0.4);

    float f = static_cast<float>(y);
    f = apply_curve_segment(f, 0.6f, 1.0f, 0.6f, 1.0f, 1.0f, recovery_slope);
    f = apply_curve_segment(f, 0.0f, 0.5f, 0.0f, 0.5f, fill_slope, 1.0f);
    f = apply_curve_segment(f, 0.0f, 0.3f, 0.0f, 0.3f, 1.0f - blacks, 1.0f + blacks);
    y = std::clamp(static_cast<double>(f), 0.0, 1.0);

    // A channel without spread (a constant one) gives no range to stretch: it stays as it is
    // rather than dividing by zero.
    const double range = 1.0 - auto_levels + auto_levels * (s.hi - s.lo);
    if (range > 0.0)
        y = std::clamp((y - auto_levels * s.lo) / range, 0.0, 1.0);
    return y;
}

float contrast_value(float y, float d)
{
    if (y < 0.5f)
        return apply_curve_segment(y, 0.0f, 0.5f, 0.0f, 0.5f, 1.0f - d, 1.0f + d);
    return apply_curve_segment(y, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f + d, 1.0f - d);
}

} // namespace

ZShortVector grade_swatch_colours(const ZShortVector& samples, double gamma, double temperature, double tint,
                                  double exposure, double auto_levels, double contrast, double vibrance,
                                  double saturation, double exposure_recovery, double fill_light, double blacks)
{
    const int triples = samples.inq_count() / 3;
    // Without a whole triple there are no channel statistics to take.
    if (triples == 0)
        return samples;
    const int graded_count = 3 * triples;

    ZVector x(samples, 8);
    for (int i = 0; i < graded_count; ++i)
        x[i] = std::pow(std::max(0.0, x[i]), gamma);

    // Blue, green, red.
    const ChannelStatistics statistics[3] = {channel_statistics(x, 0, triples), channel_statistics(x, 1, triples),
                                             channel_statistics(x, 2, triples)};
    const double gains[3] = {std::exp2(exposure - temperature - tint), std::exp2(exposure + tint),
                             std::exp2(exposure + temperature - tint)};
    const float recovery_slope = static_cast<float>(2.0 * exposure_recovery + 1.0);
    const float fill_slope = static_cast<float>(fill_light + 1.0);
    const float blacks_f = static_cast<float>(blacks);
    for (int i = 0; i < graded_count; ++i)
        x[i] = tone_value(x[i], gains[i % 3], statistics[i % 3], auto_levels, recovery_slope, fill_slope, blacks_f);

    const float d = static_cast<float>(contrast);
    for (int k = 0; k < triples; ++k) {
        double* bgr = &x[3 * k];
        double c[3];
        for (int j = 0; j < 3; ++j)
            c[j] = std::clamp(static_cast<double>(contrast_value(static_cast<float>(bgr[j]), d)), 0.0, 1.0);
        qreal h = 0.0, s = 0.0, v = 0.0;
        QColor::fromRgbF(c[2], c[1], c[0]).getHsvF(&h, &s, &v);
        s *= 1.0 + saturation;
        s *= 1.0 + 1.3 * vibrance * s;
        const QColor graded = QColor::fromHsvF(h, std::clamp(s, 0.0, 1.0), v);
        bgr[0] = graded.blueF();
        bgr[1] = graded.greenF();
        bgr[2] = graded.redF();
    }

    for (int i = 0; i < graded_count; ++i)
        x[i] = std::pow(x[i], 1.0 / gamma);

    // Components beyond the last triple went through x = s / 256 and back, which is exact.
    ZShortVector result(x, 8);
    for (int i = 0; i < graded_count; ++i)
        if (result[i] > 254)
            result[i] = 255;
    return result;
}

} // namespace BodySculpting
