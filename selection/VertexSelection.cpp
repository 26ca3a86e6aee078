#include <selection/VertexSelection>

#include <selection/RecordSets>

#include <fltapi/VertexRecords>

#include <osg/MatrixTransform>

namespace {

using selectionsets::sameKind;

/// World positions of vertices from the records. Vertices of one list follow one
/// another in a set, and so do the lists of one node's faces, so a matrix is worked
/// out once for each run of them; the coordinates are read without making records
/// of vertices left in the store.
class WorldPositions
{
public:
    /// False when the vertex cannot be reached.
    bool get(const FltVertex* vertex, osg::Vec3d& position)
    {
        if (!vertex || !vertex->isValid()) return false;
        fltapi::VertexListRecord* list = vertex->getRecord();
        const int index = vertex->getIndex();
        if (!list->getFltFile() || index < 0 || index >= list->getNumVertices()) return false;
        const fltapi::Record* placing = placingRecord(list);
        if (placing != _placing)
        {
            _placing = placing;
            _matrix = list->getParentMatrix(0xFFFFFFFFu);
        }
        position = list->getVertexCoordinates(index) * _matrix;
        return true;
    }

private:
    /// The record whose place sets the list's matrix. A face's own Matrix records
    /// place nothing, so the lists of the faces of one node share that node's
    /// matrix (working it out walks the node's children), unless the list or its
    /// face is referenced from elsewhere; other lists are their own.
    static const fltapi::Record* placingRecord(const fltapi::VertexListRecord* list)
    {
        const fltapi::Record* face = list->getParent();
        if (!face || face->getOpcode() != 5 || list->hasReferencingRecords() || face->hasReferencingRecords())
            return list;
        const fltapi::Record* node = face->getParent();
        return node && node->getOpcode() != 62 ? node : list;
    }

    const fltapi::Record* _placing = nullptr;
    osg::Matrixd _matrix;
};

bool isExternal(const FltVertex* vertex)
{
    return vertex && vertex->getRecord() && vertex->getRecord()->isExternallyReferenced();
}

void addGeode(osg::Group* first, osg::Group* second, osg::Node* key, osg::Geometry* geometry)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    if (key && key->getNumParents() > 0) geode->setNodeMask(key->getParent(0)->getNodeMask());
    first->addChild(geode.get());
    second->addChild(geode.get());
}

osg::Vec4Array* white()
{
    osg::Vec4Array* colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    return colours;
}

} // namespace

osg::ref_ptr<FltVertex> makeFltVertex(fltapi::VertexListRecord* list, int position)
{
    osg::ref_ptr<FltVertex> vertex = new FltVertex;
    vertex->set(list, position);
    return vertex;
}

void VertexListRefs::hold(const FltVertex* vertex)
{
    if (!vertex || !vertex->getRecord() || vertex->getRecord() == _last) return;
    _last = vertex->getRecord();
    _lists.insert(vertex->getRecord());
}

void VertexListRefs::hold(const FltEdge* edge)
{
    if (!edge) return;
    hold(edge->getFirst());
    hold(edge->getSecond());
}

// ---------------------------------------------------------------------------
// VertexSelection

VertexSelection::VertexSelection(Sync* sync, const OsgVertexSet& displayVertices) : _displayVertices(displayVertices)
{
    // The synchroniser's handles are its own: the selection keeps copies.
    if (sync)
        for (const auto& vertex : sync->getFltVertices(displayVertices))
            insert(makeFltVertex(vertex->getRecord(), vertex->getIndex()).get());
    if (!_held->vertices.empty()) updateHighlight();
}

VertexSelection::VertexSelection(Sync* sync, const FltVertexSet& vertices)
{
    for (const auto& vertex : vertices) insert(vertex.get());
    if (sync) _displayVertices = sync->getOsgVertices(_held->vertices);
    if (!_held->vertices.empty()) updateHighlight();
}

VertexSelection::VertexSelection(FltVertexSet vertices, OsgVertexSet displayVertices)
    : _displayVertices(std::move(displayVertices))
{
    _held->vertices = std::move(vertices);
    for (const auto& vertex : _held->vertices) _held->lists.hold(vertex.get());
    if (!_held->vertices.empty()) updateHighlight();
}

