// The display of faces: every face below a display node is a range of one of the
// geometries of that node's face geode, one geometry per distinct state.

#include <display/TranslateVisitor.h>

#include <display/ModUserData.h>
#include <display/Sync.h>
#include <display/VertexNumber.h>

#include <framework/ModelBase.h>
#include <framework/base/Parallel.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <osg/BlendFunc>
#include <osg/CullFace>
#include <osg/Depth>
#include <osg/LightModel>
#include <osg/PolygonOffset>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include <sys/mman.h>

#include <display/DisplayHelpers.h>

namespace {

const uint32_t HIDDEN = 0x04000000u;
const uint32_t PACKED_COLOUR = 0x10000000u;
const uint32_t NO_COLOUR = 0x40000000u;

template <class A>
void appendRange(osg::Geometry& target, A* to, const A* from)
{
    if (to && from) to->insert(to->end(), from->begin(), from->end());
}

/// Appends a face's coordinates of one unit (zeros when it has none) to the
/// geometry's array of that unit, made when only the face has one; every array
/// stays as long as the vertex array, `first` + `count`.
void joinTexCoords(osg::Geometry& target, unsigned unit, size_t first, const osg::Vec2Array* face, size_t count)
{
    auto* array = dynamic_cast<osg::Vec2Array*>(target.getTexCoordArray(unit));
    if (!array && !face) return;
    if (!array)
    {
        array = new osg::Vec2Array;
        target.setTexCoordArray(unit, array, osg::Array::BIND_PER_VERTEX);
    }
    array->resize(first);
    if (face)
        array->insert(array->end(), face->begin(), face->end());
    array->resize(first + count);
    array->dirty();
}

template <class A>
void appendPadded(osg::Array* to, const osg::Array* from, size_t first, size_t count)
{
    auto* target = dynamic_cast<A*>(to);
    if (!target) return;
    target->resize(first);
    if (const auto* source = dynamic_cast<const A*>(from)) target->insert(target->end(), source->begin(), source->end());
    target->resize(first + count);
    target->dirty();
}

/// Appends the per-vertex arrays of `source` (one face's vertices) to those of
/// `target`; returns the index of the first appended vertex.
size_t appendArrays(osg::Geometry& target, osg::Geometry& source)
{
    const size_t first = target.getVertexArray() ? target.getVertexArray()->getNumElements() : 0;
    const size_t count = source.getVertexArray() ? source.getVertexArray()->getNumElements() : 0;
    appendPadded<osg::Vec3Array>(target.getVertexArray(), source.getVertexArray(), first, count);
    appendPadded<FaceNormalArray>(target.getNormalArray(), source.getNormalArray(), first, count);
    appendPadded<FaceColourArray>(target.getColorArray(), source.getColorArray(), first, count);
    for (unsigned unit = 0; unit < 8; ++unit)
        joinTexCoords(target, unit, first, dynamic_cast<const osg::Vec2Array*>(source.getTexCoordArray(unit)), count);
    target.dirtyBound();
    return first;
}

template <class A>
osg::ref_ptr<A> slice(const osg::Array* array, size_t first, size_t count)
{
    const auto* typed = dynamic_cast<const A*>(array);
    if (!typed) return nullptr;
    osg::ref_ptr<A> part = new A(static_cast<unsigned>(count));
    part->setNormalize(typed->getNormalize());
    for (size_t i = 0; i < count && first + i < typed->size(); ++i) (*part)[i] = (*typed)[first + i];
    return part;
}

/// The range's elements of every per-vertex array, as arrays of a geometry of their own.
osg::ref_ptr<osg::Geometry> copyRange(const osg::Geometry& from, size_t first, size_t count)
{
    osg::ref_ptr<osg::Geometry> copy = new osg::Geometry;
    copy->setVertexArray(slice<osg::Vec3Array>(from.getVertexArray(), first, count).get());
    copy->setNormalArray(slice<FaceNormalArray>(from.getNormalArray(), first, count).get(), osg::Array::BIND_PER_VERTEX);
    copy->setColorArray(slice<FaceColourArray>(from.getColorArray(), first, count).get(), osg::Array::BIND_PER_VERTEX);
    for (unsigned unit = 0; unit < from.getNumTexCoordArrays(); ++unit)
        if (from.getTexCoordArray(unit))
            copy->setTexCoordArray(unit, slice<osg::Vec2Array>(from.getTexCoordArray(unit), first, count).get(),
                                   osg::Array::BIND_PER_VERTEX);
    return copy;
}

/// An empty face geometry: per-vertex positions, normals, colours and coordinates of unit 0.
osg::ref_ptr<osg::Geometry> newFaceGeometry()
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    // Each polygon decides at every draw whether its context shows it: a display
    // list would keep the first decision.
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->setDrawCallback(new ZelkGeometryDrawCallback);
    geometry->setVertexArray(new osg::Vec3Array);
    geometry->setNormalArray(newFaceNormals().get(), osg::Array::BIND_PER_VERTEX);
    geometry->setColorArray(newFaceColours().get(), osg::Array::BIND_PER_VERTEX);
    geometry->setTexCoordArray(0, new osg::Vec2Array, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new ZelkPolygonList);
    return geometry;
}

