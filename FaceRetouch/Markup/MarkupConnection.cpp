/*
 * Joins named mesh connections to a markup's points and finds, for each end, the next point along
 * the chain. The table is filled by point name on construction, and linking then asks it for the
 * neighbour at both ends of each record. All records must therefore be in the list before the
 * table is built.
 */
#include "FaceRetouch/Markup/MarkupConnection.h"

#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/NamedMarkupConnection.h"

MarkupConnection::MarkupConnection(const NamedMarkupConnection& named, const MarkupData& markup)
    : named(&named), p0(markup.find_point(named.pt0)), p1(markup.find_point(named.pt1))
{
}

bool MarkupConnection::is_hidden() const
{
    return named->hidden;
}

void MarkupConnection::replace_point(const MarkupPoint* old_point, const MarkupPoint* new_point)
{
    // The ends are tested separately, so a record with the old point at both gets both replaced.
    // The beyond points are not touched here.
    if (p0 == old_point)
        p0 = new_point;
    if (p1 == old_point)
        p1 = new_point;
}

MarkupPointConnections::MarkupPointConnections(const Records& records) : records(&records)
{
    build();
}

void MarkupPointConnections::build()
{
    for (const auto& record : *records) {
        // Leaving out records with a missing end lets inq_beyond dereference both ends of whatever
        // build entered.
        if (record->is_hidden() || record->p0 == nullptr || record->p1 == nullptr)
            continue;
        add(record->p0->inq_name(), record.get());
        add(record->p1->inq_name(), record.get());
    }
}

void MarkupPointConnections::add(const ZString& point_name, MarkupConnection* record)
{
    auto& list = at_point[point_name];
    if (!list)
        list = std::make_shared<std::list<MarkupConnection*>>();
    list->push_back(record);
}

const MarkupPoint* MarkupPointConnections::inq_beyond(const ZString& point_name, const MarkupConnection* record) const
{
    const auto it = at_point.find(point_name);
    // One record means the chain ends here, three or more a junction; neither has a single
    // continuation.
    if (it == at_point.end() || it->second->size() != 2)
        return nullptr;
    const MarkupConnection* first = it->second->front();
    const MarkupConnection* second = it->second->back();
    const MarkupConnection* other = first == record ? second : second == record ? first : nullptr;
    if (other == nullptr)
        return nullptr;
    // The neighbour may run either way. For records A-B and B-C, asking at B for A-B finds B as
    // the other's p0 and returns C.
    if (other->p0->inq_name().compare_equal(point_name))
        return other->p1;
    if (other->p1->inq_name().compare_equal(point_name))
        return other->p0;
    return nullptr;
}

void MarkupPointConnections::link()
{
    for (const auto& record : *records) {
        if (record->is_hidden() || record->p0 == nullptr || record->p1 == nullptr)
            continue;
        record->set_beyond0(inq_beyond(record->p0->inq_name(), record.get()));
        record->set_beyond1(inq_beyond(record->p1->inq_name(), record.get()));
    }
}
