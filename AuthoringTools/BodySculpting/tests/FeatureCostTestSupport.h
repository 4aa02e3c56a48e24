/*
 * Turns an image region into a column of scaled pixel values and scores such columns against
 * per-class means, with no outside classifier. Training fills the means, which the probability
 * query then reads; before training, or with a fixed probability set, the query answers without
 * measuring distances. A separate scope guard switches the process-wide current folder and puts it
 * back.
 */
#pragma once

// A concrete image-feature cost for the tests: the patch's pixels as the
// descriptor and a nearest-mean joint classifier.

#include "AuthoringTools/BodySculpting/Skeleton/SkeletonImageFeatureCostBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QDir>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// The region's values in storage order, scaled to 0 ... 1; a region of
// another size gives zeros.
class PixelDescriptor : public OrvixVisionLib::VRegionDescriptorBase
{
public:
    // The base takes height before width, the reverse of this constructor.
    PixelDescriptor(int width, int height) { set_region_size(height, width, true); }

    OrvixVisionLib::VString inq_component_sub_type() const override { return "pixels"; }
    OrvixVisionLib::VXmlNode write_config_to_xml() const override
    {
        OrvixVisionLib::VXmlDoc doc;
        return OrvixVisionLib::VXmlNode(doc, "pixels");
    }
    // The written node carries no region size, so there is nothing to restore and any node is
    // accepted.
    bool read_config_from_xml(const OrvixVisionLib::VXmlNode&) override { return true; }
    int inq_descriptor_length() const override { return region_width * region_height; }
    using OrvixVisionLib::VRegionDescriptorBase::compute;
    OrvixVisionLib::VArray compute(const OrvixVisionLib::VArray& image) override
    {
        const int n = inq_descriptor_length();
        OrvixVisionLib::VArray column(n, 1);
        // Compares element counts, not shapes: a 4 x 6 image passes for a 6 x 4 region.
        if (image.inq_no_elements() == n)
            for (int i = 0; i < n; ++i)
                column(i) = image(i) / 255.0;
        return column;
    }
    std::shared_ptr<OrvixVisionLib::VRegionDescriptorBase> clone() const override
    {
        return std::make_shared<PixelDescriptor>(region_width, region_height);
    }
};

// Class probability from the squared distances dp to the joint class's mean
// and dn to its null class's mean: dn^2 / (dp^2 + dn^2); 0 for a class not
// trained. Training takes the mean of each label's columns.
class NearestMeanCost : public BodySculpting::SkeletonImageFeatureCostBase
{
public:
    using BodySculpting::SkeletonImageFeatureCostBase::SkeletonImageFeatureCostBase;

    double inq_class_probability(const OrvixVisionLib::VArray& features, int joint_class) const override
    {
        // Counted ahead of the early returns, so fixed and untrained answers count as well.
        ++calls;
        if (fixed_probability >= 0.0)
            return fixed_probability;
        const OrvixVisionLib::VArray& positive = means[static_cast<std::size_t>(joint_class)];
        // The null class of joint class c has label c + no_joint_classes, so training labels must
        // follow the same numbering.
        const OrvixVisionLib::VArray& negative = means[static_cast<std::size_t>(joint_class + no_joint_classes)];
        // A class without training columns has an empty mean, whose size does not match a
        // non-empty feature column.
        if (positive.inq_no_elements() != features.inq_no_elements() ||
            negative.inq_no_elements() != features.inq_no_elements())
            return 0.0;
        double dp = 0.0;
        double dn = 0.0;
        for (int i = 0; i < features.inq_no_elements(); ++i) {
            dp += (features(i) - positive(i)) * (features(i) - positive(i));
            dn += (features(i) - negative(i)) * (features(i) - negative(i));
        }
        // Both means coincide with the features; the ratio below would be 0 / 0, so neither class
        // is preferred.
        if (dp + dn == 0.0)
            return 0.5;
        // dp and dn are already squared distances and are squared once more, which sharpens the
        // result: dp = 1 and dn = 3 give 9 / 10 = 0.9, not 0.75.
        return dn * dn / (dp * dp + dn * dn);
    }

    bool train_classifier(const OrvixVisionLib::VArray& features, const OrvixVisionLib::VArray& labels) override
    {
        trained_features = features;
        trained_labels = labels;
        // Training starts afresh: a class absent from the new labels loses its earlier mean.
        means.assign(no_classes, OrvixVisionLib::VArray());
        std::vector<int> counts(no_classes, 0);
        for (int col = 0; col < features.inq_no_cols(); ++col) {
            // The label is used directly as an index, so it must lie in 0 ... no_classes - 1.
            const int label = static_cast<int>(labels(col));
            OrvixVisionLib::VArray& mean = means[static_cast<std::size_t>(label)];
            if (mean.is_empty())
                mean = OrvixVisionLib::VArray(features.inq_no_rows(), 1);
            for (int r = 0; r < features.inq_no_rows(); ++r)
                mean(r) += features(r, col);
            ++counts[static_cast<std::size_t>(label)];
        }
        // Sums become means here: 0.2 and 0.6 under one label add to 0.8, then give 0.4. A class
        // without columns has no elements to visit, so its zero count is not used as a divisor.
        for (int c = 0; c < no_classes; ++c)
            for (int r = 0; r < means[static_cast<std::size_t>(c)].inq_no_elements(); ++r)
                means[static_cast<std::size_t>(c)](r) /= counts[static_cast<std::size_t>(c)];
        return true;
    }

    std::vector<OrvixVisionLib::VArray> means = std::vector<OrvixVisionLib::VArray>(no_classes);
    OrvixVisionLib::VArray trained_features;
    OrvixVisionLib::VArray trained_labels;
    // Answered for every class when not negative.
    double fixed_probability = -1.0;
    mutable std::atomic<int> calls {0};
};

// Makes a folder the current one for the scope.
class ScopedCurrentFolder
{
public:
    // The old folder is read in the initialiser, before the switch; nested scopes unwind in
    // reverse order.
    explicit ScopedCurrentFolder(const QString& folder) : previous(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~ScopedCurrentFolder() { QDir::setCurrent(previous); }
    // A copy would restore the folder a second time, when its own lifetime ends.
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    QString previous;
};
