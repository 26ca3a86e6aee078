// The external reference panel's fill and applier: the referenced file, which is
// read again at once when it changes, and the eight palette flags; and the browse
// button's file dialog.
#include <attributes/AttributeTool.h>
#include <attributes/ExternalAttributeGui.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Preferences.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>

#include <string>
#include <vector>

namespace {

using fltapi::ExternalRecord;

/// A palette flag and its check button; the getter reads it as the panel shows it
/// (off in files of a revision that has no such flag).
struct ExternalPaletteFlag
{
    Fl_Check_Button* ExternalAttributeGui::*button;
    bool (ExternalRecord::*get)() const;
    void (ExternalRecord::*set)(bool);
};

/// In table order, which is the order the applier writes them.
const ExternalPaletteFlag EXTERNAL_FLAGS[] = {
    {&ExternalAttributeGui::colorPalette, &ExternalRecord::getColorPaletteOverride,
     &ExternalRecord::setColorPaletteOverride},
    {&ExternalAttributeGui::materialPalette, &ExternalRecord::getMaterialPaletteOverride,
     &ExternalRecord::setMaterialPaletteOverride},
    {&ExternalAttributeGui::texturePalette, &ExternalRecord::getTexturePaletteOverride,
     &ExternalRecord::setTexturePaletteOverride},
    {&ExternalAttributeGui::lineStylePalette, &ExternalRecord::getLineStylePaletteOverride,
     &ExternalRecord::setLineStylePaletteOverride},
    {&ExternalAttributeGui::soundPalette, &ExternalRecord::getSoundPaletteOverride,
     &ExternalRecord::setSoundPaletteOverride},
    {&ExternalAttributeGui::lightSourcePalette, &ExternalRecord::getLightSourcePaletteOverride,
     &ExternalRecord::setLightSourcePaletteOverride},
    {&ExternalAttributeGui::lightPointPalette, &ExternalRecord::getLightPointPaletteOverride,
     &ExternalRecord::setLightPointPaletteOverride},
    {&ExternalAttributeGui::shaderPalette, &ExternalRecord::getShaderPaletteOverride,
     &ExternalRecord::setShaderPaletteOverride},
};

const char* const EXTERNAL_NOT_LOADED =
    "Unique external reference won't be loaded directly due to 'Load External References' setting in Preferences.\n"
    "Separate external references can be enabled and disabled using the External References dialog from the File "
    "menu.";

/// Whether a reference other than `reference` shows `file` through the database's table.
bool externalFileSharedBeyond(const fltapi::FltFile& database, const fltapi::FltFile* file,
                              const ExternalRecord* reference)
{
    for (const auto& entry : database.getExternalTable())
    {
        if (entry.second.file != file) continue;
        for (const ExternalRecord* other : entry.second.references)
            if (other != reference) return true;
    }
    return false;
}

/// Lets `reference` stop showing its loaded file before it names another: the file
/// leaves the database's tables and the display when no other reference shows it;
/// one that another reference shows is left to that one.
void detachExternalFile(ExternalRecord* reference, Sync* sync)
{
    osg::ref_ptr<fltapi::FltFile> database = reference->getFltFile();
    osg::ref_ptr<fltapi::FltFile> loaded = reference->getExternalFile();
    // Every reference the database read counts one use of its path, also one whose
    // file could not be read.
    if (database) database->releaseExternalUse(reference->getFilename());
    if (!loaded) return;
    const bool shared = database && externalFileSharedBeyond(*database, loaded.get(), reference);
    // Drops the reference from its entry; the last one takes the file's display along.
    if (database) database->removeExternalReference(reference);
    // The nodes of a shared file stay: the other references show them.
    if (sync && !shared) sync->unassociate(reference);
    reference->removeAllPrimaryChildren();
    reference->setExternalFile(nullptr);
    if (shared) return;
    if (database) database->removeExternalFile(loaded.get());
    if (sync) sync->clearFileTextureTable(loaded.get());
    // The file's top-level records name it as their owner while its header holds
    // them: the loop is broken so that both go.
    if (loaded->getHeader()) loaded->getHeader()->removeAllChildren();
}

} // namespace

