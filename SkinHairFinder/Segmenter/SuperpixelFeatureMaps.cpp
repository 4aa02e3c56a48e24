/*
 * Computes the numbers by which decision trees judge superpixels, regions and single pixels. The
 * constructor checks the options and prepares image-wide maps once: colour planes, local binary
 * pattern codes with deviations, and an orientation pyramid with its lookup table. The const
 * methods then only gather values from these maps, so many superpixels can be handled in parallel.
 * Pattern maps carry a border of hist_radius and the pyramid one of pyramid_border, so each lookup
 * has to add the matching offset. The order of the feature blocks is fixed, because trees address
 * features by index.
 */
#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"

#include "SkinHairFinder/Segmenter/SegmenterOptions.h"
#include "SkinHairFinder/Segmenter/TextureOperators.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace {

// Superpixels below which the batch loops stay on the calling thread.
constexpr long parallel_superpixels = 64;

// Throws rather than returning a status because it serves a constructor; SkinHairFinderImp::init
// catches the exception and reports its text.
void require(bool condition, const char* what)
{
    if (!condition)
        throw std::invalid_argument(std::string("SuperpixelFeatureMaps: ") + what);
}

} // namespace

SuperpixelFeatureMaps::SuperpixelFeatureMaps(const cv::Mat& image, const FeatureOptions& options,
                                             cv::Point reference, bool)
{
    CV_Assert(image.type() == CV_8UC3 && !image.empty());
    width = image.cols;
    height = image.rows;
    reference_point = reference;
    use_offsets = options.include_dist;
    lab_bins = options.color_square_bins;
    deviation_bins = options.var_num_bins;
    deviation_max = static_cast<float>(options.var_max_val);
    hist_radius = options.local_hist_radius;
    orientation_bins = options.multiorient_region_level_bins;

    if (options.include_color_rgb)
        bgr = image.clone();
    if (options.include_color_hsv)
        cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV);
    // Made even when include_color_lab is off, since region_mean_colour and
    // region_colour_histogram read it in every configuration.
    cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
    use_lab_histogram = options.include_color_lab;
    // With at most 256 bins each bin is at least one 8-bit level wide.
    require(!use_lab_histogram || (lab_bins >= 1 && lab_bins <= 256), "colour histogram bins outside 1-256");
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);

    if (options.include_lbp) {
        require(options.lbp_mapping_type >= 0 && options.lbp_mapping_type <= 3, "LBP mapping type outside 0-3");
        require(!options.lbp_neighb_rect || options.lbp_sample_num == 8, "square LBP needs 8 samples");
        // Checked before the mapping is built, so lbp_mapping gets only sample counts from 2 to
        // 24.
        require(options.lbp_sample_num >= 2 && options.lbp_sample_num <= 24, "LBP samples outside 2-24");
        require(deviation_bins >= 1 && deviation_max > 0 && std::isfinite(deviation_max), "deviation bins or range");
        require(hist_radius >= 0 && hist_radius <= 1024, "histogram radius outside 0-1024");
        const LbpMapping mapping = lbp_mapping(options.lbp_sample_num, options.lbp_mapping_type);
        lbp_bins = mapping.bins;
        std::vector<cv::Mat> channels;
        std::vector<int> radii;
        // Fractions are cut off, so a configured radius of 1.9 works as 1.
        const int radius = static_cast<int>(options.lbp_radius);
        switch (options.lbp_features_type) {
        case 0:
            channels = {grey};
            radii = {radius};
            break;
        case 1: {
            cv::Mat ycrcb;
            cv::cvtColor(image, ycrcb, cv::COLOR_BGR2YCrCb);
            std::vector<cv::Mat> planes;
            cv::split(ycrcb, planes);
            // Planes 1 and 2 are the two chroma channels, Cr and Cb; brightness is left out in
            // this variant.
            channels = {planes[1], planes[2]};
            radii = {radius, radius};
            break;
        }
        case 2:
            require(options.lbp_multiscale_rad_num >= 0 && options.lbp_multiscale_rad_num <= 64, "LBP scales");
            for (int i = 0; i < options.lbp_multiscale_rad_num; ++i) {
                channels.push_back(grey);
                // Radii grow by a constant step, with both options cut to whole numbers first: a
                // start of 2, a step of 3 and 3 scales give 2, 5 and 8.
                radii.push_back(static_cast<int>(options.lbp_multiscale_rad0)
                                + i * static_cast<int>(options.lbp_multiscale_rad_mult));
            }
            break;
        // Other types produce no channels, so the pattern block of the feature vector has length
        // 0.
        default:
            break;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            require(radii[i] >= 0 && radii[i] <= 1024, "LBP radius outside 0-1024");
            cv::Mat codes;
            cv::Mat deviations;
            if (options.lbp_neighb_rect)
                lbp_square(codes, deviations, channels[i], radii[i], options.lbp_sample_num,
                           options.lbp_sign_threshold, mapping);
            else
                lbp_circular(codes, deviations, channels[i], radii[i], options.lbp_sample_num,
                             options.lbp_sign_threshold, mapping);
            cv::Mat padded;
            // The border lets a window of hist_radius around an edge pixel stay inside the map.
            // Pixel (x, y) is found at (x + hist_radius, y + hist_radius).
            cv::copyMakeBorder(codes, padded, hist_radius, hist_radius, hist_radius, hist_radius, cv::BORDER_REPLICATE);
            cv::Mat stored;
            // Codes fit into bytes for small mappings and are stored as floats otherwise. Readers
            // of lbp_code_maps therefore have to test the type before calling at.
            padded.convertTo(stored, lbp_bins < 255 ? CV_8UC1 : CV_32FC1, 1);
            lbp_code_maps.push_back(stored);
            cv::copyMakeBorder(deviations, padded, hist_radius, hist_radius, hist_radius, hist_radius,
                               cv::BORDER_REPLICATE);
            lbp_deviation_maps.push_back(padded);
        }
        // Each map pair adds one code histogram and one deviation histogram: 2 pairs with 10 codes
        // and 8 deviation bins give 2 * 10 + 2 * 8 = 36 values.
        lbp_feature_count = lbp_bins * static_cast<int>(lbp_code_maps.size())
                            + deviation_bins * static_cast<int>(lbp_deviation_maps.size());
    }

    if (options.include_multiorient) {
        const int L = options.multiorient_num_levels;
        require(L >= 1 && L <= 12, "orientation levels outside 1-12");
        require(orientation_bins >= 1 && orientation_bins <= 256, "orientation bins outside 1-256");
        require(options.multiorient_window_rad >= 0 && options.multiorient_first_step >= 0, "orientation window");
        // A window radius of 3, a first step of 2 and 4 levels give 3 * 2 * 8 + 1 = 49. The shift
        // is defined because L has already been limited to 1-12.
        const long border = static_cast<long>(options.multiorient_window_rad) * options.multiorient_first_step
                                * (1L << (L - 1))
                            + 1;
        // Tested while still a long, before the cast to int, and it bounds the memory taken by the
        // padded image.
        require(border <= 4096, "orientation border above 4096");
        pyramid_border = static_cast<int>(border);
        cv::Mat padded;
        cv::copyMakeBorder(image, padded, pyramid_border, pyramid_border, pyramid_border, pyramid_border,
                           cv::BORDER_REPLICATE);
        // The leading :: is needed because the member of the same name hides the function. The
        // clone gives the member a pixel buffer of its own.
        orientation_pyramid = ::orientation_pyramid(padded, L).clone();
        // The levels lie below each other in one matrix, and level l starts at row l *
        // level_height. The added 1 accounts for one extra row per level.
        level_height = padded.rows + 1;
        level_count = L;
        // One entry for each pair of differences from -128 to 128, hence 257 by 257. It saves an
        // arctangent and a square root per pixel and level.
        orientation_table.create(257, 257, CV_8UC2);
        const float bin_width = 360.0f / static_cast<float>(orientation_bins);
        for (int dy = -128; dy <= 128; ++dy)
            for (int dx = -128; dx <= 128; ++dx) {
                // The angle is rounded to whole degrees, so 359.6 becomes 360, which the remainder
                // below turns into 0. Without it the bin would be one past the last.
                const int a = static_cast<int>(std::floor(cv::fastAtan2(float(dy), float(dx)) + 0.5f));
                // With 16 bins each is 22.5 degrees wide, so dx = 0 and dy = 5 give 90 degrees,
                // bin 4 and magnitude 5.
                const int bin = static_cast<int>(static_cast<float>(a % 360) / bin_width);
                // The largest value is the root of 2 * 128 * 128, about 181, so the magnitude fits
                // into a byte.
                const int magnitude = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
                orientation_table.at<cv::Vec2b>(dy + 128, dx + 128)
                    = cv::Vec2b(static_cast<uchar>(bin), static_cast<uchar>(magnitude));
            }
    }
}

