#include "PluginTestSupport.h"

#include <plugins/FilePlugins.h>
#include <plugins/ForeignReader.h>
#include <plugins/OsgFltConvertingVisitor.h>
#include <plugins/SceneFileChain.h>

#include <support/TestSupport.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/BlendFunc>
#include <osg/Geometry>
#include <osg/CullFace>
#include <osg/LOD>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <osg/Switch>
#include <osg/TexGen>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <osgSim/DOFTransform>
#include <osgSim/LightPointNode>
#include <osgSim/Sector>
#include <osgSim/MultiSwitch>
#include <osg/TriangleFunctor>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

using namespace fltapi;

// OpenSceneGraph's PLY reader leaks its property names; nothing of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:osgdb_ply.so\n";
}

namespace {

osg::ref_ptr<FltFile> convert(osg::Node* scene, const std::string& name = "scene.osgt")
{
    osg::ref_ptr<FltFile> file = new FltFile;
    OsgFltConvertingVisitor visitor(file.get(), name, 0);
    scene->accept(visitor);
    visitor.createPalettes();
    return file;
}

std::vector<FaceRecord*> faces(FltFile* file)
{
    std::vector<FaceRecord*> result;
    for (Record* r : file->getHeader()->findDescendants(5, false)) result.push_back(static_cast<FaceRecord*>(r));
    return result;
}

/// The x coordinates of a face's vertices, in order (the tests number vertices by x).
std::vector<int> order(const FaceRecord* face)
{
    std::vector<int> xs;
    for (int i = 0; i < face->getNumVertices(); ++i)
        xs.push_back(static_cast<int>(getVertexCoordinates(face->getVertex(i)).x()));
    return xs;
}

osg::ref_ptr<osg::Geometry> numbered(GLenum mode, int count)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    // Every geometry lies in a plane of its own, so that its triangles are told apart.
    static int plane = 0;
    ++plane;
    for (int i = 0; i < count; ++i) vertices->push_back(osg::Vec3(i, i % 2, plane));
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(mode, 0, count));
    return geometry;
}

osg::ref_ptr<osg::Geode> geodeOf(osg::Geometry* geometry)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    return geode;
}

/// Writes the database and reads it back with OpenSceneGraph's own OpenFlight reader.
osg::ref_ptr<osg::Node> roundTrip(FltFile* file, const zelktest::TempDir& dir, const std::string& name = "out")
{
    const std::string path = dir.file(name + ".flt");
    EXPECT_TRUE(file->write(path, 1620));
    return osgDB::readRefNodeFile(path);
}

struct TriangleCollector
{
    std::set<std::array<float, 9>>* triangles = nullptr;
    void operator()(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c)
    {
        std::array<osg::Vec3, 3> corners = {a, b, c};
        std::sort(corners.begin(), corners.end());
        triangles->insert({corners[0].x(), corners[0].y(), corners[0].z(), corners[1].x(), corners[1].y(),
                           corners[1].z(), corners[2].x(), corners[2].y(), corners[2].z()});
    }
};

/// Counts what OpenSceneGraph's scene holds, class by class. Triangles are counted
/// once per corner set: the OpenFlight reader adds a reversed copy of lit two-sided faces.
struct Census : osg::NodeVisitor
{
    Census() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& g) override
    {
        osg::TriangleFunctor<TriangleCollector> functor;
        functor.triangles = &corners;
        g.accept(functor);
        triangles = static_cast<unsigned int>(corners.size());
    }
    void apply(osg::Group& g) override
    {
        if (dynamic_cast<osgSim::MultiSwitch*>(&g)) ++switches;
        traverse(g);
    }
    std::set<std::array<float, 9>> corners;
    void apply(osg::Switch& s) override { ++switches; traverse(s); }
    void apply(osg::LOD& l) override { ++lods; traverse(l); }
    void apply(osg::Transform& t) override
    {
        if (dynamic_cast<osgSim::DOFTransform*>(&t)) ++dofs;
        else ++transforms;
        traverse(t);
    }
    void apply(osg::Node& n) override
    {
        if (dynamic_cast<osgSim::LightPointNode*>(&n)) ++lightPoints;
        traverse(n);
    }
    unsigned int triangles = 0, switches = 0, lods = 0, transforms = 0, dofs = 0, lightPoints = 0;
};

} // namespace

