/*
 * Keeps the faces in owning slots that may be empty, with index checks that report and carry on,
 * so a caller has to test the pointer it gets.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceResultList.h"

#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixFaceLib {

VFaceResultList::VFaceResultList() = default;
// Defined here, where VFaceResult is complete: the header only declares it, and unique_ptr needs
// the full type to delete a face.
VFaceResultList::~VFaceResultList() = default;

VFaceResult* VFaceResultList::inq_face(int i) const
{
    // A negative index becomes a huge unsigned value, so one comparison covers both ends.
    if (static_cast<unsigned>(i) >= faces.size()) {
        OrvixVisionLib::report_diagnostic("VFaceResultList::inq_face -- index %d out of range\n", i);
        return nullptr;
    }
    return faces[static_cast<std::size_t>(i)].get();
}

void VFaceResultList::reset(int n)
{
    faces.clear();
    faces.resize(static_cast<std::size_t>(std::max(n, 0)));
}

void VFaceResultList::set_face(int i, VFaceResult* face)
{
    // Ownership is taken before the index check, so the early return frees the face.
    std::unique_ptr<VFaceResult> owned(face);
    if (static_cast<unsigned>(i) >= faces.size()) {
        OrvixVisionLib::report_diagnostic("VFaceResultList::set_face -- index %d out of range\n", i);
        return;
    }
    faces[static_cast<std::size_t>(i)] = std::move(owned);
}

void VFaceResultList::append(VFaceResult* face)
{
    faces.emplace_back(face);
}

void VFaceResultList::append(std::unique_ptr<VFaceResult> face)
{
    faces.push_back(std::move(face));
}

void VFaceResultList::set_error(const ZUString& text)
{
    // The faces already held stay in the list.
    state = 2;
    error_text = text;
}

} // namespace OrvixFaceLib
