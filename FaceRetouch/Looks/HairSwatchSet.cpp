/*
 * Scans a folder for numbered pairs of preview and texture and keeps the complete ones in three
 * vectors that run in step, so one index gives preview, texture and number. The first call of
 * load_hair_swatches fills them; until then the lookups return null or -1.
 */
#include "FaceRetouch/Looks/HairSwatchSet.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

std::unique_ptr<ZGeneralPixelMap> read_image(const QString& path)
{
    ZImageReader reader{ZFilePath(path)};
    std::unique_ptr<ZGeneralPixelMap> map = reader.read_pixel_map(0, 0);
    if (!map || !map->has_pixels())
        return nullptr;
    return map;
}

} // namespace

HairSwatchSet& HairSwatchSet::instance()
{
    // Built on the first call; the language guarantees that only one thread builds it.
    static HairSwatchSet set;
    return set;
}

void HairSwatchSet::load_hair_swatches(const QString& folder)
{
    if (loaded)
        return;
    loaded = true;
    const QDir dir(folder);
    for (int n = 0; n < 50; ++n) {
        const QString preview_path = dir.filePath(QStringLiteral("hair%1_swatch.jpg").arg(n));
        const QString texture_path = dir.filePath(QStringLiteral("hair%1.tif").arg(n));
        if (!QFileInfo(preview_path).isFile() || !QFileInfo(texture_path).isFile())
            continue;
        try {
            std::unique_ptr<ZGeneralPixelMap> preview = read_image(preview_path);
            std::unique_ptr<ZGeneralPixelMap> texture = read_image(texture_path);
            if (!preview || !texture)
                continue;
            ZGeneralPixelMap bordered = preview->make_expanded_copy(2, 2, ZFloatColour(0.0, 0.0, 0.0, 0.0));
            if (!bordered.has_pixels())
                continue;
            // Pushed only when both images have been read, so the three vectors keep equal
            // lengths. Gaps close up: if swatch 0 is missing and 1 is there, index 0 holds number
            // 1.
            previews.push_back(std::make_shared<ZGeneralPixelMap>(std::move(bordered)));
            textures.push_back(std::shared_ptr<ZGeneralPixelMap>(std::move(texture)));
            numbers.push_back(n);
        } catch (const ZException&) {
            // An unreadable swatch is skipped; the set keeps what it has.
        }
    }
    // The set is scanned once, so this is said once.
    if (textures.empty())
        qWarning("No hair swatches in \"%s\"; choosing a hair texture does nothing.", qUtf8Printable(folder));
}

std::shared_ptr<ZGeneralPixelMap> HairSwatchSet::inq_texture(int i) const
{
    return i >= 0 && i < int(textures.size()) ? textures[size_t(i)] : nullptr;
}

std::shared_ptr<ZGeneralPixelMap> HairSwatchSet::inq_preview(int i) const
{
    return i >= 0 && i < int(previews.size()) ? previews[size_t(i)] : nullptr;
}

int HairSwatchSet::inq_number(int i) const
{
    // -1 cannot be mistaken for a swatch, as their numbers start at 0.
    return i >= 0 && i < int(numbers.size()) ? numbers[size_t(i)] : -1;
}
