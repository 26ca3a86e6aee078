#include <framework/WindowPlacement.h>

#include <framework/FrameworkHooks.h>

#include <FL/Fl_Window.H>

namespace zelk {

void centreOnMainWindow(Fl_Window* window)
{
    int x = 0, y = 0, width = 0, height = 0;
    bool maximised = false;
    if (window && frameworkHooks().getMainWindowState(x, y, width, height, maximised))
        window->position(x + width / 2 - window->w() / 2, y + height / 2 - window->h() / 2);
}

} // namespace zelk
