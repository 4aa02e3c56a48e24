#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VGraph;
class VGraphEdge;

// A vertex of a VGraph. It knows its position in the graph (`index`) and the
// edges that touch it, in the order they were added; the graph owns both the
// vertex and its edges. Derived graphs subclass it to carry a payload.
//
// `visited` belongs to the graph's own traversals (hop distances, the tree
// test) and the graphical models' orderings; `marked` to callers' traversals.
class VGraphVertex
{
public:
    VGraphVertex() = default;
    explicit VGraphVertex(int index_in) : index(index_in) {}
    VGraphVertex(const VGraphVertex&) = delete;
    VGraphVertex& operator=(const VGraphVertex&) = delete;
    virtual ~VGraphVertex();

    // A plain vertex with the same index and flags, and an incident list of
    // the same length holding null entries (the graph copy fills them).
    virtual std::unique_ptr<VGraphVertex> clone() const;

    int inq_index() const { return index; }
    // Overwrites the index; no list changes.
    void set_index(int i) { index = i; }
    int inq_no_edges() const { return static_cast<int>(edges.size()); }
    bool is_marked() const { return marked; }
    void mark() { marked = true; }
    void set_marked(bool m) { marked = m; }
    bool is_visited() const { return visited; }
    void set_visited(bool v) { visited = v; }

    // ---- incident edges (each query returns a new list) ------------------
    std::vector<VGraphEdge*> inq_edges() const { return edges; }
    // The i-th incident edge; null with a report when out of range.
    VGraphEdge* inq_edge(int i) const;
    // The position of e in the incident list; -1 when absent.
    int inq_edge_index(const VGraphEdge* e) const;
    // Removes the first occurrence of e; nothing when absent.
    void remove_edge(const VGraphEdge* e);
    // Appends an edge to the incident list: graphs call it when they enter a
    // new edge in both its ends' lists.
    void attach_edge(VGraphEdge* e) { edges.push_back(e); }

    // The other end of e, decided by comparing indices: e's second end when
    // its first end has this vertex's index, else its first end.
    VGraphVertex* inq_other_end(const VGraphEdge* e) const;
    // The other end of every incident edge in order; direction is ignored.
    std::vector<VGraphVertex*> inq_neighbours() const;
    // Second ends of the incident edges whose first end is this vertex (by
    // index); direction flags are not consulted.
    std::vector<VGraphVertex*> inq_children() const;
    // First ends of the incident edges whose second end is this vertex.
    std::vector<VGraphVertex*> inq_parents() const;
    std::vector<std::int32_t> inq_parent_indices() const;
    // Undirected edges and those whose second end is this vertex.
    std::vector<VGraphEdge*> inq_in_edges() const;
    // Undirected edges and those whose first end is this vertex.
    std::vector<VGraphEdge*> inq_out_edges() const;
    // By index, direction flags not consulted.
    std::vector<VGraphEdge*> inq_edges_ending_here() const;
    std::vector<VGraphEdge*> inq_edges_starting_here() const;
    int inq_no_directed_in_edges() const;
    int inq_no_directed_out_edges() const;
    int inq_no_unvisited_children() const;
    int inq_no_unvisited_neighbours() const;
    int inq_no_unvisited_parents() const;

protected:
    friend class VGraph;

    int index = 0;
    std::vector<VGraphEdge*> edges;
    bool visited = false;
    bool marked = false;
};

// An edge of a VGraph between two distinct vertices, undirected or directed
// from `vertex1` to `vertex2`. The ends are not owned.
class VGraphEdge
{
public:
    VGraphEdge() = default;
    VGraphEdge(VGraphVertex* first, VGraphVertex* second, bool directed_in)
        : directed(directed_in), vertex1(first), vertex2(second)
    {
    }
    VGraphEdge(const VGraphEdge&) = delete;
    VGraphEdge& operator=(const VGraphEdge&) = delete;
    virtual ~VGraphEdge();

    // A plain edge with the same direction and mark and no ends.
    virtual std::unique_ptr<VGraphEdge> clone() const;
    virtual void set_marked(bool m) { marked = m; }
    virtual bool is_marked() const { return marked; }

    // Sets the ends and the direction and clears the mark.
    void init(VGraphVertex* first, VGraphVertex* second, bool directed_in);

