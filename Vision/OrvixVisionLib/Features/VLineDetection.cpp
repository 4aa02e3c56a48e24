/*
 * Finds straight lines as elongated groups of edge pixels with similar gradient orientation, and
 * joins segments that continue each other. Detection blurs the image, derives an edge mask and
 * orientations, sorts the edge pixels into orientation bins, then takes connected regions bin by
 * bin and fits an axis to those that pass the size and elongation tests. The label image doubles
 * as working state: a pixel claimed by one line is withheld from the bins that follow. Merging is
 * a separate step that works on segments alone and can be run on the detected ones.
 */
#include "Vision/OrvixVisionLib/Features/VLineDetection.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/GaussianSmoother.h"
#include "Vision/OrvixVisionLib/Features/VCannyEdgeFilter.h"
#include "Vision/OrvixVisionLib/Features/VGradientMagnitude.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VProjLineSegment2D.h"
#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

constexpr double kTwoPi = 6.283185307179586;

VPoint2D normalised(const VPoint2D& p)
{
    // A zero vector has no direction and comes back as zero, which avoids dividing by zero.
    const double n = std::sqrt(p.x * p.x + p.y * p.y);
    return n > 0.0 ? VPoint2D(p.x / n, p.y / n) : VPoint2D(0.0, 0.0);
}

double dot(const VPoint2D& a, const VPoint2D& b)
{
    return a.x * b.x + a.y * b.y;
}

double distance(const VPoint2D& a, const VPoint2D& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

} // namespace

int VLineDetection::inq_orientation_bin(double theta, int no_bins)
{
    // Truncating and adding 1 for a remainder rounds up. With 8 bins, angle 0 gives 0.5 and so bin
    // 1, a quarter turn gives 2.5 and so bin 3, and an angle just below a full turn gives almost
    // 8.5, so 9, which wraps to bin 1. Bin 1 is therefore centred on angle 0 and has no break
    // there.
    const double v = no_bins * theta / kTwoPi + 0.5;
    double c = std::trunc(v);
    if (v - c > 0.0)
        c += 1.0;
    return static_cast<int>(c) % no_bins;
}

