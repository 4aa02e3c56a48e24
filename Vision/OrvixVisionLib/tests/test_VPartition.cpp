// Interval partitions: the worked examples, region edits and set operations
// against the value at every point of a dense grid, and the saved forms.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"

#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

std::vector<double> boundaries_of(const VPartition& p)
{
    return std::vector<double>(p.inq_boundaries().begin(), p.inq_boundaries().end());
}

// Starts from a partition that is false everywhere and adds the stretches in the given order. They
// may overlap or touch; the partition merges them.
VPartition positive_on(std::initializer_list<std::pair<double, double>> stretches)
{
    VPartition p(0);
    for (const auto& s : stretches)
        p.set_positve_region(s.first, s.second);
    return p;
}

// A dense grid of quarter steps over [-3, 23): region ends in the tests
// below lie on it, so every stretch is sampled at both ends.
std::vector<double> grid()
{
    std::vector<double> g;
    // Runs from -3 to 22.75, beyond the edits between 0 and 20 on both sides. Quarters are exact
    // in binary, so comparing a grid point with a region end involves no rounding.
    for (int i = -12; i < 92; ++i)
        g.push_back(i * 0.25);
    return g;
}

} // namespace

TEST(VPartition, WorkedExamples)
{
    VPartition p(0);
    p.set_positve_region(2, 5);
    EXPECT_FALSE(p.inq_value(1.99));
    // Stretches are half open: the start belongs to them, the end does not.
    EXPECT_TRUE(p.inq_value(2));
    EXPECT_TRUE(p.inq_value(4.99));
    EXPECT_FALSE(p.inq_value(5));
    p.set_positve_region(6, 8);
    p.set_positve_region(0, 1);
    // The boundaries come out sorted whatever the order of the edits. The value changes at each
    // one, so with false at the far left they read as start, end, start, end.
    EXPECT_EQ(boundaries_of(p), (std::vector<double>{0, 1, 2, 5, 6, 8}));
    // [4, 7) overlaps [2, 5) and [6, 8) and closes the gap between them, so 5 and 6 vanish and [2,
    // 8) is left.
    p.set_positve_region(4, 7);
    EXPECT_EQ(boundaries_of(p), (std::vector<double>{0, 1, 2, 8}));
    EXPECT_EQ(boundaries_of(positive_on({{2, 5}, {1, 3}})), (std::vector<double>{1, 5}));
    // Stretches that only touch become one; no boundary remains at 5, since the value does not
    // change there.
    EXPECT_EQ(boundaries_of(positive_on({{2, 5}, {5, 9}})), (std::vector<double>{2, 9}));
    VPartition cut = positive_on({{2, 9}});
    cut.set_negative_region(3, 4);
    EXPECT_EQ(cut.inq_positive_segments(0, 10),
              (std::vector<VPartitionSegment>{VPartitionSegment(2, 3), VPartitionSegment(4, 9)}));

    const VPartition two = positive_on({{2, 5}, {7, 12}});
    // Segments are clipped to the range asked for, so [7, 12) ends at 10. The length below is
    // therefore 3 + 3 = 6.
    EXPECT_EQ(two.inq_positive_segments(0, 10),
              (std::vector<VPartitionSegment>{VPartitionSegment(2, 5), VPartitionSegment(7, 10)}));
    EXPECT_EQ(VPartition(1).inq_positive_segments(0, 10), (std::vector<VPartitionSegment>{VPartitionSegment(0, 10)}));
    EXPECT_TRUE(positive_on({{2, 5}}).inq_positive_segments(6, 10).empty());
    VPartition inverted = positive_on({{2, 5}}).inq_complement();
    // No boundary lies between 6 and 10, so the answer has to come from the value that already
    // holds at 6.
    EXPECT_EQ(inverted.inq_positive_segments(6, 10), (std::vector<VPartitionSegment>{VPartitionSegment(6, 10)}));
    EXPECT_DOUBLE_EQ(two.inq_positive_length(0, 10), 6.0);

    // A stretch of exactly the given length goes too: [3, 4) has length 1 and is removed, [5, 6.5)
    // has 1.5 and stays.
    EXPECT_EQ(positive_on({{3, 4}, {5, 6.5}}).inq_remove_positive_segments_smaller_than(1),
              positive_on({{5, 6.5}}));
    VArray flags(1, 5);
    // Flag i covers [i, i + 1), so flags 1 and 2 join to [1, 3) and flag 4 gives [4, 5).
    flags(1) = flags(2) = flags(4) = 1;
    EXPECT_EQ(VPartition(flags), positive_on({{1, 3}, {4, 5}}));
    VPartition flipped = positive_on({{1, 5}});
    // and_region flips the value inside the region rather than intersecting with it: [3, 5) turns
    // false and [5, 8) turns true.
    flipped.and_region(3, 8);
    EXPECT_EQ(flipped, positive_on({{1, 3}, {5, 8}}));
    EXPECT_EQ(positive_on({{1, 5}}).inq_intersection(positive_on({{3, 8}})), positive_on({{3, 5}}));
    EXPECT_EQ(positive_on({{1, 5}}).inq_union(positive_on({{3, 8}})), positive_on({{1, 8}}));

    ReportCapture capture;
    // Empty and reversed regions are refused with one report each and leave the boundaries as they
    // were.
    p.set_positve_region(3, 3);
    p.set_negative_region(4, 1);
    p.and_region(2, 2);
    EXPECT_EQ(capture.count(), 3);
    EXPECT_EQ(boundaries_of(p), (std::vector<double>{0, 1, 2, 8}));
    EXPECT_EQ(VPartitionSegment(3, 3), VPartitionSegment());

    const VImage image = positive_on({{2, 5}}).to_image(0, 9, 10);
    EXPECT_EQ(image.inq_no_rows(), 100);
    // Column c stands for x = c here, so column 2 is the first one inside [2, 5).
    EXPECT_EQ(image.inq(50, 1), 0);
    EXPECT_EQ(image.inq(50, 2), 255);
    EXPECT_EQ(image.inq(0, 5), 0);
}

