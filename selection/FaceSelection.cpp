#include <selection/FaceSelection.h>
#include <selection/SelectionOperations.h>

#include <display/Sync.h>

#include <fltapi/MeasureVisitors.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {
const char* const WORD = "polygon";
}

FaceSelection::FaceSelection(Sync* sync, const Polygons& polygons)
    : _records(std::make_shared<Records>()),
      _polygons(std::make_shared<const PolygonList>(polygons.begin(), polygons.end())), _display(sync)
{
    if (sync)
    {
        // Sorted first, the set is built in one pass instead of a search per face.
        std::vector<fltapi::FaceRecord*> found;
        found.reserve(polygons.size());
        for (const auto& polygon : polygons)
            if (fltapi::FaceRecord* record = sync->getFaceRecord(polygon.get())) found.push_back(record);
        std::sort(found.begin(), found.end(), fltapi::RecordPtrIdCompare());
        *_records = Records(found.begin(), found.end());
    }
    if (!_records->empty()) updateHighlight();
}

FaceSelection::FaceSelection(Sync* sync, const Records& records)
    : _records(std::make_shared<Records>(records)), _polygons(std::make_shared<const PolygonList>())
{
    lookUpPolygons(sync);
    if (!_records->empty()) updateHighlight();
}

FaceSelection::FaceSelection(const FaceSelection& other, bool withPolygons)
    : _records(other._records), _polygons(withPolygons ? other._polygons : std::make_shared<const PolygonList>()),
      _display(withPolygons ? other._display : nullptr)
{
    if (!_records->empty()) updateHighlight();
}

FaceSelection::~FaceSelection() = default;

FaceSelection::Records& FaceSelection::records()
{
    if (_records.use_count() > 1) _records = std::make_shared<Records>(*_records);
    return *_records;
}

void FaceSelection::lookUpPolygons(Sync* sync)
{
    if (!sync) return;
    // Sorted first, the set is built in one pass instead of a search per face.
    std::vector<ZelkPolygon*> found;
    found.reserve(_records->size());
    for (fltapi::FaceRecord* record : *_records)
        if (ZelkPolygon* polygon = sync->getFaceNode(record)) found.push_back(polygon);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    _polygons = std::make_shared<const PolygonList>(found.begin(), found.end());
    _display = sync;
}

Selection* FaceSelection::clone(Sync* sync) const
{
    // The polygons are kept current (`update`): those of the same display are shared
    // rather than looked up again.
    if (!sync || sync == _display) return new FaceSelection(*this, sync != nullptr);
    auto* copy = new FaceSelection(*this, false);
    copy->lookUpPolygons(sync);
    return copy;
}

namespace {

/// Combines two address-ordered polygon lists with a set algorithm into a new list.
template <class Combine>
std::shared_ptr<const FaceSelection::PolygonList> combined(const FaceSelection::PolygonList& a,
                                                            const FaceSelection::PolygonList& b, Combine combine)
{
    auto result = std::make_shared<FaceSelection::PolygonList>();
    result->reserve(a.size() + b.size());
    combine(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(*result));
    result->shrink_to_fit();
    return result;
}

} // namespace

void FaceSelection::add(const Selection& other)
{
    const auto* faces = selectionsets::sameKind<FaceSelection>(other);
    if (!faces) return refuseAdd(WORD);
    if (faces == this) return;
    records().insert(faces->_records->begin(), faces->_records->end());
    _polygons = combined(*_polygons, *faces->_polygons, [](auto... args) { return std::set_union(args...); });
    if (!_records->empty()) updateHighlight();
}

bool FaceSelection::remove(const Selection& other)
{
    const auto* faces = selectionsets::sameKind<FaceSelection>(other);
    if (!faces)
    {
        refuseRemove(WORD);
        return false;
    }
    if (faces == this)
    {
        // The given selection itself: everything goes (the records keep their marks).
        records().clear();
        _polygons = std::make_shared<const PolygonList>();
        updateHighlight();
        return true;
    }
    // The other's records are read while this one's change: a copy sharing them is
    // unshared first.
    const std::shared_ptr<const Records> fromRecords = faces->_records;
    bool changed = selectionsets::eraseMarked(records(), *fromRecords);
    const size_t before = _polygons->size();
    _polygons = combined(*_polygons, *faces->_polygons, [](auto... args) { return std::set_difference(args...); });
    changed = _polygons->size() != before || changed;
    if (changed) updateHighlight();
    return changed;
}

void FaceSelection::toggle(const Selection& other)
{
    const auto* faces = selectionsets::sameKind<FaceSelection>(other);
    if (!faces || faces == this) return refuseToggle(WORD);
    const std::shared_ptr<const Records> fromRecords = faces->_records;
    selectionsets::toggleMarked(records(), *fromRecords);
    _polygons =
        combined(*_polygons, *faces->_polygons, [](auto... args) { return std::set_symmetric_difference(args...); });
    if (!_records->empty()) updateHighlight();
}

std::set<std::string> FaceSelection::getNames() const
{
    std::set<std::string> names;
    selectionsets::addNames(names, *_records);
    return names;
}

void FaceSelection::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    FltBoundingSphereVisitor visitor;
    selectionsets::measure(visitor, *_records);
    min = visitor.min;
    max = visitor.max;
}

void FaceSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    for (const auto& polygon : *_polygons)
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
    const auto& faces = static_cast<const FaceSelection&>(other);
    return faces._records == _records || *faces._records == *_records;
}

void FaceSelection::update(Sync* sync)
{
    if (!sync) return;
    lookUpPolygons(sync);
    if (!_records->empty()) updateHighlight();
}

void FaceSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    auto* face = dynamic_cast<fltapi::FaceRecord*>(newRecord);
    if (!face || newRecord->getOpcode() != 5) return;
    auto* old = dynamic_cast<fltapi::FaceRecord*>(oldRecord);
    auto found = old ? _records->find(old) : _records->end();
    if (found == _records->end() || *found != old) return;
    Records& held = records();
    held.erase(old);
    held.insert(face);
    lookUpPolygons(sync);
}

Selection* FaceSelection::convert(int mode, Sync* sync) const
{
    return SelectionConverter::convert(mode, sync, std::set<fltapi::Record*>(_records->begin(), _records->end()));
}

void FaceSelection::buildHighlight(PointTable& points)
{
    // Polygons of one geode mostly follow one another: its matrix is worked out once a run.
    const osg::Node* lastGeode = nullptr;
    osg::Matrixd matrix;
    for (const auto& polygon : *_polygons)
    {
        addPolygonHighlight(polygon.get());
        osg::Geometry* geometry = polygon->getGeometry();
        osg::Node* geode = geometry && geometry->getNumParents() > 0 ? geometry->getParent(0) : nullptr;
        if (geode != lastGeode || !geode)
        {
            lastGeode = geode;
            matrix = geode && geode->getNumParents() > 0 ? getWorldMatrix(geode->getParent(0)) : osg::Matrixd();
        }
        collectPolygonLightPoints(polygon.get(), points, matrix);
    }
}
