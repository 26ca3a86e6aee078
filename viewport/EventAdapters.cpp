#include <viewport/EventAdapters.h>

#include <FL/Enumerations.H>

FLTKEventAdapter::FLTKEventAdapter()
{
    setEventType(NONE);
    setKey(-1);
    setButton(-1);
    setX(-1.0f);
    setY(-1.0f);
    setButtonMask(0);
    setTime(0.0);
}

FLTKEventAdapter::~FLTKEventAdapter() = default;

void FLTKEventAdapter::setWindowSize(int width, int height)
{
    setWindowRectangle(0, 0, width, height, true);
    // The camera's normalised cursor runs from -1 to +1 across the whole window.
    setInputRange(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
}

void FLTKEventAdapter::adaptResize(float time, int, int, int width, int height)
{
    setWindowSize(width, height);
    setEventType(RESIZE);
    setTime(time);
}

void FLTKEventAdapter::adaptButton(float time, int mode, int event, int x, int y)
{
    int button = LEFT_MOUSE_BUTTON;
    if (mode == 2) button = MIDDLE_MOUSE_BUTTON;
    else if (mode == 3) button = RIGHT_MOUSE_BUTTON;
    setTime(time);
    setButton(button);
    setX(static_cast<float>(x));
    setY(static_cast<float>(y));
    if (event == FL_PUSH)
    {
        setEventType(PUSH);
        setButtonMask(getButtonMask() | button);
    }
    else
    {
        setEventType(RELEASE);
        setButtonMask(getButtonMask() & ~button);
    }
}

void FLTKEventAdapter::adaptDrag(float time, int x, int y)
{
    setEventType(DRAG);
    setTime(time);
    setX(static_cast<float>(x));
    setY(static_cast<float>(y));
}

void FLTKEventAdapter::adaptFrame(float time)
{
    setEventType(FRAME);
    setTime(time);
}

FLTKActionAdapter::FLTKActionAdapter() = default;
FLTKActionAdapter::~FLTKActionAdapter() = default;
