// The face editor's host for the body application: the face-kind models it misses, a
// face placed by hand from a face box with the model's own markup, the face-editor data
// written and read back with the photograph attached, face selection by point, slider
// values, unreadable data, and a landmark fit without models through the driver.
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"
#include "FaceRetouch/tests/FaceModelFixture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Core/ZString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using OrvixVisionLib::VPoint2D;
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
        qputenv("TORVANE_DATA_DIR", data.path().toUtf8());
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
    }

    // A started host with a face placed over the box.
    std::unique_ptr<QZFaceEditorHost> host_with_face(const VRect& box)
    {
        auto host = std::make_unique<QZFaceEditorHost>(1);
        host->start_with_photo(photo);
        EXPECT_TRUE(host->place_face_in_box(box, 2));
        return host;
    }

    QTemporaryDir data;
    QByteArray previous;
    std::shared_ptr<ZGeneralPixelMap> photo;
};

} // namespace

TEST_F(FaceEditorHostTest, MissingFaceKindModelsAreNamed)
{
    QZFaceEditorHost host(1);
    const std::string missing = host.inq_missing_face_models();
    EXPECT_NE(missing.find(data.path().toStdString() + "/data/female.zb"), std::string::npos) << missing;
    EXPECT_NE(missing.find(data.path().toStdString() + "/data/male.zb"), std::string::npos) << missing;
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

