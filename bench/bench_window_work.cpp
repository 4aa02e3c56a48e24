// The window's long work on a 24-megapixel photograph (6000 x 4000 JPEG, quality 90) as the
// window runs it: opening the photograph, saving its project, opening the project again,
// autosaving it and exporting and printing the picture and writing the recent-files thumbnail, each begun as QML begins it and run to its outcome in the event
// loop while a 16 ms timer ticks on the GUI thread.
//
// The time is the whole step (from the call to the outcome on the GUI thread); the
// reference is the same step run to its end on the GUI thread (the plug-in's and the
// command line's way). The counters add the GUI thread's share: "gui_gap_ms", the longest
// time between two ticks of the timer during the step (what the user sees as the window
// not answering), "gui_busy_ms", the longest processor time the GUI thread itself ran
// between two ticks (which the machine's other work does not lengthen), and "gui_call_ms",
// the time the beginning call itself takes (the copy of the document for a save).
//
// With TORVANE_BENCH_WINDOW=1 the program's main window is loaded and shown (offscreen,
// the software scene graph, as the window tests run it) and asked to draw itself at every
// tick: the GUI thread's share then includes what the window does with each step (its
// answers to the session's signals, its canvases and its frames).

#include <benchmark/benchmark.h>

#include "BenchWindowProgram.h"

#include "BenchAgainst.h"
#include "BenchGuiShare.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneImageExporter.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneTerminationWriter.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/ImageFileTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

struct Setup
{
    Setup()
    {
        app = start_window_bench_application(folder, "bench_window_work");
        photo = folder.filePath("photo24mp.jpg");
        image_file_test::write_file(photo.toStdString(),
                                    image_file_test::encode_jpeg(image_file_test::test_picture(WIDTH, HEIGHT, 3),
                                                                 WIDTH, HEIGHT, 3));
        const bool with_window = qEnvironmentVariable("TORVANE_BENCH_WINDOW") == QLatin1String("1");
        if (with_window) {
            QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
            register_torvane_resources();
            qmlRegisterType<TorvaneCanvas>("com.korvalin.torvane", 1, 0, "TorvaneCanvas");
            qmlRegisterType<TorvaneImageCanvas>("com.korvalin.torvane", 1, 0, "TorvaneImageCanvas");
            qmlRegisterType<TorvaneFileDragDrop>("com.korvalin.torvane", 1, 0, "TorvaneFileDragDrop");
            qmlRegisterType<ZQmlFileDialog>("com.korvalin.torvane", 1, 0, "ZQmlFileDialog");
            qmlRegisterUncreatableType<LanguageSpec>("com.korvalin.torvane", 1, 0, "LanguageSpec",
                                                     QStringLiteral("LanguageSpecs cannot be created"));
            ConstrainedWarpingInterface::register_qml_types("com.korvalin.torvane");
            register_tutorial_qml_types();
        }
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        session = main->inq_session();
        if (with_window) {
            engine = std::make_unique<QQmlApplicationEngine>();
            window = open_main_window(*engine, main.get(), qml_warnings);
            if (window == nullptr)
                std::fprintf(stderr, "bench_window_work: the main window did not open\n");
        }
        photo_url = QUrl::fromLocalFile(photo).toString();
        project_url = QUrl::fromLocalFile(folder.filePath("project.kzb")).toString();
        export_url = QUrl::fromLocalFile(folder.filePath("exported.jpg")).toString();
        // The lite opening gives the photograph a person, so that the project and the
        // export have a body and a warp to write.
        if (!session->open_lite(photo_url) || !session->save_project(project_url))
            std::fprintf(stderr, "bench_window_work: the photograph's project was not made\n");
    }

    QTemporaryDir folder;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TorvaneMain> main;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneSession* session = nullptr;
    QString photo;
    QString photo_url;
    QString project_url;
    QString export_url;
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

// The GUI thread's share of a step; with the window, it draws itself at every tick.
GuiShare gui_share()
{
    GuiShare gui;
    if (QQuickWindow* window = setup().window) {
        gui.on_tick = [window] { window->update(); };
        gui.frames_of = window;
    }
    return gui;
}

void BM_OpenPhotographInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    GuiShare gui = gui_share();
    run_against(
        state, "on_gui_thread",
        [&] {
            gui.run([&] { return s.session->start_open(s.photo_url); }, [&] { return !s.session->inq_opening(); });
        },
        [&] { benchmark::DoNotOptimize(s.session->open(s.photo_url)); });
    gui.report(state);
}

