/*
 * Decodes the packets of a face stream into a FaceEditState and, when a document is given, its
 * photograph. Packets reach handle_packet(), which drops the types a partial read must not touch,
 * and read_face_packet() then decodes the rest by type. As a rule values go into locals first and
 * are stored only once complete, so a short packet leaves the old state. A Budget tracks the bytes
 * of each packet, and skipping its remainder puts the stream at the next one. finish_face() runs
 * at the end packet, when the values it derives flags from are in.
 */
#include "FaceRetouch/Files/QZReader.h"

#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "FaceRetouch/Controls/FaceControlTable.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Files/PixelMapBlock.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRStream.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace {

// Eight bytes including the final zero, so it is passed on with an explicit length and not as a C
// string.
constexpr char MAGIC[8] = {'!', '#', 'Q', 'Z', ' ', ' ', '\n', 0};

// What is left of the packet being read.
class Budget
{
public:
    // Records the stream position as the start of the packet, so it has to be created before any
    // of the packet's bytes are read.
    Budget(ZRStream& in, int length) : in(in), start(in.inq_consumed()), length(length) {}
    // Follows the stream by itself: with a length of 10 and 4 bytes read since, 6 are left. Turns
    // negative when a read ran past the packet's end, and skip_rest() then skips nothing.
    int left() const { return length - (in.inq_consumed() - start); }
    // Skips what is left; the packet's effect (if any) stands.
    int skip_rest() const
    {
        if (left() > 0)
            in.skip(left());
        return ZBOFStreamReader::RESULT_OK;
    }

private:
    ZRStream& in;
    int start;
    int length;
};

// The largest element count of a 0x1200 vector.
constexpr int32_t MAX_SHORT_VECTOR_COUNT = 9999999;

// int32 count, then that many int16; false when the count is negative, above
// the largest count or its elements do not fit in the packet.
bool read_short_vector(ZRStream& in, const Budget& budget, ZShortVector& out)
{
    int32_t n = 0;
    // left() is asked after the count has been read, so its four bytes no longer count: with 10
    // bytes left, 5 elements pass and 6 do not. Testing before the resize keeps a corrupt count
    // from causing a huge allocation.
    if (!in.read_int32(n) || n < 0 || n > MAX_SHORT_VECTOR_COUNT || int64_t(n) * 2 > budget.left())
        return false;
    out.resize(n);
    for (int i = 0; i < n; ++i)
        if (!in.read_int16(out[i]))
            return false;
    return true;
}

// int32 count, then that many UTF-16 code units low byte first.
bool read_counted_utf16(ZRStream& in, const Budget& budget, ZUString& out)
{
    int32_t n = 0;
    // The product is formed in 64 bits because doubling a count such as 0x7FFFFFFF would overflow
    // an int.
    if (!in.read_int32(n) || n < 0 || int64_t(n) * 2 > budget.left())
        return false;
    // The extra unit is a terminating zero and keeps the array from being empty when the count is
    // 0.
    std::vector<char16_t> units(size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        uint8_t lo = 0;
        uint8_t hi = 0;
        if (!in.read_uint8(lo) || !in.read_uint8(hi))
            return false;
        // Put together by hand so the result does not depend on the machine's byte order: 0x41
        // then 0x01 gives 0x0141.
        units[size_t(i)] = char16_t(lo | (hi << 8));
    }
    out = ZUString(units.data(), n);
    return true;
}

// A point of two int32 in quarter pixels.
bool read_quarter_point(ZRStream& in, double& x, double& y)
{
    int32_t a = 0;
    int32_t b = 0;
    if (!in.read_int32(a) || !in.read_int32(b))
        return false;
    // Dividing by 4.0 keeps the fraction: 10 becomes 2.5.
    x = a / 4.0;
    y = b / 4.0;
    return true;
}