void AttributeTool::fillExternalAttributes(ExternalSelection* selection, const bool& show)
{
    if (!selection) return;
    ExternalAttributeGui* gui = usePanel<ExternalAttributeGui>();
    bool first = true;
    std::string path;
    for (const ExternalRecord* external : selection->getRecords())
    {
        if (!external) continue;
        if (first)
        {
            first = false;
            path = external->getFilename();
            gui->filename->value(path.c_str());
            setNormalLook(gui->filename);
            for (const ExternalPaletteFlag& flag : EXTERNAL_FLAGS)
            {
                (gui->*flag.button)->value((external->*flag.get)() ? 1 : 0);
                setNormalLook(gui->*flag.button);
            }
            continue;
        }
        if (external->getFilename() != path) setMixedLook(gui->filename);
        for (const ExternalPaletteFlag& flag : EXTERNAL_FLAGS)
            if ((external->*flag.get)() != ((gui->*flag.button)->value() != 0)) setMixedLook(gui->*flag.button);
    }
    showPanel(show);
}

void AttributeTool::applyExternalAttributes(ExternalSelection* selection)
{
    auto* gui = dynamic_cast<ExternalAttributeGui*>(getPanel());
    if (!selection || !gui || !model) return;
    AttributeCommand* cmd = getCommand();
    const bool pathChanged = isChanged(gui->filename);
    const std::string path = gui->filename->value() ? gui->filename->value() : "";
    // The record's path field holds 199 characters and its end: a longer path would be
    // cut and name another file. Nothing is applied.
    if (pathChanged && path.size() >= ExternalRecord::PATH_WIDTH)
    {
        refuse("The path of an external reference may hold at most " +
               std::to_string(ExternalRecord::PATH_WIDTH - 1) + " characters: " + path);
        return;
    }

    bool flagsChanged = false;
    for (const ExternalPaletteFlag& flag : EXTERNAL_FLAGS) flagsChanged = flagsChanged || isChanged(gui->*flag.button);

    const std::vector<osg::ref_ptr<ExternalRecord>> externals(selection->getRecords().begin(),
                                                               selection->getRecords().end());
    for (const osg::ref_ptr<ExternalRecord>& held : externals)
    {
        ExternalRecord* external = held.get();
        if (!external) continue;
        if (external->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (!isQuiet() && !Preferences::instance()->getLoadExternalReferences()) refuse(EXTERNAL_NOT_LOADED);

        // Held while the reference lets go of its file and reads the new one.
        osg::ref_ptr<fltapi::FltFile> database = external->getFltFile();
        // References of one path and flags share one loaded file: a reference whose
        // path or flags change lets go of its file and reads it under its new key.
        const bool reread = pathChanged || flagsChanged;
        if (pathChanged && cmd) cmd->addOldValue(external, WidgetValue(gui->filename, external->getFilename()));
        if (reread) detachExternalFile(external, sync);
        if (pathChanged) external->setFilename(path);
        for (const ExternalPaletteFlag& flag : EXTERNAL_FLAGS)
        {
            Fl_Check_Button* button = gui->*flag.button;
            if (!isChanged(button)) continue;
            if (cmd) cmd->addOldValue(external, WidgetValue(button, (external->*flag.get)()));
            (external->*flag.set)(button->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(button, (external->*flag.get)()));
        }
        if (reread)
        {
            if (database) database->readExternalsBelow(external);
            if (sync && sync->getLodStateIndex() < sync->getLodStateCount()) sync->applyCurrentLodState();
            if (SelectionSet* set = model->getSelectionSet()) set->updateSelectionList();
        }
        if (pathChanged && cmd) cmd->addNewValue(WidgetValue(gui->filename, external->getFilename()));
        if (fltapi::Record* parent = external->getParent())
            if (sync) sync->addRecords(parent, external, true, false);
        markModified();
    }
}

void AttributeTool::browseExternalFile()
{
    if (!dynamic_cast<ExternalAttributeGui*>(getPanel())) return;
    std::string pattern;
    const std::string chosen =
        zelk::frameworkHooks().chooseFile("Set External File", "OpenFlight (*.flt)", false, "", pattern);
    // The dialog runs its own event loop: the panel may have gone meanwhile.
    auto* gui = dynamic_cast<ExternalAttributeGui*>(getPanel());
    if (chosen.empty() || !gui) return;
    gui->filename->value(chosen.c_str());
    markChanged(gui->filename);
}
