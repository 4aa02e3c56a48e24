#pragma once

#include "Utility/PacketStream/ZBOFStreamWriter.h"

#include <cstdint>

class FaceEditState;

// Writes the editing state of one face as a face-editor state stream (magic "!#QZ  \n"
// and a zero byte), the form QZReader reads back: the slider values of both control
// trees, the value record, the catch-light and contact-lens names and the look names.
// Mode 0 writes the whole state; the section ids 100, 101, 102 and 105 write that
// section's part. Every packet is stored uncompressed.
class QZWriter : public ZBOFStreamWriter
{
public:
    explicit QZWriter(const FaceEditState* state, int32_t mode = 0);

    ZByteBuffer inq_magic() const override;
    void write_content() override;

    // The face's value record ("SP", "RE", "MH", "GL", "SM") as packet 0x1505; the project
    // stream writes its faces' records through it too.
    static void write_value_record_packet(ZBOFStreamWriter& writer, const FaceEditState& face);

    int32_t mode = 0;

private:
    const FaceEditState* state = nullptr;
};
