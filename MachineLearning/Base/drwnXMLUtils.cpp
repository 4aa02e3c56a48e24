/*
 * Stores vectors, matrices and raw bytes in XML elements and reads them back. Encoding writes the
 * dimensions and the encoder name as attributes and the values as a single text segment, in the
 * form chosen by a process-wide setting. Decoding goes by the element's own attributes and not by
 * that setting, so data written under one setting can be read under another. Counts are checked
 * against the block before values are copied, and the result replaces the caller's object only
 * after the block has been read.
 */
#include "MachineLearning/Base/drwnXMLUtils.h"

#include "MachineLearning/Base/drwnConfigurableModule.h"
#include "MachineLearning/Base/drwnLogger.h"

#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <ostream>
#include <strings.h>

namespace {

// Held as an int and converted back on reading; affects encoding only.
std::atomic<int> g_defaultEncoder{int(drwnXMLEncoder::BASE64)};

// The position of a character is its 6-bit value. The encoder indexes the table and the decoder
// searches it, so both depend on this order.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The XML utilities' configuration module "drwnXMLUtils".
class drwnXMLUtilsConfig : public drwnConfigurableModule
{
public:
    drwnXMLUtilsConfig() : drwnConfigurableModule("drwnXMLUtils") {}

    void usage(std::ostream& os) const override
    {
        os << "      encoder       :: blob encoding method (TEXT, BASE64 (default))\n";
    }

    void setConfiguration(const char* name, const char* value) override
    {
        const std::string option = name != nullptr ? name : "";
        if (option == "encoder") {
            // The name is checked before it is stored: an unknown or null one is fatal and does
            // not reach the setting.
            drwnXMLUtils::setDefaultEncoder(drwnXMLUtils::parseEncoderName(value));
        } else {
            DRWN_LOG_FATAL("unrecognized configuration option " << option << " for " << _name);
        }
    }
};

drwnXMLUtilsConfig gXMLUtilsConfig;

// The leading decimal integer of a count attribute (0 when the text does not start with
// one). Negative and overflowing counts are refused before anything is allocated.
int64_t parseCount(const drwnXMLElement& xml, const char* attribute)
{
    // The attribute must exist, since the text is read without a null check; the vector and matrix
    // decoders assert this first.
    const char* text = xml.getAttribute(attribute);
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    int64_t value = 0;
    bool any = false;
    while (*p >= '0' && *p <= '9') {
        any = true;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value is at most 21474836479 here and cannot overflow 64
        // bits. 2147483647 is accepted and 2147483648 is refused.
        if (value > std::numeric_limits<int32_t>::max()) {
            DRWN_LOG_FATAL("count \"" << attribute << "\" of " << xml.getName() << " out of range: " << text);
        }
        p++;
    }
    // Text after the digits is ignored: "12abc" counts as 12 and "abc" as 0. "-0" passes as 0.
    if (!any) return 0;
    if (negative && value != 0) {
        DRWN_LOG_FATAL("count \"" << attribute << "\" of " << xml.getName() << " is negative: " << text);
    }
    return value;
}

drwnXMLEncoder readEncoder(const drwnXMLElement& xml)
{
    const char* name = xml.getAttribute("encoder");
    // An element without the attribute is taken as base64, whatever the current default encoder
    // is.
    return name == nullptr ? drwnXMLEncoder::BASE64 : drwnXMLUtils::parseEncoderName(name);
}

// A text block holds at most one value per character: a larger count is refused
// before anything is allocated.
void checkTextCount(const drwnXMLElement& xml, uint64_t n)
{
    const char* text = xml.getText();
    const uint64_t length = text == nullptr ? 0 : strlen(text);
    // This is only a bound on memory, not a check that the numbers are there. For the text "1 2"
    // of 3 characters, a count of 4 is fatal while 3 passes and leaves the third value 0.
    if (n > length) {
        DRWN_LOG_FATAL("count " << n << " of " << xml.getName() << " exceeds its text of " << length
                                << " characters");
    }
}

// Reads up to n whitespace-separated numbers; values not present stay 0.
void readTextValues(const drwnXMLElement& xml, int64_t n, double* out)
{
    const char* text = xml.getText();
    const size_t length = text == nullptr ? 0 : strlen(text);
    // Filled beforehand so that stopping early, at the end of the text or at something that is no
    // number, leaves defined values.
    std::fill(out, out + n, 0.0);
    const char* p = text;
    const char* end = text + length;
    for (int64_t i = 0; i < n; i++) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
        if (p >= end) break;
        // from_chars takes neither leading blanks nor a plus sign, so both are consumed by hand.
        if (*p == '+') p++;
        double value = 0.0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || next == p) break; // not a number: the rest stays 0
        out[i] = value;
        p = next;
    }
}

