// The session statistics of a photograph marked up by hand in the real main window (the
// walk of MarkupWalkTestSupport.h) and then edited: with consent, the statistics address
// and the origin text, the stream is posted to a server on this computer, and the posted
// envelope, inflated with zlib, parses back packet by packet (skin-map levels run-length
// packed, the colour histograms per person, the joint, curve and crossing patches with
// their descriptors); without consent no connection is made. Runs on any Qt platform.
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoSender.h"
#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/tests/LocalHttpServer.h"
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionInfoTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Arrays/VRunLength.h"
#include "Vision/OrvixVisionLib/Colour/VColorModelSparseHist.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QList>
#include <QNetworkReply>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A patch sample read back: the rectangle, the patch, its HOG descriptor and the compact
// record of the patch halved; false when the bytes do not hold one.
bool read_compact_record(ZRStream& in, std::vector<uint32_t>& shape)
{
    shape.assign(3, 0);
    for (uint32_t& v : shape)
        if (!in.read_uint32(v))
            return false;
    const uint64_t n = uint64_t(shape[0]) * shape[1] * shape[2];
    for (uint64_t i = 0; i < n; ++i) {
        int16_t v = 0;
        if (!in.read_int16(v))
            return false;
    }
    return true;
}

bool read_patch_tail(ZRStream& in, const OrvixVisionLib::VImage& patch, int expected_cols, int expected_rows)
{
    OrvixVisionLib::VArray hog;
    std::vector<uint32_t> shape;
    if (!hog.Read(in) || !read_compact_record(in, shape))
        return false;
    EXPECT_EQ(patch.inq_no_cols(), expected_cols);
    if (expected_cols == 0)
        return hog.inq_no_elements() == 0 && shape == std::vector<uint32_t>({1, 0, 1});
    EXPECT_EQ(patch.inq_no_rows(), expected_rows);
    EXPECT_EQ(patch.inq_no_layers(), 3);
    EXPECT_GT(hog.inq_no_elements(), 0);
    // The record of the patch halved: its layers' Laplacians, or the empty record.
    if (shape[1] > 0) {
        EXPECT_EQ(int(shape[1]), (patch.inq_no_cols() + 1) / 2);
        EXPECT_EQ(int(shape[0]), (patch.inq_no_rows() + 1) / 2);
        EXPECT_EQ(shape[2], 3u);
    }
    return true;
}

// A rectangle's patch is 64 pixels wide, or empty for a rectangle wholly outside the
// photograph.
bool read_patch_sample(ZRStream& in, OrvixVisionLib::VRect& rect, int width, int height)
{
    rect.read(in);
    OrvixVisionLib::VImage patch;
    if (in.inq_state() != 0 || !patch.read_from_stream(in))
        return false;
    const bool outside = rect.inq_rightmost() < 0 || rect.inq_bottommost() < 0 || rect.inq_leftmost() > width - 1 ||
                         rect.inq_topmost() > height - 1;
    if (outside)
        return read_patch_tail(in, patch, 0, 0);
    return read_patch_tail(in, patch, 64, int(64 * rect.height / rect.width));
}

// The bins a 5-bit histogram of the photograph's pixels under the mask writes: counts
// scaled so the largest fits a byte, bins scaled to 0 left out.
std::map<int32_t, int32_t> expected_bins(const OrvixVisionLib::VImage& photograph, const OrvixVisionLib::VImage& mask)
{
    std::map<int32_t, int32_t> counts;
    const int n = photograph.inq_no_rows() * photograph.inq_no_cols();
    for (int i = 0; i < n; ++i)
        if (mask.inq(i) != 0)
            ++counts[((photograph.inq_blue(i) >> 3) << 16) | ((photograph.inq_green(i) >> 3) << 8) |
                     (photograph.inq_red(i) >> 3)];
    int32_t largest = 0;
    for (const auto& [key, count] : counts)
        largest = std::max(largest, count);
    std::map<int32_t, int32_t> scaled;
    for (const auto& [key, count] : counts)
        if (count / (largest / 256 + 1) > 0)
            scaled[key] = count / (largest / 256 + 1);
    return scaled;
}

} // namespace


