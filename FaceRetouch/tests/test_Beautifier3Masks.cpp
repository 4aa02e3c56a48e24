// The engine's masks: computing them through the installed skin and hair finder (a fake
// one here that paints fixed values and counts its calls), the skin spot level, painting
// them with the mask brush, and taking strokes over for undo and exchanging them back.

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3MaskBrush.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/SkinHairFinderThirdParty.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "SkinHairFinder/Finder/SkinHairFinderBase.h"
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"
#include "SkinHairFinder/Matting/B3Matte.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/PixelMapTestSupport.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using pixel_map_test::same_pixels;

// Masks are addressed in two ways. These bits choose what compute_masks and free_masks work on,
// while inq_image, brush_paint and the state queries take an index: 0 for skin, 1 for hair, 2 for
// full.
constexpr int ALL_MASKS = Beautifier3::MASK_SKIN | Beautifier3::MASK_HAIR | Beautifier3::MASK_FULL;

// Keeps the program-wide hair flag as the test found it.
class HairFlag
{
public:
    // The old value is read in the initialiser, before the body sets the new one. The destructor
    // puts it back even when a failed ASSERT leaves the test early.
    explicit HairFlag(uint8_t on) : was(inq_hair_features_enabled()) { set_hair_features_enabled(on); }
    ~HairFlag() { set_hair_features_enabled(was); }

private:
    uint8_t was;
};

// A finder that writes the skin weight `skin` and the hair value `hair` (8-bit units,
// x 257 in a 16-bit mask) everywhere, or throws the vision library's error.
struct FakeFinder : SkinHairFinderBase
{
    int skin = 120;
    int hair = 200;
    bool fail = false;
    // Points at the factory's matte counter. paint dereferences it without a check, so it must be
    // set before a matte is asked for, and the counter must still exist then.
    int* calls = nullptr;

    void paint(ZGeneralPixelMap& matte, int value)
    {
        // Counted before the throw, so a matte that fails counts too.
        ++*calls;
        if (fail)
            throw OrvixVisionLib::VException(OrvixVisionLib::VString("the segmenter's model is damaged"));
        // 257 is 65535 / 255, so a full 255 becomes exactly 65535 and a skin weight of 120 becomes
        // 30840. Other map types get the plain 8-bit value.
        if (matte.type == ZGeneralPixelMap::Alpha16)
            matte.fill_rect_16bit(value * 257, ZIntRect(0, 0, matte.width, matte.height));
        else
            matte.fill(value);
    }
    void compute_skin_matte(ZGeneralPixelMap& matte) override { paint(matte, skin); }
    void compute_hair_matte(ZGeneralPixelMap& matte) override { paint(matte, hair); }
};

// Installs a fake finder factory for its lifetime, counting the finders and the mattes.
struct FakeFinderFactory
{
    explicit FakeFinderFactory(bool fail = false, int skin = 120)
    {
        // The function holds this object's address for its counters, so the object has to stay
        // where it is while installed. fail and skin are copied in; the hair value stays at the
        // finder's default of 200.
        set_skin_hair_finder_factory([this, fail, skin](Beautifier3*) -> std::unique_ptr<SkinHairFinderBase> {
            ++finders;
            auto f = std::make_unique<FakeFinder>();
            f->fail = fail;
            f->skin = skin;
            f->calls = &mattes;
            return f;
        });
    }
    // Leaves no factory installed; it does not bring back an earlier one. Of two factories in one
    // test, the first must therefore end before the second is made, or must outlive it.
    ~FakeFinderFactory() { set_skin_hair_finder_factory(nullptr); }
    int finders = 0;
    int mattes = 0;
};

// Collects program-error reports while it lives.
struct ProgramErrors : UtilityTestSupport::InstalledErrorOutput
{
    bool show(const ZUString& text) override
    {
        texts.push_back(text.to_qstring());
        return false;
    }
    // One entry for each report, in order, so the size is the number of reports.
    std::vector<QString> texts;
};

// Reads a weight in the mask's own units, up to 255 or 65535. A 16-bit row is read as uint16_t so
// that x counts pixels; any other type is read as one byte per pixel, so colour maps don't belong
// here.
int value_at(const ZGeneralPixelMap& mask, int x, int y)
{
    return mask.type == ZGeneralPixelMap::Alpha16 ? reinterpret_cast<const uint16_t*>(mask.row(y))[x] : mask.row(y)[x];
}

