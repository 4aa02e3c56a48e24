#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VContour;
class VGraph;
class VPriority;
class VRect;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelProject;
class BodyModelProjectImage;
class BodyModels;

// Works out which of two overlapping bone regions of a person, or which of
// two overlapping people, lies in front, for the original body models of a
// project. Every overlapping pair is a record; as many records as possible are
// decided here (from earlier decisions, the geometry and the photograph), and
// the overlap markup stages ask the user about the rest. The result is a
// priority order: the people in order and, per person, its 15 bones, back to
// front, as the project's curve-priority record keeps it.
//
// The decisions are kept as directed graphs: graph 0 has a vertex per person,
// graph k >= 1 one per bone of person k - 1; an edge x -> y records that y
// comes before x. A choice that would close a cycle is refused, so every
// graph can always be ordered.
class BodyModelsPrioritiesSetter
{
public:
    struct Intersection {
        int32_t first = 0;  // bone (group >= 1) or person (group 0)
        int32_t second = 0; // the other one; first < second
        int32_t group = 0;  // 0 for two people, k >= 1 for bones of person k - 1
        // For bones: the area of the two regions' intersection over the
        // smaller region's area (0 when a region has no area); 1 for people.
        double overlap = 0.0;
        // 0 undecided; -1 first after second (edge first -> second); +1
        // second after first (edge second -> first).
        int32_t priority = 0;
    };

    // Collects and sorts the records (people first, then by decreasing
    // overlap) and builds the graphs. With use_saved and a non-empty
    // curve-priority record, every bone record takes the order saved there;
    // otherwise the upper arms, spine and limbs get their default order where
    // the person's pose says which side faces the camera.
    BodyModelsPrioritiesSetter(BodyModelProject& project, bool use_saved);
    ~BodyModelsPrioritiesSetter();
    BodyModelsPrioritiesSetter(const BodyModelsPrioritiesSetter&) = delete;
    BodyModelsPrioritiesSetter& operator=(const BodyModelsPrioritiesSetter&) = delete;

    // Moves on to the next undecided record: true when there is one, false
    // (with the current index at the count) when none is left.
    bool next_unset();
    // Decides the current record without the user: from the graph when it
    // already orders the pair through other vertices, else from the
    // photograph for a bone record overlapping less than the tolerance. True
    // when decided.
    bool set_intersection_priority();
    // Record `index` takes -1 (first_after) or +1 and its graph the matching
    // edge. A record already decided is reported and overwritten (its
    // earlier edge stays unless reset_intersection removed it). A choice whose
    // edge would close a cycle is reported and refused (false), as is an
    // index outside the records.
    bool set_intersection_priority(int index, bool first_after);
    bool set_current_intersection_priority(bool first_after);
    // Makes the record current, removes its edge and makes it undecided;
    // other indices are ignored.
    void reset_intersection(int index);
    // Whether the user may still choose either way: false when the graph
    // orders the pair through other vertices against the record's own
    // choice, or for an index outside the records.
    bool is_free(int index) const;

    int inq_current() const { return current; }
    int inq_no_intersections() const { return static_cast<int>(intersections.size()); }
    const std::vector<Intersection>& inq_intersections() const { return intersections; }
    // 0 for an index outside the records.
    int inq_priority(int index) const;
    int inq_current_priority() const { return inq_priority(current); }
    // The two bones of a bone record; -1, -1 for a people record or an index
    // outside the records.
    void inq_pair(int index, int& first, int& second) const;
    void inq_current_pair(int& first, int& second) const { inq_pair(current, first, second); }
    // The two bones' capsules, or the two people's outlines; the outputs stay
    // as they are for an index outside the records.
    void inq_intersection_regions(int index, OrvixVisionLib::VContour& region1, OrvixVisionLib::VContour& region2) const;
    void inq_current_intersection_regions(OrvixVisionLib::VContour& region1, OrvixVisionLib::VContour& region2) const
    {
        inq_intersection_regions(current, region1, region2);
    }
    // Indices of the bone records of person k.
    std::vector<int> inq_intersections_of_person(int k) const;
    // Records of people or overlapping at least the tolerance; 1 when there
    // are records but none of these, 0 without records.
    int inq_no_significant_intersections() const;
    void set_tolerance(double t) { tolerance = t; }
    double inq_tolerance() const { return tolerance; }
    // The people's order, each person followed by its bones' order (15 x
    // person + bone), back to front.
    OrvixVisionLib::VPriority inq_priority_list() const;
    // The order of graph g back to front: the invalid bones of a person graph
    // first, then every vertex after all vertices with an edge into it.
    std::vector<int> inq_graph_order(int g) const;

private:
    void collect_intersections();
    void restore_saved_priorities(BodyModelProject& project);
    void set_default_priorities();
    // Decides a bone record from the photograph's gradients at the two
    // bones' curves inside each other's region.
    void decide_from_image(int index);
    // Whether graph g leads from x to y by a path of at least two edges.
    bool orders_through_others(int g, int x, int y) const;
    // Whether graph g leads from x to y at all, or (through_others) by a
    // path of at least two edges.
    bool reaches(int g, int x, int y, bool through_others) const;
    OrvixVisionLib::VContour image_contour() const;

    std::vector<std::unique_ptr<OrvixVisionLib::VGraph>> graphs;
    std::vector<Intersection> intersections;
    BodyModels* body_models = nullptr;
    int32_t current = -1;
    BodyModelProjectImage* image = nullptr;
    double tolerance = 0.1;
};

} // namespace BodySculpting
