/*
 * Runs the walk that settles, overlap by overlap, which region lies in front. start_mode builds a
 * priorities setter, and advance lets it decide what it can and stops at the first overlap that
 * needs the user. A click goes through choose and the undo stack to apply_choice, which calls
 * advance again; when nothing is left, the order is stored in the project. The setter belongs to
 * one document, so its serial number is compared before a walk is resumed or stored.
 * refresh_question derives the display from the setter and may run without drawers.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelsPrioritiesSetter.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawOcclusionPolygon.h"
#include "AuthoringTools/Torvane/Draw/VQLabelHTMLDraw.h"
#include "AuthoringTools/Torvane/Modes/CommandMarkupOcclusionChoice.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupText.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupViewRect.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionLeft.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "Vision/OrvixVisionLib/Containers/VPriority.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QMouseEvent>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

using BodySculpting::BodyModelsPrioritiesSetter;
using OrvixVisionLib::VContour;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

// The markup stage this mode is, as QML numbers them, and the one after it.
constexpr int overlap_stage = 5;
constexpr int next_stage = 6;

// The z order of a region's drawer: the smaller region lies above, so that a click where
// the two meet picks it and the larger one stays pickable on the rest of its area.
int region_z(const VContour& own, const VContour& other)
{
    // Areas of 50 and 200 give z orders 2 and 1. Equal areas give 2 to both.
    return own.inq_area() <= other.inq_area() ? 2 : 1;
}

} // namespace

TorvaneModeMarkupOcclusionSingle::TorvaneModeMarkupOcclusionSingle(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

TorvaneModeMarkupOcclusionSingle::~TorvaneModeMarkupOcclusionSingle() = default;

QColor TorvaneModeMarkupOcclusionSingle::inq_region_colour(int k)
{
    return k == 0 ? QColor(255, 140, 0) : QColor(0, 160, 255);
}

void TorvaneModeMarkupOcclusionSingle::create_companion()
{
    // Made once and then kept. The companion gets this mode as its owner and reads the overlap
    // asked from it.
    if (!companion)
        companion = new TorvaneModeMarkupOcclusionLeft(main, this);
}

VString TorvaneModeMarkupOcclusionSingle::inq_default_canvas_visibility() const
{
    return VString("BOTH_CANVASES");
}

void TorvaneModeMarkupOcclusionSingle::start_mode(const VString& argument)
{
    TorvaneModeBase::start_mode(argument);
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr)
        return;
    TorvaneModeProgress* progress = session ? session->inq_progress() : nullptr;
    // Earlier choices of this document are resumed; the first visit starts from the
    // program's own decisions.
    const bool use_saved = progress != nullptr && progress->inq_been_in_occlusion_mode();
    // Set only after use_saved has been read above; the other way round, a first visit would look
    // like a later one.
    if (progress)
        progress->set_been_in_occlusion_mode(true);

    project->apply_curve_priorities(min_visible_fraction, 0.0);
    project->update_edge_validity(project->inq_image()->inq_image_size(), edge_validity_threshold);
    project->reset_target_body_models(false);
    // The old walk is kept only when an undo asked for it, a setter exists and that setter was
    // made for this very document. Serial 0 stands for no document and does not count as a match.
    // In all other cases start_walk replaces the setter.
    if (!(resume_walk && setter && setter_document != 0 && setter_document == inq_document_serial()))
        start_walk(use_saved);
    // The request holds for one start only, so it is cleared whichever way the test above went.
    resume_walk = false;

    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->gotoQMLMarkupStage(overlap_stage);
        hub->set_help_panel(VString("markup_overlaps"));
    }
    // The walk can be over at once, for instance when there are no overlaps or the setter settles
    // them all. The stage then moves on without a question.
    if (is_walk_finished()) {
        go_to_next_mode_later();
    } else {
        // The regions and the prompt were laid out before the walk started.
        refresh_question();
        show_overlap_view();
    }
}

bool TorvaneModeMarkupOcclusionSingle::end_mode(const VString& next_mode)
{
    const bool result = TorvaneModeBase::end_mode(next_mode);
    // asked_overlaps may stay as it is: it is read only while a setter exists, and both start_walk
    // and restore_walk_state clear it.
    setter.reset();
    setter_document = 0;
    resume_walk = false;
    return result;
}

void TorvaneModeMarkupOcclusionSingle::start_walk(bool use_saved)
{
    BodySculpting::BodyModelProject* project = inq_project();
    setter.reset();
    // The serial is recorded together with the setter, since store_order_in_project and the resume
    // test in start_mode compare it. Without a project the setter stays null, which reads as a
    // finished walk.
    setter_document = inq_document_serial();
    if (project == nullptr)
        return;
    setter = std::make_unique<BodyModelsPrioritiesSetter>(*project, use_saved);
    // Must come before advance, which enters the first question in the list; entries of an earlier
    // walk would shift the question numbers.
    asked_overlaps.clear();
    advance();
}

void TorvaneModeMarkupOcclusionSingle::advance()
{
    if (!setter)
        return;
    // next_unset moves the setter to the next undecided overlap and returns false when there is
    // none. The call without arguments lets the setter decide by itself; only when that fails is
    // the overlap considered for a question.
    while (setter->next_unset()) {
        if (setter->set_intersection_priority())
            continue;
        VContour a, b;
        inq_regions(setter->inq_current(), a, b);
        // An overlap without two regions to show cannot be asked; it stays undecided and
        // the order places it as the setter's graph allows.
        if (a.size() >= 3 && b.size() >= 3) {
            // An overlap already listed keeps its place, so its question number does not change if
            // the walk stops at it again.
            if (std::find(asked_overlaps.begin(), asked_overlaps.end(), setter->inq_current()) == asked_overlaps.end())
                asked_overlaps.push_back(setter->inq_current());
            return;
        }
    }
    // Reached only when next_unset finds nothing more. Stopping at a question returns earlier, so
    // the project keeps its previous order until the last answer.
    store_order_in_project();
}

// A forecast of what advance will do, made without calling next_unset or
// set_intersection_priority, so that overlaps ahead can be counted while the walk stands still.
bool TorvaneModeMarkupOcclusionSingle::may_be_asked(int index) const
{
    if (!setter || index < 0 || index >= setter->inq_no_intersections())
        return false;
    // A decided overlap has a priority other than 0. In groups from 1 up, an overlap smaller than
    // the setter's tolerance is left out too; in group 0 the size does not matter.
    const auto& record = setter->inq_intersections()[static_cast<std::size_t>(index)];
    if (record.priority != 0 || !setter->is_free(index) ||
        (record.group >= 1 && record.overlap < setter->inq_tolerance()))
        return false;
    VContour a, b;
    inq_regions(index, a, b);
    return a.size() >= 3 && b.size() >= 3;
}

int TorvaneModeMarkupOcclusionSingle::inq_question_number() const
{
    const int index = inq_asked();
    if (index < 0)
        return 0;
    const auto at = std::find(asked_overlaps.begin(), asked_overlaps.end(), index);
    if (at != asked_overlaps.end())
        return static_cast<int>(at - asked_overlaps.begin()) + 1;
    // For an overlap in hand that is not in the list, the number comes from the asked indices
    // below it: with 2, 5 and 9 asked and 7 in hand, two are lower, so this is question 3.
    return static_cast<int>(std::count_if(asked_overlaps.begin(), asked_overlaps.end(),
                                          [index](int asked) { return asked < index; })) +
           1;
}

int TorvaneModeMarkupOcclusionSingle::inq_question_count() const
{
    const int number = inq_question_number();
    if (number == 0)
        return 0;
    // The overlap in hand is already part of the number, so counting starts after it: question 3
    // with four candidates behind it reads as 3 of 7. A number other than 0 also implies that the
    // setter exists.
    int later = 0;
    for (int i = inq_asked() + 1; i < setter->inq_no_intersections(); ++i)
        if (may_be_asked(i))
            ++later;
    return number + later;
}

void TorvaneModeMarkupOcclusionSingle::store_order_in_project()
{
    // Only into the document the setter was made for.
    BodySculpting::BodyModelProject* project = inq_project();
    if (!setter || project == nullptr || setter_document == 0 || setter_document != inq_document_serial())
        return;
    // The order has to be in the project's priorities before apply_curve_priorities runs, or the
    // curves would be cut by the old one. The visible fraction is the same as in start_mode.
    project->inq_curve_priorities()->set_priorities(setter->inq_priority_list().inq_list(), false);
    project->apply_curve_priorities(min_visible_fraction, 0.0);
}

int TorvaneModeMarkupOcclusionSingle::inq_asked() const
{
    if (!setter || is_walk_finished() || setter->inq_current() < 0)
        return -1;
    return setter->inq_current();
}

bool TorvaneModeMarkupOcclusionSingle::is_walk_finished() const
{
    // No setter counts as finished too. Code that must tell a completed walk from a missing one
    // has to look at the setter as well.
    return !setter || setter->inq_current() >= setter->inq_no_intersections();
}

void TorvaneModeMarkupOcclusionSingle::inq_regions(int index, VContour& region1, VContour& region2) const
{
    // Both results are replaced first, so that without a setter the caller gets fresh contours and
    // not whatever it passed in.
    region1 = VContour(true);
    region2 = VContour(true);
    if (setter)
        setter->inq_intersection_regions(index, region1, region2);
}

TorvaneModeMarkupOcclusionSingle::WalkState TorvaneModeMarkupOcclusionSingle::inq_walk_state() const
{
    WalkState state;
    if (!setter)
        return state;
    state.valid = true;
    state.current = setter->inq_current();
    state.asked = asked_overlaps;
    // Keys and priorities are filled in one loop, so they have the same length and share the
    // overlap's index; restore_walk_state depends on this.
    for (const auto& r : setter->inq_intersections()) {
        state.keys.push_back({r.group, r.first, r.second});
        state.priorities.push_back(r.priority);
    }
    return state;
}

void TorvaneModeMarkupOcclusionSingle::restore_walk_state(const WalkState& state)
{
    BodySculpting::BodyModelProject* project = inq_project();
    asked_overlaps.clear();
    // An invalid state stands for having no walk: the setter goes, and refresh_question hides the
    // regions and the prompt.
    if (!state.valid || project == nullptr) {
        setter.reset();
        setter_document = 0;
        refresh_question();
        return;
    }
    // Made without the saved order, because the decisions are to come from the state.
    auto fresh = std::make_unique<BodyModelsPrioritiesSetter>(*project, false);
    // The indices in the state mean something only if the overlaps are the same ones in the same
    // order, so the count and then each key are compared. The count goes first, which keeps the
    // key lookup in range.
    bool same = fresh->inq_no_intersections() == static_cast<int>(state.keys.size());
    for (int i = 0; same && i < fresh->inq_no_intersections(); ++i) {
        const auto& r = fresh->inq_intersections()[static_cast<std::size_t>(i)];
        same = state.keys[static_cast<std::size_t>(i)] == std::array<int, 3> {r.group, r.first, r.second};
    }
    setter = std::move(fresh);
    setter_document = inq_document_serial();
    if (!same) {
        OrvixVisionLib::report_diagnostic(
            "TorvaneModeMarkupOcclusionSingle::restore_walk_state -- the overlaps have changed; the walk starts again\n");
        // The recorded decisions cannot be matched to these overlaps, so the new setter is walked
        // as in start_walk; asked_overlaps is already empty.
        advance();
        refresh_question();
        return;
    }
    asked_overlaps = state.asked;
    // Only the recorded decisions, each with its own edge: the defaults go first.
    const int count = setter->inq_no_intersections();
    for (int i = 0; i < count; ++i)
        setter->reset_intersection(i);
    // The sign holds the answer: a negative priority is replayed as first in front, a positive one
    // as second in front, and 0 stays undecided.
    for (int i = 0; i < count; ++i)
        if (const int p = state.priorities[static_cast<std::size_t>(i)]; p != 0)
            setter->set_intersection_priority(i, p < 0);
    // A state of a finished walk takes the second branch, where next_unset runs until it returns
    // false.
    if (state.current >= 0 && state.current < count)
        setter->reset_intersection(state.current);  // undecided in the state: only the index moves
    else if (state.current >= count)
        while (setter->next_unset()) {
        }
    refresh_question();
}

bool TorvaneModeMarkupOcclusionSingle::choose(bool first_in_front)
{
    const int index = inq_asked();
    if (index < 0 || main == nullptr || main->inq_undo_stack() == nullptr)
        return false;
    // QUndoStack takes ownership of the command and runs its redo inside push, so the overlap in
    // hand may have changed by the time this returns.
    main->inq_undo_stack()->push(new CommandMarkupOcclusionChoice(this, index, first_in_front));
    return true;
}

void TorvaneModeMarkupOcclusionSingle::apply_choice(int index, bool first_in_front)
{
    if (!setter)
        return;
    // Later in the order lies in front: the first part in front is "first after second".
    if (!setter->set_intersection_priority(index, first_in_front))
        return;
    // A choice that the setter refuses does not get here and leaves walk and display alone.
    // advance goes first, because refresh_question shows the overlap at which it stops.
    advance();
    refresh_question();
}

void TorvaneModeMarkupOcclusionSingle::go_to_next_mode()
{
    if (TorvaneSignals* hub = main->inq_signals()) {
        emit hub->hideHelpPanel();
        hub->ask_to_finish_markup();
    }
    main->gotoCPPMarkupStage(next_stage);
}

void TorvaneModeMarkupOcclusionSingle::go_to_next_mode_later()
{
    // Not from inside a start or an input handler of this mode: the switch ends it.
    QTimer::singleShot(0, this, [this] {
        // Before the timer fires an undo may have reopened the walk or another mode may have
        // started, so both are tested again. With this mode as the context object, Qt drops the
        // call if the mode is destroyed.
        if (main && main->inq_main_mode() == this && is_walk_finished())
            go_to_next_mode();
    });
}

void TorvaneModeMarkupOcclusionSingle::add_draws(TorvaneCanvasController*)
{
    update_display_image();
    if (!draw_canvas)
        return;
    // The drawers start hidden and without contours; refresh_question at the end of this method
    // fills them in, so they must be stored in region_draws before that.
    for (int k = 0; k < 2; ++k) {
        auto* draw = new TorvaneDrawOcclusionPolygon(inq_region_colour(k));
        draw->visible = false;
        region_draws[static_cast<std::size_t>(k)] = draw;
        draw_canvas->add_draw(draw);
    }
    // An opaque box: the blue region often lies under the prompt, and showing through it
    // would leave light text on blue.
    prompt_draw = new VQLabelHTMLDraw(false, 255, 40, 40, 40);
    prompt_draw->pickable = false;
    prompt_draw->set_z_order(3);
    prompt_draw->visible = false;
    // Below the workspace's step banner, which sits over the top of the canvas.
    prompt_draw->set_offset(OrvixVisionLib::VPoint2D(10.0, 60.0));
    draw_canvas->add_draw(prompt_draw);
    set_active(true);
    refresh_question();
}

void TorvaneModeMarkupOcclusionSingle::remove_draws()
{
    // Null marks the mode as being off its canvas. refresh_question tests for it, so the walk can
    // still be changed then, as by an undo.
    region_draws = {nullptr, nullptr};
    prompt_draw = nullptr;
}

void TorvaneModeMarkupOcclusionSingle::refresh_question()
{
    const int index = inq_asked();
    VContour regions[2];
    if (index >= 0)
        inq_regions(index, regions[0], regions[1]);
    for (int k = 0; k < 2; ++k) {
        TorvaneDrawOcclusionPolygon* draw = region_draws[static_cast<std::size_t>(k)];
        if (!draw)
            continue;
        draw->set_contour(regions[k]);
        draw->set_z_order(region_z(regions[k], regions[1 - k]));
        // The drawers are reused from question to question, and a highlight from the last overlap
        // would otherwise carry over to the new region.
        draw->highlighted = false;
        draw->visible = index >= 0;
    }
    if (prompt_draw) {
        prompt_draw->visible = index >= 0;
        if (index >= 0)
            prompt_draw->set_html(VString(wrap_in_font(tr("click the part that is in front<br/>(question %1 of %2)")
                                                           .arg(inq_question_number())
                                                           .arg(inq_question_count()),
                                                       0)));
    }
    view_changed();
    // The cast gives null while no companion has been made; only the right canvas is updated then.
    if (auto* left = dynamic_cast<TorvaneModeMarkupOcclusionLeft*>(companion))
        left->refresh_outlines();
    if (draw_canvas)
        draw_canvas->update();
}

void TorvaneModeMarkupOcclusionSingle::view_changed()
{
    if (!prompt_draw || !draw_canvas)
        return;
    const VRect visible = draw_canvas->inq_visible_image_rect();
    prompt_draw->set_anchor(OrvixVisionLib::VPoint2D(visible.inq_leftmost(), visible.inq_topmost()));
    draw_canvas->update();
}

void TorvaneModeMarkupOcclusionSingle::update_display_image()
{
    TorvaneModeBase::update_display_image();
    view_changed();
}

void TorvaneModeMarkupOcclusionSingle::show_overlap_view()
{
    const int index = inq_asked();
    TorvaneCanvasViewManager* view_manager = inq_view_manager();
    if (index < 0 || view_manager == nullptr)
        return;
    // The view must hold both regions, so their bounding boxes are joined before the margin is
    // added: with a factor of 1.25, a joint width of 400 becomes 500 before the fit to the canvas.
    VContour a, b;
    inq_regions(index, a, b);
    // Fitted to the canvas (a wide overlap gets the height that shows its whole width)
    // and kept on the photograph.
    const BodySculpting::BodyModelProject* project = inq_project();
    const VRect picture = project && project->inq_image() ? project->inq_image()->inq_image_size() : VRect();
    const VRect target = markup_view_rect(VRect(a).inq_union(VRect(b)), view_margin_factor, picture, draw_canvas);
    if (target.is_empty())
        return;
    view_manager->set_view_rect(BOUNDS_FROM_OTHER, target);
}

void TorvaneModeMarkupOcclusionSingle::mouse_release_event(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !draw_canvas || inq_asked() < 0)
        return;
    VQDraw* picked = draw_canvas->pick_draw(draw_canvas->map_to_image(*event));
    // The click may have hit the prompt's surroundings or another drawer, so the pick counts only
    // if it is one of the two regions.
    for (int k = 0; k < 2; ++k)
        if (picked != nullptr && picked == region_draws[static_cast<std::size_t>(k)]) {
            // Region 0 is the overlap's first part. The view is moved after the choice, when the
            // walk already stands at the next overlap; if none is left, show_overlap_view does
            // nothing.
            choose(k == 0);
            show_overlap_view();
            return;
        }
}

void TorvaneModeMarkupOcclusionSingle::reset()
{
    TorvaneModeBase::reset();
    setter.reset();
    setter_document = 0;
    resume_walk = false;
}

bool TorvaneModeMarkupOcclusionSingle::init_for_project()
{
    // A walk still held here was built from the project before, so it is dropped and the next
    // start makes its own.
    setter.reset();
    setter_document = 0;
    resume_walk = false;
    return true;
}
