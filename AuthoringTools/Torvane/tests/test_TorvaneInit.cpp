// Start-up: the command line, the window-less plug-in render run through the real
// program, the rendering choice, the QML context properties and the file-open requests of
// the operating system.
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamWrite.h"
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Shell/TorvaneApplication.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileNames.h"
#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "AuthoringTools/Torvane/Shell/TorvaneJRXConfiguration.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/tests/DamagedProjectTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/PictureFileOracle.h"
#include "AuthoringTools/Torvane/tests/SessionInfoTestSupport.h"
#include "AuthoringTools/Torvane/tests/TorvaneRecordingMode.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/JpegWarningTestSupport.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VDebugDisplayHook.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using OrvixVisionLib::VString;

namespace {

struct ProgramRun
{
    bool finished = false;
    int exit_code = -1;
    QByteArray output;
    QByteArray errors;
};

// The program beside the test program, run with the passive wait policy (no relaunch), on
// the offscreen platform and with its settings and data in the test's folder.
ProgramRun run_program(const QStringList& arguments, const QString& home)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    // Sanitized builds: Qt's offscreen platform keeps objects past the end of the program.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TorvaneApp"), arguments);
    ProgramRun run;
    // A generous bound against a hung program, not a measure of speed.
    run.finished = process.waitForStarted() && process.waitForFinished(120000);
    if (!run.finished)
        process.kill();
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// A seeded picture with ramps and blocks, so that a shifted, flipped or scaled render is plain.
cv::Mat make_photograph(int width, int height, unsigned seed)
{
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(30 + 180 * x / width), static_cast<uchar>(50 + 160 * y / height), 110);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> place_x(0, width - width / 5);
    std::uniform_int_distribution<int> place_y(0, height - height / 5);
    std::uniform_int_distribution<int> shade(0, 255);
    for (int i = 0; i < 8; ++i)
        image(cv::Rect(place_x(random), place_y(random), width / 5, height / 5))
            .setTo(cv::Scalar(shade(random), shade(random), shade(random)));
    return image;
}

// A project file of the photograph, written by the body engine's own project writer.
bool write_project(const QString& photo_path, const QString& project_path)
{
    BodySculpting::BodyModelProject project{VString(photo_path)};
    if (project.inq_status() != 0)
        return false;
    BodySculpting::BodyModelProjectStreamWrite writer(project);
    ZWFile file;
    file.open(ZFilePath(project_path));
    writer.write(file);
    file.close();
    return true;
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class PluginRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        photo_path = folder.filePath(QStringLiteral("photo.jpg"));
        project_path = folder.filePath(QStringLiteral("b.kzb"));
        tiff_path = folder.filePath(QStringLiteral("b.tiff"));
        photograph = make_photograph(412, 331, 3);
        ASSERT_TRUE(cv::imwrite(photo_path.toStdString(), photograph, {cv::IMWRITE_JPEG_QUALITY, 97}));
        ASSERT_TRUE(write_project(photo_path, project_path));
    }

    TestApplicationMember application;
    QTemporaryDir folder;
    QString photo_path;
    QString project_path;
    QString tiff_path;
    cv::Mat photograph;
};

} // namespace

TEST(TorvaneInit, ReadCommandLine)
{
    struct Case
    {
        QStringList arguments;
        const char* file;
        bool plugin_mode;
        bool plugin_project;
        bool render_only;
    };
    const Case cases[] = {
        {{"TorvaneApp"}, "", false, false, false},
        {{"TorvaneApp", "/home/u/photo.jpg"}, "/home/u/photo.jpg", false, false, false},
        {{"TorvaneApp", "-x", "/y", "photo.jpg", "other.jpg"}, "/y", false, false, false},
        {{"TorvaneApp", "-x", "photo.jpg", "other.jpg"}, "photo.jpg", false, false, false},
        {{"TorvaneApp", "", "photo.jpg"}, "", false, false, false},
        {{"TorvaneApp", "--plugin", "--render-only", "b.kzb"}, "b.kzb", true, false, true},
        {{"TorvaneApp", "b.jpg", "--plugin-project", "--plugin"}, "b.jpg", true, true, false},
        {{"TorvaneApp", "--plugin-projects", "-plugin", "--render"}, "", false, false, false},
        {{}, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        VString file;
        bool plugin_mode = false;
        bool plugin_project = false;
        bool render_only = false;
        read_command_line(c.arguments, file, plugin_mode, plugin_project, render_only);
        EXPECT_EQ(file.to_qstring(), QString::fromUtf8(c.file));
        EXPECT_EQ(plugin_mode, c.plugin_mode);
        EXPECT_EQ(plugin_project, c.plugin_project);
        EXPECT_EQ(render_only, c.render_only);
    }
}

// Who the program is to the remote-configuration service, in a process without a
// translation installed.
TEST(TorvaneInit, RemoteConfigurationClient)
{
    test_application();
    LanguageManager::create_instance(QStringLiteral("torvane"));
    TorvaneJRXConfiguration configuration;
    EXPECT_EQ(configuration.inq_application_handle(), QStringLiteral("torvane"));
    const JRXClientInfo info = configuration.inq_client_info();
    EXPECT_FALSE(info.product_code.isEmpty());
    EXPECT_EQ(info.language_code, QStringLiteral("en"));
    EXPECT_EQ(info.configuration_version, QStringLiteral("3.5"));
    EXPECT_TRUE(info.full);
}

TEST(TorvaneInit, RenderingMethod)
{
    EXPECT_EQ(TorvaneInit::rendering_method_for(QStringLiteral("gpu"), false), QStringLiteral("gpu"));
    EXPECT_EQ(TorvaneInit::rendering_method_for(QStringLiteral("default"), false), QStringLiteral("default"));
    EXPECT_EQ(TorvaneInit::rendering_method_for(QStringLiteral("gpu"), true), QStringLiteral("virtual"));
}

TEST(TorvaneInit, FolderUrls)
{
    EXPECT_EQ(TorvaneInit::inq_folder_url(QStringLiteral("/home/u/Documents")), QStringLiteral("file:///home/u/Documents/"));
    EXPECT_EQ(TorvaneInit::inq_folder_url(QStringLiteral("/home/u/Documents/")), QStringLiteral("file:///home/u/Documents/"));
    EXPECT_EQ(TorvaneInit::inq_folder_url(QStringLiteral("/")), QStringLiteral("file:///"));
    EXPECT_EQ(TorvaneInit::inq_folder_url(QStringLiteral("/tmp/a b#c")), QStringLiteral("file:///tmp/a b%23c/"));
}

// The render writes the photograph as it is (no person, nothing edited) beside the
// project, at its size; libtiff reads it and the pixels match OpenCV's decoding of the
// photograph. An older TIFF of that name is replaced.
TEST_F(PluginRenderTest, WritesTheTiffBesideTheProject)
{
    write_bytes(tiff_path, QByteArray("an older file"));
    const ProgramRun run =
        run_program({QStringLiteral("--plugin"), QStringLiteral("--render-only"), project_path}, folder.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.output.contains("Registering QML Types"));
    // Without the skin network the command line's user is told what the render does, not
    // asked to paint.
    const QDir data(qEnvironmentVariable("TORVANE_DATA_DIR"));
    if (!data.exists(QStringLiteral("sm.zsd")) && !data.exists(QStringLiteral("sm.pb"))) {
        EXPECT_FALSE(run.errors.contains("paint the skin by hand")) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("automatic skin detection is not available: the skin is rendered as it was "
                                        "saved with the project"))
            << run.errors.toStdString();
    }

    const picture_oracle::Decoded picture = picture_oracle::decode_tiff(tiff_path);
    const picture_oracle::Decoded photo = picture_oracle::decode_jpeg(photo_path);
    ASSERT_EQ(picture.width, 412);
    ASSERT_EQ(picture.height, 331);
    EXPECT_EQ(picture.compression, COMPRESSION_NONE);
    ASSERT_EQ(picture.samples.size(), photo.samples.size());
    int worst = 0;
    for (std::size_t i = 0; i < photo.samples.size(); ++i)
        worst = std::max(worst, std::abs(picture.samples[i] - photo.samples[i]));
    EXPECT_LE(worst, 1);
    // Nothing else is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A project that does not read, or none at all: a non-zero exit with the reason on
// standard error, and an older TIFF left as it was.
TEST_F(PluginRenderTest, FailedRenderLeavesTheOlderTiff)
{
    const QByteArray older("an older file");
    write_bytes(tiff_path, older);
    QByteArray project = picture_oracle::file_bytes(project_path);
    ASSERT_GT(project.size(), 100);

    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    QByteArray bad_magic = project;
    bad_magic[2] = 'X';
    const Case cases[] = {
        {"truncated", project.left(project.size() / 2)},
        {"bad magic", bad_magic},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(project_path, c.bytes);
        const ProgramRun run =
            run_program({QStringLiteral("--plugin"), QStringLiteral("--render-only"), project_path}, folder.path());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.errors.contains("Failed to read project file from: " + QFile::encodeName(project_path)))
            << run.errors.toStdString();
        EXPECT_EQ(picture_oracle::file_bytes(tiff_path), older);
    }

    const ProgramRun missing = run_program(
        {QStringLiteral("--plugin"), QStringLiteral("--render-only"), folder.filePath(QStringLiteral("none.kzb"))},
        folder.path());
    ASSERT_TRUE(missing.finished);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(missing.errors.contains("Failed to read project file from: ")) << missing.errors.toStdString();
    // The plain reason, not the name of an exception class.
    EXPECT_TRUE(missing.errors.contains("(No such file or directory)")) << missing.errors.toStdString();
    EXPECT_FALSE(missing.errors.contains("Exception")) << missing.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("none.tiff"))));
}

