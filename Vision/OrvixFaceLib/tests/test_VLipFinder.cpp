/*
 * Tests the lip finder on drawn mouths whose true curves are known. The helpers build small
 * statistical models from random mouths and flat assumptions and write them as a model folder,
 * which the finder loads with init. The suite shares one such folder and only reads it, while
 * tests that change or remove files write a folder of their own. Found landmarks are measured
 * against the drawn curves, and landmarks outside the mouth must stay put. The remaining tests
 * call single steps directly: blocking near a line, mixing transition costs, placing points and
 * normalising the mouth.
 */
#include "Vision/OrvixFaceLib/Mouth/VLipFinder.h"

#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"
#include "Vision/OrvixFaceLib/Mouth/VLipPointPlacer.h"
#include "Vision/OrvixFaceLib/Mouth/VLipShapeModels.h"
#include "Vision/OrvixFaceLib/tests/LipModelFiles.h"
#include "Vision/OrvixFaceLib/tests/MouthTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;
using lip_files::Mixture;

namespace {

// Columns and rows of the normalised mouth frame. The model file names written below contain
// 100_80, so a change here needs the names changed too.
constexpr int W = 100, H = 80;

std::vector<double> as_vector(const VArray& a)
{
    std::vector<double> v;
    for (int i = 0; i < a.inq_no_elements(); ++i)
        v.push_back(a(i));
    return v;
}

// Centres fall within 5 pixels of (100, 90), half widths between 36 and 44, gaps between 10 and
// 16, or 0 when closed. Each value is drawn in its own statement, which fixes the order of the
// draws, so a seed names one mouth. A closed mouth uses one draw fewer.
mouth_test::Mouth random_mouth(std::mt19937& rng, bool open)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    mouth_test::Mouth m;
    m.cx = 100.0 + 10.0 * (u(rng) - 0.5);
    m.cy = 90.0 + 10.0 * (u(rng) - 0.5);
    m.half_width = 36.0 + 8.0 * u(rng);
    m.upper = 11.0 + 5.0 * u(rng);
    m.lower = 13.0 + 5.0 * u(rng);
    m.gap = open ? 10.0 + 6.0 * u(rng) : 0.0;
    return m;
}

// Shape mixtures from mouths drawn in the frame: two components (the first
// and second half of the samples), their means and variances plus a floor.
Mixture shape_mixture(bool open)
{
    // Open and closed mouths have seeds of their own, and neither is used by the tests that search
    // for lips, so the models are not fitted to the very mouths they are tried on.
    std::mt19937 rng(open ? 21 : 22);
    std::vector<std::vector<double>> halves[2];
    for (int i = 0; i < 200; ++i) {
        const mouth_test::Mouth m = random_mouth(rng, open);
        VTransform2DAff t;
        VPoint2DVec frame_points;
        compute_mouth_frame(m.landmarks(), W, H, t, frame_points);
        // Samples go to the two components in turn: 0, 2, 4 ... to the first and 1, 3, 5 ... to
        // the second, 100 each. The points are in frame coordinates, as the finder's are when it
        // uses the model.
        halves[i % 2].push_back(as_vector(VLipShapeModels::inq_shape_vector(frame_points, open)));
    }
    Mixture mix;
    for (const auto& samples : halves) {
        const std::size_t d = samples[0].size();
        std::vector<double> mean(d, 0.0), var(d, 0.0);
        for (const auto& s : samples)
            for (std::size_t i = 0; i < d; ++i)
                mean[i] += s[i] / samples.size();
        for (const auto& s : samples)
            for (std::size_t i = 0; i < d; ++i)
                var[i] += (s[i] - mean[i]) * (s[i] - mean[i]) / samples.size();
        // Without the floor, a coordinate that hardly changes between samples would have a
        // variance near 0, and the density could not be evaluated there. 4.0 means a standard
        // deviation of at least 2 pixels.
        for (double& v : var)
            v += 4.0;
        mix.means.push_back(mean);
        mix.variances.push_back(var);
        mix.weights.push_back(0.5);
    }
    return mix;
}

// Two equally weighted components centred on zero error, with variances 16 and 20 in all d
// dimensions. The value of d has to be the one the finder expects: 36 for open and 30 for closed
// mouths.
Mixture error_mixture(int d)
{
    Mixture mix;
    for (int c = 0; c < 2; ++c) {
        mix.means.push_back(std::vector<double>(static_cast<std::size_t>(d), 0.0));
        mix.variances.push_back(std::vector<double>(static_cast<std::size_t>(d), 16.0 + 4.0 * c));
        mix.weights.push_back(0.5);
    }
    return mix;
}

