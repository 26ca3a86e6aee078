#include <scripting/ScriptingHooks.h>

#include <framework/base/UnansweredHook.h>

#include <sys/stat.h>

namespace zelk {

namespace {
ScriptingHooks defaultHooks;
ScriptingHooks* installed = &defaultHooks;
} // namespace

ScriptingHooks::~ScriptingHooks() = default;

std::string ScriptingHooks::chooseFolder(const std::string&, const std::string&)
{
    unansweredHook("ScriptingHooks::chooseFolder");
}

void ScriptingHooks::setRecording(bool) { unansweredHook("ScriptingHooks::setRecording"); }

void ScriptingHooks::closeScriptEditor() { unansweredHook("ScriptingHooks::closeScriptEditor"); }

ScriptingHooks& scriptingHooks() { return *installed; }

void installScriptingHooks(ScriptingHooks* hooks) { installed = hooks ? hooks : &defaultHooks; }

std::string withExtension(const std::string& name, const std::string& extension)
{
    const bool ends = name.size() > extension.size() &&
                      name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
    return ends ? name : name + extension;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace zelk
