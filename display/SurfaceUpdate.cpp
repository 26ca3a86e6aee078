// Bringing the display in step after an edit of the surface of faces alone (their
// material, shader, texture, texture mapping and coordinates): the geometries that
// hold them take their new state sets and the faces' ranges their new colours and
// coordinates, instead of a translation of every face below the changed nodes.

#include <display/Sync.h>

#include <display/DisplayHelpers.h>
#include <display/TranslateVisitor.h>

#include <framework/base/AppHooks.h>
#include <framework/base/Parallel.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace surfaceupdate {

const int INSTANCE_DEFINITION = 62;

/// The transparency a translation of the face's ancestors hands to it: that of the
/// nearest object above it, none without one. Null when an instance definition lies
/// above it (its references show it, each as a display of its own).
bool transparencyAbove(const fltapi::FaceRecord& face, int32_t& transparency)
{
    transparency = 0;
    bool found = false;
    for (const fltapi::Record* above = face.getParent(); above; above = above->getParent())
    {
        if (above->getOpcode() == INSTANCE_DEFINITION) return false;
        if (!found && above->getOpcode() == fltapi::ObjectRecord::OPCODE)
        {
            transparency = static_cast<const fltapi::ObjectRecord*>(above)->getTransparency();
            found = true;
        }
    }
    return true;
}

/// Another face geometry of the geometry's geode whose state equals `stateSet`.
bool geodeHasOtherGeometryOf(const osg::Geometry& geometry, const osg::StateSet& stateSet)
{
    for (unsigned p = 0; p < geometry.getNumParents(); ++p)
    {
        const osg::Geode* geode = geometry.getParent(p)->asGeode();
        if (!geode) continue;
        for (unsigned d = 0; d < geode->getNumDrawables(); ++d)
        {
            const osg::Geometry* other = geode->getDrawable(d)->asGeometry();
            if (!other || other == &geometry || !other->getStateSet() || !other->getVertexArray()) continue;
            const ZelkPolygonList* list = ZelkPolygonList::of(other);
            if (list && !list->empty() && other->getStateSet()->compare(stateSet, true) == 0) return true;
        }
    }
    return false;
}

/// The arrays a geometry draws from, as a highlight of its polygons shares them.
struct ArraysOf
{
    explicit ArraysOf(const osg::Geometry& geometry)
        : vertices(geometry.getVertexArray()), normals(geometry.getNormalArray())
    {
        for (unsigned unit = 0; unit < 8; ++unit) coordinates[unit] = geometry.getTexCoordArray(unit);
    }
    bool operator==(const ArraysOf& other) const
    {
        return vertices == other.vertices && normals == other.normals &&
               std::equal(coordinates, coordinates + 8, other.coordinates);
    }
    const osg::Array* vertices;
    const osg::Array* normals;
    const osg::Array* coordinates[8];
};

/// Faces of an update looked up in one part: a smaller update's parts would cost more
/// than they save.
constexpr size_t SURFACE_GRAIN = 4096;

/// A hash of what decides a face's state (its bytes but the ID's, whether it has
/// fewer than three vertices, the transparency above it); false for a face whose
/// bytes are too short to decide it.
bool stateKey(const fltapi::FaceRecord& face, bool fewVertices, int32_t transparency, uint64_t& key)
{
    const unsigned char* bytes = face.getData();
    const uint64_t length = face.getDataLength();
    if (!bytes || length < 12) return false;
    uint64_t hash = 1469598103934665603ull ^ (fewVertices ? 1u : 0u) ^ (uint64_t(uint32_t(transparency)) << 8);
    const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (uint64_t i = 0; i < 4; ++i) mix(bytes[i]);
    for (uint64_t i = 12; i < length; ++i) mix(bytes[i]);
    key = hash;
    return true;
}

