#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/BodyModel/CurveSetDragWarp.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeConstrainCurve.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSkeleton.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandWarpingModesSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderControl.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderModel.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRect>
#include <QTimer>
#include <QUndoStack>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using BodySculpting::find_shape_slider;
using BodySculpting::shape_slider_definitions;
using BodySculpting::shape_sub_sliders;
using BodySculpting::ShapeSliderDefinition;
using BodySculpting::ShapeSliderSet;
using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

// What the interface shows for each slider, by slider name.
const std::pair<const char*, const char*> slider_titles[] = {
    {"arms", QT_TRANSLATE_NOOP("Sliders", "arms")},
    {"upper arms", QT_TRANSLATE_NOOP("Sliders", "upper arms")},
    {"lower arms", QT_TRANSLATE_NOOP("Sliders", "lower arms")},
    {"legs", QT_TRANSLATE_NOOP("Sliders", "legs")},
    {"thighs", QT_TRANSLATE_NOOP("Sliders", "thighs")},
    {"calves", QT_TRANSLATE_NOOP("Sliders", "calves")},
    {"bust", QT_TRANSLATE_NOOP("Sliders", "bust")},
    {"waist", QT_TRANSLATE_NOOP("Sliders", "waist")},
    {"hips", QT_TRANSLATE_NOOP("Sliders", "hips")},
    {"built", QT_TRANSLATE_NOOP("Sliders", "build")},
    {"belly", QT_TRANSLATE_NOOP("Sliders", "belly")},
    {"love handles", QT_TRANSLATE_NOOP("Sliders", "love handles")},
    {"stretch torso", QT_TRANSLATE_NOOP("Sliders", "torso length")},
    {"leg length", QT_TRANSLATE_NOOP("Sliders", "leg length")},
    {"hip height", QT_TRANSLATE_NOOP("Sliders", "hip height")},
    {"tilt hips", QT_TRANSLATE_NOOP("Sliders", "hip tilt")},
    {"widen shoulders", QT_TRANSLATE_NOOP("Sliders", "shoulder width")},
    {"stretch neck", QT_TRANSLATE_NOOP("Sliders", "neck length")},
    {"translate face", QT_TRANSLATE_NOOP("Sliders", "head position")},
    {"elbows", QT_TRANSLATE_NOOP("Sliders", "elbows")},
    {"left elbow", QT_TRANSLATE_NOOP("Sliders", "left elbow")},
    {"right elbow", QT_TRANSLATE_NOOP("Sliders", "right elbow")},
};

const char* title_of(const ShapeSliderDefinition& d)
{
    for (const auto& [name, title] : slider_titles)
        if (std::strcmp(name, d.name) == 0)
            return title;
    return d.name;
}

bool shown_for(ShapeSliderSet set, bool female)
{
    return set == ShapeSliderSet::both || (set == ShapeSliderSet::female) == female;
}

QVariantMap slider_entry(const ShapeSliderDefinition& d)
{
    QVariantMap m;
    m.insert(QStringLiteral("name"), QString::fromUtf8(d.name));
    m.insert(QStringLiteral("title"), QString::fromUtf8(title_of(d)));
    return m;
}

// How much of a local curve drag reaches a point at that distance from the grabbed one:
// all of it there, falling smoothly to nothing at the radius and beyond.
double local_drag_weight(double distance, double radius)
{
    if (!(radius > 0.0) || !(distance < radius))
        return 0.0;
    const double f = distance / radius;
    return (1.0 - f * f) * (1.0 - f * f);
}

// The set's current shape becomes its prior mean, so that it survives what reads the mean
// alone (the shape sliders' vectors), and the points placed since `placed` (the knots
// that held one then) go: they hold nothing the mean does not. The other placed points
// stay and still hold the shape where it is.
void keep_shape_in_mean(BodySculpting::BodyCurveSetPositioner& positioner, const std::vector<bool>& placed)
{
    const OrvixVisionLib::VCubicSplineMultCurve1DGauss& model = positioner.inq_model();
    const OrvixVisionLib::VArray knots = model.inq_knot_positions();
    OrvixVisionLib::VArray mean = positioner.inq_gaussian().inq_mean();
    for (int k = 0; k < mean.inq_no_elements() && k < knots.inq_no_elements(); ++k)
        mean(k) = knots(k);
    positioner.set_mean(mean);
    for (int i = 0; i < positioner.inq_no_curve_params(); ++i) {
        const int first = positioner.inq_first_knot(i);
        for (int j = 0; j < positioner.inq_no_spline_positions(i); ++j) {
            const int k = first + j;
            if (model.inq_constraint_set(k) && (k >= static_cast<int>(placed.size()) || !placed[static_cast<std::size_t>(k)]))
                positioner.clear_constraints(i, j, j);
        }
    }
    positioner.update_curves();
}

std::vector<bool> placed_knots(const BodySculpting::BodyCurveSetPositioner& positioner)
{
    std::vector<bool> placed(static_cast<std::size_t>(positioner.inq_model().inq_no_knots()));
    for (std::size_t k = 0; k < placed.size(); ++k)
        placed[k] = positioner.inq_model().inq_constraint_set(static_cast<int>(k));
    return placed;
}

