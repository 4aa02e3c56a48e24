#pragma once

#include "Utility/Core/ZUString.h"

#include <atomic>
#include <memory>

namespace OrvixVisionLib {
class VImage;
}

namespace OrvixFaceLib {

class VFFInitBase;
class VFaceFinderSessionBase;

// The long-lived face finder of the face analysis: made once from a model
// folder, initialised on the model-loading thread, then asked for one
// session per photograph. state: 1 not initialised, 0 ready, 2 failed (with
// error_text).
class VFaceFinderBase : public std::enable_shared_from_this<VFaceFinderBase>
{
public:
    explicit VFaceFinderBase(const ZUString& model_folder_in);
    virtual ~VFaceFinderBase();
    VFaceFinderBase(const VFaceFinderBase&) = delete;
    VFaceFinderBase& operator=(const VFaceFinderBase&) = delete;

    // Loads the models; returns the new state.
    virtual int init() = 0;
    // A session on the photograph; null unless the finder is ready.
    virtual std::shared_ptr<VFaceFinderSessionBase> create_session(
        std::shared_ptr<const OrvixVisionLib::VImage> image) = 0;

    // Safe to read from another thread than the one running init.
    int inq_state() const { return state.load(); }
    ZUString inq_error_string() const { return error_text; }
    void set_initialiser(std::shared_ptr<VFFInitBase> initialiser_in);

    ZUString model_folder;
    std::atomic<int> state {1};
    // Written by init before it publishes state 2.
    ZUString error_text;
    std::shared_ptr<VFFInitBase> initialiser;
};

// The cascaded-regression finder on the folder, not yet initialised.
std::shared_ptr<VFaceFinderBase> create_face_finder(const ZUString& model_folder);

} // namespace OrvixFaceLib
