#pragma once

#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// The base of the one-against-all classifiers: sets of binary classifiers,
// one per class, made by sub-type name.
class VClassifyOAABase : public VClassifyMultiClassBase
{
public:
    VClassifyOAABase() = default;
    ~VClassifyOAABase() override;

    static std::vector<VString> inq_valid_types();
    // A new classifier of exactly that sub-type (letter case included); null,
    // reported, for any other name.
    static std::shared_ptr<VClassifyOAABase> new_instance(const VString& sub_type);

protected:
    VClassifyOAABase(const VClassifyOAABase& other) = default;
    VClassifyOAABase& operator=(const VClassifyOAABase& other) = default;
};

} // namespace OrvixVisionLib