// What names no project file is refused at once, without being opened (a named pipe
// would make the render wait for a writer, a device give bytes without end): a non-zero
// exit with what stands there, and nothing written.
TEST_F(PluginRenderTest, APipeAFolderOrADeviceIsRefusedAtOnce)
{
    const QString pipe = folder.filePath(QStringLiteral("pipe.kzb"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.kzb")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder.filePath(QStringLiteral("zero.kzb"))));
    const struct
    {
        const char* name;
        const char* reason;
    } cases[] = {
        {"pipe.kzb", "(It is a named pipe (FIFO), not a file: nothing is read from it.)"},
        {"folder.kzb", "(It is a folder, not a file.)"},
        {"zero.kzb", "(It is a device, not a file: nothing is read from it.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString named = folder.filePath(QString::fromLatin1(c.name));
        const ProgramRun run =
            run_program({QStringLiteral("--plugin"), QStringLiteral("--render-only"), named}, folder.path());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 2) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("Failed to read project file from: " + QFile::encodeName(named)))
            << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.reason)) << run.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(TorvaneFileNames::with_suffix(named, QStringLiteral("tiff"))));
    }
}

// A damaged project (header bytes changed, bytes zeroed inside the stored JPEG, a packet's
// length wrong) renders nothing: a non-zero exit with the reason, and the older TIFF left
// as it was.
TEST_F(PluginRenderTest, DamagedProjectRendersNothing)
{
    const QByteArray older("an older file");
    write_bytes(tiff_path, older);
    const std::vector<damaged_project::Damage> copies =
        damaged_project::damaged_copies(picture_oracle::file_bytes(project_path));
    ASSERT_EQ(copies.size(), 3u);
    for (const damaged_project::Damage& damage : copies) {
        SCOPED_TRACE(damage.name);
        write_bytes(project_path, damage.bytes);
        const ProgramRun run =
            run_program({QStringLiteral("--plugin"), QStringLiteral("--render-only"), project_path}, folder.path());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 2) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("Failed to read project file from: " + QFile::encodeName(project_path)))
            << run.errors.toStdString();
        if (!damage.reason.isEmpty()) {
            EXPECT_TRUE(run.errors.contains(damage.reason.toUtf8())) << run.errors.toStdString();
        }
        EXPECT_EQ(picture_oracle::file_bytes(tiff_path), older);
    }
}

// Photographs libjpeg only warns about: their project renders with the pixels it was saved
// with. One without the photograph's checksum (written before it, or elsewhere) renders
// them too, and says on the error output when its photograph decoded around damaged data.
TEST_F(PluginRenderTest, WarnedPhotographsRenderAsSaved)
{
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(".jpg", photograph, encoded, {cv::IMWRITE_JPEG_QUALITY, 97}));
    const std::vector<jpeg_warning_test::WarnedJpeg> copies = jpeg_warning_test::warned_jpegs(
        QByteArray(reinterpret_cast<const char*>(encoded.data()), static_cast<int>(encoded.size())));
    ASSERT_EQ(copies.size(), 4u);
    for (const jpeg_warning_test::WarnedJpeg& c : copies) {
        SCOPED_TRACE(c.name);
        write_bytes(photo_path, c.bytes);
        // The pixels the photograph opened with, which the project is saved with.
        BodySculpting::BodyModelProject opened{VString(photo_path)};
        ASSERT_EQ(opened.inq_status(), 0);
        const ZGeneralPixelMap& saved = *opened.inq_image()->inq_original_image();
        ASSERT_TRUE(write_project(photo_path, project_path));
        const QByteArray project = picture_oracle::file_bytes(project_path);

        for (const bool checksum : {true, false}) {
            SCOPED_TRACE(checksum ? "with its checksum" : "without a checksum");
            write_bytes(project_path, checksum ? project : damaged_project::without_packets(project, 0x1101));
            QFile::remove(tiff_path);
            const ProgramRun run =
                run_program({QStringLiteral("--plugin"), QStringLiteral("--render-only"), project_path}, folder.path());
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
            EXPECT_EQ(run.errors.contains("decoded around"), !checksum && *c.warning != '\0')
                << run.errors.toStdString();
            const picture_oracle::Decoded picture = picture_oracle::decode_tiff(tiff_path);
            ASSERT_EQ(picture.width, saved.width);
            ASSERT_EQ(picture.height, saved.height);
            int differing = 0;
            for (int y = 0; y < saved.height; ++y) {
                const uint8_t* row = saved.row(saved.height - 1 - y);
                for (int x = 0; x < saved.width; ++x)
                    for (int k = 0; k < 3; ++k)
                        differing += picture.samples[(size_t(y) * saved.width + x) * 3 + k] != row[4 * x + 2 - k];
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

// A project whose picture folds a part of itself over is refused as the window refuses to
// export or print it: a non-zero exit, nothing written (an older TIFF left as it was), and
// on standard error what a user of the command line can do, who has no slider or undo at
// hand: mend the project in the window and render again. The same project unfolded renders.
TEST_F(PluginRenderTest, AFoldedPictureIsRefusedAsTheWindowRefusesIt)
{
    const QString squares = folder.filePath(QStringLiteral("squares.png"));
    ASSERT_TRUE(squares_photograph().save(squares));
    const QByteArray older("an older file");
    for (const double push : {4.0, 0.0}) {
        const bool folded = push > 0.0;
        SCOPED_TRACE(folded ? "folded" : "unfolded");
        // The test person on the photograph, with a patch of the background right of him
        // pushed across its neighbours by `push` mesh cells, saved as the window saves it.
        BodySculpting::BodyModelProject project{VString(squares)};
        ASSERT_EQ(project.inq_status(), 0);
        project.replace_body_models(*fitted_model());
        project.reset_target_body_models(true);
        BodySculpting::ImageManipulator manipulator(&project);
        BodySculpting::ImageWarper* warper = manipulator.inq_image_warper();
        ASSERT_NE(warper, nullptr);
        warper->update_warp();
        BodySculpting::ImageMeshes* meshes = warper->inq_image_meshes();
        const OrvixVisionLib::VRect photo = project.inq_image()->inq_image_size();
        const double cell = std::min(photo.width, photo.height) / BodySculpting::ImageMeshes::inq_grid_density();
        const OrvixVisionLib::VPoint2D centre(photo.width * 0.8, photo.height * 0.3);
        const OrvixVisionLib::VPoint2DVec& base = meshes->inq_base_vertices();
        OrvixVisionLib::VPoint2DVec offsets(base.size());
        for (int i = 0; i < base.size(); ++i)
            if (base[i].inq_dist(centre) < 1.5 * cell)
                offsets[i] = OrvixVisionLib::VPoint2D(-push * cell, push * cell);
        meshes->set_brush_offsets(offsets, true);
        warper->update_warp();
        ASSERT_EQ(BodySculpting::ImageManipulator::shows_visible_fold(*meshes), folded);
        {
            TorvaneSessionStreamWrite writer(project, &manipulator, nullptr);
            ZWFile file;
            file.open(ZFilePath(project_path));
            writer.write(file);
            file.close();
        }
        write_bytes(tiff_path, older);

        const ProgramRun run =
            run_program({QStringLiteral("--plugin"), QStringLiteral("--render-only"), project_path}, folder.path());
        ASSERT_TRUE(run.finished);
        if (folded) {
            EXPECT_EQ(run.exit_code, 1) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(
                "Unable to export image: The picture cannot be rendered while a part of it is folded over itself: a "
                "body shape change creases the outline there. Open the project in Torvane, move the slider back a "
                "little in Body shape or the shape tools until the note above the picture goes away, save the "
                "project and render it again.\n"))
                << run.errors.toStdString();
            EXPECT_FALSE(run.errors.contains("undo the change")) << run.errors.toStdString();
            EXPECT_TRUE(picture_oracle::file_bytes(tiff_path) == older) << "the older TIFF left as it was";
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.errors.toStdString();
            EXPECT_EQ(picture_oracle::decode_tiff(tiff_path).width, 1200);
        }
        // Nothing else beside the project: no part-written picture.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }
}

namespace {

class ContextPropertiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data_home.isValid());
        saved_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data_home.path()));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, VString(), false, false);
        std::vector<TorvaneModeBase*> modes;
        for (const char* name : {"MARKUP_FACE", "MARKUP_SKELETON", "MARKUP_ADJUST_CURVE", "EDIT_SHAPE"})
            modes.push_back(new RecordingMode(main.get(), QString::fromLatin1(name), 2, &log));
        modes.push_back(new RecordingMode(main.get(), QStringLiteral("EDIT_SKIN"), 2, &log,
                                          QStringLiteral("EDIT_SKIN_MARKUP")));
        main->set_modes(modes);
    }

    void TearDown() override
    {
        main.reset();
        qputenv("XDG_DATA_HOME", saved_data_home);
    }

    QVariant evaluate(const char* expression)
    {
        QQmlExpression e(engine.rootContext(), nullptr, QString::fromLatin1(expression));
        const QVariant value = e.evaluate();
        EXPECT_FALSE(e.hasError()) << expression << ": " << e.error().toString().toStdString();
        return value;
    }

    TestApplicationMember application;
    QTemporaryDir data_home;
    QByteArray saved_data_home;
    QStringList log;
    QQmlEngine engine;
    std::unique_ptr<TorvaneMain> main;
};

} // namespace

