#pragma once

namespace BodySculpting {

// The image-feature cost a skeleton positioner consults when it places one
// joint from the photograph. Concrete costs derive from it.
class SkeletonImageFeatureCostBase
{
public:
    virtual ~SkeletonImageFeatureCostBase() = default;
};

} // namespace BodySculpting
