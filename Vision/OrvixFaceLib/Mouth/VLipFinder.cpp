/*
 * Finds the lip outlines of one face by tracing lines through a small resampled mouth frame and
 * setting the mouth landmarks from them. init loads the shape, colour and transition models, and
 * until it has succeeded find_lips hands the landmarks back unchanged. Each line is a path with
 * one row per column: a find_ function fills a Stage with that line's image, priors and end rows,
 * and trace turns it into costs on a private copy of a loaded chain. The lines are traced from the
 * upper lip downwards, because each needs the line above it and the points already placed. The
 * corners are settled last and everything is mapped back to the photograph.
 */
#include "Vision/OrvixFaceLib/Mouth/VLipFinder.h"

#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"
#include "Vision/OrvixFaceLib/Mouth/VLipPointPlacer.h"
#include "Vision/OrvixFaceLib/Mouth/VLipRegionObservation.h"
#include "Vision/OrvixFaceLib/Mouth/VLipShapeModels.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Inference/VLipCornerSearch.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Cost of a forbidden row change or cell.
constexpr double infinite_cost = 1e10;
// The most chains and arrays per chain a mixed-transition file may declare.
constexpr int max_chains = 64;
constexpr int max_mixture_arrays = 10000;

// True when the pixel colours of a three-layer image vary in more than one
// direction: the second-largest eigenvalue of their covariance is above 5.
bool has_colour_variation(const VImage& image)
{
    if (image.inq_no_layers() != 3 || image.is_empty())
        return false;
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    const double n = static_cast<double>(rows) * cols;
    double mean[3] = {0, 0, 0};
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                mean[l] += *image.inq_ptr(y, x, l);
    for (double& m : mean)
        m /= n;
    cv::Matx33d cov = cv::Matx33d::zeros();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            double d[3];
            for (int l = 0; l < 3; ++l)
                d[l] = *image.inq_ptr(y, x, l) - mean[l];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    cov(a, b) += d[a] * d[b];
        }
    cov *= 1.0 / n;
    cv::Mat values;
    cv::eigen(cv::Mat(cov), values);
    // cv::eigen sorts the eigenvalues in descending order, so entry 1 is the second-largest. A
    // grey photograph stored as three equal layers varies along one direction only and gives 0
    // here, up to rounding.
    return values.at<double>(1) > 5.0;
}

// The element index is the column and the value the row, so the points run from left to right:
// element 0 is the left end of the line and the last element its right end.
VPoint2DVec line_points(const VArrayInt& line)
{
    VPoint2DVec points;
    for (int x = 0; x < line.inq_no_elements(); ++x)
        points.append_point(VPoint2D(x, line.inq(x)));
    return points;
}

VImage grey_of(const VImage& frame)
{
    return frame.inq_no_layers() == 3 ? frame.inq_gray() : frame;
}

// The pin rows of a line's end columns, inside the frame.
int pin_row(double row, int height)
{
    // NaN would pass through the cast with an undefined result, so it is caught first. With height
    // 80 a NaN gives row 40, -3.2 gives 0 and 95 gives 79.
    if (!std::isfinite(row))
        return height / 2;
    return std::clamp(static_cast<int>(row), 0, height - 1);
}

} // namespace

// One line's tracing: its chain, image and boundary terms, priors, pins and
// transitions.
struct VLipFinder::Stage {
    bool open = false;
    int chain = 0;
    // frame and previous are borrowed and must outlive the call of trace.
    const VImage* frame = nullptr;
    bool gradient = false;
    // Left empty, the line gets no region boundary costs.
    VArray boundary;
    VProbModelMixGauss shape;
    VProbModelMixGauss position;
    int r0 = 0, r1 = 0;
    const VArrayInt* previous = nullptr;
    // Left empty, the chain keeps the transitions that init loaded for it.
    VArray transitions;
};

