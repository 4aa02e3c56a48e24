// Skin and hair mattes from a face kind's shape prior: the documented values inside the
// warped prior for 8- and 16-bit working images, 0 outside the crop, a face at the border,
// the colour rule's smoothed matte alike from 1 and 8 threads, the refusals, and a real
// photograph's face found by dlib's detector.

#include "SkinHairFinder/Matting/B3Matte.h"

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <QImage>

#include <cmath>
#include <random>

using UtilityTestSupport::ReportRecorder;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRing = 12;

// A face as a fan: its centre and 12 points on a circle, 12 triangles.
MatteFace fan_face(double cx, double cy, double r, double scale_unit)
{
    MatteFace face;
    face.points = ZVector(2 * (kRing + 1));
    face.points[0] = cx;
    face.points[1] = cy;
    for (int i = 0; i < kRing; ++i) {
        face.points[2 + 2 * i] = cx + r * std::cos(2 * kPi * i / kRing);
        face.points[3 + 2 * i] = cy + r * std::sin(2 * kPi * i / kRing);
    }
    face.triangles = ZIntVector(3 * kRing);
    for (int i = 0; i < kRing; ++i) {
        face.triangles[3 * i] = 0;
        face.triangles[3 * i + 1] = 1 + i;
        face.triangles[3 * i + 2] = 1 + (i + 1) % kRing;
    }
    // Eyes: corners 1 and 5 of each group are two ring points.
    face.eye_groups[0] = {4, 0, 0, 0, 5};
    face.eye_groups[1] = {2, 0, 0, 0, 3};
    face.scale_unit = scale_unit;
    return face;
}

// A model whose skin prior is 255 over the face's triangles (the fan in a 128 × 128 frame).
MatteModel prior_model()
{
    MatteModel model;
    auto prior = std::make_shared<ZGeneralPixelMap>(128, 128, ZGeneralPixelMap::Alpha8);
    prior->fill(255);
    model.skin_prior_map = prior;
    model.skin_prior_points = fan_face(64, 64, 60, 1).points;
    model.hair_prior_map = prior;
    model.hair_prior_points = model.skin_prior_points;
    return model;
}

ZGeneralPixelMap noise_image(int w, int h, int type)
{
    ZGeneralPixelMap image(w, h, ZGeneralPixelMap::BGRA8);
    std::mt19937 rng(9);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.row(y) + 4 * x;
            p[0] = uint8_t(80 + rng() % 40);
            p[1] = uint8_t(120 + rng() % 40);
            p[2] = uint8_t(170 + rng() % 40);
            p[3] = 255;
        }
    if (type == ZGeneralPixelMap::BGRA16)
        image.convert_to_16bit();
    return image;
}

int value_at(const ZGeneralPixelMap& m, int x, int y)
{
    return m.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(m.row(y))[x] : m.row(y)[x];
}

struct Switches
{
    Switches() { set_learned_finders_enabled(false); }
    ~Switches() { set_learned_finders_enabled(true); }
};

} // namespace

TEST(B3Matte, LevelsFusionAndArtefacts)
{
    const std::pair<double, int> levels[] = {{18, 0}, {36, 1}, {60, 2}, {1, 0}, {0.01, 0}, {144, 3}};
    for (const auto& [unit, level] : levels)
        EXPECT_EQ(matte_level(unit), level) << unit;
    struct Fused
    {
        int v, a, expected;
    };
    const Fused fused[] = {{0, 255, 255}, {0, 102, 0}, {255, 102, 255}, {128, 128, 128}, {9, 1, 0}, {200, 0, 0}};
    for (const Fused& f : fused)
        EXPECT_EQ(fuse_matte_value(f.v, f.a), f.expected) << f.v << " " << f.a;
    // A fused value of 6 is dropped: v = 0 against the neutral 102 gives 234090 / 38556 = 6.
    EXPECT_EQ((9 * 102 * 255) / (9 * 102 + 246 * 153), 6);
    const std::pair<int, int> artefacts[] = {{0, 0}, {42, 0}, {43, 1}, {100, 87}, {127, 127}};
    for (const auto& [p, expected] : artefacts)
        EXPECT_EQ(remove_matte_artefact8(p), expected) << p;
    EXPECT_EQ(remove_matte_artefact16(127 * 256), 32385);
    EXPECT_EQ(remove_matte_artefact16(42 * 256), 0);
}

