#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"

#include <cstdint>
#include <functional>
#include <vector>

class TorvaneDrawFace;
class TorvaneDrawTutorialInstructions;

namespace OrvixVisionLib {
class VImage;
}

namespace OrvixFaceLib {
struct VFaceDetection;
}

// The markup stages of the face (stage 1, where the user clicks the face of the person
// to reshape) and of the gender (stage 2, where the male/female dialog is open). Started
// for a photograph without people. Shows the photograph washed out; its companion is the
// default left null mode; keys '2' and '3' are left to the caller.
//
// A click in stage 1 asks the face finder for the face there and adds that person
// (CommandMarkupFaceNew). The finder runs on the session's face job (inq_face_job), on a
// copy of the photograph's 8-bit pixels, while the window covers itself with progress and
// a Cancel; its answer is used only when it comes back to the same document, mode and
// stage, and clicks meanwhile are refused. When the finder finds none, the interface asks whether to mark
// a face there anyway (showMissedFaceBox; yes calls missed_face_and_confirmed). Without a
// face finder the user is told so once, and a square face box of an eighth of the
// photograph's shorter side is placed at the click for the user to fit. The person's face box is shown
// and can be dragged or resized by a corner (CommandMarkupFaceBox); a click in stage 1
// away from the box moves it there. The gender choice (CommandMarkupFaceGender) goes on
// to the body-model fitting.
class TorvaneModeMarkupFace : public TorvaneModeBase
{
    Q_OBJECT

public:
    // The faces the finder sees in the photograph (the project's 8-bit pixels, a copy of
    // its own) around an image point. Called on the face job's thread: it touches nothing
    // but its arguments, may report progress through the control and should return early
    // once the control says the job was cancelled (what it returns then is not used).
    using FaceFinder = std::function<std::vector<OrvixFaceLib::VFaceDetection>(
        const OrvixVisionLib::VImage& photograph, const OrvixVisionLib::VPoint2D& point,
        TorvaneBackgroundJob::Control& control)>;

    // The face box's colour and layer.
    static constexpr int face_box_layer = 20;

    explicit TorvaneModeMarkupFace(TorvaneMain* main_in);
    ~TorvaneModeMarkupFace() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::markup_face); }
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    void mouse_move_event(QMouseEvent* event) override;
    void mouse_press_event(QMouseEvent* event) override;
    void mouse_release_event(QMouseEvent* event) override;
    void view_changed() override;
    void reset() override;
    void start_mode(const OrvixVisionLib::VString& argument) override;

    // Set by the main object right after switching here: true in the first markup stage,
    // where the user chooses the person, false in the second.
    void set_choose_subject(bool choose) { choose_subject = choose; }
    bool inq_choose_subject() const { return choose_subject; }

    // The interface's answer to showMissedFaceBox: the user wants a face where no face
    // was found. Places the default box at the click that found none.
    Q_INVOKABLE void missed_face_and_confirmed();
    // The male/female dialog's choice for the current person, then on to the fitting
    // ("MARKUP_VIEW_MAYBE_ADJUST"). Nothing without a person.
    Q_INVOKABLE void set_gender_and_goto_model_fitting(bool female);

    // Without a finder (the default) the user places the face.
    void set_face_finder(FaceFinder finder) { face_finder = std::move(finder); }
    bool has_face_finder() const { return static_cast<bool>(face_finder); }
    // The finder is looking for the face under a click: further clicks are refused.
    bool inq_finding_face() const;
    // The face box of the current person on the canvas, repainted.
    void show_markup();
    // Null while the mode is not on its canvas.
    TorvaneDrawFace* inq_face_draw() const { return face_draw; }
    // The tutorial's instruction picture over the photograph while a tutorial's sample
    // session is marked up; null without one.
    TorvaneDrawTutorialInstructions* inq_instructions_draw() const { return instructions_draw; }
    // The box placed where the user clicked without a found face: a square of an eighth of
    // the photograph's shorter side (whole pixels) centred on the point, about the face of a
    // person standing the picture's height, easily enlarged for a head-and-shoulders picture.
    static OrvixVisionLib::VRect default_face_box(const OrvixVisionLib::VPoint2D& point, int image_width,
                                                  int image_height);

private:
    // The face under a click of stage 1 without a person.
    void locate_face(const OrvixVisionLib::VPoint2D& point);
    // The finder's answer on the GUI thread, for the click at point in the document of
    // that serial.
    void face_found(const std::vector<OrvixFaceLib::VFaceDetection>& faces, const OrvixVisionLib::VPoint2D& point,
                    uint64_t document_serial);
    // The finder failed (the reason given): the user places the face, as without one.
    void face_not_looked_for(const QString& reason, const OrvixVisionLib::VPoint2D& point, uint64_t document_serial);
    // This mode is still in stage 1 of that document without a person.
    bool still_choosing_at(uint64_t document_serial) const;
    void add_person(const OrvixFaceLib::VFaceDetection& face);
    OrvixVisionLib::VPoint2D image_point(QMouseEvent* event) const;

    bool choose_subject = false;
    FaceFinder face_finder;
    // Listed on (and owned by) the right drawing canvas while the mode is there.
    TorvaneDrawFace* face_draw = nullptr;
    TorvaneDrawTutorialInstructions* instructions_draw = nullptr;
    void add_tutorial_instructions();
    // The click the finder found no face at, until the user answers.
    OrvixVisionLib::VPoint2D missed_point;
    bool finder_absence_reported = false;
};
