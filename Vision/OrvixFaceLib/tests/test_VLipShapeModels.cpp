/*
 * Checks that VLipShapeModels loads its four mixture files, refuses unusable ones and answers its
 * prior queries correctly. The fixture builds known mixtures around one synthetic mouth and writes
 * them to a temporary folder, from which a test's models are initialised. Expected weights and
 * means are then recomputed by brute force from the same in-memory mixtures, so these must stay in
 * step with the files. Two tests damage one file at a time and rewrite the set before each case.
 * The query tests run tables of cases that pair a query with the shape vector entries it should
 * cover.
 */
#include "Vision/OrvixFaceLib/Mouth/VLipShapeModels.h"

#include "Vision/OrvixFaceLib/tests/LipModelFiles.h"
#include "Vision/OrvixFaceLib/tests/MouthTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;
using lip_files::Mixture;

namespace {

std::vector<double> as_vector(const VArray& a)
{
    std::vector<double> v;
    for (int i = 0; i < a.inq_no_elements(); ++i)
        v.push_back(a(i));
    return v;
}

// Both ends are included: range(2, 11) has ten values, and a last below first gives an empty list.
std::vector<int> range(int first, int last)
{
    std::vector<int> r;
    for (int i = first; i <= last; ++i)
        r.push_back(i);
    return r;
}

// The four model files of a 100 x 80 frame, three components each.
class LipShapeModelFiles : public ::testing::Test
{
protected:
    // Runs before each test on a fresh fixture object. The order matters: the landmarks come
    // first, the shape mixtures are built from them, and the files are written last, when the
    // weights are final.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        mouth.cx = 50.0;
        mouth.cy = 36.0;
        mouth.half_width = 50.5;
        mouth.gap = 6.0;
        frame_points = mouth.landmarks();
        // The open shape vector has 36 entries and the closed one 30; the closed form has a single
        // inner line and so lacks the six entries of the second.
        const std::vector<double> open_base = as_vector(VLipShapeModels::inq_shape_vector(frame_points, true));
        const std::vector<double> closed_base = as_vector(VLipShapeModels::inq_shape_vector(frame_points, false));
        dist_open = lip_files::make_mixture(36, 3, open_base, 3.0);
        dist_closed = lip_files::make_mixture(30, 3, closed_base, 3.0);
        // The open and closed error mixtures get different base values, 0.5 and -0.5, so a query
        // that took its means from the wrong one would miss the expected numbers.
        error_open = lip_files::make_mixture(36, 3, std::vector<double>(36, 0.5), 1.0);
        error_closed = lip_files::make_mixture(30, 3, std::vector<double>(30, -0.5), 1.0);
        // Unequal weights, in opposite order for open and closed, make a swapped file or a
        // permuted component visible in the results.
        dist_open.weights = {0.5, 0.3, 0.2};
        dist_closed.weights = {0.2, 0.3, 0.5};
        write_all();
    }

    // Puts back all four files from the fixture's mixtures, which undoes any damage a previous
    // case did. ASSERT_TRUE needs a void function, and a failure leaves this helper without ending
    // the calling test.
    void write_all()
    {
        // The file names carry the frame size, columns first, and must agree with the (100, 80)
        // given to VLipShapeModels. The "_open" suffix marks the 36-entry files.
        ASSERT_TRUE(lip_files::write_mixture(path("lip_dist_100_80_open.bin"), dist_open));
        ASSERT_TRUE(lip_files::write_mixture(path("lip_dist_100_80.bin"), dist_closed));
        ASSERT_TRUE(lip_files::write_mixture(path("lip_error_dist_qz_100_80_open.bin"), error_open));
        ASSERT_TRUE(lip_files::write_mixture(path("lip_error_dist_qz_100_80.bin"), error_closed));
    }

    QString path(const char* name) const { return dir.filePath(name); }

