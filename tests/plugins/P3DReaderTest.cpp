#include "PluginTestSupport.h"

#include <plugins/FilePlugins.h>
#include <plugins/ReaderWriterP3D.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <osg/CullFace>
#include <osg/LOD>
#include <osg/Material>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using zelktest::MlodBuilder;

namespace {

typedef osgDB::ReaderWriter::ReadResult ReadResult;

ReadResult readBytes(const std::vector<unsigned char>& bytes, const osgDB::Options* options = nullptr)
{
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return ReaderWriterP3D().readNode(in, options);
}

MlodBuilder::Lod triangleLod(float resolution, const std::string& texture = "", const std::string& material = "")
{
    MlodBuilder::Lod lod;
    lod.points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    lod.normals = {{0, -1, 0}};
    lod.faces.push_back({3, {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}}, texture, material});
    lod.resolution = resolution;
    return lod;
}

osg::Geometry* geometryOf(osg::Node* node)
{
    osg::Geode* geode = node ? node->asGeode() : nullptr;
    return geode && geode->getNumDrawables() ? geode->getDrawable(0)->asGeometry() : nullptr;
}

} // namespace

TEST(P3DReader, RegisteredReaderHandlesP3DFiles)
{
    zelk::registerFilePlugins();
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("p3d");
    ASSERT_NE(rw, nullptr);
    EXPECT_STREQ(rw->className(), "P3D Model Reader/Writer");

    zelktest::TempDir dir;
    MlodBuilder file;
    file.lods = {triangleLod(1.9f)};
    ASSERT_TRUE(zelktest::writeBytes(dir.file("x.P3D"), file.bytes()));
    osg::ref_ptr<osg::LOD> lod = dynamic_cast<osg::LOD*>(osgDB::readNodeFile(dir.file("x.P3D")));
    ASSERT_TRUE(lod.valid());
    ASSERT_EQ(lod->getNumChildren(), 1u);
    EXPECT_FLOAT_EQ(lod->getMaxRange(0), 100.0f);
}

// Only a regular file is read: the reader never waits on a FIFO nor reads a device.
TEST(P3DReader, SpecialFilesAreRefusedUnread)
{
    zelktest::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.p3d").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.p3d").c_str()), 0);
    for (const char* name : {"fifo.p3d", "zero.p3d"})
    {
        const ReadResult result = ReaderWriterP3D().readNode(dir.file(name));
        EXPECT_EQ(result.message(), "P3D file " + dir.file(name) + " cannot be read: not a regular file.");
    }
}

TEST(P3DReader, LodRangesFollowTheResolutions)
{
    struct Case
    {
        std::vector<float> resolutions;
        std::vector<std::pair<float, float>> ranges;
    } cases[] = {
        {{999.99f}, {{0.0f, 999.99f / 0.019f}}},
        {{1.0f, 2.0f}, {{0.0f, 1.0f / 0.019f}, {1.0f / 0.019f, 2.0f / 0.019f}}},
        {{2.0f, 1.0f}, {{0.0f, 1.0f / 0.019f}, {1.0f / 0.019f, 2.0f / 0.019f}}},
        {{1.0f, 1.0f}, {{0.0f, 1.0f / 0.019f}, {0.0f, 1.0f / 0.019f}}},
        {{10000.0f, 1.0f}, {{0.0f, 1.0f / 0.019f}}},
        {{}, {}},
    };
    for (const Case& c : cases)
    {
        MlodBuilder file;
        for (float r : c.resolutions) file.lods.push_back(triangleLod(r));
        ReadResult result = readBytes(file.bytes());
        ASSERT_EQ(result.status(), ReadResult::FILE_LOADED);
        osg::ref_ptr<osg::LOD> lod = dynamic_cast<osg::LOD*>(result.getNode());
        ASSERT_TRUE(lod.valid());
        ASSERT_EQ(lod->getNumChildren(), c.ranges.size());
        for (size_t i = 0; i < c.ranges.size(); ++i)
        {
            EXPECT_FLOAT_EQ(lod->getMinRange(i), c.ranges[i].first);
            EXPECT_FLOAT_EQ(lod->getMaxRange(i), c.ranges[i].second);
        }
        const osg::CullFace* cull =
            dynamic_cast<const osg::CullFace*>(lod->getStateSet()->getAttribute(osg::StateAttribute::CULLFACE));
        ASSERT_NE(cull, nullptr);
        EXPECT_EQ(cull->getMode(), osg::CullFace::BACK);
    }
}

