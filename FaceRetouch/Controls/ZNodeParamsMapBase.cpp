/*
 * Ties colour and shine controls to the sliders computed from them. A changed node enters
 * on_node_changed, which checks that its id concerns the map, finds the partner nodes by id, sets
 * the dependent sliders and returns true; write_back runs the opposite way and computes the
 * controlling node from the sliders. Nodes are looked up again in every call, and a missing or
 * differently typed one ends it early. CheckZeroOpacityMap works in one direction only.
 */
#include "FaceRetouch/Controls/ZNodeParamsMapBase.h"

#include "FaceRetouch/Controls/ZBaseNode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Slider values come from streams unchecked: the arithmetic below runs in 64
// bits and what goes back into a slider or a colour channel is kept in range.
int32_t to_int32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A colour channel 0-255 from a slider in percent.
int channel_of(const ZSliderNode* s)
{
    // Widened before the product so that a large slider value cannot overflow. The division
    // truncates: 50 becomes 12750 / 100 = 127, and 127 * 100 / 255 on the way back gives 49, so a
    // round trip can lose a step.
    return int(std::clamp<int64_t>(int64_t(s->inq_current()) * 255 / 100, 0, 255));
}

void set_and_commit(ZSliderNode* s, int value, uint32_t tag)
{
    s->set_value(value, tag);
    s->commit(tag);
}

} // namespace

// ---- SimpleColorNodeMap ---------------------------------------------------------------

SimpleColorNodeMap::SimpleColorNodeMap(int32_t colour, int32_t first, ZRootNode* t)
    : colour_id(colour), red_id(first), green_id(first + 1), blue_id(first + 2), tree(t)
{
}

bool SimpleColorNodeMap::on_node_changed(ZBaseNode& node)
{
    if (node.inq_id() != colour_id)
        return false;
    auto* colour = dynamic_cast<ZColorNode*>(&node);
    if (!colour)
        return false;
    ZRootNode* root = node.inq_root();
    ZSliderNode* s[3] = {find_node_as<ZSliderNode>(root, red_id), find_node_as<ZSliderNode>(root, green_id),
                         find_node_as<ZSliderNode>(root, blue_id)};
    if (!s[0] || !s[1] || !s[2])
        return false;
    const uint32_t tag = colour->inq_change_tag();
    const QColor& c = colour->inq_colour();
    const int v[3] = {c.red() * 100 / 255, c.green() * 100 / 255, c.blue() * 100 / 255};
    for (int i = 0; i < 3; ++i)
        s[i]->set_value(v[i], tag);
    // Commits wait until all three values are set, so whatever a commit sets off finds the
    // complete new colour and not a mix of old and new channels.
    for (int i = 0; i < 3; ++i)
        s[i]->commit(tag);
    return true;
}

void SimpleColorNodeMap::write_back(uint32_t tag)
{
    auto* colour = find_node_as<ZColorNode>(tree, colour_id);
    auto* r = find_node_as<ZSliderNode>(tree, red_id);
    auto* g = find_node_as<ZSliderNode>(tree, green_id);
    auto* b = find_node_as<ZSliderNode>(tree, blue_id);
    if (!colour || !r || !g || !b)
        return;
    colour->set_colour(QColor(channel_of(r), channel_of(g), channel_of(b), 255), tag);
}

// ---- ShinyColorNodeMap ----------------------------------------------------------------

ShinyColorNodeMap::ShinyColorNodeMap(int32_t colour, int32_t amount, int32_t first_base, ZRootNode* t)
    : colour_id(colour), amount_id(amount), bases{first_base}, tree(t)
{
}

