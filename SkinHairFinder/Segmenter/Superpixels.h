#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv {
class Mat;
template <typename T> class Rect_;
typedef Rect_<int> Rect;
} // namespace cv

// Over-segmentation of the normalised face image into compact 4-connected superpixels: a
// local k-means of the pixels in colour and position, seeded on a hexagonal grid, followed by
// the absorption of isolated pixels, the split into connected components and the merging of
// regions smaller than 2·S² pixels into their most similar neighbour.

// Pixels of the clustering image: four floats each (B, G, R in [0, 1] and alpha).
struct SuperpixelImageView
{
    const float* data = nullptr;
    unsigned rows = 0;
    unsigned columns = 0;
    std::size_t stride = 0; // bytes from one row to the next

    const float* pixel(unsigned row, unsigned column) const
    {
        return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(data) + row * stride) + 4 * column;
    }
};

// Fills `labels` (rows·columns entries, row-major) with superpixel labels 0 … K−1 and sets K.
// S is the hexagon side (at least 1), m the compactness.
void compute_superpixels(const SuperpixelImageView& image, unsigned S, double m, int* labels, unsigned& K,
                         unsigned iterations);

// The clean-up stages, usable on their own. `absorb_isolated_pixels` gives an interior pixel
// the label of its four neighbours when they all agree; `relabel_connected_components`
// numbers the 4-connected components in row-major order of their first pixel and returns
// their count; `merge_small_regions` merges every region below `threshold` pixels into its
// cheapest neighbour and returns the new, compact count.
void absorb_isolated_pixels(int* labels, unsigned columns, unsigned rows);
unsigned relabel_connected_components(int* labels, unsigned columns, unsigned rows);
unsigned merge_small_regions(const SuperpixelImageView& image, int* labels, unsigned K, unsigned threshold);

// Bounding rectangles of the K superpixels of a CV_32SC1 label matrix holding 0 … K−1.
void superpixel_rects(const cv::Mat& labels, unsigned K, std::vector<cv::Rect>& rects);

// Write a value over the pixels of superpixel k inside its rectangle. The map must have the
// label matrix's size; `paint_superpixel` reports a pixel outside the map on standard output.
void paint_superpixel(cv::Mat& map, const cv::Mat& labels, const cv::Rect& rect, int k, unsigned char value);
void paint_superpixel_float(cv::Mat& map, const cv::Mat& labels, const cv::Rect& rect, int k, float value);
void paint_superpixel_colour(cv::Mat& map, const cv::Mat& labels, const cv::Rect& rect, int k,
                             const std::array<unsigned char, 3>& colour);

// 255 where one of the eight neighbours carries another label, 0 elsewhere.
void superpixel_boundary_mask(cv::Mat& mask, const int* labels, int columns, int rows);
