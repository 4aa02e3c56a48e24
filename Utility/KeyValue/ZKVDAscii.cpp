/*
 * Reads and writes key-value dictionaries as text, with entries such as "key: 5;" or "key: [1, 2]"
 * between braces. The reader looks at one significant character without consuming it, picks the
 * element reader from it in read_value, and lets next_element decide after each element whether
 * another follows. The writer goes from write_dictionary through write_entry to write_element,
 * which calls write_dictionary again for nested dictionaries. Both halves must agree on the
 * opening marks, the empty-array markers, the escapes and the terminators, so a change to one side
 * needs its counterpart. Reading errors go through fail, after which the code counts on not being
 * resumed.
 */
#include "Utility/KeyValue/ZKVDAscii.h"

#include <cctype>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDRException.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZKVString.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"

namespace {

// Returns 0 to 15, or -1 for anything that is not a hexadecimal digit, which callers detect with a
// test for a negative value. Both cases of letter are accepted although the writer produces
// capitals.
int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_blank(int c)
{
    // A fixed set of characters, so the result does not depend on the locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A byte as the signed value the error reports carry.
int32_t signed_byte(int c)
{
    // Bytes from 128 up come out negative: 0xE9 (233) is reported as -23.
    return int32_t(int8_t(uint8_t(c)));
}

}  // namespace

// ---- reader -----------------------------------------------------------------------------

ZUString ZKVDRAscii::describe_position() const
{
    return in.describe(false);
}

int ZKVDRAscii::next_significant(const ZString& key)
{
    // Only peeks: the character stays in the input, and whoever accepts it must call advance. A
    // negative result means the input has ended, which is an error wherever this is called, since
    // a value is still incomplete.
    const int c = in.peek_significant();
    if (c < 0)
        fail(ZKVDRException::UNEXPECTED_END, key);
    return c;
}

bool ZKVDRAscii::begin_dictionary()
{
    // Anything else, the end of the input included, gives false and is left unread, so the caller
    // can still examine it.
    if (in.peek_significant() != '{')
        return false;
    in.advance();
    return true;
}

bool ZKVDRAscii::end_dictionary()
{
    if (in.peek_significant() != '}')
        return false;
    in.advance();
    return true;
}

bool ZKVDRAscii::read_key(ZString& key)
{
    ZString run;
    // The stopping character is returned but not consumed, which is why the colon is skipped
    // separately below.
    const int stop = in.read_name(run);
    if (stop == ':') {
        in.advance();
        // Blanks between the key and its colon do not belong to the key: "width : 3;" is filed
        // under "width".
        run.trim();
        key = run;
        return true;
    }
    // A closing brace with nothing before it is the regular end of the dictionary. It is left in
    // place for end_dictionary; text followed by a brace, without a colon, is an error.
    if (stop == '}' && run.inq_length() == 0)
        return false;
    if (stop < 0)
        fail(ZKVDRException::UNEXPECTED_END);
    fail(ZKVDRException::MISSING_KEYNAME);
}

bool ZKVDRAscii::next_element(const ZString& key, bool array)
{
    // Settles what follows an element. A single value must be closed by ";" and an array element
    // by "," (true, another one follows) or "]" (false). The mark is consumed in each accepted
    // case. After a comma the caller reads again without looking for "]", so the string array
    // ["a", ] fails in read_quoted.
    const int c = next_significant(key);
    if (!array && c == ';') {
        in.advance();
        return false;
    }
    if (array && (c == ',' || c == ']')) {
        in.advance();
        return c == ',';
    }
    fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(c));
}

std::unique_ptr<ZKV> ZKVDRAscii::read_value(const ZString& key)
{
    // An opening bracket is consumed here and remembered in array, whereas the character that
    // selects the element reader stays unread, because each of those readers expects to find it
    // itself.
    int c = next_significant(key);
    bool array = false;
    if (c == '[') {
        in.advance();
        array = true;
        c = next_significant(key);
    }
    switch (c) {
    case '"': return read_strings(key, array);
    case '\'': return read_characters(key, array);
    case '$': return read_data(key, array);
    case '{': return read_dictionaries(key, array);
    case '@':
        // Object references are single values only.
        if (array)
            fail(ZKVDRException::BAD_OBJECT_ID, key);
        return read_object_reference(key);
    case '*':
        if (array)
            return read_empty(key);
        return read_numbers(key, array);
    default: return read_numbers(key, array);
    }
}