// Must agree with the layout written by superpixel_features, which sizes its output with it. With
// patterns off, 4 levels of 16 orientation bins, 10 colour bins and the other parts on, it is 64 +
// 100 + 3 + 3 + 2 + 1 = 173. The last 1 is the pixel count.
int SuperpixelFeatureMaps::feature_count() const
{
    return lbp_feature_count + level_count * orientation_bins + (use_lab_histogram ? lab_bins * lab_bins : 0)
           + (bgr.empty() ? 0 : 3) + (hsv.empty() ? 0 : 3) + (use_offsets ? 2 : 0) + 1;
}

// The blocks come in the order of pattern codes, deviations, orientations, Lab histogram, colour
// sums, offsets and pixel count. The histograms and sums are first accumulated raw and then
// divided by the pixel count in one pass.
void SuperpixelFeatureMaps::superpixel_features(std::vector<float>& out, const cv::Mat& label_matrix, int index,
                                                const cv::Rect& rect_in) const
{
    CV_Assert(label_matrix.type() == CV_32SC1 && label_matrix.cols == width && label_matrix.rows == height);
    out.assign(static_cast<std::size_t>(feature_count()), 0.0f);
    // Clipping keeps the loops inside the label matrix when the given box reaches beyond the
    // image.
    const cv::Rect rect = rect_in & cv::Rect(0, 0, width, height);
    const int M = static_cast<int>(lbp_code_maps.size());
    const float deviation_step = deviation_max / static_cast<float>(deviation_bins);
    int N = 0;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const int* labels = label_matrix.ptr<int>(y);
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            // The box is only a search area; neighbouring superpixels inside it are skipped by
            // their label.
            if (labels[x] != index)
                continue;
            ++N;
            for (int k = 0; k < M; ++k) {
                const cv::Mat& codes = lbp_code_maps[static_cast<std::size_t>(k)];
                const int c = codes.type() == CV_8UC1
                                  ? codes.at<uchar>(y + hist_radius, x + hist_radius)
                                  : static_cast<int>(codes.at<float>(y + hist_radius, x + hist_radius));
                // A code outside the mapping is ignored, though its pixel still counts in N, so
                // such a histogram sums to less than 1.
                if (c >= 0 && c < lbp_bins)
                    out[static_cast<std::size_t>(k * lbp_bins + c)] += 1;
                const float d = lbp_deviation_maps[static_cast<std::size_t>(k)].at<float>(y + hist_radius, x + hist_radius);
                // A deviation at or above the range counts in the last bin.
                int bin = static_cast<int>(d / deviation_step);
                // With a range of 120 and 10 bins the step is 12: a deviation of 30 falls into bin
                // 2, and 150 would give 12 and is held at 9.
                bin = std::clamp(bin, 0, deviation_bins - 1);
                out[static_cast<std::size_t>(M * lbp_bins + k * deviation_bins + bin)] += 1;
            }
        }
    }
    // An empty superpixel would lead to a division by zero below, so its label, box and label
    // values are printed before the throw.
    if (N == 0) {
        std::cout << index << " (" << rect_in.x << ", " << rect_in.y << ", " << rect_in.width << ", "
                  << rect_in.height << ")" << std::endl
                  << label_matrix(rect) << std::endl;
        throw std::runtime_error("Error! No pixels in superpixel!");
    }
    std::size_t position = static_cast<std::size_t>(lbp_feature_count);
    if (level_count > 0) {
        const std::size_t s3 = position;
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            const int* labels = label_matrix.ptr<int>(y);
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                if (labels[x] != index)
                    continue;
                for (int l = 0; l < level_count; ++l) {
                    // The row adds the top border, the start of level l and y; the column needs
                    // only the border, as all levels share the same columns.
                    const cv::Vec2b uv = orientation_pyramid.at<cv::Vec2b>(pyramid_border + l * level_height + y,
                                                                           pyramid_border + x);
                    // The bytes hold signed differences: a stored 250 means -6, which lands at
                    // table index 122 after 128 is added.
                    const int u = static_cast<schar>(uv[0]);
                    const int v = static_cast<schar>(uv[1]);
                    const cv::Vec2b entry = orientation_table.at<cv::Vec2b>(v + 128, u + 128);
                    // Each pixel votes with its gradient magnitude instead of 1, so strong edges
                    // weigh more and flat areas add nothing.
                    out[s3 + static_cast<std::size_t>(l * orientation_bins + entry[0])] += entry[1];
                }
            }
        }
        position += static_cast<std::size_t>(level_count * orientation_bins);
    }
    if (use_lab_histogram) {
        const std::size_t s4 = position;
        // With 10 bins the step is 25.6, and the highest value 255 gives 9.96, which is cut to the
        // last bin, 9.
        const float step = 256.0f / static_cast<float>(lab_bins);
        double bgr_sum[3] = {0, 0, 0};
        double hsv_sum[3] = {0, 0, 0};
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            const int* labels = label_matrix.ptr<int>(y);
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                if (labels[x] != index)
                    continue;
                const cv::Vec3b p = lab.at<cv::Vec3b>(y, x);
                const int ia = static_cast<int>(static_cast<float>(p[1]) / step);
                const int ib = static_cast<int>(static_cast<float>(p[2]) / step);
                // The second Lab channel runs fastest: with 10 bins, ia = 3 and ib = 4 address
                // entry 43 of the block. region_colour_histogram uses the same order.
                out[s4 + static_cast<std::size_t>(ib * lab_bins + ia)] += 1;
                if (!bgr.empty()) {
                    const cv::Vec3b q = bgr.at<cv::Vec3b>(y, x);
                    for (int c = 0; c < 3; ++c)
                        bgr_sum[c] += q[c];
                }
                if (!hsv.empty()) {
                    const cv::Vec3b q = hsv.at<cv::Vec3b>(y, x);
                    for (int c = 0; c < 3; ++c)
                        hsv_sum[c] += q[c];
                }
            }
        }
        position += static_cast<std::size_t>(lab_bins * lab_bins);
        if (!bgr.empty()) {
            for (int c = 0; c < 3; ++c)
                out[position + static_cast<std::size_t>(c)] = static_cast<float>(bgr_sum[c]);
            position += 3;
        }
        if (!hsv.empty()) {
            for (int c = 0; c < 3; ++c)
                out[position + static_cast<std::size_t>(c)] = static_cast<float>(hsv_sum[c]);
            position += 3;
        }
    }
    // This matrix header shares the memory of out, and since type and size stay the same,
    // convertTo scales the vector in place.
    cv::Mat column(static_cast<int>(out.size()), 1, CV_32FC1, out.data());
    // Has to come before the offsets and the pixel count are written, because those are stored
    // unscaled.
    column.convertTo(column, CV_32FC1, 1.0 / N);
    if (use_offsets) {
        // The distance runs from the centre of the given box to the reference point: a reference x
        // of 100 and a box at 40 with width 21 give 100 - (40 + 10) = 50. The unclipped box is
        // used here.
        out[position] = static_cast<float>(reference_point.x - (rect_in.x + rect_in.width / 2));
        out[position + 1] = static_cast<float>(reference_point.y - (rect_in.y + rect_in.height / 2));
        position += 2;
    }
    out[position] = static_cast<float>(N);
}

