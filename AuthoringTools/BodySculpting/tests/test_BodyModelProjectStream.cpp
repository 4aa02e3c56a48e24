#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "StreamTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/tests/FileSizeLimitSupport.h"
#include "Utility/tests/ImageFileTestSupport.h"
#include "Utility/tests/JpegWarningTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

using Read = BodyModelProjectStreamRead;

// ---- streams built and taken apart by hand ------------------------------------------------

void put_u16(QByteArray& b, int v)
{
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

// The packed integer: 1 byte up to 0x7F, 2 bytes (0x80 | high bits) up to
// 0x3FFF, else 4 bytes (0xC0 | top bits).
void put_packed(QByteArray& b, uint32_t n)
{
    if (n <= 0x7F) {
        b.append(char(n));
    } else if (n <= 0x3FFF) {
        b.append(char(0x80 | (n >> 8)));
        b.append(char(n & 0xFF));
    } else {
        b.append(char(0xC0 | (n >> 24)));
        b.append(char((n >> 16) & 0xFF));
        b.append(char((n >> 8) & 0xFF));
        b.append(char(n & 0xFF));
    }
}

// Type word, the packed length, the payload.
QByteArray packet(int type, const QByteArray& payload)
{
    QByteArray b;
    put_u16(b, type);
    put_packed(b, uint32_t(payload.size()));
    return b + payload;
}

// The same deflated by zlib: the packed size before deflation, then the
// zlib stream, under the type word's compression bit.
QByteArray deflated_packet(int type, const QByteArray& payload)
{
    uLongf n = compressBound(uLong(payload.size()));
    std::vector<Bytef> packed(n);
    EXPECT_EQ(compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(payload.constData()), uLong(payload.size()), 6),
              Z_OK);
    QByteArray stored;
    put_packed(stored, uint32_t(payload.size()));
    stored.append(reinterpret_cast<const char*>(packed.data()), int(n));
    return packet(type | 0x8000, stored);
}

const QByteArray magic("!#QZB \n\0", 8);

// Magic, version 0, the packets, the end packet.
QByteArray stream_of(const std::vector<QByteArray>& packets)
{
    QByteArray b = magic;
    put_u16(b, 0);
    for (const QByteArray& p : packets)
        b += p;
    return b + QByteArray("\0\0\0", 3);
}

struct Packet
{
    int type;
    QByteArray payload;
};

// The packets of a plain stream, the end packet last; empty when the framing
// is not magic, version 0, packets and an end packet at the very end.
std::vector<Packet> packets_of(const QByteArray& bytes)
{
    std::vector<Packet> out;
    if (!bytes.startsWith(magic + QByteArray("\0\0", 2)))
        return {};
    int at = 10;
    while (at + 3 <= bytes.size()) {
        const int type = (uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]);
        const uint8_t first = uint8_t(bytes[at + 2]);
        const int size = (first & 0x80) == 0 ? 1 : (first & 0x40) == 0 ? 2 : 4;
        uint32_t n = first & (size == 1 ? 0x7F : 0x3F);
        for (int k = 1; k < size; ++k)
            n = (n << 8) | uint8_t(bytes[at + 2 + k]);
        at += 2 + size;
        out.push_back({type, bytes.mid(at, int(n))});
        at += int(n);
        if (type == 0)
            return at == bytes.size() ? out : std::vector<Packet>();
    }
    return {};
}

QByteArray payload_of(const QByteArray& stream, int type)
{
    for (const Packet& p : packets_of(stream))
        if (p.type == type)
            return p.payload;
    return {};
}

// The stream with every packet of the type left out.
QByteArray without_packets(const QByteArray& stream, int type)
{
    std::vector<QByteArray> kept;
    for (const Packet& p : packets_of(stream))
        if (p.type != type && p.type != 0)
            kept.push_back(packet(p.type, p.payload));
    return stream_of(kept);
}

QByteArray written(BodyModelProjectStreamWrite& writer)
{
    return bytes_written([&](ZWStream& out) { writer.write(out); });
}

int read_into(BodyModelProject& project, const QByteArray& bytes)
{
    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    Read reader(project);
    return reader.read_project(in);
}

// ---- the two-person fixture --------------------------------------------------------------

constexpr int photo_width = 360;
constexpr int photo_height = 320;

// A JPEG of a smooth picture with some texture, made by libjpeg.
QByteArray jpeg_bytes()
{
    const image_file_test::Bytes bytes = image_file_test::encode_jpeg(
        image_file_test::test_picture(photo_width, photo_height, 3), photo_width, photo_height, 3);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

Skeleton placed_skeleton(double s, double dx, double dy)
{
    Skeleton skeleton = upright_skeleton();
    skeleton.scale_positions(s);
    skeleton.translate_positions(VPoint2D(dx, dy));
    return skeleton;
}

// A prior of the positioner's dimension: a random mean near 1 and a random
// well-conditioned covariance.
VProbModelMVarGauss random_prior(int d, std::mt19937& random)
{
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    VArray mean(d, 1), a(d, d), covariance(d, d);
    for (int i = 0; i < d; ++i)
        mean(i) = 1.0 + u(random);
    for (int i = 0; i < d * d; ++i)
        a(i) = u(random);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) {
            double sum = i == j ? 0.5 : 0.0;
            for (int k = 0; k < d; ++k)
                sum += a(i, k) * a(j, k) / d;
            covariance(i, j) = sum;
        }
    return VProbModelMVarGauss(mean, covariance);
}

VImage texture(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    VImage image(h, w);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>((r / 4 + c / 3 + random() % 2) % 256);
    return image;
}

VContour straight(int n, double x0, double y)
{
    VContour c(false);
    for (int j = 0; j < n; ++j)
        c.append_point(VPoint2D(x0 + 3 * j, y));
    return c;
}

BodyContours bulges(double y)
{
    const VContourVec estimated(straight(5, 40, y), straight(4, 60, y + 20));
    const VContourVec markup(straight(5, 40, y + 2), straight(4, 60, y + 23));
    std::vector<VArray> amounts, positions;
    for (int i = 0; i < 2; ++i) {
        VArray ones(estimated[i].size(), 1), zeros(estimated[i].size(), 1);
        for (int j = 0; j < estimated[i].size(); ++j) {
            ones(j) = 1.0;
            zeros(j) = 0.0;
        }
        amounts.push_back(ones);
        positions.push_back(zeros);
    }
    BodyContours b;
    b.set_bulges(estimated, markup, amounts, positions);
    VArray p(5, 1);
    for (int j = 0; j < 5; ++j)
        p(j) = 0.25 * j;
    b.set_proportions(0, p);
    return b;
}

