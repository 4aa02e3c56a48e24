#pragma once

namespace BodySculpting {

// The skin network: a probability that each pixel is skin, from the network
// graph "sm" in the data folder. The network runner is not built yet, so a
// project's skin-model slot stays empty and skin maps are painted by hand.
class VBodySkinDetectionTF
{
public:
    virtual ~VBodySkinDetectionTF() = default;
};

} // namespace BodySculpting
