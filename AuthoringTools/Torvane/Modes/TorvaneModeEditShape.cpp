#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSkeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandWarpingModesSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneShapeSliders.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderControl.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QMouseEvent>
#include <QRect>
#include <QTimer>
#include <QUndoStack>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VPoint2D;

namespace {

bool shown_for(ShapeSliderSet set, bool female)
{
    return set == ShapeSliderSet::both || (set == ShapeSliderSet::female) == female;
}

QVariantMap slider_entry(const ShapeSliderDefinition& d)
{
    QVariantMap m;
    m.insert(QStringLiteral("name"), QString::fromUtf8(d.name));
    m.insert(QStringLiteral("title"), QString::fromUtf8(d.title));
    return m;
}

} // namespace

TorvaneModeEditShape::TorvaneModeEditShape(TorvaneMain* main_in)
    : TorvaneModeEditBase(main_in), rewarp_timer(new QTimer(this))
{
    const std::vector<ShapeSliderDefinition>& definitions = shape_slider_definitions();
    sliders.reserve(definitions.size());
    for (const ShapeSliderDefinition& d : definitions) {
        const int parent = find_shape_slider(d.parent);
        TorvaneSliderControl* parent_control = parent >= 0 ? sliders[static_cast<std::size_t>(parent)].get() : nullptr;
        sliders.push_back(std::make_unique<TorvaneSliderControl>(QString::fromUtf8(d.name), parent_control));
    }
    rewarp_timer->setSingleShot(true);
    rewarp_timer->setInterval(0);
    connect(rewarp_timer, &QTimer::timeout, this, &TorvaneModeEditShape::update_targets_now);
}

TorvaneModeEditShape::~TorvaneModeEditShape() = default;

TorvaneSignals* TorvaneModeEditShape::inq_hub() const
{
    return main != nullptr ? main->inq_signals() : nullptr;
}

void TorvaneModeEditShape::start_mode(const OrvixVisionLib::VString& argument)
{
    TorvaneModeEditBase::start_mode(argument);
    if (TorvaneSignals* hub = inq_hub()) {
        send_guarded([this, hub] {
            emit hub->gotoQMLEditMode(inq_name());
            hub->update_shape_mode_gender();
            emit hub->showMessageAfterFirstMarkup();
            emit hub->setSectionOn(QString::fromLatin1(section_handle), section_on);
        });
        send_sliders();
    }
    // From now on the interface's moves are the user's.
    qml_echo_guard = false;
}

void TorvaneModeEditShape::send_guarded(const std::function<void()>& send)
{
    const bool was = qml_echo_guard;
    qml_echo_guard = true;
    send();
    qml_echo_guard = was;
}

void TorvaneModeEditShape::reset()
{
    TorvaneModeEditBase::reset();
    rewarp_timer->stop();
    section_on = true;
    // The values read with a document survive the reset that starts its session; with no
    // document, or another one, they go.
    const BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || project != values_project) {
        for (const auto& s : sliders)
            s->set_value(0.0);
        values_project = nullptr;
        clear_shape_bases();
    }
    body_model_snapshot.reset();
    drag_joint = -1;
    drag_base_at_press.reset();
}

bool TorvaneModeEditShape::update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                                     bool curves_changed, bool occlusions_changed)
{
    // Values made for another markup would reshape the new one wrongly.
    if (face_changed || gender_changed || vertices_changed || curves_changed || occlusions_changed) {
        reset_slider_values();
        clear_shape_bases();
    }
    return true;
}

// ---- QML -------------------------------------------------------------------------------------

void TorvaneModeEditShape::move_slider(QString name, double value)
{
    if (qml_echo_guard || !section_on || !std::isfinite(value))
        return;
    const TorvaneSliderControl* slider = find_slider(name);
    if (slider == nullptr) {
        report_diagnostic("TorvaneModeEditShape::move_slider -- no slider \"%s\"\n", name.toUtf8().constData());
        return;
    }
    value = std::clamp(value, -1.0, 1.0);
    if (value == slider->inq_value() || main == nullptr || main->inq_undo_stack() == nullptr)
        return;
    main->inq_undo_stack()->push(new CommandShapeMoveSlider(this, name, slider->inq_value(), value));
}

void TorvaneModeEditShape::set_section_on_from_qml(bool on)
{
    if (qml_echo_guard || on == section_on || main == nullptr || main->inq_undo_stack() == nullptr)
        return;
    main->inq_undo_stack()->push(new CommandWarpingModesSectionOnOff(this, on));
}

QVariantList TorvaneModeEditShape::inq_slider_tree(bool female) const
{
    const std::vector<ShapeSliderDefinition>& definitions = shape_slider_definitions();
    QVariantList tree;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const ShapeSliderDefinition& d = definitions[i];
        if (*d.parent != '\0' || !shown_for(d.set, female))
            continue;
        QVariantMap entry = slider_entry(d);
        QVariantList children;
        for (int child : shape_sub_sliders(static_cast<int>(i)))
            if (shown_for(definitions[static_cast<std::size_t>(child)].set, female))
                children.append(slider_entry(definitions[static_cast<std::size_t>(child)]));
        entry.insert(QStringLiteral("children"), children);
        tree.append(entry);
    }
    return tree;
}