// Every weight list is indexed by chain: 0 is the outer upper line, 1 the outer lower line, 2 the
// inner upper line (open) or the line where the lips meet (closed), and 3 the inner lower line,
// which only an open mouth has. A list must therefore keep three entries for closed and four for
// open, in this order. Sizes below 1 are raised to 1.
VLipFinder::VLipFinder(int mouth_width_in, int mouth_height_in)
    : data_weight_closed {40, 1.35, 3.5}, data_weight_open {30, 1.3, 0.01, 3.25},
      colour_weight_closed {120, 3, 0}, colour_weight_open {40, 3.3, 50, 8.5},
      prior_weight_closed {30, 0.4, 0.011}, prior_weight_open {15, 0.2, 2, 0.6},
      shape_weight_closed {80, 1, 3.3}, shape_weight_open {80, 1, 130, 80},
      transition_weight_closed {15, 1.35, 3.5}, transition_weight_open {20, 2.25, 4, 17},
      mouth_height(std::max(1, mouth_height_in)), mouth_width(std::max(1, mouth_width_in)),
      point_placer(std::make_unique<VLipPointPlacer>(mouth_width, mouth_height)),
      lip_models(std::make_unique<VLipShapeModels>(mouth_width, mouth_height)),
      corner_refiner_closed(std::make_unique<VLipCornerSearch>()),
      corner_refiner_open(std::make_unique<VLipCornerSearch>())
{
    for (int k = 0; k < 3; ++k)
        closed_chains.emplace_back(mouth_width, mouth_height);
    for (int k = 0; k < 4; ++k)
        open_chains.emplace_back(mouth_width, mouth_height);
    corner_refiner_closed->set_contour_cost(-3.9);
    corner_refiner_closed->set_edge_weight(0.001);
    corner_refiner_closed->set_shape_weight(0.075);
    corner_refiner_closed->set_pairwise_weight(0.002);
    corner_refiner_open->set_contour_cost(-4.9);
    corner_refiner_open->set_edge_weight(0.004);
    corner_refiner_open->set_shape_weight(0.18);
    corner_refiner_open->set_pairwise_weight(0.002);
}

VLipFinder::~VLipFinder() = default;

const VChainPathFinder& VLipFinder::inq_chain(bool open, int k) const
{
    return (open ? open_chains : closed_chains)[static_cast<std::size_t>(k)];
}

// Reads one array per chain, in chain order, and stops at the first that is missing or misshapen.
// Chains before that one keep their new costs, so after false the set may be mixed and must not be
// used; init then leaves ready false. weights needs an entry for each chain.
bool VLipFinder::load_transitions(const VString& file_name, std::vector<VChainPathFinder>& chains,
                                  const std::vector<double>& weights)
{
    try {
        VFile file(file_name, VFile::binary_read);
        for (std::size_t k = 0; k < chains.size(); ++k) {
            VArray costs;
            if (!file.read(costs)) {
                file.close();
                return false;
            }
            // One row per pair of neighbouring columns: a shorter array would
            // leave the later columns without transitions.
            if (costs.inq_no_rows() != mouth_width - 1 || costs.inq_no_cols() < 1 || costs.inq_no_layers() != 1) {
                report_diagnostic("VLipFinder::init -- transition array %d of %s is %d x %d, not %d rows\n",
                                  static_cast<int>(k), file_name.c_str(), costs.inq_no_rows(), costs.inq_no_cols(),
                                  mouth_width - 1);
                file.close();
                return false;
            }
            chains[k].set_pairwise_offsets(costs, infinite_cost, weights[k]);
            // The columns of the array stand for row changes centred on 0, so 11 columns allow a
            // path to move at most 5 rows up or down between neighbouring columns.
            chains[k].inq_chain().set_max_state_change((costs.inq_no_cols() - 1) / 2);
        }
        file.close();
        return true;
    } catch (const VException&) {
        return false;
    }
}