// The mean is the colour in OpenCV's 8-bit Lab, where all three channels are scaled or shifted
// into 0 to 255, so the models hold only for pixels converted the same way. The variance of 600 is
// a standard deviation of about 24.5 levels.
Mixture colour_mixture(const std::array<unsigned char, 3>& rgb)
{
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(rgb[0], rgb[1], rgb[2]));
    cv::Mat lab;
    cv::cvtColor(pixel, lab, cv::COLOR_RGB2Lab);
    const cv::Vec3b v = lab.at<cv::Vec3b>(0, 0);
    Mixture mix;
    mix.means.push_back({double(v[0]), double(v[1]), double(v[2])});
    mix.variances.push_back({600.0, 600.0, 600.0});
    mix.weights.push_back(1.0);
    return mix;
}

// (W - 1) x (2 w + 1): cost scale * d^2 of a row change d.
VArray transition_array(int w, double scale = 1.0)
{
    // One row per step between neighbouring columns, so W - 1. Column c stands for a change of c -
    // w rows: with w = 5 there are 11 columns, column 5 costs 0, column 6 costs 1 and columns 0
    // and 10 cost 25, each times the scale.
    VArray a(W - 1, 2 * w + 1);
    for (int r = 0; r < W - 1; ++r)
        for (int c = 0; c <= 2 * w; ++c)
            a(r, c) = scale * (c - w) * (c - w);
    return a;
}

// The arrays follow one another with no count in front, so a reader has to know how many to
// expect. After a failed write the rest are skipped, and the file is closed in either case.
bool write_arrays(const QString& path, const std::vector<VArray>& arrays)
{
    VFile f(VString(path), VFile::binary_write);
    bool ok = true;
    for (const VArray& a : arrays)
        ok = ok && a.Write(f);
    f.close();
    return ok;
}

// Unlike the plain transition file, this one carries counts: the number of chains, then before
// each chain's arrays their number. The cases with too few chains or arrays are thus well-formed
// files whose counts do not fit the other models.
bool write_mixed(const QString& path, const std::vector<std::vector<VArray>>& chains)
{
    VFile f(VString(path), VFile::binary_write);
    bool ok = f.write(static_cast<int>(chains.size()));
    for (const auto& arrays : chains) {
        ok = ok && f.write(static_cast<int>(arrays.size()));
        for (const VArray& a : arrays)
            ok = ok && a.Write(f);
    }
    f.close();
    return ok;
}

bool write_colours(const QString& path, const std::vector<Mixture>& mixtures)
{
    VFile f(VString(path), VFile::binary_write);
    bool ok = true;
    for (const Mixture& m : mixtures)
        ok = ok && m.model().Write(f);
    f.close();
    return ok;
}

// A model folder of the lip finder, written by the formats' own writers.
class LipFinderModels : public ::testing::Test
{
protected:
    // Written once for the suite, as every folder takes 400 sampled mouths. Tests must leave it
    // unchanged, since those after them read the same files.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        write_folder(folder->path());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    // The ASSERT macros need a function returning void. A failing one leaves only this function,
    // and the caller goes on with an incomplete folder.
    static void write_folder(const QString& dir)
    {
        const mouth_test::Colours c;
        ASSERT_TRUE(lip_files::write_mixture(dir + "/lip_dist_100_80_open.bin", shape_mixture(true)));
        ASSERT_TRUE(lip_files::write_mixture(dir + "/lip_dist_100_80.bin", shape_mixture(false)));
        ASSERT_TRUE(lip_files::write_mixture(dir + "/lip_error_dist_qz_100_80_open.bin", error_mixture(36)));
        ASSERT_TRUE(lip_files::write_mixture(dir + "/lip_error_dist_qz_100_80.bin", error_mixture(30)));
        // An open mouth has four chains and a closed one three, so the numbers of arrays differ.
        ASSERT_TRUE(write_arrays(dir + "/lip_transition_prob_100_80_open.bin",
                                 {transition_array(5), transition_array(5), transition_array(5), transition_array(5)}));
        ASSERT_TRUE(write_arrays(dir + "/lip_transition_prob_100_80.bin",
                                 {transition_array(5), transition_array(5), transition_array(5)}));
        // The order lip, opening, skin is the only thing that tells the mixtures apart in the
        // file.
        ASSERT_TRUE(write_colours(dir + "/lip_color_models.bin",
                                  {colour_mixture(c.lip), colour_mixture(c.opening), colour_mixture(c.skin)}));
        // One array for each of the two components of the open shape mixture. The scales 0.2 and
        // 0.4 differ so that the test of mixed transitions can tell which component contributed.
        const std::vector<VArray> two = {transition_array(5, 0.2), transition_array(5, 0.4)};
        ASSERT_TRUE(write_mixed(dir + "/lip_transition_prob_mix_100_80_open.bin", {two, two, two, two}));
    }