/// Brings in at once the pages of a buffer about to be filled: one call for all of
/// them costs far less than a fault on each page as it is first written. What the
/// buffer holds is left as it is (the pages at either end may hold other blocks).
void bringPagesIn(const void* begin, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
    if (begin && to - from >= 2 * page) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

/// Brings in the pages of the room an array has reserved.
template <class A>
void bringRoomIn(A& array)
{
    const auto& elements = array.asVector();
    bringPagesIn(elements.data(), elements.capacity() * sizeof(elements[0]));
}

/// The faces after `face` below its parent and their vertices (copies not counted).
std::pair<size_t, size_t> laterFaces(const fltapi::FaceRecord& face)
{
    const fltapi::PrimNodeRecord* parent = face.getParent() ? face.getParent()->asPrimNode() : nullptr;
    std::pair<size_t, size_t> count(0, 0);
    if (!parent) return count;
    bool after = false;
    for (const auto& child : parent->getChildren())
    {
        if (child.get() == &face)
            after = true;
        else if (after && child->getOpcode() == 5)
        {
            ++count.first;
            const int32_t n = static_cast<const fltapi::FaceRecord*>(child.get())->getNumVertices();
            count.second += static_cast<size_t>(std::max(0, n));
        }
    }
    return count;
}

/// Names an array type for a generic lambda.
template <class A>
struct Type
{
    using type = A;
};

/// A geometry that holds faces: a mesh's own geometry is never shared with faces,
/// which would otherwise leave the display with it.
bool isFaceGeometry(const osg::Geometry& geometry)
{
    const ZelkPolygonList* list = ZelkPolygonList::of(&geometry);
    return list && !list->empty() && geometry.getVertexArray();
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
    host.setUserData(new FaceGeodeParentUserData(geode.get()));
    return geode.get();
}

osg::StateSet* shareStateSet(Sync& sync, osg::StateSet* stateSet, const std::vector<unsigned>& units)
{
    for (const auto& entry : sync.resources().getLayerUnits())
        if (entry.first->compare(*stateSet, true) == 0) return entry.first.get();
    sync.resources().setLayerUnits(stateSet, units);
    return stateSet;
}

bool enterFaceGeode(osg::ref_ptr<ZelkGeode>& current, osg::Group& host, bool build)
{
    if (current.valid()) return true;
    if (build)
        current = faceGeodeOf(host);
    else if (auto* data = dynamic_cast<FaceGeodeParentUserData*>(host.getUserData()))
        current = data->geode;
    return current.valid();
}

void removeLabels(FaceUserData& data)
{
    for (auto& label : data.labels)
        if (label.valid() && label->getNumParents() > 0)
            if (osg::Geode* geode = label->getParent(0)->asGeode()) geode->removeDrawable(label.get());
    data.labels.clear();
}

void setBothSidesDrawn(osg::StateSet& stateSet)
{
    // One light model for every such state: equal states are shared by comparing
    // their attributes, which compares this one by address. Its ambient light is
    // that of the viewports' own light model, which it replaces.
    static const osg::ref_ptr<osg::LightModel> twoSided = [] {
        osg::ref_ptr<osg::LightModel> model = new osg::LightModel;
        model->setTwoSided(true);
        model->setAmbientIntensity(osg::Vec4(0.1f, 0.1f, 0.1f, 1.0f));
        return model;
    }();
    stateSet.setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
    stateSet.setAttribute(twoSided.get(), osg::StateAttribute::ON);
}

std::vector<osg::Array*> faceArrays(osg::Geometry& geometry)
{
    std::vector<osg::Array*> arrays{geometry.getVertexArray(), geometry.getNormalArray(), geometry.getColorArray()};
    for (unsigned unit = 0; unit < geometry.getNumTexCoordArrays(); ++unit)
        arrays.push_back(geometry.getTexCoordArray(unit));
    return arrays;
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

namespace {

/// The draw mode of a face's polygons (a face of fewer than three vertices is drawn
/// as a line strip whatever its mode).
GLenum drawModeOf(const fltapi::FaceRecord& face)
{
    switch (face.getDrawType())
    {
    case 2: return GL_LINE_LOOP;
    case 3: return GL_LINE_STRIP;
    case 8:
    case 9:
    case 10: return GL_POINTS;
    default: return GL_POLYGON;
    }
}

/// How many copies of a face are shown besides the face, and the matrix that takes
/// each copy to the next.
struct Replication
{
    int copies = 0;
    osg::Matrixd matrix;
};

/// The face's own Replicate record, or a subface's parent face's. A face whose one
/// child is its vertex list has neither.
Replication replicationOf(fltapi::FaceRecord& face, fltapi::Record& parent, bool subface)
{
    const bool onlyList = face.getNumChildren() == 1;
    const fltapi::Record* replicate = onlyList ? nullptr : face.getFirstChildWithOpcode(60);
    const fltapi::Record* matrixRecord = onlyList ? nullptr : face.getFirstChildWithOpcode(49);
    if (!replicate && subface && parent.getOpcode() == 5)
    {
        replicate = parent.asPrimNode()->getFirstChildWithOpcode(60);
        matrixRecord = parent.asPrimNode()->getFirstChildWithOpcode(49);
    }
    Replication replication;
    replication.copies = replicate ? std::max(0, static_cast<int>(replicate->getField<int16_t>(4))) : 0;
    if (matrixRecord)
    {
        float m[16];
        fltapi::getTransformMatrix(matrixRecord, m);
        replication.matrix.set(m);
    }
    return replication;
}

/// The coordinates of the multitexture layers of a face's `copies + 1` ranges of `n`
/// vertices from `first`: unit 0 holds the vertices' own coordinates, the other units
/// those of the layers, repeated for every copy so that all arrays stay as long as the
/// vertex array (zeros for faces without the layer).
void writeLayerArrays(osg::Geometry& geometry, const TranslateVisitor::LayerCoordinates& layerCoordinates, size_t first,
                      size_t total, int copies, int n)
{
    for (const auto& layer : layerCoordinates)
    {
        if (layer.first == 0 || layer.first >= 8 || layer.second.empty()) continue;
        auto* array = dynamic_cast<osg::Vec2Array*>(geometry.getTexCoordArray(layer.first));
        if (!array)
        {
            array = new osg::Vec2Array;
            geometry.setTexCoordArray(layer.first, array, osg::Array::BIND_PER_VERTEX);
        }
        else if (array->size() >= first + total)
            continue;
        array->resize(first + total);
        const size_t given = std::min(layer.second.size(), static_cast<size_t>(n));
        for (int k = 0; k <= copies; ++k)
            std::copy(layer.second.begin(), layer.second.begin() + static_cast<std::ptrdiff_t>(given),
                      array->begin() +
                          static_cast<std::ptrdiff_t>(first + static_cast<size_t>(k) * static_cast<size_t>(n)));
        array->dirty();
    }
    // (A geometry without arrays beyond unit 0, the common one, has none to lengthen.)
    for (unsigned unit = 1; unit < 8 && unit < geometry.getNumTexCoordArrays(); ++unit)
        if (auto* array = dynamic_cast<osg::Vec2Array*>(geometry.getTexCoordArray(unit)))
            if (array->size() < first + total)
            {
                array->resize(first + total);
                array->dirty();
            }
}

/// Writes the values of the list's `n` vertices from `first`, each copy's range `n`
/// further on and moved by the replication's matrix; `appending`: a face without
/// copies, whose values go on the end of the arrays. Each vertex's values are read
/// where they lie (the store's bytes, or the list's own record): a record made and
/// dropped for every stored vertex cost more than the rest of a vertex.
void writeFaceVertices(const fltapi::VertexListRecord& list, int n, size_t first, const Replication& replication,
                       bool appending, TranslateVisitor::FaceArrays& target, const fltapi::ColorPaletteRecord& palette,
                       const osg::Vec4& faceColour, bool vertexColours)
{
    osg::Vec3Array& vertices = *target.vertices;
    fltapi::VertexValues values;
    // Neighbouring vertices mostly share their normal, and without vertex colours
    // every vertex has the face's colour: each is packed once.
    osg::Vec3f lastNormal;
    osg::Vec3s packedNormal = packFaceNormal(lastNormal);
    osg::Vec4ub packedColour = packFaceColour(faceColour);
    for (int i = 0; i < n; ++i)
    {
        if (!list.readVertexValues(i, values))
        {
            if (appending) target.appendZeros();
            continue;
        }
        const osg::Vec3d& position = values.coordinates;
        const osg::Vec2f& uv = values.uv;
        if (vertexColours)
        {
            osg::Vec4 colour =
                toColour(values.packedColor ? values.packed : palette.getIndexedColor(values.colorIndex));
            colour.a() = faceColour.a();
            packedColour = packFaceColour(colour);
        }
        if (!(values.normal == lastNormal))
        {
            lastNormal = values.normal;
            packedNormal = packFaceNormal(lastNormal);
        }
        if (appending)
        {
            vertices.push_back(osg::Vec3f(position));
            target.normals->push_back(packedNormal);
            target.colours->push_back(packedColour);
            target.uvs->push_back(uv);
            continue;
        }
        osg::Vec3d p = position;
        for (int k = 0; k <= replication.copies; ++k)
        {
            const size_t at = first + static_cast<size_t>(k) * static_cast<size_t>(n) + static_cast<size_t>(i);
            vertices[at] = osg::Vec3f(p);
            (*target.normals)[at] = packedNormal;
            (*target.colours)[at] = packedColour;
            (*target.uvs)[at] = uv;
            p = p * replication.matrix;
        }
    }
}

} // namespace

void TranslateVisitor::apply(fltapi::FaceRecord& face)
{
    if (!model || !sync || !sync->getRootNode() || !sync->getRootRecord()) return;
    fltapi::FltFile* file = face.getFltFile();
    if (!file || (face.getField<uint32_t>(44) & HIDDEN)) return;
    // The face table's slot for the new face comes in while the rest is done.
    if (attachNew && associate) sync->maps().prefetchFaceEntry(&face);
    fltapi::FltFile* colourFile = colorPaletteFile ? colorPaletteFile : file;
    fltapi::ColorPaletteRecord* palette = colourFile->getColorPalette();
    if (!palette) return;

    // The host node and its face geode.
    fltapi::Record* parent = parentOverride ? parentOverride : face.getParent();
    parentOverride = nullptr;
    if (parent && parent->getOpcode() == 63 && currentExternal) parent = currentExternal;
    if (!parent) return;
    osg::Group* host = parent == knownHostParent && knownHost ? knownHost : findHostNode(*sync, parent);
    if (!host) return;

    // Updating, the face's polygon must lie in the geometry its user data names.
    osg::ref_ptr<ZelkPolygon> existing;
    osg::ref_ptr<osg::Geometry> existingGeometry;
    if (!enterFaceGeode(currentGeode, *host, attachNew)) return;
    if (!attachNew && !findPlacedFace(face, existing, existingGeometry)) return;

    fltapi::VertexListRecord* list = face.getVertexList();
    const int n = list ? list->getNumVertices() : 0;
    // The polygons: the placed ones, or one for the face and each copy.
    std::vector<ZelkPolygon*>& polygons = facePolygons;
    polygons.clear();
    auto finish = [&]() {
        // The subfaces' translations use the vector again.
        polygons.clear();
        ++subfaceDepth;
        traverse(face);
        --subfaceDepth;
        finishNode(face);
    };
    if (n <= 0 || !list)
    {
        if (existingGeometry.valid()) existingGeometry->dirtyDisplayList();
        finish();
        return;
    }

    const Replication replication = replicationOf(face, *parent, subfaceDepth > 0);
    const int copies = replication.copies;
    // What the vertices need of the face's look.
    const GLenum mode = drawModeOf(face);
    const int lightMode = face.getLightMode();
    const bool vertexColours = lightMode == 1 || lightMode == 3;
    const osg::Vec4 faceColour = faceColourOf(face, *palette, &lastIndexedColour);

    // The state: a new face like the one before it, in the same surroundings, takes
    // that one's shared state without building it again.
    std::vector<unsigned> units;
    LayerCoordinates layerCoordinates;
    osg::ref_ptr<osg::StateSet> stateSet;
    osg::StateSet* chosen = nullptr;
    const bool runnable = !existing.valid() && subfaceDepth == 0;
    if (runnable && faceStateRun.matches(face, n, *this)) chosen = faceStateRun.stateSet.get();
    if (!chosen)
    {
        stateSet = buildFaceState(face, n, faceColour, units, layerCoordinates);
        if (!existing.valid())
        {
            chosen = shareStateSet(*sync, stateSet.get(), units);
            if (runnable) faceStateRun.remember(face, n, *this, chosen);
        }
    }

    // In the build of a whole display, a plain face's values are written after the
    // walk (see `DeferredFaces`).
    const bool deferrable = deferredFaces && copies == 0 && !existing.valid() && !showVertexNumbers &&
                            layerCoordinates.empty() && list->getVertexStore();

    const size_t total = static_cast<size_t>(copies + 1) * static_cast<size_t>(n);
    FaceGeometry placed = faceGeometryFor(face, chosen, existing.valid(), deferrable, copies, total);
    osg::Geometry* geometry = placed.geometry;
    FaceArrays& target = placed.arrays;
    // A face whose values wait takes the next range of its geometry without the
    // arrays growing yet; any other face finds them grown to every range taken.
    const bool deferred = deferrable && geometry->getNumTexCoordArrays() <= 1 && deferredFaces->waits(*geometry);
    if (deferredFaces && !deferred) deferredFaces->growArrays(*geometry, target);
    const size_t first =
        deferred ? deferredFaces->takeRange(*geometry, target, static_cast<size_t>(n)) : target.vertices->size();

    makeFacePolygons(face, *parent, existing.get(), *geometry, n < 3 ? GL_LINE_STRIP : mode, first, copies, n);

    // The arrays, all copies, written in place.
    // A face without copies (most) appends its vertices: making the room (zeros)
    // and then writing it walked the arrays twice.
    const bool appending = copies == 0;
    if (!appending) target.resize(first + total);
    writeLayerArrays(*geometry, layerCoordinates, first, total, copies, n);
    if (deferred)
    {
        deferredFaces->add(*geometry, target, *palette, vertexColours,
                           {list, first, packFaceColour(faceColour), faceColour.a()});
        if (!placed.dirtied) target.dirty();
        geometry->dirtyBound();
        currentGeode->dirtyBound();
        if (associate) sync->maps().deferVertexAssociations(polygons.front(), list);
        finish();
        return;
    }
    writeFaceVertices(*list, n, first, replication, appending, target, *palette, faceColour, vertexColours);
    if (!placed.dirtied) target.dirty();
    geometry->dirtyBound();

    if (showVertexNumbers) labelFaceVertices(face, existing.valid(), *target.vertices, first, n);

    if (existing.valid())
    {
        updatePlacedFace(polygons, *existingGeometry, *geometry, stateSet.get(), units, n);
        finish();
        return;
    }
    currentGeode->dirtyBound();

    // The record's vertices and edges against the displayed ones.
    if (associate) sync->maps().deferVertexAssociations(polygons.front(), list);
    finish();
}

bool TranslateVisitor::findPlacedFace(fltapi::FaceRecord& face, osg::ref_ptr<ZelkPolygon>& existing,
                                      osg::ref_ptr<osg::Geometry>& existingGeometry)
{
    existing = sync->maps().getFaceNode(&face);
    FaceUserData* existingData = existing ? dynamic_cast<FaceUserData*>(existing->getUserData()) : nullptr;
    const ZelkPolygonList* placed = existingData && existingData->geometry.lock(existingGeometry)
                                        ? ZelkPolygonList::of(existingGeometry.get())
                                        : nullptr;
    if (!placed || placed->indexOf(existing.get()) >= placed->size()) return false;
    existingData->shrunk = false;
    if (!showVertexNumbers) removeLabels(*existingData);
    return true;
}

TranslateVisitor::FaceGeometry TranslateVisitor::faceGeometryFor(fltapi::FaceRecord& face, osg::StateSet* chosen,
                                                                 bool placedFace, bool deferrable, int copies,
                                                                 size_t total)
{
    // The geometry the face's vertices go into: its own for now when it is placed
    // already, else the face geode's geometry of its state, at the end.
    FaceGeometry result;
    if (placedFace)
    {
        result.own = newFaceGeometry();
        result.geometry = result.own.get();
        result.arrays = FaceArrays::of(*result.geometry);
        return result;
    }
    if (geometryByStateSet.empty())
        for (unsigned i = 0; i < currentGeode->getNumDrawables(); ++i)
            if (osg::Geometry* g = currentGeode->getDrawable(i)->asGeometry())
                if (g->getStateSet() && isFaceGeometry(*g)) geometryByStateSet[g->getStateSet()] = g;
    if (lastFaceGeometry.stateSet == chosen && lastFaceGeometry.geometry &&
        lastFaceGeometry.arrays.heldBy(*lastFaceGeometry.geometry))
    {
        result.geometry = lastFaceGeometry.geometry;
        result.arrays = lastFaceGeometry.arrays;
        result.dirtied = lastFaceGeometry.dirtied;
    }
    else
    {
        auto found = geometryByStateSet.find(chosen);
        if (found != geometryByStateSet.end())
        {
            result.geometry = found->second.get();
            result.arrays = FaceArrays::of(*result.geometry);
        }
    }
    // A geometry whose arrays are not the faces' own takes no more faces either.
    if (!result.arrays.complete())
    {
        // The node's first face geometry has room for the node's faces to come,
        // sized once: most faces of a node share one state.
        const std::pair<size_t, size_t> later =
            geometryByStateSet.empty() ? laterFaces(face) : std::pair<size_t, size_t>(0, 0);
        const osg::ref_ptr<osg::Geometry> made = newFaceGeometry();
        result.geometry = made.get();
        result.dirtied = false;
        result.geometry->setStateSet(chosen);
        currentGeode->addDrawable(result.geometry);
        geometryByStateSet[chosen] = made;
        result.arrays = FaceArrays::of(*result.geometry);
        // The arrays of a large geometry whose faces' values wait are made by the
        // writer, at their size.
        if (!(deferrable && deferredFaces->waitFor(*result.geometry, total + later.second)))
        {
            result.arrays.reserve(total + later.second);
            bringRoomIn(*result.arrays.vertices);
            bringRoomIn(*result.arrays.normals);
            bringRoomIn(*result.arrays.colours);
            bringRoomIn(*result.arrays.uvs);
        }
        ZelkPolygonList::of(result.geometry)->reserve(static_cast<size_t>(copies + 1) + later.first);
    }
    lastFaceGeometry.stateSet = chosen;
    lastFaceGeometry.geometry = result.geometry;
    lastFaceGeometry.arrays = result.arrays;
    lastFaceGeometry.dirtied = true;
    return result;
}

void TranslateVisitor::makeFacePolygons(fltapi::FaceRecord& face, fltapi::Record& parent, ZelkPolygon* existing,
                                        osg::Geometry& geometry, GLenum mode, size_t first, int copies, int n)
{
    std::vector<ZelkPolygon*>& polygons = facePolygons;
    if (existing)
    {
        polygons.push_back(existing);
        for (const auto& replica : existing->getReplicas()) polygons.push_back(replica.get());
        for (auto& polygon : polygons) polygon->setMode(mode);
        return;
    }
    for (int k = 0; k <= copies; ++k)
    {
        // The list's reference is the new polygon's only one: the face's polygons are
        // the list's while the face is translated.
        ZelkPolygon* polygon = ZelkPolygon::makeIn(*ZelkPolygonList::of(&geometry), &geometry, sync, mode,
                                                   static_cast<GLint>(first) + k * n, n);
        if (k > 0) polygons.front()->addReplica(polygon);
        polygons.push_back(polygon);
    }
    if (associate && attachNew) sync->maps().associateFace(polygons.front(), &face);
    if (subfaceDepth > 0 && parent.getOpcode() == 5 && attachNew)
        if (ZelkPolygon* parentPolygon = sync->maps().getFaceNode(static_cast<fltapi::FaceRecord*>(&parent)))
        {
            static_cast<FaceUserData*>(polygons.front()->getUserData())->parentPolygon = parentPolygon;
            auto* parentData = dynamic_cast<FaceUserData*>(parentPolygon->getUserData());
            if (!parentData)
            {
                parentData = new FaceUserData;
                parentPolygon->setUserData(parentData);
            }
            parentData->subPolygons.push_back(polygons.front());
        }
}

void TranslateVisitor::labelFaceVertices(const fltapi::FaceRecord& face, bool placedFace,
                                         const osg::Vec3Array& vertices, size_t first, int n)
{
    const osg::Vec3d centre = face.getCenter();
    auto* data = static_cast<FaceUserData*>(facePolygons.front()->getUserData());
    if (placedFace && !data->labels.empty())
    {
        for (int i = 0; i < n && static_cast<size_t>(i) < data->labels.size(); ++i)
            if (auto* label = dynamic_cast<VertexNumber*>(data->labels[static_cast<size_t>(i)].get()))
            {
                label->setPosition(vertices[first + static_cast<size_t>(i)]);
                label->setCenter(centre);
            }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        osg::ref_ptr<VertexNumber> label = createVertexNumber(i);
        label->setPosition(vertices[first + static_cast<size_t>(i)]);
        label->setCenter(centre);
        currentGeode->addDrawable(label.get());
        data->labels.push_back(label.get());
    }
}

osg::Vec4 TranslateVisitor::faceColourOf(const fltapi::FaceRecord& face, const fltapi::ColorPaletteRecord& palette,
                                         IndexedColour* last)
{
    const uint32_t flags = face.getField<uint32_t>(44);
    osg::Vec4 faceColour(1, 1, 1, 1);
    const bool textured = face.getField<int16_t>(28, -1) != -1;
    if (!(face.isTextureWhite() && textured) && !(flags & NO_COLOUR))
    {
        if (flags & PACKED_COLOUR)
            faceColour = toColour(face.getPrimaryPackedColor());
        else if (const int index = face.getPrimaryColorIndex(); index != -1)
        {
            if (!last)
                faceColour = toColour(palette.getIndexedColor(index));
            else
            {
                if (last->palette != &palette || last->index != index)
                {
                    last->palette = &palette;
                    last->index = index;
                    last->colour = toColour(palette.getIndexedColor(index));
                }
                faceColour = last->colour;
            }
        }
    }
    // The face's opacity is the alpha its colour is blended with: the A byte of a
    // packed colour is 0 in many files and would make a transparent face vanish.
    faceColour.a() = 1.0f - face.getTransparency() / 65535.0f;
    return faceColour;
}

osg::StateSet* TranslateVisitor::surfaceStateOf(fltapi::FaceRecord& face, int n, osg::Vec4& colour,
                                                LayerCoordinates& layers)
{
    fltapi::FltFile* file = face.getFltFile();
    fltapi::FltFile* colourFile = colorPaletteFile ? colorPaletteFile : file;
    const fltapi::ColorPaletteRecord* palette = colourFile ? colourFile->getColorPalette() : nullptr;
    if (!palette) return nullptr;
    layers.clear();
    // The colour, too, comes from the bytes that decide the state.
    if (faceStateRun.matches(face, n, *this))
    {
        colour = faceStateRun.colour;
        return faceStateRun.stateSet.get();
    }
    colour = faceColourOf(face, *palette);
    std::vector<unsigned> units;
    osg::ref_ptr<osg::StateSet> stateSet = buildFaceState(face, n, colour, units, layers);
    osg::StateSet* chosen = shareStateSet(*sync, stateSet.get(), units);
    faceStateRun.remember(face, n, *this, chosen);
    faceStateRun.colour = colour;
    return chosen;
}

bool TranslateVisitor::writeFaceSurface(fltapi::FaceRecord& face, const ZelkPolygon& polygon, osg::Geometry& geometry,
                                        const osg::Vec4& colour, const LayerCoordinates& layers, bool coordinates)
{
    fltapi::VertexListRecord* list = face.getVertexList();
    const int n = list ? list->getNumVertices() : 0;
    if (!surfaceArrays.heldBy(geometry)) surfaceArrays = FaceArrays::of(geometry);
    const FaceArrays& arrays = surfaceArrays;
    if (n <= 0 || polygon.getFirst() < 0 || polygon.getCount() != n || !arrays.complete() ||
        static_cast<size_t>(polygon.getFirst()) + static_cast<size_t>(n) > arrays.vertices->size())
        return false;
    fltapi::FltFile* file = face.getFltFile();
    fltapi::FltFile* colourFile = colorPaletteFile ? colorPaletteFile : file;
    const fltapi::ColorPaletteRecord* palette = colourFile ? colourFile->getColorPalette() : nullptr;
    if (!palette) return false;
    const size_t first = static_cast<size_t>(polygon.getFirst());
    const int lightMode = face.getLightMode();
    const bool vertexColours = lightMode == 1 || lightMode == 3;
    // Mostly the colour of the face before: packed once for the run of them.
    thread_local osg::Vec4 lastColour;
    thread_local osg::Vec4ub lastPacked = packFaceColour(lastColour);
    if (std::memcmp(lastColour.ptr(), colour.ptr(), sizeof(float) * 4) != 0)
    {
        lastColour = colour;
        lastPacked = packFaceColour(colour);
    }
    osg::Vec4ub packedColour = lastPacked;
    if (!coordinates && !vertexColours)
    {
        // Every vertex has the face's colour: no vertex needs reading.
        std::fill(arrays.colours->begin() + static_cast<std::ptrdiff_t>(first),
                  arrays.colours->begin() + static_cast<std::ptrdiff_t>(first) + n, packedColour);
        return true;
    }
    // Only the coordinates of vertices left in a store: read in place, as
    // `readVertexValues` reads them, without the rest of each vertex.
    const fltapi::VertexStore* store = list->getVertexStore();
    if (!vertexColours && store && list->getFltFile())
    {
        const unsigned char* offsets = list->getData() + 4;
        for (int i = 0; i < n; ++i)
        {
            const size_t at = first + static_cast<size_t>(i);
            uint32_t offset = 0;
            std::memcpy(&offset, offsets + 4 * i, 4);
            const unsigned char* bytes = store->recordAt(offset);
            uint16_t opcode = 0;
            if (bytes) std::memcpy(&opcode, bytes, 2);
            const uint64_t length = bytes ? fltapi::getRecordLength(bytes) : 0;
            if (!bytes || !fltapi::isVertexOpcode(opcode) || length < 4 || length >= 65536)
            {
                (*arrays.colours)[at] = osg::Vec4ub();
                (*arrays.uvs)[at] = osg::Vec2f();
                continue;
            }
            (*arrays.colours)[at] = packedColour;
            float uv[2] = {0.0f, 0.0f};
            if (const uint64_t place = fltapi::vertexUvOffset(opcode))
                for (int c = 0; c < 2; ++c)
                    if (place + 4 * c + 4 <= length) std::memcpy(&uv[c], bytes + place + 4 * c, 4);
            (*arrays.uvs)[at] = osg::Vec2f(uv[0], uv[1]);
        }
    }
    else
    {
    fltapi::VertexValues values;
    for (int i = 0; i < n; ++i)
    {
        const size_t at = first + static_cast<size_t>(i);
        // A vertex that cannot be read shows what a translation leaves for it.
        if (!list->readVertexValues(i, values))
        {
            (*arrays.colours)[at] = osg::Vec4ub();
            if (coordinates) (*arrays.uvs)[at] = osg::Vec2f();
            continue;
        }
        if (vertexColours)
        {
            osg::Vec4 vertexColour =
                toColour(values.packedColor ? values.packed : palette->getIndexedColor(values.colorIndex));
            vertexColour.a() = colour.a();
            packedColour = packFaceColour(vertexColour);
        }
        (*arrays.colours)[at] = packedColour;
        if (coordinates) (*arrays.uvs)[at] = values.uv;
    }
    }
    if (!coordinates) return true;
    // The other units: each layer's coordinates on its unit, zeros where the face has
    // none, as the face's range of a new translation holds them. Nothing to write for
    // a face without layers in a geometry with no arrays beyond unit 0.
    if (layers.empty() && geometry.getNumTexCoordArrays() <= 1) return true;
    const size_t size = arrays.vertices->size();
    for (unsigned unit = 1; unit < 8; ++unit)
    {
        const std::vector<osg::Vec2f>* given = nullptr;
        for (const auto& layer : layers)
            if (layer.first == unit && !layer.second.empty()) given = &layer.second;
        auto* array = dynamic_cast<osg::Vec2Array*>(geometry.getTexCoordArray(unit));
        if (!array && !given) continue;
        if (!array)
        {
            array = new osg::Vec2Array(static_cast<unsigned>(size));
            geometry.setTexCoordArray(unit, array, osg::Array::BIND_PER_VERTEX);
        }
        if (array->size() < size) array->resize(size);
        const size_t count = given ? std::min(given->size(), static_cast<size_t>(n)) : 0;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) (*array)[first + i] = i < count ? (*given)[i] : osg::Vec2f();
    }
    return true;
}

void TranslateVisitor::dirtyFaceSurfaces(osg::Geometry& geometry)
{
    if (osg::Array* colours = geometry.getColorArray()) colours->dirty();
    for (unsigned unit = 0; unit < geometry.getNumTexCoordArrays(); ++unit)
        if (osg::Array* uvs = geometry.getTexCoordArray(unit)) uvs->dirty();
    geometry.dirtyDisplayList();
}

osg::ref_ptr<osg::StateSet> TranslateVisitor::buildFaceState(fltapi::FaceRecord& face, int n,
                                                             const osg::Vec4& faceColour, std::vector<unsigned>& units,
                                                             LayerCoordinates& layerCoordinates)
{
    osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
    stateSet->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, true),
                                   osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    const int drawType = face.getDrawType();
    const bool wireframe = drawType == 2 || drawType == 3;
    switch (drawType)
    {
    case 1: setBothSidesDrawn(*stateSet); break;
    case 2:
    case 3:
    case 8:
    case 9:
    case 10: break;
    default: stateSet->setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), osg::StateAttribute::ON); break;
    }
    if (n < 3 || wireframe) stateSet->setRenderBinDetails(25, "RenderBin");

    const int lightMode = face.getLightMode();
    const bool lit = lightMode == 2 || lightMode == 3;
    const bool vertexColours = lightMode == 1 || lightMode == 3;
    stateSet->setMode(GL_LIGHTING, lit ? osg::StateAttribute::ON
                                       : osg::StateAttribute::OFF | (vertexColours ? 0 : osg::StateAttribute::OVERRIDE));
    bool blend = face.getTransparency() > 0 || face.getBillboardMode() == 1;
    blend = addSurfaceState(face, *stateSet, units, faceColour, lightMode, true, nullptr, &layerCoordinates) || blend;
    if (subfaceDepth > 0)
        stateSet->setAttributeAndModes(new osg::PolygonOffset(-static_cast<float>(subfaceDepth),
                                                              -20.0f * static_cast<float>(subfaceDepth)),
                                       osg::StateAttribute::ON);
    setBlending(*stateSet, blend);
    return stateSet;
}

