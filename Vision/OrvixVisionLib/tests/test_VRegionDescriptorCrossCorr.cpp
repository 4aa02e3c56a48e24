// The cross-correlation patch descriptors: templates of training images score
// 1 on their own image, OpenCV's normalised cross-correlation as the oracle
// for the shifted search, the scoring rules on constant and anti-correlated
// windows, both side files through component XML round trips, and damaged
// side files refused.

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrUChar.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Trains patch descriptors on seeded random images, then checks their scores, their refusals and
// their stored form. The helpers build whole-number images, convert them for OpenCV and compare
// arrays exactly, so a failing run can be repeated with the same pixels. Every test also seeds the
// library's generator before it trains. Where a search radius is used it is set before train or
// load, because both judge the rectangles against it. The file tests go from a trained object to
// bytes on disk and back, then compare the outputs of both objects on the same input.
VArray random_image(int rows, int cols, unsigned seed)
{
    // The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same image on
    // any platform. The remainder keeps pixels whole and within 0 to 255, which the byte
    // descriptor needs to hold them without loss.
    std::mt19937 rng(seed);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = double(rng() % 256);
    return a;
}

// Image k uses seed + k, so the images differ from one another and any one can be rebuilt alone:
// random_images(5, 40, 40, 100) uses seeds 100 to 104.
std::vector<VArray> random_images(int n, int rows, int cols, unsigned seed)
{
    std::vector<VArray> images;
    for (int k = 0; k < n; ++k)
        images.push_back(random_image(rows, cols, seed + unsigned(k)));
    return images;
}

// matchTemplate takes 8-bit or 32-bit float images, hence CV_32F rather than the doubles of
// VArray. Whole numbers up to 255 are exact in float, so the conversion itself adds no error.
cv::Mat to_mat(const VArray& a)
{
    cv::Mat m(a.inq_no_rows(), a.inq_no_cols(), CV_32F);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.at<float>(r, c) = float(a(r, c));
    return m;
}

// Compares with no tolerance, so it suits results that must be bit for bit equal. The shapes are
// checked first because the loop runs over the element count of a alone. A failed ASSERT leaves
// this helper but not the calling test, which carries on.
void expect_same(const VArray& a, const VArray& b)
{
    ASSERT_EQ(a.inq_no_rows(), b.inq_no_rows());
    ASSERT_EQ(a.inq_no_cols(), b.inq_no_cols());
    for (int i = 0; i < a.inq_no_elements(); ++i)
        ASSERT_EQ(a(i), b(i)) << i;
}

} // namespace

TEST(VRegionDescriptorCrossCorr, TemplateScoresOneOnItsOwnImage)
{
    set_random_seed(21);
    const std::vector<VArray> images = random_images(5, 40, 40, 100);
    VRegionDescriptorCrossCorr d;
    d.set_no_features(60);
    ASSERT_TRUE(d.train(images));
    ASSERT_EQ(d.inq_feature_rects().size(), 60u);
    // The descriptor holds one score per template, whatever the number of training images.
    EXPECT_EQ(d.inq_descriptor_length(), 60);
    EXPECT_EQ(d.inq_region_width(), 40);
    for (int k = 0; k < 5; ++k) {
        const VArray v = d.compute(images[std::size_t(k)]);
        ASSERT_EQ(v.inq_no_rows(), 60);
        for (int i = 0; i < 60; ++i) {
            // The bounds have no tolerance: a score that rounding pushed just past 1 would fail
            // here.
            EXPECT_LE(v(i), 1.0);
            EXPECT_GE(v(i), -1.0);
            // The template index names the training image a patch was cut from. The value 1 is
            // demanded just for patches of image k, as the other images hold unrelated pixels.
            if (d.inq_template_index()[std::size_t(i)] == unsigned(k))
                EXPECT_NEAR(v(i), 1.0, 1e-12) << "image " << k << " template " << i;
        }
    }
}

