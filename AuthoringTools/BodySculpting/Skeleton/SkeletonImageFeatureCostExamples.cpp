// The training examples that the image-feature cost reads from a body-model
// set file, and the constructor that reads them.

#include "AuthoringTools/BodySculpting/Skeleton/SkeletonImageFeatureCostBase.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

// Turns a stored body-model set into training examples for the joint classifier. The default
// constructor sets the factors and counts and then loads the set at once; it ignores the loader's
// answer, so a rejected file leaves an object without examples. The loader reads the models, the
// images and the image indices in that fixed order. It appends nothing until the checks on the
// lists have passed, so a false answer leaves the example lists as they were.
SkeletonImageFeatureCostBase::SkeletonImageFeatureCostBase()
    : region_size_factors(VArray::ones_array(1, no_joint_classes, 1)), number_of_folds(4), no_null_examples(5)
{
    load_body_model_images();
}

bool SkeletonImageFeatureCostBase::load_body_model_images()
{
    const char* method = "SkeletonImageFeatureCostBase::load_body_model_images";
    const VString file_name = "bodymodels_images.bin";
    VFile file(file_name, VFile::binary_read);

    // Every list is read and checked against the others before any example
    // is taken from it.
    BodyModels models;
    if (!models.read_binary(file, nullptr, false)) {
        report_diagnostic("%s -- %s does not hold a body-model set\n", method, file_name.c_str());
        return false;
    }
    std::vector<VImage> images;
    if (!file.read(images)) {
        report_diagnostic("%s -- %s ends inside its images\n", method, file_name.c_str());
        return false;
    }
    std::vector<int> indices;
    if (!file.read(indices)) {
        report_diagnostic("%s -- %s ends inside its image indices\n", method, file_name.c_str());
        return false;
    }
    const int n = models.inq_no_body_models();
    if (static_cast<int>(indices.size()) != n) {
        report_diagnostic("%s -- %s holds %d image indices for %d body models\n", method, file_name.c_str(),
                          static_cast<int>(indices.size()), n);
        return false;
    }
    // Several models may share an image and an image may go unused, so only the range is checked.
    // The loop below indexes the image list without a further test.
    for (int index : indices)
        if (index < 0 || index >= static_cast<int>(images.size())) {
            report_diagnostic("%s -- %s refers to image %d of %d\n", method, file_name.c_str(), index,
                              static_cast<int>(images.size()));
            return false;
        }

    for (int k = 0; k < n; ++k) {
        report_message("Processing image %d of %d\n", k + 1, n);
        const BodyModel* model = models.inq(static_cast<unsigned>(k));
        auto skeleton = std::make_unique<Skeleton>(model->inq_skeleton());
        // Joints at the covered end of a curve do not show: each end of a
        // valid curve needs half of its outer quarter visible.
        VArray mask = VArray::zeros_array(16, 1, 1);
        // With 8 splines the two tests look at 0 to 2 and at 6 to 8. Entries are only ever raised
        // to 1, so one covered curve end marks the joint even if another curve shows it. The
        // negated comparison also marks a joint whose fraction is not a number, and joints with
        // index 16 or more have no row in the mask.
        for (const BodyCurve* curve : model->collect_curves()) {
            const SkeletonEdge* bone = curve->inq_bone();
            if (!curve->is_valid() || !bone)
                continue;
            const double splines = curve->inq_no_splines();
            if (!(curve->inq_visible_fraction(0.0, splines / 4.0) >= 0.5) && bone->inq_vertex1()->inq_index() < 16)
                mask(bone->inq_vertex1()->inq_index()) = 1.0;
            if (!(curve->inq_visible_fraction(3.0 * splines / 4.0, splines) >= 0.5) &&
                bone->inq_vertex2()->inq_index() < 16)
                mask(bone->inq_vertex2()->inq_index()) = 1.0;
        }
        // Taken as a copy because another model may refer to the same image; the copy is then
        // moved into the example.
        VImage example_image = images[static_cast<std::size_t>(indices[static_cast<std::size_t>(k)])];
        append_example(std::move(example_image), std::move(skeleton), std::move(mask));
    }
    return true;
}

} // namespace BodySculpting