TEST(B3Matte, PriorOnlyValuesInsideTheWarpedPrior)
{
    Switches off;
    for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
        ZGeneralPixelMap image = noise_image(400, 300, type);
        ZPixelMapPyramid pyramid(image, true, false);
        const MatteFace face = fan_face(200, 160, 50, 18);
        MatteModel model = prior_model();
        const bool sixteen = type == ZGeneralPixelMap::BGRA16;
        ZGeneralPixelMap matte(400, 300, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        matte.fill(77);
        b3_compute_matte(model, pyramid, face, matte, true, false);
        const int full = sixteen ? 32385 : 127;
        int inside = 0, outside = 0, beyond = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const double d = std::hypot(x - 200.0, y - 160.0);
                const int v = value_at(matte, x, y);
                ASSERT_LE(v, full);
                // The crop is x 100 … 300, rows 0 … 210; the face box 150 … 250, 110 … 210.
                if (x < 100 || x >= 300 || y >= 210)
                    ASSERT_EQ(v, 0) << x << " " << y;
                if (d < 44) {
                    inside += v == full;
                    ASSERT_GT(v, 0) << x << " " << y;
                }
                if (d > 54) {
                    ++beyond;
                    outside += v == 0;
                }
            }
        EXPECT_GE(inside, 5900) << type; // nearly all of the π · 44² ≈ 6082 pixels
        EXPECT_EQ(outside, beyond) << type;
        EXPECT_TRUE(model.weak_skin); // no learned map
    }
}

TEST(B3Matte, FaceAtTheBorderIsClipped)
{
    Switches off;
    ZGeneralPixelMap image = noise_image(300, 200, ZGeneralPixelMap::BGRA8);
    ZPixelMapPyramid pyramid(image, true, false);
    MatteModel model = prior_model();
    ZGeneralPixelMap matte(300, 200, ZGeneralPixelMap::Alpha8);
    b3_compute_matte(model, pyramid, fan_face(10, 180, 40, 18), matte, true, false);
    EXPECT_EQ(matte.row(180)[10], 127);
    EXPECT_EQ(matte.row(199)[0], 127);
    EXPECT_EQ(matte.row(100)[200], 0);
    // The face's level follows its size unit: unit 36 works at level 1, the same shape.
    MatteModel again = prior_model();
    b3_compute_matte(again, pyramid, fan_face(150, 120, 40, 36), matte, true, false);
    EXPECT_EQ(matte.row(120)[150], 127);
    EXPECT_EQ(matte.row(120)[150 + 50], 0);
}

TEST(B3Matte, RefusalsGiveAZeroMatteAndOneReport)
{
    Switches off;
    ZGeneralPixelMap image = noise_image(200, 200, ZGeneralPixelMap::BGRA8);
    ZPixelMapPyramid pyramid(image, true, false);
    ZGeneralPixelMap matte(200, 200, ZGeneralPixelMap::Alpha8);
    {
        ReportRecorder reports;
        MatteModel no_hair_prior;
        matte.fill(200);
        b3_compute_matte(no_hair_prior, pyramid, fan_face(100, 100, 30, 18), matte, false, false);
        ASSERT_EQ(reports.reports.size(), 1u);
        EXPECT_EQ(reports.reports[0].message, "Hair prior not set");
        EXPECT_EQ(matte.row(100)[100], 0);
    }
    {
        ReportRecorder reports;
        MatteModel model = prior_model();
        matte.fill(200);
        MatteFace no_points = fan_face(100, 100, 30, 18);
        no_points.points = ZVector();
        b3_compute_matte(model, pyramid, no_points, matte, true, false);
        MatteFace no_size = fan_face(100, 100, 30, 0);
        b3_compute_matte(model, pyramid, no_size, matte, true, false);
        EXPECT_EQ(reports.reports.size(), 2u);
        EXPECT_EQ(matte.row(100)[100], 0);
        EXPECT_EQ(matte.row(0)[0], 0);
    }
    {
        // A hair matte from its prior: 255 inside (0 … 255 range, no halving).
        ReportRecorder reports;
        MatteModel model = prior_model();
        b3_compute_matte(model, pyramid, fan_face(100, 100, 30, 18), matte, false, false);
        EXPECT_TRUE(reports.reports.empty());
        EXPECT_EQ(matte.row(100)[100], 255);
        EXPECT_EQ(matte.row(100)[160], 0);
    }
}

