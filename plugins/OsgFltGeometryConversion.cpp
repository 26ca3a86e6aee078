// Geometry of a scene into faces, light points and vertices (part of OsgFltConvertingVisitor).
#include <plugins/OsgFltConvertingVisitor.h>

#include <plugins/ConversionHelpers.h>

#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/CullFace>
#include <osgSim/ShapeAttribute>

#include <algorithm>
#include <array>
#include <cmath>

using namespace fltapi;
using namespace zelk::conversion;

namespace {

template <class ArrayT>
bool element(const osg::Array* array, unsigned int i, osg::Vec4d& out, double scale)
{
    const ArrayT* a = static_cast<const ArrayT*>(array);
    if (i >= a->size()) return false;
    const typename ArrayT::ElementDataType& v = (*a)[i];
    out.set(0, 0, 0, 1);
    for (unsigned int c = 0; c < ArrayT::ElementDataType::num_components && c < 4; ++c)
        out[c] = static_cast<double>(v[c]) * scale;
    return true;
}

enum class Kind { Vertex, Normal, Color, TexCoord };

/// Element `i` of `array` read as `kind`; false past the array's end and for
/// element types that cannot hold that kind, so nothing is read out of bounds.
bool readElement(const osg::Array* array, unsigned int i, Kind kind, osg::Vec4d& out)
{
    if (!array) return false;
    const bool color = kind == Kind::Color;
    switch (array->getType())
    {
    case osg::Array::Vec3bArrayType:
        return kind != Kind::Color && kind != Kind::TexCoord && element<osg::Vec3bArray>(array, i, out, 1.0);
    case osg::Array::Vec3sArrayType:
        return kind != Kind::Color && kind != Kind::TexCoord && element<osg::Vec3sArray>(array, i, out, 1.0);
    case osg::Array::Vec3ArrayType: return element<osg::Vec3Array>(array, i, out, 1.0);
    case osg::Array::Vec3dArrayType: return element<osg::Vec3dArray>(array, i, out, 1.0);
    case osg::Array::Vec2ArrayType: return kind == Kind::TexCoord && element<osg::Vec2Array>(array, i, out, 1.0);
    case osg::Array::Vec2dArrayType: return kind == Kind::TexCoord && element<osg::Vec2dArray>(array, i, out, 1.0);
    case osg::Array::Vec4ArrayType:
        return (color || kind == Kind::TexCoord) && element<osg::Vec4Array>(array, i, out, 1.0);
    case osg::Array::Vec4dArrayType:
        return (color || kind == Kind::TexCoord) && element<osg::Vec4dArray>(array, i, out, 1.0);
    case osg::Array::Vec4bArrayType: return color && element<osg::Vec4bArray>(array, i, out, 0.0078125);
    case osg::Array::Vec4sArrayType: return color && element<osg::Vec4sArray>(array, i, out, 3.0517578125e-5);
    case osg::Array::Vec4ubArrayType: return color && element<osg::Vec4ubArray>(array, i, out, 1.0 / 255.0);
    default: return false;
    }
}

bool isOn(const osg::StateSet* s, GLenum mode)
{
    return s->getMode(mode) == osg::StateAttribute::ON;
}

bool isNotOff(const osg::StateSet* s, GLenum mode)
{
    return s->getMode(mode) != osg::StateAttribute::OFF;
}

bool isLengthMode(GLenum mode)
{
    switch (mode)
    {
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case GL_QUAD_STRIP:
    case GL_POLYGON: return true;
    default: return false;
    }
}

typedef std::vector<osg::Vec2f> UvList;

} // namespace

/// What a geometry's primitives take from the state in force at it, its arrays and
/// their bindings, and the normal and colour in force (overall, then per primitive
/// set, then per vertex).
struct OsgFltConvertingVisitor::GeometryState
{
    osg::Geometry* geometry = nullptr;
    osg::ref_ptr<const osgSim::ShapeAttributeList> shapeAttributes;
    osg::ref_ptr<osg::StateSet> state;
    std::map<unsigned int, int> textureIndex;
    std::map<unsigned int, int> mappingIndex;
    osg::ref_ptr<osg::Material> material;
    int shaderIndex = -1;
    unsigned int textureUnits = 0;