// Bends curve `index` of the set locally so that it passes through the point: each of its
// knots moves across its bone by one amount times the local weight of where the knot was,
// measured from the grabbed point, the amount chosen so that the curve reaches the point's
// distance from the bone at the point's place along it. Knots beyond the radius keep their
// distances exactly, and so do the set's other curves. Points placed on the curve near the
// bend no longer hold it and go; the others stay. False when the point's place along the
// bone lies beyond the radius.
bool bend_curve_locally(BodySculpting::BodyCurveSet& set, int index, const VPoint2D& p, const VPoint2D& grab,
                        double radius)
{
    BodySculpting::BodyCurveSetPositioner& positioner = *set.inq_positioner();
    const BodySculpting::BodyCurve* curve = set.inq_curve(static_cast<unsigned>(index));
    if (!positioner.is_set_up() || curve == nullptr || index >= positioner.inq_no_curve_params())
        return false;
    const VPoint2D place = curve->inq_curve_coordinates(p);
    if (!place.valid)
        return false;
    const BodySculpting::BodyCurveParams& params = positioner.inq_curve_params()[static_cast<std::size_t>(index)];
    const int first = positioner.inq_first_knot(index);
    const int count = positioner.inq_no_spline_positions(index);
    const double t = std::clamp(place.x, 0.0, static_cast<double>(count - 1));
    const double d = std::clamp(place.y, 0.0, params.max_dist);

    // The set as it stands becomes its own prior mean, so that the points that stay hold
    // it where it is.
    keep_shape_in_mean(positioner, placed_knots(positioner));
    const OrvixVisionLib::VArray knots = positioner.inq_model().inq_knot_positions();
    OrvixVisionLib::VArray mean = positioner.inq_gaussian().inq_mean();
    OrvixVisionLib::VArray before(1, count);
    OrvixVisionLib::VArray weights(1, count);
    int nearest = count;
    int farthest = -1;
    for (int j = 0; j < count; ++j) {
        before(j) = knots(first + j);
        const VPoint2D at = curve->inq_point_at(VPoint2D(j, before(j)));
        weights(j) = at.valid ? local_drag_weight(at.inq_dist(grab), radius) : 0.0;
        if (weights(j) > 0.0) {
            nearest = std::min(nearest, j);
            farthest = j;
        }
    }
    // The curve between the knots is the natural spline through them, linear in them.
    const double reach = OrvixVisionLib::VCubicSplineCurve1D(weights, false).inq_position(t);
    if (farthest < 0 || !(reach > 0.05))
        return false;
    const double amount = (d - OrvixVisionLib::VCubicSplineCurve1D(before, false).inq_position(t)) / reach;
    for (int j = 0; j < count; ++j)
        mean(first + j) = before(j) + amount * weights(j);
    positioner.set_mean(mean);
    // Also the points that hold a knot next to the bend (a point belongs to the knot below it).
    positioner.clear_constraints(index, nearest - 1, farthest + 1);
    return true;
}

// The model's vector with each set's placed points taken into its prior: the body as it
// lies, which is what the sliders reshape.
OrvixVisionLib::VArray lying_vector(const BodySculpting::BodyModel& model)
{
    BodySculpting::BodyModel lying(model);
    lying.refit_curve_sets();
    return BodySculpting::BodyModelVectoriser().inq_vector(lying);
}

// The model as it lies with the change added to its vector (of the same length).
BodySculpting::BodyModel with_change(const BodySculpting::BodyModel& model, const std::vector<double>& change)
{
    BodySculpting::BodyModel changed(model);
    changed.refit_curve_sets();
    const BodySculpting::BodyModelVectoriser vectoriser;
    OrvixVisionLib::VArray v = vectoriser.inq_vector(changed);
    for (int r = 0; r < v.inq_no_elements() && r < static_cast<int>(change.size()); ++r)
        v(r) += change[static_cast<std::size_t>(r)];
    vectoriser.apply_vector(changed, v);
    return changed;
}

// Below this an edit and its undo count as having cancelled out (rounding in the sums).
constexpr double carried_rounding = 1e-9;

double largest(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

} // namespace

TorvaneModeEditShape::TorvaneModeEditShape(TorvaneMain* main_in)
    : TorvaneModeEditBase(main_in), rewarp_timer(new QTimer(this)),
      shape_sliders(std::make_unique<BodySculpting::BodyShapeSliders>())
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

    // The list model: each top slider followed by its sub-sliders; the female set first.
    std::vector<TorvaneSliderRow> rows;
    const auto add_row = [&](int index) {
        const ShapeSliderDefinition& d = definitions[static_cast<std::size_t>(index)];
        TorvaneSliderRow row;
        row.name = QString::fromUtf8(d.name);
        row.title = title_of(d);
        row.from = -1.0;
        row.to = 1.0;
        row.origin = 0.0;
        row.parent = QString::fromUtf8(d.parent);
        row.in_first_set = shown_for(d.set, true);
        row.in_second_set = shown_for(d.set, false);
        rows.push_back(row);
        slider_model_rows.push_back(index);
    };
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (*definitions[i].parent != '\0')
            continue;
        add_row(static_cast<int>(i));
        for (int child : shape_sub_sliders(static_cast<int>(i)))
            add_row(child);
    }
    TorvaneSliderModel::Source source;
    source.value_of = [this](int row) { return inq_value_at(static_cast<std::size_t>(slider_model_rows[static_cast<std::size_t>(row)])); };
    source.move = [this](int row, double value) {
        move_slider(QString::fromUtf8(shape_slider_definitions()[static_cast<std::size_t>(slider_model_rows[static_cast<std::size_t>(row)])].name), value);
    };
    source.enabled_of = [this](int) { return section_on; };
    slider_model = new TorvaneSliderModel("Sliders", std::move(rows), std::move(source), this);
    // The set of the current person's gender, and the sub-sliders folded away when a
    // session starts.
    if (TorvaneSignals* hub = inq_hub()) {
        connect(hub, &TorvaneSignals::setShapeModeGender, slider_model, &TorvaneSliderModel::show_first_set);
        connect(hub, &TorvaneSignals::setShapeModeGender, this, &TorvaneModeEditShape::sectionDescriptionChanged);
        connect(hub, &TorvaneSignals::closeSliderHierarchy, slider_model, &TorvaneSliderModel::close_all);
    }
}

TorvaneModeEditShape::~TorvaneModeEditShape() = default;

