#include <display/DisplayMaps.h>

#include <display/NeighbourPolygons.h>
#include <display/ShapeChanges.h>

#include <typeinfo>

DisplayMaps::DisplayMaps(ShapeChanges& shapes) : _shapes(shapes) {}

DisplayMaps::~DisplayMaps() { clear(); }

void DisplayMaps::clear()
{
    _faces.forEachPolygon([](ZelkPolygon* polygon) { polygon->deferred = false; });
    _deferredPolygons = 0;
    _vertices.clear();
    _edges.clear();
    _reverseVertices.clear();
    _reverseEdges.clear();
    _vertexListEdges.clear();
    _faces.clear();
    _facesHiddenInPlace = 0;
    _meshes.clear();
    _objects.clear();
    _groups.clear();
    _lods.clear();
    _switches.clear();
    _dofs.clear();
    _lightPoints.clear();
    _indexedLightPoints.clear();
    _lightPointSystems.clear();
    _externals.clear();
    _instances.clear();
}

size_t DisplayMaps::getNumAssociations() const
{
    writeOutAllVertices();
    return _vertices.size() + _edges.size() + _reverseVertices.size() + _reverseEdges.size() + _vertexListEdges.size() +
           _faces.size() - 2 * _facesHiddenInPlace + _meshes.size() + _objects.size() + _groups.size() + _lods.size() +
           _switches.size() + _dofs.size() + _lightPoints.size() + _indexedLightPoints.size() +
           _lightPointSystems.size() + _externals.size() + _instances.size();
}

osg::Node* DisplayMaps::getNode(const fltapi::Record* record) const
{
    if (!record) return nullptr;
    // The kinds are told apart by opcode; a record of another class with the
    // opcode (read as an unknown record) has no node.
    switch (record->getOpcode())
    {
    case 2: return _groups.getNode(dynamic_cast<const fltapi::GroupRecord*>(record));
    case 4: return _objects.getNode(dynamic_cast<const fltapi::ObjectRecord*>(record));
    case 14: return _dofs.getNode(dynamic_cast<const fltapi::DofRecord*>(record));
    case 63: return _externals.getNode(dynamic_cast<const fltapi::ExternalRecord*>(record));
    case 73: return _lods.getNode(dynamic_cast<const fltapi::LodRecord*>(record));
    case 96: return _switches.getNode(dynamic_cast<const fltapi::SwitchRecord*>(record));
    case 111: return _lightPoints.getNode(dynamic_cast<const fltapi::LightPointRecord*>(record));
    case 130: return _indexedLightPoints.getNode(dynamic_cast<const fltapi::IndexedLightPointRecord*>(record));
    case 131: return _lightPointSystems.getNode(dynamic_cast<const fltapi::LightPointSystemRecord*>(record));
    default: return nullptr;
    }
}

fltapi::Record* DisplayMaps::getRecord(const osg::Node* node) const
{
    if (!node) return nullptr;
    if (node->asGroup())
    {
        if (fltapi::Record* r = _lightPoints.getRecord(node)) return r;
        if (fltapi::Record* r = _indexedLightPoints.getRecord(node)) return r;
        if (fltapi::Record* r = _lightPointSystems.getRecord(node)) return r;
        if (fltapi::Record* r = _groups.getRecord(node)) return r;
        if (fltapi::Record* r = _objects.getRecord(node)) return r;
        if (fltapi::Record* r = _switches.getRecord(node)) return r;
        if (fltapi::Record* r = _lods.getRecord(node)) return r;
        if (fltapi::Record* r = _externals.getRecord(node)) return r;
    }
    if (typeid(*node) == typeid(osg::MatrixTransform))
        return _dofs.getRecord(static_cast<const osg::MatrixTransform*>(node));
    return nullptr;
}

namespace {

/// Pairs `a` and `b` in two maps that mirror each other; as with records, a vertex
/// or edge paired again loses its old partner, so that no stale entry outlives the
/// pair (content translated twice, such as one file under two references, keeps
/// the last pairs only).
template <class Forward, class Reverse, class A, class B>
void pairAnew(Forward& forward, Reverse& reverse, A* newA, B* newB)
{
    // Held first: callers hand over new objects, which a look-up by a passing
    // reference would otherwise delete.
    const osg::ref_ptr<A> a = newA;
    const osg::ref_ptr<B> b = newB;
    auto old = forward.find(a);
    if (old != forward.end()) reverse.erase(old->second);
    auto oldBack = reverse.find(b);
    if (oldBack != reverse.end()) forward.erase(oldBack->second);
    forward[a] = b;
    reverse[b] = a;
}

} // namespace