    const osg::Array* vertices = nullptr;
    const osg::Array* normals = nullptr;
    const osg::Array* colors = nullptr;
    osg::Geometry::AttributeBinding normalBinding = osg::Geometry::BIND_OFF;
    osg::Geometry::AttributeBinding colorBinding = osg::Geometry::BIND_OFF;
    bool lightingOn = false;
    bool lightingNotOff = false;
    bool offset = false;
    bool reverseOrder = false;

    osg::Vec3f currentNormal;
    bool normalKnown = false;
    osg::Vec4f currentColor;
    bool colorKnown = false;

    /// Element `i` of the normals and of the colours, where the binding is `binding`,
    /// become the ones in force.
    void takeBound(osg::Geometry::AttributeBinding binding, unsigned int i)
    {
        osg::Vec4d value;
        if (normalBinding == binding && readElement(normals, i, Kind::Normal, value))
        {
            currentNormal.set(value.x(), value.y(), value.z());
            normalKnown = true;
        }
        if (colorBinding == binding && readElement(colors, i, Kind::Color, value))
        {
            currentColor.set(value.x(), value.y(), value.z(), value.w());
            colorKnown = true;
        }
    }
};

/// The primitive being built from one primitive set's indices: `k` counts the
/// vertices of the primitive of the set's mode (`n` of them), several faces for a
/// strip or fan.
struct OsgFltConvertingVisitor::PrimitiveBuild
{
    explicit PrimitiveBuild(const osg::PrimitiveSet& set)
        : mode(set.getMode()), lengths(isLengthMode(mode) ? dynamic_cast<const osg::DrawArrayLengths*>(&set) : nullptr)
    {
        switch (mode)
        {
        case GL_POINTS: n = 1; break;
        case GL_LINES: n = 2; break;
        case GL_TRIANGLES: n = 3; break;
        case GL_QUADS: n = 4; break;
        default:
            if (!isLengthMode(mode)) n = 0;
            else if (lengths) n = lengths->empty() ? 0 : (*lengths)[0];
            else n = static_cast<long>(set.getNumIndices());
        }
    }

    /// The first vertex of a primitive: remembered with its layers' pairs.
    void takeFirst(Record* vertex, unsigned int textureUnits)
    {
        previous[0] = vertex;
        for (unsigned int unit = 1; unit < textureUnits; ++unit)
        {
            UvList& uvs = layerUvs[unit];
            uvKnown[unit].fill(false);
            if (!uvs.empty())
            {
                uvHistory[unit][0] = uvs.back();
                uvKnown[unit][0] = true;
            }
        }
    }

    /// Adds the vertex, with copies of earlier ones where a strip or fan needs them;
    /// true when that completes a face.
    bool add(Record* vertex, FltFile* file)
    {
        switch (mode)
        {
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN:
            if (k < 3)
            {
                list->addVertex(vertex);
                return k == 2;
            }
            if (mode == GL_TRIANGLE_STRIP)
            {
                addCopy(previous[2].get(), file);
                addCopy(previous[1].get(), file);
                list->addVertex(vertex);
                insertHistory({2, 1});
                if (k % 2 == 1)
                {
                    list->reverseVertices();
                    for (auto& uv : layerUvs) std::reverse(uv.second.begin(), uv.second.end());
                }
            }
            else
            {
                addCopy(previous[0].get(), file);
                addCopy(previous[1].get(), file);
                list->addVertex(vertex);
                insertHistory({0, 1});
            }
            return true;
        case GL_QUAD_STRIP: return addToQuadStrip(vertex, file);
        default: list->addVertex(vertex); return false;
        }
    }

    /// After a vertex that is not the primitive's last: it becomes the latest of the
    /// remembered vertices and pairs.
    void step(Record* vertex, const std::map<unsigned int, osg::Vec2f>& pairs)
    {
        ++k;
        previous[3] = previous[2];
        previous[2] = previous[1];
        previous[1] = vertex;
        for (auto& history : uvHistory)
        {
            history.second[3] = history.second[2];
            history.second[2] = history.second[1];
        }
        for (const auto& pair : pairs)
            if (pair.first >= 1) uvHistory[pair.first][1] = pair.second;
    }

