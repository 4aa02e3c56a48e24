#pragma once

#include <QByteArray>
#include <QString>
#include <QTextCodec>

class QUrl;

// UTF-8 that keeps every byte: the codec Qt uses for local 8-bit text (file names, the
// command line, file dialogs' folders) where the locale's text is UTF-8.
//
// A Linux file name is bytes, and a name written under another encoding (a Latin-1 "é",
// the byte 0xE9 alone) is no UTF-8. Qt's UTF-8 codec makes each such byte U+FFFD, so the
// name that comes back from a folder's listing or the command line names another file,
// which does not exist. This codec decodes such a byte b as the lone surrogate U+DC00 + b
// (no valid text holds one) and encodes that surrogate back to the byte, so every name
// goes through a QString and back unchanged. Valid UTF-8 reads and writes exactly as with
// Qt's own codec, a stream's byte-order mark as it has it. Text is read a piece at a time
// with nothing held over to the next: not for streams whose pieces may cut a character
// (the program's text streams name UTF-8 itself).
class ZFileNameCodec : public QTextCodec
{
public:
    // Makes this codec the codec for local 8-bit text when the locale's is UTF-8; once,
    // before the first local 8-bit text is read (Qt keeps the codec for the process's
    // life). Any thread, but best before others start.
    static void install();
    // The local path a file URL from outside (a drop, another program) names: its percent
    // escapes are the name's bytes, whether or not they are UTF-8 (QUrl::toLocalFile makes
    // a byte that is not U+FFFD).
    static QString local_path_of(const QUrl& url);

    QByteArray name() const override;
    int mibEnum() const override;

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override;
    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override;

private:
    ZFileNameCodec() = default;
};
