/*
 * Turns slider positions into parameters of the image adjuster and shows the result on the visible
 * part of the photograph. A slider call becomes an undo command; the setters for the commands
 * write to the adjuster, ask for a display update and send the position back to QML.
 * qml_echo_guard keeps QML's answers to such signals from becoming new commands. While the mode is
 * active the working image carries no adjustments, since each display update applies them; the
 * animation and end_mode bake them in instead. The section flag and the kept parameters live in
 * the document's picture state, which is what the packet functions read and write.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Modes/CommandPictureMoveSlider.h"
#include "AuthoringTools/Torvane/Modes/CommandPictureSectionOnOff.h"
#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSliderModel.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QUndoStack>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

using BodySculpting::PictureAdjustmentParameter;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

// The order is a contract: a slider's place here is used directly as the adjuster's parameter
// index and as the row of the slider model. The list is built once, so references to it stay
// valid.
const std::vector<TorvaneModeEditPicture::PictureSlider>& TorvaneModeEditPicture::picture_sliders()
{
    // QT_TRANSLATE_NOOP only marks a label for translation in the context "Sliders"; the list
    // itself holds the untranslated text.
    static const std::vector<PictureSlider> sliders = {
        {"temperature", QT_TRANSLATE_NOOP("Sliders", "temperature"), 0.5},
        {"tint", QT_TRANSLATE_NOOP("Sliders", "tint"), 0.5},
        {"exposure", QT_TRANSLATE_NOOP("Sliders", "exposure"), 0.5},
        {"auto_levels", QT_TRANSLATE_NOOP("Sliders", "auto levels"), 0.0},
        {"contrast", QT_TRANSLATE_NOOP("Sliders", "contrast"), 0.5},
        {"vibrance", QT_TRANSLATE_NOOP("Sliders", "vibrance"), 0.5},
        {"saturation", QT_TRANSLATE_NOOP("Sliders", "saturation"), 0.5},
        {"grayscale", QT_TRANSLATE_NOOP("Sliders", "black & white"), 0.0},
        {"sepia", QT_TRANSLATE_NOOP("Sliders", "sepia"), 0.0},
        {"exposure_recovery", QT_TRANSLATE_NOOP("Sliders", "recover exposure"), 0.5},
        {"fill_light", QT_TRANSLATE_NOOP("Sliders", "fill light"), 0.5},
        {"blacks", QT_TRANSLATE_NOOP("Sliders", "blacks"), 0.5},
    };
    return sliders;
}

TorvaneModeEditPicture::TorvaneModeEditPicture(TorvaneMain* main_in)
    : TorvaneModeEditBase(main_in)
{
    // QML's calls are the user's until the mode sends something.
    qml_echo_guard = false;
    // Selects the rendering in update_display_image: true for this mode's adjusted picture, false
    // for the base class's.
    own_display_update = true;
    // Slider moves arrive faster than frames: the display follows once per event-loop pass.
    display_timer = new QTimer(this);
    display_timer->setSingleShot(true);
    display_timer->setInterval(0);
    connect(display_timer, &QTimer::timeout, this, &TorvaneModeEditPicture::update_display_now);

    // The rows are added in the order of picture_sliders, which lets the two functions below turn
    // a row into a slider name by plain indexing.
    std::vector<TorvaneSliderRow> rows;
    for (const PictureSlider& s : picture_sliders()) {
        TorvaneSliderRow row;
        row.name = QString::fromLatin1(s.name);
        row.title = s.label;
        row.origin = s.default_position;
        // The sliders that slide from the middle count from it with a sign.
        row.signed_text = s.default_position == 0.5;
        rows.push_back(row);
    }
    TorvaneSliderModel::Source source;
    source.value_of = [this](int row) {
        return inq_slider_position(QString::fromLatin1(picture_sliders()[static_cast<std::size_t>(row)].name));
    };
    // Moves from the model take the same way as QML's own calls, so they are held to [0, 1] and
    // become undo steps too.
    source.move = [this](int row, double value) {
        slider_changed(QString::fromLatin1(picture_sliders()[static_cast<std::size_t>(row)].name), value);
    };
    slider_model = new TorvaneSliderModel("Sliders", std::move(rows), std::move(source), this);
}

TorvaneModeEditPicture::~TorvaneModeEditPicture() = default;

BodySculpting::ImageAdjuster* TorvaneModeEditPicture::inq_adjuster()
{
    // The adjuster is handed out only after create_image_global_effects has succeeded, and it is
    // asked for again at every call. Callers have to reckon with null.
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    return manipulator != nullptr && manipulator->create_image_global_effects()
               ? manipulator->inq_image_global_effects()
               : nullptr;
}

// ---- the framework's operations ---------------------------------------------------------------

void TorvaneModeEditPicture::add_draws(TorvaneCanvasController* controller)
{
    TorvaneModeEditBase::add_draws(controller);
    // update_display_image returns at once while the mode is inactive, so this has to come before
    // the update.
    set_active(true);
    update_display_now();
}

bool TorvaneModeEditPicture::init_for_project()
{
    if (main != nullptr && main->inq_modal() != nullptr)
        main->inq_modal()->display_message(VString(tr("analyzing image")), 70.0);
    BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator();
    return manipulator != nullptr && manipulator->create_image_global_effects();
}

void TorvaneModeEditPicture::reset()
{
    // A waiting update would otherwise still fire after the reset.
    display_timer->stop();
    rebuild_without_adjustments = false;
    TorvaneModeEditBase::reset();
    // The kept parameters and the section state are the open document's; those kept while
    // none was open go.
    detached_state.clear();
    // Read last, when the base class has been reset and the detached state cleared, so the flag
    // matches whichever state is in force now.
    section_on = inq_state().section_on;
}

TorvaneDocument::PictureState& TorvaneModeEditPicture::inq_state()
{
    // The reference returned belongs to the open document or to the mode, so it should be fetched
    // anew and not held while documents change. The const form below must choose in the same way.
    TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_picture_state() : detached_state;
}

const TorvaneDocument::PictureState& TorvaneModeEditPicture::inq_state() const
{
    const TorvaneDocument* document = session != nullptr ? session->inq_document() : nullptr;
    return document != nullptr ? document->inq_picture_state() : detached_state;
}

void TorvaneModeEditPicture::keep_section_on(bool on)
{
    // The flag is held twice: has_section_values_to_save reads the mode's copy, while the packet
    // is written from the state's. Setting both here keeps them equal.
    section_on = on;
    inq_state().section_on = on;
}

VRect TorvaneModeEditPicture::inq_default_view_rect() const
{
    const TorvaneCanvasViewManager* view_manager = inq_view_manager();
    return view_manager != nullptr ? view_manager->inq_image_rect() : VRect();
}

void TorvaneModeEditPicture::rebuild_working_image(bool adjust)
{
    // With adjust false the working image is left plain, which update_display_image needs:
    // adjustments already in it would be applied a second time.
    if (BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator())
        manipulator->update_working_image(true, true, adjust, inq_working_person());
}

void TorvaneModeEditPicture::start_mode(const VString& argument)
{
    TorvaneModeEditBase::start_mode(argument);
    show_skeleton = false;
    show_curves = false;
    // The rest reaches the canvases and QML: on the GUI thread.
    post_to_gui_thread(
        [this] {
            // Sent within echo, so that a call QML makes in answer does not push an undo step.
            if (TorvaneSignals* hub = inq_hub())
                echo([&] {
                    emit hub->gotoQMLEditMode(inq_name());
                    emit hub->setSectionOn(QString::fromLatin1(section_handle), section_on);
                });
            // Every display update adjusts the visible part itself.
            rebuild_working_image(false);
            // The rebuild just done is the one this flag asks for; left set, it would cause a
            // second one at the next display update.
            rebuild_without_adjustments = false;
            update_qml_controls();
            // If the mode is not active yet, add_draws shows the picture when it activates it.
            if (active)
                update_display_now();
        },
        this);
}

bool TorvaneModeEditPicture::end_mode(const VString& next_mode)
{
    // An update still waiting would otherwise run after the mode has ended.
    display_timer->stop();
    if (TorvaneCanvasViewManager* views = inq_view_manager(); views != nullptr && main != nullptr) {
        const VString layout = views->inq_canvas_visibility();
        saved_canvas_visibility = layout;
        QStringList receivers{inq_mode_name(TorvaneModeId::edit_tools), inq_mode_name(TorvaneModeId::edit_shape)};
        if (layout == VString("BOTH_CANVASES"))
            receivers << inq_mode_name(TorvaneModeId::edit_constraints) << inq_mode_name(TorvaneModeId::edit_skin);
        // A name for which main has no mode is passed over.
        for (const QString& name : receivers)
            if (TorvaneModeBase* mode = main->inq_mode_by_name(name))
                mode->set_saved_canvas_visibility(layout);
    }
    if (session != nullptr && session->inq_file_is_open())
        rebuild_working_image(true);
    // Left over from an animation, the flag would make a later display update rebuild the image
    // once more without need.
    rebuild_without_adjustments = false;
    return TorvaneModeEditBase::end_mode(next_mode);
}

void TorvaneModeEditPicture::start_animation()
{
    // The adjustments have to be in the working image before the base class starts, because
    // update_display_image does nothing during the animation and so cannot add them.
    rebuild_working_image(true);
    rebuild_without_adjustments = true;
    TorvaneModeEditBase::start_animation();
}

void TorvaneModeEditPicture::update_display_image()
{
    // A call during the animation leaves rebuild_without_adjustments as it is, so the rebuild
    // waits for the first update after it.
    if (!active || canvas == nullptr || draw_canvas == nullptr || animating)
        return;
    if (!own_display_update) {
        // While Return is held: the plain reshaped photograph.
        TorvaneModeEditBase::update_display_image();
        return;
    }
    // This must happen before the display image is fetched: taken from the animation's working
    // image, it would hold the adjustments already and get them twice.
    if (rebuild_without_adjustments) {
        rebuild_working_image(false);
        rebuild_without_adjustments = false;
    }
    ZGeneralPixelMap* map = inq_display_image();
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModelProjectImage* image = project != nullptr ? project->inq_image() : nullptr;
    if (map == nullptr || image == nullptr)
        return;
    // The visible part of the photograph in display pixels (y up, as the adjuster takes it).
    const VRect shown = image->inq_display_rect(draw_canvas->inq_visible_image_rect(), false);
    // The intersection keeps the adjuster inside the pixel map. If the visible part runs from x =
    // -50 to 300 on a map 800 wide, only 0 to 300 is adjusted.
    if (BodySculpting::ImageManipulator* manipulator = inq_cached_image_manipulator())
        manipulator->apply_global_effects(*map, shown.inq_intersection(VRect(*map)));
    // Muting comes after the adjustments, so it works on the adjusted colours.
    if (mute_colours)
        apply_muted_colours(*map);
    canvas->set_image(map, image->inq_device_pixel_ratio());
}

void TorvaneModeEditPicture::request_display()
{
    // Requests made while the timer runs are absorbed. Ten moves in one pass give one update,
    // which reads the adjuster when it fires and so shows the last of them.
    if (canvas != nullptr && !display_timer->isActive())
        display_timer->start();
}

bool TorvaneModeEditPicture::has_pending_display() const
{
    return display_timer->isActive();
}

void TorvaneModeEditPicture::update_display_now()
{
    // This update covers the waiting one, which would only draw the same picture again.
    display_timer->stop();
    if (canvas == nullptr)
        return;
    update_display_image();
    // Repaints even when update_display_image returned early and set no new image.
    canvas->refresh(QRect());
}

// ---- QML ---------------------------------------------------------------------------------------

int TorvaneModeEditPicture::inq_index_of(const QString& slider_name)
{
    // The match is exact, case included: "blacks" gives 11, "Blacks" gives -1.
    const std::vector<PictureSlider>& sliders = picture_sliders();
    for (std::size_t i = 0; i < sliders.size(); ++i)
        if (slider_name == QLatin1String(sliders[i].name))
            return static_cast<int>(i);
    return -1;
}

void TorvaneModeEditPicture::slider_changed(QString slider_name, double value)
{
    // An infinite value is refused here and not clamped, and NaN has to be stopped because
    // std::clamp would let it through.
    if (qml_echo_guard || !std::isfinite(value))
        return;
    const int index = inq_index_of(slider_name);
    if (index < 0 || main == nullptr || main->inq_undo_stack() == nullptr || inq_adjuster() == nullptr)
        return;
    // Pushing runs the command's redo at once. The guard is up for that time, so that a call
    // coming back from QML does not push a second command.
    qml_echo_guard = true;
    // The old position is read before the push changes the adjuster, so the command can go back to
    // it. A value of 1.3 is passed on as 1.0.
    main->inq_undo_stack()->push(
        new CommandPictureMoveSlider(this, index, inq_parameter_position(index), std::clamp(value, 0.0, 1.0)));
    qml_echo_guard = false;
}

void TorvaneModeEditPicture::set_section_on_from_qml(bool section_on_in)
{
    // Switching to the state the section is in already would keep the defaults as the
    // section's own parameters.
    if (!qml_echo_guard && section_on_in != section_on && session != nullptr && session->inq_file_is_open() &&
        main != nullptr && main->inq_undo_stack() != nullptr)
        main->inq_undo_stack()->push(new CommandPictureSectionOnOff(this, section_on_in));
    // This runs without a command too, under the guard or with no file open; without a document
    // the detached state takes the flag.
    keep_section_on(section_on_in);
}

QVariantList TorvaneModeEditPicture::inq_slider_table() const
{
    // The positions in the table are the fixed defaults; the current ones come from setSlider or
    // inq_slider_position.
    QVariantList table;
    for (const PictureSlider& s : picture_sliders()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), QString::fromLatin1(s.name));
        entry.insert(QStringLiteral("label"), QString::fromLatin1(s.label));
        entry.insert(QStringLiteral("position"), s.default_position);
        table.append(entry);
    }
    return table;
}

QObject* TorvaneModeEditPicture::inq_slider_model() const
{
    return slider_model;
}

double TorvaneModeEditPicture::inq_slider_position(QString slider_name)
{
    const int index = inq_index_of(slider_name);
    if (index < 0)
        return 0.0;
    // Without an adjuster inq_parameter_position would give 0, which is the far end for a slider
    // that rests in the middle. Contrast is therefore reported at 0.5.
    if (inq_adjuster() == nullptr)
        return picture_sliders()[static_cast<std::size_t>(index)].default_position;
    return inq_parameter_position(index);
}

// ---- parameters --------------------------------------------------------------------------------

double TorvaneModeEditPicture::inq_parameter_position(int index)
{
    BodySculpting::ImageAdjuster* adjuster = inq_adjuster();
    return adjuster != nullptr ? adjuster->inq_normalised_value(index) : 0.0;
}

std::vector<PictureAdjustmentParameter> TorvaneModeEditPicture::inq_parameters()
{
    // The result is a copy, so a command can keep it while the adjuster's own parameters go on
    // changing.
    BodySculpting::ImageAdjuster* adjuster = inq_adjuster();
    return adjuster != nullptr ? adjuster->parameters : BodySculpting::make_picture_adjustment_parameters();
}

void TorvaneModeEditPicture::set_section_on(bool on)
{
    // Under the guard, a call to set_section_on_from_qml in answer to this signal makes no undo
    // step and only stores the flag.
    if (TorvaneSignals* hub = inq_hub())
        echo([&] { emit hub->setSectionOn(QString::fromLatin1(section_handle), on); });
    keep_section_on(on);
}

void TorvaneModeEditPicture::update_qml_controls()
{
    echo([&] {
        for (const PictureSlider& s : picture_sliders())
            emit setSlider(QString::fromLatin1(s.name), inq_slider_position(QString::fromLatin1(s.name)));
    });
    // The model holds its own rows for the same sliders, so it is told separately and fetches the
    // values through value_of.
    slider_model->refresh_all();
}

void TorvaneModeEditPicture::set_parameter_position(int index, double position)
{
    // The checks here cover the plain indexing into picture_sliders further down.
    if (index < 0 || index >= static_cast<int>(picture_sliders().size()))
        return;
    echo([&] {
        if (BodySculpting::ImageAdjuster* adjuster = inq_adjuster()) {
            // The adjuster first turns the position into a parameter value, and that value is what
            // gets rounded. QML is sent the position as given, not one worked back from the
            // rounded value.
            adjuster->set_slider_position(index, position);
            // Held as the project file keeps it, in single precision: the picture shown is
            // the one a save and a reopening give back.
            adjuster->set_value(index, static_cast<float>(adjuster->inq_parameter_value(index)));
        }
        request_display();
        queue_shown_section_refresh();
        emit setSlider(QString::fromLatin1(picture_sliders()[static_cast<std::size_t>(index)].name), position);
    });
    slider_model->refresh(QString::fromLatin1(picture_sliders()[static_cast<std::size_t>(index)].name));
}

void TorvaneModeEditPicture::set_parameters(const std::vector<PictureAdjustmentParameter>& parameters)
{
    echo([&] {
        // The whole vector is replaced, so it needs one entry for each slider, in the same order.
        // It has to be in place before update_qml_controls, which reads the positions back from
        // the adjuster.
        if (BodySculpting::ImageAdjuster* adjuster = inq_adjuster())
            adjuster->parameters = parameters;
        request_display();
        queue_shown_section_refresh();
        update_qml_controls();
    });
}

void TorvaneModeEditPicture::set_saved_parameters(const std::vector<PictureAdjustmentParameter>& parameters)
{
    // Only the kept copy changes; the adjuster and the picture shown stay as they are.
    inq_state().saved_parameters = parameters;
}

// ---- the project file --------------------------------------------------------------------------

void TorvaneModeEditPicture::write_section_values(ZWStream& out) const
{
    write_section_values(inq_state(), out);
}

void TorvaneModeEditPicture::write_section_values(const TorvaneDocument::PictureState& state, ZWStream& out)
{
    // The order and widths here must match read_section_values. The header takes 4 + 1 + 4 = 9
    // bytes and each value 4, so twelve values make a payload of 57 bytes.
    out.write_int32(picture_section_packet_version);
    out.write_uint8(state.section_on ? 1 : 0);
    out.write_int32(static_cast<int32_t>(state.saved_parameters.size()));
    // Only the value is stored. Its minimum and maximum come from
    // make_picture_adjustment_parameters when the packet is read.
    for (const PictureAdjustmentParameter& p : state.saved_parameters)
        out.write_float(static_cast<float>(p.value));
}

bool TorvaneModeEditPicture::read_section_values(ZRStream& in, int64_t length, std::string& error)
{
    if (!read_section_values(inq_state(), in, length, error))
        return false;
    // The mode's copy of the flag follows only after a successful read; a refused payload leaves
    // it alone.
    section_on = inq_state().section_on;
    return true;
}

bool TorvaneModeEditPicture::read_section_values(TorvaneDocument& document, ZRStream& in, int64_t length,
                                                std::string& error)
{
    // The mode's own section_on is left alone, since this document is not open yet; reset takes
    // the flag from the open document.
    return read_section_values(document.inq_picture_state(), in, length, error);
}

bool TorvaneModeEditPicture::read_section_values(TorvaneDocument::PictureState& state, ZRStream& in, int64_t length,
                                                std::string& error)
{
    int32_t version = 0;
    uint8_t on = 0;
    int32_t count = 0;
    // The length is tested first, so a payload too short for the 9 header bytes is refused before
    // anything is taken from the stream.
    if (length < 9 || !in.read_int32(version) || !in.read_uint8(on) || !in.read_int32(count)) {
        error = "the payload ends before its value count";
        return false;
    }
    if (version != picture_section_packet_version) {
        error = "picture section values of version " + std::to_string(version) + " are not known";
        return false;
    }
    if (on > 1) {
        error = "the section state " + std::to_string(on) + " is neither on nor off";
        return false;
    }
    const int64_t left = length - 9;
    // left / 4 is the number of whole values that fit: a length of 57 leaves 48 bytes and allows
    // up to 12. The loop below can then trust the count.
    if (count < 0 || count > left / 4) {
        error = "a count of " + std::to_string(count) + " values is more than the payload holds";
        return false;
    }
    // Catches a count that is too small for the payload. With a length of 59 and a count of 12, 50
    // bytes are left for 48 bytes of values, and the 2 over are reported.
    if (left != int64_t(count) * 4) {
        error = "the payload holds " + std::to_string(left - int64_t(count) * 4) + " bytes after the last value";
        return false;
    }
    // Parameters the file does not give keep their defaults; values past the twelve are
    // read and dropped.
    std::vector<PictureAdjustmentParameter> read = BodySculpting::make_picture_adjustment_parameters();
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        // Each value is read even if it is then dropped, so that the stream ends up exactly at the
        // end of the payload.
        if (!in.read_float(value)) {
            error = "the payload ends inside value " + std::to_string(i);
            return false;
        }
        if (static_cast<std::size_t>(i) >= read.size())
            continue;
        PictureAdjustmentParameter& p = read[static_cast<std::size_t>(i)];
        // A float keeps the range's ends only to its own precision.
        const double slack = 1e-6 * std::max(1.0, p.maximum - p.minimum);
        // The slack grows with the range: 0.000001 for a range of 0 to 1, and 0.005 for one 5000
        // wide.
        if (!std::isfinite(value) || value < p.minimum - slack || value > p.maximum + slack) {
            error = "value " + std::to_string(i) + " lies outside its parameter's range";
            return false;
        }
        // Takes the slack out again: 1.0000001 in a range of 0 to 1 was accepted above and is kept
        // as 1.
        p.value = std::clamp(static_cast<double>(value), p.minimum, p.maximum);
    }
    // The state is touched only from here on. Up to this point the values went into a local
    // vector, so each refusal above could simply return.
    state.saved_parameters = std::move(read);
    state.section_on = on != 0;
    return true;
}
