#pragma once

#include <memory>
#include <vector>

class QString;
class ZGeneralPixelMap;

// The hair colour swatches of the hair look: for each swatch number N (0 .. 49) whose two
// files "hairN_swatch.jpg" (the preview) and "hairN.tif" (the texture) both exist and read,
// the preview with a 2-pixel border of zero pixels, the texture and N, in increasing N.
// The program keeps one set (`instance`), scanned once when the engine is first given its
// resource folders; the set is read by the engine's thread.
class HairSwatchSet
{
public:
    HairSwatchSet() = default;
    ~HairSwatchSet() = default;
    HairSwatchSet(const HairSwatchSet&) = delete;
    HairSwatchSet& operator=(const HairSwatchSet&) = delete;

    static HairSwatchSet& instance();

    // Scans the folder once: later calls do nothing, also after a scan that found nothing.
    // Missing files and unreadable images skip their number silently; a scan that finds no
    // swatch says so once.
    void load_hair_swatches(const QString& folder);

    bool is_loaded() const { return loaded; }
    int inq_texture_count() const { return int(textures.size()); }
    // Swatch i (0 .. count - 1); null outside.
    std::shared_ptr<ZGeneralPixelMap> inq_texture(int i) const;
    std::shared_ptr<ZGeneralPixelMap> inq_preview(int i) const;
    int inq_number(int i) const;

private:
    bool loaded = false;
    std::vector<std::shared_ptr<ZGeneralPixelMap>> previews;
    std::vector<std::shared_ptr<ZGeneralPixelMap>> textures;
    std::vector<int> numbers;
};
