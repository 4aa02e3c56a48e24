/*
 * Turns a document into the packets that QZSuperProjectReader takes back. write_content sends the
 * document's own packets first, then the background, the layer image and the faces one after
 * another. Each packet is built the same way: begin_packet gives the stream to fill and end_packet
 * closes it, its first argument asking for compression. Values that are absent or at their default
 * are mostly left out, so the reader's document keeps its initial state for them. The order
 * matters within a face, whose 0x1010 packet must precede its other packets.
 */
#include "FaceRetouch/Files/QZSuperProjectWriter.h"

#include "FaceRetouch/Controls/FaceControlTable.h"
#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/PixelMapBlock.h"
#include "FaceRetouch/Files/QZReader.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "FaceRetouch/Files/QZWriter.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZJpgDataWriter.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char MAGIC[8] = {'!', '#', 'Q', 'Z', 'X', ' ', '\n', 0};
// JPEG is lossy, so the stored image comes back slightly changed, unlike the photograph, whose
// encoded bytes are written as they are.
constexpr int JPEG_QUALITY = 90;

// File kinds stored as they are: their bytes are compressed already.
bool is_jpeg_extension(const ZUString& extension)
{
    // Works on a lower-case copy without the leading dot, so ".JPG" is compared as "jpg".
    ZUString ext = extension;
    ext.make_lower();
    if (ext.inq_char(0) == u'.')
        ext = ext.mid(1, ext.length() - 1);
    for (const char* end : {"jpg", "jpeg", "jpe", "jfif"}) {
        const ZUString tail(end);
        // Only the end of the text has to match, so "photo.jpeg" passes as well as "jpeg". The
        // length test keeps texts shorter than the ending from being cut.
        if (ext.length() >= tail.length() && ext.inq_right(tail.length()) == tail)
            return true;
    }
    return false;
}

// The map as JPEG bytes; empty when it cannot be encoded.
ZByteBuffer encode_jpeg(const ZGeneralPixelMap& map)
{
    // Declared outside the branch because source may point to it until the encoding is done.
    ZGeneralPixelMap eight_bit;
    const ZGeneralPixelMap* source = &map;
    // The encoder gets either one grey byte or four colour bytes per pixel; maps of other types
    // are converted first, grey ones to Alpha8 and the rest to BGRA8.
    if (map.type != ZGeneralPixelMap::Alpha8 && map.type != ZGeneralPixelMap::BGRA8) {
        eight_bit = ZGeneralPixelMap(map, map.is_grey() ? int(ZGeneralPixelMap::Alpha8) : int(ZGeneralPixelMap::BGRA8));
        source = &eight_bit;
    }
    ZByteBuffer bytes;
    if (!source->has_pixels())
        return bytes;
    const ZRasterFormat format(source->width, source->height, source->type == ZGeneralPixelMap::BGRA8);
    const ZRasterHandle raster(format, true, source->data, source->stride);
    ZJpgDataWriter(JPEG_QUALITY).save(raster, bytes);
    return bytes;
}

// A coordinate of 12.25 is stored as 49; finer fractions than a quarter are lost.
void write_quarter(ZWStream& out, double v)
{
    out.write_int32(round_half_down(4.0 * v));
}

// The face's eye region as the 0x1506 record: centre, pupil offset, first
// and second axis in quarter pixels, then the pupil ratio in hundredths.
void write_region(ZWStream& out, const B3EllipseRegion& r)
{
    // The order of these nine int32 values is the format. A region takes 36 bytes, and the two
    // regions of a 0x1506 packet 72.
    write_quarter(out, r.centre_x);
    write_quarter(out, r.centre_y);
    write_quarter(out, r.aux_x);
    write_quarter(out, r.aux_y);
    write_quarter(out, r.axis1_x);
    write_quarter(out, r.axis1_y);
    write_quarter(out, r.axis2_x);
    write_quarter(out, r.axis2_y);
    out.write_int32(round_half_down(100.0 * r.inner_ratio));
}

} // namespace

// Only the pointer is kept, so the document must stay alive until the content has been written.
QZSuperProjectWriter::QZSuperProjectWriter(const FaceEditorDocument* document_in, bool with_photo_in)
    : document(document_in), with_photo(with_photo_in)
{
}

ZByteBuffer QZSuperProjectWriter::inq_magic() const
{
    return ZByteBuffer(MAGIC, 8);
}

