#pragma once

#include "Vision/OrvixVisionLib/Shape/VKProcrustes.h"
#include "Vision/OrvixVisionLib/Shape/VShapeBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

// Shapes that fall into families: the training shapes are clustered into
// Procrustes templates, one shape model of the variant's kind is trained per
// cluster, and fits and completions go to the model of the cluster nearest
// to the evidence. The prototype carries the configuration every per-cluster
// model receives.
//
// A model that is not trained (no templates or no per-cluster models)
// refuses fits and completions (reported, empty shape).
class VShapeClusteredBase : public VShapeBase
{
public:
    using VShapeBase::fit;
    using VShapeBase::train;

    ~VShapeClusteredBase() override;

    // "VShapeClusteredBase" holding the templates' and the prototype's
    // configuration nodes.
    VXmlNode write_config_to_xml() const override;
    // A node named after the variant: the templates' parameters, then one
    // node per cluster, each given the XML name with "_<i>.xml" for its final
    // ".xml" as the base of its side files.
    VXmlNode write_params_to_xml(const VString& xml_file_name) const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    // False when the templates, or any cluster's model, cannot be read, or
    // when fewer model nodes than templates are present.
    bool read_params_from_xml(const VXmlNode& node) override;

    bool train(const VArray& data) override;
    VPoint2DVec complete_shape(const VPoint2DVec& shape) override;
    VPoint2DVec fit(const VConfidenceMaps& maps) override;
    int inq_model_points() const override { return kprocrustes.inq_no_points(); }

    bool create_prototype();
    bool create_models(int count);
    int inq_no_models() const { return static_cast<int>(models.size()); }
    VShapeBase* inq_model(int i) const { return models[static_cast<std::size_t>(i)].get(); }
    VShapeBase* inq_prototype() const { return prototype.get(); }

    VKProcrustes kprocrustes;

protected:
    VShapeClusteredBase() = default;
    // A default-constructed model of the variant's kind.
    virtual std::unique_ptr<VShapeBase> new_model() const = 0;

private:
    // The cluster of the evidence; -1 (reported) when the model is not ready.
    int cluster_of(const VPoint2DVec& shape, const char* who) const;

    std::vector<std::unique_ptr<VShapeBase>> models;
    std::unique_ptr<VShapeBase> prototype;
};

// The variants, one per kind of per-cluster model.
class VShapeIndependent;
class VShapeFactor;
class VShapePPCA;
class VShapeFactorClosest;
class VShapeChain;
class VShapeTriangulate;

class VShapeClusteredIndependent : public VShapeClusteredBase
{
public:
    VShapeClusteredIndependent() { create_prototype(); }
    VString inq_component_sub_type() const override { return "VShapeClusteredIndependent"; }

protected:
    std::unique_ptr<VShapeBase> new_model() const override;
};

class VShapeClusteredFactor : public VShapeClusteredBase
{
public:
    VShapeClusteredFactor() { create_prototype(); }
    VString inq_component_sub_type() const override { return "VShapeClusteredFactor"; }

protected:
    std::unique_ptr<VShapeBase> new_model() const override;
};

class VShapeClusteredPPCA : public VShapeClusteredBase
{
public:
    VShapeClusteredPPCA() { create_prototype(); }
    VString inq_component_sub_type() const override { return "VShapeClusteredPPCA"; }

protected:
    std::unique_ptr<VShapeBase> new_model() const override;
};

class VShapeClusteredFactorClosest : public VShapeClusteredBase
{
public:
    VShapeClusteredFactorClosest() { create_prototype(); }
    VString inq_component_sub_type() const override { return "VShapeClusteredFactorClosest"; }

protected:
    std::unique_ptr<VShapeBase> new_model() const override;
};

class VShapeClusteredChain : public VShapeClusteredBase
{
public:
    VShapeClusteredChain() { create_prototype(); }
    VString inq_component_sub_type() const override { return "VShapeClusteredChain"; }

protected:
    std::unique_ptr<VShapeBase> new_model() const override;
};

class VShapeClusteredTriangulate : public VShapeClusteredBase
{
public:
    VShapeClusteredTriangulate() { create_prototype(); }
    VString inq_component_sub_type() const override { return "VShapeClusteredTriangulate"; }

protected:
    std::unique_ptr<VShapeBase> new_model() const override;
};

} // namespace OrvixVisionLib
