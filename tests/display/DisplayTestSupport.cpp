#include "DisplayTestSupport.h"

#include <display/DisplaySync.h>
#include <display/FaceDisplayClasses.h>
#include <display/VertexNumber.h>

#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/TemplatePrimitiveFunctor>
#include <osg/Transform>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <osg/Texture2D>

#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace displaytest {

OpenedDocument::OpenedDocument(const std::string& path) : db(new fltapi::FltFile)
{
    ok = db->read(path);
    if (!ok) return;
    db->externals().readAll();
    document.reset(new Document(db.get()));
    palette.reset(new TexturePalette(&document->model));
    document->sync.setPalettes(palette.get(), nullptr);
    document->build();
    db->setLoading(false);
}

OpenedDocument::~OpenedDocument()
{
    if (document) document->sync.setPalettes(nullptr, nullptr);
}

Builder::Builder() : file(new fltapi::FltFile)
{
    file->createDefaultRecords();
    file->getColorPalette()->setDefaultColors();
    header = file->getHeader();
}

fltapi::FaceRecord* Builder::face(fltapi::PrimNodeRecord* parent, const std::vector<osg::Vec3d>& corners)
{
    auto* f = add<fltapi::FaceRecord>(parent, 5);
    auto* list = add<fltapi::VertexListRecord>(f, 72);
    for (const osg::Vec3d& c : corners)
    {
        fltapi::Record* v = file->createRecord(69);
        fltapi::setVertexCoordinates(v, c);
        list->addVertex(v);
    }
    return f;
}

fltapi::FaceRecord* Builder::uvFace(fltapi::PrimNodeRecord* parent, const std::vector<osg::Vec3d>& corners,
                                    const std::vector<osg::Vec2f>& uvs)
{
    auto* f = add<fltapi::FaceRecord>(parent, 5);
    auto* list = add<fltapi::VertexListRecord>(f, 72);
    for (size_t k = 0; k < corners.size(); ++k)
    {
        osg::ref_ptr<fltapi::Record> v = file->createRecord(70);
        fltapi::setVertexCoordinates(v.get(), corners[k]);
        auto* vertex = static_cast<fltapi::NormalTextureVertexRecord*>(v.get());
        vertex->setNormal(osg::Vec3f(0, 0, 1));
        vertex->setUv(uvs[k]);
        list->addVertex(v.get());
    }
    return f;
}

fltapi::InstanceDefinitionRecord* Builder::definition(int number)
{
    osg::ref_ptr<fltapi::InstanceDefinitionRecord> made =
        static_cast<fltapi::InstanceDefinitionRecord*>(file->createRecord(62));
    made->setInstanceDefinitionNumber(number);
    file->setInstanceDefinition(number, made.get());
    return made.get();
}

void Builder::translate(fltapi::PrimNodeRecord* parent, const osg::Vec3d& by)
{
    matrix(parent, osg::Matrixd::translate(by));
}

void Builder::matrix(fltapi::PrimNodeRecord* parent, const osg::Matrixd& m)
{
    osg::ref_ptr<fltapi::Record> record = file->createRecord(49);
    for (int k = 0; k < 16; ++k) record->setField<float>(4 + 4 * k, static_cast<float>(m(k / 4, k % 4)));
    parent->addChild(record.get(), true);
}

namespace {

template <class R>
R* addPaletteRecord(fltapi::FltFile& file, int opcode)
{
    osg::ref_ptr<fltapi::Record> record = file.createRecord(opcode);
    fltapi::HeaderRecord* header = file.getHeader();
    fltapi::Record* after = header->getLastChildWithOpcode(opcode);
    if (!after) after = header->getFirstChildWithOpcode(fltapi::ColorPaletteRecord::OPCODE);
    if (after)
        header->insertChildAfter(record.get(), after);
    else
        header->addChild(record.get(), true);
    return static_cast<R*>(record.get());
}

} // namespace

