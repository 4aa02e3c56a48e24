/*
 * Builds a 17-layer stack of blurs, Laplacians and gradients from the L*a*b* form of an image,
 * then lays it out as one column per pixel. compute must succeed before descriptors can be asked
 * for; the queries only read the stored matrix.
 */
#include "Vision/OrvixVisionLib/Features/VTopoFilterBank.h"

#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/GaussianSmoother.h"
#include "Vision/OrvixVisionLib/Features/LaplacianFilters.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>

namespace OrvixVisionLib {

namespace {

constexpr int rgb_to_lab = 13;

} // namespace

VTopoFilterBank::~VTopoFilterBank() = default;

VXmlNode VTopoFilterBank::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "VTopoDenseSift");
}

bool VTopoFilterBank::compute(const VArray& image)
{
    const VArray lab = VColourConvert::convert(image, rgb_to_lab);
    if (lab.is_empty() || lab.inq_no_layers() != 3) {
        // Dropping the old responses and sizes makes later queries report an error rather than
        // answer from the previous image.
        responses = VArray();
        image_width = 0;
        image_height = 0;
        return false;
    }
    image_width = image.inq_no_cols();
    image_height = image.inq_no_rows();
    const int rows = image_height;
    const int cols = image_width;
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    VArray bank(rows, cols, no_filters);
    // Copies one whole layer, relying on layers being stored one after another, each rows x cols
    // values long.
    auto put = [&](int layer, const VArray& source, int source_layer) {
        std::copy(source.inq_data_ptr() + plane * source_layer, source.inq_data_ptr() + plane * (source_layer + 1),
                  bank.inq_data_ptr() + plane * layer);
    };
    const double sigmas[3] = {1.0, 2.0, 4.0};
    for (int s = 0; s < 3; ++s) {
        const VArray blurred = blur_layers(lab, sigmas[s]);
        // Sigma index s and channel l go to layer 3 s + l, so the second channel at sigma 4 lands
        // in layer 7.
        for (int l = 0; l < 3; ++l)
            put(3 * s + l, blurred, l);
    }
    // Reads the blurred first channel back from layers 0, 3 and 6, so the blur loop has to run
    // first.
    for (int s = 0; s < 3; ++s)
        put(9 + s, laplacian_layers(bank.inq_layer(3 * s)), 0);
    // The sigma 8 blur feeds only this Laplacian and is not itself kept in the bank.
    put(12, laplacian_layers(blur_layers(lab.inq_layer(0), 8.0)), 0);
    // s = 0 takes layer 3 (sigma 2) into 13 and 14; s = 1 takes layer 6 (sigma 4) into 15 and 16.
    for (int s = 0; s < 2; ++s) {
        VArray gx, gy;
        compute_gradient_xy(bank.inq_layer(3 * (s + 1)), gx, gy);
        put(13 + 2 * s, gx, 0);
        put(14 + 2 * s, gy, 0);
    }
    // Layer f, pixels row by row, becomes row f.
    responses = VArray(no_filters, rows * cols);
    // Both arrays hold the values in the same order, so the change of shape is a plain copy.
    std::copy(bank.inq_data_ptr(), bank.inq_data_ptr() + bank.inq_no_elements(), responses.inq_data_ptr());
    return true;
}

VArray VTopoFilterBank::inq_descriptor(int x, int y) const
{
    if (responses.is_empty()) {
        report_diagnostic("VTopoFilterBank::inq_descriptor -- must compute descriptor first \n");
        return VArray();
    }
    if (x < 0 || x >= image_width || y < 0 || y >= image_height) {
        report_diagnostic("VTopoDenseSIFT::inq_descriptor -- x or y are outside the image \n");
        return VArray();
    }
    // In an image 640 pixels wide, x = 3 and y = 2 pick column 3 + 2 x 640 = 1283.
    return responses.inq_col(x + y * image_width);
}

VArray VTopoFilterBank::inq_descriptor_full() const
{
    if (responses.is_empty())
        report_diagnostic("VTopoFilterBank::inq_descriptor_full -- must compute descriptor first \n");
    return responses;
}

} // namespace OrvixVisionLib
