/*
 * Loads binary training records into parallel vectors, where position i of each describes the same
 * record. The short overload and the constructor pass the widest range to the full read, which
 * checks the header, decodes records into a separate dataset and joins them to this one at the
 * end. That order is what keeps the held records intact when a check fails.
 */
#include "MachineLearning/Learning/drwnDataset.h"

#include "MachineLearning/Base/drwnLogger.h"

#include <cstring>
#include <fstream>

namespace {

uint32_t readU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Built from single bytes, so the host's byte order does not matter: 03 00 01 00 gives
    // 0x00010003. Reading them as unsigned avoids sign extension.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

int32_t readI32(const char* p)
{
    return int32_t(readU32(p));
}

double readF64(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    uint64_t bits = 0;
    // Starts at the last byte, so that b[0] ends up in the lowest position.
    for (int i = 7; i >= 0; i--) bits = (bits << 8) | b[i];
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

drwnDataset::drwnDataset(const char* filename)
{
    // The largest int as end index means to the end of the file, since read clamps it to the
    // records present.
    read(filename, 0, 2147483647, false);
}

void drwnDataset::clear()
{
    features.clear();
    targets.clear();
    weights.clear();
    indexes.clear();
}

int drwnDataset::read(const char* filename, bool bAppend)
{
    return read(filename, 0, 2147483647, bAppend);
}

int drwnDataset::read(const char* filename, int startIndx, int endIndx, bool bAppend)
{
    drwnDataset loaded;
    try {
        DRWN_ASSERT(filename != NULL);
        DRWN_ASSERT((startIndx >= 0) && (endIndx >= startIndx));
        std::ifstream ifs(filename, std::ios::binary);
        if (!ifs.is_open()) {
            if (!bAppend) clear();
            DRWN_LOG_ERROR("could not find file " << filename);
            return size();
        }
        ifs.seekg(0, std::ios::end);
        const int64_t fileLength = int64_t(ifs.tellg());
        ifs.seekg(0, std::ios::beg);
        // A failed tellg returns -1 and is handled here as well.
        if (fileLength <= 0) {
            if (!bAppend) clear();
            DRWN_LOG_WARNING("empty file " << filename);
            return size();
        }
        char header[8];
        DRWN_ASSERT_MSG(fileLength >= 8 && ifs.read(header, 8), "header of " << filename << " cut short");
        const uint32_t flags = readU32(header);
        DRWN_ASSERT_MSG((flags & 0xffff0000) == 0x00010000, "unrecognized file version: " << flags);
        const bool bWeights = (flags & 0x00000001) != 0;
        const bool bIndexes = (flags & 0x00000002) != 0;
        // An empty dataset has no layout to agree with, so appending to it accepts any combination
        // of flags.
        const bool appending = bAppend && !empty();
        // Mixing records with and without weights would break the shared positions of the vectors.
        DRWN_ASSERT_TEXT(!appending || ((flags & 0x00000001) == (hasWeights() ? 0x00000001 : 0x00000000)),
                         "empty() || ((flags & 0x00000001) == (hasWeights() ? 0x00000001 : 0x00000000))");
        DRWN_ASSERT_TEXT(!appending || ((flags & 0x00000002) == (hasIndexes() ? 0x00000002 : 0x00000000)),
                         "empty() || ((flags & 0x00000002) == (hasIndexes() ? 0x00000002 : 0x00000000))");
        const int32_t nFeatures = readI32(header + 4);
        DRWN_ASSERT_TEXT_MSG(!appending || (nFeatures == numFeatures()), "empty() || (nFeatures == numFeatures())",
                             nFeatures << " != " << numFeatures());

        // The feature count is checked against the bytes present before anything is
        // allocated; offsets are 64-bit.
        const int64_t remaining = fileLength - 8;
        DRWN_ASSERT_MSG(nFeatures >= 0, "negative feature count " << nFeatures << " in " << filename);
        // At least 4 bytes for the target, so the division below never meets zero. 3 features with
        // weight and index take 24 + 4 + 8 + 4 = 40 bytes.
        const int64_t recordLength = int64_t(nFeatures) * 8 + 4 + (bWeights ? 8 : 0) + (bIndexes ? 4 : 0);
        DRWN_ASSERT_MSG(remaining == 0 || recordLength <= remaining,
                        "feature count " << nFeatures << " does not fit the " << fileLength << " bytes of "
                                         << filename);
        // Rounds down, which drops a partial last record: 100 bytes hold two records of 40.
        const int64_t available = remaining / recordLength;
        if (int64_t(startIndx) > available) {
            if (!bAppend) clear();
            DRWN_LOG_WARNING("less than " << startIndx << " record in file " << filename);
            return size();
        }
        ifs.seekg(std::streamoff(8 + int64_t(startIndx) * recordLength), std::ios::beg);
        // endIndx is inclusive. For a header-only file this is -1 and the loop does not run.
        const int64_t last = std::min<int64_t>(endIndx, available - 1);
        // Sized only when a record is there to read: a header-only file may state any count.
        std::vector<char> record(last >= int64_t(startIndx) ? static_cast<size_t>(recordLength) : 0);
        for (int64_t r = startIndx; r <= last; r++) {
            if (!ifs.read(record.data(), std::streamsize(recordLength))) break;
            const char* p = record.data();
            std::vector<double> x(static_cast<size_t>(nFeatures));
            // The fields are taken in file order, with p moving past each one.
            const int32_t target = readI32(p);
            p += 4;
            for (int32_t i = 0; i < nFeatures; i++, p += 8) x[size_t(i)] = readF64(p);
            loaded.targets.push_back(target);
            loaded.features.push_back(std::move(x));
            if (bWeights) {
                loaded.weights.push_back(readF64(p));
                p += 8;
            }
            if (bIndexes) loaded.indexes.push_back(readI32(p));
        }
    } catch (const drwnFatalError&) {
        return size(); // refused: the fatal message is logged and nothing changed
    }

    // Reached only when no check failed, so replacing the old records is now allowed.
    if (!bAppend) clear();
    // Move iterators hand over the feature vectors without copying their numbers.
    auto append = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    append(features, loaded.features);
    append(targets, loaded.targets);
    append(weights, loaded.weights);
    append(indexes, loaded.indexes);
    return size();
}
