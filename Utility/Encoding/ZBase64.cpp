/*
 * Turns bytes or text into Base64. All public functions go through encode, which builds the
 * characters in a std::string, and differ in how they obtain the bytes and which string type they
 * return. The compact forms ask for wrapped output and let compact take the line breaks out again.
 */
#include "Utility/Encoding/ZBase64.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLimit = 72;

std::string encode(const uint8_t* p, size_t n, bool wrap)
{
    std::string out;
    const size_t groups = (n + 2) / 3;
    out.reserve(groups * 4 + (wrap ? groups / 19 * 2 + 2 : 0));
    int line = 0;
    // The break goes in front of a group, so the output never ends with one. A group may still
    // start at column 72, so a full line holds 19 groups, 76 characters.
    auto begin_group = [&]() {
        if (wrap && line > kLineLimit) {
            out += "\r\n";
            line = 0;
        }
        line += 4;
    };

    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        begin_group();
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t left = n - i;
    if (left > 0) {
        begin_group();
        // Missing bytes count as zero bits and '=' fills the group to four: the single byte 0x4D
        // gives the indexes 19 and 16, hence "TQ==".
        const uint32_t v = (uint32_t(p[i]) << 16) | (left == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

ZString to_zstring(const std::string& text)
{
    ZString result;
    if (!text.empty())
        result.set_bytes(text.data(), text.size());
    return result;
}

// Drops CRLF pairs and writes '-' for '/'. '+' and the '=' padding stay, so a standard decoder
// needs '-' turned back into '/' first.
std::string compact(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += text[i] == '/' ? '-' : text[i];
    }
    return out;
}
} // namespace

ZString base64_encode(const ZByteBuffer& bytes, bool wrap)
{
    // A negative size is encoded as no bytes; cast directly to size_t it would become a huge
    // count.
    return to_zstring(encode(bytes.data, bytes.size > 0 ? static_cast<size_t>(bytes.size) : 0, wrap));
}

ZString base64_encode(const ZString& text, bool wrap)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.inq_text());
    return to_zstring(encode(p, static_cast<size_t>(text.inq_length()), wrap));
}

QString base64_encode(const QString& text, bool wrap)
{
    // Bytes are taken as Latin-1, so characters above U+00FF are not preserved.
    const QByteArray bytes = text.toLatin1();
    const std::string out =
        encode(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), wrap);
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
}

QString base64_encode_compact(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const std::string out = compact(
        encode(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()), true));
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
}

ZString base64_encode_compact(const ZString& text)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.inq_text());
    return to_zstring(compact(encode(p, static_cast<size_t>(text.inq_length()), true)));
}