namespace {

// Calls visit(x, y) for every pixel of the rectangle (clipped to the label matrix) that
// carries the label, column by column (the order the region sums are taken in); returns
// how many there were.
template <class Visit>
int64_t for_region(const cv::Mat& label_matrix, int label, const cv::Rect& rect, Visit visit)
{
    CV_Assert(label_matrix.type() == CV_32SC1);
    const cv::Rect inside = rect & cv::Rect(0, 0, label_matrix.cols, label_matrix.rows);
    int64_t count = 0;
    // The order is more than style: floating-point sums depend on the order of their terms, so
    // swapping the loops could change the last digits of region_mean_colour.
    for (int x = inside.x; x < inside.x + inside.width; ++x)
        for (int y = inside.y; y < inside.y + inside.height; ++y)
            if (label_matrix.at<int>(y, x) == label) {
                visit(x, y);
                ++count;
            }
    return count;
}

void divide_by(std::vector<float>& values, int64_t count)
{
    // An empty region keeps its zeros instead of becoming NaN. Here, unlike in
    // superpixel_features, that is not an error.
    if (count == 0)
        return;
    const double scale = 1.0 / static_cast<double>(count);
    for (float& v : values)
        v = static_cast<float>(v * scale);
}

} // namespace

// The mean Lab colour of a region with each channel scaled to 0-1: a region whose first channel is
// 51 throughout gives 0.2. A region without pixels gives three zeros.
std::vector<float> SuperpixelFeatureMaps::region_mean_colour(const cv::Mat& label_matrix, int label,
                                                             const cv::Rect& rect) const
{
    double sums[3] = {0.0, 0.0, 0.0};
    const int64_t count = for_region(label_matrix, label, rect & cv::Rect(0, 0, width, height), [&](int x, int y) {
        const cv::Vec3b& p = lab.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c)
            sums[c] += p[c] * (1.0 / 255.0);
    });
    std::vector<float> mean(3, 0.0f);
    if (count > 0)
        for (int c = 0; c < 3; ++c)
            mean[static_cast<std::size_t>(c)] = static_cast<float>(sums[c] * (1.0 / static_cast<double>(count)));
    return mean;
}

