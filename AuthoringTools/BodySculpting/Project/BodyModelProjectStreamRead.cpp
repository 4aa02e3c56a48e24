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
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZWin32ErrorException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include <QString>

#include <zlib.h>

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
    const char* part = BodyModelProjectStreamRead::inq_part_name_of(type);
    report_diagnostic("%s -- packet 0x%04x (%s): %s\n", HANDLER, unsigned(type), part ? part : "unknown part", what);
    return result;
}

// Why the stored photograph could not be put in its temporary file, in the system's words
// where the failure has them ("No space left on device", "File too large").
std::string temporary_file_failure(const ZException& e)
{
    std::string text = "the stored photograph could not be written to a temporary file";
    if (const auto* system = dynamic_cast<const ZWin32ErrorException*>(&e)) {
        const std::string folder = system->path.inq_folder_path().to_qstring().toStdString();
        if (!folder.empty())
            text += " in " + folder;
        text += ": " + std::generic_category().message(system->code);
    } else {
        text += std::string(" (") + e.what() + ")";
    }
    return text + "; the project itself is not damaged";
}

} // namespace

BodyModelProjectStreamRead::BodyModelProjectStreamRead(BodyModelProject& project_in) : project(project_in) {}

BodyModelProjectStreamRead::~BodyModelProjectStreamRead() = default;

ZByteBuffer BodyModelProjectStreamRead::inq_magic() const
{
    return body_model_stream_magic();
}

const char* BodyModelProjectStreamRead::inq_part_name_of(int type)
{
    switch (type) {
    case PACKET_IMAGE:
        return "the stored photograph";
    case PACKET_IMAGE_CHECKSUM:
        return "the stored photograph's checksum";
    case PACKET_BODY_MODELS:
        return "the people's body models";
    case PACKET_POSITIONER_MODELS:
        return "the outline fitting's models";
    case PACKET_CURVE_PRIORITIES:
        return "the order of the body's outlines";
    case PACKET_FACES_OLD:
    case PACKET_FACES:
        return "the faces";
    case PACKET_SKIN_MAPS_1:
    case PACKET_SKIN_MAPS_2:
    case PACKET_SKIN_MAPS_3:
        return "the skin maps";
    case PACKET_CONTOURS:
        return "the body's outlines";
    default:
        return nullptr;
    }
}

uint32_t BodyModelProjectStreamRead::image_checksum(const ZByteBuffer& bytes)
{
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data);
    return uint32_t(crc32_z(crc32_z(0L, Z_NULL, 0), data, bytes.data != nullptr ? z_size_t(bytes.size) : 0));
}

