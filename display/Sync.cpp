#include <display/Sync.h>

#include <display/DisplayHooks.h>
#include <display/UpdateVisibilityVisitor.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <atomic>
#include <typeinfo>

namespace {

/// The counts of shape changes of every display: documents build on worker threads.
std::atomic<uint64_t> shapeSequence{0};

} // namespace

Sync::FaceUserData::FaceUserData() : sync(nullptr), mask(0xFFFFFFFFu), shrunk(false) {}
Sync::FaceUserData::~FaceUserData() = default;
Sync::FaceGeodeParentUserData::~FaceGeodeParentUserData() = default;

Sync::FaceCullCallback::FaceCullCallback() = default;
Sync::FaceCullCallback::~FaceCullCallback() = default;

bool Sync::FaceCullCallback::cull(osg::NodeVisitor*, osg::Drawable* drawable, osg::RenderInfo* renderInfo) const
{
    if (!drawable || !renderInfo || contextMasks.empty()) return false;
    const auto* data = dynamic_cast<const FaceUserData*>(drawable->getUserData());
    if (!data) return false;
    const unsigned id = renderInfo->getState() ? renderInfo->getState()->getContextID() : 0;
    auto it = contextMasks.find(id);
    if (it == contextMasks.end()) return false;
    return (it->second & data->mask) == 0;
}

