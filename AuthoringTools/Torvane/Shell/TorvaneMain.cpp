#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/CurveSetDragWarp.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintBase.h"
#include "AuthoringTools/Torvane/Constraints/CommandConstraintWarpSetting.h"
#include "AuthoringTools/Torvane/Modes/CommandChangeMode.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeDrag.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsApplyBulgeBuster.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsModels.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsWarp.h"
#include "AuthoringTools/Torvane/Modes/CommandWarpingModesSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupFaceFinder.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupStage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupViewMaybeAdjust.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNull.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Network/TorvaneVideoDownloadManager.h"
#include "AuthoringTools/Torvane/Network/UpdateChecker.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneImageExporter.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TemporaryFileCleanup.h"
#include "AuthoringTools/Torvane/Shell/TorvaneAppConfig.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileDragDrop.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileNames.h"
#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"
#include "AuthoringTools/Torvane/Shell/TorvaneLaunchHelpWin.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Shell/ZQCompoundUndoCommand.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether the undo step changes the shape of the reshaped picture; a step made of several
// (a compound step, a macro) does when one of its parts does.
bool reshapes(const QUndoCommand* step)
{
    if (step == nullptr)
        return false;
    if (dynamic_cast<const CommandShapeMoveSlider*>(step) != nullptr ||
        dynamic_cast<const CommandShapeDrag*>(step) != nullptr ||
        dynamic_cast<const CommandToolsWarp*>(step) != nullptr ||
        dynamic_cast<const CommandToolsModels*>(step) != nullptr ||
        dynamic_cast<const CommandToolsApplyBulgeBuster*>(step) != nullptr ||
        dynamic_cast<const CommandConstraintBase*>(step) != nullptr ||
        dynamic_cast<const CommandConstraintWarpSetting*>(step) != nullptr ||
        dynamic_cast<const CommandWarpingModesSectionOnOff*>(step) != nullptr)
        return true;
    if (const auto* compound = dynamic_cast<const ZQCompoundUndoCommand*>(step))
        for (const QUndoCommand* part : compound->inq_commands())
            if (reshapes(part))
                return true;
    for (int i = 0; i < step->childCount(); ++i)
        if (reshapes(step->child(i)))
            return true;
    return false;
}

QString url_string_of(const OrvixVisionLib::VString& path)
{
    return QUrl::fromLocalFile(path.to_qstring()).toString();
}

// The edited photograph's name beside the file: "-edited" after the stem, in the
// file's own picture type when the exporter writes it, else as TIFF.
QString edited_beside(const QString& path)
{
    static const QStringList written = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"),
                                        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("png")};
    const QString suffix = TorvaneFileNames::inq_suffix(path);
    const bool keeps_type = written.contains(suffix.toLower());
    return TorvaneFileNames::inq_stem(path) + QStringLiteral("-edited.") + (keeps_type ? suffix : QStringLiteral("tiff"));
}

// The most names tried beside a handed-over project.
constexpr int most_beside_names = 9999;

// Takes the first free name of "<stem>-edited.kzb", "<stem>-edited-2.kzb", ... beside the
// handed-over project by making it, empty, only where no file is (O_EXCL): a file that
// appears meanwhile makes the next name taken, never one replaced. The save then renames
// its whole file over this one of its own. Empty, with the system's reason, when no name
// could be taken.
QString take_free_name_beside(const QString& handed, QString& reason)
{
    const QString stem = TorvaneFileNames::inq_stem(handed);
    for (int n = 1; n <= most_beside_names; ++n) {
        const QString name =
            stem + (n == 1 ? QStringLiteral("-edited.kzb") : QStringLiteral("-edited-%1.kzb").arg(n));
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            reason = QString::fromStdString(std::generic_category().message(errno));
            return QString();
        }
    }
    reason = QCoreApplication::translate("TorvaneMain", "every name up to %1 is taken")
                 .arg(QFileInfo(stem + QStringLiteral("-edited-%1.kzb").arg(most_beside_names)).fileName());
    return QString();
}

} // namespace

