// The face editor's host for the body application: the face-kind models it misses, a
// face placed by hand from a face box with the model's own markup, the face-editor data
// written and read back with the photograph attached, face selection by point, slider
// values, unreadable data, rendering at levels, points through the face warps, presets,
// brushes, the markup handle editor, and landmark fits through the driver.
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/FaceEditor/MarkupHandleEditor.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Engine/SkinHairFinderThirdParty.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "FaceRetouch/tests/MakeupTestFiles.h"
#include "FaceRetouch/tests/QZStreamBuilder.h"
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"
#include "SkinHairFinder/Matting/B3Matte.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Files/QZPresetManager.h"
#include "Utility/tests/UtilityTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Core/ZString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderSessionBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoCommand>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <random>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;

namespace {

constexpr int W = 200;
constexpr int H = 160;

class FaceEditorHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        previous = qgetenv("TORVANE_DATA_DIR");
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(home.isValid());
        qputenv("TORVANE_DATA_DIR", data.path().toUtf8());
        // The editor writes the user's preset index into the per-user data folder.
        home_env.emplace("XDG_DATA_HOME", home.path().toUtf8());
        ZbDataCache::instance().clear();
        photo = std::make_shared<ZGeneralPixelMap>(W, H, ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 4 * W; ++x)
                photo->row(y)[x] = static_cast<uint8_t>((x * 3 + y * 5) % 251);
    }
    void TearDown() override
    {
        ZbDataCache::instance().clear();
        qputenv("TORVANE_DATA_DIR", previous);
        home_env.reset();
    }

    // A started host with a face placed over the box.
    std::unique_ptr<QZFaceEditorHost> host_with_face(const VRect& box)
    {
        auto host = std::make_unique<QZFaceEditorHost>(1);
        host->start_with_photo(photo);
        EXPECT_TRUE(host->place_face_in_box(box, 2));
        return host;
    }

    // The whole photograph drawn with the faces' effects.
    static std::shared_ptr<ZGeneralPixelMap> render_whole(QZFaceEditorHost& host)
    {
        std::shared_ptr<ZGeneralPixelMap> out;
        ZIntRect rect(0, 0, W, H);
        host.render(out, rect, 0, true, false, -1);
        return out;
    }

    // Three plain sliders of the current face's main tree with values they do not have.
    static std::map<int32_t, int32_t> three_new_slider_values(const QZFaceEditorHost& host)
    {
        std::map<int32_t, int32_t> chosen;
        host.inq_editor()->inq_current_face()->inq_controls().inq_main_tree()->for_each_node([&](ZBaseNode& node) {
            auto* s = dynamic_cast<ZSliderNode*>(&node);
            if (!s || chosen.size() == 3 || s->inq_master() || !s->inq_members().empty() ||
                s->inq_section_id() == 106)
                return;
            const int32_t value = s->inq_minimum() + (s->inq_maximum() - s->inq_minimum()) / 3 + int32_t(chosen.size());
            if (value != s->inq_current())
                chosen[s->inq_id()] = value;
        });
        return chosen;
    }
    static std::map<int32_t, int32_t> slider_values(const QZFaceEditorHost& host)
    {
        return host.inq_editor()->inq_current_face()->inq_controls().inq_slider_values();
    }
    // A state stream that lists only these slider values.
    static QByteArray slider_stream(const std::map<int32_t, int32_t>& values)
    {
        QByteArray payload;
        for (const auto& [id, value] : values) {
            makeup_test::put32(payload, id);
            makeup_test::put32(payload, value);
        }
        makeup_test::put32(payload, -1);
        const QZStreamTest::Bytes bytes =
            QZStreamTest::QZStreamBuilder(' ').packet(0x1401, QZStreamTest::Bytes(payload.begin(), payload.end())).end();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    }
    static std::vector<QString> names(const QZPresetManager& presets, int32_t section)
    {
        QZPresetList list;
        presets.copy_section(section, list);
        std::vector<QString> out;
        for (const auto& p : list)
            out.push_back(p->inq_name());
        return out;
    }

    QTemporaryDir data;
    QTemporaryDir home;
    QByteArray previous;
    std::optional<UtilityTestSupport::ScopedEnv> home_env;
    std::shared_ptr<ZGeneralPixelMap> photo;
};

} // namespace

TEST_F(FaceEditorHostTest, MissingFaceKindModelsAreNamed)
{
    QZFaceEditorHost host(1);
    // By their names in the data folder, not by where that folder lies.
    EXPECT_EQ(host.inq_missing_face_models(), "data/female.zb, data/male.zb");
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    EXPECT_EQ(host.inq_missing_face_models(), "");
}

// Without a face-kind model nothing is placed; with one the model's markup lies over the
// box, the five anchors are set by the user and the face is the one edited.
TEST_F(FaceEditorHostTest, FacePlacedByHandOverTheFaceBox)
{
    const VRect box(VPoint2D(100, 70), 60, 80, 0);
    {
        ReportCapture reports;
        QZFaceEditorHost host(1);
        host.start_with_photo(photo);
        EXPECT_FALSE(host.place_face_in_box(box, 2));
        EXPECT_EQ(host.inq_face_count(), 0);
        EXPECT_EQ(host.inq_current_face(), -1);
        EXPECT_TRUE(reports.last().contains("female.zb")) << reports.last().toStdString();
    }
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    for (const int gender : {2, 1}) {
        SCOPED_TRACE(gender);
        QZFaceEditorHost host(1);
        host.start_with_photo(photo);
        ASSERT_TRUE(host.place_face_in_box(box, gender));
        EXPECT_EQ(host.inq_face_count(), 1);
        EXPECT_EQ(host.inq_current_face(), 0);
        const FaceEditState* face = host.inq_document()->inq_face(0);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->inq_gender(), gender);
        EXPECT_EQ(face->inq_kind(), gender == 2 ? 1 : 4);
        EXPECT_GT(face->inq_points().inq_count(), 10);

        // The anchors are the model's own, its visible points' bounds put onto the box
        // (the height gives the scale); the fit to the shape model keeps them.
        const std::shared_ptr<ZbData> model = ZbData::inq_cached(B3FaceKind(gender == 2 ? 1 : 2, 1, 2));
        ASSERT_TRUE(model && model->markup);
        MarkupData::PointList own;
        model->markup->inq_point_list(own);
        double left = 1e9, right = -1e9, low = 1e9, high = -1e9;
        std::size_t k = 0;
        for (const MarkupPoint& p : own) {
            const bool visible = k < std::size_t(model->point_visibility.inq_count()) && model->point_visibility[int(k)] != 0;
            ++k;
            if (!visible)
                continue;
            left = std::min(left, p.inq_position().x);
            right = std::max(right, p.inq_position().x);
            low = std::min(low, p.inq_position().y);
            high = std::max(high, p.inq_position().y);
        }
        const double scale = box.height / (high - low);
        const MarkupData* markup = host.inq_editor()->inq_markup_data();
        for (const char* name : QZFaceEditor::anchor_point_names) {
            const MarkupPoint* p = markup->find_point(ZString(name));
            const MarkupPoint* m = model->markup->find_point(ZString(name));
            ASSERT_NE(p, nullptr) << name;
            ASSERT_NE(m, nullptr) << name;
            EXPECT_EQ(p->inq_set_state(), 1) << name;
            EXPECT_NEAR(p->inq_position().x, box.centre.x + scale * (m->inq_position().x - 0.5 * (left + right)), 0.5)
                << name;
            EXPECT_NEAR(p->inq_position().y, box.centre.y + scale * (m->inq_position().y - 0.5 * (low + high)), 0.5)
                << name;
        }
        EXPECT_NE(face->inq_processed(), 0);
        // The named points of the manipulator's table come from the same markup.
        const VPoint2D eye = host.inq_named_point(0);
        ASSERT_TRUE(eye.valid);
        EXPECT_TRUE(std::fabs(eye.x - box.centre.x) <= box.width && std::fabs(eye.y - box.centre.y) <= box.height);
        EXPECT_FALSE(host.inq_named_point(21).valid);
        EXPECT_EQ(host.inq_group_start_indices().size(), 5u);
    }
}

