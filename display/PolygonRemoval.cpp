// Taking faces and meshes out of the display. A face is a range of a geometry
// that other faces share: its range is filled by the last polygon that fits, so
// that deleting faces costs the faces deleted, not the size of the geometry.

#include <display/DisplayHelpers.h>
#include <display/NeighbourPolygons.h>
#include <display/PolygonRemoval.h>
#include <display/Sync.h>

#include <fltapi/PrimaryRecords.h>

#include <framework/base/AddressSort.h>

#include <osg/Geode>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using GeodeSet = std::set<osg::ref_ptr<ZelkGeode>>;

template <class A>
bool eraseIn(osg::Array* array, size_t first, size_t count)
{
    auto* typed = dynamic_cast<A*>(array);
    if (!typed) return false;
    if (typed->size() >= first + count)
    {
        typed->erase(typed->begin() + static_cast<std::ptrdiff_t>(first),
                     typed->begin() + static_cast<std::ptrdiff_t>(first + count));
        typed->dirty();
    }
    return true;
}

/// Erases [first, first + count - 1] from every array long enough to hold it.
void eraseRange(osg::Geometry& geometry, size_t first, size_t count)
{
    for (osg::Array* array : displayhelpers::faceArrays(geometry))
        if (array)
            eraseIn<osg::Vec3Array>(array, first, count) || eraseIn<FaceNormalArray>(array, first, count) ||
                eraseIn<FaceColourArray>(array, first, count) || eraseIn<osg::Vec4Array>(array, first, count) ||
                eraseIn<osg::Vec2Array>(array, first, count);
}

template <class A>
bool moveIn(osg::Array* array, size_t from, size_t to, size_t count)
{
    auto* typed = dynamic_cast<A*>(array);
    if (!typed) return false;
    if (typed->size() >= from + count && typed->size() >= to + count)
    {
        std::copy(typed->begin() + static_cast<std::ptrdiff_t>(from),
                  typed->begin() + static_cast<std::ptrdiff_t>(from + count),
                  typed->begin() + static_cast<std::ptrdiff_t>(to));
        typed->erase(typed->begin() + static_cast<std::ptrdiff_t>(from),
                     typed->begin() + static_cast<std::ptrdiff_t>(from + count));
        typed->dirty();
    }
    return true;
}

/// Copies [from, from + count - 1] over [to, ...] and erases the source range.
void moveRange(osg::Geometry& geometry, size_t from, size_t to, size_t count)
{
    for (osg::Array* array : displayhelpers::faceArrays(geometry))
        if (array)
            moveIn<osg::Vec3Array>(array, from, to, count) || moveIn<FaceNormalArray>(array, from, to, count) ||
                moveIn<FaceColourArray>(array, from, to, count) || moveIn<osg::Vec4Array>(array, from, to, count) ||
                moveIn<osg::Vec2Array>(array, from, to, count);
}

/// Marks the drawable for removal in every face geode that holds it.
void markInFaceGeodes(osg::Drawable& drawable, GeodeSet& result)
{
    for (unsigned p = 0; p < drawable.getNumParents(); ++p)
        if (auto* geode = dynamic_cast<ZelkGeode*>(drawable.getParent(p)))
            if (geode->getName() == "facegeode")
            {
                geode->markForRemoval(&drawable);
                result.insert(geode);
            }
}

/// Empties the list and arrays of a face geometry whose polygons all went.
void emptyGeometry(ZelkPolygonList& list, osg::Geometry& geometry)
{
    list.clear();
    for (osg::Array* array : displayhelpers::faceArrays(geometry))
        if (array && array->getNumElements() > 0)
        {
            array->resizeArray(0);
            array->dirty();
        }
    geometry.dirtyBound();
}

/// Empties a face geometry whose polygons all go: its list and arrays at once, its
/// geodes marked for the sweep.
void emptyFaceGeometry(ZelkPolygonList& list, osg::Geometry& geometry, GeodeSet& geodes)
{
    emptyGeometry(list, geometry);
    markInFaceGeodes(geometry, geodes);
}

