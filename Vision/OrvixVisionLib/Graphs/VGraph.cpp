/*
 * Keeps a graph whose vertices and edges are owned by the graph and point at each other through
 * plain pointers. Each vertex lists its incident edges, and neighbour, child and parent queries
 * scan that list. Several of these queries match ends by index rather than by address, so indices
 * must be distinct. The visited flags are shared scratch space: the distance search and the tree
 * test clear and overwrite them. Reordering moves only the owning pointers, while copying rebuilds
 * the links so that they point into the copy.
 */
#include "Vision/OrvixVisionLib/Graphs/VGraph.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace OrvixVisionLib {

// ---- VGraphVertex ----------------------------------------------------------

VGraphVertex::~VGraphVertex() = default;

// The copy gets as many edge slots as the original, all null. VGraph::copy_to fills them by
// position, which keeps the incident order; until then the neighbour queries must not be called,
// as they dereference every slot.
std::unique_ptr<VGraphVertex> VGraphVertex::clone() const
{
    auto copy = std::make_unique<VGraphVertex>(index);
    copy->visited = visited;
    copy->marked = marked;
    copy->edges.assign(edges.size(), nullptr);
    return copy;
}

VGraphEdge* VGraphVertex::inq_edge(int i) const
{
    // The cast turns a negative index into a very large one, so a single comparison rejects both
    // -1 and an index past the end.
    if (static_cast<unsigned>(i) >= edges.size()) {
        report_diagnostic("VGraphVertex::inq_edge -- index is out of range\n");
        return nullptr;
    }
    return edges[static_cast<std::size_t>(i)];
}

// The result is a position in this vertex's incident list, not in the graph's edge list, and -1
// when the edge is not incident here.
int VGraphVertex::inq_edge_index(const VGraphEdge* e) const
{
    const auto it = std::find(edges.begin(), edges.end(), e);
    return it == edges.end() ? -1 : static_cast<int>(it - edges.begin());
}

// Drops only the pointer; the graph still owns the edge object. Later edges move up one slot, so
// their incident positions change.
void VGraphVertex::remove_edge(const VGraphEdge* e)
{
    const auto it = std::find(edges.begin(), edges.end(), e);
    if (it != edges.end())
        edges.erase(it);
}

VGraphVertex* VGraphVertex::inq_other_end(const VGraphEdge* e) const
{
    // Works for either orientation: at the vertex with index 3, both edge 3-5 and edge 5-3 give
    // vertex 5. The edge must touch this vertex, as otherwise its first end is returned.
    return e->inq_vertex1()->inq_index() == index ? e->inq_vertex2() : e->inq_vertex1();
}

std::vector<VGraphVertex*> VGraphVertex::inq_neighbours() const
{
    // One entry per incident edge in incident order, so a neighbour joined by two parallel edges
    // appears twice.
    std::vector<VGraphVertex*> result;
    result.reserve(edges.size());
    for (const VGraphEdge* e : edges)
        result.push_back(inq_other_end(e));
    return result;
}

// Goes by the order of the ends alone and ignores the directed flag: an undirected edge made as
// (2, 7) makes 7 a child of 2, and 2 a parent of 7.
std::vector<VGraphVertex*> VGraphVertex::inq_children() const
{
    std::vector<VGraphVertex*> result;
    for (const VGraphEdge* e : edges)
        if (e->inq_vertex1()->inq_index() == index)
            result.push_back(e->inq_vertex2());
    return result;
}

std::vector<VGraphVertex*> VGraphVertex::inq_parents() const
{
    std::vector<VGraphVertex*> result;
    for (const VGraphEdge* e : edges)
        if (e->inq_vertex2()->inq_index() == index)
            result.push_back(e->inq_vertex1());
    return result;
}

std::vector<std::int32_t> VGraphVertex::inq_parent_indices() const
{
    std::vector<std::int32_t> result;
    for (const VGraphVertex* p : inq_parents())
        result.push_back(p->inq_index());
    return result;
}

// Undirected edges count as both incoming and outgoing, so they appear here and in inq_out_edges.
// The is_tree search depends on this to cross an undirected edge from either end.
std::vector<VGraphEdge*> VGraphVertex::inq_in_edges() const
{
    std::vector<VGraphEdge*> result;
    for (VGraphEdge* e : edges)
        if (!e->is_directed() || e->inq_vertex2() == this)
            result.push_back(e);
    return result;
}

