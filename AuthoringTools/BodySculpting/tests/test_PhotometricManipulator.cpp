// The photometric treatment of the torso: template files written here byte by
// byte (zlib streams made by zlib) read back field by field; truncated, damaged
// and oversized records refused without a crash; missing templates and a zero
// scale unit leave the treatment unavailable with one report; the angle blend
// of exemplars on the model's own torso curves; the weights against OpenCV's
// distance transform and the detail overlay and smoothing blends against
// direct formulas.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricExemplar.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PhotometricManipulator.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurInternal.h"

#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "TorsoTemplateTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;
using namespace torso_templates;

namespace {

// A small part with seeded bytes and two curves.
PartSpec small_part(unsigned seed, double angle)
{
    std::mt19937 random(seed);
    PartSpec p;
    p.angle = angle;
    p.anchor = VPoint2D(3.5, 4.25);
    p.rows = 6;
    p.cols = 5;
    for (int i = 0; i < 6 * 5 * 3; ++i)
        p.texture.push_back(uint8_t(random()));
    for (int i = 0; i < 6 * 5; ++i)
        p.mask.push_back(uint8_t(random()));
    p.contours = {{VPoint2D(0.5, 1), VPoint2D(2, 3.25)}, {VPoint2D(4, 5), VPoint2D(1, 1), VPoint2D(0, 2)}};
    p.contours[1][1].valid = false;
    p.closed = {false, true};
    return p;
}

class TemplateFiles : public ::testing::Test
{
protected:
    QString write(const std::string& bytes, const char* name = "set.bin")
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    static VString v(const QString& s) { return VString(s); }

    QTemporaryDir folder;
};

void expect_part(const PhotometricExemplarPart& got, const PartSpec& p)
{
    EXPECT_EQ(got.area, p.area);
    EXPECT_EQ(got.angle, p.angle);
    EXPECT_EQ(got.anchor.x, p.anchor.x);
    EXPECT_EQ(got.anchor.y, p.anchor.y);
    EXPECT_EQ(got.anchor.valid, p.anchor.valid);
    ASSERT_EQ(got.texture.inq_no_rows(), p.rows);
    ASSERT_EQ(got.texture.inq_no_cols(), p.cols);
    ASSERT_EQ(got.texture.inq_no_layers(), p.layers);
    // Element (row, column, layer) at column + (row + layer x rows) x columns.
    for (int l = 0; l < p.layers; ++l)
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < p.cols; ++c)
                ASSERT_EQ(got.texture.inq(r, c, l), p.texture[std::size_t(c + (r + l * p.rows) * p.cols)]);
    ASSERT_EQ(got.mask.inq_no_layers(), 1);
    EXPECT_EQ(std::vector<uint8_t>(got.mask.inq_data_ptr(), got.mask.inq_data_ptr() + p.rows * p.cols), p.mask);
    ASSERT_EQ(got.contours.size(), int(p.contours.size()));
    for (int i = 0; i < got.contours.size(); ++i) {
        EXPECT_EQ(got.contours[i].is_closed(), bool(p.closed[std::size_t(i)]));
        ASSERT_EQ(got.contours[i].size(), int(p.contours[std::size_t(i)].size()));
        for (int k = 0; k < got.contours[i].size(); ++k) {
            EXPECT_EQ(got.contours[i].inq_point(k).x, p.contours[std::size_t(i)][std::size_t(k)].x);
            EXPECT_EQ(got.contours[i].inq_point(k).y, p.contours[std::size_t(i)][std::size_t(k)].y);
            EXPECT_EQ(got.contours[i].inq_point(k).valid, p.contours[std::size_t(i)][std::size_t(k)].valid);
        }
    }
}

} // namespace

TEST_F(TemplateFiles, RecordsReadFieldByField)
{
    const std::vector<PartSpec> parts = {small_part(1, 0.0), small_part(2, 45.0)};
    const PhotometricExemplar set(v(write(template_file(2, parts))));
    EXPECT_EQ(set.area, 2);
    ASSERT_EQ(set.parts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        expect_part(*set.parts[i], parts[i]);
}

// Every truncation and seeded random byte flips: no crash, and the parts kept
// are the ones written before the damage; a cut file reads as refused.
TEST_F(TemplateFiles, TruncatedAndFlippedFilesAreRefused)
{
    const std::vector<PartSpec> parts = {small_part(1, 0.0), small_part(2, 45.0)};
    const std::string bytes = template_file(2, parts);
    ReportCapture quiet;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        OrvixVisionLib::VFile file(v(write(bytes.substr(0, cut))), OrvixVisionLib::VFile::binary_read);
        PhotometricExemplar set;
        EXPECT_FALSE(set.read(file)) << cut;
        ASSERT_LE(set.parts.size(), 2u) << cut;
        for (std::size_t i = 0; i < set.parts.size(); ++i)
            expect_part(*set.parts[i], parts[i]);
    }
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; ++trial) {
        std::string damaged = bytes;
        for (int k = 0; k < 3; ++k)
            damaged[random() % damaged.size()] ^= char(1 + random() % 255);
        OrvixVisionLib::VFile file(v(write(damaged)), OrvixVisionLib::VFile::binary_read);
        PhotometricExemplar set;
        set.read(file);
        EXPECT_LE(set.parts.size(), 2u);
    }
}