namespace {

/// A face whose only child is its vertex list: no layers, comments or long ID.
bool plainFace(const fltapi::FaceRecord& face)
{
    return face.getNumChildren() == 1 && face.getChildren().begin()->get()->getOpcode() == 72;
}

void faceContext(const TranslateVisitor& visitor, const void* (&context)[5])
{
    const void* values[5] = {visitor.colorPaletteFile, visitor.materialPaletteFile, visitor.texturePaletteFile,
                             visitor.shaderPaletteFile, visitor.currentExternal};
    std::copy(values, values + 5, context);
}

} // namespace

bool TranslateVisitor::FaceStateRun::matches(const fltapi::FaceRecord& next, int vertices,
                                             const TranslateVisitor& visitor) const
{
    if (!face.valid() || !stateSet.valid() || fewVertices != (vertices < 3) ||
        objectTransparency != visitor.objectTransparency)
        return false;
    const void* now[5];
    faceContext(visitor, now);
    return std::equal(now, now + 5, context) && sameBytes(*face, next);
}

bool TranslateVisitor::FaceStateRun::sameBytes(const fltapi::FaceRecord& face, const fltapi::FaceRecord& next)
{
    // Only a plain face is remembered.
    if (face.getFltFile() != next.getFltFile() || !plainFace(face) || !plainFace(next)) return false;
    // Every byte but the ID's (bytes 4 to 11) decides the state.
    const uint64_t length = face.getDataLength();
    const unsigned char* a = face.getData();
    const unsigned char* b = next.getData();
    return length == next.getDataLength() && length >= 12 && a && b && std::memcmp(a, b, 4) == 0 &&
           std::memcmp(a + 12, b + 12, length - 12) == 0;
}