void DisplayMaps::associateFace(ZelkPolygon* node, fltapi::FaceRecord* record)
{
    if (!node || !record) return;
    _shapes.note();
    // A new polygon of a face without one implies no associations yet.
    if (!node->deferred && _faces.associateNew(node, record)) return;
    // A pair about to be replaced keeps the vertex associations it implied.
    ZelkPolygon* old = _faces.getNode(record);
    // A polygon hidden in place that a new one replaces stays in its geometry, never
    // drawn (every update takes those out first, so that this does not happen).
    if (old && old != node && old->isHidden()) --_facesHiddenInPlace;
    if (old != node) writeOutVertices(old);
    if (_faces.getRecord(node) != record) writeOutVertices(node);
    _faces.associate(node, record);
}

void DisplayMaps::unassociateFace(ZelkPolygon* node, fltapi::FaceRecord* record)
{
    _shapes.note();
    writeOutVertices(node);
    writeOutVertices(_faces.getNode(record));
    _faces.unassociate(node, record);
}

void DisplayMaps::deferVertexAssociations(ZelkPolygon* polygon, fltapi::VertexListRecord* list)
{
    if (!polygon || !list) return;
    writeOutVertices(polygon);
    // The deferral stands for the face's own list: another list has no range here.
    const fltapi::FaceRecord* face = _faces.getRecord(polygon);
    if (!face || face->getVertexList() != list) return;
    polygon->deferred = true;
    ++_deferredPolygons;
}

ZelkPolygon* DisplayMaps::deferredPolygonOf(const fltapi::VertexListRecord* list) const
{
    if (_deferredPolygons == 0 || !list) return nullptr;
    const auto* face = dynamic_cast<const fltapi::FaceRecord*>(list->getParent());
    ZelkPolygon* polygon = face ? _faces.getNode(face) : nullptr;
    return polygon && polygon->deferred && face->getVertexList() == list ? polygon : nullptr;
}

void DisplayMaps::writeOutList(const fltapi::VertexListRecord* list) const
{
    writeOutVertices(deferredPolygonOf(list));
}

void DisplayMaps::writeOutAllVertices() const
{
    if (_deferredPolygons == 0) return;
    _faces.forEachPolygon([this](ZelkPolygon* polygon) { writeOutVertices(polygon); });
}

void DisplayMaps::writeOutVertices(ZelkPolygon* polygon) const
{
    if (!polygon || !polygon->deferred) return;
    polygon->deferred = false;
    if (_deferredPolygons > 0) --_deferredPolygons;
    // A face that left the display took them along.
    const fltapi::FaceRecord* face = _faces.getRecord(polygon);
    fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr;
    if (!list) return;
    const int n = polygon->getCount();
    const int first = polygon->getFirst();
    if (n <= 0 || first < 0) return;
    std::vector<osg::ref_ptr<FltVertex>> fltVertices(static_cast<size_t>(n));
    std::vector<osg::ref_ptr<OsgVertex>> osgVertices(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        fltVertices[k] = new FltVertex;
        fltVertices[k]->set(list, i);
        osgVertices[k] = new OsgVertex;
        osgVertices[k]->setPolygon(polygon);
        osgVertices[k]->setIndex(static_cast<unsigned>(first + i));
        insertVertex(osgVertices[k].get(), fltVertices[k].get());
    }
    // Each vertex to the next, the last closing the loop to the first.
    for (size_t k = 0; k < fltVertices.size(); ++k)
    {
        const size_t next = (k + 1) % fltVertices.size();
        insertEdge(new OsgEdge(osgVertices[k].get(), osgVertices[next].get()),
                   new FltEdge(fltVertices[k].get(), fltVertices[next].get()));
    }
}

void DisplayMaps::insertVertex(OsgVertex* osgVertex, FltVertex* fltVertex) const
{
    pairAnew(_vertices, _reverseVertices, fltVertex, osgVertex);
}

void DisplayMaps::insertEdge(OsgEdge* osgEdge, FltEdge* fltEdge) const
{
    pairAnew(_edges, _reverseEdges, fltEdge, osgEdge);
    if (fltEdge->getFirst() && fltEdge->getFirst()->getRecord())
        _vertexListEdges[fltEdge->getFirst()->getRecord()][fltEdge] = osgEdge;
}

void DisplayMaps::writeOutFor(const OsgVertex* vertex) const
{
    if (vertex) writeOutVertices(vertex->getPolygon());
}

void DisplayMaps::writeOutFor(const FltVertex* vertex) const
{
    if (vertex) writeOutList(vertex->getRecord());
}

