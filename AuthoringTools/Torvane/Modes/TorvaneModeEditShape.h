#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneShapeSliderPacket.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TorvaneSignals;
class TorvaneSliderControl;
class ZRStream;
class ZWStream;

namespace BodySculpting {
class BodyModelProject;
class BodyModels;
} // namespace BodySculpting

// The editing mode that reshapes the body with the shape sliders ("EDIT_SHAPE", right
// canvas). It keeps the slider tree (one TorvaneSliderControl per slider of
// shape_slider_definitions, parents with their sub-sliders) whose values make the current
// person's target body model from the original one (apply_shape_sliders); the image warper
// follows the target models, so the right canvas shows the reshaped photograph.
//
// A slider moved in the interface becomes a CommandShapeMoveSlider; its redo and undo set
// the value here, echo it to the interface and ask for a re-warp, which runs once per
// turn of the event loop however many values arrived meanwhile, so a drag never queues
// more work than one frame's. The section switch (CommandWarpingModesSectionOnOff) shows
// the unreshaped body while off and keeps the values.
//
// The values travel with the project (packet 0x2200, TorvaneShapeSliderPacket) and stay
// with their document: a reset with no document open, or a markup change under them,
// clears them.
class TorvaneModeEditShape : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    // The section's handle in the interface.
    static constexpr const char* section_handle = "shape";

    explicit TorvaneModeEditShape(TorvaneMain* main_in);
    ~TorvaneModeEditShape() override;

    QString inq_name() const override { return QStringLiteral("EDIT_SHAPE"); }

    void start_mode(const OrvixVisionLib::VString& argument) override;
    void reset() override;
    bool update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                   bool curves_changed, bool occlusions_changed) override;

    // ---- what QML calls -------------------------------------------------------
    // The user moved a slider: one undoable step (consecutive moves of one slider merge).
    // Ignored while the mode echoes values to the interface, while the section is off,
    // for an unknown name and for a value that is not a number; clamped to [-1, 1].
    Q_INVOKABLE void move_slider(QString name, double value);
    // The section's header switch: one undoable step when it changes the state.
    Q_INVOKABLE void set_section_on_from_qml(bool on);
    // The sliders the interface shows for one gender: top sliders in order, each a map
    // {name, title, children: [{name, title}, ...]}.
    Q_INVOKABLE QVariantList inq_slider_tree(bool female) const;
    Q_INVOKABLE double inq_slider_value(QString name) const;

    // ---- for the undo commands, the session and the project files --------------
    // Sets the value of the named slider, tells the interface and asks for a re-warp.
    void set_slider_value(const QString& name, double value);
    // Every value 0 (the empty slider vector); the interface is told. The targets are
    // left to the caller.
    void reset_slider_values();
    // Values by slider index (the order of shape_slider_definitions).
    std::vector<double> inq_slider_values() const;
    // The non-zero values by name, as the project file keeps them.
    std::vector<ShapeSliderEntry> inq_slider_entries() const;
    void write_slider_values(ZWStream& out) const;
    // Reads a 0x2200 payload of `length` bytes into the values (names the tree does not
    // know are reported and ignored). False, with the reason, when the payload is refused;
    // the values are then left as they were.
    bool read_slider_values(ZRStream& in, int64_t length, std::string& error);
    // Makes the current person's target model from the values now (or from the original
    // while the section is off) and redraws; a re-warp waiting for the event loop is done.
    void update_targets_now();
    bool has_pending_rewarp() const;
    // The body models as the tools mode last took them from the targets.
    BodySculpting::BodyModels& inq_body_model_snapshot();

public slots:
    // Off: the current person's target becomes the original (the unreshaped body); on: the
    // values reshape it again. The interface's switch follows.
    void set_section_on(bool on);

private:
    TorvaneSliderControl* find_slider(const QString& name) const;
    void send_sliders();
    void request_rewarp();
    TorvaneSignals* inq_hub() const;

    // Sends to the interface with the echo guard set (and then as it was).
    void send_guarded(const std::function<void()>& send);

    std::vector<std::unique_ptr<TorvaneSliderControl>> sliders;
    // The document the values belong to.
    const BodySculpting::BodyModelProject* values_project = nullptr;
    QTimer* rewarp_timer = nullptr;
    std::unique_ptr<BodySculpting::BodyModels> body_model_snapshot;
};
