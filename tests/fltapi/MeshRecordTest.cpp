#include "FltTestUtil.h"
#include "VertexTestUtil.h"

#include <fltapi/MeshRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <support/TestSupport.h>

#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

using namespace fltapi;
using namespace flttest;

namespace {

// Big-endian field writers for records built in file order.
void appendBE(Bytes& b, uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
void putFloat(Bytes& b, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    appendBE(b, u, 4);
}
void putDouble(Bytes& b, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    appendBE(b, u, 8);
}

Bytes meshRecord(const std::string& id = "m1") { return rawRecord(84, textBody(id, 80)); }

// A pool of `count` vertices with position, normal and base coordinate: vertex v
// at (v, 2v, 3v), normal (0, 0, v), coordinate (v, -v). `stored` overrides the count
// written in the record.
Bytes poolRecord(uint32_t count, int64_t stored = -1)
{
    Bytes body;
    appendBE(body, stored < 0 ? count : static_cast<uint64_t>(stored), 4);
    appendBE(body, LocalVertexPoolRecord::POSITION | LocalVertexPoolRecord::NORMAL | LocalVertexPoolRecord::BASE_UV, 4);
    for (uint32_t v = 0; v < count; ++v)
    {
        putDouble(body, v);
        putDouble(body, 2.0 * v);
        putDouble(body, 3.0 * v);
        putFloat(body, 0);
        putFloat(body, 0);
        putFloat(body, static_cast<float>(v));
        putFloat(body, static_cast<float>(v));
        putFloat(body, -static_cast<float>(v));
    }
    return rawRecord(85, body);
}

Bytes primitiveRecord(const std::vector<uint32_t>& indices, int indexSize = 2, int64_t stored = -1)
{
    Bytes body;
    appendBE(body, MeshPrimitiveRecord::TRIANGLE_STRIP, 2);
    appendBE(body, static_cast<uint64_t>(indexSize), 2);
    appendBE(body, stored < 0 ? indices.size() : static_cast<uint64_t>(stored), 4);
    for (uint32_t i : indices) appendBE(body, i, indexSize == 1 || indexSize == 2 || indexSize == 4 ? indexSize : 1);
    return rawRecord(86, body);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
}

// Reads `bytes` (a mesh and what follows) as the mesh's subtree in a database without header.
osg::ref_ptr<MeshRecord> readMesh(const Bytes& bytes, FltFile* file, bool& ok, std::string* error = nullptr)
{
    zelktest::TempDir tmp;
    if (!zelktest::writeBytes(tmp.file("mesh.flt"), bytes)) return nullptr;
    osg::ref_ptr<PrimNodeRecord> node = readNodeAt(tmp.file("mesh.flt"), file, 84, ok, error);
    return dynamic_cast<MeshRecord*>(node.get());
}

std::vector<int> recordOpcodes(const Bytes& bytes)
{
    std::vector<int> ops;
    for (const LogicalRecord& r : parseFile(bytes)) ops.push_back(r.opcode);
    return ops;
}

// The vertices of the geometries that OpenSceneGraph's reader makes of a file.
struct VertexCollector : osg::NodeVisitor
{
    std::set<std::tuple<float, float, float>> vertices;
    VertexCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override
    {
        if (const osg::Vec3Array* v = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray()))
            for (const osg::Vec3& p : *v) vertices.insert({p.x(), p.y(), p.z()});
    }
};

// A pool of `positions` carrying the coordinates of the layers in `uvBits`, each
// coordinate (0.25, 0.5).
Bytes texturedPool(const std::vector<osg::Vec3d>& positions, uint32_t uvBits)
{
    Bytes body;
    appendBE(body, positions.size(), 4);
    appendBE(body, LocalVertexPoolRecord::POSITION | uvBits, 4);
    for (const osg::Vec3d& p : positions)
    {
        for (int i = 0; i < 3; ++i) putDouble(body, p[i]);
        for (uint32_t bit = LocalVertexPoolRecord::BASE_UV; bit >= LocalVertexPoolRecord::uvBit(7); bit >>= 1)
            if (uvBits & bit)
            {
                putFloat(body, 0.25f);
                putFloat(body, 0.5f);
            }
    }
    return rawRecord(85, body);
}

/// A mesh below the group of a test database: layer 0 uses texture mapping `mapping`
/// and, when `layer2` is set, a multitexture layer 2 uses it too.
struct MappedMesh
{
    TestDatabase& db;
    osg::ref_ptr<MeshRecord> mesh;

