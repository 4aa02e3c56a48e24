/*
 * Picks one candidate position per landmark by minimising an energy over a graph whose links come
 * from triangulating the mean shape. Training fits a four-dimensional Gaussian to every ordered
 * pair of landmarks, and a binary side file stores that table. The choice adds up negated log
 * terms, unary ones for each candidate and pair ones along the links, so the least energy is the
 * most probable state. Links are derived from mean_shape on each choice, so mean_shape and
 * pair_dists must describe the same landmarks.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeTriangulate.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Graphs/VUndirModelDiscrete.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OrvixVisionLib {

VShapeTriangulate::~VShapeTriangulate() = default;

// Fills the whole no_points x no_points table, both orders of each pair included, so a link can
// index it whichever way its edge runs.
void VShapeTriangulate::train_pairs(const VArray& aligned)
{
    pair_dists.clear();
    for (int a = 0; a < no_points; ++a) {
        std::vector<VProbModelMVarGauss> row;
        for (int b = 0; b < no_points; ++b) {
            // The four rows are x and y of a, then x and y of b: a = 0 and b = 2 take rows 0, 1, 4
            // and 5.
            VArray pair = aligned.inq_rows(2 * a, 2 * a + 1);
            pair.concat_below(aligned.inq_rows(2 * b, 2 * b + 1));
            VProbModelMVarGauss g;
            // A landmark paired with itself is never used; a small ridge keeps
            // its repeated coordinates invertible so the side file reads back.
            g.fit_ml(pair, VProbModelMVarGauss::full, a == b ? 1e-10 : 0.0);
            row.push_back(g);
        }
        pair_dists.push_back(std::move(row));
    }
}

bool VShapeTriangulate::write_pairs(const VString& file_name) const
{
    VFile file(file_name, VFile::binary_write);
    // The landmark count leads the file and one vector per landmark follows; read_pairs relies on
    // this order.
    bool ok = file.write(static_cast<int>(pair_dists.size()));
    for (const auto& row : pair_dists)
        ok = ok && file.write(row);
    return ok;
}

bool VShapeTriangulate::read_pairs(const VString& file_name, int no_landmarks)
{
    VFile file(file_name, VFile::binary_read);
    int n = 0;
    if (!file.read(n) || n != no_landmarks)
        return false;
    std::vector<std::vector<VProbModelMVarGauss>> read;
    for (int a = 0; a < n; ++a) {
        std::vector<VProbModelMVarGauss> row;
        if (!file.read(row) || static_cast<int>(row.size()) != n)
            return false;
        for (const VProbModelMVarGauss& g : row) {
            // Each Gaussian must cover the two coordinates of both landmarks, hence four
            // dimensions.
            if (g.inq_no_dims() != 4)
                return false;
        }
        read.push_back(std::move(row));
    }
    // Bytes left over mean the file has another layout. The table is replaced only after this last
    // check, so a failed read keeps the old one.
    if (file.inq_bytes_left() != 0)
        return false;
    pair_dists = std::move(read);
    return true;
}

std::vector<std::pair<int, int>> VShapeTriangulate::inq_links() const
{
    std::vector<std::pair<int, int>> links;
    // The reversed limits survive when no mean point is valid, and the test after the loop then
    // returns no links.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (int k = 0; k < mean_shape.size(); ++k) {
        if (!mean_shape[k].valid)
            continue;
        x0 = std::min(x0, mean_shape[k].x);
        x1 = std::max(x1, mean_shape[k].x);
        y0 = std::min(y0, mean_shape[k].y);
        y1 = std::max(y1, mean_shape[k].y);
    }
    if (x1 < x0 || y1 < y0)
        return links;
    // The rectangle is centred on the points and half as large again, which keeps them off its
    // border: x from 10 to 30 gives w = 30 and a span of 5 to 35. The floor of 1e-9 avoids a zero
    // side when the points lie on one line.
    const double w = 1.5 * std::max(x1 - x0, 1e-9);
    const double h = 1.5 * std::max(y1 - y0, 1e-9);
    VRect rect;
    rect.set_from_top_left(VPoint2D(0.5 * (x0 + x1) - 0.5 * w, 0.5 * (y0 + y1) - 0.5 * h), w, h, 0.0);
    VMesh mesh(rect);
    mesh.add_points(mean_shape);
    mesh.update();
    for (const VMeshEdge& e : mesh.inq_edges()) {
        // Mesh vertices 0 to 3 are not landmarks, so edges touching them are dropped and the rest
        // shift down by 4: edge 4-6 links landmarks 0 and 2.
        if (e.a > 3 && e.b > 3 && e.a - 4 < no_points && e.b - 4 < no_points)
            links.emplace_back(e.a - 4, e.b - 4);
    }
    return links;
}

std::vector<int> VShapeTriangulate::choose(const VConfidenceMaps& maps, const VTransform2DSim& t, double& log_prob,
                                           double& before)
{
    const int m = std::min<int>(static_cast<int>(maps.size()), no_points);
    std::vector<std::vector<double>> u;
    for (int i = 0; i < m; ++i)
        u.push_back(unary_terms(maps[static_cast<std::size_t>(i)]));

    VUndirModelDiscrete model(2);
    for (int i = 0; i < m; ++i)
        model.add_variable(static_cast<int>(u[static_cast<std::size_t>(i)].size()));
    for (int i = 0; i < m; ++i) {
        const std::vector<double>& ui = u[static_cast<std::size_t>(i)];
        // Unary terms enter as edges to one-state variables. All m landmark variables were added
        // before these, so the partner of landmark i has index m + i: with m = 3, landmark 1 pairs
        // with variable 4.
        model.add_observed_variable(1);
        VArray cost(static_cast<int>(ui.size()), 1);
        for (std::size_t j = 0; j < ui.size(); ++j)
            cost(static_cast<int>(j)) = -ui[j];
        model.add_edge(i, m + i, cost);
    }
    for (const auto& [a, b] : inq_links()) {
        if (a >= m || b >= m)
            continue;
        const VConfidenceMapBase* ma = maps[static_cast<std::size_t>(a)];
        const VConfidenceMapBase* mb = maps[static_cast<std::size_t>(b)];
        // Rows are the candidates of a and columns those of b, matching the order of the variables
        // in add_edge.
        VArray cost(ma->inq_no_estimates(), mb->inq_no_estimates());
        for (int j = 0; j < ma->inq_no_estimates(); ++j) {
            for (int k = 0; k < mb->inq_no_estimates(); ++k)
                cost(j, k) = -pair_log_density(pair_dists[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)], ma,
                                               j, mb, k, t);
        }
        model.add_edge(a, b, cost);
    }

    // The solution lists the variables of more than one state; those of one
    // state take it.
    const VArray solution = model.inq_map_solution();
    std::vector<int> x(static_cast<std::size_t>(maps.size()), 0);
    int next = 0;
    for (int i = 0; i < m; ++i) {
        // The position in the solution advances only for landmarks with several candidates. With
        // 3, 1 and 2 candidates the solution has two entries, for landmarks 0 and 2, and landmark
        // 1 keeps state 0.
        if (u[static_cast<std::size_t>(i)].size() > 1 && next < solution.inq_no_elements())
            x[static_cast<std::size_t>(i)] = std::clamp(static_cast<int>(solution(next++)), 0,
                                                        static_cast<int>(u[static_cast<std::size_t>(i)].size()) - 1);
    }
    // Both choices are scored on the same model, so log_prob and before can be compared directly.
    auto score = [&](const std::vector<int>& states) {
        VArray all(m, 1);
        for (int i = 0; i < m; ++i)
            all(i) = states[static_cast<std::size_t>(i)];
        return model.inq_log_prob(all);
    };
    log_prob = score(x);
    std::vector<int> x0(static_cast<std::size_t>(maps.size()), 0);
    for (int i = 0; i < m; ++i) {
        // x0 takes each landmark's best unary term alone, ignoring the links. The strict
        // comparison lets the first of equal candidates win.
        double top = std::numeric_limits<double>::infinity();
        const std::vector<double>& ui = u[static_cast<std::size_t>(i)];
        for (std::size_t j = 0; j < ui.size(); ++j) {
            if (-ui[j] < top) {
                top = -ui[j];
                x0[static_cast<std::size_t>(i)] = static_cast<int>(j);
            }
        }
    }
    before = score(x0);
    return x;
}

} // namespace OrvixVisionLib
