/*
 * Keeps the aligned training shapes themselves and learns a factor analyser on demand from the few
 * that lie closest to the shape at hand. Both fits first retrain on the neighbours of the map
 * maxima and then run the VShapeFactor fit; completing a shape retrains on the neighbours of its
 * valid landmarks. Since the unconstrained base fit calls the virtual complete_shape, the factor
 * analyser is also replaced at each of its starts. data and data_mean must therefore be set by
 * training or reading before use, and factor_analyser holds only the latest local model.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeFactorClosest.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Probability/VConfidenceMapBase.h"
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QFileInfo>

namespace OrvixVisionLib {

VShapeFactorClosest::VShapeFactorClosest(const VString& data_file_name, int max_rand_starts_in,
                                         bool project_to_subspace_after_in, bool constrain_to_subspace_flag_in,
                                         double shape_data_ratio_in, int no_closest_in)
{
    max_rand_starts = max_rand_starts_in;
    project_to_subspace_after = project_to_subspace_after_in;
    constrain_to_subspace_flag = constrain_to_subspace_flag_in;
    shape_data_ratio = shape_data_ratio_in;
    no_closest = no_closest_in;
    // A constructor has no result to return, so a file that cannot be read is only reported and
    // the object is left without training shapes.
    read_data(data_file_name);
}

VShapeFactorClosest::~VShapeFactorClosest() = default;

VXmlNode VShapeFactorClosest::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VShapeFactorClosest");
    node.add_property("no_closest", static_cast<int>(no_closest));
    // The base settings go into a child node, which read_config_from_xml expects to be the first
    // child.
    node.add_child(VShapeFactor::write_config_to_xml());
    return node;
}

bool VShapeFactorClosest::read_config_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("no_closest", no_closest);
    const VXmlNode child = node.inq_first_child();
    if (!child.is_null())
        VShapeFactor::read_config_from_xml(child);
    return true;
}

VXmlNode VShapeFactorClosest::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VShapeFactorClosestParams");
    // Saves the training shapes rather than a factor analyser, since the latter is learnt anew
    // from them.
    const VString src = side_file_name(xml_file_name, "_FA_CL.bin");
    node.add_property("data_filename", src);
    try {
        VFile file(src, VFile::binary_write);
        if (!data.Write(file))
            report_diagnostic("VShapeFactorClosest::write_params_to_xml -- could not write %s\n", src.c_str());
    } catch (const VException& e) {
        report_diagnostic("VShapeFactorClosest::write_params_to_xml -- %s\n", e.what());
    }
    return node;
}

bool VShapeFactorClosest::read_data(const VString& file_name)
{
    if (!QFileInfo(file_name.to_qstring()).isFile()) {
        report_diagnostic("VShapeFactorClosest::read_params_from_xml -- cannot find data file: %s\n", file_name.c_str());
        return false;
    }
    // Read into a local array and checked before data is replaced, so a refused file keeps the
    // shapes held so far.
    VArray read;
    try {
        VFile file(file_name, VFile::binary_read);
        if (!read.Read(file)) {
            report_diagnostic("VShapeFactorClosest::read_params_from_xml -- %s does not hold an array\n",
                              file_name.c_str());
            return false;
        }
    } catch (const VException& e) {
        report_diagnostic("VShapeFactorClosest::read_params_from_xml -- %s\n", e.what());
        return false;
    }
    if (read.is_empty() || !read.is_2d() || read.inq_no_rows() % 2 != 0 || !read.inq_is_finite()) {
        report_diagnostic("VShapeFactorClosest::read_params_from_xml -- %s must hold finite 2N x M shapes\n",
                          file_name.c_str());
        return false;
    }
    data = read;
    // The mean is taken over the shapes, giving one 2N column. It must be renewed whenever data
    // changes, as the searches align to it.
    data_mean = data.inq_mean(1);
    return true;
}

bool VShapeFactorClosest::read_params_from_xml(const VXmlNode& node)
{
    VString src;
    node.inq_prop_val("data_filename", src);
    return read_data(src);
}

// Stores the aligned shapes and their mean; no factor analyser is learnt until a fit or a
// completion asks for one.
bool VShapeFactorClosest::train(const VArray& training)
{
    if (training.is_empty() || !training.is_2d() || training.inq_no_rows() % 2 != 0) {
        if (!training.is_empty())
            report_diagnostic("VShapeFactorClosest::train -- the data must be a 2N x M matrix\n");
        return false;
    }
    VProcrustes local;
    local.train(training);
    const VArray aligned = local.align(training);
    if (aligned.is_empty())
        return false;
    data = aligned;
    data_mean = data.inq_mean(1);
    return true;
}

// Moves the map maxima into the frame of the stored shapes, picks the no_closest nearest columns
// and trains on those alone. Without the alignment the distances would mostly measure position and
// size in the image.
bool VShapeFactorClosest::retrain_on_maxima(const VConfidenceMaps& maps)
{
    const VPoint2DVec s0 = inq_max_positions(maps);
    VTransform2DSim t;
    t.compute_robust(VProcrustes::points_to_array(s0), VProcrustes::column_to_shape(data_mean, 0), 10.0, 50, 2);
    VArray a(2 * s0.size(), 1);
    for (int k = 0; k < s0.size(); ++k) {
        const VPoint2D p = t.apply(s0[k]);
        a(2 * k) = p.x;
        a(2 * k + 1) = p.y;
    }
    const VArray closest = data.inq_closest_columns(a, no_closest);
    return factor_analyser.train(closest, no_factors, 100);
}

VPoint2DVec VShapeFactorClosest::fit(const VPoint2DVec& initial_shape, const VConfidenceMaps& maps)
{
    if (static_cast<int>(maps.size()) != inq_model_points() || maps.empty()) {
        report_diagnostic("VShapeFactorClosest::fit -- the number of confidence maps is wrong\n");
        return VPoint2DVec();
    }
    if (!accept_maps(maps, "VShapeFactorClosest::fit"))
        return VPoint2DVec();
    // The neighbours come from the map maxima and not from initial_shape. The maps are checked
    // first because the maxima are read from them.
    retrain_on_maxima(maps);
    return VShapeFactor::fit(initial_shape, maps);
}

VPoint2DVec VShapeFactorClosest::fit(const VConfidenceMaps& maps)
{
    if (static_cast<int>(maps.size()) != inq_model_points() || maps.empty()) {
        report_diagnostic("VShapeFactorClosest::fit -- the number of confidence maps is wrong\n");
        return VPoint2DVec();
    }
    if (!accept_maps(maps, "VShapeFactorClosest::fit"))
        return VPoint2DVec();
    retrain_on_maxima(maps);
    return VShapeFactor::fit(maps);
}

// Chooses the neighbours by the valid landmarks only, then trains on their full columns so the
// missing landmarks can be predicted. A shape of the wrong length is returned unchanged.
VPoint2DVec VShapeFactorClosest::complete_shape(const VPoint2DVec& shape)
{
    const int n = inq_model_points();
    if (n == 0 || shape.size() != n) {
        report_diagnostic("VShapeFactorClosest::complete_shape -- the shape must have the model's %d landmarks\n", n);
        return shape;
    }
    // With 3 landmarks and landmark 1 missing, rows 0, 1, 4 and 5 are marked.
    VArray row_mask(2 * n, 1);
    std::vector<int> valid;
    for (int k = 0; k < n; ++k) {
        if (shape[k].valid) {
            valid.push_back(k);
            row_mask(2 * k) = 1.0;
            row_mask(2 * k + 1) = 1.0;
        }
    }
    const int nv = static_cast<int>(valid.size());
    VArray v(2, nv);
    VArray mv(2, nv);
    // Column j of both matrices must be the same landmark, since the similarity is fitted between
    // matching columns.
    for (int j = 0; j < nv; ++j) {
        const int k = valid[static_cast<std::size_t>(j)];
        v(0, j) = shape[k].x;
        v(1, j) = shape[k].y;
        mv(0, j) = data_mean(2 * k);
        mv(1, j) = data_mean(2 * k + 1);
    }
    VTransform2DSim t;
    t.compute(v, mv);
    const VArray tv = VProcrustes::shape_to_column(t.apply(v));
    // The reduced rows keep the ascending landmark order of valid, so they line up with tv in the
    // distance search.
    const VArray selected = data.inq_rows(row_mask);
    const VArray indices = selected.inq_closest_column_indices(tv, no_closest);
    // The indices found on the reduced rows select whole columns of data, because the factor
    // analyser needs all 2N rows.
    const VArray closest = data.inq_cols_by_index(indices);
    factor_analyser.train(closest, no_factors, 100);
    // The explicit base call uses the model just trained and avoids calling this override again.
    return VShapeFactor::complete_shape(shape);
}

void VShapeFactorClosest::copy_config(const VShapeBase* other)
{
    const auto* source = dynamic_cast<const VShapeFactorClosest*>(other);
    if (!source || other->inq_component_sub_type() != "VShapeFactorClosest") {
        report_diagnostic("VShapeFactorClosest::copy_config -- the pointer is not valid\n");
        return;
    }
    no_closest = source->no_closest;
}

} // namespace OrvixVisionLib
