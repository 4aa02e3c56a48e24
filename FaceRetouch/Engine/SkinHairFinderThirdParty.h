#pragma once

#include "SkinHairFinder/Finder/SkinHairFinderBase.h"

#include <memory>

class Beautifier3;
class ZbData;
struct MatteFace;
struct MatteModel;

// The skin and hair finder of the face engine: the engine's face-kind model (read once per
// process through the model cache) and the matting of the skin and hair library, applied to
// the engine's working pyramid and face model.
//
// A face-kind model that cannot be read (no ".zb" file here) is reported once per kind in
// the diagnostic log, naming the file; the finder then gives empty mattes, and a later finder
// tries the file again.
class SkinHairFinderThirdParty : public SkinHairFinderBase
{
public:
    explicit SkinHairFinderThirdParty(Beautifier3* engine);
    ~SkinHairFinderThirdParty() override;

    void compute_skin_matte(ZGeneralPixelMap& matte) override;
    void compute_hair_matte(ZGeneralPixelMap& matte) override;
    void compute_matte(ZGeneralPixelMap& matte, bool skin);

    const std::shared_ptr<ZbData>& inq_face_kind_model() const { return face_kind_model; }

private:
    Beautifier3* beautifier = nullptr;
    std::shared_ptr<ZbData> face_kind_model;
};

// The matting's view of the engine's face: its markup positions, the markup mesh's
// triangles, the eye groups, its size unit and whether it is male.
MatteFace matte_face_of(Beautifier3& engine);

// Installs the factory that makes a SkinHairFinderThirdParty for every engine; called by the
// program's start-up before any engine exists.
void install_skin_hair_finder_factory();
