// The normals lines and the large-vertex points that viewports lay over the display
// graph: which lines and points are made, under which matrices, and that repeated
// runs neither duplicate nor lose them.

#include <display/CollectNormalVisitor.h>
#include <display/CreateWireframeLargeVerticesVisitor.h>
#include <display/FaceDisplayClasses.h>

#include <osg/MatrixTransform>
#include <osgSim/LightPointNode>
#include <osgSim/Sector>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

/// A geometry of `n` points along x, each with normal `normal`.
osg::ref_ptr<osg::Geometry> pointsAlongX(unsigned n, const osg::Vec3& normal = osg::Vec3(0, 0, 1))
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    for (unsigned i = 0; i < n; ++i)
    {
        points->push_back(osg::Vec3(float(i), 0, 0));
        normals->push_back(normal);
    }
    geometry->setVertexArray(points.get());
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    return geometry;
}

osg::ref_ptr<osg::Geode> geodeOf(osg::Geometry* geometry)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    return geode;
}

size_t collect(osg::Node& node, bool allInstances = true, unsigned mask = 0xFFFFFFFFu)
{
    CollectNormalVisitor visitor(osg::Vec4(1, 0, 0, 1), 1.0, &node, allInstances);
    visitor.setTraversalMask(mask);
    node.accept(visitor);
    return visitor.vertices->size() / 2;
}

TEST(NormalsDisplayTest, LinesPerParentPathAndPerShownPolygon)
{
    osg::ref_ptr<osg::Geometry> geometry = pointsAlongX(3);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    osg::ref_ptr<osg::Geode> geode = geodeOf(geometry.get());
    osg::ref_ptr<osg::Group> root = new osg::Group;
    for (int k = 0; k < 3; ++k)
    {
        osg::ref_ptr<osg::MatrixTransform> parent = new osg::MatrixTransform(osg::Matrix::translate(0, 0, 10.0 * k));
        parent->addChild(geode.get());
        root->addChild(parent.get());
    }
    {
        CollectNormalVisitor all(osg::Vec4(1, 0, 0, 1), 2.0, root.get(), true);
        geode->accept(all);
        ASSERT_EQ(all.vertices->size(), 18u);
        std::set<float> heights;
        for (size_t i = 0; i < all.vertices->size(); i += 2)
        {
            heights.insert((*all.vertices)[i].z());
            EXPECT_FLOAT_EQ((*all.vertices)[i + 1].z() - (*all.vertices)[i].z(), 2.0f);
        }
        EXPECT_EQ(heights, (std::set<float>{0, 10, 20}));
    }
    CollectNormalVisitor first(osg::Vec4(1, 0, 0, 1), 2.0, root.get(), false);
    geode->accept(first);
    EXPECT_EQ(first.vertices->size(), 6u);

    // A polygon hidden in the viewport gets no lines; its neighbours still do.
    osg::ref_ptr<osg::Geometry> polygons = pointsAlongX(6);
    osg::ref_ptr<ZelkPolygon> shown = new ZelkPolygon(GL_POLYGON, 0, 3);
    osg::ref_ptr<ZelkPolygon> hidden = new ZelkPolygon(GL_POLYGON, 3, 3);
    shown->setMask(1);
    hidden->setMask(2);
    osg::ref_ptr<ZelkPolygonList> list = new ZelkPolygonList;
    list->add(shown.get());
    list->add(hidden.get());
    polygons->addPrimitiveSet(list.get());
    osg::ref_ptr<osg::Geode> polygonGeode = geodeOf(polygons.get());
    EXPECT_EQ(collect(*polygonGeode, true, 1), 3u);
    EXPECT_EQ(collect(*polygonGeode, true, 3), 6u);
}

TEST(NormalsDisplayTest, WhatGivesNoLines)
{
    struct Case
    {
        const char* what;
        std::function<void(osg::Geometry&)> change;
        size_t lines;
    };
    const std::vector<Case> cases = {
        {"in range", [](osg::Geometry&) {}, 3},
        {"range past the arrays", [](osg::Geometry& g) { g.setPrimitiveSet(0, new osg::DrawArrays(GL_POINTS, 1, 9)); }, 2},
        {"short normal array",
         [](osg::Geometry& g) { static_cast<osg::Vec3Array*>(g.getNormalArray())->resize(1); }, 1},
        {"indexed primitives", [](osg::Geometry& g) {
             osg::ref_ptr<osg::DrawElementsUShort> indices = new osg::DrawElementsUShort(GL_POINTS);
             for (unsigned short i : {0, 1, 2}) indices->push_back(i);
             g.setPrimitiveSet(0, indices.get());
         }, 0},
        {"no normals", [](osg::Geometry& g) { g.setNormalArray(nullptr); }, 0},
        {"cull callback", [](osg::Geometry& g) { g.setCullCallback(new osg::Drawable::CullCallback); }, 0},
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<osg::Geometry> geometry = pointsAlongX(3);
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, 3));
        c.change(*geometry);
        osg::ref_ptr<osg::Geode> geode = geodeOf(geometry.get());
        osg::ref_ptr<osg::Group> root = new osg::Group;
        root->addChild(geode.get());
        EXPECT_EQ(collect(*root), c.lines) << c.what;
    }
}