bool VLipFinder::init(const VString& folder)
{
    // Cleared first, so that a failed reload on any path below disables the finder instead of
    // leaving it to run on partly replaced models.
    ready = false;
    const VString base = with_trailing_slash(folder);
    const bool shapes = lip_models->init(folder);
    bool models = shapes &&
                  load_transitions(base + VString::format("lip_transition_prob_%d_%d_open.bin", mouth_width,
                                                          mouth_height),
                                   open_chains, transition_weight_open) &&
                  load_transitions(base + VString::format("lip_transition_prob_%d_%d.bin", mouth_width,
                                                          mouth_height),
                                   closed_chains, transition_weight_closed);

    bool colours = models;
    try {
        VFile file(base + "lip_color_models.bin", VFile::binary_read);
        std::vector<VProbModelMixGauss> read(3);
        // Once one read fails the rest are skipped, since the position in the file is no longer
        // known. The mixtures must then each have a component and three dimensions, one per colour
        // layer.
        for (VProbModelMixGauss& mixture : read)
            if (colours)
                colours = mixture.Read(file);
        file.close();
        for (VProbModelMixGauss& mixture : read)
            colours = colours && mixture.inq_no_gaussians() >= 1 && mixture.inq_no_dims() == 3;
        colour_models = std::move(read);
    } catch (const VException&) {
        return false;
    }

    bool mixed = colours;
    try {
        VFile file(base + "lip_transition_prob_mix_100_80_open.bin", VFile::binary_read);
        if (mixed) {
            std::vector<std::vector<VArray>> chains;
            int count = 0;
            mixed = file.read(count) && count >= 0 && count <= max_chains;
            // The counts come from the file, so each is checked against its limit before it sizes
            // anything; a refused n gives an empty list and ends the loop.
            for (int k = 0; mixed && k < count; ++k) {
                int n = 0;
                mixed = file.read(n) && n >= 0 && n <= max_mixture_arrays;
                std::vector<VArray> arrays(static_cast<std::size_t>(mixed ? n : 0));
                for (VArray& a : arrays)
                    mixed = mixed && file.read(a);
                chains.push_back(std::move(arrays));
            }
            mixed_transitions = std::move(chains);
        }
        file.close();
    } catch (const VException&) {
        return false;
    }
    // The inner chains of an open mouth mix one array per open shape
    // component, each shaped like the chain's own transitions.
    if (mixed) {
        // mixed can only be true here when the shape models and the chain transitions were loaded,
        // which the comparisons below depend on.
        const int components = lip_models->inq_shape_mixture(true)->inq_no_gaussians();
        mixed = mixed_transitions.size() >= 4;
        // Only chains 2 and 3 are compared, as these are the two whose transitions are blended at
        // run time. A different number of rows or columns would not match the chain's columns or
        // the row change limit set from its own array.
        for (int k = 2; mixed && k < 4; ++k) {
            const VArray& own = open_chains[static_cast<std::size_t>(k)].inq_pairwise_params();
            const std::vector<VArray>& arrays = mixed_transitions[static_cast<std::size_t>(k)];
            mixed = static_cast<int>(arrays.size()) == components;
            for (const VArray& a : arrays)
                mixed = mixed && a.inq_no_rows() == own.inq_no_rows() && a.inq_no_cols() == own.inq_no_cols() &&
                        a.inq_no_layers() == 1;
        }
        if (!mixed)
            report_diagnostic("VLipFinder::init -- the mixed transitions do not fit the open chains and the %d shape "
                              "components\n",
                              components);
    }
    ready = shapes && models && colours && mixed;
    return ready;
}

// Makes the W x H frame and keeps the image-to-frame transform, which find_lips later inverts. A
// three-layer frame without real colour is reduced to one layer here, and that layer count then
// steers the later steps: it selects the loaded colour models or the grey ones, and gradient or
// Canny edges.
bool VLipFinder::normalise_mouth(const VImage& image, const VPoint2DVec& landmarks, VImage& frame,
                                 VPoint2DVec& frame_points, VTransform2DAff& transform) const
{
    if (!compute_mouth_frame(landmarks, mouth_width, mouth_height, transform, frame_points))
        return false;
    frame = transform.apply(image, VRect(mouth_width, mouth_height));
    if (frame.is_empty())
        return false;
    if (frame.inq_no_layers() == 3 && !has_colour_variation(frame))
        frame = frame.inq_gray();
    return true;
}

