#include <selection/FaceSelection.h>
#include <selection/VertexSelection.h>

#include <display/DisplaySync.h>

#include <framework/base/Parallel.h>

#include <algorithm>

FaceSelection::Records FaceSelection::lookUpRecords(Sync* sync, const Polygons& polygons)
{
    // The polygons come in address order: the records are sorted once at the end.
    std::vector<fltapi::FaceRecord*> records;
    records.reserve(polygons.size());
    for (const auto& polygon : polygons)
        if (fltapi::FaceRecord* record = sync->getFaceRecord(polygon.get())) records.push_back(record);
    return Records(std::move(records));
}

namespace {

/// The polygons of the faces `first[begin]` to `first[end - 1]`, in their order, added to `found`.
void lookUpFacePolygons(Sync* sync, fltapi::FaceRecord* const* first, size_t begin, size_t end,
                        std::vector<ZelkPolygon*>& found)
{
    for (size_t i = begin; i < end; ++i)
    {
        sync->prefetchFaceNode(i + 8 < end ? first[i + 8] : nullptr, i + 4 < end ? first[i + 4] : nullptr);
        if (ZelkPolygon* polygon = sync->getFaceNode(first[i])) found.push_back(polygon);
    }
}

} // namespace

FaceSelection::Polygons FaceSelection::lookUpNodes(Sync* sync, const Records& records)
{
    return lookUpNodesInParts(sync, records, selectionsets::MARK_PART_RECORDS);
}

FaceSelection::Polygons FaceSelection::lookUpNodesInParts(Sync* sync, const Records& records, size_t grain)
{
    // Sorted by address as plain pointers: a reference-counted pointer is copied with
    // two atomic counts at every move of a sort, and a quarter of a million polygons
    // made again (an undo that shows the faces again) come in another order than their records.
    using Found = std::vector<ZelkPolygon*>;
    const size_t n = records.size();
    fltapi::FaceRecord* const* first = n ? &*records.begin() : nullptr;
    Found found = zelk::parallelReduce(
        0, n, grain, Found(),
        [&](size_t begin, size_t end, Found part) {
            if (part.empty()) part.reserve(end - begin);
            lookUpFacePolygons(sync, first, begin, end, part);
            return part;
        },
        [](Found a, const Found& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        });
    if (!std::is_sorted(found.begin(), found.end())) std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<osg::ref_ptr<ZelkPolygon>> polygons(found.begin(), found.end());
    return Polygons(std::move(polygons));
}

bool FaceSelection::holdsCurrentPolygons(Sync* sync) const
{
    return sync && sync == _nodesSync && _nodesShapes != STALE_SHAPES && _nodesShapes == sync->getShapeChanges() &&
           _nodes->size() == _records->size() && _shown.nodes == _nodes && _shown.records == _records &&
           _shown.sync == sync && _shown.shapes == _nodesShapes;
}

bool FaceSelection::notePolygonsCurrent(Sync* sync)
{
    // Each polygon a miss of its own in a large selection: fetched some ahead.
    const auto first = _nodes->begin();
    const size_t n = _nodes->size();
    for (size_t i = 0; i < n; ++i)
    {
        if (i + 16 < n) __builtin_prefetch(first[i + 16].get());
        if (first[i]->isHidden()) return false;
    }
    _nodesSync = sync;
    _nodesShapes = sync ? sync->getShapeChanges() : STALE_SHAPES;
    _shown.sync = _nodesSync;
    _shown.shapes = _nodesShapes;
    return true;
}

void FaceSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    for (const auto& polygon : *_nodes)
    {
        osg::Geometry* geometry = polygon->getGeometry();
        auto* vertices = geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
        if (!vertices || geometry->getNumParents() == 0) continue;
        const osg::Matrixd matrix = getWorldMatrix(geometry->getParent(0));
        const int64_t first = polygon->getFirst();
        const int64_t end = first + polygon->getCount();
        for (int64_t i = first; i < end; ++i)
        {
            if (i < 0 || i >= static_cast<int64_t>(vertices->size())) break;
            extendBox(min, max, osg::Vec3d((*vertices)[static_cast<size_t>(i)]) * matrix);
        }
    }
}

Selection* FaceSelection::convert(int mode, Sync* sync) const
{
    // The polygons held are those a look-up would find when they were looked up for
    // each face through this synchroniser and no shape changed since (hidden faces
    // are told by their polygons): the corners are then read from them.
    if (mode == VERTEX_MODE && sync && sync == _nodesSync && _nodesShapes != STALE_SHAPES &&
        _nodesShapes == sync->getShapeChanges() && _nodes->size() == _records->size())
        if (Selection* vertices = VertexSelection::ofFacePolygons(*_nodes)) return vertices;
    return NodeSelection::convert(mode, sync);
}

void FaceSelection::buildHighlight(PointTable& points)
{
    noteShown();
    for (const auto& polygon : *_nodes)
    {
        addPolygonHighlight(polygon.get());
        // Only subfaces and attached nodes carry light points.
        if (!hasPolygonData(polygon.get())) continue;
        osg::Geometry* geometry = polygon->getGeometry();
        osg::Node* geode = geometry && geometry->getNumParents() > 0 ? geometry->getParent(0) : nullptr;
        const osg::Matrixd matrix =
            geode && geode->getNumParents() > 0 ? getWorldMatrix(geode->getParent(0)) : osg::Matrixd();
        collectPolygonLightPoints(polygon.get(), points, matrix);
    }
}