/// Whether a gathered polygon is the list's entry it is compared with.
bool samePolygon(const ZelkPolygon* a, const osg::ref_ptr<ZelkPolygon>& b) { return a == b.get(); }

/// When `going` are the last polygons of the list (in its order or the reverse) and
/// lie behind every other polygon's range at the end of the arrays, cuts their
/// ranges off the arrays (the list is left to the caller); false, nothing changed,
/// otherwise.
bool cutTail(const ZelkPolygonList& list, osg::Geometry& geometry, const std::vector<ZelkPolygon*>& going)
{
    const ZelkPolygonList::Polygons& listed = list.polygons();
    const size_t n = listed.size(), g = going.size();
    if (g == 0 || g >= n || geometry.getNumPrimitiveSets() != 1) return false;
    const auto tail = listed.end() - static_cast<std::ptrdiff_t>(g);
    if (!std::equal(going.begin(), going.end(), tail, samePolygon) &&
        !std::equal(going.rbegin(), going.rend(), tail, samePolygon))
        return false;
    // The tail's ranges follow each other up to the end of the arrays; the rest lie before.
    const GLint start = listed[n - g]->getFirst();
    GLint next = start;
    for (size_t k = n - g; k < n; ++k)
    {
        if (listed[k]->getFirst() != next || listed[k]->getCount() <= 0) return false;
        next += listed[k]->getCount();
    }
    for (size_t k = 0; k < n - g; ++k)
        if (listed[k]->getFirst() < 0 || listed[k]->getFirst() + listed[k]->getCount() > start) return false;
    // As a removal one by one, arrays too short to hold the ranges stay as they are.
    const std::vector<osg::Array*> arrays = displayhelpers::faceArrays(geometry);
    for (osg::Array* array : arrays)
        if (array && array->getNumElements() > static_cast<unsigned>(start) &&
            array->getNumElements() != static_cast<unsigned>(next))
            return false;
    for (osg::Array* array : arrays)
        if (array && array->getNumElements() > static_cast<unsigned>(start))
        {
            array->resizeArray(static_cast<unsigned>(start));
            array->dirty();
        }
    geometry.dirtyBound();
    return true;
}

/// Fetches what the gathering of `records[at]` reads a few records ahead, each step
/// after the one it waits for: the record (both lines of its fields), its data, its
/// vertex list and that list's data, and its polygon: from the list beside the last
/// one found while the faces follow it, else through the face table's slot.
void prefetchGathered(const std::vector<fltapi::Record*>& records, size_t at, const FaceAssociation& faces,
                      const displayhelpers::NeighbourPolygons& neighbours)
{
    const size_t n = records.size();
    if (at + 32 < n && records[at + 32])
    {
        __builtin_prefetch(records[at + 32]);
        __builtin_prefetch(reinterpret_cast<const char*>(records[at + 32]) + 64);
    }
    if (at + 24 < n && records[at + 24]) __builtin_prefetch(records[at + 24]->getData());
    if (at + 12 < n && records[at + 12] && records[at + 12]->getOpcode() == fltapi::FaceRecord::OPCODE)
    {
        const auto& children = static_cast<const fltapi::FaceRecord*>(records[at + 12])->getChildren();
        if (!children.empty() && children.begin()->valid()) __builtin_prefetch((*children.begin())->getData());
    }
    if (at + 20 < n && records[at + 20] && records[at + 20]->getOpcode() == fltapi::FaceRecord::OPCODE)
    {
        const auto& children = static_cast<const fltapi::FaceRecord*>(records[at + 20])->getChildren();
        if (!children.empty()) __builtin_prefetch(children.begin()->get());
    }
    if (!neighbours.placed() && at + 16 < n && records[at + 16] &&
        records[at + 16]->getOpcode() == fltapi::FaceRecord::OPCODE)
        faces.prefetchHome(static_cast<const fltapi::FaceRecord*>(records[at + 16]));
    if (neighbours.placed())
    {
        if (const ZelkPolygon* polygon = neighbours.following(8)) __builtin_prefetch(polygon);
        return;
    }
    const fltapi::Record* record = at + 8 < n ? records[at + 8] : nullptr;
    if (!record || record->getOpcode() != fltapi::FaceRecord::OPCODE) return;
    if (const void* slot = faces.homeSlot(static_cast<const fltapi::FaceRecord*>(record)))
        if (const ZelkPolygon* polygon = *static_cast<const ZelkPolygon* const*>(slot)) __builtin_prefetch(polygon);
}

} // namespace