// What the fixture put into the project, kept apart as the oracle.
struct Expected
{
    std::vector<VProbModelMVarGauss> priors; // per curve set of the originals
    std::vector<int> priorities;
};

// A project on an empty data folder holding the photograph of `photo_path`,
// two people (each with a face record, its own curve priors and a skin map
// with edits), targets that differ from the originals and carry bulges, and
// a curve priority list that is not the default.
Expected fill_project(BodyModelProject& project, const VString& photo_path)
{
    Expected expected;
    EXPECT_EQ(project.inq_image()->load_image(photo_path), 0);

    BodyModels& originals = *project.inq_body_models();
    originals.add_body_model(fitted_model(placed_skeleton(0.4, 20, 20)));
    originals.add_body_model(fitted_model(placed_skeleton(0.45, 160, 10)));
    originals.bind_to_project(&project);

    std::mt19937 random(11);
    for (BodyCurveSet* set : originals.inq_curve_sets()) {
        BodyCurveSetPositioner& positioner = *set->inq_positioner();
        const VProbModelMVarGauss prior = random_prior(positioner.inq_gaussian().inq_mean().inq_length(), random);
        positioner.set_gaussian(prior);
        positioner.store_original();
        // The curves lie at the prior's mean, as after fitting: reading takes
        // the mean back from them.
        positioner.update_curves();
        expected.priors.push_back(prior);
    }
    for (int i = 0; i < 2; ++i) {
        BodyModel& model = *originals.inq(unsigned(i));
        model.update_curves(true);
        model.set_belly_button(VPoint2D(100.25 + 90 * i, 150.5), i == 0);
        BodyModelFace& face = *model.inq_face();
        face.set_female(i == 1);
        face.set_face_yaw(0.125 * (i + 1));
        VPoint2DVec points;
        for (int k = 0; k < 5 + i; ++k)
            points.append_point(VPoint2D(30.5 + 7 * k + 100 * i, 25.25 + k));
        face.set_feature_points(points);

        SkinMap map(texture(photo_width, photo_height, 20 + i));
        map.set_threshold(100 + i);
        map.set_exclusion_ellipse(VEllipse(VPoint2D(60 + 100 * i, 40), 30, 40, 0.25));
        model.set_skin_map(map);
    }

    project.reset_target_body_models(true);
    BodyModels& targets = *project.inq_target_body_models();
    for (int i = 0; i < 2; ++i) {
        BodyModel& target = *targets.inq(unsigned(i));
        target.set_belly_button(VPoint2D(110 + 90 * i, 160), true);
        target.inq_face()->set_female(i == 0);
        target.inq_contours() = bulges(200 + 30 * i);
    }

    for (int k = 0; k < 30; ++k)
        expected.priorities.push_back((k * 7) % 30);
    project.inq_curve_priorities()->set_priorities(expected.priorities, false);
    expected.priorities = project.inq_curve_priorities()->inq_priorities();
    return expected;
}

// ---- comparisons ---------------------------------------------------------------------------

float f32(double v)
{
    return static_cast<float>(v);
}

// Equal at 32-bit precision, or within `tolerance` where the value is
// recomputed after reading.
void expect_arrays_equal(const VArray& read, const VArray& written, const char* what, double tolerance = 0)
{
    ASSERT_EQ(read.inq_length(), written.inq_length()) << what;
    for (int i = 0; i < read.inq_length(); ++i) {
        if (tolerance > 0)
            EXPECT_NEAR(read(i), written(i), tolerance) << what << " " << i;
        else
            EXPECT_EQ(f32(read(i)), f32(written(i))) << what << " " << i;
    }
}

void expect_models_equal(BodyModel& read, BodyModel& written)
{
    for (unsigned v = 0; v < 16; ++v) {
        const VPoint2D a = read.inq_skeleton().inq_vertex_position(v);
        const VPoint2D b = written.inq_skeleton().inq_vertex_position(v);
        EXPECT_EQ(f32(a.x), f32(b.x)) << v;
        EXPECT_EQ(f32(a.y), f32(b.y)) << v;
    }
    EXPECT_EQ(f32(read.inq_belly_button().x), f32(written.inq_belly_button().x));
    EXPECT_EQ(f32(read.inq_belly_button().y), f32(written.inq_belly_button().y));
    EXPECT_EQ(read.inq_belly_button().valid, written.inq_belly_button().valid);
    EXPECT_EQ(read.inq_curve_priority_list(), written.inq_curve_priority_list());

    const std::vector<BodyCurve*> a = read.collect_curves();
    const std::vector<BodyCurve*> b = written.collect_curves();
    ASSERT_EQ(a.size(), b.size());
    for (size_t c = 0; c < a.size(); ++c) {
        ASSERT_EQ(a[c]->inq_no_splines(), b[c]->inq_no_splines());
        for (int k = 0; k <= a[c]->inq_no_splines(); ++k) {
            const VPoint2D p = a[c]->inq_spline_position(k);
            const VPoint2D q = b[c]->inq_spline_position(k);
            EXPECT_NEAR(p.x, q.x, 1e-3) << c << " " << k;
            EXPECT_NEAR(p.y, q.y, 1e-3) << c << " " << k;
        }
    }

    const BodyModelFace& fa = *read.inq_face();
    const BodyModelFace& fb = *written.inq_face();
    EXPECT_EQ(fa.is_female(), fb.is_female());
    EXPECT_EQ(f32(fa.inq_face_yaw()), f32(fb.inq_face_yaw()));
    const VPoint2DVec pa = fa.inq_feature_points();
    const VPoint2DVec pb = fb.inq_feature_points();
    ASSERT_EQ(pa.size(), pb.size());
    for (int k = 0; k < pa.size(); ++k) {
        EXPECT_EQ(f32(pa[k].x), f32(pb[k].x));
        EXPECT_EQ(f32(pa[k].y), f32(pb[k].y));
    }
}

// ---- fixtures ------------------------------------------------------------------------------

class ProjectStream : public TemporaryFolderTest
{
protected:
    ProjectStream()
    {
        put_bytes(path("photo.jpg"), photo);
        ReportCapture quiet;
        source = std::make_unique<BodyModelProject>();
        expected = fill_project(*source, path("photo.jpg"));
    }

    // A new project on the empty data folder.
    static std::unique_ptr<BodyModelProject> empty_project()
    {
        ReportCapture quiet;
        return std::make_unique<BodyModelProject>();
    }

