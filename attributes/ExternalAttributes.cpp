// The attributes of external references: the referenced file, which is read again
// at once when it changes, and the eight palette flags; and the browse button's file
// dialog.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/ExternalAttributeGui.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Preferences.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Input.H>

#include <cstring>
#include <string>
#include <vector>

namespace {

using fltapi::ExternalRecord;

const char* const EXTERNAL_NOT_LOADED =
    "Unique external reference won't be loaded directly due to 'Load External References' setting in Preferences.\n"
    "Separate external references can be enabled and disabled using the External References dialog from the File "
    "menu.";

/// Whether a reference other than `reference` shows `file` through the database's table.
bool externalFileSharedBeyond(const fltapi::FltFile& database, const fltapi::FltFile* file,
                              const ExternalRecord* reference)
{
    for (const auto& entry : database.externals().getTable())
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
    if (database) database->externals().releaseUse(reference->getFilename());
    if (!loaded) return;
    const bool shared = database && externalFileSharedBeyond(*database, loaded.get(), reference);
    // Drops the reference from its entry; the last one takes the file's display along.
    if (database) database->externals().removeReference(reference);
    // The nodes of a shared file stay: the other references show them.
    if (sync && !shared) sync->unassociate(reference);
    reference->removeAllPrimaryChildren();
    reference->setExternalFile(nullptr);
    if (shared) return;
    if (database) database->externals().removeFile(loaded.get());
    if (sync) sync->clearFileTextureTable(loaded.get());
    // The file's top-level records name it as their owner while its header holds
    // them: the loop is broken so that both go.
    if (loaded->getHeader()) loaded->getHeader()->removeAllChildren();
}

/// The record's path field holds 199 characters and its end: a longer path would be
/// cut and name another file. Nothing is applied.
std::string refuseLongPath(const std::vector<FieldChange>& changes)
{
    for (const FieldChange& change : changes)
    {
        if (std::string(change.field->label) != "Filename") continue;
        const std::string path = change.value.text.c_str();
        if (path.size() >= ExternalRecord::PATH_WIDTH)
            return "The path of an external reference may hold at most " +
                   std::to_string(ExternalRecord::PATH_WIDTH - 1) + " characters: " + path;
    }
    return std::string();
}

/// References of one path and flags share one loaded file: a reference whose path or
/// flags change lets go of its file before, and reads it under its new key after.
void letGoOfFile(AttributeWrite& write, fltapi::Record& record, const std::vector<const AttributeField*>& fields)
{
    if (!write.quiet && !Preferences::instance()->getLoadExternalReferences()) write.refuse(EXTERNAL_NOT_LOADED);
    if (!fields.empty()) detachExternalFile(&static_cast<ExternalRecord&>(record), write.sync);
}

void readFileAgain(AttributeWrite& write, fltapi::Record& record, const std::vector<const AttributeField*>& fields)
{
    auto* external = &static_cast<ExternalRecord&>(record);
    if (!fields.empty())
    {
        if (osg::ref_ptr<fltapi::FltFile> database = external->getFltFile()) database->externals().readBelow(external);
        Sync* sync = write.sync;
        if (sync && sync->getLodStateIndex() < sync->getLodStateCount()) sync->applyCurrentLodState();
        if (write.selection) write.selection->updateSelectionList();
    }
    if (fltapi::Record* parent = external->getParent())
        if (write.sync) write.sync->addRecords(parent, external, true, false);
}

AttributeField filenameField()
{
    AttributeField field;
    field.label = "Filename";
    field.type = AttributeField::TEXT;
    field.read = [](const fltapi::Record& record, int) {
        return ScriptValue::ofText(static_cast<const ExternalRecord&>(record).getFilename());
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        static_cast<ExternalRecord&>(record).setFilename(value.text.c_str());
        return true;
    };
    return field;
}

} // namespace

const AttributeFieldTable& externalAttributeFields()
{
    using attributes::flagField;
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<ExternalSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.refuseChanges = &refuseLongPath;
        made.beforeRecord = &letGoOfFile;
        made.afterRecord = &readFileAgain;
        // Each reference shows itself anew once it has read its file.
        made.redisplay = [](AttributeWrite&, const std::vector<fltapi::Record*>&) {};
        // The flags read as the panel shows them (off in files of a revision that has
        // no such flag); a script line names the file after them.
        made.fields = {
            flagField<ExternalRecord, &ExternalRecord::getColorPaletteOverride,
                      &ExternalRecord::setColorPaletteOverride>("Use External Color Palette"),
            flagField<ExternalRecord, &ExternalRecord::getMaterialPaletteOverride,
                      &ExternalRecord::setMaterialPaletteOverride>("Use External Material Palette"),
            flagField<ExternalRecord, &ExternalRecord::getTexturePaletteOverride,
                      &ExternalRecord::setTexturePaletteOverride>("Use External Texture Palette"),
            flagField<ExternalRecord, &ExternalRecord::getLineStylePaletteOverride,
                      &ExternalRecord::setLineStylePaletteOverride>("Use External Line Style Palette"),
            flagField<ExternalRecord, &ExternalRecord::getSoundPaletteOverride,
                      &ExternalRecord::setSoundPaletteOverride>("Use External Sound Palette"),
            flagField<ExternalRecord, &ExternalRecord::getLightSourcePaletteOverride,
                      &ExternalRecord::setLightSourcePaletteOverride>("Use External Light Source Palette"),
            flagField<ExternalRecord, &ExternalRecord::getLightPointPaletteOverride,
                      &ExternalRecord::setLightPointPaletteOverride>("Use External Light Point Palette"),
            flagField<ExternalRecord, &ExternalRecord::getShaderPaletteOverride,
                      &ExternalRecord::setShaderPaletteOverride>("Use External Shader Palette"),
            filenameField(),
        };
        return made;
    }();
    return table;
}

void ExternalAttributeGui::browseFile()
{
    AttributeTool* owner = tool;
    if (!owner || !dynamic_cast<ExternalAttributeGui*>(owner->getPanel())) return;
    std::string pattern;
    const std::string chosen =
        zelk::frameworkHooks().chooseFile("Set External File", "OpenFlight (*.flt)", false, "", pattern);
    // The dialog runs its own event loop: the panel may have gone meanwhile.
    auto* gui = dynamic_cast<ExternalAttributeGui*>(owner->getPanel());
    if (chosen.empty() || !gui) return;
    gui->filename->value(chosen.c_str());
    owner->markChanged(gui->filename);
}