TEST(NormalsDisplayTest, LengthScalesTheStoredNormalAndLightsNeedADirection)
{
    osg::ref_ptr<osg::Geometry> geometry = pointsAlongX(1, osg::Vec3(0, 2, 0));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, 1));
    osg::ref_ptr<osg::MatrixTransform> turned = new osg::MatrixTransform(osg::Matrix::rotate(osg::PI_2, 0, 0, 1) *
                                                                         osg::Matrix::translate(5, 0, 0));
    turned->addChild(geodeOf(geometry.get()));

    osg::ref_ptr<osgSim::LightPointNode> lights = new osgSim::LightPointNode;
    osgSim::LightPoint directed(osg::Vec3(0, 0, 1), osg::Vec4(1, 1, 1, 1));
    directed._sector = new osgSim::DirectionalSector(osg::Vec3(1, 0, 0), 1.0f, 1.0f, 0.0f);
    lights->addLightPoint(directed);
    lights->addLightPoint(osgSim::LightPoint(osg::Vec3(0, 0, 2), osg::Vec4(1, 1, 1, 1)));
    osgSim::LightPoint coned(osg::Vec3(0, 0, 3), osg::Vec4(1, 1, 1, 1));
    coned._sector = new osgSim::ConeSector(osg::Vec3(0, 0, 1), 1.0f);
    lights->addLightPoint(coned);
    turned->addChild(lights.get());

    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(turned.get());
    CollectNormalVisitor visitor(osg::Vec4(0, 1, 0, 1), 3.0, root.get(), true);
    root->accept(visitor);
    ASSERT_EQ(visitor.vertices->size(), 4u);
    const osg::Vec3Array& v = *visitor.vertices;
    // The normal (0, 2, 0) turned a quarter about z: six units along -x.
    EXPECT_NEAR((v[0] - osg::Vec3(5, 0, 0)).length(), 0.0, 1e-5);
    EXPECT_NEAR((v[1] - osg::Vec3(-1, 0, 0)).length(), 0.0, 1e-5);
    EXPECT_NEAR((v[2] - osg::Vec3(5, 0, 1)).length(), 0.0, 1e-5);
    EXPECT_NEAR((v[3] - osg::Vec3(5, 3, 1)).length(), 0.0, 1e-5);
}

TEST(NormalsDisplayTest, GeodeDrawsTheCollectedLines)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    CollectNormalVisitor empty(osg::Vec4(1, 1, 0, 1), 1.0, root.get(), false);
    root->accept(empty);
    osg::ref_ptr<osg::Geode> geode = empty.createGeode();
    ASSERT_EQ(geode->getNumDrawables(), 1u);
    osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    auto* lines = dynamic_cast<osg::DrawArrays*>(geometry->getPrimitiveSet(0));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->getMode(), static_cast<GLenum>(GL_LINES));
    EXPECT_EQ(lines->getCount(), 0);
    EXPECT_EQ(geometry->getVertexArray(), empty.vertices.get());
    EXPECT_EQ(geode->getStateSet()->getBinNumber(), 60);
    EXPECT_EQ(geode->getStateSet()->getMode(GL_DEPTH_TEST),
              osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
    EXPECT_FALSE(geometry->getUseDisplayList());

    // A second geometry: both follow the next refresh.
    geode->addDrawable(new osg::Geometry);
    osg::ref_ptr<osg::Geometry> points = pointsAlongX(2);
    points->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, 2));
    root->addChild(geodeOf(points.get()));
    CollectNormalVisitor next(osg::Vec4(0, 0, 1, 1), 1.0, root.get(), false);
    root->accept(next);
    next.updateGeode(geode.get());
    for (unsigned d = 0; d < 2; ++d)
    {
        osg::Geometry* g = geode->getDrawable(d)->asGeometry();
        EXPECT_EQ(g->getVertexArray(), next.vertices.get());
        EXPECT_EQ(static_cast<osg::DrawArrays*>(g->getPrimitiveSet(0))->getCount(), 4);
        EXPECT_EQ((*static_cast<osg::Vec4Array*>(g->getColorArray()))[0], osg::Vec4(0, 0, 1, 1));
    }
}

// ---------------------------------------------------------------------------

std::vector<std::pair<GLenum, std::string>> setsOf(const osg::Geometry& geometry)
{
    std::vector<std::pair<GLenum, std::string>> out;
    for (unsigned p = 0; p < geometry.getNumPrimitiveSets(); ++p)
        out.emplace_back(geometry.getPrimitiveSet(p)->getMode(), geometry.getPrimitiveSet(p)->getName());
    return out;
}

void runLargeVertices(osg::Node& node, bool add)
{
    CreateWireframeLargeVerticesVisitor visitor(add);
    node.accept(visitor);
    CreateWireframeLargeVerticesVisitor::applyTables(visitor.getGeodesToAdd(), visitor.getGeodesToRemove());
}