    // Responsibilities of a shape mixture at s, brute force, floored.
    static std::vector<double> responsibilities(const Mixture& m, const std::vector<double>& s)
    {
        // Works with log weight plus log density, since the densities of 30 or 36 entries can be
        // too small for a double. Three components are assumed, as the fixture makes them.
        std::vector<double> r;
        double top = -1e300;
        for (int c = 0; c < 3; ++c) {
            r.push_back(std::log(m.weights[c]) + m.log_density(c, s, range(0, m.dims() - 1)));
            top = std::max(top, r.back());
        }
        // Subtracting the largest log value makes the largest term exp(0) = 1, so the sum cannot
        // be zero. Logs of -1000, -1002 and -1050 become 1, 0.135 and 2e-22, hence shares of about
        // 0.881, 0.119 and 1.7e-22.
        double sum = 0.0;
        for (double& v : r)
            sum += (v = std::exp(v - top));
        // The floor is applied after normalising and the shares are not normalised again, so their
        // sum may slightly exceed 1. In the example above the third share becomes 1e-6.
        for (double& v : r)
            v = std::max(v / sum, 1e-6);
        return r;
    }

    // Deleted with its contents when the fixture object goes, so a test cannot see files left by
    // another.
    QTemporaryDir dir;
    mouth_test::Mouth mouth;
    VPoint2DVec frame_points;
    Mixture dist_open, dist_closed, error_open, error_closed;
};

} // namespace

// The folder may be given with or without a final slash; both forms must find the files. The
// dimensions also show that the open and closed files were not exchanged.
TEST_F(LipShapeModelFiles, InitReadsTheFourFilesWithOrWithoutTrailingSeparator)
{
    for (const QString& folder : {dir.path(), dir.path() + "/"}) {
        VLipShapeModels models(100, 80);
        EXPECT_TRUE(models.init(VString(folder))) << folder.toStdString();
        ASSERT_NE(models.inq_shape_mixture(true), nullptr);
        EXPECT_EQ(models.inq_shape_mixture(true)->inq_no_dims(), 36);
        EXPECT_EQ(models.inq_error_mixture(false)->inq_no_dims(), 30);
    }
}

// One faulty file must fail the whole set, yet mixtures that could be read stay available: the
// closed error mixture is null only in the case where its own file is missing.
TEST_F(LipShapeModelFiles, InitFailsOnMissingDamagedOrMismatchedFiles)
{
    struct Case {
        const char* what;
        const char* file;
        int action; // 0 remove, 1 truncate, 2 two components, 3 wrong dimension
        bool closed_error_read;
    };
    const Case cases[] = {
        {"closed error file missing", "lip_error_dist_qz_100_80.bin", 0, false},
        {"open shape file missing", "lip_dist_100_80_open.bin", 0, true},
        {"open error file truncated", "lip_error_dist_qz_100_80_open.bin", 1, true},
        {"closed error with fewer components", "lip_error_dist_qz_100_80.bin", 2, true},
        {"closed shape over 36 dimensions", "lip_dist_100_80.bin", 3, true},
    };
    // Restoring the files first means that a case differs from a good set in one file, so the
    // refusal can be put down to that file.
    for (const Case& c : cases) {
        write_all();
        const QString file = path(c.file);
        if (c.action == 0) {
            QFile::remove(file);
        } else if (c.action == 1) {
            // The file object closes at the end of this branch, before init opens the same file.
            // Half the length cuts the data off in the middle of the mixture.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.resize(f.size() / 2);
        } else if (c.action == 2) {
            // Means, variances and weights are shortened together and the weights still sum to 1.
            // The file is a valid mixture by itself and is refused because the other three have
            // three components.
            Mixture two = error_closed;
            two.means.pop_back();
            two.variances.pop_back();
            two.weights = {0.5, 0.5};
            ASSERT_TRUE(lip_files::write_mixture(file, two));
        } else {
            // A well-formed mixture of 36 entries under the closed name, where 30 are expected.
            Mixture wide = lip_files::make_mixture(36, 3, std::vector<double>(36, 1.0), 1.0);
            ASSERT_TRUE(lip_files::write_mixture(file, wide));
        }
        VLipShapeModels models(100, 80);
        EXPECT_FALSE(models.init(VString(dir.path()))) << c.what;
        EXPECT_FALSE(models.is_loaded()) << c.what;
        EXPECT_EQ(models.inq_error_mixture(false) != nullptr, c.closed_error_read) << c.what;
        // The open shape file may be intact, as in the first case, but a query on a set that
        // failed to load must still give an empty result.
        EXPECT_TRUE(models.inq_component_weights(frame_points, true).is_empty()) << c.what;
    }
    VLipShapeModels models(100, 80);
    EXPECT_FALSE(models.init(VString(dir.filePath("absent"))));
}