// Sliders, selection by point and the data written and read back with the photograph.
TEST_F(FaceEditorHostTest, DataWrittenAndReadBackWithThePhotograph)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    const VRect box(VPoint2D(100, 70), 60, 80, 0);
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(box);
    ASSERT_TRUE(host->is_editor_ready());
    const std::optional<BodySculpting::FaceEditorHost::SliderNode> smile = host->inq_slider_node(1801);
    ASSERT_TRUE(smile.has_value());
    const int value = std::min(smile->maximum, smile->minimum + 17);
    EXPECT_TRUE(host->set_slider_value(1801, value, 0));
    EXPECT_EQ(host->inq_slider_value(1801), value);
    EXPECT_FALSE(host->set_slider_value(-5, 3, 0));
    EXPECT_FALSE(host->inq_slider_node(5000).has_value()) << "a check box is no slider";

    EXPECT_TRUE(host->select_face_at(box.centre));
    EXPECT_FALSE(host->select_face_at(VPoint2D(-5000, -5000)));

    ZByteBuffer written;
    ASSERT_TRUE(host->write_face_editor_data(written));
    const std::vector<BodySculpting::FaceEditorHost::MarkupPoint> points = host->inq_markup_data();

    QZFaceEditorHost read(1);
    ASSERT_TRUE(read.load_face_editor_data(written));
    ASSERT_TRUE(read.attach_photo(photo));
    EXPECT_EQ(read.inq_face_count(), 1);
    EXPECT_EQ(read.inq_current_face(), 0);
    EXPECT_EQ(read.inq_slider_value(1801), value);
    const std::vector<BodySculpting::FaceEditorHost::MarkupPoint> again = read.inq_markup_data();
    ASSERT_EQ(again.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(again[i].position.x, points[i].position.x, 0.1) << i;
        EXPECT_NEAR(again[i].position.y, points[i].position.y, 0.1) << i;
    }
}

// Data that is not a face-editor project leaves the host without a stack: every query
// answers empty and nothing can be attached.
TEST_F(FaceEditorHostTest, UnreadableDataLeavesNoStack)
{
    QZFaceEditorHost host(1);
    ASSERT_FALSE(host.load_face_editor_data(ZByteBuffer("not a face project")));
    EXPECT_FALSE(host.is_editor_ready());
    EXPECT_EQ(host.inq_face_count(), 0);
    EXPECT_EQ(host.inq_slider_value(1801), 0);
    EXPECT_FALSE(host.attach_photo(photo));
    ZByteBuffer out;
    EXPECT_FALSE(host.write_face_editor_data(out));
    EXPECT_TRUE(host.inq_markup_data().empty());
    host.select_last_face();
    EXPECT_EQ(host.inq_current_face(), -1);
}

// A landmark fit without face-analysis models fails and leaves the current face.
TEST_F(FaceEditorHostTest, FailedFitKeepsTheCurrentFace)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    BodySculpting::FaceFindingDriver driver(host.get());
    OrvixFaceLib::VFaceDetection detection;
    detection.rect = VRect(VPoint2D(100, 90), 60, 80, 0);
    EXPECT_FALSE(driver.fit_landmarks(nullptr, detection, 1));
    EXPECT_EQ(host->inq_current_face(), 0);
    EXPECT_EQ(host->inq_face_count(), 1);
}

// The render's rectangle at a level: reduced outwards, clipped to the 200 x 160
// photograph and, at a level above 0, given back as the aligned full-size rectangle;
// nothing (rectangle untouched) when nothing of it is left or the level is beyond reach.
TEST_F(FaceEditorHostTest, RenderRectangleAtLevelsAndEdges)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    {
        QZFaceEditorHost empty(1);
        empty.start_with_photo(photo);
        std::shared_ptr<ZGeneralPixelMap> out = std::make_shared<ZGeneralPixelMap>(2, 2, ZGeneralPixelMap::BGRA8);
        ZIntRect rect(40, 20, 160, 130);
        empty.render(out, rect, 0, true, false, -1);
        EXPECT_EQ(out, nullptr) << "no face is edited yet";
    }
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    struct Case {
        ZIntRect rect;
        int level;
        bool drawn;
        int width, height;
        ZIntRect after;
    };
    const Case cases[] = {
        {ZIntRect(40, 20, 160, 130), 0, true, 120, 110, ZIntRect(40, 20, 160, 130)},
        {ZIntRect(5, 6, 17, 18), 2, true, 4, 4, ZIntRect(4, 4, 20, 20)},
        {ZIntRect(190, 150, 210, 170), 2, true, 3, 3, ZIntRect(188, 148, 200, 160)},
        {ZIntRect(150, 100, 260, 200), 0, true, 50, 60, ZIntRect(150, 100, 200, 160)},
        {ZIntRect(-20, -10, 30, 40), 1, true, 15, 20, ZIntRect(0, 0, 30, 40)},
        {ZIntRect(300, 300, 400, 400), 0, false, 0, 0, ZIntRect(300, 300, 400, 400)},
        {ZIntRect(40, 20, 160, 130), 40, false, 0, 0, ZIntRect(40, 20, 160, 130)},
        {ZIntRect(40, 20, 160, 130), -1, false, 0, 0, ZIntRect(40, 20, 160, 130)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << " level " << c.level);
        ZIntRect rect = c.rect;
        std::shared_ptr<ZGeneralPixelMap> out;
        host->render(out, rect, c.level, true, false, -1);
        EXPECT_EQ(rect, c.after);
        if (!c.drawn) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, c.width);
        EXPECT_EQ(out->height, c.height);
    }
    // The map is kept between renders of one size, and a render repeats its pixels.
    ZIntRect rect(40, 20, 160, 130);
    std::shared_ptr<ZGeneralPixelMap> first;
    host->render(first, rect, 0, true, false, -1);
    ASSERT_NE(first, nullptr);
    const ZGeneralPixelMap kept(*first);
    std::shared_ptr<ZGeneralPixelMap> again;
    host->render(again, rect, 0, false, false, -1);
    EXPECT_EQ(again, first);
    for (int y = 0; y < kept.height; ++y)
        ASSERT_EQ(std::memcmp(kept.row(y), again->row(y), size_t(4 * kept.width)), 0) << y;
}

// Named points, slider queries on what is no slider, and the indices the manipulator
// takes: the five anchors and two seven-point contours, each naming its point.
TEST_F(FaceEditorHostTest, NamedPointsSlidersAndIndices)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    EXPECT_FALSE(host->inq_named_point(21).valid);
    EXPECT_FALSE(host->inq_named_point(-1).valid);
    EXPECT_EQ(host->inq_slider_value(5000), 0) << "a check box is no slider";
    EXPECT_FALSE(host->set_slider_value(5000, 1, 0));

    MarkupData::PointList list;
    host->inq_editor()->inq_markup_data()->inq_point_list(list);
    std::vector<std::string> names;
    for (const MarkupPoint& p : list)
        names.push_back(p.inq_name().inq_text());
    const std::vector<int> groups = host->inq_group_start_indices();
    ASSERT_EQ(groups.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(names.at(std::size_t(groups[std::size_t(k)])), QZFaceEditor::anchor_point_names[k]);
    const std::vector<int> features = host->inq_feature_point_indices();
    ASSERT_EQ(features.size(), 14u);
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(names.at(std::size_t(features[std::size_t(k)])), inq_side_contour_names(k >= 7)[k % 7]) << k;

    // A named point moved by the manipulator is set by the user and stays where put.
    const VPoint2D eye = host->inq_named_point(0);
    ASSERT_TRUE(eye.valid);
    ASSERT_TRUE(host->set_named_point(0, VPoint2D(eye.x + 3, eye.y - 2), false));
    EXPECT_NEAR(host->inq_named_point(0).x, eye.x + 3, 1e-9);
    EXPECT_NEAR(host->inq_named_point(0).y, eye.y - 2, 1e-9);
    EXPECT_EQ(host->inq_editor()->inq_markup_data()->find_point(ZString(QZFaceEditorHost::named_points[0]))->inq_set_state(), 1);
    EXPECT_FALSE(host->set_named_point(21, eye, false));
    EXPECT_FALSE(host->set_named_point(1, VPoint2D(std::nan(""), 0), false));
}

