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

} // namespace surfaceupdate

using namespace surfaceupdate;

bool Sync::updateFaceSurfaces(const std::vector<fltapi::FaceRecord*>& faces, bool coordinates, bool updateTree)
{
    // No display to keep while a script runs from the command line without a window.
    if (zelk::appHooks().isQuiet()) return true;
    if (!_rootRecord || !_rootNode || _shrinkFactor > 0.0 || _showVertexNumbers) return false;
    // The faces hidden in place go first, as before any other update.
    flushHiddenFaces();

    // The placed faces by geometry, in the order given within each. They mostly come
    // with each geometry's faces one after another: each geometry is then a stretch of
    // `faces`, and only faces met apart from the rest of their geometry's are listed
    // by geometry (a large update's lists cost more in fresh memory than the rest of
    // its bookkeeping).
    std::vector<osg::Geometry*> geometries;
    std::unordered_map<osg::Geometry*, uint32_t> geometryIndex;
    osg::Geometry* lastGeometry = nullptr;
    uint32_t lastIndex = 0;
    bool grouped = true;
    // Each face's polygon, its checks and its geometry are found on several threads
    // for a large update, each thread a stretch of `faces` (the faces mostly come in
    // the order of their polygons: found beside each other instead of one search of
    // the face table each), and the geometries met in turn joined after.
    // Both lists are written in the parts, every entry (their fresh pages brought in
    // there, not zeroed here first), and read only when no face was refused.
    std::unique_ptr<ZelkPolygon*[]> polygons(new ZelkPolygon*[faces.size()]);
    // Whether a placed face takes the state of the face before it, placed in the same
    // geometry below the same parent: its state is then not looked up again.
    std::unique_ptr<uint8_t[]> sameAsBefore(new uint8_t[faces.size()]);
    struct GeometryStretch
    {
        osg::Geometry* geometry;
        size_t first, last, count;
    };
    using Met = std::vector<GeometryStretch>;
    std::atomic<bool> refused{false};
    const auto look = [&](size_t begin, size_t end, Met met) {
        lookUpFaceNodes(faces.data() + begin, end - begin, polygons.get() + begin);
        // The transparency the ancestors hand to a face is the same for all the
        // children of a parent (which mostly follow one another).
        const fltapi::Record* shownParent = nullptr;
        bool parentShown = true;
        for (size_t k = begin; k < end && !refused.load(std::memory_order_relaxed); ++k)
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
            if (!isReplacedWithOtherFaces(face) || !parentShown || (polygon && !polygon->getReplicas().empty()))
            {
                refused = true;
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
            sameAsBefore[k] = 0;
            if (!met.empty() && met.back().geometry == geometry && met.back().last + 1 == k)
            {
                const fltapi::FaceRecord& before = *faces[k - 1];
                sameAsBefore[k] = before.getParent() == face->getParent() &&
                                  (polygons[k - 1]->getCount() < 3) == (polygon->getCount() < 3) &&
                                  TranslateVisitor::FaceStateRun::sameBytes(before, *face);
            }
            if (met.empty() || met.back().geometry != geometry) met.push_back(GeometryStretch{geometry, k, k, 0});
            met.back().last = k;
            ++met.back().count;
        }
        return met;
    };
    const Met metInTurn = zelk::parallelReduce(0, faces.size(), SURFACE_GRAIN, Met(), look, [](Met a, const Met& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    });
    if (refused) return false;
    // Each geometry's count of faces, then where its faces begin among the placed ones.
    std::vector<size_t> starts;
    // Each geometry's first and last entry of `faces`, while they come grouped.
    std::vector<std::pair<size_t, size_t>> stretches;
    for (const GeometryStretch& run : metInTurn)
    {
        if (run.geometry != lastGeometry)
        {
            const auto entry = geometryIndex.emplace(run.geometry, static_cast<uint32_t>(geometries.size()));
            if (entry.second)
            {
                geometries.push_back(run.geometry);
                starts.push_back(0);
                stretches.emplace_back(run.first, run.first);
            }
            else
                grouped = false;
            lastGeometry = run.geometry;
            lastIndex = entry.first->second;
        }
        starts[lastIndex] += run.count;
        stretches[lastIndex].second = run.last;
    }
    // The transparency the ancestors hand to a face, for the visitor of its state.
    const fltapi::Record* transparencyParent = nullptr;
    int32_t parentTransparency = 0;
    auto transparencyOf = [&](const fltapi::FaceRecord& face, int32_t& transparency) {
        if (face.getParent() != transparencyParent || !transparencyParent)
        {
            transparencyParent = face.getParent();
            transparencyAbove(face, parentTransparency);
        }
        transparency = parentTransparency;
    };
    size_t placedCount = 0;
    for (size_t& start : starts)
    {
        const size_t count = start;
        start = placedCount;
        placedCount += count;
    }
    starts.push_back(placedCount);
    // Faces met apart: every placed face listed by geometry.
    std::vector<uint32_t> placed(grouped ? 0 : placedCount);
    if (!grouped)
    {
        std::vector<size_t> next(starts.begin(), starts.end() - 1);
        for (size_t k = 0; k < faces.size(); ++k)
            if (polygons[k]) placed[next[geometryIndex[polygons[k]->getGeometry()]]++] = static_cast<uint32_t>(k);
    }
    // A grouped geometry's faces, listed in turn: the placed ones of its stretch.
    std::vector<uint32_t> stretch;

    TranslateVisitor visitor(this, _model, false, false, false, _contextMasks, &_dofGadgets, _defaultMaterial.get(),
                             true);
    // The faces that leave their geometry for another (entries of `faces`), translated
    // in place one by one.
    std::vector<uint32_t> moving;
    struct Surface
    {
        osg::StateSet* stateSet;
        osg::Vec4 colour;
        TranslateVisitor::LayerCoordinates layers;
    };
    std::vector<Surface> surfaces;
    // The states met before in this update by the bytes that decide them (those the
    // visitor's run of alike faces compares), so that a geometry whose faces are like
    // those of a geometry before (one of a few colours, say) builds no state of its
    // own; plain faces without layers' coordinates only.
    struct KnownState
    {
        const fltapi::FaceRecord* face;
        bool fewVertices;
        int32_t objectTransparency;
        osg::ref_ptr<osg::StateSet> stateSet;
        osg::Vec4 colour;
    };
    std::unordered_map<uint64_t, KnownState> knownStates;
    // The state of every geometry is settled in turn (a geometry's new state decides
    // whether the next one of its geode keeps its own). What is then written is kept
    // as runs of a geometry's faces of one colour that stay or leave alike, so that a
    // large update writes its geometries' ranges (apart from each other) on several
    // threads; a geometry with layers' coordinates is written at once.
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
    std::vector<WriteRun> runs;
    std::vector<GeometryWrite> writes(geometries.size());
    std::vector<ArraysOf> arraysBefore;
    arraysBefore.reserve(geometries.size());
    const bool writeApart = geometries.size() >= 2 && placedCount >= zelk::grainOf(SURFACE_GRAIN);
    // Writes geometry g's runs with `writer`, its leaving faces and failures into its list.
    const auto writeGeometry = [&](TranslateVisitor& writer, size_t g) {
        osg::Geometry& geometry = *geometries[g];
        GeometryWrite& write = writes[g];
        static const TranslateVisitor::LayerCoordinates noLayers;
        for (size_t r = write.runsBegin; r < write.runsEnd; ++r)
        {
            const WriteRun& run = runs[r];
            for (uint32_t at = run.begin; at < run.end; ++at)
            {
                const uint32_t k = grouped ? at : placed[at];
                if (!polygons[k]) continue;
                if (!run.stays ||
                    !writer.writeFaceSurface(*faces[k], *polygons[k], geometry, run.colour, noLayers, coordinates))
                    write.moving.push_back(k);
            }
        }
    };
    for (size_t g = 0; g < geometries.size(); ++g)
    {
        osg::Geometry& geometry = *geometries[g];
        arraysBefore.emplace_back(geometry);
        GeometryWrite& write = writes[g];
        const size_t count = starts[g + 1] - starts[g];
        if (grouped)
        {
            stretch.clear();
            for (size_t k = stretches[g].first; k <= stretches[g].second; ++k)
                if (polygons[k]) stretch.push_back(static_cast<uint32_t>(k));
        }
        const uint32_t* first = grouped ? stretch.data() : placed.data() + starts[g];
        surfaces.resize(count);
        bool oneState = true;
        bool layered = false;
        for (size_t k = 0; k < count; ++k)
        {
            // The state the face before gave, as the visitor's run of it would give.
            if (k > 0 && first[k] == first[k - 1] + 1 && sameAsBefore[first[k]] && surfaces[k - 1].stateSet)
            {
                surfaces[k].stateSet = surfaces[k - 1].stateSet;
                surfaces[k].colour = surfaces[k - 1].colour;
                surfaces[k].layers.clear();
                continue;
            }
            fltapi::FaceRecord& face = *faces[first[k]];
            transparencyOf(face, visitor.objectTransparency);
            const int corners = polygons[first[k]]->getCount();
            uint64_t key = 0;
            const bool keyed = stateKey(face, corners < 3, visitor.objectTransparency, key);
            const auto seen = keyed ? knownStates.find(key) : knownStates.end();
            if (seen != knownStates.end() && seen->second.fewVertices == (corners < 3) &&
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
                    if (knownStates.size() >= 4096) knownStates.clear();
                    knownStates[key] = KnownState{&face, corners < 3, visitor.objectTransparency,
                                                  surfaces[k].stateSet, surfaces[k].colour};
                }
            }
            oneState = oneState && surfaces[k].stateSet && surfaces[k].stateSet == surfaces[0].stateSet;
            layered = layered || !surfaces[k].layers.empty();
        }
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
                    continue;
                }
            }
            geometry.setStateSet(wanted);
            current = wanted;
        }
        write.keepsArrays = false;
        if (layered)
        {
            for (size_t k = 0; k < count; ++k)
            {
                const bool stays = surfaces[k].stateSet && current &&
                                   (surfaces[k].stateSet == current ||
                                    surfaces[k].stateSet->compare(*current, true) == 0);
                if (!stays || !visitor.writeFaceSurface(*faces[first[k]], *polygons[first[k]], geometry,
                                                        surfaces[k].colour, surfaces[k].layers, coordinates))
                    write.moving.push_back(first[k]);
            }
            continue;
        }
        write.written = false;
        write.runsBegin = runs.size();
        for (size_t k = 0; k < count; ++k)
        {
            const bool stays = surfaces[k].stateSet && current &&
                               (surfaces[k].stateSet == current || surfaces[k].stateSet->compare(*current, true) == 0);
            const uint32_t at = grouped ? first[k] : static_cast<uint32_t>(starts[g] + k);
            if (runs.size() > write.runsBegin && runs.back().stays == stays &&
                std::memcmp(runs.back().colour.ptr(), surfaces[k].colour.ptr(), sizeof(float) * 4) == 0)
                runs.back().end = at + 1;
            else
                runs.push_back(WriteRun{at, at + 1, surfaces[k].colour, stays});
        }
        write.runsEnd = runs.size();
        // Written in one part, each geometry is written while its faces are at hand.
        if (!writeApart)
        {
            writeGeometry(visitor, g);
            write.written = true;
        }
    }
    if (writeApart)
        zelk::parallelFor(0, geometries.size(), 1, [&](size_t from, size_t to) {
            TranslateVisitor writer(this, _model, false, false, false, _contextMasks, &_dofGadgets,
                                    _defaultMaterial.get(), true);
            for (size_t g = from; g < to; ++g)
                if (!writes[g].written) writeGeometry(writer, g);
        });
    // A highlight draws from the geometries' arrays: one replaced is a change of shapes.
    bool arraysKept = true;
    for (size_t g = 0; g < geometries.size(); ++g)
    {
        moving.insert(moving.end(), writes[g].moving.begin(), writes[g].moving.end());
        if (writes[g].keepsArrays) continue;
        TranslateVisitor::dirtyFaceSurfaces(*geometries[g]);
        arraysKept = arraysKept && ArraysOf(*geometries[g]) == arraysBefore[g];
    }

    for (const uint32_t k : moving)
    {
        TranslateVisitor inPlace(this, _model, false, false, false, _contextMasks, &_dofGadgets, _defaultMaterial.get(),
                                 true);
        transparencyOf(*faces[k], inPlace.objectTransparency);
        translateInPlace(faces[k], faces[k]->getParent(), inPlace);
    }
    // The state sets the geometries let go of leave the tables.
    purgeUnusedStateEntries();
    finishUpdate(updateTree ? TREE_STATES : TREE_NONE, moving.empty() && arraysKept);
    return true;
}
