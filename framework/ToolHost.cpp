#include <framework/ToolHost.h>

#include <framework/base/UnansweredHook.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

namespace {
zelk::ToolHost defaultToolHost;
zelk::ToolHost* installedToolHost = &defaultToolHost;
} // namespace

namespace zelk {

ToolHost::~ToolHost() = default;

Fl_Group* ToolHost::getToolPanel() { unansweredHook("ToolHost::getToolPanel"); }
void ToolHost::endTool() { unansweredHook("ToolHost::endTool"); }
void ToolHost::toolsChanged() { unansweredHook("ToolHost::toolsChanged"); }
void ToolHost::setEdgePicking(bool) { unansweredHook("ToolHost::setEdgePicking"); }

ToolHost& toolHost() { return *installedToolHost; }

void installToolHost(ToolHost* host) { installedToolHost = host ? host : &defaultToolHost; }

void placeInToolPanel(Fl_Window* window, bool show)
{
    Fl_Group* panel = window ? toolHost().getToolPanel() : nullptr;
    if (!panel) return;
    window->resize(panel->x(), panel->y(), panel->w(), panel->h());
    panel->add(window);
    if (show) window->show();
    panel->redraw();
}

void takeOutOfToolPanel(Fl_Window* window)
{
    Fl_Group* parent = window ? window->parent() : nullptr;
    if (!parent) return;
    parent->remove(window);
    window->hide();
    if (Fl_Window* top = parent->top_window()) top->redraw();
}

} // namespace zelk
