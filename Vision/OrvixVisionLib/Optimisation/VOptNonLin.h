#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VCameraIntrinsic;
class VOptNonLinParamBase;
class VPoint2DVec;
class VTransform2DSim;
class VTransform3DEuc;
class VTransform3DRot;

// The vision library's unconstrained minimiser (L-BFGS). A fitting class
// derives from it, registers the objects to fit with the add operations
// (after set_options, in the order that fixes the parameter indices),
// supplies inq_cost and, where it can, analytic gradients through
// compute_gradient, and calls optimise. Every trial point is written back
// into the registered objects before the cost is evaluated, and they hold
// the final point when optimise returns. Parameters without a stored
// gradient get forward differences of step fd_step.
//
// The registered objects belong to the caller and must outlive the runs; an
// optimiser and its objects belong to one thread during a run.
class VOptNonLin
{
public:
    VOptNonLin();
    // The copy takes the settings (print interval, library settings,
    // finite-difference step, direction) and starts without parameters or
    // work arrays.
    VOptNonLin(const VOptNonLin& other);
    VOptNonLin& operator=(const VOptNonLin& other);
    virtual ~VOptNonLin();

    // The cost at the current contents of the registered objects.
    virtual double inq_cost() = 0;
    // Stores gradients (set_opt_param_gradient) for some or all parameters at
    // the current contents of the registered objects; by default none.
    virtual void compute_gradient() {}

    // Starts a new problem: the library defaults, the iteration limit (-1
    // keeps the default, no limit), the print interval (-1 prints nothing);
    // every parameter is dropped. Always true.
    bool set_options(int max_iterations, int print_interval_in);

    void add_parameter(VArray& array, double weight);
    void add_parameter(double& value, double weight);
    void add_parameter(double* values, int count, double weight);
    void add_parameter(VPoint2DVec& points);
    void add_parameter(VTransform2DSim& transform);
    void add_parameter(VTransform3DEuc& transform);
    void add_parameter(VTransform3DRot& transform);
    void add_parameter(VCameraIntrinsic& camera);
    void add_parameter_positive(double& value);
    void add_parameter_constrained(double& value, double min, double max);
    void add_parameter_pos_def(VArray& matrix);
    void add_parameter_proportions(VArray& proportions);
    // An array under an L1 term of weight w (w must not be 0); all such
    // parameters must come before the others (refused with a report).
    void add_parameter_sprase(VArray& array, double weight);

    // Minimises; the registered objects hold the library's final point.
    // 0 on convergence (and with no parameters, without evaluating the
    // cost), 2 when the iteration limit stopped the run, and the library's
    // negative error code, reported, for any other failure (but see
    // rounding_error_ends_run).
    int optimise();
    // As optimise, towards a local maximum of inq_cost.
    int maximise();

    // The current contents of parameter index; an index out of range or an
    // object of another type is reported and out is left unchanged.
    void inq_opt_param(int index, VArray& out) const;
    void inq_opt_param(int index, double& out) const;
    void inq_opt_param(int index, double* out) const;
    void inq_opt_param(int index, VPoint2DVec& out) const;
    void inq_opt_param(int index, VTransform2DSim& out) const;
    void inq_opt_param(int index, VTransform3DEuc& out) const;
    void inq_opt_param(int index, VTransform3DRot& out) const;
    void inq_opt_param(int index, VCameraIntrinsic& out) const;

    // Stores the gradient of the cost with respect to parameter index, in the
    // object's own terms; only meaningful inside compute_gradient.
    void set_opt_param_gradient(int index, const VArray& gradient);
    // 2 x N: row 0 the x parts, row 1 the y parts.
    void set_opt_param_gradient(int index, const VPoint2DVec& gradient);
    // The four fields as (angle, scale, x_offset, y_offset).
    void set_opt_param_gradient(int index, const VTransform2DSim& gradient);
    void set_opt_param_gradient(int index, double gradient);
    // For a raw-double parameter: as many doubles as its count.
    void set_opt_param_gradient(int index, const double* gradient);

    // Prints analytic against central-difference gradients of every
    // variable to standard output (a development aid).
    void check_gradients();

    int inq_no_values() const;
    int inq_no_parameters() const { return static_cast<int>(parameters.size()); }
    void clear_parameters();
    void set_print_interval(int interval) { print_interval = interval; }
    int inq_print_interval() const { return print_interval; }

    int32_t print_interval = 1;
    double fd_step = 1e-7;
    bool minimise = true;
    // When set, a line search that ends on rounding error (the library's
    // LBFGSERR_ROUNDING_ERROR) at a point whose cost is no worse than the
    // start's ends the run as convergence (0, nothing reported). For a cost
    // that is only piecewise smooth this is how a run normally ends: at its
    // minimum the forward differences straddle a kink, no step lowers the
    // cost further, and the point reached is the best found.
    bool rounding_error_ends_run = false;

private:
    struct LbfgsSettings;
    struct Callbacks;
    friend struct Callbacks;

    void add(std::unique_ptr<VOptNonLinParamBase> parameter);
    const VOptNonLinParamBase* checked_parameter(int index) const;
    void allocate_and_pack();
    void unpack_all();
    void unpack(int index, int offset);
    double penalties_and_cost();
    void collect_gradient(double f0);
    double evaluate(const double* x, double* g, int n);
    void progress(double fx, double xnorm, double gnorm, double step, int k) const;

    std::unique_ptr<LbfgsSettings> lbfgs_params;
    std::vector<double> values;
    std::vector<double> gradient;
    std::vector<std::unique_ptr<VOptNonLinParamBase>> parameters;
};

} // namespace OrvixVisionLib
