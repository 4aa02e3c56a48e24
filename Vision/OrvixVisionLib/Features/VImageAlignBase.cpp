/*
 * Holds the transform that maps a source image into the frame of a destination image, and warps,
 * scores and stores through it. estimate_robustly fits a transform to point pairs and installs it
 * in m_transform; the apply functions and the scores then read it, so a transform has to exist
 * first. Without one, the apply functions report and return a copy of the input, and the scores
 * report and return a refusal value. The public score functions lead into two workers,
 * overlap_score, which warps the source itself, and warped_score, which takes an already warped
 * image. new_instance creates the concrete aligners by name.
 */
#include "Vision/OrvixVisionLib/Features/VImageAlignBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VImageAlignNonRigid.h"
#include "Vision/OrvixVisionLib/Features/VImageAlignRigid.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// The texts for one kind of score, so that both kinds can share the same checks. The tables below
// fill the members by position, so their order must match this one.
struct ScoreMessages {
    const char* weights;
    const char* layers;
    const char* transform;
    const char* overlap;
};

const ScoreMessages cross_corr_messages = {
    "ImageAlignBase::compute_cross_corr - weight map does not match destinatinon image\n",
    "ImageAlignBase::compute_cross_corr - source and destination images do not have the same number of layers\n",
    "ImageAlignBase::compute_cross_corr - transformation has not yet been computed\n",
    "VImageAlignBase:: compute_cross_corr - images overlap by less than 1/3\n"};

const ScoreMessages mean_sq_diff_messages = {
    "ImageAlignBase::compute_mean_sq_diff - weight map does not match destination image\n",
    "ImageAlignBase::computer_mean_sq_diff - source and destination images do not have the same number of layers\n",
    "ImageAlignBase::compute mean_sq_diff - transformation has not yet been computed\n",
    "VImageAlignBase:: compute mean sq diff - images overlap by less than 1/3\n"};

// The smallest overlap that is scored: a third of the destination's
// elements, rounded down.
bool overlap_too_small(long long n, const VArrayBase& destination)
{
    // n counts one entry per pixel and layer, like the element count it is compared with. A
    // destination of 100 elements has the limit 33: n = 33 is scored and n = 32 is refused.
    return n < static_cast<long long>(destination.inq_no_elements()) / 3;
}

} // namespace

VImageAlignBase::VImageAlignBase() = default;

VImageAlignBase::~VImageAlignBase() = default;

VXmlNode VImageAlignBase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    if (m_transform)
        return m_transform->write_params_to_xml(doc, xml_file_name);
    // Without a transform the caller still gets a node, recognisable by this name.
    return VXmlNode(doc, "Transform:empty");
}

bool VImageAlignBase::read_params_from_xml(const VXmlNode& node)
{
    // The node fills an existing transform and does not choose its type, so the transform must
    // have been created beforehand.
    if (!m_transform) {
        report_diagnostic("VImageAlignBase::read_params_from_xml -- transform has not been created\n");
        return false;
    }
    m_transform->read_params_from_xml(node);
    return true;
}

bool VImageAlignBase::refuse_without_transform(bool line_end) const
{
    // True tells the caller to return its input unchanged, which is the identity the message
    // speaks of. line_end selects the text with or without a line break.
    if (m_transform)
        return false;
    if (line_end)
        report_diagnostic("ImageAlignBase::apply - transformation has not yet been computed, assuming identity\n");
    else
        report_diagnostic("ImageAlignBase::apply - transformation has not yet been computed, assuming identity");
    return true;
}

VArray VImageAlignBase::apply(const VArrayBase& image, int clip_mode)
{
    if (refuse_without_transform(true))
        return VArray(image);
    return m_transform->apply(image, clip_mode);
}

VArray VImageAlignBase::apply_to_bounding_box(const VArrayBase& image)
{
    if (refuse_without_transform(false))
        return VArray(image);
    return m_transform->apply(image, 1);
}

VArray VImageAlignBase::apply_in_rect(const VArrayBase& image, const VRect& rect)
{
    if (refuse_without_transform(false))
        return VArray(image);
    return m_transform->apply(image, rect);
}

void VImageAlignBase::set_identity()
{
    // Without a transform this does nothing and reports nothing.
    if (m_transform)
        m_transform->set_identity();
}