TEST(VPartition, EditsAndSetOperationsAgreeWithADenseGrid)
{
    // The fixed seed repeats the same edits in every run with the same standard library, so a
    // failing trial number can be looked up again.
    std::mt19937 generator(77);
    std::uniform_int_distribution<int> end(0, 80);
    std::uniform_int_distribution<int> kind(0, 2);
    const std::vector<double> xs = grid();
    for (int trial = 0; trial < 60; ++trial) {
        // Random edits applied to a partition and to a table of values.
        VPartition a(trial % 2), b(trial % 3 == 0);
        std::vector<bool> va(xs.size(), trial % 2 != 0), vb(xs.size(), trial % 3 == 0);
        // The pairs hold pointers, so the loop edits a and b and their tables themselves and not
        // copies.
        for (auto [p, v] : {std::pair<VPartition*, std::vector<bool>*>{&a, &va}, {&b, &vb}}) {
            for (int e = 0; e < 6; ++e) {
                double lo = end(generator) * 0.25, hi = end(generator) * 0.25;
                // Equal ends would be refused by the partition and change nothing in the table, so
                // such a draw is left out.
                if (lo == hi)
                    continue;
                if (lo > hi)
                    std::swap(lo, hi);
                const int k = kind(generator);
                if (k == 0)
                    p->set_positve_region(lo, hi);
                else if (k == 1)
                    p->set_negative_region(lo, hi);
                else
                    p->and_region(lo, hi);
                // The table is the reference: it applies the same half-open edit point by point,
                // with kind 2 as the flip that and_region performs.
                for (std::size_t i = 0; i < xs.size(); ++i)
                    if (xs[i] >= lo && xs[i] < hi)
                        (*v)[i] = k == 0 ? true : k == 1 ? false : !(*v)[i];
            }
        }
        const VPartition u = a.inq_union(b), n = a.inq_intersection(b), na = a.inq_nand(b), no = a.inq_nor(b);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double x = xs[i];
            ASSERT_EQ(a.inq_value(x), va[i]) << trial << " at " << x;
            ASSERT_EQ(b.inq_value(x), vb[i]) << trial << " at " << x;
            EXPECT_EQ(u.inq_value(x), va[i] || vb[i]) << trial << " at " << x;
            EXPECT_EQ(n.inq_value(x), va[i] && vb[i]) << trial << " at " << x;
            EXPECT_EQ(na.inq_value(x), !va[i] || !vb[i]) << trial << " at " << x;
            EXPECT_EQ(no.inq_value(x), !(va[i] || vb[i])) << trial << " at " << x;
        }
        // The positive stretches of [0, 20) cover exactly the positive grid points.
        const std::vector<VPartitionSegment> segments = a.inq_positive_segments(0, 20);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            // The segments were asked for on [0, 20) only, so points outside cannot be compared
            // with them.
            if (xs[i] < 0 || xs[i] >= 20)
                continue;
            bool covered = false;
            for (const VPartitionSegment& s : segments)
                covered = covered || (xs[i] >= s.inq_start() && xs[i] < s.inq_end());
            // Equality checks both directions: no positive point is missed and no negative point
            // is covered.
            EXPECT_EQ(covered, va[i]) << trial << " at " << xs[i];
        }
    }
}

