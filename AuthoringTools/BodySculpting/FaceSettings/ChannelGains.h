#pragma once

#include <cstdint>
#include <map>

class ZGeneralPixelMap;

namespace BodySculpting {

// Per-channel colour gains of the face editor, derived from the photograph's mean colour
// and two settings (amount and balance). Channels 0, 1, 2 are B, G, R, the pixel order.
class ChannelGains
{
public:
    // The image's mean colour (the pixel map's sampled average, no mask): B, G, R in
    // 0 .. 1, and 1.0.
    void set_mean_colour(const ZGeneralPixelMap& image);
    // active = amount != 0; for each channel with mean m: g = 1 - amount + 2 amount m,
    // f = (balance + 1) / 2, gain = (1 - f) g + f, divided gain = gain / g (1.0 where g is
    // 0, which would give no finite gain).
    void update_gains(double amount, double balance);
    // The stored gain (divided or plain) of a channel; 1.0 when it has none.
    double inq_gain(int32_t channel, bool divided) const;
    void set_gain(int32_t channel, bool divided, double value);

    bool is_active() const { return active; }
    const double* inq_mean_colour() const { return mean_colour; }

private:
    bool active = false;
    std::map<int32_t, double> divided_gains;
    std::map<int32_t, double> gains;
    double mean_colour[4] = {0, 0, 0, 0};
};

} // namespace BodySculpting
