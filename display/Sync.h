// -*- c++ -*-
#ifndef ZELK_DISPLAY_SYNC
#define ZELK_DISPLAY_SYNC 1

#include <display/DofGadgets.h>
#include <display/FaceDisplayClasses.h>
#include <display/ModUserData.h>
#include <display/TextureCache.h>
#include <display/VertexReferences.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltVertex.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/VertexRecords.h>

#include <osg/Drawable>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/Node>
#include <osg/Program>
#include <osg/StateSet>
#include <osg/TexEnv>
#include <osg/TexGen>
#include <osg/Texture2D>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ModelBase;
class ShaderPalette;
class TranslateVisitor;
class TexturePalette;
namespace fltapi {
class FltFile;
}

using FltVertexSet = std::set<osg::ref_ptr<FltVertex>, RefValueLess>;
using FltEdgeSet = std::set<osg::ref_ptr<FltEdge>, RefValueLess>;
using OsgVertexSet = std::set<osg::ref_ptr<OsgVertex>, RefValueLess>;
using OsgEdgeSet = std::set<osg::ref_ptr<OsgEdge>, RefValueLess>;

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

/// The correspondence of faces and their polygons. A polygon names its face
/// itself, so the record to polygon direction is an open-addressed table of the
/// polygons keyed by the faces they name: no allocation and no second address per
/// face, as there is one entry for every face of a large database. Beside each slot
/// a byte of its face's hash (never 0; 0 for an empty slot) lets a search pass the
/// slots of other faces without reading their polygons, which lie far from the table
/// and from each other: a search for a face that has no entry reads the bytes alone.
class FaceAssociation
{
public:
    using RecordSet = std::set<osg::ref_ptr<fltapi::FaceRecord>>;
    using NodeSet = std::set<osg::ref_ptr<ZelkPolygon>>;

    FaceAssociation() = default;
    FaceAssociation(const FaceAssociation&) = delete;
    FaceAssociation& operator=(const FaceAssociation&) = delete;
    ~FaceAssociation() { clear(); }

    void associate(ZelkPolygon* node, fltapi::FaceRecord* record)
    {
        if (!node || !record) return;
        if (!node->getFace() && associateNew(node, record)) return;
        const osg::ref_ptr<ZelkPolygon> keep = node;
        const osg::ref_ptr<ZelkPolygon> old = getNode(record);
        if (old == node) return;
        // A record or polygon associated again loses its old partner, so that no
        // stale entry outlives the pair's removal.
        if (old.valid()) unassociate(old.get(), record);
        if (node->getFace()) unassociate(node, node->getFace());
        node->setFace(record);
        node->ref();
        if ((_size + 1) * 5 > _slots.size() * 4) grow();
        place(node);
        ++_size;
    }
    /// Pairs a polygon that names no face with a face that has no entry, in one
    /// search (what building a display does for every face); false, pairing
    /// nothing, when the face has an entry.
    bool associateNew(ZelkPolygon* node, fltapi::FaceRecord* record)
    {
        if (!node || !record || node->getFace()) return false;
        if ((_size + 1) * 5 > _slots.size() * 4) grow();
        const uint64_t hash = hashOf(record);
        const uint8_t tag = tagOf(hash);
        size_t at = homeOf(hash);
        for (; _tags[at]; at = next(at))
            if (_tags[at] == tag && _slots[at]->getFace() == record) return false;
        node->setFace(record);
        node->ref();
        _slots[at] = node;
        _tags[at] = tag;
        ++_size;
        return true;
    }
    /// Where the search for the face starts (null in an empty table), to be fetched
    /// ahead: the table is far larger than the caches, and its slots are met in no
    /// order. (A function that only prefetched would count as one without effects,
    /// and its calls would be dropped.)
    const void* homeSlot(const fltapi::FaceRecord* record) const
    {
        return _slots.empty() ? nullptr : &_slots[homeOf(hashOf(record))];
    }
    /// The byte of the same slot, where the search reads first (null in an empty
    /// table): fetched ahead beside the slot.
    const void* homeTag(const fltapi::FaceRecord* record) const
    {
        return _tags.empty() ? nullptr : &_tags[homeOf(hashOf(record))];
    }
    /// Fetches the face's home slot and its byte ahead; returns the slot (null in an
    /// empty table).
    const void* prefetchHome(const fltapi::FaceRecord* record) const
    {
        if (_slots.empty()) return nullptr;
        const size_t home = homeOf(hashOf(record));
        __builtin_prefetch(&_slots[home]);
        __builtin_prefetch(&_tags[home]);
        return &_slots[home];
    }
    /// Room for `count` entries in all without growing: a build that knows how many
    /// faces it will meet sizes the table once.
    void reserve(size_t count)
    {
        const size_t slots = (count * 5 + 3) / 4;
        if (slots > _slots.size()) rehash(slots);
    }
    /// Forgets the face's entry, and the polygon's face with its entry.
    void unassociate(ZelkPolygon* node, fltapi::FaceRecord* record)
    {
        const osg::ref_ptr<ZelkPolygon> keep = node;
        erase(record);
        if (!node || !node->getFace()) return;
        // Every polygon that names a face is that face's entry.
        if (node->getFace() != record) erase(node->getFace());
        node->setFace(nullptr);
    }
    /// Forgets the entries of many polygons at once, each the entry of the face it
    /// names (one naming none has none); the polygons that had none become null in
    /// `nodes`. When they are a large part of the table, one sweep of its slots costs
    /// less than a search and a shift for each, which meet the table and the polygons
    /// at random.
    void unassociateAll(std::vector<ZelkPolygon*>& nodes)
    {
        if (nodes.size() * 2 < _size)
        {
            for (ZelkPolygon*& node : nodes)
                if (node && node->getFace()) unassociate(node, node->getFace());
                else node = nullptr;
            return;
        }
        // Each leaving polygon's slot is marked (its low bit set) where the search from
        // its face's home finds it, comparing addresses only: the polygons are met in
        // the order given, not in the table's.
        // The table's reference goes here too, while the polygon is at hand, where
        // another holder keeps it; the last references go after the sweep, in order.
        size_t gone = 0;
        std::vector<ZelkPolygon*> lastHeld;
        // Each polygon's count and its face's are let go with a locked instruction,
        // which waits for every miss before it: what they read is fetched far ahead.
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            if (i + 32 < nodes.size() && nodes[i + 32]) __builtin_prefetch(nodes[i + 32], 1);
            if (i + 16 < nodes.size() && nodes[i + 16] && nodes[i + 16]->getFace())
            {
                __builtin_prefetch(&_slots[homeOf(hashOf(nodes[i + 16]->getFace()))]);
                // The face, whose reference the polygon lets go below: a record of
                // its own far from the polygon.
                __builtin_prefetch(nodes[i + 16]->getFace(), 1);
            }
            ZelkPolygon*& node = nodes[i];
            if (!node || !node->getFace())
            {
                node = nullptr;
                continue;
            }
            // The polygon is looked for by its address, which the slot holds: the bytes
            // beside the slots would only be a second line to read for every probe.
            size_t at = homeOf(hashOf(node->getFace()));
            while (_slots[at] && _slots[at] != node) at = next(at);
            if (!_slots[at])
            {
                node = nullptr;
                continue;
            }
            _slots[at] = marked(node);
            node->setFace(nullptr);
            ++gone;
            if (node->referenceCount() > 1)
                node->unref();
            else
                lastHeld.push_back(node);
        }
        if (gone == 0) return;
        // The rest go back in a table emptied in one sweep.
        std::vector<ZelkPolygon*> kept;
        kept.reserve(_size - gone);
        for (ZelkPolygon*& slot : _slots)
        {
            if (slot && !isMarked(slot)) kept.push_back(slot);
            slot = nullptr;
        }
        std::fill(_tags.begin(), _tags.end(), uint8_t(0));
        _size = kept.size();
        for (ZelkPolygon* polygon : kept) place(polygon);
        for (ZelkPolygon* polygon : lastHeld) polygon->unref();
    }
    ZelkPolygon* getNode(const fltapi::FaceRecord* record) const
    {
        const size_t at = find(record);
        return at == NONE ? nullptr : _slots[at];
    }
    /// None for a polygon hidden in place: the table keeps it only to show it again.
    fltapi::FaceRecord* getRecord(const ZelkPolygon* node) const
    {
        return node && !node->isHidden() ? node->getFace() : nullptr;
    }
    RecordSet getRecords(const NodeSet& nodes) const
    {
        RecordSet result;
        for (const auto& node : nodes)
            if (fltapi::FaceRecord* record = getRecord(node.get())) result.insert(record);
        return result;
    }
    NodeSet getNodes(const RecordSet& records) const
    {
        NodeSet result;
        for (const auto& record : records)
            if (ZelkPolygon* node = getNode(record.get()))
                if (!node->isHidden()) result.insert(node);
        return result;
    }
    /// Entries of both directions.
    size_t size() const { return 2 * _size; }
    /// Calls `visit` with every associated polygon.
    template <class Visit>
    void forEachPolygon(Visit visit) const
    {
        for (ZelkPolygon* polygon : _slots)
            if (polygon) visit(polygon);
    }
    void clear()
    {
        std::vector<ZelkPolygon*> slots;
        slots.swap(_slots);
        std::vector<uint8_t>().swap(_tags);
        _size = 0;
        for (ZelkPolygon* polygon : slots)
            if (polygon)
            {
                polygon->setFace(nullptr);
                polygon->unref();
            }
    }