bool ShinyColorNodeMap::on_node_changed(ZBaseNode& node)
{
    // Either control leads to a full recalculation, since the ramps depend on both.
    if (node.inq_id() != colour_id && node.inq_id() != amount_id)
        return false;
    auto* colour = find_node_as<ZColorNode>(tree, colour_id);
    auto* amount = find_node_as<ZSliderNode>(tree, amount_id);
    if (!colour || !amount)
        return false;
    const int64_t f = amount->inq_current();
    const QColor& c = colour->inq_colour();
    const int channels[3] = {c.red(), c.green(), c.blue()};
    for (int ch = 0; ch < 3; ++ch) {
        const int64_t v = channels[ch] * 100 / 255;
        for (int32_t b : bases)
            for (int g = 0; g < 5; ++g) {
                // The colour rises with every step, the amount only lifts steps 3 and 4. With v =
                // 100 and f = 50, x is 0 at step 0, 100 at step 2 and 50 + 200 = 250 at step 4.
                const int64_t x = (std::max(g - 2, 0) * f) / 2 + (g * v) / 2;
                // An S-curve centred on x = 50; the same three steps give 11, 88 and 99. As tanh
                // stays within -1 and 1, the result stays within 0 and 100 however large the
                // amount is, and needs no clamp.
                const int value = int((std::tanh(2.0 * (x / 100.0 - 0.5)) * 0.5 + 0.5) * 100.0);
                auto* s = find_node_as<ZSliderNode>(tree, b + 3 * g + ch);
                if (!s)
                    return false;
                set_and_commit(s, value, s->inq_change_tag());
            }
    }
    return true;
}

void ShinyColorNodeMap::write_back(uint32_t tag)
{
    // Reads step 2 of the first base (3 * 2 + channel), the highest step that the amount does not
    // influence.
    const int32_t b = bases.front();
    auto* colour = find_node_as<ZColorNode>(tree, colour_id);
    auto* r = find_node_as<ZSliderNode>(tree, b + 6);
    auto* g = find_node_as<ZSliderNode>(tree, b + 7);
    auto* bl = find_node_as<ZSliderNode>(tree, b + 8);
    if (!colour || !r || !g || !bl)
        return;
    colour->set_colour(QColor(channel_of(r), channel_of(g), channel_of(bl), 255), tag);
}

// ---- ShinyBlackNodeMap ----------------------------------------------------------------

ShinyBlackNodeMap::ShinyBlackNodeMap(int32_t div, int32_t amount, int32_t first_base, ZRootNode* t)
    : amount_id(amount), bases{first_base}, tree(t), divisor(div)
{
}

bool ShinyBlackNodeMap::on_node_changed(ZBaseNode& node)
{
    if (node.inq_id() != amount_id)
        return false;
    auto* amount = find_node_as<ZSliderNode>(tree, amount_id);
    if (!amount || divisor == 0)
        return false;
    // Step g gets g * a / divisor, truncated: an amount of 50 with divisor 4 gives 0, 12, 25, 37
    // and 50.
    const int64_t a = amount->inq_current();
    for (int ch = 0; ch < 3; ++ch)
        for (int32_t b : bases)
            for (int g = 0; g < 5; ++g) {
                auto* s = find_node_as<ZSliderNode>(tree, b + 3 * g + ch);
                if (!s)
                    return false;
                set_and_commit(s, to_int32((g * a) / divisor), s->inq_change_tag());
            }
    return true;
}

void ShinyBlackNodeMap::write_back(uint32_t tag)
{
    const int32_t b = bases.front();
    auto* amount = find_node_as<ZSliderNode>(tree, amount_id);
    auto* low = find_node_as<ZSliderNode>(tree, b + 2);
    auto* high = find_node_as<ZSliderNode>(tree, b + 14);
    if (!amount || !low || !high)
        return;
    // Offsets 2 and 14 are steps 0 and 4 of the last channel, which lie 4 * amount / divisor
    // apart; multiplying by divisor / 4 undoes that. With divisor 4, sliders at 0 and 50 give back
    // 50.
    amount->set_value(to_int32((int64_t(high->inq_current()) - low->inq_current()) * divisor / 4), tag);
}

// ---- CheckZeroOpacityMap ----------------------------------------------------------------

CheckZeroOpacityMap::CheckZeroOpacityMap(int32_t opacity, int32_t v, ZRootNode* t)
    : opacity_id(opacity), value(v), tree(t)
{
}

bool CheckZeroOpacityMap::on_node_changed(ZBaseNode& node)
{
    auto* opacity = find_node_as<ZSliderNode>(tree, opacity_id);
    // An opacity other than 0 is the user's to keep, so it ends the call before the watched list
    // is searched.
    if (!opacity || opacity->inq_current() != 0)
        return false;
    if (std::find(watched.begin(), watched.end(), node.inq_id()) == watched.end())
        return false;
    set_and_commit(opacity, value, node.inq_change_tag());
    return true;
}