double VImageAlignBase::compute_cross_corr(const VArrayBase& source, const VArrayBase& destination)
{
    return overlap_score(source, destination, nullptr, true);
}

double VImageAlignBase::compute_cross_corr(const VArrayBase& source, const VArrayBase& destination,
                                           const VArrayBase& weights)
{
    return overlap_score(source, destination, &weights, true);
}

double VImageAlignBase::compute_mean_sq_diff(const VArrayBase& source, const VArrayBase& destination)
{
    return overlap_score(source, destination, nullptr, false);
}

double VImageAlignBase::compute_mean_sq_diff(const VArrayBase& source, const VArrayBase& destination,
                                             const VArrayBase& weights)
{
    return overlap_score(source, destination, &weights, false);
}

double VImageAlignBase::compute_mean_sq_diff_warped(const VArrayBase& warped, const VArrayBase& destination)
{
    return warped_score(warped, destination, nullptr);
}

double VImageAlignBase::compute_mean_sq_diff_warped(const VArrayBase& warped, const VArrayBase& destination,
                                                    const VArrayBase& weights)
{
    return warped_score(warped, destination, &weights);
}

double VImageAlignBase::overlap_score(const VArrayBase& source, const VArrayBase& destination,
                                      const VArrayBase* weights, bool correlation)
{
    // Both scores run the same checks, warp and overlap search; the flag selects the texts here
    // and the formula at the end. A high correlation means a good match, a low mean squared
    // difference does.
    const ScoreMessages& messages = correlation ? cross_corr_messages : mean_sq_diff_messages;
    // Weights belong to destination pixels, so rows and columns must agree. The layer count is not
    // compared, because one weight per pixel serves all layers.
    if (weights != nullptr && (weights->inq_no_rows() != destination.inq_no_rows() ||
                               weights->inq_no_cols() != destination.inq_no_cols())) {
        report_diagnostic("%s", messages.weights);
        return refused_score;
    }
    if (source.inq_no_layers() != destination.inq_no_layers()) {
        report_diagnostic("%s", messages.layers);
        return refused_score;
    }
    if (!m_transform) {
        report_diagnostic("%s", messages.transform);
        return refused_score;
    }

    const int cols = destination.inq_no_cols();
    const int rows = destination.inq_no_rows();
    const int layers = destination.inq_no_layers();
    // The missing transform was refused above, so this cannot fall back to the unwarped copy that
    // apply_in_rect returns without one.
    const VArray warped = apply_in_rect(source, VRect(destination));
    const VArray d(destination);
    const VArray w = weights != nullptr ? VArray(*weights) : VArray();
    // The warped source shares the destination's frame; a pixel is read only
    // where both have it.
    const int read_cols = std::min(cols, warped.inq_no_cols());
    const int read_rows = std::min(rows, warped.inq_no_rows());
    // If the layer counts differ, the loop below collects nothing and n stays 0, which the overlap
    // check refuses for any destination of three or more elements.
    const bool warped_layers = warped.inq_no_layers() == layers;

    // Every source pixel whose rounded image lies in both takes part, each
    // time it lands (several may land on one destination pixel).
    std::vector<int> overlap;
    const int source_cols = source.inq_no_cols();
    const int source_rows = source.inq_no_rows();
    for (int y = 0; y < source_rows && warped_layers; ++y)
        for (int x = 0; x < source_cols; ++x) {
            const VPoint2D q = m_transform->apply(VPoint2D(x, y));
            // std::round moves halves away from zero: -0.4 lands in column 0 and is kept, while
            // -0.5 becomes -1 and is dropped. With 100 readable columns, 99.4 is kept and 99.5 is
            // not.
            const double qx = std::round(q.x);
            const double qy = std::round(q.y);
            // Testing the doubles before the casts also drops NaN and coordinates too large for an
            // int. The stored index runs along the destination's rows: with cols = 100, pixel (12,
            // 3) becomes 312.
            if (qx >= 0 && qx <= read_cols - 1 && qy >= 0 && qy <= read_rows - 1)
                overlap.push_back(static_cast<int>(qx) + cols * static_cast<int>(qy));
        }
    const long long n = static_cast<long long>(overlap.size()) * layers;
    if (overlap_too_small(n, destination)) {
        report_diagnostic("%s", messages.overlap);
        return small_overlap_score;
    }

    const long long plane = static_cast<long long>(cols) * rows;
    // Layers follow one another, plane elements apart. With 100 x 50 pixels, index 312 in layer 2
    // is element 312 + 2 x 5000 = 10312.
    const auto r_at = [&](int q, int l) { return warped(static_cast<int>(q + plane * l)); };
    const auto d_at = [&](int q, int l) { return d(static_cast<int>(q + plane * l)); };
    const auto w_at = [&](int q) { return weights != nullptr ? w(q) : 1.0; };

    if (!correlation) {
        double sum = 0.0;
        double weight_sum = 0.0;
        for (int l = 0; l < layers; ++l)
            for (int q : overlap) {
                const double diff = r_at(q, l) - d_at(q, l);
                sum += w_at(q) * diff * diff;
                // The weight is added once per layer, matching the terms in sum, so the result is
                // a mean over pixels and layers. Differences 1 and 3 with weights 1 and 3 give (1
                // + 27) / 4 = 7, against 5 unweighted.
                weight_sum += w_at(q);
            }
        return weights != nullptr ? sum / weight_sum : sum / static_cast<double>(n);
    }

    double c = 0.0;
    double vr = 0.0;
    double vd = 0.0;
    // Means are taken per layer, so a constant brightness offset in a single layer does not change
    // the score, while the products of all layers are pooled into one coefficient.
    for (int l = 0; l < layers; ++l) {
        double weight_sum = 0.0;
        double r_sum = 0.0;
        double d_sum = 0.0;
        for (int q : overlap) {
            weight_sum += w_at(q);
            r_sum += w_at(q) * r_at(q, l);
            d_sum += w_at(q) * d_at(q, l);
        }
        const double r_mean = r_sum / weight_sum;
        const double d_mean = d_sum / weight_sum;
        for (int q : overlap) {
            const double dr = r_at(q, l) - r_mean;
            const double dd = d_at(q, l) - d_mean;
            c += w_at(q) * dr * dd;
            vr += w_at(q) * dr * dr;
            vd += w_at(q) * dd * dd;
        }
    }
    // For one layer with values 1, 2, 3 against 2, 4, 6 and equal weights, c = 4, vr = 2 and vd =
    // 8, which gives 4 / (sqrt(8) x sqrt(2)) = 1.
    return c / (std::sqrt(vd) * std::sqrt(vr));
}