// The warped points are the face points carried through the recorded face warps: an
// affine mesh over the whole canvas moves every point by that map.
TEST_F(FaceEditorHostTest, WarpedPointsFollowTheFaceWarps)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    const VPoint2DVec points = host->inq_face_points();
    ASSERT_GT(points.size(), 10);
    {
        const VPoint2DVec warped = host->inq_warped_points(false);
        ASSERT_EQ(warped.size(), points.size());
        for (int i = 0; i < points.size(); ++i)
            EXPECT_EQ(warped[i].x, points[i].x) << "no warp yet, no reshaping";
    }
    const auto map = [](double x, double y) { return ZDoublePoint(1.1 * x + 0.2 * y + 3.0, -0.1 * x + 0.9 * y - 2.0); };
    // Far beyond the canvas: the hidden points of the face lie outside it too.
    const double corners[4][2] = {{-1000, -1000}, {W + 1000, -1000}, {W + 1000, H + 1000}, {-1000, H + 1000}};
    std::vector<double> source, target;
    for (const auto& c : corners) {
        source.push_back(c[0]);
        source.push_back(c[1]);
        const ZDoublePoint m = map(c[0], c[1]);
        target.push_back(m.x);
        target.push_back(m.y);
    }
    host->inq_editor()->inq_face_warps().append(ZVector(source), ZVector(target),
                                                ZIntVector(std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    const ZIntPoint origin = host->inq_editor()->inq_origin();
    for (const bool side : {false, true}) {
        const VPoint2DVec warped = host->inq_warped_points(side);
        ASSERT_EQ(warped.size(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            const ZDoublePoint m = map(points[i].x - origin.x, points[i].y - origin.y);
            EXPECT_NEAR(warped[i].x, m.x + origin.x, 1e-6) << i;
            EXPECT_NEAR(warped[i].y, m.y + origin.y, 1e-6) << i;
        }
    }
}

// The face model's points of a face the document has; with refresh before use the
// engine's face model (its deformation mesh) is brought up to date first.
TEST_F(FaceEditorHostTest, FaceModelPointsWithRefreshBeforeUse)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    EXPECT_EQ(host->inq_face_model_points(1).size(), 0);
    EXPECT_EQ(host->inq_face_model_points(-1).size(), 0);
    host->set_refresh_before_use(true);
    const VPoint2DVec points = host->inq_face_model_points(0);
    EXPECT_EQ(points.size(), host->inq_face_points().size());
    EXPECT_GT(host->inq_editor()->inq_engine()->inq_face_model().inq_mesh_points().inq_count(), 0);
}

// The placed-by-hand mark goes with the face into the data and comes back; a face
// without it (as in data written before the mark existed) reads as found.
TEST_F(FaceEditorHostTest, PlacedByHandSurvivesSaveAndReopen)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    for (const bool placed : {true, false}) {
        SCOPED_TRACE(placed);
        std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
        EXPECT_TRUE(host->is_face_placed_by_hand());
        host->inq_document()->inq_face(0)->set_placed_by_hand(placed);
        ZByteBuffer written;
        ASSERT_TRUE(host->write_face_editor_data(written));
        const QByteArray bytes(reinterpret_cast<const char*>(written.data), written.size);
        EXPECT_EQ(bytes.contains(QByteArray("HP\0\1", 4)), placed);
        QZFaceEditorHost read(1);
        ASSERT_TRUE(read.load_face_editor_data(written));
        ASSERT_TRUE(read.attach_photo(photo));
        EXPECT_EQ(read.inq_current_face(), 0);
        EXPECT_EQ(read.is_face_placed_by_hand(), placed);
    }
}

// Presets: the path by mode, missing files and names that are no bare file name; a
// preset applied is one "Slider" step that undo takes back, and marks the face edited.
TEST_F(FaceEditorHostTest, PresetsResolveAndApplyAsOneUndoStep)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    ASSERT_TRUE(QDir(data.path()).mkpath("Presets/FarEastern"));
    for (const char* name : {"Presets/both.qzr", "Presets/FarEastern/both.qzr", "Presets/plain.qzr"}) {
        QFile f(data.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        int mode;
        const char* name;
        bool must_exist;
        bool result;
        const char* path;
    };
    const Case cases[] = {
        {1, "both", true, true, "Presets/both.qzr"},
        {2, "both", true, true, "Presets/FarEastern/both.qzr"},
        {2, "plain", true, true, "Presets/plain.qzr"},
        {1, "missing", true, false, nullptr},
        {1, "missing", false, true, "Presets/missing.qzr"},
        {2, "missing", false, true, "Presets/FarEastern/missing.qzr"},
        {1, "../both", false, false, nullptr},
        {1, "", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.name << " " << c.must_exist);
        QZFaceEditorHost host(c.mode);
        ZFilePath path;
        EXPECT_EQ(host.resolve_preset_path(c.name, c.must_exist, path), c.result);
        if (c.path)
            EXPECT_EQ(path.inq_full_path().to_qstring(), data.path() + "/" + c.path);
    }

    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    const std::optional<BodySculpting::FaceEditorHost::SliderNode> smile = host->inq_slider_node(1801);
    ASSERT_TRUE(smile.has_value());
    const int wanted = std::min(smile->maximum, smile->minimum + 23);
    const int other = std::min(smile->maximum, smile->minimum + 5);
    ASSERT_TRUE(host->set_slider_value(1801, wanted, 0));
    ASSERT_TRUE(host->inq_editor()->save_state_file(ZFilePath(data.path() + "/Presets/mine.qzr")));
    ASSERT_TRUE(host->set_slider_value(1801, other, 0));
    EXPECT_FALSE(host->is_face_edited(0));
    EXPECT_FALSE(host->apply_preset("nothing-here"));
    ASSERT_TRUE(host->apply_preset("mine"));
    EXPECT_EQ(host->inq_slider_value(1801), wanted);
    EXPECT_TRUE(host->is_face_edited(0));
    ASSERT_NE(host->inq_last_command(), nullptr);
    EXPECT_EQ(host->inq_last_command()->text(), "Slider");
    ASSERT_TRUE(host->undo());
    EXPECT_EQ(host->inq_slider_value(1801), other);
    ASSERT_TRUE(host->redo());
    EXPECT_EQ(host->inq_slider_value(1801), wanted);
    // A preset that does not read changes nothing and leaves no step behind it.
    {
        QFile f(data.path() + "/Presets/broken.qzr");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a state stream");
    }
    EXPECT_FALSE(host->apply_preset("broken"));
    EXPECT_EQ(host->inq_slider_value(1801), wanted);
    EXPECT_EQ(host->inq_last_command()->text(), "Slider");
    // A path is taken as it is.
    ASSERT_TRUE(host->set_slider_value(1801, other, 0));
    ASSERT_TRUE(host->apply_preset((data.path() + "/Presets/mine.qzr").toStdString()));
    EXPECT_EQ(host->inq_slider_value(1801), wanted);
}

// The editor's presets come from the data folder's "Presets" (read only) and the user's
// own folder: a built-in preset applied by name changes exactly the sliders its stream
// lists, as one "Slider" step; a user preset is found by its file name too, and the
// reset preset the presets hold goes through the host as one step as well.
TEST_F(FaceEditorHostTest, PresetsOfTheDataAndUserFoldersApplyAsOneStep)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    ASSERT_TRUE(QDir(data.path()).mkpath("Presets"));
    const QByteArray builtin_index = "filename: skin_Three.qzr\nname: Three\nsection: SKIN\n";
    ASSERT_TRUE(makeup_test::write_file(data.path() + "/Presets/index.txt", builtin_index));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    QZPresetManager& presets = host->inq_editor()->inq_preset_manager();
    EXPECT_EQ(names(presets, QZPreset::SECTION_GLOBAL), std::vector<QString>{"Reset to Original"});
    EXPECT_EQ(names(presets, QZPreset::SECTION_SKIN), std::vector<QString>{"Three"});
    const QString user_folder = QZPresetManager::user_presets_folder().inq_full_path().to_qstring();
    ASSERT_TRUE(user_folder.startsWith(home.path())) << user_folder.toStdString();
    EXPECT_TRUE(QFile::exists(user_folder + "/index.txt"));

    const std::map<int32_t, int32_t> chosen = three_new_slider_values(*host);
    ASSERT_EQ(chosen.size(), 3u);
    ASSERT_TRUE(makeup_test::write_file(data.path() + "/Presets/skin_Three.qzr", slider_stream(chosen)));
    const std::map<int32_t, int32_t> original = slider_values(*host);
    std::map<int32_t, int32_t> expected = original;
    for (const auto& [id, value] : chosen)
        expected[id] = value;

    const int steps = host->inq_editor()->inq_undo_stack()->count();
    ASSERT_TRUE(host->apply_preset("skin_Three"));
    EXPECT_EQ(slider_values(*host), expected);
    EXPECT_TRUE(host->is_face_edited(0));
    EXPECT_EQ(host->inq_editor()->inq_undo_stack()->count(), steps + 1);
    EXPECT_EQ(host->inq_last_command()->text(), "Slider");
    ASSERT_TRUE(host->undo());
    EXPECT_EQ(slider_values(*host), original);
    ASSERT_TRUE(host->redo());
    EXPECT_EQ(slider_values(*host), expected);

    // The reset preset: one step, undone back to the preset's values.
    ASSERT_TRUE(host->apply_preset(*presets.preset_at(QZPreset::SECTION_GLOBAL, 0)));
    EXPECT_EQ(host->inq_editor()->inq_undo_stack()->count(), steps + 2);
    EXPECT_NE(slider_values(*host), expected);
    ASSERT_TRUE(host->undo());
    EXPECT_EQ(slider_values(*host), expected);

    // A user preset of the user's folder, by its file name.
    const std::map<int32_t, int32_t> one = {*chosen.begin()};
    auto mine = std::make_shared<QZPreset>(ZUString("skin_Mine.qzr"), "Mine", QZPreset::SECTION_SKIN,
                                           QZPreset::TYPE_USER);
    presets.add_preset(mine);
    ASSERT_TRUE(makeup_test::write_file(presets.preset_path(*mine).inq_full_path().to_qstring(),
                                        slider_stream({{one.begin()->first, one.begin()->second + 1}})));
    ASSERT_TRUE(host->apply_preset("skin_Mine"));
    expected[one.begin()->first] = one.begin()->second + 1;
    EXPECT_EQ(slider_values(*host), expected);

    // Names that are no bare file name are refused; the built-in index is left as it was.
    for (const char* name : {"../Presets/skin_Three", "..", ""})
        EXPECT_FALSE(host->apply_preset(name)) << name;
    QFile index(data.path() + "/Presets/index.txt");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), builtin_index);
}

