// The display of faces: every face below a display node is a range of one of the
// geometries of that node's face geode, one geometry per distinct state.

#include <display/TranslateVisitor>

#include <display/ModUserData>
#include <display/Sync>
#include <display/VertexNumber>

#include <framework/ModelBase>

#include <fltapi/FltFile>
#include <fltapi/PaletteRecords>
#include <fltapi/PrimaryRecords>
#include <fltapi/TransformRecords>
#include <fltapi/VertexRecords>

#include <osg/BlendFunc>
#include <osg/CullFace>
#include <osg/Depth>
#include <osg/PolygonOffset>

#include <display/DisplayHelpers>

namespace {

const uint32_t HIDDEN = 0x04000000u;
const uint32_t PACKED_COLOUR = 0x10000000u;
const uint32_t NO_COLOUR = 0x40000000u;
const unsigned NO_UNIT = ~0u;

template <class A>
void appendRange(osg::Geometry& target, A* to, const A* from)
{
    if (to && from) to->insert(to->end(), from->begin(), from->end());
}

} // namespace

namespace displayhelpers {

osg::Group* findHostNode(Sync& sync, fltapi::Record* parent)
{
    fltapi::Record* r = parent;
    while (r && r->getOpcode() == 5) r = r->getParent();
    for (; r; r = r->getParent())
        if (osg::Node* node = sync.getNode(r)) return node->asGroup();
    return nullptr;
}

ZelkGeode* faceGeodeOf(osg::Group& host)
{
    for (unsigned i = 0; i < host.getNumChildren(); ++i)
        if (host.getChild(i)->getName() == "facegeode")
        {
            if (auto* geode = dynamic_cast<ZelkGeode*>(host.getChild(i))) return geode;
            break;
        }
    osg::ref_ptr<ZelkGeode> geode = new ZelkGeode;
    host.addChild(geode.get());
    host.setUserData(new Sync::FaceGeodeParentUserData(geode.get()));
    return geode.get();
}

osg::StateSet* shareStateSet(Sync& sync, osg::StateSet* stateSet, const std::vector<unsigned>& units)
{
    for (const auto& entry : sync.getLayerUnits())
        if (entry.first->compare(*stateSet, true) == 0) return entry.first.get();
    sync.setLayerUnits(stateSet, units);
    return stateSet;
}

void setBlending(osg::StateSet& stateSet, bool blend)
{
    if (!blend)
    {
        stateSet.setMode(GL_BLEND, osg::StateAttribute::OFF);
        return;
    }
    stateSet.setAttributeAndModes(new osg::BlendFunc(osg::BlendFunc::SRC_ALPHA, osg::BlendFunc::ONE_MINUS_SRC_ALPHA),
                                  osg::StateAttribute::ON);
    stateSet.setMode(GL_BLEND, osg::StateAttribute::ON);
    stateSet.setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
}

} // namespace displayhelpers

using namespace displayhelpers;

bool TranslateVisitor::addSurfaceState(fltapi::PrimNodeRecord& record, osg::StateSet& stateSet,
                                       std::vector<unsigned>& units, const osg::Vec4& faceColour, int lightMode,
                                       bool defaultMaterialWhenLit)
{
    // Lit faces without a material of their own take the document's default one.
    // The entries of the material, texture and shader palettes join the state here;
    // until they do, faces are drawn untextured in their colours.
    if (defaultMaterialWhenLit && (lightMode == 2 || lightMode == 3))
    {
        stateSet.setAttributeAndModes(defaultMaterial.get(), osg::StateAttribute::ON);
        stateSet.setMode(GL_LIGHTING, osg::StateAttribute::ON);
    }
    for (unsigned unit = 0; unit < 8; ++unit) stateSet.setTextureMode(unit, GL_TEXTURE_2D, osg::StateAttribute::OFF);
    return false;
}

