// The create external reference tool and its command.
#include <tools/CreateExternalTool.h>
#include <tools/CreationSupport.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>

// Named: the unity build joins this file with the other tools' files.
namespace externalcreation {

const char* const INVALID_PARENT = "Invalid parent for external reference creation.";
const char* const NOT_LOADED =
    "Unique external reference(s) won't be loaded directly due to 'Load External References' setting in "
    "Preferences.\nSeparate external references can be enabled and disabled using the External References dialog "
    "from the File menu.";
const char* const NOT_AGAIN =
    "The external references were not created again: their parent is no longer in the model.";

/// The created nodes selected, with the pivot at the centre of their box.
void selectCreated(SelectionSet* set, Sync* sync, const CreatedExternals& made)
{
    if (!set) return;
    ExternalSelection::Records records;
    for (const auto& entry : made) records.insert(entry.second.get());
    ExternalSelection chosen(sync, records);
    set->setSelection(&chosen, false);
}

} // namespace externalcreation

// ------------------------------------------------------------ command

CreateExternalCommand::CreateExternalCommand(ModelBase* m) : model(m) { name = "Create External Reference"; }

CreateExternalCommand::~CreateExternalCommand() = default;

void CreateExternalCommand::storeSelection()
{
    if (!model || !model->getSelectionSet()) return;
    selectionCommand.reset(creation::beginSelectionCommand(model->getSelectionSet()));
}

void CreateExternalCommand::finishSelection()
{
    if (model) creation::finishSelectionCommand(selectionCommand.get(), model->getSelectionSet());
}

void CreateExternalCommand::setExternals(const CreatedExternals& made)
{
    externals = made;
    if (externals.empty()) return;
    parent = externals.begin()->second->getParent();
}

void CreateExternalCommand::undo()
{
    if (!model || !parent || externals.empty()) return;
    if (!creation::isChildOf(externals.begin()->second.get(), parent.get())) return;
    Sync* sync = model->getSync();
    for (const auto& entry : externals)
    {
        parent->removeChild(entry.second.get());
        if (sync) sync->addRecords(parent.get(), entry.second.get(), true, true);
    }
    model->setModified(true);
    if (selectionCommand) selectionCommand->undo();
    if (SelectionSet* set = model->getSelectionSet()) set->update(true);
}

void CreateExternalCommand::redo()
{
    if (!model || !parent) return;
    if (!creation::isInTree(parent.get()))
    {
        Messenger::instance()->warning(externalcreation::NOT_AGAIN, false, 0);
        return;
    }
    std::unique_ptr<SelectionCommand> selectionChange(creation::beginSelectionCommand(model->getSelectionSet()));
    std::set<std::string> paths;
    for (const auto& entry : externals) paths.insert(entry.first);
    CreateExternalOperation operation;
    operation.parent = parent.get();
    operation.paths = paths;
    const CreatedExternals made = operation.run(*model);
    if (made.empty()) return;
    replacing = true;
    for (const auto& entry : externals)
    {
        auto found = made.find(entry.first);
        if (found != made.end()) model->getCommandHistory().replaceRecord(entry.second.get(), found->second.get());
    }
    externals = made;
    replacing = false;
    creation::finishSelectionCommand(selectionChange.get(), model->getSelectionSet());
    selectionCommand = std::move(selectionChange);
}

void CreateExternalCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!replacing && newRecord && newRecord->getOpcode() == 63)
        for (auto& entry : externals)
            if (entry.second.get() == oldRecord) entry.second = static_cast<fltapi::ExternalRecord*>(newRecord);
    if (oldRecord == parent.get() && newRecord && newRecord->asPrimNode()) parent = newRecord->asPrimNode();
    if (selectionCommand) selectionCommand->replaceRecord(oldRecord, newRecord);
}

std::string CreateExternalCommand::getScriptText() const
{
    if (externals.empty()) return std::string();
    std::string line = "zelk.createExternals(";
    bool first = true;
    for (const auto& entry : externals)
    {
        if (!first) line += ", ";
        first = false;
        line += Util::quoteLuaString(entry.first);
    }
    return line + ")";
}

