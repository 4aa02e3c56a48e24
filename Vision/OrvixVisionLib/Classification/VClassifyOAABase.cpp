#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"

namespace OrvixVisionLib {

namespace {

// The one-against-all family, compared in this order. A name without a class
// is refused with the factory's message until its class joins.
const std::vector<detail::ClassifierEntry>& oaa_entries()
{
    static const std::vector<detail::ClassifierEntry> entries = {
        {"VClassifyLogBoostArcTanOAA", nullptr},
        {"VClassifyLogBoostRBFProjOAA", nullptr},
        {"VClassifyLogRegOAA", nullptr},
    };
    return entries;
}

} // namespace

VClassifyOAABase::~VClassifyOAABase() = default;

std::vector<VString> VClassifyOAABase::inq_valid_types()
{
    // The order users are offered them.
    return {"VClassifyLogRegOAA", "VClassifyLogBoostArcTanOAA", "VClassifyLogBoostRBFProjOAA"};
}

std::shared_ptr<VClassifyOAABase> VClassifyOAABase::new_instance(const VString& sub_type)
{
    return std::static_pointer_cast<VClassifyOAABase>(detail::create_classifier(
        oaa_entries(), sub_type, "VClassifyOAABase::new_instance -- proposed type is not valid\n"));
}

} // namespace OrvixVisionLib
