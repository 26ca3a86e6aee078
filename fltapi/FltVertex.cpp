#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

// ---------------------------------------------------------------------------
// FltVertex

FltVertex::FltVertex() : _record(nullptr), _index(-1) {}

FltVertex::~FltVertex() = default;

void FltVertex::set(fltapi::VertexListRecord* record, const int& index)
{
    _record = record;
    _index = index;
    updateName();
}

void FltVertex::updateName()
{
    const fltapi::PrimNodeRecord* owner = _record ? _record->getParent() : nullptr;
    if (!owner)
    {
        _name.clear();
        return;
    }
    _name = owner->getName() + "/V" + (_index >= 0 ? std::to_string(_index) : std::string());
}

bool FltVertex::isValid() const { return _record && _index >= 0 && _index < _record->getNumVertices(); }

fltapi::Record* FltVertex::getVertexRecord() const { return _record ? _record->getVertex(_index) : nullptr; }

osg::Vec3d FltVertex::getCoordinate() const { return fltapi::getVertexCoordinates(getVertexRecord()); }

bool FltVertex::getCoordinate(double& x, double& y, double& z) const
{
    const fltapi::Record* vertex = getVertexRecord();
    if (!vertex) return false;
    const osg::Vec3d c = fltapi::getVertexCoordinates(vertex);
    x = c.x();
    y = c.y();
    z = c.z();
    return true;
}

bool FltVertex::setCoordinate(const osg::Vec3d& c)
{
    fltapi::Record* vertex = getVertexRecord();
    if (!vertex) return false;
    fltapi::setVertexCoordinates(vertex, c);
    return true;
}

bool FltVertex::setCoordinate(const double& x, const double& y, const double& z)
{
    return setCoordinate(osg::Vec3d(x, y, z));
}

bool FltVertex::getTextureCoordinate(osg::Vec2f& uv, unsigned layer) const
{
    if (layer == 0)
    {
        const fltapi::Record* vertex = getVertexRecord();
        if (const auto* t = dynamic_cast<const fltapi::TextureVertexRecord*>(vertex)) uv = t->getUv();
        else if (const auto* nt = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(vertex)) uv = nt->getUv();
        else return false;
        return true;
    }
    const fltapi::FaceRecord* face = _record ? dynamic_cast<const fltapi::FaceRecord*>(_record->getParent()) : nullptr;
    if (!face || _index < 0) return false;
    const std::vector<osg::Vec2f> uvs = face->getLayerUvs(static_cast<int>(layer));
    if (static_cast<size_t>(_index) >= uvs.size()) return false;
    uv = uvs[static_cast<size_t>(_index)];
    return true;
}

void FltVertex::setTextureCoordinate(const osg::Vec2f& uv, unsigned layer)
{
    if (layer == 0)
    {
        fltapi::Record* vertex = getVertexRecord();
        if (auto* t = dynamic_cast<fltapi::TextureVertexRecord*>(vertex)) t->setUv(uv);
        else if (auto* nt = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex)) nt->setUv(uv);
        return;
    }
    fltapi::FaceRecord* face = _record ? dynamic_cast<fltapi::FaceRecord*>(_record->getParent()) : nullptr;
    if (!face || _index < 0 || _index >= _record->getNumVertices()) return;
    std::vector<osg::Vec2f> uvs = face->getLayerUvs(static_cast<int>(layer));
    uvs.resize(static_cast<size_t>(_record->getNumVertices()));
    uvs[static_cast<size_t>(_index)] = uv;
    face->setLayerUvs(static_cast<int>(layer), uvs);
}

bool FltVertex::operator!=(const FltVertex& other) const
{
    return _record != other._record || _index != other._index;
}

bool FltVertex::operator<(const FltVertex& other) const
{
    return isBefore(_record, _index, other._record, other._index);
}

bool FltVertex::isBefore(const fltapi::VertexListRecord* list, int index, const fltapi::VertexListRecord* otherList,
                         int otherIndex)
{
    if (!list || !otherList)
    {
        if (list != otherList) return !list;
        return index < otherIndex;
    }
    if (list->getId() != otherList->getId()) return list->getId() < otherList->getId();
    return list == otherList && index < otherIndex;
}

// ---------------------------------------------------------------------------
// FltEdge

namespace {
bool sameVertex(const FltVertex* a, const FltVertex* b)
{
    return a && b && !(*a != *b);
}

// A missing vertex comes first.
bool vertexLess(const FltVertex* a, const FltVertex* b)
{
    if (!a || !b) return !a && b;
    return *a < *b;
}
} // namespace

FltEdge::FltEdge() = default;

FltEdge::FltEdge(FltVertex* first, FltVertex* second) : _first(first), _second(second) { updateName(); }

FltEdge::~FltEdge() = default;

void FltEdge::setFirst(FltVertex* vertex)
{
    _first = vertex;
    updateName();
}

void FltEdge::setSecond(FltVertex* vertex)
{
    _second = vertex;
    updateName();
}

void FltEdge::updateName()
{
    if (!_first || !_second) return;
    fltapi::VertexListRecord* list = _first->getRecord();
    const fltapi::PrimNodeRecord* owner = list ? list->getParent() : nullptr;
    if (!owner)
    {
        _name.clear();
        return;
    }
    const int i1 = list->indexOf(_first->getVertexRecord());
    const int i2 = list->indexOf(_second->getVertexRecord());
    const int last = list->getNumVertices() - 1;
    int edge = -1;
    if (i1 >= 0 && i2 >= 0 && (i2 == i1 + 1 || i2 == 0 || i1 == last)) edge = i1;
    _name = owner->getName() + "/E" + (edge >= 0 ? std::to_string(edge) : std::string());
}

bool FltEdge::operator!=(const FltEdge& other) const
{
    if (!_first || !_second || !other._first || !other._second) return true;
    const bool same = sameVertex(_first.get(), other._first.get()) && sameVertex(_second.get(), other._second.get());
    const bool swapped = sameVertex(_first.get(), other._second.get()) && sameVertex(_second.get(), other._first.get());
    return !(same || swapped);
}

bool FltEdge::operator<(const FltEdge& other) const
{
    if (vertexLess(_first.get(), other._first.get())) return true;
    if (vertexLess(other._first.get(), _first.get())) return false;
    return vertexLess(_second.get(), other._second.get());
}

// ---------------------------------------------------------------------------

bool FltEdgeLess::operator()(const FltEdge* a, const FltEdge* b) const
{
    if (!a || !b || !a->getFirst() || !a->getSecond() || !b->getFirst() || !b->getSecond()) return false;
    const FltVertex& a1 = *a->getFirst();
    const FltVertex& b1 = *b->getFirst();
    if (a1 < b1) return true;
    if (b1 < a1 || a1.getRecord() != b1.getRecord()) return false;
    return *a->getSecond() < *b->getSecond();
}
