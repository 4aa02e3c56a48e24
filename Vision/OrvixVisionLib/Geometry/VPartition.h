#pragma once

#include <list>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VFile;
class VImage;

// A stretch [start, end) of the real line.
class VPartitionSegment
{
public:
    VPartitionSegment() = default;
    // As set() from {0, 0}.
    VPartitionSegment(double start_in, double end_in);
    // Stores both when start < end; otherwise reported, unchanged.
    void set(double start_in, double end_in);
    double inq_start() const { return start; }
    double inq_end() const { return end; }
    bool operator==(const VPartitionSegment& other) const { return start == other.start && end == other.end; }

private:
    double start = 0.0;
    double end = 0.0;
};

// The real line divided into positive and negative stretches: the value
// below the first boundary (sign) flips at every boundary b <= x, so a
// stretch is closed at its start and open at its end. The region operations
// keep the boundaries sorted and their number even.
//
// Stream form: the sign as a byte, the boundary count as a big-endian int32,
// the boundaries as big-endian floats. File form: the sign (bool), then the
// boundary list (count and doubles).
class VPartition
{
public:
    explicit VPartition(int sign_in = 0);
    // Negative, with [i, i + 1) positive for every non-zero element i.
    explicit VPartition(const VArray& values);

    void reset(int sign_in);
    bool inq_sign() const { return sign; }
    const std::list<double>& inq_boundaries() const { return boundaries; }
    bool inq_value(double x) const;
    // Every value inverted.
    VPartition inq_complement() const;

    // Invalid regions (a >= b) are reported and change nothing.
    void set_positve_region(double a, double b);
    void set_negative_region(double a, double b);
    // Flips the value on [a, b).
    void and_region(double a, double b);

    // The positive (negative) stretches inside [start, end), clipped.
    std::vector<VPartitionSegment> inq_positive_segments(double start, double end) const;
    std::vector<VPartitionSegment> inq_negative_segments(double start, double end) const;
    double inq_positive_length(double start, double end) const;
    bool inq_has_segments(int start, int end) const;

    VPartition inq_union(const VPartition& other) const;
    VPartition inq_intersection(const VPartition& other) const;
    VPartition inq_nand(const VPartition& other) const;
    VPartition inq_nor(const VPartition& other) const;
    void unite_with(const VPartition& other);
    void intersect_with(const VPartition& other);
    void nand_with(const VPartition& other);
    void nor_with(const VPartition& other);

    // Without the bounded positive (negative) stretches of length <= x.
    VPartition inq_remove_positive_segments_smaller_than(double x) const;
    void remove_positive_segments_smaller_than(double x);
    VPartition inq_remove_negative_segments_smaller_than(double x) const;
    void remove_negative_segments_smaller_than(double x);

    // 100 rows x n columns: column i shows the value at a + i (b - a) / (n - 1)
    // as 255 or 0.
    VImage to_image(double a, double b, int n) const;

    void write(ZWStream& stream) const;
    // Replaces sign and boundaries only when the whole record was read.
    bool read(ZRStream& stream);
    bool write_file(VFile& file) const;
    bool read_file(VFile& file);

    bool operator==(const VPartition& other) const { return sign == other.sign && boundaries == other.boundaries; }

private:
    bool sign = false;
    std::list<double> boundaries;
};

} // namespace OrvixVisionLib