    MappedMesh(TestDatabase& database, const std::vector<osg::Vec3d>& positions,
               const std::vector<std::vector<uint32_t>>& primitives, int mapping, const std::string& id = "m1",
               bool layer2 = false)
        : db(database)
    {
        Bytes bytes = meshRecord(id);
        bytes[4 + 64] = static_cast<unsigned char>(mapping >> 8);
        bytes[4 + 65] = static_cast<unsigned char>(mapping);
        if (layer2)
        {
            Bytes multi;
            appendBE(multi, 0x40000000u, 4);
            for (uint64_t word : std::initializer_list<uint64_t>{1, 0, static_cast<uint64_t>(mapping), 0}) appendBE(multi, word, 2);
            append(bytes, rawRecord(52, multi));
        }
        append(bytes, rawRecord(10));
        append(bytes, texturedPool(positions, LocalVertexPoolRecord::BASE_UV |
                                                  (layer2 ? LocalVertexPoolRecord::uvBit(2) : 0u)));
        for (const std::vector<uint32_t>& indices : primitives) append(bytes, primitiveRecord(indices));
        append(bytes, rawRecord(11));
        bool ok = false;
        mesh = readMesh(bytes, db.file.get(), ok);
        EXPECT_TRUE(mesh.valid() && ok);
        if (mesh.valid()) db.group->addChild(mesh.get(), true);
    }

