#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamRead.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdio>
#include <exception>
#include <memory>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

const char* const HANDLER = "BodyModelProjectStreamRead::handle_packet";

// Bytes of the packet not read yet. The base hands every handler a memory
// stream over exactly its payload; any other stream counts from `length`.
int64_t bytes_left(const ZRStream& in, int length)
{
    const int64_t known = known_bytes_left(in);
    return known >= 0 ? known : int64_t(length) - in.inq_consumed();
}

int fail(int result, const char* what, int type)
{
    report_diagnostic("%s -- packet 0x%04x: %s\n", HANDLER, unsigned(type), what);
    return result;
}

} // namespace

BodyModelProjectStreamRead::BodyModelProjectStreamRead(BodyModelProject& project_in) : project(project_in) {}

BodyModelProjectStreamRead::~BodyModelProjectStreamRead() = default;

ZByteBuffer BodyModelProjectStreamRead::inq_magic() const
{
    return body_model_stream_magic();
}

int BodyModelProjectStreamRead::read_project(ZRStream& in)
{
    failure.clear();
    failed_type = -1;
    const int result = read(in, true);
    if (result != RESULT_OK) {
        report_diagnostic("BodyModelProjectStreamRead::read_project -- the project stream is damaged (result %d)\n",
                          result);
        if (failed_type == PACKET_IMAGE) {
            note_failure("the stored photograph is damaged");
        } else if (failed_type >= 0) {
            char text[96];
            std::snprintf(text, sizeof text, "a part of the project (packet 0x%04x) is damaged", unsigned(failed_type));
            note_failure(text);
        }
        switch (result) {
        case RESULT_STREAM_FAILED:
            note_failure("the file ends before the project does");
            break;
        case RESULT_WRONG_MAGIC:
            note_failure("it is not a project file");
            break;
        case RESULT_EMPTY:
            note_failure("the file is empty");
            break;
        default:
            note_failure("the file's data is damaged");
            break;
        }
    }
    return result;
}

void BodyModelProjectStreamRead::note_failed_packet(int type)
{
    if (failed_type < 0)
        failed_type = type;
}

void BodyModelProjectStreamRead::note_failure(const std::string& text)
{
    if (failure.empty())
        failure = text;
}

int BodyModelProjectStreamRead::handle_packet(ZRStream& in, int type, int length)
{
    const int result = handle_own_packet(in, type, length);
    if (result != RESULT_OK && result != RESULT_NOT_MINE)
        note_failed_packet(type);
    return result;
}

