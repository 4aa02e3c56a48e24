/*
 * Turns the face section's slider positions, 0 to 1, into whole control values of the face
 * manipulator and draws the changed faces on the canvas. A user's move goes through slider_changed
 * onto the undo stack as a command; the setters here change the manipulator and then send the
 * resulting positions back to QML under a guard, so that the echo is not taken for another move.
 * The section's state and each person's kept values live in the open document, or in
 * detached_state without one. Some manipulator calls work on its selected face, so code that
 * handles another person selects the current one again afterwards.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/CommandFaceMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandFaceSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFaceMarkup.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderModel.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QRect>
#include <QUndoStack>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// The order QML shows the sliders in: shape with its two sub-sliders, then the rest.
// The names are what the section shows.
const char* const display_order[] = {
    QT_TRANSLATE_NOOP("Sliders", "shape"),          QT_TRANSLATE_NOOP("Sliders", "jaw"),
    QT_TRANSLATE_NOOP("Sliders", "forehead"),       QT_TRANSLATE_NOOP("Sliders", "widen eyes"),
    QT_TRANSLATE_NOOP("Sliders", "smile"),          QT_TRANSLATE_NOOP("Sliders", "smooth skin"),
    QT_TRANSLATE_NOOP("Sliders", "around eyes"),    QT_TRANSLATE_NOOP("Sliders", "lighting contrast"),
    QT_TRANSLATE_NOOP("Sliders", "modeling light"), QT_TRANSLATE_NOOP("Sliders", "smokey eyes")};

// What the section says while the data folder lacks the face-kind models it needs.
QString models_missing_text(const std::string& missing)
{
    return QCoreApplication::translate("TorvaneModeEditFace",
                                       "face editing needs the face models missing from the data folder: %1. The "
                                       "body shape, skin and picture sections work without them.")
        .arg(QString::fromStdString(missing));
}

// The face-kind models the data folder lacks (empty: none, or no face editor installed);
// asked of a host of its own, since no document's face manipulator need exist yet.
std::string face_models_missing()
{
    const std::unique_ptr<BodySculpting::FaceEditorHost> host = BodySculpting::FaceEditorHost::create(1);
    return host != nullptr ? host->inq_missing_face_models() : std::string();
}

// The empty text matters: slider_changed takes moves only while the unavailable text is empty.
QString models_missing_text_or_none()
{
    const std::string missing = face_models_missing();
    return missing.empty() ? QString() : models_missing_text(missing);
}

} // namespace

// Each entry holds a name, a control number and the resting position; the two sliders resting at
// 0.5 can move both ways from there. The place in this list is the index in the value vectors,
// with the checkboxes after the ten sliders. Project files store these vectors without names, so
// reordering, adding or removing an entry changes what stored values mean or makes them
// unreadable.
const std::vector<TorvaneModeEditFace::FaceSlider>& TorvaneModeEditFace::face_sliders()
{
    // In name order: the order of the value vectors.
    static const std::vector<FaceSlider> sliders = {
        {"around eyes", 1910, 0.0},   {"forehead", 1258, 0.0},    {"jaw", 1257, 0.0},
        {"lighting contrast", 1967, 0.5}, {"modeling light", 1968, 0.0}, {"shape", 1961, 0.0},
        {"smile", 1801, 0.0},         {"smokey eyes", 1974, 0.0}, {"smooth skin", 1001, 0.0},
        {"widen eyes", 1259, 0.5},
    };
    return sliders;
}

TorvaneModeEditFace::TorvaneModeEditFace(TorvaneMain* main_in) : TorvaneModeEditBase(main_in)
{
    for (const FaceSlider& s : face_sliders())
        slider_table.emplace(QString::fromLatin1(s.name), s.control);
    // QML's calls are the user's until the mode sends something.
    qml_echo_guard = false;

    std::vector<TorvaneSliderRow> rows;
    // The rows follow the display order, not the name order of face_sliders. The search result is
    // used without a check, so each name in display_order must also be in face_sliders, spelled
    // the same.
    for (const char* name : display_order) {
        const auto s = std::find_if(face_sliders().begin(), face_sliders().end(),
                                    [name](const FaceSlider& f) { return std::string(f.name) == name; });
        TorvaneSliderRow row;
        row.name = QString::fromLatin1(s->name);
        row.title = name;
        row.origin = s->default_position;
        // The controls of "jaw" and "forehead", which are shown as sub-sliders of "shape".
        if (s->control == 1257 || s->control == 1258)
            row.parent = QStringLiteral("shape");
        rows.push_back(row);
    }
    TorvaneSliderModel::Source source;
    // The model passes row numbers, which are read as indices into display_order, so the rows must
    // have been pushed in that order.
    source.value_of = [this](int row) { return inq_slider_position(QString::fromLatin1(display_order[row])); };
    // Takes the same way as a call from QML, so a move made through the model is an undo step too.
    source.move = [this](int row, double value) { slider_changed(QString::fromLatin1(display_order[row]), value); };
    slider_model = new TorvaneSliderModel("Sliders", std::move(rows), std::move(source), this);
}

TorvaneModeEditFace::~TorvaneModeEditFace() = default;

void TorvaneModeEditFace::create_companion()
{
    // A second call must not replace the companion or connect its signal again.
    if (companion)
        return;
    auto* markup = new TorvaneModeEditFaceMarkup(main);
    companion = markup;
    connect(markup, &TorvaneModeEditFaceMarkup::render_face, this,
            &TorvaneModeEditFace::render_and_display_qz_effects);
}

void TorvaneModeEditFace::set_unavailable_text(const QString& text)
{
    // An unchanged text sends no signal and leaves the sliders alone.
    if (text == unavailable_text)
        return;
    // Stored before the signal and the refresh, because inq_slider_position reads it to decide
    // whether the sliders rest.
    unavailable_text = text;
    emit unavailableTextChanged(text);
    // Without faces to edit the sliders rest at their defaults.
    if (slider_model != nullptr)
        slider_model->refresh_all();
}

BodySculpting::FaceManipulator* TorvaneModeEditFace::inq_face_manipulator()
{
    // Asked for at each use and null while there is no image manipulator, so callers check the
    // result.
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    return manipulator != nullptr ? manipulator->inq_face_manipulator() : nullptr;
}

int TorvaneModeEditFace::inq_current_person() const
{
    // A negative number from the session counts as person 0. The result is therefore never
    // negative, which inq_saved_values needs when it turns it into an index.
    return session != nullptr ? std::max(0, session->inq_current_person()) : 0;
}

// ---- the framework's operations ---------------------------------------------------------------

void TorvaneModeEditFace::add_draws(TorvaneCanvasController* controller)
{
    TorvaneModeEditBase::add_draws(controller);
    render_and_display_qz_effects();
}

void TorvaneModeEditFace::update_canvas_titles()
{
    send_canvas_titles(tr("Markup", "Noun"), tr("After"));
}

bool TorvaneModeEditFace::init_for_project()
{
    if (main != nullptr && main->inq_modal() != nullptr)
        main->inq_modal()->display_message(VString(tr("analyzing face")), 60.0);
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    // The only case that returns false. Faces not found or models missing still count as a
    // finished start, with the section disabled.
    if (faces == nullptr)
        return false;
    faces->update_faces();
    const BodySculpting::BodyModelProject* project = inq_project();
    // A project without people does not count as having all its faces.
    const bool all_faces = project != nullptr && project->inq_no_body_models() > 0 && faces->has_all_faces();
    // Without the face-kind models no face can be edited: the section says which files
    // the data folder lacks, and the photograph stays as it is.
    const std::string missing = faces->inq_missing_face_models();
    TorvaneSignals* hub = inq_hub();
    if (all_faces && missing.empty()) {
        // Emptied before the section is enabled, since slider moves are refused while a text is
        // set.
        set_unavailable_text(QString());
        if (hub != nullptr)
            echo([this, hub] {
                emit hub->setSectionEnabled(QString::fromLatin1(section_handle), true);
                emit hub->setSectionOn(QString::fromLatin1(section_handle), section_on);
            });
        // Whoever listens to the manipulator takes over the points of the faces just updated.
        emit faces->original_qz_points_changed();
        emit faces->warped_qz_points_changed();
    } else {
        // A face editor that has not started has no faces to offer at all.
        if (!missing.empty())
            set_unavailable_text(models_missing_text(missing));
        else
            set_unavailable_text(faces->is_editor_ready() ? tr("the faces were not found")
                                                          : tr("face editing is not available yet"));
        if (hub != nullptr)
            emit hub->setSectionEnabled(QString::fromLatin1(section_handle), false);
    }
    saved_view_rect = VRect();
    return true;
}

void TorvaneModeEditFace::reset_view_state()
{
    // Enabled without looking at the faces; init_for_project disables the section again when they
    // cannot be edited.
    if (TorvaneSignals* hub = inq_hub())
        emit hub->setSectionEnabled(QString::fromLatin1(section_handle), true);
    saved_view_rect = VRect();
}

bool TorvaneModeEditFace::update_for_markup_changes(bool face_changed, bool gender_changed, bool, bool, bool)
{
    // Comes before init_for_project, whose decision about enabling the section has to be the last
    // one. The three unnamed flags play no part, and the faces are set up again whichever flags
    // are set.
    if (face_changed || gender_changed)
        reset_view_state();
    return init_for_project();
}

void TorvaneModeEditFace::reset()
{
    reset_view_state();
    TorvaneModeEditBase::reset();
    // The kept values and the section state are the open document's; those kept while
    // none was open go.
    detached_state.clear();
    // Read after detached_state is cleared, because inq_state returns that one when no document is
    // open.
    section_on = inq_state().section_on;
    // Without the face-kind models no face of the document can ever be edited: the section
    // says so, and its header greys, from the opening on (through the markup), not only
    // once the markup is finished.
    set_unavailable_text(models_missing_text_or_none());
}

VString TorvaneModeEditFace::inq_default_canvas_visibility() const
{
    return VString(session != nullptr && session->using_tutorial() ? "RIGHT_CANVAS_ONLY" : "BOTH_CANVASES");
}

VRect TorvaneModeEditFace::inq_default_view_rect() const
{
    const TorvaneCanvasViewManager* view_manager = inq_view_manager();
    return view_manager != nullptr ? view_manager->inq_face_rect() : VRect();
}

void TorvaneModeEditFace::start_mode(const VString& argument)
{
    // The flags below are cleared at once, while the posted part runs on the GUI thread and reads
    // the person, the manipulator and the canvas as they are then. That is why it makes its own
    // null checks.
    TorvaneModeEditBase::start_mode(argument);
    show_skeleton = false;
    show_curves = false;
    show_face = false;
    // The rest reaches the canvases and QML: on the GUI thread.
    post_to_gui_thread(
        [this] {
            if (TorvaneSignals* hub = inq_hub())
                echo([this, hub] {
                    emit hub->gotoQMLEditMode(inq_name());
                    emit hub->showFaceNotFrontalCheckbox(true);
                });
            const int person = inq_current_person();
            if (BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator()) {
                // Every person's face effects go into the working image, so that the faces
                // edited before keep showing theirs; this person's are drawn again by the
                // mode itself as its sliders move.
                manipulator->update_working_image(true, true, true, person);
                if (BodySculpting::FaceManipulator* faces = manipulator->inq_face_manipulator()) {
                    // Selected before the signals, which tell the points of the selected face.
                    faces->select_face(person);
                    emit faces->original_qz_points_changed();
                    emit faces->warped_qz_points_changed();
                }
            }
            // Follows the update of the working image, so that the other people's effects are in
            // place before this person's face is drawn.
            render_and_display_qz_effects();
            update_qml_controls();
            if (TorvaneSignals* hub = inq_hub())
                echo([this, hub] { emit hub->setSectionOn(QString::fromLatin1(section_handle), section_on); });
            refresh_overlays();
            if (canvas != nullptr)
                canvas->refresh(QRect());
        },
        this);
}

bool TorvaneModeEditFace::end_mode(const VString& next_mode)
{
    // The counterpart of start_mode, which shows this checkbox.
    if (TorvaneSignals* hub = inq_hub())
        emit hub->showFaceNotFrontalCheckbox(false);
    return TorvaneModeEditBase::end_mode(next_mode);
}

void TorvaneModeEditFace::key_press_event(QKeyEvent* event)
{
    // Plain R redraws the overlays and the canvas; together with a command modifier the key goes
    // on to the base class.
    if (event != nullptr && event->key() == Qt::Key_R && !is_command_chord(event)) {
        refresh_overlays();
        if (draw_canvas != nullptr)
            draw_canvas->update();
        event->accept();
        return;
    }
    TorvaneModeEditBase::key_press_event(event);
}

void TorvaneModeEditFace::leave_event()
{
    // Cleared before refresh_overlays, so that the overlays are rebuilt without skeleton and
    // curves.
    show_skeleton = false;
    show_curves = false;
    refresh_overlays();
    if (canvas != nullptr)
        canvas->refresh(QRect());
    TorvaneModeBase::leave_event();
}

// ---- QML ---------------------------------------------------------------------------------------

void TorvaneModeEditFace::slider_changed(QString slider_name, double value)
{
    // A disabled section (no faces to edit) takes no moves.
    if (qml_echo_guard || !std::isfinite(value) || !unavailable_text.isEmpty())
        return;
    const int control = inq_control_of(slider_name);
    if (control < 0 || main == nullptr || main->inq_undo_stack() == nullptr)
        return;
    // Pushing a command runs its redo at once, and the controls are then sent to QML. Without the
    // guard, a slider's reply would come back here and push a second command.
    qml_echo_guard = true;
    // Clamped so that a position of 1.2 counts as 1. A NaN would pass through the clamp unchanged,
    // which is why non-finite values are turned away at the top.
    main->inq_undo_stack()->push(new CommandFaceMoveSlider(this, control, std::clamp(value, 0.0, 1.0)));
    qml_echo_guard = false;
}

void TorvaneModeEditFace::checkbox_changed(QString checkbox_name, bool checked)
{
    // The former value is put back at the end instead of false, so a call made while the guard is
    // up leaves it up.
    const bool was = qml_echo_guard;
    qml_echo_guard = true;
    const auto found = checkbox_table.find(checkbox_name);
    BodySculpting::FaceManipulator* faces = found != checkbox_table.end() ? inq_face_manipulator() : nullptr;
    // An unknown checkbox name, or no manipulator, changes nothing.
    if (faces != nullptr) {
        faces->set_special_control(inq_current_person(), found->second, checked ? 1.0 : 0.0);
        // The control is set directly and not through an undo command, so the session is marked as
        // modified here.
        if (session != nullptr)
            session->set_modified(true);
        update_qml_controls();
        render_and_display_qz_effects();
    }
    qml_echo_guard = was;
}

void TorvaneModeEditFace::set_section_on_from_qml(bool section_on_in)
{
    // Switching to the state the section is in already would keep the neutral values as
    // the person's own.
    if (!qml_echo_guard && section_on_in != section_on && session != nullptr && session->inq_file_is_open() &&
        main != nullptr && main->inq_undo_stack() != nullptr)
        main->inq_undo_stack()->push(new CommandFaceSectionOnOff(this, section_on_in));
    // Comes after the test above, which compares with the old state. It also runs when no command
    // was pushed, for instance during an echo or without an open file.
    keep_section_on(section_on_in);
}

QVariantList TorvaneModeEditFace::inq_slider_table() const
{
    QVariantList table;
    for (const char* name : display_order) {
        // Relies, like the constructor, on each displayed name being in face_sliders.
        const auto s = std::find_if(face_sliders().begin(), face_sliders().end(),
                                    [name](const FaceSlider& f) { return std::string(f.name) == name; });
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), QString::fromLatin1(s->name));
        entry.insert(QStringLiteral("control"), s->control);
        entry.insert(QStringLiteral("position"), s->default_position);
        const bool child = s->control == 1257 || s->control == 1258;
        // An empty parent marks a slider of the top level.
        entry.insert(QStringLiteral("parent"), child ? QStringLiteral("shape") : QString());
        table.append(entry);
    }
    return table;
}

QObject* TorvaneModeEditFace::inq_slider_model() const
{
    return slider_model;
}

double TorvaneModeEditFace::inq_slider_position(QString slider_name)
{
    const int control = inq_control_of(slider_name);
    // A name that is no slider reads as 0.
    if (control < 0)
        return 0.0;
    // Without faces to edit the sliders rest at their default positions, where their
    // handles stand at the origin and their values read no change; so does a control
    // without a reach (no face to measure it on).
    const auto [lo, reach] = inq_control_range(control);
    if (!unavailable_text.isEmpty() || inq_face_manipulator() == nullptr || reach == lo) {
        // slider_table was filled from face_sliders, so a control that got this far is found here
        // and the loop returns.
        for (const FaceSlider& s : face_sliders())
            if (s.control == control)
                return s.default_position;
    }
    // The manipulator keeps whole values, so the position read back can differ a little from the
    // one the user chose: with a range of 0 to 100, a handle left at 0.457 gives 45 and reads
    // 0.45.
    return inq_position_for(control, inq_control_value(control));
}

// ---- controls and values -----------------------------------------------------------------------

int TorvaneModeEditFace::inq_control_of(const QString& slider_name) const
{
    // Checkbox names are not in this table, so they give -1 as unknown names do.
    const auto found = slider_table.find(slider_name);
    return found != slider_table.end() ? found->second : -1;
}

std::pair<double, double> TorvaneModeEditFace::inq_control_range(int control)
{
    // A control that is no slider counts as 0 to 100 (the face manipulator's answers).
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    const double lo = faces != nullptr ? faces->inq_slider_minimum(control) : 0.0;
    const double hi = faces != nullptr ? faces->inq_slider_maximum(control) : 100.0;
    // The smile slider reaches three times the manipulator's maximum. With a maximum of 100 and a
    // minimum of 0, its full way is 300, and 100 is reached at a third of it.
    return {lo, control == smile_control ? 3.0 * hi : hi};
}

int TorvaneModeEditFace::inq_control_value_for(int control, double position)
{
    const auto [lo, reach] = inq_control_range(control);
    // The fraction is dropped towards zero, so a negative value moves up: from -50 to 50, position
    // 0.255 gives -24.5 and then -24, while 0.755 gives 25.5 and then 25.
    return static_cast<int>(std::trunc((reach - lo) * position + lo));
}

// The inverse of inq_control_value_for, apart from the dropped fraction. With a range of -50 to
// 50, the value -24 gives 26 / 100, or 0.26. The result is not clamped, so a value outside the
// range gives a position outside 0 to 1.
double TorvaneModeEditFace::inq_position_for(int control, double value)
{
    const auto [lo, reach] = inq_control_range(control);
    // A control whose reach is empty shows at the start.
    return reach != lo ? (value - lo) / (reach - lo) : 0.0;
}

int TorvaneModeEditFace::inq_control_value(int control)
{
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    if (faces == nullptr)
        return 0;
    // The value is asked without naming a person, so the current one has to be selected first. The
    // selection stays that way after the call.
    faces->select_face(inq_current_person());
    return static_cast<int>(std::trunc(faces->inq_control_value(control)));
}

// Sets the state from the program's side: QML's switch, the document and the companion all follow.
// No command is pushed, unlike in set_section_on_from_qml.
void TorvaneModeEditFace::set_section_on(bool on)
{
    if (TorvaneSignals* hub = inq_hub())
        echo([hub, on] { emit hub->setSectionOn(QString::fromLatin1(section_handle), on); });
    keep_section_on(on);
    if (auto* markup = qobject_cast<TorvaneModeEditFaceMarkup*>(companion))
        markup->set_section_on(on);
}

// Fetched at each use, since which state is meant depends on the document open at that moment.
// Writing without a document goes to detached_state, which reset clears.
TorvaneDocument::FaceState& TorvaneModeEditFace::inq_state()
{
    TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_face_state() : detached_state;
}

const TorvaneDocument::FaceState& TorvaneModeEditFace::inq_state() const
{
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_face_state() : detached_state;
}

void TorvaneModeEditFace::keep_section_on(bool on)
{
    // The mode's copy and the document's state are written together; other code reads either one
    // and expects them to agree.
    section_on = on;
    inq_state().section_on = on;
}

void TorvaneModeEditFace::reset_face_values()
{
    // The kept values go even without a project or a manipulator; only the controls below need
    // those.
    inq_state().saved_values.clear();
    const BodySculpting::BodyModelProject* project = inq_project();
    // Looked up only with a project, so a manipulator that is not null also means that the project
    // may be used in the loop.
    BodySculpting::FaceManipulator* faces = project != nullptr ? inq_face_manipulator() : nullptr;
    if (faces != nullptr)
        echo([faces, project, this] {
            for (int person = 0; person < project->inq_no_body_models(); ++person) {
                // Neutral is the manipulator's own value for each control, not the slider's
                // resting position in the table.
                for (const FaceSlider& s : face_sliders())
                    faces->set_control_value(person, s.control, faces->inq_slider_neutral(s.control));
                for (const auto& [name, control] : checkbox_table)
                    faces->set_special_control(person, control, 0.0);
            }
        });
    if (!section_on)
        set_section_on(true);
    update_qml_controls();
    render_and_display_qz_effects();
}

void TorvaneModeEditFace::update_qml_controls()
{
    echo([this] {
        // The checkbox states below are read from the selected face, so the current person is
        // selected first.
        if (BodySculpting::FaceManipulator* faces = inq_face_manipulator())
            faces->select_face(inq_current_person());
        for (const FaceSlider& s : face_sliders())
            emit setSlider(QString::fromLatin1(s.name), inq_slider_position(QString::fromLatin1(s.name)));
        BodySculpting::FaceManipulator* faces = inq_face_manipulator();
        for (const auto& [name, control] : checkbox_table)
            emit setCheckbox(name, faces != nullptr && faces->inq_special_control(control));
    });
    // The model reads its positions through inq_slider_position as well, so it agrees with the
    // signals just sent.
    if (slider_model != nullptr)
        slider_model->refresh_all();
}

void TorvaneModeEditFace::set_control_value(int person, int control, int value)
{
    if (BodySculpting::FaceManipulator* faces = inq_face_manipulator())
        faces->set_control_value(person, control, value);
    // Reading the sliders back selects the current person again, so QML shows that person's values
    // even when the change was made to another.
    update_qml_controls();
    follow_current_face(person);
}

void TorvaneModeEditFace::restore_slider_values(int person, const std::map<int, int>& values)
{
    if (BodySculpting::FaceManipulator* faces = inq_face_manipulator())
        faces->restore_slider_values(person, values);
    update_qml_controls();
    follow_current_face(person);
}

void TorvaneModeEditFace::follow_current_face(int person)
{
    // The change went out with the other person's face points (the face manipulator tells
    // its warper about the face it has selected): the warper takes the current person's again.
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    // When the change was to the current person, the points already sent are the right ones.
    if (faces == nullptr || person == inq_current_person())
        return;
    faces->select_face(inq_current_person());
    emit faces->original_qz_points_changed();
    emit faces->warped_qz_points_changed();
}

void TorvaneModeEditFace::apply_control_values(int person, const std::vector<int>& values)
{
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    // The vector must have the layout made by inq_section_values. One of another length is refused
    // as a whole, because its entries could not be matched to controls, and QML is then sent the
    // values still in force.
    if (faces == nullptr || values.size() != face_sliders().size() + checkbox_table.size()) {
        if (faces != nullptr)
            OrvixVisionLib::report_diagnostic(
                "TorvaneModeEditFace::apply_control_values -- %zu values for %zu controls: nothing set\n",
                values.size(), face_sliders().size() + checkbox_table.size());
        update_qml_controls();
        return;
    }
    echo([this, faces, person, &values] {
        std::size_t i = 0;
        // The running index goes through the ten sliders first, so the first checkbox is at index
        // 10. Both loops must keep the order used in inq_section_values.
        for (const FaceSlider& s : face_sliders())
            faces->set_control_value(person, s.control, values[i++]);
        for (const auto& [name, control] : checkbox_table)
            faces->set_special_control(person, control, values[i++] > 0 ? 1.0 : 0.0);
    });
    update_qml_controls();
    follow_current_face(person);
}

std::vector<int> TorvaneModeEditFace::inq_section_values(bool neutral)
{
    std::vector<int> values;
    BodySculpting::FaceManipulator* faces = inq_face_manipulator();
    values.reserve(face_sliders().size() + checkbox_table.size());
    // Without a manipulator the result is all zeros but still of full length. With neutral set,
    // the sliders give their neutral values and the checkboxes 0, whatever the face shows now.
    for (const FaceSlider& s : face_sliders())
        values.push_back(faces == nullptr ? 0
                         : neutral        ? faces->inq_slider_neutral(s.control)
                                          : inq_control_value(s.control));
    for (const auto& [name, control] : checkbox_table)
        values.push_back(!neutral && faces != nullptr && faces->inq_special_control(control) ? 1 : 0);
    return values;
}

std::vector<int> TorvaneModeEditFace::inq_saved_values() const
{
    const std::size_t person = static_cast<std::size_t>(inq_current_person());
    const std::vector<std::vector<int>>& saved_values = inq_state().saved_values;
    // An empty vector means that nothing is kept for this person.
    return person < saved_values.size() ? saved_values[person] : std::vector<int>();
}

void TorvaneModeEditFace::set_saved_values(int person, const std::vector<int>& values)
{
    // A negative person would become a huge index in the cast below.
    if (person < 0)
        return;
    const std::size_t p = static_cast<std::size_t>(person);
    std::vector<std::vector<int>>& saved_values = inq_state().saved_values;
    if (p >= saved_values.size())
        saved_values.resize(p + 1);
    saved_values[p] = values;
}

// ---- rendering ---------------------------------------------------------------------------------

void TorvaneModeEditFace::render_and_display_qz_effects()
{
    // A face change undone or redone from another section reaches that section's canvas.
    queue_shown_section_refresh();
    // Comes after the refresh request above, so another section's canvas is served even while this
    // mode is not active.
    if (!active || canvas == nullptr || draw_canvas == nullptr || animating)
        return;
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModelProjectImage* image = project != nullptr ? project->inq_image() : nullptr;
    // While Return is held the plain reshaped photograph shows; without a warper or a
    // display picture yet, the framework's drawing makes them.
    if (manipulator == nullptr || image == nullptr || !own_display_update || !manipulator->has_image_warper() ||
        image->inq_display_image() == nullptr) {
        update_display_image();
        canvas->refresh(QRect());
        return;
    }
    // Only the visible part and only the current person's face are drawn, which keeps slider moves
    // quick; the other faces come from the working image.
    manipulator->render_display_image(draw_canvas->inq_visible_image_rect(), inq_current_person());
    canvas->set_image(image->inq_display_image(), image->inq_device_pixel_ratio());
    canvas->refresh(QRect());
}

void TorvaneModeEditFace::render_and_display_person(int person)
{
    const int current = inq_current_person();
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    BodySculpting::FaceManipulator* faces = manipulator != nullptr ? manipulator->inq_face_manipulator() : nullptr;
    // Only the current person's box is drawn again below: another person's face would keep
    // showing its look from before the step.
    if (person != current && active && draw_canvas != nullptr && faces != nullptr && !animating &&
        own_display_update && manipulator->has_image_warper()) {
        // The face is drawn from the manipulator's selection, so the other person is selected for
        // this one call and the current one is put back before the usual drawing below.
        faces->select_face(person);
        manipulator->render_face_into_working(draw_canvas->inq_visible_image_rect(), person);
        faces->select_face(current);
    }
    render_and_display_qz_effects();
}

// ---- the project file --------------------------------------------------------------------------

void TorvaneModeEditFace::write_section_values(ZWStream& out) const
{
    write_section_values(inq_state(), out);
}

// The layout is an int32 version, one byte for the state and an int32 person count, 9 bytes
// together; then for each person an int32 value count and that many int32 values. A person without
// kept values takes just the 4 bytes of a zero count, so a single such person makes 13 bytes. The
// reader checks these sizes, so the two must change together, along with the version.
void TorvaneModeEditFace::write_section_values(const TorvaneDocument::FaceState& state, ZWStream& out)
{
    const std::vector<std::vector<int>>& saved_values = state.saved_values;
    out.write_int32(face_section_packet_version);
    out.write_uint8(state.section_on ? 1 : 0);
    out.write_int32(static_cast<int32_t>(saved_values.size()));
    for (const std::vector<int>& values : saved_values) {
        out.write_int32(static_cast<int32_t>(values.size()));
        for (int v : values)
            out.write_int32(v);
    }
}

bool TorvaneModeEditFace::read_section_values(ZRStream& in, int64_t length, std::string& error)
{
    // On failure both the document's state and the mode's copy stay as they were.
    if (!read_section_values(inq_state(), in, length, error))
        return false;
    section_on = inq_state().section_on;
    return true;
}

bool TorvaneModeEditFace::read_section_values(TorvaneDocument& document, ZRStream& in, int64_t length,
                                             std::string& error)
{
    // Reads into a document without touching any mode's section_on; a mode takes the state over in
    // reset.
    return read_section_values(document.inq_face_state(), in, length, error);
}

// Reads into local variables and hands them to the state only at the very end, so a payload
// refused halfway leaves the state as it was. The error text then says what was wrong.
bool TorvaneModeEditFace::read_section_values(TorvaneDocument::FaceState& state, ZRStream& in, int64_t length,
                                             std::string& error)
{
    const int64_t vector_length = static_cast<int64_t>(face_sliders().size() + checkbox_table.size());
    int32_t version = 0;
    uint8_t on = 0;
    int32_t persons = 0;
    // The 9 bytes are the version, the state and the person count. The length is tested first, so
    // nothing is read from a payload too short for them.
    if (length < 9 || !in.read_int32(version) || !in.read_uint8(on) || !in.read_int32(persons)) {
        error = "the payload ends before its person count";
        return false;
    }
    if (version != face_section_packet_version) {
        error = "face section values of version " + std::to_string(version) + " are not known";
        return false;
    }
    if (on > 1) {
        error = "the section state " + std::to_string(on) + " is neither on nor off";
        return false;
    }
    int64_t left = length - 9;
    // Each person takes at least the 4 bytes of a count, so 40 remaining bytes allow at most 10
    // people. Checking this first keeps a damaged count from asking for a huge vector below.
    if (persons < 0 || persons > left / 4) {
        error = "a count of " + std::to_string(persons) + " persons is more than the payload holds";
        return false;
    }
    std::vector<std::vector<int>> read(static_cast<std::size_t>(persons));
    for (int32_t p = 0; p < persons; ++p) {
        int32_t count = 0;
        // The remaining length is tested before the stream is read, since the stream may go on
        // with other data after this payload.
        if (left < 4 || !in.read_int32(count)) {
            error = "the payload ends inside person " + std::to_string(p);
            return false;
        }
        left -= 4;
        // A person has either no kept values or one for each slider and checkbox. A negative count
        // is turned away here too, which the cast in the resize below relies on.
        if (count != 0 && count != vector_length) {
            error = "person " + std::to_string(p) + " has " + std::to_string(count) + " values, not " +
                    std::to_string(vector_length);
            return false;
        }
        // Counted in 64 bits, and checked before the vector is sized.
        if (int64_t(count) * 4 > left) {
            error = "the payload ends inside person " + std::to_string(p);
            return false;
        }
        std::vector<int>& values = read[static_cast<std::size_t>(p)];
        values.resize(static_cast<std::size_t>(count));
        for (int& v : values) {
            int32_t value = 0;
            if (!in.read_int32(value)) {
                error = "the payload ends inside person " + std::to_string(p);
                return false;
            }
            v = value;
        }
        left -= int64_t(count) * 4;
    }
    // Leftover bytes mean that the length and the counts disagree, so the whole payload is
    // refused.
    if (left != 0) {
        error = "the payload holds " + std::to_string(left) + " bytes after the last person";
        return false;
    }
    // Reached only when each byte has been accounted for; values and state change together.
    state.saved_values = std::move(read);
    state.section_on = on != 0;
    return true;
}
