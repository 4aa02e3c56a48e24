#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

class QFile;
class QTextStream;

namespace OrvixVisionLib {

class VArray;
class VImage;
class VLineSegment2D;
class VPoint2D;
class VProbModelCat;
class VProbModelGauss;
class VRect;
class VStringVector;

// One named file opened in one of five modes. In the binary modes every value
// is stored as its little-endian bytes, strings and containers with a signed
// 32-bit count in front, and nothing else: a file is exactly what its writer
// wrote, and a reader asks for the same types in the same order. The text
// modes carry UTF-8 lines.
//
// Failures never throw, except that a file that cannot be opened throws
// VException("Failed to open file: " + name). A read or write on a file that
// is not open or not in a suitable mode reports and returns false; a read
// past the end returns false silently.
class VFile
{
public:
    enum Mode : int {
        binary_read = 0,
        binary_write = 1,
        binary_append = 2,
        text_write = 3,
        text_read = 4,
    };

    VFile();
    VFile(const VString& name, int mode);
    ~VFile();
    VFile(const VFile&) = delete;
    VFile& operator=(const VFile&) = delete;

    void open(const VString& name, int mode);
    void close();
    bool is_open() const;
    int inq_mode() const { return mode; }
    std::int64_t pos() const;
    bool seek(int position);
    // Bytes between the position and the end of the file (0 when none is
    // open): readers check counts taken from a file against it before they
    // allocate, so a corrupt count cannot ask for gigabytes.
    std::int64_t inq_bytes_left() const;

    // Single values.
    bool read(bool& value);
    bool read(char& value);
    bool read(int& value);
    bool read(unsigned int& value);
    bool read(double& value);
    bool read(void* data, int element_size, int count);
    bool write(bool value);
    bool write(char value);
    bool write(int value);
    bool write(unsigned int value);
    bool write(double value);
    bool write(const void* data, int element_size, int count);

    // Strings: in the binary modes a signed 32-bit byte count and that many
    // UTF-8 bytes; in text mode 3 the characters as they are, and in text mode
    // 4 one line without its terminator.
    bool read(VString& value);
    bool write(const VString& value);
    // A C string is written as a string record, not as a flag.
    bool write(const char* value) { return write(VString(value)); }

    // Compound values with a form of their own.
    bool read(VPoint2D& point);
    bool write(const VPoint2D& point);
    bool read(VLineSegment2D& segment);
    bool write(const VLineSegment2D& segment);
    bool read(VRect& rect);
    bool write(const VRect& rect);
    bool read(VProbModelGauss& model);
    bool write(const VProbModelGauss& model);
    bool read(VProbModelCat& model);
    bool write(const VProbModelCat& model);
    // The count, then each string in the string form; reading empties it first.
    bool read(VStringVector& strings);
    bool write(const VStringVector& strings);
    bool read(std::list<double>& values);
    bool write(const std::list<double>& values);

    // The zlib-compressed form of a byte image: rows, cols, layers, the
    // compressed byte count and the zlib stream of its buffer.
    bool read_compressed(VImage& image);
    bool write_compressed(const VImage& image);

    // The float form of double arrays.
    bool read_as_float(VArray& array);
    bool write_as_float(const VArray& array);
    bool read_as_float(std::vector<VArray>& arrays);
    bool write_as_float(const std::vector<VArray>& arrays);

    // A list of byte images: the count, then each image in its own form
    // (the generic vector form writes it). Reading empties the list first;
    // when an image fails, it and every later entry are appended empty, so
    // the list still holds the count's images, and the answer is false. A
    // negative count, or one the rest of the file could not hold even as
    // empty images, is damage: the list stays empty and the answer is false.
    bool read(std::vector<VImage>& images);

    // Vectors of any element that has a form: the count, then the elements
    // in index order. Reading empties the vector first; a count of zero or
    // less reads as an empty vector.
    template <class T>
    bool read(std::vector<T>& values);
    template <class T>
    bool write(const std::vector<T>& values);

    // Maps from strings, in ascending key order; reading inserts into the map
    // as it is, so keys already present keep their values.
    template <class V>
    bool read(std::map<VString, V>& values);
    template <class V>
    bool write(const std::map<VString, V>& values);

