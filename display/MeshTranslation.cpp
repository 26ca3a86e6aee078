// The display of meshes: each mesh is one geometry of its host node's face geode,
// a primitive set per mesh primitive over the vertices of its pool.

#include <display/TranslateVisitor.h>

#include <display/DisplayHelpers.h>
#include <display/Sync.h>
#include <display/VertexNumber.h>

#include <fltapi/FltFile.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PaletteRecords.h>

#include <osg/CullFace>
#include <osg/PolygonMode>

#include <algorithm>

using namespace displayhelpers;

namespace {

const uint32_t MESH_HIDDEN = 0x04000000u;
const uint32_t MESH_NO_COLOUR = 0x40000000u;

GLenum primitiveMode(int type, int drawType)
{
    switch (type)
    {
    case 1: return GL_TRIANGLE_STRIP;
    case 2: return GL_TRIANGLE_FAN;
    case 3: return GL_QUAD_STRIP;
    case 4: return drawType == 3 ? GL_LINE_STRIP : GL_POLYGON;
    default: return GL_LINE_LOOP;
    }
}

template <class A>
void overwrite(osg::Array* to, const osg::Array* from)
{
    auto* target = dynamic_cast<A*>(to);
    const auto* source = dynamic_cast<const A*>(from);
    if (!target || !source) return;
    std::copy(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(std::min(source->size(), target->size())),
              target->begin());
    target->dirty();
}

/// Writes the values of `values` (the mesh built anew) over its geometry, never past
/// the end of an array or of the label list; false, changing nothing, when the
/// geometry lacks an array the mesh needs.
bool rewriteMesh(osg::Geometry& geometry, osg::Geometry& values, bool vertexColours, bool lit, bool labels)
{
    if (!geometry.getVertexArray() || !geometry.getColorArray() || (lit && !geometry.getNormalArray())) return false;
    overwrite<osg::Vec3Array>(geometry.getVertexArray(), values.getVertexArray());
    if (lit) overwrite<osg::Vec3Array>(geometry.getNormalArray(), values.getNormalArray());
    auto* colours = dynamic_cast<osg::Vec4Array*>(geometry.getColorArray());
    const auto* given = dynamic_cast<const osg::Vec4Array*>(values.getColorArray());
    if (colours && given)
    {
        if (vertexColours)
            overwrite<osg::Vec4Array>(colours, given);
        else
        {
            colours->clear();
            if (!given->empty()) colours->push_back(given->front());
            colours->dirty();
        }
        colours->setBinding(vertexColours ? osg::Array::BIND_PER_VERTEX : osg::Array::BIND_OVERALL);
    }
    for (unsigned unit = 0; unit < geometry.getNumTexCoordArrays(); ++unit)
        overwrite<osg::Vec2Array>(geometry.getTexCoordArray(unit), values.getTexCoordArray(unit));
    for (unsigned k = 0; k < values.getNumPrimitiveSets() && k < geometry.getNumPrimitiveSets(); ++k)
        geometry.setPrimitiveSet(k, values.getPrimitiveSet(k));
    if (labels)
        if (auto* data = dynamic_cast<FaceUserData*>(geometry.getUserData()))
        {
            const auto* positions = static_cast<const osg::Vec3Array*>(geometry.getVertexArray());
            for (size_t v = 0; v < data->labels.size() && v < positions->size(); ++v)
                if (auto* label = dynamic_cast<VertexNumber*>(data->labels[v].get())) label->setPosition((*positions)[v]);
        }
    geometry.dirtyBound();
    geometry.dirtyDisplayList();
    return true;
}

/// The colour of a mesh without vertex colours, with its transparency.
osg::Vec4 meshColourOf(const fltapi::MeshRecord& mesh, const fltapi::ColorPaletteRecord& palette)
{
    osg::Vec4 colour(1, 1, 1, 1);
    const bool textured = mesh.getField<int16_t>(32, -1) != -1;
    if (!(mesh.isTextureWhite() && textured) && !(mesh.getField<uint32_t>(48) & MESH_NO_COLOUR))
    {
        if (mesh.hasPackedColor())
            colour = toColour(mesh.getPrimaryPackedColor());
        else if (mesh.getPrimaryColorIndex() != -1)
            colour = toColour(palette.getIndexedColor(mesh.getPrimaryColorIndex()));
    }
    colour.a() = 1.0f - mesh.getTransparency() / 65535.0f;
    return colour;
}

/// The faces a mesh's draw type shows: both sides, outlines, or the front.
void setMeshDrawState(osg::StateSet& stateSet, int drawType)
{
    switch (drawType)
    {
    case 1: setBothSidesDrawn(stateSet); break;
    case 2:
    case 3:
        stateSet.setAttributeAndModes(new osg::PolygonMode(osg::PolygonMode::FRONT_AND_BACK, osg::PolygonMode::LINE),
                                      osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
        stateSet.setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
        stateSet.setRenderBinDetails(25, "RenderBin");
        break;
    default: stateSet.setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), osg::StateAttribute::ON); break;
    }
}