    QByteArray source_stream()
    {
        BodyModelProjectStreamWrite writer(*source);
        return written(writer);
    }

    // Reads the stream into a new project quietly; the result, and the failure told.
    static int read_back(const QByteArray& stream, std::string& failure)
    {
        auto project = empty_project();
        ZByteBuffer buffer(stream);
        ZRMemory in(&buffer);
        Read reader(*project);
        ReportCapture quiet;
        const int result = reader.read_project(in);
        failure = reader.inq_failure();
        return result;
    }

    ScopedDataFolder data_folder{dir.path()};
    QByteArray photo = jpeg_bytes();
    std::unique_ptr<BodyModelProject> source;
    Expected expected;
};

// A writer that adds two packets of the session after the body engine's.
class SessionLikeWrite : public BodyModelProjectStreamWrite
{
public:
    using BodyModelProjectStreamWrite::BodyModelProjectStreamWrite;

protected:
    void write_extra_packets() override
    {
        begin_packet(0x1200).write("patches", 7);
        end_packet(false, false);
        begin_packet(0x2000).write_int32(12345);
        end_packet(true, false);
    }
};

} // namespace

// ---- round trip ----------------------------------------------------------------------------

TEST_F(ProjectStream, TwoPeopleWrittenAndReadBackAreEqual)
{
    SessionLikeWrite writer(*source);
    const QByteArray bytes = written(writer);
    put_bytes(path("project.kzb"), bytes);

    // Framing and packet order, taken apart by hand.
    const std::vector<Packet> packets = packets_of(bytes);
    std::vector<int> types;
    for (const Packet& p : packets)
        types.push_back(p.type);
    EXPECT_EQ(types,
              (std::vector<int>{0x1100, 0x1101, 0x1300, 0x1350, 0x1380, 0x1401, 0x1603, 0x1802, 0x1200, 0x2000, 0}));
    // The photograph is the file as it was: its extension, a zero byte, its bytes; then
    // its checksum: version 1, the byte count and zlib's CRC-32 of the bytes.
    EXPECT_EQ(payload_of(bytes, 0x1100), QByteArray("jpg", 4) + photo);
    QByteArray checksum;
    put_int(checksum, 1);
    put_int(checksum, int32_t(photo.size()));
    put_int(checksum, int32_t(crc32(0L, reinterpret_cast<const Bytef*>(photo.constData()), uInt(photo.size()))));
    EXPECT_EQ(payload_of(bytes, 0x1101), checksum);
    // The priority list: a count and the items, big-endian.
    QByteArray priorities;
    put_int(priorities, int32_t(expected.priorities.size()));
    for (int item : expected.priorities)
        put_int(priorities, item);
    EXPECT_EQ(payload_of(bytes, 0x1380), priorities);

    ReportCapture reports;
    BodyModelProject read(path("project.kzb"));
    ASSERT_EQ(read.inq_status(), 0);

    // The photograph decodes to the same pixels from its temporary copy.
    ASSERT_TRUE(read.inq_image()->has_image());
    EXPECT_EQ(read.inq_image()->inq_image_width(), photo_width);
    EXPECT_EQ(read.inq_image()->inq_image_height(), photo_height);
    EXPECT_EQ(read.inq_image()->inq_file_bytes().to_qbytearray(), photo);

    ASSERT_EQ(read.inq_no_body_models(), 2);
    ASSERT_EQ(read.inq_no_target_body_models(), 2);
    for (unsigned i = 0; i < 2; ++i) {
        expect_models_equal(*read.inq_body_model(i), *source->inq_body_model(i));
        expect_models_equal(*read.inq_target_body_model(i), *source->inq_target_body_model(i));

        const SkinMap& a = read.inq_body_model(i)->inq_skin_map();
        const SkinMap& b = source->inq_body_model(i)->inq_skin_map();
        EXPECT_TRUE(a.is_initialised());
        EXPECT_EQ(a.inq_threshold(), 100 + int(i));
        EXPECT_EQ(rows_of(a.inq_probability_map()), rows_of(b.inq_probability_map()));
        EXPECT_EQ(rows_of(a.inq_edit_map()), rows_of(b.inq_edit_map()));
        EXPECT_EQ(f32(a.inq_exclusion_ellipse().centre.x), f32(60 + 100 * i));
        EXPECT_TRUE(read.inq_target_body_model(i)->inq_contours().equals(bulges(200 + 30 * i)));
    }

    // Every curve set's prior as installed: the originals' stored priors
    // exactly at 32 bits; the working means, which reading takes back from
    // the curves, and the targets' copies of them, to the curves' precision.
    const std::vector<BodyCurveSet*> original_sets = read.inq_body_models()->inq_curve_sets();
    const std::vector<BodyCurveSet*> target_sets = read.inq_target_body_models()->inq_curve_sets();
    ASSERT_EQ(original_sets.size(), expected.priors.size());
    ASSERT_EQ(target_sets.size(), expected.priors.size());
    for (size_t s = 0; s < expected.priors.size(); ++s) {
        const VProbModelMVarGauss& prior = expected.priors[s];
        const VProbModelMVarGauss stored = original_sets[s]->inq_positioner()->inq_original_gaussian();
        expect_arrays_equal(stored.inq_mean(), prior.inq_mean(), "stored mean");
        expect_arrays_equal(stored.inq_covariance(), prior.inq_covariance(), "stored covariance");
        for (const BodyCurveSet* set : {original_sets[s], target_sets[s]}) {
            const VProbModelMVarGauss working = set->inq_positioner()->inq_gaussian();
            expect_arrays_equal(working.inq_mean(), prior.inq_mean(), "working mean", 1e-4);
            expect_arrays_equal(working.inq_covariance(), prior.inq_covariance(), "working covariance");
        }
    }
    EXPECT_EQ(read.inq_curve_priorities()->inq_priorities(), expected.priorities);
}