void TorvaneModeEditShape::start_mode(const OrvixVisionLib::VString& argument)
{
    TorvaneModeEditBase::start_mode(argument);
    if (TorvaneSignals* hub = inq_hub()) {
        echo([this, hub] {
            emit hub->gotoQMLEditMode(inq_name());
            hub->update_shape_mode_gender();
            emit hub->setSectionOn(QString::fromLatin1(section_handle), section_on);
        });
        send_sliders();
    }
    // From now on the interface's moves are the user's.
    qml_echo_guard = false;
    // Bases read with the project were made on the originals it holds.
    if (const BodySculpting::BodyModelProject* project = inq_project())
        for (int person = 0; person < project->inq_no_body_models(); ++person)
            note_base_reference(person);
}

void TorvaneModeEditShape::reset()
{
    TorvaneModeEditBase::reset();
    rewarp_timer->stop();
    section_on = true;
    // The values belong to the open document, which keeps them across the reset that
    // starts its session; those kept while none was open go.
    detached_state.clear();
    body_model_snapshot.reset();
    drag_joint = -1;
    drag_curve = -1;
    drag_base_at_press.reset();
}

bool TorvaneModeEditShape::update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                                     bool curves_changed, bool occlusions_changed)
{
    // The slider values are relative to the body they reshape, so they reshape the
    // corrected markup as they did the old one; so do the joints and curves dragged in
    // this section, carried over as changes of the body. A changed gender shows the other
    // set of sliders, whose values would go on acting unseen: those values go, and the
    // body of the other gender has other curves for the drags.
    if (gender_changed) {
        reset_slider_values();
    } else if (face_changed || vertices_changed || curves_changed || occlusions_changed) {
        carry_shape_bases_over_markup();
        request_rewarp();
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
    const double now = inq_slider_value(name);
    if (value == now || main == nullptr || main->inq_undo_stack() == nullptr)
        return;
    main->inq_undo_stack()->push(new CommandShapeMoveSlider(this, name, now, value));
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

QObject* TorvaneModeEditShape::inq_slider_model() const
{
    return slider_model;
}

QString TorvaneModeEditShape::inq_section_description() const
{
    // The section list's description names the women's sliders; a man's set has others.
    static const char* const men =
        QT_TRANSLATE_NOOP("Sections", "Reshape the body with sliders: build, belly, love handles, legs, arms and more.");
    const TorvaneSectionRow* row = TorvaneSectionRegistry::find_by_handle(QString::fromLatin1(section_handle));
    const bool women = slider_model == nullptr || slider_model->inq_first_set_shown();
    return QCoreApplication::translate("Sections", women && row != nullptr ? row->description : men);
}

double TorvaneModeEditShape::inq_slider_value(QString name) const
{
    const int i = find_shape_slider(name.toStdString());
    return i >= 0 ? inq_value_at(static_cast<std::size_t>(i)) : 0.0;
}

// ---- the values ------------------------------------------------------------------------------

TorvaneSliderControl* TorvaneModeEditShape::find_slider(const QString& name) const
{
    const int i = find_shape_slider(name.toStdString());
    return i >= 0 ? sliders[static_cast<std::size_t>(i)].get() : nullptr;
}

TorvaneDocument::ShapeState& TorvaneModeEditShape::inq_state()
{
    TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_shape_state() : detached_state;
}

const TorvaneDocument::ShapeState& TorvaneModeEditShape::inq_state() const
{
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_shape_state() : detached_state;
}

double TorvaneModeEditShape::inq_value_at(std::size_t index) const
{
    const std::vector<double>& values = inq_state().slider_values;
    return index < values.size() ? values[index] : 0.0;
}

void TorvaneModeEditShape::set_value_at(std::size_t index, double value)
{
    std::vector<double>& values = inq_state().slider_values;
    if (values.size() < sliders.size())
        values.resize(sliders.size(), 0.0);
    if (index < values.size())
        values[index] = value;
}

void TorvaneModeEditShape::set_slider_value(const QString& name, double value)
{
    const int i = find_shape_slider(name.toStdString());
    if (i < 0)
        return;
    TorvaneSliderControl* slider = sliders[static_cast<std::size_t>(i)].get();
    set_value_at(static_cast<std::size_t>(i), value);
    slider->set_value(value);
    echo([this, slider] { slider->send(inq_hub()); });
    slider_model->refresh(name);
    if (session != nullptr && session->inq_project() != nullptr)
        session->set_modified(true);
    request_rewarp();
}

void TorvaneModeEditShape::reset_slider_values()
{
    rewarp_timer->stop();
    inq_state().slider_values.clear();
    // The drags are edits too: a reset body must not come back with the next slider
    // move or the next save.
    clear_shape_bases();
    send_sliders();
}

std::vector<double> TorvaneModeEditShape::inq_slider_values() const
{
    std::vector<double> values;
    values.reserve(sliders.size());
    for (std::size_t i = 0; i < sliders.size(); ++i)
        values.push_back(inq_value_at(i));
    return values;
}

std::vector<ShapeSliderEntry> TorvaneModeEditShape::inq_slider_entries() const
{
    std::vector<ShapeSliderEntry> entries;
    for (std::size_t i = 0; i < sliders.size(); ++i)
        if (inq_value_at(i) != 0.0)
            entries.push_back({sliders[i]->inq_name().toStdString(), inq_value_at(i)});
    return entries;
}

void TorvaneModeEditShape::write_slider_values(ZWStream& out) const
{
    write_slider_values(inq_state(), inq_project(), out);
}

void TorvaneModeEditShape::write_slider_values(const TorvaneDocument& document, ZWStream& out)
{
    write_slider_values(document.inq_shape_state(), document.inq_project(), out);
}

void TorvaneModeEditShape::write_slider_values(const TorvaneDocument::ShapeState& state,
                                               const BodySculpting::BodyModelProject* project, ZWStream& out)
{
    // The non-zero values by name, in slider order.
    const std::vector<ShapeSliderDefinition>& definitions = shape_slider_definitions();
    std::vector<ShapeSliderEntry> entries;
    for (std::size_t i = 0; i < definitions.size() && i < state.slider_values.size(); ++i)
        if (state.slider_values[i] != 0.0)
            entries.push_back({definitions[i].name, state.slider_values[i]});
    // The bodies that drags made differ from the originals; a base that a drag and its
    // undo left as the original was is not written.
    const std::vector<std::unique_ptr<BodySculpting::BodyModel>>& shape_bases = state.shape_bases;
    std::vector<ShapeBaseEntry> bases;
    const int people = project != nullptr ? project->inq_no_body_models() : 0;
    for (std::size_t p = 0; p < shape_bases.size() && static_cast<int>(p) < people; ++p)
        if (shape_bases[p] &&
            !TorvaneShapeSliderPacket::same_body(*shape_bases[p], *project->inq_body_model(static_cast<unsigned>(p))))
            // Not owned: the packet is written before the base can change.
            bases.push_back({static_cast<int>(p),
                             std::shared_ptr<BodySculpting::BodyModel>(std::shared_ptr<void>(), shape_bases[p].get())});
    TorvaneShapeSliderPacket::write(out, entries, bases);
}

bool TorvaneModeEditShape::read_slider_values(ZRStream& in, int64_t length, std::string& error)
{
    return read_slider_values(inq_state(), inq_project(), in, length, error);
}

bool TorvaneModeEditShape::read_slider_values(TorvaneDocument& document, ZRStream& in, int64_t length,
                                              std::string& error)
{
    return read_slider_values(document.inq_shape_state(), document.inq_project(), in, length, error);
}

bool TorvaneModeEditShape::read_slider_values(TorvaneDocument::ShapeState& state,
                                              BodySculpting::BodyModelProject* project, ZRStream& in, int64_t length,
                                              std::string& error)
{
    std::vector<ShapeSliderEntry> entries;
    std::vector<ShapeBaseEntry> bases;
    if (!TorvaneShapeSliderPacket::read(in, length, project, entries, bases, error))
        return false;
    std::vector<std::unique_ptr<BodySculpting::BodyModel>>& shape_bases = state.shape_bases;
    shape_bases.clear();
    state.carried_edits.clear();
    for (const ShapeBaseEntry& b : bases) {
        const std::size_t p = static_cast<std::size_t>(b.person);
        if (shape_bases.size() <= p)
            shape_bases.resize(p + 1);
        shape_bases[p] = std::make_unique<BodySculpting::BodyModel>(*b.model, project);
    }
    state.slider_values.assign(sliders.size(), 0.0);
    for (const ShapeSliderEntry& e : entries) {
        const int i = find_shape_slider(e.name);
        if (i < 0 || static_cast<std::size_t>(i) >= sliders.size()) {
            report_diagnostic("TorvaneModeEditShape::read_slider_values -- no slider \"%s\": its value is ignored\n",
                              e.name.c_str());
            continue;
        }
        state.slider_values[static_cast<std::size_t>(i)] = std::clamp(e.value, -1.0, 1.0);
    }
    return true;
}

std::vector<ToolsEditsEntry> TorvaneModeEditShape::tools_edits_to_save(const TorvaneDocument::ShapeState& state,
                                                                       const BodySculpting::BodyModelProject* project)
{
    std::vector<ToolsEditsEntry> entries;
    const std::vector<std::vector<double>>& carried_edits = state.carried_edits;
    const int people = project != nullptr ? project->inq_no_body_models() : 0;
    for (std::size_t p = 0; p < carried_edits.size() && static_cast<int>(p) < people; ++p)
        if (!carried_edits[p].empty())
            entries.push_back({static_cast<int>(p), carried_edits[p]});
    return entries;
}

bool TorvaneModeEditShape::has_tools_edits(const TorvaneDocument::ShapeState& state,
                                           const BodySculpting::BodyModelProject* project)
{
    // Asked on every save and autosave: looks without copying the edits.
    const std::vector<std::vector<double>>& carried_edits = state.carried_edits;
    const std::size_t people = project != nullptr ? static_cast<std::size_t>(project->inq_no_body_models()) : 0;
    const std::size_t n = std::min(carried_edits.size(), people);
    return std::any_of(carried_edits.begin(), carried_edits.begin() + static_cast<std::ptrdiff_t>(n),
                       [](const auto& edits) { return !edits.empty(); });
}

bool TorvaneModeEditShape::has_tools_edits_to_save() const
{
    return has_tools_edits(inq_state(), inq_project());
}

bool TorvaneModeEditShape::has_tools_edits_to_save(const TorvaneDocument& document)
{
    return has_tools_edits(document.inq_shape_state(), document.inq_project());
}

void TorvaneModeEditShape::write_tools_edits(ZWStream& out) const
{
    TorvaneShapeSliderPacket::write_tools_edits(out, tools_edits_to_save(inq_state(), inq_project()));
}

void TorvaneModeEditShape::write_tools_edits(const TorvaneDocument& document, ZWStream& out)
{
    TorvaneShapeSliderPacket::write_tools_edits(out,
                                                tools_edits_to_save(document.inq_shape_state(), document.inq_project()));
}

bool TorvaneModeEditShape::read_tools_edits(ZRStream& in, int64_t length, std::string& error)
{
    return read_tools_edits(inq_state(), inq_project(), in, length, error);
}

bool TorvaneModeEditShape::read_tools_edits(TorvaneDocument& document, ZRStream& in, int64_t length,
                                            std::string& error)
{
    return read_tools_edits(document.inq_shape_state(), document.inq_project(), in, length, error);
}

bool TorvaneModeEditShape::read_tools_edits(TorvaneDocument::ShapeState& state,
                                            BodySculpting::BodyModelProject* project, ZRStream& in, int64_t length,
                                            std::string& error)
{
    std::vector<ToolsEditsEntry> entries;
    if (!TorvaneShapeSliderPacket::read_tools_edits(in, length, entries, error))
        return false;
    std::vector<std::vector<double>>& carried_edits = state.carried_edits;
    const int people = project != nullptr ? project->inq_no_body_models() : 0;
    for (ToolsEditsEntry& e : entries) {
        if (e.person >= people) {
            report_diagnostic("TorvaneModeEditShape::read_tools_edits -- the project has no person %d: its tools "
                              "edits are ignored\n",
                              e.person);
            continue;
        }
        // Rows of another body layout would be added to the wrong coordinates.
        const int rows = lying_vector(*project->inq_body_model(static_cast<unsigned>(e.person))).inq_no_elements();
        if (rows != static_cast<int>(e.change.size())) {
            report_diagnostic("TorvaneModeEditShape::read_tools_edits -- person %d has %d rows, the edits %d: they "
                              "are ignored\n",
                              e.person, rows, static_cast<int>(e.change.size()));
            continue;
        }
        const std::size_t p = static_cast<std::size_t>(e.person);
        if (carried_edits.size() <= p)
            carried_edits.resize(p + 1);
        carried_edits[p] = std::move(e.change);
    }
    return true;
}

void TorvaneModeEditShape::send_sliders()
{
    slider_model->refresh_all();
    TorvaneSignals* hub = inq_hub();
    if (hub == nullptr)
        return;
    echo([this, hub] {
        for (std::size_t i = 0; i < sliders.size(); ++i) {
            TorvaneSliderControl* s = sliders[i].get();
            s->set_value(inq_value_at(i));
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
    const std::size_t p = static_cast<std::size_t>(person);
    const std::vector<std::vector<double>>& carried_edits = inq_state().carried_edits;
    if (section_on)
        shape_sliders->apply(*inq_shape_base(person), target, inq_slider_values());
    else if (p < carried_edits.size() && !carried_edits[p].empty())
        target = with_change(original, carried_edits[p]);
    else
        target = original;
    // The reshaped body as the project file will keep it: the picture shown now is the
    // one a save and a reopening give back.
    BodySculpting::round_to_stored_form(target);
    // Only the current mode of the right canvas draws. The target's curves were made
    // anew: the curve drawers of whichever editing mode is shown (this one, or the tools
    // section after a slider was undone there) take them before the next paint, or they
    // would point at the freed ones.
    auto* shown = main != nullptr ? qobject_cast<TorvaneModeEditBase*>(main->inq_main_mode()) : nullptr;
    if (active) {
        if (canvas != nullptr) {
            update_display_image();
            refresh_overlays();
        }
    } else if (shown != nullptr && shown != this) {
        shown->update_display_image();
        shown->refresh_overlays();
    } else if (canvas != nullptr) {
        update_display_image();
        canvas->refresh(QRect());
    }
}

void TorvaneModeEditShape::set_section_on(bool on)
{
    section_on = on;
    if (TorvaneSignals* hub = inq_hub())
        echo([hub, on] { emit hub->setSectionOn(QString::fromLatin1(section_handle), on); });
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
    const std::vector<std::unique_ptr<BodySculpting::BodyModel>>& shape_bases = inq_state().shape_bases;
    if (p < shape_bases.size() && shape_bases[p])
        return shape_bases[p].get();
    return project->inq_body_model(static_cast<unsigned>(person));
}

void TorvaneModeEditShape::set_shape_base(int person, const BodySculpting::BodyModel& model)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || person < 0 || person >= project->inq_no_body_models())
        return;
    set_shape_base(person, std::make_unique<BodySculpting::BodyModel>(model, project));
}

void TorvaneModeEditShape::set_shape_base(int person, std::unique_ptr<BodySculpting::BodyModel> model)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (model == nullptr || project == nullptr || person < 0 || person >= project->inq_no_body_models())
        return;
    model->set_project(project);
    // The dragged body as the project file keeps it.
    BodySculpting::round_to_stored_form(*model);
    const std::size_t p = static_cast<std::size_t>(person);
    std::vector<std::unique_ptr<BodySculpting::BodyModel>>& shape_bases = inq_state().shape_bases;
    if (shape_bases.size() <= p)
        shape_bases.resize(p + 1);
    shape_bases[p] = std::move(model);
    note_base_reference(person);
    // Marked once: a drag sets the base at every move.
    if (session != nullptr && session->inq_project() != nullptr && !session->inq_modified())
        session->set_modified(true);
    request_rewarp();
}

void TorvaneModeEditShape::clear_shape_bases()
{
    inq_state().shape_bases.clear();
    inq_state().carried_edits.clear();
    inq_state().base_references.clear();
}

void TorvaneModeEditShape::note_base_reference(int person)
{
    BodySculpting::BodyModelProject* project = inq_project();
    TorvaneDocument::ShapeState& state = inq_state();
    const std::size_t p = static_cast<std::size_t>(person);
    if (project == nullptr || person < 0 || person >= project->inq_no_body_models() || p >= state.shape_bases.size() ||
        !state.shape_bases[p])
        return;
    if (state.base_references.size() <= p)
        state.base_references.resize(p + 1);
    if (!state.base_references[p])
        state.base_references[p] =
            std::make_unique<BodySculpting::BodyModel>(*project->inq_body_model(static_cast<unsigned>(person)), project);
}

void TorvaneModeEditShape::carry_shape_bases_over_markup()
{
    BodySculpting::BodyModelProject* project = inq_project();
    TorvaneDocument::ShapeState& state = inq_state();
    if (project == nullptr) {
        clear_shape_bases();
        return;
    }
    for (std::size_t p = 0; p < state.shape_bases.size(); ++p) {
        std::unique_ptr<BodySculpting::BodyModel>& base = state.shape_bases[p];
        std::unique_ptr<BodySculpting::BodyModel> reference =
            p < state.base_references.size() ? std::move(state.base_references[p]) : nullptr;
        if (!base)
            continue;
        const int person = static_cast<int>(p);
        if (!reference || person >= project->inq_no_body_models()) {
            base.reset();
            continue;
        }
        const OrvixVisionLib::VArray a = lying_vector(*reference);
        const OrvixVisionLib::VArray b = lying_vector(*base);
        const BodySculpting::BodyModel& original = *project->inq_body_model(static_cast<unsigned>(person));
        if (a.inq_no_elements() != b.inq_no_elements() ||
            lying_vector(original).inq_no_elements() != a.inq_no_elements()) {
            base.reset();
            continue;
        }
        std::vector<double> change(static_cast<std::size_t>(a.inq_no_elements()));
        for (std::size_t r = 0; r < change.size(); ++r)
            change[r] = b(static_cast<int>(r)) - a(static_cast<int>(r));
        if (largest(change) < carried_rounding) {
            base.reset();
            continue;
        }
        base = std::make_unique<BodySculpting::BodyModel>(with_change(original, change), project);
        BodySculpting::round_to_stored_form(*base);
    }
    state.base_references.clear();
    for (int person = 0; person < project->inq_no_body_models(); ++person)
        note_base_reference(person);
}

void TorvaneModeEditShape::carry_target_edit(const BodySculpting::BodyModels& from, const BodySculpting::BodyModels& to)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr)
        return;
    const int people =
        std::min({from.inq_no_body_models(), to.inq_no_body_models(), project->inq_no_body_models()});
    std::vector<std::unique_ptr<BodySculpting::BodyModel>>& shape_bases = inq_state().shape_bases;
    std::vector<std::vector<double>>& carried_edits = inq_state().carried_edits;
    for (int person = 0; person < people; ++person) {
        const OrvixVisionLib::VArray a = lying_vector(*from.inq(static_cast<unsigned>(person)));
        const OrvixVisionLib::VArray b = lying_vector(*to.inq(static_cast<unsigned>(person)));
        if (a.inq_no_elements() != b.inq_no_elements())
            continue;
        std::vector<double> change(static_cast<std::size_t>(a.inq_no_elements()));
        for (std::size_t r = 0; r < change.size(); ++r)
            change[r] = b(static_cast<int>(r)) - a(static_cast<int>(r));
        if (largest(change) == 0.0)
            continue;
        // The original's vector (a copy and a refit) only for the people the step changed.
        const OrvixVisionLib::VArray o = lying_vector(*project->inq_body_model(static_cast<unsigned>(person)));
        if (o.inq_no_elements() != a.inq_no_elements())
            continue;
        const std::size_t p = static_cast<std::size_t>(person);
        if (shape_bases.size() <= p)
            shape_bases.resize(p + 1);
        if (carried_edits.size() <= p)
            carried_edits.resize(p + 1);
        // The base as it lies plus the change: the sliders applied to it give the edited body.
        // As the project file keeps the base: the sliders reshape the same body after a
        // save and a reopening.
        BodySculpting::BodyModel base = with_change(*inq_shape_base(person), change);
        BodySculpting::round_to_stored_form(base);
        const OrvixVisionLib::VArray now = BodySculpting::BodyModelVectoriser().inq_vector(base);
        std::vector<double> from_original(change.size());
        for (std::size_t r = 0; r < change.size(); ++r)
            from_original[r] = now(static_cast<int>(r)) - o(static_cast<int>(r));
        // An edit and its undo leave the original, not a copy differing by rounding (which
        // would be saved as a dragged body).
        if (largest(from_original) < carried_rounding)
            shape_bases[p].reset();
        else
            shape_bases[p] = std::make_unique<BodySculpting::BodyModel>(base, project);
        note_base_reference(person);
        std::vector<double>& carried = carried_edits[p];
        carried.resize(change.size(), 0.0);
        for (std::size_t r = 0; r < change.size(); ++r)
            carried[r] += change[r];
        if (largest(carried) < carried_rounding)
            carried.clear();
    }
}

