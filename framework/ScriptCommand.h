// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_SCRIPTCOMMAND
#define ZELK_FRAMEWORK_SCRIPTCOMMAND 1

#include <framework/Command.h>

/// A command that only carries a script line and its help comment, for an
/// operation that has no undo of its own but must still appear in a recorded
/// script (saving a palette, exporting, closing a model, copying, grid
/// settings). The history keeps it only while the Script Editor records, so
/// that undoing it cuts its lines out of the script; undo and redo change nothing.
class ScriptCommand : public Command
{
public:
    /// Named "Script Command: " + `label`.
    explicit ScriptCommand(const std::string& label) { name = "Script Command: " + label; }

    void undo() override {}
    void redo() override {}
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override { return scriptText; }
    std::string getDescriptionText() const override { return descriptionText; }
    bool isDiscardedWhenNotRecording() const override { return true; }

    /// The script line, set by the creator before `CommandHistory::add`; strings
    /// in it go through `Util::quoteLuaString`.
    std::string scriptText;
    /// The help comment: lines beginning with "--", each ending in a newline.
    std::string descriptionText;
};

#endif
