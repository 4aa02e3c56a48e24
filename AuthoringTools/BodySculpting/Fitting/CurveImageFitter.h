#pragma once

namespace BodySculpting {

class BodyCurveSet;

// Image evidence for the body curves, prepared by the fitting step of the
// markup modes: fitting a curve set moves its curves towards the outlines
// the photograph shows. The body-model set calls it for every curve set it
// has just laid out from the statistics.
class CurveImageFitter
{
public:
    virtual ~CurveImageFitter() = default;

    // Moves the set's curves towards the image evidence and updates the set's
    // positioner.
    virtual void fit_curve_set(BodyCurveSet& set) = 0;
};

} // namespace BodySculpting
