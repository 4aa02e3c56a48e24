#include "Vision/OrvixVisionLib/Regression/VTreeNodeCache.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include <bit>
#include <cmath>

namespace OrvixVisionLib {

static_assert(std::endian::native == std::endian::little, "tree cache files are little-endian");

VString VTreeNodeCache::file_name(const VString& folder, const char* prefix, uint32_t node_id)
{
    return folder + VString::format("%s%4.4u.bin", prefix, node_id);
}

bool VTreeNodeCache::save(const VString& name, const std::vector<VArray>& samples, const std::vector<double>& values)
{
    VFile file(name, VFile::binary_write);
    bool ok = samples.size() == values.size();
    for (std::size_t i = 0; ok && i < samples.size(); ++i)
        ok = file.write(samples[i]) && file.write(values[i]);
    file.close();
    if (!ok)
        report_diagnostic("VTreeNodeCache::save -- could not write %s\n", name.c_str());
    return ok;
}

bool VTreeNodeCache::load(const VString& name,
                          uint32_t count,
                          int rows,
                          std::vector<VArray>& samples,
                          std::vector<double>& values)
{
    if (!file_exists(name)) {
        report_diagnostic("VTreeNodeCache::load -- %s does not exist\n", name.c_str());
        return false;
    }
    VFile file(name, VFile::binary_read);
    // Each record: the array header (24 bytes), rows doubles and the value.
    const std::int64_t record = 24 + 8 * static_cast<std::int64_t>(rows) + 8;
    bool ok = rows >= 1 && file.inq_bytes_left() == record * count;
    std::vector<VArray> new_samples;
    std::vector<double> new_values;
    for (uint32_t i = 0; ok && i < count; ++i) {
        VArray sample;
        double value = 0.0;
        ok = file.read(sample) && file.read(value) && std::isfinite(value) && sample.inq_no_rows() == rows &&
             sample.inq_no_cols() == 1 && sample.inq_no_elements() == rows && sample.inq_is_finite();
        new_samples.push_back(std::move(sample));
        new_values.push_back(value);
    }
    if (!ok) {
        report_diagnostic("VTreeNodeCache::load -- %s does not hold %u samples of %d values\n", name.c_str(), count,
                          rows);
        return false;
    }
    for (std::size_t i = 0; i < new_samples.size(); ++i) {
        samples.push_back(std::move(new_samples[i]));
        values.push_back(new_values[i]);
    }
    return true;
}

} // namespace OrvixVisionLib
