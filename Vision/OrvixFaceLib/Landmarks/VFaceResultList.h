#pragma once

#include "Utility/Core/ZUString.h"

#include <memory>
#include <vector>

namespace OrvixFaceLib {

class VFaceResult;

// The faces a face-finding session found for its user, and the error state
// the user's handling of them may set.
class VFaceResultList
{
public:
    VFaceResultList();
    ~VFaceResultList();
    VFaceResultList(const VFaceResultList&) = delete;
    VFaceResultList& operator=(const VFaceResultList&) = delete;

    int inq_no_faces() const { return static_cast<int>(faces.size()); }
    // Null for an index outside the list (reported) or an empty slot.
    VFaceResult* inq_face(int i) const;
    // Frees every face, then holds n empty slots.
    void reset(int n);
    // Slot i takes the face (a face already there is freed); an index
    // outside the list is reported and the face freed.
    void set_face(int i, VFaceResult* face);
    void append(VFaceResult* face);
    void append(std::unique_ptr<VFaceResult> face);
    // State 2 with the text.
    void set_error(const ZUString& text);

    std::vector<std::unique_ptr<VFaceResult>> faces;
    int state = 0;
    ZUString error_text;
};

} // namespace OrvixFaceLib