ZString ZKVDRAscii::read_quoted(const ZString& key, char quote)
{
    const int c = next_significant(key);
    if (c != quote)
        fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(c));
    in.advance();
    // The list ends with a zero, as read_until takes it as a string. The newline is among the
    // stops so that a forgotten closing quote does not swallow the following lines.
    const char stops[] = {quote, '\n', 0};
    ZString text;
    const int stop = in.read_until(stops, text);
    if (stop == quote) {
        in.advance();
    } else if (quote == '"') {
        // A string must close on its own line.
        fail(ZKVDRException::UNEXPECTED_CHARACTER, key, '"');
    } else {
        if (stop < 0)
            fail(ZKVDRException::UNEXPECTED_END, key);
        fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(stop));
    }
    return text;
}

std::unique_ptr<ZKV> ZKVDRAscii::read_strings(const ZString& key, bool array)
{
    std::vector<ZString> strings;
    do
        strings.push_back(read_quoted(key, '"'));
    while (next_element(key, array));
    return std::make_unique<ZKVString>(key, strings);
}

std::unique_ptr<ZKV> ZKVDRAscii::read_characters(const ZString& key, bool array)
{
    std::vector<int8_t> characters;
    do {
        const ZString text = read_quoted(key, '\'');
        // Exactly one character may stand between the quotes; both '' and 'ab' are rejected, and
        // the quote itself is what the error reports.
        if (text.inq_length() != 1)
            fail(ZKVDRException::UNEXPECTED_CHARACTER, key, '\'');
        characters.push_back(int8_t(text.inq_char(0)));
    } while (next_element(key, array));
    return std::make_unique<ZKVInteger>(key, characters.data(), int32_t(characters.size()),
                                        ZKVInteger::MODE_CHARACTER);
}

std::unique_ptr<ZKV> ZKVDRAscii::read_data(const ZString& key, bool array)
{
    std::vector<ZByteBuffer> buffers;
    do {
        // One buffer may be spread over several groups, each opened by "$": "$0A1B" followed by
        // "$2C" on the next line gives the three bytes 0A, 1B and 2C. A further "$" continues the
        // buffer, "*" ends it and is consumed, and any other stop ends it and is left for
        // next_element.
        ZByteBuffer bytes;
        for (;;) {
            const int c = next_significant(key);
            if (c != '$')
                fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(c));
            in.advance();
            ZString run;
            const int stop = in.read_name(run);
            // Decode the group's pairs; blanks may stand between pairs, not inside one.
            const char* p = run.inq_text();
            const int n = run.inq_length();
            int k = 0;
            while (k < n) {
                if (is_blank(uint8_t(p[k]))) {
                    ++k;
                    continue;
                }
                const int high = hex_value(uint8_t(p[k]));
                if (high < 0)
                    fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(uint8_t(p[k])));
                // The length is tested before the second digit is looked at. "$ABC" gives the byte
                // AB and then fails on the lone C, and "$A B" fails because a blank splits the
                // pair.
                if (k + 1 >= n || is_blank(uint8_t(p[k + 1])))
                    fail(ZKVDRException::ODD_HEX_DIGITS, key);
                const int low = hex_value(uint8_t(p[k + 1]));
                if (low < 0)
                    fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(uint8_t(p[k + 1])));
                // The first digit is the high half: "3F" gives 3 * 16 + 15 = 63.
                bytes.push_back(char(high * 16 + low));
                k += 2;
            }
            if (stop == '*') {
                in.advance();
                break;
            }
            if (stop != '$')
                break;
        }
        buffers.push_back(std::move(bytes));
    } while (next_element(key, array));
    return std::make_unique<ZKVData>(key, std::move(buffers));
}

