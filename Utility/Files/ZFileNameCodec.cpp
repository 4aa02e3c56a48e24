#include "Utility/Files/ZFileNameCodec.h"

#include <QFile>
#include <QUrl>

#include <mutex>

namespace {

// The surrogates that stand for undecodable bytes 0x80 to 0xFF.
constexpr ushort escape_base = 0xDC00;
constexpr ushort first_escape = 0xDC80;
constexpr ushort last_escape = 0xDCFF;
const uchar byte_order_mark[3] = {0xEF, 0xBB, 0xBF};

} // namespace

void ZFileNameCodec::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QTextCodec* locale = QTextCodec::codecForLocale();
        if (locale == nullptr || locale->mibEnum() != 106)  // 106: UTF-8
            return;
        // Qt owns registered codecs and keeps them to the end of the process.
        QTextCodec::setCodecForLocale(new ZFileNameCodec());
    });
}

QString ZFileNameCodec::local_path_of(const QUrl& url)
{
    const QString plain = url.toLocalFile();
    if (!plain.contains(QChar(QChar::ReplacementCharacter)))
        return plain;
    return QFile::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QByteArray ZFileNameCodec::name() const
{
    return QByteArrayLiteral("UTF-8 keeping bytes");
}

int ZFileNameCodec::mibEnum() const
{
    // No registered encoding has this number: a search for UTF-8 (106) finds Qt's own.
    return -106;
}

QString ZFileNameCodec::convertToUnicode(const char* in, int length, ConverterState* state) const
{
    // Each piece is read whole: a sequence cut at its end is kept as its bytes (names come
    // whole, and the program's text streams read UTF-8 with Qt's own codec). Nothing counts
    // as invalid, since every byte comes back: Qt lists a folder's entries only when their
    // names decode without fault.
    const auto* p = reinterpret_cast<const uchar*>(in);
    const int n = length;
    QString out;
    out.reserve(n);
    int i = 0;
    if (state != nullptr && !(state->flags & IgnoreHeader)) {
        // A byte-order mark opening a stream is no text, as Qt's UTF-8 codec has it.
        if (n >= 3 && p[0] == byte_order_mark[0] && p[1] == byte_order_mark[1] && p[2] == byte_order_mark[2])
            i = 3;
        if (n > 0)
            state->flags |= IgnoreHeader;
    }
    while (i < n) {
        const uint lead = p[i];
        if (lead < 0x80) {
            out.append(QChar(ushort(lead)));
            ++i;
            continue;
        }
        int need = 0;
        uint code = 0;
        uint least = 0;
        if ((lead & 0xE0) == 0xC0) {
            need = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            need = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            need = 3, code = lead & 0x07, least = 0x10000;
        }
        int k = 1;
        if (need > 0)
            for (; k <= need && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
                code = (code << 6) | (p[i + k] & 0x3F);
        if (need == 0 || k <= need || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            // Not UTF-8: the byte itself, kept; the bytes after it are read afresh.
            out.append(QChar(ushort(escape_base + lead)));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(ushort(code)));
        }
        i += need + 1;
    }
    return out;
}

QByteArray ZFileNameCodec::convertFromUnicode(const QChar* in, int length, ConverterState* state) const
{
    QByteArray out;
    out.reserve(3 * length + 3);
    ushort high = 0;
    int invalid = 0;
    if (state != nullptr) {
        if (state->remainingChars > 0)
            high = ushort(state->state_data[0]);
        state->remainingChars = 0;
        if (!(state->flags & IgnoreHeader)) {
            out.append(reinterpret_cast<const char*>(byte_order_mark), 3);
            state->flags |= IgnoreHeader;
        }
    }
    const auto append_code = [&out](uint code) {
        if (code < 0x80) {
            out.append(char(code));
        } else if (code < 0x800) {
            out.append(char(0xC0 | (code >> 6)));
            out.append(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.append(char(0xE0 | (code >> 12)));
            out.append(char(0x80 | ((code >> 6) & 0x3F)));
            out.append(char(0x80 | (code & 0x3F)));
        } else {
            out.append(char(0xF0 | (code >> 18)));
            out.append(char(0x80 | ((code >> 12) & 0x3F)));
            out.append(char(0x80 | ((code >> 6) & 0x3F)));
            out.append(char(0x80 | (code & 0x3F)));
        }
    };
    for (int i = 0; i < length; ++i) {
        const ushort unit = in[i].unicode();
        if (high != 0) {
            if (QChar::isLowSurrogate(unit)) {
                append_code(QChar::surrogateToUcs4(high, unit));
                high = 0;
                continue;
            }
            out.append('?');
            ++invalid;
            high = 0;
        }
        if (QChar::isHighSurrogate(unit)) {
            high = unit;
        } else if (unit >= first_escape && unit <= last_escape) {
            out.append(char(unit - escape_base));
        } else if (QChar::isLowSurrogate(unit)) {
            out.append('?');
            ++invalid;
        } else {
            append_code(unit);
        }
    }
    if (high != 0) {
        if (state != nullptr) {
            // Its other half comes with the next piece of a stream.
            state->state_data[0] = high;
            state->remainingChars = 1;
        } else {
            out.append('?');
            ++invalid;
        }
    }
    if (state != nullptr)
        state->invalidChars += invalid;
    return out;
}