    std::vector<osg::Vec2f> uvs(int layer = 0) const
    {
        return mesh->getLocalVertexPool()->getAttributeValues<osg::Vec2f>(LocalVertexPoolRecord::uvBit(layer));
    }
};

TextureMappingPaletteRecord* putMapping(TestDatabase& db, int index, const osg::Vec3d (&g)[3])
{
    TextureMappingPaletteRecord* put = db.addMapping(index, 1);
    for (int p = 0; p < 3; ++p)
    {
        put->setGeometryPoint(p + 1, g[p]);
        put->setTexturePoint(p + 1, osg::Vec3d(p == 0 ? 0 : 1, p == 2 ? 1 : 0, 0));
    }
    put->updateMatrices();
    return put;
}

// A four-point put of a trapezoid onto the unit square: a projective mapping.
TextureMappingPaletteRecord* trapezoidPut(TestDatabase& db, int index)
{
    TextureMappingPaletteRecord* put = db.addMapping(index, 2);
    const osg::Vec3d g[4] = {{-2, -1, 0}, {2, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (int p = 0; p < 4; ++p)
    {
        put->setGeometryPoint(p + 1, g[p]);
        put->setTexturePoint(p + 1, osg::Vec3d(p == 1 || p == 2, p >= 2, 0));
    }
    return put;
}

bool allFinite(const std::vector<osg::Vec2f>& uvs)
{
    for (const osg::Vec2f& uv : uvs)
        if (!std::isfinite(uv.x()) || !std::isfinite(uv.y()) || std::fabs(uv.x()) >= FLT_MAX) return false;
    return true;
}

} // namespace

TEST(MeshRecords, DefaultsAndFiller)
{
    osg::ref_ptr<MeshRecord> mesh = new MeshRecord;
    EXPECT_EQ(mesh->getDataLength(), 84u);
    EXPECT_EQ(mesh->getSize(1570), 84u);
    EXPECT_EQ(mesh->getMaterialIndex(), -1);
    EXPECT_EQ(mesh->getShaderIndex(), -1);
    EXPECT_EQ(mesh->getField<uint32_t>(48), 0x60000000u);
    EXPECT_EQ(mesh->getPrimaryPackedColor().a, 255);
    EXPECT_EQ(mesh->getPrimaryColorIndex(), -1); // no colour, and no database
    for (int op : {84, 85, 86})
    {
        osg::ref_ptr<FltFile> file = new FltFile;
        osg::ref_ptr<Record> made = file->createRecord(op);
        unsigned char* filled = allocateRecordData(static_cast<uint16_t>(op), FltFile::getDefaultSize(op));
        std::memset(filled + 4, 0x55, FltFile::getDefaultSize(op) - 4);
        FltFile::fillDefaults(op, filled);
        EXPECT_EQ(Bytes(filled, filled + FltFile::getDefaultSize(op)), recordBytes(*made)) << op;
        freeRecordData(filled);
    }
    osg::ref_ptr<LocalVertexPoolRecord> pool = new LocalVertexPoolRecord;
    EXPECT_EQ(pool->getNumVertices(), 1u);
    EXPECT_TRUE(pool->getAttributeValues<osg::Vec3d>(LocalVertexPoolRecord::POSITION).empty());
    osg::ref_ptr<MeshPrimitiveRecord> primitive = new MeshPrimitiveRecord;
    EXPECT_EQ(primitive->getIndices(), std::vector<uint32_t>{0});
}

// The mesh reads the records that belong to it, wherever its pool lies, and hands
// back what does not belong to it.
TEST(MeshRecords, ReadingTheMeshSubtree)
{
    const Bytes multi = rawRecord(52, Bytes(12, 0));
    const Bytes pool = poolRecord(4);
    const Bytes prim = primitiveRecord({0, 1, 2});
    const Bytes group = rawRecord(2, textBody("g1", 40));
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool ok;
        std::vector<int> children;
    } cases[] = {
        {"pool inside the list",
         concat({meshRecord(), multi, rawRecord(10), pool, prim, prim, rawRecord(11)}), true, {52, 85, 86, 86}},
        {"pool before the list, with a matrix and a comment (as files have them)",
         concat({meshRecord(), rawRecord(49, Bytes(64, 0)), rawRecord(31, textBody("c", 4)), pool, rawRecord(10),
                 prim, rawRecord(11)}),
         true, {49, 31, 85, 86}},
        {"no child list: the next sibling is the caller's", concat({meshRecord(), rawRecord(33, textBody("x", 4)), group}),
         true, {33}},
        {"no child list before the parent's Pop Level", concat({meshRecord(), rawRecord(11), group}), true, {}},
        {"a group inside the list", concat({meshRecord(), rawRecord(10), pool, group, rawRecord(11)}), false, {85}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        osg::ref_ptr<FltFile> file = new FltFile;
        bool ok = false;
        std::string error;
        osg::ref_ptr<MeshRecord> mesh = readMesh(c.bytes, file.get(), ok, &error);
        ASSERT_TRUE(mesh.valid());
        EXPECT_EQ(ok, c.ok) << error;
        EXPECT_EQ(childOpcodes(*mesh), c.children);
        if (!c.ok)
        {
            EXPECT_NE(error.find("inside the mesh m1"), std::string::npos) << error;
        }
    }

    // Written back, the pool goes with the ancillary records and the primitives into the list.
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<MeshRecord> mesh = readMesh(cases[0].bytes, file.get(), ok);
    ASSERT_TRUE(mesh.valid() && ok);
    EXPECT_EQ(mesh->getPrimitives().size(), 2u);
    EXPECT_EQ(mesh->getNumVertices(), 4u);
    zelktest::TempDir tmp;
    ASSERT_TRUE(writeTree(*mesh, tmp.file("out.flt")));
    const Bytes written = zelktest::readBytes(tmp.file("out.flt"));
    EXPECT_EQ(recordOpcodes(written), (std::vector<int>{84, 52, 85, 10, 86, 86, 11}));
    EXPECT_EQ(written, concat({meshRecord(), multi, pool, rawRecord(10), prim, prim, rawRecord(11)}));
}

TEST(MeshRecords, PoolAttributesAndPrimitives)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<MeshRecord> mesh =
        readMesh(concat({meshRecord(), rawRecord(10), poolRecord(5), primitiveRecord({0, 1, 2, 3}),
                         primitiveRecord({4, 2, 0}, 1), primitiveRecord({1, 3}, 4), rawRecord(11)}),
                 file.get(), ok);
    ASSERT_TRUE(mesh.valid() && ok);
    LocalVertexPoolRecord* pool = mesh->getLocalVertexPool();
    ASSERT_TRUE(pool);
    EXPECT_EQ(LocalVertexPoolRecord::strideOf(pool->getAttributeMask()), 44u);
    // Normals start at byte 24 of each vertex.
    EXPECT_EQ(pool->getField<float>(12 + 44 * 3 + 24 + 8), 3.0f);
    EXPECT_EQ(pool->getAttributeValues<osg::Vec3f>(LocalVertexPoolRecord::NORMAL)[3], osg::Vec3f(0, 0, 3));
    EXPECT_TRUE(pool->getAttributeValues<uint32_t>(LocalVertexPoolRecord::RGBA_COLOR).empty());
    EXPECT_TRUE(pool->getAttributeValues<osg::Vec3f>(LocalVertexPoolRecord::POSITION).empty()); // wrong size

    const auto prims = mesh->getPrimitives();
    ASSERT_EQ(prims.size(), 3u);
    EXPECT_EQ(prims[0]->getIndices(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(prims[1]->getIndices(), (std::vector<uint32_t>{4, 2, 0}));
    EXPECT_EQ(prims[2]->getIndices(), (std::vector<uint32_t>{1, 3}));
    const auto positions = mesh->getPrimitivePositions(*prims[0]);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[3], osg::Vec3d(3, 6, 9));
    EXPECT_EQ(mesh->getPrimitiveNormals(*prims[1])[0], osg::Vec3f(0, 0, 4));
    EXPECT_EQ(mesh->getPrimitiveUvs(*prims[1], 0)[1], osg::Vec2f(2, -2));
    EXPECT_TRUE(mesh->getPrimitiveColors(*prims[0], nullptr).empty());

    // A strip of four sets four pool vertices; a vertex named twice keeps the last value.
    mesh->setPrimitiveUvs(*prims[0], {{10, 0}, {11, 0}, {12, 0}, {13, 0}}, 0);
    mesh->setPrimitiveUvs(*prims[2], {{21, 0}, {23, 0}}, 0);
    const auto uvs = pool->getAttributeValues<osg::Vec2f>(LocalVertexPoolRecord::BASE_UV);
    EXPECT_EQ(uvs, (std::vector<osg::Vec2f>{{10, 0}, {21, 0}, {12, 0}, {23, 0}, {4, -4}}));
    // A layer the pool does not have receives nothing.
    const Bytes before = recordBytes(*pool);
    mesh->setPrimitiveUvs(*prims[0], {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 3);
    EXPECT_EQ(recordBytes(*pool), before);
    EXPECT_FALSE(mesh->hasLayerUvs(3));
    EXPECT_TRUE(mesh->hasLayerUvs(0));

    // Written in file order, 2- and 4-byte indices are swapped, 1-byte ones left.
    prims[0]->byteSwap();
    EXPECT_EQ(prims[0]->getField<uint16_t>(12 + 2), 0x0100u);
    prims[0]->byteSwap();
    prims[1]->byteSwap();
    EXPECT_EQ(prims[1]->getField<uint8_t>(12), 4u);
    prims[1]->byteSwap();
}

TEST(MeshRecords, TextureLayers)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    Bytes multi;
    appendBE(multi, 0x40000000u | 0x02000000u, 4); // layers 2 and 7
    for (uint64_t word : {5, 1, 0xFFFF, 9, 6, 0, 3, 0}) appendBE(multi, word, 2);
    Bytes mesh = meshRecord();
    mesh[4 + 64] = 0x00; // texture mapping index of layer 0: 4
    mesh[4 + 65] = 0x04;
    bool ok = false;
    osg::ref_ptr<MeshRecord> read = readMesh(concat({mesh, rawRecord(52, multi)}), file.get(), ok);
    ASSERT_TRUE(read.valid() && ok);
    const auto layers = read->getTextureLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].layer, 2u);
    EXPECT_EQ(layers[0].texture, 5u);
    EXPECT_EQ(layers[0].effect, 1u);
    EXPECT_EQ(layers[0].mapping, 0xFFFFu);
    EXPECT_EQ(layers[0].data, 9u);
    EXPECT_EQ(layers[1].layer, 7u);
    EXPECT_EQ(layers[1].mapping, 3u);
    EXPECT_EQ(read->getTextureMappingIndex(0), 4);
    EXPECT_EQ(read->getTextureMappingIndex(2), -1);
    EXPECT_EQ(read->getTextureMappingIndex(7), 3);
    EXPECT_EQ(read->getTextureMappingIndex(3), -1);
    osg::ref_ptr<MeshRecord> bare = new MeshRecord;
    EXPECT_TRUE(bare->getTextureLayers().empty());
}