std::vector<VGraphEdge*> VGraphVertex::inq_out_edges() const
{
    std::vector<VGraphEdge*> result;
    for (VGraphEdge* e : edges)
        if (!e->is_directed() || e->inq_vertex1() == this)
            result.push_back(e);
    return result;
}

// Unlike inq_in_edges, this leaves out an undirected edge whose second end is another vertex,
// because the directed flag plays no part.
std::vector<VGraphEdge*> VGraphVertex::inq_edges_ending_here() const
{
    std::vector<VGraphEdge*> result;
    for (VGraphEdge* e : edges)
        if (e->inq_vertex2()->inq_index() == index)
            result.push_back(e);
    return result;
}

std::vector<VGraphEdge*> VGraphVertex::inq_edges_starting_here() const
{
    std::vector<VGraphEdge*> result;
    for (VGraphEdge* e : edges)
        if (e->inq_vertex1()->inq_index() == index)
            result.push_back(e);
    return result;
}

// A directed edge in this list that does not start here must end here, so testing the first end is
// enough. Undirected edges are not counted.
int VGraphVertex::inq_no_directed_in_edges() const
{
    int n = 0;
    for (const VGraphEdge* e : edges)
        if (e->is_directed() && e->inq_vertex1() != this)
            ++n;
    return n;
}

int VGraphVertex::inq_no_directed_out_edges() const
{
    int n = 0;
    for (const VGraphEdge* e : edges)
        if (e->is_directed() && e->inq_vertex2() != this)
            ++n;
    return n;
}

namespace {

int count_unvisited(const std::vector<VGraphVertex*>& list)
{
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](const VGraphVertex* v) { return !v->is_visited(); }));
}

} // namespace

int VGraphVertex::inq_no_unvisited_children() const { return count_unvisited(inq_children()); }
int VGraphVertex::inq_no_unvisited_neighbours() const { return count_unvisited(inq_neighbours()); }
int VGraphVertex::inq_no_unvisited_parents() const { return count_unvisited(inq_parents()); }

// ---- VGraphEdge -------------------------------------------------------------

VGraphEdge::~VGraphEdge() = default;

// Both ends stay null, because the original's ends belong to another graph; copy_to sets them to
// the copied vertices.
std::unique_ptr<VGraphEdge> VGraphEdge::clone() const
{
    auto copy = std::make_unique<VGraphEdge>(nullptr, nullptr, directed);
    copy->marked = marked;
    return copy;
}

// Sets only the edge's own fields. The incident lists of the two vertices are not touched, so the
// edge must be registered with them separately.
void VGraphEdge::init(VGraphVertex* first, VGraphVertex* second, bool directed_in)
{
    vertex1 = first;
    vertex2 = second;
    directed = directed_in;
    marked = false;
}

namespace {

// Takes the first edge in v's incident order that is not self, whatever its direction, and gives
// null when self is the only one.
VGraphEdge* first_other_edge(const VGraphVertex* v, const VGraphEdge* self)
{
    for (VGraphEdge* e : v->inq_edges())
        if (e != self)
            return e;
    return nullptr;
}

} // namespace

VGraphEdge* VGraphEdge::inq_next_edge() const { return first_other_edge(vertex2, this); }
VGraphEdge* VGraphEdge::inq_previous_edge() const { return first_other_edge(vertex1, this); }

// ---- VGraph -------------------------------------------------------------------

VGraph::~VGraph()
{
    clear();
}

std::unique_ptr<VGraph> VGraph::clone() const
{
    auto copy = std::make_unique<VGraph>();
    copy_to(*copy);
    return copy;
}

void VGraph::clear_edge_marks()
{
    for (auto& e : edges)
        e->set_marked(false);
}

// Accepts only two different positions inside the vertex list, so edges made through add_edge by
// position never form self-loops. The method name passed in becomes the prefix of the report.
bool VGraph::check_edge_ends(int first, int second, const char* method) const
{
    const auto n = static_cast<unsigned>(vertices.size());
    if (static_cast<unsigned>(first) >= n || static_cast<unsigned>(second) >= n) {
        report_diagnostic("%s -- vertex indices are out of range\n", method);
        return false;
    }
    if (first == second) {
        report_diagnostic("%s -- vertex indices are the same \n", method);
        return false;
    }
    return true;
}