// The two eye records of packets 0x1501, 0x1503 and 0x1506.
bool read_eye_records(ZRStream& in, int type, B3EllipseRegion (&regions)[2])
{
    // Either both records are read or the result is false, and the caller then stores neither.
    for (B3EllipseRegion& r : regions) {
        r.clear();
        if (!read_quarter_point(in, r.centre_x, r.centre_y))
            return false;
        if (type == 0x1501) {
            int32_t a = 0;
            int32_t b = 0;
            if (!in.read_int32(a) || !in.read_int32(b))
                return false;
            // 0x1501 describes circles: outer radius a and inner radius b. The quarter-pixel unit
            // cancels out in the ratio, so 80 and 32 give a ratio of 0.4 and axes of 20 pixels. A
            // zero radius gives ratio 0 instead of a division by zero.
            r.inner_ratio = a != 0 ? double(float(b) / float(a)) : 0.0;
            r.axis1_x = a / 4.0;
            r.axis2_y = a / 4.0;
        } else {
            // 0x1503: centre, first axis, second axis; 0x1506: centre, pupil
            // offset, first axis, second axis.
            if (type == 0x1506 && !read_quarter_point(in, r.aux_x, r.aux_y))
                return false;
            if (!read_quarter_point(in, r.axis1_x, r.axis1_y) || !read_quarter_point(in, r.axis2_x, r.axis2_y))
                return false;
            int32_t ratio = 0;
            if (!in.read_int32(ratio))
                return false;
            // Stored as a percentage: 40 becomes 0.4.
            r.inner_ratio = ratio / 100.0;
        }
        r.valid = 1;
    }
    return true;
}

// True for the packet types whose choice string is read back. An unknown
// type maps to index 0, whose type is 0x1519, so the round trip tells them
// apart. The string of index 14 (0x300E) is not read: its packets are skipped
// like those of an unknown type.
bool is_choice_string_packet(int type)
{
    return type != 0x300E && choice_string_packet_type(choice_string_index_of_type(type)) == type;
}

// The types that still take effect in a partial read. The photograph (0x1100), the points (0x1200)
// and the kind and gender (0x1000) are not among them, so those keep their values.
bool is_partial_type(int type)
{
    switch (type) {
    case 0x1401:
    case 0x1500:
    case 0x1502:
    case 0x1504:
    case 0x1505:
    case 0x1507:
        return true;
    default:
        return is_choice_string_packet(type);
    }
}

// Extensions a restored photograph may have: the raster files the image
// readers decode and the camera RAW files the RAW helper converts.
bool is_photo_extension(const ZUString& dotted)
{
    if (PhotoImage::is_raster_extension(dotted))
        return true;
    // Drops the first character unseen, so the argument has to start with a dot.
    // read_encoded_photo() sees to that.
    const QString bare = dotted.to_qstring().mid(1).toLower();
    return BodySculpting::BodyModelProjectImage::is_raw_extension(bare);
}

} // namespace

std::shared_ptr<PhotoImage> make_photo_image(const ZFilePath& path)
{
    return std::make_shared<PhotoImage>(path);
}

// A negative size gives an empty block.
std::shared_ptr<ZData> make_shared_data(int n)
{
    auto data = std::make_shared<ZData>();
    data->bytes.resize(std::max(n, 0));
    return data;
}