VertexSelection::~VertexSelection() = default;

VertexSelection::Held& VertexSelection::own()
{
    if (_held.use_count() > 1) _held = std::make_shared<Held>(*_held);
    return *_held;
}

void VertexSelection::insert(FltVertex* vertex)
{
    if (!vertex) return;
    Held& held = own();
    held.lists.hold(vertex);
    held.vertices.insert(vertex);
}

VertexSelection::VertexSelection(const VertexSelection& other, bool withDisplay) : _held(other._held)
{
    if (withDisplay) _displayVertices = other._displayVertices;
    if (!_held->vertices.empty()) updateHighlight();
}

Selection* VertexSelection::clone(Sync* sync) const
{
    // The copy shares the handles until one of the two changes. The display
    // vertices are kept current (`update`): a complete set is copied rather than
    // looked up again vertex by vertex.
    if (!sync) return new VertexSelection(*this, false);
    if (!_held->vertices.empty() && _displayVertices.size() == _held->vertices.size())
        return new VertexSelection(*this, true);
    auto* copy = new VertexSelection(*this, false);
    copy->_displayVertices = sync->getOsgVertices(_held->vertices);
    return copy;
}

void VertexSelection::add(const Selection& other)
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices) return refuseAdd("vertex");
    for (const auto& vertex : vertices->_held->vertices) insert(vertex.get());
    _displayVertices.insert(vertices->_displayVertices.begin(), vertices->_displayVertices.end());
    if (!_held->vertices.empty()) updateHighlight();
}

bool VertexSelection::remove(const Selection& other)
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices)
    {
        refuseRemove("vertex");
        return false;
    }
    // Taking its own handles first leaves those it shares (perhaps with `other`) as they are.
    const bool changed = selectionsets::removeFrom(own().vertices, _displayVertices, vertices->_held->vertices,
                                                   vertices->_displayVertices, vertices == this);
    if (changed) updateHighlight();
    return changed;
}

void VertexSelection::toggle(const Selection& other)
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices || vertices == this) return refuseToggle("vertex");
    Held& held = own();
    for (const auto& vertex : vertices->_held->vertices)
        if (held.vertices.erase(vertex) == 0) insert(vertex.get());
    selectionsets::toggleItems(_displayVertices, vertices->_displayVertices);
    if (!held.vertices.empty()) updateHighlight();
}

std::set<std::string> VertexSelection::getNames() const
{
    std::set<std::string> names;
    for (const auto& vertex : _held->vertices) names.insert(vertex->getName());
    return names;
}

void VertexSelection::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    osg::Vec3d position;
    WorldPositions positions;
    for (const auto& vertex : _held->vertices)
        if (positions.get(vertex.get(), position)) extendBox(min, max, position);
}

void VertexSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    for (const auto& vertex : _displayVertices)
        extendBox(min, max, vertex->getPosition() * getWorldMatrix(vertex->getParentNode()));
}

bool VertexSelection::operator==(const Selection& other) const
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices || vertices->_held->vertices.size() != _held->vertices.size()) return false;
    if (vertices->_held == _held) return true;
    auto b = vertices->_held->vertices.begin();
    for (auto a = _held->vertices.begin(); a != _held->vertices.end(); ++a, ++b)
        if (**a != **b) return false;
    return true;
}

void VertexSelection::update(Sync* sync)
{
    if (!sync) return;
    _displayVertices = sync->getOsgVertices(_held->vertices);
    if (!_held->vertices.empty()) updateHighlight();
}

bool VertexSelection::containsExternalGeometry() const
{
    for (const auto& vertex : _held->vertices)
        if (isExternal(vertex.get())) return true;
    return false;
}

void VertexSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (!list || newRecord->getOpcode() != 72) return;
    std::vector<osg::ref_ptr<FltVertex>> moved;
    for (const auto& vertex : _held->vertices)
        if (vertex->getRecord() == oldRecord) moved.push_back(vertex);
    if (moved.empty()) return;
    for (const auto& vertex : moved)
    {
        own().vertices.erase(vertex);
        insert(makeFltVertex(list, vertex->getIndex()).get());
    }
    if (sync) _displayVertices = sync->getOsgVertices(_held->vertices);
}