int QZSuperProjectWriter::points_shift(const ZVector& points)
{
    // Finds the smallest n for which 2^n reaches the largest magnitude m, and spends the bits left
    // of 15 on fractions. For m = 3000, 2^11 = 2048 is too small and 2^12 = 4096 is enough, so the
    // shift is 3, and 3000 is stored as 24000 in steps of 1/8. An empty vector gives m = 0, n = 0
    // and the upper limit 4; m = 40000 gives n = 16 and shift 0.
    double m = 0;
    for (int i = 0; i < points.inq_count(); ++i)
        m = std::max(m, std::fabs(double(round_half_down(points[i]))));
    int n = 0;
    if (m > 65535)
        n = 16;
    else
        while (std::ldexp(1.0, n) < m)
            ++n;
    return std::clamp(15 - n, 0, 4);
}

void QZSuperProjectWriter::write_content()
{
    write_document_packets();
    write_background_packets();
    // A layer that is entirely black is treated like a missing one and gets no packet.
    if (std::shared_ptr<ZGeneralPixelMap> layer = document->inq_layer_image(); layer && !layer->is_black()) {
        write_pixel_map_block(begin_packet(0x2300), *layer);
        end_packet(true, false);
    }
    // The reader appends faces in stream order, so this loop also fixes their order in the
    // document read back.
    for (const std::unique_ptr<FaceEditState>& face : document->inq_faces())
        write_face(*face);
}

void QZSuperProjectWriter::write_document_packets()
{
    const std::shared_ptr<PhotoImage> photo = document->inq_photo();
    if (with_photo && document->inq_stored_image() != nullptr) {
        const ZByteBuffer jpeg = encode_jpeg(*document->inq_stored_image());
        // An image that cannot be encoded is left out, because the reader ends the whole read with
        // RESULT_CORRUPT on a 0x1001 packet it cannot decode.
        if (jpeg.size > 0) {
            begin_packet(0x1001).write_buffer(jpeg);
            end_packet(false, false);
        }
    }
    // A photograph without a file (one handed over as a pixel map) travels as its pixels.
    if (with_photo && photo && (!photo->inq_current_file().is_empty() || photo->inq_pixel_map())) {
        ZByteBuffer bytes;
        ZUString extension;
        photo->read_encoded(bytes, extension);
        // The file's bytes follow the extension without a length of their own; the end of the
        // packet ends them.
        ZWStream& out = begin_packet(0x1100);
        out.write_int8(0);
        out.write_zstring(ZString(extension));
        out.write_buffer(bytes);
        end_packet(!is_jpeg_extension(extension), false);
    }
    if (const int32_t turns = document->inq_photo_rotation(); turns != 0) {
        begin_packet(0x1102).write_int32(turns);
        end_packet(false, false);
    }
    // Index 0 is a real face, so only negative values mean that there is nothing to store.
    if (const int32_t index = document->inq_remembered_face_index(); index >= 0) {
        begin_packet(0x1103).write_int32(index);
        end_packet(false, false);
    }
    const ZString& kind = document->inq_processor_kind();
    if (kind.inq_length() > 0 && !kind.compare("PHOTO")) {
        begin_packet(0x1104).write_zstring(kind);
        end_packet(false, false);
    }
    // Unlike its neighbours, this packet is written without a condition, also for an empty
    // rectangle. The reader takes the four edges in this same order.
    const ZIntRect& rect = document->inq_work_rect();
    ZWStream& out = begin_packet(0x1600);
    out.write_int32(rect.left);
    out.write_int32(rect.top);
    out.write_int32(rect.right);
    out.write_int32(rect.bottom);
    end_packet(false, false);
    if (const std::shared_ptr<ZData> block = document->inq_presets_block()) {
        begin_packet(0x2100).write_buffer(block->bytes);
        end_packet(false, false);
    }
}

void QZSuperProjectWriter::write_background_packets()
{
    const std::shared_ptr<QZBackground> background = document->inq_background();
    if (!background)
        return;
    // The subject mask decides for the whole group: without it, the other images and the settings
    // are not written either, even if they exist. The layer stacks below do not depend on it.
    if (const std::shared_ptr<ZGeneralPixelMap> mask = background->inq_subject_mask()) {
        const std::pair<int, std::shared_ptr<ZGeneralPixelMap>> images[] = {
            {0x1C00, mask},
            {0x1C10, background->inq_unmixed_background()},
            {0x1C11, background->inq_unmixed_foreground()},
            {0x1C01, background->inq_auxiliary_image()},
        };
        for (const auto& [type, image] : images)
            if (image) {
                write_pixel_map_block(begin_packet(type), *image);
                end_packet(true, false);
            }
        QZRecord record;
        background->write_settings(record);
        record.write(begin_packet(0x1C20));
        end_packet(true, false);
    }
    // The stack number travels in the packet type, and the layers of a stack keep their order. The
    // reader knows 0x1C21 to 0x1C23, so a fourth stack would need a new type there too. Layers of
    // the original-image kind are skipped, so the stream does not bring them back.
    for (int stack = 0; stack < QZBackground::STACK_COUNT; ++stack)
        for (const std::shared_ptr<BGLayer>& layer : background->inq_stack(stack))
            if (layer->inq_type() != BGLayer::KIND_ORIGINAL_IMAGE) {
                layer->write_record(begin_packet(0x1C21 + stack));
                end_packet(true, false);
            }
}