// Every name is published, the application-data folder exists afterwards even on a first
// start, folders are URLs with one final "/", repeated modes are the same objects, and
// Z_TARGET_OSX is the non-empty string "false", true as a condition.
TEST_F(ContextPropertiesTest, NamesFoldersAndModes)
{
    LanguageManager* languages = LanguageManager::create_instance(QStringLiteral("torvane"));
    const QString app_data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(app_data.startsWith(data_home.path()));
    ASSERT_FALSE(QFileInfo::exists(app_data));
    TorvaneInit::set_context_properties(&engine, main.get());
    EXPECT_TRUE(QFileInfo(app_data).isDir());

    const char* const names[] = {
        "APPLICATION_DIRECTORY", "MOVIE_EXTENSION", "WORKING_DIRECTORY", "DOCUMENTS_DIRECTORY", "Z_TARGET_OSX",
        "qz_main", "session", "qz_system_info", "modal", "qz_signals", "qz_settings", "view_manager", "progress",
        "analytics", "markup_face_mode", "markup_skeleton_mode", "markup_adjust_curve_mode", "shape_mode",
        "constraints_mode", "constrained_warping_interface", "tools_mode", "face_mode", "skin_mode",
        "skin_markup_mode", "picture_mode", "occlusion_mode", "view_maybe_adjust_mode", "adjust_curve_mode",
        "skeleton_mode", "video_download_manager", "tutorial_manager", "language_manager", "update_checker"};
    for (const char* name : names) {
        const QByteArray expression = QByteArray("typeof ") + name;
        EXPECT_NE(evaluate(expression.constData()).toString(), QStringLiteral("undefined")) << name;
    }

    QQmlContext* context = engine.rootContext();
    EXPECT_EQ(context->contextProperty(QStringLiteral("APPLICATION_DIRECTORY")).toString(),
              QUrl::fromLocalFile(app_data).toString() + QLatin1Char('/'));
    for (const char* name : {"APPLICATION_DIRECTORY", "WORKING_DIRECTORY", "DOCUMENTS_DIRECTORY"}) {
        const QString url = context->contextProperty(QString::fromLatin1(name)).toString();
        EXPECT_TRUE(url.startsWith(QLatin1String("file:///"))) << name;
        EXPECT_TRUE(url.endsWith(QLatin1Char('/')) && !url.endsWith(QLatin1String("//"))) << name;
    }
    EXPECT_EQ(context->contextProperty(QStringLiteral("WORKING_DIRECTORY")).toString(),
              QUrl::fromLocalFile(QCoreApplication::applicationDirPath()).toString() + QLatin1Char('/'));
    EXPECT_EQ(evaluate("MOVIE_EXTENSION").toString(), QStringLiteral(".wmv"));
    EXPECT_EQ(evaluate("typeof Z_TARGET_OSX").toString(), QStringLiteral("string"));
    EXPECT_EQ(evaluate("Z_TARGET_OSX ? 1 : 0").toInt(), 1);

    EXPECT_TRUE(evaluate("adjust_curve_mode === markup_adjust_curve_mode && adjust_curve_mode !== null").toBool());
    EXPECT_TRUE(evaluate("skeleton_mode === markup_skeleton_mode && skeleton_mode !== null").toBool());
    EXPECT_EQ(context->contextProperty(QStringLiteral("shape_mode")).value<QObject*>(),
              main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
    TorvaneModeBase* skin_markup = qobject_cast<TorvaneModeBase*>(
        context->contextProperty(QStringLiteral("skin_markup_mode")).value<QObject*>());
    ASSERT_NE(skin_markup, nullptr);
    EXPECT_EQ(skin_markup->inq_name(), QStringLiteral("EDIT_SKIN_MARKUP"));
    EXPECT_EQ(skin_markup, main->inq_mode_by_name(QStringLiteral("EDIT_SKIN"))->inq_companion());
    // A mode the main object does not know is null.
    EXPECT_TRUE(evaluate("picture_mode === null").toBool());

    EXPECT_EQ(context->contextProperty(QStringLiteral("qz_main")).value<QObject*>(), main.get());
    EXPECT_EQ(context->contextProperty(QStringLiteral("session")).value<QObject*>(), main->inq_session());
    EXPECT_EQ(context->contextProperty(QStringLiteral("qz_signals")).value<QObject*>(), main->inq_signals());
    EXPECT_EQ(context->contextProperty(QStringLiteral("progress")).value<QObject*>(),
              main->inq_session()->inq_progress());
    EXPECT_EQ(context->contextProperty(QStringLiteral("language_manager")).value<QObject*>(), languages);
    EXPECT_EQ(context->contextProperty(QStringLiteral("qz_system_info")).value<QObject*>(), main->inq_system_info());
    EXPECT_EQ(context->contextProperty(QStringLiteral("video_download_manager")).value<QObject*>(),
              main->inq_video_download_manager());
    EXPECT_EQ(context->contextProperty(QStringLiteral("tutorial_manager")).value<QObject*>(),
              main->inq_tutorial_manager());
    EXPECT_EQ(QQmlEngine::objectOwnership(languages), QQmlEngine::CppOwnership);
}

// The module's types: the canvases are made by QML, the language classes only handed out.
TEST(TorvaneInit, RegisteredTypes)
{
    test_application();
    TorvaneInit::register_qml_types();
    QQmlEngine engine;
    struct Case
    {
        const char* type;
        const char* error;
    };
    const Case cases[] = {
        {"TorvaneCanvas", nullptr},
        {"TorvaneImageCanvas", nullptr},
        {"TorvaneFileDragDrop", nullptr},
        {"ZQmlFileDialog", nullptr},
        {"TorvaneStoredSettings", nullptr},
        {"LanguageSpec", "LanguageSpecs cannot be created"},
        {"LanguageManager", "LanguageManager cannot be created"},
        {"TorvaneTutorialGroup", "TorvaneTutorialGroup cannot be created"},
        {"TorvaneTutorial", "TorvaneTutorial cannot be created"},
        {"TorvaneTutorialSteps", "TorvaneTutorialSteps cannot be created"},
        {"TorvaneTutorialStep", "TorvaneTutorialStep cannot be created"},
        {"TorvaneTutorialAction", "TorvaneTutorialAction cannot be created"},
        {"TorvaneTutorialActionCondition", "TorvaneTutorialActionCondition cannot be created"},
        {"TorvaneTutorialProgress", "TorvaneTutorialProgress cannot be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick 2.15\nimport com.korvalin.torvane 1.0\nItem { ") + c.type + " {} }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        if (c.error == nullptr) {
            EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        } else {
            EXPECT_EQ(object, nullptr);
            EXPECT_TRUE(component.errorString().contains(QLatin1String(c.error))) << component.errorString().toStdString();
        }
    }
}

