#pragma once

#include <memory>
#include <string>

class SkinHairFinderImp;
class ZGeneralPixelMap;

// The handle callers hold on a skin and hair segmenter: creating it creates the segmenter,
// destroying it destroys it; `init` and `run` forward to SkinHairFinderImp.
class SkinHairFinder
{
public:
    SkinHairFinder();
    ~SkinHairFinder();
    SkinHairFinder(const SkinHairFinder&) = delete;
    SkinHairFinder& operator=(const SkinHairFinder&) = delete;

    bool init(const std::string& data_folder, int mode, int quality, bool refine);
    bool run(const ZGeneralPixelMap& image, const double eye_points[4], ZGeneralPixelMap& skin_map,
             ZGeneralPixelMap& hair_map) const;

    SkinHairFinderImp& inq_imp() { return *imp; }

private:
    std::unique_ptr<SkinHairFinderImp> imp;
};
