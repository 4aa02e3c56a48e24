#pragma once

namespace OrvixVisionLib {

// Ternary search for the minimum of a one-dimensional function on an
// interval; a derived class supplies the function through evaluate.
class VLineSearch
{
public:
    // Narrows [lower, upper] by thirds until it is at most `tolerance` wide
    // (0.001 of the interval when tolerance is not above 0), then answers the
    // end with the smaller value (lower on ties). `context` is passed
    // through to evaluate unchanged.
    virtual double search(double lower, double upper, double tolerance, void* context);
    virtual double evaluate(double x, void* context) = 0;

protected:
    ~VLineSearch() = default;
};

} // namespace OrvixVisionLib