int BodyModelProjectStreamRead::handle_own_packet(ZRStream& in, int type, int length)
{
    int result = RESULT_NOT_MINE;
    try {
        switch (type) {
        case PACKET_IMAGE:
            result = read_image(in, length);
            break;
        case PACKET_BODY_MODELS:
            result = read_body_models(in);
            break;
        case PACKET_POSITIONER_MODELS:
            result = read_positioner_models(in);
            break;
        case PACKET_CURVE_PRIORITIES:
            result = read_curve_priorities(in);
            break;
        case PACKET_FACES_OLD:
        case PACKET_FACES:
            result = read_faces(in, type == PACKET_FACES_OLD);
            break;
        case PACKET_SKIN_MAPS_1:
        case PACKET_SKIN_MAPS_2:
        case PACKET_SKIN_MAPS_3:
            result = read_skin_maps(in, type - 0x1600);
            break;
        case PACKET_CONTOURS:
            result = read_contours(in);
            break;
        default:
            return RESULT_NOT_MINE;
        }
    } catch (const std::exception& e) {
        return fail(RESULT_STREAM_FAILED, e.what(), type);
    }

    if (result != RESULT_OK) {
        const char* what = result == RESULT_STREAM_FAILED ? "the payload ended before the record did"
                                                          : "the payload is not valid";
        return fail(result, what, type);
    }
    // The payload is followed directly by the next packet: a walk that stops
    // short has misread it, whatever the packet's storage.
    if (bytes_left(in, length) != 0)
        return fail(RESULT_BAD_LENGTH, "the payload holds more than its models need", type);
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_image(ZRStream& in, int length)
{
    // The extension must end inside the packet. It names the temporary file
    // the bytes go to, so the image takes only its loader's own extensions.
    ZString extension;
    if (!in.read_zstring(extension))
        return RESULT_STREAM_FAILED;

    ZByteBuffer bytes;
    if (auto* memory = dynamic_cast<ZRMemory*>(&in)) {
        memory->read_rest(bytes);
    } else {
        const int64_t rest = bytes_left(in, length);
        if (rest < 0 || !bytes.resize(int(rest)) || !in.read(bytes.data, int(rest)))
            return RESULT_STREAM_FAILED;
    }
    const int code = project.inq_image()->load_image_from_bytes(bytes, VString(extension));
    if (code != 0) {
        report_diagnostic("%s -- the stored photograph does not load (code %d)\n", HANDLER, code);
        return RESULT_CORRUPT;
    }
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_body_models(ZRStream& in)
{
    // Both sets are read aside and take the project's places only when both
    // are whole and agree, so a damaged packet leaves the models as they were.
    BodyModels originals(&project);
    BodyModels targets(&project);
    if (!originals.read_stream(in) || !targets.read_stream(in))
        return RESULT_STREAM_FAILED;
    // Target i is the edited copy of original i: every walk reads both.
    const int n = targets.inq_no_body_models();
    if (n != 0 && n != originals.inq_no_body_models()) {
        report_diagnostic("%s -- %d target models for %d original models\n", HANDLER, n,
                          originals.inq_no_body_models());
        return RESULT_CORRUPT;
    }
    project.set_body_models(originals);
    project.set_target_body_models(targets);
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_positioner_models(ZRStream& in)
{
    BodyModels& originals = *project.inq_body_models();
    BodyModels& targets = *project.inq_target_body_models();
    // One prior per curve set of the originals; reading them also brings
    // every original's curves up to date.
    if (!originals.read_positioner_models(in))
        return RESULT_STREAM_FAILED;

    targets.copy_positioner_models(originals);
    for (BodyCurveSet* set : targets.inq_curve_sets())
        set->inq_positioner()->store_original();
    for (int i = 0; i < targets.inq_no_body_models(); ++i)
        targets.inq(unsigned(i))->update_curves(true);
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_curve_priorities(ZRStream& in)
{
    return project.inq_curve_priorities()->read_stream(in) ? RESULT_OK : RESULT_STREAM_FAILED;
}

int BodyModelProjectStreamRead::read_faces(ZRStream& in, bool old_form)
{
    for (const BodyModels* set : {project.inq_body_models(), project.inq_target_body_models()}) {
        for (int i = 0; i < set->inq_no_body_models(); ++i) {
            BodyModelFace* face = set->inq(unsigned(i))->inq_face();
            if (!(old_form ? face->read_stream_old(in) : face->read_stream(in)))
                return RESULT_STREAM_FAILED;
        }
    }
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_skin_maps(ZRStream& in, int version)
{
    BodyModels& originals = *project.inq_body_models();
    for (int i = 0; i < originals.inq_no_body_models(); ++i)
        if (!originals.inq(unsigned(i))->inq_skin_map().read_stream(in, version))
            return RESULT_STREAM_FAILED;
    // The older forms hold the user's edits only: the probabilities are
    // estimated again.
    if (version < 3)
        originals.compute_skin_maps_gaussian();
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_contours(ZRStream& in)
{
    const BodyModels& targets = *project.inq_target_body_models();
    for (int i = 0; i < targets.inq_no_body_models(); ++i)
        if (!targets.inq(unsigned(i))->inq_contours().read_stream(in))
            return RESULT_STREAM_FAILED;
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_hands_feet(ZRStream& stream)
{
    for (const BodyModels* set : {project.inq_body_models(), project.inq_target_body_models()}) {
        for (int i = 0; i < set->inq_no_body_models(); ++i) {
            if (!set->inq(unsigned(i))->inq_hands_feet().read_stream(stream)) {
                report_diagnostic("BodyModelProjectStreamRead::read_hands_feet -- the record of model %d does not "
                                  "read\n",
                                  i);
                return RESULT_STREAM_FAILED;
            }
        }
    }
    return RESULT_OK;
}

} // namespace BodySculpting
