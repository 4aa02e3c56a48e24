#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandWarpingModesSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneShapeSliders.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderControl.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QRect>
#include <QTimer>
#include <QUndoStack>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

using OrvixVisionLib::report_diagnostic;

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
    }
    body_model_snapshot.reset();
}

bool TorvaneModeEditShape::update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                                     bool curves_changed, bool occlusions_changed)
{
    // Values made for another markup would reshape the new one wrongly.
    if (face_changed || gender_changed || vertices_changed || curves_changed || occlusions_changed)
        reset_slider_values();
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
        apply_shape_sliders(original, target, inq_slider_values());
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
