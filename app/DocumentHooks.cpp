// What the record library and the display ask of the application about the open
// documents: their viewports and hierarchy views, external references reloaded or
// dropped, instances, and the timer that checks external files for changes.
#include <app/DocumentHooks.h>
#include <app/Gui.h>
#include <app/LongWorkProgress.h>
#include <app/Model.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>
#include <display/UnassociateVisitors.h>

#include <selection/SelectionSet.h>

#include <tree/TreeView.h>

#include <viewport/Viewport.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>

#include <FL/Fl.H>

#include <osg/FrameStamp>

#include <atomic>

namespace {
/// The external-file check of the record library: handed over from any thread, once
/// for the process (the library's set of open databases outlives a controller).
std::atomic<void (*)()> s_externalTick{nullptr};

TreeView* treeViewOf(ModelBase* model)
{
    auto* document = dynamic_cast<Model*>(model);
    return document ? document->getTreeView() : nullptr;
}
} // namespace

void DocumentHooks::stopTimers() { Fl::remove_timeout(externalCheckTick, this); }

bool DocumentHooks::isClosingModel() const { return documents.isClosingModel(); }

bool DocumentHooks::isSaving() const { return documents.isSaving(); }

void DocumentHooks::rebuildHierarchyView(ModelBase* model)
{
    if (TreeView* view = treeViewOf(model)) view->rebuild();
}

void DocumentHooks::refreshHierarchyViewStates(ModelBase* model)
{
    if (TreeView* view = treeViewOf(model)) view->updateButtonStates();
}

std::set<fltapi::PrimNodeRecord*> DocumentHooks::getInstanceNodes(fltapi::PrimNodeRecord& definition) const
{
    // Off the GUI thread the current model may change under the caller.
    std::set<fltapi::PrimNodeRecord*> nodes;
    if (!gui.isGuiThread() || !gui.getCurrentModel() || !gui.getCurrentModel()->getSync()) return nodes;
    for (const auto& reference : gui.getCurrentModel()->getSync()->getInstanceReferences(&definition))
        nodes.insert(reference.get());
    return nodes;
}

void DocumentHooks::setRevertingExternals(bool reverting)
{
    unsigned int total = 0;
    // The check that reverts runs on the GUI thread, where the documents may be read.
    if (reverting && gui.isGuiThread())
        for (Model* model : gui.getModels())
            if (model->getFltFile() && model->getFltFile()->getHeader())
            {
                fltapi::GetTotalExternalSizeVisitor size;
                model->getFltFile()->getHeader()->accept(size);
                total += size.getTotal();
            }
    totalExternalSize = total;
    revertingExternals = reverting;
}

unsigned int DocumentHooks::getCurrentFrameNumber() const
{
    // World matrices are kept while a viewport prepares a frame; anywhere else (edits,
    // other threads) they are worked out afresh, since a record may have changed since.
    return gui.isGuiThread() ? Viewport::preparingFrameNumber() : 0xFFFFFFFFu;
}

void DocumentHooks::startExternalCheckTimer(double, void (*tick)()) { s_externalTick = tick; }

void DocumentHooks::stopExternalCheckTimer() { s_externalTick = nullptr; }

void DocumentHooks::startTimers()
{
    Fl::remove_timeout(externalCheckTick, this);
    Fl::add_timeout(1.0, externalCheckTick, this);
}

void DocumentHooks::externalCheckTick(void* data)
{
    auto* hooks = static_cast<DocumentHooks*>(data);
    Gui& gui = hooks->gui;
    Fl::repeat_timeout(1.0, externalCheckTick, data);
    // The check may ask a question, whose dialog runs the event loop (and this timer)
    // again: one check at a time, and none while a file operation is under way.
    void (*tick)() = s_externalTick.load();
    const DocumentController& documents = hooks->documents;
    if (!tick || hooks->inExternalCheck || hooks->revertingExternals || documents.getFileOperation() ||
        documents.isWriting() || gui.isScriptMode() || LongWorkProgress::isRunning())
        return;
    hooks->inExternalCheck = true;
    tick();
    hooks->inExternalCheck = false;
}

std::vector<Model*> DocumentHooks::modelsOfFile(const fltapi::FltFile* file) const
{
    std::vector<Model*> result;
    for (Model* model : gui.getModels())
        if (model->getFltFile() == file) result.push_back(model);
    if (result.empty())
        for (Model* model : gui.getModels())
            if (model->getFltFile()) result.push_back(model);
    return result;
}

void DocumentHooks::removeExternalDisplay(fltapi::PrimNodeRecord& reference, const std::vector<fltapi::Record*>& records)
{
    for (Model* model : modelsOfFile(reference.getFltFile()))
    {
        Sync* sync = model->getSync();
        if (!sync) continue;
        for (fltapi::Record* record : records) sync->remove(record);
        sync->removeExternalContent(reference);
    }
}

void DocumentHooks::externalReloaded(fltapi::PrimNodeRecord& reference)
{
    for (Model* model : modelsOfFile(reference.getFltFile()))
    {
        if (!model->getSync() || !model->getFltFile()) continue;
        model->getSync()->updateRecord(model->getFltFile()->getHeader(), true, true);
        model->applyCurrentLodState();
        model->redrawViewports();
    }
}

void DocumentHooks::clearCommandHistory(fltapi::FltFile& file)
{
    for (Model* model : modelsOfFile(&file)) model->getCommandHistory().clear();
}

Sync* DocumentHooks::currentSync() const { return gui.isGuiThread() && gui.getCurrentModel() ? gui.getCurrentModel()->getSync() : nullptr; }

void DocumentHooks::displayRebuilt(ModelBase* model)
{
    if (model && model->getSelectionSet()) model->getSelectionSet()->update(false);
}

void DocumentHooks::updateSelectionList(ModelBase* model)
{
    if (model && model->getSelectionSet()) model->getSelectionSet()->updateSelectionList();
}

std::vector<Viewport*> DocumentHooks::currentViewports() const
{
    return gui.isGuiThread() && gui.getCurrentModel() ? gui.getCurrentModel()->getPanes().getViewports() : std::vector<Viewport*>();
}

unsigned DocumentHooks::viewportBit(const Viewport* viewport) const { return viewport ? viewport->getNodeMask() : 0u; }

std::vector<Viewport*> DocumentHooks::viewportsOf(const ModelBase* model) const
{
    // A worker building a document's display sees no panes: they belong to the GUI thread.
    const auto* document = gui.isGuiThread() ? dynamic_cast<const Model*>(model) : nullptr;
    return document ? document->getPanes().getViewports() : std::vector<Viewport*>();
}

fltapi::UserData* DocumentHooks::createContractedUserData(fltapi::PrimNodeRecord& record)
{
    auto* data = new ModUserData(&record);
    data->setContracted(true);
    return data;
}

void DocumentHooks::unassociateExternals(fltapi::PrimNodeRecord& reference)
{
    for (Model* model : modelsOfFile(reference.getFltFile()))
    {
        if (!model->getSync()) continue;
        UnassociateExternalsVisitor visitor(model->getSync());
        reference.accept(visitor);
    }
}
void DocumentHooks::updateTextureLayers() { window.updateTextureLayers(); }