TorvaneModeEditShape::CarriedEdits TorvaneModeEditShape::inq_carried_edits() const
{
    CarriedEdits state;
    state.document = inq_document_serial();
    for (const std::unique_ptr<BodySculpting::BodyModel>& base : inq_state().shape_bases)
        state.bases.push_back(base ? std::make_shared<const BodySculpting::BodyModel>(*base) : nullptr);
    state.edits = inq_state().carried_edits;
    return state;
}

void TorvaneModeEditShape::set_carried_edits(const CarriedEdits& state)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || state.document == 0 || state.document != inq_document_serial())
        return;
    std::vector<std::unique_ptr<BodySculpting::BodyModel>>& shape_bases = inq_state().shape_bases;
    shape_bases.clear();
    for (const std::shared_ptr<const BodySculpting::BodyModel>& base : state.bases)
        shape_bases.push_back(base ? std::make_unique<BodySculpting::BodyModel>(*base, project) : nullptr);
    inq_state().carried_edits = state.edits;
    // Put back on the markup they were made on, which stands again.
    inq_state().base_references.clear();
    for (int person = 0; person < project->inq_no_body_models(); ++person)
        note_base_reference(person);
}

void TorvaneModeEditShape::carry_tools_step(CarriedStep& step, const BodySculpting::BodyModels& before,
                                            const BodySculpting::BodyModels& after, bool done)
{
    if (!done) {
        if (step.before)
            set_carried_edits(*step.before);
        else
            carry_target_edit(after, before);
    } else if (step.after) {
        set_carried_edits(*step.after);
    } else {
        carry_target_edit(before, after);
        step.after = inq_carried_edits();
    }
}