private:
    static const size_t NONE = ~size_t(0);

    /// Fibonacci hashing of the address: its high bits mix all of the address's.
    static uint64_t hashOf(const fltapi::FaceRecord* record)
    {
        return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record)) >> 3) * 0x9E3779B97F4A7C15ull;
    }
    /// The slot where the search for the face of `hash` starts. A division: the hash's
    /// top bits scaled to the table by a multiplication put the faces of one block of
    /// records, at even steps in memory, in long runs, and removing a million of them
    /// one by one then shifted those runs back for several times as long.
    size_t homeOf(uint64_t hash) const
    {
        return static_cast<size_t>((hash >> 24) % _slots.size());
    }
    /// The slot's byte: the hash's top bits, which the division mixes with all the others.
    static uint8_t tagOf(uint64_t hash)
    {
        const uint8_t tag = static_cast<uint8_t>(hash >> 56);
        return tag ? tag : 1;
    }
    size_t next(size_t at) const { return at + 1 == _slots.size() ? 0 : at + 1; }
    /// A slot's polygon marked as leaving (`unassociateAll`): polygons are aligned,
    /// so the lowest bit of their address is free.
    static ZelkPolygon* marked(ZelkPolygon* polygon)
    {
        return reinterpret_cast<ZelkPolygon*>(reinterpret_cast<uintptr_t>(polygon) | 1u);
    }
    static bool isMarked(const ZelkPolygon* slot) { return (reinterpret_cast<uintptr_t>(slot) & 1u) != 0; }
    size_t find(const fltapi::FaceRecord* record) const
    {
        if (!record || _size == 0) return NONE;
        const uint64_t hash = hashOf(record);
        const uint8_t tag = tagOf(hash);
        for (size_t at = homeOf(hash); _tags[at]; at = next(at))
            if (_tags[at] == tag && _slots[at]->getFace() == record) return at;
        return NONE;
    }
    void place(ZelkPolygon* polygon)
    {
        const uint64_t hash = hashOf(polygon->getFace());
        size_t at = homeOf(hash);
        while (_tags[at]) at = next(at);
        _slots[at] = polygon;
        _tags[at] = tagOf(hash);
    }
    void grow()
    {
        // At most four slots in five full, so that a search stays short.
        rehash(std::max<size_t>(16, _slots.size() + _slots.size() / 2));
    }
    void rehash(size_t slots)
    {
        // A large table is met at random, one slot a face: in huge pages its look-ups
        // do not each wait for the page tables.
        std::vector<ZelkPolygon*> old;
        old.reserve(slots);
        fltapi::adviseHugePages(old.data(), slots * sizeof(ZelkPolygon*));
        old.resize(slots, nullptr);
        old.swap(_slots);
        _tags.assign(slots, uint8_t(0));
        // Each polygon is read for its face: they lie apart in memory, so each is
        // fetched some slots ahead.
        const size_t AHEAD = 16;
        for (size_t i = 0; i < old.size(); ++i)
        {
            if (i + AHEAD < old.size() && old[i + AHEAD]) __builtin_prefetch(old[i + AHEAD]);
            if (ZelkPolygon* polygon = old[i]) place(polygon);
        }
    }
    /// Takes the face's polygon out, which still names the face meanwhile.
    void erase(const fltapi::FaceRecord* record)
    {
        size_t at = find(record);
        if (at == NONE) return;
        ZelkPolygon* gone = _slots[at];
        _slots[at] = nullptr;
        _tags[at] = 0;
        --_size;
        // Later entries of the run move back into the gap when their home allows it,
        // so that every entry stays reachable from its home without markers.
        const size_t n = _slots.size();
        const auto distance = [n](size_t from, size_t to) { return to >= from ? to - from : to + n - from; };
        // The slots, not their bytes, tell the run's end: each entry's face is read anyway.
        for (size_t later = next(at); _slots[later]; later = next(later))
        {
            if (distance(homeOf(hashOf(_slots[later]->getFace())), later) >= distance(at, later))
            {
                _slots[at] = _slots[later];
                _tags[at] = _tags[later];
                _slots[later] = nullptr;
                _tags[later] = 0;
                at = later;
            }
        }
        gone->unref();
    }

    std::vector<ZelkPolygon*> _slots;
    /// The slots' bytes of their faces' hashes, 0 where a slot is empty.
    std::vector<uint8_t> _tags;
    size_t _size = 0;
};

/// The face geometries a deletion dropped whole, kept aside as they were shown
/// (arrays, polygons, state) with the face geodes they emptied, so that its undo
/// shows them again instead of translating every face anew. They hold only while
/// the display is as the deletion left it: any other update in between, or a
/// display option that adds to faces, and the undo builds the parents again.
class DroppedFaceGeometries
{
public:
    DroppedFaceGeometries() = default;
    DroppedFaceGeometries(const DroppedFaceGeometries&) = delete;
    DroppedFaceGeometries& operator=(const DroppedFaceGeometries&) = delete;

