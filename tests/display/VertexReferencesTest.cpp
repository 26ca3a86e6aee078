// Display-side vertex and edge references, bounding spheres of display nodes and
// pick shapes.

#include <display/FaceDisplayClasses.h>
#include <display/OsgBoundingSphereVisitor.h>
#include <display/PickShape.h>
#include <display/DisplaySync.h>
#include <display/VertexReferences.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osgSim/LightPointNode>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

/// A polygon over the whole of a geometry of `n` vertices along x.
osg::ref_ptr<ZelkPolygon> polygonOf(int n, osg::ref_ptr<osg::Geometry>& geometry)
{
    geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    for (int i = 0; i < n; ++i)
    {
        v->push_back(osg::Vec3(static_cast<float>(i), 0, 0));
        normals->push_back(osg::Vec3(0, 0, 1));
    }
    geometry->setVertexArray(v.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<ZelkPolygon> polygon = new ZelkPolygon(GL_POLYGON, 0, n);
    auto* data = new FaceUserData;
    data->geometry = geometry;
    polygon->setUserData(data);
    ZelkPolygonList::addTo(*geometry, polygon.get());
    return polygon;
}

osg::ref_ptr<OsgVertex> vertexOf(ZelkPolygon* polygon, unsigned index)
{
    osg::ref_ptr<OsgVertex> v = new OsgVertex;
    v->setPolygon(polygon);
    v->setIndex(index);
    return v;
}

/// A geode of one geometry drawing `points` as points.
osg::ref_ptr<osg::Geode> pointsGeode(const std::vector<osg::Vec3>& points)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(new osg::Vec3Array(points.begin(), points.end()));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size())));
    geode->addDrawable(geometry.get());
    return geode;
}

} // namespace

TEST(OsgVertex, ValidityPositionAndNormal)
{
    osg::ref_ptr<osg::Geometry> geometry;
    osg::ref_ptr<ZelkPolygon> polygon = polygonOf(3, geometry);
    for (unsigned i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(vertexOf(polygon.get(), i)->isValid());
        EXPECT_EQ(vertexOf(polygon.get(), i)->getPosition(), osg::Vec3d(i, 0, 0));
        EXPECT_EQ(vertexOf(polygon.get(), i)->getNormal(), osg::Vec3f(0, 0, 1));
    }
    EXPECT_FALSE(vertexOf(polygon.get(), 3)->isValid());
    EXPECT_EQ(vertexOf(polygon.get(), 3)->getPosition(), osg::Vec3d());
    EXPECT_FALSE(osg::ref_ptr<OsgVertex>(new OsgVertex)->isValid());

    // A light point vertex: its position, and the direction of a directional sector.
    osg::ref_ptr<osgSim::LightPointNode> lights = new osgSim::LightPointNode;
    osgSim::LightPoint point;
    point._position.set(1, 2, 3);
    point._sector = new osgSim::DirectionalSector(osg::Vec3(0, 1, 0), 1.0f, 1.0f, 0.0f);
    lights->addLightPoint(point);
    osg::ref_ptr<OsgVertex> light = new OsgVertex;
    light->setLightPointNode(lights.get());
    light->setIndex(0);
    EXPECT_TRUE(light->isValid());
    EXPECT_EQ(light->getPosition(), osg::Vec3d(1, 2, 3));
    EXPECT_EQ(light->getNormal(), osg::Vec3f(0, 1, 0));
    EXPECT_EQ(light->getParentNode(), lights.get());

    // Either a polygon or a light point node, never both.
    std::ostringstream captured;
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    light->setPolygon(polygon.get());
    osg::ref_ptr<OsgVertex> onPolygon = vertexOf(polygon.get(), 0);
    onPolygon->setLightPointNode(lights.get());
    std::cerr.rdbuf(old);
    EXPECT_EQ(light->getPolygon(), nullptr);
    EXPECT_EQ(onPolygon->getLightPointNode(), nullptr);
    EXPECT_EQ(captured.str(), "Can't apply a ZelkPolygon to a vertex that already contains a light point.\n"
                              "Can't apply a light point to a vertex that already contains a ZelkPolygon.\n");
}

