#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImageChecksum.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

using Read = BodyModelProjectStreamRead;

namespace {

// One record of every model of the set, in order: a model without one
// writes the empty record that the reader fills in its place.
template <class Record>
void write_records(ZWStream& out, const BodyModels& set, bool (BodyModel::*has)() const, Record& (BodyModel::*get)())
{
    const Record empty;
    for (int i = 0; i < set.inq_no_body_models(); ++i) {
        BodyModel* model = set.inq(unsigned(i));
        ((model->*has)() ? (model->*get)() : empty).write_stream(out);
    }
}

// The records in a packet of their own, when at least one model holds one.
template <class Record>
void write_record_packet(ZBOFStreamWriter& writer, int type, const BodyModels& set, bool (BodyModel::*has)() const,
                         Record& (BodyModel::*get)())
{
    bool any = false;
    for (int i = 0; i < set.inq_no_body_models(); ++i)
        any = any || (set.inq(unsigned(i))->*has)();
    if (!any)
        return;
    write_records(writer.begin_packet(type), set, has, get);
    writer.end_packet(false, false);
}

} // namespace

BodyModelProjectStreamWrite::BodyModelProjectStreamWrite(const BodyModelProject& project_in) : project(project_in) {}

BodyModelProjectStreamWrite::~BodyModelProjectStreamWrite() = default;

ZByteBuffer BodyModelProjectStreamWrite::inq_magic() const
{
    return body_model_stream_magic();
}

void BodyModelProjectStreamWrite::write_content()
{
    if (include_image)
        write_image_packet();
    // The sets come before every packet that walks the models, and the
    // priors after the sets, whose curve sets they fill.
    write_body_models_packet();
    write_positioner_models_packet();
    write_curve_priorities_packet();
    write_faces_packet();
    write_skin_maps_packet();
    write_contours_packet();
    write_extra_packets();
}

void BodyModelProjectStreamWrite::write_extra_packets() {}

void BodyModelProjectStreamWrite::write_image_packet()
{
    const BodyModelProjectImage& image = *project.inq_image();
    if (!image.has_image())
        return;
    // The photograph is stored as the bytes it was decoded from when it was
    // opened, so reading it back decodes exactly the pixels being edited and
    // keeps their metadata, whatever became of the file since.
    const ZByteBuffer& bytes = image.inq_file_bytes();
    const VString& extension = image.inq_file_extension();
    if (bytes.size == 0 || extension.is_empty()) {
        refuse("the photograph has no file bytes to store: it was not opened from a file, or was changed since");
        return;
    }
    ZWStream& out = begin_packet(Read::PACKET_IMAGE);
    extension.write(out);
    // The bytes follow the extension; a recorded save holds them shared and copies them
    // on the thread that writes the file, not where the document lives.
    end_packet_sharing(image.inq_shared_file_bytes(), false, false);
    // Its checksum follows in a packet of its own, which earlier readers pass over: a
    // reader that finds other bytes knows the photograph changed after the save, and
    // one that finds these decodes them as they were decoded when first opened, damaged
    // data worked around alike.
    ZWStream& check = begin_packet(Read::PACKET_IMAGE_CHECKSUM);
    check.write_int32(Read::IMAGE_CHECKSUM_VERSION);
    check.write_int32(bytes.size);
    // Worked out when the photograph was loaded, as a rule: not here, where a save copies
    // the document on the window's thread.
    check.write_uint32(BodyModelProjectImageChecksum::of(image.inq_shared_file_bytes()));
    end_packet(false, false);
}

void BodyModelProjectStreamWrite::write_body_models_packet()
{
    ZWStream& out = begin_packet(Read::PACKET_BODY_MODELS);
    project.inq_body_models()->write_stream(out);
    project.inq_target_body_models()->write_stream(out);
    end_packet(false, false);
}

void BodyModelProjectStreamWrite::write_positioner_models_packet()
{
    if (project.inq_body_models()->inq_curve_sets().empty())
        return;
    ZWStream& out = begin_packet(Read::PACKET_POSITIONER_MODELS);
    project.inq_body_models()->write_positioner_models(out);
    end_packet(false, false);
}

void BodyModelProjectStreamWrite::write_curve_priorities_packet()
{
    ZWStream& out = begin_packet(Read::PACKET_CURVE_PRIORITIES);
    project.inq_curve_priorities()->write_stream(out);
    end_packet(false, false);
}

void BodyModelProjectStreamWrite::write_faces_packet()
{
    const BodyModels& originals = *project.inq_body_models();
    const BodyModels& targets = *project.inq_target_body_models();
    if (originals.inq_no_body_models() + targets.inq_no_body_models() == 0)
        return;
    ZWStream& out = begin_packet(Read::PACKET_FACES);
    for (const BodyModels* set : {&originals, &targets})
        for (int i = 0; i < set->inq_no_body_models(); ++i)
            set->inq(unsigned(i))->inq_face()->write_stream(out);
    end_packet(false, false);
}

void BodyModelProjectStreamWrite::write_skin_maps_packet()
{
    write_record_packet<SkinMap>(*this, Read::PACKET_SKIN_MAPS_3, *project.inq_body_models(), &BodyModel::has_skin_map,
                                 &BodyModel::inq_skin_map);
}

void BodyModelProjectStreamWrite::write_contours_packet()
{
    write_record_packet<BodyContours>(*this, Read::PACKET_CONTOURS, *project.inq_target_body_models(),
                                      &BodyModel::has_contours, &BodyModel::inq_contours);
}

void BodyModelProjectStreamWrite::write_hands_feet(ZWStream& stream) const
{
    for (const BodyModels* set : {project.inq_body_models(), project.inq_target_body_models()})
        write_records<HandsFeet>(stream, *set, &BodyModel::has_hands_feet, &BodyModel::inq_hands_feet);
}

} // namespace BodySculpting
