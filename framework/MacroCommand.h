// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_MACROCOMMAND
#define ZELK_FRAMEWORK_MACROCOMMAND 1

#include <framework/Command.h>

#include <memory>

#include <string>
#include <vector>

/// One typed parameter of a macro, with the value of one run. The macro list
/// (scripting) reads and writes these; a macro command keeps a copy.
struct MacroParameter
{
    /// The numbers are those of the macro file.
    enum Kind { STRING = 0, BOOLEAN = 1, NUMBER = 2, FILE = 3, FOLDER = 4 };

    std::string name;
    int kind = STRING;
    std::string stringValue;
    bool booleanValue = false;
    double numberValue = 0.0;
    std::string fileValue;
    std::string folderValue;
};

/// One run of a macro: the commands its script added, undone and redone as one,
/// and recorded as one `zelk.executeMacro` line.
class MacroCommand : public Command
{
public:
    explicit MacroCommand(const std::string& macroName);
    ~MacroCommand() override;

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    /// Takes ownership; called by the history while this macro is the innermost open one.
    void addChild(std::unique_ptr<Command> command);
    const std::vector<std::unique_ptr<Command>>& getChildren() const { return children; }

    std::string macroName;
    std::string scriptFile;
    std::vector<MacroParameter> parameters;
    /// The serial of the document that was current when the run began (0: none).
    unsigned long long documentSerial = 0;
    /// The run changed the current document or changed another document: its
    /// commands cannot be undone as one step of one document's history.
    bool switchedDocuments = false;

private:
    template <class Step> void inScriptMode(Step step);

    std::vector<std::unique_ptr<Command>> children;
};

#endif