double VImageAlignBase::warped_score(const VArrayBase& warped, const VArrayBase& destination,
                                     const VArrayBase* weights)
{
    const ScoreMessages& messages = mean_sq_diff_messages;
    if (weights != nullptr && (weights->inq_no_rows() != destination.inq_no_rows() ||
                               weights->inq_no_cols() != destination.inq_no_cols())) {
        report_diagnostic("%s", messages.weights);
        return refused_score;
    }
    if (warped.inq_no_layers() != destination.inq_no_layers()) {
        report_diagnostic("%s", messages.layers);
        return refused_score;
    }
    // The transform is not applied here, since the image is already warped; the check merely keeps
    // the refusal the same as in overlap_score.
    if (!m_transform) {
        report_diagnostic("%s", messages.transform);
        return refused_score;
    }
    // Read element by element in the destination's frame, so the frames
    // must agree.
    if (warped.inq_no_rows() != destination.inq_no_rows() || warped.inq_no_cols() != destination.inq_no_cols()) {
        report_diagnostic("ImageAlignBase::compute_mean_sq_diff_warped - warped image does not match destination "
                          "image\n");
        return refused_score;
    }
    const VArray r(warped);
    const VArray d(destination);
    const VArray w = weights != nullptr ? VArray(*weights) : VArray();
    const int cols = d.inq_no_cols();
    const int rows = d.inq_no_rows();
    const int layers = d.inq_no_layers();
    long long n = 0;
    double sum = 0.0;
    double weight_sum = 0.0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int l = 0; l < layers; ++l) {
                // Column first, then row, then layer. With 5 columns and 4 rows, x = 2, y = 3, l =
                // 1 gives 2 + 5 x (3 + 4) = 37.
                const int i = x + cols * (y + rows * l);
                const double rv = r(i);
                const double dv = d(i);
                // Values of zero or below count as no data in either image, and the negated form
                // also skips NaN. The test is per layer, so a pixel may count in one layer and not
                // in another.
                if (!(rv > 0.0 && dv > 0.0))
                    continue;
                const double weight = weights != nullptr ? w(x + cols * y) : 1.0;
                ++n;
                sum += weight * (rv - dv) * (rv - dv);
                weight_sum += weight;
            }
    if (overlap_too_small(n, destination)) {
        report_diagnostic("%s", messages.overlap);
        return small_overlap_score;
    }
    return weights != nullptr ? sum / weight_sum : sum / static_cast<double>(n);
}

