/*
 * Wraps a vector of strings with checked access, selection, searching, appending and transfer to
 * streams and text files. Checked calls report a bad index or mask and then return an empty value
 * or false, leaving the strings as they were. Searches are linear scans from the front, and the
 * appending operators share the same underlying vector growth. Both readers replace the contents
 * rather than add to them.
 */
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VString VStringVector::inq(int index) const
{
    if (index < 0 || index >= inq_size()) {
        report_diagnostic("VStringVector::inq -- index is out of range \n ");
        return VString();
    }
    return strings[static_cast<std::size_t>(index)];
}

VStringVector VStringVector::inq(int first, int last) const
{
    if (first < 0 || first >= inq_size() || last < 0 || last >= inq_size() || last < first) {
        report_diagnostic("VStringVector::inq -- indices not suitable\n");
        return VStringVector();
    }
    // The end iterator is exclusive, hence the + 1: first 1 and last 2 copy two strings.
    return VStringVector(std::vector<VString>(strings.begin() + first, strings.begin() + last + 1));
}

VStringVector VStringVector::inq(const VArray& mask) const
{
    if (mask.inq_no_elements() != inq_size()) {
        report_diagnostic("VStringVector::inq -- mask array not the correct length\n");
        return VStringVector();
    }
    VStringVector result;
    for (int i = 0; i < inq_size(); ++i) {
        const double m = mask(i);
        // NaN compares unequal to zero, so without its own test it would select the string.
        if (m != 0.0 && !std::isnan(m))
            result.add(strings[static_cast<std::size_t>(i)]);
    }
    return result;
}

bool VStringVector::contains(const VString& text) const
{
    return inq_index(text) >= 0;
}

int VStringVector::inq_index(const VString& text) const
{
    // The whole string must match, unlike the search for contained text below.
    for (int i = 0; i < inq_size(); ++i)
        if (strings[static_cast<std::size_t>(i)] == text)
            return i;
    return -1;
}

std::vector<int> VStringVector::inq_indices_containing(const VString& text) const
{
    std::vector<int> indices;
    for (int i = 0; i < inq_size(); ++i)
        if (strings[static_cast<std::size_t>(i)].contains(text))
            indices.push_back(i);
    return indices;
}

bool VStringVector::is_prefix_of(const VStringVector& other) const
{
    // This form of std::equal does not know where the second range ends, so a shorter other must
    // be turned away first. An empty vector is a prefix of any vector.
    if (other.inq_size() < inq_size())
        return false;
    return std::equal(strings.begin(), strings.end(), other.strings.begin());
}

VString VStringVector::inq_as_string() const
{
    VString joined;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // The blank goes before each string but the first, so none trails; an empty string still
        // gets its blank.
        if (i > 0)
            joined += " ";
        joined += strings[i];
    }
    return joined;
}

QStringList VStringVector::to_qstringlist() const
{
    return to_qstring_list(strings);
}

void VStringVector::add(const VString& text)
{
    strings.push_back(text);
}

bool VStringVector::set(int index, const VString& text)
{
    if (index < 0 || index >= inq_size()) {
        report_diagnostic("VStringVector::set -- array out of range\n");
        return false;
    }
    strings[static_cast<std::size_t>(index)] = text;
    return true;
}

bool VStringVector::remove(int index)
{
    if (index < 0 || index >= inq_size()) {
        report_diagnostic("VStringVector::remove -- index is out of range\n");
        return false;
    }
    // The strings after the removed one move down by one, so indices held by callers beyond it no
    // longer fit.
    strings.erase(strings.begin() + index);
    return true;
}

VStringVector VStringVector::operator+(const VString& text) const
{
    // Works on a copy, so this vector stays unchanged.
    VStringVector result(*this);
    result.add(text);
    return result;
}

VStringVector VStringVector::operator+=(const VString& text)
{
    add(text);
    // The return value is a copy taken after the append; changing it does not touch this vector.
    return *this;
}

VStringVector VStringVector::operator+=(const VStringVector& other)
{
    strings.insert(strings.end(), other.strings.begin(), other.strings.end());
    return *this;
}

VStringVector VStringVector::add(const VStringVector& other)
{
    return *this += other;
}

bool VStringVector::read(ZRStream& stream)
{
    std::int32_t count = 0;
    const bool counted = stream.read_int32(count);
    // Cleared before the count is judged, so the old strings are gone even when the count cannot
    // be read.
    strings.clear();
    if (!counted)
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        QString text;
        // On an early end the strings read so far stay in the vector, and false tells the caller
        // that the list is incomplete.
        if (!stream.read_qstring_utf8(text))
            return false;
        strings.emplace_back(text);
    }
    return true;
}

bool VStringVector::write(ZWStream& stream) const
{
    // The count goes first because the reader relies on it to know how many strings follow. Once a
    // write fails, the remaining strings are skipped.
    bool ok = stream.write_int32(inq_size());
    for (const VString& s : strings)
        ok = ok && stream.write_qstring_utf8(s.to_qstring());
    return ok;
}

void VStringVector::print() const
{
    for (int i = 0; i < inq_size(); ++i)
        report_message("%d %s", i, strings[static_cast<std::size_t>(i)].c_str());
}

void VStringVector::read_from_text_file(const VString& name)
{
    // Comes before the file is opened, so a failed open does not leave the old strings behind.
    strings.clear();
    VFile file(name, VFile::text_read);
    VString line;
    // The read result ends the loop, so a line is added only after it was read successfully.
    while (file.read(line))
        strings.push_back(line);
    file.close();
}

} // namespace OrvixVisionLib