bool displayhelpers::hasOnlyVertexLists(const fltapi::FaceRecord& face)
{
    for (const auto& child : face.getChildren())
        if (child && child->isPrimary() && child->getOpcode() != fltapi::VertexListRecord::OPCODE) return false;
    return true;
}

PolygonRemoval::PolygonRemoval(DisplayMaps& maps, SharedResources& resources, ShapeChanges& shapes)
    : _maps(maps), _resources(resources), _shapes(shapes)
{}

std::vector<bool> PolygonRemoval::dropEmptiedGeometries(const std::vector<fltapi::Record*>& records, GeodeSet& geodes,
                                                        bool placedToo, std::vector<ZelkPolygon*>* leaving,
                                                        DroppedFaceGeometries* keep)
{
    struct Going
    {
        osg::Geometry* geometry;
        ZelkPolygon* polygon;
        fltapi::FaceRecord* face;
        size_t index;
    };
    std::vector<Going> going;
    going.reserve(records.size());
    displayhelpers::NeighbourPolygons neighbours(_maps._faces);
    for (size_t i = 0; i < records.size(); ++i)
    {
        prefetchGathered(records, i, _maps._faces, neighbours);
        fltapi::Record* record = records[i];
        // Faces that go for good; one moved among its siblings is shown again.
        if (!record || record->getOpcode() != fltapi::FaceRecord::OPCODE ||
            (!placedToo && record->getPosition() != -1 && record->getParent()))
            continue;
        auto* face = static_cast<fltapi::FaceRecord*>(record);
        ZelkPolygon* polygon = neighbours.find(face);
        if (polygon && polygon->isHidden()) polygon = nullptr;
        // User data means more than a range to take out (copies, labels, subfaces, light points).
        if (!polygon || polygon->findUserData() || polygon->getFirst() < 0 || polygon->getCount() <= 0) continue;
        osg::Geometry* geometry = polygon->getGeometry();
        if (geometry && displayhelpers::hasOnlyVertexLists(*face)) going.push_back({geometry, polygon, face, i});
    }
    std::vector<bool> done;
    if (going.empty()) return done;
    // Each geometry's faces together. Faces mostly come geometry by geometry (in the
    // order they were made): then each run stays as it came, put in address order
    // below only where it does not leave in the geometry's own order.
    bool grouped = true;
    std::unordered_set<osg::Geometry*> ended;
    for (size_t k = 1; k < going.size() && grouped; ++k)
        if (going[k].geometry != going[k - 1].geometry)
            grouped = ended.insert(going[k - 1].geometry).second && !ended.count(going[k].geometry);
    const auto byPolygon = [](const Going& a, const Going& b) { return std::less<ZelkPolygon*>()(a.polygon, b.polygon); };
    if (!grouped)
        std::sort(going.begin(), going.end(), [&byPolygon](const Going& a, const Going& b) {
            return a.geometry != b.geometry ? std::less<osg::Geometry*>()(a.geometry, b.geometry) : byPolygon(a, b);
        });
    std::vector<ZelkPolygon*> ours;
    std::vector<ZelkPolygon*>& dropped = leaving ? *leaving : ours;
    if (!leaving) dropped.reserve(going.size());
    std::vector<ZelkPolygon*> gathered, drawn, drawnScratch;
    std::vector<Going> goingScratch;
    for (size_t begin = 0, end = 0; begin < going.size(); begin = end)
    {
        osg::Geometry* geometry = going[begin].geometry;
        for (end = begin; end < going.size() && going[end].geometry == geometry; ++end) {}
        ZelkPolygonList* list = ZelkPolygonList::of(geometry);
        if (!list) continue;
        // Whole only when the polygons leaving are exactly those the geometry draws.
        // Mostly they leave in the order the geometry lists them; else both are
        // compared in address order, which also brings a face listed twice together.
        const auto gather = [&] {
            gathered.clear();
            for (size_t k = begin; k < end; ++k)
                if (gathered.empty() || gathered.back() != going[k].polygon) gathered.push_back(going[k].polygon);
        };
        gather();
        const ZelkPolygonList::Polygons& listed = list->polygons();
        const bool inListOrder =
            gathered.size() == listed.size() &&
            std::equal(gathered.begin(), gathered.end(), listed.begin(), samePolygon);
        // The polygons last added to a geometry (the walls of an extrusion undone) go
        // together from the end of its list and arrays.
        if (!inListOrder && !keep && cutTail(*list, *geometry, gathered))
        {
            if (done.empty()) done.assign(records.size(), false);
            for (size_t k = begin; k < end; ++k)
            {
                done[going[k].index] = true;
                if (k > begin && going[k].polygon == going[k - 1].polygon) continue;
                _maps.dropVertexPairs(going[k].polygon, going[k].face);
                dropped.push_back(going[k].polygon);
            }
            const size_t kept = listed.size() - gathered.size();
            // Held by the face table until it lets them go below.
            for (size_t k = listed.size(); k-- > kept;) list->erase(k);
            continue;
        }
        if (!inListOrder)
        {
            if (!std::is_sorted(going.begin() + begin, going.begin() + end, byPolygon))
            {
                zelk::sortByAddress(going.data() + begin, going.data() + end, goingScratch,
                                    [](const Going& item) { return reinterpret_cast<uintptr_t>(item.polygon); });
                gather();
            }
            if (gathered.size() != list->size()) continue;
            drawn.clear();
            for (const auto& polygon : listed) drawn.push_back(polygon.get());
            if (!std::is_sorted(drawn.begin(), drawn.end(), std::less<ZelkPolygon*>()))
                zelk::sortByAddress(drawn.data(), drawn.data() + drawn.size(), drawnScratch,
                                    [](ZelkPolygon* polygon) { return reinterpret_cast<uintptr_t>(polygon); });
            if (drawn != gathered) continue;
        }

        if (done.empty()) done.assign(records.size(), false);
        const osg::ref_ptr<osg::Geometry> held = geometry;
        const size_t firstKept = keep ? keep->_pendingFaces.size() : 0;
        for (size_t k = begin; k < end; ++k)
        {
            done[going[k].index] = true;
            // A face listed twice went with its first entry.
            if (k > begin && going[k].polygon == going[k - 1].polygon) continue;
            // As the removal walk takes a face out of the maps, without finding the
            // polygon again; the face table lets them all go at once below.
            _maps.dropVertexPairs(going[k].polygon, going[k].face);
            dropped.push_back(going[k].polygon);
            if (keep) keep->_pendingFaces.emplace_back(going[k].polygon, going[k].face);
        }
        if (keep)
        {
            // Left as it is, for the caller to keep or empty once the geodes are known.
            const auto* data = dynamic_cast<const FaceUserData*>(geometry->getUserData());
            keep->_pending.push_back(
                {geometry, data != nullptr, data ? data->mask : 0u, firstKept, keep->_pendingFaces.size()});
            markInFaceGeodes(*geometry, geodes);
        }
        else
            emptyFaceGeometry(*list, *geometry, geodes);
    }
    // The table holds the polygons the emptied lists no longer hold.
    if (!leaving) _maps._faces.unassociateAll(dropped);
    return done;
}

