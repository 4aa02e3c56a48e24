// A person's skin map in its three stream versions (the version from the first byte) and
// its XML element, and the skin section's photometric settings in their stream and XML
// forms. Any bytes give a refusal or a record whose combined map and settings can be
// used: the settings finite, the map's mean defined.

#include <cstddef>
#include <cstdint>

#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "FuzzSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

void require_finite_settings(const PhotometricParameters& p)
{
    fuzz_support::require_finite(p.left_leg_angle);
    fuzz_support::require_finite(p.right_leg_angle);
    fuzz_support::require_finite(p.tuck_belly);
    fuzz_support::require_finite(p.skin_smooth_weight);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    if (size < 1)
        return 0;
    if (data[0] == '<') {
        const std::string& path = fuzz_support::input_file(data, size, ".xml");
        VXmlDoc doc;
        if (!doc.load(VString(path.c_str())))
            return 0;
        SkinMap map;
        map.read_xml(doc.inq_root());
        PhotometricParameters settings;
        if (settings.read_xml(doc.inq_root()))
            require_finite_settings(settings);
        return 0;
    }
    const int version = 1 + data[0] % 3;
    ZByteBuffer bytes(data + 1, int(size - 1));
    {
        SkinMap map;
        ZRMemory in(&bytes);
        if (map.read_stream(in, version)) {
            map.inq_combined_image();
            map.inq_mean_combined(ZIntRect(0, 0, 64, 64), 3);
        }
    }
    {
        PhotometricParameters settings;
        ZRMemory in(&bytes);
        if (settings.read_stream(in))
            require_finite_settings(settings);
    }
    return 0;
}