/// One update of the surfaces of faces (`Sync::updateFaceSurfaces`), in its steps:
/// the faces' polygons found, listed by geometry, each geometry's new state settled,
/// the ranges written, and the faces that leave their geometry translated in place.
class FaceSurfaceUpdate
{
public:
    FaceSurfaceUpdate(Sync& sync, const std::vector<fltapi::FaceRecord*>& faces, bool coordinates)
        : _sync(sync), _faces(faces), _coordinates(coordinates), _polygons(new ZelkPolygon*[faces.size()]),
          _sameAsBefore(new uint8_t[faces.size()])
    {}

    /// Finds each face's polygon and geometry; false when a face is shown otherwise
    /// than by a range of its own.
    bool findPolygons();
    /// Lists the placed faces by geometry, in the order given within each.
    void listByGeometry();
    /// Settles each geometry's new state and writes (or keeps for `writeApart`) the
    /// ranges of the faces that stay.
    void settleGeometries();
    /// Writes the kept ranges, geometries on several threads.
    void writeApart();
    /// Whether every geometry still draws from the arrays it drew from: a highlight
    /// draws from them, and one replaced is a change of shapes.
    bool arraysKept();
    /// Translates in place the faces that leave their geometry; false when none does.
    bool moveLeavingFaces();

private:
    /// A stretch of `faces` whose polygons lie in one geometry.
    struct GeometryStretch
    {
        osg::Geometry* geometry;
        size_t first, last, count;
    };
    using Met = std::vector<GeometryStretch>;
    struct Surface
    {
        osg::StateSet* stateSet;
        osg::Vec4 colour;
        TranslateVisitor::LayerCoordinates layers;
    };
    /// A state met before in this update, by the bytes that decide it.
    struct KnownState
    {
        const fltapi::FaceRecord* face;
        bool fewVertices;
        int32_t objectTransparency;
        osg::ref_ptr<osg::StateSet> stateSet;
        osg::Vec4 colour;
    };
    struct WriteRun
    {
        uint32_t begin, end; // positions: entries of `faces` when grouped, else of `placed`
        osg::Vec4 colour;
        bool stays;
    };
    struct GeometryWrite
    {
        size_t runsBegin = 0, runsEnd = 0;
        bool written = true;     // nothing left to write (or moved as a whole)
        bool keepsArrays = true; // false: its arrays are to be compared with `arraysBefore`
        std::vector<uint32_t> moving;
    };

    std::unique_ptr<TranslateVisitor> makeVisitor() const
    {
        return std::unique_ptr<TranslateVisitor>(
            new TranslateVisitor(&_sync, _sync.getModel(), false, false, false, _sync.options().contextMasks,
                                 &_sync.getDofGadgets(), _sync.resources().getDefaultMaterial(), true));
    }
    /// The placed faces of `faces[begin, end)`, looked up on one thread.
    Met look(size_t begin, size_t end, Met met);
    /// The transparency the ancestors hand to a face, for the visitor of its state.
    void transparencyOf(const fltapi::FaceRecord& face, int32_t& transparency);
    /// The new states of the `count` placed faces of geometry g (`first`: their entries
    /// of `faces`); whether they are one state, and whether any has layers' coordinates.
    void statesOf(const uint32_t* first, size_t count, bool& oneState, bool& layered);
    /// Writes geometry g's runs with `writer`, its leaving faces and failures into its list.
    void writeGeometry(TranslateVisitor& writer, size_t g);
    /// Settles one geometry (see `settleGeometries`).
    void settleGeometry(size_t g);