// Values right-aligned to the widest one, rows on lines of their own.
std::string textBlock(const double* values, int64_t rows, int64_t cols, bool columnMajor)
{
    // The width is known only after all values have been formatted, so the texts are kept and laid
    // out in a second pass. 1 and -0.5 give a width of 4 and the line "   1 -0.5".
    std::vector<std::string> texts(size_t(rows * cols));
    size_t width = 0;
    for (int64_t i = 0; i < rows; i++) {
        for (int64_t j = 0; j < cols; j++) {
            // The texts are always stored row by row, while the input may run column by column. In
            // a 2 by 3 matrix, row 0 and column 2 is read from index 4 in column-major order and
            // stored at index 2.
            const double v = columnMajor ? values[j * rows + i] : values[i * cols + j];
            std::string& t = texts[size_t(i * cols + j)];
            t = drwnXMLUtils::formatValue(v);
            width = std::max(width, t.size());
        }
    }
    std::string out;
    for (int64_t i = 0; i < rows; i++) {
        if (i > 0) out += '\n';
        for (int64_t j = 0; j < cols; j++) {
            if (j > 0) out += ' ';
            const std::string& t = texts[size_t(i * cols + j)];
            out.append(width - t.size(), ' ');
            out += t;
        }
    }
    return out;
}

// Little-endian bytes of doubles (the machine's order on every supported platform).
std::string base64Doubles(const double* values, size_t count)
{
    static_assert(sizeof(double) == 8);
    // The bits of the doubles are copied unchanged, so this form restores values exactly, which
    // the six digits of the text form cannot do in general.
    return drwnXMLUtils::base64Encode(values, count * sizeof(double));
}

} // namespace

namespace drwnXMLUtils {

drwnXMLEncoder defaultEncoder()
{
    return drwnXMLEncoder(g_defaultEncoder.load());
}

void setDefaultEncoder(drwnXMLEncoder encoder)
{
    g_defaultEncoder.store(int(encoder));
}

drwnXMLEncoder parseEncoderName(const char* name)
{
    if (name != nullptr && strcasecmp(name, "TEXT") == 0) return drwnXMLEncoder::TEXT;
    if (name != nullptr && strcasecmp(name, "BASE64") == 0) return drwnXMLEncoder::BASE64;
    // Nothing is returned after this line: the function relies on the fatal log not coming back.
    DRWN_LOG_FATAL("unrecognized encoder type " << (name != nullptr ? name : ""));
}

std::string formatValue(double value)
{
    char buffer[64];
    // Six significant digits, shortened as printf's %g does and independent of the locale: 0.1
    // stays "0.1" and 1234567 becomes "1.23457e+06".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string base64Encode(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    // Four characters per started group of three bytes, plus room for one line feed per 54 bytes.
    out.reserve((length + 2) / 3 * 4 + (length / 54) + 1);
    size_t groups = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
        // 18 groups make a line of 72 characters from 54 bytes. The feed also follows a full last
        // line; the decoder skips blanks, so line breaks carry no meaning.
        if (++groups % 18 == 0) out += '\n';
    }
    const size_t rest = length - i;
    if (rest > 0) {
        // One or two bytes remain, and the missing ones count as zero bits. One byte gives two
        // characters and two pads, two bytes give three and one: the single byte 0x4D becomes
        // "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<uint8_t> base64Decode(const char* text)
{
    std::vector<uint8_t> out;
    if (text == nullptr) return out;
    uint32_t accum = 0;
    int bits = 0;
    int padding = 0;
    for (const char* p = text; *p != '\0'; p++) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padding++;
            continue;
        }
        const char* found = c != '\0' ? strchr(kAlphabet, c) : nullptr;
        // Bad input gives an empty result and not the bytes decoded so far, so a block with a
        // positive count then fails its size check.
        if (found == nullptr || padding > 0) return {}; // a character outside the alphabet, or data after padding
        accum = (accum << 6) | uint32_t(found - kAlphabet);
        // At most 6 bits are left over from before, so at most 12 are pending here; older bits
        // shifted out at the top of accum have already been output. For "TQ==" the values 19 and
        // 16 make 12 bits, the upper 8 give 0x4D and the last 4 are dropped.
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((accum >> bits) & 0xFF));
        }
    }
    return out;
}