TEST(OsgVertex, OrderingOfVerticesAndEdges)
{
    osg::ref_ptr<osg::Geometry> g1, g2;
    osg::ref_ptr<ZelkPolygon> p1 = polygonOf(4, g1), p2 = polygonOf(4, g2);
    auto a = vertexOf(p1.get(), 2), b = vertexOf(p1.get(), 3);
    EXPECT_TRUE(*a < *b);
    EXPECT_FALSE(*b < *a);
    // Different polygons order by address whatever their indexes.
    auto c = vertexOf(p2.get(), 0);
    const bool p1First = std::less<const void*>()(p1.get(), p2.get());
    EXPECT_EQ(*b < *c, p1First);
    EXPECT_TRUE(*a == *vertexOf(p1.get(), 2));

    osg::ref_ptr<OsgEdge> ab = new OsgEdge(a.get(), b.get()), ba = new OsgEdge(b.get(), a.get());
    EXPECT_TRUE(*ab < *ba);
    EXPECT_FALSE(*ba < *ab);
    osg::ref_ptr<OsgEdge> broken = new OsgEdge(a.get(), nullptr);
    EXPECT_FALSE(*broken < *ab);
    EXPECT_FALSE(*ab < *broken);
    OsgEdgeSet edges{ab, ba, new OsgEdge(a.get(), b.get())};
    EXPECT_EQ(edges.size(), 2u);
}

TEST(OsgBoundingSphereVisitor, SpheresAndBoxOfGeodes)
{
    const auto geodeAt = [](const osg::Vec3& centre) {
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
        v->push_back(centre - osg::Vec3(1, 0, 0));
        v->push_back(centre + osg::Vec3(1, 0, 0));
        geometry->setVertexArray(v.get());
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
        geode->addDrawable(geometry.get());
        return geode;
    };
    {
        OsgBoundingSphereVisitor visitor;
        EXPECT_EQ(visitor.getBoundingSphere().radius(), 0.0f);
        geodeAt(osg::Vec3())->accept(visitor);
        // The corner offset of the bound is transformed: radius r times the root of 3.
        EXPECT_NEAR(visitor.getBoundingSphere().radius(), std::sqrt(3.0), 1e-5);
    }
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(geodeAt(osg::Vec3()));
    osg::ref_ptr<osg::MatrixTransform> moved = new osg::MatrixTransform(osg::Matrixd::translate(10, 0, 0));
    moved->addChild(geodeAt(osg::Vec3()));
    root->addChild(moved.get());
    OsgBoundingSphereVisitor visitor;
    root->accept(visitor);
    const osg::BoundingSphere sphere = visitor.getBoundingSphere();
    EXPECT_NEAR(sphere.center().x(), 5.0, 1e-5);
    EXPECT_NEAR(sphere.radius(), 5.0 + std::sqrt(3.0), 1e-4);
    EXPECT_EQ(visitor.min, osg::Vec3d(-1, 0, 0));
    EXPECT_EQ(visitor.max, osg::Vec3d(11, 0, 0));
    // Spheres alone: the same sphere, bit for bit, and no box.
    OsgBoundingSphereVisitor spheres;
    spheres.setMeasuresVertices(false);
    root->accept(spheres);
    EXPECT_EQ(spheres.getBoundingSphere().center(), sphere.center());
    EXPECT_EQ(spheres.getBoundingSphere().radius(), sphere.radius());
    EXPECT_EQ(spheres.min, OsgBoundingSphereVisitor().min);
    EXPECT_EQ(spheres.max, OsgBoundingSphereVisitor().max);
}

// Untransformed points are scanned apart from transformed ones: both leave out a
// point with a component that is not a number.
TEST(OsgBoundingSphereVisitor, BoxLeavesOutPointsThatAreNotNumbersWithOrWithoutATransform)
{
    const float nan = std::nanf("");
    for (const bool transformed : {false, true})
    {
        osg::ref_ptr<osg::Group> root = new osg::Group;
        osg::Group* parent = root.get();
        if (transformed)
        {
            parent = new osg::MatrixTransform(osg::Matrixd::scale(2, 2, 2));
            root->addChild(parent);
        }
        parent->addChild(pointsGeode({{nan, 1, nan}, {3, -2, 5}, {-4, 7, 0.5f}}));
        parent->addChild(pointsGeode({{nan, 9, 0}}));
        OsgBoundingSphereVisitor visitor;
        root->accept(visitor);
        const double k = transformed ? 2.0 : 1.0;
        EXPECT_EQ(visitor.min, osg::Vec3d(-4, -2, 0.5) * k) << transformed;
        EXPECT_EQ(visitor.max, osg::Vec3d(3, 7, 5) * k) << transformed;
    }
    OsgBoundingSphereVisitor visitor;
    pointsGeode({{nan, 1, 2}})->accept(visitor);
    EXPECT_EQ(visitor.min, osg::Vec3d(DBL_MAX, DBL_MAX, DBL_MAX));
}