namespace {

class SessionInfoEndToEnd : public MarkupWindowFixture
{
protected:
    void SetUp() override
    {
        test_application();
        server.emplace();
        ASSERT_TRUE(server->is_listening());
        QSettings settings;
        for (const QString& key : keys()) {
            if (settings.contains(key))
                saved[key] = settings.value(key);
            settings.remove(key);
        }
        settings.setValue(origin_key(), QStringLiteral("Kq7#pLm2!vX9@rT4zW8$"));
        settings.setValue(address_key(), server->base_url());
        settings.setValue(QStringLiteral("AnalyticsEnabled"), true);
        // Far from the fifth run (the window counts its start as one more): the sends that
        // leaving the markup may make stay off.
        settings.setValue(QStringLiteral("no_times_run"), -100);
        settings.setValue(QStringLiteral("session_info_type"), QStringLiteral("all"));
        const QString base = server->base_url();
        server->answer = [base](const LocalHttpServer::Request& request) {
            if (request.method == "GET" && request.path == "/config/sessiondatasender/")
                return "{\"endpoint\": \"" + base.toUtf8() + "/upload\", \"enabled\": true}";
            return QByteArray();
        };
        // The main object's statistics sender asks for its configuration as it is made.
        MarkupWindowFixture::SetUp();
    }

    void TearDown() override
    {
        MarkupWindowFixture::TearDown();
        QSettings settings;
        for (const QString& key : keys()) {
            settings.remove(key);
            if (saved.count(key))
                settings.setValue(key, saved[key]);
        }
        server.reset();
    }

    static QString origin_key()
    {
        return TorvaneWebAddresses::group_name() + QLatin1Char('/') +
               QLatin1String(TorvaneWebAddresses::session_statistics_origin);
    }
    static QString address_key()
    {
        return TorvaneWebAddresses::group_name() + QLatin1Char('/') +
               QLatin1String(TorvaneWebAddresses::session_statistics);
    }
    static std::vector<QString> keys()
    {
        return {origin_key(),
                address_key(),
                QStringLiteral("AnalyticsEnabled"),
                QStringLiteral("no_times_run"),
                QStringLiteral("session_info_type"),
                QStringLiteral("session_info_date"),
                QStringLiteral("random_user_id")};
    }

    std::optional<LocalHttpServer> server;
    std::map<QString, QVariant> saved;
};

} // namespace