// The block is one unused byte, a zero-terminated extension and then the encoded image up to the
// end of the packet.
int read_encoded_photo(ZRStream& in, int length, PhotoImage& photo)
{
    constexpr int RESULT_BAD_PHOTO = ZBOFStreamReader::RESULT_CORRUPT;
    uint8_t unused = 0;
    ZString extension;
    if (!in.read_uint8(unused) || !in.read_zstring(extension))
        return RESULT_BAD_PHOTO;
    // The 2 stands for the unused byte and the extension's terminating zero: a length of 1000 with
    // "jpg" leaves 995 bytes of image. Nothing left means there is no image, which is refused.
    const int n = length - 2 - extension.inq_length();
    if (n <= 0)
        return RESULT_BAD_PHOTO;
    ZByteBuffer bytes(n);
    if (!in.read(bytes.data, n))
        return RESULT_BAD_PHOTO;
    ZUString ext = ZUString::from_utf8(extension.inq_text());
    // Both "jpg" and ".jpg" end up as ".jpg", the form the checks below expect.
    if (ext.length() > 0 && ext.inq_char(0) != u'.') {
        ZUString dotted(".");
        dotted += ext;
        ext = dotted;
    }
    // The extension becomes part of a temporary file's name and decides
    // whether the RAW helper runs on the bytes: only the extensions of
    // photographs the program reads are taken.
    if (!PhotoImage::is_safe_extension(ext) || !is_photo_extension(ext))
        return RESULT_BAD_PHOTO;
    // A decoding failure is turned into a result code here, so it reaches the caller the same way
    // as a malformed block.
    try {
        photo.load_encoded(bytes, ext);
    } catch (const ZException&) {
        return RESULT_BAD_PHOTO;
    }
    return ZBOFStreamReader::RESULT_OK;
}

// Decodes into a new photo and hands it to the document only on success, so a bad block leaves the
// current photograph in place.
int read_photo_block(ZRStream& in, int length, FaceEditorDocument& document)
{
    std::shared_ptr<PhotoImage> photo = make_photo_image(document.inq_file_path());
    const int result = read_encoded_photo(in, length, *photo);
    if (result != ZBOFStreamReader::RESULT_OK)
        return result;
    document.set_photo(std::move(photo));
    return ZBOFStreamReader::RESULT_OK;
}

int read_region_packet(ZRStream& in, FaceEditState& target)
{
    int32_t v[4] = {0, 0, 0, 0};
    // A short read is not reported as an error: the old region stays and the result is still OK.
    for (int32_t& x : v)
        if (!in.read_int32(x))
            return ZBOFStreamReader::RESULT_OK;
    target.set_region(ZIntRect(v[0], v[1], v[2], v[3]));
    return ZBOFStreamReader::RESULT_OK;
}

int read_photo_rotation(ZRStream& in, FaceEditorDocument& document)
{
    int32_t n = 0;
    if (!in.read_int32(n))
        return ZBOFStreamReader::RESULT_STREAM_FAILED;
    // The photograph keeps the count's remainder by 4 with its sign.
    if (std::shared_ptr<PhotoImage> photo = document.inq_photo(); photo && n % 4 != 0) {
        // Multiples of 4 never get here, as full turns change nothing; 5 acts as one turn and -1
        // as one turn the other way. The photo is turned in place, so the document has to be told
        // separately.
        photo->rotate_quarter_turns(n);
        document.photo_changed();
    }
    return ZBOFStreamReader::RESULT_OK;
}

QZReader::QZReader(FaceEditState* state_in)
    : QZReader(state_in, nullptr)
{
}

QZReader::QZReader(FaceEditState* state_in, FaceEditorDocument* document_in)
    : state(state_in), document(document_in)
{
    // The state must not be null, and creating a reader already changes it. It is set before any
    // packet is read, so values from the stream come later. The document may be null; photo
    // packets are then skipped.
    state->set_sm_flag(1);
}

QZReader::~QZReader() = default;

ZByteBuffer QZReader::inq_magic() const
{
    return ZByteBuffer(MAGIC, 8);
}

void QZReader::on_end_packet()
{
    finish_face();
}

void QZReader::finish_face()
{
    if (!state)
        return;
    state->inq_controls().after_load();
    // The flags the face's values give its controls follow the values just read (the
    // "SM" record among them), not only the next load into the engine.
    state->update_control_flags();
}

int QZReader::handle_packet(ZRStream& in, int type, int length)
{
    // Skipped packets count as handled, so in a partial read an unknown type gives RESULT_OK and
    // not RESULT_NOT_MINE.
    if (partial && !is_partial_type(type))
        return Budget(in, length).skip_rest();
    return read_face_packet(in, type, length);
}