// The result is 0 for a mask without pixels as well as for a blank one. Comparing it with 0 checks
// every pixel of a mask at once.
int max_value(const ZGeneralPixelMap& mask)
{
    int m = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            m = std::max(m, value_at(mask, x, y));
    return m;
}

// Centre and radius in pixels. The edge is included: radius 2 reaches from x - 2 to x + 2, five
// pixels across.
struct Dot
{
    int x, y, radius;
};

// Even skin with dark, slightly red dots.
std::shared_ptr<ZGeneralPixelMap> make_skin(int w, int h, const std::vector<Dot>& dots, int type)
{
    // Painted in 8 bits and converted at the end if asked, so both depths show the same picture.
    auto map = std::make_shared<ZGeneralPixelMap>(w, h, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = map->row(y) + 4 * x;
            // Blue and green drift by one level every 20 pixels, so the skin is not perfectly
            // flat: at x = 100 blue is 145 instead of 140.
            p[0] = uint8_t(140 + x / 20), p[1] = uint8_t(170 + y / 20), p[2] = 215, p[3] = 255;
            for (const Dot& d : dots)
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.radius * d.radius)
                    p[0] = 85, p[1] = 120, p[2] = 200;
        }
    if (type == ZGeneralPixelMap::BGRA16)
        map->convert_to_16bit();
    return map;
}

// The engine's face 12 units high: "##00489" and "##00345" 300 pixels apart.
void set_face_unit_12(Beautifier3& engine)
{
    engine.inq_markup_data()->add_point(MarkupPoint("##00489", {80, 0}));
    engine.inq_markup_data()->add_point(MarkupPoint("##00345", {80, 300}));
}

// Runs each test once per photograph depth. The parameter is the photograph's pixel type, and the
// masks follow it: Alpha8 for BGRA8, Alpha16 for BGRA16.
class Beautifier3MasksTest : public testing::TestWithParam<int>
{
protected:
    int photo_type() const { return GetParam(); }
    bool sixteen() const { return GetParam() == ZGeneralPixelMap::BGRA16; }
    // Turns an 8-bit weight into the units of the mask under test: 120 stays 120 or becomes 30840,
    // and 255 becomes 65535.
    int scaled(int v) const { return sixteen() ? v * 257 : v; }
};

}  // namespace

TEST_P(Beautifier3MasksTest, ComputingTwiceForOnePhotographComputesOnce)
{
    HairFlag hair(0);
    FakeFinderFactory factory;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(64, 48, {}, photo_type()));
    // Moves the stage away from 1, so that the later check shows that computing a mask set it
    // back.
    engine.set_restart_stage(6);
    engine.compute_masks(false, Beautifier3::MASK_SKIN);
    // Same photograph and not forced: the call must make neither a finder nor a matte.
    engine.compute_masks(false, Beautifier3::MASK_SKIN);
    EXPECT_EQ(factory.finders, 1);
    EXPECT_EQ(factory.mattes, 1);
    ZGeneralPixelMap* skin = engine.inq_image(0);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->type, sixteen() ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    EXPECT_EQ(value_at(*skin, 10, 10), scaled(120));
    EXPECT_TRUE(engine.is_mask_valid(0));
    EXPECT_FALSE(engine.is_mask_empty(0));
    EXPECT_TRUE(engine.is_mask_changed(0));
    EXPECT_EQ(engine.inq_restart_stage(), 1);
    EXPECT_EQ(engine.inq_edited_mask(), 0);

    // Forced, or for a new photograph, it computes again.
    engine.compute_masks(true, Beautifier3::MASK_SKIN);
    EXPECT_EQ(factory.finders, 2);
    // The new map has the same size and pixels as the old one and still counts as a new
    // photograph.
    engine.set_source_image(make_skin(64, 48, {}, photo_type()));
    engine.compute_masks(false, Beautifier3::MASK_SKIN);
    EXPECT_EQ(factory.finders, 3);
    // reset_options forgets the photograph the masks were made for.
    engine.reset_options(false);
    engine.compute_masks(false, Beautifier3::MASK_SKIN);
    EXPECT_EQ(factory.finders, 4);
}