class VPartitionForms : public TemporaryFolderTest
{
};

TEST_F(VPartitionForms, RoundTripsAndTruncatedInput)
{
    const VPartition p = positive_on({{0.5, 2.25}, {3, 7.75}});
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        p.write(out);
    }
    // Compares the start of the stored form itself. A round trip alone would not notice a change
    // made in both write and read.
    EXPECT_EQ(buffer.to_qbytearray().left(5).toHex(' '), QByteArray("00 00 00 00 04"));
    {
        ZRMemory in(&buffer);
        // Begins as true everywhere, the opposite of p at the far left, so read has to replace the
        // starting value as well as the boundaries.
        VPartition back(1);
        EXPECT_TRUE(back.read(in));
        EXPECT_EQ(back, p);
    }
    const QByteArray all = buffer.to_qbytearray();
    // Tries each proper prefix, from no bytes at all to one byte short of the whole.
    for (int cut = 0; cut < all.size(); ++cut) {
        ZByteBuffer part;
        part.append(all.constData(), cut);
        ZRMemory in(&part);
        // Preset with a stretch that p does not have, so a read that changes the target before it
        // fails would be noticed.
        VPartition back = positive_on({{9, 10}});
        EXPECT_FALSE(back.read(in)) << cut;
        EXPECT_EQ(back, positive_on({{9, 10}})) << cut; // nothing lost
    }

    const VString name = path("partition.bin");
    {
        // The scope closes the file before it is opened again for reading.
        VFile file(name, VFile::binary_write);
        EXPECT_TRUE(p.write_file(file));
    }
    {
        VFile file(name, VFile::binary_read);
        VPartition back;
        EXPECT_TRUE(back.read_file(file));
        EXPECT_EQ(back, p);
    }
    const QByteArray bytes = bytes_of(name);
    // cut stays below the full size, so each file is incomplete. The same name is rewritten every
    // time, which is why the whole content was taken into bytes first.
    for (int cut = 0; cut < bytes.size(); cut += 3) {
        put_bytes(name, bytes.left(cut));
        VFile file(name, VFile::binary_read);
        VPartition back = positive_on({{9, 10}});
        EXPECT_FALSE(back.read_file(file)) << cut;
        EXPECT_EQ(back, positive_on({{9, 10}})) << cut;
    }
}
