#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNull.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

TorvaneModeBase::TorvaneModeBase(TorvaneMain* main_in)
    : QObject(main_in), main(main_in), session(main_in ? main_in->inq_session() : nullptr)
{
}

TorvaneModeBase::~TorvaneModeBase()
{
    delete companion;
    delete initialiser;
}

bool TorvaneModeBase::end_mode(const OrvixVisionLib::VString&)
{
    canvas = nullptr;
    draw_canvas = nullptr;
    return true;
}

void TorvaneModeBase::update_canvas_titles() {}
void TorvaneModeBase::add_draws(TorvaneCanvasController*) {}
void TorvaneModeBase::remove_draws() {}
void TorvaneModeBase::mouse_move_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_press_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_double_click_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_alt_press_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_release_event(QMouseEvent*) {}
void TorvaneModeBase::mouse_right_release_event(QMouseEvent*) {}
void TorvaneModeBase::key_press_event(QKeyEvent*) {}
void TorvaneModeBase::key_release_event(QKeyEvent*) {}
void TorvaneModeBase::leave_event() {}
void TorvaneModeBase::enter_event() {}
void TorvaneModeBase::wheel_event(QWheelEvent*) {}
void TorvaneModeBase::update_display_image() {}
void TorvaneModeBase::show_view_rect(const OrvixVisionLib::VRect&) {}

OrvixVisionLib::VRect TorvaneModeBase::inq_visible_image_rect() const
{
    return OrvixVisionLib::VRect();
}

void TorvaneModeBase::view_changed() {}

void TorvaneModeBase::reset()
{
    saved_view_rect = OrvixVisionLib::VRect();
    saved_canvas_visibility = OrvixVisionLib::VString();
}

bool TorvaneModeBase::init_for_project()
{
    return true;
}

bool TorvaneModeBase::update_for_markup_changes(bool, bool, bool, bool, bool)
{
    return true;
}

OrvixVisionLib::VString TorvaneModeBase::inq_default_canvas_visibility() const
{
    return OrvixVisionLib::VString("RIGHT_CANVAS_ONLY");
}

OrvixVisionLib::VRect TorvaneModeBase::inq_default_view_rect() const
{
    return OrvixVisionLib::VRect();
}

void TorvaneModeBase::start_mode(const OrvixVisionLib::VString&)
{
    emit modeStarting();
}

void TorvaneModeBase::after_start() {}
void TorvaneModeBase::create_companion()
{
    if (canvas_role == right_role && !companion)
        companion = new TorvaneModeNull(main, left_role);
}

TorvaneModeInitialiser* TorvaneModeBase::create_initialiser()
{
    return new TorvaneModeInitialiser(this, false);
}

BodySculpting::BodyModelProject* TorvaneModeBase::inq_project() const
{
    return session ? session->inq_project() : nullptr;
}

void TorvaneModeBase::run_initialiser(const OrvixVisionLib::VString& argument)
{
    if (!initialiser)
        initialiser = create_initialiser();
    initialiser->initialise(argument);
    after_start();
}

TorvaneModeBase* TorvaneModeBase::inq_companion()
{
    if (canvas_role != right_role)
        return nullptr;
    if (!companion)
        create_companion();
    return companion;
}

OrvixVisionLib::VString TorvaneModeBase::inq_canvas_visibility()
{
    if (saved_canvas_visibility.is_empty())
        saved_canvas_visibility = inq_default_canvas_visibility();
    return saved_canvas_visibility;
}

OrvixVisionLib::VRect TorvaneModeBase::inq_view_rect_to_restore()
{
    return saved_view_rect.is_empty() ? inq_default_view_rect() : saved_view_rect;
}

ZGeneralPixelMap* TorvaneModeBase::inq_display_image()
{
    return nullptr;
}

void TorvaneModeBase::apply_muted_colours(ZGeneralPixelMap&) {}
void TorvaneModeBase::move_mouse_to_image_point(const OrvixVisionLib::VPoint2D&) {}