TEST(MeshRecords, ColoursOfPrimitives)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<ColorPaletteRecord> palette = static_cast<ColorPaletteRecord*>(file->createRecord(32));
    palette->setDefaultColors();
    for (uint32_t mask : {LocalVertexPoolRecord::COLOR_INDEX, LocalVertexPoolRecord::RGBA_COLOR})
    {
        SCOPED_TRACE(mask);
        Bytes body;
        appendBE(body, 2, 4);
        appendBE(body, mask, 4);
        appendBE(body, (128u << 24) | 133u, 4); // colour index 133, alpha 128
        appendBE(body, 0x10203040u, 4);         // packed a 0x10, b 0x20, g 0x30, r 0x40
        bool ok = false;
        osg::ref_ptr<MeshRecord> mesh = readMesh(
            concat({meshRecord(), rawRecord(10), rawRecord(85, body), primitiveRecord({1, 0}), rawRecord(11)}),
            file.get(), ok);
        ASSERT_TRUE(mesh.valid() && ok);
        const auto colors = mesh->getPrimitiveColors(*mesh->getPrimitives()[0], palette.get());
        ASSERT_EQ(colors.size(), 2u);
        if (mask == LocalVertexPoolRecord::COLOR_INDEX)
        {
            PackedColor wanted = palette->getIndexedColor(133);
            EXPECT_EQ(colors[1].r, wanted.r);
            EXPECT_EQ(colors[1].g, wanted.g);
            EXPECT_EQ(colors[1].b, wanted.b);
            EXPECT_EQ(colors[1].a, 128);
        }
        else
        {
            EXPECT_EQ(colors[0].a, 0x10);
            EXPECT_EQ(colors[0].b, 0x20);
            EXPECT_EQ(colors[0].g, 0x30);
            EXPECT_EQ(colors[0].r, 0x40);
        }
    }
}

