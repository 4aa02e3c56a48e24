// The picture adjustments' values (ImageAdjuster) and the skin retexturer's state (its
// layer, smoothed torso) in their stream forms, the reader chosen by the first byte. What
// reads is used: the adjustments are applied to a small picture and the retexturer's
// smoothed layer is made from the layer read, under AddressSanitizer and UBSan.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "FuzzSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A 320 x 300 photograph with some structure, and the picture the adjustments run on.
VImage photograph()
{
    VImage image(300, 320, 3);
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 320; ++c)
            for (int l = 0; l < 3; ++l)
                *image.inq_ptr(r, c, l) = static_cast<unsigned char>((7 * c + 3 * r + 80 * l + (r / 20) * 40) % 256);
    return image;
}

ZGeneralPixelMap& small_picture()
{
    static ZGeneralPixelMap map = [] {
        ZGeneralPixelMap m(40, 30, ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width * 4; ++x)
                m.row(y)[x] = static_cast<uint8_t>((x * 13 + y * 7) % 256);
        return m;
    }();
    return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    if (size < 1)
        return 0;
    ZByteBuffer bytes(data + 1, int(size - 1));
    ZRMemory in(&bytes);
    if (data[0] % 2 == 0) {
        ImageAdjuster adjuster(&small_picture());
        if (adjuster.read_parameters(in)) {
            ZGeneralPixelMap out(small_picture());
            adjuster.adjust_image(small_picture(), out, VRect(VPoint2D(0, 0), VPoint2D(40, 30)));
        }
        return 0;
    }
    static BodyModelProject project(photograph());
    static ImageRetexturer retexturer(&project, 1.0, true);
    retexturer.read_state(in);
    return 0;
}
