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
    window.releaseToolButtons();
    MainWindowUi* ui = window.getUi();
    if (ZelkButton* button = ui ? ui->toolButton("AttributeTool") : nullptr) button->value(1);
    gui.setTool(tool.release());
}
