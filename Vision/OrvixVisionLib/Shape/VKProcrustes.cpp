/*
 * Fits a small set of template shapes to landmark data and assigns shapes to the closest one by
 * similarity alignment. Training brings the shapes into a common frame with VProcrustes, takes
 * k-means centres as first templates, then alternates between refinement and pruning until the
 * remaining clusters are large enough or none are left. Alignment and lookup read the shared
 * template list, so training or read_params_from_xml must have filled it first. Matrix and list
 * inputs are converted by the VProcrustes helpers and end in one 2 x D alignment routine, while
 * inq_cluster_index does its own fit on the valid points.
 */
#include "Vision/OrvixVisionLib/Shape/VKProcrustes.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VKProcrustes::VKProcrustes(std::vector<VArray>& shapes)
{
    train(shapes);
}

VKProcrustes::VKProcrustes(const VArray& data)
{
    train(data);
}

VKProcrustes::VKProcrustes(const std::vector<VPoint2DVec>& shapes)
{
    train(shapes);
}

VKProcrustes::~VKProcrustes() = default;

VXmlNode VKProcrustes::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VKProcrustes");
    node.add_property("no_iterations", static_cast<int>(no_iterations));
    node.add_property("min_examples_per_cluster", static_cast<int>(min_examples_per_cluster));
    node.add_property("no_desired_clusters", static_cast<int>(no_desired_clusters));
    return node;
}

VXmlNode VKProcrustes::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VKProcrustesParams");
    // The count is stored beside the entries because read_params_from_xml uses it to build the
    // names it asks for; a count of 3 means template_0 to template_2.
    node.add_property("no_templates", static_cast<int>(templates.size()));
    for (std::size_t k = 0; k < templates.size(); ++k)
        node.add_property(VString::format("template_%d", static_cast<int>(k)),
                          VProcrustes::array_to_points(templates[k]), doc);
    return node;
}

bool VKProcrustes::read_config_from_xml(const VXmlNode& node)
{
    int value = 0;
    // The sign is tested before the cast because -1 would become 4294967295 as uint32_t; a refused
    // number leaves the current setting in place.
    if (node.inq_prop_val("no_iterations", value) && value >= 0)
        no_iterations = static_cast<uint32_t>(value);
    node.inq_prop_val("min_examples_per_cluster", min_examples_per_cluster);
    if (node.inq_prop_val("no_desired_clusters", value) && value >= 0)
        no_desired_clusters = static_cast<uint32_t>(value);
    return true;
}

bool VKProcrustes::read_params_from_xml(const VXmlNode& node)
{
    int count = 0;
    node.inq_prop_val("no_templates", count);
    if (count < 0) {
        report_diagnostic("VKProcrustes::read_params_from_xml -- the template count %d is negative\n", count);
        return false;
    }
    std::vector<VArray> read;
    for (int k = 0; k < count; ++k) {
        VPoint2DVec points;
        if (!node.inq_prop_val(VString::format("template_%d", k), points))
            return false;
        const VArray shape = VProcrustes::points_to_array(points);
        // The first template read sets the landmark count for the rest. read.empty() is tested
        // before front(), which needs a non-empty list.
        if (points.empty() || !shape.inq_is_finite() ||
            (!read.empty() && points.size() != read.front().inq_no_cols())) {
            report_diagnostic("VKProcrustes::read_params_from_xml -- template %d is empty, not finite or of "
                              "another landmark count\n",
                              k);
            return false;
        }
        read.push_back(shape);
    }
    templates = std::move(read);
    return true;
}

// Taking out position and size puts the templates on one scale, so the residuals that pick the
// nearest template are not ruled by how large a template is.
VArray VKProcrustes::normalise_template(const VArray& shape)
{
    return VProcrustes::normalise_shape(shape);
}

VArray VKProcrustes::align_to_nearest_template(const VArray& shape, int& index) const
{
    // Any residual of ordinary size beats this start value. With no templates, or when no residual
    // compares below it (NaN does not), the result stays empty and index stays 0.
    double best = 1e30;
    index = 0;
    VArray result;
    for (std::size_t k = 0; k < templates.size(); ++k) {
        VTransform2DSim transform;
        // The fit runs from the shape to the template, so the residual is measured in the
        // template's frame and is comparable between templates.
        transform.compute(shape, templates[k]);
        VArray aligned = transform.apply(shape);
        const double f = (aligned - templates[k]).inq_frobenius_norm();
        const double d = f * f;
        if (d < best) {
            result = aligned;
            index = static_cast<int>(k);
            best = d;
        }
    }
    return result;
}

VPoint2DVec VKProcrustes::align_to_nearest_template(const VPoint2DVec& shape, int& index) const
{
    // Only coordinates pass through the array form; the valid flags of the points are not
    // consulted in this fit.
    return VProcrustes::array_to_points(align_to_nearest_template(VProcrustes::points_to_array(shape), index));
}

