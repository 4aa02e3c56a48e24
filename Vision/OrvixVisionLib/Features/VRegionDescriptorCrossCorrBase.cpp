/*
 * Holds the settings of the correlation descriptors and the geometry and scoring they share.
 * Settings arrive through setters, XML or the optimiser's parameter list, and values out of range
 * are reported and not taken over. Training calls draw_rects to fill feature_rects; for each
 * rectangle, window_of then gives the integer window that best_score shifts over the image.
 * input_fits has to pass before scoring, because best_score works on a raw pointer and is told the
 * image size by its caller.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VRegionDescriptorCrossCorrBase::VRegionDescriptorCrossCorrBase()
{
    // The templates have fixed positions in a region of one size, so the size check is switched on
    // from the start.
    fixed_size = true;
}

VRegionDescriptorCrossCorrBase::~VRegionDescriptorCrossCorrBase() = default;

bool VRegionDescriptorCrossCorrBase::init_opt_parameters()
{
    // The list is only ever grown, so entries beyond the sixth survive. update_fom_opt_parameters
    // reads the entries by position, and the order below must match it.
    if (opt_parameters.size() < 6)
        opt_parameters.resize(6);
    opt_parameters[0].SetRange("no_features", 500, 5000, 500);
    opt_parameters[1].SetRange("min_width", 3, 7, 2);
    opt_parameters[2].SetRange("min_height", 3, 7, 2);
    opt_parameters[3].SetRange("max_width", 9, 25, 4);
    opt_parameters[4].SetRange("max_height", 9, 25, 4);
    opt_parameters[5].SetRange("maximise_radius", 0, 5, 1);
    return true;
}

bool VRegionDescriptorCrossCorrBase::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 6) {
        report_diagnostic("VRegionDescriptorCrossCorrBase::update_fom_opt_parameters -- the parameters are not set up\n");
        return false;
    }
    unsigned int value = 0;
    // The values go through the setters, so one out of range is reported and the old setting
    // stays, while the method still returns true.
    opt_parameters[0].GetValue(value);
    set_no_features(value);
    opt_parameters[1].GetValue(value);
    set_min_width(value);
    opt_parameters[2].GetValue(value);
    set_min_height(value);
    // Both maximum sizes follow the height range, as training does.
    opt_parameters[4].GetValue(value);
    // Entry 3, max_width, is not read at all; entry 4 supplies both maxima.
    set_max_width(value);
    set_max_height(value);
    int radius = 0;
    opt_parameters[5].GetValue(radius);
    set_maximise_radius(radius);
    return true;
}

VXmlNode VRegionDescriptorCrossCorrBase::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type());
    node.add_property("min_width", min_width);
    node.add_property("max_width", max_width);
    node.add_property("min_height", min_height);
    node.add_property("max_height", max_height);
    node.add_property("no_features", no_features);
    node.add_property("maximise_radius", static_cast<int>(maximise_radius));
    node.add_property("random_seed", random_seed);
    node.add_property("half_rectify_flag", half_rectify_flag);
    return node;
}

bool VRegionDescriptorCrossCorrBase::read_config_from_xml(const VXmlNode& node)
{
    const VString who = inq_component_sub_type() + "::read_config_from_xml";
    const unsigned int side = static_cast<unsigned int>(max_region_side);
    read_bounded(node, "min_width", min_width, 1u, side, who.c_str());
    read_bounded(node, "max_width", max_width, 1u, side, who.c_str());
    read_bounded(node, "min_height", min_height, 1u, side, who.c_str());
    read_bounded(node, "max_height", max_height, 1u, side, who.c_str());
    read_bounded(node, "no_features", no_features, 0u, max_no_features, who.c_str());
    // The radius starts from the current setting, so a missing or refused value writes back what
    // was there.
    int radius = maximise_radius;
    read_bounded(node, "maximise_radius", radius, 0, max_radius, who.c_str());
    maximise_radius = radius;
    node.inq_prop_val("half_rectify_flag", half_rectify_flag);
    return true;
}

VArray VRegionDescriptorCrossCorrBase::inq_descriptor_parameters_summary() const
{
    VArray summary(6, 1);
    summary(0) = no_features;
    summary(1) = min_width;
    summary(2) = max_width;
    summary(3) = min_height;
    summary(4) = max_height;
    summary(5) = maximise_radius;
    return summary;
}

namespace {

// True means refused, and the refusal has already been reported, so the setters assign only on
// false. The unsigned type turns a negative argument into a huge number, which the upper limit
// catches.
bool size_refused(unsigned int value, const char* what)
{
    if (value >= 1 && value <= static_cast<unsigned int>(VRegionDescriptorBase::max_region_side))
        return false;
    report_diagnostic("VRegionDescriptorCrossCorrBase::set_%s -- %u refused (allowed 1 to %d)\n", what, value,
                      VRegionDescriptorBase::max_region_side);
    return true;
}

} // namespace

void VRegionDescriptorCrossCorrBase::set_min_width(unsigned int value)
{
    if (!size_refused(value, "min_width"))
        min_width = value;
}

void VRegionDescriptorCrossCorrBase::set_max_width(unsigned int value)
{
    if (!size_refused(value, "max_width"))
        max_width = value;
}

void VRegionDescriptorCrossCorrBase::set_min_height(unsigned int value)
{
    if (!size_refused(value, "min_height"))
        min_height = value;
}

void VRegionDescriptorCrossCorrBase::set_max_height(unsigned int value)
{
    if (!size_refused(value, "max_height"))
        max_height = value;
}

void VRegionDescriptorCrossCorrBase::set_no_features(unsigned int value)
{
    // Unlike the sizes, a count of 0 is accepted; draw_rects then produces no rectangles.
    if (value > max_no_features) {
        report_diagnostic("VRegionDescriptorCrossCorrBase::set_no_features -- %u refused (at most %u)\n", value,
                          max_no_features);
        return;
    }
    no_features = value;
}

void VRegionDescriptorCrossCorrBase::set_maximise_radius(int value)
{
    if (value < 0 || value > max_radius) {
        report_diagnostic("VRegionDescriptorCrossCorrBase::set_maximise_radius -- %d refused (allowed 0 to %d)\n",
                          value, max_radius);
        return;
    }
    maximise_radius = value;
}

VRegionDescriptorCrossCorrBase::Window VRegionDescriptorCrossCorrBase::window_of(const VRect& rect)
{
    const VPoint2D top_left = rect.inq_top_left();
    Window window;
    // Values from files are checked by window_fits; clamp first so that the
    // conversions stay defined for any double.
    auto to_int = [](double v) {
        // NaN and infinities become -1, which window_fits rejects. The test has to come before the
        // clamp, since std::clamp hands NaN through and converting that to int is undefined.
        if (!std::isfinite(v))
            return -1;
        // The conversion drops the fraction, so 12.7 becomes 12. The cap of 1e9 fits an int and is
        // still far too large to pass window_fits for an ordinary region.
        return static_cast<int>(std::clamp(v, -1.0, 1e9));
    };
    window.x0 = to_int(top_left.x);
    window.y0 = to_int(top_left.y);
    window.w = to_int(rect.width);
    window.h = to_int(rect.height);
    return window;
}

bool VRegionDescriptorCrossCorrBase::window_fits(const Window& window, int cols, int rows, int radius)
{
    if (window.w < 1 || window.h < 1 || window.x0 < 0 || window.y0 < 0)
        return false;
    // With 32 columns, a radius of 2 and a width of 7, x0 may run from 2 to 32 - 2 - 7 = 23. The
    // sums are formed in long long so that large clamped values cannot overflow.
    return window.x0 >= radius && window.y0 >= radius &&
           static_cast<long long>(window.x0) + window.w <= static_cast<long long>(cols) - radius &&
           static_cast<long long>(window.y0) + window.h <= static_cast<long long>(rows) - radius;
}

bool VRegionDescriptorCrossCorrBase::draw_rects(int cols, int rows, int n_examples, unsigned int min_w,
                                                unsigned int max_w, std::vector<uint32_t>& indices, const char* who)
{
    const int radius = maximise_radius;
    const long long need_w = static_cast<long long>(min_w) + 2LL * radius;
    const long long need_h = static_cast<long long>(min_height) + 2LL * radius;
    // This guarantees that the ranges for top and left below are not reversed: cols >= min_w + 2 *
    // radius means cols - radius - min_w >= radius.
    if (cols < need_w || rows < need_h) {
        report_diagnostic("%s -- regions of %d x %d cannot hold rectangles of %u x %u with a search radius of %d\n", who,
                          cols, rows, min_w, min_height, radius);
        return false;
    }
    // The maxima are capped so that they fit an int and leave room for adding the corner position
    // below.
    const int mw = static_cast<int>(min_w), xw = static_cast<int>(std::min<unsigned int>(max_w, 1u << 30));
    const int mh = static_cast<int>(min_height), xh = static_cast<int>(std::min<unsigned int>(max_height, 1u << 30));
    // The old rectangles are dropped only after the size has been accepted; train relies on this
    // when a call is refused.
    feature_rects.clear();
    indices.clear();
    feature_rects.reserve(no_features);
    indices.reserve(no_features);
    for (uint32_t f = 0; f < no_features; ++f) {
        // The five draws share one generator, so reordering them, or adding one between them,
        // changes every rectangle obtained from a given generator state.
        indices.push_back(static_cast<uint32_t>(random_int(0, n_examples - 1)));
        const int top = random_int(radius, rows - mh - radius);
        // With 20 columns, a radius of 2 and widths from 3 to 7, left is drawn with the bounds 2
        // and 20 - 2 - 3 = 15. At left = 15 both bounds for right are 18, the lower from 15 + 3
        // and the upper from 20 - 2, so the width is 3.
        const int left = random_int(radius, cols - radius - mw);
        const int bottom = random_int(top + mh, std::min(rows - radius, top + xh));
        const int right = random_int(left + mw, std::min(cols - radius, left + xw));
        VRect rect;
        rect.set_from_top_left(VPoint2D(left, top), right - left, bottom - top, 0.0);
        feature_rects.push_back(rect);
    }
    return true;
}

bool VRegionDescriptorCrossCorrBase::input_fits(const VArray& image, const char* who) const
{
    if (image.is_empty()) {
        report_diagnostic("%s::compute -- the input image is empty\n", who);
        return false;
    }
    // Rows and columns are compared but layers are not: scoring reads from the start of the data
    // and so uses the first layer.
    if (image.inq_no_cols() != region_width || image.inq_no_rows() != region_height) {
        report_diagnostic("%s::compute -- input image does not match learned image region size\n", who);
        return false;
    }
    return true;
}

double VRegionDescriptorCrossCorrBase::best_score(const double* image, int cols, int rows, const Window& window,
                                                  const double* t, double st, double stt) const
{
    const int w = window.w, h = window.h;
    const double n = static_cast<double>(w) * h;
    // This is n * n times the variance. The window's variance and the covariance below carry the
    // same factor, so it cancels in the score and no means are needed.
    double vt = n * stt - st * st;
    // A flat patch gives 0, or slightly less through rounding, and would break the division or the
    // root. Written with a negation, the test also catches NaN.
    if (!(vt > 0.0))
        vt = 1e-20;
    const int radius = maximise_radius;
    // Lies below any clamped score, so the first shift searched replaces it. It is returned as it
    // stands if no shift fits the image.
    double best = -1e10;
    // A radius r gives (2r + 1)^2 positions, 25 for r = 2, and each costs a full pass over the
    // window.
    for (int dx = -radius; dx <= radius; ++dx) {
        for (int dy = -radius; dy <= radius; ++dy) {
            const int x0 = window.x0 + dx, y0 = window.y0 + dy;
            // A radius changed after training could move a window off the
            // image: such shifts are not searched.
            if (x0 < 0 || y0 < 0 || x0 + w > cols || y0 + h > rows)
                continue;
            double sa = 0.0, saa = 0.0, sat = 0.0;
            for (int j = 0; j < h; ++j) {
                const double* a = image + static_cast<std::size_t>(y0 + j) * cols + x0;
                const double* tj = t + static_cast<std::size_t>(j) * w;
                for (int c = 0; c < w; ++c) {
                    sa += a[c];
                    saa += a[c] * a[c];
                    sat += a[c] * tj[c];
                }
            }
            // Brightness offset and contrast cancel. For the template {1, 3} and the window {2,
            // 6}, vt = 2 * 10 - 16 = 4, va = 2 * 40 - 64 = 16 and cov = 2 * 20 - 4 * 8 = 8, so the
            // score is 8 / sqrt(64) = 1.
            double va = n * saa - sa * sa;
            if (!(va > 0.0))
                va = 1e-20;
            double cov = n * sat - st * sa;
            // With half rectification, negative correlations collapse to this tiny positive value,
            // so the score ends near 0 where the patches vary. If both patches are flat, the three
            // floors give 1e-20 / sqrt(1e-40), which is about 1.
            if (cov == 0.0 || (half_rectify_flag && !(cov > 0.0)))
                cov = 1e-20;
            // Rounding, or a floored variance under a covariance that is not quite 0, can push the
            // quotient outside the range of a correlation.
            const double score = std::clamp(cov / std::sqrt(va * vt), -1.0, 1.0);
            if (score > best)
                best = score;
        }
    }
    return best;
}

} // namespace OrvixVisionLib
