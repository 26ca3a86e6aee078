// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTINPUT
#define ZELK_VIEWPORT_VIEWPORTINPUT 1

#include <osg/Referenced>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/observer_ptr>

#include <cstdint>

class Selection;
class Viewport;

/// A viewport's mouse and keys: camera drags and wheel zoom, click and rubber-band
/// selection, tool points with snapping and pivot moves, gadget hover and drags, and
/// the grid set up by picked points.
class ViewportInput
{
public:
    explicit ViewportInput(Viewport& view) : view(view) {}
    ~ViewportInput();
    ViewportInput(const ViewportInput&) = delete;
    ViewportInput& operator=(const ViewportInput&) = delete;

    /// The viewport's `handle`.
    int handle(int event);
    int handleButton(int button, int event, int x, int y, bool doubleClick);
    int handleDrag(int state, int x, int y);
    int handleMove(int x, int y);
    void handleMiddleButton(int event, int x, int y);
    int handleKey(int key);
    void handleWheel(int dy);
    void pickToolPoint(const osg::Vec3d* point, const osg::Vec2f* window);
    void dragToolPoint(const osg::Vec3d* point, const osg::Vec2f* window);
    void setPivotToPicked(Selection* picked);
    void translateGridOrigin(const osg::Vec3f& p);
    void alignGridStep(const osg::Vec3f& p);
    void discardRubberBand();
    /// Starts picking points for the grid (three to align it, or one new origin), or
    /// cancels that picking when it is pending.
    void startGridPick(bool align);
    /// Forgets the gadgets under the mouse and being dragged (another tool came).
    void forgetGadgets();

    /// The rubber band's corners (y upward), null when there is none.
    const float* getRubberStart() const { return rubberStart; }
    const float* getRubberEnd() const { return rubberEnd; }

    /// The step of the three-point grid alignment (0: none), or a new origin pending.
    int16_t gridAlignStep = 0;
    bool gridTranslatePending = false;
    bool gridSnap = false;

private:
    void rightButton(int event, int x, int y);
    int chooseCameraMode() const;
    void feedCamera();
    /// The tool point of a middle press, release or drag without Shift; false when there is none.
    bool toolPointOnLine(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint, osg::Vec3d& point, bool& hit);
    void releaseLeft(int x, int y, bool doubleClick);
    /// The nearest point of the model on the segment that is not selected; the
    /// largest double when nothing was hit.
    double pickPointOnGeometry(const osg::Vec3f& start, const osg::Vec3f& end, osg::Vec3d& point);
    /// Ctrl with a tool point: the pivot goes to the point, or with Shift to the
    /// element under the window point; mode 1 records the change.
    void movePivot(const osg::Vec3d* point, const osg::Vec2f* window, int mode);

    Viewport& view;
    float* rubberStart = nullptr;
    float* rubberEnd = nullptr;
    double snapRadius = 0.0;
    osg::Vec3d snapCentre;
    bool snapValid = false;
    osg::Vec3f lastPickPoint;
    osg::Vec2f lastWindowPoint;
    int32_t cameraDragMode = 3;
    bool toolPickStarted = false;
    int32_t lastEventNumber = -1;
    osg::observer_ptr<osg::Referenced> activeGadget;
    osg::observer_ptr<osg::Referenced> hoveredGadget;
    /// FLTK's number of the event being handled, for the tool point's repeat test.
    int currentEvent = 0;
};

#endif