// Records refused whole: image sizes beyond what the stream could inflate to
// (also past 32 bits), a stream inflating to fewer bytes than the size, a mask
// of three layers, a curve longer than the file, a negative part count.
TEST_F(TemplateFiles, ImpossibleRecordsAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    const PartSpec good = small_part(3, 0.0);
    const auto with_header = [&](const std::string& part) {
        std::string b;
        put_i32(b, 2);
        put_i32(b, 1);
        return b + part;
    };
    const auto part_head = [&]() {
        std::string b;
        put_i32(b, 2);
        put_f64(b, 0.0);
        put_f64(b, 0.0);
        put_f64(b, 0.0);
        put_i32(b, 0);
        return b;
    };
    {
        std::string b = part_head();
        put_image(b, 60000, 60000, 3, std::vector<uint8_t>(10, 1)); // 10.8e9 bytes claimed
        cases.push_back({"beyond 32 bits", with_header(b)});
    }
    {
        std::string b = part_head();
        put_image(b, 2000, 2000, 1, std::vector<uint8_t>(10, 1)); // more than the stream can inflate to
        cases.push_back({"beyond the stream", with_header(b)});
    }
    {
        std::string b = part_head();
        std::vector<uint8_t> short_planes(6 * 5 * 3 - 1, 7);
        put_image(b, 6, 5, 3, short_planes);
        cases.push_back({"inflates short", with_header(b)});
    }
    {
        PartSpec p = good;
        std::string b;
        put_part(b, p);
        // The mask's layer count (after area, angle, anchor and the texture record) made 3.
        std::string head = part_head();
        std::string texture;
        put_image(texture, p.rows, p.cols, 3, p.texture);
        std::string mask3;
        put_image(mask3, p.rows, p.cols, 3, std::vector<uint8_t>(std::size_t(p.rows * p.cols * 3), 9));
        cases.push_back({"mask of three layers", with_header(head + texture + mask3 + std::string(4, '\0'))});
    }
    {
        std::string b = part_head();
        put_image(b, good.rows, good.cols, 3, good.texture);
        put_image(b, good.rows, good.cols, 1, good.mask);
        put_i32(b, 1);
        put_i32(b, 0x7FFFFFFF); // points
        cases.push_back({"curve past the end", with_header(b)});
    }
    {
        std::string b;
        put_i32(b, 2);
        put_i32(b, -4);
        cases.push_back({"negative count", b});
    }
    for (const Case& k : cases) {
        ReportCapture capture;
        OrvixVisionLib::VFile file(v(write(k.bytes)), OrvixVisionLib::VFile::binary_read);
        PhotometricExemplar set;
        EXPECT_FALSE(set.read(file)) << k.name;
        EXPECT_TRUE(set.parts.empty()) << k.name;
        EXPECT_EQ(capture.count(), 1) << k.name;
    }
}

// Missing templates: one report, nothing prepared, every operation hands the
// image back; a scale unit of 0 (no face box): one report, nothing prepared.
TEST_F(TemplateFiles, MissingTemplatesOrZeroScaleLeaveTheTreatmentUnavailable)
{
    const auto model = fitted_model();
    const VRect rect(VPoint2D(100, 120), VPoint2D(300, 380));
    const VImage labels = VImage::ones_image(260, 200, 1) * 2.0;
    std::mt19937 random(9);
    VImage image(260, 200, 3);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        *image.inq_ptr(i) = uint8_t(random());
    const auto unchanged = [&](const PhotometricManipulator& m) {
        for (const VImage& out : {m.smooth_torso(image, 2.0), m.add_torso_detail(image)}) {
            ASSERT_EQ(out.inq_no_elements(), image.inq_no_elements());
            EXPECT_TRUE(std::equal(out.inq_data_ptr(), out.inq_data_ptr() + out.inq_no_elements(), image.inq_data_ptr()));
        }
    };
    {
        const ScopedDataFolder data(folder.path());
        ReportCapture capture;
        PhotometricManipulator manipulator(true);
        EXPECT_FALSE(manipulator.is_available());
        ASSERT_EQ(capture.count(), 1);
        EXPECT_TRUE(capture.last().contains("torso_female.bin")) << capture.last().toStdString();
        manipulator.prepare_torso(*model, labels, rect, 2.0);
        EXPECT_EQ(capture.count(), 1);
        EXPECT_TRUE(manipulator.inq_detail().is_empty());
        unchanged(manipulator);
    }
    {
        PartSpec p = small_part(4, 0.0);
        PhotometricManipulator manipulator(v(write(template_file(2, {p}))), true);
        ASSERT_TRUE(manipulator.is_available());
        ReportCapture capture;
        manipulator.prepare_torso(*model, labels, rect, 0.0);
        EXPECT_EQ(capture.count(), 1);
        EXPECT_TRUE(capture.last().contains("scale unit")) << capture.last().toStdString();
        EXPECT_TRUE(manipulator.inq_detail().is_empty());
        EXPECT_TRUE(manipulator.inq_weights().is_empty());
        unchanged(manipulator);
    }
}