void VGraph::attach_edge(std::unique_ptr<VGraphEdge> edge)
{
    // The plain pointer is taken first because the move leaves edge null. Both ends must be
    // non-null, and the order of these calls fixes the edge's place in each incident list.
    VGraphEdge* e = edge.get();
    edges.push_back(std::move(edge));
    e->vertex1->attach_edge(e);
    e->vertex2->attach_edge(e);
}

bool VGraph::add_edge(int first, int second, bool directed)
{
    if (!check_edge_ends(first, second, directed ? "VGraph::add_directed_edge" : "VGraph::add_undirected_edge"))
        return false;
    attach_edge(std::make_unique<VGraphEdge>(vertices[static_cast<std::size_t>(first)].get(),
                                             vertices[static_cast<std::size_t>(second)].get(), directed));
    return true;
}

bool VGraph::add_vertex()
{
    vertices.push_back(std::make_unique<VGraphVertex>(inq_no_vertices()));
    return true;
}

bool VGraph::add_vertex(std::unique_ptr<VGraphVertex> vertex)
{
    // Any index the vertex arrived with is replaced by its position, which keeps index and
    // position equal.
    vertex->index = inq_no_vertices();
    vertices.push_back(std::move(vertex));
    return true;
}

bool VGraph::add_edge(std::unique_ptr<VGraphEdge> edge)
{
    // Only takes ownership: the incident lists of the ends are left alone, unlike in attach_edge.
    edges.push_back(std::move(edge));
    return true;
}

bool VGraph::add_vertices(int n)
{
    for (int i = 0; i < n; ++i)
        add_vertex();
    return true;
}

void VGraph::clear()
{
    edges.clear();
    vertices.clear();
}

// Removes the first edge in a's incident order that joins a and b in either direction; further
// parallel edges stay. Both positions must be valid, as they are used unchecked, and they are also
// compared with vertex indices, so index and position must agree.
void VGraph::remove_edge(int a, int b)
{
    VGraphVertex* va = vertices[static_cast<std::size_t>(a)].get();
    VGraphVertex* vb = vertices[static_cast<std::size_t>(b)].get();
    VGraphEdge* found = nullptr;
    for (VGraphEdge* e : va->inq_edges()) {
        const int i1 = e->inq_vertex1_index();
        const int i2 = e->inq_vertex2_index();
        if ((i1 == a || i2 == a) && (i1 == b || i2 == b)) {
            found = e;
            break;
        }
    }
    if (found == nullptr)
        return;
    va->remove_edge(found);
    vb->remove_edge(found);
    // Holds the edge until the method returns, so the object is destroyed only after no list
    // refers to it.
    std::unique_ptr<VGraphEdge> owned;
    for (auto it = edges.begin(); it != edges.end();) {
        if (it->get() == found) {
            owned = std::move(*it);
            it = edges.erase(it);
        } else {
            ++it;
        }
    }
}

VGraphVertex* VGraph::inq_vertex(int i) const
{
    if (static_cast<unsigned>(i) >= vertices.size()) {
        report_diagnostic("VGraph::inq_vertex -- index is out of range\n");
        return nullptr;
    }
    return vertices[static_cast<std::size_t>(i)].get();
}

VGraphEdge* VGraph::inq_edge(int i) const
{
    if (static_cast<unsigned>(i) >= edges.size()) {
        report_diagnostic("VGraph::inq_edge -- index is out of range\n");
        return nullptr;
    }
    return edges[static_cast<std::size_t>(i)].get();
}

// An edge this graph does not hold gives 0, the same value as the first edge, whereas the vertex's
// method of this name gives -1.
int VGraph::inq_edge_index(const VGraphEdge* e) const
{
    for (std::size_t k = 0; k < edges.size(); ++k)
        if (edges[k].get() == e)
            return static_cast<int>(k);
    return 0;
}

std::vector<VGraphVertex*> VGraph::inq_neighbours(int i) const
{
    const VGraphVertex* v = inq_vertex(i);
    return v == nullptr ? std::vector<VGraphVertex*>() : v->inq_neighbours();
}