TEST(ConvertingVisitor, StripsFansAndQuadStripsGiveTheirVertexOrders)
{
    struct Case
    {
        GLenum mode;
        int count;
        std::vector<std::vector<int>> faces;
    } cases[] = {
        {GL_TRIANGLE_STRIP, 5, {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}}},
        {GL_TRIANGLE_FAN, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {GL_QUAD_STRIP, 6, {{1, 0, 2, 3}, {3, 2, 4, 5}}},
        {GL_TRIANGLES, 6, {{0, 1, 2}, {3, 4, 5}}},
        {GL_QUAD_STRIP, 5, {{1, 0, 2, 3}}}, // an odd last vertex makes no face
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<FltFile> file = convert(geodeOf(numbered(c.mode, c.count).get()).get());
        std::vector<std::vector<int>> got;
        for (FaceRecord* face : faces(file.get())) got.push_back(order(face));
        EXPECT_EQ(got, c.faces) << "mode " << c.mode;
    }
}

TEST(ConvertingVisitor, LengthsLinesAndPointsMakeTheirPrimitives)
{
    osg::ref_ptr<osg::Geometry> polygon = numbered(GL_POLYGON, 7);
    polygon->removePrimitiveSet(0);
    osg::ref_ptr<osg::DrawArrayLengths> lengths = new osg::DrawArrayLengths(GL_POLYGON, 0);
    lengths->push_back(4);
    lengths->push_back(3);
    polygon->addPrimitiveSet(lengths.get());
    osg::ref_ptr<osg::Geode> geode = geodeOf(polygon.get());
    geode->addDrawable(numbered(GL_LINES, 2).get());
    geode->addDrawable(numbered(GL_LINE_STRIP, 3).get());
    geode->addDrawable(numbered(GL_LINE_LOOP, 3).get());
    osg::ref_ptr<FltFile> file = convert(geode.get());
    std::vector<FaceRecord*> all = faces(file.get());
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0]->getNumVertices(), 4);
    EXPECT_EQ(all[1]->getNumVertices(), 3);
    EXPECT_EQ(all[2]->getField<uint8_t>(18), 3);
    EXPECT_EQ(all[3]->getField<uint8_t>(18), 3);
    EXPECT_EQ(all[4]->getField<uint8_t>(18), 2);
    EXPECT_EQ(all[0]->getField<uint8_t>(18), 1); // no culling: drawn two-sided
}

TEST(ConvertingVisitor, ForeignArrayTypesAreConvertedOrSkippedNeverOverrun)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3dArray> vertices = new osg::Vec3dArray;
    vertices->push_back(osg::Vec3d(1.5, 0, 0));
    vertices->push_back(osg::Vec3d(2.5, 0, 0));
    vertices->push_back(osg::Vec3d(3.5, 1, 0));
    geometry->setVertexArray(vertices.get());
    // Colours of three components, only one of them; texture coordinates of doubles.
    osg::ref_ptr<osg::Vec3Array> colors = new osg::Vec3Array;
    colors->push_back(osg::Vec3(1, 0, 0));
    geometry->setColorArray(colors.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Vec2dArray> uvs = new osg::Vec2dArray;
    uvs->push_back(osg::Vec2d(0.25, 0.5));
    geometry->setTexCoordArray(0, uvs.get());
    osg::ref_ptr<osg::DrawElementsUInt> indices = new osg::DrawElementsUInt(GL_TRIANGLES);
    for (unsigned int i : {0u, 1u, 2u, 0u, 1u, 99u}) indices->push_back(i); // 99 lies past the arrays
    geometry->addPrimitiveSet(indices.get());
    osg::ref_ptr<FltFile> file = convert(geodeOf(geometry.get()).get());
    std::vector<FaceRecord*> all = faces(file.get());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_DOUBLE_EQ(getVertexCoordinates(all[0]->getVertex(0)).x(), 1.5);
    const PackedColor first = getVertexPackedColor(all[0]->getVertex(0));
    EXPECT_EQ(first.r, 255);
    EXPECT_EQ(first.g, 0);
    const PackedColor second = getVertexPackedColor(all[0]->getVertex(1));
    EXPECT_EQ(second.g, 255); // no colour of its own: white
    // The second triangle lost its unreadable corner.
    EXPECT_EQ(all[1]->getNumVertices(), 2);
}

