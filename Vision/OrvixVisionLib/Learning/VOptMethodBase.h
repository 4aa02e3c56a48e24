#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace OrvixVisionLib {

// One searched hyper-parameter as a search method sees it: the grid lower,
// lower + step, ... up to upper; numeric when neighbouring positions are
// neighbouring values.
struct VOptParamDescription {
    VString name;
    double lower = 1.0;
    double upper = 1.0;
    double step = 1.0;
    int32_t numeric = 1;
};

// A method that proposes candidate vectors of hyper-parameter positions.
// The owner takes the first candidate from start, evaluates it and reports
// its fitness (higher is better) to next, which answers the following
// candidate, or none once the method has no further one. Every reported
// candidate goes to the log, one line each, after a header of the names.
class VOptMethodBase
{
public:
    // descriptions is not owned and must outlive the method. An empty log
    // file name, or one that cannot be opened, runs without a log.
    VOptMethodBase(const VOptParamDescription* descriptions, int no_params, const VString& log_file_name);
    virtual ~VOptMethodBase();
    VOptMethodBase(const VOptMethodBase&) = delete;
    VOptMethodBase& operator=(const VOptMethodBase&) = delete;

    virtual int inq_progress() const = 0;

    // With a candidate (no_params values) the search starts there; with none
    // (nullptr) the method chooses its start. Answers the current candidate.
    const double* start(const double* initial);
    // Logs the current candidate with its fitness, keeps it when it is the
    // best so far, and moves on; nullptr when there is no further candidate.
    const double* next(double fitness);

    double inq_best_fitness() const { return best_fitness; }
    const double* inq_best_values() const { return best.data(); }
    const double* inq_current_values() const { return current.data(); }
    bool inq_done() const { return done; }
    bool inq_logging() const { return logging; }
    int inq_no_params() const { return no_params; }

    // Appends the best candidate and its fitness as one line to a text
    // table, creating it with the log's header line when it does not exist.
    bool write_best(const VString& file_name) const;

protected:
    virtual void initialise(bool choose_start) = 0;
    virtual void update(double fitness) = 0;

    // Number of grid steps of parameter i: trunc((upper - lower) / step).
    int grid_steps(int i) const;
    // lower + r step with r uniform on 0 ... grid_steps from the calling
    // thread's generator.
    double random_grid_value(int i) const;
    VString header_line() const;
    void write_log(const VString& text);

    bool started = false;
    bool logging = false;
    bool done = false;
    int32_t value_bytes = 0;
    int32_t no_params = 0;
    const VOptParamDescription* descriptions = nullptr;
    std::vector<double> current;
    std::vector<double> best;
    double best_fitness = -1e101;
    // The log, written line by line and flushed, so it can be read while a
    // long search runs.
    std::FILE* log = nullptr;
};

} // namespace OrvixVisionLib
