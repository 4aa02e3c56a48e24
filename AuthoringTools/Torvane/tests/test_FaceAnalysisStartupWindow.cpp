// The program's face editor host in the real window (offscreen) with an empty data
// folder: when editing a photograph starts the face manipulator, the face models start
// on their own thread, each missing model folder is reported once, the window goes on
// answering and the face section says which face-kind models the folder lacks.
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/FaceEditorTestSupport.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "FaceRetouch/FaceEditor/QZFaceEditorHost.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// The program's face finder, made for the data folder, that remembers the thread it
// was initialised on.
class ThreadNotingFinder : public OrvixFaceLib::VFaceFinderBase
{
public:
    ThreadNotingFinder(const ZUString& folder, std::atomic<QThread*>* seen)
        : VFaceFinderBase(folder), inner(OrvixFaceLib::create_face_finder(folder)), thread_seen(seen)
    {
    }
    int init() override
    {
        thread_seen->store(QThread::currentThread());
        const int s = inner->init();
        error_text = inner->inq_error_string();
        state.store(s);
        return s;
    }
    std::shared_ptr<OrvixFaceLib::VFaceFinderSessionBase> create_session(
        std::shared_ptr<const OrvixVisionLib::VImage> image) override
    {
        return inner->create_session(std::move(image));
    }

    std::shared_ptr<OrvixFaceLib::VFaceFinderBase> inner;
    std::atomic<QThread*>* thread_seen;
};

class FaceAnalysisStartupWindow : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        previous_data = qgetenv("TORVANE_DATA_DIR");
        install_face_editor_host();
        OrvixFaceLib::FaceAnalysisModels::install_face_finder_creator([this](const ZUString& folder) {
            ++finders_made;
            return std::make_shared<ThreadNotingFinder>(folder, &init_thread);
        });
    }
    void TearDown() override
    {
        engine.reset();
        BodySculpting::FaceEditorHost::install_factory(nullptr);
        OrvixFaceLib::FaceAnalysisModels::install_face_finder_creator({});
        qputenv("TORVANE_DATA_DIR", previous_data);
    }

    QTemporaryDir empty_data;
    QByteArray previous_data;
    std::atomic<QThread*> init_thread {nullptr};
    std::atomic<int> finders_made {0};
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
};

} // namespace

TEST_F(FaceAnalysisStartupWindow, EmptyDataFolderKeepsTheFaceSectionUnavailable)
{
    std::string reason;
    const QString photograph = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
    if (photograph.isEmpty())
        GTEST_SKIP() << reason;
    ASSERT_TRUE(QFile::copy(photograph, path("astronaut.png")));

    ReportCapture capture;
    engine = std::make_unique<QQmlApplicationEngine>();
    window = open_main_window(*engine, main.get(), qml_warnings);
    ASSERT_NE(window, nullptr);
    // The home page has shown its shipped tutorials; the face models are looked for
    // in an empty data folder.
    qputenv("TORVANE_DATA_DIR", empty_data.path().toUtf8());
    ASSERT_TRUE(session->open(url("astronaut.png")));
    TestFaceEditorState layout;
    add_face_people(*session->inq_project(), layout, {VRect(VPoint2D(220, 390), 110, 130, 0)});
    session->set_current_person(0);
    main->init_modes_for_project();
    ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_FACE"), true));
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));

    // Editing started the face manipulator, whose host loaded the models on the
    // start-up thread, not on the thread that waited for them.
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    ASSERT_NE(manipulator, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(manipulator->has_face_manipulator(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(init_thread.load() != nullptr, 20000);
    EXPECT_NE(init_thread.load(), QThread::currentThread());
    EXPECT_GE(finders_made.load(), 1);

    // The window answers: the face section shows its line, disabled.
    QQuickItem* section = find_window_item(window, QStringLiteral("section_face"));
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->isEnabled());
    QQuickItem* reason_text = find_window_item(window, QStringLiteral("section_reason_text"), section);
    ASSERT_NE(reason_text, nullptr);
    // The reason names the face-kind models the empty folder lacks.
    const QString line = reason_text->property("reason").toString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("face editing needs the face models missing from the data folder: ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(": data/female.zb, data/male.zb."))) << line.toStdString();
    EXPECT_FALSE(line.contains(empty_data.path())) << line.toStdString();

    // Starting the face manipulator again reports nothing new about the folders.
    manipulator->delete_face_manipulator();
    ASSERT_NE(manipulator->inq_face_manipulator(), nullptr);
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));

    const QStringList messages = capture.inq_messages();
    const QString classification = "no usable face classification models in " + empty_data.path() + "/c/";
    EXPECT_EQ(messages.filter(classification).size(), 1) << messages.join('\n').toStdString();
    // The face finder's own failure stays with the face manipulator's line.
    EXPECT_GE(messages.filter("Failed to initialise in FaceManipulator::init()").size(), 1);
    EXPECT_LE(messages.filter("/eif").size(), 1);
    // The home page's tutorial thumbnails are looked for in the empty folder too; any
    // other warning counts.
    QStringList warnings = qml_warnings;
    warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                                  [&](const QString& w) { return w.contains(empty_data.path() + "/TutorialData/"); }),
                   warnings.end());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
