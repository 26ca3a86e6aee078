// -*- c++ -*-
#ifndef ZELK_DISPLAY_PICKSHAPE
#define ZELK_DISPLAY_PICKSHAPE 1

#include <osg/LineSegment>
#include <osg/Polytope>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <memory>
#include <vector>

/// The shape of one pick: the volume of a rectangle pick and the lines of a click,
/// carried from the viewport to the selection pickers.
class PickShape
{
public:
    PickShape();
    ~PickShape();
    PickShape(const PickShape&) = delete;
    PickShape& operator=(const PickShape&) = delete;

    /// Takes ownership.
    void setPolytope(osg::Polytope* polytope);
    osg::Polytope* getPolytope() const { return _polytope.get(); }
    void addLineSegment(const osg::Vec3f& start, const osg::Vec3f& end);
    std::vector<osg::ref_ptr<osg::LineSegment>> getLineSegments() const { return _segments; }

private:
    std::unique_ptr<osg::Polytope> _polytope;
    std::vector<osg::ref_ptr<osg::LineSegment>> _segments;
};

#endif
