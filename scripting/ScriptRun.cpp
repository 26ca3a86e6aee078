#include <scripting/ScriptRun.h>
#include <scripting/ScriptRunner.h>

#include <memory>

namespace zelk {

bool runScriptInEditor(const std::string& scriptFile, const std::vector<MacroParameter>& parameters,
                       std::string& error)
{
    ScriptRunner* previous = ScriptRunner::getScriptRunner();
    auto runner = std::make_unique<ScriptRunner>(false);
    ScriptRunner::setScriptRunner(runner.get());
    error.clear();
    const bool succeeded = runner->runScriptFile(scriptFile, error, parameters, {}, std::string());
    ScriptRunner::setScriptRunner(previous);
    // Ends script mode unless this run was nested in another.
    runner.reset();
    return succeeded;
}

} // namespace zelk
