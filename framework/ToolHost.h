// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_TOOLHOST
#define ZELK_FRAMEWORK_TOOLHOST 1

class Fl_Group;
class Fl_Window;

namespace zelk {

/// What tools and the tool table need of the application: the area their panels go
/// into, ending the current tool, and keeping the tool buttons and menu items in step
/// with the table. The application installs its own at start-up; every method must
/// be answered (the defaults fail loudly).
class ToolHost
{
public:
    virtual ~ToolHost();

    /// The area of the main window where tool panels go, or null without a main window.
    virtual Fl_Group* getToolPanel();
    /// Ends the current document's tool and releases the tool buttons.
    virtual void endTool();
    /// A tool's factory came or went: its button and menu item follow.
    virtual void toolsChanged();
    /// Starts or ends edge picking in every viewport of the current document: a left
    /// click there then hands the picked edge's vector to the current tool.
    virtual void setEdgePicking(bool on);
};

/// The installed host; never null.
ToolHost& toolHost();
/// Installs `host` (not owned); null restores the default.
void installToolHost(ToolHost* host);

/// Fits a tool's window into the tool panel and adds it there, shown when `show` is
/// set; nothing without a panel.
void placeInToolPanel(Fl_Window* window, bool show);
/// Takes a tool's window out of the group that holds it, hides it and redraws the
/// main window; nothing when no group holds it.
void takeOutOfToolPanel(Fl_Window* window);

} // namespace zelk

#endif