std::unique_ptr<VLipRegionObservation> VLipFinder::build_observation(const VImage& frame,
                                                                     const VPoint2DVec& frame_points,
                                                                     bool open) const
{
    if (frame.inq_no_layers() == 3 && colour_models.size() >= 3) {
        if (open)
            return std::make_unique<VLipRegionObservation>(frame, frame_points, colour_models[0], colour_models[1],
                                                           colour_models[2]);
        return std::make_unique<VLipRegionObservation>(frame, frame_points, colour_models[0], colour_models[2]);
    }
    // Inner lines that coincide would leave no opening between them; with a gap of 1, a pair at
    // row 40 is moved to rows 39 and 41. Only this copy is changed, not the caller's points.
    const VPoint2DVec lines = open ? separate_inner_lip_points(frame_points, 1) : frame_points;
    return std::make_unique<VLipRegionObservation>(frame, lines, open ? grey_model_size_open : grey_model_size_closed,
                                                   open, grey_model_kind, 12, true);
}

// Closes a band around the line above, so that the next line cannot run along it. For a frame 100
// wide and a line at row 30, column 50 loses rows 25 ... 35, but column 10 only rows 25 ... 30,
// because the lips come together towards the corners. Columns 0 ... 5 and 95 ... 99 stay open for
// the lines to meet, which also keeps the pins in the end columns from being overwritten. An empty
// line closes nothing.
void VLipFinder::block_near_line(const VArrayInt& previous, VArray& o) const
{
    if (previous.is_empty())
        return;
    const int w = std::min(previous.inq_no_elements(), o.inq_no_cols());
    const int h = o.inq_no_rows();
    for (int i = 0; i < w; ++i) {
        const double x = i;
        if (!(x > 0.05 * mouth_width && x < 0.95 * mouth_width))
            continue;
        const int y = previous.inq(i);
        for (int j = 0; j <= 5; ++j)
            if (y - j >= 0 && y - j < h)
                o(y - j, i) = infinite_cost;
        if (x > 0.2 * mouth_width && x < 0.8 * mouth_width)
            for (int j = 1; j <= 5; ++j)
                if (y + j >= 0 && y + j < h)
                    o(y + j, i) = infinite_cost;
    }
}

// Gathers all cost terms of one line and infers its path, one row per column. The chain number
// selects both the chain and its weights, so it must be 0 ... 2 for a closed mouth and 0 ... 3 for
// an open one.
VArrayInt VLipFinder::trace(const Stage& s) const
{
    const std::size_t k = static_cast<std::size_t>(s.chain);
    const std::vector<VChainPathFinder>& chains = s.open ? open_chains : closed_chains;
    const double data_w = (s.open ? data_weight_open : data_weight_closed)[k];
    const double colour_w = (s.open ? colour_weight_open : colour_weight_closed)[k];
    const double prior_w = (s.open ? prior_weight_open : prior_weight_closed)[k];
    const double shape_w = (s.open ? shape_weight_open : shape_weight_closed)[k];
    const double transition_w = (s.open ? transition_weight_open : transition_weight_closed)[k];

    // The costs are set on a copy, so the loaded chain stays as init left it and nothing from one
    // face carries over to the next.
    VChainPathFinder chain = chains[k];
    chain.set_shape_costs_from_mixture(s.shape, shape_w);
    // Gradient edges are computed from the frame with all its layers, while the Canny edges need a
    // single layer.
    if (s.gradient)
        chain.set_edge_costs_gradient(VArray(*s.frame), data_w, 0.1, true);
    else
        chain.set_edge_costs_canny(VArray(grey_of(*s.frame)), data_w, 5, 2);
    chain.set_region_costs_from_mixture(s.position);
    chain.region_weight = prior_w;
    if (!s.boundary.is_empty())
        chain.extra_costs = s.boundary * colour_w;
    VArray o(mouth_height, mouth_width);
    o(pin_row(s.r0, mouth_height), 0) = pin_cost;
    o(pin_row(s.r1, mouth_height), mouth_width - 1) = pin_cost;
    if (s.previous)
        block_near_line(*s.previous, o);
    chain.forced_costs = o;
    // The blended array replaces the loaded one in this copy only. The chain's row change limit
    // still fits, because init accepts only arrays with as many columns as the chain's own.
    if (!s.transitions.is_empty())
        chain.set_pairwise_offsets(s.transitions, infinite_cost, transition_w);
    return chain.infer_path();
}

