#pragma once

// A plausible 77-point face (internal layout) drawn by the tests: an oval
// outline, eyebrows, eyes, nose and mouth where a face has them, in the
// normalised frame of the mean templates (eyes about 0.45 apart, y down).
// The three-quarter face is the same head turned so the nose points to the
// image's right. Installed as the mean templates, they stand in for the
// trained constants of the priors file.

#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapePriors.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"

#include <cmath>
#include <memory>
#include <vector>

namespace OrvixFaceLib::test_faces {

inline OrvixVisionLib::VPoint2D on_oval(double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return OrvixVisionLib::VPoint2D(0.40 * std::cos(a), -0.02 + 0.48 * std::sin(a));
}

inline OrvixVisionLib::VPoint2DVec synthetic_frontal_face()
{
    using OrvixVisionLib::VPoint2D;
    OrvixVisionLib::VPoint2DVec p(77);
    // The image's left half and the middle line; the right half mirrors it.
    for (int k = 1; k <= 5; ++k)
        p[k] = on_oval(180.0 - 15.0 * k);
    p[6] = on_oval(90.0);
    p[14] = on_oval(-90.0);
    p[15] = on_oval(-135.0);
    // The temple on the outline's edge from 1 to 15, halved as the outline
    // mid-points are, so that snapping leaves it where it is.
    p[0] = VPoint2D(p[1].x + (p[15].x - p[1].x) * 0.5, p[1].y + (p[15].y - p[1].y) * 0.5);
    const VPoint2D brow[6] = {{-0.17, -0.245}, {-0.22, -0.24}, {-0.26, -0.22}, {-0.22, -0.205}, {-0.17, -0.2},
                              {-0.08, -0.22}};
    for (int k = 0; k < 6; ++k)
        p[16 + k] = brow[k];
    p[28] = VPoint2D(-0.16, -0.17);
    for (int m = 0; m < 8; ++m) {
        const double a = -m * M_PI / 4.0;
        p[30 + m] = VPoint2D(-0.16 + 0.065 * std::cos(a), -0.12 + 0.028 * std::sin(a));
    }
    p[38] = VPoint2D(-0.16, -0.12);
    p[49] = VPoint2D(0.0, -0.06);
    p[50] = VPoint2D(-0.04, -0.02);
    p[51] = VPoint2D(-0.03, 0.04);
    p[52] = VPoint2D(0.0, 0.06);
    p[56] = VPoint2D(0.0, 0.11);
    p[57] = VPoint2D(-0.04, 0.10);
    p[58] = VPoint2D(-0.08, 0.07);
    p[59] = VPoint2D(-0.14, 0.24);
    p[60] = VPoint2D(-0.09, 0.21);
    p[61] = VPoint2D(-0.04, 0.195);
    p[62] = VPoint2D(0.0, 0.20);
    p[67] = VPoint2D(0.0, 0.232);
    p[68] = VPoint2D(-0.05, 0.235);
    p[69] = VPoint2D(-0.05, 0.245);
    p[70] = VPoint2D(0.0, 0.248);
    p[74] = VPoint2D(0.0, 0.30);
    p[75] = VPoint2D(-0.045, 0.295);
    p[76] = VPoint2D(-0.09, 0.28);
    static constexpr int left[] = {0,  1,  2,  3,  4,  5,  15, 16, 17, 18, 19, 20, 21, 28, 30, 31, 32,
                                   33, 34, 35, 36, 37, 38, 50, 51, 57, 58, 59, 60, 61, 68, 69, 75, 76};
    for (int k : left) {
        const int m = VFaceFeatures::inq_internal_mirror_index(k);
        p[m] = VPoint2D(-p[k].x, p[k].y);
    }
    return p;
}

// The frontal head turned by `degrees` about the vertical axis (the nose to
// the image's right for positive angles), seen without perspective.
inline OrvixVisionLib::VPoint2DVec synthetic_turned_face(double degrees)
{
    const OrvixVisionLib::VPoint2DVec f = synthetic_frontal_face();
    const double a = degrees * M_PI / 180.0;
    OrvixVisionLib::VPoint2DVec p(77);
    for (int k = 0; k < 77; ++k) {
        const double u = std::min(1.0, std::abs(f[k].x) / 0.42);
        double z = 0.3 * std::sqrt(1.0 - u * u);
        if (k >= 48 && k <= 58)
            z += 0.1; // the nose stands out
        p[k] = OrvixVisionLib::VPoint2D(f[k].x * std::cos(a) + z * std::sin(a), f[k].y);
    }
    return p;
}

inline OrvixVisionLib::VPoint2DVec synthetic_three_quarter_face() { return synthetic_turned_face(25.0); }

inline std::vector<OrvixVisionLib::VPoint3D> table_of(const OrvixVisionLib::VPoint2DVec& points)
{
    std::vector<OrvixVisionLib::VPoint3D> table;
    for (int k = 0; k < points.size(); ++k)
        table.emplace_back(points[k].x, points[k].y, 0.0);
    return table;
}

// The program's telling points with the two templates complete.
inline VFaceShapePriors priors_with_templates()
{
    VFaceShapePriors priors = VFaceShapePriors::builtin();
    priors.set_table(VFaceShapePriors::frontal_template, table_of(synthetic_frontal_face()));
    priors.set_table(VFaceShapePriors::three_quarter_template, table_of(synthetic_three_quarter_face()));
    return priors;
}

// Installs the complete templates for a test's lifetime.
class InstalledTemplates
{
public:
    InstalledTemplates() { VFaceShapePriors::install(std::make_shared<VFaceShapePriors>(priors_with_templates())); }
    ~InstalledTemplates() { VFaceShapePriors::install(nullptr); }
    InstalledTemplates(const InstalledTemplates&) = delete;
    InstalledTemplates& operator=(const InstalledTemplates&) = delete;
};

} // namespace OrvixFaceLib::test_faces