TEST(VRegionDescriptorCrossCorr, ShiftedSearchMatchesOpenCv)
{
    set_random_seed(22);
    const std::vector<VArray> images = random_images(4, 32, 36, 200);
    const int radius = 2;
    VRegionDescriptorCrossCorr d;
    d.set_no_features(40);
    d.set_maximise_radius(radius);
    // The oracle returns the plain maximum, which may be negative, so rectification has to be off
    // for the two to agree.
    d.set_half_rectify(false);
    ASSERT_TRUE(d.train(images));
    const VArray input = random_image(32, 36, 999);
    const VArray v = d.compute(input);
    ASSERT_EQ(v.inq_no_rows(), 40);
    const cv::Mat in = to_mat(input);
    for (int i = 0; i < 40; ++i) {
        const VRect& rect = d.inq_feature_rects()[std::size_t(i)];
        const int x0 = int(rect.inq_top_left().x), y0 = int(rect.inq_top_left().y);
        const int w = int(rect.width), h = int(rect.height);
        const cv::Mat source = to_mat(images[d.inq_template_index()[std::size_t(i)]]);
        const cv::Mat templ = source(cv::Rect(x0, y0, w, h));
        // The window grows by the radius on all sides, so matchTemplate yields (2 * 2 + 1) squared
        // = 25 scores, one for each shift from -2 to 2 in x and y. This cv::Rect stays inside the
        // image because training keeps rectangles at least the radius away from the border.
        const cv::Mat window = in(cv::Rect(x0 - radius, y0 - radius, w + 2 * radius, h + 2 * radius));
        cv::Mat scores;
        cv::matchTemplate(window, templ, scores, cv::TM_CCOEFF_NORMED);
        double best = 0;
        cv::minMaxLoc(scores, nullptr, &best);
        // The reference is worked out from float images, so the tolerance is far wider than the
        // 1e-12 used where the expected value is exact.
        EXPECT_NEAR(v(i), best, 2e-4) << i;
    }
}

TEST(VRegionDescriptorCrossCorr, ScoringRules)
{
    // One template from one example; inputs built against it.
    set_random_seed(23);
    const VArray example = random_image(20, 20, 5);
    struct Case
    {
        const char* name;
        bool half_rectify;
        bool constant_example;
        int input;  // 0: the example, 1: 255 - example, 2: constant 7
    };
    const Case cases[] = {
        {"constant against constant", true, true, 2},
        {"constant window, textured template", true, false, 2},
        {"anti-correlated, not rectified", false, false, 1},
        {"anti-correlated, rectified", true, false, 1},
        {"identical", true, false, 0},
    };
    for (const Case& c : cases) {
        // The radius keeps its default. A score of -1 can come out only if no other shift offers a
        // higher one.
        VRegionDescriptorCrossCorr d;
        d.set_no_features(1);
        d.set_half_rectify(c.half_rectify);
        const VArray source = c.constant_example ? VArray::ones_array(20, 20, 1) * 3.0 : example;
        ASSERT_TRUE(d.train(source)) << c.name;
        // 255 - source reverses each deviation from the mean, and the added constant drops out of
        // the correlation, so the expected coefficient is exactly -1. A constant 7 differs from
        // the constant 3 of the example, which shows that two flat patches match whatever their
        // levels.
        VArray input = c.input == 0 ? source : (c.input == 1 ? source * -1.0 + 255.0 : VArray::ones_array(20, 20, 1) * 7.0);
        const double score = d.compute(input)(0);
        const VRect& rect = d.inq_feature_rects()[0];
        const int x0 = int(rect.inq_top_left().x), y0 = int(rect.inq_top_left().y);
        const int w = int(rect.width), h = int(rect.height);
        // Sums over the template pixels, read from the source at the rectangle that training
        // chose.
        double st = 0, stt = 0;
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < w; ++k) {
                st += source(y0 + j, x0 + k);
                stt += source(y0 + j, x0 + k) * source(y0 + j, x0 + k);
            }
        // This is the pixel count squared times the variance, without a division. For two pixels 0
        // and 2 it gives 2 * 4 - 2 * 2 = 4; for a constant patch it gives 0.
        const double vt = w * h * stt - st * st;
        // The flat pair has to be tested before the general constant-window case: there vt is 0
        // and the next formula would divide by zero.
        if (c.input == 2 && c.constant_example)
            EXPECT_DOUBLE_EQ(score, 1.0) << c.name;
        else if (c.input == 2)
            EXPECT_DOUBLE_EQ(score, 1e-10 / std::sqrt(vt)) << c.name;
        else if (c.input == 1 && !c.half_rectify)
            EXPECT_NEAR(score, -1.0, 1e-12) << c.name;
        else if (c.input == 1)
            EXPECT_TRUE(score > 0.0 && score < 1e-12) << c.name << " " << score;
        else
            EXPECT_NEAR(score, 1.0, 1e-12) << c.name;
    }
}

