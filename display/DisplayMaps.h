// -*- c++ -*-
#ifndef ZELK_DISPLAY_DISPLAY_MAPS
#define ZELK_DISPLAY_DISPLAY_MAPS 1

#include <display/FaceTable.h>
#include <display/VertexReferences.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltVertex.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Drawable>
#include <osg/MatrixTransform>
#include <osg/Node>
#include <osg/ref_ptr>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

class ShapeChanges;

/// Hashes a reference by the address it holds.
struct RefAddressHash
{
    template <class T>
    size_t operator()(const osg::ref_ptr<T>& ref) const
    {
        return std::hash<const T*>()(ref.get());
    }
};

/// The two-way correspondence of one kind of record and its display objects.
/// Both sides are held, so that an associated record or node stays alive. Hashed by
/// address, not ordered: there is an entry in each direction for every face of a
/// database, and nothing needs them in order.
template <class R, class N>
class RecordAssociation
{
public:
    using RecordSet = std::set<osg::ref_ptr<R>>;
    using NodeSet = std::set<osg::ref_ptr<N>>;
    using ForwardMap = std::unordered_map<osg::ref_ptr<R>, osg::ref_ptr<N>, RefAddressHash>;

    void associate(N* node, R* record)
    {
        if (!node || !record) return;
        // A record or node associated again loses its old partner, so that no
        // stale entry outlives the pair's removal.
        auto oldNode = _forward.find(record);
        if (oldNode != _forward.end() && oldNode->second != node) _reverse.erase(oldNode->second);
        auto oldRecord = _reverse.find(node);
        if (oldRecord != _reverse.end() && oldRecord->second != record) _forward.erase(oldRecord->second);
        _reverse[node] = record;
        _forward[record] = node;
    }
    void unassociate(N* node, R* record)
    {
        _forward.erase(record);
        _reverse.erase(node);
    }
    N* getNode(const R* record) const
    {
        auto it = _forward.find(const_cast<R*>(record));
        return it == _forward.end() ? nullptr : it->second.get();
    }
    R* getRecord(const N* node) const
    {
        auto it = _reverse.find(const_cast<N*>(node));
        return it == _reverse.end() ? nullptr : it->second.get();
    }
    RecordSet getRecords(const NodeSet& nodes) const
    {
        RecordSet result;
        for (const auto& node : nodes)
            if (R* record = getRecord(node.get())) result.insert(record);
        return result;
    }
    NodeSet getNodes(const RecordSet& records) const
    {
        NodeSet result;
        for (const auto& record : records)
            if (N* node = getNode(record.get())) result.insert(node);
        return result;
    }
    /// Entries of both directions.
    size_t size() const { return _forward.size() + _reverse.size(); }
    /// The associated records, each with its display object.
    const ForwardMap& entries() const { return _forward; }
    void clear()
    {
        _forward.clear();
        _reverse.clear();
    }

private:
    ForwardMap _forward;
    std::unordered_map<osg::ref_ptr<N>, osg::ref_ptr<R>, RefAddressHash> _reverse;
};

/// The display's maps of records and their display objects, both ways: faces and their
/// polygons, the record kinds shown by nodes or drawables, vertices and edges, and the
/// references that show each instance definition.
///
/// A face's polygon implies its vertex and edge associations until they are written
/// out: the vertex and edge maps fill from such deferred polygons on the first look-up,
/// which may be a const one, so that a large database's display holds no objects for
/// vertices nobody asks about.
class DisplayMaps
{
public:
    using RecordSet = std::set<osg::ref_ptr<fltapi::Record>>;

    explicit DisplayMaps(ShapeChanges& shapes);
    ~DisplayMaps();
    DisplayMaps(const DisplayMaps&) = delete;
    DisplayMaps& operator=(const DisplayMaps&) = delete;

