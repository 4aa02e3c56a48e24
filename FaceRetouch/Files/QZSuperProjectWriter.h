#pragma once

#include "Utility/PacketStream/ZBOFStreamWriter.h"

class FaceEditState;
class FaceEditorDocument;
class ZByteBuffer;

// Writes a face-editor document as a packet stream with the magic "!#QZX \n"
// and a zero byte: the document's packets (photo, rotation, current face,
// processor kind, work rectangle, presets block, background images, settings
// and layers, paint layer), then for every face the packet 0x1010 that opens
// it and the face's packets in the forms QZReader reads. With the photo flag
// the photograph's file (for a photograph handed over as a pixel map, its
// pixels as a TIFF file) and the stored image travel too (standalone files);
// without it (the block a session project embeds) they do not.
class QZSuperProjectWriter : public ZBOFStreamWriter
{
public:
    QZSuperProjectWriter(const FaceEditorDocument* document, bool with_photo);

    ZByteBuffer inq_magic() const override;
    void write_content() override;

    // The shift of the fixed-point markup coordinates: with m the largest
    // rounded magnitude, 15 minus the bits m needs (16 above 65535), clamped
    // to 0-4.
    static int points_shift(const class ZVector& points);

private:
    void write_document_packets();
    void write_background_packets();
    void write_face(const FaceEditState& face);

    const FaceEditorDocument* document = nullptr;
    bool with_photo = false;
};
