/*
 * Supplies the shared behaviour of the region descriptors: default virtual methods, a factory by
 * class name, and helpers for derived classes. A derived class implements compute for VArray, and
 * the other compute overload converts its input and forwards to it. The region size and flip flag
 * set through set_region_size, read_region_size and flip_x steer prepare_region_image, which
 * brings an image to that size. The read_bounded helpers keep settings read from XML within limits
 * before they size a buffer or loop.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrUChar.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorFHOG.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorFPLBP.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorGabor.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorGradHist.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorHOG.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorLBP.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorLocalHistogram.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorPixels.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT2Scale.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorTPLBP.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegionDescriptorBase::~VRegionDescriptorBase() = default;

// The call goes through the virtual table, so the derived class's VArray overload does the work.
VArray VRegionDescriptorBase::compute(const VArrayBase& image)
{
    return compute(VArray(image));
}

bool VRegionDescriptorBase::train(const std::vector<VArray>&)
{
    return false;
}

// Wraps the example in a one-element list, so a derived class that overrides only the list form
// also serves single examples, provided the call reaches this overload.
bool VRegionDescriptorBase::train(const VArray& example)
{
    return train(std::vector<VArray>{example});
}

// A toggle, not a setter: two calls restore the first state. It affects only regions prepared
// afterwards.
bool VRegionDescriptorBase::flip_x()
{
    flip_x_flag = !flip_x_flag;
    return flip_x_flag;
}

bool VRegionDescriptorBase::load(const VString&)
{
    return true;
}

void VRegionDescriptorBase::set_region_size(int height, int width, bool fixed)
{
    region_height = height;
    region_width = width;
    fixed_size = fixed;
}

VArray VRegionDescriptorBase::inq_descriptor_parameters_summary() const
{
    report_diagnostic("VRegionDescriptorBase::inq_descriptor_parameters_summary - using default returing empty array");
    return VArray();
}

const std::vector<VString>& VRegionDescriptorBase::inq_valid_sub_types()
{
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid.
    static const std::vector<VString> names = {
        "VRegionDescriptorPixels",         "VRegionDescriptorSIFT",    "VRegionDescriptorCrossCorr",
        "VRegionDescriptorCrossCorrUChar", "VRegionDescriptorLBP",     "VRegionDescriptorSIFT2Scale",
        "VRegionDescriptorGabor",          "VRegionDescriptorLocalHistogram", "VRegionDescriptorHOG",
        "VRegionDescriptorFHOG",           "VRegionDescriptorGradHist", "VRegionDescriptorTPLBP",
        "VRegionDescriptorFPLBP"};
    return names;
}

// Two steps decide the result: the name must be in inq_valid_sub_types, then its lower-case form
// selects the class. A new descriptor therefore needs both a list entry and a branch here.
std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorBase::new_instance(const VString& sub_type)
{
    if (!sub_type.is_in(inq_valid_sub_types())) {
        report_diagnostic("VRegiponDescriptorBase:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    const VString lower = sub_type.inq_lower();
    if (lower == "vregiondescriptorcrosscorr")
        return std::make_shared<VRegionDescriptorCrossCorr>();
    if (lower == "vregiondescriptorcrosscorruchar")
        return std::make_shared<VRegionDescriptorCrossCorrUChar>();
    if (lower == "vregiondescriptorgabor")
        return std::make_shared<VRegionDescriptorGabor>();
    if (lower == "vregiondescriptorlbp")
        return std::make_shared<VRegionDescriptorLBP>();
    if (lower == "vregiondescriptorlocalhistogram")
        return std::make_shared<VRegionDescriptorLocalHistogram>();
    if (lower == "vregiondescriptorsift")
        return std::make_shared<VRegionDescriptorSIFT>();
    if (lower == "vregiondescriptorpixels")
        return std::make_shared<VRegionDescriptorPixels>();
    if (lower == "vregiondescriptorsift2scale")
        return std::make_shared<VRegionDescriptorSIFT2Scale>();
    if (lower == "vregiondescriptorhog")
        return std::make_shared<VRegionDescriptorHOG>(8);
    if (lower == "vregiondescriptorfhog")
        return std::make_shared<VRegionDescriptorFHOG>();
    if (lower == "vregiondescriptorgradhist")
        return std::make_shared<VRegionDescriptorGradHist>();
    if (lower == "vregiondescriptorfplbp")
        return std::make_shared<VRegionDescriptorFPLBP>();
    if (lower == "vregiondescriptortplbp")
        return std::make_shared<VRegionDescriptorTPLBP>();
    // Reached only when a listed name has no branch above.
    return nullptr;
}

// Turns grey first, then resamples, then mirrors, so resampling handles a single layer and the
// flip works at the final size. Callers must check for an empty result.
VArray VRegionDescriptorBase::prepare_region_image(const VArray& image) const
{
    VArray r(image);
    if (r.is_empty())
        return r;
    if (r.inq_no_dims() > 2 && !r.rgb_to_gray())
        return VArray();
    if (r.is_empty())
        return r;
    // An image already of the region's size skips resampling. With the default size of 0 x 0, a
    // non-empty image gives an empty array until a size is set.
    if (r.inq_no_cols() != region_width || r.inq_no_rows() != region_height) {
        if (region_width <= 0 || region_height <= 0)
            return VArray();
        const VRect from(r);
        VRect to;
        to.set_from_top_left(VPoint2D(0.0, 0.0), region_width, region_height, 0.0);
        // Maps the whole image rectangle onto the region, scaling each axis separately: a 200 x
        // 100 image into a 50 x 50 region shrinks by 4 across and by 2 down.
        const VTransform2DAff transform(from, to);
        r = transform.apply(r, to);
        // Makes sure that a non-empty result has exactly the configured size.
        if (r.inq_no_cols() != region_width || r.inq_no_rows() != region_height)
            return VArray();
    }
    if (flip_x_flag)
        r.flip_x();
    return r;
}

// Reads into a copy and assigns only after the check, so a refused value never reaches field. Both
// limits are allowed values.
void VRegionDescriptorBase::read_bounded(const VXmlNode& node, const char* key, int& field, int low, int high,
                                         const char* who)
{
    int value = field;
    if (!node.inq_prop_val(key, value))
        return;
    if (value < low || value > high) {
        report_diagnostic("%s -- %s of %d refused (allowed %d to %d); %d kept\n", who, key, value, low, high, field);
        return;
    }
    field = value;
}

void VRegionDescriptorBase::read_bounded(const VXmlNode& node, const char* key, unsigned int& field,
                                         unsigned int low, unsigned int high, const char* who)
{
    // Read as a signed number so that a negative text is seen as such.
    int value = static_cast<int>(field);
    if (!node.inq_prop_val(key, value))
        return;
    // The sign is tested before the casts, since -1 would turn into 4294967295 and could pass a
    // large upper limit.
    if (value < 0 || static_cast<unsigned int>(value) < low || static_cast<unsigned int>(value) > high) {
        report_diagnostic("%s -- %s of %d refused (allowed %u to %u); %u kept\n", who, key, value, low, high, field);
        return;
    }
    field = static_cast<unsigned int>(value);
}

// For extent 64, block 16 and overlap 0.5 the numerator is 64 - 8 = 56 and the step 0.5 * 16 = 8,
// giving 7 blocks. An extent of 70 gives 62 / 8 = 7.75, cut to 7.
int VRegionDescriptorBase::derive_block_count(int extent, unsigned int block, double overlap)
{
    // Comparing as long long keeps a block above the int range from wrapping to a negative number.
    if (block == 0 || !is_valid_overlap(overlap) || extent < 0 || static_cast<long long>(block) > extent)
        return 0;
    const float o = static_cast<float>(overlap);
    const float numerator = static_cast<float>(extent) - static_cast<float>(block) * o;
    const float step = 1.0f - o;
    const double count = static_cast<double>(numerator) / (static_cast<double>(step) * block);
    // An overlap just below 1 can round to 1.0f and make step 0. The division then gives infinity,
    // or NaN when block equals extent, and both end here as 0 before the cast to int.
    if (!(count >= 0.0) || count > 1e9)
        return 0;
    return static_cast<int>(count);
}

// Each side is checked on its own: if the width is refused, the old width stays while a valid
// height is still taken. fixed_size is not changed.
void VRegionDescriptorBase::read_region_size(const VXmlNode& node, const char* who)
{
    int width = region_width;
    int height = region_height;
    read_bounded(node, "region_width", width, 0, max_region_side, who);
    read_bounded(node, "region_height", height, 0, max_region_side, who);
    region_width = width;
    region_height = height;
}

} // namespace OrvixVisionLib