// Counts that do not fit the record or the pool: a message, and nothing read or
// written outside the record's bytes.
TEST(MeshRecords, DamagedPoolsAndPrimitives)
{
    struct Case
    {
        const char* what;
        Bytes pool, primitive;
        const char* message;
        size_t positions;
    } cases[] = {
        {"pool count beyond its bytes", poolRecord(3, 1000000), primitiveRecord({0, 1, 2}), "have room for 3", 3},
        {"index size 3", poolRecord(3), primitiveRecord({0, 1, 2, 0}, 3), "indices of 3 bytes", 0},
        {"index size 0 and a huge count", poolRecord(3), primitiveRecord({0, 0, 0, 0}, 0, 0xFFFFFFFF), "indices of 0 bytes", 0},
        {"index count beyond its bytes", poolRecord(3), primitiveRecord({0, 1}, 4, 0x40000000), "have room for 2", 2},
        {"index beyond the pool", poolRecord(3), primitiveRecord({0, 1, 7}), "names vertex 7", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MessageCapture messages;
        osg::ref_ptr<FltFile> file = new FltFile;
        file->setFileName("damaged.flt");
        bool ok = false;
        osg::ref_ptr<MeshRecord> mesh =
            readMesh(concat({meshRecord(), rawRecord(10), c.pool, c.primitive, rawRecord(11)}), file.get(), ok);
        ASSERT_TRUE(mesh.valid());
        EXPECT_TRUE(ok);
        ASSERT_EQ(messages.warnings.size(), 1u);
        EXPECT_EQ(messages.warnings[0].text.rfind("Mesh m1 in damaged.flt: ", 0), 0u) << messages.warnings[0].text;
        EXPECT_NE(messages.warnings[0].text.find(c.message), std::string::npos) << messages.warnings[0].text;
        const MeshPrimitiveRecord* primitive = mesh->getPrimitives().at(0);
        EXPECT_EQ(mesh->getPrimitivePositions(*primitive).size(), c.positions);
        mesh->setPrimitiveUvs(*primitive, std::vector<osg::Vec2f>(8, osg::Vec2f(1, 1)), 0);
        // Kept as read: written back unchanged.
        zelktest::TempDir tmp;
        ASSERT_TRUE(writeTree(*mesh, tmp.file("out.flt")));
        const Bytes written = zelktest::readBytes(tmp.file("out.flt"));
        if (c.positions == 0)
        {
            EXPECT_EQ(written, concat({meshRecord(), c.pool, rawRecord(10), c.primitive, rawRecord(11)}));
        }
    }
}

// The meshes of the reference files: every primitive gives its positions, each one
// a vertex that OpenSceneGraph's reader finds too; written in 15.7 and read back, the
// meshes hold the same geometry, and OpenSceneGraph reads that copy the same way.
TEST(MeshRecords, ReferenceFilesInEveryRevision)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    int meshes = 0;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        MessageCapture messages;
        osg::ref_ptr<FltFile> file = new FltFile;
        bool ok = false;
        std::string error;
        osg::ref_ptr<HeaderRecord> header = readDatabase(path, file.get(), ok, &error);
        ASSERT_TRUE(header.valid());
        EXPECT_TRUE(ok) << error;
        const auto found = header->findDescendants(MeshRecord::OPCODE, false);
        if (found.empty()) continue;
        EXPECT_TRUE(messages.warnings.empty());

        auto geometryOf = [](const std::vector<Record*>& list) {
            std::vector<std::vector<osg::Vec3d>> geometry;
            for (Record* r : list)
            {
                const MeshRecord* mesh = static_cast<MeshRecord*>(r);
                for (const MeshPrimitiveRecord* p : mesh->getPrimitives())
                    geometry.push_back(mesh->getPrimitivePositions(*p));
            }
            return geometry;
        };
        const auto geometry = geometryOf(found);
        for (const auto& positions : geometry) EXPECT_FALSE(positions.empty());

        for (int32_t revision : {1620, 1570})
        {
            SCOPED_TRACE(revision);
            header->setFormatVersion(revision);
            // A name of its own for each copy: the reader may cache by file name.
            const std::string out = tmp.file(std::to_string(meshes) + "-" + std::to_string(revision) + ".flt");
            {
                FileOutput output(file.get(), static_cast<uint32_t>(revision));
                ASSERT_TRUE(output.open(out));
                ASSERT_TRUE(header->write(output));
                ASSERT_TRUE(output.close());
            }
            osg::ref_ptr<FltFile> again = new FltFile;
            osg::ref_ptr<HeaderRecord> read = readDatabase(out, again.get(), ok, &error);
            ASSERT_TRUE(read.valid());
            EXPECT_TRUE(ok) << error;
            const auto copied = read->findDescendants(MeshRecord::OPCODE, false);
            EXPECT_EQ(copied.size(), found.size());
            EXPECT_EQ(geometryOf(copied), geometry);

            if (revision != 1570) continue;
            osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(out);
            ASSERT_TRUE(scene.valid());
            VertexCollector collector;
            scene->accept(collector);
            size_t missing = 0;
            for (const auto& positions : geometry)
                for (const osg::Vec3d& p : positions)
                    if (!collector.vertices.count({float(p.x()), float(p.y()), float(p.z())})) ++missing;
            EXPECT_EQ(missing, 0u);
        }
        meshes += static_cast<int>(found.size());
    }
    EXPECT_GT(meshes, 0);
}

