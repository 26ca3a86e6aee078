// -*- c++ -*-
#ifndef ZELK_APP_GUITOOLHOST
#define ZELK_APP_GUITOOLHOST 1

#include <framework/ToolHost.h>

/// What tools ask of the main window: its tool panel area, ending the current tool,
/// and tool buttons and menu items that follow the tool table.
class GuiToolHost : public zelk::ToolHost
{
public:
    Fl_Group* getToolPanel() override;
    void endTool() override;
    void toolsChanged() override;
    void setEdgePicking(bool on) override;
};

#endif
