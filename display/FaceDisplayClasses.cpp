#include <display/FaceDisplayClasses>

#include <display/Sync>

#include <osg/GLExtensions>
#include <osg/Geometry>
#include <osg/State>

#include <typeinfo>
#include <vector>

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

bool ZelkPolygon::isShownIn(unsigned contextId) const
{
    if (!sync) return false;
    const Sync::ContextMasks& masks = sync->contextMasks();
    auto it = masks.find(contextId);
    return it != masks.end() && (it->second & mask) != 0;
}

void ZelkPolygon::draw(osg::State& state, bool useVertexBufferObjects) const
{
    if (isShownIn(state.getContextID())) osg::DrawArrays::draw(state, useVertexBufferObjects);
}

ZelkGeometryDrawCallback::ZelkGeometryDrawCallback() = default;
ZelkGeometryDrawCallback::~ZelkGeometryDrawCallback() = default;

void ZelkGeometryDrawCallback::drawImplementation(osg::RenderInfo& renderInfo, const osg::Drawable* drawable) const
{
    const osg::Geometry* geometry = drawable->asGeometry();
    osg::State& state = *renderInfo.getState();
    const osg::GLExtensions* extensions = state.get<osg::GLExtensions>();
    if (!geometry || !extensions || !extensions->glMultiDrawArrays || state.getAttributeDispatchers().active())
    {
        drawable->drawImplementation(renderInfo);
        return;
    }
    // The vertex array set-up of osg::Geometry::drawImplementation.
    const bool usingVertexBufferObjects =
        state.useVertexBufferObject(geometry->getUseVertexBufferObjects());
    const bool usingVertexArrayObjects =
        usingVertexBufferObjects && state.useVertexArrayObject(geometry->getUseVertexArrayObject());
    state.getCurrentVertexArrayState()->setVertexBufferObjectSupported(usingVertexBufferObjects);
    geometry->drawVertexArraysImplementation(renderInfo);

    // Ranges in drawing order. Triangles and quads that follow one another in the
    // arrays join into one range, as the reader of another program draws them;
    // larger polygons keep their own.
    const unsigned contextId = state.getContextID();
    std::vector<GLenum> modes;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    auto flush = [&] {
        for (size_t begin = 0; begin < modes.size();)
        {
            size_t end = begin + 1;
            while (end < modes.size() && modes[end] == modes[begin]) ++end;
            extensions->glMultiDrawArrays(modes[begin], firsts.data() + begin, counts.data() + begin,
                                          static_cast<GLsizei>(end - begin));
            begin = end;
        }
        modes.clear();
        firsts.clear();
        counts.clear();
    };
    // The context's viewport bits, looked up once for all the polygons of the geometry.
    const Sync* bitsOf = nullptr;
    unsigned bits = 0;
    for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i)
    {
        const osg::PrimitiveSet* set = geometry->getPrimitiveSet(i);
        const auto* polygon =
            typeid(*set) == typeid(ZelkPolygon) ? static_cast<const ZelkPolygon*>(set) : nullptr;
        if (!polygon || polygon->getNumInstances() > 0)
        {
            flush();
            set->draw(state, usingVertexBufferObjects);
            continue;
        }
        if (!polygon->sync) continue;
        if (polygon->sync != bitsOf)
        {
            bitsOf = polygon->sync;
            const Sync::ContextMasks& masks = bitsOf->contextMasks();
            const auto it = masks.find(contextId);
            bits = it == masks.end() ? 0u : it->second;
        }
        if ((bits & polygon->mask) == 0 || polygon->getCount() <= 0) continue;
        GLenum mode = polygon->getMode();
        if (mode == GL_POLYGON && polygon->getCount() == 3) mode = GL_TRIANGLES;
        else if (mode == GL_POLYGON && polygon->getCount() == 4) mode = GL_QUADS;
        const bool joins = (mode == GL_TRIANGLES || mode == GL_QUADS) && !modes.empty() && modes.back() == mode &&
                           firsts.back() + counts.back() == polygon->getFirst();
        if (joins)
        {
            counts.back() += polygon->getCount();
            continue;
        }
        modes.push_back(mode);
        firsts.push_back(polygon->getFirst());
        counts.push_back(polygon->getCount());
    }
    flush();
    if (usingVertexArrayObjects) state.unbindVertexArrayObject();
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
