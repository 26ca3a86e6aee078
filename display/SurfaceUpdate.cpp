// Bringing the display in step after an edit of the surface of faces alone (their
// material, shader, texture, texture mapping and coordinates): the geometries that
// hold them take their new state sets and the faces' ranges their new colours and
// coordinates, instead of a translation of every face below the changed nodes.

#include <display/Sync.h>

#include <display/DisplayHelpers.h>
#include <display/TranslateVisitor.h>

#include <framework/base/AppHooks.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cstdint>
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
    // The faces mostly come in the order of their polygons: found beside each other
    // instead of one search of the face table each.
    std::vector<ZelkPolygon*> polygons(faces.size());
    lookUpFaceNodes(faces.data(), faces.size(), polygons.data());
    // The transparency the ancestors hand to a face, the same for all the children of
    // a parent (which mostly follow one another).
    const fltapi::Record* transparencyParent = nullptr;
    int32_t parentTransparency = 0;
    bool parentShown = true;
    auto transparencyOf = [&](const fltapi::FaceRecord& face, int32_t& transparency) {
        if (face.getParent() != transparencyParent || !transparencyParent)
        {
            transparencyParent = face.getParent();
            parentShown = transparencyAbove(face, parentTransparency);
        }
        transparency = parentTransparency;
        return parentShown;
    };
    // Each geometry's count of faces, then where its faces begin among the placed ones.
    std::vector<size_t> starts;
    // Each geometry's first and last entry of `faces`, while they come grouped.
    std::vector<std::pair<size_t, size_t>> stretches;
    for (size_t k = 0; k < faces.size(); ++k)
    {
        fltapi::FaceRecord* face = faces[k];
        if (!face)
        {
            polygons[k] = nullptr;
            continue;
        }
        int32_t transparency = 0;
        if (!isReplacedWithOtherFaces(face) || !transparencyOf(*face, transparency)) return false;
        ZelkPolygon* polygon = polygons[k];
        if (polygon && !polygon->getReplicas().empty()) return false;
        // A face without a polygon shows nothing, before the edit as after it (and is
        // left without one here, so that only placed faces keep theirs).
        osg::Geometry* geometry = polygon ? polygon->getGeometry() : nullptr;
        if (!geometry)
        {
            polygons[k] = nullptr;
            continue;
        }
        if (geometry != lastGeometry)
        {
            const auto entry = geometryIndex.emplace(geometry, static_cast<uint32_t>(geometries.size()));
            if (entry.second)
            {
                geometries.push_back(geometry);
                starts.push_back(0);
                stretches.emplace_back(k, k);
            }
            else
                grouped = false;
            lastGeometry = geometry;
            lastIndex = entry.first->second;
        }
        ++starts[lastIndex];
        stretches[lastIndex].second = k;
    }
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
    // A highlight draws from the geometries' arrays: one replaced is a change of shapes.
    bool arraysKept = true;
    for (size_t g = 0; g < geometries.size(); ++g)
    {
        osg::Geometry& geometry = *geometries[g];
        const ArraysOf before(geometry);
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
        for (size_t k = 0; k < count; ++k)
        {
            fltapi::FaceRecord& face = *faces[first[k]];
            transparencyOf(face, visitor.objectTransparency);
            surfaces[k].stateSet =
                visitor.surfaceStateOf(face, polygons[first[k]]->getCount(), surfaces[k].colour, surfaces[k].layers);
            oneState = oneState && surfaces[k].stateSet && surfaces[k].stateSet == surfaces[0].stateSet;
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
                    moving.insert(moving.end(), first, first + count);
                    continue;
                }
            }
            geometry.setStateSet(wanted);
            current = wanted;
        }
        for (size_t k = 0; k < count; ++k)
        {
            const bool stays = surfaces[k].stateSet && current &&
                               (surfaces[k].stateSet == current || surfaces[k].stateSet->compare(*current, true) == 0);
            if (!stays || !visitor.writeFaceSurface(*faces[first[k]], *polygons[first[k]], geometry, surfaces[k].colour,
                                                    surfaces[k].layers, coordinates))
                moving.push_back(first[k]);
        }
        TranslateVisitor::dirtyFaceSurfaces(geometry);
        arraysKept = arraysKept && ArraysOf(geometry) == before;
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
