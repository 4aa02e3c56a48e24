#pragma once

// The face section's window tests on the program's own face editor: the real main
// window (the markup window tests' fixture, whose hand markup reaches editing), a
// temporary data folder for test-written face-kind models, and the astronaut portrait of
// python3-skimage's sample data with the built-in frontal detector's box over its face.

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneStartup.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"
#include "FaceRetouch/Files/ZbDataCache.h"
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"
#include "SkinHairFinder/Matting/B3Matte.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The astronaut marked up by hand on the 512 x 512 portrait (image pixels): the face
// clicked between the eyes, where the built-in detector finds it; the shoulders under the
// suit's sleeve seams; the right arm hanging down the picture's left edge, its hand (the
// glove) at the bottom edge; the left arm down behind the helmet, its lower arm hidden;
// the belly button three head heights (crown to chin, about 135 pixels) below the crown;
// the hips, knees and ankles below the frame by the same proportions, the legs' bones
// hidden. No handle is dragged but the walk's first (no edge is known); any overlap is
// answered alternately.
inline MarkupFigure astronaut_markup(const QImage& photograph)
{
    MarkupFigure figure;
    figure.photograph = photograph;
    figure.file_name = QStringLiteral("astronaut.png");
    figure.grab_prefix = "face_section_markup";
    figure.face = QPointF(222, 118);
    figure.face_found = true;
    figure.gender_button = "ButtonFemale";
    figure.colour_point = QPointF(100, 360);  // the suit's right sleeve
    figure.colour = photograph.pixelColor(100, 360);
    figure.joints = {{6, {80, 285}},   {7, {65, 440}},    {8, {140, 503}},  {3, {325, 285}},  {4, {340, 440}},
                     {5, {320, 500}},  {16, {215, 450}},  {13, {175, 570}}, {14, {180, 840}}, {15, {185, 1100}},
                     {10, {270, 570}}, {11, {265, 840}},  {12, {260, 1100}}};
    figure.bone_toggles = {{5, 1}, {14, 1}, {15, 1}, {11, 1}, {12, 1}};
    return figure;
}

class FaceSectionWindowFixture : public MarkupWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        install_face_editor_host();
        // The skin and hair finder as the program's start-up installs it.
        install_skin_hair_finders();
        ZbDataCache::instance().clear();
        ASSERT_NO_FATAL_FAILURE(MarkupWindowFixture::SetUp());
        // The data folder the face-kind models are written to (no body model files).
        data_folder_env.reset();
        data_folder_env.emplace("TORVANE_DATA_DIR", data.path().toUtf8());
        session = main->inq_session();
    }
    void TearDown() override
    {
        MarkupWindowFixture::TearDown();
        BodySculpting::FaceEditorHost::install_factory(nullptr);
        set_skin_hair_finder_factory(nullptr);
        set_learned_finders_enabled(true);
        ZbDataCache::instance().clear();
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    QString url(const QString& name) const { return QUrl::fromLocalFile(path(name)).toString(); }

    // The astronaut portrait (RGB) and, in `found`, the detector's box over its face; its
    // file's path in `source`. False (the test skipped, saying why) without the photograph.
    bool detect_astronaut_face(QImage& photo, QString& source)
    {
        std::string reason;
        source = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
        if (source.isEmpty()) {
            skip_reason = reason;
            return false;
        }
        photo = ZQImageFuncs::converted(QImage(source), QImage::Format_RGB888);
        cv::Mat rgb(photo.height(), photo.width(), CV_8UC3, const_cast<uchar*>(photo.constBits()),
                    static_cast<size_t>(photo.bytesPerLine()));
        OrvixFaceLib::VMultiViewFaceDetector detector;
        const std::vector<OrvixFaceLib::VFaceDetection> faces =
            detector.detect(OrvixVisionLib::VImage(rgb.clone(), false), -0.5, -1000.0);
        // The detection over the astronaut's face.
        const auto at_face = std::find_if(faces.begin(), faces.end(), [](const OrvixFaceLib::VFaceDetection& f) {
            return f.rect.inq_contains_point(OrvixVisionLib::VPoint2D(222, 118));
        });
        EXPECT_NE(at_face, faces.end());
        if (at_face == faces.end())
            return false;
        found = *at_face;
        return true;
    }

    // The face section (started again) for the session's current person.
    void start_face_section()
    {
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
        face_mode = qobject_cast<TorvaneModeEditFace*>(main->inq_mode_by_name(QStringLiteral("EDIT_FACE")));
        ASSERT_NE(face_mode, nullptr);
        settle();
    }

    void settle() { ASSERT_TRUE(MarkupWindowFixture::settle()); }
    QQuickItem* find_item(const QString& name, QQuickItem* root = nullptr) const
    {
        return find_window_item(window, name, root);
    }
    BodySculpting::FaceManipulator* faces() const
    {
        return main->inq_image_manipulator()->inq_face_manipulator();
    }
    // From the handle at the left end of a slider the given part of the way along.
    void drag_along(const QQuickItem* slider, double part)
    {
        const QPointF start = slider->mapToScene(QPointF(8, slider->height() / 2));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start.toPoint());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, (start + QPointF(slider->width() * part * step / 4, 0)).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, (start + QPointF(slider->width() * part, 0)).toPoint());
        settle();
    }

    QTemporaryDir data;
    TorvaneSession* session = nullptr;
    OrvixFaceLib::VFaceDetection found;
    std::string skip_reason;
    TorvaneModeEditFace* face_mode = nullptr;
};
