#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VProbModelMVarGauss;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyCurveSet;
class BodyModel;
class Skeleton;

// How far one skeleton is from a reference skeleton around some joints: the
// other skeleton is aligned by a least-squares similarity on those joints to
// the reference scaled to unit bone size, and the joint distances are
// averaged with weights exp(-decay * hops), hops being the number of bones
// from the nearest of those joints. Keeps the reference's hop distances
// (from the first call) and a scratch copy of the reference.
class SkeletonSimilarity
{
public:
    explicit SkeletonSimilarity(double decay_in = 1.25);
    SkeletonSimilarity(const SkeletonSimilarity&) = delete;
    SkeletonSimilarity& operator=(const SkeletonSimilarity&) = delete;
    ~SkeletonSimilarity();

    // The weighted mean distance; NaN when the reference has no valid bone of
    // non-zero length or no joint is valid in both skeletons.
    double inq_distance(const Skeleton& reference, const Skeleton& other, const std::vector<int>& joints);
    double inq_decay() const { return decay; }

private:
    double decay = 1.25;
    std::vector<OrvixVisionLib::VArray> hop_distances;
    std::unique_ptr<Skeleton> normalised_reference;
};

// The curve statistics of one sex: the training body models flattened into
// the columns of this array (the body-model vector layout of the template
// model's structure), from which the prior of one curve set given a
// skeleton is drawn. The data come from "body_models_male_array.bin" or
// "body_models_female_array.bin" in the data folder.
//
// Without its data file the object reports "Cannot read data file" and
// stays empty; the body model then installs the neutral prior. A file that
// cannot be read as an array, or whose rows are not the template model's
// vector length, is reported and leaves the object empty as well. The
// template body model (standard skeleton and curve sets) is made at
// construction.
class BodyCurveSetComputeStats : public OrvixVisionLib::VArray
{
public:
    BodyCurveSetComputeStats(const OrvixVisionLib::VString& path, bool male_in, double decay_in = 1.25,
                             double weight_scale_in = 0.5);
    BodyCurveSetComputeStats(const BodyCurveSetComputeStats&) = delete;
    BodyCurveSetComputeStats& operator=(const BodyCurveSetComputeStats&) = delete;
    ~BodyCurveSetComputeStats() override;

    // The full path of the statistics file of one sex in the data folder.
    static OrvixVisionLib::VString inq_data_file(bool male_in);

    bool is_male() const { return male; }
    double inq_decay() const { return decay; }
    double inq_weight_scale() const { return weight_scale; }
    double inq_regulariser() const { return regulariser; }
    BodyModel* inq_template_model() const { return template_model.get(); }
    void set_template_model(std::unique_ptr<BodyModel> model);

    // The prior of the curve set given the skeleton: the training columns
    // weighted by how close their skeletons are to this one near the set's
    // bones. The empty Gaussian (no prior) when there are no data, the
    // template has no such set or no training column is usable for it.
    OrvixVisionLib::VProbModelMVarGauss compute_gaussian(const Skeleton& skeleton, const BodyCurveSet& set);
    // The fit to the distance blocks of template set `set_index` with the
    // relative distances u (one per column, the nearest 1): columns with an
    // invalid curve or a value outside [-0.000001, 10] are dropped, weights
    // exp(-weight_scale (u - 1)), beyond 300 columns only those above the
    // percentile floor(30000 / count), no weight under 0.01. The empty
    // Gaussian, reported, when no column remains or the arguments do not fit.
    OrvixVisionLib::VProbModelMVarGauss compute_weighted_gaussian(const OrvixVisionLib::VArray& u, int set_index);

private:
    bool male = true;
    double decay = 1.25;
    double weight_scale = 0.5;
    double regulariser = 0.0;
    std::unique_ptr<BodyModel> template_model;
    std::unique_ptr<SkeletonSimilarity> similarity;

    void read_data(const OrvixVisionLib::VString& path);
    // The template's joints take rows 0 ... 31 of column i.
    void set_template_joints(int column);
};

// The neutral prior over a curve set's knots, given the knot count of each of its curves
// in order: a mean of ones and unit variances; the knots of one curve are correlated (a
// point placed on a curve draws the whole curve towards it, its neighbours most), those
// of different curves are not. It lays out the curves of a set without statistics at
// one unit distance from their bones, and it is what a dragged point moves them by.
OrvixVisionLib::VProbModelMVarGauss neutral_curve_prior(const std::vector<int>& knots_per_curve);

// The knot count of each curve of the set, in order.
std::vector<int> inq_knots_per_curve(const BodyCurveSet& set);

// Whether the set's shape model (the positioner's original Gaussian) is exactly the neutral
// prior for its curves.
bool holds_neutral_curve_prior(const BodyCurveSet& set);

// Where the photograph's outline is looked for, in unit distances from the bone, when a
// set holds the neutral prior: the curves are laid out at one unit, but the image fitter's
// strips cover 0.8 units, and the outlines of figures lie at 0.55 to 0.6 units.
constexpr double neutral_search_distance = 0.55;
// The leading modes per curve of the neutral search prior: 1 shift, 2 and a taper, 3 and a bow.
constexpr int neutral_search_modes = 3;

// The prior the image fitter searches and regularises with when a set holds the neutral
// prior: every knot at `distance` from its bone (a search may look farther than
// neutral_search_distance); per curve neutral_search_modes leading modes of equal
// variance, the polynomials over the knots: a common shift, a taper (the
// knots' distances changing linearly along the curve, as where a torso flares over the
// hips or a limb narrows) and a bow (a waist, a calf); below them local bends of a few
// knots; curves independent. The leading modes of every curve are exact eigenvectors of
// the covariance with one eigenvalue, so a projection onto the leading modes keeps a
// curve's taper and bow.
OrvixVisionLib::VProbModelMVarGauss neutral_search_prior(const std::vector<int>& knots_per_curve,
                                                         double distance = neutral_search_distance);

// Gives the statistics their template: a body model without project holding
// the standard skeleton in the 25 x 25 face rectangle centred at (100, 100),
// one curve priority of 0 per bone and the five standard curve sets.
void make_template_body_model(BodyCurveSetComputeStats& statistics);

} // namespace BodySculpting
