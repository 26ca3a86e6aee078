// The Edit menu's clipboard and parent actions of the controller, and the
// document's current parent.
#include <app/EditActions.h>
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

#include <palettes/LightPointPalette.h>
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
    if (mainWindow) mainWindow->updateModelLabel();
}

fltapi::PrimNodeRecord* Model::getCurrentParent() const
{
    // An edit may take the parent out of the tree without knowing it is the parent (a
    // polygon that subdivision replaced): nothing is made where no one sees it.
    fltapi::PrimNodeRecord* parent = currentParent.get();
    fltapi::HeaderRecord* header = fltFile ? fltFile->getHeader() : nullptr;
    if (!parent || !header) return parent;
    for (const fltapi::Record* at = parent; at != header; at = at->getParent())
    {
        const fltapi::PrimNodeRecord* up = at->getParent();
        if (!up || at->getPosition() < 0 || up->getChild(at->getPosition()) != at) return header;
    }
    return parent;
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
    if (mainWindow) mainWindow->updateModelLabel();
}

void Model::reloadPalettes()
{
    if (texturePalette) texturePalette->reload(false);
    if (textureMappingPalette) textureMappingPalette->reload();
    if (shaderPalette) shaderPalette->reload();
    if (materialPalette) materialPalette->reload();
    if (lightPointPalette) lightPointPalette->reload();
}

// ------------------------------------------------------------ Edit menu

namespace {

struct BusyScope
{
    explicit BusyScope(MainWindowController& window) : window(window) { window.beginBusy(); }
    ~BusyScope() { window.endBusy(); }
    MainWindowController& window;
};

} // namespace

void EditActions::setPasteActive(bool active)
{
    MainWindowUi* ui = window.getUi();
    if (!ui || !ui->menu.pasteItem) return;
    if (active) ui->menu.pasteItem->activate();
    else ui->menu.pasteItem->deactivate();
    if (ui->pasteButton)
    {
        if (active) ui->pasteButton->activate();
        else ui->pasteButton->deactivate();
    }
}

bool EditActions::clipboardFrom(const Model* model) const
{
    const Clipboard::RecordSet& records = Clipboard::instance()->getRecords();
    return model && model->getFltFile() && !records.empty() &&
           (*records.begin())->getFltFile() == model->getFltFile();
}

void EditActions::clearClipboard()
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

void EditActions::copy()
{
    const bool taken = clipboardTakes(gui.getCurrentModel(), "copy");
    {
        BusyScope busy(window);
        HierarchyManipulators::copy();
        setPasteActive(!Clipboard::instance()->getRecords().empty());
    }
    if (!gui.isScriptMode()) gui.setStatusText(taken ? "Copied" : "");
}

void EditActions::cut()
{
    const bool taken = clipboardTakes(gui.getCurrentModel(), "cut");
    {
        BusyScope busy(window);
        HierarchyManipulators::cut();
        setPasteActive(!Clipboard::instance()->getRecords().empty());
        if (Model* model = gui.getCurrentModel()) model->checkCurrentParent();
    }
    if (!gui.isScriptMode()) gui.setStatusText(taken ? "Cut" : "");
}

void EditActions::paste()
{
    {
        BusyScope busy(window);
        // A current parent that an undo took out of the tree would swallow the paste.
        if (Model* model = gui.getCurrentModel()) model->checkCurrentParent();
        HierarchyManipulators::paste();
    }
    if (!gui.isScriptMode()) gui.setStatusText("Pasted");
}

void EditActions::changeParent()
{
    Model* model = gui.getCurrentModel();
    if (!model) return;
    model->checkCurrentParent();
    if (fltapi::PrimNodeRecord* parent = model->getCurrentParent())
        HierarchyManipulators::dragAndDrop(parent, "Change Parent");
}
