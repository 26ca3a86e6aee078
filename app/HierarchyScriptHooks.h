// -*- c++ -*-
#ifndef ZELK_APP_HIERARCHYSCRIPTHOOKS
#define ZELK_APP_HIERARCHYSCRIPTHOOKS 1

#include <scripting/HierarchyHooks.h>

class EditActions;
class Gui;

/// The Edit menu's clipboard and hierarchy entry points, as scripts run them.
/// Installed with the controller.
class HierarchyScriptHooks : public zelk::HierarchyHooks
{
public:
    HierarchyScriptHooks(Gui& gui, EditActions& edit) : gui(gui), edit(edit) {}
    void cut() override;
    void copy() override;
    void paste() override;
    void deleteSelection() override;
    void setParent() override;
    void changeParent() override;
    bool shift(int delta) override;

private:
    Gui& gui;
    EditActions& edit;
};

#endif