// Without the built-in folder the editor's presets hold only "Reset to Original".
TEST_F(FaceEditorHostTest, WithoutTheBuiltInFolderOnlyTheResetPresetExists)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    const QZPresetManager& presets = host->inq_editor()->inq_preset_manager();
    EXPECT_EQ(names(presets, QZPreset::SECTION_GLOBAL), std::vector<QString>{"Reset to Original"});
    for (int32_t section = QZPreset::SECTION_SHAPE; section <= QZPreset::SECTION_MAKEUP; ++section)
        EXPECT_TRUE(names(presets, section).empty()) << section;
    EXPECT_FALSE(presets.has_session_presets());
    EXPECT_FALSE(host->apply_preset("global_Soft"));
}

// Session presets go into the face-editor data the host writes and come back when it is
// read (each read puts the presets in the other order, so two round trips restore it);
// the user's index never lists them.
TEST_F(FaceEditorHostTest, SessionPresetsTravelWithTheFaceEditorData)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    const std::map<int32_t, int32_t> chosen = three_new_slider_values(*host);
    ASSERT_EQ(chosen.size(), 3u);
    const QByteArray stream = slider_stream(chosen);
    for (const char* name : {"first", "second"}) {
        auto preset = std::make_shared<QZPreset>(ZUString(), QString::fromUtf8(name), QZPreset::SECTION_SESSION,
                                                 QZPreset::TYPE_USER);
        preset->inq_data() = ZByteBuffer(stream);
        host->inq_editor()->inq_preset_manager().add_preset(preset);
    }
    EXPECT_EQ(names(host->inq_editor()->inq_preset_manager(), 0), (std::vector<QString>{"second", "first"}));

    std::unique_ptr<QZFaceEditorHost> current = std::move(host);
    for (const std::vector<QString>& order : {std::vector<QString>{"first", "second"},
                                              std::vector<QString>{"second", "first"}}) {
        ZByteBuffer written;
        ASSERT_TRUE(current->write_face_editor_data(written));
        auto read = std::make_unique<QZFaceEditorHost>(1);
        ASSERT_TRUE(read->load_face_editor_data(written));
        ASSERT_TRUE(read->attach_photo(photo));
        const QZPresetManager& presets = read->inq_editor()->inq_preset_manager();
        EXPECT_EQ(names(presets, 0), order);
        QZPresetList session;
        presets.copy_section(0, session);
        for (const auto& p : session)
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p->inq_data().data), p->inq_data().size), stream);
        current = std::move(read);
    }

    // A session preset read back applies like any other.
    const std::map<int32_t, int32_t> original = slider_values(*current);
    std::map<int32_t, int32_t> expected = original;
    for (const auto& [id, value] : chosen)
        expected[id] = value;
    ASSERT_TRUE(current->apply_preset(*current->inq_editor()->inq_preset_manager().preset_at(0, 0)));
    EXPECT_EQ(slider_values(*current), expected);
    ASSERT_TRUE(current->undo());
    EXPECT_EQ(slider_values(*current), original);

    QFile index(QZPresetManager::user_presets_folder().inq_full_path().to_qstring() + "/index.txt");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray listed = index.readAll();
    EXPECT_FALSE(listed.contains("first"));
    EXPECT_FALSE(listed.contains("second"));
}

// A brush stroke through the host is one "Brush" step; the brush's factor and strength
// keep to their range and go back to 1.0 and 0.25.
TEST_F(FaceEditorHostTest, BrushStrokesAndTheBrush)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    const std::vector<ZDoublePoint> stroke = {ZDoublePoint(90, 60), ZDoublePoint(110, 80)};
    EXPECT_FALSE(host->brush_stroke(2, stroke, 5.0, true));
    EXPECT_FALSE(host->brush_stroke(0, {}, 5.0, true));
    EXPECT_FALSE(host->brush_stroke(0, stroke, 0.0, true));
    host->set_brush_size_factor(2.0);
    host->set_brush_strength(7.0);
    EXPECT_EQ(host->inq_brush_size_factor(), 2.0);
    EXPECT_EQ(host->inq_brush_strength(), 1.0);
    host->set_brush_size_factor(-1.0);
    EXPECT_EQ(host->inq_brush_size_factor(), 2.0);
    ASSERT_TRUE(host->brush_stroke(0, stroke, 5.0, true));
    ASSERT_NE(host->inq_last_command(), nullptr);
    EXPECT_EQ(host->inq_last_command()->text(), "Brush");
    EXPECT_TRUE(host->undo());
    EXPECT_TRUE(host->redo());
    host->reset_brush();
    EXPECT_EQ(host->inq_brush_size_factor(), 1.0);
    EXPECT_EQ(host->inq_brush_strength(), 0.25);
    host->clear_undo_stack();
    EXPECT_EQ(host->inq_last_command(), nullptr);
    EXPECT_FALSE(host->undo());
}

// The markup handle editor: curves and handles per feature from the face model's tables;
// a moved handle moves its markup point as set by the user, and undo puts it back.
TEST_F(FaceEditorHostTest, MarkupHandleEditorFeatures)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
    MarkupHandleEditor* handles = host->inq_markup_handle_editor();
    ASSERT_NE(handles, nullptr);
    struct Case {
        int feature;
        bool drop_fourth;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {0, false, {7, 7, 7, 7}}, {0, true, {7, 7, 7}}, {1, false, {5, 5}}, {2, false, {5, 5}},
        {3, false, {6, 5}},       {4, false, {6, 5}},   {5, false, {9}},    {6, false, {}},
        {-1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.feature << " " << c.drop_fourth);
        handles->set_drop_fourth_curve(c.drop_fourth);
        EXPECT_EQ(handles->choose_feature(c.feature), !c.counts.empty());
        ASSERT_EQ(handles->inq_curve_count(), int(c.counts.size()));
        for (int k = 0; k < int(c.counts.size()); ++k)
            EXPECT_EQ(handles->inq_point_count(k), c.counts[std::size_t(k)]);
        EXPECT_EQ(handles->inq_selected_curve(), -1);
    }
    handles->set_drop_fourth_curve(false);
    ASSERT_TRUE(handles->choose_feature(5));
    EXPECT_FALSE(handles->select_handle(1, 0));
    ASSERT_TRUE(handles->select_handle(0, 4));
    const ZString name = handles->inq_handle_point_name(0, 4);
    ASSERT_GT(name.inq_length(), 0);
    MarkupData* markup = host->inq_editor()->inq_markup_data();
    const ZDoublePoint before = markup->find_point(name)->inq_position();
    EXPECT_EQ(handles->inq_handle(0, 4).x, before.x);
    const ZDoublePoint moved(before.x + 4, before.y + 1);
    ASSERT_TRUE(handles->move_handle(0, 4, moved));
    EXPECT_EQ(markup->find_point(name)->inq_position().x, moved.x);
    EXPECT_EQ(markup->find_point(name)->inq_set_state(), 1);
    EXPECT_FALSE(handles->move_handle(0, 9, moved));
    ASSERT_TRUE(host->undo());
    EXPECT_EQ(host->inq_editor()->inq_markup_data()->find_point(name)->inq_position().x, before.x);
}

// The face-finding driver's edge cases on the host: nothing kept after construction, a
// face already there found without an analysis, no models, and a failed fit.
TEST_F(FaceEditorHostTest, DriverEdgeCases)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    const VRect box(VPoint2D(100, 70), 60, 80, 0);
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(box);
    BodySculpting::FaceFindingDriver driver(host.get());
    EXPECT_FALSE(driver.fit_landmarks_with_progress(nullptr, 1));
    EXPECT_FALSE(driver.has_analysis());
    ZDoubleRect search;
    double angle = 0.0;
    EXPECT_EQ(driver.find_face_from_points(nullptr, box.centre, search, angle, false, false, box.centre),
              BodySculpting::FaceFindingDriver::FACE_ALREADY_THERE);
    EXPECT_FALSE(driver.has_analysis());
    // Without face-analysis models there is no analysis to run.
    EXPECT_EQ(driver.find_face_from_points(nullptr, VPoint2D(-500, -500), search, angle, false, false,
                                           VPoint2D(-500, -500)),
              BodySculpting::FaceFindingDriver::MODELS_NOT_READY);
    EXPECT_EQ(driver.find_faces(nullptr), BodySculpting::FaceFindingDriver::MODELS_NOT_READY);
    OrvixFaceLib::VFaceDetection detection;
    detection.rect = VRect(VPoint2D(100, 90), 60, 80, 0);
    EXPECT_FALSE(driver.fit_landmarks(nullptr, detection, 1));
    EXPECT_EQ(host->inq_current_face(), 0);
    EXPECT_EQ(host->inq_face_count(), 1);
}

