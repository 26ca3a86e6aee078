#include <selection/VertexSelection.h>

#include <selection/RecordSets.h>

#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/VertexRecords.h>

#include <osg/MatrixTransform>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using selectionsets::sameKind;

/// World positions of vertices from the records. Vertices of one list follow one
/// another in a set, and so do the lists of one node's faces, so a matrix is worked
/// out once for each run of them; the coordinates are read without making records
/// of vertices left in the store.
class WorldPositions
{
public:
    /// False when the vertex cannot be reached.
    bool get(const FltVertex* vertex, osg::Vec3d& position)
    {
        return vertex && get(vertex->getRecord(), vertex->getIndex(), position);
    }
    bool get(fltapi::VertexListRecord* list, int index, osg::Vec3d& position)
    {
        if (!list || index < 0 || index >= list->getNumVertices() || !place(list)) return false;
        position = list->getVertexCoordinates(index) * _matrix;
        return true;
    }
    /// Grows the box by positions 0 to `count` - 1 of a list (those it still holds),
    /// as `extendBox` of each position in turn grows it.
    void extendByList(fltapi::VertexListRecord* list, int32_t count, osg::Vec3d& min, osg::Vec3d& max)
    {
        if (!list || !place(list)) return;
        const int32_t n = std::min(count, list->getNumVertices());
        auto extend = [&min, &max](const osg::Vec3d& p) {
            for (int i = 0; i < 3; ++i)
            {
                if (p[i] < min[i]) min[i] = p[i];
                if (p[i] > max[i]) max[i] = p[i];
            }
        };
        // The coordinates a batch at a time (a list is mostly a quad's four): the list
        // is asked where its vertices are once a batch, not once a vertex.
        constexpr int32_t BATCH = 16;
        osg::Vec3d points[BATCH];
        for (int32_t first = 0; first < n;)
        {
            const int32_t wanted = std::min(BATCH, n - first);
            int32_t read = list->readCoordinates(first, points, wanted);
            for (int32_t i = std::max(read, 0); i < wanted; ++i) points[i] = list->getVertexCoordinates(first + i);
            read = wanted;
            first += read;
            if (!_identity)
            {
                for (int32_t i = 0; i < read; ++i) extend(points[i] * _matrix);
                continue;
            }
            // What the identity's product gives, without its products and division: a
            // finite point plus zero (a negative zero comes out positive), and for a point
            // with an infinite or undefined coordinate no number, which grows no box.
            for (int32_t i = 0; i < read; ++i)
            {
                const osg::Vec3d& p = points[i];
                if (std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()))
                    extend(osg::Vec3d(p.x() + 0.0, p.y() + 0.0, p.z() + 0.0));
            }
        }
    }

private:
    /// Takes the list's matrix; false when the list belongs to no database.
    bool place(fltapi::VertexListRecord* list)
    {
        if (!list->getFltFile()) return false;
        const fltapi::Record* placing = placingRecord(list);
        if (placing != _placing)
        {
            _placing = placing;
            _matrix = list->getParentMatrix(0xFFFFFFFFu);
            _identity = fltapi::isExactIdentity(_matrix);
        }
        return true;
    }

    /// The record whose place sets the list's matrix. A face's own Matrix records
    /// place nothing, so the lists of the faces of one node share that node's
    /// matrix (working it out walks the node's children), unless the list or its
    /// face is referenced from elsewhere; other lists are their own.
    static const fltapi::Record* placingRecord(const fltapi::VertexListRecord* list)
    {
        const fltapi::Record* face = list->getParent();
        if (!face || face->getOpcode() != 5 || list->hasReferencingRecords() || face->hasReferencingRecords())
            return list;
        const fltapi::Record* node = face->getParent();
        return node && node->getOpcode() != 62 ? node : list;
    }

    const fltapi::Record* _placing = nullptr;
    osg::Matrixd _matrix;
    bool _identity = true;
};

bool isExternal(const FltVertex* vertex)
{
    return vertex && vertex->getRecord() && vertex->getRecord()->isExternallyReferenced();
}

void addGeode(osg::Group* first, osg::Group* second, osg::Node* key, osg::Geometry* geometry)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    if (key && key->getNumParents() > 0) geode->setNodeMask(key->getParent(0)->getNodeMask());
    first->addChild(geode.get());
    second->addChild(geode.get());
}

osg::Vec4Array* white()
{
    osg::Vec4Array* colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    return colours;
}

} // namespace

osg::ref_ptr<FltVertex> makeFltVertex(fltapi::VertexListRecord* list, int position)
{
    osg::ref_ptr<FltVertex> vertex = new FltVertex;
    vertex->set(list, position);
    return vertex;
}

void VertexListRefs::hold(const FltVertex* vertex)
{
    if (!vertex || !vertex->getRecord() || vertex->getRecord() == _last) return;
    _last = vertex->getRecord();
    _lists.insert(vertex->getRecord());
}

void VertexListRefs::hold(const FltEdge* edge)
{
    if (!edge) return;
    hold(edge->getFirst());
    hold(edge->getSecond());
}

// ---------------------------------------------------------------------------
// SelectedVertex and DisplayVertex

bool SelectedVertex::isValid() const { return _list && _index >= 0 && _index < _list->getNumVertices(); }

fltapi::Record* SelectedVertex::getVertexRecord() const { return _list ? _list->getVertex(_index) : nullptr; }

std::string SelectedVertex::getName() const { return makeHandle()->getName(); }

osg::ref_ptr<FltVertex> SelectedVertex::makeHandle() const { return makeFltVertex(_list.get(), _index); }

bool SelectedVertex::operator<(const SelectedVertex& other) const
{
    return FltVertex::isBefore(_list.get(), _index, other._list.get(), other._index);
}

bool DisplayVertex::isValid() const { return OsgVertex::isValid(_polygon.get(), _lightPointNode.get(), _index); }

osg::Vec3d DisplayVertex::getPosition() const
{
    return OsgVertex::getPosition(_polygon.get(), _lightPointNode.get(), _index);
}

osg::Vec3f DisplayVertex::getNormal() const
{
    return OsgVertex::getNormal(_polygon.get(), _lightPointNode.get(), _index);
}

