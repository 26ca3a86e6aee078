#include <tools/ToolWindow.h>

#include <framework/FrameworkHooks.h>
#include <framework/ToolHost.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

ToolWindow::~ToolWindow()
{
    zelk::takeOutOfToolPanel(window);
    delete window;
}

void ToolWindow::placeInToolPanel(bool show)
{
    zelk::placeInToolPanel(window, show && !zelk::frameworkHooks().isScriptMode());
}

ToolWindow* ToolWindow::find(Fl_Widget* widget)
{
    for (Fl_Widget* at = widget; at; at = at->parent())
        if (at->as_window() && at->user_data()) return static_cast<ToolWindow*>(at->user_data());
    return nullptr;
}

Fl_Double_Window* ToolWindow::beginWindow(int w, int h, const char* label)
{
    groupOpenBefore = Fl_Group::current();
    Fl_Group::current(nullptr);
    window = new Fl_Double_Window(w, h, label);
    window->user_data(this);
    return window;
}

void ToolWindow::endWindow()
{
    window->end();
    Fl_Group::current(groupOpenBefore);
    groupOpenBefore = nullptr;
}

void ToolWindow::endWindowFilledBy(Fl_Group* outer)
{
    auto* strip = new Fl_Group(0, window->h(), window->w(), 0);
    strip->end();
    outer->resizable(strip);
    outer->end();
    window->resizable(outer);
    endWindow();
}