// People rounded to the form the project file keeps (as a session draws them) are read
// back to the bit: the joints, the curves as drawn, the face and the bulge record, for
// the originals and the targets alike. (The reader recomputed the curves from the stored joints and knots,
// which moved them by a rounding, and the warp's mesh with them.)
TEST_F(ProjectStream, PeopleRoundedToTheStoredFormReadBackExactly)
{
    // A bulge buster's proportions as it computes them, in double precision.
    VArray thirds(5, 1);
    for (int j = 0; j < 5; ++j)
        thirds(j) = j / 3.0;
    ASSERT_TRUE(source->inq_target_body_model(0)->inq_contours().set_proportions(0, thirds));
    round_to_stored_form(*source->inq_body_models());
    round_to_stored_form(*source->inq_target_body_models());
    // Rounding a rounded body changes nothing.
    BodyModel again(*source->inq_target_body_model(1));
    round_to_stored_form(again);
    put_bytes(path("project.kzb"), source_stream());
    ReportCapture reports;
    BodyModelProject read(path("project.kzb"));
    ASSERT_EQ(read.inq_status(), 0);
    ASSERT_EQ(read.inq_no_body_models(), 2);
    ASSERT_EQ(read.inq_no_target_body_models(), 2);
    const auto drawn = [](const BodyModel& model) {
        std::vector<double> values;
        const auto add = [&values](const VPoint2DVec& points) {
            for (int k = 0; k < points.size(); ++k)
                values.insert(values.end(), {points[k].x, points[k].y});
        };
        add(model.inq_skeleton().inq_vertex_position_vector());
        for (const BodyCurve* curve : model.collect_curves())
            add(curve->inq_bezier_points());
        add(model.inq_face()->inq_feature_points());
        values.insert(values.end(), {model.inq_belly_button().x, model.inq_belly_button().y});
        return values;
    };
    EXPECT_EQ(drawn(again), drawn(*source->inq_target_body_model(1)));
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(drawn(*read.inq_body_model(i)), drawn(*source->inq_body_model(i))) << "original " << i;
        EXPECT_EQ(drawn(*read.inq_target_body_model(i)), drawn(*source->inq_target_body_model(i))) << "target " << i;
        EXPECT_TRUE(read.inq_target_body_model(i)->inq_contours().equals(source->inq_target_body_model(i)->inq_contours()))
            << "bulge record " << i;
    }
}

TEST_F(ProjectStream, HandsAndFeetRecordsRoundTrip)
{
    VContourVec outlines(straight(3, 1, 2), straight(4, 5, 6), straight(2, 7, 8));
    outlines.append_contour(straight(5, 9, 10));
    source->inq_body_model(1)->inq_hands_feet() = HandsFeet(outlines);
    BodyModelProjectStreamWrite writer(*source);
    const QByteArray bytes = bytes_written([&](ZWStream& out) { writer.write_hands_feet(out); });

    // One record per original model, then per target model; a model without
    // one writes the default record.
    const QByteArray defaults = bytes_written([](ZWStream& out) { HandsFeet().write_stream(out); });
    const QByteArray second = bytes_written([&](ZWStream& out) { source->inq_body_model(1)->inq_hands_feet().write_stream(out); });
    EXPECT_EQ(bytes, defaults + second + defaults + defaults);

    ZByteBuffer buffer(bytes);
    ZRMemory in(&buffer);
    auto read = empty_project();
    ASSERT_EQ(read_into(*read, stream_of({packet(0x1300, payload_of(source_stream(), 0x1300))})), 0);
    Read reader(*read);
    EXPECT_EQ(reader.read_hands_feet(in), 0);
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_EQ(read->inq_body_model(1)->inq_hands_feet().inq_parts(),
              source->inq_body_model(1)->inq_hands_feet().inq_parts());

    // A record cut short fails with a report.
    ZByteBuffer cut(bytes.left(bytes.size() - 1));
    ZRMemory short_in(&cut);
    ReportCapture reports;
    EXPECT_NE(reader.read_hands_feet(short_in), 0);
    EXPECT_GE(reports.count(), 1);
}

// ---- single packets ------------------------------------------------------------------------

TEST_F(ProjectStream, PhotographOnlyGivesAPhotographAndNoModels)
{
    auto project = empty_project();
    EXPECT_EQ(read_into(*project, stream_of({packet(0x1100, QByteArray("JPG", 4) + photo)})), 0);
    EXPECT_TRUE(project->inq_image()->has_image());
    EXPECT_EQ(project->inq_no_body_models(), 0);
    EXPECT_EQ(project->inq_no_target_body_models(), 0);
}

TEST_F(ProjectStream, PhotographPacketsThatCannotBeUsedFailTheRead)
{
    const struct {
        const char* what;
        QByteArray payload;
    } cases[] = {
        {"extension never ends", QByteArray("jpg")},
        {"not a photograph extension", QByteArray("bmp", 4) + photo},
        {"a path for an extension", QByteArray("/../x.jpg", 10) + photo},
        {"empty extension", QByteArray("", 1) + photo},
        {"bytes that are no photograph", QByteArray("png", 4) + QByteArray(2000, 'x')},
        {"no bytes at all", QByteArray("jpg", 4)},
    };
    for (const auto& c : cases) {
        auto project = empty_project();
        ReportCapture reports;
        EXPECT_NE(read_into(*project, stream_of({packet(0x1100, c.payload)})), 0) << c.what;
        EXPECT_GE(reports.count(), 1) << c.what;
        EXPECT_FALSE(project->inq_image()->has_image()) << c.what;
    }
}

// The photograph is stored as the bytes it was opened from, whatever became
// of its file after: reading the project back gives the pixels being edited.
TEST_F(ProjectStream, PhotographIsSavedAsOpenedWhateverBecameOfItsFile)
{
    const image_file_test::Bytes other_picture = image_file_test::encode_jpeg(
        image_file_test::test_picture(photo_width, photo_height, 3, 99), photo_width, photo_height, 3);
    const QByteArray other(reinterpret_cast<const char*>(other_picture.data()), int(other_picture.size()));
    const struct {
        const char* what;
        bool remove;
        QByteArray replacement;
    } cases[] = {
        {"deleted", true, {}},
        {"replaced by another picture", false, other},
        {"cut short", false, photo.left(photo.size() / 3)},
        {"emptied", false, QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(path("edited.jpg"), photo);
        ReportCapture quiet;
        auto project = empty_project();
        ASSERT_EQ(project->inq_image()->load_image(path("edited.jpg")), 0);
        if (c.remove)
            ASSERT_TRUE(QFile::remove(path("edited.jpg").to_qstring()));
        else
            put_bytes(path("edited.jpg"), c.replacement);

        QByteArray bytes;
        {
            BodyModelProjectStreamWrite writer(*project);
            ZByteBuffer buffer;
            ZWMemory out(&buffer);
            writer.write(out);
            EXPECT_EQ(out.inq_error_state(), 0);
            EXPECT_TRUE(writer.inq_failure().empty()) << writer.inq_failure();
            bytes = buffer.to_qbytearray();
        }
        EXPECT_EQ(payload_of(bytes, 0x1100), QByteArray("jpg", 4) + photo);
        auto read = empty_project();
        ASSERT_EQ(read_into(*read, bytes), 0);
        const ZGeneralPixelMap* edited = project->inq_image()->inq_original_image();
        const ZGeneralPixelMap* back = read->inq_image()->inq_original_image();
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->width, edited->width);
        ASSERT_EQ(back->height, edited->height);
        for (int y = 0; y < edited->height; ++y)
            ASSERT_EQ(std::memcmp(back->row(y), edited->row(y), size_t(edited->width) * 4), 0) << "row " << y;
    }
}

