// The face stage of the markup with the face finder the main object installs, in the real
// main window on a photograph of a real face (the astronaut of python3-skimage's sample
// data): a click on the face finds it and the gender choice follows; a click on no face
// asks whether to mark one anyway. With an empty data folder dlib's built-in frontal
// detector answers; a face detector bank in the data folder answers instead, and a damaged
// one is reported once while the built-in detector answers. The build also runs this on an
// X server of its own (Xvfb), where the pictures grabbed show the detector's box.
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "AuthoringTools/Torvane/tests/RealPhotographTestSupport.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixFaceLib/tests/FaceDetectorBankTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTest>
#include <QUndoStack>

#include <fstream>
#include <string>

namespace {

// Where the astronaut's face is (image pixels), and a point of the picture with no face.
const QPointF astronaut_face(222, 118);
const QPointF astronaut_no_face(470, 470);

class MarkupFaceFinderWindow : public MarkupWindowFixture
{
protected:
    // Opens the astronaut in the face stage; false (the test skipped) without it.
    bool open_astronaut()
    {
        std::string reason;
        const QString source = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
        if (source.isEmpty()) {
            skip_reason = reason;
            return false;
        }
        const QString path = folder.filePath(QStringLiteral("astronaut.png"));
        EXPECT_TRUE(QFile::copy(source, path));
        EXPECT_TRUE(
            QMetaObject::invokeMethod(window, "open_file", Q_ARG(QVariant, QUrl::fromLocalFile(path).toString())));
        EXPECT_TRUE(wait_for_window_work(main->inq_session()));
        EXPECT_EQ(mode_name(), QStringLiteral("MARKUP_FACE"));
        EXPECT_TRUE(settle());
        return true;
    }

    // The model folder the program reads its face detector bank from.
    std::string model_folder() const { return folder.filePath(QStringLiteral("data")).toStdString(); }

    // The face the built-in detector finds on the astronaut in the image pixels, for comparison.
    static OrvixVisionLib::VRect builtin_face(const QString& path)
    {
        const QImage photo = ZQImageFuncs::converted(QImage(path), QImage::Format_RGB888);
        cv::Mat rgb(photo.height(), photo.width(), CV_8UC3, const_cast<uchar*>(photo.constBits()),
                    static_cast<size_t>(photo.bytesPerLine()));
        OrvixFaceLib::VMultiViewFaceDetector detector;
        const std::vector<OrvixFaceLib::VFaceDetection> faces =
            detector.detect(OrvixVisionLib::VImage(rgb.clone(), false), -0.5, -1000.0);
        return faces.empty() ? OrvixVisionLib::VRect() : faces.front().rect;
    }

    const BodySculpting::BodyModelFace* face(int person) const
    {
        return main->inq_session()->inq_project()->inq_body_model(person)->inq_face();
    }

    std::string skip_reason;
};

double overlap(const OrvixVisionLib::VRect& a, const OrvixVisionLib::VRect& b)
{
    return a.inq_overlap_ratio(b);
}

} // namespace

// Empty data folder: the click on the face places the detector's box, says nothing and
// opens the gender choice; a click on no face asks; the face record survives saving.
TEST_F(MarkupFaceFinderWindow, ClickOnTheAstronautsFaceFindsItWithTheBuiltInDetector)
{
    if (!open_astronaut())
        GTEST_SKIP() << skip_reason;
    auto* mode = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(mode->has_face_finder());
    ReportCapture reports;

    EXPECT_FALSE(mark_face_at(window_point(astronaut_face), "finder_unexpected_question"));
    ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
    EXPECT_EQ(messages->count(), 0) << "no message about a missing face finder";
    EXPECT_TRUE(main->inq_session()->inq_face_located());
    const OrvixVisionLib::VRect found = face(0)->inq_face_rect();
    const OrvixVisionLib::VRect oracle = builtin_face(folder.filePath(QStringLiteral("astronaut.png")));
    ASSERT_FALSE(oracle.is_empty());
    EXPECT_GE(overlap(found, oracle), 0.5) << found.centre.x << "," << found.centre.y << " " << found.width;
    EXPECT_TRUE(found.inq_contains_point(VPoint2D(astronaut_face.x(), astronaut_face.y())));
    // Not the box a click without a finder places (an eighth of the shorter side, 64).
    EXPECT_LT(found.width, 120.0);
    EXPECT_NE(found.width, 64.0);
    EXPECT_EQ(face(0)->inq_detection().rect, found);
    EXPECT_EQ(mode->inq_face_draw()->rect, found);
    EXPECT_TRUE(mode->inq_face_draw()->visible);
    // The absent bank is said once, in the log.
    EXPECT_EQ(reports.inq_messages().filter(QStringLiteral("no face detector bank")).size(), 1)
        << reports.inq_messages().join(QLatin1Char('\n')).toStdString();
    QQuickItem* gender_dialog = item("MaleFemaleDialog");
    ASSERT_NE(gender_dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gender_dialog->isVisible(); }, 30000));
    grab_stage("face_finder_astronaut_found");

    // Saved and opened again: the same face record, at the file's single precision.
    const OrvixFaceLib::VFaceDetection before = face(0)->inq_detection();
    ASSERT_NO_FATAL_FAILURE(save_and_reopen(folder.filePath(QStringLiteral("astronaut.kzb"))));
    ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
    const OrvixFaceLib::VFaceDetection after = face(0)->inq_detection();
    EXPECT_NEAR(after.rect.centre.x, before.rect.centre.x, 1e-3);
    EXPECT_NEAR(after.rect.centre.y, before.rect.centre.y, 1e-3);
    EXPECT_NEAR(after.rect.width, before.rect.width, 1e-3);
    EXPECT_NEAR(after.rect.height, before.rect.height, 1e-3);
    EXPECT_NEAR(after.rect.angle, before.rect.angle, 1e-6);
    EXPECT_EQ(after.yaw_class, before.yaw_class);
    EXPECT_NEAR(after.rotation, before.rotation, 1e-6);
    EXPECT_NEAR(after.yaw, before.yaw, 1e-6);
    EXPECT_NEAR(after.score, before.score, 1e-6);

}