TorvaneMain::TorvaneMain(TorvaneSettings* settings_in, TorvaneAnalytics* analytics_in,
                         const OrvixVisionLib::VString& command_line_file_in, bool plugin_mode_in,
                         bool plugin_project_in)
    : QObject(nullptr), settings(settings_in), main_window_position(0.0, 0.0)
{
    system_info = new TorvaneSystemInfo();
    set_command_line_file(command_line_file_in);
    if (!command_line_file_in.is_empty() && command_line_file.is_empty())
        missing_command_line_file = QFileInfo(command_line_file_in.to_qstring()).absoluteFilePath();
    analytics = analytics_in;
    plugin_mode = plugin_mode_in;
    plugin_project = plugin_project_in;

    session = new TorvaneSession(this);
    view_manager = new TorvaneCanvasViewManager(this);
    signal_hub = new TorvaneSignals(this);
    cursor_stack = new TorvaneCursorStack(Qt::ArrowCursor);
    UpdateChecker::instance();
    tutorial_manager = create_tutorial_manager();
    video_download_manager = new TorvaneVideoDownloadManager(tutorial_manager);
    session_info = new TorvaneSessionInfo(this);
    help_launcher = new TorvaneLaunchHelpWin();
    modal = new TorvaneModalDlg();

    undo_stack = new TorvaneUndoStack();
    undo_stack->setUndoLimit(10);
    // The fold the window tells as each step is pushed: the picture as it was before it.
    undo_stack->set_fold_shown([this] {
        TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
        if (document == nullptr || !document->has_image_manipulator())
            return false;
        const BodySculpting::ImageManipulator* manipulator = document->inq_image_manipulator();
        return manipulator->is_warp_folded() || manipulator->is_warp_refused();
    });
    update_undo_redo_menu();
    connect(undo_stack, &QUndoStack::canRedoChanged, this, &TorvaneMain::update_undo_redo_menu);
    connect(undo_stack, &QUndoStack::canUndoChanged, this, &TorvaneMain::update_undo_redo_menu);
    connect(undo_stack, &QUndoStack::indexChanged, this, [this] { ++edit_generation; });

    curve_warp = new BodySculpting::CurveSetDragWarp(1.0);

    cleanup_temp_files(QStringLiteral("QZB-"), true);

    // The fixed order of the list: the switches search it in this order, so the role-0
    // null mode is the first "NULL".
    modes = {
        new TorvaneModeNull(this, TorvaneModeBase::navigator_role),
        new TorvaneModeNull(this, TorvaneModeBase::left_role),
        new TorvaneModeNull(this, TorvaneModeBase::right_role),
        new TorvaneModeMarkupFace(this),
        new TorvaneModeNavigator(this),
        new TorvaneModeMarkupOcclusionSingle(this),
        new TorvaneModeMarkupView(this),
        new TorvaneModeMarkupAdjustCurve(this),
        new TorvaneModeMarkupViewMaybeAdjust(this),
        new TorvaneModeMarkupSkeleton(this),
        new TorvaneModeEditView(this),
        new TorvaneModeEditShape(this),
        new TorvaneModeEditTools(this),
        new TorvaneModeEditFace(this),
        new TorvaneModeEditSkin(this),
        new TorvaneModeEditPicture(this),
        new TorvaneModeEditConstraints(this),
    };
    // The face stage looks for the face the user clicks: with the data folder's face
    // detector bank, else dlib's built-in frontal detector, and where neither finds one,
    // with the body-model estimator's head detector when its network is there. What the
    // finder has to tell the user comes from the face job's thread, queued to this one.
    if (auto* face = dynamic_cast<TorvaneModeMarkupFace*>(inq_mode(TorvaneModeId::markup_face))) {
        QPointer<TorvaneSignals> hub(signal_hub);
        TorvaneMarkupFaceFinder::HeadDetector heads;
        if (std::shared_ptr<BodySculpting::BodyModelEstimator> estimator =
                session ? session->inq_shared_estimator() : nullptr)
            heads = [estimator](const OrvixVisionLib::VImage& image, const OrvixVisionLib::VPoint2D& point) {
                return estimator->detect_head(image, point);
            };
        face->set_face_finder(TorvaneMarkupFaceFinder::make(
            ZFilePath::data_folder().inq_full_path().to_qstring(), [hub](const QString& text) {
                QMetaObject::invokeMethod(
                    hub.data(),
                    [hub, text] {
                        if (hub)
                            emit hub->showMessageDialog(QCoreApplication::translate("TorvaneMain", "Face"), text);
                    },
                    Qt::QueuedConnection);
            },
            std::move(heads)));
    }
    left_mode = nullptr;
    main_mode = nullptr;
    navigator_mode = nullptr;
}