osg::Node* DisplayVertex::getParentNode() const
{
    return OsgVertex::getParentNode(_polygon.get(), _lightPointNode.get());
}

const void* DisplayVertex::getKey() const
{
    return _polygon.valid() ? static_cast<const void*>(_polygon.get()) : static_cast<const void*>(_lightPointNode.get());
}

bool DisplayVertex::operator<(const DisplayVertex& other) const
{
    const void* a = getKey();
    const void* b = other.getKey();
    if (a != b) return std::less<const void*>()(a, b);
    return _index < other._index;
}

// ---------------------------------------------------------------------------
// VertexSelection

VertexSelection::VertexSelection(Sync* sync, const OsgVertexSet& displayVertices)
{
    std::vector<DisplayVertex> shown;
    shown.reserve(displayVertices.size());
    for (const auto& vertex : displayVertices) shown.emplace_back(*vertex);
    _displayVertices = std::make_shared<DisplayVertices>(std::move(shown));
    std::vector<SelectedVertex> vertices;
    if (sync)
        for (const auto& vertex : sync->getFltVertices(displayVertices)) vertices.emplace_back(*vertex);
    _vertices = std::make_shared<Vertices>(std::move(vertices));
    changed();
}

VertexSelection::VertexSelection(Sync* sync, const FltVertexSet& vertices)
{
    std::vector<SelectedVertex> held;
    held.reserve(vertices.size());
    for (const auto& vertex : vertices)
        if (vertex) held.emplace_back(*vertex);
    _vertices = std::make_shared<Vertices>(std::move(held));
    lookUpDisplayVertices(sync);
    changed();
}

VertexSelection::VertexSelection(Sync* sync, Vertices vertices)
    : _vertices(std::make_shared<Vertices>(std::move(vertices)))
{
    lookUpDisplayVertices(sync);
    changed();
}

VertexSelection::VertexSelection(Sync* sync, const std::vector<fltapi::VertexListRecord*>& lists)
{
    std::vector<fltapi::VertexListRecord*> ordered;
    ordered.reserve(lists.size());
    for (fltapi::VertexListRecord* list : lists)
        if (list) ordered.push_back(list);
    // In the vertex order (list id, then position), each list once.
    if (!std::is_sorted(ordered.begin(), ordered.end(), fltapi::RecordPtrIdCompare()))
        std::sort(ordered.begin(), ordered.end(), fltapi::RecordPtrIdCompare());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    auto whole = std::make_shared<WholeLists>();
    whole->reserve(ordered.size());
    for (fltapi::VertexListRecord* list : ordered)
    {
        const int32_t count = std::max(list->getNumVertices(), 0);
        whole->push_back({list, count});
        _wholeCount += static_cast<size_t>(count);
    }
    _whole = std::move(whole);
    lookUpDisplayVertices(sync);
    changed();
}

VertexSelection::~VertexSelection() = default;

VertexSelection* VertexSelection::ofFacePolygons(const SortedItems<osg::ref_ptr<ZelkPolygon>>& polygons)
{
    // One walk over the polygons. A polygon leads to its face, the face to its list
    // and the list to its bytes, which lie far apart in a large database: each is
    // fetched into the caches some polygons ahead, once the one leading to it is there.
    const size_t n = polygons.size();
    constexpr size_t POLYGON_AHEAD = 16, FACE_AHEAD = 10, LIST_AHEAD = 5, BYTES_AHEAD = 2;
    auto faceAt = [&polygons, n](size_t k) -> const fltapi::FaceRecord* {
        const ZelkPolygon* polygon = k < n ? polygons[k].get() : nullptr;
        return polygon ? polygon->getFace() : nullptr;
    };
    auto listAt = [&faceAt](size_t k) -> const fltapi::Record* {
        const fltapi::FaceRecord* face = faceAt(k);
        return face && face->getNumChildren() == 1 ? face->getChildren()[0].get() : nullptr;
    };
    auto lists = std::make_shared<WholeLists>();
    auto runs = std::make_shared<DisplayRuns>();
    lists->reserve(n);
    runs->reserve(n);
    size_t count = 0;
    bool ordered = true;
    bool inDatabase = true;
    for (size_t k = 0; k < n; ++k)
    {
        if (k + POLYGON_AHEAD < n) __builtin_prefetch(polygons[k + POLYGON_AHEAD].get());
        if (const fltapi::FaceRecord* face = faceAt(k + FACE_AHEAD)) __builtin_prefetch(face);
        if (const fltapi::Record* list = listAt(k + LIST_AHEAD)) __builtin_prefetch(list);
        if (const fltapi::Record* list = listAt(k + BYTES_AHEAD)) __builtin_prefetch(list->getData());
        ZelkPolygon* polygon = polygons[k].get();
        fltapi::FaceRecord* face = polygon && !polygon->isHidden() ? polygon->getFace() : nullptr;
        if (!face || face->getNumChildren() != 1) return nullptr;
        // `getVertexList` of a face whose one child is its list, without its search.
        fltapi::Record* only = face->getChildren()[0].get();
        fltapi::VertexListRecord* list =
            only && only->getOpcode() == fltapi::VertexListRecord::OPCODE &&
                    only->classOpcode() == fltapi::VertexListRecord::OPCODE
                ? static_cast<fltapi::VertexListRecord*>(only)
                : nullptr;
        // The list must be all there is below the face, and the polygon must draw all of it.
        if (!list || list->getNumChildren() != 0 || polygon->getFirst() < 0 ||
            polygon->getCount() != list->getNumVertices())
            return nullptr;
        const int32_t corners = std::max(list->getNumVertices(), 0);
        inDatabase = inDatabase && list->getFltFile() && list->getParent();
        if (ordered && !lists->empty()) ordered = fltapi::RecordPtrIdCompare()(lists->back().list.get(), list);
        lists->push_back({list, corners});
        runs->push_back({polygon, polygon->getFirst(), corners});
        count += static_cast<size_t>(corners);
    }
    // The vertices in their order: by list id. (Each face holds its own list.)
    auto byId = [](const WholeList& a, const WholeList& b) {
        return fltapi::RecordPtrIdCompare()(a.list.get(), b.list.get());
    };
    if (!ordered) std::sort(lists->begin(), lists->end(), byId);
    std::unique_ptr<VertexSelection> selection(new VertexSelection);
    selection->_whole = std::move(lists);
    selection->_wholeCount = count;
    selection->_displayRuns = std::move(runs);
    selection->_displayRunsCount = count;
    if (inDatabase) selection->_facesWhole = selection->_whole;
    selection->changed();
    return selection.release();
}