TEST(LargeVerticesDisplayTest, WireframePolygonsGetOneCompanionPointSetEach)
{
    osg::ref_ptr<osg::Geometry> geometry = pointsAlongX(12);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 4));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_STRIP, 4, 4));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POLYGON, 8, 4));
    osg::ref_ptr<osg::Geode> geode = geodeOf(geometry.get());
    // Reached through two parents: handled once.
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(geode.get());
    root->addChild(new osg::Group);
    root->getChild(1)->asGroup()->addChild(geode.get());

    const std::vector<std::pair<GLenum, std::string>> withPoints = {
        {GL_LINE_LOOP, ""}, {GL_LINE_STRIP, ""}, {GL_POLYGON, ""}, {GL_POINTS, "largevertices"},
        {GL_POINTS, "largevertices"}};
    runLargeVertices(*root, true);
    EXPECT_EQ(setsOf(*geometry), withPoints);
    // From now on a removal of faces looks for point sets to take out.
    EXPECT_TRUE(CreateWireframeLargeVerticesVisitor::anyMade());
    auto* second = static_cast<osg::DrawArrays*>(geometry->getPrimitiveSet(4));
    EXPECT_EQ(second->getFirst(), 4);
    EXPECT_EQ(second->getCount(), 4);
    runLargeVertices(*root, true);
    EXPECT_EQ(setsOf(*geometry), withPoints);
    runLargeVertices(*root, false);
    EXPECT_EQ(setsOf(*geometry), (std::vector<std::pair<GLenum, std::string>>{
                                     {GL_LINE_LOOP, ""}, {GL_LINE_STRIP, ""}, {GL_POLYGON, ""}}));
}

TEST(LargeVerticesDisplayTest, NamedSetsBeforeTheFirstLineAndLineLoopsAreKept)
{
    osg::ref_ptr<osg::Geometry> geometry = pointsAlongX(8);
    osg::ref_ptr<osg::DrawArrays> early = new osg::DrawArrays(GL_POINTS, 0, 2);
    early->setName("largevertices");
    osg::ref_ptr<osg::DrawArrays> namedLoop = new osg::DrawArrays(GL_LINE_LOOP, 2, 3);
    namedLoop->setName("largevertices");
    geometry->addPrimitiveSet(early.get());
    geometry->addPrimitiveSet(namedLoop.get());
    osg::ref_ptr<osg::Geode> geode = geodeOf(geometry.get());
    runLargeVertices(*geode, true);
    runLargeVertices(*geode, true);
    EXPECT_EQ(setsOf(*geometry), (std::vector<std::pair<GLenum, std::string>>{
                                     {GL_POINTS, "largevertices"},
                                     {GL_LINE_LOOP, "largevertices"},
                                     {GL_POINTS, "largevertices"}}));
}

TEST(LargeVerticesDisplayTest, LightPointNodesGetASiblingGeodeOfTheirPositions)
{
    osg::ref_ptr<osgSim::LightPointNode> lights = new osgSim::LightPointNode;
    lights->addLightPoint(osgSim::LightPoint(osg::Vec3(1, 2, 3), osg::Vec4(1, 1, 1, 1)));
    lights->addLightPoint(osgSim::LightPoint(osg::Vec3(4, 5, 6), osg::Vec4(1, 1, 1, 1)));

    // Without a parent: nothing, and not marked as handled.
    {
        CreateWireframeLargeVerticesVisitor visitor(true);
        lights->accept(visitor);
        EXPECT_TRUE(visitor.getGeodesToAdd().empty());
    }
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    transform->addChild(lights.get());
    {
        CreateWireframeLargeVerticesVisitor visitor(false);
        transform->accept(visitor);
        EXPECT_TRUE(visitor.getGeodesToAdd().empty());
        EXPECT_TRUE(visitor.getGeodesToRemove().empty());
    }

    runLargeVertices(*transform, true);
    ASSERT_EQ(transform->getNumChildren(), 2u);
    osg::Geode* geode = transform->getChild(1)->asGeode();
    ASSERT_NE(geode, nullptr);
    EXPECT_EQ(geode->getName(), "largevertices");
    const osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    const auto* positions = static_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    ASSERT_EQ(positions->size(), 2u);
    EXPECT_EQ((*positions)[1], osg::Vec3(4, 5, 6));
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getName(), "largevertices");
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_POINTS));

    // The old geode is listed for removal whatever the flag; a new one replaces it.
    {
        CreateWireframeLargeVerticesVisitor visitor(true);
        transform->accept(visitor);
        ASSERT_EQ(visitor.getGeodesToRemove().size(), 1u);
        EXPECT_EQ(visitor.getGeodesToRemove().begin()->second.get(), geode);
        ASSERT_EQ(visitor.getGeodesToAdd().size(), 1u);
        CreateWireframeLargeVerticesVisitor::applyTables(visitor.getGeodesToAdd(), visitor.getGeodesToRemove());
    }
    ASSERT_EQ(transform->getNumChildren(), 2u);
    EXPECT_NE(transform->getChild(1), geode);
    runLargeVertices(*transform, false);
    EXPECT_EQ(transform->getNumChildren(), 1u);
}

} // namespace
