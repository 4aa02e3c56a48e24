/*
 * Shared behaviour of the two-class classifiers, plus the table from which they are created by
 * name. A batch goes through classify_many, which classifies the columns and then builds the ROC
 * from the class-1 row; the error figures and the statistics text are read from that ROC, so they
 * need a batch first. Ensembles copy settings between classifiers by index through
 * take_config_values. Listing and creating types both use one table, so the two cannot disagree.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyGMM.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTanBagging.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProjBagging.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegBagging.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixVisionLib {

namespace {

// The binary family, in the order users are offered it. A name without a
// class is refused with the factory's message until its class joins.
const std::vector<detail::ClassifierEntry>& binary_entries()
{
    // Built on the first call and kept from then on, so the order of static initialisation across
    // source files does not matter.
    static const std::vector<detail::ClassifierEntry> entries = {
        {"VClassifyLogReg", &detail::make_classifier<VClassifyLogReg>},
        {"VClassifyLogBoostArcTan", &detail::make_classifier<VClassifyLogBoostArcTan>},
        {"VClassifyLogBoostRBFProj", &detail::make_classifier<VClassifyLogBoostRBFProj>},
        {"VClassifyLogRegBagging", &detail::make_classifier<VClassifyLogRegBagging>},
        {"VClassifyLogBoostArcTanBagging", &detail::make_classifier<VClassifyLogBoostArcTanBagging>},
        {"VClassifyLogBoostRBFProjBagging", &detail::make_classifier<VClassifyLogBoostRBFProjBagging>},
        {"VClassifyGMM", &detail::make_classifier<VClassifyGMM>},
    };
    return entries;
}

} // namespace

VClassifyBinaryBase::~VClassifyBinaryBase() = default;

bool VClassifyBinaryBase::train_classifier(const VArray& data,
                                           const VArray& labels,
                                           const VArray&,
                                           const VArray&,
                                           int no_classes)
{
    // The evaluation pair is dropped. The call is virtual, so a class that overrides only the
    // three-argument form still runs its own training from here.
    return train_classifier(data, labels, no_classes);
}

VArray VClassifyBinaryBase::classify_many(const VArray& data, const VArray& labels)
{
    // Must come before the ROC, which reads row 1 of class_probabilities, the P(class 1) of each
    // sample.
    classify_columns(data);
    roc.compute(class_probabilities.inq_row(1), labels);
    return class_probabilities;
}

VString VClassifyBinaryBase::inq_stats_string()
{
    return roc.inq_roc_string(0);
}

double VClassifyBinaryBase::GetERR()
{
    return roc.GetERR();
}

double VClassifyBinaryBase::inq_err_threshold()
{
    return roc.inq_err_threshold();
}

double VClassifyBinaryBase::inq_frr(double far)
{
    return roc.inq_frr(far);
}

bool VClassifyBinaryBase::inq_config_value(int, double& value) const
{
    // The value is set even though there is none, so a caller never reads an uninitialised double.
    value = 0.0;
    return true;
}

bool VClassifyBinaryBase::set_config_value(int, double)
{
    return true;
}

bool VClassifyBinaryBase::take_config_values(const VClassifyBinaryBase& other)
{
    // The count comes from the source, so both sides must give an index the same meaning. Values
    // set before a refused one stay set.
    for (int index = 0; index < other.inq_no_config_values(); ++index) {
        double value = 0.0;
        other.inq_config_value(index, value);
        if (!set_config_value(index, value))
            return false;
    }
    return true;
}

std::vector<VString> VClassifyBinaryBase::inq_valid_types()
{
    return detail::entry_names(binary_entries());
}

std::shared_ptr<VClassifyBinaryBase> VClassifyBinaryBase::new_instance(const VString& sub_type)
{
    // The downcast is unchecked; it holds because every class in the table derives from
    // VClassifyBinaryBase. A null pointer stays null through it.
    return std::static_pointer_cast<VClassifyBinaryBase>(
        detail::create_classifier(binary_entries(), sub_type, "VObjDetBase:: new instance -- proposed type is not valid\n"));
}

} // namespace OrvixVisionLib
