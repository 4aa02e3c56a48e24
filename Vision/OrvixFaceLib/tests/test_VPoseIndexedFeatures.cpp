/*
 * Checks the pose-indexed SIFT extractor against a descriptor map computed directly with
 * VTopoScaleSift, then its state reuse, masking, refusals, stream form and factory. The feature
 * tests share one path: a synthetic grey image goes to prepare_state, and the state that comes
 * back is handed with points, given as fractions of the image, to compute_features, which returns
 * one flat array of 128 values per point unless a mask thins it. Images and points come from
 * seeded generators, so a failure can be repeated. Refusals show as an empty array or a false
 * return, with a ReportCapture in scope to collect the messages.
 */
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesSIFT.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesStateSIFT.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VTopoScaleSift.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// A grey texture of smooth blobs and stripes, so every orientation occurs.
VImage textured(int rows, int cols, unsigned seed)
{
    // Only the phases of the first wave depend on the seed. Both waves have amplitude 60 about
    // 127.5, so values stay between 7.5 and 247.5 and the cast to unsigned char cannot overflow.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 6.28);
    const double a = phase(rng), b = phase(rng);
    VImage image(rows, cols, 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            *image.inq_ptr(y, x, 0) = static_cast<unsigned char>(
                127.5 + 60.0 * std::sin(0.31 * x + a) * std::cos(0.23 * y + b) + 60.0 * std::sin(0.05 * (x + 2 * y)));
    return image;
}

// Coordinates are fractions of the image side from 0.1 to 0.9, which on a 64-pixel image is 6.4 to
// 57.6, so border handling comes into play only where a test sets a point there itself.
VPoint2DVec random_points(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.1, 0.9);
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(u(rng), u(rng));
    return points;
}

VString vpath(const QString& path)
{
    // The temporary std::string lives until the end of the full expression, so the pointer is
    // valid while the VString is constructed.
    return VString(path.toStdString().c_str());
}

std::string file_bytes(const QString& path)
{
    // Binary mode keeps the platform from translating line ends, which would upset the exact size
    // and offset checks.
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const QString& path, const std::string& bytes)
{
    // Each call replaces the whole file, and the stream is closed on return, so a reader opened
    // afterwards sees exactly these bytes.
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A valid state of a kind the SIFT extractor cannot use, with no map behind it; it drives the
// checks on reuse and on the type of the state passed in.
class ForeignState : public VPoseIndexedFeaturesStateBase
{
public:
    VString inq_type_name() const override { return "Other"; }
    std::shared_ptr<VTopoScaleBase> inq_topo() override { return {}; }
};

} // namespace

TEST(VPoseIndexedFeatures, DescriptorsMatchTheDenseSiftMap)
{
    const VImage image = textured(64, 64, 1);
    VTopoScaleSift oracle;
    oracle.compute(VArray(image));
    // Built from the finished map, so compute has to run on the oracle first.
    VTopoScaleSift mirrored_oracle(oracle, true);
    VPoseIndexedFeaturesSIFT extractor;
    extractor.patch_size = 12;
    auto state = extractor.prepare_state(image, nullptr);
    ASSERT_EQ(state->image_width, 64);
    VPoint2DVec points = random_points(5, 2);
    points[4] = VPoint2D(0.0, 0.5); // at the border: cells clamped
    for (bool root : {false, true})
        for (bool mirrored : {false, true}) {
            // The setting is changed after prepare_state, so one state has to serve both forms of
            // the values as well as both mirror settings.
            extractor.use_square_root = root;
            const VArray f = extractor.compute_features(state, points, mirrored);
            ASSERT_EQ(f.inq_no_elements(), 5 * 128);
            const VTopoScaleSift& map = mirrored ? mirrored_oracle : oracle;
            for (int i = 0; i < 5; ++i) {
                // The extractor takes fractions while the map takes pixels, hence the factor 64;
                // the 12.0 is the extractor's patch_size, unscaled because the image is already 64
                // wide.
                const VArray d = map.inq_scaled_descriptor(points[i].x * 64, points[i].y * 64, 12.0);
                for (int v = 0; v < 128; ++v) {
                    // The root is taken value by value and only of positive ones: 0.25 becomes
                    // 0.5, zero stays zero.
                    const double expected = root && d(v) > 0.0 ? std::sqrt(d(v)) : d(v);
                    ASSERT_NEAR(f(128 * i + v), expected, 1e-12) << i << " " << v << " root " << root;
                }
            }
        }
}

