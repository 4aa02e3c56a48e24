/*
 * Moves numbers, strings, geometry, probability models, arrays and images to and from a Qt file,
 * as little-endian binary or UTF-8 text. open sets the mode, the device and, for text, a stream on
 * top of it; the checks compare mode and device before the byte helpers touch the device. Compound
 * values are built from simpler overloads, so a read must take the fields in the order its write
 * put them. A failed read can leave the position partway through a value.
 */
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelGauss.h"

#include <QFile>
#include <QTextStream>
#include <QtEndian>

#include <bit>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace OrvixVisionLib {

// Raw blocks (array buffers) are written as they lie in memory and must be
// little-endian like every other value of the file.
static_assert(std::endian::native == std::endian::little, "VFile raw blocks assume a little-endian host");

VFile::VFile() = default;

VFile::VFile(const VString& name, int mode_in)
{
    open(name, mode_in);
}

VFile::~VFile()
{
    close();
}

// A file already open is closed first, even if the new one then fails to open.
void VFile::open(const VString& name, int mode_in)
{
    close();
    mode = mode_in;
    QIODevice::OpenMode flags;
    bool text = false;
    switch (mode_in) {
    case binary_read: flags = QIODevice::ReadOnly; break;
    case binary_write: flags = QIODevice::WriteOnly | QIODevice::Truncate; break;
    case binary_append: flags = QIODevice::Append; break;
    case text_write: flags = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text; text = true; break;
    case text_read: flags = QIODevice::ReadOnly | QIODevice::Text; text = true; break;
    default: break;
    }
    if (flags != QIODevice::NotOpen) {
        auto file = std::make_unique<QFile>(name.to_qstring());
        if (file->open(flags)) {
            // The member is set only after a successful open, so a non-null device means an open
            // file to the other methods.
            device = std::move(file);
            if (text) {
                // The stream exists only in the two text modes; the string overloads rely on this
                // when they use it after testing the mode alone.
                text_stream = std::make_unique<QTextStream>(device.get());
                text_stream->setCodec("UTF-8");
            }
        }
    }
    // An unknown mode leaves the flags at NotOpen and ends here too, just like a file that Qt
    // cannot open.
    if (!device)
        throw VException(VString("Failed to open file: ") + name);
}

void VFile::close()
{
    // Closing twice does nothing, so open and the destructor can call this in any state.
    if (!device)
        return;
    text_stream.reset(); // flushes pending text
    // The stream holds a plain pointer to the device, so it has to be gone before the device is
    // closed and freed.
    device->close();
    device.reset();
}

bool VFile::is_open() const
{
    return device && device->isOpen();
}

std::int64_t VFile::pos() const
{
    if (!device) {
        report_diagnostic("VFile::pos - file is not open\n");
        return 0;
    }
    return device->pos();
}

bool VFile::seek(int position)
{
    if (!device) {
        report_diagnostic("VFile::seek - file is not open\n");
        return false;
    }
    if (position < 0)
        return false;
    return device->seek(position);
}

// The prefix names the calling method in the report. Text files fail here as well, because only
// binary_read passes.
bool VFile::check_read(const char* prefix)
{
    if (!device) {
        report_diagnostic("%s - file is not open\n", prefix);
        return false;
    }
    if (mode != binary_read) {
        report_diagnostic("%s - file is not in read mode\n", prefix);
        return false;
    }
    return true;
}

bool VFile::check_write()
{
    if (!device) {
        report_diagnostic("VFile::write - file is not open\n");
        return false;
    }
    if (mode != binary_write && mode != binary_append) {
        report_diagnostic("VFile::write - file is not in write mode\n");
        return false;
    }
    return true;
}

// Readers compare a stored count with this before they allocate, so a damaged count cannot ask for
// more than the file holds.
std::int64_t VFile::inq_bytes_left() const
{
    return device ? device->size() - device->pos() : 0;
}

// The caller must have checked the device, which is used here without a test. A short read counts
// as failure although the position has moved; size 0 succeeds without touching data.
bool VFile::read_bytes(void* data, std::int64_t size)
{
    if (size < 0)
        return false;
    if (size == 0)
        return true;
    return device->read(static_cast<char*>(data), size) == size;
}

