#include "PluginTestSupport.h"

#include <plugins/P3DCollectLODVisitor.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <osg/LOD>
#include <osg/MatrixTransform>
#include <osg/Texture2D>

#include <sys/stat.h>

namespace {

typedef std::vector<uint32_t> Indices;

osg::ref_ptr<osg::Geometry> geometryWithVertices(unsigned int n)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(new osg::Vec3Array(n));
    return geometry;
}

osg::ref_ptr<osg::Image> namedImage(const std::string& fileName)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 128);
    image->setFileName(fileName);
    return image;
}

} // namespace

TEST(P3DCollect, PrimitiveSetsBecomeTriangles)
{
    struct Case
    {
        GLenum mode;
        GLsizei count;
        Indices expected;
    } cases[] = {
        {GL_TRIANGLES, 7, {0, 1, 2, 3, 4, 5}},
        {GL_TRIANGLE_STRIP, 5, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
        {GL_TRIANGLE_FAN, 4, {0, 1, 2, 0, 2, 3}},
        {GL_POLYGON, 4, {0, 1, 2, 0, 2, 3}},
        {GL_QUADS, 4, {0, 1, 2, 0, 2, 3}},
        {GL_QUADS, 7, {0, 1, 2, 0, 2, 3}},
        {GL_QUAD_STRIP, 6, {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}},
        {GL_TRIANGLE_STRIP, 2, {}},
        {GL_POINTS, 3, {}},
        {GL_LINES, 4, {}},
        {GL_LINE_STRIP, 4, {}},
    };
    osg::ref_ptr<osg::Geometry> geometry = geometryWithVertices(8);
    for (const Case& c : cases)
    {
        P3DPrimitiveIndexWriter arrays(10, 0, false, false, *geometry, 0);
        osg::ref_ptr<osg::DrawArrays>(new osg::DrawArrays(c.mode, 0, c.count))->accept(arrays);
        Indices expected = c.expected;
        for (uint32_t& i : expected) i += 10; // the point base
        EXPECT_EQ(arrays.pointIndices, expected) << "mode " << c.mode;
        EXPECT_TRUE(arrays.normalIndices.empty());

        // Index lists give the same corners through their own values.
        osg::ref_ptr<osg::DrawElementsUShort> elements = new osg::DrawElementsUShort(c.mode);
        for (GLsizei i = 0; i < c.count; ++i) elements->push_back(static_cast<GLushort>(c.count - 1 - i));
        P3DPrimitiveIndexWriter indexed(0, 0, false, false, *geometry, 0);
        elements->accept(indexed);
        Indices mapped = c.expected;
        for (uint32_t& i : mapped) i = static_cast<uint32_t>(c.count - 1) - i;
        EXPECT_EQ(indexed.pointIndices, mapped) << "mode " << c.mode;
    }

    P3DPrimitiveIndexWriter past(0, 0, false, false, *geometry, 0);
    osg::ref_ptr<osg::DrawArrays>(new osg::DrawArrays(GL_TRIANGLES, 6, 3))->accept(past);
    EXPECT_TRUE(past.outOfRange);
}

TEST(P3DCollect, NormalIndicesFollowTheBinding)
{
    osg::ref_ptr<osg::Geometry> geometry = geometryWithVertices(6);
    geometry->setNormalArray(new osg::Vec3Array(6), osg::Array::BIND_PER_VERTEX);
    P3DPrimitiveIndexWriter perVertex(0, 4, true, true, *geometry, 0);
    perVertex.addTriangle(3, 4, 5);
    EXPECT_EQ(perVertex.normalIndices, (Indices{7, 8, 9}));
    EXPECT_EQ(perVertex.texCoordIndices, (Indices{3, 4, 5}));

    geometry->setNormalArray(new osg::Vec3Array(2), osg::Array::BIND_PER_PRIMITIVE_SET);
    P3DPrimitiveIndexWriter perSet(0, 4, true, false, *geometry, 1);
    perSet.addTriangle(3, 4, 5);
    EXPECT_EQ(perSet.normalIndices, (Indices{5, 5, 5}));
    EXPECT_TRUE(perSet.texCoordIndices.empty());
}

TEST(P3DCollect, LodChildrenAreGroupedByTheirRangeStart)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(zelktest::makeTriangle());
    osg::ref_ptr<osg::LOD> first = new osg::LOD;
    first->addChild(zelktest::makeTriangle(), 0.0f, 100.0f);
    first->addChild(zelktest::makeTriangle(), 100.0f, 500.0f);
    osg::ref_ptr<osg::LOD> second = new osg::LOD;
    second->addChild(zelktest::makeTriangle(), 50.0f, 200.0f);
    second->addChild(zelktest::makeTriangle(), 50.0f, 300.0f);
    second->addChild(zelktest::makeTriangle());
    osg::LOD::RangeList ranges = second->getRangeList();
    ranges.pop_back(); // a child without a range of its own stays with the geometry around the LOD
    second->setRangeList(ranges);
    root->addChild(first.get());
    root->addChild(second.get());

    P3DCollectLODVisitor visitor("");
    root->accept(visitor);
    const P3DCollectLODVisitor::LodMap& lods = visitor.getLodMap();
    ASSERT_EQ(lods.size(), 3u);
    struct Expected
    {
        double key;
        float maxRange;
        size_t geometries;
    } expected[] = {{0.0, 100.0f, 3}, {50.0, 300.0f, 2}, {100.0, 500.0f, 1}};
    for (const Expected& e : expected)
    {
        ASSERT_EQ(lods.count(e.key), 1u);
        const P3DLodData& lod = *lods.at(e.key);
        EXPECT_FLOAT_EQ(lod.minRange, static_cast<float>(e.key));
        EXPECT_FLOAT_EQ(lod.maxRange, e.maxRange);
        ASSERT_EQ(lod.geometries.size(), e.geometries);
        // Point indices continue over the geometries of one LOD.
        EXPECT_EQ(lod.geometries.back().pointIndices, (Indices{uint32_t(3 * e.geometries - 3), uint32_t(3 * e.geometries - 2),
                                                                uint32_t(3 * e.geometries - 1)}));
        EXPECT_EQ(lod.textureIndices, std::vector<int32_t>(e.geometries, -1));
    }
}

