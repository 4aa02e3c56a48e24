// The face-editor project stream and the face state stream: any bytes give a result
// code and a document or face that can be destroyed, never a crash or an allocation
// the data do not hold.

#include <cstddef>
#include <cstdint>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Files/QZReader.h"
#include "FaceRetouch/Files/QZSuperProjectReader.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZByteBuffer bytes(data, int(size));
    {
        FaceEditorDocument document;
        ZRMemory in(&bytes);
        QZSuperProjectReader reader(&document);
        reader.read(in, true);
    }
    {
        // The same bytes as a face's state stream, magic unchecked.
        FaceEditState face;
        ZRMemory in(&bytes);
        QZReader reader(&face);
        reader.read(in, false);
    }
    return 0;
}