/// The per-vertex arrays of a mesh's geometry; `normals` null when it is unlit.
struct MeshArrays
{
    osg::ref_ptr<osg::Vec3Array> vertices;
    osg::ref_ptr<osg::Vec3Array> normals;
    osg::ref_ptr<osg::Vec4Array> colours;
    /// The coordinates of each layer whose UVs the pool holds, on the layer's unit.
    std::vector<std::pair<int, osg::ref_ptr<osg::Vec2Array>>> layerCoordinates;
};

/// Appends the values of a primitive's vertices (`positions`, placed by the mesh's
/// matrix records when `placement` is not the identity) to the arrays.
void appendPrimitiveValues(const fltapi::MeshRecord& mesh, fltapi::MeshPrimitiveRecord& primitive,
                           const std::vector<osg::Vec3d>& positions, const osg::Matrixd& placement,
                           fltapi::ColorPaletteRecord* palette, bool vertexColours, MeshArrays& arrays)
{
    const bool placed = !placement.isIdentity();
    for (const osg::Vec3d& p : positions) arrays.vertices->push_back(osg::Vec3f(placed ? p * placement : p));
    if (arrays.normals)
    {
        const osg::Matrixd normalPlacement = placed ? osg::Matrixd::inverse(placement) : osg::Matrixd();
        std::vector<osg::Vec3f> n = mesh.getPrimitiveNormals(primitive);
        n.resize(positions.size());
        if (placed)
            for (osg::Vec3f& normal : n)
            {
                normal = osg::Matrixd::transform3x3(normalPlacement, normal);
                normal.normalize();
            }
        arrays.normals->insert(arrays.normals->end(), n.begin(), n.end());
    }
    if (vertexColours)
    {
        std::vector<fltapi::PackedColor> c = mesh.getPrimitiveColors(primitive, palette);
        c.resize(positions.size(), fltapi::PackedColor{255, 255, 255, 255});
        for (const fltapi::PackedColor& pc : c) arrays.colours->push_back(toColour(pc));
    }
    for (auto& layer : arrays.layerCoordinates)
    {
        std::vector<osg::Vec2f> uvs = mesh.getPrimitiveUvs(primitive, layer.first);
        uvs.resize(positions.size());
        layer.second->insert(layer.second->end(), uvs.begin(), uvs.end());
    }
}

} // namespace

