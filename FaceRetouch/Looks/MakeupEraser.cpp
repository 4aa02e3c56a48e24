/*
 * Lowers the alpha of makeup frames along the lips, either outside the outer contours or between
 * the inner ones. Each entry function checks its index lists against the point count, turns the
 * flat x, y vector into points and builds an outline of indices into them. Frame, points and
 * outline then go to an eraser, whose per-pixel step turns a weight into a new alpha and leaves
 * the three colour bytes as they are.
 */
#include "FaceRetouch/Looks/MakeupEraser.h"

#include <cmath>

#include "FaceRetouch/Looks/MakeupLayer.h"
#include "Utility/Maths/ZVector.h"

namespace {

constexpr int CURVE_POINTS = 7;
constexpr int REFINED_POINTS = 2 * CURVE_POINTS - 1;

bool indices_fit(const std::vector<int>& list, int count, int point_count)
{
    if (int(list.size()) < count)
        return false;
    for (int k = 0; k < count; ++k)
        if (list[size_t(k)] < 0 || list[size_t(k)] >= point_count)
            return false;
    return true;
}

std::vector<ZDoublePoint> to_points(const ZVector& v)
{
    std::vector<ZDoublePoint> points(size_t(v.inq_count() / 2));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = ZDoublePoint(v[int(2 * i)], v[int(2 * i + 1)]);
    return points;
}

// A point between the refined positions k - 1 and k + 1 from the four neighbours at
// k - 3, k - 1, k + 1, k + 3 (clamped to the curve): each partial sum is taken to an
// integer before the next term, the total divided by the weights' sum.
double interpolate(const double* values, int k, const int weights[4], int divisor)
{
    const int at[4] = {k - 3, k - 1, k + 1, k + 3};
    int sum = 0;
    for (int i = 0; i < 4; ++i) {
        // k is odd, so the neighbours are even positions, which hold given points; both clamp
        // ends, 0 and 12, are even too.
        const int j = std::clamp(at[i], 0, REFINED_POINTS - 1);
        // With weights -1, 5, 5, -1 and values 10, 20, 30, 40 the sum runs -10, 90, 240, 200, and
        // 200 / 8 gives 25. The last division is between integers, so a fraction is dropped.
        sum = int(sum + weights[i] * values[j]);
    }
    return double(sum / divisor);
}

}  // namespace

void LipstickErasor::process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&)
{
    // Weights up to 0.8 in size give a c of 1 or more and leave the pixel alone; at 0.9 c is about
    // 0.5, so alpha 200 falls to about 100.
    const double t = (std::fabs(weight) - 0.8) / 0.2;
    const double c = 1.0 - t;
    uint8_t& alpha = pixel_operation_detail::pixel_at(image, x, y)[3];
    if (c <= 0.0)
        alpha = 0;
    else if (c < 1.0)
        alpha = uint8_t(alpha * c);
}

void TeethErasor::process_pixel(ZGeneralPixelMap& image, int x, int y, double weight, double, const PixelScan&)
{
    uint8_t& alpha = pixel_operation_detail::pixel_at(image, x, y)[3];
    alpha = uint8_t((1.0 - weight) * alpha);
}

void erase_outside_lips(const MakeupLayer& layer, ZGeneralPixelMap& frame, const std::vector<MakeupListPair>& mouth_lists)
{
    if (mouth_lists.size() < 2)
        return;
    const int point_count = layer.face_points.inq_count() / 2;
    const std::vector<int>& upper = mouth_lists[0].first;
    const std::vector<int>& lower = mouth_lists[1].second;
    if (!indices_fit(upper, CURVE_POINTS, point_count) || !indices_fit(lower, CURVE_POINTS, point_count))
        return;

    // The points moved below are a copy, so the layer's own face points stay put for its next
    // frame.
    std::vector<ZDoublePoint> points = to_points(layer.face_points);
    // Push each contour point one unit away from the rectangle's centre (half as far
    // sideways); a point at the centre has no direction and stays.
    const int half_w = layer.rect.inq_width() / 2;
    // The centre is half the size, without the rectangle's left and top, so the points have to be
    // relative to its corner.
    const int half_h = layer.rect.inq_height() / 2;
    for (const std::vector<int>* list : {&upper, &lower}) {
        for (int k = 0; k < CURVE_POINTS; ++k) {
            ZDoublePoint& p = points[size_t((*list)[size_t(k)])];
            const double dx = p.x - half_w, dy = p.y - half_h;
            const double length = std::sqrt(dx * dx + dy * dy);
            if (!(length > 0.0))
                continue;
            // With a unit of 4 and an offset of (3, 4) the length is 5 and s is 0.8, so the point
            // moves by (1.2, 3.2).
            const double s = layer.unit / length;
            p.x += 0.5 * dx * s;
            p.y += dy * s;
        }
    }

    PixelOutline outline;
    outline.first.resize(REFINED_POINTS);
    outline.second.resize(REFINED_POINTS);
    const int weights_a[4] = {-1, 5, 5, -1};
    const int weights_b[4] = {-1, 4, 4, -1};
    struct Curve
    {
        const std::vector<int>* list;
        std::vector<uint32_t>* refined;
        const int* weights;
        int divisor;
    };
    const Curve curves[2] = {{&upper, &outline.first, weights_a, 8}, {&lower, &outline.second, weights_b, 6}};
    for (const Curve& curve : curves) {
        double xs[REFINED_POINTS] = {}, ys[REFINED_POINTS] = {};
        for (int k = 0; k < CURVE_POINTS; ++k) {
            const int index = (*curve.list)[size_t(k)];
            (*curve.refined)[size_t(2 * k)] = uint32_t(index);
            xs[2 * k] = points[size_t(index)].x;
            ys[2 * k] = points[size_t(index)].y;
        }
        // Needs all even slots filled, because a step reads up to two given points ahead. New
        // points go to the end of the vector, so the existing indices keep their meaning.
        for (int k = 1; k < REFINED_POINTS; k += 2) {
            (*curve.refined)[size_t(k)] = uint32_t(points.size());
            points.emplace_back(interpolate(xs, k, curve.weights, curve.divisor),
                                interpolate(ys, k, curve.weights, curve.divisor));
        }
    }
    LipstickErasor erasor;
    erasor.apply(frame, 0, 0, frame.width, frame.height, points, outline, REFINED_POINTS, 0, 0.0, 0.0, 0);
}

void erase_teeth(ZGeneralPixelMap& frame, const ZVector& points, const MakeupListPair& teeth_lists)
{
    const int point_count = points.inq_count() / 2;
    if (!indices_fit(teeth_lists.first, CURVE_POINTS, point_count) ||
        !indices_fit(teeth_lists.second, CURVE_POINTS, point_count))
        return;
    // The teeth curves use the seven points as given, neither pushed outwards nor refined.
    PixelOutline outline;
    for (int k = 0; k < CURVE_POINTS; ++k) {
        outline.first.push_back(uint32_t(teeth_lists.first[size_t(k)]));
        outline.second.push_back(uint32_t(teeth_lists.second[size_t(k)]));
    }
    TeethErasor erasor;
    erasor.apply(frame, 0, 0, frame.width, frame.height, to_points(points), outline, CURVE_POINTS, 0, 0.0, 0.0, 0);
}
