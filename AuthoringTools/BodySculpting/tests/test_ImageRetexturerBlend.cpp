// The skin composite over whole maps against the per-pixel rules applied one pixel at a
// time here (the skin map's combined value and edit strength asked for every pixel): the
// same bytes in 8 and 16 bits, for thresholds at and beyond the ends of their range,
// smoothing weights inside, outside and not a number, and every probability and edit byte.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageOpsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace BodySculpting;
using image_ops_test::random_map;

namespace {

// Per pixel u = combined (P, M) / 255; where u > 0, k = max(weight in [0, 1], strength of
// M) and every sample becomes trunc((S k + R (1 - k)) u + out (1 - u)).
template <class Sample>
void blend_one_by_one(const SkinMap& skin, double w, const ZGeneralPixelMap& p, const ZGeneralPixelMap& m,
                      const ZGeneralPixelMap& r, const ZGeneralPixelMap& s, ZGeneralPixelMap& out)
{
    const double weight = w > 0.0 ? std::min(w, 1.0) : 0.0;
    const int samples = ZGeneralPixelMap::inq_bytes_per_pixel(out.type) / static_cast<int>(sizeof(Sample));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const uint8_t mark = m.row(y)[x];
            const double u = skin.inq_combined_value(p.row(y)[x], mark) / 255.0;
            if (u == 0.0)
                continue;
            const double k = std::max(weight, SkinMap::inq_edit_strength(mark));
            for (int i = 0; i < samples; ++i) {
                const int at = x * samples + i;
                const double smoothed = reinterpret_cast<const Sample*>(s.row(y))[at];
                const double retextured = reinterpret_cast<const Sample*>(r.row(y))[at];
                Sample& o = reinterpret_cast<Sample*>(out.row(y))[at];
                o = static_cast<Sample>((smoothed * k + retextured * (1.0 - k)) * u + o * (1.0 - u));
            }
        }
}

bool same_bytes(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    const size_t n = static_cast<size_t>(a.width) * ZGeneralPixelMap::inq_bytes_per_pixel(a.type);
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), n) != 0)
            return false;
    return true;
}

} // namespace

TEST(ImageRetexturerBlend, WholeMapsMatchTheRulesPixelByPixel)
{
    // 256 x 256 pixels: probability x and edit byte y, so every pair occurs, then the
    // same with random bytes.
    ZGeneralPixelMap every_p(256, 256, ZGeneralPixelMap::Alpha8), every_m(every_p);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            every_p.row(y)[x] = static_cast<uint8_t>(x);
            every_m.row(y)[x] = static_cast<uint8_t>(y);
        }
    const ZGeneralPixelMap random_p = random_map(256, 256, ZGeneralPixelMap::Alpha8, 3);
    const ZGeneralPixelMap random_m = random_map(256, 256, ZGeneralPixelMap::Alpha8, 4);
    int compared = 0;
    for (const int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16}) {
        const ZGeneralPixelMap original = random_map(256, 256, type, 5);
        const ZGeneralPixelMap retextured = random_map(256, 256, type, 6);
        const ZGeneralPixelMap smoothed = random_map(256, 256, type, 7);
        for (const int threshold : {-40, 0, 5, 128, 200, 250, 255, 300}) {
            for (const double weight : {0.0, 0.3, 1.0, 4.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
                for (const bool every : {true, false}) {
                    const ZGeneralPixelMap& p = every ? every_p : random_p;
                    const ZGeneralPixelMap& m = every ? every_m : random_m;
                    BodyModel model;
                    model.inq_skin_map().set_threshold(threshold);
                    model.inq_photometric_parameters().skin_smooth_weight = weight;
                    ZGeneralPixelMap ours(original), expected(original);
                    ImageRetexturer::update_retextured(model, p, m, original, retextured, smoothed, ours);
                    if (type == ZGeneralPixelMap::BGRA16)
                        blend_one_by_one<uint16_t>(model.inq_skin_map(), weight, p, m, retextured, smoothed, expected);
                    else
                        blend_one_by_one<uint8_t>(model.inq_skin_map(), weight, p, m, retextured, smoothed, expected);
                    EXPECT_FALSE(same_bytes(expected, original));
                    EXPECT_TRUE(same_bytes(ours, expected))
                        << "type " << type << " threshold " << threshold << " weight " << weight << " every " << every;
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 2 * 8 * 6 * 2);
}

// Pixels whose results are worked out by hand: threshold 128, smoothing weight 0.3, the
// smoothed layer 101, the retextured layer 203 and the picture 10 in every sample. The
// effective skin value u is 255 above 138, 0 below 118, (p - 128) * 127 / 10 + 127 in
// integers between; edits below 64 cap it at 4 e, edits from 65 to 127 raise it to
// 4 e - 256, edits from 128 make it 255 with strength (e - 128) / 127.
TEST(ImageRetexturerBlend, HandWorkedPixels)
{
    const struct {
        uint8_t p, e;
        int expected;  // trunc((101 k + 203 (1 - k)) u / 255 + 10 (1 - u / 255))
    } cases[] = {
        {200, 64, 172},  // u 255, k 0.3: 30.3 + 142.1 = 172.4
        {50, 64, 10},    // u 0: the picture stays
        {128, 64, 90},   // u 127: 172.4 * 127 / 255 + 10 * 128 / 255 = 90.88
        {50, 255, 101},  // u 255, k 1: the smoothed layer
        {200, 191, 152}, // k 63 / 127: 101 * 0.49606 + 203 * 0.50394 = 152.40
        {200, 10, 35},   // u = 4 * 10 = 40: 172.4 * 40 / 255 + 10 * 215 / 255 = 35.47
        {50, 100, 101},  // u = 4 * 100 - 256 = 144: 97.355 + 4.353 = 101.71
        {131, 64, 115},  // u = 381 / 10 + 127 = 165: 111.553 + 3.529 = 115.08
    };
    const int n = static_cast<int>(std::size(cases));
    for (const int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16}) {
        SCOPED_TRACE(type);
        ZGeneralPixelMap p(n, 1, ZGeneralPixelMap::Alpha8), m(n, 1, ZGeneralPixelMap::Alpha8);
        ZGeneralPixelMap original(n, 1, type), retextured(n, 1, type), smoothed(n, 1, type);
        const auto fill = [&](ZGeneralPixelMap& map, int value) {
            for (int i = 0; i < n * 4; ++i) {
                if (type == ZGeneralPixelMap::BGRA16)
                    reinterpret_cast<uint16_t*>(map.row(0))[i] = static_cast<uint16_t>(value);
                else
                    map.row(0)[i] = static_cast<uint8_t>(value);
            }
        };
        fill(original, 10);
        fill(retextured, 203);
        fill(smoothed, 101);
        for (int i = 0; i < n; ++i) {
            p.row(0)[i] = cases[i].p;
            m.row(0)[i] = cases[i].e;
        }
        BodyModel model;
        model.inq_skin_map().set_threshold(128);
        model.inq_photometric_parameters().skin_smooth_weight = 0.3;
        ZGeneralPixelMap out(original);
        ImageRetexturer::update_retextured(model, p, m, original, retextured, smoothed, out);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) {
                const int got = type == ZGeneralPixelMap::BGRA16 ? reinterpret_cast<const uint16_t*>(out.row(0))[i * 4 + c]
                                                                 : out.row(0)[i * 4 + c];
                EXPECT_EQ(got, cases[i].expected) << "pixel " << i << " sample " << c;
            }
    }
}