TEST(P3DCollect, GeometryUnderTransformsIsCollectedInWorldCoordinates)
{
    osg::ref_ptr<osg::Geode> geode = zelktest::makeTriangle();
    osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->push_back(osg::Vec3(1, 0, 0));
    geometry->setNormalArray(normals.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(
        osg::Matrixd::rotate(osg::PI_2, osg::Vec3d(0, 0, 1)) * osg::Matrixd::translate(10, 0, 0));
    transform->addChild(geode.get());

    P3DCollectLODVisitor visitor("");
    transform->accept(visitor);
    const P3DGeometryData& data = visitor.getLodMap().at(0.0)->geometries.at(0);
    ASSERT_EQ(data.points.size(), 3u);
    EXPECT_NEAR((data.points[1] - osg::Vec3(10, 1, 0)).length(), 0.0, 1e-6);
    ASSERT_EQ(data.normals.size(), 1u);
    EXPECT_NEAR((data.normals[0] - osg::Vec3(0, -1, 0)).length(), 0.0, 1e-6); // rotated, not moved, negated
    EXPECT_EQ(data.normalIndices, (Indices{0, 0, 0}));                         // one normal for the whole geometry
}

TEST(P3DCollect, EqualStatesShareOneTextureAndMaterial)
{
    zelktest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0777), 0);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Image> brick = namedImage("/a/brick.png");
    for (int i = 0; i < 2; ++i)
    {
        // Equal contents in separate objects.
        osg::ref_ptr<osg::Geode> geode = zelktest::makeTriangle();
        osg::ref_ptr<osg::Material> material = new osg::Material;
        material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(1, 0, 0, 1));
        geode->getOrCreateStateSet()->setAttribute(material.get());
        geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(brick.get()));
        root->addChild(geode.get());
    }
    // Another image whose name differs only in folder and extension.
    osg::ref_ptr<osg::Geode> other = zelktest::makeTriangle();
    other->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(namedImage("/b/brick.rgb")));
    root->addChild(other.get());
    osg::ref_ptr<osg::Geode> plain = zelktest::makeTriangle();
    plain->getDrawable(0)->asGeometry()->setTexCoordArray(0, new osg::Vec2Array(3));
    root->addChild(plain.get());

    P3DCollectLODVisitor visitor(dir.path() + "/");
    root->accept(visitor);
    EXPECT_EQ(visitor.getTextureNames(), (std::vector<std::string>{"data\\brick.tga"}));
    EXPECT_EQ(visitor.getMaterials().size(), 1u);
    const P3DLodData& lod = *visitor.getLodMap().at(0.0);
    EXPECT_EQ(lod.textureIndices, (std::vector<int32_t>{0, 0, 0, -1}));
    EXPECT_EQ(lod.materialIndices, (std::vector<int32_t>{0, 0, -1, -1}));
    EXPECT_TRUE(lod.geometries[3].texCoordIndices.empty());
    EXPECT_FALSE(zelktest::readBytes(dir.file("data/brick.tga")).empty());
    EXPECT_TRUE(visitor.getWriteErrors().empty());
}
