// The constraint manager and its regions in their stream forms (the version taken from the
// first byte: the session's four packet types) and their file forms. Any bytes give a
// refusal or a manager that can be copied and destroyed, never a crash or an allocation
// the data do not hold.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

using namespace OrvixVisionLib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    if (size < 1)
        return 0;
    static const VPoint2DVec mesh = fuzz_support::grid_points<VPoint2DVec, VPoint2D>(320, 300, 8);
    const int version = 0x2100 + (data[0] & 3);
    ZByteBuffer bytes(data + 1, int(size - 1));
    {
        VWarpConstraintManager manager;
        ZRMemory in(&bytes);
        manager.read(in, mesh, version);
    }
    {
        ZRMemory in(&bytes);
        const std::shared_ptr<VConstrainedWarpRegionBase> region = VConstrainedWarpRegionBase::read_region(in, mesh, version);
        if (region)
            VConstrainedWarpRegionBase::clone(*region);
    }
    const std::string path = fuzz_support::write_private_file("manager.bin", data + 1, size - 1);
    try {
        VFile file(VString(path.c_str()), VFile::binary_read);
        VWarpConstraintManager manager;
        manager.read(file);
    } catch (const std::exception&) {
    }
    try {
        VFile file(VString(path.c_str()), VFile::binary_read);
        VConstrainedWarpRegionBase::read_region(file);
    } catch (const std::exception&) {
    }
    return 0;
}
