// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_COMMANDHISTORY
#define ZELK_FRAMEWORK_COMMANDHISTORY 1

#include <framework/Command.h>

#include <memory>
#include <vector>

class ModelBase;
namespace fltapi {
class FaceRecord;
}

/// The undo and redo lists of one model, bounded together by the "Max Commands"
/// preference. Echoes commands into a recording Script Editor and routes them
/// into an open macro. GUI thread only.
class CommandHistory
{
public:
    using CommandList = std::vector<std::unique_ptr<Command>>;

    CommandHistory();
    ~CommandHistory();
    CommandHistory(const CommandHistory&) = delete;
    CommandHistory& operator=(const CommandHistory&) = delete;

    /// The document whose history this is (may stay null).
    void setOwner(ModelBase* owner) { _owner = owner; }
    ModelBase* getOwner() const { return _owner; }

    /// Takes a command whose change has just been applied. It may be deleted at once
    /// (a script-only command while nothing records), so callers finish it first.
    void add(std::unique_ptr<Command> command);
    /// Whether `add(command)` now would drop the redo list: no macro takes the command,
    /// and it is kept (not a script-only command while nothing records).
    bool dropsRedoListOnAdd(const Command& command) const;
    /// The redo list, taken out: for a caller about to add a command that drops it
    /// anyway (`dropsRedoListOnAdd`), to let the commands go sooner or elsewhere.
    CommandList takeRedoList();
    void undo();
    void redo();
    /// Deletes the oldest commands (undo first) beyond "Max Commands".
    void trim();
    /// Deletes every command.
    void clear();
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);
    /// A face made again in place of `oldFace`: its vertex records (pairwise, as far as
    /// both lists go), its vertex list and the face itself are replaced. Nothing when
    /// either is null.
    void replaceFace(fltapi::FaceRecord* oldFace, fltapi::FaceRecord* newFace);

    /// Oldest first; the last is the next to undo.
    const CommandList& getUndoList() const { return _undoList; }
    /// The last is the next to redo.
    const CommandList& getRedoList() const { return _redoList; }

private:
    void record(Command& command);
    /// Undoes or redoes the last command of `from` and moves it to `to`.
    void step(CommandList& from, CommandList& to, bool undoing);
    void afterUndoRedo();

    ModelBase* _owner = nullptr;
    CommandList _undoList;
    CommandList _redoList;
};

#endif