// A two-dimensional histogram over the last two Lab channels, divided by the pixel count so that
// regions of different size can be compared. The number of bins is independent of lab_bins.
std::vector<float> SuperpixelFeatureMaps::region_colour_histogram(const cv::Mat& label_matrix, int label,
                                                                  const cv::Rect& rect, int bins) const
{
    // A bin count that cannot be used gives an empty vector, not an exception, so callers can tell
    // it from a region without pixels, which gives bins * bins zeros.
    if (bins < 1 || bins > 256)
        return {};
    std::vector<float> histogram(static_cast<std::size_t>(bins * bins), 0.0f);
    const float step = 256.0f / static_cast<float>(bins);
    const int64_t count = for_region(label_matrix, label, rect & cv::Rect(0, 0, width, height), [&](int x, int y) {
        const cv::Vec3b& p = lab.at<cv::Vec3b>(y, x);
        // The minimum holds the index in range even if rounding of the quotient reached bins.
        const int a = std::min(bins - 1, static_cast<int>(static_cast<float>(p[1]) / step));
        const int b = std::min(bins - 1, static_cast<int>(static_cast<float>(p[2]) / step));
        histogram[static_cast<std::size_t>(a + bins * b)] += 1.0f;
    });
    divide_by(histogram, count);
    return histogram;
}

