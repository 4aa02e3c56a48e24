#pragma once

#include "FaceRetouch/Files/QZPreset.h"
#include "Utility/Files/ZFilePath.h"

#include <cstdint>
#include <memory>

class QByteArray;

// One read or write of a presets folder's "index.txt": UTF-8 text, one block
// of "key: value" lines per preset, blocks separated by an empty line. Keys:
// "filename", "name", "section", "type", "filters" and "defaults" (the kinds
// of subject, "FEMALE", "MALE", "CHILD", the preset is the default for).
//
// Reading skips a leading byte-order mark and drops carriage returns. Unknown
// keys and values are reported on the debug output, one line each, and the
// reading goes on; a block without a valid section is dropped, as is a block
// whose file name could leave the presets folder. Failures of the file
// streams throw ZException; the caller catches them.
class QZPresetIndexFile
{
public:
    explicit QZPresetIndexFile(const ZFilePath& path);

    // Appends the presets found to the list and sets the defaults the file
    // names. A file that cannot be opened yields nothing: the open throws.
    void read();
    // Writes the list (session presets left out) to the path: a new file
    // beside the old one, renamed over it once it is complete, so a failed
    // write leaves the old index as it was. The folder is made when missing.
    void write();

    void add_preset(std::shared_ptr<QZPreset> preset);
    // The presets to mark as defaults when writing (any may be null).
    void set_defaults(std::shared_ptr<QZPreset> female, std::shared_ptr<QZPreset> male,
                      std::shared_ptr<QZPreset> child);

    const QZPresetList& inq_presets() const { return presets; }
    std::shared_ptr<QZPreset> inq_female_default() const { return female_default; }
    std::shared_ptr<QZPreset> inq_male_default() const { return male_default; }
    std::shared_ptr<QZPreset> inq_child_default() const { return child_default; }
    // The line being read, from 1; 0 before reading.
    int32_t inq_line() const { return line; }

private:
    // One "key: value" line of the block being read into `current`; `refused`
    // is set when the block has to be dropped.
    void read_attribute(const QByteArray& key, const QByteArray& value, const std::shared_ptr<QZPreset>& current,
                        bool& refused);
    void report(const char* kind, const QString& text) const;

    ZFilePath path;
    int32_t line = 0;
    QZPresetList presets;
    std::shared_ptr<QZPreset> female_default;
    std::shared_ptr<QZPreset> male_default;
    std::shared_ptr<QZPreset> child_default;
};