TorvaneMain::~TorvaneMain()
{
    // Work on threads of their own reads the document's engines and the modes: it ends first.
    session->end_jobs();
    undo_stack->clear();
    delete undo_stack;
    undo_stack = nullptr;
    // The image manipulator works on the session's project: it goes before the session
    // deletes that project.
    release_image_manipulator();
    delete session;
    session = nullptr;
    delete view_manager;
    view_manager = nullptr;
    delete signal_hub;
    signal_hub = nullptr;
    delete modal;
    modal = nullptr;
    delete cursor_stack;
    cursor_stack = nullptr;
    delete session_info;
    session_info = nullptr;
    delete curve_warp;
    curve_warp = nullptr;
    delete help_launcher;
    help_launcher = nullptr;
    delete settings;
    settings = nullptr;
    delete video_download_manager;
    video_download_manager = nullptr;
    delete system_info;
    system_info = nullptr;
    // The modes are deleted as children of this object; nothing current is left to reach.
    main_mode = nullptr;
    left_mode = nullptr;
    navigator_mode = nullptr;
}

void TorvaneMain::update_undo_redo_menu()
{
    if (!undo_stack || !signal_hub)
        return;
    emit signal_hub->updateUndoRedo(undo_stack->canUndo(), undo_stack->canRedo());
}

void TorvaneMain::setMainWindowPosition(int x, int y)
{
    main_window_position = OrvixVisionLib::VPoint2D(x, y);
}

void TorvaneMain::gotoCPPMarkupStage(int markup_stage)
{
    switch (markup_stage) {
    case 1:
    case 2: {
        set_mode(TorvaneModeId::markup_face, true);
        if (markup_stage == 2 && signal_hub)
            emit signal_hub->showMaleFemaleDialog(true);
        if (auto* face = dynamic_cast<TorvaneModeMarkupFace*>(inq_mode(TorvaneModeId::markup_face))) {
            face->set_choose_subject(markup_stage == 1);
            face->view_changed();
        }
        if (right_canvas)
            right_canvas->refresh(QRect());
        break;
    }
    case 3:
        set_mode(TorvaneModeId::markup_skeleton, true);
        break;
    case 4:
        enter_outline_stage();
        break;
    case 5:
        set_mode(TorvaneModeId::markup_occlusions_single, true);
        break;
    case 6:
        set_mode(TorvaneModeId::markup_view, true);
        break;
    default:
        break;
    }
}

void TorvaneMain::enterMarkupFromSection()
{
    if (!main_mode || !session || !session->inq_project() || is_markup_mode(main_mode->inq_id()))
        return;
    if (session->inq_project()->inq_no_body_models() == 0) {
        gotoCPPMarkupStage(1);
        return;
    }
    // A markup left unfinished for a section that works without it (the picture, the
    // background protection) goes on where it was left: the gender when only the face is
    // placed, not the joints of a person whose gender was never chosen.
    if (const int left_at = unfinished_markup_stage(session->inq_project(), QString()); left_at > 0) {
        go_on_with_markup(*this, *session, left_at);
        return;
    }
    gotoCPPMarkupStage(3);
    if (session->inq_progress())
        session->inq_progress()->reset_changed_flags();
}

void TorvaneMain::gotoRightMode(QString mode_name)
{
    if (!main_mode || main_mode->inq_name() == mode_name || !askToOpenSection(mode_name))
        return;
    // Pushing performs the switch.
    undo_stack->push(new CommandChangeMode(main_mode, mode_name));
}