    bool empty() const { return _geodes.empty(); }
    /// Lets the kept geometries go.
    void clear();
    /// The faces whose polygons are kept for the face geodes of `parent`'s node.
    size_t facesOf(const fltapi::Record* parent) const;

private:
    friend class Sync;
    struct Drawable
    {
        osg::ref_ptr<osg::Drawable> drawable;
        /// Whether it had face user data before the removal marked it, and its mask.
        bool hadUserData;
        uint32_t mask;
    };
    struct Geode
    {
        osg::ref_ptr<ZelkGeode> geode;
        const fltapi::Record* parent;
        /// Its drawables in their order, and the faces of their polygons.
        size_t firstDrawable, endDrawable, firstFace, endFace;
    };
    /// A geometry of the removal in progress, not yet known to empty its geode.
    struct Pending
    {
        osg::Geometry* geometry;
        bool hadUserData;
        uint32_t mask;
        size_t firstFace, endFace;
    };
    /// The geodes of `parent`, as indices [first, second) of `_geodes`.
    std::pair<size_t, size_t> parentRange(const fltapi::Record* parent) const;

    std::vector<Geode> _geodes;
    std::vector<Drawable> _drawables;
    /// Each polygon (held by its geometry's list) with its face (held by the command).
    std::vector<std::pair<ZelkPolygon*, fltapi::FaceRecord*>> _faces;
    std::vector<Pending> _pending;
    std::vector<std::pair<ZelkPolygon*, fltapi::FaceRecord*>> _pendingFaces;
    /// The display's change count the removal left.
    uint64_t _changes = 0;
    const Sync* _sync = nullptr;
};

/// The display synchroniser of one document: maps every displayed record to its
/// display object and back, holds the tables the display translation shares, and
/// builds the document's display graph.
///
/// Used by one thread at a time: the GUI thread, or the worker thread of the file
/// operation that builds the first display before the document is shown.
class Sync
{
public:
    /// Context id -> the viewport bit of the viewport drawing in it.
    using ContextMasks = std::map<unsigned, unsigned>;
    using LayerUnits = MultiTextureLayersVisitor::LayerUnits;

    /// The bookkeeping of a polygon, a mesh geometry or a vertex label. The links to
    /// the geometry and to the face below which a subface lies only observe: the
    /// geometry holds the polygon and the face holds its subfaces, and holding back
    /// would keep both alive for ever.
    class FaceUserData : public osg::Referenced
    {
    public:
        FaceUserData();
        osg::observer_ptr<osg::Geometry> geometry;
        /// The parent face's polygon of a subface or light point; the parent clears
        /// it when it goes.
        ZelkPolygon* parentPolygon = nullptr;
        std::vector<osg::ref_ptr<ZelkPolygon>> subPolygons;
        std::vector<osg::ref_ptr<osg::Node>> attachedNodes;
        std::vector<osg::ref_ptr<osg::Drawable>> labels;
        /// The copies of a replicated face, on its first polygon.
        std::vector<osg::ref_ptr<ZelkPolygon>> replicas;
        /// The synchroniser of a polygon that is not linked to its geometry.
        Sync* sync;
        /// Viewport bits that show the face or mesh; 0 marks a drawable for removal.
        uint32_t mask;
        bool shrunk;

    protected:
        ~FaceUserData() override;
    };

    /// User data of a display node that has a face geode.
    class FaceGeodeParentUserData : public osg::Referenced
    {
    public:
        explicit FaceGeodeParentUserData(ZelkGeode* g = nullptr) : geode(g) {}
        osg::ref_ptr<ZelkGeode> geode;

    protected:
        ~FaceGeodeParentUserData() override;
    };

    /// Culls meshes and labels in the viewports that do not show them.
    class FaceCullCallback : public osg::DrawableCullCallback
    {
    public:
        FaceCullCallback();
        bool cull(osg::NodeVisitor* visitor, osg::Drawable* drawable, osg::RenderInfo* renderInfo) const override;
        void setContextMasks(const ContextMasks& masks) { contextMasks = masks; }
        ContextMasks contextMasks;

    protected:
        ~FaceCullCallback() override;
    };

    Sync();
    ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void setModel(ModelBase* model) { _model = model; }
    ModelBase* getModel() const { return _model; }
    void setRootRecord(fltapi::Record* record) { _rootRecord = record; }
    fltapi::Record* getRootRecord() const { return _rootRecord; }
    void setRootNode(osg::Group* node)
    {
        _rootNode = node;
        noteShapeChange();
    }
    osg::Group* getRootNode() const { return _rootNode; }

#define ZELK_SYNC_KIND(Kind, RecordClass, NodeClass, member)                                         \
    void associate##Kind(NodeClass* node, fltapi::RecordClass* record) { member.associate(node, record); } \
    void unassociate##Kind(NodeClass* node, fltapi::RecordClass* record) { member.unassociate(node, record); } \
    NodeClass* get##Kind##Node(const fltapi::RecordClass* record) const { return member.getNode(record); } \
    fltapi::RecordClass* get##Kind##Record(const NodeClass* node) const { return member.getRecord(node); }
#define ZELK_SYNC_SETS(Kind, RecordClass, NodeClass, member)                                          \
    std::set<osg::ref_ptr<fltapi::RecordClass>> get##Kind##Records(const std::set<osg::ref_ptr<NodeClass>>& nodes) const \
    {                                                                                                 \
        return member.getRecords(nodes);                                                              \
    }                                                                                                 \
    std::set<osg::ref_ptr<NodeClass>> get##Kind##Nodes(const std::set<osg::ref_ptr<fltapi::RecordClass>>& records) const \
    {                                                                                                 \
        return member.getNodes(records);                                                              \
    }