// Each primitive of a mesh gets, in each mapped layer, the coordinates a face with the
// primitive's corners gets from the same mapping, its seam decided by its own corners:
// the strip crosses the spherical seam, the triangle does not. A pool vertex that no
// primitive names keeps its coordinate.
TEST(MeshTextureMapping, PrimitivesGetTheCoordinatesOfAFace)
{
    const std::vector<osg::Vec3d> positions = {{-1, 0.5, 0.2}, {-1, -0.5, 0.2}, {-1, 0.5, -0.3}, {-1, -0.5, -0.3},
                                               {1, 0.5, 0},    {1, -0.5, 0},    {2, 0, 1},       {3, 3, 3}};
    const std::vector<std::vector<uint32_t>> primitives = {{0, 1, 2, 3}, {6, 4, 5}};
    for (int type : {2, 4, 5})
    {
        SCOPED_TRACE(type);
        TestDatabase db;
        TextureMappingPaletteRecord* mapping = type == 2 ? trapezoidPut(db, 3) : db.addMapping(3, type);
        if (type == 5)
        {
            mapping->setEndPoint1({0, 0, -1});
            mapping->setEndPoint2({0, 0, 1});
        }
        mapping->updateMatrices();
        MappedMesh m(db, positions, primitives, 3, "m1", true);
        m.mesh->applyTextureMapping();

        for (int layer : {0, 2})
        {
            SCOPED_TRACE(layer);
            const std::vector<osg::Vec2f> uvs = m.uvs(layer);
            ASSERT_EQ(uvs.size(), positions.size());
            for (const std::vector<uint32_t>& indices : primitives)
            {
                std::vector<Record*> vertices;
                for (uint32_t i : indices) vertices.push_back(db.vertex(68, positions[i]));
                VertexListRecord* list = db.face(vertices);
                static_cast<FaceRecord*>(list->getParent())->mapTextureCoordinates(mapping, 0);
                for (size_t k = 0; k < indices.size(); ++k)
                {
                    const osg::Vec2f face = static_cast<TextureVertexRecord*>(list->getVertex(int32_t(k)))->getUv();
                    EXPECT_NEAR(uvs[indices[k]].x(), face.x(), 1e-6) << "vertex " << indices[k];
                    EXPECT_NEAR(uvs[indices[k]].y(), face.y(), 1e-6) << "vertex " << indices[k];
                }
            }
            EXPECT_EQ(uvs[7], osg::Vec2f(0.25f, 0.5f));
        }
    }
}