void TranslateVisitor::FaceStateRun::remember(fltapi::FaceRecord& next, int vertices, const TranslateVisitor& visitor,
                                              osg::StateSet* chosen)
{
    const bool usable = plainFace(next) && next.getData() && next.getDataLength() >= 12;
    face = usable ? &next : nullptr;
    stateSet = usable ? chosen : nullptr;
    fewVertices = vertices < 3;
    objectTransparency = visitor.objectTransparency;
    faceContext(visitor, context);
}

namespace {

template <class A>
bool trimIn(osg::Array* array)
{
    auto* typed = dynamic_cast<A*>(array);
    if (!typed) return false;
    if (typed->capacity() > typed->size()) typed->trim();
    return true;
}

} // namespace

void TranslateVisitor::writeDeferredFaces()
{
    if (!deferredFaces) return;
    std::unique_ptr<DeferredFaces> faces(std::move(deferredFaces));
    faces->write();
}

void TranslateVisitor::DeferredFaces::add(osg::Geometry& geometry, const FaceArrays& arrays,
                                          const fltapi::ColorPaletteRecord& palette, bool vertexColours,
                                          const Face& face)
{
    if (runs.empty() || runs.back().geometry != &geometry || runs.back().arrays.vertices != arrays.vertices ||
        runs.back().palette != &palette || runs.back().vertexColours != vertexColours)
    {
        Run run;
        run.geometry = &geometry;
        run.arrays = arrays;
        run.palette = &palette;
        run.vertexColours = vertexColours;
        run.begin = run.end = faces.size();
        runs.push_back(run);
    }
    faces.push_back(face);
    runs.back().end = faces.size();
}