namespace {

// A face finder whose sessions give one face of landmarks on a line across the
// photograph's middle (y up), as the small test finder of the face analysis does.
class OneFaceSession : public OrvixFaceLib::VFaceFinderSessionBase
{
public:
    explicit OneFaceSession(std::shared_ptr<const OrvixVisionLib::VImage> image)
        : VFaceFinderSessionBase(ZUString(""), std::move(image))
    {
    }
    bool find_and_fit_faces(OrvixFaceLib::VFaceResultList& list) override
    {
        list.reset(0);
        auto face = std::make_unique<OrvixFaceLib::VFaceResult>(ZIntRect(0, 0, 10, 10));
        for (int j = 0; j < OrvixFaceLib::VFaceResult::no_points; ++j)
            face->set_point(j, {60.0 + 1.6 * j, 50.0 + 0.8 * j});
        face->yaw_class = 0;
        list.append(std::move(face));
        list.state = 0;
        return true;
    }
    OrvixFaceLib::VFaceResult* fit_face(const OrvixFaceLib::VFaceDetection&, bool) override { return nullptr; }
    bool find_faces(OrvixFaceLib::VFaceResultList& list) override { return find_and_fit_faces(list); }
    bool find_face_at(OrvixFaceLib::VFaceResultList& list, const VPoint2D&) override { return find_and_fit_faces(list); }
    bool fit_landmarks(OrvixFaceLib::VFaceResultList& list, const OrvixFaceLib::VFaceDetection&, bool) override
    {
        return find_and_fit_faces(list);
    }
    bool find_face_from_points(const VPoint2D&, ZDoubleRect& box, double& angle, bool, bool, const VPoint2D&) override
    {
        box = ZDoubleRect(ZDoublePoint(60, 50), 80, 40);
        angle = 0.0;
        return true;
    }
    bool fit_landmarks_with_progress(OrvixFaceLib::VFaceResultList& list, bool) override
    {
        return find_and_fit_faces(list);
    }
};

class OneFaceFinder : public OrvixFaceLib::VFaceFinderBase
{
public:
    OneFaceFinder() : VFaceFinderBase(ZUString("")) {}
    int init() override
    {
        state.store(0);
        return 0;
    }
    std::shared_ptr<OrvixFaceLib::VFaceFinderSessionBase>
    create_session(std::shared_ptr<const OrvixVisionLib::VImage> image) override
    {
        return std::make_shared<OneFaceSession>(std::move(image));
    }
};

} // namespace

// With a face finder, a landmark fit through the driver adds the face, makes it the one
// edited and gives both eyes their iris regions; the face, its values and the regions
// come back from the data written. The search from points keeps its analysis for the
// fit with progress, which selects the face it adds.
TEST_F(FaceEditorHostTest, AFitSelectsTheNewFaceAndFillsBothIrises)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    OrvixFaceLib::FaceAnalysisModels::install_face_finder_creator(
        [](const ZUString&) { return std::make_shared<OneFaceFinder>(); });
    struct Restore {
        ~Restore() { OrvixFaceLib::FaceAnalysisModels::install_face_finder_creator({}); }
    } restore;
    ReportCapture quiet;
    std::unique_ptr<QZFaceEditorHost> host = std::make_unique<QZFaceEditorHost>(1);
    std::string error;
    ASSERT_TRUE(host->init_face_finder(error)) << error;
    host->start_with_photo(photo);
    ASSERT_TRUE(host->place_face_in_box(VRect(VPoint2D(150, 120), 40, 50, 0), 2));
    ASSERT_EQ(host->inq_current_face(), 0);

    BodySculpting::FaceFindingDriver driver(host.get());
    driver.set_option_one(false);
    driver.set_option_two(true);
    OrvixFaceLib::VFaceDetection detection;
    detection.rect = VRect(VPoint2D(100, 90), 60, 80, 0);
    ASSERT_TRUE(driver.fit_landmarks(nullptr, detection, 1));
    EXPECT_FALSE(driver.has_analysis());
    ASSERT_EQ(host->inq_face_count(), 2);
    EXPECT_EQ(host->inq_current_face(), 1);
    EXPECT_FALSE(host->is_face_placed_by_hand());
    const Beautifier3* engine = host->inq_editor()->inq_engine();
    for (int eye = 0; eye < 2; ++eye) {
        const B3EllipseRegion* region = static_cast<const Beautifier3*>(engine)->inq_region(eye);
        ASSERT_NE(region, nullptr);
        EXPECT_NE(region->det, 0.0) << eye;
        EXPECT_GT(region->centre_x, 0.0) << eye;
    }

    // Written and read back: both faces, the slider value, the points and the regions.
    const std::optional<BodySculpting::FaceEditorHost::SliderNode> smile = host->inq_slider_node(1801);
    ASSERT_TRUE(smile.has_value());
    const int value = std::min(smile->maximum, smile->minimum + 11);
    ASSERT_TRUE(host->set_slider_value(1801, value, 0));
    host->inq_editor()->store_regions();
    ZByteBuffer written;
    ASSERT_TRUE(host->write_face_editor_data(written));
    QZFaceEditorHost read(1);
    ASSERT_TRUE(read.load_face_editor_data(written));
    ASSERT_TRUE(read.attach_photo(photo));
    ASSERT_EQ(read.inq_face_count(), 2);
    for (int f = 0; f < 2; ++f) {
        const FaceEditState* a = host->inq_document()->inq_face(f);
        const FaceEditState* b = read.inq_document()->inq_face(f);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->inq_placed_by_hand(), b->inq_placed_by_hand()) << f;
        ASSERT_EQ(a->inq_points().inq_count(), b->inq_points().inq_count()) << f;
        for (int k = 0; k < a->inq_points().inq_count(); ++k)
            EXPECT_NEAR(a->inq_points()[k], b->inq_points()[k], 1.0 / 16) << f << " " << k;
        for (int eye = 0; eye < 2; ++eye) {
            const B3EllipseRegion& ra = a->inq_region(eye);
            const B3EllipseRegion& rb = b->inq_region(eye);
            // The stream keeps a region in quarters of a pixel.
            EXPECT_NEAR(ra.centre_x, rb.centre_x, 0.125) << f << " " << eye;
            EXPECT_NEAR(ra.centre_y, rb.centre_y, 0.125) << f << " " << eye;
            EXPECT_NEAR(ra.axis1_x, rb.axis1_x, 0.125) << f << " " << eye;
            EXPECT_NEAR(ra.axis2_y, rb.axis2_y, 0.125) << f << " " << eye;
            EXPECT_NEAR(ra.inner_ratio, rb.inner_ratio, 1.0 / 64) << f << " " << eye;
        }
    }
    read.select_face(1);
    EXPECT_EQ(read.inq_slider_value(1801), value);

    // A search from points keeps its analysis; the fit with progress then adds and
    // selects a face.
    ZDoubleRect box;
    double angle = 1.0;
    EXPECT_EQ(driver.find_face_from_points(nullptr, VPoint2D(-500, -500), box, angle, false, false,
                                           VPoint2D(-500, -500)),
              BodySculpting::FaceFindingDriver::FOUND);
    EXPECT_TRUE(driver.has_analysis());
    EXPECT_EQ(angle, 0.0);
    ASSERT_TRUE(driver.fit_landmarks_with_progress(nullptr, 1));
    EXPECT_FALSE(driver.has_analysis());
    EXPECT_EQ(host->inq_current_face(), host->inq_face_count() - 1);
}

// The photograph's map, the engine's images and the colour to draw over the face in;
// nothing without a stack. Selecting the face already edited leaves the engine alone.
TEST_F(FaceEditorHostTest, PhotoMapEngineImagesAndContrastColour)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    {
        QZFaceEditorHost empty(1);
        EXPECT_EQ(empty.inq_photo_map(), nullptr);
        EXPECT_EQ(empty.inq_engine_image(0), nullptr);
        EXPECT_EQ(empty.inq_contrast_colour(), 0xFFFFFFFFu);
    }
    struct Case {
        uint8_t grey;
        uint32_t colour;
    };
    for (const Case c : {Case{235, 0xFF000000u}, Case{20, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(int(c.grey));
        photo->fill_pixel(0xFF000000u | (uint32_t(c.grey) << 16) | (uint32_t(c.grey) << 8) | c.grey);
        std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 70), 60, 80, 0));
        const std::shared_ptr<ZGeneralPixelMap> map = host->inq_photo_map();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->width, W);
        EXPECT_EQ(map->height, H);
        EXPECT_EQ(host->inq_engine_image(2), nullptr);
        EXPECT_EQ(host->inq_contrast_colour(), c.colour);

        MarkupPoint* p = host->inq_editor()->inq_markup_data()->find_point(ZString(QZFaceEditorHost::named_points[0]));
        ASSERT_NE(p, nullptr);
        const ZDoublePoint moved(p->inq_position().x + 7, p->inq_position().y);
        p->set_position(moved);
        host->select_face(0);
        EXPECT_EQ(host->inq_editor()->inq_markup_data()->find_point(ZString(QZFaceEditorHost::named_points[0]))
                      ->inq_position()
                      .x,
                  moved.x)
            << "the face already edited is not loaded again";
    }
}

