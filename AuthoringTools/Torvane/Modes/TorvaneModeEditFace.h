#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TorvaneSignals;
class TorvaneSliderModel;
class ZRStream;
class ZWStream;

namespace BodySculpting {
class BodyModelProject;
class FaceManipulator;
} // namespace BodySculpting

// The editing mode of the face ("EDIT_FACE", right canvas; QML reaches it as face_mode
// and its section as "face"). Ten sliders change the face through controls of the face
// editor, reached through the image manipulator's face manipulator: face shape, jaw,
// forehead, eye size, smile, skin smoothing, smoothing around the eyes, lighting contrast,
// modeling light and smokey eyes. A slider position x in [0, 1] becomes the control value
// trunc((H - lo) x + lo) between the control's minimum lo and its maximum H (three times
// the editor's maximum for the smile, which may go further than the editor offers).
//
// Every slider move is an undo step (CommandFaceMoveSlider; one drag of one slider is one
// step); the section switch (CommandFaceSectionOnOff) sets every control neutral and keeps
// the person's values, which come back when the section is switched on again. The kept
// values belong to the person and to the document: a new or closed document empties them,
// and a document saved with the section off keeps them in a packet of its own
// (face_section_packet) and reopens with the section off.
//
// Its left-canvas companion is TorvaneModeEditFaceMarkup, where the face's feature points
// are corrected; a moved point re-renders the face effects here through render_face.
//
// Without a face editor, or when the editor has not found every person's face, the
// section is disabled and unavailableText tells why.
class TorvaneModeEditFace : public TorvaneModeEditBase
{
    Q_OBJECT
    Q_PROPERTY(QString unavailableText READ inq_unavailable_text NOTIFY unavailableTextChanged)
    // The sliders for the section's QML, their values the current person's controls.
    Q_PROPERTY(QObject* sliderModel READ inq_slider_model CONSTANT)

public:
    // The section's handle in the interface.
    static constexpr const char* section_handle = "face";
    // The packet type of the kept values in a project file: version (int32, 1), the
    // section-on flag (one byte), the number of persons (int32), then for each person the
    // number of values (int32: 0 or the length of a value vector) and the values (int32).
    static constexpr int face_section_packet = 0x2600;
    static constexpr int face_section_packet_version = 1;
    // The control whose reach is three times the editor's maximum.
    static constexpr int smile_control = 1801;

    // One slider of the section: its name, the face editor's control and where QML puts
    // it when reset (0.5 for the sliders that slide from the centre).
    struct FaceSlider {
        const char* name;
        int control;
        double default_position;
    };
    // The ten sliders in name order: the order of every value vector.
    static const std::vector<FaceSlider>& face_sliders();