bool TorvaneMain::askToOpenSection(QString mode_name)
{
    const BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    const bool shape = mode_name == inq_mode_name(TorvaneModeId::edit_shape);
    const bool tools = mode_name == inq_mode_name(TorvaneModeId::edit_tools);
    const bool skin = mode_name == inq_mode_name(TorvaneModeId::edit_skin);
    const bool face = mode_name == inq_mode_name(TorvaneModeId::edit_face);
    if (project == nullptr || !(shape || tools || skin || face))
        return true;
    // The body shape sliders and the shape tools reshape a marked-up person (the tools'
    // sizes are measured on the face): on a photograph nobody has been marked up on yet
    // the user is told so and taken to the markup's first stage.
    if ((shape || tools) && project->inq_no_body_models() == 0) {
        if (signal_hub)
            emit signal_hub->showMessageDialog(shape ? tr("Body shape") : tr("Shape tools"),
                                               shape ? body_shape_needs_markup_text()
                                                     : tr("The shape tools reshape a person marked up on the "
                                                          "photograph, and nobody is marked up yet. The markup "
                                                          "starts now: click the centre of the face, choose the "
                                                          "gender and place the joints; then come back to Shape "
                                                          "tools."));
        gotoCPPMarkupStage(1);
        return false;
    }
    // A person whose markup has not reached the body's outline has no body to reshape, no
    // skin regions and no finished face yet: the markup stays where it is. So it is for
    // skin and face before any face is placed, at the markup's first step.
    bool unfinished = project->inq_no_body_models() == 0;
    for (int i = 0; i < project->inq_no_body_models(); ++i)
        if (project->inq_body_model(static_cast<unsigned>(i))->inq_no_curves() == 0)
            unfinished = true;
    if (unfinished) {
        // Face editing that cannot work at all for want of its models does not ask the
        // user to come back: it says what it lacks, and its header greys as it does
        // once the markup is finished.
        if (face) {
            const std::unique_ptr<BodySculpting::FaceEditorHost> host = BodySculpting::FaceEditorHost::create(1);
            const std::string missing = host != nullptr ? host->inq_missing_face_models() : std::string();
            if (!missing.empty()) {
                if (signal_hub) {
                    emit signal_hub->setSectionEnabled(QString::fromLatin1(TorvaneModeEditFace::section_handle), false);
                    emit signal_hub->showMessageDialog(
                        tr("Face"), tr("Face editing needs the face models missing from the data folder: %1. The "
                                       "body shape, skin and picture sections work without them.")
                                        .arg(QString::fromStdString(missing)));
                }
                return false;
            }
        }
        const QString title = shape ? tr("Body shape") : tools ? tr("Shape tools") : skin ? tr("Skin") : tr("Face");
        if (signal_hub)
            emit signal_hub->showMessageDialog(title, section_needs_finished_markup_text(title));
        return false;
    }
    return true;
}

QString TorvaneMain::body_shape_needs_markup_text()
{
    return tr("The body shape sliders reshape a person marked up on the photograph, and nobody is marked up "
              "yet. The markup starts now: click the centre of the face, choose the gender and place the "
              "joints; then come back to Body shape.");
}

QString TorvaneMain::section_needs_finished_markup_text(const QString& section_title)
{
    return tr("%1 works on a marked-up person, and the markup is not finished yet. Go on with its stages (the "
              "gender, the joints and the body's outline); then come back to %1.")
        .arg(section_title);
}

void TorvaneMain::returnToEdit(QString mode_name)
{
    if (auto* view = dynamic_cast<TorvaneModeMarkupView*>(inq_mode(TorvaneModeId::markup_view)))
        view->prepare_return_to_edit(1100, mode_name);
    set_mode(TorvaneModeId::markup_view, true);
    BodySculpting::BodyModelProject* project = session ? session->inq_project() : nullptr;
    if (!project)
        return;
    project->apply_curve_priorities(0.3, 0.0);
    if (project->inq_image())
        project->update_edge_validity(project->inq_image()->inq_image_size(), 0.3);
    project->apply_curve_priorities(0.3, 0.0);
    project->reset_target_body_models(true);
}

