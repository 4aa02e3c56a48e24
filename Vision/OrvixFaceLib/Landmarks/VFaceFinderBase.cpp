/*
 * Keeps what every face finder shares, its model folder and initialiser, and makes the concrete
 * finder; callers get it through the base pointer in state 1 and must run init before asking for
 * sessions.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceFinderBase.h"

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegression.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitBase.h"

namespace OrvixFaceLib {

VFaceFinderBase::VFaceFinderBase(const ZUString& model_folder_in) : model_folder(model_folder_in) {}

VFaceFinderBase::~VFaceFinderBase() = default;

void VFaceFinderBase::set_initialiser(std::shared_ptr<VFFInitBase> initialiser_in)
{
    initialiser = std::move(initialiser_in);
}

std::shared_ptr<VFaceFinderBase> create_face_finder(const ZUString& model_folder)
{
    return std::make_shared<VCascadedRegression>(model_folder);
}

} // namespace OrvixFaceLib
