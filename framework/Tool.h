// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_TOOL
#define ZELK_FRAMEWORK_TOOL 1

#include <osg/Group>
#include <osg/Referenced>
#include <osg/Vec2d>
#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

class ModelBase;
class Sync;
class SelectionSet;

namespace osgUtil {
class SceneView;
}

/// What a tool asks of its on-screen handle; the viewport layer's gizmos implement it.
class ToolGizmo
{
public:
    virtual ~ToolGizmo();
    /// Shows or hides and sizes the handle by the selection and the gizmo preferences.
    virtual void update() = 0;
    virtual void setSelectionList(SelectionSet* selection) = 0;

    // The gadgets the viewports hand the mouse to.
    /// The gadget that the mouse line hits (highlighted on hover), or null.
    virtual osg::Referenced* pickGadgetAt(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                                          const osg::Vec2f& window) = 0;
    virtual void highlightGadget(osg::Referenced* gadget, bool on) = 0;
    virtual void pressGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                             const osg::Vec2f& window) = 0;
    virtual void dragGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                            const osg::Vec2f& window) = 0;
    virtual void releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                               const osg::Vec2f& window) = 0;
};

/// Base of every interactive operation. Attached to one model, fed with picked
/// points and drags by the viewports, and applied only through `run`.
class Tool
{
public:
    Tool();
    /// Empties the decoration group, also of what subclasses added.
    virtual ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    virtual void pickPoint(const osg::Vec3d& point);
    /// A 3D drag step; a zero delta after `recordOnNextApply` was set ends the drag.
    virtual void dragPoint(const osg::Vec3d& delta);
    virtual void beginDrag2D(const osg::Vec2d& windowPoint);
    virtual void drag2D(const osg::Vec2d& delta);
    /// Refreshes the gizmo, when there is one.
    virtual void selectionChanged();
    /// The tool's work on the selection; called only through `run`.
    virtual void apply() = 0;
    virtual void setModel(ModelBase* model);
    virtual void redrawViewports();
    /// 2D feedback drawn over a viewport, with depth testing off.
    virtual void drawOverlay(osgUtil::SceneView* sceneView);
    /// Called by the history before an undo or redo runs; empty.
    virtual void beforeUndoRedo();
    virtual void afterUndoRedo();
    /// Ends a multi-step input; true when there was something to finish.
    virtual bool finish();
    virtual void modelChanged();
    virtual bool canApply();

    // What the viewports ask of the tool's gizmo; they go to the gizmo, and a tool
    // without one has no gadgets.
    virtual bool hasGizmo() const;
    /// The gadget of the gizmo that the mouse line hits, or null.
    virtual osg::Referenced* pickGadget(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                                        const osg::Vec2f& window);
    virtual void setGadgetHighlighted(osg::Referenced* gadget, bool on);
    virtual void pressGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                             const osg::Vec2f& window);
    virtual void dragGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                            const osg::Vec2f& window);
    virtual void releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                               const osg::Vec2f& window);
    /// True when the tool drags the selection onto other geometry (the move tool's "Plant").
    virtual bool plantsOnGeometry() const;
    /// An edge picked in a viewport for a vector of the tool's panel.
    virtual void setPickedEdgeVector(const osg::Vec3f& vector);

    /// Shows, hides and sizes the gizmo (if any) by the selection and the preferences.
    void updateGizmo();
    /// The guarded apply: a run that starts while another is in progress returns at once.
    void run();
    void setDecorationGroup(osg::Group* group);

    ModelBase* getModel() const { return model; }
    bool isRunning() const { return running; }

    /// Set by whoever wants the next apply to build and add its command; an apply that records clears it.
    bool recordOnNextApply = false;
    /// Geometry tools are refused while externally referenced geometry is selected.
    bool modifiesGeometry = true;

protected:
    ToolGizmo* getToolGizmo() const;

    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
    osg::ref_ptr<osg::Group> decorationGroup;
    /// The on-screen handle, null for tools without one; it implements `ToolGizmo`.
    osg::ref_ptr<osg::Node> gizmo;

private:
    bool running = false;
};

#endif
