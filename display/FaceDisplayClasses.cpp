#include <display/FaceDisplayClasses>

#include <display/Sync>

#include <osg/State>

ZelkGeode::ZelkGeode() { setName("facegeode"); }
ZelkGeode::~ZelkGeode() = default;

namespace {

bool isMarked(const osg::Drawable* drawable)
{
    const auto* data = dynamic_cast<const Sync::FaceUserData*>(drawable->getUserData());
    return data && data->mask == 0;
}

} // namespace

void ZelkGeode::removeMarkedDrawables()
{
    unsigned i = 0;
    while (i < getNumDrawables())
    {
        if (!isMarked(getDrawable(i)))
        {
            ++i;
            continue;
        }
        // The last drawable takes the marked one's place; the marked one then leaves
        // from the end through the group's own removal (parent link, traversal counts).
        const unsigned last = getNumDrawables() - 1;
        if (i != last) std::swap(_children[i], _children[last]);
        removeChildren(last, 1);
    }
    dirtyBound();
}

bool ZelkGeode::markForRemoval(osg::Drawable* drawable)
{
    auto* data = dynamic_cast<Sync::FaceUserData*>(drawable->getUserData());
    if (!data)
    {
        data = new Sync::FaceUserData;
        drawable->setUserData(data);
    }
    data->mask = 0;
    return true;
}

ZelkPolygon::ZelkPolygon(GLenum mode, GLint first, GLsizei count)
    : osg::DrawArrays(mode, first, count), mask(0xFFFFFFFFu), sync(nullptr), deferredList(nullptr), _linked(false)
{
}

ZelkPolygon::ZelkPolygon(const ZelkPolygon& other, const osg::CopyOp& copyop)
    : osg::DrawArrays(other, copyop), mask(other.mask), sync(other.sync), replicas(other.replicas),
      deferredList(nullptr), _faceData(other._faceData), _geometry(other._geometry), _linked(other._linked)
{
}

ZelkPolygon::~ZelkPolygon() = default;

void ZelkPolygon::draw(osg::State& state, bool useVertexBufferObjects) const
{
    if (!sync) return;
    const Sync::ContextMasks& masks = sync->contextMasks();
    if (masks.empty()) return;
    auto it = masks.find(state.getContextID());
    if (it == masks.end() || (it->second & mask) == 0) return;
    osg::DrawArrays::draw(state, useVertexBufferObjects);
}

osg::Geometry* ZelkPolygon::getGeometry() const
{
    if (!_faceData) return _geometry.get();
    const auto* data = dynamic_cast<const Sync::FaceUserData*>(_faceData.get());
    return data ? data->geometry.get() : nullptr;
}

void ZelkPolygon::setGeometry(osg::Geometry* geometry)
{
    if (auto* data = dynamic_cast<Sync::FaceUserData*>(_faceData.get()))
    {
        data->geometry = geometry;
        return;
    }
    _geometry = geometry;
    _linked = true;
}

void ZelkPolygon::setUserData(osg::Referenced* data)
{
    _faceData = data;
    _geometry = nullptr;
    _linked = false;
}

osg::Referenced* ZelkPolygon::getUserData()
{
    return const_cast<osg::Referenced*>(static_cast<const ZelkPolygon*>(this)->getUserData());
}

const osg::Referenced* ZelkPolygon::getUserData() const
{
    if (!_faceData && _linked)
    {
        osg::ref_ptr<Sync::FaceUserData> data = new Sync::FaceUserData;
        data->geometry = _geometry;
        _faceData = data;
    }
    return _faceData.get();
}

MultiTextureLayersVisitor::MultiTextureLayersVisitor(const bool enabled[8], const LayerUnits& units)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), layerUnits(units)
{
    for (int i = 0; i < 8; ++i) layerEnabled[i] = enabled[i];
}

void MultiTextureLayersVisitor::apply(osg::Geode& geode)
{
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
    {
        osg::Geometry* geometry = geode.getDrawable(i)->asGeometry();
        if (!geometry || !geometry->getStateSet()) continue;
        auto it = layerUnits.find(geometry->getStateSet());
        if (it == layerUnits.end()) continue;
        for (unsigned layer = 0; layer < 8 && layer < it->second.size(); ++layer)
        {
            const unsigned unit = it->second[layer];
            if (unit < 8)
                geometry->getStateSet()->setTextureMode(unit, GL_TEXTURE_2D,
                                                        layerEnabled[layer] ? osg::StateAttribute::ON
                                                                            : osg::StateAttribute::OFF);
        }
    }
}