// Photographs that libjpeg only warns about open, and their project reads back with the
// pixels they opened with: its checksum shows the bytes are the ones saved, so nothing is
// told. A project without the checksum (written before it, or by another program) reads
// them the same and tells the damaged data the decoder worked around.
TEST_F(ProjectStream, PhotographsTheDecoderWarnsAboutReadBackAsOpened)
{
    const std::vector<jpeg_warning_test::WarnedJpeg> copies = jpeg_warning_test::warned_jpegs(photo);
    ASSERT_EQ(copies.size(), 4u);
    for (const jpeg_warning_test::WarnedJpeg& c : copies) {
        SCOPED_TRACE(c.name);
        const bool damaged = *c.warning != '\0';
        put_bytes(path("warned.jpg"), c.bytes);
        ReportCapture quiet;
        auto project = empty_project();
        ASSERT_EQ(project->inq_image()->load_image(path("warned.jpg")), 0);
        const std::string found = project->inq_image()->inq_last_load().damage_warning.to_std_string();
        EXPECT_EQ(found.find(c.warning) != std::string::npos && !found.empty(), damaged) << found;
        BodyModelProjectStreamWrite writer(*project);
        const QByteArray bytes = written(writer);
        ASSERT_TRUE(writer.inq_failure().empty()) << writer.inq_failure();
        ASSERT_EQ(payload_of(bytes, 0x1100), QByteArray("jpg", 4) + c.bytes);

        for (const bool with_checksum : {true, false}) {
            SCOPED_TRACE(with_checksum ? "with its checksum" : "without a checksum");
            auto read = empty_project();
            ZByteBuffer buffer(with_checksum ? bytes : without_packets(bytes, 0x1101));
            ZRMemory in(&buffer);
            Read reader(*read);
            ASSERT_EQ(reader.read_project(in), 0) << reader.inq_failure();
            EXPECT_TRUE(reader.inq_failure().empty());
            if (with_checksum || !damaged) {
                EXPECT_TRUE(reader.inq_notice().empty()) << reader.inq_notice();
            } else {
                EXPECT_NE(reader.inq_notice().find(found), std::string::npos) << reader.inq_notice();
            }
            const ZGeneralPixelMap* opened = project->inq_image()->inq_original_image();
            const ZGeneralPixelMap* back = read->inq_image()->inq_original_image();
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->width, opened->width);
            ASSERT_EQ(back->height, opened->height);
            for (int y = 0; y < opened->height; ++y)
                ASSERT_EQ(std::memcmp(back->row(y), opened->row(y), size_t(opened->width) * 4), 0) << "row " << y;
        }
    }
}

// A stored photograph changed after the save is refused with its reason, also where
// libjpeg decodes the change without a word: sixteen bytes zeroed at places spread over
// its coded data, or its checksum changed. A checksum of a later form is passed over.
TEST_F(ProjectStream, PhotographChangedAfterTheSaveIsRefused)
{
    const QByteArray bytes = source_stream();
    const int scan = bytes.indexOf(QByteArray("\xFF\xDA", 2), bytes.indexOf(QByteArray("\xFF\xD8\xFF", 3)));
    const int end = bytes.indexOf(QByteArray("\xFF\xD9", 2), scan);
    ASSERT_GT(end - scan, 1000);
    const int checksum = bytes.indexOf(QByteArray("\x11\x01\x0c", 3), end) + 3;
    ASSERT_GT(checksum, end);

    std::vector<std::pair<std::string, QByteArray>> changed;
    for (const double fraction : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        QByteArray zeroed = bytes;
        const int at = scan + int((end - scan) * fraction);
        for (int i = 0; i < 16; ++i)
            zeroed[at + i] = '\0';
        changed.push_back({"16 bytes zeroed at " + std::to_string(fraction), zeroed});
    }
    for (const int at : {4, 8, 11}) {
        QByteArray other = bytes;
        other[checksum + at] = char(other[checksum + at] ^ 0x10);
        changed.push_back({"checksum byte " + std::to_string(at) + " changed", other});
    }
    for (const auto& [name, stream] : changed) {
        SCOPED_TRACE(name);
        std::string failure;
        EXPECT_NE(read_back(stream, failure), 0);
        EXPECT_EQ(failure, "the stored photograph is damaged");
    }

    QByteArray later = bytes;
    later[checksum + 3] = 2;
    std::string failure;
    EXPECT_EQ(read_back(later, failure), 0) << failure;
}

// An intact project on a machine that refuses the stored photograph's temporary file (a
// full temporary folder, a file-size limit, a temporary folder that is not a folder) is
// not called damaged: the failure gives the system's reason where it has one.
TEST_F(ProjectStream, TemporaryFileRefusedByTheMachineIsNotCalledDamaged)
{
    const QByteArray bytes = source_stream();
    std::string failure;
    {
        FileSizeLimitSupport::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok);
        EXPECT_NE(read_back(bytes, failure), 0);
    }
    EXPECT_EQ(failure.find("is damaged"), std::string::npos) << failure;
    EXPECT_NE(failure.find("temporary file"), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::generic_category().message(EFBIG)), std::string::npos) << failure;

    const QByteArray saved = qgetenv("TMPDIR");
    put_bytes(path("not a folder"), QByteArray("x"));
    qputenv("TMPDIR", QFile::encodeName(path("not a folder").to_qstring()));
    const int refused = read_back(bytes, failure);
    qputenv("TMPDIR", saved);
    EXPECT_NE(refused, 0);
    EXPECT_EQ(failure.find("is damaged"), std::string::npos) << failure;
    EXPECT_NE(failure.find("temporary file"), std::string::npos) << failure;

    EXPECT_EQ(read_back(bytes, failure), 0) << failure;
}