    Sync& _sync;
    const std::vector<fltapi::FaceRecord*>& _faces;
    const bool _coordinates;
    // Both lists are written in the parts, every entry (their fresh pages brought in
    // there, not zeroed here first), and read only when no face was refused.
    std::unique_ptr<ZelkPolygon*[]> _polygons;
    /// Whether a placed face takes the state of the face before it, placed in the same
    /// geometry below the same parent: its state is then not looked up again.
    std::unique_ptr<uint8_t[]> _sameAsBefore;
    std::atomic<bool> _refused{false};
    Met _metInTurn;
    std::vector<osg::Geometry*> _geometries;
    std::unordered_map<osg::Geometry*, uint32_t> _geometryIndex;
    bool _grouped = true;
    /// Each geometry's first placed face among the placed ones (and the count at the end).
    std::vector<size_t> _starts;
    /// Each geometry's first and last entry of `faces`, while they come grouped.
    std::vector<std::pair<size_t, size_t>> _stretches;
    size_t _placedCount = 0;
    /// Faces met apart: every placed face listed by geometry.
    std::vector<uint32_t> _placed;
    /// A grouped geometry's faces, listed in turn: the placed ones of its stretch.
    std::vector<uint32_t> _stretch;
    const fltapi::Record* _transparencyParent = nullptr;
    int32_t _parentTransparency = 0;
    std::unique_ptr<TranslateVisitor> _visitor;
    std::vector<Surface> _surfaces;
    // The states met before in this update by the bytes that decide them (those the
    // visitor's run of alike faces compares), so that a geometry whose faces are like
    // those of a geometry before (one of a few colours, say) builds no state of its
    // own; plain faces without layers' coordinates only.
    std::unordered_map<uint64_t, KnownState> _knownStates;
    // The state of every geometry is settled in turn (a geometry's new state decides
    // whether the next one of its geode keeps its own). What is then written is kept
    // as runs of a geometry's faces of one colour that stay or leave alike, so that a
    // large update writes its geometries' ranges (apart from each other) on several
    // threads; a geometry with layers' coordinates is written at once.
    std::vector<WriteRun> _runs;
    std::vector<GeometryWrite> _writes;
    std::vector<ArraysOf> _arraysBefore;
    bool _writeApart = false;
};

FaceSurfaceUpdate::Met FaceSurfaceUpdate::look(size_t begin, size_t end, Met met)
{
    const std::vector<fltapi::FaceRecord*>& faces = _faces;
    ZelkPolygon** polygons = _polygons.get();
    _sync.maps().lookUpFaceNodes(faces.data() + begin, end - begin, polygons + begin);
    // The transparency the ancestors hand to a face is the same for all the
    // children of a parent (which mostly follow one another).
    const fltapi::Record* shownParent = nullptr;
    bool parentShown = true;
    for (size_t k = begin; k < end && !_refused.load(std::memory_order_relaxed); ++k)
    {
        fltapi::FaceRecord* face = faces[k];
        if (!face)
        {
            polygons[k] = nullptr;
            continue;
        }
        if (face->getParent() != shownParent || !shownParent)
        {
            shownParent = face->getParent();
            int32_t transparency = 0;
            parentShown = transparencyAbove(*face, transparency);
        }
        ZelkPolygon* polygon = polygons[k];
        if (!_sync.steps().isReplacedWithOtherFaces(face) || !parentShown ||
            (polygon && !polygon->getReplicas().empty()))
        {
            _refused = true;
            return met;
        }
        // A face without a polygon shows nothing, before the edit as after it (and
        // is left without one here, so that only placed faces keep theirs).
        osg::Geometry* geometry = polygon ? polygon->getGeometry() : nullptr;
        if (!geometry)
        {
            polygons[k] = nullptr;
            continue;
        }
        _sameAsBefore[k] = 0;
        if (!met.empty() && met.back().geometry == geometry && met.back().last + 1 == k)
        {
            const fltapi::FaceRecord& before = *faces[k - 1];
            _sameAsBefore[k] = before.getParent() == face->getParent() &&
                               (polygons[k - 1]->getCount() < 3) == (polygon->getCount() < 3) &&
                               TranslateVisitor::FaceStateRun::sameBytes(before, *face);
        }
        if (met.empty() || met.back().geometry != geometry) met.push_back(GeometryStretch{geometry, k, k, 0});
        met.back().last = k;
        ++met.back().count;
    }
    return met;
}