void TranslateVisitor::DeferredFaces::writeFaces(const Run& run, size_t begin, size_t count) const
{
    // As the walk writes a face's vertices (see `apply(FaceRecord&)`), over the zeros
    // of its range; a vertex that cannot be read keeps them.
    fltapi::VertexValues values;
    for (size_t f = begin; f < begin + count; ++f)
    {
        const Face& face = faces[f];
        const int n = face.list->getNumVertices();
        if (n <= 0 || face.first + static_cast<size_t>(n) > run.arrays.vertices->size()) continue;
        osg::Vec3f lastNormal;
        osg::Vec3s packedNormal = packFaceNormal(lastNormal);
        osg::Vec4ub packedColour = face.colour;
        for (int i = 0; i < n; ++i)
        {
            if (!face.list->readVertexValues(i, values)) continue;
            if (run.vertexColours)
            {
                osg::Vec4 colour = displayhelpers::toColour(values.packedColor ? values.packed
                                                                               : run.palette->getIndexedColor(values.colorIndex));
                colour.a() = face.alpha;
                packedColour = packFaceColour(colour);
            }
            if (!(values.normal == lastNormal))
            {
                lastNormal = values.normal;
                packedNormal = packFaceNormal(lastNormal);
            }
            const size_t at = face.first + static_cast<size_t>(i);
            (*run.arrays.vertices)[at] = osg::Vec3f(values.coordinates);
            (*run.arrays.normals)[at] = packedNormal;
            (*run.arrays.colours)[at] = packedColour;
            (*run.arrays.uvs)[at] = values.uv;
        }
    }
}

