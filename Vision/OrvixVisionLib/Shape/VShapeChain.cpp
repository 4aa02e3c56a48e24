/*
 * Scores and searches a chain of landmarks in which each one is tied only to its neighbours.
 * train_pairs learns one 4-D Gaussian per neighbouring pair from aligned shapes, write_pairs and
 * read_pairs move that list to and from a binary file, and choose uses it to pick one candidate
 * per map. The choice adds the log confidence of each candidate to weighted pair terms and finds
 * the best total by dynamic programming, so the work grows with the number of links rather than
 * with the number of combinations. Training or a successful read must come first for the pair
 * terms to exist.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeChain.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <cmath>
#include <limits>

namespace OrvixVisionLib {

namespace {

// The first index of the largest finite value; 0 when none is finite.
int arg_max(const std::vector<double>& values)
{
    int best = 0;
    double value = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < values.size(); ++j) {
        // The strict test keeps the first of equal values, and neither NaN nor minus infinity can
        // pass it: {-2, -1, -1} gives 1.
        if (values[j] > value) {
            value = values[j];
            best = static_cast<int>(j);
        }
    }
    return best;
}

} // namespace

VShapeChain::~VShapeChain() = default;

void VShapeChain::train_pairs(const VArray& aligned)
{
    pair_dists.clear();
    // Neighbouring pairs share a landmark: for k = 1 the rows 2 to 5 hold x and y of landmarks 1
    // and 2. Five landmarks give four Gaussians, one landmark none.
    for (int k = 0; k + 1 < no_points; ++k) {
        VProbModelMVarGauss g;
        g.fit_ml(aligned.inq_rows(2 * k, 2 * k + 3), VProbModelMVarGauss::full, 0.0);
        pair_dists.push_back(g);
    }
}

bool VShapeChain::write_pairs(const VString& file_name) const
{
    VFile file(file_name, VFile::binary_write);
    return file.write(pair_dists);
}

bool VShapeChain::read_pairs(const VString& file_name, int no_landmarks)
{
    VFile file(file_name, VFile::binary_read);
    std::vector<VProbModelMVarGauss> read;
    // The file must hold exactly one Gaussian per link and nothing after them. Reading into a
    // local list leaves pair_dists untouched on failure.
    if (!file.read(read) || static_cast<int>(read.size()) != no_landmarks - 1 || file.inq_bytes_left() != 0)
        return false;
    for (const VProbModelMVarGauss& g : read) {
        if (g.inq_no_dims() != 4)
            return false;
    }
    pair_dists = std::move(read);
    return true;
}

// Needs at least one map and at least one candidate in each, which the base class's fit checks;
// otherwise the indexing of u and best would run past the end.
std::vector<int> VShapeChain::choose(const VConfidenceMaps& maps, const VTransform2DSim& t, double& log_prob,
                                     double& before)
{
    const int m = static_cast<int>(maps.size());
    std::vector<std::vector<double>> u;
    for (const VConfidenceMapBase* map : maps)
        u.push_back(unary_terms(map));
    // links[i][j][k]: candidate j of map i followed by candidate k of map i + 1.
    std::vector<std::vector<std::vector<double>>> links;
    // With fewer maps than landmarks only the leading links are built.
    for (int i = 0; i + 1 < m && i < static_cast<int>(pair_dists.size()); ++i) {
        const int na = maps[static_cast<std::size_t>(i)]->inq_no_estimates();
        const int nb = maps[static_cast<std::size_t>(i) + 1]->inq_no_estimates();
        std::vector<std::vector<double>> p(static_cast<std::size_t>(na), std::vector<double>(static_cast<std::size_t>(nb)));
        for (int k = 0; k < nb; ++k) {
            double row = 0.0;
            for (int j = 0; j < na; ++j) {
                const double v = std::exp(pair_log_density(pair_dists[static_cast<std::size_t>(i)],
                                                           maps[static_cast<std::size_t>(i)], j,
                                                           maps[static_cast<std::size_t>(i) + 1], k, t));
                p[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = v;
                row += v;
            }
            // Each column k is normalised over the predecessors j, so densities 0.3 and 0.1 become
            // 0.75 and 0.25 before the log and the weight. A column of zeros is left undivided to
            // avoid 0 / 0, and its logs are minus infinity.
            for (int j = 0; j < na; ++j) {
                double& v = p[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
                v = shape_data_ratio * std::log(row != 0.0 ? v / row : v);
            }
        }
        links.push_back(std::move(p));
    }
    auto score = [&](const std::vector<int>& x) {
        double total = 0.0;
        for (int i = 0; i < m; ++i)
            total += u[static_cast<std::size_t>(i)][static_cast<std::size_t>(x[static_cast<std::size_t>(i)])];
        for (std::size_t i = 0; i < links.size(); ++i)
            total += links[i][static_cast<std::size_t>(x[i])][static_cast<std::size_t>(x[i + 1])];
        return total;
    };

    // Max-sum along the chain (exact), ties to the first candidate.
    std::vector<std::vector<double>> best(static_cast<std::size_t>(m));
    std::vector<std::vector<int>> from(static_cast<std::size_t>(m));
    best[0] = u[0];
    // best[i][k] is the top total of the paths ending in candidate k of map i, and from[i][k] the
    // predecessor on that path. With best[0] = {-1, -2} and links {-2.3, -0.1} into k, the
    // predecessor is 1, since -2.1 beats -3.3.
    for (int i = 1; i < m; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        const std::size_t nb = u[ii].size();
        best[ii].assign(nb, -std::numeric_limits<double>::infinity());
        from[ii].assign(nb, 0);
        for (std::size_t k = 0; k < nb; ++k) {
            double top = -std::numeric_limits<double>::infinity();
            int arg = 0;
            for (std::size_t j = 0; j < best[ii - 1].size(); ++j) {
                const double link = ii - 1 < links.size() ? links[ii - 1][j][k] : 0.0;
                const double v = best[ii - 1][j] + link;
                if (v > top) {
                    top = v;
                    arg = static_cast<int>(j);
                }
            }
            best[ii][k] = top + u[ii][k];
            from[ii][k] = arg;
        }
    }
    std::vector<int> x(static_cast<std::size_t>(m));
    x[static_cast<std::size_t>(m - 1)] = arg_max(best[static_cast<std::size_t>(m - 1)]);
    // The path is read backwards, because only at the last map is the winning candidate known
    // directly.
    for (int i = m - 1; i > 0; --i)
        x[static_cast<std::size_t>(i - 1)] = from[static_cast<std::size_t>(i)][static_cast<std::size_t>(x[static_cast<std::size_t>(i)])];
    log_prob = score(x);

    // The reference score takes each map's most confident candidate on its own but still counts
    // the links, so before and log_prob are on the same scale.
    std::vector<int> x0;
    for (int i = 0; i < m; ++i)
        x0.push_back(arg_max(u[static_cast<std::size_t>(i)]));
    before = score(x0);
    return x;
}

} // namespace OrvixVisionLib