void PolygonRemoval::keepEmptiedGeodes(const GeodeSet& geodes, const fltapi::Record* parent,
                                       DroppedFaceGeometries& keep)
{
    if (keep._pending.empty()) return;
    std::unordered_map<const osg::Drawable*, size_t> pending;
    pending.reserve(keep._pending.size());
    for (size_t i = 0; i < keep._pending.size(); ++i) pending.emplace(keep._pending[i].geometry, i);
    std::vector<bool> kept(keep._pending.size(), false);
    for (const auto& geode : geodes)
    {
        const unsigned n = geode->getNumDrawables();
        bool whole = n > 0;
        for (unsigned d = 0; d < n && whole; ++d)
        {
            const osg::Drawable* drawable = geode->getDrawable(d);
            whole = pending.count(drawable) && drawable->getNumParents() == 1;
        }
        if (!whole) continue;
        DroppedFaceGeometries::Geode entry{geode, parent, keep._drawables.size(), 0, keep._faces.size(), 0};
        for (unsigned d = 0; d < n; ++d)
        {
            const size_t index = pending[geode->getDrawable(d)];
            const DroppedFaceGeometries::Pending& geometry = keep._pending[index];
            keep._drawables.push_back({geode->getDrawable(d), geometry.hadUserData, geometry.mask});
            keep._faces.insert(keep._faces.end(), keep._pendingFaces.begin() + static_cast<std::ptrdiff_t>(geometry.firstFace),
                               keep._pendingFaces.begin() + static_cast<std::ptrdiff_t>(geometry.endFace));
            kept[index] = true;
        }
        entry.endDrawable = keep._drawables.size();
        entry.endFace = keep._faces.size();
        keep._geodes.push_back(entry);
    }
    // The rest go as a removal that keeps nothing leaves them.
    for (size_t i = 0; i < keep._pending.size(); ++i)
        if (!kept[i])
            if (ZelkPolygonList* list = ZelkPolygonList::of(keep._pending[i].geometry))
                emptyGeometry(*list, *keep._pending[i].geometry);
    keep._pending.clear();
    keep._pendingFaces.clear();
}