    /// After the primitive's last vertex: ready for the next primitive; false when
    /// the set's lengths are used up.
    bool next()
    {
        k = 0;
        previous.fill(nullptr);
        uvHistory.clear();
        uvKnown.clear();
        if (lengths)
        {
            ++lengthIndex;
            if (lengthIndex >= lengths->size()) return false;
            n = (*lengths)[lengthIndex];
        }
        newPrimitive = true;
        return true;
    }

    const GLenum mode;
    const osg::DrawArrayLengths* const lengths;
    size_t lengthIndex = 0;
    long n = 0;
    long k = 0;
    bool newPrimitive = false;
    bool finished = true;
    PrimNodeRecord* primitive = nullptr;
    FaceRecord* face = nullptr;
    VertexListRecord* list = nullptr;
    // Previous vertices: [0] first of the primitive, [1] k-1, [2] k-2, [3] k-3.
    std::array<osg::ref_ptr<Record>, 4> previous;
    std::map<unsigned int, UvList> layerUvs;
    std::map<unsigned int, std::array<osg::Vec2f, 4>> uvHistory;
    std::map<unsigned int, std::array<bool, 4>> uvKnown;

private:
    bool addToQuadStrip(Record* vertex, FltFile* file)
    {
        if (k < 4)
        {
            list->addVertex(vertex);
            if (k != 3) return false;
            osg::ref_ptr<Record> first = list->getVertex(0);
            osg::ref_ptr<Record> second = list->getVertex(1);
            list->setVertex(0, second.get());
            list->setVertex(1, first.get());
            for (auto& uv : layerUvs)
                if (uv.second.size() >= 2) std::swap(uv.second[0], uv.second[1]);
            return true;
        }
        if (k % 2 == 1)
        {
            addCopy(previous[2].get(), file);
            addCopy(previous[3].get(), file);
            addCopy(previous[1].get(), file);
            list->addVertex(vertex);
            insertHistory({2, 3, 1});
            return true;
        }
        // The pair's first vertex waits for its partner: drop its pairs
        // from the face that the partner will fill.
        for (auto& uv : layerUvs)
            if (!uv.second.empty()) uv.second.pop_back();
        return false;
    }

    void addCopy(const Record* source, FltFile* file)
    {
        if (!source) return;
        osg::ref_ptr<Record> copy = source->clone(file);
        if (copy.valid()) list->addVertex(copy.get());
    }

    // Inserts the remembered pairs of copied vertices before this vertex's pair.
    void insertHistory(std::initializer_list<int> slots)
    {
        for (auto& uv : layerUvs)
        {
            if (uv.second.empty()) continue;
            std::vector<osg::Vec2f> before;
            for (int slot : slots) before.push_back(uvHistory[uv.first][slot]);
            uv.second.insert(uv.second.end() - 1, before.begin(), before.end());
        }
    }
};

void OsgFltConvertingVisitor::convertGeometry(osg::Geometry* geometry, ObjectRecord* object)
{
    if (!canConvert() || !geometry || !object) return;
    osg::StateSet* ownState = geometry->getStateSet();
    if (ownState) state->pushStateSet(ownState);
    struct Pop
    {
        osg::State* s;
        bool pushed;
        ~Pop()
        {
            if (pushed) s->popStateSet();
        }
    } pop{state.get(), ownState != nullptr};

    GeometryState g;
    captureGeometryState(geometry, g);
    for (unsigned int setIndex = 0; setIndex < geometry->getNumPrimitiveSets(); ++setIndex)
        convertPrimitiveSet(g, setIndex, object);
}

