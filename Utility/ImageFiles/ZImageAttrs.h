#pragma once

#include <cstdint>

// A picture's geometry as its file states it. A reader fills it from the header, before
// any pixels are read, so callers can size documents and tell 16-bit files beforehand.
class ZImageAttrs
{
public:
    ZImageAttrs() = default;
    ZImageAttrs(int32_t width, int32_t height, int32_t channels, int32_t bits_per_channel,
                int32_t orientation, int32_t has_alpha)
        : width(width), height(height), channels(channels), bits_per_channel(bits_per_channel),
          orientation(orientation), has_alpha(has_alpha)
    {
    }

    int32_t width = 0;             // pixels per row
    int32_t height = 0;            // rows
    int32_t channels = 0;          // samples per pixel as stored
    int32_t bits_per_channel = 0;  // bits per sample as stored (8 for JPEG)
    int32_t orientation = 0;       // TIFF Orientation (1 when absent); 0 for JPEG and PNG
    int32_t has_alpha = 0;         // TIFF ExtraSamples is exactly one associated alpha
};

// A picture's resolution: the JPEG JFIF density or the TIFF resolution tags.
class ZImageExtraInformation
{
public:
    enum Unit : int32_t {
        UNIT_NONE = 0,
        UNIT_INCH = 1,
        UNIT_CENTIMETRE = 2,
    };

    // No unit, 96 x 96.
    ZImageExtraInformation() = default;
    ZImageExtraInformation(int32_t unit, double x, double y) : resolution_unit(unit), x_resolution(x), y_resolution(y) {}

    int32_t resolution_unit = UNIT_NONE;
    double x_resolution = 96.0;  // pixels per unit horizontally
    double y_resolution = 96.0;  // pixels per unit vertically
};