    // A face's polygon implies its vertex and edge associations until they are
    // written out, which must happen while the pair is still known.
    void associateFace(ZelkPolygon* node, fltapi::FaceRecord* record);
    void unassociateFace(ZelkPolygon* node, fltapi::FaceRecord* record);
    /// Null while the face is hidden in place (see `Sync::updateHiddenFaces`).
    ZelkPolygon* getFaceNode(const fltapi::FaceRecord* record) const
    {
        ZelkPolygon* polygon = _faces.getNode(record);
        return polygon && !polygon->isHidden() ? polygon : nullptr;
    }
    fltapi::FaceRecord* getFaceRecord(const ZelkPolygon* node) const { return _faces.getRecord(node); }
    std::set<osg::ref_ptr<fltapi::FaceRecord>> getFaceRecords(const std::set<osg::ref_ptr<ZelkPolygon>>& nodes) const
    {
        return _faces.getRecords(nodes);
    }
    std::set<osg::ref_ptr<ZelkPolygon>> getFaceNodes(const std::set<osg::ref_ptr<fltapi::FaceRecord>>& records) const
    {
        return _faces.getNodes(records);
    }
    /// `out[k] = getFaceNode(faces[k])` for each of the `count` faces. Faces mostly
    /// come in the order their polygons lie in a geometry (whole objects selected, or
    /// the reverse of it): each is first looked for beside the polygon of the face
    /// before, read in order, and only then in the face table, met at random.
    void lookUpFaceNodes(fltapi::FaceRecord* const* faces, size_t count, ZelkPolygon** out) const;
    /// Fetches where the face table's search for a face about to be associated starts.
    void prefetchFaceEntry(const fltapi::FaceRecord* record) const { _faces.prefetchHome(record); }
    /// For a walk over `records` that finds the polygon of each face, at the record
    /// `at`: fetches ahead, stage by stage, what the records a few steps on will read
    /// (the record, its bytes, the face table's slot, the polygon), which lie far
    /// apart in a large database.
    void prefetchFaceNodes(const std::vector<fltapi::Record*>& records, size_t at) const;
    /// The same for a walk that finds the polygons of faces it holds itself: the face
    /// table's slot of `far` (some steps on) and the polygon of `near` (fewer steps on).
    void prefetchFaceNode(const fltapi::FaceRecord* far, const fltapi::FaceRecord* near) const
    {
        if (far) _faces.prefetchHome(far);
        if (const void* slot = near ? _faces.homeSlot(near) : nullptr)
            if (const ZelkPolygon* polygon = *static_cast<const ZelkPolygon* const*>(slot))
                __builtin_prefetch(polygon);
    }
    /// Faces whose polygons are hidden in place.
    size_t getNumFacesHiddenInPlace() const { return _facesHiddenInPlace; }

    // The record kinds shown by a node or a drawable of their own.
    RecordAssociation<fltapi::MeshRecord, osg::Drawable>& meshes() { return _meshes; }
    const RecordAssociation<fltapi::MeshRecord, osg::Drawable>& meshes() const { return _meshes; }
    RecordAssociation<fltapi::ObjectRecord, osg::Node>& objects() { return _objects; }
    const RecordAssociation<fltapi::ObjectRecord, osg::Node>& objects() const { return _objects; }
    RecordAssociation<fltapi::GroupRecord, osg::Node>& groups() { return _groups; }
    const RecordAssociation<fltapi::GroupRecord, osg::Node>& groups() const { return _groups; }
    RecordAssociation<fltapi::LodRecord, osg::Node>& lods() { return _lods; }
    const RecordAssociation<fltapi::LodRecord, osg::Node>& lods() const { return _lods; }
    RecordAssociation<fltapi::SwitchRecord, osg::Node>& switches() { return _switches; }
    const RecordAssociation<fltapi::SwitchRecord, osg::Node>& switches() const { return _switches; }
    RecordAssociation<fltapi::DofRecord, osg::MatrixTransform>& dofs() { return _dofs; }
    const RecordAssociation<fltapi::DofRecord, osg::MatrixTransform>& dofs() const { return _dofs; }
    RecordAssociation<fltapi::LightPointRecord, osg::Node>& lightPoints() { return _lightPoints; }
    const RecordAssociation<fltapi::LightPointRecord, osg::Node>& lightPoints() const { return _lightPoints; }
    RecordAssociation<fltapi::IndexedLightPointRecord, osg::Node>& indexedLightPoints() { return _indexedLightPoints; }
    const RecordAssociation<fltapi::IndexedLightPointRecord, osg::Node>& indexedLightPoints() const
    {
        return _indexedLightPoints;
    }
    RecordAssociation<fltapi::LightPointSystemRecord, osg::Node>& lightPointSystems() { return _lightPointSystems; }
    const RecordAssociation<fltapi::LightPointSystemRecord, osg::Node>& lightPointSystems() const
    {
        return _lightPointSystems;
    }
    RecordAssociation<fltapi::ExternalRecord, osg::Node>& externals() { return _externals; }
    const RecordAssociation<fltapi::ExternalRecord, osg::Node>& externals() const { return _externals; }

    /// The display node of a node record; null for faces, meshes and every kind
    /// without a node.
    osg::Node* getNode(const fltapi::Record* record) const;
    /// The record of a node; null for drawables and nodes of no record.
    fltapi::Record* getRecord(const osg::Node* node) const;