std::vector<float> SuperpixelFeatureMaps::region_lbp_histogram(const cv::Mat& label_matrix, int label,
                                                               const cv::Rect& rect) const
{
    std::vector<float> histogram(static_cast<std::size_t>(std::max(lbp_bins, 0)), 0.0f);
    // Only the first code map is used, even when the options produce several channels or scales.
    // Without maps the histogram holds nothing but zeros.
    const cv::Mat* codes = lbp_code_maps.empty() ? nullptr : &lbp_code_maps[0];
    const int r = hist_radius;
    const int64_t count = for_region(label_matrix, label, rect & cv::Rect(0, 0, width, height), [&](int x, int y) {
        if (codes == nullptr)
            return;
        const int code = codes->type() == CV_8UC1 ? codes->at<uchar>(y + r, x + r)
                                                  : static_cast<int>(codes->at<float>(y + r, x + r));
        // Codes outside the histogram are skipped but still counted in the divisor.
        if (code >= 0 && code < static_cast<int>(histogram.size()))
            histogram[static_cast<std::size_t>(code)] += 1.0f;
    });
    divide_by(histogram, count);
    return histogram;
}

// Length of the vector built by pixel_feature_vector. Lab adds 3 plain values here, not the
// lab_bins * lab_bins histogram of the superpixel vector.
int SuperpixelFeatureMaps::pixel_feature_count() const
{
    return lbp_feature_count + (use_offsets ? 2 : 0) + (bgr.empty() ? 0 : 3) + (hsv.empty() ? 0 : 3)
           + (use_lab_histogram ? 3 : 0);
}

