#pragma once

#include "Utility/PacketStream/ZBOFStreamWriter.h"

class ZByteBuffer;
class ZWStream;

namespace BodySculpting {

class BodyModelProject;

// Writes a project's body-engine packets in the form BodyModelProjectStreamRead
// reads: the photograph's file bytes with its extension and their checksum, both body-model sets,
// the originals' curve-set priors, the curve priorities, the face records,
// the originals' skin maps and the targets' bulge records, in that order (the
// sets before every packet that walks the models), then whatever
// `write_extra_packets` adds, then the end packet. Payloads are stored plain.
//
// The caller opens the stream, runs `write` and checks the stream's state;
// `inq_failure` tells why the writer refused (a photograph without its file
// bytes is never left out quietly: it fails the write).
// The session's writer derives from this class and adds its own packets in
// `write_extra_packets`.
class BodyModelProjectStreamWrite : public ZBOFStreamWriter
{
public:
    explicit BodyModelProjectStreamWrite(const BodyModelProject& project_in);
    ~BodyModelProjectStreamWrite() override;

    ZByteBuffer inq_magic() const override;
    void write_content() override;

    // The form BodyModelProjectStreamRead::read_hands_feet reads: one record
    // for every original model, then every target model (a default record
    // for a model without one).
    void write_hands_feet(ZWStream& stream) const;

    const BodyModelProject& inq_project() const { return project; }
    // Without the photograph the stream holds the models only; a reader
    // then needs the photograph from elsewhere. On by default.
    void set_include_image(bool include) { include_image = include; }

protected:
    // Packets written after the body engine's own; nothing here.
    virtual void write_extra_packets();

    const BodyModelProject& project;

private:
    bool include_image = true;

    // The photograph's kept file bytes (a refusal when it has pixels but no
    // bytes); the others only when there is something to write.
    void write_image_packet();
    void write_body_models_packet();
    void write_positioner_models_packet();
    void write_curve_priorities_packet();
    void write_faces_packet();
    void write_skin_maps_packet();
    void write_contours_packet();
};

} // namespace BodySculpting