void DisplayMaps::writeOutFor(const OsgEdge* edge) const
{
    if (!edge) return;
    writeOutFor(edge->getFirst());
    writeOutFor(edge->getSecond());
}

void DisplayMaps::writeOutFor(const FltEdge* edge) const
{
    if (!edge) return;
    writeOutFor(edge->getFirst());
    writeOutFor(edge->getSecond());
}

void DisplayMaps::associateVertex(OsgVertex* osgVertex, FltVertex* fltVertex)
{
    if (!osgVertex || !fltVertex) return;
    writeOutFor(osgVertex);
    writeOutFor(fltVertex);
    insertVertex(osgVertex, fltVertex);
}

void DisplayMaps::unassociateVertex(OsgVertex* osgVertex, FltVertex* fltVertex)
{
    writeOutFor(osgVertex);
    writeOutFor(fltVertex);
    if (fltVertex) _vertices.erase(fltVertex);
    if (osgVertex) _reverseVertices.erase(osgVertex);
}

void DisplayMaps::associateEdge(OsgEdge* osgEdge, FltEdge* fltEdge)
{
    if (!osgEdge || !fltEdge) return;
    writeOutFor(osgEdge);
    writeOutFor(fltEdge);
    insertEdge(osgEdge, fltEdge);
}

void DisplayMaps::unassociateEdge(OsgEdge* osgEdge, FltEdge* fltEdge)
{
    writeOutFor(osgEdge);
    writeOutFor(fltEdge);
    if (fltEdge) _edges.erase(fltEdge);
    if (osgEdge) _reverseEdges.erase(osgEdge);
}

void DisplayMaps::unassociateVertexListEdges(fltapi::VertexListRecord* list, bool withVertices)
{
    if (ZelkPolygon* polygon = deferredPolygonOf(list))
    {
        if (withVertices)
        {
            // Everything the deferral stood for goes, so none of it is made.
            polygon->deferred = false;
            --_deferredPolygons;
        }
        else
            writeOutVertices(polygon);
    }
    auto table = _vertexListEdges.find(list);
    if (table == _vertexListEdges.end()) return;
    for (const auto& entry : table->second)
    {
        FltEdge* fltEdge = entry.first.get();
        OsgEdge* osgEdge = entry.second.get();
        if (withVertices)
        {
            unassociateVertex(osgEdge->getFirst(), fltEdge->getFirst());
            unassociateVertex(osgEdge->getSecond(), fltEdge->getSecond());
        }
        unassociateEdge(osgEdge, fltEdge);
    }
    _vertexListEdges.erase(table);
}

namespace {

template <class Map, class Key>
auto* lookUp(const Map& map, const Key* key)
{
    using Value = decltype(map.begin()->second.get());
    if (!key) return Value(nullptr);
    auto it = map.find(const_cast<Key*>(key));
    return it == map.end() ? Value(nullptr) : it->second.get();
}

template <class Result, class Map, class Set>
Result convert(const Map& map, const Set& keys)
{
    Result result;
    for (const auto& key : keys)
    {
        auto it = map.find(key);
        if (it != map.end()) result.insert(it->second);
    }
    return result;
}

} // namespace

FltVertex* DisplayMaps::getFltVertex(const OsgVertex* vertex) const
{
    writeOutFor(vertex);
    return lookUp(_reverseVertices, vertex);
}

OsgVertex* DisplayMaps::getOsgVertex(const FltVertex* vertex) const
{
    writeOutFor(vertex);
    return lookUp(_vertices, vertex);
}

OsgEdge* DisplayMaps::getOsgEdge(const FltEdge* edge) const
{
    writeOutFor(edge);
    return lookUp(_edges, edge);
}

FltEdge* DisplayMaps::getFltEdge(const OsgEdge* edge) const
{
    writeOutFor(edge);
    return lookUp(_reverseEdges, edge);
}

FltVertexSet DisplayMaps::getFltVertices(const OsgVertexSet& vertices) const
{
    for (const auto& vertex : vertices) writeOutFor(vertex.get());
    return convert<FltVertexSet>(_reverseVertices, vertices);
}

OsgVertexSet DisplayMaps::getOsgVertices(const FltVertexSet& vertices) const
{
    for (const auto& vertex : vertices) writeOutFor(vertex.get());
    return convert<OsgVertexSet>(_vertices, vertices);
}

FltEdgeSet DisplayMaps::getFltEdges(const OsgEdgeSet& edges) const
{
    for (const auto& edge : edges) writeOutFor(edge.get());
    return convert<FltEdgeSet>(_reverseEdges, edges);
}

