// Start-up: the command line, the window-less plug-in render run through the real
// program, the rendering choice, the QML context properties and the file-open requests of
// the operating system.
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneApplication.h"
#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/TorvaneRecordingMode.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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

struct TiffPicture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels; // ABGR, top row first
};

// The file as libtiff reads it.
TiffPicture read_tiff(const QString& path)
{
    TiffPicture picture;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (tiff == nullptr)
        return picture;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &picture.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &picture.height);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    if (TIFFReadRGBAImageOriented(tiff, picture.width, picture.height, picture.pixels.data(), ORIENTATION_TOPLEFT, 0) !=
        1)
        picture.pixels.clear();
    TIFFClose(tiff);
    return picture;
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    const TiffPicture picture = read_tiff(tiff_path);
    ASSERT_EQ(picture.width, 412u);
    ASSERT_EQ(picture.height, 331u);
    ASSERT_EQ(picture.pixels.size(), 412u * 331u);
    const cv::Mat decoded = cv::imread(photo_path.toStdString(), cv::IMREAD_COLOR);
    int worst = 0;
    for (int y = 0; y < decoded.rows; ++y)
        for (int x = 0; x < decoded.cols; ++x) {
            const uint32_t p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            const cv::Vec3b e = decoded.at<cv::Vec3b>(y, x);
            worst = std::max({worst, std::abs(int(TIFFGetR(p)) - e[2]), std::abs(int(TIFFGetG(p)) - e[1]),
                              std::abs(int(TIFFGetB(p)) - e[0])});
        }
    EXPECT_LE(worst, 2);
    // Nothing else is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A project that does not read, or none at all: a non-zero exit with the reason on
// standard error, and an older TIFF left as it was.
TEST_F(PluginRenderTest, FailedRenderLeavesTheOlderTiff)
{
    const QByteArray older("an older file");
    write_bytes(tiff_path, older);
    QByteArray project = file_bytes(project_path);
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
        EXPECT_NE(run.exit_code, 0);
        EXPECT_TRUE(run.errors.contains("Failed to read project file from: " + QFile::encodeName(project_path)))
            << run.errors.toStdString();
        EXPECT_EQ(file_bytes(tiff_path), older);
    }

    const ProgramRun missing = run_program(
        {QStringLiteral("--plugin"), QStringLiteral("--render-only"), folder.filePath(QStringLiteral("none.kzb"))},
        folder.path());
    ASSERT_TRUE(missing.finished);
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("none.tiff"))));
}
