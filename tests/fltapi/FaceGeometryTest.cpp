#include "FltTestUtil.h"
#include "VertexTestUtil.h"

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace fltapi;
using namespace flttest;

namespace {

FaceRecord* polygon(TestDatabase& db, const std::vector<osg::Vec3d>& points, int opcode = 68)
{
    std::vector<Record*> vertices;
    for (const osg::Vec3d& p : points) vertices.push_back(db.vertex(opcode, p));
    return static_cast<FaceRecord*>(db.face(vertices)->getParent());
}

std::vector<osg::Vec3d> corners(const FaceRecord& face) { return face.getAllVertexCoordinates(); }

} // namespace

TEST(FaceGeometry, CentreNormalAreaSliver)
{
    TestDatabase db;
    FaceRecord* square = polygon(db, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(square->getNormal(), osg::Vec3d(0, 0, 1));
    EXPECT_DOUBLE_EQ(square->getArea(), 1.0);
    EXPECT_EQ(square->getCenter(), osg::Vec3d(0.5, 0.5, 0));
    EXPECT_FALSE(square->isSliver());

    FaceRecord* repeated = polygon(db, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(repeated->getNormal(), osg::Vec3d(0, 0, 1));

    EXPECT_TRUE(polygon(db, {{0, 0, 0}, {1, 0, 0}, {0.5, 0.0000001, 0}})->isSliver());
    EXPECT_FALSE(polygon(db, {{0, 0, 0}, {1, 0, 0}, {0.5, 0.000001, 0}})->isSliver());
    EXPECT_FALSE(polygon(db, {{0, 0, 0}, {2000000, 0, 0}, {1000000, 0.000001, 0}})->isSliver()); // area 1

    FaceRecord* line = polygon(db, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(line->getNormal(), osg::Vec3d());
    EXPECT_EQ(line->getArea(), 0.0);
    EXPECT_TRUE(line->isSliver());
}

TEST(FaceGeometry, SliceSquareInTwo)
{
    TestDatabase db;
    FaceRecord* square = polygon(db, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 71);
    for (int i = 0; i < 4; ++i)
    {
        const osg::Vec3d p = square->getVertexCoordinates(i);
        static_cast<TextureVertexRecord*>(square->getVertex(i))->setUv(float(p.x()), float(p.y()));
    }
    square->setLayerTextureIndex(1, 2);
    square->setLayerUvs(1, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});

    FaceRecord::FaceSet front, back;
    square->slice(1, 0, 0, -0.5, front, back);
    ASSERT_EQ(front.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    const FaceRecord& f = **front.begin();
    const FaceRecord& b = **back.begin();
    EXPECT_EQ(corners(f), (std::vector<osg::Vec3d>{{1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}, {0.5, 0, 0}}));
    EXPECT_EQ(corners(b), (std::vector<osg::Vec3d>{{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}}));
    EXPECT_FALSE(f.getParent());
    // Coordinates on the cut are interpolated, in the vertices and in each layer.
    EXPECT_EQ(static_cast<TextureVertexRecord*>(f.getVertex(3))->getUv(), osg::Vec2f(0.5f, 0));
    EXPECT_EQ(f.getLayerUvs(1), (std::vector<osg::Vec2f>{{2, 0}, {2, 2}, {1, 2}, {1, 0}}));
    EXPECT_EQ(b.getLayerTextureIndex(1), 2);
    // The face itself is unchanged.
    EXPECT_EQ(square->getNumVertices(), 4);

    // A plane that misses the face, or only touches a corner, gives nothing.
    for (const osg::Vec4d plane : {osg::Vec4d(1, 0, 0, -5), osg::Vec4d(1, 1, 0, 0)})
    {
        FaceRecord::FaceSet f2, b2;
        square->slice(plane.x(), plane.y(), plane.z(), plane.w(), f2, b2);
        EXPECT_TRUE(f2.empty());
        EXPECT_TRUE(b2.empty());
    }
}

TEST(FaceGeometry, SliceUShapeIntoThree)
{
    TestDatabase db;
    FaceRecord* u = polygon(db, {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}});
    FaceRecord::FaceSet front, back;
    u->slice(0, 1, 0, -2, front, back);
    EXPECT_EQ(front.size() + back.size(), 3u);
    EXPECT_EQ(front.size(), 2u); // the two arm ends
    double area = 0;
    for (const auto& face : front) area += face->getArea();
    for (const auto& face : back) area += face->getArea();
    EXPECT_NEAR(area, u->getArea(), 1e-9);
}
