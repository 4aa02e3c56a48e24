// The face engine's skin and hair finder: the factory makes it for an engine; face-kind
// models switched off, or a kind without its model file, give empty mattes (the missing file
// reported once per kind); two finders share one model; the matte of an engine's face from
// the kind's shape prior alone, through the engine's markup and mesh triangles.

#include <gtest/gtest.h>

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Engine/SkinHairFinderThirdParty.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"
#include "SkinHairFinder/Matting/B3Matte.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A face kind's model drawn for the test: every face point on a ring around a centre point
// ("##00343"), the chin "##00345" at the bottom and "##00489" at the top (2r apart: scale unit
// 2r / 25), the mesh a fan of triangles; skin and hair priors 255 over the face. With
// `unmeshed_point`, the markup also holds a point outside the mesh whose name sorts before
// every other, so the markup's point numbers and the mesh's differ.
std::shared_ptr<ZbData> ring_model(double cx, double cy, double r, bool unmeshed_point = false)
{
    auto z = std::make_shared<ZbData>();
    z->markup = std::make_unique<MarkupData>();
    z->mesh = std::make_unique<MeshData>();
    std::vector<std::string> ring;
    for (const std::string& n : ZbTestWriter::face_point_names())
        if (n != "##00343" && n != "##00345" && n != "##00489")
            ring.push_back(n);
    ring.insert(ring.begin(), "##00489");
    // Index 0 and the half-way index lie across the ring from each other to within one step, so
    // these two points are close to 2r apart. For r = 90 that is about 180, and 180 / 25 = 7.2 is
    // the scale unit the matte test asserts within 0.01.
    ring.insert(ring.begin() + long(ring.size() / 2), "##00345");
    z->markup->add_point(MarkupPoint(ZString("##00343"), ZDoublePoint(cx, cy)));
    if (unmeshed_point)
        z->markup->add_point(MarkupPoint(ZString("!unmeshed"), ZDoublePoint(cx + 2 * r, cy)));
    for (size_t i = 0; i < ring.size(); ++i) {
        const double a = kPi / 2 + 2 * kPi * double(i) / double(ring.size());
        z->markup->add_point(MarkupPoint(ZString(ring[i].c_str()), ZDoublePoint(cx + r * std::cos(a), cy + r * std::sin(a))));
    }
    // Each pass adds a spoke from the centre and a rim edge to the next point. The modulo joins
    // the last point to the first; without it the fan would lack one triangle.
    for (size_t i = 0; i < ring.size(); ++i) {
        const std::string& next = ring[(i + 1) % ring.size()];
        z->mesh->add_connection("##00343", ring[i].c_str());
        z->mesh->add_connection(ring[i].c_str(), next.c_str());
    }
    auto prior = std::make_shared<ZGeneralPixelMap>(64, 64, ZGeneralPixelMap::Alpha8);
    prior->fill(255);
    z->skin_prior_map = prior;
    z->hair_prior_map = prior;
    // The prior's frame: the same ring in 64 × 64.
    ZVector positions;
    z->markup->inq_points(positions);
    ZVector frame(positions.inq_count());
    // Coordinates come as x, y pairs in the markup's order, so the prior's points keep the same
    // numbering. The scale 30 / r maps the ring to 2 .. 62 inside the 64-pixel map, while the
    // unmeshed point at cx + 2r lands at x = 92, outside it.
    for (int i = 0; i < positions.inq_count(); i += 2) {
        frame[i] = 32 + (positions[i] - cx) * 30 / r;
        frame[i + 1] = 32 + (positions[i + 1] - cy) * 30 / r;
    }
    z->skin_prior_points = frame;
    z->hair_prior_points = frame;
    return z;
}

// Noise with blue 90 .. 119, green 130 .. 159 and red 180 .. 209. The seed is fixed, so calls with
// the same size give the same picture.
std::shared_ptr<ZGeneralPixelMap> photograph(int w, int h)
{
    auto map = std::make_shared<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::BGRA8);
    std::mt19937 rng(4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = map->row(y) + 4 * x;
            p[0] = uint8_t(90 + rng() % 30), p[1] = uint8_t(130 + rng() % 30), p[2] = uint8_t(180 + rng() % 30);
            p[3] = 255;
        }
    return map;
}