// The constrained-warping classes are interfaces under their QML names: pointers and list
// properties by those names are meta-types of exactly those classes.
TEST(TorvaneInit, ConstrainedWarpingInterfacesAreKnownByTheirNames)
{
    test_application();
    TorvaneInit::register_qml_types();
    const struct
    {
        const char* name;
        const char* class_name;
        int pointer;
    } cases[] = {
        {"TorvaneConstrainedWarpingInterface", "ConstrainedWarpingInterface", qMetaTypeId<ConstrainedWarpingInterface*>()},
        {"DrawConstraintRegion", "DrawConstraintRegion", qMetaTypeId<DrawConstraintRegion*>()},
        {"ConstrainedWarpingInterfaceConfig", "ConstrainedWarpingInterfaceConfig",
         qMetaTypeId<ConstrainedWarpingInterfaceConfig*>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QMetaType::type((QByteArray(c.name) + '*').constData()), c.pointer);
        const int list = QMetaType::type((QByteArray("QQmlListProperty<") + c.name + '>').constData());
        EXPECT_NE(list, int(QMetaType::UnknownType));
        EXPECT_NE(QMetaType::type((QByteArray("QQmlListProperty<") + c.class_name + '>').constData()),
                  int(QMetaType::UnknownType));
    }
    EXPECT_EQ(QMetaType::type("Unregistered*"), int(QMetaType::UnknownType));
}

// A file-open request of the operating system: before the main object exists it becomes
// the start-up object's file; after the interface is loaded it is a drop of the file's
// URL; with a main object but no drop target it becomes the main object's file when the
// file exists.
TEST(TorvaneInit, FileOpenRequests)
{
    test_application();
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("a photo #1.jpg"));
    write_bytes(photo, QByteArray("x"));

    deliver_file_open_request(nullptr, photo);

    TorvaneInit init;
    deliver_file_open_request(&init, photo);
    EXPECT_EQ(init.inq_command_line_file(), photo);

    TorvaneMain main(new TorvaneSettings(), nullptr, VString(), false, false);
    init.set_main(&main);
    deliver_file_open_request(&init, folder.filePath(QStringLiteral("missing.jpg")));
    EXPECT_TRUE(main.inq_command_line_file().is_empty());
    deliver_file_open_request(&init, photo);
    EXPECT_EQ(main.inq_command_line_file().to_qstring(), photo);

    TorvaneInit::register_qml_types();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport com.korvalin.torvane 1.0\n"
                      "Item { TorvaneFileDragDrop { objectName: \"drag_drop\" } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    main.connect_qml(root.get());
    ASSERT_NE(main.inq_drop_target(), nullptr);
    QSignalSpy dropped(main.inq_drop_target(), &TorvaneFileDragDrop::dropped);
    const QString other = folder.filePath(QStringLiteral("other.kzb"));
    deliver_file_open_request(&init, other);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.first().first().toString(), QUrl::fromLocalFile(other).toString());
    EXPECT_EQ(main.inq_command_line_file().to_qstring(), photo);
    EXPECT_EQ(init.inq_command_line_file(), photo);
}

// The real program started without a file: it registers its types and publishes its
// objects, loads its interface from the splash screen and connects it; SIGTERM then ends
// it the way closing the window does, with exit code 0. A developer ("DeveloperMode") sees
// the two start lines in this order on standard output; a user's start prints nothing there.
TEST(TorvaneInit, ProgramStartsToItsWindowAndEndsOnTermination)
{
    test_application();
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        QTemporaryDir home;
        ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/config/Korvalin")));
        write_bytes(home.path() + QStringLiteral("/config/Korvalin/Torvane.conf"),
                    developer ? "[General]\nDeveloperMode=true\n" : "[General]\nDeveloperMode=false\n");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TorvaneApp"), QStringList());
        ASSERT_TRUE(process.waitForStarted());

        QByteArray output;
        QByteArray errors;
        // A generous bound against a start that never ends, not a measure of speed.
        QElapsedTimer bound;
        bound.start();
        while (!errors.contains("Initializing QML connections") && process.state() == QProcess::Running &&
               bound.elapsed() < 120000) {
            process.waitForReadyRead(500);
            output += process.readAllStandardOutput();
            errors += process.readAllStandardError();
        }
        ASSERT_TRUE(errors.contains("Initializing QML connections")) << errors.toStdString();
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(60000));
        output += process.readAllStandardOutput();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        if (!developer) {
            EXPECT_EQ(output.toStdString(), "");
            continue;
        }
        const int registering = output.indexOf("Registering QML Types\n");
        const int setting = output.indexOf("Setting context properties\n");
        EXPECT_GE(registering, 0) << output.toStdString();
        EXPECT_GT(setting, registering);
    }
}