double VImageAlignBase::estimate_robustly(const VPoint2DVec& source, const VPoint2DVec& destination,
                                          const VTransform2DBase* prior, int type, double distance, int iterations,
                                          int sample_size, VPoint2DVec& matched_source,
                                          VPoint2DVec& matched_destination)
{
    std::unique_ptr<VTransform2DBase> transform = VTransform2DBase::new_transform(type);
    // An unknown type returns before anything is changed: the current transform and both match
    // lists stay as they were.
    if (!transform) {
        report_diagnostic("VImageAlignBase::compute_ransac -- transform type %d does not exist\n", type);
        return 0.0;
    }
    // The robust fit starts from points already moved by prior, so it finds the remaining motion.
    const VPoint2DVec moved = prior != nullptr ? prior->apply(source) : source;
    const double fraction = transform->compute_robust(moved, destination, distance, iterations, sample_size);
    // The lists are cleared before source and destination are read again, so they must be
    // different objects from the inputs.
    matched_source.clear();
    matched_destination.clear();
    // Pairs are matched by index, so lists of different length yield no matches.
    if (moved.size() == destination.size()) {
        for (int i = 0; i < moved.size(); ++i) {
            if (!moved[i].valid || !destination[i].valid)
                continue;
            const VPoint2D p = transform->apply(moved[i]);
            const double dx = destination[i].x - p.x;
            const double dy = destination[i].y - p.y;
            // Squares are compared, and the limit itself is excluded. With distance 1.5, an error
            // of (1, 1) gives 2 < 2.25 and is kept, while (0, 1.5) gives 2.25 and is dropped.
            if (dx * dx + dy * dy < distance * distance) {
                // Stores the original point rather than the moved one, which is what lets the
                // refit below map the source directly.
                matched_source.append_point(source[i]);
                matched_destination.append_point(destination[i]);
            }
        }
    }
    if (prior != nullptr) {
        // The final transform maps the given source points themselves.
        transform = VTransform2DBase::new_transform(type);
        // With fewer than three pairs the new transform stays as new_transform made it. The
        // returned fraction still comes from the robust fit above, not from this one.
        if (matched_source.size() >= 3)
            transform->compute(matched_source, matched_destination);
    }
    // Installed last: prior is no longer read from here on, so it may be the very transform that
    // is being replaced.
    m_transform = std::move(transform);
    return fraction;
}

void VImageAlignBase::declare_common_opt_parameters(const std::vector<VString>& type_names)
{
    const double iterations[] = {100, 200, 300, 400, 500};
    const double distances[] = {0.5, 1.0, 1.5, 2.0, 3.0};
    // The positions are fixed, so opt_parameters must already hold at least three entries, and
    // further parameters have to start at index 3.
    opt_parameters[0].SetPossibleValues("no_ransac_iterations", VArray(iterations, 5));
    opt_parameters[1].SetPossibleValues("ransac_inlier_distance", VArray(distances, 5));
    opt_parameters[2].SetPossibleValues("transform_type", type_names);
}

std::vector<VString> VImageAlignBase::inq_valid_sub_types()
{
    return {"VImageAlignRigid", "VImageAlignNonRigid"};
}

std::shared_ptr<VImageAlignBase> VImageAlignBase::new_instance(const VString& sub_type)
{
    // A new aligner has to be entered both in inq_valid_sub_types and in the comparisons below.
    // Listed but not compared, it would end in the last return, a null pointer without a report.
    if (!sub_type.is_in(inq_valid_sub_types())) {
        report_diagnostic("VImageAlign:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    const VString lower = sub_type.inq_lower();
    if (lower == "vimagealignrigid")
        return std::make_shared<VImageAlignRigid>();
    if (lower == "vimagealignnonrigid")
        return std::make_shared<VImageAlignNonRigid>();
    return nullptr;
}

} // namespace OrvixVisionLib
