#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <utility>
#include <vector>

namespace OrvixVisionLib {

// Files written beside their final names and moved over them together.
// When an operation rewrites the pictures a set already points at (rescaling
// or cropping into the set's own root), a failure part way must not leave
// some pictures changed while the markup still describes the originals:
// each picture is written under a hidden name in its own folder and only
// when every one was written are they renamed over the originals. Without
// staging the final names are written directly.
class VStagedWrites
{
public:
    explicit VStagedWrites(bool staging_in);
    VStagedWrites(const VStagedWrites&) = delete;
    VStagedWrites& operator=(const VStagedWrites&) = delete;
    // Removes the staged files that were not committed.
    ~VStagedWrites();

    // The path to write for the final path (the same extension, so that the
    // picture writers choose the same format).
    VString path_for(const VString& final_path);
    // Renames every staged file over its final name; a rename that fails is
    // reported under the operation's name and answers false, and the renames
    // already done are undone, so every final name holds what it held before
    // (a file that could not be put back is named in the report).
    bool commit(const char* operation);
    // Removes the staged files.
    void discard();

private:
    bool staging;
    std::vector<std::pair<VString, VString>> staged; // staged path, final path
};

} // namespace OrvixVisionLib