namespace {

// The real program, started on the offscreen platform with its settings, data and test
// answers in the test's folder; its output is gathered while the test waits for a state.
// An entry of more_environment with a null value takes that variable away.
class ProgramProcess
{
public:
    ProgramProcess(const QString& home, const QStringList& answers,
                   const QList<QPair<QString, QString>>& more_environment = {}, const QStringList& arguments = {})
    {
        write_bytes(home + QStringLiteral("/answers.txt"), answers.join(QLatin1Char('\n')).toUtf8() + "\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        environment.insert(QStringLiteral("TORVANE_TEST_ANSWERS"), home + QStringLiteral("/answers.txt"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        for (const auto& [name, value] : more_environment) {
            if (value.isNull())
                environment.remove(name);
            else
                environment.insert(name, value);
        }
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/TorvaneApp"), arguments);
        process.waitForStarted();
    }
    ~ProgramProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Until the condition holds or the program ends; a generous bound against a hang, not
    // a measure of speed.
    bool wait_for(const std::function<bool()>& condition)
    {
        QElapsedTimer bound;
        bound.start();
        while (!condition()) {
            if (process.state() != QProcess::Running || bound.elapsed() > 120000)
                return condition();
            process.waitForReadyRead(200);
            errors += process.readAllStandardError();
        }
        return true;
    }
    bool terminate_and_wait()
    {
        process.terminate();
        const bool ended = process.waitForFinished(60000);
        errors += process.readAllStandardError();
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // SIGTERM while the program waits in a read of the named pipe `hold` (as on a network
    // share that stopped answering): the writing end is held open here until the program
    // has ended, so the read cannot return first. Whether it ended, with 0.
    void terminate_while_held(const QString& hold, const char* what_waits)
    {
        int writer = -1;
        ASSERT_TRUE(wait_for([&] {
            writer = ::open(QFile::encodeName(hold).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        })) << errors.toStdString();
        process.terminate();
        // A generous bound against a program that waits for the read, not a measure of speed.
        const bool ended = process.waitForFinished(60000);
        ::close(writer);
        errors += process.readAllStandardError();
        ASSERT_TRUE(ended) << what_waits;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    }

    QProcess process;
    QByteArray errors;
};

// Work that an instance which is gone left at `orphan`: the project of a seeded photograph
// (kept in `home`), last changed `when`.
void write_orphaned_work(const QString& home, const QString& orphan, int seed, const QDateTime& when)
{
    const QString photo = home + QStringLiteral("/photo.png");
    ASSERT_TRUE(cv::imwrite(photo.toStdString(), make_photograph(420, 360, seed)));
    ASSERT_TRUE(write_project(photo, orphan));
    QFile file(orphan);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A home folder for the program holding work an older version left in its single autosave
// file: the project of a seeded photograph, dated long ago. files lists the autosave folder.
// A home folder of the test's own for the program: its data folder and autosave folder, and
// the date that work left there long ago carries.
struct ProgramHome
{
    QTemporaryDir home_dir;
    const QString home = home_dir.path();
    const QString data = home + QStringLiteral("/data/Korvalin/Torvane");
    const QString folder = data + QStringLiteral("/autosave");
    const QDateTime long_ago{QDate(2020, 1, 2), QTime(3, 4, 5)};

    // The next start offers the work autosaved here by its name (declined, it is kept aside).
    void expect_work_offered_by_name(const QString& name) const
    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=cancel")});
        ASSERT_TRUE(program.wait_for([&] {
            return QDir(folder).entryList({QStringLiteral("declined-*.kzb")}, QDir::Files).size() == 1;
        })) << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("Question: Work on " + name.toUtf8() + ", autosaved on"))
            << program.errors.toStdString();
        ASSERT_TRUE(program.terminate_and_wait()) << program.errors.toStdString();
    }
};

class OrphanedAutosaveHome : public ProgramHome
{
public:
    void make(int seed)
    {
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_NO_FATAL_FAILURE(write_orphaned_work(home, orphan, seed, long_ago));
    }
    QFileInfoList files(const char* pattern) const
    {
        return QDir(folder).entryInfoList({QLatin1String(pattern)}, QDir::Files);
    }

    const QString orphan = data + QStringLiteral("/autosave.kzb");
};

} // namespace

// SIGTERM with unsaved changes: the program writes its autosave file and ends with 0; the
// next start offers that work, and keeps it when the offer is cancelled.
TEST(TorvaneInit, TerminationWritesTheAutosaveThatTheNextStartOffers)
{
    test_application();
    // Work an older version left in its single autosave file: recovering it gives a
    // document with unsaved changes.
    OrphanedAutosaveHome orphaned;
    ASSERT_NO_FATAL_FAILURE(orphaned.make(3));
    const QString& home = orphaned.home;
    const QString& orphan = orphaned.orphan;
    const QDateTime& long_ago = orphaned.long_ago;
    const auto files = [&orphaned](const char* pattern) { return orphaned.files(pattern); };

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=yes")});
        // Recovered: the work has become the instance's own autosave file.
        ASSERT_TRUE(program.wait_for([&] { return !QFile::exists(orphan) && files("autosave-*.kzb").size() == 1; }))
            << program.errors.toStdString() << " state " << program.process.state() << " error " << program.process.error()
            << " exit " << program.process.exitCode();
        EXPECT_TRUE(program.errors.contains("Question: Work autosaved on")) << program.errors.toStdString();
        EXPECT_EQ(files("autosave-*.kzb").first().lastModified(), long_ago);
        ASSERT_TRUE(program.terminate_and_wait()) << program.errors.toStdString();
    }
    // Written again at the signal, and no longer locked.
    const QFileInfoList written = files("autosave-*.kzb");
    ASSERT_EQ(written.size(), 1);
    EXPECT_GT(written.first().lastModified(), long_ago.addYears(1));
    EXPECT_TRUE(picture_oracle::file_bytes(written.first().absoluteFilePath()).startsWith("!#QZB"));
    EXPECT_FALSE(QFile::exists(written.first().absoluteFilePath() + QStringLiteral(".lock")));

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=cancel")});
        ASSERT_TRUE(program.wait_for([&] { return files("declined-*.kzb").size() == 1; })) << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("Question: Work autosaved on")) << program.errors.toStdString();
        ASSERT_TRUE(program.terminate_and_wait()) << program.errors.toStdString();
    }
    EXPECT_TRUE(files("autosave-*.kzb").isEmpty());
    EXPECT_EQ(files("declined-*.kzb").size(), 1);
}

// SIGTERM while the autosave file cannot be written (a folder stands in its place, as a full
// disk would refuse it): the work goes to the user's own folder in the user's state folder,
// the program still ends with 0, and the next start offers the work from there and takes it
// over; when the state folder cannot take it, the user's own folder in the temporary folder
// does. When neither can be written, the program ends with 1 and says why.
TEST(TorvaneInit, TerminationWritesTheWorkElsewhereWhenTheAutosaveFailsAndTheNextStartOffersIt)
{
    test_application();
    OrphanedAutosaveHome orphaned;
    ASSERT_NO_FATAL_FAILURE(orphaned.make(5));
    const QString& home = orphaned.home;
    const auto files = [&orphaned](const char* pattern) { return orphaned.files(pattern); };
    const QString temporary = home + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QList<QPair<QString, QString>> in_temporary = {{QStringLiteral("TMPDIR"), temporary}};
    const QString state = home + QStringLiteral("/state");
    const QString second_folder = state + QStringLiteral("/Korvalin/Torvane/autosave");
    const auto second_files = [&] {
        return QDir(second_folder).entryInfoList({QStringLiteral("autosave-*.kzb")}, QDir::Files);
    };

    // A folder stands where the running program's autosave file goes, as a full disk would
    // refuse the file.
    QString blocked;
    const auto block_the_autosave = [&] {
        blocked = files("autosave-*.kzb").first().absoluteFilePath();
        ASSERT_TRUE(QFile::remove(blocked));
        ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/in-the-way")));
    };
    const auto terminate = [](ProgramProcess& program) {
        program.process.terminate();
        ASSERT_TRUE(program.process.waitForFinished(60000));
        program.errors += program.process.readAllStandardError();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    };

   {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=yes")}, in_temporary);
        ASSERT_TRUE(program.wait_for([&] { return !QFile::exists(orphaned.orphan) && files("autosave-*.kzb").size() == 1; }))
            << program.errors.toStdString();
        ASSERT_NO_FATAL_FAILURE(block_the_autosave());
        ASSERT_NO_FATAL_FAILURE(terminate(program));
        EXPECT_EQ(program.process.exitCode(), 0) << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("instead")) << program.errors.toStdString();
    }
    ASSERT_EQ(second_files().size(), 1);
    EXPECT_TRUE(picture_oracle::file_bytes(second_files().first().absoluteFilePath()).startsWith("!#QZB"));
    EXPECT_EQ(QFileInfo(second_folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    ASSERT_TRUE(QDir(blocked).removeRecursively());

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=yes")}, in_temporary);
        ASSERT_TRUE(program.wait_for([&] { return second_files().isEmpty() && files("autosave-*.kzb").size() == 1; }))
            << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("Question: Work")) << program.errors.toStdString();
        // The state folder is a plain file: the user's own folder in the temporary folder
        // is the last resort.
        ASSERT_NO_FATAL_FAILURE(block_the_autosave());
        ASSERT_TRUE(QDir(state).removeRecursively());
        write_bytes(state, "not a folder");
        ASSERT_NO_FATAL_FAILURE(terminate(program));
        EXPECT_EQ(program.process.exitCode(), 0) << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("instead")) << program.errors.toStdString();
    }
    const QString last_resort = temporary + QStringLiteral("/torvane-autosave-%1").arg(::getuid());
    ASSERT_EQ(QDir(last_resort).entryList({QStringLiteral("autosave-*.kzb")}, QDir::Files).size(), 1);
    EXPECT_EQ(QFileInfo(last_resort).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    ASSERT_TRUE(QDir(blocked).removeRecursively());

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=yes")}, in_temporary);
        ASSERT_TRUE(program.wait_for([&] {
            return QDir(last_resort).entryList({QStringLiteral("autosave-*.kzb")}, QDir::Files).isEmpty() &&
                   files("autosave-*.kzb").size() == 1;
        })) << program.errors.toStdString();
        // Nothing writable anywhere: the state folder and the last resort are plain files.
        ASSERT_NO_FATAL_FAILURE(block_the_autosave());
        ASSERT_TRUE(QDir(last_resort).removeRecursively());
        write_bytes(last_resort, "not a folder");
        ASSERT_NO_FATAL_FAILURE(terminate(program));
        EXPECT_EQ(program.process.exitCode(), 1) << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("could not be autosaved")) << program.errors.toStdString();
    }
}

