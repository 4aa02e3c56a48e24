/*
 * Implements a string that holds its text twice: as a QString, on which searching, comparing and
 * editing work, and as a UTF-8 copy that c_str can hand out without converting. The two must
 * agree, so code that changes the text ends by refreshing the copy. Lengths and positions count
 * UTF-16 units of the QString, not bytes of the copy. Around the class stand helpers for lists of
 * strings, a console prompt and the conversion of program arguments.
 */
#include "Vision/OrvixVisionLib/Core/VString.h"

#include "Vision/OrvixVisionLib/Core/VCLocale.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <numeric>
#include <regex>

namespace OrvixVisionLib {

VString::VString() = default;

// A null pointer gives an empty string.
VString::VString(const char* text_in) : text(text_in ? QString::fromUtf8(text_in) : QString())
{
    sync_utf8();
}

// The text is taken through c_str(), so it ends at the first embedded zero byte.
VString::VString(const std::string& text_in) : text(QString::fromUtf8(text_in.c_str()))
{
    sync_utf8();
}

VString::VString(const QString& text_in) : text(text_in)
{
    sync_utf8();
}

VString::VString(const ZString& text_in) : text(QString::fromUtf8(text_in.inq_text() ? text_in.inq_text() : ""))
{
    sync_utf8();
}

VString::VString(const ZUString& text_in) : text(text_in.to_qstring())
{
    sync_utf8();
}

VString::VString(const VString& other) : text(other.text), utf8(other.utf8) {}

// A moved-from std::string has an unspecified value, so both members of the source are emptied to
// keep them in agreement.
VString::VString(VString&& other) noexcept : text(std::move(other.text)), utf8(std::move(other.utf8))
{
    other.text = QString();
    other.utf8.clear();
}

VString::~VString() = default;

VString& VString::operator=(const VString& other)
{
    if (this != &other) {
        text = other.text;
        utf8 = other.utf8;
    }
    return *this;
}

VString& VString::operator=(VString&& other) noexcept
{
    // Without this test, moving a string onto itself would end with its own text cleared.
    if (this != &other) {
        text = std::move(other.text);
        utf8 = std::move(other.utf8);
        other.text = QString();
        other.utf8.clear();
    }
    return *this;
}

bool VString::operator==(const VString& other) const
{
    return text == other.text;
}

bool VString::operator!=(const VString& other) const
{
    return text != other.text;
}

bool VString::operator==(const char* other) const
{
    return text == QString::fromUtf8(other ? other : "");
}

// Orders by UTF-16 code units, case-sensitively and without regard to the locale, so "Zebra" comes
// before "apple". The sorting helpers below inherit this order.
bool VString::operator<(const VString& other) const
{
    return text < other.text;
}

VString VString::operator+(const VString& other) const
{
    return VString(text + other.text);
}

VString& VString::operator+=(const VString& other)
{
    text += other.text;
    sync_utf8();
    return *this;
}

VString& VString::append(const VString& other)
{
    return *this += other;
}

// Lets a C string stand on the left of +, where a member operator cannot apply.
VString operator+(const char* left, const VString& right)
{
    return VString(left) + right;
}

int VString::length() const
{
    return text.length();
}

bool VString::is_empty() const
{
    return text.isEmpty();
}

char VString::inq_char(int pos) const
{
    // The cast turns a negative position into a very large number, so one comparison rejects both
    // ends.
    if (static_cast<unsigned>(pos) >= static_cast<unsigned>(text.length())) {
        report_diagnostic("VString::inq_char -- index is not valid");
        return 0;
    }
    const QByteArray bytes = text.toLocal8Bit();
    return pos < bytes.size() ? bytes.at(pos) : 0;
}

bool VString::contains(const VString& other) const
{
    if (other.text.isEmpty())
        return true;
    return text.contains(other.text, Qt::CaseSensitive);
}

bool VString::is_in(const std::vector<VString>& strings) const
{
    return std::any_of(strings.begin(), strings.end(), [this](const VString& s) { return s == *this; });
}

bool VString::is_in_ignore_case(const std::vector<VString>& strings) const
{
    // Lowered once, outside the loop over the list.
    const QString lower = text.toLower();
    return std::any_of(strings.begin(), strings.end(), [&lower](const VString& s) { return s.text.toLower() == lower; });
}

// When nothing is found the result is length(), not -1, so callers must compare with the length.
int VString::inq_position(const VString& other) const
{
    const int index = text.indexOf(other.text, 0, Qt::CaseSensitive);
    return index < 0 ? text.length() : index;
}

VString VString::inq_lower() const
{
    return VString(text.toLower());
}

VString VString::inq_replace(const VString& before, const VString& after) const
{
    VString result(*this);
    result.replace(before, after);
    return result;
}

void VString::replace(const VString& before, const VString& after)
{
    // QString would insert the replacement around each character for an empty search text; here
    // the string stays as it is.
    if (before.text.isEmpty())
        return;
    text.replace(before.text, after.text, Qt::CaseSensitive);
    sync_utf8();
}

// Both ends are inclusive: positions 1 to 3 of "abcdef" give "bcd". A last position beyond the end
// is cut off at the end.
VString VString::inq_mid(int first, int last) const
{
    if (last < first || first >= text.length())
        return VString();
    if (first < 0)
        first = 0;
    return VString(text.mid(first, last - first + 1));
}

// Cuts at the first separator and returns the whole text if there is none, whereas inq_after then
// returns an empty string. With "=" the text "a=b=c" splits into "a" and "b=c".
VString VString::inq_before(const VString& separator) const
{
    const int index = text.indexOf(separator.text, 0, Qt::CaseSensitive);
    return index < 0 ? *this : VString(text.left(index));
}

VString VString::inq_after(const VString& separator) const
{
    const int index = text.indexOf(separator.text, 0, Qt::CaseSensitive);
    return index < 0 ? VString() : VString(text.mid(index + separator.text.length()));
}

// Removes what lies between the two markers but keeps the markers: "a<b>c" with "<" and ">"
// becomes "a<>c". Only the first occurrence of each counts, and the text is left alone if one is
// absent or the end does not come after the start.
void VString::remove_between(const VString& start, const VString& end)
{
    const int i = text.indexOf(start.text, 0, Qt::CaseSensitive);
    const int j = text.indexOf(end.text, 0, Qt::CaseSensitive);
    if (i < 0 || j < 0 || i >= j)
        return;
    text = text.left(i) + start.text + end.text + text.mid(j + end.text.length());
    sync_utf8();
}

VString VString::inq_change_extension(const VString& new_extension) const
{
    VString result(*this);
    result.change_extension(new_extension);
    return result;
}

// The new extension is given without its dot: "scan.jpg" with "png" becomes "scan.png".
void VString::change_extension(const VString& new_extension)
{
    const QString ext = QFileInfo(text).suffix();
    text.replace(QLatin1Char('.') + ext, QLatin1Char('.') + new_extension.text, Qt::CaseSensitive);
    sync_utf8();
}

VString VString::inq_insert_before_extension(const VString& insert) const
{
    VString result(*this);
    result.insert_before_extension(insert);
    return result;
}

// The inserted text goes in front of the dot: "scan.jpg" with "_small" becomes "scan_small.jpg".
void VString::insert_before_extension(const VString& insert)
{
    const QString ext = QFileInfo(text).suffix();
    text.replace(QLatin1Char('.') + ext, insert.text + QLatin1Char('.') + ext, Qt::CaseSensitive);
    sync_utf8();
}

// Empty pieces are dropped, so "a,,b" gives two strings. An empty separator yields the whole text
// as one piece, or no piece if the text is empty.
std::vector<VString> VString::split(const VString& separator) const
{
    std::vector<VString> pieces;
    if (separator.text.isEmpty()) {
        if (!text.isEmpty())
            pieces.emplace_back(*this);
        return pieces;
    }
    for (const QString& piece : text.split(separator.text, Qt::SkipEmptyParts, Qt::CaseSensitive))
        pieces.emplace_back(piece);
    return pieces;
}

// Must run after each change of text; otherwise c_str and to_std_string would still return the old
// content.
void VString::sync_utf8()
{
    utf8 = text.toUtf8().toStdString();
}

// The pointer refers to the member utf8, so it is valid only until this string is changed, moved
// from or destroyed.
const char* VString::c_str() const
{
    return utf8.c_str();
}

// The caller owns the array and must release it with delete[]. The extra byte copies the
// terminating zero that QByteArray keeps behind its data.
char* VString::inq_c_str_copy() const
{
    const QByteArray bytes = text.toUtf8();
    char* copy = new char[static_cast<std::size_t>(bytes.size()) + 1];
    std::memcpy(copy, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
    return copy;
}

QString VString::to_qstring() const
{
    return text;
}

std::string VString::to_std_string() const
{
    return utf8;
}

// The text as a whole must be a number. Failure gives 0.0, which cannot be told from a real zero.
double VString::to_double() const
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

// A "0x" prefix is accepted but not needed: "1F" and "0x1F" both give 31. Text that is not
// hexadecimal, or does not fit, gives 0.
unsigned int VString::inq_hex_value() const
{
    bool ok = false;
    const unsigned int value = text.toUInt(&ok, 16);
    return ok ? value : 0u;
}

double VString::extract_double() const
{
    // The "." is any character, so "12x5" matches; the conversion then stops
    // at the first character that cannot continue a number.
    static const std::regex pattern(R"((\d+.\d+))", std::regex::ECMAScript);
    const std::string utf8 = to_std_string();
    std::smatch match;
    if (!std::regex_search(utf8, match, pattern))
        return -1.0;
    const std::string found = match.str(0);
    double value = 0.0;
    // from_chars ignores the locale, so the decimal separator is a point everywhere. The pattern
    // takes no sign, which leaves -1.0 free to mean failure: "-3.5" gives 3.5.
    const auto result = std::from_chars(found.data(), found.data() + found.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return -1.0;
    return value;
}

// Takes the first run of digits: "img_0042_7" gives 42. A minus sign is not part of the match, so
// -1 can only mean failure.
int VString::extract_int() const
{
    static const std::regex pattern(R"((\d+))", std::regex::ECMAScript);
    const std::string utf8 = to_std_string();
    std::smatch match;
    if (!std::regex_search(utf8, match, pattern))
        return -1;
    const std::string found = match.str(0);
    int value = 0;
    const auto result = std::from_chars(found.data(), found.data() + found.size(), value, 10);
    if (result.ec != std::errc())
        return -1; // too large for an int: the failure value, not an exception
    return value;
}

ZFilePath VString::to_z_path() const
{
    return ZFilePath(text, false);
}

ZUString VString::to_z_ustring() const
{
    return ZUString::from_qstring(text);
}

void VString::write(ZWStream& stream) const
{
    stream.write_qstring_utf8(text);
}

int VString::read(ZRStream& stream)
{
    QString read_text;
    int bytes = 0;
    if (!stream.read_qstring_utf8(read_text, &bytes)) {
        // A failed read leaves an empty string, not the previous text, and clears both members
        // together.
        text = QString();
        utf8.clear();
        return 1;
    }
    text = read_text;
    sync_utf8();
    return bytes;
}

VString VString::format(const char* format_text, ...)
{
    if (!format_text)
        return VString();
    // The size follows the length of the format alone, not that of the arguments: a format of 250
    // characters gets 2500 bytes, a short one 1000.
    const std::size_t size = std::max<std::size_t>(1000, 10 * std::strlen(format_text));
    std::unique_ptr<char[]> buffer(new char[size]);
    va_list args;
    va_start(args, format_text);
    vsnprintf_c_locale(buffer.get(), size, format_text, args);
    va_end(args);
    return VString(QString::fromUtf8(buffer.get()));
}

VString VString::current_time()
{
    const std::time_t now = std::time(nullptr);
    // The _r functions write into local buffers, so threads do not share a result. asctime_r ends
    // its text with a line feed, which the log banner relies on.
    std::tm local {};
    localtime_r(&now, &local);
    char buffer[64] = {};
    if (!asctime_r(&local, buffer))
        return VString();
    return VString(buffer);
}

// A file that cannot be opened gives an empty string, just as an empty file does. Text mode turns
// CR LF line ends into a single line feed.
VString VString::read_text_file(const VString& file_name)
{
    QFile file(file_name.text);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return VString();
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    return VString(stream.readAll());
}

bool VString::load(const VString& file_name)
{
    VFile file(file_name, VFile::binary_read);
    file.read(*this);
    file.close();
    return true;
}

bool VString::save(const VString& file_name) const
{
    VFile file(file_name, VFile::binary_write);
    file.write(*this);
    file.close();
    return true;
}

// Asks again until a number from 1 to the item count is entered. An empty list returns at once,
// since no answer could ever end the loop.
VString choose_option(const VString& title, const std::vector<VString>& items, std::istream& input)
{
    if (items.empty())
        return VString();
    for (;;) {
        report_message("Choose %s option:\n", title.c_str());
        for (std::size_t i = 0; i < items.size(); ++i)
            report_message("%d. %s\n", static_cast<int>(i + 1), items[i].c_str());
        std::string line;
        // At the end of the input the prompt gives up with an empty string; otherwise it would
        // repeat forever.
        if (!std::getline(input, line))
            return VString();
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        int choice = 0;
        // from_chars does not skip leading blanks, hence the start at first. It stops after the
        // digits, so "2 abc" picks item 2, while "0" or "x" brings the prompt back.
        const auto result = std::from_chars(line.data() + first, line.data() + line.size(), choice);
        if (result.ec == std::errc() && choice >= 1 && choice <= static_cast<int>(items.size()))
            return items[static_cast<std::size_t>(choice - 1)];
    }
}

VString choose_option(const VString& title, const std::vector<VString>& items)
{
    return choose_option(title, items, std::cin);
}

std::vector<VString> make_string_vector(const VString& s1)
{
    return {s1};
}

std::vector<VString> make_string_vector(const VString& s1, const VString& s2)
{
    return {s1, s2};
}

std::vector<VString> make_string_vector(const VString& s1, const VString& s2, const VString& s3)
{
    return {s1, s2, s3};
}

std::vector<VString> make_string_vector(const VString& s1, const VString& s2, const VString& s3, const VString& s4)
{
    return {s1, s2, s3, s4};
}

std::vector<VString> make_string_vector(const VString& s1, const VString& s2, const VString& s3, const VString& s4,
                                        const VString& s5)
{
    return {s1, s2, s3, s4, s5};
}

// Returns the position of the first equal string, or -1 if there is none.
int inq_string_index(const std::vector<VString>& strings, const VString& text)
{
    for (std::size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == text)
            return static_cast<int>(i);
    return -1;
}

// An empty a is a subset of anything, and duplicates in a make no difference.
bool is_subset(const std::vector<VString>& a, const std::vector<VString>& b)
{
    return std::all_of(a.begin(), a.end(), [&b](const VString& s) { return s.is_in(b); });
}

std::vector<VString> sort_strings(const std::vector<VString>& strings)
{
    std::vector<VString> sorted(strings);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Element k of the result is the position in strings of the k-th string in sorted order: {"c",
// "a", "b"} gives {1, 2, 0}. The sort is not stable, so the order among equal strings is
// unspecified.
std::vector<int> inq_string_sort_index(const std::vector<VString>& strings)
{
    std::vector<int> index(strings.size());
    std::iota(index.begin(), index.end(), 0);
    std::sort(index.begin(), index.end(), [&strings](int a, int b) {
        return strings[static_cast<std::size_t>(a)] < strings[static_cast<std::size_t>(b)];
    });
    return index;
}

std::vector<VString> inq_sorted_unique(const std::vector<VString>& strings)
{
    std::vector<VString> sorted = sort_strings(strings);
    // std::unique drops only neighbouring duplicates, which is why the list is sorted first: {"b",
    // "a", "b"} becomes {"a", "b"}.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

QStringList to_qstring_list(const std::vector<VString>& strings)
{
    QStringList list;
    for (const VString& s : strings)
        list << s.to_qstring();
    return list;
}

std::vector<VString> arguments_to_strings(int argc, char** argv)
{
    std::vector<VString> arguments;
    // Starts at 1 because argv[0] conventionally holds the program name.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

} // namespace OrvixVisionLib