VertexSelection::VertexSelection(const VertexSelection& other, bool withDisplay)
{
    std::lock_guard<std::mutex> lock(other._expanding);
    _vertices = other._vertices;
    _whole = other._whole;
    _wholeCount = other._wholeCount;
    if (withDisplay)
    {
        _displayVertices = other._displayVertices;
        _displayRuns = other._displayRuns;
        _displayRunsCount = other._displayRunsCount;
    }
    else
        _displayVertices = std::make_shared<DisplayVertices>();
    changed();
}

const VertexSelection::Vertices& VertexSelection::getVertices() const
{
    std::lock_guard<std::mutex> lock(_expanding);
    if (!_vertices)
    {
        auto vertices = std::make_shared<Vertices>();
        vertices->reserve(_wholeCount);
        // Megabytes for a large selection, filled at once: huge pages fault a few times,
        // brought in on a few threads before the filling.
        fltapi::adviseHugePages(vertices->data(), _wholeCount * sizeof(SelectedVertex));
        // (The room reserved is not yet any item's: touching it changes none.)
        fltapi::prefaultPages(const_cast<SelectedVertex*>(vertices->data()), _wholeCount * sizeof(SelectedVertex));
        if (_whole)
            for (const WholeList& whole : *_whole)
                for (int32_t i = 0; i < whole.count; ++i) vertices->append(SelectedVertex(whole.list.get(), i));
        _vertices = std::move(vertices);
    }
    return *_vertices;
}

const VertexSelection::DisplayVertices& VertexSelection::getDisplayVertices() const
{
    std::lock_guard<std::mutex> lock(_expanding);
    if (!_displayVertices)
    {
        std::vector<DisplayVertex> shown;
        shown.reserve(_displayRunsCount);
        fltapi::adviseHugePages(shown.data(), _displayRunsCount * sizeof(DisplayVertex));
        fltapi::prefaultPages(shown.data(), _displayRunsCount * sizeof(DisplayVertex));
        if (_displayRuns)
            for (const DisplayRun& run : *_displayRuns)
                for (int32_t i = 0; i < run.count; ++i) shown.emplace_back(run.polygon.get(), nullptr, run.first + i);
        _displayVertices = std::make_shared<DisplayVertices>(std::move(shown));
    }
    return *_displayVertices;
}

size_t VertexSelection::countDisplayVertices() const
{
    std::lock_guard<std::mutex> lock(_expanding);
    return _displayVertices ? _displayVertices->size() : _displayRunsCount;
}

template <class Visit>
void VertexSelection::forEachDisplayVertex(Visit visit) const
{
    if (_displayRuns)
    {
        for (const DisplayRun& run : *_displayRuns)
            for (int32_t i = 0; i < run.count; ++i) visit(run.polygon.get(), nullptr, run.first + i);
        return;
    }
    for (const DisplayVertex& vertex : getDisplayVertices())
        visit(vertex.getPolygon(), vertex.getLightPointNode(), vertex.getIndex());
}

VertexSelection::Vertices& VertexSelection::ownVertices()
{
    getVertices();
    _whole.reset();
    _wholeCount = 0;
    if (_vertices.use_count() > 1) _vertices = std::make_shared<Vertices>(*_vertices);
    return *_vertices;
}

VertexSelection::DisplayVertices& VertexSelection::ownDisplayVertices()
{
    getDisplayVertices();
    _displayRuns.reset();
    _displayRunsCount = 0;
    if (_displayVertices.use_count() > 1) _displayVertices = std::make_shared<DisplayVertices>(*_displayVertices);
    return *_displayVertices;
}

void VertexSelection::changed()
{
    if (countVertices() > 0) updateHighlight();
}

bool VertexSelection::lookUpDisplayRuns(Sync* sync)
{
    // As the look-up of single items below, with no block the size of the items: the
    // lists' faces, their polygons, and a run for each.
    const WholeLists& lists = *_whole;
    const size_t n = lists.size();
    constexpr size_t LIST_AHEAD = 16, FACE_AHEAD = 8;
    auto parentFace = [&lists, n](size_t k) -> fltapi::FaceRecord* {
        fltapi::Record* parent = k < n ? lists[k].list->getParent() : nullptr;
        return parent && parent->getOpcode() == fltapi::FaceRecord::OPCODE ? static_cast<fltapi::FaceRecord*>(parent)
                                                                           : nullptr;
    };
    std::unique_ptr<fltapi::FaceRecord*[]> faces(new fltapi::FaceRecord*[n]);
    for (size_t k = 0; k < n; ++k)
    {
        if (k + LIST_AHEAD < n) __builtin_prefetch(lists[k + LIST_AHEAD].list.get());
        if (const fltapi::FaceRecord* ahead = parentFace(k + FACE_AHEAD)) __builtin_prefetch(ahead);
        fltapi::FaceRecord* face = parentFace(k);
        faces[k] = face && face->getVertexList() == lists[k].list.get() ? face : nullptr;
        if (!faces[k]) return false;
    }
    std::unique_ptr<ZelkPolygon*[]> polygons(new ZelkPolygon*[n]);
    sync->lookUpFaceNodes(faces.get(), n, polygons.get());
    auto runs = std::make_shared<DisplayRuns>();
    runs->reserve(n);
    size_t shown = 0;
    for (size_t k = 0; k < n; ++k)
    {
        ZelkPolygon* polygon = polygons[k];
        // The polygon draws the list when its range holds the list's vertices.
        if (!polygon || polygon->getFirst() < 0 || polygon->getCount() != lists[k].list->getNumVertices())
            return false;
        const int32_t count = std::min(lists[k].count, std::max(polygon->getCount(), 0));
        runs->push_back({polygon, polygon->getFirst(), count});
        shown += static_cast<size_t>(count);
    }
    auto byPolygon = [](const DisplayRun& a, const DisplayRun& b) {
        return std::less<const void*>()(a.polygon.get(), b.polygon.get());
    };
    if (!std::is_sorted(runs->begin(), runs->end(), byPolygon)) std::sort(runs->begin(), runs->end(), byPolygon);
    for (size_t k = 1; k < runs->size(); ++k)
        if ((*runs)[k - 1].polygon == (*runs)[k].polygon) return false;
    _displayRuns = std::move(runs);
    _displayRunsCount = shown;
    _displayVertices.reset();
    return true;
}

