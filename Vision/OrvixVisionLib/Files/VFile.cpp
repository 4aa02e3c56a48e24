#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VException.h"

#include <QFile>
#include <QTextStream>
#include <QtEndian>

#include <bit>
#include <cstring>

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
            device = std::move(file);
            if (text) {
                text_stream = std::make_unique<QTextStream>(device.get());
                text_stream->setCodec("UTF-8");
            }
        }
    }
    if (!device)
        throw VException(VString("Failed to open file: ") + name);
}

void VFile::close()
{
    if (!device)
        return;
    text_stream.reset(); // flushes pending text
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

std::int64_t VFile::bytes_left() const
{
    return device ? device->size() - device->pos() : 0;
}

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
    const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(bytes);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool VFile::read(void* data, int element_size, int count)
{
    if (!check_read())
        return false;
    const std::int64_t size = static_cast<std::int64_t>(element_size) * count;
    if (size < 0 || size > bytes_left())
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
    if (size > 0 && !data)
        return false;
    return write_bytes(data, size);
}

bool VFile::read(VString& value)
{
    if (device && mode == text_read) {
        if (text_stream->atEnd())
            return false;
        value = VString(text_stream->readLine());
        return true;
    }
    if (device && (mode == binary_write || mode == binary_append || mode == text_write))
        return false;
    if (!check_read())
        return false;
    const std::int64_t start = device->pos();
    int count = 0;
    if (!read(count))
        return false;
    // A negative count, or one larger than what is left of the file, marks a
    // corrupt or truncated file: nothing is allocated for it.
    if (count < 0 || count > bytes_left()) {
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
    if (mode == text_write) {
        *text_stream << value.to_qstring();
        return true;
    }
    if (mode != binary_write && mode != binary_append) {
        report_diagnostic("VFile::write - file is not in write mode");
        return false;
    }
    const std::string utf8 = value.to_std_string();
    return write(static_cast<int>(utf8.size())) && write_bytes(utf8.data(), static_cast<std::int64_t>(utf8.size()));
}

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
    bool ok = write(static_cast<int>(values.size()));
    for (auto it = values.begin(); ok && it != values.end(); ++it)
        ok = write(*it);
    return ok;
}

} // namespace OrvixVisionLib
