#pragma once

#include <QString>
#include <QStringList>

#include <iosfwd>
#include <string>
#include <vector>

class ZFilePath;
class ZRStream;
class ZString;
class ZUString;
class ZWStream;

namespace OrvixVisionLib {

// The vision library's string. The text is UTF-16 (a QString); every 8-bit
// input is decoded as UTF-8, and the 8-bit form handed to C interfaces
// (printf formats, fopen, pugixml) is UTF-8 as well, so names with accents
// or CJK characters survive every round trip.
class VString
{
public:
    VString();
    VString(const char* text);
    VString(const std::string& text);
    VString(const QString& text);
    // The utility library's 8-bit strings hold UTF-8, as everywhere in the program.
    VString(const ZString& text);
    VString(const ZUString& text);
    VString(const VString& other);
    VString(VString&& other) noexcept;
    ~VString();

    VString& operator=(const VString& other);
    VString& operator=(VString&& other) noexcept;

    // Comparison and concatenation, case-sensitive on UTF-16 code units.
    bool operator==(const VString& other) const;
    bool operator!=(const VString& other) const;
    // Compares with an 8-bit text decoded as UTF-8.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator<(const VString& other) const;
    VString operator+(const VString& other) const;
    VString& operator+=(const VString& other);
    VString& append(const VString& other);

    // Queries.
    int length() const;
    bool is_empty() const;
    // Byte pos of the text in the local 8-bit encoding; reports and answers 0
    // for a position at or beyond the length.
    char inq_char(int pos) const;
    bool contains(const VString& other) const;
    bool is_in(const std::vector<VString>& strings) const;
    bool is_in_ignore_case(const std::vector<VString>& strings) const;
    // Index of the first occurrence; the length when there is none.
    int inq_position(const VString& other) const;

    // Derived strings: the inq_ forms return a new string, the others change this one.
    VString inq_lower() const;
    VString inq_replace(const VString& before, const VString& after) const;
    void replace(const VString& before, const VString& after);
    VString inq_mid(int first, int last) const;
    VString inq_before(const VString& separator) const;
    VString inq_after(const VString& separator) const;
    void remove_between(const VString& start, const VString& end);
    VString inq_change_extension(const VString& new_extension) const;
    void change_extension(const VString& new_extension);
    VString inq_insert_before_extension(const VString& text) const;
    void insert_before_extension(const VString& text);
    std::vector<VString> split(const VString& separator) const;

    // Conversions.
    // The UTF-8 form, kept beside the text and brought up to date by every
    // change: valid until the string is next changed or destroyed. Reading it
    // writes nothing, so any number of threads may read one string at once.
    const char* c_str() const;
    // A new[] copy of the UTF-8 form; the caller deletes it with delete[].
    char* inq_c_str_copy() const;
    QString to_qstring() const;
    std::string to_std_string() const;
    // The whole text as a number; 0 when it is not one.
    double to_double() const;
    // The whole text as an unsigned hexadecimal number; 0 when it is not one.
    unsigned int inq_hex_value() const;
    // The first "digits, any character, digits" run of the text as a number; -1
    // when there is none or it does not fit a double.
    double extract_double() const;
    // The first run of digits as an int; -1 when there is none or it does not fit.
    int extract_int() const;

    // The utility library's path, the last part taken as a file name.
    ZFilePath to_z_path() const;
    ZUString to_z_ustring() const;

    // printf-style construction; numbers are written in the C locale.
    static VString format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The local time as asctime writes it, ending in a line feed.
    static VString current_time();
    // The whole content of a UTF-8 text file; empty when it cannot be opened.
    static VString read_text_file(const VString& file_name);

    // Stream form: the UTF-8 bytes and one zero byte, no length prefix.
    void write(ZWStream& stream) const;
    // Reads the stream form; answers the UTF-8 byte count plus 1, or 1 with an
    // empty string when the stream ends before the zero byte.
    int read(ZRStream& stream);

    // One string record of a binary VFile (see VFile).
    bool load(const VString& file_name);
    bool save(const VString& file_name) const;

private:
    void sync_utf8();

    QString text;
    // The UTF-8 form of text, always in step with it.
    std::string utf8;
};

VString operator+(const char* left, const VString& right);

// A console menu: lists the items numbered from 1 and reads the choice from
// the input until it names an item. Returns the chosen item, or an empty
// string when the input ends first.
VString choose_option(const VString& title, const std::vector<VString>& items);
VString choose_option(const VString& title, const std::vector<VString>& items, std::istream& input);

std::vector<VString> make_string_vector(const VString& s1);
std::vector<VString> make_string_vector(const VString& s1, const VString& s2);
std::vector<VString> make_string_vector(const VString& s1, const VString& s2, const VString& s3);
std::vector<VString> make_string_vector(const VString& s1, const VString& s2, const VString& s3, const VString& s4);
std::vector<VString> make_string_vector(const VString& s1, const VString& s2, const VString& s3, const VString& s4,
                                        const VString& s5);
int inq_string_index(const std::vector<VString>& strings, const VString& text);
bool is_subset(const std::vector<VString>& a, const std::vector<VString>& b);
std::vector<VString> sort_strings(const std::vector<VString>& strings);
std::vector<int> inq_string_sort_index(const std::vector<VString>& strings);
std::vector<VString> inq_sorted_unique(const std::vector<VString>& strings);
QStringList to_qstring_list(const std::vector<VString>& strings);
std::vector<VString> arguments_to_strings(int argc, char** argv);

} // namespace OrvixVisionLib