double TorvaneModeEditShape::inq_slider_value(QString name) const
{
    const TorvaneSliderControl* slider = find_slider(name);
    return slider != nullptr ? slider->inq_value() : 0.0;
}

// ---- the values ------------------------------------------------------------------------------

TorvaneSliderControl* TorvaneModeEditShape::find_slider(const QString& name) const
{
    const int i = find_shape_slider(name.toStdString());
    return i >= 0 ? sliders[static_cast<std::size_t>(i)].get() : nullptr;
}

void TorvaneModeEditShape::set_slider_value(const QString& name, double value)
{
    TorvaneSliderControl* slider = find_slider(name);
    if (slider == nullptr)
        return;
    slider->set_value(value);
    values_project = inq_project();
    send_guarded([this, slider] { slider->send(inq_hub()); });
    if (session != nullptr && session->inq_project() != nullptr)
        session->set_modified(true);
    request_rewarp();
}

void TorvaneModeEditShape::reset_slider_values()
{
    rewarp_timer->stop();
    for (const auto& s : sliders)
        s->set_value(0.0);
    values_project = nullptr;
    send_sliders();
}

std::vector<double> TorvaneModeEditShape::inq_slider_values() const
{
    std::vector<double> values;
    values.reserve(sliders.size());
    for (const auto& s : sliders)
        values.push_back(s->inq_value());
    return values;
}

std::vector<ShapeSliderEntry> TorvaneModeEditShape::inq_slider_entries() const
{
    std::vector<ShapeSliderEntry> entries;
    for (const auto& s : sliders)
        if (s->inq_value() != 0.0)
            entries.push_back({s->inq_name().toStdString(), s->inq_value()});
    return entries;
}

void TorvaneModeEditShape::write_slider_values(ZWStream& out) const
{
    TorvaneShapeSliderPacket::write(out, inq_slider_entries());
}

bool TorvaneModeEditShape::read_slider_values(ZRStream& in, int64_t length, std::string& error)
{
    std::vector<ShapeSliderEntry> entries;
    if (!TorvaneShapeSliderPacket::read(in, length, entries, error))
        return false;
    for (const auto& s : sliders)
        s->set_value(0.0);
    for (const ShapeSliderEntry& e : entries) {
        TorvaneSliderControl* slider = find_slider(QString::fromStdString(e.name));
        if (slider == nullptr) {
            report_diagnostic("TorvaneModeEditShape::read_slider_values -- no slider \"%s\": its value is ignored\n",
                              e.name.c_str());
            continue;
        }
        slider->set_value(std::clamp(e.value, -1.0, 1.0));
    }
    values_project = inq_project();
    return true;
}

void TorvaneModeEditShape::send_sliders()
{
    TorvaneSignals* hub = inq_hub();
    if (hub == nullptr)
        return;
    send_guarded([this, hub] {
        for (const auto& s : sliders) {
            s->set_disabled(!section_on);
            s->send(hub);
        }
    });
}

// ---- the re-warp -----------------------------------------------------------------------------

void TorvaneModeEditShape::request_rewarp()
{
    if (!rewarp_timer->isActive())
        rewarp_timer->start();
}

bool TorvaneModeEditShape::has_pending_rewarp() const
{
    return rewarp_timer->isActive();
}

void TorvaneModeEditShape::update_targets_now()
{
    rewarp_timer->stop();
    BodySculpting::BodyModelProject* project = inq_project();
    const int person = session != nullptr ? session->inq_current_person() : -1;
    if (project == nullptr || person < 0 || person >= project->inq_no_body_models() ||
        person >= project->inq_no_target_body_models())
        return;
    const BodySculpting::BodyModel& original = *project->inq_body_model(static_cast<unsigned>(person));
    BodySculpting::BodyModel& target = *project->inq_target_body_model(static_cast<unsigned>(person));
    if (section_on)
        apply_shape_sliders(*inq_shape_base(person), target, inq_slider_values());
    else
        target = original;
    // Only the current mode of the right canvas draws.
    if (canvas != nullptr) {
        update_display_image();
        canvas->refresh(QRect());
    }
}

void TorvaneModeEditShape::set_section_on(bool on)
{
    section_on = on;
    if (TorvaneSignals* hub = inq_hub())
        send_guarded([hub, on] { emit hub->setSectionOn(QString::fromLatin1(section_handle), on); });
    send_sliders();
    if (session != nullptr && session->inq_project() != nullptr)
        session->set_modified(true);
    update_targets_now();
}

BodySculpting::BodyModels& TorvaneModeEditShape::inq_body_model_snapshot()
{
    if (!body_model_snapshot)
        body_model_snapshot = std::make_unique<BodySculpting::BodyModels>(inq_project());
    return *body_model_snapshot;
}

// ---- joint drags -----------------------------------------------------------------------------

const BodySculpting::BodyModel* TorvaneModeEditShape::inq_shape_base(int person) const
{
    const BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || person < 0 || person >= project->inq_no_body_models())
        return nullptr;
    const std::size_t p = static_cast<std::size_t>(person);
    if (p < shape_bases.size() && shape_bases[p])
        return shape_bases[p].get();
    return project->inq_body_model(static_cast<unsigned>(person));
}

