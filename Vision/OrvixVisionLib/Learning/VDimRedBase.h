#pragma once

#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VFile;

// The dimensionality reducers: learnable components that map D-dimensional
// data columns to a reduced representation and back (principal components,
// discriminants, k-means cluster indices). One hyper-parameter,
// "no_out_dim". Data are D x N arrays, one sample per column.
class VDimRedBase : public VPipelineComponentBase
{
public:
    VDimRedBase() = default;
    ~VDimRedBase() override;

    unsigned int inq_no_opt_parameters() const override { return 1; }
    // no_out_dim := the current value of hyper-parameter 0.
    bool update_fom_opt_parameters() override;
    // "no_out_dim": 1 ... 200 in steps of 10, initially 10.
    bool init_opt_parameters() override;
    VString inq_component_name() const override { return "VDimRedBase"; }
    // A new "VDimRedBaseParams" element; the file name is not used.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;

    // Training with a second, supervising argument (identities, a missing
    // mask); the base ignores it and trains on the data alone.
    virtual double train(const VArray& data, const VArray& second);
    virtual double train(const VArray& data) = 0;
    virtual VArray project(const VArray& data) = 0;
    // Reported, empty, for reducers that cannot reconstruct.
    virtual VArray Reconstruct(const VArray& reduced);
    // Write (Read) through a VFile opened on the name in binary write
    // (read) mode; an unopenable file throws VException. load answers Read's
    // result.
    virtual bool save(const VString& file_name);
    virtual bool load(const VString& file_name);
    // no_in_dim then no_out_dim, 4 bytes each.
    virtual bool Write(VFile& file) const;
    virtual bool Read(VFile& file);
    virtual bool inq_is_trained() const { return false; }

    // "VDimRedKMeans", "VDimRedLDA", "VDimRedPCA".
    static std::vector<VString> inq_valid_sub_types();
    // A new reducer of the sub-type (matched exactly), owned by a shared
    // pointer that also fills its weak self-reference; null (reported) for
    // any other text.
    static std::shared_ptr<VDimRedBase> new_instance(const VString& sub_type);

    int32_t no_in_dim = 0;
    int32_t no_out_dim = 0;
};

} // namespace OrvixVisionLib