void DroppedFaceGeometries::clear()
{
    _geodes.clear();
    _drawables.clear();
    _faces.clear();
    _pending.clear();
    _pendingFaces.clear();
    _sync = nullptr;
}

size_t DroppedFaceGeometries::facesOf(const fltapi::Record* parent) const
{
    size_t faces = 0;
    const auto range = parentRange(parent);
    for (size_t g = range.first; g < range.second; ++g) faces += _geodes[g].endFace - _geodes[g].firstFace;
    return faces;
}

std::pair<size_t, size_t> DroppedFaceGeometries::parentRange(const fltapi::Record* parent) const
{
    // Sorted by parent when the removal ended.
    const std::less<const fltapi::Record*> less;
    const auto first = std::lower_bound(_geodes.begin(), _geodes.end(), parent,
                                        [&less](const Geode& g, const fltapi::Record* p) { return less(g.parent, p); });
    auto end = first;
    while (end != _geodes.end() && end->parent == parent) ++end;
    return {static_cast<size_t>(first - _geodes.begin()), static_cast<size_t>(end - _geodes.begin())};
}

GeodeSet PolygonRemoval::detachFaceDisplay(ZelkPolygon* polygon)
{
    _shapes.note();
    GeodeSet result;
    if (!polygon) return result;
    // A polygon without user data has no subfaces, copies, light points or labels:
    // its range is all there is to take out, and no user data is made for it.
    auto* data = dynamic_cast<FaceUserData*>(polygon->findUserData());
    if (!data) return removePolygon(polygon);
    const std::vector<osg::ref_ptr<ZelkPolygon>> subPolygons = data->subPolygons;
    for (const auto& sub : subPolygons)
    {
        GeodeSet geodes = detachFaceDisplay(sub.get());
        result.insert(geodes.begin(), geodes.end());
    }
    for (const auto& node : data->attachedNodes)
    {
        if (!node.valid()) continue;
        const osg::Node::ParentList parents = node->getParents();
        for (osg::Group* parent : parents)
            if (auto* transform = dynamic_cast<osg::MatrixTransform*>(parent))
                if (transform->getNumParents() > 0) transform->getParent(0)->removeChild(transform);
    }
    GeodeSet emptied = removePolygon(polygon);
    result.insert(emptied.begin(), emptied.end());
    displayhelpers::removeLabels(*data);
    return result;
}

GeodeSet PolygonRemoval::detachMeshDisplay(osg::Drawable* drawable)
{
    _shapes.note();
    GeodeSet result;
    if (!drawable) return result;
    // A mesh gets user data only once it has labels or a viewport mask; one without
    // leaves the display all the same.
    markInFaceGeodes(*drawable, result);
    if (auto* data = dynamic_cast<FaceUserData*>(drawable->getUserData())) displayhelpers::removeLabels(*data);
    return result;
}