bool TranslateVisitor::DeferredFaces::waitFor(osg::Geometry& geometry, size_t vertices)
{
    // Small geometries are filled in the walk: thousands of small arrays grown on
    // several threads cost more than they gain (each thread's heap grows for them).
    // A lowered grain has every geometry's faces wait, as a large one's.
    if (vertices < zelk::grainOf(LARGE)) return false;
    ends.emplace(&geometry, 0);
    return true;
}

bool TranslateVisitor::DeferredFaces::waits(osg::Geometry& geometry)
{
    if (&geometry == lastGeometry) return true;
    auto found = ends.find(&geometry);
    if (found == ends.end()) return false;
    lastGeometry = &geometry;
    lastEnd = &found->second;
    return true;
}

size_t TranslateVisitor::DeferredFaces::takeRange(osg::Geometry& geometry, const FaceArrays& arrays, size_t count)
{
    if (!waits(geometry)) return arrays.vertices->size();
    // Grown meanwhile by a face written in the walk: the ranges go on behind it.
    const size_t first = std::max(*lastEnd, arrays.vertices->size());
    *lastEnd = first + count;
    return first;
}

void TranslateVisitor::DeferredFaces::growArrays(osg::Geometry& geometry, FaceArrays& arrays)
{
    if (ends.empty()) return;
    auto found = ends.find(&geometry);
    if (found != ends.end() && found->second > arrays.vertices->size()) arrays.resize(found->second);
}

