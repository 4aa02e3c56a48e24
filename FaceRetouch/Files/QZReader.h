#pragma once

#include "Utility/PacketStream/ZBOFStreamReader.h"

#include <memory>

class FaceEditState;
class FaceEditorDocument;
class PhotoImage;
class ZFilePath;
class ZRStream;
class ZData;

// Reads the packets of one face into a FaceEditState: the face editor's own
// state streams (magic "!#QZ  \n" and a zero byte) and the per-face packets
// of the face-editor project stream, which its reader hands over here.
//
// Every size a packet states (counts, rows, texts) is checked against the
// packet's remaining bytes before anything is allocated. A packet whose
// values cannot be read has no effect and the reading goes on, except for the
// control values (0x1401 without its end mark) and the photo, which end the
// read with 5. Types it does not know give 4: the packet is skipped.
class QZReader : public ZBOFStreamReader
{
public:
    // Both set the face's "SM" flag, so a stream without one leaves it set.
    explicit QZReader(FaceEditState* state);
    // With the document whose photo a photo packet replaces.
    QZReader(FaceEditState* state, FaceEditorDocument* document);
    ~QZReader() override;

    ZByteBuffer inq_magic() const override;
    int handle_packet(ZRStream& in, int type, int length) override;
    // The end of the face's packets: the control set's fix-ups after reading
    // (colours from their sliders, section marks, legacy look names).
    void on_end_packet() override;
    void finish_face();

    // Only the packets of a state snapshot are applied (control values,
    // settings, file and option names); the others are skipped with 0.
    bool partial = false;
    // Slider values of section 106 are not applied.
    bool skip_section_106 = false;
    // Slider values of sections 100, 102 and 103 are not applied; when the
    // stream holds one, held_section_seen is set.
    bool hold_main_sections = false;
    bool held_section_seen = false;

private:
    int read_face_packet(ZRStream& in, int type, int length);

    FaceEditState* state = nullptr;
    FaceEditorDocument* document = nullptr;
};

// A new photo image for a path.
std::shared_ptr<PhotoImage> make_photo_image(const ZFilePath& path);
// A new shared data block of n zero bytes (none for n below 1).
std::shared_ptr<ZData> make_shared_data(int n);
// The photo packet's payload of `length` bytes: one byte (0), the file's
// extension as 8-bit text, then the file's bytes, which become the photo's
// restored copy. 0, or 5 when the payload cannot be read, holds no bytes of
// the file or names an extension other than a raster photograph's (".jpg",
// ".jpeg", ".jpe", ".tif", ".tiff", ".png") or a camera RAW file's.
int read_encoded_photo(ZRStream& in, int length, PhotoImage& photo);
// Reads a photo packet into a new photo image that replaces the document's
// photo on success; 5 (the document keeping its photo) otherwise.
int read_photo_block(ZRStream& in, int length, FaceEditorDocument& document);
// A face rectangle of four int32 (left, top, right, bottom), stored with the
// state's set_region; 0 (an unreadable rectangle changes nothing).
int read_region_packet(ZRStream& in, FaceEditState& target);
// An int32 count of quarter turns added to the photo's rotation (which keeps
// the remainder by 4 with its sign) when the document has a photo, and the
// document refreshed. 0, or 1 when the count cannot be read.
int read_photo_rotation(ZRStream& in, FaceEditorDocument& document);