TEST(VPoseIndexedFeatures, StatesAreSharedByWidth)
{
    const VImage image = textured(128, 128, 3);
    VPoseIndexedFeaturesSIFT at64, at128, own;
    at64.new_image_width = 64;
    at128.new_image_width = 128;
    const auto first = at64.prepare_state(image, nullptr);
    EXPECT_EQ(first->image_width, 64);
    // Compares shared pointers, so the very same state object must come back, not merely an equal
    // one.
    EXPECT_EQ(at64.prepare_state(image, first), first);
    const auto second = at128.prepare_state(image, first);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->image_width, 128);
    // -1 reuses a state of the image's own width, not one of another width.
    EXPECT_EQ(own.prepare_state(image, second), second);
    EXPECT_NE(own.prepare_state(image, first), first);
    // A state of another kind is never reused.
    EXPECT_NE(own.prepare_state(image, std::make_shared<ForeignState>()), nullptr);
}

TEST(VPoseIndexedFeatures, ResampledStateDescribesTheScaledImage)
{
    const VImage image = textured(128, 128, 4);
    VPoseIndexedFeaturesSIFT extractor;
    extractor.new_image_width = 64;
    // Switched off so the raw descriptors can be compared with the map directly.
    extractor.use_square_root = false;
    const auto state = extractor.prepare_state(image, nullptr);
    VTopoScaleSift oracle;
    oracle.compute(VArray(image.inq_scaled(0.5)));
    const VPoint2DVec points = random_points(3, 5);
    const VArray f = extractor.compute_features(state, points, false);
    for (int i = 0; i < 3; ++i) {
        // The 16.0 is the default patch_size and counts pixels of the resampled 64-wide image, not
        // of the 128-wide original.
        const VArray d = oracle.inq_scaled_descriptor(points[i].x * 64, points[i].y * 64, 16.0);
        for (int v = 0; v < 128; ++v)
            ASSERT_NEAR(f(128 * i + v), d(v), 1e-12);
    }
    // Wider than the image: reported, the image's own width kept.
    ReportCapture capture;
    VPoseIndexedFeaturesSIFT wide;
    wide.new_image_width = 200;
    EXPECT_EQ(wide.prepare_state(image, nullptr)->image_width, 128);
    EXPECT_TRUE(capture.inq_messages().join("").contains("new_image_width greater than original image width"));
}

TEST(VPoseIndexedFeatures, MaskSelectsValuesInOrder)
{
    const VImage image = textured(64, 64, 6);
    VPoseIndexedFeaturesSIFT extractor;
    const auto state = extractor.prepare_state(image, nullptr);
    const VPoint2DVec points = random_points(51, 7);
    // Taken before a mask is set, as the full reference that the masked values are looked up in.
    const VArray all = extractor.compute_features(state, points, false);
    ASSERT_EQ(all.inq_no_elements(), 6528);
    auto mask = std::make_shared<VImage>(51 * 128, 1, 1);
    std::mt19937 rng(8);
    std::vector<int> chosen;
    for (int i = 0; i < 51 * 128; ++i)
        *mask->inq_ptr(i, 0, 0) = 0;
    // Draws until 300 distinct positions are marked; the test of the mask entry skips repeats, so
    // the count of ones equals chosen.size().
    while (chosen.size() < 300) {
        const int at = static_cast<int>(rng() % (51 * 128));
        if (*mask->inq_ptr(at, 0, 0) == 0) {
            *mask->inq_ptr(at, 0, 0) = 1;
            chosen.push_back(at);
        }
    }
    // Masked values come out in ascending index order, whereas chosen was filled in the order of
    // drawing.
    std::sort(chosen.begin(), chosen.end());
    extractor.feature_mask = mask;
    const VArray some = extractor.compute_features(state, points, false);
    ASSERT_EQ(some.inq_no_elements(), 300);
    for (int k = 0; k < 300; ++k)
        EXPECT_EQ(some(k), all(chosen[static_cast<std::size_t>(k)]));
    // A mask for another number of points is refused, not read past.
    ReportCapture capture;
    // 50 points give 6400 values, but the mask has 6528 entries.
    EXPECT_TRUE(extractor.compute_features(state, random_points(50, 9), false).is_empty());
}

