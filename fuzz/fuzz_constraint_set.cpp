// The body engine's constraint set of a photograph (manager, face table, detected lines) in
// its stream form, the version taken from the first byte, and in its XML form with the
// binary side file after a marker in the same input. Any bytes give a refusal or a set
// that can be reset and destroyed.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "FuzzSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

using namespace OrvixVisionLib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    if (size < 1)
        return 0;
    static const VPoint2DVec mesh = fuzz_support::grid_points<VPoint2DVec, VPoint2D>(320, 300, 8);
    const VRect image(320, 300);
    if (data[0] != '<') {
        const auto version = static_cast<unsigned short>(0x2100 + (data[0] & 3));
        ZByteBuffer bytes(data + 1, int(size - 1));
        ZRMemory in(&bytes);
        BodySculpting::ImageWarpConstraintManagerInterface set(image);
        set.read_stream(in, mesh, version);
        set.inq_limb_constraint_indices();
        set.reset();
        return 0;
    }
    std::string document, side;
    fuzz_support::split_side_file(data, size, document, side);
    fuzz_support::write_private_file("side.bin", reinterpret_cast<const uint8_t*>(side.data()), side.size());
    const std::string path = fuzz_support::write_private_file(
        "set.xml", reinterpret_cast<const uint8_t*>(document.data()), document.size());
    try {
        VXmlDoc doc;
        if (!doc.load(VString(path.c_str())))
            return 0;
        BodySculpting::ImageWarpConstraintManagerInterface set(image);
        set.read_xml(doc.inq_root(), VString(fuzz_support::private_folder().c_str()));
        set.inq_limb_constraint_indices();
    } catch (const std::exception&) {
    }
    return 0;
}
