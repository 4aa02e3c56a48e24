#pragma once

#include "Utility/Core/ZUString.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace OrvixFaceLib {

class FaceClassifier;
class InitFaceFinderThread;
class VFaceFinderBase;

// The face-analysis models of one face editor: its face finder and face
// classifier, and the background thread that initialises them together with
// the process-wide lip finder, mouth-closed classifier and eye and iris
// finder (InitFaceFinderThread). Readers call wait_until_initialised before
// they touch a model. Every model keeps its own outcome: a model that fails
// does not stop the others, and the start-up is never retried.
//
// Made, started, waited for and destroyed on one thread (the face editor
// host's).
class FaceAnalysisModels
{
public:
    // Makes the face finder for a data folder; tests install their own.
    using FaceFinderCreator = std::function<std::shared_ptr<VFaceFinderBase>(const ZUString& data_folder)>;

    // Mode 2 selects the Asian eye and iris models; the face editor passes 1.
    explicit FaceAnalysisModels(int mode);
    // Cancels a start-up still running and waits for its step in progress.
    ~FaceAnalysisModels();
    FaceAnalysisModels(const FaceAnalysisModels&) = delete;
    FaceAnalysisModels& operator=(const FaceAnalysisModels&) = delete;

    // The face finder for the data folder and an empty face classifier are
    // made here; then the thread starts and initialises them.
    void start_initialisation();
    // Blocks until the start-up has made every model ready, or the thread has
    // ended without (cancelled); reports progress meanwhile. True.
    bool wait_until_initialised();
    // Marks the models ready and wakes every waiter.
    void notify_initialised();
    bool is_ready() const { return ready.load(); }

    // The face finder's error text; "No FDFaceFinder object created." before
    // start_initialisation.
    ZUString inq_error_string() const;
    std::shared_ptr<VFaceFinderBase> inq_face_finder() const { return face_finder; }
    std::shared_ptr<FaceClassifier> inq_face_classifier() const { return face_classifier; }
    int inq_mode() const { return mode; }
    InitFaceFinderThread& inq_thread() { return *thread; }

    // Replaces the face finder creation (empty: the cascaded-regression
    // finder of the data folder).
    static void install_face_finder_creator(FaceFinderCreator creator);
    // A model folder of the data folder by name, ending with a separator.
    static std::string model_folder(const char* name);

private:
    friend class InitFaceFinderThread;
    // Called by the thread as its last act, whatever the outcome.
    void notify_finished();

    int mode = 1;
    std::shared_ptr<VFaceFinderBase> face_finder;
    std::shared_ptr<FaceClassifier> face_classifier;
    std::atomic<bool> ready {false};
    std::atomic<bool> finished {false};
    std::unique_ptr<InitFaceFinderThread> thread;
    std::mutex mutex;
    std::condition_variable ready_condition;
};

} // namespace OrvixFaceLib
