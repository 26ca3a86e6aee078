#include <viewport/ViewportCamera.h>
#include <viewport/Viewport.h>

ViewportCamera::ViewportCamera(Viewport& view_) : eventAdapter(new FLTKEventAdapter), view(view_)
{
    actionAdapter.warpX = -1.0f;
    actionAdapter.warpY = -1.0f;
    startTick = timer.tick();
}

double ViewportCamera::getElapsedTime() const
{
    const osg::Timer_t now = timer.tick();
    if (now < startTick) return -timer.delta_s(now, startTick);
    return timer.delta_s(startTick, now);
}

void ViewportCamera::processActionRequests()
{
    if (actionAdapter.redrawRequested && view.getSceneView()->getSceneData()) view.redraw();
    if (actionAdapter.warpRequested) actionAdapter.clearWarpRequest();
}

void ViewportCamera::setProjectionMode(int value)
{
    projectionMode = value;
    if (!view.getSceneView()) return;
    orthographic = value == 0;
    if (ModManipulator* manipulator = view.getManipulator()) manipulator->setOrthographic(orthographic);
}
