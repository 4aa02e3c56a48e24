/*
 * Keeps the shape of an array as a list of extents, columns before rows before layers, together
 * with an element count. Code that changes the shape obtains storage through allocate first and
 * records dims and len only once that has succeeded, so the count does not promise elements that
 * were never allocated. Loading runs from load_binary through Read to read_dims, which checks the
 * stored extents before the elements are read; saving runs from save_binary to Write. The failure
 * paths in resizing and in read_dims call clear and return false.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

// Shape queries and shape changes of the array base, and the binary array
// file. Element-wise operations, copies and conversions live in the other
// VArrayBase*.cpp files.

namespace OrvixVisionLib {

// Extents start at 1 so that unused dimensions are neutral in a product; the 0 in dims[0] makes
// the new array empty. Resizing and the extent queries index dims[2], so they need max_no_dims to
// be at least 3.
VArrayBase::VArrayBase(int max_no_dims) : dims(static_cast<std::size_t>(max_no_dims), 1)
{
    dims[0] = 0;
}

VArrayBase::~VArrayBase() = default;

bool VArrayBase::is_square() const
{
    return inq_no_dims() <= 2 && inq_no_rows() == inq_no_cols();
}

bool VArrayBase::is_tall() const
{
    return inq_no_dims() == 2 && inq_no_cols() < inq_no_rows();
}

bool VArrayBase::is_wide() const
{
    return inq_no_dims() == 2 && inq_no_rows() < inq_no_cols();
}

bool VArrayBase::is_col_vector() const
{
    return inq_no_dims() <= 2 && inq_no_cols() == 1;
}

bool VArrayBase::is_row_vector() const
{
    return inq_no_dims() <= 2 && inq_no_rows() == 1;
}

int VArrayBase::inq_largest_dim() const
{
    unsigned largest = 0;
    for (std::int32_t d : dims)
        largest = std::max(largest, static_cast<unsigned>(d));
    return static_cast<int>(largest);
}

VRect VArrayBase::inq_rect() const
{
    const double w = inq_no_cols();
    const double h = inq_no_rows();
    return VRect(VPoint2D(w / 2, h / 2), w, h, 0.0);
}

// Spans from the first element's position to the last, so it is one less than inq_rect each way: 4
// columns give a width of 3 centred on 1.5, not 4 centred on 2.
VRect VArrayBase::inq_bounding_rect() const
{
    const double right = inq_no_cols() - 1;
    const double bottom = inq_no_rows() - 1;
    return VRect(VPoint2D(right / 2, bottom / 2), right, bottom, 0.0);
}

// Integer division yields a whole element position: 5 columns give x = 2.
VPoint2D VArrayBase::inq_centre() const
{
    return VPoint2D(inq_no_cols() / 2, inq_no_rows() / 2);
}

// The result is the position of the last extent above 1, so trailing ones are ignored. One row of
// 5 columns has dims 5, 1, 1 and gives 1; 5 rows of one column has dims 1, 5, 1 and gives 2. A
// single element still gives 1, and an empty array gives 0.
int VArrayBase::inq_no_dims() const
{
    if (len == 0)
        return 0;
    int n = 1;
    for (std::size_t i = 0; i < dims.size(); ++i)
        if (dims[i] > 1)
            n = static_cast<int>(i) + 1;
    return n;
}

int VArrayBase::inq_dim(int i) const
{
    // A dimension that is not stored counts as extent 1, so callers may ask beyond the maximum.
    if (i < 0 || i >= static_cast<int>(dims.size()))
        return 1;
    return dims[static_cast<std::size_t>(i)];
}

// Numbers rows as 0 and columns as 1, the reverse of the storage order that inq_dim uses.
int VArrayBase::inq_extent(int i) const
{
    if (i == 0)
        return inq_no_rows();
    if (i == 1)
        return inq_no_cols();
    return inq_dim(i);
}

int VArrayBase::inq_largest_extent() const
{
    return static_cast<int>(std::max({static_cast<unsigned>(dims[0]), static_cast<unsigned>(dims[1]),
                                      static_cast<unsigned>(dims[2])}));
}

int VArrayBase::inq_smallest_extent() const
{
    // The layer extent takes part, so a single-layer 4 x 6 array gives 1.
    return std::min({dims[0], dims[1], dims[2]});
}

bool VArrayBase::is_three_layer() const
{
    return inq_no_dims() == 3 && inq_no_layers() == 3;
}

bool VArrayBase::resize_to_match(const VArrayBase& other)
{
    clear();
    // A false result from allocate counts as failure only when elements were asked for; an empty
    // shape needs no storage.
    if (!allocate(other.len) && other.len > 0) {
        report_diagnostic("VArrayBase::resize_to_match -- no memory for %d elements\n", other.len);
        clear();
        return false;
    }
    copy_dims(other);
    return true;
}

bool VArrayBase::resize(int n)
{
    return resize(n, n, 1);
}

bool VArrayBase::resize(int rows, int cols, int layers)
{
    // Negative extents, or a count beyond the int range, leave the array
    // empty instead of a wrapped element count with no buffer behind it.
    const long long count = static_cast<long long>(rows) * cols * layers;
    if (rows < 0 || cols < 0 || layers < 0 || static_cast<long long>(rows) * cols > INT_MAX || count > INT_MAX) {
        clear();
        return false;
    }
    const int n = static_cast<int>(count);
    // With an unchanged count the buffer is kept and only the shape is rewritten, so going from 2
    // x 6 to 3 x 4 neither reallocates nor clears the 12 elements.
    if (n != len) {
        clear();
        if (!allocate(n) && n > 0) {
            report_diagnostic("VArrayBase::resize -- no memory for %d x %d x %d elements\n", rows, cols, layers);
            clear();
            return false;
        }
    }
    // Resets dimensions past the third too, or extents from an earlier shape would no longer agree
    // with len.
    std::fill(dims.begin(), dims.end(), 1);
    dims[0] = cols;
    dims[1] = rows;
    dims[2] = layers;
    len = n;
    return true;
}

void VArrayBase::copy_dims(const VArrayBase& other)
{
    len = other.len;
    const std::size_t k = std::min(dims.size(), other.dims.size());
    for (std::size_t i = 0; i < dims.size(); ++i)
        dims[i] = i < k ? other.dims[i] : 1;
}

// Arrays with different maximum dimension counts can match: the surplus extents must not exceed 1,
// and the shared ones must be equal.
bool VArrayBase::is_same_size(const VArrayBase& other) const
{
    const VArrayBase& larger = dims.size() >= other.dims.size() ? *this : other;
    const std::size_t k = std::min(dims.size(), other.dims.size());
    for (std::size_t i = k; i < larger.dims.size(); ++i)
        if (larger.dims[i] > 1)
            return false;
    for (std::size_t i = 0; i < k; ++i)
        if (dims[i] != other.dims[i])
            return false;
    return true;
}

// Rotates the four corner offsets by the rectangle's angle about its centre and tests each one.
// The array area is convex, so corners inside it mean the whole rectangle is inside.
bool VArrayBase::is_inside(const VRect& rect) const
{
    const double c = std::cos(rect.angle);
    const double s = std::sin(rect.angle);
    const double hw = rect.width / 2;
    const double hh = rect.height / 2;
    for (const double sx : {-1.0, 1.0}) {
        for (const double sy : {-1.0, 1.0}) {
            const double x = sx * hw;
            const double y = sy * hh;
            if (!is_inside(VPoint2D(rect.centre.x + c * x - s * y, rect.centre.y + s * x + c * y)))
                return false;
        }
    }
    return true;
}

// Both borders are included, so with 4 columns x = 4 passes here although is_valid_index rejects
// column 4.
bool VArrayBase::is_inside(const VPoint2D& point) const
{
    return point.x >= 0 && point.x <= inq_no_cols() && point.y >= 0 && point.y <= inq_no_rows();
}

bool VArrayBase::is_valid_index(int row, int col, int layer) const
{
    return is_valid_index(row, col) && layer >= 0 && layer < inq_no_layers();
}

bool VArrayBase::is_valid_index(int row, int col) const
{
    return row >= 0 && row < inq_no_rows() && col >= 0 && col < inq_no_cols();
}

int VArrayBase::inq_element_size() const
{
    switch (inq_type()) {
    case 'd': return 8;
    case 'f':
    case 'i': return 4;
    case 'c': return 1;
    default: return 0;
    }
}

// Exchanges only dims and len; the element buffers have to be swapped by the caller to stay in
// step.
void VArrayBase::swap_shape(VArrayBase& other) noexcept
{
    dims.swap(other.dims);
    std::swap(len, other.len);
}

// ---- the binary array file ------------------------------------------------

bool VArrayBase::Write(VFile& file) const
{
    // The layout is the dimension count, that many 4-byte extents, then the elements. The element
    // type is not stored, so the file must be read into an array of the same type.
    const int m = inq_max_no_dims();
    if (!file.write(m))
        return false;
    if (!file.write(dims.data(), 4, m))
        return false;
    return file.write(inq_data(), inq_element_size(), len);
}

bool VArrayBase::read_dims(VFile& file, int m)
{
    std::vector<std::int32_t> stored(static_cast<std::size_t>(m), 0);
    const bool dims_read = file.read(stored.data(), 4, m);
    std::int64_t count = 1;
    bool sound = dims_read;
    for (std::int32_t d : stored) {
        if (!sound)
            break;
        if (d < 0) {
            sound = false;
        } else {
            count *= d;
            // Checking after every factor keeps count within 31 bits before the next
            // multiplication, so the 64-bit product cannot overflow.
            if (count > std::numeric_limits<std::int32_t>::max())
                sound = false;
        }
    }
    // Dims that promise more elements than the file holds mark a corrupt or
    // truncated file; nothing is allocated for them.
    if (sound && count * inq_element_size() > file.inq_bytes_left())
        sound = false;
    if (sound && !is_plausible_shape(stored.data(), m, count))
        sound = false;
    if (!sound) {
        report_diagnostic("VArrayBase::Read -- the dimensions are not valid or promise more than the file holds\n");
        clear();
        return false;
    }
    if (!allocate(static_cast<int>(count)) && count > 0) {
        report_diagnostic("VArrayBase::Read -- no memory for %lld elements\n", static_cast<long long>(count));
        clear();
        return false;
    }
    // Read has already matched m against the array's own maximum, so the stored extents fit in
    // dims.
    std::copy(stored.begin(), stored.end(), dims.begin());
    len = static_cast<std::int32_t>(count);
    return true;
}

// A zero extent makes the count 0 and hides the size of the others from the limits on count, so
// empty shapes get their own bound: 0 x 65535 passes, 0 x 65536 does not.
bool VArrayBase::is_plausible_shape(const std::int32_t* stored_dims, int n, std::int64_t count)
{
    constexpr std::int32_t empty_extent_limit = 65535;
    for (int i = 0; i < n; ++i)
        if (stored_dims[i] < 0 || (count == 0 && stored_dims[i] > empty_extent_limit))
            return false;
    return true;
}

bool VArrayBase::Read(VFile& file)
{
    int m = 0;
    if (!file.read(m))
        return false;
    // A differing dimension count returns before the array's shape or storage is touched.
    if (m != inq_max_no_dims()) {
        report_diagnostic("VArray::Read - maximum number of dimensions does not agree\n");
        return false;
    }
    if (!read_dims(file, m))
        return false;
    return file.read(inq_data(), inq_element_size(), len);
}

bool VArrayBase::save_binary(const VString& path, bool overwrite) const
{
    if (file_exists(path) && !overwrite) {
        report_diagnostic("VArrayBase::save_binary - file exists and overwrite is false\n");
        return false;
    }
    VFile file(path, VFile::binary_write);
    if (!file.is_open()) {
        report_diagnostic("VArrayBase::save_binary - could not open file\n");
        return false;
    }
    const bool ok = Write(file);
    file.close();
    return ok;
}

bool VArrayBase::load_binary(const VString& path)
{
    // Clearing first means a file that cannot be opened leaves the array empty, not holding its
    // old contents.
    clear();
    VFile file(path, VFile::binary_read);
    if (!file.is_open()) {
        report_diagnostic("VArrayBase::load_binary - could not open file\n");
        return false;
    }
    const bool ok = Read(file);
    file.close();
    return ok;
}

} // namespace OrvixVisionLib
