// -*- c++ -*-
#ifndef ZELK_APP_GUITOOLHOST
#define ZELK_APP_GUITOOLHOST 1

#include <framework/ToolHost.h>

class Gui;
class MainWindowController;

/// What tools ask of the main window: its tool panel area, ending the current tool,
/// and tool buttons and menu items that follow the tool table.
class GuiToolHost : public zelk::ToolHost
{
public:
    GuiToolHost(Gui& gui, MainWindowController& window) : gui(gui), window(window) {}
    Fl_Group* getToolPanel() override;
    void endTool() override;
    void toolsChanged() override;
    void setEdgePicking(bool on) override;

private:
    Gui& gui;
    MainWindowController& window;
};

#endif