// The working images 0 and 1 are the finder's masks: made blank while the engine holds no
// face to place them on, from the finder once it does; kept when they are the photograph's
// already, unless forced; image 2 is full.
TEST_P(Beautifier3MasksTest, WorkingImagesAreTheFindersMasksOnceThereIsAFace)
{
    HairFlag hair(0);
    FakeFinderFactory factory;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(64, 48, {}, photo_type()));
    // With 7 all three images exist afterwards. Without a face the call is no error: skin and hair
    // are made blank and no finder is created.
    engine.rebuild_working_images(true, 7);
    EXPECT_EQ(factory.finders, 0) << "no face yet";
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(engine.inq_image(i), nullptr) << i;
    EXPECT_EQ(max_value(*engine.inq_image(0)), 0);
    EXPECT_EQ(max_value(*engine.inq_image(1)), 0);
    EXPECT_EQ(value_at(*engine.inq_image(2), 5, 5), scaled(255));

    set_face_unit_12(engine);
    engine.rebuild_working_images(false, 3);
    EXPECT_EQ(factory.finders, 1);
    EXPECT_EQ(value_at(*engine.inq_image(0), 10, 10), scaled(120));
    EXPECT_EQ(max_value(*engine.inq_image(1)), 0) << "hair features off: blank";
    // Kept as a pointer, so the check below asks for the very same map, not just one with equal
    // pixels.
    const ZGeneralPixelMap* skin = engine.inq_image(0);
    engine.rebuild_working_images(false, 3);
    EXPECT_EQ(factory.finders, 1) << "the photograph's masks already";
    EXPECT_EQ(engine.inq_image(0), skin);
    engine.rebuild_working_images(true, 1);
    EXPECT_EQ(factory.finders, 2);
    EXPECT_EQ(value_at(*engine.inq_image(0), 10, 10), scaled(120));

    // A face without a size (its points gone): forced, the earlier face's skin goes and the
    // image is blank again.
    engine.inq_markup_data()->clear();
    engine.rebuild_working_images(true, 3);
    EXPECT_EQ(factory.finders, 2);
    // Blank, not absent: callers of rebuild_working_images still get a map to work on. The finder
    // count stays at 2 because a blank image needs no finder.
    ASSERT_NE(engine.inq_image(0), nullptr);
    EXPECT_EQ(max_value(*engine.inq_image(0)), 0);
}

TEST_P(Beautifier3MasksTest, WhichMasksAsATable)
{
    struct Case
    {
        uint8_t hair_features;
        bool face_features;
        int which;
        bool present[3];
        int hair_value;  // 8-bit units; -1 when absent
    };
    // Hair features off leaves the hair mask absent even when it is asked for. Face features off
    // is different: the hair mask is there but holds 0 everywhere, so it is present and empty at
    // once. A mask that isn't asked for stays absent in a new engine.
    const Case cases[] = {
        {0, true, ALL_MASKS, {true, false, true}, -1},
        {1, true, ALL_MASKS, {true, true, true}, 200},
        {1, false, ALL_MASKS, {true, true, true}, 0},
        {1, true, Beautifier3::MASK_HAIR, {false, true, false}, 200},
        {1, true, Beautifier3::MASK_FULL, {false, false, true}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hair " << int(c.hair_features) << " face " << c.face_features << " which "
                                        << c.which);
        // Made inside the loop, so the flag is put back before the next case sets its own.
        HairFlag hair(c.hair_features);
        FakeFinderFactory factory;
        Beautifier3 engine(false, true);
        engine.set_source_image(make_skin(40, 30, {}, photo_type()));
        engine.set_face_features(c.face_features);
        engine.compute_masks(true, c.which);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(engine.inq_image(i) != nullptr, c.present[i]) << "mask " << i;
        if (c.hair_value >= 0) {
            EXPECT_EQ(value_at(*engine.inq_image(1), 5, 5), scaled(c.hair_value));
            EXPECT_EQ(engine.is_mask_empty(1), c.hair_value == 0);
            // A computed hair mask becomes the edited one, even when the skin mask is made in the
            // same call. Computing skin alone gives 0.
            EXPECT_EQ(engine.inq_edited_mask(), 1);
        }
        if (c.present[2]) {
            // The last pixel of the 40 x 30 photograph, to see that the filling reaches the far
            // corner.
            EXPECT_EQ(value_at(*engine.inq_image(2), 39, 29), sixteen() ? 65535 : 255);
            EXPECT_FALSE(engine.is_mask_empty(2));
        }
        // Ending a brush stroke raises this flag; computing a hair mask must not.
        EXPECT_FALSE(engine.is_hair_swatch_pending());
    }
}