bool FaceSurfaceUpdate::findPolygons()
{
    // Each face's polygon, its checks and its geometry are found on several threads
    // for a large update, each thread a stretch of `faces` (the faces mostly come in
    // the order of their polygons: found beside each other instead of one search of
    // the face table each), and the geometries met in turn joined after.
    _metInTurn = zelk::parallelReduce(
        0, _faces.size(), SURFACE_GRAIN, Met(),
        [this](size_t begin, size_t end, Met met) { return look(begin, end, met); },
        [](Met a, const Met& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        });
    return !_refused;
}

void FaceSurfaceUpdate::listByGeometry()
{
    // The placed faces by geometry, in the order given within each. They mostly come
    // with each geometry's faces one after another: each geometry is then a stretch of
    // `faces`, and only faces met apart from the rest of their geometry's are listed
    // by geometry (a large update's lists cost more in fresh memory than the rest of
    // its bookkeeping).
    osg::Geometry* lastGeometry = nullptr;
    uint32_t lastIndex = 0;
    // Each geometry's count of faces first, then where its faces begin among the placed ones.
    for (const GeometryStretch& run : _metInTurn)
    {
        if (run.geometry != lastGeometry)
        {
            const auto entry = _geometryIndex.emplace(run.geometry, static_cast<uint32_t>(_geometries.size()));
            if (entry.second)
            {
                _geometries.push_back(run.geometry);
                _starts.push_back(0);
                _stretches.emplace_back(run.first, run.first);
            }
            else
                _grouped = false;
            lastGeometry = run.geometry;
            lastIndex = entry.first->second;
        }
        _starts[lastIndex] += run.count;
        _stretches[lastIndex].second = run.last;
    }
    for (size_t& start : _starts)
    {
        const size_t count = start;
        start = _placedCount;
        _placedCount += count;
    }
    _starts.push_back(_placedCount);
    _placed.resize(_grouped ? 0 : _placedCount);
    if (!_grouped)
    {
        std::vector<size_t> next(_starts.begin(), _starts.end() - 1);
        for (size_t k = 0; k < _faces.size(); ++k)
            if (_polygons[k]) _placed[next[_geometryIndex[_polygons[k]->getGeometry()]]++] = static_cast<uint32_t>(k);
    }
}

void FaceSurfaceUpdate::transparencyOf(const fltapi::FaceRecord& face, int32_t& transparency)
{
    if (face.getParent() != _transparencyParent || !_transparencyParent)
    {
        _transparencyParent = face.getParent();
        transparencyAbove(face, _parentTransparency);
    }
    transparency = _parentTransparency;
}

void FaceSurfaceUpdate::writeGeometry(TranslateVisitor& writer, size_t g)
{
    osg::Geometry& geometry = *_geometries[g];
    GeometryWrite& write = _writes[g];
    static const TranslateVisitor::LayerCoordinates noLayers;
    for (size_t r = write.runsBegin; r < write.runsEnd; ++r)
    {
        const WriteRun& run = _runs[r];
        for (uint32_t at = run.begin; at < run.end; ++at)
        {
            const uint32_t k = _grouped ? at : _placed[at];
            if (!_polygons[k]) continue;
            if (!run.stays ||
                !writer.writeFaceSurface(*_faces[k], *_polygons[k], geometry, run.colour, noLayers, _coordinates))
                write.moving.push_back(k);
        }
    }
}

