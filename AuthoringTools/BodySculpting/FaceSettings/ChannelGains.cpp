/*
 * Turns an image's mean colour and two settings into a plain and a divided gain per colour
 * channel. The mean must be set before update_gains, which reads it; setting a new mean leaves the
 * gains as they were. A value stored by set_gain for channels 0 to 2 lasts until the next
 * update_gains.
 */
#include "AuthoringTools/BodySculpting/FaceSettings/ChannelGains.h"

#include "Utility/Colour/ZDoubleColour.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

void ChannelGains::set_mean_colour(const ZGeneralPixelMap& image)
{
    const ZDoubleColour mean = image.inq_average_colour(nullptr, 0.0);
    mean_colour[0] = mean.b;
    mean_colour[1] = mean.g;
    mean_colour[2] = mean.r;
    mean_colour[3] = 1.0;
}

void ChannelGains::update_gains(double amount, double balance)
{
    active = amount != 0;
    const double f = (balance + 1) * 0.5;
    for (int32_t i = 0; i < 3; ++i) {
        // With amount 0.5, balance 0 and mean 0.25, g is 0.75, f is 0.5, the gain 0.875 and the
        // divided gain about 1.167. A mean of 0.5 gives g = 1 whatever the amount.
        const double g = 1 - amount + amount * 2 * mean_colour[i];
        const double gain = (1 - f) * g + f;
        gains[i] = gain;
        divided_gains[i] = g != 0 ? gain / g : 1.0;
    }
}

double ChannelGains::inq_gain(int32_t channel, bool divided) const
{
    const std::map<int32_t, double>& table = divided ? divided_gains : gains;
    const auto found = table.find(channel);
    return found == table.end() ? 1.0 : found->second;
}

void ChannelGains::set_gain(int32_t channel, bool divided, double value)
{
    (divided ? divided_gains : gains)[channel] = value;
}

} // namespace BodySculpting
