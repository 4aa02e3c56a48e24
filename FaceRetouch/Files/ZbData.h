#pragma once

#include <cstdint>
#include <memory>

#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"

class B3FaceKind;
class MarkupData;
class MeshData;
class ZFilePath;
class ZGeneralPixelMap;
class ZRStream;

// The statistical face model of one face kind and pose, read from its ".zb" file: the
// per-point tables, the matrix of sample shapes, the model shapes and vectors, the
// template maps of the engine's passes, and the model's own mesh and markup.
//
// The file is a run of big-endian sections with no header. P, the model's point count,
// is the length of the point visibility table (section 2); every table the face model
// reads per point holds P values (or x, y pairs: 2P), and the embedded markup holds P
// points. Section by section (scales are the divisors that turn the stored 16-bit
// values into doubles):
//    1  ten short vectors (P each)          group_masks
//    2  short vector (P)                    point_visibility
//    3  three short vectors, 1/16           model_vectors
//    4  short vector, widened               model_index
//    5  two short vectors                   colour_point_map, fit_exclusion_flags (P)
//    6  int32 N, N columns                  sample_matrix (2P x N)
//    7  two short vectors                   basis_column_masks
//    8  thirteen short vectors              model_shapes (ten, 2P, 1/16); further_vectors 0
//                                           (field-23 source, 2P) and 1 at 1/16; further 2 at 1/4
//    9  short vector (P)                    blend_exempt_flags
//   10  three short vectors, 1/16 (2P)      pose_variants
//   11  short vector, 1/16 (2P)             further_vectors[4], the mean shape
//   12  two-channel map, limit 1024         template_maps[0]
//   13, 14  grey maps, limit 1024           template_maps[1], [2]
//   15, 16  key-value documents             mesh, markup (P points)
//   17  two short vectors, 1/4              further_vectors[3] (direction vectors, 2P), extra_vectors[0]
//                                           (the skin prior's points, 2P)
//   18, 19  grey maps, limit 1024           template_maps[3], [4]
//   20  optional short vector, 1/16         extra_vectors[1]
//   21, 22  optional grey maps, limit 1024  template_maps[5] (the skin prior), [6]
//   23  optional grey map (limit 2048) and short vector, 1/16
//                                           template_maps[7], engine_point_vector
// Optional sections are present when the file goes on where they would begin; once
// begun, a section is read whole.
//
// Read once per kind and shared read-only afterwards. Not copyable: it owns its maps,
// mesh and markup.
class ZbData
{
public:
    static constexpr int32_t MAX_VECTOR_COUNT = 9999999;
    static constexpr int32_t MAP_LIMIT = 1024;
    static constexpr int32_t LARGE_MAP_LIMIT = 2048;

    ZbData();
    ZbData(const ZbData&) = delete;
    ZbData& operator=(const ZbData&) = delete;
    ZbData(ZbData&&) noexcept;
    ZbData& operator=(ZbData&&) noexcept;
    ~ZbData();

    // Reads the file into this record. A missing file throws ZFileException code 0; a
    // short read, a count or size out of range, or sections that disagree with the
    // point count throw code 3; the embedded key-value documents throw their reader's
    // exceptions. A refused read leaves the record as it was.
    void read(const ZFilePath& path, int32_t pose_flag);
    // The file of a face kind: "<zb key>.zb" in the "data" folder of the program's data folder.
    static ZFilePath inq_model_path(const B3FaceKind& kind);
    // The model of a face kind, read once per process and shared afterwards (ZbDataCache).
    // Throws the reader's ZFileException when the file is missing (code 0) or unreadable
    // (code 3); nothing is kept then, and the next call reads the file again.
    static std::shared_ptr<ZbData> inq_cached(const B3FaceKind& kind);

    int32_t inq_point_count() const { return point_visibility.inq_count(); }

    // The pose flag the file was read with (1 for a non-frontal pose); the face model
    // takes it as its side selector.
    int32_t side_selector = 0;
    ZShortVector group_masks[10];
    ZShortVector point_visibility;
    ZVector model_vectors[3];
    ZIntVector model_index;
    ZShortVector colour_point_map;
    ZShortVector fit_exclusion_flags;
    ZMatrix sample_matrix;
    ZVector model_shapes[10];
    ZVector pose_variants[3];
    // Field-23 source, two vectors, direction vectors, mean shape.
    ZVector further_vectors[5];
    ZShortVector blend_exempt_flags;
    ZVector engine_point_vector;
    // Used while the mouth is open, and while it is closed.
    ZShortVector basis_column_masks[2];
    // Set once sections 17 to 19 are read.
    uint8_t engine_flag = 0;
    std::unique_ptr<MeshData> mesh;
    std::unique_ptr<MarkupData> markup;
    ZVector extra_vectors[3];
    // Maps 1 to 8 of the engine's passes (null: map 8 absent), and one more the record owns.
    // Shared, so that a prior among them is handed out without a copy.
    std::shared_ptr<ZGeneralPixelMap> template_maps[8];
    std::unique_ptr<ZGeneralPixelMap> spare_map;
    // Whether optional sections 20, 21 and 22 were in the file.
    uint8_t section_present[3] = {1, 1, 1};
    int32_t pose_flag = 0;

    // Shape priors of the skin and hair mattes: 8-bit maps (at most MAP_LIMIT a side) in the
    // model's own frame, each placed on the face by its model points (x, y pairs in the map's
    // pixels, one pair per face point). The skin prior is map 6 (section 21) placed by the
    // second vector of section 17; the reader sets it only when that map has pixels and the
    // vector holds 2P values, every point on the map; otherwise the record has none and the
    // skin matte comes out empty. The file holds no hair or extra prior (the vector of
    // section 20 is a displacement field of the face model, not points on a map): a model
    // built in memory may set them.
    std::shared_ptr<ZGeneralPixelMap> skin_prior_map;
    ZVector skin_prior_points;
    std::shared_ptr<ZGeneralPixelMap> hair_prior_map;
    ZVector hair_prior_points;
    std::shared_ptr<ZGeneralPixelMap> extra_prior_map;
    ZVector extra_prior_points;

private:
    class Input;

    // Sections 1 to 11; false on a short read or a count out of range.
    bool read_shape_model(Input& in, int32_t pose);
    // Sections 15 and 16.
    void read_markup_models(Input& in);
    // Whether the per-point sections agree with the point count.
    bool is_consistent() const;
    // The skin prior from map 6 and the second vector of section 17, when they make one.
    void take_skin_prior();
};
