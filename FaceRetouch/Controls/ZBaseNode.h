#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// The nodes of a face editor control tree. Every adjustable control of the
// face editor (sliders, check boxes, choices, colours, lighting, buttons) is a
// node addressed by a numeric id; sections group them, a root holds the
// condition mask that hides controls and the parameter maps that tie controls
// together. A node owns its children and deletes them in list order.

class ZRootNode;
class ZSectionNode;
class ZNodeParamsMapBase;

class ZBaseNode
{
public:
    enum Kind {
        KIND_ROOT = 0,
        KIND_SECTION = 1,
        KIND_SLIDER = 2,
        KIND_CHECKBOX = 3,
        KIND_INTEGER_COMBO = 4,
        KIND_STRING_COMBO = 5,
        KIND_STRING_COMBO_SLIDER = 6,
        KIND_BUTTON = 7,
        KIND_BUTTON_GRID = 8,
        KIND_LABEL = 9,
        KIND_LIGHTING = 10,
        KIND_COLOR = 11,
    };
    // Flag bit: the node keeps its value when it is reset.
    static constexpr uint32_t FLAG_KEEP_ON_RESET = 2;

    ZBaseNode(int32_t id, uint32_t mask, uint32_t flags);
    virtual ~ZBaseNode();
    ZBaseNode(const ZBaseNode&) = delete;
    ZBaseNode& operator=(const ZBaseNode&) = delete;

    virtual uint32_t inq_change_tag() const { return change_tag; }
    virtual int inq_kind() const = 0;
    virtual bool is_modified() const { return false; }
    virtual void reset() {}
    // Copies the value of a node of the same class; other classes are ignored.
    virtual void copy_value(const ZBaseNode& other) { (void)other; }
    virtual void update_masters(uint32_t tag) { (void)tag; }

    int32_t inq_id() const { return id; }
    ZBaseNode* inq_parent() const { return parent; }
    ZSectionNode* inq_section() const { return section; }
    // The section's id, 0 when the node has no section.
    int32_t inq_section_id() const;
    const std::vector<std::unique_ptr<ZBaseNode>>& inq_children() const { return children; }
    uint32_t inq_mask() const { return mask; }
    uint32_t inq_flags() const { return flags; }
    bool inq_mark_a() const { return mark_a; }
    bool inq_mark_b() const { return mark_b; }
    void set_mark_a(bool on) { mark_a = on; }
    void set_mark_b(bool on) { mark_b = on; }
    bool inq_saved() const { return saved; }
    void set_saved(bool on) { saved = on; }

    // Appends the child, takes ownership, and gives it this node's section
    // when it has none yet. Returns the child.
    ZBaseNode* add_child(std::unique_ptr<ZBaseNode> child);
    // Depth first, this node before its children: the first node with the id.
    ZBaseNode* find_node(int32_t node_id);
    ZRootNode* inq_root();
    bool is_masked();
    bool is_section_on() const;
    // A tag of 0 leaves the stored tag unchanged.
    void set_change_tag(uint32_t tag);

    void copy_values_from_tree(ZBaseNode& other);
    void reset_tree();
    void reset_kind(int kind);
    void update_section_marks();

    // Calls `visit` on this node and every descendant, depth first in child order.
    template <class F> void for_each_node(F&& visit)
    {
        visit(*this);
        for (const auto& c : children)
            c->for_each_node(visit);
    }

protected:
    ZSectionNode* section = nullptr;

private:
    int32_t id;
    ZBaseNode* parent = nullptr;
    std::vector<std::unique_ptr<ZBaseNode>> children;
    uint32_t mask;
    uint32_t flags;
    bool mark_a = false;
    bool mark_b = false;
    uint32_t change_tag = 0;
    bool saved = true;
};

class ZRootNode : public ZBaseNode
{
public:
    ZRootNode();
    ~ZRootNode() override;
    int inq_kind() const override { return KIND_ROOT; }

    uint32_t inq_condition_mask() const { return condition_mask; }
    void set_mask(uint32_t m) { condition_mask = m; }
    void set_mask_bits(uint32_t bits, bool on);

    void add_params_map(std::unique_ptr<ZNodeParamsMapBase> map);
    void remove_params_map(ZNodeParamsMapBase* map);
    size_t inq_params_map_count() const { return maps.size(); }
    // Offers the changed node to every map; true when any of them reacted.
    bool dispatch_change(ZBaseNode& changed);
    void apply_params_maps(uint32_t tag);

private:
    uint32_t condition_mask = 0;
    std::vector<std::unique_ptr<ZNodeParamsMapBase>> maps;
};

class ZSectionNode : public ZBaseNode
{
public:
    ZSectionNode(int32_t id, bool on, uint32_t mask, uint32_t flags);
    int inq_kind() const override { return KIND_SECTION; }
    void reset() override { edit_mark = false; }
    void copy_value(const ZBaseNode& other) override;