TEST(P3DReader, ConvertsAxesNormalsAndTextureCoordinates)
{
    MlodBuilder file;
    MlodBuilder::Lod lod;
    lod.points = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}};
    lod.normals = {{0, 1, 0}};
    lod.faces.push_back({4, {{0, 0, 0.25f, 0.25f}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}, "", ""});
    lod.faces.push_back({3, {{3, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}}, "", ""});
    // Other tags before the end tag are skipped.
    zelktest::putString(lod.extraTags, "\x01#Mass#");
    zelktest::putU32(lod.extraTags, 4);
    zelktest::putF32(lod.extraTags, 12.5f);
    lod.resolution = 1.0f;
    file.lods = {lod};

    ReadResult result = readBytes(file.bytes());
    osg::ref_ptr<osg::LOD> root = dynamic_cast<osg::LOD*>(result.getNode());
    ASSERT_TRUE(root.valid());
    EXPECT_FLOAT_EQ(root->getMaxRange(0), 1.0f / 0.019f);
    osg::Group* group = root->getChild(0)->asGroup();
    ASSERT_EQ(group->getNumChildren(), 1u);
    EXPECT_EQ(group->getChild(0)->getStateSet(), nullptr);
    osg::Geometry* geometry = geometryOf(group->getChild(0));
    ASSERT_NE(geometry, nullptr);
    const osg::Vec3Array* v = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    const osg::Vec3Array* n = dynamic_cast<const osg::Vec3Array*>(geometry->getNormalArray());
    const osg::Vec2Array* t = dynamic_cast<const osg::Vec2Array*>(geometry->getTexCoordArray(0));
    ASSERT_EQ(v->size(), 7u);
    EXPECT_EQ((*v)[0], osg::Vec3(1, 3, 2));
    EXPECT_EQ((*n)[0], osg::Vec3(0, 0, -1));
    EXPECT_EQ((*t)[0], osg::Vec2(0.25f, 0.75f));
    EXPECT_EQ(geometry->getNormalBinding(), osg::Geometry::BIND_PER_VERTEX);
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 2u);
    const osg::DrawElementsUInt* triangles = dynamic_cast<const osg::DrawElementsUInt*>(geometry->getPrimitiveSet(0));
    const osg::DrawElementsUInt* quads = dynamic_cast<const osg::DrawElementsUInt*>(geometry->getPrimitiveSet(1));
    EXPECT_EQ(triangles->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(std::vector<GLuint>(triangles->begin(), triangles->end()), (std::vector<GLuint>{4, 5, 6}));
    EXPECT_EQ(quads->getMode(), static_cast<GLenum>(GL_QUADS));
    EXPECT_EQ(std::vector<GLuint>(quads->begin(), quads->end()), (std::vector<GLuint>{0, 1, 2, 3}));
}

