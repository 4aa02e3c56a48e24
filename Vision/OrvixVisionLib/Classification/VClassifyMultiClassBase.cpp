/*
 * Creates multi-class classifiers by name and gives the family its common batch classification.
 * Two tables pair names with factory functions: one holds the class names that are offered to
 * callers, the other the names that some classes write for themselves. new_instance searches the
 * second table first and then hands the request to the shared lookup over the first.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyBayesian.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTanOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProjOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyNearestNeighbour.h"
#include "Vision/OrvixVisionLib/Classification/VClassifySVM.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyTree.h"
#include "Vision/OrvixVisionLib/Classification/VTreeDiscreteLogReg.h"

namespace OrvixVisionLib {

namespace {

// The multi-class family; the tree is made for two classes and 10000 samples
// before a split, its default construction.
const std::vector<detail::ClassifierEntry>& multi_class_entries()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // source files are initialised.
    static const std::vector<detail::ClassifierEntry> entries = {
        {"VClassifyTree", &detail::make_classifier<VClassifyTree>},
        {"VClassifySVM", &detail::make_classifier<VClassifySVM>},
        {"VClassifyBayesian", &detail::make_classifier<VClassifyBayesian>},
        {"VTreeDiscreteLogReg", &detail::make_classifier<VTreeDiscreteLogReg>},
        {"VClassifyNearestNeighbour", &detail::make_classifier<VClassifyNearestNeighbour>},
        {"VClassifyLogBoostArcTanOAA", &detail::make_classifier<VClassifyLogBoostArcTanOAA>},
        {"VClassifyLogBoostRBFProjOAA", &detail::make_classifier<VClassifyLogBoostRBFProjOAA>},
        {"VClassifyLogRegOAA", &detail::make_classifier<VClassifyLogRegOAA>},
    };
    return entries;
}

// The sub-types that three of the classes report for themselves: taken as
// they stand, so that their own component files can be read back.
const std::vector<detail::ClassifierEntry>& own_name_entries()
{
    // These names are accepted by new_instance but are not offered by inq_valid_types, which reads
    // the other table.
    static const std::vector<detail::ClassifierEntry> entries = {
        {"BayesianClassifier", &detail::make_classifier<VClassifyBayesian>},
        {"SupportVectorMachine", &detail::make_classifier<VClassifySVM>},
        {"ClassificationTree", &detail::make_classifier<VClassifyTree>},
    };
    return entries;
}

} // namespace

VClassifyMultiClassBase::~VClassifyMultiClassBase() = default;

VArray VClassifyMultiClassBase::classify_many(const VArray& data, const VArray&)
{
    // Run for its effect on class_probabilities, the member that is then returned.
    classify_columns(data);
    return class_probabilities;
}

VString VClassifyMultiClassBase::inq_stats_string()
{
    return "Todo - write code to return stats for multi-class case";
}

std::vector<VString> VClassifyMultiClassBase::inq_valid_types()
{
    return detail::entry_names(multi_class_entries());
}

std::shared_ptr<VClassifyMultiClassBase> VClassifyMultiClassBase::new_instance(const VString& sub_type)
{
    for (const detail::ClassifierEntry& entry : own_name_entries())
        if (sub_type == entry.name)
            return std::static_pointer_cast<VClassifyMultiClassBase>(entry.create());
    return std::static_pointer_cast<VClassifyMultiClassBase>(detail::create_classifier(
        multi_class_entries(), sub_type, "VObjDetBase:: new instance -- proposed type is not valid\n"));
}

} // namespace OrvixVisionLib
