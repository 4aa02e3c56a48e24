#pragma once

#include <QThread>

#include <atomic>
#include <memory>

namespace OrvixFaceLib {

class FaceAnalysisModels;

// The start-up thread of the face-analysis models. In this order, each step
// only while not cancelled: the face finder, the process-wide lip finder
// ("lf", when one is installed), the process-wide mouth-closed classifier
// ("mcc", when one is installed), the eye and iris finder ("eif", once per
// process) and the face classification ("c"). A lip finder or mouth-closed
// classifier that fails is reported and cleared; the other models keep their
// own failure state. After the last step the owner is told it is ready,
// unless the start-up was cancelled. A step that throws is reported and ends
// the start-up as a cancellation does: the owner is not told it is ready, and
// its waiters are let go.
class InitFaceFinderThread : public QThread
{
public:
    explicit InitFaceFinderThread(FaceAnalysisModels* owner);
    ~InitFaceFinderThread() override;

    // The next step does not start; the step in progress completes.
    void cancel() { cancelled.store(true); }
    bool is_cancelled() const { return cancelled.load(); }

protected:
    void run() override;

private:
    void run_steps();

    FaceAnalysisModels* owner = nullptr;
    std::atomic<bool> cancelled {false};
};

// The process-wide lip finder (mouth frame 100 x 80) and mouth-closed
// classifier that the start-up loads, kept in the landmark fitting's holders
// (set_lip_finder, set_mouth_classifier): each call installs a new, unloaded
// instance, to be loaded by the next start-up. The program makes neither; a
// start-up without them skips their steps.
void create_lip_finder_instance();
void create_mouth_closed_classifier_instance();

} // namespace OrvixFaceLib