// SIGTERM while an opening's reading is held inside a system call (as on a network mount
// that stopped answering; here the recovery of autosaved work waits on a named pipe that the
// test holds open): the program ends with 0 all the same, without waiting for the reading,
// and the autosaved work it was reading is kept, so that the next start offers it again.
TEST(TorvaneInit, TerminationEndsTheProgramWhileAnOpeningIsHeld)
{
    test_application();
    OrphanedAutosaveHome orphaned;
    ASSERT_NO_FATAL_FAILURE(orphaned.make(6));
    const QString& home = orphaned.home;
    const auto files = [&orphaned](const char* pattern) { return orphaned.files(pattern); };
    const QString hold = home + QStringLiteral("/hold");
    ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
    const QByteArray work = picture_oracle::file_bytes(orphaned.orphan);

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=yes"), QStringLiteral("reading_hold=") + hold});
        ASSERT_NO_FATAL_FAILURE(program.terminate_while_held(hold, "the program waits for the held reading"));
    }
    EXPECT_EQ(picture_oracle::file_bytes(orphaned.orphan), work);
    EXPECT_TRUE(files("autosave-*.kzb").isEmpty());

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=yes")});
        ASSERT_TRUE(program.wait_for([&] {
            return !QFile::exists(orphaned.orphan) && files("autosave-*.kzb").size() == 1;
        })) << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("Question: Work autosaved on")) << program.errors.toStdString();
        ASSERT_TRUE(program.terminate_and_wait()) << program.errors.toStdString();
    }
}

// SIGTERM while the home page's recent projects are being looked for and the look is held
// inside a system call (as on a network share that stopped answering; here it waits on a
// named pipe that the test holds open): the window thread does not wait on the look, and the
// program ends with 0 all the same.
TEST(TorvaneInit, TerminationEndsTheProgramWhileTheRecentProjectsAreLookedFor)
{
    test_application();
    QTemporaryDir home_dir;
    const QString home = home_dir.path();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/config/Korvalin")));
    const QString project = home + QStringLiteral("/on the share.kzb");
    write_bytes(project, "project");
    {
        QSettings settings(home + QStringLiteral("/config/Korvalin/Torvane.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("RecentFiles/files"),
                          QStringList{QUrl::fromLocalFile(project).toString(),
                                      QUrl::fromLocalFile(home + QStringLiteral("/also on the share.kzb")).toString()});
    }
    const QString hold = home + QStringLiteral("/hold");
    ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);

    ProgramProcess program(home, {QStringLiteral("files_hold=") + hold});
    ASSERT_NO_FATAL_FAILURE(program.terminate_while_held(hold, "the program waits for the held look"));
    EXPECT_FALSE(program.errors.contains("TypeError")) << program.errors.toStdString();
}

// A killed program (SIGKILL: no handler runs) leaves the autosave its timer wrote while the
// document had unsaved changes, and its lock file naming a process that is gone: the next
// start offers that work.
TEST(TorvaneInit, KilledProgramsTimedAutosaveIsOfferedAtTheNextStart)
{
    test_application();
    OrphanedAutosaveHome orphaned;
    ASSERT_NO_FATAL_FAILURE(orphaned.make(4));
    const QString& home = orphaned.home;
    const QDateTime& long_ago = orphaned.long_ago;
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/config/Korvalin")));
    write_bytes(home + QStringLiteral("/config/Korvalin/Torvane.conf"), "[General]\nAutosaveThreshold=1\n");
    const auto files = [&orphaned](const char* pattern) { return orphaned.files(pattern); };

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=yes")});
        // Recovered, then written again by the timer while unsaved.
        ASSERT_TRUE(program.wait_for([&] {
            const QFileInfoList own = files("autosave-*.kzb");
            return own.size() == 1 && own.first().lastModified() > long_ago.addYears(1);
        })) << program.errors.toStdString();
        program.process.kill();
        ASSERT_TRUE(program.process.waitForFinished(60000));
    }
    const QFileInfoList left = files("autosave-*.kzb");
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(QFile::exists(left.first().absoluteFilePath() + QStringLiteral(".lock")));
    EXPECT_TRUE(picture_oracle::file_bytes(left.first().absoluteFilePath()).startsWith("!#QZB"));

    {
        ProgramProcess program(home, {QStringLiteral("autosave_offer=cancel")});
        ASSERT_TRUE(program.wait_for([&] { return files("declined-*.kzb").size() == 1; })) << program.errors.toStdString();
        EXPECT_TRUE(program.errors.contains("Question: Work autosaved on")) << program.errors.toStdString();
        ASSERT_TRUE(program.terminate_and_wait()) << program.errors.toStdString();
    }
    EXPECT_TRUE(files("autosave-*.kzb").isEmpty());
    EXPECT_FALSE(QFile::exists(left.first().absoluteFilePath() + QStringLiteral(".lock")));
}

namespace {

// A home folder holding work that an instance which is gone left in the autosave folder,
// dated long ago, with the record that names it after the project "work.kzb" in the
// settings file, as earlier runs kept it; `settings` goes into that file too.
class NamedOrphanHome : public ProgramHome
{
public:
    void make(int seed, const QList<QPair<QString, QVariant>>& settings = {})
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_NO_FATAL_FAILURE(write_orphaned_work(home, orphan, seed, long_ago));
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/config/Korvalin")));
        QSettings kept(home + QStringLiteral("/config/Korvalin/Torvane.conf"), QSettings::IniFormat);
        kept.setValue(QStringLiteral("AutosavedWork/") + QFileInfo(orphan).fileName(), home + QStringLiteral("/work.kzb"));
        for (const auto& [key, value] : settings)
            kept.setValue(key, value);
    }
    QFileInfoList own_files() const
    {
        QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("autosave-*.kzb")}, QDir::Files);
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [this](const QFileInfo& info) { return info.absoluteFilePath() == orphan; }),
                    files.end());
        return files;
    }
    // Recovered by the running program: the work became its own autosave file.
    bool recovered() const { return !QFile::exists(orphan) && own_files().size() == 1; }
    // The program's autosave file was written again since it took the work over.
    bool written_again() const
    {
        const QFileInfoList own = own_files();
        return own.size() == 1 && own.first().lastModified() > long_ago.addYears(1) &&
               picture_oracle::file_bytes(own.first().absoluteFilePath()).startsWith("!#QZB");
    }
    void expect_offered_by_name() const { expect_work_offered_by_name(QStringLiteral("work.kzb")); }

    const QString orphan = folder + QStringLiteral("/autosave-6f1d0c2a-3b4e-4f5a-9c8d-7e6f5a4b3c2d.kzb");
};

// An X server of the test's own, on a free display that it picks itself; display (":N") is
// empty when it did not start.
class XServer
{
public:
    explicit XServer(const QString& xvfb)
    {
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1280x1024x24")});
        if (!server.waitForStarted())
            return;
        QByteArray number;
        // A generous bound against a server that never starts, not a measure of speed.
        const bool answered = QTest::qWaitFor(
            [&] {
                server.waitForReadyRead(100);
                number += server.readAllStandardOutput();
                return number.contains('\n') || server.state() != QProcess::Running;
            },
            60000);
        if (answered && number.contains('\n'))
            display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~XServer()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(10000);
        }
    }

    QProcess server;
    QString display;
};

} // namespace