void OsgFltConvertingVisitor::captureGeometryState(osg::Geometry* geometry, GeometryState& g)
{
    g.geometry = geometry;
    g.shapeAttributes = dynamic_cast<const osgSim::ShapeAttributeList*>(geometry->getUserData());
    g.state = new osg::StateSet;
    state->captureState(g.state.get());
    osg::StateSet* accumulated = g.state.get();
    g.textureUnits = static_cast<unsigned int>(accumulated->getTextureAttributeList().size());

    // Overall bindings are read before fixDeprecatedData, which may expand the arrays.
    g.normals = geometry->getNormalArray();
    g.colors = geometry->getColorArray();
    g.normalBinding = geometry->getNormalBinding();
    g.colorBinding = geometry->getColorBinding();
    g.takeBound(osg::Geometry::BIND_OVERALL, 0);

    for (unsigned int unit = 0; unit < g.textureUnits; ++unit)
    {
        int mapping = -1;
        const int texture = collectTexture(accumulated, unit, mapping);
        if (texture >= 0) g.textureIndex[unit] = texture;
        if (mapping >= 0) g.mappingIndex[unit] = mapping;
    }
    g.material = dynamic_cast<osg::Material*>(accumulated->getAttribute(osg::StateAttribute::MATERIAL));
    g.shaderIndex = collectShader(accumulated);

    geometry->fixDeprecatedData();
    g.vertices = geometry->getVertexArray();
    g.normals = geometry->getNormalArray();
    g.colors = geometry->getColorArray();
    g.normalBinding = geometry->getNormalBinding();
    g.colorBinding = geometry->getColorBinding();

    g.lightingOn = isOn(accumulated, GL_LIGHTING);
    g.lightingNotOff = isNotOff(accumulated, GL_LIGHTING);
    g.offset = isOn(accumulated, GL_POLYGON_OFFSET_FILL) || isOn(accumulated, GL_POLYGON_OFFSET_LINE) ||
               isOn(accumulated, GL_POLYGON_OFFSET_POINT);
    g.reverseOrder = fileName.size() > 4 && (fileName.compare(fileName.size() - 4, 4, ".shp") == 0 ||
                                             fileName.compare(fileName.size() - 4, 4, ".SHP") == 0);
}

void OsgFltConvertingVisitor::convertPrimitiveSet(GeometryState& g, unsigned int setIndex, ObjectRecord* object)
{
    const osg::PrimitiveSet* set = g.geometry->getPrimitiveSet(setIndex);
    if (!set) return;
    g.takeBound(osg::Geometry::BIND_PER_PRIMITIVE_SET, setIndex);

    PrimitiveBuild p(*set);
    const unsigned int count = set->getNumIndices();
    for (unsigned int j = 0; j < count && p.n >= 1; ++j)
    {
        const unsigned int v = set->index(j);
        if (p.newPrimitive || p.k == 0 || !p.primitive)
        {
            if (!p.primitive || p.newPrimitive) startPrimitive(g, p, object);
            if (!p.primitive) break;
        }

        osg::Vec4d value;
        if (!readElement(g.vertices, v, Kind::Vertex, value)) continue;
        std::map<unsigned int, osg::Vec2f> pairs;
        osg::ref_ptr<Record> vertex = makeVertex(g, p.face, v, osg::Vec3d(value.x(), value.y(), value.z()), pairs);
        for (const auto& pair : pairs)
            if (pair.first >= 1) p.layerUvs[pair.first].push_back(pair.second);

        if (p.k == 0) p.takeFirst(vertex.get(), g.textureUnits);
        if (p.add(vertex.get(), file))
        {
            finishPrimitive(g, p);
            p.newPrimitive = true;
        }
        if (p.k == p.n - 1)
        {
            finishPrimitive(g, p);
            if (!p.next()) break;
        }
        else
            p.step(vertex.get(), pairs);
    }
    finishPrimitive(g, p);
}