drwnXMLElement encodeVector(drwnXMLElement& xml, const std::vector<double>& v)
{
    // Attributes and text are appended, so the element should hold neither yet. The count is
    // written for an empty vector too, where decoding stops at 0 without looking at the text.
    xml.addAttribute("rows", std::to_string(v.size()).c_str());
    switch (defaultEncoder()) {
    case drwnXMLEncoder::TEXT:
        xml.addAttribute("encoder", "text");
        xml.addText(textBlock(v.data(), 1, int64_t(v.size()), false).c_str());
        break;
    case drwnXMLEncoder::BASE64:
        xml.addAttribute("encoder", "base64");
        xml.addText(base64Doubles(v.data(), v.size()).c_str());
        break;
    default: DRWN_LOG_FATAL("unrecognized XML encoder");
    }
    return xml;
}

drwnXMLElement encodeVector(drwnXMLElement& xml, const drwnEigenVector& v)
{
    // Goes through a copy so that both vector types share one format.
    return encodeVector(xml, std::vector<double>(v.data(), v.data() + v.size()));
}

drwnXMLElement decodeVector(const drwnXMLElement& xml, std::vector<double>& v)
{
    DRWN_ASSERT(xml.getAttribute("rows") != NULL);
    const int64_t n = parseCount(xml, "rows");
    if (n == 0) {
        v.clear();
        return xml;
    }
    const drwnXMLEncoder encoder = readEncoder(xml);
    if (encoder == drwnXMLEncoder::TEXT) {
        checkTextCount(xml, uint64_t(n));
        // Decoded into a local vector and moved at the end, so v does not hold a half-read block.
        std::vector<double> values(static_cast<size_t>(n));
        readTextValues(xml, n, values.data());
        v = std::move(values);
    } else if (encoder == drwnXMLEncoder::BASE64) {
        const std::vector<uint8_t> bytes = base64Decode(xml.getText());
        // The copy below takes its length from bytes, so the sizes must match exactly: a count of
        // 3 needs 24 bytes. The text form is more lenient and leaves missing values 0.
        DRWN_ASSERT_TEXT_MSG(uint64_t(n) * sizeof(double) == bytes.size(), "n == v.rows() * sizeof(double)",
                             xml.getName());
        std::vector<double> values(static_cast<size_t>(n));
        memcpy(values.data(), bytes.data(), bytes.size());
        v = std::move(values);
    } else {
        DRWN_LOG_FATAL("unrecognized XML encoder in " << xml.getName());
    }
    return xml;
}

drwnXMLElement decodeVector(const drwnXMLElement& xml, drwnEigenVector& v)
{
    std::vector<double> values;
    decodeVector(xml, values);
    // The map only views values; the assignment copies them before the local vector goes away.
    v = Eigen::Map<const Eigen::VectorXd>(values.data(), Eigen::Index(values.size()));
    return xml;
}

drwnXMLElement encodeMatrix(drwnXMLElement& xml, const drwnEigenMatrix& m)
{
    xml.addAttribute("rows", std::to_string(m.rows()).c_str());
    xml.addAttribute("cols", std::to_string(m.cols()).c_str());
    switch (defaultEncoder()) {
    case drwnXMLEncoder::TEXT:
        xml.addAttribute("encoder", "text");
        // The text form runs row by row, the base64 form below in the column order of the matrix
        // memory. The rows (1 2) and (3 4) are written as two text lines, but as 1, 3, 2, 4 in
        // base64. decodeMatrix depends on this difference.
        xml.addText(textBlock(m.data(), m.rows(), m.cols(), true).c_str());
        break;
    case drwnXMLEncoder::BASE64:
        xml.addAttribute("encoder", "base64");
        xml.addText(base64Doubles(m.data(), size_t(m.size())).c_str());
        break;
    default: DRWN_LOG_FATAL("unrecognized XML encoder");
    }
    return xml;
}

