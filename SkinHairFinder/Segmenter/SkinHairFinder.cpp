/*
 * Forwards init and run to the SkinHairFinderImp it owns, adding no checks or state of its own.
 */
#include "SkinHairFinder/Segmenter/SkinHairFinder.h"

#include "SkinHairFinder/Segmenter/SkinHairFinderImp.h"

SkinHairFinder::SkinHairFinder() : imp(std::make_unique<SkinHairFinderImp>()) {}
// Defined here, where SkinHairFinderImp is a complete type, as the unique_ptr needs for deleting
// it.
SkinHairFinder::~SkinHairFinder() = default;

bool SkinHairFinder::init(const std::string& data_folder, int mode, int quality, bool refine)
{
    return imp->init(data_folder, mode, quality, refine);
}

bool SkinHairFinder::run(const ZGeneralPixelMap& image, const double eye_points[4], ZGeneralPixelMap& skin_map,
                         ZGeneralPixelMap& hair_map) const
{
    return imp->run(image, eye_points, skin_map, hair_map);
}
