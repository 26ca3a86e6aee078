// -*- c++ -*-
#ifndef ZELK_VIEWPORT_GRID
#define ZELK_VIEWPORT_GRID 1

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/StateSet>
#include <osg/Vec3d>
#include <osg/Vec4>
#include <osg/ref_ptr>

/// The construction grid: a square field of lines in a plane given by an origin, a
/// point on its first axis and a third point. Every n-th line is thick and the two
/// lines through the origin have their own colour. Changes are not model edits;
/// while the Script Editor records they leave a script-only command in the current
/// model's history. Copies share the scene objects.
class Grid
{
public:
    /// At most this many lines are drawn to each side of the origin along each axis,
    /// whatever the line count says.
    static constexpr int MAX_LINE_COUNT = 1000;

    Grid();
    ~Grid();
    Grid(const Grid&) = default;
    Grid& operator=(const Grid&) = default;

    /// Rebuilds both line geometries from the current values.
    void updateGeometry();
    void show();
    void hide();
    bool isShown() const { return shown; }
    osg::Group* getNode() const { return group.get(); }
    void setNodeMask(unsigned mask) { group->setNodeMask(mask); }

    double getSpacing() const { return spacing; }
    /// Stores a spacing that is finite and above zero (and, with `record`, records it
    /// as the user's change); refuses any other with false, changing nothing.
    bool setSpacing(double value, bool record = true);
    const int& getLineCount() const { return lineCount; }
    void setLineCount(const int& count) { lineCount = count; }
    const int& getThickLineNumber() const { return thickLineNumber; }
    /// Stores values above 0 only.
    void setThickLineNumber(const int& number);
    const osg::Vec4& getColor() const { return color; }
    void setColor(const osg::Vec4& c) { color = c; }
    const osg::Vec4& getAxisColor() const { return axisColor; }
    void setAxisColor(const osg::Vec4& c) { axisColor = c; }
    double getSnapTolerance() const { return snapTolerance; }

    const osg::Vec3d& getOrigin() const { return origin; }
    const osg::Vec3d& getPointOnAxis() const { return pointOnAxis; }
    const osg::Vec3d& getThirdPoint() const { return thirdPoint; }
    /// The plane's unit normal; zero for a degenerate grid.
    osg::Vec3d getNormal() const;
    /// Whether the three points are finite and span a plane (the two axes from the
    /// origin neither vanish nor lie on one line).
    bool spansPlane() const;

    void setXY();
    void setXZ();
    void setYZ();
    void setOrigin(const osg::Vec3d& point, const bool& record);
    void setPointOnAxis(const osg::Vec3d& point, const bool& record);
    /// With `record` (the default) a script-only command is left while recording.
    void setThirdPoint(const osg::Vec3d& point, const bool& record = true);
    void addOffset(const double& offset);

    void setZBuffer();
    void setAlwaysOnTop();
    void setNeverOnTop();

    /// Where the line through p1 and p2 meets the plane; false (out untouched) when parallel.
    bool intersect(const osg::Vec3d& p1, const osg::Vec3d& p2, osg::Vec3d& out) const;
    /// That point moved to the nearest grid crossing; false when it is not close enough.
    bool snap(const osg::Vec3d& p1, const osg::Vec3d& p2, osg::Vec3d& out) const;

    osg::Geometry* getThinGeometry() const { return thinGeometry.get(); }
    osg::Geometry* getThickGeometry() const { return thickGeometry.get(); }
    osg::StateSet* getThinStateSet() const { return thinStateSet.get(); }
    osg::StateSet* getThickStateSet() const { return thickStateSet.get(); }

private:
    void axes(osg::Vec3d& u, osg::Vec3d& v, osg::Vec3d& n) const;
    void setPoints(const osg::Vec3d& o, const osg::Vec3d& a, const osg::Vec3d& t);
    void setDepth(int function, double nearValue, double farValue, int bin);
    void setOriginInternal(const osg::Vec3d& point);

    double spacing = 1.0;
    int lineCount = 20;
    int thickLineNumber = 10;
    double snapTolerance = 0.5;
    bool shown = false;
    osg::Vec3d origin;
    osg::Vec3d pointOnAxis;
    osg::Vec3d thirdPoint;
    osg::Vec4 color;
    osg::Vec4 axisColor;
    osg::ref_ptr<osg::Group> group;
    osg::ref_ptr<osg::Geode> thinGeode;
    osg::ref_ptr<osg::Geode> thickGeode;
    osg::ref_ptr<osg::Geometry> thinGeometry;
    osg::ref_ptr<osg::Geometry> thickGeometry;
    osg::ref_ptr<osg::StateSet> thinStateSet;
    osg::ref_ptr<osg::StateSet> thickStateSet;
};

#endif