    explicit TorvaneModeEditFace(TorvaneMain* main_in);
    ~TorvaneModeEditFace() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_face); }
    // Its own left-canvas companion, TorvaneModeEditFaceMarkup, whose moved points
    // re-render the face effects here.
    void create_companion() override;
    // The editing overlays, then the face effects rendered.
    void add_draws(TorvaneCanvasController* controller) override;
    // "Markup" on the left, "After" on the right, in the section's colour.
    void update_canvas_titles() override;
    // Has the face editor find every person's face; disables the section when it cannot.
    // False without a face manipulator.
    bool init_for_project() override;
    // The view and the section's enabled state start afresh after a face or gender
    // change; then as init_for_project.
    bool update_for_markup_changes(bool face_changed, bool gender_changed, bool vertices_changed,
                                   bool curves_changed, bool occlusions_changed) override;
    // The view and the section's enabled state start afresh; the kept values and the
    // section's state stay only with the document they were read with.
    void reset() override;
    // Both canvases, but the right one alone in a tutorial.
    OrvixVisionLib::VString inq_default_canvas_visibility() const override;
    // The current face enlarged about its centre.
    OrvixVisionLib::VRect inq_default_view_rect() const override;
    void start_mode(const OrvixVisionLib::VString& argument) override;
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    // R repaints the overlays; any other key as the editing modes.
    void key_press_event(QKeyEvent* event) override;
    // The skeleton and curves are hidden, then the keyboard goes back to QML.
    void leave_event() override;
    void enter_event() override {}
    // The face section has no drags of its own: no override cursor, nothing moves.
    void mouse_move_event(QMouseEvent*) override {}
    void mouse_double_click_event(QMouseEvent*) override {}
    void mouse_release_event(QMouseEvent*) override {}

    // ---- what QML calls -------------------------------------------------------------------
    // The user moved a slider to a position in [0, 1]: one undo step (a drag merges into
    // one). Nothing while the mode echoes values, for an unknown name or a position that
    // is not a number; positions outside [0, 1] are held to it.
    Q_INVOKABLE void slider_changed(QString slider_name, double value);
    // The section has no check boxes: an unknown name changes nothing.
    Q_INVOKABLE void checkbox_changed(QString checkbox_name, bool checked);
    // The header switch (and the "face not frontal" box, negated): one undo step while a
    // document is open; the section-on flag follows in every case.
    Q_INVOKABLE void set_section_on_from_qml(bool section_on_in);
    // The sliders for QML: {name, control, position (the default), parent ("shape" for jaw
    // and forehead, else empty)}, in the section's display order.
    Q_INVOKABLE QVariantList inq_slider_table() const;
    // The same sliders as the list model the section shows.
    QObject* inq_slider_model() const;
    // The slider position of the named slider's current control value (its default
    // position for an unknown name or without a face manipulator).
    Q_INVOKABLE double inq_slider_position(QString slider_name);
    QString inq_unavailable_text() const { return unavailable_text; }

    // ---- for the commands, the companion and the project files ---------------------------
    // The image manipulator's face manipulator (made on first use); null without a project.
    BodySculpting::FaceManipulator* inq_face_manipulator();
    int inq_current_person() const;
    // The control id of a slider name; -1 for an unknown name.
    int inq_control_of(const QString& slider_name) const;
    // The control value of a slider position and back (0 when the control's reach is
    // empty).
    int inq_control_value_for(int control, double position);
    double inq_position_for(int control, double value);
    // The control's current value for the current person (0 without a face manipulator).
    int inq_control_value(int control);
    // The edits start again: every person's controls neutral, no kept values, the section
    // on; QML and the right canvas follow. No undo step (the caller's change holds it).
    void reset_face_values();
    // Sets the section-on flag, tells QML (under the guard) and the companion.
    void set_section_on(bool on);
    // Sends every slider's position (setSlider) under the guard.
    void update_qml_controls();
    // Sets one control of the person, then update_qml_controls. Undo steps name the person
    // they were made for, who need not be the current one any more.
    void set_control_value(int person, int control, int value);
    // Puts the person's slider values (the face manipulator's inq_slider_values) back
    // exactly, then as set_control_value.
    void restore_slider_values(int person, const std::map<int, int>& values);
    // After a step for a person who need not be the current one (an undo step made for
    // them): that person's face effects go into the working image first, drawn with their
    // face selected, then the current person's as render_and_display_qz_effects draws them.
    void render_and_display_person(int person);
    // Sets every control of the person from a value vector (slider order), then
    // update_qml_controls. A vector of another length sets nothing.
    void apply_control_values(int person, const std::vector<int>& values);
    // The current person's value vector: the controls' values now, or each control's
    // neutral value.
    std::vector<int> inq_section_values(bool neutral);
    // The values the current person had when the section was last switched off; empty
    // when it never was (switching on then applies the neutral values).
    std::vector<int> inq_saved_values() const;
    void set_saved_values(int person, const std::vector<int>& values);
    // Every person's kept values (index = person).
    const std::vector<std::vector<int>>& inq_all_saved_values() const { return inq_state().saved_values; }

    // The packet is written while the section is off.
    bool has_section_values_to_save() const { return !section_on; }
    void write_section_values(ZWStream& out) const;
    // The same for a document's face state (the save's snapshot).
    static void write_section_values(const TorvaneDocument::FaceState& state, ZWStream& out);
    // Reads a face_section_packet payload of `length` bytes: the kept values and the
    // section state. False, with the reason, when the payload is refused (another version,
    // counts beyond the payload or of another length than a value vector, bytes left over);
    // nothing is changed then.
    bool read_section_values(ZRStream& in, int64_t length, std::string& error);
    // The same into a document not yet open (a project file being read).
    bool read_section_values(TorvaneDocument& document, ZRStream& in, int64_t length, std::string& error);

signals:
    void setSlider(QString slider_name_from_cpp, double slider_value_from_cpp);
    void setCheckbox(QString checkbox_name_from_cpp, bool checkbox_value_from_cpp);
    void unavailableTextChanged(QString text);

public slots:
    // While the mode is active: the current person's face effects into the working image
    // and the right canvas's picture, then the canvas repainted.
    void render_and_display_qz_effects();

private:
    void reset_view_state();
    // After a change of another person's face: the current person's face is selected
    // again and its points go to the warper.
    void follow_current_face(int person);
    void set_unavailable_text(const QString& text);
    // The control's minimum and the top of its slider's reach.
    std::pair<double, double> inq_control_range(int control);

    // Slider name to control id, and the (empty) check-box table.
    std::map<QString, int> slider_table;
    std::map<QString, int> checkbox_table;
    // The open document's face state (the kept values and the section state); while none
    // is open, the mode's own, which every reset empties. The mode's section_on follows it.
    TorvaneDocument::FaceState& inq_state();
    const TorvaneDocument::FaceState& inq_state() const;
    void keep_section_on(bool on);
    bool read_section_values(TorvaneDocument::FaceState& state, ZRStream& in, int64_t length, std::string& error);
    TorvaneDocument::FaceState detached_state;
    QString unavailable_text;
    TorvaneSliderModel* slider_model = nullptr;
};
