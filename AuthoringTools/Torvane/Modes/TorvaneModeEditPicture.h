#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/PictureAdjustmentParameter.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <string>
#include <vector>

class QTimer;
class TorvaneSignals;
class TorvaneSliderModel;
class ZRStream;
class ZWStream;

namespace BodySculpting {
class BodyModelProject;
class ImageAdjuster;
} // namespace BodySculpting

// The editing mode of the whole picture's colour and tone ("EDIT_PICTURE", right canvas;
// QML reaches it as picture_mode and its section as "picture"). Its twelve sliders are
// the twelve parameters of the image manipulator's picture adjuster (ImageAdjuster): a
// slider position in [0, 1] is the parameter's place between its minimum and maximum.
//
// While the mode is active the working image holds the retexturing and face effects but
// not the adjustments; each display update renders the visible part of the photograph
// and adjusts it in place, so a slider move shows at once without rebuilding the working
// image. The before/after animation and leaving the mode rebuild the working image with
// the adjustments.
//
// Every slider move is an undo step (CommandPictureMoveSlider; one drag of one slider is
// one step); the section switch (CommandPictureSectionOnOff) puts every slider at its
// default and keeps the parameters, which come back when the section is switched on. The
// kept parameters belong to the document: a new or closed document empties them, and a
// document saved with the section off keeps them in a packet of its own
// (picture_section_packet) and reopens with the section off.
class TorvaneModeEditPicture : public TorvaneModeEditBase
{
    Q_OBJECT
    // The sliders for the section's QML, their values the adjuster's.
    Q_PROPERTY(QObject* sliderModel READ inq_slider_model CONSTANT)

public:
    // The section's handle in the interface.
    static constexpr const char* section_handle = "picture";
    // The packet type of the kept parameters in a project file: version (int32, 1), the
    // section-on flag (one byte), the number of values (int32), then each parameter's
    // value (float) in parameter order.
    static constexpr int picture_section_packet = 0x2700;
    static constexpr int picture_section_packet_version = 1;

    // One slider: the QML name, its label and where a double click puts it back.
    struct PictureSlider {
        const char* name;
        const char* label;
        double default_position;
    };
    // The twelve sliders, indexed by the adjuster's parameter index.
    static const std::vector<PictureSlider>& picture_sliders();

    explicit TorvaneModeEditPicture(TorvaneMain* main_in);
    ~TorvaneModeEditPicture() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_picture); }
    // The editing overlays; the mode becomes active and shows its adjusted picture.
    void add_draws(TorvaneCanvasController* controller) override;
    // Says "analyzing image"; true when the image manipulator has (or can make) its
    // picture adjuster.
    bool init_for_project() override;
    // The kept parameters and the section's state stay only with the document they were
    // read with; otherwise they go back to the defaults and the section to on.
    void reset() override;
    // The whole photograph.
    OrvixVisionLib::VRect inq_default_view_rect() const override;
    void start_mode(const OrvixVisionLib::VString& argument) override;
    // Hands the canvas layout on to the tools and shape modes (and with both canvases to
    // the constraints and skin modes) and bakes the adjustments into the working image.
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    // The visible part of the photograph rendered, then adjusted in place.
    void update_display_image() override;
    // The working image with the adjustments for the animation's frames; the next display
    // update takes them out again.
    void start_animation() override;

    // ---- what QML calls -------------------------------------------------------------------
    // The user moved a slider to a position in [0, 1]: one undo step (a drag merges into
    // one). Nothing while the mode echoes values, for an unknown name, a position that is
    // not a number or without an image manipulator; positions outside [0, 1] are held to it.
    Q_INVOKABLE void slider_changed(QString slider_name, double value);
    // The header switch: one undo step while a document is open; the section-on flag
    // follows in every case.
    Q_INVOKABLE void set_section_on_from_qml(bool section_on_in);
    // The sliders for QML: {name, label, position (the default)}, in parameter order.
    Q_INVOKABLE QVariantList inq_slider_table() const;
    // The same sliders as the list model the section shows.
    QObject* inq_slider_model() const;
    // The adjuster's slider position of the named parameter (its default position for an
    // unknown name or without an adjuster).
    Q_INVOKABLE double inq_slider_position(QString slider_name);

    // ---- for the commands and the project files ------------------------------------------
    // The image manipulator's picture adjuster; null without a project or original pixels.
    BodySculpting::ImageAdjuster* inq_adjuster();
    // The parameter index of a slider name; -1 for an unknown name.
    static int inq_index_of(const QString& slider_name);
    // The adjuster's slider position of a parameter (0 without an adjuster).
    double inq_parameter_position(int index);
    // The adjuster's parameters now (the defaults without an adjuster).
    std::vector<BodySculpting::PictureAdjustmentParameter> inq_parameters();
    // Sets the section-on flag and tells QML (under the guard).
    void set_section_on(bool on);
    // Sends every slider's position (setSlider) under the guard.
    void update_qml_controls();
    // One parameter takes the position; the display follows and QML is told.
    void set_parameter_position(int index, double position);
    // The adjuster takes a copy of the parameters; the display follows and QML is told.
    void set_parameters(const std::vector<BodySculpting::PictureAdjustmentParameter>& parameters);
    // The parameters the section had when it was last switched off (the defaults when it
    // never was).
    const std::vector<BodySculpting::PictureAdjustmentParameter>& inq_saved_parameters() const
    {
        return inq_state().saved_parameters;
    }
    void set_saved_parameters(const std::vector<BodySculpting::PictureAdjustmentParameter>& parameters);

    // A display update is waiting for the event loop (moves coalesce into one per pass).
    bool has_pending_display() const;
    bool has_pending_redraw() const override { return has_pending_display(); }
    // The waiting display update, now.
    void update_display_now();

    // The packet is written while the section is off.
    bool has_section_values_to_save() const { return !section_on; }
    void write_section_values(ZWStream& out) const;
    // The same for a document's picture state (the save's snapshot).
    static void write_section_values(const TorvaneDocument::PictureState& state, ZWStream& out);
    // Reads a picture_section_packet payload of `length` bytes: the kept parameters and
    // the section state. False, with the reason, when the payload is refused (another
    // version, a count beyond the payload, a value that is not a finite number inside its
    // parameter's range, bytes left over); nothing is changed then.
    bool read_section_values(ZRStream& in, int64_t length, std::string& error);
    // The same into a document not yet open (a project file being read).
    bool read_section_values(TorvaneDocument& document, ZRStream& in, int64_t length, std::string& error);

signals:
    void setSlider(QString slider_name_from_cpp, double slider_value_from_cpp);

private:
    // Asks for one display update in the next event-loop pass.
    void request_display();
    void rebuild_working_image(bool adjust);

    // The open document's picture state (the parameters kept when the section was last
    // switched off, and the section state); while none is open, the mode's own, which
    // every reset empties. The mode's section_on follows it.
    TorvaneDocument::PictureState& inq_state();
    const TorvaneDocument::PictureState& inq_state() const;
    void keep_section_on(bool on);
    static bool read_section_values(TorvaneDocument::PictureState& state, ZRStream& in, int64_t length,
                                    std::string& error);
    TorvaneDocument::PictureState detached_state;
    // Set when the animation starts: the next display update rebuilds the working image
    // without the adjustments.
    bool rebuild_without_adjustments = false;
    QTimer* display_timer = nullptr;
    TorvaneSliderModel* slider_model = nullptr;
};