TEST_P(Beautifier3MasksTest, SkinLevelMarksSpotsAndSwitchingItOffTakesTheMarksOff)
{
    HairFlag hair(0);
    FakeFinderFactory factory;
    const std::vector<Dot> dots = {{40, 40, 2}, {100, 60, 3}, {70, 95, 2}};
    Beautifier3 engine(false, true);
    set_face_unit_12(engine);
    engine.set_source_image(make_skin(160, 128, dots, photo_type()));
    engine.compute_masks(true, Beautifier3::MASK_SKIN);
    // set_skin_level changes this map in place, so the reference follows the marks. compute_masks
    // may put another map in its place, which is why the code after the second computing asks the
    // engine again.
    ZGeneralPixelMap& skin = *engine.inq_image(0);
    const ZGeneralPixelMap plain(skin);

    // Stage and dirty flag are reset so that the checks below can only be met by set_skin_level.
    engine.set_restart_stage(6);
    engine.set_dirty(false);
    engine.set_skin_level(10);
    EXPECT_EQ(engine.inq_skin_level(), 10);
    EXPECT_EQ(engine.inq_restart_stage(), 1);
    EXPECT_TRUE(engine.is_dirty());
    EXPECT_TRUE(engine.is_mask_changed(0));
    for (const Dot& d : dots)
        EXPECT_GT(value_at(skin, d.x, d.y), scaled(120)) << d.x << "," << d.y;
    // Away from the dots the weights stay.
    EXPECT_EQ(value_at(skin, 10, 120), scaled(120));

    // A recomputed skin mask takes the level again.
    engine.compute_masks(true, Beautifier3::MASK_SKIN);
    for (const Dot& d : dots)
        EXPECT_GT(value_at(*engine.inq_image(0), d.x, d.y), scaled(120));

    // Off: no value stays in the marks' range.
    engine.set_skin_level(-1);
    EXPECT_EQ(engine.inq_skin_level(), -1);
    // The finder's 120 (30840 in 16 bits) lies below this bound of 127 (32767), so only a mark
    // left behind could go over it.
    EXPECT_LE(max_value(*engine.inq_image(0)), sixteen() ? 32767 : 127);
}

TEST(Beautifier3Masks, EvenSkinGetsNoSpots)
{
    HairFlag hair(0);
    FakeFinderFactory factory;
    Beautifier3 engine(false, true);
    set_face_unit_12(engine);
    // No dots, but the slow drift in blue and green is still there. The level must not take it for
    // spots, so the whole mask is compared.
    engine.set_source_image(make_skin(160, 128, {}, ZGeneralPixelMap::BGRA8));
    engine.compute_masks(true, Beautifier3::MASK_SKIN);
    const ZGeneralPixelMap plain(*engine.inq_image(0));
    engine.set_skin_level(10);
    EXPECT_TRUE(same_pixels(plain, *engine.inq_image(0)));
}

TEST(Beautifier3Masks, WithoutAMaskOrAPhotographNothingHappens)
{
    Beautifier3 engine(false, true);
    engine.compute_masks(true, ALL_MASKS);
    engine.set_skin_level(3);
    // The level is refused, not remembered for a later mask: -1 means off.
    EXPECT_EQ(engine.inq_skin_level(), -1);
    EXPECT_FALSE(engine.begin_mask_edit(0));
    engine.brush_paint(0, {{3, 3}}, 4.0, 1, 1.0, 4.0, false);
    std::unique_ptr<ZGeneralPixelMap> pixels;
    ZIntRect rect;
    int index = -1;
    // With no stroke to take over, the caller gets a null block and an empty rectangle, and has to
    // test for that before keeping an undo step.
    engine.save_mask_region(pixels, rect, index);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_TRUE(rect.is_empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(engine.inq_image(i), nullptr);
        EXPECT_TRUE(engine.is_mask_empty(i));
    }
}

TEST(Beautifier3Masks, EndingAMaskEditWhenNoneRunsChangesNothing)
{
    Beautifier3 engine(false, true);
    engine.set_restart_stage(6);
    // False tells the caller that no edit was running. The stage set above and the clean state
    // must both survive the call.
    EXPECT_FALSE(engine.end_mask_edit());
    EXPECT_FALSE(engine.is_dirty());
    EXPECT_EQ(engine.inq_restart_stage(), 6);
    EXPECT_TRUE(engine.inq_dirty_rect().is_empty());
}

