// -*- c++ -*-
#ifndef ZELK_PLUGINS_SMOOTHINGVISITOR
#define ZELK_PLUGINS_SMOOTHINGVISITOR 1

#include <osgUtil/SmoothingVisitor>

namespace zelk {

/// Gives smooth normals only to geometries that have no `osg::Vec3Array` of
/// normals, so geometry that carries its own normals keeps them.
class SmoothingVisitor : public osgUtil::SmoothingVisitor
{
public:
    void apply(osg::Geode& geode) override;
    /// Geometry placed directly under a group.
    void apply(osg::Geometry& geometry) override;
};

} // namespace zelk

#endif
