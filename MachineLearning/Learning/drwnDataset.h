#pragma once

// An in-memory training set (double feature vectors, integer class labels, optional
// weights and indexes) with its binary file form:
//   flags (uint32: upper 16 bits the version 0x0001, bit 0 weights, bit 1 indexes),
//   nFeatures (int32), then records to the end of the file, each
//   target (int32), nFeatures doubles, weight (double, bit 0), index (int32, bit 1),
// every number in little-endian order.

#include <cstdint>
#include <vector>

class drwnDataset
{
public:
    drwnDataset() = default;
    // Reads the whole file.
    explicit drwnDataset(const char* filename);

    int size() const { return int(targets.size()); }
    bool empty() const { return targets.empty(); }
    // Length of the first feature vector, 0 when empty.
    int numFeatures() const { return features.empty() ? 0 : int(features.front().size()); }
    bool hasWeights() const { return !weights.empty(); }
    bool hasIndexes() const { return !indexes.empty(); }
    void clear();

    // Reads records startIndx .. endIndx of a dataset file and returns the number of
    // records held afterwards. Without append the dataset is emptied first. A missing or
    // empty file logs and leaves the dataset empty (or as it was when appending); a file
    // that fails a check (version, flags or feature count disagreeing with the records
    // held, an impossible feature count) is refused after its fatal message and changes
    // nothing; a file cut short keeps every complete record before the cut.
    int read(const char* filename, int startIndx, int endIndx, bool bAppend = false);
    int read(const char* filename, bool bAppend = false);

    std::vector<std::vector<double>> features;
    std::vector<int> targets;
    std::vector<double> weights;
    std::vector<int> indexes;
};
