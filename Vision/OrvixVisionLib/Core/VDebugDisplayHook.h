#pragma once

#include <functional>

namespace OrvixVisionLib {

class VImage;

// The way engine code asks for a picture to be looked at while a model is
// developed. The debug display library installs a viewer; the hook calls it
// only when one is installed and the developer switch TORVANE_DEBUG_DISPLAY
// is set (not empty, not "0"). Normal runs and tests leave the switch off, so
// a call does nothing and answers Space. No widgets are involved here.
class VDebugDisplayHook
{
public:
    // Shows the picture at the display scale and answers the Qt key code
    // that ended the wait.
    using Viewer = std::function<int(const VImage& image, double scale)>;

    // Replaces the viewer; an empty function removes it.
    static void install(Viewer viewer);
    static bool is_installed();
    // Installed and switched on.
    static bool is_active();
    // The viewer's answer when active; Qt::Key_Space (32) otherwise.
    static int show(const VImage& image, double scale = 1.0);
};

} // namespace OrvixVisionLib
