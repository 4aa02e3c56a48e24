#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// One-against-all with logistic-regression members (VClassifyLogReg).
class VClassifyLogRegOAA : public VClassifyOAABase
{
public:
    VClassifyLogRegOAA();
    VClassifyLogRegOAA(const VClassifyLogRegOAA& other) = default;
    ~VClassifyLogRegOAA() override;

    VString inq_component_sub_type() const override { return "VClassifyLogRegOAA"; }
    std::shared_ptr<VClassifyBase> clone() const override;
    std::shared_ptr<VClassifyBinaryBase> new_member() const override;
    // Members loaded from logistic side files, one name per class: the class
    // count becomes n; a list of another length is reported (false, members
    // unchanged); every member is tried, true when all loaded.
    bool load_classifiers(int n, const std::vector<VString>& file_names);
};

} // namespace OrvixVisionLib
