// Saving and reopening a document as the user does it: the session writes a project of a
// 24-megapixel JPEG photograph (6000 x 4000, quality 90) with one person to a file (through
// a file beside it that then replaces the old one) and opens it again, which reads the
// photograph, the models and the document's own packets and starts the editing mode. The
// reference is what a plain saver of the same picture would do: zlib (default level)
// compressing the photograph's decoded pixels and writing them to a file. The counters
// give both times and the ratio ours / reference.

#include <benchmark/benchmark.h>

#include "BenchAgainst.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/ImageFileTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

void drop_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Setup
{
    Setup()
    {
        // Settings, the autosave file and the data folder stay out of the user's home.
        qputenv("XDG_CONFIG_HOME", QDir(folder.filePath("config")).absolutePath().toUtf8());
        qputenv("XDG_DATA_HOME", QDir(folder.filePath("data")).absolutePath().toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_project_save";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Korvalin"));
        QCoreApplication::setApplicationName(QStringLiteral("Torvane"));
        if (qEnvironmentVariableIsEmpty("TORVANE_DATA_DIR")) {
            const QString data = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Data");
            if (QDir(data).exists())
                qputenv("TORVANE_DATA_DIR", QDir(data).absolutePath().toUtf8());
        }
        qInstallMessageHandler(drop_messages);
        // Reopening starts an editing mode, which would write the autosave as well.
        QSettings().setValue(QStringLiteral("AutosaveThreshold"), 1000000);

        const QString photo = folder.filePath("photo24mp.jpg");
        image_file_test::write_file(photo.toStdString(),
                                    image_file_test::encode_jpeg(image_file_test::test_picture(WIDTH, HEIGHT, 3),
                                                                 WIDTH, HEIGHT, 3));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        session = main->inq_session();
        // The lite opening gives the photograph one person with curve sets.
        if (!session->open_lite(QUrl::fromLocalFile(photo).toString()))
            std::fprintf(stderr, "bench_project_save: the photograph did not open\n");
        project_url = QUrl::fromLocalFile(folder.filePath("project.kzb")).toString();

        const ZGeneralPixelMap* pixels = session->inq_project()->inq_image()->inq_original_image();
        for (int y = 0; y < pixels->height; ++y)
            rows.insert(rows.end(), pixels->row(y), pixels->row(y) + pixels->width * 4);
        packed.resize(compressBound(uLong(rows.size())));
    }

    QTemporaryDir folder;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TorvaneMain> main;
    TorvaneSession* session = nullptr;
    QString project_url;
    std::vector<uint8_t> rows;
    std::vector<Bytef> packed;
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

void save_and_reopen(Setup& s)
{
    const bool saved = s.session->save_project(s.project_url);
    const bool opened = s.session->open(s.project_url);
    benchmark::DoNotOptimize(saved && opened);
}

void compress_and_write(Setup& s)
{
    uLongf n = uLongf(s.packed.size());
    compress2(s.packed.data(), &n, s.rows.data(), uLong(s.rows.size()), Z_DEFAULT_COMPRESSION);
    QFile file(s.folder.filePath("pixels.z"));
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(s.packed.data()), qint64(n));
}

void BM_ProjectSaveAndReopenAgainstZlibPixels(benchmark::State& state)
{
    Setup& s = setup();
    run_against(
        state, "zlib_pixels", [&] { save_and_reopen(s); }, [&] { compress_and_write(s); });
}

} // namespace

BENCHMARK(BM_ProjectSaveAndReopenAgainstZlibPixels)->Unit(benchmark::kMillisecond)->UseManualTime();
