/*
 * Keeps the brush and line members of a composite patch and derives one mask and one contour list
 * from them. A change of membership alters the member storage first, attaches or detaches the
 * composite as the member's listener, rebuilds mask and contours, tells the composite listeners
 * and last the ordinary change listeners, so whoever is told already sees the new state. A change
 * inside a member arrives at patch_changed, which rebuilds and notifies as well but leaves the
 * composite listeners out. Cloning and splitting build new composites through the same adding
 * functions, so their members are wired up in the same way.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintCompositePatch.h"

#include <algorithm>
#include <stdexcept>

namespace OrvixVisionLib {

void ConstraintCompositePatchListener::line_patch_added(ConstraintCompositePatch*, ConstraintLinePatch*) {}
void ConstraintCompositePatchListener::line_patch_removed(ConstraintCompositePatch*, ConstraintLinePatch*) {}
void ConstraintCompositePatchListener::brush_patch_added(ConstraintCompositePatch*, ConstraintBrushPatch*) {}
void ConstraintCompositePatchListener::brush_patch_removed(ConstraintCompositePatch*, ConstraintBrushPatch*) {}
void ConstraintCompositePatchListener::member_selection_changed(ConstraintCompositePatch*, ConstraintPatchBase*) {}

ConstraintCompositePatch::ConstraintCompositePatch(const VRect& frame_in) : frame(frame_in)
{
    update_mask();
    update_contours();
}

ConstraintCompositePatch::~ConstraintCompositePatch()
{
    // The members go with the composite; they must not call it back.
    if (brush)
        brush->remove_listener(this);
    for (const auto& line : lines)
        line->remove_listener(this);
}

template <class Call>
void ConstraintCompositePatch::tell_composite_listeners(Call call)
{
    // The loop runs over a copy because a listener may add or remove listeners while it is called,
    // which would invalidate iterators into the real list. A listener removed during a round is
    // still called in that round.
    const std::vector<ConstraintCompositePatchListener*> copy = composite_listeners;
    for (ConstraintCompositePatchListener* listener : copy)
        call(listener);
}

VRect ConstraintCompositePatch::inq_bounding_rect() const
{
    VRect box;
    if (brush)
        box.unite(brush->inq_bounding_rect());
    for (const auto& line : lines)
        box.unite(line->inq_bounding_rect());
    return box;
}

ConstraintLinePatch* ConstraintCompositePatch::inq_line_patch(int i) const
{
    if (i < 0 || i >= static_cast<int>(lines.size()))
        throw std::out_of_range("ConstraintCompositePatch::inq_line_patch -- index out of range");
    return lines[static_cast<std::size_t>(i)].get();
}

int ConstraintCompositePatch::inq_line_patch_index(const ConstraintLinePatch* line) const
{
    // Members are matched by address, not by ConstraintLinePatch's operator==, so a different line
    // with equal geometry is not found.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].get() == line)
            return static_cast<int>(i);
    return -1;
}

// The line must already stand in lines when this runs, because both rebuilds read the member list.
// The composite listeners hear of the new member before the general change notification goes out.
void ConstraintCompositePatch::line_joined(ConstraintLinePatch* line)
{
    line->add_listener(this);
    update_mask();
    update_contours();
    tell_composite_listeners([&](ConstraintCompositePatchListener* l) { l->line_patch_added(this, line); });
    notify_patch_changed();
}

void ConstraintCompositePatch::add_line_patch(std::unique_ptr<ConstraintLinePatch> line)
{
    // The address is taken first because the move leaves line null, and line_joined still needs
    // the pointer.
    ConstraintLinePatch* raw = line.get();
    lines.push_back(std::move(line));
    line_joined(raw);
}

void ConstraintCompositePatch::insert_line_patch(std::unique_ptr<ConstraintLinePatch> line, int index)
{
    ConstraintLinePatch* raw = line.get();
    lines.insert(lines.begin() + index, std::move(line));
    line_joined(raw);
}

void ConstraintCompositePatch::remove_line_patch(int index)
{
    // The local pointer keeps the line alive until the listeners have been told, and it is
    // destroyed on return. The slot emptied by the move is erased before the rebuilds, which
    // dereference every entry of lines.
    std::unique_ptr<ConstraintLinePatch> line = std::move(lines[static_cast<std::size_t>(index)]);
    lines.erase(lines.begin() + index);
    line->remove_listener(this);
    update_mask();
    update_contours();
    tell_composite_listeners([&](ConstraintCompositePatchListener* l) { l->line_patch_removed(this, line.get()); });
    notify_patch_changed();
}

void ConstraintCompositePatch::create_brush_patch(const VCharCompressedArray& brush_mask)
{
    // An existing brush member stays as it is and the given mask is ignored; add_brush_mask and
    // set_brush_mask are the ways to alter it.
    if (brush)
        return;
    brush = std::make_unique<ConstraintBrushPatch>(brush_mask);
    brush->add_listener(this);
    update_mask();
    update_contours();
    ConstraintBrushPatch* raw = brush.get();
    tell_composite_listeners([&](ConstraintCompositePatchListener* l) { l->brush_patch_added(this, raw); });
    notify_patch_changed();
}

void ConstraintCompositePatch::add_brush_mask(const VCharCompressedArray& brush_mask)
{
    // With a brush member present nothing is rebuilt here: the composite relies on the brush
    // notifying its listeners, which leads to patch_changed.
    if (brush)
        brush->add_mask(brush_mask);
    else
        create_brush_patch(brush_mask);
}

void ConstraintCompositePatch::set_brush_mask(const VCharCompressedArray& brush_mask)
{
    if (brush)
        brush->set_mask(brush_mask);
    else
        create_brush_patch(brush_mask);
}

void ConstraintCompositePatch::remove_brush_patch()
{
    if (!brush)
        return;
    // Moving the member out leaves brush null, so the rebuilds and the listeners already see a
    // composite without a brush, while the object itself lives until this function returns.
    std::unique_ptr<ConstraintBrushPatch> member = std::move(brush);
    member->remove_listener(this);
    update_mask();
    update_contours();
    tell_composite_listeners([&](ConstraintCompositePatchListener* l) { l->brush_patch_removed(this, member.get()); });
    notify_patch_changed();
}

void ConstraintCompositePatch::add_composite_listener(ConstraintCompositePatchListener* listener)
{
    composite_listeners.push_back(listener);
}

void ConstraintCompositePatch::remove_composite_listener(ConstraintCompositePatchListener* listener)
{
    const auto it = std::find(composite_listeners.begin(), composite_listeners.end(), listener);
    if (it != composite_listeners.end())
        composite_listeners.erase(it);
}

void ConstraintCompositePatch::deselect_members()
{
    // Only members that were selected cause a member_selection_changed call, since set_selected
    // ignores an unchanged flag. The composite's own flag is not touched.
    if (brush)
        brush->set_selected(false);
    for (const auto& line : lines)
        line->set_selected(false);
}

void ConstraintCompositePatch::patch_changed(ConstraintPatchBase*)
{
    // Everything is rebuilt from all members, whichever one changed: in the united mask the share
    // of a single member cannot be told apart where members overlap, so a member that shrank could
    // not simply be taken out.
    update_mask();
    update_contours();
    notify_patch_changed();
}

void ConstraintCompositePatch::patch_selection_changed(ConstraintPatchBase* patch)
{
    // Selection affects neither mask nor contours, so nothing is rebuilt and only the composite
    // listeners are told.
    tell_composite_listeners([&](ConstraintCompositePatchListener* l) { l->member_selection_changed(this, patch); });
}

void ConstraintCompositePatch::update_mask()
{
    mask = VCharCompressedArray(frame);
    if (brush)
        mask.add(brush->inq_mask(), false);
    for (const auto& line : lines)
        mask.add(line->inq_mask(), false);
    // The image border never belongs to a region: the outermost rows and
    // columns are cleared (positions outside the ROI are skipped).
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    const VRect& roi = mask.inq_roi();
    if (roi.width <= 0.0 || roi.height <= 0.0)
        return;
    // The sign test matters because h - 1 or w - 1 is -1 for a frame without rows or columns, and
    // the cast to unsigned would turn that into a huge position.
    const auto clear = [&](int row, int col) {
        if (row >= 0 && col >= 0)
            mask.set(static_cast<unsigned>(row), static_cast<unsigned>(col), 0, false);
    };
    // The upper bounds are exclusive, hence the + 1. In a frame 100 wide, an ROI from 10 to 20
    // gives c0 = 10 and c1 = 21, so columns 10 to 20 are visited. The row range leaves out rows 0
    // and h - 1, which the column loop clears.
    const int c0 = std::max(0, static_cast<int>(roi.inq_leftmost()));
    const int c1 = std::min(w, static_cast<int>(roi.inq_rightmost()) + 1);
    const int r0 = std::max(1, static_cast<int>(roi.inq_topmost()));
    const int r1 = std::min(h - 1, static_cast<int>(roi.inq_bottommost()) + 1);
    // Only the border positions the ROI can reach are visited: the result
    // equals clearing every border position.
    for (int col = c0; col < c1; ++col) {
        clear(0, col);
        clear(h - 1, col);
    }
    for (int row = r0; row < r1; ++row) {
        clear(row, 0);
        clear(row, w - 1);
    }
}

void ConstraintCompositePatch::update_contours()
{
    // The members' contours are taken over unaltered: overlapping members keep separate contours,
    // and the border clearing of update_mask does not show in them.
    contours.clear();
    if (brush)
        contours.append(brush->inq_contours());
    for (const auto& line : lines)
        contours.append(line->inq_contours());
}

std::unique_ptr<ConstraintCompositePatch> ConstraintCompositePatch::clone() const
{
    // The copy is filled through the public adding functions, so it becomes the listener of its
    // own new members. It has no listeners yet, so the notifications sent on the way reach nobody.
    auto copy = std::make_unique<ConstraintCompositePatch>(frame);
    copy->set_selected(is_selected());
    if (brush)
        copy->create_brush_patch(brush->inq_mask());
    for (const auto& line : lines)
        copy->add_line_patch(line->clone());
    return copy;
}

std::vector<std::unique_ptr<ConstraintCompositePatch>> ConstraintCompositePatch::split() const
{
    std::vector<std::unique_ptr<ConstraintBrushPatch>> brush_pieces;
    if (brush)
        brush_pieces = brush->split();
    std::vector<std::unique_ptr<ConstraintLinePatch>> line_pieces;
    for (const auto& line : lines)
        for (auto& piece : line->split())
            line_pieces.push_back(std::move(piece));

    const std::size_t b = brush_pieces.size();
    const std::size_t n = b + line_pieces.size();
    // Gives both kinds of piece one numbering: 0 to b - 1 are brush pieces, the rest line pieces.
    // With b = 2, index 3 is line_pieces[1].
    const auto piece = [&](std::size_t i) -> const ConstraintPatchBase& {
        return i < b ? static_cast<const ConstraintPatchBase&>(*brush_pieces[i])
                     : static_cast<const ConstraintPatchBase&>(*line_pieces[i - b]);
    };
    // Each pair is tested once and recorded on both sides. The test compares contours, not masks,
    // and has to be finished before line pieces are moved out below, because it dereferences them.
    std::vector<std::vector<std::size_t>> neighbours(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (piece(i).intersects_patch(piece(j))) {
                neighbours[i].push_back(j);
                neighbours[j].push_back(i);
            }
    for (auto& list : neighbours)
        std::sort(list.begin(), list.end());

    std::vector<std::unique_ptr<ConstraintCompositePatch>> result;
    std::vector<bool> taken(n, false);
    // Collects connected groups with a depth-first walk, so pieces belong together even when they
    // touch only through others. If 0 touches 2 and 2 touches 3, while 1 touches nothing, seed 0
    // gives the group 0, 2, 3 and seed 1 gives 1 alone; seeds 2 and 3 are skipped as taken.
    for (std::size_t seed = 0; seed < n; ++seed) {
        if (taken[seed])
            continue;
        std::vector<std::size_t> group;
        std::vector<std::size_t> stack{seed};
        while (!stack.empty()) {
            const std::size_t k = stack.back();
            stack.pop_back();
            // A piece can be on the stack twice when two neighbours pushed it before it was taken;
            // without this check it would enter the group twice and its line would be moved twice.
            if (taken[k])
                continue;
            group.push_back(k);
            taken[k] = true;
            for (std::size_t m : neighbours[k])
                if (!taken[m])
                    stack.push_back(m);
        }
        auto composite = std::make_unique<ConstraintCompositePatch>(frame);
        // A composite holds at most one brush member, so the first brush piece of the group
        // creates it and later ones are added to its mask.
        for (std::size_t k : group)
            if (k < b)
                composite->add_brush_mask(brush_pieces[k]->inq_mask());
        for (std::size_t k : group)
            if (k >= b)
                composite->add_line_patch(std::move(line_pieces[k - b]));
        result.push_back(std::move(composite));
    }
    return result;
}

} // namespace OrvixVisionLib
