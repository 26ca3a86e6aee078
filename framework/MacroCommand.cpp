#include <framework/MacroCommand.h>
#include <framework/FrameworkHooks.h>

#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <cmath>

MacroCommand::MacroCommand(const std::string& macroName_)
{
    name = "MacroCommand: " + macroName_;
}

MacroCommand::~MacroCommand() = default;

void MacroCommand::addChild(std::unique_ptr<Command> command)
{
    if (command) children.push_back(std::move(command));
}

template <class Step> void MacroCommand::inScriptMode(Step step)
{
    // Script mode keeps the children's messages in the log and their refreshes off;
    // a macro undone from a running script leaves the script's mode alone.
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    const bool entered = !hooks.isScriptMode();
    if (entered) hooks.beginScriptMode(false);
    step();
    if (entered) hooks.endScriptMode();
}

void MacroCommand::undo()
{
    inScriptMode([this] {
        for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->undo();
    });
}

void MacroCommand::redo()
{
    inScriptMode([this] {
        for (const std::unique_ptr<Command>& child : children) child->redo();
    });
}

void MacroCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    for (const std::unique_ptr<Command>& child : children) child->replaceRecord(oldRecord, newRecord);
}

namespace {
// Lua has no literal for these; the expressions give the same values back.
void writeNumber(zelk::ostringstream& out, double value)
{
    if (std::isnan(value)) out << "0/0";
    else if (std::isinf(value)) out << (value > 0 ? "1/0" : "-1/0");
    else out << value;
}
} // namespace

std::string MacroCommand::getScriptText() const
{
    zelk::ostringstream out;
    out << "zelk.executeMacro(" << Util::quoteLuaString(scriptFile);
    for (const MacroParameter& parameter : parameters)
    {
        out << ", " << Util::quoteLuaString(parameter.name);
        switch (parameter.kind)
        {
        case MacroParameter::STRING: out << ", " << Util::quoteLuaString(parameter.stringValue); break;
        case MacroParameter::BOOLEAN: out << ", " << (parameter.booleanValue ? "true" : "false"); break;
        case MacroParameter::NUMBER: out << ", "; writeNumber(out, parameter.numberValue); break;
        case MacroParameter::FILE: out << ", " << Util::quoteLuaString(parameter.fileValue); break;
        case MacroParameter::FOLDER: out << ", " << Util::quoteLuaString(parameter.folderValue); break;
        default: break;
        }
    }
    out << ")";
    return out.str();
}

std::string MacroCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.executeMacro(scriptFile, paramName1, paramValue1, ...)\n"
           "-- Executes a macro with parameters.\n"
           "-- scriptFile: The script file to execute.\n"
           "-- paramNameX: The name of the parameter number X.\n"
           "-- paramValueX: The value for the parameter number X.\n";
}