// Without a finder: one program-error report however often the masks are asked for, the
// skin and hair masks stay absent, the full mask is made, and the skin mask can still be
// painted by hand from 0.
TEST(Beautifier3Masks, WithoutAFinderTheErrorIsReportedOnceAndTheSkinCanBePainted)
{
    HairFlag hair(1);
    set_skin_hair_finder_factory(nullptr);
    ProgramErrors errors;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(40, 30, {}, ZGeneralPixelMap::BGRA8));
    // The first round is not forced and the other two are. Forcing tries the masks again but must
    // not repeat the report.
    for (int round = 0; round < 3; ++round) {
        engine.compute_masks(round > 0, ALL_MASKS);
        EXPECT_EQ(engine.inq_image(0), nullptr);
        EXPECT_EQ(engine.inq_image(1), nullptr);
        EXPECT_NE(engine.inq_image(2), nullptr);
    }
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_TRUE(errors.texts[0].contains(QStringLiteral("skin and hair finder"))) << errors.texts[0].toStdString();

    // Beginning an edit on an absent skin mask makes one. With no finder it starts at 0
    // everywhere, and this adds no second report.
    ASSERT_TRUE(engine.begin_mask_edit(0));
    EXPECT_EQ(errors.texts.size(), 1u);
    ASSERT_NE(engine.inq_image(0), nullptr);
    EXPECT_EQ(engine.inq_image(0)->inq_grey_sum(), 0u);
    EXPECT_TRUE(engine.is_mask_editing());
    // With 1 as the fourth argument the brush raises the weights. The strokes that pass 0 lower
    // them, as the hair stroke from 200 in a later test shows.
    engine.brush_paint(0, {{20, 15}}, 4.0, 1, 1.0, 4.0, false);
    EXPECT_GT(value_at(*engine.inq_image(0), 20, 15), 0);
    EXPECT_TRUE(engine.end_mask_edit());
    EXPECT_FALSE(engine.is_mask_editing());
    // After an edit ends the dirty rectangle is the whole 40 x 30 photograph, not just the
    // surroundings of the dab at (20, 15).
    EXPECT_EQ(engine.inq_dirty_rect(), ZIntRect(0, 0, 40, 30));
}

// A finder that finds no skin (the third-party finder without the face kind's model, which
// reports that itself) leaves the skin mask absent; it can still be painted from 0.
TEST(Beautifier3Masks, NoSkinFoundLeavesTheSkinMaskAbsentAndPaintable)
{
    HairFlag hair(0);
    // The finder works but paints 0 everywhere. For skin this counts as nothing found and no mask
    // is kept, unlike the hair mask, which may be present and blank.
    FakeFinderFactory factory(false, 0);
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(40, 30, {}, ZGeneralPixelMap::BGRA8));
    engine.compute_masks(true, ALL_MASKS);
    EXPECT_EQ(engine.inq_image(0), nullptr);
    EXPECT_TRUE(engine.is_mask_empty(0));
    EXPECT_NE(engine.inq_image(2), nullptr);
    ASSERT_TRUE(engine.begin_mask_edit(0));
    ASSERT_NE(engine.inq_image(0), nullptr);
    EXPECT_EQ(engine.inq_image(0)->inq_grey_sum(), 0u);
}

// The program's own finder, for a face kind whose model file is missing here: reported once
// however often the masks are computed, and the skin mask stays absent.
TEST(Beautifier3Masks, AFaceKindWithoutItsModelIsReportedOnce)
{
    HairFlag hair(0);
    set_learned_finders_enabled(false);
    install_skin_hair_finder_factory();
    // Has to exist before the first computing, since that is when the report is made.
    ReportCapture capture;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(40, 30, {}, ZGeneralPixelMap::BGRA8));
    engine.set_face_kind(B3FaceKind(0, 2, 0));  // childprofileleft: no such file here
    for (int round = 0; round < 3; ++round) {
        engine.compute_masks(true, ALL_MASKS);
        EXPECT_EQ(engine.inq_image(0), nullptr);
        EXPECT_NE(engine.inq_image(2), nullptr);
    }
    // The factory and the learned-finder switch are program-wide, so both are put back for later
    // tests. An ASSERT above this point would return early and skip these two calls; the loop uses
    // EXPECT for its checks.
    set_skin_hair_finder_factory(nullptr);
    set_learned_finders_enabled(true);
    int reports = 0;
    // Counts only messages naming the model file, so unrelated reports don't disturb the result.
    for (const QString& m : capture.inq_messages())
        reports += m.contains(QStringLiteral("childprofileleft.zb"));
    EXPECT_EQ(reports, 1) << capture.inq_messages().join('\n').toStdString();
}