osg::ref_ptr<Record> OsgFltConvertingVisitor::makeVertex(GeometryState& g, FaceRecord* face, unsigned int v,
                                                         const osg::Vec3d& position,
                                                         std::map<unsigned int, osg::Vec2f>& pairs)
{
    osg::Vec4d value;
    for (unsigned int unit = 0; unit < g.textureUnits; ++unit)
        if (readElement(g.geometry->getTexCoordArray(unit), v, Kind::TexCoord, value))
            pairs[unit] = osg::Vec2f(value.x(), value.y());

    if (g.normalBinding == osg::Geometry::BIND_PER_VERTEX && readElement(g.normals, v, Kind::Normal, value))
    {
        g.currentNormal.set(value.x(), value.y(), value.z());
        g.normalKnown = true;
        if (face && g.lightingOn && face->getField<uint8_t>(48) == 0) face->setField<uint8_t>(48, 2);
    }
    if (g.currentNormal.length() > 0) g.currentNormal.normalize();
    osg::Vec4f vertexColor;
    bool hasVertexColor = false;
    if (g.colorBinding == osg::Geometry::BIND_PER_VERTEX && readElement(g.colors, v, Kind::Color, value))
    {
        vertexColor.set(value.x(), value.y(), value.z(), value.w());
        hasVertexColor = true;
    }

    osg::ref_ptr<Record> vertex;
    const auto unit0 = pairs.find(0);
    if (!g.normalKnown && pairs.empty()) vertex = file->createRecord(68);
    else if (g.normalKnown && pairs.empty())
    {
        vertex = file->createRecord(69);
        static_cast<NormalVertexRecord*>(vertex.get())->setNormal(g.currentNormal);
    }
    else if (!g.normalKnown)
    {
        vertex = file->createRecord(71);
        if (unit0 != pairs.end())
        {
            vertex->setField<float>(32, unit0->second.x());
            vertex->setField<float>(36, unit0->second.y());
        }
    }
    else
    {
        vertex = file->createRecord(70);
        NormalTextureVertexRecord* ntv = static_cast<NormalTextureVertexRecord*>(vertex.get());
        ntv->setNormal(g.currentNormal);
        if (unit0 != pairs.end()) ntv->setUv(unit0->second.x(), unit0->second.y());
    }
    setVertexCoordinates(vertex.get(), position);
    setVertexPackedColor(vertex.get(), hasVertexColor ? packedColor(vertexColor, false) : white());
    return vertex;
}

void OsgFltConvertingVisitor::startPrimitive(GeometryState& g, PrimitiveBuild& p, ObjectRecord* object)
{
    p.newPrimitive = false;
    osg::ref_ptr<Record> listRecord = file->createRecord(72);
    p.list = static_cast<VertexListRecord*>(listRecord.get());
    p.primitive = createNode(p.n == 1 ? 111 : 5);
    p.face = p.n == 1 ? nullptr : static_cast<FaceRecord*>(p.primitive);
    if (!p.primitive)
    {
        warnMissingRecord(111, "Light points");
        return;
    }
    p.finished = false;
    copyDescriptions(g.geometry, p.primitive, g.shapeAttributes.get());
    p.primitive->setDefaultName();
    p.primitive->addChild(p.list, true);
    p.layerUvs.clear();
    if (lastPrimitive && g.offset) lastPrimitive->addChild(p.primitive, true);
    else
    {
        object->addChild(p.primitive, true);
        lastPrimitive = p.primitive;
    }
    if (p.face) setFaceState(g, p.face, p.mode);
    giveContractedUserData(p.primitive);
}

namespace {

/// A copy of `material` with `color` in the part its colour mode names; null when
/// the mode names none. The scene's own material stays as it is for the other
/// geometries that share it.
osg::ref_ptr<osg::Material> withColor(const osg::Material& material, const osg::Vec4& c)
{
    const osg::Material::Face both = osg::Material::FRONT_AND_BACK;
    osg::ref_ptr<osg::Material> copy = static_cast<osg::Material*>(material.clone(osg::CopyOp::SHALLOW_COPY));
    switch (material.getColorMode())
    {
    case osg::Material::AMBIENT: copy->setAmbient(both, c); break;
    case osg::Material::DIFFUSE: copy->setDiffuse(both, c); break;
    case osg::Material::SPECULAR: copy->setSpecular(both, c); break;
    case osg::Material::EMISSION: copy->setEmission(both, c); break;
    case osg::Material::AMBIENT_AND_DIFFUSE:
        copy->setAmbient(both, c);
        copy->setDiffuse(both, c);
        break;
    default: return nullptr;
    }
    return copy;
}

} // namespace