    static QTemporaryDir* folder;
};

QTemporaryDir* LipFinderModels::folder = nullptr;

// The initial fit: the true landmarks moved by up to 1.5 pixels.
VPoint2DVec perturbed(const VPoint2DVec& truth)
{
    VPoint2DVec p = truth;
    // Only the mouth landmarks move, by at most 1.5 in x and 1.5 in y. The shift depends on the
    // index alone, so the start is the same in every run.
    for (int i = 59; i <= 76; ++i) {
        p[i].x += 1.5 * std::sin(i * 1.7);
        p[i].y += 1.5 * std::cos(i * 2.3);
    }
    return p;
}

} // namespace

TEST_F(LipFinderModels, InitReadsTheFolderAndSetsTheChainBands)
{
    VLipFinder finder(W, H);
    ASSERT_TRUE(finder.init(VString(folder->path())));
    EXPECT_TRUE(finder.is_ready());
    EXPECT_EQ(finder.colour_models.size(), 3u);
    EXPECT_EQ(finder.mixed_transitions.size(), 4u);
    // The band comes from the files: 11 columns allow changes of (11 - 1) / 2 = 5 rows either way.
    EXPECT_EQ(finder.open_chains[2].inq_chain().inq_max_state_change(), 5);
    EXPECT_EQ(finder.closed_chains[0].inq_chain().inq_max_state_change(), 5);
}

TEST_F(LipFinderModels, TransitionColumnsSetTheBandHalfWidth)
{
    struct Case {
        int columns;
        int band;
    };
    // The half width is (columns - 1) / 2 in whole numbers: 21 gives 10, 20 gives 19 / 2 = 9, and
    // a single column gives 0, a line that cannot change row.
    for (const Case c : {Case {21, 10}, Case {20, 9}, Case {1, 0}}) {
        QTemporaryDir dir;
        write_folder(dir.path());
        // Only the closed file is replaced. Another band in the open file would no longer match
        // the mixed arrays, and init would fail for that reason instead.
        VArray a(W - 1, c.columns);
        ASSERT_TRUE(write_arrays(dir.filePath("lip_transition_prob_100_80.bin"), {a, a, a}));
        VLipFinder finder(W, H);
        EXPECT_TRUE(finder.init(VString(dir.path()))) << c.columns;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(finder.closed_chains[static_cast<std::size_t>(k)].inq_chain().inq_max_state_change(), c.band)
                << c.columns;
    }
}

