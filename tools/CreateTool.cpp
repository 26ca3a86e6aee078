// The create node tool and its command.
#include <tools/CreateTool.h>

#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>

// Named: the unity build joins this file with the other tools' files.
namespace nodecreation {

const char* const NOT_AGAIN = "The node was not created again: its parent is no longer in the model.";

/// Why a mode creates nothing, or for the kinds that create a node, why the parent
/// cannot take it; shown only when the kind came from the current selection mode.
const char* refusal(int kind, bool forParent)
{
    if (forParent)
        switch (kind)
        {
        case 4: return "Invalid parent for object creation.";
        case 5: return "Invalid parent for group creation.";
        case 6: return "Invalid parent for LOD creation.";
        case 7: return "Invalid parent for DOF creation.";
        case 9: return "Invalid parent for switch creation.";
        case 12: return "Invalid parent for light point system creation.";
        default: return nullptr;
        }
    switch (kind)
    {
    case 1: return "A vertex can't be created this way.";
    case 2: return "An edge can't be created this way.";
    case 3: return "A polygon can't be created this way.";
    case 8: return "An external reference can't be created this way.";
    case 10: return "A light point can't be created this way.";
    case 11: return "A header can't be created this way.";
    default: return nullptr;
    }
}

} // namespace nodecreation

// ------------------------------------------------------------ command

CreateCommand::CreateCommand(ModelBase* m) : model(m) { name = "Create Node"; }

void CreateCommand::setRecord(fltapi::PrimNodeRecord* record)
{
    created = record;
    parent = record ? record->getParent() : nullptr;
    nodeName = record ? record->getName() : std::string();
    kind = record ? CreateTool::kindOfOpcode(record->getOpcode()) : -1;
}

void CreateCommand::undo()
{
    if (!model || !created || !parent || !creation::isChildOf(created.get(), parent.get())) return;
    parent->removeChild(created.get());
    if (Sync* sync = model->getSync()) sync->addRecords(parent.get(), created.get(), true, false);
    creation::releaseOneName(model->getFltFile(), nodeName);
    names.restoreBefore(model->getFltFile());
    model->setModified(true);
}

void CreateCommand::redo()
{
    if (!model || !parent || kind == -1) return;
    if (!creation::isInTree(parent.get()))
    {
        Messenger::instance()->warning(nodecreation::NOT_AGAIN, false, 0);
        return;
    }
    CreateNodeOperation operation;
    operation.parent = parent.get();
    operation.name = nodeName;
    operation.kind = kind;
    fltapi::PrimNodeRecord* made = operation.run(*model);
    if (!made) return;
    names.restoreAfter(model->getFltFile());
    replacing = true;
    if (created) model->getCommandHistory().replaceRecord(created.get(), made);
    created = made;
    replacing = false;
}

void CreateCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!model || !newRecord || !newRecord->asPrimNode()) return;
    if (!replacing && oldRecord == created.get()) created = newRecord->asPrimNode();
    if (oldRecord == parent.get()) parent = newRecord->asPrimNode();
}

std::string CreateCommand::getScriptText() const
{
    return "zelk.create(\"" + Util::selectionModeToString(kind) + "\")";
}

std::string CreateCommand::getDescriptionText() const
{
    std::string text = "--\n"
                       "-- zelk.create(selectionMode)\n"
                       "-- Creates a primitive of given type.\n"
                       "-- selectionMode: The selection mode as a string, one of the following:\n";
    for (const char* mode : {"OBJECT", "GROUP", "LOD", "DOF", "SWITCH", "LIGHTPOINTSYSTEM"})
        text += std::string("--   \"") + mode + "\"\n";
    text += "-- returns: The name of the new node, empty string if no node was created.\n";
    return text;
}

// ------------------------------------------------------------ tool

CreateTool::CreateTool() { modifiesGeometry = false; }

int CreateTool::opcodeOfKind(int kind)
{
    switch (kind)
    {
    case 4: return 4;
    case 5: return 2;
    case 6: return 73;
    case 7: return 14;
    case 9: return 96;
    case 12: return 131;
    default: return 0;
    }
}

int CreateTool::kindOfOpcode(int opcode)
{
    for (int kind : {4, 5, 6, 7, 9, 12})
        if (opcodeOfKind(kind) == opcode) return kind;
    return -1;
}

void CreateTool::apply()
{
    created = nullptr;
    if (!model) return;
    created = CreateNodeOperation{-1, std::string(), nullptr, recordOnNextApply}.run(*model);
    // A run that made the node has recorded its command when it was to.
    if (created) recordOnNextApply = false;
}

// ------------------------------------------------------------ operation

fltapi::PrimNodeRecord* CreateNodeOperation::run(ModelBase& model) const
{
    fltapi::FltFile* file = creation::databaseOf(&model);
    if (!file) return nullptr;
    fltapi::PrimNodeRecord* under = parent ? parent : creation::currentParent(&model);
    int made = kind;
    if (made == -1)
    {
        Viewport* viewport = viewportHooks().lastActiveViewport(&model);
        made = viewport ? viewport->getSelectionMode() : 0;
    }
    // Only a kind that came from the selection mode is explained: a script asked for its own.
    const bool explain = kind == -1;
    const int opcode = CreateTool::opcodeOfKind(made);
    if (opcode == 0)
    {
        const char* why = nodecreation::refusal(made, false);
        if (explain && why) Messenger::instance()->warning(why, false, 0);
        return nullptr;
    }
    if (!under || !creation::isOneOf(under->getOpcode(), {1, 2, 14, 73, 96}))
    {
        if (explain) Messenger::instance()->warning(nodecreation::refusal(made, true), false, 0);
        return nullptr;
    }
    osg::ref_ptr<fltapi::Record> fresh = file->createRecord(opcode);
    fltapi::PrimNodeRecord* node = fresh.valid() ? fresh->asPrimNode() : nullptr;
    if (!node) return nullptr;
    creation::NameCounter names;
    names.takeBefore(file, opcode);
    if (name.empty()) node->setDefaultName();
    else node->setName(name, true);
    names.takeAfter(file);
    under->addChild(node, true);
    if (Sync* sync = model.getSync()) sync->addRecords(under, node, true, false);
    if (record)
    {
        std::unique_ptr<CreateCommand> command(new CreateCommand(&model));
        command->setRecord(node);
        command->setNameCounter(names);
        model.getCommandHistory().add(std::move(command));
    }
    model.setModified(true);
    return node;
}