void TorvaneModeEditShape::mouse_press_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_press_event(event);
    drag_joint = -1;
    drag_curve = -1;
    drag_base_at_press.reset();
    drag_given_up = false;
    press_point = event != nullptr && draw_canvas != nullptr ? inq_pointer(*event) : VPoint2D();
    press_local = event != nullptr && (event->modifiers() & Qt::ShiftModifier) != 0;
    // The canvas grabbed the joint or curve under the pointer before this (joints win
    // over the curves under them): its drag starts here, from the body as it is now.
    if (skeleton_edit_draw != nullptr && skeleton_edit_draw->inq_grabbed())
        start_joint_drag(skeleton_edit_draw->inq_grabbed_joint());
    else if (press_point.valid)
        start_curve_drag(find_curve_draw(), press_point);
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
    auto moved = std::make_unique<BodySculpting::BodyModel>(*drag_base_at_press, inq_project());
    const VPoint2D was = moved->inq_skeleton().inq_vertex_position(static_cast<unsigned>(drag_joint));
    moved->inq_skeleton().set_vertex_position(static_cast<unsigned>(drag_joint),
                                              VPoint2D(was.x + q.x - drag_start.x, was.y + q.y - drag_start.y));
    // The curves keep their distances from their bones.
    moved->update_curves(false);
    set_shape_base(drag_person, std::move(moved));
    return true;
}