bool VFile::write_bytes(const void* data, std::int64_t size)
{
    if (size < 0)
        return false;
    if (size == 0)
        return true;
    return device->write(static_cast<const char*>(data), size) == size;
}

// A bool takes four bytes in the file, as an int; every value but 0 reads as true.
bool VFile::read(bool& value)
{
    int stored = 0;
    if (!read(stored))
        return false;
    value = stored != 0;
    return true;
}

bool VFile::read(char& value)
{
    if (!check_read())
        return false;
    return read_bytes(&value, 1);
}

bool VFile::read(int& value)
{
    if (!check_read())
        return false;
    unsigned char bytes[4];
    if (!read_bytes(bytes, 4))
        return false;
    // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513.
    value = qFromLittleEndian<std::int32_t>(bytes);
    return true;
}

bool VFile::read(unsigned int& value)
{
    if (!check_read())
        return false;
    unsigned char bytes[4];
    if (!read_bytes(bytes, 4))
        return false;
    value = qFromLittleEndian<std::uint32_t>(bytes);
    return true;
}

bool VFile::read(double& value)
{
    if (!check_read())
        return false;
    unsigned char bytes[8];
    if (!read_bytes(bytes, 8))
        return false;
    // The bit pattern travels as a 64-bit integer, so the double comes back exactly as written.
    const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(bytes);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool VFile::read(void* data, int element_size, int count)
{
    if (!check_read())
        return false;
    // Multiplied in 64 bits: 300,000,000 elements of 8 bytes make 2,400,000,000, which an int
    // cannot hold. A block larger than the rest of the file is refused before data or the position
    // changes.
    const std::int64_t size = static_cast<std::int64_t>(element_size) * count;
    if (size < 0 || size > inq_bytes_left())
        return false;
    return read_bytes(data, size);
}

bool VFile::write(bool value)
{
    return write(static_cast<int>(value ? 1 : 0));
}

bool VFile::write(char value)
{
    if (!check_write())
        return false;
    return write_bytes(&value, 1);
}

bool VFile::write(int value)
{
    if (!check_write())
        return false;
    unsigned char bytes[4];
    qToLittleEndian<std::int32_t>(value, bytes);
    return write_bytes(bytes, 4);
}

bool VFile::write(unsigned int value)
{
    if (!check_write())
        return false;
    unsigned char bytes[4];
    qToLittleEndian<std::uint32_t>(value, bytes);
    return write_bytes(bytes, 4);
}

bool VFile::write(double value)
{
    if (!check_write())
        return false;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    unsigned char bytes[8];
    qToLittleEndian<std::uint64_t>(bits, bytes);
    return write_bytes(bytes, 8);
}

bool VFile::write(const void* data, int element_size, int count)
{
    if (!check_write())
        return false;
    const std::int64_t size = static_cast<std::int64_t>(element_size) * count;
    // Null data is accepted only for an empty block; a negative size is refused by write_bytes.
    if (size > 0 && !data)
        return false;
    return write_bytes(data, size);
}

// Text mode yields one line without its line end; binary mode expects a byte count followed by
// that many UTF-8 bytes. The value is assigned only on success.
bool VFile::read(VString& value)
{
    if (device && mode == text_read) {
        if (text_stream->atEnd())
            return false;
        value = VString(text_stream->readLine());
        return true;
    }
    // The write modes fail silently here, while a closed file goes on to check_read and is
    // reported.
    if (device && (mode == binary_write || mode == binary_append || mode == text_write))
        return false;
    if (!check_read())
        return false;
    // Remembered so that a refused string puts the position back before its count.
    const std::int64_t start = device->pos();
    int count = 0;
    if (!read(count))
        return false;
    // A negative count, or one larger than what is left of the file, marks a
    // corrupt or truncated file: nothing is allocated for it.
    if (count < 0 || count > inq_bytes_left()) {
        device->seek(start);
        return false;
    }
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (!read_bytes(bytes.data(), count)) {
        device->seek(start);
        return false;
    }
    value = VString(bytes.c_str());
    return true;
}

bool VFile::write(const VString& value)
{
    if (!device) {
        report_diagnostic("VFile::write - file is not open");
        return false;
    }
    // No line end is added, so the caller must write one if the text is to be read back line by
    // line.
    if (mode == text_write) {
        *text_stream << value.to_qstring();
        return true;
    }
    if (mode != binary_write && mode != binary_append) {
        report_diagnostic("VFile::write - file is not in write mode");
        return false;
    }
    // The count is in UTF-8 bytes, not characters: a single é is stored as the count 2 and the
    // bytes C3 A9, six bytes in all.
    const std::string utf8 = value.to_std_string();
    return write(static_cast<int>(utf8.size())) && write_bytes(utf8.data(), static_cast<std::int64_t>(utf8.size()));
}

// The list grows value by value and nothing is reserved for the count. If the file ends early, the
// result is false and the list keeps the values read so far; if the count itself cannot be read,
// the list is untouched.
bool VFile::read(std::list<double>& values)
{
    int count = 0;
    if (!read(count))
        return false;
    values.clear();
    for (int i = 0; i < count; ++i) {
        double value = 0.0;
        if (!read(value))
            return false;
        values.push_back(value);
    }
    return true;
}

bool VFile::write(const std::list<double>& values)
{
    return write_counted(values, [this](double value) { return write(value); });
}

} // namespace OrvixVisionLib