// SIGHUP (the terminal closed; systemd's end of a login session sends it right after SIGTERM)
// is a termination request as SIGTERM is: alone, and sent together with SIGTERM, the program
// writes the work to its autosave file and ends with 0, and the next start offers the work
// by its name.
TEST(TorvaneInit, HangupIsATerminationRequestAloneAndTogetherWithSigterm)
{
    test_application();
    const struct
    {
        const char* name;
        std::vector<int> requests;
    } cases[] = {{"SIGHUP alone", {SIGHUP}}, {"SIGTERM and SIGHUP together", {SIGTERM, SIGHUP}}};
    int seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamedOrphanHome home;
        ASSERT_NO_FATAL_FAILURE(home.make(seed++));
        {
            ProgramProcess program(home.home, {QStringLiteral("autosave_offer=yes")});
            ASSERT_TRUE(program.wait_for([&] { return home.recovered(); })) << program.errors.toStdString();
            EXPECT_FALSE(home.written_again());
            for (const int signal_number : c.requests)
                ASSERT_EQ(::kill(static_cast<pid_t>(program.process.processId()), signal_number), 0);
            ASSERT_TRUE(program.process.waitForFinished(60000));
            program.errors += program.process.readAllStandardError();
            EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.errors.toStdString();
            EXPECT_EQ(program.process.exitCode(), 0) << program.errors.toStdString();
        }
        EXPECT_TRUE(home.written_again()) << "the work was not autosaved";
        ASSERT_NO_FATAL_FAILURE(home.expect_offered_by_name());
    }
}

// SIGHUP with nothing to autosave (no document open): the program ends with 0 and writes no
// autosave file.
TEST(TorvaneInit, HangupWithNothingToAutosaveWritesNothing)
{
    test_application();
    ProgramHome home;
    ProgramProcess program(home.home, {});
    ASSERT_TRUE(program.wait_for([&] { return program.errors.contains("Initializing QML connections"); }))
        << program.errors.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.process.processId()), SIGHUP), 0);
    ASSERT_TRUE(program.process.waitForFinished(60000));
    program.errors += program.process.readAllStandardError();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.errors.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << program.errors.toStdString();
    EXPECT_TRUE(QDir(home.folder).entryList({QStringLiteral("*.kzb"), QStringLiteral("*.record")}, QDir::Files).isEmpty());
}

// A termination request while the window thread waits in a file-system call (held here by
// the test's hold point before its timed autosave looks at the autosave's place): the request
// is received on a thread of its own, which, the window thread not beginning the termination
// autosave, writes the latest copy of the work to the autosave file with its record and ends
// the program with 0 without waiting for the window thread. The next start offers the work
// by its name, though the program ended without writing its settings.
TEST(TorvaneInit, TerminationWhileTheWindowThreadIsHeldWritesTheLatestWorkAndEnds)
{
    test_application();
    NamedOrphanHome home;
    ASSERT_NO_FATAL_FAILURE(home.make(9, {{QStringLiteral("AutosaveThreshold"), 1}}));
    const QString hold = home.home + QStringLiteral("/hold");
    ASSERT_EQ(::mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
    {
        ProgramProcess program(home.home,
                               {QStringLiteral("autosave_offer=yes"), QStringLiteral("autosave_place_hold=") + hold});
        ASSERT_NO_FATAL_FAILURE(program.terminate_while_held(hold, "the program waits for the held window thread"));
        EXPECT_TRUE(home.recovered()) << program.errors.toStdString();
    }
    EXPECT_TRUE(home.written_again()) << "the work was not autosaved";
    ASSERT_NO_FATAL_FAILURE(home.expect_offered_by_name());
}

// The X server ends under the program (a logout that closes the display first, a display
// server that dies): Qt says "The X11 connection broke" and leaves through exit(); on that
// way out the latest copy of the work goes to the autosave file, and the next start offers it
// by its name. The program runs on an X server of the test's own.
TEST(TorvaneInit, TheDisplayGoingAwayWritesTheLatestWorkToTheAutosave)
{
    test_application();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    NamedOrphanHome home;
    ASSERT_NO_FATAL_FAILURE(home.make(11));
    XServer x_server(xvfb);
    ASSERT_FALSE(x_server.display.isEmpty()) << x_server.server.readAllStandardError().toStdString();
    QByteArray errors;
    {
        ProgramProcess program(home.home, {QStringLiteral("autosave_offer=yes")},
                               {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                {QStringLiteral("DISPLAY"), x_server.display}});
        ASSERT_TRUE(program.wait_for([&] { return home.recovered(); })) << program.errors.toStdString();
        EXPECT_FALSE(home.written_again());
        x_server.server.kill();
        ASSERT_TRUE(x_server.server.waitForFinished(60000));
        ASSERT_TRUE(program.process.waitForFinished(60000));
        program.errors += program.process.readAllStandardError();
        EXPECT_TRUE(program.errors.contains("The X11 connection broke")) << program.errors.toStdString();
        errors = program.errors + "\nexit status " + QByteArray::number(program.process.exitStatus()) + " code " +
                 QByteArray::number(program.process.exitCode());
    }
    EXPECT_TRUE(home.written_again()) << "the work was not autosaved: " << errors.toStdString();
    ASSERT_NO_FATAL_FAILURE(home.expect_offered_by_name());
}

namespace {

// A share of the test's own that stops answering on request, as a network share does: the
// file system held_share_fs (built beside the test program where libfuse3 is found) mounted
// on a temporary folder over a backing folder. reason says why it is not there. At the end
// the share answers again and is unmounted whatever happened, so that nothing stays held.
class HeldShare
{
public:
    HeldShare()
    {
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/held_share_fs");
        if (!QFileInfo(tool).isExecutable()) {
            reason = "the share's file system held_share_fs was not built (libfuse3 was not found)";
            return;
        }
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            reason = "/dev/fuse is missing";
            return;
        }
        if (!folder.isValid() || !QDir().mkpath(backing) || !QDir().mkpath(control) || !QDir().mkpath(root)) {
            reason = "the share's folders could not be made";
            return;
        }
        daemon.start(tool, {backing, control, root});
        // A generous bound against a mount that never comes, not a measure of speed.
        const bool ended = QTest::qWaitFor([&] { return mounted() || daemon.state() == QProcess::NotRunning; }, 60000);
        if (!ended || !mounted())
            reason = "the share could not be mounted (FUSE needs root or a fuse group): " +
                     daemon.readAllStandardError().toStdString();
    }
    ~HeldShare()
    {
        release();
        if (daemon.state() != QProcess::NotRunning) {
            // The file system unmounts itself at SIGTERM.
            daemon.terminate();
            if (!daemon.waitForFinished(30000)) {
                daemon.kill();
                daemon.waitForFinished(10000);
            }
        }
        if (mounted())
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), root});
    }
    bool mounted() const
    {
        std::ifstream mounts("/proc/self/mountinfo");
        const std::string point = " " + QFile::encodeName(root).toStdString() + " ";
        for (std::string line; std::getline(mounts, line);)
            if (line.find(point) != std::string::npos)
                return true;
        return false;
    }
    // From now on every look at a name on the share waits, until release().
    void hold_lookups() const { write_bytes(control + QStringLiteral("/hold-lookups"), "held"); }
    void release() const { QFile::remove(control + QStringLiteral("/hold-lookups")); }
    // The call that waits in the share ("lookup /photographs"); empty while none waits.
    QByteArray waiting() const { return picture_oracle::file_bytes(control + QStringLiteral("/waiting")).trimmed(); }

    QTemporaryDir folder;
    const QString backing = folder.path() + QStringLiteral("/backing");
    const QString control = folder.path() + QStringLiteral("/control");
    const QString root = folder.path() + QStringLiteral("/share");
    QProcess daemon;
    std::string reason;
};

// What xdotool answers (its standard output, trimmed) to the command on the display: input
// as a user's, sent to the program's real windows.
QByteArray xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    // A generous bound against a tool that hangs, not a measure of speed.
    if (!tool.waitForStarted() || !tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished(10000);
        return QByteArray();
    }
    return tool.readAllStandardOutput().trimmed();
}

