#include <tree/Clipboard.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <display/ModUserData.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ScriptCommand.h>

#include <framework/base/Messenger.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/PrimNodeRecord.h>
#include <fltapi/SearchVisitors.h>

#include <algorithm>

namespace {

Clipboard* clipboardInstance = nullptr;


} // namespace

// ------------------------------------------------------------ Clipboard

Clipboard* Clipboard::instance()
{
    if (!clipboardInstance) clipboardInstance = new Clipboard;
    return clipboardInstance;
}

void Clipboard::destroy()
{
    delete clipboardInstance;
    clipboardInstance = nullptr;
}

void Clipboard::addRecord(fltapi::Record* record, const osg::Vec3d& newPivot)
{
    if (record)
    {
        records.insert(record);
        if (!sourceFile) sourceFile = record->getFltFile();
    }
    pivot = newPivot;
}

void Clipboard::clear()
{
    // Copies live in their source file without being part of its tree: releasing
    // them must not take their names (which the originals carry) out of its registry.
    fltapi::FltFile* file = records.empty() ? nullptr : (*records.begin())->getFltFile();
    const bool wasOn = file && file->isNameRegistryOn();
    if (file) file->setNameRegistryOn(false);
    records.clear();
    pivot = osg::Vec3d();
    if (file) file->setNameRegistryOn(wasOn);
    sourceFile = nullptr;
}

void ContractVerticesVisitor::apply(fltapi::FaceRecord& record) { contract(record); }
void ContractVerticesVisitor::apply(fltapi::LightPointRecord& record) { contract(record); }
void ContractVerticesVisitor::apply(fltapi::IndexedLightPointRecord& record) { contract(record); }

void ContractVerticesVisitor::contract(fltapi::Record& record)
{
    if (ModUserData* data = ModUserData::get(&record)) data->setContracted(true);
}

// ------------------------------------------------------------ copy and cut

namespace HierarchyManipulators {

BusyCursor::BusyCursor() { zelk::frameworkHooks().beginBusy(); }
BusyCursor::~BusyCursor() { zelk::frameworkHooks().endBusy(); }

std::vector<SelectedNodes> selectedNodes(const SelectionSet& set)
{
    std::vector<SelectedNodes> out;
    for (int mode : {POLYGON_MODE, OBJECT_MODE, GROUP_MODE, LOD_MODE, DOF_MODE, SWITCH_MODE, EXTERNAL_MODE,
                     LIGHTPOINT_MODE, LIGHTPOINTSYSTEM_MODE, UNSUPPORTED_MODE})
    {
        const SelectionKind* kind = findSelectionKind(mode);
        if (const Selection* selection = set.getSelection(*kind->type))
            out.push_back(SelectedNodes{kind->type, kind->records(*selection)});
    }
    return out;
}

std::string clipboardRefusal(const SelectionSet& set, const std::string& verb)
{
    if (!set.hasSelection()) return "No selection made, nothing to " + verb + ".";
    if (set.getSelection(typeid(VertexSelection))) return "Can't " + verb + " vertices.";
    if (set.getSelection(typeid(EdgeSelection))) return "Can't " + verb + " edges.";
    if (set.getSelection(typeid(HeaderSelection))) return "Can't " + verb + " header.";
    return std::string();
}

std::string CutCommand::getDescriptionText() const
{
    return "--\n-- zelk.cut()\n-- Cuts the currently selected nodes to the clipboard.\n";
}

void copy()
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model) return;
    SelectionSet* set = model->getSelectionSet();
    if (!set) return;
    const std::string refusal = clipboardRefusal(*set, "copy");
    if (!refusal.empty())
    {
        Messenger::instance()->warning(refusal, false, 0);
        return;
    }
    std::unique_ptr<ScriptCommand> line(new ScriptCommand("Copy"));
    line->scriptText = "zelk.copy()";
    line->descriptionText = "--\n-- zelk.copy()\n-- Copies the currently selected nodes to the clipboard.\n";
    model->getCommandHistory().add(std::move(line));

    BusyCursor busy;
    Clipboard* clipboard = Clipboard::instance();
    clipboard->clear();
    fltapi::FltFile* file = model->getFltFile();
    for (const SelectedNodes& group : selectedNodes(*set))
        for (fltapi::Record* record : group.records)
        {
            fltapi::PrimNodeRecord* node = record->asPrimNode();
            osg::ref_ptr<fltapi::PrimNodeRecord> copy = node ? node->cloneTree(file, false, false) : nullptr;
            if (!copy) continue;
            ContractVerticesVisitor contract;
            copy->accept(contract);
            clipboard->addRecord(copy.get(), set->getPivot());
        }
}

void cutRecord(fltapi::Record* record, CutCommand* command, fltapi::RecordVisitor* names)
{
    fltapi::PrimNodeRecord* node = record ? record->asPrimNode() : nullptr;
    if (!node || node->isExternallyReferenced()) return;
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model) return;
    SelectionSet* set = model->getSelectionSet();
    Clipboard::instance()->addRecord(record, set ? set->getPivot() : osg::Vec3d());
    fltapi::PrimNodeRecord* parent = record->getParent();
    if (!parent || record->getPosition() == -1) return;
    if (names) record->accept(*names);
    Sync* sync = model->getSync();
    if (sync) sync->removeLargeVertices({record});
    osg::ref_ptr<fltapi::Record> hold = record;
    parent->removeChild(record);
    if (sync) sync->removeRecords(parent, {hold}, true, false);
    model->setModified(true);
}

void cut()
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!set) return;
    const std::string refusal = clipboardRefusal(*set, "cut");
    if (!refusal.empty())
    {
        Messenger::instance()->warning(refusal, false, 0);
        return;
    }
    BusyCursor busy;
    std::unique_ptr<CutCommand> command(new CutCommand);
    command->setSync(model->getSync());
    command->setSelectionSet(set);
    Clipboard::instance()->clear();
    fltapi::CollectNodeNamesAndResetPolyCountVisitor names;

    const std::vector<SelectedNodes> groups = selectedNodes(*set);
    // Every position is taken before the first record leaves its parent.
    for (const SelectedNodes& group : groups)
        for (fltapi::Record* record : group.records)
        {
            const fltapi::PrimNodeRecord* node = record->asPrimNode();
            if (node && !node->isExternallyReferenced() && record->getParent() && record->getPosition() != -1)
                command->addRecord(record);
        }
    for (const SelectedNodes& group : groups)
    {
        // The selection goes with the records: it holds them by address.
        std::unique_ptr<Selection> kind(set->getSelection(*group.kind)->clone(model->getSync()));
        for (fltapi::Record* record : group.records) cutRecord(record, command.get(), &names);
        set->deselect(kind.get(), false, true, true);
    }
    set->update(true);
    command->keepSelectionAfter();
    command->setNodeNames(names.getNodeNames());
    model->getCommandHistory().add(std::move(command));
}

} // namespace HierarchyManipulators
