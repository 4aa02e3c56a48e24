#pragma once

class QString;
class ZByteBuffer;
class ZString;

// Base64 text (RFC 4648 alphabet, "=" padding) of bytes and strings.
//
// With wrap, "\r\n" goes before a group of four characters whenever the
// current line already holds more than 72 characters, so lines hold 76
// characters and no break follows the last group. Without wrap there is no
// line break at all. No bytes give an empty text.
ZString base64_encode(const ZByteBuffer& bytes, bool wrap);
// The string's bytes, without its terminating zero.
ZString base64_encode(const ZString& text, bool wrap);
// The text's Latin-1 bytes; the result is ASCII.
QString base64_encode(const QString& text, bool wrap);

// The wrapped encoding with every "\r\n" removed and every "/" turned into
// "-" ("+" and "=" stay).
QString base64_encode_compact(const QString& text);
ZString base64_encode_compact(const ZString& text);