TEST(ConvertingVisitor, ColoursTransparencyMaterialsAndTexturesFillPalettesAndFields)
{
    osg::ref_ptr<osg::Geometry> geometry = numbered(GL_TRIANGLES, 3);
    osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array;
    colors->push_back(osg::Vec4(1, 0, 0, 0.5f));
    geometry->setColorArray(colors.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array(3);
    geometry->setTexCoordArray(0, uvs.get());
    geometry->setTexCoordArray(1, uvs.get());
    osg::StateSet* s = geometry->getOrCreateStateSet();
    osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->setFileName("/data/brick.rgb");
    texture->setImage(image.get());
    s->setTextureAttributeAndModes(0, texture.get());
    osg::ref_ptr<osg::Texture2D> other = new osg::Texture2D;
    other->setName("/data/brick.rgb"); // same name: the same palette entry
    s->setTextureAttributeAndModes(1, other.get());
    osg::ref_ptr<osg::TexGen> sphere = new osg::TexGen;
    sphere->setMode(osg::TexGen::SPHERE_MAP);
    s->setTextureAttributeAndModes(1, sphere.get());
    osg::ref_ptr<osg::Material> material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.2f, 0.4f, 0.6f, 0.75f));
    material->setShininess(osg::Material::FRONT_AND_BACK, 20);
    s->setAttribute(material.get());
    s->setMode(GL_COLOR_MATERIAL, osg::StateAttribute::OFF);

    osg::ref_ptr<FltFile> file = convert(geodeOf(geometry.get()).get());
    std::vector<FaceRecord*> all = faces(file.get());
    ASSERT_EQ(all.size(), 1u);
    FaceRecord* face = all[0];
    EXPECT_EQ(face->getField<uint8_t>(59), 255); // red
    EXPECT_EQ(face->getField<uint8_t>(56), 255); // alpha
    EXPECT_EQ(face->getField<uint16_t>(40), 32768);
    EXPECT_TRUE(face->getField<uint32_t>(44) & 0x10000000u);
    EXPECT_EQ(face->getField<int16_t>(28), 0);
    EXPECT_EQ(face->getLayerTextureIndex(1), 0);
    EXPECT_EQ(face->getTextureMappingIndex(1), 0);
    EXPECT_EQ(face->getMaterialIndex(), 0);

    ASSERT_EQ(file->getTexturePalettes().size(), 1u);
    EXPECT_EQ(file->getTexturePalettes()[0]->getFilename(), "/data/brick.rgb");
    ASSERT_EQ(file->getTextureMappingPalettes().size(), 1u);
    EXPECT_EQ(file->getTextureMappingPalettes()[0]->getType(), 6);
    ASSERT_EQ(file->getMaterialPalettes().size(), 1u);
    MaterialPaletteRecord* m = file->getMaterialPalettes()[0];
    EXPECT_FLOAT_EQ(m->getField<float>(40), 0.4f);
    EXPECT_FLOAT_EQ(m->getShininess(), 20.0f);
    EXPECT_FLOAT_EQ(m->getAlpha(), 0.75f);
    // The mapping record follows the colour palette.
    Record* colors32 = file->getHeader()->getFirstChildWithOpcode(32);
    EXPECT_EQ(file->getHeader()->getChild(colors32->getPosition() + 1)->getOpcode(), 112);
}

TEST(ConvertingVisitor, ColourMaterialLeavesTheScenesSharedMaterialAlone)
{
    osg::ref_ptr<osg::Material> shared = new osg::Material;
    shared->setColorMode(osg::Material::DIFFUSE);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->getOrCreateStateSet()->setAttribute(shared.get());
    // Through the list: OpenSceneGraph's setMode refuses the mode that the material owns.
    geode->getOrCreateStateSet()->getModeList()[GL_COLOR_MATERIAL] = osg::StateAttribute::ON;
    osg::ref_ptr<osg::Geometry> red = numbered(GL_TRIANGLES, 3);
    osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array;
    colors->push_back(osg::Vec4(1, 0, 0, 1));
    red->setColorArray(colors.get(), osg::Array::BIND_OVERALL);
    geode->addDrawable(red.get());
    geode->addDrawable(numbered(GL_TRIANGLES, 3).get());
    const osg::Vec4 before = shared->getDiffuse(osg::Material::FRONT);
    osg::ref_ptr<FltFile> file = convert(geode.get());
    EXPECT_EQ(shared->getDiffuse(osg::Material::FRONT), before);
    std::vector<FaceRecord*> all = faces(file.get());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0]->getMaterialIndex(), all[1]->getMaterialIndex());
    EXPECT_EQ(all[0]->getField<uint8_t>(58), 255); // colour went into the material: face white
}

