#include <display/PickShape.h>

PickShape::PickShape() = default;
PickShape::~PickShape() = default;

void PickShape::setPolytope(osg::Polytope* polytope) { _polytope.reset(polytope); }

void PickShape::addLineSegment(const osg::Vec3f& start, const osg::Vec3f& end)
{
    _segments.push_back(new osg::LineSegment(osg::Vec3d(start), osg::Vec3d(end)));
}