void TranslateVisitor::DeferredFaces::write()
{
    // One task a geometry: its arrays grow to every range taken (their memory is
    // first touched by the thread that then fills it), then its faces are written.
    // Every face writes only its own range.
    struct Task
    {
        osg::Geometry* geometry;
        size_t end;
        std::vector<const Run*> runs;
    };
    std::vector<Task> tasks;
    std::unordered_map<const osg::Geometry*, size_t> taskOf;
    for (const Run& run : runs)
    {
        auto placed = taskOf.emplace(run.geometry.get(), tasks.size());
        if (placed.second) tasks.push_back({run.geometry.get(), ends[run.geometry.get()], {}});
        tasks[placed.first->second].runs.push_back(&run);
    }
    if (tasks.empty()) return;
    // Fewer faces than pay for the parallel layer's workers are written in one part.
    const size_t grain = faces.size() < 8192 ? tasks.size() : 1;
    zelk::parallelFor(0, tasks.size(), grain, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
        {
            const Task& task = tasks[i];
            FaceArrays arrays = task.runs.front()->arrays;
            if (!arrays.heldBy(*task.geometry) || !arrays.complete()) continue;
            if (arrays.vertices->size() < task.end)
            {
                // Their pages come in with one call an array rather than a fault a page.
                arrays.reserve(task.end);
                bringRoomIn(*arrays.vertices);
                bringRoomIn(*arrays.normals);
                bringRoomIn(*arrays.colours);
                bringRoomIn(*arrays.uvs);
                arrays.resize(task.end);
            }
            for (const Run* run : task.runs) writeFaces(*run, run->begin, run->end - run->begin);
        }
    });
    faces.clear();
    runs.clear();
    ends.clear();
}

