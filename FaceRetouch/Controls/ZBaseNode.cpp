/*
 * Implements a tree of editor controls in which parents own their children and raw pointers link
 * sliders to masters, members and watchers. Values change through setters that also record a
 * change tag, while reset and copy walks go through the tree without tagging. A slider's set_value
 * touches only that slider; commit then spreads the value down to its members and recomputes the
 * masters above. Visibility is worked out on demand from the root's condition mask, so a node has
 * to be attached to a root before masking or id binding can take effect.
 */
#include "FaceRetouch/Controls/ZBaseNode.h"

#include "FaceRetouch/Controls/ZNodeParamsMapBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// ---- ZBaseNode --------------------------------------------------------------------

ZBaseNode::ZBaseNode(int32_t id_, uint32_t mask_, uint32_t flags_) : id(id_), mask(mask_), flags(flags_) {}

ZBaseNode::~ZBaseNode()
{
    // Children go in list order.
    for (auto& c : children)
        c.reset();
}

int32_t ZBaseNode::inq_section_id() const
{
    return section ? section->inq_id() : 0;
}

ZBaseNode* ZBaseNode::add_child(std::unique_ptr<ZBaseNode> child)
{
    ZBaseNode* c = child.get();
    c->parent = this;
    // Only the child itself receives the section, not nodes already below it, so attach a node
    // before giving it children. A section node points to itself from construction and therefore
    // keeps its own section.
    if (!c->section)
        c->section = section;
    children.push_back(std::move(child));
    return c;
}

ZBaseNode* ZBaseNode::find_node(int32_t node_id)
{
    if (id == node_id)
        return this;
    for (const auto& c : children)
        if (ZBaseNode* found = c->find_node(node_id))
            return found;
    return nullptr;
}

ZRootNode* ZBaseNode::inq_root()
{
    for (ZBaseNode* n = this; n; n = n->parent)
        if (n->inq_kind() == KIND_ROOT)
            return static_cast<ZRootNode*>(n);
    return nullptr;
}

bool ZBaseNode::is_masked()
{
    const ZRootNode* root = inq_root();
    // One shared bit is enough to hide the node: mask 6 with condition mask 4 gives 4, which is
    // masked. A node with mask 0, or without a root, is not masked.
    return root && (root->inq_condition_mask() & mask) != 0;
}

bool ZBaseNode::is_section_on() const
{
    return !section || section->inq_on();
}

void ZBaseNode::set_change_tag(uint32_t tag)
{
    if (tag != 0)
        change_tag = tag;
}

// Walks this tree and looks up each id in the other one. Nodes without a match keep their value,
// and masters are not recomputed because the values are taken over one by one.
void ZBaseNode::copy_values_from_tree(ZBaseNode& other)
{
    if (ZBaseNode* match = other.find_node(id))
        copy_value(*match);
    for (const auto& c : children)
        c->copy_values_from_tree(other);
}

void ZBaseNode::reset_tree()
{
    reset();
    for (const auto& c : children)
        c->reset_tree();
}

void ZBaseNode::reset_kind(int kind)
{
    if (inq_kind() == kind)
        reset();
    for (const auto& c : children)
        c->reset_kind(kind);
}

void ZBaseNode::update_section_marks()
{
    if (inq_kind() == KIND_SECTION) {
        static_cast<ZSectionNode*>(this)->update_edit_mark();
        // The walk stops at a section, since its own update already covers the whole subtree.
        return;
    }
    for (const auto& c : children)
        c->update_section_marks();
}

// ---- ZRootNode ----------------------------------------------------------------------

ZRootNode::ZRootNode() : ZBaseNode(0, 0, 0) {}

// This body runs before the base destructor deletes the children, so the nodes still exist while
// the maps are destroyed.
ZRootNode::~ZRootNode()
{
    // The maps go first, in list order, then the children.
    for (auto& m : maps)
        m.reset();
    maps.clear();
}