void TranslateVisitor::apply(fltapi::MeshRecord& mesh)
{
    if (!model || !sync || !sync->getRootNode() || !sync->getRootRecord()) return;
    fltapi::FltFile* file = mesh.getFltFile();
    if (!file || (mesh.getField<uint32_t>(48) & MESH_HIDDEN)) return;
    fltapi::ColorPaletteRecord* palette = (colorPaletteFile ? colorPaletteFile : file)->getColorPalette();
    if (!palette) return;
    fltapi::Record* parent = parentOverride ? parentOverride : mesh.getParent();
    parentOverride = nullptr;
    if (parent && parent->getOpcode() == 63 && currentExternal) parent = currentExternal;
    osg::Group* host = parent ? findHostNode(*sync, parent) : nullptr;
    if (!host) return;
    // Updating, the mesh's values are built as for a new mesh, then written over
    // those of its geometry.
    osg::ref_ptr<osg::Geometry> existing;
    if (!enterFaceGeode(currentGeode, *host, attachNew)) return;
    if (!attachNew)
    {
        osg::Drawable* drawable = sync->maps().meshes().getNode(&mesh);
        existing = drawable ? drawable->asGeometry() : nullptr;
        if (!existing) return;
        if (auto* data = dynamic_cast<FaceUserData*>(existing->getUserData()))
        {
            data->shrunk = false;
            if (!showVertexNumbers) removeLabels(*data);
        }
    }

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    if (attachNew)
    {
        currentGeode->addDrawable(geometry.get());
        if (associate) sync->maps().meshes().associate(geometry.get(), &mesh);
    }

    osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
    const int lightMode = mesh.getLightMode();
    const bool lit = lightMode == 2 || lightMode == 3;
    const bool vertexColours = lightMode == 1 || lightMode == 3;
    stateSet->setMode(GL_LIGHTING, lit ? osg::StateAttribute::ON
                                       : osg::StateAttribute::OFF | (lightMode == 0 ? osg::StateAttribute::OVERRIDE : 0));
    osg::Vec4 colour = meshColourOf(mesh, *palette);
    bool blend = mesh.getTransparency() > 0 || mesh.getBillboardMode() == 1;
    std::vector<unsigned> units(8, ~0u);
    std::vector<unsigned> layerUnits(8, ~0u);
    blend = addSurfaceState(mesh, *stateSet, units, colour, lightMode, false, &layerUnits) || blend;
    setBlending(*stateSet, blend);

    MeshArrays arrays;
    arrays.vertices = new osg::Vec3Array;
    arrays.normals = lit ? new osg::Vec3Array : nullptr;
    arrays.colours = new osg::Vec4Array;
    if (!vertexColours) arrays.colours->push_back(colour);
    for (int layer = 0; layer < 8; ++layer)
        if (layerUnits[static_cast<size_t>(layer)] < 8 && mesh.hasLayerUvs(layer))
        {
            arrays.layerCoordinates.emplace_back(layer, new osg::Vec2Array);
            geometry->setTexCoordArray(layerUnits[static_cast<size_t>(layer)],
                                       arrays.layerCoordinates.back().second.get(), osg::Array::BIND_PER_VERTEX);
        }
    osg::Vec3Array* vertices = arrays.vertices.get();
    const int drawType = mesh.getDrawType();
    // A mesh is a drawable of its host's face geode, with no node of its own to
    // carry its matrix records: its vertices are placed by them here.
    const osg::Matrixd placement = placementOf(mesh);
    FaceUserData* labelData = nullptr;
    std::string problem;
    if (const fltapi::LocalVertexPoolRecord* pool = mesh.getLocalVertexPool())
        if (!pool->isSound(&problem))
            sync->warnings().warnOnce(mesh, "mesh vertex pool",
                                      "Mesh " + mesh.getName() + ": " + problem +
                                          " Only the vertices that are there are shown.");
    for (fltapi::MeshPrimitiveRecord* primitive : mesh.getPrimitives())
    {
        const std::vector<osg::Vec3d> positions = mesh.getPrimitivePositions(*primitive);
        if (positions.empty())
        {
            if (!primitive->getIndices().empty() || !primitive->isSound())
                sync->warnings().warnOnce(
                    mesh, "mesh primitive",
                    "Mesh " + mesh.getName() +
                        ": a primitive names vertices that its vertex pool does not hold; it is not shown.");
            continue;
        }
        const GLint first = static_cast<GLint>(vertices->size());
        appendPrimitiveValues(mesh, *primitive, positions, placement, palette, vertexColours, arrays);
        if (showVertexNumbers && attachNew)
        {
            if (!labelData)
            {
                labelData = new FaceUserData;
                geometry->setUserData(labelData);
            }
            for (size_t i = 0; i < positions.size(); ++i)
            {
                osg::ref_ptr<VertexNumber> label = createVertexNumber(static_cast<int>(first + i));
                label->setPosition((*vertices)[first + i]);
                currentGeode->addDrawable(label.get());
                labelData->labels.push_back(label.get());
            }
        }
        const int type = primitive->getPrimitiveType();
        if (type < 1 || type > 4)
            sync->warnings().warnOnce(mesh, "mesh primitive type", "Mesh: Unknown primitive type");
        geometry->addPrimitiveSet(new osg::DrawArrays(primitiveMode(type, drawType), first,
                                                      static_cast<GLsizei>(positions.size())));
    }
    geometry->setVertexArray(vertices);
    if (arrays.normals) geometry->setNormalArray(arrays.normals.get(), osg::Array::BIND_PER_VERTEX);
    geometry->setColorArray(arrays.colours.get(),
                            vertexColours ? osg::Array::BIND_PER_VERTEX : osg::Array::BIND_OVERALL);
    setMeshDrawState(*stateSet, drawType);
    currentGeode->dirtyBound();
    if (existing.valid())
    {
        // Its old state set leaves the table when nothing else uses it.
        osg::StateSet* old = existing->getStateSet();
        if (old && old->compare(*stateSet, true) != 0 && old->referenceCount() <= 2)
            sync->resources().removeLayerUnits(old);
        if (rewriteMesh(*existing, *geometry, vertexColours, lit, showVertexNumbers))
            existing->setStateSet(shareStateSet(*sync, stateSet.get(), units));
    }
    else
        geometry->setStateSet(shareStateSet(*sync, stateSet.get(), units));
    finishNode(mesh);
}
