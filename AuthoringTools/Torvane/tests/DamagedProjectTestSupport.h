#pragma once

// Damaged copies of a saved project file, as a disk or a careless copy leaves them: two
// header bytes changed (the first packet's type word, so the photograph's packet reads as
// one of an unknown type), sixteen bytes zeroed inside the stored JPEG's compressed data,
// and a packet whose stated length is one byte short. Each is refused whole when opened.

#include <QByteArray>
#include <QString>

#include <vector>

namespace damaged_project {

struct Damage
{
    const char* name;
    QByteArray bytes;
    // The reason the failed opening names; empty where any reason will do.
    QString reason;
};

// The stored length of the packet at `at` (its type word), and where its payload starts;
// false when the bytes end first.
inline bool packet_at(const QByteArray& file, int at, int& payload, unsigned& length)
{
    if (at + 3 > file.size())
        return false;
    const auto first = static_cast<unsigned char>(file[at + 2]);
    const int size = (first & 0x80) == 0 ? 1 : ((first & 0x40) == 0 ? 2 : 4);
    if (at + 2 + size > file.size())
        return false;
    length = size == 1 ? first : first & 0x3F;
    for (int i = 1; i < size; ++i)
        length = (length << 8) | static_cast<unsigned char>(file[at + 2 + i]);
    payload = at + 2 + size;
    return true;
}

// The project file's bytes without its packets of `type` (the flag bits aside): what a
// program that does not write such packets would have written. Empty when the bytes are
// not magic and version, then packets up to the end packet.
inline QByteArray without_packets(const QByteArray& project, int type)
{
    constexpr int header_size = 10;
    QByteArray kept = project.left(header_size);
    int at = header_size;
    while (true) {
        int payload = 0;
        unsigned length = 0;
        if (!packet_at(project, at, payload, length) || payload + qint64(length) > project.size())
            return {};
        const int next = payload + int(length);
        const int found = ((static_cast<unsigned char>(project[at]) << 8) | static_cast<unsigned char>(project[at + 1])) &
                          0x3FFF;
        if (found != type)
            kept += project.mid(at, next - at);
        if (found == 0)
            return next == project.size() ? kept : QByteArray();
        at = next;
    }
}

// The copies of a whole project file's bytes (magic and version, then packets; its
// photograph a JPEG). The zeroed bytes start at `jpeg_fraction` of the way through the
// JPEG's compressed data (the photograph's checksum tells them wherever they are; a
// project without one tells only a place where libjpeg reports the damage). Empty when
// the bytes are not such a file.
inline std::vector<Damage> damaged_copies(const QByteArray& project, double jpeg_fraction = 0.5)
{
    std::vector<Damage> copies;
    constexpr int header_size = 10;
    if (project.size() < header_size + 3)
        return copies;

    // The type bits only: the flag bits (stored deflated, scrambled) stay as they were.
    QByteArray header = project;
    header[10] = char(header[10] ^ 0x2A);
    header[11] = char(header[11] ^ 0x5A);
    // When the first packet is the photograph's, it now reads as one of an unknown type and
    // is passed over: the project has no photograph.
    const int first_type = ((static_cast<unsigned char>(project[10]) << 8) | static_cast<unsigned char>(project[11])) &
                           0x3FFF;
    copies.push_back({"header bytes 10-11", header,
                      first_type == 0x1100 ? QStringLiteral("the project holds no photograph") : QString()});

    const int jpeg = project.indexOf(QByteArray("\xFF\xD8\xFF", 3));
    const int scan = project.indexOf(QByteArray("\xFF\xDA", 2), jpeg);
    const int end = project.indexOf(QByteArray("\xFF\xD9", 2), scan);
    if (jpeg < 0 || scan < 0 || end < 0 || end - scan < 64)
        return {};
    QByteArray zeroed = project;
    const int middle = scan + int((end - scan) * jpeg_fraction);
    for (int i = 0; i < 16; ++i)
        zeroed[middle + i] = '\0';
    copies.push_back({"16 bytes zeroed inside the stored JPEG", zeroed, QStringLiteral("the stored photograph is damaged")});

    // The second packet's stated length one short (the last byte of its length field).
    int payload = 0;
    unsigned length = 0;
    if (!packet_at(project, header_size, payload, length) || !packet_at(project, payload + int(length), payload, length) ||
        length == 0)
        return {};
    QByteArray shortened = project;
    shortened[payload - 1] = char(static_cast<unsigned char>(shortened[payload - 1]) - 1);
    copies.push_back({"a packet's length one short", shortened, QString()});
    return copies;
}

} // namespace damaged_project