TEST(VRegionDescriptorCrossCorr, RefusedInputsAndTraining)
{
    set_random_seed(24);
    VRegionDescriptorCrossCorr d;
    {
        ReportCapture capture;
        EXPECT_FALSE(d.flip_x());
        EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorr::flip_x -- cannot be flipped"));
    }
    {
        // Untrained: the region is 0 x 0, so every input has the wrong size.
        ReportCapture capture;
        EXPECT_TRUE(d.compute(random_image(8, 8, 1)).is_empty());
        EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorr::compute -- input image does not match"));
    }
    {
        ReportCapture capture;
        EXPECT_FALSE(d.train(std::vector<VArray>{}));
        EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorr::train -- no data supplied"));
    }
    // Rectangles of at least 3 rows and a radius of 3 need 9 rows.
    d.set_maximise_radius(3);
    {
        ReportCapture capture;
        // The images have 8 rows, but a margin of 3 above and below plus a height of 3 makes 9.
        // The message gives width before height, hence 20 x 8.
        EXPECT_FALSE(d.train(random_image(8, 20, 1)));
        EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorr::train -- regions of 20 x 8 cannot hold"));
    }
    // Nine rows is the smallest height that fits, and it leaves a single choice: y = 3 and height
    // 3, ending at row 6.
    EXPECT_TRUE(d.train(random_image(9, 20, 1)));
    for (const VRect& rect : d.inq_feature_rects()) {
        EXPECT_GE(rect.inq_top_left().y, 3.0);
        EXPECT_LE(rect.inq_top_left().y + rect.height, 6.0);
    }
    // Examples of different sizes are refused.
    EXPECT_FALSE(d.train(std::vector<VArray>{random_image(20, 20, 1), random_image(20, 21, 2)}));
    // One pixel wider than the region: refused whatever fixed_size holds.
    VRegionDescriptorCrossCorr e;
    ASSERT_TRUE(e.train(random_image(20, 20, 3)));
    // The last argument switches fixed_size off, yet compute must still refuse a size other than
    // the trained one.
    e.set_region_size(20, 20, false);
    ReportCapture capture;
    EXPECT_TRUE(e.compute(random_image(20, 21, 3)).is_empty());
    EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorr::compute -- input image does not match"));
    // An empty image also differs from 20 x 20, so this message appears only if compute tests for
    // emptiness before it compares sizes.
    EXPECT_TRUE(e.compute(VArray()).is_empty());
    EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorr::compute -- the input image is empty"));
}

TEST(VRegionDescriptorCrossCorr, WidthRanges)
{
    set_random_seed(25);
    VRegionDescriptorCrossCorr whole;
    VRegionDescriptorCrossCorrUChar bytes;
    // Both classes get identical settings through the base class, so any difference in the
    // rectangles below comes from the classes themselves.
    for (VRegionDescriptorCrossCorrBase* d : {static_cast<VRegionDescriptorCrossCorrBase*>(&whole),
                                              static_cast<VRegionDescriptorCrossCorrBase*>(&bytes)}) {
        d->set_min_width(3);
        d->set_max_width(9);
        d->set_min_height(5);
        d->set_max_height(7);
        d->set_no_features(400);
        ASSERT_TRUE(d->train(random_image(30, 30, 4)));
    }
    // Counts byte rectangles with widths outside 5 to 7. Without it the bounds of 3 and 9 would
    // also pass if the byte class took its widths from the height range.
    int narrow_or_wide = 0;
    for (const VRect& r : whole.inq_feature_rects()) {
        EXPECT_GE(r.width, 5.0);
        EXPECT_LE(r.width, 7.0);
    }
    for (const VRect& r : bytes.inq_feature_rects()) {
        EXPECT_GE(r.width, 3.0);
        EXPECT_LE(r.width, 9.0);
        narrow_or_wide += (r.width < 5.0 || r.width > 7.0) ? 1 : 0;
    }
    EXPECT_GT(narrow_or_wide, 0);
    // The whole-image class reports the maximum height 7 as its maximum width, although 9 was set;
    // the byte class keeps the 9.
    EXPECT_EQ(whole.inq_max_width(), 7u);
    EXPECT_EQ(bytes.inq_max_width(), 9u);
    // The hyper-parameters: both maximum sizes follow "max_height".
    VRegionDescriptorCrossCorr tuned;
    ASSERT_TRUE(tuned.prepare_opt_parameters());
    ASSERT_EQ(tuned.opt_parameters.size(), 6u);
    // Two different maxima are picked on purpose: if the width followed its own entry, the checks
    // below would see 9 instead of 21.
    tuned.opt_parameters[3].SetState(1); // max_width 9
    tuned.opt_parameters[4].SetState(4); // max_height 21
    ASSERT_TRUE(tuned.update_fom_opt_parameters());
    EXPECT_EQ(tuned.inq_max_width(), 21u);
    EXPECT_EQ(tuned.inq_max_height(), 21u);
    const VArray summary = tuned.inq_descriptor_parameters_summary();
    ASSERT_EQ(summary.inq_no_rows(), 6);
    EXPECT_EQ(summary(2), 21.0);
}