TEST(ConvertingVisitor, SwitchLodAndTransformNodesBecomeTheirRecords)
{
    osg::ref_ptr<osg::Switch> sw = new osg::Switch;
    for (int i = 0; i < 3; ++i) sw->addChild(geodeOf(numbered(GL_TRIANGLES, 3).get()).get(), i != 1);
    osg::ref_ptr<osg::LOD> lod = new osg::LOD;
    lod->addChild(geodeOf(numbered(GL_TRIANGLES, 3).get()).get(), 0, 100);
    lod->addChild(geodeOf(numbered(GL_TRIANGLES, 3).get()).get(), 100, 500);
    lod->addChild(geodeOf(numbered(GL_TRIANGLES, 3).get()).get()); // no range
    osg::LOD::RangeList ranges = lod->getRangeList();
    ranges.resize(2); // more children than ranges
    lod->setRangeList(ranges);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrix::translate(1, 2, 3));
    transform->addChild(sw.get());
    transform->addChild(lod.get());

    osg::ref_ptr<FltFile> file = convert(transform.get());
    std::vector<Record*> switches = file->getHeader()->findDescendants(96, false);
    ASSERT_EQ(switches.size(), 1u);
    SwitchRecord* record = static_cast<SwitchRecord*>(switches[0]);
    EXPECT_TRUE(record->getMaskBit(0, 0));
    EXPECT_FALSE(record->getMaskBit(0, 1));
    EXPECT_TRUE(record->getMaskBit(0, 2));
    std::vector<Record*> lods = file->getHeader()->findDescendants(73, false);
    ASSERT_EQ(lods.size(), 3u);
    EXPECT_DOUBLE_EQ(static_cast<LodRecord*>(lods[1])->getSwitchInDistance(), 500);
    EXPECT_DOUBLE_EQ(static_cast<LodRecord*>(lods[1])->getSwitchOutDistance(), 100);
    Record* matrix = file->getHeader()->getFirstPrimaryChild()->getFirstChildWithOpcode(49);
    ASSERT_TRUE(matrix);
    EXPECT_FLOAT_EQ(matrix->getField<float>(4 + 4 * 13), 2.0f);
}

TEST(ConvertingVisitor, DofAndLightPointsConvert)
{
    osg::ref_ptr<osgSim::DOFTransform> dof = new osgSim::DOFTransform;
    dof->setMinHPR(osg::Vec3(osg::PI_2, 0, 0));
    dof->setInversePutMatrix(osg::Matrix::scale(2, 2, 2) * osg::Matrix::translate(5, 0, 0));
    dof->addChild(geodeOf(numbered(GL_TRIANGLES, 3).get()).get());
    osg::ref_ptr<FltFile> file = convert(dof.get());
    std::vector<Record*> dofs = file->getHeader()->findDescendants(14, false);
    ASSERT_EQ(dofs.size(), 1u);
    DofRecord* record = static_cast<DofRecord*>(dofs[0]);
    EXPECT_NEAR(record->getField<double>(248), 90.0, 1e-4);
    EXPECT_NEAR((record->getPointOnXAxis() - record->getOrigin()).length(), 1.0, 1e-6);

    osg::ref_ptr<osgSim::LightPointNode> node = new osgSim::LightPointNode;
    osgSim::LightPoint point;
    point._color = osg::Vec4(1, 0.5f, 0, 1);
    point._intensity = 3;
    point._sector = new osgSim::AzimSector(-0.5f, 0.5f, 0.1f);
    node->addLightPoint(point);
    node->addLightPoint(osgSim::LightPoint(osg::Vec3(1, 0, 0), osg::Vec4(1, 1, 1, 1)));
    file = convert(node.get());
    std::vector<Record*> points = file->getHeader()->findDescendants(111, false);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->getField<int32_t>(96), 1);
    EXPECT_NEAR(points[0]->getField<float>(100), 57.29578f, 1e-3);
    EXPECT_FLOAT_EQ(points[0]->getField<float>(24), 3.0f);
}

