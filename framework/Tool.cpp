#include <framework/Tool.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

ToolGizmo::~ToolGizmo() = default;

Tool::Tool() = default;

Tool::~Tool()
{
    if (decorationGroup)
        while (decorationGroup->getNumChildren() > 0) decorationGroup->removeChild(0u);
}

void Tool::pickPoint(const osg::Vec3d&) {}
void Tool::dragPoint(const osg::Vec3d&) {}
void Tool::beginDrag2D(const osg::Vec2d&) {}
void Tool::drag2D(const osg::Vec2d&) {}

ToolGizmo* Tool::getToolGizmo() const { return dynamic_cast<ToolGizmo*>(gizmo.get()); }

void Tool::selectionChanged() { updateGizmo(); }

void Tool::updateGizmo()
{
    if (ToolGizmo* handle = getToolGizmo()) handle->update();
}

void Tool::setModel(ModelBase* model_)
{
    model = model_;
    if (model)
    {
        sync = model->getSync();
        selection = model->getSelectionSet();
        if (ToolGizmo* handle = getToolGizmo()) handle->setSelectionList(selection);
    }
    modelChanged();
}

void Tool::redrawViewports()
{
    if (model) model->redrawViewports();
}

void Tool::drawOverlay(osgUtil::SceneView*) {}
void Tool::beforeUndoRedo() {}
void Tool::afterUndoRedo() {}
bool Tool::finish() { return false; }
void Tool::modelChanged() {}
bool Tool::canApply() { return true; }

bool Tool::hasGizmo() const { return getToolGizmo() != nullptr; }

osg::Referenced* Tool::pickGadget(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint, const osg::Vec2f& window)
{
    ToolGizmo* handle = getToolGizmo();
    return handle ? handle->pickGadgetAt(nearPoint, farPoint, window) : nullptr;
}

void Tool::setGadgetHighlighted(osg::Referenced* gadget, bool on)
{
    if (ToolGizmo* handle = getToolGizmo()) handle->highlightGadget(gadget, on);
}

void Tool::pressGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                       const osg::Vec2f& window)
{
    if (ToolGizmo* handle = getToolGizmo()) handle->pressGadget(gadget, nearPoint, farPoint, window);
}

void Tool::dragGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                      const osg::Vec2f& window)
{
    if (ToolGizmo* handle = getToolGizmo()) handle->dragGadget(gadget, nearPoint, farPoint, window);
}

void Tool::releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                         const osg::Vec2f& window)
{
    if (ToolGizmo* handle = getToolGizmo()) handle->releaseGadget(gadget, nearPoint, farPoint, window);
}

bool Tool::plantsOnGeometry() const { return false; }
void Tool::setPickedEdgeVector(const osg::Vec3f&) {}

void Tool::run()
{
    if (running) return;
    // Reset even when an apply unwinds (a script error inside it), so the tool stays usable.
    struct Guard
    {
        bool& flag;
        ~Guard()
        {
            zelk::frameworkHooks().endBusy();
            flag = false;
        }
    };
    running = true;
    zelk::frameworkHooks().beginBusy();
    Guard guard{running};
    apply();
}

void Tool::setDecorationGroup(osg::Group* group)
{
    decorationGroup = group;
    if (decorationGroup && gizmo) decorationGroup->addChild(gizmo.get());
}