Sync::Sync()
    : _faceCullCallback(new FaceCullCallback), _model(nullptr), _rootRecord(nullptr), _rootNode(nullptr),
      _defaultMaterial(new osg::Material), _currentLodState(0), _shrinkFactor(0.0), _showVertexNumbers(false),
      _shapeChanges(++shapeSequence)
{
    _defaultMaterial->setColorMode(osg::Material::AMBIENT_AND_DIFFUSE);
    const auto both = osg::Material::FRONT_AND_BACK;
    _defaultMaterial->setAmbient(both, osg::Vec4(0.2f, 0.2f, 0.2f, 1.0f));
    _defaultMaterial->setDiffuse(both, osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    _defaultMaterial->setSpecular(both, osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    _defaultMaterial->setEmission(both, osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    _defaultMaterial->setAlpha(both, 1.0f);
}

Sync::~Sync() { clearAssociations(); }

void Sync::noteShapeChange() { _shapeChanges = ++shapeSequence; }

void Sync::clearAssociations()
{
    noteShapeChange();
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
    _layerUnits.clear();
    // The cached content of external files is display of records that no map
    // names any more: a rebuild translates the files again.
    _externalContent.clear();
    _dofGadgets.transforms.clear();
    // The states name LOD records by their display; a rebuild that meets LODs makes
    // them again.
    _lodStates.clear();
    _workingLodState.clear();
}

size_t Sync::getNumAssociations() const
{
    writeOutAllVertices();
    return _vertices.size() + _edges.size() + _reverseVertices.size() + _reverseEdges.size() + _vertexListEdges.size() +
           _faces.size() - 2 * _facesHiddenInPlace + _meshes.size() + _objects.size() + _groups.size() + _lods.size() +
           _switches.size() + _dofs.size() + _lightPoints.size() + _indexedLightPoints.size() +
           _lightPointSystems.size() + _externals.size() + _instances.size();
}

osg::Node* Sync::getNode(const fltapi::Record* record) const
{
    if (!record) return nullptr;
    if (record == _rootRecord) return _rootNode;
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

fltapi::Record* Sync::getRecord(const osg::Node* node) const
{
    if (!node) return nullptr;
    if (node == _rootNode) return _rootRecord;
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

void Sync::associateFace(ZelkPolygon* node, fltapi::FaceRecord* record)
{
    if (!node || !record) return;
    noteShapeChange();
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

void Sync::unassociateFace(ZelkPolygon* node, fltapi::FaceRecord* record)
{
    noteShapeChange();
    writeOutVertices(node);
    writeOutVertices(_faces.getNode(record));
    _faces.unassociate(node, record);
}

void Sync::deferVertexAssociations(ZelkPolygon* polygon, fltapi::VertexListRecord* list)
{
    if (!polygon || !list) return;
    writeOutVertices(polygon);
    // The deferral stands for the face's own list: another list has no range here.
    const fltapi::FaceRecord* face = _faces.getRecord(polygon);
    if (!face || face->getVertexList() != list) return;
    polygon->deferred = true;
    ++_deferredPolygons;
}

ZelkPolygon* Sync::deferredPolygonOf(const fltapi::VertexListRecord* list) const
{
    if (_deferredPolygons == 0 || !list) return nullptr;
    const auto* face = dynamic_cast<const fltapi::FaceRecord*>(list->getParent());
    ZelkPolygon* polygon = face ? _faces.getNode(face) : nullptr;
    return polygon && polygon->deferred && face->getVertexList() == list ? polygon : nullptr;
}

void Sync::writeOutList(const fltapi::VertexListRecord* list) const { writeOutVertices(deferredPolygonOf(list)); }

void Sync::writeOutAllVertices() const
{
    if (_deferredPolygons == 0) return;
    _faces.forEachPolygon([this](ZelkPolygon* polygon) { writeOutVertices(polygon); });
}

void Sync::writeOutVertices(ZelkPolygon* polygon) const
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

void Sync::insertVertex(OsgVertex* osgVertex, FltVertex* fltVertex) const
{
    pairAnew(_vertices, _reverseVertices, fltVertex, osgVertex);
}

void Sync::insertEdge(OsgEdge* osgEdge, FltEdge* fltEdge) const
{
    pairAnew(_edges, _reverseEdges, fltEdge, osgEdge);
    if (fltEdge->getFirst() && fltEdge->getFirst()->getRecord())
        _vertexListEdges[fltEdge->getFirst()->getRecord()][fltEdge] = osgEdge;
}

void Sync::writeOutFor(const OsgVertex* vertex) const
{
    if (vertex) writeOutVertices(vertex->getPolygon());
}

void Sync::writeOutFor(const FltVertex* vertex) const
{
    if (vertex) writeOutList(vertex->getRecord());
}

void Sync::writeOutFor(const OsgEdge* edge) const
{
    if (!edge) return;
    writeOutFor(edge->getFirst());
    writeOutFor(edge->getSecond());
}

void Sync::writeOutFor(const FltEdge* edge) const
{
    if (!edge) return;
    writeOutFor(edge->getFirst());
    writeOutFor(edge->getSecond());
}

void Sync::associateVertex(OsgVertex* osgVertex, FltVertex* fltVertex)
{
    if (!osgVertex || !fltVertex) return;
    writeOutFor(osgVertex);
    writeOutFor(fltVertex);
    insertVertex(osgVertex, fltVertex);
}

void Sync::unassociateVertex(OsgVertex* osgVertex, FltVertex* fltVertex)
{
    writeOutFor(osgVertex);
    writeOutFor(fltVertex);
    if (fltVertex) _vertices.erase(fltVertex);
    if (osgVertex) _reverseVertices.erase(osgVertex);
}

void Sync::associateEdge(OsgEdge* osgEdge, FltEdge* fltEdge)
{
    if (!osgEdge || !fltEdge) return;
    writeOutFor(osgEdge);
    writeOutFor(fltEdge);
    insertEdge(osgEdge, fltEdge);
}

void Sync::unassociateEdge(OsgEdge* osgEdge, FltEdge* fltEdge)
{
    writeOutFor(osgEdge);
    writeOutFor(fltEdge);
    if (fltEdge) _edges.erase(fltEdge);
    if (osgEdge) _reverseEdges.erase(osgEdge);
}

void Sync::unassociateVertexListEdges(fltapi::VertexListRecord* list, bool withVertices)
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

FltVertex* Sync::getFltVertex(const OsgVertex* vertex) const
{
    writeOutFor(vertex);
    return lookUp(_reverseVertices, vertex);
}

OsgVertex* Sync::getOsgVertex(const FltVertex* vertex) const
{
    writeOutFor(vertex);
    return lookUp(_vertices, vertex);
}

OsgEdge* Sync::getOsgEdge(const FltEdge* edge) const
{
    writeOutFor(edge);
    return lookUp(_edges, edge);
}

FltEdge* Sync::getFltEdge(const OsgEdge* edge) const
{
    writeOutFor(edge);
    return lookUp(_reverseEdges, edge);
}

FltVertexSet Sync::getFltVertices(const OsgVertexSet& vertices) const
{
    for (const auto& vertex : vertices) writeOutFor(vertex.get());
    return convert<FltVertexSet>(_reverseVertices, vertices);
}

OsgVertexSet Sync::getOsgVertices(const FltVertexSet& vertices) const
{
    for (const auto& vertex : vertices) writeOutFor(vertex.get());
    return convert<OsgVertexSet>(_vertices, vertices);
}

FltEdgeSet Sync::getFltEdges(const OsgEdgeSet& edges) const
{
    for (const auto& edge : edges) writeOutFor(edge.get());
    return convert<FltEdgeSet>(_reverseEdges, edges);
}

OsgEdgeSet Sync::getOsgEdges(const FltEdgeSet& edges) const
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

FltVertexSet Sync::getLightPointVertices(const fltapi::LightPointRecord* record) const
{
    return record ? verticesOfList(_vertices, record->getVertexList()) : FltVertexSet();
}

FltVertexSet Sync::getIndexedLightPointVertices(const fltapi::IndexedLightPointRecord* record) const
{
    return record ? verticesOfList(_vertices, record->getVertexList()) : FltVertexSet();
}

void Sync::addInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference)
{
    if (definition && reference) _instances[definition].insert(reference);
}

void Sync::removeInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference)
{
    auto it = _instances.find(definition);
    if (it == _instances.end()) return;
    it->second.erase(reference);
    if (it->second.empty()) _instances.erase(it);
}

std::set<osg::ref_ptr<fltapi::PrimNodeRecord>> Sync::getInstanceReferences(fltapi::PrimNodeRecord* definition) const
{
    auto it = _instances.find(definition);
    return it == _instances.end() ? std::set<osg::ref_ptr<fltapi::PrimNodeRecord>>() : it->second;
}

void Sync::setPolygonMask(ZelkPolygon* polygon, int mask)
{
    const uint32_t bits = static_cast<uint32_t>(mask);
    // Showing a face everywhere needs no user data that is not there yet.
    auto* data = dynamic_cast<FaceUserData*>(mask == -1 ? polygon->findUserData() : polygon->getUserData());
    if (!data && mask != -1)
    {
        data = new FaceUserData;
        polygon->setUserData(data);
    }
    if (data) data->mask = bits;
    polygon->setMask(bits);
    if (data)
    {
        for (auto& label : data->labels) label->setCullCallback(mask == -1 ? nullptr : _faceCullCallback.get());
        if (data->geometry.valid())
        {
            data->geometry->dirtyDisplayList();
            for (auto& label : data->labels) label->setUserData(data);
        }
    }
}

void Sync::setNodeMask(fltapi::Record* record, int mask)
{
    if (!record) return;
    noteShapeChange();
    const uint32_t bits = static_cast<uint32_t>(mask);
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(record))
    {
        if (ZelkPolygon* polygon = _faces.getNode(face))
        {
            setPolygonMask(polygon, mask);
            return;
        }
    }
    if (auto* mesh = dynamic_cast<fltapi::MeshRecord*>(record))
    {
        if (osg::Drawable* drawable = _meshes.getNode(mesh))
        {
            auto* data = dynamic_cast<FaceUserData*>(drawable->getUserData());
            if (mask == -1)
            {
                if (data && !data->parentPolygon && data->subPolygons.empty() && data->attachedNodes.empty() &&
                    data->labels.empty() && !data->shrunk)
                {
                    drawable->setUserData(nullptr);
                    data = nullptr;
                }
                else if (data)
                    data->mask = bits;
                drawable->setCullCallback(nullptr);
                if (data)
                    for (auto& label : data->labels) label->setCullCallback(nullptr);
            }
            else
            {
                if (!data)
                {
                    data = new FaceUserData;
                    drawable->setUserData(data);
                }
                data->mask = bits;
                drawable->setCullCallback(_faceCullCallback.get());
                for (auto& label : data->labels) label->setCullCallback(_faceCullCallback.get());
            }
            drawable->dirtyDisplayList();
            if (data)
                for (auto& label : data->labels) label->setUserData(data);
            return;
        }
    }
    if (osg::Node* node = getNode(record)) node->setNodeMask(bits);
}

void Sync::addContextMask(const std::pair<unsigned, unsigned>& entry)
{
    ZelkPolygon::noteContextChange();
    _contextMasks.insert(entry);
    if (_faceCullCallback) _faceCullCallback->setContextMasks(_contextMasks);
}

void Sync::setContextMask(unsigned contextId, unsigned bit)
{
    ZelkPolygon::noteContextChange();
    _contextMasks[contextId] = bit;
    if (_faceCullCallback) _faceCullCallback->setContextMasks(_contextMasks);
}

void Sync::removeContextMask(unsigned contextId)
{
    ZelkPolygon::noteContextChange();
    _contextMasks.erase(contextId);
    if (_faceCullCallback) _faceCullCallback->setContextMasks(_contextMasks);
}

void Sync::setLayerUnits(osg::StateSet* stateSet, const std::vector<unsigned>& units)
{
    if (stateSet) _layerUnits[stateSet] = units;
}

void Sync::removeLayerUnits(osg::StateSet* stateSet) { _layerUnits.erase(stateSet); }

void Sync::rebuildLodStates(const std::set<osg::ref_ptr<fltapi::LodRecord>>& records)
{
    _lodStates.clear();
    _workingLodState.clear();
    for (const auto& record : records) _workingLodState.add(record.get(), true);
    if (_rootRecord)
    {
        CreateLodStatesVisitor visitor(Preferences::instance()->getTolerance());
        _rootRecord->accept(visitor);
        LodState::LodSet known;
        for (const auto& entry : _lods.entries()) known.insert(entry.first);
        _lodStates = visitor.makeStates(known);
    }
    if (!_lodStates.empty() && _currentLodState >= _lodStates.size())
        _currentLodState = static_cast<unsigned>(_lodStates.size() - 1);
    applyCurrentLodState();
}

void Sync::applyCurrentLodState()
{
    if (_currentLodState >= _lodStates.size()) return;
    noteShapeChange();
    _lodStates[_currentLodState].apply(this);
    if (_model)
    {
        // The LOD flags are set; the visibility walk turns them into node masks in
        // every viewport.
        if (_rootRecord)
        {
            UpdateVisibilityVisitor visibility(_model, this);
            _rootRecord->accept(visibility);
        }
        displayHooks().rebuildHierarchyView(_model);
        _model->redrawViewports();
    }
}

void Sync::applyLodState()
{
    noteShapeChange();
    _workingLodState.apply(this);
    if (!_model) return;
    displayHooks().rebuildHierarchyView(_model);
    _model->redrawViewports();
}

void Sync::removeLodRecord(fltapi::LodRecord* lod)
{
    if (!lod) return;
    noteShapeChange();
    for (auto it = _lodStates.begin(); it != _lodStates.end();)
    {
        it->remove(lod);
        // A state that shows no LOD any more is no level of detail.
        if (it->getVisibleRecords().empty())
            it = _lodStates.erase(it);
        else
            ++it;
    }
    _workingLodState.remove(lod);
    if (osg::Node* node = _lods.getNode(lod)) _lods.unassociate(node, lod);
}

void Sync::warnOnce(const fltapi::Record& record, const std::string& kind, const std::string& text)
{
    const fltapi::FltFile* file = record.getFltFile();
    {
        std::lock_guard<std::mutex> lock(_warningMutex);
        if (!_warned.insert(std::make_pair(file, kind)).second) return;
    }
    const std::string where = file ? file->getFileName() + ": " : std::string();
    Messenger::instance()->warning(where + text, false, 0);
}