void VertexSelection::lookUpDisplayVertices(Sync* sync)
{
    if (_whole && sync && lookUpDisplayRuns(sync)) return;
    _displayRuns.reset();
    _displayRunsCount = 0;
    auto display = std::make_shared<DisplayVertices>();
    if (!sync)
    {
        _displayVertices = display;
        return;
    }
    // A face's corners are the positions of the polygon that draws it, taken from
    // there: asking the synchroniser for a million vertices would make it build
    // vertex and side objects for every polygon first. It is asked only for the
    // vertices of lists drawn otherwise (light points). Display vertices order by
    // polygon, then position: the runs of the drawing polygons are sorted (one per
    // list, not one per corner) and each one's corners then follow in turn.
    struct Run
    {
        ZelkPolygon* polygon;
        size_t begin;
        size_t end;
    };
    struct ListRun
    {
        fltapi::VertexListRecord* list;
        size_t begin;
        size_t end;
    };
    std::vector<ListRun> lists;
    // The position of item i: whole lists hold each position from 0 on.
    const Vertices* items = _whole ? nullptr : _vertices.get();
    if (_whole)
    {
        lists.reserve(_whole->size());
        size_t begin = 0;
        for (const WholeList& whole : *_whole)
        {
            lists.push_back({whole.list.get(), begin, begin + static_cast<size_t>(whole.count)});
            begin += static_cast<size_t>(whole.count);
        }
    }
    else
    {
        // Counted first: a quarter million runs grown by doubling were copied again and again.
        size_t runs = 0;
        for (size_t i = 0; i < items->size(); ++i)
            runs += i == 0 || (*items)[i].getRecord() != (*items)[i - 1].getRecord();
        lists.reserve(runs);
        for (size_t begin = 0; begin < items->size();)
        {
            fltapi::VertexListRecord* list = (*items)[begin].getRecord();
            size_t end = begin + 1;
            while (end < items->size() && (*items)[end].getRecord() == list) ++end;
            lists.push_back({list, begin, end});
            begin = end;
        }
    }
    auto indexOf = [items](const ListRun& run, size_t i) {
        return items ? (*items)[i].getIndex() : static_cast<int>(i - run.begin);
    };
    // The faces owning the lists, each as the polygon that draws it would name it; the
    // lists and faces lie far apart in a large database, so each is fetched some lists
    // ahead of its use. Their polygons are then found together: beside one another in
    // their geometries where the faces come in that order, as whole objects do.
    constexpr size_t LIST_AHEAD = 16, FACE_AHEAD = 8;
    auto parentFace = [&lists](size_t k) -> fltapi::FaceRecord* {
        fltapi::Record* parent = k < lists.size() && lists[k].list ? lists[k].list->getParent() : nullptr;
        return parent && parent->getOpcode() == fltapi::FaceRecord::OPCODE ? static_cast<fltapi::FaceRecord*>(parent)
                                                                           : nullptr;
    };
    std::vector<fltapi::FaceRecord*> faces(lists.size());
    for (size_t k = 0; k < lists.size(); ++k)
    {
        if (k + LIST_AHEAD < lists.size()) __builtin_prefetch(lists[k + LIST_AHEAD].list);
        if (const fltapi::FaceRecord* ahead = parentFace(k + FACE_AHEAD)) __builtin_prefetch(ahead);
        fltapi::FaceRecord* face = parentFace(k);
        faces[k] = face && face->getVertexList() == lists[k].list ? face : nullptr;
    }
    std::vector<ZelkPolygon*> polygons(lists.size());
    sync->lookUpFaceNodes(faces.data(), faces.size(), polygons.data());
    std::vector<Run> drawn;
    drawn.reserve(lists.size());
    FltVertexSet others;
    size_t count = 0;
    for (size_t k = 0; k < lists.size(); ++k)
    {
        const ListRun& run = lists[k];
        ZelkPolygon* polygon = faces[k] ? polygons[k] : nullptr;
        // The polygon draws the list when its range holds the list's vertices.
        if (polygon && (polygon->getFirst() < 0 || polygon->getCount() != run.list->getNumVertices())) polygon = nullptr;
        if (polygon)
        {
            drawn.push_back({polygon, run.begin, run.end});
            count += run.end - run.begin;
        }
        else
            for (size_t i = run.begin; i < run.end; ++i)
                others.insert(others.end(), makeFltVertex(run.list, indexOf(run, i)));
    }
    auto byPolygon = [](const Run& a, const Run& b) { return std::less<const void*>()(a.polygon, b.polygon); };
    if (!std::is_sorted(drawn.begin(), drawn.end(), byPolygon)) std::sort(drawn.begin(), drawn.end(), byPolygon);
    std::vector<DisplayVertex> shown;
    shown.reserve(count);
    fltapi::adviseHugePages(shown.data(), count * sizeof(DisplayVertex));
    fltapi::prefaultPages(shown.data(), count * sizeof(DisplayVertex));
    for (const Run& run : drawn)
    {
        const ListRun list{nullptr, run.begin, run.end};
        for (size_t i = run.begin; i < run.end; ++i)
        {
            const int index = indexOf(list, i);
            if (index >= 0 && index < run.polygon->getCount())
                shown.emplace_back(run.polygon, nullptr, run.polygon->getFirst() + index);
        }
    }
    *display = DisplayVertices(std::move(shown));
    if (!others.empty())
    {
        std::vector<DisplayVertex> found;
        for (const auto& vertex : sync->getOsgVertices(others)) found.emplace_back(*vertex);
        display->add(DisplayVertices(std::move(found)));
    }
    _displayVertices = display;
}

