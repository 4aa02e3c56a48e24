#pragma once

// Helpers shared by the image-writer, in-memory codec and RAW tests: pixel maps with a
// known picture, a photograph's metadata record (EXIF with orientation, maker note and GPS,
// a large ICC profile made by Little CMS, IPTC and XMP), exiftool's view of a file, the
// folder listing that shows leftover files, the errors of refused writes, and a file-size
// limit that makes writes fail part way.

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "Utility/tests/FileSizeLimitSupport.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "ImageFileTestSupport.h"
#include "ProfileTestSupport.h"

namespace image_write_test {

using image_file_test::Bytes;

// The sample of channel c (0 = B, 1 = G, 2 = R, 3 = A) at picture position (x, y), y = 0
// being the TOP row: a smooth picture that JPEG keeps close, as a 16-bit value whose low
// byte varies too.
inline uint16_t sample16(int x, int y, int c)
{
    const double v = 32768.0 + 26000.0 * std::sin(0.11 * x * (c + 1) + 0.3 * c) * std::cos(0.07 * y * (4 - c));
    return uint16_t(v);
}

// A pixel map of the type holding that picture, stored bottom-up (row 0 = picture bottom).
inline std::unique_ptr<ZGeneralPixelMap> make_map(int width, int height, int type)
{
    auto map = std::make_unique<ZGeneralPixelMap>(width, height, type);
    const int channels = map->inq_channel_count();
    const bool sixteen = map->inq_bytes_per_channel() == 2;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = map->row(height - 1 - y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint16_t v = sample16(x, y, channels == 1 ? 1 : c);
                if (sixteen)
                    std::memcpy(row + (size_t(x) * channels + c) * 2, &v, 2);
                else
                    row[size_t(x) * channels + c] = uint8_t(v >> 8);
            }
    }
    return map;
}

// The samples a file written from the map should hold, top row first: grey, R G B, or
// R G B A (from stored B G R A), 16-bit samples as their values.
inline std::vector<uint16_t> file_samples(const ZGeneralPixelMap& map, int samples)
{
    const int channels = map.inq_channel_count();
    const bool sixteen = map.inq_bytes_per_channel() == 2;
    std::vector<uint16_t> values;
    for (int y = 0; y < map.height; ++y) {
        const uint8_t* row = map.row(map.height - 1 - y);
        for (int x = 0; x < map.width; ++x) {
            const int order[4] = {2, 1, 0, 3};
            for (int k = 0; k < samples; ++k) {
                const size_t i = size_t(x) * channels + (channels == 1 ? 0 : order[k]);
                uint16_t v;
                if (sixteen)
                    std::memcpy(&v, row + 2 * i, 2);
                else
                    v = row[i];
                values.push_back(v);
            }
        }
    }
    return values;
}

// An RGB profile of Little CMS's sRGB with a 16-bit A2B0 table of 33 points per axis
// between identity curves, so that it is about 216 KB long; its description is `description` (empty: none).
inline Bytes large_icc_profile(const char* description = "Torvane test sRGB")
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    std::vector<cmsUInt16Number> table(size_t(33) * 33 * 33 * 3);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = cmsUInt16Number((i * 2654435761u) >> 16);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 33, 3, 3, table.data()));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    if (description[0] != 0)
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    else
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, nullptr);
    cmsMLUfree(text);
    return profile_test::saved_profile_bytes(profile);
}

inline std::shared_ptr<ZICC> icc_of(const Bytes& bytes)
{
    return std::make_shared<ZICC>(ZByteBuffer(bytes.data(), int(bytes.size())));
}

inline std::shared_ptr<ZData> data_of(const Bytes& bytes)
{
    return std::make_shared<ZData>(bytes.data(), int(bytes.size()));
}

inline void set_rationals(ZExifEntry& entry, const std::vector<std::pair<uint32_t, uint32_t>>& values)
{
    entry.type = ZExifEntry::RATIONAL;
    entry.count = uint32_t(values.size());
    Bytes bytes;
    for (const auto& [numerator, denominator] : values)
        for (uint32_t v : {numerator, denominator})
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(v >> (8 * i)));  // little-endian record
    entry.data = ZByteBuffer(bytes.data(), int(bytes.size()));
}

