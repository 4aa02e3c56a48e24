#pragma once

namespace OrvixVisionLib {

class VArray;
class VImage;

// Conversions of three-layer 8-bit colour images between colour spaces through
// OpenCV's colour conversion, chosen by a code from 0 to 30:
//   0, 1 RGB <-> BGR      2 BGR -> XYZ     3 RGB -> XYZ     4 XYZ -> BGR
//   5 XYZ -> RGB          6 BGR -> YCrCb   7 RGB -> YCrCb   8 YCrCb -> BGR
//   9 YCrCb -> RGB       10 BGR -> HSV    11 RGB -> HSV    12 BGR -> Lab
//  13 RGB -> Lab         14 BGR -> Luv    15 RGB -> Luv    16 BGR -> HLS
//  17 RGB -> HLS         18 HSV -> BGR    19 HSV -> RGB    20 Lab -> BGR
//  21 Lab -> RGB         22 Luv -> BGR    23 Luv -> RGB    24 HLS -> BGR
//  25 HLS -> RGB         26 BGR -> YUV    27 RGB -> YUV    28 YUV -> BGR
//  29 YUV -> RGB         30 no conversion (a copy)
// Layer k is channel k of the source space as the code names it, and the
// result's layers are the target space's channels in its own order. Values
// follow OpenCV's 8-bit conventions (0 ... 255, hue 0 ... 180); an array's
// values are first brought to bytes (truncated, low 8 bits kept).
namespace VColourConvert {

// Inputs without exactly three layers and codes outside 0 ... 30 are
// reported and give an empty result.
VArray convert(const VArray& input, int code);
VImage convert(const VImage& input, int code);

} // namespace VColourConvert

} // namespace OrvixVisionLib