void OsgFltConvertingVisitor::setFaceState(GeometryState& g, FaceRecord* face, GLenum mode)
{
    osg::StateSet* accumulated = g.state.get();
    auto texture = g.textureIndex.find(0);
    face->setField<int16_t>(28, static_cast<int16_t>(texture == g.textureIndex.end() ? -1 : texture->second));
    for (const auto& t : g.textureIndex)
        if (t.first >= 1 && t.first <= 7) face->setLayerTextureIndex(static_cast<int>(t.first), t.second);
    for (const auto& m : g.mappingIndex)
        if (m.first <= 7) face->setTextureMappingIndex(static_cast<int>(m.first), m.second);
    face->setField<int16_t>(78, static_cast<int16_t>(g.shaderIndex));
    if (!g.colors)
    {
        if (g.normals && g.lightingNotOff) face->setField<uint8_t>(48, 2);
    }
    else if (g.colorBinding == osg::Geometry::BIND_PER_VERTEX)
        face->setField<uint8_t>(48, g.lightingNotOff ? 3 : 1);
    else
        face->setField<uint8_t>(48, g.lightingNotOff ? 2 : 0);
    switch (mode)
    {
    case GL_LINES: face->setField<uint8_t>(18, 3); break;
    case GL_LINE_LOOP: face->setField<uint8_t>(18, 2); break;
    case GL_LINE_STRIP: face->setField<uint8_t>(18, 3); break;
    default:
        if (!isOn(accumulated, GL_CULL_FACE)) face->setField<uint8_t>(18, 1);
        else
        {
            const osg::CullFace* cull =
                dynamic_cast<const osg::CullFace*>(accumulated->getAttribute(osg::StateAttribute::CULLFACE));
            face->setField<uint8_t>(18, !cull || cull->getMode() == osg::CullFace::BACK ? 0 : 1);
        }
    }
    bool colorInMaterial = false;
    if (g.material.valid())
    {
        if (g.colorKnown && isOn(accumulated, GL_COLOR_MATERIAL))
            if (osg::ref_ptr<osg::Material> copy = withColor(*g.material, osg::Vec4(g.currentColor)))
            {
                colorInMaterial = true;
                g.material = copy;
            }
        face->setMaterialIndex(indexMaterial(g.material.get()));
    }
    uint32_t flags = face->getField<uint32_t>(44);
    flags = (flags | 0x10000000u) & ~0x40000000u;
    face->setField<uint32_t>(44, flags);
    PackedColor color = white();
    if (g.colorKnown && !colorInMaterial)
    {
        color = packedColor(g.currentColor, false);
        if (g.currentColor.a() < 1.0f)
            face->setField<uint16_t>(40, static_cast<uint16_t>(std::lround((1.0 - g.currentColor.a()) * 65535.0)));
    }
    face->setField<uint8_t>(56, color.a);
    face->setField<uint8_t>(57, color.b);
    face->setField<uint8_t>(58, color.g);
    face->setField<uint8_t>(59, color.r);
}

void OsgFltConvertingVisitor::finishPrimitive(const GeometryState& g, PrimitiveBuild& p)
{
    if (p.finished || !p.primitive) return;
    p.finished = true;
    if (p.face)
    {
        if (g.reverseOrder)
        {
            p.face->reverseVertexOrder();
            for (auto& uv : p.layerUvs) std::reverse(uv.second.begin(), uv.second.end());
        }
        const size_t count = static_cast<size_t>(p.face->getNumVertices());
        for (auto& uv : p.layerUvs)
        {
            // One coordinate per vertex: missing ones are (0, 0).
            uv.second.resize(count, osg::Vec2f(0, 0));
            if (count > 0) p.face->setLayerUvs(static_cast<int>(uv.first), uv.second);
        }
    }
    if (p.list->getNumVertices() == 0)
    {
        if (p.primitive == lastPrimitive) lastPrimitive = nullptr;
        if (p.primitive->getParent()) p.primitive->getParent()->removeChild(p.primitive);
    }
    p.primitive = nullptr;
}
