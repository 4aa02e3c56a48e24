#include "Vision/OrvixVisionLib/Annotation/VStagedWrites.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace OrvixVisionLib {

VStagedWrites::VStagedWrites(bool staging_in) : staging(staging_in) {}

VStagedWrites::~VStagedWrites()
{
    discard();
}

VString VStagedWrites::path_for(const VString& final_path)
{
    if (!staging)
        return final_path;
    // A picture listed twice is written to one staged file.
    for (const auto& [staged_path, existing] : staged)
        if (existing == final_path)
            return staged_path;
    // A hidden name in the same folder (so the rename stays on one file
    // system), marked with the process so two processes do not meet, and
    // numbered so two names of one folder ("d/../x", "x") do not either.
    const std::filesystem::path path(final_path.to_std_string());
    const std::string name = ".staged-" + std::to_string(getpid()) + "-" + std::to_string(staged.size()) + "-" +
                             path.filename().string();
    const VString staged_path((path.parent_path() / name).string());
    staged.emplace_back(staged_path, final_path);
    return staged_path;
}

bool VStagedWrites::commit(const char* operation)
{
    bool all = true;
    for (const auto& [staged_path, final_path] : staged) {
        std::error_code error;
        std::filesystem::rename(staged_path.to_std_string(), final_path.to_std_string(), error);
        if (error) {
            report_diagnostic("%s -- could not replace %s: %s\n", operation, final_path.c_str(),
                              error.message().c_str());
            all = false;
        }
    }
    discard();
    return all;
}

void VStagedWrites::discard()
{
    for (const auto& entry : staged) {
        std::error_code error;
        std::filesystem::remove(entry.first.to_std_string(), error);
    }
    staged.clear();
}

} // namespace OrvixVisionLib