VArray VKProcrustes::align(const VArray& data, VArray& labels) const
{
    // A 2 x D template has 2D elements, the height a data column must have: templates of 5
    // landmarks need 10 rows. The emptiness test comes first because front() needs an element. The
    // empty array returned here is what refine takes as its signal to stop.
    if (templates.empty() || !data.is_2d() || data.inq_no_rows() != templates.front().inq_no_elements()) {
        report_diagnostic("VProcrustes::align -- data must be 2D x N\n");
        return VArray();
    }
    const int n = data.inq_no_cols();
    labels = VArray(1, n);
    VArray result(data.inq_no_rows(), n);
    for (int i = 0; i < n; ++i) {
        int index = 0;
        const VArray aligned = align_to_nearest_template(VProcrustes::column_to_shape(data, i), index);
        labels(0, i) = index;
        result.set_col(i, VProcrustes::shape_to_column(aligned));
    }
    return result;
}

std::vector<VArray> VKProcrustes::align(const std::vector<VArray>& shapes, std::vector<int>& indices) const
{
    // The old contents are dropped so that indices[i] belongs to result[i].
    indices.clear();
    std::vector<VArray> result;
    for (const VArray& shape : shapes) {
        int index = 0;
        result.push_back(align_to_nearest_template(shape, index));
        indices.push_back(index);
    }
    return result;
}

std::vector<VPoint2DVec> VKProcrustes::align(const std::vector<VPoint2DVec>& shapes, std::vector<int>& indices) const
{
    indices.clear();
    std::vector<VPoint2DVec> result;
    for (const VPoint2DVec& shape : shapes) {
        int index = 0;
        result.push_back(align_to_nearest_template(shape, index));
        indices.push_back(index);
    }
    return result;
}

VPoint2DVec VKProcrustes::inq_template(int k) const
{
    // The cast to unsigned covers negative arguments with the same comparison: -1 becomes
    // 4294967295 and fails the bound.
    if (static_cast<unsigned>(k) >= templates.size()) {
        report_diagnostic("VKProcrustes::inq_template -- argument exceeds number of clusters\n");
        return VPoint2DVec();
    }
    return VProcrustes::array_to_points(templates[static_cast<std::size_t>(k)]);
}

VArray VKProcrustes::inq_template_array(int k) const
{
    if (static_cast<unsigned>(k) >= templates.size()) {
        report_diagnostic("VKProcrustes::inq_template_array -- argument exceeds number of clusters\n");
        return VArray();
    }
    return templates[static_cast<std::size_t>(k)];
}

// Each pass assigns the columns of x to their nearest templates, then rebuilds the templates from
// those members. It ends when the labels repeat or no_iterations is used up. x is overwritten with
// its alignment, so the next pass starts from the columns as this one left them.
void VKProcrustes::refine(VArray& x, VArray& labels, VArray previous)
{
    const int d = inq_no_points();
    for (uint32_t pass = 0; pass < no_iterations; ++pass) {
        std::vector<VArray> sums(templates.size(), VArray(2, d));
        std::vector<int> members(templates.size(), 0);
        x = align(x, labels);
        if (x.is_empty())
            return;
        for (int j = 0; j < x.inq_no_cols(); ++j) {
            // align stores template positions as array values; they lie below templates.size(), so
            // the cast gives a valid index into sums and members.
            const auto k = static_cast<std::size_t>(labels(0, j));
            sums[k] += VProcrustes::column_to_shape(x, j);
            ++members[k];
        }
        for (std::size_t k = 0; k < templates.size(); ++k) {
            // The sum serves in place of the mean because normalising removes scale: the sum of 4
            // members is 4 times their mean and normalises to the same shape.
            if (members[k] > 0)
                templates[k] = normalise_template(sums[k]);
        }
        // The comparison follows the template update, so the templates also take in the members of
        // the pass that ends the loop.
        if (labels == previous)
            return;
        previous = labels;
    }
}