void FaceSurfaceUpdate::statesOf(const uint32_t* first, size_t count, bool& oneState, bool& layered)
{
    std::vector<Surface>& surfaces = _surfaces;
    TranslateVisitor& visitor = *_visitor;
    surfaces.resize(count);
    oneState = true;
    layered = false;
    for (size_t k = 0; k < count; ++k)
    {
        // The state the face before gave, as the visitor's run of it would give.
        if (k > 0 && first[k] == first[k - 1] + 1 && _sameAsBefore[first[k]] && surfaces[k - 1].stateSet)
        {
            surfaces[k].stateSet = surfaces[k - 1].stateSet;
            surfaces[k].colour = surfaces[k - 1].colour;
            surfaces[k].layers.clear();
            continue;
        }
        fltapi::FaceRecord& face = *_faces[first[k]];
        transparencyOf(face, visitor.objectTransparency);
        const int corners = _polygons[first[k]]->getCount();
        uint64_t key = 0;
        const bool keyed = stateKey(face, corners < 3, visitor.objectTransparency, key);
        const auto seen = keyed ? _knownStates.find(key) : _knownStates.end();
        if (seen != _knownStates.end() && seen->second.fewVertices == (corners < 3) &&
            seen->second.objectTransparency == visitor.objectTransparency &&
            TranslateVisitor::FaceStateRun::sameBytes(*seen->second.face, face))
        {
            surfaces[k].stateSet = seen->second.stateSet.get();
            surfaces[k].colour = seen->second.colour;
            surfaces[k].layers.clear();
        }
        else
        {
            surfaces[k].stateSet = visitor.surfaceStateOf(face, corners, surfaces[k].colour, surfaces[k].layers);
            if (keyed && surfaces[k].stateSet && surfaces[k].layers.empty())
            {
                if (_knownStates.size() >= 4096) _knownStates.clear();
                _knownStates[key] = KnownState{&face, corners < 3, visitor.objectTransparency, surfaces[k].stateSet,
                                               surfaces[k].colour};
            }
        }
        oneState = oneState && surfaces[k].stateSet && surfaces[k].stateSet == surfaces[0].stateSet;
        layered = layered || !surfaces[k].layers.empty();
    }
}

void FaceSurfaceUpdate::settleGeometry(size_t g)
{
    osg::Geometry& geometry = *_geometries[g];
    _arraysBefore.emplace_back(geometry);
    GeometryWrite& write = _writes[g];
    const size_t count = _starts[g + 1] - _starts[g];
    if (_grouped)
    {
        _stretch.clear();
        for (size_t k = _stretches[g].first; k <= _stretches[g].second; ++k)
            if (_polygons[k]) _stretch.push_back(static_cast<uint32_t>(k));
    }
    const uint32_t* first = _grouped ? _stretch.data() : _placed.data() + _starts[g];
    bool oneState = true;
    bool layered = false;
    statesOf(first, count, oneState, layered);
    const std::vector<Surface>& surfaces = _surfaces;
    const ZelkPolygonList* list = ZelkPolygonList::of(&geometry);
    osg::StateSet* current = geometry.getStateSet();
    // Every polygon of the geometry changed to one state: the geometry takes it,
    // unless another geometry of its geode shows that state already (a fresh build
    // would show them as one).
    if (oneState && list && list->size() == count)
    {
        osg::StateSet* wanted = surfaces[0].stateSet;
        if (current != wanted && (!current || current->compare(*wanted, true) != 0))
        {
            if (geodeHasOtherGeometryOf(geometry, *wanted))
            {
                write.moving.assign(first, first + count);
                return;
            }
        }
        geometry.setStateSet(wanted);
        current = wanted;
    }
    write.keepsArrays = false;
    const auto staysIn = [current](const Surface& surface) {
        return surface.stateSet && current &&
               (surface.stateSet == current || surface.stateSet->compare(*current, true) == 0);
    };
    if (layered)
    {
        for (size_t k = 0; k < count; ++k)
            if (!staysIn(surfaces[k]) ||
                !_visitor->writeFaceSurface(*_faces[first[k]], *_polygons[first[k]], geometry, surfaces[k].colour,
                                            surfaces[k].layers, _coordinates))
                write.moving.push_back(first[k]);
        return;
    }
    write.written = false;
    write.runsBegin = _runs.size();
    for (size_t k = 0; k < count; ++k)
    {
        const bool stays = staysIn(surfaces[k]);
        const uint32_t at = _grouped ? first[k] : static_cast<uint32_t>(_starts[g] + k);
        if (_runs.size() > write.runsBegin && _runs.back().stays == stays &&
            std::memcmp(_runs.back().colour.ptr(), surfaces[k].colour.ptr(), sizeof(float) * 4) == 0)
            _runs.back().end = at + 1;
        else
            _runs.push_back(WriteRun{at, at + 1, surfaces[k].colour, stays});
    }
    write.runsEnd = _runs.size();
    // Written in one part, each geometry is written while its faces are at hand.
    if (!_writeApart)
    {
        writeGeometry(*_visitor, g);
        write.written = true;
    }
}

