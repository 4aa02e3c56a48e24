/*
 * Creates the face models on the calling thread, hands them to a worker thread for loading and
 * lets the owner wait for the result. The worker reports through two flags, ready and finished,
 * and a waiter stops on either one. Both are set under the instance mutex and announced on one
 * condition variable. How the face finder is made can be replaced process-wide, and that hook has
 * its own mutex.
 */
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"

#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixFaceLib/Analysis/FaceClassifier.h"
#include "Vision/OrvixFaceLib/Analysis/InitFaceFinderThread.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"

#include <chrono>
#include <utility>

namespace OrvixFaceLib {

namespace {

std::mutex& creator_mutex()
{
    static std::mutex m;
    return m;
}

FaceAnalysisModels::FaceFinderCreator& installed_creator()
{
    static FaceAnalysisModels::FaceFinderCreator creator;
    return creator;
}

std::string data_folder_text()
{
    const QByteArray folder = ZFilePath::data_folder().inq_native_path();
    std::string path(folder.constData(), static_cast<std::size_t>(folder.size()));
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

FaceAnalysisModels::FaceAnalysisModels(int mode_in) : mode(mode_in), thread(std::make_unique<InitFaceFinderThread>(this))
{
}

FaceAnalysisModels::~FaceAnalysisModels()
{
    // The worker was given a pointer to this object, so it has to end before the models and the
    // condition variable are destroyed.
    if (thread->isRunning()) {
        thread->cancel();
        thread->wait();
    }
    thread.reset();
    face_classifier.reset();
    face_finder.reset();
}

void FaceAnalysisModels::install_face_finder_creator(FaceFinderCreator creator)
{
    std::lock_guard<std::mutex> guard(creator_mutex());
    installed_creator() = std::move(creator);
}

std::string FaceAnalysisModels::model_folder(const char* name)
{
    return data_folder_text() + name + "/";
}

void FaceAnalysisModels::start_initialisation()
{
    // The creator is copied under the lock and called after its release, so a slow creator does
    // not block others, and one that installs another creator does not deadlock.
    FaceFinderCreator creator;
    {
        std::lock_guard<std::mutex> guard(creator_mutex());
        creator = installed_creator();
    }
    const ZUString folder = ZUString::from_utf8(data_folder_text().c_str());
    face_finder = creator ? creator(folder) : create_face_finder(folder);
    face_classifier = std::make_shared<FaceClassifier>();
    // Cleared before the thread starts; clearing it afterwards could erase the signal of a worker
    // that ended quickly.
    finished.store(false);
    thread->start(QThread::InheritPriority);
}

bool FaceAnalysisModels::wait_until_initialised()
{
    // Also returns at once when the thread was never started, so true does not prove that the
    // models are usable.
    if (ready.load() || finished.load() || thread->isFinished() || !thread->isRunning())
        return true;
    ZProgressTracker progress(1.0 - 0.98);
    double x = 0.98;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The remaining share shrinks by 2 percent each pass: x goes 0.98, 0.9604, 0.9412, so
        // progress shows about 0.04, then 0.06, and creeps towards 1 without a known end.
        x *= 0.98;
        progress.set_progress(1.0 - x);
        if (ready.load() || finished.load())
            break;
        // Waiting releases the mutex, which lets the worker set its flag; the 100 ms timeout keeps
        // the progress moving meanwhile.
        ready_condition.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
}

void FaceAnalysisModels::notify_initialised()
{
    {
        // The waiter tests the flags while holding this mutex, so the change cannot slip in
        // between its test and its wait, where the wake-up would be missed.
        std::lock_guard<std::mutex> lock(mutex);
        ready.store(true);
    }
    ready_condition.notify_all();
}

void FaceAnalysisModels::notify_finished()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished.store(true);
    }
    ready_condition.notify_all();
}

ZUString FaceAnalysisModels::inq_error_string() const
{
    if (!face_finder)
        return ZUString("No FDFaceFinder object created.");
    return face_finder->inq_error_string();
}

} // namespace OrvixFaceLib
