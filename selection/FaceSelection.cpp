#include <selection/FaceSelection.h>
#include <selection/SelectionOperations.h>

#include <display/Sync.h>

#include <fltapi/MeasureVisitors.h>

namespace {
const char* const WORD = "polygon";
}

FaceSelection::FaceSelection(Sync* sync, const Polygons& polygons) : _polygons(polygons)
{
    if (sync)
        for (const auto& polygon : polygons)
            if (fltapi::FaceRecord* record = sync->getFaceRecord(polygon.get())) _records.insert(record);
    if (!_records.empty()) updateHighlight();
}

FaceSelection::FaceSelection(Sync* sync, const Records& records) : _records(records)
{
    lookUpPolygons(sync);
    if (!_records.empty()) updateHighlight();
}

FaceSelection::~FaceSelection() = default;

void FaceSelection::lookUpPolygons(Sync* sync)
{
    if (!sync) return;
    _polygons.clear();
    for (fltapi::FaceRecord* record : _records)
        if (ZelkPolygon* polygon = sync->getFaceNode(record)) _polygons.insert(polygon);
}

Selection* FaceSelection::clone(Sync* sync) const { return new FaceSelection(sync, _records); }

void FaceSelection::add(const Selection& other)
{
    const auto* faces = selectionsets::sameKind<FaceSelection>(other);
    if (!faces) return refuseAdd(WORD);
    _records.insert(faces->_records.begin(), faces->_records.end());
    _polygons.insert(faces->_polygons.begin(), faces->_polygons.end());
    if (!_records.empty()) updateHighlight();
}

bool FaceSelection::remove(const Selection& other)
{
    const auto* faces = selectionsets::sameKind<FaceSelection>(other);
    if (!faces)
    {
        refuseRemove(WORD);
        return false;
    }
    const bool changed =
        selectionsets::removeFrom(_records, _polygons, faces->_records, faces->_polygons, faces == this);
    if (changed) updateHighlight();
    return changed;
}

void FaceSelection::toggle(const Selection& other)
{
    const auto* faces = selectionsets::sameKind<FaceSelection>(other);
    if (!faces || faces == this) return refuseToggle(WORD);
    selectionsets::toggleMarked(_records, faces->_records);
    selectionsets::toggleItems(_polygons, faces->_polygons);
    if (!_records.empty()) updateHighlight();
}

std::set<std::string> FaceSelection::getNames() const
{
    std::set<std::string> names;
    selectionsets::addNames(names, _records);
    return names;
}

void FaceSelection::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    FltBoundingSphereVisitor visitor;
    selectionsets::measure(visitor, _records);
    min = visitor.min;
    max = visitor.max;
}

void FaceSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    for (const auto& polygon : _polygons)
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

bool FaceSelection::operator==(const Selection& other) const
{
    if (typeid(other) != typeid(FaceSelection)) return false;
    return static_cast<const FaceSelection&>(other)._records == _records;
}

void FaceSelection::update(Sync* sync)
{
    if (!sync) return;
    lookUpPolygons(sync);
    if (!_records.empty()) updateHighlight();
}

void FaceSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord);
    if (!face || newRecord->getOpcode() != 5) return;
    auto* old = dynamic_cast<fltapi::FaceRecord*>(oldRecord);
    auto found = old ? _records.find(old) : _records.end();
    if (found == _records.end() || *found != old) return;
    _records.erase(found);
    _records.insert(face);
    lookUpPolygons(sync);
}

Selection* FaceSelection::convert(int mode, Sync* sync) const
{
    return SelectionConverter::convert(mode, sync, std::set<fltapi::Record*>(_records.begin(), _records.end()));
}

void FaceSelection::buildHighlight(PointTable& points)
{
    for (const auto& polygon : _polygons)
    {
        addPolygonHighlight(polygon.get());
        osg::Geometry* geometry = polygon->getGeometry();
        osg::Node* geode = geometry && geometry->getNumParents() > 0 ? geometry->getParent(0) : nullptr;
        const osg::Matrixd matrix =
            geode && geode->getNumParents() > 0 ? getWorldMatrix(geode->getParent(0)) : osg::Matrixd();
        collectPolygonLightPoints(polygon.get(), points, matrix);
    }
}