GeodeSet PolygonRemoval::removePolygon(ZelkPolygon* polygon)
{
    _shapes.note();
    GeodeSet result;
    if (!polygon) return result;
    // The user data when made, else the geometry's link (without making user data).
    auto* data = dynamic_cast<FaceUserData*>(polygon->findUserData());
    const std::vector<osg::ref_ptr<ZelkPolygon>> replicas = polygon->getReplicas();
    for (const auto& replica : replicas)
    {
        GeodeSet geodes = removePolygon(replica.get());
        result.insert(geodes.begin(), geodes.end());
    }
    osg::ref_ptr<osg::Geometry> geometry;
    if (data ? !data->geometry.lock(geometry) : !(geometry = polygon->getGeometry()).valid()) return result;
    const GLint first = polygon->getFirst();
    const GLsizei count = polygon->getCount();
    if (first < 0 || count <= 0) return result;
    // Held while it leaves the list, which may hold its last reference.
    osg::ref_ptr<ZelkPolygon> keep = polygon;
    ZelkPolygonList* list = ZelkPolygonList::of(geometry.get());
    if (!list) return result;
    const size_t n = list->size();
    const size_t i = list->indexOf(polygon);
    if (i >= n) return result;

    if (n < 2 || i == n - 1)
    {
        eraseRange(*geometry, static_cast<size_t>(first), static_cast<size_t>(count));
        list->erase(i);
    }
    else
    {
        // The last polygon that fits into the gap, looking back from the end.
        osg::ref_ptr<ZelkPolygon> candidate;
        size_t j = i;
        for (size_t k = n - 1; k > i; --k)
        {
            ZelkPolygon* later = list->at(k);
            if (later->getNumIndices() <= static_cast<unsigned>(count))
            {
                candidate = later;
                j = k;
                break;
            }
        }
        if (!candidate.valid())
        {
            // None fits: the gap closes, moving every later polygon down.
            for (size_t k = i + 1; k < n; ++k) offsetPolygon(list->at(k), -count);
        }
        else
        {
            const int shift = -candidate->getCount();
            for (size_t k = j + 1; k < n; ++k) offsetPolygon(list->at(k), shift);
        }
        list->erase(j);
        for (unsigned k = 0; k < geometry->getNumPrimitiveSets(); ++k)
            if (geometry->getPrimitiveSet(k)->getName() == "largevertices")
            {
                geometry->removePrimitiveSet(k);
                break;
            }
        if (!candidate.valid())
            eraseRange(*geometry, static_cast<size_t>(first), static_cast<size_t>(count));
        else
        {
            list->set(list->indexOf(polygon), candidate.get());
            const GLint candidateFirst = candidate->getFirst();
            const GLsizei candidateCount = candidate->getCount();
            int delta = first - candidateFirst;
            offsetPolygon(candidate.get(), delta);
            moveRange(*geometry, static_cast<size_t>(candidateFirst), static_cast<size_t>(first),
                      static_cast<size_t>(candidateCount));
        }
    }
    geometry->dirtyBound();
    if (list->empty())
    {
        markInFaceGeodes(*geometry, result);
        if (data) data->geometry = nullptr;
    }
    return result;
}

