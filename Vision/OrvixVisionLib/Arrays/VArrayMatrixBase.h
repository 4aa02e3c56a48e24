#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

namespace OrvixVisionLib {

// The abstract base of the matrix arrays (VArray, VArrayF), which add the
// matrix operations to the array base.
class VArrayMatrixBase : public VArrayBase
{
public:
    ~VArrayMatrixBase() override;

protected:
    explicit VArrayMatrixBase(int max_no_dims);
    VArrayMatrixBase(const VArrayMatrixBase&) = default;
    VArrayMatrixBase& operator=(const VArrayMatrixBase&) = default;
};

} // namespace OrvixVisionLib
