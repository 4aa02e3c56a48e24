/*
 * Gives feature transforms their shared behaviour: keeping the feature count in XML, and reducing
 * the batch and in-place forms of transform to the one vector-to-vector form that a subclass must
 * supply. The weighted train overloads likewise forward to the unweighted ones. These calls are
 * virtual, so a subclass can replace a step, for instance to work in place without a copy.
 */
#include "MachineLearning/Learning/drwnFeatureTransform.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"

#include <charconv>
#include <cstring>
#include <string>

bool drwnFeatureTransform::save(drwnXMLElement& xml) const
{
    xml.addAttribute("nFeatures", std::to_string(_nFeatures).c_str());
    return true;
}

bool drwnFeatureTransform::load(const drwnXMLElement& xml)
{
    try {
        DRWN_ASSERT(!xml.isEmpty());
        DRWN_ASSERT(xml.getAttribute("nFeatures") != NULL);
        const char* text = xml.getAttribute("nFeatures");
        int n = 0;
        const auto [next, ec] = std::from_chars(text, text + strlen(text), n);
        // A number too large for int sets ec and is refused, as is a negative one; 0 passes. The
        // members are assigned only after this check.
        DRWN_ASSERT_MSG(ec == std::errc() && n >= 0, "invalid nFeatures \"" << text << "\"");
        _nFeatures = n;
        _bValid = true;
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; the transform is left as it was.
        return false;
    }
}

void drwnFeatureTransform::clear()
{
    _nFeatures = 0;
    _bValid = false;
}

void drwnFeatureTransform::transform(const std::vector<std::vector<double>>& x,
                                     std::vector<std::vector<double>>& y) const
{
    y.resize(x.size());
    for (size_t i = 0; i < x.size(); i++) transform(x[i], y[i]);
}

void drwnFeatureTransform::transform(std::vector<std::vector<double>>& x) const
{
    for (std::vector<double>& v : x) transform(v);
}

void drwnFeatureTransform::transform(std::vector<double>& x) const
{
    // The result goes to a separate vector because the two-argument form may resize or overwrite
    // its output while still reading its input.
    std::vector<double> y;
    transform(x, y);
    x = std::move(y);
}

double drwnUnsupervisedTransform::train(const std::vector<std::vector<double>>& features,
                                        const std::vector<double>&)
{
    DRWN_LOG_WARNING("ignoring weights for training " << type());
    return train(features);
}

double drwnSupervisedTransform::train(const std::vector<std::vector<double>>& features, const std::vector<int>& labels,
                                      const std::vector<double>&)
{
    DRWN_LOG_WARNING("ignoring weights for training " << type());
    return train(features, labels);
}