TEST(P3DReader, FacesAreGroupedByTextureAndMaterial)
{
    MlodBuilder file;
    MlodBuilder::Lod lod = triangleLod(1.0f, "a.tga", "n.rvmat");
    lod.faces.push_back(lod.faces[0]);
    lod.faces.back().material = "m.rvmat";
    lod.faces.push_back(lod.faces[0]);
    file.lods = {lod, triangleLod(2.0f, "a.tga", "n.rvmat")};
    zelktest::WarningCapture warnings;
    osg::ref_ptr<osg::LOD> root = dynamic_cast<osg::LOD*>(readBytes(file.bytes()).getNode());
    ASSERT_TRUE(root.valid());
    ASSERT_EQ(root->getNumChildren(), 2u);
    osg::Group* first = root->getChild(0)->asGroup();
    ASSERT_EQ(first->getNumChildren(), 2u);
    // Ordered by material name: m before n; the (a, n) geode holds both of its faces.
    EXPECT_EQ(geometryOf(first->getChild(0))->getVertexArray()->getNumElements(), 3u);
    EXPECT_EQ(geometryOf(first->getChild(1))->getVertexArray()->getNumElements(), 6u);
    EXPECT_EQ(root->getChild(1)->asGroup()->getNumChildren(), 1u);
}

TEST(P3DReader, BadFacesAreSkippedWithAWarning)
{
    MlodBuilder file;
    MlodBuilder::Lod lod = triangleLod(1.0f);
    const MlodBuilder::Face good = lod.faces[0];
    MlodBuilder::Face fiveCorners = good, badPoint = good, badNormal = good, noCorners = good;
    fiveCorners.corners = 5;
    noCorners.corners = 0;
    badPoint.corner[1].point = 3;
    badNormal.corner[2].normal = 0xffffffffu;
    lod.faces = {fiveCorners, good, badPoint, noCorners, badNormal, good};
    file.lods = {lod};

    zelktest::WarningCapture warnings;
    ReadResult result = readBytes(file.bytes());
    ASSERT_EQ(result.status(), ReadResult::FILE_LOADED);
    osg::LOD* root = dynamic_cast<osg::LOD*>(result.getNode());
    osg::Geometry* geometry = geometryOf(root->getChild(0)->asGroup()->getChild(0));
    EXPECT_EQ(geometry->getVertexArray()->getNumElements(), 6u);
    EXPECT_TRUE(warnings.contains("skipped 4 bad faces")) << (warnings.warnings.empty() ? "" : warnings.warnings[0]);
    EXPECT_TRUE(warnings.contains("corner count 5"));
}