std::unique_ptr<ZKV> ZKVDRAscii::read_dictionaries(const ZString& key, bool array)
{
    std::vector<std::unique_ptr<ZKVD>> dictionaries;
    for (;;) {
        // Peeked before read_dictionary runs, so that the error can name the character found where
        // a dictionary should have begun.
        const int c = next_significant(key);
        std::unique_ptr<ZKVD> dictionary = read_dictionary();
        if (!dictionary)
            fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(c));
        dictionaries.push_back(std::move(dictionary));
        // A single dictionary is not followed by ";".
        if (!array || !next_element(key, array))
            break;
    }
    return std::make_unique<ZKVKVD>(key, std::move(dictionaries));
}

std::unique_ptr<ZKV> ZKVDRAscii::read_object_reference(const ZString& key)
{
    in.advance();  // '@'
    ZString text;
    int id = 0;
    // The number has to be followed directly by ";". Comma, bracket and newline are stops only so
    // that the search ends early on malformed input, and each of them is an error. The semicolon
    // is consumed here, without next_element.
    if (in.read_until(",];\n", text) != ';' || !text.to_int(id))
        fail(ZKVDRException::BAD_OBJECT_ID, key);
    in.advance();
    return std::make_unique<ZKVObjectPtr>(key, int32_t(id));
}

std::unique_ptr<ZKV> ZKVDRAscii::read_empty(const ZString& key)
{
    in.advance();  // '*'
    ZString text;
    if (in.read_until("]", text) < 0)
        fail(ZKVDRException::UNEXPECTED_END, key);
    in.advance();
    // Only the first character after "*" selects the type. With "[*]" there is none, and the
    // closing bracket stands in as the character the error reports.
    const int letter = text.inq_length() > 0 ? uint8_t(text.inq_char(0)) : ']';
    switch (letter) {
    case 'I': return std::make_unique<ZKVInteger>(key, std::vector<int32_t>());
    case 'F': return std::make_unique<ZKVFloat>(key, std::vector<double>());
    case 'S': return std::make_unique<ZKVString>(key, std::vector<ZString>());
    case 'D': return std::make_unique<ZKVData>(key, std::vector<ZByteBuffer>());
    // "O" marks an empty array of dictionaries, not of object references.
    case 'O': return std::make_unique<ZKVKVD>(key, std::vector<std::unique_ptr<ZKVD>>());
    default: fail(ZKVDRException::UNEXPECTED_CHARACTER, key, signed_byte(letter));
    }
}

namespace {

// "nan", "inf" or "infinity", signed or not, in any case, between white space: the words
// ZWStream::print_double writes for the floats that have no digits.
bool names_non_finite(const ZString& text)
{
    // Collects the text in lower case without its white space, so that the comparison below needs
    // just one spelling of each word.
    std::string word;
    for (const char* p = text.inq_text(); p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)))
            word += char(std::tolower(static_cast<unsigned char>(*p)));
    // At most one sign is dropped: "-Infinity" becomes "infinity" and matches, while "--inf"
    // becomes "-inf" and does not.
    if (!word.empty() && (word[0] == '-' || word[0] == '+'))
        word.erase(0, 1);
    return word == "nan" || word == "inf" || word == "infinity";
}

} // namespace

std::unique_ptr<ZKV> ZKVDRAscii::read_numbers(const ZString& key, bool array)
{
    std::vector<int32_t> integers;
    std::vector<double> doubles;
    bool floating = false;
    bool first = true;
    do {
        ZString text;
        // Stops in front of the separator, which next_element then checks. The text is searched
        // for a point before it is converted, so "1e5", having none, is handled as an integer.
        if (in.read_until(",];", text) < 0)
            fail(ZKVDRException::UNEXPECTED_END, key);
        // A float has its point; the writer gives the values without one, not a number
        // and the infinities, as words, so that what the binary form holds reads back.
        const bool is_float = text.find('.') >= 0 || names_non_finite(text);
        // The first element fixes the type for the whole array: "[1.5, 2]" fails with MIXED_TYPES
        // at the second element, and "[1.5, 2.0]" is accepted.
        if (first)
            floating = is_float;
        else if (is_float != floating)
            fail(ZKVDRException::MIXED_TYPES, key);
        first = false;
        if (floating) {
            double v = 0.0;
            if (!text.to_double(v))
                fail(ZKVDRException::BAD_FLOAT, key);
            doubles.push_back(v);
        } else {
            int v = 0;
            if (!text.to_int(v))
                fail(ZKVDRException::BAD_INTEGER, key);
            integers.push_back(int32_t(v));
        }
    } while (next_element(key, array));
    if (floating)
        return std::make_unique<ZKVFloat>(key, std::move(doubles));
    return std::make_unique<ZKVInteger>(key, std::move(integers));
}

