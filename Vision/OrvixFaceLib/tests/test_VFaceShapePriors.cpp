/*
 * Checks the 77-point face shape tables, the features computed from them, the priors file that can
 * complete them, and the head pose found from the pose model. VFaceFeatures reads whichever priors
 * were last installed, so that installed object is state shared by the tests, and the fixture sets
 * and clears it around each of its tests. The file tests fill the gaps in the built-in tables,
 * write them, read them back, then damage single fields of the bytes and expect a refusal. The
 * pose test projects the model with OpenCV and expects the same angles back.
 */
#include "Vision/OrvixFaceLib/Landmarks/FaceHeadPose.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapePriors.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DVector.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Utility/tests/FileSizeLimitSupport.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// The program's own points and nothing from a file, for the test's length.
class ShapePriorsTest : public ::testing::Test
{
protected:
    // The installed priors are process-wide, so a test that installs others, as the round trip
    // does, would leak them into the next test without this fresh copy.
    void SetUp() override { VFaceShapePriors::install(std::make_shared<VFaceShapePriors>(VFaceShapePriors::builtin())); }
    void TearDown() override { VFaceShapePriors::install(nullptr); }
};

// Complete tables: the program's points where it has them, seeded made-up points
// elsewhere (a test's stand-in for trained constants).
VFaceShapePriors complete_priors()
{
    // The seed is fixed, so two calls give identical tables. Valid points must keep their values,
    // because a priors file that disagrees with a built-in point is refused on reading.
    VFaceShapePriors priors = VFaceShapePriors::builtin();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (int t = 0; t < VFaceShapePriors::table_count; ++t) {
        const auto table = static_cast<VFaceShapePriors::Table>(t);
        std::vector<VPoint3D> points = priors.inq_table(table);
        // The 3-D mean is in larger units: an offset of up to 0.3 becomes up to 150 there and
        // stays 0.3 in the other tables. Those get z = 0, since their file form has no third
        // value.
        const double unit = table == VFaceShapePriors::mean_3d ? 500.0 : 1.0;
        for (VPoint3D& p : points)
            if (!p.valid)
                p = VPoint3D(u(random) * unit, u(random) * unit, table == VFaceShapePriors::mean_3d ? u(random) * unit : 0.0);
        priors.set_table(table, points);
    }
    return priors;
}

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read straight afterwards.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void put_u32(std::string& b, std::size_t at, std::uint32_t v)
{
    // Lowest byte first, whatever the machine's own order: 7 is stored as 07 00 00 00. Bytes are
    // replaced in place, so at + 4 must not exceed the string's size.
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

void put_f64(std::string& b, std::size_t at, double v)
{
    std::uint64_t bits;
    // Copying the bits keeps a NaN as it is and avoids reading a double through an integer
    // pointer.
    std::memcpy(&bits, &v, 8);
    for (int k = 0; k < 8; ++k)
        b[at + k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
}

} // namespace

TEST_F(ShapePriorsTest, MeanPositionsHoldTheGivenPointsAndMirror)
{
    const VPoint2DVec c2 = VFaceFeatures::inq_mean_stasm_internal_posns(2);
    ASSERT_EQ(c2.size(), 77);
    EXPECT_EQ(c2[6], VPoint2D(0.010334, 0.186464));
    EXPECT_TRUE(c2[6].valid);
    // Without a priors file the other points are not valid: nothing is made up.
    EXPECT_FALSE(c2[7].valid);
    // The count guards against points being added or lost: 8 of the 77 are given for category 2.
    int valid = 0;
    for (int k = 0; k < 77; ++k)
        valid += c2[k].valid ? 1 : 0;
    EXPECT_EQ(valid, 8);
    const VPoint2DVec c0 = VFaceFeatures::inq_mean_stasm_internal_posns(0);
    EXPECT_NEAR(c0[12].x, 0.153438, 1e-12);
    EXPECT_NEAR(c0[12].y, -0.102386, 1e-12);
    // 1 and 3 are mirror images point for point.
    const VPoint2DVec c1 = VFaceFeatures::inq_mean_stasm_internal_posns(1);
    const VPoint2DVec c3 = VFaceFeatures::inq_mean_stasm_internal_posns(3);
    for (int k = 0; k < 77; ++k) {
        // Mirroring swaps left and right landmarks as well as negating x, so point k of category 3
        // is compared with its mirror index in category 1, not with point k.
        const VPoint2D& m = c1[VFaceFeatures::inq_internal_mirror_index(k)];
        EXPECT_EQ(m.valid, c3[k].valid) << k;
        if (c3[k].valid) {
            EXPECT_NEAR(m.x, -c3[k].x, 1e-12) << k;
            EXPECT_NEAR(m.y, c3[k].y, 1e-12) << k;
        }
    }
    // The two values next to the range 0 to 4. Each gets its own ReportCapture, so the count of
    // one message belongs to that call alone.
    for (int bad : {5, -1}) {
        ReportCapture reports;
        EXPECT_EQ(VFaceFeatures::inq_mean_stasm_internal_posns(bad).size(), 0);
        ASSERT_EQ(reports.inq_messages().size(), 1);
        EXPECT_TRUE(reports.inq_messages()[0].contains(
            "VFaceFeatures::inq_mean_stasm_internal_posns -- pose category out of range"));
    }
}

TEST_F(ShapePriorsTest, TemplatesAndModels)
{
    const VPoint2DVec frontal = VFaceFeatures::inq_mean_frontal_internal_shape();
    EXPECT_EQ(frontal[34], VPoint2D(-0.2249, -0.1244));
    const VPoint2DVec mirrored = VFaceFeatures::inq_mean_three_quarter_internal_shape_mirrored();
    EXPECT_NEAR(mirrored[12].x, 0.4523, 1e-12);
    EXPECT_NEAR(mirrored[12].y, -0.1287, 1e-12);
    // The external shapes have 49 points where the internal ones have 77, so indices of one kind
    // must not be used in the other.
    EXPECT_EQ(VFaceFeatures::inq_mean_frontal_shape().size(), 49);
    EXPECT_EQ(VFaceFeatures::inq_mean_three_quarter_shape_mirrored().size(), 49);

    const std::vector<VPoint3D> pose = VFaceFeatures::inq_pose_model_3d();
    ASSERT_EQ(pose.size(), 77u);
    int valid = 0;
    for (std::size_t k = 0; k < pose.size(); ++k) {
        if (!pose[k].valid)
            continue;
        ++valid;
        // Point 52 is the model's origin, and the other valid points lie at negative z, so it is
        // the extreme point along that axis. A changed sign of z would turn the recovered head
        // pose round.
        if (k == 52) {
            EXPECT_EQ(pose[k].x, 0.0);
            EXPECT_EQ(pose[k].y, 0.0);
            EXPECT_EQ(pose[k].z, 0.0);
        } else {
            EXPECT_LT(pose[k].z, 0.0) << k;
        }
    }
    EXPECT_EQ(valid, 14);
    const std::vector<VPoint3D> mean3d = VFaceFeatures::inq_mean_internal_shape_3d();
    ASSERT_EQ(mean3d.size(), 77u);
    EXPECT_NEAR(mean3d[52].z, -87.192, 1e-12);
}

TEST_F(ShapePriorsTest, NormalisingTransformPlacesTheMeanFace)
{
    const VPoint2DVec mean = VFaceFeatures::inq_mean_stasm_internal_posns(2);
    const VTransform2DSim t = VFaceFeatures::inq_normalising_transform(mean, 2, 250, 1.0);
    // The eyes land near x = 88 and x = 162, which add up to 250, so they are level and symmetric
    // about the frame's centre column at 125.
    const VPoint2D eye_l = t * mean[34], eye_r = t * mean[44];
    EXPECT_NEAR(eye_l.x, 88.0, 2.0);
    EXPECT_NEAR(eye_l.y, 101.0, 2.0);
    EXPECT_NEAR(eye_r.x, 162.0, 2.0);
    EXPECT_NEAR(eye_r.y, 101.0, 2.0);
    // The same face turned, scaled and moved in a photograph lands on the same frame.
    const VTransform2DSim photo(0.3, 900.0, 400.0, 250.0);
    VPoint2DVec in_photo = mean;
    for (int k = 0; k < 77; ++k)
        in_photo[k] = photo * mean[k];
    const VTransform2DSim u = VFaceFeatures::inq_normalising_transform(in_photo, 2, 250, 1.0);
    EXPECT_NEAR((u * in_photo[34]).x, eye_l.x, 1e-6);
    EXPECT_NEAR((u * in_photo[62]).y, (t * mean[62]).y, 1e-6);
    // A scale of 2 doubles every distance from the frame's centre; size 500 doubles the frame.
    const VTransform2DSim twice = VFaceFeatures::inq_normalising_transform(mean, 2, 250, 2.0);
    // Distances are taken from the centre, 250 / 2 = 125. An eye at 88 is 37 to the left, so with
    // scale 2 it is 74 to the left, at 51.
    EXPECT_NEAR((twice * mean[34]).x - 125.0, 2.0 * (eye_l.x - 125.0), 1e-9);
    const VTransform2DSim big = VFaceFeatures::inq_normalising_transform(mean, 2, 500, 1.0);
    // Here the frame itself doubles, so the coordinates double with no centre to subtract: 162
    // becomes 324.
    EXPECT_NEAR((big * mean[44]).x, 2.0 * eye_r.x, 1e-9);
    // Warped: a size x size array.
    const VArray frame = VFaceFeatures::warp_to_normalised_frame(VArray(cv::Mat(600, 800, CV_64FC1, cv::Scalar(3.0))),
                                                                 in_photo, 2, 120, 1.0);
    EXPECT_EQ(frame.inq_no_cols(), 120);
    EXPECT_EQ(frame.inq_no_rows(), 120);
    // Wrong point counts and categories are reported; the transform stays finite.
    ReportCapture reports;
    // Ten points instead of 77, and below a category outside 0 to 4. A caller that ignores the
    // report still gets a transform it can apply without spreading NaN.
    const VTransform2DSim short_list = VFaceFeatures::inq_normalising_transform(VPoint2DVec(10), 2, 250, 1.0);
    EXPECT_TRUE(std::isfinite((short_list * VPoint2D(1.0, 1.0)).x));
    const VTransform2DSim no_category = VFaceFeatures::inq_normalising_transform(mean, 7, 250, 1.0);
    EXPECT_TRUE(std::isfinite((no_category * VPoint2D(1.0, 1.0)).x));
    EXPECT_EQ(reports.inq_messages().size(), 2);
}

TEST_F(ShapePriorsTest, PriorsFileRoundTripAndRefusals)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath("priors.bin").toStdString();
    const VFaceShapePriors complete = complete_priors();
    ASSERT_TRUE(complete.write(path));
    // Nothing complete: nothing to write.
    EXPECT_FALSE(VFaceShapePriors::builtin().write(folder.filePath("none.bin").toStdString()));

    // Reading starts from the built-in priors, so the points already valid there have to agree
    // with the file's.
    VFaceShapePriors read = VFaceShapePriors::builtin();
    ASSERT_TRUE(read.read(path));
    for (int t = 0; t < VFaceShapePriors::table_count; ++t) {
        const auto table = static_cast<VFaceShapePriors::Table>(t);
        ASSERT_TRUE(read.is_complete(table));
        // The comparison is exact because the values are stored as whole 8-byte doubles, with no
        // rounding through text.
        for (int k = 0; k < 77; ++k) {
            EXPECT_EQ(read.inq_table(table)[k].x, complete.inq_table(table)[k].x);
            EXPECT_EQ(read.inq_table(table)[k].z, complete.inq_table(table)[k].z);
        }
    }
    // Installed: every mean point valid, and the face frame fits over all of them.
    VFaceShapePriors::install(std::make_shared<VFaceShapePriors>(read));
    // Category 4 is the last in range, and without the file not all of its points could be
    // expected to be valid.
    const VPoint2DVec mean = VFaceFeatures::inq_mean_stasm_internal_posns(4);
    for (int k = 0; k < 77; ++k)
        EXPECT_TRUE(mean[k].valid) << k;

    // Damaged files: refused, the priors unchanged. Layout: 16-byte header, then the
    // first table's kind, points, dimensions at 16, 20, 24 and its values from 28.
    const std::string good = bytes_of(path);
    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Offsets follow from the layout. The first table is 2-D, so a point takes 16 bytes: point 3
    // starts at 28 + 48 = 76 and point 6 at 28 + 96 = 124. The second table's kind is at 16 + 12 +
    // 77 * 16 = 1260, and writing 0 there repeats the first table's kind. A change of layout must
    // be followed here, or the cases would damage other fields than they name.
    const Case cases[] = {
        {"magic", [](std::string& b) { b[0] = 'X'; }},
        {"version", [](std::string& b) { put_u32(b, 8, 2); }},
        {"no tables", [](std::string& b) { put_u32(b, 12, 0); }},
        {"seven tables", [](std::string& b) { put_u32(b, 12, 7); }},
        {"unknown kind", [](std::string& b) { put_u32(b, 16, 9); }},
        {"same kind twice", [](std::string& b) { put_u32(b, 16 + 12 + 77 * 16, 0); }},
        {"76 points", [](std::string& b) { put_u32(b, 20, 76); }},
        {"3-D mean category", [](std::string& b) { put_u32(b, 24, 3); }},
        {"cut short", [](std::string& b) { b.resize(b.size() - 5); }},
        {"header cut short", [](std::string& b) { b.resize(20); }},
        {"not a number", [](std::string& b) { put_f64(b, 28 + 16 * 3, std::numeric_limits<double>::quiet_NaN()); }},
        {"too large", [](std::string& b) { put_f64(b, 28 + 16 * 3, 1e5); }},
        {"disagrees with point 6", [](std::string& b) { put_f64(b, 28 + 16 * 6, 0.5); }},
        {"trailing byte", [](std::string& b) { b.push_back('\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the undamaged bytes, so one fault at a time is tested and exactly
        // one report is expected.
        std::string bytes = good;
        c.damage(bytes);
        put(path, bytes);
        VFaceShapePriors priors = VFaceShapePriors::builtin();
        ReportCapture reports;
        EXPECT_FALSE(priors.read(path));
        EXPECT_EQ(reports.inq_messages().size(), 1);
        // Some faults, such as the trailing byte, come after tables that are good in themselves.
        // The reader may therefore store nothing until the whole file has passed.
        EXPECT_FALSE(priors.is_complete(VFaceShapePriors::mean_category_2));
        EXPECT_EQ(priors.inq_table(VFaceShapePriors::mean_category_2)[6].y, 0.186464);
    }
    EXPECT_FALSE(VFaceShapePriors().read(folder.filePath("missing.bin").toStdString()));
}

// The pose model projected by OpenCV through a known rotation and back: the same angles.
TEST(FaceHeadPose, RecoversTheRotationTheModelWasProjectedWith)
{
    const std::vector<VPoint3D> model = VFaceFeatures::inq_pose_model_3d();
    const double camera[2] = {640.0, 480.0};
    // The focal length 640 equals camera[0] and the centre (320, 240) is half of both values.
    // inq_head_pose gets only those two numbers, so it has to arrive at the same camera for the
    // angles to agree.
    const cv::Matx33d intrinsic(640.0, 0.0, 320.0, 0.0, 640.0, 240.0, 0.0, 0.0, 1.0);
    // Rotation vectors: the direction is the axis and the length the angle in radians. The zero
    // vector has no axis and is the edge case.
    for (const cv::Vec3d& rotation : {cv::Vec3d(0.1, -0.3, 0.05), cv::Vec3d(-0.2, 0.25, -0.1), cv::Vec3d(0.0, 0.0, 0.0)}) {
        std::vector<cv::Point3d> object;
        std::vector<int> matched;
        for (std::size_t k = 0; k < model.size(); ++k)
            if (model[k].valid) {
                object.emplace_back(model[k].x, model[k].y, model[k].z);
                matched.push_back(static_cast<int>(k));
            }
        std::vector<cv::Point2d> projected;
        // The translation of 6 along z moves the model away from the camera along its viewing
        // axis. No distortion is passed, so this is a plain pinhole projection.
        cv::projectPoints(object, rotation, cv::Vec3d(0.1, -0.2, 6.0), intrinsic, cv::noArray(), projected);
        VPoint2DVec shape(77);
        // Indices the model has no valid point for keep a default point, and only the matched ones
        // get a projection.
        for (int k = 0; k < 77; ++k)
            shape[k] = VPoint2D();
        for (std::size_t i = 0; i < matched.size(); ++i)
            shape[matched[i]] = VPoint2D(projected[i].x, projected[i].y);
        const VRotation3DEuler found = inq_head_pose(shape, camera);
        // The expected angles go through the library's own conversion, so both sides use the same
        // order and signs of heading, attitude and bank.
        const VRotation3DEuler expected(VRotation3DQuat(VPoint3D(rotation[0], rotation[1], rotation[2])));
        EXPECT_NEAR(found.heading, expected.heading, 1e-5);
        EXPECT_NEAR(found.attitude, expected.attitude, 1e-5);
        EXPECT_NEAR(found.bank, expected.bank, 1e-5);
    }
    // A short shape and too few matched points: reported, the identity's angles.
    ReportCapture reports;
    const VRotation3DEuler short_shape = inq_head_pose(VPoint2DVec(49), camera);
    EXPECT_EQ(short_shape.heading, 0.0);
    VPoint2DVec few(77);
    for (int k : {6, 18, 21, 22, 25, 30})
        few[k] = VPoint2D(100.0 + k, 200.0 - k);
    const VRotation3DEuler too_few = inq_head_pose(few, camera);
    EXPECT_EQ(too_few.bank, 0.0);
    EXPECT_EQ(reports.inq_messages().size(), 2);
}

// A priors file whose write is cut short (a full disk; here a file-size limit within the
// new file's last buffered bytes or beyond them) is refused, and the file that was there
// stays as it was, with nothing left beside it.
TEST_F(ShapePriorsTest, PriorsWriteCutShortKeepsThePreviousFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const VFaceShapePriors complete = complete_priors();
    const QString sized = folder.filePath("sized.bin");
    ASSERT_TRUE(complete.write(sized.toStdString()));
    // The full size is needed first, since the limits below are counted back from it. The file is
    // then removed, so that the folder listing later can be expected to hold a single name.
    const rlim_t size = rlim_t(QFileInfo(sized).size());
    ASSERT_TRUE(QFile::remove(sized));

    const QString path = folder.filePath("priors.bin");
    const QByteArray previous("the priors that were there");
    for (const rlim_t cut : {rlim_t(1), rlim_t(200), rlim_t(2000)}) {
        SCOPED_TRACE(cut);
        {
            // The block closes the file, which puts the earlier contents on disk before the write
            // that is to fail.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(previous), previous.size());
        }
        {
            // With a cut of 1 only the last byte does not fit, so the failure may not show until
            // the final flush or close. A writer that checked only its earlier writes would miss
            // it. The limit's block ends before the file is read back.
            FileSizeLimitSupport::FileSizeLimit limit(size - cut);
            ASSERT_TRUE(limit.ok);
            EXPECT_FALSE(complete.write(path.toStdString()));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), previous);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // be found.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"priors.bin"});
    }
}
