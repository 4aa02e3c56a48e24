#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QStringList>

#include <type_traits>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;

// The library's list of strings, in insertion order. Operations that take an
// index check it where said; those that return strings return copies.
class VStringVector
{
public:
    VStringVector() = default;
    // One to ten strings, in argument order.
    template <class... S>
        requires(sizeof...(S) >= 1 && sizeof...(S) <= 10 && (std::is_convertible_v<const S&, VString> && ...))
    explicit VStringVector(const S&... s) : strings {VString(s)...}
    {
    }
    explicit VStringVector(std::vector<VString> strings_in) : strings(std::move(strings_in)) {}

    int inq_size() const { return static_cast<int>(strings.size()); }
    // Unchecked: callers keep the index in range.
    VString& inq_item(int index) { return strings[static_cast<std::size_t>(index)]; }
    const VString& inq_item(int index) const { return strings[static_cast<std::size_t>(index)]; }
    // A copy; out of range reports and gives an empty string.
    VString inq(int index) const;
    VString operator()(int index) const { return inq(index); }
    // Strings first ... last inclusive; a bad range reports and gives none.
    VStringVector inq(int first, int last) const;
    // The strings whose mask element is nonzero (NaN counts as zero); a mask
    // of another length reports and gives none.
    VStringVector inq(const VArray& mask) const;
    bool contains(const VString& text) const;
    // The first equal string's index; -1 when there is none.
    int inq_index(const VString& text) const;
    std::vector<int> inq_indices_containing(const VString& text) const;
    bool is_prefix_of(const VStringVector& other) const;
    // The strings joined with single blanks.
    VString inq_as_string() const;
    QStringList to_qstringlist() const;
    const std::vector<VString>& inq_strings() const { return strings; }

    void add(const VString& text);
    bool set(int index, const VString& text);
    bool remove(int index);
    VStringVector operator+(const VString& text) const;
    VStringVector operator+=(const VString& text);
    VStringVector operator+=(const VStringVector& other);
    VStringVector add(const VStringVector& other);
    void clear() { strings.clear(); }

    // Stream form: a big-endian count, then each string's UTF-8 bytes and a
    // zero byte. Reading empties the vector; false when the stream ends early.
    bool read(ZRStream& stream);
    bool write(ZWStream& stream) const;

    // Each string with its index, verbatim, through report_message.
    void print() const;
    // One string per line of a UTF-8 text file; throws VException when the
    // file cannot be opened (the vector is then empty).
    void read_from_text_file(const VString& name);

private:
    std::vector<VString> strings;
};

} // namespace OrvixVisionLib
