// The Edit menu's clipboard and parent actions of the controller, and the
// document's current parent.
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <tree/Clipboard.h>
#include <tree/DragReparent.h>
#include <tree/Paste.h>
#include <tree/SetParent.h>

#include <selection/SelectionSet.h>

#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/TextureRecords.h>

#include <palettes/MaterialPalette.h>
#include <palettes/ShaderPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TexturePalette.h>

#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <memory>

// ------------------------------------------------------------ Model

void Model::setCurrentParent(fltapi::PrimNodeRecord* parent, bool record)
{
    osg::ref_ptr<fltapi::PrimNodeRecord> old = currentParent;
    currentParent = parent;
    if (record) history.add(std::unique_ptr<Command>(new SetParentCommand(this, old.get(), parent)));
    Gui::instance()->updateModelLabel();
}

void Model::setParent()
{
    if (!selectionSet) return;
    std::string refusal;
    fltapi::PrimNodeRecord* candidate = parentCandidate(*selectionSet, refusal);
    if (!refusal.empty())
    {
        Messenger::instance()->warning(refusal, false, 0);
        return;
    }
    if (candidate) setCurrentParent(candidate, true);
}

void Model::checkCurrentParent()
{
    if (!currentParent) return;
    fltapi::HeaderRecord* header = fltFile ? fltFile->getHeader() : nullptr;
    if (isInTree(header, currentParent.get())) return;
    currentParent = header;
    Gui::instance()->updateModelLabel();
}

void Model::reloadPalettes()
{
    if (texturePalette) texturePalette->reload(false);
    if (textureMappingPalette) textureMappingPalette->reload();
    if (shaderPalette) shaderPalette->reload();
    if (materialPalette) materialPalette->reload();
}

// ------------------------------------------------------------ Gui

namespace {

struct BusyScope
{
    explicit BusyScope(Gui* gui) : gui(gui) { gui->beginBusy(); }
    ~BusyScope() { gui->endBusy(); }
    Gui* gui;
};

} // namespace

void Gui::setPasteActive(bool active)
{
    if (!mainWindow || !mainWindow->menuBar) return;
    const Fl_Menu_Item* found = mainWindow->menuBar->find_item("&Edit/&Paste");
    if (!found) return;
    Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(found);
    if (active)
        item->activate();
    else
        item->deactivate();
    if (mainWindow->pasteButton)
    {
        if (active)
            mainWindow->pasteButton->activate();
        else
            mainWindow->pasteButton->deactivate();
    }
}

bool Gui::clipboardFrom(const Model* model) const
{
    const Clipboard::RecordSet& records = Clipboard::instance()->getRecords();
    return model && model->getFltFile() && !records.empty() &&
           (*records.begin())->getFltFile() == model->getFltFile();
}

void Gui::clearClipboard()
{
    Clipboard::instance()->clear();
    setPasteActive(false);
}

namespace {

/// Whether the current selection may go to the clipboard; a refused copy or cut
/// says why in its warning and is not confirmed on the status line.
bool clipboardTakes(Model* model, const std::string& verb)
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    return set && HierarchyManipulators::clipboardRefusal(*set, verb).empty();
}

} // namespace

void Gui::copy()
{
    const bool taken = clipboardTakes(currentModel, "copy");
    {
        BusyScope busy(this);
        HierarchyManipulators::copy();
        setPasteActive(!Clipboard::instance()->getRecords().empty());
    }
    if (!isScriptMode()) setStatusText(taken ? "Copied" : "");
}

void Gui::cut()
{
    const bool taken = clipboardTakes(currentModel, "cut");
    {
        BusyScope busy(this);
        HierarchyManipulators::cut();
        setPasteActive(!Clipboard::instance()->getRecords().empty());
        if (currentModel) currentModel->checkCurrentParent();
    }
    if (!isScriptMode()) setStatusText(taken ? "Cut" : "");
}

void Gui::paste()
{
    {
        BusyScope busy(this);
        // A current parent that an undo took out of the tree would swallow the paste.
        if (currentModel) currentModel->checkCurrentParent();
        HierarchyManipulators::paste();
    }
    if (!isScriptMode()) setStatusText("Pasted");
}

void Gui::changeParent()
{
    if (!currentModel) return;
    currentModel->checkCurrentParent();
    if (fltapi::PrimNodeRecord* parent = currentModel->getCurrentParent())
        HierarchyManipulators::dragAndDrop(parent, "Change Parent");
}
