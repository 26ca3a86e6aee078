// xwindows list | stacking | close <window id>: lists the mapped titled top-level windows
// of the programs on the X display ("id pid width height title" a line, pid 0 when the
// window names none), lists them bottom to top as they stack, also untitled ones (the
// windows a window manager manages, or the top-level ones without one), or asks one to
// close as its title bar's close button would (WM_DELETE_WINDOW). For tests that drive
// the program from outside.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

unsigned long windowPid(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return pid;
}

/// A window that went while it was looked at is left out, not a failure.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

/// The single window of a window property, or None.
Window windowProperty(Display* display, Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = None;
    const Atom atom = XInternAtom(display, name, True);
    if (atom != None &&
        XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return found;
}

/// The windows of _NET_CLIENT_LIST_STACKING (bottom to top), when a window manager
/// runs: one that has gone leaves the property on the root window behind it.
bool managedStacking(Display* display, std::vector<Window>& windows)
{
    const Window check = windowProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK");
    if (check == None || windowProperty(display, check, "_NET_SUPPORTING_WM_CHECK") != check) return false;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", True);
    if (stacking == None ||
        XGetWindowProperty(display, DefaultRootWindow(display), stacking, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success ||
        !data || format != 32)
    {
        if (data) XFree(data);
        return false;
    }
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
    XFree(data);
    return true;
}

/// The programs' top-level windows, bottom to top: those the window manager manages
/// when one runs (the root's children are then its frames, which name no program),
/// else the root's children.
std::vector<Window> topLevelWindows(Display* display)
{
    std::vector<Window> windows;
    if (managedStacking(display, windows)) return windows;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return windows;
    windows.assign(children, children + count);
    if (children) XFree(children);
    return windows;
}

void list(Display* display)
{
    for (Window window : topLevelWindows(display))
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (!XFetchName(display, window, &name) || !name) continue;
        std::printf("%lu %lu %d %d %s\n", static_cast<unsigned long>(window), windowPid(display, window),
                    attributes.width, attributes.height, name);
        XFree(name);
    }
}

void stacking(Display* display)
{
    for (Window window : topLevelWindows(display))
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        XFetchName(display, window, &name);
        // Helper windows of the toolkit (1 x 1) say nothing.
        if (attributes.width > 1 || attributes.height > 1)
            std::printf("%lu %lu %d %d %s\n", static_cast<unsigned long>(window), windowPid(display, window),
                        attributes.width, attributes.height, name ? name : "");
        if (name) XFree(name);
    }
}

void close(Display* display, Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 77;
    XSetErrorHandler(ignoreErrors);
    int status = 0;
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) list(display);
    else if (argc == 2 && std::strcmp(argv[1], "stacking") == 0) stacking(display);
    else if (argc == 3 && std::strcmp(argv[1], "close") == 0) close(display, std::strtoul(argv[2], nullptr, 10));
    else status = 2;
    XCloseDisplay(display);
    return status;
}
