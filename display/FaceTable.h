// -*- c++ -*-
#ifndef ZELK_DISPLAY_FACE_TABLE
#define ZELK_DISPLAY_FACE_TABLE 1

#include <display/FaceDisplayClasses.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>

#include <osg/ref_ptr>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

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

#endif
