#include "AuthoringTools/Torvane/Shell/TorvaneInit.h"

#include "Vision/OrvixVisionDisplay/VDisplay.h"

#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/DrawConstraintRegion.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Network/JRXManager.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Network/UpdateChecker.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Session/TorvaneImageExporter.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "AuthoringTools/Torvane/Session/TorvaneTerminationWriter.h"
#include "AuthoringTools/Torvane/Shell/HostSystemInfo.h"
#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Shell/LanguageSpec.h"
#include "AuthoringTools/Torvane/Shell/TorvaneApplication.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileNames.h"
#include "AuthoringTools/Torvane/Shell/TorvaneJRXConfiguration.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Markup/MarkupRegisterClasses.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "AuthoringTools/Torvane/Shell/TorvaneResources.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSplashScreen.h"
#include "AuthoringTools/Torvane/Shell/TorvaneStoredSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"
#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialAction.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialActionCondition.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialGroup.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialStep.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialSteps.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFileNameCodec.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/KeyValue/ZRegisterClasses.h"
#include "Utility/PacketStream/ZBOFStreamReader.h"
#include "Utility/Streams/ZRFile.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <Eigen/Core>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QtQml>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>
#include <csignal>

using OrvixVisionLib::VString;

namespace {

const char* const qml_module = "com.korvalin.torvane";

// How long the program's end waits for the settings writer.
constexpr int settings_written_at_end_ms = 5000;

const char* const program_switches[] = {"--plugin", "--plugin-project", "--render-only"};

bool is_program_switch(const char* argument)
{
    for (const char* name : program_switches)
        if (std::strcmp(argument, name) == 0)
            return true;
    return false;
}

// The plug-in render's failure: the reason on standard error.
int report_render_failure(int code, const QString& reason)
{
    std::fprintf(stderr, "Unable to export image: %s\n", reason.toLocal8Bit().constData());
    return code;
}

// How long the window thread has to begin the termination autosave before the termination
// thread writes the work itself.
constexpr int window_begins_termination_ms = 1000;

// SIGTERM, SIGINT and SIGHUP (a session's logout, Ctrl+C in a terminal, the terminal closed)
// end the program without a question: the request is received on a thread of its own and
// told to the window thread, which puts the document's unsaved changes in the autosave file
// that the next start offers, then ends the event loop, and the program takes its normal way
// out. A window thread that does not begin that within the bound (it waits in a file system)
// is not waited for: the termination thread writes the latest copy of the work and ends the
// program.
void quit_on_termination_signals(TorvaneMain* main)
{
    QPointer<TorvaneMain> window_main(main);
    auto* application = QCoreApplication::instance();
    TorvaneTerminationWriter::instance().listen(
        [application, window_main] {
            QMetaObject::invokeMethod(
                application,
                [window_main] {
                    if (window_main != nullptr && window_main->inq_session() != nullptr)
                        window_main->inq_session()->autosave_and_quit();
                    else
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        },
        window_begins_termination_ms);
}

} // namespace

TorvaneInit::TorvaneInit() : jrx_configuration(std::make_unique<TorvaneJRXConfiguration>()) {}

TorvaneInit::~TorvaneInit() = default;

int TorvaneInit::run(int& argc, char** argv)
{
    // The program's switches are taken out before the application object sees the
    // arguments: Qt would read "--plugin" as its own platform-plugin option.
    QStringList switches;
    std::vector<char*> qt_argv;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && is_program_switch(argv[i]))
            switches.append(QString::fromLatin1(argv[i]));
        else
            qt_argv.push_back(argv[i]);
    }
    int qt_argc = static_cast<int>(qt_argv.size());
    qt_argv.push_back(nullptr);
    // A window-less render needs no display: without a platform chosen by the user it
    // runs on the offscreen one.
    if (switches.contains(QLatin1String("--plugin")) && switches.contains(QLatin1String("--render-only")) &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    std::unique_ptr<TorvaneSettings> settings = std::make_unique<TorvaneSettings>();
    // Qt takes the OpenGL attributes into account only before the application object exists.
    const QString rendering_method = inq_rendering_method(settings.get());

    // Sizes in the interface are device-independent: on a screen of twice the density
    // (or with QT_SCALE_FACTOR) the window is drawn twice as large, at full sharpness.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    // A file-size limit (ulimit -f) then makes a write past it fail with "File too large",
    // which a save reports and survives, instead of ending the program with the work unsaved.
    std::signal(SIGXFSZ, SIG_IGN);

    int exit_code = 0;
    {
        TorvaneApplication application(QPointer<TorvaneInit>(this), qt_argc, qt_argv.data());
        // File names that are not UTF-8 keep their bytes, from the command line on (the
        // application has read the locale; the arguments are read below).
        ZFileNameCodec::install();
        // Qt takes LC_ALL from the environment; numbers in files are always in the C locale.
        std::setlocale(LC_NUMERIC, "C");
        // The libraries' object classes, before any file is read.
        register_utility_classes();
        register_markup_classes();
        // The face engine's hair features stay off in this program.
        set_hair_features_enabled(0);
        install_debug_display();
        BodySculpting::OmpWorkerCount::set_up();
        // Eigen's thread set-up, once, before any parallel code (the plug-in render's included).
        Eigen::initParallel();

        // Lives past the main object, which refers to it.
        const auto analytics = std::make_unique<TorvaneAnalytics>();
        analytics->rendering_method_used(rendering_method);

        LanguageManager* languages = LanguageManager::create_instance(QStringLiteral("torvane"));
        for (LanguageSpec* language : {LanguageSpec::english, LanguageSpec::german, LanguageSpec::spanish,
                                       LanguageSpec::french, LanguageSpec::italian})
            languages->add_language(language);
        languages->install_translator(&application);
        JRXManager::create_instance(jrx_configuration.get());

        // The interface's QML, scripts and images.
        register_torvane_resources();
        set_data_directory();

        VString file(command_line_file);
        VString argument_file;
        bool plugin_mode = false;
        bool plugin_project = false;
        bool render_only = false;
        read_command_line(QCoreApplication::arguments() + switches, argument_file, plugin_mode, plugin_project,
                          render_only);
        if (file.is_empty())
            file = argument_file;

        if (plugin_mode && render_only) {
            exit_code = run_plugin_file(file);
        } else {
            QQmlApplicationEngine engine;
            TorvaneMain main_object(settings.release(), analytics.get(), file, plugin_mode, plugin_project);
            main = &main_object;
            start_interface(&engine, &main_object);
            quit_on_termination_signals(&main_object);
            exit_code = QApplication::exec();
            // The program ends by its ordinary way: nothing more is written for a termination.
            TorvaneTerminationWriter::instance().stand_down();
            // Whatever ended the event loop, what the end changes in the settings goes into
            // one write at its end (below).
            TorvaneSettingsWriter::instance().hold_writes();
            // The main object ends with this block.
            main = nullptr;
        }
        // The manager refers to this object's configuration.
        JRXManager::release_instance();
    }
    // The settings' last changes are written on the writer's own thread: the end waits for
    // them a bounded time only, so that a disk that stopped answering does not hold it.
    if (!TorvaneSettingsWriter::instance().flush(settings_written_at_end_ms))
        OrvixVisionLib::report_diagnostic("TorvaneInit::run -- the last settings were not written\n");
    return exit_code;
}

TorvaneSplashScreen* TorvaneInit::start_interface(QQmlApplicationEngine* engine, TorvaneMain* main_object)
{
    // The start's progress lines are a developer's: a user's console stays clear of them.
    const bool developer_mode = main_object != nullptr && main_object->inq_settings() != nullptr &&
                                main_object->inq_settings()->inq_developer_mode();
    if (developer_mode) {
        std::printf("Registering QML Types\n");
        std::fflush(stdout);
    }
    register_qml_types();
    if (developer_mode) {
        std::printf("Setting context properties\n");
        std::fflush(stdout);
    }
    set_context_properties(engine, main_object);
    // The splash screen loads the user interface from its first paint and deletes itself
    // when it closes.
    auto* splash = new TorvaneSplashScreen(engine, main_object);
    splash->show();
    return splash;
}

void TorvaneInit::install_debug_display()
{
    OrvixVisionLib::VDisplay::install_debug_hook();
}

QString TorvaneInit::rendering_method_for(const QString& setting, bool virtual_machine)
{
    return virtual_machine ? QStringLiteral("virtual") : setting;
}

QString TorvaneInit::inq_rendering_method(TorvaneSettings* settings)
{
    const bool virtual_machine = HostSystemInfo().is_virtual_machine();
    const QString method =
        rendering_method_for(virtual_machine ? QString() : settings->inq_rendering_method(), virtual_machine);
    // Software OpenGL is a Windows notion; here the choice without the graphics card is Qt
    // Quick's software renderer, which is also the only one the offscreen platform has.
    const bool offscreen = qgetenv("QT_QPA_PLATFORM").startsWith("offscreen");
    if (method == QLatin1String("virtual") || method == QLatin1String("cpu") || offscreen) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    } else if (method == QLatin1String("gpu")) {
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    }
    return method;
}

