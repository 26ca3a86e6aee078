#include "PluginTestSupport.h"

#include <plugins/FilePlugins.h>
#include <plugins/ReaderWriterP3D.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <osg/LOD>
#include <osg/Material>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <fstream>
#include <sys/stat.h>

using zelktest::MlodBuilder;

namespace {

typedef osgDB::ReaderWriter::WriteResult WriteResult;

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

osg::ref_ptr<osg::Material> makeMaterial(const osg::Vec4& diffuse)
{
    osg::ref_ptr<osg::Material> m = new osg::Material;
    m->setDiffuse(osg::Material::FRONT_AND_BACK, diffuse);
    return m;
}

osg::ref_ptr<osg::Image> makeImage(const std::string& fileName)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 9);
    image->setFileName(fileName);
    return image;
}

// A geode of one quad (four vertices) at `offset`.
osg::ref_ptr<osg::Geode> makeQuad(const osg::Vec3& offset)
{
    osg::ref_ptr<osg::Geode> geode = zelktest::makeTriangle(offset);
    osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    static_cast<osg::Vec3Array*>(geometry->getVertexArray())->push_back(offset + osg::Vec3(1, 1, 0));
    geometry->setPrimitiveSet(0, new osg::DrawArrays(GL_QUADS, 0, 4));
    return geode;
}

std::vector<osg::Vec3> verticesOf(osg::Node* group)
{
    std::vector<osg::Vec3> result;
    for (unsigned int i = 0; i < group->asGroup()->getNumChildren(); ++i)
    {
        osg::Geometry* g = group->asGroup()->getChild(i)->asGeode()->getDrawable(0)->asGeometry();
        const osg::Vec3Array* v = static_cast<const osg::Vec3Array*>(g->getVertexArray());
        result.insert(result.end(), v->begin(), v->end());
    }
    return result;
}

osg::ref_ptr<osg::LOD> readBack(const std::string& path)
{
    return dynamic_cast<osg::LOD*>(osgDB::readNodeFile(path));
}

class P3DWriter : public ::testing::Test
{
protected:
    void SetUp() override { zelk::registerFilePlugins(); }
    zelktest::TempDir dir;
};

} // namespace

TEST_F(P3DWriter, SingleTriangleGivesTheExpectedBytes)
{
    ASSERT_TRUE(osgDB::writeNodeFile(*zelktest::makeTriangle(), dir.file("tri.p3d")));

    MlodBuilder expected;
    MlodBuilder::Lod lod;
    lod.points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};   // y and z exchanged
    // Smoothed (0, 0, 1), negated (zeros become -0) and exchanged.
    lod.normals.assign(3, osg::Vec3f(-0.0f, -1.0f, -0.0f));
    lod.faces.push_back({3, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {0, 0, 0, 0}}, "", ""});
    lod.extraTags.push_back(1);
    zelktest::putString(lod.extraTags, "#UVSet#");
    zelktest::putU32(lod.extraTags, 28);
    zelktest::putU32(lod.extraTags, 0);
    for (int i = 0; i < 6; ++i) zelktest::putF32(lod.extraTags, 0.0f);
    lod.resolution = 999.99f;
    expected.lods = {lod};

    const std::vector<unsigned char> bytes = zelktest::readBytes(dir.file("tri.p3d"));
    EXPECT_EQ(bytes, expected.bytes());
    EXPECT_EQ(bytes.size(), 12u + 28 + 3 * 16 + 3 * 12 + 72 + 2 + 4 + 1 + 8 + 4 + 4 + 24 + 13 + 4 + 4);
    EXPECT_TRUE(exists(dir.file("data")));
}