    // Values whose form belongs to their own class: their read(VFile&) and
    // write(VFile&) (or Read and Write). An operation that answers nothing
    // counts as a success.
    template <class T>
        requires requires(T& value, VFile& file) { value.read(file); }
    bool read(T& value);
    template <class T>
        requires requires(const T& value, VFile& file) { value.write(file); }
    bool write(const T& value);
    template <class T>
        requires(requires(T& value, VFile& file) { value.Read(file); } &&
                 !requires(T& value, VFile& file) { value.read(file); })
    bool read(T& value);
    template <class T>
        requires(requires(const T& value, VFile& file) { value.Write(file); } &&
                 !requires(const T& value, VFile& file) { value.write(file); })
    bool write(const T& value);

private:
    // The counted form shared by the containers: a signed 32-bit count, then
    // each element through `write_element`; writing stops at the first failure.
    template <class Container, class WriteElement>
    bool write_counted(const Container& values, WriteElement write_element);
    // Reads the counted form into an emptied vector, each element through
    // `read_element`; reading stops at the first failure.
    template <class T, class ReadElement>
    bool read_counted(std::vector<T>& values, ReadElement read_element);

    bool check_read(const char* message_prefix = "VFile::read");
    bool check_write();
    bool read_bytes(void* data, std::int64_t size);
    bool write_bytes(const void* data, std::int64_t size);

    std::unique_ptr<QFile> device;
    std::unique_ptr<QTextStream> text_stream;
    int mode = 0;
};

namespace detail {

// Runs an operation; one that answers nothing counts as a success.
template <class Operation>
bool succeeded(Operation operation)
{
    if constexpr (std::is_void_v<decltype(operation())>) {
        operation();
        return true;
    } else {
        return static_cast<bool>(operation());
    }
}

} // namespace detail

template <class Container, class WriteElement>
bool VFile::write_counted(const Container& values, WriteElement write_element)
{
    bool ok = write(static_cast<int>(values.size()));
    for (auto it = values.begin(); ok && it != values.end(); ++it)
        ok = write_element(*it);
    return ok;
}

template <class T, class ReadElement>
bool VFile::read_counted(std::vector<T>& values, ReadElement read_element)
{
    values.clear();
    int count = 0;
    if (!read(count))
        return false;
    for (int i = 0; i < count; ++i) {
        T element {};
        if (!read_element(element))
            return false;
        values.push_back(std::move(element));
    }
    return true;
}

template <class T>
bool VFile::read(std::vector<T>& values)
{
    return read_counted(values, [this](T& element) { return read(element); });
}

template <class T>
bool VFile::write(const std::vector<T>& values)
{
    return write_counted(values, [this](const T& element) { return write(element); });
}

template <class V>
bool VFile::read(std::map<VString, V>& values)
{
    int count = 0;
    if (!read(count))
        return false;
    for (int i = 0; i < count; ++i) {
        VString key;
        V value {};
        if (!read(key) || !read(value))
            return false;
        values.emplace(std::move(key), std::move(value));
    }
    return true;
}

template <class V>
bool VFile::write(const std::map<VString, V>& values)
{
    return write_counted(values, [this](const auto& entry) { return write(entry.first) && write(entry.second); });
}

template <class T>
    requires requires(T& value, VFile& file) { value.read(file); }
bool VFile::read(T& value)
{
    return detail::succeeded([&] { return value.read(*this); });
}

template <class T>
    requires requires(const T& value, VFile& file) { value.write(file); }
bool VFile::write(const T& value)
{
    return detail::succeeded([&] { return value.write(*this); });
}

template <class T>
    requires(requires(T& value, VFile& file) { value.Read(file); } &&
             !requires(T& value, VFile& file) { value.read(file); })
bool VFile::read(T& value)
{
    return detail::succeeded([&] { return value.Read(*this); });
}

template <class T>
    requires(requires(const T& value, VFile& file) { value.Write(file); } &&
             !requires(const T& value, VFile& file) { value.write(file); })
bool VFile::write(const T& value)
{
    return detail::succeeded([&] { return value.Write(*this); });
}

} // namespace OrvixVisionLib