void BM_OpenProjectInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    GuiShare gui = gui_share();
    run_against(
        state, "on_gui_thread",
        [&] {
            gui.run([&] { return s.session->start_open(s.project_url); }, [&] { return !s.session->inq_opening(); });
        },
        [&] { benchmark::DoNotOptimize(s.session->open(s.project_url)); });
    gui.report(state);
}

void BM_SaveProjectInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.session->open(s.project_url))
        std::fprintf(stderr, "bench_window_work: the project did not open\n");
    GuiShare gui = gui_share();
    run_against(
        state, "on_gui_thread",
        [&] {
            s.session->set_modified(true);
            gui.run([&] { return s.session->start_save_project(s.project_url); },
                    [&] { return !s.session->inq_saving(); });
        },
        [&] {
            s.session->set_modified(true);
            benchmark::DoNotOptimize(s.session->save_project(s.project_url));
        });
    gui.report(state);
}

// The timer's autosave as the window runs it: the document copied on the GUI thread, then
// deflated and written on the autosave job; the reference autosaves on the GUI thread (as
// at SIGTERM).
void BM_AutosaveInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.session->open(s.project_url))
        std::fprintf(stderr, "bench_window_work: the project did not open\n");
    TorvaneBackgroundJob* autosave = s.session->inq_autosave_job();
    GuiShare gui = gui_share();
    run_against(
        state, "on_gui_thread",
        [&] {
            s.session->set_modified(true);
            gui.run([&] { return s.session->autosave_in_background(); }, [&] { return !autosave->is_running(); });
        },
        [&] {
            s.session->set_modified(true);
            s.session->autosave_now();
        });
    gui.report(state);
}

// The latest copy of the work that a termination request writes when the window thread
// cannot: taken on the GUI thread once the document has settled after a change (a copy as a
// save takes it, the photograph's bytes shared). The time is from the change to the copy
// handed over, the settling pause included; "gui_busy_ms" is what taking it costs the GUI
// thread (the goal: under one display frame, 16.7 ms). The reference takes a save's copy of
// the document and writes nothing (save_project to a file that cannot be made).
void BM_KeepLatestCopyInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.session->open(s.project_url))
        std::fprintf(stderr, "bench_window_work: the project did not open\n");
    const TorvaneTerminationWriter& writer = TorvaneTerminationWriter::instance();
    GuiShare gui = gui_share();
    const QString nowhere = QUrl::fromLocalFile(s.folder.filePath("not a folder/x/p.kzb")).toString();
    run_against(
        state, "save_copy_on_gui_thread",
        [&] {
            const std::uint64_t before = writer.inq_copies_set();
            gui.run(
                [&] {
                    s.session->set_modified(true);
                    return true;
                },
                [&] { return writer.inq_copies_set() != before; });
        },
        [&] { s.session->save_project(nowhere); });
    gui.report(state);
}

void BM_ExportPictureInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.session->open(s.project_url))
        std::fprintf(stderr, "bench_window_work: the project did not open\n");
    GuiShare gui = gui_share();
    run_against(
        state, "on_gui_thread",
        [&] {
            gui.run([&] { return s.session->start_export(s.export_url, 90, true); },
                    [&] { return !s.session->inq_exporting(); });
        },
        [&] { benchmark::DoNotOptimize(s.session->export_image_as(s.export_url, 90, true)); });
    gui.report(state);
}


// The print as the window runs it (the dialog answered by the test switch, a PDF file as
// the printer): the picture drawn and painted on the export job's thread; the reference
// draws and paints the same page on the GUI thread.
void BM_PrintPictureInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.session->open(s.project_url))
        std::fprintf(stderr, "bench_window_work: the project did not open\n");
    const QString pdf = s.folder.filePath("printed.pdf");
    TorvaneTestAnswers::set_answer(QStringLiteral("print"), QStringLiteral("accept"));
    TorvaneTestAnswers::set_answer(QStringLiteral("print_file"), pdf);
    GuiShare gui = gui_share();
    run_against(
        state, "on_gui_thread",
        [&] {
            gui.run(
                [&] {
                    s.session->print_image();
                    return s.session->inq_exporting();
                },
                [&] { return !s.session->inq_exporting(); });
        },
        [&] {
            std::unique_ptr<ZGeneralPixelMap> picture = s.main->inq_image_manipulator()->render_result_image();
            if (!picture)
                return;
            picture->convert_to_8bit();
            picture->flip_vertical();
            const QImage image(picture->data, picture->width, picture->height, picture->stride, QImage::Format_RGB32);
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            QPainter painter;
            if (painter.begin(&printer)) {
                painter.drawImage(TorvaneImageExporter::inq_print_rect(painter.viewport(), image.rect()), image);
                painter.end();
            }
        });
    gui.report(state);
}