void TorvaneInit::set_data_directory()
{
    ZFilePath::set_application_folder(ZFilePath(QCoreApplication::applicationDirPath(), true));
}

void TorvaneInit::register_qml_types()
{
    qmlRegisterType<TorvaneCanvas>(qml_module, 1, 0, "TorvaneCanvas");
    qmlRegisterType<TorvaneImageCanvas>(qml_module, 1, 0, "TorvaneImageCanvas");
    qmlRegisterType<TorvaneFileDragDrop>(qml_module, 1, 0, "TorvaneFileDragDrop");
    qmlRegisterType<ZQmlFileDialog>(qml_module, 1, 0, "ZQmlFileDialog");
    qmlRegisterType<TorvaneStoredSettings>(qml_module, 1, 0, "TorvaneStoredSettings");
    // The constrained-warping classes as interfaces, outside the module: their pointers
    // and list properties by these names may be properties, arguments and results in QML.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qmlRegisterInterface<ConstrainedWarpingInterface>("TorvaneConstrainedWarpingInterface");
    qmlRegisterInterface<DrawConstraintRegion>("DrawConstraintRegion");
    qmlRegisterInterface<ConstrainedWarpingInterfaceConfig>("ConstrainedWarpingInterfaceConfig");
    QT_WARNING_POP
    ConstrainedWarpingInterface::register_qml_types(qml_module);
    qmlRegisterUncreatableType<LanguageManager>(qml_module, 1, 0, "LanguageManager",
                                                QStringLiteral("LanguageManager cannot be created"));
    qmlRegisterUncreatableType<LanguageSpec>(qml_module, 1, 0, "LanguageSpec",
                                             QStringLiteral("LanguageSpecs cannot be created"));
    // The tutorial objects reach QML only as values from tutorial_manager.
    qmlRegisterUncreatableType<TorvaneTutorialGroup>(qml_module, 1, 0, "TorvaneTutorialGroup",
                                                     QStringLiteral("TorvaneTutorialGroup cannot be created"));
    qmlRegisterUncreatableType<TorvaneTutorial>(qml_module, 1, 0, "TorvaneTutorial",
                                                QStringLiteral("TorvaneTutorial cannot be created"));
    qmlRegisterUncreatableType<TorvaneTutorialSteps>(qml_module, 1, 0, "TorvaneTutorialSteps",
                                                     QStringLiteral("TorvaneTutorialSteps cannot be created"));
    qmlRegisterUncreatableType<TorvaneTutorialStep>(qml_module, 1, 0, "TorvaneTutorialStep",
                                                    QStringLiteral("TorvaneTutorialStep cannot be created"));
    qmlRegisterUncreatableType<TorvaneTutorialAction>(qml_module, 1, 0, "TorvaneTutorialAction",
                                                      QStringLiteral("TorvaneTutorialAction cannot be created"));
    qmlRegisterUncreatableType<TorvaneTutorialActionCondition>(
        qml_module, 1, 0, "TorvaneTutorialActionCondition",
        QStringLiteral("TorvaneTutorialActionCondition cannot be created"));
    qmlRegisterUncreatableType<TorvaneTutorialProgress>(qml_module, 1, 0, "TorvaneTutorialProgress",
                                                        QStringLiteral("TorvaneTutorialProgress cannot be created"));
}