// The face-editor file written with the photograph (its file's bytes) reads back into a
// whole stack; a project without the photograph waits for it; a file that is not there
// leaves no stack.
TEST_F(FaceEditorHostTest, FaceEditorFileRoundTrip)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    const QString png = data.path() + "/photo.png";
    {
        QImage image(W, H, QImage::Format_RGB32);
        image.fill(QColor(120, 110, 100));
        ASSERT_TRUE(image.save(png));
    }
    QZFaceEditorHost host(1);
    ASSERT_TRUE(host.create_editor_for_photo(std::make_shared<PhotoImage>(ZFilePath(png))));
    EXPECT_EQ(host.inq_current_face(), -1) << "no face is selected on a new stack";
    ASSERT_TRUE(host.place_face_in_box(VRect(VPoint2D(100, 70), 60, 80, 0), 2));
    const ZFilePath path(data.path() + "/face.qzx");
    ASSERT_TRUE(host.write_face_editor_file(path));
    QZFaceEditorHost read(1);
    ASSERT_TRUE(read.load_face_editor_file(path));
    EXPECT_TRUE(read.is_editor_ready());
    EXPECT_EQ(read.inq_face_count(), 1);
    EXPECT_EQ(read.inq_current_face(), 0);
    EXPECT_TRUE(read.is_face_placed_by_hand());
    ASSERT_NE(read.inq_photo_map(), nullptr);
    EXPECT_EQ(read.inq_photo_map()->width, W);
    EXPECT_EQ(read.inq_photo_map()->height, H);

    // The body project's data goes without the photograph: the stack waits for it.
    ZByteBuffer data_only;
    ASSERT_TRUE(host.write_face_editor_data(data_only));
    QZFaceEditorHost waiting(1);
    ASSERT_TRUE(waiting.load_face_editor_data(data_only));
    EXPECT_EQ(waiting.inq_current_face(), -1);
    ASSERT_TRUE(waiting.attach_photo(photo));
    EXPECT_EQ(waiting.inq_current_face(), 0);

    EXPECT_FALSE(read.load_face_editor_file(ZFilePath(data.path() + "/missing.qzx")));
    EXPECT_FALSE(read.is_editor_ready());
    EXPECT_EQ(read.inq_face_count(), 0);
}

// A stack started on a pixel map (the body program's photograph) has no photograph file:
// its face-editor file carries the pixels themselves and reads back into a whole stack with
// the same photograph and face. The body project's data, without the photograph, reads back
// with the project's own photograph attached.
TEST_F(FaceEditorHostTest, FaceEditorFileOfAPixelMapKeepsThePhotograph)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path()));
    const VRect box(VPoint2D(100, 70), 60, 80, 0);
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(box);
    const ZFilePath path(data.path() + "/face.qzx");
    ASSERT_TRUE(host->write_face_editor_file(path));

    QZFaceEditorHost read(1);
    ASSERT_TRUE(read.load_face_editor_file(path));
    EXPECT_TRUE(read.is_editor_ready()) << "the photograph came with the file";
    EXPECT_EQ(read.inq_face_count(), 1);
    EXPECT_EQ(read.inq_current_face(), 0);
    EXPECT_TRUE(read.is_face_placed_by_hand());
    const std::shared_ptr<ZGeneralPixelMap> back = read.inq_photo_map();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->width, W);
    ASSERT_EQ(back->height, H);
    ASSERT_EQ(back->type, ZGeneralPixelMap::BGRA8);
    int differing = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                differing += back->row(y)[4 * x + c] != photo->row(y)[4 * x + c];
    EXPECT_EQ(differing, 0) << "the colours come back exactly";

    ZByteBuffer data_only;
    ASSERT_TRUE(host->write_face_editor_data(data_only));
    QZFaceEditorHost reopened(1);
    ASSERT_TRUE(reopened.load_face_editor_data(data_only));
    ASSERT_TRUE(reopened.attach_photo(photo));
    EXPECT_EQ(reopened.inq_face_count(), 1);
    EXPECT_EQ(reopened.inq_current_face(), 0);
    EXPECT_TRUE(reopened.is_face_placed_by_hand());
}

// A face kind shaped like a face placed over the box: the jaw slider reshapes the rendered
// face inside the box and leaves the photograph far from it alone; back at its neutral
// value the render is the first one again.
TEST_F(FaceEditorHostTest, JawSliderReshapesTheRenderedFace)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(), FaceModelFixture::upright_face()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
    const std::shared_ptr<ZGeneralPixelMap> rendered = render_whole(*host);
    ASSERT_NE(rendered, nullptr);
    const ZGeneralPixelMap before(*rendered);
    const std::optional<BodySculpting::FaceEditorHost::SliderNode> jaw = host->inq_slider_node(1257);
    ASSERT_TRUE(jaw.has_value());
    ASSERT_TRUE(host->set_slider_value(1257, jaw->maximum, 0));
    const std::shared_ptr<ZGeneralPixelMap> after = render_whole(*host);
    ASSERT_NE(after, nullptr);
    // Changed pixels in the box, and far beside it (more than 3/4 of the box's width from
    // its middle), where the warp towards the photograph's edges only shifts a few pixels.
    int inside = 0, far = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool differs = std::memcmp(before.row(y) + 4 * x, after->row(y) + 4 * x, 3) != 0;
            if (std::abs(x - 100) < 40 && std::abs(y - 80) < 50)
                inside += differs;
            else if (std::abs(x - 100) > 60)
                far += differs;
        }
    EXPECT_GT(inside, 400);
    EXPECT_LT(far, inside / 2);
    ASSERT_TRUE(host->set_slider_value(1257, jaw->neutral, 0));
    const std::shared_ptr<ZGeneralPixelMap> back = render_whole(*host);
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < H; ++y)
        ASSERT_EQ(std::memcmp(before.row(y), back->row(y), size_t(4 * W)), 0) << y;
}

// A group slider set through the host moves its unmasked members, so that their mean
// (of magnitudes for a group that starts at 0) lies within 0.5 of the group's value unless
// every member saturated, and the group's own master follows its members. A member set
// through the host moves its group in turn.
TEST_F(FaceEditorHostTest, GroupSlidersMoveTheirMembers)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(), FaceModelFixture::upright_face()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
    ZRootNode* tree = host->inq_editor()->inq_current_face()->inq_controls().inq_main_tree();
    const auto slider = [tree](int32_t id) { return dynamic_cast<ZSliderNode*>(tree->find_node(id)); };
    // The members' mean against the group's value.
    const auto check_group = [&](ZSliderNode& group) {
        double sum = 0.0;
        int count = 0;
        bool all_saturated = true;
        for (ZSliderNode* m : group.inq_members()) {
            if (m->is_masked())
                continue;
            const int32_t v = group.inq_minimum() >= 0 ? std::abs(m->inq_current()) : m->inq_current();
            sum += v;
            ++count;
            all_saturated = all_saturated && (v == m->inq_maximum() || v == (group.inq_minimum() >= 0 ? 0 : m->inq_minimum()));
        }
        ASSERT_GT(count, 0) << group.inq_id() << " has unmasked members";
        if (!all_saturated)
            EXPECT_LE(std::abs(sum / count - group.inq_current()), 0.5) << group.inq_id();
    };
    struct Case {
        int32_t id;
        int32_t value;
    };
    // The shape group (jaw and forehead), up and down again; the face group above it; the
    // skin group of section 101; the jaw alone, which moves the shape group.
    const Case cases[] = {{1961, 60}, {1961, 15}, {1961, 100}, {1280, 70}, {1001, 40}, {1001, 0}, {1257, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(host->set_slider_value(c.id, c.value, 0));
        ZSliderNode* s = slider(c.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(host->inq_slider_value(c.id), c.value);
        if (!s->inq_members().empty()) {
            check_group(*s);
        }
        for (ZSliderNode* master = s->inq_master(); master; master = master->inq_master()) {
            check_group(*master);
        }
    }
    // Jaw at 20 with the forehead where the shape group put it: the shape is their mean.
    EXPECT_EQ(host->inq_slider_value(1961), int(std::ceil((slider(1257)->inq_current() + slider(1258)->inq_current()) / 2.0 - 0.5)));
}

// The smooth-skin slider on a textured photograph with the engine's skin texture: with the
// face kind's skin prior the face is smoothed where the engine's skin mask, placed on the
// face from the prior, holds skin, and no more than a level changes where the mask is 0 (the
// engine gives the eye and mouth boxes the least weight); a face kind without the prior has
// no skin mask, and the slider changes no pixel by more than that level.
TEST_F(FaceEditorHostTest, SmoothSkinSliderActsInsideTheSkinMask)
{
    set_learned_finders_enabled(false);
    install_skin_hair_finder_factory();
    ASSERT_TRUE(FaceModelFixture::write_skin_texture(data.path()));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(-40, 40);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = photo->row(y) + 4 * x;
            const int g = grain(random);
            p[0] = uint8_t(110 + g);
            p[1] = uint8_t(130 + g);
            p[2] = uint8_t(170 + g);
            p[3] = 255;
        }
    for (const bool prior : {true, false}) {
        SCOPED_TRACE(prior ? "with the skin prior" : "without it");
        ZbDataCache::instance().clear();
        const ZbTestWriter::Model face = FaceModelFixture::upright_face();
        ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(),
                                                             prior ? FaceModelFixture::with_skin_prior(face) : face));
        std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
        // The editors' resource folders are those of the data folder the process saw first:
        // the engine takes this test's own, which holds its skin texture.
        host->inq_editor()->inq_engine()->set_resource_folders(ZFilePath(data.path(), true));
        const std::shared_ptr<ZGeneralPixelMap> rendered = render_whole(*host);
        ASSERT_NE(rendered, nullptr);
        const ZGeneralPixelMap before(*rendered);
        const std::optional<BodySculpting::FaceEditorHost::SliderNode> smooth = host->inq_slider_node(1001);
        ASSERT_TRUE(smooth.has_value());
        ASSERT_TRUE(host->set_slider_value(1001, smooth->maximum, 0));
        const std::shared_ptr<ZGeneralPixelMap> after = render_whole(*host);
        ASSERT_NE(after, nullptr);

        const ZGeneralPixelMap* mask = host->inq_editor()->inq_engine()->inq_image(0);
        const bool has_mask = mask && mask->has_pixels() && mask->inq_grey_sum() != 0;
        ASSERT_EQ(has_mask, prior);
        int skin = 0, changed_on_skin = 0, most_off_skin = 0;
        int64_t difference_on_skin = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int most = 0, sum = 0;
                for (int k = 0; k < 3; ++k) {
                    const int d = std::abs(int(before.row(y)[4 * x + k]) - int(after->row(y)[4 * x + k]));
                    most = std::max(most, d);
                    sum += d;
                }
                const int m = has_mask ? mask->row(y)[x] : 0;
                if (m >= 100) {
                    ++skin;
                    changed_on_skin += most != 0;
                    difference_on_skin += sum;
                } else if (m == 0) {
                    most_off_skin = std::max(most_off_skin, most);
                }
            }
        EXPECT_LE(most_off_skin, 1);
        if (prior) {
            // Most of the box is skin; most of the skin is smoothed, by several levels.
            EXPECT_GT(skin, 80 * 100 / 4);
            EXPECT_GT(changed_on_skin, skin * 3 / 4);
            EXPECT_GT(double(difference_on_skin) / (3.0 * skin), 4.0);
        }
    }
    set_skin_hair_finder_factory(nullptr);
    set_learned_finders_enabled(true);
}

