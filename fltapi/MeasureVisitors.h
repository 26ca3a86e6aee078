// -*- c++ -*-
#ifndef FLTAPI_MEASUREVISITORS
#define FLTAPI_MEASUREVISITORS 1

#include <fltapi/RecordVisitor.h>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <cstdint>

namespace fltapi {
/// Whether `matrix` is the identity bit for bit (no negative zeros): its product then
/// gives a finite point plus zero (a negative zero comes out positive) and nothing
/// that grows a box for a point with an infinite or undefined coordinate.
bool isExactIdentity(const osg::Matrixd& matrix);
} // namespace fltapi

/// The axis-aligned box of every vertex of the vertex lists below the visited
/// record, under the Matrix records and DOF transformations of the nodes above
/// them (not below a group that replicates, nor of faces and light points), and
/// only through the children that a switch's current mask shows.
/// An empty box keeps `min` at the largest double and `max` at its negative.
class FltBoundingSphereVisitor : public fltapi::RecordVisitor
{
public:
    struct BoundingSphere
    {
        double radius;
        double x, y, z;
    };

    /// An instance definition counts at every reference.
    FltBoundingSphereVisitor();
    /// Starts under `start`; an instance definition counts once.
    explicit FltBoundingSphereVisitor(const osg::Matrixd& start);

    void apply(fltapi::SwitchRecord& record) override;
    void apply(fltapi::VertexListRecord& record) override;
    void apply(fltapi::DofRecord& record) override;
    void apply(fltapi::LodRecord& record) override;
    void apply(fltapi::PrimNodeRecord& record) override;
    using fltapi::RecordVisitor::apply;

    void setMatrix(const osg::Matrixd& matrix) { _matrix = matrix; }
    /// Half the box's diagonal around its centre; an infinite radius for an empty box.
    BoundingSphere getBoundingSphere() const;

    osg::Vec3d min;
    osg::Vec3d max;

private:
    /// The handling of every primary record, which the switch also gives its shown children.
    void applyNode(fltapi::PrimNodeRecord& record);

    osg::Matrixd _matrix;
};

/// Counts the records below the visited one: vertex references of the vertex lists
/// (a shared vertex once per list), faces, objects, groups, LODs, switches, DOFs,
/// light points, light point systems and external references. Unless it only
/// counts, it also measures the box of the vertices under the Matrix records and
/// DOF transformations below the visited record, and the areas of the faces.
/// Enters external references.
class GatherStatisticsVisitor : public fltapi::RecordVisitor
{
public:
    explicit GatherStatisticsVisitor(const bool& countOnly);

    void apply(fltapi::VertexListRecord& record) override;
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::DofRecord& record) override;
    void apply(fltapi::PrimNodeRecord& record) override;
    using fltapi::RecordVisitor::apply;

    const osg::Vec3d& getMin() const { return _min; }
    const osg::Vec3d& getMax() const { return _max; }
    /// Polygon areas under the transformations (as stored: the smallest starts at the
    /// largest double and the largest at its negative until a face was measured).
    double getTotalArea() const { return _totalArea; }
    double getMinArea() const { return _minArea; }
    double getMaxArea() const { return _maxArea; }

    int32_t vertices = 0;
    int32_t polygons = 0;
    int32_t objects = 0;
    int32_t groups = 0;
    int32_t lods = 0;
    int32_t switches = 0;
    int32_t dofs = 0;
    int32_t lightPoints = 0;
    int32_t lightPointSystems = 0;
    int32_t externals = 0;

private:
    /// Counts the node by its opcode and walks its children under its Matrix records.
    void applyNode(fltapi::PrimNodeRecord& record);

    bool _countOnly;
    osg::Vec3d _min;
    osg::Vec3d _max;
    osg::Matrixd _matrix;
    double _totalArea = 0.0;
    double _minArea;
    double _maxArea;
};

#endif