void PolygonRemoval::offsetPolygon(ZelkPolygon* polygon, const int& delta)
{
    _shapes.note();
    if (!polygon) return;
    if (polygon->deferred || polygon->isHidden())
    {
        // Deferred associations follow the range by themselves; a polygon hidden in
        // place has none.
        polygon->offsetIndices(delta);
        return;
    }
    const GLint first = polygon->getFirst();
    const GLint last = first + polygon->getCount() - 1;
    fltapi::FaceRecord* face = _maps.getFaceRecord(polygon);
    if (face && face->getVertexList()) _maps.unassociateVertexListEdges(face->getVertexList(), false);
    // All the polygon's vertices leave before any returns under its new index, so
    // that a move up never meets a vertex of the same polygon not yet moved.
    std::vector<std::pair<osg::ref_ptr<OsgVertex>, osg::ref_ptr<FltVertex>>> moved;
    for (GLint k = first; k <= last; ++k)
    {
        osg::ref_ptr<OsgVertex> vertex = new OsgVertex;
        vertex->setPolygon(polygon);
        vertex->setIndex(static_cast<unsigned>(k));
        osg::ref_ptr<FltVertex> fltVertex = _maps.getFltVertex(vertex.get());
        if (fltVertex.valid()) _maps.unassociateVertex(vertex.get(), fltVertex.get());
        moved.emplace_back(vertex, fltVertex);
    }
    for (auto& entry : moved)
    {
        entry.first->setIndex(static_cast<unsigned>(entry.first->getIndex() + delta));
        if (entry.second.valid()) _maps.associateVertex(entry.first.get(), entry.second.get());
    }
    for (size_t k = 1; k < moved.size(); ++k)
        if (moved[k - 1].second.valid() && moved[k].second.valid())
            _maps.associateEdge(new OsgEdge(moved[k - 1].first.get(), moved[k].first.get()),
                                new FltEdge(moved[k - 1].second.get(), moved[k].second.get()));
    if (!moved.empty() && moved.front().second.valid() && moved.back().second.valid())
        _maps.associateEdge(new OsgEdge(moved.back().first.get(), moved.front().first.get()),
                            new FltEdge(moved.back().second.get(), moved.front().second.get()));
    polygon->offsetIndices(delta);
}

void PolygonRemoval::flushHiddenFaces()
{
    if (_maps._facesHiddenInPlace == 0) return;
    _shapes.note();
    // The hidden pairs leave the table first, as the removal walk takes a face out.
    std::vector<std::pair<osg::Geometry*, osg::ref_ptr<ZelkPolygon>>> byGeometry;
    byGeometry.reserve(_maps._facesHiddenInPlace);
    std::vector<std::pair<ZelkPolygon*, fltapi::FaceRecord*>> hidden;
    hidden.reserve(_maps._facesHiddenInPlace);
    _maps._faces.forEachPolygon([&hidden](ZelkPolygon* polygon) {
        if (polygon->isHidden()) hidden.emplace_back(polygon, polygon->getFace());
    });
    for (const auto& pair : hidden)
    {
        byGeometry.emplace_back(pair.first->getGeometry(), pair.first);
        _maps._faces.unassociate(pair.first, pair.second);
    }
    _maps._facesHiddenInPlace = 0;
    std::sort(byGeometry.begin(), byGeometry.end(),
              [](const std::pair<osg::Geometry*, osg::ref_ptr<ZelkPolygon>>& a,
                 const std::pair<osg::Geometry*, osg::ref_ptr<ZelkPolygon>>& b) {
                  return std::less<osg::Geometry*>()(a.first, b.first);
              });
    GeodeSet geodes;
    for (size_t begin = 0, end = 0; begin < byGeometry.size(); begin = end)
    {
        osg::Geometry* geometry = byGeometry[begin].first;
        for (end = begin; end < byGeometry.size() && byGeometry[end].first == geometry; ++end) {}
        ZelkPolygonList* list = ZelkPolygonList::of(geometry);
        if (!geometry || !list) continue;
        size_t shown = 0;
        for (const auto& polygon : list->polygons()) shown += polygon->isHidden() ? 0 : 1;
        if (shown == 0 && end - begin == list->size())
        {
            // Every polygon of the geometry was hidden: it goes whole, as a deletion drops it.
            const osg::ref_ptr<osg::Geometry> keep = geometry;
            emptyFaceGeometry(*list, *geometry, geodes);
            continue;
        }
        for (size_t k = begin; k < end; ++k)
        {
            GeodeSet emptied = removePolygon(byGeometry[k].second.get());
            geodes.insert(emptied.begin(), emptied.end());
        }
    }
    for (const auto& entry : byGeometry) entry.second->setHidden(false);
    for (const auto& geode : geodes) geode->removeMarkedDrawables();
    _resources.purgeUnusedStateEntries();
}
