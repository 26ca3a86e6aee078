// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTCAMERA
#define ZELK_VIEWPORT_VIEWPORTCAMERA 1

#include <viewport/EventAdapters.h>

#include <osg/Timer>
#include <osg/ref_ptr>

#include <cstdint>

class Viewport;

/// What a viewport's orbit camera is fed with and answers: the toolkit's events as
/// the manipulator reads them, the requests it makes back (redraw, pointer warp),
/// the projection and the clock of the pane's frames and drags.
class ViewportCamera
{
public:
    explicit ViewportCamera(Viewport& view);
    ViewportCamera(const ViewportCamera&) = delete;
    ViewportCamera& operator=(const ViewportCamera&) = delete;

    /// Seconds since the viewport was made.
    double getElapsedTime() const;
    /// Carries out what the manipulator asked for while it handled an event.
    void processActionRequests();
    /// 0 orthographic, 1 perspective.
    void setProjectionMode(int mode);
    int getProjectionMode() const { return projectionMode; }
    bool isOrthographic() const { return orthographic; }

    osg::ref_ptr<FLTKEventAdapter> eventAdapter;
    FLTKActionAdapter actionAdapter;

private:
    Viewport& view;
    bool orthographic = false;
    int32_t projectionMode = 1;
    osg::Timer timer;
    osg::Timer_t startTick;
};

#endif
