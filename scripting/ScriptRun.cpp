#include <scripting/ScriptRun>

namespace zelk {

bool runScriptInEditor(const std::string& scriptFile, const std::vector<MacroParameter>& parameters,
                       std::string& error)
{
    (void)scriptFile;
    (void)parameters;
    error = "There is no script runner.";
    return false;
}

} // namespace zelk