fltapi::MeshRecord* Builder::mesh(fltapi::PrimNodeRecord* parent, const std::vector<osg::Vec3d>& positions,
                                  const std::vector<osg::Vec3f>& normals)
{
    auto* mesh = add<fltapi::MeshRecord>(parent, fltapi::MeshRecord::OPCODE);
    const uint32_t n = static_cast<uint32_t>(positions.size());
    const bool withNormals = !normals.empty();
    unsigned char* buffer =
        fltapi::allocateRecordData(fltapi::LocalVertexPoolRecord::OPCODE, 12 + (withNormals ? 36 : 24) * n);
    fltapi::putRawField<uint32_t>(buffer, 4, n);
    fltapi::putRawField<uint32_t>(buffer, 8,
                                  fltapi::LocalVertexPoolRecord::POSITION |
                                      (withNormals ? fltapi::LocalVertexPoolRecord::NORMAL : 0u));
    osg::ref_ptr<fltapi::LocalVertexPoolRecord> pool = new fltapi::LocalVertexPoolRecord(buffer);
    pool->setFltFile(file.get());
    mesh->addChild(pool.get(), true);
    pool->setAttributeValues<osg::Vec3d>(fltapi::LocalVertexPoolRecord::POSITION, positions);
    if (withNormals) pool->setAttributeValues<osg::Vec3f>(fltapi::LocalVertexPoolRecord::NORMAL, normals);
    unsigned char* strip = fltapi::allocateRecordData(fltapi::MeshPrimitiveRecord::OPCODE, 12 + 4 * n);
    fltapi::putRawField<uint16_t>(strip, 4, 1);
    fltapi::putRawField<uint16_t>(strip, 6, 4);
    fltapi::putRawField<uint32_t>(strip, 8, n);
    for (uint32_t i = 0; i < n; ++i) fltapi::putRawField<uint32_t>(strip, 12 + 4 * i, i);
    osg::ref_ptr<fltapi::Record> primitive = new fltapi::MeshPrimitiveRecord(strip);
    primitive->setFltFile(file.get());
    mesh->addChild(primitive.get(), true);
    return mesh;
}

fltapi::MaterialPaletteRecord* Builder::material(int index, const osg::Vec3f& diffuse, float alpha)
{
    auto* m = addPaletteRecord<fltapi::MaterialPaletteRecord>(*file, fltapi::MaterialPaletteRecord::OPCODE);
    m->setIndex(index);
    m->setAmbient(diffuse);
    m->setDiffuse(diffuse);
    m->setAlpha(alpha);
    file->resetMaterialPalettes();
    return m;
}

fltapi::TexturePaletteRecord* Builder::texture(int index, const std::string& fileName)
{
    auto* t = addPaletteRecord<fltapi::TexturePaletteRecord>(*file, fltapi::TexturePaletteRecord::OPCODE);
    t->setFilename(fileName);
    t->setPatternIndex(index);
    file->resetTexturePalettes();
    return t;
}

fltapi::TextureMappingPaletteRecord* Builder::mapping(int index, int type)
{
    auto* m = addPaletteRecord<fltapi::TextureMappingPaletteRecord>(*file,
                                                                    fltapi::TextureMappingPaletteRecord::OPCODE);
    m->setType(type);
    m->setIndex(index);
    m->updateMatrices();
    file->resetTextureMappingPalettes();
    return m;
}

void Builder::setColour(fltapi::FaceRecord* face, unsigned char r, unsigned char g, unsigned char b, int lightMode)
{
    fltapi::PackedColor colour;
    colour.r = r;
    colour.g = g;
    colour.b = b;
    colour.a = 255;
    face->setPrimaryPackedColor(colour);
    face->setFlags(44, fltapi::FaceRecord::PACKED_COLOR, true);
    face->setLightMode(lightMode);
}

bool writeCheckerImage(const std::string& path)
{
    osg::ref_ptr<osg::Image> checker = new osg::Image;
    checker->allocateImage(8, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            unsigned char* p = checker->data(x, y);
            const bool dark = ((x / 4) + (y / 4)) % 2 != 0;
            p[0] = dark ? 30 : 250;
            p[1] = dark ? 30 : 240;
            p[2] = dark ? 30 : 230;
            p[3] = 255;
        }
    return osgDB::writeImageFile(*checker, path);
}

