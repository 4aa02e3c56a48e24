/*
 * Owns the one shared eye finder, loads its trees once and passes eye searches on to it. The state
 * goes from not_started through loading to ready or failed, and is read and changed under the
 * mutex, while the load itself runs unlocked so that others can query the state meanwhile. Corner
 * points are converted to the finder's frame, with y reversed, before the search.
 */
#include "Vision/OrvixFaceLib/EyeFinder/EyeIrisFinder.h"

#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeFinder.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QByteArray>
#include <QMutexLocker>

#include <new>

namespace OrvixFaceLib {

using OrvixVisionLib::VPoint2D;

// The static local is built on the first call, and the language makes that safe when threads race
// for it.
EyeIrisFinder& EyeIrisFinder::instance()
{
    static EyeIrisFinder finder;
    return finder;
}

EyeIrisFinder::EyeIrisFinder() = default;

std::string EyeIrisFinder::data_folder_path()
{
    const QByteArray folder = ZFilePath::data_folder().inq_native_path();
    std::string path(folder.constData(), static_cast<std::size_t>(folder.size()));
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + "eif";
}

EyeIrisFinder::~EyeIrisFinder() = default;

EyeIrisFinderState EyeIrisFinder::inq_state() const
{
    QMutexLocker lock(&mutex);
    return state;
}

// Only the first call loads. A later one returns at once, without waiting for a load in progress
// and without retrying a failed one.
void EyeIrisFinder::initialise(const std::string& folder, bool asian)
{
    {
        QMutexLocker lock(&mutex);
        if (state != not_started)
            return;
        // Set before the lock is released, so a second caller cannot start another load.
        state = loading;
    }
    std::unique_ptr<EyeFinder> core;
    bool ok = false;
    std::string failure;
    try {
        core = std::make_unique<EyeFinder>();
        core->set_compact(true);
        core->set_pruned(false);
        core->set_skip_detection(true);
        core->set_fast_evaluation(true);
        ok = core->load_models(folder, asian);
        failure = core->inq_load_failure();
    } catch (const std::bad_alloc&) {
        ok = false;
        failure = "out of memory";
    } catch (const std::exception& e) {
        // Whatever else the load throws fails it too: the state never stays "loading".
        ok = false;
        failure = e.what();
    } catch (...) {
        ok = false;
        failure = "an unknown exception";
    }
    if (!ok) {
        OrvixVisionLib::report_diagnostic("EyeIrisFinder::initialise -- cannot load the eye trees from %s: %s\n",
                                          folder.c_str(), failure.c_str());
        core.reset();
    }
    // Finder and state change under one lock, so whoever sees `ready` also sees the finder.
    QMutexLocker lock(&mutex);
    finder = std::move(core);
    state = ok ? ready : failed;
    ready_condition.wakeAll();
}

bool EyeIrisFinder::find_eyes_when_ready(const AutoMarkupImage& image, const EyeCornerPoints& corners,
                                         EyeFindResult& result, unsigned long wait_ms)
{
    {
        QMutexLocker lock(&mutex);
        // Waits only while a load is running; before any load the call fails immediately. Whatever
        // ends the wait, the state decides.
        if (state == loading)
            ready_condition.wait(&mutex, wait_ms);
        if (state != ready)
            return false;
    }
    return find_eyes(image, corners, result);
}

// Scales about pixel centres, hence the halves, and flips y against the height of the scaled
// image. With s = 2 and height 100, (10, 20) becomes (20.5, 58.5).
VPoint2D EyeIrisFinder::to_finder_frame(const VPoint2D& p, int height, double s)
{
    return VPoint2D((p.x + 0.5) * s - 0.5, height - (p.y + 0.5) * s - 0.5);
}

// Exact inverse of to_finder_frame for the same height and non-zero s: (20.5, 58.5) returns to
// (10, 20).
VPoint2D EyeIrisFinder::from_finder_frame(const VPoint2D& p, int height, double s)
{
    return VPoint2D((p.x + 0.5) / s - 0.5, (height - p.y - 0.5) / s - 0.5);
}

VPoint2D EyeIrisFinder::ellipse_shift(double s)
{
    return VPoint2D(0.5 - 0.5 * s, 0.5 + 0.5 * s);
}

bool EyeIrisFinder::find_eyes(const AutoMarkupImage& image, const EyeCornerPoints& corners, EyeFindResult& result)
{
    EyeFinder* core = nullptr;
    {
        QMutexLocker lock(&mutex);
        if (state != ready)
            return false;
        // The pointer outlives the lock because `finder` is assigned only in initialise, which
        // passes its state check once.
        core = finder.get();
    }
    const std::shared_ptr<OrvixVisionLib::VImage> analysis = image.inq_analysis_image();
    if (!core || !analysis || analysis->is_empty())
        return false;
    const int h = analysis->inq_no_rows();
    const double s = image.inq_scale();
    EyeFindResult found = core->find_eyes(*analysis, to_finder_frame(corners.outer[0], h, s),
                                          to_finder_frame(corners.outer[1], h, s),
                                          to_finder_frame(corners.inner[0], h, s),
                                          to_finder_frame(corners.inner[1], h, s), false);
    // `result` is written only on success, so the caller's earlier value survives a failed search.
    if (!found.is_usable())
        return false;
    result = found;
    return true;
}

} // namespace OrvixFaceLib
