#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VString;

// The cache files of tree nodes that stream their samples to disk: a file
// of records, each a sample (a double array record) followed by its value,
// no header: a float64 target for the regression trees, a uint32 label for
// the classification trees. Shared by the trees that grow from streamed
// samples.
class VTreeNodeCache
{
public:
    // folder + prefix + the node id with at least four digits + ".bin".
    static VString file_name(const VString& folder, const char* prefix, uint32_t node_id);
    // Empty switches caching off (an empty folder); an existing folder gives
    // its canonical path with a trailing "/"; anything else is false with
    // the folder unchanged.
    static bool canonical_folder(const VString& folder, VString& out);
    // Writes every sample with its value, replacing the file; a file that
    // cannot be opened throws VException. False when a write failed.
    static bool save(const VString& name, const std::vector<VArray>& samples, const std::vector<double>& values);
    static bool save(const VString& name, const std::vector<VArray>& samples, const std::vector<uint32_t>& labels);
    // Reads exactly count records of column samples of rows values each into
    // samples and values (appended); false (reported) with nothing appended
    // when the file is missing, short, longer than count records or holds
    // values that are not finite (labels not below no_labels) or samples of
    // another shape.
    static bool load(const VString& name,
                     uint32_t count,
                     int rows,
                     std::vector<VArray>& samples,
                     std::vector<double>& values);
    static bool load(const VString& name,
                     uint32_t count,
                     int rows,
                     uint32_t no_labels,
                     std::vector<VArray>& samples,
                     std::vector<uint32_t>& labels);
};

} // namespace OrvixVisionLib