drwnXMLElement decodeMatrix(const drwnXMLElement& xml, drwnEigenMatrix& m)
{
    DRWN_ASSERT(xml.getAttribute("rows") != NULL);
    DRWN_ASSERT(xml.getAttribute("cols") != NULL);
    const int64_t rows = parseCount(xml, "rows");
    const int64_t cols = parseCount(xml, "cols");
    // One zero dimension is enough to give a 0 by 0 matrix, so a shape such as 0 by 5 is not
    // restored.
    if (rows == 0 || cols == 0) {
        m.resize(0, 0);
        return xml;
    }
    const drwnXMLEncoder encoder = readEncoder(xml);
    if (encoder == drwnXMLEncoder::TEXT) {
        // rows and cols are below 2^31 each, so their product fits in 64 bits.
        checkTextCount(xml, uint64_t(rows) * uint64_t(cols));
        std::vector<double> values(static_cast<size_t>(rows * cols));
        readTextValues(xml, rows * cols, values.data());
        Eigen::MatrixXd result(rows, cols);
        for (int64_t i = 0; i < rows; i++) {
            // Turns the row order of the text into the matrix's own column order.
            for (int64_t j = 0; j < cols; j++) result(i, j) = values[size_t(i * cols + j)];
        }
        m = std::move(result);
    } else if (encoder == drwnXMLEncoder::BASE64) {
        const std::vector<uint8_t> bytes = base64Decode(xml.getText());
        DRWN_ASSERT_TEXT_MSG(uint64_t(rows) * uint64_t(cols) * sizeof(double) == bytes.size(),
                             "n == m.rows() * m.cols() * sizeof(double)", xml.getName());
        Eigen::MatrixXd result(rows, cols);
        // The bytes are already in column order, so they go straight into the matrix memory
        // without rearranging.
        memcpy(result.data(), bytes.data(), bytes.size());
        m = std::move(result);
    } else {
        DRWN_LOG_FATAL("unrecognized XML encoder in " << xml.getName());
    }
    return xml;
}

drwnXMLElement encodeData(drwnXMLElement& xml, const void* data, size_t length)
{
    switch (defaultEncoder()) {
    case drwnXMLEncoder::TEXT:
    // Raw bytes have no text form, so both settings write base64 and name it in the attribute,
    // which is what decodeData goes by.
    case drwnXMLEncoder::BASE64:
        xml.addAttribute("encoder", "base64");
        xml.addText(base64Encode(data, length).c_str());
        break;
    default: DRWN_LOG_FATAL("unrecognized XML encoder");
    }
    return xml;
}

drwnXMLElement decodeData(const drwnXMLElement& xml, void* buffer, size_t length)
{
    const drwnXMLEncoder encoder = readEncoder(xml);
    if (encoder == drwnXMLEncoder::TEXT) {
        const char* text = xml.getText();
        if (text == nullptr) text = "";
        const size_t n = strlen(text);
        // Strictly less, so that at least one zero byte follows the text. With a buffer of 8,
        // "abc" is followed by five zeros, while a text of 8 characters is refused.
        DRWN_ASSERT_TEXT(n < length, "strlen(xml.getText()) < length");
        memcpy(buffer, text, n);
        memset(static_cast<uint8_t*>(buffer) + n, 0, length - n);
    } else if (encoder == drwnXMLEncoder::BASE64) {
        const std::vector<uint8_t> bytes = base64Decode(xml.getText());
        const size_t n = bytes.size();
        DRWN_ASSERT(n == length);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n > 0) memcpy(buffer, bytes.data(), n);
    } else {
        DRWN_LOG_FATAL("unrecognized XML encoder");
    }
    return xml;
}

void dump(const drwnXMLElement& xml)
{
    // The unformatted form keeps the element tree free of added indentation.
    std::cout << xml.toXMLString(false) << "\n";
    std::cout.flush();
}

} // namespace drwnXMLUtils

drwnConfigurableModule* drwnXMLUtilsModule()
{
    // The module is a static object of this program, so the caller must not delete it.
    return &gXMLUtilsConfig;
}
