// Memory of a 24-megapixel project (6000 x 4000, 96 MB per BGRA8 copy) through the steps
// the editing sections take: the photograph opened as a project with one person, the
// project started (the image manipulator and its face manipulator made), the shape
// section drawing the warped picture, a picture slider moved (the working image rebuilt
// with the adjustment) and the face section (faces looked for, the working image rebuilt
// with face effects, the face redraw). After each step the counters give the resident
// memory above the start ("<step>_rss_mb") and the same in photograph copies
// ("<step>_copies"); "peak_mb" and "peak_copies" give the high-water mark of the whole run
// above the start, from /proc/self/status (VmRSS, VmHWM). The last step keeps the latest copy
// of the work that a termination writes when the window thread cannot (a save's recording of
// the project, the photograph's bytes shared): "latest_copy_mb" is what keeping it adds, and
// "latest_copy_payload_mb" the payloads it holds (without the photograph's file bytes, which
// the copy shares with the document).

#include <benchmark/benchmark.h>

#include "BenchBodies.h"
#include "BenchPhotograph.h"

#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamWrite.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QCoreApplication>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr double mb = 1024.0 * 1024.0;
constexpr double photo_mb = double(photo_width) * photo_height * 4 / mb;

// A field of /proc/self/status in megabytes (0 when missing).
double status_mb(const char* field)
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return 0;
    char line[256];
    double kilobytes = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kilobytes = std::atof(line + n + 1);
            break;
        }
    std::fclose(file);
    return kilobytes / 1024.0;
}

// The benchmarks' photograph opened as a project with the standing person.
std::unique_ptr<BodyModelProject> open_photograph()
{
    auto project = std::make_unique<BodyModelProject>(VImage(photograph()));
    project->add_body_model_copy(*fitted_model(photograph_skeleton()));
    project->reset_target_body_models(true);
    return project;
}

void BM_ProjectMemory24MP(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_project_memory";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const VRect canvas(2560, 1440);

    photograph();  // made once, before the first measure
    for (auto _ : state) {
        malloc_trim(0);
        const double start = status_mb("VmRSS");
        std::vector<std::pair<std::string, double>> steps;
        auto mark = [&](const std::string& step) {
            malloc_trim(0);
            steps.emplace_back(step, status_mb("VmRSS") - start);
        };

        std::unique_ptr<BodyModelProject> project = open_photograph();
        mark("open");
        BodyModelProjectImage& image = *project->inq_image();
        const VRect whole = image.inq_image_size();
        const double ratio = std::min(canvas.width / whole.width, canvas.height / whole.height);

        // Starting the project makes the manipulator and its face manipulator.
        auto manipulator = std::make_unique<ImageManipulator>(project.get());
        manipulator->create_face_manipulator();
        mark("start");

        // The shape section draws the warped picture of the working image.
        manipulator->inq_image_warper();
        manipulator->update_working_image(false, false, false, 0);
        manipulator->render_warped_display_image(canvas, ratio, whole, true);
        mark("shape");

        // A picture slider: the working image rebuilt with the adjustment.
        manipulator->inq_image_global_effects()->set_slider_position(0, 0.7);
        manipulator->update_working_image(true, true, true, 0);
        manipulator->render_warped_display_image(canvas, ratio, whole, true);
        mark("picture");

        // The face section: faces looked for, the working image with face effects, the redraw.
        manipulator->inq_face_manipulator()->update_faces();
        manipulator->update_working_image(true, true, true, 0);
        manipulator->render_display_image(whole, 0);
        mark("face");

        // The latest copy of the work, as the window keeps it after a change.
        {
            const double before = status_mb("VmRSS");
            TorvaneSessionStreamWrite::SessionState session_state;
            TorvaneSessionStreamWrite writer(*project, manipulator.get(), &session_state);
            // The copy shares the photograph's file bytes with the document (this project,
            // made from pixels, has none): what it adds is the rest of the project.
            writer.set_include_image(false);
            auto copy = std::make_unique<ZBOFStreamWriter::Recording>();
            if (!writer.record(*copy))
                state.SkipWithError("the project could not be recorded");
            malloc_trim(0);
            state.counters["latest_copy_mb"] = status_mb("VmRSS") - before;
            state.counters["latest_copy_payload_mb"] = double(copy->inq_payload_bytes()) / mb;
            mark("latest_copy");
        }

        const double peak = status_mb("VmHWM") - start;
        for (const auto& [step, value] : steps) {
            state.counters[step + "_rss_mb"] = value;
            state.counters[step + "_copies"] = value / photo_mb;
        }
        state.counters["peak_mb"] = peak;
        state.counters["peak_copies"] = peak / photo_mb;
        manipulator.reset();
        project.reset();
    }
}
BENCHMARK(BM_ProjectMemory24MP)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
