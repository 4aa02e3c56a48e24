#pragma once

#include <cstdint>
#include <vector>

class ZBaseNode;
class ZRootNode;

// A binding between controls of one control tree: the root offers every
// changed node to its maps (on_node_changed) and asks them to write their
// sliders back into the controlling node (write_back).
class ZNodeParamsMapBase
{
public:
    virtual ~ZNodeParamsMapBase() = default;
    // True when the map reacted to the change.
    virtual bool on_node_changed(ZBaseNode& node) = 0;
    virtual void write_back(uint32_t tag) = 0;
};

// A colour control and its red, green and blue sliders (first, first + 1,
// first + 2) in percent of full intensity.
class SimpleColorNodeMap : public ZNodeParamsMapBase
{
public:
    SimpleColorNodeMap(int32_t colour_id, int32_t first_slider_id, ZRootNode* tree);
    bool on_node_changed(ZBaseNode& node) override;
    void write_back(uint32_t tag) override;

private:
    int32_t colour_id;
    int32_t red_id, green_id, blue_id;
    ZRootNode* tree;
};

// A shine colour and amount driving five-step tone ramps: base b names the
// sliders b + 3 * step + channel.
class ShinyColorNodeMap : public ZNodeParamsMapBase
{
public:
    ShinyColorNodeMap(int32_t colour_id, int32_t amount_id, int32_t first_base_id, ZRootNode* tree);
    void add_base(int32_t base_id) { bases.push_back(base_id); }
    bool on_node_changed(ZBaseNode& node) override;
    void write_back(uint32_t tag) override;

private:
    int32_t colour_id;
    int32_t amount_id;
    std::vector<int32_t> bases;
    ZRootNode* tree;
};

// A shine amount driving linear ramps of the same layout.
class ShinyBlackNodeMap : public ZNodeParamsMapBase
{
public:
    ShinyBlackNodeMap(int32_t divisor, int32_t amount_id, int32_t first_base_id, ZRootNode* tree);
    void add_base(int32_t base_id) { bases.push_back(base_id); }
    bool on_node_changed(ZBaseNode& node) override;
    void write_back(uint32_t tag) override;

private:
    int32_t amount_id;
    std::vector<int32_t> bases;
    ZRootNode* tree;
    int32_t divisor;
};

// Raises an opacity slider standing at 0 to a set value when one of the
// watched controls changes, so that the change becomes visible.
class CheckZeroOpacityMap : public ZNodeParamsMapBase
{
public:
    CheckZeroOpacityMap(int32_t opacity_id, int32_t value, ZRootNode* tree);
    void add_watched(int32_t id) { watched.push_back(id); }
    const std::vector<int32_t>& inq_watched() const { return watched; }
    int32_t inq_opacity_id() const { return opacity_id; }
    int32_t inq_value() const { return value; }
    bool on_node_changed(ZBaseNode& node) override;
    void write_back(uint32_t tag) override { (void)tag; }

private:
    int32_t opacity_id;
    int32_t value;
    std::vector<int32_t> watched;
    ZRootNode* tree;
};