// Face-editor data read without its photograph, the photograph attached afterwards (as a
// project is opened): the engine works on the attached photograph and draws the face as the
// host that wrote the data did.
TEST_F(FaceEditorHostTest, AttachedPhotographIsTheEngineSource)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(), FaceModelFixture::upright_face()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
    const std::optional<BodySculpting::FaceEditorHost::SliderNode> jaw = host->inq_slider_node(1257);
    ASSERT_TRUE(jaw.has_value());
    ASSERT_TRUE(host->set_slider_value(1257, jaw->maximum, 0));
    const std::shared_ptr<ZGeneralPixelMap> drawn = render_whole(*host);
    ASSERT_NE(drawn, nullptr);
    const ZGeneralPixelMap written(*drawn);
    ZByteBuffer bytes;
    ASSERT_TRUE(host->write_face_editor_data(bytes));

    QZFaceEditorHost read(1);
    ASSERT_TRUE(read.load_face_editor_data(bytes));
    ASSERT_TRUE(read.attach_photo(photo));
    ASSERT_NE(read.inq_editor(), nullptr);
    ASSERT_NE(read.inq_editor()->inq_engine()->inq_source_image(), nullptr);
    const std::shared_ptr<ZGeneralPixelMap> again = render_whole(read);
    ASSERT_NE(again, nullptr);
    // The reshaped face is fitted again from the model's samples: the same face within a
    // few levels; drawn without the photograph it would differ wherever the jaw moved.
    int differing = 0, reshaped = 0, most = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            differing += std::memcmp(written.row(y) + 4 * x, again->row(y) + 4 * x, 3) != 0;
            reshaped += std::memcmp(written.row(y) + 4 * x, photo->row(y) + 4 * x, 3) != 0;
            for (int k = 0; k < 3; ++k)
                most = std::max(most, std::abs(int(written.row(y)[4 * x + k]) - int(again->row(y)[4 * x + k])));
        }
    EXPECT_GT(reshaped, 2000);
    EXPECT_LT(differing, reshaped / 3);
    EXPECT_LE(most, 16);
}

// A slider step undone through the host while another face is edited changes the face it
// was made on, which becomes the host's current face; redo likewise.
TEST_F(FaceEditorHostTest, UndoOfAnotherFacesStepSelectsThatFace)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(), FaceModelFixture::upright_face()));
    auto host = std::make_unique<QZFaceEditorHost>(1);
    host->start_with_photo(photo);
    ASSERT_TRUE(host->place_face_in_box(VRect(VPoint2D(50, 80), 60, 80, 0), 2));
    ASSERT_TRUE(host->place_face_in_box(VRect(VPoint2D(150, 80), 60, 80, 0), 2));
    host->select_face(0);
    ASSERT_EQ(host->inq_current_face(), 0);
    host->inq_editor()->begin_slider_edit(QStringLiteral("Slider"), nullptr);
    ASSERT_TRUE(host->set_slider_value(1257, 80, 0));
    host->inq_editor()->end_slider_edit();
    host->select_face(1);
    ASSERT_TRUE(host->set_slider_value(1257, 30, 0));

    ASSERT_TRUE(host->undo());
    EXPECT_EQ(host->inq_current_face(), 0);
    EXPECT_EQ(host->inq_slider_value(1257), 0);
    host->select_face(1);
    EXPECT_EQ(host->inq_slider_value(1257), 30) << "the other face keeps its value";
    ASSERT_TRUE(host->redo());
    EXPECT_EQ(host->inq_current_face(), 0);
    EXPECT_EQ(host->inq_slider_value(1257), 80);
}

// A face point moved after the face was processed reshapes the face from the moved point:
// the render changes, and the face model's points move to those of the same face
// processed again from its moved points. (Processing again also makes the engine's masks
// anew from the markup, so the two renders are not compared.)
TEST_F(FaceEditorHostTest, PointMovedAfterProcessingMovesTheReshaping)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(), FaceModelFixture::upright_face()));
    const auto render = [](QZFaceEditorHost& host) {
        const std::shared_ptr<ZGeneralPixelMap> out = render_whole(host);
        return out ? ZGeneralPixelMap(*out) : ZGeneralPixelMap();
    };
    const auto differing = [](const ZGeneralPixelMap& a, const ZGeneralPixelMap& b) {
        int count = 0;
        for (int y = 0; y < H; ++y)
            count += std::memcmp(a.row(y), b.row(y), size_t(4 * W)) != 0;
        return count;
    };
    // The chin, a jaw contour point and an outer eye corner.
    for (int index : {13, 15, 0}) {
        SCOPED_TRACE(index);
        std::unique_ptr<QZFaceEditorHost> moved_live = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
        std::unique_ptr<QZFaceEditorHost> reprocessed = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
        for (QZFaceEditorHost* host : {moved_live.get(), reprocessed.get()}) {
            host->set_refresh_before_use(true);
            ASSERT_TRUE(host->set_slider_value(1257, 100, 0));
        }
        const ZGeneralPixelMap first = render(*moved_live);
        const VPoint2DVec first_model = moved_live->inq_face_model_points(0);
        const VPoint2D p = moved_live->inq_named_point(index);
        const VPoint2D moved(p.x + 4, p.y - 5);
        ASSERT_TRUE(moved_live->set_named_point(index, moved, false));
        const ZGeneralPixelMap after_move = render(*moved_live);
        EXPECT_GT(differing(first, after_move), 0) << "the reshaping follows the point";

        ASSERT_TRUE(reprocessed->set_named_point(index, moved, false));
        reprocessed->inq_editor()->process_face();
        const VPoint2DVec live_model = moved_live->inq_face_model_points(0);
        const VPoint2DVec again_model = reprocessed->inq_face_model_points(0);
        ASSERT_EQ(live_model.size(), again_model.size());
        double moved_most = 0.0;
        for (int i = 0; i < live_model.size(); ++i) {
            ASSERT_NEAR(live_model[i].x, again_model[i].x, 1e-9) << i;
            ASSERT_NEAR(live_model[i].y, again_model[i].y, 1e-9) << i;
            moved_most = std::max(moved_most, std::hypot(live_model[i].x - first_model[i].x, live_model[i].y - first_model[i].y));
        }
        EXPECT_GT(moved_most, 1.0);
    }
}