TEST_F(SessionInfoEndToEnd, MarkedUpPhotographsStatisticsParseBackAndArePostedWithConsent)
{
    MarkupWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk));
    ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape());
    TorvaneSessionInfo* info = main->inq_session_info();
    ASSERT_TRUE(LocalHttpServer::wait_until([&] { return info->inq_sender()->is_enabled(); }));

    BodySculpting::BodyModelProject& project = *main->inq_session()->inq_project();
    BodySculpting::BodyModel& person = *project.inq_body_models()->inq(0);
    const BodySculpting::Skeleton& skeleton = person.inq_skeleton();
    const int joints = int(skeleton.inq_vertices().size());
    const int width = project.inq_image()->inq_image_width(), height = project.inq_image()->inq_image_height();
    // The edit: skin painted over the figure's middle, surely skin at its centre.
    OrvixVisionLib::VImage probability(height, width);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const double d = std::hypot(c - width / 2.0, r - height / 2.0);
            probability.set(r, c, d < 120 ? 230 : d < 200 ? 150 : 10);
        }
    person.set_skin_map(BodySculpting::SkinMap(probability));
    info->set_date_source([] { return QDate(2026, 5, 3); });
    QSettings().setValue(QStringLiteral("no_times_run"), 6);

    const std::size_t before = server->inq_requests().size();
    info->send_if_due(true);
    EXPECT_EQ(info->inq_mode(), 0);
    ASSERT_TRUE(server->wait_for_requests(before + 1));
    const LocalHttpServer::Request& post = server->inq_requests().back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/upload");
    std::vector<FormPart> parts;
    ASSERT_TRUE(split_form(post.header("content-type"), post.body, parts));
    ASSERT_EQ(parts.size(), 3u);
    const std::optional<QByteArray> stream = inflate_envelope(parts[0].body);
    ASSERT_TRUE(stream.has_value());

    ZByteBuffer buffer(*stream);
    ZRMemory in(&buffer);
    PacketList packets;
    ASSERT_EQ(packets.read(in, true), 0);
    EXPECT_EQ(packets.types, (std::vector<int>{0x1000, 0x1100, 0x2300, 0x1200, 0x1400, 0x1201, 0x1300, 0x1501, 0x1700,
                                               0x2000, 0x2200, 0x1600, 0x1800, 0x1900}));

    // 0x1501: the statistics level of both skin-map pyramids, run-length packed.
    {
        const BodySculpting::SkinMap& map = person.inq_skin_map();
        ZByteBuffer bytes(packets.payloads[0x1501]);
        ZRMemory skin_in(&bytes);
        for (ZPixelMapPyramid* pyramid : {map.inq_first_pyramid(), map.inq_second_pyramid()}) {
            const OrvixVisionLib::VImage level(pyramid->inq_level(TorvaneSessionInfo::skin_map_level(width, height)));
            int32_t level_width = 0, level_height = 0;
            OrvixVisionLib::VImage code;
            ASSERT_TRUE(skin_in.read_int32(level_width) && skin_in.read_int32(level_height) &&
                        code.read_from_stream(skin_in));
            EXPECT_EQ(level_width, level.inq_no_cols());
            EXPECT_EQ(level_height, level.inq_no_rows());
            EXPECT_EQ(code.inq_no_rows(), 1);
            EXPECT_EQ(OrvixVisionLib::run_length_decode(code, level_height, level_width), level);
        }
        int32_t threshold = 0;
        ASSERT_TRUE(skin_in.read_int32(threshold));
        EXPECT_EQ(threshold, 128);
        EXPECT_EQ(skin_in.remaining(), 0);
    }
    // 0x1700: three 5-bit histograms of the photograph under the skin map's masks.
    {
        const BodySculpting::SkinMap& map = person.inq_skin_map();
        const OrvixVisionLib::VImage photograph(*project.inq_image()->inq_8bit_image());
        const OrvixVisionLib::VImage skin(map.inq_first_pyramid()->inq_level(0));
        const OrvixVisionLib::VImage edit(map.inq_second_pyramid()->inq_level(0));
        const OrvixVisionLib::VImage masks[3] = {skin.inq_greater_than(200), edit.inq_greater_than(64),
                                                 edit.inq_less_than(64)};
        ZByteBuffer bytes(packets.payloads[0x1700]);
        ZRMemory colour_in(&bytes);
        for (const OrvixVisionLib::VImage& mask : masks) {
            OrvixVisionLib::VColorModelSparseHist histogram(8);
            ASSERT_TRUE(histogram.read(colour_in));
            EXPECT_EQ(histogram.inq_bits(), 5);
            EXPECT_EQ(histogram.inq_bins(), expected_bins(photograph, mask));
        }
        EXPECT_FALSE(expected_bins(photograph, masks[0]).empty());
        EXPECT_EQ(colour_in.remaining(), 0);
    }
    // 0x1600: one sample per joint from the third and per bone from the second.
    {
        const int bones = int(skeleton.inq_edges().size());
        ZByteBuffer bytes(packets.payloads[0x1600]);
        ZRMemory joint_in(&bytes);
        uint32_t count = 0;
        ASSERT_TRUE(joint_in.read_uint32(count));
        EXPECT_EQ(int(count), joints + bones - 3);
        const double side = std::trunc(skeleton.inq_face_rect().width);
        for (uint32_t i = 0; i < count; ++i) {
            OrvixVisionLib::VRect rect;
            ASSERT_TRUE(read_patch_sample(joint_in, rect, width, height)) << i;
            EXPECT_NEAR(rect.width, side, 1e-3);
            EXPECT_EQ(rect.angle, 0.0);
            // The stream holds the rectangle's numbers as floats.
            if (int(i) < joints - 2) {
                EXPECT_NEAR(rect.centre.x, skeleton.inq_vertex_position(i + 2).x, 1e-3) << i;
                EXPECT_NEAR(rect.centre.y, skeleton.inq_vertex_position(i + 2).y, 1e-3) << i;
            }
        }
        EXPECT_EQ(joint_in.remaining(), 0);
    }
    // 0x1800: one quad patch per body curve, 8 (n + 1) by 64.
    {
        const std::vector<BodySculpting::BodyCurve*> curves = person.collect_curves();
        ASSERT_FALSE(curves.empty());
        ZByteBuffer bytes(packets.payloads[0x1800]);
        ZRMemory curve_in(&bytes);
        int with_patch = 0;
        for (const BodySculpting::BodyCurve* curve : curves) {
            OrvixVisionLib::VQuad quad;
            quad.read(curve_in);
            OrvixVisionLib::VImage patch;
            ASSERT_TRUE(curve_in.inq_state() == 0 && patch.read_from_stream(curve_in));
            const OrvixVisionLib::VPoint2D corner = curve->inq_point_at(OrvixVisionLib::VPoint2D(-0.5, 2));
            EXPECT_NEAR(quad.inq_point_1().x, corner.x, 1e-3 * (1 + std::abs(corner.x)));
            EXPECT_NEAR(quad.inq_point_1().y, corner.y, 1e-3 * (1 + std::abs(corner.y)));
            // A curve whose quad lies outside the photograph (or has no area) has an empty patch.
            const bool sampled = patch.inq_no_elements() > 0;
            with_patch += sampled ? 1 : 0;
            ASSERT_TRUE(read_patch_tail(curve_in, patch, sampled ? 8 * (curve->inq_no_splines() + 1) : 0, 64));
        }
        EXPECT_EQ(curve_in.remaining(), 0);
        EXPECT_GT(with_patch, int(curves.size()) / 2);
    }
    // 0x1900: the crossings of curves on different bones, each with its sample.
    {
        ZByteBuffer bytes(packets.payloads[0x1900]);
        ZRMemory crossing_in(&bytes);
        int32_t count = -1;
        ASSERT_TRUE(crossing_in.read_int32(count));
        ASSERT_GE(count, 0);
        const int curves = int(person.collect_curves().size());
        for (int32_t c = 0; c < count; ++c) {
            int32_t i = -1, k = -1;
            ASSERT_TRUE(crossing_in.read_int32(i) && crossing_in.read_int32(k));
            EXPECT_TRUE(0 <= i && i < k && k < curves) << i << " " << k;
            OrvixVisionLib::VRect rect;
            ASSERT_TRUE(read_patch_sample(crossing_in, rect, width, height)) << c;
        }
        EXPECT_EQ(crossing_in.remaining(), 0);
    }

    // Without consent nothing is written and no connection is made. The network layer may
    // open a connection per post or keep one alive: only the connections made after the
    // opt-out count, once the post's reply has finished and the server has taken whatever
    // was on its way.
    ASSERT_TRUE(LocalHttpServer::wait_until([&] {
        const QList<QNetworkReply*> replies = info->inq_sender()->findChildren<QNetworkReply*>();
        return std::all_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isFinished(); });
    }));
    ASSERT_TRUE(server->round_trip_sentinel());
    const int connections = server->inq_connection_count();
    QSettings().setValue(QStringLiteral("AnalyticsEnabled"), false);
    info->set_date_source([] { return QDate(2026, 5, 4); });
    info->send_if_due(true);
    ASSERT_TRUE(server->round_trip_sentinel());
    EXPECT_EQ(server->inq_connection_count(), connections);
    EXPECT_EQ(server->inq_requests().size(), before + 1);
}