TEST(B3Matte, ColourRuleMatteAlikeFromOneAndEightThreads)
{
    Switches off;
    ZGeneralPixelMap image = noise_image(1200, 900, ZGeneralPixelMap::BGRA8);
    // A bluish background around a skin-coloured disc: the colour rule's learned map.
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x)
            if (std::hypot(x - 600.0, y - 500.0) > 170) {
                uint8_t* p = image.row(y) + 4 * x;
                p[0] = 200, p[1] = 120, p[2] = 60;
            }
    ZPixelMapPyramid pyramid(image, true, false);
    ZGeneralPixelMap mattes[2] = {ZGeneralPixelMap(1200, 900, ZGeneralPixelMap::Alpha8),
                                  ZGeneralPixelMap(1200, 900, ZGeneralPixelMap::Alpha8)};
    const int before = omp_get_max_threads();
    const int threads[2] = {1, 8};
    for (int i = 0; i < 2; ++i) {
        omp_set_num_threads(threads[i]);
        MatteModel model = prior_model();
        b3_compute_matte(model, pyramid, fan_face(600, 500, 160, 18), mattes[i], true, true);
        EXPECT_FALSE(model.weak_skin);
    }
    omp_set_num_threads(before);
    int differing = 0, set = 0;
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x) {
            differing += mattes[0].row(y)[x] != mattes[1].row(y)[x];
            set += mattes[0].row(y)[x] > 0;
            ASSERT_LE(mattes[0].row(y)[x], 127);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(set, 50000);
    EXPECT_GT(mattes[0].row(500)[600], 100);
    EXPECT_EQ(mattes[0].row(500)[1100], 0);
}

TEST(B3Matte, RealPhotographFaceFromThePriorAlone)
{
    std::string reason;
    const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason;
    const QImage photo(path);
    ASSERT_FALSE(photo.isNull());
    const QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
    dlib::array2d<unsigned char> pixels(grey.height(), grey.width());
    for (int r = 0; r < grey.height(); ++r)
        for (int c = 0; c < grey.width(); ++c)
            pixels[r][c] = grey.constScanLine(r)[c];
    const std::vector<dlib::rectangle> found = dlib::get_frontal_face_detector()(pixels);
    ASSERT_FALSE(found.empty());
    dlib::rectangle box = found[0];
    for (const dlib::rectangle& r : found)
        if (r.area() > box.area())
            box = r;

    Switches off;
    ZGeneralPixelMap image(photo);
    ZPixelMapPyramid pyramid(image, true, false);
    // The face as a fan over the detected box; the map's rows run from the picture's bottom.
    const double cx = (box.left() + box.right()) / 2.0;
    const double cy = image.height - 1 - (box.top() + box.bottom()) / 2.0;
    const double r = (box.right() - box.left()) / 2.0;
    MatteModel model = prior_model();
    ZGeneralPixelMap matte(image.width, image.height, ZGeneralPixelMap::Alpha8);
    b3_compute_matte(model, pyramid, fan_face(cx, cy, r, 2 * r / 25), matte, true, false);
    double mass = 0, mx = 0, my = 0;
    for (int y = 0; y < matte.height; ++y)
        for (int x = 0; x < matte.width; ++x) {
            const int v = matte.row(y)[x];
            ASSERT_LE(v, 127);
            mass += v, mx += v * x, my += v * y;
        }
    ASSERT_GT(mass, 0);
    EXPECT_NEAR(mx / mass, cx, 2.0);
    EXPECT_NEAR(my / mass, cy, 2.0);
    EXPECT_EQ(matte.row(int(cy))[int(cx)], 127);
    EXPECT_EQ(matte.row(int(cy))[std::min(image.width - 1, int(cx + 1.3 * r))], 0);
}