VArrayInt& VLineDetection::detect_lines(VLineDetectionParams& params, VArrayInt& label_image, const VArray& image,
                                        std::vector<VLineSegment2D>* lines,
                                        std::vector<VProjLineSegment2D>* projective_lines)
{
    if (lines && !lines->empty()) {
        report_diagnostic("VLineDetection::detect_lines -- lines vector is not empty. Emptying it...\n");
        lines->clear();
    }
    if (projective_lines && !projective_lines->empty()) {
        report_diagnostic("VLineDetection::detect_lines -- projective_lines vector is not empty. Emptying it...\n");
        projective_lines->clear();
    }
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    label_image = VArrayInt(rows, cols);
    // By now the output vectors are empty and label_image has its size, so an early return still
    // leaves consistent results.
    if (image.is_empty() || params.no_orientation_bins < 1)
        return label_image;
    // A 640 x 480 image has a diagonal of 800, giving 16 pixels. As the result replaces the -1,
    // later calls with the same params keep 16 whatever their image size.
    if (params.min_region_pixels == -1)
        params.min_region_pixels = static_cast<int>(0.02 * std::sqrt(double(cols) * cols + double(rows) * rows));

    GaussianSmoother blur;
    blur.sigma = params.smoothing_sigma;
    blur.kernel_size = params.smoothing_size;
    VArray orientation;
    VArray mask;
    if (params.magnitude_threshold == 0.0) {
        const VArray grey = image.inq_no_layers() == 1 ? image : image.inq_rgb_to_gray();
        const VArray blurred = blur.smooth(grey);
        // Only the orientation is needed here, so the returned magnitude is dropped; Canny finds
        // the edges itself.
        compute_gradient_magnitude_orientation(blurred, orientation, false);
        VCannyEdgeFilter canny(params.canny_low);
        canny.threshold_ratio = params.canny_ratio;
        mask = canny.apply(blurred);
    } else {
        const VArray blurred = blur.smooth(image);
        const VArray magnitude = compute_gradient_magnitude_orientation(blurred, orientation, false);
        mask = VArray(rows, cols);
        for (int i = 0; i < rows * cols; ++i)
            mask(i) = magnitude(i) > params.magnitude_threshold ? 1.0 : 0.0;
    }
    // The loops below index both arrays by pixel number up to rows * cols, so each must hold
    // exactly one value per pixel.
    if (mask.inq_no_elements() != rows * cols || orientation.inq_no_elements() != rows * cols)
        return label_image;

    const int n = params.no_orientation_bins;
    const int pixels = rows * cols;
    // One bin per pixel, with -1 for pixels that are not edges. Each iteration writes only its own
    // element, so the loop can run in parallel.
    std::vector<int> bins(static_cast<std::size_t>(pixels));
#pragma omp parallel for schedule(static)
    for (int i = 0; i < pixels; ++i)
        bins[static_cast<std::size_t>(i)] = mask(i) >= 1.0 ? inq_orientation_bin(orientation(i), n) : -1;

    int* labels = label_image.inq_ptr(0);
    int line_count = 0;
    VArray candidates(rows, cols);
    // Each bin is taken with both neighbours, so a line whose orientations straddle a bin boundary
    // is not split; with 8 bins, bin 0 is grouped with 7 and 1. Lower bins choose first, and
    // pixels of rejected regions stay unlabelled and can be tried again with the next bin.
    for (int b = 0; b < n; ++b) {
        const int b_next = (b + 1) % n, b_prev = (b - 1 + n) % n;
#pragma omp parallel for schedule(static)
        for (int i = 0; i < pixels; ++i) {
            const int k = bins[static_cast<std::size_t>(i)];
            candidates(i) = labels[i] == 0 && k >= 0 && (k == b || k == b_next || k == b_prev) ? 1.0 : 0.0;
        }
        int count = 0;
        const VArrayInt components = connected_components(candidates, false, &count);
        if (count <= 0)
            continue;
        // Component numbers start at 1, so slot 0 stays unused.
        std::vector<std::vector<int>> members(static_cast<std::size_t>(count) + 1);
        for (int i = 0; i < pixels; ++i) {
            const int label = *components.inq_ptr(i);
            if (label > 0 && label <= count)
                members[static_cast<std::size_t>(label)].push_back(i);
        }
        for (int k = 1; k <= count; ++k) {
            const std::vector<int>& m = members[static_cast<std::size_t>(k)];
            // The test for an empty region matters when min_region_pixels is 0 or less, as the
            // means below divide by the size.
            if (static_cast<int>(m.size()) < params.min_region_pixels || m.empty())
                continue;
            int x_min = cols, x_max = -1, y_min = rows, y_max = -1;
            double mx = 0.0, my = 0.0;
            for (int p : m) {
                // Pixels are numbered row by row: with 640 columns, pixel 1290 is x 10, y 2.
                const int x = p % cols, y = p / cols;
                x_min = std::min(x_min, x);
                x_max = std::max(x_max, x);
                y_min = std::min(y_min, y);
                y_max = std::max(y_max, y);
                mx += x;
                my += y;
            }
            mx /= static_cast<double>(m.size());
            my /= static_cast<double>(m.size());
            double sxx = 0.0, sxy = 0.0, syy = 0.0;
            for (int p : m) {
                const double dx = p % cols - mx, dy = p / cols - my;
                sxx += dx * dx;
                sxy += dx * dy;
                syy += dy * dy;
            }
            Eigen::Matrix2d scatter;
            scatter << sxx, sxy, sxy, syy;
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(scatter);
            // Eigen sorts the eigenvalues in increasing order, so index 1 is the spread along the
            // main axis and index 0 the spread across it.
            const double l1 = solver.eigenvalues()(1), l2 = solver.eigenvalues()(0);
            // A region exactly one pixel wide along a row has no spread across it and gets 1e6
            // instead of a division by zero. For a filled strip of length L and width w the ratio
            // is (L * L - 1) / (w * w - 1): at width 2, length 40 gives 533 and passes the default
            // of 400, while length 30 gives about 300 and fails.
            const double ratio = l2 > 0.0 ? l1 / l2 : 1e6;
            if (ratio < params.min_eigen_ratio)
                continue;
            // Counted only after all tests, so line k in label_image is element k - 1 of the
            // output vectors.
            ++line_count;
            for (int p : m)
                labels[p] = line_count;
            if (!lines && !projective_lines)
                continue;
            const double dx = solver.eigenvectors()(0, 1), dy = solver.eigenvectors()(1, 1);
            // A box 30 wide and 40 high gives length 50, laid out as 25 to each side of the mean
            // pixel position.
            const double length = std::sqrt(double(x_max - x_min) * (x_max - x_min) + double(y_max - y_min) * (y_max - y_min));
            const double theta = std::atan2(dy, dx);
            const VPoint2D p1(mx - 0.5 * length * std::cos(theta), my - 0.5 * length * std::sin(theta));
            const VPoint2D p2(mx + 0.5 * length * std::cos(theta), my + 0.5 * length * std::sin(theta));
            if (lines)
                lines->emplace_back(p1, p2);
            if (projective_lines)
                projective_lines->emplace_back(VProjPoint2D(p1.x, p1.y, 1.0), VProjPoint2D(p2.x, p2.y, 1.0));
        }
    }
    return label_image;
}

