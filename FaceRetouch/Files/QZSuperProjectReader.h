#pragma once

#include "Utility/PacketStream/ZBOFStreamReader.h"

#include <cstdint>
#include <memory>

class FaceEditorDocument;
class QZReader;
class ZRStream;

// Reads a face-editor project stream ("!#QZX \n" and a zero byte) into a
// fresh FaceEditorDocument. Document packets fill the document; packet 0x1010
// opens a face (a new FaceEditState appended to the document, with its flags
// from the packet's key record), and every later packet that is not a
// document packet belongs to that face and goes to its QZReader.
//
// Results are those of ZBOFStreamReader::read; 0 means success. A face packet
// before any 0x1010 ends the read with 4 (RESULT_NO_FACE); a background image
// that cannot be read with 1; a layer with 5.
class QZSuperProjectReader : public ZBOFStreamReader
{
public:
    static constexpr int RESULT_NO_FACE = RESULT_NOT_MINE;

    explicit QZSuperProjectReader(FaceEditorDocument* document);
    ~QZSuperProjectReader() override;

    ZByteBuffer inq_magic() const override;
    int handle_packet(ZRStream& in, int type, int length) override;
    void on_end_packet() override;

    // Reads a whole stream as ZBOFStreamReader::read does; a face packet
    // before the first face ends it with RESULT_NO_FACE.
    int read(ZRStream& in, bool check_magic);

    // The size of the photograph the document belongs to, when the caller
    // knows it: a stored picture (packet 0x1001) whose header asks for more
    // than that photograph, either way round, is refused (RESULT_CORRUPT)
    // before anything is decoded. 0 x 0, the default: no photograph known.
    void set_photo_size(int32_t width, int32_t height);

private:
    int handle_document_packet(ZRStream& in, int type, int length);
    int open_face(ZRStream& in, int length);
    void finish_face();

    FaceEditorDocument* document = nullptr;
    int32_t photo_width = 0;
    int32_t photo_height = 0;
    std::unique_ptr<QZReader> face_reader;
};