TEST(B3Matte, LearnedFindersOnWithoutTheirFiles)
{
    // The segmenter's folder holds nothing: its initialisation fails once, is reported once
    // and not tried again, and the matte is the prior's alone. The hair prior is asked for
    // with the crop's scale and offset.
    set_learned_finders_enabled(true);
    reset_shared_segmenter();
    ZGeneralPixelMap image = noise_image(400, 300, ZGeneralPixelMap::BGRA8);
    ZPixelMapPyramid pyramid(image, true, false);
    const MatteFace face = fan_face(200, 160, 50, 36); // level 1
    ZGeneralPixelMap alone(400, 300, ZGeneralPixelMap::Alpha8);
    {
        set_learned_finders_enabled(false);
        MatteModel model = prior_model();
        b3_compute_matte(model, pyramid, face, alone, true, false);
        set_learned_finders_enabled(true);
    }
    ReportRecorder reports;
    ZGeneralPixelMap matte(400, 300, ZGeneralPixelMap::Alpha8);
    for (int round = 0; round < 2; ++round) {
        MatteModel model = prior_model();
        model.segmenter_folder = "/nonexistent/shf";
        b3_compute_matte(model, pyramid, face, matte, true, false);
        int differing = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                differing += matte.row(y)[x] != alone.row(y)[x];
        EXPECT_EQ(differing, 0) << round;
    }
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_NE(reports.reports[0].message.find("Error while parsing features options"), std::string::npos);

    struct Call
    {
        int width = 0, height = 0;
        double scale = 0;
        ZIntPoint offset;
        bool not_male = false;
    };
    std::vector<Call> calls;
    MatteModel model = prior_model();
    model.hair_prior = [&calls](const ZGeneralPixelMap& crop, double scale, const ZIntPoint& offset, bool not_male,
                                ZGeneralPixelMap& hair_map) {
        calls.push_back({crop.width, crop.height, scale, offset, not_male});
        hair_map.reallocate(crop.width, crop.height, ZGeneralPixelMap::Alpha8);
        hair_map.fill(255);
    };
    MatteFace male = face;
    male.male = true;
    b3_compute_matte(model, pyramid, male, matte, false, false);
    ASSERT_EQ(calls.size(), 1u);
    // Level 1: face box (75 … 125, 55 … 105); crop (50, −45 → 0, 150, 105) clipped.
    EXPECT_EQ(calls[0].scale, 0.5);
    EXPECT_EQ(calls[0].offset.x, -50);
    EXPECT_EQ(calls[0].offset.y, 0);
    EXPECT_EQ(calls[0].width, 100);
    EXPECT_EQ(calls[0].height, 105);
    EXPECT_FALSE(calls[0].not_male);
    // The learned map agrees with the prior inside the face: the hair matte is full there.
    EXPECT_EQ(matte.row(160)[200], 255);
    // The same face again: the learned maps are kept, the prior is not asked for again.
    b3_compute_matte(model, pyramid, male, matte, false, false);
    EXPECT_EQ(calls.size(), 1u);
    set_learned_finders_enabled(true);
    reset_shared_segmenter();
}

