#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/MacroCommand.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>

#include <framework/base/Preferences.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>

CommandHistory::CommandHistory() = default;

CommandHistory::~CommandHistory() { clear(); }

void CommandHistory::record(Command& command)
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    command.setRecordedLineIndex(hooks.scriptLineCount());
    hooks.appendScriptComment(command.getDescriptionText());
    hooks.appendScriptLine(command.getScriptText());
}

void CommandHistory::add(std::unique_ptr<Command> owned)
{
    if (!owned) return;
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    const bool recording = hooks.isRecording();
    MacroCommand* macro = hooks.currentMacroCommand();

    // Inside a macro only the macro itself is recorded, once it is added.
    if (recording && !macro) record(*owned);
    if (owned->isDiscardedWhenNotRecording() && !recording) return;
    if (macro)
    {
        // A command of another document than the one the macro began on.
        if ((_owner ? _owner->getSerial() : 0) != macro->documentSerial) macro->switchedDocuments = true;
        macro->addChild(std::move(owned));
        return;
    }
    _undoList.push_back(std::move(owned));
    _redoList.clear();
    trim();
}

bool CommandHistory::dropsRedoListOnAdd(const Command& command) const
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    if (command.isDiscardedWhenNotRecording() && !hooks.isRecording()) return false;
    return hooks.currentMacroCommand() == nullptr;
}

CommandHistory::CommandList CommandHistory::takeRedoList()
{
    CommandList taken = std::move(_redoList);
    _redoList.clear();
    return taken;
}

void CommandHistory::trim()
{
    const size_t bound = static_cast<size_t>(std::max(1, Preferences::instance()->maxCommands));
    while (_undoList.size() + _redoList.size() > bound)
    {
        CommandList& list = _undoList.empty() ? _redoList : _undoList;
        list.erase(list.begin());
    }
    zelk::frameworkHooks().updateUndoRedo();
}

void CommandHistory::undo() { step(_undoList, _redoList, true); }

void CommandHistory::redo() { step(_redoList, _undoList, false); }

void CommandHistory::step(CommandList& from, CommandList& to, bool undoing)
{
    // The tool may still hold work of its own that belongs on the history first.
    if (_owner)
        if (Tool* tool = _owner->getTool()) tool->beforeUndoRedo();
    if (from.empty()) return;
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    hooks.beginBusy();
    // Taken off the list first, so a command whose undo or redo reaches the history
    // cannot make us move the wrong one.
    std::unique_ptr<Command> command = std::move(from.back());
    from.pop_back();
    if (undoing)
    {
        command->undo();
        // Removes the lines the command recorded and everything recorded after them.
        if (hooks.isRecording() && command->getRecordedLineIndex() >= 0)
            hooks.truncateScript(command->getRecordedLineIndex());
    }
    else
    {
        command->redo();
        // Recorded again, also while a macro is open.
        if (hooks.isRecording()) record(*command);
    }
    to.push_back(std::move(command));
    hooks.updateUndoRedo();
    afterUndoRedo();
    hooks.endBusy();
}

void CommandHistory::afterUndoRedo()
{
    if (!_owner) return;
    if (Tool* tool = _owner->getTool()) tool->afterUndoRedo();
    _owner->applyCurrentLodState();
}

void CommandHistory::clear()
{
    // Moved out first: a command's destructor must not see a half-cleared list.
    CommandList undone = std::move(_undoList);
    CommandList redone = std::move(_redoList);
    _undoList.clear();
    _redoList.clear();
    undone.clear();
    redone.clear();
    zelk::frameworkHooks().updateUndoRedo();
}

void CommandHistory::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    // A command that lets go of the old record may hold its last reference: the
    // commands after it still look for it.
    const osg::ref_ptr<fltapi::Record> holdOld = oldRecord;
    const osg::ref_ptr<fltapi::Record> holdNew = newRecord;
    for (auto& command : _undoList) command->replaceRecord(oldRecord, newRecord);
    for (auto& command : _redoList) command->replaceRecord(oldRecord, newRecord);
}

void CommandHistory::replaceFace(fltapi::FaceRecord* oldFace, fltapi::FaceRecord* newFace)
{
    if (!oldFace || !newFace) return;
    fltapi::VertexListRecord* oldList = oldFace->getVertexList();
    fltapi::VertexListRecord* newList = newFace->getVertexList();
    if (oldList && newList)
    {
        const int32_t count = std::min(oldList->getNumVertices(), newList->getNumVertices());
        for (int32_t i = 0; i < count; ++i)
        {
            fltapi::Record* was = oldList->getVertex(i);
            fltapi::Record* now = newList->getVertex(i);
            if (was && now) replaceRecord(was, now);
        }
        replaceRecord(oldList, newList);
    }
    replaceRecord(oldFace, newFace);
}