// Parts at 0 and 45 degrees laid on the model itself (grey 45 and 90): an
// angle equal to a part's gives that part; between them the distances weigh
// them (20 -> 25/45 and 20/45); beyond both the nearest two; one part answers
// every angle; no parts give zeros.
TEST_F(TemplateFiles, AnglesBlendTheNearestParts)
{
    const auto model = fitted_model();
    const VRect rect(VPoint2D(100, 120), VPoint2D(300, 380));
    const std::string two = template_file(2, {part_on_model(*model, rect, 0, 45), part_on_model(*model, rect, 45, 90)});
    const PhotometricExemplar set(v(write(two, "two.bin")));
    ASSERT_EQ(set.parts.size(), 2u);
    const PhotometricExemplar one(v(write(template_file(2, {part_on_model(*model, rect, 10, 45)}), "one.bin")));
    const PhotometricExemplar none(v(write(template_file(2, {}), "none.bin")));
    struct Case
    {
        const PhotometricExemplar* set;
        double angle;
        double expected;
    };
    const Case cases[] = {{&set, 0, 45},
                          {&set, 45, 90},
                          {&set, 20, 45.0 * 25 / 45 + 90.0 * 20 / 45},
                          {&set, 30, 45.0 * 15 / 45 + 90.0 * 30 / 45},
                          {&set, 100, 90.0 * 100 / 155 + 45.0 * 55 / 155},
                          {&set, -30, 45.0 * 75 / 105 + 90.0 * 30 / 105},
                          {&one, 10, 45},
                          {&one, 70, 45},
                          {&none, 20, 0}};
    for (const Case& k : cases) {
        VArray weights;
        const VImage target = k.set->inq_blended_target(*model, rect, k.angle, weights);
        ASSERT_EQ(target.inq_no_rows(), 260) << k.angle;
        ASSERT_EQ(target.inq_no_cols(), 200) << k.angle;
        ASSERT_EQ(weights.inq_no_rows(), 260) << k.angle;
        ASSERT_EQ(weights.inq_no_cols(), 200) << k.angle;
        for (const auto& [r, c] : {std::pair{130, 100}, std::pair{60, 80}, std::pair{200, 120}})
            for (int l = 0; l < 3; ++l) {
                EXPECT_EQ(target.inq(r, c, l), int(std::round(k.expected))) << k.angle << " at " << r << ", " << c;
                EXPECT_DOUBLE_EQ(weights(c + r * 200), k.set == &none ? 0.0 : 1.0) << k.angle;
            }
    }
}