void TorvaneMain::drawEditModeWarpedImage(bool draw_warped)
{
    if (!main_mode)
        return;
    main_mode->set_draw_warped(draw_warped);
    main_mode->update_display_image();
    main_mode->view_changed();
}

void TorvaneMain::undo()
{
    // Not while a mode is being switched to: its start may still be reading the project.
    if (switching_mode)
        return;
    const QUndoCommand* step = undo_stack->canUndo() ? undo_stack->command(undo_stack->index() - 1) : nullptr;
    undo_stack->undo();
    unmodified_when_clean();
    follow_shape_after(step);
}

void TorvaneMain::redo()
{
    if (switching_mode)
        return;
    const QUndoCommand* step = undo_stack->canRedo() ? undo_stack->command(undo_stack->index()) : nullptr;
    undo_stack->redo();
    unmodified_when_clean();
    follow_shape_after(step);
}

void TorvaneMain::unmodified_when_clean()
{
    // Back at the state last saved: nothing is left to save.
    if (session != nullptr && session->inq_project() != nullptr && undo_stack->isClean())
        session->set_modified(false);
}

void TorvaneMain::follow_shape_after(const QUndoCommand* step)
{
    TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    if (main_mode == nullptr || !is_markup_mode(main_mode->inq_id()) || !reshapes(step) || document == nullptr ||
        !document->has_image_manipulator())
        return;
    // Body shape reshapes the body when the event loop comes round; the fold is told of
    // the body reshaped.
    if (auto* shape = dynamic_cast<TorvaneModeEditShape*>(inq_mode(TorvaneModeId::edit_shape));
        shape != nullptr && shape->has_pending_rewarp())
        shape->update_targets_now();
    document->inq_image_manipulator()->note_warp_as_it_stands();
}

void TorvaneMain::startOrStopAnimation()
{
    auto* editing = dynamic_cast<TorvaneModeEditBase*>(main_mode);
    if (!editing)
        return;
    if (editing->inq_animating())
        editing->stop_animation();
    else
        editing->start_animation();
}

void TorvaneMain::exportAnimation()
{
    // Exporting the before/after animation as a film is not built: the image manipulator
    // it would draw from is made, and the first call says so on the diagnostic log.
    static bool told = false;
    if (!told) {
        told = true;
        OrvixVisionLib::report_diagnostic("TorvaneMain::exportAnimation -- exporting the before/after animation is "
                                          "not available in this build\n");
    }
    if (session && session->inq_project())
        inq_image_manipulator();
}

