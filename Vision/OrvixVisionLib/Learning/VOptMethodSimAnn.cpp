/*
 * Keeps two vectors: accepted, the point the search stands on, and current, the candidate under
 * evaluation. update decides whether current becomes accepted, cools the temperature, and has
 * perturb build the next candidate from accepted, so a refused candidate leaves no trace.
 */
#include "Vision/OrvixVisionLib/Learning/VOptMethodSimAnn.h"

#include "Utility/Core/ZCRand.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

int crand()
{
    return ZCRand::thread_generator().next();
}

} // namespace

void VOptMethodSimAnn::initialise(bool choose_start)
{
    temperature = 1.0;
    current_fitness = 0.0;
    if (choose_start) {
        for (int i = 0; i < no_params; ++i) {
            const VOptParamDescription& d = descriptions[i];
            // A draw of 16384 on a grid from 1 to 5 with step 1 gives about 3.00006, which the
            // rounding below turns into 3.
            double v = d.lower + (d.upper - d.lower) * crand() / 32767.0;
            if (d.step > 0.0)
                v = std::round(v / d.step) * d.step;
            current[static_cast<size_t>(i)] = v;
        }
    }
    accepted = current;
    visited.assign(static_cast<size_t>(no_params), 0);
}

void VOptMethodSimAnn::update(double x)
{
    // A loss is accepted with a probability that shrinks as the temperature falls: a drop of 0.1
    // passes with about 0.90 at temperature 1 and about 0.37 at 0.1. The division comes before the
    // cooling, so the temperature is still above zero here.
    const double p = x >= current_fitness ? 1.0 : std::exp((x - current_fitness) / temperature);
    if (crand() / 32767.0 < p) {
        accepted = current;
        current_fitness = x;
    }
    temperature -= 0.001;
    if (temperature > 0.0 && no_params > 0)
        perturb();
    else
        done = true;
}

void VOptMethodSimAnn::perturb()
{
    std::fill(visited.begin(), visited.end(), 0);
    current = accepted;
    // k + 1 different parameters change, from one up to all of them. As k stays below no_params,
    // an unvisited one is left for each round and the drawing loop can end.
    const int k = crand() % no_params;
    for (int n = 0; n <= k; ++n) {
        int pos = 0;
        do {
            pos = crand() % no_params;
        } while (visited[static_cast<size_t>(pos)]);
        visited[static_cast<size_t>(pos)] = 1;
        const VOptParamDescription& d = descriptions[pos];
        double& v = current[static_cast<size_t>(pos)];
        if (d.numeric) {
            if (crand() % 2 == 1)
                v += d.step;
            else
                v -= d.step;
            // At a bound, a step outward is cut back and leaves the value unchanged.
            v = std::min(std::max(v, d.lower), d.upper);
        } else {
            v = d.lower + (crand() % (grid_steps(pos) + 1)) * d.step;
        }
    }
}

int VOptMethodSimAnn::inq_progress() const
{
    return static_cast<int>(std::lround((1.0 - temperature) * 100.0));
}

} // namespace OrvixVisionLib
