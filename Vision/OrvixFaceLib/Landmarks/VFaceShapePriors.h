#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace OrvixFaceLib {

// The tables behind the face shape priors of VFaceFeatures, each 77 points of the
// internal layout: the mean 2-D face of pose categories 2, 3 and 4, the frontal and
// three-quarter template shapes (z 0) and the mean 3-D face.
//
// The program carries a few telling points of each table (builtin); the full tables are
// trained constants that come from a priors file of our own in the data folder, when
// there is one. Points a table lacks are (0, 0, 0) and not valid.
//
// The file, little-endian: the 8 bytes "TVFPRIOR", uint32 version 1, uint32 number of
// tables (1 to 6); per table uint32 kind (Table), uint32 points (77), uint32 dimensions
// (3 for the mean 3-D face, else 2), then points x dimensions float64 values, every one
// finite and below 10^4 in size. Every point of a table read is valid, and at the points
// the program carries the file must agree with them (to 10^-4 of the 2-D frames, 10^-2
// of the 3-D face): a file of another layout or frame is refused.
class VFaceShapePriors
{
public:
    enum Table
    {
        mean_category_2,
        mean_category_3,
        mean_category_4,
        frontal_template,
        three_quarter_template,
        mean_3d,
        table_count
    };
    static constexpr int no_points = 77;
    static constexpr const char* file_name = "face_shape_priors.bin";

    // The telling points only.
    static VFaceShapePriors builtin();

    // Tables read replace this one's; a refused file (reported, naming what failed)
    // changes nothing and gives false.
    bool read(const std::string& path);
    // Writes every table that is complete (all points valid); false when it cannot.
    bool write(const std::string& path) const;

    bool is_complete(Table table) const;
    const std::vector<OrvixVisionLib::VPoint3D>& inq_table(Table table) const
    {
        return tables[static_cast<std::size_t>(table)];
    }
    void set_table(Table table, const std::vector<OrvixVisionLib::VPoint3D>& points);

    // The process's priors: the builtin points, with the tables of the data folder's
    // priors file read on first use. Said once in the log when there is no file.
    static std::shared_ptr<const VFaceShapePriors> inq_installed();
    // Replaces the process's priors (the program's start, tests).
    static void install(std::shared_ptr<const VFaceShapePriors> priors);

private:
    std::array<std::vector<OrvixVisionLib::VPoint3D>, table_count> tables;
};

} // namespace OrvixFaceLib
