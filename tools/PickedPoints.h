// -*- c++ -*-
#ifndef ZELK_TOOLS_PICKEDPOINTS
#define ZELK_TOOLS_PICKEDPOINTS 1

#include <osg/Array>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/ref_ptr>

#include <vector>

/// The points that the polygon and light point tools collect with the middle mouse
/// button, and their preview: dots (and for an outline a dashed open line) drawn
/// over the model whatever its depth. The point list is what a creation uses; the
/// preview follows a drag at once, the list takes the released point.
class PickedPoints
{
public:
    /// `outline`: a dashed line joins the dots.
    explicit PickedPoints(bool outline);
    ~PickedPoints();
    PickedPoints(const PickedPoints&) = delete;
    PickedPoints& operator=(const PickedPoints&) = delete;

    /// A pick at a press appends a point that the following drag moves; a pick at a
    /// release (`provisional`) replaces the last point by the released one. The
    /// preview goes under `root` when there is none yet (null: points only).
    void pick(const osg::Vec3d& point, bool provisional, osg::Group* root);
    /// Moves the dragged dot of the preview; after a press that gave no point, a new
    /// dot at the last one moved by `delta` (the list takes it too).
    void drag(const osg::Vec3d& delta, bool provisional);
    /// Drops the last point; false when there was none.
    bool removeLast();
    /// Forgets the points and takes the preview away.
    void clear();

    const std::vector<osg::Vec3d>& getPoints() const { return points; }
    void setPoints(const std::vector<osg::Vec3d>& list) { points = list; }
    /// The preview's root, null while there is none.
    osg::Group* getPreview() const { return preview.get(); }
    /// The dots as shown.
    const osg::Vec3Array* getShown() const { return shown.get(); }

private:
    void build(osg::Group* root);
    void appendShown(const osg::Vec3f& point, bool provisional);
    void refresh();

    bool outline;
    std::vector<osg::Vec3d> points;
    osg::ref_ptr<osg::Group> preview;
    osg::ref_ptr<osg::Group> parentOfPreview;
    osg::ref_ptr<osg::Geometry> geometry;
    osg::ref_ptr<osg::Vec3Array> shown;
    /// The dot a drag moves; -1: the next drag appends one.
    int dragIndex = -1;
};

#endif
