#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VFile;
class VString;

// The abstract base of the n-dimensional arrays (VImage 'c', VArrayInt 'i',
// VArrayF 'f', VArray 'd'). It holds the shape; each subclass holds its
// element buffer. dims are stored columns first: [cols, rows, layers, ...],
// and element (r, c, l) lies at c + cols * (r + rows * l).
//
// A new array has len 0, no buffer and dims [0, 1, 1, ...]; clear leaves len 0
// and every dim 0.
class VArrayBase
{
public:
    virtual ~VArrayBase();

    virtual char inq_type() const = 0;
    virtual const void* inq_data() const = 0;
    virtual void* inq_data() = 0;

    int inq_no_cols() const { return dims[0]; }
    int inq_no_rows() const { return dims[1]; }
    int inq_no_layers() const { return dims[2]; }
    bool is_square() const;
    bool is_col_vector() const;
    bool is_row_vector() const;
    bool is_vector() const { return is_col_vector() || is_row_vector(); }
    int inq_no_elements() const { return len; }
    int inq_length() const { return len; }
    int inq_size() const { return len; }
    // One more than the index of the last extent above 1; 0 when empty.
    int inq_no_dims() const;
    // dims[i] in storage order; 1 beyond the stored dims.
    int inq_dim(int i) const;
    bool is_2d() const { return inq_no_dims() < 3; }
    bool is_empty() const { return len == 0; }

    // rows x cols x layers; the buffer is kept when the element count stays.
    bool resize(int rows, int cols, int layers);
    // n x n, one layer.
    bool resize(int n);
    virtual bool zeros(int rows, int cols, int layers) = 0;
    virtual bool ones(int rows, int cols, int layers) = 0;
    // Frees the buffer and takes a new one of n elements (contents undefined);
    // the shape is not touched. True when a buffer is held afterwards.
    virtual bool allocate(int n) = 0;
    virtual void free_data() = 0;
    virtual void clear() = 0;
    void reset() { clear(); }
    // Takes the other array's element count and as many dims as both hold.
    void copy_dims(const VArrayBase& other);
    bool is_same_size(const VArrayBase& other) const;
    int inq_element_size() const;
    virtual int inq_max_no_dims() const = 0;

    // The binary form: the maximum number of dims M, the M dims and the
    // elements, little-endian, nothing else.
    virtual bool Write(VFile& file) const;
    // Refuses a form whose M differs from this class's, and dims that are
    // negative, overflow or promise more elements than the file holds.
    virtual bool Read(VFile& file);
    bool save_binary(const VString& path, bool overwrite) const;
    bool load_binary(const VString& path);

protected:
    explicit VArrayBase(int max_no_dims);
    VArrayBase(const VArrayBase&) = default;
    VArrayBase& operator=(const VArrayBase&) = default;

    // Reads M dims checked against the file; false leaves the array cleared.
    bool read_dims(VFile& file, int max_no_dims);

    std::vector<std::int32_t> dims;
    std::int32_t len = 0;
};

} // namespace OrvixVisionLib
