/*
 * Stores the landmarks of one face by index and looks up markup names for landmark numbers. Each
 * accepted write also marks its slot valid, while an index outside the array is dropped without a
 * report. The nose shift works on coordinates already stored, so it has to follow the writes of
 * points 20, 21, 37 and 40.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceResult.h"

namespace OrvixFaceLib {

namespace {

struct NameRow {
    int key;
    const char* name;
    int group;
};

// The bound is no_points, so a surplus row fails to compile, while a missing one would leave a
// zeroed row with key 0 and a null name.
constexpr NameRow landmark_names[VFaceResult::no_points] = {
    {0, "##00426", 0},  {1, "##00423", 2},  {2, "##00429", 2},  {3, "##00430", 2},  {4, "##00428", 2},
    {5, "##00431", 2},  {6, "##00438", 0},  {7, "##00424", 2},  {8, "##00433", 2},  {9, "##00437", 2},
    {10, "##00432", 2}, {11, "##00436", 2}, {12, "##00465", 4}, {13, "##00464", 4}, {14, "##00450", 0},
    {15, "##00447", 4}, {16, "##00455", 4}, {17, "##00459", 4}, {18, "##00461", 0}, {19, "##00457", 4},
    {20, "##00412", 0}, {21, "##00413", 0}, {22, "##00398", 0}, {23, "##00356", 0}, {24, "##00359", 0},
    {25, "##00394", 0}, {26, "##00387", 0}, {27, "##00360", 0}, {28, "##00364", 0}, {29, "##00396", 1},
    {30, "##00395", 1}, {31, "##00393", 1}, {32, "##00392", 1}, {33, "##00367", 1}, {34, "##00363", 1},
    {35, "##00365", 1}, {36, "##00366", 1}, {37, "##00345", 0}, {38, "##00372", 0}, {39, "##00371", 0},
    {40, "##00496", 8}, {41, "##00416", 8}, {42, "##00422", 8}, {43, "##00343", 8}, {44, "##00347", 8},
    {45, "##00388", 1}, {46, "##00390", 1}, {47, "##00362", 1}, {48, "##00361", 1}, {49, "##00486", 0},
    {50, "##00492", 0},
};

} // namespace

VFaceResult::VFaceResult(const ZIntRect& box_in) : box(box_in) {}

void VFaceResult::set_point(int i, const Point& point)
{
    if (i < 0 || i >= no_points)
        return;
    points[static_cast<std::size_t>(i)] = point;
    point_valid[static_cast<std::size_t>(i)] = true;
}

void VFaceResult::set_point77(int i, const Point& point)
{
    if (i < 0 || i >= no_points_77)
        return;
    points77[static_cast<std::size_t>(i)] = point;
    point77_valid[static_cast<std::size_t>(i)] = true;
}

void VFaceResult::shift_nose_points()
{
    // With point 37 at x = 118 and point 40 at x = 100, dx is 18 / 18 * 0.6 = 0.6. Each call adds
    // the step again.
    const double dx = (points[37].x - points[40].x) / 18.0 * 0.6;
    const double dy = (points[37].y - points[40].y) / 18.0 * 0.6;
    for (int i : {20, 21}) {
        points[static_cast<std::size_t>(i)].x += dx;
        points[static_cast<std::size_t>(i)].y += dy;
    }
}

const char* face_landmark_markup_name(int key, int group_mask)
{
    // Key 12 has group 4: mask 6 finds its name, mask 3 gives null, as does an unknown key.
    for (const NameRow& row : landmark_names)
        if (row.key == key)
            return row.group == 0 || (row.group & group_mask) != 0 ? row.name : nullptr;
    return nullptr;
}

} // namespace OrvixFaceLib
