/*
 * Learns a projection that separates two classes of pixels and applies it to masked pixels, whole
 * images or single colours. Training and projection both take their features from inq_features, so
 * they see the same channels in the same order. The project functions return empty arrays until a
 * successful train has set lda.
 */
#include "Vision/OrvixVisionLib/Colour/VColorSpaceLDA.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"

namespace OrvixVisionLib {

namespace {

VArray equal_mask(const VArray& labels, double value)
{
    VArray mask(labels.inq_no_rows(), labels.inq_no_cols());
    for (int i = 0; i < mask.inq_no_elements() && i < labels.inq_no_elements(); ++i)
        mask(i) = labels(i) == value ? 1.0 : 0.0;
    return mask;
}

} // namespace

// Four codes of three layers each make the twelve feature rows. Their order is the row order, so a
// trained LDA is valid only for the list it was trained with.
VColorSpaceLDA::VColorSpaceLDA() : color_codes {30, 13, 11, 7} {}

VColorSpaceLDA::~VColorSpaceLDA() = default;

VArray VColorSpaceLDA::inq_features(const VArray& image, const VArray& mask) const
{
    VArray stacked;
    for (int code : color_codes) {
        const VArray converted = VColourConvert::convert(image, code);
        // One failed conversion discards everything, because leaving out its three layers would
        // shift the rows after it.
        if (converted.is_empty())
            return VArray();
        stacked = stacked.is_empty() ? converted : stacked.inq_concat_layers(converted);
    }
    if (mask.inq_no_rows() != image.inq_no_rows() || mask.inq_no_cols() != image.inq_no_cols()) {
        report_diagnostic("VColorSpaceLDA::inq_features -- the mask is not the image's size\n");
        return VArray();
    }
    return stacked.inq_masked_pixels(mask);
}

bool VColorSpaceLDA::train(const std::vector<VArray>& images, const std::vector<VArray>& labels)
{
    VArray a, b;
    for (std::size_t i = 0; i < images.size() && i < labels.size(); ++i) {
        const VArray ai = inq_features(images[i], equal_mask(labels[i], 0.0));
        const VArray bi = inq_features(images[i], equal_mask(labels[i], 1.0));
        // An image without pixels of a class adds nothing to that class, and skipping it keeps
        // empty arrays out of the concatenation.
        if (ai.inq_no_cols() > 0)
            a = a.is_empty() ? ai : a.inq_concat_right(ai);
        if (bi.inq_no_cols() > 0)
            b = b.is_empty() ? bi : b.inq_concat_right(bi);
    }
    const int na = a.inq_no_cols(), nb = b.inq_no_cols();
    VArray x = a.is_empty() ? b : (b.is_empty() ? a : a.inq_concat_right(b));
    // Class 0 columns come first in x, so the ones go to the last nb places: with na = 3 and nb =
    // 2 they are columns 3 and 4.
    VArray identities(1, na + nb);
    for (int j = na; j < na + nb; ++j)
        identities(j) = 1.0;
    if (x.inq_no_cols() != identities.inq_no_cols() || na == 0 || nb == 0) {
        report_diagnostic("VColorSpaceLDA::train -- both classes need pixels (%d and %d)\n", na, nb);
        return false;
    }
    // Training works on a separate object that replaces lda only once it has a projection, so the
    // previous one stays usable after a failure.
    auto trained = std::make_unique<VDimRedLDA>(30);
    trained->no_out_dim = 2;
    trained->train(x, identities);
    if (trained->projection.is_empty())
        return false;
    lda = std::move(trained);
    return true;
}

bool VColorSpaceLDA::train(const VArray& image, const VArray& labels)
{
    return train(std::vector<VArray> {image}, std::vector<VArray> {labels});
}

VArray VColorSpaceLDA::project(const VArray& image, const VArray& mask) const
{
    if (!lda)
        return VArray();
    const VArray features = inq_features(image, mask);
    if (features.is_empty())
        return VArray();
    return lda->project(features);
}

VArray VColorSpaceLDA::project_image(const VArray& image) const
{
    // A mask of ones selects every pixel, so whole images take the same path as masked ones.
    return project(image, VArray::ones_array(image.inq_no_rows(), image.inq_no_cols(), 1));
}

VArray VColorSpaceLDA::project_color(const unsigned char color[3]) const
{
    if (!lda)
        return VArray();
    // The LDA was trained on the twelve converted channels, so the colour
    // goes through the same conversions as a 1 x 1 image.
    VArray pixel(1, 1, 3);
    for (int l = 0; l < 3; ++l)
        pixel(0, 0, l) = color[l];
    return project_image(pixel);
}

} // namespace OrvixVisionLib