// Keeps the learned finders off for a scope, also when an ASSERT leaves the test early. The
// destructor switches them on instead of restoring an earlier state, so two guards must not be
// nested.
struct LearnedOff
{
    LearnedOff() { set_learned_finders_enabled(false); }
    ~LearnedOff() { set_learned_finders_enabled(true); }
};

// Puts in-memory models into the process-wide cache for its lifetime, counting the reads.
struct InMemoryModels
{
    // The reader ignores the path and hands out this model for whatever kind is asked. It counts
    // through this object's address, so the object must stay where it was built, and the
    // destructor must replace the reader before the counter is gone.
    explicit InMemoryModels(std::shared_ptr<ZbData> model)
    {
        ZbDataCache::instance().set_reader([this, model](ZbData& data, const ZFilePath&, int32_t) {
            ++reads;
            data.markup = std::make_unique<MarkupData>();
            *data.markup = *model->markup;
            data.mesh = std::make_unique<MeshData>(*model->mesh);
            data.skin_prior_map = model->skin_prior_map;
            data.skin_prior_points = model->skin_prior_points;
            data.hair_prior_map = model->hair_prior_map;
            data.hair_prior_points = model->hair_prior_points;
        });
    }
    ~InMemoryModels() { ZbDataCache::instance().set_reader(&ZbDataCache::read_model_file); }
    int reads = 0;
};

int count_with(const QStringList& messages, const QString& part)
{
    int n = 0;
    for (const QString& m : messages)
        n += m.contains(part);
    return n;
}

} // namespace

TEST(SkinHairFinderThirdParty, ModelsSwitchedOffGiveEmptyMattes)
{
    Beautifier3 engine(false, false);
    engine.set_source_image(photograph(120, 100));
    engine.set_face_kind_models_enabled(false);
    SkinHairFinderThirdParty finder(&engine);
    EXPECT_EQ(finder.inq_face_kind_model(), nullptr);
    ZGeneralPixelMap matte(120, 100, ZGeneralPixelMap::Alpha8);
    // A value the finder must overwrite: a finder that returned without touching the matte would
    // leave a sum of 9 x 12000.
    matte.fill(9);
    finder.compute_skin_matte(matte);
    EXPECT_EQ(matte.inq_grey_sum(), 0u);
    matte.fill(9);
    finder.compute_hair_matte(matte);
    EXPECT_EQ(matte.inq_grey_sum(), 0u);
}

TEST(SkinHairFinderThirdParty, AKindWithoutItsModelFileIsReportedOnce)
{
    LearnedOff off;
    Beautifier3 engine(false, false);
    engine.set_source_image(photograph(120, 100));
    // childleft: no such file here, and a kind no other test of the program reports.
    engine.set_face_kind(B3FaceKind(0, 2, 1));
    ReportCapture capture;
    // A new finder each round, so the report must be remembered outside the finder for the count
    // to stay at 1.
    for (int round = 0; round < 3; ++round) {
        SkinHairFinderThirdParty finder(&engine);
        EXPECT_EQ(finder.inq_face_kind_model(), nullptr);
        ZGeneralPixelMap matte(120, 100, ZGeneralPixelMap::Alpha8);
        matte.fill(9);
        finder.compute_skin_matte(matte);
        EXPECT_EQ(matte.inq_grey_sum(), 0u);
    }
    const QStringList messages = capture.inq_messages();
    // The kind's name is part of the file's name, so the two counts of 1 together mean that a
    // single message speaks of this kind and that it names the file.
    EXPECT_EQ(count_with(messages, QStringLiteral("childleft")), 1) << messages.join('\n').toStdString();
    EXPECT_EQ(count_with(messages, QStringLiteral("childleft.zb")), 1);
}

