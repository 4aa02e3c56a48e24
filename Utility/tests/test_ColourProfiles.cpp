/*
 * Checks the profile holder, the conversion set-up, the replaceable colour engine and the hue
 * table. Grey gamma profiles built with Little CMS stand for a real profile, empty ones for the
 * neutral case and null pointers for a missing one, and most expectations turn on which of these
 * three a call receives. Stub engines are installed in the process-wide hook, leave marks in the
 * data they are given and log or count their calls. That hook is shared state, so each test that
 * installs an engine has to remove it again before the log or counter it refers to goes away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QRect>
#include <lcms2.h>

#include "ProfileTestSupport.h"

#include "Utility/Colour/ZColourManagement.h"
#include "Utility/Colour/ZColourTransform.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Colour/ZHSVTable.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using profile_test::saved_profile;

namespace {

// The profile keeps its own copy of the curve, so the curve can be freed before saving;
// saved_profile then closes the profile.
ZByteBuffer grey_profile_bytes()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return saved_profile(profile);
}

// Takes the untyped handle that ZColourTransform stores. The buffer starts zeroed, so a profile
// without a readable description gives an empty string.
std::string description(void* profile)
{
    char text[256] = {};
    cmsGetProfileInfoASCII(static_cast<cmsHPROFILE>(profile), cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

// ---------------------------------------------------------------------------------------
// Profile holder and transform

TEST(ColourProfile, HoldsAnOwnedCopyOfTheBytes)
{
    ZByteBuffer source(1000);
    source.size = 1000;
    for (int i = 0; i < 1000; ++i)
        source.data[i] = static_cast<uint8_t>(i * 13);
    const ZICC profile(source);
    EXPECT_EQ(profile.inq_bytes().size, 1000);
    EXPECT_TRUE(profile.inq_bytes().owns);
    EXPECT_NE(profile.inq_bytes().data, source.data);
    // Byte 10 is 130 (10 * 13) and flipping its bits in the source makes it 125; the profile must
    // still answer 130.
    source.data[10] ^= 0xFF;
    EXPECT_EQ(profile.inq_bytes().data[10], static_cast<uint8_t>(10 * 13));
    EXPECT_FALSE(profile.is_empty());
    EXPECT_FALSE(profile.inq_is_neutral());

    // The braces matter: with round brackets this would declare a function instead of an object.
    const ZICC empty{ZByteBuffer()};
    EXPECT_TRUE(empty == ZICC());
    EXPECT_TRUE(empty.inq_is_neutral());
    EXPECT_TRUE(profile != empty);
    // Built empty and assigned afterwards so that the assignment operator is exercised, not the
    // copy constructor.
    ZICC copy;
    copy = profile;
    EXPECT_TRUE(copy == profile);
    // A null handle is the answer for an empty profile as well as for undecodable bytes, so
    // callers that must tell them apart ask is_empty.
    EXPECT_EQ(empty.open_profile(), nullptr);

    const std::shared_ptr<ZICC> made = make_empty_profile();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->is_empty());
    EXPECT_NE(made, make_empty_profile());  // a new object each time
}

TEST(ColourProfile, OpensItsBytesWithLittleCms)
{
    const ZICC grey(grey_profile_bytes());
    // The handle belongs to the caller, which closes it through Little CMS.
    void* opened = grey.open_profile();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(cmsGetColorSpace(static_cast<cmsHPROFILE>(opened)), cmsSigGrayData);
    cmsCloseProfile(static_cast<cmsHPROFILE>(opened));

    // 64 bytes cannot even hold the 128-byte ICC header, so the open has to fail.
    ZByteBuffer junk(64);
    junk.size = 64;
    std::memset(junk.data, 0x5A, 64);
    EXPECT_EQ(ZICC(junk).open_profile(), nullptr);
}

TEST(ColourTransform, ProfilesOpenedForAConversion)
{
    {
        const ZColourTransform none;
        EXPECT_EQ(none.input_profile, nullptr);
        EXPECT_EQ(none.output_profile, nullptr);
        EXPECT_EQ(none.transform, nullptr);
        EXPECT_EQ(none.format, 0u);
    }
    // Saved once: a saved profile carries its creation time, so two savings can differ.
    const ZByteBuffer grey_bytes = grey_profile_bytes();
    const ZICC grey(grey_bytes);
    {
        // Equal profiles need no conversion: nothing is opened.
        const ZColourTransform same(grey, ZICC(grey_bytes));
        EXPECT_EQ(same.input_profile, nullptr);
        EXPECT_EQ(same.output_profile, nullptr);
        ZColourTransform srgb;
        // True means that nothing went wrong, not that profiles were opened: two empty profiles
        // are equal, so both handles stay null.
        EXPECT_TRUE(srgb.set_profiles(ZICC(), ZICC()));
        EXPECT_EQ(srgb.input_profile, nullptr);
    }
    {
        // An empty profile opposite a real one stands for sRGB, which the description check below
        // confirms.
        const ZColourTransform to_grey(ZICC(), grey);
        ASSERT_NE(to_grey.input_profile, nullptr);
        ASSERT_NE(to_grey.output_profile, nullptr);
        // Setting the profiles only opens them; no transform exists yet at this point.
        EXPECT_EQ(to_grey.transform, nullptr);
        EXPECT_EQ(cmsGetColorSpace(static_cast<cmsHPROFILE>(to_grey.input_profile)), cmsSigRgbData);
        EXPECT_NE(description(to_grey.input_profile).find("sRGB"), std::string::npos);
        EXPECT_EQ(cmsGetColorSpace(static_cast<cmsHPROFILE>(to_grey.output_profile)), cmsSigGrayData);
    }
    {
        ZColourTransform from_srgb;
        EXPECT_TRUE(from_srgb.set_from_srgb(grey));
        EXPECT_NE(from_srgb.input_profile, nullptr);
        EXPECT_EQ(cmsGetColorSpace(static_cast<cmsHPROFILE>(from_srgb.output_profile)), cmsSigGrayData);
    }
    {
        ZByteBuffer junk(64);
        junk.size = 64;
        std::memset(junk.data, 0x5A, 64);
        ZColourTransform broken;
        // The empty source opens as sRGB before the junk target fails, so a failed call can leave
        // one handle set. The return value, not a single handle, tells whether the pair is usable.
        EXPECT_FALSE(broken.set_profiles(ZICC(), ZICC(junk)));
        EXPECT_NE(broken.input_profile, nullptr);
        EXPECT_EQ(broken.output_profile, nullptr);
        // The same object is used again on purpose: the input handle left by the first attempt
        // must give way to null when the new source cannot be opened.
        EXPECT_FALSE(broken.set_profiles(ZICC(junk), ZICC()));
        EXPECT_EQ(broken.input_profile, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Colour-management hooks

// An engine that records which conversions it was asked for.
class RecordingEngine : public ZColourEngine
{
public:
    explicit RecordingEngine(std::vector<std::string>& calls) : calls(calls) {}
    // True just for arguments that add up to 3, so query(1, 2) shows that both numbers reach the
    // engine and that its answer comes back. With no engine the same query answers false.
    bool query(int a, int b) override { return a + b == 3; }
    // The data pointer is never touched, which lets the tests pass null for it.
    void convert_other(void*, const std::shared_ptr<ZICC>&, const std::shared_ptr<ZICC>&) override
    {
        calls.push_back("other");
    }
    void convert_colour(ZFloatColour& colour, const std::shared_ptr<ZICC>&, const std::shared_ptr<ZICC>&) override
    {
        // 0.5 is exact in binary, so the tests can compare it with plain equality.
        colour.r = 0.5f;
        calls.push_back("colour");
    }
    void convert_pixel_map(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>&,
                           const std::shared_ptr<ZICC>& to) override
    {
        // Marks the first byte and leaves the others alone, so a test can see both that the engine
        // ran and that the remaining pixels were carried over.
        if (map.has_pixels())
            map.data[0] = 0x77;
        calls.push_back("map");
        // Logged for maps only, so entries here line up with the "map" entries of `calls`, not
        // with all of them. A null target counts as false.
        to_empty.push_back(to && to->is_empty());
    }
    std::vector<std::string>& calls;
    std::vector<bool> to_empty;
};

class ColourHooks : public testing::Test
{
protected:
    // The engine refers to the fixture's `calls`, so it is removed here, before the fixture's
    // members are destroyed. This also runs when a test stops at a failed assertion.
    void TearDown() override { install_colour_engine(nullptr); }
    void install()
    {
        auto owned = std::make_unique<RecordingEngine>(calls);
        // The plain pointer is taken before ownership moves to the hook; it is good only while
        // this engine stays installed.
        engine = owned.get();
        install_colour_engine(std::move(owned));
    }

    RecordingEngine* engine = nullptr;

    std::vector<std::string> calls;
    const std::shared_ptr<ZICC> none;
    const std::shared_ptr<ZICC> neutral = make_empty_profile();
    const std::shared_ptr<ZICC> real = std::make_shared<ZICC>(grey_profile_bytes());
};

TEST_F(ColourHooks, WithoutAnEngineNothingChanges)
{
    auto map = std::make_shared<ZGeneralPixelMap>(2, 2, ZGeneralPixelMap::BGRA8);
    std::memset(map->data, 1, 16);
    // Compares the pointers: without an engine the very same map comes back, not an equal copy.
    EXPECT_EQ(convert_pixel_map_profile(map, real, none), map);
    EXPECT_EQ(convert_pixel_map_to_display(map, real), map);
    EXPECT_EQ(convert_pixel_map_to_default(map, real), map);
    convert_in_place(*map, real, real);
    convert_to_display(*map, real);
    convert_to_default(*map, real);
    EXPECT_EQ(map->data[0], 1);
    ZFloatColour colour(0.1, 0.2, 0.3);
    convert_colour_in_place(colour, real, none);
    EXPECT_EQ(colour, ZFloatColour(0.1, 0.2, 0.3));
    EXPECT_FALSE(colour_engine_query(1, 2));
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(0);
    convert_qimage_default_to_display(image);
    EXPECT_EQ(image.pixel(0, 0), 0u);
}

TEST_F(ColourHooks, InPlaceConversionsConsultTheEngineByTheProfileRule)
{
    install();
    EXPECT_TRUE(colour_engine_query(1, 2));
    struct Case {
        const char* name;
        std::shared_ptr<ZICC> from, to;
        bool converted;
    };
    // The rule behind the table: a given source is converted whatever the target, even neutral to
    // none, while a missing source is converted only when the target is a real profile.
    const Case cases[] = {
        {"none to none", none, none, false},
        {"none to neutral", none, neutral, false},
        {"none to real", none, real, true},
        {"neutral to none", neutral, none, true},
        {"real to neutral", real, neutral, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ZGeneralPixelMap map(1, 1, ZGeneralPixelMap::Alpha8);
        convert_in_place(map, c.from, c.to);
        ZFloatColour colour;
        convert_colour_in_place(colour, c.from, c.to);
        convert_other_in_place(nullptr, c.from, c.to);
        // The order follows the three calls above: map, colour, other.
        const std::vector<std::string> expected =
            c.converted ? std::vector<std::string>{"map", "colour", "other"} : std::vector<std::string>{};
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(colour.r, c.converted ? 0.5f : 0.0f);
    }

    // To the display (a neutral profile here) only from a given profile; to the default
    // (a new empty profile) likewise.
    calls.clear();
    // The loop's map conversions left entries here, which would shift the comparison at the end.
    engine->to_empty.clear();
    ZGeneralPixelMap map(1, 1, ZGeneralPixelMap::Alpha8);
    ZFloatColour colour;
    convert_to_display(map, none);
    convert_colour_to_display(colour, none);
    convert_other_to_display(nullptr, none);
    convert_to_default(map, none);
    convert_colour_to_default(colour, none);
    convert_other_to_default(nullptr, none);
    EXPECT_TRUE(calls.empty());
    convert_to_display(map, real);
    convert_to_default(map, neutral);
    convert_colour_to_default(colour, real);
    convert_other_to_display(nullptr, neutral);
    EXPECT_EQ(calls, (std::vector<std::string>{"map", "map", "colour", "other"}));
    // Two of the four conversions were of maps, one to the display and one to the default, and
    // both targets were empty profiles.
    EXPECT_EQ(engine->to_empty, (std::vector<bool>{true, true}));
}

TEST_F(ColourHooks, PixelMapConversionsReturnAConvertedCopy)
{
    install();
    auto map = std::make_shared<ZGeneralPixelMap>(2, 1, ZGeneralPixelMap::Alpha8);
    map->data[0] = 1;
    map->data[1] = 2;
    // Both given, both neutral and the same object: no conversion.
    EXPECT_EQ(convert_pixel_map_profile(map, neutral, neutral), map);
    EXPECT_TRUE(calls.empty());

    const std::shared_ptr<ZGeneralPixelMap> converted = convert_pixel_map_profile(map, real, none);
    ASSERT_NE(converted, map);
    EXPECT_EQ(converted->data[0], 0x77);
    EXPECT_EQ(converted->data[1], 2);
    EXPECT_EQ(map->data[0], 1);
    // Two neutral profiles still lead to a conversion when they are different objects; only the
    // shared object above is skipped.
    EXPECT_NE(convert_pixel_map_profile(map, neutral, make_empty_profile()), map);
    // Unlike convert_to_display and convert_to_default, which skip a missing source, the forms
    // that return a map convert here and give a new one.
    EXPECT_NE(convert_pixel_map_to_display(map, none), map);
    EXPECT_NE(convert_pixel_map_to_default(map, none), map);
}

TEST_F(ColourHooks, QImageRegionsAreConvertedThroughAView)
{
    install();
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(0);
    // The region starts at pixel (1, 2), so the engine's mark on the view's first byte lands in
    // that pixel's blue and pixel (0, 0) stays clear.
    convert_qimage_region(image, real, none, QRect(1, 2, 2, 1));
    EXPECT_EQ(qRed(image.pixel(1, 2)), 0);
    EXPECT_EQ(qBlue(image.pixel(1, 2)), 0x77);  // byte 0 of the view's first pixel
    EXPECT_EQ(image.pixel(0, 0), 0u);
    ASSERT_EQ(calls.size(), 1u);

    // Nothing for an empty intersection or an unsupported format.
    convert_qimage_region(image, real, none, QRect(10, 10, 2, 2));
    QImage packed(4, 3, QImage::Format_RGB888);
    convert_qimage_region(packed, real, none, QRect());
    EXPECT_EQ(calls.size(), 1u);

    convert_qimage_default_to_display(image);  // from a given (default) profile
    convert_qimage_region_to_default(image, none, QRect());
    convert_qimage_region_to_default(image, real, QRect());
    EXPECT_EQ(calls, (std::vector<std::string>{"map", "map", "map"}));
    // The first entry is the region converted to no profile, the second the display. Of the two
    // calls to the default only the one with a real source adds an entry, which also shows that a
    // null QRect does not mean "nothing to convert".
    EXPECT_EQ(engine->to_empty, (std::vector<bool>{false, true, true}));
}

TEST(ColourQImageView, ViewsShareTheImagePixels)
{
    QImage image(5, 4, QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 4));
    const QImage shared = image;  // writing through the view detaches `image` from it
    ZGeneralPixelMap whole = ZQImageFuncs::view_of(image);
    EXPECT_EQ(whole.type, ZGeneralPixelMap::BGRA8);
    EXPECT_EQ(whole.width, 5);
    EXPECT_EQ(whole.stride, image.bytesPerLine());
    // The view borrows the image's pixels, so the image has to outlive it and must not reallocate
    // meanwhile.
    EXPECT_FALSE(whole.owns_data);
    // The rectangle is clipped to the 5 x 4 image: from x = 3 two columns remain, from y = 1 three
    // rows.
    ZGeneralPixelMap part = ZQImageFuncs::view_of(image, QRect(3, 1, 5, 5));
    EXPECT_EQ(part.width, 2);
    EXPECT_EQ(part.height, 3);
    part.row(0)[2] = 200;  // red of image pixel (3, 1): rows are not turned
    EXPECT_EQ(qRed(image.pixel(3, 1)), 200);
    EXPECT_EQ(qRed(shared.pixel(3, 1)), 1);

    QImage grey(3, 2, QImage::Format_Grayscale8);
    EXPECT_EQ(ZQImageFuncs::view_of(grey).type, ZGeneralPixelMap::Alpha8);
    QImage packed(3, 2, QImage::Format_RGB888);
    // An unsupported format, or a rectangle wholly outside the image, gives a map without pixels,
    // so callers test has_pixels before using a view.
    EXPECT_FALSE(ZQImageFuncs::view_of(packed).has_pixels());
    EXPECT_FALSE(ZQImageFuncs::view_of(image, QRect(6, 0, 2, 2)).has_pixels());
    const std::shared_ptr<ZICC> monitor = ZQImageFuncs::load_monitor_profile();
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->inq_is_neutral());
}

// ---------------------------------------------------------------------------------------
// HSV table

TEST(ColourHSVTable, KnownEntries)
{
    ensure_hsv_table();
    struct Case {
        int hue, saturation;
        uint8_t b, g, r;
    };
    // A sixth of the circle takes 42 steps: blue at 0, green at 84, red at 168. Hue 21 lies
    // halfway, where green is 127.5 and is stored as 128. At saturation 189 the smallest channel
    // is 255 - 189 = 66, and one hue step adds 189 / 42 = 4.5, giving 70.5: hue 1 holds 71 but hue
    // 253, one step past the full circle, holds 70. Rows after 252 are therefore not plain copies
    // of the first rows.
    const Case cases[] = {
        {0, 255, 255, 0, 0},     {42, 255, 255, 255, 0}, {84, 255, 0, 255, 0},  {126, 255, 0, 255, 255},
        {168, 255, 0, 0, 255},   {210, 255, 255, 0, 255}, {21, 255, 255, 128, 0}, {84, 128, 127, 255, 127},
        {253, 189, 255, 70, 66}, {1, 189, 255, 71, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hue << ", " << c.saturation);
        EXPECT_EQ(hsv_table[c.hue][c.saturation][0], c.b);
        EXPECT_EQ(hsv_table[c.hue][c.saturation][1], c.g);
        EXPECT_EQ(hsv_table[c.hue][c.saturation][2], c.r);
    }
    // Saturation 0 is white for every hue.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(hsv_table[i][0][c], 255);
    // Row 252 wraps round to row 0 exactly.
    EXPECT_EQ(std::memcmp(hsv_table[252], hsv_table[0], sizeof hsv_table[0]), 0);
}

TEST(ColourHSVTable, EveryEntryIsAFullValueColour)
{
    // At full value the largest channel is 255 and the smallest is 255 (1 - s), rounded.
    ensure_hsv_table();
    for (int h = 0; h < 256; ++h)
        for (int s = 0; s < 256; ++s) {
            const uint8_t* e = hsv_table[h][s];
            const int largest = std::max({e[0], e[1], e[2]});
            const int smallest = std::min({e[0], e[1], e[2]});
            ASSERT_EQ(largest, 255) << h << ", " << s;
            // The exact value is 255 - s, and the tolerance is half a rounding step plus a little
            // for floating-point error.
            ASSERT_NEAR(smallest, 255.0 * (255 - s) / 255, 0.5 + 1e-9) << h << ", " << s;
        }
}

TEST(ColourHSVTable, LockedBuildFromSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { ensure_hsv_table_locked(); });
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, so the threads' writes to the table are complete and visible here.
    EXPECT_EQ(hsv_table[168][255][2], 255);
}

}  // namespace

// An engine that notices a conversion running after it was destroyed.
class CountingEngine : public ZColourEngine
{
public:
    explicit CountingEngine(std::atomic<int>& conversions) : conversions(conversions) {}
    // Clears the flag that count() checks, so a conversion that overlaps the engine's destruction
    // shows up as a test failure.
    ~CountingEngine() override { alive.store(false); }
    bool query(int, int) override { return alive.load(); }
    void convert_other(void*, const std::shared_ptr<ZICC>&, const std::shared_ptr<ZICC>&) override { count(); }
    void convert_colour(ZFloatColour& colour, const std::shared_ptr<ZICC>&, const std::shared_ptr<ZICC>&) override
    {
        count();
        colour.r = 0.25f;
    }
    void convert_pixel_map(ZGeneralPixelMap&, const std::shared_ptr<ZICC>&, const std::shared_ptr<ZICC>&) override
    {
        count();
    }

private:
    // Both kinds of conversion the workers make pass through here. The check does not end the
    // worker, so the loop goes on and later failures are reported too.
    void count()
    {
        EXPECT_TRUE(alive.load());
        conversions.fetch_add(1);
    }
    std::atomic<bool> alive{true};
    // Lives outside the engine because the total runs across all engines installed one after
    // another.
    std::atomic<int>& conversions;
};

// Four workers convert without pause while the main thread swaps engines 400 times, every fifth
// time installing none. Nothing is asserted about which engine serves a conversion, only that it
// is alive.
TEST(ColourHooksThreads, EngineReplacedWhileConversionsRun)
{
    std::atomic<int> conversions{0};
    install_colour_engine(std::make_unique<CountingEngine>(conversions));
    const std::shared_ptr<ZICC> real = std::make_shared<ZICC>(grey_profile_bytes());
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            ZGeneralPixelMap map(4, 4, ZGeneralPixelMap::BGRA8);
            // The first round runs whatever `stop` says, so every worker makes at least one full
            // set of calls.
            for (bool first = true; first || !stop.load(); first = false) {
                ZFloatColour colour(0.1, 0.2, 0.3);
                convert_colour_in_place(colour, real, nullptr);
                convert_to_default(map, real);
                colour_engine_query(1, 2);
                if (first)
                    started.fetch_add(1);
            }
        });
    // Replacement waits until all four first rounds are over; otherwise some could fall in a gap
    // without an engine and the final count would not be assured.
    while (started.load() < 4)
        std::this_thread::yield();
    // Replaced and removed many times while the workers convert: a conversion must never
    // reach an engine that was destroyed (the engines check, and so do the sanitizers).
    for (int i = 0; i < 400; ++i)
        install_colour_engine(i % 5 == 4 ? nullptr : std::make_unique<CountingEngine>(conversions));
    // The workers are stopped and joined before the locals they capture by reference go out of
    // scope.
    stop.store(true);
    for (std::thread& t : workers)
        t.join();
    // The last swap, number 399, already leaves no engine; this keeps the counter from being
    // outlived by an engine if the number of swaps changes.
    install_colour_engine(nullptr);
    // Four workers times one colour and one map conversion make 8; the query is not counted, and
    // later rounds can only add to it.
    EXPECT_GE(conversions.load(), 8);  // each worker's first round ran under the first engine
}
