#include <display/VertexReferences.h>

#include <display/FaceDisplayClasses.h>

#include <osg/Array>
#include <osg/Geometry>
#include <osgSim/LightPointNode>
#include <osgSim/Sector>

#include <iostream>

OsgVertex::OsgVertex() : _index(-1) {}
OsgVertex::~OsgVertex() = default;

void OsgVertex::setPolygon(ZelkPolygon* polygon)
{
    if (_lightPointNode.valid())
    {
        std::cerr << "Can't apply a ZelkPolygon to a vertex that already contains a light point." << std::endl;
        return;
    }
    _polygon = polygon;
}

void OsgVertex::setLightPointNode(osgSim::LightPointNode* node)
{
    if (_polygon.valid())
    {
        std::cerr << "Can't apply a light point to a vertex that already contains a ZelkPolygon." << std::endl;
        return;
    }
    _lightPointNode = node;
}

namespace {

const osg::Vec3Array* polygonVertices(const ZelkPolygon* polygon)
{
    const osg::Geometry* geometry = polygon ? polygon->getGeometry() : nullptr;
    return geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
}

} // namespace

bool OsgVertex::isValid() const { return isValid(_polygon.get(), _lightPointNode.get(), _index); }

osg::Vec3d OsgVertex::getPosition() const { return getPosition(_polygon.get(), _lightPointNode.get(), _index); }

osg::Vec3f OsgVertex::getNormal() const { return getNormal(_polygon.get(), _lightPointNode.get(), _index); }

osg::Node* OsgVertex::getParentNode() const { return getParentNode(_polygon.get(), _lightPointNode.get()); }

bool OsgVertex::isValid(const ZelkPolygon* polygon, const osgSim::LightPointNode* node, int index)
{
    if (index < 0) return false;
    if (polygon)
    {
        const osg::Vec3Array* vertices = polygonVertices(polygon);
        return vertices && vertices->size() > static_cast<size_t>(index);
    }
    return node && node->getNumLightPoints() > static_cast<unsigned>(index);
}

osg::Vec3d OsgVertex::getPosition(const ZelkPolygon* polygon, const osgSim::LightPointNode* node, int index)
{
    if (!isValid(polygon, node, index)) return osg::Vec3d();
    if (polygon) return osg::Vec3d((*polygonVertices(polygon))[index]);
    return osg::Vec3d(node->getLightPoint(index)._position);
}

osg::Vec3f OsgVertex::getNormal(const ZelkPolygon* polygon, const osgSim::LightPointNode* node, int index)
{
    if (!isValid(polygon, node, index)) return osg::Vec3f();
    if (!polygon)
    {
        const auto* sector = dynamic_cast<const osgSim::DirectionalSector*>(node->getLightPoint(index)._sector.get());
        return sector ? sector->getDirection() : osg::Vec3f();
    }
    const osg::Geometry* geometry = polygon->getGeometry();
    return normalAt(geometry->getNormalArray(), static_cast<size_t>(index));
}

osg::Node* OsgVertex::getParentNode(const ZelkPolygon* polygon, osgSim::LightPointNode* node)
{
    if (polygon)
    {
        osg::Geometry* geometry = polygon->getGeometry();
        if (geometry && geometry->getNumParents() > 0) return geometry->getParent(0);
    }
    return node;
}

const void* OsgVertex::getKey() const
{
    return _polygon.valid() ? static_cast<const void*>(_polygon.get()) : static_cast<const void*>(_lightPointNode.get());
}

bool OsgVertex::operator==(const OsgVertex& other) const
{
    if (_polygon != other._polygon || _lightPointNode != other._lightPointNode || _index != other._index)
        return false;
    return !_polygon.valid() || _polygon->getGeometry() == other._polygon->getGeometry();
}

bool OsgVertex::operator<(const OsgVertex& other) const
{
    const void* a = getKey();
    const void* b = other.getKey();
    if (a != b) return std::less<const void*>()(a, b);
    return _index < other._index;
}

OsgEdge::OsgEdge(OsgVertex* first, OsgVertex* second) : _first(first), _second(second) {}
OsgEdge::~OsgEdge() = default;

bool OsgEdge::operator<(const OsgEdge& other) const
{
    if (!_first || !_second || !other._first || !other._second) return false;
    if (*_first < *other._first) return true;
    if (!(*_first == *other._first)) return false;
    return *_second < *other._second;
}