// ---- writer -----------------------------------------------------------------------------

void ZKVDWAscii::write_header()
{
    // The length is given explicitly and covers the seven visible characters and the newline; it
    // must change together with the text.
    out.write("ZKVD:A0\n", 8);
}

void ZKVDWAscii::write_dictionary(const ZKVD& dictionary)
{
    out.write_text("{\n");
    for (const ZKV& entry : dictionary)
        write_entry(entry);
    out.write_text("}\n");
}

void ZKVDWAscii::write_entry(const ZKV& entry)
{
    out << entry.inq_name();
    out.write_text(": ");
    const int32_t type = entry.inq_type();
    const int32_t n = entry.count();
    // A single element is written without brackets, as "key: 5;". A dictionary brings its own
    // closing brace and takes no semicolon, which matches read_dictionaries.
    if (n == 1) {
        write_element(entry, 0);
        if (type != ZKV::TYPE_KVD)
            out.write_text(";\n");
        return;
    }

    const bool one_a_line = type == ZKV::TYPE_STRING || type == ZKV::TYPE_DATA || type == ZKV::TYPE_KVD;
    // Ten integers are written as eight, a comma with a line break, then the remaining two.
    // Exactly eight stay on one line, since the loop leaves after the last element before it
    // counts it, and the closing bracket then follows directly.
    per_line = one_a_line ? 1 : 8;
    on_line = 0;
    broke_line = false;
    out.write_text("[");
    if (one_a_line)
        out.write_text("\n");
    if (n == 0) {
        // Indexed by type code, so the order must follow TYPE_INTEGER to TYPE_KVD, and the letters
        // must be those read_empty knows.
        static const char* const markers[] = {"*I", "*F", "*S", "*D", "*O"};
        if (type >= 0 && type < 5)
            out.write_text(markers[type]);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            write_element(entry, i);
            if (i + 1 == n)
                break;
            if (++on_line == per_line) {
                out.write_text(",\n");
                on_line = 0;
                broke_line = true;
            } else {
                out.write_text(", ");
            }
        }
    }
    if (broke_line)
        out.write_text("\n");
    out.write_text("]\n");
}

void ZKVDWAscii::write_integer(const ZKVInteger& entry, int32_t i)
{
    const int32_t mode = entry.inq_mode();
    if (mode == ZKVInteger::MODE_CHARACTER) {
        // The reader takes a backslash as an escape, so the few bytes that would end or
        // break the quoted character are escaped.
        const char c = char(entry.is_unsigned() ? entry.unsigned_values()[i] : uint32_t(entry.signed_values()[i]));
        out.write_text("'");
        switch (c) {
        case '\'': out.write_text("\\'"); break;
        case '\\': out.write_text("\\\\"); break;
        case '\n': out.write_text("\\n"); break;
        case '\r': out.write_text("\\r"); break;
        default: out.write(&c, 1);
        }
        out.write_text("'");
        return;
    }
    int base = 0;
    switch (mode) {
    case ZKVInteger::MODE_BINARY: base = 2; break;
    case ZKVInteger::MODE_DECIMAL: base = 10; break;
    case ZKVInteger::MODE_HEXADECIMAL: base = 16; break;
    default: return;
    }
    // Changes a setting of the shared stream. It is put back to 10 at the end, because the object
    // numbers in write_element are printed in whatever base is set.
    out.set_base(base);
    if (entry.is_unsigned()) {
        const uint32_t v = entry.unsigned_values()[i];
        if (base == 2)
            out.write_text("0b");
        else if (base == 16)
            out.write_text("0x");
        out.print_uint(v);
    } else {
        const int32_t v = entry.signed_values()[i];
        // The prefix goes after the sign, where the reader expects it.
        if (base != 10 && v < 0) {
            out.write_text("-");
            out.write_text(base == 2 ? "0b" : "0x");
            // The magnitude is computed in 64 bits, since negating the smallest int32_t in its own
            // type would overflow: -2147483648 gives 2147483648. In binary mode -5 is written as
            // "-0b101".
            out.print_uint(uint64_t(0) - uint64_t(int64_t(v)));
        } else {
            if (base == 2)
                out.write_text("0b");
            else if (base == 16)
                out.write_text("0x");
            out.print_int(v);
        }
    }
    out.set_base(10);
}