TEST_F(LipFinderModels, InitFailsUnlessEveryFileIsThereAndFitsTheOthers)
{
    struct Case {
        const char* what;
        void (*damage)(const QString& dir);
    };
    // Each entry spoils one thing in an otherwise complete folder, so a failed init can be put
    // down to that one file or its size.
    const Case cases[] = {
        {"open transitions missing", [](const QString& d) { QFile::remove(d + "/lip_transition_prob_100_80_open.bin"); }},
        {"closed transitions missing", [](const QString& d) { QFile::remove(d + "/lip_transition_prob_100_80.bin"); }},
        {"colour models missing", [](const QString& d) { QFile::remove(d + "/lip_color_models.bin"); }},
        {"mixed transitions missing",
         [](const QString& d) { QFile::remove(d + "/lip_transition_prob_mix_100_80_open.bin"); }},
        {"a shape model missing", [](const QString& d) { QFile::remove(d + "/lip_dist_100_80_open.bin"); }},
        {"only two closed transition arrays",
         [](const QString& d) {
             write_arrays(d + "/lip_transition_prob_100_80.bin", {transition_array(5), transition_array(5)});
         }},
        {"transition arrays of W - 2 rows",
         [](const QString& d) {
             // 98 rows instead of 99, with the right 11 columns, so only the row count can be the
             // cause.
             const VArray short_array(W - 2, 11);
             write_arrays(d + "/lip_transition_prob_100_80_open.bin", {short_array, short_array, short_array, short_array});
         }},
        {"mixed transitions for three chains",
         [](const QString& d) {
             const std::vector<VArray> two = {transition_array(5), transition_array(5)};
             write_mixed(d + "/lip_transition_prob_mix_100_80_open.bin", {two, two, two});
         }},
        {"one mixed array per chain for two components",
         [](const QString& d) {
             const std::vector<VArray> one = {transition_array(5)};
             write_mixed(d + "/lip_transition_prob_mix_100_80_open.bin", {one, one, one, one});
         }},
        {"mixed arrays of another band",
         [](const QString& d) {
             // Nine columns give a band of 4, while the open chains have 5. Each array is sound by
             // itself, and only the comparison between the two files shows the mismatch.
             const std::vector<VArray> two = {transition_array(4), transition_array(4)};
             write_mixed(d + "/lip_transition_prob_mix_100_80_open.bin", {two, two, two, two});
         }},
        {"two colour mixtures", [](const QString& d) {
             const mouth_test::Colours c;
             write_colours(d + "/lip_color_models.bin", {colour_mixture(c.lip), colour_mixture(c.skin)});
         }},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps one case's damage out of the next.
        QTemporaryDir dir;
        write_folder(dir.path());
        c.damage(dir.path());
        VLipFinder finder(W, H);
        EXPECT_FALSE(finder.init(VString(dir.path()))) << c.what;
        EXPECT_FALSE(finder.is_ready()) << c.what;
    }
    QTemporaryDir empty;
    // Two different failures: a folder that exists but holds no files, and a path that does not
    // exist.
    VLipFinder finder(W, H);
    EXPECT_FALSE(finder.init(VString(empty.path())));
    EXPECT_FALSE(finder.init(VString(empty.filePath("absent"))));
    // A finder that did not load answers with its input.
    std::mt19937 rng(1);
    const mouth_test::Mouth m = random_mouth(rng, true);
    const VPoint2DVec in = perturbed(m.landmarks());
    const VPoint2DVec out = finder.find_lips(mouth_test::draw(m, 180, 200, true), in, true);
    for (int i = 0; i < 77; ++i)
        EXPECT_EQ(out[i].y, in[i].y);
}

TEST_F(LipFinderModels, FindLipsPutsTheMouthPointsOnTheDrawnCurves)
{
    VLipFinder finder(W, H);
    ASSERT_TRUE(finder.init(VString(folder->path())));
    struct Case {
        bool open;
        bool colour;
        unsigned seed;
    };
    // Both mouth states, each with and without colour, so that the open and closed chains and the
    // colour and grey frames are all run.
    const Case cases[] = {{true, true, 31}, {false, true, 32}, {true, false, 33}, {false, false, 34}};
    for (const Case& c : cases) {
        std::mt19937 rng(c.seed);
        const mouth_test::Mouth m = random_mouth(rng, c.open);
        const VImage photo = mouth_test::draw(m, 180, 200, c.colour, mouth_test::Colours(), 4.0);
        const VPoint2DVec truth = m.landmarks();
        const VPoint2DVec input = perturbed(truth);
        const VPoint2DVec found = finder.find_lips(photo, input, c.open);
        ASSERT_EQ(found.size(), 77);
        const std::string label = std::string(c.open ? "open" : "closed") + (c.colour ? " colour" : " grey");
        // Distance to a curve, sampled every 0.01 pixel between the corners.
        auto off = [&](int i, std::initializer_list<double (mouth_test::Mouth::*)(double) const> curves) {
            // Brute force over the samples of the curves given, keeping the smallest distance. The
            // samples lie on the curve, so the result can be slightly more than the true distance
            // but not less, and the limit of 2 pixels is not loosened by the sampling.
            double best = 1e300;
            for (auto curve : curves)
                for (double x = m.x_at(-1.0); x <= m.x_at(1.0); x += 0.01)
                    best = std::min(best, std::hypot(found[i].x - x, found[i].y - (m.*curve)(x)));
            return best;
        };
        using M = mouth_test::Mouth;
        for (int i = 60; i <= 64; ++i)
            EXPECT_LE(off(i, {&M::outer_upper}), 2.0) << label << " landmark " << i;
        for (int i = 72; i <= 76; ++i)
            EXPECT_LE(off(i, {&M::outer_lower}), 2.0) << label << " landmark " << i;
        for (int i = 66; i <= 68; ++i)
            EXPECT_LE(off(i, {&M::inner_upper}), 2.0) << label << " landmark " << i;
        for (int i = 69; i <= 71; ++i)
            EXPECT_LE(off(i, {&M::inner_lower}), 2.0) << label << " landmark " << i;
        // Both outer curves end at the corners, so a corner may lie near either of them.
        for (int i : {59, 65})
            EXPECT_LE(off(i, {&M::outer_upper, &M::outer_lower}), 2.0)
                << label << " corner " << i << " at " << found[i].x << ", " << found[i].y;
        // A closed mouth has one inner line, shared by both lips. The lower points are numbered
        // the opposite way, so the pairs are 66 and 71, 67 and 70, 68 and 69, and they must be
        // equal, not just close.
        if (!c.open)
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(found[66 + i].x, found[71 - i].x) << label;
                EXPECT_EQ(found[66 + i].y, found[71 - i].y) << label;
            }
        // The points outside the mouth come back where they were.
        for (int i = 0; i < 77; ++i)
            if (i < 59 || i > 76) {
                // Compared with the input, not the truth. The small tolerance leaves room for
                // rounding, should these points pass through the frame's transform and back.
                EXPECT_NEAR(found[i].x, input[i].x, 1e-9) << label << " landmark " << i;
                EXPECT_NEAR(found[i].y, input[i].y, 1e-9) << label << " landmark " << i;
            }
    }
}