Selection* VertexSelection::clone(Sync* sync) const
{
    // The copy shares the items until one of the two changes. The display vertices
    // are kept current (`update`): a complete set is shared rather than looked up again.
    if (!sync) return new VertexSelection(*this, false);
    if (countVertices() > 0 && countDisplayVertices() == countVertices()) return new VertexSelection(*this, true);
    auto* copy = new VertexSelection(*this, false);
    copy->lookUpDisplayVertices(sync);
    return copy;
}

void VertexSelection::add(const Selection& other)
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices) return refuseAdd("vertex");
    if (vertices == this) return;
    if (vertices->countVertices() > 0) ownVertices().add(vertices->getVertices());
    if (vertices->countDisplayVertices() > 0) ownDisplayVertices().add(vertices->getDisplayVertices());
    changed();
}

bool VertexSelection::remove(const Selection& other)
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices)
    {
        refuseRemove("vertex");
        return false;
    }
    bool removed = false;
    if (vertices == this)
    {
        removed = true;
        _vertices = std::make_shared<Vertices>();
        _displayVertices = std::make_shared<DisplayVertices>();
        _whole.reset();
        _wholeCount = 0;
        _displayRuns.reset();
        _displayRunsCount = 0;
    }
    else
    {
        // Taking copies of its own first leaves those it shares (perhaps with `other`) as they are.
        if (countVertices() > 0 && vertices->countVertices() > 0)
            removed = ownVertices().remove(vertices->getVertices());
        if (countDisplayVertices() > 0 && vertices->countDisplayVertices() > 0)
            removed = ownDisplayVertices().remove(vertices->getDisplayVertices()) || removed;
    }
    if (removed) updateHighlight();
    return removed;
}

void VertexSelection::toggle(const Selection& other)
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices || vertices == this) return refuseToggle("vertex");
    if (vertices->countVertices() > 0) ownVertices().toggle(vertices->getVertices());
    if (vertices->countDisplayVertices() > 0) ownDisplayVertices().toggle(vertices->getDisplayVertices());
    changed();
}

std::set<std::string> VertexSelection::getNames() const
{
    std::set<std::string> names;
    for (const SelectedVertex& vertex : getVertices()) names.insert(vertex.getName());
    return names;
}

void VertexSelection::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    osg::Vec3d position;
    WorldPositions positions;
    if (_whole)
    {
        // Each list placed once for all of its positions. The list records and their
        // bytes lie far apart in a large database: fetched into the caches a few lists ahead.
        const WholeLists& lists = *_whole;
        constexpr size_t LIST_AHEAD = 8, BYTES_AHEAD = 4;
        for (size_t k = 0; k < lists.size(); ++k)
        {
            if (k + LIST_AHEAD < lists.size()) __builtin_prefetch(lists[k + LIST_AHEAD].list.get());
            if (k + BYTES_AHEAD < lists.size())
                if (const fltapi::VertexListRecord* ahead = lists[k + BYTES_AHEAD].list.get())
                    __builtin_prefetch(ahead->getData());
            positions.extendByList(lists[k].list.get(), lists[k].count, min, max);
        }
        return;
    }
    for (const SelectedVertex& vertex : getVertices())
        if (positions.get(vertex.getRecord(), vertex.getIndex(), position)) extendBox(min, max, position);
}

void VertexSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    // The vertices of one geode follow one another: its matrix is worked out once.
    osg::Node* lastParent = nullptr;
    osg::Matrixd matrix;
    forEachDisplayVertex([&](ZelkPolygon* polygon, osgSim::LightPointNode* lightPoints, int index) {
        osg::Node* parent = OsgVertex::getParentNode(polygon, lightPoints);
        if (parent != lastParent || !lastParent)
        {
            lastParent = parent;
            matrix = getWorldMatrix(parent);
        }
        extendBox(min, max, OsgVertex::getPosition(polygon, lightPoints, index) * matrix);
    });
}

bool VertexSelection::operator==(const Selection& other) const
{
    const auto* vertices = sameKind<VertexSelection>(other);
    if (!vertices || vertices->countVertices() != countVertices()) return false;
    if (vertices == this || (_whole && vertices->_whole == _whole)) return true;
    if (_whole && vertices->_whole)
    {
        // The same lists with the same counts hold the same items.
        const WholeLists& a = *_whole;
        const WholeLists& b = *vertices->_whole;
        if (a.size() == b.size())
        {
            bool same = true;
            for (size_t k = 0; k < a.size() && same; ++k) same = a[k].list == b[k].list && a[k].count == b[k].count;
            if (same) return true;
        }
    }
    const Vertices& mine = getVertices();
    const Vertices& theirs = vertices->getVertices();
    if (&mine == &theirs) return true;
    auto b = theirs.begin();
    for (auto a = mine.begin(); a != mine.end(); ++a, ++b)
        if (a->getRecord() != b->getRecord() || a->getIndex() != b->getIndex()) return false;
    return true;
}

void VertexSelection::update(Sync* sync)
{
    if (!sync) return;
    lookUpDisplayVertices(sync);
    changed();
}

bool VertexSelection::containsExternalGeometry() const
{
    if (_whole)
    {
        for (const WholeList& whole : *_whole)
            if (whole.count > 0 && whole.list->isExternallyReferenced()) return true;
        return false;
    }
    const fltapi::VertexListRecord* last = nullptr;
    for (const SelectedVertex& vertex : getVertices())
    {
        if (vertex.getRecord() == last) continue;
        last = vertex.getRecord();
        if (last && last->isExternallyReferenced()) return true;
    }
    return false;
}

bool VertexSelection::replaceList(Vertices& vertices, fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (!list || newRecord->getOpcode() != 72) return false;
    std::vector<SelectedVertex> kept, moved;
    for (const SelectedVertex& vertex : vertices)
    {
        if (vertex.getRecord() == oldRecord) moved.emplace_back(list, vertex.getIndex());
        else kept.push_back(vertex);
    }
    if (moved.empty()) return false;
    vertices = Vertices(std::move(kept));
    vertices.add(Vertices(std::move(moved)));
    return true;
}

void VertexSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    if (!newRecord || newRecord->getOpcode() != 72) return;
    const Vertices& current = getVertices();
    if (std::none_of(current.begin(), current.end(),
                     [oldRecord](const SelectedVertex& v) { return v.getRecord() == oldRecord; }))
        return;
    // The shared items stay as they are for the copies that hold them.
    auto vertices = std::make_shared<Vertices>(current);
    if (!replaceList(*vertices, oldRecord, newRecord)) return;
    _vertices = vertices;
    _whole.reset();
    _wholeCount = 0;
    if (sync) lookUpDisplayVertices(sync);
}

Selection* VertexSelection::convert(int mode, Sync* sync) const
{
    return mode == VERTEX_MODE ? clone(sync) : nullptr;
}

namespace {

/// The highlight points of one geode.
struct GeodePoints
{
    osg::ref_ptr<osg::Vec3Array> positions = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    /// The geometry whose whole vertex array, in its order, these points are (the
    /// positions are then that array itself); null when they are not.
    const osg::Geometry* whole = nullptr;
};
using HighlightPoints = std::map<osg::Node*, GeodePoints>;

/// Whether the runs of one geode so far are the vertices of one geometry from
/// the first on, in order, each once.
struct RunCover
{
    const osg::Geometry* geometry = nullptr;
    size_t next = 0;
    bool inOrder = true;
};

// Each geode's arrays sized once from a count of its vertices (a million points
// grown by doubling were copied and given fresh pages again and again); the
// parent is asked once per polygon or light point.
// A geode whose points are all the vertices of one geometry in their order (every
// face of it selected whole) draws them from that geometry's own position array:
// a copy of it would be the same points, in fresh memory.
// True when the points of some geode are still to be copied.
template <class ForEachRun>
bool planHighlightPoints(ForEachRun forEachRun, HighlightPoints& byParent)
{
    std::map<osg::Node*, std::pair<size_t, RunCover>> counts;
    // The vertices of one geode mostly follow one another.
    osg::Node* lastKey = nullptr;
    const void* lastShape = nullptr;
    std::pair<size_t, RunCover>* counted = nullptr;
    // A polygon's geode is its geometry's parent: asked once per geometry.
    const osg::Geometry* lastGeometry = nullptr;
    osg::Node* geometryKey = nullptr;
    forEachRun([&](ZelkPolygon* polygon, osgSim::LightPointNode* lightPoints, int first, int32_t count) {
        const void* shape = polygon ? static_cast<const void*>(polygon) : static_cast<const void*>(lightPoints);
        const osg::Geometry* geometry = polygon ? polygon->getGeometry() : nullptr;
        if (shape != lastShape || !shape)
        {
            lastShape = shape;
            osg::Node* key = nullptr;
            if (polygon && geometry && geometry == lastGeometry)
                key = geometryKey;
            else
            {
                key = OsgVertex::getParentNode(polygon, lightPoints);
                if (polygon && geometry)
                {
                    lastGeometry = geometry;
                    geometryKey = key;
                }
            }
            if (key != lastKey) counted = key ? &counts[key] : nullptr;
            lastKey = key;
        }
        if (!counted) return;
        counted->first += static_cast<size_t>(count);
        RunCover& cover = counted->second;
        if (!cover.inOrder) return;
        if (!geometry || (cover.geometry && cover.geometry != geometry) || first < 0 ||
            static_cast<size_t>(first) != cover.next)
        {
            cover.inOrder = false;
            return;
        }
        cover.geometry = geometry;
        cover.next += static_cast<size_t>(count);
    });
    bool anyCopied = false;
    for (auto& count : counts)
    {
        GeodePoints& made = byParent[count.first];
        const RunCover& cover = count.second.second;
        auto* own = cover.inOrder && cover.geometry
                        ? dynamic_cast<osg::Vec3Array*>(const_cast<osg::Array*>(cover.geometry->getVertexArray()))
                        : nullptr;
        // (Only an array already drawn from a buffer object: sharing one must not
        // give the display's array a buffer it did not have.)
        if (own && own->size() == cover.next && own->size() == count.second.first && own->getBufferObject())
        {
            made.positions = own;
            made.whole = cover.geometry;
            continue;
        }
        made.positions->reserve(count.second.first);
        made.normals->reserve(count.second.first);
        anyCopied = true;
    }
    return anyCopied;
}

/// Copies the positions and normals of runs into their geodes' arrays, but for the
/// geodes that draw a whole geometry. The arrays of the geometry drawing the last
/// polygon vertex are cast once for the run of its vertices instead of several times
/// a vertex; the parent is asked once per polygon or light point node.
class HighlightPointCopier
{
public:
    explicit HighlightPointCopier(HighlightPoints& byParent) : _byParent(byParent) {}

    void operator()(ZelkPolygon* polygon, osgSim::LightPointNode* lightPoints, int first, int32_t count)
    {
        const void* shape = polygon ? static_cast<const void*>(polygon) : static_cast<const void*>(lightPoints);
        if (shape != _lastShape || !shape)
        {
            _lastShape = shape;
            _key = OsgVertex::getParentNode(polygon, lightPoints);
        }
        if (!_key) return;
        if (_key != _lastKey)
        {
            _lastKey = _key;
            _arrays = &_byParent[_key];
        }
        // (Its normals are taken at once, by takeWholeNormals.)
        if (_arrays->whole) return;
        if (!polygon)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                _arrays->positions->push_back(osg::Vec3(OsgVertex::getPosition(polygon, lightPoints, first + i)));
                _arrays->normals->push_back(OsgVertex::getNormal(polygon, lightPoints, first + i));
            }
            return;
        }
        useGeometry(polygon->getGeometry());
        copyRun(first, count);
    }