void SuperpixelFeatureMaps::pixel_feature_vector(std::vector<float>& out, int x, int y) const
{
    out.clear();
    // A position outside the image yields an empty vector, so callers have to check the length
    // before reading.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    out.reserve(static_cast<std::size_t>(pixel_feature_count()));
    // The window of side 2r centred on the pixel, which sits at (x + r, y + r) in the
    // bordered maps.
    const cv::Rect window(x, y, 2 * hist_radius, 2 * hist_radius);
    // Appends exactly bins raw counts, not divided by the window area. Codes and deviations
    // alternate map by map here, whereas superpixel_features puts all code histograms before the
    // deviation histograms.
    auto append_histogram = [&](const cv::Mat& map, int bins, float top) {
        std::vector<float> counts(static_cast<std::size_t>(bins), 0.0f);
        // With hist_radius 0 the window is empty. The zeros are still appended, so the vector
        // keeps the length given by pixel_feature_count.
        if (window.area() > 0) {
            const cv::Mat part = map(window);
            cv::Mat histogram;
            const int channels[] = {0};
            const int sizes[] = {bins};
            const float range[] = {0.0f, top};
            const float* ranges[] = {range};
            // The upper bound of the range is exclusive, so a deviation of deviation_max or more
            // is left out, while superpixel_features counts it in the last bin.
            cv::calcHist(&part, 1, channels, cv::Mat(), histogram, 1, sizes, ranges, true, false);
            for (int b = 0; b < bins; ++b)
                counts[static_cast<std::size_t>(b)] = histogram.at<float>(b);
        }
        out.insert(out.end(), counts.begin(), counts.end());
    };
    for (std::size_t k = 0; k < lbp_code_maps.size(); ++k) {
        append_histogram(lbp_code_maps[k], lbp_bins, static_cast<float>(lbp_bins));
        append_histogram(lbp_deviation_maps[k], deviation_bins, deviation_max);
    }
    // Measured from the pixel itself: a reference at x = 100 and a pixel at x = 70 give 30.
    if (use_offsets) {
        out.push_back(static_cast<float>(reference_point.x - x));
        out.push_back(static_cast<float>(reference_point.y - y));
    }
    // The order is BGR, HSV, Lab. Planes that were not requested are empty matrices or, for Lab, a
    // null pointer, and add nothing.
    for (const cv::Mat* colours : {&bgr, &hsv, use_lab_histogram ? &lab : nullptr}) {
        if (colours == nullptr || colours->empty())
            continue;
        const cv::Vec3b& p = colours->at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c)
            out.push_back(static_cast<float>(p[c]));
    }
}