// Breadth-first search that follows edges both ways, even directed ones, and gives a 1 x n row. On
// the path 0-1-2 with an isolated vertex 3, starting from 0 gives 0, 1, 2, -1, where -1 means
// unreachable.
VArray VGraph::inq_distance_array(int s)
{
    const int n = inq_no_vertices();
    if (static_cast<unsigned>(s) >= static_cast<unsigned>(n)) {
        report_diagnostic("VGraph::inq_distance_array -- index out of range\n");
        return VArray();
    }
    VArray distances(1, n);
    for (int k = 0; k < n; ++k)
        distances(k) = -1.0;
    clear_visited();
    std::vector<VGraphVertex*> frontier {vertices[static_cast<std::size_t>(s)].get()};
    frontier.front()->visited = true;
    for (int level = 0; !frontier.empty(); ++level) {
        std::vector<VGraphVertex*> next;
        for (VGraphVertex* v : frontier) {
            // Indices outside the array cannot be written (a graph whose
            // indices were overwritten by set_index).
            if (static_cast<unsigned>(v->index) < static_cast<unsigned>(n))
                distances(v->index) = level;
            for (VGraphVertex* w : v->inq_neighbours()) {
                if (!w->visited) {
                    // Marked when queued rather than when expanded, so a vertex reached from two
                    // members of the frontier enters the next one only once.
                    w->visited = true;
                    next.push_back(w);
                }
            }
        }
        frontier = std::move(next);
    }
    return distances;
}

bool VGraph::is_tree()
{
    clear_visited();
    const std::size_t n = vertices.size();
    std::size_t count = 0;
    std::deque<VGraphEdge*> queue;
    // Edges are queued rather than vertices. The edge used to arrive is left out, since meeting it
    // again from the far end would look like a cycle.
    auto visit = [&](VGraphVertex* v, const VGraphEdge* except) {
        v->visited = true;
        ++count;
        for (VGraphEdge* e : v->inq_out_edges())
            if (e != except)
                queue.push_back(e);
    };
    // Each unvisited start opens another component, so a forest passes, and so does an empty
    // graph.
    for (std::size_t start = 0; start < n && count < n; ++start) {
        VGraphVertex* root = vertices[start].get();
        if (root->visited)
            continue;
        visit(root, nullptr);
        while (!queue.empty()) {
            VGraphEdge* e = queue.front();
            queue.pop_front();
            VGraphVertex* next = nullptr;
            // A queued edge has at least one visited end. If both are visited by now, a second
            // route has reached the same vertex: in the undirected triangle 0-1, 0-2, 1-2, the
            // first two edges visit 1 and 2, and edge 1-2 then gives false.
            if (e->vertex1->visited) {
                if (e->vertex2->visited)
                    return false;
                next = e->vertex2;
            } else {
                next = e->vertex1;
            }
            visit(next, e);
        }
    }
    return true;
}

void VGraph::clear_visited()
{
    for (auto& v : vertices)
        v->visited = false;
}

void VGraph::clear_vertex_marks()
{
    for (auto& v : vertices)
        v->marked = false;
}

namespace {

// The entries of perm as positions when it is a vector of length n holding
// each of 0 ... n - 1 exactly once; empty otherwise.
bool as_permutation(const VArray& perm, int n, std::vector<int>& order)
{
    if (!perm.is_vector() || perm.inq_no_elements() != n)
        return false;
    order.assign(static_cast<std::size_t>(n), 0);
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const double v = perm(i);
        // Written as a negated range test so that NaN is rejected too, and done before the cast,
        // which is undefined for values that do not fit.
        if (!(v >= 0.0 && v < n) || v != std::floor(v))
            return false;
        const auto k = static_cast<std::size_t>(v);
        // With n entries, all in range, refusing repeats is enough to prove that each position
        // occurs once: (2, 0, 2) fails at its third entry.
        if (seen[k])
            return false;
        seen[k] = 1;
        order[static_cast<std::size_t>(i)] = static_cast<int>(k);
    }
    return true;
}

} // namespace