TEST(P3DReader, TexturesAndMaterialsAreFoundBesideTheModel)
{
    zelk::registerFilePlugins();
    zelktest::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("data").c_str(), 0777), 0);
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 200);
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("data/wall.tga")));
    {
        std::ofstream rvmat(dir.file("data/wall.rvmat"));
        rvmat << "diffuse[]={0.5,0.25,0.125,1};\n";
    }
    MlodBuilder file;
    file.lods = {triangleLod(1.0f, "data\\wall.tga", "data\\wall.rvmat")};
    ASSERT_TRUE(zelktest::writeBytes(dir.file("model.p3d"), file.bytes()));

    zelktest::WarningCapture warnings;
    osg::ref_ptr<osg::LOD> root = dynamic_cast<osg::LOD*>(osgDB::readNodeFile(dir.file("model.p3d")));
    ASSERT_TRUE(root.valid());
    osg::StateSet* state = root->getChild(0)->asGroup()->getChild(0)->getStateSet();
    ASSERT_NE(state, nullptr);
    const osg::Texture2D* texture =
        dynamic_cast<const osg::Texture2D*>(state->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getImage()->s(), 4);
    const osg::Material* material = dynamic_cast<const osg::Material*>(state->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getDiffuse(osg::Material::FRONT_AND_BACK), osg::Vec4(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_TRUE(warnings.warnings.empty());
}

TEST(P3DReader, NamesFromTheFileAreOpenedOnlyAsImagesAndMaterials)
{
    zelk::registerFilePlugins();
    zelktest::TempDir dir;
    // Files that exist but must never be opened by the names the model gives.
    ASSERT_TRUE(zelktest::writeBytes(dir.file("evil.lua"), {'o', 's', '.', 'e', 'x', 'i', 't', '(', '3', ')'}));
    {
        std::ofstream notRvmat(dir.file("m.txt"));
        notRvmat << "diffuse[]={1,0,0,1};\n";
    }
    struct Case
    {
        std::string texture, material;
        std::string warning;
    } cases[] = {
        {"missing.tga", "", "Failed to load texture: missing.tga"},
        {"evil.lua", "", "not an image file name"},
        {"http://example.invalid/x.png", "", "not an image file name"},
        {"x.png.py", "", "not an image file name"},
        {"", "m.txt", ""},
        {"", "evil.lua", ""},
    };
    for (const Case& c : cases)
    {
        MlodBuilder file;
        file.lods = {triangleLod(1.0f, c.texture, c.material)};
        ASSERT_TRUE(zelktest::writeBytes(dir.file("model.p3d"), file.bytes()));
        zelktest::WarningCapture warnings;
        osg::ref_ptr<osg::LOD> root = dynamic_cast<osg::LOD*>(osgDB::readNodeFile(dir.file("model.p3d")));
        ASSERT_TRUE(root.valid()) << c.texture << c.material;
        // The model comes without that texture or material.
        EXPECT_EQ(root->getChild(0)->asGroup()->getChild(0)->getStateSet(), nullptr) << c.texture << c.material;
        if (!c.warning.empty())
        {
            EXPECT_TRUE(warnings.contains(c.warning)) << c.texture;
        }
    }
}

TEST(P3DReader, TruncatedFilesEndWithAnError)
{
    MlodBuilder file;
    file.lods = {triangleLod(1.0f, "a.tga", "m.rvmat"), triangleLod(2.0f)};
    const std::vector<unsigned char> bytes = file.bytes();
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        const std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + size);
        EXPECT_EQ(readBytes(prefix).status(), ReadResult::ERROR_IN_READING_FILE) << size << " bytes";
    }
    zelktest::WarningCapture warnings; // the full file names textures that are not there
    EXPECT_EQ(readBytes(bytes).status(), ReadResult::FILE_LOADED);
}

TEST(P3DReader, CountsBeyondTheFileEndWithAnError)
{
    MlodBuilder file;
    file.lods = {triangleLod(1.0f)};
    const std::vector<unsigned char> bytes = file.bytes();
    // Offsets of the LOD count and of the point, normal and face counts.
    for (size_t offset : {8u, 24u, 28u, 32u})
    {
        std::vector<unsigned char> bad = bytes;
        bad[offset] = bad[offset + 1] = bad[offset + 2] = bad[offset + 3] = 0xff;
        EXPECT_EQ(readBytes(bad).status(), ReadResult::ERROR_IN_READING_FILE) << offset;
    }
}

TEST(P3DReader, FuzzedFilesNeverCrash)
{
    MlodBuilder file;
    MlodBuilder::Lod quadLod = triangleLod(2.0f, "a.tga", "m.rvmat");
    quadLod.points.push_back({1, 1, 1});
    quadLod.faces.push_back({4, {{0, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}, {2, 0, 0, 0}}, "", ""});
    file.lods = {triangleLod(1.0f), quadLod};
    const std::vector<unsigned char> bytes = file.bytes();

    zelktest::WarningCapture warnings;
    std::mt19937 random(20240611u);
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        std::vector<unsigned char> fuzzed = bytes;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i)
        {
            unsigned char& b = fuzzed[random() % fuzzed.size()];
            b = (random() % 4 == 0) ? static_cast<unsigned char>(0xff) : static_cast<unsigned char>(random());
        }
        if (random() % 2 == 0) fuzzed.resize(random() % fuzzed.size());
        const ReadResult result = readBytes(fuzzed);
        EXPECT_TRUE(result.status() == ReadResult::FILE_LOADED ||
                    result.status() == ReadResult::ERROR_IN_READING_FILE)
            << "iteration " << iteration;
    }
}