void ZRootNode::set_mask_bits(uint32_t bits, bool on)
{
    // Bits outside the argument keep their state: 5 with bits 4 switched off becomes 1.
    condition_mask = on ? (condition_mask | bits) : (condition_mask & ~bits);
}

void ZRootNode::add_params_map(std::unique_ptr<ZNodeParamsMapBase> map)
{
    if (map)
        maps.push_back(std::move(map));
}

void ZRootNode::remove_params_map(ZNodeParamsMapBase* map)
{
    // The caller keeps the map: release it rather than delete it.
    for (auto it = maps.begin(); it != maps.end();) {
        if (it->get() == map) {
            (void)it->release();
            it = maps.erase(it);
        } else {
            ++it;
        }
    }
}

bool ZRootNode::dispatch_change(ZBaseNode& changed)
{
    bool any = false;
    // The call stands left of the || so that every map is told even after one has reacted.
    for (const auto& m : maps)
        any = m->on_node_changed(changed) || any;
    return any;
}

void ZRootNode::apply_params_maps(uint32_t tag)
{
    for (const auto& m : maps)
        m->write_back(tag);
}

// ---- ZSectionNode -------------------------------------------------------------------

ZSectionNode::ZSectionNode(int32_t id, bool on_, uint32_t mask, uint32_t flags) : ZBaseNode(id, mask, flags), on(on_)
{
    section = this;
}

void ZSectionNode::copy_value(const ZBaseNode& other)
{
    if (const auto* s = dynamic_cast<const ZSectionNode*>(&other))
        on = s->on;
}

void ZSectionNode::update_edit_mark()
{
    bool modified = false;
    // Among the node classes of the header only sliders override is_modified, so other controls do
    // not set the mark. Masked sliders do not count either.
    for_each_node([&](ZBaseNode& n) { modified = modified || n.is_modified(); });
    edit_mark = modified;
}

// Resets the section's subtree the first time it is edited and returns true only then. While the
// mark is set, further calls leave the values alone.
bool ZSectionNode::prepare_for_edit()
{
    if (edit_mark)
        return false;
    reset_tree();
    // Must follow reset_tree, because the section's own reset clears the mark.
    edit_mark = true;
    return true;
}

// ---- ZSliderNode --------------------------------------------------------------------

ZSliderNode::Watcher::~Watcher()
{
    if (watched)
        watched->remove_watcher(this);
}

void ZSliderNode::Watcher::watch(ZSliderNode* slider)
{
    // Leaving the old slider first keeps a watcher on one slider at a time; passing null only
    // detaches it.
    if (watched)
        watched->remove_watcher(this);
    if (slider)
        slider->add_watcher(this);
}

// A negative minimum also makes a slider signed, which decides how its members are averaged and
// spread.
static int32_t slider_minimum(int32_t kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
        return -100;
    case 6:
        return -66;
    default:
        return 0;
    }
}

ZSliderNode::ZSliderNode(int32_t id, int32_t kind, int32_t def, uint32_t mask, uint32_t flags)
    : ZBaseNode(id, mask, flags), slider_kind(kind), minimum(slider_minimum(kind)), default_value(def), current(def)
{
}

ZSliderNode::~ZSliderNode()
{
    // Watchers can outlive the slider, so their back pointer is cleared here; otherwise their
    // destructor would call into a deleted slider.
    for (Watcher* w : watchers)
        if (w->watched == this)
            w->watched = nullptr;
}

bool ZSliderNode::masked() const
{
    // The cast is needed because inq_root hands out a mutable pointer; the lookup itself changes
    // nothing.
    return const_cast<ZSliderNode*>(this)->is_masked();
}

bool ZSliderNode::is_modified() const
{
    return current != default_value && !masked();
}

void ZSliderNode::reset()
{
    if (!(inq_flags() & FLAG_KEEP_ON_RESET))
        store_value(default_value);
}

void ZSliderNode::copy_value(const ZBaseNode& other)
{
    if (const auto* s = dynamic_cast<const ZSliderNode*>(&other))
        store_value(s->current);
}