// Adds nothing to its base; it gives the file tests their own suite name while path() comes from
// the temporary folder fixture.
class CrossCorrFiles : public TemporaryFolderTest
{
};

TEST_F(CrossCorrFiles, SideFilesRoundTrip)
{
    set_random_seed(26);
    const std::vector<VArray> images = random_images(5, 24, 28, 300);
    VRegionDescriptorCrossCorr trained;
    trained.set_no_features(50);
    trained.set_maximise_radius(1);
    ASSERT_TRUE(trained.train(images));
    // Writing the node also writes the side file, whose name is taken from the XML name: model.xml
    // gives model_CC.bin.
    const ParsedNode parsed(trained.write_component_node(path("model.xml")));
    EXPECT_TRUE(file_exists(path("model_CC.bin")));
    // read_component returns a base pointer, so the cast gives null, and the assertion below
    // fails, if another class was built.
    const auto read = std::dynamic_pointer_cast<VRegionDescriptorCrossCorr>(
        VPipelineComponentBase::read_component(parsed.root, true));
    ASSERT_TRUE(read);
    // The images are 24 rows by 28 columns, so swapped dimensions would show up here.
    EXPECT_EQ(read->inq_region_width(), 28);
    EXPECT_EQ(read->inq_region_height(), 24);
    EXPECT_EQ(read->inq_no_features(), 50u);
    EXPECT_EQ(read->inq_maximise_radius(), 1);
    const VArray probe = random_image(24, 28, 77);
    for (const VArray& input : {images[0], images[3], probe})
        expect_same(trained.compute(input), read->compute(input));

    // The byte form: trained, saved and read; and taken from the whole-image file.
    set_random_seed(27);
    VRegionDescriptorCrossCorrUChar bytes;
    bytes.set_no_features(30);
    ASSERT_TRUE(bytes.train(images));
    const ParsedNode parsed_bytes(bytes.write_component_node(path("bytes.xml")));
    const auto read_bytes = std::dynamic_pointer_cast<VRegionDescriptorCrossCorrUChar>(
        VPipelineComponentBase::read_component(parsed_bytes.root, true));
    ASSERT_TRUE(read_bytes);
    expect_same(bytes.compute(probe), read_bytes->compute(probe));
    VRegionDescriptorCrossCorrUChar converted;
    // The radius is set by hand to match the trained object. With another radius a different set
    // of shifts would be searched and the exact comparison below could fail.
    converted.set_maximise_radius(1);
    ASSERT_TRUE(converted.load_from_image_templates(path("model_CC.bin")));
    EXPECT_EQ(converted.inq_no_features(), 50u);
    // Integer pixels: the byte crops hold the same values.
    for (const VArray& input : {images[1], probe})
        expect_same(trained.compute(input), converted.compute(input));

    // Mirrored model on mirrored input gives the same descriptor.
    VArray mirrored = probe;
    mirrored.flip_x();
    // The reference has to be taken before flip_x, which changes the model in place. It also
    // serves for the converted object, whose scores were just shown to be equal.
    const VArray before = trained.compute(probe);
    trained.flip_x();
    expect_same(before, trained.compute(mirrored));
    converted.flip_x();
    expect_same(before, converted.compute(mirrored));
}