bool writeOsgQuadGrid(const std::string& path, const std::string& name, int n, const std::string& image)
{
    osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array;
    const float step = 1.0f / static_cast<float>(n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            for (const osg::Vec2& corner : {osg::Vec2(0, 0), osg::Vec2(1, 0), osg::Vec2(1, 1), osg::Vec2(0, 1)})
            {
                const osg::Vec2 at(static_cast<float>(i) + corner.x(), static_cast<float>(j) + corner.y());
                corners->push_back(osg::Vec3(at, 0));
                uvs->push_back(at * step);
            }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(corners.get());
    geometry->setTexCoordArray(0, uvs.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners->size())));
    osg::ref_ptr<osg::Image> picture = new osg::Image;
    picture->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    picture->setFileName(image);
    geometry->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(picture.get()));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(name);
    geode->addDrawable(geometry.get());
#if defined(__SANITIZE_ADDRESS__)
    // OpenSceneGraph's OpenFlight writer never frees its export state.
    __lsan::ScopedDisabler ownLeaks;
#endif
    return osgDB::writeNodeFile(*geode, path);
}

bool writeCopy(const fltapi::FltFile& file, const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> copy = new fltapi::FltFile(file);
    return copy->write(path, 1620);
}

osg::ref_ptr<osg::Node> readWithOsg(const std::string& path)
{
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("noUnitsConversion");
    return osgDB::readRefNodeFile(path, options.get());
}

namespace {

struct CornerSink
{
    Corners* out = nullptr;
    osg::Matrixd matrix;
    double grid = 1e-3;

    Corner key(const osg::Vec3& v) const
    {
        const osg::Vec3d w = osg::Vec3d(v) * matrix;
        return Corner{std::llround(w.x() / grid), std::llround(w.y() / grid), std::llround(w.z() / grid)};
    }
    void operator()(const osg::Vec3& a, bool) { out->points.insert(key(a)); }
    void operator()(const osg::Vec3& a, const osg::Vec3& b, bool)
    {
        out->lines.insert(key(a));
        out->lines.insert(key(b));
    }
    void operator()(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c, bool)
    {
        out->triangles.insert(key(a));
        out->triangles.insert(key(b));
        out->triangles.insert(key(c));
    }
    void operator()(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c, const osg::Vec3& d, bool t)
    {
        (*this)(a, b, c, t);
        (*this)(a, c, d, t);
    }
};

class CornerVisitor : public osg::NodeVisitor
{
public:
    CornerVisitor(Corners& out, double grid) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), _out(out), _grid(grid) {}

    void apply(osg::Transform& transform) override
    {
        const osg::Matrixd saved = _matrix;
        transform.computeLocalToWorldMatrix(_matrix, this);
        traverse(transform);
        _matrix = saved;
    }
    void apply(osg::Geode& geode) override
    {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
        {
            osg::Geometry* geometry = geode.getDrawable(i)->asGeometry();
            // Vertex labels are screen-sized marks, not the model's geometry.
            if (!geometry || geometry->getNodeMask() == 0 || dynamic_cast<VertexNumber*>(geometry)) continue;
            ++_out.drawables;
            osg::TemplatePrimitiveFunctor<CornerSink> functor;
            functor.out = &_out;
            functor.matrix = _matrix;
            functor.grid = _grid;
            geometry->accept(functor);
        }
    }

private:
    Corners& _out;
    double _grid;
    osg::Matrixd _matrix;
};

} // namespace

Corners collectCorners(osg::Node& node, double grid)
{
    Corners corners;
    CornerVisitor visitor(corners, grid);
    node.accept(visitor);
    return corners;
}

std::set<Corner> distinct(const std::multiset<Corner>& corners) { return std::set<Corner>(corners.begin(), corners.end()); }

std::vector<float> shownPositionsAndNormals(ModelBase& model, const std::vector<fltapi::FaceRecord*>& faces)
{
    std::vector<float> out;
    for (fltapi::FaceRecord* f : faces)
    {
        const ZelkPolygon* polygon = model.getSync()->getFaceNode(f);
        if (!polygon) return {};
        const osg::Geometry* geometry = polygon->getGeometry();
        const auto& positions = *static_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        const auto& normals = *static_cast<const FaceNormalArray*>(geometry->getNormalArray());
        for (int i = 0; i < polygon->getCount(); ++i)
        {
            const size_t at = static_cast<size_t>(polygon->getFirst() + i);
            for (int k = 0; k < 3; ++k) out.push_back(positions[at][k]);
            for (int k = 0; k < 3; ++k) out.push_back(normals[at][k]);
        }
    }
    return out;
}

} // namespace displaytest
