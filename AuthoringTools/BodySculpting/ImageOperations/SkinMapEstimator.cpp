#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"

#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurInternal.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <mutex>
#include <utility>

namespace BodySculpting {

using OrvixVisionLib::VImage;

VImage SkinMapEstimator::cross_smart_blur(const VImage& guide, const VImage& target, double radius)
{
    if (target.is_empty()) {
        OrvixVisionLib::report_diagnostic("SkinMapEstimator::cross_smart_blur -- empty input image\n");
        return VImage();
    }
    if (guide.inq_no_rows() != target.inq_no_rows() || guide.inq_no_cols() != target.inq_no_cols()) {
        OrvixVisionLib::report_diagnostic("SkinMapEstimator::cross_smart_blur -- the guide and the target differ in size\n");
        return target;
    }
    const ZGeneralPixelMap guide_map = guide.convert_to_z_general_pixel_map(false, true);
    const ZGeneralPixelMap target_map = target.inq_layer(0).convert_to_z_general_pixel_map(false, true);
    ZGeneralPixelMap destination(target_map);
    destination.clear();
    CrossSmartBlurInternal8 operation(guide_map.is_grey() ? 1 : 3, 1);
    operation.set_radius(radius, 1.0);
    operation.set_threshold(0.2);
    const ZGeneralPixelMap* inputs[2] = {&guide_map, &target_map};
    const ZIntRect whole(0, 0, target_map.width, target_map.height);
    const ZIntRect rects[2] = {whole, whole};
    ZGeneralPixelMap* outputs[1] = {&destination};
    operation.process(inputs, rects, outputs, ZIntPoint(0, 0), nullptr, 0);
    return VImage(destination);
}

namespace {

struct GaussianSkinMapSlot
{
    std::mutex mutex;
    SkinMapEstimator::GaussianSkinMap function;
    bool absence_reported = false;
};

GaussianSkinMapSlot& gaussian_skin_map_slot()
{
    static GaussianSkinMapSlot slot;
    return slot;
}

} // namespace

void SkinMapEstimator::install_gaussian_skin_map(GaussianSkinMap function)
{
    GaussianSkinMapSlot& slot = gaussian_skin_map_slot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    slot.function = std::move(function);
    slot.absence_reported = false;
}

SkinMapEstimator::GaussianSkinMap SkinMapEstimator::acquire_gaussian_skin_map()
{
    GaussianSkinMapSlot& slot = gaussian_skin_map_slot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.function && !slot.absence_reported) {
        OrvixVisionLib::report_diagnostic("SkinMapEstimator::compute_skin_map_gaussian -- the Gaussian skin estimate "
                                          "is not available; skin maps stay to be painted\n");
        slot.absence_reported = true;
    }
    return slot.function;
}

} // namespace BodySculpting