// A corner on the axis of a spherical mapping takes the mean u of its nearest
// neighbours off the axis within its primitive, wherever it lies in the primitive.
TEST(MeshTextureMapping, SphericalPoleTakesTheMeanOfItsNeighbours)
{
    struct Case
    {
        const char* what;
        std::vector<osg::Vec3d> positions;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> poles;
        uint32_t left, right; // the pool vertices whose u the poles average
    } cases[] = {
        {"a middle corner", {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {0, 1, 2}, {1}, 0, 2},
        {"the first and the last corner", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 1, 2, 3}, {0, 3}, 1, 2},
        {"a corner beyond the pool's vertex count", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 0, 1, 2}, {2}, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestDatabase db;
        TextureMappingPaletteRecord* sphere = db.addMapping(2, 4);
        MappedMesh m(db, c.positions, {c.indices}, 2);
        m.mesh->mapTextureCoordinates(sphere, 0);
        const std::vector<osg::Vec2f> uvs = m.uvs();
        bool onAxis = false;
        const double mean = (sphere->calculateSphericalUv(c.positions[c.left], false, onAxis).x() +
                             sphere->calculateSphericalUv(c.positions[c.right], false, onAxis).x()) /
                            2;
        for (uint32_t pole : c.poles)
        {
            EXPECT_NEAR(uvs[pole].x(), mean, 1e-6) << "vertex " << pole;
            EXPECT_NEAR(uvs[pole].y(), sphere->calculateSphericalUv(c.positions[pole], false, onAxis).y(), 1e-6);
        }
    }
}

// The update of one mapping recomputes the mesh layers that use it and no other; the
// update of all mappings recomputes every mapped mesh layer.
TEST(MeshTextureMapping, UpdateVisitorRecomputesMeshes)
{
    TestDatabase db;
    const osg::Vec3d g[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
    TextureMappingPaletteRecord* first = putMapping(db, 3, g);
    TextureMappingPaletteRecord* second = putMapping(db, 4, g);
    const std::vector<osg::Vec3d> positions = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    MappedMesh a(db, positions, {{0, 1, 3, 2}}, 3, "m1");
    MappedMesh b(db, positions, {{0, 1, 3, 2}}, 4, "m2");
    const std::vector<osg::Vec2f> unmapped(4, osg::Vec2f(0.25f, 0.5f));
    const std::vector<osg::Vec2f> mapped = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    first->updateTextureCoordinates();
    EXPECT_EQ(a.uvs(), mapped);
    EXPECT_EQ(b.uvs(), unmapped);

    const osg::Vec3d wider[3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}};
    for (TextureMappingPaletteRecord* mapping : {first, second})
        for (int p = 0; p < 3; ++p) mapping->setGeometryPoint(p + 1, wider[p]);
    first->updateMatrices();
    second->updateMatrices();
    TextureMappingPaletteRecord::updateAllTextureCoordinates(db.header.get());
    const std::vector<osg::Vec2f> half = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    EXPECT_EQ(a.uvs(), half);
    EXPECT_EQ(b.uvs(), half);
}