// Mixture files that read but whose components have no density to condition
// or marginalise: the queries would invert a covariance that has no inverse.
// The first and last cases are the forms two fuzzed open shape files took
// (covariance bytes overwritten), which crashed the position priors: the
// Cholesky factor reads one triangle, so the far-from-symmetric covariance
// passed it while its marginals had no inverse.
TEST_F(LipShapeModelFiles, InitRefusesComponentsWithoutADensity)
{
    struct Case {
        const char* what;
        const char* file;
        int action; // 0 negative variance, 1 NaN mean, 2 only an inverse covariance, 3 one entry off
    };
    const Case cases[] = {
        {"open shape covariance not positive definite", "lip_dist_100_80_open.bin", 0},
        {"closed error mean not finite", "lip_error_dist_qz_100_80.bin", 1},
        {"closed shape component with only an inverse", "lip_dist_100_80.bin", 2},
        {"open shape covariance far from symmetric", "lip_dist_100_80_open.bin", 3},
    };
    for (const Case& c : cases) {
        write_all();
        // The file name decides which fixture mixture the case starts from, so the table needs no
        // separate column for it.
        const bool open = QString(c.file).endsWith("_open.bin");
        const bool error = QString(c.file).startsWith("lip_error");
        // A copy, so the damage does not reach the fixture's own mixtures, which write_all needs
        // intact for the next case.
        Mixture m = open ? (error ? error_open : dist_open) : (error ? error_closed : dist_closed);
        if (c.action == 0)
            m.variances[1][4] = -2.0;
        if (c.action == 1)
            m.means[2][0] = std::nan("");
        // Built after the negative variance or NaN was put in, so the model carries it. The last
        // two actions work later: one on this model, the other on the bytes of the written file.
        VProbModelMixGauss model = m.model();
        if (c.action == 2) {
            // inq_gaussian is read into a local object, so the changed component has to be put
            // back with set_gaussian. The inverse is fetched before it is set, while the component
            // still has its covariance.
            VProbModelMVarGauss g = model.inq_gaussian(1);
            const VArray inverse = g.inq_inverse_covariance();
            g.set_inverse_covariance(inverse, 0.0);
            model.set_gaussian(1, g);
        }
        // Written from the model and not through write_mixture, because the component with only an
        // inverse exists in the model and not in the Mixture.
        ASSERT_TRUE(model.Write(VString(path(c.file)))) << c.what;
        if (c.action == 3) {
            // Entry (3, 5) of component 1's covariance, its transpose left at 0: the
            // file holds the component count, then per component three arrays (an
            // int32 dimension count of 5, five int32 extents, the doubles) and a
            // double log-determinant.
            const int d = m.dims();
            // An array header takes 4 + 5 * 4 = 24 bytes. For d = 36 a component takes 3 * 24 + 8
            // * (36 + 2 * 1296) + 8 = 21104 bytes.
            const qint64 array_header = 24;
            const qint64 component = 3 * array_header + 8 * (d + 2 * d * d) + 8;
            // Skips the component count, component 0, the mean of component 1 and the covariance's
            // header. The first index runs fastest, so entry (3, 5) is number 3 + 5 * 36 = 183.
            // The offset is 4 + 21104 + 24 + 288 + 24 + 1464 = 22908.
            const qint64 at = 4 + component + array_header + 8 * d + array_header + 8 * (3 + 5 * d);
            // Leaving this block closes the file and flushes the eight bytes, which must happen
            // before init reads it. The file's length does not change.
            QFile f(path(c.file));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(at));
            const double far = 2.4512839673949755e+198;
            ASSERT_EQ(f.write(reinterpret_cast<const char*>(&far), 8), 8);
        }
        VLipShapeModels models(100, 80);
        EXPECT_FALSE(models.init(VString(dir.path()))) << c.what;
        EXPECT_FALSE(models.is_loaded()) << c.what;
        EXPECT_TRUE(models.inq_component_weights(frame_points, true).is_empty()) << c.what;
    }
    // Control: with the files restored the same call succeeds, so the refusals above came from the
    // damage.
    write_all();
    VLipShapeModels models(100, 80);
    EXPECT_TRUE(models.init(VString(dir.path())));
}

