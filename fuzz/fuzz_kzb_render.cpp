// A whole .kzb project opened and rendered as `TorvaneApp --plugin --render-only` does it
// (run_plugin_file: every packet into the project, the image manipulator and the
// constraints, then the export), on the offscreen platform without a window. Any bytes
// give a refusal or a picture beside the project, never a crash.

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"
#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"
#include "FuzzSupport.h"
#include "Utility/KeyValue/ZRegisterClasses.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int qt_argc = 1;
    static char* qt_argv[] = {(*argv)[0], nullptr};
    (void)argc;
    // Lives as long as the process, like the program's: never destroyed.
    static QApplication* const application = new QApplication(qt_argc, qt_argv);
    (void)application;
    std::setlocale(LC_NUMERIC, "C");
    register_utility_classes();
    BodySculpting::OmpWorkerCount::set_up();
    fuzz_support::silence_reports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& project = fuzz_support::input_file(data, size, ".kzb");
    run_plugin_file(OrvixVisionLib::VString(project.c_str()));
    // The render's picture goes beside the project; each input starts without one.
    std::remove((project.substr(0, project.size() - 4) + ".tiff").c_str());
    return 0;
}