// Greedy joining: the front segment is removed from the list, absorbs the matching ones among the
// rest in a single pass, and goes to the result. The input stays untouched, and the outcome can
// depend on its order.
std::vector<VLineSegment2D> merge_line_segments(const std::vector<VLineSegment2D>& segments, double max_gap,
                                                double max_angle)
{
    const double c = std::cos(max_angle);
    std::vector<VLineSegment2D> work(segments);
    std::vector<VLineSegment2D> result;
    while (!work.empty()) {
        VLineSegment2D s = work.front();
        work.erase(work.begin());
        // The direction and the two ends are taken once per front segment. Growing s moves its
        // ends along u only, so u remains its direction.
        const VPoint2D u = normalised(VPoint2D(s.inq_point_2().x - s.inq_point_1().x, s.inq_point_2().y - s.inq_point_1().y));
        const VPoint2D e[2] = {s.inq_point_1(), s.inq_point_2()};
        std::size_t i = 0;
        while (i < work.size()) {
            const VLineSegment2D& t = work[i];
            const VPoint2D t1 = t.inq_point_1(), t2 = t.inq_point_2();
            // b becomes the smallest absolute cosine between u and the four lines joining an end
            // of s to an end of t, and g the shortest of those four distances. Using the joining
            // lines rejects a parallel segment set off to the side, and the absolute value makes
            // the order of t's ends irrelevant.
            double b = 1.0, g = 1e10;
            for (const VPoint2D& end : e) {
                b = std::min(b, std::abs(dot(u, normalised(VPoint2D(end.x - t1.x, end.y - t1.y)))));
                b = std::min(b, std::abs(dot(u, normalised(VPoint2D(end.x - t2.x, end.y - t2.y)))));
                g = std::min(g, std::min(distance(end, t1), distance(end, t2)));
            }
            // The cosine falls as the angle grows, so b above c means an angle below max_angle.
            if (b > c && g < max_gap) {
                const VPoint2D p = s.inq_point_1();
                const double len = s.inq_length();
                // Positions along s, 0 at its first end and 1 at its second. For s from (0, 0) to
                // (10, 0) and t from (12, 0) to (20, 0) they are 1.2 and 2, so the second end
                // moves to (20, 0). A t that projects inside s is absorbed without changing it.
                const double r1 = s.inq_projection_param(t1), r2 = s.inq_projection_param(t2);
                const double h = std::min(r1, r2), l = std::max(r1, r2);
                VPoint2D first = s.inq_point_1(), second = s.inq_point_2();
                if (h < 0.0)
                    first = VPoint2D(p.x + u.x * h * len, p.y + u.y * h * len);
                if (l > 1.0)
                    second = VPoint2D(p.x + u.x * l * len, p.y + u.y * l * len);
                s.set(first, second);
                // The next segment slides into place i, so i must not advance.
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        result.push_back(s);
    }
    return result;
}

} // namespace OrvixVisionLib