void TranslateVisitor::apply(fltapi::FaceRecord& face)
{
    if (!model || !sync || !sync->getRootNode() || !sync->getRootRecord()) return;
    fltapi::FltFile* file = face.getFltFile();
    if (!file || (face.getField<uint32_t>(44) & HIDDEN)) return;
    fltapi::FltFile* colourFile = colorPaletteFile ? colorPaletteFile : file;
    fltapi::ColorPaletteRecord* palette = colourFile->getColorPalette();
    if (!palette) return;
    if (!attachNew) return; // faces are rebuilt, not rewritten, by this display

    // The host node and its face geode.
    fltapi::Record* parent = parentOverride ? parentOverride : face.getParent();
    parentOverride = nullptr;
    if (parent && parent->getOpcode() == 63 && currentExternal) parent = currentExternal;
    if (!parent) return;
    osg::Group* host = findHostNode(*sync, parent);
    if (!host) return;
    if (!currentGeode) currentGeode = faceGeodeOf(*host);

    fltapi::VertexListRecord* list = face.getVertexList();
    const int n = face.getNumVertices();
    auto finish = [&]() {
        ++subfaceDepth;
        traverse(face);
        --subfaceDepth;
        finishNode(face);
    };
    if (n <= 0 || !list)
    {
        finish();
        return;
    }

    // Replication: the face's own Replicate record, or a subface's parent face's.
    const fltapi::Record* replicate = face.getFirstChildWithOpcode(60);
    const fltapi::Record* matrixRecord = face.getFirstChildWithOpcode(49);
    if (!replicate && subfaceDepth > 0 && parent->getOpcode() == 5)
    {
        replicate = parent->asPrimNode()->getFirstChildWithOpcode(60);
        matrixRecord = parent->asPrimNode()->getFirstChildWithOpcode(49);
    }
    const int copies = replicate ? std::max(0, static_cast<int>(replicate->getField<int16_t>(4))) : 0;
    osg::Matrixd replication;
    if (matrixRecord)
    {
        float m[16];
        fltapi::getTransformMatrix(matrixRecord, m);
        replication.set(m);
    }

    // The state.
    osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
    stateSet->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, true),
                                   osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    const int drawType = face.getDrawType();
    GLenum mode = GL_POLYGON;
    bool wireframe = false;
    switch (drawType)
    {
    case 1: stateSet->setMode(GL_CULL_FACE, osg::StateAttribute::OFF); break;
    case 2:
        mode = GL_LINE_LOOP;
        wireframe = true;
        break;
    case 3:
        mode = GL_LINE_STRIP;
        wireframe = true;
        break;
    case 8:
    case 9:
    case 10: mode = GL_POINTS; break;
    default: stateSet->setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), osg::StateAttribute::ON); break;
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    // Each polygon decides at every draw whether its context shows it: a display
    // list would keep the first decision.
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    std::vector<osg::ref_ptr<ZelkPolygon>> polygons;
    for (int k = 0; k <= copies; ++k)
    {
        osg::ref_ptr<ZelkPolygon> polygon = new ZelkPolygon(n < 3 ? GL_LINE_STRIP : mode, k * n, n);
        polygon->sync = sync;
        auto* data = new Sync::FaceUserData;
        data->geometry = geometry;
        polygon->setUserData(data);
        geometry->addPrimitiveSet(polygon.get());
        if (k > 0) polygons.front()->replicas.push_back(polygon);
        polygons.push_back(polygon);
    }
    if (associate) sync->associateFace(polygons.front().get(), &face);
    if (n < 3 || wireframe) stateSet->setRenderBinDetails(25, "RenderBin");

    const int lightMode = face.getLightMode();
    const bool lit = lightMode == 2 || lightMode == 3;
    const bool vertexColours = lightMode == 1 || lightMode == 3;
    stateSet->setMode(GL_LIGHTING, lit ? osg::StateAttribute::ON
                                       : osg::StateAttribute::OFF | (vertexColours ? 0 : osg::StateAttribute::OVERRIDE));
    const uint32_t flags = face.getField<uint32_t>(44);
    osg::Vec4 faceColour(1, 1, 1, 1);
    const bool textured = face.getField<int16_t>(28, -1) != -1;
    if (!(face.isTextureWhite() && textured) && !(flags & NO_COLOUR))
    {
        if (flags & PACKED_COLOUR)
            faceColour = toColour(face.getPrimaryPackedColor());
        else if (face.getPrimaryColorIndex() != -1)
            faceColour = toColour(palette->getIndexedColor(face.getPrimaryColorIndex()));
    }
    bool blend = face.getTransparency() > 0 || face.getBillboardMode() == 1;
    std::vector<unsigned> units(8, NO_UNIT);
    blend = addSurfaceState(face, *stateSet, units, faceColour, lightMode, true) || blend;
    if (subfaceDepth > 0)
    {
        stateSet->setAttributeAndModes(new osg::PolygonOffset(-static_cast<float>(subfaceDepth),
                                                              -20.0f * static_cast<float>(subfaceDepth)),
                                       osg::StateAttribute::ON);
        if (parent->getOpcode() == 5)
            if (ZelkPolygon* parentPolygon = sync->getFaceNode(static_cast<fltapi::FaceRecord*>(parent)))
            {
                static_cast<Sync::FaceUserData*>(polygons.front()->getUserData())->parentPolygon = parentPolygon;
                auto* parentData = dynamic_cast<Sync::FaceUserData*>(parentPolygon->getUserData());
                if (!parentData)
                {
                    parentData = new Sync::FaceUserData;
                    parentPolygon->setUserData(parentData);
                }
                parentData->subPolygons.push_back(polygons.front());
            }
    }
    setBlending(*stateSet, blend);

    // The arrays, all copies.
    const size_t total = static_cast<size_t>(copies + 1) * static_cast<size_t>(n);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(total);
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(total);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(total);
    colours->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::Vec2Array> uvs = new osg::Vec2Array(total);
    std::vector<osg::ref_ptr<FltVertex>> fltVertices;
    if (associate) fltVertices.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        if (associate)
        {
            osg::ref_ptr<FltVertex> v = new FltVertex;
            v->set(list, i);
            fltVertices.push_back(v);
        }
        const fltapi::Record* vertex = list->getVertex(i);
        if (!vertex) continue;
        const osg::Vec3d position = fltapi::getVertexCoordinates(vertex);
        osg::Vec3f normal;
        osg::Vec2f uv;
        if (const auto* v = dynamic_cast<const fltapi::NormalVertexRecord*>(vertex))
            normal = v->getNormal();
        else if (const auto* v = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex))
        {
            normal = v->getNormal();
            uv = v->getUv();
        }
        else if (const auto* v = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex))
            uv = v->getUv();
        osg::Vec4 colour = faceColour;
        if (vertexColours)
            colour = toColour(fltapi::isVertexPackedColor(vertex)
                                  ? fltapi::getVertexPackedColor(vertex)
                                  : palette->getIndexedColor(fltapi::getVertexColorIndex(vertex)));
        osg::Vec3d p = position;
        for (int k = 0; k <= copies; ++k)
        {
            const size_t at = static_cast<size_t>(k) * static_cast<size_t>(n) + static_cast<size_t>(i);
            (*vertices)[at] = osg::Vec3f(p);
            (*normals)[at] = normal;
            (*colours)[at] = colour;
            (*uvs)[at] = uv;
            p = p * replication;
        }
    }

    // Vertex number labels.
    std::vector<osg::ref_ptr<osg::Drawable>> labels;
    if (showVertexNumbers)
    {
        const osg::Vec3d centre = face.getCenter();
        auto* data = static_cast<Sync::FaceUserData*>(polygons.front()->getUserData());
        for (int i = 0; i < n; ++i)
        {
            osg::ref_ptr<VertexNumber> label = createVertexNumber(i);
            label->setPosition((*vertices)[static_cast<size_t>(i)]);
            label->setCenter(centre);
            currentGeode->addDrawable(label.get());
            data->labels.push_back(label.get());
        }
    }

    // Equal states share one geometry of the face geode.
    osg::StateSet* chosen = shareStateSet(*sync, stateSet.get(), units);
    if (geometryByStateSet.empty())
        for (unsigned i = 0; i < currentGeode->getNumDrawables(); ++i)
            if (osg::Geometry* g = currentGeode->getDrawable(i)->asGeometry())
                if (g->getStateSet() && !dynamic_cast<VertexNumber*>(g)) geometryByStateSet[g->getStateSet()] = g;
    auto found = geometryByStateSet.find(chosen);
    int first = 0;
    ZelkPolygon* firstPolygon = polygons.front().get();
    if (found != geometryByStateSet.end())
    {
        osg::Geometry* target = found->second.get();
        auto* targetVertices = static_cast<osg::Vec3Array*>(target->getVertexArray());
        first = static_cast<int>(targetVertices->size());
        for (auto& polygon : polygons)
        {
            polygon->offsetIndices(first);
            static_cast<Sync::FaceUserData*>(polygon->getUserData())->geometry = target;
            target->addPrimitiveSet(polygon.get());
        }
        appendRange(*target, targetVertices, vertices.get());
        appendRange(*target, static_cast<osg::Vec3Array*>(target->getNormalArray()), normals.get());
        appendRange(*target, static_cast<osg::Vec4Array*>(target->getColorArray()), colours.get());
        appendRange(*target, static_cast<osg::Vec2Array*>(target->getTexCoordArray(0)), uvs.get());
        for (unsigned a = 0; a < 4; ++a)
            if (osg::Array* array = a == 0 ? target->getVertexArray()
                                   : a == 1 ? target->getNormalArray()
                                   : a == 2 ? target->getColorArray()
                                            : target->getTexCoordArray(0))
                array->dirty();
        target->dirtyBound();
    }
    else
    {
        geometry->setVertexArray(vertices.get());
        geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setTexCoordArray(0, uvs.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setStateSet(chosen);
        currentGeode->addDrawable(geometry.get());
        geometryByStateSet[chosen] = geometry;
    }
    currentGeode->dirtyBound();

    // The record's vertices and edges against the displayed ones.
    if (associate)
    {
        osg::ref_ptr<OsgVertex> previous;
        osg::ref_ptr<OsgVertex> firstVertex;
        for (int i = 0; i < n; ++i)
        {
            osg::ref_ptr<OsgVertex> v = new OsgVertex;
            v->setPolygon(firstPolygon);
            v->setIndex(static_cast<unsigned>(first + i));
            sync->associateVertex(v.get(), fltVertices[static_cast<size_t>(i)].get());
            if (previous.valid())
                sync->associateEdge(new OsgEdge(previous.get(), v.get()),
                                    new FltEdge(fltVertices[static_cast<size_t>(i - 1)].get(),
                                                fltVertices[static_cast<size_t>(i)].get()));
            else
                firstVertex = v;
            previous = v;
        }
        sync->associateEdge(new OsgEdge(previous.get(), firstVertex.get()),
                            new FltEdge(fltVertices.back().get(), fltVertices.front().get()));
    }
    finish();
}