TEST(Beautifier3Masks, AFindersVisionErrorBecomesTheProgramErrorAndTheMasksStayFreed)
{
    HairFlag hair(0);
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(40, 30, {}, ZGeneralPixelMap::BGRA8));
    {
        // The block ends this factory before the failing one is installed, because its destructor
        // clears whatever factory is set. The masks it made stay with the engine.
        FakeFinderFactory good;
        engine.compute_masks(true, ALL_MASKS);
    }
    ASSERT_NE(engine.inq_image(0), nullptr);
    FakeFinderFactory failing(true);
    // Caught by hand because the text matters as well as the type: the vision library's exception
    // must arrive as the program's own, with its message unchanged.
    try {
        engine.compute_masks(true, Beautifier3::MASK_SKIN);
        FAIL() << "no error";
    } catch (const ZProgramErrorException& e) {
        EXPECT_EQ(e.message().to_qstring(), QStringLiteral("the segmenter's model is damaged"));
    }
    // The old skin mask is not kept when its replacement fails, so after this error callers must
    // expect a null image 0.
    EXPECT_EQ(engine.inq_image(0), nullptr);
    EXPECT_FALSE(engine.is_mask_valid(0));
    EXPECT_NE(engine.inq_image(2), nullptr);  // not asked for: kept
}

TEST_P(Beautifier3MasksTest, RestoringAStrokeTwiceGivesTheEarlierMaskThenTheStrokedOne)
{
    HairFlag hair(0);
    FakeFinderFactory factory;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(48, 40, {}, photo_type()));
    // No mask exists yet, so beginning the edit computes it through the finder, as the count
    // shows.
    ASSERT_TRUE(engine.begin_mask_edit(0));
    EXPECT_EQ(factory.finders, 1);
    // Strokes and exchanges both work on this map in place, so one reference serves for the whole
    // test.
    ZGeneralPixelMap& mask = *engine.inq_image(0);
    const ZGeneralPixelMap earlier(mask);

    engine.set_restart_stage(6);
    engine.set_dirty(false);
    // brush_paint starts the stroke along its path, brush_stroke carries it on to a further point
    // and reports the area touched in more, and end_stroke closes it. The block taken over later
    // covers all of it.
    engine.brush_paint(0, {{10, 10}, {30, 20}}, 4.0, 1, 1.0, 4.0, false);
    ZIntRect more;
    EXPECT_TRUE(engine.brush_stroke({{30, 32}}, more));
    EXPECT_FALSE(more.is_empty());
    engine.end_stroke();
    // Raised even though the stroke was on the skin mask and hair features are off.
    EXPECT_TRUE(engine.is_hair_swatch_pending());
    const ZGeneralPixelMap stroked(mask);
    ASSERT_FALSE(same_pixels(earlier, stroked));
    EXPECT_TRUE(engine.is_dirty());
    EXPECT_TRUE(engine.is_mask_changed(0));
    EXPECT_TRUE(engine.inq_dirty_rect().contains(more));

    std::unique_ptr<ZGeneralPixelMap> pixels;
    ZIntRect rect;
    int index = -1;
    engine.save_mask_region(pixels, rect, index);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(index, 0);
    // The stroke's points span x 10 to 30 and y 10 to 32. Widened by the brush's 4 on each side,
    // that gives 6, 6, 34, 36. The block may be larger but not smaller.
    EXPECT_TRUE(rect.contains(ZIntRect(6, 6, 34, 36)));

    // Clears what the stroke left set, so the flags checked next come from the restoring alone.
    engine.clear_mask_changed(0);
    engine.set_restart_stage(6);
    engine.set_dirty(false);
    // An exchange, not a copy: the mask gets the block's pixels and the block gets the mask's. The
    // same block therefore serves undo, then redo, then undo again, and must be kept between the
    // calls.
    engine.restore_mask_region(pixels.get(), rect, index);
    EXPECT_TRUE(same_pixels(earlier, mask));
    EXPECT_TRUE(engine.is_mask_changed(0));
    EXPECT_TRUE(engine.is_dirty());
    EXPECT_EQ(engine.inq_restart_stage(), 1);
    engine.restore_mask_region(pixels.get(), rect, index);
    EXPECT_TRUE(same_pixels(stroked, mask));
    engine.restore_mask_region(pixels.get(), rect, index);
    EXPECT_TRUE(same_pixels(earlier, mask));

    // A block of another size, or one reaching outside the mask, is refused.
    engine.restore_mask_region(pixels.get(), rect.translated(ZIntPoint(30, 0)), index);
    ZIntRect smaller = rect;
    // One column narrower than the saved block, so rectangle and pixels no longer match.
    smaller.right -= 1;
    engine.restore_mask_region(pixels.get(), smaller, index);
    EXPECT_TRUE(same_pixels(earlier, mask));
}