// A click on no face asks whether to mark one anyway; No leaves the stage as it was.
TEST_F(MarkupFaceFinderWindow, ClickOnNoFaceAsks)
{
    if (!open_astronaut())
        GTEST_SKIP() << skip_reason;
    auto* mode = qobject_cast<TorvaneModeMarkupFace*>(main->inq_main_mode());
    ASSERT_NE(mode, nullptr);
    TorvaneTestAnswers::set_answer(QStringLiteral("missed_face"), QStringLiteral("wait"));
    click_at(window_point(astronaut_no_face));
    QQuickItem* question = item("question_box");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mode->inq_finding_face() && question->isVisible(); }, 60000));
    EXPECT_TRUE(question->property("text").toString().contains(QLatin1String("No face was found")));
    EXPECT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 0);
    grab_stage("face_finder_no_face_question");
    click_item(button_with_text(question, QStringLiteral("No")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question->isVisible(); }, 30000));
    EXPECT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 0);
    EXPECT_EQ(messages->count(), 0);
    // The face is still found after that.
    EXPECT_FALSE(mark_face_at(window_point(astronaut_face), "finder_unexpected_question"));
    EXPECT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
}

// Yes to marking a face where none was found places a box the size of a face (an eighth
// of the picture's shorter side), not larger than the face the detector finds on the
// same photograph.
TEST_F(MarkupFaceFinderWindow, YesWhereNoFaceWasFoundPlacesAFaceSizedBox)
{
    if (!open_astronaut())
        GTEST_SKIP() << skip_reason;
    EXPECT_TRUE(mark_face_at(window_point(astronaut_no_face), "finder_no_face_marked"));
    ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
    const OrvixVisionLib::VRect placed = face(0)->inq_face_rect();
    EXPECT_DOUBLE_EQ(placed.width, 64.0);
    EXPECT_DOUBLE_EQ(placed.height, 64.0);
    EXPECT_NEAR(placed.centre.x, astronaut_no_face.x(), 1.5);
    EXPECT_NEAR(placed.centre.y, astronaut_no_face.y(), 1.5);
    const OrvixVisionLib::VRect oracle = builtin_face(folder.filePath(QStringLiteral("astronaut.png")));
    ASSERT_FALSE(oracle.is_empty());
    EXPECT_LE(placed.width, 1.25 * oracle.width) << "the detector's face is " << oracle.width << " wide";
    grab_stage("finder_no_face_box");
}

// A face detector bank in the data folder answers instead of the built-in detector.
TEST_F(MarkupFaceFinderWindow, BankInTheDataFolderAnswers)
{
    OrvixFaceLib::write_test_bank(model_folder(), 1.0f);
    if (!open_astronaut())
        GTEST_SKIP() << skip_reason;
    ReportCapture reports;
    EXPECT_FALSE(mark_face_at(window_point(astronaut_face), "finder_unexpected_question"));
    ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
    EXPECT_EQ(messages->count(), 0);
    EXPECT_TRUE(reports.inq_messages().filter(QStringLiteral("TorvaneMarkupFaceFinder")).isEmpty())
        << reports.inq_messages().join(QLatin1Char('\n')).toStdString();
    const OrvixVisionLib::VRect oracle = builtin_face(folder.filePath(QStringLiteral("astronaut.png")));
    EXPECT_GE(overlap(face(0)->inq_face_rect(), oracle), 0.5);
    grab_stage("face_finder_bank_found");
}

// A damaged bank: one report naming the file, and the built-in detector's answer, for
// this click and the next.
TEST_F(MarkupFaceFinderWindow, DamagedBankIsReportedOnceAndTheBuiltInDetectorAnswers)
{
    OrvixFaceLib::write_test_bank(model_folder(), 1.0f);
    const std::string damaged =
        OrvixFaceLib::VFaceDetectorBank::inq_data_folder(model_folder()) +
        OrvixFaceLib::VFaceDetectorBank::view_model_file_name("L", 45);
    {
        std::ofstream out(damaged, std::ios::binary | std::ios::trunc);
        out << "not a detector";
    }
    if (!open_astronaut())
        GTEST_SKIP() << skip_reason;
    EXPECT_FALSE(mark_face_at(window_point(astronaut_face), "finder_unexpected_question"));
    ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->count() >= 1; }, 30000));
    EXPECT_EQ(messages->count(), 1);
    EXPECT_TRUE(messages->at(0).at(1).toString().contains(QString::fromStdString(damaged)))
        << messages->at(0).at(1).toString().toStdString();
    close_message_box("face_finder_damaged_bank");
    const OrvixVisionLib::VRect oracle = builtin_face(folder.filePath(QStringLiteral("astronaut.png")));
    EXPECT_GE(overlap(face(0)->inq_face_rect(), oracle), 0.5);

    main->inq_undo_stack()->undo();
    ASSERT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 0);
    EXPECT_FALSE(mark_face_at(window_point(astronaut_face), "finder_unexpected_question"));
    EXPECT_EQ(main->inq_session()->inq_project()->inq_no_body_models(), 1);
    EXPECT_EQ(messages->count(), 1) << "reported once";
}
