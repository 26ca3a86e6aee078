#include "FltTestUtil.h"
#include "VertexTestUtil.h"

#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexPaletteVisitors.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/FltVertex.h>

#include <support/TestSupport.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <osg/Texture2D>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cfloat>
#include <cmath>
#include <set>

using namespace fltapi;
using namespace flttest;

namespace {

/// A triangle (or any polygon) of plain vertices in a test database.
struct FaceFixture
{
    TestDatabase db;
    VertexListRecord* list;
    FaceRecord* face;

    explicit FaceFixture(const std::vector<osg::Vec3d>& points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, int opcode = 68)
    {
        std::vector<Record*> vertices;
        for (const osg::Vec3d& p : points) vertices.push_back(db.vertex(opcode, p));
        list = db.face(vertices);
        face = static_cast<FaceRecord*>(list->getParent());
    }

    TextureMappingPaletteRecord* addMapping(int index, int type) { return db.addMapping(index, type); }
};

std::vector<osg::Vec2f> uvs(std::initializer_list<osg::Vec2f> list) { return list; }

} // namespace

// Setting and removing layers creates, grows and removes both records, as a
// modeller adding and removing textures on layers 2 and 1 expects.
TEST(TextureLayers, SetAndRemoveLayers)
{
    FaceFixture f;
    f.face->setLayerTextureIndex(2, 5);
    MultiTextureRecord* multi = f.face->getMultiTexture();
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->getDataLength(), 16u);
    EXPECT_EQ(multi->getMask(), 0x40000000u);
    EXPECT_EQ(multi->getField<uint16_t>(8), 5);
    EXPECT_EQ(multi->getField<uint16_t>(10), 0);
    EXPECT_EQ(multi->getField<uint16_t>(12), 0xFFFF);
    EXPECT_EQ(multi->getField<uint16_t>(14), 0);
    UVListRecord* uvList = f.face->getUvList();
    ASSERT_TRUE(uvList);
    EXPECT_EQ(uvList->getDataLength(), 32u);
    EXPECT_EQ(uvList->getMask(), 0x40000000u);
    EXPECT_EQ(uvList->getLayerUvs(2), uvs({{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(f.face->getTextureMappingIndex(2), -1);

    f.face->setLayerTextureIndex(1, 7);
    multi = f.face->getMultiTexture();
    EXPECT_EQ(multi->getDataLength(), 24u);
    EXPECT_EQ(multi->getLayers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(multi->getField<uint16_t>(8), 7);
    EXPECT_EQ(multi->getField<uint16_t>(16), 5);
    uvList = f.face->getUvList();
    EXPECT_EQ(uvList->getDataLength(), 8u + 8 * 3 * 2);
    // Interleaved vertex by vertex, layer 1 first.
    EXPECT_EQ(uvList->getAllUvs(), uvs({{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}}));

    EXPECT_EQ(f.face->getLayerTextureData(4), 0);
    EXPECT_EQ(f.face->getLayerTextureIndex(4), -1);
    f.face->setLayerEffect(1, 0x10000);
    EXPECT_EQ(f.face->getLayerTextureEffect(1), 0);
    f.face->setLayerEffect(1, 3);
    EXPECT_EQ(f.face->getLayerTextureEffect(1), 3);

    f.face->setLayerTextureIndex(2, -1);
    f.face->setLayerTextureIndex(1, -1);
    EXPECT_FALSE(f.face->getMultiTexture());
    EXPECT_FALSE(f.face->getUvList());
    EXPECT_EQ(f.list->getNumChildren(), 0u);
}

TEST(TextureLayers, LayersRoundTripThroughDescriptions)
{
    FaceFixture f;
    FaceRecord::TextureLayer a, b;
    a.layer = 3;
    a.texture = 9;
    a.uvs = uvs({{0.5f, 0.5f}, {2, 0}, {0, 2}});
    a.effect = 4;
    a.data = 11;
    b.layer = 6;
    b.texture = 1;
    b.uvs = uvs({{1, 1}, {2, 2}, {3, 3}});
    f.face->setTextureLayers({b, a});
    const std::vector<FaceRecord::TextureLayer> got = f.face->getTextureLayers();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].layer, 3);
    EXPECT_EQ(got[0].texture, 9);
    EXPECT_EQ(got[0].uvs, a.uvs);
    EXPECT_EQ(got[0].effect, 4);
    EXPECT_EQ(got[0].data, 11);
    EXPECT_EQ(got[0].mapping, 0xFFFF); // the raw word of an unset mapping
    EXPECT_EQ(got[1].layer, 6);
    EXPECT_EQ(got[1].uvs, b.uvs);
    f.face->removeTextureLayers();
    EXPECT_TRUE(f.face->getTextureLayers().empty());
    EXPECT_FALSE(f.face->getUvList());
}

// Layer records are written and read back by their byte swaps; records whose counts
// do not fit their bytes are reported and read only as far as their bytes go.
TEST(TextureLayers, ByteSwapAndDamagedRecords)
{
    FaceFixture f;
    f.face->setLayerTextureIndex(1, 7);
    f.face->setLayerTextureIndex(5, 2);
    for (Record* r : std::vector<Record*>{f.face->getMultiTexture(), f.face->getUvList()})
    {
        const Bytes before = recordBytes(*r);
        r->byteSwap();
        EXPECT_EQ(be16(recordBytes(*r), 8), r->getOpcode() == 52 ? 7 : be16(recordBytes(*r), 8));
        r->byteSwap();
        EXPECT_EQ(recordBytes(*r), before);
    }

    struct Case
    {
        uint16_t opcode;
        Bytes body;
        const char* message;
    };
    const Case cases[] = {
        // Mask of three layers, one entry.
        {52, {0xE0, 0, 0, 0, 0, 7, 0, 0, 0xFF, 0xFF, 0, 0}, "3 texture layers do not fit its 16 bytes"},
        // Mask of two layers, one and a half vertices.
        {53, {0xC0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4},
         "do not hold whole vertices of 2 texture layers"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.opcode);
        CaptureHooks hooks;
        const Bytes raw = rawRecord(c.opcode, c.body);
        unsigned char* buffer = new unsigned char[raw.size()];
        std::memcpy(buffer, raw.data(), raw.size());
        const uint16_t opcode = c.opcode, length = static_cast<uint16_t>(raw.size());
        std::memcpy(buffer, &opcode, 2);
        std::memcpy(buffer + 2, &length, 2);
        osg::ref_ptr<Record> r = f.db.file->createRecordFromData(buffer);
        r->setFileOrder(true);
        r->byteSwap();
        ASSERT_EQ(hooks.warnings.size(), 1u);
        EXPECT_NE(hooks.warnings[0].find(c.message), std::string::npos) << hooks.warnings[0];
        if (auto* multi = dynamic_cast<MultiTextureRecord*>(r.get()))
        {
            EXPECT_EQ(multi->getLayers(), std::vector<int>{1});
            EXPECT_EQ(multi->getLayerTexture(2), -1);
            multi->setLayerTexture(3, -1); // rebuilt from the entries that exist
            EXPECT_EQ(multi->getDataLength(), 24u);
        }
        else
        {
            auto* uvList = static_cast<UVListRecord*>(r.get());
            EXPECT_EQ(uvList->getNumVertices(), 1);
            EXPECT_EQ(uvList->getLayerUvs(1), uvs({{1, 0}}));
        }
        // Writing back swaps only what was read and warns no more.
        r->byteSwap();
        r->byteSwap();
        EXPECT_EQ(hooks.warnings.size(), 1u);
    }
}

// A UV list with fewer coordinates than its vertex list is reported when read; the
// face reads the coordinates there are and setting a layer gives it one per vertex.
TEST(TextureLayers, ShortUvListOfAReadFace)
{
    FaceFixture f;
    f.face->setLayerTextureIndex(1, 3);
    f.face->getUvList()->setLayerUvs(1, uvs({{0.25f, 0.5f}, {1, 1}})); // two coordinates for three vertices
    zelktest::TempDir tmp;
    const std::string path = tmp.file("short.flt");
    ASSERT_TRUE(rebuildVertexPalette(*f.db.palette, *f.db.header, 1.0));
    ASSERT_TRUE(writeTree(*f.db.header, path));

    CaptureHooks hooks;
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<HeaderRecord> header = readDatabase(path, file.get(), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_NE(hooks.warnings[0].find("2 texture coordinates per layer for 3 vertices"), std::string::npos)
        << hooks.warnings[0];
    auto* palette = static_cast<VertexPaletteRecord*>(header->getFirstChildWithOpcode(67));
    resolveVertexPalette(*palette, *header);
    auto faces = header->findDescendants(5, false);
    ASSERT_EQ(faces.size(), 1u);
    auto* face = static_cast<FaceRecord*>(faces[0]);
    EXPECT_EQ(face->getLayerUvs(1), uvs({{0.25f, 0.5f}, {1, 1}}));
    osg::ref_ptr<FltVertex> third = new FltVertex;
    third->set(face->getVertexList(), 2);
    osg::Vec2f uv;
    EXPECT_FALSE(third->getTextureCoordinate(uv, 1));
    third->setTextureCoordinate(osg::Vec2f(5, 6), 1);
    EXPECT_EQ(face->getLayerUvs(1), uvs({{0.25f, 0.5f}, {1, 1}, {5, 6}}));
}

TEST(TextureLayers, FltVertexTextureCoordinates)
{
    FaceFixture f({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 71);
    osg::ref_ptr<FltVertex> v = new FltVertex;
    v->set(f.list, 1);
    osg::Vec2f uv;
    v->setTextureCoordinate(osg::Vec2f(0.5f, 0.75f), 0);
    ASSERT_TRUE(v->getTextureCoordinate(uv, 0));
    EXPECT_EQ(uv, osg::Vec2f(0.5f, 0.75f));
    EXPECT_FALSE(v->getTextureCoordinate(uv, 1));
    v->setTextureCoordinate(osg::Vec2f(2, 3), 1);
    EXPECT_EQ(f.face->getLayerUvs(1), uvs({{0, 0}, {2, 3}, {0, 0}}));
    ASSERT_TRUE(v->getTextureCoordinate(uv, 1));
    EXPECT_EQ(uv, osg::Vec2f(2, 3));
}

// A three-point put on layer 0 turns plain vertices into texture vertices with the
// projected coordinates; layer 3 without coordinates gets none, but its vertices
// still become texture vertices.
TEST(TextureMappingOfFaces, PutMappingOnLayers)
{
    FaceFixture f({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    TextureMappingPaletteRecord* put = f.addMapping(4, 1);
    put->setGeometryPoint(1, {0, 0, 0});
    put->setGeometryPoint(2, {2, 0, 0});
    put->setGeometryPoint(3, {2, 2, 0});
    put->setTexturePoint(1, {0, 0, 0});
    put->setTexturePoint(2, {1, 0, 0});
    put->setTexturePoint(3, {1, 1, 0});
    put->updateMatrices();
    f.face->setTextureMappingIndex(0, 4);
    const osg::Vec2f expected[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(f.list->getVertex(i)->getOpcode(), 71);
        const osg::Vec2f uv = static_cast<TextureVertexRecord*>(f.list->getVertex(i))->getUv();
        EXPECT_NEAR(uv.x(), expected[i].x(), 1e-6);
        EXPECT_NEAR(uv.y(), expected[i].y(), 1e-6);
    }

    FaceFixture g({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, 69);
    TextureMappingPaletteRecord* other = g.addMapping(1, 1);
    other->updateMatrices();
    g.face->mapTextureCoordinates(other, 3);
    EXPECT_TRUE(g.face->getLayerUvs(3).empty());
    EXPECT_EQ(g.list->getVertex(0)->getOpcode(), 70);

    // Layer 2 with coordinates follows its mapping through the layer operations.
    f.face->setLayerTextureIndex(2, 1);
    f.face->setTextureMappingIndex(2, 4);
    const std::vector<osg::Vec2f> layer2 = f.face->getLayerUvs(2);
    ASSERT_EQ(layer2.size(), 4u);
    EXPECT_NEAR(layer2[2].x(), 1, 1e-6);
    EXPECT_NEAR(layer2[3].y(), 1, 1e-6);

    // Moving the mapping and recomputing moves the coordinates of both layers.
    put->setGeometryPoint(2, {4, 0, 0});
    put->setGeometryPoint(3, {4, 4, 0});
    put->updateMatrices();
    put->updateTextureCoordinates();
    EXPECT_NEAR(static_cast<TextureVertexRecord*>(f.list->getVertex(2))->getUv().x(), 0.5, 1e-6);
    EXPECT_NEAR(f.face->getLayerUvs(2)[2].y(), 0.5, 1e-6);
}

// Degenerate put points and projective points at infinity never put non-finite values
// into the mapping or the vertices.
TEST(TextureMappingOfFaces, DegenerateMappingsStayFinite)
{
    FaceFixture f({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 71);
    for (int i = 0; i < 3; ++i) static_cast<TextureVertexRecord*>(f.list->getVertex(i))->setUv(0.25f, 0.5f);
    struct Case
    {
        int type;
        osg::Vec3d g[4];
    };
    const Case cases[] = {
        {1, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {}}},                // coincident
        {1, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {}}},                // collinear
        {2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},         // collinear four points
        {2, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}}},         // two pairs
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<TextureMappingPaletteRecord> m = new TextureMappingPaletteRecord;
        m->setFltFile(f.db.file.get());
        m->setType(c.type);
        for (int p = 0; p < (c.type == 1 ? 3 : 4); ++p)
        {
            m->setGeometryPoint(p + 1, c.g[p]);
            m->setTexturePoint(p + 1, osg::Vec3d(p % 2, p / 2, 0));
        }
        m->updateMatrices();
        const osg::Matrixd put = m->getPutMatrix(), stored = m->getMatrix();
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_TRUE(std::isfinite(put.ptr()[i]));
            EXPECT_TRUE(std::isfinite(stored.ptr()[i]));
        }
        f.face->mapTextureCoordinates(m.get(), 0);
        for (int i = 0; i < 3; ++i)
        {
            const osg::Vec2f uv = static_cast<TextureVertexRecord*>(f.list->getVertex(i))->getUv();
            EXPECT_TRUE(std::isfinite(uv.x()) && std::isfinite(uv.y()));
        }
    }
}

// A vertex on the axis of a spherical mapping takes the mean u of its neighbours.
TEST(TextureMappingOfFaces, SphericalPoleTakesTheMeanOfItsNeighbours)
{
    FaceFixture f({{1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
    TextureMappingPaletteRecord* sphere = f.addMapping(2, 4);
    f.face->setTextureMappingIndex(0, 2);
    const auto uvOf = [&](int i) { return static_cast<TextureVertexRecord*>(f.list->getVertex(i))->getUv(); };
    bool onAxis = false;
    const double u0 = sphere->calculateSphericalUv({1, 0, 0}, false, onAxis).x();
    const double u2 = sphere->calculateSphericalUv({0, 1, 0}, false, onAxis).x();
    EXPECT_NEAR(uvOf(1).x(), (u0 + u2) / 2, 1e-6);
    EXPECT_NEAR(uvOf(1).y(), 0, 1e-6);
    EXPECT_LT(uvOf(1).x(), FLT_MAX);

    // Every vertex on the axis: still finite.
    FaceFixture g({{0, 0, 1}, {0, 0, 2}, {0, 0, -1}});
    g.addMapping(2, 4);
    g.face->setTextureMappingIndex(0, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(static_cast<TextureVertexRecord*>(g.list->getVertex(i))->getUv().x(), FLT_MAX);
}

namespace {

/// The (position, uv) pairs of texture unit 0 of every geometry of a scene.
struct TexturedVertices : osg::NodeVisitor
{
    std::set<std::pair<std::tuple<long, long, long>, std::pair<long, long>>> keys;
    TexturedVertices() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    static long q(double v) { return std::lround(v * 1000); }
    void apply(osg::Geode& geode) override
    {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
        {
            const osg::Geometry* g = geode.getDrawable(i)->asGeometry();
            if (!g) continue;
            auto* v = dynamic_cast<const osg::Vec3Array*>(g->getVertexArray());
            auto* t = dynamic_cast<const osg::Vec2Array*>(g->getTexCoordArray(0));
            if (!v || !t || t->size() != v->size()) continue;
            for (size_t k = 0; k < v->size(); ++k)
                keys.insert({{q((*v)[k].x()), q((*v)[k].y()), q((*v)[k].z())}, {q((*t)[k].x()), q((*t)[k].y())}});
        }
    }
};

} // namespace

// The texture coordinates of the face vertices of a real model are those that
// OpenSceneGraph's reader shows.
TEST(TextureReferenceFiles, FaceUvsMatchOpenSceneGraph)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::string path = zelktest::sharedFltDir() + "/osg/lz.flt";
    osg::ref_ptr<FltFile> file = new FltFile;
    file->setFileName(path);
    bool ok = false;
    osg::ref_ptr<HeaderRecord> header = readDatabase(path, file.get(), ok);
    ASSERT_TRUE(ok);
    auto* palette = static_cast<VertexPaletteRecord*>(header->getFirstChildWithOpcode(67));
    ASSERT_TRUE(palette);
    resolveVertexPalette(*palette, *header);

    osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(path);
    ASSERT_TRUE(scene.valid());
    TexturedVertices theirs;
    scene->accept(theirs);
    ASSERT_FALSE(theirs.keys.empty());

    size_t checked = 0;
    for (Record* r : header->findDescendants(5, false))
    {
        auto* face = static_cast<FaceRecord*>(r);
        for (int32_t i = 0; i < face->getNumVertices(); ++i)
        {
            osg::ref_ptr<FltVertex> v = new FltVertex;
            v->set(face->getVertexList(), i);
            osg::Vec2f uv;
            if (!v->getTextureCoordinate(uv, 0)) continue;
            const osg::Vec3d p = v->getCoordinate();
            EXPECT_TRUE(theirs.keys.count({{TexturedVertices::q(p.x()), TexturedVertices::q(p.y()),
                                            TexturedVertices::q(p.z())},
                                           {TexturedVertices::q(uv.x()), TexturedVertices::q(uv.y())}}))
                << face->getName() << " vertex " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

// Layers written by OpenSceneGraph's OpenFlight writer (a second texture unit becomes
// layer 1) read back with the coordinates of that unit.
TEST(TextureReferenceFiles, LayersWrittenByOpenSceneGraph)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec2Array> unit0 = new osg::Vec2Array, unit1 = new osg::Vec2Array;
    for (const osg::Vec3f& p : {osg::Vec3f(0, 0, 0), osg::Vec3f(4, 0, 0), osg::Vec3f(4, 4, 0), osg::Vec3f(0, 4, 0)})
    {
        points->push_back(p);
        unit0->push_back(osg::Vec2f(p.x() / 4, p.y() / 4));
        unit1->push_back(osg::Vec2f(0.5f + p.x() * 0.625f, 0.25f + p.y() * 0.4375f));
    }
    geometry->setVertexArray(points.get());
    geometry->setTexCoordArray(0, unit0.get());
    geometry->setTexCoordArray(1, unit1.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POLYGON, 0, 4));
    osg::StateSet* state = geometry->getOrCreateStateSet();
    for (unsigned unit : {0u, 1u})
    {
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
        image->setFileName(unit == 0 ? "base.rgb" : "detail.rgb");
        osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
        state->setTextureAttributeAndModes(unit, texture.get());
    }
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    zelktest::TempDir tmp;
    const std::string path = tmp.file("layers.flt");
    {
#if defined(__SANITIZE_ADDRESS__)
        // OpenSceneGraph's OpenFlight writer never frees its export state.
        __lsan::ScopedDisabler ownLeaks;
#endif
        ASSERT_TRUE(osgDB::writeNodeFile(*geode, path));
    }

    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<HeaderRecord> header = readDatabase(path, file.get(), ok);
    ASSERT_TRUE(ok);
    resolveVertexPalette(*static_cast<VertexPaletteRecord*>(header->getFirstChildWithOpcode(67)), *header);
    const std::vector<Record*> faces = header->findDescendants(5, false);
    ASSERT_EQ(faces.size(), 1u);
    auto* face = static_cast<FaceRecord*>(faces[0]);
    ASSERT_TRUE(face->getMultiTexture());
    EXPECT_GE(face->getLayerTextureIndex(1), 0);
    const std::vector<osg::Vec2f> layer1 = face->getLayerUvs(1);
    ASSERT_EQ(layer1.size(), 4u);
    // The writer may start the polygon at another corner or reverse it: compare by vertex.
    for (int32_t i = 0; i < 4; ++i)
    {
        const osg::Vec3d p = face->getVertexCoordinates(i);
        const auto k = std::find(points->begin(), points->end(), osg::Vec3f(p)) - points->begin();
        ASSERT_LT(k, 4);
        EXPECT_EQ(layer1[static_cast<size_t>(i)], (*unit1)[static_cast<size_t>(k)]) << i;
    }
}