Selection* VertexSelection::convert(int mode, Sync* sync) const
{
    return mode == VERTEX_MODE ? clone(sync) : nullptr;
}

void VertexSelection::buildHighlight(PointTable&)
{
    struct Arrays
    {
        osg::ref_ptr<osg::Vec3Array> positions = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    };
    std::map<osg::Node*, Arrays> byParent;
    // The vertices of one geode mostly follow one another.
    osg::Node* lastKey = nullptr;
    Arrays* arrays = nullptr;
    for (const auto& vertex : _displayVertices)
    {
        osg::Node* key = vertex->getParentNode();
        if (!key) continue;
        if (key != lastKey)
        {
            lastKey = key;
            arrays = &byParent[key];
        }
        arrays->positions->push_back(osg::Vec3(vertex->getPosition()));
        arrays->normals->push_back(vertex->getNormal());
    }
    for (auto& entry : byParent)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(entry.second.positions.get());
        geometry->setNormalArray(entry.second.normals.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setColorArray(white(), osg::Array::BIND_OVERALL);
        geometry->addPrimitiveSet(
            new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(entry.second.positions->size())));
        const osg::Matrixd matrix = getWorldMatrix(entry.first);
        if (matrix.isIdentity())
        {
            addGeode(getFirstGroup(), getSecondGroup(), entry.first, geometry.get());
            continue;
        }
        osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(matrix);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(geometry.get());
        if (entry.first->getNumParents() > 0) geode->setNodeMask(entry.first->getParent(0)->getNodeMask());
        transform->addChild(geode.get());
        getFirstGroup()->addChild(transform.get());
        getSecondGroup()->addChild(transform.get());
    }
}

// ---------------------------------------------------------------------------
// EdgeSelection

EdgeSelection::EdgeSelection(Sync* sync, const OsgEdgeSet& displayEdges) : _displayEdges(displayEdges)
{
    if (sync)
        for (const auto& edge : sync->getFltEdges(displayEdges))
        {
            if (!edge->getFirst() || !edge->getSecond()) continue;
            osg::ref_ptr<FltEdge> own = new FltEdge(
                makeFltVertex(edge->getFirst()->getRecord(), edge->getFirst()->getIndex()).get(),
                makeFltVertex(edge->getSecond()->getRecord(), edge->getSecond()->getIndex()).get());
            insert(own.get());
        }
    if (!_edges.empty()) updateHighlight();
}

EdgeSelection::EdgeSelection(Sync* sync, const FltEdgeSet& edges)
{
    for (const auto& edge : edges) insert(edge.get());
    if (sync) _displayEdges = sync->getOsgEdges(_edges);
    if (!_edges.empty()) updateHighlight();
}

EdgeSelection::~EdgeSelection() = default;

void EdgeSelection::insert(FltEdge* edge)
{
    if (!edge) return;
    _lists.hold(edge);
    _edges.insert(edge);
}

Selection* EdgeSelection::clone(Sync* sync) const { return new EdgeSelection(sync, _edges); }

void EdgeSelection::add(const Selection& other)
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges) return refuseAdd("edge");
    for (const auto& edge : edges->_edges) insert(edge.get());
    _displayEdges.insert(edges->_displayEdges.begin(), edges->_displayEdges.end());
    if (!_edges.empty()) updateHighlight();
}

bool EdgeSelection::remove(const Selection& other)
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges)
    {
        refuseRemove("edge");
        return false;
    }
    const bool changed =
        selectionsets::removeFrom(_edges, _displayEdges, edges->_edges, edges->_displayEdges, edges == this);
    if (changed) updateHighlight();
    return changed;
}

void EdgeSelection::toggle(const Selection& other)
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges || edges == this) return refuseToggle("edge");
    for (const auto& edge : edges->_edges)
        if (_edges.erase(edge) == 0) insert(edge.get());
    selectionsets::toggleItems(_displayEdges, edges->_displayEdges);
    if (!_edges.empty()) updateHighlight();
}

std::set<std::string> EdgeSelection::getNames() const
{
    std::set<std::string> names;
    for (const auto& edge : _edges) names.insert(edge->getName());
    return names;
}