OsgEdgeSet DisplayMaps::getOsgEdges(const FltEdgeSet& edges) const
{
    for (const auto& edge : edges) writeOutFor(edge.get());
    return convert<OsgEdgeSet>(_edges, edges);
}

namespace {

FltVertexSet verticesOfList(const std::map<osg::ref_ptr<FltVertex>, osg::ref_ptr<OsgVertex>, RefValueLess>& map,
                            const fltapi::VertexListRecord* list)
{
    FltVertexSet result;
    if (!list) return result;
    for (const auto& entry : map)
        if (entry.first->getRecord() == list) result.insert(entry.first);
    return result;
}

} // namespace

FltVertexSet DisplayMaps::getLightPointVertices(const fltapi::LightPointRecord* record) const
{
    return record ? verticesOfList(_vertices, record->getVertexList()) : FltVertexSet();
}

FltVertexSet DisplayMaps::getIndexedLightPointVertices(const fltapi::IndexedLightPointRecord* record) const
{
    return record ? verticesOfList(_vertices, record->getVertexList()) : FltVertexSet();
}

void DisplayMaps::addInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference)
{
    if (definition && reference) _instances[definition].insert(reference);
}

void DisplayMaps::removeInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference)
{
    auto it = _instances.find(definition);
    if (it == _instances.end()) return;
    it->second.erase(reference);
    if (it->second.empty()) _instances.erase(it);
}

std::set<osg::ref_ptr<fltapi::PrimNodeRecord>>
DisplayMaps::getInstanceReferences(fltapi::PrimNodeRecord* definition) const
{
    auto it = _instances.find(definition);
    return it == _instances.end() ? std::set<osg::ref_ptr<fltapi::PrimNodeRecord>>() : it->second;
}

void DisplayMaps::prefetchFaceNodes(const std::vector<fltapi::Record*>& records, size_t at) const
{
    // Each step waits for the one before it (the record for its slot's address and
    // its first child, the slot for its polygon), so each is fetched eight records
    // after the step it needs: a miss takes longer than the work of a few records.
    const size_t n = records.size();
    if (at + 32 < n && records[at + 32]) __builtin_prefetch(records[at + 32]);
    if (at + 24 < n && records[at + 24]) __builtin_prefetch(records[at + 24]->getData());
    // The vertex list's data, which the same test reads for its kind.
    if (at + 12 < n && records[at + 12] && records[at + 12]->getOpcode() == fltapi::FaceRecord::OPCODE)
    {
        const auto& children = static_cast<const fltapi::FaceRecord*>(records[at + 12])->getChildren();
        if (!children.empty() && children.begin()->valid()) __builtin_prefetch((*children.begin())->getData());
    }
    for (size_t ahead : {size_t(16), size_t(8)})
    {
        const fltapi::Record* record = at + ahead < n ? records[at + ahead] : nullptr;
        if (!record || record->getOpcode() != fltapi::FaceRecord::OPCODE) continue;
        const auto* face = static_cast<const fltapi::FaceRecord*>(record);
        const void* slot = ahead == 16 ? _faces.prefetchHome(face) : _faces.homeSlot(face);
        if (!slot) return;
        if (ahead == 16)
        {
            // The face's vertex list, which the test for other children below it reads.
            if (!face->getChildren().empty()) __builtin_prefetch(face->getChildren().begin()->get());
        }
        else if (const ZelkPolygon* polygon = *static_cast<const ZelkPolygon* const*>(slot))
            __builtin_prefetch(polygon);
    }
}

void DisplayMaps::dropVertexPairs(ZelkPolygon* polygon, fltapi::FaceRecord* face)
{
    if (polygon->deferred)
    {
        polygon->deferred = false;
        if (_deferredPolygons > 0) --_deferredPolygons;
    }
    // Most displays pair no edges: the face's vertex list, a miss of its own in a
    // large deletion, is then not looked for.
    if (_vertexListEdges.empty()) return;
    fltapi::VertexListRecord* vertices = face->getVertexList();
    if (vertices && _vertexListEdges.count(vertices)) unassociateVertexListEdges(vertices, true);
}
void DisplayMaps::lookUpFaceNodes(fltapi::FaceRecord* const* faces, size_t count, ZelkPolygon** out) const
{
    displayhelpers::NeighbourPolygons polygons(_faces);
    for (size_t k = 0; k < count; ++k)
    {
        ZelkPolygon* found = polygons.find(faces[k]);
        out[k] = found && !found->isHidden() ? found : nullptr;
    }
}