int QZReader::read_face_packet(ZRStream& in, int type, int length)
{
    const Budget budget(in, length);
    FaceEditState& s = *state;

    // Tested ahead of the switch because these types come from a lookup table and not from case
    // labels.
    if (is_choice_string_packet(type)) {
        ZUString text;
        if (in.read_ustring(text))
            s.set_option_name(choice_string_index_of_type(type), text);
        return budget.skip_rest();
    }

    switch (type) {
    case 0x1000: {
        ZString unused_name;
        uint16_t unused = 0;
        uint16_t mo = 0;
        uint16_t ge = 0;
        // All four fields must be read before any is stored, so kind and gender change together or
        // not at all.
        if (in.read_zstring(unused_name) && in.read_uint16(unused) && in.read_uint16(mo) && in.read_uint16(ge)) {
            s.set_kind(mo);
            s.set_gender(ge, 1);
        }
        return budget.skip_rest();
    }
    case 0x1100:
        if (document == nullptr)
            return budget.skip_rest();
        // Nothing has been read yet, so the full length is passed on. The photo reader uses up the
        // packet itself, and its failure is returned instead of being skipped over.
        return read_photo_block(in, length, *document);
    case 0x1200: {
        int8_t shift = 0;
        int8_t flag = 0;
        ZShortVector values;
        ZShortVector dropped;
        // The second and third vectors are not used, yet they must be well formed for the points
        // to be stored.
        if (in.read_int8(shift) && in.read_int8(flag) && read_short_vector(in, budget, values) &&
            read_short_vector(in, budget, dropped) && read_short_vector(in, budget, dropped)) {
            s.set_points_with_flag(flag != 0, ZVector(values, shift));
            s.set_markup_found(1);
        }
        return budget.skip_rest();
    }
    case 0x1300: {
        uint8_t index = 0;
        if (in.read_uint8(index) && index < FaceEditState::layer_slots_from_bytes()) {
            ZByteBuffer* bytes = s.inq_layer_bytes(index);
            // Whatever follows the index byte is the layer: a length of 101 gives 100 bytes.
            const int n = budget.left();
            bytes->resize(n);
            // This read goes straight into the state's own buffer, so a failure empties it rather
            // than leaving a half-filled layer.
            if (!in.read(bytes->data, n))
                bytes->clear();
        }
        return budget.skip_rest();
    }
    case 0x1301: {
        uint8_t index = 0;
        if (in.read_uint8(index)) {
            int left = budget.left();
            std::unique_ptr<ZGeneralPixelMap> image = read_pixel_map_block(in, left);
            // The index is tested only after decoding; an image for a layer that does not exist is
            // dropped. The limit differs from that of 0x1300, which counts the slots filled from
            // raw bytes.
            if (image && index < FaceEditState::LAYER_COUNT)
                s.store_layer_image(index, std::move(image));
        }
        return budget.skip_rest();
    }
    case 0x1401:
        // The controls get no length, so the list has to determine its own end. After a failure
        // the position within the packet is unknown, hence a corrupt result instead of a skip.
        if (!s.inq_controls().read_slider_values(in, skip_section_106, hold_main_sections, &held_section_seen))
            return RESULT_CORRUPT;
        return RESULT_OK;
    case 0x1500: {
        uint8_t re = 0;
        int16_t sp = 0;
        uint16_t mh = 0;
        if (in.read_uint8(re) && in.read_int16(sp) && in.read_uint16(mh)) {
            s.set_re_flag(re);
            s.set_sp_value(sp);
            s.set_mh_value(mh);
        }
        return budget.skip_rest();
    }
    case 0x1501:
    case 0x1503:
    case 0x1506: {
        B3EllipseRegion regions[2];
        // The type selects one of three record layouts, and all of them end in the same pair of
        // regions.
        if (read_eye_records(in, type, regions))
            s.set_regions(regions);
        return budget.skip_rest();
    }
    case 0x1502:
    case 0x1510: {
        ZUString text;
        // These two types carry a counted UTF-16 string, while 0x1504 and 0x1511 carry the same
        // two names in another string form. If a stream has both forms, the later packet wins.
        if (read_counted_utf16(in, budget, text)) {
            if (type == 0x1502)
                s.set_catch_light_name(text);
            else
                s.set_skin_texture_name(text);
        }
        return budget.skip_rest();
    }
    case 0x1504:
    case 0x1507:
    case 0x1511: {
        ZUString text;
        if (in.read_ustring(text)) {
            if (type == 0x1504)
                s.set_catch_light_name(text);
            else if (type == 0x1507)
                s.set_contact_lens_name(text);
            else
                s.set_skin_texture_name(text);
        }
        return budget.skip_rest();
    }
    case 0x1505: {
        TwoLetterRecordList records;
        // A length that is not a multiple of 4 is passed over unread. The list's read() returns 0
        // for success.
        if (length % 4 == 0 && records.read(in, length) == 0)
            s.read_value_record(records);
        return budget.skip_rest();
    }
    case 0x1512: {
        int16_t sp = 0;
        // Sets the same value as the second field of 0x1500, so whichever packet comes later
        // decides.
        if (in.read_int16(sp))
            s.set_sp_value(sp);
        return budget.skip_rest();
    }
    case 0x1518: {
        int32_t n = 0;
        // With 12 bytes left after the count, at most 3 values are accepted.
        if (in.read_int32(n) && n >= 0 && int64_t(n) * 4 <= budget.left()) {
            std::vector<int32_t> values(size_t(n), 0);
            bool ok = true;
            // After the first failed read the short circuit stops further reads, and the partly
            // filled list is then discarded.
            for (int32_t& v : values)
                ok = ok && in.read_int32(v);
            if (ok)
                s.assign_list_values(values);
        }
        return budget.skip_rest();
    }
    case 0x1520: {
        int32_t v = 0;
        if (in.read_int32(v))
            s.set_hair_texture_index(v);
        return budget.skip_rest();
    }
    case 0x1600:
        read_region_packet(in, s);
        return budget.skip_rest();
    case 0x1700: {
        int32_t v = 0;
        if (in.read_int32(v))
            s.set_sk_flag(v & 1);
        return budget.skip_rest();
    }
    case 0x1900: {
        uint16_t v = 0;
        if (in.read_uint16(v))
            s.set_child(v != 0);
        return budget.skip_rest();
    }
    case 0x1A00:
        s.inq_controls().read_section_flags(in, budget.left());
        return budget.skip_rest();
    case 0x1B00: {
        int32_t n = 0;
        // Each packed integer takes at least one byte.
        if (in.read_int32(n) && n >= 0 && n <= budget.left()) {
            // The count test only limits the allocation. Packed integers can take more than one
            // byte, so the stream may still run dry, which the state test after each one catches.
            ZIntVector values(n);
            bool ok = true;
            for (int i = 0; i < n && ok; ++i) {
                unsigned v = 0;
                ok = in.read_packed_int(v) && in.inq_state() == ZRStream::STATE_OK;
                // The bits are kept and read as signed: 0xFFFFFFFF becomes -1.
                values[i] = int32_t(v);
            }
            if (ok)
                s.set_engine_block(values);
        }
        return budget.skip_rest();
    }
    case 0x2000: {
        uint16_t v = 0;
        // The stored value has the opposite sense: 0 means found.
        if (in.read_uint16(v))
            s.set_found(v == 0);
        return budget.skip_rest();
    }
    case 0x2200: {
        ZString name;
        // A name that runs past the packet's end makes the remainder negative, and the packet is
        // then ignored. Otherwise everything after the name becomes the data, which may be empty.
        if (in.read_zstring(name) && budget.left() >= 0) {
            std::shared_ptr<ZData> data = make_shared_data(budget.left());
            if (in.read(data->bytes.data, budget.left()))
                s.set_named_data(name.inq_text() != nullptr ? name.inq_text() : "", std::move(data));
        }
        return budget.skip_rest();
    }
    default:
        // Nothing has been consumed at this point, so the caller still has the whole packet before
        // it.
        return RESULT_NOT_MINE;
    }
}