TEST(VPoseIndexedFeatures, FlatPatchAndRefusals)
{
    VImage flat(32, 32, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            *flat.inq_ptr(y, x, 0) = 90;
    VPoseIndexedFeaturesSIFT extractor;
    const auto state = extractor.prepare_state(flat, nullptr);
    const VArray f = extractor.compute_features(state, random_points(4, 10), false);
    ASSERT_EQ(f.inq_no_elements(), 512);
    // A constant image has no gradients, so each of the 4 x 128 values must be exactly zero rather
    // than the NaN that dividing by a zero norm would give.
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(f(i), 0.0);

    ReportCapture capture;
    EXPECT_TRUE(extractor.compute_features(std::make_shared<ForeignState>(), random_points(4, 10), false).is_empty());
    EXPECT_TRUE(capture.inq_messages().join("").contains(
        "VPoseIndexedFeaturesSIFT::compute_features -- state doesn't have the right type"));
    VPoint2DVec bad = random_points(4, 11);
    // One NaN coordinate among four points is enough for the whole call to be refused, not just
    // that point.
    bad[2].x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(extractor.compute_features(state, bad, false).is_empty());
    EXPECT_EQ(extractor.inq_feature_dim_per_point(), 128);
    EXPECT_TRUE(capture.inq_messages().join("").contains("inq_feature_dim_per_point always returns the same value!"));
    // inq_topo switches the map to whole-pixel lookups for good.
    auto sift = std::dynamic_pointer_cast<VPoseIndexedFeaturesStateSIFT>(state);
    ASSERT_TRUE(sift);
    EXPECT_TRUE(sift->topo->interpolate);
    // Called for its side effect on the shared map; the returned pointer is not needed.
    sift->inq_topo();
    EXPECT_FALSE(sift->topo->interpolate);
    EXPECT_EQ(sift->inq_descriptor_length(), 128);
}

TEST(VPoseIndexedFeatures, StreamFormRoundTripsAndRefusesDamage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("features.bin");
    VPoseIndexedFeaturesSIFT written;
    written.new_image_width = 96;
    written.patch_size = 20;
    written.descriptors_per_point = 2;
    written.use_square_root = false;
    // The mask has one entry for each value of a point: 2 descriptors of 128.
    written.feature_mask = std::make_shared<VImage>(2 * 128, 1, 1);
    for (int i = 0; i < 256; ++i)
        *written.feature_mask->inq_ptr(i, 0, 0) = static_cast<unsigned char>(i % 3 == 0);
    {
        VFile file(vpath(path), VFile::binary_write);
        ASSERT_TRUE(written.write(file));
    }
    const std::string bytes = file_bytes(path);
    // Five int32 settings and the mask's own form (three dims, bytes, format).
    ASSERT_EQ(bytes.size(), 5u * 4 + 3 * 4 + 256 + 4);
    // Assembles a little-endian int32 from the highest byte down, so the check does not depend on
    // the host's byte order: bytes 96, 0, 0, 0 give 96.
    const auto int_at = [&](std::size_t at) {
        std::int32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(b)]);
        return v;
    };
    EXPECT_EQ(int_at(0), 96);
    EXPECT_EQ(int_at(4), 20);
    EXPECT_EQ(int_at(8), 2);
    // The fourth setting is 1 here, where a mask is set; the hand-written streams below put 0
    // there and carry no mask.
    EXPECT_EQ(int_at(12), 1);
    {
        VPoseIndexedFeaturesSIFT read;
        VFile file(vpath(path), VFile::binary_read);
        ASSERT_TRUE(read.read(file));
        EXPECT_EQ(read.new_image_width, 96);
        EXPECT_EQ(read.patch_size, 20);
        EXPECT_EQ(read.descriptors_per_point, 2);
        EXPECT_FALSE(read.use_square_root);
        ASSERT_TRUE(read.feature_mask);
        EXPECT_EQ(read.feature_mask->inq_no_elements(), 256);
        EXPECT_EQ(*read.feature_mask->inq_ptr(3, 0, 0), 1);
        EXPECT_EQ(*read.feature_mask->inq_ptr(4, 0, 0), 0);
    }
    ReportCapture capture;
    const QString damaged = dir.filePath("damaged.bin");
    // Truncations: refused, the extractor keeps its defaults.
    for (std::size_t len = 0; len < bytes.size(); len += 5) {
        // Lengths run 0, 5, 10 up to 290, two bytes short of the full 292, so cuts fall inside the
        // settings as well as inside the mask.
        write_bytes(damaged, bytes.substr(0, len));
        VPoseIndexedFeaturesSIFT read;
        VFile file(vpath(damaged), VFile::binary_read);
        EXPECT_FALSE(read.read(file)) << len;
        EXPECT_EQ(read.patch_size, 16) << len;
        EXPECT_EQ(read.new_image_width, -1) << len;
        EXPECT_FALSE(read.feature_mask) << len;
    }
    // Settings out of range are refused; any non-zero flag reads as true.
    struct Case {
        std::int32_t width, patch, per_point, flag;
        bool accepted;
    };
    // A width of -1 is the one negative value accepted, since it stands for the image's own width;
    // 0 and -5 are refused.
    const Case cases[] = {{-1, 16, 1, 7, true}, {0, 16, 1, 1, false}, {-5, 16, 1, 1, false},
                          {64, 0, 1, 1, false}, {64, 16, 0, 1, false}, {64, 16, 1 << 20, 1, false}};
    for (const Case& c : cases) {
        {
            VFile file(vpath(damaged), VFile::binary_write);
            file.write(static_cast<int>(c.width));
            file.write(static_cast<int>(c.patch));
            file.write(static_cast<int>(c.per_point));
            file.write(0);
            file.write(static_cast<int>(c.flag));
        }
        VPoseIndexedFeaturesSIFT read;
        // Starting from false lets one comparison cover both outcomes: an accepted stream with
        // flag 7 turns it true, a refused one must leave it untouched even though its flag is 1.
        read.use_square_root = false;
        VFile file(vpath(damaged), VFile::binary_read);
        EXPECT_EQ(read.read(file), c.accepted) << c.width << " " << c.patch << " " << c.per_point;
        EXPECT_EQ(read.use_square_root, c.accepted) << c.width;
    }
}

TEST(VPoseIndexedFeatures, FactoryKnowsSift)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<VPoseIndexedFeaturesSIFT>(VPoseIndexedFeaturesBase::new_instance("SIFT")));
    // An unknown name yields a null pointer.
    EXPECT_FALSE(VPoseIndexedFeaturesBase::new_instance("HOG"));
    const VStringVector names = VPoseIndexedFeaturesBase::inq_type_names();
    // Exact on purpose: adding another feature type to the factory means updating this count.
    ASSERT_EQ(names.inq_size(), 1);
    EXPECT_EQ(names(0), VString("SIFT"));
}
