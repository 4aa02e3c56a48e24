#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

#include <QColor>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TorvaneDrawOcclusionPolygon;
class VQLabelHTMLDraw;

namespace BodySculpting {
class BodyModelsPrioritiesSetter;
}

// The markup stage where the user settles which body part lies in front where two
// overlap: two bones of one person, or two people. It walks the overlaps that the
// priorities setter finds; each one the setter cannot decide by itself (from earlier
// decisions, the geometry or the photograph) is shown as two translucent regions on the
// right canvas, and the user clicks the one in front. Every choice is one undo step
// (CommandMarkupOcclusionChoice). When no undecided overlap is left, the depth order is
// stored in the project and applied to the curves, and the markup goes on to the markup
// view with the finish-markup dialog.
//
// On the first visit to the stage for a document the walk starts from the program's own
// decisions; on later visits (and for an opened project) it resumes the order the project
// holds, so only what that order leaves open is asked. The left canvas shows the
// photograph with the two regions outlined only, so the user can see the overlap itself.
class TorvaneModeMarkupOcclusionSingle : public TorvaneModeBase
{
    Q_OBJECT

public:
    // Where the walk stands: every overlap (group, first, second) with its decision, the
    // overlap in hand and the overlaps put to the user so far, in the order asked. Undo
    // steps restore it exactly.
    struct WalkState
    {
        std::vector<std::array<int, 3>> keys;
        std::vector<int> priorities;
        int current = -1;
        std::vector<int> asked;
        bool valid = false;
    };

    static constexpr double min_visible_fraction = 0.3;
    static constexpr double edge_validity_threshold = 0.3;
    // The view shows the two regions' bounding box enlarged by this factor.
    static constexpr double view_margin_factor = 1.25;

    explicit TorvaneModeMarkupOcclusionSingle(TorvaneMain* main_in);
    ~TorvaneModeMarkupOcclusionSingle() override;

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::markup_occlusions_single); }
    // Its own left-canvas companion, TorvaneModeMarkupOcclusionLeft.
    void create_companion() override;
    void start_mode(const OrvixVisionLib::VString& argument) override;
    // Lets the walk go: the project's people may change before the next visit, and undo
    // steps rebuild the walk they need.
    bool end_mode(const OrvixVisionLib::VString& next_mode) override;
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    // A left click on a region chooses it as the one in front.
    void mouse_release_event(QMouseEvent* event) override;
    // Keeps the prompt at the top-left corner of the view.
    void view_changed() override;
    // Also when the canvas is resized (the stage shows both canvases), which changes the
    // view without view_changed.
    void update_display_image() override;
    void reset() override;
    bool init_for_project() override;
    // Both canvases: the left one shows the overlap without fill.
    OrvixVisionLib::VString inq_default_canvas_visibility() const override;

    // ---- the walk --------------------------------------------------------------------
    BodySculpting::BodyModelsPrioritiesSetter* inq_setter() const { return setter.get(); }
    // The overlap the user is asked about; -1 when none.
    int inq_asked() const;
    // Which question the overlap asked is (from 1), and how many the walk asks at most:
    // the questions so far and the overlaps after it that nothing decided yet (an answer
    // may settle some of them, so the count can only shrink). 0 when nothing is asked.
    int inq_question_number() const;
    int inq_question_count() const;
    bool is_walk_finished() const;
    WalkState inq_walk_state() const;
    // Puts the walk in the given state on a setter made afresh for the project (the state
    // is taken only when it lists the same overlaps); the regions shown follow.
    void restore_walk_state(const WalkState& state);
    // The user's answer for the overlap asked: pushes one undo step. False when nothing
    // is asked.
    bool choose(bool first_in_front);
    // Decides overlap `index` as the user chose, lets the setter decide what it can up to
    // the next overlap to ask and, when none is left, stores the order in the project.
    // The first redo of the choice command.
    void apply_choice(int index, bool first_in_front);
    // After an undo from another mode: the next start keeps the walk as it is.
    void resume_walk_on_next_start() { resume_walk = true; }
    // Leaves the stage for the markup view, with the finish-markup dialog.
    void go_to_next_mode();
    // go_to_next_mode once the current event is done, if the walk is still finished and
    // this mode still current.
    void go_to_next_mode_later();
    // Shows the overlap asked (or nothing) on both canvases.
    void refresh_question();

    // The right canvas's regions (0: the overlap's first part, 1: the second) and the
    // prompt; null while the mode is not on its canvas.
    TorvaneDrawOcclusionPolygon* inq_region_draw(int k) const { return region_draws[static_cast<std::size_t>(k)]; }
    VQLabelHTMLDraw* inq_prompt_draw() const { return prompt_draw; }

    // The colours of the overlap's first and second region.
    static QColor inq_region_colour(int k);
    // The two regions of an overlap: a bone's rounded region or a person's outline.
    void inq_regions(int index, OrvixVisionLib::VContour& region1, OrvixVisionLib::VContour& region2) const;

private:
    // Moves to the next overlap to ask, deciding on the way what the setter can decide
    // and passing over overlaps without two regions to show; stores the order in the
    // project when none is left.
    void advance();
    // Whether the user will be asked about an overlap after the current one unless an
    // answer settles it first: undecided, not ordered by the decisions so far, not left
    // to the photograph and with two regions to show.
    bool may_be_asked(int index) const;
    void start_walk(bool use_saved);
    void store_order_in_project();
    void show_overlap_view();

    std::unique_ptr<BodySculpting::BodyModelsPrioritiesSetter> setter;
    // The serial number of the document the setter was made for (0: none): a later document
    // may have its project at the same address.
    uint64_t setter_document = 0;
    bool resume_walk = false;
    // The overlaps put to the user in this walk, in the order asked.
    std::vector<int> asked_overlaps;
    std::array<TorvaneDrawOcclusionPolygon*, 2> region_draws {nullptr, nullptr};
    VQLabelHTMLDraw* prompt_draw = nullptr;
};
