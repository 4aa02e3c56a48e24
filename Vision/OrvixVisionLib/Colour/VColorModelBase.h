#pragma once

#include <cstdint>
#include <memory>

namespace OrvixVisionLib {

// The interface of a probability model of pixel colours: a colour sample is a
// column of one value per colour channel. Models are owned through base
// pointers and copied with clone.
class VColorModelBase
{
public:
    VColorModelBase() = default;
    virtual ~VColorModelBase();

    // A new copy of the model; the caller owns it.
    virtual std::unique_ptr<VColorModelBase> clone() const = 0;

    // The number of colour channels the model was trained on; 0 until then.
    int inq_no_channels() const { return no_channels; }

protected:
    VColorModelBase(const VColorModelBase&) = default;
    VColorModelBase& operator=(const VColorModelBase&) = default;

    std::int32_t no_channels = 0;
};

} // namespace OrvixVisionLib