void TorvaneModeEditShape::mouse_move_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_move_event(event);
    if (event == nullptr)
        return;
    const bool held = (event->buttons() & (Qt::LeftButton | Qt::RightButton)) != 0;
    // A drag given up with Escape stays given up until the button comes up.
    if (drag_given_up)
        return;
    if (draw_canvas == nullptr)
        return;
    if (drag_curve >= 0) {
        if (held)
            follow_curve_drag(inq_pointer(*event));
        return;
    }
    // The canvas has moved the grabbed joint to the pointer.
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
    end_drag(event);
}

void TorvaneModeEditShape::mouse_right_release_event(QMouseEvent* event)
{
    TorvaneModeEditBase::mouse_right_release_event(event);
    end_drag(event);
}

void TorvaneModeEditShape::end_drag(QMouseEvent* event)
{
    if (std::exchange(drag_given_up, false))
        return;
    finish_joint_drag();
    if (event != nullptr && draw_canvas != nullptr)
        finish_curve_drag(inq_pointer(*event));
}

void TorvaneModeEditShape::key_press_event(QKeyEvent* event)
{
    if (event != nullptr && event->key() == Qt::Key_Escape) {
        cancel_drag();
        // The grabbed drawer lets go too (the key reaches the mode without passing the
        // canvas controller); otherwise it would keep following the pointer.
        if (canvas != nullptr && canvas->inq_controller() != nullptr)
            canvas->inq_controller()->handle_key_press(*event);
        else if (skeleton_edit_draw != nullptr && skeleton_edit_draw->dragging && draw_canvas != nullptr)
            skeleton_edit_draw->drag_cancel(draw_canvas->inq_transform());
    }
    TorvaneModeEditBase::key_press_event(event);
}