void TranslateVisitor::trimFaceArrays()
{
    for (const auto& entry : geometryByStateSet)
    {
        osg::Geometry& geometry = *entry.second;
        for (osg::Array* array : faceArrays(geometry))
            if (array)
                trimIn<osg::Vec3Array>(array) || trimIn<FaceNormalArray>(array) || trimIn<FaceColourArray>(array) ||
                    trimIn<osg::Vec2Array>(array);
        if (ZelkPolygonList* list = ZelkPolygonList::of(&geometry)) list->trim();
    }
}

void TranslateVisitor::updatePlacedFace(const std::vector<ZelkPolygon*>& polygons,
                                        osg::Geometry& geometry, osg::Geometry& values, osg::StateSet* stateSet,
                                        const std::vector<unsigned>& units, int n)
{
    // The face's new values over its polygons' ranges: the first polygon and each
    // copy, wherever the removal of other faces has put them.
    if (!geometry.getVertexArray() || !geometry.getNormalArray() || !geometry.getColorArray()) return;
    for (size_t k = 0; k < polygons.size(); ++k)
    {
        const size_t first = static_cast<size_t>(std::max(0, polygons[k]->getFirst()));
        const size_t count = std::min(static_cast<size_t>(n), static_cast<size_t>(std::max(0, polygons[k]->getCount())));
        const size_t from = k * static_cast<size_t>(n);
        auto write = [&](osg::Array* to, const osg::Array* source, auto tag) {
            using A = typename decltype(tag)::type;
            auto* target = dynamic_cast<A*>(to);
            const auto* given = dynamic_cast<const A*>(source);
            if (!target || !given) return;
            for (size_t i = 0; i < count && first + i < target->size() && from + i < given->size(); ++i)
                (*target)[first + i] = (*given)[from + i];
            target->dirty();
        };
        write(geometry.getVertexArray(), values.getVertexArray(), Type<osg::Vec3Array>());
        write(geometry.getNormalArray(), values.getNormalArray(), Type<FaceNormalArray>());
        write(geometry.getColorArray(), values.getColorArray(), Type<FaceColourArray>());
        for (unsigned unit = 0; unit < geometry.getNumTexCoordArrays(); ++unit)
            write(geometry.getTexCoordArray(unit), values.getTexCoordArray(unit), Type<osg::Vec2Array>());
    }

    // The state: a face alone in its geometry takes its old state set out of the
    // table; one that shares it leaves it to the other faces.
    osg::StateSet* chosen = nullptr;
    for (const auto& entry : sync->resources().getLayerUnits())
        if (entry.first->compare(*stateSet, true) == 0) chosen = entry.first.get();
    if (!chosen)
    {
        const ZelkPolygonList* list = ZelkPolygonList::of(&geometry);
        if (list && list->size() == polygons.size() && geometry.getStateSet())
            sync->resources().removeLayerUnits(geometry.getStateSet());
        sync->resources().setLayerUnits(stateSet, units);
        chosen = stateSet;
    }
    if (geometry.getStateSet() && geometry.getStateSet()->compare(*chosen, true) == 0)
    {
        geometry.setStateSet(chosen);
        geometry.dirtyBound();
        geometry.dirtyDisplayList();
        currentGeode->dirtyBound();
        return;
    }

    // Another state: the face moves to the geometry of that state, or a new one.
    osg::ref_ptr<osg::Geometry> target;
    for (unsigned d = 0; d < currentGeode->getNumDrawables() && !target; ++d)
        if (osg::Geometry* g = currentGeode->getDrawable(d)->asGeometry())
            if (g != &geometry && isFaceGeometry(*g) && g->getStateSet() && g->getStateSet()->compare(*chosen, true) == 0)
                target = g;
    const bool created = !target.valid();
    if (created) target = newFaceGeometry();
    std::vector<osg::ref_ptr<osg::Geometry>> ranges;
    for (const auto& polygon : polygons)
        ranges.push_back(copyRange(geometry, static_cast<size_t>(std::max(0, polygon->getFirst())),
                                   static_cast<size_t>(std::max(0, polygon->getCount()))));
    // Each polygon leaves on its own: the copies are taken out of the first's list
    // meanwhile, so that removing the first does not take them along again.
    ZelkPolygon* firstPolygon = polygons.front();
    const ZelkPolygon::Polygons replicas = firstPolygon->getReplicas();
    firstPolygon->setReplicas({});
    for (const auto& polygon : polygons)
    {
        const auto emptied = sync->steps().removal().removePolygon(polygon);
        geodesToSweep.insert(emptied.begin(), emptied.end());
    }
    firstPolygon->setReplicas(replicas);
    for (size_t k = 0; k < polygons.size(); ++k)
    {
        const int first = static_cast<int>(appendArrays(*target, *ranges[k]));
        int delta = first - polygons[k]->getFirst();
        sync->steps().removal().offsetPolygon(polygons[k], delta);
        if (auto* data = dynamic_cast<FaceUserData*>(polygons[k]->getUserData())) data->geometry = target;
        ZelkPolygonList::of(target.get())->add(polygons[k]);
    }
    target->setStateSet(chosen);
    if (created) currentGeode->addDrawable(target.get());
    currentGeode->dirtyBound();
}