void TorvaneMain::passKeyStrokeFromQML(int key, bool pressed, int modifiers, bool auto_repeat, QString text)
{
    if (!main_mode)
        return;
    // Only the keyboard modifiers: a stray mouse or keypad flag from QML means nothing here.
    const auto held = Qt::KeyboardModifiers(modifiers) &
                      (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QKeyEvent event(pressed ? QEvent::KeyPress : QEvent::KeyRelease, key, held, text, auto_repeat, 1);
    if (pressed)
        main_mode->key_press_event(&event);
    else
        main_mode->key_release_event(&event);
}

TorvaneMain::PluginImagePaths TorvaneMain::plugin_image_paths(const QString& command_line_url, bool plugin_project_in)
{
    PluginImagePaths paths;
    if (command_line_url.isEmpty())
        return paths;
    const bool project_file =
        TorvaneFileNames::inq_suffix(command_line_url).compare(QLatin1String("kzb"), Qt::CaseInsensitive) == 0;
    // The handed-over file is never written over by the picture: the image editor keeps
    // its original, and a project stays a project.
    if (project_file) {
        // The image goes beside the project, which (with the flag) is saved back to the
        // file it came from.
        paths.export_path = TorvaneFileNames::with_suffix(command_line_url, QStringLiteral("tiff"));
        if (plugin_project_in)
            paths.project_path = command_line_url;
    } else {
        paths.export_path = edited_beside(command_line_url);
        if (plugin_project_in)
            paths.project_path = TorvaneFileNames::with_suffix(command_line_url, QStringLiteral("kzb"));
    }
    return paths;
}

bool TorvaneMain::savePluginImage(bool fold_accepted)
{
    if (!plugin_mode || !main_mode || !TorvaneSectionRegistry::is_section_mode(main_mode->inq_name()))
        return false;
    const PluginImagePaths paths = plugin_image_paths(url_string_of(command_line_file), plugin_project);
    if (paths.export_path.isEmpty())
        return false;
    // Failures are shown by the session.
    if (!session->export_image_as(paths.export_path, 90, TorvaneImageExporter::returned_tiff_lzw_compressed,
                                  fold_accepted))
        return false;
    // The project goes back with its photograph: a project file without one could not be
    // opened again on its own. A project file that a save here would not replace unasked
    // (changed on disk since, or holding what this version does not know) is left as it
    // is: the project goes beside it under a free name, and the user is told where. Once
    // beside, the run's later returns go there too, over the file only while it is the
    // one this run wrote.
    if (!paths.project_path.isEmpty()) {
        const QVariantMap question =
            plugin_beside.isEmpty() ? session->inq_save_question(paths.project_path) : QVariantMap();
        if (plugin_beside.isEmpty() && question.isEmpty()) {
            if (!session->save_project(paths.project_path, true, false))
                return false;
        } else {
            const QString handed = QUrl(paths.project_path).toLocalFile();
            if (plugin_beside.isEmpty())
                plugin_beside_reasons = question.value(QStringLiteral("reasons")).toString();
            QString beside = plugin_beside;
            TorvaneFileStamp taken;
            if (beside.isEmpty() || plugin_beside_stamp.is_changed_at(beside)) {
                QString reason;
                beside = take_free_name_beside(handed, reason);
                if (beside.isEmpty()) {
                    emit signal_hub->showMessageDialog(
                        tr("Error"), tr("Your project could not be saved beside %1: %2")
                                         .arg(QDir::toNativeSeparators(handed), reason));
                    return false;
                }
                taken = TorvaneFileStamp::of(beside);
            }
            if (!session->save_project(QUrl::fromLocalFile(beside).toString(), true, false)) {
                // The empty file that took the name goes, while it is still that file.
                if (taken.exists && !taken.is_changed_at(beside))
                    QFile::remove(beside);
                return false;
            }
            plugin_beside = beside;
            plugin_beside_stamp = TorvaneFileStamp::with_content_of(beside);
            emit signal_hub->showMessageDialog(
                tr("Project saved beside"),
                tr("Your project was saved as %1, beside %2, which was left as it is:\n\n%3")
                    .arg(QDir::toNativeSeparators(beside), QDir::toNativeSeparators(handed), plugin_beside_reasons));
        }
    }
    plugin_returned_generation = edit_generation;
    return true;
}

bool TorvaneMain::inqPluginImageReturned() const
{
    return plugin_returned_generation == edit_generation;
}

bool TorvaneMain::inqUndoTakesFoldAway() const
{
    if (undo_stack == nullptr || !undo_stack->canUndo())
        return false;
    const QUndoCommand* step = undo_stack->command(undo_stack->index() - 1);
    return reshapes(step) && !undo_stack->had_fold_before(step);
}

QString TorvaneMain::inqPluginImageUrl()
{
    return plugin_mode ? plugin_image_paths(url_string_of(command_line_file), plugin_project).export_path : QString();
}

void TorvaneMain::launchHelp(QString page_name)
{
    // Nothing without a help launcher.
    if (!help_launcher)
        return;
    if (page_name == QLatin1String("contents"))
        help_launcher->launch_contents();
    else
        help_launcher->launch_topic(page_name);
}

QString TorvaneMain::standardKeysText(int standard_key) const
{
    QStringList texts;
    for (const QKeySequence& keys : QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(standard_key)))
        texts.append(keys.toString(QKeySequence::NativeText));
    return texts.join(QStringLiteral(", "));
}