    // A face's polygon implies its vertex and edge associations until they are
    // written out, which must happen while the pair is still known.
    void associateFace(ZelkPolygon* node, fltapi::FaceRecord* record);
    void unassociateFace(ZelkPolygon* node, fltapi::FaceRecord* record);
    /// Null while the face is hidden in place (see `updateHiddenFaces`).
    ZelkPolygon* getFaceNode(const fltapi::FaceRecord* record) const
    {
        ZelkPolygon* polygon = _faces.getNode(record);
        return polygon && !polygon->isHidden() ? polygon : nullptr;
    }
    /// `out[k] = getFaceNode(faces[k])` for each of the `count` faces. Faces mostly
    /// come in the order their polygons lie in a geometry (whole objects selected, or
    /// the reverse of it): each is first looked for beside the polygon of the face
    /// before, read in order, and only then in the face table, met at random.
    void lookUpFaceNodes(fltapi::FaceRecord* const* faces, size_t count, ZelkPolygon** out) const;
    /// Fetches where the face table's search for a face about to be associated starts.
    void prefetchFaceEntry(const fltapi::FaceRecord* record) const { _faces.prefetchHome(record); }
    fltapi::FaceRecord* getFaceRecord(const ZelkPolygon* node) const { return _faces.getRecord(node); }
    ZELK_SYNC_KIND(Mesh, MeshRecord, osg::Drawable, _meshes)
    ZELK_SYNC_KIND(Object, ObjectRecord, osg::Node, _objects)
    ZELK_SYNC_KIND(Group, GroupRecord, osg::Node, _groups)
    ZELK_SYNC_KIND(Lod, LodRecord, osg::Node, _lods)
    ZELK_SYNC_KIND(Switch, SwitchRecord, osg::Node, _switches)
    ZELK_SYNC_KIND(Dof, DofRecord, osg::MatrixTransform, _dofs)
    ZELK_SYNC_KIND(LightPoint, LightPointRecord, osg::Node, _lightPoints)
    ZELK_SYNC_KIND(IndexedLightPoint, IndexedLightPointRecord, osg::Node, _indexedLightPoints)
    ZELK_SYNC_KIND(LightPointSystem, LightPointSystemRecord, osg::Node, _lightPointSystems)
    ZELK_SYNC_KIND(External, ExternalRecord, osg::Node, _externals)
    // Meshes have no set conversion.
    ZELK_SYNC_SETS(Face, FaceRecord, ZelkPolygon, _faces)
    ZELK_SYNC_SETS(Object, ObjectRecord, osg::Node, _objects)
    ZELK_SYNC_SETS(Group, GroupRecord, osg::Node, _groups)
    ZELK_SYNC_SETS(Lod, LodRecord, osg::Node, _lods)
    ZELK_SYNC_SETS(Switch, SwitchRecord, osg::Node, _switches)
    ZELK_SYNC_SETS(Dof, DofRecord, osg::MatrixTransform, _dofs)
    ZELK_SYNC_SETS(LightPoint, LightPointRecord, osg::Node, _lightPoints)
    ZELK_SYNC_SETS(IndexedLightPoint, IndexedLightPointRecord, osg::Node, _indexedLightPoints)
    ZELK_SYNC_SETS(LightPointSystem, LightPointSystemRecord, osg::Node, _lightPointSystems)
    ZELK_SYNC_SETS(External, ExternalRecord, osg::Node, _externals)
#undef ZELK_SYNC_KIND
#undef ZELK_SYNC_SETS

    /// The display node of a node record (the root node for the root record); null
    /// for faces, meshes and every kind without a node.
    osg::Node* getNode(const fltapi::Record* record) const;
    /// The record of a node (the root record for the root node); null for drawables
    /// and nodes of no record.
    fltapi::Record* getRecord(const osg::Node* node) const;

    /// Associates vertex i of the face's list with index first + i of its polygon,
    /// and the edges between them, as the polygon's range says: written into the
    /// vertex and edge maps only when a look-up, change or count needs them, so that
    /// a large database's display holds no objects for vertices nobody asks about.
    /// The polygon must be the face's (associated with `associateFace`).
    void deferVertexAssociations(ZelkPolygon* polygon, fltapi::VertexListRecord* list);
    void associateVertex(OsgVertex* osgVertex, FltVertex* fltVertex);
    void unassociateVertex(OsgVertex* osgVertex, FltVertex* fltVertex);
    void associateEdge(OsgEdge* osgEdge, FltEdge* fltEdge);
    void unassociateEdge(OsgEdge* osgEdge, FltEdge* fltEdge);
    /// Drops the edges built for the list (and, with the flag, their vertices).
    void unassociateVertexListEdges(fltapi::VertexListRecord* list, bool withVertices);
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
    /// Entries of every record, vertex, edge and instance map together.
    size_t getNumAssociations() const;
    size_t getNumEdgeAssociations() const
    {
        writeOutAllVertices();
        return _edges.size();
    }

