#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VConfidenceMapBase;

// One confidence map per landmark, in landmark order (not owned).
using VConfidenceMaps = std::vector<VConfidenceMapBase*>;

// The interface of the statistical landmark shape models. A model is trained
// on example shapes (a 2N x M matrix, column m = shape m with x and y of
// landmark k in rows 2k and 2k + 1), fits a shape to one confidence map per
// landmark, and completes partial shapes (invalid points predicted from the
// valid ones). Models are learnable components created by sub-type name.
//
// Fits refuse maps the model cannot use (none, or more than its landmarks):
// reported, empty shape.
class VShapeBase : public VPipelineComponentBase
{
public:
    VShapeBase() = default;
    ~VShapeBase() override;

    VString inq_component_name() const override { return "VShapeBase"; }

    virtual bool train(const VArray& data) = 0;
    virtual VPoint2DVec complete_shape(const VPoint2DVec& shape) = 0;
    // Ignores the initial shape here.
    virtual VPoint2DVec fit(const VPoint2DVec& initial_shape, const VConfidenceMaps& maps);
    virtual VPoint2DVec fit(const VConfidenceMaps& maps) = 0;
    // Copies the settings of another model of the same kind; nothing here.
    virtual void copy_config(const VShapeBase* other);
    // The landmark count the model was trained for (0 untrained).
    virtual int inq_model_points() const = 0;

    // The thirteen sub-type names; new_instance accepts exactly these.
    static std::vector<VString> inq_valid_types();
    // Empty, with a report, for any other name (letter case matters).
    static std::shared_ptr<VShapeBase> new_instance(const VString& sub_type);

    // 2 x N arrays of one size: the training matrix, then train.
    bool train(const std::vector<VArray>& shapes);
    // Point vectors of one length (flags not looked at).
    bool train(const std::vector<VPoint2DVec>& shapes);
    // The fits, then, when confidences is not null, inq_prob of map i at
    // fitted point i.
    VPoint2DVec fit(const VPoint2DVec& initial_shape, const VConfidenceMaps& maps, std::vector<double>* confidences);
    VPoint2DVec fit(const VConfidenceMaps& maps, std::vector<double>* confidences);
    static std::vector<double> inq_confidences(const VConfidenceMaps& maps, const VPoint2DVec& shape);

    int32_t no_points = 0;

protected:
    // The maxima of the maps, in order.
    static VPoint2DVec inq_max_positions(const VConfidenceMaps& maps);
    // True when the maps can be fitted: at least one, no null entry and no
    // more than inq_model_points(); otherwise reported under who.
    bool accept_maps(const VConfidenceMaps& maps, const char* who) const;
};

} // namespace OrvixVisionLib
