// Edit menu operations that act on the hierarchy: shifting the selected records among
// their siblings. Deleting waits for the editing tools.
#include <app/EditActions.h>
#include <app/Gui.h>
#include <app/Model.h>

#include <tree/Shift.h>
#include <tree/TreeView.h>


#include <string>

namespace {
void notAvailable(const char* what)
{
    Gui::instance()->info(std::string(what) + " is not available in this build.", false, 0);
}
} // namespace

void EditActions::deleteSelection() { notAvailable("Delete"); }

namespace {
void shiftSelection(Model* model, int delta)
{
    if (model && ShiftRecords::shift(model, delta))
        if (TreeView* view = model->getTreeView()) view->rebuild();
}
} // namespace

void EditActions::shiftFarLeft() { shiftSelection(gui.getCurrentModel(), ShiftRecords::FAR_LEFT); }
void EditActions::shiftLeft() { shiftSelection(gui.getCurrentModel(), ShiftRecords::LEFT); }
void EditActions::shiftRight() { shiftSelection(gui.getCurrentModel(), ShiftRecords::RIGHT); }
void EditActions::shiftFarRight() { shiftSelection(gui.getCurrentModel(), ShiftRecords::FAR_RIGHT); }