// Changes the border of the existing maps without computing the patterns again. It modifies the
// object, so no other thread may be reading it meanwhile.
void SuperpixelFeatureMaps::set_histogram_radius(int r)
{
    CV_Assert(r >= 0);
    const auto change = [&](std::vector<cv::Mat>& maps) {
        for (cv::Mat& map : maps) {
            if (r > hist_radius) {
                // Only the difference is added: going from 5 to 8 pads 3 on each side. As the
                // border repeats the edge values, the result equals padding the bare map by 8.
                const int grow = r - hist_radius;
                cv::Mat padded;
                cv::copyMakeBorder(map, padded, grow, grow, grow, grow, cv::BORDER_REPLICATE);
                map = padded;
            } else if (r < hist_radius) {
                const int cut = hist_radius - r;
                // Going from 8 to 5 cuts 3 from each side. The clone lets the larger buffer be
                // released instead of being kept alive by a view.
                map = map(cv::Rect(cut, cut, map.cols - 2 * cut, map.rows - 2 * cut)).clone();
            }
        }
    };
    change(lbp_code_maps);
    change(lbp_deviation_maps);
    // Updated last, because both calls of change compute their difference from the old radius.
    hist_radius = r;
}

namespace {

template <class T>
void batch(std::vector<std::vector<T>>& rows, const SuperpixelFeatureMaps& maps, const cv::Mat& label_matrix,
           const std::vector<cv::Rect>& rects)
{
    const auto count = static_cast<long>(rects.size());
    // All rows get their full length before the loop, so each iteration writes only its own row
    // and needs no lock.
    rows.assign(rects.size(), std::vector<T>(static_cast<std::size_t>(maps.feature_count()), T(0)));
    std::exception_ptr failure;
#pragma omp parallel for schedule(static) if (count >= parallel_superpixels)
    for (long k = 0; k < count; ++k) {
        // An exception must not leave an OpenMP parallel region, or the program ends. It is caught
        // inside the iteration and kept for the calling thread.
        try {
            std::vector<float> vector;
            // The position in rects doubles as the label: rects[k] has to be the box of superpixel
            // k, and labels have to run from 0 without gaps.
            maps.superpixel_features(vector, label_matrix, static_cast<int>(k), rects[static_cast<std::size_t>(k)]);
            std::vector<T>& row = rows[static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < vector.size(); ++i)
                row[i] = static_cast<T>(vector[i]);
        } catch (...) {
#pragma omp critical(superpixel_feature_failure)
            // One failure is kept and later ones are dropped. The remaining iterations still run,
            // so rows may be partly filled when the exception is thrown again.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void all_superpixel_features(std::vector<std::vector<float>>& rows, const SuperpixelFeatureMaps& maps,
                             const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects)
{
    batch(rows, maps, label_matrix, rects);
}

// The features are computed as floats and then widened, so this variant changes the element type
// but adds no precision.
void all_superpixel_features_double(std::vector<std::vector<double>>& rows, const SuperpixelFeatureMaps& maps,
                                    const cv::Mat& label_matrix, const std::vector<cv::Rect>& rects)
{
    batch(rows, maps, label_matrix, rects);
}

void image_superpixel_features(std::vector<std::vector<float>>& rows, const cv::Mat& image,
                               cv::Point reference_point, const cv::Mat& label_matrix,
                               const std::vector<cv::Rect>& rects, const FeatureOptions& options)
{
    // Builds all maps for one call. When several label matrices belong to the same image,
    // constructing the maps once and calling all_superpixel_features avoids repeating that work.
    const SuperpixelFeatureMaps maps(image, options, reference_point, true);
    all_superpixel_features(rows, maps, label_matrix, rects);
}

void image_superpixel_features_double(std::vector<std::vector<double>>& rows, const cv::Mat& image,
                                      cv::Point reference_point, const cv::Mat& label_matrix,
                                      const std::vector<cv::Rect>& rects, const FeatureOptions& options)
{
    const SuperpixelFeatureMaps maps(image, options, reference_point, true);
    all_superpixel_features_double(rows, maps, label_matrix, rects);
}
