#pragma once

// Brute-force enumeration of small discrete distributions, the oracle of the
// graphical-model and belief-propagation tests.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

// A table over up to four variables, indexed in the test's own order: entry
// s0 + n0 (s1 + n1 (s2 + n2 s3)) for states s_k of the k-th variable.
struct TestTable
{
    std::vector<int> vars;
    std::vector<int> sizes;
    std::vector<double> values;

    double at(const std::vector<int>& x) const
    {
        int index = 0;
        for (int k = static_cast<int>(vars.size()) - 1; k >= 0; --k)
            index = index * sizes[static_cast<std::size_t>(k)] + x[static_cast<std::size_t>(vars[static_cast<std::size_t>(k)])];
        return values[static_cast<std::size_t>(index)];
    }

    // The table as an array whose dimensions in (rows, columns, layers,
    // fourth) order follow the variables: element (s0, s1, s2, s3) lies at
    // s1 + cols (s0 + rows (s2 + layers s3)).
    OrvixVisionLib::VArray to_array() const
    {
        std::vector<int> n(4, 1);
        for (std::size_t k = 0; k < sizes.size(); ++k)
            n[k] = sizes[k];
        OrvixVisionLib::VArray a(n[0] * n[1] * n[2] * n[3], 1);
        a = a.reshape(n[0], n[1], n[2], n[3], 1);
        for (int s3 = 0; s3 < n[3]; ++s3)
            for (int s2 = 0; s2 < n[2]; ++s2)
                for (int s0 = 0; s0 < n[0]; ++s0)
                    for (int s1 = 0; s1 < n[1]; ++s1) {
                        const int own = s0 + n[0] * (s1 + n[1] * (s2 + n[2] * s3));
                        a(s1 + n[1] * (s0 + n[0] * (s2 + n[2] * s3))) = values[static_cast<std::size_t>(own)];
                    }
        return a;
    }
};

inline TestTable random_table(std::mt19937& rng, const std::vector<int>& vars, const std::vector<int>& states,
                              double scale)
{
    TestTable t;
    t.vars = vars;
    int count = 1;
    for (int v : vars) {
        t.sizes.push_back(states[static_cast<std::size_t>(v)]);
        count *= states[static_cast<std::size_t>(v)];
    }
    std::normal_distribution<double> normal(0.0, scale);
    for (int k = 0; k < count; ++k)
        t.values.push_back(normal(rng));
    return t;
}

// Calls visit for every assignment of the variables.
inline void for_each_assignment(const std::vector<int>& states, const std::function<void(const std::vector<int>&)>& visit)
{
    std::vector<int> x(states.size(), 0);
    for (;;) {
        visit(x);
        std::size_t k = 0;
        while (k < x.size() && ++x[k] == states[k])
            x[k++] = 0;
        if (k == x.size())
            return;
    }
}

// Marginals and the most probable assignment of exp(score(x)).
struct Enumeration
{
    std::vector<std::vector<double>> marginals;
    std::vector<int> best;
    double best_score = -std::numeric_limits<double>::infinity();
};

inline Enumeration enumerate(const std::vector<int>& states, const std::function<double(const std::vector<int>&)>& score)
{
    Enumeration e;
    std::vector<std::vector<int>> all;
    std::vector<double> scores;
    for_each_assignment(states, [&](const std::vector<int>& x) {
        all.push_back(x);
        scores.push_back(score(x));
    });
    const double top = *std::max_element(scores.begin(), scores.end());
    double total = 0.0;
    for (std::size_t v = 0; v < states.size(); ++v)
        e.marginals.emplace_back(static_cast<std::size_t>(states[v]), 0.0);
    for (std::size_t k = 0; k < all.size(); ++k) {
        const double w = std::exp(scores[k] - top);
        total += w;
        for (std::size_t v = 0; v < states.size(); ++v)
            e.marginals[v][static_cast<std::size_t>(all[k][v])] += w;
        if (scores[k] > e.best_score) {
            e.best_score = scores[k];
            e.best = all[k];
        }
    }
    for (auto& m : e.marginals)
        for (double& p : m)
            p /= total;
    return e;
}