TEST(ConvertingVisitor, PagedAndProxyNamesAreReadOnlyAsModels)
{
    zelktest::TempDir dir;
    const std::string marker = dir.file("ran");
    { std::ofstream(dir.file("evil.lua")) << "io.open('" << marker << "', 'w'):close()\n"; }
    osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
    paged->setFileName(0, dir.file("evil.lua"));
    paged->setRange(0, 0, 100);
    paged->setFileName(1, "http://example.invalid/tile.osgt");
    paged->setRange(1, 100, 200);
    zelktest::WarningCapture capture;
    osg::ref_ptr<FltFile> file = convert(paged.get());
    EXPECT_FALSE(std::ifstream(marker).good());
    EXPECT_EQ(file->getHeader()->findDescendants(73, false).size(), 2u);
    EXPECT_TRUE(capture.contains("evil.lua"));
    EXPECT_TRUE(capture.contains("http://example.invalid"));
}

// Scene files that name themselves, directly or through other files, as paged
// children or as proxies (which OpenSceneGraph's reader loads while it reads):
// each is read once, the file that leads back is named in a warning, and a chain
// of distinct files stops at a bounded depth.
TEST(ConvertingVisitor, ScenesThatNameThemselvesImportWithAWarning)
{
    zelk::registerFilePlugins();
    const int deep = zelk::SceneFileChain::maxDepth + 8;
    std::vector<std::string> chain;
    for (int i = 0; i < deep; ++i) chain.push_back("f" + std::to_string(i) + ".osgt");
    chain.push_back("");
    struct Case
    {
        bool proxy;
        std::vector<std::string> files; // each names the next, the last the first; "" names nothing
        std::string warning;
        size_t lodRecords;
        size_t externals;
    } cases[] = {
        {false, {"self.osgt"}, "self.osgt leads back to a file that is being read", 1, 0},
        {false, {"a.osgt", "b.osgt"}, "a.osgt leads back to a file that is being read", 2, 0},
        {true, {"self.osgt"}, "Scene file self.osgt leads back to a file that is being read", 0, 1},
        {true, {"a.osgt", "b.osgt"}, "Scene file a.osgt leads back to a file that is being read", 0, 1},
        {false, chain, "f" + std::to_string(zelk::SceneFileChain::maxDepth) + ".osgt is nested too deeply",
         size_t(zelk::SceneFileChain::maxDepth), 0},
    };
    for (const Case& c : cases)
    {
        zelktest::TempDir dir;
        for (size_t i = 0; i < c.files.size(); ++i)
        {
            if (c.files[i].empty()) continue;
            const std::string& named = c.files[(i + 1) % c.files.size()];
            osg::ref_ptr<osg::Group> root = new osg::Group;
            root->addChild(zelktest::makeTriangle().get());
            if (c.proxy)
            {
                osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
                proxy->setFileName(0, named);
                root->addChild(proxy.get());
            }
            else if (!named.empty())
            {
                osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
                paged->setFileName(0, named);
                paged->setRange(0, 0, 100);
                root->addChild(paged.get());
            }
            ASSERT_TRUE(osgDB::writeNodeFile(*root, dir.file(c.files[i])));
        }
        zelktest::WarningCapture capture;
        const std::string path = dir.file(c.files[0]);
        osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
        ASSERT_TRUE(scene.valid()) << path;
        osg::ref_ptr<FltFile> file = convert(scene.get(), path);
        EXPECT_EQ(file->getHeader()->findDescendants(73, false).size(), c.lodRecords) << path;
        EXPECT_EQ(file->getHeader()->findDescendants(63, false).size(), c.externals) << path;
        ASSERT_EQ(capture.warnings.size(), 1u) << path;
        EXPECT_TRUE(capture.contains(c.warning)) << capture.warnings[0];
    }
}

