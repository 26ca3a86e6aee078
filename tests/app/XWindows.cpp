// xwindows list | close <window id>: lists the mapped top-level windows of the X
// display ("id pid width height title" a line, pid 0 when the window names none) or asks one to close as its title bar's
// close button would (WM_DELETE_WINDOW). For tests that drive the program from outside.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void list(Display* display)
{
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (!XFetchName(display, children[i], &name) || !name) continue;
        std::printf("%lu %lu %d %d %s\n", static_cast<unsigned long>(children[i]), windowPid(display, children[i]),
                    attributes.width, attributes.height, name);
        XFree(name);
    }
    if (children) XFree(children);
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
    int status = 0;
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) list(display);
    else if (argc == 3 && std::strcmp(argv[1], "close") == 0) close(display, std::strtoul(argv[2], nullptr, 10));
    else status = 2;
    XCloseDisplay(display);
    return status;
}