TEST(Beautifier3Masks, PaintingAnotherMaskStartsTheBrushAfresh)
{
    HairFlag hair(1);
    FakeFinderFactory factory;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(48, 40, {}, ZGeneralPixelMap::BGRA8));
    engine.compute_masks(true, ALL_MASKS);
    // Compared at the end to show that the first stroke really changed the skin mask and that the
    // second did not undo it.
    const ZGeneralPixelMap skin_before(*engine.inq_image(0));
    engine.brush_paint(0, {{10, 10}}, 4.0, 0, 1.0, 4.0, false);
    engine.end_stroke();
    // The brush is tied to one map at a time. Painting index 1 must move it to the hair mask, or
    // the second stroke would land on the skin.
    EXPECT_EQ(engine.inq_mask_brush()->inq_mask(), engine.inq_image(0));
    engine.brush_paint(1, {{30, 30}}, 4.0, 0, 1.0, 4.0, false);
    engine.end_stroke();
    EXPECT_EQ(engine.inq_edited_mask(), 1);
    EXPECT_EQ(engine.inq_mask_brush()->inq_mask(), engine.inq_image(1));
    EXPECT_LT(value_at(*engine.inq_image(1), 30, 30), 200);
    // The hair stroke is what is taken over; the skin stroke is left alone.
    std::unique_ptr<ZGeneralPixelMap> pixels;
    ZIntRect rect;
    int index = -1;
    engine.save_mask_region(pixels, rect, index);
    EXPECT_EQ(index, 1);
    ASSERT_NE(pixels, nullptr);
    // (10, 10) belongs to the skin stroke. If the brush had carried its area over to the new mask,
    // the rectangle would include it.
    EXPECT_FALSE(rect.contains(ZIntPoint(10, 10)));
    EXPECT_FALSE(same_pixels(skin_before, *engine.inq_image(0)));
}

TEST(Beautifier3Masks, WithoutTheBrushNothingIsPainted)
{
    HairFlag hair(0);
    FakeFinderFactory factory;
    // The second argument decides whether the engine has a mask brush. Without one, masks are
    // still computed, but beginning an edit is refused and painting does nothing.
    Beautifier3 engine(false, false);
    engine.set_source_image(make_skin(32, 24, {}, ZGeneralPixelMap::BGRA8));
    engine.compute_masks(true, Beautifier3::MASK_SKIN);
    const ZGeneralPixelMap before(*engine.inq_image(0));
    EXPECT_FALSE(engine.begin_mask_edit(0));
    engine.brush_paint(0, {{10, 10}}, 4.0, 0, 1.0, 4.0, false);
    engine.update_brush_preview();
    EXPECT_TRUE(same_pixels(before, *engine.inq_image(0)));
    EXPECT_TRUE(engine.inq_dirty_rect().is_empty());
}