// A face processed again after its points moved has its skin mask placed on the new points;
// processed again where it was, the mask is not computed again.
TEST_F(FaceEditorHostTest, SkinMaskFollowsTheFacesPointsWhenTheFaceIsProcessedAgain)
{
    set_learned_finders_enabled(false);
    install_skin_hair_finder_factory();
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(
        data.path(), FaceModelFixture::with_skin_prior(FaceModelFixture::upright_face())));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(90, 80), 80, 100, 0));
    QZFaceEditor* editor = host->inq_editor();
    Beautifier3* engine = editor->inq_engine();
    // The mask's mean column, weighted by its values.
    const auto mean_x = [engine]() {
        const ZGeneralPixelMap* mask = engine->inq_image(0);
        double sum = 0, weighted = 0;
        for (int y = 0; mask && y < mask->height; ++y)
            for (int x = 0; x < mask->width; ++x) {
                sum += mask->row(y)[x];
                weighted += double(x) * mask->row(y)[x];
            }
        return sum > 0 ? weighted / sum : -1.0;
    };
    const double before = mean_x();
    ASSERT_GT(before, 0.0);
    const ZGeneralPixelMap* mask = engine->inq_image(0);
    editor->process_face();
    EXPECT_EQ(engine->inq_image(0), mask) << "the same points: the mask stays";

    ZVector points;
    editor->inq_markup_data()->inq_points(points);
    for (int i = 0; i + 1 < points.inq_count(); i += 2)
        points[i] += 20.0;
    editor->inq_markup_data()->set_points(points);
    editor->process_face();
    EXPECT_NEAR(mean_x(), before + 20.0, 1.5);
    set_skin_hair_finder_factory(nullptr);
    set_learned_finders_enabled(true);
}

// A point of a processed face moved through the host (as the face section moves it): the
// masks the next render uses, and those the face keeps, are the ones processing the face
// again from the moved point makes; also when another face is selected before any render.
TEST_F(FaceEditorHostTest, MasksFollowAMovedPointOfAProcessedFace)
{
    set_learned_finders_enabled(false);
    install_skin_hair_finder_factory();
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(
        data.path(), FaceModelFixture::with_skin_prior(FaceModelFixture::upright_face())));
    const auto same = [](const ZGeneralPixelMap* a, const ZGeneralPixelMap* b) {
        if (!a || !b || a->width != b->width || a->height != b->height || a->type != b->type)
            return false;
        const size_t bytes = size_t(a->width) * size_t(ZGeneralPixelMap::inq_bytes_per_pixel(a->type));
        for (int y = 0; y < a->height; ++y)
            if (std::memcmp(a->row(y), b->row(y), bytes) != 0)
                return false;
        return true;
    };
    // Two faces, the first edited; its chin moved down and to the side.
    const auto two_faces = [this]() {
        auto host = std::make_unique<QZFaceEditorHost>(1);
        host->start_with_photo(photo);
        EXPECT_TRUE(host->place_face_in_box(VRect(VPoint2D(60, 80), 70, 90, 0), 2));
        EXPECT_TRUE(host->place_face_in_box(VRect(VPoint2D(150, 80), 60, 80, 0), 2));
        host->select_face(0);
        EXPECT_EQ(host->inq_current_face(), 0);
        return host;
    };
    enum class Then { RENDER, SELECT_OTHER_FACE };
    for (const Then then : {Then::RENDER, Then::SELECT_OTHER_FACE}) {
        SCOPED_TRACE(then == Then::RENDER ? "render" : "another face selected");
        std::unique_ptr<QZFaceEditorHost> moved = two_faces();
        std::unique_ptr<QZFaceEditorHost> reprocessed = two_faces();
        const ZGeneralPixelMap before(*moved->inq_editor()->inq_engine()->inq_image(0));
        const VPoint2D chin = moved->inq_named_point(13);
        const VPoint2D to(chin.x + 9, chin.y - 14);
        ASSERT_TRUE(moved->set_named_point(13, to, false));
        ASSERT_TRUE(reprocessed->set_named_point(13, to, false));
        reprocessed->inq_editor()->process_face();
        const ZGeneralPixelMap* expected = reprocessed->inq_editor()->inq_engine()->inq_image(0);
        ASSERT_NE(expected, nullptr);
        ASSERT_FALSE(same(expected, &before)) << "the move changes the skin mask";

        const FaceEditState* face = moved->inq_document()->inq_face(0);
        if (then == Then::RENDER) {
            ASSERT_NE(render_whole(*moved), nullptr);
            EXPECT_TRUE(same(moved->inq_editor()->inq_engine()->inq_image(0), expected)) << "the mask rendered with";
        } else {
            moved->select_face(1);
            ASSERT_EQ(moved->inq_current_face(), 1);
        }
        EXPECT_TRUE(same(face->inq_layer_image(0), expected)) << "the mask the face keeps";
    }
    set_skin_hair_finder_factory(nullptr);
    set_learned_finders_enabled(true);
}

// Slider values taken from the host come back exactly, although moving the shape group
// moved (and saturated) its members on the way: jaw at its top, the shape group raised
// (the forehead takes the rest), then the earlier values restored.
TEST_F(FaceEditorHostTest, SliderValuesRestoreExactlyPastGroupMoves)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(), FaceModelFixture::upright_face()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
    ASSERT_TRUE(host->set_slider_value(1257, 100, 0));
    const std::map<int, int> kept = host->inq_slider_values();
    ASSERT_EQ(kept.at(1257), 100);
    ASSERT_EQ(kept.at(1961), 50);

    ASSERT_TRUE(host->set_slider_value(1961, 80, 0));
    EXPECT_EQ(host->inq_slider_value(1257), 100) << "saturated";
    EXPECT_EQ(host->inq_slider_value(1258), 60);
    // Moving the group back does not give the members back: they moved by unequal steps.
    ASSERT_TRUE(host->set_slider_value(1961, 50, 0));
    EXPECT_NE(host->inq_slider_values(), kept);

    ASSERT_TRUE(host->restore_slider_values(kept));
    EXPECT_EQ(host->inq_slider_values(), kept);
    // The engine follows the restored values: a render equals that of a face set up so.
    std::unique_ptr<QZFaceEditorHost> fresh = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
    ASSERT_TRUE(fresh->set_slider_value(1257, 100, 0));
    for (QZFaceEditorHost* h : {host.get(), fresh.get()})
        h->set_refresh_before_use(true);
    std::shared_ptr<ZGeneralPixelMap> a, b;
    ZIntRect ra(0, 0, W, H), rb(0, 0, W, H);
    host->render(a, ra, 0, true, false, -1);
    const ZGeneralPixelMap first(*a);
    fresh->render(b, rb, 0, true, false, -1);
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < H; ++y)
        ASSERT_EQ(std::memcmp(first.row(y), b->row(y), size_t(4 * W)), 0) << y;
    // Without an editor there is nothing to restore.
    QZFaceEditorHost empty(1);
    EXPECT_TRUE(empty.inq_slider_values().empty());
    EXPECT_FALSE(empty.restore_slider_values(kept));
}

// A slider set through the host starts its section from the defaults when no slider of the
// section has been moved yet (its edit mark clear), once: the section's later sliders keep
// the earlier ones. The section's texture choice and check boxes are the face's own choices
// and are kept through that reset, in the face and in the engine alike.
TEST_F(FaceEditorHostTest, AFirstSliderEditStartsItsSectionFromTheDefaults)
{
    ASSERT_TRUE(FaceModelFixture::write_face_kind_models(data.path(), FaceModelFixture::upright_face()));
    std::unique_ptr<QZFaceEditorHost> host = host_with_face(VRect(VPoint2D(100, 80), 80, 100, 0));
    QZFaceEditor* editor = host->inq_editor();
    FaceEditState* face = editor->inq_current_face();
    FaceControlSet& controls = face->inq_controls();
    auto* section = dynamic_cast<ZSectionNode*>(controls.find_control(101));
    auto* choice = dynamic_cast<ZIntegerComboNode*>(controls.find_control(6000));
    const auto slider = [&](int32_t id) { return dynamic_cast<ZSliderNode*>(controls.find_control(id)); };
    ASSERT_TRUE(section && choice && slider(1264) && slider(1265) && slider(1262));
    controls.inq_main_tree()->update_section_marks();
    ASSERT_FALSE(section->inq_edit_mark());

    // The texture choice differs from its default; a slider holds a value the mark has not
    // seen.
    ASSERT_NE(choice->inq_default(), 3);
    choice->set_value(3, 0);
    editor->control_changed(*choice);
    ASSERT_EQ(editor->inq_engine_sp_value(), 3);
    slider(1265)->store_value(25);

    ASSERT_TRUE(host->set_slider_value(1264, 40, 0));
    EXPECT_TRUE(section->inq_edit_mark());
    EXPECT_EQ(host->inq_slider_value(1264), 40);
    EXPECT_EQ(host->inq_slider_value(1265), slider(1265)->inq_default());
    EXPECT_EQ(choice->inq_value(), 3);
    EXPECT_EQ(editor->inq_engine_sp_value(), 3);

    // The section is being edited: no second reset.
    ASSERT_TRUE(host->set_slider_value(1262, 30, 0));
    EXPECT_EQ(host->inq_slider_value(1264), 40);
    EXPECT_EQ(host->inq_slider_value(1262), 30);
    editor->commit_edit();
    EXPECT_EQ(face->inq_sp_value(), 3);
}
