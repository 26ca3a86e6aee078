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

std::vector<Viewport*> Gui::currentViewports() const
{
    return onGuiThread() && currentModel ? currentModel->getPanes().getViewports() : std::vector<Viewport*>();
}

unsigned Gui::viewportBit(const Viewport* viewport) const { return viewport ? viewport->getNodeMask() : 0u; }

std::vector<Viewport*> Gui::viewportsOf(const ModelBase* model) const
{
    // A worker building a document's display sees no panes: they belong to the GUI thread.
    const auto* document = onGuiThread() ? dynamic_cast<const Model*>(model) : nullptr;
    return document ? document->getPanes().getViewports() : std::vector<Viewport*>();
}

fltapi::UserData* Gui::createContractedUserData(fltapi::PrimNodeRecord& record)
{
    auto* data = new ModUserData(&record);
    data->setContracted(true);
    return data;
}

void Gui::unassociateExternals(fltapi::PrimNodeRecord& reference)
{
    for (Model* model : modelsOfFile(reference.getFltFile()))
    {
        if (!model->getSync()) continue;
        UnassociateExternalsVisitor visitor(model->getSync());
        reference.accept(visitor);
    }
}

void Gui::updateNormals(ModelBase* model)
{
    if (auto* document = dynamic_cast<Model*>(model)) document->getPanes().updateNormals();
}

void Gui::updateLargeVertices(ModelBase* model)
{
    if (auto* document = dynamic_cast<Model*>(model)) document->getPanes().updateLargeVertices();
}

void GuiViewportHooks::startAttributeTool(ModelBase* model)
{
    std::unique_ptr<AttributeTool> tool = AttributeTool::startFor(model);
    if (!tool) return;
    Gui* gui = Gui::instance();
    gui->releaseToolButtons();
    MainWindowUi* ui = gui->getMainWindow();
    if (ZelkButton* button = ui ? ui->toolButton("AttributeTool") : nullptr) button->value(1);
    gui->setTool(tool.release());
}
