/*
 * Keeps a tree node's samples in a binary file, each sample followed by its target or class label.
 * The public save and load overloads differ only in the value type and the validity test they hand
 * to two shared templates. The file holds no count or type of its own, so the caller must remember
 * the sample count, the rows and the value kind it saved and pass them to load.
 */
#include "Vision/OrvixVisionLib/Regression/VTreeNodeCache.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VDir.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include <bit>
#include <cmath>

namespace OrvixVisionLib {

static_assert(std::endian::native == std::endian::little, "tree cache files are little-endian");

namespace {

template <class T>
bool save_records(const VString& name, const std::vector<VArray>& samples, const std::vector<T>& values)
{
    VFile file(name, VFile::binary_write);
    // Each sample needs its value: lists of different length write no record and are reported as a
    // failure, and the loop stops at the first record that fails.
    bool ok = samples.size() == values.size();
    for (std::size_t i = 0; ok && i < samples.size(); ++i)
        ok = file.write(samples[i]) && file.write(values[i]);
    file.close();
    if (!ok)
        report_diagnostic("VTreeNodeCache::save -- could not write %s\n", name.c_str());
    return ok;
}

// valid(value) tells whether a value read belongs to the cache.
template <class T, class Valid>
bool load_records(const VString& name,
                  uint32_t count,
                  int rows,
                  Valid valid,
                  std::vector<VArray>& samples,
                  std::vector<T>& values)
{
    if (!file_exists(name)) {
        report_diagnostic("VTreeNodeCache::load -- %s does not exist\n", name.c_str());
        return false;
    }
    VFile file(name, VFile::binary_read);
    // Each record: the array header (24 bytes), rows doubles and the value.
    const std::int64_t record = 24 + 8 * static_cast<std::int64_t>(rows) + static_cast<std::int64_t>(sizeof(T));
    // The exact size is checked before any record is read, so a short or overlong file is refused
    // at once. Three rows with a double take 24 + 24 + 8 = 56 bytes, so ten samples must leave
    // 560. The product is formed in 64 bits and does not wrap for a large count.
    bool ok = rows >= 1 && file.inq_bytes_left() == record * count;
    // Records gather here first, so a bad one midway leaves the caller's vectors untouched.
    std::vector<VArray> new_samples;
    std::vector<T> new_values;
    for (uint32_t i = 0; ok && i < count; ++i) {
        VArray sample;
        T value {};
        ok = file.read(sample) && file.read(value) && valid(value) && sample.inq_no_rows() == rows &&
             sample.inq_no_cols() == 1 && sample.inq_no_elements() == rows && sample.inq_is_finite();
        new_samples.push_back(std::move(sample));
        new_values.push_back(value);
    }
    if (!ok) {
        report_diagnostic("VTreeNodeCache::load -- %s does not hold %u samples of %d values\n", name.c_str(), count,
                          rows);
        return false;
    }
    // Loaded records are appended: samples the caller already holds stay in front, and a count of
    // 0 with an empty file succeeds and adds nothing.
    for (std::size_t i = 0; i < new_samples.size(); ++i) {
        samples.push_back(std::move(new_samples[i]));
        values.push_back(new_values[i]);
    }
    return true;
}

} // namespace

// No separator is inserted, so folder must end in one. Prefix "T" and id 7 give "T0007.bin"; ids
// above 9999 simply grow longer. Nodes sharing folder, prefix and id would share a file.
VString VTreeNodeCache::file_name(const VString& folder, const char* prefix, uint32_t node_id)
{
    return folder + VString::format("%s%4.4u.bin", prefix, node_id);
}

bool VTreeNodeCache::canonical_folder(const VString& folder, VString& out)
{
    if (folder.is_empty()) {
        out = VString();
        return true;
    }
    // out keeps its old value when the folder does not exist.
    if (!dir_exists(folder))
        return false;
    out = inq_canonical_dir(folder);
    return true;
}

bool VTreeNodeCache::save(const VString& name, const std::vector<VArray>& samples, const std::vector<double>& values)
{
    return save_records(name, samples, values);
}

bool VTreeNodeCache::save(const VString& name, const std::vector<VArray>& samples, const std::vector<uint32_t>& labels)
{
    return save_records(name, samples, labels);
}

bool VTreeNodeCache::load(const VString& name,
                          uint32_t count,
                          int rows,
                          std::vector<VArray>& samples,
                          std::vector<double>& values)
{
    return load_records(name, count, rows, [](double v) { return std::isfinite(v); }, samples, values);
}

bool VTreeNodeCache::load(const VString& name,
                          uint32_t count,
                          int rows,
                          uint32_t no_labels,
                          std::vector<VArray>& samples,
                          std::vector<uint32_t>& labels)
{
    // Labels index classes from 0, so with no_labels = 3 a stored 3 rejects the whole file.
    return load_records(name, count, rows, [no_labels](uint32_t v) { return v < no_labels; }, samples, labels);
}

} // namespace OrvixVisionLib
