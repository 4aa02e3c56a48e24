/*
 * Rebuilds a document from a packet stream. The base class passes the packets to handle_packet,
 * where the type decides whether the content goes straight into the document or to the face opened
 * last. The state carried from packet to packet is face_reader: open_face sets it, that face's
 * packets go through it, and finish_face closes it when another face opens or the end packet
 * arrives. A photograph size has to be set before read to have an effect on a stored picture.
 */
#include "FaceRetouch/Files/QZSuperProjectReader.h"

#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/PixelMapBlock.h"
#include "FaceRetouch/Files/QZReader.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "Utility/Core/ZString.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZJpgDataReader.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRStream.h"

#include <algorithm>
#include <cstdint>

namespace {

// The zero is the eighth byte of the magic, not a string end, so the length 8 is passed along with
// the array. QZSuperProjectWriter must write the same bytes.
constexpr char MAGIC[8] = {'!', '#', 'Q', 'Z', 'X', ' ', '\n', 0};

// Ends the base's read: a face packet arrived while no face was open. Turned
// into RESULT_NO_FACE by QZSuperProjectReader::read.
constexpr int STOP_NO_FACE = 0x104;

// Packets that `handle_document_packet` takes; the rest belong to a face.
bool is_document_packet(int type)
{
    // Keep this list in step with the switch in handle_document_packet: a type added here without
    // a case there ends in its default branch and is read as a background layer.
    switch (type) {
    case 0x1001:
    case 0x1100:
    case 0x1102:
    case 0x1103:
    case 0x1104:
    case 0x1600:
    case 0x2100:
    case 0x2300:
    case 0x1C00:
    case 0x1C01:
    case 0x1C10:
    case 0x1C11:
    case 0x1C20:
    case 0x1C21:
    case 0x1C22:
    case 0x1C23:
        return true;
    default:
        return false;
    }
}

// Decodes the JPEG of `length` bytes; with a photograph size given (not 0 x 0), a picture
// larger than the photograph, either way round, is refused from its header alone.
std::unique_ptr<ZGeneralPixelMap> decode_jpeg(ZRStream& in, int length, int32_t photo_width, int32_t photo_height)
{
    ZByteBuffer bytes(length);
    if (!in.read(bytes.data, length))
        return nullptr;
    ZJpgDataReader reader(bytes);
    if (photo_width > 0 && photo_height > 0) {
        const int64_t w = reader.inq_width();
        const int64_t h = reader.inq_height();
        // Both orientations count because the stored picture may be turned against the photograph.
        // For a photograph of 4000 x 3000, a picture of 3000 x 4000 passes, while 3500 x 3500 is
        // refused: 3500 exceeds the short side either way.
        const bool fits = (w <= photo_width && h <= photo_height) || (w <= photo_height && h <= photo_width);
        if (!fits)
            return nullptr;
    }
    ZRasterHandle raster = reader.read();
    if (raster.is_null())
        return nullptr;
    // The map is built from the raster's pixels, so the raster buffer may be released only after
    // this.
    auto map = std::make_unique<ZGeneralPixelMap>(*raster);
    release_raster_buffer(raster);
    return map;
}

} // namespace

// The document is not owned and must outlive the reader.
QZSuperProjectReader::QZSuperProjectReader(FaceEditorDocument* document_in)
    : document(document_in)
{
}

// Defined here because the header only declares QZReader, and destroying the unique_ptr needs the
// complete type.
QZSuperProjectReader::~QZSuperProjectReader() = default;

ZByteBuffer QZSuperProjectReader::inq_magic() const
{
    return ZByteBuffer(MAGIC, 8);
}

void QZSuperProjectReader::set_photo_size(int32_t width, int32_t height)
{
    // Negative sizes become 0. decode_jpeg compares sizes only when both sides are positive, so a
    // single 0 already turns the check off.
    photo_width = std::max(0, width);
    photo_height = std::max(0, height);
}

int QZSuperProjectReader::read(ZRStream& in, bool check_magic)
{
    const int result = ZBOFStreamReader::read(in, check_magic);
    return result == STOP_NO_FACE ? RESULT_NO_FACE : result;
}

int QZSuperProjectReader::handle_packet(ZRStream& in, int type, int length)
{
    // Document packets are tested first, so they are accepted before the first face and also
    // between the packets of a face, without closing it.
    if (is_document_packet(type))
        return handle_document_packet(in, type, length);
    if (type == 0x1010)
        return open_face(in, length);
    if (!face_reader)
        return STOP_NO_FACE;
    return face_reader->handle_packet(in, type, length);
}

void QZSuperProjectReader::on_end_packet()
{
    // The last face has no following 0x1010 to close it, so it is finished here.
    finish_face();
}

void QZSuperProjectReader::finish_face()
{
    if (face_reader)
        face_reader->finish_face();
    face_reader.reset();
}