// Torso labels in a block: the weights are the distance into the block over
// 2s, at most 1 (OpenCV's 5 x 5 Euclidean distance as the oracle); the detail
// overlay adds (detail - 127) w; the smoothing keeps pixels of weight 0 and
// blends the others with the smart blur by w; labels without torso leave every
// weight 0 and the overlay changes nothing.
TEST_F(TemplateFiles, WeightsOverlayAndSmoothingFollowTheirFormulas)
{
    auto model = fitted_model();
    model->inq_face()->set_face_rect(VRect(VPoint2D(200, 50), 60, 40, 0));
    const double s = 0.05 * 40;
    const VRect rect(VPoint2D(100, 120), VPoint2D(300, 380));
    PhotometricManipulator manipulator(v(write(template_file(2, {part_on_model(*model, rect, 0, 0, 17)}))), true);
    ASSERT_TRUE(manipulator.is_available());

    VImage labels = VImage::ones_image(260, 200, 1) * 3.0;
    for (int r = 40; r < 220; ++r)
        for (int c = 50; c < 150; ++c)
            labels.set(r, c, 2);
    manipulator.prepare_torso(*model, labels, rect, s);
    const VArray& w = manipulator.inq_weights();
    const VImage& detail = manipulator.inq_detail();
    ASSERT_EQ(w.inq_no_rows(), 260);
    ASSERT_EQ(w.inq_no_cols(), 200);
    ASSERT_EQ(detail.inq_no_rows(), 260);

    cv::Mat torso(260, 200, CV_8U, cv::Scalar(0));
    torso(cv::Rect(50, 40, 100, 180)).setTo(1);
    cv::Mat distance;
    cv::distanceTransform(torso, distance, cv::DIST_L2, 5);
    int partial = 0;
    for (int r = 0; r < 260; ++r)
        for (int c = 0; c < 200; ++c) {
            const double expected = std::min(double(distance.at<float>(r, c)), 2 * s) / (2 * s);
            ASSERT_NEAR(w(c + r * 200), expected, 1e-6) << r << ", " << c;
            partial += expected > 0 && expected < 1;
        }
    EXPECT_GT(partial, 0);

    std::mt19937 random(21);
    VImage image(260, 200, 3);
    for (int i = 0; i < image.inq_no_elements(); ++i)
        *image.inq_ptr(i) = uint8_t(random());
    const VImage overlay = manipulator.add_torso_detail(image);
    const VImage smoothed = manipulator.smooth_torso(image, s);
    VImage mask = VImage::zeros_image(260, 200, 1);
    for (int i = 0; i < 260 * 200; ++i)
        *mask.inq_ptr(i) = w(i) > 0 ? 255 : 0;
    const VImage blurred = smart_blur(image, mask, std::trunc(s * 10.0), true);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < 260; ++r)
            for (int c = 0; c < 200; ++c) {
                const double wi = w(c + r * 200);
                const double in = image.inq(r, c, l);
                const double with_detail = std::clamp(std::trunc(in + (detail.inq(r, c, l) - 127.0) * wi), 0.0, 255.0);
                ASSERT_EQ(overlay.inq(r, c, l), wi > 0 ? with_detail : in) << r << ", " << c;
                const double blend = std::clamp(std::trunc(blurred.inq(r, c, l) * wi + in * (1 - wi)), 0.0, 255.0);
                ASSERT_EQ(smoothed.inq(r, c, l), wi > 0 ? blend : blurred.inq(r, c, l)) << r << ", " << c;
                if (wi == 0) {
                    ASSERT_EQ(smoothed.inq(r, c, l), in) << r << ", " << c;
                }
            }

    manipulator.prepare_torso(*model, VImage::ones_image(260, 200, 1) * 3.0, rect, s);
    const VImage same = manipulator.add_torso_detail(image);
    EXPECT_TRUE(std::equal(same.inq_data_ptr(), same.inq_data_ptr() + same.inq_no_elements(), image.inq_data_ptr()));
}

// Parts whose angle, anchor or a curve point is not a finite number are damage: the
// read stops there with the parts before kept. A finite anchor far off the canvas
// still gives a target of the rectangle's size.
TEST_F(TemplateFiles, NumbersThatAreNotFiniteAreRefused)
{
    const auto model = fitted_model();
    const VRect rect(VPoint2D(100, 120), VPoint2D(300, 380));
    const PartSpec first = part_on_model(*model, rect, 0, 45);
    ReportCapture quiet;
    for (const double bad : {double(NAN), double(INFINITY), -double(INFINITY)})
        for (int field = 0; field < 4; ++field) {
            PartSpec damaged = part_on_model(*model, rect, 45, 90);
            if (field == 0)
                damaged.angle = bad;
            else if (field == 1)
                damaged.anchor.x = bad;
            else if (field == 2)
                damaged.anchor.y = bad;
            else
                damaged.contours[0][1].y = bad;
            OrvixVisionLib::VFile file(v(write(template_file(2, {first, damaged}))), OrvixVisionLib::VFile::binary_read);
            PhotometricExemplar set;
            EXPECT_FALSE(set.read(file)) << field;
            ASSERT_EQ(set.parts.size(), 1u) << field;
            expect_part(*set.parts[0], first);
        }

    PartSpec far = part_on_model(*model, rect, 45, 90);
    far.anchor = VPoint2D(1e300, -1e300);
    far.anchor.valid = true;
    const PhotometricExemplar set(v(write(template_file(2, {first, far}))));
    ASSERT_EQ(set.parts.size(), 2u);
    for (const double angle : {20.0, 45.0}) {
        VArray weights;
        const VImage target = set.inq_blended_target(*model, rect, angle, weights);
        EXPECT_EQ(target.inq_no_rows(), 260) << angle;
        EXPECT_EQ(target.inq_no_cols(), 200) << angle;
        EXPECT_EQ(weights.inq_no_rows(), 260) << angle;
    }
}