// Degenerate mappings, a point the projection sends to infinity and bad requests never
// put a non-finite value into the pool, and write nothing where nothing can be computed.
TEST(MeshTextureMapping, DegenerateMappingsAndBadRequests)
{
    TestDatabase db;
    const std::vector<osg::Vec3d> positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    MappedMesh m(db, positions, {{0, 1, 3, 2}}, 1);
    LocalVertexPoolRecord* pool = m.mesh->getLocalVertexPool();

    struct Case
    {
        const char* what;
        int type;
        osg::Vec3d g[4];
    } cases[] = {
        {"coincident", 1, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {}}},
        {"collinear", 1, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {}}},
        {"collinear four points", 2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
        {"two pairs", 2, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TextureMappingPaletteRecord* mapping = db.addMapping(1, c.type);
        for (int p = 0; p < (c.type == 1 ? 3 : 4); ++p)
        {
            mapping->setGeometryPoint(p + 1, c.g[p]);
            mapping->setTexturePoint(p + 1, osg::Vec3d(p % 2, p / 2, 0));
        }
        mapping->updateMatrices();
        m.mesh->mapTextureCoordinates(mapping, 0);
        EXPECT_TRUE(allFinite(m.uvs()));
        db.header->removeChild(mapping);
    }

    // A projective put whose horizon passes through vertex 3: that vertex keeps its
    // coordinate, the others are mapped.
    TextureMappingPaletteRecord* projective = trapezoidPut(db, 2);
    projective->updateMatrices();
    const osg::Matrixd put = projective->getPutMatrix();
    const osg::Vec3d c(put(0, 3), put(1, 3), put(2, 3));
    ASSERT_GT(c.length2(), 0.0);
    std::vector<osg::Vec3d> horizon = positions;
    horizon[3] = c * (-put(3, 3) / c.length2());
    TestDatabase other;
    MappedMesh h(other, horizon, {{0, 1, 3, 2}}, 1);
    h.mesh->mapTextureCoordinates(projective, 0);
    const std::vector<osg::Vec2f> uvs = h.uvs();
    EXPECT_TRUE(allFinite(uvs));
    EXPECT_EQ(uvs[3], osg::Vec2f(0.25f, 0.5f));
    EXPECT_NE(uvs[0], osg::Vec2f(0.25f, 0.5f));

    // A layer the pool lacks, a layer outside 0 to 7 and a missing mapping change nothing;
    // the last two are reported.
    const Bytes before = recordBytes(*pool);
    MessageCapture messages;
    m.mesh->mapTextureCoordinates(projective, 3);
    EXPECT_TRUE(messages.warnings.empty());
    m.mesh->mapTextureCoordinates(projective, 8);
    m.mesh->mapTextureCoordinates(nullptr, 0);
    EXPECT_EQ(recordBytes(*pool), before);
    ASSERT_EQ(messages.warnings.size(), 2u);
    EXPECT_NE(messages.warnings[0].text.find("layer 8"), std::string::npos) << messages.warnings[0].text;
    EXPECT_NE(messages.warnings[1].text.find("missing texture mapping"), std::string::npos) << messages.warnings[1].text;

    // A primitive naming a vertex beyond the pool is left out; the others are mapped.
    MessageCapture damaged;
    TestDatabase third;
    MappedMesh d(third, positions, {{0, 1, 7}, {2, 3}}, 1);
    const osg::Vec3d unit[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    d.mesh->mapTextureCoordinates(putMapping(third, 1, unit), 0);
    EXPECT_EQ(d.uvs(), (std::vector<osg::Vec2f>{{0.25f, 0.5f}, {0.25f, 0.5f}, {1, 1}, {0, 1}}));
}
