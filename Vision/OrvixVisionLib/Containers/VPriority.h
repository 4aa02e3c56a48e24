#pragma once

#include <utility>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArrayInt;
class VFile;
class VXmlNode;

// Items numbered by small integers in an order of priority: list[p] is the
// item at position p, position 0 the front. Moves keep the set of items.
// Looking for an item that is not in the list reports "priority not found"
// and leaves the list unchanged.
class VPriority
{
public:
    VPriority() = default;
    // The items in the given order.
    explicit VPriority(std::vector<int> list_in)
        : list(std::move(list_in))
    {
    }

    // The list becomes 0, 1, ..., count - 1.
    void init(int count);
    // Appends count items numbered on from the current size.
    void add(int count);
    int inq_size() const { return static_cast<int>(list.size()); }
    const std::vector<int>& inq_list() const { return list; }

    // The item's position; -1 (and a report) when it is absent.
    int inq_priority(int item) const;
    // The item at the position; -1 (and a report) out of range.
    int inq_item(int position) const;
    // The relative order of the items first ... last, renumbered from 0.
    std::vector<int> inq_subset(int first, int last) const;
    bool can_send_forward(int item) const;
    bool can_send_backward(int item) const;
    bool can_send_forward(int item, std::vector<int> subset) const;
    bool can_send_backward(int item, std::vector<int> subset) const;
    void send_forward(int item);
    void send_backward(int item);
    // Moves the item just ahead of (behind) the subset member before (after) it.
    void send_forward(int item, std::vector<int> subset);
    void send_backward(int item, std::vector<int> subset);
    void send_to_front(int item);
    void send_to_back(int item);
    // One place at a time; a position beyond either end stops at that end.
    void set_priority(int item, int position);
    void reverse();
    // Item i becomes labels[i], at its own position.
    void relabel(const VArrayInt& labels);
    // "Priority %d: %d" per position on standard output.
    void print() const;

    // The std::vector of int form of the binary file.
    void read(VFile& file);
    void write(VFile& file) const;
    // Big-endian: the size, then the items from the front. false when the
    // stream ends early.
    bool read(ZRStream& stream);
    bool write(ZWStream& stream) const;
    // A new node "priorities" with the integer-vector property "indices".
    VXmlNode write_to_xml() const;
    bool read_from_xml(const VXmlNode& node);

private:
    // Sorted positions of the subset members and the index of item within it.
    bool subset_order(int item, const std::vector<int>& subset, const char* caller, std::vector<int>& positions,
                      std::vector<int>& order, int& k) const;

    std::vector<int> list;
};

} // namespace OrvixVisionLib
