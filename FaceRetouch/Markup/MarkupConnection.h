#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "Utility/Core/ZString.h"

class MarkupData;
class MarkupPoint;
class NamedMarkupConnection;

// A mesh connection joined to the points of one markup: the points at its two ends and,
// where the connection continues a chain through an end point that joins exactly two
// visible connections, the point across that joint. Nothing is owned; a record is valid
// while the mesh's connections and the markup's points are unchanged.
class MarkupConnection
{
public:
    // Looks both ends up in the markup (null for an absent name); no beyond points yet.
    MarkupConnection(const NamedMarkupConnection& named, const MarkupData& markup);

    bool is_hidden() const;
    // Each end that is the old point (the same object) becomes the new one.
    void replace_point(const MarkupPoint* old_point, const MarkupPoint* new_point);
    void set_beyond0(const MarkupPoint* point) { beyond0 = point; }
    void set_beyond1(const MarkupPoint* point) { beyond1 = point; }

    const NamedMarkupConnection* named;
    const MarkupPoint* p0;
    const MarkupPoint* p1;
    const MarkupPoint* beyond0 = nullptr;
    const MarkupPoint* beyond1 = nullptr;
    // Held for the record's user; 0 at construction.
    int32_t user_value = 0;
};

// Working table while connection records are linked: for every point name, the visible
// records (both ends present) that end there, in list order.
class MarkupPointConnections
{
public:
    using Records = std::list<std::shared_ptr<MarkupConnection>>;

    explicit MarkupPointConnections(const Records& records);

    void add(const ZString& point_name, MarkupConnection* record);
    // The far point of the one other visible record at the point, when exactly two meet
    // there and `record` is one of them; null otherwise.
    const MarkupPoint* inq_beyond(const ZString& point_name, const MarkupConnection* record) const;
    // Sets the beyond points of every visible record with both ends present.
    void link();

private:
    void build();

    const Records* records;
    std::map<ZString, std::shared_ptr<std::list<MarkupConnection*>>> at_point;
};
