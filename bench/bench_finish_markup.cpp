// The markup's Finish on a 22-megapixel photograph (opencv-doc's messi5.jpg enlarged to
// 6000 x 3744, the football player laid on his joints): the modes prepared for the project
// as the move from the markup to the editing prepares them, the work that needs no GUI
// thread on the session's preparation job while a timer ticks on the GUI thread. The time
// runs from the call to the modes being prepared; the reference prepares them on the GUI
// thread alone, as Finish did before. "gui_gap_ms" is the longest the window did not
// answer during ours.
//
// The reopening of that work saved as a project before Finish: opened as the window opens it
// (read on the opening's job, then the modes prepared for the people it holds) while the
// timer ticks, until the document is shown where it was saved; the reference opens it on
// the GUI thread alone. "gui_gap_ms" is again the longest the window did not answer.

#include <benchmark/benchmark.h>

#include "BenchWindowProgram.h"

#include "BenchAgainst.h"
#include "BenchGuiShare.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 3744;

struct Setup
{
    Setup()
    {
        app = start_window_bench_application(folder, "bench_finish_markup");
        std::string reason;
        const QString source = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
        if (source.isEmpty()) {
            std::fprintf(stderr, "bench_finish_markup: %s\n", reason.c_str());
            return;
        }
        photograph = scaled_smoothly(QImage(source), QSize(WIDTH, HEIGHT));
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        session = main->inq_session();
    }

    // The photograph opened afresh with the player on it, as the markup leaves him.
    bool open_marked_up()
    {
        return session != nullptr &&
               open_football_player_on(*session, photograph, double(WIDTH) / 548.0, folder.filePath("messi22mp.jpg"));
    }

    // The player saved as a project once his markup is done, before the editing was
    // prepared (his outlines not yet searched), once; its URL.
    QString saved_project()
    {
        if (project_url.isEmpty() && open_marked_up()) {
            const QString url = QUrl::fromLocalFile(folder.filePath("messi22mp.kzb")).toString();
            if (session->save_project(url))
                project_url = url;
        }
        return project_url;
    }

    QTemporaryDir folder;
    QString project_url;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TorvaneMain> main;
    TorvaneSession* session = nullptr;
    QImage photograph;
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

void BM_FinishMarkupPreparesTheModes(benchmark::State& state)
{
    Setup& s = setup();
    GuiShare gui;
    double ours_total = 0;
    double reference_total = 0;
    for (auto _ : state) {
        if (!s.open_marked_up()) {
            state.SkipWithError("no photograph");
            return;
        }
        bool prepared = false;
        auto t0 = std::chrono::steady_clock::now();
        gui.run(
            [&] {
                return s.main->start_init_modes_for_project(QStringLiteral("finishing markup"),
                                                            [&](bool) { prepared = true; });
            },
            [&] { return prepared; });
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        s.open_marked_up();
        t0 = std::chrono::steady_clock::now();
        s.main->init_modes_for_project();
        const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ours);
        ours_total += ours;
        reference_total += reference;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours_total / n;
    state.counters["on_gui_thread_ms"] = 1000 * reference_total / n;
    gui.report(state);
}

void BM_ReopenMarkedUpProject(benchmark::State& state)
{
    Setup& s = setup();
    const QString url = s.saved_project();
    if (url.isEmpty()) {
        state.SkipWithError("no project");
        return;
    }
    GuiShare gui;
    run_against(
        state, "on_gui_thread",
        [&] { gui.run([&] { return s.session->start_open(url); }, [&] { return !s.session->inq_opening(); }); },
        [&] { benchmark::DoNotOptimize(s.session->open(url)); });
    gui.report(state);
}

} // namespace

BENCHMARK(BM_FinishMarkupPreparesTheModes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ReopenMarkedUpProject)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
