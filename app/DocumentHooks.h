// -*- c++ -*-
#ifndef ZELK_APP_DOCUMENTHOOKS
#define ZELK_APP_DOCUMENTHOOKS 1

#include <display/DisplayHooks.h>

#include <fltapi/Hooks.h>

#include <atomic>
#include <set>
#include <vector>

class DocumentController;
class Gui;
class MainWindowController;
class Model;

/// What the record library and the display ask of the application about the open
/// documents: their viewports and hierarchy views, external references reloaded or
/// dropped, instances, and the one-second check of external files for changes.
class DocumentHooks : public fltapi::LibraryHooks, public DisplayHooks
{
public:
    DocumentHooks(Gui& gui, MainWindowController& window, DocumentController& documents)
        : gui(gui), window(window), documents(documents)
    {
    }

    /// Arms the check of changed external files (a GUI run); `stopTimers` ends it.
    void startTimers();
    void stopTimers();

    // fltapi::LibraryHooks
    bool isRevertingExternals() const override { return revertingExternals; }
    /// Beginning a revert also measures it: the external files loaded below the open
    /// documents, whose reading moves the progress.
    void setRevertingExternals(bool reverting) override;
    unsigned int getTotalExternalSize() const override { return totalExternalSize; }
    /// The frame stamp of the current document's viewport that was active last.
    unsigned int getCurrentFrameNumber() const override;
    bool isClosingModel() const override;
    bool isSaving() const override;
    std::set<fltapi::PrimNodeRecord*> getInstanceNodes(fltapi::PrimNodeRecord& definition) const override;
    void startExternalCheckTimer(double seconds, void (*tick)()) override;
    void stopExternalCheckTimer() override;
    void removeExternalDisplay(fltapi::PrimNodeRecord& reference, const std::vector<fltapi::Record*>& records) override;
    void externalReloaded(fltapi::PrimNodeRecord& reference) override;
    void clearCommandHistory(fltapi::FltFile& file) override;
    /// A `ModUserData` with its contracted flag set: the hierarchy view starts with the row contracted.
    fltapi::UserData* createContractedUserData(fltapi::PrimNodeRecord& record) override;
    void unassociateExternals(fltapi::PrimNodeRecord& reference) override;

    // DisplayHooks
    Sync* currentSync() const override;
    std::vector<Viewport*> currentViewports() const override;
    /// A viewport's bit is its node mask (pane i of a document has 1 << i).
    unsigned viewportBit(const Viewport* viewport) const override;
    std::vector<Viewport*> viewportsOf(const ModelBase* model) const override;
    void rebuildHierarchyView(ModelBase* model) override;
    void refreshHierarchyViewStates(ModelBase* model) override;
    void updateTextureLayers() override;
    void displayRebuilt(ModelBase* model) override;
    void updateSelectionList(ModelBase* model) override;

private:
    /// The models that hold `file`; every model when none does (a nested external
    /// database belongs to the model whose tree reaches it).
    std::vector<Model*> modelsOfFile(const fltapi::FltFile* file) const;
    static void externalCheckTick(void* data);

    Gui& gui;
    MainWindowController& window;
    DocumentController& documents;
    bool inExternalCheck = false;
    std::atomic<bool> revertingExternals{false};
    std::atomic<unsigned int> totalExternalSize{0};
};

#endif