private:
    void useGeometry(const osg::Geometry* geometry)
    {
        if (geometry == _lastGeometry && _lastGeometry) return;
        _lastGeometry = geometry;
        _positions = geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
        _normals = geometry ? geometry->getNormalArray() : nullptr;
        _packedNormals = dynamic_cast<const FaceNormalArray*>(_normals);
    }

    void copyRun(int first, int32_t count)
    {
        // A run inside the arrays takes its positions in one copy.
        const bool inside =
            first >= 0 && _positions && static_cast<size_t>(first) + static_cast<size_t>(count) <= _positions->size();
        if (inside)
            _arrays->positions->insert(_arrays->positions->end(), _positions->begin() + first,
                                       _positions->begin() + first + count);
        for (int32_t i = 0; i < count; ++i)
        {
            const int index = first + i;
            if (!inside)
            {
                // As DisplayVertex::getPosition and getNormal give them: zeros past the arrays.
                if (index < 0 || !_positions || _positions->size() <= static_cast<size_t>(index))
                {
                    _arrays->positions->push_back(osg::Vec3());
                    _arrays->normals->push_back(osg::Vec3f());
                    continue;
                }
                _arrays->positions->push_back((*_positions)[static_cast<size_t>(index)]);
            }
            pushNormal(static_cast<size_t>(index));
        }
    }

    void pushNormal(size_t at)
    {
        if (!_packedNormals)
            _arrays->normals->push_back(normalAt(_normals, at));
        else if (at < _packedNormals->size())
        {
            const osg::Vec3s& packed = (*_packedNormals)[at];
            if (!_unpacked || packed != _lastPacked)
            {
                _lastPacked = packed;
                _lastUnpacked = unpackFaceNormal(packed);
                _unpacked = true;
            }
            _arrays->normals->push_back(_lastUnpacked);
        }
        else
            _arrays->normals->push_back(osg::Vec3f());
    }

    HighlightPoints& _byParent;
    GeodePoints* _arrays = nullptr;
    osg::Node* _lastKey = nullptr;
    const void* _lastShape = nullptr;
    osg::Node* _key = nullptr;
    const osg::Geometry* _lastGeometry = nullptr;
    const osg::Vec3Array* _positions = nullptr;
    const osg::Array* _normals = nullptr;
    const FaceNormalArray* _packedNormals = nullptr;
    // The corners of a face mostly share its normal: one unpacked serves them all.
    osg::Vec3s _lastPacked;
    osg::Vec3f _lastUnpacked;
    bool _unpacked = false;
};

/// The normals of a whole geometry's points, each as a point of a run takes it.
void takeWholeNormals(HighlightPoints& byParent)
{
    for (auto& entry : byParent)
    {
        if (!entry.second.whole) continue;
        const size_t size = entry.second.positions->size();
        osg::Vec3Array& out = *entry.second.normals;
        out.reserve(size);
        const osg::Array* source = entry.second.whole->getNormalArray();
        if (const auto* packed = dynamic_cast<const FaceNormalArray*>(source))
        {
            // The corners of a face mostly share its normal: one unpacked serves them all.
            const size_t n = std::min(size, packed->size());
            osg::Vec3s lastPacked;
            osg::Vec3f lastUnpacked;
            for (size_t i = 0; i < n; ++i)
            {
                const osg::Vec3s& p = (*packed)[i];
                if (i == 0 || p != lastPacked)
                {
                    lastPacked = p;
                    lastUnpacked = unpackFaceNormal(p);
                }
                out.push_back(lastUnpacked);
            }
        }
        else
            for (size_t i = 0; i < size; ++i) out.push_back(normalAt(source, i));
        out.resize(size);
    }
}

/// One point geometry a geode, in the two groups; placed by a transform of its own
/// where the geode is not at the world's origin.
void addHighlightPoints(const HighlightPoints& byParent, osg::Group* first, osg::Group* second)
{
    for (const auto& entry : byParent)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(entry.second.positions.get());
        geometry->setNormalArray(entry.second.normals.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setColorArray(white(), osg::Array::BIND_OVERALL);
        geometry->addPrimitiveSet(
            new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(entry.second.positions->size())));
        const osg::Matrixd matrix = Selection::getWorldMatrix(entry.first);
        if (matrix.isIdentity())
        {
            addGeode(first, second, entry.first, geometry.get());
            continue;
        }
        osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(matrix);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(geometry.get());
        if (entry.first->getNumParents() > 0) geode->setNodeMask(entry.first->getParent(0)->getNodeMask());
        transform->addChild(geode.get());
        first->addChild(transform.get());
        second->addChild(transform.get());
    }
}

} // namespace

void VertexSelection::buildHighlight(PointTable&)
{
    // The display vertices run by run: a polygon's `count` vertices from `first` on,
    // each single display vertex a run of one. Runs without vertices are passed by.
    auto forEachRun = [this](auto visit) {
        if (_displayRuns)
        {
            for (const DisplayRun& run : *_displayRuns)
                if (run.count > 0) visit(run.polygon.get(), static_cast<osgSim::LightPointNode*>(nullptr), run.first, run.count);
            return;
        }
        for (const DisplayVertex& vertex : getDisplayVertices())
            visit(vertex.getPolygon(), vertex.getLightPointNode(), vertex.getIndex(), 1);
    };
    // The polygons lie apart in memory: the first pass fetches them a few runs ahead.
    auto forEachRunFetchingAhead = [&](auto visit) {
        size_t ahead = 0;
        forEachRun([&](ZelkPolygon* polygon, osgSim::LightPointNode* lightPoints, int first, int32_t count) {
            if (_displayRuns && ++ahead + 8 < _displayRuns->size())
                __builtin_prefetch((*_displayRuns)[ahead + 8].polygon.get());
            visit(polygon, lightPoints, first, count);
        });
    };
    HighlightPoints byParent;
    // (No pass over the runs when every geode draws a whole geometry.)
    if (planHighlightPoints(forEachRunFetchingAhead, byParent))
    {
        HighlightPointCopier copier(byParent);
        forEachRun([&copier](ZelkPolygon* polygon, osgSim::LightPointNode* lightPoints, int first, int32_t count) {
            copier(polygon, lightPoints, first, count);
        });
    }
    takeWholeNormals(byParent);
    addHighlightPoints(byParent, getFirstGroup(), getSecondGroup());
}

// ---------------------------------------------------------------------------
// EdgeSelection

EdgeSelection::EdgeSelection(Sync* sync, const OsgEdgeSet& displayEdges) : _displayEdges(displayEdges)
{
    if (sync)
        for (const auto& edge : sync->getFltEdges(displayEdges))
        {
            if (!edge->getFirst() || !edge->getSecond()) continue;
            osg::ref_ptr<FltEdge> own = new FltEdge(
                makeFltVertex(edge->getFirst()->getRecord(), edge->getFirst()->getIndex()).get(),
                makeFltVertex(edge->getSecond()->getRecord(), edge->getSecond()->getIndex()).get());
            insert(own.get());
        }
    if (!_edges.empty()) updateHighlight();
}