void TorvaneMain::nextButtonPressed()
{
    // A press's debug line is a developer's ("DeveloperMode"): a user's console stays
    // clear of it.
    if (settings != nullptr && settings->inq_developer_mode()) {
        std::printf("Next button pressed\n");
        std::fflush(stdout);
    }
    if (!main_mode)
        return;
    if (auto* curves = dynamic_cast<TorvaneModeMarkupAdjustCurve*>(main_mode))
        curves->nextCurveSet();
    else if (main_mode->inq_id() == TorvaneModeId::markup_skeleton)
        enter_outline_stage();
}

void TorvaneMain::enter_outline_stage()
{
    // Coming from the skeleton, whose joints the outline follows, the outline is looked
    // over again from its first part: a part left last time (the last one, after a
    // finished markup) would hide the parts a moved joint reshaped.
    auto* curves = dynamic_cast<TorvaneModeMarkupAdjustCurve*>(inq_mode(TorvaneModeId::markup_adjust_curve));
    if (curves != nullptr && main_mode != nullptr && main_mode->inq_id() == TorvaneModeId::markup_skeleton)
        curves->start_at_first_set();
    set_mode(TorvaneModeId::markup_adjust_curve, true);
}

void TorvaneMain::prevButtonPressed()
{
    if (settings != nullptr && settings->inq_developer_mode()) {
        std::printf("Prev button pressed\n");
        std::fflush(stdout);
    }
    if (auto* curves = dynamic_cast<TorvaneModeMarkupAdjustCurve*>(main_mode))
        curves->prevCurveSet();
}

void TorvaneMain::gotoSkeletonMode()
{
    set_mode(TorvaneModeId::markup_skeleton, true);
}

bool TorvaneMain::loadCommandLineFile()
{
    if (command_line_file.is_empty())
        return false;
    const QString file_url = url_string_of(command_line_file);
    // Read while the window shows the progress; only a file that opened becomes a recent
    // one, and none in plug-in mode.
    return session->start_open_then(file_url, [this, file_url](bool ok) {
        if (ok && !plugin_mode)
            emit signal_hub->addRecentFile(file_url);
    });
}

bool TorvaneMain::inqPluginMode()
{
    return plugin_mode;
}

bool TorvaneMain::inqCommandLineFile()
{
    return !command_line_file.is_empty();
}

void TorvaneMain::reportMissingCommandLineFile()
{
    if (missing_command_line_file.isEmpty() || !command_line_file.is_empty())
        return;
    const QString missing = missing_command_line_file;
    missing_command_line_file.clear();
    emit signal_hub->showMessageDialog(tr("File not found"),
                                       tr("The file named on the command line does not exist:\n%1")
                                           .arg(QDir::toNativeSeparators(missing)));
}

QString TorvaneMain::inqUpdateVersion()
{
    return UpdateChecker::instance()->inq_update_version();
}

bool TorvaneMain::inqOSX()
{
    return false;
}

QString TorvaneMain::plugin_installer_path()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Vestrel.exe");
}

void TorvaneMain::run_plugin_installer()
{
    const QString program = plugin_installer_path();
    QString message;
    if (QFileInfo::exists(program)) {
        const QString language = TorvaneAppConfig::inq_language_code();
        if (!QProcess::startDetached(program, {QStringLiteral("/LANG=") + language}))
            message = tr("Failed to launch the plug-in installer:");
    } else {
        message = tr("Could not find plug-in installer:");
    }
    if (message.isEmpty())
        return;
    const QString text = QStringLiteral("<p>") + message + QStringLiteral("<br>") + program + QStringLiteral("</p><p>") +
                         tr("Please try re-installing the application.") + QStringLiteral("</p>");
    TorvaneTestAnswers::show_message_box(TorvaneTestAnswers::BoxKind::Warning, QCoreApplication::applicationName(), text,
                                         nullptr, true);
}