TEST(Beautifier3Masks, MaskStateAndColourRefit)
{
    HairFlag hair(1);
    FakeFinderFactory factory;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(32, 24, {}, ZGeneralPixelMap::BGRA8));
    engine.create_blank_masks();
    engine.inq_image(0)->clear();
    engine.inq_image(1)->clear();
    // Valid and empty are separate states: a mask can be valid while every weight is 0.
    engine.set_mask_valid(0, true);
    EXPECT_TRUE(engine.is_mask_valid(0));
    EXPECT_TRUE(engine.is_mask_empty(0));
    engine.set_restart_stage(6);
    engine.request_colour_refit();
    EXPECT_FALSE(engine.is_refit_requested());  // an empty skin mask asks for nothing
    EXPECT_EQ(engine.inq_restart_stage(), 6);

    // Writing to the map directly goes past the engine's bookkeeping. update_mask_state must
    // follow, or the mask would still count as empty. For a skin mask that is no longer empty it
    // also asks for the colour refit and sets the stage back to 1.
    engine.inq_image(0)->fill(60);
    engine.update_mask_state(0);
    EXPECT_FALSE(engine.is_mask_empty(0));
    EXPECT_TRUE(engine.is_refit_requested());
    EXPECT_EQ(engine.inq_restart_stage(), 1);

    // mark_masks_current ties the masks to this photograph: nothing is computed.
    engine.mark_masks_current();
    engine.refresh_masks();
    EXPECT_EQ(factory.finders, 0);
    // The finder would have written 120, so 60 shows that the hand-made weights survived.
    EXPECT_EQ(value_at(*engine.inq_image(0), 3, 3), 60);
    engine.free_masks(Beautifier3::MASK_SKIN);
    EXPECT_EQ(engine.inq_image(0), nullptr);
    EXPECT_FALSE(engine.is_mask_valid(0));
    EXPECT_NE(engine.inq_image(1), nullptr);
}

TEST(Beautifier3Masks, APhotographOfAnotherSizeFreesTheMasks)
{
    HairFlag hair(0);
    FakeFinderFactory factory;
    Beautifier3 engine(false, true);
    engine.set_source_image(make_skin(32, 24, {}, ZGeneralPixelMap::BGRA8));
    engine.compute_masks(true, ALL_MASKS);
    // Same size: the masks still fit and are kept, though they were made for the earlier
    // photograph.
    engine.set_source_image(make_skin(32, 24, {}, ZGeneralPixelMap::BGRA8));
    EXPECT_NE(engine.inq_image(0), nullptr);
    // Eight columns wider: none of the three masks fits any more, the full one included.
    engine.set_source_image(make_skin(40, 24, {}, ZGeneralPixelMap::BGRA8));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.inq_image(i), nullptr) << i;
}

TEST(Beautifier3Masks, ANewPhotographHandsItsProfileToTheColourModel)
{
    QTemporaryDir root;
    Beautifier3 engine(false, false);
    // An empty temporary folder is enough for the engine to hold a colour model.
    engine.set_resource_folders(ZFilePath(root.path(), true));
    ASSERT_NE(engine.inq_colour_model(), nullptr);
    auto profile = std::make_shared<ZICC>();
    engine.set_source_image(make_skin(16, 16, {}, ZGeneralPixelMap::BGRA8), profile);
    // Compares shared pointers, so the model must hold this very profile object.
    EXPECT_EQ(engine.inq_colour_model()->swatch_profile, profile);
    engine.set_source_image(make_skin(16, 16, {}, ZGeneralPixelMap::BGRA8));
    // A photograph without a profile must clear the earlier one, or its colours would be read with
    // the wrong profile.
    EXPECT_EQ(engine.inq_colour_model()->swatch_profile, nullptr);
}

TEST(Beautifier3Masks, AppliedSwitchesStartOffAndTheLooksFolderIsKept)
{
    Beautifier3 engine(false, false);
    for (int i = 0; i < Beautifier3::SWITCH_COUNT; ++i)
        EXPECT_FALSE(engine.inq_applied_switch(i)) << i;
    // Indexes just outside the range, on both sides, answer false.
    EXPECT_FALSE(engine.inq_applied_switch(-1));
    EXPECT_FALSE(engine.inq_applied_switch(Beautifier3::SWITCH_COUNT));
    EXPECT_TRUE(engine.inq_looks_folder().inq_full_path().to_qstring().isEmpty());
    // The test never creates this folder; only the path's text is compared.
    const ZFilePath looks(QStringLiteral("/tmp/looks"), true);
    engine.set_looks_folder(looks);
    EXPECT_EQ(engine.inq_looks_folder().inq_full_path().to_qstring(), looks.inq_full_path().to_qstring());
}

// Every TEST_P above runs once per depth. The casts match the fixture's int parameter.
INSTANTIATE_TEST_SUITE_P(PhotographDepths, Beautifier3MasksTest,
                         testing::Values(int(ZGeneralPixelMap::BGRA8), int(ZGeneralPixelMap::BGRA16)));