int QZSuperProjectReader::open_face(ZRStream& in, int length)
{
    // The previous face is closed before the new record is checked, so it is finished even when
    // this record is refused.
    finish_face();
    // A face record is whole 4-byte records; a record that cannot be read
    // adds no face.
    if (length < 0 || length % 4 != 0)
        return RESULT_CORRUPT;
    // TwoLetterRecordList::read takes 4 bytes at a time until the length is reached: a length of 6
    // would consume 8 bytes and run into the next packet. The check above rules that out.
    TwoLetterRecordList record;
    const int result = record.read(in, length);
    if (result != 0)
        return result;

    auto owned = std::make_unique<FaceEditState>();
    FaceEditState& face = *owned;
    face.read_face_record(record);
    // A face saved with the project is one the user kept: without the flag the editor
    // would neither load it into the engine nor spare it when it prunes unkept faces.
    face.set_kept(1);
    // Ownership moves to the document, but the face object stays at its address, so the reference
    // taken above still serves for the QZReader. If a later packet of this face fails, nothing
    // here takes the face out again.
    document->append_face(std::move(owned));
    face_reader = std::make_unique<QZReader>(&face, document);
    return RESULT_OK;
}

int QZSuperProjectReader::handle_document_packet(ZRStream& in, int type, int length)
{
    FaceEditorDocument& doc = *document;
    // Taken for every document packet, so the document must have a background even when the packet
    // does not concern it.
    QZBackground& background = *doc.inq_background();
    switch (type) {
    case 0x1001: {
        std::unique_ptr<ZGeneralPixelMap> image = decode_jpeg(in, length, photo_width, photo_height);
        if (!image)
            return RESULT_CORRUPT;
        doc.set_stored_image(std::move(image));
        return RESULT_OK;
    }
    case 0x1100:
        return read_photo_block(in, length, doc);
    case 0x1102:
        return read_photo_rotation(in, doc);
    // The writer puts this packet ahead of the faces, so the index can refer to a face that has
    // not been appended yet.
    case 0x1103: {
        int32_t index = 0;
        if (!in.read_int32(index))
            return RESULT_STREAM_FAILED;
        doc.set_remembered_face_index(index);
        return RESULT_OK;
    }
    case 0x1104: {
        ZString name;
        if (!in.read_zstring(name))
            return RESULT_STREAM_FAILED;
        doc.set_processor_kind(name);
        return RESULT_OK;
    }
    case 0x1600: {
        int32_t r[4] = {0, 0, 0, 0};
        for (int32_t& v : r)
            if (!in.read_int32(v))
                return RESULT_STREAM_FAILED;
        // A rectangle turned inside out or wider than 32-bit arithmetic reaches
        // is no work rectangle.
        const int64_t width = int64_t(r[2]) - r[0];
        const int64_t height = int64_t(r[3]) - r[1];
        // The 64-bit differences keep extreme edges from wrapping: left -2000000000 and right
        // 2000000000 give 4000000000, which is refused.
        if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
            return RESULT_CORRUPT;
        ZIntRect rect(r[0], r[1], r[2], r[3]);
        // One side of zero length is enough to make the whole rectangle empty, as with 10, 10, 10,
        // 50.
        if (width == 0 || height == 0)
            rect.set_empty();
        doc.set_work_rect(rect);
        return RESULT_OK;
    }
    // The presets are kept as raw bytes and not interpreted here; the writer puts the same bytes
    // back.
    case 0x2100: {
        auto block = FaceEditorDocument::make_data();
        block->bytes.resize(length);
        if (!in.read(block->bytes.data, length))
            return RESULT_STREAM_FAILED;
        doc.set_presets_block(std::move(block));
        return RESULT_OK;
    }
    case 0x2300:
    case 0x1C00:
    case 0x1C01:
    case 0x1C10:
    case 0x1C11: {
        int left = length;
        std::shared_ptr<ZGeneralPixelMap> image = read_pixel_map_block(in, left);
        if (!image)
            return RESULT_STREAM_FAILED;
        if (type == 0x2300)
            doc.set_layer_image(std::move(image));
        else if (type == 0x1C00)
            background.set_subject_mask(std::move(image));
        else if (type == 0x1C01)
            background.set_auxiliary_image(std::move(image));
        else {
            if (type == 0x1C10)
                background.set_unmixed_background(std::move(image));
            else
                background.set_unmixed_foreground(std::move(image));
            // Either of the two unmixed images sets the flag; the other need not be present.
            background.set_mixed_flag(true);
        }
        return RESULT_OK;
    }
    case 0x1C20: {
        QZRecord record;
        const int result = record.read(in, length);
        if (result != 0)
            return result;
        background.read_settings(record);
        return RESULT_OK;
    }
    // Only 0x1C21 to 0x1C23 get here, and the offset from 0x1C21 is the stack number: 0x1C22 goes
    // to stack 1.
    default: {
        std::shared_ptr<BGLayer> layer = BGLayer::read_record(in, length, &background);
        if (!layer)
            return RESULT_CORRUPT;
        background.insert_layer(std::move(layer), type - 0x1C21, -1);
        return RESULT_OK;
    }
    }
}
