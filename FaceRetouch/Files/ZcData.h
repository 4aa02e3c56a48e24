#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

class B3FaceKind;
class ZFilePath;
class ZGeneralPixelMap;
class ZICC;
class ZShortVector;
class ZString;
class ZUString;

// The statistical colour model of one face kind and pose, read from its ".zc" file. It
// describes a face's colours laid out in a fixed model frame (w x h pixels) as a model
// vector of 3 x w x h doubles, element 3j + k being channel k (blue, green, red) of model
// pixel j (row-major) times the pixel's mask weight. It holds a linear basis and its
// projection, and either the training samples from which attribute directions are derived
// (first form) or a thirteen-column factor basis that turns attributes into per-component
// factors (second form), and the mesh points of the model frame.
//
// The file, big-endian throughout: the mask and an auxiliary image (packed images), three
// int lists (points, point indices, point flags), the reference image, the component
// count n and n component scales (a short list), n component images, the sample
// coefficient matrix (n x K 16-bit, 12 fraction bits); K = 0 starts the second form (13
// factor images), else the sample attribute matrix (K x A, A >= 14) follows, optionally
// two n x 19 matrices and then K sample names (zero-terminated UTF-16LE). A packed image
// is int32 width, height, pixel type (0 grey, 3 BGRA8) and packed length, then a zlib
// stream of c x w x h bytes (c = 3 for colour), each pixel but a row's first stored as the
// difference to its left neighbour modulo 256.
//
// Models are read once per key and colour profile and shared read-only through
// inq_cached; only remap_points and the direction updates write a shared model, and their
// callers serialise them.
class ZcData
{
public:
    static constexpr int32_t MAX_LIST_COUNT = 9999999;
    static constexpr int32_t MAX_IMAGE_SIDE = 8192;
    static constexpr int FACTOR_COLUMNS = 13;
    static constexpr int DIRECTION_COLUMNS = 19;
    static constexpr int MIN_ATTRIBUTES = 14;
    // What reading a model may take in memory: never more than MAX_MODEL_BYTES, and no more
    // than MODEL_BYTES_PER_FILE_BYTE times the file's size above MODEL_BYTES_FLOOR. Deflate
    // packs a flat image about a thousand to one and every inflated byte of a component
    // becomes two doubles, so a file of nearly flat images could otherwise ask for some
    // ten thousand times its size; real models are far from flat.
    static constexpr int64_t MAX_MODEL_BYTES = int64_t(1) << 30;
    static constexpr int64_t MODEL_BYTES_FLOOR = int64_t(64) << 20;
    static constexpr int64_t MODEL_BYTES_PER_FILE_BYTE = 4096;

    ZcData();
    virtual ~ZcData();
    ZcData(const ZcData&) = delete;
    ZcData& operator=(const ZcData&) = delete;

    // The shared model of the face kind (key B3FaceKind::inq_zc_key) for the colour profile
    // (null or empty: sRGB), read from "data/<key>.zc" in the program's data folder on
    // first request. Each key and profile is read once; a failed read caches nothing and
    // throws the read's exception, so that a later request tries again.
    static std::shared_ptr<ZcData> inq_cached(const B3FaceKind& kind, const ZICC* profile);
    static std::shared_ptr<ZcData> inq_cached(const ZString& key, const ZICC* profile);
    // How many files the cache has read since the process started.
    static int64_t inq_cache_reads();

    // Fills the model from the file, its colours converted from sRGB to the profile when
    // one is given. A missing file throws ZFileException code 0; a short file, a count
    // beyond its limit, a zlib stream of another size, an image whose size differs from
    // the mask's, fewer than 14 attributes, a table of the wrong shape, more component or
    // factor images than the bytes left can hold, or sizes that cannot be allocated throw
    // code 3. A refused read changes nothing.
    void read(const ZFilePath& path, const ZICC* profile);
    // Writes the model in the second form (zlib level 4) into a new file beside `path`,
    // renamed over it once whole. Throws ZFileException code 2 when the file cannot be
    // written; the old file is then left as it was.
    void write(const ZFilePath& path) const;

    int32_t inq_width() const;
    int32_t inq_height() const;
    // 3 x w x h from the mask (stored in `dimension` too).
    int32_t inq_dimension();

    // Image of the model frame (w x h, 4 bytes or 4 x 16 bits a pixel) to a model vector
    // and back; another size is reported and changes nothing.
    void image_to_vector(const ZGeneralPixelMap& image, ZVector& out) const;
    void image16_to_vector(const ZGeneralPixelMap& image, ZVector& out) const;
    void vector_to_image(ZGeneralPixelMap& image, const ZVector& v) const;
    void vector_to_image16(ZGeneralPixelMap& image, const ZVector& v) const;

    // Per-component multiplication factors for 13 attributes (fewer are reported and
    // leave `out` alone): 1 + factor_basis x weights.
    void inq_factor_vector(ZVector& out, const ZVector& attributes) const;
    bool has_factor_basis() const { return factor_basis.inq_columns() > 0; }
    // Bytes 0 and 1 of every pixel of a BGRA8 image of the model frame from the factor
    // basis's columns 5, 7 and 6, 8.
    void render_factor_channels(ZGeneralPixelMap& image) const;
    // Keeps the original point lists once, and builds the point lists reordered through
    // the map (one entry per point; -1 keeps a point's place) once. A map shorter than the
    // point list is reported and changes nothing (false).
    bool remap_points(bool use_map, const ZShortVector& map);

    // ---- attribute directions (first form) --------------------------------------------
    // Both direction tables from the samples.
    void derive_directions();
    // The regression direction of attribute j over the samples on one side of 0; zero
    // when no sample is on that side.
    ZVector inq_attribute_direction(int j, bool positive) const;
    // The direction as a balanced combination of the samples.
    ZVector refine_direction(const ZVector& d) const;
    void update_directions(bool recompute);

    int32_t dimension = 0;
    std::unique_ptr<ZGeneralPixelMap> mask;
    std::unique_ptr<ZGeneralPixelMap> aux_image;
    ZIntVector point_flags;
    ZIntVector points;
    ZIntVector point_indices;
    ZIntVector points_base;
    ZIntVector points_remapped;
    ZIntVector indices_base;
    ZIntVector indices_remapped;
    ZVector mean;
    ZMatrix basis;
    ZMatrix projection;
    ZMatrix sample_coefficients;
    ZMatrix sample_attributes;
    ZMatrix directions_positive;
    ZMatrix directions_negative;
    std::vector<ZUString> sample_names;
    ZMatrix factor_basis;

private:
    class Input;
    bool read_model(Input& in, const ZICC* profile);
    bool is_frame_image(const ZGeneralPixelMap& image, int bytes_per_pixel) const;
};

// v - ((v . u) / (u . u)) u; v itself when u . u is 0.
ZVector remove_projection(const ZVector& v, const ZVector& u);
// ((a - b) . u) / (u . u); 0 when u . u is 0.
double projection_ratio(const ZVector& a, const ZVector& b, const ZVector& u);