// The recent-files thumbnail after a save: drawn on the GUI thread from the pyramid's small
// levels ("gui_call_ms"), encoded and written on a thread of its own; the reference is
// the same thumbnail drawn alone.
void BM_ThumbnailAfterSave(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.session->open(s.project_url))
        std::fprintf(stderr, "bench_window_work: the project did not open\n");
    GuiShare gui = gui_share();
    run_against(
        state, "drawing_alone",
        [&] {
            gui.run(
                [&] {
                    s.session->save_thumbnail(QStringLiteral("bench-thumbnail.jpg"));
                    return true;
                },
                [&] { return !s.session->inq_thumbnail_job()->is_running(); });
        },
        [&] {
            benchmark::DoNotOptimize(
                s.session->inq_project()->inq_image()->make_thumbnail(s.session->inq_lite_mode()));
        });
    gui.report(state);
}

} // namespace

// Closing the open 24 MP project (working image, warp and skin maps made by an export): the
// time is the close's call on the GUI thread, which hands the document over to be freed
// off the GUI thread; the reference waits for the freeing as well, as the close did when
// it freed the document itself. Opening a file closes the open one the same way.
void BM_CloseDocumentInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    const auto open_and_render = [&] {
        if (!s.session->open(s.project_url))
            std::fprintf(stderr, "bench_window_work: the project did not open\n");
        s.main->inq_image_manipulator();
        s.session->wait_for_released_documents();
    };
    double ours_total = 0;
    double reference_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        open_and_render();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        s.session->close();
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        s.session->wait_for_released_documents();
        state.PauseTiming();
        open_and_render();
        state.ResumeTiming();
        t0 = std::chrono::steady_clock::now();
        s.session->close();
        s.session->wait_for_released_documents();
        const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ours);
        ours_total += ours;
        reference_total += reference;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours_total / n;
    state.counters["freed_on_gui_thread_ms"] = 1000 * reference_total / n;
}

// Entering the skin section of the 24 MP project for the first time: its skin is found
// (the skin maps, the retexturer's layers and torso) on the skin job while the window goes
// on; the time runs to the section being ready. The reference finds it at the section's
// start on the GUI thread, as it is done for small photographs.
void BM_EnterSkinSectionInTheWindow(benchmark::State& state)
{
    Setup& s = setup();
    auto* skin = qobject_cast<TorvaneModeEditSkin*>(s.main->inq_mode_by_name(QStringLiteral("EDIT_SKIN")));
    if (skin == nullptr) {
        state.SkipWithError("no skin mode");
        return;
    }
    const int64_t kept = TorvaneModeEditSkin::inq_background_search_pixels();
    const auto fresh_document = [&] {
        if (!s.session->open(s.project_url))
            std::fprintf(stderr, "bench_window_work: the project did not open\n");
        s.session->wait_for_released_documents();
    };
    GuiShare gui = gui_share();
    double ours_total = 0;
    double reference_total = 0;
    for (auto _ : state) {
        fresh_document();
        auto t0 = std::chrono::steady_clock::now();
        gui.run([&] { return s.main->set_mode(QStringLiteral("EDIT_SKIN"), true); },
                [&] { return skin->inq_skin_ready(); });
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fresh_document();
        TorvaneModeEditSkin::set_background_search_pixels(std::numeric_limits<int64_t>::max());
        t0 = std::chrono::steady_clock::now();
        s.main->set_mode(QStringLiteral("EDIT_SKIN"), true);
        const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        TorvaneModeEditSkin::set_background_search_pixels(kept);
        state.SetIterationTime(ours);
        ours_total += ours;
        reference_total += reference;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours_total / n;
    state.counters["on_gui_thread_ms"] = 1000 * reference_total / n;
    gui.report(state);
}

BENCHMARK(BM_OpenPhotographInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenProjectInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SaveProjectInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_AutosaveInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_KeepLatestCopyInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ExportPictureInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PrintPictureInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ThumbnailAfterSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_EnterSkinSectionInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CloseDocumentInTheWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