void TorvaneModeEditShape::cancel_drag()
{
    // Whatever the held button does next is ignored until it comes up.
    if (press_point.valid || drag_joint >= 0 || drag_curve >= 0)
        drag_given_up = true;
    if ((drag_joint < 0 && drag_curve < 0) || !drag_base_at_press)
        return;
    // A joint drag changes the body at every move, a curve drag once it has moved.
    const bool changed = drag_joint >= 0 || drag_moved;
    drag_joint = -1;
    drag_curve = -1;
    const std::unique_ptr<BodySculpting::BodyModel> before = std::move(drag_base_at_press);
    if (changed)
        set_shape_base(drag_person, *before);
}

// ---- curve drags -----------------------------------------------------------------------------

VPoint2D TorvaneModeEditShape::inq_pointer(const QMouseEvent& event) const
{
    // To the fraction of a pixel the event carries: a drag ends within a pixel of its
    // press when it is meant to change nothing.
    return VPoint2D(draw_canvas->inq_transform().inverted().map(event.localPos()));
}

VPoint2D TorvaneModeEditShape::to_shape_base(const VPoint2D& pointer)
{
    // The picture showed the targets as the snapshot holds them.
    BodySculpting::BodyModels& shown_models = inq_body_model_snapshot();
    const BodySculpting::BodyModel* shown = drag_person < shown_models.inq_no_body_models()
                                                ? shown_models.inq(static_cast<unsigned>(drag_person))
                                                : nullptr;
    if (shown == nullptr || !drag_base_at_press || drag_set >= shown->inq_no_curves())
        return pointer;
    const BodySculpting::BodyCurveSet& shown_set = *shown->inq_curve(static_cast<unsigned>(drag_set));
    const BodySculpting::BodyCurveSet& base_set = *drag_base_at_press->inq_curve(static_cast<unsigned>(drag_set));
    const BodySculpting::BodyCurve* shown_curve = shown_set.inq_curve(static_cast<unsigned>(drag_curve_in_set));
    const BodySculpting::BodyCurve* base_curve = base_set.inq_curve(static_cast<unsigned>(drag_curve_in_set));
    const VPoint2D place = shown_curve != nullptr ? shown_curve->inq_curve_coordinates(pointer) : VPoint2D();
    if (base_curve == nullptr || !place.valid)
        return pointer;
    // The sliders scale the curve's distance from its bone: the pointer's distance scales
    // back by what they made of the curve's own distance there.
    const double t = std::clamp(place.x, 0.0, static_cast<double>(shown_curve->inq_no_splines()));
    const int first = shown_set.inq_positioner()->inq_first_knot(drag_curve_in_set);
    const double shown_distance = shown_set.inq_positioner()->inq_model().inq_position(first + t);
    const double base_distance = base_set.inq_positioner()->inq_model().inq_position(first + t);
    const double scale = std::abs(shown_distance) > 1e-9 ? base_distance / shown_distance : 1.0;
    const VPoint2D p = base_curve->inq_point_at(VPoint2D(place.x, place.y * scale));
    return p.valid ? p : pointer;
}