std::string proc_text(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Whether the process's window thread (its first thread) waits in a call of a FUSE file system.
bool window_thread_waits_in_fuse(qint64 pid)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/";
    const std::string wchan = proc_text(task + "wchan");
    return wchan.find("fuse") != std::string::npos || wchan == "request_wait_answer" ||
           proc_text(task + "stack").find("fuse_") != std::string::npos;
}

// How many threads the process has left (0 once it is gone).
int thread_count(qint64 pid)
{
    const std::string status = proc_text("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\nThreads:");
    return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 9);
}

// The packet types of a project file, in their order; none when it does not read.
std::vector<int> project_packet_types(const QString& path)
{
    ZByteBuffer bytes(picture_oracle::file_bytes(path));
    ZRMemory in(&bytes);
    // The statistics stream's reader, without its magic check, reads a project's packets too.
    PacketList packets;
    return packets.read(in, false) == ZBOFStreamReader::RESULT_OK ? packets.types : std::vector<int>{};
}

} // namespace

// A termination request while the window thread waits in Qt's own Open dialog on a share that
// stopped answering. The program runs on an X server of the test's own without test answers,
// so that Ctrl+O opens the real dialog, at the folder of the photograph opened from the share;
// a face is marked in the window first. The share stops answering and a key typed in the
// dialog's name field sends Qt's completion into a lookup on the window thread. At SIGTERM the
// work goes to the autosave file with its record while the window thread still waits, and
// the program ends with 0 (its last thread leaves once the share answers); the autosave holds
// the face marked, and the next start offers the work by its photograph's name.
TEST(TorvaneInit, TerminationWhileTheOpenDialogWaitsOnAHeldShareWritesTheLatestWork)
{
    test_application();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    std::string reason;
    const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (photo.isEmpty())
        GTEST_SKIP() << "no real photograph: " << reason;
    const HeldShare share;
    if (!share.reason.empty())
        GTEST_SKIP() << share.reason;
    ASSERT_TRUE(QDir().mkpath(share.backing + QStringLiteral("/photographs")));
    ASSERT_TRUE(QFile::copy(photo, share.backing + QStringLiteral("/photographs/messi5.jpg")));
    const XServer x_server(xvfb);
    const QString& display = x_server.display;
    ASSERT_FALSE(display.isEmpty());
    const auto window_named = [&display](const char* pattern) {
        return xdotool(display, {QStringLiteral("search"), QStringLiteral("--name"), QLatin1String(pattern)})
            .split('\n')
            .value(0);
    };

    const ProgramHome home;
    {
        ProgramProcess program(home.home, {},
                               {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                {QStringLiteral("DISPLAY"), display},
                                {QStringLiteral("TORVANE_TEST_ANSWERS"), QString()},
                                {QStringLiteral("QT_QPA_PLATFORMTHEME"), QString()}},
                               {share.root + QStringLiteral("/photographs/messi5.jpg")});
        QByteArray window;
        ASSERT_TRUE(program.wait_for([&] {
            window = window_named("^Torvane - messi5\\.jpg$");
            return !window.isEmpty();
        })) << program.errors.toStdString();
        // The face marked with a click on the photograph, once the markup takes it; where no
        // face is found there, the window asks whether to mark one anyway, and Return answers
        // Yes. The title's "*" tells the edit.
        ASSERT_TRUE(program.wait_for([&] {
            if (xdotool(display, {QStringLiteral("getwindowname"), QString::fromLatin1(window)}).endsWith(" *"))
                return true;
            xdotool(display, {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(window),
                              QStringLiteral("310"), QStringLiteral("310"), QStringLiteral("click"), QStringLiteral("1")});
            xdotool(display, {QStringLiteral("key"), QStringLiteral("Return")});
            return false;
        })) << "no face was marked: " << program.errors.toStdString();

        xdotool(display, {QStringLiteral("key"), QStringLiteral("ctrl+o")});
        QByteArray dialog;
        ASSERT_TRUE(program.wait_for([&] {
            dialog = window_named("^Open a photograph or project$");
            return !dialog.isEmpty();
        })) << program.errors.toStdString();
        share.hold_lookups();
        const qint64 pid = program.process.processId();
        ASSERT_TRUE(program.wait_for([&] {
            if (window_thread_waits_in_fuse(pid))
                return true;
            xdotool(display, {QStringLiteral("windowfocus"), QString::fromLatin1(dialog)});
            xdotool(display, {QStringLiteral("type"), QStringLiteral("m")});
            return false;
        })) << "the window thread never waited in the share: " << program.errors.toStdString();
        EXPECT_TRUE(share.waiting().startsWith("lookup ")) << share.waiting().toStdString();

        // The work is written while the share still holds the window thread, and the program
        // ends: all its threads but that one are gone. The kernel lets a thread in a FUSE call
        // that the file system has taken go only once the call is answered, so the process
        // itself ends when the share answers again.
        const auto autosaves = [&home] {
            return QDir(home.folder).entryInfoList({QStringLiteral("autosave-*.kzb")}, QDir::Files);
        };
        program.process.terminate();
        ASSERT_TRUE(program.wait_for([&] {
            const QFileInfoList written = autosaves();
            return written.size() == 1 && QFile::exists(written.first().absoluteFilePath() + QStringLiteral(".record")) &&
                   (program.process.state() == QProcess::NotRunning || thread_count(pid) == 1);
        })) << "the termination request waits with the window thread in the share: " << program.errors.toStdString();
        EXPECT_TRUE(window_thread_waits_in_fuse(pid) || program.process.state() == QProcess::NotRunning);
        share.release();
        // A generous bound against a program that never ends, not a measure of speed.
        ASSERT_TRUE(program.process.waitForFinished(60000));
        program.errors += program.process.readAllStandardError();
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process.exitCode(), 0) << program.errors.toStdString();
    }
    const QFileInfoList autosaves = QDir(home.folder).entryInfoList({QStringLiteral("autosave-*.kzb")}, QDir::Files);
    ASSERT_EQ(autosaves.size(), 1);
    const std::vector<int> packets = project_packet_types(autosaves.first().absoluteFilePath());
    EXPECT_NE(std::find(packets.begin(), packets.end(), BodySculpting::BodyModelProjectStreamRead::PACKET_FACES),
              packets.end())
        << "the autosave holds no face";
    EXPECT_TRUE(QFile::exists(autosaves.first().absoluteFilePath() + QStringLiteral(".record")));
    ASSERT_NO_FATAL_FAILURE(home.expect_work_offered_by_name(QStringLiteral("messi5.jpg")));
}

// The program installs the debug display: a library's picture opens no window while
// TORVANE_DEBUG_DISPLAY is unset (the hook answers Space at once), and opens the
// display's window, which Escape closes, when a developer sets it.
TEST(TorvaneInit, DebugDisplayShowsPicturesOnlyWhenSwitchedOn)
{
    test_application();
    TorvaneInit::install_debug_display();
    ASSERT_TRUE(OrvixVisionLib::VDebugDisplayHook::is_installed());
    const QByteArray saved = qgetenv("TORVANE_DEBUG_DISPLAY");
    const auto display_windows = [] {
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            count += w->objectName() == QLatin1String("DisplayWindow") ? 1 : 0;
        return count;
    };
    const OrvixVisionLib::VImage picture(20, 30, 3);

    for (const char* off : {"", "0"}) {
        if (*off)
            qputenv("TORVANE_DEBUG_DISPLAY", off);
        else
            qunsetenv("TORVANE_DEBUG_DISPLAY");
        EXPECT_EQ(OrvixVisionLib::VDebugDisplayHook::show(picture, 2.0), static_cast<int>(Qt::Key_Space)) << off;
        EXPECT_EQ(display_windows(), 0) << off;
    }

    qputenv("TORVANE_DEBUG_DISPLAY", "1");
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("DisplayWindow") && w->isVisible()) {
                presser.stop();
                QTest::keyClick(w, Qt::Key_Escape);
                return;
            }
    });
    presser.start(5);
    EXPECT_EQ(OrvixVisionLib::VDebugDisplayHook::show(picture, 2.0), static_cast<int>(Qt::Key_Escape));
    if (saved.isNull())
        qunsetenv("TORVANE_DEBUG_DISPLAY");
    else
        qputenv("TORVANE_DEBUG_DISPLAY", saved);
}