TEST_F(LipFinderModels, ShapesWithoutAMouthFrameComeBackAsTheyAre)
{
    VLipFinder finder(W, H);
    ASSERT_TRUE(finder.init(VString(folder->path())));
    std::mt19937 rng(2);
    const mouth_test::Mouth m = random_mouth(rng, true);
    const VImage photo = mouth_test::draw(m, 180, 200, true);
    VPoint2DVec short_shape = m.landmarks(), coincident = m.landmarks();
    // One point too few for the 77-point layout. The other shape has both mouth corners in the
    // same place, so there is no width or direction to build a frame from.
    short_shape.resize(76);
    coincident[65] = coincident[59];
    for (const VPoint2DVec& in : {short_shape, coincident}) {
        const VPoint2DVec out = finder.find_lips(photo, in, true);
        ASSERT_EQ(out.size(), in.size());
        for (int i = 0; i < in.size(); ++i)
            EXPECT_EQ(out[i].y, in[i].y);
    }
}

TEST(VLipFinder, BlockingNearALineFollowsItsColumnRule)
{
    VLipFinder finder(W, H);
    VArrayInt line(1, W);
    for (int x = 0; x < W; ++x)
        line.set(x, 40);
    // Expected to start at zero, as the rows outside the blocked band are compared with 0.0 below.
    VArray o(H, W);
    finder.block_near_line(line, o);
    struct Case {
        int column;
        bool above; // rows 35 ... 40 blocked
        bool below; // rows 41 ... 45 blocked
    };
    // The columns sit on both sides of each limit. Rows from 5 above the line to the line itself
    // are blocked in columns 6 to 94, and the 5 rows below it only in columns 21 to 79. The
    // margins are not symmetric: 6 columns are free on the left and 5 on the right.
    const Case cases[] = {{0, false, false}, {5, false, false}, {6, true, false}, {20, true, false},
                          {21, true, true},  {79, true, true},  {80, true, false}, {94, true, false},
                          {95, false, false}, {99, false, false}};
    for (const Case& c : cases) {
        for (int r = 35; r <= 40; ++r)
            EXPECT_EQ(o(r, c.column) == 1e10, c.above) << "column " << c.column << " row " << r;
        for (int r = 41; r <= 45; ++r)
            EXPECT_EQ(o(r, c.column) == 1e10, c.below) << "column " << c.column << " row " << r;
        // One row beyond the band on each side, 40 - 6 and 40 + 6, has to stay untouched.
        EXPECT_EQ(o(34, c.column), 0.0);
        EXPECT_EQ(o(46, c.column), 0.0);
    }
}