void TorvaneModeEditShape::set_shape_base(int person, const BodySculpting::BodyModel& model)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || person < 0 || person >= project->inq_no_body_models())
        return;
    const std::size_t p = static_cast<std::size_t>(person);
    if (shape_bases.size() <= p)
        shape_bases.resize(p + 1);
    shape_bases[p] = std::make_unique<BodySculpting::BodyModel>(model, project);
    values_project = project;
    if (session != nullptr && session->inq_project() != nullptr)
        session->set_modified(true);
    request_rewarp();
}

void TorvaneModeEditShape::clear_shape_bases()
{
    shape_bases.clear();
}

void TorvaneModeEditShape::mouse_press_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_press_event(event);
    drag_joint = -1;
    drag_base_at_press.reset();
    if (skeleton_edit_draw != nullptr && skeleton_edit_draw->inq_over_joint())
        start_joint_drag(skeleton_edit_draw->active_joint);
}

void TorvaneModeEditShape::start_joint_drag(int joint)
{
    BodySculpting::BodyModelProject* project = inq_project();
    const int person = session != nullptr ? session->inq_current_person() : -1;
    if (!section_on || skeleton_edit_draw == nullptr || !skeleton_edit_draw->visible || joint < 0 ||
        project == nullptr || inq_shape_base(person) == nullptr || person >= project->inq_no_target_body_models())
        return;
    // The models as they are before the drag.
    if (BodySculpting::BodyModels* targets = project->inq_target_body_models())
        inq_body_model_snapshot() = *targets;
    drag_joint = joint;
    drag_person = person;
    drag_start = project->inq_target_body_model(static_cast<unsigned>(person))
                     ->inq_skeleton()
                     .inq_vertex_position(static_cast<unsigned>(joint));
    drag_base_at_press = std::make_unique<BodySculpting::BodyModel>(*inq_shape_base(person), project);
}

bool TorvaneModeEditShape::follow_joint_drag()
{
    if (drag_joint < 0 || !drag_base_at_press || skeleton_edit_draw == nullptr || !skeleton_edit_draw->dragging)
        return false;
    const VPoint2D q = skeleton_edit_draw->inq_working_skeleton().inq_vertex_position(static_cast<unsigned>(drag_joint));
    BodySculpting::BodyModel moved(*drag_base_at_press, inq_project());
    const VPoint2D was = moved.inq_skeleton().inq_vertex_position(static_cast<unsigned>(drag_joint));
    moved.inq_skeleton().set_vertex_position(static_cast<unsigned>(drag_joint),
                                             VPoint2D(was.x + q.x - drag_start.x, was.y + q.y - drag_start.y));
    // The curves keep their distances from their bones.
    moved.update_curves(false);
    set_shape_base(drag_person, moved);
    return true;
}

void TorvaneModeEditShape::mouse_move_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_move_event(event);
    // A joint grabbed by a press the mode saw before the pointer hovered over it (the
    // canvas picks at the press, after the mode): its drag starts at the first move, the
    // target still as it was at the press.
    if (drag_joint < 0 && skeleton_edit_draw != nullptr && skeleton_edit_draw->inq_grabbed() && event != nullptr &&
        (event->buttons() & (Qt::LeftButton | Qt::RightButton)) != 0)
        start_joint_drag(skeleton_edit_draw->inq_grabbed_joint());
    if (drag_joint < 0 || skeleton_edit_draw == nullptr || !skeleton_edit_draw->dragging || draw_canvas == nullptr ||
        event == nullptr)
        return;
    // The drawer takes the pointer now; the controller hands it the same point after this.
    skeleton_edit_draw->drag_to(draw_canvas->inq_transform(), draw_canvas->map_to_image(*event), true);
    follow_joint_drag();
}

void TorvaneModeEditShape::finish_joint_drag()
{
    if (drag_joint < 0 || !drag_base_at_press)
        return;
    follow_joint_drag();
    const int joint = drag_joint;
    drag_joint = -1;
    std::unique_ptr<BodySculpting::BodyModel> before = std::move(drag_base_at_press);
    const VPoint2D q = skeleton_edit_draw != nullptr
                           ? skeleton_edit_draw->inq_working_skeleton().inq_vertex_position(static_cast<unsigned>(joint))
                           : drag_start;
    const BodySculpting::BodyModel* after = inq_shape_base(drag_person);
    if (after == nullptr)
        return;
    if (q.inq_dist(drag_start) <= 1.0 || main == nullptr || main->inq_undo_stack() == nullptr) {
        // Too small a move to be meant: the body stays as it was.
        set_shape_base(drag_person, *before);
        return;
    }
    main->inq_undo_stack()->push(new CommandShapeMoveSkeleton(this, drag_person, joint, q, *before, *after));
}

void TorvaneModeEditShape::mouse_release_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_release_event(event);
    finish_joint_drag();
}

void TorvaneModeEditShape::mouse_right_release_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_right_release_event(event);
    finish_joint_drag();
}