// The first line to be traced, so it has no line above it and must find its end rows itself; the
// lines below take theirs from the line traced before them.
VArrayInt VLipFinder::find_outer_upper(const VImage& frame, const VPoint2DVec& points,
                                       const VLipRegionObservation& observation, bool open) const
{
    const bool colour = frame.inq_no_layers() == 3;
    Stage s;
    s.open = open;
    s.chain = 0;
    s.frame = &frame;
    s.gradient = colour;
    if (colour && (open ? colour_weight_open : colour_weight_closed)[0] > 0.0)
        s.boundary = observation.inq_outer_upper_boundary();
    s.shape = lip_models->inq_outer_upper_shape(points, open);
    s.position = lip_models->inq_outer_upper_position(points, open);
    // The end columns are pinned at the corner rows of the shape prior's most
    // probable component.
    s.r0 = pin_row(points[59].y, mouth_height);
    s.r1 = pin_row(points[65].y, mouth_height);
    // The mean holds the seven outer upper points as x, y pairs, so element 1 is the row of corner
    // 59 and element 13 the row of corner 65. With fewer than 14 dimensions the rows of the
    // landmarks themselves are kept.
    if (s.shape.inq_no_gaussians() > 0 && s.shape.inq_no_dims() >= 14) {
        const VArray mean = s.shape.inq_mean(static_cast<unsigned>(s.shape.inq_weights().inq_most_probable()));
        s.r0 = pin_row(mean(1), mouth_height);
        s.r1 = pin_row(mean(13), mouth_height);
    }
    return trace(s);
}

// points must already hold the placed outer upper points, since the priors are asked for with
// them. The line starts and ends in the rows where the outer upper line does, which ties the lips
// together at the corners.
VArrayInt VLipFinder::find_inner_upper(const VImage& frame, const VPoint2DVec& points, const VArrayInt& previous,
                                       const VLipRegionObservation& observation) const
{
    const bool colour = frame.inq_no_layers() == 3;
    Stage s;
    s.open = true;
    s.chain = 2;
    s.frame = &frame;
    s.gradient = colour;
    if (colour)
        s.boundary = observation.inq_inner_upper_boundary();
    s.shape = lip_models->inq_inner_upper_shape(points);
    s.position = lip_models->inq_inner_upper_position(points);
    s.r0 = previous.inq(0);
    s.r1 = previous.inq(previous.inq_no_elements() - 1);
    s.previous = &previous;
    // Each open shape component has its own transitions; they are blended by how strongly the
    // components are weighted for the present points.
    s.transitions = inq_mixed_transitions(2, lip_models->inq_component_weights(points, true));
    return trace(s);
}

VArrayInt VLipFinder::find_inner_lower(const VImage& frame, const VPoint2DVec& points, const VArrayInt& previous,
                                       const VLipRegionObservation& observation) const
{
    Stage s;
    s.open = true;
    s.chain = 3;
    s.frame = &frame;
    s.gradient = frame.inq_no_layers() == 3;
    // Unlike for the inner upper line, the boundary costs are taken for a one-layer frame too.
    s.boundary = observation.inq_inner_lower_boundary();
    s.shape = lip_models->inq_inner_lower_shape(points);
    s.position = lip_models->inq_inner_lower_position(points);
    s.r0 = previous.inq(0);
    s.r1 = previous.inq(previous.inq_no_elements() - 1);
    s.previous = &previous;
    s.transitions = inq_mixed_transitions(3, lip_models->inq_component_weights(points, true));
    return trace(s);
}

// Traces the single line where closed lips meet, from grey Canny edges even in a colour frame. It
// takes no boundary costs, in line with the weight 0 that closed chain 2 has in the colour
// weights. The grey image is local but lives until trace returns, as the Stage only points to it.
VArrayInt VLipFinder::find_inner_closed(const VImage& frame, const VPoint2DVec& points,
                                        const VArrayInt& previous) const
{
    const VImage grey = grey_of(frame);
    Stage s;
    s.open = false;
    s.chain = 2;
    s.frame = &grey;
    s.gradient = false;
    s.shape = lip_models->inq_closed_line_shape(points);
    s.position = lip_models->inq_closed_line_position(points);
    s.r0 = previous.inq(0);
    s.r1 = previous.inq(previous.inq_no_elements() - 1);
    s.previous = &previous;
    return trace(s);
}

