/*
 * Smooths a score map and reduces it to one main region plus those that resemble it.
 * select_regions works on contours: it numbers the large enough outer ones in a label matrix,
 * picks the best by score, then compares the colour and texture of the others with it through
 * region_lbp_and_colour. Results are built in local matrices and assigned last, so destination and
 * source may be the same matrix.
 */
#include "SkinHairFinder/Segmenter/RegionSelection.h"

#include "SkinHairFinder/Segmenter/SuperpixelFeatureMaps.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

void postprocess_score_map(cv::Mat& destination, const cv::Mat& source, int median_aperture, int close_size,
                           int close_iterations)
{
    if (median_aperture > 1 && median_aperture % 2 == 0)
        throw std::invalid_argument("postprocess_score_map: even median aperture");
    // The copy gives the in-place filters their own buffer, so neither `source` nor another header
    // sharing its pixels changes.
    cv::Mat result = source.clone();
    if (median_aperture > 0)
        cv::medianBlur(result, result, median_aperture);
    if (close_size > 0)
        cv::morphologyEx(result, result, cv::MORPH_CLOSE, disc_kernel(close_size), cv::Point(-1, -1), close_iterations,
                         cv::BORDER_REPLICATE, cv::morphologyDefaultBorderValue());
    destination = result;
}

cv::Mat disc_kernel(int size)
{
    // An odd side gives the disc a centre pixel: size 4 becomes n = 5, with centre (2, 2) and
    // radius 2.
    const int n = size % 2 != 0 ? size : size + 1;
    cv::Mat kernel = cv::Mat::zeros(n, n, CV_8UC1);
    cv::circle(kernel, cv::Point((n - 1) / 2, (n - 1) / 2), (n - 1) / 2, cv::Scalar(1), cv::FILLED, cv::LINE_8, 0);
    return kernel;
}

void region_lbp_and_colour(const SuperpixelFeatureMaps& maps, std::vector<float>& lbp_histogram,
                           std::vector<float>& mean_colour, const cv::Mat& label_matrix, int label,
                           const cv::Rect& rect)
{
    lbp_histogram = maps.region_lbp_histogram(label_matrix, label, rect);
    mean_colour = maps.region_mean_colour(label_matrix, label, rect);
}

void select_regions(cv::Mat& destination, const cv::Mat& source, const SuperpixelFeatureMaps& maps,
                    double max_colour_distance, double max_lbp_distance, float min_area, const cv::Point& reference,
                    bool skin)
{
    cv::Mat labels = cv::Mat::zeros(source.size(), CV_32SC1);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // RETR_CCOMP gives two levels, outer contours and their holes. A hierarchy entry holds next,
    // previous, first child and parent, in that order, so a parent of -1 marks an outer contour.
    cv::findContours(source.clone(), contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty()) {
        destination = source.clone();
        return;
    }

    struct Region
    {
        int label;
        cv::Rect rect;
        int contour;
    };
    std::vector<Region> regions;
    const cv::Point2f reference_f(static_cast<float>(reference.x), static_cast<float>(reference.y));
    double best_score = -std::numeric_limits<double>::max();
    int best = -1; // index into regions
    for (int i = 0; i < static_cast<int>(contours.size()); ++i) {
        if (hierarchy[static_cast<std::size_t>(i)][3] != -1)
            continue;
        const double area = cv::contourArea(contours[static_cast<std::size_t>(i)]);
        if (min_area > area)
            continue;
        double score = area;
        if (skin) {
            // The signed distance is positive inside the contour and negative outside, hence fabs:
            // only closeness to the outline counts. An area of 5000 at distance 50 scores 100 and
            // loses to an area of 900 at distance 5, which scores 180.
            const double d = cv::pointPolygonTest(contours[static_cast<std::size_t>(i)], reference_f, true);
            score = area * (1.0 / std::fabs(d));
        }
        // Labels start at 1 because 0 is the background of `labels`; label k belongs to regions[k
        // - 1].
        const int label = static_cast<int>(regions.size()) + 1;
        regions.push_back({label, cv::boundingRect(contours[static_cast<std::size_t>(i)]), i});
        // Drawing all levels leaves the holes unlabelled, so their pixels do not enter the
        // region's colour and histogram.
        cv::drawContours(labels, contours, i, cv::Scalar(label), cv::FILLED, cv::LINE_8, hierarchy, INT_MAX);
        if (score > best_score) {
            best_score = score;
            best = static_cast<int>(regions.size()) - 1;
        }
    }
    if (best < 0) {
        destination = source.clone();
        return;
    }

    cv::Mat result = cv::Mat::zeros(source.size(), CV_8UC1);
    const Region& kept = regions[static_cast<std::size_t>(best)];
    std::vector<float> kept_lbp, kept_colour;
    region_lbp_and_colour(maps, kept_lbp, kept_colour, labels, kept.label, kept.rect);
    cv::drawContours(result, contours, kept.contour, cv::Scalar(255), cv::FILLED, cv::LINE_8, hierarchy, INT_MAX);

    // Walks the holes from the first child along the next links. A test result below 0 means the
    // reference lies outside the hole; a hole that contains it or has it on its edge stays open.
    if (!skin)
        for (int hole = hierarchy[static_cast<std::size_t>(kept.contour)][2]; hole >= 0;
             hole = hierarchy[static_cast<std::size_t>(hole)][0])
            if (cv::pointPolygonTest(contours[static_cast<std::size_t>(hole)], reference_f, false) < 0)
                cv::drawContours(result, contours, hole, cv::Scalar(255), cv::FILLED, cv::LINE_8, hierarchy, 0);

    for (const Region& region : regions) {
        if (region.label == kept.label)
            continue;
        std::vector<float> lbp, colour;
        region_lbp_and_colour(maps, lbp, colour, labels, region.label, region.rect);
        const double colour_distance = cv::norm(cv::Mat(colour), cv::Mat(kept_colour), cv::NORM_L2);
        // An empty histogram counts as distance 0, which leaves the decision to colour alone.
        const double lbp_distance = lbp.empty() ? 0.0 : cv::norm(cv::Mat(lbp), cv::Mat(kept_lbp), cv::NORM_L2);
        // Level 0 draws just the outer contour, so an added region is filled including its holes,
        // unlike the kept one.
        if (colour_distance <= max_colour_distance && lbp_distance <= max_lbp_distance)
            cv::drawContours(result, contours, region.contour, cv::Scalar(255), cv::FILLED, cv::LINE_8, hierarchy, 0);
    }
    destination = result;
}
