/*
 * Runs the propose-and-report cycle that the search methods share. start fills current from the
 * caller's vector or has initialise choose one; next then logs current with its fitness, compares
 * it with best and lets update change current in place or set done. Callers receive a pointer into
 * current itself, so the values behind it change with the following call.
 */
#include "Vision/OrvixVisionLib/Learning/VOptMethodBase.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QFileInfo>

#include <cmath>

namespace OrvixVisionLib {

VOptMethodBase::VOptMethodBase(const VOptParamDescription* descriptions_in, int no_params_in,
                               const VString& log_file_name)
    : value_bytes(8 * (no_params_in > 0 ? no_params_in : 0)),
      no_params(no_params_in > 0 ? no_params_in : 0),
      descriptions(descriptions_in)
{
    if (no_params > 0) {
        current.assign(static_cast<size_t>(no_params), 0.0);
        best.assign(static_cast<size_t>(no_params), 0.0);
    }
    // An empty name leaves log null and logging false, and next tests logging before it calls
    // write_log, which uses log unchecked.
    if (log_file_name.is_empty())
        return;
    log = std::fopen(log_file_name.c_str(), "w");
    logging = log != nullptr;
    if (logging)
        write_log(header_line());
}

VOptMethodBase::~VOptMethodBase()
{
    if (log)
        std::fclose(log);
}

void VOptMethodBase::write_log(const VString& text)
{
    std::fputs(text.c_str(), log);
    std::fflush(log);
}

VString VOptMethodBase::header_line() const
{
    VString line;
    for (int i = 0; i < no_params; ++i)
        line += descriptions[i].name + "\t";
    line += "Fitness\n";
    return line;
}

const double* VOptMethodBase::start(const double* initial)
{
    if (initial && no_params > 0) {
        current.assign(initial, initial + no_params);
        initialise(false);
    } else {
        initialise(true);
    }
    started = true;
    done = false;
    return current.data();
}

const double* VOptMethodBase::next(double fitness)
{
    // Before start there is no candidate to judge, so the fitness is ignored and current is
    // answered as it stands.
    if (started) {
        if (logging) {
            VString line;
            for (int i = 0; i < no_params; ++i)
                line += VString::format("%6.6f   ", current[static_cast<size_t>(i)]);
            line += VString::format("%6.6f\n", fitness);
            write_log(line);
        }
        // The comparison is strict, so of two equal candidates the earlier one is kept. It has to
        // run before update, which overwrites current with the next candidate.
        if (fitness > best_fitness) {
            best_fitness = fitness;
            best = current;
        }
        update(fitness);
    }
    return done ? nullptr : current.data();
}

bool VOptMethodBase::write_best(const VString& file_name) const
{
    // Existence must be tested before fopen, because opening creates the file and the header line
    // would then never be written.
    const bool exists = QFileInfo::exists(file_name.to_qstring());
    VString line;
    for (int i = 0; i < no_params; ++i)
        line += VString::format("%.6f   ", best[static_cast<size_t>(i)]);
    line += VString::format("%.6f\n", best_fitness);
    std::FILE* file = std::fopen(file_name.c_str(), exists ? "a" : "w");
    if (!file) {
        report_diagnostic("VOptMethodBase::write_best -- could not open %s\n", file_name.c_str());
        return false;
    }
    const VString text = exists ? line : header_line() + line;
    const bool ok = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && ok;
}

// With lower 1, upper 5 and step 1 this gives 4 steps, hence five values. A step that is zero,
// negative or NaN, or an infinite bound, gives 0, which leaves lower as the single value.
int VOptMethodBase::grid_steps(int i) const
{
    const VOptParamDescription& d = descriptions[i];
    if (!(d.step > 0.0) || !std::isfinite(d.lower) || !std::isfinite(d.upper))
        return 0;
    const double k = std::trunc((d.upper - d.lower) / d.step);
    return k > 0.0 ? static_cast<int>(k) : 0;
}

double VOptMethodBase::random_grid_value(int i) const
{
    return descriptions[i].lower + random_index(grid_steps(i)) * descriptions[i].step;
}

} // namespace OrvixVisionLib