EdgeSelection::EdgeSelection(Sync* sync, const FltEdgeSet& edges)
{
    for (const auto& edge : edges) insert(edge.get());
    if (sync) _displayEdges = sync->getOsgEdges(_edges);
    if (!_edges.empty()) updateHighlight();
}

EdgeSelection::~EdgeSelection() = default;

void EdgeSelection::insert(FltEdge* edge)
{
    if (!edge) return;
    _lists.hold(edge);
    _edges.insert(edge);
}

Selection* EdgeSelection::clone(Sync* sync) const { return new EdgeSelection(sync, _edges); }

void EdgeSelection::add(const Selection& other)
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges) return refuseAdd("edge");
    for (const auto& edge : edges->_edges) insert(edge.get());
    _displayEdges.insert(edges->_displayEdges.begin(), edges->_displayEdges.end());
    if (!_edges.empty()) updateHighlight();
}

bool EdgeSelection::remove(const Selection& other)
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges)
    {
        refuseRemove("edge");
        return false;
    }
    const bool changed =
        selectionsets::removeFrom(_edges, _displayEdges, edges->_edges, edges->_displayEdges, edges == this);
    if (changed) updateHighlight();
    return changed;
}

void EdgeSelection::toggle(const Selection& other)
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges || edges == this) return refuseToggle("edge");
    for (const auto& edge : edges->_edges)
        if (_edges.erase(edge) == 0) insert(edge.get());
    selectionsets::toggleItems(_displayEdges, edges->_displayEdges);
    if (!_edges.empty()) updateHighlight();
}

std::set<std::string> EdgeSelection::getNames() const
{
    std::set<std::string> names;
    for (const auto& edge : _edges) names.insert(edge->getName());
    return names;
}

void EdgeSelection::getBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    osg::Vec3d position;
    WorldPositions positions;
    for (const auto& edge : _edges)
    {
        if (positions.get(edge->getFirst(), position)) extendBox(min, max, position);
        if (positions.get(edge->getSecond(), position)) extendBox(min, max, position);
    }
}

void EdgeSelection::getDisplayBoundingBox(osg::Vec3d& min, osg::Vec3d& max) const
{
    resetBox(min, max);
    for (const auto& edge : _displayEdges)
    {
        if (!edge->getFirst() || !edge->getSecond()) continue;
        const osg::Matrixd matrix = getWorldMatrix(edge->getFirst()->getParentNode());
        extendBox(min, max, edge->getFirst()->getPosition() * matrix);
        extendBox(min, max, edge->getSecond()->getPosition() * matrix);
    }
}

bool EdgeSelection::operator==(const Selection& other) const
{
    const auto* edges = sameKind<EdgeSelection>(other);
    if (!edges || edges->_edges.size() != _edges.size()) return false;
    auto b = edges->_edges.begin();
    for (auto a = _edges.begin(); a != _edges.end(); ++a, ++b)
        if (**a != **b) return false; // undirected, and never equal with a missing vertex
    return true;
}

void EdgeSelection::update(Sync* sync)
{
    if (!sync) return;
    _displayEdges = sync->getOsgEdges(_edges);
    if (!_edges.empty()) updateHighlight();
}

bool EdgeSelection::containsExternalGeometry() const
{
    for (const auto& edge : _edges)
        if (isExternal(edge->getFirst()) || isExternal(edge->getSecond())) return true;
    return false;
}

void EdgeSelection::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord, Sync* sync)
{
    auto* list = dynamic_cast<fltapi::VertexListRecord*>(newRecord);
    if (!list || newRecord->getOpcode() != 72) return;
    auto inOld = [oldRecord](const FltVertex* v) { return v && v->getRecord() == oldRecord; };
    std::vector<osg::ref_ptr<FltEdge>> moved;
    for (const auto& edge : _edges)
        if (inOld(edge->getFirst()) || inOld(edge->getSecond())) moved.push_back(edge);
    if (moved.empty()) return;
    for (const auto& edge : moved)
    {
        _edges.erase(edge);
        auto remake = [&](const FltVertex* v) {
            return v ? makeFltVertex(inOld(v) ? list : v->getRecord(), v->getIndex()) : osg::ref_ptr<FltVertex>();
        };
        osg::ref_ptr<FltEdge> made = new FltEdge(remake(edge->getFirst()).get(), remake(edge->getSecond()).get());
        insert(made.get());
    }
    if (sync) _displayEdges = sync->getOsgEdges(_edges);
}

Selection* EdgeSelection::convert(int mode, Sync* sync) const
{
    if (mode == EDGE_MODE) return clone(sync);
    if (mode != VERTEX_MODE) return nullptr;
    FltVertexSet ends;
    for (const auto& edge : _edges)
    {
        if (edge->getFirst()) ends.insert(edge->getFirst());
        if (edge->getSecond()) ends.insert(edge->getSecond());
    }
    return new VertexSelection(sync, ends);
}

void EdgeSelection::buildHighlight(PointTable&)
{
    std::map<osg::Node*, osg::ref_ptr<osg::Vec3Array>> byGeode;
    for (const auto& edge : _displayEdges)
    {
        OsgVertex* first = edge->getFirst();
        if (!first || !edge->getSecond() || !first->getPolygon()) continue;
        osg::Geometry* geometry = first->getPolygon()->getGeometry();
        if (!geometry || geometry->getNumParents() == 0) continue;
        osg::Node* geode = geometry->getParent(0);
        const osg::Matrixd matrix = getWorldMatrix(geode);
        osg::ref_ptr<osg::Vec3Array>& points = byGeode[geode];
        if (!points) points = new osg::Vec3Array;
        points->push_back(osg::Vec3(first->getPosition() * matrix));
        points->push_back(osg::Vec3(edge->getSecond()->getPosition() * matrix));
    }
    for (auto& entry : byGeode)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(entry.second.get());
        geometry->setColorArray(white(), osg::Array::BIND_OVERALL);
        const GLsizei count = static_cast<GLsizei>(entry.second->size());
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, count));
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, count));
        addGeode(getFirstGroup(), getSecondGroup(), entry.first, geometry.get());
    }
}
