#pragma once

#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"

#include <cstdint>

namespace OrvixVisionLib {

// The discriminant reducer (sub-type "VDimRedLDA") with its principal-
// component pre-reduction dimension. Its computation is not available yet:
// training with identities and projection report that and give no result.
class VDimRedLDA : public VDimRedBase
{
public:
    explicit VDimRedLDA(int no_dim_pca_in) : no_dim_pca(no_dim_pca_in) {}
    ~VDimRedLDA() override;

    VString inq_component_sub_type() const override { return "VDimRedLDA"; }
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // Refused: discriminants need the identities of the data.
    double train(const VArray& data) override;
    // Reported; 1e30.
    double train(const VArray& data, const VArray& identities) override;
    // Reported; the empty array.
    VArray project(const VArray& data) override;

    int32_t no_dim_pca;
};

} // namespace OrvixVisionLib
