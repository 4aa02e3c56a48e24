/*
 * Ties the one-against-all base to VClassifyLogReg and can fill the members straight from their
 * side files, without training.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegOAA.h"

#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixVisionLib {

VClassifyLogRegOAA::VClassifyLogRegOAA()
{
    // Left to this constructor because new_member cannot be reached virtually while the base is
    // being built.
    create_prototype();
}

VClassifyLogRegOAA::~VClassifyLogRegOAA() = default;

std::shared_ptr<VClassifyBase> VClassifyLogRegOAA::clone() const
{
    return std::make_shared<VClassifyLogRegOAA>(*this);
}

std::shared_ptr<VClassifyBinaryBase> VClassifyLogRegOAA::new_member() const
{
    return std::make_shared<VClassifyLogReg>();
}

bool VClassifyLogRegOAA::load_classifiers(int n, const std::vector<VString>& file_names)
{
    if (n < 0 || n > max_classes)
        return false;
    no_labels = static_cast<uint32_t>(n);
    if (file_names.size() != static_cast<std::size_t>(n)) {
        report_diagnostic("VClassifyLogRegOAA::load_classifiers -- number of classifiers differs between n_label and "
                          "size of file_names\n");
        return false;
    }
    if (!create_members(n))
        return false;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        // The members are held by a base pointer, while load belongs to VClassifyLogReg; a member
        // of another type counts as failed.
        auto* member = dynamic_cast<VClassifyLogReg*>(members[static_cast<std::size_t>(i)].get());
        // Loading is kept out of the && with ok, which would skip the remaining files after the
        // first failure.
        const bool loaded = member && member->load(file_names[static_cast<std::size_t>(i)]);
        ok = ok && loaded;
    }
    return ok;
}

} // namespace OrvixVisionLib