// Traced last although it is chain 1: previous is the inner lower line of an open mouth or the
// meeting line of a closed one. Edges come from Canny in either case, and colour adds only the
// boundary costs.
VArrayInt VLipFinder::find_outer_lower(const VImage& frame, const VPoint2DVec& points, const VArrayInt& previous,
                                       const VLipRegionObservation& observation, bool open) const
{
    Stage s;
    s.open = open;
    s.chain = 1;
    s.frame = &frame;
    s.gradient = false;
    if (frame.inq_no_layers() == 3)
        s.boundary = observation.inq_outer_lower_boundary();
    s.shape = lip_models->inq_outer_lower_shape(points, open);
    s.position = lip_models->inq_outer_lower_position(points, open);
    s.r0 = previous.inq(0);
    s.r1 = previous.inq(previous.inq_no_elements() - 1);
    s.previous = &previous;
    return trace(s);
}

// Sums the chain's arrays, each times the weight of its shape component. An empty result, for a
// chain without arrays, makes trace keep the loaded transitions.
VArray VLipFinder::inq_mixed_transitions(int chain, const VArray& t) const
{
    if (chain < 0 || chain >= static_cast<int>(mixed_transitions.size()))
        return VArray();
    const std::vector<VArray>& arrays = mixed_transitions[static_cast<std::size_t>(chain)];
    if (arrays.empty())
        return VArray();
    VArray sum = VArray::zeros_array(arrays[0]);
    // Components of weight 0.001 or less are skipped and the rest are not rescaled: weights 0.7,
    // 0.2995 and 0.0005 give 0.7 of the first array plus 0.2995 of the second.
    for (int i = 0; i < t.inq_no_elements() && i < static_cast<int>(arrays.size()); ++i)
        if (t(i) > 0.001)
            sum += arrays[static_cast<std::size_t>(i)] * t(i);
    return sum;
}

VContourVec VLipFinder::lines_to_contours(const std::vector<VArrayInt>& lines)
{
    VContourVec contours;
    for (const VArrayInt& line : lines)
        contours.append_contour(VContour(line_points(line), false));
    return contours;
}

// Relies on contours that run from left to right: the first points are averaged into the left
// corner and the last points into the right one. Each average is then replaced by a place near
// both corner and contours, if there is one. Empty contours are left out of the average, and
// without a usable contour two default points are returned.
VPoint2DVec VLipFinder::estimate_mouth_corners(const VContourVec& contours)
{
    VPoint2D p(0.0, 0.0), q(0.0, 0.0);
    int n = 0;
    for (int k = 0; k < contours.size(); ++k) {
        const VPoint2DVec& points = contours[k].inq_points();
        if (points.empty())
            continue;
        p = p + points[0];
        q = q + points[points.size() - 1];
        ++n;
    }
    if (n == 0)
        return VPoint2DVec(VPoint2D(), VPoint2D());
    p = p / n;
    q = q / n;
    const double d = p.inq_dist(q);
    const double angle = p.inq_angle_to(q);
    VPoint2DVec result(p, q);
    const VPoint2D ends[2] = {p, q};
    // The search box scales with the mouth and follows its tilt: corners 99 apart give the sizes
    // 9.9 and 4.95. When no point there is near all the contours, the average stays.
    for (int e = 0; e < 2; ++e) {
        const VRect around(ends[e], 0.1 * d, 0.05 * d, angle);
        const VPoint2DVec near = contours.inq_points_near_all(around, 2.0);
        if (!near.empty())
            result[e] = near[0];
    }
    return result;
}

