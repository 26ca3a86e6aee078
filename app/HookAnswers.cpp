// What the record library, the display and the selections ask of the application
// about the documents' viewports and display.
#include <app/Gui.h>
#include <app/GuiViewportHooks.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <attributes/AttributeTool.h>

#include <framework/ZelkButton.h>

#include <display/ModUserData.h>
#include <display/UnassociateVisitors.h>

#include <viewport/Viewport.h>

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimNodeRecord.h>

void GuiViewportHooks::startAttributeTool(ModelBase* model)
{
    std::unique_ptr<AttributeTool> tool = AttributeTool::startFor(model);
    if (!tool) return;
    Gui* gui = Gui::instance();
    gui->getWindowController().releaseToolButtons();
    MainWindowUi* ui = gui->getMainWindow();
    if (ZelkButton* button = ui ? ui->toolButton("AttributeTool") : nullptr) button->value(1);
    gui->setTool(tool.release());
}

// ------------------------------------------------------------ what the main window answers

bool Gui::beginBusy() { return windowController.beginBusy(); }
void Gui::endBusy() { windowController.endBusy(); }
void Gui::updateUndoRedo() { windowController.updateUndoRedo(); }
void Gui::applyModeToModels() { windowController.applyModeToModels(); }
void Gui::addRecentFile(const std::string& path) { windowController.addRecentFile(path); }
void Gui::restoreFocus() { windowController.restoreFocus(); }
void Gui::setFocusWindow(Fl_Window* window) { windowController.setFocusWindow(window); }
void Gui::addUndoWindow(Fl_Window* window) { windowController.addUndoWindow(window); }
void Gui::closeScriptEditor() { windowController.closeScriptEditor(); }

bool Gui::getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const
{
    return windowController.getWindowState(x, y, width, height, maximised);
}

void Gui::setMainWindowPlacement(int x, int y, int width, int height)
{
    windowController.setWindowPlacement(x, y, width, height);
}
