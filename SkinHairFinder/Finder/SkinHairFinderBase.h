#pragma once

class ZGeneralPixelMap;

// What the face engine asks of a skin and hair finder: the skin matte and the hair matte of
// its face, each written into a gray map the engine has sized like its working image.
class SkinHairFinderBase
{
public:
    virtual ~SkinHairFinderBase() = default;
    virtual void compute_skin_matte(ZGeneralPixelMap& matte) = 0;
    virtual void compute_hair_matte(ZGeneralPixelMap& matte) = 0;
};