TEST(SkinHairFinderThirdParty, TheFactoryMakesFindersThatShareTheModel)
{
    LearnedOff off;
    InMemoryModels models(ring_model(200, 150, 90));
    Beautifier3 engine(false, false);
    engine.set_source_image(photograph(400, 300));
    engine.set_face_kind(B3FaceKind(B3FaceKind::MALE, 0, 3)); // maleright
    install_skin_hair_finder_factory();
    ASSERT_TRUE(has_skin_hair_finder_factory());
    std::unique_ptr<SkinHairFinderBase> a = skin_hair_finder_factory(&engine);
    std::unique_ptr<SkinHairFinderBase> b = skin_hair_finder_factory(&engine);
    // Uninstalled before the pointer checks, because a failing ASSERT returns at once and would
    // leave the factory set for the tests that follow.
    set_skin_hair_finder_factory(nullptr);
    ASSERT_NE(a, nullptr);
    auto* first = dynamic_cast<SkinHairFinderThirdParty*>(a.get());
    auto* second = dynamic_cast<SkinHairFinderThirdParty*>(b.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->inq_face_kind_model(), nullptr);
    EXPECT_EQ(first->inq_face_kind_model().get(), second->inq_face_kind_model().get());
    // The cache is not cleared beforehand, so this count needs maleright not to have been loaded
    // earlier in the process.
    EXPECT_EQ(models.reads, 1);
    EXPECT_EQ(skin_hair_finder_factory(&engine), nullptr); // uninstalled again
}

TEST(SkinHairFinderThirdParty, MattesOfTheEnginesFaceFromThePrior)
{
    LearnedOff off;
    const double cx = 200, cy = 150, r = 90;
    for (bool unmeshed_point : {false, true}) {
        SCOPED_TRACE(unmeshed_point ? "a markup point outside the mesh" : "every markup point in the mesh");
        std::shared_ptr<ZbData> model = ring_model(cx, cy, r, unmeshed_point);
        // The destructor of InMemoryModels puts back the reader but leaves the cache filled.
        // Without this clear the second pass would get the first pass's model, without the
        // unmeshed point, and count no read.
        ZbDataCache::instance().clear();
        InMemoryModels models(model);
        for (int type : {int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)}) {
            Beautifier3 engine(false, false);
            auto photo = photograph(400, 300);
            if (type == ZGeneralPixelMap::BGRA16)
                photo->convert_to_16bit();
            engine.set_source_image(photo);
            engine.set_face_kind(B3FaceKind(0, 0, 1)); // femaleleft
            // The engine's face gets the model's own point positions, so the prior is carried onto
            // the same ring and the expected matte is simply that disc.
            engine.inq_face_model().set_markup(*model);
            ASSERT_NEAR(engine.inq_face_model().inq_scale_unit(), 2 * r / 25, 0.01);
            SkinHairFinderThirdParty finder(&engine);
            ASSERT_NE(finder.inq_face_kind_model(), nullptr);
            const bool sixteen = type == ZGeneralPixelMap::BGRA16;
            ZGeneralPixelMap skin(400, 300, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
            finder.compute_skin_matte(skin);
            ZGeneralPixelMap hair(400, 300, sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
            finder.compute_hair_matte(hair);
            const auto at = [](const ZGeneralPixelMap& m, int x, int y) {
                return m.type == ZGeneralPixelMap::Alpha16 ? int(reinterpret_cast<const uint16_t*>(m.row(y))[x])
                                                           : int(m.row(y)[x]);
            };
            // Full skin stays in the lower half of the range, full hair goes near its top. The
            // 16-bit values are 127 x 255 and 255 x 256, not the 8-bit ones times 257.
            const int full_skin = sixteen ? 32385 : 127;
            const int full_hair = sixteen ? 65280 : 255;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x) {
                    // For r = 90 the matte must be full below 84 and zero beyond 94; between them
                    // only skin's upper bound is checked, which leaves room for the edge. The
                    // unmeshed point lies 180 from the centre, so it must not draw any matte
                    // towards it.
                    const double d = std::hypot(x - cx, y - cy);
                    ASSERT_LE(at(skin, x, y), full_skin);
                    if (d < r - 6) {
                        ASSERT_EQ(at(skin, x, y), full_skin) << x << " " << y;
                        ASSERT_EQ(at(hair, x, y), full_hair) << x << " " << y;
                    } else if (d > r + 4) {
                        ASSERT_EQ(at(skin, x, y), 0) << x << " " << y;
                        ASSERT_EQ(at(hair, x, y), 0) << x << " " << y;
                    }
                }
        }
        // One read serves both depths, although the first depth's finder is destroyed before the
        // second asks: the cache itself has to keep the model.
        EXPECT_EQ(models.reads, 1);
    }
}