void FaceSurfaceUpdate::settleGeometries()
{
    _visitor = makeVisitor();
    _writes.resize(_geometries.size());
    _arraysBefore.reserve(_geometries.size());
    _writeApart = _geometries.size() >= 2 && _placedCount >= zelk::grainOf(SURFACE_GRAIN);
    for (size_t g = 0; g < _geometries.size(); ++g) settleGeometry(g);
}

void FaceSurfaceUpdate::writeApart()
{
    if (!_writeApart) return;
    zelk::parallelFor(0, _geometries.size(), 1, [&](size_t from, size_t to) {
        const std::unique_ptr<TranslateVisitor> writer = makeVisitor();
        for (size_t g = from; g < to; ++g)
            if (!_writes[g].written) writeGeometry(*writer, g);
    });
}

bool FaceSurfaceUpdate::arraysKept()
{
    bool kept = true;
    for (size_t g = 0; g < _geometries.size(); ++g)
    {
        if (_writes[g].keepsArrays) continue;
        TranslateVisitor::dirtyFaceSurfaces(*_geometries[g]);
        kept = kept && ArraysOf(*_geometries[g]) == _arraysBefore[g];
    }
    return kept;
}

bool FaceSurfaceUpdate::moveLeavingFaces()
{
    // The faces that leave their geometry for another (entries of `faces`), translated
    // in place one by one.
    std::vector<uint32_t> moving;
    for (const GeometryWrite& write : _writes) moving.insert(moving.end(), write.moving.begin(), write.moving.end());
    for (const uint32_t k : moving)
    {
        const std::unique_ptr<TranslateVisitor> inPlace = makeVisitor();
        transparencyOf(*_faces[k], inPlace->objectTransparency);
        _sync.steps().translateInPlace(_faces[k], _faces[k]->getParent(), *inPlace);
    }
    return !moving.empty();
}

} // namespace surfaceupdate

using namespace surfaceupdate;

bool Sync::updateFaceSurfaces(const std::vector<fltapi::FaceRecord*>& faces, bool coordinates, bool updateTree)
{
    // No display to keep while a script runs from the command line without a window.
    if (zelk::appHooks().isQuiet()) return true;
    if (!_rootRecord || !_rootNode || _parts->options.shrinkFactor > 0.0 || _parts->options.showVertexNumbers)
        return false;
    // The faces hidden in place go first, as before any other update.
    _parts->steps.removal().flushHiddenFaces();
    FaceSurfaceUpdate update(*this, faces, coordinates);
    if (!update.findPolygons()) return false;
    update.listByGeometry();
    update.settleGeometries();
    update.writeApart();
    const bool arraysKept = update.arraysKept();
    const bool moved = update.moveLeavingFaces();
    // The state sets the geometries let go of leave the tables.
    _parts->resources.purgeUnusedStateEntries();
    _parts->steps.finishUpdate(updateTree ? UpdateSteps::TREE_STATES : UpdateSteps::TREE_NONE, !moved && arraysKept);
    return true;
}
