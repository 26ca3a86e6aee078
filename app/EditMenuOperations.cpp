// Edit menu operations that act on the hierarchy: deleting the selection and
// shifting the selected records among their siblings.
#include <app/EditActions.h>
#include <app/HierarchyScriptHooks.h>
#include <app/Gui.h>
#include <app/Model.h>

#include <tools/DeleteTool.h>

#include <tree/Shift.h>
#include <tree/TreeView.h>

void EditActions::deleteSelection()
{
    Model* model = gui.getCurrentModel();
    if (!model) return;
    {
        // Never the model's tool: the current tool stays, and the refusal of geometry
        // tools on external records does not apply (the tool skips those itself).
        DeleteTool tool;
        tool.setModel(model);
        if (tool.canApply()) tool.run();
    }
    // A current parent that went with the selection gives way to the header.
    model->checkCurrentParent();
}

bool EditActions::shift(int delta)
{
    Model* model = gui.getCurrentModel();
    if (!model || !ShiftRecords::shift(model, delta)) return false;
    if (TreeView* view = model->getTreeView()) view->rebuild();
    return true;
}

void EditActions::shiftFarLeft() { shift(ShiftRecords::FAR_LEFT); }
void EditActions::shiftLeft() { shift(ShiftRecords::LEFT); }
void EditActions::shiftRight() { shift(ShiftRecords::RIGHT); }
void EditActions::shiftFarRight() { shift(ShiftRecords::FAR_RIGHT); }

// ------------------------------------------------------------ for scripts

void HierarchyScriptHooks::cut() { edit.cut(); }
void HierarchyScriptHooks::copy() { edit.copy(); }
void HierarchyScriptHooks::paste() { edit.paste(); }
void HierarchyScriptHooks::deleteSelection() { edit.deleteSelection(); }

void HierarchyScriptHooks::setParent()
{
    if (Model* model = gui.getCurrentModel()) model->setParent();
}

void HierarchyScriptHooks::changeParent() { edit.changeParent(); }
bool HierarchyScriptHooks::shift(int delta) { return edit.shift(delta); }