TEST(B3Matte, GreyImageCopiedWithItsRowsReversed)
{
    // Three rows of two columns: row r holds 10 r + c + 201 (odd values show the halving).
    const unsigned char bytes[6] = {201, 202, 211, 212, 221, 222};
    const OrvixVisionLib::VImage image(bytes, 3, 2, 1);
    struct Case {
        int type;
        bool halved;
        int scale_num, scale_den;  // value = v x num / den
    };
    const Case cases[] = {
        {ZGeneralPixelMap::Alpha8, false, 1, 1},
        {ZGeneralPixelMap::Alpha8, true, 1, 2},
        {ZGeneralPixelMap::Alpha16, false, 256, 1},
        {ZGeneralPixelMap::Alpha16, true, 128, 1},
    };
    for (const Case& c : cases) {
        ZGeneralPixelMap map(2, 3, c.type);
        map.fill(0);
        ASSERT_TRUE(copy_grey_image_reversed(image, map, c.halved)) << c.type << " " << c.halved;
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(value_at(map, x, 2 - r), bytes[2 * r + x] * c.scale_num / c.scale_den)
                    << c.type << " " << c.halved << " row " << r;
    }
    // Another size, type or layer count: refused, the map untouched.
    ZGeneralPixelMap wrong_size(3, 2, ZGeneralPixelMap::Alpha8);
    wrong_size.fill(5);
    EXPECT_FALSE(copy_grey_image_reversed(image, wrong_size, true));
    EXPECT_EQ(value_at(wrong_size, 0, 0), 5);
    ZGeneralPixelMap colour(2, 3, ZGeneralPixelMap::BGRA8);
    EXPECT_FALSE(copy_grey_image_reversed(image, colour, false));
    const unsigned char three[18] = {};
    ZGeneralPixelMap grey(2, 3, ZGeneralPixelMap::Alpha8);
    EXPECT_FALSE(copy_grey_image_reversed(OrvixVisionLib::VImage(three, 3, 2, 3), grey, false));
}

TEST(B3Matte, SkinPriorLimitsTheMatteInsideTheMappedBox)
{
    // The prior is 110 over the model's fan; the face is the fan scaled by 5/6 about
    // (200, 160). Points 1, 4, 7 and 10 span the model box 4 ... 124 each way; enlarged by 30
    // and mapped it is x 125 ... 275, rows 85 ... 235 of the matte.
    const MatteFace face = fan_face(200, 160, 50, 18);
    MatteModel model = prior_model();
    auto prior = std::make_shared<ZGeneralPixelMap>(128, 128, ZGeneralPixelMap::Alpha8);
    prior->fill(110);
    model.skin_prior_map = prior;
    struct Case {
        const char* name;
        std::vector<int> indices;
        bool limited;
    };
    const Case cases[] = {
        {"four ring points", {1, 4, 7, 10}, true},
        {"negative entries skipped", {-1, 1, -5, 4, 7, 10}, true},
        {"points past the ninth entry are not read", {-1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10}, false},
        {"no point", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZGeneralPixelMap matte(400, 300, ZGeneralPixelMap::Alpha8);
        matte.fill(200);
        EXPECT_EQ(limit_matte_by_skin_prior(matte, model, face, c.indices), c.limited);
        int limited_inside = 0, inside = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const int v = value_at(matte, x, y);
                if (!c.limited) {
                    ASSERT_EQ(v, 200) << x << " " << y;
                    continue;
                }
                const double d = std::hypot(x - 200.0, y - 160.0);
                // 110 x 127 / 220 inside the face, away from its edge that the blur
                // softens; elsewhere the 255 fill gives 147.
                if (d < 40) {
                    ++inside;
                    limited_inside += v == 63;
                } else {
                    // Outside the box, and inside it away from the face and from the box's
                    // edges (where the blur may reach past the box).
                    const bool outside_box = x < 120 || x >= 280 || y < 80 || y >= 240;
                    const bool inner = x >= 131 && x < 269 && y >= 91 && y < 229;
                    if (outside_box || (inner && d > 56)) {
                        ASSERT_EQ(v, 147) << x << " " << y;
                    }
                }
            }
        if (c.limited) {
            EXPECT_EQ(limited_inside, inside);
        }
    }
    // A matte of another type, or a model without a skin prior, is left alone.
    ZGeneralPixelMap deep(400, 300, ZGeneralPixelMap::Alpha16);
    EXPECT_FALSE(limit_matte_by_skin_prior(deep, model, face, {1, 4, 7, 10}));
    model.skin_prior_map.reset();
    ZGeneralPixelMap matte(400, 300, ZGeneralPixelMap::Alpha8);
    EXPECT_FALSE(limit_matte_by_skin_prior(matte, model, face, {1, 4, 7, 10}));
}