TEST_F(LipShapeModelFiles, ComponentWeightsAreTheFlooredResponsibilities)
{
    VLipShapeModels models(100, 80);
    ASSERT_TRUE(models.init(VString(dir.path())));
    // Open and closed use different mixtures and vector lengths, so both paths are compared with
    // the brute-force result.
    for (bool open : {true, false}) {
        const Mixture& m = open ? dist_open : dist_closed;
        const std::vector<double> s = as_vector(VLipShapeModels::inq_shape_vector(frame_points, open));
        const std::vector<double> expected = responsibilities(m, s);
        const VArray got = models.inq_component_weights(frame_points, open);
        ASSERT_EQ(got.inq_no_elements(), 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got(c), expected[c], 1e-9 + 1e-9 * expected[c]) << "open " << open << " component " << c;
    }
    // Far from every component but the first: the others underflow to 1e-6.
    VPoint2DVec far = frame_points;
    // Landmarks 59 to 76 are shifted by -60, 60 and 0 pixels in turn: i = 59 gives (2 - 1) * -60 =
    // -60, i = 60 gives 60 and i = 61 gives 0.
    for (int i = 59; i <= 76; ++i)
        far[i].y += (i % 3 - 1) * -60.0;
    const VArray w = models.inq_component_weights(far, true);
    // The floor stores the constant itself, so an exact comparison is valid. At most two of three
    // shares can be floored, as the largest is at least 1/3.
    int floored = 0;
    for (int c = 0; c < 3; ++c)
        floored += w(c) == 1e-6 ? 1 : 0;
    EXPECT_EQ(floored, 2);
}

// A position prior predicts some entries of the shape vector from the rest. Its component weights
// must come from the density of the observed entries alone, and the predicted entries must not
// influence them.
TEST_F(LipShapeModelFiles, PositionPriorsConditionOnTheOtherPoints)
{
    VLipShapeModels models(100, 80);
    ASSERT_TRUE(models.init(VString(dir.path())));
    // The queries differ in their parameters, so lambdas without captures wrap them into one
    // function pointer type.
    struct Case {
        const char* what;
        bool open;
        std::vector<int> predicted;
        VProbModelMixGauss (*query)(const VLipShapeModels&, const VPoint2DVec&);
    };
    // Entries 0, 1 and 12, 13 are the corners. They are observed in these cases except for the
    // inner upper line, which predicts them along with its own entries 14 to 19.
    const Case cases[] = {
        {"outer upper, open", true, range(2, 11),
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_outer_upper_position(p, true); }},
        {"outer upper, closed", false, range(2, 11),
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_outer_upper_position(p, false); }},
        {"inner upper", true, {0, 1, 12, 13, 14, 15, 16, 17, 18, 19},
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_inner_upper_position(p); }},
        {"inner lower", true, range(20, 25),
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_inner_lower_position(p); }},
        {"closed line", false, range(14, 19),
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_closed_line_position(p); }},
        {"outer lower, open", true, range(26, 35),
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_outer_lower_position(p, true); }},
        {"outer lower, closed", false, range(20, 29),
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_outer_lower_position(p, false); }},
    };
    // Two landmarks are moved so that the query point is not the very shape the mixtures were
    // built from.
    VPoint2DVec p = frame_points;
    p[62].y += 1.5;
    p[74].y -= 2.0;
    for (const Case& c : cases) {
        const Mixture& m = c.open ? dist_open : dist_closed;
        const std::vector<double> s = as_vector(VLipShapeModels::inq_shape_vector(p, c.open));
        // Everything not predicted is observed: the open outer upper case predicts 10 of 36
        // entries and conditions on the other 26.
        std::vector<int> observed;
        for (int i = 0; i < m.dims(); ++i)
            if (std::find(c.predicted.begin(), c.predicted.end(), i) == c.predicted.end())
                observed.push_back(i);
        std::vector<double> w;
        double top = -1e300;
        for (int k = 0; k < 3; ++k) {
            w.push_back(std::log(m.weights[k]) + m.log_density(k, s, observed));
            top = std::max(top, w.back());
        }
        // Normalised as in responsibilities but without the floor: position priors are expected to
        // carry the plain shares.
        double sum = 0.0;
        for (double& v : w)
            sum += (v = std::exp(v - top));
        const VProbModelMixGauss prior = c.query(models, p);
        // The prior covers just the predicted entries, in the order of the list, so its element j
        // belongs to entry predicted[j].
        ASSERT_EQ(prior.inq_no_dims(), static_cast<int>(c.predicted.size())) << c.what;
        const VArray weights = prior.inq_weights().inq_probabilities();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(weights(k), w[k] / sum, 1e-9) << c.what << " component " << k;
            // Diagonal covariances: the conditional mean is the component's own.
            const VArray mean = prior.inq_mean(static_cast<unsigned>(k));
            for (std::size_t j = 0; j < c.predicted.size(); ++j)
                EXPECT_NEAR(mean(static_cast<int>(j)), m.means[k][c.predicted[j]], 1e-9) << c.what;
        }
    }
}