    void addInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference);
    void removeInstanceReference(fltapi::PrimNodeRecord* definition, fltapi::PrimNodeRecord* reference);
    std::set<osg::ref_ptr<fltapi::PrimNodeRecord>> getInstanceReferences(fltapi::PrimNodeRecord* definition) const;
    /// Number of definitions with references that show them.
    size_t getNumInstanceDefinitions() const { return _instances.size(); }

    /// Applies a record's viewport mask to its display: a face's polygon, a mesh's
    /// drawable, or the node of any other record.
    void setNodeMask(fltapi::Record* record, int mask);
    /// The same for a face's polygon, found already.
    void setPolygonMask(ZelkPolygon* polygon, int mask);
    /// An id already registered keeps its bit.
    void addContextMask(const std::pair<unsigned, unsigned>& entry);
    void setContextMask(unsigned contextId, unsigned bit);
    /// Forgets the context of a viewport that went away.
    void removeContextMask(unsigned contextId);
    ContextMasks getContextMasks() const { return _contextMasks; }
    /// The table itself, for the draw of every polygon.
    const ContextMasks& contextMasks() const { return _contextMasks; }
    FaceCullCallback* getFaceCullCallback() const { return _faceCullCallback.get(); }

    /// The state sets of face and mesh geometries with the texture unit of each layer.
    const LayerUnits& getLayerUnits() const { return _layerUnits; }
    void setLayerUnits(osg::StateSet* stateSet, const std::vector<unsigned>& units);
    void removeLayerUnits(osg::StateSet* stateSet);
    /// The texture unit of multitexture layer `layer` (0..7) in the state set; ~0
    /// when the state set is not registered or the layer has no texture there.
    unsigned getLayerTextureUnit(int layer, const osg::StateSet* stateSet) const;

    // The display objects that faces and meshes share, built once per document.
    /// The texture of one texture palette entry. Whether its image is translucent is
    /// measured once, when the entry is made, not for every face that uses it.
    struct TextureEntry
    {
        osg::ref_ptr<osg::Texture2D> texture;
        osg::ref_ptr<osg::TexEnv> environment;
        bool translucent = false;
    };
    /// Texture pattern index -> texture.
    using TextureTable = std::map<int32_t, TextureEntry>;

    /// Where the display takes images and programs from; null (the default): none.
    void setPalettes(TexturePalette* textures, ShaderPalette* shaders);
    TexturePalette* getTexturePalette() const { return _texturePalette; }
    ShaderPalette* getShaderPalette() const { return _shaderPalette; }

    void setPatternTexture(int32_t index, osg::Texture2D* texture, osg::TexEnv* environment);
    void removePatternTexture(int32_t index) { _patternTextures.erase(index); }
    void clearPatternTextures() { _patternTextures.clear(); }
    const TextureTable& getPatternTextures() const { return _patternTextures; }
    /// Stores the texture in the table of an external reference's file (made on first use).
    void setFileTexture(fltapi::FltFile* file, int32_t index, osg::Texture2D* texture, osg::TexEnv* environment);
    /// The file's texture table; empty (not null) once emptied, null when it never had one.
    const TextureTable* getFileTextureTable(const fltapi::FltFile* file) const;
    /// Empties the file's table; the file keeps an empty one.
    void clearFileTextureTable(const fltapi::FltFile* file);
    void clearFileTextureTables() { _fileTextures.clear(); }

    void setTexGen(int32_t mappingIndex, osg::TexGen* texGen);
    osg::TexGen* getTexGen(int32_t mappingIndex) const;
    void clearTexGens() { _texGens.clear(); }

    void setShaderProgram(const fltapi::FltFile* file, int32_t index, osg::Program* program);
    osg::Program* getShaderProgram(const fltapi::FltFile* file, int32_t index) const;
    /// Whether programs of the file's shader palette are in the table.
    bool hasShaderPrograms(const fltapi::FltFile* file) const { return _shaderPrograms.count(file) != 0; }
    void clearShaderPrograms() { _shaderPrograms.clear(); }

    /// The shared material equal to `material` (by content), or `material` itself,
    /// added to the shared set.
    osg::Material* shareMaterial(osg::Material* material);
    void addSharedMaterial(osg::Material* material);
    size_t getNumSharedMaterials() const { return _sharedMaterials.size(); }
    /// Forgets the materials and state sets that only these tables still hold.
    void purgeUnusedStateEntries();
    /// The start of a walk that builds the whole display anew: everything shown goes,
    /// and the tables get room for `expectedFaces` faces.
    void startWholeWalk(TranslateVisitor& visitor, size_t expectedFaces);
    /// Sizes the face table and the polygons' room for `expectedFaces`, and has the
    /// walk's faces wait for their values (see `startWholeWalk`).
    void makeRoomForFaces(TranslateVisitor& visitor, size_t expectedFaces);
    /// The end of that walk: the waiting faces written, what went swept and purged.
    void endWholeWalk(TranslateVisitor& visitor);

    /// The display nodes of an external file as one external reference showed them;
    /// references to the same file with the same palette override flags share them.
    using ExternalContent = std::set<osg::ref_ptr<osg::Node>>;
    /// The translated content of the reference's file; null when it has none yet or
    /// the record is too short to name its file.
    const ExternalContent* getExternalContent(const fltapi::Record& external) const;
    void setExternalContent(const fltapi::Record& external, const ExternalContent& nodes);
    void removeExternalContent(const fltapi::Record& external);
    void clearExternalContentTable() { _externalContent.clear(); }
    size_t getNumExternalContents() const { return _externalContent.size(); }

    /// The textures built for image files, looked up by the external references.
    TextureCache& getTextureCache() { return _textureCache; }

    // Taking faces and meshes out of their shared geometries. Each returns the face
    // geodes that now hold drawables marked for removal, for the caller's sweep.
    /// The face's polygon, its subfaces' polygons, their copies, the light points
    /// placed on them and their labels.
    std::set<osg::ref_ptr<ZelkGeode>> detachFaceDisplay(ZelkPolygon* polygon);
    std::set<osg::ref_ptr<ZelkGeode>> detachMeshDisplay(osg::Drawable* drawable);
    /// Takes the polygon (and its copies) out of its geometry, filling the gap with
    /// the last polygon that fits; a geometry left without polygons is marked for
    /// removal.
    std::set<osg::ref_ptr<ZelkGeode>> removePolygon(ZelkPolygon* polygon);
    /// Of `records`, which leave the display for good (or, with `placedToo`, also
    /// those still placed, whose display is to be built again): drops whole every face
    /// geometry whose polygons all go with them, where each of those faces is shown by
    /// its polygon alone (no user data, no subfaces), instead of closing its ranges
    /// one by one; their faces leave the maps. Returns which records it took care of
    /// (empty when none); the emptied face geodes are added to `geodes`. With
    /// `leaving`, the polygons of those faces are added to it instead of leaving the
    /// face table, for a caller that drops many groups to let them go at once
    /// (`FaceAssociation::unassociateAll`) when it is done.
    /// With `keep`, the geometries dropped whole stay as they are, only marked for the
    /// sweep, and are noted in `keep` for the caller to keep or empty
    /// (`keepEmptiedGeodes`).
    std::vector<bool> dropEmptiedGeometries(const std::vector<fltapi::Record*>& records,
                                            std::set<osg::ref_ptr<ZelkGeode>>& geodes, bool placedToo = false,
                                            std::vector<ZelkPolygon*>* leaving = nullptr,
                                            DroppedFaceGeometries* keep = nullptr);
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
    /// Moves the polygon's range by `delta`, its vertex and edge associations with it.
    void offsetPolygon(ZelkPolygon* polygon, const int& delta);

    osg::Material* getDefaultMaterial() const { return _defaultMaterial.get(); }
    DofGadgets& getDofGadgets() { return _dofGadgets; }

    using RecordSet = std::set<osg::ref_ptr<fltapi::Record>>;
    using LodRecordSet = std::set<osg::ref_ptr<fltapi::LodRecord>>;

    // Bringing the display in step after an edit. Only the smallest subtree that
    // holds the change is translated again, at its place under its parent's node.
    // `replace` (`attach`): the old display objects go and new ones are built; else
    // they are rewritten in place. `resetState`: the shown children of switches and
    // animated groups are set again from the records. The header replaced builds the
    // whole display anew, as opening a document does.
    void updateRecord(fltapi::Record* record, const bool& replace, const bool& resetState);
    /// The whole display built anew, as `updateRecord` of the header replaced builds
    /// it, from the header's children handed in one at a time (`addToWholeBuild`, in
    /// their order, each whole), so that a database's display can be built on a
    /// thread of its own while its file is still read; `endWholeBuild` finishes it
    /// once the last one is in. `expectedFaces`: about how many faces there will be,
    /// their room made by the first `addToWholeBuild` (on the building thread, so
    /// that the reading one goes on meanwhile). Null, and nothing done, without a root.
    class WholeBuild;
    struct WholeBuildEnd
    {
        void operator()(WholeBuild* build) const;
    };
    using WholeBuildPtr = std::unique_ptr<WholeBuild, WholeBuildEnd>;
    WholeBuildPtr beginWholeBuild(size_t expectedFaces);
    void addToWholeBuild(WholeBuild& build, fltapi::Record* child);
    void endWholeBuild(WholeBuildPtr build);
    /// The same for every record of a command, with one LOD or visibility pass and
    /// one refresh; the hierarchy view only with `updateTree`.
    void updateRecords(const RecordSet& records, bool replace, bool resetState, bool updateTree);
    /// The same for records listed once each (an editor's list of the many records it
    /// changed, without making a set of them).
    void updateListedRecords(const std::vector<fltapi::Record*>& records, bool replace, bool resetState,
                             bool updateTree);
    /// After an edit that changed only the coordinates and normals of vertices below
    /// `records`: rewrites those faces' positions and normals in the display's arrays
    /// where they are, which is what `updateRecords` would build, at a fraction of its
    /// cost. False, and nothing done, where the display of some record there is more
    /// than its faces' ranges (copies, instances, meshes, light points, LODs,
    /// switches, DOFs, shrunk polygons, vertex numbers): `updateRecords` is then the
    /// way.
    bool updateVertexPositions(const RecordSet& records, bool updateTree);
    /// After an edit that changed only the Hidden flag of `records` (faces): a face
    /// hidden keeps its polygon in place, not drawn and paired with nothing, and a
    /// face shown again whose polygon is kept so gets it back as it was; the display
    /// and the maps are then what `updateListedRecords` would make, but for the order
    /// of polygons in their geometries, which stays as it was before the hiding.
    /// Faces with more to show than a range of their geometry (subfaces, copies, light
    /// points, labels, a viewport mask, lines or points), and every face while a
    /// display option adds to faces, take the way of `updateListedRecords`. Any other
    /// update first takes the faces hidden in place out for good.
    void updateHiddenFaces(const std::vector<fltapi::Record*>& records, bool updateTree);
    /// Faces whose polygons are hidden in place.
    size_t getNumFacesHiddenInPlace() const { return _facesHiddenInPlace; }
    /// After an edit that changed only the surface of `faces` (listed once each):
    /// their material, shader, texture and texture mapping indices and colours, and
    /// with `coordinates` their texture coordinates too. A geometry all of whose polygons take one new state takes
    /// that state set, and the faces' colours and coordinates are rewritten in their
    /// ranges; a face whose new state is another than its geometry's moves to the
    /// geometry of that state, as a translation of it in place does. The display is
    /// then what a fresh build shows, but for the order of polygons and geometries.
    /// False, and nothing done, where a face is shown as more than one range of its
    /// own (copies, instances, external files, subfaces) or while a display option
    /// adds to faces: `updateRecords` is then the way.
    bool updateFaceSurfaces(const std::vector<fltapi::FaceRecord*>& faces, bool coordinates, bool updateTree);
    /// The same for records listed once each (the owners of many changed vertices,
    /// without making a set of them).
    bool updateListedVertexPositions(const std::vector<fltapi::Record*>& records, bool updateTree);
    /// A position rewrite made while an edit walks its faces: each face's positions
    /// and normals are written as soon as its vertices changed, while its records are
    /// still in the caches, instead of in a second pass over them after the edit.
    class FacePositionPass
    {
    public:
        FacePositionPass();
        ~FacePositionPass();
        FacePositionPass(const FacePositionPass&) = delete;
        FacePositionPass& operator=(const FacePositionPass&) = delete;
        /// Something other than the faces handed over changed: the edit's update is
        /// then made as usual.
        void refuse();
        /// The edit moves the vertices without turning them (a translation): the
        /// normals shown stay as they are, and only the positions are written.
        void keepNormals();

    private:
        friend class Sync;
        struct State;
        std::unique_ptr<State> _state;
    };
    /// Writes the positions and normals of `face`, whose vertices alone an edit has
    /// just changed, where `updateVertexPositions` of the face would. Refuses the pass
    /// (what was written stays: it is what the display shows of the records) when that
    /// rewrite would not keep the face right, or when a vertex record of the face is
    /// held by more than its list (another face may show it).
    void writeFacePositions(FacePositionPass& pass, fltapi::FaceRecord* face);
    /// The vertices of a face whose only child is `list`, a list still in a store that
    /// no other list names (`VertexStore::isExclusive`, the list of a file), `bytes` its
    /// `count` stored vertex records as `VertexStore::recordAt` gives them, each
    /// holding its coordinates (and normal) in place: the edit that found them hands
    /// them over, so that the rewrite does not look for the list and its records again.
    struct StoredFaceVertices
    {
        fltapi::VertexListRecord* list;
        const unsigned char* const* bytes;
        size_t count;
    };
    /// Whether `deferFacePositions` took the pass (the faces handed over are written after the walk).
    bool facePositionsDeferred(const FacePositionPass& pass) const;
    /// `writeFacePositions` of a face whose vertices are `stored`.
    void writeFacePositions(FacePositionPass& pass, fltapi::FaceRecord* face, const StoredFaceVertices& stored);
    /// The faces about to be handed to `writeFacePositions`, in that order: their
    /// polygons are looked up now, in a loop of their own, so that the look-ups of a
    /// large walk wait for memory side by side instead of one after another.
    void expectFaces(FacePositionPass& pass, fltapi::FaceRecord* const* faces, size_t count);
    /// Instead of `expectFaces`, for an edit of up to `count` faces whose vertices lie
    /// in stores that no other list names: the faces handed to `writeFacePositions` are
    /// kept, and written by `writeDeferredFacePositions` in parallel, in parts of
    /// `stretch` faces or more. Each face is written as the calling thread would write
    /// it as it comes; a face whose list keeps vertex records of its own refuses the
    /// pass. Nothing where the parallel layer has one thread.
    void deferFacePositions(FacePositionPass& pass, size_t count, size_t stretch);
    /// Writes the faces kept by `deferFacePositions`, once the edit has changed every
    /// vertex it changes: the faces' look-ups and writes of a large edit in parallel,
    /// where made as they come they would all be the edit's. Nothing for a
    /// pass without them, or once they are written (`finishFacePositions` writes them).
    void writeDeferredFacePositions(FacePositionPass& pass);
    /// Makes ready, for the passes of the calling thread, room to keep `faces` faces for
    /// `deferFacePositions`, its pages brought in now: the first large edit of a
    /// database just opened would otherwise fill fresh pages, one fault each.
    static void prepareDeferredFacePositions(size_t faces);
    /// Ends the pass. True when it holds (every change was a face written): the
    /// display is then refreshed as after `updateVertexPositions`. False when it was
    /// refused or wrote nothing, and nothing is refreshed.
    bool finishFacePositions(FacePositionPass& pass, bool updateTree);
    /// The same rewrite of faces of stored vertices, handed over by several threads at
    /// once (the undo of a large transform writes its faces back in parts): begun and
    /// finished on the calling thread; each face is handed to one part, each part by
    /// one thread at a time, and no two parts hand over the same face. A part that
    /// refuses writes no more; the pass holds when no part refused.
    class PartedFacePositions
    {
    public:
        explicit PartedFacePositions(unsigned parts);
        ~PartedFacePositions();
        PartedFacePositions(const PartedFacePositions&) = delete;
        PartedFacePositions& operator=(const PartedFacePositions&) = delete;
        /// As `FacePositionPass::refuse`, from the thread of `part`.
        void refuse(unsigned part);
        /// Whether `part` was refused (or the pass as a whole).
        bool refused(unsigned part) const;

    private:
        friend class Sync;
        struct State;
        std::unique_ptr<State> _state;
    };
    /// Begins the pass as `expectFaces` begins one; false (every part refused) where
    /// the display takes no rewrite in place. `withNormals` false: as `keepNormals`.
    bool beginPartedFacePositions(PartedFacePositions& pass, bool withNormals);
    /// `writeFacePositions(pass, face, stored)` on the thread of `part`, which looks
    /// the face's polygon up itself. Reads the display only, but for its part's ranges.
    void writePartedFacePositions(PartedFacePositions& pass, unsigned part, fltapi::FaceRecord* face,
                                  const StoredFaceVertices& stored) const;
    /// `finishFacePositions` of the parted pass, once every part's thread is done.
    bool finishPartedFacePositions(PartedFacePositions& pass, bool updateTree);
    /// The polygons of faces with the positions they had when kept: a drag shows them
    /// moved by writing kept positions plus its movement, without reading the records.
    struct KeptFacePositions
    {
        struct Range
        {
            osg::Vec3Array* vertices; // held through `geometries`
            uint32_t first;
            uint32_t count;
            /// The index of the offset that moves the range (its faces' frame).
            uint32_t frame;
        };
        std::vector<Range> ranges;
        /// The ranges' kept positions, one range after another.
        std::vector<osg::Vec3f> positions;
        struct Shown
        {
            osg::ref_ptr<osg::Geometry> geometry;
            osg::ref_ptr<osg::Vec3Array> vertices;
            size_t size;
        };
        /// The geometries of the ranges, each once, with their vertex arrays as kept.
        std::vector<Shown> geometries;
        /// The display's change count after the last write.
        uint64_t changes = 0;
    };
    /// Keeps the polygons of `faces` (`frames`: an offset index per face) where
    /// `updateListedVertexPositions` of the faces would rewrite them in place and
    /// nothing else: false (nothing kept) for a face shown otherwise, hidden, with
    /// subfaces, or while a display option adds to faces.
    bool keepFacePositions(const std::vector<fltapi::FaceRecord*>& faces, const std::vector<uint32_t>& frames,
                           KeptFacePositions& kept);
    /// Writes each kept range as its kept positions plus `offsets[range.frame]` and
    /// refreshes as a position rewrite does, leaving the normals. False, and nothing
    /// written, when the display changed in any other way since it was kept.
    bool moveKeptFacePositions(KeptFacePositions& kept, const std::vector<osg::Vec3f>& offsets);
    /// Keeps the positions the kept ranges show now, for a next drag of the same faces;
    /// false when the display changed in any other way since `kept.changes`.
    bool refreshKeptFacePositions(KeptFacePositions& kept);
    /// Counts the updates of the display: a count unchanged means no polygon moved in
    /// its geometry, and no geometry was built or dropped.
    uint64_t getDisplayChanges() const { return _displayChanges; }
    /// Counts the changes of what a selection highlight draws from: a polygon, a
    /// geometry or one of its arrays made, dropped, moved or replaced, or a node's
    /// mask or placement changed. Every update counts but those that only hide or
    /// show faces in place or rewrite surfaces in the same arrays: a count unchanged
    /// means a highlight built since still shows the same polygons from the same
    /// arrays, in the same places (its polygons' hidden flags and viewport bits are
    /// read as it draws).
    uint64_t getShapeChanges() const { return _shapeChanges; }
    /// Shows `record`, newly placed below `parent`.
    void addRecords(fltapi::Record* parent, fltapi::Record* record, bool attach, bool resetState);
    /// Shows new faces, each placed below a node that is shown already, with one
    /// refresh for all: each joins the end of its node's face geometry of its state,
    /// as it would in a build of the node with the face last. False, and nothing done,
    /// when a face has display already, lies below a face or a replicating group or an
    /// instance definition, its node has none, or faces are shrunk or numbered: the
    /// parents are then to be built again.
    bool addNewFaces(const std::vector<fltapi::FaceRecord*>& faces, bool updateTree);
    /// Drops the display of `records`, taken from `parent`, and shows again those
    /// that are somebody's children still (moved among their siblings).
    void removeRecords(fltapi::Record* parent, const std::vector<osg::ref_ptr<fltapi::Record>>& records, bool attach,
                       bool resetState);
    /// Records taken from one parent each.
    using RecordGroup = std::pair<fltapi::Record*, const std::vector<osg::ref_ptr<fltapi::Record>>*>;
    /// As `removeRecords` for the records of several parents, with one refresh for all
    /// (a deletion across a large database has thousands of parents).
    void removeRecordGroups(const std::vector<RecordGroup>& groups, bool attach, bool resetState);
    /// As above, keeping in `dropped` (emptied first) the face geometries dropped whole
    /// where they empty the face geode of their parent's node, for
    /// `showDroppedGeometries` when the records come back.
    void removeRecordGroups(const std::vector<RecordGroup>& groups, bool resetState, DroppedFaceGeometries& dropped);
    /// Whether `dropped` can still be shown again: kept by this display, which has not
    /// been updated since, and no display option adds to faces.
    bool droppedGeometriesHold(const DroppedFaceGeometries& dropped) const;
    /// Puts the geometries kept for each of `parents` back into its emptied face geode
    /// and pairs their polygons with their faces again, as a translation of the
    /// parents would show them: for parents whose every child, the faces of those
    /// polygons and nothing else, is back in place. The kept geometries then go from
    /// `dropped`. False, and nothing done, when `dropped` no longer holds or a parent's
    /// node or geode is not as the removal left it: the parents are then built again.
    bool showDroppedGeometries(DroppedFaceGeometries& dropped, const std::vector<fltapi::Record*>& parents,
                               bool updateTree);
    /// For records taken from `parent` (an object or a group shown by a node of its
    /// own) whose display `updateRecords` of `parent`, in the same step, replaces
    /// whole: only their pairs leave the maps, their polygons going with the parent's
    /// old display instead of leaving their geometries one by one first. False, and
    /// nothing done, for any other parent: `removeRecords` is then the way.
    bool forgetRecordsOfReplacedParent(fltapi::Record* parent, const std::vector<osg::ref_ptr<fltapi::Record>>& records);
    /// The worker of `updateRecord(s)`: sets the flags when the translation met an
    /// LOD or a switch (never clears them) and adds the LODs it met.
    void updateRecordNodes(fltapi::Record* record, const bool& replace, const bool& resetState, bool& lodFound,
                           bool& switchFound, LodRecordSet& lodRecords);

    // Display options that change how the whole graph looks, not the records.
    bool getTranslateFlag() const { return _showVertexNumbers; }
    /// Vertex-number labels on or off: the whole display is built again.
    void setTranslateFlag(bool on);
    double getShrinkFactor() const { return _shrinkFactor; }
    /// Above 0 shows polygons shrunk by that fraction; a changed factor moves the
    /// whole display (-0.25 undoes 0.2).
    void setShrinkFactor(double factor);
    /// While polygons are shown shrunk, a newly built object is shrunk to match.
    void shrinkPolygon(ZelkPolygon* polygon);
    void shrinkGeometry(osg::Drawable* drawable);
    void shrinkNode(osg::Node* node);
    /// Takes the large-vertex points off the display of `records` before they change.
    void removeLargeVertices(const std::vector<fltapi::Record*>& records);
    /// Turns the units of multitexture layers 0..7 on and off in the whole display.
    void applyTextureLayers(const bool layerEnabled[8]);

    /// Drops the display associations of `record` and its subtree; the display
    /// nodes stay where they are in the graph.
    void remove(fltapi::Record* record);
    /// Drops the display associations below an external reference (which keeps its
    /// own); any other record as `remove`.
    void unassociate(fltapi::Record* record);

    const std::vector<LodState>& getLodStates() const { return _lodStates; }
    /// The show-all state: every LOD met by the last translation that rebuilt the states.
    const LodState& getWorkingLodState() const { return _workingLodState; }
    /// Collects the distinct LOD states of the whole tree again, `records` (the LODs
    /// the translation met) making the show-all state, and applies the current one.
    void rebuildLodStates(const std::set<osg::ref_ptr<fltapi::LodRecord>>& records);
    /// Shows the LODs of the current state and hides the others; nothing when the
    /// index is not that of a state.
    void applyCurrentLodState();
    /// Shows every LOD of the show-all state.
    void applyLodState();
    /// Takes a deleted LOD out of every state (a state left with none goes) and out
    /// of the maps.
    void removeLodRecord(fltapi::LodRecord* lod);
    unsigned getLodStateCount() const { return static_cast<unsigned>(_lodStates.size()); }
    unsigned getLodStateIndex() const { return _currentLodState; }
    void setLodStateIndex(unsigned index) { _currentLodState = index; }

    /// One warning per kind of trouble and file about a record the display cannot
    /// show; safe from any thread.
    void warnOnce(const fltapi::Record& record, const std::string& kind, const std::string& text);