void QZSuperProjectWriter::write_face(const FaceEditState& face)
{
    // This has to be the face's first packet: it makes the reader close the previous face and open
    // this one, and a face packet before it ends the read if no face is open.
    TwoLetterRecordList opening;
    face.write_face_record(opening);
    opening.write(begin_packet(0x1010));
    end_packet(false, false);

    {
        // The shift is chosen per face and written ahead of the points, since the 16-bit values
        // cannot be scaled back without it.
        const int shift = points_shift(face.inq_points());
        ZWStream& out = begin_packet(0x1200);
        out.write_uint8(shift);
        out.write_uint8(face.inq_points_stored_flag() != 0);
        ZShortVector(face.inq_points(), shift).write(out);
        out.write_int32(0);
        out.write_int32(0);
        end_packet(true, false);
    }
    {
        const ZIntVector& block = face.inq_engine_block();
        ZWStream& out = begin_packet(0x1B00);
        out.write_int32(block.inq_count());
        // The cast hands negative entries over by their bit pattern: -1 goes out as 4294967295.
        for (int i = 0; i < block.inq_count(); ++i)
            out.write_packed_int(unsigned(block[i]));
        end_packet(true, false);
    }
    {
        ZWStream& out = begin_packet(0x1506);
        write_region(out, face.inq_region(0));
        write_region(out, face.inq_region(1));
        end_packet(false, false);
    }
    // A face that has not been processed ends here, with its record, points, engine block and eye
    // regions; sliders, names and images are not stored for it.
    if (face.inq_processed() == 0)
        return;

    face.inq_controls().write_slider_values(begin_packet(0x1401));
    end_packet(false, false);
    face.inq_controls().write_section_flags(begin_packet(0x1A00));
    end_packet(false, false);

    // Passing this writer puts the 0x1505 packet into the project stream, in the same form as in a
    // state stream.
    QZWriter::write_value_record_packet(*this, face);

    // Each option has a packet type derived from its index, and empty names are written too,
    // unlike the texts further down.
    for (int i = 0; i < FaceEditState::OPTION_COUNT; ++i) {
        begin_packet(choice_string_packet_type(i)).write_ustring(face.inq_option_name(i));
        end_packet(false, false);
    }
    // The layer number is stored with the image, so skipped layers leave no doubt: if only layers
    // 0 and 2 qualify, their packets carry 0 and 2. Images with other than 1 or 2 bytes per pixel
    // are passed over.
    for (int i = 0; i < FaceEditState::LAYER_COUNT; ++i) {
        const ZGeneralPixelMap* image = face.inq_layer_image(i);
        if (image == nullptr || (image->bytes_per_pixel != 1 && image->bytes_per_pixel != 2))
            continue;
        ZWStream& out = begin_packet(0x1301);
        out.write_int8(i);
        write_pixel_map_block(out, *image);
        end_packet(true, false);
    }
    if (const std::vector<int32_t>& list = face.inq_list_values(); !list.empty()) {
        ZWStream& out = begin_packet(0x1518);
        out.write_int32(int(list.size()));
        for (int32_t v : list)
            out.write_int32(v);
        end_packet(true, false);
    }
    const std::pair<int, ZUString> texts[] = {
        {0x1504, face.inq_catch_light_name()},
        {0x1507, face.inq_contact_lens_name()},
        {0x1511, face.inq_skin_texture_name()},
    };
    for (const auto& [type, text] : texts)
        if (text.length() > 0) {
            begin_packet(type).write_ustring(text);
            end_packet(false, false);
        }
    if (const int32_t index = face.inq_hair_texture_index(); index >= 0) {
        begin_packet(0x1520).write_int32(index);
        end_packet(false, false);
    }
    // The key comes first and the data fill the rest of the packet. An entry without data is
    // written as its key alone, which looks the same as an entry whose data have zero bytes.
    for (const auto& [key, data] : face.inq_all_named_data()) {
        ZWStream& out = begin_packet(0x2200);
        out.write_zstring(ZString(key.c_str()));
        if (data)
            out.write_buffer(data->bytes);
        end_packet(true, false);
    }
}