TEST_F(CrossCorrFiles, DamagedSideFilesRefused)
{
    set_random_seed(28);
    VRegionDescriptorCrossCorr trained;
    trained.set_no_features(4);
    trained.set_maximise_radius(2);
    ASSERT_TRUE(trained.train(random_images(3, 16, 16, 400)));
    ASSERT_TRUE(trained.save(path("good.bin")));
    const QByteArray good = bytes_of(path("good.bin"));
    // Layout: 4 header ints, rectangle count at 16, rectangles of 40 bytes from
    // 20, index count at 180, indices from 184, crops from 200.
    auto with_int = [&](int offset, int value) {
        // The copy shares its data with good until the non-const data() call detaches it, so good
        // stays intact for the next case.
        QByteArray b = good;
        // memcpy is used because the offsets need not suit the type: 20 and 36 are not multiples
        // of 8, where a double is written.
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    auto with_double = [&](int offset, double value) {
        QByteArray b = good;
        std::memcpy(b.data() + offset, &value, 8);
        return b;
    };
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Three images were stored, so the valid indices are 0 to 2 and 3 is the first bad one. With
    // radius 2 in a region 16 wide, a rectangle must start at 2 or later and end by 14, which
    // rules out x = 1 and x = 15. Offset 36 is the first rectangle's width, 16 bytes after its x.
    // The huge count times 40 bytes exceeds 32 bits, so a size check done in int would overflow.
    // Offset 204 is the second int of the first crop.
    const Case cases[] = {
        {"index outside the stored images", with_int(184, 3)},
        {"rectangle left of the radius", with_double(20, 1.0)},
        {"rectangle beyond the right edge", with_double(20, 15.0)},
        {"rectangle wider than the region", with_double(36, 30.0)},
        {"short file", good.left(good.size() - 1)},
        {"header only", good.left(16)},
        {"huge rectangle count", with_int(16, 0x7FFFFFF0)},
        {"negative image count", with_int(12, -1)},
        {"crop of another size", with_int(204, 2)},
    };
    const VArray probe = random_image(16, 16, 5);
    for (const Case& c : cases) {
        put_bytes(path("bad.bin"), c.bytes);
        // A new object per case, so that the checks for width 0 and no rectangles show that a
        // refused load leaves nothing half read.
        VRegionDescriptorCrossCorr d;
        d.set_maximise_radius(2);
        ReportCapture capture;
        EXPECT_FALSE(d.load(path("bad.bin"))) << c.name;
        EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorr::load --")) << c.name;
        EXPECT_EQ(d.inq_region_width(), 0) << c.name;
        EXPECT_TRUE(d.inq_feature_rects().empty()) << c.name;
        // The byte class reads the same whole-image layout through its own entry point and must
        // refuse the same damage.
        VRegionDescriptorCrossCorrUChar u;
        u.set_maximise_radius(2);
        EXPECT_FALSE(u.load_from_image_templates(path("bad.bin"))) << c.name;
    }
    // The good file loads; with a larger radius its rectangles no longer fit.
    VRegionDescriptorCrossCorr d;
    d.set_maximise_radius(2);
    EXPECT_TRUE(d.load(path("good.bin")));
    expect_same(trained.compute(probe), d.compute(probe));
    VRegionDescriptorCrossCorr wide;
    // A radius of 8 uses up 8 + 8 = 16 pixels, the whole region, so no rectangle can fit.
    wide.set_maximise_radius(8);
    EXPECT_FALSE(wide.load(path("good.bin")));
    // A missing file.
    ReportCapture capture;
    EXPECT_FALSE(d.load(path("missing.bin")));
    EXPECT_EQ(capture.last(), "VRegionDescriptorCrossCorr::load -- file does not exist\n");
    VRegionDescriptorCrossCorrUChar u;
    EXPECT_FALSE(u.load(path("missing.bin")));
    EXPECT_EQ(capture.last(), "VRegionDescriptorCrossCorrUChar::load -- file does not exist\n");

    // The byte side file: truncated and a template of the wrong size.
    set_random_seed(29);
    VRegionDescriptorCrossCorrUChar bytes;
    bytes.set_no_features(3);
    ASSERT_TRUE(bytes.train(random_image(16, 16, 6)));
    ASSERT_TRUE(bytes.save_templates(path("bytes.bin")));
    const QByteArray good_bytes = bytes_of(path("bytes.bin"));
    VRegionDescriptorCrossCorrUChar fresh;
    // Dropping 3 bytes cuts into the end of the file while the counts at its start remain valid.
    put_bytes(path("bad_bytes.bin"), good_bytes.left(good_bytes.size() - 3));
    EXPECT_FALSE(fresh.load(path("bad_bytes.bin")));
    EXPECT_TRUE(capture.last().startsWith("VRegionDescriptorCrossCorrUChar::load -- problems loading data"));
    QByteArray wrong = good_bytes;
    // Four header ints (16), the rectangle count (4), three rectangles of 40 bytes (120) and one
    // more int (4) put the first template at byte 144.
    const int first_template = 16 + 4 + 3 * 40 + 4;
    // One column no longer agrees with the rectangle this template belongs to.
    const int cols = 1;
    std::memcpy(wrong.data() + first_template, &cols, 4);
    put_bytes(path("bad_bytes.bin"), wrong);
    EXPECT_FALSE(fresh.load(path("bad_bytes.bin")));
    EXPECT_TRUE(fresh.inq_templates().empty());
    // The same object was refused twice before this; a good file must still load into it and score
    // exactly like the trained one.
    EXPECT_TRUE(fresh.load(path("bytes.bin")));
    const VArray p = random_image(16, 16, 8);
    expect_same(bytes.compute(p), fresh.compute(p));
}