void VKProcrustes::train(std::vector<VArray>& shapes)
{
    const auto n = static_cast<long long>(shapes.size());
    // The 2LL factor makes the product 64-bit, so a large minimum cannot overflow. With the
    // default minimum of 100, at least 200 shapes are needed. The test for 0 still matters when
    // the minimum is 0 or less, since front() is called next.
    if (n < 2LL * min_examples_per_cluster || n == 0) {
        report_diagnostic("VKProcrustes::train -- insuffient examples for desired cluster size");
        return;
    }
    const int d = shapes.front().inq_no_cols();
    for (const VArray& shape : shapes) {
        if (shape.inq_no_rows() != 2 || shape.inq_no_cols() != d || d == 0) {
            report_diagnostic("VKProcrustes::train -- every shape must be 2 x D with the landmark count of the first\n");
            return;
        }
    }
    VProcrustes procrustes;
    // This call rewrites the caller's arrays with their alignments. It runs with the default pass
    // count of VProcrustes, not with no_iterations of this class.
    procrustes.train(shapes);
    const std::vector<VArray> aligned = procrustes.align(shapes);
    // One shape per column, in the x0, y0, x1, y1 order of shape_to_column, is the layout in which
    // k-means and refine take the data.
    VArray x(2 * d, static_cast<int>(n));
    for (int i = 0; i < static_cast<int>(n); ++i)
        x.set_col(i, VProcrustes::shape_to_column(aligned[static_cast<std::size_t>(i)]));

    VDimRedKMeans kmeans;
    kmeans.no_clusters = static_cast<int32_t>(no_desired_clusters);
    kmeans.train(x);
    // Failures before this point leave earlier templates in place; from here on the old ones are
    // gone, and centres of an unexpected size leave the object without templates.
    templates.clear();
    if (kmeans.cluster_centers.inq_no_cols() != static_cast<int>(no_desired_clusters) ||
        kmeans.cluster_centers.inq_no_rows() != 2 * d)
        return;
    // The centres go in as k-means gives them; a template is first normalised when refine finds
    // members for it.
    for (uint32_t k = 0; k < no_desired_clusters; ++k)
        templates.push_back(VProcrustes::column_to_shape(kmeans.cluster_centers, static_cast<int>(k)));

    VArray labels;
    refine(x, labels, VArray(1, d));
    // Each round either returns or removes one template, so the loop ends after at most as many
    // rounds as there were templates. With member counts 150, 40, 20 and a minimum of 100, index 2
    // goes first; its shapes are then shared out again, which may lift index 1 over the minimum
    // before it is judged.
    while (!templates.empty()) {
        int pruned = -1;
        for (int k = static_cast<int>(templates.size()) - 1; k >= 0; --k) {
            int members = 0;
            for (int j = 0; j < labels.inq_no_elements(); ++j)
                members += static_cast<int>(labels(j)) == k ? 1 : 0;
            if (members < min_examples_per_cluster) {
                pruned = k;
                break;
            }
        }
        if (pruned < 0)
            return;
        // Erasing moves the higher templates down by one, so the old labels no longer match the
        // list until the refinement below renews them.
        templates.erase(templates.begin() + pruned);
        // Once the last template is gone there is nothing to align to, and align would report an
        // error; training ends with an empty list.
        if (templates.empty())
            return;
        refine(x, labels, labels);
    }
}

void VKProcrustes::train(const VArray& data)
{
    if (data.is_empty()) {
        report_diagnostic("VProcrustes::train -- the data matrix is empty\n");
        return;
    }
    if (!data.is_2d() || data.inq_no_rows() % 2 != 0) {
        report_diagnostic("VKProcrustes::train -- the data matrix must have 2D rows\n");
        return;
    }
    // The columns are copied into separate arrays, so the in-place alignment during training does
    // not reach the caller's matrix.
    std::vector<VArray> shapes;
    for (int i = 0; i < data.inq_no_cols(); ++i)
        shapes.push_back(VProcrustes::column_to_shape(data, i));
    train(shapes);
}

void VKProcrustes::train(const std::vector<VPoint2DVec>& shapes)
{
    std::vector<VArray> arrays;
    for (const VPoint2DVec& shape : shapes)
        arrays.push_back(VProcrustes::points_to_array(shape));
    train(arrays);
}

unsigned VKProcrustes::inq_cluster_index(const VPoint2DVec& shape) const
{
    if (templates.empty()) {
        report_diagnostic("VKProcrustes::inq_cluster_index -- the clusters do not exist\n");
        return 0;
    }
    const int d = inq_no_points();
    if (shape.size() != d) {
        report_diagnostic("VKProcustes::inq_cluster_index -- the input vector is not the correct length\n");
        return 0;
    }
    // Holds the original landmark numbers of the valid points: flags 1, 0, 1, 1 give 0, 2, 3, so
    // column 1 of the reduced arrays is landmark 2.
    std::vector<int> valid;
    for (int k = 0; k < d; ++k) {
        if (shape[k].valid)
            valid.push_back(k);
    }
    // A 2-D similarity has four degrees of freedom, and two point pairs already fix them. Two
    // points would fit any template with distinct points exactly and could not tell the templates
    // apart.
    if (valid.size() <= 2) {
        report_diagnostic("VKProcrustes::inq_cluster_index -- the input vector does not have enough defined points\n");
        return 0;
    }
    const int nv = static_cast<int>(valid.size());
    VArray a(2, nv);
    for (int j = 0; j < nv; ++j) {
        a(0, j) = shape[valid[static_cast<std::size_t>(j)]].x;
        a(1, j) = shape[valid[static_cast<std::size_t>(j)]].y;
    }
    double best = 1e30;
    unsigned index = 0;
    for (std::size_t k = 0; k < templates.size(); ++k) {
        // The template is cut down to the same landmarks in the same order, so that column j means
        // the same landmark in both arrays.
        VArray t(2, nv);
        for (int j = 0; j < nv; ++j) {
            t(0, j) = templates[k](0, valid[static_cast<std::size_t>(j)]);
            t(1, j) = templates[k](1, valid[static_cast<std::size_t>(j)]);
        }
        VTransform2DSim transform;
        transform.compute(a, t);
        a = transform.apply(a);
        const double dist = (t - a).inq_frobenius_norm();
        // The strict comparison keeps the lower index on a tie. The norm is not squared here,
        // which does not change the order of the distances.
        if (dist < best) {
            index = static_cast<unsigned>(k);
            best = dist;
        }
    }
    return index;
}

} // namespace OrvixVisionLib