TEST(ConvertingVisitor, SceneWithSwitchLodTransformDofAndLightPointsSurvivesOpenFlight)
{
    zelktest::TempDir dir;
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Switch> sw = new osg::Switch;
    sw->addChild(geodeOf(numbered(GL_TRIANGLES, 6).get()).get(), true);
    sw->addChild(geodeOf(numbered(GL_TRIANGLE_STRIP, 5).get()).get(), false);
    osg::ref_ptr<osg::LOD> lod = new osg::LOD;
    lod->addChild(geodeOf(numbered(GL_QUADS, 4).get()).get(), 0, 50);
    lod->addChild(geodeOf(numbered(GL_TRIANGLE_FAN, 4).get()).get(), 50, 100);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrix::translate(1, 2, 3));
    transform->addChild(lod.get());
    osg::ref_ptr<osgSim::DOFTransform> dof = new osgSim::DOFTransform;
    dof->addChild(geodeOf(numbered(GL_TRIANGLES, 3).get()).get());
    osg::ref_ptr<osgSim::LightPointNode> lights = new osgSim::LightPointNode;
    lights->addLightPoint(osgSim::LightPoint(osg::Vec3(0, 0, 5), osg::Vec4(1, 0, 0, 1)));
    root->addChild(sw.get());
    root->addChild(transform.get());
    root->addChild(dof.get());
    root->addChild(lights.get());
    // Through OpenSceneGraph's native format, as a modeller's file would come.
    const std::string source = dir.file("scene.osgt");
    ASSERT_TRUE(osgDB::writeNodeFile(*root, source));
    osg::ref_ptr<osg::Node> read = osgDB::readRefNodeFile(source);
    ASSERT_TRUE(read.valid());

    osg::ref_ptr<FltFile> file = convert(read.get(), source);
    osg::ref_ptr<osg::Node> back = roundTrip(file.get(), dir);
    ASSERT_TRUE(back.valid());
    Census census;
    back->accept(census);
    EXPECT_EQ(census.triangles, 2u + 3u + 2u + 2u + 1u);
    EXPECT_EQ(census.switches, 1u);
    EXPECT_EQ(census.lods, 2u); // the reader makes one LOD node per LOD record
    EXPECT_EQ(census.transforms, 1u);
    EXPECT_EQ(census.dofs, 1u);
    EXPECT_EQ(census.lightPoints, 1u);
}

TEST(ConvertingVisitor, ObjStlPlyAnd3dsFilesConvertWithTheirTriangles)
{
    zelktest::TempDir dir;
    // A 2 x 2 checker image for the OBJ's material.
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + 12, 200);
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("checker.png")));
    std::ofstream(dir.file("quad.mtl")) << "newmtl tile\nKd 0.5 0.5 0.5\nmap_Kd checker.png\n";
    std::ofstream(dir.file("quad.obj")) << "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tile\n"
                                           "f 1/1 2/2 3/3 4/4\n";
    std::ofstream(dir.file("tri.stl")) << "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                          "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    std::ofstream(dir.file("tri.ply")) << "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                                          "property float y\nproperty float z\nelement face 2\n"
                                          "property list uchar int vertex_indices\nend_header\n"
                                          "0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n";
    {
        osg::ref_ptr<osg::Node> forThreeDs = geodeOf(numbered(GL_TRIANGLES, 6).get());
        ASSERT_TRUE(osgDB::writeNodeFile(*forThreeDs, dir.file("two.3ds")));
    }
    struct Case
    {
        const char* name;
        unsigned int triangles;
    } cases[] = {{"quad.obj", 2}, {"tri.stl", 1}, {"tri.ply", 2}, {"two.3ds", 2}};
    for (const Case& c : cases)
    {
        const std::string path = dir.file(c.name);
        osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
        ASSERT_TRUE(scene.valid()) << c.name;
        Census before;
        scene->accept(before);
        osg::ref_ptr<FltFile> file = convert(scene.get(), path);
        if (std::string(c.name) == "quad.obj")
        {
            ASSERT_EQ(file->getTexturePalettes().size(), 1u);
            EXPECT_NE(file->getTexturePalettes()[0]->getFilename().find("checker.png"), std::string::npos);
            EXPECT_FALSE(file->getMaterialPalettes().empty());
        }
        osg::ref_ptr<osg::Node> back = roundTrip(file.get(), dir, c.name);
        ASSERT_TRUE(back.valid()) << c.name;
        Census after;
        back->accept(after);
        EXPECT_EQ(before.triangles, c.triangles) << c.name;
        EXPECT_EQ(after.triangles, c.triangles) << c.name;
    }
}

