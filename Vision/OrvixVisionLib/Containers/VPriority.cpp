/*
 * Keeps a priority order as a plain vector and finds an item's position by scanning from the
 * front, so a lookup costs time in proportion to the list. The moves first look the item up, then
 * swap neighbours or take the item out and put it back at an end, which leaves the other items in
 * their relative order. The moves within a subset and to a given position are built from the
 * single-step moves. The rest carries the vector to and from files, streams and XML.
 */
#include "Vision/OrvixVisionLib/Containers/VPriority.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>

namespace OrvixVisionLib {

void VPriority::init(int count)
{
    // A negative count gives an empty list, as zero does.
    list.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    std::iota(list.begin(), list.end(), 0);
}

void VPriority::add(int count)
{
    // Taken before the loop, because the size grows with each item appended.
    const int start = inq_size();
    for (int i = 0; i < count; ++i)
        list.push_back(start + i);
}

int VPriority::inq_priority(int item) const
{
    // The scan stops at the first match, so if an item were listed twice the position nearer the
    // front would count.
    for (int p = 0; p < inq_size(); ++p)
        if (list[static_cast<std::size_t>(p)] == item)
            return p;
    report_diagnostic("VPriority::inq_priority -- priority not found\n");
    return -1;
}

int VPriority::inq_item(int position) const
{
    if (position < 0 || position >= inq_size()) {
        report_diagnostic("VPriority::inq_item -- invalid index\n");
        return -1;
    }
    return list[static_cast<std::size_t>(position)];
}

std::vector<int> VPriority::inq_subset(int first, int last) const
{
    const int size = inq_size();
    // The bounds are item numbers, but they are checked against the list size, which fits a list
    // holding 0 to size - 1.
    if (first < 0 || first >= size || last < 0 || last >= size || last < first) {
        report_diagnostic("VPriority::inq_subset -- arguments not valid\n");
        return {};
    }
    std::vector<int> subset(static_cast<std::size_t>(last - first + 1));
    std::iota(subset.begin(), subset.end(), 0);
    // Walking the list from the front keeps the order of priority. With list 3, 0, 2, 1 and the
    // range 1 to 3, the items met are 3, 2, 1 and the result is 2, 1, 0. The test on next keeps
    // the writes inside the result if the list repeats an item.
    std::size_t next = 0;
    for (int v : list)
        if (v >= first && v <= last && next < subset.size())
            subset[next++] = v - first;
    return subset;
}

bool VPriority::can_send_forward(int item) const
{
    return inq_priority(item) != 0;
}

bool VPriority::can_send_backward(int item) const
{
    return inq_priority(item) != inq_size() - 1;
}

bool VPriority::can_send_forward(int item, std::vector<int> subset) const
{
    const int p = inq_priority(item);
    // A smaller position is nearer the front, so one subset member ahead of the item is enough.
    // The item itself may be in the subset, since its own position is not less than p.
    return std::any_of(subset.begin(), subset.end(), [this, p](int m) { return inq_priority(m) < p; });
}

bool VPriority::can_send_backward(int item, std::vector<int> subset) const
{
    const int p = inq_priority(item);
    return std::any_of(subset.begin(), subset.end(), [this, p](int m) { return inq_priority(m) > p; });
}

void VPriority::send_forward(int item)
{
    const int p = inq_priority(item);
    // The test covers both the item already at the front and the absent item, whose position is
    // -1.
    if (p > 0)
        std::swap(list[static_cast<std::size_t>(p)], list[static_cast<std::size_t>(p - 1)]);
}

void VPriority::send_backward(int item)
{
    const int p = inq_priority(item);
    // An absent item's -1 would pass the upper test, so the lower one is needed to keep it from
    // being used as an index.
    if (p >= 0 && p < inq_size() - 1)
        std::swap(list[static_cast<std::size_t>(p)], list[static_cast<std::size_t>(p + 1)]);
}

bool VPriority::subset_order(int item, const std::vector<int>& subset, const char* caller, std::vector<int>& positions,
                             std::vector<int>& order, int& k) const
{
    // Stays -1 until the item is met in the subset, which tells the two cases apart after the
    // loop.
    k = -1;
    positions.clear();
    for (std::size_t i = 0; i < subset.size(); ++i) {
        positions.push_back(inq_priority(subset[i]));
        if (subset[i] == item)
            k = static_cast<int>(i);
    }
    if (k < 0) {
        report_diagnostic("VPriority::%s -- index not in subset\n", caller);
        return false;
    }
    // The sort yields indices into the subset rather than positions, so order lists the subset
    // members from front to back. Positions 3, 0 give order 1, 0: the second member comes first.
    VArray position_column(static_cast<int>(positions.size()), 1);
    for (std::size_t i = 0; i < positions.size(); ++i)
        position_column(static_cast<int>(i)) = positions[i];
    const VArray sorted = position_column.inq_sort_index();
    order.clear();
    for (int i = 0; i < sorted.inq_no_elements(); ++i)
        order.push_back(static_cast<int>(sorted(i)));
    return true;
}

void VPriority::send_forward(int item, std::vector<int> subset)
{
    std::vector<int> positions;
    std::vector<int> order;
    int k = 0;
    if (!subset_order(item, subset, "send_forward", positions, order, k))
        return;
    const auto at = std::find(order.begin(), order.end(), k);
    // The item is already the foremost of the subset, and at - 1 below would not exist.
    if (at == order.begin())
        return;
    // With list 4, 1, 3, 2, item 2 and subset 2, 4, the positions are 3 and 0, so t is 0 and x is
    // 3. Three single steps give 2, 4, 1, 3, and the items outside the subset that were passed
    // keep their order.
    const int t = positions[static_cast<std::size_t>(*(at - 1))];
    const int x = positions[static_cast<std::size_t>(k)];
    for (int i = 0; i < x - t; ++i)
        send_forward(item);
}

void VPriority::send_backward(int item, std::vector<int> subset)
{
    std::vector<int> positions;
    std::vector<int> order;
    int k = 0;
    if (!subset_order(item, subset, "send_backward", positions, order, k))
        return;
    const auto at = std::find(order.begin(), order.end(), k);
    // The item is already the rearmost of the subset, so there is no next member to pass.
    if (at + 1 == order.end())
        return;
    // With list 4, 1, 3, 2, item 4 and subset 4, 3, a is 2 and x is 0, and two steps give 1, 3, 4,
    // 2.
    const int a = positions[static_cast<std::size_t>(*(at + 1))];
    const int x = positions[static_cast<std::size_t>(k)];
    for (int i = 0; i < a - x; ++i)
        send_backward(item);
}

void VPriority::send_to_front(int item)
{
    const int p = inq_priority(item);
    if (p < 0)
        return;
    list.erase(list.begin() + p);
    list.insert(list.begin(), item);
}

void VPriority::send_to_back(int item)
{
    const int p = inq_priority(item);
    if (p < 0)
        return;
    list.erase(list.begin() + p);
    list.push_back(item);
}

void VPriority::set_priority(int item, int position)
{
    const int p = inq_priority(item);
    if (p < 0)
        return;
    // Positions beyond either end stop at that end.
    const int target = std::clamp(position, 0, inq_size() - 1);
    // At most one of the two loops runs, depending on which side the target lies. Item 5 in 5, 6,
    // 7, 8 sent to position 2 takes two steps back, giving 6, 7, 5, 8.
    for (int i = p; i < target; ++i)
        send_backward(item);
    for (int i = target; i < p; ++i)
        send_forward(item);
}

void VPriority::reverse()
{
    std::reverse(list.begin(), list.end());
}

void VPriority::relabel(const VArrayInt& labels)
{
    // Lookups go to the unchanged list while the new labels go into a copy. With list 0, 1 and
    // labels 1, 0, writing in place would turn item 0 into a second 1 that the next lookup finds
    // first; the copy gives 1, 0.
    std::vector<int> relabelled(list);
    for (int i = 0; i < labels.inq_no_elements(); ++i) {
        const int j = inq_priority(i);
        if (j >= 0)
            relabelled[static_cast<std::size_t>(j)] = labels.inq(i);
    }
    list = relabelled;
}

void VPriority::print() const
{
    for (int p = 0; p < inq_size(); ++p)
        std::printf("Priority %d: %d\n", p, list[static_cast<std::size_t>(p)]);
    std::fflush(stdout);
}

void VPriority::read(VFile& file)
{
    file.read(list);
}

void VPriority::write(VFile& file) const
{
    file.write(list);
}

bool VPriority::read(ZRStream& stream)
{
    // Emptied before reading, so a stream that ends early leaves just the items read up to then.
    list.clear();
    std::int32_t count = 0;
    if (!stream.read_int32(count))
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t item = 0;
        if (!stream.read_int32(item))
            return false;
        list.push_back(item);
    }
    return true;
}

bool VPriority::write(ZWStream& stream) const
{
    bool ok = stream.write_int32(inq_size());
    // After the first failed write, the short circuit skips the remaining items.
    for (int item : list)
        ok = ok && stream.write_int32(item);
    return ok;
}

VXmlNode VPriority::write_to_xml() const
{
    // A built node keeps no link to the document it is made for.
    VXmlDoc doc;
    VXmlNode node(doc, "priorities");
    node.add_property("indices", list, doc);
    return node;
}

bool VPriority::read_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("indices", list);
    return true;
}

} // namespace OrvixVisionLib
