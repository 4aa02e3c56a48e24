#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

// Image operations shared by the eye and iris finder's feature images and passes:
// colour layout, weighted grey, per-channel auto-levels and border padding. Free
// functions without state; colour images are 8-bit blue, green, red (alpha fourth).
// The finder's own headers include OpenCV: they are read only by the finder's files.
namespace OrvixFaceLib {

// One channel: the grey copied into three channels; two channels (grey, alpha) and
// four channels (blue, green, red, alpha): the colour channels, with the alpha plane as
// the mask and, with `checkerboard`, translucent pixels blended towards a 4 x 4 grey
// checkerboard. Three channels: a copy. `swap_red_blue` exchanges channels 0 and 2.
// The mask (when asked for) is 255 where opaque.
void convert_to_bgr(const cv::Mat& image, bool swap_red_blue, cv::Mat& colour, cv::Mat* mask, bool checkerboard);

// One channel: shared (or copied with `deep_copy`); two channels: channel 0; three or
// four: (1 - wb - wr) green + wb blue + wr red, rounded and saturated. Writes into
// `output` in place when it already has the input's size and one 8-bit channel.
void convert_to_gray(const cv::Mat& image, double blue_weight, double red_weight, cv::Mat& output, bool deep_copy);

// Per-channel auto-levels of a three-channel 8-bit image, measured on the 2 x 2 block
// sums inside `rect` (x, y, width, height; zero area = whole image) and applied to the
// whole image.
void stretch_contrast(cv::Mat& image, const cv::Rect& rect, bool contrast_weighted, double low_tail, double high_tail);

// Copies the pixels `width` inside each edge outwards (one 8-bit channel, or two float
// channels).
void replicate_border(cv::Mat& image, int width);

// Running sums of a histogram from `start` upwards (downwards) while below `target`;
// the index where the sum reaches it.
int find_cumulative_up(const std::vector<int32_t>& histogram, int start, double target);
int find_cumulative_down(const std::vector<int32_t>& histogram, int start, double target);

// Gaussian blur with separate sigmas (a zero sigma leaves that direction alone; OpenCV
// would copy the other sigma), kernel size derived from the sigma.
void gaussian_blur_xy(cv::Mat& image, double sigma_x, double sigma_y, int border);

// Resize to the rounded size of `factor`: bilinear when enlarging, pixel area otherwise.
cv::Mat resize_by_factor(const cv::Mat& image, double factor);

} // namespace OrvixFaceLib