bool VGraph::permute(const VArray& perm)
{
    const int n = inq_no_vertices();
    if (!perm.is_vector() || perm.inq_no_elements() != n) {
        report_diagnostic("VGraph::permute -- input must be vector with length of #vertices\n");
        return false;
    }
    std::vector<int> p;
    if (!as_permutation(perm, n, p)) {
        report_diagnostic("VGraph::permute -- input is not a permutation of 0 ... #vertices - 1\n");
        return false;
    }
    // The vertex at position i moves to position perm(i), while reorder_vertices wants the old
    // position for each new one, hence the inversion. For vertices A, B, C and perm (2, 0, 1) the
    // inverse is (1, 2, 0) and the result is B, C, A.
    std::vector<int> inverse(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        inverse[static_cast<std::size_t>(p[static_cast<std::size_t>(i)])] = i;
    reorder_vertices(inverse);
    return true;
}

bool VGraph::permute_inverse(const VArray& perm)
{
    const int n = inq_no_vertices();
    if (!perm.is_vector() || perm.inq_no_elements() != n) {
        report_diagnostic("VGraph::permute inverse-- input must be vector with length of #vertices\n");
        return false;
    }
    std::vector<int> order;
    if (!as_permutation(perm, n, order)) {
        report_diagnostic("VGraph::permute inverse-- input is not a permutation of 0 ... #vertices - 1\n");
        return false;
    }
    // Here perm already names the old position for each new one, so it is used directly: A, B, C
    // with (2, 0, 1) becomes C, A, B.
    reorder_vertices(order);
    return true;
}

// The order must hold every old position exactly once: a repeated one would move from an emptied
// pointer and then dereference null. The vertex objects stay at their addresses, so edge ends
// remain valid and only the indices are renewed.
void VGraph::reorder_vertices(const std::vector<int>& order)
{
    std::vector<std::unique_ptr<VGraphVertex>> reordered(vertices.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        reordered[i] = std::move(vertices[static_cast<std::size_t>(order[i])]);
        reordered[i]->index = static_cast<int>(i);
    }
    vertices = std::move(reordered);
    // The edges keep their end objects; only their marks are cleared.
    for (auto& e : edges)
        e->marked = false;
}

// Needs a full permutation of the edge positions, since edges not named are destroyed with the old
// list while vertices still point at them.
void VGraph::reorder_edges(const std::vector<int>& order)
{
    std::vector<std::unique_ptr<VGraphEdge>> reordered(edges.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        reordered[i] = std::move(edges[static_cast<std::size_t>(order[i])]);
    edges = std::move(reordered);
}

void VGraph::copy_to(VGraph& target) const
{
    // The target must be another graph, because clearing it first would also empty the source.
    target.clear();
    int largest = 0;
    for (const auto& v : vertices) {
        target.vertices.push_back(v->clone());
        largest = std::max(largest, v->index);
    }
    // Maps a vertex index back to its position, since set_index can make them differ: indices 0,
    // 5, 2 give a table of six entries with position[5] = 1. Negative indices are not entered and
    // are looked up as 0.
    std::vector<int> position(static_cast<std::size_t>(largest) + 1, 0);
    for (std::size_t k = 0; k < vertices.size(); ++k)
        if (vertices[k]->index >= 0)
            position[static_cast<std::size_t>(vertices[k]->index)] = static_cast<int>(k);
    // Finds the slot the source edge has at its own vertex and puts the copy into the same slot of
    // the copied vertex, so incident order survives even though edges are visited in graph order.
    auto place = [&](const VGraphEdge* source, VGraphEdge* copy, const VGraphVertex* source_end) {
        const auto p = static_cast<std::size_t>(position[static_cast<std::size_t>(std::max(source_end->index, 0))]);
        VGraphVertex* target_end = target.vertices[p].get();
        const int slot = vertices[p]->inq_edge_index(source);
        if (slot >= 0 && static_cast<std::size_t>(slot) < target_end->edges.size())
            target_end->edges[static_cast<std::size_t>(slot)] = copy;
        return target_end;
    };
    for (const auto& e : edges) {
        std::unique_ptr<VGraphEdge> copy = e->clone();
        copy->vertex1 = place(e.get(), copy.get(), e->vertex1);
        copy->vertex2 = place(e.get(), copy.get(), e->vertex2);
        // Moving the owner does not move the edge object, so the pointers already stored in the
        // vertex slots stay valid.
        target.edges.push_back(std::move(copy));
    }
}

} // namespace OrvixVisionLib
