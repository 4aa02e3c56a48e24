#pragma once

#include "Utility/PacketStream/ZBOFStreamReader.h"

#include <cstdint>
#include <string>

namespace BodySculpting {

class BodyModelProject;

// Fills an existing project from a project file: a body-model packet stream
// ("!#QZB \n" and a zero byte) holding the photograph's file bytes, both
// body-model sets, the curve-set priors, the curve priorities, the face
// records, the skin maps and the target models' bulge records.
//
// The caller opens the file and runs `read_project` (or the base's `read`
// with the magic check on); the packets are applied to the project as they
// arrive. Every packet that walks
// the models uses the models that exist when it arrives, so the sets' packet
// comes before them, and the priors' packet after it.
//
// Project files come from outside. Each packet is read whole into memory
// before it is handled, and every handler consumes exactly its payload: a
// packet that does not hold what its walk needs, holds more, or holds values
// that cannot be (an unknown photograph extension, a target set that does not
// match the originals, a photograph that does not load) ends the read with a
// report and a non-zero result. An exception raised while a packet is handled
// ends the read the same way.
//
// The session's reader derives from this class: its handler calls this one
// first and handles a packet itself only when the answer is 4.
class BodyModelProjectStreamRead : public ZBOFStreamReader
{
public:
    // Packet types of the project.
    static constexpr int PACKET_IMAGE = 0x1100;
    // The stored photograph's checksum, written right after its packet so a
    // photograph changed since it was stored is told: int32 version (1), int32
    // the photograph's byte count, uint32 CRC-32 (zlib's) of those bytes.
    // Readers before it pass it over; a later version is skipped with a report.
    static constexpr int PACKET_IMAGE_CHECKSUM = 0x1101;
    static constexpr int IMAGE_CHECKSUM_VERSION = 1;
    static constexpr int PACKET_BODY_MODELS = 0x1300;
    static constexpr int PACKET_POSITIONER_MODELS = 0x1350;
    static constexpr int PACKET_CURVE_PRIORITIES = 0x1380;
    static constexpr int PACKET_FACES_OLD = 0x1400;
    static constexpr int PACKET_FACES = 0x1401;
    static constexpr int PACKET_SKIN_MAPS_1 = 0x1601;
    static constexpr int PACKET_SKIN_MAPS_2 = 0x1602;
    static constexpr int PACKET_SKIN_MAPS_3 = 0x1603;
    static constexpr int PACKET_CONTOURS = 0x1802;

    explicit BodyModelProjectStreamRead(BodyModelProject& project_in);
    ~BodyModelProjectStreamRead() override;

    // Reads a whole project stream with the magic check on; a non-zero
    // result (see ZBOFStreamReader) is reported, and inq_failure says why.
    int read_project(ZRStream& in);
    // Why the last read_project failed, in plain words for the user ("the
    // stored photograph is damaged", "the file ends before the project
    // does"); empty after a whole read.
    const std::string& inq_failure() const { return failure; }
    // What the user should know about a project that read whole: its
    // photograph decoded with damaged data the decoder worked around and the
    // file holds no checksum that shows it is the photograph that was saved
    // (a project written elsewhere or before the checksum). Empty otherwise.
    const std::string& inq_notice() const { return notice; }

    // The CRC-32 of the stored photograph's bytes, as its checksum packet holds it.
    static uint32_t image_checksum(const ZByteBuffer& bytes);

    // The part of the project a packet of this reader holds, in words for the user ("the
    // stored photograph", "the people's body models"); null for a type it does not read.
    static const char* inq_part_name_of(int type);

    ZByteBuffer inq_magic() const override;
    // 0 handled, 4 not a project packet (skipped), otherwise the code that
    // ends the read (1 the payload ended early, 2 it held more than its
    // walk, 5 its content is not valid).
    int handle_packet(ZRStream& in, int type, int length) override;

    // One hands-and-feet record for every original model, then every target
    // model, each created where the model has none. No project packet leads
    // here; the session reads its own packet with it. 0, or 1 with a report
    // when a record does not read.
    int read_hands_feet(ZRStream& stream);

    BodyModelProject& inq_project() const { return project; }

protected:
    BodyModelProject& project;

    // Notes the first packet that ended the read, for inq_failure.
    void note_failed_packet(int type);
    // Sets the reason for inq_failure unless one is noted already.
    void note_failure(const std::string& text);
    // The part a packet holds, in words (inq_part_name_of); a derived reader adds the
    // parts of its own packets. Null for a type nobody here reads.
    virtual const char* inq_part_name(int type) const { return inq_part_name_of(type); }

private:
    std::string failure;
    std::string notice;
    int failed_type = -1;
    // The last photograph read: its bytes' size and checksum, whether its
    // checksum packet confirmed them, and the damaged data its decoder worked
    // around (empty when none).
    bool image_read = false;
    int image_size = 0;
    uint32_t image_crc = 0;
    bool image_confirmed = false;
    std::string image_damage_warning;

    int handle_own_packet(ZRStream& in, int type, int length);
    int read_image(ZRStream& in, int length);
    int read_image_checksum(ZRStream& in, int length);
    int read_body_models(ZRStream& in);
    int read_positioner_models(ZRStream& in);
    int read_curve_priorities(ZRStream& in);
    int read_faces(ZRStream& in, bool old_form);
    int read_skin_maps(ZRStream& in, int version);
    int read_contours(ZRStream& in);
};

} // namespace BodySculpting