// A little-endian EXIF record as a camera leaves it: make, model, orientation 6, a date,
// a maker note and GPS position 48 deg 51' 30" N, 2 deg 17' 40" E.
inline std::shared_ptr<ZExifData> camera_exif()
{
    auto exif = std::make_shared<ZExifData>();
    exif->ifd0 = std::make_unique<ZExifDirectory>(false);
    exif->exif_ifd = std::make_unique<ZExifDirectory>(false);
    exif->gps_ifd = std::make_unique<ZExifDirectory>(false);
    exif->ifd0->add(271).set_ascii(ZString("Korvalin"));
    exif->ifd0->add(272).set_ascii(ZString("Model T1"));
    exif->ifd0->add(ZExifData::TAG_ORIENTATION).set_short(6);
    exif->exif_ifd->add(ZExifData::TAG_DATE_TIME_ORIGINAL).set_ascii(ZString("2017:06:05 14:03:59"));
    ZExifEntry& note = exif->exif_ifd->add(37500);
    note.type = ZExifEntry::UNDEFINED;
    note.count = 64;
    note.data = ZByteBuffer(64);
    std::memset(note.data.data, 0x5A, 64);
    exif->gps_ifd->add(1).set_ascii(ZString("N"));
    set_rationals(exif->gps_ifd->add(2), {{48, 1}, {51, 1}, {30, 1}});
    exif->gps_ifd->add(3).set_ascii(ZString("E"));
    set_rationals(exif->gps_ifd->add(4), {{2, 1}, {17, 1}, {40, 1}});
    return exif;
}

// A Photoshop resource block holding an IPTC record with an object name (2:05).
inline Bytes iptc_block(const std::string& object_name)
{
    Bytes iptc = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04};  // record version 4
    iptc.insert(iptc.end(), {0x1C, 0x02, 0x05, 0x00, uint8_t(object_name.size())});
    iptc.insert(iptc.end(), object_name.begin(), object_name.end());
    Bytes block;
    const char header[] = "Photoshop 3.0";
    block.insert(block.end(), header, header + sizeof header);  // with its zero
    block.insert(block.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00});
    const uint32_t n = uint32_t(iptc.size());
    block.insert(block.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    block.insert(block.end(), iptc.begin(), iptc.end());
    if (n % 2 != 0)
        block.push_back(0);
    return block;
}

inline Bytes xmp_packet(const std::string& title)
{
    const std::string text =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" +
        title +
        "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    return Bytes(text.begin(), text.end());
}

// The whole record: resolution 300 dpi, the large profile, IPTC, XMP and the camera EXIF.
inline std::shared_ptr<ZImageMetaData> photograph_metadata(const Bytes& icc)
{
    auto meta = std::make_shared<ZImageMetaData>();
    meta->extra_information = std::make_shared<ZImageExtraInformation>(1, 300.0, 300.0);
    meta->icc_profile = icc_of(icc);
    meta->iptc = data_of(iptc_block("Torvane portrait"));
    meta->xmp = data_of(xmp_packet("Exported from Torvane"));
    meta->exif = camera_exif();
    return meta;
}

// exiftool's tags of a file (-G1 -n: group-qualified names, numeric values).
inline QJsonObject exiftool_tags(const std::string& path)
{
    QByteArray output;
    const int code = image_file_test::run_tool(QStringLiteral("exiftool"),
                                               {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-n"),
                                                QString::fromStdString(path)},
                                               &output);
    if (code != 0)
        return {};
    return QJsonDocument::fromJson(output).array().at(0).toObject();
}

// The ICC profile that exiftool extracts from a file.
inline Bytes exiftool_icc(const std::string& path)
{
    QByteArray output;
    image_file_test::run_tool(QStringLiteral("exiftool"),
                              {QStringLiteral("-b"), QStringLiteral("-icc_profile"), QString::fromStdString(path)},
                              &output);
    return Bytes(output.begin(), output.end());
}

// The names in a folder, hidden ones included: what a failed write must not leave behind.
inline QStringList folder_entries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The error a pixel-map write raises (a failure, and code 0, when it raises none).
inline ZImageRWError expect_write_error(ZImageWriter& writer, const ZFilePath& path, const ZGeneralPixelMap& map)
{
    try {
        write_pixel_map(writer, path, map);
    } catch (const ZImageRWError& e) {
        return e;
    }
    ADD_FAILURE() << "no ZImageRWError";
    return ZImageRWError(path, 0);
}

// Three-channel 8-bit rows, which the writer has no conversion for: refused with `code`
// before any file named `name` is made in the folder.
inline void expect_rows_refused(ZImageWriter& writer, const image_file_test::TempFolder& folder,
                                const std::string& name, int code)
{
    std::vector<uint8_t> rgb(3 * 4 * 4, 9);
    try {
        writer.write(folder.file(name), 4, 4, rgb.data(), 3, 8, 12);
        ADD_FAILURE() << "no ZImageRWError";
    } catch (const ZImageRWError& e) {
        EXPECT_EQ(e.code, code);
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.path(name))));
}

// The scoped file-size limit of the writer tests.
using FileSizeLimitSupport::FileSizeLimit;

}  // namespace image_write_test
