/*
 * Stores one process-wide viewer behind a mutex and passes pictures to it when the environment
 * switch is on. The switch is read again on each call, so a change to it takes effect without a
 * new install.
 */
#include "Vision/OrvixVisionLib/Core/VDebugDisplayHook.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace OrvixVisionLib {

namespace {

std::mutex& hook_mutex()
{
    static std::mutex mutex;
    return mutex;
}

VDebugDisplayHook::Viewer& hook_viewer()
{
    static VDebugDisplayHook::Viewer viewer;
    return viewer;
}

constexpr int key_space = 32;

} // namespace

void VDebugDisplayHook::install(Viewer viewer)
{
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook_viewer() = std::move(viewer);
}

bool VDebugDisplayHook::is_installed()
{
    std::lock_guard<std::mutex> lock(hook_mutex());
    return static_cast<bool>(hook_viewer());
}

bool VDebugDisplayHook::is_active()
{
    const char* value = std::getenv("TORVANE_DEBUG_DISPLAY");
    if (!value || !*value || std::strcmp(value, "0") == 0)
        return false;
    return is_installed();
}

int VDebugDisplayHook::show(const VImage& image, double scale)
{
    if (!is_active())
        return key_space;
    Viewer viewer;
    {
        // The viewer is copied under the lock and called after its release, so a slow viewer
        // blocks no other thread and may itself call install.
        std::lock_guard<std::mutex> lock(hook_mutex());
        viewer = hook_viewer();
    }
    // The viewer may have been removed since is_active looked.
    return viewer ? viewer(image, scale) : key_space;
}

} // namespace OrvixVisionLib