// Vertices measured after the walk, on threads for a large display, give the box of
// the walk bit for bit: zeros of either sign and points that are not numbers taken in
// the walk's order, under transforms and among light points.
TEST(OsgBoundingSphereVisitor, VerticesMeasuredOnThreadsAfterTheWalkGiveTheBoxOfTheWalk)
{
    const float nan = std::nanf("");
    const auto measure = [](osg::Node& root, bool deferred) {
        OsgBoundingSphereVisitor visitor;
        visitor.setDefersVertices(deferred);
        root.accept(visitor);
        if (deferred) visitor.measureDeferred();
        return visitor;
    };
    const auto sameBits = [](const osg::Vec3d& a, const osg::Vec3d& b) { return std::memcmp(a.ptr(), b.ptr(), sizeof(double) * 3) == 0; };
    for (const size_t large : {size_t(0), size_t(300000)})
    {
        osg::ref_ptr<osg::Group> root = new osg::Group;
        root->addChild(pointsGeode({{0.0f, -0.0f, 2}, {nan, 1, 1}}));
        root->addChild(pointsGeode({{-0.0f, 0.0f, 2}, {1, nan, -0.0f}}));
        for (int g = 0; g < 4; ++g)
        {
            std::vector<osg::Vec3> many(large);
            for (size_t i = 0; i < large; ++i)
                many[i] = osg::Vec3(static_cast<float>(i % 1000) * 0.25f - 100.0f * g, static_cast<float>(g), -static_cast<float>(i % 7));
            if (large > 0) many[large / 2] = osg::Vec3(nan, 5000.0f, 0.0f);
            root->addChild(pointsGeode(many));
        }
        osg::ref_ptr<osg::MatrixTransform> moved = new osg::MatrixTransform(osg::Matrixd::translate(0, -3, 0.5));
        moved->addChild(pointsGeode({{0, 0, -0.0f}, {2, 2, 2}}));
        osg::ref_ptr<osgSim::LightPointNode> lights = new osgSim::LightPointNode;
        lights->addLightPoint(osgSim::LightPoint(osg::Vec3(-0.0f, 40, -9), osg::Vec4(1, 1, 1, 1)));
        moved->addChild(lights.get());
        root->addChild(moved.get());
        root->addChild(pointsGeode({{0.0f, 0.0f, 0.0f}}));

        const OsgBoundingSphereVisitor walked = measure(*root, false);
        const OsgBoundingSphereVisitor deferred = measure(*root, true);
        EXPECT_TRUE(sameBits(walked.min, deferred.min)) << large;
        EXPECT_TRUE(sameBits(walked.max, deferred.max)) << large;
        EXPECT_EQ(walked.getBoundingSphere().center(), deferred.getBoundingSphere().center()) << large;
        EXPECT_EQ(walked.getBoundingSphere().radius(), deferred.getBoundingSphere().radius()) << large;
        EXPECT_EQ(walked.max.y(), 37.0) << large; // the light point, moved
    }
}

TEST(PickShape, HoldsItsPolytopeAndSegments)
{
    PickShape shape;
    EXPECT_EQ(shape.getPolytope(), nullptr);
    shape.setPolytope(new osg::Polytope);
    shape.addLineSegment(osg::Vec3f(0, 0, 0), osg::Vec3f(0, 0, 1.5f));
    ASSERT_EQ(shape.getLineSegments().size(), 1u);
    EXPECT_EQ(shape.getLineSegments()[0]->end(), osg::Vec3d(0, 0, 1.5));
    EXPECT_NE(shape.getPolytope(), nullptr);
}
