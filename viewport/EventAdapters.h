// -*- c++ -*-
#ifndef ZELK_VIEWPORT_EVENTADAPTERS
#define ZELK_VIEWPORT_EVENTADAPTERS 1

#include <osgGA/GUIActionAdapter>
#include <osgGA/GUIEventAdapter>

/// The event a viewport hands to its camera, filled from FLTK events and from the
/// viewport's own frames.
class FLTKEventAdapter : public osgGA::GUIEventAdapter
{
public:
    FLTKEventAdapter();

    /// The window rectangle 0, 0, width, height, and the input range 0..width, 0..height.
    void setWindowSize(int width, int height);
    /// A RESIZE event; the input range becomes 0..width, 0..height.
    void adaptResize(float time, int x, int y, int width, int height);
    /// PUSH or RELEASE (FLTK event numbers) of the camera mode's button: 1 rotate
    /// (osgGA's left), 2 pan (middle), 3 zoom (right).
    void adaptButton(float time, int mode, int event, int x, int y);
    void adaptDrag(float time, int x, int y);
    void adaptFrame(float time);

protected:
    ~FLTKEventAdapter() override;
};

/// Records what the camera asks of its host; the viewport honours the requests.
class FLTKActionAdapter : public osgGA::GUIActionAdapter
{
public:
    FLTKActionAdapter();
    ~FLTKActionAdapter() override;

    void requestRedraw() override { redrawRequested = true; }
    void requestContinuousUpdate(bool needed = true) override { continuousUpdate = needed; }
    void requestWarpPointer(float x, float y) override
    {
        warpX = x;
        warpY = y;
        warpRequested = true;
    }
    void clearWarpRequest() { warpRequested = false; }

    bool redrawRequested = false;
    bool continuousUpdate = false;
    bool warpRequested = false;
    float warpX = -1.0f;
    float warpY = -1.0f;
};

#endif