void EdgeSelection::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    osg::Vec3d position;
    WorldPositions positions;
    for (const auto& edge : _edges)
    {
        if (positions.get(edge->getFirst(), position)) extendBox(min, max, position);
        if (positions.get(edge->getSecond(), position)) extendBox(min, max, position);
    }
}

void EdgeSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    for (const auto& edge : _displayEdges)
    {
        if (!edge->getFirst() || !edge->getSecond()) continue;
        const osg::Matrixd matrix = getWorldMatrix(edge->getFirst()->getParentNode());
        extendBox(min, max, edge->getFirst()->getPosition() * matrix);
        extendBox(min, max, edge->getSecond()->getPosition() * matrix);
    }
}

bool EdgeSelection::operator==(const Selection& other) const
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges || edges->_edges.size() != _edges.size()) return false;
    auto b = edges->_edges.begin();
    for (auto a = _edges.begin(); a != _edges.end(); ++a, ++b)
        if (**a != **b) return false; // undirected, and never equal with a missing vertex
    return true;
}

void EdgeSelection::update(Sync* sync)
{
    if (!sync) return;
    _displayEdges = sync->getOsgEdges(_edges);
    if (!_edges.empty()) updateHighlight();
}

bool EdgeSelection::containsExternalGeometry() const
{
    for (const auto& edge : _edges)
        if (isExternal(edge->getFirst()) || isExternal(edge->getSecond())) return true;
    return false;
}

void EdgeSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (!list || newRecord->getOpcode() != 72) return;
    auto inOld = [oldRecord](const FltVertex* v) { return v && v->getRecord() == oldRecord; };
    std::vector<osg::ref_ptr<FltEdge>> moved;
    for (const auto& edge : _edges)
        if (inOld(edge->getFirst()) || inOld(edge->getSecond())) moved.push_back(edge);
    if (moved.empty()) return;
    for (const auto& edge : moved)
    {
        _edges.erase(edge);
        auto remake = [&](const FltVertex* v) {
            return v ? makeFltVertex(inOld(v) ? list : v->getRecord(), v->getIndex()) : osg::ref_ptr<FltVertex>();
        };
        osg::ref_ptr<FltEdge> made = new FltEdge(remake(edge->getFirst()).get(), remake(edge->getSecond()).get());
        insert(made.get());
    }
    if (sync) _displayEdges = sync->getOsgEdges(_edges);
}

Selection* EdgeSelection::convert(int mode, Sync* sync) const
{
    if (mode == EDGE_MODE) return clone(sync);
    if (mode != VERTEX_MODE) return nullptr;
    FltVertexSet ends;
    for (const auto& edge : _edges)
    {
        if (edge->getFirst()) ends.insert(edge->getFirst());
        if (edge->getSecond()) ends.insert(edge->getSecond());
    }
    return new VertexSelection(sync, ends);
}

void EdgeSelection::buildHighlight(PointTable&)
{
    std::map<osg::Node*, osg::ref_ptr<osg::Vec3Array>> byGeode;
    for (const auto& edge : _displayEdges)
    {
        OsgVertex* first = edge->getFirst();
        if (!first || !edge->getSecond() || !first->getPolygon()) continue;
        osg::Geometry* geometry = first->getPolygon()->getGeometry();
        if (!geometry || geometry->getNumParents() == 0) continue;
        osg::Node* geode = geometry->getParent(0);
        const osg::Matrixd matrix = getWorldMatrix(geode);
        osg::ref_ptr<osg::Vec3Array>& points = byGeode[geode];
        if (!points) points = new osg::Vec3Array;
        points->push_back(osg::Vec3(first->getPosition() * matrix));
        points->push_back(osg::Vec3(edge->getSecond()->getPosition() * matrix));
    }
    for (auto& entry : byGeode)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(entry.second.get());
        geometry->setColorArray(white(), osg::Array::BIND_OVERALL);
        const GLsizei count = static_cast<GLsizei>(entry.second->size());
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, count));
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, count));
        addGeode(getFirstGroup(), getSecondGroup(), entry.first, geometry.get());
    }
}