    /// Associates vertex i of the face's list with index first + i of its polygon,
    /// and the edges between them, as the polygon's range says: written into the
    /// vertex and edge maps only when a look-up, change or count needs them.
    /// The polygon must be the face's (associated with `associateFace`).
    void deferVertexAssociations(ZelkPolygon* polygon, fltapi::VertexListRecord* list);
    void associateVertex(OsgVertex* osgVertex, FltVertex* fltVertex);
    void unassociateVertex(OsgVertex* osgVertex, FltVertex* fltVertex);
    void associateEdge(OsgEdge* osgEdge, FltEdge* fltEdge);
    void unassociateEdge(OsgEdge* osgEdge, FltEdge* fltEdge);
    /// Drops the edges built for the list (and, with the flag, their vertices).
    void unassociateVertexListEdges(fltapi::VertexListRecord* list, bool withVertices);
    /// Takes the face's vertex and edge pairs out of the maps, as the removal walk
    /// does: nothing it deferred is made, and its written pairs go. The face's own
    /// pair with its polygon stays.
    void dropVertexPairs(ZelkPolygon* polygon, fltapi::FaceRecord* face);
    FltVertex* getFltVertex(const OsgVertex* vertex) const;
    OsgVertex* getOsgVertex(const FltVertex* vertex) const;
    OsgEdge* getOsgEdge(const FltEdge* edge) const;
    FltEdge* getFltEdge(const OsgEdge* edge) const;
    FltVertexSet getLightPointVertices(const fltapi::LightPointRecord* record) const;
    FltVertexSet getIndexedLightPointVertices(const fltapi::IndexedLightPointRecord* record) const;
    FltVertexSet getFltVertices(const OsgVertexSet& vertices) const;
    OsgVertexSet getOsgVertices(const FltVertexSet& vertices) const;
    FltEdgeSet getFltEdges(const OsgEdgeSet& edges) const;
    OsgEdgeSet getOsgEdges(const FltEdgeSet& edges) const;
    size_t getNumVertexAssociations() const
    {
        writeOutAllVertices();
        return _vertices.size();
    }
    size_t getNumEdgeAssociations() const
    {
        writeOutAllVertices();
        return _edges.size();
    }
    /// Entries of every record, vertex, edge and instance map together.
    size_t getNumAssociations() const;
    /// Writes the deferred vertex and edge associations of the polygon into the maps.
    void writeOutVertices(ZelkPolygon* polygon) const;

    void addInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference);
    void removeInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference);
    std::set<osg::ref_ptr<fltapi::PrimNodeRecord>> getInstanceReferences(fltapi::PrimNodeRecord* definition) const;
    /// Number of definitions with references that show them.
    size_t getNumInstanceDefinitions() const { return _instances.size(); }

    /// Forgets every pair.
    void clear();

private:
    // The update steps of the synchroniser keep the face table and its counts as
    // they take polygons out of their geometries and put them back.
    friend class PolygonRemoval;
    friend class Sync;
    friend class UpdateSteps;

    /// The same for the polygon whose deferred list is `list`.
    void writeOutList(const fltapi::VertexListRecord* list) const;
    void writeOutAllVertices() const;
    /// Writes out the deferred polygons that a vertex or edge of either side lies in.
    void writeOutFor(const OsgVertex* vertex) const;
    void writeOutFor(const FltVertex* vertex) const;
    void writeOutFor(const OsgEdge* edge) const;
    void writeOutFor(const FltEdge* edge) const;
    /// The polygon of the face above `list` when its associations with that list
    /// are still deferred.
    ZelkPolygon* deferredPolygonOf(const fltapi::VertexListRecord* list) const;
    void insertVertex(OsgVertex* osgVertex, FltVertex* fltVertex) const;
    void insertEdge(OsgEdge* osgEdge, FltEdge* fltEdge) const;

    ShapeChanges& _shapes;
    // Code that reads the vertex and edge maps directly writes out the polygons
    // concerned first (writeOutVertices, writeOutList, writeOutAllVertices).
    mutable std::map<osg::ref_ptr<FltVertex>, osg::ref_ptr<OsgVertex>, RefValueLess> _vertices;
    mutable std::map<osg::ref_ptr<FltEdge>, osg::ref_ptr<OsgEdge>, RefValueLess> _edges;
    /// Polygons whose vertex associations are deferred.
    mutable size_t _deferredPolygons = 0;
    /// Faces and their polygons, those hidden in place too (their polygons flagged
    /// hidden), which count as no pair.
    FaceAssociation _faces;
    size_t _facesHiddenInPlace = 0;
    RecordAssociation<fltapi::MeshRecord, osg::Drawable> _meshes;
    RecordAssociation<fltapi::ObjectRecord, osg::Node> _objects;
    RecordAssociation<fltapi::GroupRecord, osg::Node> _groups;
    RecordAssociation<fltapi::LodRecord, osg::Node> _lods;
    RecordAssociation<fltapi::SwitchRecord, osg::Node> _switches;
    RecordAssociation<fltapi::DofRecord, osg::MatrixTransform> _dofs;
    RecordAssociation<fltapi::LightPointRecord, osg::Node> _lightPoints;
    RecordAssociation<fltapi::IndexedLightPointRecord, osg::Node> _indexedLightPoints;
    RecordAssociation<fltapi::LightPointSystemRecord, osg::Node> _lightPointSystems;
    RecordAssociation<fltapi::ExternalRecord, osg::Node> _externals;
    mutable std::map<osg::ref_ptr<OsgVertex>, osg::ref_ptr<FltVertex>, RefValueLess> _reverseVertices;
    mutable std::map<osg::ref_ptr<OsgEdge>, osg::ref_ptr<FltEdge>, RefValueLess> _reverseEdges;
    mutable std::map<fltapi::VertexListRecord*, std::map<osg::ref_ptr<FltEdge>, osg::ref_ptr<OsgEdge>, RefValueLess>>
        _vertexListEdges;
    std::map<fltapi::PrimNodeRecord*, std::set<osg::ref_ptr<fltapi::PrimNodeRecord>>> _instances;
};

#endif
