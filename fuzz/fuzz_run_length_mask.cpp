// Run-length masks whose runs come from a stream (a ZShortVector as a file holds it),
// used as a caller would: checked, then buffers sized by the counts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/Maths/ZShortMatrixMN.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Streams/ZRMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZByteBuffer bytes(data, int(size));
    ZRMemory in(&bytes);
    ZRunLengthMask a;
    ZRunLengthMask b;
    if (!a.runs.read(in))
        return 0;
    b.runs.read(in);
    // Masks of at most a few million positions, as the counts state them.
    const int64_t coverage = a.inq_coverage();
    const int64_t inside = a.inq_inside_count();
    if (coverage < 0 || coverage > (1 << 22) || inside < 0 || inside > coverage)
        return 0;
    std::vector<int> compact(size_t(inside) * 2, 1);
    std::vector<int> full(size_t(coverage) * 2, 0);
    a.scatter(compact.data(), 2, full.data());
    ZShortMatrixMN rows(int(inside), 2);
    ZShortVector coefficients(2);
    coefficients.fill(4096);
    ZShortVector out(static_cast<int>(coverage));
    out.fill(0);
    a.add_masked_product(rows, coefficients, 12, 1, out);
    if (a.is_valid() && b.is_valid() && b.inq_coverage() <= (1 << 22)) {
        a.intersect(b, true);
        a.compose(b);
        ZRunLengthMask::unite(a, b);
        ZRunLengthMask c = a;
        c.invert();
        c.normalise();
        if (coverage > 0) {
            c.set_inside(int(data[0]) % int(coverage));
            c.is_inside(int(coverage) - 1);
            c.inq_inside_index(int(coverage) / 2);
        }
    }
    return 0;
}
