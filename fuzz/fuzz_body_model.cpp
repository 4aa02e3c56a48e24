// The body model's stored forms: the single-model packet stream, the model's XML element
// and the body-model project stream (photograph, people, priors, priorities, faces, skin
// maps, bulges). Any bytes give a refusal or a model whose every joint, knot and belly
// button is finite.

#include <cstddef>
#include <cstdint>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "FuzzBodySupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

using namespace BodySculpting;
using namespace OrvixVisionLib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::silence_reports();
    ZByteBuffer bytes(data, int(size));
    {
        BodyModel model;
        ZRMemory in(&bytes);
        BodyModelStreamRead reader(model);
        if (reader.read(in, true) == ZBOFStreamReader::RESULT_OK)
            fuzz_support::require_finite_model(model);
    }
    {
        BodyModelProject project;
        ZRMemory in(&bytes);
        BodyModelProjectStreamRead reader(project);
        if (reader.read_project(in) == ZBOFStreamReader::RESULT_OK)
            for (const BodyModels* set : {project.inq_body_models(), project.inq_target_body_models()})
                for (int i = 0; i < set->inq_no_body_models(); ++i)
                    fuzz_support::require_finite_model(*set->inq(unsigned(i)));
    }
    if (size > 0 && data[0] == '<') {
        VXmlDoc doc;
        if (doc.load(VString(fuzz_support::input_file(data, size, ".xml").c_str()))) {
            BodyModel model;
            if (model.read_xml(doc.inq_root(), nullptr, data[size - 1] % 2 == 0))
                fuzz_support::require_finite_model(model);
        }
    }
    return 0;
}