TEST_F(P3DWriter, EmptySceneGivesTheHeaderOnly)
{
    osg::ref_ptr<osg::Group> empty = new osg::Group;
    ASSERT_TRUE(osgDB::writeNodeFile(*empty, dir.file("empty.p3d")));
    EXPECT_EQ(zelktest::readBytes(dir.file("empty.p3d")),
              (std::vector<unsigned char>{'M', 'L', 'O', 'D', 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(P3DWriter, TwoLodsRoundTripWithTheirDataFolder)
{
    osg::ref_ptr<osg::Material> stone = makeMaterial(osg::Vec4(0.5f, 0.25f, 0.125f, 1.0f));
    osg::ref_ptr<osg::Material> grass = makeMaterial(osg::Vec4(0.0f, 1.0f, 0.0f, 1.0f));

    osg::ref_ptr<osg::Geode> near = zelktest::makeTriangle();
    near->getOrCreateStateSet()->setAttribute(stone.get());
    near->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(makeImage("/elsewhere/brick.png")));
    osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array;
    uvs->push_back(osg::Vec2(0, 0));
    uvs->push_back(osg::Vec2(1, 0));
    uvs->push_back(osg::Vec2(0, 0.25f));
    near->getDrawable(0)->asGeometry()->setTexCoordArray(0, uvs.get());
    osg::ref_ptr<osg::Geode> far = makeQuad(osg::Vec3(5, 0, 0));
    far->getOrCreateStateSet()->setAttribute(grass.get());
    osg::ref_ptr<osg::Geode> farToo = zelktest::makeTriangle(osg::Vec3(0, 5, 0));
    farToo->getOrCreateStateSet()->setAttribute(stone.get());
    osg::ref_ptr<osg::Group> farGroup = new osg::Group;
    farGroup->addChild(far.get());
    farGroup->addChild(farToo.get());

    osg::ref_ptr<osg::LOD> lod = new osg::LOD;
    lod->addChild(near.get(), 0.0f, 100.0f);
    lod->addChild(farGroup.get(), 100.0f, 500.0f);
    ASSERT_TRUE(osgDB::writeNodeFile(*lod, dir.file("model.p3d")));

    EXPECT_TRUE(exists(dir.file("data/brick.tga")));
    EXPECT_TRUE(exists(dir.file("data/model_mat0.rvmat")));
    EXPECT_TRUE(exists(dir.file("data/model_mat1.rvmat")));
    EXPECT_FALSE(exists(dir.file("data/model_mat2.rvmat"))); // the stone material is written once

    osg::ref_ptr<osg::LOD> back = readBack(dir.file("model.p3d"));
    ASSERT_TRUE(back.valid());
    ASSERT_EQ(back->getNumChildren(), 2u);
    EXPECT_FLOAT_EQ(back->getMinRange(0), 0.0f);
    EXPECT_NEAR(back->getMaxRange(0), 100.0f, 1e-3);
    EXPECT_NEAR(back->getMinRange(1), 100.0f, 1e-3);
    EXPECT_NEAR(back->getMaxRange(1), 500.0f, 1e-3);

    EXPECT_EQ(verticesOf(back->getChild(0)), (std::vector<osg::Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    osg::StateSet* nearState = back->getChild(0)->asGroup()->getChild(0)->getStateSet();
    ASSERT_NE(nearState, nullptr);
    const osg::Texture2D* texture =
        dynamic_cast<const osg::Texture2D*>(nearState->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getImage()->s(), 4);
    EXPECT_EQ(texture->getImage()->data()[5], 45);
    const osg::Material* material =
        dynamic_cast<const osg::Material*>(nearState->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getDiffuse(osg::Material::FRONT_AND_BACK), stone->getDiffuse(osg::Material::FRONT_AND_BACK));
    const osg::Vec2Array* backUvs = static_cast<const osg::Vec2Array*>(
        back->getChild(0)->asGroup()->getChild(0)->asGeode()->getDrawable(0)->asGeometry()->getTexCoordArray(0));
    EXPECT_EQ(std::vector<osg::Vec2>(backUvs->begin(), backUvs->end()), std::vector<osg::Vec2>(uvs->begin(), uvs->end()));

    // The far LOD: the quad as two triangles and the second triangle, one geode per material.
    std::vector<osg::Vec3> farVertices = verticesOf(back->getChild(1));
    std::sort(farVertices.begin(), farVertices.end());
    std::vector<osg::Vec3> expected = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {5, 0, 0}, {5, 1, 0}, {6, 1, 0},
                                       {0, 5, 0}, {1, 5, 0}, {0, 6, 0}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(farVertices, expected);
    EXPECT_EQ(back->getChild(1)->asGroup()->getNumChildren(), 2u);
}

TEST_F(P3DWriter, ResolutionsFollowTheLodRanges)
{
    struct Case
    {
        std::vector<std::pair<float, float>> ranges;
        std::vector<float> readBackMax;
    } cases[] = {
        {{{0.0f, 100.0f}, {100.0f, 500.0f}}, {1.9f / 0.019f, 9.5f / 0.019f}},
        {{{0.0f, 100000.0f}}, {999.99f / 0.019f}},
        {{{50.0f, 80.0f}}, {999.99f / 0.019f, 80.0f * 0.019f / 0.019f}}, // geometry outside the LOD comes first
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<osg::Group> root = new osg::Group;
        osg::ref_ptr<osg::LOD> lod = new osg::LOD;
        for (const auto& range : c.ranges) lod->addChild(zelktest::makeTriangle(), range.first, range.second);
        root->addChild(lod.get());
        if (c.ranges.front().first > 0.0f) root->addChild(zelktest::makeTriangle());
        ASSERT_TRUE(osgDB::writeNodeFile(*root, dir.file("r.p3d")));
        osg::ref_ptr<osg::LOD> back = readBack(dir.file("r.p3d"));
        ASSERT_TRUE(back.valid());
        std::vector<float> maxRanges;
        for (unsigned int i = 0; i < back->getNumChildren(); ++i) maxRanges.push_back(back->getMaxRange(i));
        std::sort(maxRanges.begin(), maxRanges.end());
        std::vector<float> expected = c.readBackMax;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(maxRanges.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(maxRanges[i], expected[i]);
    }
}

TEST_F(P3DWriter, OwnNormalsAreKeptAndTheCallersSceneIsUnchanged)
{
    osg::ref_ptr<osg::Geode> own = zelktest::makeTriangle();
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->assign(3, osg::Vec3(0.6f, 0.0f, 0.8f));
    own->getDrawable(0)->asGeometry()->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Geode> bare = zelktest::makeTriangle(osg::Vec3(3, 0, 0));
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(own.get());
    root->addChild(bare.get());
    ASSERT_TRUE(osgDB::writeNodeFile(*root, dir.file("n.p3d")));

    EXPECT_EQ(bare->getDrawable(0)->asGeometry()->getNormalArray(), nullptr);
    osg::ref_ptr<osg::LOD> back = readBack(dir.file("n.p3d"));
    ASSERT_TRUE(back.valid());
    const osg::Vec3Array* n = static_cast<const osg::Vec3Array*>(
        back->getChild(0)->asGroup()->getChild(0)->asGeode()->getDrawable(0)->asGeometry()->getNormalArray());
    ASSERT_EQ(n->size(), 6u);
    EXPECT_EQ((*n)[0], osg::Vec3(0.6f, 0.0f, 0.8f));
    EXPECT_EQ((*n)[5], osg::Vec3(0.0f, 0.0f, 1.0f));
}

TEST_F(P3DWriter, GeometryWithUnsupportedArraysIsSkippedOrConverted)
{
    osg::ref_ptr<osg::Geode> doubles = zelktest::makeTriangle();
    osg::Geometry* g = doubles->getDrawable(0)->asGeometry();
    osg::ref_ptr<osg::Vec3dArray> dv = new osg::Vec3dArray;
    for (const osg::Vec3& v : *static_cast<osg::Vec3Array*>(g->getVertexArray())) dv->push_back(osg::Vec3d(v) + osg::Vec3d(0, 0, 2));
    g->setVertexArray(dv.get());
    osg::ref_ptr<osg::Vec3Array> overall = new osg::Vec3Array;
    overall->push_back(osg::Vec3(0, 0, 1));
    g->setNormalArray(overall.get(), osg::Array::BIND_OVERALL);

    osg::ref_ptr<osg::Geode> fours = zelktest::makeTriangle();
    osg::ref_ptr<osg::Vec4Array> v4 = new osg::Vec4Array(3);
    fours->getDrawable(0)->asGeometry()->setVertexArray(v4.get());
    osg::ref_ptr<osg::Geode> pastTheEnd = zelktest::makeTriangle();
    osg::ref_ptr<osg::DrawElementsUShort> past = new osg::DrawElementsUShort(GL_TRIANGLES);
    past->push_back(0);
    past->push_back(1);
    past->push_back(7);
    pastTheEnd->getDrawable(0)->asGeometry()->addPrimitiveSet(past.get());

    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(fours.get());
    root->addChild(doubles.get());
    root->addChild(pastTheEnd.get());
    zelktest::WarningCapture warnings;
    ASSERT_TRUE(osgDB::writeNodeFile(*root, dir.file("a.p3d")));
    EXPECT_TRUE(warnings.contains("skipped 2 geometries"));

    osg::ref_ptr<osg::LOD> back = readBack(dir.file("a.p3d"));
    ASSERT_TRUE(back.valid());
    EXPECT_EQ(verticesOf(back->getChild(0)), (std::vector<osg::Vec3>{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}));
}

TEST_F(P3DWriter, FailedWritesReportFailureAndLeaveNoModel)
{
    osg::ref_ptr<osg::Geode> textured = zelktest::makeTriangle();
    textured->getOrCreateStateSet()->setAttribute(makeMaterial(osg::Vec4(1, 0, 0, 1)).get());

    // No folder for the model.
    EXPECT_FALSE(osgDB::writeNodeFile(*textured, dir.file("missing/m.p3d")));

    // A file where the "data" folder should be.
    {
        zelktest::TempDir blocked;
        ASSERT_TRUE(zelktest::writeBytes(blocked.file("data"), {'x'}));
        EXPECT_FALSE(osgDB::writeNodeFile(*textured, blocked.file("m.p3d")));
        EXPECT_FALSE(exists(blocked.file("m.p3d")));
    }
    // A material file that cannot be written; the old model stays as it was.
    {
        zelktest::TempDir blocked;
        ASSERT_EQ(::mkdir(blocked.file("data").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(blocked.file("data/m_mat0.rvmat").c_str(), 0777), 0);
        ASSERT_TRUE(zelktest::writeBytes(blocked.file("m.p3d"), {'o', 'l', 'd'}));
        EXPECT_FALSE(osgDB::writeNodeFile(*textured, blocked.file("m.p3d")));
        EXPECT_EQ(zelktest::readBytes(blocked.file("m.p3d")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    }
    // A texture whose image cannot be written.
    {
        zelktest::TempDir blocked;
        osg::ref_ptr<osg::Image> noPixels = new osg::Image;
        noPixels->setFileName("ghost.png");
        osg::ref_ptr<osg::Geode> ghost = zelktest::makeTriangle();
        ghost->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(noPixels.get()));
        osgDB::ReaderWriter::WriteResult result = ReaderWriterP3D().writeNode(*ghost, blocked.file("m.p3d"));
        EXPECT_FALSE(result.success());
        EXPECT_NE(result.message().find("Failed writing"), std::string::npos) << result.message();
        EXPECT_FALSE(exists(blocked.file("m.p3d")));
    }
    // A stream without the model's path.
    std::ostringstream out;
    EXPECT_FALSE(ReaderWriterP3D().writeNode(*textured, out).success());
}

TEST_F(P3DWriter, ExistingTexturesAreKeptAndMaterialsRewritten)
{
    ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0777), 0);
    ASSERT_TRUE(zelktest::writeBytes(dir.file("data/brick.tga"), {'m', 'i', 'n', 'e'}));
    ASSERT_TRUE(zelktest::writeBytes(dir.file("data/m_mat0.rvmat"), {'o', 'l', 'd'}));
    osg::ref_ptr<osg::Geode> geode = zelktest::makeTriangle();
    geode->getOrCreateStateSet()->setAttribute(makeMaterial(osg::Vec4(1, 0, 0, 1)).get());
    geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(makeImage("C:\\tex\\brick.rgb")));
    ASSERT_TRUE(osgDB::writeNodeFile(*geode, dir.file("m.p3d")));
    EXPECT_EQ(zelktest::readBytes(dir.file("data/brick.tga")), (std::vector<unsigned char>{'m', 'i', 'n', 'e'}));
    const std::vector<unsigned char> material = zelktest::readBytes(dir.file("data/m_mat0.rvmat"));
    EXPECT_EQ(std::string(material.begin(), material.end()).substr(0, 10), "ambient[]=");

    const std::vector<unsigned char> model = zelktest::readBytes(dir.file("m.p3d"));
    const std::string text(model.begin(), model.end());
    EXPECT_NE(text.find(std::string("data\\brick.tga\0data\\m_mat0.rvmat\0", 33)), std::string::npos);
}