// A shape prior takes the means of the error mixture and the weights of the shape mixture, joined
// by component number. This is why init insists on equal component counts.
TEST_F(LipShapeModelFiles, ShapePriorsAreMovedMarginalsWeightedByResponsibilities)
{
    VLipShapeModels models(100, 80);
    ASSERT_TRUE(models.init(VString(dir.path())));
    struct Case {
        const char* what;
        bool open;
        std::vector<int> kept;
        bool moved;
        VProbModelMixGauss (*query)(const VLipShapeModels&, const VPoint2DVec&);
    };
    // The line priors are moved by the current shape, while the two corner queries return offsets
    // and stay unmoved. Line priors include the corner entries, so the closed outer upper line
    // keeps 0 to 13 here but predicts just 2 to 11 as a position.
    const Case cases[] = {
        {"outer upper, closed", false, range(0, 13), true,
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_outer_upper_shape(p, false); }},
        {"inner upper", true, {0, 1, 12, 13, 14, 15, 16, 17, 18, 19}, true,
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_inner_upper_shape(p); }},
        {"inner lower", true, {0, 1, 12, 13, 20, 21, 22, 23, 24, 25}, true,
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_inner_lower_shape(p); }},
        {"closed line", false, {0, 1, 12, 13, 14, 15, 16, 17, 18, 19}, true,
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_closed_line_shape(p); }},
        {"outer lower, open", true, {0, 1, 12, 13, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}, true,
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_outer_lower_shape(p, true); }},
        {"left corner, open", true, {0, 1}, false,
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_left_corner_offset(p, true); }},
        {"right corner, closed", false, {12, 13}, false,
         [](const VLipShapeModels& m, const VPoint2DVec& p) { return m.inq_right_corner_offset(p, false); }},
    };
    for (const Case& c : cases) {
        const Mixture& error = c.open ? error_open : error_closed;
        const std::vector<double> s = as_vector(VLipShapeModels::inq_shape_vector(frame_points, c.open));
        // Responsibilities use the full shape vector, not just the kept entries, and they are
        // floored.
        const std::vector<double> r = responsibilities(c.open ? dist_open : dist_closed, s);
        const VProbModelMixGauss prior = c.query(models, frame_points);
        ASSERT_EQ(prior.inq_no_dims(), static_cast<int>(c.kept.size())) << c.what;
        const VArray weights = prior.inq_weights().inq_probabilities();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(weights(k), r[k], 1e-9) << c.what;
            const VArray mean = prior.inq_mean(static_cast<unsigned>(k));
            for (std::size_t j = 0; j < c.kept.size(); ++j) {
                // Maps the prior's element back to the shape vector: for the inner lower line j =
                // 4 is entry 20, whose expected mean is the error mean plus s[20].
                const int e = c.kept[j];
                EXPECT_NEAR(mean(static_cast<int>(j)), error.means[k][e] + (c.moved ? s[e] : 0.0), 1e-9)
                    << c.what << " entry " << e;
            }
        }
    }
}