void ZSliderNode::update_masters(uint32_t tag)
{
    // Climbs one master at a time and stops at the first whose value stays the same, as the
    // averages further up then have no new input.
    for (ZSliderNode* m = master; m; m = m->master)
        if (!m->update_from_members(tag))
            break;
}

// Stores the value without clamping it, sets no tag and leaves masters and members alone. Watchers
// are told only of a real change, and by then current already holds the new value.
void ZSliderNode::store_value(int32_t value)
{
    if (value == current)
        return;
    const int32_t old = current;
    current = value;
    // A watcher may detach itself while it is told.
    const std::vector<Watcher*> told = watchers;
    for (Watcher* w : told)
        w->changed(*this, old, value);
}

void ZSliderNode::set_value(int32_t value, uint32_t tag)
{
    store_value(value);
    set_change_tag(tag);
}

void ZSliderNode::commit(uint32_t tag)
{
    spread_to_members(tag);
    update_masters(tag);
}

double ZSliderNode::inq_members_average() const
{
    long long sum = 0;
    int count = 0;
    for (ZSliderNode* m : members) {
        if (m->masked())
            continue;
        long long v = m->current;
        // An unsigned master measures how strong its members are, not their direction: 40 and -20
        // average 30, where a signed master gets 10. The 64-bit type lets even the lowest int32 be
        // negated.
        if (minimum >= 0 && v < 0)
            v = -v;
        sum += v;
        ++count;
    }
    return count ? double(sum) / count : 0.0;
}

bool ZSliderNode::update_from_members(uint32_t tag)
{
    // Rounds to nearest with halves going down: 2.5 gives 2 and -2.5 gives -3. With no unmasked
    // member the average is 0, so the slider goes to 0.
    int r = int(std::ceil(inq_members_average() - 0.5));
    r = std::clamp(r, minimum, maximum);
    if (r == current)
        return false;
    store_value(r);
    set_change_tag(tag);
    return true;
}

// Shifts all unmasked members by equal amounts until their average matches this slider. Members at
// 90 and 50 with the master set to 90 need 40 in total: the first round gives 100 (capped) and 70,
// the second gives the remaining 10 to the free member, ending at 100 and 80.
void ZSliderNode::spread_to_members(uint32_t tag)
{
    if (members.empty())
        return;
    struct Place {
        ZSliderNode* member;
        double value;
        bool saturated;
    };
    std::vector<Place> work;
    for (ZSliderNode* m : members)
        if (!m->masked())
            work.push_back({m, double(m->current), false});
    const int active = int(work.size());
    if (active == 0)
        return;
    double total = active * (current - inq_members_average());
    const bool is_signed = minimum < 0;
    int free = active;
    // Each round either uses up the total or saturates at least one member, so the loop ends. A
    // rest below 0.5 is left to the rounding.
    while (std::fabs(total) >= 0.5) {
        // The share stays fixed for the whole round, so the set's pointer order gives no member an
        // advantage.
        const double share = total / free;
        for (Place& p : work) {
            if (p.saturated)
                continue;
            const double u = p.value;
            double c;
            double step;
            if (is_signed) {
                c = u + share;
                if (share < 0 && c < p.member->minimum) {
                    c = p.member->minimum;
                    p.saturated = true;
                } else if (share >= 0 && c > p.member->maximum) {
                    c = p.member->maximum;
                    p.saturated = true;
                }
                step = c - u;
            } else {
                // For an unsigned master the magnitude moves and the sign is put back afterwards:
                // -20 with a share of 10 becomes -30.
                const double au = std::fabs(u);
                c = au + share;
                if (share < 0 && c < 0) {
                    c = 0;
                    p.saturated = true;
                } else if (share >= 0 && c > p.member->maximum) {
                    c = p.member->maximum;
                    p.saturated = true;
                }
                step = c - au;
                if (u < 0)
                    c = -c;
            }
            p.value = c;
            total -= step;
            if (p.saturated)
                --free;
        }
        if (free <= 0)
            break;
    }
    for (Place& p : work) {
        // Values read from streams may lie far outside the range: keep the
        // rounded value an int.
        const int r = int(std::clamp(std::ceil(p.value - 0.5), double(INT32_MIN), double(INT32_MAX)));
        // Rounding happens only after all rounds, and only members that really changed get the tag
        // and pass the change on to their own members.
        if (r != p.member->current) {
            p.member->store_value(r);
            p.member->set_change_tag(tag);
            p.member->spread_to_members(tag);
        }
    }
}