TEST_F(LipFinderModels, MixedTransitionsLeaveOutComponentsOfSmallWeight)
{
    VLipFinder finder(W, H);
    ASSERT_TRUE(finder.init(VString(folder->path())));
    struct Case {
        double t0, t1;
        double expected; // at row 0, column w + 1 (a change of 1 row)
    };
    // A weight of 0.001 is left out, so the second case gives 0.2 and not 0.2004. A weight of
    // 0.0011 counts, and the third gives 0.00022 + 0.39956 = 0.39978. The cut-off lies between
    // these two weights.
    const Case cases[] = {{0.5, 0.5, 0.5 * 0.2 + 0.5 * 0.4}, {1.0, 0.001, 0.2}, {0.0011, 0.9989, 0.0011 * 0.2 + 0.9989 * 0.4}};
    for (const Case& c : cases) {
        VArray t(2, 1);
        t(0) = c.t0;
        t(1) = c.t1;
        const VArray mixed = finder.inq_mixed_transitions(2, t);
        ASSERT_EQ(mixed.inq_no_rows(), W - 1);
        // Column 6 is a change of one row, where the squared change is 1 and the cost is simply
        // each array's scale.
        EXPECT_NEAR(mixed(0, 6), c.expected, 1e-12);
    }
}

TEST(VLipPointPlacer, PicksHaveIncreasingColumnsAndAnEmptyWindowKeepsTheLandmark)
{
    VLipPointPlacer placer(W, H);
    VArrayInt line(1, W);
    // A shallow parabola with row 30 at column 50 and row 40 at column 0. Its row varies, so a
    // pick that took its y from the mean instead of the line would be noticed.
    for (int x = 0; x < W; ++x)
        line.set(x, 30 + static_cast<int>(std::lround(0.004 * (x - 50) * (x - 50))));
    VArray mean(6, 1), cov(6, 6);
    // The mean holds x and y in turn, so point k has its x at 2 * k and its y at 2 * k + 1. The
    // variances 16 and 25 are standard deviations of 4 columns and 5 rows.
    const double xs[3] = {25, 50, 75};
    for (int k = 0; k < 3; ++k) {
        mean(2 * k) = xs[k];
        mean(2 * k + 1) = 30;
        cov(2 * k, 2 * k) = 16;
        cov(2 * k + 1, 2 * k + 1) = 25;
    }
    const VPoint2DVec picks = placer.pick_three_points(line, VProbModelMVarGauss(mean, cov), 10.0);
    ASSERT_EQ(picks.size(), 3);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(picks[k].valid) << k;
        // Picks sit on whole columns, so the cast loses nothing and y must be the line's row
        // there.
        EXPECT_EQ(picks[k].y, line.inq(static_cast<int>(picks[k].x)));
    }
    EXPECT_LT(picks[0].x, picks[1].x);
    EXPECT_LT(picks[1].x, picks[2].x);
    // A point whose window lies past the frame's right edge finds no column.
    mean(4) = 140;
    // Element 4 is the x of the third point, now 41 columns beyond the last column, 99. The model
    // is built anew because the mean has changed.
    const VPoint2DVec none = placer.pick_three_points(line, VProbModelMVarGauss(mean, cov), 10.0);
    EXPECT_FALSE(none[2].valid);
}

TEST(VLipFinder, MouthsWithoutColourVariationTakeTheGreyFrame)
{
    VLipFinder finder(W, H);
    std::mt19937 rng(9);
    const mouth_test::Mouth m = random_mouth(rng, true);
    struct Case {
        const char* what;
        VImage photo;
        int layers;
    };
    // The last photo has three layers but no colour in them, so the choice has to depend on the
    // pixel values and not on the layer count.
    const Case cases[] = {{"colour", mouth_test::draw(m, 180, 200, true), 3},
                          {"grey", mouth_test::draw(m, 180, 200, false), 1},
                          {"grey in three layers", mouth_test::draw(m, 180, 200, false).gray_to_rgb(), 1}};
    for (const Case& c : cases) {
        VImage frame;
        VPoint2DVec points;
        VTransform2DAff t;
        ASSERT_TRUE(finder.normalise_mouth(c.photo, m.landmarks(), frame, points, t)) << c.what;
        EXPECT_EQ(frame.inq_no_layers(), c.layers) << c.what;
        EXPECT_EQ(frame.inq_no_rows(), H);
        EXPECT_EQ(frame.inq_no_cols(), W);
        // The corners map to one column outside the frame on each side, -1 and 100, so columns 0
        // to 99 lie strictly between them.
        EXPECT_NEAR(points[59].x, -1.0, 1e-9);
        EXPECT_NEAR(points[65].x, W, 1e-9);
    }
}
