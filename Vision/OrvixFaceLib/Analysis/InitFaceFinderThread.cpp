#include "Vision/OrvixFaceLib/Analysis/InitFaceFinderThread.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Vision/OrvixFaceLib/Analysis/FaceAnalysisModels.h"
#include "Vision/OrvixFaceLib/Analysis/FaceClassifier.h"
#include "Vision/OrvixFaceLib/Analysis/MouthClosedClassifierBase.h"
#include "Vision/OrvixFaceLib/Analysis/VLipFinderBase.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeIrisFinder.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"
#include "Vision/OrvixFaceLib/Mouth/MouthClosedClassifier.h"
#include "Vision/OrvixFaceLib/Mouth/VLipFinder.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <exception>
#include <mutex>
#include <set>

namespace OrvixFaceLib {

namespace {

// The face classification models are optional: without them faces stay
// unclassified and the user sets the gender. Said once per folder and
// process, however often the face editor starts.
void report_missing_classification(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(folder).second)
        OrvixVisionLib::report_diagnostic("InitFaceFinderThread -- no usable face classification models in %s: "
                          "gender and child/adult are left for the user to set\n",
                          folder.c_str());
}

} // namespace

InitFaceFinderThread::InitFaceFinderThread(FaceAnalysisModels* owner_in) : QThread(nullptr), owner(owner_in) {}

InitFaceFinderThread::~InitFaceFinderThread()
{
    if (isRunning()) {
        cancel();
        wait();
    }
}

void InitFaceFinderThread::run()
{
    // Whatever a step throws ends here: it is reported, the steps after it are skipped and
    // the models stay uninitialised, and the waiters are let go as after a cancellation.
    try {
        run_steps();
    } catch (const std::exception& e) {
        OrvixVisionLib::report_diagnostic("InitFaceFinderThread -- the face analysis models could not be started: %s\n",
                                          e.what());
    } catch (...) {
        OrvixVisionLib::report_diagnostic(
            "InitFaceFinderThread -- the face analysis models could not be started: an unknown exception\n");
    }
    // Waiters end on this too, so that a cancelled start-up never hangs them.
    owner->notify_finished();
}

void InitFaceFinderThread::run_steps()
{
    if (cancelled.load())
        return;
    if (const std::shared_ptr<VFaceFinderBase> finder = owner->inq_face_finder())
        finder->init();

    if (cancelled.load())
        return;
    if (const std::shared_ptr<VLipFinderBase> lips = inq_lip_finder()) {
        if (!lips->init(OrvixVisionLib::VString(FaceAnalysisModels::model_folder("lf")))) {
            report_program_error(ZUString("Failed to initialize lip finder"), "InitFaceFinderThread", 73);
            set_lip_finder(nullptr);
        }
    }

    if (cancelled.load())
        return;
    if (const std::shared_ptr<MouthClosedClassifierBase> mouth = inq_mouth_classifier()) {
        if (!mouth->init(OrvixVisionLib::VString(FaceAnalysisModels::model_folder("mcc")))) {
            report_program_error(ZUString("Failed to initialize mouth closed classifier"), "InitFaceFinderThread", 88);
            set_mouth_classifier(nullptr);
        }
    }

    if (cancelled.load())
        return;
    EyeIrisFinder::instance().initialise(EyeIrisFinder::data_folder_path(), owner->inq_mode() == 2);

    if (cancelled.load())
        return;
    if (const std::shared_ptr<FaceClassifier> classifier = owner->inq_face_classifier()) {
        const std::string folder = FaceAnalysisModels::model_folder("c");
        classifier->load(folder);
        if (!classifier->is_gender_ready() || !classifier->is_child_adult_ready())
            report_missing_classification(folder);
    }

    if (!cancelled.load())
        owner->notify_initialised();
}

void create_lip_finder_instance()
{
    set_lip_finder(std::make_shared<VLipFinder>(100, 80));
}

void create_mouth_closed_classifier_instance()
{
    set_mouth_classifier(std::make_shared<MouthClosedClassifier>());
}

} // namespace OrvixFaceLib