int BodyModelProjectStreamRead::read_project(ZRStream& in)
{
    failure.clear();
    notice.clear();
    failed_type = -1;
    image_read = false;
    image_confirmed = false;
    image_damage_warning.clear();
    const int result = read(in, true);
    if (result == RESULT_OK && image_read && !image_confirmed && !image_damage_warning.empty()) {
        // Nothing shows whether the damage was there when the project was saved or came
        // later: the photograph is shown as it decodes, and the user is told.
        report_diagnostic("BodyModelProjectStreamRead::read_project -- the stored photograph decoded with damaged "
                          "data and has no checksum: %s\n",
                          image_damage_warning.c_str());
        notice = "The photograph stored in this project has damaged data that was decoded around (" +
                 image_damage_warning +
                 "); the project does not show whether it was so when it was saved, so parts of the photograph "
                 "may differ from what was saved.";
    }
    if (result != RESULT_OK) {
        report_diagnostic("BodyModelProjectStreamRead::read_project -- the project stream is damaged (result %d)\n",
                          result);
        if (failed_type == PACKET_IMAGE || failed_type == PACKET_IMAGE_CHECKSUM) {
            note_failure("the stored photograph is damaged");
        } else if (failed_type >= 0) {
            // The part named in words; a part without a name is still told as damaged.
            const char* part = inq_part_name(failed_type);
            note_failure(part != nullptr ? std::string("a part of the project (") + part + ") is damaged"
                                         : std::string("a part of the project is damaged"));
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
        case PACKET_IMAGE_CHECKSUM:
            result = read_image_checksum(in, length);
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
    // A photograph read before is replaced, and with it what was known of it.
    image_read = false;
    image_confirmed = false;
    image_damage_warning.clear();
    BodyModelProjectImage& image = *project.inq_image();
    int code = BodyModelProjectImage::LOAD_OK;
    try {
        code = image.load_image_from_bytes(bytes, VString(extension));
    } catch (const ZException& e) {
        // The machine refused the temporary file the bytes are decoded from (a full
        // temporary folder, a file-size limit): the project is not damaged, and the
        // system's reason is what the user is told.
        report_diagnostic("%s -- the stored photograph's temporary file: %s\n", HANDLER, e.what());
        note_failure(temporary_file_failure(e));
        return RESULT_STREAM_FAILED;
    }
    if (code != 0) {
        report_diagnostic("%s -- the stored photograph does not load (code %d)\n", HANDLER, code);
        const BodyModelProjectImage::LoadFindings& found = image.inq_last_load();
        char text[160];
        if (code == BodyModelProjectImage::LOAD_TOO_SMALL) {
            std::snprintf(text, sizeof text,
                          "the stored photograph is too small: it is %dx%d pixels, and must be at least %dx%d pixels",
                          found.width, found.height, BodyModelProjectImage::MIN_SIDE, BodyModelProjectImage::MIN_SIDE);
            note_failure(text);
        } else if (code == BodyModelProjectImage::LOAD_TOO_LARGE && found.width > 0 && found.height > 0) {
            std::snprintf(text, sizeof text,
                          "the stored photograph (%dx%d pixels) is too large for this computer's memory, which "
                          "takes photographs of up to %.3g megapixels",
                          found.width, found.height, double(BodyModelProjectImage::inq_max_pixels()) / 1e6);
            note_failure(text);
        }
        return RESULT_CORRUPT;
    }
    image_read = true;
    image_size = bytes.size;
    image_crc = image_checksum(bytes);
    image_damage_warning = image.inq_last_load().damage_warning.c_str();
    return RESULT_OK;
}

int BodyModelProjectStreamRead::read_image_checksum(ZRStream& in, int length)
{
    int32_t version = 0;
    if (!in.read_int32(version))
        return RESULT_STREAM_FAILED;
    if (version != IMAGE_CHECKSUM_VERSION) {
        // A later form this program does not know: passed over, as readers before the
        // checksum pass over the whole packet.
        report_diagnostic("%s -- photograph checksum of version %d is skipped\n", HANDLER, int(version));
        const int64_t rest = bytes_left(in, length);
        return rest >= 0 && in.skip(int(rest)) ? RESULT_OK : RESULT_STREAM_FAILED;
    }
    int32_t size = 0;
    uint32_t crc = 0;
    if (!in.read_int32(size) || !in.read_uint32(crc))
        return RESULT_STREAM_FAILED;
    if (size < 0)
        return RESULT_CORRUPT;
    if (!image_read) {
        // The photograph's own packet was passed over (damaged into another type): the
        // project is told to hold no photograph.
        report_diagnostic("%s -- a photograph checksum without a photograph\n", HANDLER);
        return RESULT_OK;
    }
    if (size != image_size || crc != image_crc) {
        report_diagnostic("%s -- the stored photograph's bytes (%d, CRC-32 %08x) are not the ones saved (%d, %08x)\n",
                          HANDLER, image_size, unsigned(image_crc), int(size), unsigned(crc));
        note_failure("the stored photograph is damaged");
        return RESULT_CORRUPT;
    }
    image_confirmed = true;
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
    // every person's positioners up to date with the curves, which keep the
    // values they were stored with.
    if (!originals.read_positioner_models(in))
        return RESULT_STREAM_FAILED;

    targets.copy_positioner_models(originals);
    for (BodyCurveSet* set : targets.inq_curve_sets())
        set->inq_positioner()->store_original();
    for (int i = 0; i < targets.inq_no_body_models(); ++i)
        targets.inq(unsigned(i))->update_positioners_keeping_curves();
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