private:
    /// The worker of both `removeRecordGroups`.
    void removeGroups(const std::vector<RecordGroup>& groups, bool attach, bool resetState,
                      DroppedFaceGeometries* keep);
    /// Before the sweep of `geodes` of `parent`: the geodes that every one of their
    /// drawables leaves, each a geometry of `keep`'s pending ones, are kept with them;
    /// the other pending geometries are emptied as a removal empties them.
    void keepEmptiedGeodes(const std::set<osg::ref_ptr<ZelkGeode>>& geodes, const fltapi::Record* parent,
                           DroppedFaceGeometries& keep);
    /// Whether the kept ranges are still where, and as, they were kept: the display
    /// not changed otherwise since, nor shown shrunk or with vertex numbers.
    bool keptPositionsHold(const KeptFacePositions& kept) const;
    /// The worker of `updateVertexPositions`, over the faces found below its records.
    bool rewriteFacePositions(const std::vector<fltapi::FaceRecord*>& faces, bool updateTree);
    /// After positions and normals were written into `geometries` (each at least once):
    /// their arrays and drawn state dirtied once each, and the update finished.
    void refreshRewrittenGeometries(std::vector<osg::Geometry*>& geometries, bool updateTree);
    /// Whether positions can be rewritten where they are: a display built, its polygons
    /// neither shrunk nor labelled with vertex numbers.
    bool positionsRewritable() const;
    /// Begins a face position pass as a rewrite begins, once; false when it is refused.
    bool beginFacePositions(FacePositionPass::State& state);
    /// Whether a pass that writes faces' positions may begin, the hidden faces then
    /// settled first; the beginning shared by the walk's pass and the parted one.
    bool readyForFacePositions();
    void writeFacePositionsOf(FacePositionPass& pass, fltapi::FaceRecord* face, const StoredFaceVertices* stored);
    void clearAssociations();
    /// Takes the face's vertex and edge pairs out of the maps, as the removal walk
    /// does: nothing it deferred is made, and its written pairs go. The face's own
    /// pair with its polygon stays.
    void dropVertexPairs(ZelkPolygon* polygon, fltapi::FaceRecord* face);
    /// Writes the deferred vertex and edge associations of the polygon into the maps.
    void writeOutVertices(ZelkPolygon* polygon) const;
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
    /// The whole display built anew from the header.
    void buildAll(const bool& resetState);
    /// The display object of a record as the update operations find it (worker step 3).
    struct Display;
    Display findDisplay(fltapi::Record* record) const;
    /// Takes a record's display out of the graph and its associations out of the maps;
    /// the emptied face geodes are added to `geodes`.
    void takeOutDisplay(fltapi::Record* record, const Display& display, std::set<osg::ref_ptr<ZelkGeode>>& geodes);
    /// Builds the display of a record that has a place below `parent`, through every
    /// reference of `parent` when that is an instance definition.
    void translateInPlace(fltapi::Record* record, fltapi::Record* parent, TranslateVisitor& visitor);
    /// While polygons are shown shrunk, shrinks the record's new display to match.
    void shrinkDisplay(fltapi::Record* record);
    /// Whether `updateRecords` may replace the display of `record` together with
    /// other faces: a face shown at its own place below a plain parent, while no
    /// display option (shrinking, vertex numbers) adds to what a face shows.
    bool isReplacedWithOtherFaces(const fltapi::Record* record) const;
    /// Replaces the display of the faces (each accepted by `isReplacedWithOtherFaces`)
    /// as `updateRecordNodes` does one by one: all are taken out first, geometries
    /// that every polygon leaves go whole, then the faces of each parent are built
    /// again in their order with one translation, sharing its state and geometries.
    void replaceFaces(const std::vector<fltapi::Record*>& faces, bool& lodFound, bool& switchFound,
                      LodRecordSet& lodRecords);
    /// Takes the polygons of the faces hidden in place out of their geometries (a
    /// geometry whose polygons are all hidden goes whole), as hiding them would have
    /// done: the update that follows may change what they would show.
    void flushHiddenFaces();
    /// The LOD or visibility pass after translations that met LODs or switches.
    void updateDerivedState(bool lodFound, bool switchFound, const LodRecordSet& lodRecords);
    enum TreeRefresh
    {
        TREE_NONE,
        TREE_STATES,
        TREE_REBUILD
    };
    /// The refresh after an update: hierarchy view (rebuilt or its states refreshed,
    /// or left alone), viewports, texture layers, expired textures. Counts a change
    /// of shapes unless `shapesKept` (the update hid, showed or restyled in place).
    void finishUpdate(int treeRefresh, bool shapesKept = false);
    /// Counts from a sequence all documents share, so that two displays never show
    /// the same count.
    void noteShapeChange();

    osg::ref_ptr<FaceCullCallback> _faceCullCallback;
    ModelBase* _model;
    fltapi::Record* _rootRecord;
    osg::Group* _rootNode;
    // The vertex and edge maps fill from deferred polygons on the first look-up,
    // which may be a const one: code that reads them directly writes out the
    // polygons concerned first (writeOutVertices, writeOutList, writeOutAllVertices).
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
    LayerUnits _layerUnits;
    TexturePalette* _texturePalette = nullptr;
    ShaderPalette* _shaderPalette = nullptr;
    TextureTable _patternTextures;
    std::map<const fltapi::FltFile*, TextureTable> _fileTextures;
    std::map<int32_t, osg::ref_ptr<osg::TexGen>> _texGens;
    std::map<const fltapi::FltFile*, std::map<int32_t, osg::ref_ptr<osg::Program>>> _shaderPrograms;
    std::set<osg::ref_ptr<osg::Material>> _sharedMaterials;
    /// Keyed by the file name and the palette override flags of the reference.
    std::map<std::pair<std::string, uint32_t>, ExternalContent> _externalContent;
    TextureCache _textureCache;
    osg::ref_ptr<osg::Material> _defaultMaterial;
    std::vector<LodState> _lodStates;
    LodState _workingLodState;
    unsigned _currentLodState;
    double _shrinkFactor;
    bool _showVertexNumbers;
    /// Counts the updates of the display (those that end in `finishUpdate`, and removals).
    uint64_t _displayChanges = 0;
    /// See `getShapeChanges`.
    uint64_t _shapeChanges;
    ContextMasks _contextMasks;
    DofGadgets _dofGadgets;

    std::mutex _warningMutex;
    std::set<std::pair<const fltapi::FltFile*, std::string>> _warned;
};

#endif
