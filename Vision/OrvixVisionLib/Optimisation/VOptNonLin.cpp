/*
 * Fits registered objects by running libLBFGS over one flat vector of variables. Each object sits
 * behind an adapter in parameters, and the adapters' order fixes both the parameter indices and
 * the offsets into values and gradient. optimise packs the objects into values and starts the
 * library, which calls back into evaluate at its trial points: the point is unpacked into the
 * objects, the derived class computes cost and gradients from them, and collect_gradient flattens
 * the result with the adapters' help. The cost is read from the objects and not from values, so an
 * unpack has to come before it.
 */
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLinParam.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <lbfgs.h>

#include <cstdio>
#include <memory>

namespace OrvixVisionLib {

// Defined here so that the header need not include lbfgs.h.
struct VOptNonLin::LbfgsSettings
{
    lbfgs_parameter_t params;
};

// The library's C callbacks, forwarding to the optimiser given as context.
struct VOptNonLin::Callbacks
{
    static lbfgsfloatval_t evaluate(void* instance, const lbfgsfloatval_t* x, lbfgsfloatval_t* g, const int n,
                                    const lbfgsfloatval_t)
    {
        return static_cast<VOptNonLin*>(instance)->evaluate(x, g, n);
    }

    // A non-zero return would cancel the run, so this one reports and lets it go on.
    static int progress(void* instance, const lbfgsfloatval_t*, const lbfgsfloatval_t*, const lbfgsfloatval_t fx,
                        const lbfgsfloatval_t xnorm, const lbfgsfloatval_t gnorm, const lbfgsfloatval_t step, int,
                        int k, int)
    {
        static_cast<const VOptNonLin*>(instance)->progress(fx, xnorm, gnorm, step, k);
        return 0;
    }
};

namespace {

constexpr const char* out_of_bounds = "VOptNonLin::inq_opt_param -- parameter out of bounds\n";

// Memory from lbfgs_malloc has to go back through lbfgs_free and not delete; the deleter does this
// on every return path of optimise.
struct LbfgsArrayDeleter
{
    void operator()(lbfgsfloatval_t* p) const { lbfgs_free(p); }
};

} // namespace

VOptNonLin::VOptNonLin() : lbfgs_params(std::make_unique<LbfgsSettings>())
{
    // The library defaults, so that a run without set_options is defined.
    lbfgs_parameter_init(&lbfgs_params->params);
}

// Clones the settings struct, so that changing options on one optimiser leaves the other alone.
// The adapters stay behind because they write into the source's registered objects.
VOptNonLin::VOptNonLin(const VOptNonLin& other)
    : print_interval(other.print_interval),
      fd_step(other.fd_step),
      minimise(other.minimise),
      rounding_error_ends_run(other.rounding_error_ends_run),
      lbfgs_params(std::make_unique<LbfgsSettings>(*other.lbfgs_params))
{
}

VOptNonLin& VOptNonLin::operator=(const VOptNonLin& other)
{
    // Without this test a self-assignment would drop the optimiser's own parameters below.
    if (this != &other) {
        print_interval = other.print_interval;
        fd_step = other.fd_step;
        minimise = other.minimise;
        rounding_error_ends_run = other.rounding_error_ends_run;
        *lbfgs_params = *other.lbfgs_params;
        // The former registrations go too, so parameter indices start again from 0.
        clear_parameters();
        values.clear();
        gradient.clear();
    }
    return *this;
}

// Defaulted here, where LbfgsSettings and the adapters are complete types, as the unique_ptr
// members need for deletion.
VOptNonLin::~VOptNonLin() = default;

bool VOptNonLin::set_options(int max_iterations, int print_interval_in)
{
    // Starting from the defaults discards what an earlier set_options or optimise left in the
    // settings, including the line search and L1 fields.
    lbfgs_parameter_init(&lbfgs_params->params);
    if (max_iterations != -1)
        lbfgs_params->params.max_iterations = max_iterations;
    print_interval = print_interval_in;
    clear_parameters();
    return true;
}

// ---- parameters ----------------------------------------------------------------

void VOptNonLin::add(std::unique_ptr<VOptNonLinParamBase> parameter)
{
    // Takes ownership of the adapter, not of the object behind it. The new index is the number of
    // parameters added before.
    parameters.push_back(std::move(parameter));
}

// The weight scales a quadratic penalty, weight times the sum of squares, that penalties_and_cost
// adds to the cost.
void VOptNonLin::add_parameter(VArray& array, double weight)
{
    add(std::make_unique<VOptNonLinParamArray>(array, weight));
}

void VOptNonLin::add_parameter(double& value, double weight)
{
    add(std::make_unique<VOptNonLinParamDouble>(value, weight));
}

// The block is written through this pointer at every unpack, so it must stay allocated and hold at
// least count doubles.
void VOptNonLin::add_parameter(double* values_in, int count, double weight)
{
    add(std::make_unique<VOptNonLinParamDoublePtr>(values_in, count, weight));
}

void VOptNonLin::add_parameter(VPoint2DVec& points)
{
    add(std::make_unique<VOptNonLinParamPointVec>(points));
}

void VOptNonLin::add_parameter(VTransform2DSim& transform)
{
    add(std::make_unique<VOptNonLinParam2DSim>(transform));
}

void VOptNonLin::add_parameter(VTransform3DEuc& transform)
{
    add(std::make_unique<VOptNonLinParam3DEuc>(transform));
}

void VOptNonLin::add_parameter(VTransform3DRot& transform)
{
    add(std::make_unique<VOptNonLinParam3DRot>(transform));
}

void VOptNonLin::add_parameter(VCameraIntrinsic& camera)
{
    add(std::make_unique<VOptNonLinParamIntrinsic>(camera));
}

// The variable behind this value is its square root, so the starting value must not be negative.
void VOptNonLin::add_parameter_positive(double& value)
{
    add(std::make_unique<VOptNonLinParamDoublePos>(value));
}

// The start must lie strictly between min and max, because the adapter's logarithm is infinite at
// either bound.
void VOptNonLin::add_parameter_constrained(double& value, double min, double max)
{
    add(std::make_unique<VOptNonLinParamDoubleConstrained>(value, min, max));
}

void VOptNonLin::add_parameter_pos_def(VArray& matrix)
{
    add(std::make_unique<VOptNonLinParamPosDef>(matrix));
}

// Every entry must be positive at the start, since the variables are logarithms of ratios to entry
// 0.
void VOptNonLin::add_parameter_proportions(VArray& proportions)
{
    add(std::make_unique<VOptNonLinParamProportions>(proportions));
}

void VOptNonLin::add_parameter_sprase(VArray& array, double weight)
{
    // Testing the last parameter is enough: once a non-sparse one is in, every later sparse one is
    // refused. optimise relies on this, as the library takes the L1 variables as one contiguous
    // range. A refused array gets no index.
    if (!parameters.empty() && !parameters.back()->sparse) {
        report_diagnostic("VOptNonLin::add_parameter_sprase -- must add all sparse parameters before non-sparse ones\n");
        return;
    }
    add(std::make_unique<VOptNonLinParamArraySparse>(array, weight));
}

void VOptNonLin::clear_parameters()
{
    parameters.clear();
}

// Counts variables, not parameters: a 3 x 3 positive definite matrix (6) and five points (10) make
// 16.
int VOptNonLin::inq_no_values() const
{
    int n = 0;
    for (const auto& p : parameters)
        n += p->inq_no_values();
    return n;
}

// Gives null for a bad index after reporting it, so callers test the result and need not report
// again.
const VOptNonLinParamBase* VOptNonLin::checked_parameter(int index) const
{
    if (index < 0 || index >= static_cast<int>(parameters.size())) {
        report_diagnostic("%s", out_of_bounds);
        return nullptr;
    }
    return parameters[static_cast<std::size_t>(index)].get();
}

namespace {

// The type of out selects the copy_value_to overload. An adapter overrides the one for its own
// type, and the base versions return false, which is how a mismatch shows.
template <typename T>
void copy_parameter(const VOptNonLinParamBase* p, T& out)
{
    if (p && !p->copy_value_to(out))
        report_diagnostic("VOptNonLin::inq_opt_param -- parameter is of another type\n");
}

} // namespace

void VOptNonLin::inq_opt_param(int index, VArray& out) const
{
    copy_parameter(checked_parameter(index), out);
}
void VOptNonLin::inq_opt_param(int index, double& out) const
{
    copy_parameter(checked_parameter(index), out);
}
// The buffer must have room for the whole block; its length is neither passed nor checked.
void VOptNonLin::inq_opt_param(int index, double* out) const
{
    const VOptNonLinParamBase* p = checked_parameter(index);
    if (p && !p->copy_value_to(out))
        report_diagnostic("VOptNonLin::inq_opt_param -- parameter is of another type\n");
}
void VOptNonLin::inq_opt_param(int index, VPoint2DVec& out) const
{
    copy_parameter(checked_parameter(index), out);
}
void VOptNonLin::inq_opt_param(int index, VTransform2DSim& out) const
{
    copy_parameter(checked_parameter(index), out);
}
void VOptNonLin::inq_opt_param(int index, VTransform3DEuc& out) const
{
    copy_parameter(checked_parameter(index), out);
}
void VOptNonLin::inq_opt_param(int index, VTransform3DRot& out) const
{
    copy_parameter(checked_parameter(index), out);
}
void VOptNonLin::inq_opt_param(int index, VCameraIntrinsic& out) const
{
    copy_parameter(checked_parameter(index), out);
}

// The gradient is stored unconverted; the adapter's inq_gradient turns it into derivatives by the
// free variables when collect_gradient asks. With a bad index it is dropped.
void VOptNonLin::set_opt_param_gradient(int index, const VArray& g)
{
    if (checked_parameter(index))
        parameters[static_cast<std::size_t>(index)]->set_gradient(g);
}

void VOptNonLin::set_opt_param_gradient(int index, const VPoint2DVec& g)
{
    const int n = g.size();
    // Read row by row this gives all x parts and then all y parts, the order in which the point
    // adapter packs its variables. With n = 3, the y part of point 1 is element 3 + 1 = 4 in both.
    VArray a(2, n);
    for (int i = 0; i < n; ++i) {
        a(0, i) = g[i].x;
        a(1, i) = g[i].y;
    }
    set_opt_param_gradient(index, a);
}

void VOptNonLin::set_opt_param_gradient(int index, const VTransform2DSim& g)
{
    // Exactly four elements tell the adapter that these are derivatives by field and not by affine
    // matrix entry.
    const double v[4] = {g.angle, g.scale, g.x_offset, g.y_offset};
    set_opt_param_gradient(index, VArray(v, 4));
}

void VOptNonLin::set_opt_param_gradient(int index, double g)
{
    set_opt_param_gradient(index, VArray(&g, 1));
}

void VOptNonLin::set_opt_param_gradient(int index, const double* g)
{
    // A bare pointer has no length, so the adapter is looked up for its count before g is read.
    const VOptNonLinParamBase* p = checked_parameter(index);
    if (!p)
        return;
    const auto* raw = dynamic_cast<const VOptNonLinParamDoublePtr*>(p);
    if (!raw) {
        report_diagnostic("VOptNonLin::set_opt_param_gradient -- parameter is not a block of doubles\n");
        return;
    }
    set_opt_param_gradient(index, raw->count > 0 ? VArray(g, raw->count) : VArray(0, 1));
}

// ---- evaluation ----------------------------------------------------------------

void VOptNonLin::allocate_and_pack()
{
    // For every adapter inq_no_values must equal the length of inq_values, as the loop below fills
    // values without a bounds check.
    const int n = inq_no_values();
    values.assign(static_cast<std::size_t>(n), 0.0);
    gradient.assign(static_cast<std::size_t>(n), 0.0);
    std::size_t i = 0;
    for (const auto& p : parameters) {
        const VArray v = p->inq_values();
        for (int k = 0; k < v.inq_no_elements(); ++k)
            values[i++] = v(k);
    }
}

// offset must be the sum of the counts of all parameters before index. Writing one object at a
// time lets finite differences leave the others at the trial point.
void VOptNonLin::unpack(int index, int offset)
{
    VOptNonLinParamBase& p = *parameters[static_cast<std::size_t>(index)];
    const int count = p.inq_no_values();
    p.set_values(count > 0 ? VArray(values.data() + offset, count) : VArray(0, 1));
}

void VOptNonLin::unpack_all()
{
    int offset = 0;
    for (std::size_t j = 0; j < parameters.size(); ++j) {
        const int count = parameters[j]->inq_no_values();
        unpack(static_cast<int>(j), offset);
        offset += count;
    }
}

double VOptNonLin::penalties_and_cost()
{
    double f = 0.0;
    for (const auto& p : parameters)
        f += p->inq_penalty();
    return f + inq_cost();
}

// f0 must be penalties_and_cost at the point now in values. As it includes the penalties, an
// adapter with a penalty has to add that term's derivative to its stored gradient; the differences
// pick it up by themselves.
void VOptNonLin::collect_gradient(double f0)
{
    int i = 0;
    for (std::size_t j = 0; j < parameters.size(); ++j) {
        VOptNonLinParamBase& p = *parameters[j];
        const int count = p.inq_no_values();
        const VArray r = p.inq_gradient();
        // An empty result means that no gradient was stored. A non-empty one that is too short is
        // filled up with zeros.
        if (!r.is_empty()) {
            for (int k = 0; k < count; ++k)
                gradient[static_cast<std::size_t>(i + k)] = k < r.inq_no_elements() ? r(k) : 0.0;
        } else {
            // Forward differences, unpacking only this parameter.
            for (int k = 0; k < count; ++k) {
                const std::size_t v = static_cast<std::size_t>(i + k);
                const double saved = values[v];
                // Each variable costs one more evaluation. For a cost of x^2 at x = 3, f0 is 9, f1
                // is about 9 + 6e-7, and the quotient is about 6.
                values[v] = saved + fd_step;
                unpack(static_cast<int>(j), i);
                const double f1 = penalties_and_cost();
                // Restoring the saved copy avoids the rounding of a subtraction, and the unpack
                // puts the object back before the next variable is moved.
                values[v] = saved;
                unpack(static_cast<int>(j), i);
                gradient[v] = (f1 - f0) / fd_step;
            }
        }
        i += count;
    }
}

double VOptNonLin::evaluate(const double* x, double* g, int n)
{
    // The library can only minimise, so for a maximum both cost and gradient change sign: a cost
    // of 5 is handed over as -5.
    const double s = minimise ? 1.0 : -1.0;
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = x[i];
    unpack_all();
    const double f0 = penalties_and_cost();
    // Old gradients belong to the previous point. Clearing them makes a parameter that
    // compute_gradient skips fall back to differences.
    for (const auto& p : parameters)
        p->clear_gradient();
    compute_gradient();
    collect_gradient(f0);
    for (int i = 0; i < n; ++i)
        g[i] = s * gradient[static_cast<std::size_t>(i)];
    return s * f0;
}

void VOptNonLin::progress(double fx, double xnorm, double gnorm, double step, int k) const
{
    // An interval of 0 or below (other than -1) prints nothing either.
    if (print_interval <= 0)
        return;
    // With an interval of 10 this prints iterations 1, 10, 20 and so on. The test above also keeps
    // 0 out of the modulo.
    if (k != 1 && k % print_interval != 0)
        return;
    // Undoes the sign change of evaluate, so that the printed cost has the sign of inq_cost.
    const double s = minimise ? 1.0 : -1.0;
    report_message("%d: fx = %f, xnorm = %f, gnorm = %f, step = %f\n", k, s * fx, xnorm, gnorm, step);
}

int VOptNonLin::optimise()
{
    allocate_and_pack();
    const int n = static_cast<int>(values.size());
    if (n == 0)
        return 0;

    int sparse_count = 0;
    for (const auto& p : parameters)
        if (p->sparse)
            sparse_count += p->inq_no_values();
    lbfgs_parameter_t params = lbfgs_params->params;
    if (sparse_count > 0) {
        // The sparse variables come first; the L1 range [0, S) covers all of
        // them, and each array's weight is carried by its adapter's scaling.
        params.linesearch = LBFGS_LINESEARCH_BACKTRACKING;
        params.orthantwise_c = 1.0;
        params.orthantwise_start = 0;
        params.orthantwise_end = sparse_count;
    } else {
        // Resets what a run with sparse parameters wrote back into the stored settings.
        params.linesearch = LBFGS_LINESEARCH_DEFAULT;
        params.orthantwise_c = 0.0;
        params.orthantwise_start = 0;
        params.orthantwise_end = 0;
    }
    lbfgs_params->params = params;

    // The library may want its own aligned allocation for the variables.
    std::unique_ptr<lbfgsfloatval_t, LbfgsArrayDeleter> x(lbfgs_malloc(n));
    if (!x) {
        report_diagnostic("VOptNonLin::optimise -- could not allocate %d variables\n", n);
        return LBFGSERR_OUTOFMEMORY;
    }
    for (int i = 0; i < n; ++i)
        x.get()[i] = values[static_cast<std::size_t>(i)];
    // The cost at the start, to judge an end on rounding error by.
    const double s = minimise ? 1.0 : -1.0;
    // The objects still hold the start here. The sign makes smaller mean better in both
    // directions.
    const double start_cost = rounding_error_ends_run ? s * penalties_and_cost() : 0.0;
    lbfgsfloatval_t fx = 0.0;
    const int result = lbfgs(n, x.get(), &fx, &Callbacks::evaluate, &Callbacks::progress, this, &params);
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = x.get()[i];
    // The last point evaluated may be a rejected trial, so the final point is written to the
    // objects explicitly, after failures too.
    unpack_all();

    if (result == LBFGSERR_MAXIMUMITERATION)
        return 2;
    if (result == LBFGSERR_ROUNDING_ERROR && rounding_error_ends_run && s * penalties_and_cost() <= start_cost)
        return 0;
    if (result < 0) {
        report_diagnostic("VOptNonLin::optimise -- the minimiser stopped with error %d\n", result);
        return result;
    }
    // Non-negative library statuses, such as a start that is already minimal, all end here as 0,
    // so 2 keeps its one meaning.
    return 0;
}

// The flag flips the sign in evaluate, progress and the start cost comparison; it is true again
// afterwards.
int VOptNonLin::maximise()
{
    minimise = false;
    const int result = optimise();
    minimise = true;
    return result;
}

// The printed values are those of the cost itself, without the sign change used for maximising.
// Where no gradient was stored, grad is a forward difference, so the line compares two numerical
// estimates.
void VOptNonLin::check_gradients()
{
    allocate_and_pack();
    unpack_all();
    for (const auto& p : parameters)
        p->clear_gradient();
    compute_gradient();
    const double f0 = penalties_and_cost();
    collect_gradient(f0);

    const double h = fd_step;
    int i = 0;
    for (std::size_t a = 0; a < parameters.size(); ++a) {
        const int count = parameters[a]->inq_no_values();
        for (int v = 0; v < count; ++v) {
            const std::size_t k = static_cast<std::size_t>(i + v);
            values[k] += h;
            unpack(static_cast<int>(a), i);
            const double f_plus = penalties_and_cost();
            values[k] -= 2.0 * h;
            unpack(static_cast<int>(a), i);
            const double f_minus = penalties_and_cost();
            values[k] += h;
            unpack(static_cast<int>(a), i);
            std::printf("Parameter %d, Var %d, grad = %f, fd_grad = %f\n", static_cast<int>(a), v, gradient[k],
                        (f_plus - f_minus) / (2.0 * h));
        }
        i += count;
    }
    std::fflush(stdout);
}

} // namespace OrvixVisionLib