void ZKVDWAscii::write_float(const ZKVFloat& entry, int32_t i)
{
    const double v = entry.values()[i];
    const double magnitude = v < 0 ? -v : v;
    bool scientific = false;
    switch (entry.inq_mode()) {
    case ZKVFloat::MODE_FIXED: scientific = false; break;
    case ZKVFloat::MODE_EXPONENT: scientific = true; break;
    // Automatic mode writes magnitudes from 0.001 up to, but not including, 1000 in fixed form:
    // 999.5 is fixed, while 1000 and 0 are scientific. A value that is not a number fails both
    // comparisons and so also takes the scientific branch.
    default: scientific = !(magnitude >= 0.001 && magnitude < 1000.0); break;
    }
    // The stream's own format is saved and put back after printing, so one entry's mode and
    // precision do not carry over to the next.
    const uint32_t flags = out.inq_format_flags();
    const int32_t precision = out.inq_precision();
    out.set_format_flags(int(scientific ? (flags | ZWStream::FLAG_SCIENTIFIC) : (flags & ~ZWStream::FLAG_SCIENTIFIC)));
    out.set_precision(entry.inq_precision());
    out.print_double(v);
    out.set_format_flags(int(flags));
    out.set_precision(precision);
}

void ZKVDWAscii::write_element(const ZKV& entry, int32_t i)
{
    switch (entry.inq_type()) {
    case ZKV::TYPE_INTEGER:
        write_integer(static_cast<const ZKVInteger&>(entry), i);
        return;
    case ZKV::TYPE_FLOAT:
        write_float(static_cast<const ZKVFloat&>(entry), i);
        return;
    case ZKV::TYPE_STRING: {
        const ZString& s = static_cast<const ZKVString&>(entry).strings().at(i);
        out.write_text("\"");
        const char* p = s.inq_text();
        // Runs over the stored length rather than to a terminating zero. Quotes and line breaks
        // are escaped because a bare one would end the text early in read_quoted, and the
        // backslash because the reader takes it as the start of an escape.
        for (int k = 0, n = s.inq_length(); k < n; ++k) {
            switch (p[k]) {
            case '\\': out.write_text("\\\\"); break;
            case '\n': out.write_text("\\n"); break;
            case '\r': out.write_text("\\r"); break;
            case '"': out.write_text("\\\""); break;
            default: out.write(p + k, 1);
            }
        }
        out.write_text("\"");
        return;
    }
    case ZKV::TYPE_DATA: {
        const ZByteBuffer& b = static_cast<const ZKVData&>(entry).buffers()[size_t(i)];
        // Without digits the buffer needs the explicit end mark "*", which read_data accepts as a
        // buffer of no bytes.
        if (b.size == 0) {
            out.write_text("$*");
            return;
        }
        static const char digits[] = "0123456789ABCDEF";
        // Longer buffers start on a line of their own and are cut into groups of 16 bytes. Twenty
        // bytes give one line with 32 digits and one with 8, each opened by "$", and read_data
        // joins them again.
        if (b.size > 16)
            out.write_text("\n");
        for (int k = 0; k < b.size; ++k) {
            if (k % 16 == 0)
                out.write_text(k == 0 ? "$" : "\n$");
            const char pair[2] = {digits[b.data[k] >> 4], digits[b.data[k] & 15]};
            out.write(pair, 2);
        }
        return;
    }
    case ZKV::TYPE_KVD:
        write_dictionary(static_cast<const ZKVKVD&>(entry).at(i));
        return;
    case ZKV::TYPE_OBJECT_PTR:
        out.write_text("@");
        // Only the number is written, not the object it stands for; read_object_reference likewise
        // builds its entry from the number alone.
        out.print_int(static_cast<const ZKVObjectPtr&>(entry).inq_id());
        return;
    default:
        report_program_error(ZUString("Unknown ZKV type."), "ZKVDWAscii", 143);
        return;
    }
}
