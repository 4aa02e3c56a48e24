#pragma once

// Helpers shared by the skeleton tests.

#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// 16 valid joint positions inside a width x height image, drawn from a seeded
// generator: the chin 40 to 200 pixels from the forehead, the other joints
// anywhere in the image.
inline OrvixVisionLib::VPoint2DVec random_standard_points(unsigned seed, double width, double height)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, width);
    std::uniform_real_distribution<double> uy(0.0, height);
    std::uniform_real_distribution<double> length(40.0, 200.0);
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    OrvixVisionLib::VPoint2DVec points;
    const OrvixVisionLib::VPoint2D forehead(ux(rng), uy(rng));
    const double l = length(rng);
    const double a = angle(rng);
    points.append_point(forehead);
    points.append_point(forehead + OrvixVisionLib::VPoint2D(std::cos(a), std::sin(a)) * l);
    for (int i = 2; i < 16; ++i)
        points.append_point(OrvixVisionLib::VPoint2D(ux(rng), uy(rng)));
    return points;
}

// Two skeletons agree in joint and bone order, names, flags, bone ends,
// incidence order and positions (within the tolerance).
inline void expect_same_skeleton(const BodySculpting::Skeleton& a, const BodySculpting::Skeleton& b,
                                 double tolerance = 0.0)
{
    ASSERT_EQ(a.inq_no_vertices(), b.inq_no_vertices());
    ASSERT_EQ(a.inq_no_edges(), b.inq_no_edges());
    for (unsigned i = 0; i < static_cast<unsigned>(a.inq_no_vertices()); ++i) {
        const BodySculpting::SkeletonVertex* u = a.inq_vertex(i);
        const BodySculpting::SkeletonVertex* v = b.inq_vertex(i);
        EXPECT_EQ(u->inq_name(), v->inq_name());
        EXPECT_EQ(u->inq_pinned_flag(), v->inq_pinned_flag());
        EXPECT_EQ(u->inq_moveable_flag(), v->inq_moveable_flag());
        EXPECT_NEAR(u->inq_position().x, v->inq_position().x, tolerance);
        EXPECT_NEAR(u->inq_position().y, v->inq_position().y, tolerance);
        EXPECT_EQ(u->inq_position().valid, v->inq_position().valid);
        EXPECT_EQ(v->inq_index(), static_cast<int>(i));
    }
    for (unsigned k = 0; k < static_cast<unsigned>(a.inq_no_edges()); ++k) {
        const BodySculpting::SkeletonEdge* e = a.inq_edge(k);
        const BodySculpting::SkeletonEdge* f = b.inq_edge(k);
        EXPECT_EQ(e->inq_name(), f->inq_name());
        EXPECT_EQ(e->is_valid(), f->is_valid());
        EXPECT_EQ(e->inq_vertex1_index(), f->inq_vertex1_index());
        EXPECT_EQ(e->inq_vertex2_index(), f->inq_vertex2_index());
        EXPECT_EQ(f->inq_vertex1()->inq_edge_index(f), e->inq_vertex1()->inq_edge_index(e));
        EXPECT_EQ(f->inq_vertex2()->inq_edge_index(f), e->inq_vertex2()->inq_edge_index(e));
    }
}
