#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQmlEngine;
class QStringList;
class TorvaneMain;
class TorvaneSettings;
class TorvaneJRXConfiguration;
class TorvaneSplashScreen;

namespace OrvixVisionLib {
class VString;
}

// The start-up object. main constructs one on its stack and calls run, which makes, in a
// fixed order, everything the program needs before its event loop: the settings, the
// rendering choice, the application object, the program-wide services and the data
// folder. It then reads the file to open from the command line and either renders a
// project to a TIFF file for the image-editor plug-in, without a window, or makes the
// QML engine and the main object, registers the QML types and context properties, shows
// the splash screen (which loads the user interface) and runs the event loop.
class TorvaneInit : public QObject
{
    Q_OBJECT

public:
    TorvaneInit();
    ~TorvaneInit() override;

    // The start-up sequence and the event loop; the process's exit code.
    int run(int& argc, char** argv);

    // The file of an open request of the operating system that arrived before the main
    // object existed; it takes the place of the command line's file.
    void set_command_line_file(const QString& file) { command_line_file = file; }
    const QString& inq_command_line_file() const { return command_line_file; }
    // Null until run has made the main object.
    TorvaneMain* inq_main() const { return main; }
    void set_main(TorvaneMain* main_in) { main = main_in; }

    // Sets the OpenGL attribute of the stored rendering method ("gpu" OpenGL ES, "cpu"
    // software, "default" Qt's choice; software on a virtual machine, whatever the
    // setting says) and returns the method's text ("virtual" on a virtual machine).
    // Must run before the application object is made.
    static QString inq_rendering_method(TorvaneSettings* settings);
    // The method for a stored setting: "virtual" on a virtual machine, else the setting.
    static QString rendering_method_for(const QString& setting, bool virtual_machine);
    // The executable's folder becomes the utility library's application folder, from which
    // the data folder is found.
    static void set_data_directory();

    // Lets the libraries show intermediate pictures in the debug display's windows when
    // a developer sets TORVANE_DEBUG_DISPLAY; without it they show nothing.
    static void install_debug_display();

    // The program's types in the QML module "com.korvalin.torvane" 1.0.
    static void register_qml_types();
    // The named objects of the engine's root context (folders, the main object and its
    // services, the modes QML drives); the application-data folder is made when missing.
    static void set_context_properties(QQmlEngine* engine, TorvaneMain* main);
    // A local folder as a file URL ending in exactly one "/".
    static QString inq_folder_url(const QString& folder_path);
    // The window start of run, once the engine and the main object exist: prints
    // "Registering QML Types" (in developer mode) and registers them, prints "Setting
    // context properties" (in developer mode) and sets them, then shows the splash screen, whose first paint loads the interface. The
    // splash screen deletes itself when it closes.
    static TorvaneSplashScreen* start_interface(QQmlApplicationEngine* engine, TorvaneMain* main_object);

private:
    TorvaneMain* main = nullptr;
    QString command_line_file;
    // What the remote-configuration manager asks; it keeps a pointer, not ownership.
    std::unique_ptr<TorvaneJRXConfiguration> jrx_configuration;
};

// The command line's file and plug-in switches. Arguments beginning with '-' are options:
// "--plugin" (started by the image-editor plug-in), "--plugin-project" (the plug-in hands
// over a project file) and "--render-only" (render the project to a TIFF file without a
// window) set their switch, others are ignored. The first other argument, an empty one
// included, is the file; later ones are ignored. The first entry (the program) is skipped.
// run hands it the application's arguments (Qt's own options taken out) followed by the
// program's switches, which it keeps away from Qt.
void read_command_line(const QStringList& arguments, OrvixVisionLib::VString& file, bool& plugin_mode,
                       bool& plugin_project, bool& render_only);

// Renders the project file at path and writes the edited photograph, uncompressed, as a
// TIFF file beside it (photo.kzb gives photo.tiff); an existing file of that name is
// replaced only by a complete new one. 0 on success; otherwise the reason goes to
// standard error, nothing is written and the result is non-zero (2 for a file that is
// not a readable project, 1 for any other failure). A picture with a part folded over
// itself is refused as the window refuses to export it, in the window's words.
int run_plugin_file(const OrvixVisionLib::VString& path);