int TorvaneModeEditShape::find_curve_draw() const
{
    for (std::size_t i = 0; i < curve_draws.size(); ++i) {
        const TorvaneDrawCurveSpline* draw = curve_draws[i];
        if (draw->visible && draw->dragging)
            return static_cast<int>(i);
    }
    return -1;
}

void TorvaneModeEditShape::start_curve_drag(int curve, const VPoint2D& pressed)
{
    BodySculpting::BodyModelProject* project = inq_project();
    const int person = session != nullptr ? session->inq_current_person() : -1;
    const BodySculpting::BodyModel* base = inq_shape_base(person);
    if (!section_on || curve < 0 || project == nullptr || base == nullptr ||
        person >= project->inq_no_target_body_models())
        return;
    // The drawers stand for the person's curves, set after set.
    const BodySculpting::BodyModel& target = *project->inq_target_body_model(static_cast<unsigned>(person));
    int set = 0;
    int in_set = curve;
    while (set < target.inq_no_curves() && in_set >= target.inq_curve(static_cast<unsigned>(set))->inq_no_curves())
        in_set -= target.inq_curve(static_cast<unsigned>(set++))->inq_no_curves();
    if (set >= target.inq_no_curves() || set >= base->inq_no_curves() ||
        in_set >= base->inq_curve(static_cast<unsigned>(set))->inq_no_curves())
        return;
    // The models as they are before the drag.
    if (BodySculpting::BodyModels* targets = project->inq_target_body_models())
        inq_body_model_snapshot() = *targets;
    drag_person = person;
    drag_curve = curve;
    drag_set = set;
    drag_curve_in_set = in_set;
    drag_moved = false;
    drag_base_at_press = std::make_unique<BodySculpting::BodyModel>(*base, project);
    drag_grab = to_shape_base(pressed);

    drag_local = press_local;
    drag_radius = 0.0;
    if (drag_local) {
        const auto* tools = main != nullptr ? qobject_cast<const TorvaneModeEditTools*>(
                                                  main->inq_mode(TorvaneModeId::edit_tools))
                                            : nullptr;
        drag_radius =
            tools != nullptr ? tools->inq_local_curve_radius() : TorvaneModeEditTools::default_local_curve_radius;
    } else if (BodySculpting::CurveSetDragWarp* warp = main != nullptr ? main->inq_curve_warp() : nullptr) {
        // The rest of the person follows the set's outline from where it is now.
        warp->reset();
        warp->prepare(image_frame(*project), *drag_base_at_press,
                      *drag_base_at_press->inq_curve(static_cast<unsigned>(set)));
    }
}

bool TorvaneModeEditShape::follow_curve_drag(const VPoint2D& pointer)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (drag_curve < 0 || !drag_base_at_press || project == nullptr)
        return false;
    const VPoint2D p = to_shape_base(pointer);
    // Every step starts from the body at the press, so only the last pointer counts.
    auto moved = std::make_unique<BodySculpting::BodyModel>(*drag_base_at_press, project);
    BodySculpting::BodyCurveSet* set = moved->inq_curve(static_cast<unsigned>(drag_set));
    BodySculpting::BodyCurve* curve = set->inq_curve(static_cast<unsigned>(drag_curve_in_set));
    TorvaneSessionInfo* info = main != nullptr ? main->inq_session_info() : nullptr;
    if (drag_local) {
        bend_curve_locally(*set, drag_curve_in_set, p, drag_grab, drag_radius);
        if (info != nullptr)
            info->add_event(VString("LocalCurveSet"), VString("CurveNo"), static_cast<double>(drag_curve), VString("x"),
                            pointer.x, VString("y"), pointer.y, VString("radius"), drag_radius);
    } else {
        BodySculpting::BodyCurveSetPositioner& positioner = *set->inq_positioner();
        const std::vector<bool> placed = placed_knots(positioner);
        positioner.set_image_point(p, curve, 1, 2, 0.0);
        // The sliders scale the dragged shape rather than being held by the pointer's point.
        keep_shape_in_mean(positioner, placed);
        if (BodySculpting::CurveSetDragWarp* warp = main != nullptr ? main->inq_curve_warp() : nullptr) {
            warp->propagate(image_frame(*project), *moved, *set);
        }
        if (info != nullptr)
            info->add_event(VString("CurveSet"), VString("CurveNo"), static_cast<double>(drag_curve), VString("x"),
                            pointer.x, VString("y"), pointer.y);
    }
    set_shape_base(drag_person, std::move(moved));
    drag_moved = true;
    return true;
}

void TorvaneModeEditShape::finish_curve_drag(const VPoint2D& pointer)
{
    if (drag_curve < 0 || !drag_base_at_press)
        return;
    const bool meant = pointer.inq_dist(press_point) > 1.0 && main != nullptr && main->inq_undo_stack() != nullptr;
    if (meant)
        follow_curve_drag(pointer);
    const int curve = drag_curve;
    drag_curve = -1;
    std::unique_ptr<BodySculpting::BodyModel> before = std::move(drag_base_at_press);
    const BodySculpting::BodyModel* after = inq_shape_base(drag_person);
    if (after == nullptr)
        return;
    if (!meant) {
        // Too small a move to be meant: the body stays as it was.
        if (drag_moved)
            set_shape_base(drag_person, *before);
        return;
    }
    main->inq_undo_stack()->push(new CommandShapeConstrainCurve(this, drag_person, curve, pointer, *before, *after));
}