    bool is_directed() const { return directed; }
    VGraphVertex* inq_vertex1() const { return vertex1; }
    VGraphVertex* inq_vertex2() const { return vertex2; }
    int inq_vertex1_index() const { return vertex1->inq_index(); }
    int inq_vertex2_index() const { return vertex2->inq_index(); }
    // The first edge at vertex2 other than this one (null when none): on a
    // chain added head to tail, the next edge.
    VGraphEdge* inq_next_edge() const;
    // The same at vertex1: the previous edge of a chain.
    VGraphEdge* inq_previous_edge() const;

protected:
    friend class VGraph;

    bool directed = false;
    VGraphVertex* vertex1 = nullptr;
    VGraphVertex* vertex2 = nullptr;
    bool marked = false;
};

// The vision library's general graph: an owned, ordered list of vertices and
// an owned, ordered list of edges. Parallel edges are allowed, loops are not.
// The base of the plane graph (and through it of the skeleton) and of the
// graphical models.
//
// The traversal queries write the vertices' `visited` flags, so a graph, even
// one that is only queried, is used by one thread at a time.
class VGraph
{
public:
    VGraph() = default;
    VGraph(const VGraph&) = delete;
    VGraph& operator=(const VGraph&) = delete;
    VGraph(VGraph&&) noexcept = default;
    VGraph& operator=(VGraph&&) noexcept = default;
    virtual ~VGraph();

    // A new plain graph with the same structure (indices, flags, direction,
    // incidence order); derived payloads are dropped.
    virtual std::unique_ptr<VGraph> clone() const;
    virtual void clear_edge_marks();
    // Adds an edge between the vertices at two positions; out-of-range or
    // equal positions are reported and refused.
    virtual bool add_edge(int first, int second, bool directed);
    virtual bool add_undirected_edge(int first, int second) { return add_edge(first, second, false); }
    virtual bool add_directed_edge(int first, int second) { return add_edge(first, second, true); }
    // Appends a new plain vertex whose index is the vertex count.
    virtual bool add_vertex();

    // Takes ownership of a vertex made by a derived graph, gives it the index
    // of its position and appends it.
    bool add_vertex(std::unique_ptr<VGraphVertex> vertex);
    // Takes ownership of an edge made by a derived graph and appends it to the
    // edge list only (the caller enters it in its ends' lists).
    bool add_edge(std::unique_ptr<VGraphEdge> edge);
    bool add_vertices(int n);
    // Deletes every edge, then every vertex.
    void clear();
    // Removes one edge joining the vertices at positions a and b, whatever its
    // direction. The positions must be valid.
    void remove_edge(int a, int b);

    int inq_no_vertices() const { return static_cast<int>(vertices.size()); }
    int inq_no_edges() const { return static_cast<int>(edges.size()); }
    // Null with a report when out of range (negative positions included).
    VGraphVertex* inq_vertex(int i) const;
    VGraphEdge* inq_edge(int i) const;
    // The position of e in the edge list; 0 when it is not there.
    int inq_edge_index(const VGraphEdge* e) const;
    std::vector<VGraphVertex*> inq_neighbours(int i) const;

    // 1 x n: the number of edges on a shortest path from the vertex at
    // position s to each vertex (by index), direction ignored; -1 where there
    // is none. An out-of-range start is reported and gives an empty array.
    VArray inq_distance_array(int s);
    // True when no undirected cycle exists (a forest passes). Directed edges
    // are followed only from their first end.
    bool is_tree();

    void clear_visited();
    void clear_vertex_marks();

    // The vertex at position i moves to position perm[i]. perm must be a
    // vector of the vertex count holding each of 0 ... n - 1 once.
    bool permute(const VArray& perm);
    // Position i receives the vertex that was at position perm[i].
    bool permute_inverse(const VArray& perm);

    // Makes the target a structural copy of this graph.
    void copy_to(VGraph& target) const;

protected:
    // The positions name two distinct vertices; otherwise reports
    // "<method> -- vertex indices are out of range\n" or "... are the same \n".
    bool check_edge_ends(int first, int second, const char* method) const;
    // Appends an edge to the edge list, then to its first end's and its second
    // end's incident lists.
    void attach_edge(std::unique_ptr<VGraphEdge> edge);
    // Position i of the edge list receives the edge that was at order[i];
    // order must be a permutation of the edge positions.
    void reorder_edges(const std::vector<int>& order);
    // Like permute_inverse with an already checked permutation.
    void reorder_vertices(const std::vector<int>& order);

    std::vector<std::unique_ptr<VGraphVertex>> vertices;
    std::vector<std::unique_ptr<VGraphEdge>> edges;
};

} // namespace OrvixVisionLib
