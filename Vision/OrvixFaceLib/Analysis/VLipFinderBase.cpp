/*
 * Keeps the process's one lip finder; passing null to set_lip_finder clears it, while copies
 * already handed out stay valid.
 */
#include "Vision/OrvixFaceLib/Analysis/VLipFinderBase.h"

namespace OrvixFaceLib {

namespace {

std::shared_ptr<VLipFinderBase>& lip_finder()
{
    static std::shared_ptr<VLipFinderBase> finder;
    return finder;
}

} // namespace

void set_lip_finder(std::shared_ptr<VLipFinderBase> finder)
{
    lip_finder() = std::move(finder);
}

std::shared_ptr<VLipFinderBase> inq_lip_finder()
{
    return lip_finder();
}

} // namespace OrvixFaceLib
