#include <display/ShrinkVisitor.h>

#include <display/FaceDisplayClasses.h>
#include <display/Sync.h>
#include <display/VertexNumber.h>

#include <vector>

ShrinkVisitor::ShrinkVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), _factor(0.1)
{
    // Geometry hidden in some or every viewport is shrunk like the rest.
    setNodeMaskOverride(0xFFFFFFFFu);
}

bool ShrinkVisitor::takeTurn(bool& shrunk) const
{
    if (shrunk ? !(_factor < 0.0) : !(_factor > 0.0)) return false;
    shrunk = _factor > 0.0;
    return true;
}

void ShrinkVisitor::apply(osg::Geode& geode)
{
    if (!_visited.insert(&geode).second) return;
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
    {
        osg::Geometry* geometry = geode.getDrawable(i) ? geode.getDrawable(i)->asGeometry() : nullptr;
        if (!geometry) continue;
        if (auto* label = dynamic_cast<VertexNumber*>(geometry))
        {
            if (label->isShrinkable()) shrinkVertexNumber(label);
            continue;
        }
        // Shrinking may not change the list, but the copy keeps the walk safe if it does.
        if (const ZelkPolygonList* list = ZelkPolygonList::of(geometry))
        {
            const ZelkPolygonList::Polygons polygons = list->polygons();
            for (const auto& polygon : polygons) shrinkPolygon(polygon.get());
        }
    }
}

namespace {

template <class T>
FaceUserData* faceUserData(T& object)
{
    auto* data = dynamic_cast<FaceUserData*>(object.getUserData());
    if (!data)
    {
        data = new FaceUserData;
        object.setUserData(data);
    }
    return data;
}

} // namespace

void ShrinkVisitor::moveRange(osg::Geometry& geometry, unsigned first, unsigned count) const
{
    auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
    if (!vertices) return;
    // A range reaching past the array moves only what is there.
    if (first >= vertices->size()) return;
    if (count > vertices->size() - first) count = static_cast<unsigned>(vertices->size() - first);
    if (count == 0) return;
    osg::Vec3f centre;
    for (unsigned i = first; i < first + count; ++i) centre += (*vertices)[i];
    centre /= static_cast<float>(count);
    const float f = static_cast<float>(_factor);
    for (unsigned i = first; i < first + count; ++i)
    {
        osg::Vec3f& v = (*vertices)[i];
        v = (centre - v) * f + v;
    }
    geometry.dirtyDisplayList();
    vertices->dirty();
    geometry.dirtyBound();
}

void ShrinkVisitor::shrinkPolygon(ZelkPolygon* polygon)
{
    if (!polygon) return;
    FaceUserData* data = faceUserData(*polygon);
    osg::Geometry* geometry = data->geometry.get();
    if (!geometry) return;
    if (!takeTurn(data->shrunk)) return;
    if (polygon->getFirst() < 0 || polygon->getCount() <= 0) return;
    moveRange(*geometry, static_cast<unsigned>(polygon->getFirst()), static_cast<unsigned>(polygon->getCount()));
}

void ShrinkVisitor::shrinkGeometry(osg::Geometry* geometry)
{
    if (!geometry) return;
    FaceUserData* data = faceUserData(*geometry);
    if (!takeTurn(data->shrunk)) return;
    if (const osg::Array* vertices = geometry->getVertexArray())
        moveRange(*geometry, 0, vertices->getNumElements());
}

void ShrinkVisitor::shrinkVertexNumber(VertexNumber* label)
{
    if (!label) return;
    bool shrunk = label->isShrunk();
    if (!takeTurn(shrunk)) return;
    label->setShrunk(shrunk);
    const osg::Vec3f p = label->getPosition();
    const osg::Vec3d& c = label->getCenter();
    osg::Vec3f moved;
    for (int i = 0; i < 3; ++i)
        moved[i] = p[i] + static_cast<float>((c[i] - static_cast<double>(p[i])) * _factor);
    label->setPosition(moved);
    label->dirtyDisplayList();
    label->dirtyBound();
}
