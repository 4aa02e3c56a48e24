#include "Vision/OrvixVisionLib/Annotation/VStagedWrites.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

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
    namespace fs = std::filesystem;
    // Each final file that exists is first kept under a hidden name beside it
    // (a second link to it, so the final name never goes missing), then the
    // staged file is renamed over it. When a rename fails, the ones already
    // done are undone in reverse order: every final name then holds what it
    // held before, and the set's markup still describes it.
    struct Done
    {
        std::string final_path;
        std::string kept; // empty: there was no file at the final name
    };
    std::vector<Done> done;
    bool all = true;
    for (size_t i = 0; i < staged.size() && all; ++i) {
        const std::string staged_path = staged[i].first.to_std_string();
        const std::string final_path = staged[i].second.to_std_string();
        const fs::path final_name(final_path);
        std::error_code error;
        std::string kept;
        const fs::file_status present = fs::symlink_status(final_name, error);
        if (fs::exists(present) && !fs::is_directory(present)) {
            kept = (final_name.parent_path() / (".kept-" + std::to_string(getpid()) + "-" + std::to_string(i) + "-" +
                                                final_name.filename().string()))
                       .string();
            fs::remove(kept, error);
            error.clear();
            fs::create_hard_link(final_name, kept, error);
            if (error) {
                // A file system without links: the old file is copied aside.
                error.clear();
                fs::copy_file(final_name, kept, fs::copy_options::overwrite_existing, error);
            }
            if (error) {
                report_diagnostic("%s -- could not keep %s while replacing it: %s\n", operation,
                                  staged[i].second.c_str(), error.message().c_str());
                all = false;
                break;
            }
        }
        fs::rename(staged_path, final_path, error);
        if (error) {
            report_diagnostic("%s -- could not replace %s: %s\n", operation, staged[i].second.c_str(),
                              error.message().c_str());
            std::error_code ignored;
            if (!kept.empty())
                fs::remove(kept, ignored);
            all = false;
            break;
        }
        done.push_back({final_path, kept});
    }
    std::vector<std::string> not_restored;
    for (auto entry = done.rbegin(); entry != done.rend(); ++entry) {
        std::error_code error;
        if (all) {
            if (!entry->kept.empty())
                fs::remove(entry->kept, error);
            continue;
        }
        if (entry->kept.empty())
            fs::remove(entry->final_path, error);
        else
            fs::rename(entry->kept, entry->final_path, error);
        if (error)
            not_restored.push_back(entry->final_path);
    }
    if (!all && !done.empty()) {
        if (not_restored.empty()) {
            report_diagnostic("%s -- the %d files already replaced were put back as they were\n", operation,
                              static_cast<int>(done.size()));
        } else {
            for (const std::string& path : not_restored)
                report_diagnostic("%s -- %s keeps its new content: the old one could not be put back\n", operation,
                                  path.c_str());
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