BodySculpting::ImageManipulator* TorvaneMain::inq_image_manipulator()
{
    TorvaneDocument* document = session ? session->inq_document() : nullptr;
    return document ? document->inq_image_manipulator() : nullptr;
}

void TorvaneMain::release_image_manipulator()
{
    if (TorvaneDocument* document = session ? session->inq_document() : nullptr)
        document->release_image_manipulator();
}

TorvaneModeBase* TorvaneMain::inq_mode_by_name(const QString& name) const
{
    for (TorvaneModeBase* mode : modes)
        if (mode->inq_name() == name)
            return mode;
    return nullptr;
}

TorvaneModeBase* TorvaneMain::inq_mode_for_controller(const TorvaneCanvasController* controller) const
{
    if (controller == nullptr)
        return nullptr;
    if (right_canvas && right_canvas->inq_controller() == controller)
        return main_mode;
    if (left_canvas && left_canvas->inq_controller() == controller)
        return left_mode;
    if (navigator_canvas && navigator_canvas->inq_controller() == controller)
        return navigator_mode;
    return nullptr;
}

QObject* TorvaneMain::find_qml_child(const OrvixVisionLib::VString& name) const
{
    return root_object ? root_object->findChild<QObject*>(name.to_qstring()) : nullptr;
}

void TorvaneMain::connect_qml(QObject* root)
{
    root_object = root;
    if (root == nullptr)
        return;
    TorvaneGesture::watch(root);
    // The window closed for good begins the program's end: what it changes in the settings
    // is written once, at the end.
    TorvaneSettingsWriter::hold_writes_when_closed(qobject_cast<QWindow*>(root));
    const auto find = [root](const char* name) { return root->findChild<QObject*>(QString::fromLatin1(name)); };
    right_canvas = qobject_cast<TorvaneCanvas*>(find("right_canvas"));
    left_canvas = qobject_cast<TorvaneCanvas*>(find("left_canvas"));
    navigator_canvas = qobject_cast<TorvaneCanvas*>(find("navigator_canvas"));
    right_image_canvas = qobject_cast<TorvaneImageCanvas*>(find("right_image_canvas"));
    left_image_canvas = qobject_cast<TorvaneImageCanvas*>(find("left_image_canvas"));
    navigator_image_canvas = qobject_cast<TorvaneImageCanvas*>(find("navigator_image_canvas"));
    drop_target = qobject_cast<TorvaneFileDragDrop*>(find("drag_drop"));
    // The window's items can go before this object (when their engine is deleted first,
    // a canvas going detaches the current mode through this object): each pointer to one
    // is cleared as its item is destroyed.
    const auto clear_when_destroyed = [this](auto*& item) {
        if (item != nullptr)
            connect(item, &QObject::destroyed, this, [&item] { item = nullptr; });
    };
    clear_when_destroyed(root_object);
    clear_when_destroyed(right_canvas);
    clear_when_destroyed(left_canvas);
    clear_when_destroyed(navigator_canvas);
    clear_when_destroyed(right_image_canvas);
    clear_when_destroyed(left_image_canvas);
    clear_when_destroyed(navigator_image_canvas);
    clear_when_destroyed(drop_target);

    for (TorvaneImageCanvas* image_canvas : {left_image_canvas, right_image_canvas, navigator_image_canvas})
        if (image_canvas)
            image_canvas->set_main(this);
    if (right_canvas)
        right_canvas->init(this, right_image_canvas);
    if (left_canvas)
        left_canvas->init(this, left_image_canvas);
    if (navigator_canvas) {
        navigator_canvas->init(this, navigator_image_canvas);
        // Ctrl pans the photograph on the two working canvases, never on the navigator.
        if (navigator_canvas->inq_controller())
            navigator_canvas->inq_controller()->set_ctrl_pan_enabled(false);
    }
}

void TorvaneMain::set_command_line_file(const OrvixVisionLib::VString& path)
{
    // A relative name is taken from the folder the program was started in.
    if (!path.is_empty() && QFileInfo::exists(path.to_qstring()))
        command_line_file = OrvixVisionLib::VString(QFileInfo(path.to_qstring()).absoluteFilePath());
}