// An import reads the scene in the helper process and gets it back through
// OpenSceneGraph's native format: every kind of node and state the converter takes
// must come back so that the database is the one the scene itself gives.
TEST(ConvertingVisitor, SceneFromTheReaderHelperConvertsAsTheSceneItself)
{
    zelktest::TempDir dir;
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->setName("root");
    root->addDescription("made by hand");
    osg::ref_ptr<osg::Switch> sw = new osg::Switch;
    sw->addChild(geodeOf(numbered(GL_TRIANGLES, 6).get()).get(), true);
    sw->addChild(geodeOf(numbered(GL_TRIANGLE_STRIP, 5).get()).get(), false);
    osg::ref_ptr<osgSim::MultiSwitch> multi = new osgSim::MultiSwitch;
    multi->addChild(geodeOf(numbered(GL_QUADS, 4).get()).get());
    multi->setValue(1, 0, true);
    osg::ref_ptr<osg::LOD> lod = new osg::LOD;
    lod->addChild(geodeOf(numbered(GL_TRIANGLE_FAN, 4).get()).get(), 0, 50);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrix::translate(1, 2, 3));
    transform->addChild(lod.get());
    osg::ref_ptr<osgSim::DOFTransform> dof = new osgSim::DOFTransform;
    dof->setMinHPR(osg::Vec3(osg::PI_2, 0, 0));
    dof->addChild(geodeOf(numbered(GL_TRIANGLES, 3).get()).get());
    osg::ref_ptr<osgSim::LightPointNode> lights = new osgSim::LightPointNode;
    osgSim::LightPoint point(osg::Vec3(0, 0, 5), osg::Vec4(1, 0, 0, 1));
    point._sector = new osgSim::ConeSector(osg::Vec3(0, 1, 0), 0.3f, 0.1f);
    point._blinkSequence = new osgSim::BlinkSequence;
    point._blinkSequence->addPulse(0.5, osg::Vec4(1, 1, 1, 1));
    point._blinkSequence->addPulse(0.5, osg::Vec4(0, 0, 0, 0));
    lights->addLightPoint(point);
    // A textured, lit quad whose image lives only inside the scene file.
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 5);
    image->setFileName("inside.png");
    image->setWriteHint(osg::Image::STORE_INLINE);
    osg::ref_ptr<osg::Geometry> quad = osg::createTexturedQuadGeometry(osg::Vec3(), osg::X_AXIS, osg::Y_AXIS);
    quad->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(image.get()));
    osg::ref_ptr<osg::Material> material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.2f, 0.4f, 0.6f, 1));
    quad->getStateSet()->setAttributeAndModes(material.get());
    osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
    proxy->setFileName(0, "other.flt");
    for (osg::Node* child : std::vector<osg::Node*>{sw.get(), multi.get(), transform.get(), dof.get(), lights.get(),
                                                    proxy.get()})
        root->addChild(child);
    root->addChild(geodeOf(quad.get()).get());
    const std::string source = dir.file("scene.osgb");
    ASSERT_TRUE(osgDB::writeNodeFile(*root, source));

    osg::ref_ptr<osg::Node> here = osgDB::readRefNodeFile(source);
    std::string failure;
    osg::ref_ptr<osg::Node> there = zelk::readForeignNode(source, nullptr, {}, nullptr, failure);
    ASSERT_TRUE(here.valid());
    ASSERT_TRUE(there.valid()) << failure;
    osg::ref_ptr<FltFile> expected = convert(here.get(), source);
    osg::ref_ptr<FltFile> got = convert(there.get(), source);
    ASSERT_TRUE(expected->write(dir.file("expected.flt"), 1620));
    ASSERT_TRUE(got->write(dir.file("got.flt"), 1620));
    std::vector<unsigned char> a = zelktest::readBytes(dir.file("expected.flt"));
    std::vector<unsigned char> b = zelktest::readBytes(dir.file("got.flt"));
    ASSERT_GT(a.size(), 52u);
    ASSERT_EQ(a.size(), b.size());
    // The header's time of the last revision is the time of writing.
    std::fill(a.begin() + 20, a.begin() + 52, 0);
    std::fill(b.begin() + 20, b.begin() + 52, 0);
    EXPECT_TRUE(a == b);
    // What the converter keeps only by reference came back as well.
    ASSERT_EQ(got->getTexturePalettes().size(), 1u);
    EXPECT_NE(got->getTexturePalettes()[0]->getFilename().find("inside.png"), std::string::npos);
    EXPECT_EQ(got->getHeader()->findDescendants(63, false).size(), 1u);
    EXPECT_EQ(got->getHeader()->findDescendants(111, false).size(), 1u);
}