std::string CreateExternalCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.createExternals(filename1, filename2, ...)\n"
           "-- Creates one or more external references.\n"
           "-- filenameX: The filename for the external number X to be created.\n"
           "-- returns: true if any external reference nodes were created.\n";
}

// ------------------------------------------------------------ tool

CreateExternalTool::CreateExternalTool() { modifiesGeometry = false; }

std::string& CreateExternalTool::rememberedFolder()
{
    static std::string folder;
    return folder;
}

void CreateExternalTool::execute()
{
    if (canApply()) run();
}

bool CreateExternalTool::chooseFiles(std::set<std::string>& paths)
{
    std::string pattern;
    const std::vector<std::string> chosen =
        zelk::frameworkHooks().chooseFiles("Open External File", "OpenFlight (*.flt)", rememberedFolder(), pattern);
    if (chosen.empty()) return false;
    for (const std::string& path : chosen)
        if (path.size() < 5 || !Util::isFltFile(path))
        {
            Messenger::instance()->warning(chosen.size() == 1 ? "Invalid OpenFlight file: " + path
                                                              : "At least one of the OpenFlight files was invalid.",
                                           false, 0);
            return false;
        }
    paths.insert(chosen.begin(), chosen.end());
    rememberedFolder() = Util::getDirectory(*paths.begin());
    return true;
}

void CreateExternalTool::apply()
{
    created.clear();
    if (!model) return;
    CreateExternalOperation operation;
    operation.record = recordOnNextApply;
    // The parent is checked before the dialog asks for files it could not take.
    if (!operation.parentIn(*model) || !chooseFiles(operation.paths)) return;
    created = operation.run(*model);
    // The nodes have recorded their command when they were to.
    if (!created.empty()) recordOnNextApply = false;
}

// ------------------------------------------------------------ operation

fltapi::PrimNodeRecord* CreateExternalOperation::parentIn(ModelBase& model) const
{
    if (!creation::databaseOf(&model)) return nullptr;
    fltapi::PrimNodeRecord* under = parent ? parent : creation::currentParent(&model);
    if (!under || !creation::isOneOf(under->getOpcode(), {1, 2, 14, 73, 96}))
    {
        Messenger::instance()->warning(externalcreation::INVALID_PARENT, false, 0);
        return nullptr;
    }
    return under;
}

CreatedExternals CreateExternalOperation::run(ModelBase& model) const
{
    fltapi::PrimNodeRecord* under = parentIn(model);
    if (!under || paths.empty()) return {};
    // The record's path field holds 199 characters and its end: a longer path would be cut.
    for (const std::string& path : paths)
        if (path.size() >= fltapi::ExternalRecord::PATH_WIDTH)
        {
            Messenger::instance()->warning("The path of an external reference may hold at most " +
                                               std::to_string(fltapi::ExternalRecord::PATH_WIDTH - 1) +
                                               " characters: " + path,
                                           false, 0);
            return {};
        }
    if (!Preferences::instance()->getLoadExternalReferences()) Messenger::instance()->info(externalcreation::NOT_LOADED);

    fltapi::FltFile* file = model.getFltFile();
    CreatedExternals made;
    for (const std::string& path : paths)
    {
        osg::ref_ptr<fltapi::Record> fresh = file->createRecord(63);
        auto* external = dynamic_cast<fltapi::ExternalRecord*>(fresh.get());
        if (!external) return {};
        external->setFilename(path);
        made[path] = external;
    }
    Sync* sync = model.getSync();
    for (const auto& entry : made)
    {
        under->addChild(entry.second.get(), true);
        file->externals().readBelow(entry.second.get());
        if (sync) sync->addRecords(under, entry.second.get(), true, true);
    }
    model.setModified(true);
    if (sync && sync->getLodStateIndex() < sync->getLodStateCount()) sync->applyCurrentLodState();

    std::unique_ptr<CreateExternalCommand> command;
    if (record)
    {
        command.reset(new CreateExternalCommand(&model));
        command->storeSelection();
        command->setExternals(made);
    }
    externalcreation::selectCreated(model.getSelectionSet(), sync, made);
    if (command)
    {
        command->finishSelection();
        model.getCommandHistory().add(std::move(command));
    }
    return made;
}