// Returns the full set of landmarks in photograph coordinates, with the mouth part refitted. The
// landmarks come back unchanged when the models are not loaded, the shape is too short, the image
// is empty or no frame can be made. mouth_open is taken as given and selects four lines or three,
// with their own chains, weights and priors.
VPoint2DVec VLipFinder::find_lips(const VImage& image, const VPoint2DVec& landmarks, bool mouth_open)
{
    if (!ready || !has_mouth_landmarks(landmarks) || image.is_empty())
        return landmarks;
    VImage frame;
    VPoint2DVec points;
    VTransform2DAff transform;
    if (!normalise_mouth(image, landmarks, frame, points, transform))
        return landmarks;
    const bool open = mouth_open;
    // The placers change points as the lines are found, while the corner priors further down are
    // asked for with the landmarks as they were fitted.
    const VPoint2DVec initial = points;

    const std::unique_ptr<VLipRegionObservation> observation = build_observation(frame, points, open);
    std::vector<VArrayInt> lines;
    // Every tracing is followed at once by its placement, because the next line's priors are
    // computed from the updated points. Moving the placements to the end would give the lower
    // lines stale priors.
    const VArrayInt upper = find_outer_upper(frame, points, *observation, open);
    point_placer->place_outer_upper(upper, *lip_models, points, open);
    lines.push_back(upper);
    if (open) {
        const VArrayInt inner_upper = find_inner_upper(frame, points, upper, *observation);
        point_placer->place_inner_upper(inner_upper, *lip_models, points);
        const VArrayInt inner_lower = find_inner_lower(frame, points, inner_upper, *observation);
        point_placer->place_inner_lower(inner_lower, *lip_models, points);
        lines.push_back(inner_upper);
        lines.push_back(inner_lower);
    } else {
        const VArrayInt meet = find_inner_closed(frame, points, upper);
        point_placer->place_inner_closed(meet, *lip_models, points);
        lines.push_back(meet);
    }
    // lines.back() is the line directly above, the inner lower one or the meeting line, which is
    // why each branch must push its lowest line last.
    const VArrayInt lower = find_outer_lower(frame, points, lines.back(), *observation, open);
    point_placer->place_outer_lower(lower, *lip_models, points, open);
    lines.push_back(lower);

    // The corners: estimated where the traced lines meet, then refined in
    // strips of the photograph around both ends. The strips are cut from a
    // canvas resampled into the frame's coordinates with a margin, so the
    // photograph is resampled once, at the frame's resolution.
    const VContourVec contours = lines_to_contours(lines);
    const VPoint2DVec estimates = estimate_mouth_corners(contours);
    // Worked on as a copy, since the mixtures set next belong to this face and must not stay in
    // the member.
    VLipCornerSearch refiner = open ? *corner_refiner_open : *corner_refiner_closed;
    refiner.set_mixture_models(lip_models->inq_left_corner_offset(initial, open),
                               lip_models->inq_right_corner_offset(initial, open));
    // The corners map to columns -1 and W, outside the frame, so the canvas needs room at the
    // sides for the strips. With height 80 the margin above and below is 40, and frame row 10 lies
    // in canvas row 50; canvas_to_frame takes the margins off again.
    const int margin_x = std::max(refiner.strip_width, 1);
    const int margin_y = mouth_height / 2;
    VTransform2DAff to_canvas = transform;
    to_canvas.add_offset(VPoint2D(margin_x, margin_y));
    const VArray canvas(to_canvas.apply(image, VRect(mouth_width + 2 * margin_x, mouth_height + 2 * margin_y)));
    const VTransform2DAff canvas_to_frame(1.0, 0.0, 0.0, 1.0, -margin_x, -margin_y);
    // Rightmost column reached by any contour. With maxx 99 and a right estimate at x 97, the
    // prior passed on is 2.
    int maxx = 0;
    for (int k = 0; k < contours.size(); ++k)
        for (int i = 0; i < contours[k].size(); ++i)
            maxx = std::max(maxx, static_cast<int>(contours[k].inq_points()[i].x));
    // The right prior's x is measured inwards from the contours' right end.
    const VPoint2DVec priors(estimates[0], VPoint2D(maxx - estimates[1].x, estimates[1].y));
    const VPoint2DVec corners = refiner.find_corners(contours.inq_contours(), canvas, canvas_to_frame, priors);
    // A corner the search does not return, or marks invalid, falls back to its estimate, each side
    // on its own.
    points[59] = corners.size() > 0 && corners[0].valid ? corners[0] : estimates[0];
    points[65] = corners.size() > 1 && corners[1].valid ? corners[1] : estimates[1];

    // The inverse exists because compute_mouth_frame refuses corners and lip points on one line.
    // It is applied to all points, so landmarks outside the mouth return to their old places, up
    // to rounding. It must be transform and not to_canvas, whose margins would shift the result.
    return transform.invert_new().apply(points);
}

} // namespace OrvixFaceLib