namespace OrvixVisionLib {

// Takes 8 + 8 + 4 = 20 bytes. The locals keep the point unchanged unless all three fields arrive.
bool VFile::read(VPoint2D& point)
{
    double x = 0.0;
    double y = 0.0;
    bool valid = false;
    if (!read(x) || !read(y) || !read(valid))
        return false;
    point.x = x;
    point.y = y;
    point.valid = valid;
    return true;
}

bool VFile::write(const VPoint2D& point)
{
    return write(point.x) && write(point.y) && write(point.valid);
}

bool VFile::read(VLineSegment2D& segment)
{
    VPoint2D p1;
    VPoint2D p2;
    if (!read(p1) || !read(p2))
        return false;
    // A segment that is not finite is refused and the segment kept.
    const VLineSegment2D read_segment(p1, p2);
    if (!read_segment.is_finite())
        return false;
    segment = read_segment;
    return true;
}

bool VFile::write(const VLineSegment2D& segment)
{
    return write(segment.inq_point_1()) && write(segment.inq_point_2());
}

// Five doubles, 40 bytes: centre x, centre y, width, height and angle. The centre's valid flag is
// not stored, unlike that of a single point.
bool VFile::read(VRect& rect)
{
    double values[5] = {};
    for (double& v : values)
        if (!read(v))
            return false;
    rect.set(VPoint2D(values[0], values[1]), values[2], values[3], values[4]);
    return true;
}

bool VFile::write(const VRect& rect)
{
    return write(rect.centre.x) && write(rect.centre.y) && write(rect.width) && write(rect.height) &&
           write(rect.angle);
}

bool VFile::read(VProbModelGauss& model)
{
    double mean = 0.0;
    double variance = 0.0;
    if (!read(mean) || !read(variance))
        return false;
    // Set only once both numbers are read, so a truncated file leaves the model as it was.
    model.set(mean, variance);
    return true;
}

bool VFile::write(const VProbModelGauss& model)
{
    return write(model.inq_mean()) && write(model.inq_variance());
}

bool VFile::read(VProbModelCat& model)
{
    VArray probabilities;
    if (!read(probabilities))
        return false;
    // An array that reads well but is refused by the model also gives false.
    return model.set(probabilities);
}

bool VFile::write(const VProbModelCat& model)
{
    const VArray probabilities(model.inq_probabilities());
    return write(probabilities);
}

bool VFile::read(VStringVector& strings)
{
    strings.clear();
    std::vector<VString> values;
    const bool ok = read(values);
    // Runs even after a failed read, so strings that did arrive are handed over along with the
    // false result.
    for (const VString& s : values)
        strings.add(s);
    return ok;
}

bool VFile::write(const VStringVector& strings)
{
    return write(strings.inq_strings());
}

bool VFile::read_as_float(VArray& array)
{
    return array.read_as_float(*this);
}

bool VFile::write_as_float(const VArray& array)
{
    return array.write_as_float(*this);
}

// The lambda makes the counted helper use the float format for each array; write_as_float does the
// same, and the two must stay paired.
bool VFile::read_as_float(std::vector<VArray>& arrays)
{
    return read_counted(arrays, [this](VArray& array) { return array.read_as_float(*this); });
}

bool VFile::write_as_float(const std::vector<VArray>& arrays)
{
    return write_counted(arrays, [this](const VArray& array) { return array.write_as_float(*this); });
}

bool VFile::read(std::vector<VImage>& images)
{
    images.clear();
    int count = 0;
    if (!read(count))
        return false;
    // Every image carries at least its three dims and its colour format.
    constexpr std::int64_t smallest_image = 16;
    // Four ints of 4 bytes make 16, so with 160 bytes left a count above 10 is refused before
    // reserve allocates for it.
    if (count < 0 || count > inq_bytes_left() / smallest_image)
        return false;
    images.reserve(static_cast<std::size_t>(count));
    bool ok = true;
    // The loop runs to the end even after a failure, so the vector still has count entries.
    for (int i = 0; i < count; ++i) {
        VImage image;
        // A failed read leaves the image empty; the later ones are not tried.
        ok = ok && image.Read(*this);
        images.push_back(std::move(image));
    }
    return ok;
}

// Writes rows, columns, layers and the stream's length as ints, then the zlib stream. The element
// count serves as the byte count, so an element is taken as one byte. Compression comes before the
// first write, so if it fails the file is unchanged.
bool VFile::write_compressed(const VImage& image)
{
    const int n = image.inq_no_elements();
    // compressBound gives the worst-case size for the buffer; compress2 then replaces it with the
    // length really used, and only that many bytes are written.
    uLongf compressed_size = compressBound(static_cast<uLong>(n));
    std::vector<Bytef> compressed(compressed_size);
    if (compress2(compressed.data(), &compressed_size, static_cast<const Bytef*>(image.inq_data()),
                  static_cast<uLong>(n), 9) != Z_OK)
        return false;
    return write(image.inq_no_rows()) && write(image.inq_no_cols()) && write(image.inq_no_layers()) &&
           write(static_cast<int>(compressed_size)) &&
           write(compressed.data(), 1, static_cast<int>(compressed_size));
}

bool VFile::read_compressed(VImage& image)
{
    int rows = 0;
    int cols = 0;
    int layers = 0;
    if (!read(rows) || !read(cols) || !read(layers))
        return false;
    // Sizes that are negative or overflow mark a corrupt file.
    if (rows < 0 || cols < 0 || layers < 0)
        return false;
    const std::int64_t plane = static_cast<std::int64_t>(rows) * cols;
    // The plane is tested first so that the product with layers stays within 64 bits. 65,536 x
    // 65,536 gives 4,294,967,296 and is refused, where 32-bit arithmetic would have wrapped to 0.
    if (plane > 0x7FFFFFFF || plane * layers > 0x7FFFFFFF)
        return false;
    const std::int64_t n = plane * layers;
    int count = 0;
    if (!read(count) || count < 0 || count > inq_bytes_left())
        return false;
    // zlib expands at most about 1032 times, so an image larger than that
    // multiple of its stream is a corrupt header: nothing is allocated for it.
    if (n > static_cast<std::int64_t>(count) * 1032 + 1024)
        return false;
    // Until here a failure leaves the caller's image alone; after this it already has the new
    // dimensions, even when the result is false.
    image = VImage(rows, cols, layers);
    std::vector<Bytef> compressed(static_cast<std::size_t>(count));
    if (!read(compressed.data(), 1, count))
        return false;
    // Goes in as the room in the image and comes out as the number of bytes unpacked.
    uLongf size = static_cast<uLongf>(n);
    if (n == 0) {
        // zlib refuses an empty destination; an empty image still carries a valid stream.
        Bytef dummy = 0;
        uLongf one = 1;
        // The stream must be valid and unpack to nothing, so one has to drop from 1 to 0.
        return uncompress(&dummy, &one, compressed.data(), static_cast<uLong>(count)) == Z_OK && one == 0;
    }
    const int status =
        uncompress(static_cast<Bytef*>(image.inq_data()), &size, compressed.data(), static_cast<uLong>(count));
    // A valid stream that unpacks to fewer bytes than the dimensions need is refused as well.
    return status == Z_OK && size == static_cast<uLongf>(n);
}

} // namespace OrvixVisionLib