QString TorvaneInit::inq_folder_url(const QString& folder_path)
{
    QString url = QUrl::fromLocalFile(folder_path).toString();
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

void TorvaneInit::set_context_properties(QQmlEngine* engine, TorvaneMain* main_object)
{
    QQmlContext* context = engine->rootContext();
    const auto set_object = [context](const char* name, QObject* object) {
        context->setContextProperty(QString::fromLatin1(name), QVariant::fromValue(object));
    };
    const auto set_mode = [&](const char* name, TorvaneModeId mode) {
        set_object(name, main_object->inq_mode_by_name(inq_mode_name(mode)));
    };

    const QString data_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    context->setContextProperty(QStringLiteral("APPLICATION_DIRECTORY"), inq_folder_url(data_folder));
    context->setContextProperty(QStringLiteral("MOVIE_EXTENSION"), QStringLiteral(".wmv"));
    if (!OrvixVisionLib::dir_exists(VString(data_folder)))
        OrvixVisionLib::make_dir_path(VString(data_folder));

    context->setContextProperty(QStringLiteral("WORKING_DIRECTORY"),
                                inq_folder_url(QCoreApplication::applicationDirPath()));
    context->setContextProperty(QStringLiteral("DOCUMENTS_DIRECTORY"),
                                inq_folder_url(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    // A string, as the QML's conditions expect.
    context->setContextProperty(QStringLiteral("Z_TARGET_OSX"), QStringLiteral("false"));

    TorvaneSession* session = main_object->inq_session();
    set_object("qz_main", main_object);
    set_object("session", session);
    set_object("qz_system_info", main_object->inq_system_info());
    set_object("modal", main_object->inq_modal());
    set_object("qz_signals", main_object->inq_signals());
    set_object("qz_settings", main_object->inq_settings());
    set_object("view_manager", main_object->inq_view_manager());
    set_object("progress", session != nullptr ? session->inq_progress() : nullptr);
    set_object("analytics", main_object->inq_analytics());
    set_object("update_checker", UpdateChecker::instance());
    set_mode("markup_face_mode", TorvaneModeId::markup_face);
    set_mode("markup_skeleton_mode", TorvaneModeId::markup_skeleton);
    set_mode("markup_adjust_curve_mode", TorvaneModeId::markup_adjust_curve);
    set_mode("shape_mode", TorvaneModeId::edit_shape);
    set_mode("constraints_mode", TorvaneModeId::edit_constraints);
    auto* constraints = qobject_cast<TorvaneModeEditConstraints*>(
        main_object->inq_mode(TorvaneModeId::edit_constraints));
    set_object("constrained_warping_interface",
               constraints != nullptr ? constraints->inq_constrained_warping_interface() : nullptr);
    set_mode("tools_mode", TorvaneModeId::edit_tools);
    set_mode("face_mode", TorvaneModeId::edit_face);
    set_mode("skin_mode", TorvaneModeId::edit_skin);
    TorvaneModeBase* skin = main_object->inq_mode(TorvaneModeId::edit_skin);
    set_object("skin_markup_mode", skin != nullptr ? skin->inq_companion() : nullptr);
    set_mode("picture_mode", TorvaneModeId::edit_picture);
    set_mode("occlusion_mode", TorvaneModeId::markup_occlusions_single);
    set_mode("view_maybe_adjust_mode", TorvaneModeId::markup_view_maybe_adjust);
    set_mode("adjust_curve_mode", TorvaneModeId::markup_adjust_curve);
    set_mode("skeleton_mode", TorvaneModeId::markup_skeleton);
    set_object("video_download_manager", main_object->inq_video_download_manager());
    set_object("tutorial_manager", main_object->inq_tutorial_manager());
    LanguageManager* languages = LanguageManager::instance();
    set_object("language_manager", languages);
    // The editing sections of the section registry, with their modes' objects.
    set_object("section_registry", new TorvaneSectionModel(
                                       [main_object](const QString& name) -> QObject* {
                                           return main_object->inq_mode_by_name(name);
                                       },
                                       main_object));
    // The engine must never delete the program-wide manager.
    if (languages != nullptr)
        QQmlEngine::setObjectOwnership(languages, QQmlEngine::CppOwnership);
}

void read_command_line(const QStringList& arguments, VString& file, bool& plugin_mode, bool& plugin_project,
                       bool& render_only)
{
    bool file_found = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Only '-' marks an option: a path beginning with '/' is an absolute path.
        if (!argument.isEmpty() && argument.startsWith(QLatin1Char('-'))) {
            if (argument == QLatin1String("--plugin"))
                plugin_mode = true;
            else if (argument == QLatin1String("--plugin-project"))
                plugin_project = true;
            else if (argument == QLatin1String("--render-only"))
                render_only = true;
            continue;
        }
        if (!file_found) {
            file = VString(argument);
            file_found = true;
        }
    }
}

int run_plugin_file(const VString& path)
{
    if (path.is_empty())
        return report_render_failure(1, QStringLiteral("no project file was named"));
    try {
        BodySculpting::BodyModelProject project;
        const auto manipulator = std::make_unique<BodySculpting::ImageManipulator>(&project);
        int result = ZBOFStreamReader::RESULT_STREAM_FAILED;
        QString detail;
        try {
            TorvaneSessionStreamRead reader(&project, manipulator.get(), nullptr);
            ZRFile file;
            // A folder, a named pipe or a device is not opened at all (a pipe would wait
            // for a writer).
            if (const QString not_a_file = TorvaneFileNames::inq_not_a_file_reason(path.to_qstring());
                !not_a_file.isEmpty()) {
                detail = QStringLiteral(" (") + not_a_file + QLatin1Char(')');
            } else if (file.open(path.to_z_path())) {
                // Whole or not at all: a damaged project renders nothing and leaves the
                // picture rendered before as it is.
                result = reader.read_document(file);
                file.close();
                if (result != ZBOFStreamReader::RESULT_OK && !reader.inq_failure().empty())
                    detail = QStringLiteral(" (") + QString::fromStdString(reader.inq_failure()) + QLatin1Char(')');
                // A photograph decoded around damaged data is rendered as it decodes; the
                // caller is told on the error output.
                if (result == ZBOFStreamReader::RESULT_OK && !reader.inq_notice().empty())
                    std::fprintf(stderr, "%s: %s\n", path.to_qstring().toLocal8Bit().constData(),
                                 reader.inq_notice().c_str());
            }
        } catch (const ZWin32ErrorException& e) {
            // A failed system call: the system's plain reason ("No such file or directory").
            detail = QStringLiteral(" (") + qt_error_string(e.code) + QLatin1Char(')');
        } catch (const ZException& e) {
            detail = QStringLiteral(" (") + e.message().to_qstring() + QLatin1Char(')');
        }
        if (result != ZBOFStreamReader::RESULT_OK)
            return report_render_failure(
                2, QStringLiteral("Failed to read project file from: %1").arg(path.to_qstring()) + detail);

        if (!project.has_curve_statistics())
            project.update_curve_models(true);
        project.inq_curve_priorities()->distribute_where_missing();
        // Without the skin network the window's user paints the skin; here nobody can, and
        // the skin painted in the window is what the project holds.
        if (project.inq_skin_model() != nullptr)
            project.estimate_skin_maps(false);
        else
            OrvixVisionLib::report_diagnostic("TorvaneInit::run_plugin_file -- automatic skin detection is not "
                                              "available: the skin is rendered as it was saved with the project\n");

        // A picture with a part folded over itself is refused as the window refuses to export
        // or print it, before anything is drawn or written, telling what to do in the window.
        if (BodySculpting::ImageWarper* warper = manipulator->inq_image_warper()) {
            warper->update_warp();
            if (BodySculpting::ImageManipulator::shows_visible_fold(*warper->inq_image_meshes()))
                return report_render_failure(1, TorvaneSession::folded_render_note());
        }

        // The exporter replaces an older file only with a complete new one.
        TorvaneImageExporter exporter(90.0, TorvaneImageExporter::returned_tiff_lzw_compressed);
        if (!exporter.export_image(path.inq_change_extension(VString("tiff")).to_qstring(), project.inq_image(),
                                   manipulator.get()))
            return report_render_failure(1, exporter.inq_error());
    } catch (const ZException& e) {
        return report_render_failure(1, e.message().to_qstring());
    } catch (const std::exception& e) {
        return report_render_failure(1, QString::fromUtf8(e.what()));
    }
    return 0;
}