int ZSliderNode::inq_value() const
{
    if (masked() || !is_section_on())
        return default_value;
    return current;
}

void ZSliderNode::add_member(ZSliderNode* member)
{
    if (!member)
        return;
    member->master = this;
    // Members form a set, so adding the same slider twice does not count it twice in the average.
    members.insert(member);
}

void ZSliderNode::add_watcher(Watcher* w)
{
    if (!w)
        return;
    watchers.push_back(w);
    w->watched = this;
}

void ZSliderNode::remove_watcher(Watcher* w)
{
    // Removes every entry of this watcher, even if it was added more than once.
    watchers.erase(std::remove(watchers.begin(), watchers.end(), w), watchers.end());
    if (w && w->watched == this)
        w->watched = nullptr;
}

// ---- the other controls -----------------------------------------------------------

void ZCheckboxNode::copy_value(const ZBaseNode& other)
{
    if (const auto* c = dynamic_cast<const ZCheckboxNode*>(&other))
        checked = c->checked;
}

void ZCheckboxNode::set_checked(bool value, uint32_t tag)
{
    // The tag is recorded even when the value is the same as before.
    checked = value;
    set_change_tag(tag);
}

void ZIntegerComboNode::copy_value(const ZBaseNode& other)
{
    if (const auto* c = dynamic_cast<const ZIntegerComboNode*>(&other))
        value = c->value;
}

void ZIntegerComboNode::set_value(int32_t v, uint32_t tag)
{
    value = v;
    set_change_tag(tag);
}

void ZStringComboNode::reset()
{
    // The flag makes the text survive a reset of the whole tree.
    if (!(inq_flags() & FLAG_KEEP_ON_RESET))
        text.clear();
}

void ZStringComboNode::copy_value(const ZBaseNode& other)
{
    if (const auto* c = dynamic_cast<const ZStringComboNode*>(&other))
        text = c->text;
}

void ZStringComboNode::set_value_text(const QString& t, uint32_t tag)
{
    text = t;
    set_change_tag(tag);
}

uint32_t ZStringComboSliderNode::inq_change_tag() const
{
    uint32_t tag = ZBaseNode::inq_change_tag();
    // The combined control reports the largest of the three tags, so a change to either part shows
    // up here: own tag 5, combo 9 and slider 7 give 9.
    if (combo)
        tag = std::max(tag, combo->inq_change_tag());
    if (slider)
        tag = std::max(tag, slider->inq_change_tag());
    return tag;
}

void ZStringComboSliderNode::bind(int32_t combo_id, int32_t slider_id)
{
    // The search starts at the root, so this node and both targets must already be in the tree. An
    // id that is absent or belongs to another class leaves a null pointer.
    ZRootNode* root = inq_root();
    combo = find_node_as<ZStringComboNode>(root, combo_id);
    slider = find_node_as<ZSliderNode>(root, slider_id);
}

void ZLightingNode::bind_sliders(int32_t first, int32_t second, int32_t third)
{
    ZRootNode* root = inq_root();
    // The argument order fixes the indexes 0 to 2 of inq_slider, and a slider that is not found
    // leaves null in its place.
    sliders = {find_node_as<ZSliderNode>(root, first), find_node_as<ZSliderNode>(root, second),
               find_node_as<ZSliderNode>(root, third)};
}

void ZColorNode::set_colour(const QColor& c, uint32_t tag)
{
    // Colour nodes override neither reset nor copy_value, so tree resets and copies leave this
    // colour as it is.
    colour = c;
    set_change_tag(tag);
}
