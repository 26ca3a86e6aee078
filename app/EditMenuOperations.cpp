// Edit menu operations that act on the hierarchy: shifting the selected records among
// their siblings. Deleting waits for the editing tools.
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

void Gui::deleteSelection() { notAvailable("Delete"); }

namespace {
void shiftSelection(Model* model, int delta)
{
    if (model && ShiftRecords::shift(model, delta))
        if (TreeView* view = model->getTreeView()) view->rebuild();
}
} // namespace

void Gui::shiftFarLeft() { shiftSelection(currentModel, ShiftRecords::FAR_LEFT); }
void Gui::shiftLeft() { shiftSelection(currentModel, ShiftRecords::LEFT); }
void Gui::shiftRight() { shiftSelection(currentModel, ShiftRecords::RIGHT); }
void Gui::shiftFarRight() { shiftSelection(currentModel, ShiftRecords::FAR_RIGHT); }