// A stored photograph smaller than any photograph opens is refused as too small, with
// its size and the least size, not as damaged.
TEST_F(ProjectStream, StoredPhotographTooSmallIsToldSo)
{
    const image_file_test::Bytes small = image_file_test::encode_jpeg(image_file_test::test_picture(100, 100, 3), 100, 100, 3);
    const QByteArray payload = QByteArray("jpg", 4) + QByteArray(reinterpret_cast<const char*>(small.data()), int(small.size()));
    auto project = empty_project();
    ZByteBuffer buffer(stream_of({packet(0x1100, payload)}));
    ZRMemory in(&buffer);
    Read reader(*project);
    ReportCapture quiet;
    EXPECT_NE(reader.read_project(in), 0);
    EXPECT_EQ(reader.inq_failure(), "the stored photograph is too small: it is 100x100 pixels, and must be at least "
                                    "300x300 pixels");
    EXPECT_FALSE(project->inq_image()->has_image());
}

// Pixels that no longer show their file (mirrored) or never came from one
// have no bytes to store: the write fails with its reason instead of
// leaving the photograph out. Without the photograph asked for, it goes on.
TEST_F(ProjectStream, PhotographWithoutFileBytesFailsTheWriteWithItsReason)
{
    const struct {
        const char* what;
        std::function<std::unique_ptr<BodyModelProject>()> make;
    } cases[] = {
        {"mirrored", [&] {
             auto project = empty_project();
             EXPECT_EQ(project->inq_image()->load_image(path("photo.jpg")), 0);
             project->inq_image()->mirror();
             return project;
         }},
        {"made from pixels", [&] {
             ReportCapture quiet;
             return std::make_unique<BodyModelProject>(VImage(photo_height, photo_width, 3));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<BodyModelProject> project = c.make();
        ASSERT_TRUE(project->inq_image()->has_image());
        for (const bool include : {true, false}) {
            BodyModelProjectStreamWrite writer(*project);
            writer.set_include_image(include);
            ZByteBuffer buffer;
            ZWMemory out(&buffer);
            writer.write(out);
            if (include) {
                EXPECT_EQ(out.inq_error_state(), ZWStream::ERROR_WRITE_REFUSED);
                EXPECT_NE(writer.inq_failure().find("photograph"), std::string::npos) << writer.inq_failure();
            } else {
                EXPECT_EQ(out.inq_error_state(), 0);
                EXPECT_TRUE(writer.inq_failure().empty());
            }
            EXPECT_TRUE(payload_of(buffer.to_qbytearray(), 0x1100).isEmpty());
        }
    }
}

TEST_F(ProjectStream, SessionPacketsAreSkipped)
{
    const QByteArray bytes = source_stream();
    std::vector<QByteArray> packets;
    packets.push_back(packet(0x1200, QByteArray(40, '\x7f')));
    for (const Packet& p : packets_of(bytes))
        if (p.type != 0)
            packets.push_back(packet(p.type, p.payload));
    packets.push_back(packet(0x2000, QByteArray(3, '\x01')));
    auto project = empty_project();
    EXPECT_EQ(read_into(*project, stream_of(packets)), 0);
    EXPECT_EQ(project->inq_no_body_models(), 2);
}

// The first two skin-map forms hold only the user's edits: reading one runs
// the Gaussian skin estimate for every map still without probabilities; the
// third holds the probabilities and runs nothing.
TEST_F(ProjectStream, OlderSkinMapFormsAreEstimatedAgain)
{
    int estimates = 0;
    // The estimator installed at start-up comes back afterwards for the tests that follow.
    const SkinMapEstimator::GaussianSkinMap installed = SkinMapEstimator::acquire_gaussian_skin_map();
    SkinMapEstimator::install_gaussian_skin_map([&](const VImage& image, const BodyModel&) {
        ++estimates;
        VImage estimate(image.inq_no_rows(), image.inq_no_cols());
        for (int r = 0; r < image.inq_no_rows(); ++r)
            for (int c = 0; c < image.inq_no_cols(); ++c)
                *estimate.inq_ptr(r, c, 0) = 200;
        return estimate;
    });

    const QByteArray bytes = source_stream();
    const std::vector<uint8_t> edits = rows_of(source->inq_body_model(0)->inq_skin_map().inq_edit_map());
    for (const int version : {1, 2, 3}) {
        QByteArray maps;
        for (int i = 0; i < 2; ++i) {
            if (version == 3) {
                maps += bytes_written([&](ZWStream& out) { source->inq_body_model(unsigned(i))->inq_skin_map().write_stream(out); });
                continue;
            }
            // Threshold, size and the zlib block of the edit rows, made by zlib; the
            // second form adds the exclusion ellipse.
            put_int(maps, 90);
            put_int(maps, photo_width);
            put_int(maps, photo_height);
            uLongf n = compressBound(uLong(edits.size()));
            std::vector<Bytef> packed(n);
            ASSERT_EQ(compress2(packed.data(), &n, edits.data(), uLong(edits.size()), 6), Z_OK);
            put_int(maps, int32_t(n));
            maps.append(reinterpret_cast<const char*>(packed.data()), int(n));
            if (version == 2)
                for (int k = 0; k < 5; ++k)
                    put_int(maps, 0);
        }
        estimates = 0;
        auto project = empty_project();
        ReportCapture reports;
        EXPECT_EQ(read_into(*project, stream_of({packet(0x1100, payload_of(bytes, 0x1100)),
                                                 packet(0x1300, payload_of(bytes, 0x1300)),
                                                 packet(0x1600 + version, maps)})),
                  0)
            << version;
        EXPECT_EQ(estimates, version < 3 ? 2 : 0) << version;
        for (unsigned i = 0; i < 2; ++i) {
            const SkinMap& map = project->inq_body_model(i)->inq_skin_map();
            EXPECT_TRUE(map.is_initialised()) << version;
            EXPECT_EQ(rows_of(map.inq_edit_map()), version < 3 ? edits : rows_of(source->inq_body_model(i)->inq_skin_map().inq_edit_map()));
            const std::vector<uint8_t> probability = rows_of(map.inq_probability_map());
            if (version < 3)
                EXPECT_EQ(std::count(probability.begin(), probability.end(), uint8_t(200)), int64_t(probability.size()));
            else
                EXPECT_EQ(probability, rows_of(source->inq_body_model(i)->inq_skin_map().inq_probability_map()));
        }
    }
    SkinMapEstimator::install_gaussian_skin_map(installed);
}

// Saving again without a change reuses the skin maps' deflated blocks and writes the same
// file; every kind of change to a map (a brush, the exclusion ellipse, a new map, a write
// through a pyramid handed out before or after the last save) writes the changed map.
TEST_F(ProjectStream, SkinMapBlocksAreReusedUntilTheMapChanges)
{
    const QByteArray first = source_stream();
    int64_t count = SkinMap::inq_deflation_count();
    EXPECT_EQ(source_stream(), first);
    EXPECT_EQ(SkinMap::inq_deflation_count(), count);

    // Handing the pyramids out makes every later save deflate afresh: the same bytes.
    for (unsigned i = 0; i < 2; ++i) {
        source->inq_body_model(i)->inq_skin_map().inq_first_pyramid();
        source->inq_body_model(i)->inq_skin_map().inq_second_pyramid();
    }
    EXPECT_EQ(source_stream(), first);
    EXPECT_EQ(SkinMap::inq_deflation_count(), count + 4);
    count = SkinMap::inq_deflation_count();
    EXPECT_EQ(source_stream(), first);
    EXPECT_EQ(SkinMap::inq_deflation_count(), count + 4);

    ZGeneralPixelMap* held_probability = nullptr;
    ZGeneralPixelMap* held_edit = nullptr;
    const struct {
        const char* what;
        std::function<void(BodyModel&)> before_save; // before the save that keeps the blocks
        std::function<void(BodyModel&)> edit;        // after it
    } cases[] = {
        {"brush", nullptr,
         [](BodyModel& m) {
             VImage mask(9, 12);
             for (int r = 0; r < 9; ++r)
                 for (int c = 0; c < 12; ++c)
                     *mask.inq_ptr(r, c, 0) = static_cast<unsigned char>(150 + r + c);
             m.inq_skin_map().add_skin(
                 VCharCompressedArray(mask, VRect(ZIntRect(40, 30, 52, 39)), VRect(photo_width, photo_height)));
         }},
        {"exclusion ellipse", nullptr,
         [](BodyModel& m) { m.inq_skin_map().set_exclusion_ellipse(VEllipse(VPoint2D(150, 200), 50, 30, 0.5)); }},
        {"new map", nullptr,
         [](BodyModel& m) {
             SkinMap map(texture(photo_width, photo_height, 77));
             map.remove_skin(VCharCompressedArray(texture(20, 10, 6), VRect(ZIntRect(5, 5, 25, 15)),
                                                  VRect(photo_width, photo_height)));
             m.set_skin_map(map);
         }},
        {"pyramid handed out after the save", nullptr,
         [](BodyModel& m) {
             m.inq_skin_map().inq_first_pyramid()->inq_level(0).row(7)[9] ^= 0x5a;
             m.inq_skin_map().inq_second_pyramid()->inq_level(0).row(8)[3] ^= 0x33;
         }},
        {"pyramid handed out before the save",
         [&](BodyModel& m) {
             held_probability = &m.inq_skin_map().inq_first_pyramid()->inq_level(0);
             held_edit = &m.inq_skin_map().inq_second_pyramid()->inq_level(0);
         },
         [&](BodyModel&) {
             held_probability->row(11)[13] ^= 0x77;
             held_edit->row(2)[4] ^= 0x11;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BodyModel& model = *source->inq_body_model(0);
        if (c.before_save)
            c.before_save(model);
        const QByteArray before = source_stream();
        c.edit(model);
        const QByteArray after = source_stream();
        EXPECT_NE(after, before);
        auto project = empty_project();
        ReportCapture reports;
        ASSERT_EQ(read_into(*project, after), 0);
        for (unsigned i = 0; i < 2; ++i) {
            const SkinMap& read = *project->inq_body_model(i)->inq_shared_skin_map();
            const SkinMap& edited = *source->inq_body_model(i)->inq_shared_skin_map();
            EXPECT_EQ(rows_of(read.inq_probability_map()), rows_of(edited.inq_probability_map()));
            EXPECT_EQ(rows_of(read.inq_edit_map()), rows_of(edited.inq_edit_map()));
        }
    }
}

TEST_F(ProjectStream, TargetSetsMustMatchTheOriginals)
{
    auto two = std::make_unique<BodyModels>();
    two->add_body_model(fitted_model());
    two->add_body_model(fitted_model());
    BodyModels one;
    one.add_body_model(fitted_model());
    BodyModels none;
    const QByteArray form_two = bytes_written([&](ZWStream& out) { two->write_stream(out); });
    const QByteArray form_one = bytes_written([&](ZWStream& out) { one.write_stream(out); });
    const QByteArray form_none = bytes_written([&](ZWStream& out) { none.write_stream(out); });

    const struct {
        QByteArray payload;
        int originals; // -1: refused
        int targets;
    } cases[] = {
        {form_two + form_two, 2, 2},
        {form_two + form_none, 2, 0},
        {form_none + form_none, 0, 0},
        {form_two + form_one, -1, 0},
        {form_one + form_two, -1, 0},
        {form_none + form_one, -1, 0},
    };
    for (const auto& c : cases) {
        auto project = empty_project();
        ReportCapture reports;
        const int result = read_into(*project, stream_of({packet(0x1300, c.payload)}));
        if (c.originals < 0) {
            EXPECT_NE(result, 0);
            EXPECT_GE(reports.count(), 1);
            EXPECT_EQ(project->inq_no_body_models(), 0);
            EXPECT_EQ(project->inq_no_target_body_models(), 0);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(project->inq_no_body_models(), c.originals);
            EXPECT_EQ(project->inq_no_target_body_models(), c.targets);
        }
    }
}

TEST_F(ProjectStream, PayloadsMustHoldExactlyWhatTheirWalkReads)
{
    const QByteArray bytes = source_stream();
    const QByteArray models = packet(0x1300, payload_of(bytes, 0x1300));
    const QByteArray priors = payload_of(bytes, 0x1350);
    const QByteArray last_prior = bytes_written([&](ZWStream& out) { expected.priors.back().Write(out); });
    ASSERT_TRUE(priors.endsWith(last_prior));

    const struct {
        const char* what;
        std::vector<QByteArray> packets;
        int result;
    } cases[] = {
        {"priors short of the last curve set", {models, packet(0x1350, priors.left(priors.size() - last_prior.size()))}, 1},
        {"priors and a spare byte", {models, packet(0x1350, priors + QByteArray(1, '\0'))}, 2},
        {"faces and a spare byte", {models, packet(0x1401, payload_of(bytes, 0x1401) + QByteArray(1, '\0'))}, 2},
        {"faces short of the last target", {models, packet(0x1401, payload_of(bytes, 0x1401).chopped(1))}, 1},
        {"skin maps of one model for two", {models, packet(0x1603, payload_of(bytes, 0x1603).left(payload_of(bytes, 0x1603).size() / 2))}, 1},
        {"priorities and a spare item", {packet(0x1380, payload_of(bytes, 0x1380) + QByteArray(4, '\0'))}, 2},
        {"deflated priorities and a spare item",
         {deflated_packet(0x1380, payload_of(bytes, 0x1380) + QByteArray(4, '\0'))}, 2},
    };
    for (const auto& c : cases) {
        auto project = empty_project();
        ReportCapture reports;
        EXPECT_EQ(read_into(*project, stream_of(c.packets)), c.result) << c.what;
        EXPECT_GE(reports.count(), 1) << c.what;
    }
}

// ---- the constructor from a path -----------------------------------------------------------

TEST_F(ProjectStream, PathConstructorChoosesByExtension)
{
    const QByteArray bytes = source_stream();
    for (const char* name : {"a.kzb", "b.KZB", "c.Kzb"})
        put_bytes(path(name), bytes);
    put_bytes(path("bad.kzb"), QByteArray("!#QZX \n\0\0\0\0\0\0", 13));
    put_bytes(path("cut.kzb"), bytes.left(bytes.size() / 2));

    const struct {
        const char* name;
        int status;
        int people;
        const char* report; // a report that must be given, or null
    } cases[] = {
        {"a.kzb", 0, 2, nullptr},
        {"b.KZB", 0, 2, nullptr},
        {"c.Kzb", 5, 0, nullptr},       // an image extension the loader does not know
        {"photo.jpg", 0, 0, nullptr},
        {"missing.kzb", 2, 0, "BodyModelProject::BodyModelProject -- file does not exist"}, // as a missing photo
        {"bad.kzb", 3, 0, "BodyModelProjectStreamRead::read_project -- the project stream is damaged (result 3)"},
        {"cut.kzb", 1, 2, "BodyModelProjectStreamRead::read_project -- the project stream is damaged (result 1)"},
    };
    for (const auto& c : cases) {
        ReportCapture reports;
        BodyModelProject project(path(c.name));
        EXPECT_EQ(project.inq_status(), c.status) << c.name;
        EXPECT_EQ(project.inq_no_body_models(), c.people) << c.name;
        if (c.report) {
            EXPECT_TRUE(reports.inq_messages().join("").contains(c.report)) << c.name;
        }
    }
}

// ---- damaged streams -----------------------------------------------------------------------

// Each packet cut short (its length agreeing, so the handler sees its record
// end early) and changed in seeded bytes, after the models it walks; the
// stream cut at every packet boundary and in its header. A read that answers
// 0 leaves a target set that matches the originals; any other answer comes
// with a report. Nothing crashes, hangs or allocates beyond the data.
TEST_F(ProjectStream, DamagedStreamsFailCleanly)
{
    const QByteArray bytes = source_stream();
    const std::vector<Packet> packets = packets_of(bytes);
    const QByteArray models = packet(0x1300, payload_of(bytes, 0x1300));

    auto check = [](const QByteArray& damaged, int type, int at) {
        auto project = empty_project();
        ReportCapture reports;
        const int result = read_into(*project, damaged);
        if (result == 0) {
            const int n = project->inq_no_target_body_models();
            EXPECT_TRUE(n == 0 || n == project->inq_no_body_models()) << std::hex << type << std::dec << " " << at;
        } else {
            EXPECT_GE(reports.count(), 1) << std::hex << type << std::dec << " " << at;
        }
    };

    std::mt19937 random(1234);
    for (const Packet& p : packets) {
        if (p.type == 0)
            continue;
        // Packets that walk the models come after the models' packet.
        const bool walks = p.type != 0x1100 && p.type != 0x1300 && p.type != 0x1380;
        const QByteArray before = walks ? models : QByteArray();
        const int size = int(p.payload.size());

        // Every cut near either end of the payload, and cuts spread over the rest.
        for (int n = 0; n < size; n += (n < 160 || size - n < 160) ? 1 : std::max(1, size / 64))
            check(stream_of({before + packet(p.type, p.payload.left(n))}), p.type, n);

        // Seeded changes of one to three bytes of the packet, its type and length among them.
        const QByteArray whole = packet(p.type, p.payload);
        std::uniform_int_distribution<int> position(0, int(whole.size()) - 1);
        std::uniform_int_distribution<int> value(0, 255);
        for (int trial = 0; trial < 300; ++trial) {
            QByteArray damaged = whole;
            for (int c = 0; c <= trial % 3; ++c)
                damaged[position(random)] = char(value(random));
            check(stream_of({before + damaged}), p.type, trial);
        }
    }

    // The whole stream cut in its header and around every packet's start.
    int start = 10;
    for (const Packet& p : packets) {
        for (int n = std::max(0, start - 12); n < std::min(int(bytes.size()), start + 8); ++n)
            check(bytes.left(n), 0, n);
        start += int(packet(p.type, p.payload).size());
    }
}

// A project whose stored skeleton, belly button or bulge contour holds a value
// that is not finite fails to read: the warp never sees it.
TEST_F(ProjectStream, ValuesThatAreNotFiniteFailTheRead)
{
    const double nan = std::nan("");
    const struct {
        const char* what;
        std::function<void(BodyModelProject&)> spoil;
    } cases[] = {
        {"joint", [&](BodyModelProject& p) {
             p.inq_body_model(1)->inq_skeleton().update_vertex_position(3u, VPoint2D(nan, 40.0));
         }},
        {"target joint", [&](BodyModelProject& p) {
             p.inq_target_body_model(0)->inq_skeleton().update_vertex_position(7u, VPoint2D(20.0, HUGE_VAL));
         }},
        {"belly button", [&](BodyModelProject& p) { p.inq_body_model(0)->set_belly_button(VPoint2D(nan, 1), true); }},
        {"bulge contour", [&](BodyModelProject& p) {
             VContour bad = straight(5, 10.0, nan);
             VContourVec list;
             list.append_contour(bad);
             p.inq_target_body_model(0)->inq_contours().set_bulges(list, list, {}, {});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportCapture reports;
        BodyModelProject spoiled(*source);
        c.spoil(spoiled);
        BodyModelProjectStreamWrite writer(spoiled);
        const QByteArray bytes = written(writer);
        auto project = empty_project();
        EXPECT_NE(read_into(*project, bytes), 0);
        EXPECT_GE(reports.count(), 1);
    }
}