    bool inq_on() const { return on; }
    void set_on(bool value) { on = value; }
    bool inq_edit_mark() const { return edit_mark; }
    void update_edit_mark();
    bool prepare_for_edit();

private:
    bool on;
    bool edit_mark = false;
};

class ZSliderNode : public ZBaseNode
{
public:
    class Watcher
    {
    public:
        virtual ~Watcher();
        virtual void changed(ZSliderNode& slider, int old_value, int new_value) = 0;
        void watch(ZSliderNode* slider);
        ZSliderNode* inq_watched() const { return watched; }

    private:
        friend class ZSliderNode;
        ZSliderNode* watched = nullptr;
    };

    ZSliderNode(int32_t id, int32_t slider_kind, int32_t default_value, uint32_t mask, uint32_t flags);
    ~ZSliderNode() override;
    int inq_kind() const override { return KIND_SLIDER; }
    bool is_modified() const override;
    void reset() override;
    void copy_value(const ZBaseNode& other) override;
    void update_masters(uint32_t tag) override;

    int32_t inq_slider_kind() const { return slider_kind; }
    int32_t inq_minimum() const { return minimum; }
    int32_t inq_maximum() const { return maximum; }
    int32_t inq_default() const { return default_value; }
    int32_t inq_current() const { return current; }
    ZSliderNode* inq_master() const { return master; }
    const std::set<ZSliderNode*>& inq_members() const { return members; }

    void store_value(int32_t value);
    void set_value(int32_t value, uint32_t tag);
    void commit(uint32_t tag);
    bool update_from_members(uint32_t tag);
    double inq_members_average() const;
    void spread_to_members(uint32_t tag);
    // The default while masked or while the section is off, else the current value.
    int inq_value() const;
    double inq_effective_fraction() const { return inq_value() / 100.0; }
    void add_member(ZSliderNode* member);
    void set_master(ZSliderNode* m) { master = m; }
    void add_watcher(Watcher* w);
    void remove_watcher(Watcher* w);

private:
    bool masked() const;

    int32_t slider_kind;
    int32_t minimum;
    int32_t maximum = 100;
    int32_t default_value;
    ZSliderNode* master = nullptr;
    std::set<ZSliderNode*> members;
    int32_t current;
    std::vector<Watcher*> watchers;
};

class ZCheckboxNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_CHECKBOX; }
    void reset() override { checked = false; }
    void copy_value(const ZBaseNode& other) override;
    bool inq_checked() const { return checked; }
    void set_checked(bool value, uint32_t tag);

private:
    bool checked = false;
};

class ZIntegerComboNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_INTEGER_COMBO; }
    void reset() override { value = default_value; }
    void copy_value(const ZBaseNode& other) override;
    int32_t inq_value() const { return value; }
    int32_t inq_default() const { return default_value; }
    // The value a reset returns to.
    void set_default(int32_t v) { default_value = v; }
    void set_value(int32_t v, uint32_t tag);

private:
    int32_t value = 0;
    int32_t default_value = 0;
};

class ZStringComboNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_STRING_COMBO; }
    void reset() override;
    void copy_value(const ZBaseNode& other) override;
    const QString& inq_text() const { return text; }
    void set_value_text(const QString& t, uint32_t tag);

private:
    QString text;
};

class ZStringComboSliderNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_STRING_COMBO_SLIDER; }
    uint32_t inq_change_tag() const override;
    void bind(int32_t combo_id, int32_t slider_id);
    ZStringComboNode* inq_combo() const { return combo; }
    ZSliderNode* inq_slider() const { return slider; }

private:
    ZStringComboNode* combo = nullptr;
    ZSliderNode* slider = nullptr;
};

class ZButtonNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_BUTTON; }
};

class ZButtonGridNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_BUTTON_GRID; }
};

class ZLabelNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_LABEL; }
};

class ZLightingNode : public ZBaseNode
{
public:
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_LIGHTING; }
    void bind_sliders(int32_t first, int32_t second, int32_t third);
    ZSliderNode* inq_slider(int i) const { return (i >= 0 && i < 3) ? sliders[i] : nullptr; }

private:
    std::array<ZSliderNode*, 3> sliders{};
};

class ZColorNode : public ZBaseNode
{
public:
    using RangeParams = std::array<double, 6>;
    using ZBaseNode::ZBaseNode;
    int inq_kind() const override { return KIND_COLOR; }
    const QColor& inq_colour() const { return colour; }
    void set_colour(const QColor& c, uint32_t tag);
    void set_range_params(const RangeParams& p) { range = p; }
    const RangeParams& inq_range_params() const { return range; }

private:
    QColor colour;
    RangeParams range{0.5, 0.5, 0.0, 1.0, 0.0, 1.0};
};

// The node with the id when it is of class T, else null.
template <class T> T* find_node_as(ZBaseNode* tree, int32_t id)
{
    return tree ? dynamic_cast<T*>(tree->find_node(id)) : nullptr;
}
